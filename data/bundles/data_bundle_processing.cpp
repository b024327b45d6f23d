// How a bundle turns its inputs' changes into its own: the queue of change records and its
// merging, the alignment of inputs under one point index (the reference input, the inputs'
// reference storages, the step that fills them within a time budget), rebuilding, and the
// announcement of the points each step finished.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/aligned_read_window.h"
#include "data/bundles/data_input.h"
#include "data/bundles/interpolation.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_repository.h"
#include "data/repository/repository_run_control.h"
#include "foundation/data_source_types.h"
#include "foundation/timer.h"

#include <QDebug>

#include <algorithm>

namespace {

// Modes of alignment.
constexpr qint32 kUnaligned = 1;
// A reference point that an input has no value for gets an empty value with index -1, so the point
// indexes of the inputs stay equal.
constexpr qint32 kWithGaps = 2;
// A missing value is computed from the input's window instead. Where that fails, the point stays
// incomplete.
constexpr qint32 kInterpolated = 3;
// A run recorded in this sampling mode leaves its inputs unaligned.
constexpr qint32 kUnalignedSamplingMode = 2;
// About eleven and a half days, so in a flush a step ends because its work is done and not because
// its time is up.
constexpr double kFlushBudgetMs = 1e9;
// A step with fewer points than this left to align reads through the inputs themselves: copying
// their windows would read more than the points need.
constexpr quint32 kCopiedWindowPoints = 2000;

// One aligned input during a step: its window copy, and the number of references it holds
// (stored and waiting), which only its own appends change while the step runs.
struct AlignedSlot {
    // The count is taken once here and then kept by Append, so the loop over the points need not
    // ask the input for it. Without a reference storage filled stays 0 and is not used.
    AlignedSlot(ZDataInput& in, ZAlignedReadWindow& readWindow)
        : input(&in), window(&readWindow), counted(in.HasReferenceStorage())
    {
        if (counted)
            filled = input->MappedCount() + quint32(input->GetWriteCacheCount());
    }
    // The number of references held is also the index of the next one to append: with 500 held,
    // points 0 to 499 are there and point 500 comes next.
    quint32 Filled() const
    {
        return counted ? filled : input->MappedCount() + quint32(input->GetWriteCacheCount());
    }
    void Append(const ZDataValue& value, qint32 inputIndex)
    {
        // A cache count of 1 after the append means that this value is alone in the cache, so the
        // earlier ones have gone to the storage or there were none waiting. Only then is the
        // number asked for again; otherwise one more is exact.
        input->AppendReference(value, inputIndex);
        // A full write cache went to the storage first, which may have refused the batch.
        if (counted && input->GetWriteCacheCount() == 1)
            filled = input->MappedCount() + quint32(input->GetWriteCacheCount());
        else
            ++filled;
    }

    ZDataInput* input;
    ZAlignedReadWindow* window;
    bool counted;
    quint32 filled = 0;
};

// One aligned input at the reference's point i, whose independent value is v: the matching value,
// a gap or an interpolated value is appended unless the input already holds point i; all turns
// false when the input does not reach v. False when the value cannot be interpolated: the step
// stops at this point.
bool AlignSlotAt(AlignedSlot& slot, quint32 i, const ZDataValue& v, bool gaps, double tolerance,
                 bool& all)
{
    ZAlignedReadWindow& window = *slot.window;
    quint32 j = ZData::NoIndex;
    ZDataValue d;
    const quint32 found = window.FindByIndependent(v, j, d);
    if (found != ZData::ValueNotFound) {
        // Points that an earlier step or record has filled are kept. With 10 references held,
        // point 7 is skipped and point 10 is appended.
        if (i >= slot.Filled())
            slot.Append(d, qint32(j));
        return true;
    }
    ZDataValue lastX;
    // An input without a last independent value has nothing to compare with yet. It returns true
    // so that the other inputs still get this point, while all keeps the common last index from
    // moving.
    if (window.GetLastIndependent(lastX) != ZData::NoError) {
        all = false;
        return true;
    }
    // Beyond the input's last x the value may still arrive, so neither a gap nor an interpolated
    // value is written. This test must come before both, or a late value would find its place
    // taken.
    if (FuzzyCompare(v.ToDouble(), lastX.ToDouble(), tolerance) > 0) {
        all = false;
        return true;
    }
    // Tested only after the reach of the input, so that all is also judged for points whose
    // reference is already stored.
    if (i < slot.Filled())
        return true;
    if (gaps) {
        slot.Append(ZDataValue(), -1);
        return true;
    }
    ZDataValue interpolated;
    if (ZInterpolationController::InterpolateInputAt(interpolated, window, v) != ZData::NoError)
        return false;
    // The index is asked for after the interpolation has run. Rebuild sets it back to -1 for each
    // input.
    slot.Append(interpolated, slot.input->GetInterpolationIndex());
    return true;
}

// -1 (all bits) stays -1.
quint32 Before(quint32 index)
{
    // Index 0 gives -1 as well, because the unsigned subtraction wraps to all bits. A removal that
    // starts at the first point therefore leaves no valid index.
    return index == ZData::NoIndex ? ZData::NoIndex : index - 1;
}

} // namespace

// The queue --------------------------------------------------------------------------------------

void ZDataBundle::QueueChange(quint32 first, quint32 last, qint32 kind, qint32 reason,
                              qint32 resetIndex, quint32 flags)
{
    // A change that arrives in one of these states is dropped, not kept for later. CatchUp can
    // afterwards queue the points beyond those already handled.
    if (m_updatesSuspended || m_clearingInputs || m_updatesHeld || m_frozen)
        return;
    // Widens the record to cover both ranges: 10 to 20 merged with 5 to 30 gives 5 to 30. An end
    // that is NoIndex is left alone, and since NoIndex is the largest unsigned number, a new last
    // of NoIndex makes the record open-ended.
    const auto mergeRange = [first, last](ChangeRecord& record) {
        if (record.first != ZData::NoIndex && first < record.first)
            record.first = first;
        if (record.last != ZData::NoIndex && last > record.last)
            record.last = last;
    };
    // Removals go to the front, ahead of changes already waiting, so the references are cut back
    // before anything is filled again. A removal joins another one only if that heads the queue
    // and has the same OwnFlag.
    if (kind == kInputChangeKind && reason == kRemovedReason) {
        ChangeRecord* head = m_queue.empty() ? nullptr : m_queue.front().get();
        if (head && head->kind == kInputChangeKind && head->reason == kRemovedReason &&
            (head->flags & OwnFlag) == (flags & OwnFlag)) {
            mergeRange(*head);
            head->flags |= flags;
        } else {
            auto record = std::make_unique<ChangeRecord>();
            *record = ChangeRecord{first, last, kind, reason, flags, false, resetIndex};
            m_queue.push_front(std::move(record));
        }
    } else {
        ChangeRecord* tail = m_queue.empty() ? nullptr : m_queue.back().get();
        // Only the tail can take a change, which keeps the order of the others. A tail with reason
        // 0, 5, 6 or 7 takes any reason; another takes only an equal or higher one, so a tail with
        // reason 3 takes a 4 but a 2 starts a new record.
        const bool merges = tail && tail->kind == kind &&
                            (tail->flags & OwnFlag) == (flags & OwnFlag) &&
                            (tail->reason == 0 || tail->reason == 5 || tail->reason == 6 ||
                             tail->reason == 7 || reason >= tail->reason);
        if (merges) {
            mergeRange(*tail);
            // A record already in work must be prepared again, since references it has filled are
            // to be cut. The lower reset index wins and -1 means everything: 40 merged with 25
            // gives 25, and -1 stays -1 whatever comes. A tail without the flag has no valid reset
            // index, so the new one is taken as it is.
            if (flags & TruncateFirst) {
                tail->inProgress = false;
                if (!(tail->flags & TruncateFirst) || resetIndex == -1 ||
                    (tail->resetIndex != -1 && resetIndex < tail->resetIndex))
                    tail->resetIndex = resetIndex;
            }
            tail->reason = reason;
            tail->flags |= flags;
        } else {
            auto record = std::make_unique<ChangeRecord>();
            *record = ChangeRecord{first, last, kind, reason, flags, false, resetIndex};
            m_queue.push_back(std::move(record));
        }
    }
    // The work is left to the timer, so changes that arrive before it fires can still merge into
    // one record.
    m_processingTimer->Start(1);
}

void ZDataBundle::ClearChangeQueue()
{
    m_queue.clear();
}

// Ends the work on a record and destroys it, so callers read its flags before this call. With null
// nothing is removed, but the drained state and the timer are still brought into line with the
// queue.
void ZDataBundle::PopRecord(ChangeRecord* record)
{
    // The record, not whatever heads the queue now: a handler of the step's event may have put
    // a removal in front.
    const auto found = std::find_if(m_queue.begin(), m_queue.end(),
                                    [record](const auto& entry) { return entry.get() == record; });
    if (found != m_queue.end())
        m_queue.erase(found);
    // FlushChanges loops until this is true, and ProcessStep announces the held statistics when it
    // is.
    m_drained = m_queue.empty();
    if (m_drained)
        m_processingTimer->Stop();
    // The mark set by PrepareHeadRecord holds through the announcement of its own record and must
    // not reach the next one.
    m_inputsWereReset = false;
}

void ZDataBundle::OnProcessingTimer(ZTimer&, ZTimerElapsedEventArgs&)
{
    ProcessStep();
}

void ZDataBundle::ProcessStep()
{
    // m_processing stops re-entry: a handler of an event raised by a step may cause another step,
    // which would work on the same record and windows.
    if (m_frozen || m_updatesSuspended || m_clearingInputs || m_updatesHeld || m_processing)
        return;
    m_processing = true;
    const bool commonRange = m_rangeMode == 1;
    switch (m_effectiveAlignmentMode) {
    case kUnaligned:
        ProcessUnaligned(commonRange);
        break;
    case kWithGaps:
        ProcessAligned(true, commonRange);
        break;
    case kInterpolated:
        ProcessAligned(false, commonRange);
        break;
    default:
        break;
    }
    m_processing = false;
    // Statistics held back by the inputs go out when the queue has run empty, not after each
    // partial step.
    if (m_drained)
        AnnounceHeldStatistics();
}

void ZDataBundle::AnnounceHeldStatistics()
{
    for (const auto& input : m_inputs)
        input->AnnounceStatsHeldForBundle();
}

// Runs the steps in the caller instead of waiting for the timer, until the queue is empty or a
// state forbids going on. The timer is stopped even when the call returns early.
void ZDataBundle::FlushChanges()
{
    m_processingTimer->Stop();
    if (m_updatesHeld || m_updatesSuspended || m_clearingInputs)
        return;
    const double budget = m_timeBudget;
    // The steps read the budget from the member, so it is replaced for the loop and must be put
    // back on the way out. The loop is therefore left with break and not with return.
    m_timeBudget = kFlushBudgetMs;
    // Cleared first, so that at least one step is tried even if the last one had left the bundle
    // drained.
    m_drained = false;
    while (!m_drained) {
        // In each of these states ProcessStep would do nothing and m_drained would stay false, so
        // without this test the loop would not end.
        if (m_updatesHeld || m_frozen || m_processing || m_updatesSuspended || m_clearingInputs ||
            m_effectiveAlignmentMode < kUnaligned || m_effectiveAlignmentMode > kInterpolated)
            break;
        ProcessStep();
        // Nothing queued: nothing left to do.
        if (m_queue.empty())
            m_drained = true;
    }
    m_timeBudget = budget;
    if (m_drained)
        AnnounceHeldStatistics();
}

void ZDataBundle::CatchUp()
{
    const int largest = GetMaxInputCount();
    if (largest <= 0)
        return;
    // With a common range the work resumes after the last point all inputs share, otherwise after
    // the last one announced. With 99 announced and a largest count of 150, points 100 to 149 are
    // queued.
    const qint32 from = (m_rangeMode == 1 ? m_lastIndex : m_lastReportedIndex) + 1;
    QueueChange(quint32(from), quint32(largest - 1), UpdatesReleased, 0);
    FlushChanges();
}

int ZDataBundle::GetMaxInputCount(bool committed) const
{
    quint32 largest = 0;
    for (const auto& input : m_inputs)
        largest = std::max(largest, committed ? input->GetCommittedCount() : input->GetCount());
    return int(largest);
}

// Turns a record into the event the listeners get. The record must outlive the call, which is why
// the steps pop it only afterwards.
void ZDataBundle::Announce(qint32 first, qint32 last, qint32 previousLast, qint32 changeType,
                           const ChangeRecord& record)
{
    ZData::ZBundleDataChangedEventArgs args;
    args.FirstIndex = first;
    args.LastIndex = last;
    args.PreviousLastIndex = previousLast;
    args.ChangeKind = changeType;
    args.RecordKind = record.kind;
    args.RecordReason = record.reason;
    args.Flag = (record.flags & OwnFlag) != 0;
    // This mark and the next hold only while the event is raised, so a handler has to ask the
    // bundle for them during its call.
    m_changesWhileCollecting = (record.flags & ArrivedWhileStarting) != 0;
    m_realigning = record.kind != kInputChangeKind ||
                   (record.flags & (TruncateFirst | InputWasReset)) != 0;
    RaiseBundleDataChanged(args);
    m_realigning = false;
    m_changesWhileCollecting = false;
}

// The argument is the last index that stays. Callers pass the index before the first affected
// point, or -1 if that is the first of all.
void ZDataBundle::TruncateAll(qint32 after)
{
    for (const auto& input : m_inputs)
        input->TruncateReference(after);
}

// Finishes each removal at the head of the queue by itself: cut back, announce, pop, go on. It
// returns the first other record once its own resets are done, or null when none is left, so a
// step starts with the bundle's indexes and the references already cut.
ZDataBundle::ChangeRecord* ZDataBundle::PrepareHeadRecord()
{
    while (!m_queue.empty()) {
        ChangeRecord* head = m_queue.front().get();
        if (!head)
            return nullptr;
        if (head->kind == kInputChangeKind && head->reason == kRemovedReason) {
            head->inProgress = true;
            // A removal from point 10 on gives 9 here. With 19 reported and a last index of 15,
            // both become 9 and the count becomes 10.
            const quint32 before = Before(head->first);
            if (before == ZData::NoIndex ||
                (m_lastReportedIndex != -1 && before < quint32(m_lastReportedIndex)))
                m_lastReportedIndex = qint32(before);
            if (before == ZData::NoIndex || before < quint32(m_lastIndex))
                m_lastIndex = qint32(before);
            m_count = m_lastIndex == -1 ? 0 : m_lastIndex + 1;
            TruncateAll(qint32(before));
            // Raised after the cut, so handlers find the shortened count and references. The
            // previous last index in the event is already the new one.
            Announce(qint32(head->first), qint32(head->last), m_lastIndex,
                     ZData::ZBundleDataChangedEventArgs::PointsRemoved, *head);
            head->inProgress = false;
            PopRecord(head);
            continue;
        }
        // An earlier step has prepared this record and filled part of it. Preparing it again would
        // lose that part, so it is done only if QueueChange has merged in a truncating change and
        // cleared the mark.
        if (head->inProgress)
            return head;
        // Previews are taken from those inputs that OnInputDataChanged marked when their run
        // finished. The aligned marks are renewed only once no input has a preview, and the flag
        // is cleared so that this happens once for the record.
        if (head->flags & InputWasReset) {
            for (const auto& input : m_inputs) {
                if (input->GetPreviewReset())
                    RemoveInputPreview(input.get());
            }
            if (NoInputHasPreview())
                MarkAlignedInputs();
            m_inputsWereReset = true;
            head->flags &= ~quint32(InputWasReset);
        }
        // The reset index is the last point that remains valid. With 24, a reported index of 99
        // and a last index of 80 both fall to 24 and the count becomes 25; -1 sets all back to
        // empty. An index already lower stays.
        if (head->flags & TruncateFirst) {
            const qint32 reset = head->resetIndex;
            if (reset == -1 || (m_lastReportedIndex != -1 && reset < m_lastReportedIndex))
                m_lastReportedIndex = reset;
            if (reset == -1 || reset < m_lastIndex)
                m_lastIndex = reset;
            m_count = m_lastIndex + 1;
            TruncateAll(reset);
            head->flags &= ~quint32(TruncateFirst);
            head->resetIndex = -1;
        }
        return head;
    }
    return nullptr;
}

// Handles a record in a single step without looking at the time budget, since only the counts of
// the inputs are compared and no values are read here. The announced range comes from these counts
// and the last reported index, not from the range of the record.
void ZDataBundle::ProcessUnaligned(bool commonRange)
{
    ChangeRecord* record = PrepareHeadRecord();
    if (!record)
        return;
    PlaceManualPreviews();
    record->inProgress = true;
    // The read mode of this step follows the state of the bundle: 2 for a full read, 0 while a
    // collection runs, else 1. It is set before the counts are taken, and ApplyReadMode follows
    // once they are known.
    const qint32 initialMode = m_fullRead ? 2 : (m_inputReset ? 0 : 1);
    for (const auto& input : m_inputs)
        input->SetReadMode(initialMode);
    if (m_independentInput)
        m_independentInput->SetReadMode(initialMode);

    // The last indexes of the shortest and the longest input that have points. Counts of 100 and
    // 80 give lo 79 and hi 99; an empty or unconnected input is left out of both and noted apart.
    quint32 lo = ZData::NoIndex;
    quint32 hi = ZData::NoIndex;
    bool someEmpty = m_inputs.empty();
    for (const auto& input : m_inputs) {
        const quint32 n = input->IsConnected() ? input->MappedCount() : 0;
        if (n == 0) {
            someEmpty = true;
            continue;
        }
        lo = lo == ZData::NoIndex ? n - 1 : std::min(lo, n - 1);
        hi = hi == ZData::NoIndex ? n - 1 : std::max(hi, n - 1);
    }
    ApplyReadMode();
    // One empty input leaves no common point. Counts of 100 and 80 give a last index of 79 and a
    // count of 80, but with a third input at 0 they give -1 and 0.
    m_lastIndex = someEmpty || lo == ZData::NoIndex ? -1 : qint32(lo);
    m_count = m_lastIndex + 1;
    for (const auto& input : m_inputs)
        input->SetLastIndex(commonRange ? m_lastIndex : qint32(input->GetCount()) - 1);
    // Unaligned work is not split over steps, so handlers of the events below already find the
    // bundle drained. PopRecord then sets the flag by what is really left in the queue.
    m_drained = true;
    if (record->flags & SelectionsNeedUpdate)
        OnSelectionsNeedUpdate();
    // A common last index of -1 becomes NoIndex by the cast, and the test below then announces
    // nothing.
    if (commonRange)
        hi = quint32(m_lastIndex);
    // The range starts after the last reported point, but not after the last point of the shortest
    // input. With lo 79, a reported index of 49 gives 50 and one of 99 gives 79.
    quint32 start = 0;
    if (m_lastReportedIndex != -1)
        start = std::min(quint32(m_lastReportedIndex) + 1, lo);
    // In burst mode 1 input changes are announced only by the record queued when all inputs have
    // stopped collecting. Records of other kinds also wait for that state.
    const bool announces =
        m_burstMode != 1 || ((record->kind != kInputChangeKind || record->reason == kBurstReason) &&
                             m_allInputsCleared);
    if (hi != ZData::NoIndex && start <= hi && announces) {
        Announce(qint32(start), qint32(hi), m_lastIndex,
                 ZData::ZBundleDataChangedEventArgs::PointsChanged, *record);
        m_lastReportedIndex = qint32(hi);
    }
    PopRecord(record);
}

// Alignment
// ----------------------------------------------------------------------------------------

void ZDataBundle::ResolveAlignment()
{
    // Alignment needs at least two run inputs besides the time input. Time, force and position
    // count as 2 and keep the chosen mode; time and force count as 1 and stay unaligned. In burst
    // mode 1 the inputs are not counted and the chosen mode goes on to the sampling test.
    m_effectiveAlignmentMode = m_alignmentMode;
    if (m_burstMode != 1) {
        qint32 counted = 0;
        // Only the first time measurement is left out of the count; a second one counts like other
        // inputs.
        bool timeSkipped = false;
        for (const auto& input : m_inputs) {
            if (!input->IsRunData())
                continue;
            if (!timeSkipped && input->IsTimeMeasurementSource()) {
                timeSkipped = true;
                continue;
            }
            ++counted;
        }
        m_countedInputs = counted;
        if (m_alignmentMode == kUnaligned || counted <= 1)
            m_effectiveAlignmentMode = kUnaligned;
    }
    if (m_effectiveAlignmentMode == kUnaligned)
        return;
    // A single input with such a data set switches alignment off for the whole bundle, in burst
    // mode too.
    for (const auto& input : m_inputs) {
        const ZData::IDataInfo* set = input->GetDataSet();
        if (set && set->GetSamplingMode() == kUnalignedSamplingMode) {
            m_effectiveAlignmentMode = kUnaligned;
            return;
        }
    }
}

// Works from the effective mode, so ResolveAlignment has to run first. Only the mode with gaps
// lets the independent input lead; interpolation looks for the leader among the inputs. The
// pointer does not own its input.
void ZDataBundle::SelectReferenceInput()
{
    if (m_effectiveAlignmentMode == kUnaligned)
        m_referenceInput = nullptr;
    else if (m_effectiveAlignmentMode == kWithGaps && m_independentInput &&
             m_independentInput->IsConnected())
        m_referenceInput = m_independentInput.get();
    else
        m_referenceInput = FindReferenceInput();
}

// The inputs are walked in order and some end the search at once, so their order matters.
// Otherwise the largest sample period competes with the largest recorded value, and the larger of
// the two leads.
ZDataInput* ZDataBundle::FindReferenceInput() const
{
    ZDataInput* periodic = nullptr;
    double periodicValue = 0.0;
    ZDataInput* recorded = nullptr;
    double recordedValue = 0.0;
    for (const auto& input : m_inputs) {
        bool state = false;
        // What counts is that the source answers the query; the state it reports is not looked at.
        if (input->GetSource() && input->GetSource()->QueryHardwareState(state))
            return input.get();
        if (!input->IsTimeBased())
            continue;
        const ZData::IDataInfo* set = input->GetDataSet();
        // Among sets with a uniform interval the longest period wins: of 0.01 and 0.05 the input
        // with 0.05 leads. On a tie the earlier input stays.
        if (!input->IsFrozen() && set && set->HasUniformIndependentInterval()) {
            const double period = input->GetSamplePeriod();
            if (!periodic || period > periodicValue) {
                periodic = input.get();
                periodicValue = period;
            }
            continue;
        }
        // A time-based input without a set, or with a value that is not above zero, leads at once.
        // The negated comparison catches a NaN as well.
        const double own = set ? set->GetSetParameter(0) : 0.0;
        if (!set || !(own > 0.0))
            return input.get();
        if (!recorded || own > recordedValue) {
            recorded = input.get();
            recordedValue = own;
        }
    }
    if (!periodic && recorded)
        return recorded;
    if (!recorded && periodic)
        return periodic;
    if (recorded && periodic)
        return recordedValue >= periodicValue ? recorded : periodic;
    // No input answers: the first aligned input with data leads, so that an aligned bundle of
    // inputs over another x (wavelengths and a spectrum) still fills.
    if (m_effectiveAlignmentMode == kWithGaps || m_effectiveAlignmentMode == kInterpolated) {
        for (const auto& input : m_inputs) {
            if (input->IsAligned() && input->IsConnected())
                return input.get();
        }
    }
    return nullptr;
}

// Decides which inputs get references. Burst mode 1 marks them even if the effective mode is
// unaligned, and an input without a source counts as a measurement, so only its run data test can
// exclude it.
void ZDataBundle::MarkAlignedInputs()
{
    const bool aligns = m_effectiveAlignmentMode == kWithGaps ||
                        m_effectiveAlignmentMode == kInterpolated || m_burstMode == 1;
    for (const auto& input : m_inputs) {
        ZData::IDataSource* source = input->GetSource();
        const bool measurement = !source || IsMeasurementSourceType(source->GetSourceType());
        input->SetAligned(aligns && measurement && input->IsRunData());
    }
}

// Forgets all progress, sets up alignment anew and queues the whole range again. The steps depend
// on each other: the mode decides which inputs are aligned, these get their storages, and the
// search for a reference may fall back on the aligned marks.
void ZDataBundle::Rebuild(qint32 reason, qint32 secondReason, bool announce)
{
    if (m_updatesSuspended || m_clearingInputs || m_updatesHeld)
        return;
    qint32 last = -1;
    // Taken before the count is cleared, as listeners must hear of every point they lose. Without
    // a common range a longer input counts: 80 common points and an input with 100 give 99.
    if (announce && m_count != 0) {
        last = m_count - 1;
        if (m_rangeMode != 1) {
            for (const auto& input : m_inputs) {
                const qint32 own = qint32(input->GetCount()) - 1;
                if (own >= 0 && own > last)
                    last = own;
            }
        }
    }
    const qint32 oldCount = m_count;
    m_count = 0;
    m_lastReportedIndex = -1;
    m_lastIndex = -1;
    m_drained = false;
    // The saved read windows belong to the alignment being dropped; the next step begins its
    // windows without a saved state.
    m_alignedWindows.clear();
    ResolveAlignment();
    MarkAlignedInputs();
    const bool aligned =
        m_effectiveAlignmentMode == kWithGaps || m_effectiveAlignmentMode == kInterpolated;
    const bool burst = m_burstMode == 1 && m_recordingMode != 0;
    for (const auto& input : m_inputs) {
        ResetInterpolationFor(input.get());
        if (aligned && input->IsAligned())
            input->EnsureReferenceStorage(burst);
        else if (aligned || input->HasReferenceStorage())
            input->DropReferenceStorage();
        input->SetInterpolationIndex(-1);
    }
    SelectReferenceInput();
    if (AlignmentReset.Count() > 0) {
        ZAlignmentResetEventArgs args;
        if (m_referenceInput)
            args.ReferencePeriod = m_referenceInput->GetSamplePeriod();
        else if (m_independentInput)
            args.ReferencePeriod = m_independentInput->GetSamplePeriod();
        AlignmentReset.Raise(*this, args);
    }
    // This record only fills the event and does not enter the queue, since the cut has already
    // been made above.
    if (announce && last != -1) {
        ChangeRecord removal{0, quint32(last), kInputChangeKind, kRemovedReason, 0, false, -1};
        Announce(0, last, oldCount, ZData::ZBundleDataChangedEventArgs::PointsRemoved, removal);
    }
    m_timeBudget = kTimeBudgetMs;
    // The reason becomes the kind of the record, and NoIndex leaves its end open. After InputReset
    // nothing is queued: the collection that starts then brings its points through data changes.
    if (reason != InputReset)
        QueueChange(0, ZData::NoIndex, reason, secondReason);
}

// Brings the effective mode and the reference input up to date first, so unlike GetReferenceSpan
// the call changes the bundle. Without any input to ask, the period is 1.0.
double ZDataBundle::GetReferencePeriod()
{
    ResolveAlignment();
    SelectReferenceInput();
    if (m_referenceInput)
        return m_referenceInput->GetSamplePeriod();
    if (m_independentInput)
        return m_independentInput->GetSamplePeriod();
    return 1.0;
}

// Looks up a reference if none is set but does not store it. No set, or a value that is not above
// zero, gives 0.0.
double ZDataBundle::GetReferenceSpan() const
{
    const ZDataInput* input = m_referenceInput ? m_referenceInput : FindReferenceInput();
    const ZData::IDataInfo* set = input ? input->GetDataSet() : nullptr;
    if (!set)
        return 0.0;
    const double recorded = set->GetSetParameter(0);
    return recorded > 0.0 ? recorded : 0.0;
}

// With no input connected the mode is only stored, and it takes effect when alignment is next
// resolved.
void ZDataBundle::SetAlignmentMode(int mode)
{
    if (mode == m_alignmentMode)
        return;
    m_alignmentMode = mode;
    if (AnyInputConnected())
        Rebuild(AlignmentModeChanged);
}

// Walks the reference's points from the record's start and gives each aligned input one reference
// per point, until the points or the time run out. An unfinished record stays queued with a later
// start, and the next step resumes from there.
void ZDataBundle::ProcessAligned(bool gaps, bool commonRange)
{
    // With no reference there is nothing to align against, so one waiting record is dropped
    // unannounced. On an empty queue the call with null marks the bundle drained and stops the
    // timer.
    if (!m_referenceInput || m_queue.empty()) {
        if (!m_queue.empty())
            PopRecord(m_queue.front().get());
        else
            PopRecord(nullptr);
        return;
    }
    ChangeRecord* record = PrepareHeadRecord();
    if (!record)
        return;
    const qint32 initialMode = m_fullRead ? 2 : (m_inputReset ? 0 : 1);
    for (const auto& input : m_inputs)
        input->SetReadMode(initialMode);
    if (m_independentInput)
        m_independentInput->SetReadMode(initialMode);

    ZDataInput* reference = m_referenceInput;
    bool drained = false;
    const ZDataAdapter* upstream = reference->GetUpstream();
    const quint32 upstreamCount = upstream ? upstream->GetCount() : 0;
    if (upstreamCount == 0)
        drained = true;
    // With no upstream points this wraps to the largest number, but drained is then already set
    // and the step returns before using it.
    const quint32 referenceLast = upstreamCount - 1;
    // A common range must have no hole, so it goes on right after the last common point even if
    // the record starts later: last index 49 and a record from 60 begin at 50. A record from 30
    // begins at 30.
    const quint32 begin =
        commonRange ? std::min(record->first, quint32(m_lastIndex + 1)) : record->first;
    quint32 i = begin;
    qint32 largest = -1;
    // The waiting references are written out first, because the mapped count then gives each
    // input's last index: 120 mapped references give 119. The highest of these, or the common last
    // index, ends the announced range.
    const auto finish = [&]() {
        for (const auto& input : m_inputs) {
            input->FlushReference();
            const qint32 own = commonRange ? m_lastIndex : qint32(input->MappedCount()) - 1;
            input->SetLastIndex(own);
            if (own != -1 && own > largest)
                largest = own;
        }
        if (commonRange)
            largest = m_lastIndex;
        m_count = m_lastIndex + 1;
    };
    if (drained || referenceLast < i) {
        // Read before the record is popped, which destroys it.
        const bool selections = record->flags & SelectionsNeedUpdate;
        PopRecord(record);
        if (selections)
            OnSelectionsNeedUpdate();
        ApplyReadMode();
        return;
    }
    record->inProgress = true;
    m_stopwatch.Start();
    // The aligned inputs (and the reference) read through copies of their read windows; the
    // step reaches an input's own storages only to load a window and to write references back.
    const bool copies = referenceLast - i >= kCopiedWindowPoints - 1;
    std::vector<ZAlignedReadWindow> windows;
    // Slots and callers keep pointers into this vector, so it must not grow past its reserve. One
    // window per input and one more for an independent input that leads are the most there can be.
    windows.reserve(m_inputs.size() + 1);
    // Gives each input a single window: a reference that is also an aligned input shares it. A
    // state saved by the step before lets the window carry on from there; without one it begins
    // anew.
    const auto windowOf = [&windows, copies, this](ZDataInput& input) -> ZAlignedReadWindow& {
        for (ZAlignedReadWindow& window : windows) {
            if (&window.Input() == &input)
                return window;
        }
        windows.emplace_back(input, copies);
        const auto saved = std::find_if(
            m_alignedWindows.cbegin(), m_alignedWindows.cend(),
            [&input](const ZAlignedWindowState& state) { return state.input == &input; });
        windows.back().Begin(saved == m_alignedWindows.cend() ? nullptr : &*saved);
        return windows.back();
    };
    std::vector<AlignedSlot> alignedInputs;
    alignedInputs.reserve(m_inputs.size());
    for (const auto& input : m_inputs) {
        if (input->IsConnected() && input->IsAligned())
            alignedInputs.push_back(AlignedSlot(*input, windowOf(*input)));
    }
    ZAlignedReadWindow& referenceWindow = windowOf(*reference);
    // Time is checked between points, so a step may overrun its budget by the work of one point
    // but does not leave a point half done because of it.
    while (!drained && m_stopwatch.ElapsedMs() < m_timeBudget) {
        ZDataValue v;
        const quint32 code = referenceWindow.GetIndependentValue(i, v);
        // Running off the end is normal and ends the work quietly. Other errors are logged and end
        // it too, as without the x of this point no input can be matched.
        if (code == ZData::InvalidIndex) {
            drained = true;
            break;
        }
        if (code != ZData::NoError) {
            qDebug().noquote()
                << QStringLiteral("Error getting data from Time Measurement: %1").arg(code);
            drained = true;
            break;
        }
        bool all = true;
        bool stopPoint = false;
        // With a common range, no later point could count after one that has no value, so the work
        // on this record ends there.
        for (AlignedSlot& slot : alignedInputs) {
            if (!AlignSlotAt(slot, i, v, gaps, m_alignmentTolerance, all)) {
                if (commonRange)
                    drained = true;
                stopPoint = true;
                break;
            }
        }
        if (!stopPoint) {
            // The common last index moves only when every aligned input reaches the point. If one
            // input ends at point 6, point 7 finds all false: a common range stops with last index
            // 6, otherwise the longer inputs are filled further.
            if (all)
                m_lastIndex = qint32(i);
            else if (commonRange)
                drained = true;
        }
        ++i;
        if (i > referenceLast)
            drained = true;
    }
    // Only the window states of this step are kept for the next one; those of the step before have
    // been used.
    m_alignedWindows.clear();
    for (const ZAlignedReadWindow& window : windows) {
        ZAlignedWindowState state;
        if (window.Save(state))
            m_alignedWindows.push_back(state);
    }
    // The windows share the inputs' own window columns: let go of them before anything below
    // makes an input empty or reload its window, which would copy them first.
    alignedInputs.clear();
    windows.clear();
    m_stopwatch.Stop();
    finish();
    if (drained) {
        // At the end of a burst the storages are swapped before the completed burst is announced.
        if (m_burstMode == 1 && m_allInputsCleared) {
            for (const auto& input : m_inputs)
                input->SwapReferenceStorage();
        }
        if (record->flags & SelectionsNeedUpdate)
            OnSelectionsNeedUpdate();
    } else {
        // The next step resumes here: at the first point not yet common, or at the first one not
        // yet tried.
        record->first = commonRange ? quint32(m_lastIndex + 1) : i;
    }
    const bool announces =
        m_burstMode != 1 || ((record->kind != kInputChangeKind || record->reason == kBurstReason) &&
                             m_allInputsCleared);
    // Announced only if the end has moved: with 99 reported, a step that again ends at 99 stays
    // silent.
    if (largest != -1 && (m_lastReportedIndex == -1 || largest > m_lastReportedIndex) &&
        announces) {
        Announce(qint32(begin), largest, m_lastIndex,
                 m_burstMode == 1 ? ZData::ZBundleDataChangedEventArgs::BurstCompleted
                                  : ZData::ZBundleDataChangedEventArgs::PointsChanged,
                 *record);
        m_lastReportedIndex = largest;
    }
    // Popped after the announcement, which still reads the record. If the time ran out it stays at
    // its place, marked as in progress.
    if (drained)
        PopRecord(record);
    ApplyReadMode();
}
