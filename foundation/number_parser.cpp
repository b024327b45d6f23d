// The number parser: reads a number back in any notation the formatter writes, with the
// symbols of the current language and string table.
#include "foundation/number_formatter.h"

#include "foundation/number_symbols.h"
#include "foundation/power_of_ten.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// A larger written exponent is taken as this one: 1E999 reads as 1e308.
constexpr int kLargestExponent = 308;
// Up to this many significant digits fit a double exactly (10^15 < 2^53), and up to this power
// of ten is exact too, so that one multiplication or division rounds once, to the nearest.
constexpr int kExactDigits = 15;
constexpr int kExactPowerOfTen = 22;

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

// The double nearest to digits × 10^scale, subnormal numbers included; digits are the significant
// digits without leading zeros.
double NearestDouble(const std::string& digits, qint64 scale)
{
    if (digits.empty())
        return 0.0;
    if (int(digits.size()) <= kExactDigits && std::abs(scale) <= kExactPowerOfTen) {
        const double exact = double(std::stoll(digits));
        return scale >= 0 ? exact * PowerOfTen(int(scale)) : exact / PowerOfTen(int(-scale));
    }
    // strtod rounds correctly over the whole range; the text holds no decimal point, so the
    // C library's locale does not matter.
    const std::string text = digits + 'e' + std::to_string(scale);
    return std::strtod(text.c_str(), nullptr);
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
    // The significant digits, the point ignored; the fraction digits move the point.
    std::string digits;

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
            if (digit != 0 || !digits.empty())
                digits += char('0' + digit);
        }
        ++position;
    }

    if (hasExponent && !exponentDigitSeen)
        invalid = true;
    // The cap keeps large written exponents at 10^308; small numbers down to the subnormal
    // ones are read as written.
    const int written = exponentNegative ? -exponent : std::min(exponent, kLargestExponent);
    double value = NearestDouble(digits, qint64(written) - fractionDigits);
    exponent = std::min(exponent, kLargestExponent);
    if (exponentNegative)
        exponent = -exponent;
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
