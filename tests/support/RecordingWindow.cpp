#include "RecordingWindow.h"

#include "SmallDigitComp.h"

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

TRecordingWindow::TRecordingWindow()
{
    m_requestTimer.setTimerType(Qt::PreciseTimer);
    m_requestTimer.setInterval(1000);
    QObject::connect(&m_requestTimer, &QTimer::timeout, [this] {
        if (OnTick)
            OnTick();
    });
}

void TRecordingWindow::ShowCount(TDigitDisplay display, int value)
{
    if (value < 0 || value > 9999)
        throw EInvalidDigitValue(value);
    Digits[static_cast<int>(display)] = value;
    Calls << QStringLiteral("count %1 %2").arg(DigitDisplayName(display)).arg(value);
}

void TRecordingWindow::ShowEngine(const QByteArray& name)
{
    Engine = name;
    Calls << QStringLiteral("engine ") + QString::fromLatin1(name);
}

void TRecordingWindow::SetProgress(TGaugeValue which, int value)
{
    switch (which) {
    case TGaugeValue::MinValue:
        Gauge.SetMinValue(value);
        Calls << QStringLiteral("gauge min %1").arg(value);
        break;
    case TGaugeValue::MaxValue:
        Gauge.SetMaxValue(value);
        Calls << QStringLiteral("gauge max %1").arg(value);
        break;
    case TGaugeValue::Progress:
        Gauge.SetProgress(value);
        Calls << QStringLiteral("gauge progress %1").arg(value);
        break;
    }
}

void TRecordingWindow::ShowStatus(const QString& text)
{
    Status = text;
    Calls << QStringLiteral("status ") + text;
}

void TRecordingWindow::SetButtonEnabled(TToolButton button, bool enabled)
{
    const bool start = button == TToolButton::BtnStart;
    (start ? StartEnabled : StopEnabled) = enabled;
    Calls << QStringLiteral("button %1 %2")
                 .arg(start ? QStringLiteral("BtnStart") : QStringLiteral("BtnStop"),
                     enabled ? QStringLiteral("on") : QStringLiteral("off"));
}

void TRecordingWindow::ClickStop()
{
    Calls << QStringLiteral("click BtnStop");
    if (OnClickStop)
        OnClickStop();
}

bool TRecordingWindow::OptionChecked(TOption option) const
{
    return option == TOption::Sound ? Sound : ControlFiles;
}

void TRecordingWindow::SetRequestTimerEnabled(bool enabled)
{
    RequestTimerEnabled = enabled;
    Calls << QStringLiteral("timer %1").arg(enabled ? QStringLiteral("on") : QStringLiteral("off"));
    if (enabled)
        m_requestTimer.start();
    else
        m_requestTimer.stop();
}

void TRecordingWindow::PumpMessages()
{
    ++Pumps;
    Calls << QStringLiteral("pump");
    if (OnPump)
        OnPump();
    QCoreApplication::processEvents();
}

void TRecordingWindow::PlayWavSound(const QString& fileName, bool enabled, bool wait)
{
    Calls << QStringLiteral("sound %1 %2 %3")
                 .arg(fileName, enabled ? QStringLiteral("on") : QStringLiteral("off"),
                     wait ? QStringLiteral("wait") : QStringLiteral("nowait"));
    if (OnSound)
        OnSound(fileName);
}

QStringList TRecordingWindow::CallsStartingWith(const QString& prefix) const
{
    QStringList result;
    for (const QString& call : Calls) {
        if (call.startsWith(prefix))
            result << call;
    }
    return result;
}
