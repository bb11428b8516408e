#pragma once

#include <QImage>

#include <array>

// The ten seven-segment digit images of the digit display, 8 x 15 pixels each: lit segments bright
// green, unlit segments dark green, everything else black. Each image carries its own black rim,
// so lit segments of neighbouring digits stay two pixels apart.
//
// They are drawn from the segment tables on first use and then kept for the life of the process;
// every display shares them and no value update draws anything anew.
const std::array<QImage, 10>& SmallDigitImages();

// The three colours that occur in a digit image.
inline constexpr QRgb DigitBackground = 0xff000000;
inline constexpr QRgb DigitSegmentLit = 0xff00ff00;
inline constexpr QRgb DigitSegmentUnlit = 0xff008000;
