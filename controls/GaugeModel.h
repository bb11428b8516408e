#pragma once

// The values of the progress gauge and the rules that keep them consistent:
// MinValue <= Progress <= MaxValue after every write. Each write reports whether the gauge must
// be repainted, so the widget repaints only when what it shows has changed.
class TGaugeModel final {
public:
    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    int Progress() const { return m_progress; }

    // (Progress - MinValue) * 100 / (MaxValue - MinValue), truncated; 0 when the bounds are equal.
    int Percent() const;

    // Stores the value clamped into the bounds. A repaint is due when the percentage changed.
    bool SetProgress(int value);

    // A bound written with the value it has changes nothing. Otherwise it is stored, Progress is
    // pulled inside, and the gauge is repainted. A bound that would cross the other one raises
    // Exception and changes nothing.
    bool SetMinValue(int value);
    bool SetMaxValue(int value);

private:
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};
