/*
 * Turns a submission list and the stored history into a text report. The list is loaded first
 * because it decides what the history is asked for: the engine loop collects the address prefixes
 * and display names, and the site section then uses both. Engines and sites follow the order of
 * the list, not that of the history. Report text goes to standard output, and reasons for stopping
 * early go to standard error.
 */
#include "HistoryReport.h"
#include "ProgramNames.h"

#include "AnsiText.h"
#include "FileNames.h"
#include "HistoryStore.h"
#include "ListCheck.h"
#include "StandardStreams.h"
#include "SubmissionList.h"

#include <QHash>

#include <cstdio>

namespace {

void Say(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

QString When(const QDateTime& at)
{
    // History times are shown in the zone of the machine that prints them; an invalid time gives
    // an empty string.
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString RunLine(const THistoryEngineRun& run)
{
    // The trailing blank in "batch " makes it as wide as "window", so the columns after it line
    // up.
    return QStringLiteral("  %1  %2  sent %3  successes %4  failures %5  time-outs %6  "
                          "unchanged %7  not sent %8")
        .arg(When(run.Started),
            run.Kind == THistoryRunKind::Batch ? QStringLiteral("batch ")
                                               : QStringLiteral("window"),
            QString::number(run.Sent), QString::number(run.Successes),
            QString::number(run.Failures), QString::number(run.TimeOuts),
            QString::number(run.Unchanged), QString::number(run.NotSent));
}

} // namespace

int PrintHistoryReport(const QString& historyPath, const QString& listPath)
{
    const QString list = listPath.isEmpty() ? DefaultListName() : listPath;
    TSubmissionList submissions;
    if (submissions.LoadIniFile(list) == TSubmissionList::ReadFailed) {
        Say(stderr,
            QStringLiteral("siteherd: cannot read the list %1: %2")
                .arg(list, ListErrorText(submissions.LastError, TLanguage::English)));
        return 2;
    }
    const QString path = historyPath.isEmpty() ? THistoryStore::DefaultPath() : historyPath;
    if (path.isEmpty()) {
        Say(stderr, QStringLiteral("siteherd: no history: there is no home folder to keep it in"));
        return 2;
    }
    // Only read: a report makes no history where none was kept yet.
    THistoryStore history(path, THistoryStore::TOpen::ExistingOnly);
    if (!history.Available()) {
        // A history that does not exist yet is an answer rather than an error, so it is told on
        // standard output; other problems go to standard error with status 2.
        if (history.Problem() == THistoryProblem::Missing) {
            Say(stdout, QStringLiteral("No history at %1 yet: no run has recorded one.").arg(path));
            return StandardStreamFailed() ? 2 : 0;
        }
        const std::optional<THistoryNotice> notice = history.TakeNotice();
        Say(stderr, QStringLiteral("siteherd: ") + (notice ? notice->English : path));
        return 2;
    }

    Say(stdout, QStringLiteral("History %1 of the list %2").arg(path, list));
    // An engine is its address: a name may have been another engine's in an older list.
    QList<QByteArray> prefixes;
    // Maps an address prefix to the engine's name in this list, for the site lines below, where a
    // history record gives the engine by its address.
    QHash<QByteArray, QString> names;
    // Engines and sites are numbered from 1, so the loops run up to and including the count.
    for (int engine = 1; engine <= submissions.EngineCount; ++engine) {
        if (!submissions.HasOwnAddress(engine))
            continue;
        const QByteArray& prefix = submissions.AddressOf(engine);
        const QString name
            = AnsiToDisplay(submissions.EngineNames[size_t(engine)], submissions.Encoding);
        prefixes.append(prefix);
        names.insert(prefix, name);
        Say(stdout,
            QStringLiteral("\n%1 (%2)").arg(name, AnsiToDisplay(prefix, submissions.Encoding)));
        const QList<THistoryEngineRun> runs = history.LastRuns(prefix, HistoryReportRuns);
        if (runs.isEmpty())
            Say(stdout, QStringLiteral("  no run has recorded it"));
        for (const THistoryEngineRun& run : runs)
            Say(stdout, RunLine(run));
    }

    Say(stdout, QStringLiteral("\nSites, last announced successfully:"));
    QHash<QByteArray, THistorySite> known;
    // Indexed by the site's bytes, so the loop below can keep the list's order; a site listed
    // twice gets two lines.
    for (const THistorySite& site : history.Sites(prefixes))
        known.insert(site.Site, site);
    for (int k = 1; k <= submissions.SiteCount; ++k) {
        const QByteArray& site = submissions.Sites[size_t(k)];
        const QString shown = AnsiToDisplay(site, submissions.Encoding);
        const auto found = known.constFind(site);
        if (found == known.constEnd()) {
            Say(stdout, QStringLiteral("  %1  never sent").arg(shown));
            continue;
        }
        // Built before the branch because both forms end in it: the latest attempt, whatever its
        // outcome.
        const QString last = QStringLiteral("last %1 %2 (%3)")
                                 .arg(HistoryOutcomeName(found->LastOutcome), When(found->LastAt),
                                     names.value(found->LastEngine));
        // An invalid LastSuccess means the site was sent but no success is recorded, which differs
        // from "never sent" above.
        if (found->LastSuccess.isValid())
            Say(stdout,
                QStringLiteral("  %1  %2 (%3); %4")
                    .arg(shown, When(found->LastSuccess), names.value(found->LastSuccessEngine),
                        last));
        else
            Say(stdout, QStringLiteral("  %1  never successfully; %2").arg(shown, last));
    }
    if (StandardStreamFailed()) {
        Say(stderr, QStringLiteral("siteherd: ") + StandardStreamFailure());
        return 2;
    }
    return 0;
}
