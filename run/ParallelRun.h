#pragma once

// The batch run's way through a list, as the internet has its engines: several engines at once,
// each paced by its own answers.
//
// Up to Parallel engines are worked on at the same time, in list order; each engine's sites go
// out one at a time in list order, so that no engine sees more than one connection from us. Every
// engine has an exchange of its own (TExchange), and all of them are moved on by the one message
// loop's notifications: none waits for another, and no loop runs inside another. An exchange that
// ends is recorded at once, with its own milliseconds, and its engine's next submission starts from
// the loop. No thread is needed.
//
// An engine that answers 429 or 503 with Retry-After is paused for that long, and the submission
// that got it is sent once more; a pause longer than a run waits leaves the engine's remaining
// sites not sent. An engine that gives no answer at all several times in a row (refused,
// unreachable, no address, a time bound) is given up, its remaining sites not sent. Which pairs go,
// control files and records are the window run's (TListRun); the requests and the bounds of an
// exchange are the same as there.
//
// An IndexNow engine's sites go in POSTs of up to 10 000 URLs of one host (TListRun::BulkPlan),
// one batch at a time in the order of their first sites. Before a host's first POST its key file
// is fetched; one that does not hold the key leaves every site of the host not sent, with what it
// held. Each site of a POST gets a row with that POST's outcome; pauses, giving up and the pairs
// asked for work on batches as on single submissions. No control file is written for a POST: its
// answer is one for many sites.

#include "Exchange.h"
#include "ListRun.h"
#include "PairFilter.h"
#include "SubmissionList.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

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
        m_filter = TPairFilter(std::move(include));
    }

    // Begins the run; Finished is emitted when every engine is done, or after Stop or Abandon
    // when the submissions in flight have ended.
    void Start();
    // The whole run in the message loop of its own: Start, and returns when it has finished. For
    // a program that has nothing else to do meanwhile; it must not be called from a loop.
    void Run();
    // No further submission starts; those in flight end as they end.
    void Stop();
    // Stop, and the submissions in flight give up now (recorded as ended by the program).
    void Abandon();
    bool Finished() const { return m_finished; }

    // Where runs from now on record their pairs besides the results; none: nowhere.
    void SetHistory(TRunHistory* history) { m_listRun.SetHistory(history); }
    // Runs from now on leave out the pairs whose page has not changed (TListRun).
    void LeaveOutUnchanged(const TChangedPages* pages, TLanguage language)
    {
        m_listRun.LeaveOutUnchanged(pages, language);
    }
    // The most URLs one POST to an IndexNow engine carries: the protocol's bound. A list holds
    // no more sites than that, so only a test sees a host's sites split over POSTs.
    int MaxUrlsPerPost = IndexNowBounds::MaxUrlsPerPost;

    // Told of every record as the run adds it, with its number in the results.
    std::function<void(qint64 index)> OnRecord;
    // Each engine's exchange, once made, before its first request: tests set their seams here.
    std::function<void(TExchange& exchange)> OnExchangeMade;

signals:
    void RunFinished();

private:
    struct TEngine;

    // Starts what can start now; ends the run when nothing is left.
    void Advance();
    // Advance from the loop, soon.
    void AdvanceSoon();
    void Submit(TEngine& engine);
    // An IndexNow engine's next step: the batch's key file, or its POST.
    void SubmitBatch(TEngine& engine);
    // The engine's exchange has ended: its record, and what it means for the engine's next step.
    void Settle(TEngine& engine);
    // An IndexNow engine's key file has come, or could not be fetched.
    void SettleKeyFile(TEngine& engine);
    // Records every remaining site of the engine as not sent, for the reason given.
    void GiveUpRest(TEngine& engine, TExchangeEnd end, const QString& detail);
    void Finish(TEngine& engine);

    const TSubmissionList& m_list;
    TListRun m_listRun;
    const TPacing m_pacing;
    const int m_parallel;
    const bool m_controlFiles;
    TPairFilter m_filter;

    std::vector<std::unique_ptr<TEngine>> m_engines; // the engines with a prefix, in list order
    size_t m_nextEngine = 0;                         // the next engine to take a place
    int m_working = 0;                               // engines holding a place
    bool m_stopped = false;
    bool m_finished = true;
    QTimer m_advance; // the next step, from the loop
    QTimer m_wakeUp;  // for the earliest paused engine
};
