// The calculated measurement: its associations with the sources and data sets it follows.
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

// Follows a source, or one of its data sets, by appending an association. Its place in
// m_associations matters: the handlers below take it from IndexOfAssociation and use it as the
// index into m_inputs. A second association with the same source is therefore accepted, because
// two inputs may read the same one. Without a repository or with an unknown source nothing is
// added.
void ZCalculationMeasurement::AddAssociation(const QUuid& sourceId, const QUuid& dataSet)
{
    ZDataRepository* repository = CalcRepository();
    ZData::IDataSource* source = repository ? repository->FindDataSource(sourceId) : nullptr;
    if (!source)
        return;
    // A set recomputed again keeps its one association with the master time.
    const bool master =
        repository->GetMasterTime() && repository->GetMasterTime()->GetEUID() == sourceId;
    // The search skips the first m_associationCount entries, which the handlers treat as belonging
    // to the inputs; the min keeps the start within the vector when it holds fewer entries than
    // that.
    if (master && !dataSet.isNull() &&
        std::any_of(m_associations.begin() +
                        std::min<std::size_t>(m_associationCount, m_associations.size()),
                    m_associations.end(), [&](const std::unique_ptr<ZDataAssociation>& a) {
                        return a->GetSourceId() == sourceId && a->GetTrackedDataSetId() == dataSet;
                    }))
        return;
    auto association = std::make_unique<ZDataAssociation>(this);
    if (!dataSet.isNull()) {
        association->SetTrackedDataSet(dataSet);
        ZDataMeasurement* measurement = repository->FindDataMeasurement(sourceId);
        ZDataSet* set = measurement ? measurement->GetDataSet(dataSet) : nullptr;
        if (set && set->GetDataGroupKind() == kRunGroup)
            association->SetTrackedRun(set->GetDataGroupNumber());
    }
    association->Attach(source);
    m_associations.push_back(std::move(association));
}

QList<QUuid> ZCalculationMeasurement::GetAssociatedDataSets(const QUuid& sourceId) const
{
    QList<QUuid> ids;
    for (const auto& association : m_associations) {
        if (association->GetSourceId() == sourceId)
            ids.append(association->GetTrackedDataSetId());
    }
    return ids;
}

void ZCalculationMeasurement::DeleteAllAssociations()
{
    while (!m_associations.empty())
        m_associations.erase(m_associations.begin());
}

int ZCalculationMeasurement::IndexOfAssociation(const ZDataAssociation& association) const
{
    for (std::size_t i = 0; i < m_associations.size(); ++i) {
        if (m_associations[i].get() == &association)
            return int(i);
    }
    return -1;
}

qint32 ZCalculationMeasurement::NumberOfDataSet(const QUuid& id) const
{
    if (ZDataSet* own = GetDataSet(id))
        return own->GetDataGroupNumber();
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZDataMeasurement* measurement = InputMeasurement(i);
        if (ZDataSet* set = measurement ? measurement->GetDataSet(id) : nullptr)
            return set->GetDataGroupNumber();
    }
    return 0;
}

// True when input k reads the given source, that source is a measurement that cannot be collected
// into, and it holds exactly n sets. Handlers pass 2 on an addition and 1 on a deletion, the
// points where such an input changes between one set and several.
bool ZCalculationMeasurement::CountTest(int k, const QUuid& sourceId, int n) const
{
    // Compared unsigned, a k of -1 becomes 4294967295 and is turned away whatever the slot is. A
    // slot of -1, meaning no common independent input, becomes the same number and so leaves the
    // bound to m_inputs.size(). With slot 2, inputs 0 and 1 pass.
    if (quint32(k) >= quint32(m_commonIndependentSlot) || k >= m_inputs.size())
        return false;
    if (m_inputs[k].sourceId != sourceId)
        return false;
    ZData::IDataSource* source = InputSource(k);
    ZDataMeasurement* measurement = InputMeasurement(k);
    return source && measurement && !source->IsCollectable() &&
           measurement->CountDataSets(kCalcAllSets) == n;
}

// Tried in order: numbered matching, a run waiting for its inputs, then the driving input, whose
// new set yields a computed set of the same id. A new set on another input creates nothing in that
// last step; it can cause a re-evaluation or a new matching of numbered sets.
void ZCalculationMeasurement::OnAssociatedDataSetAdded(ZDataAssociation& association,
                                                       ZData::IDataMeasurement*,
                                                       ZData::ZDataSetAddedEventArgs& args)
{
    const int k = IndexOfAssociation(association);
    const bool isRun = args.dataGroupKind == kRunGroup || args.dataGroupKind == 1536;
    if (m_matchByNumber && !isRun) {
        if (k != -1)
            OnNumberedInputDataSetAdded(k, args);
        return;
    }
    // BeginRunDataSet left the number of inputs still lacking this run. With 2 missing, the first
    // arrival lowers it to 1 and returns, the second reaches 0 and starts the run.
    if (m_missingInputCount > 0 && args.dataSetId == m_pendingRun.id) {
        if (--m_missingInputCount > 0)
            return;
        // The pending run is copied and reset first, because BeginRunDataSet may store a new one
        // if inputs are still missing.
        const TargetDataSet pending = m_pendingRun;
        m_pendingRun = TargetDataSet{QUuid(), kMixedGroup, 0};
        BeginRunDataSet(pending.id, pending.dataGroup, pending.groupNumber,
                        IsLiveRunDataSet(pending.id) || CalcRepository()->IsCollecting());
        return;
    }
    if (isRun && !m_reuseRunDataSet)
        return;
    if (k == -1)
        return;
    QUuid id = args.dataSetId;
    if (k == m_drivingInput) {
        // The driving input now has two sets, so a single set fixed for it no longer fits. The
        // fixed entry is dropped so that the set is chosen afresh; a calculation matched by number
        // that records no runs is re-evaluated as a whole.
        if (CountTest(k, association.GetSourceId(), 2)) {
            m_fixedInputDataSets[k] = QUuid();
            bool recordsRuns = false;
            if (MatchedByNumberAnswer(false, true, recordsRuns) && !recordsRuns) {
                ReevaluateFromCalculator();
                return;
            }
        }
        qint32 missing = 0;
        QUuid id2;
        int collectable = 0;
        for (int i = 0; i < m_inputs.size(); ++i) {
            ZData::IDataSource* source = InputSource(i);
            collectable += source && source->IsCollectable() ? 1 : 0;
        }
        if (collectable > 1 &&
            !CheckInputsReady(id, args.dataGroupKind, args.runNumber, missing, id2))
            return;
    } else {
        if (CountTest(k, association.GetSourceId(), 2)) {
            ReevaluateFromCalculator();
            return;
        }
        ZData::IDataSource* source = InputSource(k);
        if (m_runsWithNumberedInputs && source && !source->IsCollectable())
            OnMixedNumberedInputDataSetAdded(k, args);
        return;
    }
    if (GetDataSet(id))
        return;
    // CreateComputeState leaves the bundle suspended, so no change arrives while the output set is
    // missing. StartComputation needs both the state and the set, hence its place at the end.
    if (!CreateComputeState(id, args.runNumber, false, IsLiveRunDataSet(id)))
        return;
    CreateCalculatedDataSet(id, args.runNumber, args.dataGroupKind, true);
    StartComputation(id);
}

// Moves an input from one set to its replacement in the expression and in m_inputs, then builds
// the computed sets anew. The former id is read before it is overwritten because ReplaceInputRun
// needs both. The compute states go since their bundles read the former set; a calculation claimed
// by an owner in the services is not rebuilt here.
void ZCalculationMeasurement::OnTrackedDataSetReplaced(ZDataAssociation& association,
                                                       ZData::IDataMeasurement*,
                                                       ZData::ZDataSetAddedEventArgs& replacement)
{
    const int k = IndexOfAssociation(association);
    if (k < 0 || k >= m_inputs.size() || quint32(k) >= quint32(m_commonIndependentSlot) ||
        !m_expression)
        return;
    const QUuid former = m_inputs[k].dataSetId;
    m_expression->ReplaceInputRun(k, m_inputs[k].sourceId, former, replacement.dataSetId);
    m_inputs[k].dataSetId = replacement.dataSetId;
    if (!m_computeStates.empty())
        ReleaseAllComputeStates();
    m_targets.clear();
    ZDataRepository* repository = CalcRepository();
    ZCalculationSupport::ICalculationServices* services =
        repository ? repository->GetCalculationServices() : nullptr;
    if (!services || !services->IsClaimedByOwner(GetEUID())) {
        bool first = false;
        bool second = false;
        if (IsModelDefinition(first, second)) {
            if (!first && !second)
                SetUpModelCalculation();
        } else {
            BuildTargets(false);
            SynchronizeDataSets(true, false);
        }
    }
    RaiseTracksRunsChanged();
}

void ZCalculationMeasurement::OnAssociatedDataSetDeleted(ZDataAssociation& association,
                                                         ZData::IDataMeasurement*,
                                                         ZData::ZDataSetDeletedEventArgs& args)
{
    const int k = IndexOfAssociation(association);
    if (k < 0 || k >= m_associationCount || k >= m_inputs.size())
        return;
    // If the input is tied to the deleted set, by its association or by the fixed entry, the
    // computed sets as a whole rest on it and are emptied or deleted at the end. Otherwise just
    // the one computed set that read it is affected.
    const bool followsDeleted = association.GetTrackedDataSetId() == args.dataSetId;
    const bool fixed = m_fixedInputDataSets.value(k) == args.dataSetId;
    ZData::IDataSource* source = InputSource(k);
    const bool hiddenCalculation =
        source && source->GetSourceType() == DataSourceType::DataCalculation && source->IsHidden();
    if (!followsDeleted && !fixed) {
        if (CountTest(k, association.GetSourceId(), 1)) {
            ReevaluateFromCalculator();
            return;
        }
        if (m_runsWithNumberedInputs && source && !source->IsCollectable()) {
            OnMixedNumberedInputDataSetDeleted(k, args);
            return;
        }
        QUuid computed;
        // A computed set can share its id with the input set. Where sets are matched by number it
        // may not, so the lists are searched: if run R reads {R, N3}, deleting N3 from input 1
        // finds R.
        if (GetDataSet(args.dataSetId)) {
            computed = args.dataSetId;
        } else {
            for (auto it = m_inputDataSetsBySet.constBegin(); it != m_inputDataSetsBySet.constEnd();
                 ++it) {
                if (it.value().value(k) == args.dataSetId) {
                    computed = it.key();
                    break;
                }
            }
        }
        ZDataSet* set = GetDataSet(computed);
        if (!set)
            return;
        // When the source is a hidden calculation the output set stays and loses its values; the
        // thread is stopped before the clearing so that late results do not refill it. Otherwise
        // the set is deleted, with args.keep handed on from the input's deletion.
        if (hiddenCalculation) {
            if (ZCalculationThread* thread = GetThreadOfDataSet(computed))
                thread->Stop();
            ClearValues(*set);
        } else {
            ReleaseComputeState(computed);
            DeleteDataSet(computed, args.keep);
        }
        return;
    }
    ReleaseAllComputeStates();
    if (hiddenCalculation)
        StopAllThreadsAndClearValues(true);
    else
        DeleteAllOwnDataSets();
}

void ZCalculationMeasurement::OnAssociatedDataSetUndeleted(ZDataAssociation& association,
                                                           ZData::IDataMeasurement*,
                                                           ZData::ZDataSetUndeletedEventArgs& args)
{
    const int k = IndexOfAssociation(association);
    ZData::IDataSource* source = association.GetSource();
    ZDataSet* set = args.dataSet;
    if (!set && association.GetMeasurement())
        set = association.GetMeasurement()->GetDataSet(args.dataSetId);
    if (!set)
        return;
    const bool needsRebuild =
        source && !source->IsCollectable() && CountTest(k, association.GetSourceId(), 2);
    // The need for a rebuild is settled now and stored in the action together with the set's group
    // and number, so the deferred event carries what its later handling needs.
    if (IsDeferring()) {
        DeferredEvent record;
        record.kind = kInputDataSetUndeleted;
        auto action = std::make_unique<ZPendingCreateAndComputeDataSetAction>();
        action->id = args.dataSetId;
        action->dataGroup = set->GetDataGroupKind();
        action->groupNumber = set->GetDataGroupNumber();
        action->isInputDataSet = true;
        action->needsRebuild = needsRebuild;
        record.args = std::move(action);
        Announce(std::move(record));
        return;
    }
    if (needsRebuild)
        ReevaluateFromCalculator();
    else
        OnInputDataSetAdded(args.dataSetId, set->GetDataGroupKind(), set->GetDataGroupNumber());
}

void ZCalculationMeasurement::OnTrackRunsChanged(ZDataAssociation&, ZData::IDataMeasurement*,
                                                 ZData::ZDataSetsTrackRunsChangedEventArgs&)
{
    Rebuild(false);
}

void ZCalculationMeasurement::OnAssociatedSourceDeleted(ZDataAssociation& association,
                                                        ZData::IDataSource* source,
                                                        ZData::ZDataSourceDeletedEventArgs& args)
{
    const int k = IndexOfAssociation(association);
    if (k == m_drivingInput)
        StopTrackingEdits();
    if (k >= 0 && k < m_associationCount) {
        ReleaseAllComputeStates();
        if (source && source->GetSourceType() == DataSourceType::DataCalculation &&
            source->IsHidden())
            StopAllThreadsAndClearValues(true);
        else
            DeleteAllOwnDataSets();
        if (ZDataSet* current = GetCurrentDataSet())
            current->SetUpdating(false);
    }
    // An undoable deletion keeps the association, so that the source's return can still be
    // reported through it to OnAssociatedSourceUndeleted.
    if (!args.undoable && k >= 0)
        m_associations.erase(m_associations.begin() + k);
}

void ZCalculationMeasurement::OnAssociatedSourceUndeleted(ZDataAssociation& association,
                                                          ZData::IDataSource*,
                                                          ZData::ZDataSourceUndeletedEventArgs&)
{
    const int k = IndexOfAssociation(association);
    // Input k is left out of the check as its source has just been reported back. The rebuild
    // waits until the other inputs have sources too, so of two deleted sources the second to
    // return triggers it.
    for (int i = 0; i < m_inputs.size(); ++i) {
        if (i != k && !InputSource(i))
            return;
    }
    Rebuild(false);
}

void ZCalculationMeasurement::OnAssociatedCollectionStarted(ZDataAssociation&, ZDataSet* set)
{
    // Only the flag: starting a collection would clear the rows already computed.
    if (ZDataSet* own = set ? GetDataSet(set->GetDataSetID()) : nullptr)
        own->SetCollecting(true);
}

void ZCalculationMeasurement::OnAssociatedCollectionStopped(ZDataAssociation&, ZDataSet* set)
{
    if (!set || !HasComputeState(set->GetDataSetID()))
        return;
    // Inputs can stop at different times. The set stays marked as collecting until the last
    // association is idle.
    for (const auto& association : m_associations) {
        if (!association->IsIdle())
            return;
    }
    if (ZDataSet* own = GetDataSet(set->GetDataSetID()))
        own->SetCollecting(false);
}
