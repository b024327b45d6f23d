// Test languages for number and date output.
#include "tests/foundation/language_environment.h"

#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "tests/support/string_file.h"

#include <gtest/gtest.h>

namespace FoundationTest {

namespace {

using TestSupport::StringLine;

QString Flag(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

QStringList FileLines(const TestLanguage& language)
{
    const QChar lineFeedSymbol(0x240A);
    return {
        QStringLiteral("//\t=== %1 ===").arg(language.description),
        StringLine(QStringLiteral("STR_PRIMARY_LANGUAGE_ID"), 5000, language.primaryId),
        StringLine(QStringLiteral("STR_SUB_LANGUAGE_ID"), 5001, QStringLiteral("0x01")),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION"), 5002, language.description),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_ABBREVIATION"), 5003, language.abbreviation),
        StringLine(QStringLiteral("STR_DECIMAL_POINT"), 5004, language.decimalPoint),
        StringLine(QStringLiteral("STR_NUMERIC_SEPERATOR"), 5005, language.groupSeparator),
        StringLine(QStringLiteral("STR_FUNCTION_ARGUMENT_SEPARATOR"), 5006, QStringLiteral(";")),
        StringLine(QStringLiteral("STR_HOURS_MINUTES_SEPARATOR"), 5007, language.hoursMinutes),
        StringLine(QStringLiteral("STR_MINUTES_SECONDS_SEPARATOR"), 5008, language.minutesSeconds),
        StringLine(QStringLiteral("STR_NUMERIC_DATE_SEPARATOR"), 5009, language.dateSeparator),
        StringLine(QStringLiteral("STR_DEFAULT_DATE_COMPONENT_ORDER"), 5010, language.dateOrder),
        StringLine(QStringLiteral("STR_24_HOUR_CLOCK_BOOLEAN"), 5011,
                   Flag(language.twentyFourHour)),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION2"), 5012, language.description),
        StringLine(QStringLiteral("STR_UI_LAYOUT_RIGHT_TO_LEFT"), 5021, Flag(language.rightToLeft)),
        // The number texts of the English table; every test language shares them.
        StringLine(QStringLiteral("STR_CALCULATOR_OPERATOR_TOKEN_ADDITION"), 9054,
                   QStringLiteral("+")),
        StringLine(QStringLiteral("STR_CALCULATOR_OPERATOR_TOKEN_SUBTRACTION"), 9055,
                   QStringLiteral("-")),
        StringLine(QStringLiteral("STR_CALCULATOR_OPERATOR_TOKEN_MULTIPLICATION"), 9056,
                   QStringLiteral("*")),
        StringLine(QStringLiteral("STR_CALCULATOR_OPERATOR_TOKEN_MULTIPLICATION_X"), 9057,
                   QStringLiteral("x")),
        StringLine(QStringLiteral("STR_CALCUALTOR_OPERATOR_TOKEN_EXPONENTIATION"), 9060,
                   QStringLiteral("^")),
        StringLine(QStringLiteral("STR_CALCUALTOR_OPERATOR_TOKEN_RORIROREDA_NOTATION_E"), 9064,
                   QStringLiteral("E")),
        StringLine(QStringLiteral("STR_CALCUALTOR_VALUE_RESULT_POSITIVE_INFINITY"), 9070,
                   QString(QChar(0x221E))),
        StringLine(QStringLiteral("STR_CALCUALTOR_VALUE_RESULT_NEGATIVE_INFINITY"), 9071,
                   QStringLiteral("-") + QChar(0x221E)),
        StringLine(QStringLiteral("STR_CALCUALTOR_VALUE_RESULT_NOT_A_NUMBER"), 9072,
                   QStringLiteral("NAN")),
        StringLine(QStringLiteral("STR_NUMERIC_VALUE_USING_10_TO_THE_POWER_FORMAT"), 9097,
                   QStringLiteral("%1x10%2")),
        StringLine(QStringLiteral("STR_NUMERIC_VALUE_USING_STAR_10_TO_THE_POWER_FORMAT"), 9098,
                   QStringLiteral("%1*10%2")),
        StringLine(QStringLiteral("STR_NUMERIC_VALUE_USING_E_NOTATION_NEG_EXP_FORMAT"), 9100,
                   QStringLiteral("%1E%2")),
        StringLine(QStringLiteral("STR_NUMERIC_VALUE_USING_10_TO_THE_POWER_FORMAT_INDIC"), 9104,
                   QStringLiteral("%2") + QChar(0x0661) + QChar(0x0660) + QStringLiteral(" x%1")),
        StringLine(QStringLiteral("STR_NUMERIC_VALUE_USING_STAR_10_TO_THE_POWER_FORMAT_INDIC"),
                   9105,
                   QStringLiteral("%2") + QChar(0x0661) + QChar(0x0660) + QStringLiteral(" *%1")),
        StringLine(QStringLiteral("STR_SINGLE_LINE_NAME_AND_UNIT_FORMAT"), 10010,
                   QStringLiteral("%1 (%2)")),
        StringLine(QStringLiteral("STR_MULTI_LINE_NAME_AND_UNIT_FORMAT"), 10011,
                   QStringLiteral("%1") + lineFeedSymbol + QStringLiteral("(%2)")),
    };
}

} // namespace

TestLanguage EnglishLanguage()
{
    TestLanguage language;
    language.abbreviation = QStringLiteral("enu");
    language.description = QStringLiteral("English");
    language.primaryId = QStringLiteral("0x09");
    return language;
}

TestLanguage GermanLanguage()
{
    TestLanguage language;
    language.abbreviation = QStringLiteral("dex");
    language.description = QStringLiteral("Deutsch");
    language.primaryId = QStringLiteral("0x07");
    language.decimalPoint = QStringLiteral(",");
    language.groupSeparator = QStringLiteral(".");
    language.dateSeparator = QStringLiteral(".");
    language.dateOrder = QStringLiteral("DD_MM_YYYY");
    language.twentyFourHour = true;
    return language;
}

TestLanguage ArabicLanguage()
{
    TestLanguage language;
    language.abbreviation = QStringLiteral("arx");
    language.description = QString::fromUtf8("العربية");
    language.primaryId = QStringLiteral("0x01");
    language.decimalPoint = QString(QChar(0x066B));
    language.groupSeparator = QString(QChar(0x066C));
    language.dateOrder = QStringLiteral("DD_MM_YYYY");
    language.rightToLeft = true;
    return language;
}

TestLanguage HebrewLanguage()
{
    TestLanguage language;
    language.abbreviation = QStringLiteral("heb");
    language.description = QString::fromUtf8("עברית");
    language.primaryId = QStringLiteral("0x0d");
    language.dateOrder = QStringLiteral("DD_MM_YYYY");
    language.twentyFourHour = true;
    language.rightToLeft = true;
    return language;
}

LanguageEnvironment::LanguageEnvironment()
{
    m_application = GetSettingsApplicationName();
    m_resources = GetResourcePath();
    SetSettingsApplicationName(QStringLiteral("Lumetra"));
    SetResourcePath(QDir(m_folder.Path()));
    m_locale.info = TestSupport::EnglishUnitedStatesLocale();
    ZLocaleSettings::Instance().SetSystemLocaleProvider(&m_locale);
    Add(EnglishLanguage());
    Add(GermanLanguage());
    Add(ArabicLanguage());
    Add(HebrewLanguage());
    Select(QStringLiteral("enu"));
}

LanguageEnvironment::~LanguageEnvironment()
{
    ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr);
    SetSettingsApplicationName(m_application);
    SetResourcePath(m_resources);
}

void LanguageEnvironment::Add(const TestLanguage& language)
{
    ASSERT_TRUE(m_folder.Write(QStringLiteral("Strings/Lumetra_%1.txt").arg(language.abbreviation),
                               TestSupport::Utf16StringFile(FileLines(language))));
}

void LanguageEnvironment::Select(const QString& abbreviation, bool nativeDigits)
{
    m_locale.info.nativeDigits = nativeDigits ? ArabicIndicDigits() : QStringLiteral("0123456789");
    ZLocaleSettings& locale = ZLocaleSettings::Instance();
    locale.FindLanguageFiles(abbreviation, false);
    ASSERT_EQ(locale.GetLanguageAbbreviation(), abbreviation);
    ASSERT_TRUE(ZResourceManager::LoadStringTable(QStringLiteral("Lumetra")));
    ZNumberFormatter::LoadSymbolsFromStringTable();
}

} // namespace FoundationTest
