// The calculated measurement's computing: an input bundle and a calculation thread per computed
// data set, the requests made from each change of the inputs, runs, and live calculation.
#include "data/measurements/calculation_measurement_detail.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"

#include <QDomElement>

#include <algorithm>
#include <limits>

namespace {

ZDataRepository* ComputeRepository()
{
    return ZDataRepository::Instance();
}

} // namespace

QString ZCalculationMeasurement::GetOwnerDescription() const
{
    return QStringLiteral("ZCalculationMeasurement %1").arg(GetLongName());
}

void ZCalculationMeasurement::HoldInputReaders(const ZDataBundle* bundle, bool hold)
{
    for (const auto& entry : m_computeStates) {
        const DataSetComputeState& state = *entry.second;
        if (static_cast<const ZDataBundle*>(state.bundle) != bundle || !state.thread)
            continue;
        if (hold)
            state.thread->HoldOffReader();
        else
            state.thread->EndHoldOff();
    }
}

ZData::IDataBundle* ZCalculationMeasurement::GetInputBundleOfDataSet(const QUuid& id) const
{
    const auto found = m_computeStates.find(id);
    return found == m_computeStates.end() ? nullptr : found->second->bundle;
}

void ZCalculationMeasurement::DescribeForDiagnostics(ZData::IBundleTreeWriter& tree, int) const
{
    for (const auto& entry : m_computeStates) {
        if (entry.second->bundle) {
            entry.second->bundle->DescribeForDiagnostics(tree, -1);
            return;
        }
    }
}

ZCalculationThread* ZCalculationMeasurement::GetThreadOfDataSet(const QUuid& id) const
{
    const auto found = m_computeStates.find(id);
    return found == m_computeStates.end() ? nullptr : found->second->thread.get();
}

void ZCalculationMeasurement::ClearValues(ZDataSet& dataSet)
{
    // The range is inclusive: 5 rows are cleared as 0 to 4. An empty set is skipped because it has
    // no last row.
    if (dataSet.GetCount() > 0)
        dataSet.ClearValues(0, dataSet.GetCount() - 1, true);
}

// Compute states ----------------------------------------------------------------------------------

bool ZCalculationMeasurement::CreateComputeState(const QUuid& id, qint32 groupNumber, bool startNow,
                                                 bool synchronous)
{
    // Builds what one computed set needs: a bundle over the chosen input sets, the reader of that
    // bundle and a thread. The bundle is left suspended unless startNow is set, so callers create
    // the output set and then call StartComputation. False means no repository, a null id, no
    // bundle, or startNow without an output set; in that last case the state stays in place.
    ZDataRepository* repository = ComputeRepository();
    if (!repository || id.isNull())
        return false;
    ReleaseComputeState(id);
    auto* bundle = dynamic_cast<ZDataBundlenD*>(repository->CreateDataBundlenD(this));
    if (!bundle)
        return false;
    bool recordsRuns = false;
    // A run matched to its numbered sets here keeps exactly those: the bundle's own number
    // matching would move every run's bundle to the newest run of the run input.
    const bool matchedHere = m_runsWithNumberedInputs && m_inputDataSetsBySet.contains(id);
    if (!matchedHere && MatchedByNumberAnswer(true, true, recordsRuns)) {
        bundle->SetNumberMatching(true);
        bundle->SetNumberMatchingStrict(true);
        bundle->SetNumberMatchingLimit(1);
    } else {
        bundle->SetNumberMatching(false);
    }
    // Nothing shows this bundle: its inputs need no statistics workers of their own.
    bundle->DisableStatistics();
    bundle->ResetInputs();
    bundle->SetFollowsInputs(true);
    bundle->SetAlignmentMode(m_forceIndexIndependent ? 1 : m_bundleAlignmentMode);
    bundle->SetGenericTokenMode(0);
    // Each computed set reads the input sets chosen for it: an older run's bundle must not
    // move to the run that begins next.
    bundle->SetOption(0);
    bundle->SetTracksAllInputs(true);
    // Updates stay off until StartComputation, while the input changes are grouped up to
    // EndInputChanges below, so that the inputs are taken in as one change.
    bundle->SuspendUpdates();
    bundle->BeginInputChanges();
    const QList<QUuid> entries = m_inputDataSetsBySet.value(id);
    ZData::IDataSource* master = repository->GetMasterTime();
    QUuid drivingDataSet = id;
    for (int i = 0; i < m_inputs.size(); ++i) {
        // The set for an input is chosen by precedence: the one the expression names comes first,
        // then the one fixed for the input. A measurement input still without a set after the
        // matching steps reads the set that carries the computed set's own id, which is how a run
        // finds its own data.
        QUuid chosen = m_inputs[i].dataSetId;
        if (chosen.isNull())
            chosen = m_fixedInputDataSets.value(i);
        if (chosen.isNull() && m_matchByNumber) {
            if (m_inputDataSetsBySet.contains(id)) {
                chosen = entries.value(i);
            } else {
                chosen = NumberedDataSetOf(i, groupNumber);
                QList<QUuid>& list = m_inputDataSetsBySet[id];
                while (list.size() <= i)
                    list.append(QUuid());
                list[i] = chosen;
            }
        }
        if (chosen.isNull() && m_runsWithNumberedInputs && m_inputDataSetsBySet.contains(id))
            chosen = entries.value(i);
        if (chosen.isNull() && !InputMeasurement(i))
            chosen = QUuid();
        else if (chosen.isNull())
            chosen = id;
        ZDataToken token = repository->GetDataToken(m_inputs[i].sourceId, chosen);
        const int index = bundle->AddInput(token);
        m_inputs[i].bundleInput = index;
        bundle->ActivateInput(index);
        if (m_inputs[i].unit != -1)
            bundle->SetInputUnit(index, m_inputs[i].unit);
        // The master time added below must cover the same run as the driving input, whose set can
        // differ from id when it is fixed or matched by number.
        if (!chosen.isNull() && i == m_drivingInput)
            drivingDataSet = chosen;
        if (master && m_inputs[i].sourceId == master->GetEUID())
            AddAssociation(master->GetEUID(), chosen);
        // An input that is itself a calculation can change its independent type, and this
        // calculation must then be rebuilt. ReleaseComputeState takes these delegates off again by
        // walking the bundle's inputs.
        if (ZCalculationMeasurement* inner = dynamic_cast<ZCalculationMeasurement*>(
                repository->FindDataMeasurement(m_inputs[i].sourceId)))
            inner->IndependentVariableTypeChanged.AddDelegate(
                this, &ZCalculationMeasurement::OnInputIndependentTypeChanged);
    }
    // The shared independent column is appended after the regular inputs and has no entry in
    // m_inputs; its index is kept apart in m_commonIndependentInput, which ReleaseInputs hands
    // back to the expression.
    if (m_commonIndependentSlot != -1 && master) {
        const int index =
            bundle->AddInput(repository->GetDataToken(master->GetEUID(), drivingDataSet));
        m_commonIndependentInput = index;
        bundle->SetInputDataSet(index, drivingDataSet);
        bundle->ActivateInput(index);
        AddAssociation(master->GetEUID(), drivingDataSet);
    }
    bundle->EndInputChanges();
    auto state = std::make_unique<DataSetComputeState>();
    state->bundle = bundle;
    state->inputs = std::make_unique<BundleInputs>(bundle);
    state->thread = std::make_unique<ZCalculationThread>(synchronous, this);
    // The state is stored before its kind is asked for, because outside the model group
    // IndependentKindOf looks the id up in m_computeStates and answers 1 for an id it does not
    // find.
    m_computeStates[id] = std::move(state);
    m_computeStates[id]->independentKind = IndependentKindOf(id);
    m_computeStates[id]->samplePeriod = GetSamplePeriod();
    bundle->BundleDataChanged.AddDelegate(this, &ZCalculationMeasurement::OnInputBundleDataChanged);
    bundle->InputUnitChanged.AddDelegate(this, &ZCalculationMeasurement::OnInputUnitChanged);
    if (startNow) {
        if (!GetDataSet(id))
            return false;
        StartComputation(id);
    }
    return true;
}

// Outside the model group the first input of a kind other than 1 that is no time measurement
// decides. Time measurements decide only together: two out of two examined give 2, while one
// beside an input of kind 1 gives 1.
qint32 ZCalculationMeasurement::IndependentKindOf(const QUuid& id) const
{
    if (GetDataGroupKind() == kModelGroup)
        return m_independentSourceKind;
    const auto found = m_computeStates.find(id);
    if (found == m_computeStates.end())
        return 1;
    int timeInputs = 0;
    int examined = 0;
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(source);
        if (!source || !measurement)
            break;
        ++examined;
        QUuid used = m_inputs[i].dataSetId;
        if (used.isNull())
            used = m_fixedInputDataSets.value(i);
        if (used.isNull())
            used = id;
        const qint32 kind = measurement->GetDataSetIndependentKind(used);
        if (kind != 1 && source->GetSourceType() != DataSourceType::TimeMeasurement)
            return kind;
        if (kind != 1)
            ++timeInputs;
    }
    return examined > 0 && timeInputs == examined ? 2 : 1;
}

// Needs both the compute state and the output set, and does nothing if one is missing. Updates are
// resumed first and the set is marked as updating, then the bundle announces the values it has not
// reported yet, which leads to the first requests through OnInputBundleDataChanged.
void ZCalculationMeasurement::StartComputation(const QUuid& id)
{
    const auto found = m_computeStates.find(id);
    ZDataSet* set = GetDataSet(id);
    if (found == m_computeStates.end() || !found->second->bundle || !set)
        return;
    found->second->bundle->ResumeUpdates();
    set->SetUpdating(true);
    found->second->bundle->AnnounceUnreportedValues();
}

void ZCalculationMeasurement::ReleaseComputeState(const QUuid& id)
{
    const auto found = m_computeStates.find(id);
    if (found == m_computeStates.end())
        return;
    // The state leaves the map before it is taken apart, so a lookup during the teardown finds no
    // half-released bundle or thread. Suspending the bundle then holds back new requests before
    // the thread goes.
    std::unique_ptr<DataSetComputeState> state = std::move(found->second);
    m_computeStates.erase(found);
    if (state->bundle)
        state->bundle->SuspendUpdates();
    // The thread waits for its worker and drops what it still holds, its posted calls included,
    // before the bundle it reads goes.
    state->thread.reset();
    if (ZDataSet* current = GetCurrentDataSet(); current && current->GetDataSetID() == id)
        current->SetUpdating(false);
    if (!state->bundle)
        return;
    state->bundle->BundleDataChanged.RemoveDelegate(
        this, &ZCalculationMeasurement::OnInputBundleDataChanged);
    state->bundle->InputUnitChanged.RemoveDelegate(this,
                                                   &ZCalculationMeasurement::OnInputUnitChanged);
    // Mirrors the subscription made per input in CreateComputeState. The sources are read from the
    // bundle, which knows what it was built with, whatever m_inputs holds by now.
    for (int i = 0; i < state->bundle->GetInputCount(); ++i) {
        if (auto* inner = dynamic_cast<ZCalculationMeasurement*>(
                ZDataRepository::ToDataSource(state->bundle->GetInputSource(i))))
            inner->IndependentVariableTypeChanged.RemoveDelegate(
                this, &ZCalculationMeasurement::OnInputIndependentTypeChanged);
    }
    state->inputs.reset();
    if (ZDataRepository* repository = ComputeRepository())
        repository->DeleteDataBundle(state->bundle);
}

void ZCalculationMeasurement::ReleaseAllComputeStates()
{
    // The ids are copied because ReleaseComputeState erases from the map being walked.
    QList<QUuid> ids;
    for (const auto& entry : m_computeStates)
        ids.append(entry.first);
    for (const QUuid& id : ids)
        ReleaseComputeState(id);
}

// Computes a set again over the bundle it already has, without choosing inputs anew. False means
// there is no state or no output set. A set other than the current one is marked as updating and
// has its values announced again; for the current set, updates are held back while its rows are
// cleared.
bool ZCalculationMeasurement::RecomputeDataSet(const QUuid& id, bool checkStorages)
{
    const auto found = m_computeStates.find(id);
    ZDataSet* set = GetDataSet(id);
    if (found == m_computeStates.end() || !set)
        return false;
    ZDataBundlenD* bundle = found->second->bundle;
    const bool current = set == GetCurrentDataSet();
    if (current)
        bundle->SuspendUpdates();
    // Results still on their way were computed for the values being cleared.
    found->second->thread->Stop();
    ClearValues(*set);
    if (checkStorages)
        CheckStorages(*set);
    if (!current)
        set->SetUpdating(true);
    bundle->ResumeUpdates();
    if (!current)
        bundle->AnnounceUnreportedValues();
    return true;
}

void ZCalculationMeasurement::Recompute(bool keepExisting)
{
    if (!m_expression)
        return;
    // With no state there is nothing to compute over, so the calculation is rebuilt; keepExisting
    // matters in this case alone.
    if (m_computeStates.empty()) {
        Rebuild(keepExisting);
        return;
    }
    QList<QUuid> ids;
    for (const auto& entry : m_computeStates)
        ids.append(entry.first);
    for (const QUuid& id : ids)
        RecomputeDataSet(id, false);
}

// Stops computing without dropping the states, so a later Recompute can resume their bundles. Each
// bundle is suspended before its thread stops, otherwise a change could start new work in between.
// Hidden calculations among the inputs are stopped too, while visible ones are left running.
void ZCalculationMeasurement::StopCalculations()
{
    for (const auto& entry : m_computeStates) {
        if (entry.second->bundle)
            entry.second->bundle->SuspendUpdates();
        entry.second->thread->Stop();
    }
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (!source || !source->IsHidden())
            continue;
        const qint32 type = source->GetSourceType();
        if (type != DataSourceType::DataCalculation && type != DataSourceType::ImmediateCalculation)
            continue;
        if (auto* inner = dynamic_cast<ZData::ICalculationMeasurement*>(source))
            inner->StopCalculation();
    }
}

void ZCalculationMeasurement::StopAllThreadsAndClearValues(bool stopThreads)
{
    QList<QUuid> ids;
    GetDataSetIds(ids, 13);
    for (const QUuid& id : ids) {
        if (stopThreads) {
            if (ZCalculationThread* thread = GetThreadOfDataSet(id))
                thread->Stop();
        }
        if (ZDataSet* set = GetDataSet(id))
            ClearValues(*set);
    }
}

// Requests from input changes ---------------------------------------------------------------------

void ZCalculationMeasurement::OnInputBundleDataChanged(ZData::IDataBundle& bundle,
                                                       ZData::ZBundleDataChangedEventArgs& args)
{
    // Turns a bundle's change into a request for the computed set that owns the bundle. A set that
    // does not exist yet gives a null pointer, which RequestComputation ignores; while the bundle
    // is realigning, the requests are made with notify on.
    if (IsShuttingDown() || args.Flag)
        return;
    for (const auto& entry : m_computeStates) {
        if (entry.second->bundle != &bundle)
            continue;
        RequestComputation(GetDataSet(entry.first), entry.second->bundle->IsRealigning(), args);
        return;
    }
}

// Translates a bundle change into a request kind, widens the row range where the expression looks
// at more than the changed rows, and hands the ranges to the thread. A kind of 0 means the change
// needs no computing.
void ZCalculationMeasurement::RequestComputation(ZDataSet* dataSet, bool notify,
                                                 const ZData::ZBundleDataChangedEventArgs& args)
{
    if (!m_expression || !dataSet)
        return;
    const auto found = m_computeStates.find(dataSet->GetDataSetID());
    if (found == m_computeStates.end() || !found->second->bundle || !found->second->thread)
        return;
    ZCalculationThread& thread = *found->second->thread;
    qint32 kind = 0;
    switch (args.ChangeKind) {
    case ZData::ZBundleDataChangedEventArgs::BurstCompleted:
        kind = ZCalculationRequest::kAppend;
        break;
    // A record of an input change carries a reason that becomes the request kind: a burst counts
    // as an append, the listed codes are taken over unchanged, and other reasons leave kind at 0.
    // Points recorded under another kind are an append.
    case ZData::ZBundleDataChangedEventArgs::PointsChanged:
        // A rebuild announces its points under the reason it started over for.
        if (args.RecordKind != ZDataBundle::kInputChangeKind)
            kind = ZCalculationRequest::kAppend;
        else if (args.RecordReason == ZDataBundle::kBurstReason)
            kind = ZCalculationRequest::kAppend;
        else if (args.RecordReason == 1 || args.RecordReason == 2 || args.RecordReason == 3 ||
                 args.RecordReason == 4 || args.RecordReason == 7)
            kind = args.RecordReason;
        break;
    case ZData::ZBundleDataChangedEventArgs::AdapterOptionChanged:
        kind = ZCalculationRequest::kOverwrite;
        break;
    case ZData::ZBundleDataChangedEventArgs::PointsRemoved:
        kind = ZCalculationRequest::kDelete;
        break;
    default:
        break;
    }
    if (kind == 0)
        return;
    found->second->inputs->TakeBundleCount();
    thread.Start(m_expression, found->second->inputs.get(), dataSet);
    const bool option = m_forceIndexIndependent;
    // The flag is consumed by the first request that gets here after the sampling targets changed.
    // With 12 committed rows it asks for deletion of row 12, the one just past them, before the
    // new range is queued. Without a current set, or while the bundle is realigning, no deletion
    // is queued.
    if (m_manualSamplingTargetsChanged) {
        m_manualSamplingTargetsChanged = false;
        ZDataSet* current = GetCurrentDataSet();
        if (current && !found->second->bundle->IsRealigning()) {
            const quint32 committed = current->GetCommittedCount();
            thread.Enqueue(ZCalculationRequest::kDelete, committed, committed, false, option);
        }
    }
    if (args.FirstIndex < 0 || args.LastIndex < 0)
        return;
    quint32 first = quint32(args.FirstIndex);
    quint32 last = quint32(args.LastIndex);
    if (kind == ZCalculationRequest::kDelete || kind == ZCalculationRequest::kFlush) {
        thread.Enqueue(kind, first, last, notify, option);
        return;
    }
    bool wholeSet = false;
    int lookBack = 0;
    int halfSpan = 0;
    const bool window = m_expression->GetRowWindow(wholeSet, lookBack, halfSpan);
    const quint32 count = dataSet->GetCount();
    int restart = 0;
    if (window && wholeSet) {
        first = 0;
    } else if (m_expression->WholeSetResult(dataSet->GetDataSetID(), int(first), restart)) {
        first = 0;
        // A result that depends on the whole set is computed over the existing rows too: with 100
        // rows and a change ending at row 40, last becomes 99. A change that already reaches or
        // passes the end keeps its own last.
        if (count > 0 && last + 1 < count)
            last = count - 1;
    }
    // t is the look-back in rows and u the first row it reaches, stopped at 0 because the indexes
    // are unsigned. With a look-back of 3, a change at row 10 gives u = 7 and one at row 2 gives u
    // = 0.
    const quint32 t = window && lookBack > 0 ? quint32(lookBack) : 0u;
    const quint32 u = t < first ? first - t : 0u;
    const quint32 lastRow = count < 2 ? 0u : count - 1;
    const quint32 m = lastRow < last + t ? last : last + t;
    switch (kind) {
    case ZCalculationRequest::kAppend:
        // The rows just before the appended ones are recomputed first, as their window may reach
        // into the new rows. For first = 10 and t = 3 that is an overwrite of 7 to 9, followed by
        // the append from 10. At first = 0 there is no earlier row, and first - 1 would wrap.
        if (t > 0 && first > 0)
            SubmitRange(thread, ZCalculationRequest::kOverwrite, u, first - 1, notify);
        SubmitRange(thread, ZCalculationRequest::kAppend, first, last, notify);
        break;
    case ZCalculationRequest::kInsert:
        if (t > 0 && u < first)
            SubmitRange(thread, ZCalculationRequest::kOverwrite, u, first - 1, notify);
        SubmitRange(thread, ZCalculationRequest::kInsert, first, last, notify);
        if (t > 0 && last < m)
            SubmitRange(thread, ZCalculationRequest::kOverwrite, last, m, notify);
        break;
    case ZCalculationRequest::kOverwrite:
        if (t > 0)
            SubmitRange(thread, ZCalculationRequest::kOverwrite, u, m, notify);
        else
            SubmitRange(thread, ZCalculationRequest::kOverwrite, first, last, notify);
        break;
    default:
        break;
    }
}

// Hands a range to the thread in pieces, so that one request does not cover a very long range.
// With 1000 as an assumed chunk size, rows 0 to 2500 go as 0 to 999, 1000 to 1999 and 2000 to
// 2500. The last piece can hold one row more than a chunk, since the loop ends when last - first
// equals the chunk size.
bool ZCalculationMeasurement::SubmitRange(ZCalculationThread& thread, qint32 kind, quint32 first,
                                          quint32 last, bool notify)
{
    // Compared unsigned, a reversed range would run through four billion rows.
    if (last < first)
        return false;
    const bool option = m_forceIndexIndependent;
    while (last - first > kChunkRows) {
        const quint32 chunkLast = first + kChunkRows - 1;
        if (thread.IsSynchronous()) {
            ZCalculationRequest chunk;
            chunk.kind = kind;
            chunk.first = first;
            chunk.last = chunkLast;
            chunk.notify = notify;
            chunk.option = option;
            thread.ComputeNow(chunk);
        } else {
            thread.Enqueue(kind, first, chunkLast, notify, option);
        }
        first += kChunkRows;
    }
    thread.Enqueue(kind, first, last, notify, option);
    return true;
}

// Keeps the expression in step when an input's unit changes in a bundle. The index is the bundle's
// own; the common independent input, appended after the regular ones, lies beyond m_inputs and is
// ignored here.
void ZCalculationMeasurement::OnInputUnitChanged(ZData::IDataBundle& bundle,
                                                 ZData::ZInputUnitChangedEventArgs& args)
{
    if (!m_expression || args.Input < 0 || args.Input >= m_inputs.size())
        return;
    ZDataToken token;
    bundle.GetInputToken(token, args.Input);
    InputRef& input = m_inputs[args.Input];
    // The change counts only if the token still reads the same source and the two units share
    // their bits above the low byte: 0x0503 and 0x0507 agree, 0x0503 and 0x0603 do not.
    if (token.EUID() != input.sourceId || (token.UnitType() >> 8) != (input.unit >> 8))
        return;
    m_expression->RebindInputColumn(args.Input, input.sourceId, args.NewUnit, args.OldUnit,
                                    input.unit);
    input.unit = args.NewUnit;
}

void ZCalculationMeasurement::OnInputIndependentTypeChanged(
    ZData::IDataMeasurement*, ZData::ZIndependentVariableTypeChangedEventArgs&)
{
    // Rebuilding may change this calculation's own type as well; if so, the event goes on to the
    // calculations that use this one as an input.
    const qint32 before = GetIndependentVariableType();
    Rebuild(false);
    RaiseIndependentTypeChanged(before);
}

void ZCalculationMeasurement::OnExpressionChanged(
    ZCalculationSupport::ICalculationExpression*,
    ZCalculationSupport::ZExpressionChangedEventArgs& args)
{
    using Args = ZCalculationSupport::ZExpressionChangedEventArgs;
    if (args.reason == Args::kTextsReset)
        return;
    const bool restoring = args.flagB;
    if (!restoring)
        SaveStateBeforeChange(true);
    if (args.reason == Args::kReferenceInvalid) {
        ReleaseInputs(true, false);
        DeleteAllDataSets();
    } else if (args.reason == Args::kSettingsApplied) {
        const qint32 before = GetIndependentVariableType();
        int wanted = m_independentVariableType == 1 ? 3 : 1;
        const bool force = m_expression && m_expression->TmSetting() != 0;
        if (force != m_forceIndexIndependent) {
            m_forceIndexIndependent = force;
            if (force)
                wanted = 1;
        }
        const int currentMode = m_computeStates.empty()
                                    ? m_bundleAlignmentMode
                                    : m_computeStates.begin()->second->bundle->GetAlignmentMode();
        if (currentMode != wanted) {
            // The new mode is set on each bundle before the first recomputation, so no set is
            // computed while others still align differently.
            for (const auto& entry : m_computeStates)
                entry.second->bundle->SetAlignmentMode(wanted);
            QList<QUuid> ids;
            for (const auto& entry : m_computeStates)
                ids.append(entry.first);
            for (const QUuid& id : ids)
                RecomputeDataSet(id, true);
            Recompute(false);
        } else if (args.flagA) {
            Recompute(false);
        }
        RaiseIndependentTypeChanged(before);
    }
    if (restoring)
        RestoreSavedState();
}

// Runs --------------------------------------------------------------------------------------------

void ZCalculationMeasurement::BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                                       qint32 recordingMode, double startTime, bool flag,
                                       double stopTime, bool live)
{
    // Begins a run if the calculation follows runs. While events are deferred, the arguments that
    // BeginRunDataSet needs are packed into an action and announced instead, so the run's computed
    // set is not created at this point.
    if (!m_tracksRuns)
        return;
    ZMeasurementWithFace::BeginRun(runId, groupKind, runNumber, recordingMode, startTime, flag,
                                   stopTime, live);
    FollowManualSampling(true);
    if (IsDeferring()) {
        DeferredEvent record;
        record.kind = kRunBegan;
        auto action = std::make_unique<ZPendingCreateAndComputeDataSetAction>();
        action->id = runId;
        action->dataGroup = groupKind;
        action->groupNumber = runNumber;
        action->live = live;
        record.args = std::move(action);
        Announce(std::move(record));
        return;
    }
    BeginRunDataSet(runId, groupKind, runNumber, live);
}

void ZCalculationMeasurement::BeginRunWithoutStream(const QUuid& runId, qint32 groupKind,
                                                    qint32 runNumber, qint32 recordingMode)
{
    BeginRun(runId, groupKind, runNumber, recordingMode, 0.0, false, 0.0, true);
}

void ZCalculationMeasurement::EndPreStart(double, double, qint32 recordingMode, double)
{
    if (GetRecordingMode() == kModePreStart)
        SetRecordingMode(recordingMode);
}

// Closes the current set, ends the run in the base class and then recomputes the whole run. The
// current set is fetched before the base call and the same pointer is used afterwards, so the
// final pass goes to the run that has just ended.
void ZCalculationMeasurement::EndRun(double stopTime)
{
    if (!m_tracksRuns)
        return;
    ZDataSet* current = GetCurrentDataSet();
    if (current) {
        current->SetCollecting(false);
        if (current->IsCollectionActive())
            current->StopCollecting();
    }
    FollowManualSampling(false);
    ZMeasurementWithFace::EndRun(stopTime);
    // The inputs' last changes of the run are read while their sets close; once the bundle has
    // taken them in, the run is computed over its final rows.
    const auto found =
        current ? m_computeStates.find(current->GetDataSetID()) : m_computeStates.end();
    if (found == m_computeStates.end() || !m_expression)
        return;
    // Pending changes are flushed before the rows are counted, or the last rows of the run could
    // be missing from the final pass. With 250 rows the overwrite covers 0 to 249; zero rows are
    // turned away because rows - 1 would become a huge unsigned number.
    found->second->bundle->FlushChanges();
    const int rows = found->second->bundle->GetCount();
    if (rows <= 0 || !GetDataSet(found->first))
        return;
    ZCalculationThread& thread = *found->second->thread;
    found->second->inputs->TakeBundleCount();
    thread.Start(m_expression, found->second->inputs.get(), current);
    SubmitRange(thread, ZCalculationRequest::kOverwrite, 0, quint32(rows - 1), false);
}

// An abort is an ordinary end with the largest double as the stop time, so the rows computed so
// far get the same final pass.
void ZCalculationMeasurement::AbortRun()
{
    EndRun(std::numeric_limits<double>::max());
}

// Called with true when a run begins and with false when it ends, so the sampling targets are
// watched during runs alone.
void ZCalculationMeasurement::FollowManualSampling(bool follow)
{
    ZDataRepository* repository = ComputeRepository();
    if (!repository)
        return;
    if (follow)
        repository->ManualSamplingTargetsChangedEvent.AddDelegate(
            this, &ZCalculationMeasurement::OnManualSamplingTargetsChanged);
    else
        repository->ManualSamplingTargetsChangedEvent.RemoveDelegate(
            this, &ZCalculationMeasurement::OnManualSamplingTargetsChanged);
}

void ZCalculationMeasurement::OnManualSamplingTargetsChanged(
    ZData::IRepository&, const ZData::ManualSamplingTargetsChangedEventArgs&)
{
    m_manualSamplingTargetsChanged = true;
}

// Decides whether a state gets a synchronous thread: the set must be the current one and still
// collecting, with runs followed and live calculation on.
bool ZCalculationMeasurement::IsLiveRunDataSet(const QUuid& id) const
{
    ZDataSet* current = GetCurrentDataSet();
    return m_liveCalculation && m_tracksRuns && current && current->IsCollecting() &&
           current->GetDataSetID() == id;
}

// Starts a run's computed set or notes that it has to wait. The result is true in both cases, so
// it does not tell whether the run was started.
bool ZCalculationMeasurement::BeginRunDataSet(const QUuid& id, qint32 dataGroup, qint32 groupNumber,
                                              bool collecting)
{
    QUuid id2;
    qint32 missing = 0;
    if (CheckInputsReady(id, dataGroup, groupNumber, missing, id2)) {
        if (dataGroup == kRunGroup && m_reuseRunDataSet && GetDataSet(id)) {
            SetCurrentDataSet(GetDataSet(id));
            return true;
        }
        m_missingInputCount = 0;
        // The live run is computed as its data arrive, on this thread.
        const bool live = m_liveCalculation && collecting;
        if (CreateComputeState(id, groupNumber, false, live)) {
            CreateCalculatedDataSet(id, groupNumber, dataGroup, true);
            ZDataRepository* repository = ComputeRepository();
            ZDataSet* current = GetCurrentDataSet();
            if (m_liveInputs && current && repository && repository->IsCollecting()) {
                if (collecting)
                    current->SetCollecting(true);
                else
                    current->SetUpdating(true);
            }
            StartComputation(id);
        }
        return true;
    }
    // OnAssociatedDataSetAdded counts this down and begins the run again at 0. If the inputs are
    // not ready for another reason, missing can be 0 and no run is stored as pending.
    m_missingInputCount = missing;
    if (missing > 0)
        m_pendingRun = TargetDataSet{id, dataGroup, groupNumber};
    return true;
}

// Tells whether the inputs can supply their sets for id. missing receives the number of inputs to
// wait for, and id2 the computed set concerned, which can differ from id under numbered matching.
// A true answer may have side effects: for run inputs beside numbered ones it can record the
// resolved sets and add a target.
bool ZCalculationMeasurement::CheckInputsReady(const QUuid& id, qint32 dataGroup,
                                               qint32 groupNumber, qint32& missing, QUuid& id2)
{
    missing = 0;
    id2 = id;
    if (m_inputs.isEmpty() || !m_expression || !m_expression->IsValid(true))
        return false;
    // With a run qualifier throughout, one existing set is enough and a further one is refused. In
    // the other cases the sets named by the inputs must still exist.
    if (m_expression->HasRunQualifier()) {
        if (m_expression->HasAllRunQualifiers() && CountDataSets(13) > 0)
            return false;
        for (int i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].dataSetId.isNull())
                continue;
            ZDataMeasurement* measurement = InputMeasurement(i);
            if (!measurement || !measurement->GetDataSet(m_inputs[i].dataSetId))
                return false;
        }
    }
    // id may be the computed set itself or an input set entered in another set's list. If set C
    // lists {N2, M2}, both N2 and M2 lead to C, which becomes id2.
    QUuid listed;
    if (m_inputDataSetsBySet.contains(id)) {
        listed = id;
    } else {
        for (auto it = m_inputDataSetsBySet.constBegin(); it != m_inputDataSetsBySet.constEnd();
             ++it) {
            if (it.value().contains(id)) {
                listed = it.key();
                break;
            }
        }
    }
    if (!listed.isNull()) {
        id2 = listed;
        const QList<QUuid> list = m_inputDataSetsBySet.value(listed);
        bool all = true;
        for (int i = 0; i < m_inputs.size() && all; ++i) {
            ZDataMeasurement* measurement = InputMeasurement(i);
            all = measurement && measurement->GetDataSet(list.value(i));
        }
        if (all)
            return true;
    }
    // Each input is counted once, missing or matched.
    bool matchedById = false;
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (!source)
            return false;
        ZDataMeasurement* measurement = InputMeasurement(i);
        QUuid fixed = m_inputs[i].dataSetId;
        if (fixed.isNull())
            fixed = m_fixedInputDataSets.value(i);
        if (!fixed.isNull()) {
            if (!measurement || !measurement->GetDataSet(fixed))
                return false;
            continue;
        }
        if (!measurement)
            continue;
        if (measurement->GetDataSet(id)) {
            matchedById = true;
            continue;
        }
        if ((m_matchByNumber || m_runsWithNumberedInputs) &&
            !NumberedDataSetOf(i, groupNumber).isNull())
            continue;
        if (m_runsWithNumberedInputs) {
            // A run numbered past the numbered sets uses the last one matched.
            ZDataSet* last =
                measurement->GetDataSet(m_lastMatchedDataSet.value(m_inputs[i].sourceId));
            if (last && last->GetDataGroupNumber() < groupNumber)
                continue;
        }
        ++missing;
    }
    if (missing > 0)
        return false;
    // For a run the sets are resolved here and entered in the lists that CreateComputeState reads;
    // the target is added if it is not there yet, so repeated checks do not duplicate it.
    if (matchedById && groupNumber != 0 && m_runsWithNumberedInputs && dataGroup == kRunGroup) {
        QList<QUuid> resolved;
        if (ResolveRunInputs(id, groupNumber, resolved)) {
            m_inputDataSetsBySet[id] = resolved;
            if (std::none_of(m_targets.begin(), m_targets.end(),
                             [&](const TargetDataSet& t) { return t.id == id; }))
                AddTarget(id, kRunGroup, groupNumber);
        }
    }
    // A numbered input set belongs to the target of the same number: set 3 of an input leads to
    // the computed set entered as number 3.
    if (matchedById && groupNumber != 0 && m_matchByNumber) {
        for (const TargetDataSet& target : m_targets) {
            if (target.dataGroup == kUserEnteredGroup && target.groupNumber == groupNumber) {
                id2 = target.id;
                break;
            }
        }
    }
    return true;
}

void ZCalculationMeasurement::OnInputDataSetAdded(const QUuid& id, qint32 dataGroup,
                                                  qint32 groupNumber)
{
    // A numbered set back in an input beside run inputs is matched to the runs again.
    if (m_runsWithNumberedInputs && dataGroup == kUserEnteredGroup && !GetDataSet(id)) {
        for (int k = 0; k < m_inputs.size(); ++k) {
            ZDataMeasurement* measurement = InputMeasurement(k);
            const ZDataSet* held = measurement ? measurement->GetDataSet(id) : nullptr;
            if (held) {
                OnNumberedRunInputDataSetAdded(k, id, held->GetDataGroupNumber());
                return;
            }
        }
    }
    qint32 missing = 0;
    QUuid id2;
    if (!CheckInputsReady(id, dataGroup, groupNumber, missing, id2) || GetDataSet(id2))
        return;
    // Inputs can name this set in the expression. Two inputs bound to it both have to hold it
    // before the rebuild; one alone leaves things as they are.
    bool boundToIt = false;
    bool allHold = true;
    for (int i = 0; i < m_inputs.size(); ++i) {
        if (m_inputs[i].dataSetId != id2)
            continue;
        boundToIt = true;
        ZDataMeasurement* measurement = InputMeasurement(i);
        allHold = allHold && measurement && measurement->GetDataSet(id2);
    }
    if (boundToIt) {
        if (allHold)
            Rebuild(false);
        return;
    }
    const qint32 number = m_matchByNumber ? NumberOfDataSet(id2) : 0;
    if (!CreateComputeState(id2, number, false, IsLiveRunDataSet(id2)))
        return;
    // A computed set that was deleted but kept is brought back rather than created anew, and its
    // edits are tracked again.
    if (FindKeptDataSet(id2)) {
        ZDataMeasurement::UndeleteDataSet(id2);
        TrackEdits(GetDataSet(id2));
    }
    if (!GetDataSet(id2))
        CreateCalculatedDataSet(id2, groupNumber, dataGroup, true);
    StartComputation(id2);
}

void ZCalculationMeasurement::OnNumberedInputDataSetAdded(
    int k, const ZData::ZDataSetAddedEventArgs& added)
{
    if (k < m_inputs.size() && CountTest(k, m_inputs[k].sourceId, 2)) {
        ReevaluateFromCalculator();
        return;
    }
    // A new numbered set on any input may complete a numbered calculation.
    Rebuild(true);
    (void)added;
}

// Numbered inputs beside run inputs ---------------------------------------------------------------

void ZCalculationMeasurement::OnMixedNumberedInputDataSetAdded(
    int k, const ZData::ZDataSetAddedEventArgs& added)
{
    // A new numbered set matters here if a run of that number exists. For the newest run just that
    // run is changed; for an older one, later runs that used an earlier set may have to follow as
    // well.
    const qint32 n = added.runNumber;
    ZDataSet* run = FindDataSet(kRunGroup, n);
    if (!run || k < 0 || k >= m_inputs.size())
        return;
    ZDataSet* latest = nullptr;
    QList<ZData::IDataInfo*> sets;
    GetDataSets(sets, 0x1);
    for (ZData::IDataInfo* info : sets) {
        ZDataSet* set = GetDataSet(info ? info->GetDataSetID() : QUuid());
        if (set && set->GetDataGroupKind() == kRunGroup &&
            (!latest || set->GetDataGroupNumber() > latest->GetDataGroupNumber()))
            latest = set;
    }
    if (latest && latest->GetDataGroupNumber() == n) {
        UpdateMatchedDataSet(latest->GetDataSetID(), n, k, added.dataSetId);
        m_lastMatchedDataSet[m_inputs[k].sourceId] = added.dataSetId;
        return;
    }
    const QUuid matched = m_inputDataSetsBySet.value(run->GetDataSetID()).value(k);
    RematchFollowingRuns(k, matched, added.dataSetId);
}

void ZCalculationMeasurement::OnMixedNumberedInputDataSetDeleted(
    int k, const ZData::ZDataSetDeletedEventArgs& deleted)
{
    if (!deleted.dataSet || k < 0 || k >= m_inputs.size())
        return;
    const qint32 n = deleted.dataSet->GetDataGroupNumber();
    ZDataSet* run = FindDataSet(kRunGroup, n);
    if (!run || !m_inputDataSetsBySet.contains(run->GetDataSetID()))
        return;
    const QUuid latest = LatestNumberedDataSetOf(k, deleted.dataSetId);
    ZDataMeasurement* measurement = InputMeasurement(k);
    ZDataSet* latestSet = measurement ? measurement->GetDataSet(latest) : nullptr;
    // If the latest set found has a lower number, the runs fall back to it. With sets 1 to 3 and
    // runs 1 to 5, deleting set 3 gives runs 3, 4 and 5 set 2. If a higher number is found, or no
    // set at all, the run of the deleted number loses its computed set.
    if (latestSet && latestSet->GetDataGroupNumber() < n) {
        RematchFollowingRuns(k, deleted.dataSetId, latest);
        return;
    }
    const QUuid id = run->GetDataSetID();
    ReleaseComputeState(id);
    ClearValues(*run);
    DeleteDataSet(id, deleted.keep);
}

void ZCalculationMeasurement::OnNumberedRunInputDataSetAdded(int k, const QUuid& id, qint32 n)
{
    ZDataMeasurement* measurement = InputMeasurement(k);
    const ZDataSet* added = measurement ? measurement->GetDataSet(id) : nullptr;
    if (!added)
        return;
    const QUuid last = m_lastMatchedDataSet.value(m_inputs[k].sourceId);
    const ZDataSet* lastSet = measurement->GetDataSet(last);
    // A set at least as new as the last matched one applies to the runs from its number on. With
    // no last set known the same path is taken.
    if (!lastSet || added->GetDataGroupNumber() >= lastSet->GetDataGroupNumber()) {
        RematchFollowingRuns(k, last, id);
        return;
    }
    // An older number comes back: the run of that number takes it again.
    const ZDataSet* run = FindDataSet(kRunGroup, n);
    if (!run)
        run = dynamic_cast<const ZDataSet*>(FindKeptDataSetRead(kRunGroup, n));
    if (run)
        UpdateMatchedDataSet(run->GetDataSetID(), n, k, id);
}

void ZCalculationMeasurement::RematchFollowingRuns(int k, const QUuid& oldSet, const QUuid& newSet)
{
    ZDataMeasurement* measurement = InputMeasurement(k);
    ZDataSet* fresh = measurement ? measurement->GetDataSet(newSet) : nullptr;
    if (!fresh)
        return;
    ZDataSet* former = measurement->GetDataSet(oldSet);
    const qint32 newNumber = fresh->GetDataGroupNumber();
    // Runs numbered below from are left alone. Replacing set 2 by set 4 starts at run 4; replacing
    // set 5 by set 3 starts at run 4 as well, because a former number not below the new one adds
    // 1.
    const qint32 from = newNumber + (former && former->GetDataGroupNumber() >= newNumber ? 1 : 0);
    // Copied because UpdateMatchedDataSet can add to m_targets during the loop.
    const QList<TargetDataSet> targets = m_targets;
    for (const TargetDataSet& target : targets) {
        if (target.groupNumber < from)
            continue;
        // A run whose own numbered set exists stays with it.
        ZDataSet* current = measurement->GetDataSet(m_inputDataSetsBySet.value(target.id).value(k));
        if (current && current->GetDataSetID() != oldSet &&
            current->GetDataGroupNumber() == target.groupNumber)
            continue;
        UpdateMatchedDataSet(target.id, target.groupNumber, k, newSet);
    }
    m_lastMatchedDataSet[m_inputs[k].sourceId] = newSet;
}

// Gives a run another set for input k and computes it from the start. The old state goes first
// because its bundle reads the former set.
void ZCalculationMeasurement::UpdateMatchedDataSet(const QUuid& id, qint32 number, int k,
                                                   const QUuid& inputDataSet)
{
    ReleaseComputeState(id);
    const bool isTarget = std::any_of(m_targets.begin(), m_targets.end(),
                                      [&](const TargetDataSet& t) { return t.id == id; });
    if (m_inputDataSetsBySet.contains(id)) {
        QList<QUuid>& list = m_inputDataSetsBySet[id];
        while (list.size() <= k)
            list.append(QUuid());
        list[k] = inputDataSet;
        if (!isTarget) {
            BeginRunDataSet(id, kRunGroup, number, false);
            return;
        }
    } else {
        QList<QUuid> resolved;
        if (!ResolveRunInputs(id, number, resolved))
            return;
        resolved[k] = inputDataSet;
        m_inputDataSetsBySet[id] = resolved;
        if (!isTarget)
            AddTarget(id, kRunGroup, number);
    }
    if (!CreateComputeState(id, number, false, IsLiveRunDataSet(id)))
        return;
    // The set may still hold rows computed from the former input; they are cleared before
    // StartComputation resumes the updates.
    FindOrCreateDataSet(TargetDataSet{id, kRunGroup, number});
    if (ZDataSet* set = GetDataSet(id))
        ClearValues(*set);
    StartComputation(id);
}

// Live calculation --------------------------------------------------------------------------------

void ZCalculationMeasurement::BeginLiveCalculation()
{
    // Counted, so that users can overlap: after two begins, one end leaves live calculation on.
    ++m_liveCount;
    m_liveCalculation = true;
}

void ZCalculationMeasurement::EndLiveCalculation()
{
    // An end without a begin is held at 0, so the next begin counts from 1 as usual.
    if (--m_liveCount <= 0) {
        m_liveCount = 0;
        m_liveCalculation = false;
    }
}
