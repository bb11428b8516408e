#pragma once

#include "ExchangeOutcome.h"
#include "HistoryStore.h"

#include <QDateTime>
#include <QString>

class TRunResults;

// What the end of a pair is in the history: its outcome, and for a pair that went nowhere whether
// its engine has no address of its own (skipped) or the run did not send it (not sent).
THistoryOutcome HistoryOutcomeOf(TExchangeEnd end);

// A run's pairs as the history keeps them: every pair the run sends or skips, with its engine's
// address, its site, when its end was known, the outcome and the status. Each record is written
// as the run records it, in its own transaction, so that a killed run keeps every record it had
// made. The store never stands in the run's way: an unavailable one records nothing.
class TRunHistory final {
public:
    TRunHistory(THistoryStore& store, THistoryRunKind kind);

    // A run of the list at listPath begins; the history names the list by its absolute path.
    void Begin(const QString& listPath, const QDateTime& started);
    // Record number index of results, as the run has just added it.
    void Record(const TRunResults& results, qint64 index);

    THistoryStore& Store() { return m_store; }

private:
    THistoryStore& m_store;
    THistoryRunKind m_kind;
    qint64 m_run = 0;
};
