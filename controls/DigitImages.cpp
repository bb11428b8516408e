#include "DigitImages.h"

namespace {

enum TSegment { Top, UpperLeft, UpperRight, Middle, LowerLeft, LowerRight, Bottom, SegmentCount };

// A segment is a straight run of pixels: a row (horizontal) or a column (vertical) of the image.
struct TSegmentPixels {
    bool horizontal;
    int fixed; // the row of a horizontal segment, the column of a vertical one
    int first; // the first and last column (horizontal) or row (vertical) it covers
    int last;
};

constexpr std::array<TSegmentPixels, SegmentCount> SegmentGeometry { {
    { true, 1, 2, 5 },   // Top
    { false, 1, 2, 6 },  // UpperLeft
    { false, 6, 2, 6 },  // UpperRight
    { true, 7, 2, 5 },   // Middle
    { false, 1, 8, 12 }, // LowerLeft
    { false, 6, 8, 12 }, // LowerRight
    { true, 13, 2, 5 },  // Bottom
} };

constexpr unsigned Bit(TSegment segment)
{
    return 1u << segment;
}

// The lit segments of each digit; the others are drawn unlit.
constexpr std::array<unsigned, 10> LitSegments {
    Bit(Top) | Bit(UpperLeft) | Bit(UpperRight) | Bit(LowerLeft) | Bit(LowerRight) | Bit(Bottom),
    Bit(UpperRight) | Bit(LowerRight),
    Bit(Top) | Bit(UpperRight) | Bit(Middle) | Bit(LowerLeft) | Bit(Bottom),
    Bit(Top) | Bit(UpperRight) | Bit(Middle) | Bit(LowerRight) | Bit(Bottom),
    Bit(UpperLeft) | Bit(UpperRight) | Bit(Middle) | Bit(LowerRight),
    Bit(Top) | Bit(UpperLeft) | Bit(Middle) | Bit(LowerRight) | Bit(Bottom),
    Bit(Top) | Bit(UpperLeft) | Bit(Middle) | Bit(LowerLeft) | Bit(LowerRight) | Bit(Bottom),
    Bit(Top) | Bit(UpperRight) | Bit(LowerRight),
    (1u << SegmentCount) - 1,
    Bit(Top) | Bit(UpperLeft) | Bit(UpperRight) | Bit(Middle) | Bit(LowerRight) | Bit(Bottom),
};

QImage DrawDigit(int digit)
{
    QImage image(8, 15, QImage::Format_RGB32);
    image.fill(DigitBackground);
    for (int segment = 0; segment < SegmentCount; ++segment) {
        const TSegmentPixels& pixels = SegmentGeometry[segment];
        const QRgb colour
            = (LitSegments[digit] & (1u << segment)) ? DigitSegmentLit : DigitSegmentUnlit;
        for (int along = pixels.first; along <= pixels.last; ++along) {
            if (pixels.horizontal)
                image.setPixel(along, pixels.fixed, colour);
            else
                image.setPixel(pixels.fixed, along, colour);
        }
    }
    return image;
}

} // namespace

const std::array<QImage, 10>& SmallDigitImages()
{
    static const std::array<QImage, 10> images = [] {
        std::array<QImage, 10> result;
        for (int digit = 0; digit < 10; ++digit)
            result[digit] = DrawDigit(digit);
        return result;
    }();
    return images;
}
