/*
 * Turns a run's result rows into history records and hands them to the store in groups. Begin
 * opens a run there and keeps its number, Record gathers rows under that number, and Flush writes
 * them: at a full group, on the timer, before the next run and at destruction. Without a positive
 * run number, rows are dropped.
 */
#include "RunHistory.h"

#include "RunResults.h"

#include <QFileInfo>

THistoryOutcome HistoryOutcomeOf(TExchangeEnd end)
{
    switch (OutcomeOf(end)) {
    case TOutcome::Success:
        return THistoryOutcome::Success;
    case TOutcome::Failure:
        return THistoryOutcome::Failure;
    case TOutcome::TimeOut:
        return THistoryOutcome::TimeOut;
    case TOutcome::Unchanged:
        return THistoryOutcome::Unchanged;
    case TOutcome::Skipped:
        break;
    }
    // Ends other than Skipped that OutcomeOf also counts as Skipped are stored as NotSent.
    return end == TExchangeEnd::Skipped ? THistoryOutcome::Skipped : THistoryOutcome::NotSent;
}

TRunHistory::TRunHistory(THistoryStore& store, THistoryRunKind kind)
    : m_store(store)
    , m_kind(kind)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(GroupMs);
    m_flushTimer.callOnTimeout([this] { Flush(); });
}

TRunHistory::~TRunHistory()
{
    Flush();
}

void TRunHistory::Begin(const QString& listPath, const QDateTime& started)
{
    // Waiting records belong to the old m_run, so they must go out before it is replaced.
    Flush();
    m_run = m_store.BeginRun({ QFileInfo(listPath).absoluteFilePath(), started, m_kind });
}

void TRunHistory::Record(const TRunResults& results, qint64 index, const TPageFacts& page)
{
    if (m_run <= 0)
        return;
    // Read part by part: the whole record would build its URLs and words, for every submission.
    const int engine = results.EngineOf(index);
    THistoryRecord record;
    record.EngineName = results.EngineName(engine);
    record.EnginePrefix = results.EngineUrl(engine);
    record.Site = results.SiteOf(index);
    record.At = QDateTime::currentDateTimeUtc();
    record.Outcome = HistoryOutcomeOf(results.EndOf(index));
    record.Status = results.StatusOf(index);
    record.Page = page;
    m_waiting.append(record);
    if (m_grouping)
        return;
    // A timer already running is not restarted, so a steady stream of records cannot keep putting
    // off the write.
    if (m_waiting.size() >= GroupRecords)
        Flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TRunHistory::Flush()
{
    m_flushTimer.stop();
    if (m_waiting.isEmpty())
        return;
    m_store.Record(m_run, m_waiting);
    m_waiting.clear();
}
