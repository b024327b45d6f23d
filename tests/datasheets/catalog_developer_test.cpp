// Developer operations of the catalogue: the unit table report, building compact datasheet
// files, writing the catalogue back to XML, and the measurement and interface list builders.
#include "datasheets/datasheet_catalog.h"
#include "datasheets/sensor_datasheet.h"
#include "tests/datasheets/catalog_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"
#include "tests/support/shipped_resources.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

using TestSupport::CatalogFixture;
using TestSupport::LogCapture;
using TestSupport::TempFolder;

namespace {

void LoadCatalog(CatalogFixture& fixture, const QByteArray& body, const QByteArray& strings)
{
    fixture.WriteStrings(QStringLiteral("enu"), strings);
    fixture.WriteCatalog(CatalogFixture::Document(body));
    fixture.catalog.Load();
}

const QByteArray kUnitCatalog =
    "<Units>"
    "<UnitGroup ID=\"1\" Tag=\"Temperature\" Default=\"C\">"
    "<Unit ID=\"0\" Tag=\"C\"/><Unit ID=\"1\" Tag=\"F\"/><Unit ID=\"2\" Tag=\"K\"/>"
    "<Group Tag=\"Lab\" Default=\"K\" Units=\"C,K\"/>"
    "<Group Tag=\"Home\" Locale=\"usc\" Default=\"F\" Units=\"F,,C\"/>"
    "</UnitGroup>"
    "<UnitGroup ID=\"2\" Tag=\"Length\" Default=\"m\">"
    "<Unit ID=\"0\" Tag=\"m\"/><Unit ID=\"1\" Tag=\"ft\"/>"
    "</UnitGroup>"
    "<UnitGroup ID=\"3\" Tag=\"Angle\">"
    "<Unit ID=\"0\" Tag=\"deg\"/><Unit ID=\"1\" Tag=\"mdeg\"/>"
    "</UnitGroup>"
    "</Units>"
    "<GenericMeasurements>"
    "<Measurement ID=\"1\" Tag=\"Temp\" UnitGroup=\"Temperature\"/>"
    "<Measurement ID=\"2\" Tag=\"Heat\" UnitGroup=\"Temperature\" Default=\"1\"/>"
    "<Measurement ID=\"3\" Tag=\"Distance\" UnitGroup=\"Length\"/>"
    "</GenericMeasurements>";

const QByteArray kUnitStrings = "[UnitStrings]\nC=\xC2\xB0"
                                "C\nF=\xC2\xB0"
                                "F\nK=K\nm=m\nft=ft\n"
                                "deg=\xC2\xB0\nmdeg=m\n"
                                "[GenericMeasurementStrings]\nTemp=Temperature\nHeat=Heat\n"
                                "Distance=Distance\n";

} // namespace

TEST(CatalogDeveloper, UnitTableReport)
{
    CatalogFixture fixture;
    LoadCatalog(fixture, kUnitCatalog, kUnitStrings);
    LogCapture log;
    ASSERT_TRUE(fixture.catalog.DumpUnitTable());
    const QString conflict =
        QStringLiteral("Conflict: Localized string m maps to unit tags Angle:mdeg & Length:m");
    EXPECT_EQ(log.Texts(),
              QStringList({
                  "\tUnitGroup\tUnitGroup ID\tUnits (*=Default)\tGeneric Measurements "
                  "(*=Default)\tGroups (*=Group Default)",
                  "",
                  QStringLiteral("\tTemperature\t1\t\u00B0C*,\u00B0F,K\tTemperature,Heat*\t"
                                 "Lab:\u00B0C,K*; Home(usc):\u00B0F*,,\u00B0C; "),
                  "\tLength\t2\tm*,ft\tDistance*\t",
                  QStringLiteral("\tAngle\t3\t\u00B0,m\t\t"),
                  conflict,
                  conflict,
              }));
}

TEST(CatalogDeveloper, UnitTableReportNeedsALoadedCatalogue)
{
    CatalogFixture fixture;
    LogCapture log;
    EXPECT_FALSE(fixture.catalog.DumpUnitTable());
    EXPECT_EQ(log.Texts(), QStringList({"Failed to load datasheet"}));
}

namespace {

const QByteArray kBuildCatalog =
    "<Sensors>"
    "<Sensor ID=\"1001\" Tag=\"Thermo\" FileName=\"thermo.sds\" MaxDatasheet=\"1024\" "
    "Version=\"2.00\" Class=\"2\" Model=\"TMP\" MinRate=\"1Hz\" MaxRate=\"100Hz\" "
    "DefaultRate=\"10Hz\">"
    "<Measurement ID=\"1\" NameTag=\"Temp\" UnitType=\"C\" Type=\"FactoryCal\" Inputs=\"0\" "
    "Params=\"0,1,0,0\" Display=\"Digits\" VisibleSds=\"1\" Maximum=\"100\"/>"
    "<Measurement ID=\"0\" NameTag=\"Raw\" UnitType=\"K\" Type=\"RawAnalog\" DataSize=\"2\" "
    "Internal=\"1\"/>"
    "</Sensor>"
    "<Sensor ID=\"1002\" Tag=\"NoFile\"><Measurement ID=\"0\" Type=\"Direct\"/></Sensor>"
    "<Sensor ID=\"1003\" Tag=\"Broken\" FileName=\"broken.sds\">"
    "<Measurement ID=\"0\" Type=\"Bogus\"/></Sensor>"
    "<Sensor ID=\"1004\" Tag=\"Long\" FileName=\"long.sds\" MaxDatasheet=\"8192\" "
    "Version=\"2.00\"><Measurement ID=\"0\" Type=\"FactoryCal\" Inputs=\"0\" "
    "Params=\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,"
    "30,31,32\"/></Sensor>"
    "<Sensor ID=\"1005\" Tag=\"Escape\" FileName=\"../escape.sds\" MaxDatasheet=\"8192\" "
    "Version=\"2.00\"><Measurement ID=\"0\" Type=\"Direct\"/></Sensor>"
    "<Sensor ID=\"1006\" Tag=\"Inner\" FileName=\"sub/inner.sds\" MaxDatasheet=\"8192\" "
    "Version=\"2.00\"><Measurement ID=\"0\" Type=\"Direct\"/></Sensor>"
    "</Sensors>";

const QByteArray kBuildStrings = "[SensorStrings]\nThermo=Thermometer\nNoFile=x\nBroken=x\nLong=x\n"
                                 "Escape=x\nInner=x\n"
                                 "[MeasurementStrings]\nTemp=Temperature\nRaw=Raw\n"
                                 "[UnitStrings]\nC=\xC2\xB0"
                                 "C\nK=K\n";

} // namespace

TEST(CatalogDeveloper, BuildsCompactDatasheetsIntoTheGivenFolder)
{
    CatalogFixture fixture;
    LoadCatalog(fixture, kBuildCatalog, kBuildStrings);
    TempFolder output;
    const QString folder = output.FilePath("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    QDir().mkpath(output.FilePath("out/sub"));
    // An older, longer file must not leave its tail behind.
    ASSERT_TRUE(output.Write("out/thermo.sds", QByteArray(9000, 'x')));

    LogCapture log;
    EXPECT_TRUE(fixture.catalog.BuildCompactDatasheets(folder));
    EXPECT_EQ(log.Texts(), QStringList({
                               "Building datasheets in " + folder,
                               "Building datasheet file thermo.sds",
                               "Building datasheet file broken.sds",
                               "***** Failed to parse XML datasheet ***",
                               "Building datasheet file long.sds",
                               "***** Failed to create raw datasheet ***",
                               "Building datasheet file ../escape.sds",
                               "***** Failed to open raw datasheet file ***",
                               "Building datasheet file sub/inner.sds",
                               "***** Failed to open raw datasheet file ***",
                           }));
    EXPECT_FALSE(QFile::exists(output.FilePath("escape.sds")));
    EXPECT_FALSE(QFile::exists(output.FilePath("out/sub/inner.sds")));
    EXPECT_FALSE(QFile::exists(output.FilePath("out/long.sds")));

    const QByteArray image = output.Read("out/thermo.sds");
    SensorDatasheet datasheet;
    ASSERT_TRUE(datasheet.ReadBinary(image)) << std::hex << datasheet.status;
    EXPECT_EQ(image.size(), datasheet.size + datasheet.extensionSize);
    EXPECT_EQ(datasheet.id, 1001);
    EXPECT_EQ(datasheet.maxDatasheetSize, 1024);
    EXPECT_EQ(datasheet.model, "TMP");
    EXPECT_EQ(datasheet.name, "Thermometer");
    EXPECT_EQ(datasheet.defaultRate, 10u);
    ASSERT_EQ(datasheet.measurements.size(), 2u);
    EXPECT_EQ(datasheet.measurements[0]->name, "Raw");
    EXPECT_TRUE(datasheet.measurements[0]->internal);
    const DatasheetMeasurement& temperature = *datasheet.measurements[1];
    EXPECT_EQ(temperature.name, "Temperature");
    EXPECT_EQ(temperature.units, QStringLiteral("\uFFFDC"));
    EXPECT_EQ(temperature.calc.params, QVector<double>({0.0, 1.0, 0.0, 0.0}));
    EXPECT_EQ(temperature.maximum, 100.0);
    EXPECT_EQ(temperature.display, DisplayDigits);
}

TEST(CatalogDeveloper, BuildReportsAnOutputFolderThatCannotBeWritten)
{
    CatalogFixture fixture;
    LoadCatalog(fixture, kBuildCatalog, kBuildStrings);
    TempFolder output;
    LogCapture log;
    EXPECT_TRUE(fixture.catalog.BuildCompactDatasheets(output.FilePath("absent")));
    EXPECT_EQ(log.Texts().mid(1, 2), QStringList({"Building datasheet file thermo.sds",
                                                  "***** Failed to open raw datasheet file ***"}));
}

namespace {

const QByteArray kListCatalog =
    "<Units><UnitGroup ID=\"4\" Tag=\"Mass\"><Unit ID=\"0\" Tag=\"g\"/><Unit ID=\"1\" "
    "Tag=\"kg\"/></UnitGroup></Units>"
    "<SensorGroups><Group ID=\"14\" SensorIDs=\"3001\"/>"
    "<Group ID=\"15\" SensorIDs=\"3002-3003\"/></SensorGroups>"
    "<InterfaceGroups><Group ID=\"1\" InterfaceIDs=\"3-8\"/></InterfaceGroups>"
    "<Interfaces>"
    "<Interface ID=\"4\"><Channel ID=\"0\"/><Channel ID=\"1\"/><Channel ID=\"2\"/>"
    "<Channel ID=\"3\"/></Interface>"
    "<Interface ID=\"3\"><Channel ID=\"0\"/></Interface>"
    "<Interface ID=\"9\"><Channel ID=\"0\"/></Interface>"
    "<Interface ID=\"1024\"><Channel ID=\"0\"/><Channel ID=\"1\"/></Interface>"
    "</Interfaces>"
    "<Sensors>"
    "<Sensor ID=\"2001\" Tag=\"Motion\">"
    "<Measurement ID=\"0\" NameTag=\"Position\" Visible=\"1\" MeasType=\"Distance\"/>"
    "<Measurement ID=\"1\" NameTag=\"Velocity\" Visible=\"0\" MeasType=\"Velocity\"/>"
    "<Measurement ID=\"2\" NameTag=\"Accel\" Internal=\"1\" Visible=\"1\" "
    "MeasType=\"Acceleration\" UKTimingMask=\"4\"/>"
    "<Measurement ID=\"3\" NameTag=\"Port\" Ordinal=\"2\" Visible=\"1\" MeasType=\"Time\"/>"
    "<Measurement ID=\"4\" NameTag=\"Mass\" Type=\"Constant\" Value=\"2.5\" Internal=\"1\" "
    "UnitType=\"g\" DefaultUnit=\"kg\"/>"
    "<Measurement ID=\"5\" NameTag=\"Hidden\" Type=\"Constant\" Value=\"7\" Hidden=\"1\"/>"
    "<Measurement ID=\"6\" NameTag=\"Spring\" Type=\"Constant\" Value=\"-3\" UnitType=\"g\"/>"
    "</Sensor>"
    "<Sensor ID=\"2002\" Tag=\"Motion\" NameTag=\"Other\"/>"
    "<Sensor ID=\"3001\" Tag=\"Single\"/>"
    "<Sensor ID=\"3003\" Tag=\"Beta\"/>"
    "<Sensor ID=\"3002\" Tag=\"Alpha\"/>"
    "</Sensors>";

const QByteArray kListStrings = "[SensorStrings]\nMotion=Motion Sensor\nOther=Other Sensor\n"
                                "Single=Single\nAlpha=Alpha\nBeta=Beta\n"
                                "[MeasurementStrings]\nPosition=Position\nVelocity=Velocity\n"
                                "Accel=Acceleration\nPort=Port %1\nMass=Cart mass\n"
                                "Hidden=Hidden\nSpring=Spring\n"
                                "[UnitStrings]\ng=g\nkg=kg\n";

class CatalogLists : public ::testing::Test {
protected:
    void SetUp() override { LoadCatalog(fixture, kListCatalog, kListStrings); }

    CatalogFixture fixture;
};

} // namespace

TEST_F(CatalogLists, MeasurementNames)
{
    QString sensorName;
    QStringList names{"kept"};
    QVector<bool> visible;
    QStringList constantNames;
    QVector<double> constantValues;
    ASSERT_TRUE(fixture.catalog.MeasurementNames(2001, sensorName, names, visible, constantNames,
                                                 constantValues));
    EXPECT_EQ(sensorName, "Motion Sensor");
    EXPECT_EQ(names, QStringList({"kept", "Position", "Velocity", "Port 2"}));
    EXPECT_EQ(visible, QVector<bool>({true, false, true}));
    EXPECT_EQ(constantNames, QStringList({"Cart mass", "Hidden", "Spring"}));
    EXPECT_EQ(constantValues, QVector<double>({2.5, 7.0, -3.0}));

    ASSERT_TRUE(fixture.catalog.MeasurementNames(2002, sensorName, names, visible, constantNames,
                                                 constantValues));
    EXPECT_EQ(sensorName, "Other Sensor");

    QStringList none;
    ASSERT_TRUE(fixture.catalog.MeasurementNames(9999, sensorName, none, visible, constantNames,
                                                 constantValues));
    EXPECT_EQ(sensorName, "?%1?");
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(CatalogLists, TimingMeasurementNames)
{
    struct Case {
        int bit;
        int kindMask;
        QStringList names;
        QVector<bool> visible;
    };
    const Case cases[] = {
        {2, 1 | 4, {"Position", "Velocity", "Acceleration", "Port 2"}, {false, false, true, true}},
        {34, 4, {"Position", "Velocity", "Acceleration", "Port 2"}, {false, false, true, false}},
        {-30, 2, {"Position", "Velocity", "Acceleration", "Port 2"}, {false, false, false, false}},
        {3, 7, {"Position", "Velocity", "Port 2"}, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        QString sensorName;
        QStringList names;
        QVector<bool> visible;
        QStringList constantNames;
        QVector<double> constantValues;
        ASSERT_TRUE(fixture.catalog.TimingMeasurementNames(
            2001, c.bit, c.kindMask, sensorName, names, visible, constantNames, constantValues));
        EXPECT_EQ(sensorName, "Motion Sensor");
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(visible, c.visible);
        EXPECT_EQ(constantNames, QStringList({"Cart mass", "Hidden", "Spring"}));
    }
}

TEST_F(CatalogLists, ConstantMeasurements)
{
    QVector<int> ids;
    QStringList names;
    QStringList units;
    QVector<double> values;
    ASSERT_TRUE(fixture.catalog.ConstantMeasurements(2001, ids, names, units, values));
    EXPECT_EQ(ids, QVector<int>({4, 6}));
    EXPECT_EQ(names, QStringList({"Cart mass", "Spring"}));
    EXPECT_EQ(units, QStringList({"kg", "g"}));
    EXPECT_EQ(values, QVector<double>({2.5, -3.0}));
}

TEST_F(CatalogLists, CombinedSensorIds)
{
    constexpr int A = 22128;
    constexpr int B = 22133;
    const std::pair<QVector<int>, QVector<int>> cases[] = {
        {{A, B}, {21018}},
        {{B, A}, {21018}},
        {{A, B, 1}, {}},
        {{A, A, B}, {21019}},
        {{A, B, A}, {21019}},
        {{A, A, B, 5}, {}},
        {{B}, {}},
        {{B, B, A}, {}},
        {{A}, {3001}},
        {{A, 7}, {3001}},
        {{A, A}, {3002, 3003}},
        {{A, A, A}, {}},
        {{}, {}},
    };
    for (const auto& [ids, expected] : cases) {
        QVector<int> combined{99};
        EXPECT_TRUE(fixture.catalog.CombinedSensorIds(ids, combined));
        EXPECT_EQ(combined, QVector<int>{99} + expected);
    }
}

TEST_F(CatalogLists, InterfaceChannelCode)
{
    const std::pair<int, int> cases[] = {
        {4, 19}, {3, 7}, {1024, 11}, {9, 0}, {5, 0}, {0, 0},
    };
    for (const auto& [kind, code] : cases)
        EXPECT_EQ(fixture.catalog.InterfaceChannelCode(kind), code) << kind;
}

TEST(CatalogDeveloper, SavesTheShippedCatalogueInOrderedForm)
{
    CatalogFixture fixture{TestSupport::ShippedResourceFolder()};
    ASSERT_GT(fixture.catalog.Load(), 0);
    TempFolder output;
    const QString path = output.FilePath("catalogue.xml");
    ASSERT_TRUE(fixture.catalog.SaveCatalogue(path));

    const QByteArray written = output.Read("catalogue.xml");
    EXPECT_TRUE(written.startsWith("<!DOCTYPE Datasheets>\r\n  <Datasheets>\r\n"));
    EXPECT_TRUE(written.contains("\r\n      <Sensor ID=\"3001\" Tag=\"Spectrometer\" "
                                 "Version=\"1.0\" Class=\"3\""));
    EXPECT_TRUE(written.contains("\r\n        <Unit ID=\"1\" Tag=\"ms\" Scale=\"1000\" "
                                 "Offset=\"0\"/>\r\n"));
    QDomDocument parsed;
    ASSERT_TRUE(parsed.setContent(written));
    const QDomDocument& original = fixture.catalog.Document();
    EXPECT_EQ(parsed.elementsByTagName("Measurement").count(),
              original.elementsByTagName("Measurement").count());
    EXPECT_EQ(parsed.elementsByTagName("Unit").count(), original.elementsByTagName("Unit").count());

    CatalogFixture empty;
    EXPECT_FALSE(empty.catalog.SaveCatalogue(output.FilePath("empty.xml")));
    EXPECT_FALSE(QFile::exists(output.FilePath("empty.xml")));
}
