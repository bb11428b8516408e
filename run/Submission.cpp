#include "Submission.h"
#include "ProgramNames.h"

#include "Counts.h"
#include "Exception.h"
#include "ListRun.h"

#include <QTimer>

TSubmission::TSubmission(
    TRunState& state, TRunCarrier carrier, THttpClient& http, QTimer& requestTimer)
    : m_state(state)
    , m_carrier(carrier)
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
    m_countsFor = 1;
    Timed([&] {
        m_http.Body = controlFileName;
        m_http.InputFileMode = m_carrier.Options.OptionChecked(TOption::CBControlFiles);
        m_http.Get(url);
    });
}

void TSubmission::AddPost(
    const QByteArray& url, const QByteArray& contentType, const QByteArray& body, int sites)
{
    m_countsFor = sites;
    Timed([&] { m_http.Post(url, contentType, body); });
    m_countsFor = 1;
}

QString TSubmission::FetchKeyFile(const QByteArray& url, const QByteArray& key)
{
    m_countsFor = 0;
    Timed([&] {
        m_http.InputFileMode = false;
        m_http.Get(url);
    });
    m_countsFor = 1;
    return KeyFileFound(m_http.Outcome(), m_http.Body, key, TLanguage::German);
}

void TSubmission::Timed(const std::function<void()>& request)
{
    // The Timer display still shows 0 from the end of the last submission or from Start.
    m_state.TimerTicks = 0;
    SetRequestTimerEnabled(true);
    try {
        request();
    } catch (...) {
        // Whatever kept the request from an answer counts as a time-out, without a message: the
        // end the client settled says so.
        CountEnd();
    }
    // Nothing above raises any more, so the request's end is always shown.
    SetRequestTimerEnabled(false);
    m_carrier.Display.ShowCount(TDigitDisplay::Timer, 0);
    m_carrier.Pump.PumpMessages();
}

void TSubmission::TimerCounterTimer()
{
    // Only a box or a sound held after the answer can keep a request this long (the exchange
    // itself is bounded): the display stays at the most it shows rather than bring up a box at
    // every tick.
    if (!FitsDigits(m_state.TimerTicks + 1, CountDigits))
        return;
    ++m_state.TimerTicks;
    m_carrier.Display.ShowCount(TDigitDisplay::Timer, m_state.TimerTicks);
    m_carrier.Pump.PumpMessages();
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
    CountEnd();
}

void TSubmission::HTTPFailure()
{
    CountEnd();
}

void TSubmission::CountEnd()
{
    if (m_countsFor <= 0)
        return;
    struct TCounter {
        int& Count;
        TDigitDisplay Display;
        const char* Cue;
    };
    const auto counter = [this]() -> TCounter {
        switch (OutcomeOf(m_http.Outcome().End)) {
        case TOutcome::Success:
            return { m_state.DoneCount, TDigitDisplay::WebSitesDone, SoundNames::Success };
        case TOutcome::Failure:
            return { m_state.ErrorCount, TDigitDisplay::Fehler, SoundNames::Failure };
        case TOutcome::TimeOut:
        case TOutcome::Skipped: // not an end of an exchange; never here
        case TOutcome::Unchanged:
            break;
        }
        return { m_state.TimeoutCount, TDigitDisplay::TimeOuts, SoundNames::TimeOut };
    }();
    // A count past what the counter shows (a list of 10000 sites opened during the run) is
    // reported as any refused display value is, and the rest left out: the count stays what the
    // counter shows, and the submission is counted as nothing else either.
    const int next = counter.Count + m_countsFor;
    if (!FitsDigits(next, CountDigits)) {
        m_carrier.Exceptions.ShowExceptionBox(NotShownText(next));
        return;
    }
    counter.Count = next;
    m_carrier.Display.ShowCount(counter.Display, next);
    m_carrier.Sounds.PlayWavSound(
        QString::fromLatin1(counter.Cue), m_carrier.Options.OptionChecked(TOption::Sound), true);
}

void TSubmission::ShowStatus(const QString& text)
{
    m_carrier.Display.ShowStatus(text);
    m_carrier.Pump.PumpMessages();
}

void TSubmission::SetRequestTimerEnabled(bool enabled)
{
    // Enabling a running timer keeps its rhythm; only a newly enabled one counts from now.
    if (!enabled)
        m_requestTimer.stop();
    else if (!m_requestTimer.isActive())
        m_requestTimer.start();
}
