// Checks the built-in English string table: its encoding and line layout, that it holds every
// string id exactly once with a text, and the texts that the rest of the program relies on.
#include "foundation/string_ids.h"
#include "resources/resources.h"
#include "tests/resources/resource_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace ResourceTest;

namespace {

const QString kEnglishStringTable = QStringLiteral(":/Resources/Strings/Lumetra_enu.txt");

struct Entry {
    int line = 0;
    QString key;
    int id = 0;
    QString text;
};

class EnglishTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitLumetraResources(); }

    void SetUp() override
    {
        m_bytes = ReadResource(kEnglishStringTable);
        ASSERT_FALSE(m_bytes.isEmpty()) << "cannot open " << kEnglishStringTable.toStdString();
        m_lines = DecodeCrLfLines(m_bytes);
        m_raw = EntryLines(m_lines);
        for (const TableEntry& raw : m_raw) {
            Entry entry;
            if (raw.fields.size() != 3 || !ParseId(raw.fields[1], &entry.id))
                continue;
            entry.line = raw.lineNumber;
            entry.key = raw.fields[0];
            entry.text = raw.fields[2];
            m_entries.push_back(entry);
            m_textById.insert(entry.id, entry.text);
            m_keyById.insert(entry.id, entry.key);
        }
    }

    QByteArray m_bytes;
    QStringList m_lines;
    QVector<TableEntry> m_raw;
    QVector<Entry> m_entries; // the well-formed lines
    QHash<int, QString> m_textById;
    QHash<int, QString> m_keyById;
};

} // namespace

TEST_F(EnglishTable, IsUtf16LittleEndianWithMarkAndCrLfLineEnds)
{
    ASSERT_TRUE(HasUtf16LeMark(m_bytes));
    EXPECT_EQ(m_bytes.size() % 2, 0);
    ASSERT_FALSE(m_lines.isEmpty());
    EXPECT_TRUE(m_lines.last().isEmpty()) << "the last line must end with CR LF";
    for (int i = 0; i < m_lines.size(); ++i) {
        EXPECT_FALSE(m_lines[i].contains(QLatin1Char('\r')) || m_lines[i].contains('\n'))
            << "stray CR or LF on line " << i + 1;
    }
}

TEST_F(EnglishTable, EveryEntryLineHasKeyNumericIdAndText)
{
    static const QRegularExpression keyPattern(QStringLiteral("^STR_[A-Za-z0-9_]+$"));
    ASSERT_FALSE(m_raw.isEmpty());
    for (const TableEntry& raw : m_raw) {
        const std::string where = "line " + std::to_string(raw.lineNumber);
        ASSERT_EQ(raw.fields.size(), 3) << where;
        int id = 0;
        EXPECT_TRUE(ParseId(raw.fields[1], &id)) << where;
        EXPECT_TRUE(keyPattern.match(raw.fields[0]).hasMatch()) << where;
        EXPECT_FALSE(raw.fields[2].isEmpty()) << where << " " << raw.fields[0].toStdString();
    }
}

TEST_F(EnglishTable, IdsAndKeysAreUnique)
{
    QSet<int> ids;
    QSet<QString> keys;
    for (const Entry& entry : m_entries) {
        EXPECT_FALSE(ids.contains(entry.id)) << "id " << entry.id << " twice";
        EXPECT_FALSE(keys.contains(entry.key)) << entry.key.toStdString() << " twice";
        ids.insert(entry.id);
        keys.insert(entry.key);
    }
}

TEST_F(EnglishTable, HoldsExactlyTheIdBlocksOfTheProgram)
{
    // The blocks themselves are pinned with the catalogue; the table holds each id once.
    QSet<int> expected;
    for (const StringIdKey& item : kStringIdCatalogue)
        expected.insert(item.id);
    ASSERT_EQ(std::size_t(expected.size()), kStringIdCount);

    QSet<int> actual;
    for (const Entry& entry : m_entries)
        actual.insert(entry.id);
    for (int id : expected)
        EXPECT_TRUE(actual.contains(id)) << "id " << id << " missing";
    for (int id : actual)
        EXPECT_TRUE(expected.contains(id)) << "id " << id << " is not a string id of the program";
    EXPECT_EQ(std::size_t(m_entries.size()), kStringIdCount);
}

TEST_F(EnglishTable, LanguageHeaderDescribesEnglish)
{
    const struct {
        const char* key;
        const char* value;
    } header[] = {
        {"STR_PRIMARY_LANGUAGE_ID", "0x09"},
        {"STR_SUB_LANGUAGE_ID", "0x01"},
        {"STR_NATIVE_LANGUAGE_DESCRIPTION", "English"},
        {"STR_NATIVE_LANGUAGE_ABBREVIATION", "enu"},
        {"STR_DECIMAL_POINT", "."},
        {"STR_NUMERIC_SEPERATOR", ","},
        {"STR_FUNCTION_ARGUMENT_SEPARATOR", ","},
        {"STR_HOURS_MINUTES_SEPARATOR", ":"},
        {"STR_MINUTES_SECONDS_SEPARATOR", ":"},
        {"STR_NUMERIC_DATE_SEPARATOR", "/"},
        {"STR_DEFAULT_DATE_COMPONENT_ORDER", "MM_DD_YYYY"},
        {"STR_24_HOUR_CLOCK_BOOLEAN", "False"},
    };
    QHash<QString, QString> byKey;
    for (const Entry& entry : m_entries)
        byKey.insert(entry.key, entry.text);
    for (const auto& row : header)
        EXPECT_EQ(byKey.value(QString::fromLatin1(row.key)).toStdString(), row.value) << row.key;

    // The language ids are read as hexadecimal, and English is laid out left to right.
    bool ok = false;
    EXPECT_EQ(byKey.value(QStringLiteral("STR_PRIMARY_LANGUAGE_ID")).toInt(&ok, 16), 0x09);
    EXPECT_TRUE(ok);
    EXPECT_EQ(byKey.value(QStringLiteral("STR_SUB_LANGUAGE_ID")).toInt(&ok, 16), 0x01);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(byKey.value(QStringLiteral("STR_UI_LAYOUT_RIGHT_TO_LEFT"))
                     .compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0);
    EXPECT_FALSE(byKey.value(QStringLiteral("STR_NATIVE_LANGUAGE_DESCRIPTION2")).isEmpty());
}

TEST_F(EnglishTable, TextsThatTheProgramDependsOn)
{
    const struct {
        int id;
        const char* key;
        const char* text; // UTF-8
    } pinned[] = {
        {5013, "STR_OK", "OK"},
        {5014, "STR_CANCEL", "Cancel"},
        {5026, "STR_WIZARD_HELP", "Help"},
        {9011, "STR_CALCULATOR_FUNCTION_TOKEN_ABSOLUTE_VALUE", "abs"},
        {9019, "STR_CALCULATOR_FUNCTION_TOKEN_STATISTICAL_SUM", "sum"},
        {9036, "STR_CALCULATOR_FUNCTION_TOKEN_LIMIT", "limit"},
        {9054, "STR_CALCULATOR_OPERATOR_TOKEN_ADDITION", "+"},
        {9057, "STR_CALCULATOR_OPERATOR_TOKEN_MULTIPLICATION_X", "x"},
        {9064, "STR_CALCUALTOR_OPERATOR_TOKEN_RORIROREDA_NOTATION_E", "E"},
        {9065, "STR_CALCUALTOR_OPERATOR_TOKEN_PI_SYMBOL", "\u03C0"},
        {9071, "STR_CALCUALTOR_VALUE_RESULT_NEGATIVE_INFINITY", "-\u221E"},
        {9072, "STR_CALCUALTOR_VALUE_RESULT_NOT_A_NUMBER", "NAN"},
        {9073, "STR_GREEK_LETTER_NAME_ALPHA", "alpha"},
        {9096, "STR_GREEK_LETTER_NAME_OMEGA", "omega"},
        {9097, "STR_NUMERIC_VALUE_USING_10_TO_THE_POWER_FORMAT", "%1x10%2"},
        {9101, "STR_NUMERIC_VALUE_AS_UNCERTAINTY_FORMAT", "\u00B1 %1"},
        {9104, "STR_NUMERIC_VALUE_USING_10_TO_THE_POWER_FORMAT_INDIC", "%2\u0661\u0660x%1"},
        {9105, "STR_NUMERIC_VALUE_USING_STAR_10_TO_THE_POWER_FORMAT_INDIC", "%2\u0661\u0660*%1"},
        {10008, "STR_FORMAT_RUN_NAME", "Run #%1"},
        {10010, "STR_SINGLE_LINE_NAME_AND_UNIT_FORMAT", "%1 (%2)"},
        {10011, "STR_MULTI_LINE_NAME_AND_UNIT_FORMAT", "%1\u240A(%2)"},
        {10056, "STR_PICK_LANGUAGE_DIALOG_NOTE_FORMAT",
         "Note: %1 must be restarted for the new language to take effect."},
        {10110, "STR_OPEN_WARNING_NEWER_VERSION_MESSAGE",
         "The version of the file is newer than your current version.  Continue opening the "
         "file?"},
        {11000, "STR_APPLICATION_NAME", "Lumetra"},
        {11001, "STR_VARNIC_EXPERIMENT_FILES", "Lumetra Files (*.lmx)"},
        {11002, "STR_UNTITLED_APPLICATION_FILENAME", "Untitled.lmx"},
        {11063, "STR_ANALYZE_PAGE_TAB2_TITLE", "Fluorescence (405 nm)"},
        {11067, "STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_GREEN", "Fluorescence @ 500 nm"},
        {11114, "STR_QUICKCALC_UNIT_CHARACTERS_REQUIRING_DELIMITER",
         "\u00B7\u0387\u2022\u2219*/^\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078"
         "\u2079"},
        {11137, "STR_COORDINATE_TOOL_INVALID_VALUE_TEXT", "---"},
        {25000, "STR_molpm3", "mol/m\u00B3"},
        {25007, "STR_ugpuL", "\u00B5g/\u00B5L"},
    };
    for (const auto& row : pinned) {
        EXPECT_EQ(m_keyById.value(row.id).toStdString(), row.key) << row.id;
        EXPECT_EQ(m_textById.value(row.id), QString::fromUtf8(row.text)) << row.id;
    }
}

TEST_F(EnglishTable, ArgumentMarkersAreNumberedWithoutGaps)
{
    static const QRegularExpression marker(QStringLiteral("%([1-9])"));
    for (const Entry& entry : m_entries) {
        QSet<int> numbers;
        auto it = marker.globalMatch(entry.text);
        while (it.hasNext())
            numbers.insert(it.next().captured(1).toInt());
        for (int n = 1; n <= numbers.size(); ++n)
            EXPECT_TRUE(numbers.contains(n)) << entry.key.toStdString() << " lacks %" << n;
        // A pattern key without a marker would silently drop its argument.
        if (entry.key.contains(QLatin1String("FORMAT"))) {
            EXPECT_TRUE(numbers.contains(1)) << entry.key.toStdString();
        }
    }
}

TEST_F(EnglishTable, UsesNoDirectionMarks)
{
    // Loading turns "~" into a right-to-left mark; English text never wants one.
    for (const Entry& entry : m_entries)
        EXPECT_FALSE(entry.text.contains(QLatin1Char('~'))) << entry.key.toStdString();
}
