#include "SmallDigitComp.h"

#include "Counts.h"
#include "DigitImages.h"

#include <QPainter>

// One digit position: shows the image it was last given, opaque, and nothing else.
class TDigitCell final : public QWidget {
public:
    explicit TDigitCell(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Clicks on a digit belong to the display as a whole.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void SetImage(const QImage& image) { m_image = image; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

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
    : Exception(QString::number(value) + QStringLiteral(" ist kein gültiger Integerwert"))
{
}

EInvalidDigitIndex::EInvalidDigitIndex(long long index)
    : Exception(QString::number(index) + QStringLiteral(" ist keine gültiger Index"))
{
}

EInvalidShowDigits::EInvalidShowDigits(long long value)
    : Exception(QString::number(value) + QStringLiteral(" ist kein gültiger Integerwert"))
{
}

TSmallDigits::TSmallDigits(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    KeepSize();
    for (int i = 0; i < MaxDigits; ++i) {
        auto* cell = new TDigitCell(this);
        cell->setObjectName(QStringLiteral("DisplayImages%1").arg(i));
        cell->setGeometry(2 + CellWidth * i, 2, CellWidth, CellHeight);
        m_displayImages[i] = cell;
    }
    RedrawDigits();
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
    for (int i = 0; i < MaxDigits; ++i)
        m_displayImages[i]->setVisible(i < digits);
    KeepSize();
    RedrawDigits();
}

// The only place that sizes the control. Equal minimum and maximum make every resize, geometry
// change and layout end at this size.
void TSmallDigits::KeepSize()
{
    setFixedSize(CellWidth * m_showDigits + 4, 2 * 2 + CellHeight);
}

void TSmallDigits::RedrawDigits()
{
    for (int i = 0; i < m_showDigits; ++i) {
        const int place = m_showDigits - i; // 1 = units
        const int digit = m_digitValue % PowerOfTen(place) / PowerOfTen(place - 1);
        TDigitCell* cell = m_displayImages[i];
        cell->SetImage(DigitBitmap(digit));
        cell->repaint();
    }
}

// A lowered one-pixel bevel (shadow on top and left, highlight on bottom and right, the highlight
// taking the two far corners) around a black inside.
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
}
