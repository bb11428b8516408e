#include "SmallDigitComp.h"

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
