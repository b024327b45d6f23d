// Video sources, video-analysis, snapshot and configurable measurements from a damaged document,
// in a scratch working folder that holds a recorded video and, outside "videos", canary files.
// The sources are loaded through the repository (a video source twice, as a reopened document
// loads over the live one), windows given as text are applied into their sets and windows are
// captured from them, then the repository is cleared, destroying every file set. Besides crashes
// the target stops when anything outside the working folder's "videos" changed (a file set may
// only ever name, and delete, files directly inside it), and when a file inside "videos" changed
// before the repository was cleared: opening a document never deletes the videos it names.
//
// Input: "DataSource" elements (under any root; only types 200, 1009, 1010 and 1011 are kept),
// then a script of windows, then the window texts, each part after the separator "\n@@@@\n".
#include "data/measurements/data_measurement.h"
#include "data/measurements/measurement_classes.h"
#include "data/measurements/measurement_data_transport.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "foundation/settings.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QMap>

#include <memory>

namespace {

constexpr int kMostWindows = 32;
constexpr int kMostSources = 16;

QString Scratch(const QString& relative)
{
    return FuzzSupport::ScratchPath() + QLatin1Char('/') + relative;
}

void SetUp()
{
    FuzzSupport::ResetScratchFolder(QStringLiteral("work"));
    SetExperimentStagingPath(QDir(Scratch(QStringLiteral("work"))));
    CreateExperimentFolders();
    // Canaries beside the working folder, inside it and in its other sub-folders.
    FuzzSupport::WriteScratchFile(QStringLiteral("canary.txt"), "outside");
    FuzzSupport::WriteScratchFile(QStringLiteral("work/canary.txt"), "working folder");
    FuzzSupport::WriteScratchFile(QStringLiteral("work/data/canary.tmp"), "data");
    FuzzSupport::WriteScratchFile(QStringLiteral("work/images/canary.png"), "images");
    RegisterMeasurementClasses();
    ZDataRepository::Initialize();
}

// Every file and link of the scratch folder outside "work/videos" (or inside it), with its
// content's hash.
QMap<QString, QByteArray> Files(bool insideVideos)
{
    QMap<QString, QByteArray> files;
    const QString root = FuzzSupport::ScratchPath();
    const QString videos = Scratch(QStringLiteral("work/videos"));
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if ((path == videos || path.startsWith(videos + QLatin1Char('/'))) != insideVideos)
            continue;
        // Value files the repository makes for loaded sets come and go in "data".
        if (path.startsWith(Scratch(QStringLiteral("work/data/"))) &&
            !path.endsWith(QLatin1String("canary.tmp")))
            continue;
        QFile file(path);
        files.insert(path, file.open(QIODevice::ReadOnly)
                               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                               : QByteArray(it.fileInfo().isDir() ? "dir" : "unreadable"));
    }
    return files;
}

bool IsKeptType(const QDomElement& element)
{
    const qint32 type = element.attribute(QStringLiteral("DataMeasSourceType")).toInt();
    return type == 200 || type == 1009 || type == 1010 || type == 1011;
}

// The kept "DataSource" elements under a "DataRepository" element of their own.
QDomElement RepositoryElement(QDomDocument& input, QDomDocument& built)
{
    QDomElement repository = built.createElement(QStringLiteral("DataRepository"));
    built.appendChild(repository);
    const QDomNodeList sources = input.elementsByTagName(QStringLiteral("DataSource"));
    for (int k = 0, kept = 0; k < sources.size() && kept < kMostSources; ++k) {
        const QDomElement source = sources.at(k).toElement();
        if (!IsKeptType(source))
            continue;
        repository.appendChild(built.importNode(source, true));
        ++kept;
    }
    return repository;
}

QList<ZDataMeasurement*> LoadedMeasurements(ZDataRepository& repository, const QDomElement& element)
{
    QList<ZDataMeasurement*> measurements;
    for (QDomElement source = element.firstChildElement(QStringLiteral("DataSource"));
         !source.isNull(); source = source.nextSiblingElement(QStringLiteral("DataSource"))) {
        const QUuid id(source.attribute(QStringLiteral("EUID")));
        if (ZDataMeasurement* measurement = repository.FindDataMeasurement(id))
            measurements.append(measurement);
    }
    return measurements;
}

void ApplyAndCapture(ZDataRepository& repository, const QList<ZDataMeasurement*>& measurements,
                     FuzzInput& script, const QList<QByteArray>& texts)
{
    if (measurements.isEmpty())
        return;
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> applied(
        repository.CreateEmptyDataTransport());
    for (int k = 0; k < kMostWindows && !script.Empty(); ++k) {
        ZDataMeasurement* measurement = measurements[int(script.Below(measurements.size()))];
        QList<QUuid> ids;
        measurement->GetDataSetIds(ids, ZData::IDataMeasurement::kAllSets);
        const QUuid setId = ids.isEmpty() ? QUuid() : ids[int(script.Below(ids.size()))];
        const qint32 start = qint32(script.U32());
        const qint32 length = qint32(script.U16());
        const qint32 kind = qint32(script.Below(3));
        const double independentStart = script.Number();
        const QByteArray text = texts.value(int(script.Below(texts.size() + 1)));
        applied->AddFromText(measurement->GetEUID(), setId, start, length, kind, text.constData(),
                             independentStart);
    }
    repository.ApplyDataTransport(applied.get());
    ZMultiMeasurementDataTransport captured(script.Flag());
    for (ZDataMeasurement* measurement : measurements) {
        QList<QUuid> ids;
        measurement->GetDataSetIds(ids, ZData::IDataMeasurement::kAllSets);
        for (const QUuid& id : ids) {
            if (ZDataSet* set = measurement->GetDataSet(id)) {
                const qint32 start = qint32(script.U16()) - 8;
                const qint32 requested = qint32(script.U16()) - 8;
                captured.Add(*measurement, *set, start, requested);
            }
        }
    }
    for (qint32 k = 0; k < captured.GetCount(); ++k) {
        const ZData::IMeasurementDataTransport* window = captured.GetAt(k);
        FUZZ_CHECK(window->GetLength() >= 0);
        FUZZ_CHECK(window->GetData() != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUp);
    const QList<QByteArray> parts = SplitInput(data, size, QByteArrayLiteral("\n@@@@\n"), 2 + 8);
    FuzzSupport::ResetScratchFolder(QStringLiteral("work/videos"));
    FuzzSupport::WriteScratchFile(QStringLiteral("work/videos/clip.avi"), "recorded frames");
    const QMap<QString, QByteArray> before = Files(false);
    const QMap<QString, QByteArray> videosBefore = Files(true);

    QDomDocument input;
    if (!FuzzSupport::ReadInputXml(parts.value(0), input))
        return 0;
    QDomDocument built;
    const QDomElement element = RepositoryElement(input, built);
    FuzzInput script(parts.value(1));
    ZDataRepository* repository = ZDataRepository::Instance();
    repository->Load(element);
    // A reopened document loads over the live video sources.
    repository->Load(element);
    ApplyAndCapture(*repository, LoadedMeasurements(*repository, element), script, parts.mid(2));
    FUZZ_CHECK(Files(true) == videosBefore);
    repository->Clear();

    FUZZ_CHECK(Files(false) == before);
    return 0;
}
