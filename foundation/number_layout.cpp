// The layout of the numeric modes: the digits of a mantissa rounded by adding half a unit, the
// sign styles and the exponents.
#include "foundation/number_layout.h"

#include "foundation/power_of_ten.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cmath>

namespace NumberText {

namespace {

const char16_t kSuperscriptDigits[] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074,
                                       0x2075, 0x2076, 0x2077, 0x2078, 0x2079};

// A number's text is assembled here before it is wrapped by signs and patterns, so formatting
// allocates nothing but its result. The longest layout (fixed decimals without the switch to
// scientific notation) is 308 integer digits, a point and 15 decimals.
class Buffer {
public:
    void Put(QChar c)
    {
        if (m_size < kCapacity)
            m_data[m_size++] = c;
    }
    void Put(QStringView text)
    {
        for (QChar c : text)
            Put(c);
    }
    void Prepend(QStringView text)
    {
        const int shift = std::min(int(text.size()), kCapacity - m_size);
        std::move_backward(m_data.begin(), m_data.begin() + m_size,
                           m_data.begin() + m_size + shift);
        std::copy(text.begin(), text.begin() + shift, m_data.begin());
        m_size += shift;
    }
    void PutRepeated(QChar c, int count)
    {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
    Buffer& operator+=(QChar c)
    {
        Put(c);
        return *this;
    }
    Buffer& operator+=(QStringView text)
    {
        Put(text);
        return *this;
    }
    QStringView View() const { return QStringView(m_data.data(), m_size); }

private:
    static constexpr int kCapacity = 400;
    std::array<QChar, kCapacity> m_data;
    int m_size = 0;
};

// Produces digits of a mantissa one by one: the integer part, then the rest times ten.
class DigitSource {
public:
    explicit DigitSource(double mantissa) : m_rest(mantissa) {}

    void Emit(Buffer& buffer, int count)
    {
        for (int i = 0; i < count; ++i) {
            int digit = int(m_rest);
            digit = std::min(std::max(digit, 0), 9);
            if (digit != 0)
                m_nonZero = true;
            buffer.Put(QChar(char16_t(u'0' + digit)));
            m_rest = (m_rest - digit) * 10.0;
        }
    }
    bool NonZero() const { return m_nonZero; }

private:
    double m_rest;
    bool m_nonZero = false;
};

void AppendPattern(QString& out, const QString& pattern, QStringView first, QStringView second)
{
    if (pattern.isEmpty()) {
        out += first;
        out += second;
        return;
    }
    const int length = pattern.size();
    for (int i = 0; i < length; ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < length) {
            const QChar next = pattern.at(i + 1);
            if (next == QLatin1Char('1') || next == QLatin1Char('2')) {
                out += next == QLatin1Char('1') ? first : second;
                ++i;
                continue;
            }
        }
        out += c;
    }
}

int EngineeringIntegerDigits(int exponent)
{
    const int t = std::abs(exponent) % 3;
    if (exponent >= 0)
        return t + 1;
    return t == 0 ? 1 : (t == 1 ? 3 : 2);
}

int EngineeringExponent(int exponent)
{
    return exponent - (((exponent % 3) + 3) % 3);
}

// Writes the number with the sign style into `out` (a QString or a Buffer).
template <typename Out>
void AppendSign(Out& out, QStringView number, bool negative, const Layout& layout)
{
    if (!negative) {
        out += number;
        return;
    }
    if (layout.written) {
        out += QChar(u'-');
        out += number;
        return;
    }
    const QString& minus = layout.symbols.minusSign;
    switch (layout.settings.negativeStyle) {
    case ZNumberFormatter::NegativeInParentheses:
        out += QChar(u'(');
        out += number;
        out += QChar(u')');
        break;
    case ZNumberFormatter::NegativeMinusBlankText:
        out += QStringView(minus);
        out += QChar(u' ');
        out += number;
        break;
    case ZNumberFormatter::NegativeTextMinus:
        out += number;
        out += QStringView(minus);
        break;
    case ZNumberFormatter::NegativeTextBlankMinus:
        out += number;
        out += QChar(u' ');
        out += QStringView(minus);
        break;
    default:
        out += QStringView(minus);
        out += number;
        break;
    }
}

void AppendExponent(QString& out, QStringView signedNumber, int exponent, const Layout& layout)
{
    const ZNumberSymbols& symbols = layout.symbols;
    int style = layout.settings.exponentStyle;
    bool superscript = layout.settings.superscriptExponent;
    if (layout.plain) {
        style = symbols.arabic ? ZNumberFormatter::TimesPowerExponent
                               : ZNumberFormatter::ENotationExponent;
        superscript = symbols.arabic;
    }
    if (layout.written)
        style = ZNumberFormatter::ENotationExponent;
    // E-notation always writes its exponent with ordinary digits.
    if (style == ZNumberFormatter::ENotationExponent)
        superscript = false;

    Buffer x;
    if (exponent < 0 && layout.written)
        x.Put(QChar(u'-'));
    else if (exponent < 0)
        x.Put(superscript ? symbols.superscriptMinus : symbols.minusSign);
    const int magnitude = std::abs(exponent);
    for (int divisor = magnitude >= 100 ? 100 : (magnitude >= 10 ? 10 : 1); divisor > 0;
         divisor /= 10) {
        const int digit = magnitude / divisor % 10;
        x.Put(QChar(superscript ? kSuperscriptDigits[digit] : char16_t(u'0' + digit)));
    }

    if (layout.written) {
        out += signedNumber;
        out += QChar(u'E');
        if (exponent > 0)
            out += QChar(u'+');
        out += x.View();
        return;
    }
    if (style == ZNumberFormatter::ENotationExponent) {
        if (exponent > 0)
            x.Prepend(symbols.plusSign);
        AppendPattern(out, symbols.eNotationFormat, signedNumber, x.View());
        return;
    }
    const QString& pattern = style == ZNumberFormatter::StarPowerExponent
                                 ? symbols.starPowerFormat
                                 : symbols.timesPowerFormat;
    if (!superscript) {
        if (layout.nativeDigits)
            x.Put(symbols.powerSymbol);
        else
            x.Prepend(symbols.powerSymbol);
    }
    AppendPattern(out, pattern, signedNumber, x.View());
}

// The digit counts of the four numeric modes, each held within its limits.
struct DigitCounts {
    int fixed;
    int significant;
    int scientific;
    int engineering;
};

DigitCounts ClampedDigitCounts(const ZNumberFormatter::Settings& s)
{
    return {std::min(std::max(s.fixedDecimals, 0), kMaxDigits),
            std::min(std::max(s.significantFigures, 1), kMaxDigits),
            std::min(std::max(s.roriroredaNotation, 1), kMaxDigits),
            std::min(std::max(s.engineeringNotation, 0), kMaxDigits)};
}

// The mode a value is shown in, and the decimals it has in scientific notation.
struct ShownMode {
    int mode;
    int scientificDecimals;
};

// Outside the exponent window fixed and significant output turn scientific; the test uses the
// exponent before rounding.
ShownMode ChooseShownMode(int exponent, const DigitCounts& counts, const Layout& layout)
{
    const ZNumberFormatter::Settings& s = layout.settings;
    const int mode = s.outputFormatMode;
    ShownMode shown{mode, counts.scientific - 1};
    const bool outsideWindow = exponent >= s.snUpperExponent || exponent <= s.snLowerExponent ||
                               (layout.plain && layout.fixedExponent != 0);
    if (s.snThresholdAllowed && outsideWindow) {
        if (mode == ZNumberFormatter::FixedDecimalsMode) {
            shown.mode = ZNumberFormatter::RoriroredaMode;
            shown.scientificDecimals = counts.fixed;
        } else if (mode == ZNumberFormatter::SignificantFiguresMode) {
            shown.mode = ZNumberFormatter::RoriroredaMode;
            shown.scientificDecimals = counts.significant - 1;
        }
    }
    return shown;
}

// A value within the zero limit: zero with as many zero decimals as the mode shows.
void PutZero(Buffer& buffer, int mode, const DigitCounts& counts, const QString& point)
{
    int zeros = 0;
    if (mode == ZNumberFormatter::FixedDecimalsMode)
        zeros = counts.fixed;
    else if (mode == ZNumberFormatter::SignificantFiguresMode)
        zeros = counts.significant - 1;
    else if (mode == ZNumberFormatter::EngineeringMode)
        zeros = counts.engineering;
    else if (mode == ZNumberFormatter::RoriroredaMode)
        zeros = counts.scientific - 1;
    buffer.Put(QLatin1Char('0'));
    if (zeros > 0) {
        buffer.Put(point);
        buffer.PutRepeated(QLatin1Char('0'), zeros);
    }
}

// What laying out the digits of a value found.
struct LaidOut {
    // Some shown digit is not zero: a value that rounds to zero shows no sign.
    bool nonZero = false;
    bool showExponent = false;
    int shownExponent = 0;
};

// Scientific notation: one integer digit, the decimals, the exponent.
LaidOut PutScientific(Buffer& buffer, double m, int h, int decimals, const QString& point)
{
    m += 0.5 * PowerOfTen(-decimals);
    if (m >= 10.0) {
        m /= 10.0;
        ++h;
    }
    DigitSource digits(m);
    digits.Emit(buffer, 1);
    if (decimals > 0) {
        buffer.Put(point);
        digits.Emit(buffer, decimals);
    }
    LaidOut laidOut;
    laidOut.nonZero = digits.NonZero();
    laidOut.showExponent = true;
    laidOut.shownExponent = h;
    return laidOut;
}

// Fixed decimals: every integer digit, then the decimals.
LaidOut PutFixed(Buffer& buffer, double value, int h, int fixed, const QString& point)
{
    double u = (std::fabs(value) + 0.5 * PowerOfTen(-fixed)) * PowerOfTen(-h);
    if (u >= 10.0) {
        u /= 10.0;
        ++h;
    }
    // Scaling by a power of ten may land a hair below the decade the exponent names.
    if (u > 0.0 && u < 1.0) {
        u *= 10.0;
        --h;
    }
    DigitSource digits(u);
    if (h >= 0) {
        digits.Emit(buffer, h + 1);
        if (fixed > 0) {
            buffer.Put(point);
            digits.Emit(buffer, fixed);
        }
    } else {
        buffer.Put(QLatin1Char('0'));
        if (fixed > 0) {
            buffer.Put(point);
            buffer.PutRepeated(QLatin1Char('0'), std::min(-h - 1, fixed));
            digits.Emit(buffer, std::max(fixed - (-h - 1), 0));
        }
    }
    LaidOut laidOut;
    laidOut.nonZero = digits.NonZero();
    return laidOut;
}

// Significant figures: the figures, padded with zeros to the point or from it.
LaidOut PutSignificant(Buffer& buffer, double m, int h, int significant, const QString& point)
{
    m += 0.5 * PowerOfTen(-(significant - 1));
    if (m >= 10.0) {
        m /= 10.0;
        ++h;
    }
    DigitSource digits(m);
    if (h >= significant) {
        digits.Emit(buffer, significant);
        buffer.PutRepeated(QLatin1Char('0'), h - significant + 1);
    } else if (h >= 0) {
        digits.Emit(buffer, h + 1);
        if (significant - h - 1 > 0) {
            buffer.Put(point);
            digits.Emit(buffer, significant - h - 1);
        }
    } else {
        buffer.Put(QLatin1Char('0'));
        buffer.Put(point);
        buffer.PutRepeated(QLatin1Char('0'), -h - 1);
        digits.Emit(buffer, significant);
    }
    LaidOut laidOut;
    laidOut.nonZero = digits.NonZero();
    return laidOut;
}

// Engineering notation: one to three integer digits, the decimals, an exponent that is a
// multiple of three (none when it is 0).
LaidOut PutEngineering(Buffer& buffer, double m, int h, int engineering, const QString& point)
{
    int integerDigits = EngineeringIntegerDigits(h);
    m += 0.5 * PowerOfTen(-(integerDigits - 1 + engineering));
    if (m >= 10.0) {
        m /= 10.0;
        ++h;
        integerDigits = EngineeringIntegerDigits(h);
    }
    DigitSource digits(m);
    digits.Emit(buffer, integerDigits);
    if (engineering > 0) {
        buffer.Put(point);
        digits.Emit(buffer, engineering);
    }
    LaidOut laidOut;
    laidOut.nonZero = digits.NonZero();
    laidOut.shownExponent = EngineeringExponent(h);
    laidOut.showExponent = laidOut.shownExponent != 0;
    return laidOut;
}

// What the display shows as infinity, written for other programs to read: the infinities as
// "inf" and "-inf" (the words C's strtod, Python's float() and the data libraries take), and a
// finite value from 1e308 up in full E notation (the shortest digits that read back as the value
// itself), since its digits rounded to the display's count could read back past the largest double.
void AppendWrittenBeyondRange(QString& out, double value, const ZNumberSymbols& symbols)
{
    if (std::isinf(value)) {
        out += value < 0 ? QLatin1String("-inf") : QLatin1String("inf");
        return;
    }
    const QString full = QString::number(std::fabs(value), 'e', QLocale::FloatingPointShortest);
    const int exponent = full.indexOf(QLatin1Char('e'));
    if (value < 0)
        out += QChar(u'-');
    out += QString(full.left(exponent)).replace(QLatin1Char('.'), symbols.decimalPoint);
    out += QChar(u'E');
    out += full.midRef(exponent + 1);
}

} // namespace

// The numeric modes 0-3 of one value, without range marks, resolution or digit conversion.
void AppendNumeric(QString& out, const ZNumberFormatter::Decomposition& d, double value,
                   const Layout& layout)
{
    const ZNumberFormatter::Settings& s = layout.settings;
    const ZNumberSymbols& symbols = layout.symbols;
    if (d.notANumber) {
        out += layout.written ? QStringLiteral("nan") : symbols.notANumber;
        return;
    }
    if (d.tooLarge) {
        if (layout.written)
            AppendWrittenBeyondRange(out, value, symbols);
        else
            out += d.negative ? symbols.negativeInfinity : symbols.infinity;
        return;
    }

    const DigitCounts counts = ClampedDigitCounts(s);
    const QString& point = symbols.decimalPoint;
    Buffer buffer;
    if (s.zlThresholdAllowed && d.withinZeroLimit) {
        PutZero(buffer, s.outputFormatMode, counts, point);
        out += buffer.View();
        return;
    }

    const ShownMode shown = ChooseShownMode(d.exponent, counts, layout);
    LaidOut laidOut;
    switch (shown.mode) {
    case ZNumberFormatter::RoriroredaMode:
        laidOut = PutScientific(buffer, d.mantissa, d.exponent, shown.scientificDecimals, point);
        break;
    case ZNumberFormatter::FixedDecimalsMode:
        laidOut = PutFixed(buffer, value, d.exponent, counts.fixed, point);
        break;
    case ZNumberFormatter::SignificantFiguresMode:
        laidOut = PutSignificant(buffer, d.mantissa, d.exponent, counts.significant, point);
        break;
    case ZNumberFormatter::EngineeringMode:
        laidOut = PutEngineering(buffer, d.mantissa, d.exponent, counts.engineering, point);
        break;
    default:
        return;
    }

    const bool negative = d.negative && laidOut.nonZero;
    if (!laidOut.showExponent) {
        AppendSign(out, buffer.View(), negative, layout);
        return;
    }
    Buffer signedNumber;
    AppendSign(signedNumber, buffer.View(), negative, layout);
    AppendExponent(out, signedNumber.View(), laidOut.shownExponent, layout);
}

bool ContainsAsciiDigit(const QString& text)
{
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

} // namespace NumberText
