// The independent measurement: its associations and the sources it accepts, the rebuild of its
// own sets, the dispatch of the associations' notices, run control with the actions that wait
// for the end of loading, the forwarding to a master, accuracy and the saved form.
#include "data/measurements/independent_measurement.h"

#include "data/bundles/data_set_cache.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/interval_cache.h"
#include "data/repository/repository_services.h"
#include "data/repository/run_parameters.h"
#include "foundation/data_source_types.h"
#include "foundation/xml_helpers.h"

#include <QDomElement>

#include <algorithm>
#include <map>

namespace {

const QString kGlobalAccuracyAttribute = QStringLiteral("UsingGlobalDefaultAccuracy");

// Filters of the base's data-set listings: every set, and the sets of the measurements an axis
// follows.
constexpr qint32 kEveryOwnSet = ZData::IDataMeasurement::kAllSets;
constexpr qint32 kFollowedSets = 5;

// Source types an association may name whether or not there is a master; AddAssociation tests the
// type before it looks the source up.
bool IsAlwaysAccepted(qint32 type)
{
    return type == DataSourceType::SensorMeasurement || type == DataSourceType::DataCalculation ||
           type == DataSourceType::VideoAnalysisMeasurement ||
           type == DataSourceType::ConfigurableMeasurement;
}

// Types that need a master: without one, AddAssociation drops a token of a time or snapshot
// measurement without a notice.
bool IsAcceptedWithMaster(qint32 type)
{
    return type == DataSourceType::TimeMeasurement || type == DataSourceType::SnapshotMeasurement;
}

// The two kinds AddAssociation refuses to mix: an axis of kind 1 does not follow one of kind 2,
// nor the reverse, while two axes of the same kind pass this test.
bool IsTimeKind(qint32 kind)
{
    return kind == 1 || kind == 2;
}

} // namespace

ZIndependentMeasurement::ZIndependentMeasurement(const QUuid& euid, qint32 independentKind,
                                                 bool defaultForwardAllChanges,
                                                 ZIndependentMeasurement* master,
                                                 IBundleDetail* bundle)
    : ZMeasurementWithFace(euid), m_independentKind(independentKind),
      m_defaultForwardAllChanges(defaultForwardAllChanges), m_master(master), m_bundle(bundle)
{
    if (master) {
        // Copied once: a later change of the master's flag does not reach this axis.
        m_usingGlobalDefaultAccuracy = master->m_usingGlobalDefaultAccuracy;
        // The master is held as a plain pointer, so its deletion notice has to clear it before a
        // forwarding method uses it again.
        master->DataSourceDeleted.AddDelegate(this, &ZIndependentMeasurement::OnMasterDeleted);
    }
    NumberFormatter().SetOutputFormatMode(1);
}

ZIndependentMeasurement::~ZIndependentMeasurement() = default;

// Kinds 3 and 4 have set kinds of their own, 2 and 6; the other kinds, 1 and 2 among them, give 1.
qint32 ZIndependentMeasurement::GetOwnSetKind() const
{
    switch (m_independentKind) {
    case 3:
        return 2;
    case 4:
        return 6;
    default:
        return 1;
    }
}

// Just records the id and the number. While there is a master, the next Rebuild enters the id as
// the wanted set of run groupNumber; nothing is filled here.
void ZIndependentMeasurement::SetMergedDataSet(const QUuid& id, qint32 groupNumber)
{
    m_mergedDataSetId = id;
    m_mergedGroupNumber = groupNumber;
}

void ZIndependentMeasurement::Reset()
{
    // Loading ends and the queue is emptied first, so no waiting action can bring back a set that
    // is deleted below.
    m_loading = false;
    m_pendingActions.clear();
    // The buffers were made on the sets, so they go before DeleteAllDataSets takes the sets away.
    ClearWorkBuffers();
    SetDeferring(false);
    DeleteAllDataSets();
    // Each removal below ends in Rebuild, which would fill the sets again from the associations
    // still left. The bulk change holds that back, and by EndBulkChange the list is empty, so
    // Rebuild returns at once.
    BeginBulkChange();
    while (!m_associations.empty())
        RemoveAssociationAt(0, true);
    EndBulkChange();
}

// The master ----------------------------------------------------------------------------------

void ZIndependentMeasurement::OnMasterDeleted(ZData::IDataSource*,
                                              ZData::ZDataSourceDeletedEventArgs&)
{
    DetachFromMaster();
}

// A second call does nothing. The delegate has to come off while m_master still points to the
// master; afterwards the forwarding methods answer from this axis's own fields.
void ZIndependentMeasurement::DetachFromMaster()
{
    if (!m_master)
        return;
    m_master->DataSourceDeleted.RemoveDelegate(this, &ZIndependentMeasurement::OnMasterDeleted);
    m_master = nullptr;
}

// This method and the name, unit and format methods below go to the master while there is one. The
// setters then write to the master alone, so after DetachFromMaster the axis shows its own values
// as they were, not those set in the meantime.
QString ZIndependentMeasurement::GetName(qint32 kind, qint32 flags) const
{
    return m_master ? m_master->GetName(kind, flags) : ZDataSource::GetName(kind, flags);
}

QString ZIndependentMeasurement::GetGenericTypeName() const
{
    return m_master ? m_master->GetGenericTypeName() : ZDataSource::GetGenericTypeName();
}

QString ZIndependentMeasurement::GetMeasurementName() const
{
    return m_master ? m_master->GetMeasurementName() : ZDataSource::GetMeasurementName();
}

QString ZIndependentMeasurement::GetLongName() const
{
    return m_master ? m_master->GetLongName() : ZDataSource::GetLongName();
}

QString ZIndependentMeasurement::GetDisplayLongName() const
{
    return m_master ? m_master->GetDisplayLongName() : ZDataSource::GetDisplayLongName();
}

QString ZIndependentMeasurement::GetShortName() const
{
    return m_master ? m_master->GetShortName() : ZDataSource::GetShortName();
}

QString ZIndependentMeasurement::GetDisplayShortName() const
{
    return m_master ? m_master->GetDisplayShortName() : ZDataSource::GetDisplayShortName();
}

QString ZIndependentMeasurement::GetSymbolName() const
{
    return m_master ? m_master->GetSymbolName() : ZDataSource::GetSymbolName();
}

void ZIndependentMeasurement::SetLongName(const QString& name)
{
    if (m_master)
        m_master->SetLongName(name);
    else
        ZDataSource::SetLongName(name);
}

void ZIndependentMeasurement::SetShortName(const QString& name)
{
    if (m_master)
        m_master->SetShortName(name);
    else
        ZDataSource::SetShortName(name);
}

void ZIndependentMeasurement::SetSymbolName(const QString& name)
{
    if (m_master)
        m_master->SetSymbolName(name);
    else
        ZDataSource::SetSymbolName(name);
}

void ZIndependentMeasurement::SetShowMeasurementSymbol(bool show)
{
    if (m_master)
        m_master->SetShowMeasurementSymbol(show);
    else
        ZDataSource::SetShowMeasurementSymbol(show);
}

bool ZIndependentMeasurement::GetShowMeasurementSymbol() const
{
    return m_master ? m_master->GetShowMeasurementSymbol()
                    : ZDataSource::GetShowMeasurementSymbol();
}

QString ZIndependentMeasurement::GetUnitName() const
{
    return m_master ? m_master->GetUnitName() : ZDataSource::GetUnitName();
}

qint32 ZIndependentMeasurement::GetBaseUnit() const
{
    return m_master ? m_master->GetBaseUnit() : ZDataSource::GetBaseUnit();
}

qint32 ZIndependentMeasurement::GetUnit() const
{
    return m_master ? m_master->GetUnit() : ZDataSource::GetUnit();
}

void ZIndependentMeasurement::GetUnitChoices(QList<QPair<qint32, QString>>& choices) const
{
    if (m_master)
        m_master->GetUnitChoices(choices);
    else
        ZDataSource::GetUnitChoices(choices);
}

void ZIndependentMeasurement::SetUnit(qint32 unit)
{
    if (m_master)
        m_master->SetUnit(unit);
    else
        ZDataSource::SetUnit(unit);
}

void ZIndependentMeasurement::SetNumberFormatter(const ZNumberFormatter& formatter)
{
    if (m_master)
        m_master->SetNumberFormatter(formatter);
    else
        ZDataMeasurement::SetNumberFormatter(formatter);
}

ZNumberFormatter ZIndependentMeasurement::GetNumberFormatter() const
{
    return m_master ? m_master->GetNumberFormatter() : ZDataSource::GetNumberFormatter();
}

// Accuracy ------------------------------------------------------------------------------------

double ZIndependentMeasurement::GetDefaultAccuracy() const
{
    return m_master ? m_master->GetDefaultAccuracy() : ZDataSource::GetDefaultAccuracy();
}

// Despite its name, the flag set here marks an accuracy that was given explicitly: while it is
// true, SetAutomaticDefaultAccuracy drops what is worked out from the sources.
// ResetAccuracyAndRange clears it, and Load can change it.
void ZIndependentMeasurement::SetDefaultAccuracy(double accuracy)
{
    m_usingGlobalDefaultAccuracy = true;
    ZDataSource::SetDefaultAccuracy(accuracy);
}

void ZIndependentMeasurement::SetAutomaticDefaultAccuracy(double accuracy)
{
    // Writes through ZDataSource, since this class's SetDefaultAccuracy would set the flag and
    // shut out later automatic values.
    if (!m_usingGlobalDefaultAccuracy)
        ZDataSource::SetDefaultAccuracy(accuracy);
}

// Takes the coarsest accuracy among the sources: 0.01 and 0.05 give 0.05, and no sources give 0.
// Unlike AddAssociation, which can only raise the value, this can also lower it.
void ZIndependentMeasurement::ResetDefaultAccuracy()
{
    double largest = 0.0;
    for (const auto& association : m_associations) {
        if (const ZData::IDataSource* source = association->GetSource())
            largest = std::max(largest, source->GetDefaultAccuracy());
    }
    SetAutomaticDefaultAccuracy(largest);
}

void ZIndependentMeasurement::ResetAccuracyAndRange()
{
    ZDataMeasurement::ResetAccuracyAndRange();
    // Has to be cleared before ResetDefaultAccuracy, whose result would otherwise be ignored.
    m_usingGlobalDefaultAccuracy = false;
    ResetDefaultAccuracy();
}

// Associations ----------------------------------------------------------------------------------

ZDataAssociation* ZIndependentMeasurement::GetAssociation(int index) const
{
    return index >= 0 && index < CountAssociations() ? m_associations[size_t(index)].get()
                                                     : nullptr;
}

// Both the source and the tracked set must match, so one source can stand in the list several
// times with different sets. A null set id matches an association that tracks no single set. The
// first match counts; -1 means none.
int ZIndependentMeasurement::IndexOfAssociation(const ZDataToken& token) const
{
    for (int i = 0; i < CountAssociations(); ++i) {
        const ZDataAssociation& association = *m_associations[size_t(i)];
        if (association.GetSourceId() == token.EUID() &&
            association.GetTrackedDataSetId() == token.DataSetID())
            return i;
    }
    return -1;
}

// Takes a token through a chain of tests and returns without a notice at the first that fails:
// source type, a source that can be found, time kind, and the same independent variable. Once
// accepted, the association is attached and Rebuild merges its sets.
void ZIndependentMeasurement::AddAssociation(const ZDataToken& token)
{
    const qint32 type = token.SourceType();
    if (!IsAlwaysAccepted(type) && !(IsAcceptedWithMaster(type) && m_master))
        return;
    IRepositoryServices* services = GetRepositoryServices();
    ZData::IDataSource* source = services ? services->FindSource(token.EUID()) : nullptr;
    ZDataMeasurement* measurement = source && IsDataSetMeasurementType(source->GetSourceType())
                                        ? dynamic_cast<ZDataMeasurement*>(source)
                                        : nullptr;
    // Refuses this axis itself too, which would otherwise feed its sets from its own.
    if (!measurement || measurement == this)
        return;
    if (IsIndependentSourceType(source->GetSourceType())) {
        const auto* axis = dynamic_cast<const ZData::IIndependentMeasurement*>(source);
        const qint32 kind = axis ? axis->GetIndependentKind() : 0;
        if (IsTimeKind(m_independentKind) && IsTimeKind(kind) && kind != m_independentKind)
            return;
    }
    // A token that names a set is judged by that set's own variable type, and the set must exist;
    // a token without one is judged by the type of the whole measurement.
    if (!token.DataSetID().isNull()) {
        const ZDataSet* set = measurement->GetDataSet(token.DataSetID());
        if (!set || set->GetIndependentVariableType() != GetIndependentVariableType())
            return;
    } else if (measurement->GetIndependentVariableType() != GetIndependentVariableType()) {
        return;
    }
    auto association = std::make_unique<ZDataAssociation>(this);
    association->SetForwardAllChanges(m_defaultForwardAllChanges);
    association->Attach(source);
    association->SetTrackedDataSet(token.DataSetID());
    // Raises the accuracy but never lowers it: with 0.01 held, a source of 0.05 makes it 0.05 and
    // one of 0.005 leaves it. The comparison uses this axis's own value, not the master's that
    // GetDefaultAccuracy would return.
    if (!m_usingGlobalDefaultAccuracy &&
        source->GetDefaultAccuracy() > ZDataSource::GetDefaultAccuracy())
        SetAutomaticDefaultAccuracy(source->GetDefaultAccuracy());
    // The hook runs before the association joins the list, so CountAssociations does not include
    // it yet; Rebuild needs it in the list and therefore comes last.
    OnAssociationAdded(*association);
    m_associations.push_back(std::move(association));
    Rebuild();
}

void ZIndependentMeasurement::RemoveAssociationAt(int index, bool keepEmpty)
{
    if (index < 0 || index >= CountAssociations())
        return;
    // Moved out before the erase, so that the hook still gets a living association while the list
    // no longer holds it. It is destroyed before Rebuild runs. After the last removal Rebuild
    // returns at once, so it does not clear the sets then.
    std::unique_ptr<ZDataAssociation> removed = std::move(m_associations[size_t(index)]);
    m_associations.erase(m_associations.begin() + index);
    OnAssociationRemoved(*removed, keepEmpty);
    removed.reset();
    Rebuild();
}

void ZIndependentMeasurement::RemoveAssociation(const ZDataToken& token)
{
    const int index = IndexOfAssociation(token);
    if (index < 0)
        return;
    RemoveAssociationAt(index, false);
    // The removed source may have been the one that set the largest accuracy, so the value is
    // worked out again from those left.
    ResetDefaultAccuracy();
}

// The token finds the association by the set it tracks now, and id is the set to track from here
// on. A null id lets it follow the listing of all followed sets again.
void ZIndependentMeasurement::SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& id)
{
    const int index = IndexOfAssociation(token);
    if (index < 0)
        return;
    m_associations[size_t(index)]->SetTrackedDataSet(id);
    Rebuild();
}

// The removal destroys the association, so later rounds compare just its address, and callers must
// not use the reference afterwards. The search starts anew each round because the erase
// invalidates the iterator.
void ZIndependentMeasurement::RemoveAssociationsOf(const ZDataAssociation& association)
{
    for (;;) {
        const auto found = std::find_if(m_associations.begin(), m_associations.end(),
                                        [&](const auto& a) { return a.get() == &association; });
        if (found == m_associations.end())
            return;
        RemoveAssociationAt(int(found - m_associations.begin()), false);
    }
}

// The flag is not a counter: with nested bulk changes, the first end already lifts the hold and
// rebuilds.
void ZIndependentMeasurement::EndBulkChange()
{
    m_bulkChange = false;
    Rebuild();
}

void ZIndependentMeasurement::SetSuspended(bool suspended)
{
    if (suspended == m_suspended)
        return;
    m_suspended = suspended;
    // Suspending leaves Rebuild with no wanted sets, so it deletes the axis's sets, the merged one
    // included; resuming fills them again from the associations.
    Rebuild();
}

// True for an empty list as well.
bool ZIndependentMeasurement::AllAssociationsIdle() const
{
    return std::all_of(m_associations.begin(), m_associations.end(),
                       [](const auto& association) { return association->IsIdle(); });
}

bool ZIndependentMeasurement::IsDataSetFollowed(const QUuid& id) const
{
    return std::any_of(m_associations.begin(), m_associations.end(),
                       [&](const auto& association) { return association->Follows(id); });
}

// Rebuild
// -------------------------------------------------------------------------------------------

double ZIndependentMeasurement::GetSmallestInterval() const
{
    constexpr double kEpsilon = 2.220446049250313e-16;
    // Serves as upper bound and as fallback: a step larger than this is not returned, and neither
    // is a step at all when some set has none.
    double smallest = kSmallestInterval;
    QList<QUuid> ids;
    GetDataSetIds(ids, kEveryOwnSet);
    for (const QUuid& id : ids) {
        if (id == m_mergedDataSetId && !m_master)
            continue;
        const ZDataSet* set = GetDataSet(id);
        double step = 0.0;
        // One set with explicit x values settles the answer, since it has no step to compare with
        // the others.
        if (!set || !IndependentStep(*set, step))
            return kSmallestInterval;
        if (step < smallest - kEpsilon)
            smallest = step;
    }
    return smallest;
}

void ZIndependentMeasurement::Rebuild()
{
    // With no associations the sets stay as they are, and during a bulk change the work is left to
    // EndBulkChange.
    if (m_bulkChange || IsShuttingDown() || m_associations.empty())
        return;
    // One wanted set per group, a group being a kind and a number. An own set carries the id of
    // the source set it is merged from, and that shared id is how sources, own sets and work
    // buffers are matched throughout.
    std::map<Group, QUuid> wanted;
    std::map<QUuid, QString> names;
    // While suspended, nothing is wanted, so the deletion below clears the axis.
    if (!m_suspended) {
        for (const auto& association : m_associations) {
            QList<QUuid> ids;
            // A tracked set is taken alone; without one, all the sets in the followed listing are
            // taken.
            if (!association->GetTrackedDataSetId().isNull())
                ids.append(association->GetTrackedDataSetId());
            else
                ids = association->GetDataSetIds(kFollowedSets);
            for (const QUuid& id : ids) {
                const ZDataSet* set = association->FindDataSet(id);
                if (!set)
                    continue;
                const Group group{set->GetDataGroupKind(), quint32(set->GetDataGroupNumber())};
                // The first association with a set of a group decides the group's id. If two
                // sources both hold run 3, the second adds no entry, whether its id is the same or
                // not.
                if (!wanted.emplace(group, id).second)
                    continue;
                if (IsSnapshotGroup(group.kind))
                    names[id] = set->GetName();
            }
        }
        // Assigned rather than emplaced, so the merged set replaces a source's run that has the
        // same number.
        if (m_master && !m_mergedDataSetId.isNull())
            wanted[Group{DataGroup::Run, quint32(m_mergedGroupNumber)}] = m_mergedDataSetId;
    }
    // A deletion can bring a set of the same group to light, so the listing is taken again until
    // nothing stale is left.
    for (bool deleted = true; deleted;) {
        deleted = false;
        QList<QUuid> ids;
        GetDataSetIds(ids, kEveryOwnSet);
        for (const QUuid& id : ids) {
            const ZDataSet* set = GetDataSet(id);
            // Outside suspension the merged set is spared even without a master, when it is not
            // among the wanted ones.
            if (!set || (!m_suspended && !m_mergedDataSetId.isNull() && id == m_mergedDataSetId))
                continue;
            const auto found =
                wanted.find(Group{set->GetDataGroupKind(), quint32(set->GetDataGroupNumber())});
            // The group alone is not enough: a set with the right group but another id is stale
            // too.
            if (found != wanted.end() && found->second == id)
                continue;
            RemoveWorkBuffer(id);
            // Without a master the set is kept aside, where UndeleteDataSet can find it again;
            // with a master it is not kept.
            ZDataMeasurement::DeleteDataSet(id, m_master == nullptr);
            deleted = true;
        }
    }
    for (const auto& entry : wanted) {
        const auto name = names.find(entry.second);
        FillDataSet(entry.second, entry.first.kind, qint32(entry.first.number),
                    name == names.end() ? QString() : name->second, false);
    }
    // A tenth of the smallest step, so a step of 0.05 gives 0.005. It is worked out after the
    // fills because GetSmallestInterval reads the axis's own sets.
    m_tolerance = GetSmallestInterval() / 10;
    QList<QUuid> ids;
    GetDataSetIds(ids, kEveryOwnSet);
    for (const QUuid& id : ids) {
        RefreshDataSet(id);
        // The set being replayed has just been refilled, so its replay limit has to be found again
        // among the new points.
        if (GetReplayControl() && GetReplayRunId() == id) {
            if (ZDataSet* set = GetDataSet(id))
                set->RefreshReplayLimit();
        }
    }
}

// The associations' notices
// ---------------------------------------------------------------------------

std::vector<ZDataSet*> ZIndependentMeasurement::TargetsOf(const ZDataAssociation& association,
                                                          const ZDataSet& source)
{
    std::vector<ZDataSet*> targets;
    ZDataSet* own = GetDataSet(source.GetDataSetID());
    // Without an own set of the same id there are no targets at all, not even the merged set.
    if (!own)
        return targets;
    targets.push_back(own);
    // The merged set takes part just when the association tracks this very set by id. The test
    // against own keeps one change from being applied twice to the same set.
    if (m_master && !m_mergedDataSetId.isNull() &&
        association.GetTrackedDataSetId() == source.GetDataSetID()) {
        ZDataSet* merged = GetDataSet(m_mergedDataSetId);
        if (merged && merged != own)
            targets.push_back(merged);
    }
    return targets;
}

void ZIndependentMeasurement::OnAssociatedDataSetAdded(ZDataAssociation&, ZData::IDataMeasurement*,
                                                       ZData::ZDataSetAddedEventArgs& args)
{
    // Runs are made by beginning them; snapshots and made sets arrive whole.
    if (m_suspended || !(IsSnapshotLikeGroup(args.dataGroupKind)))
        return;
    FillDataSet(args.dataSetId, args.dataGroupKind, args.runNumber,
                args.dataSet ? args.dataSet->GetName() : QString(), false);
    RefreshDataSet(args.dataSetId);
}

void ZIndependentMeasurement::OnAssociatedDataSetDeleted(ZDataAssociation& association,
                                                         ZData::IDataMeasurement*,
                                                         ZData::ZDataSetDeletedEventArgs& args)
{
    RemoveWorkBuffer(args.dataSetId);
    // The map is keyed by the set's address, which a later set could be given, so the entry must
    // go with the set.
    if (args.dataSet)
        m_frameEnds.erase(args.dataSet);
    // Several associations can hold the same id and report its deletion in turn; the first notice
    // removes the own set and the later ones find none.
    if (GetDataSet(args.dataSetId))
        ZDataMeasurement::DeleteDataSet(args.dataSetId, args.keep);
    // The merged set may hold points of the set that went, so it is filled again.
    if (association.GetTrackedDataSetId() == args.dataSetId && !m_mergedDataSetId.isNull()) {
        FillDataSet(m_mergedDataSetId, DataGroup::Run, m_mergedGroupNumber, QString(), false);
        RefreshDataSet(m_mergedDataSetId);
    }
}

void ZIndependentMeasurement::OnAssociatedSourceDeleted(ZDataAssociation& association,
                                                        ZData::IDataSource*,
                                                        ZData::ZDataSourceDeletedEventArgs&)
{
    RemoveAssociationsOf(association);
}

void ZIndependentMeasurement::OnAssociatedDataChanged(ZDataAssociation& association,
                                                      ZDataSet* source,
                                                      ZData::ZDataChangedEventArgs& args)
{
    // A change of dependent values alone leaves the x values as they are, and a replay notice does
    // not alter the merge either.
    if (m_suspended || !source || args.dependentOnly || args.replay)
        return;
    const std::vector<ZDataSet*> targets = TargetsOf(association, *source);
    // Returning here leaves m_needsRefill set for the next change that does have a target.
    if (targets.empty())
        return;
    // Holds for the handling of this one notice and is taken back at the end, so it cannot leak
    // into a later merge.
    m_startOver = args.collecting;
    // Taken now: a write-back that fails while this change is handled asks for the next refill.
    const bool refill = m_needsRefill;
    m_needsRefill = false;
    for (ZDataSet* target : targets) {
        // The flag was cleared once for all targets, so each of them is refilled before the change
        // is applied to it.
        if (refill)
            Refill(*target);
        HandleChange(*target, *source, args);
    }
    m_startOver = false;
}

void ZIndependentMeasurement::Refill(ZDataSet& target)
{
    const QUuid id = target.GetDataSetID();
    FillDataSet(id, target.GetDataGroupKind(), target.GetDataGroupNumber(), QString(), false);
    RefreshDataSet(id);
}

// Points that were appended or inserted can be added to the merge one by one. Modified or deleted
// ones cannot, since x values may have to leave it, so the target is merged again from the last x
// before the change.
void ZIndependentMeasurement::HandleChange(ZDataSet& target, ZDataSet& source,
                                           const ZData::ZDataChangedEventArgs& args)
{
    double step = 0.0;
    // Just the answer counts here, not the step: false means the source holds explicit x values.
    const bool explicitSource = !IndependentStep(source, step);
    switch (args.kind) {
    case ZData::Appended:
        AddSourcePoints(&target, &source, quint32(args.first), quint32(args.last));
        break;
    case ZData::Inserted:
        // A target on a fixed step cannot hold x values from an explicit source, so it is
        // converted before the points go in. If the source has a step or the target is explicit
        // already, nothing is converted.
        if (IndependentStep(target, step) && explicitSource)
            ConvertToExplicit(target);
        AddSourcePoints(&target, &source, quint32(args.first), quint32(args.last));
        break;
    case ZData::Modified:
    case ZData::Deleted: {
        if (IndependentStep(target, step) && explicitSource)
            ConvertToExplicit(target);
        ZDataValue start;
        // For first = 5 the merge restarts at the source's point 4, the last one the change left
        // alone. For first = 0 there is no such point, so the target's own first x is taken.
        if (args.first > 0)
            source.GetIndependentValueFull(quint32(args.first - 1), start);
        else
            target.GetIndependentValueFull(0, start);
        UpdateDataSet(&target, start);
        break;
    }
    case ZData::Attribute_Preview:
        target.RaisePendingDataChanged();
        break;
    default:
        break;
    }
}

void ZIndependentMeasurement::ConvertToExplicit(ZDataSet& set)
{
    set.ConvertIntervalStorages();
    // An existing buffer still holds what it read before the conversion and has to reload. The
    // lookup uses find, since GetWorkBuffer would create a buffer where there is none.
    if (const auto found = m_workBuffers.find(set.GetDataSetID()); found != m_workBuffers.end())
        found->second->Reload();
}

void ZIndependentMeasurement::OnAssociatedDataSetChanged(ZDataAssociation& association,
                                                         ZDataSet* source,
                                                         ZData::ZDataChangedEventArgs& args)
{
    if (m_suspended || !source || args.replay)
        return;
    // All of the source's data went, so the merge starts over: values it held must not linger.
    for (ZDataSet* target : TargetsOf(association, *source))
        MergeAfresh(*target);
}

void ZIndependentMeasurement::MergeAfresh(ZDataSet& target)
{
    m_startOver = true;
    // Passes a default value as the start, where HandleChange passes the x before the change.
    UpdateDataSet(&target, ZDataValue());
    m_startOver = false;
}

void ZIndependentMeasurement::OnAssociatedCollectionStarted(ZDataAssociation& association,
                                                            ZDataSet* source)
{
    if (m_suspended || !source)
        return;
    for (ZDataSet* target : TargetsOf(association, *source)) {
        // Several associations can report the start of the same run, so the flag is switched just
        // once, while the fill is made for each notice.
        if (!target->IsCollecting())
            target->SetCollecting(true);
        FillDataSet(target->GetDataSetID(), target->GetDataGroupKind(),
                    target->GetDataGroupNumber(), QString(), true);
    }
}

void ZIndependentMeasurement::OnAssociatedCollectionStopped(ZDataAssociation& association,
                                                            ZDataSet* source)
{
    if (m_suspended || !source)
        return;
    // A frame replaces its source's points, while the merge only ever adds x values: when a
    // frame's x values moved (a wavelength calibration made while recording), those of the
    // frames before would stay in the merge as points the run does not hold. The merge then
    // starts over from the frames as they stand, at each source's first moved frame, so that
    // none of the earlier values is left once all have moved; frames that keep their x values
    // leave it as it is.
    m_framesMoved = FrameMoved(*source) || m_framesMoved;
    // The result is held in m_framesMoved until the last association is idle. FrameMoved stands
    // first in the expression above so that it runs for this source even when an earlier one has
    // already set the flag.
    if (!AllAssociationsIdle())
        return;
    for (ZDataSet* target : TargetsOf(association, *source)) {
        target->SetCollecting(false);
        if (m_framesMoved)
            MergeAfresh(*target);
    }
    m_framesMoved = false;
}

// Work buffers
// --------------------------------------------------------------------------------------

DataSetCache* ZIndependentMeasurement::GetWorkBuffer(const QUuid& id)
{
    // Buffers are made on first use and owned by the map, one per set id. The result is nullptr
    // when this axis has no such set, and the pointer is good until the buffer is removed, as on
    // deletion of the set.
    const auto found = m_workBuffers.find(id);
    if (found != m_workBuffers.end())
        return found->second.get();
    ZDataSet* set = GetDataSet(id);
    if (!set)
        return nullptr;
    auto buffer = std::make_unique<DataSetCache>(set);
    // Values that could not be written back are rebuilt by the next change.
    buffer->SetWriteBackFailureHandler([this](quint32) { m_needsRefill = true; });
    return m_workBuffers.emplace(id, std::move(buffer)).first->second.get();
}

void ZIndependentMeasurement::ClearWorkBuffers()
{
    while (!m_workBuffers.empty())
        m_workBuffers.erase(m_workBuffers.begin());
}

void ZIndependentMeasurement::RemoveWorkBuffer(const QUuid& id)
{
    m_workBuffers.erase(id);
}

// Run control
// ---------------------------------------------------------------------------------------

void ZIndependentMeasurement::MakeRunSetCurrent(const QUuid& id, bool live)
{
    ZDataSet* set = GetDataSet(id);
    if (!set)
        return;
    SetCurrentDataSet(set);
    // A run that is not live just becomes the current one; collecting is switched on for live
    // runs, in the merged set as well.
    if (!live)
        return;
    set->SetCollecting(true);
    if (ZDataSet* merged = GetDataSet(m_mergedDataSetId))
        merged->SetCollecting(true);
}

// Does nothing without a parameter store or a merged set.
void ZIndependentMeasurement::WriteMergedMode(qint32 mode)
{
    IRunParameterStore* store = GetRunParameterStore();
    if (store && !m_mergedDataSetId.isNull())
        store->WriteParameterValue(m_mergedDataSetId, RunParameterIds::Mode, mode, true);
}

// Actions keep their order of arrival. A repeat with the same kind, id and undelete flag is
// dropped, so the live and announced values of the first one stand.
void ZIndependentMeasurement::QueuePendingAction(const PendingAction& action)
{
    for (const PendingAction& queued : m_pendingActions) {
        if (queued.kind == action.kind && queued.id == action.id &&
            queued.undelete == action.undelete)
            return;
    }
    m_pendingActions.push_back(action);
}

void ZIndependentMeasurement::BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                                       qint32 recordingMode, double startTime, bool flag,
                                       double stopTime, bool live)
{
    ZDataMeasurement::BeginRun(runId, groupKind, runNumber, recordingMode, startTime, flag,
                               stopTime, live);
    if (m_suspended || !IsDataSetFollowed(runId))
        return;
    // Filling waits until loading has ended. The recording mode is not queued; EndLoading reads it
    // from the current set instead.
    if (m_loading) {
        QueuePendingAction(
            {PendingAction::BeginRun, runId, groupKind, runNumber, false, live, false});
        return;
    }
    const BegunRun run{runId, groupKind, runNumber, live};
    // A source that is told of the run after this axis may have no set for it yet, so the fill can
    // come up empty. The run is then remembered and tried again in DeliverDeferredEvents.
    if (!StartRunSet(run))
        m_waitingRun = std::make_unique<BegunRun>(run);
    if (!m_master)
        WriteMergedMode(recordingMode);
}

// False means the fill made no set, and in that case the current set is left unchanged.
bool ZIndependentMeasurement::StartRunSet(const BegunRun& run)
{
    FillDataSet(run.id, run.groupKind, run.groupNumber, QString(), false);
    if (!GetDataSet(run.id))
        return false;
    RefreshDataSet(run.id);
    MakeRunSetCurrent(run.id, run.live);
    return true;
}

void ZIndependentMeasurement::DeliverDeferredEvents()
{
    ZDataMeasurement::DeliverDeferredEvents();
    // Every source has begun the run by now.
    const std::unique_ptr<BegunRun> waiting = std::move(m_waitingRun);
    // The move has emptied m_waitingRun, so the run is tried here just once. If a rebuild has made
    // its set in the meantime, nothing is started.
    if (waiting && !m_suspended && !GetDataSet(waiting->id))
        StartRunSet(*waiting);
}

void ZIndependentMeasurement::ContinueRun(const QUuid& runId, qint32 recordingMode)
{
    ZDataMeasurement::ContinueRun(runId, recordingMode);
    if (m_associations.empty())
        return;
    if (ZDataSet* current = GetCurrentDataSet())
        current->SetCollecting(true);
    if (ZDataSet* merged = GetDataSet(m_mergedDataSetId))
        merged->SetCollecting(true);
}

void ZIndependentMeasurement::EndRun(double stopTime)
{
    // A run still waiting must not be started by deferred events that arrive after its end.
    m_waitingRun.reset();
    m_frameEnds.clear();
    if (ZDataSet* current = GetCurrentDataSet()) {
        // The segment is closed while the set is still the current one; the pointer is given up
        // after that.
        current->SetCollecting(false);
        current->CloseCurrentSegment();
        SetCurrentDataSet(nullptr);
        if (ZDataSet* merged = GetDataSet(m_mergedDataSetId))
            merged->SetCollecting(false);
    }
    ZDataMeasurement::EndRun(stopTime);
}

void ZIndependentMeasurement::StartReplay(const QUuid& runId, ZData::IDataReplayControl* control)
{
    ZDataMeasurement::StartReplay(runId, control);
    if (!GetCurrentDataSet() || !IsDataSetFollowed(runId))
        return;
    // The merged set has its own id, not the run's, so it is started here with the same control,
    // provided an association follows the run.
    if (ZDataSet* merged = GetDataSet(m_mergedDataSetId))
        merged->StartReplay(control);
}

void ZIndependentMeasurement::StopReplay()
{
    // Read before the base ends the replay that this id belongs to.
    const QUuid replayed = GetReplayRunId();
    ZDataMeasurement::StopReplay();
    // A run set made while the run played back replays too.
    if (ZDataSet* set = GetDataSet(replayed))
        set->StopReplay();
    if (ZDataSet* merged = GetDataSet(m_mergedDataSetId))
        merged->StopReplay();
}

void ZIndependentMeasurement::DeleteDataSet(const QUuid& id, bool keep)
{
    RemoveWorkBuffer(id);
    ZDataMeasurement::DeleteDataSet(id, keep);
}

// Brings a set back in one of two ways: the base revives one that was kept aside, or, if none was
// kept, the group is looked up in the sources and the set is filled anew. A number of -1 means
// neither way found it, and nothing happens.
void ZIndependentMeasurement::UndeleteDataSet(const QUuid& id)
{
    qint32 kind = 0;
    qint32 number = -1;
    bool revived = false;
    if (const ZDataSet* kept = FindKeptDataSet(id)) {
        kind = kept->GetDataGroupKind();
        number = kept->GetDataGroupNumber();
        ZDataMeasurement::UndeleteDataSet(id);
        revived = GetDataSet(id) != nullptr;
    } else {
        for (const auto& association : m_associations) {
            if (const ZDataSet* set = association->FindDataSet(id)) {
                kind = set->GetDataGroupKind();
                number = set->GetDataGroupNumber();
                break;
            }
        }
    }
    if (number == -1)
        return;
    // Reviving is already done at this point; just the fill waits. The last field tells EndLoading
    // whether the return still has to be announced.
    if (m_loading) {
        QueuePendingAction({PendingAction::Undelete, id, kind, number, true, false, revived});
        return;
    }
    FillDataSet(id, kind, number, QString(), false);
    RefreshDataSet(id);
    // A set revived by the base counts as announced, so the event is raised here just for one made
    // by the fill.
    if (!revived)
        RaiseUndeleted(id);
}

void ZIndependentMeasurement::RaiseUndeleted(const QUuid& id)
{
    ZDataSet* set = GetDataSet(id);
    // The fill may have made no set, and then there is nothing to announce.
    if (!set)
        return;
    ZData::ZDataSetUndeletedEventArgs args;
    args.dataSetId = id;
    args.dataSet = set;
    RaiseDataSetUndeleted(args);
}

void ZIndependentMeasurement::EndLoading()
{
    // Cleared first, since calls made by the actions below would otherwise be queued again. The
    // loop tests the flag each round: if an action starts loading anew, the rest stays queued for
    // the next EndLoading.
    m_loading = false;
    while (!m_pendingActions.empty() && !m_loading) {
        // A copy, because pop_front destroys the queued element.
        const PendingAction action = m_pendingActions.front();
        m_pendingActions.pop_front();
        if (action.kind == PendingAction::Undelete) {
            bool announced = action.announced;
            // The set may have been deleted and kept again since the action was queued, so it is
            // looked for once more.
            if (action.undelete && FindKeptDataSet(action.id)) {
                ZDataMeasurement::UndeleteDataSet(action.id);
                announced = announced || GetDataSet(action.id) != nullptr;
            }
            FillDataSet(action.id, action.groupKind, action.groupNumber, QString(), false);
            RefreshDataSet(action.id);
            if (!announced)
                RaiseUndeleted(action.id);
            continue;
        }
        // The associations may have gone while the run waited, and without them there is nothing
        // to fill from.
        if (m_associations.empty())
            continue;
        StartRunSet({action.id, action.groupKind, action.groupNumber, action.live});
        if (!m_master) {
            // Stands in for the recording mode that BeginRun writes directly when nothing is
            // loading.
            if (const ZDataSet* current = GetCurrentDataSet())
                WriteMergedMode(current->GetSamplingMode());
        }
    }
}

// Judged by the current set, or by the merged one when no run is current; with neither, the answer
// is false.
bool ZIndependentMeasurement::IsFixedRate() const
{
    const ZDataSet* set = GetCurrentDataSet();
    if (!set)
        set = GetDataSet(m_mergedDataSetId);
    double step = 0.0;
    return set && IndependentStep(*set, step);
}

// Saved form
// ----------------------------------------------------------------------------------------

void ZIndependentMeasurement::Save(QDomElement& element) const
{
    // With a master nothing is written, as the names, units and format shown are the master's.
    if (m_master)
        return;
    ZDataSource::Save(element);
    element.setAttribute(kGlobalAccuracyAttribute, m_usingGlobalDefaultAccuracy ? 1 : 0);
}

void ZIndependentMeasurement::Load(const QDomElement& element)
{
    ZDataSource::Load(element);
    // Once true is read back, accuracies of sources associated later no longer replace the axis's
    // own.
    XmlReadBool(element, kGlobalAccuracyAttribute, m_usingGlobalDefaultAccuracy);
}
