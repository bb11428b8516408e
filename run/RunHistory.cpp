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
    case TOutcome::Skipped:
        break;
    }
    return end == TExchangeEnd::Skipped ? THistoryOutcome::Skipped : THistoryOutcome::NotSent;
}

TRunHistory::TRunHistory(THistoryStore& store, THistoryRunKind kind)
    : m_store(store)
    , m_kind(kind)
{
}

void TRunHistory::Begin(const QString& listPath, const QDateTime& started)
{
    m_run = m_store.BeginRun({ QFileInfo(listPath).absoluteFilePath(), started, m_kind });
}

void TRunHistory::Record(const TRunResults& results, qint64 index)
{
    if (m_run <= 0)
        return;
    const TRunResults::TResult result = results.At(index);
    THistoryRecord record;
    record.EngineName = result.EngineName;
    record.EnginePrefix = results.EngineUrl(result.Engine);
    record.Site = result.Site;
    record.At = QDateTime::currentDateTimeUtc();
    record.Outcome = HistoryOutcomeOf(result.End);
    record.Status = result.Status;
    m_store.Record(m_run, record);
}
