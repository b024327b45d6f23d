// Number symbols of the current language and string table, and native digits both ways.
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "tests/foundation/language_environment.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using FoundationTest::LanguageEnvironment;
using FoundationTest::TestLanguage;

// Checks the symbols and date patterns that ZNumberFormatter gives for the current language, and
// its conversion to and from native digits. A test selects a language, in some cases after adding
// one of its own, and then reads the static getters, which answer from one current set of symbols
// shared by the whole process. A serial tells when another set has come into force. Because this
// state is shared, the test that needs a process without a string table stands outside the
// fixture.
class NumberSymbolsTest : public ::testing::Test {
protected:
    LanguageEnvironment m_languages;
};

using FoundationTest::Text;

TEST_F(NumberSymbolsTest, StringTableSymbolsAndLanguageSeparators)
{
    // No language has been selected yet, so these are the symbols of the language the fixture
    // starts with.
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
    EXPECT_EQ(ZNumberFormatter::GetNumericSeparator(), QStringLiteral(","));
    EXPECT_EQ(ZNumberFormatter::GetPlusSign(), QStringLiteral("+"));
    EXPECT_EQ(ZNumberFormatter::GetMinusSign(), QStringLiteral("-"));
    EXPECT_EQ(ZNumberFormatter::GetTimesSymbol(), QStringLiteral("x"));
    EXPECT_EQ(ZNumberFormatter::GetStarSymbol(), QStringLiteral("*"));
    EXPECT_EQ(ZNumberFormatter::GetExponentSymbol(), QStringLiteral("E"));
    EXPECT_EQ(ZNumberFormatter::GetPowerSymbol(), QStringLiteral("^"));
    EXPECT_EQ(ZNumberFormatter::GetTimesPowerFormat(), QStringLiteral("%1x10%2"));
    EXPECT_EQ(ZNumberFormatter::GetStarPowerFormat(), QStringLiteral("%1*10%2"));

    // The two separators change places: the comma now marks the decimals and the point groups the
    // digits.
    m_languages.Select(QStringLiteral("dex"));
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral(","));
    EXPECT_EQ(ZNumberFormatter::GetNumericSeparator(), QStringLiteral("."));

    // With the language's own digits the power patterns come from the native-digit texts.
    m_languages.Select(QStringLiteral("arx"), true);
    // In this pattern the power, %2, comes first in the string and the mantissa, %1, last, with
    // the ten in native digits between them.
    EXPECT_EQ(ZNumberFormatter::GetTimesPowerFormat(), Text("%2١٠ x%1"));
    EXPECT_EQ(ZNumberFormatter::GetStarPowerFormat(), Text("%2١٠ *%1"));
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), Text("٫"));
}

TEST_F(NumberSymbolsTest, DateAndTimePatternsFollowTheLanguage)
{
    // The position in the list is the index passed to GetDateTimeFormat; index 0 has no pattern.
    const QStringList english = {
        QString(),
        QStringLiteral("MM/dd/yyyy hh:mm:ss a"),
        QStringLiteral("yyyy"),
        QStringLiteral("MMM"),
        QStringLiteral("ddd"),
        QStringLiteral("hh:mm:ss a"),
        QStringLiteral("MMM yyyy"),
        QStringLiteral("ddd MM/dd/yyyy"),
        QStringLiteral("MM/dd/yyyy"),
    };
    for (int index = 0; index < english.size(); ++index)
        EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(index), english.at(index)) << index;
    // An index past either end gives an empty pattern.
    EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(9), QString());
    EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(-1), QString());

    m_languages.Select(QStringLiteral("dex"));
    EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(8), QStringLiteral("dd.MM.yyyy"));
    // A 24-hour language uses HH and drops the "a" marker. Patterns 1 and 7 are built around the
    // same date as pattern 8, and 1 ends in the same time as 5.
    EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(5), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(7), QStringLiteral("ddd dd.MM.yyyy"));
}

TEST_F(NumberSymbolsTest, DatePatternFromTheDateComponentOrder)
{
    struct Case {
        const char* order;
        const char* separator;
        bool twentyFourHour;
        const char* date;
        const char* dateAndTime;
    };
    // The first two orders are usable: their parts keep their length, in either letter case, and
    // are joined with the language's separator. The others have a three-letter month or year, a
    // part missing or empty, or no parts at all. They give a fixed pattern marked with "!", which
    // ignores the separators and even the 24-hour setting of the last row.
    const Case cases[] = {
        {"YYYY_MM_DD", "-", true, "yyyy-MM-dd", "yyyy-MM-dd HH.mm'ss"},
        {"m_d_yy", "/", false, "M/d/yy", "M/d/yy hh.mm'ss a"},
        {"DD_MMM_YYYY", "/", false, "!MM/dd/yy", "!MM/dd/yy hh:mm:ss a!"},
        {"DD_MM", "/", false, "!MM/dd/yy", "!MM/dd/yy hh:mm:ss a!"},
        {"DD_MM_YYY", "/", false, "!MM/dd/yy", "!MM/dd/yy hh:mm:ss a!"},
        {"DD__YYYY", "/", false, "!MM/dd/yy", "!MM/dd/yy hh:mm:ss a!"},
        {"", "/", true, "!MM/dd/yy", "!MM/dd/yy hh:mm:ss a!"},
    };
    for (const Case& c : cases) {
        TestLanguage language = FoundationTest::EnglishLanguage();
        language.abbreviation = QStringLiteral("tst");
        language.description = QStringLiteral("Test");
        language.dateOrder = QLatin1String(c.order);
        language.dateSeparator = QLatin1String(c.separator);
        language.twentyFourHour = c.twentyFourHour;
        language.hoursMinutes = QStringLiteral(".");
        language.minutesSeconds = QStringLiteral("'");
        // The language must be added before it can be selected. Each round uses the abbreviation
        // "tst" again, so the checks also require that selecting it picks up the definition just
        // added and not that of the round before.
        m_languages.Add(language);
        m_languages.Select(language.abbreviation);
        EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(8), QLatin1String(c.date)) << c.order;
        const QString dateAndTime = QLatin1String(c.dateAndTime);
        EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(1), dateAndTime) << c.order;
        // The date part holds no blank, so the first one divides date from time: "yyyy-MM-dd
        // HH.mm'ss" splits at 10 into "yyyy-MM-dd" and "HH.mm'ss". The later blank before "a"
        // stays within the time, and in the fixed pattern the closing "!" stays there too.
        const int blank = dateAndTime.indexOf(QLatin1Char(' '));
        EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(5), dateAndTime.mid(blank + 1)) << c.order;
        EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(7),
                  QStringLiteral("ddd ") + dateAndTime.left(blank))
            << c.order;
    }
}

TEST_F(NumberSymbolsTest, SymbolsAreRebuiltOnlyWhenTheLanguageChanges)
{
    // Taken before the first reads, to show that reading alone does not rebuild the symbols.
    const quint64 serial = ZNumberFormatter::GetSymbolsSerial();
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
    EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(8), QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(ZNumberFormatter::GetSymbolsSerial(), serial);

    // Switching the language directly, without the language set-up: the next reader sees it.
    ASSERT_TRUE(ZLocaleSettings::Instance().SelectLanguageByAbbreviation(QStringLiteral("dex")));
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral(","));
    // Read after a getter has run, so the switch has been noticed by then and the new serial must
    // be higher.
    const quint64 german = ZNumberFormatter::GetSymbolsSerial();
    EXPECT_GT(german, serial);
    EXPECT_EQ(ZNumberFormatter::GetDateTimeFormat(8), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(ZNumberFormatter::GetSymbolsSerial(), german);
    // The string-table part survives the rebuild.
    EXPECT_EQ(ZNumberFormatter::GetMinusSign(), QStringLiteral("-"));
}

// Sets are never freed (a reader on another thread may hold one), so symbols published again take
// the set already kept: switching back and forth, however often, keeps one set per different
// symbols.
TEST_F(NumberSymbolsTest, SymbolsPublishedAgainTakeTheSetAlreadyKept)
{
    ZNumberSymbolTexts signs;
    signs.plusSign = QStringLiteral("+");
    signs.minusSign = QStringLiteral("-");
    const ZNumberSymbolTexts none;
    // Collects the sets by address. Counting them this way works because a set is never freed, so
    // an address cannot come back for different symbols.
    std::set<const ZNumberSymbols*> seen;
    for (int round = 0; round < 200; ++round) {
        // Even rounds publish the empty texts and odd rounds the two signs. Round 199 is the last,
        // so the signs are in force for the check after the loop.
        ZNumberFormatter::SetSymbolTexts(round % 2 ? signs : none);
        seen.insert(&ZNumberSymbols::Current());
    }
    EXPECT_EQ(seen.size(), 2u) << "string-table texts";
    EXPECT_EQ(ZNumberSymbols::Current().minusSign, QStringLiteral("-"));

    seen.clear();
    quint64 serial = ZNumberFormatter::GetSymbolsSerial();
    for (int round = 0; round < 200; ++round) {
        // Round 0 takes German and the languages then alternate, so every round is a real change
        // and the serial can be required to rise each time.
        const bool german = round % 2 == 0;
        m_languages.Select(german ? QStringLiteral("dex") : QStringLiteral("enu"));
        EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(),
                  german ? QStringLiteral(",") : QStringLiteral("."));
        seen.insert(&ZNumberSymbols::Current());
        // Another set in force moves the serial on.
        const quint64 now = ZNumberFormatter::GetSymbolsSerial();
        // The serial counts changes, not sets: 200 switches raise it 200 times, although only two
        // sets are in use.
        EXPECT_GT(now, serial);
        serial = now;
    }
    EXPECT_EQ(seen.size(), 2u) << "languages";
}

TEST_F(NumberSymbolsTest, ALanguageWithoutDecimalPointKeepsThePoint)
{
    TestLanguage pointless = FoundationTest::EnglishLanguage();
    pointless.abbreviation = QStringLiteral("xpt");
    // Everything else stays as in English, so only the empty decimal point can affect the result.
    pointless.decimalPoint.clear();
    m_languages.Add(pointless);
    m_languages.Select(QStringLiteral("xpt"));

    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(2);
    // Without a point to fall back on, the two decimals would run into the number as "500".
    EXPECT_EQ(formatter.Format(5.0), QStringLiteral("5.00"));
}

// The "StringID" switch labels every text with its key, but numbers stay numbers: a negative
// scale label or a value in powers of ten reads and parses as without the switch.
TEST_F(NumberSymbolsTest, WithTheStringIdsShownNumbersKeepTheirSymbols)
{
    // The switch has to be on while the language is selected, because the texts get their keys
    // then. It is turned off again at once, before any check, and the texts still carry their
    // keys.
    ZResourceManager::SetStringIdMode(true);
    m_languages.Select(QStringLiteral("enu"));
    ZResourceManager::SetStringIdMode(false);
    // The texts carry their keys,
    EXPECT_TRUE(ZResourceManager::GetString(STR_CALCULATOR_OPERATOR_TOKEN_SUBTRACTION)
                    .endsWith(QLatin1String("(STR_CALCULATOR_OPERATOR_TOKEN_SUBTRACTION)")));
    // GetPlainString gives the same text without the key.
    EXPECT_EQ(ZResourceManager::GetPlainString(STR_CALCULATOR_OPERATOR_TOKEN_SUBTRACTION),
              QStringLiteral("-"));
    // the numbers do not.
    EXPECT_EQ(ZNumberFormatter::GetMinusSign(), QStringLiteral("-"));
    EXPECT_EQ(ZNumberFormatter::GetExponentSymbol(), QStringLiteral("E"));
    EXPECT_EQ(ZNumberFormatter::GetTimesPowerFormat(), QStringLiteral("%1x10%2"));
    ZNumberFormatter fixed;
    fixed.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    fixed.SetFixedDecimals(1);
    EXPECT_EQ(fixed.Format(-0.1), QStringLiteral("-0.1"));
    // If the labelled texts were used as symbols, a typed "-", "+" or "E" would no longer match
    // them and these would not parse.
    const struct {
        const char* text;
        double value;
    } typed[] = {{"-0.5", -0.5}, {"1.5E-3", 1.5e-3}, {"+2", 2.0}};
    for (const auto& t : typed) {
        bool invalid = true;
        EXPECT_DOUBLE_EQ(ZNumberFormatter::ParseNumber(QString::fromLatin1(t.text), &invalid),
                         t.value)
            << t.text;
        EXPECT_FALSE(invalid) << t.text;
    }
    // Selected once more with the switch off, so that the language is set up again without the
    // keys.
    m_languages.Select(QStringLiteral("enu"));
}

// Before any string table is read (a suite of its own, so its process has read none): numbers
// keep their sign and point.
TEST(NumberSymbolsBeforeAnyStringTable, NumbersKeepTheirSignAndPoint)
{
    // This text is what a lookup returns while no table has been read. With any other answer the
    // precondition is gone, and the test is skipped, not failed.
    if (ZResourceManager::GetString(STR_CALCULATOR_OPERATOR_TOKEN_SUBTRACTION) !=
        QLatin1String("bad resource ID"))
        GTEST_SKIP() << "a string table was read earlier in this process";
    // Builds the symbols with no table to take them from, so the sign and the point checked below
    // can only be defaults.
    ZNumberFormatter::UpdateSeparators();
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(1);
    EXPECT_EQ(formatter.Format(-3.5), QStringLiteral("-3.5"));
    EXPECT_EQ(ZNumberFormatter::GetMinusSign(), QStringLiteral("-"));
}

TEST_F(NumberSymbolsTest, NativeDigitsBothWays)
{
    QString english = QStringLiteral("-1.5");
    // The conversion changes the string in place; in a language without native digits in use it
    // leaves the string as it was.
    ZNumberFormatter::ToNativeDigitsIfNeeded(english);
    EXPECT_EQ(english, QStringLiteral("-1.5"));

    m_languages.Select(QStringLiteral("arx"), true);
    // Spelled out in code points: the digits one and five around the Arabic decimal separator. The
    // minus sign stays the plain one.
    const QString native = QStringLiteral("-") + QChar(0x0661) + QChar(0x066B) + QChar(0x0665);
    QString text = QStringLiteral("-1.5");
    ZNumberFormatter::ToNativeDigits(text);
    EXPECT_EQ(text, native);
    text = QStringLiteral("2.0");
    ZNumberFormatter::ToNativeDigitsIfNeeded(text);
    EXPECT_EQ(text, QString(QChar(0x0662)) + QChar(0x066B) + QChar(0x0660));

    bool invalid = true;
    EXPECT_DOUBLE_EQ(ZNumberFormatter::ParseNumber(native, &invalid), -1.5);
    EXPECT_FALSE(invalid);
    // All ten digits occur once, so a wrong mapping of any one of them changes the value.
    EXPECT_DOUBLE_EQ(ZNumberFormatter::ParseNumber(Text("١٢٣٤٥٦٧٨٩٠"), &invalid), 1234567890.0);
    EXPECT_FALSE(invalid);
}

TEST_F(NumberSymbolsTest, Utf8ConversionAndForeignCharacters)
{
    // Receives the converted text and owns its buffer. A null text or a null destination makes the
    // conversion return false.
    std::unique_ptr<char[]> out;
    EXPECT_FALSE(ZNumberFormatter::ToNativeDigitsUtf8(nullptr, &out));
    EXPECT_FALSE(ZNumberFormatter::ToNativeDigitsUtf8("12", nullptr));

    EXPECT_FALSE(ZNumberFormatter::HasForeignCharacters("123.5"));
    // Only digits and the current decimal point count as the language's own, so even a minus sign
    // is foreign, as are a comma and a native digit.
    EXPECT_TRUE(ZNumberFormatter::HasForeignCharacters("-1"));
    EXPECT_TRUE(ZNumberFormatter::HasForeignCharacters("1,5"));
    EXPECT_TRUE(ZNumberFormatter::HasForeignCharacters("١"));
    EXPECT_FALSE(ZNumberFormatter::HasForeignCharacters(nullptr));

    m_languages.Select(QStringLiteral("arx"), true);
    ASSERT_TRUE(ZNumberFormatter::ToNativeDigitsUtf8("12.5 mm", &out));
    ASSERT_TRUE(out);
    // Digits and the point are converted; the blank and the unit pass through unchanged.
    EXPECT_EQ(QString::fromUtf8(out.get()), Text("١٢٫٥ mm"));
    // Emptied first, so that the check after the next call shows that a text with nothing to
    // convert leaves no buffer behind.
    out.reset();
    EXPECT_FALSE(ZNumberFormatter::ToNativeDigitsUtf8("mm", &out));
    EXPECT_FALSE(out);

    // What is foreign depends on the language: with native digits in use, the answers for native
    // and for Western digits are the reverse of those above.
    EXPECT_FALSE(ZNumberFormatter::HasForeignCharacters("١٢٫٥"));
    EXPECT_TRUE(ZNumberFormatter::HasForeignCharacters("12.5"));
}

} // namespace
