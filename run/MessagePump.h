#pragma once

#include <QElapsedTimer>
#include <QObject>

// When messages are pumped during a run, and why: the one place that says so.
//
// Everything runs on one thread. Other handlers (a click on Stop, File/Open, Info, a check box, a
// tick of the request timer, a paint) run inside a run only where messages are pumped:
//   - after showing an engine's name, and after each submission (TRunController);
//   - after each status text and each tick of the request timer (TSubmission);
//   - while the client's Get waits for its exchange to end, in a local event loop (THttpClient):
//     the exchange (TExchange) moves on from the loop's notifications, and its status events
//     come from there;
//   - inside modal boxes and dialogs, which run their own loops.
// A sound played with waiting blocks the thread and pumps nothing.
//
// Two shortcuts keep a fast run from turning the loop for nothing, each holding messages back for
// a millisecond at most: a pump within QuietMs of the loop's last turn is left out (below), and the
// window's exchange waits for the next piece of an answer on its socket alone for
// HttpBounds::QuickAnswerMs before it waits in the loop. The batch run pumps nothing: its exchanges
// only ever return to the loop.
//
// The loop is Qt's default one, GLib's main loop, because a desktop's own dialog runs that loop
// while it is open (GTK's file dialog, which Qt's GTK platform theme brings up for File/Open under
// GNOME): the request timer, the client's sockets and the window's paints are served inside it as
// inside Qt's own boxes. On any other loop they would stand still until the dialog had gone.

// Handles the messages that wait, as a window does between the steps of a run, but leaves the turn
// of the message loop out when the loop has just turned. A run asks for waiting messages after
// every status text and every submission: on a fast network, several turns of the loop within a
// tenth of a millisecond, each of them a call to the system that finds nothing new, since the
// client's waits turn the loop in between anyway. Such a turn cost about as much as the request
// itself. A pump within QuietMs of the loop's last turn (a pump's or a wait's) is left out:
// whatever came meanwhile is handled at the next turn, so a click or a key is still answered
// within about a millisecond.
class TMessagePump final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMessagePump)

public:
    static constexpr int QuietMs = 1;

    // Watches the message loop of the calling thread; without one yet, every pump turns it.
    TMessagePump();

    void Pump();

private:
    QElapsedTimer m_sinceLoopTurned;
};
