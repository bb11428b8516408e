#include "BatchRun.h"
#include "ProgramNames.h"

#include "AnsiText.h"
#include "BatchFiles.h"
#include "BatchSitemaps.h"
#include "ChangedPages.h"
#include "Counts.h"
#include "EarlierReport.h"
#include "Exception.h"
#include "FileNames.h"
#include "HistoryStore.h"
#include "ListCheck.h"
#include "PageChecks.h"
#include "ParallelRun.h"
#include "ReportFile.h"
#include "ResultsCsv.h"
#include "RunHistory.h"
#include "RunResults.h"
#include "SignalNotifier.h"
#include "StandardStreams.h"
#include "SubmissionList.h"
#include "SystemErrors.h"
#include "TlsTrust.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// How often a progress bar is redrawn: often enough to look alive, rarely enough to cost nothing
// against a submission of a millisecond.
constexpr qint64 BarIntervalMs = 100;

QString Clock(qint64 seconds);

// A run's length: milliseconds for the short, seconds for the longer, a clock for the long.
QString Duration(qint64 ms)
{
    if (ms < 1000)
        return QString::number(ms) + QStringLiteral(" ms");
    if (ms < 60000)
        return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
    return Clock(ms / 1000);
}

int Digits(qint64 value)
{
    return int(QString::number(value).size());
}

QString Clock(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QLatin1Char zero('0');
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, zero)
            .arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds % 60, 2, 10, zero);
}

void Write(FILE* out, const QString& text)
{
    WriteStandard(out, text.toUtf8());
}

void Complain(const QString& text)
{
    Write(stderr, QStringLiteral("siteherd: ") + Printable(text) + u'\n');
}

// What the run prints while it goes: a line per submission, or on a terminal a bar that is
// redrawn in place, with a line of its own for each submission that did not succeed.
class TBatchOutput final {
public:
    TBatchOutput(const TRunResults& results, FILE* out, bool terminal)
        : m_results(results)
        , m_out(out)
        , m_terminal(terminal)
    {
        m_clock.start();
    }

    void Record(qint64 index)
    {
        const qint64 total = m_results.PlannedPairs();
        if (!m_terminal) {
            Write(m_out, SubmissionLine(m_results, index, total) + u'\n');
            return;
        }
        // An unchanged page is no news on a terminal: the summary counts them.
        if (const TOutcome outcome = m_results.OutcomeOf(index);
            outcome != TOutcome::Success && outcome != TOutcome::Unchanged)
            Say(SubmissionLine(m_results, index, total));
        else if (m_clock.elapsed() - m_lastBarMs >= BarIntervalMs)
            DrawBar();
    }

    void Say(const QString& line)
    {
        Write(m_out, (m_terminal ? QStringLiteral("\r\x1b[K") : QString()) + line + u'\n');
        if (m_terminal)
            DrawBar();
    }

    void Finish()
    {
        if (m_terminal) {
            DrawBar();
            Write(m_out, QStringLiteral("\n"));
        }
    }

    qint64 ElapsedMs() const { return m_clock.elapsed(); }

private:
    void DrawBar()
    {
        m_lastBarMs = m_clock.elapsed();
        Write(m_out,
            QStringLiteral("\r\x1b[K")
                + ProgressText(m_results.Count(), m_results.PlannedPairs(), m_lastBarMs, 30));
    }

    const TRunResults& m_results;
    FILE* m_out;
    bool m_terminal;
    QElapsedTimer m_clock;
    qint64 m_lastBarMs = -BarIntervalMs;
};

// The CSV of the run written to the report whole, or false with the report's reason. A file is
// written beside its name and put in its place at the end, so that a failed run never leaves half
// a report where a whole one was (ReportFile.h).
bool WriteReport(TReportFile& report, const TRunResults& results, TCsvForm form)
{
    if (!report.Begin())
        return false;
    if (!WriteResultsCsv(results, report, TLanguage::English, nullptr, form)) {
        report.Cancel();
        return false;
    }
    return report.Commit();
}

// The first pair of an earlier report that the list does not have, and how the report's engine
// names differ from the list's where only their case does.
QString ForeignPairsText(const TReportMatch& match)
{
    QString text = QStringLiteral("such as engine \"%1\" with site \"%2\"")
                       .arg(match.FirstForeignEngine(), match.FirstForeignSite());
    for (const auto& [reported, listed] : match.OtherCase())
        text += QStringLiteral("; engine names must match in case, and the report's \"%1\" is "
                               "the list's \"%2\" in another case")
                    .arg(reported, listed);
    return text;
}

QString SignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(signalNumber);
}

} // namespace

QString Printable(const QString& text)
{
    QString shown = text;
    for (QChar& c : shown) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            c = u'?';
    }
    return shown;
}

QString SubmissionLine(const TRunResults& results, qint64 index, qint64 total)
{
    // The fixed-width columns first, so that the lines of a run stand aligned.
    const TRunResults::TResult result = results.At(index);
    // An IndexNow engine's POST went to its endpoint for many sites: the line names its own.
    QString target = AnsiToDisplay(result.FirstUrl, result.Encoding);
    if (result.Kind == TEngineKind::IndexNow)
        target = AnsiToDisplay(result.Site, result.Encoding) + QStringLiteral(" via ") + target;
    QString line
        = QStringLiteral("%1/%2  %3  %4 %5 ms  %6  %7")
              .arg(index + 1, Digits(total))
              .arg(total)
              .arg(OutcomeText(result.Outcome, TLanguage::English), -8)
              .arg(result.Status < 0 ? QStringLiteral("-") : QString::number(result.Status), 3)
              .arg(result.Milliseconds, 6)
              .arg(AnsiToDisplay(result.EngineName, result.Encoding), target);
    if (result.Outcome != TOutcome::Success)
        line += QStringLiteral("  -- ")
            + ReasonText(result.End, result.Status, result.Words, result.Words, TLanguage::English,
                result.Kind);
    return Printable(line);
}

QString SummaryText(const TRunResults& results, qint64 elapsedMs)
{
    qsizetype nameWidth = 5; // "Total"
    for (int engine = 0; engine < results.EngineCount(); ++engine)
        nameWidth = std::max(nameWidth, results.EngineDisplayName(engine).size());
    const int numberWidth = Digits(results.Count());
    // Pairs of an engine without a prefix of its own are said only where there were any.
    const bool anySkipped = results.Totals().Skipped > 0;
    // Pairs left out as unchanged likewise: only a run that sends what changed has any.
    const bool anyUnchanged = results.Totals().Unchanged > 0;

    // A time-out is any end without an answer to count. Where some of a line's were no time bound
    // (a certificate, a refused connection), the line says what they were: "5 timed out: 5 TLS"
    // must not read as an engine that is merely slow. The totals' causes come last.
    std::vector<std::map<TCause, qint64>> causes(size_t(results.EngineCount()) + 1);
    for (qint64 i = 0; i < results.Count(); ++i) {
        if (results.OutcomeOf(i) != TOutcome::TimeOut)
            continue;
        const TCause cause = CauseOf(results.EndOf(i));
        ++causes[size_t(results.EngineOf(i))][cause];
        ++causes.back()[cause];
    }
    std::vector<QString> splits;
    for (const std::map<TCause, qint64>& byCause : causes) {
        QStringList parts;
        for (const auto& [cause, count] : byCause)
            parts << QString::number(count) + u' ' + CauseText(cause, TLanguage::English);
        const bool onlyTimeBounds = byCause.empty()
            || (byCause.size() == 1 && byCause.begin()->first == TCause::TimeBound);
        splits.push_back(onlyTimeBounds ? QString() : QStringLiteral(": ") + parts.join(", "));
    }
    // The skipped column stays in line after splits of any length.
    qsizetype splitWidth = 0;
    for (const QString& split : splits)
        splitWidth = std::max(splitWidth, split.size());

    const auto line = [&](const QString& name, const TRunResults::TTally& tally, size_t index) {
        // The name outside the placeholders: an engine may be named "%1".
        QString text = QStringLiteral("  ") + Printable(name).leftJustified(nameWidth)
            + QStringLiteral("  %1 done  %2 failed  %3 timed out")
                  .arg(tally.Done, numberWidth)
                  .arg(tally.Failed, numberWidth)
                  .arg(tally.TimedOut, numberWidth);
        if (anySkipped || anyUnchanged)
            text += QStringLiteral("%1").arg(splits[index], -int(splitWidth));
        else
            text += splits[index];
        if (anySkipped)
            text += QStringLiteral("  %1 skipped").arg(tally.Skipped, numberWidth);
        if (anyUnchanged)
            text += QStringLiteral("  %1 unchanged").arg(tally.Unchanged, numberWidth);
        return text + u'\n';
    };
    QString text = QStringLiteral("Summary:\n");
    for (int engine = 0; engine < results.EngineCount(); ++engine)
        text
            += line(results.EngineDisplayName(engine), results.EngineTally(engine), size_t(engine));
    text += line(QStringLiteral("Total"), results.Totals(), causes.size() - 1);
    text += QStringLiteral("%1 of %2 submissions in %3")
                .arg(results.Count())
                .arg(results.PlannedPairs())
                .arg(Duration(elapsedMs));
    // A skipped pair has its row, but nothing went out for it.
    if (anySkipped)
        text += QStringLiteral(", %1 of them not sent").arg(results.Totals().Skipped);
    if (anyUnchanged)
        text += QStringLiteral(", %1 unchanged since their last success and not sent")
                    .arg(results.Totals().Unchanged);
    return text + u'\n';
}

QString PrivateAuthorityHint(const TRunResults& results)
{
    QStringList engines;
    for (qint64 i = 0; i < results.Count(); ++i) {
        if (results.EndOf(i) != TExchangeEnd::TlsUntrusted)
            continue;
        const QString engine
            = QLatin1Char('[') + results.EngineDisplayName(results.EngineOf(i)) + QLatin1Char(']');
        if (!engines.contains(engine) && IssuerUnknown(results.ReasonOf(i, TLanguage::English)))
            engines << engine;
    }
    if (engines.isEmpty())
        return {};
    return Printable(QStringLiteral(
               "The certificate of %1 comes from an authority that this system does not "
               "trust. If it is a private authority that you trust, name its certificate (a "
               "PEM file) in SSL_CERT_FILE on the same line as the program, in a crontab "
               "too: SSL_CERT_FILE=/path/to/authority.pem siteherd --batch ...")
                         .arg(engines.join(QStringLiteral(", "))))
        + u'\n';
}

QString ProgressText(qint64 done, qint64 total, qint64 elapsedMs, int width)
{
    const qint64 filled = total > 0 ? std::min<qint64>(width, done * width / total) : width;
    QString text = u'[' + QString(filled, u'#') + QString(width - filled, u'-') + u']';
    text += QStringLiteral("  %1/%2").arg(done).arg(total);
    if (done == 0 || elapsedMs <= 0)
        return text + QStringLiteral("  ETA --");
    const double perSecond = double(done) * 1000.0 / double(elapsedMs);
    const qint64 leftSeconds = (total - done) * elapsedMs / done / 1000;
    return text
        + QStringLiteral("  %1/s  ETA %2").arg(perSecond, 0, 'f', 1).arg(Clock(leftSeconds));
}

int RunBatch(const TBatchOptions& options)
{
    // Both names are taken as given from where the program started; only then does the list's
    // folder become the current one, as the window's start folder, where the control files go.
    const QString listPath
        = AbsoluteFileName(options.List.isEmpty() ? DefaultListName() : options.List);
    const QString reportPath = options.Report == QLatin1String("-") || options.Report.isEmpty()
        ? options.Report
        : AbsoluteFileName(options.Report);
    const QString historyPath = options.History.isEmpty() ? THistoryStore::DefaultPath()
                                                          : AbsoluteFileName(options.History);

    TSubmissionList list;
    if (list.LoadIniFile(listPath) == TSubmissionList::ReadFailed) {
        Complain(QStringLiteral("cannot read the list %1: %2")
                     .arg(listPath, ListErrorText(list.LastError, TLanguage::English)));
        return BatchExit::CannotRun;
    }
    // What the list says that will most likely not do what its writer meant, before anything is
    // sent: a cron job's mail shows it.
    for (const TListWarning& warning : list.Warnings)
        Complain(WarningLine(listPath, warning));
    // Warnings that nobody could read would make a run that nobody was warned of.
    if (StandardStreamFailed()) {
        Complain(StandardStreamFailure());
        return BatchExit::CannotRun;
    }
    // Nobody watches a cron job: a list that would send one engine's sites to another is not sent
    // as if nothing were wrong.
    if (const std::vector<TListWarning> changing = WarningsThatChangeWhereRequestsGo(list.Warnings);
        !changing.empty() && !options.AcceptWarnings) {
        Complain(QStringLiteral("not sending %1: the warnings of %2 change which engine gets which "
                                "requests; mend the list, or send it as it stands with "
                                "--accept-warnings")
                     .arg(listPath, LinesText(changing)));
        return BatchExit::CannotRun;
    }
    // The pages of the list's sitemaps join its sites before anything else looks at them.
    const TBatchSitemaps sitemaps = ReadBatchSitemaps(list, listPath, options.Sitemaps);
    if (sitemaps.Exit)
        return *sitemaps.Exit;
    if (list.SiteCount == 0) {
        // Nothing would be announced: a run of nothing must not look like a run that succeeded.
        Complain(QStringLiteral("cannot run the list %1: it names no site").arg(listPath));
        return BatchExit::CannotRun;
    }
    if (list.SiteCount > MaxShownCount) {
        Complain(
            QStringLiteral("cannot run the list %1: it holds %2 sites, a run takes at most %3")
                .arg(listPath, QString::number(list.SiteCount), QString::number(MaxShownCount)));
        return BatchExit::CannotRun;
    }

    // The pairs to send again, read before anything is sent or written: every pair of the list
    // that the earlier report holds no success for, so that the pairs a stopped run never reached
    // go out too.
    std::optional<TReportMatch> earlier;
    if (!options.Retry.isEmpty()) {
        earlier.emplace(list);
        // Read as the list is read, within bounds: no device or endless pipe can fill the memory.
        QString why;
        const bool read = ReadReport(
            options.Retry,
            [&earlier](const QString& engine, const QString& site, bool succeeded) {
                earlier->Row(engine, site, succeeded);
            },
            &why);
        if (!read) {
            Complain(QStringLiteral("cannot read the report %1: %2").arg(options.Retry, why));
            return BatchExit::CannotRun;
        }
        // A report of another list, or of this one under other names, says nothing of this one's
        // pairs: sending them all would not be what was asked for.
        if (earlier->MatchedRows() == 0 && earlier->Rows() > 0) {
            Complain(QStringLiteral("cannot send again from the report %1: it names none of the "
                                    "pairs of the list %2 (%3)")
                         .arg(options.Retry, listPath, ForeignPairsText(*earlier)));
            return BatchExit::CannotRun;
        }
        if (earlier->ForeignRows() > 0)
            Complain(QStringLiteral("warning: the report %1 names pairs that the list %2 does "
                                    "not have, in %3 of its rows (%4); they are not sent")
                         .arg(options.Retry, listPath, QString::number(earlier->ForeignRows()),
                             ForeignPairsText(*earlier)));
        if (earlier->PairsToSend() == 0) {
            Write(stdout,
                QStringLiteral("Nothing to send again: every submission of %1 succeeded in %2.\n")
                    .arg(listPath, options.Retry));
            if (StandardStreamFailed()) {
                Complain(StandardStreamFailure());
                return BatchExit::CannotRun;
            }
            return BatchExit::AllSucceeded;
        }
    }

    // Where the report goes is settled before the first request: a report that cannot be written,
    // or that would overwrite the list or a control file of the run, stops the batch before it has
    // submitted anything.
    TReportFile report;
    if (!reportPath.isEmpty()) {
        const QString refused = report.Prepare(reportPath)
            ? ReportCollision(report, listPath, list, options.ControlFiles)
            : report.ErrorText(TLanguage::English);
        if (!refused.isEmpty()) {
            Complain(QStringLiteral("cannot write the report %1: %2").arg(reportPath, refused));
            return BatchExit::CannotRun;
        }
    }
    if (const int error = EnterFolderOf(listPath)) {
        Complain(QStringLiteral("cannot enter the folder of %1: %2")
                     .arg(listPath, SystemErrorText(error, TLanguage::English)));
        return BatchExit::CannotRun;
    }
    TidyTemporaries(report);

    // With the report on standard output, everything else goes to standard error.
    FILE* out = report.IsStandardOutput() ? stderr : stdout;
    TPacing pacing;
    pacing.MinIntervalMs = options.MinIntervalMs;
    pacing.GiveUpAfter = options.GiveUpAfter;
    const int parallel = options.Parallel > 0
        ? options.Parallel
        : std::clamp(list.EngineCount, 1, TParallelRun::MaxDefaultParallel);
    TRunResults results;
    TParallelRun run(list, results, pacing, parallel, options.ControlFiles);
    // Every pair is recorded in the history as the run records it. A history that cannot be used
    // is said once, here or when it fails, and the run goes on without it.
    std::optional<THistoryStore> historyStore;
    std::optional<TRunHistory> history;
    const auto sayHistory = [&historyStore] {
        if (historyStore) {
            if (const std::optional<THistoryNotice> notice = historyStore->TakeNotice())
                Complain(notice->English);
        }
    };
    if (!historyPath.isEmpty()) {
        historyStore.emplace(historyPath);
        history.emplace(*historyStore, THistoryRunKind::Batch);
        run.SetHistory(&*history);
        sayHistory();
    }
    if (earlier) {
        // Only the pairs that did not succeed in the earlier report, or that it does not hold.
        run.OnlyPairs(
            [&earlier](int engine, int site) { return !earlier->Succeeded(engine, site); });
    }
    TBatchOutput output(results, out, isatty(fileno(out)) == 1);
    // The log names what it is the log of.
    Write(out,
        QStringLiteral("Siteherd %1: %2, started %3\n")
            .arg(ProgramVersion(), listPath, IsoTime(QDateTime::currentDateTime())));
    // A log that cannot be written fails the run before its first request, not after it.
    if (StandardStreamFailed()) {
        Complain(StandardStreamFailure());
        return BatchExit::CannotRun;
    }
    run.OnRecord = [&](qint64 index) {
        output.Record(index);
        // A line that cannot be written is a failure of the run: it ends before the next
        // submission, as after Stop.
        if (StandardStreamFailed())
            run.Stop();
    };

    int stoppedBy = 0;
    TSignalNotifier signalNotifier({ SIGINT, SIGTERM, SIGHUP });
    QObject::connect(&signalNotifier, &TSignalNotifier::Received, [&](int signalNumber) {
        // The first signal ends the run now: the submissions in flight are abandoned, whatever
        // their engines do, and recorded as stopped; the report so far is still written. The
        // notifier has made the next signal end the program at once.
        if (stoppedBy != 0)
            return;
        stoppedBy = signalNumber;
        output.Say(QStringLiteral("%1: stopping now").arg(SignalName(signalNumber)));
        run.Abandon();
    });

    // Only what changed: the pages without a sitemap <lastmod> are fetched first, all of them
    // before the first submission, since the engines' pairs are decided page by page.
    std::optional<TChangedPages> changedPages;
    if (options.ChangedOnly) {
        if (!historyStore || !historyStore->Available())
            Complain(QStringLiteral("warning: --changed-only without a history to compare with: "
                                    "every pair is sent"));
        changedPages.emplace(list, historyStore ? &*historyStore : nullptr);
        const QList<TPageCheckRequest> checks = changedPages->Checks();
        if (!checks.isEmpty()) {
            output.Say(QStringLiteral("checking %1 pages for changes").arg(checks.size()));
            TPageChecks pageChecks;
            QEventLoop loop;
            QObject::connect(&pageChecks, &TPageChecks::Finished, &loop, &QEventLoop::quit);
            QObject::connect(
                &signalNotifier, &TSignalNotifier::Received, &pageChecks, &TPageChecks::Abort);
            pageChecks.Start(*changedPages, checks);
            loop.exec();
        }
        run.LeaveOutUnchanged(&*changedPages, TLanguage::English);
    }

    try {
        if (stoppedBy == 0)
            run.Run();
    } catch (const Exception& e) {
        Complain(e.Message());
        return BatchExit::CannotRun;
    }
    output.Finish();
    sayHistory();

    if (stoppedBy != 0)
        Write(out,
            QStringLiteral("Stopped by %1 after %2 of %3 submissions.\n")
                .arg(SignalName(stoppedBy))
                .arg(results.Count())
                .arg(results.PlannedPairs()));
    Write(out, SummaryText(results, output.ElapsedMs()));
    if (const QString hint = PrivateAuthorityHint(results); !hint.isEmpty())
        Write(out, hint);

    // A page left out as unchanged needed nothing: the engine took it before.
    int status = results.Totals().Done + results.Totals().Unchanged == results.Count()
        ? BatchExit::AllSucceeded
        : BatchExit::SomeFailed;
    // A sitemap that could not be read left pages unannounced: no run of it all succeeded.
    if (sitemaps.Incomplete)
        status = BatchExit::SomeFailed;
    if (!reportPath.isEmpty() && !WriteReport(report, results, options.ReportForm)) {
        Complain(QStringLiteral("cannot write the report %1: %2")
                     .arg(reportPath, report.ErrorText(TLanguage::English)));
        status = BatchExit::CannotRun;
    }
    if (StandardStreamFailed()) {
        Complain(StandardStreamFailure());
        status = BatchExit::CannotRun;
    }
    return stoppedBy != 0 ? 128 + stoppedBy : status;
}
