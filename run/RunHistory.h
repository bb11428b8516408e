#pragma once

#include "ExchangeOutcome.h"
#include "HistoryStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>

class TRunResults;

// What the end of a pair is in the history: its outcome, and for a pair that went nowhere whether
// its engine has no address of its own (skipped) or the run did not send it (not sent).
THistoryOutcome HistoryOutcomeOf(TExchangeEnd end);

// A run's pairs as the history keeps them: every pair the run sends or skips, with its engine's
// address, its site, when its end was known, the outcome and the status. Records are written in
// small groups, one transaction each: a commit costs more than a submission to a nearby engine,
// and the window must not pay it per submission. A group is written once it holds GroupRecords,
// at the latest GroupMs after its first record, and when the run ends; a killed run loses at most
// the records of that last moment. The store never stands in the run's way: an unavailable one
// records nothing.
class TRunHistory final {
public:
    static constexpr int GroupRecords = 64;
    static constexpr int GroupMs = 100;

    TRunHistory(THistoryStore& store, THistoryRunKind kind);
    // Writes what is still waiting.
    ~TRunHistory();
    TRunHistory(const TRunHistory&) = delete;
    TRunHistory& operator=(const TRunHistory&) = delete;

    // A run of the list at listPath begins; the history names the list by its absolute path.
    void Begin(const QString& listPath, const QDateTime& started);
    // Record number index of results, as the run has just added it, with what was known of its
    // page.
    void Record(const TRunResults& results, qint64 index, const TPageFacts& page = {});
    // Writes the records that wait; the run calls it when it ends.
    void Flush();
    // The records made until EndGroup are written together, in one transaction: the thousands of
    // pairs a run settles before its first request (those left out as unchanged) would otherwise
    // cost a commit for every GroupRecords of them.
    void BeginGroup() { m_grouping = true; }
    void EndGroup()
    {
        m_grouping = false;
        Flush();
    }

    THistoryStore& Store() { return m_store; }

private:
    THistoryStore& m_store;
    THistoryRunKind m_kind;
    qint64 m_run = 0;
    QList<THistoryRecord> m_waiting;
    QTimer m_flushTimer;
    bool m_grouping = false;
};
