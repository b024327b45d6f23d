// The saved forms of the user's own columns from a damaged document: a "DataSource" of a typed-in
// column (1001), a clock/timer column (1003) or a model range (1005), or the data timer's
// "DataTimerMeasurement", with the value files it names, loaded through the repository in a
// scratch working folder, saved, and loaded again into the cleared repository. Besides crashes
// the target stops when the first load deleted a value file that the input brought, when the
// first save names a value file that is not there, and when the second load saves differently
// from the first.
//
// Input: the element's XML, then up to eight value files, named "data/1.tmp" to "data/8.tmp",
// each part after the separator "\n@@@@\n".
#include "data/measurements/measurement_classes.h"
#include "data/repository/computed_storages.h"
#include "data/repository/data_repository.h"
#include "foundation/settings.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QTextStream>

namespace {

constexpr int kValueFiles = 8;
const QString kDataTimerElement = QStringLiteral("DataTimerMeasurement");
const QString kDataSourceElement = QStringLiteral("DataSource");
const QString kSourceTypeAttribute = QStringLiteral("DataMeasSourceType");

QString DataFolder()
{
    return FuzzSupport::ScratchPath() + QStringLiteral("/work/data");
}

void SetUp()
{
    RegisterComputedStorageTypes();
    RegisterMeasurementClasses();
    FuzzSupport::ResetScratchFolder(QStringLiteral("work"));
    SetExperimentStagingPath(QDir(FuzzSupport::ScratchPath() + QStringLiteral("/work")));
    CreateExperimentFolders();
    ZDataRepository::Initialize();
}

bool IsFuzzedElement(const QDomElement& element)
{
    if (element.tagName() == kDataTimerElement)
        return true;
    if (element.tagName() != kDataSourceElement)
        return false;
    const int type = element.attribute(kSourceTypeAttribute).toInt();
    return type == 1001 || type == 1003 || type == 1005;
}

// The saved forms of the fuzzed kinds, in document order.
QStringList SavedSources(const QDomElement& repository)
{
    QStringList saved;
    for (QDomElement child = repository.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (!IsFuzzedElement(child))
            continue;
        QString text;
        QTextStream stream(&text);
        child.save(stream, 0);
        saved << text;
    }
    return saved;
}

QDomElement SaveRepository(QDomDocument& document)
{
    QDomElement element = document.createElement(QStringLiteral("DataRepository"));
    document.appendChild(element);
    ZDataRepository::Instance()->Save(element);
    return element;
}

// The value files of the data folder, by path.
QMap<QString, QByteArray> TakeFiles()
{
    QMap<QString, QByteArray> files;
    QDirIterator it(DataFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(file.fileName(), file.readAll());
    }
    return files;
}

void RestoreFiles(const QMap<QString, QByteArray>& files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        QDir().mkpath(QFileInfo(it.key()).absolutePath());
        QFile file(it.key());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(it.value());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUp);
    ZDataRepository* repository = ZDataRepository::Instance();
    repository->Clear();
    const QList<QByteArray> parts =
        SplitInput(data, size, QByteArrayLiteral("\n@@@@\n"), 1 + kValueFiles);
    FuzzSupport::ResetScratchFolder(QStringLiteral("work/data"));
    for (int k = 1; k < parts.size(); ++k)
        FuzzSupport::WriteScratchFile(QStringLiteral("work/data/%1.tmp").arg(k), parts[k]);

    QDomDocument input;
    if (!FuzzSupport::ReadInputXml(parts[0], input) || !IsFuzzedElement(input.documentElement()))
        return 0;
    QDomDocument wrapper;
    QDomElement loaded = wrapper.createElement(QStringLiteral("DataRepository"));
    wrapper.appendChild(loaded);
    loaded.appendChild(wrapper.importNode(input.documentElement(), true));
    repository->Load(loaded);
    // An open never deletes a value file the document brought, whatever it keeps of it.
    for (int k = 1; k < parts.size(); ++k)
        FUZZ_CHECK(QFileInfo(DataFolder() + QStringLiteral("/%1.tmp").arg(k)).isFile());

    QDomDocument first;
    const QDomElement firstSaved = SaveRepository(first);
    FuzzSupport::CheckNamedFilesExist(firstSaved, GetExperimentStagingPath());
    const QStringList firstSources = SavedSources(firstSaved);
    const QMap<QString, QByteArray> files = TakeFiles();
    repository->Clear();
    RestoreFiles(files);
    repository->Load(firstSaved);

    QDomDocument second;
    const QStringList secondSources = SavedSources(SaveRepository(second));
    FUZZ_CHECK(firstSources == secondSources);
    repository->Clear();
    return 0;
}
