// What a user may type as a number: one number in the notation of the language in force, or
// nothing; and the value it stands for.
#include "foundation/number_symbols.h"
#include "foundation/typed_number.h"
#include "tests/foundation/language_environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using FoundationTest::LanguageEnvironment;

ZNumberSymbols SymbolsWithPoint(const char* decimalPoint)
{
    ZNumberSymbols symbols;
    symbols.plusSign = QStringLiteral("+");
    symbols.minusSign = QStringLiteral("-");
    symbols.timesSymbol = QStringLiteral("x");
    symbols.starSymbol = QStringLiteral("*");
    symbols.exponentSymbol = QStringLiteral("E");
    symbols.powerSymbol = QStringLiteral("^");
    symbols.superscriptMinus = QString(QChar(0x207B));
    symbols.superscriptPlus = QString(QChar(0x207A));
    symbols.decimalPoint = QString::fromUtf8(decimalPoint);
    return symbols;
}

ZNumberSymbols English()
{
    ZNumberSymbols symbols = SymbolsWithPoint(".");
    symbols.numericSeparator = QStringLiteral(",");
    return symbols;
}

ZNumberSymbols German()
{
    ZNumberSymbols symbols = SymbolsWithPoint(",");
    symbols.numericSeparator = QStringLiteral(".");
    return symbols;
}

// Arabic-Indic digits, the Arabic decimal separator, written right to left.
ZNumberSymbols Arabic()
{
    ZNumberSymbols symbols = SymbolsWithPoint("\u066B");
    symbols.numericSeparator = QString(QChar(0x066C));
    symbols.usesWesternDigits = false;
    symbols.rightToLeft = true;
    symbols.arabic = true;
    return symbols;
}

struct TypedCase {
    const char* text;
    bool number;
    double value;
};

void ExpectReadings(const ZNumberSymbols& symbols, const std::vector<TypedCase>& cases)
{
    for (const TypedCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" with the decimal point \""
                                        << symbols.decimalPoint.toStdString() << "\"");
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

// The fields read with the symbols in force, which follow the language chosen at start.
TEST(TypedNumber, FieldsReadInTheNotationOfTheLanguageInForce)
{
    LanguageEnvironment languages;
    double value = 0.0;
    EXPECT_TRUE(ReadTypedNumber(QStringLiteral("656.3"), &value));
    EXPECT_DOUBLE_EQ(value, 656.3);
    EXPECT_FALSE(ReadTypedNumber(QStringLiteral("656,3")));

    languages.Select(QStringLiteral("dex"));
    EXPECT_TRUE(ReadTypedNumber(QStringLiteral("656,3"), &value));
    EXPECT_DOUBLE_EQ(value, 656.3);
    EXPECT_FALSE(ReadTypedNumber(QStringLiteral("656.3"), &value));
    EXPECT_DOUBLE_EQ(value, 656.3);
}

} // namespace
