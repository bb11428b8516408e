#pragma once

#include "GaugeModel.h"
#include "WindowOperations.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>

// A window for the run without widgets: it keeps what the run shows, records every operation as a
// line of text in order, keeps the gauge by the real rules and pumps real messages. Given the run's
// request timer, it also records the timer turning on and off
// ("timer on", "timer off") in order with the window's calls.
class TRecordingWindow final : public TWindowOperations {
public:
    TRecordingWindow();

    void ShowCount(TDigitDisplay display, int value) override;
    void ShowEngine(const QByteArray& name) override;
    void SetProgress(TGaugeValue which, int value) override;
    void ShowStatus(const QString& text) override;
    void SetButtonEnabled(TToolButton button, bool enabled) override;
    bool OptionChecked(TOption option) const override;
    void PumpMessages() override;
    void PlayWavSound(const QString& fileName, bool enabled, bool wait) override;
    void ShowExceptionBox(const QString& message) override;

    // Records the request timer's state changes from now on, each before the next call it precedes.
    void WatchRequestTimer(const QTimer& timer);

    int Count(TDigitDisplay display) const { return Digits[static_cast<int>(display)]; }
    // The recorded lines that begin with prefix, in order.
    QStringList CallsStartingWith(const QString& prefix) const;

    QStringList Calls;
    std::array<int, 5> Digits {};
    QByteArray Engine = "...";
    TGaugeModel Gauge;
    QString Status;
    bool StartEnabled = true;
    bool StopEnabled = false;
    bool Sound = true;
    bool ControlFiles = false;
    int Pumps = 0;

    // Hooks a test sets to act at a given moment: at each pump or each played sound.
    std::function<void()> OnPump;
    std::function<void(const QString& fileName)> OnSound;

private:
    void Record(const QString& call);

    QPointer<const QTimer> m_requestTimer;
    bool m_requestTimerActive = false;
};

QString DigitDisplayName(TDigitDisplay display);
