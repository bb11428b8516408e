#include "FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

std::vector<TFramePacer*>& Pacers()
{
    static std::vector<TFramePacer*> pacers;
    return pacers;
}

} // namespace

TFramePacer::TFramePacer(QWidget& window, int frameMs)
    : m_window(window)
    , m_frameMs(frameMs)
{
    m_frameEnd.setSingleShot(true);
    // A coarse timer may fire 5 % late, and late is what this timer must not be.
    m_frameEnd.setTimerType(Qt::PreciseTimer);
    connect(&m_frameEnd, &QTimer::timeout, this, &TFramePacer::FlushNow);
    m_window.installEventFilter(this);
    Pacers().push_back(this);
}

TFramePacer::~TFramePacer()
{
    std::erase(Pacers(), this);
}

void TFramePacer::SetPacing(bool pacing)
{
    m_pacing = pacing;
    if (!pacing)
        FlushNow();
}

void TFramePacer::FlushNow()
{
    m_frameEnd.stop();
    if (!m_window.isVisible())
        return;
    // The request that Qt would send: it paints every region marked since the last paint and
    // flushes once. With nothing marked it paints and flushes nothing.
    m_letThrough = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&m_window, &request);
    m_letThrough = false;
    m_sinceLastPaint.restart();
}

void TFramePacer::FlushAll()
{
    for (TFramePacer* pacer : Pacers())
        pacer->FlushNow();
}

bool TFramePacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_window || event->type() != QEvent::UpdateRequest || m_letThrough)
        return false;
    if (m_frameEnd.isActive())
        return true; // the paint at the frame's end takes this one along
    const qint64 sinceLastPaint
        = m_sinceLastPaint.isValid() ? m_sinceLastPaint.elapsed() : qint64(m_frameMs);
    if (!m_pacing || sinceLastPaint >= m_frameMs) {
        m_sinceLastPaint.restart();
        return false;
    }
    m_frameEnd.start(int(m_frameMs - sinceLastPaint));
    return true;
}
