/*
 * Stands in for the window and turns each operation on it into a line of Calls, so a test can
 * check both the final state and the order of events. The operations that show something store the
 * new value first and then go through Record, which first notes a change of the watched timer.
 * PumpMessages and PlayWavSound also run a test's hook after recording.
 */
#include "RecordingWindow.h"

#include <QCoreApplication>

QString DigitDisplayName(TDigitDisplay display)
{
    switch (display) {
    case TDigitDisplay::WebSites:
        return QStringLiteral("WebSites");
    case TDigitDisplay::WebSitesDone:
        return QStringLiteral("WebSitesDone");
    case TDigitDisplay::Timer:
        return QStringLiteral("Timer");
    case TDigitDisplay::TimeOuts:
        return QStringLiteral("TimeOuts");
    case TDigitDisplay::Fehler:
        return QStringLiteral("Fehler");
    }
    return {};
}

TRecordingWindow::TRecordingWindow() = default;

void TRecordingWindow::WatchRequestTimer(const QTimer& timer)
{
    // The present state is the baseline, so a timer already running gives no "timer on" line.
    m_requestTimer = &timer;
    m_requestTimerActive = timer.isActive();
}

void TRecordingWindow::Record(const QString& call)
{
    // The timer is sampled only here: if it was off at the last call and is on now, "timer on"
    // goes in before this call. A timer that went on and off again between two calls leaves no
    // trace.
    if (m_requestTimer && m_requestTimer->isActive() != m_requestTimerActive) {
        m_requestTimerActive = !m_requestTimerActive;
        Calls << (m_requestTimerActive ? QStringLiteral("timer on") : QStringLiteral("timer off"));
    }
    Calls << call;
}

void TRecordingWindow::ShowCount(TDigitDisplay display, int value)
{
    Digits[static_cast<int>(display)] = value;
    Record(QStringLiteral("count %1 %2").arg(DigitDisplayName(display)).arg(value));
}

void TRecordingWindow::ShowEngine(const QByteArray& name)
{
    Engine = name;
    Record(QStringLiteral("engine ") + QString::fromLatin1(name));
}

void TRecordingWindow::SetProgress(TGaugeValue which, int value)
{
    // The line holds the value asked for, whatever Gauge makes of it.
    switch (which) {
    case TGaugeValue::MinValue:
        Gauge.SetMinValue(value);
        Record(QStringLiteral("gauge min %1").arg(value));
        break;
    case TGaugeValue::MaxValue:
        Gauge.SetMaxValue(value);
        Record(QStringLiteral("gauge max %1").arg(value));
        break;
    case TGaugeValue::Progress:
        Gauge.SetProgress(value);
        Record(QStringLiteral("gauge progress %1").arg(value));
        break;
    }
}

void TRecordingWindow::ShowStatus(const QString& text)
{
    Status = text;
    Record(QStringLiteral("status ") + text);
}

void TRecordingWindow::SetButtonEnabled(TToolButton button, bool enabled)
{
    const bool start = button == TToolButton::BtnStart;
    (start ? StartEnabled : StopEnabled) = enabled;
    Record(QStringLiteral("button %1 %2")
               .arg(start ? QStringLiteral("BtnStart") : QStringLiteral("BtnStop"),
                   enabled ? QStringLiteral("on") : QStringLiteral("off")));
}

bool TRecordingWindow::OptionChecked(TOption option) const
{
    return option == TOption::Sound ? Sound : ControlFiles;
}

void TRecordingWindow::PumpMessages()
{
    ++Pumps;
    Record(QStringLiteral("pump"));
    // The hook runs after its pump is recorded and before events are processed, so events it posts
    // to this thread are delivered in the same pump.
    if (OnPump)
        OnPump();
    QCoreApplication::processEvents();
}

void TRecordingWindow::PlayWavSound(const QString& fileName, bool enabled, bool wait)
{
    Record(QStringLiteral("sound %1 %2 %3")
               .arg(fileName, enabled ? QStringLiteral("on") : QStringLiteral("off"),
                   wait ? QStringLiteral("wait") : QStringLiteral("nowait")));
    // Called even when enabled is false; a test that cares must read the recorded "on" or "off".
    if (OnSound)
        OnSound(fileName);
}

void TRecordingWindow::ShowExceptionBox(const QString& message)
{
    Record(QStringLiteral("exception box ") + message);
}

QStringList TRecordingWindow::CallsStartingWith(const QString& prefix) const
{
    QStringList result;
    for (const QString& call : Calls) {
        // A plain prefix match: "count WebSites" also finds "count WebSitesDone 3", while a
        // trailing space keeps them apart.
        if (call.startsWith(prefix))
            result << call;
    }
    return result;
}
