// Language discovery and choice: string file headers, the system locale through a fixed
// provider, the fallback chain, digits, picker items and the warnings without string files.
#include "foundation/locale_settings.h"
#include "foundation/settings.h"
#include "platform/system_locale.h"
#include "tests/foundation/language_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/string_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using FoundationTest::ArabicIndicDigits;
using FoundationTest::FixedSystemLocale;

// Puts the ten ASCII digits in, so a case that sets nothing more has Western digits. The text
// arguments pass through QLatin1String and must stay within Latin-1.
Platform::SystemLocaleInfo LocaleInfo(quint32 localeId, const char* abbreviation,
                                      const char* decimal = ".", const char* group = ",",
                                      const char* list = ",")
{
    Platform::SystemLocaleInfo info;
    info.localeId = localeId;
    info.abbreviatedLanguageName = QLatin1String(abbreviation);
    info.languageName = QStringLiteral("System language");
    info.decimalSeparator = QLatin1String(decimal);
    info.thousandSeparator = QLatin1String(group);
    info.listSeparator = QLatin1String(list);
    info.nativeDigits = QStringLiteral("0123456789");
    return info;
}

// One string file's header, with the flags and ids kept as the text that goes into the file. That
// lets a test write spellings such as "TRUE" or a translated word and see how the reader takes
// them. The helpers below fill the first five fields by position, so their order must not change.
struct Language {
    QString abbreviation;
    QString description;
    // Left empty, it makes HeaderLines repeat the description. The Spanish files set it.
    QString description2;
    QString primary;
    QString sub;
    QString decimal = QStringLiteral(".");
    QString group = QStringLiteral(",");
    QString argument = QStringLiteral(",");
    QString dateOrder = QStringLiteral("MM_DD_YYYY");
    QString twentyFourHour = QStringLiteral("False");
    QString rightToLeft = QStringLiteral("False");
};

// Header lines in the order the shipped files have them, after a banner and before ordinary
// texts.
QStringList HeaderLines(const Language& language)
{
    using TestSupport::StringLine;
    // STR_OK stands before the right-to-left flag on purpose: a reader that stopped at the first
    // ordinary text would miss the direction.
    return {
        QStringLiteral("//\t=== Lumetra string table ==="),
        StringLine(QStringLiteral("STR_PRIMARY_LANGUAGE_ID"), 5000, language.primary),
        StringLine(QStringLiteral("STR_SUB_LANGUAGE_ID"), 5001, language.sub),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION"), 5002, language.description),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_ABBREVIATION"), 5003, language.abbreviation),
        StringLine(QStringLiteral("STR_DECIMAL_POINT"), 5004, language.decimal),
        StringLine(QStringLiteral("STR_NUMERIC_SEPERATOR"), 5005, language.group),
        StringLine(QStringLiteral("STR_FUNCTION_ARGUMENT_SEPARATOR"), 5006, language.argument),
        StringLine(QStringLiteral("STR_HOURS_MINUTES_SEPARATOR"), 5007, QStringLiteral(":")),
        StringLine(QStringLiteral("STR_MINUTES_SECONDS_SEPARATOR"), 5008, QStringLiteral(":")),
        StringLine(QStringLiteral("STR_NUMERIC_DATE_SEPARATOR"), 5009, QStringLiteral("/")),
        StringLine(QStringLiteral("STR_DEFAULT_DATE_COMPONENT_ORDER"), 5010, language.dateOrder),
        StringLine(QStringLiteral("STR_24_HOUR_CLOCK_BOOLEAN"), 5011, language.twentyFourHour),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION2"), 5012,
                   language.description2.isEmpty() ? language.description : language.description2),
        StringLine(QStringLiteral("STR_OK"), 5013, QStringLiteral("OK")),
        StringLine(QStringLiteral("STR_UI_LAYOUT_RIGHT_TO_LEFT"), 5021, language.rightToLeft),
    };
}

// The ids 0x09 and 0x01 belong to system locale 0x0409, since the sub-language sits above the low
// ten bits: (1 << 10) + 9 = 0x0409.
Language English()
{
    return {QStringLiteral("enu"),
            QStringLiteral("English"),
            {},
            QStringLiteral("0x09"),
            QStringLiteral("0x01")};
}

Language German()
{
    Language german{QStringLiteral("dex"),
                    QStringLiteral("Deutsch"),
                    {},
                    QStringLiteral("0x07"),
                    QStringLiteral("0x01")};
    german.decimal = QStringLiteral(",");
    // Same symbol as the decimal point, which would make numbers ambiguous. The tests expect the
    // reader to turn this separator into a space.
    german.group = QStringLiteral(",");
    german.argument = QStringLiteral(";");
    german.dateOrder = QStringLiteral("DD_MM_YYYY");
    german.twentyFourHour = QStringLiteral("True");
    return german;
}

// Both Spanish files share the primary id 0x0a and the second description, so the sub-language has
// to tell them apart: 3 gives 0x0c0a and 2 gives 0x080a.
Language Spanish(const char* abbreviation, const QString& description, const char* sub)
{
    return {QLatin1String(abbreviation), description, QStringLiteral("Español"),
            QStringLiteral("0x0a"), QLatin1String(sub)};
}

// Keeps the default "." and "," and differs from the other files by its direction flag. Primary 1
// with sub-language 3 matches system locale 0x0c01.
Language Arabic()
{
    Language arabic{QLatin1String("arx"),
                    QString::fromUtf8("العربية"),
                    {},
                    QStringLiteral("0x01"),
                    QStringLiteral("0x03")};
    arabic.rightToLeft = QStringLiteral("True");
    return arabic;
}

// Sub-language 1 stands for 0x040c. The choice test runs on 0x080c, so this file can be reached
// there by its first two letters but not by an exact id.
Language French()
{
    return {QStringLiteral("frf"),
            QString::fromUtf8("Français (France)"),
            {},
            QStringLiteral("0x0c"),
            QStringLiteral("0x01")};
}

// Points the process-wide application name, resource path and locale object at a temporary folder
// and a fixed system locale, and puts them back afterwards. The locale object outlives the test,
// so a test first writes its string files and sets m_system.info, then calls FindLanguageFiles,
// and reads results after that.
class LocaleSettingsTest : public ::testing::Test {
protected:
    LocaleSettingsTest()
    {
        // The old name and path are read before they are replaced, as the destructor has to
        // restore them.
        m_application = GetSettingsApplicationName();
        m_resources = GetResourcePath();
        SetSettingsApplicationName(QStringLiteral("Lumetra"));
        SetResourcePath(QDir(m_temp.Path()));
        m_system.info = LocaleInfo(0x0409, "ENU");
        // The object keeps using m_system through this pointer, so a test may assign m_system.info
        // later and the next FindLanguageFiles works with the new values.
        Locale().SetSystemLocaleProvider(&m_system);
    }
    ~LocaleSettingsTest() override
    {
        // Must happen here, while m_system still exists: the members are destroyed after this
        // body, and the shared object would be left with a dangling provider.
        Locale().SetSystemLocaleProvider(nullptr);
        SetSettingsApplicationName(m_application);
        SetResourcePath(m_resources);
    }

    static ZLocaleSettings& Locale() { return ZLocaleSettings::Instance(); }

    // The file name has to carry the application name set in the constructor, or the search would
    // not find it. Lines in extra follow the header. A failed ASSERT_TRUE leaves just this helper,
    // which is why it returns void, and the calling test carries on.
    void WriteLanguage(const Language& language, const QStringList& extra = {})
    {
        ASSERT_TRUE(
            m_temp.Write(QStringLiteral("Strings/Lumetra_%1.txt").arg(language.abbreviation),
                         TestSupport::Utf16StringFile(HeaderLines(language) + extra)));
    }

    // Six languages, written in an order that differs from the sorted one the picker must show.
    // Hebrew and Czech are left out so that the fallback cases have something to miss.
    void WriteShippedLike()
    {
        WriteLanguage(English());
        WriteLanguage(German());
        WriteLanguage(Spanish("esx", QString::fromUtf8("Español (España)"), "0x03"));
        WriteLanguage(Spanish("esm", QString::fromUtf8("Español (México)"), "0x02"));
        WriteLanguage(Arabic());
        WriteLanguage(French());
    }

    TestSupport::TempFolder m_temp;
    FixedSystemLocale m_system;
    QString m_application;
    QDir m_resources;
};

} // namespace

TEST_F(LocaleSettingsTest, HeaderFillsTheLanguageEntry)
{
    WriteLanguage(German());
    ZAvailableLanguageResource entry;
    const QString path = m_temp.FilePath(QStringLiteral("Strings/Lumetra_dex.txt"));
    ASSERT_TRUE(ZLocaleSettings::ReadLanguageHeader(path, entry));

    EXPECT_EQ(entry.filePath, path);
    // The header holds the text "0x07", so the id has to be parsed as hexadecimal.
    EXPECT_EQ(entry.primaryLanguageId, 7);
    EXPECT_EQ(entry.subLanguageId, 1);
    EXPECT_EQ(entry.nativeDescription, QStringLiteral("Deutsch"));
    EXPECT_EQ(entry.abbreviation, QStringLiteral("dex"));
    EXPECT_EQ(entry.decimalPoint, QStringLiteral(","));
    EXPECT_EQ(entry.numericSeparator, QStringLiteral(" ")); // "," like the decimal point
    EXPECT_EQ(entry.functionArgumentSeparator, QStringLiteral(";"));
    EXPECT_EQ(entry.hoursMinutesSeparator, QStringLiteral(":"));
    EXPECT_EQ(entry.minutesSecondsSeparator, QStringLiteral(":"));
    EXPECT_EQ(entry.numericDateSeparator, QStringLiteral("/"));
    EXPECT_EQ(entry.dateComponentOrder, QStringLiteral("DD_MM_YYYY"));
    EXPECT_TRUE(entry.is24HourClock);
    EXPECT_FALSE(entry.rightToLeft);
    // No header line speaks of digits. Western is what an entry reports until the system's digits
    // come into play.
    EXPECT_TRUE(entry.usesWesternDigits);
}

TEST_F(LocaleSettingsTest, HeaderVariants)
{
    using TestSupport::StringLine;
    const QString dateOrderKey = QStringLiteral("STR_DEFAULT_DATE_COMPONENT_ORDER");
    // Works on a copy of the lines, so the english list can serve several cases. The tab after the
    // key makes the match exact: without it, removing a key would also remove longer keys that
    // begin with it, as STR_NATIVE_LANGUAGE_DESCRIPTION does for the one ending in 2.
    auto without = [](QStringList lines, const QString& key) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&key](const QString& line) {
                                       return line.startsWith(key + QLatin1Char('\t'));
                                   }),
                    lines.end());
        return lines;
    };
    // The two flags are read differently. "TRUE" counts as true for the direction but not for the
    // 24-hour clock, which the German file switches on with "True"; the first case therefore
    // expects true and then false.
    Language shouting = English();
    shouting.rightToLeft = QStringLiteral("TRUE");
    shouting.twentyFourHour = QStringLiteral("TRUE");
    // A word the reader does not know means false and does not make it reject the file.
    Language translatedFalse = English();
    translatedFalse.rightToLeft = QString::fromUtf8("Väärin");
    translatedFalse.twentyFourHour = QStringLiteral("FALSE");
    const QStringList english = HeaderLines(English());

    struct Case {
        const char* name;
        QByteArray bytes;
        bool accepted;
        bool rightToLeft;
        bool twentyFourHour;
        const char* dateOrder;
    };
    // A missing group separator is tolerated, a missing date order is not. The date order may come
    // after ordinary texts, but a line starting with "/" or one with four tab-separated fields
    // does not supply it, so that case is rejected although the key appears twice.
    const Case cases[] = {
        {"TRUE in capitals", TestSupport::Utf16StringFile(HeaderLines(shouting)), true, true, false,
         "MM_DD_YYYY"},
        {"translated false", TestSupport::Utf16StringFile(HeaderLines(translatedFalse)), true,
         false, false, "MM_DD_YYYY"},
        {"no group separator",
         TestSupport::Utf16StringFile(without(english, QStringLiteral("STR_NUMERIC_SEPERATOR"))),
         true, false, false, "MM_DD_YYYY"},
        {"date order last",
         TestSupport::Utf16StringFile(
             without(english, dateOrderKey)
             << StringLine(QStringLiteral("STR_CANCEL"), 5014, QStringLiteral("Cancel"))
             << StringLine(dateOrderKey, 5010, QStringLiteral("YYYY_MM_DD"))),
         true, false, false, "YYYY_MM_DD"},
        {"date order only in a comment and a four-field line",
         TestSupport::Utf16StringFile(without(english, dateOrderKey)
                                      << QStringLiteral("/") + dateOrderKey +
                                             QStringLiteral("\t 5010\tYYYY_MM_DD")
                                      << dateOrderKey + QStringLiteral("\t 5010\tYYYY_MM_DD\tx")),
         false, false, false, ""},
        {"UTF-8 without byte-order mark", (english.join(QStringLiteral("\n"))).toUtf8(), true,
         false, false, "MM_DD_YYYY"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_temp.Write(QStringLiteral("header.txt"), c.bytes));
        // A new entry for each case, so values read from the previous file cannot make a check
        // pass.
        ZAvailableLanguageResource entry;
        EXPECT_EQ(ZLocaleSettings::ReadLanguageHeader(m_temp.FilePath(QStringLiteral("header.txt")),
                                                      entry),
                  c.accepted)
            << c.name;
        // What a rejected file leaves in the entry is unspecified here, hence no checks on it.
        if (!c.accepted)
            continue;
        EXPECT_EQ(entry.rightToLeft, c.rightToLeft) << c.name;
        EXPECT_EQ(entry.is24HourClock, c.twentyFourHour) << c.name;
        EXPECT_EQ(entry.dateComponentOrder, QLatin1String(c.dateOrder)) << c.name;
        EXPECT_EQ(entry.nativeDescription, QStringLiteral("English")) << c.name;
    }
    // A path without a file gives false as well.
    ZAvailableLanguageResource entry;
    EXPECT_FALSE(
        ZLocaleSettings::ReadLanguageHeader(m_temp.FilePath(QStringLiteral("none.txt")), entry));
}

TEST_F(LocaleSettingsTest, ChoosesTheRequestedOrTheSystemLanguage)
{
    WriteShippedLike();
    struct Case {
        const char* requested;
        quint32 localeId;
        const char* systemName;
        const char* chosen;
    };
    // The cases walk down the chain: the requested abbreviation, the system's abbreviation in
    // lower case, the language id, the first two letters, and at the end English. For example
    // "ESN" with 0x0c0a has no "esn" file, and primary 0x0a with sub-language 3 leads to "esx".
    const Case cases[] = {
        {"dex", 0x0409, "ENU", "dex"}, // requested wins over an English system
        {"", 0x0409, "ENU", "enu"},
        {"", 0x0407, "DEU", "dex"}, // "deu" is no file: the language id decides
        {"", 0x0c0a, "ESN", "esx"}, // Spanish, sub-language 3
        {"", 0x080a, "ESM", "esm"},
        {"", 0x0c01, "ARE", "arx"},
        {"", 0x040d, "HEB", "enu"},    // no Hebrew file, no "he" file
        {"", 0x0405, "CSY", "enu"},    // Czech id unmapped, "cs" matches nothing
        {"", 0x080c, "FRB", "frf"},    // "frc" is missing: the first two letters find "frf"
        {"xyz", 0x0407, "DEU", "dex"}, // unavailable request falls back silently
    };
    for (const Case& c : cases) {
        // Has to precede FindLanguageFiles, which makes the choice from these values.
        m_system.info = LocaleInfo(c.localeId, c.systemName);
        TestSupport::LogCapture log;
        Locale().FindLanguageFiles(QLatin1String(c.requested), true);
        EXPECT_EQ(Locale().GetLanguageAbbreviation(), QLatin1String(c.chosen))
            << c.requested << " on " << c.systemName;
        // The picker's returned index must lead back to the same language, which ties the sorted
        // list to the current choice.
        QStringList items;
        EXPECT_EQ(Locale().GetAbbreviationAt(Locale().GetLanguagePickerItems(items, false)),
                  QLatin1String(c.chosen));
        // Falling back is normal operation, so even the unavailable "xyz" must log nothing.
        EXPECT_TRUE(log.Texts().isEmpty()) << c.systemName;
    }
}

TEST_F(LocaleSettingsTest, WithoutEnglishTheFirstListedLanguageIsChosen)
{
    WriteLanguage(German());
    WriteLanguage(French());
    // Hebrew matches neither file by name, id or first letters, and there is no English file to
    // end the chain.
    m_system.info = LocaleInfo(0x040d, "HEB");
    Locale().FindLanguageFiles(QString(), true);
    EXPECT_EQ(Locale().GetLanguageAbbreviation(), QStringLiteral("dex")); // "Deutsch" sorts first
}

TEST_F(LocaleSettingsTest, LanguageAnswersWithTheSystemNumberFormatWhenAsked)
{
    WriteShippedLike();
    m_system.info = LocaleInfo(0x0409, "ENU", ".", ",", ",");

    // With false as second argument the number symbols come from the language file. The space is
    // the replaced "," group separator.
    Locale().FindLanguageFiles(QStringLiteral("dex"), false);
    EXPECT_EQ(Locale().GetDecimalPoint(), QStringLiteral(","));
    EXPECT_EQ(Locale().GetNumericSeparator(), QStringLiteral(" "));
    EXPECT_EQ(Locale().GetFunctionArgumentSeparator(), QStringLiteral(";"));

    // With true the decimal point, group separator and argument separator come from the system
    // instead, here the English ones.
    Locale().FindLanguageFiles(QStringLiteral("dex"), true);
    EXPECT_EQ(Locale().GetDecimalPoint(), QStringLiteral("."));
    EXPECT_EQ(Locale().GetNumericSeparator(), QStringLiteral(","));
    EXPECT_EQ(Locale().GetFunctionArgumentSeparator(), QStringLiteral(","));
    // Everything else still comes from the German file.
    EXPECT_EQ(Locale().GetDateComponentOrder(), QStringLiteral("DD_MM_YYYY"));
    EXPECT_EQ(Locale().GetDateSeparator(), QStringLiteral("/"));
    EXPECT_EQ(Locale().GetHoursMinutesSeparator(), QStringLiteral(":"));
    EXPECT_EQ(Locale().GetMinutesSecondsSeparator(), QStringLiteral(":"));
    EXPECT_TRUE(Locale().Is24HourClock());
    // Follows the chosen file, 7 and sub-language 1, and not the system's 0x0409.
    EXPECT_EQ(Locale().GetLanguageID(), 0x0407);
    EXPECT_FALSE(Locale().IsRightToLeft());
    EXPECT_FALSE(Locale().IsArabic());
}

TEST_F(LocaleSettingsTest, NativeDigitsOfTheSystemApplyToEveryLanguage)
{
    WriteShippedLike();
    struct Case {
        const char* name;
        QString digits;
        bool western;
        QString reported;
    };
    // Digits count as native when there are exactly ten and they are not the ASCII ones. In the
    // other cases the language is reported as Western with an empty digit string; the nine-digit
    // text shows that a partial set is dropped whole.
    const Case cases[] = {
        {"Arabic-Indic", ArabicIndicDigits(), false, ArabicIndicDigits()},
        {"ASCII", QStringLiteral("0123456789"), true, QString()},
        {"not ten digits", ArabicIndicDigits().left(9), true, QString()},
    };
    for (const Case& c : cases) {
        m_system.info = LocaleInfo(0x0c01, "ARE");
        // Comes after LocaleInfo, which fills in ASCII digits and would overwrite the case's own.
        m_system.info.nativeDigits = c.digits;
        // The digits do not depend on whether the system's number format is asked for.
        for (bool applyFormat : {true, false}) {
            Locale().FindLanguageFiles(QString(), applyFormat);
            EXPECT_EQ(Locale().GetLanguageAbbreviation(), QStringLiteral("arx")) << c.name;
            EXPECT_EQ(Locale().UsesWesternDigits(), c.western) << c.name;
            EXPECT_EQ(Locale().GetNativeDigits(), c.reported) << c.name;
        }
        // Switching to English must leave the digits alone, because they belong to the system and
        // not to the language.
        ASSERT_TRUE(Locale().SelectLanguageByAbbreviation(QStringLiteral("enu")));
        EXPECT_EQ(Locale().UsesWesternDigits(), c.western) << c.name;
        EXPECT_EQ(Locale().GetNativeDigits(), c.reported) << c.name;
    }
}

TEST_F(LocaleSettingsTest, PickerItemsAreSortedAndMarkedWithTheirDirection)
{
    WriteShippedLike();
    // U+202A and U+202B open a left-to-right and a right-to-left run, so names of both directions
    // display properly in one list.
    const QChar ltr(0x202A);
    const QChar rtl(0x202B);

    Locale().FindLanguageFiles(QStringLiteral("esm"), true);
    QStringList items;
    const int current = Locale().GetLanguagePickerItems(items, false);
    const QStringList expected = {
        ltr + QStringLiteral("Deutsch"),
        ltr + QStringLiteral("English"),
        ltr + QString::fromUtf8("Español (España)"),
        ltr + QString::fromUtf8("Español (México)"),
        ltr + QString::fromUtf8("Français (France)"),
        rtl + QString::fromUtf8("العربية"),
    };
    EXPECT_EQ(items, expected);
    // Index 3 is Español (México), the selected "esm", counted from zero in the sorted list.
    EXPECT_EQ(current, 3);
    EXPECT_EQ(Locale().GetAbbreviationAt(5), QStringLiteral("arx"));
    // Positions outside the list, on either side, give an empty string and not an error.
    EXPECT_EQ(Locale().GetAbbreviationAt(6), QString());
    EXPECT_EQ(Locale().GetAbbreviationAt(-1), QString());

    // With true the second description is used, so the entry at position 2 loses its country. The
    // list is replaced, not extended, which keeps the positions valid.
    Locale().GetLanguagePickerItems(items, true);
    EXPECT_EQ(items.at(2), ltr + QString::fromUtf8("Español"));

    ASSERT_TRUE(Locale().SelectLanguageByAbbreviation(QStringLiteral("arx")));
    EXPECT_TRUE(Locale().IsRightToLeft());
    EXPECT_TRUE(Locale().IsArabic());
    EXPECT_EQ(Locale().GetLanguagePickerItems(items, false), 5);
    // Once a right-to-left language is current, the names come without direction marks.
    EXPECT_EQ(items.at(0), QStringLiteral("Deutsch"));
    EXPECT_EQ(items.at(5), QString::fromUtf8("العربية"));

    // Six entries have the indices 0 to 5, so 6 is refused. Index 1 is English.
    EXPECT_FALSE(Locale().SelectLanguageByIndex(6));
    EXPECT_TRUE(Locale().SelectLanguageByIndex(1));
    EXPECT_EQ(Locale().GetLanguageAbbreviation(), QStringLiteral("enu"));
}

TEST_F(LocaleSettingsTest, WarnsWhenNoStringFilesAreFound)
{
    // German symbols differ from the "." and "," defaults, so the checks below can tell that the
    // answers come from the system.
    m_system.info = LocaleInfo(0x0407, "DEU", ",", ".", ";");
    const QString noCandidates =
        QStringLiteral("WARNING: No candidate resource string files found!");
    const QString noLanguages = QStringLiteral("WARNING: No language resource string files found!");
    const QString notLoaded =
        QStringLiteral("WARNING: Language resource string file did not load!");

    {
        // The inner block ends this capture before the second one starts further down.
        TestSupport::LogCapture log;
        Locale().FindLanguageFiles(QStringLiteral("dex"), true);
        // The order matters: no candidates, hence no languages, hence nothing loaded.
        EXPECT_EQ(log.Texts(QtDebugMsg), (QStringList{noCandidates, noLanguages, notLoaded}));
    }
    // No language is current: the system locale's values answer.
    EXPECT_EQ(Locale().GetLanguageAbbreviation(), QStringLiteral("deu"));
    EXPECT_EQ(Locale().GetDecimalPoint(), QStringLiteral(","));
    EXPECT_EQ(Locale().GetLanguageID(), 0x0407);
    // The leftover entry shows that the picker empties the list even when it has nothing to offer.
    QStringList items{QStringLiteral("stale")};
    Locale().GetLanguagePickerItems(items, false);
    EXPECT_TRUE(items.isEmpty());

    // A candidate whose header lacks keys is not offered.
    ASSERT_TRUE(m_temp.Write(QStringLiteral("Strings/Lumetra_enu.txt"),
                             TestSupport::Utf16StringFile({QStringLiteral("STR_OK\t 5013\tOK")})));
    TestSupport::LogCapture log;
    Locale().FindLanguageFiles(QString(), true);
    // The file is now found by name, so the first warning is gone, but its header is incomplete
    // and the other two remain.
    EXPECT_EQ(log.Texts(QtDebugMsg), (QStringList{noLanguages, notLoaded}));
}

TEST_F(LocaleSettingsTest, DocumentLanguageFlag)
{
    EXPECT_TRUE(Locale().DocumentLanguageMatches());
    Locale().SetDocumentLanguageMatches(false);
    EXPECT_FALSE(Locale().DocumentLanguageMatches());
    // The flag lives in the shared object and the fixture does not reset it. Left at false, it
    // would break the first check here on a repeated run.
    Locale().SetDocumentLanguageMatches(true);
}
