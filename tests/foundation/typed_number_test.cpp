// What a user may type as a number: one number in the notation of the language in force, or
// nothing; and the value it stands for.
#include "foundation/number_symbols.h"
#include "foundation/typed_number.h"
#include "tests/foundation/language_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using FoundationTest::LanguageEnvironment;

// Builds the symbols by hand, so the cases do not depend on the language files. The numeric
// separator is left to the callers, which each set their own.
ZNumberSymbols SymbolsWithPoint(const char* decimalPoint)
{
    ZNumberSymbols symbols;
    symbols.plusSign = QStringLiteral("+");
    symbols.minusSign = QStringLiteral("-");
    symbols.timesSymbol = QStringLiteral("x");
    symbols.starSymbol = QStringLiteral("*");
    symbols.exponentSymbol = QStringLiteral("E");
    symbols.powerSymbol = QStringLiteral("^");
    // Superscript signs are symbols of their own: an exponent written small needs them, while one
    // after "^" takes the ordinary signs.
    symbols.superscriptMinus = QString(QChar(0x207B));
    symbols.superscriptPlus = QString(QChar(0x207A));
    symbols.decimalPoint = QString::fromUtf8(decimalPoint);
    return symbols;
}

ZNumberSymbols English()
{
    ZNumberSymbols symbols = SymbolsWithPoint(".");
    // Setting a separator does not make grouping acceptable: with these symbols "1,000.5" is still
    // refused.
    symbols.numericSeparator = QStringLiteral(",");
    return symbols;
}

ZNumberSymbols German()
{
    // English with point and comma exchanged, so a reader that ignored the symbols would fail one
    // of the two sets of cases.
    ZNumberSymbols symbols = SymbolsWithPoint(",");
    symbols.numericSeparator = QStringLiteral(".");
    return symbols;
}

// Arabic-Indic digits, the Arabic decimal separator, written right to left.
ZNumberSymbols Arabic()
{
    ZNumberSymbols symbols = SymbolsWithPoint("\u066B");
    symbols.numericSeparator = QString(QChar(0x066C));
    // Allows a sign after the digits, but only when the text uses the language's own digits; the
    // Arabic cases show both outcomes.
    symbols.usesWesternDigits = false;
    symbols.rightToLeft = true;
    symbols.arabic = true;
    return symbols;
}

// The value counts only when number is true; the zeros in the refused rows are placeholders that
// are not compared.
struct TypedCase {
    const char* text;
    bool number;
    double value;
};

// Runs each text through ReadTypedNumber with the given symbols and checks the verdict, then
// either the value or that the output was left alone.
void ExpectReadings(const ZNumberSymbols& symbols, const std::vector<TypedCase>& cases)
{
    for (const TypedCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" with the decimal point \""
                                        << symbols.decimalPoint.toStdString() << "\"");
        // A number that occurs in none of the cases, so any write to the output on a refused text
        // is seen.
        constexpr double untouched = 12345.0;
        double value = untouched;
        EXPECT_EQ(ReadTypedNumber(text, symbols, &value), c.number);
        if (c.number)
            EXPECT_DOUBLE_EQ(value, c.value);
        else
            EXPECT_EQ(value, untouched);
    }
}

TEST(TypedNumber, EnglishTextsAreOneNumberOrNone)
{
    // Blanks around the number are accepted but not inside it, and an invisible left-to-right mark
    // before the sign is skipped. A bare point or sign is nothing, although ".5" and "3." are
    // numbers. After a times sign the base must be ten with an exponent, so "5x1" and "5x201" are
    // refused.
    ExpectReadings(English(), {
                                  // Numbers as users type them, and as the program shows them.
                                  {" 0.5", true, 0.5},
                                  {"0.5  ", true, 0.5},
                                  {".5", true, 0.5},
                                  {"5e-1", true, 0.5},
                                  {"0.50000", true, 0.5},
                                  {"-0.2", true, -0.2},
                                  {"1E-3", true, 0.001},
                                  {"+7", true, 7},
                                  {"3.", true, 3},
                                  {"1.5E+2", true, 150},
                                  {"1.2x10⁴", true, 12000},
                                  {"2.0x10⁻³", true, 0.002},
                                  {"1.00x10^-5", true, 1e-5},
                                  {"3*10^2", true, 300},
                                  {"\u200E-1.5", true, -1.5},
                                  {"1e300", true, 1e300},
                                  // Texts that are no number, or more than one.
                                  {"", false, 0},
                                  {"   ", false, 0},
                                  {".", false, 0},
                                  {"-", false, 0},
                                  {"+", false, 0},
                                  {"e5", false, 0},
                                  {"E", false, 0},
                                  {"1-2", false, 0},
                                  {"0.5 0.6", false, 0},
                                  {"1.6.0", false, 0},
                                  {"1,6", false, 0},
                                  {"1,000.5", false, 0},
                                  {"1 234.5", false, 0},
                                  {"abc", false, 0},
                                  {"2 mol/L", false, 0},
                                  {"12a", false, 0},
                                  {"--1", false, 0},
                                  {"+-1", false, 0},
                                  {"5-", false, 0},
                                  {"1E", false, 0},
                                  {"1E-", false, 0},
                                  {"1e5e7", false, 0},
                                  {"1E⁻3", false, 0},
                                  {"x10", false, 0},
                                  {"5x1", false, 0},
                                  {"5x201", false, 0},
                                  {"1.2x10^", false, 0},
                                  {"5²", false, 0},
                                  {"²", false, 0},
                                  {"∞", false, 0},
                              });
}

TEST(TypedNumber, AGermanUserWritesTheCommaAndThePointIsNoDecimalSign)
{
    // A point is refused outright and not dropped as a grouping sign: reading "656.3" as 6563
    // would silently change what the user meant.
    ExpectReadings(German(), {
                                 {"656,3", true, 656.3},
                                 {" 0,5", true, 0.5},
                                 {",5", true, 0.5},
                                 {"-0,2", true, -0.2},
                                 {"5e-1", true, 0.5},
                                 {"1,2x10⁴", true, 12000},
                                 {"656.3", false, 0},
                                 {"1.000,5", false, 0},
                                 {"1,6,0", false, 0},
                                 {",", false, 0},
                             });
}

TEST(TypedNumber, ALanguageWithItsOwnDigitsMayPutTheSignAfterThem)
{
    // The sign may stand before or after the language's own digits, but not on both sides. Western
    // digits are accepted with the Arabic decimal separator, yet "5-" is refused because a
    // trailing sign needs the language's digits, and "1.5" because the point is not the decimal
    // sign here.
    ExpectReadings(Arabic(), {
                                 {"١٫٥", true, 1.5},
                                 {"٥-", true, -5},
                                 {"-٥", true, -5},
                                 {"٠٫٢٥-", true, -0.25},
                                 {"1\u066B5", true, 1.5},
                                 {"5-", false, 0},
                                 {"-٥-", false, 0},
                                 {"١٫٥٫٠", false, 0},
                                 {"1.5", false, 0},
                             });
}

// A number a double cannot hold is refused, never read as another number: not as the largest
// or the smallest one, nor as infinity or zero; one that a double holds is read as written,
// whatever its written exponent, down to the subnormal numbers.
TEST(TypedNumber, ANumberBeyondADoubleIsRefusedAndOneWithinIsReadAsWritten)
{
    using Limits = std::numeric_limits<double>;
    // Three verdicts are told apart here, where the boolean reader gives the same answer for a
    // number out of range and for no number. The whole value decides, not the written exponent:
    // "0.01E310" is 1e308 and fits, while "10E308" is 1e309 and does not.
    // "2.4703282292062327E-324" lies just below half the smallest subnormal number, so it would
    // round to zero and is refused.
    const struct {
        const char* text;
        TypedNumber verdict;
        double value;
    } cases[] = {
        {"1e999", TypedNumber::OutOfRange, 0},
        {"-1e999", TypedNumber::OutOfRange, 0},
        {"1E400", TypedNumber::OutOfRange, 0},
        {"99E308", TypedNumber::OutOfRange, 0},
        {"10E308", TypedNumber::OutOfRange, 0},
        {"1000000E305", TypedNumber::OutOfRange, 0},
        {"1.8E308", TypedNumber::OutOfRange, 0},
        {"1x10^309", TypedNumber::OutOfRange, 0},
        {"1x10³⁰⁹", TypedNumber::OutOfRange, 0},
        {"1e-999", TypedNumber::OutOfRange, 0},
        {"-1e-999", TypedNumber::OutOfRange, 0},
        {"2.4703282292062327E-324", TypedNumber::OutOfRange, 0},
        {"1E-99999999", TypedNumber::OutOfRange, 0},
        {"1E99999999", TypedNumber::OutOfRange, 0},
        {"0.01E310", TypedNumber::Number, 1e308},
        {"0.1E309", TypedNumber::Number, 1e308},
        {"1.7976931348623157E308", TypedNumber::Number, Limits::max()},
        {"4.9E-324", TypedNumber::Number, Limits::denorm_min()},
        {"1E-320", TypedNumber::Number, 1e-320},
        {"100E-322", TypedNumber::Number, 1e-320},
        // Zero is a number a double holds, however it is written.
        {"0E999", TypedNumber::Number, 0},
        {"0.000E-999", TypedNumber::Number, 0},
        {"-0", TypedNumber::Number, 0},
        {"1e", TypedNumber::NotANumber, 0},
    };
    // Exponents and mantissas of any length count whole, as the C library reads them.
    const std::string zeros100k(100001, '0');
    // Forty digits are more than a 64-bit integer can hold, so an exponent parsed into one would
    // overflow and could wrap to a small, plausible value.
    const std::string nines(40, '9');
    // The string of zeros has 100001 of them. A one followed by them is 10^100001, so the exponent
    // -100003 leaves 0.01. With the zeros after the point the one stands for 10^-100002, so the
    // exponent 100004 gives 100. Mantissa and exponent must be combined before the range is
    // judged, as each alone is far outside it.
    const struct {
        // An owning string, since these texts are put together at run time and a pointer into the
        // temporary would dangle.
        std::string text;
        TypedNumber verdict;
        double value;
    } long_[] = {
        {"1" + zeros100k + "E-1000000", TypedNumber::OutOfRange, 0},
        {"0." + zeros100k + "1E1000000", TypedNumber::OutOfRange, 0},
        {"1" + zeros100k + "E-100001", TypedNumber::Number, 1},
        {"1" + zeros100k + "E-100003", TypedNumber::Number, 0.01},
        {"0." + zeros100k + "1E100004", TypedNumber::Number, 100},
        {"1E-" + nines, TypedNumber::OutOfRange, 0},
        {"1E" + nines, TypedNumber::OutOfRange, 0},
        {"0E" + nines, TypedNumber::Number, 0},
        {"1x10^-" + nines, TypedNumber::OutOfRange, 0},
    };
    // Both tables are copied into one list so that the long texts go through exactly the same
    // checks as the short ones.
    std::vector<std::pair<std::string, std::pair<TypedNumber, double>>> all;
    for (const auto& c : cases)
        all.push_back({c.text, {c.verdict, c.value}});
    for (const auto& c : long_)
        all.push_back({c.text, {c.verdict, c.value}});
    for (const auto& c : all) {
        // A text of 100000 characters would drown the failure message, so only its last 30 are
        // shown, where the exponent stands.
        SCOPED_TRACE(c.first.size() > 60 ? c.first.substr(c.first.size() - 30) : c.first);
        const QString text = QString::fromStdString(c.first);
        const TypedNumber verdict = c.second.first;
        constexpr double untouched = 12345.0;
        double value = untouched;
        // Both readers are asked about each text and must agree: ReadTypedNumber is true exactly
        // when the verdict is Number. The second call also leaves out the output pointer, which is
        // optional.
        EXPECT_EQ(JudgeTypedNumber(text, English(), &value), verdict);
        EXPECT_EQ(ReadTypedNumber(text, English()), verdict == TypedNumber::Number);
        // Compared exactly, because the tolerance of EXPECT_DOUBLE_EQ is four representable steps
        // and would accept zero in place of the smallest subnormal number. Negative zero still
        // equals the expected 0.
        if (verdict == TypedNumber::Number)
            EXPECT_EQ(value, c.second.second);
        else
            EXPECT_EQ(value, untouched);
    }
}

// A power of ten's exponent is written after "^" in decimal digits or small in superscript ones,
// and in nothing else that has a digit's value: digits right after the ten are no exponent.
TEST(TypedNumber, APowersExponentIsDecimalOrSuperscriptDigits)
{
    // "5x10^1" is 50, but "5x1000" is refused, since it could mean 5000 or a power with its mark
    // left out. Sign and digits must be in the same style: both superscript, or both ordinary
    // after "^". Circled, bracketed and fraction characters carry a numeric value in Unicode, so a
    // test for that alone would wrongly let them in.
    ExpectReadings(English(), {
                                  {"5x10^1", true, 50},
                                  {"5x10¹", true, 50},
                                  {"5x10⁻¹²", true, 5e-12},
                                  {"5x10^-2", true, 0.05},
                                  {"1x10^+2", true, 100},
                                  {"1x10⁺²", true, 100},
                                  {"2*10^5", true, 200000},
                                  {"5x1000", false, 0},
                                  {"1x102", false, 0},
                                  {"2*105", false, 0},
                                  {"1x10-2", false, 0},
                                  {"1x10+2", false, 0},
                                  {"5x10-³", false, 0},
                                  {"5x10⁻3", false, 0},
                                  {"5x10^³", false, 0},
                                  {"5x10^⁻3", false, 0},
                                  {"5x10⒈", false, 0},
                                  {"0x10⑺", false, 0},
                                  {"5x10①", false, 0},
                                  {"5x10½", false, 0},
                                  {"5x10⁴5", false, 0},
                                  {"5x104⁵", false, 0},
                              });
}

// The fields read with the symbols in force, which follow the language chosen at start.
TEST(TypedNumber, FieldsReadInTheNotationOfTheLanguageInForce)
{
    // Has to exist before the first reading, as the calls here pass no symbols and rely on the
    // language in force.
    LanguageEnvironment languages;
    double value = 0.0;
    EXPECT_TRUE(ReadTypedNumber(QStringLiteral("656.3"), &value));
    EXPECT_DOUBLE_EQ(value, 656.3);
    // The comma is refused while the point is the decimal sign; after the switch below the two
    // trade places.
    EXPECT_FALSE(ReadTypedNumber(QStringLiteral("656,3")));

    // The change takes effect with the very next call, so the symbols must not be kept from the
    // earlier readings.
    languages.Select(QStringLiteral("dex"));
    EXPECT_TRUE(ReadTypedNumber(QStringLiteral("656,3"), &value));
    EXPECT_DOUBLE_EQ(value, 656.3);
    EXPECT_FALSE(ReadTypedNumber(QStringLiteral("656.3"), &value));
    EXPECT_DOUBLE_EQ(value, 656.3);
}

} // namespace
