#include "MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

TMessagePump::TMessagePump()
{
    // The loop says it is awake at the start of every turn that Qt makes, before it looks for
    // messages. Turns that GLib's loop makes for another (a GTK dialog's) say nothing, so a pump
    // inside such a dialog always turns the loop.
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
        connect(
            loop, &QAbstractEventDispatcher::awake, this, [this] { m_sinceLoopTurned.start(); });
}

void TMessagePump::Pump()
{
    if (m_sinceLoopTurned.isValid() && m_sinceLoopTurned.nsecsElapsed() < QuietMs * 1'000'000LL)
        return;
    QCoreApplication::processEvents();
}
