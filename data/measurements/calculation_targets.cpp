// The calculated measurement: which data sets must exist, and keeping its data sets in step with
// them.
#include "data/measurements/calculation_measurement_detail.h"

#include "data/measurements/data_association.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/computed_storages.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_source_types.h"

#include <algorithm>

namespace {

// Works out which data sets the calculation should have and brings the existing ones into line.
// BuildTargets derives the wanted sets from the inputs' sets into m_targets and, when sets are
// matched by number, records each target's input sets in m_inputDataSetsBySet. SynchronizeDataSets
// then pairs existing sets with targets, restores or creates the others, starts their computation
// and deletes what is left over, so it has to run after BuildTargets. A compute state must exist
// before storages are chosen, because InputInterval reads the sample period from that state's
// bundle.
constexpr double kCalcValueTolerance = 1e-9;

// Orders by group, then by number compared as unsigned: a number of -1 becomes 4294967295 and
// sorts after all the non-negative ones.
bool CalcTargetBefore(const ZCalculationMeasurement::TargetDataSet& a,
                      const ZCalculationMeasurement::TargetDataSet& b)
{
    if (a.dataGroup != b.dataGroup)
        return a.dataGroup < b.dataGroup;
    return quint32(a.groupNumber) < quint32(b.groupNumber);
}

} // namespace

void ZCalculationMeasurement::AddTarget(const QUuid& id, qint32 dataGroup, qint32 groupNumber)
{
    const TargetDataSet target{id, dataGroup, groupNumber};
    // The list stays sorted at each insertion: 2 added to 1 and 3 goes between them. upper_bound
    // places an equal target after those already there, so ties keep the order in which they were
    // added.
    auto at = std::upper_bound(m_targets.begin(), m_targets.end(), target, CalcTargetBefore);
    m_targets.insert(at, target);
}

// Searches the user-entered group only; a missing measurement or number gives a null identifier.
QUuid ZCalculationMeasurement::NumberedDataSetOf(int input, qint32 groupNumber) const
{
    ZDataMeasurement* measurement = InputMeasurement(input);
    ZDataSet* set =
        measurement ? measurement->FindDataSet(kUserEnteredGroup, groupNumber) : nullptr;
    return set ? set->GetDataSetID() : QUuid();
}

// An input is free when it is neither bound nor fixed to a set and has a measurement. With a free
// input the targets follow the inputs' sets; without one there is a single target. Targets are
// added to whatever m_targets already holds.
void ZCalculationMeasurement::BuildTargets(bool keepExisting)
{
    if (m_inputs.isEmpty() || !m_expression)
        return;
    // With a run qualifier, one bound set that no longer exists means no targets at all.
    if (m_expression->HasRunQualifier()) {
        for (int i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].dataSetId.isNull())
                continue;
            ZDataMeasurement* measurement = InputMeasurement(i);
            if (!measurement || !measurement->GetDataSet(m_inputs[i].dataSetId))
                return;
        }
    }
    // If every input has a run qualifier, the search for a free input is skipped and the single
    // target below is used.
    if (!m_expression->HasAllRunQualifiers()) {
        int free = -1;
        for (int i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].dataSetId.isNull() && m_fixedInputDataSets.value(i).isNull() &&
                InputMeasurement(i)) {
                free = i;
                break;
            }
        }
        if (free != -1) {
            const auto addAllOf = [this](int input) {
                ZDataMeasurement* measurement = InputMeasurement(input);
                if (!measurement)
                    return;
                QList<ZData::IDataInfo*> sets;
                measurement->GetDataSets(sets, kCalcOrdinarySets);
                for (ZData::IDataInfo* set : sets) {
                    if (set)
                        AddTarget(set->GetDataSetID(), set->GetDataGroupKind(),
                                  set->GetDataGroupNumber());
                }
            };
            if (m_inputs.size() == 1) {
                if (m_matchByNumber && m_drivingInput == 0)
                    MatchByNumber(0);
                else
                    addAllOf(0);
            } else if (m_tracksRuns && m_runsWithNumberedInputs) {
                MatchRunsWithNumberedInputs(m_drivingInput);
            } else if (m_tracksRuns) {
                int driving = m_drivingInput;
                ZData::IDataSource* drivingSource = InputSource(driving);
                // Run tracking needs a collectable driving source; without one there are no
                // targets.
                if (!drivingSource || !drivingSource->IsCollectable())
                    return;
                // Runs present, under the same identifier, in every other free run input.
                ZDataMeasurement* measurement = InputMeasurement(driving);
                if (!measurement)
                    return;
                QList<ZData::IDataInfo*> sets;
                measurement->GetDataSets(sets, kCalcOrdinarySets);
                for (ZData::IDataInfo* set : sets) {
                    if (!set)
                        continue;
                    // Only inputs that are free and collectable can rule a run out. If the driving
                    // input has runs R1 and R2 and another such input has only R2, R2 alone
                    // becomes a target.
                    bool common = true;
                    for (int i = 0; i < m_inputs.size() && common; ++i) {
                        if (i == driving || !m_inputs[i].dataSetId.isNull() ||
                            !m_fixedInputDataSets.value(i).isNull())
                            continue;
                        ZData::IDataSource* other = InputSource(i);
                        if (!other) {
                            // A missing source also discards the targets gathered from earlier
                            // runs, so the result is never a partial list.
                            m_targets.clear();
                            return;
                        }
                        if (!other->IsCollectable())
                            continue;
                        ZDataMeasurement* otherMeasurement = InputMeasurement(i);
                        common = otherMeasurement &&
                                 otherMeasurement->GetDataSet(set->GetDataSetID()) != nullptr;
                    }
                    if (common)
                        AddTarget(set->GetDataSetID(), set->GetDataGroupKind(),
                                  set->GetDataGroupNumber());
                }
            } else if (m_matchByNumber) {
                MatchByNumber(m_drivingInput);
            } else {
                addAllOf(m_drivingInput >= 0 ? m_drivingInput : free);
            }
            // Returns even when nothing was added: an input that is free but has no sets yet gives
            // no target, not the single set below.
            return;
        }
    }
    QUuid id;
    QList<QUuid> own;
    GetDataSetIds(own, kCalcOrdinarySets);
    // An identifier already in use is preferred to a new one. The order is the only own set (if
    // existing sets are to be kept), the mixed set numbered 1, a deleted set that was kept, any
    // mixed set, then a new identifier. With two own sets the first choice does not apply.
    if (keepExisting && own.size() == 1) {
        id = own.first();
    } else if (ZDataSet* mixed = FindDataSet(kMixedGroup, 1)) {
        id = mixed->GetDataSetID();
    } else if (ZDataSet* kept = FindKeptDataSet(QUuid())) {
        id = kept->GetDataSetID();
    }
    if (id.isNull()) {
        QList<ZData::IDataInfo*> sets;
        GetDataSets(sets, kCalcOrdinarySets);
        for (ZData::IDataInfo* set : sets) {
            if (set && set->GetDataGroupKind() == kMixedGroup) {
                id = set->GetDataSetID();
                break;
            }
        }
    }
    if (id.isNull())
        id = QUuid::createUuid();
    AddTarget(id, GetDataGroupKind(), 1);
}

// Makes a target for each driving set whose number is found in all the other free inputs. With
// driving sets 1, 2 and 3 and another input holding 1 and 3, the targets are 1 and 3.
void ZCalculationMeasurement::MatchByNumber(int drivingInput)
{
    ZDataMeasurement* driving = InputMeasurement(drivingInput);
    if (!driving)
        return;
    QList<ZData::IDataInfo*> sets;
    driving->GetDataSets(sets, kCalcOrdinarySets);
    for (ZData::IDataInfo* set : sets) {
        if (!set)
            continue;
        const qint32 g = set->GetDataGroupKind();
        const qint32 n = set->GetDataGroupNumber();
        // Holds one entry per input, in input order, because NameAfterInput picks the driving set
        // by its index.
        QList<QUuid> resolved;
        bool all = true;
        for (int i = 0; i < m_inputs.size() && all; ++i) {
            QUuid chosen = m_inputs[i].dataSetId;
            if (chosen.isNull())
                chosen = m_fixedInputDataSets.value(i);
            if (chosen.isNull())
                chosen = i == drivingInput ? set->GetDataSetID() : NumberedDataSetOf(i, n);
            // An input without a measurement keeps a null entry and does not rule the number out.
            if (chosen.isNull() && InputMeasurement(i))
                all = false;
            resolved.append(chosen);
        }
        if (!all)
            continue;
        QUuid id;
        // Taking over the identifier of the own set with this number keeps that set's identity;
        // only a number without one gets a new identifier.
        if (ZDataSet* own = FindDataSet(kUserEnteredGroup, n))
            id = own->GetDataSetID();
        if (id.isNull())
            id = QUuid::createUuid();
        m_inputDataSetsBySet[id] = resolved;
        AddTarget(id, g, n);
    }
}

// Latest means the highest group number in the user-entered group, not the order in the list. Of
// equal numbers the first one found is kept, and the set named by except is passed over.
QUuid ZCalculationMeasurement::LatestNumberedDataSetOf(int input, const QUuid& except) const
{
    ZDataMeasurement* measurement = InputMeasurement(input);
    if (!measurement)
        return QUuid();
    QList<ZData::IDataInfo*> sets;
    measurement->GetDataSets(sets, kCalcOrdinarySets);
    ZData::IDataInfo* latest = nullptr;
    for (ZData::IDataInfo* set : sets) {
        if (set && set->GetDataGroupKind() == kUserEnteredGroup && set->GetDataSetID() != except &&
            (!latest || set->GetDataGroupNumber() > latest->GetDataGroupNumber()))
            latest = set;
    }
    return latest ? latest->GetDataSetID() : QUuid();
}

// Finds the set each input contributes to one run: the bound set, then the fixed one, then a
// match. It returns false at the first input that has a source and a measurement but no set,
// leaving resolved partly filled, so the list may be used only on true.
bool ZCalculationMeasurement::ResolveRunInputs(const QUuid& runId, qint32 number,
                                               QList<QUuid>& resolved) const
{
    resolved.clear();
    for (int i = 0; i < m_inputs.size(); ++i) {
        QUuid chosen = m_inputs[i].dataSetId;
        if (chosen.isNull())
            chosen = m_fixedInputDataSets.value(i);
        ZData::IDataSource* source = InputSource(i);
        ZDataMeasurement* measurement = InputMeasurement(i);
        if (chosen.isNull() && measurement && source) {
            if (source->IsCollectable()) {
                // A collectable input must hold the very same run; its number is not considered.
                chosen = measurement->GetDataSet(runId) ? runId : QUuid();
            } else {
                chosen = NumberedDataSetOf(i, number);
                // The set recorded for the source comes next, whatever its number. Only without
                // such a record is the latest set tried, and then its number must not exceed the
                // run's: for run 3, set 2 is accepted and set 5 is not.
                if (chosen.isNull())
                    chosen = m_lastMatchedDataSet.value(m_inputs[i].sourceId);
                if (chosen.isNull()) {
                    const QUuid latest = LatestNumberedDataSetOf(i);
                    ZDataSet* set = measurement->GetDataSet(latest);
                    if (set && set->GetDataGroupNumber() <= number)
                        chosen = latest;
                }
            }
            if (chosen.isNull())
                return false;
        }
        resolved.append(chosen);
    }
    return true;
}

void ZCalculationMeasurement::MatchRunsWithNumberedInputs(int drivingInput)
{
    // The latest set of each free entered input is recorded before any run is matched, because
    // ResolveRunInputs falls back on that record when no set has the run's number. An input
    // without such sets keeps its earlier record.
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (i == drivingInput || !source || source->IsCollectable() ||
            !m_inputs[i].dataSetId.isNull() || !m_fixedInputDataSets.value(i).isNull())
            continue;
        const QUuid latest = LatestNumberedDataSetOf(i);
        if (!latest.isNull())
            m_lastMatchedDataSet[m_inputs[i].sourceId] = latest;
    }
    ZDataMeasurement* driving = InputMeasurement(drivingInput);
    if (!driving)
        return;
    QList<ZData::IDataInfo*> runs;
    driving->GetDataSets(runs, kCalcOrdinarySets);
    for (ZData::IDataInfo* run : runs) {
        if (!run)
            continue;
        QList<QUuid> resolved;
        if (!ResolveRunInputs(run->GetDataSetID(), run->GetDataGroupNumber(), resolved))
            continue;
        // The target takes the run's own identifier, so the computed set and its run share it.
        m_inputDataSetsBySet[run->GetDataSetID()] = resolved;
        AddTarget(run->GetDataSetID(), run->GetDataGroupKind(), run->GetDataGroupNumber());
    }
}

// Synchronising the data sets with the targets
// ------------------------------------------------------

void ZCalculationMeasurement::SynchronizeDataSets(bool keepDeleted, bool keepExisting)
{
    // These pointers are used throughout the loop over the targets, which is why surplus sets are
    // only collected there and deleted at the very end. Sets outside the ordinary ones are not
    // looked at and so never removed here.
    QList<ZData::IDataInfo*> existing;
    GetDataSets(existing, kCalcOrdinarySets);
    QList<QUuid> existingIds;
    for (ZData::IDataInfo* set : existing) {
        if (set)
            existingIds.append(set->GetDataSetID());
    }
    QList<QUuid> collected;
    QList<QUuid> paired;
    for (const TargetDataSet& target : m_targets) {
        // An existing set of the same group and number is the target's set.
        QUuid match;
        // A set already paired cannot serve a second target. In the run group the identifier must
        // agree as well: an own run numbered 1 does not stand in for another run numbered 1, while
        // a user-entered set numbered 1 does.
        for (ZData::IDataInfo* set : existing) {
            if (set && !paired.contains(set->GetDataSetID()) &&
                set->GetDataGroupKind() == target.dataGroup &&
                set->GetDataGroupNumber() == target.groupNumber &&
                (set->GetDataSetID() == target.id || target.dataGroup != kRunGroup)) {
                match = set->GetDataSetID();
                break;
            }
        }
        if (!match.isNull()) {
            paired.append(match);
            ZDataSet* set = GetDataSet(match);
            // False only when existing sets are to be kept and this one has a type other than 0.
            // Such a set still gets a compute state, but its values, type and name are left alone.
            const bool recompute = !(keepExisting && m_calcDataTypes.value(match, 0) != 0);
            if (recompute) {
                ClearValues(*set);
                // Without an entry the set counts as computed again, so an earlier edited or
                // stored mark does not outlive the cleared values.
                m_calcDataTypes.remove(match);
            }
            TrackEdits(set);
            // The inputs were recorded under the target's identifier. When an existing set with
            // another identifier takes its place they move along, since NameAfterInput looks them
            // up under the set's own identifier.
            if (match != target.id && m_inputDataSetsBySet.contains(target.id))
                m_inputDataSetsBySet[match] = m_inputDataSetsBySet.take(target.id);
            if (CreateComputeState(match, target.groupNumber, false, IsLiveRunDataSet(match)) &&
                recompute) {
                // Has to follow CreateComputeState, because without a state InputInterval answers
                // 0.0 and the x storage would be chosen for separate values.
                CheckStorages(*set);
                StartComputation(match);
            }
            if (recompute && set->GetDataGroupKind() != kRunGroup &&
                m_inputDataSetsBySet.contains(match))
                NameAfterInput(set, match);
            continue;
        }
        // The state comes before the data set, whose storages depend on it. If it cannot be
        // created, the target gets no set in this pass.
        if (!CreateComputeState(target.id, target.groupNumber, false, IsLiveRunDataSet(target.id)))
            continue;
        // Asked before FindOrCreateDataSet, after which the set would be there either way. A newly
        // created set already has fitting storages and a name; one that was present or restored
        // needs both checked.
        const bool existed = GetDataSet(target.id) || FindKeptDataSet(target.id);
        FindOrCreateDataSet(target);
        ZDataSet* set = GetDataSet(target.id);
        if (existed && set)
            CheckStorages(*set);
        StartComputation(target.id);
        if (existed && set && target.dataGroup != kRunGroup &&
            m_inputDataSetsBySet.contains(target.id))
            NameAfterInput(set, target.id);
    }
    for (const QUuid& id : existingIds) {
        // Only sets whose type is 0 or unrecorded are surplus; edited or stored ones stay even
        // when no target asks for them.
        if (!paired.contains(id) && m_calcDataTypes.value(id, 0) == 0 &&
            !std::any_of(m_targets.begin(), m_targets.end(),
                         [&](const TargetDataSet& t) { return t.id == id; }))
            collected.append(id);
    }
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
        // The compute state goes first, so that none remains for a set that has been deleted.
        ReleaseComputeState(*it);
        DeleteDataSet(*it, keepDeleted);
    }
}

// Tries the present set, then a deleted set that was kept, and only then makes a new one. A
// restored set is tracked again so that later edits are noticed.
void ZCalculationMeasurement::FindOrCreateDataSet(const TargetDataSet& target)
{
    if (ZDataSet* set = GetDataSet(target.id)) {
        SetCurrentDataSet(set);
        return;
    }
    if (FindKeptDataSet(target.id)) {
        ZDataMeasurement::UndeleteDataSet(target.id);
        // If the set did not come back, control falls through and a new one is created under the
        // same identifier.
        if (ZDataSet* restored = GetDataSet(target.id)) {
            TrackEdits(restored);
            SetCurrentDataSet(restored);
            return;
        }
    }
    CreateCalculatedDataSet(target.id, target.groupNumber, target.dataGroup, true);
}

void ZCalculationMeasurement::MakeStorages(const QUuid& id,
                                           std::unique_ptr<IDataStorage>& independent,
                                           std::unique_ptr<IDataStorage>& values) const
{
    // The values get the same kind of storage in all cases; only the independent storage varies.
    // Variable type 2 uses an index, a non-zero input interval such as 0.1 a uniform interval of
    // 0.1, and an interval of 0.0 a storage of separate x values.
    values = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, kCalcValueTolerance);
    if (GetIndependentVariableType() == 2) {
        independent = ZStorageFactory::CreateIndexCache();
        return;
    }
    const double interval = InputInterval(id);
    if (interval != 0.0)
        independent = ZStorageFactory::CreateIntervalCache(interval);
    else
        independent =
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, kCalcValueTolerance);
}

// Returns 0.0 for no uniform interval, including when the set has no compute state or bundle.
// Although const, it also notes the sample period in the compute state.
double ZCalculationMeasurement::InputInterval(const QUuid& id) const
{
    const auto found = m_computeStates.find(id);
    if (!m_useIntervalIndependent || found == m_computeStates.end() || !found->second->bundle)
        return 0.0;
    ZDataBundlenD* bundle = found->second->bundle;
    // The x values come from the common independent input, else from the first series input.
    int column = -1;
    // The common independent input is taken only if it lies within the bundle and has a non-zero
    // period. Otherwise the first input that is not a single value decides, even if its period is
    // 0.0.
    if (m_commonIndependentSlot != -1 && m_commonIndependentInput >= 0 &&
        m_commonIndependentInput < bundle->GetInputCount() &&
        bundle->GetInputAt(m_commonIndependentInput) &&
        bundle->GetInputAt(m_commonIndependentInput)->GetSamplePeriod() != 0.0) {
        column = m_commonIndependentInput;
    } else {
        for (int i = 0; i < bundle->GetInputCount() && column == -1; ++i) {
            if (bundle->GetInputAt(i) && !bundle->IsInputSingleValue(i))
                column = i;
        }
    }
    const ZDataInput* input = column >= 0 ? bundle->GetInputAt(column) : nullptr;
    if (!input)
        return 0.0;
    const double period = input->GetSamplePeriod();
    // Noted before the check of the series functions: with a period of 0.1 and such a function the
    // state holds 0.1 while the caller gets 0.0.
    found->second->samplePeriod = period;
    bool first = false;
    bool second = false;
    if (m_expression && m_expression->GetSeriesFunctionFlags(first, second))
        return 0.0;
    return period;
}

void ZCalculationMeasurement::CreateCalculatedDataSet(const QUuid& id, qint32 groupNumber,
                                                      qint32 dataGroup, bool nameFromInput)
{
    // When run sets are reused, a set already present under this identifier only becomes the
    // current one and keeps its storages and values.
    if (dataGroup == kRunGroup && m_reuseRunDataSet) {
        if (ZDataSet* existing = GetDataSet(id)) {
            SetCurrentDataSet(existing);
            return;
        }
    }
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> values;
    MakeStorages(id, independent, values);
    auto set =
        std::make_unique<ZDataSet>(id, groupNumber, dataGroup, true, m_independentVariableType,
                                   std::move(independent), std::move(values), this);
    ZDataSet* made = set.get();
    // The name is given before the set is added. For a run set the call changes nothing.
    if (nameFromInput)
        NameAfterInput(made, id);
    AddDataSet(std::move(set));
    TrackEdits(made);
    ZDataSet* previous = GetCurrentDataSet();
    // The set that was current until now stops updating before the new one takes its place.
    if (previous && previous != made && previous->IsUpdating())
        previous->SetUpdating(false);
    SetCurrentDataSet(made);
}

void ZCalculationMeasurement::CheckStorages(ZDataSet& dataSet)
{
    if (GetIndependentVariableType() != 2) {
        const double wanted = InputInterval(dataSet.GetDataSetID());
        const double held =
            dataSet.HasUniformIndependentInterval() ? dataSet.GetUniformIndependentInterval() : 0.0;
        // An equal interval keeps the storages. Held 0.1 against wanted 0.5 replaces both of them,
        // as does a change between uniform and separate x values; 0.0 on both sides means separate
        // values already.
        if (wanted == held)
            return;
        std::unique_ptr<IDataStorage> independent;
        std::unique_ptr<IDataStorage> values;
        MakeStorages(dataSet.GetDataSetID(), independent, values);
        dataSet.ReplaceLastSegment(std::move(values), std::move(independent));
        return;
    }
    // The measurement now uses variable type 2. A set that already has that type is left as it is;
    // another gets an index for its x values and a fresh value storage.
    if (dataSet.GetIndependentVariableType() == 2)
        return;
    dataSet.ReplaceLastSegment(
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, kCalcValueTolerance),
        ZStorageFactory::CreateIndexCache());
}

void ZCalculationMeasurement::NameAfterInput(ZDataSet* dataSet, const QUuid& inputDataSet)
{
    if (!dataSet || dataSet->GetDataGroupKind() == kRunGroup)
        return;
    const QString defaultName = ZDataDefaultTexts::Text(ZDataDefaultTexts::CalculationSet);
    if (m_drivingInput < 0) {
        // Without a driving input there is no name to take over, so the default is used, unless
        // the measurement itself is in the run group.
        if (GetDataGroupKind() != kRunGroup)
            dataSet->SetName(defaultName);
        return;
    }
    ZDataMeasurement* driving = InputMeasurement(m_drivingInput);
    QUuid named = inputDataSet;
    // When matching by number the identifier passed in is the calculated set's own, so it is
    // translated into the driving input's set before the lookup. Otherwise both sets share one
    // identifier and it serves directly.
    if (m_matchByNumber && m_inputDataSetsBySet.contains(inputDataSet))
        named = m_inputDataSetsBySet.value(inputDataSet).value(m_drivingInput);
    ZDataSet* source = driving ? driving->GetDataSet(named) : nullptr;
    dataSet->SetName(source ? source->GetName() : defaultName);
}
