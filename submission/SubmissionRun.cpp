#include "SubmissionRun.h"

#include "Exception.h"

TSubmissionRun::TSubmissionRun(
    TSubmissionList& list, TRunState& state, TWindowOperations& window, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_submission(state, window, m_http, m_timerCounter)
    , m_controller(list, state, window, RealSubmission())
{
    m_http.setObjectName(QStringLiteral("HTTP"));
    m_timerCounter.setObjectName(QStringLiteral("TimerCounter"));
    m_timerCounter.setInterval(1000);
    // A coarse timer drifts by up to 5 % per tick; the display counts seconds.
    m_timerCounter.setTimerType(Qt::PreciseTimer);
    connect(&m_timerCounter, &QTimer::timeout, this, &TSubmissionRun::TimerCounterTimer);
}

void TSubmissionRun::SetSubmissionStep(TRunController::TAddUrl step)
{
    m_controller.SetSubmissionStep(step ? std::move(step) : RealSubmission());
}

TRunController::TAddUrl TSubmissionRun::RealSubmission()
{
    return [this](const QByteArray& url, const QByteArray& name) { AddUrl(url, name); };
}

void TSubmissionRun::TimerCounterTimer()
{
    // The tick comes from the event loop, which cannot carry an exception on.
    try {
        m_submission.TimerCounterTimer();
    } catch (const Exception& e) {
        m_window.ShowExceptionBox(e.Message());
    } catch (const std::exception& e) {
        m_window.ShowExceptionBox(QString::fromLocal8Bit(e.what()));
    }
}
