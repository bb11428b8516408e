#pragma once

#include "HttpClient.h"
#include "RunState.h"
#include "WindowOperations.h"

#include <QByteArray>

class QTimer;

// One submission: one GET of a submission URL through the HTTP client, counted as a success, a
// failure or a time-out, with the request timer running and the status bar following the
// connection. The client's events and the request timer's ticks arrive here; everything shown goes
// through the window operations. TSubmissionRun owns it together with the client and the timer.
class TSubmission final {
public:
    // Binds the client's events to the handlers below. requestTimer is the one-second timer whose
    // ticks the owner hands to TimerCounterTimer.
    TSubmission(
        TRunState& state, TWindowOperations& window, THttpClient& http, QTimer& requestTimer);
    TSubmission(const TSubmission&) = delete;
    TSubmission& operator=(const TSubmission&) = delete;

    // Requests url once. Returns when the request has ended; an exception of the request never
    // leaves it but counts as a time-out. The control file, if the box is ticked now, is named
    // controlFileName in the current directory.
    void AddUrl(const QByteArray& url, const QByteArray& controlFileName);

    // The request timer's tick.
    void TimerCounterTimer();

    // The client's events.
    void HTTPAboutToSend();
    void HTTPConnect();
    void HTTPConnectionFailed();
    void HTTPDisconnect();
    void HTTPPacketRecvd();
    void HTTPSuccess();
    void HTTPFailure();

private:
    // Shows count + 1 on display and, if the display takes it, counts it; true then. A count the
    // display refuses is shown in the exception box instead and not counted.
    bool CountOutcome(int& count, TDigitDisplay display);
    void ShowStatus(const QString& text);
    void SetRequestTimerEnabled(bool enabled);

    TRunState& m_state;
    TWindowOperations& m_window;
    THttpClient& m_http;
    QTimer& m_requestTimer;
};
