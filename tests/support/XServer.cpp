#include "XServer.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

void KillAndWait(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

TXServer::TXServer()
{
    m_process.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") });
    if (!m_process.waitForStarted(5000))
        return;
    // It writes its display number once it accepts clients.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
    const QByteArray number = m_process.readLine().trimmed();
    if (!number.isEmpty())
        Display = QLatin1Char(':') + QString::fromLatin1(number);
}

TXServer::~TXServer()
{
    KillAndWait(m_process);
}

bool TXServer::ToolsFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

std::optional<QByteArray> TXServer::Xdotool(const QStringList& arguments, int timeoutMs) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), Display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        KillAndWait(tool);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput().trimmed();
}

QByteArray TXServer::AwaitWindow(const QString& title) const
{
    const std::optional<QByteArray> found = Xdotool(
        { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') });
    return found ? found->split('\n').constFirst() : QByteArray();
}

bool TXServer::WindowVisible(const QString& title) const
{
    return Xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') })
        .has_value();
}

bool TXServer::Click(const QByteArray& window, int x, int y) const
{
    return Xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"),
                       QStringLiteral("--window"), QString::fromLatin1(window), QString::number(x),
                       QString::number(y), QStringLiteral("click"), QStringLiteral("1") })
        .has_value();
}
