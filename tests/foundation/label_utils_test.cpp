// Names with units, qualifiers, suffixes and details; finding the unit in an edited caption; the
// short date format; point sizes in rich text; identifier-safe names.
#include "foundation/label_utils.h"
#include "tests/foundation/language_environment.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace {

using FoundationTest::Text;

// Keeps the process-wide patterns as they were before the test.
class LabelUtilsTest : public ::testing::Test {
protected:
    LabelUtilsTest()
        : m_single(GetSingleLineNameAndUnitPattern()), m_multi(GetMultiLineNameAndUnitPattern()),
          m_unitPart(GetUnitPartPattern()), m_singleLabel(GetSingleLineLabelPattern()),
          m_multiLabel(GetMultiLineLabelPattern()), m_suffix(GetNameSuffixPattern()),
          m_detail(GetNameAndDetailPattern())
    {
        SetSingleLineNameAndUnitPattern(QStringLiteral("%1 (%2)"));
        SetMultiLineNameAndUnitPattern(QStringLiteral("%1\n(%2)"));
        SetUnitPartPattern(QStringLiteral("(%1)"));
    }
    ~LabelUtilsTest() override
    {
        SetSingleLineNameAndUnitPattern(m_single);
        SetMultiLineNameAndUnitPattern(m_multi);
        SetUnitPartPattern(m_unitPart);
        SetSingleLineLabelPattern(m_singleLabel);
        SetMultiLineLabelPattern(m_multiLabel);
        SetNameSuffixPattern(m_suffix);
        SetNameAndDetailPattern(m_detail);
    }

private:
    QString m_single, m_multi, m_unitPart, m_singleLabel, m_multiLabel, m_suffix, m_detail;
};

TEST_F(LabelUtilsTest, NameAndUnit)
{
    struct Case {
        const char* unit;
        bool multiLine;
        bool force;
        const char* text;
    };
    const Case cases[] = {
        {"N", false, false, "Force (N)"}, {"", false, false, "Force"},
        {"", false, true, "Force ()"},    {"N", true, false, "Force\n(N)"},
        {"", true, false, "Force"},       {"%2", false, false, "Force (%2)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            FormatNameAndUnit(QStringLiteral("Force"), QLatin1String(c.unit), c.multiLine, c.force),
            QLatin1String(c.text))
            << c.unit << c.multiLine << c.force;
    EXPECT_EQ(FormatNameAndUnit(QStringLiteral("50%2"), QStringLiteral("N"), false, false),
              QStringLiteral("50%2 (N)"));

    // Without patterns the English forms are built by hand.
    SetSingleLineNameAndUnitPattern(QString());
    SetMultiLineNameAndUnitPattern(QString());
    EXPECT_EQ(FormatNameAndUnit(QStringLiteral("Force"), QStringLiteral("N"), false, false),
              QStringLiteral("Force (N)"));
    EXPECT_EQ(FormatNameAndUnit(QStringLiteral("Force"), QStringLiteral("N"), true, false),
              QStringLiteral("Force\n(N)"));

    // A language may put the unit first.
    SetSingleLineNameAndUnitPattern(QStringLiteral("[%2] %1"));
    EXPECT_EQ(FormatNameAndUnit(QStringLiteral("Kraft"), QStringLiteral("N"), false, false),
              QStringLiteral("[N] Kraft"));
}

TEST_F(LabelUtilsTest, PatternsFromTheStringTable)
{
    FoundationTest::LanguageEnvironment languages;
    SetSingleLineNameAndUnitPattern(QString());
    SetUnitPartPattern(QString());
    LoadNameAndUnitPatternsFromStringTable();
    EXPECT_EQ(GetSingleLineNameAndUnitPattern(), QStringLiteral("%1 (%2)"));
    EXPECT_EQ(GetMultiLineNameAndUnitPattern(), QStringLiteral("%1\n(%2)"));
    EXPECT_EQ(GetUnitPartPattern(), QStringLiteral("(%1)"));
    EXPECT_EQ(FormatNameAndUnit(QStringLiteral("Force"), QStringLiteral("N"), true, false),
              QStringLiteral("Force\n(N)"));
}

// Nothing sets the label, suffix and detail patterns, so names built with them must still come
// out whole.
TEST_F(LabelUtilsTest, LabelSuffixAndDetailPatternsHaveWorkingDefaults)
{
    EXPECT_EQ(FormatLabelWithUnits(QStringLiteral("Temperature"), QStringLiteral("Probe"), false),
              QStringLiteral("Temperature (Probe)"));
    EXPECT_EQ(FormatLabelWithUnits(QStringLiteral("Temperature"), QStringLiteral("Probe"), true),
              QStringLiteral("Temperature\n(Probe)"));
    EXPECT_EQ(FormatLabelWithUnits(QStringLiteral("Temperature"), QString(), true),
              QStringLiteral("Temperature"));
    EXPECT_EQ(AppendNameSuffix(QStringLiteral("Temperature"), QStringLiteral("2"), false),
              QStringLiteral("Temperature 2"));
    EXPECT_EQ(AppendNameSuffix(QStringLiteral("Temperature"), QStringLiteral("2"), true),
              QStringLiteral("Temperature"));
    EXPECT_EQ(AppendNameSuffix(QStringLiteral("Temperature"), QString(), false),
              QStringLiteral("Temperature"));
    EXPECT_EQ(CombineNameAndDetail(QStringLiteral("Sensor"), QStringLiteral("CH 1")),
              QStringLiteral("Sensor (CH 1)"));
    EXPECT_EQ(CombineNameAndDetail(QStringLiteral("Sensor"), QString()),
              QStringLiteral("Sensor ()"));
    EXPECT_EQ(FormatLabelWithQualifierAndUnits(QStringLiteral("Force"), QStringLiteral("Run 1"),
                                               QStringLiteral("N"), false),
              QStringLiteral("Force (Run 1) (N)"));
    EXPECT_EQ(FormatLabelWithQualifierAndUnits(QStringLiteral("Force"), QString(),
                                               QStringLiteral("N"), true),
              QStringLiteral("Force (N)"));
    EXPECT_EQ(FormatLabelWithQualifierAndUnits(QStringLiteral("Force"), QStringLiteral("Run 1"),
                                               QString(), true),
              QStringLiteral("Force\n(Run 1)"));

    // The application may replace them.
    SetNameSuffixPattern(QStringLiteral("%1-%2"));
    SetNameAndDetailPattern(QStringLiteral("%2: %1"));
    SetSingleLineLabelPattern(QStringLiteral("%1 [%2]"));
    EXPECT_EQ(AppendNameSuffix(QStringLiteral("Temperature"), QStringLiteral("2"), false),
              QStringLiteral("Temperature-2"));
    EXPECT_EQ(CombineNameAndDetail(QStringLiteral("Sensor"), QStringLiteral("CH 1")),
              QStringLiteral("CH 1: Sensor"));
    EXPECT_EQ(FormatLabelWithUnits(QStringLiteral("Temperature"), QStringLiteral("Probe"), false),
              QStringLiteral("Temperature [Probe]"));
}

TEST_F(LabelUtilsTest, SeparatorOfTheNameAndUnitPattern)
{
    struct Case {
        const char* pattern;
        const char* separator;
        int flag; // -1: left as it was
    };
    const Case cases[] = {
        {"%1 (%2)", " (", 1}, {"%1%2", "", 1},     {"(%2) %1", "", 0},
        {"%2 %1", "", -1},    {"%1 only", "", -1}, {"no placeholders", "", -1},
    };
    for (const Case& c : cases) {
        SetSingleLineNameAndUnitPattern(QLatin1String(c.pattern));
        for (bool initial : {false, true}) {
            bool flag = initial;
            EXPECT_EQ(GetNameUnitSeparator(false, flag), QLatin1String(c.separator)) << c.pattern;
            EXPECT_EQ(flag, c.flag < 0 ? initial : c.flag == 1) << c.pattern;
        }
    }
    bool flag = false;
    EXPECT_EQ(GetNameUnitSeparator(true, flag), QStringLiteral("\n("));
    EXPECT_TRUE(flag);
}

TEST_F(LabelUtilsTest, UnitSpanOfAnEditedCaption)
{
    struct Case {
        const char* caption;
        bool multiLine;
        bool fromEnd;
        bool found;
        int start;
        int end;
    };
    const Case cases[] = {
        {"Position (m)", false, false, true, 10, 11},
        {"Position (km/h)", false, true, true, 10, 14},
        {"Position", false, false, false, -1, -1},
        {"Position (m", false, false, false, 10, -1},
        {"Position ()", false, false, false, 10, 10},
        {"A (b) (c)", false, false, true, 3, 4},
        {"A (b) (c)", false, true, true, 7, 8},
        {"Force\n(N)", true, false, true, 7, 8},
    };
    for (const Case& c : cases) {
        int index = 99;
        const bool separator =
            FindNameUnitSeparator(QLatin1String(c.caption), c.multiLine, c.fromEnd, index);
        EXPECT_EQ(separator, c.start >= 0) << c.caption;
        int start = -1;
        int end = -1;
        EXPECT_EQ(FindUnitSpan(QLatin1String(c.caption), c.multiLine, c.fromEnd, start, end),
                  c.found)
            << c.caption;
        EXPECT_EQ(start, c.start) << c.caption;
        EXPECT_EQ(end, c.end) << c.caption;
    }
    int index = 99;
    EXPECT_FALSE(FindNameUnitSeparator(QStringLiteral("Position"), false, false, index));
    EXPECT_EQ(index, -1);

    // A pattern without a separator finds nothing rather than everything.
    SetSingleLineNameAndUnitPattern(QStringLiteral("%2 %1"));
    EXPECT_FALSE(FindNameUnitSeparator(QStringLiteral("Position (m)"), false, false, index));
    SetSingleLineNameAndUnitPattern(QStringLiteral("%1 (%2)"));
    SetUnitPartPattern(QStringLiteral("()"));
    int start = -1;
    int end = -1;
    EXPECT_FALSE(FindUnitSpan(QStringLiteral("Position (m)"), false, false, start, end));
}

TEST_F(LabelUtilsTest, ShortDateFormatFromTheDateOrder)
{
    struct Case {
        const char* order;
        const char* separator;
        bool longParts;
        const char* format;
    };
    const Case cases[] = {
        {"DD_MM_YYYY", ".", true, "dd.MM.yyyy"},
        {"YYYY__MM", "-", false, "yy--M"},
        {"", "/", true, "M/d/yy"},
        {"MM_DD_YYYY", "/", false, "M/d/yy"},
        {"MM_DD_YYYY", "/", true, "MM/dd/yyyy"},
        {"mm_dd", "/", false, "/"},
        {"D", "/", false, "d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildDateFormat(QLatin1String(c.order), QLatin1String(c.separator), c.longParts,
                                  c.longParts, c.longParts),
                  QLatin1String(c.format))
            << c.order;
    EXPECT_EQ(
        BuildDateFormat(QStringLiteral("DD_MM_YYYY"), QStringLiteral("."), false, true, false),
        QStringLiteral("d.MM.yy"));
}

TEST_F(LabelUtilsTest, FontSizesInPointsBecomePixels)
{
    struct Case {
        const char* text;
        double dpi;
        const char* scaled;
    };
    const Case cases[] = {
        {"font-size:12pt;", 96, "font-size:16px;"},
        {"font-size:12pt;", 72, "font-size:12pt;"},
        {"font-size:.5pt;", 144, "font-size:1px;"},
        {"font-size:pt;", 96, "font-size:0px;"},
        {"font-size:12px;", 96, "font-size:12px;"},
        {"<p style=\"font-size:9pt;\">a</p><p style=\"font-size:10.5pt;\">b</p>", 96,
         "<p style=\"font-size:12px;\">a</p><p style=\"font-size:14px;\">b</p>"},
        {"Font-size:12pt;", 96, "Font-size:12pt;"},
    };
    for (const Case& c : cases) {
        QString text = QLatin1String(c.text);
        ScaleFontSizesToPixels(text, c.dpi);
        EXPECT_EQ(text, QLatin1String(c.scaled)) << c.text << " at " << c.dpi;
    }
}

TEST_F(LabelUtilsTest, IdentifierText)
{
    struct Case {
        const char* text;
        const char* identifier;
        bool dropped;
    };
    const Case cases[] = {
        {"2x_speed", "x_speed", true},
        {"v₀", "v₀", false},
        {"vᵢ", "vᵢ", false},
        {"a b", "ab", true},
        {"αβ1.2", "αβ1.2", false},
        {"x-y", "xy", true},
        {"_x", "x", true},
        {"T٣", "T٣", false},
    };
    for (const Case& c : cases) {
        QString identifier;
        EXPECT_EQ(MakeIdentifierText(Text(c.text), identifier), c.dropped) << c.text;
        EXPECT_EQ(identifier, Text(c.identifier)) << c.text;
    }
    QString appended = QStringLiteral("pre");
    EXPECT_FALSE(MakeIdentifierText(QStringLiteral("ab"), appended));
    EXPECT_EQ(appended, QStringLiteral("preab"));
    EXPECT_FALSE(MakeIdentifierText(QString(), appended));
    EXPECT_EQ(appended, QString());
}

TEST_F(LabelUtilsTest, DigitTest)
{
    EXPECT_FALSE(ContainsDigit(QStringLiteral("abc")));
    EXPECT_TRUE(ContainsDigit(QStringLiteral("a1")));
    EXPECT_FALSE(ContainsDigit(Text("٣")));
    EXPECT_FALSE(ContainsDigit(QString()));
}

TEST(HtmlFontSizes, PointSizesBecomePixelsAtTheScreensResolution)
{
    struct Case {
        const char* html;
        int dpi;
        const char* expected;
    };
    const Case cases[] = {
        {"<p style=\"font-size:12pt;\">a</p>", 96, "<p style=\"font-size:16px;\">a</p>"},
        {"font-size:10.5pt; font-size:8pt;", 96, "font-size:14px; font-size:10px;"},
        {"font-size:.5pt;", 144, "font-size:1px;"},
        {"font-size:12pt;", 72, "font-size:12pt;"},
        {"font-size:12px; font-size:12pt", 96, "font-size:12px; font-size:12pt"},
        {"font-size:99999999999999999999pt;", 96, "font-size:1000000000px;"},
    };
    for (const Case& c : cases) {
        QString html = QString::fromLatin1(c.html);
        HtmlPointSizesToPixels(html, c.dpi);
        EXPECT_EQ(html, QString::fromLatin1(c.expected)) << c.html;
    }
}

} // namespace

// A menu's entries each get a letter of their own, a word's first where one is free; an "&" in
// an entry's text shows as written; an entry without a free letter gets none.
TEST(MenuMnemonics, EachEntryGetsALetterOfItsOwn)
{
    const struct {
        QStringList entries;
        QStringList marked;
    } menus[] = {
        {{"New", "Open", "Save", "Save As", "Quit"},
         {"&New", "&Open", "&Save", "Save &As", "&Quit"}},
        {{"Select Language", "About Lumetra", "Help"},
         {"&Select Language", "&About Lumetra", "&Help"}},
        {{"save", "Save", "sss"}, {"&save", "S&ave", "sss"}},
        {{"Salt & Pepper", "Slope & Intercept"}, {"&Salt && Pepper", "Slope && &Intercept"}},
        {{"42 runs", "...", "Ähre"}, {"&42 runs", "...", "&Ähre"}},
        {{"Absorbance(STR_X)", "Absorbance(STR_Y)"}, {"&Absorbance(STR_X)", "Absorbance(&STR_Y)"}},
    };
    for (const auto& menu : menus) {
        QString taken;
        QStringList marked;
        for (const QString& entry : menu.entries)
            marked << WithMnemonic(entry, taken);
        EXPECT_EQ(marked, menu.marked) << menu.entries.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(EscapeMnemonics(QStringLiteral("A & B && C")), QStringLiteral("A && B &&&& C"));
}
