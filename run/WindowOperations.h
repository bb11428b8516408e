#pragma once

#include <QByteArray>
#include <QString>

// What the run may do to whatever carries it, in the parts each carrier serves: the main window
// carries them all; the batch run carries the options, the message pump and the report of an
// exception, and shows nothing and plays nothing. The run (TSubmissionRun and its parts) sees its
// carrier only through these interfaces, so it can be driven by a recording fake in tests and
// links no widget code.
enum class TDigitDisplay { WebSites, WebSitesDone, Timer, TimeOuts, Fehler };
enum class TToolButton { BtnStart, BtnStop };
enum class TOption { Sound, CBControlFiles };
enum class TGaugeValue { MinValue, MaxValue, Progress };

// What the window shows of a run.
class TRunDisplay {
public:
    virtual ~TRunDisplay() = default;

    // Writes a digit display; on the screen when this returns, pumped or not. The run shows only
    // what a display can show (0..9999): it keeps its counts to that itself (see CountDigits).
    virtual void ShowCount(TDigitDisplay display, int value) = 0;

    // Sets the engine label (a name from the list, in its code page). Drawn at the next pump.
    virtual void ShowEngine(const QByteArray& name) = 0;

    // Writes one of the gauge's values, by the rules of TGaugeModel.
    virtual void SetProgress(TGaugeValue which, int value) = 0;

    // Sets the status bar's one line of text. Drawn at the next pump.
    virtual void ShowStatus(const QString& text) = 0;

    virtual void SetButtonEnabled(TToolButton button, bool enabled) = 0;
};

// The user's choices for the run: the window's check boxes, or the command line's options. Read
// at the moment they matter.
class TRunOptions {
public:
    virtual ~TRunOptions() = default;
    virtual bool OptionChecked(TOption option) const = 0;
};

// Where the run hands the thread to other handlers: every waiting message (input, painting, ticks,
// network notifications) is handled, then it returns. When the run pumps, and why, is told once,
// in MessagePump.h.
class TMessagePumping {
public:
    virtual ~TMessagePumping() = default;
    virtual void PumpMessages() = 0;
};

// The sound cues: nothing when enabled is false; with wait, returns when the sound has ended.
// Raises nothing for a missing or unplayable file.
class TSoundCues {
public:
    virtual ~TSoundCues() = default;
    virtual void PlayWavSound(const QString& fileName, bool enabled, bool wait) = 0;
};

// What the user is told of an exception that escaped a handler the event loop called (the request
// timer's tick), or of a count no display can show: Qt cannot carry it further, so its message is
// shown and the program goes on.
class TExceptionReport {
public:
    virtual ~TExceptionReport() = default;
    virtual void ShowExceptionBox(const QString& message) = 0;
};

// A carrier that serves every part: the main window, and the tests' recording window.
class TWindowOperations : public TRunDisplay,
                          public TRunOptions,
                          public TMessagePumping,
                          public TSoundCues,
                          public TExceptionReport { };

// The parts a run is carried by.
struct TRunCarrier {
    TRunDisplay& Display;
    TRunOptions& Options;
    TMessagePumping& Pump;
    TSoundCues& Sounds;
    TExceptionReport& Exceptions;

    // Every part from one window.
    static TRunCarrier Of(TWindowOperations& window)
    {
        return { window, window, window, window, window };
    }
};
