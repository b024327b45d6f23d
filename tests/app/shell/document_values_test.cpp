// Documents whose values are not what a measurement gives: infinities and NaN in a value file, in
// a typed column's texts, in the calibration's spectra and in a time run's start and step, the
// largest numbers side by side, repeated and falling values. Each opens, no file grows past what
// the document holds, no set of the experiment keeps a number that is not finite, and what the
// pages show, the export writes and the standards' fit takes are the values kept: a number that is
// not finite is no value, every other is as it was saved. A document holding such numbers says so
// once, after the open.
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "data/repository/data_source.h"
#include "experiment/documents/file_exception.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "graph/framework/render/single_value_renderer.h"
#include "tests/app/shell/analysis_bench_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/zip/test_zip.h"

#include <QDirIterator>
#include <QDomDocument>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

namespace ShellTest {
// Named, not anonymous: the folder's sources are compiled together in batches.
namespace DocumentValuesTest {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What a damaged or hand-made document may hold in place of a measured value.
enum class Kind { PlusInfinity, MinusInfinity, NaN, Largest, Repeated, Falling };
const Kind kKinds[] = {Kind::PlusInfinity, Kind::MinusInfinity, Kind::NaN,
                       Kind::Largest,      Kind::Repeated,      Kind::Falling};

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::PlusInfinity:
        return "+Inf";
    case Kind::MinusInfinity:
        return "-Inf";
    case Kind::NaN:
        return "NaN";
    case Kind::Largest:
        return "1e308 next to -1e308";
    case Kind::Repeated:
        return "a repeated value";
    case Kind::Falling:
        return "falling values";
    }
    return "";
}

// Where in the document it stands.
enum class Place {
    SpectrumX,   // the wavelengths of the dye's absorbance spectrum (merged into the run's axis)
    SpectrumY,   // its absorbances
    StandardsX,  // the times of the kept standards (merged into the run's Time)
    StandardsY,  // the standards' absorbances, which the fit takes
    Typed,       // the standards' typed concentrations
    Calibration, // the reference and dark spectra
    TimeRun,     // a Time run's start and step
    // Numbers of the description, not series: only the kinds that are no finite number.
    Markers,    // the wavelengths the graphs' markers were saved at
    FitLine,    // the standards' fitted line as saved
    AxisRanges, // the axis ranges kept for each run
    Sources,    // the measurements' display ranges and accuracies, the value files' tolerances
    Offset,     // the spectrometer's wavelength offset
};
const Place kPlaces[] = {Place::SpectrumX,  Place::SpectrumY, Place::StandardsX, Place::StandardsY,
                         Place::Typed,      Place::Calibration, Place::TimeRun,   Place::Markers,
                         Place::FitLine,    Place::AxisRanges,  Place::Sources,   Place::Offset};

const char* PlaceName(Place place)
{
    switch (place) {
    case Place::SpectrumX:
        return "spectrum x";
    case Place::SpectrumY:
        return "spectrum y";
    case Place::StandardsX:
        return "standards x";
    case Place::StandardsY:
        return "standards y";
    case Place::Typed:
        return "typed column";
    case Place::Calibration:
        return "calibration";
    case Place::TimeRun:
        return "time run";
    case Place::Markers:
        return "wavelength markers";
    case Place::FitLine:
        return "fitted line";
    case Place::AxisRanges:
        return "axis ranges";
    case Place::Sources:
        return "measurements' ranges";
    case Place::Offset:
        return "wavelength offset";
    }
    return "";
}

// What the user is told after the open, as a string id; 0 for nothing. A value file, a time
// run's grid or a typed number past the largest holding a value that is no finite number has it
// left out; a calibration holding one is not used. The largest numbers, repeated and falling
// values are numbers, and a typed "nan" is a text like any other: nothing to tell.
int NoticeOf(Place place, Kind kind)
{
    const bool notFinite =
        kind == Kind::PlusInfinity || kind == Kind::MinusInfinity || kind == Kind::NaN;
    switch (place) {
    case Place::Calibration:
        return notFinite ? STR_OPEN_CALIBRATION_NOT_NUMBERS_MESSAGE : 0;
    case Place::Typed:
        return kind == Kind::PlusInfinity || kind == Kind::MinusInfinity
                   ? STR_OPEN_VALUES_NOT_NUMBERS_MESSAGE
                   : 0;
    case Place::TimeRun: // 1e308 in steps of -1e308 runs past the largest number
        return notFinite || kind == Kind::Largest ? STR_OPEN_VALUES_NOT_NUMBERS_MESSAGE : 0;
    default:
        return notFinite ? STR_OPEN_VALUES_NOT_NUMBERS_MESSAGE : 0;
    }
}

// A value as kept: nothing for no value.
using Kept = std::optional<double>;

Kept KeptOf(const ZDataValue& value)
{
    if (!value.IsValid())
        return std::nullopt;
    return value.ToDouble();
}

// What a typed text keeps: the number it reads as, when that is a finite one.
Kept TypedNumber(const QString& text)
{
    bool read = false;
    const double number = text.toDouble(&read);
    if (!read || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::string Describe(const QVector<Kept>& values)
{
    std::string text;
    for (const Kept& value : values)
        text += (value ? QString::number(*value, 'g', 17).toStdString() : std::string("-")) + " ";
    return text;
}

// Value records: a 32-bit header and a double each, little-endian.
QVector<ZDataValue> Records(const QByteArray& bytes, int count)
{
    QVector<ZDataValue> values(std::min(count, int(bytes.size() / ZDataValue::RecordSize)));
    std::memcpy(static_cast<void*>(values.data()), bytes.constData(),
                size_t(values.size()) * ZDataValue::RecordSize);
    return values;
}

QByteArray Bytes(const QVector<ZDataValue>& values, const QByteArray& rest)
{
    QByteArray bytes(reinterpret_cast<const char*>(values.constData()),
                     values.size() * ZDataValue::RecordSize);
    return bytes + rest;
}

// The records with the kind put in, from the second record on where there is room.
QVector<ZDataValue> Poked(QVector<ZDataValue> values, Kind kind)
{
    switch (kind) {
    case Kind::PlusInfinity:
        values[1].number = kInf;
        break;
    case Kind::MinusInfinity:
        values[1].number = -kInf;
        break;
    case Kind::NaN:
        values[1].number = kNaN;
        break;
    case Kind::Largest:
        values[0].number = 1e308;
        values[1].number = -1e308;
        break;
    case Kind::Repeated:
        values[2] = values[1];
        break;
    case Kind::Falling:
        std::reverse(values.begin(), values.end());
        break;
    }
    return values;
}

// The typed column's records: a header, a byte length and the text in UTF-16.
struct TextRecord {
    quint32 header = 0;
    QString text;
};

QVector<TextRecord> TextRecords(const QByteArray& bytes, int count, QByteArray& rest)
{
    QVector<TextRecord> records;
    int at = 0;
    while (records.size() < count && at + 8 <= bytes.size()) {
        const quint32 header = qFromLittleEndian<quint32>(bytes.constData() + at);
        const qint32 length = qFromLittleEndian<qint32>(bytes.constData() + at + 4);
        if (length < 0 || at + 8 + length > bytes.size())
            break;
        records.append({header, QString(reinterpret_cast<const QChar*>(bytes.constData() + at + 8),
                                        length / 2)});
        at += 8 + length;
    }
    rest = bytes.mid(at);
    return records;
}

QByteArray TextBytes(const QVector<TextRecord>& records, const QByteArray& rest)
{
    QByteArray bytes;
    for (const TextRecord& record : records) {
        char head[8];
        qToLittleEndian<quint32>(record.header, head);
        qToLittleEndian<qint32>(record.text.size() * 2, head + 4);
        bytes += QByteArray(head, 8) +
                 QByteArray(reinterpret_cast<const char*>(record.text.utf16()),
                            record.text.size() * 2);
    }
    return bytes + rest;
}

QVector<TextRecord> PokedTexts(QVector<TextRecord> records, Kind kind)
{
    switch (kind) {
    case Kind::PlusInfinity:
        records[1].text = QStringLiteral("9e308");
        break;
    case Kind::MinusInfinity:
        records[1].text = QStringLiteral("-9e308");
        break;
    case Kind::NaN:
        records[1].text = QStringLiteral("nan");
        break;
    case Kind::Largest:
        records[0].text = QStringLiteral("1e308");
        records[1].text = QStringLiteral("-1e308");
        break;
    case Kind::Repeated:
        records[2] = records[1];
        break;
    case Kind::Falling:
        std::reverse(records.begin(), records.end());
        break;
    }
    return records;
}

// A saved document's entries and description, changed and written again.
struct Document {
    TestSupport::TestZipContents zip;
    QDomDocument description;

    explicit Document(const QString& path) : zip(TestSupport::ReadTestZip(path))
    {
        description.setContent(Entry(QStringLiteral("main.xml")));
    }
    QByteArray Entry(const QString& name) const
    {
        const int index = zip.names.indexOf(name);
        return index < 0 ? QByteArray() : zip.data[index];
    }
    void SetEntry(const QString& name, const QByteArray& data)
    {
        const int index = zip.names.indexOf(name);
        if (index >= 0)
            zip.data[index] = data;
    }
    // The storage element of the measurement's set of the run (dependent or independent).
    QDomElement Storage(const QUuid& measurement, ZData::ZRunNumber run, bool dependent) const
    {
        const QDomNodeList sources = description.elementsByTagName(QStringLiteral("DataSource"));
        for (int i = 0; i < sources.size(); ++i) {
            const QDomElement source = sources.at(i).toElement();
            if (QUuid(source.attribute(QStringLiteral("EUID"))) != measurement)
                continue;
            for (QDomElement set = source.firstChildElement(QStringLiteral("DataSet"));
                 !set.isNull(); set = set.nextSiblingElement(QStringLiteral("DataSet"))) {
                if (set.attribute(QStringLiteral("DataGroupNumber")).toUInt() != run)
                    continue;
                return set.firstChildElement(QStringLiteral("DataSegmentElement"))
                    .firstChildElement(dependent ? QStringLiteral("DependentStorageElement")
                                                 : QStringLiteral("IndependentStorageElement"));
            }
        }
        return QDomElement();
    }
    QString CalibrationFile() const
    {
        return description.elementsByTagName(QStringLiteral("SpectrometerCal"))
            .at(0)
            .toElement()
            .attribute(QStringLiteral("FileName"));
    }
    bool WriteTo(const QString& path) const
    {
        QVector<TestSupport::TestZipEntry> entries{
            {QStringLiteral("main.xml"), description.toByteArray(1)}};
        for (int i = 0; i < zip.names.size(); ++i) {
            if (zip.names[i] != QLatin1String("main.xml"))
                entries.append({zip.names[i], zip.data[i]});
        }
        return TestSupport::WriteTestZip(path, entries);
    }
};

class DocumentValues : public AnalysisBenchFixture {
protected:
    // A set's x or y values, as every page reads them.
    static QVector<Kept> SetValues(const QUuid& measurement, ZData::ZRunNumber run, bool x)
    {
        QVector<Kept> kept;
        ZData::IDataMeasurement* source = ZDataRepository::Instance()->FindMeasurement(measurement);
        ZData::IDataInfo* info = source ? source->FindDataSetInfo(1, qint32(run)) : nullptr;
        ZData::IDataRead* read = info ? source->GetDataSetRead(info->GetDataSetID()) : nullptr;
        if (!read)
            return kept;
        QVector<ZDataValue> values;
        quint32 count = read->GetCount();
        if (count > 0)
            x ? read->GetIndependentValues(0, count, values) : read->GetValues(0, count, values);
        for (const ZDataValue& value : values)
            kept.append(KeptOf(value));
        return kept;
    }

    // The first value of any set of the experiment that is an infinity or NaN while counting as a
    // value, and the largest count of a set; empty when there is none.
    static QString NumberNotFiniteInAnySet(quint32& largestCount)
    {
        largestCount = 0;
        for (ZDataSource* source : ZDataRepository::Instance()->GetSources()) {
            auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(source);
            if (!measurement)
                continue;
            QList<ZData::IDataInfo*> sets;
            measurement->GetDataSets(sets, 13);
            for (ZData::IDataInfo* info : sets) {
                ZData::IDataRead* read =
                    info ? measurement->GetDataSetRead(info->GetDataSetID()) : nullptr;
                if (!read)
                    continue;
                largestCount = std::max(largestCount, read->GetCount());
                for (const bool x : {true, false}) {
                    QVector<ZDataValue> values;
                    quint32 count = read->GetCount();
                    if (count == 0)
                        continue;
                    x ? read->GetIndependentValues(0, count, values)
                      : read->GetValues(0, count, values);
                    for (const ZDataValue& value : values) {
                        if (value.IsValid() && !std::isfinite(value.ToDouble()))
                            return QStringLiteral("%1 in %2's %3 values")
                                .arg(value.ToDouble())
                                .arg(source->GetLongName())
                                .arg(x ? QStringLiteral("x") : QStringLiteral("y"));
                    }
                }
            }
        }
        return QString();
    }

    // A wavelength marker of any graph that stands at a number that is not finite, or a curve's
    // marker wavelength that is one; empty when there is none.
    QString MarkerNotFinite()
    {
        for (const QGraphicsView* view : Window()->findChildren<QGraphicsView*>()) {
            if (!view->scene())
                continue;
            for (QGraphicsItem* item : view->scene()->items()) {
                const auto* curve = dynamic_cast<SpectrometerTwoDimensionDataRender*>(item);
                if (curve && !std::isfinite(curve->GetMarkerWavelength()))
                    return QStringLiteral("a curve's marker at %1").arg(curve->GetMarkerWavelength());
                const auto* marker = dynamic_cast<ZSingleValueRenderer*>(item);
                if (marker && marker->isVisible() && marker->GetValue().IsValid() &&
                    !std::isfinite(marker->GetValue().ToDouble()))
                    return QStringLiteral("a marker shown at %1").arg(marker->GetValue().ToDouble());
            }
        }
        return QString();
    }

    // An axis range kept for one of the runs, of any measurement, that is not finite; empty when
    // there is none.
    QString AxisRangeNotFinite(std::initializer_list<ZData::ZRunNumber> runs) const
    {
        for (ZDataSource* source : ZDataRepository::Instance()->GetSources()) {
            for (const ZData::ZRunNumber run : runs) {
                double limits[4] = {};
                if (!Controller()->GetGraphAxisScales(run, source->GetEUID(), limits[0], limits[1],
                                                      limits[2], limits[3]))
                    continue;
                for (const double limit : limits) {
                    if (!std::isfinite(limit))
                        return QStringLiteral("%1 in the ranges of run %2 of %3")
                            .arg(limit)
                            .arg(run)
                            .arg(source->GetLongName());
                }
            }
        }
        return QString();
    }

    // A measurement's display range or accuracy that is not finite; empty when there is none.
    static QString SourceNumberNotFinite()
    {
        for (ZDataSource* source : ZDataRepository::Instance()->GetSources()) {
            for (const double number :
                 {source->GetDefaultMinimumDisplayValue(), source->GetDefaultMaximumDisplayValue(),
                  source->GetDefaultAccuracy()}) {
                if (!std::isfinite(number))
                    return QStringLiteral("%1 in %2").arg(number).arg(source->GetLongName());
            }
        }
        return QString();
    }

    // The largest file of the working folder.
    static qint64 LargestWorkingFile()
    {
        qint64 largest = 0;
        QDirIterator files(GetExperimentStagingPath(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            largest = std::max(largest, files.fileInfo().size());
        }
        return largest;
    }

    // The document opened over the one open; false (with the reason) when it was not.
    ::testing::AssertionResult Open(const QString& path)
    {
        prompts.shown.clear();
        try {
            if (!core.GetDocumentManager()->OpenDocument(path))
                return ::testing::AssertionFailure() << "not opened";
        } catch (const FileException& error) {
            return ::testing::AssertionFailure() << "refused: " << error.Text().toStdString();
        }
        if (!TestSupport::WaitUntil([&] {
                return !Window()->IsPageRestorePending() && !Window()->IsAfterOpenNoticePending();
            }))
            return ::testing::AssertionFailure() << "the pages were never restored";
        return ::testing::AssertionSuccess();
    }
};

// One experiment with a solution, three standards kept with their fit, and a Time run is saved
// once; each row puts one kind of value into one place of that document and opens it.
TEST_F(DocumentValues, EveryDocumentOpensAndShowsTheValuesItKeeps)
{
    const ZData::ZRunNumber solution = PrepareSolution();
    ASSERT_FALSE(HasFailure());
    const ZData::ZRunNumber standards = KeepStandards({0.3, 0.55, 0.8}, std::nan(""));
    ASSERT_NE(ShowLinearFit(ConcentrationView()), nullptr);
    PickSolution(SpectrometerTypes::TimePage, solution);
    PutInCuvette("flat 0.2");
    const ZData::ZRunNumber series = RecordSeries(4);
    const QString base = folder.FilePath(QStringLiteral("base.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(base));
    const Document saved(base);
    ASSERT_TRUE(saved.zip.ok) << saved.zip.error.toStdString();

    SpectrometerController* controller = Controller();
    const QUuid spectrum = controller->AbsorbanceSpectrumID();
    const QUuid absorbance = controller->AbsorbanceID();
    // The concentrations typed for the solution's standards.
    const QDomElement typedStorage =
        saved.Storage(controller->ConcentrationID(), solution + 10000, true);
    // The value files of the places, each with the count of values its element names.
    const auto file = [&](Place place) {
        switch (place) {
        case Place::SpectrumX:
            return saved.Storage(spectrum, solution, false);
        case Place::SpectrumY:
            return saved.Storage(spectrum, solution, true);
        case Place::StandardsX:
            return saved.Storage(absorbance, standards, false);
        case Place::StandardsY:
            return saved.Storage(absorbance, standards, true);
        default:
            return QDomElement();
        }
    };
    for (const Place place : {Place::SpectrumX, Place::SpectrumY, Place::StandardsX,
                              Place::StandardsY}) {
        ASSERT_EQ(file(place).attribute(QStringLiteral("StorageType")), QStringLiteral("0"))
            << PlaceName(place);
        ASSERT_GE(file(place).attribute(QStringLiteral("DataCacheDataSize")).toInt(), 3)
            << PlaceName(place);
    }
    ASSERT_EQ(typedStorage.attribute(QStringLiteral("StorageType")), QStringLiteral("7"));
    const QDomElement grid = saved.Storage(absorbance, series, false);
    ASSERT_EQ(grid.attribute(QStringLiteral("StorageType")), QStringLiteral("1"));
    ASSERT_FALSE(saved.CalibrationFile().isEmpty());
    qint64 largestEntry = 0;
    for (const QByteArray& data : saved.zip.data)
        largestEntry = std::max<qint64>(largestEntry, data.size());

    const QVector<Kept> spectrumX = SetValues(spectrum, solution, true);
    const QVector<Kept> standardsY = SetValues(absorbance, standards, false);
    ASSERT_EQ(standardsY.size(), 3);
    QVector<Kept> typed;
    {
        QByteArray rest;
        for (const TextRecord& record :
             TextRecords(saved.Entry(typedStorage.attribute(QStringLiteral("FileName"))),
                         typedStorage.attribute(QStringLiteral("DataCacheDataSize")).toInt(),
                         rest))
            typed.append(TypedNumber(record.text));
    }
    ASSERT_GE(typed.size(), 4);

    int row = 0;
    for (const Place place : kPlaces) {
        for (const Kind kind : kKinds) {
            // A number of the description is one number: it is never repeated or falling.
            const bool described = place == Place::Markers || place == Place::FitLine ||
                                   place == Place::AxisRanges || place == Place::Sources ||
                                   place == Place::Offset;
            if (described && kind != Kind::PlusInfinity && kind != Kind::MinusInfinity &&
                kind != Kind::NaN)
                continue;
            SCOPED_TRACE(std::string(KindName(kind)) + " in the " + PlaceName(place));
            Document changed(base);
            // What the open is to keep of the place: x or y values of a set, or the typed texts.
            QVector<Kept> kept;
            bool calibrated = true;
            if (const QDomElement storage = file(place); !storage.isNull()) {
                const QString name = storage.attribute(QStringLiteral("FileName"));
                const int count = storage.attribute(QStringLiteral("DataCacheDataSize")).toInt();
                const QByteArray bytes = saved.Entry(name);
                const QVector<ZDataValue> poked = Poked(Records(bytes, count), kind);
                changed.SetEntry(name, Bytes(poked, bytes.mid(poked.size() * 12)));
                for (const ZDataValue& value : poked)
                    kept.append(std::isfinite(value.number) ? KeptOf(value) : std::nullopt);
            } else if (place == Place::Typed) {
                const QString name = typedStorage.attribute(QStringLiteral("FileName"));
                QByteArray rest;
                const QVector<TextRecord> poked = PokedTexts(
                    TextRecords(saved.Entry(name),
                                typedStorage.attribute(QStringLiteral("DataCacheDataSize")).toInt(),
                                rest),
                    kind);
                ASSERT_GE(poked.size(), 3);
                changed.SetEntry(name, TextBytes(poked, rest));
                for (const TextRecord& record : poked)
                    kept.append(TypedNumber(record.text));
            } else if (place == Place::Calibration) {
                QByteArray bytes = saved.Entry(saved.CalibrationFile());
                const int pixels = qFromLittleEndian<qint32>(bytes.constData() + 4);
                const auto put = [&](int at, double value) {
                    std::memcpy(bytes.data() + 8 + 8 * at, &value, sizeof value);
                };
                switch (kind) {
                case Kind::PlusInfinity:
                    put(100, kInf); // a reference value
                    break;
                case Kind::MinusInfinity:
                    put(pixels + 100, -kInf); // a dark value
                    break;
                case Kind::NaN:
                    put(100, kNaN);
                    break;
                case Kind::Largest:
                    put(100, 1e308);
                    put(101, -1e308);
                    break;
                case Kind::Repeated: // the wavelengths, which the instrument gives again
                    put(2 * pixels + 11, 400.0);
                    put(2 * pixels + 12, 400.0);
                    break;
                case Kind::Falling:
                    put(2 * pixels + 11, 900.0);
                    break;
                }
                changed.SetEntry(saved.CalibrationFile(), bytes);
                calibrated = kind == Kind::Largest || kind == Kind::Repeated ||
                             kind == Kind::Falling;
            } else if (described) {
                // Each such number of the description an infinity, NaN or a number past the
                // largest (which reads as no number); every marker shown.
                const QString text = kind == Kind::PlusInfinity    ? QStringLiteral("inf")
                                     : kind == Kind::MinusInfinity ? QStringLiteral("-1e999")
                                                                   : QStringLiteral("nan");
                int poked = 0;
                QVector<QDomElement> next{changed.description.documentElement()};
                while (!next.isEmpty()) {
                    QDomElement element = next.takeLast();
                    for (QDomElement child = element.firstChildElement(); !child.isNull();
                         child = child.nextSiblingElement())
                        next.append(child);
                    const auto put = [&](const QString& name) {
                        element.setAttribute(name, text);
                        ++poked;
                    };
                    switch (place) {
                    case Place::Markers:
                        // The curves' markers and the plot areas' (of the pages that show one).
                        if (element.hasAttribute(QStringLiteral("RendererWaveLengthValue")) ||
                            element.tagName() == QLatin1String("ZPlotArea")) {
                            put(QStringLiteral("RendererWaveLengthValue"));
                            element.setAttribute(QStringLiteral("SpecSingleValueRendererVisible"),
                                                 QStringLiteral("TRUE"));
                        }
                        break;
                    case Place::FitLine:
                        if (element.hasAttribute(
                                QStringLiteral("ZCFDICurveFitParameterResultValue")))
                            put(QStringLiteral("ZCFDICurveFitParameterResultValue"));
                        break;
                    case Place::Offset:
                        if (element.hasAttribute(QStringLiteral("RecentWavelengthOffset")))
                            put(QStringLiteral("RecentWavelengthOffset"));
                        break;
                    case Place::AxisRanges:
                        if (element.tagName() == QLatin1String("GraphAxisScalesMapElement")) {
                            put(QStringLiteral("GraphAxisScalesXMin1"));
                            put(QStringLiteral("GraphAxisScalesYMax2"));
                        }
                        break;
                    default:
                        for (const char* name :
                             {"DefaultMinimumDisplayValue", "DefaultMaximumDisplayValue",
                              "DefaultAccuracy", "MaxAccuracy", "MinAccuracy", "CacheEpsilon"}) {
                            // The accuracies of a measurement that takes them from others
                            // name those.
                            if (element.hasAttribute(QLatin1String(name)) &&
                                !element.attribute(QLatin1String(name)).startsWith(QLatin1Char('{')))
                                put(QLatin1String(name));
                        }
                        break;
                    }
                }
                ASSERT_GT(poked, 0);
            } else {
                QDomElement storage = changed.Storage(absorbance, series, false);
                const auto set = [&](const char* start, const char* step) {
                    if (start)
                        storage.setAttribute(QStringLiteral("IntervalCacheStartValue"),
                                             QLatin1String(start));
                    if (step)
                        storage.setAttribute(QStringLiteral("IntervalCacheInterval"),
                                             QLatin1String(step));
                };
                const int count = grid.attribute(QStringLiteral("CacheDataCount")).toInt();
                ASSERT_GE(count, 4);
                const double start =
                    grid.attribute(QStringLiteral("IntervalCacheStartValue")).toDouble();
                kept = QVector<Kept>(count);
                switch (kind) {
                case Kind::PlusInfinity:
                    set("inf", nullptr);
                    break;
                case Kind::MinusInfinity:
                    set("-inf", nullptr);
                    break;
                case Kind::NaN:
                    set(nullptr, "nan");
                    break;
                case Kind::Largest: // 1e308, 0, -1e308, then past the largest number
                    set("1e308", "-1e308");
                    break;
                case Kind::Repeated:
                    set(nullptr, "0");
                    std::fill(kept.begin(), kept.end(), start);
                    break;
                case Kind::Falling:
                    set(nullptr, "-1");
                    for (int i = 0; i < count; ++i)
                        kept[i] = start - i;
                    break;
                }
            }
            const QString path = folder.FilePath(QStringLiteral("values-%1.lmx").arg(++row));
            ASSERT_TRUE(changed.WriteTo(path));

            const int notice = NoticeOf(place, kind);
            if (notice != 0)
                prompts.Queue(1);
            {
                // An open that stood still would write the same values until the disk is full.
                const TestSupport::FileSizeLimit limit(64 << 20);
                ASSERT_TRUE(limit.IsSet());
                ASSERT_TRUE(Open(path));
            }
            // One warning after the open, however many values and files held such numbers.
            QStringList told;
            for (const PromptRequest& shown : prompts.shown)
                told.append(shown.message);
            EXPECT_EQ(told, notice != 0 ? QStringList{ZResourceManager::GetString(notice)}
                                        : QStringList());
            EXPECT_LE(LargestWorkingFile(), std::max<qint64>(largestEntry, 1 << 20))
                << "a file grew past what the document holds";
            quint32 largestCount = 0;
            EXPECT_EQ(NumberNotFiniteInAnySet(largestCount), QString());
            EXPECT_LE(largestCount, quint32(2 * spectrumX.size()));
            EXPECT_EQ(Controller()->IsCalibrated(false), calibrated);
            EXPECT_EQ(MarkerNotFinite(), QString());
            EXPECT_EQ(AxisRangeNotFinite({solution, standards, series}), QString());
            EXPECT_EQ(SourceNumberNotFinite(), QString());

            // The place's values as the pages read them, and where a page shows them.
            switch (place) {
            case Place::SpectrumX:
            case Place::SpectrumY:
                EXPECT_EQ(SetValues(spectrum, solution, place == Place::SpectrumX), kept)
                    << Describe(SetValues(spectrum, solution, place == Place::SpectrumX));
                break;
            case Place::StandardsX:
                EXPECT_EQ(SetValues(absorbance, standards, true), kept)
                    << Describe(SetValues(absorbance, standards, true));
                break;
            case Place::TimeRun: {
                EXPECT_EQ(SetValues(absorbance, series, true), kept)
                    << Describe(SetValues(absorbance, series, true));
                ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
                const QList<QStringList> rows =
                    ExportShownPage(QStringLiteral("values-%1.csv").arg(row));
                std::string text;
                for (const QStringList& line : rows)
                    text += line.join(QLatin1Char('|')).toStdString() + "\n";
                ASSERT_GT(rows.size(), kept.size()) << text;
                int column = -1; // the file may begin with a byte-order mark
                for (int c = 0; c < rows[0].size() && column < 0; ++c)
                    column = rows[0][c].contains(QStringLiteral("Time (s)")) ? c : -1;
                ASSERT_GE(column, 0) << text;
                // The run's Time merges the times of all its sets, each once: the other sets'
                // saved grid and the times of this one that are numbers (in the order the merge
                // meets them, which falling times of one set leave unsorted).
                const double start =
                    grid.attribute(QStringLiteral("IntervalCacheStartValue")).toDouble();
                const double step = grid.attribute(QStringLiteral("IntervalCacheInterval")).toDouble();
                std::vector<double> times;
                for (int i = 0; i < kept.size(); ++i) {
                    times.push_back(start + i * step);
                    if (kept[i])
                        times.push_back(*kept[i]);
                }
                std::sort(times.begin(), times.end());
                times.erase(std::unique(times.begin(), times.end()), times.end());
                std::vector<double> exported;
                for (int r = 1; r < rows.size(); ++r) {
                    if (!rows[r].value(column).isEmpty())
                        exported.push_back(rows[r].value(column).toDouble());
                }
                std::sort(exported.begin(), exported.end());
                EXPECT_EQ(exported, times) << text;
                break;
            }
            case Place::StandardsY:
            case Place::Typed: {
                ShowTab(SpectrometerTypes::ConcentrationPage,
                        SpectrometerTypes::AbsorbanceTransmittanceTab);
                SpectrometerTable* known = ConcentrationView()->KnownTable();
                const int column = place == Place::Typed ? 0 : 1;
                // The table shows three decimals, and a number beyond a tenth of the largest
                // one as infinity; the export writes the number.
                const QList<QStringList> rows =
                    ExportShownPage(QStringLiteral("values-%1.csv").arg(row));
                ASSERT_GT(rows.size(), kept.size());
                for (int r = 0; r < kept.size(); ++r) {
                    SCOPED_TRACE(r);
                    const QString cell = known->Content()->CellValueText(r, column).text;
                    ASSERT_GT(rows[r + 1].size(), column);
                    const QString exported = rows[r + 1][column];
                    if (!kept[r]) {
                        EXPECT_EQ(cell, QString());
                        EXPECT_EQ(exported, QString());
                    } else if (std::abs(*kept[r]) > 1.7976931348623158e307) {
                        EXPECT_EQ(cell, *kept[r] > 0 ? QStringLiteral("∞") : QStringLiteral("-∞"));
                        EXPECT_EQ(exported.toDouble(), *kept[r]);
                    } else {
                        EXPECT_NEAR(cell.toDouble(), *kept[r], 5e-4);
                        EXPECT_EQ(exported, cell);
                    }
                }
                EXPECT_EQ(SetValues(absorbance, standards, false),
                          place == Place::StandardsY ? kept : standardsY);
                // The standards' line is the least-squares line of the standards kept with both
                // numbers; where those give none, no line is shown as found.
                const QVector<Kept>& xs = place == Place::Typed ? kept : typed;
                const QVector<Kept>& ys = place == Place::StandardsY ? kept : standardsY;
                double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
                bool far = false; // numbers whose squares no double holds
                for (int r = 0; r < std::min(xs.size(), ys.size()); ++r) {
                    if (!xs[r] || !ys[r])
                        continue;
                    far = far || std::abs(*xs[r]) > 1e150 || std::abs(*ys[r]) > 1e150;
                    n += 1;
                    sx += *xs[r];
                    sy += *ys[r];
                    sxx += *xs[r] * *xs[r];
                    sxy += *xs[r] * *ys[r];
                }
                const double m = (n * sxy - sx * sy) / (n * sxx - sx * sx);
                const double b = (sy - m * sx) / n;
                // The document keeps the line fitted when it was saved: a concentration typed
                // for the row without a reading fits the line again, to the points kept.
                ASSERT_GE(typed.size(), 4);
                TypeIntoCell(known, 3, 0, QStringLiteral("0.9"));
                SpecLinearCurveFit* fit = nullptr;
                ASSERT_TRUE(TestSupport::WaitUntil([&] {
                    SpectrometerTwoDimensionDataRender* renderer =
                        ConcentrationView()->MainGraph()->CurrentRunRenderer();
                    fit = renderer && !renderer->CurveFits().isEmpty()
                              ? dynamic_cast<SpecLinearCurveFit*>(renderer->CurveFits().front())
                              : nullptr;
                    return fit && !fit->IsCurveFitRunning();
                }));
                ASSERT_TRUE(fit->IsCurveFitShown());
                ASSERT_GE(n, 2);
                if (!far) {
                    const auto near = [](double a, double e) {
                        return std::abs(a - e) <= 1e-6 * std::max(1.0, std::abs(e));
                    };
                    EXPECT_TRUE(TestSupport::WaitUntil([&] {
                        return fit->IsCurveFitSuccessful() && near(fit->GetParameterValue(0), m) &&
                               near(fit->GetParameterValue(1), b);
                    })) << "m " << fit->GetParameterValue(0) << " for " << m << ", b "
                        << fit->GetParameterValue(1) << " for " << b;
                } else {
                    // The line's numbers lie past the largest double: no line is found, rather
                    // than one holding infinities or NaN.
                    EXPECT_TRUE(TestSupport::WaitUntil([&] {
                        return !fit->IsCurveFitRunning() && !fit->IsCurveFitSuccessful();
                    })) << "m " << fit->GetParameterValue(0) << ", b " << fit->GetParameterValue(1);
                }
                break;
            }
            case Place::FitLine: {
                // No line is shown as found at numbers that are not finite.
                ShowTab(SpectrometerTypes::ConcentrationPage,
                        SpectrometerTypes::AbsorbanceTransmittanceTab);
                SpectrometerTwoDimensionDataRender* renderer =
                    ConcentrationView()->MainGraph()->CurrentRunRenderer();
                ASSERT_NE(renderer, nullptr);
                ASSERT_FALSE(renderer->CurveFits().isEmpty());
                const auto* fit = dynamic_cast<SpecLinearCurveFit*>(renderer->CurveFits().front());
                ASSERT_NE(fit, nullptr);
                if (fit->IsCurveFitSuccessful()) {
                    EXPECT_TRUE(std::isfinite(fit->GetParameterValue(0)) &&
                                std::isfinite(fit->GetParameterValue(1)))
                        << "m " << fit->GetParameterValue(0) << ", b "
                        << fit->GetParameterValue(1);
                }
                break;
            }
            case Place::Calibration:
            case Place::Markers:
            case Place::AxisRanges:
            case Place::Sources:
                break;
            case Place::Offset:
                // The device keeps its own.
                ASSERT_NE(Controller()->SpectrometerSettings(), nullptr);
                EXPECT_TRUE(
                    std::isfinite(Controller()->SpectrometerSettings()->GetWavelengthOffset()));
                break;
            }
            // The page that shows the place drawn whole: its axes take their ranges from the
            // values kept.
            switch (place) {
            case Place::SpectrumX:
            case Place::SpectrumY:
            case Place::Calibration:
            case Place::Markers:
                ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                        SpectrometerTypes::AbsorbanceTransmittanceTab);
                break;
            case Place::TimeRun:
            case Place::StandardsX:
                ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
                break;
            default:
                break;
            }
            EXPECT_FALSE(Window()->grab().isNull());
        }
    }
}

} // namespace DocumentValuesTest
} // namespace ShellTest
