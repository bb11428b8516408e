#include "MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <utility>

namespace {
bool g_choseMessageLoop = false;
} // namespace

void ChooseMessageLoop()
{
    if (qEnvironmentVariableIsSet("QT_NO_GLIB"))
        return;
    qputenv("QT_NO_GLIB", "1");
    g_choseMessageLoop = true;
}

void LeaveMessageLoopChoice()
{
    if (std::exchange(g_choseMessageLoop, false))
        qunsetenv("QT_NO_GLIB");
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
