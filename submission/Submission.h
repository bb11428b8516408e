#pragma once

#include "HttpClient.h"
#include "RunState.h"
#include "WindowOperations.h"

#include <QByteArray>

// One submission: one GET of a submission URL through the HTTP client, counted as a success, a
// failure or a time-out, with the request timer running and the status bar following the
// connection. The main window owns the client and one TSubmission; its AddUrl, its request timer's
// tick and the client's events arrive here, and everything shown goes through the window
// operations.
class TSubmission final {
public:
    // Binds the client's events to the handlers below.
    TSubmission(TRunState& state, TWindowOperations& window, THttpClient& http);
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
    void HTTPPacketSent();
    void HTTPSuccess(CmdType cmd);
    void HTTPFailure(CmdType cmd);

private:
    void ShowStatus(const QString& text);

    TRunState& m_state;
    TWindowOperations& m_window;
    THttpClient& m_http;
};
