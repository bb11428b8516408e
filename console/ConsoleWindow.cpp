#include "ConsoleWindow.h"

#include "Counts.h"
#include "Exception.h"

#include <cstdio>

void TConsoleWindow::ShowCount(TDigitDisplay, int value)
{
    if (!FitsDigits(value, CountDigits))
        throw Exception(QStringLiteral("%1 does not fit the window's %2-digit counters")
                            .arg(value)
                            .arg(CountDigits));
}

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
