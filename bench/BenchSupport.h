#pragma once

#include "WindowOperations.h"

#include <vector>

// A headless window for long benchmarks: it keeps no history that grows with the run, only the
// last value of each display per engine, so that its own memory does not hide the run's.
class TCountingWindow final : public TWindowOperations {
public:
    void ShowCount(TDigitDisplay display, int value) override;
    void ShowEngine(const QByteArray& name) override;
    void SetProgress(TGaugeValue, int) override { }
    void ShowStatus(const QString& text) override { Status = text; }
    void SetButtonEnabled(TToolButton, bool) override { }
    bool OptionChecked(TOption option) const override;
    void PumpMessages() override;
    void PlayWavSound(const QString&, bool, bool) override { }
    void ShowExceptionBox(const QString&) override { }

    // The last count each engine showed on the three outcome displays, in the order the engines
    // came; what was shown before the first engine is not kept.
    struct TEngineCounts {
        int Done = 0;
        int Errors = 0;
        int Timeouts = 0;
    };
    std::vector<TEngineCounts> Engines;
    QString Status;
    bool ControlFiles = false;
};

// The process's memory from /proc/self/status, in KiB: the resident set now and its peak.
long CurrentRssKiB();
long PeakRssKiB();
