/*
 * Runs ab as a child process, takes the elapsed seconds from its printed report, and reduces a set
 * of rounds to one figure.
 */
#include "AbReference.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

double AbSeconds(const QByteArray& url, int count)
{
    QProcess ab;
    ab.start(QStringLiteral("ab"),
        { QStringLiteral("-q"), QStringLiteral("-n"), QString::number(count), QStringLiteral("-c"),
            QStringLiteral("1"),
            QString::fromLatin1(url.contains("://") ? url : "http://" + url) });
    // Also false when ab could not be started or is still running after two minutes.
    if (!ab.waitForFinished(120000) || ab.exitCode() != 0)
        return -1;
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("Time taken for tests:\\s+([0-9.]+)"))
              .match(QString::fromLocal8Bit(ab.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // An even number of rounds gives the upper middle value: of four, index 2, the third smallest.
    return values[values.size() / 2];
}
