#pragma once

#include "MessagePump.h"
#include "WindowOperations.h"

// The window operations of a run without a window: nothing is shown and no sound is played, the
// control files follow the command line, and pumping handles the event loop's messages (the
// client's network notifications, the request timer, a signal) just as the window does. The
// counts are held to the window's four digits, so that a list the window cannot run is not run
// here either.
class TConsoleWindow final : public TWindowOperations {
public:
    void ShowCount(TDigitDisplay display, int value) override;
    void ShowEngine(const QByteArray&) override { }
    void SetProgress(TGaugeValue, int) override { }
    void ShowStatus(const QString&) override { }
    void SetButtonEnabled(TToolButton, bool) override { }
    bool OptionChecked(TOption option) const override;
    void PumpMessages() override;
    void PlayWavSound(const QString&, bool, bool) override { }
    // Said on standard error, where a person or cron's mail sees it.
    void ShowExceptionBox(const QString& message) override;

    bool ControlFiles = false;

private:
    TMessagePump m_pump;
};
