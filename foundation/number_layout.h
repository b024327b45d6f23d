// The layout of the numeric modes (scientific, fixed decimals, significant figures and
// engineering): rounding by adding half a unit, the digits, the sign styles and the exponents.
// Only the number formatter and its parser use it.
#pragma once

#include "foundation/number_formatter.h"

namespace NumberText {

// The most digits a numeric mode shows.
constexpr int kMaxDigits = 15;

// How the numeric modes lay out one value.
struct Layout {
    const ZNumberFormatter::Settings& settings;
    const ZNumberSymbols& symbols;
    bool nativeDigits;
    bool plain;
    int fixedExponent;
    // The form of exported files: ASCII signs and an "E" exponent, whatever the language writes.
    bool written = false;
};

// Whether the text holds one of the ASCII digits 0-9: a right-to-left language shows such a text
// with its sign in front, one in its own digits with the sign after it.
bool ContainsAsciiDigit(const QString& text);

// The numeric modes 0-3 of one value, without range marks, resolution or digit conversion.
void AppendNumeric(QString& out, const ZNumberFormatter::Decomposition& d, double value,
                   const Layout& layout);

} // namespace NumberText
