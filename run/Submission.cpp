#include "Submission.h"

#include "Counts.h"
#include "Exception.h"

#include <QTimer>

TSubmission::TSubmission(
    TRunState& state, TWindowOperations& window, THttpClient& http, QTimer& requestTimer)
    : m_state(state)
    , m_window(window)
    , m_http(http)
    , m_requestTimer(requestTimer)
{
    m_http.OnAboutToSend = [this] { HTTPAboutToSend(); };
    m_http.OnConnect = [this] { HTTPConnect(); };
    m_http.OnConnectionFailed = [this] { HTTPConnectionFailed(); };
    m_http.OnDisconnect = [this] { HTTPDisconnect(); };
    m_http.OnPacketRecvd = [this] { HTTPPacketRecvd(); };
    m_http.OnSuccess = [this] { HTTPSuccess(); };
    m_http.OnFailure = [this] { HTTPFailure(); };
}

void TSubmission::AddUrl(const QByteArray& url, const QByteArray& controlFileName)
{
    // The Timer display still shows 0 from the end of the last submission or from Start.
    m_state.TimerTicks = 0;
    SetRequestTimerEnabled(true);
    try {
        m_http.Body = controlFileName;
        m_http.InputFileMode = m_window.OptionChecked(TOption::CBControlFiles);
        m_http.Get(url);
    } catch (...) {
        // Whatever kept the request from an answer counts as a time-out, without a message.
        if (CountOutcome(m_state.TimeoutCount, TDigitDisplay::TimeOuts))
            m_window.PlayWavSound(
                QStringLiteral("Timeout.wav"), m_window.OptionChecked(TOption::Sound), true);
    }
    // Nothing above raises any more, so the request's end is always shown.
    SetRequestTimerEnabled(false);
    m_window.ShowCount(TDigitDisplay::Timer, 0);
    m_window.PumpMessages();
}

void TSubmission::TimerCounterTimer()
{
    // Only a box or a sound held after the answer can keep a request this long (the exchange
    // itself is bounded): the display stays at the most it shows rather than bring up a box at
    // every tick.
    if (!FitsDigits(m_state.TimerTicks + 1, CountDigits))
        return;
    ++m_state.TimerTicks;
    m_window.ShowCount(TDigitDisplay::Timer, m_state.TimerTicks);
    m_window.PumpMessages();
}

void TSubmission::HTTPAboutToSend()
{
    ShowStatus(QStringLiteral("Sende Daten..."));
}

void TSubmission::HTTPConnect()
{
    ShowStatus(QStringLiteral("Verbunden..."));
}

void TSubmission::HTTPConnectionFailed()
{
    ShowStatus(QStringLiteral("Verbindung gescheitert!"));
}

void TSubmission::HTTPDisconnect()
{
    ShowStatus(QStringLiteral("Verbindung beendet"));
}

void TSubmission::HTTPPacketRecvd()
{
    ShowStatus(QStringLiteral("Bytes Recvd: ") + QString::number(m_http.ReceivedBytes) + u'/'
        + QString::number(m_http.ExpectedBytes));
}

void TSubmission::HTTPSuccess()
{
    if (CountOutcome(m_state.DoneCount, TDigitDisplay::WebSitesDone))
        m_window.PlayWavSound(
            QStringLiteral("jip.wav"), m_window.OptionChecked(TOption::Sound), true);
}

void TSubmission::HTTPFailure()
{
    if (CountOutcome(m_state.ErrorCount, TDigitDisplay::Fehler))
        m_window.PlayWavSound(
            QStringLiteral("ohoh.wav"), m_window.OptionChecked(TOption::Sound), true);
}

bool TSubmission::CountOutcome(int& count, TDigitDisplay display)
{
    // The display takes the new count or refuses it before anything is counted. A refusal (a
    // fifth digit, after a list of 10000 sites was opened during the run) is shown as any
    // escaped exception is, and the rest of the handler is left out; the count stays what the
    // display shows, and the submission is counted as nothing else either.
    const int next = count + 1;
    try {
        m_window.ShowCount(display, next);
    } catch (const Exception& refused) {
        m_window.ShowExceptionBox(refused.Message());
        return false;
    }
    count = next;
    return true;
}

void TSubmission::ShowStatus(const QString& text)
{
    m_window.ShowStatus(text);
    m_window.PumpMessages();
}

void TSubmission::SetRequestTimerEnabled(bool enabled)
{
    // Enabling a running timer keeps its rhythm; only a newly enabled one counts from now.
    if (!enabled)
        m_requestTimer.stop();
    else if (!m_requestTimer.isActive())
        m_requestTimer.start();
}
