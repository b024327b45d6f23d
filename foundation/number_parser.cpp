// The number parser: reads a number back in any notation the formatter writes, with the
// symbols of the current language and string table; and the stricter reading of what a user
// types, which takes a text only when it is one number.
#include "foundation/number_formatter.h"

#include "foundation/number_layout.h"
#include "foundation/number_symbols.h"
#include "foundation/power_of_ten.h"
#include "foundation/typed_number.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// A larger power of ten is taken as this one: 1E999 reads as 1e308.
constexpr int kLargestExponent = 308;
// A written exponent stops growing here. A text has fewer than 2^31 digits, so that a number
// whose exponent is past this is beyond a double whatever its digits are, and the exponent less
// the fraction digits never overflows.
constexpr qint64 kExponentCeiling = 1000000000000000;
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

// The text without its whitespace.
QString WithoutSpaces(const QString& input)
{
    QString text;
    text.reserve(input.size());
    for (QChar c : input)
        if (!c.isSpace())
            text += c;
    return text;
}

// Most characters are ASCII digits; they skip the symbol tests unless a symbol could start with
// one.
bool DigitsNeedSymbolTests(const ZNumberSymbols& symbols, const QString& decimalPoint)
{
    const auto startsWithDigit = [](const QString& symbol) {
        return !symbol.isEmpty() && symbol.at(0) >= QLatin1Char('0') &&
               symbol.at(0) <= QLatin1Char('9');
    };
    return startsWithDigit(symbols.plusSign) || startsWithDigit(symbols.minusSign) ||
           startsWithDigit(decimalPoint) || startsWithDigit(symbols.starSymbol) ||
           startsWithDigit(symbols.timesSymbol) || startsWithDigit(symbols.exponentSymbol) ||
           startsWithDigit(symbols.powerSymbol);
}

// What has been read of a number so far.
struct Reading {
    bool invalid = false;
    int notation = ZNumberFormatter::PlainNotation;
    bool hasExponent = false;
    bool exponentDigitSeen = false;
    bool mantissaNegative = false;
    bool exponentNegative = false;
    bool inFraction = false;
    int fractionDigits = 0;
    int mantissaDigits = 0;
    qint64 exponent = 0;
    // The significant digits, the point ignored; the fraction digits move the point.
    std::string digits;
};

// What ReadSymbol answers when the reading ends at the symbol.
constexpr int kStopReading = -1;

// Reads the sign, point, power or exponent marker at the position: the characters it takes, 0
// when no symbol starts there, or kStopReading after a power marker without "10" and a character
// after it (invalid) or at a second "E".
int ReadSymbol(const QString& text, int position, const QString& decimalPoint,
               const ZNumberSymbols& symbols, Reading& reading)
{
    if (SymbolAt(text, position, symbols.plusSign))
        return symbols.plusSign.size();
    if (SymbolAt(text, position, symbols.superscriptPlus))
        return symbols.superscriptPlus.size();
    const bool minus = SymbolAt(text, position, symbols.minusSign);
    if (minus || SymbolAt(text, position, symbols.superscriptMinus)) {
        (reading.hasExponent ? reading.exponentNegative : reading.mantissaNegative) = true;
        return minus ? symbols.minusSign.size() : symbols.superscriptMinus.size();
    }
    if (SymbolAt(text, position, decimalPoint)) {
        reading.inFraction = true;
        return decimalPoint.size();
    }
    const bool star = SymbolAt(text, position, symbols.starSymbol);
    if (star || SymbolAt(text, position, symbols.timesSymbol)) {
        reading.notation = star ? ZNumberFormatter::StarNotation : ZNumberFormatter::TimesNotation;
        const int symbolLength = star ? symbols.starSymbol.size() : symbols.timesSymbol.size();
        // The marker must be followed by "10" and at least one more character.
        if (text.size() - position < symbolLength + 3 ||
            text.at(position + symbolLength) != QLatin1Char('1') ||
            text.at(position + symbolLength + 1) != QLatin1Char('0')) {
            reading.invalid = true;
            return kStopReading;
        }
        reading.hasExponent = true;
        return symbolLength + 2;
    }
    if (SymbolAt(text, position, symbols.exponentSymbol)) {
        reading.notation = ZNumberFormatter::ENotation;
        if (reading.hasExponent)
            return kStopReading;
        reading.hasExponent = true;
        return symbols.exponentSymbol.size();
    }
    if (SymbolAt(text, position, symbols.powerSymbol))
        return symbols.powerSymbol.size();
    return 0;
}

// One digit of the mantissa, or of the exponent once a marker was read.
void ReadDigit(int digit, Reading& reading)
{
    if (reading.hasExponent) {
        reading.exponentDigitSeen = true;
        reading.exponent = std::min(reading.exponent * 10 + digit, kExponentCeiling);
        return;
    }
    ++reading.mantissaDigits;
    if (reading.inFraction)
        ++reading.fractionDigits;
    if (digit != 0 || !reading.digits.empty())
        reading.digits += char('0' + digit);
}

// Reads the text up to its end, or to the first character that is neither a symbol nor a digit.
Reading ReadNumberText(const QString& text, const QString& decimalPoint,
                       const ZNumberSymbols& symbols)
{
    Reading reading;
    const bool digitsNeedSymbolTests = DigitsNeedSymbolTests(symbols, decimalPoint);
    const int length = text.size();
    int position = 0;
    while (position < length) {
        const QChar c = text.at(position);
        const bool plainDigit =
            !digitsNeedSymbolTests && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!plainDigit) {
            const int taken = ReadSymbol(text, position, decimalPoint, symbols, reading);
            if (taken == kStopReading)
                break;
            if (taken > 0) {
                position += taken;
                continue;
            }
        }
        const int digit = c.digitValue();
        if (digit < 0) {
            reading.invalid = true;
            break;
        }
        ReadDigit(digit, reading);
        ++position;
    }
    if (reading.hasExponent && !reading.exponentDigitSeen)
        reading.invalid = true;
    return reading;
}

double Parse(const QString& input, const QString& decimalPoint, const ZNumberSymbols& symbols,
             bool* invalidOut, int* fractionDigitsOut, int* exponentOut, bool* hasExponentOut,
             int* mantissaDigitsOut, int* notationOut, bool* outOfRangeOut = nullptr)
{
    const Reading reading = ReadNumberText(WithoutSpaces(input), decimalPoint, symbols);
    // The number's own power of ten is the written exponent less the fraction digits, so that
    // 0.01E310 is 1e308. Past 10^308 the power is capped (1E999 reads as 1e308); small numbers
    // down to the subnormal ones are read as written.
    const qint64 written = reading.exponentNegative ? -reading.exponent : reading.exponent;
    const qint64 scale = written - reading.fractionDigits;
    double value = NearestDouble(reading.digits, std::min<qint64>(scale, kLargestExponent));
    // A number with a non-zero digit that a double holds only as 0, as infinity or by the cap.
    const bool outOfRange = !reading.digits.empty() &&
                            (scale > kLargestExponent || value == 0.0 || !std::isfinite(value));
    int exponent = int(std::min<qint64>(reading.exponent, kLargestExponent));
    if (reading.exponentNegative)
        exponent = -exponent;
    if (reading.mantissaNegative)
        value = -value;

    if (invalidOut)
        *invalidOut = reading.invalid;
    if (fractionDigitsOut)
        *fractionDigitsOut = reading.fractionDigits;
    if (exponentOut)
        *exponentOut = exponent;
    if (hasExponentOut)
        *hasExponentOut = reading.hasExponent;
    if (mantissaDigitsOut)
        *mantissaDigitsOut = reading.hasExponent ? reading.mantissaDigits : 0;
    if (notationOut)
        *notationOut = reading.notation;
    if (outOfRangeOut)
        *outOfRangeOut = outOfRange;
    return value;
}

// --- Numbers as a user types them ---------------------------------------------------------------

// What may stand around a typed number: spaces, and the direction mark a right-to-left language
// shows before a negative number.
bool IsPadding(QChar c)
{
    return c.isSpace() || c.unicode() == kLeftToRightMark;
}

QString WithoutPadding(const QString& text)
{
    int first = 0;
    int last = text.size();
    while (first < last && IsPadding(text.at(first)))
        ++first;
    while (last > first && IsPadding(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// Walks a typed text from the front; every Take moves past what it took and answers whether
// anything was there.
class TypedText {
public:
    TypedText(const QString& text, const ZNumberSymbols& symbols) : m_text(text), m_symbols(symbols)
    {
    }

    bool AtEnd() const { return m_position == m_text.size(); }

    bool Take(const QString& symbol)
    {
        if (!SymbolAt(m_text, m_position, symbol))
            return false;
        m_position += symbol.size();
        return true;
    }

    bool TakeSign() { return Take(m_symbols.plusSign) || Take(m_symbols.minusSign); }

    bool TakeSuperscriptSign()
    {
        return Take(m_symbols.superscriptPlus) || Take(m_symbols.superscriptMinus);
    }

    // Decimal digits of any script.
    int TakeDigits() { return TakeWhile([](QChar c) { return c.isDigit(); }); }

    // A power's exponent written small. Other characters with a digit value (circled or stopped
    // digits, fractions) are no digits of a number.
    int TakeSuperscriptDigits() { return TakeWhile(IsSuperscriptDigit); }

    bool TakeTen()
    {
        if (m_text.size() - m_position < 2 || m_text.at(m_position) != QLatin1Char('1') ||
            m_text.at(m_position + 1) != QLatin1Char('0'))
            return false;
        m_position += 2;
        return true;
    }

private:
    static bool IsSuperscriptDigit(QChar c)
    {
        const ushort u = c.unicode();
        return u == 0x2070 || u == 0x00B9 || u == 0x00B2 || u == 0x00B3 ||
               (u >= 0x2074 && u <= 0x2079);
    }

    template <typename Test>
    int TakeWhile(Test test)
    {
        int count = 0;
        while (!AtEnd() && test(m_text.at(m_position))) {
            ++m_position;
            ++count;
        }
        return count;
    }

    const QString& m_text;
    const ZNumberSymbols& m_symbols;
    int m_position = 0;
};

// One number and nothing else: a sign, digits with at most one decimal point and at least one
// digit, then an "E" exponent or a power of ten, "x10" or "*10" followed by "^" and a signed
// exponent in ordinary digits, or by an exponent in superscript signs and digits (the two forms
// the program shows): "5x1000" is no 5 times 10^0. Languages with their own digits show the sign
// of a negative number after it, so there the sign may follow the number instead.
bool IsOneTypedNumber(const QString& text, const ZNumberSymbols& symbols)
{
    TypedText typed(text, symbols);
    const bool signInFront = typed.TakeSign();
    int digits = typed.TakeDigits();
    if (typed.Take(symbols.decimalPoint))
        digits += typed.TakeDigits();
    if (digits == 0)
        return false;
    if (typed.Take(symbols.exponentSymbol)) {
        typed.TakeSign();
        if (typed.TakeDigits() == 0)
            return false;
    } else if (typed.Take(symbols.timesSymbol) || typed.Take(symbols.starSymbol)) {
        if (!typed.TakeTen())
            return false;
        if (typed.Take(symbols.powerSymbol)) {
            typed.TakeSign();
            if (typed.TakeDigits() == 0)
                return false;
        } else {
            typed.TakeSuperscriptSign();
            if (typed.TakeSuperscriptDigits() == 0)
                return false;
        }
    }
    const bool signsFollow = !symbols.usesWesternDigits || symbols.rightToLeft;
    if (!signInFront && signsFollow && !NumberText::ContainsAsciiDigit(text))
        typed.TakeSign();
    return typed.AtEnd();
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

TypedNumber JudgeTypedNumber(const QString& text, const ZNumberSymbols& symbols, double* value)
{
    const QString number = WithoutPadding(text);
    if (!IsOneTypedNumber(number, symbols))
        return TypedNumber::NotANumber;
    bool invalid = false;
    bool outOfRange = false;
    const double read = Parse(number, symbols.decimalPoint, symbols, &invalid, nullptr, nullptr,
                              nullptr, nullptr, nullptr, &outOfRange);
    if (invalid)
        return TypedNumber::NotANumber;
    if (outOfRange)
        return TypedNumber::OutOfRange;
    if (value)
        *value = read;
    return TypedNumber::Number;
}

TypedNumber JudgeTypedNumber(const QString& text, double* value)
{
    return JudgeTypedNumber(text, ZNumberSymbols::Current(), value);
}

bool ReadTypedNumber(const QString& text, const ZNumberSymbols& symbols, double* value)
{
    return JudgeTypedNumber(text, symbols, value) == TypedNumber::Number;
}

bool ReadTypedNumber(const QString& text, double* value)
{
    return ReadTypedNumber(text, ZNumberSymbols::Current(), value);
}
