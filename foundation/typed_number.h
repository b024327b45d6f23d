// A number as a user types it into a cell or a field. ZNumberFormatter::ParseNumber stays
// lenient for documents and other programs' texts; what a user types must not be read as
// another number than the one meant, so a field takes only what this reads.
#pragma once

class QString;
struct ZNumberSymbols;

// True, with the value, when the text is exactly one number in the notation the program shows,
// with nothing but spaces around it: an optional sign, digits with at most one decimal point and
// at least one digit, and optionally an exponent ("E" with an optional sign and digits, or a
// power of ten "x10" or "*10" with a "^" or superscript exponent). Any other text answers false
// and leaves `value` alone.
bool ReadTypedNumber(const QString& text, const ZNumberSymbols& symbols, double* value = nullptr);
// The same in the notation of the language in force.
bool ReadTypedNumber(const QString& text, double* value = nullptr);
