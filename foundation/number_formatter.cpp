// Number formatting: the settings, decomposition into mantissa and exponent, ranges and
// resolution, and the date, duration and coordinate modes; the layouts of the four numeric modes
// are in number_layout.cpp, the saved settings in number_formatter_xml.cpp.
#include "foundation/number_formatter.h"

#include "foundation/date_format.h"
#include "foundation/number_layout.h"
#include "foundation/power_of_ten.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString TwoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

bool TrailingMinus(const QString& text, const QString& minus)
{
    return !minus.isEmpty() && text.endsWith(minus);
}

// The empty text a value's text is built in; most texts fit without growing it.
QString ReservedText()
{
    QString out;
    out.reserve(24);
    return out;
}

// The date and time modes: a date and time of day, or in duration mode days, hours and minutes.
QString DateTimeText(double value, const ZNumberFormatter::Settings& s,
                     const ZNumberSymbols& symbols)
{
    if (std::isnan(value))
        return symbols.notANumber;
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return value < 0 ? symbols.negativeInfinity : symbols.infinity;
    if (!s.durationMode) {
        const qint64 seconds = qint64(value);
        return FormatDateTime(DateTimeFromSeconds(seconds),
                              symbols.dateTimeFormats.value(s.dateTimeFormatIndex));
    }
    QString out = ReservedText();
    qint64 seconds = qint64(std::fabs(value) + 0.5);
    if (s.outputFormatMode == ZNumberFormatter::DateTimeMillisecondsMode)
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

// The coordinate mode: the hemisphere, whole degrees and the minutes with the fixed decimals.
QString CoordinateText(double value, const ZNumberFormatter::Settings& s,
                       const ZNumberSymbols& symbols, bool nativeDigits, bool written)
{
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
    QString out = ReservedText();
    out += value < 0 ? negative : positive;
    out += QLatin1Char(' ');
    out += QString::number(degrees, 'f', 0);
    out += QChar(kDegreeSign);
    if (minutes < 10.0)
        out += QLatin1Char('0');
    ZNumberFormatter::Settings minuteSettings;
    minuteSettings.fixedDecimals = s.fixedDecimals;
    minuteSettings.snThresholdAllowed = false;
    NumberText::Layout layout{minuteSettings, symbols, nativeDigits, false, 0};
    layout.written = written;
    NumberText::AppendNumeric(out, ZNumberFormatter::Decompose(minutes, -0.0, 0.0), minutes,
                              layout);
    if (nativeDigits)
        symbols.ToNativeDigits(out);
    return out;
}

// " >" or " <" after a value outside the range, when the range is checked with markers.
void AppendRangeMark(QString& out, const ZNumberFormatter::Settings& s, int rangeState)
{
    if (!s.rangeCheck || s.rangeAction != ZNumberFormatter::RangeShowMarker)
        return;
    if (rangeState == ZNumberFormatter::AboveRange)
        out += QLatin1String(" >");
    else if (rangeState == ZNumberFormatter::BelowRange)
        out += QLatin1String(" <");
}

// " ± " and the resolution with two significant figures.
void AppendResolution(QString& out, const ZNumberFormatter::Settings& s,
                      const ZNumberSymbols& symbols, bool nativeDigits, bool written)
{
    out += QLatin1Char(' ');
    out += QChar(kPlusMinusSign);
    out += QLatin1Char(' ');
    ZNumberFormatter::Settings resolutionSettings;
    resolutionSettings.outputFormatMode = ZNumberFormatter::SignificantFiguresMode;
    resolutionSettings.significantFigures = 2;
    NumberText::Layout resolutionLayout{resolutionSettings, symbols, nativeDigits, false, 0};
    resolutionLayout.written = written;
    NumberText::AppendNumeric(out, ZNumberFormatter::Decompose(s.resolution, -0.0, 0.0),
                              s.resolution, resolutionLayout);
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
    if (value > NumberText::kMaxDigits) {
        field = NumberText::kMaxDigits;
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

namespace {

int RangeStateOf(double x, const ZNumberFormatter::Settings& s)
{
    if (x > s.rangeUpper)
        return ZNumberFormatter::AboveRange;
    if (x < s.rangeLower)
        return ZNumberFormatter::BelowRange;
    return ZNumberFormatter::InsideRange;
}

// The value shown for x: the nearest end of the range, when the range check asks for it.
double ShownValue(double x, int rangeState, const ZNumberFormatter::Settings& s)
{
    if (s.rangeCheck && s.rangeAction == ZNumberFormatter::RangeShowNearestEnd) {
        if (rangeState == ZNumberFormatter::AboveRange)
            return s.rangeUpper;
        if (rangeState == ZNumberFormatter::BelowRange)
            return s.rangeLower;
    }
    return x;
}

} // namespace

void ZNumberFormatter::SetValue(double x)
{
    m_value = x;
    m_rangeState = RangeStateOf(x, m_settings);
    m_displayValue = ShownValue(x, m_rangeState, m_settings);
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
    const int rangeState = RangeStateOf(x, m_settings);
    const double shown = ShownValue(x, rangeState, m_settings);
    return Text(shown, Decompose(shown, m_settings.zlLowerValue, m_settings.zlUpperValue),
                rangeState, WrittenForm);
}

QString ZNumberFormatter::FormatParts(double x) const
{
    const int rangeState = RangeStateOf(x, m_settings);
    return Text(x, Decompose(x, m_settings.zlLowerValue, m_settings.zlUpperValue), rangeState,
                PlainForm);
}

QString ZNumberFormatter::Text(double value, const Decomposition& decomposition, int rangeState,
                               TextForm form) const
{
    const bool written = form == WrittenForm;
    // Exported files keep ASCII digits.
    const bool nativeDigits = m_nativeDigits && !written;
    const ZNumberSymbols& symbols = ZNumberSymbols::Current();
    const Settings& s = m_settings;

    switch (s.outputFormatMode) {
    case DateTimeSecondsMode:
    case DateTimeMillisecondsMode:
        return DateTimeText(value, s, symbols);
    case CoordinateMode:
        return CoordinateText(value, s, symbols, nativeDigits, written);
    case RoriroredaMode:
    case FixedDecimalsMode:
    case SignificantFiguresMode:
    case EngineeringMode:
        break;
    default:
        return ReservedText();
    }

    if (s.rangeCheck && s.rangeAction == RangeShowStars && rangeState != InsideRange)
        return QStringLiteral("***");

    QString out = ReservedText();
    NumberText::Layout layout{s, symbols, nativeDigits, form == PlainForm, m_fixedExponent};
    layout.written = written;
    NumberText::AppendNumeric(out, decomposition, value, layout);
    AppendRangeMark(out, s, rangeState);
    if (s.showResolution)
        AppendResolution(out, s, symbols, nativeDigits, written);
    if (nativeDigits)
        symbols.ToNativeDigits(out);
    return out;
}

QString ZNumberFormatter::FormatNumber(double x, bool trimTrailingZeros, int decimals,
                                       bool leadingSign, bool allowRoriroreda)
{
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(FixedDecimalsMode);
    formatter.SetFixedDecimals(std::min(std::max(decimals, 0), NumberText::kMaxDigits));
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
    if (leadingSign && x < 0 && symbols.rightToLeft && NumberText::ContainsAsciiDigit(text))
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
            if (symbols.rightToLeft && NumberText::ContainsAsciiDigit(text))
                text.prepend(QChar(kLeftToRightMark));
        }
    }
    if (native)
        symbols.ToNativeDigits(text);
    return text;
}
