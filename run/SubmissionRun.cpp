#include "SubmissionRun.h"

#include "AnsiText.h"

#include "Exception.h"

#include <QDateTime>
#include <QScopeGuard>

TSubmissionRun::TSubmissionRun(
    TSubmissionList& list, TRunState& state, TRunCarrier carrier, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_exceptions(carrier.Exceptions)
    , m_submission(state, carrier, m_http, m_timerCounter)
    , m_controller(list, state, carrier, RealSubmission())
{
    m_http.setObjectName(QStringLiteral("HTTP"));
    m_timerCounter.setObjectName(QStringLiteral("TimerCounter"));
    m_timerCounter.setInterval(1000);
    // A coarse timer drifts by up to 5 % per tick; the display counts seconds.
    m_timerCounter.setTimerType(Qt::PreciseTimer);
    connect(&m_timerCounter, &QTimer::timeout, this, &TSubmissionRun::TimerCounterTimer);
    m_controller.OnPairSkipped = [this] {
        const int n = m_controller.CurrentEngine();
        TExchangeOutcome skipped;
        skipped.End = TExchangeEnd::Skipped;
        Record(m_list.EngineNames[n], {}, m_list.Sites[m_controller.CurrentSite()], skipped,
            m_list.Encoding);
    };
    m_controller.OnRunBegins = [this](qint64 plannedPairs) {
        m_controlFiles.Clear();
        m_results.BeginRun(plannedPairs);
        m_results.NameRun(m_list.Path, QDateTime::currentDateTime());
    };
}

void TSubmissionRun::BtnStartClick()
{
    // A Start ignored because a run is still active must not end that run's results.
    if (Active())
        return;
    const auto ended = qScopeGuard([this] { m_results.EndRun(); });
    m_controller.BtnStartClick();
}

void TSubmissionRun::Abandon()
{
    if (m_controller.Active())
        m_controller.BtnStopClick();
    m_http.Abort();
}

void TSubmissionRun::SetSubmissionStep(TRunController::TAddUrl step)
{
    m_controller.SetSubmissionStep(step ? std::move(step) : RealSubmission());
}

TRunController::TAddUrl TSubmissionRun::RealSubmission()
{
    return [this](const QByteArray& url, const QByteArray& name) {
        // The pair as it is now: a list opened while the submission waits changes the arrays.
        const int n = m_controller.CurrentEngine();
        const int k = m_controller.CurrentSite();
        const QByteArray engineName = m_list.EngineNames[n];
        const QByteArray engineUrl = m_list.EngineUrls[n];
        const QByteArray site = m_list.Sites[k];
        const TListEncoding encoding = m_list.Encoding;
        const QByteArray fileName
            = m_controlFiles.Unused(name, ControlFileStem(engineName, encoding).size());
        AddUrl(url, fileName);
        // The answer's body stands under the name when the box was ticked and an answer came.
        const TOutcome outcome = OutcomeOf(m_http.Outcome().End);
        const bool written = m_http.InputFileMode
            && (outcome == TOutcome::Success || outcome == TOutcome::Failure);
        if (written)
            m_controlFiles.Written(fileName);
        Record(engineName, engineUrl, site, m_http.Outcome(), encoding,
            written ? fileName : QByteArray());
    };
}

void TSubmissionRun::Record(const QByteArray& engineName, const QByteArray& engineUrl,
    const QByteArray& site, const TExchangeOutcome& outcome, TListEncoding encoding,
    const QByteArray& controlFile)
{
    m_results.Add(engineName, engineUrl, site, outcome, encoding, controlFile);
    if (OnRecord)
        OnRecord(m_results.Count() - 1);
}

void TSubmissionRun::TimerCounterTimer()
{
    // The tick comes from the event loop, which cannot carry an exception on.
    try {
        m_submission.TimerCounterTimer();
    } catch (const Exception& e) {
        m_exceptions.ShowExceptionBox(e.Message());
    } catch (const std::exception& e) {
        m_exceptions.ShowExceptionBox(QString::fromLocal8Bit(e.what()));
    }
}
