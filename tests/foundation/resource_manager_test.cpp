// String tables and calculator token tables read from small files in the shipped format.
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "platform/system_locale.h"
#include "tests/support/log_capture.h"
#include "tests/support/string_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::StringLine;

// A fixed answer for the user's system language and separators, so the results do not depend on
// the machine the tests run on.
class EnglishSystemLocale : public Platform::ISystemLocale {
public:
    Platform::SystemLocaleInfo UserDefaultLocale() const override
    {
        Platform::SystemLocaleInfo info;
        info.localeId = 0x0409;
        info.abbreviatedLanguageName = QStringLiteral("ENU");
        info.decimalSeparator = QStringLiteral(".");
        info.thousandSeparator = QStringLiteral(",");
        info.listSeparator = QStringLiteral(",");
        info.nativeDigits = QStringLiteral("0123456789");
        return info;
    }
};

// Builds the rows that open the string file of a test language: ids 5000 to 5012 and 5021, with
// the language's id, name and abbreviation filled in. A test appends its own rows after these, so
// a row of its own with one of these ids would replace the text given here.
QStringList Header(const QString& abbreviation, const QString& description, const QString& primary)
{
    return {
        QStringLiteral("//\t================ %1 ================").arg(description),
        StringLine(QStringLiteral("STR_PRIMARY_LANGUAGE_ID"), 5000, primary),
        StringLine(QStringLiteral("STR_SUB_LANGUAGE_ID"), 5001, QStringLiteral("0x01")),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION"), 5002, description),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_ABBREVIATION"), 5003, abbreviation),
        StringLine(QStringLiteral("STR_DECIMAL_POINT"), 5004, QStringLiteral(".")),
        StringLine(QStringLiteral("STR_NUMERIC_SEPERATOR"), 5005, QStringLiteral(",")),
        StringLine(QStringLiteral("STR_FUNCTION_ARGUMENT_SEPARATOR"), 5006, QStringLiteral(",")),
        StringLine(QStringLiteral("STR_HOURS_MINUTES_SEPARATOR"), 5007, QStringLiteral(":")),
        StringLine(QStringLiteral("STR_MINUTES_SECONDS_SEPARATOR"), 5008, QStringLiteral(":")),
        StringLine(QStringLiteral("STR_NUMERIC_DATE_SEPARATOR"), 5009, QStringLiteral("/")),
        StringLine(QStringLiteral("STR_DEFAULT_DATE_COMPONENT_ORDER"), 5010,
                   QStringLiteral("MM_DD_YYYY")),
        StringLine(QStringLiteral("STR_24_HOUR_CLOCK_BOOLEAN"), 5011, QStringLiteral("False")),
        StringLine(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION2"), 5012, description),
        StringLine(QStringLiteral("STR_UI_LAYOUT_RIGHT_TO_LEFT"), 5021, QStringLiteral("False")),
    };
}

// Points the application name, the resource folder and the system locale, which are process-wide
// settings, at values owned by the test, and undoes this afterwards. The string table and the
// token tables are not reset, so a test has to load its strings first and to allow for tokens that
// earlier loads left.
class ResourceManagerTest : public ::testing::Test {
protected:
    ResourceManagerTest()
    {
        m_application = GetSettingsApplicationName();
        m_resources = GetResourcePath();
        SetSettingsApplicationName(QStringLiteral("Lumetra"));
        SetResourcePath(QDir(m_temp.Path()));
        // The locale settings are given the address of a member, so the destructor has to take it
        // out again before m_system is destroyed.
        ZLocaleSettings::Instance().SetSystemLocaleProvider(&m_system);
    }
    ~ResourceManagerTest() override
    {
        ZResourceManager::SetStringIdMode(false);
        ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr);
        SetSettingsApplicationName(m_application);
        SetResourcePath(m_resources);
    }

    // Writes the language's string file, makes it the current language and loads it.
    bool LoadLanguage(const QString& abbreviation, const QString& description,
                      const QStringList& lines, const QString& primary = QStringLiteral("0x09"))
    {
        const QString name = QStringLiteral("Strings/Lumetra_%1.txt").arg(abbreviation);
        if (!m_temp.Write(name, TestSupport::Utf16StringFile(
                                    Header(abbreviation, description, primary) + lines)))
            return false;
        // The file has to be on disk before FindLanguageFiles looks for it. The abbreviation is
        // then checked before loading: if the settings had settled on another language,
        // LoadStringTable would not read the file just written, and the && skips the load in that
        // case.
        ZLocaleSettings::Instance().FindLanguageFiles(abbreviation, true);
        return ZLocaleSettings::Instance().GetLanguageAbbreviation() == abbreviation &&
               ZResourceManager::LoadStringTable(QStringLiteral("Lumetra"));
    }

    bool WriteTokens(const QStringList& lines)
    {
        return m_temp.Write(QStringLiteral("Strings/Lumetra_calc_tokens.txt"),
                            TestSupport::Utf16StringFile(lines));
    }

    TestSupport::TempFolder m_temp;
    EnglishSystemLocale m_system;
    QString m_application;
    QDir m_resources;
};

const QString kBad = QStringLiteral("bad resource ID");

} // namespace

TEST_F(ResourceManagerTest, LineFormsOfTheStringFile)
{
    // The rows are tab-separated as key, id and text. Rows with four fields, without a tab or
    // starting with a slash are expected to be left out, while a row with just a key and an id
    // gives an empty text. U+0D0A in STR_JOINER is a single character whose two bytes have the
    // values of a carriage return and a line feed, so splitting the UTF-16 file byte by byte would
    // cut that row in two.
    ASSERT_TRUE(
        LoadLanguage(QStringLiteral("enu"), QStringLiteral("English"),
                     {
                         QStringLiteral("STR_OK\t 5013\tOK"),
                         QStringLiteral("STR_ONLY_KEY\t77"),
                         QStringLiteral("STR_FOUR_FIELDS\t 78\ta\tb"),
                         QStringLiteral("STR_NO_TAB 79 text"),
                         QStringLiteral(""),
                         QStringLiteral("//\tSTR_COMMENT\t 80\ttext"),
                         QStringLiteral("/STR_SLASH\t 81\ttext"),
                         QStringLiteral("STR_DUP\t 100\tx"),
                         QStringLiteral("STR_DUP\t 100\ty"),
                         QStringLiteral("STR_PADDED\t  82  \tpadded id"),
                         QStringLiteral("STR_NOT_A_NUMBER\tabc\tstored under zero"),
                         QString::fromUtf8("STR_MULTI_LINE_NAME_AND_UNIT_FORMAT\t 10011\t%1␊(%2)"),
                         QStringLiteral("STR_MARKS\t 83\ta~b~"),
                         QString::fromUtf8("STR_JOINER\t 84\tx\u200Dy \u0D0A"),
                         QStringLiteral("STR_BLANK_TEXT\t 85\t "),
                     }));
    struct Case {
        int id;
        QString text;
    };
    // The id field is trimmed (82) and one that is no number counts as 0, but the text is kept
    // untrimmed, even a single space (85). For a repeated id the last row wins (100). In the text
    // the symbol ␊ becomes a line feed and ~ a right-to-left mark, U+200F. 5003 comes from the
    // header rows, and 5014 is in no row.
    const Case cases[] = {
        {5013, QStringLiteral("OK")},
        {5003, QStringLiteral("enu")},
        {77, QString()},
        {78, kBad},
        {79, kBad},
        {80, kBad},
        {81, kBad},
        {100, QStringLiteral("y")},
        {82, QStringLiteral("padded id")},
        {0, QStringLiteral("stored under zero")},
        {10011, QStringLiteral("%1\n(%2)")},
        {83, QStringLiteral("a\u200Fb\u200F")},
        {84, QString::fromUtf8("x\u200Dy \u0D0A")},
        {85, QStringLiteral(" ")},
        {5014, kBad},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZResourceManager::GetString(c.id), c.text) << c.id;
}

TEST_F(ResourceManagerTest, TildeIsAWordBreakInThai)
{
    // The same ~ that the English file turns into U+200F becomes U+200B, a zero-width space, here,
    // so the replacement depends on the language. Thai is written without spaces between words,
    // and this character permits a line break there.
    ASSERT_TRUE(LoadLanguage(QStringLiteral("tha"), QString::fromUtf8("ภาษาไทย"),
                             {QString::fromUtf8("STR_OK\t 5013\tตก~ลง")}, QStringLiteral("0x1e")));
    EXPECT_EQ(ZResourceManager::GetString(5013), QString::fromUtf8("ตก\u200Bลง"));
}

TEST_F(ResourceManagerTest, StringIdModeAppendsTheKey)
{
    const QStringList lines = {QStringLiteral("STR_CANCEL\t 5014\tCancel"),
                               QStringLiteral("STR_ONLY_KEY\t77")};
    // The mode must be set before the load, because the key is joined to the text while the table
    // is read, not when a string is fetched.
    ZResourceManager::SetStringIdMode(true);
    ASSERT_TRUE(LoadLanguage(QStringLiteral("enu"), QStringLiteral("English"), lines));
    EXPECT_EQ(ZResourceManager::GetString(5014), QStringLiteral("Cancel(STR_CANCEL)"));
    EXPECT_EQ(ZResourceManager::GetString(77), QString());
    // The text as the file has it stays at hand for what is no label.
    EXPECT_EQ(ZResourceManager::GetPlainString(5014), QStringLiteral("Cancel"));
    EXPECT_EQ(ZResourceManager::GetPlainString(77), QString());
    EXPECT_EQ(ZResourceManager::GetPlainString(78), QStringLiteral("bad resource ID"));

    // Switching the mode off changes nothing until the next load.
    ZResourceManager::SetStringIdMode(false);
    EXPECT_EQ(ZResourceManager::GetString(5014), QStringLiteral("Cancel(STR_CANCEL)"));
    ASSERT_TRUE(ZResourceManager::LoadStringTable(QStringLiteral("Lumetra")));
    EXPECT_EQ(ZResourceManager::GetString(5014), QStringLiteral("Cancel"));
    EXPECT_EQ(ZResourceManager::GetPlainString(5014), QStringLiteral("Cancel"));
}

TEST_F(ResourceManagerTest, FailedLoadLeavesAnEmptyTable)
{
    ASSERT_TRUE(LoadLanguage(QStringLiteral("enu"), QStringLiteral("English"),
                             {QStringLiteral("STR_OK\t 5013\tOK")}));
    const QString held = ZResourceManager::GetString(5013);

    EXPECT_FALSE(ZResourceManager::LoadStringTable(QStringLiteral("Missing")));
    // The old table is dropped even though the load failed: both the test's own row and a header
    // row are gone, so no strings of the earlier file stay behind.
    EXPECT_EQ(ZResourceManager::GetString(5013), kBad);
    EXPECT_EQ(ZResourceManager::GetString(5000), kBad);
    EXPECT_EQ(held, QStringLiteral("OK"));
}

TEST_F(ResourceManagerTest, Utf8FileWithoutByteOrderMark)
{
    const QStringList lines = Header(QStringLiteral("frf"), QString::fromUtf8("Français (France)"),
                                     QStringLiteral("0x0c"))
                              << QString::fromUtf8("STR_YES\t 5015\tOui, ça marche");
    // Written as plain UTF-8 bytes instead of through Utf16StringFile, so the encoding has to be
    // recognised without a mark. The last row has no line end and must be read all the same.
    ASSERT_TRUE(m_temp.Write(QStringLiteral("Strings/Lumetra_frf.txt"),
                             lines.join(QStringLiteral("\r\n")).toUtf8()));
    ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("frf"), true);
    ASSERT_TRUE(ZResourceManager::LoadStringTable(QStringLiteral("Lumetra")));
    EXPECT_EQ(ZResourceManager::GetString(5015), QString::fromUtf8("Oui, ça marche"));
}

TEST_F(ResourceManagerTest, ResourcePaths)
{
    const QString root = m_temp.Path();
    // The last argument decides whether the abbreviation becomes part of the name; with false it
    // is ignored although one is passed.
    EXPECT_EQ(ZResourceManager::BuildResourceFilePath(QStringLiteral("Strings/Lumetra"),
                                                      QStringLiteral("txt"), QStringLiteral("enu"),
                                                      true),
              root + QStringLiteral("/Strings/Lumetra_enu.txt"));
    EXPECT_EQ(ZResourceManager::BuildResourceFilePath(QStringLiteral("Strings/Lumetra"),
                                                      QStringLiteral("txt"), QStringLiteral("enu"),
                                                      false),
              root + QStringLiteral("/Strings/Lumetra.txt"));
    EXPECT_EQ(ZResourceManager::GetImagePath(QStringLiteral("record.png")),
              root + QStringLiteral("/Images/record.png"));

    // A path starting with :/ lies in Qt's built-in resources, and the same folder rule applies
    // there. The destructor puts the former path back.
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    EXPECT_EQ(ZResourceManager::GetImagePath(QStringLiteral("record.png")),
              QStringLiteral(":/Resources/Images/record.png"));
}

namespace {

QHash<int, QStringList> FunctionTokensById()
{
    QHash<int, QStringList> byId;
    for (int index = 0; index < ZResourceManager::GetFunctionTokenCount(); ++index) {
        int id = -1;
        const QStringList tokens = ZResourceManager::GetFunctionTokens(index, id);
        byId.insert(id, tokens);
    }
    return byId;
}

} // namespace

// The token tables live for the whole process and loads add to them, so every expectation is
// taken relative to what earlier loads left.
TEST_F(ResourceManagerTest, CalculatorTokenColumns)
{
    const QHash<int, QStringList> functionsBefore = FunctionTokensById();
    const int pairsBefore = ZResourceManager::GetLanguagePairs().size();
    const int recordsBefore = ZResourceManager::GetLocalizedTokenCount();
    ASSERT_TRUE(WriteTokens({
        QStringLiteral("// calculator tokens"),
        QStringLiteral("STR_CALCULATOR_FUNCTION_TOKEN_EARLY\t 9009\tearly"), // before the pairs
        QStringLiteral("LanguagePairs\t0x09,0x01\t7,1\tnot a pair\t0x0c,0x01"),
        QStringLiteral("STR_CALCULATOR_FUNCTION_TOKEN_SINE\t 9010\tsin"),
        QStringLiteral("STR_CALCULATOR_FUNCTION_TOKEN_COSINE\t 9011\tcos\tcos\tcos\tcosh"),
        QStringLiteral("STR_CALCULATOR_FUNCTION_TOKEN_SHORT\t 9012"),
        QStringLiteral("STR_GR19_CALCULATOR_FUNCTION_TOKEN_SINE\t 9010\tsin\t\tSin"),
        QStringLiteral("STR_GR19_CALCULATOR_FUNCTION_TOKEN_TAN\t 9015\ttan"),
        QStringLiteral("OTHER_ROW\t 9016\tx\ty"),
    }));
    ASSERT_TRUE(ZResourceManager::LoadCalculatorTokens(QStringLiteral("Lumetra")));

    const QList<quint16> pairs = ZResourceManager::GetLanguagePairs();
    // A pair is primary language and sublanguage, combined as sublanguage × 1024 + primary: 0x09
    // and 0x01 give 0x0400 + 0x09 = 0x0409. Both hexadecimal and decimal numbers are read, and a
    // field that is no pair is skipped without leaving a place for it.
    EXPECT_EQ(pairs.mid(pairsBefore), (QList<quint16>{0x0409, 0x0407, 0x040c}));

    QHash<int, QStringList> functions = FunctionTokensById();
    // 9009 stands before the LanguagePairs row, 9012 has no token and 9016 has a key of another
    // kind, so none of them becomes a function.
    EXPECT_FALSE(functions.contains(9009));
    EXPECT_FALSE(functions.contains(9012));
    EXPECT_FALSE(functions.contains(9016));
    // A short row repeats its last token for the remaining languages; a long one stays whole.
    QStringList sine;
    while (sine.size() < pairs.size())
        sine << QStringLiteral("sin");
    QStringList cosine = {"cos", "cos", "cos", "cosh"};
    while (cosine.size() < pairs.size())
        cosine << QStringLiteral("cosh");
    // take removes the two checked functions, so what remains can be compared with the functions
    // of earlier loads. Those may contain the same two ids, which is why they are removed from
    // that side as well.
    EXPECT_EQ(functions.take(9010), sine);
    EXPECT_EQ(functions.take(9011), cosine);
    QHash<int, QStringList> others = functionsBefore;
    others.remove(9010);
    others.remove(9011);
    QList<int> remaining = functions.keys();
    QList<int> expectedRemaining = others.keys();
    std::sort(remaining.begin(), remaining.end());
    std::sort(expectedRemaining.begin(), expectedRemaining.end());
    EXPECT_EQ(remaining, expectedRemaining);

    // An index of -1 and one equal to the count lie just outside the valid range; both give an
    // empty list and must not write to the id.
    int untouched = 42;
    EXPECT_TRUE(ZResourceManager::GetFunctionTokens(-1, untouched).isEmpty());
    EXPECT_TRUE(
        ZResourceManager::GetFunctionTokens(ZResourceManager::GetFunctionTokenCount(), untouched)
            .isEmpty());
    EXPECT_EQ(untouched, 42);

    // The empty middle column gives no record; the tangent has no function row to name it.
    ASSERT_EQ(ZResourceManager::GetLocalizedTokenCount(), recordsBefore + 3);
    struct Record {
        bool found;
        const char* canonical;
        int column;
        const char* token;
    };
    // The sine row has tokens in columns 0 and 2. The tangent row, id 9015, is counted as a record
    // but cannot be read, since no function row with that id supplies its canonical name.
    const Record records[] = {
        {true, "sin", 0, "sin"},
        {true, "sin", 2, "Sin"},
        {false, "", 0, ""},
    };
    for (int offset = 0; offset < 3; ++offset) {
        QString canonical = QStringLiteral("unset");
        quint16 language = 0xffff;
        QString token = QStringLiteral("unset");
        const Record& expected = records[offset];
        EXPECT_EQ(
            ZResourceManager::GetLocalizedToken(recordsBefore + offset, canonical, language, token),
            expected.found)
            << offset;
        if (!expected.found) {
            EXPECT_EQ(canonical, QStringLiteral("unset"));
            EXPECT_EQ(language, 0xffff);
            continue;
        }
        EXPECT_EQ(canonical, QLatin1String(expected.canonical)) << offset;
        // A column counts from the start of the whole language list, not from the pairs this file
        // added, so it is looked up without adding pairsBefore.
        EXPECT_EQ(language, pairs.at(expected.column)) << offset;
        EXPECT_EQ(token, QLatin1String(expected.token)) << offset;
    }
    // When this is the first load of the process, column 2 is this file's third valid pair and the
    // language is known outright; otherwise another pair may stand there.
    if (pairsBefore == 0) {
        QString canonical;
        quint16 language = 0;
        QString token;
        ASSERT_TRUE(
            ZResourceManager::GetLocalizedToken(recordsBefore + 1, canonical, language, token));
        EXPECT_EQ(language, 0x040c);
    }
    QString canonical;
    quint16 language = 0;
    QString token;
    EXPECT_FALSE(ZResourceManager::GetLocalizedToken(ZResourceManager::GetLocalizedTokenCount(),
                                                     canonical, language, token));

    // A second load appends pairs and records again and replaces the per-id lists.
    const int functionCount = ZResourceManager::GetFunctionTokenCount();
    // The same three pairs and three records are added once more, 3 + 3 = 6, while the function
    // ids are known already, so their count stays.
    ASSERT_TRUE(ZResourceManager::LoadCalculatorTokens(QStringLiteral("Lumetra")));
    EXPECT_EQ(ZResourceManager::GetLanguagePairs().size(), pairsBefore + 6);
    EXPECT_EQ(ZResourceManager::GetLocalizedTokenCount(), recordsBefore + 6);
    EXPECT_EQ(ZResourceManager::GetFunctionTokenCount(), functionCount);
}

TEST_F(ResourceManagerTest, TokenRowWiderThanTheLanguageListStopsAtItsEnd)
{
    QStringList row = {QStringLiteral("STR_GR19_CALCULATOR_FUNCTION_TOKEN_COSINE"),
                       QStringLiteral(" 9001"), QStringLiteral("cos"), QStringLiteral("Kos")};
    // Five columns more than the language list will hold after this load adds its two pairs.
    const int columns = ZResourceManager::GetLanguagePairs().size() + 2 + 5;
    // Columns 0 and 1 are filled by cos and Kos. With an empty list before the load the row gets 2
    // + 5 = 7 columns, of which the last five have no language.
    for (int column = 2; column < columns; ++column)
        row << QStringLiteral("cos%1").arg(column);
    ASSERT_TRUE(WriteTokens({
        QStringLiteral("LanguagePairs\t9,1\t7,1"),
        QStringLiteral("STR_CALCULATOR_FUNCTION_TOKEN_COSINE\t 9001\tcos"),
        row.join(QLatin1Char('\t')),
    }));
    const int recordsBefore = ZResourceManager::GetLocalizedTokenCount();
    TestSupport::LogCapture log;
    ASSERT_TRUE(ZResourceManager::LoadCalculatorTokens(QStringLiteral("Lumetra")));

    // Column n takes language pair n of the whole list; columns past its end give no record.
    const QList<quint16> pairs = ZResourceManager::GetLanguagePairs();
    ASSERT_EQ(pairs.size() + 5, columns);
    ASSERT_EQ(ZResourceManager::GetLocalizedTokenCount(), recordsBefore + pairs.size());
    for (int column = 0; column < pairs.size(); ++column) {
        QString canonical;
        quint16 language = 0;
        QString token;
        ASSERT_TRUE(ZResourceManager::GetLocalizedToken(recordsBefore + column, canonical, language,
                                                        token));
        EXPECT_EQ(language, pairs.at(column));
        EXPECT_EQ(token, row.at(column + 2));
    }
    // One message is expected for the whole row, not one for each of the five extra tokens.
    EXPECT_EQ(log.Texts(QtDebugMsg),
              QStringList{QStringLiteral("Calculator token row STR_GR19_CALCULATOR_FUNCTION_TOKEN_"
                                         "COSINE has more tokens than languages; the extra tokens "
                                         "are ignored")});
}

TEST_F(ResourceManagerTest, TokenFileMissingOrWithoutLanguagePairs)
{
    const QList<quint16> pairs = ZResourceManager::GetLanguagePairs();
    const int functionIds = ZResourceManager::GetFunctionTokenCount();
    // The temporary folder belongs to this test's own fixture object, and no token file has been
    // written to it yet.
    EXPECT_FALSE(ZResourceManager::LoadCalculatorTokens(QStringLiteral("Lumetra")));

    // The key is written in lower case and is not recognised, so this file counts as having no
    // language pairs. Such a load fails and adds nothing to the tables.
    ASSERT_TRUE(WriteTokens({QStringLiteral("STR_CALCULATOR_FUNCTION_TOKEN_SINE\t 9000\tsin"),
                             QStringLiteral("languagepairs\t9,1")}));
    EXPECT_FALSE(ZResourceManager::LoadCalculatorTokens(QStringLiteral("Lumetra")));
    EXPECT_EQ(ZResourceManager::GetLanguagePairs(), pairs);
    EXPECT_EQ(ZResourceManager::GetFunctionTokenCount(), functionIds);
}
