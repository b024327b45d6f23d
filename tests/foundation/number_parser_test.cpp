// The number parser reading back what the formatter writes, with the given or the language's
// decimal point, and texts longer than a double's digits.
#include "foundation/number_formatter.h"
#include "tests/foundation/language_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using FoundationTest::LanguageEnvironment;

class NumberParserTest : public ::testing::Test {
protected:
    LanguageEnvironment m_languages;
};

TEST_F(NumberParserTest, ParsesWhatTheFormatterWrites)
{
    struct Case {
        const char* text;
        bool invalid;
        double value;
        int fractionDigits;
        int notation;
        bool hasExponent;
        int exponent;
        int mantissaDigits;
    };
    const Case cases[] = {
        {"1.5", false, 1.5, 1, 3, false, 0, 0},
        {"-2.50E-3", false, -0.0025, 2, 0, true, -3, 3},
        {"1.2x10⁴", false, 12000, 1, 2, true, 4, 2},
        {"3*10^2", false, 300, 0, 1, true, 2, 1},
        {"2.0x10⁻³", false, 0.002, 1, 2, true, -3, 2},
        {"1E999", false, 1e308, 0, 0, true, 308, 1},
        {"1e+5", false, 1e5, 0, 0, true, 5, 1},
        {" 1 234.5 ", false, 1234.5, 1, 3, false, 0, 0},
        {"+7", false, 7, 0, 3, false, 0, 0},
        {"1.2.3", false, 1.23, 2, 3, false, 0, 0},
        {"1E5E7", false, 1e5, 0, 0, true, 5, 1},
        {"4X10^1", false, 40, 0, 2, true, 1, 1},
        {"12a", true, 0, 0, 3, false, 0, 0},
        {"1E", true, 0, 0, 0, true, 0, 1},
        {"x10", true, 0, 0, 2, false, 0, 0},
        {"1.2x10^", true, 0, 1, 2, true, 0, 2},
        {"5x1", true, 0, 0, 2, false, 0, 0},
        {"5x201", true, 0, 0, 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        bool invalid = !c.invalid;
        int fractionDigits = -1;
        int exponent = -1;
        bool hasExponent = !c.hasExponent;
        int mantissaDigits = -1;
        int notation = -1;
        const double value =
            ZNumberFormatter::ParseNumber(QString::fromUtf8(c.text), &invalid, &fractionDigits,
                                          &exponent, &hasExponent, &mantissaDigits, &notation);
        EXPECT_EQ(invalid, c.invalid) << c.text;
        EXPECT_EQ(notation, c.notation) << c.text;
        EXPECT_EQ(hasExponent, c.hasExponent) << c.text;
        if (c.invalid)
            continue;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(fractionDigits, c.fractionDigits) << c.text;
        EXPECT_EQ(exponent, c.exponent) << c.text;
        EXPECT_EQ(mantissaDigits, c.mantissaDigits) << c.text;
    }
    // Out arguments are optional.
    EXPECT_DOUBLE_EQ(ZNumberFormatter::ParseNumber(QStringLiteral("-4.25")), -4.25);
}

TEST_F(NumberParserTest, ParsesWithTheGivenOrTheLanguagesDecimalPoint)
{
    bool invalid = true;
    EXPECT_DOUBLE_EQ(
        ZNumberFormatter::ParseNumber(QStringLiteral("1,5"), QStringLiteral(","), &invalid), 1.5);
    EXPECT_FALSE(invalid);
    ZNumberFormatter::ParseNumber(QStringLiteral("1,5"), &invalid);
    EXPECT_TRUE(invalid);

    m_languages.Select(QStringLiteral("dex"));
    EXPECT_DOUBLE_EQ(ZNumberFormatter::ParseNumber(QStringLiteral("-2,25E1"), &invalid), -22.5);
    EXPECT_FALSE(invalid);
}

TEST_F(NumberParserTest, DigitsBeyondADoublesPrecisionMoveOnlyThePoint)
{
    const QString threes = QString(400, QLatin1Char('3'));
    const QString zeros320 = QString(320, QLatin1Char('0'));
    const QString zeros400 = QString(400, QLatin1Char('0'));
    struct Case {
        QString text;
        double value;
        int fractionDigits;
        int exponent;
    };
    const Case cases[] = {
        {QStringLiteral("0.") + threes, 1.0 / 3.0, 400, 0},
        {QStringLiteral("1") + zeros320 + QStringLiteral("E-320"), 1.0, 0, -308},
        {QStringLiteral("-1") + zeros320 + QStringLiteral(".5E-300"), -1e20, 1, -300},
        {QStringLiteral("1") + zeros320 + QStringLiteral("E-20"), 1e300, 0, -20},
        {threes + QStringLiteral("x10^-399"), 10.0 / 3.0, 0, -308},
        {QStringLiteral("12345678901234567890123"), 12345678901234567890123.0, 0, 0},
        {QStringLiteral("0.1234567890123456789012"), 0.1234567890123456789012, 22, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        bool invalid = true;
        int fractionDigits = -1;
        int exponent = -1;
        const double value =
            ZNumberFormatter::ParseNumber(c.text, &invalid, &fractionDigits, &exponent);
        EXPECT_FALSE(invalid);
        EXPECT_TRUE(std::isfinite(value)) << value;
        EXPECT_NEAR(value / c.value, 1.0, 4 * std::numeric_limits<double>::epsilon()) << value;
        EXPECT_EQ(fractionDigits, c.fractionDigits);
        EXPECT_EQ(exponent, c.exponent);
    }

    // A number that a double cannot hold is still infinite, and a tiny one still zero.
    EXPECT_TRUE(std::isinf(ZNumberFormatter::ParseNumber(QStringLiteral("1") + zeros400)));
    EXPECT_EQ(ZNumberFormatter::ParseNumber(QStringLiteral("0.") + zeros400 + QStringLiteral("1")),
              0.0);

    // However many digits the exponent has, it counts whole against as many mantissa digits.
    const QString zeros100k = QString(100001, QLatin1Char('0'));
    const struct {
        QString text;
        double value;
    } long_[] = {
        {QStringLiteral("1") + zeros100k + QStringLiteral("E-1000000"), 0.0},
        {QStringLiteral("1") + zeros100k + QStringLiteral("E-100001"), 1.0},
        {QStringLiteral("1") + zeros100k + QStringLiteral("E-100003"), 0.01},
        {QStringLiteral("0.") + zeros100k + QStringLiteral("1E100004"), 100.0},
        {QStringLiteral("1E-") + QString(40, QLatin1Char('9')), 0.0},
    };
    for (const auto& c : long_) {
        SCOPED_TRACE(c.text.right(20).toStdString());
        bool invalid = true;
        EXPECT_EQ(ZNumberFormatter::ParseNumber(c.text, &invalid), c.value);
        EXPECT_FALSE(invalid);
    }
}

// The whole range of a double, down to its subnormal numbers, reads to the nearest double.
TEST_F(NumberParserTest, ReadsTheEndsOfTheDoubleRangeToTheNearestDouble)
{
    using Limits = std::numeric_limits<double>;
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"4.9E-324", Limits::denorm_min()},
        {"-4.9E-324", -Limits::denorm_min()},
        {"4.9x10⁻³²⁴", Limits::denorm_min()},
        // Just above and just below half the smallest subnormal.
        {"2.4703282292062328E-324", Limits::denorm_min()},
        {"2.4703282292062327E-324", 0.0},
        {"1E-320", 1e-320},
        {"0.00001E-315", 1e-320},
        {"2.2250738585072009E-308", 2.2250738585072009e-308}, // the largest subnormal
        {"2.2250738585072014E-308", Limits::min()},
        {"1.7976931348623157E308", Limits::max()},
        {"-1.7976931348623157E308", -Limits::max()},
        {"179769313486231570000000000E282", Limits::max()},
        {"0.1", 0.1},
        {"123456789012345678", 123456789012345678.0},
        {"9007199254740993", 9007199254740992.0}, // halfway between two doubles: to even
    };
    for (const Case& c : cases) {
        bool invalid = true;
        const double value = ZNumberFormatter::ParseNumber(QString::fromUtf8(c.text), &invalid);
        EXPECT_FALSE(invalid) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    }
    // Past the largest double the number is infinite; the written exponent out stays capped.
    EXPECT_TRUE(std::isinf(ZNumberFormatter::ParseNumber(QStringLiteral("1.8E308"))));
    int exponent = 0;
    ZNumberFormatter::ParseNumber(QStringLiteral("4.9E-324"), nullptr, nullptr, &exponent);
    EXPECT_EQ(exponent, -308);
}

// A document or a pasted text may hold a number with a written exponent above 308 and digits
// after the point: the point moves first, so a number a double holds reads as written. Beyond a
// double the lenient reading stays what it was: the power of ten capped at 308, past the
// largest double infinite, below the smallest subnormal zero; the program writes no such text.
TEST_F(NumberParserTest, ThePowerOfTenIsCappedOnlyPastWhatADoubleHolds)
{
    const QString zeros400 = QString(400, QLatin1Char('0'));
    struct Case {
        QString text;
        double value;
        int exponent;
    };
    const Case cases[] = {
        {QStringLiteral("0.01E310"), 1e308, 308},
        {QStringLiteral("0.1E309"), 1e308, 308},
        {QStringLiteral("0.001x10^400"), 1e308, 308},
        {QStringLiteral("0.") + zeros400 + QStringLiteral("1E500"), 1e99, 308},
        {QStringLiteral("-0.005E310"), -5e307, 308},
        {QStringLiteral("1E999"), 1e308, 308},
        {QStringLiteral("1E400"), 1e308, 308},
        {QStringLiteral("1E-999"), 0.0, -308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        bool invalid = true;
        int exponent = 0;
        const double value = ZNumberFormatter::ParseNumber(c.text, &invalid, nullptr, &exponent);
        EXPECT_FALSE(invalid);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(exponent, c.exponent);
    }
    EXPECT_TRUE(std::isinf(ZNumberFormatter::ParseNumber(QStringLiteral("99E308"))));

    // What the program writes of the ends of the range, as documents keep it and as the
    // formatter shows it, reads back unchanged.
    using Limits = std::numeric_limits<double>;
    for (double written : {Limits::max(), -Limits::max(), Limits::min(), Limits::denorm_min(),
                           1e307, 9.87654321e-300, 0.1, 656.3}) {
        SCOPED_TRACE(written);
        bool invalid = true;
        EXPECT_EQ(ZNumberFormatter::ParseNumber(QString::number(written, 'g', 17), &invalid),
                  written);
        EXPECT_FALSE(invalid);
    }
}

} // namespace
