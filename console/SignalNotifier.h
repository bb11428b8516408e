#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>

class QSocketNotifier;

// Brings process signals (Ctrl-C's SIGINT, SIGTERM, SIGHUP) into the event loop. A signal handler
// may do almost nothing, so the one installed here only writes the signal's number into a pipe;
// the event loop sees the pipe become readable and emits Received on the program's thread, also
// from inside the window's wait for its submission.
//
// The first signal caught makes a second one of any of them end the program at once, for a user
// whose first request did not get through: its handler removes the program's temporary files
// (TemporaryFiles.h) and ends the program by the signal's default action. A signal that was
// ignored when the notifier was made (nohup, a background job) stays ignored. One notifier exists
// at a time; it puts the signals' former handling back when it goes.
class TSignalNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSignalNotifier)

public:
    explicit TSignalNotifier(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~TSignalNotifier() override;

    // False when the pipe or a handler could not be set up; then no signal is caught.
    bool IsReady() const { return m_ready; }

signals:
    void Received(int signalNumber);

private:
    void ReadPipe();

    struct TSaved;
    std::unique_ptr<TSaved> m_saved;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_ready = false;
};
