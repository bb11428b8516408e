#pragma once

#include "HttpClient.h"
#include "RunState.h"
#include "WindowOperations.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QTimer;

// One submission: one GET of a submission URL through the HTTP client, counted as a success, a
// failure or a time-out, with the request timer running and the status bar following the
// connection. The client's events and the request timer's ticks arrive here; everything shown goes
// through the window operations. TSubmissionRun owns it together with the client and the timer.
class TSubmission final {
public:
    // Binds the client's events to the handlers below. requestTimer is the one-second timer whose
    // ticks the owner hands to TimerCounterTimer.
    TSubmission(TRunState& state, TRunCarrier carrier, THttpClient& http, QTimer& requestTimer);
    TSubmission(const TSubmission&) = delete;
    TSubmission& operator=(const TSubmission&) = delete;

    // Requests url once. Returns when the request has ended, counted on the counter that the
    // exchange's end is counted on (see TExchangeEnd): an exception of the request never leaves
    // it but counts as a time-out. The control file, if the box is ticked now, is named
    // controlFileName in the current directory.
    void AddUrl(const QByteArray& url, const QByteArray& controlFileName);
    // Sends one POST to an IndexNow engine that carries sites sites, as AddUrl sends its GET: its
    // end is counted once for each of them, on the counter it is counted on, with one cue.
    void AddPost(
        const QByteArray& url, const QByteArray& contentType, const QByteArray& body, int sites);
    // Fetches a host's key file, with the request timer and the status bar as for a submission,
    // and counted on no counter: it is no submission. Returns what the file was found to hold
    // in German (KeyFileFound), empty when it holds key.
    QString FetchKeyFile(const QByteArray& url, const QByteArray& key);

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
    // Counts the exchange's end on its counter, shows the count and plays its cue. A count that
    // no counter can show is reported as a refused display value and counted nowhere.
    void CountEnd();
    void ShowStatus(const QString& text);
    void SetRequestTimerEnabled(bool enabled);
    // Runs request between the request timer's start and its end, as every request is run.
    void Timed(const std::function<void()>& request);

    TRunState& m_state;
    TRunCarrier m_carrier;
    THttpClient& m_http;
    QTimer& m_requestTimer;
    // How many sites the request in flight counts for: 1 for a GET, a batch's for a POST, none for
    // a key file.
    int m_countsFor = 1;
};
