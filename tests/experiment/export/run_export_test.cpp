// The whole-experiment export on a real repository: runs recorded from scripted sensors, written
// by file type as text tables (one per run over time, one per set of spectra sharing their
// wavelengths), as GPX tracks and as KML placemarks of a position sensor's columns.
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_run_control.h"
#include "foundation/data_source_types.h"
#include "tests/experiment/export/export_fixture.h"
#include "tests/support/data/saved_experiment.h"
#include "tests/support/data/test_units.h"
#include "tests/support/kestrom/fake_hardware.h"
#include "tests/support/qt_print.h"
#include "tests/support/working_folder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <vector>

using namespace ExportTest;

namespace {

QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

class RunExport : public TestSupport::WorkingFolderTest {
protected:
    RunExport()
    {
        TestUnits::Install();
        ZDataRepository::Initialize();
        repository = ZDataRepository::Instance();
        repository->BindHardwareRoot(&root);
        control = ZDataRepository::RunControl();
    }
    ~RunExport() override
    {
        // The sources hold the stand-in hardware: they go first.
        ZDataRepository::Shutdown();
    }

    TestSupport::FakeSensor& NewSensor(int id)
    {
        sensors.emplace_back();
        TestSupport::FakeSensor& sensor = sensors.back();
        sensor.id = id;
        sensor.name = QStringLiteral("Sensor %1").arg(id);
        sensor.userTurnedOn = true;
        root.sensors.append(&sensor);
        return sensor;
    }

    // A measurement of the sensor that the root offers; a periodic one is sampled over time,
    // a spectral one delivers (wavelength, value) points.
    TestSupport::FakeMeasurement& Offer(TestSupport::FakeSensor& sensor, const QString& name,
                                        bool spectral, int measType = 34, int measurementId = 0)
    {
        hardware.emplace_back();
        TestSupport::FakeMeasurement& measurement = hardware.back();
        measurement.sensor = &sensor;
        measurement.name = name;
        measurement.shortName = name.left(4);
        measurement.symbol = name.left(1);
        measurement.measType = measType;
        measurement.measurementId = measurementId;
        measurement.unitType = TestUnits::Celsius;
        measurement.defaultUnit = TestUnits::Celsius;
        measurement.samplePeriod = 0.5;
        measurement.independentKind = spectral ? 6 : 1;
        measurement.periodic = !spectral;
        sensor.measurements.append(&measurement);
        Kestrom::MeasurementAddedEventArgs args(&measurement, false);
        root.MeasurementAdded.Raise(root, args);
        return measurement;
    }

    // One run in which every stream delivers its points between one start and one stop.
    void
    Record(int run, const QString& name,
           const std::vector<
               std::pair<TestSupport::FakeMeasurement*, std::vector<Kestrom::DataPoint>>>& streams)
    {
        control->BeginRun(1, run, name, 1, 0.0, false, std::numeric_limits<double>::max());
        for (const auto& stream : streams)
            stream.first->Start(root);
        for (const auto& stream : streams)
            stream.first->Stream(stream.second);
        for (const auto& stream : streams)
            stream.first->Stop(root);
        control->EndRun();
    }

    // The repository's source of a hardware measurement.
    ZSensorMeasurement* Source(const TestSupport::FakeMeasurement& measurement) const
    {
        for (ZDataSource* source : repository->GetSources()) {
            if (source->GetEUID() == measurement.uuid &&
                source->GetSourceType() == DataSourceType::SensorMeasurement)
                return static_cast<ZSensorMeasurement*>(source);
        }
        ADD_FAILURE() << "no source for " << measurement.name.toStdString();
        return nullptr;
    }

    ExportLanguages languages;
    TestSupport::TempFolder folder;
    ZDataRepository* repository = nullptr;
    ZData::IRepositoryRunControl* control = nullptr;
    TestSupport::FakeKestrom root;
    std::deque<TestSupport::FakeSensor> sensors;
    std::deque<TestSupport::FakeMeasurement> hardware;
};

// "Long name (units)", or the name alone without units, as the second header row names a
// source's columns.
QString Heading(const ZData::IDataSource* source)
{
    const QString units = source->GetUnitName();
    return units.isEmpty()
               ? source->GetDisplayLongName()
               : source->GetDisplayLongName() + QStringLiteral(" (") + units + QLatin1Char(')');
}

QList<QStringList> Cells(const QString& text, const QString& separator)
{
    QList<QStringList> rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            rows.append(line.split(separator));
    }
    return rows;
}

// The value rows of column c read as numbers: values first, empty cells below them.
void ExpectColumn(const QList<QStringList>& rows, int c, const std::vector<double>& values,
                  bool decimalComma = false)
{
    for (int row = 2; row < rows.size(); ++row) {
        const QString cell = rows.at(row).value(c);
        const size_t index = size_t(row - 2);
        if (index >= values.size()) {
            EXPECT_TRUE(cell.isEmpty()) << "column " << c << " row " << row;
            continue;
        }
        QString number = cell;
        if (decimalComma)
            number.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        EXPECT_NEAR(number.toDouble(&ok), values[index], 1e-9) << "column " << c << " row " << row;
        EXPECT_TRUE(ok) << "column " << c << " row " << row << ": " << cell.toStdString();
    }
}

} // namespace

class RunExportTables : public RunExport {
protected:
    RunExportTables()
        : voltage(Offer(NewSensor(100), QStringLiteral("Voltage"), false)),
          spectrometer(NewSensor(1500)),
          intensity(Offer(spectrometer, QStringLiteral("Intensity"), true)),
          absorbance(Offer(spectrometer, QStringLiteral("Absorbance"), true)),
          fluorescence(Offer(NewSensor(1600), QStringLiteral("Fluorescence"), true))
    {
        // Run 1: intensity and absorbance over one grid, fluorescence over another.
        Record(1, QStringLiteral("Run 1"),
               {{&voltage, {{0.0, 1.5}, {0.5, 2.5}, {1.0, 3.5}}},
                {&intensity, {{400, 10}, {450, 11}, {500, 12}, {550, 13}}},
                {&absorbance, {{400, 0.25}, {450, 0.5}, {500, 0.75}, {550, 1.0}}},
                {&fluorescence, {{610, 5}, {620, 6}}}});
        // Run 2: intensity and fluorescence over one grid.
        Record(2, QStringLiteral("Run 2"),
               {{&voltage, {{0.0, -1.25}, {0.5, -2.25}}},
                {&intensity, {{300, 20}, {350, 21}, {400, 22}}},
                {&fluorescence, {{300, 7}, {350, 8}, {400, 9}}}});
    }

    TestSupport::FakeMeasurement& voltage;
    TestSupport::FakeSensor& spectrometer;
    TestSupport::FakeMeasurement& intensity;
    TestSupport::FakeMeasurement& absorbance;
    TestSupport::FakeMeasurement& fluorescence;
};

// Per run: the time table first, then one table per set of spectra over the same wavelengths,
// each starting with those wavelengths; every value row pairs the numbers as they were recorded.
TEST_F(RunExportTables, EachRunWritesItsTimeTableAndOneTablePerSharedWavelengthGrid)
{
    const struct {
        const char* file;
        const char* language;
        const char* separator;
    } cases[] = {{"all.csv", "enu", ","},
                 {"all.CSV", "dex", ";"},
                 {"all.txt", "enu", "\t"},
                 {"all.txt", "dex", "\t"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.language);
        languages.Select(QString::fromLatin1(c.language));
        const bool decimalComma = QLatin1String(c.language) == QLatin1String("dex");
        ZDataExport exporter;
        const QString path = folder.FilePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(exporter.ExportByType(path, 0)) << exporter.LastError().toStdString();
        const QList<QStringList> rows = Cells(ReadText(path), QString::fromLatin1(c.separator));

        const QString time = Heading(repository->GetMasterTime()->GetPublicInterface());
        const QString date = Heading(repository->GetMasterDateTime()->GetPublicInterface());
        const QString wavelength = Heading(repository->GetMasterWavelength()->GetPublicInterface());
        const QString v = Heading(Source(voltage));
        const QString i = Heading(Source(intensity));
        const QString a = Heading(Source(absorbance));
        const QString f = Heading(Source(fluorescence));
        // Two header rows and as many value rows as the longest column (run 1's spectra).
        ASSERT_EQ(rows.size(), 2 + 4);
        const QLatin1Char bar('|');
        EXPECT_EQ(rows.at(1).join(bar), QStringList({time, date, v, wavelength, i, a, wavelength, f,
                                                     time, date, v, wavelength, i, f})
                                            .join(bar));
        for (const QStringList& row : rows)
            EXPECT_EQ(row.size(), 14) << row.join(bar);
        for (int column : {2, 3, 4, 5, 6, 7})
            EXPECT_EQ(rows.at(0).at(column), QStringLiteral("Run 1")) << column;
        for (int column : {10, 11, 12, 13})
            EXPECT_EQ(rows.at(0).at(column), QStringLiteral("Run 2")) << column;

        ExpectColumn(rows, 0, {0.0, 0.5, 1.0}, decimalComma);
        ExpectColumn(rows, 2, {1.5, 2.5, 3.5}, decimalComma);
        ExpectColumn(rows, 3, {400, 450, 500, 550}, decimalComma);
        ExpectColumn(rows, 4, {10, 11, 12, 13}, decimalComma);
        ExpectColumn(rows, 5, {0.25, 0.5, 0.75, 1.0}, decimalComma);
        ExpectColumn(rows, 6, {610, 620}, decimalComma);
        ExpectColumn(rows, 7, {5, 6}, decimalComma);
        ExpectColumn(rows, 8, {0.0, 0.5}, decimalComma);
        ExpectColumn(rows, 10, {-1.25, -2.25}, decimalComma);
        ExpectColumn(rows, 11, {300, 350, 400}, decimalComma);
        ExpectColumn(rows, 12, {20, 21, 22}, decimalComma);
        ExpectColumn(rows, 13, {7, 8, 9}, decimalComma);
    }
}

// The run tables' headings join name and unit by the language's pattern, the x columns' too.
TEST_F(RunExportTables, HeadingsJoinNameAndUnitByTheLanguagesPattern)
{
    const BracketedUnits brackets;
    ZDataExport exporter;
    const QString path = folder.FilePath(QStringLiteral("brackets.txt"));
    ASSERT_TRUE(exporter.ExportByType(path, 0)) << exporter.LastError().toStdString();
    const QList<QStringList> rows = Cells(ReadText(path), QStringLiteral("\t"));
    ASSERT_GE(rows.size(), 2);
    const auto bracketed = [](const ZData::IDataSource* source) {
        return source->GetDisplayLongName() + QStringLiteral(" [") + source->GetUnitName() +
               QLatin1Char(']');
    };
    ASSERT_FALSE(Source(voltage)->GetUnitName().isEmpty());
    EXPECT_EQ(rows.at(1).value(0), bracketed(repository->GetMasterTime()->GetPublicInterface()));
    EXPECT_EQ(rows.at(1).value(2), bracketed(Source(voltage)));
    EXPECT_EQ(rows.at(1).value(3),
              bracketed(repository->GetMasterWavelength()->GetPublicInterface()));
    EXPECT_EQ(rows.at(1).value(4), bracketed(Source(intensity)));
}

// A page's export of two spectra of one run over different wavelengths: each table's x column
// holds the wavelengths of its own spectrum, not those of every spectrum of the run together.
TEST_F(RunExportTables, ChosenSpectraAreWrittenAgainstTheirOwnWavelengths)
{
    QList<ZExportColumnSpec> specs;
    for (TestSupport::FakeMeasurement* measurement : {&intensity, &fluorescence}) {
        ZSensorMeasurement* source = Source(*measurement);
        ASSERT_NE(source, nullptr);
        const ZDataSet* set = source->FindDataSet(ZDataSet::kRunGroup, 1);
        ASSERT_NE(set, nullptr);
        ZExportColumnSpec spec;
        spec.source = source->GetEUID();
        spec.dataSet = set->GetDataSetID();
        spec.flags = ZExportColumnSpec::WriteValues | ZExportColumnSpec::NeedsIndependent;
        specs.append(spec);
    }
    ZDataExport exporter;
    const QList<ZExportTable> tables = exporter.BuildTables(specs);
    ASSERT_EQ(tables.size(), 2);
    const struct {
        QVector<double> x;
        QVector<double> y;
    } expected[] = {{{400, 450, 500, 550}, {10, 11, 12, 13}}, {{610, 620}, {5, 6}}};
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(tables.at(t).columns.size(), 2) << t;
        EXPECT_TRUE(tables.at(t).columns.at(0).independent) << t;
        EXPECT_EQ(tables.at(t).columns.at(0).values, expected[t].x) << t;
        EXPECT_EQ(tables.at(t).columns.at(1).values, expected[t].y) << t;
    }
}

// An export with nothing to write leaves no file and says why: the chosen columns name a run
// their source no longer holds (or one without values), the experiment holds no run, or the
// track files find no position. A file of that name is left as it was.
TEST_F(RunExportTables, NothingToWriteLeavesNoFile)
{
    ZSensorMeasurement* source = Source(intensity);
    ASSERT_NE(source, nullptr);
    ZExportColumnSpec gone;
    gone.source = source->GetEUID();
    gone.dataSet = QUuid::createUuid();
    gone.flags = ZExportColumnSpec::WriteValues | ZExportColumnSpec::NeedsIndependent;
    const ZDataSet* first = source->FindDataSet(ZDataSet::kRunGroup, 1);
    ASSERT_NE(first, nullptr);
    ZExportColumnSpec recorded = gone;
    recorded.dataSet = first->GetDataSetID();
    ZExportTable empty;
    empty.columns.append(ZExportColumn());

    const struct {
        const char* name;
        const char* file;
        std::function<bool(ZDataExport&, const QString&)> export_;
        bool nothing;
    } cases[] = {
        {"a run the source no longer holds", "gone.csv",
         [&](ZDataExport& e, const QString& path) {
             return e.ExportTextFile(path, ZDataExport::Csv, 1, {gone}, {"doc", "now"},
                                     ZExportNoteBlock());
         },
         true},
        {"columns without values", "empty.csv",
         [&](ZDataExport& e, const QString& path) {
             return e.WriteTextFile(path, ZDataExport::Csv, {empty}, {gone}, {}, ZExportNoteBlock());
         },
         true},
        {"no columns chosen", "none.txt",
         [&](ZDataExport& e, const QString& path) {
             return e.ExportTextFile(path, ZDataExport::TabSeparated, 1, {}, {},
                                     ZExportNoteBlock());
         },
         true},
        {"tracks of runs without positions", "walk.gpx",
         [](ZDataExport& e, const QString& path) { return e.ExportByType(path, 0); }, true},
        {"placemarks of runs without positions", "walk.kml",
         [](ZDataExport& e, const QString& path) { return e.ExportByType(path, 0); }, true},
        {"a run the source holds", "run.csv",
         [&](ZDataExport& e, const QString& path) {
             return e.ExportTextFile(path, ZDataExport::Csv, 1, {recorded}, {}, ZExportNoteBlock());
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.file);
        const QString previous = folder.FilePath(QStringLiteral("previous-") + name);
        for (const QString& path : {folder.FilePath(name), previous}) {
            const bool had = path == previous;
            if (had) {
                ASSERT_TRUE(folder.Write(QStringLiteral("previous-") + name, "kept\n"));
            }
            ZDataExport exporter;
            EXPECT_EQ(c.export_(exporter, path), !c.nothing);
            EXPECT_EQ(exporter.NothingToWrite(), c.nothing);
            EXPECT_EQ(exporter.LastError(), QString());
            if (!c.nothing)
                EXPECT_FALSE(ReadText(path).isEmpty());
            else if (had)
                EXPECT_EQ(ReadText(path), QStringLiteral("kept\n"));
            else
                EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
}

// The whole experiment without a run: no file of any kind.
TEST_F(RunExport, AnExperimentWithoutRunsExportsNothing)
{
    Offer(NewSensor(100), QStringLiteral("Voltage"), false);
    for (const char* file : {"all.csv", "all.txt", "all.gpx", "all.kml"}) {
        SCOPED_TRACE(file);
        const QString path = folder.FilePath(QString::fromLatin1(file));
        ZDataExport exporter;
        EXPECT_FALSE(exporter.ExportByType(path, 0));
        EXPECT_TRUE(exporter.NothingToWrite());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// A position sensor's run beside a run without positions, which the track files leave out.
class RunExportPositions : public RunExport {
protected:
    RunExportPositions()
    {
        TestSupport::FakeSensor& position = NewSensor(237);
        TestSupport::FakeMeasurement& latitude =
            Offer(position, QStringLiteral("Latitude"), false, 49, 0);
        TestSupport::FakeMeasurement& longitude =
            Offer(position, QStringLiteral("Longitude"), false, 51, 1);
        TestSupport::FakeMeasurement& altitude =
            Offer(position, QStringLiteral("Altitude"), false, 12, 4);
        TestSupport::FakeMeasurement& voltage =
            Offer(NewSensor(100), QStringLiteral("Voltage"), false);
        std::vector<Kestrom::DataPoint> latitudes;
        std::vector<Kestrom::DataPoint> longitudes;
        std::vector<Kestrom::DataPoint> altitudes;
        for (size_t row = 0; row < kPoints.size(); ++row) {
            const double time = 0.5 * double(row);
            latitudes.push_back({time, kPoints[row].latitude});
            longitudes.push_back({time, kPoints[row].longitude});
            altitudes.push_back({time, kPoints[row].altitude});
        }
        Record(1, kRunName,
               {{&latitude, latitudes}, {&longitude, longitudes}, {&altitude, altitudes}});
        Record(2, QStringLiteral("Bench"), {{&voltage, {{0.0, 1.0}, {0.5, 2.0}}}});
        ZSensorMeasurement* latitudeSource = Source(latitude);
        const ZDataSet* set =
            latitudeSource ? latitudeSource->FindDataSet(ZDataSet::kRunGroup, 1) : nullptr;
        EXPECT_NE(set, nullptr);
        if (set)
            start = set->GetStartTime();
    }

    struct Point {
        double latitude;
        double longitude;
        double altitude;
    };
    const std::vector<Point> kPoints = {
        {46.5, 7.5, 500.0}, {46.625, 7.75, 512.5}, {-33.25, 151.125, 20.0}};
    const QString kRunName = QStringLiteral("Hill & <Valley>");
    QDateTime start;
};

TEST_F(RunExportPositions, GpxTracksHoldTheRecordedPositionsOfTheirRun)
{
    const QString path = folder.FilePath(QStringLiteral("walk.gpx"));
    ZDataExport exporter;
    ASSERT_TRUE(exporter.ExportByType(path, 0)) << exporter.LastError();

    const ProcessResult lint = ValidateGpx(path, folder.Path());
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    const char* script = R"(
import sys, gpxpy
with open(sys.argv[1]) as f:
    gpx = gpxpy.parse(f)
for track in gpx.tracks:
    print("track", track.name)
    for segment in track.segments:
        for point in segment.points:
            print("%s|%.9f|%.9f" % (point.name, point.latitude, point.longitude))
)";
    const ProcessResult read = RunPython(QString::fromLatin1(script), {path});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const QStringList lines = read.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The bench run's position sets hold nothing: its track has no points.
    ASSERT_EQ(lines.size(), int(1 + kPoints.size() + 1)) << read.output;
    EXPECT_EQ(lines.at(0), QStringLiteral("track ") + kRunName);
    EXPECT_EQ(lines.last(), QStringLiteral("track Bench"));
    for (size_t row = 0; row < kPoints.size(); ++row) {
        const QStringList fields = lines.at(int(row) + 1).split(QLatin1Char('|'));
        ASSERT_EQ(fields.size(), 3) << lines.at(int(row) + 1);
        EXPECT_EQ(fields.at(0), QStringLiteral("Point #%1").arg(row + 1));
        EXPECT_NEAR(fields.at(1).toDouble(), kPoints[row].latitude, 1e-6) << row;
        EXPECT_NEAR(fields.at(2).toDouble(), kPoints[row].longitude, 1e-6) << row;
    }
}

// A reopened document without its position sensor: the saved measurements still say which
// columns are latitude, longitude and altitude, so the tracks are those of the live export.
TEST_F(RunExportPositions, AReopenedDocumentExportsTheSameTracksWithoutItsSensor)
{
    // The lines that place the points: tracks, names, coordinates and the descriptions'
    // positions.
    const auto exported = [this](const QString& name) {
        const QString path = folder.FilePath(name);
        ZDataExport exporter;
        EXPECT_TRUE(exporter.ExportByType(path, 0)) << exporter.LastError();
        const QRegularExpression placing(QStringLiteral(
            "^(\\t<trk|\\t+<name>|\\t+<coordinates>|Latitude|Longitude|Altitude)"));
        return ReadText(path).split(QRegularExpression(QStringLiteral("[\r\n]+"))).filter(placing);
    };
    const QStringList live = exported(QStringLiteral("live.gpx"));
    ASSERT_EQ(live.filter(QStringLiteral("<trkpt")).size(), int(kPoints.size())) << live.join('\n');
    const QStringList liveKml = exported(QStringLiteral("live.kml"));

    const TestSupport::SavedExperiment saved =
        TestSupport::SavedExperiment::Take(*repository, m_work + QStringLiteral("/data"));
    ZDataRepository::Shutdown();
    ZDataRepository::Initialize();
    repository = ZDataRepository::Instance();
    saved.RestoreFiles();
    repository->Load(saved.Element());

    EXPECT_EQ(exported(QStringLiteral("reopened.gpx")), live);
    EXPECT_EQ(exported(QStringLiteral("reopened.kml")), liveKml);
    const ProcessResult valid =
        ValidateGpx(folder.FilePath(QStringLiteral("reopened.gpx")), folder.Path());
    EXPECT_EQ(valid.exitCode, 0) << valid.output;
}

TEST_F(RunExportPositions, KmlPlacemarksHoldTheRecordedPositionsAtTheirTimes)
{
    ASSERT_TRUE(start.isValid());
    const QString path = folder.FilePath(QStringLiteral("walk.KML"));
    ZDataExport exporter;
    ASSERT_TRUE(exporter.ExportByType(path, 0)) << exporter.LastError();

    const ProcessResult lint =
        RunProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    // Each folder's name, then its placemarks: a point's name, coordinates and time in epoch
    // milliseconds, or the route's coordinates.
    const char* script = R"(
import sys, datetime
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for folder in root.findall('.//{*}Folder'):
    print("folder|" + folder.find('{*}name').text)
    for placemark in folder.findall('{*}Placemark'):
        when = placemark.find('{*}TimeStamp/{*}when')
        if when is None:
            route = placemark.find('{*}LineString/{*}coordinates').text.split()
            print("|".join(["route"] + route))
            continue
        stamp = datetime.datetime.fromisoformat(when.text.replace('Z', '+00:00'))
        print("%s|%s|%d" % (placemark.find('{*}name').text,
                            placemark.find('{*}Point/{*}coordinates').text,
                            round(stamp.timestamp() * 1000)))
)";
    const ProcessResult read = RunPython(QString::fromLatin1(script), {path});
    ASSERT_EQ(read.exitCode, 0) << read.output << ReadText(path);
    const QStringList lines = read.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int points = int(kPoints.size());
    ASSERT_EQ(lines.size(), 1 + points + 2 + 3) << read.output;
    EXPECT_EQ(lines.at(0), QStringLiteral("folder|Data Points, ") + kRunName);
    EXPECT_EQ(lines.at(1 + points), QStringLiteral("folder|Route, ") + kRunName);
    // The bench run's position sets hold nothing: its folders hold no point and an empty route.
    EXPECT_EQ(lines.mid(3 + points).join(QLatin1Char('\n')),
              QStringLiteral("folder|Data Points, Bench\nfolder|Route, Bench\nroute"));
    const QStringList route = lines.at(2 + points).split(QLatin1Char('|'));
    ASSERT_EQ(route.size(), 1 + points) << lines.at(2 + points);
    for (int row = 0; row < points; ++row) {
        const Point& expected = kPoints[size_t(row)];
        const QStringList fields = lines.at(1 + row).split(QLatin1Char('|'));
        ASSERT_EQ(fields.size(), 3) << lines.at(1 + row);
        EXPECT_EQ(fields.at(0), QStringLiteral("Point #%1").arg(row + 1));
        // The run's start plus the row's time in seconds.
        EXPECT_EQ(fields.at(2).toLongLong(), start.toMSecsSinceEpoch() + 500 * row);
        for (const QString& coordinates : {fields.at(1), route.at(1 + row)}) {
            const QStringList xyz = coordinates.split(QLatin1Char(','));
            ASSERT_EQ(xyz.size(), 3) << coordinates;
            EXPECT_NEAR(xyz.at(0).toDouble(), expected.longitude, 1e-12) << row;
            EXPECT_NEAR(xyz.at(1).toDouble(), expected.latitude, 1e-12) << row;
            EXPECT_NEAR(xyz.at(2).toDouble(), expected.altitude, 1e-12) << row;
        }
    }
}

// pandas reads the whole-experiment CSV back: the run's name with a comma and quotes stays one
// field, and the numbers come back as recorded, also where the language writes a decimal comma.
TEST_F(RunExport, PandasReadsTheRunsNamesAndNumbersBack)
{
    TestSupport::FakeMeasurement& voltage = Offer(NewSensor(100), QStringLiteral("Voltage"), false);
    TestSupport::FakeMeasurement& intensity =
        Offer(NewSensor(1500), QStringLiteral("Intensity"), true);
    const QString name = QStringLiteral("Dawn, \"clear\"");
    Record(1, name,
           {{&voltage, {{0.0, 1.5}, {0.5, -2.25}}},
            {&intensity, {{400, 10.5}, {450, 11}, {500, 12.25}}}});
    // Each column's name, then its numbers (text columns say so).
    const char* script = R"(
import sys, pandas
path, sep, decimal = sys.argv[1:4]
names = pandas.read_csv(path, sep=sep, header=None, nrows=1, dtype=str, keep_default_na=False)
values = pandas.read_csv(path, sep=sep, header=None, skiprows=2, decimal=decimal)
for c in values.columns:
    column = values[c].dropna()
    numbers = "text" if column.dtype == object else " ".join("%.6f" % v for v in column)
    print(names.iloc[0, c] + "|" + numbers)
)";
    for (const char* language : {"enu", "dex"}) {
        SCOPED_TRACE(language);
        languages.Select(QString::fromLatin1(language));
        const bool comma = QLatin1String(language) == QLatin1String("dex");
        const QString path = folder.FilePath(QStringLiteral("dawn.csv"));
        ZDataExport exporter;
        ASSERT_TRUE(exporter.ExportByType(path, 0)) << exporter.LastError();
        const ProcessResult read = RunPython(
            QString::fromLatin1(script), {path, comma ? QStringLiteral(";") : QStringLiteral(","),
                                          comma ? QStringLiteral(",") : QStringLiteral(".")});
        ASSERT_EQ(read.exitCode, 0) << read.output << ReadText(path);
        const QStringList lines = read.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Time, date-time and voltage; then the wavelengths and the intensities.
        ASSERT_EQ(lines.size(), 5) << read.output;
        const QString prefix = name + QLatin1Char('|');
        EXPECT_EQ(lines.at(2), prefix + QStringLiteral("1.500000 -2.250000"));
        EXPECT_EQ(lines.at(3), prefix + QStringLiteral("400.000000 450.000000 500.000000"));
        EXPECT_EQ(lines.at(4), prefix + QStringLiteral("10.500000 11.000000 12.250000"));
    }
}

namespace {

// Values that the number formats show in scientific notation (below 10^-4 and from 10^7 on)
// beside ordinary ones: a solution's absorbances of a few ten-thousandths among them; and those
// the display shows as infinity: the infinities, and every value from 1e308 up.
const std::vector<double> kAwkwardValues = {5.863e-4,
                                            -1.25e-5,
                                            0.0,
                                            12345678.9,
                                            3.14159,
                                            -4.2e-4,
                                            1e-300,
                                            -9.87654e12,
                                            1e308,
                                            -std::numeric_limits<double>::max(),
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity()};

// The numbers of the chosen columns of every row after the header rows, each read by Python's
// csv module and float() ("" for an empty cell); the exit code is not 0 when one is no number.
// A decimal comma becomes a point first.
ProcessResult ReadNumbersWithPython(const QString& path, const QString& separator,
                                    int headerRows, const QList<int>& columns)
{
    const char* script = R"(
import csv, sys
path, separator, header_rows, columns = sys.argv[1:5]
columns = [int(c) for c in columns.split(",")]
comma = separator == ";"
with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, delimiter=separator))[int(header_rows):]
for row in rows:
    cells = []
    for c in columns:
        cell = row[c] if c < len(row) else ""
        cells.append("" if cell == "" else repr(float(cell.replace(",", ".") if comma else cell)))
    print("|".join(cells))
)";
    QStringList indexes;
    for (int column : columns)
        indexes << QString::number(column);
    return RunPython(QString::fromLatin1(script),
                     {path, separator, QString::number(headerRows), indexes.join(',')});
}

// The same read by LibreOffice: the file converted to a flat spreadsheet, and the value of each
// chosen cell that LibreOffice took as a number ("" for an empty cell, "text" for any other).
ProcessResult ReadNumbersWithLibreOffice(const QString& path, const QString& folder,
                                         int headerRows, const QList<int>& columns)
{
    ProcessResult converted = RunProgram(
        QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/profile"),
         QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,76,1"),
         QStringLiteral("--convert-to"), QStringLiteral("fods"), QStringLiteral("--outdir"),
         folder, path});
    if (converted.exitCode != 0)
        return converted;
    const char* script = R"(
import sys
import xml.etree.ElementTree as ET
path, header_rows, columns = sys.argv[1:4]
columns = [int(c) for c in columns.split(",")]
ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
      "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0"}
def attr(element, space, name):
    return element.get("{%s}%s" % (ns[space], name))
sheet = ET.parse(path).getroot().find(".//table:table", ns)
rows = []
for row in sheet.findall("table:table-row", ns):
    cells = []
    for cell in row:
        repeat = int(attr(cell, "table", "number-columns-repeated") or 1)
        kind = attr(cell, "office", "value-type")
        value = "" if kind is None else (repr(float(attr(cell, "office", "value")))
                                          if kind == "float" else "text")
        cells.extend([value] * min(repeat, 64))
    rows.extend([cells] * min(int(attr(row, "table", "number-rows-repeated") or 1), 64))
for row in rows[int(header_rows):]:
    cells = [row[c] if c < len(row) else "" for c in columns]
    if any(cells):
        print("|".join(cells))
)";
    QStringList indexes;
    for (int column : columns)
        indexes << QString::number(column);
    const QString sheet = folder + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                          QStringLiteral(".fods");
    return RunPython(QString::fromLatin1(script),
                     {sheet, QString::number(headerRows), indexes.join(',')});
}

// Each reader's rows against the expected columns, as far as the format's digits go: every
// value within half a unit of its last decimal, scaled by its power of ten when scientific, and
// the infinities as themselves; a spreadsheet holds no infinity and reads them as text.
void ExpectNumbers(const QString& reader, const QString& output,
                   const QList<std::vector<double>>& expected, int decimals,
                   bool readsInfinity = true)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    size_t longest = 0;
    for (const std::vector<double>& column : expected)
        longest = std::max(longest, column.size());
    ASSERT_EQ(size_t(lines.size()), longest) << reader.toStdString() << "\n" << output;
    const double unit = 0.5 * std::pow(10.0, -decimals);
    for (int row = 0; row < lines.size(); ++row) {
        const QStringList cells = lines.at(row).split(QLatin1Char('|'));
        ASSERT_EQ(cells.size(), expected.size()) << reader.toStdString() << " " << lines.at(row);
        for (int c = 0; c < expected.size(); ++c) {
            const std::vector<double>& column = expected.at(c);
            if (size_t(row) >= column.size()) {
                EXPECT_EQ(cells.at(c), QString()) << reader.toStdString() << " row " << row;
                continue;
            }
            const double value = column[size_t(row)];
            if (std::isinf(value) && !readsInfinity) {
                EXPECT_EQ(cells.at(c), QStringLiteral("text"));
                continue;
            }
            bool ok = false;
            const double read = cells.at(c).toDouble(&ok);
            ASSERT_TRUE(ok) << reader.toStdString() << " row " << row << " column " << c << ": "
                            << cells.at(c);
            if (std::isinf(value))
                EXPECT_EQ(read, value) << reader.toStdString() << " row " << row;
            else
                EXPECT_NEAR(read, value, unit * (1.0 + std::fabs(value)))
                    << reader.toStdString() << " row " << row << " column " << c;
        }
    }
}

} // namespace

// The page's export (three decimals, scientific outside 10^-4..10^7) and the whole experiment's,
// read back as numbers by Python's csv module and float(), and by LibreOffice where installed,
// in a language with a decimal point and one with a decimal comma.
TEST_F(RunExport, OtherProgramsReadEveryExportedNumberAsTheRecordedValue)
{
    TestSupport::FakeMeasurement& voltage = Offer(NewSensor(100), QStringLiteral("Voltage"), false);
    TestSupport::FakeMeasurement& absorbance =
        Offer(NewSensor(1500), QStringLiteral("Absorbance"), true);
    std::vector<Kestrom::DataPoint> samples;
    std::vector<Kestrom::DataPoint> spectrum;
    std::vector<double> times;
    std::vector<double> wavelengths;
    for (size_t k = 0; k < kAwkwardValues.size(); ++k) {
        times.push_back(0.5 * double(k));
        wavelengths.push_back(400.0 + 25.0 * double(k));
        samples.push_back({times.back(), kAwkwardValues[k]});
        spectrum.push_back({wavelengths.back(), kAwkwardValues[k]});
    }
    Record(1, QStringLiteral("Dye"), {{&voltage, samples}, {&absorbance, spectrum}});
    ZSensorMeasurement* absorbanceSource = Source(absorbance);
    ASSERT_NE(absorbanceSource, nullptr);
    const ZDataSet* absorbanceSet = absorbanceSource->FindDataSet(ZDataSet::kRunGroup, 1);
    ASSERT_NE(absorbanceSet, nullptr);
    const ZNumberFormatter sourceFormat = Source(voltage)->GetNumberFormatter();
    ASSERT_EQ(sourceFormat.GetOutputFormatMode(), ZNumberFormatter::FixedDecimalsMode);

    bool libreOffice = RunProgram(QStringLiteral("soffice"), {QStringLiteral("--version")})
                           .exitCode == 0;
    if (!libreOffice)
        std::cout << "LibreOffice is not installed: the files are read by Python only\n";
    if (RunPython(QStringLiteral("pass"), {}).exitCode != 0)
        GTEST_SKIP() << "Python 3 is not installed: nothing reads the files back";

    // The Arabic decimal sign is read by no other program: those files write ".".
    for (const char* language : {"enu", "dex", "ara"}) {
        SCOPED_TRACE(language);
        languages.Select(QString::fromLatin1(language));
        const QString separator = ZDataExport::Separator(ZDataExport::Csv);
        const bool point = separator == QLatin1String(",");

        // As a page exports its run: the wavelengths and the values with three decimals, the
        // document lines beside them.
        ZExportColumnSpec spec;
        spec.source = absorbanceSource->GetEUID();
        spec.dataSet = absorbanceSet->GetDataSetID();
        spec.flags = ZExportColumnSpec::HeaderStyle2 | ZExportColumnSpec::NeedsIndependent |
                     ZExportColumnSpec::WriteValues;
        const QString page = folder.FilePath(QStringLiteral("page-%1.csv").arg(language));
        ZDataExport exporter;
        ASSERT_TRUE(exporter.ExportTextFile(page, ZDataExport::Csv, 1, {spec},
                                            {QStringLiteral("/data/dye.lmx"),
                                             QStringLiteral("12/14/2026 10:00")},
                                            ZExportNoteBlock()));
        const QList<std::vector<double>> pageColumns = {wavelengths, kAwkwardValues};
        ExpectNumbers(QStringLiteral("python, page"),
                      ReadNumbersWithPython(page, separator, 1, {0, 1}).output, pageColumns, 3);
        EXPECT_FALSE(ReadText(page).contains(QChar(0x207B))) << ReadText(page);

        // The whole experiment, each source in its own format: time, date, voltage; then the
        // wavelengths and the absorbances.
        const QString all = folder.FilePath(QStringLiteral("all-%1.csv").arg(language));
        ASSERT_TRUE(exporter.ExportByType(all, 0));
        const QList<std::vector<double>> allColumns = {times, kAwkwardValues, wavelengths,
                                                       kAwkwardValues};
        ExpectNumbers(QStringLiteral("python, experiment"),
                      ReadNumbersWithPython(all, separator, 2, {0, 2, 3, 4}).output, allColumns,
                      sourceFormat.GetDigits());

        if (!libreOffice || !point)
            continue;
        ExpectNumbers(QStringLiteral("LibreOffice, page"),
                      ReadNumbersWithLibreOffice(page, folder.Path(), 1, {0, 1}).output,
                      pageColumns, 3, false);
        ExpectNumbers(QStringLiteral("LibreOffice, experiment"),
                      ReadNumbersWithLibreOffice(all, folder.Path(), 2, {0, 2, 3, 4}).output,
                      allColumns, sourceFormat.GetDigits(), false);
    }
}
