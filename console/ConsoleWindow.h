#pragma once

#include "MessagePump.h"
#include "WindowOperations.h"

// What a run without a window is carried by: the control files follow the command line, pumping
// handles the event loop's messages (the client's network notifications, the request timer, a
// signal) just as the window does, and what a window would show in a box is said on standard
// error. Nothing is shown and no sound is played.
class TConsoleWindow final : public TRunOptions, public TMessagePumping, public TExceptionReport {
public:
    bool OptionChecked(TOption option) const override;
    void PumpMessages() override;
    // Said on standard error, where a person or cron's mail sees it.
    void ShowExceptionBox(const QString& message) override;

    // The parts of a run this carries; the rest shows and plays nothing.
    TRunCarrier Carrier() { return { NoDisplay(), *this, *this, NoSounds(), *this }; }

    bool ControlFiles = false;

private:
    TMessagePump m_pump;
};
