#include "ListCheck.h"

#include "BatchRun.h"
#include "Counts.h"
#include "ProgramNames.h"
#include "StandardStreams.h"
#include "SubmissionList.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void Print(FILE* out, const QString& line)
{
    // After the first failure nothing more: what --check says is whole or it failed.
    if (!StandardStreamFailed())
        WriteStandard(out, (Printable(line) + u'\n').toUtf8());
}

// The status of a check whose lines all reached their reader; 2 when one could not be written,
// saying why where that can still be said.
int Said(int status)
{
    if (!StandardStreamFailed())
        return status;
    const QByteArray why = ("siteherd: " + StandardStreamFailure() + u'\n').toUtf8();
    std::fwrite(why.constData(), 1, size_t(why.size()), stderr);
    return CheckExit::Unusable;
}

} // namespace

QString WarningLine(const QString& path, const TListWarning& warning)
{
    return QStringLiteral("%1:%2: warning: %3")
        .arg(path, QString::number(warning.Line), ListWarningText(warning, TLanguage::English));
}

int CheckList(const QString& path)
{
    const QString listPath = path.isEmpty() ? DefaultListName() : path;
    TSubmissionList list;
    const bool usable = list.LoadIniFile(listPath) == TSubmissionList::ReadOk;
    for (const TListWarning& warning : list.Warnings)
        Print(stdout, WarningLine(listPath, warning));
    if (!usable) {
        const TListError& error = list.LastError;
        const QString where = error.Line > 0
            ? QStringLiteral("%1:%2").arg(listPath, QString::number(error.Line))
            : listPath;
        Print(stderr,
            QStringLiteral("%1: error: %2").arg(where, ListErrorText(error, TLanguage::English)));
        return Said(CheckExit::Unusable);
    }
    if (list.SiteCount > MaxShownCount) {
        Print(stderr,
            QStringLiteral("%1: error: it holds %2 sites, a run takes at most %3")
                .arg(listPath, QString::number(list.SiteCount), QString::number(MaxShownCount)));
        return Said(CheckExit::Unusable);
    }
    if (!list.Warnings.empty())
        return Said(CheckExit::Warnings);
    Print(stdout,
        QStringLiteral("%1: %2 engines, %3 sites, nothing to warn of")
            .arg(listPath, QString::number(list.EngineCount), QString::number(list.SiteCount)));
    return Said(CheckExit::Clean);
}
