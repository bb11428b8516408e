#include "ConsoleWindow.h"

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
    std::fprintf(stderr, "siteherd: %s\n", message.toUtf8().constData());
}
