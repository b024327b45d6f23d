// Number formatting: decomposition into mantissa and exponent, rounding by adding half a unit,
// the layouts of the four numeric modes, exponents, signs, ranges and resolution, and the date,
// duration and coordinate modes.
#include "foundation/number_formatter.h"

#include "foundation/date_format.h"
#include "foundation/power_of_ten.h"
#include "foundation/xml_helpers.h"

#include <QDomElement>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int kMaxDigits = 15;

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

// The numeric modes 0-3 of one value, without range marks, resolution or digit conversion.
void AppendNumeric(QString& out, const ZNumberFormatter::Decomposition& d, double value,
                   const Layout& layout)
{
    const ZNumberFormatter::Settings& s = layout.settings;
    const ZNumberSymbols& symbols = layout.symbols;
    if (d.notANumber) {
        out += symbols.notANumber;
        return;
    }
    if (d.tooLarge) {
        out += d.negative ? symbols.negativeInfinity : symbols.infinity;
        return;
    }

    const int fixed = std::min(std::max(s.fixedDecimals, 0), kMaxDigits);
    const int significant = std::min(std::max(s.significantFigures, 1), kMaxDigits);
    const int scientific = std::min(std::max(s.roriroredaNotation, 1), kMaxDigits);
    const int engineering = std::min(std::max(s.engineeringNotation, 0), kMaxDigits);
    const int mode = s.outputFormatMode;
    int h = d.exponent;
    double m = d.mantissa;
    const QString& point = symbols.decimalPoint;

    Buffer buffer;
    if (s.zlThresholdAllowed && d.withinZeroLimit) {
        int zeros = 0;
        if (mode == ZNumberFormatter::FixedDecimalsMode)
            zeros = fixed;
        else if (mode == ZNumberFormatter::SignificantFiguresMode)
            zeros = significant - 1;
        else if (mode == ZNumberFormatter::EngineeringMode)
            zeros = engineering;
        else if (mode == ZNumberFormatter::RoriroredaMode)
            zeros = scientific - 1;
        buffer.Put(QLatin1Char('0'));
        if (zeros > 0) {
            buffer.Put(point);
            buffer.PutRepeated(QLatin1Char('0'), zeros);
        }
        out += buffer.View();
        return;
    }

    // Outside the exponent window fixed and significant output turn scientific; the test uses
    // the exponent before rounding.
    int effectiveMode = mode;
    int decimals = scientific - 1;
    const bool outsideWindow = h >= s.snUpperExponent || h <= s.snLowerExponent ||
                               (layout.plain && layout.fixedExponent != 0);
    if (s.snThresholdAllowed && outsideWindow) {
        if (mode == ZNumberFormatter::FixedDecimalsMode) {
            effectiveMode = ZNumberFormatter::RoriroredaMode;
            decimals = fixed;
        } else if (mode == ZNumberFormatter::SignificantFiguresMode) {
            effectiveMode = ZNumberFormatter::RoriroredaMode;
            decimals = significant - 1;
        }
    }

    bool showExponent = false;
    int shownExponent = 0;
    bool nonZero = false;
    switch (effectiveMode) {
    case ZNumberFormatter::RoriroredaMode: {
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
        nonZero = digits.NonZero();
        showExponent = true;
        shownExponent = h;
        break;
    }
    case ZNumberFormatter::FixedDecimalsMode: {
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
        nonZero = digits.NonZero();
        break;
    }
    case ZNumberFormatter::SignificantFiguresMode: {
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
        nonZero = digits.NonZero();
        break;
    }
    case ZNumberFormatter::EngineeringMode: {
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
        nonZero = digits.NonZero();
        shownExponent = EngineeringExponent(h);
        showExponent = shownExponent != 0;
        break;
    }
    default:
        return;
    }

    // A value that rounds to zero shows no sign.
    const bool negative = d.negative && nonZero;
    if (!showExponent) {
        AppendSign(out, buffer.View(), negative, layout);
        return;
    }
    Buffer signedNumber;
    AppendSign(signedNumber, buffer.View(), negative, layout);
    AppendExponent(out, signedNumber.View(), shownExponent, layout);
}

QString TwoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

bool TrailingMinus(const QString& text, const QString& minus)
{
    return !minus.isEmpty() && text.endsWith(minus);
}

bool ContainsAsciiDigit(const QString& text)
{
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

} // namespace

bool ZNumberFormatter::Settings::operator!=(const Settings& o) const
{
    return superscriptExponent != o.superscriptExponent || outputFormatMode != o.outputFormatMode ||
           significantFigures != o.significantFigures || fixedDecimals != o.fixedDecimals ||
           roriroredaNotation != o.roriroredaNotation ||
           engineeringNotation != o.engineeringNotation || showResolution != o.showResolution ||
           snThresholdAllowed != o.snThresholdAllowed || snLowerExponent != o.snLowerExponent ||
           snUpperExponent != o.snUpperExponent || exponentStyle != o.exponentStyle ||
           negativeStyle != o.negativeStyle || dateTimeFormatIndex != o.dateTimeFormatIndex ||
           durationMode != o.durationMode || zlThresholdAllowed != o.zlThresholdAllowed ||
           zlLowerValue != o.zlLowerValue || zlUpperValue != o.zlUpperValue ||
           rangeCheck != o.rangeCheck || rangeAction != o.rangeAction ||
           rangeLower != o.rangeLower || rangeUpper != o.rangeUpper || resolution != o.resolution;
}

ZNumberFormatter::ZNumberFormatter()
{
    SetDefaults();
}

ZNumberFormatter::ZNumberFormatter(double value) : m_value(value), m_displayValue(value)
{
    SetDefaults();
}

ZNumberFormatter::ZNumberFormatter(double value, int mode, int digits)
    : m_value(value), m_displayValue(value)
{
    SetDefaults();
    m_settings.outputFormatMode = mode;
    SetDigits(digits);
    m_isExplicit = false;
    m_isDirty = true;
}

ZNumberFormatter::ZNumberFormatter(const ZNumberFormatter& other)
{
    SetDefaults();
    m_settings = other.m_settings;
    m_fixedExponent = other.m_fixedExponent;
}

ZNumberFormatter& ZNumberFormatter::operator=(const ZNumberFormatter& other)
{
    m_settings = other.m_settings;
    m_fixedExponent = other.m_fixedExponent;
    m_isExplicit = other.m_isExplicit;
    m_isDirty = true;
    return *this;
}

bool ZNumberFormatter::operator!=(const ZNumberFormatter& other) const
{
    return m_settings != other.m_settings || m_isExplicit != other.m_isExplicit ||
           m_isDirty != other.m_isDirty;
}

void ZNumberFormatter::SetDefaults()
{
    m_settings = Settings();
    m_fixedExponent = 0;
    m_nativeDigits = !ZNumberSymbols::Current().usesWesternDigits;
    m_isExplicit = false;
    m_isDirty = true;
    SetValue(m_value);
}

void ZNumberFormatter::Touch()
{
    m_isExplicit = true;
    m_isDirty = true;
}

void ZNumberFormatter::SetOutputFormatMode(int mode)
{
    m_settings.outputFormatMode = mode;
    Touch();
}

namespace {

bool Clamp(int& field, int value, int minimum)
{
    if (value > kMaxDigits) {
        field = kMaxDigits;
        return false;
    }
    if (value < minimum) {
        field = minimum;
        return false;
    }
    field = value;
    return true;
}

} // namespace

bool ZNumberFormatter::SetFixedDecimals(int decimals)
{
    Touch();
    return Clamp(m_settings.fixedDecimals, decimals, 0);
}

bool ZNumberFormatter::SetEngineeringDigits(int decimals)
{
    Touch();
    return Clamp(m_settings.engineeringNotation, decimals, 0);
}

bool ZNumberFormatter::SetSignificantFigures(int figures)
{
    Touch();
    return Clamp(m_settings.significantFigures, figures, 1);
}

bool ZNumberFormatter::SetRoriroredaDigits(int digits)
{
    Touch();
    return Clamp(m_settings.roriroredaNotation, digits, 1);
}

bool ZNumberFormatter::SetDigits(int digits)
{
    switch (m_settings.outputFormatMode) {
    case RoriroredaMode:
        return SetRoriroredaDigits(digits);
    case FixedDecimalsMode:
        return SetFixedDecimals(digits);
    case SignificantFiguresMode:
        return SetSignificantFigures(digits);
    case EngineeringMode:
        return SetEngineeringDigits(digits);
    default:
        return false;
    }
}

int ZNumberFormatter::GetDigits() const
{
    switch (m_settings.outputFormatMode) {
    case RoriroredaMode:
        return m_settings.roriroredaNotation;
    case FixedDecimalsMode:
        return m_settings.fixedDecimals;
    case SignificantFiguresMode:
        return m_settings.significantFigures;
    case EngineeringMode:
        return m_settings.engineeringNotation;
    default:
        return 0;
    }
}

bool ZNumberFormatter::IncrementDigits()
{
    return SetDigits(GetDigits() + 1);
}

bool ZNumberFormatter::DecrementDigits()
{
    return SetDigits(GetDigits() - 1);
}

void ZNumberFormatter::ResetDigits()
{
    m_settings.roriroredaNotation = 3;
    m_settings.fixedDecimals = 2;
    m_settings.significantFigures = 3;
    m_settings.engineeringNotation = 3;
    Touch();
}

void ZNumberFormatter::SetSNThresholdAllowed(bool allowed)
{
    m_settings.snThresholdAllowed = allowed;
    Touch();
}

void ZNumberFormatter::SetSNLowerExponent(int exponent)
{
    m_settings.snLowerExponent = exponent;
    Touch();
}

void ZNumberFormatter::SetSNUpperExponent(int exponent)
{
    m_settings.snUpperExponent = exponent;
    Touch();
}

void ZNumberFormatter::SetZLThresholdAllowed(bool allowed)
{
    m_settings.zlThresholdAllowed = allowed;
    Touch();
}

void ZNumberFormatter::SetZLLowerValue(double value)
{
    m_settings.zlLowerValue = value;
    Touch();
}

void ZNumberFormatter::SetZLUpperValue(double value)
{
    m_settings.zlUpperValue = value;
    Touch();
}

void ZNumberFormatter::SetZeroLimit(double x, bool scaleByFixedExponent)
{
    if (scaleByFixedExponent && m_fixedExponent != 0)
        x *= PowerOfTen(m_fixedExponent);
    m_settings.zlUpperValue = std::fabs(x);
    m_settings.zlLowerValue = -std::fabs(x);
    Touch();
}

void ZNumberFormatter::SetResolution(double resolution)
{
    m_settings.resolution = resolution;
    Touch();
}

void ZNumberFormatter::SetDateTimeFormatIndex(int index)
{
    m_settings.dateTimeFormatIndex = index;
    Touch();
}

void ZNumberFormatter::SetRangeLower(double lower)
{
    if (lower < m_settings.rangeUpper)
        m_settings.rangeLower =
            lower < std::numeric_limits<double>::lowest() ? -kRangeLimit : lower;
    Touch();
    SetValue(m_value);
}

void ZNumberFormatter::SetRangeUpper(double upper)
{
    if (upper > m_settings.rangeLower)
        m_settings.rangeUpper = upper > std::numeric_limits<double>::max() ? kRangeLimit : upper;
    Touch();
    SetValue(m_value);
}

void ZNumberFormatter::SetShowResolution(bool show)
{
    m_settings.showResolution = show;
    Touch();
}

void ZNumberFormatter::SetRangeCheck(bool check)
{
    m_settings.rangeCheck = check;
    Touch();
    SetValue(m_value);
}

void ZNumberFormatter::SetRangeAction(int action)
{
    m_settings.rangeAction = action;
    Touch();
    SetValue(m_value);
}

void ZNumberFormatter::SetDurationMode(bool duration)
{
    m_settings.durationMode = duration;
    Touch();
}

void ZNumberFormatter::SetExponentStyle(int style)
{
    m_settings.exponentStyle = style;
    Touch();
}

void ZNumberFormatter::SetNegativeStyle(int style)
{
    m_settings.negativeStyle = style;
    Touch();
}

void ZNumberFormatter::SetSuperscriptExponent(bool superscript)
{
    m_settings.superscriptExponent = superscript;
    Touch();
}

void ZNumberFormatter::SetFixedExponent(int exponent)
{
    m_fixedExponent = exponent;
    m_isDirty = true;
}

void ZNumberFormatter::SetValue(double x)
{
    m_value = x;
    m_displayValue = x;
    if (x > m_settings.rangeUpper)
        m_rangeState = AboveRange;
    else if (x < m_settings.rangeLower)
        m_rangeState = BelowRange;
    else
        m_rangeState = InsideRange;
    if (m_settings.rangeCheck && m_settings.rangeAction == RangeShowNearestEnd) {
        if (m_rangeState == AboveRange)
            m_displayValue = m_settings.rangeUpper;
        else if (m_rangeState == BelowRange)
            m_displayValue = m_settings.rangeLower;
    }
    m_decomposition = Decompose(m_displayValue, m_settings.zlLowerValue, m_settings.zlUpperValue);
}

void ZNumberFormatter::GetZeroLimits(double& lower, double& upper) const
{
    lower = m_settings.zlLowerValue;
    upper = m_settings.zlUpperValue;
}

void ZNumberFormatter::GetRange(double& lower, double& upper) const
{
    lower = m_settings.rangeLower;
    upper = m_settings.rangeUpper;
}

ZNumberFormatter::Decomposition ZNumberFormatter::Decompose(double value, double zeroLower,
                                                            double zeroUpper)
{
    Decomposition d;
    if (std::isnan(value)) {
        d.notANumber = true;
        return d;
    }
    if (value < 0)
        d.negative = true;
    if (!std::isfinite(value)) {
        d.tooLarge = true;
        return d;
    }
    if (zeroLower <= value && value <= zeroUpper)
        d.withinZeroLimit = true;

    double m = std::fabs(value);
    int exponent = 0;
    if (m == 0.0 || m < 1.0) {
        while (std::floor(m) == 0.0) {
            if (exponent - 1 < -307 || m == 0.0) {
                // Too small to tell from zero.
                d.mantissa = 0.0;
                d.exponent = 0;
                d.negative = false;
                d.withinZeroLimit = true;
                return d;
            }
            m *= 10.0;
            --exponent;
        }
    } else {
        while (m >= 10.0) {
            if (exponent + 1 > 307) {
                d.mantissa = 1.0;
                d.exponent = 308;
                d.tooLarge = true;
                return d;
            }
            m /= 10.0;
            ++exponent;
        }
    }
    d.mantissa = m;
    d.exponent = exponent;
    return d;
}

QString ZNumberFormatter::FormatValue(double x)
{
    if (!m_isDirty && x == m_value && !m_cachedText.isEmpty())
        return m_cachedText;
    SetValue(x);
    m_isDirty = false;
    return FormatCurrent();
}

QString ZNumberFormatter::FormatCurrent()
{
    m_cachedText = Text(m_displayValue, m_decomposition, m_rangeState, DisplayForm);
    return m_cachedText;
}

QString ZNumberFormatter::FormatWritten(double x) const
{
    int rangeState = InsideRange;
    if (x > m_settings.rangeUpper)
        rangeState = AboveRange;
    else if (x < m_settings.rangeLower)
        rangeState = BelowRange;
    double shown = x;
    if (m_settings.rangeCheck && m_settings.rangeAction == RangeShowNearestEnd) {
        if (rangeState == AboveRange)
            shown = m_settings.rangeUpper;
        else if (rangeState == BelowRange)
            shown = m_settings.rangeLower;
    }
    return Text(shown, Decompose(shown, m_settings.zlLowerValue, m_settings.zlUpperValue),
                rangeState, WrittenForm);
}

QString ZNumberFormatter::FormatParts(double x) const
{
    int rangeState = InsideRange;
    if (x > m_settings.rangeUpper)
        rangeState = AboveRange;
    else if (x < m_settings.rangeLower)
        rangeState = BelowRange;
    return Text(x, Decompose(x, m_settings.zlLowerValue, m_settings.zlUpperValue), rangeState,
                PlainForm);
}

QString ZNumberFormatter::Text(double value, const Decomposition& decomposition, int rangeState,
                               TextForm form) const
{
    const bool plain = form == PlainForm;
    const bool written = form == WrittenForm;
    // Exported files keep ASCII digits.
    const bool nativeDigits = m_nativeDigits && !written;
    const ZNumberSymbols& symbols = ZNumberSymbols::Current();
    const Settings& s = m_settings;
    QString out;
    out.reserve(24);

    switch (s.outputFormatMode) {
    case DateTimeSecondsMode:
    case DateTimeMillisecondsMode: {
        if (std::isnan(value))
            return symbols.notANumber;
        if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
            return value < 0 ? symbols.negativeInfinity : symbols.infinity;
        if (!s.durationMode) {
            const qint64 seconds = qint64(value);
            return FormatDateTime(DateTimeFromSeconds(seconds),
                                  symbols.dateTimeFormats.value(s.dateTimeFormatIndex));
        }
        qint64 seconds = qint64(std::fabs(value) + 0.5);
        if (s.outputFormatMode == DateTimeMillisecondsMode)
            seconds /= 1000;
        if (value < 0)
            out += symbols.minusSign;
        const qint64 days = seconds / 86400;
        const qint64 rest = seconds % 86400;
        if (days >= 1)
            out += QStringLiteral("%1d ").arg(days);
        out += TwoDigits(rest / 3600);
        out += QLatin1Char(':');
        out += TwoDigits(rest % 3600 / 60);
        return out;
    }
    case CoordinateMode: {
        if (std::isnan(value))
            return symbols.notANumber;
        if (!std::isfinite(value))
            return value < 0 ? symbols.negativeInfinity : symbols.infinity;
        QString positive = symbols.plusSign;
        QString negative = symbols.minusSign;
        if (s.rangeUpper <= 90) {
            positive = QStringLiteral("N");
            negative = QStringLiteral("S");
        } else if (s.rangeUpper <= 180) {
            positive = QStringLiteral("E");
            negative = QStringLiteral("W");
        }
        const double magnitude = std::fabs(value);
        const double degrees = std::trunc(magnitude);
        const double minutes = (magnitude - degrees) * 60.0;
        out += value < 0 ? negative : positive;
        out += QLatin1Char(' ');
        out += QString::number(degrees, 'f', 0);
        out += QChar(kDegreeSign);
        if (minutes < 10.0)
            out += QLatin1Char('0');
        Settings minuteSettings;
        minuteSettings.fixedDecimals = s.fixedDecimals;
        minuteSettings.snThresholdAllowed = false;
        Layout layout{minuteSettings, symbols, nativeDigits, false, 0};
        layout.written = written;
        AppendNumeric(out, Decompose(minutes, -0.0, 0.0), minutes, layout);
        if (nativeDigits)
            symbols.ToNativeDigits(out);
        return out;
    }
    case RoriroredaMode:
    case FixedDecimalsMode:
    case SignificantFiguresMode:
    case EngineeringMode:
        break;
    default:
        return out;
    }

    if (s.rangeCheck && s.rangeAction == RangeShowStars && rangeState != InsideRange)
        return QStringLiteral("***");

    Layout layout{s, symbols, nativeDigits, plain, m_fixedExponent};
    layout.written = written;
    AppendNumeric(out, decomposition, value, layout);

    if (s.rangeCheck && s.rangeAction == RangeShowMarker) {
        if (rangeState == AboveRange)
            out += QLatin1String(" >");
        else if (rangeState == BelowRange)
            out += QLatin1String(" <");
    }
    if (s.showResolution) {
        out += QLatin1Char(' ');
        out += QChar(kPlusMinusSign);
        out += QLatin1Char(' ');
        Settings resolutionSettings;
        resolutionSettings.outputFormatMode = SignificantFiguresMode;
        resolutionSettings.significantFigures = 2;
        Layout resolutionLayout{resolutionSettings, symbols, nativeDigits, false, 0};
        resolutionLayout.written = written;
        AppendNumeric(out, Decompose(s.resolution, -0.0, 0.0), s.resolution, resolutionLayout);
    }
    if (nativeDigits)
        symbols.ToNativeDigits(out);
    return out;
}

QString ZNumberFormatter::FormatNumber(double x, bool trimTrailingZeros, int decimals,
                                       bool leadingSign, bool allowRoriroreda)
{
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(FixedDecimalsMode);
    formatter.SetFixedDecimals(std::min(std::max(decimals, 0), kMaxDigits));
    formatter.SetSNThresholdAllowed(allowRoriroreda);
    const ZNumberSymbols& symbols = ZNumberSymbols::Current();
    const bool native = !symbols.usesWesternDigits;
    if (native)
        formatter.SetNegativeStyle(NegativeTextMinus);

    if (x == 0.0) {
        QString zero = QStringLiteral("0");
        if (native)
            symbols.ToNativeDigits(zero);
        return zero;
    }
    const bool minusInFront = leadingSign && x < 0 && native;
    QString text = formatter.FormatValue(minusInFront ? -x : x);

    if (trimTrailingZeros && !symbols.decimalPoint.isEmpty() &&
        text.indexOf(symbols.decimalPoint) > 0) {
        const QString& minus = symbols.minusSign;
        const bool minusAtEnd = TrailingMinus(text, minus);
        if (minusAtEnd)
            text.chop(minus.size());
        const QChar zero = native && symbols.nativeDigits.size() == 10 ? symbols.nativeDigits.at(0)
                                                                       : QLatin1Char('0');
        const int pointEnd = text.indexOf(symbols.decimalPoint) + symbols.decimalPoint.size();
        while (text.size() > pointEnd && text.endsWith(zero))
            text.chop(1);
        if (text.size() == pointEnd)
            text.chop(symbols.decimalPoint.size());
        if (minusAtEnd)
            text += minus;
    }
    if (minusInFront)
        return symbols.minusSign + text;
    if (leadingSign && x < 0 && symbols.rightToLeft && ContainsAsciiDigit(text))
        text.prepend(QChar(kLeftToRightMark));
    return text;
}

QString ZNumberFormatter::FormatInteger(qint32 n, bool leadingSign, bool showPlus)
{
    const ZNumberSymbols& symbols = ZNumberSymbols::Current();
    const bool native = !symbols.usesWesternDigits;
    QString text;
    if (n > 0) {
        text = QString::number(n);
        if (showPlus) {
            if (native)
                text += symbols.plusSign;
            else
                text.prepend(symbols.plusSign);
        }
    } else if (n == 0) {
        text = QStringLiteral("0");
    } else {
        text = QString::number(-qint64(n));
        if (leadingSign && native) {
            text.prepend(symbols.minusSign);
        } else if (native) {
            text += symbols.minusSign;
        } else {
            text.prepend(symbols.minusSign);
            if (symbols.rightToLeft && ContainsAsciiDigit(text))
                text.prepend(QChar(kLeftToRightMark));
        }
    }
    if (native)
        symbols.ToNativeDigits(text);
    return text;
}

namespace {

const QLatin1String kOutputFormatMode("OutputFormatMode");
const QLatin1String kFixedDecimals("FixedDecimals");
const QLatin1String kSignificantFigures("SignificantFigures");
const QLatin1String kEngineeringNotation("EngineeringNotation");
const QLatin1String kRoriroredaNotation("RoriroredaNotation");
const QLatin1String kRangeLower("RangeLower");
const QLatin1String kRangeUpper("RangeUpper");
const QLatin1String kResolution("Resolution");
const QLatin1String kSNThresholdAllowed("SNThresholdAllowed");
const QLatin1String kSNLowerExponent("SNLowerExponent");
const QLatin1String kSNUpperExponent("SNUpperExponent");
const QLatin1String kZLThresholdAllowed("ZLThresholdAllowed");
const QLatin1String kZLLowerValue("ZLLowerValue");
const QLatin1String kZLUpperValue("ZLUpperValue");

int ReadInt(const QDomElement& element, QLatin1String name, bool& ok)
{
    return element.attribute(name).toInt(&ok);
}

double ReadDouble(const QDomElement& element, QLatin1String name, bool& ok)
{
    return element.attribute(name).toDouble(&ok);
}

} // namespace

bool ZNumberFormatter::Save(QDomElement& parent, const QString& name) const
{
    QDomElement element = XmlChildOrSelf(parent, name);
    if (element.isNull())
        return false;
    const Settings& s = m_settings;
    element.setAttribute(kOutputFormatMode, qlonglong(s.outputFormatMode));
    element.setAttribute(kFixedDecimals, qlonglong(s.fixedDecimals));
    element.setAttribute(kSignificantFigures, qlonglong(s.significantFigures));
    element.setAttribute(kEngineeringNotation, qlonglong(s.engineeringNotation));
    element.setAttribute(kRoriroredaNotation, qlonglong(s.roriroredaNotation));
    element.setAttribute(kRangeLower, s.rangeLower);
    element.setAttribute(kRangeUpper, s.rangeUpper);
    element.setAttribute(kResolution, s.resolution);
    element.setAttribute(kSNThresholdAllowed, qlonglong(s.snThresholdAllowed ? 1 : 0));
    element.setAttribute(kSNLowerExponent, qlonglong(s.snLowerExponent));
    element.setAttribute(kSNUpperExponent, qlonglong(s.snUpperExponent));
    element.setAttribute(kZLThresholdAllowed, qlonglong(s.zlThresholdAllowed ? 1 : 0));
    element.setAttribute(kZLLowerValue, s.zlLowerValue);
    element.setAttribute(kZLUpperValue, s.zlUpperValue);
    return true;
}

bool ZNumberFormatter::Load(const QDomElement& parent, const QString& name)
{
    if (name.isEmpty())
        return false;
    const QDomElement element = parent.firstChildElement(name);
    if (element.isNull())
        return false;

    bool ok = false;
    // Documents have always restored engineering output as scientific notation with the
    // engineering digits; saved files rely on reading back that way.
    const int storedMode = ReadInt(element, kOutputFormatMode, ok);
    SetOutputFormatMode(storedMode == EngineeringMode ? RoriroredaMode : storedMode);
    if (!ok)
        return false;
    SetFixedDecimals(ReadInt(element, kFixedDecimals, ok));
    if (!ok)
        return false;
    SetSignificantFigures(ReadInt(element, kSignificantFigures, ok));
    if (!ok)
        return false;
    SetEngineeringDigits(ReadInt(element, kEngineeringNotation, ok));
    if (!ok)
        return false;
    SetRoriroredaDigits(ReadInt(
        element, storedMode == EngineeringMode ? kEngineeringNotation : kRoriroredaNotation, ok));
    if (!ok)
        return false;

    const double lower = ReadDouble(element, kRangeLower, ok);
    if (!ok) {
        SetRangeLower(lower);
        return false;
    }
    const double upper = ReadDouble(element, kRangeUpper, ok);
    if (!ok) {
        SetRangeLower(lower);
        SetRangeUpper(upper);
        return false;
    }
    // Each bound refuses to cross the other, so a saved range lying wholly above the current
    // one needs its upper bound first.
    if (lower >= m_settings.rangeUpper) {
        SetRangeUpper(upper);
        SetRangeLower(lower);
    } else {
        SetRangeLower(lower);
        SetRangeUpper(upper);
    }

    SetResolution(ReadDouble(element, kResolution, ok));
    if (!ok)
        return false;
    SetSNThresholdAllowed(ReadInt(element, kSNThresholdAllowed, ok) != 0);
    if (!ok)
        return false;
    SetSNLowerExponent(ReadInt(element, kSNLowerExponent, ok));
    if (!ok)
        return false;
    SetSNUpperExponent(ReadInt(element, kSNUpperExponent, ok));
    if (!ok)
        return false;
    SetZLThresholdAllowed(ReadInt(element, kZLThresholdAllowed, ok) != 0);
    if (!ok)
        return false;
    SetZLLowerValue(ReadDouble(element, kZLLowerValue, ok));
    if (!ok)
        return false;
    SetZLUpperValue(ReadDouble(element, kZLUpperValue, ok));
    return ok;
}
