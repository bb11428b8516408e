/*
 * Keeps the latest counts per engine and reads the process's memory figures from the kernel.
 * ShowEngine opens a record and ShowCount overwrites fields in the newest one, so an engine must
 * be shown before its counts.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFile>

void TCountingWindow::ShowCount(TDigitDisplay display, int value)
{
    if (Engines.empty())
        return;
    TEngineCounts& counts = Engines.back();
    switch (display) {
    case TDigitDisplay::WebSitesDone:
        counts.Done = value;
        break;
    case TDigitDisplay::Fehler:
        counts.Errors = value;
        break;
    case TDigitDisplay::TimeOuts:
        counts.Timeouts = value;
        break;
    case TDigitDisplay::WebSites:
    case TDigitDisplay::Timer:
        break;
    }
}

void TCountingWindow::ShowEngine(const QByteArray&)
{
    Engines.emplace_back();
}

bool TCountingWindow::OptionChecked(TOption option) const
{
    // Every option other than the control files reads as off.
    return option == TOption::CBControlFiles && ControlFiles;
}

void TCountingWindow::PumpMessages()
{
    QCoreApplication::processEvents();
}

namespace {

long StatusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon keeps a longer field name from matching. "VmRSS:    5120 kB" loses its name,
        // then its padding, then its unit, and gives 5120.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

long CurrentRssKiB()
{
    return StatusKiB("VmRSS");
}

long PeakRssKiB()
{
    return StatusKiB("VmHWM");
}
