// What the bundle does with the reports of its inputs (new and deleted data sets and sources,
// unit and type changes, data changes, collection starts and stops), and how its listeners
// give an input back what it lost.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/data_bundle_owner.h"
#include "data/bundles/data_input.h"
#include "data/bundles/unit_converter_adapter.h"
#include "data/measurements/independent_measurement.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "foundation/unit_codes.h"

#include <QDomDocument>

namespace {

constexpr qint32 kFollowLatest = 3;
// Tracking mode 1 follows new data sets as 3 does.
constexpr qint32 kTrackNext = 1;
constexpr qint32 kCustomTextUnit = 0x8000;

// True while the repository switches playback, and false without a repository. Changes that arrive
// meanwhile carry a mark through the queue to their announcement.
bool IsStartingCollection()
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    return repository && repository->IsSwitchingPlayback();
}

// Null both for an unknown id and when there is no repository, so callers treat the two alike.
ZData::IDataSource* FindSource(const QUuid& id)
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? repository->FindDataSource(id) : nullptr;
}

} // namespace

// Data sets
// ----------------------------------------------------------------------------------------

void ZDataBundle::OnInputDataSetAdded(ZDataInput& input, ZData::ZDataSetAddedEventArgs& args)
{
    // A new run is offered to every input, but entered or model data only to an input that has no
    // data yet, so a connected one is not drawn away. A bundle that follows calibration runs
    // ignores the other groups.
    const qint32 group = args.dataGroupKind;
    const bool followsRun = m_followNewRuns && !m_followCalibrationRuns &&
                            (group == DataGroup::Run ||
                             ((group == DataGroup::UserEnteredData || group == DataGroup::Model) &&
                              !input.IsConnected()));
    const bool followsCalibration = m_followCalibrationRuns && group == 1536;
    if (!followsRun && !followsCalibration)
        return;
    // The owner can turn down a run by its number; it is not asked about calibration.
    if (followsRun && m_owner && !m_owner->FollowsNewRun(args.runNumber))
        return;
    const qint32 mode = input.GetTrackingMode();
    if (mode == kTrackNext || mode == kFollowLatest) {
        ZData::IDataInfo* old = input.GetDataSet();
        // The old set is remembered before binding and compared afterwards, because the event is
        // meant for a real change and the binding may leave the input with the set it had.
        BindInput(&input, input.GetSource(), args.dataSetId, true, false);
        if (input.GetDataSet() != old) {
            ZData::ZInputDataSetChangedEventArgs followed;
            followed.Input = input.GetInputIndex();
            followed.DataSetId = args.dataSetId;
            followed.NewDataSet = input.GetDataSet();
            followed.OldDataSet = old;
            RaiseInputDataSetFollowed(followed);
        }
        return;
    }
    // An input in another tracking mode does not take the new set. If it still waits for a certain
    // set, the arrival is used to try that id again.
    if (!input.GetPendingDataSetId().isNull())
        BindInput(&input, input.GetSource(), input.GetPendingDataSetId(), true, false);
}

// Writes the input's state in the form LoadInput reads back when a deletion is undone. It has to
// be taken before the input is bound to something else; the caller hands the document on to a
// listener.
std::unique_ptr<QDomDocument> ZDataBundle::SaveInputState(const ZDataInput* input) const
{
    auto document = std::make_unique<QDomDocument>();
    QDomElement element = document->createElement(QStringLiteral("BundleInputSaveState"));
    document->appendChild(element);
    SaveInput(input, element);
    return document;
}

// The list owns the listener, and the returned pointer is good only until the listener is removed.
// New ones go to the end, and FindListener relies on that order.
ZRecoverableDataListener*
ZDataBundle::AppendListener(std::unique_ptr<ZRecoverableDataListener> listener)
{
    m_listeners.push_back(std::move(listener));
    return m_listeners.back().get();
}

// Only tracking mode 3 looks up the current set. In other modes, mode 1 included, the id stays
// null and the input keeps its source without being given a set.
void ZDataBundle::BindToCurrentDataSet(ZDataInput& input)
{
    QUuid id;
    if (input.GetTrackingMode() == kFollowLatest)
        input.GetCurrentDataSetId(id);
    BindInput(&input, input.GetSource(), id, true, false);
}

void ZDataBundle::OnInputDataSetDeleted(ZDataInput& input, ZData::ZDataSetDeletedEventArgs& args)
{
    ZData::IDataInfo* set = input.GetDataSet();
    if (!set)
        return;
    const QUuid id = set->GetDataSetID();
    // If the deletion can be undone, a listener keeps the id and the input's state. It is created
    // while the input still holds the set, since the binding at the end would change what is
    // saved.
    if (args.keep) {
        auto listener = std::make_unique<ZRecoverableDataListener>(this, input.GetInputIndex());
        listener->WatchDataSet(input.GetSource(), id, SaveInputState(&input));
        AppendListener(std::move(listener));
    }
    ZData::ZInputDataSetDeletedEventArgs deleted;
    deleted.Input = input.GetInputIndex();
    deleted.DataSetId = id;
    deleted.DataSet = set;
    deleted.Recoverable = args.keep;
    // Raised before the input is bound again, so handlers still find the deleted set on it.
    RaiseInputDataSetDeleted(deleted);
    BindToCurrentDataSet(input);
}

// Units ------------------------------------------------------------------------------------------

void ZDataBundle::OnInputUnitChanged(ZDataInput& input, ZData::ZUnitChangedEventArgs& args)
{
    // A converter turns the source's base unit into the unit shown. Without one there is no
    // conversion to adjust, and a change with a conversion flag is left alone.
    ZUnitConverterAdapter* converter = FindUnitConverter(&input);
    if (args.conversionFlag != 0 || !converter)
        return;
    ZUnitConversion* conversion = converter->GetUnitConversion();
    const qint32 oldBase = conversion->GetFromUnit();
    const qint32 oldConverter = conversion->GetToUnit();
    // The listener remembers the unit shown until now, which OnSourceUnitChanged puts back later.
    auto listener = std::make_unique<ZRecoverableDataListener>(this, input.GetInputIndex());
    listener->WatchUnit(input.GetSource(), oldConverter);
    // Must come before the new listener is appended. The search starts with the newest, so
    // afterwards it would find the new listener and suspend that one instead of its predecessor.
    SuspendListener(ZRecoverableDataListener::BaseUnitChange, input.GetInputIndex());
    AppendListener(std::move(listener));

    {
        // Both units change within one hold, and the events and the rebuild follow once it has
        // ended.
        InputReadersHold hold(*this);
        conversion->SetFromUnit(args.newUnit);
        // The shown unit is kept if it still fits. With A shown as B, a change to C of the same
        // group keeps B; with A shown as A, nothing was converted and C is shown. A unit of
        // another group replaces the shown one in any case.
        if (!UnitsInSameGroup(args.oldUnit, args.newUnit) || oldBase == oldConverter)
            conversion->SetToUnit(args.newUnit);
    }
    const qint32 nowConverter = conversion->GetToUnit();
    const qint32 nowBase = conversion->GetFromUnit();
    // If the old base, the old shown and the new shown unit are all the custom text unit, the
    // event is raised although the code is the same.
    if (nowConverter != oldConverter ||
        (oldConverter == kCustomTextUnit && oldBase == kCustomTextUnit &&
         nowConverter == kCustomTextUnit)) {
        ZData::ZInputUnitChangedEventArgs changed;
        changed.Input = input.GetInputIndex();
        changed.OldUnit = oldConverter;
        changed.NewUnit = nowConverter;
        RaiseInputUnitChanged(changed);
    }
    if (nowBase != oldBase) {
        ZData::ZInputUnitChangedEventArgs changed;
        changed.Input = input.GetInputIndex();
        changed.OldUnit = oldBase;
        changed.NewUnit = nowBase;
        RaiseInputBaseUnitChanged(changed);
    }
    // The values change with the unit, so all points are announced as removed and queued again.
    // This comes after the unit events, while SetUnitOfInput rebuilds before its event.
    if (input.IsConnected())
        Rebuild(UnitChangedReason);
}

// Changes only the shown unit and leaves the base unit alone. The result is 0 in every case, so it
// does not tell whether anything changed; the event does.
int ZDataBundle::SetUnitOfInput(ZDataInput* input, int unit)
{
    ZUnitConverterAdapter* converter = FindUnitConverter(input);
    if (!converter)
        return 0;
    ZUnitConversion* conversion = converter->GetUnitConversion();
    const qint32 old = conversion->GetToUnit();
    if (old == unit)
        return 0;
    {
        InputReadersHold hold(*this);
        conversion->SetToUnit(unit);
    }
    // The error inputs take the same unit. Then the points are queued again and the statistics of
    // an existing set are recalculated before listeners hear of the new unit.
    input->SetErrorInputsUnit(unit);
    if (input->IsConnected())
        Rebuild(UnitChangedReason);
    if (input->GetDataSet())
        input->RecalculateStatistics(true);
    ZData::ZInputUnitChangedEventArgs changed;
    changed.Input = input->GetInputIndex();
    changed.OldUnit = old;
    changed.NewUnit = unit;
    RaiseInputUnitChanged(changed);
    return 0;
}

void ZDataBundle::OnInputDataTypeChanged(ZDataInput& input,
                                         ZData::ZUserEnteredDataTypeChangedEventArgs& args)
{
    // Only the converter learns of the new type here; an input without one is left as it is, and
    // no event or rebuild follows from this method.
    if (ZUnitConverterAdapter* converter = FindUnitConverter(&input))
        converter->SetValueType(args.newType);
}

// Sources ----------------------------------------------------------------------------------------

void ZDataBundle::OnInputDataSourceDeleted(ZDataInput& input,
                                           ZData::ZDataSourceDeletedEventArgs& args)
{
    // While the bundle closes, the deletion of a source must not start new bindings or listeners.
    if (!input.GetSource() || m_closing)
        return;
    if (args.undoable) {
        // The set id and the state are read before the input is unbound below, as they describe
        // what an undo has to bring back.
        const QUuid id = input.GetDataSet() ? input.GetDataSet()->GetDataSetID() : QUuid();
        auto listener = std::make_unique<ZRecoverableDataListener>(this, input.GetInputIndex());
        listener->WatchDataSource(input.GetSource(), id, SaveInputState(&input));
        AppendListener(std::move(listener));
    }
    // Unlike a deleted data set, the source is taken off before the event. The input no longer
    // knows it by then, so the event carries the one from the arguments.
    BindInput(&input, nullptr, QUuid(), true, false);
    ZData::ZInputDataSourceDeletedEventArgs deleted;
    deleted.Input = input.GetInputIndex();
    deleted.Source = args.source;
    deleted.Recoverable = args.undoable;
    RaiseInputDataSourceDeleted(deleted);
}

void ZDataBundle::OnInputDataSourceTypeChanging(ZDataInput& input,
                                                ZData::ZDataSourceTypeChangingArgs& args)
{
    // The report comes before and after the change, and only the first is handled here; the
    // listener made below deals with the rest.
    if (args.afterChange)
        return;
    // Null if the replacement is not known. The input is then left without a source, and the
    // listener gets no state to load.
    ZData::IDataSource* replacement = FindSource(args.replacement.EUID());
    ZData::ZInputDataSourceTypeChangingEventArgs changing;
    changing.Input = input.GetInputIndex();
    changing.OldSource = input.GetSource();
    changing.NewSource = replacement;
    changing.OldDataSetId = input.GetDataSet() ? input.GetDataSet()->GetDataSetID() : QUuid();
    auto listener = std::make_unique<ZRecoverableDataListener>(this, input.GetInputIndex());
    if (replacement)
        listener->WatchTypeChange(replacement, SaveInputState(&input));
    else
        listener->WatchTypeChange(nullptr, nullptr);
    // The earlier listener is suspended before the new one joins the list, since the search would
    // otherwise stop at the new one.
    SuspendListener(ZRecoverableDataListener::SourceTypeChange, input.GetInputIndex());
    AppendListener(std::move(listener));
    BindInput(&input, replacement, args.replacement.DataSetID(), false, true);
    // Read after the binding, while the old id above had to be read before it.
    changing.NewDataSetId = input.GetDataSet() ? input.GetDataSet()->GetDataSetID() : QUuid();
    RaiseInputDataSourceTypeChanging(changing);
}

void ZDataBundle::OnInputIndependentTypeChanged(
    ZDataInput& input, ZData::ZIndependentVariableTypeChangedEventArgs& args)
{
    if (m_frozen)
        return;
    ZDataToken token;
    input.GetDataToken(token);
    // The loop runs over a copy of the list, so it is not disturbed if an association call changes
    // the bundle's own list.
    for (ZData::IDataSource* source : QList<ZData::IDataSource*>(m_ownedSources)) {
        auto* axis = dynamic_cast<ZData::IIndependentMeasurement*>(source);
        if (!axis)
            continue;
        const qint32 type = axis->GetIndependentVariableType();
        // An axis of the old type lets go of the input's token and one of the new type takes it.
        // If both types are equal neither branch applies, and axes of other types are not touched.
        if (type == args.oldType && type != args.newType)
            axis->RemoveAssociation(token);
        else if (type != args.oldType && type == args.newType)
            axis->AddAssociation(token);
    }
}

void ZDataBundle::OnInputSourceReplaced(ZDataInput& input, ZData::IDataSource* oldSource,
                                        bool follow, bool extra)
{
    // A new source can change the number of inputs that count or the sampling mode, so the
    // alignment, the selections and the preview are renewed before an event goes out. Handlers
    // then find the input settled.
    ResolveAlignment();
    ApplyInputSelectionSet(&input);
    UpdateInputPreview(&input);
    // One of two events is raised, not both: a replacement carries the extra flag, a plain change
    // does not.
    if (follow) {
        ZData::ZInputDataSourceReplacedEventArgs replaced;
        replaced.Input = input.GetInputIndex();
        replaced.NewSource = input.GetSource();
        replaced.OldSource = oldSource;
        replaced.Flag = extra;
        RaiseInputDataSourceReplaced(replaced);
        return;
    }
    ZData::ZInputDataSourceChangedEventArgs changed;
    changed.Input = input.GetInputIndex();
    changed.NewSource = input.GetSource();
    changed.OldSource = oldSource;
    RaiseInputDataSourceChanged(changed);
}

void ZDataBundle::OnInputDataSetReplaced(ZDataInput& input, ZData::IDataInfo* oldDataSet)
{
    // The data set brings its own sampling mode, which can switch alignment off. No points are
    // queued here; the event tells listeners of the new set.
    ResolveAlignment();
    ApplyInputSelectionSet(&input);
    UpdateInputPreview(&input);
    ZData::ZInputDataSetChangedEventArgs changed;
    changed.Input = input.GetInputIndex();
    changed.DataSetId = input.GetDataSet() ? input.GetDataSet()->GetDataSetID() : QUuid();
    changed.NewDataSet = input.GetDataSet();
    changed.OldDataSet = oldDataSet;
    RaiseInputDataSetChanged(changed);
}

// Data changes
// -------------------------------------------------------------------------------------

void ZDataBundle::OnInputDataChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args)
{
    ZData::IDataSource* source = input.GetSource();
    // These changes skip the queue and are announced at once, with the indexes as the input gave
    // them. Changes of a measurement's values go through the queue below.
    const bool direct = (source && !IsMeasurementSourceType(source->GetSourceType())) ||
                        args.kind == ZData::Attribute_Selection ||
                        args.kind == ZData::Attribute_Exclusion ||
                        args.kind == ZData::Attribute_Preview;
    if (direct) {
        ZData::ZBundleDataChangedEventArgs announced;
        announced.FirstIndex = args.first;
        announced.LastIndex = args.last;
        announced.PreviousLastIndex = m_lastIndex;
        announced.ChangeKind = args.kind;
        announced.RecordKind = kInputChangeKind;
        announced.RecordReason = args.kind;
        announced.Flag = args.replay;
        // The previews go before the event, and the mark holds only while it is raised, as it does
        // for a queued record.
        if (args.finishingRun) {
            RemovePreviewAdapters();
            m_inputsWereReset = true;
        }
        m_changesWhileCollecting = IsStartingCollection();
        RaiseBundleDataChanged(announced);
        m_changesWhileCollecting = false;
        m_inputsWereReset = false;
        return;
    }
    m_drained = false;
    // For an input without handled points the -1 becomes NoIndex, and adding one wraps to 0, so
    // the work starts at its first point.
    const quint32 lastIndex = quint32(input.GetLastIndex());
    quint32 start = lastIndex + 1;
    const qint32 largest = GetMaxLastIndex();
    if (lastIndex != ZData::NoIndex) {
        // The change is given in the input's own indexes, while the queue works in the bundle's.
        // If last index 49 maps to 98, a change from 60 touches known points; should 60 map back
        // to 30, the start is 30 instead of 50. A point that maps to nothing starts from 0.
        const quint32 mapped = input.MapIndex(lastIndex, true);
        if (mapped != ZData::NoIndex && quint32(args.first) <= mapped) {
            quint32 back = input.ReverseMapIndex(quint32(args.first));
            if (back == ZData::NoIndex)
                back = 0;
            start = std::min(start, back);
        }
    }
    const quint32 ownFlag = args.replay ? quint32(OwnFlag) : 0u;
    bool overlap = false;
    qint32 resetIndex = -1;
    if (args.kind == ZData::Deleted) {
        // A deletion makes two records: this removal goes to the front and cuts the references,
        // and the change queued at the end fills what follows. It needs no truncation of its own.
        QueueChange(start, quint32(args.last), kInputChangeKind, kRemovedReason, -1, ownFlag);
    } else if (largest != -1 && start <= quint32(largest)) {
        // The change reaches into points that some input has already handled. With start 30 and
        // largest 49, everything after 29 is cut before it is filled again.
        overlap = true;
        resetIndex = qint32(start) - 1;
    }
    qint32 reason = args.kind == ZData::Deleted ? kChangedReason : args.kind;
    // While a collection runs, appended points are treated as changed ones.
    if (reason == kAppendedReason && m_inputReset)
        reason = kChangedReason;
    quint32 flags = IsStartingCollection() ? quint32(ArrivedWhileStarting) : 0u;
    if (overlap)
        flags |= TruncateFirst;
    // The end of a run replaces everything known so far: start 0 with reset index -1 empties the
    // bundle first. The mark on the input tells PrepareHeadRecord whose preview to remove.
    if (args.finishingRun) {
        input.SetPreviewReset(true);
        flags |= TruncateFirst | InputWasReset;
        start = 0;
        resetIndex = -1;
        reason = kChangedReason;
    }
    flags |= ownFlag;
    QueueChange(start, quint32(args.last), kInputChangeKind, reason, resetIndex, flags);
}

void ZDataBundle::OnInputDataChangedDirect(ZDataInput&, ZData::ZDataChangedEventArgs& args)
{
    // Nothing is queued or mapped here; the indexes go out as the input reported them.
    ZData::ZBundleDataChangedEventArgs announced;
    announced.FirstIndex = args.first;
    announced.LastIndex = args.last;
    announced.PreviousLastIndex = m_lastIndex;
    announced.ChangeKind = args.kind;
    announced.RecordKind = kInputChangeKind;
    announced.RecordReason = args.kind;
    announced.Flag = args.replay;
    RaiseBundleDataChanged(announced);
}

void ZDataBundle::SetAllInputsReadMode(bool)
{
    ApplyReadMode();
}

void ZDataBundle::OnInputCollectionStarted(ZDataInput&)
{
    // The state is set before the rebuild and the read mode, which depend on it. The rebuild
    // queues nothing for this reason, so the first points come with the data changes of the new
    // collection.
    m_allInputsCleared = false;
    m_inputReset = true;
    Rebuild(InputReset);
    ApplyReadMode();
}

void ZDataBundle::OnInputCollectionStopped(ZDataInput& input)
{
    // Only the input that stops last gets past this loop; until then the bundle counts as still
    // collecting.
    for (const auto& other : m_inputs) {
        if (!other->IsCollectionStopped()) {
            m_allInputsCleared = false;
            return;
        }
    }
    // Must be set before the flush below: in burst mode 1 a step announces its points only in this
    // state.
    m_allInputsCleared = true;
    m_inputReset = false;
    // With all last indexes at -1, the first index queued below becomes 0, so the record covers
    // every point to an open end.
    for (const auto& other : m_inputs)
        other->SetLastIndex(-1);
    QueueChange(quint32(input.GetLastIndex()) + 1, ZData::NoIndex, kInputChangeKind,
                m_burstMode == 0 ? kChangedReason : kBurstReason);
    // The collected points are worked through now and not left to the timer. The read mode is
    // renewed only afterwards.
    FlushChanges();
    ApplyReadMode();
}

void ZDataBundle::OnInputStatsChanged(ZDataInput&, ZData::ZDataStatsEventArgs& args)
{
    RaiseInputDataStats(args);
}

void ZDataBundle::OnInputNumberFormatterChanged(ZDataInput&,
                                                ZData::ZInputNumberFormatterChangedEventArgs& args)
{
    RaiseInputNumberFormatterChanged(args);
}

void ZDataBundle::OnInputErrorOptionsChanged(ZDataInput&,
                                             ZData::ZErrorOptionsChangedEventArgs& args)
{
    RaiseErrorOptionsChanged(args);
}

// Compares how far each input has been handled, not how many points it has. The result is -1 when
// no input has got anywhere.
int ZDataBundle::GetMaxLastIndex() const
{
    qint32 largest = -1;
    for (const auto& input : m_inputs) {
        const qint32 last = input->GetLastIndex();
        if (last != -1 && last > largest)
            largest = last;
    }
    return largest;
}

// Listeners
// ----------------------------------------------------------------------------------------

int ZDataBundle::FindListener(qint32 kind, qint32 input) const
{
    // Searched from the newest to the oldest, so of several listeners for the same kind and input
    // the latest is found. Suspending and resuming work like a stack because of this.
    for (int i = int(m_listeners.size()) - 1; i >= 0; --i) {
        const ZRecoverableDataListener& listener = *m_listeners[size_t(i)];
        if (listener.GetKind() == kind && listener.GetInputIndex() == input)
            return i;
    }
    return -1;
}

// Call this before appending a newer listener for the same input. Nothing happens if there is
// none.
void ZDataBundle::SuspendListener(qint32 kind, qint32 input)
{
    const int found = FindListener(kind, input);
    if (found >= 0)
        m_listeners[size_t(found)]->Suspend();
}

// Call this after the newer listener has been removed, so that the search reaches the one
// suspended beneath it.
void ZDataBundle::ResumeListener(qint32 kind, qint32 input)
{
    const int found = FindListener(kind, input);
    if (found >= 0)
        m_listeners[size_t(found)]->Resume();
}

// Destroys the listener, so the reference is dead afterwards: handlers call this last and copy
// beforehand what they still need. A listener that is not in the list is ignored.
void ZDataBundle::RemoveRecoverableListener(ZRecoverableDataListener& listener)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->get() != &listener)
            continue;
        // Taken out of the list first: its destruction unsubscribes it.
        std::unique_ptr<ZRecoverableDataListener> doomed = std::move(*it);
        m_listeners.erase(it);
        // Leaves at once, as the erasure has made the iterator unusable. The listener is destroyed
        // on the way out, when the list no longer holds it.
        return;
    }
}

void ZDataBundle::RemoveListener(ZRecoverableDataListener& listener)
{
    RemoveRecoverableListener(listener);
}

// The listener keeps an index and not a pointer, so the answer is whatever input stands at that
// index now. The handlers test it before use.
ZDataInput* ZDataBundle::ListenerInput(const ZRecoverableDataListener& listener) const
{
    return InputAt(listener.GetInputIndex());
}

void ZDataBundle::OnDataSetUndeleted(ZRecoverableDataListener& listener,
                                     ZData::ZDataSetUndeletedEventArgs&)
{
    // Loads the state saved at the deletion, which can bind the input to its set again. The event
    // goes out only if the set really differs, and the listener is removed in either case, since
    // its task is over.
    if (ZDataInput* input = ListenerInput(listener)) {
        const QDomElement saved = listener.GetSavedState();
        ZData::IDataInfo* old = input->GetDataSet();
        LoadInput(input, saved);
        if (input->GetDataSet() != old) {
            ZData::ZInputDataSetChangedEventArgs restored;
            restored.Input = input->GetInputIndex();
            restored.DataSetId =
                input->GetDataSet() ? input->GetDataSet()->GetDataSetID() : QUuid();
            restored.NewDataSet = input->GetDataSet();
            restored.OldDataSet = old;
            RaiseInputDataSetRestored(restored);
        }
    }
    RemoveRecoverableListener(listener);
}

void ZDataBundle::OnDataSetDeletedFinally(ZRecoverableDataListener& listener,
                                          ZData::ZDataSetDeletedEventArgs& args)
{
    if (ZDataInput* input = ListenerInput(listener)) {
        ZData::ZInputDataSetDeletedEventArgs deleted;
        deleted.Input = input->GetInputIndex();
        deleted.DataSetId = args.dataSetId;
        deleted.DataSet = args.dataSet;
        // The set was already reported as recoverable when it was deleted. This second event says
        // that it will not come back.
        deleted.Recoverable = false;
        RaiseInputDataSetDeleted(deleted);
    }
    RemoveRecoverableListener(listener);
}

void ZDataBundle::OnDataSourceUndeleted(ZRecoverableDataListener& listener,
                                        ZData::ZDataSourceUndeletedEventArgs&)
{
    if (ZDataInput* input = ListenerInput(listener)) {
        const QDomElement saved = listener.GetSavedState();
        ZData::IDataSource* old = input->GetSource();
        LoadInput(input, saved);
        // The old source is compared after loading, so listeners hear of a restoration only if the
        // input has really changed its source.
        if (input->GetSource() != old) {
            const QUuid restoredId =
                input->GetDataSet() ? input->GetDataSet()->GetDataSetID() : QUuid();
            // Time inputs that have no data are bound to the restored set as well, so the values
            // get their time back. Those still connected keep their set.
            if (!restoredId.isNull()) {
                for (const auto& other : m_inputs) {
                    if (other->IsTimeMeasurementSource() && !other->IsConnected())
                        BindInput(other.get(), other->GetSource(), restoredId, true, false);
                }
            }
            ZData::ZInputDataSourceChangedEventArgs restored;
            restored.Input = input->GetInputIndex();
            restored.NewSource = input->GetSource();
            restored.OldSource = old;
            RaiseInputDataSourceRestored(restored);
        }
    }
    RemoveRecoverableListener(listener);
}

void ZDataBundle::OnDataSourceDeletedFinally(ZRecoverableDataListener& listener,
                                             ZData::ZDataSourceDeletedEventArgs& args)
{
    if (ZDataInput* input = ListenerInput(listener)) {
        ZData::ZInputDataSourceDeletedEventArgs deleted;
        deleted.Input = input->GetInputIndex();
        deleted.Source = args.source;
        // Follows the earlier event, which called the same source recoverable; from here on there
        // is no state left to restore.
        deleted.Recoverable = false;
        RaiseInputDataSourceDeleted(deleted);
    }
    RemoveRecoverableListener(listener);
}

void ZDataBundle::OnDataSourceTypeChanged(ZRecoverableDataListener& listener,
                                          ZData::ZDataSourceTypeChangingArgs& args)
{
    // Copied now because the listener is gone by the time the index is needed for resuming.
    const qint32 inputIndex = listener.GetInputIndex();
    if (ZDataInput* input = ListenerInput(listener)) {
        ZData::ZInputDataSourceTypeChangingEventArgs changing;
        changing.Input = inputIndex;
        changing.OldSource = input->GetSource();
        changing.NewSource = FindSource(args.replacement.EUID());
        // The old source and set id are taken before the state is loaded and the new id after it,
        // so the event shows both sides of the change.
        changing.OldDataSetId = input->GetDataSet() ? input->GetDataSet()->GetDataSetID() : QUuid();
        LoadInput(input, listener.GetSavedState());
        changing.NewDataSetId = input->GetDataSet() ? input->GetDataSet()->GetDataSetID() : QUuid();
        RaiseInputDataSourceTypeChanging(changing);
    }
    // The order matters: the search finds the newest listener, so this one has to leave the list
    // before its suspended predecessor can be found and resumed.
    RemoveRecoverableListener(listener);
    ResumeListener(ZRecoverableDataListener::SourceTypeChange, inputIndex);
}

void ZDataBundle::OnSourceUnitChanged(ZRecoverableDataListener& listener,
                                      ZData::ZUnitChangedEventArgs& args)
{
    const qint32 inputIndex = listener.GetInputIndex();
    ZDataInput* input = ListenerInput(listener);
    ZUnitConverterAdapter* converter = FindUnitConverter(input);
    if (converter) {
        ZUnitConversion* conversion = converter->GetUnitConversion();
        const qint32 oldBase = conversion->GetFromUnit();
        const qint32 oldConverter = conversion->GetToUnit();
        {
            InputReadersHold hold(*this);
            conversion->SetFromUnit(args.newUnit);
            // Puts back the shown unit that OnInputUnitChanged remembered, now over the new base
            // unit.
            conversion->SetToUnit(listener.GetUnit());
        }
        if (conversion->GetToUnit() != oldConverter) {
            ZData::ZInputUnitChangedEventArgs changed;
            changed.Input = inputIndex;
            // Handlers get -1 here in place of the former shown unit, so they cannot tell from
            // this event what was shown before.
            changed.OldUnit = -1;
            changed.NewUnit = conversion->GetToUnit();
            RaiseInputUnitChanged(changed);
        }
        if (conversion->GetFromUnit() != oldBase) {
            ZData::ZInputUnitChangedEventArgs changed;
            changed.Input = inputIndex;
            changed.OldUnit = oldBase;
            changed.NewUnit = conversion->GetFromUnit();
            RaiseInputBaseUnitChanged(changed);
        }
        // The values depend on both units, so a connected input makes the bundle queue all points
        // again. An unconnected one has none to convert.
        if (input->IsConnected())
            Rebuild(UnitChangedReason);
    }
    // As for a type change, this listener is removed first, so that resuming reaches the one
    // suspended when it was created.
    RemoveRecoverableListener(listener);
    ResumeListener(ZRecoverableDataListener::BaseUnitChange, inputIndex);
}
