// The saved form of a calculated column (source type 1007) from a damaged document: its
// "DataSource" element with the value files it names, loaded through the repository in a
// scratch working folder, saved, and loaded again into the cleared repository. Besides crashes
// the target stops when a column reopened from its own saved form saves differently, when a save
// names a value file that is not there, when the load deleted a value file that the input
// brought, and when anything was computed although no expression was ever bound.
//
// Input: the element's XML, then up to eight value files, named "data/1.tmp" to "data/8.tmp",
// each part after the separator "\n@@@@\n".
#include "data/bundles/bundle_classes.h"
#include "data/measurements/calculation_measurement.h"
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
    RegisterDataBundleClasses();
    FuzzSupport::ResetScratchFolder(QStringLiteral("work"));
    SetExperimentStagingPath(QDir(FuzzSupport::ScratchPath() + QStringLiteral("/work")));
    CreateExperimentFolders();
    ZDataRepository::Initialize();
}

bool IsCalculatedElement(const QDomElement& element)
{
    return element.tagName() == kDataSourceElement &&
           element.attribute(kSourceTypeAttribute).toInt() == 1007;
}

QStringList SavedCalculations(const QDomElement& repository)
{
    QStringList saved;
    for (QDomElement child = repository.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (!IsCalculatedElement(child))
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

// No calculated column may compute anything before an expression is bound.
bool NothingComputed()
{
    for (ZDataSource* source : ZDataRepository::Instance()->GetSources()) {
        auto* calculation = dynamic_cast<ZCalculationMeasurement*>(source);
        if (!calculation)
            continue;
        QList<QUuid> ids;
        calculation->GetDataSetIds(ids, 13);
        for (const QUuid& id : ids) {
            if (calculation->HasComputeState(id))
                return false;
        }
        if (calculation->GetExpression())
            return false;
    }
    return true;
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
    if (!FuzzSupport::ReadInputXml(parts[0], input) ||
        !IsCalculatedElement(input.documentElement()))
        return 0;
    QDomDocument wrapper;
    QDomElement loaded = wrapper.createElement(QStringLiteral("DataRepository"));
    wrapper.appendChild(loaded);
    loaded.appendChild(wrapper.importNode(input.documentElement(), true));
    repository->Load(loaded);
    // An open never deletes a value file the document brought, whatever it keeps of it.
    for (int k = 1; k < parts.size(); ++k)
        FUZZ_CHECK(QFileInfo(DataFolder() + QStringLiteral("/%1.tmp").arg(k)).isFile());
    FUZZ_CHECK(NothingComputed());

    // The first round trip may normalise what a damaged document holds (a stored set that
    // becomes a computed one, a colour given to a set without one); from then on a reopened
    // column must save exactly as it was saved.
    QDomDocument first;
    QDomElement previous = SaveRepository(first);
    FuzzSupport::CheckNamedFilesExist(previous, GetExperimentStagingPath());
    QStringList saved = SavedCalculations(previous);
    QDomDocument rounds[2];
    for (QDomDocument& round : rounds) {
        const QMap<QString, QByteArray> files = TakeFiles();
        repository->Clear();
        RestoreFiles(files);
        repository->Load(previous);
        FUZZ_CHECK(NothingComputed());
        const QStringList before = saved;
        previous = SaveRepository(round);
        FuzzSupport::CheckNamedFilesExist(previous, GetExperimentStagingPath());
        saved = SavedCalculations(previous);
        if (&round == &rounds[1])
            FUZZ_CHECK(saved == before);
    }
    repository->Clear();
    return 0;
}
