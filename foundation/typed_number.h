// A number as a user types it into a cell or a field. ZNumberFormatter::ParseNumber stays
// lenient for documents and other programs' texts; what a user types must not be read as
// another number than the one meant, so a field takes only what this reads.
#pragma once

class QString;
struct ZNumberSymbols;

// What a typed text is: one number a double holds; no number; or a number a double cannot hold,
// whose magnitude rounds to infinity, or which has a non-zero digit and rounds to zero.
enum class TypedNumber { Number, NotANumber, OutOfRange };

// Judges the text as ReadTypedNumber reads it; `value` is set only for a number.
TypedNumber JudgeTypedNumber(const QString& text, const ZNumberSymbols& symbols,
                             double* value = nullptr);
TypedNumber JudgeTypedNumber(const QString& text, double* value = nullptr);

// True, with the value, when the text is exactly one number in the notation the program shows,
// with nothing but spaces around it: an optional sign, digits with at most one decimal point and
// at least one digit, and optionally an exponent ("E" with an optional sign and digits, or a
// power of ten "x10" or "*10" with a "^" and digits, or with superscript digits), and a double
// holds it. Any other text answers false and leaves `value` alone.
bool ReadTypedNumber(const QString& text, const ZNumberSymbols& symbols, double* value = nullptr);
// The same in the notation of the language in force.
bool ReadTypedNumber(const QString& text, double* value = nullptr);
