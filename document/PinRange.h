#pragma once
// PinRange: the four numbers of a pin's range text ("max min max min" style metadata of pins).

#include "platform/afx/CString.h"

struct PinRange
{
    /// Defaults 100, 0, 10, 0; a text of exactly four items (cut at blanks and commas) replaces them.
    PinRange() = default;
    explicit PinRange(const CString& text);
    PinRange(double a, double b, double c, double d) : values{a, b, c, d} {}

    double values[4] = {100, 0, 10, 0};
};
