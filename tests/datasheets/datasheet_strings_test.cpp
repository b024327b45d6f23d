// Reading datasheet strings files: sections, entry lines, long lines, encodings, languages,
// the answers for missing texts and the datasheet library's folders.
#include "datasheets/datasheet_strings.h"
#include "tests/datasheets/catalog_fixture.h"
#include "tests/support/log_capture.h"

#include <QTextCodec>
#include <gtest/gtest.h>

using TestSupport::CatalogFixture;

namespace {

// Writes strings files into a CatalogFixture's resource folder, reads them through
// ZDatasheetStrings and checks the lookups. A test writes its files first and calls Reload after,
// since the tables reflect the files as they were at the last Reload. Reload fills two sets of
// tables: the current ones from the requested language's file and the English ones from the enu
// file. A tag without text gets a fallback that differs per lookup, often the tag between question
// marks, so the expected strings show misses as well as hits. The folder tests write no files and
// look only at paths and log lines.
struct LineCase {
    // Becomes part of the googletest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    QByteArray file;
    QString tag;
    QString expected;
    int entries; // how many unit texts the file gives
};

// googletest finds this by argument-dependent lookup, so it has to stay in LineCase's namespace;
// without it a failure would print the case as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class StringsFileLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(StringsFileLines, GiveTheUnitNameOfTheTag)
{
    const LineCase& c = GetParam();
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), c.file);
    fixture.strings.Reload(QStringLiteral("enu"));
    EXPECT_EQ(fixture.strings.UnitNameForTag(c.tag), c.expected);
    // The count separates a line that was ignored from one stored without usable text: "=abc" and
    // "a=" both lead to an answer in question marks, but give 0 and 1 entries.
    EXPECT_EQ(fixture.strings.UnitStrings().size(), c.entries);
}

// The long line has 256 + 23 = 279 characters before its equals sign; the first 256 are read as
// one piece, which leaves these 23 as the tag.
const QString kLongTag = QString(23, QLatin1Char('t'));

// A section marker counts only as the exact whole line: a trailing blank stops it from opening the
// section, and [Other] is passed over, leaving UnitStrings open. Blanks are kept on both sides of
// the equals sign, so " m = metre" stores the tag " m " with the text " metre", and asking for "m"
// misses. In the row with repeated markers the count is 2, from m and s, as x belongs to the
// sensor section.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringsFileLines,
    ::testing::Values(
        LineCase{"LastDuplicateWins", "[UnitStrings]\nm=metre\nm=meter\n", "m", "meter", 1},
        LineCase{"TextAfterFirstEquals", "[UnitStrings]\na==b\n", "a", "=b", 1},
        LineCase{"LeadingEqualsIgnored", "[UnitStrings]\n=abc\n", "abc", "?abc?", 0},
        LineCase{"LineWithoutEqualsIgnored", "[UnitStrings]\nabc\n\n", "abc", "?abc?", 0},
        LineCase{"EmptyTextIsMissing", "[UnitStrings]\na=\n", "a", "?a?", 1},
        LineCase{"BlanksBelongToTagAndText", "[UnitStrings]\n m = metre\n", " m ", " metre", 1},
        LineCase{"BlanksAreNotTrimmedAway", "[UnitStrings]\n m = metre\n", "m", "?m?", 1},
        LineCase{"EntriesBeforeFirstMarkerIgnored", "m=metre\n[UnitStrings]\n", "m", "?m?", 0},
        LineCase{"UnknownBracketLineKeepsSection", "[UnitStrings]\n[Other]\nm=metre\n", "m",
                 "metre", 1},
        LineCase{"MarkerMustBeWholeLine", "[UnitStrings] \nm=metre\n", "m", "?m?", 0},
        LineCase{"CarriageReturnLineFeed", "[UnitStrings]\r\nm=metre\r\nkm=kilometre\r\n", "m",
                 "metre", 2},
        LineCase{"MarkersRepeatAndAccumulate",
                 "[UnitStrings]\nm=metre\n[SensorStrings]\nx=y\n[UnitStrings]\ns=second\n", "m",
                 "metre", 2},
        LineCase{"OtherSectionDoesNotFillUnits", "[SensorStrings]\nm=metre\n", "m", "?m?", 0},
        // 300 characters with the only "=" as the 280th: the first 256 give nothing, the
        // rest is a line of its own whose tag is its first 23 characters.
        LineCase{"LongLineReadInPieces",
                 "[UnitStrings]\n" + QByteArray(256, 'x') + QByteArray(23, 't') + "=" +
                     QByteArray(20, 'v') + "\n",
                 kLongTag, QString(20, QLatin1Char('v')), 1},
        LineCase{"LongLineFirstPieceGivesNothing",
                 "[UnitStrings]\n" + QByteArray(256, 'x') + QByteArray(23, 't') + "=" +
                     QByteArray(20, 'v') + "\n",
                 QString(256, QLatin1Char('x')) + kLongTag,
                 "?" + QString(256, 'x') + kLongTag + "?", 1}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(DatasheetStringsEncoding, ByteOrderMarksSelectTheEncoding)
{
    const QString text = QStringLiteral("[UnitStrings]\nmu=\u00b5m\n");
    const struct {
        const char* codec;
        // The UTF-32 marks contain zero bytes, so their length is given explicitly; built as C
        // strings they would be cut at the first zero. The little-endian one begins with the same
        // two bytes as the UTF-16LE mark, so a reader must look past those two to tell them apart.
        QByteArray bom;
    } cases[] = {
        {"UTF-8", QByteArray()},
        {"UTF-8", QByteArray("\xEF\xBB\xBF")},
        {"UTF-16LE", QByteArray("\xFF\xFE")},
        {"UTF-16BE", QByteArray("\xFE\xFF")},
        {"UTF-32LE", QByteArray("\xFF\xFE\x00\x00", 4)},
        {"UTF-32BE", QByteArray("\x00\x00\xFE\xFF", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + (c.bom.isEmpty() ? "" : " with mark"));
        CatalogFixture fixture;
        // IgnoreHeader stops the encoder from writing a mark of its own, so the file starts with
        // exactly the bytes in bom.
        QTextEncoder encoder(QTextCodec::codecForName(c.codec), QTextCodec::IgnoreHeader);
        fixture.WriteStrings(QStringLiteral("enu"), c.bom + encoder.fromUnicode(text));
        fixture.strings.Reload(QStringLiteral("enu"));
        EXPECT_EQ(fixture.strings.UnitNameForTag(QStringLiteral("mu")), QStringLiteral("\u00b5m"));
    }
}

TEST(DatasheetStringsLanguages, LanguageFileForSectionsEnglishFileForEnglishTables)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), "[UnitStrings]\nm=metre\n[SensorStrings]\n"
                                                "th=Thermometer\n[MeasurementStrings]\nT=Temp\n");
    fixture.WriteStrings(QStringLiteral("deu"),
                         "[UnitStrings]\nm=Meter\n[SensorStrings]\n"
                         "th=Thermometer DE\n[MeasurementStrings]\nT=Temperatur\n");
    fixture.strings.Reload(QStringLiteral("deu"));

    EXPECT_EQ(fixture.strings.UnitNameForTag(QStringLiteral("m")), QStringLiteral("Meter"));
    EXPECT_EQ(fixture.strings.EnglishUnitNameForTag(QStringLiteral("m")), QStringLiteral("metre"));
    EXPECT_EQ(fixture.strings.SensorNameForTag(QStringLiteral("th")),
              QStringLiteral("Thermometer DE"));
    EXPECT_EQ(fixture.strings.EnglishSensorNameForTag(QStringLiteral("th")),
              QStringLiteral("Thermometer"));
    EXPECT_EQ(fixture.strings.MeasurementNameForTag(QStringLiteral("T")),
              QStringLiteral("Temperatur"));
    EXPECT_EQ(fixture.strings.EnglishMeasurementNameForTag(QStringLiteral("T")),
              QStringLiteral("Temp"));
}

TEST(DatasheetStringsLanguages, MissingLanguageFileLeavesSectionsEmptyButEnglishAnswers)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), "[UnitStrings]\nm=metre\n");
    fixture.strings.Reload(QStringLiteral("deu"));

    // The current tables do not borrow from the English ones: the miss stays visible as ?m? even
    // though enu has the text.
    EXPECT_EQ(fixture.strings.UnitNameForTag(QStringLiteral("m")), QStringLiteral("?m?"));
    EXPECT_EQ(fixture.strings.EnglishUnitNameForTag(QStringLiteral("m")), QStringLiteral("metre"));
}

TEST(DatasheetStringsLanguages, EnglishFillsSectionsAndEnglishTablesInOnePass)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), "[UnitStrings]\nm=metre\n");
    fixture.strings.Reload(QStringLiteral("enu"));
    EXPECT_EQ(fixture.strings.UnitNameForTag(QStringLiteral("m")), QStringLiteral("metre"));
    EXPECT_EQ(fixture.strings.EnglishUnitNameForTag(QStringLiteral("m")), QStringLiteral("metre"));
}

TEST(DatasheetStringsLanguages, OverrideFileIsReadInsteadOfTheLanguageFile)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), "[UnitStrings]\nm=metre\n");
    fixture.WriteStrings(QStringLiteral("special"), "[UnitStrings]\nm=special metre\n");
    // The path given to the constructor wins over the language passed to Reload. The enu file is
    // present with a different text, so the answer shows which file was read.
    ZDatasheetStrings strings(fixture.ResourceFolder() +
                              QStringLiteral("/Sensors/DatasheetStrings_special.txt"));
    strings.SetCatalog(&fixture.catalog);
    strings.Reload(QStringLiteral("enu"));
    EXPECT_EQ(strings.UnitNameForTag(QStringLiteral("m")), QStringLiteral("special metre"));
}

TEST(DatasheetStringsLanguages, ReloadEmptiesEveryTableFirst)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), "[UnitStrings]\nm=metre\n[InterfaceStrings]\n"
                                                "TindraLink=Link\n");
    fixture.strings.Reload(QStringLiteral("enu"));
    ASSERT_EQ(fixture.strings.InterfaceName(7), QStringLiteral("Link"));

    // Replaces the file on disk with one lacking m and the interface section; entries surviving
    // from the first Reload would show up in the checks below.
    fixture.WriteStrings(QStringLiteral("enu"), "[UnitStrings]\ns=second\n");
    fixture.strings.Reload(QStringLiteral("enu"));
    EXPECT_EQ(fixture.strings.UnitNameForTag(QStringLiteral("m")), QStringLiteral("?m?"));
    EXPECT_EQ(fixture.strings.UnitNameForTag(QStringLiteral("s")), QStringLiteral("second"));
    EXPECT_EQ(fixture.strings.InterfaceName(7), QStringLiteral("IFace #7"));
}

TEST(DatasheetStringsMissingTexts, EachLookupAnswersItsOwnFallback)
{
    CatalogFixture fixture;
    fixture.strings.Reload(QStringLiteral("enu"));
    const ZDatasheetStrings& s = fixture.strings;
    const QString abc = QStringLiteral("abc");

    EXPECT_EQ(s.UnitNameForTag(QStringLiteral("Unitless")), QString());
    EXPECT_EQ(s.UnitNameForTag(QString()), QString());
    EXPECT_EQ(s.UnitNameForTag(abc), QStringLiteral("?abc?"));
    EXPECT_EQ(s.EnglishUnitNameForTag(QStringLiteral("Unitless")), QString());
    // The current-language sensor fallback carries a literal %1 inside the question marks, even
    // for an empty tag; the English one does not.
    EXPECT_EQ(s.SensorNameForTag(abc), QStringLiteral("?abc%1?"));
    EXPECT_EQ(s.SensorNameForTag(QString()), QStringLiteral("?%1?"));
    EXPECT_EQ(s.EnglishSensorNameForTag(abc), QStringLiteral("?abc?"));
    EXPECT_EQ(s.EnglishSensorNameForTag(QString()), QStringLiteral("??"));
    EXPECT_EQ(s.MeasurementNameForTag(QString()), QString());
    EXPECT_EQ(s.MeasurementNameForTag(abc), QStringLiteral("?abc?"));
    EXPECT_EQ(s.SymbolName(abc), QStringLiteral("?abc?"));
    EXPECT_EQ(s.GenericMeasurementNameForTag(QStringLiteral("None")), QString());
    EXPECT_EQ(s.GenericMeasurementNameForTag(abc), QStringLiteral("?abc?"));
    EXPECT_EQ(s.DescriptionForTag(QString()), QString());
    EXPECT_EQ(s.DescriptionForTag(abc), QStringLiteral("?abc?"));
    // The one lookup here that returns the tag itself, without question marks.
    EXPECT_EQ(s.InterfaceStringForTag(abc), abc);
    EXPECT_EQ(s.InterfaceName(7), QStringLiteral("IFace #7"));
}

TEST(DatasheetStringsInterfaceNames, KindsAreNamedThroughTheirTags)
{
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), "[InterfaceStrings]\nTindraLink=Tindra Link\n"
                                                "Tindra Pemba=Pemba\nComputer=Computer\n");
    fixture.strings.Reload(QStringLiteral("enu"));

    EXPECT_EQ(fixture.strings.InterfaceName(7), QStringLiteral("Tindra Link"));
    // Kinds 25 and 26 share the tag Tindra Pemba, so one line of the file names both; the blank is
    // part of the tag.
    EXPECT_EQ(fixture.strings.InterfaceName(25), QStringLiteral("Pemba"));
    EXPECT_EQ(fixture.strings.InterfaceName(26), QStringLiteral("Pemba"));
    // Kinds without a row never get a name, whatever the file holds.
    EXPECT_EQ(fixture.strings.InterfaceName(14), QStringLiteral("IFace #14"));
    EXPECT_EQ(fixture.strings.InterfaceName(-3), QStringLiteral("IFace #-3"));
    // Filling the names leaves an empty interface string for each tag without text.
    EXPECT_TRUE(fixture.strings.InterfaceStrings().contains(QStringLiteral("Dalen")));
    EXPECT_EQ(fixture.strings.InterfaceStringForTag(QStringLiteral("Dalen")),
              QStringLiteral("Dalen"));
}

TEST(DatasheetStringsInterfaceNames, TableHasFortySevenRowsInFillOrder)
{
    const auto rows = ZDatasheetStrings::InterfaceKindTags();
    // Stops the test before rows[9] and last() could reach into a table that is too short.
    ASSERT_EQ(rows.size(), 47);
    EXPECT_EQ(rows.first(), qMakePair(0, QStringLiteral("NoInterface")));
    EXPECT_EQ(rows[1], qMakePair(2, QStringLiteral("AnalogAdapter")));
    EXPECT_EQ(rows[9], qMakePair(25, QStringLiteral("Tindra Pemba")));
    EXPECT_EQ(rows.last().first, 1046);
    // These four kinds must stay without a row, which is what makes InterfaceName fall back to a
    // numbered text such as IFace #14.
    for (const auto& row : rows) {
        EXPECT_NE(row.first, 14);
        EXPECT_NE(row.first, 15);
        EXPECT_NE(row.first, 23);
        EXPECT_NE(row.first, 1045);
    }
}

TEST(DatasheetFolders, PathsFollowTheCommonResourceFolder)
{
    // The datasheet folder is joined as given, so a trailing slash yields /res//Sensors/ and the
    // .. is kept, while the firmware and image paths are cleaned: /res/sub/.. becomes /res.
    const struct {
        QString folder;
        QString datasheets;
        QString firmware;
        QString images;
    } cases[] = {
        {"/res", "/res/Sensors/", "/res/Firmware/", "/res/Images/Hardware/"},
        {"/res/", "/res//Sensors/", "/res/Firmware/", "/res/Images/Hardware/"},
        {"/res/sub/..", "/res/sub/../Sensors/", "/res/Firmware/", "/res/Images/Hardware/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        CatalogFixture fixture(c.folder);
        TestSupport::LogCapture log;
        EXPECT_EQ(fixture.strings.DatasheetFolder(), c.datasheets);
        // Checked right after DatasheetFolder and before the other paths are asked for, so these
        // two lines come from that call alone.
        EXPECT_EQ(log.Texts(), QStringList({"commonResourceDir = " + c.folder,
                                            "mDatasheetFolderName = Sensors"}));
        EXPECT_EQ(fixture.strings.FirmwareFolder(), c.firmware);
        EXPECT_EQ(fixture.strings.HardwareImagesFolder(), c.images);
        EXPECT_EQ(fixture.strings.InterfaceOdtIconPath(7), c.images + "IconODT7.ico");
        // Kind 6 gives an empty path instead of one ending in IconODT6.ico.
        EXPECT_EQ(fixture.strings.InterfaceOdtIconPath(6), QString());
    }
}

TEST(DatasheetFolders, FirmwareFolderIsMadeAbsolute)
{
    CatalogFixture fixture(QStringLiteral("relative/res"));
    EXPECT_TRUE(fixture.strings.FirmwareFolder().startsWith(QLatin1Char('/')));
    // Only the end is compared, because the beginning depends on the working directory the test
    // runs in.
    EXPECT_TRUE(
        fixture.strings.FirmwareFolder().endsWith(QStringLiteral("/relative/res/Firmware/")));
    // Unlike the firmware path, the image path stays relative.
    EXPECT_EQ(fixture.strings.HardwareImagesFolder(),
              QStringLiteral("relative/res/Images/Hardware/"));
}

TEST(DatasheetStringsLoad, MissingFileIsSkippedWithoutAMessage)
{
    CatalogFixture fixture;
    TestSupport::LogCapture log;
    fixture.strings.Reload(QStringLiteral("fra"));
    // Folder messages are allowed in any number, even none; another line, such as a complaint
    // about the fra file, fails the test.
    for (const QString& line : log.Texts()) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("commonResourceDir = ")) ||
                    line.startsWith(QStringLiteral("mDatasheetFolderName = ")))
            << line.toStdString();
    }
    EXPECT_EQ(fixture.strings.UnitNameForTag(QStringLiteral("m")), QStringLiteral("?m?"));
}

} // namespace
