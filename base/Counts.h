#pragma once

#include <QString>

// How large a count the window can show. Every counter of the main window has four digit
// positions, so the run checks a count against this rule before it shows or counts it, and the
// digit display refuses a value by the same rule.
inline constexpr int CountDigits = 4;

// True when value fits digits decimal positions (leading zeros filling the rest).
constexpr bool FitsDigits(long long value, int digits)
{
    long long limit = 1;
    for (int i = 0; i < digits; ++i)
        limit *= 10;
    return value >= 0 && value < limit;
}

// The largest count a counter of the main window shows.
inline constexpr int MaxShownCount = 9999;
static_assert(
    FitsDigits(MaxShownCount, CountDigits) && !FitsDigits(MaxShownCount + 1, CountDigits));

// What is said of a value that no counter can show, by the run and by the digit display alike.
inline QString NotShownText(long long value)
{
    return QString::number(value) + QStringLiteral(" ist kein gültiger Integerwert");
}
