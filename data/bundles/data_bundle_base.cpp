// The bundle's life, its inputs and their binding to sources and data sets, its own axes, the
// choice of data sets, freezing, and the raising of its events.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/data_input.h"
#include "data/bundles/interpolation.h"
#include "data/bundles/offset_adapter.h"
#include "data/bundles/selection_adapter.h"
#include "data/bundles/unit_converter_adapter.h"
#include "data/measurements/data_measurement.h"
#include "data/measurements/independent_measurement.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_source.h"
#include "foundation/data_source_types.h"
#include "foundation/timer.h"
#include "foundation/uid_manager.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace {

// SetInputsFixed(false) gives this mode to the inputs, and IsInputTracking is true for this value
// alone.
constexpr qint32 kTrackLatest = 3;
// Equal to what GetInputTrackingMode returns for an index without an input, so a caller cannot
// tell the two cases apart by the result.
constexpr qint32 kStayOnDataSet = 0;
// Generic token modes.
constexpr qint32 kChooseCurrentSet = 1;
// The modes are bits of m_genericTokenMode and can be combined. ChooseDataSet tries the partner
// first, then the current set, then the present one, and stops at the first that yields an id:
// with 3 (1 + 2) the current set is used when the partner gives none.
constexpr qint32 kChoosePartnerSet = 2;
constexpr qint32 kKeepPresentSet = 4;
// Own axes made for time and date-time.
constexpr int kClockKind = 1;
// Both clock kinds are values that AxisKindOf returns. An input on a date-time axis also carries a
// time offset adapter, which an input on a plain time axis must not keep.
constexpr int kDateTimeKind = 2;

// May give null; the callers here test the pointer before using it.
ZDataRepository* Repository()
{
    return ZDataRepository::Instance();
}

// The axis kind of an independent source (1 time, 2 date-time, 3 index, 4 wavelength); 0 for
// every other source.
int AxisKindOf(ZData::IDataSource* source)
{
    // Zero doubles as "no axis", so callers can write the call as an if condition and need no null
    // test of their own.
    if (!source || !IsIndependentSourceType(source->GetSourceType()))
        return 0;
    // The interface is asked first because the source type alone does not separate time from
    // date-time; the type is used just for sources that lack the interface.
    const auto* axis = dynamic_cast<const ZData::IIndependentMeasurement*>(source);
    if (axis)
        return axis->GetIndependentKind();
    // The frequency axis numbers points as the index axis does.
    return source->GetSourceType() == DataSourceType::FrequencyMeasurement ? 3 : 0;
}

} // namespace

// Life -------------------------------------------------------------------------------------------

ZDataBundle::ZDataBundle(ZData::IDataBundleOwner* owner)
    : m_bundleId(ZExperimentUIDManager::Instance().CreateUid()),
      m_processingTimer(std::make_unique<ZTimer>()), m_owner(owner)
{
    m_taskTimer = std::make_unique<ZTimer>();
    m_taskTimer->SetInterval(10);
    m_taskTimer->Elapsed.AddDelegate(this, &ZDataBundle::OnTaskTimer);
    m_processingTimer->SetInterval(1);
    m_processingTimer->Elapsed.AddDelegate(this, &ZDataBundle::OnProcessingTimer);
    FollowRepository(true);
    // The events subscribed to above report later changes only. Copying the run state here lets a
    // bundle made in the middle of a recording start with the right mode, run id and manual
    // targets.
    if (const ZDataRepository* repository = Repository()) {
        const ZDataRepository::RunState& run = repository->GetRunState();
        m_recordingMode = run.recordingState;
        m_previousRecordingMode = run.previousRecordingState;
        m_runId = run.runId;
        m_manualTargets = run.manualSamplingTargets;
    }
}

// Runs in three steps: Dispose ends timers, subscriptions and workers, then Destroying is raised
// while the inputs still exist, then the inputs go. An earlier call of Dispose does no harm, as
// its second run returns at once.
ZDataBundle::~ZDataBundle()
{
    Dispose();
    if (Destroying.Count() > 0)
        Destroying.Raise(*this);
    RemoveAllInputs();
}

// Adds or removes the same three subscriptions. The two branches must stay mirror images: an event
// added in the first alone would go on calling a bundle that no longer exists.
void ZDataBundle::FollowRepository(bool follow)
{
    ZDataRepository* repository = Repository();
    if (!repository)
        return;
    if (follow) {
        repository->DataCollectionEvent.AddDelegate(this, &ZDataBundle::OnCollectionStateChanged);
        repository->SecondDataCollectionEvent.AddDelegate(this, &ZDataBundle::OnCollectionStopped);
        repository->ManualSamplingTargetsChangedEvent.AddDelegate(
            this, &ZDataBundle::OnManualSamplingTargetsChanged);
    } else {
        repository->DataCollectionEvent.RemoveDelegate(this,
                                                       &ZDataBundle::OnCollectionStateChanged);
        repository->SecondDataCollectionEvent.RemoveDelegate(this,
                                                             &ZDataBundle::OnCollectionStopped);
        repository->ManualSamplingTargetsChangedEvent.RemoveDelegate(
            this, &ZDataBundle::OnManualSamplingTargetsChanged);
    }
}

// Takes the bundle out of service but leaves the inputs in m_inputs; the destructor removes them
// afterwards. The order matters: first the sources of new work (queue, timer, repository events)
// are shut off, then the workers end, then the bundle's own axes are handed back.
void ZDataBundle::Dispose()
{
    if (m_disposed)
        return;
    // Set before the teardown, so a call that comes back here from one of the steps below returns
    // at once.
    m_disposed = true;
    ClearChangeQueue();
    m_drained = true;
    // Stopped before its delegate is removed, so that no new tick is started for a bundle being
    // taken apart.
    m_processingTimer->Stop();
    m_processingTimer->Elapsed.RemoveDelegate(this, &ZDataBundle::OnProcessingTimer);
    FollowRepository(false);
    ClearTasks();
    // Its destructor waits for the worker, which may be reading an input.
    m_interpolation.reset();
    SubscribeSelectionScope(false);
    while (!m_listeners.empty())
        m_listeners.pop_back();
    // Every worker that reads an input ends before anything the inputs read is let go of.
    ReleaseAllInputStatistics();
    ZDataRepository* repository = Repository();
    // A copy is walked, so a change to m_ownedSources during the loop cannot disturb the
    // iteration.
    for (ZData::IDataSource* source : QList<ZData::IDataSource*>(m_ownedSources)) {
        // A source the repository destroyed without notice took the subscription with it.
        if (SubscriptionCount(&source->DataSourceDeleted) == 0)
            continue;
        // The subscription goes before the removal is asked for; otherwise the removal would call
        // back into OnOwnedSourceDeleted.
        source->DataSourceDeleted.RemoveDelegate(this, &ZDataBundle::OnOwnedSourceDeleted);
        if (repository)
            repository->RemoveDataSourceDeferred(dynamic_cast<ZDataSource*>(source));
    }
}

// Works one way: false is ignored and a second true does nothing, so a bundle once closing stays
// so. The inputs remain in m_inputs, but unbound.
void ZDataBundle::SetClosing(bool closing)
{
    if (!closing || m_closing)
        return;
    // Set before the unbinding, because GetOwnedSource makes no new axis while it is true.
    m_closing = true;
    ClearOwner();
    // The repository removes the sources after this, some without a notice: nothing here may
    // keep reading or pointing at them.
    ReleaseAllInputStatistics();
    // Keeps BindInput from asking for a clock axis while the inputs are being unbound one after
    // another.
    m_clearingInputs = true;
    for (const auto& input : m_inputs)
        BindInput(input.get(), nullptr, QUuid(), true, false);
    // The independent input is not part of m_inputs, so the loop above does not reach it.
    if (m_independentInput)
        m_independentInput->SetSource(nullptr, QUuid(), false);
    m_clearingInputs = false;
    ZDataRepository* repository = Repository();
    for (ZData::IDataSource* source : QList<ZData::IDataSource*>(m_ownedSources)) {
        if (SubscriptionCount(&source->DataSourceDeleted) == 0)
            continue;
        source->DataSourceDeleted.RemoveDelegate(this, &ZDataBundle::OnOwnedSourceDeleted);
        if (repository)
            repository->RemoveDataSourceDeferred(dynamic_cast<ZDataSource*>(source));
    }
    // Emptied so that a later Dispose finds no axis to hand back a second time.
    m_ownedSources.clear();
}

// Inputs
// -------------------------------------------------------------------------------------------

ZDataInput* ZDataBundle::CreateInput()
{
    // Taken before m_inputs grows, since push_back can move the vector's storage.
    InputReadersHold hold(*this);
    auto input = std::make_unique<ZDataInput>(this);
    // The size before the push_back is the new position: the first input gets 0, the second 1.
    input->SetInputIndex(int(m_inputs.size()));
    // Modes set for the whole bundle earlier reach existing inputs only, so a new input has to be
    // given them here.
    input->SetTrackingMode(m_allInputTrackingMode);
    input->SetFrozen(m_frozen);
    if (m_statisticsDisabled)
        input->DetachStatistics();
    m_inputs.push_back(std::move(input));
    // The vector holds pointers, so the returned address stays good when further inputs are added;
    // it ends when RemoveInput erases the entry.
    return m_inputs.back().get();
}

// The one bounds check behind the indexed methods. An index of -1 or one past the end gives null,
// which the callers treat as "no such input" instead of failing.
ZDataInput* ZDataBundle::InputAt(int input) const
{
    return input >= 0 && input < int(m_inputs.size()) ? m_inputs[size_t(input)].get() : nullptr;
}

ZDataInput* ZDataBundle::GetInputAt(int input) const
{
    return InputAt(input);
}

// Appends an input and returns its index, or -1 if the token's source is unknown or a media
// source. A token without a source id is no error: it makes an unbound input that can be given a
// source later.
int ZDataBundle::AddInput(const ZDataToken& token)
{
    if (token.EUID().isNull()) {
        ZDataInput* input = CreateInput();
        if (!m_statisticsDisabled) {
            input->AttachStatistics(nullptr);
            input->AttachStatisticsToBundle(this);
        }
        return input->GetInputIndex();
    }
    ZDataRepository* repository = Repository();
    ZData::IDataSource* source = repository ? repository->FindDataSource(token.EUID()) : nullptr;
    // Tested before CreateInput, so a refused token leaves no empty input behind.
    if (!source || IsMediaSourceType(source->GetSourceType()))
        return -1;
    // An independent source is not read directly: the bundle's own axis of the same kind takes its
    // place. The data set id still comes from the token.
    if (const int kind = AxisKindOf(source))
        source = GetOwnedSource(kind);
    ZDataInput* input = CreateInput();
    BindInput(input, source, token.DataSetID(), false, true);
    // A unit of -1 means the token asks for none. The unit is set after the binding, because the
    // binding makes the converter and starts it on the source's unit.
    if (token.UnitType() != -1)
        SetUnitOfInput(input, token.UnitType());
    // From two counted inputs on, the bundle keeps a time axis of its own, unless it already has a
    // time or date-time one.
    if (!m_clearingInputs && m_countedInputs > 1 && !HasOwnedClockSource())
        GetOwnedSource(kClockKind);
    if (!m_statisticsDisabled) {
        input->AttachStatistics(nullptr);
        input->AttachStatisticsToBundle(this);
    }
    return input->GetInputIndex();
}

// Renumbers first, then unbinds, then erases. During the unbinding the input is still in m_inputs
// and keeps its old index, so the events raised by BindInput name the position the listeners know.
void ZDataBundle::RemoveInput(int index)
{
    ZDataInput* input = InputAt(index);
    if (!input)
        return;
    InputReadersHold hold(*this);
    // Removing index 1 of four inputs turns 2 and 3 into 1 and 2, the places they hold after the
    // erase at the end.
    for (size_t i = size_t(index) + 1; i < m_inputs.size(); ++i)
        m_inputs[i]->SetInputIndex(int(i) - 1);
    // Listeners for recoverable data hold plain indices and must move with their inputs. One that
    // points at the removed index itself is left as it is.
    for (const auto& listener : m_listeners) {
        if (listener->GetInputIndex() > index)
            listener->SetInputIndex(listener->GetInputIndex() - 1);
    }
    // Done while the input still exists: the controller's request is compared with its address,
    // and a worker may be reading it.
    ResetInterpolationFor(input);
    // The worker reads through the chain that the unbinding takes apart.
    input->ReleaseStatisticsWorker();
    BindInput(input, nullptr, QUuid(), true, true);
    // The erase below destroys the input, so a reference to it must not outlive this point.
    if (m_referenceInput == input)
        m_referenceInput = nullptr;
    m_inputs.erase(m_inputs.begin() + index);
}

// The index is tested here as well, so that a wrong one does not cause a rebuild with nothing
// removed.
void ZDataBundle::RemoveInputAndRebuild(int input)
{
    if (!InputAt(input))
        return;
    RemoveInput(input);
    Rebuild(InputRemovedReason, 0, true);
}

// Unbinds and destroys the inputs in one go. m_clearingInputs stays true throughout, so the single
// removals do not create a new clock axis, and each own axis gets its changes inside one bulk
// change.
void ZDataBundle::RemoveAllInputs()
{
    m_clearingInputs = true;
    // The copy remembers which axes were put into a bulk change, as the member list may lose
    // entries while inputs are removed.
    const QList<ZData::IDataSource*> owned = m_ownedSources;
    for (ZData::IDataSource* source : owned) {
        if (auto* axis = dynamic_cast<ZData::IIndependentMeasurement*>(source))
            axis->BeginBulkChange();
    }
    // All workers end before the first removal, since the statistics of one input may read another
    // as partner.
    ReleaseAllInputStatistics();
    // Index 0 is taken each time because every removal moves the remaining inputs down by one.
    while (!m_inputs.empty())
        RemoveInput(0);
    if (m_independentInput) {
        m_independentInput->SetSource(nullptr, QUuid(), false);
        m_independentInput.reset();
    }
    for (ZData::IDataSource* source : owned) {
        // An axis that left the list meanwhile may be gone. Its pointer is just compared here, not
        // followed.
        if (!m_ownedSources.contains(source))
            continue;
        if (auto* axis = dynamic_cast<ZData::IIndependentMeasurement*>(source))
            axis->EndBulkChange();
    }
    m_countedInputs = 0;
    m_referenceInput = nullptr;
    m_clearingInputs = false;
}

// Covers m_inputs only; the independent input is not touched.
void ZDataBundle::ReleaseAllInputStatistics()
{
    for (const auto& input : m_inputs)
        input->ReleaseStatisticsWorker();
}

// False for a bundle without inputs. The setters use it to skip a rebuild when there is nothing to
// read.
bool ZDataBundle::AnyInputConnected() const
{
    return std::any_of(m_inputs.begin(), m_inputs.end(),
                       [](const auto& input) { return input->IsConnected(); });
}

// Binding ----------------------------------------------------------------------------------------

ZDataBundle::ChainReadersHold::ChainReadersHold(ZDataBundle& bundle,
                                                           const ZDataInput& changing)
    : m_bundle(bundle), m_changing(&changing)
{
    // Only inputs whose statistics read the changing one as partner are held, and they are noted
    // in m_held for the destructor. The changing input is left out: BindInput suspends its
    // statistics itself.
    const auto hold = [this](ZDataInput* input) {
        if (input && input != m_changing && input->StatisticsReadAsPartner(*m_changing)) {
            input->HoldStatistics(true);
            m_held.push_back(input);
        }
    };
    for (const auto& input : m_bundle.m_inputs)
        hold(input.get());
    hold(m_bundle.m_independentInput.get());
    m_bundle.HoldPointSearch(true);
    // An interpolation answers one request: it is asked again, over the changed chain.
    m_bundle.CancelInterpolationFor(&changing, true);
}

// Undoes exactly what the constructor held, at the end of the scope in which the chain was
// replaced.
ZDataBundle::ChainReadersHold::~ChainReadersHold()
{
    m_bundle.HoldPointSearch(false);
    if (m_held.empty())
        return;
    // An input taken out meanwhile went with its statistics.
    const auto release = [this](ZDataInput* input) {
        if (input && std::find(m_held.begin(), m_held.end(), input) != m_held.end())
            input->HoldStatistics(false);
    };
    // The present inputs are walked and looked up in m_held, not the other way round: a pointer in
    // m_held may belong to an input destroyed meanwhile and must not be followed.
    for (const auto& input : m_bundle.m_inputs)
        release(input.get());
    release(m_bundle.m_independentInput.get());
}

// Counts nested holds and tells the owner just about the outermost one. Two holds give counts 1
// and 2, and the owner hears of the first; two releases give 1 and 0, and it hears of the second.
// Each hold therefore needs its matching release.
void ZDataBundle::HoldInputReaders(bool hold)
{
    if (hold ? m_inputReaderHolds++ != 0 : --m_inputReaderHolds != 0)
        return;
    if (m_owner)
        m_owner->HoldInputReaders(this, hold);
}

// Binds, rebinds or, with a null source, unbinds an input. The order is fixed: choose the data
// set, swap the source under the holds, compare old with new, raise events, adjust adapters,
// rebuild. With useGivenId the id is taken as it is, even if null; otherwise ChooseDataSet may
// replace a null one.
void ZDataBundle::BindInput(ZDataInput* input, ZData::IDataSource* source, const QUuid& dataSetId,
                            bool useGivenId, bool raiseEvents, bool follow, bool extra)
{
    if (!input)
        return;
    InputReadersHold hold(*this);
    // A foreign axis is swapped for the bundle's own. If that cannot be had, as when the bundle is
    // closing, the source becomes null and the input ends up unbound.
    if (const int kind = AxisKindOf(source))
        source = GetOwnedSource(kind);
    const QUuid id = useGivenId ? dataSetId : ChooseDataSet(input, source, dataSetId, false);
    // Both old pointers are taken before SetSource, as the comparison and the event arguments
    // further down need them.
    ZData::IDataSource* oldSource = input->GetSource();
    ZData::IDataInfo* oldDataSet = input->GetDataSet();
    CancelInterpolationFor(input);
    {
        // Rebinding replaces the chain's upstream end, which the other inputs' statistics read.
        ChainReadersHold partners(*this, *input);
        input->SuspendStatistics();
        const bool suppressed = m_eventSuppression;
        // SetSource runs with the suppressible events muted, so followers do not hear of a
        // half-made binding. The former value is put back afterwards, which keeps an outer
        // suppression in force.
        m_eventSuppression = true;
        input->SetSource(source, id, follow);
        m_eventSuppression = suppressed;
    }
    // Read back from the input instead of reusing the arguments, since what counts from here on is
    // what the input now holds.
    ZData::IDataSource* newSource = input->GetSource();
    ZData::IDataInfo* newDataSet = input->GetDataSet();
    // A single-value source has no need of a data set to have statistics. An unbound input has
    // nothing to calculate, and its statistics stay suspended.
    if (newDataSet || (newSource && IsSingleValueSourceType(newSource->GetSourceType())))
        input->RecalculateStatistics(true);

    const bool sourceChanged = newSource != oldSource;
    const bool dataSetChanged = newDataSet != oldDataSet;
    if (sourceChanged || dataSetChanged) {
        // Time values can depend on the data set of another input, so the caches of the
        // independent input and of the other time inputs are dropped with it.
        if (m_independentInput)
            m_independentInput->ClearReadCache();
        for (const auto& other : m_inputs) {
            if (other.get() != input && other->IsTimeMeasurementSource())
                other->ClearReadCache();
        }
        // The source is dealt with before the data set, each only if it really changed.
        if (sourceChanged)
            OnInputSourceReplaced(*input, oldSource, follow, extra);
        if (dataSetChanged)
            OnInputDataSetReplaced(*input, oldDataSet);
    }
    if (raiseEvents) {
        ZData::ZInputDataSourceChangedEventArgs sourceArgs;
        sourceArgs.Input = input->GetInputIndex();
        sourceArgs.NewSource = newSource;
        sourceArgs.OldSource = oldSource;
        ZData::ZInputDataSetChangedEventArgs setArgs;
        setArgs.Input = input->GetInputIndex();
        setArgs.DataSetId = newDataSet ? newDataSet->GetDataSetID() : QUuid();
        setArgs.NewDataSet = newDataSet;
        setArgs.OldDataSet = oldDataSet;
        // Going from a source to none raises Cleared, from one source to another or from none to
        // one raises Assigned. Binding the same source again raises neither; the data set below
        // follows the same pattern.
        if (!newSource && oldSource)
            RaiseInputDataSourceCleared(sourceArgs);
        else if (sourceChanged)
            RaiseInputDataSourceAssigned(sourceArgs);
        if (newDataSet && dataSetChanged)
            RaiseInputDataSetAssigned(setArgs);
        else if (!newDataSet && oldDataSet)
            RaiseInputDataSetCleared(setArgs);
    }
    // The adapters depend on the source and data set now bound, so they come after the swap.
    // AdjustUnitConverter may raise InputUnitChanged even when raiseEvents is false.
    UpdateTimeOffsetAdapter(input);
    AdjustUnitConverter(input);
    // ApplyReadMode reaches inputs when the mode changes; an input bound later receives the
    // current mode here.
    input->SetReadMode(ReadMode());
    if (!m_clearingInputs && m_countedInputs > 1 && !HasOwnedClockSource())
        GetOwnedSource(kClockKind);
    // An unbinding leaves the input unconnected and causes no rebuild here. Callers that need one,
    // such as RemoveInputAndRebuild, ask for it themselves.
    if ((sourceChanged || dataSetChanged) && input->IsConnected())
        Rebuild(BindingChanged);
}

ZUnitConverterAdapter* ZDataBundle::FindUnitConverter(ZDataInput* input) const
{
    if (!input)
        return nullptr;
    return dynamic_cast<ZUnitConverterAdapter*>(
        input->FindAdapterOfType(ZDataAdapter::UnitConverterAdapterType, true));
}

// The input's converter shows the source's unit unless the user chose another; a converter is
// made for every input with a source.
void ZDataBundle::AdjustUnitConverter(ZDataInput* input)
{
    ZData::IDataSource* source = input->GetSource();
    if (!source)
        return;
    InputReadersHold hold(*this);
    ZUnitConverterAdapter* converter = FindUnitConverter(input);
    // Stands for "no converter yet". It makes the comparison at the end succeed for a new
    // converter, whose first unit is then reported with OldUnit -1.
    qint32 remembered = -1;
    if (converter) {
        remembered = converter->GetUnitConversion()->GetToUnit();
    } else {
        converter = new ZUnitConverterAdapter;
        input->AddUpstreamAdapter(converter);
        // Without a downstream neighbour the adapter was not taken into the chain, so it still
        // belongs to this method and has to be deleted here.
        if (!converter->GetDownstream()) {
            delete converter;
            return;
        }
        // Set for a new converter only. An existing one keeps its target unit, which may be the
        // user's choice.
        converter->GetUnitConversion()->SetToUnit(source->GetUnit());
    }
    ZUnitConversion* conversion = converter->GetUnitConversion();
    // The chain delivers values in the source's base unit, so this is renewed at each binding, as
    // another source may have another base unit.
    conversion->SetFromUnit(source->GetBaseUnit());
    converter->SetValueType(source->GetDataType());
    if (conversion->GetToUnit() != remembered) {
        ZData::ZInputUnitChangedEventArgs args;
        args.Input = input->GetInputIndex();
        args.OldUnit = remembered;
        args.NewUnit = source->GetUnit();
        RaiseInputUnitChanged(args);
    }
}

// Returns the requested id unchanged unless it is null and the source is a measurement. Otherwise
// the bits of m_genericTokenMode are tried in turn; with mode 0 none applies and the result stays
// null.
QUuid ZDataBundle::ChooseDataSet(ZDataInput* input, ZData::IDataSource* source,
                                 const QUuid& requested, bool follow) const
{
    if (!input || !source || !requested.isNull() ||
        !IsMeasurementSourceType(source->GetSourceType()))
        return requested;
    const qint32 type = source->GetSourceType();
    // These axes are asked for by their own source id in place of a data set id.
    if (type == DataSourceType::IndexMeasurement || type == DataSourceType::FrequencyMeasurement)
        return source->GetEUID();
    auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(source);
    if (!measurement)
        return requested;
    QUuid id;
    if (m_genericTokenMode & kChoosePartnerSet)
        id = FindPartnerDataSet(input, source);
    ZData::IDataSource* present = input->GetSource();
    // Applies to an input that has no source yet. Error inputs are excluded, as ChooseErrorDataSet
    // passes follow as true.
    if (id.isNull() && (m_genericTokenMode & kChooseCurrentSet) && !present && !follow)
        id = measurement->GetLatestRunDataSetId();
    if (id.isNull() && (m_genericTokenMode & kKeepPresentSet) && input->GetDataSet())
        id = input->GetDataSet()->GetDataSetID();
    // The source is being exchanged: the new one keeps the same data set if it holds it, otherwise
    // its latest run is taken. An input showing run set A thus stays on A as long as the new
    // source knows A.
    if (id.isNull() && present && present != source && m_genericTokenMode != 0 &&
        input->GetDataSet()) {
        id = input->GetDataSet()->GetDataSetID();
        if (!measurement->GetDataSetInfo(id))
            id = measurement->GetLatestRunDataSetId();
    }
    return id;
}

// Looks for the data set that matches the other input's, so that both show the same run. Works for
// exactly two inputs; with one or three there is no single partner and the id is null.
QUuid ZDataBundle::FindPartnerDataSet(ZDataInput* input, ZData::IDataSource* newSource) const
{
    if (m_inputs.size() != 2 || !input || !newSource)
        return QUuid();
    // An input that is not in m_inputs gets the first one as its partner.
    ZDataInput* partner = m_inputs[0].get() == input ? m_inputs[1].get() : m_inputs[0].get();
    const auto runData = [](const ZData::IDataSource* source) {
        return source && source->GetSourceType() == DataSourceType::SensorMeasurement;
    };
    // Two sensor sources share their data set ids, so the partner's id can be used without a
    // search. A partner without a data set gives null.
    if (runData(partner->GetSource()) && runData(newSource))
        return partner->GetDataSet() ? partner->GetDataSet()->GetDataSetID() : QUuid();
    auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(newSource);
    if (!measurement || !ZDataRepository::ToDataMeasurement(newSource))
        return QUuid();
    // An axis that follows the other input holds its data sets under the same ids; a
    // calculation's data set is no run data set, so the run number would find none of it.
    const QUuid partnerSet = partner->GetDataSet() ? partner->GetDataSet()->GetDataSetID() : QUuid();
    if (!partnerSet.isNull() && IsIndependentSourceType(newSource->GetSourceType()) &&
        measurement->GetDataSetInfo(partnerSet))
        return partnerSet;
    QList<QUuid> runs;
    QList<ZData::IDataInfo*> sets;
    measurement->GetDataSets(sets, ZData::IDataMeasurement::kOrdinarySets);
    for (ZData::IDataInfo* set : sets) {
        if (set->GetDataGroupKind() == DataGroup::Run)
            runs.append(set->GetDataSetID());
    }
    // With a single run there is nothing to choose, so it is taken whatever the partner shows.
    if (runs.size() == 1)
        return runs.first();
    if (runs.isEmpty())
        return QUuid();
    // With several runs the partner's group number decides: if the partner shows number 3, the new
    // source is asked for its own number 3. If it has none, the result is null.
    const qint32 number = partner->GetDataSet() ? partner->GetDataSet()->GetDataGroupNumber() : 0;
    ZData::IDataInfo* match = measurement->FindDataSetInfo(measurement->GetDataGroupKind(), number);
    return match ? match->GetDataSetID() : QUuid();
}

// Same choice for an error input, selected by index and side. It binds nothing; a wrong index
// gives a null id.
QUuid ZDataBundle::ChooseErrorDataSet(int index, int side, const ZDataToken& token)
{
    ZDataInput* input = InputAt(index);
    if (!input)
        return QUuid();
    ZDataRepository* repository = Repository();
    ZData::IDataSource* source = repository ? repository->FindDataSource(token.EUID()) : nullptr;
    return ChooseDataSet(input->GetErrorInput(side), source, token.DataSetID(), true);
}

void ZDataBundle::ChooseInputDataSet(QUuid& id, qint32 inputIndex, qint32 side, ZDataToken token)
{
    id = ChooseErrorDataSet(inputIndex, side, token);
}

// Replaces the source, data set and unit of an input by those of the token. A source id that the
// repository does not know leads to a null source and so clears the input.
void ZDataBundle::SetInputToken(int index, const ZDataToken& token)
{
    ZDataInput* input = InputAt(index);
    if (!input)
        return;
    // A token with this id means the source already bound, so the data set or unit can be changed
    // without naming the source.
    static const QUuid kCurrentSource(QStringLiteral("{5c6e25b5-d97c-4272-a606-6f0d90ed0b9e}"));
    ZData::IDataSource* source = nullptr;
    if (token.EUID() == kCurrentSource) {
        source = input->GetSource();
    } else if (ZDataRepository* repository = Repository()) {
        source = repository->FindDataSource(token.EUID());
    }
    BindInput(input, source, token.DataSetID(), false, true);
    if (token.UnitType() != -1)
        SetUnitOfInput(input, token.UnitType());
}

void ZDataBundle::ClearInput(int index)
{
    // InputAt may give null here; BindInput returns at once in that case.
    BindInput(InputAt(index), nullptr, QUuid(), true, true);
}

// Changes the source and asks for the present data set again. As that id is not null,
// ChooseDataSet passes it through; the generic modes come into play just for an input without a
// data set.
void ZDataBundle::SetInputSource(int index, const QUuid& sourceId)
{
    ZDataInput* input = InputAt(index);
    if (!input)
        return;
    ZDataRepository* repository = Repository();
    ZData::IDataSource* source = repository ? repository->FindDataSource(sourceId) : nullptr;
    const QUuid present = input->GetDataSet() ? input->GetDataSet()->GetDataSetID() : QUuid();
    BindInput(input, source, present, false, true);
}

void ZDataBundle::SetInputDataSet(int index, const QUuid& dataSetId)
{
    ZDataInput* input = InputAt(index);
    // The id is used as given, so a null id is not replaced by a generic choice.
    if (input)
        BindInput(input, input->GetSource(), dataSetId, true, true);
}

// Moves each input that reads the old source to its replacement, without assigned or cleared
// events. Does nothing without an owner or while closing.
void ZDataBundle::OnSourceReplaced(const QUuid& oldId, const QUuid& newId, bool flag)
{
    if (!m_owner || m_closing)
        return;
    ZDataRepository* repository = Repository();
    ZData::IDataSource* replacement = repository ? repository->FindDataSource(newId) : nullptr;
    if (!replacement)
        return;
    for (const auto& input : m_inputs) {
        ZData::IDataSource* source = input->GetSource();
        // Inputs of other sources are passed over, and so is a replacement of a different type,
        // which the existing chain was not set up for.
        if (!source || source->GetEUID() != oldId || source == replacement ||
            source->GetSourceType() != replacement->GetSourceType())
            continue;
        // The null id leaves the data set to ChooseDataSet, which for a non-zero mode tries to
        // keep the id the input had.
        BindInput(input.get(), replacement, QUuid(), false, false, true, flag);
    }
}

// Own axes ---------------------------------------------------------------------------------------

bool ZDataBundle::HasOwnedClockSource() const
{
    // Index and wavelength axes do not count, as they give no time.
    return std::any_of(m_ownedSources.begin(), m_ownedSources.end(), [](ZData::IDataSource* s) {
        const int kind = AxisKindOf(s);
        return kind == kClockKind || kind == kDateTimeKind;
    });
}

void ZDataBundle::GetOwnedSources(QList<ZData::IDataSource*>& sources) const
{
    sources = m_ownedSources;
}

// Returns the bundle's axis of this kind, making it on first use, so there is at most one per kind
// made here. Gives null if the repository is absent, cannot make the axis, or the bundle is
// closing; an axis already in the list is returned even then.
ZData::IDataSource* ZDataBundle::GetOwnedSource(int kind)
{
    for (ZData::IDataSource* source : m_ownedSources) {
        if (AxisKindOf(source) == kind)
            return source;
    }
    ZDataRepository* repository = Repository();
    if (!repository || m_closing)
        return nullptr;
    ZData::IIndependentMeasurement* axis = repository->CreateIndependentMeasurement(kind, this);
    if (!axis)
        return nullptr;
    axis->DataSourceDeleted.AddDelegate(this, &ZDataBundle::OnOwnedSourceDeleted);
    // A new axis is told which sources the bundle reads, in one bulk change. A frozen bundle
    // leaves the associations out.
    if (!m_frozen) {
        axis->BeginBulkChange();
        for (const auto& input : m_inputs) {
            if (!input->GetSource() || input->GetSource() == axis)
                continue;
            ZDataToken token;
            input->GetDataToken(token);
            axis->AddAssociation(token);
        }
        axis->EndBulkChange();
    }
    m_ownedSources.append(axis);
    if (kind == kClockKind || kind == kDateTimeKind) {
        // Made once and kept for later clock axes. It is constructed without a bundle and has no
        // place in m_inputs, so loops over the inputs must treat it separately.
        if (!m_independentInput)
            m_independentInput = std::make_unique<ZDataInput>(nullptr);
        m_independentInput->SetFrozen(m_frozen);
        m_independentInput->SetSource(axis, ZDataMeasurement::kAutomaticDataSetId, false);
        // The bundle's tracking mode is not applied to it: it stays on the automatic data set
        // given above.
        m_independentInput->SetTrackingMode(kStayOnDataSet);
    }
    return axis;
}

void ZDataBundle::ReleaseOwnedSource(ZData::IDataSource* source)
{
    if (!source || !m_ownedSources.contains(source))
        return;
    // Taken off the list before the inputs are unbound, so that HasOwnedClockSource no longer
    // counts it. With more than one counted input, BindInput may then make a new clock axis.
    m_ownedSources.removeAll(source);
    source->DataSourceDeleted.RemoveDelegate(this, &ZDataBundle::OnOwnedSourceDeleted);
    if (m_independentInput && m_independentInput->GetSource() == source)
        m_independentInput->SetSource(nullptr, QUuid(), false);
    for (const auto& input : m_inputs) {
        if (input->GetSource() == source)
            BindInput(input.get(), nullptr, QUuid(), true, false);
    }
    // Last, when neither the inputs nor the independent input refer to the axis any more.
    if (ZDataRepository* repository = Repository())
        repository->RemoveDataSourceDeferred(dynamic_cast<ZDataSource*>(source));
}

void ZDataBundle::OnOwnedSourceDeleted(ZData::IDataSource* source,
                                       ZData::ZDataSourceDeletedEventArgs& args)
{
    // The list is searched by id, not by pointer, and the source named in the arguments has
    // precedence over the sender.
    const QUuid id = args.source ? args.source->GetEUID() : source->GetEUID();
    for (int i = 0; i < m_ownedSources.size(); ++i) {
        if (m_ownedSources[i]->GetEUID() != id)
            continue;
        m_ownedSources[i]->DataSourceDeleted.RemoveDelegate(this,
                                                            &ZDataBundle::OnOwnedSourceDeleted);
        m_ownedSources.removeAt(i);
        // Leaves at once, since removeAt has moved the later entries and the index no longer fits.
        return;
    }
}

// Tokens -----------------------------------------------------------------------------------------

ZDataInput* ZDataBundle::FindInputForToken(const ZDataToken& token, int matchLevel) const
{
    const ZDataRepository* repository = Repository();
    if (!repository)
        return nullptr;
    // Inputs are compared in index order and the first match wins, so of two inputs with equal
    // tokens the lower index is returned.
    for (const auto& input : m_inputs) {
        ZDataToken own;
        input->GetDataToken(own);
        if (repository->CompareTokens(token, own, matchLevel))
            return input.get();
    }
    return nullptr;
}

bool ZDataBundle::HasInputForToken(const ZDataToken& token, int matchLevel) const
{
    return FindInputForToken(token, matchLevel) != nullptr;
}

bool ZDataBundle::StampTokenUnit(ZDataToken& token) const
{
    // The levels are tried in this order over all inputs, and the first level with a match decides
    // the unit. Without a match the token is left unchanged.
    for (const int level : {48, 16, 1}) {
        if (ZDataInput* input = FindInputForToken(token, level)) {
            ZDataRepository::SetTokenUnit(token, input->GetUnit());
            return true;
        }
    }
    return false;
}

void ZDataBundle::GetInputToken(ZDataToken& token, int index) const
{
    const ZDataInput* input = InputAt(index);
    if (!input)
        token = ZDataToken();
    else
        input->GetDataToken(token);
}

// Gives a token usable outside the bundle: an own axis is known to this bundle alone, so its id is
// replaced by that of the repository's master axis of the same kind. Data set, type and unit stay
// the same.
void ZDataBundle::GetInputDataToken(ZDataToken& token, int index) const
{
    GetInputToken(token, index);
    const ZDataInput* input = InputAt(index);
    const ZDataRepository* repository = Repository();
    if (!input || !repository || !input->GetSource())
        return;
    if (const int kind = AxisKindOf(input->GetSource())) {
        const ZDataToken master = repository->GetMasterToken(kind);
        token = ZDataToken(master.EUID(), token.DataSetID(), token.SourceType(), token.UnitType());
    }
}

void ZDataBundle::GetInputSourceToken(ZDataToken& token, int index) const
{
    const ZDataInput* input = InputAt(index);
    if (!input || !input->GetSource()) {
        token = ZDataToken();
        return;
    }
    const ZDataToken own = input->GetSource()->GetDataToken();
    // Built from the source's token, not the input's, except for the unit: that is the one the
    // input shows, which may differ from the source's.
    token = ZDataToken(own.EUID(), own.DataSetID(), own.SourceType(), input->GetUnit());
}

// Finds the token of a source or data set that may come back, from the first listener that fits
// the input. The token is empty if there is none.
void ZDataBundle::GetRecoverableToken(ZDataToken& token, int index) const
{
    token = ZDataToken();
    const ZDataInput* input = InputAt(index);
    if (!input)
        return;
    // Null for an input that has lost its source. Such an input can still be found through its
    // index, which is how listeners for a deleted source are matched; the other kinds are matched
    // by source id.
    const QUuid sourceId = input->GetSource() ? input->GetSource()->GetEUID() : QUuid();
    for (const auto& listener : m_listeners) {
        const bool match =
            listener->GetKind() == ZRecoverableDataListener::DataSourceDeletion
                ? listener->GetInputIndex() == index
                : listener->GetSource() && listener->GetSource()->GetEUID() == sourceId;
        if (match && listener->GetSource()) {
            listener->GetToken(token, -1);
            return;
        }
    }
}

// Tracking and freezing
// ----------------------------------------------------------------------------

void ZDataBundle::SetInputsFixed(bool fixed)
{
    SetAllInputTrackingMode(fixed ? kStayOnDataSet : kTrackLatest);
}

void ZDataBundle::SetAllInputTrackingMode(int mode)
{
    m_allInputTrackingMode = mode;
    for (const auto& input : m_inputs)
        input->SetTrackingMode(mode);
}

bool ZDataBundle::IsInputTracking(int index) const
{
    const ZDataInput* input = InputAt(index);
    // A wrong index counts as not tracking.
    return input && input->GetTrackingMode() == kTrackLatest;
}

void ZDataBundle::SetInputTrackingMode(int index, int mode)
{
    if (ZDataInput* input = InputAt(index))
        input->SetTrackingMode(mode);
}

int ZDataBundle::GetInputTrackingMode(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input ? input->GetTrackingMode() : 0;
}

// Also passes the state to the independent input. The early return matters, as the rebuild at the
// end would otherwise run for a call that changes nothing.
void ZDataBundle::SetFrozen(bool frozen)
{
    if (frozen == m_frozen)
        return;
    m_frozen = frozen;
    for (const auto& input : m_inputs)
        input->SetFrozen(frozen);
    if (m_independentInput)
        m_independentInput->SetFrozen(frozen);
    Rebuild(BindingChanged, 0, true);
}

// Read modes
// ---------------------------------------------------------------------------------------

qint32 ZDataBundle::ReadMode() const
{
    // Full read has precedence over the burst mode. Without it, burst mode 2 gives 0 after an
    // input reset and otherwise 1, burst mode 1 gives 1, and the remaining modes give 0.
    if (m_fullRead)
        return 2;
    if (m_burstMode == 2)
        return m_inputReset ? 0 : 1;
    return m_burstMode == 1 ? 1 : 0;
}

void ZDataBundle::ApplyReadMode()
{
    const qint32 mode = ReadMode();
    for (const auto& input : m_inputs)
        input->SetReadMode(mode);
    if (m_independentInput)
        m_independentInput->SetReadMode(mode);
}

// Passes the new mode to the inputs but starts no rebuild, unlike SetBurstMode.
void ZDataBundle::SetForceReadMode2(bool force)
{
    if (force == m_fullRead)
        return;
    m_fullRead = force;
    ApplyReadMode();
}

void ZDataBundle::SetBurstMode(int mode)
{
    if (mode == m_burstMode)
        return;
    m_burstMode = mode;
    // Alignment and read mode are settled before the rebuild, so that it already reads with the
    // new settings.
    ResolveAlignment();
    ApplyReadMode();
    if (AnyInputConnected())
        Rebuild(BurstModeChanged);
}

// Holds
// ----------------------------------------------------------------------------------------------

void ZDataBundle::ResumeUpdates()
{
    // Cleared before the rebuild, so that the rebuild does not still find updates suspended.
    m_updatesSuspended = false;
    if (AnyInputConnected())
        Rebuild(InputRemovedReason);
}

void ZDataBundle::ReleaseUpdates()
{
    // As in ResumeUpdates, the flag has to fall before the rebuild starts.
    m_updatesHeld = false;
    if (AnyInputConnected())
        Rebuild(UpdatesReleased);
}

// Adapters the bundle keeps on inputs
// ----------------------------------------------------------------

void ZDataBundle::UpdateTimeOffsetAdapter(ZDataInput* input)
{
    // Acts on connected inputs with a time source; that condition comes before the data set's
    // start time is read further down.
    ZData::IDataSource* source = input ? input->GetSource() : nullptr;
    if (!source || source->GetSourceType() != DataSourceType::TimeMeasurement ||
        !input->IsConnected())
        return;
    ZDataAdapter* present = input->FindAdapterOfType(ZDataAdapter::TimeOffsetAdapterType, true);
    if (AxisKindOf(source) != kDateTimeKind) {
        // An input that moved from a date-time axis to a plain time axis would otherwise keep
        // adding the old start time.
        if (present) {
            present->RemoveFromChain();
            delete present;
        }
        return;
    }
    if (!present) {
        present = new ZAdapterOffset(ZDataAdapter::TimeOffsetAdapterType, 0.0);
        input->AddUpstreamAdapter(present);
        if (!present->GetDownstream()) {
            delete present;
            return;
        }
    }
    const QDateTime start = input->GetDataSet()->GetStartTime();
    InputReadersHold hold(*this);
    // The start is cut to whole seconds by integer division before it becomes a double: 1500 ms
    // gives 1.0, not 1.5.
    present->SetParameter1(double(start.toMSecsSinceEpoch() / 1000));
}

void ZDataBundle::AttachSelectionAdapter(ZDataInput* input)
{
    // At most one selection adapter per input, and none without a selection scope.
    if (!input || m_selectionScopeId.isNull() || input->HasSelectionAdapter())
        return;
    ZDataToken token;
    input->GetDataToken(token);
    ZSelectionLocation location;
    location.scopeId = m_selectionScopeId;
    // The key is made from the input's token at this moment, so the adapter belongs to the data
    // bound when it is attached.
    location.key = ZSelectionSetKey(token);
    auto* adapter = new ZSelectionAdapter(location);
    input->AddUpstreamAdapter(adapter);
    // An adapter the chain did not take has no other owner.
    if (!adapter->GetDownstream())
        delete adapter;
}

void ZDataBundle::DetachSelectionAdapter(ZDataInput* input)
{
    ZDataAdapter* adapter =
        input ? input->FindAdapterOfType(ZDataAdapter::SelectionAdapterType, true) : nullptr;
    if (!adapter)
        return;
    // Unlinked first, so that its neighbours are joined before the object is deleted.
    adapter->RemoveFromChain();
    delete adapter;
}

// Interpolation
// ------------------------------------------------------------------------------------

void ZDataBundle::SetInterpolationController(std::unique_ptr<ZInterpolationController> controller)
{
    // The assignment destroys a former controller, which waits for its worker; a null pointer
    // leaves the bundle without interpolation.
    m_interpolation = std::move(controller);
}

// A job of the worker may still be reading the input after a cancellation: the controller goes
// with its worker, whose destruction waits for the job.
void ZDataBundle::ResetInterpolationFor(ZDataInput* input)
{
    InterpolationParameters request;
    if (!m_interpolation || !m_interpolation->GetRequest(request))
        return;
    // Either axis of the request may be the input, and a request on other inputs is left running.
    if (request.yInput == input || request.xInput == input)
        m_interpolation.reset();
}

// Raising ----------------------------------------------------------------------------------------

namespace {

// Skips the call when nobody follows the event. The arguments go by non-const reference, so the
// raising code can see what a follower writes into them.
template <typename Args>
void RaiseIfFollowed(ZData::ZBundleEvent<Args>& event, ZData::IDataBundle& sender, Args& args)
{
    if (event.Count() > 0)
        event.Raise(sender, args);
}

} // namespace

// Held back while m_eventSuppression is true, as are the events for units, statistics, number
// formatters and adapters. The event is dropped, not kept for later, so code that suppresses must
// report the outcome itself.
void ZDataBundle::RaiseBundleDataChanged(ZData::ZBundleDataChangedEventArgs& args)
{
    if (!m_eventSuppression)
        RaiseIfFollowed(BundleDataChanged, *this, args);
}

void ZDataBundle::RaiseInputBaseUnitChanged(ZData::ZInputUnitChangedEventArgs& args)
{
    if (!m_eventSuppression)
        RaiseIfFollowed(InputBaseUnitChanged, *this, args);
}

void ZDataBundle::RaiseInputUnitChanged(ZData::ZInputUnitChangedEventArgs& args)
{
    if (!m_eventSuppression)
        RaiseIfFollowed(InputUnitChanged, *this, args);
}

// Not subject to m_eventSuppression, like the other events about data sets and sources below.
void ZDataBundle::RaiseInputDataSetFollowed(ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseIfFollowed(InputDataSetFollowed, *this, args);
}

void ZDataBundle::RaiseInputDataSetDeleted(ZData::ZInputDataSetDeletedEventArgs& args)
{
    RaiseIfFollowed(InputDataSetDeleted, *this, args);
}

void ZDataBundle::RaiseInputDataSetRestored(ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseIfFollowed(InputDataSetRestored, *this, args);
}

void ZDataBundle::RaiseInputDataSourceAssigned(ZData::ZInputDataSourceChangedEventArgs& args)
{
    // BindInput decides through raiseEvents whether this event and the cleared and data set ones
    // are raised, and does so after SetSource has finished.
    RaiseIfFollowed(InputDataSourceAssigned, *this, args);
}

void ZDataBundle::RaiseInputDataSourceCleared(ZData::ZInputDataSourceChangedEventArgs& args)
{
    RaiseIfFollowed(InputDataSourceCleared, *this, args);
}

void ZDataBundle::RaiseInputDataSetAssigned(ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseIfFollowed(InputDataSetAssigned, *this, args);
}

void ZDataBundle::RaiseInputDataSetCleared(ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseIfFollowed(InputDataSetCleared, *this, args);
}

void ZDataBundle::RaiseInputDataSourceDeleted(ZData::ZInputDataSourceDeletedEventArgs& args)
{
    RaiseIfFollowed(InputDataSourceDeleted, *this, args);
}

void ZDataBundle::RaiseInputDataSourceRestored(ZData::ZInputDataSourceChangedEventArgs& args)
{
    RaiseIfFollowed(InputDataSourceRestored, *this, args);
}

void ZDataBundle::RaiseInputDataSourceTypeChanging(
    ZData::ZInputDataSourceTypeChangingEventArgs& args)
{
    RaiseIfFollowed(InputDataSourceTypeChanging, *this, args);
}

void ZDataBundle::RaiseInputDataSourceChanged(ZData::ZInputDataSourceChangedEventArgs& args)
{
    RaiseIfFollowed(InputDataSourceChanged, *this, args);
}

void ZDataBundle::RaiseInputDataSourceReplaced(ZData::ZInputDataSourceReplacedEventArgs& args)
{
    RaiseIfFollowed(InputDataSourceReplaced, *this, args);
}

void ZDataBundle::RaiseInputDataSetChanged(ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseIfFollowed(InputDataSetChanged, *this, args);
}

void ZDataBundle::RaiseInputDataStats(ZData::ZDataStatsEventArgs& args)
{
    // Mutes statistics that arrive while BindInput is exchanging the source.
    if (!m_eventSuppression)
        RaiseIfFollowed(InputDataStats, *this, args);
}

void ZDataBundle::RaiseInputNumberFormatterChanged(
    ZData::ZInputNumberFormatterChangedEventArgs& args)
{
    if (!m_eventSuppression)
        RaiseIfFollowed(InputNumberFormatterChanged, *this, args);
}

void ZDataBundle::RaiseInputAdapterChanged(ZData::ZInputAdapterChangedEventArgs& args)
{
    // SetSource can touch the adapter chain, so this event is muted with the others during a
    // binding.
    if (!m_eventSuppression)
        RaiseIfFollowed(InputAdapterChanged, *this, args);
}

void ZDataBundle::RaiseErrorOptionsChanged(ZData::ZErrorOptionsChangedEventArgs& args)
{
    RaiseIfFollowed(ErrorOptionsChanged, *this, args);
}

void ZDataBundle::RaiseInterpolatedValuesResult(ZData::ZInterpolatedValuesResultArgs& args)
{
    RaiseIfFollowed(InterpolatedValuesResult, *this, args);
}
