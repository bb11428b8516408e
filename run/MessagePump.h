#pragma once

#include <QElapsedTimer>
#include <QObject>

// Handles the messages that wait, as a window does between the steps of a run, but leaves the turn
// of the message loop out when the loop has just turned.
//
// A run asks for waiting messages after every status text and every submission: on a fast
// network, several turns of the loop within a tenth of a millisecond, each of them a call to the
// system that finds nothing new, since the client's waits turn the loop in between anyway. Such a
// turn cost about as much as the request itself. A pump within QuietMs of the loop's last turn
// (a pump's or a wait's) is left out: whatever came meanwhile is handled at the next turn, so a
// click or a key is still answered within about a millisecond.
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
