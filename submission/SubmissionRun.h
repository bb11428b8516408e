#pragma once

#include "HttpClient.h"
#include "RunController.h"
#include "RunState.h"
#include "Submission.h"
#include "SubmissionList.h"
#include "WindowOperations.h"

#include <QObject>
#include <QTimer>

// A run and everything it needs, in one object: the HTTP client, the one-second request timer,
// the single submission and the run controller. The window builds one and binds its buttons to it;
// the tests and benchmarks build the same object over a fake window. Nothing outside wires its
// parts: the client's events go to the submission, the timer's ticks go to the submission, and
// the run's own Stop at its natural end is the same Stop as the button's.
class TSubmissionRun final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSubmissionRun)

public:
    TSubmissionRun(TSubmissionList& list, TRunState& state, TWindowOperations& window,
        QObject* parent = nullptr);

    // Start: the whole run over the list; returns when it has ended or has been stopped. A Start
    // while a run is active is ignored.
    void BtnStartClick() { m_controller.BtnStartClick(); }
    // Stop: ends the run before its next submission.
    void BtnStopClick() { m_controller.BtnStopClick(); }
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

    // Tests replace what each pair of a run does (normally AddUrl) with a stand-in; an empty step
    // brings back the real submission.
    void SetSubmissionStep(TRunController::TAddUrl step);

private:
    TRunController::TAddUrl RealSubmission();
    void TimerCounterTimer();

    TWindowOperations& m_window;
    THttpClient m_http;
    QTimer m_timerCounter;
    TSubmission m_submission;
    TRunController m_controller;
};
