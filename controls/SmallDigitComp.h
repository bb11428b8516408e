#pragma once

#include "Exception.h"

#include <QImage>
#include <QWidget>

#include <array>

// The digit display's own exceptions. Each message is the offending number followed by a fixed
// text.
class EInvalidDigitValue final : public Exception {
public:
    explicit EInvalidDigitValue(long long value);
};

class EInvalidDigitIndex final : public Exception {
public:
    explicit EInvalidDigitIndex(long long index);
};

class EInvalidShowDigits final : public Exception {
public:
    explicit EInvalidShowDigits(long long value);
};

// An LED-like counter: a non-negative integer on one to five seven-segment digit images, with
// leading zeros, in a sunken one-pixel frame on black.
//
// The five digit cells are 8 x 15 pixels at left 2 + 8 x position, top 2; cells at positions from
// ShowDigits on are not drawn. Each cell holds the image of the digit it shows, and one paint of
// the control draws the frame and every visible cell. Its size follows from ShowDigits alone (8 x
// ShowDigits + 4 by 19) and no resize or layout can change it. A value that does not fit the
// visible positions is refused with EInvalidDigitValue and changes nothing. An accepted write
// repaints the control at once rather than at the next event-loop turn, because the run writes
// counts from deep inside its loop and the user must see them before it goes on; all cells go to
// the screen in that one repaint.
class TSmallDigits final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSmallDigits)

public:
    static constexpr int MaxDigits = 5;
    static constexpr int CellWidth = 8;
    static constexpr int CellHeight = 15;

    explicit TSmallDigits(QWidget* parent = nullptr);

    int DigitValue() const { return m_digitValue; }
    // Accepts 0 <= value < 10^ShowDigits and redraws every visible cell, also for an unchanged
    // value; anything else raises EInvalidDigitValue.
    void SetDigitValue(int value);

    int ShowDigits() const { return m_showDigits; }
    // Accepts 0..5 and resizes the control. The stored value is kept even if it no longer fits:
    // the cells show its lowest digits, and the next write of DigitValue is checked again.
    void SetShowDigits(int digits);

    // The image of one digit 0..9, shared by all displays; any other number raises
    // EInvalidDigitIndex.
    static const QImage& DigitBitmap(int digit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void KeepSize();
    void RedrawDigits();

    // The image each cell shows, from the left; cells at or beyond ShowDigits are not drawn.
    std::array<QImage, MaxDigits> m_displayImages;
    int m_digitValue = 0;
    quint8 m_showDigits = MaxDigits;
};
