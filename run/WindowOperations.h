#pragma once

#include <QByteArray>
#include <QString>

// What the run may do to the main window, and nothing more: what the window shows and the check
// boxes it reads. The run (TSubmissionRun and its parts) sees the window only through this
// interface, so it can be driven by a recording fake in tests and links no widget code.
enum class TDigitDisplay { WebSites, WebSitesDone, Timer, TimeOuts, Fehler };
enum class TToolButton { BtnStart, BtnStop };
enum class TOption { Sound, CBControlFiles };
enum class TGaugeValue { MinValue, MaxValue, Progress };

class TWindowOperations {
public:
    virtual ~TWindowOperations() = default;

    // Writes a digit display. 0..9999 is on the screen when this returns, pumped or not; any other
    // value raises EInvalidDigitValue and leaves the display as it was.
    virtual void ShowCount(TDigitDisplay display, int value) = 0;

    // Sets the engine label (a name from the list, in its code page). Drawn at the next pump.
    virtual void ShowEngine(const QByteArray& name) = 0;

    // Writes one of the gauge's values, by the rules of TGaugeModel.
    virtual void SetProgress(TGaugeValue which, int value) = 0;

    // Sets the status bar's one line of text. Drawn at the next pump.
    virtual void ShowStatus(const QString& text) = 0;

    virtual void SetButtonEnabled(TToolButton button, bool enabled) = 0;

    // The check boxes, read at the moment they matter.
    virtual bool OptionChecked(TOption option) const = 0;

    // Handles every waiting message (input, painting, ticks, network notifications) and returns.
    virtual void PumpMessages() = 0;

    // The sound cue: does nothing when enabled is false; with wait, returns when the sound has
    // ended. Raises nothing for a missing or unplayable file.
    virtual void PlayWavSound(const QString& fileName, bool enabled, bool wait) = 0;

    // The default box for an exception that escaped a handler the event loop called (the request
    // timer's tick): Qt cannot carry it further, so the user is shown its message and the program
    // goes on.
    virtual void ShowExceptionBox(const QString& message) = 0;
};
