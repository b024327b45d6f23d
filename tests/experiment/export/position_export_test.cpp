// Position data as GPX and KML: the points that are written and how, checked in the text and by
// xmllint and gpxpy reading the files back.
#include "tests/experiment/export/export_fixture.h"

#include "foundation/data_source_types.h"

#include <QFile>
#include <QTextStream>

#include <cmath>
#include <limits>

using namespace ExportTest;

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

ZExportColumn PositionColumn(int sensorId, int type, int measurementId,
                             const QVector<double>& values)
{
    ZExportColumn column = NumberColumn(QStringLiteral("Walk & <Run> 1"), values, 3);
    column.sourceType = DataSourceType::SensorMeasurement;
    column.sensorId = sensorId;
    column.measurementType = type;
    column.measurementId = measurementId;
    column.shortName = QStringLiteral("Lat%1").arg(type);
    column.longName = QStringLiteral("Measure %1").arg(type);
    column.units = QStringLiteral("\u00B0");
    column.startTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    return column;
}

// Three rows; the second has no longitude.
ZExportTable WalkTable(int sensorId = 237, int latitudeId = 0, int longitudeId = 1)
{
    ZExportTable table;
    ZExportColumn time = NumberColumn(QStringLiteral("Walk & <Run> 1"), {0, 30, 90}, 1);
    time.measurementType = 1;
    time.longName = QStringLiteral("Time");
    time.shortName = QStringLiteral("t");
    time.units = QStringLiteral("s");
    table.columns.append(time);
    table.columns.append(PositionColumn(sensorId, 49, latitudeId, {46.5, 46.6, -33.25}));
    table.columns.append(PositionColumn(sensorId, 51, longitudeId, {7.5, kMissing, 151.125}));
    table.columns.append(PositionColumn(sensorId, 12, sensorId == 237 ? 4 : 7, {0, 10, 20}));
    return table;
}

QString WriteToFile(const QString& path, bool kml, const QList<ZExportTable>& tables)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    if (kml)
        ZDataExport::WriteKmlFile(stream, tables);
    else
        ZDataExport::WriteGpxFile(stream, tables);
    stream.flush();
    file.close();
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST_F(ExportFixture, PositionColumnsAreFoundByTheSensorsMeasurementIds)
{
    const struct {
        int sensor;
        int latitudeId;
        int longitudeId;
        bool found;
        int altitude;
    } cases[] = {{237, 0, 1, true, 3},
                 {2038, 5, 6, true, 3},
                 {2038, 0, 1, false, 3},
                 {999, 0, 1, false, -1}};
    for (const auto& c : cases) {
        int time = -9, latitude = -9, longitude = -9, altitude = -9;
        ZDataExport::FindPositionColumns(WalkTable(c.sensor, c.latitudeId, c.longitudeId), time,
                                         latitude, longitude, altitude);
        EXPECT_EQ(time, 0);
        EXPECT_EQ(latitude, c.found ? 1 : -1) << c.sensor;
        EXPECT_EQ(longitude, c.found ? 2 : -1) << c.sensor;
        EXPECT_EQ(altitude, c.altitude) << c.sensor;
    }
}

TEST_F(ExportFixture, GpxTracksNameTheWrittenPointsInTurnAndSkipRowsWithoutAPosition)
{
    const QString path = folder.FilePath(QStringLiteral("walk.gpx"));
    const QString text = WriteToFile(path, false, {WalkTable()});
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\t<trkpt lat= \"46.500000\" lon=\"7.500000\">\n\t\t<name>Point #1</name>")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\t<trkpt lat= \"-33.250000\" lon=\"151.125000\">\n\t\t<name>Point #2</name>")));
    EXPECT_FALSE(text.contains(QStringLiteral("46.600000")));
    EXPECT_FALSE(text.contains(QStringLiteral("Point #3")));
    EXPECT_TRUE(text.contains(QStringLiteral("\t<name>Walk &amp; &lt;Run&gt; 1</name>\n")));
    // The description's positions carry the file's six decimals; other values their own format.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\t\t<desc>\nWalk &amp; &lt;Run&gt; 1,\nTime (s) = 0.0,\nMeasure 49 (\u00B0) = 46.500000,\n"
        "Measure 51 (\u00B0) = 7.500000,\nMeasure 12 (\u00B0) = 0.000000\n\t\t</desc>\n")))
        << text.toStdString();

    const ProcessResult lint = ValidateGpx(path, folder.Path());
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
    const char* script = R"(
import sys, gpxpy
with open(sys.argv[1]) as f:
    gpx = gpxpy.parse(f)
for track in gpx.tracks:
    print(track.name)
    for segment in track.segments:
        for point in segment.points:
            print("%s %.6f %.6f" % (point.name, point.latitude, point.longitude))
)";
    const ProcessResult read = RunPython(QString::fromLatin1(script), {path});
    ASSERT_EQ(read.exitCode, 0) << read.output.toStdString();
    EXPECT_EQ(read.output, QStringLiteral("Walk & <Run> 1\n"
                                          "Point #1 46.500000 7.500000\n"
                                          "Point #2 -33.250000 151.125000\n"));
}

TEST_F(ExportFixture, KmlPlacemarksCarryFourteenDecimalsAndTheRunsTimes)
{
    const QString path = folder.FilePath(QStringLiteral("walk.kml"));
    const QString text = WriteToFile(path, true, {WalkTable()});
    EXPECT_TRUE(text.contains(
        QStringLiteral("\t\t\t\t<Point>\n\t\t\t\t\t<coordinates>7.50000000000000,46.50000000000000,"
                       "0.00000000000000</coordinates>\n\t\t\t\t</Point>\n")));
    // The time column holds seconds: 90 s after the run's start.
    EXPECT_TRUE(text.contains(QStringLiteral("<name>Point #1</name>\n\t\t\t\t<styleUrl>#waypoint"
                                             "</styleUrl>\n\t\t\t\t<TimeStamp>\n\t\t\t\t\t<when>"
                                             "2026-01-02T03:04:05Z</when>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<name>Point #2</name>\n\t\t\t\t<styleUrl>#waypoint"
                                             "</styleUrl>\n\t\t\t\t<TimeStamp>\n\t\t\t\t\t<when>"
                                             "2026-01-02T03:05:35Z</when>")));
    EXPECT_TRUE(text.contains(QStringLiteral("\t\t\t<name>Data Points, Walk &amp; &lt;Run&gt; "
                                             "1</name>\n")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("<coordinates>7.50000000000000,46.50000000000000,0.00000000000000 "
                       "151.12500000000000,-33.25000000000000,20.00000000000000 \n")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\t\t\t\t<description>\nWalk &amp; &lt;Run&gt; 1\nTime (s) = 90.0\n"
        "Measure 49 (\u00B0) = -33.25000000000000\nMeasure 51 (\u00B0) = 151.12500000000000\n"
        "Measure 12 (\u00B0) = 20.00000000000000\n\n\t\t\t\t</description>\n")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\t</Document>\n</kml>\n")));
    const ProcessResult lint =
        RunProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
}

// The language's number format is not that of the files: "." always.
TEST_F(ExportFixture, CoordinatesKeepTheDecimalPointInEveryLanguage)
{
    languages.Select(QStringLiteral("dex"));
    const QString gpx = WriteToFile(folder.FilePath(QStringLiteral("a.gpx")), false, {WalkTable()});
    EXPECT_TRUE(gpx.contains(QStringLiteral("lat= \"46.500000\" lon=\"7.500000\"")));
    // Descriptions take the language's separator.
    EXPECT_TRUE(gpx.contains(QStringLiteral("Walk &amp; &lt;Run&gt; 1;\nTime (s) = 0.0;\n")));
    const QString kml = WriteToFile(folder.FilePath(QStringLiteral("a.kml")), true, {WalkTable()});
    EXPECT_TRUE(kml.contains(
        QStringLiteral("<coordinates>7.50000000000000,46.50000000000000,0.00000000000000<")));
}

// Names may hold characters that XML 1.0 forbids: they are replaced, and the files stay
// well-formed and valid.
TEST_F(ExportFixture, NamesWithCharactersXmlForbidsKeepTheFilesWellFormed)
{
    ZExportTable table = WalkTable();
    const QString hostile = QStringLiteral("Run\x01\x1F\u0008 \uFFFF") + QChar(0xD800) +
                            QStringLiteral("\u00E9\"'&<]]>");
    for (ZExportColumn& column : table.columns) {
        column.name = hostile;
        column.longName = hostile;
    }
    for (const bool kml : {false, true}) {
        SCOPED_TRACE(kml ? "kml" : "gpx");
        const QString path = folder.FilePath(kml ? QStringLiteral("odd.kml")
                                                 : QStringLiteral("odd.gpx"));
        const QString text = WriteToFile(path, kml, {table});
        const QString replaced = QStringLiteral("Run\uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\u00E9&quot;'"
                                                "&amp;&lt;]]&gt;");
        EXPECT_TRUE(text.contains(replaced)) << text.toStdString();
        const ProcessResult lint =
            kml ? RunProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path})
                : ValidateGpx(path, folder.Path());
        EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
    }
}

// GPX takes longitudes below 180: the meridian 180 is written as -180.
TEST_F(ExportFixture, TheMeridian180IsWrittenAsMinus180InGpx)
{
    ZExportTable table = WalkTable();
    table.columns[2].values = {180.0, 179.9999999, 179.999};
    const QString path = folder.FilePath(QStringLiteral("meridian.gpx"));
    const QString text = WriteToFile(path, false, {table});
    EXPECT_TRUE(text.contains(QStringLiteral("lat= \"46.500000\" lon=\"-180.000000\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("lat= \"46.600000\" lon=\"-180.000000\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("lat= \"-33.250000\" lon=\"179.999000\"")));
    const ProcessResult lint = ValidateGpx(path, folder.Path());
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
}

TEST_F(ExportFixture, PositionsOutsideTheGlobeAreNotWritten)
{
    ZExportTable table = WalkTable();
    const double infinity = std::numeric_limits<double>::infinity();
    table.columns[1].values = {95.0, -90.0, infinity};
    table.columns[2].values = {7.5, -180.0, 10.0};
    const QString text = WriteToFile(folder.FilePath(QStringLiteral("b.gpx")), false, {table});
    EXPECT_TRUE(text.contains(QStringLiteral("lat= \"-90.000000\" lon=\"-180.000000\">\n\t\t<name>"
                                             "Point #1</name>")));
    EXPECT_EQ(text.count(QStringLiteral("<trkpt")), 1);
}

TEST_F(ExportFixture, RightToLeftDescriptionsPutTheValueFirst)
{
    languages.Select(QStringLiteral("arx"));
    QString text;
    QTextStream stream(&text);
    ZDataExport::WritePointDescription(stream, WalkTable(), 0, QStringLiteral("|"), true);
    stream.flush();
    EXPECT_EQ(text, QString::fromUtf8("Walk &amp; &lt;Run&gt; 1|0.0 = t (s)|46.500 = Lat49 (°)|"
                                      "7.500 = Lat51 (°)|0.000 = Lat12 (°)"));
}

TEST_F(ExportFixture, WithoutPositionColumnsTheFilesHoldOnlyTheirFrame)
{
    ZExportTable table = WalkTable(999);
    QString text;
    QTextStream stream(&text);
    EXPECT_TRUE(ZDataExport::WriteGpxTracks(stream, {table}));
    EXPECT_TRUE(ZDataExport::WriteKmlFolders(stream, {table}));
    stream.flush();
    EXPECT_EQ(text, QString());
    EXPECT_FALSE(ZDataExport::WriteGpxTracks(stream, {}));

    const QString path = folder.FilePath(QStringLiteral("empty.gpx"));
    const QString gpx = WriteToFile(path, false, {table});
    EXPECT_TRUE(
        gpx.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx ")));
    EXPECT_TRUE(gpx.endsWith(QStringLiteral("</metadata>\n</gpx>\n")));
    EXPECT_FALSE(gpx.contains(QStringLiteral("<trk>")));
    EXPECT_EQ(ValidateGpx(path, folder.Path()).exitCode, 0);
    const QString kmlPath = folder.FilePath(QStringLiteral("empty.kml"));
    const QString kml = WriteToFile(kmlPath, true, {table});
    EXPECT_FALSE(kml.contains(QStringLiteral("<Folder>")));
    EXPECT_TRUE(kml.endsWith(QStringLiteral("</Style>\n\t</Document>\n</kml>\n")));
    EXPECT_EQ(RunProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), kmlPath}).exitCode,
              0);
}

} // namespace
