#pragma once

#include "GaugeModel.h"

#include <QColor>
#include <QImage>
#include <QWidget>

// The progress gauge: a one-pixel frame, a bar filled from the left edge of the inner area in
// proportion to the percentage, and the percentage centred on top of it. The text is white
// combined with what lies beneath by exclusive-or, so it reads as the inverse of the bar where it
// crosses the bar and of the background elsewhere, without choosing a colour for either.
class TGauge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGauge)

public:
    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const { return m_model.MinValue(); }
    int MaxValue() const { return m_model.MaxValue(); }
    int Progress() const { return m_model.Progress(); }
    int PercentDone() const { return m_model.Percent(); }

    // The rules of TGaugeModel; a write repaints only when what the gauge shows has changed.
    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetProgress(int value);

    QColor ForeColor() const { return m_foreColor; }
    QColor BackColor() const { return m_backColor; }
    void SetBackColor(const QColor& color);

    // What the gauge shows at its current size and values, pixel for pixel.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TGaugeModel m_model;
    QColor m_foreColor { 0, 0, 255 };
    QColor m_backColor;
};
