#pragma once

// The batch run's way through a list, as the internet has its engines: several engines at once,
// each paced by its own answers.
//
// Up to Parallel engines are worked on at the same time, in list order; each engine's sites go
// out one at a time in list order, so that no engine sees more than one connection from us. Every
// engine has a client of its own, and all of them wait on the one message loop: a client's wait
// runs that loop, in which the other engines' submissions go on (nested inside it; an exchange
// that has its answer finishes as soon as the exchanges begun inside its wait have finished). No
// thread is needed.
//
// An engine that answers 429 or 503 with Retry-After is paused for that long, and the submission
// that got it is sent once more; a pause longer than a run waits leaves the engine's remaining
// sites not sent. An engine that gives no answer at all several times in a row (refused,
// unreachable, no address, a time bound) is given up, its remaining sites not sent. Requests, the
// bounds of an exchange and control files are the window run's.

#include "ControlFileNames.h"
#include "HttpClient.h"
#include "MessagePump.h"
#include "PairFilter.h"
#include "SubmissionList.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QEventLoop;
class TRunResults;

// How a run treats engines that limit or lose requests.
struct TPacing {
    // Between the starts of two submissions to one engine; 0: none.
    int MinIntervalMs = 0;
    // Submissions in a row without any answer after which an engine is given up; 0: never.
    int GiveUpAfter = 3;
    // The longest pause an engine's Retry-After is waited for: long enough for any engine that
    // asks to be spared for a while, short enough that a cron run still ends.
    qint64 MaxPauseMs = 10 * 60 * 1000;
};

class TParallelRun final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TParallelRun)

public:
    // The default number of engines at once: as many as the list has, at most this.
    static constexpr int MaxDefaultParallel = 8;

    TParallelRun(const TSubmissionList& list, TRunResults& results, TPacing pacing, int parallel,
        bool controlFiles, QObject* parent = nullptr);
    ~TParallelRun() override;

    // Only the pairs for which include(engine, site) holds are sent (numbers as the list counts
    // them); without it, every pair.
    void OnlyPairs(std::function<bool(int engine, int site)> include)
    {
        m_pairs = TPairFilter(std::move(include));
    }

    // The whole run; returns when every engine is done, or after Stop or Abandon when the
    // submissions in flight have ended.
    void Run();
    // No further submission starts; those in flight end as they end.
    void Stop();
    // Stop, and the submissions in flight give up now (recorded as ended by the program).
    void Abandon();

    // Told of every record as the run adds it, with its number in the results.
    std::function<void(qint64 index)> OnRecord;
    // Each engine's client, once made, before its first request: tests set their seams here.
    std::function<void(THttpClient& client)> OnClientMade;

private:
    struct TEngine;

    // Starts what can start now, and sees to it that the loop comes back when a paused engine may
    // go on.
    void Advance();
    void Submit(TEngine& engine);
    // What the answer (or its absence) means for the engine's next step.
    void Settle(TEngine& engine, const TExchangeOutcome& outcome);
    // Records every remaining site of the engine as not sent, for the reason given.
    void GiveUpRest(TEngine& engine, TExchangeEnd end, const QString& detail);
    void Record(const TEngine& engine, int site, const TExchangeOutcome& outcome,
        const QByteArray& controlFile = {});
    // The next included site of the engine from its position on, or 0 when none is left.
    int NextSite(const TEngine& engine, int from) const;
    void Finish(TEngine& engine);

    const TSubmissionList& m_list;
    TRunResults& m_results;
    const TPacing m_pacing;
    const int m_parallel;
    const bool m_controlFiles;
    TPairFilter m_pairs;
    TControlFileNames m_controlFileNames;

    std::vector<std::unique_ptr<TEngine>> m_engines; // the engines with a prefix, in list order
    size_t m_nextEngine = 0;                         // the next engine to take a place
    int m_working = 0;                               // engines holding a place
    bool m_stopped = false;
    QPointer<QEventLoop> m_loop;
    QTimer m_wakeUp; // for the earliest paused engine
    TMessagePump m_pump;
};
