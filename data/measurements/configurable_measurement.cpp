// The configurable measurement: sets made on request under the configuration its creator chose,
// and the configuration read back from the sets of a loaded document.
#include "data/measurements/configurable_measurement.h"

#include "data/repository/data_segment.h"
#include "data/repository/data_set.h"
#include "data/repository/data_storage.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_source_types.h"
#include "foundation/uid_manager.h"

namespace {

// Passed to both value caches of each set made in this file, so values and independent variable
// are stored under the same tolerance.
constexpr double kConfiguredTolerance = 1e-9;

// Only these two kinds are ones the creators below ask the factory for. The default kind 0 of a
// measurement not yet loaded or configured is turned away by it.
bool IsKnownStorageKind(qint32 kind)
{
    return kind == ZStorageFactory::kNumbers || kind == ZStorageFactory::kTexts;
}

} // namespace

ZConfigurableMeasurement::Configuration
ZConfigurableMeasurement::Configuration::FromValues(const std::array<qint32, 10>& values)
{
    // The positions are fixed by the caller's order, so a reordering there must be matched here.
    // Flags count as set for any non-zero value: a 2 at index 6 gives a single-set measurement
    // just as a 1 does. Index 8 is skipped, and persistent comes from index 9.
    Configuration configuration;
    configuration.genericType = values[0];
    configuration.dataGroup = values[1];
    configuration.storageType = values[2];
    configuration.evaluatedType = values[3];
    configuration.measurementIndVarType = values[4];
    configuration.naturalIndependentVarType = values[5];
    configuration.singleDataSet = values[6] != 0;
    configuration.tracksRuns = values[7] != 0;
    configuration.persistent = values[9] != 0;
    return configuration;
}

ZConfigurableMeasurement::ZConfigurableMeasurement() : ZMeasurementWithFace(QUuid())
{
    // Stays out of the document until Load has run, which turns this on again.
    SetSavedWithDocument(false);
}

ZConfigurableMeasurement::ZConfigurableMeasurement(const QUuid& euid,
                                                   const Configuration& configuration)
    : ZMeasurementWithFace(euid), m_storageType(configuration.storageType),
      m_evaluatedType(configuration.evaluatedType),
      m_measurementIndVarType(configuration.measurementIndVarType),
      m_naturalIndependentVarType(configuration.naturalIndependentVarType),
      m_singleDataSet(configuration.singleDataSet), m_tracksRuns(configuration.tracksRuns)
{
    SetGenericTypeField(configuration.genericType);
    SetDataGroup(configuration.dataGroup);
    SetSavedWithDocument(configuration.persistent);
}

ZConfigurableMeasurement::~ZConfigurableMeasurement()
{
    // Done in this body, not left to the base destructor, because virtual calls made from here
    // still reach this class. The sets go before the destruction is announced.
    DeleteDataSetsOnDestruction();
    AnnounceDestruction();
}

qint32 ZConfigurableMeasurement::GetSourceType() const
{
    return DataSourceType::ConfigurableMeasurement;
}

bool ZConfigurableMeasurement::CanAddDataSet() const
{
    return !m_singleDataSet;
}

qint32 ZConfigurableMeasurement::GetNaturalIndVarType(QUuid&) const
{
    return m_naturalIndependentVarType;
}

ZData::IDataEdit* ZConfigurableMeasurement::GetDataSetEdit(const QUuid& id)
{
    ZDataSet* set = GetDataSet(id);
    return set ? static_cast<ZData::IDataEdit*>(set) : nullptr;
}

void ZConfigurableMeasurement::AddConfiguredDataSet(const QUuid& id, const QString& name,
                                                    qint32 runNumber, qint32 groupKind)
{
    // Counts sets under the kAllSets filter, where AdoptStorageFromDataSets counts only the
    // ordinary ones. The first set of a single-set measurement passes; a second is dropped without
    // any report.
    if (m_singleDataSet && CountDataSets(ZData::IDataMeasurement::kAllSets) > 0)
        return;
    // A loaded measurement whose first set had no segment has no kind to make: asking the
    // factory for kind 0 would give no storage at all.
    if (!IsKnownStorageKind(m_storageType))
        return;
    auto values = ZStorageFactory::CreateValueCache(m_storageType, 0, kConfiguredTolerance);
    // The independent variable is always stored as numbers, even when the values are texts.
    auto independent =
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 0, kConfiguredTolerance);
    if (!values || !independent)
        return;
    auto set = std::make_unique<ZDataSet>(id, runNumber, groupKind, false, m_measurementIndVarType,
                                          std::move(independent), std::move(values), this);
    if (!name.isEmpty())
        set->SetName(name);
    // Ownership of the set passes to the measurement here, so callers find it again by its id
    // through GetDataSet.
    AddDataSet(std::move(set));
}

void ZConfigurableMeasurement::CreateConfiguredDataSet(QUuid& id, const QString& namePattern,
                                                       qint32 runNumber)
{
    // AddConfiguredDataSet tests the same two conditions, but they must also be tested here,
    // before the id is filled in. Otherwise a refused request would hand the caller a fresh id
    // with no set behind it.
    if (m_singleDataSet && CountDataSets(ZData::IDataMeasurement::kAllSets) > 0)
        return;
    if (!IsKnownStorageKind(m_storageType))
        return;
    if (id.isNull())
        id = ZExperimentUIDManager::Instance().CreateUid();
    QString name = namePattern;
    const int at = name.indexOf(QLatin1String("%1"));
    // Only the first marker is replaced, so "Run %1 of %1" with run 3 becomes "Run 3 of %1". The
    // number is shown unsigned: -1 would appear as 4294967295.
    if (at >= 0)
        name.replace(at, 2, QString::number(quint32(runNumber)));
    AddConfiguredDataSet(id, name, runNumber, GetDataGroupKind());
}

void ZConfigurableMeasurement::CreateRunDataSet(QUuid& id, qint32 runNumber)
{
    id = QUuid();
    // Sets are made on request only for a measurement in the run group whose sets do not already
    // follow runs.
    if (GetDataGroupKind() != DataGroup::Run || m_tracksRuns)
        return;
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters || !parameters->HasRunNumber(quint32(runNumber)))
        return;
    const QUuid runId = parameters->GetRunId(quint32(runNumber));
    AddConfiguredDataSet(runId, QString(), runNumber, GetDataGroupKind());
    // AddConfiguredDataSet returns nothing, so success is judged by looking the set up under the
    // run's id. Until then the caller's id stays null.
    if (!GetDataSet(runId))
        return;
    id = runId;
    // When this run is the one chosen for replay but replay is not active here, the set just found
    // lets it begin. A replay already going on is left alone.
    if (!IsReplaying() && GetReplayRunId() == runId && GetReplayControl())
        StartReplay(runId, GetReplayControl());
}

void ZConfigurableMeasurement::CreateUnnamedDataSet(QUuid& id)
{
    if (m_singleDataSet && CountDataSets(ZData::IDataMeasurement::kAllSets) > 0)
        return;
    if (!IsKnownStorageKind(m_storageType))
        return;
    if (id.isNull())
        id = ZExperimentUIDManager::Instance().CreateUid();
    // Run number 0 and an empty name: the set belongs to no numbered run, and its name is left as
    // the data set's constructor made it.
    AddConfiguredDataSet(id, QString(), 0, GetDataGroupKind());
}

void ZConfigurableMeasurement::DeleteConfiguredDataSet(const QUuid& id, bool keep)
{
    DeleteDataSet(id, keep);
}

void ZConfigurableMeasurement::UndeleteConfiguredDataSet(const QUuid& id)
{
    UndeleteDataSet(id);
}

void ZConfigurableMeasurement::CreateDataSet(QUuid& id, const QString& name, qint32 runNumber,
                                             qint32 independentVariableType)
{
    // Stricter than the configured creators: a single-set measurement gets no set this way even
    // while it holds none.
    if (!CanAddDataSet() || !IsKnownStorageKind(m_storageType))
        return;
    if (id.isNull())
        id = ZExperimentUIDManager::Instance().CreateUid();
    QString setName = name;
    // Every marker is replaced here, so "Run %1 of %1" with run 3 becomes "Run 3 of 3", and the
    // number is signed.
    setName.replace(QStringLiteral("%1"), QString::number(runNumber));
    auto values = ZStorageFactory::CreateValueCache(m_storageType, 0, kConfiguredTolerance);
    auto independent =
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 0, kConfiguredTolerance);
    // The group is the fixed kCreatedSetGroup and the independent-variable type is the caller's,
    // so neither the configured data group nor m_measurementIndVarType plays a part.
    CreateDataSetWithStorages(kCreatedSetGroup, runNumber, id, setName, independentVariableType,
                              false, std::move(independent), std::move(values), 0.0);
}

void ZConfigurableMeasurement::Load(const QDomElement& element)
{
    // The base must load first, since the configuration is then derived from the sets it has read.
    ZMeasurementWithFace::Load(element);
    SetSavedWithDocument(true);
    AdoptStorageFromDataSets();
}

bool ZConfigurableMeasurement::AdoptStorageFromDataSets()
{
    // With no ordinary set there is nothing to derive from, and the present configuration stays as
    // it is.
    const qint32 count = CountDataSets(ZData::IDataMeasurement::kOrdinarySets);
    if (count == 0)
        return false;
    const ZDataSet* first = GetFirstDataSet();
    if (!first)
        return false;
    // The first set speaks for all of them. A kind of 1 gives evaluated type 1, any other kind 2;
    // both independent-variable types become the set's own. Three sets clear the single-set flag,
    // one sets it. Whether sets follow runs is not touched.
    m_storageType = first->GetValueKindSign();
    m_evaluatedType = m_storageType == 1 ? 1 : 2;
    m_measurementIndVarType = first->GetIndependentVariableType();
    m_naturalIndependentVarType = m_measurementIndVarType;
    m_singleDataSet = count == 1;
    return m_singleDataSet;
}
