// The number parser: reads a number back in any notation the formatter writes, with the
// symbols of the current language and string table.
#include "foundation/number_formatter.h"

#include "foundation/number_symbols.h"
#include "foundation/power_of_ten.h"

#include <algorithm>

namespace {

// A double holds 17 significant decimal digits; 19 fit a 64-bit integer exactly, so the kept
// digits become a double with one rounding. Later digits only move the decimal point: a text of
// hundreds of digits is still a number, not an overflow.
constexpr int kKeptDigits = 19;
// A larger exponent is taken as this one: 1E999 reads as 1e308.
constexpr int kLargestExponent = 308;

bool SameIgnoringCase(QChar a, QChar b)
{
    if (a == b)
        return true;
    const ushort ua = a.unicode();
    const ushort ub = b.unicode();
    if (ua < 0x80 && ub < 0x80) {
        const auto lower = [](ushort c) { return c >= 'A' && c <= 'Z' ? ushort(c + 32) : c; };
        return lower(ua) == lower(ub);
    }
    return a.toCaseFolded() == b.toCaseFolded();
}

// Whether `symbol` starts at `position`, ignoring case. An empty symbol never matches.
bool SymbolAt(const QString& text, int position, const QString& symbol)
{
    const int length = symbol.size();
    if (length == 0 || text.size() - position < length)
        return false;
    if (!SameIgnoringCase(text.at(position), symbol.at(0)))
        return false;
    return length == 1 ||
           QStringView(text).mid(position, length).compare(symbol, Qt::CaseInsensitive) == 0;
}

// value × 10^scale, dividing for negative scales so that decimal fractions round once.
double ScaleByPowerOfTen(double value, int scale)
{
    const double largest = PowerOfTen(kLargestExponent);
    while (scale > kLargestExponent) {
        value *= largest;
        scale -= kLargestExponent;
    }
    while (scale < -kLargestExponent) {
        value /= largest;
        scale += kLargestExponent;
    }
    return scale >= 0 ? value * PowerOfTen(scale) : value / PowerOfTen(-scale);
}

double Parse(const QString& input, const QString& decimalPoint, const ZNumberSymbols& symbols,
             bool* invalidOut, int* fractionDigitsOut, int* exponentOut, bool* hasExponentOut,
             int* mantissaDigitsOut, int* notationOut)
{
    QString text;
    text.reserve(input.size());
    for (QChar c : input)
        if (!c.isSpace())
            text += c;

    bool invalid = false;
    int notation = ZNumberFormatter::PlainNotation;
    bool hasExponent = false;
    bool exponentDigitSeen = false;
    bool mantissaNegative = false;
    bool exponentNegative = false;
    bool inFraction = false;
    int fractionDigits = 0;
    int mantissaDigits = 0;
    int exponent = 0;
    // The leading significant digits, the point ignored, and how the rest moves the point.
    quint64 digits = 0;
    int keptDigits = 0;
    int keptFractionDigits = 0;
    int droppedIntegerDigits = 0;

    // Most characters are ASCII digits; they skip the symbol tests unless a symbol could
    // start with one.
    const auto startsWithDigit = [](const QString& symbol) {
        return !symbol.isEmpty() && symbol.at(0) >= QLatin1Char('0') &&
               symbol.at(0) <= QLatin1Char('9');
    };
    const bool digitsNeedSymbolTests =
        startsWithDigit(symbols.plusSign) || startsWithDigit(symbols.minusSign) ||
        startsWithDigit(decimalPoint) || startsWithDigit(symbols.starSymbol) ||
        startsWithDigit(symbols.timesSymbol) || startsWithDigit(symbols.exponentSymbol) ||
        startsWithDigit(symbols.powerSymbol);

    const int length = text.size();
    int position = 0;
    while (position < length) {
        const QChar c = text.at(position);
        const bool plainDigit =
            !digitsNeedSymbolTests && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!plainDigit) {
            if (SymbolAt(text, position, symbols.plusSign)) {
                position += symbols.plusSign.size();
                continue;
            }
            if (SymbolAt(text, position, symbols.superscriptPlus)) {
                position += symbols.superscriptPlus.size();
                continue;
            }
            const bool minus = SymbolAt(text, position, symbols.minusSign);
            if (minus || SymbolAt(text, position, symbols.superscriptMinus)) {
                (hasExponent ? exponentNegative : mantissaNegative) = true;
                position += minus ? symbols.minusSign.size() : symbols.superscriptMinus.size();
                continue;
            }
            if (SymbolAt(text, position, decimalPoint)) {
                inFraction = true;
                position += decimalPoint.size();
                continue;
            }
            const bool star = SymbolAt(text, position, symbols.starSymbol);
            if (star || SymbolAt(text, position, symbols.timesSymbol)) {
                notation = star ? ZNumberFormatter::StarNotation : ZNumberFormatter::TimesNotation;
                const int symbolLength =
                    star ? symbols.starSymbol.size() : symbols.timesSymbol.size();
                // The marker must be followed by "10" and at least one more character.
                if (length - position < symbolLength + 3 ||
                    text.at(position + symbolLength) != QLatin1Char('1') ||
                    text.at(position + symbolLength + 1) != QLatin1Char('0')) {
                    invalid = true;
                    break;
                }
                position += symbolLength + 2;
                hasExponent = true;
                continue;
            }
            if (SymbolAt(text, position, symbols.exponentSymbol)) {
                notation = ZNumberFormatter::ENotation;
                if (hasExponent)
                    break;
                hasExponent = true;
                position += symbols.exponentSymbol.size();
                continue;
            }
            if (SymbolAt(text, position, symbols.powerSymbol)) {
                position += symbols.powerSymbol.size();
                continue;
            }
        }
        const int digit = c.digitValue();
        if (digit < 0) {
            invalid = true;
            break;
        }
        if (hasExponent) {
            exponentDigitSeen = true;
            // Anything past 308 is capped below; stop growing long before int overflows.
            if (exponent < 100000)
                exponent = exponent * 10 + digit;
        } else {
            ++mantissaDigits;
            if (inFraction)
                ++fractionDigits;
            if (keptDigits < kKeptDigits) {
                digits = digits * 10 + quint64(digit);
                // Leading zeros take no place among the kept digits.
                if (digits != 0)
                    ++keptDigits;
                if (inFraction)
                    ++keptFractionDigits;
            } else if (!inFraction) {
                ++droppedIntegerDigits;
            }
        }
        ++position;
    }

    if (hasExponent && !exponentDigitSeen)
        invalid = true;
    // Integer digits past those kept count into the exponent, and the cap holds for the sum.
    const int written = exponentNegative ? -exponent : exponent;
    const int scale =
        std::clamp(written + droppedIntegerDigits, -kLargestExponent, kLargestExponent);
    exponent = std::min(exponent, kLargestExponent);
    if (exponentNegative)
        exponent = -exponent;
    double value = ScaleByPowerOfTen(double(digits), scale - keptFractionDigits);
    if (mantissaNegative)
        value = -value;

    if (invalidOut)
        *invalidOut = invalid;
    if (fractionDigitsOut)
        *fractionDigitsOut = fractionDigits;
    if (exponentOut)
        *exponentOut = exponent;
    if (hasExponentOut)
        *hasExponentOut = hasExponent;
    if (mantissaDigitsOut)
        *mantissaDigitsOut = hasExponent ? mantissaDigits : 0;
    if (notationOut)
        *notationOut = notation;
    return value;
}

} // namespace

double ZNumberFormatter::ParseNumber(const QString& text, const QString& decimalPoint,
                                     bool* invalid, int* fractionDigits, int* exponent,
                                     bool* hasExponent, int* mantissaDigits, int* notation)
{
    return Parse(text, decimalPoint, ZNumberSymbols::Current(), invalid, fractionDigits, exponent,
                 hasExponent, mantissaDigits, notation);
}

double ZNumberFormatter::ParseNumber(const QString& text, bool* invalid, int* fractionDigits,
                                     int* exponent, bool* hasExponent, int* mantissaDigits,
                                     int* notation)
{
    const ZNumberSymbols& symbols = ZNumberSymbols::Current();
    return Parse(text, symbols.decimalPoint, symbols, invalid, fractionDigits, exponent,
                 hasExponent, mantissaDigits, notation);
}
