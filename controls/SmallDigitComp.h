#pragma once

#include "Exception.h"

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
