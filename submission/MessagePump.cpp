#include "MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

void ChooseMessageLoop()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

TMessagePump::TMessagePump()
{
    // The loop says it is awake at the start of every turn, before it looks for messages.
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
