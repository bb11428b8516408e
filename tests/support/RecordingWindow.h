#pragma once

#include "GaugeModel.h"
#include "WindowOperations.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>

// A window for the run without widgets: it keeps what the run shows, records every operation as a
// line of text in order, enforces the digit displays' range, keeps the gauge by the real rules,
// pumps real messages and runs a real one-second request timer.
class TRecordingWindow final : public TWindowOperations {
public:
    TRecordingWindow();

    void ShowCount(TDigitDisplay display, int value) override;
    void ShowEngine(const QByteArray& name) override;
    void SetProgress(TGaugeValue which, int value) override;
    void ShowStatus(const QString& text) override;
    void SetButtonEnabled(TToolButton button, bool enabled) override;
    void ClickStop() override;
    bool OptionChecked(TOption option) const override;
    void SetRequestTimerEnabled(bool enabled) override;
    void PumpMessages() override;
    void PlayWavSound(const QString& fileName, bool enabled, bool wait) override;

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
    bool RequestTimerEnabled = false;
    int Pumps = 0;

    // Hooks a test sets to act at a given moment: the Stop handler, the timer's tick handler, and
    // something to do at each pump or each played sound.
    std::function<void()> OnClickStop;
    std::function<void()> OnTick;
    std::function<void()> OnPump;
    std::function<void(const QString& fileName)> OnSound;

private:
    QTimer m_requestTimer;
};

QString DigitDisplayName(TDigitDisplay display);
