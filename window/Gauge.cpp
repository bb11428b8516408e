#include "Gauge.h"

#include <QPainter>

TGauge::TGauge(QWidget* parent)
    : QWidget(parent)
    , m_backColor(palette().color(QPalette::Button))
{
    // The whole rectangle is painted every time; nothing of the parent needs to show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetMinValue(int value)
{
    if (m_model.SetMinValue(value))
        update();
}

void TGauge::SetMaxValue(int value)
{
    if (m_model.SetMaxValue(value))
        update();
}

void TGauge::SetProgress(int value)
{
    if (m_model.SetProgress(value))
        update();
}

void TGauge::SetBackColor(const QColor& color)
{
    m_backColor = color;
    update();
}

QImage TGauge::Render() const
{
    // Drawn into an RGB32 image: the raster engine's exclusive-or leaves that format's alpha
    // alone, which it would not do on a premultiplied surface.
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);

    painter.fillRect(image.rect(), Qt::black);
    const QRect inner = image.rect().adjusted(1, 1, -1, -1);
    painter.fillRect(inner, m_backColor);
    const int barWidth = inner.width() * PercentDone() / 100;
    if (barWidth > 0)
        painter.fillRect(QRect(inner.topLeft(), QSize(barWidth, inner.height())), m_foreColor);

    // Without antialiasing every text pixel is either white or untouched, so the exclusive-or
    // gives exact inverse colours and never a blend.
    QFont textFont = font();
    textFont.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(textFont);
    painter.setPen(Qt::white);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawText(inner, Qt::AlignCenter, QStringLiteral("%1%").arg(PercentDone()));
    return image;
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render());
}
