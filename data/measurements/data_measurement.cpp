// The measurement base: the data-set map and the kept sets, the queries by run, the deferred
// data-set events, run control, colours, snapshot numbers and the saved form.
#include "data/measurements/data_measurement.h"

#include "data/bundles/data_set_adapter.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_services.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_symbol.h"
#include "foundation/uid_manager.h"
#include "foundation/xml_helpers.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kDataSetElement = QStringLiteral("DataSet");
const QString kScopeSnapshotsElement = QStringLiteral("NextScopeSnapshotMap");
const QString kFftSnapshotsElement = QStringLiteral("NextFFTSnapshotMap");
const QString kSnapshotEntryElement = QStringLiteral("NextSnapshotElement");

constexpr double kStorageTolerance = 1e-9;
constexpr qint32 kScopeSnapshotKind = 9;
constexpr qint32 kFftSnapshotKind = 8;

// The data set that an event's arguments name, by identifier and object.
struct NamedDataSet {
    QUuid id;
    const ZDataSet* set = nullptr;
};

NamedDataSet DataSetNamedBy(const ZEventArgs* args)
{
    if (const auto* added = dynamic_cast<const ZData::ZDataSetAddedEventArgs*>(args))
        return {added->dataSetId, added->dataSet};
    if (const auto* deleted = dynamic_cast<const ZData::ZDataSetDeletedEventArgs*>(args))
        return {deleted->dataSetId, deleted->dataSet};
    if (const auto* undeleted = dynamic_cast<const ZData::ZDataSetUndeletedEventArgs*>(args))
        return {undeleted->dataSetId, undeleted->dataSet};
    return {};
}

} // namespace

const QUuid
    ZDataMeasurement::kAutomaticDataSetId(QStringLiteral("{dda94ba9-0a86-441f-bf48-b4db4dbf23e8}"));

ZDataMeasurement::ZDataMeasurement(const QUuid& euid) : ZDataSource(euid)
{
    NumberFormatter().SetFixedDecimals(2);
}

ZDataMeasurement::~ZDataMeasurement() = default;

void ZDataMeasurement::DeleteDataSetsOnDestruction()
{
    SetDeferring(false);
    DeleteAllDataSets();
}

void ZDataMeasurement::AnnounceDestruction()
{
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = GetDataSourceInterface();
    args.undoable = false;
    RaiseDataSourceDeleted(args);
}

// Queries -------------------------------------------------------------------------------------

bool ZDataMeasurement::TakenByFlags(const QUuid& id, qint32 flags)
{
    const bool automatic = id == kAutomaticDataSetId;
    return ((flags & ZData::IDataMeasurement::kOrdinarySets) && !automatic) ||
           ((flags & ZData::IDataMeasurement::kAutomaticSet) && automatic);
}

std::vector<ZDataSet*> ZDataMeasurement::SetsByGroup(qint32 flags, bool onePerGroup) const
{
    std::multimap<GroupKey, ZDataSet*> byGroup;
    for (const auto& entry : m_dataSets) {
        if (!TakenByFlags(entry.first, flags))
            continue;
        ZDataSet* set = entry.second.get();
        const GroupKey key{set->GetDataGroupKind(), quint32(set->GetDataGroupNumber())};
        if (onePerGroup)
            byGroup.erase(key);
        byGroup.emplace(key, set);
    }
    std::vector<ZDataSet*> sets;
    sets.reserve(byGroup.size());
    for (const auto& entry : byGroup)
        sets.push_back(entry.second);
    return sets;
}

void ZDataMeasurement::GetDataSetIds(QList<QUuid>& ids, qint32 flags) const
{
    ids.clear();
    for (const ZDataSet* set : SetsByGroup(flags, true))
        ids.append(set->GetDataSetID());
}

ZDataSet* ZDataMeasurement::GetFirstDataSet() const
{
    return m_dataSets.empty() ? nullptr : m_dataSets.begin()->second.get();
}

void ZDataMeasurement::GetDataSets(QList<ZData::IDataInfo*>& sets, qint32 flags) const
{
    sets.clear();
    QList<QUuid> ids;
    GetDataSetIds(ids, flags);
    for (const QUuid& id : ids)
        sets.append(GetDataSet(id));
}

QUuid ZDataMeasurement::GetLatestDataSetId(qint32 kind) const
{
    QUuid latest;
    for (const ZDataSet* set : SetsByGroup(ZData::IDataMeasurement::kOrdinarySets, true)) {
        if (set->GetDataGroupKind() == kind)
            latest = set->GetDataSetID();
    }
    return latest;
}

ZData::IDataRead* ZDataMeasurement::GetLatestDataSetRead(qint32 kind) const
{
    return GetDataSetRead(GetLatestDataSetId(kind));
}

ZDataSet* ZDataMeasurement::GetDataSet(const QUuid& id) const
{
    if (id.isNull())
        return nullptr;
    const auto found = m_dataSets.find(id);
    return found == m_dataSets.end() ? nullptr : found->second.get();
}

ZData::IDataRead* ZDataMeasurement::GetDataSetRead(const QUuid& id) const
{
    ZDataSet* set = GetDataSet(id);
    return set ? set->AsDataRead() : nullptr;
}

ZData::IDataInfo* ZDataMeasurement::GetDataSetInfo(const QUuid& id) const
{
    return GetDataSet(id);
}

ZDataSet* ZDataMeasurement::FindDataSet(qint32 kind, qint32 runNumber) const
{
    for (const auto& entry : m_dataSets) {
        ZDataSet* set = entry.second.get();
        if (set->GetDataGroupKind() == kind && set->GetDataGroupNumber() == runNumber)
            return set;
    }
    return nullptr;
}

bool ZDataMeasurement::LargestGroupNumberTaken(qint32 kind, qint32 number) const
{
    return number == kLargestGroupNumber &&
           (FindDataSet(kind, number) || FindKeptDataSetRead(kind, number));
}

ZData::IDataInfo* ZDataMeasurement::FindDataSetInfo(qint32 kind, qint32 runNumber) const
{
    return FindDataSet(kind, runNumber);
}

ZDataSet* ZDataMeasurement::FindDataSetByName(const QString& name) const
{
    for (const auto& entry : m_dataSets) {
        if (entry.second->GetName() == name)
            return entry.second.get();
    }
    return nullptr;
}

qint32 ZDataMeasurement::CountDataSets(qint32 flags) const
{
    if (flags == ZData::IDataMeasurement::kAllSets)
        return qint32(m_dataSets.size());
    return qint32(std::count_if(m_dataSets.begin(), m_dataSets.end(), [&](const auto& entry) {
        return TakenByFlags(entry.first, flags);
    }));
}

void ZDataMeasurement::GetDataGroupNumbers(QVector<qint32>& numbers, qint32 flags) const
{
    const bool unique = !numbers.isEmpty();
    for (const auto& entry : m_dataSets) {
        const ZDataSet* set = entry.second.get();
        if (set->GetDataGroupKind() != ZDataSet::kRunGroup || !TakenByFlags(entry.first, flags))
            continue;
        const qint32 number = set->GetDataGroupNumber();
        const bool takenAsAutomatic =
            (flags & ZData::IDataMeasurement::kAutomaticSet) && entry.first == kAutomaticDataSetId;
        if ((flags & ZData::IDataMeasurement::kWithoutMonitoringRun) && number == kMonitoringRun &&
            !takenAsAutomatic)
            continue;
        if (unique && numbers.contains(number))
            continue;
        numbers.append(number);
    }
}

bool ZDataMeasurement::HasData() const
{
    return std::any_of(m_dataSets.begin(), m_dataSets.end(),
                       [](const auto& entry) { return entry.second->GetCount() > 0; });
}

ZDataAdapter* ZDataMeasurement::CreateDataSetAdapter(const QUuid& id)
{
    ZDataSet* set = GetDataSet(id);
    return set ? new ZDataSetAdapter(set) : nullptr;
}

quint32 ZDataMeasurement::GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    minimum.Clear();
    maximum.Clear();
    return ZData::UndefinedResult;
}

ZData::IDataRead* ZDataMeasurement::FindKeptDataSetRead(qint32 kind, qint32 runNumber) const
{
    for (auto it = m_keptDataSets.rbegin(); it != m_keptDataSets.rend(); ++it) {
        if ((*it)->GetDataGroupKind() == kind && (*it)->GetDataGroupNumber() == runNumber)
            return (*it)->AsDataRead();
    }
    return nullptr;
}

ZDataSet* ZDataMeasurement::FindKeptDataSet(const QUuid& id) const
{
    for (auto it = m_keptDataSets.rbegin(); it != m_keptDataSets.rend(); ++it) {
        if ((*it)->GetDataSetID() == id)
            return it->get();
    }
    return nullptr;
}

// Adding and deleting sets ------------------------------------------------------------------

ZDataMeasurement::DeferredEvent ZDataMeasurement::DeletionRecord(const QUuid& id, ZDataSet* set,
                                                                 bool keep)
{
    DeferredEvent record;
    record.kind = DeferredEvent::Deleted;
    auto args = std::make_unique<ZData::ZDataSetDeletedEventArgs>();
    args->dataSetId = id;
    args->dataSet = set;
    args->keep = keep;
    record.args = std::move(args);
    return record;
}

void ZDataMeasurement::AddDataSet(std::unique_ptr<ZDataSet> set)
{
    if (!set)
        return;
    ZDataSet* added = set.get();
    const QUuid id = added->GetDataSetID();
    std::unique_ptr<ZDataSet>& entry = m_dataSets[id];
    if (entry && entry.get() != added) {
        // The set it replaces would otherwise belong to nobody.
        DeferredEvent replaced = DeletionRecord(id, entry.get(), false);
        if (m_currentDataSet == entry.get())
            m_currentDataSet = nullptr;
        replaced.doomed = std::move(entry);
        entry = std::move(set);
        Announce(std::move(replaced));
    } else {
        entry = std::move(set);
    }
    DeferredEvent record;
    record.kind = DeferredEvent::Added;
    auto args = std::make_unique<ZData::ZDataSetAddedEventArgs>();
    args->dataSetId = id;
    args->dataGroupKind = added->GetDataGroupKind();
    args->runNumber = added->GetDataGroupNumber();
    args->dataSet = added;
    record.args = std::move(args);
    Announce(std::move(record));
}

void ZDataMeasurement::DeleteDataSet(const QUuid& id, bool keep, qint32 reason)
{
    Q_UNUSED(reason);
    DeleteDataSet(id, keep);
}

void ZDataMeasurement::DeleteDataSet(const QUuid& id, bool keep)
{
    std::unique_ptr<ZDataSet> taken;
    const auto found = m_dataSets.find(id);
    if (found != m_dataSets.end()) {
        taken = std::move(found->second);
        m_dataSets.erase(found);
        if (m_currentDataSet == taken.get())
            m_currentDataSet = nullptr;
    } else if (!keep) {
        const auto kept = std::find_if(
            m_keptDataSets.rbegin(), m_keptDataSets.rend(),
            [&](const std::unique_ptr<ZDataSet>& s) { return s->GetDataSetID() == id; });
        if (kept == m_keptDataSets.rend())
            return;
        taken = std::move(*kept);
        m_keptDataSets.erase(std::next(kept).base());
    } else {
        return;
    }
    DeferredEvent record = DeletionRecord(id, taken.get(), keep);
    if (keep)
        m_keptDataSets.push_back(std::move(taken));
    else
        record.doomed = std::move(taken);
    Announce(std::move(record));
}

void ZDataMeasurement::UndeleteDataSet(const QUuid& id)
{
    const auto queued = std::find_if(m_deferred.begin(), m_deferred.end(), [&](const auto& r) {
        const auto* args = dynamic_cast<const ZData::ZDataSetDeletedEventArgs*>(r.args.get());
        return r.kind == DeferredEvent::Deleted && args && args->keep && args->dataSetId == id;
    });
    const bool withdrawn = queued != m_deferred.end();
    const auto kept =
        std::find_if(m_keptDataSets.rbegin(), m_keptDataSets.rend(),
                     [&](const std::unique_ptr<ZDataSet>& s) { return s->GetDataSetID() == id; });
    // A set whose place is taken stays kept.
    if (kept == m_keptDataSets.rend() || m_dataSets.count(id) > 0)
        return;
    ZDataSet* set = kept->get();
    m_dataSets[id] = std::move(*kept);
    m_keptDataSets.erase(std::next(kept).base());
    if (withdrawn) {
        // The deletion was never announced, so neither is the return.
        m_deferred.erase(queued);
        return;
    }
    DeferredEvent record;
    record.kind = DeferredEvent::Undeleted;
    auto args = std::make_unique<ZData::ZDataSetUndeletedEventArgs>();
    args->dataSetId = id;
    args->dataSet = set;
    record.args = std::move(args);
    Announce(std::move(record));
}

void ZDataMeasurement::DeleteAllDataSets()
{
    while (!m_keptDataSets.empty())
        DeleteDataSet(m_keptDataSets.back()->GetDataSetID(), false);
    // Every set, also a second one of the same run.
    for (const ZDataSet* set : SetsByGroup(ZData::IDataMeasurement::kAllSets, false))
        DeleteDataSet(set->GetDataSetID(), false);
}

// Deferred events -----------------------------------------------------------------------------

bool ZDataMeasurement::IsSameDeferredEvent(const DeferredEvent& queued,
                                           const DeferredEvent& fresh) const
{
    if (!queued.args || !fresh.args || queued.kind != fresh.kind)
        return false;
    if (queued.kind > DeferredEvent::Undeleted)
        return false;
    return DataSetNamedBy(queued.args.get()).id == DataSetNamedBy(fresh.args.get()).id;
}

void ZDataMeasurement::Announce(DeferredEvent record)
{
    if (m_deferring)
        Queue(std::move(record));
    else
        Deliver(record);
}

void ZDataMeasurement::Queue(DeferredEvent record)
{
    for (DeferredEvent& queued : m_deferred) {
        // A set that replaced another under the same identifier is announced in its own right.
        if (!IsSameDeferredEvent(queued, record) ||
            DataSetNamedBy(queued.args.get()).set != DataSetNamedBy(record.args.get()).set)
            continue;
        // A dropped deletion hands its set to the deletion queued before it, which now destroys
        // it once announced.
        if (record.doomed && !queued.doomed) {
            queued.doomed = std::move(record.doomed);
            static_cast<ZData::ZDataSetDeletedEventArgs*>(queued.args.get())->keep = false;
        }
        return;
    }
    m_deferred.push_back(std::move(record));
}

void ZDataMeasurement::Deliver(DeferredEvent& record)
{
    switch (record.kind) {
    case DeferredEvent::Added:
        RaiseDataSetAdded(static_cast<ZData::ZDataSetAddedEventArgs&>(*record.args));
        break;
    case DeferredEvent::Deleted:
        RaiseDataSetDeleted(static_cast<ZData::ZDataSetDeletedEventArgs&>(*record.args));
        record.doomed.reset();
        break;
    case DeferredEvent::Undeleted:
        RaiseDataSetUndeleted(static_cast<ZData::ZDataSetUndeletedEventArgs&>(*record.args));
        break;
    default:
        DeliverOtherDeferredEvent(record);
        break;
    }
}

void ZDataMeasurement::DeliverDeferredEvents()
{
    m_deferring = false;
    while (!m_deferred.empty()) {
        DeferredEvent record = std::move(m_deferred.front());
        m_deferred.pop_front();
        Deliver(record);
    }
}

// Creating sets ---------------------------------------------------------------------------------

void ZDataMeasurement::CreateStorages(qint32 independentVariableType,
                                      std::unique_ptr<IDataStorage>& independent,
                                      std::unique_ptr<IDataStorage>& values, double period,
                                      bool fixedRate)
{
    const IRepositoryServices* services = GetRepositoryServices();
    const quint32 capacity = services ? services->EstimateInitialCapacity(period) : 0;
    values = ZStorageFactory::CreateValueCache(GetValueKind(), capacity, kStorageTolerance);
    if (independentVariableType == ZDataSet::kTimeIndependent && fixedRate)
        independent = ZStorageFactory::CreateIntervalCache(period);
    else
        independent = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, capacity,
                                                        kStorageTolerance);
}

void ZDataMeasurement::CreateDataSet(QUuid& id, const QString& name, qint32 runNumber,
                                     qint32 independentVariableType)
{
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> values;
    CreateStorages(independentVariableType, independent, values, 0.0, false);
    if (id.isNull())
        id = ZExperimentUIDManager::Instance().CreateUid();
    auto set =
        std::make_unique<ZDataSet>(id, runNumber, kCreatedSetGroup, false, independentVariableType,
                                   std::move(independent), std::move(values), this);
    QString setName = name;
    setName.replace(QStringLiteral("%1"), QString::number(runNumber));
    set->SetName(setName);
    AddDataSet(std::move(set));
}

QUuid ZDataMeasurement::CreateDataSetWithStorages(qint32 groupKind, qint32 runNumber,
                                                  const QUuid& id, const QString& name,
                                                  qint32 independentVariableType, bool readOnly,
                                                  std::unique_ptr<IDataStorage> independent,
                                                  std::unique_ptr<IDataStorage> values,
                                                  double zeroOffset)
{
    if (!independent || !values)
        return QUuid();
    const QUuid used = id.isNull() ? ZExperimentUIDManager::Instance().CreateUid() : id;
    auto set =
        std::make_unique<ZDataSet>(used, runNumber, groupKind, readOnly, independentVariableType,
                                   std::move(independent), std::move(values), this);
    set->SetName(name);
    set->SetZeroOffsetValue(zeroOffset);
    AddDataSet(std::move(set));
    return used;
}

// Run control --------------------------------------------------------------------------------

void ZDataMeasurement::BeginRun(const QUuid&, qint32, qint32, qint32 recordingMode, double, bool,
                                double, bool)
{
    m_recordingMode = recordingMode;
}

void ZDataMeasurement::ContinueRun(const QUuid& runId, qint32 recordingMode)
{
    m_currentDataSet = GetDataSet(runId);
    m_recordingMode = recordingMode;
}

void ZDataMeasurement::EndPreStart(double, double, qint32 recordingMode, double)
{
    m_recordingMode = recordingMode;
}

quint32 ZDataMeasurement::KeepPoint(quint32, const ZDataValue&)
{
    return ZData::NoError;
}

void ZDataMeasurement::EndRun(double)
{
    m_recordingMode = kModeNone;
    SetEndLimitFlag(false);
    SetEndLimitReached(false);
}

void ZDataMeasurement::BeginRunWithoutStream(const QUuid&, qint32, qint32, qint32 recordingMode)
{
    m_recordingMode = recordingMode;
}

void ZDataMeasurement::AbortRun()
{
    EndRun(std::numeric_limits<double>::max());
}

void ZDataMeasurement::StartReplay(const QUuid& runId, ZData::IDataReplayControl* control)
{
    m_replayRunId = runId;
    m_replayControl = control;
    ZDataSet* set = GetDataSet(runId);
    if (!set || set->GetIndependentVariableType() != ZDataSet::kTimeIndependent ||
        set->GetDataGroupKind() == kCreatedSetGroup)
        return;
    m_currentDataSet = set;
    m_replaying = true;
    set->StartReplay(control);
}

void ZDataMeasurement::StopReplay()
{
    // Also forgotten when the run had no set here: a set made later must not replay it.
    m_replayControl = nullptr;
    m_replayRunId = QUuid();
    if (!m_replaying)
        return;
    m_replaying = false;
    if (m_currentDataSet)
        m_currentDataSet->StopReplay();
    m_currentDataSet = nullptr;
}

// The owner of the sets ---------------------------------------------------------------------

ZData::IDataMeasurement* ZDataMeasurement::GetDataMeasurement() const
{
    return const_cast<ZDataMeasurement*>(this)->GetPublicInterface();
}

void ZDataMeasurement::RequestDeferredDelivery()
{
    if (IRepositoryServices* services = GetRepositoryServices())
        services->NotifyStorageError();
}

bool ZDataMeasurement::ConfirmsInterval(const ZDataSet&, double step) const
{
    return std::isfinite(step) && step > 0.0;
}

bool ZDataMeasurement::IsManualSampling() const
{
    return m_currentDataSet && m_currentDataSet->IsCollecting() &&
           (m_recordingMode == kModeManual || m_recordingMode == kModePreStart);
}

void ZDataMeasurement::OnEndLimitReached()
{
    SetEndLimitReached(true);
    if (IRepositoryServices* services = GetRepositoryServices())
        services->CheckStopLimits(GetDataSourceInterface());
}

// Colours and number format ---------------------------------------------------------------------

void ZDataMeasurement::Recolor(bool nextPaletteColor)
{
    for (const auto& entry : m_dataSets) {
        ZDataSymbol symbol = *entry.second->GetDataSymbol();
        symbol.SetColor(nextPaletteColor ? ZDataSymbol::NextDefaultColor()
                                         : ZDataSource::GetPreferredColor());
        entry.second->SetDataSymbol(symbol);
    }
}

void ZDataMeasurement::SetUsePreferredColor(bool use)
{
    if (use == ZDataSource::GetUsePreferredColor())
        return;
    ZDataSource::SetUsePreferredColor(use);
    Recolor(!use);
}

void ZDataMeasurement::SetPreferredColor(QRgb colour)
{
    ZDataSource::SetPreferredColor(colour);
    if (!ZDataSource::GetUsePreferredColor())
        return;
    for (const auto& entry : m_dataSets) {
        if (entry.second->GetDataSymbol()->Color() == colour)
            continue;
        ZDataSymbol symbol = *entry.second->GetDataSymbol();
        symbol.SetColor(colour);
        entry.second->SetDataSymbol(symbol);
    }
}

void ZDataMeasurement::SetDataColor(QRgb colour)
{
    ZDataSource::SetUsePreferredColor(true);
    SetPreferredColor(colour);
}

void ZDataMeasurement::ApplyDataSymbols(const QMap<QUuid, ZDataSymbol>& symbols)
{
    ZDataSource::SetUsePreferredColor(false);
    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
        if (ZDataSet* set = GetDataSet(it.key()))
            set->SetDataSymbol(it.value());
    }
}

void ZDataMeasurement::SetNumberFormatter(const ZNumberFormatter& formatter)
{
    AssignNumberFormatter(formatter);
}

// Snapshot numbers ----------------------------------------------------------------------------

qint32 ZDataMeasurement::NextSnapshotNumber(qint32 keyKind, quint32 keyNumber, qint32 snapshotKind)
{
    std::map<GroupKey, qint32>* counters = snapshotKind == kScopeSnapshotKind ? &m_scopeSnapshots
                                           : snapshotKind == kFftSnapshotKind ? &m_fftSnapshots
                                                                              : nullptr;
    if (!counters)
        return 1;
    const auto inserted = counters->emplace(GroupKey{keyKind, keyNumber}, 0);
    qint32& counter = inserted.first->second;
    counter = GroupNumberAfter(counter);
    return counter;
}

void ZDataMeasurement::SaveSnapshotCounters(QDomElement& element) const
{
    const auto save = [&](const std::map<GroupKey, qint32>& counters, const QString& name) {
        if (counters.empty())
            return;
        QDomElement map = element.ownerDocument().createElement(name);
        for (const auto& entry : counters) {
            QDomElement child = element.ownerDocument().createElement(kSnapshotEntryElement);
            // Unsigned, as they are read.
            child.setAttribute(QStringLiteral("KeyDataGroupType"),
                               QString::number(quint32(entry.first.first)));
            child.setAttribute(QStringLiteral("KeyDataGroupNumber"),
                               QString::number(entry.first.second));
            child.setAttribute(QStringLiteral("DataGroupNumber"),
                               QString::number(quint32(entry.second)));
            map.appendChild(child);
        }
        element.appendChild(map);
    };
    save(m_scopeSnapshots, kScopeSnapshotsElement);
    save(m_fftSnapshots, kFftSnapshotsElement);
}

void ZDataMeasurement::LoadSnapshotCounters(const QDomElement& element)
{
    const auto load = [&](std::map<GroupKey, qint32>& counters, const QString& name) {
        counters.clear();
        const QDomElement map = element.firstChildElement(name);
        for (QDomElement child = map.firstChildElement(kSnapshotEntryElement); !child.isNull();
             child = child.nextSiblingElement(kSnapshotEntryElement)) {
            const GroupKey key{
                qint32(XmlUnsignedAttribute(child, QStringLiteral("KeyDataGroupType"))),
                XmlUnsignedAttribute(child, QStringLiteral("KeyDataGroupNumber"))};
            const quint32 counter = XmlUnsignedAttribute(child, QStringLiteral("DataGroupNumber"));
            // A counter beyond the largest number would hand out negative numbers and overflow;
            // it is held there, as every group counter is.
            if (counter > quint32(kLargestGroupNumber))
                qDebug().noquote()
                    << QStringLiteral("ZDataMeasurement::Load: snapshot counter %1 is taken as %2.")
                           .arg(counter)
                           .arg(kLargestGroupNumber);
            counters[key] = qint32(std::min(counter, quint32(kLargestGroupNumber)));
        }
    };
    load(m_scopeSnapshots, kScopeSnapshotsElement);
    load(m_fftSnapshots, kFftSnapshotsElement);
}

// Saved form --------------------------------------------------------------------------------

void ZDataMeasurement::Save(QDomElement& element) const
{
    ZDataSource::Save(element);
    element.setAttribute(QStringLiteral("DataGroup"), m_dataGroup);
    XmlWriteBool(element, QStringLiteral("DataMeasNeverPreviews"), m_neverPreviews);
    XmlWriteBool(element, QStringLiteral("DataMeasExpectsFramedData"), m_expectsFramedData);
    // Every set but the automatic one and calibration runs, also a second set of one run.
    for (const ZDataSet* set : SetsByGroup(ZData::IDataMeasurement::kAllSets, false)) {
        if (set->GetDataSetID() == kAutomaticDataSetId ||
            set->GetDataGroupKind() == kCalibrationRunGroup)
            continue;
        QDomElement child = element.ownerDocument().createElement(kDataSetElement);
        set->Save(child);
        element.appendChild(child);
    }
    SaveSnapshotCounters(element);
}

void ZDataMeasurement::Load(const QDomElement& element)
{
    ZDataSource::Load(element);
    m_dataGroup = element.attribute(QStringLiteral("DataGroup")).toInt();
    m_neverPreviews = false;
    m_expectsFramedData = false;
    XmlReadBool(element, QStringLiteral("DataMeasNeverPreviews"), m_neverPreviews);
    XmlReadBool(element, QStringLiteral("DataMeasExpectsFramedData"), m_expectsFramedData);
    DeleteAllDataSets();
    for (QDomElement child = element.firstChildElement(kDataSetElement); !child.isNull();
         child = child.nextSiblingElement(kDataSetElement)) {
        auto set = std::make_unique<ZDataSet>(this);
        set->Load(child);
        // A damaged document: the earlier set goes, but never with a value file that the kept
        // one reads.
        if (m_dataSets.count(set->GetDataSetID()) > 0)
            qDebug().noquote() << QStringLiteral("ZDataMeasurement::Load: a second data set of "
                                                 "id %1 takes the place of the first.")
                                      .arg(set->GetDataSetID().toString());
        AddDataSet(std::move(set));
    }
    LoadSnapshotCounters(element);
}
