// The developer reports: validation of tags against the strings and definitions, and the
// tab-separated measurement dump.
#include "datasheets/datasheet_catalog.h"
#include "tests/datasheets/catalog_fixture.h"
#include "tests/datasheets/report_sections.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

using TestSupport::CatalogFixture;
using TestSupport::LogCapture;

namespace {

// Loads a small catalogue and strings file, runs the two report calls and compares what they write
// to the log. The calls return only success or failure, so their text is read through a LogCapture
// created after loading, which keeps load messages out of the comparison. The two texts below work
// as a pair: a tag present in one and absent from the other becomes an expected report item, so
// changing either shifts the expectations of several tests.
const QByteArray kReportsCatalog =
    "<Units><UnitGroup ID=\"1\" Tag=\"Time\"><Unit ID=\"0\" Tag=\"s\"/>"
    "<Unit ID=\"1\" Tag=\"spare\"/></UnitGroup></Units>"
    "<GenericMeasurements><Measurement ID=\"1\" Tag=\"Time\" UnitGroup=\"Time\"/>"
    "<Measurement ID=\"2\" Tag=\"Unused\" UnitGroup=\"Time\"/></GenericMeasurements>"
    "<Sensors>"
    "<Sensor ID=\"7\" Tag=\"clock\" ListNameTag=\"clockList\" Model=\"CLK\">"
    "<Measurement ID=\"0\" NameTag=\"Temp\" ShortNameTag=\"T\" UnitType=\"s\" SymbolTag=\"t\" "
    "MeasType=\"Time\"/>"
    "<Measurement ID=\"1\" NameTag=\"Temp\" UnitType=\"s\" MeasType=\"Time\"/>"
    "<Measurement ID=\"2\" NameTag=\"Hidden\" Internal=\"1\" UnitType=\"hid\"/>"
    "<Measurement ID=\"3\" NameTag=\"Const\" Internal=\"1\" Type=\"Constant\" UnitType=\"s\" "
    "MeasType=\"Time\"/>"
    "<Measurement ID=\"4\" NameTag=\"Checked\" InternalUnit=\"1\" UnitType=\"furlong\" "
    "MeasType=\"Speed\" Values=\"1:2:3:4\"/>"
    "<Measurement ID=\"5\"/>"
    "</Sensor>"
    "<Sensor ID=\"8\" Tag=\"nameless\">"
    "<Measurement ID=\"0\" NameTag=\"Temp\" UnitType=\"s\" MeasType=\"Time\"/>"
    "</Sensor>"
    "</Sensors>";

// old, leftover, z and 2 match no tag that the catalogue uses and so surface as unused strings.
// furlong, Speed and nameless have no entry here and surface as tags without text.
const QByteArray kReportsStrings = "[UnitStrings]\ns=s\nspare=spare\nleftover=x\n"
                            "[SensorStrings]\nclock=Clock\nclockList=Clock\nold=Old\n"
                            "[MeasurementStrings]\nTemp=Temperature\nT=T\nConst=Constant\n"
                            "Checked=Checked\n2=two\n"
                            "[GenericMeasurementStrings]\nTime=Time\nUnused=Unused\n"
                            "[SymbolStrings]\nt=t\nz=z\n";

class DatasheetReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.WriteStrings(QStringLiteral("enu"), kReportsStrings);
        fixture.WriteCatalog(CatalogFixture::Document(kReportsCatalog));
        fixture.catalog.Load();
    }

    CatalogFixture fixture;
};

TEST_F(DatasheetReports, HeaderAndItemLines)
{
    LogCapture log;
    ASSERT_TRUE(fixture.catalog.ValidateDatasheets());
    const QStringList lines = log.Texts();
    ASSERT_FALSE(lines.isEmpty());
    // The trailing run of asterisks does not pad to a common width: this heading has 15 + 23 + 64
    // = 102 characters, the next one checked 15 + 44 + 60 = 119.
    EXPECT_EQ(lines.first(), QString(15, '*') + " Validating Datasheets " + QString(64, '*'));
    EXPECT_TRUE(lines.contains(QString(15, '*') + " All Unit tags without string table entries " +
                               QString(60, '*')));
    EXPECT_TRUE(lines.contains(QStringLiteral("   furlong")));
}

TEST_F(DatasheetReports, ValidationFindsEveryGap)
{
    LogCapture log;
    ASSERT_TRUE(fixture.catalog.ValidateDatasheets());
    const TestSupport::ReportSections report(log.Texts());

    // Measurement 5 has no attribute besides its ID and so gives three gaps in a row. The sensor
    // without a name string is shown by its fallback text, with the %1 left in.
    EXPECT_EQ(report.Lines(QStringLiteral("Validating Datasheets")),
              QStringList({
                  "Testing Sensor 'Clock'(7)...",
                  "**** No units found for measurement Clock(7):(5)",
                  "**** No name found for measurement Clock(7):(5)",
                  "**** No measurement type found for measurement Clock(7):(5)",
                  "Testing Sensor '?nameless%1?'(8)...",
                  "**** No string found for sensor name tag 'nameless'",
              }));
    // The second sensor has no list name tag: the empty tag is listed as a blank item.
    EXPECT_EQ(report.Items(QStringLiteral("All Sensor name tags without string table entries")),
              QStringList({"", "nameless"}));
    // "Values" adds the labels 1 and 3; the internal measurement is not examined.
    EXPECT_EQ(
        report.Items(QStringLiteral("All Measurement name tags without string table entries")),
        QStringList({"1", "3"}));
    // An empty tag is not reported as lacking text for units, generic names and symbols, though
    // measurement 5 has none of them; the definition checks further down do list it as a blank.
    EXPECT_EQ(report.Items(QStringLiteral("All Unit tags without string table entries")),
              QStringList({"furlong"}));
    EXPECT_EQ(report.Items(QStringLiteral("All Generic name tags without string table entries")),
              QStringList({"Speed"}));
    EXPECT_EQ(report.Items(QStringLiteral("All Symbol tags without string table entries")),
              QStringList());
    EXPECT_EQ(report.Items(QStringLiteral("All Unused Generic definition entries")),
              QStringList({"Unused"}));
    // Measurement 5 follows measurement 4, yet its blank comes before Speed: the expected items
    // are not in document order.
    EXPECT_EQ(report.Items(QStringLiteral("All Generic name tags without definition entries")),
              QStringList({"", "Speed"}));
    EXPECT_EQ(report.Items(QStringLiteral("All unit tags without definition entries")),
              QStringList({"", "furlong"}));
    EXPECT_EQ(report.Items(
                  QStringLiteral("Check for unused sensor name strings in the translation table")),
              QStringList({"old"}));
    // Of the Values parts 1:2:3:4 only the first and third count as labels, so the text for 2
    // stays unused. Const is not listed because an internal measurement of Type Constant is still
    // examined.
    EXPECT_EQ(report.Items(QStringLiteral(
                  "Check for unused measurement name strings in the translation table")),
              QStringList({"2"}));
    EXPECT_EQ(report.Items(
                  QStringLiteral("Check for unused generic name strings in the translation table")),
              QStringList({"Unused"}));
    // spare is used by no measurement but has a unit definition, which is enough to keep it off
    // this list. Generic names differ: Unused is defined and its text is still listed.
    EXPECT_EQ(
        report.Items(QStringLiteral("Check for unused unit name strings in the translation table")),
        QStringList({"leftover"}));
    EXPECT_EQ(report.Items(
                  QStringLiteral("Check for unused symbol name strings in the translation table")),
              QStringList({"z"}));
}

TEST_F(DatasheetReports, DumpListsOneLinePerNameOfEachSensor)
{
    LogCapture log;
    ASSERT_TRUE(fixture.catalog.DumpMeasurements());
    // Measurement 1 repeats the name tag of measurement 0 and gets no row, but sensor 8 lists Temp
    // again because repeats are dropped per sensor. Measurements 2 and 4 have no row either, while
    // the internal constant 3 does. Rows keep all 14 columns, so absent values appear as
    // consecutive tabs.
    EXPECT_EQ(log.Texts(),
              QStringList({
                  "\tModel\tSensor ID\tMeas ID\tSensor Name\tMeas Name Tag\tMeas Name\tShort "
                  "Tag\tShort Name\tUnit Tag\tUnit Name\tSymbol Tag\tSymbol Name\tGeneric "
                  "Tag\tGeneric Name",
                  "",
                  "\tCLK\t7\t0\tClock\tTemp\tTemperature\tT\tT\ts\ts\tt\tt\tTime\tTime",
                  "\tCLK\t7\t3\tClock\tConst\tConstant\t\t\ts\ts\t\t\tTime\tTime",
                  "\tCLK\t7\t5\tClock\t\t\t\t\t\t\t\t\t\t",
                  "\t\t8\t0\t?nameless%1?\tTemp\tTemperature\t\t\ts\ts\t\t\tTime\tTime",
              }));
}

TEST(DatasheetReportsWithoutDocument, BothRefuse)
{
    CatalogFixture fixture;
    fixture.catalog.Load();
    LogCapture log;
    EXPECT_FALSE(fixture.catalog.ValidateDatasheets());
    EXPECT_FALSE(fixture.catalog.DumpMeasurements());
    // Each call logs its own message, so two refusals give two equal lines.
    EXPECT_EQ(log.Texts(), QStringList({"Failed to load datasheet", "Failed to load datasheet"}));
}

} // namespace
