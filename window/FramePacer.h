#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Merges the paints of one window into at most one per screen frame while pacing is on.
//
// A run changes counts and status texts many times within a frame, and each paint of the window
// is a flush to the display server that costs more than the request the change reports on. While
// pacing, a paint that falls due within a frame of the last one is held back and made when that
// frame is over, together with everything else that changed meanwhile; one that falls due later is
// made at once. So every control's latest state reaches the screen within one frame, as long as
// messages are handled, and no eye can tell the merged paints apart. Where the thread is about to
// be held without handling messages (a waited sound, a modal box) and where pacing ends, FlushNow
// paints at once.
//
// What is held back is the window's update request, which Qt sends for update() and repaint()
// alike; the regions to paint stay with Qt, so nothing is lost, only merged.
class TFramePacer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFramePacer)

public:
    static constexpr int FrameMs = 16; // one frame of a 60 Hz screen

    // frameMs other than FrameMs serves tests that need a frame long enough to look inside it.
    explicit TFramePacer(QWidget& window, int frameMs = FrameMs);
    ~TFramePacer() override;

    bool Pacing() const { return m_pacing; }
    // Switching pacing off paints at once whatever is held back.
    void SetPacing(bool pacing);

    // Paints and flushes whatever is held back, now.
    void FlushNow();

    // FlushNow for every paced window: before a box or dialog takes the thread over.
    static void FlushAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    const int m_frameMs;
    QTimer m_frameEnd;
    QElapsedTimer m_sinceLastPaint;
    bool m_pacing = false;
    bool m_letThrough = false;
};
