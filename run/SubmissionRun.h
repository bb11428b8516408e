#pragma once

#include "HttpClient.h"
#include "ListRun.h"
#include "RunController.h"
#include "RunResults.h"
#include "RunState.h"
#include "Submission.h"
#include "SubmissionList.h"
#include "WindowOperations.h"

#include <QObject>
#include <QTimer>

#include <functional>

// The window's run and everything it needs, in one object: the HTTP client, the one-second request
// timer, the single submission, the run controller, the list run that records every pair, and the
// results of the run. The window builds one and binds its buttons to it; the tests and benchmarks
// build the same object over a fake window. Nothing outside wires its parts: the client's events
// go to the submission, the timer's ticks go to the submission, every pair of a run leaves its
// record in the results (through TListRun, as in the batch run), and the run's own Stop at its
// natural end is the same Stop as the button's. One submission is in flight at a time, and the
// client's Get waits for it.
class TSubmissionRun final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSubmissionRun)

public:
    TSubmissionRun(
        TSubmissionList& list, TRunState& state, TRunCarrier carrier, QObject* parent = nullptr);
    TSubmissionRun(TSubmissionList& list, TRunState& state, TWindowOperations& window,
        QObject* parent = nullptr)
        : TSubmissionRun(list, state, TRunCarrier::Of(window), parent)
    {
    }

    // Start: the whole run over the list; returns when it has ended or has been stopped. A Start
    // while a run is active is ignored.
    void BtnStartClick();
    // The next Start sends only the pairs for which include(engine, site) holds.
    void OnlyPairs(std::function<bool(int engine, int site)> include)
    {
        m_controller.OnlyPairs(std::move(include));
    }
    // Stop: ends the run before its next submission.
    void BtnStopClick() { m_controller.BtnStopClick(); }
    // Ends the run for good, now: Stop, and the submission in flight gives up at its next step
    // (its control file's temporary removed) and counts as a time-out. For a program that is
    // asked to end.
    void Abandon();
    // True while a run is on the stack, also while a stopped run waits for its last submission.
    bool Active() const { return m_controller.Active(); }

    // One submission on its own, outside a run.
    void AddUrl(const QByteArray& url, const QByteArray& controlFileName)
    {
        m_submission.AddUrl(url, controlFileName);
    }

    // The client, for its settings and test seams, and the request timer, to see whether it runs.
    THttpClient& HTTP() { return m_http; }
    const QTimer& TimerCounter() const { return m_timerCounter; }

    // What became of each pair of the current or last run.
    const TRunResults& Results() const { return m_results; }
    // Where runs from now on record their pairs besides the results; none: nowhere.
    void SetHistory(TRunHistory* history) { m_listRun.SetHistory(history); }
    // Runs from now on leave out the pairs whose page has not changed (TListRun).
    void LeaveOutUnchanged(const TChangedPages* pages)
    {
        m_listRun.LeaveOutUnchanged(pages, TLanguage::German);
    }
    // Told of every record as the run adds it, with its number in Results().
    std::function<void(qint64 index)> OnRecord;

    // Tests replace what each pair of a run does (normally AddUrl) with a stand-in; an empty step
    // brings back the real submission.
    void SetSubmissionStep(TRunController::TAddUrl step);

private:
    TRunController::TAddUrl RealSubmission();
    TRunController::TSendBatch RealBatch();
    void TimerCounterTimer();

    TSubmissionList& m_list;
    TExceptionReport& m_exceptions;
    TRunResults m_results;
    TListRun m_listRun;
    THttpClient m_http;
    QTimer m_timerCounter;
    TSubmission m_submission;
    TRunController m_controller;
};
