/*
 * Carries a run without a window: options other than CBControlFiles read as unchecked, whatever
 * the ControlFiles field holds.
 */
#include "ConsoleWindow.h"

#include "StandardStreams.h"

#include <cstdio>

bool TConsoleWindow::OptionChecked(TOption option) const
{
    return option == TOption::CBControlFiles && ControlFiles;
}

void TConsoleWindow::PumpMessages()
{
    m_pump.Pump();
}

void TConsoleWindow::ShowExceptionBox(const QString& message)
{
    WriteStandard(stderr, "siteherd: " + message.toUtf8() + '\n');
}
