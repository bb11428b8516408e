#include "SmallDigitComp.h"

#include "Counts.h"
#include "DigitImages.h"

#include <QPainter>

namespace {

int PowerOfTen(int exponent)
{
    int result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

} // namespace

EInvalidDigitValue::EInvalidDigitValue(long long value)
    : Exception(NotShownText(value))
{
}

EInvalidDigitIndex::EInvalidDigitIndex(long long index)
    : Exception(QString::number(index) + QStringLiteral(" ist keine gültiger Index"))
{
}

EInvalidShowDigits::EInvalidShowDigits(long long value)
    : Exception(NotShownText(value))
{
}

TSmallDigits::TSmallDigits(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    KeepSize();
    m_displayImages.fill(DigitBitmap(0));
}

const QImage& TSmallDigits::DigitBitmap(int digit)
{
    if (digit < 0 || digit > 9)
        throw EInvalidDigitIndex(digit);
    return SmallDigitImages()[digit];
}

void TSmallDigits::SetDigitValue(int value)
{
    if (!FitsDigits(value, m_showDigits))
        throw EInvalidDigitValue(value);
    m_digitValue = value;
    RedrawDigits();
}

void TSmallDigits::SetShowDigits(int digits)
{
    if (digits < 0 || digits > MaxDigits)
        throw EInvalidShowDigits(digits);
    m_showDigits = static_cast<quint8>(digits);
    KeepSize();
    RedrawDigits();
}

// The only place that sizes the control. Equal minimum and maximum make every resize, geometry
// change and layout end at this size.
void TSmallDigits::KeepSize()
{
    setFixedSize(CellWidth * m_showDigits + 4, 2 * 2 + CellHeight);
}

// One synchronous repaint for all cells: each repaint is a flush to the screen of its own, and
// the cells change together.
void TSmallDigits::RedrawDigits()
{
    for (int i = 0; i < m_showDigits; ++i) {
        const int place = m_showDigits - i; // 1 = units
        const int digit = m_digitValue % PowerOfTen(place) / PowerOfTen(place - 1);
        m_displayImages[i] = DigitBitmap(digit);
    }
    repaint();
}

// A lowered one-pixel bevel (shadow on top and left, highlight on bottom and right, the highlight
// taking the two far corners) around a black inside, and the visible cells on it, drawn opaque.
void TSmallDigits::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), Qt::black);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    painter.fillRect(0, 0, w - 1, 1, shadow);
    painter.fillRect(0, 0, 1, h - 1, shadow);
    painter.fillRect(w - 1, 0, 1, h, highlight);
    painter.fillRect(0, h - 1, w, 1, highlight);
    for (int i = 0; i < m_showDigits; ++i)
        painter.drawImage(2 + CellWidth * i, 2, m_displayImages[i]);
}
