// The n-input bundle.
#include "data/bundles/data_bundle_nd.h"

#include "data/bundles/data_input.h"
#include "data/measurements/data_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_run_control.h"
#include "foundation/text_value.h"

namespace {

// Manual and pre-start both count as recording. IsInputLiveAndActive applies this test to one
// measurement's mode, GetInputLastValidValue to the repository's state.
bool IsActiveRecordingMode(qint32 mode)
{
    return mode == ZData::IRepositoryRunControl::kManual ||
           mode == ZData::IRepositoryRunControl::kPreStart;
}

} // namespace

ZDataBundlenD::ZDataBundlenD(ZData::IDataBundleOwner* owner) : ZDataBundle(owner) {}

ZDataBundlenD::~ZDataBundlenD()
{
    // The deletion is announced before RemoveAllInputs runs, so the inputs are not dropped here
    // ahead of the notice. Virtual calls made from this destructor resolve to this class's
    // versions, not to those of a derived class.
    Dispose();
    AnnounceDeletion();
    RemoveAllInputs();
}

void ZDataBundlenD::ResetInputs()
{
    RemoveAllInputs();
    // The active list holds input indexes, so it has to be emptied together with the inputs. A
    // leftover index 2 would otherwise mark whichever input is later added at that position as
    // active.
    m_activeInputs.clear();
}

void ZDataBundlenD::EndInputChanges()
{
    // The depth stops at zero: from 2, two calls reach 0 and a third changes nothing, so a surplus
    // call cannot drive it negative.
    if (m_inputChangeDepth > 0)
        --m_inputChangeDepth;
}

// Keeps indexes in order of first activation and ignores duplicates and indexes without an input.
// Activating 2, 0 and 2 again leaves 2, 0.
void ZDataBundlenD::ActivateInput(int input)
{
    if (GetInputAt(input) && !m_activeInputs.contains(input))
        m_activeInputs.append(input);
}

// Yields null when the input's source is not a measurement, so callers must check the result.
ZData::IDataMeasurement* ZDataBundlenD::GetInputMeasurement(int input) const
{
    return dynamic_cast<ZData::IDataMeasurement*>(GetInputSource(input));
}

// A missing input also gives 0, so the count alone does not tell a bad index from an input with
// nothing committed.
int ZDataBundlenD::GetInputCommittedCount(int index) const
{
    const ZDataInput* input = GetInputAt(index);
    return input ? int(input->GetCommittedCount()) : 0;
}

int ZDataBundlenD::GetInputLastValueText(int index, ZTextValue& text) const
{
    const ZDataInput* input = GetInputAt(index);
    if (!input) {
        // Clearing here keeps a reused text object from showing the value of a previously read
        // input.
        text.Clear();
        return ZData::InputIndexInvalid;
    }
    return int(input->GetLastValueText(text));
}

int ZDataBundlenD::GetInputLastValue(int index, ZDataValue& value) const
{
    const ZDataInput* input = GetInputAt(index);
    if (!input) {
        value.Clear();
        return ZData::InputIndexInvalid;
    }
    return int(input->GetLastValue(value));
}

bool ZDataBundlenD::IsInputLive(int index) const
{
    const ZDataInput* input = GetInputAt(index);
    // The qualified call picks the base class overload that takes the input itself; the null check
    // comes first.
    return input && ZDataBundle::IsInputLive(input);
}

bool ZDataBundlenD::IsInputReplaying(int index) const
{
    const ZDataInput* input = GetInputAt(index);
    return input && !input->IsFrozen() && input->GetDataSet() &&
           input->GetDataSet()->IsReplayLimited();
}

// Stricter than IsInputLive: the source must also be a measurement whose own current data set is
// collecting, in manual or pre-start mode.
bool ZDataBundlenD::IsInputLiveAndActive(int index) const
{
    if (!IsInputLive(index))
        return false;
    // GetInputAt needs no null check here because IsInputLive has already returned false for an
    // index without an input.
    const ZDataMeasurement* measurement =
        ZDataRepository::ToDataMeasurement(GetInputAt(index)->GetSource());
    return measurement && measurement->GetCurrentDataSet() &&
           measurement->GetCurrentDataSet()->IsCollecting() &&
           IsActiveRecordingMode(measurement->GetRecordingMode());
}

bool ZDataBundlenD::IsInputLiveForSource(int index, const ZDataToken& token) const
{
    // The order matters: the first test proves that the input exists before MatchesToken is called
    // on it.
    return IsInputLiveAndActive(index) && GetInputAt(index)->MatchesToken(token);
}

// A manual target names a source (or every source) and, when it names one, a data set; without
// one it means the set being recorded.
bool ZDataBundlenD::IsInputManualTarget(int index, const ZDataToken& token) const
{
    const ZDataInput* input = GetInputAt(index);
    if (!input || token.EUID().isNull() || !input->GetSource() || !input->MatchesToken(token))
        return false;
    const ZData::IDataInfo* set = input->GetDataSet();
    if (!set)
        return false;
    // A token with a data set ID matches that set even after collecting has ended; a null ID
    // matches only while the input's set is collecting.
    return token.DataSetID().isNull() ? set->IsCollecting()
                                      : set->GetDataSetID() == token.DataSetID();
}

bool ZDataBundlenD::InputHasPreview(int index) const
{
    const ZDataInput* input = GetInputAt(index);
    return input && input->GetPreviewAdapterType() != 0;
}

int ZDataBundlenD::GetCurrentValueText(int index, ZTextValue& text) const
{
    // Cleared up front so that both early returns leave the text empty.
    text.Clear();
    const ZDataInput* input = GetInputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    const ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || !repository->IsCollecting())
        return ZData::ValueNotFound;
    return int(input->GetLastValidValueText(text));
}

int ZDataBundlenD::GetInputLastValidValue(int index, ZDataValue& value) const
{
    value.Clear();
    const ZDataRepository* repository = ZDataRepository::Instance();
    // The recording state is tested before the index, so a bad index gives ValueNotFound while
    // nothing records and InputIndexInvalid only during recording.
    if (!repository || !IsActiveRecordingMode(repository->GetRecordingState()))
        return ZData::ValueNotFound;
    const ZDataInput* input = GetInputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    return int(input->GetLastValidValue(value));
}

// Shared path of ExcludeRanges and IncludeRanges. Changes from all ranges gather in one list that
// is pushed as a single group, and a range with a bad input index is skipped while the others
// still apply.
int ZDataBundlenD::ChangeRanges(const QVector<RangeRecord>& ranges, bool exclude)
{
    QVector<ChangeItem> items;
    int code = ZData::NoError;
    for (const RangeRecord& range : ranges) {
        ZDataInput* input = GetInputAt(range.input);
        if (!input) {
            code = ZData::InputIndexInvalid;
            continue;
        }
        code = exclude ? ExcludeRange(input, range.first, range.last, items)
                       : IncludeRange(input, range.first, range.last, items);
    }
    PushIncludeGroup(std::move(items));
    return code;
}


// Indexes without an input are passed over silently; the changes of the remaining inputs form one
// group.
int ZDataBundlenD::ExcludeSelectedPointsOf(const QList<int>& inputs)
{
    QVector<ChangeItem> items;
    int code = ZData::NoError;
    for (const int index : inputs) {
        if (ZDataInput* input = GetInputAt(index))
            code = ExcludeSelectedRanges(input, items);
    }
    PushIncludeGroup(std::move(items));
    return code;
}

int ZDataBundlenD::IncludeAllOf(const QList<int>& inputs)
{
    QVector<ChangeItem> items;
    int code = ZData::NoError;
    for (const int index : inputs) {
        if (ZDataInput* input = GetInputAt(index))
            code = IncludeAllOfInput(input, items);
    }
    PushIncludeGroup(std::move(items));
    return code;
}

namespace {

// Copies field by field from the interface's range type to the base class's record type, keeping
// order and count, so the shared range methods need only one type.
QVector<ZDataBundle::RangeRecord> NdRangeRecords(const QVector<ZData::IDataBundlenD::PointRange>& ranges)
{
    QVector<ZDataBundle::RangeRecord> records;
    records.reserve(ranges.size());
    for (const auto& range : ranges) {
        ZDataBundle::RangeRecord record;
        record.input = range.input;
        record.first = range.first;
        record.last = range.last;
        records.append(record);
    }
    return records;
}

} // namespace

int ZDataBundlenD::RemoveRanges(const QVector<PointRange>& ranges)
{
    return DeleteCollected(NdRangeRecords(ranges));
}

int ZDataBundlenD::ExcludeRanges(const QVector<PointRange>& ranges)
{
    return ChangeRanges(NdRangeRecords(ranges), true);
}

int ZDataBundlenD::IncludeRanges(const QVector<PointRange>& ranges)
{
    return ChangeRanges(NdRangeRecords(ranges), false);
}

// An empty list succeeds without calling DeletePoints, so deleting a selection that holds no
// points is not an error. Otherwise each range becomes one request, unmerged, and all go into a
// single call.
int ZDataBundlenD::DeleteCollected(const QVector<RangeRecord>& ranges)
{
    if (ranges.isEmpty())
        return ZData::NoError;
    QVector<DeletionRequest> requests;
    for (const RangeRecord& range : ranges)
        requests.append({range.input, range.first, range.last, false});
    return DeletePoints(requests);
}

int ZDataBundlenD::DeleteSelectedPointsOf(const QList<int>& inputs)
{
    QVector<RangeRecord> ranges;
    // Ranges of all the listed inputs are gathered before anything is deleted, so no deletion can
    // disturb the collecting.
    for (const int index : inputs)
        CollectSelectedRanges(GetInputAt(index), ranges, false);
    return DeleteCollected(ranges);
}

int ZDataBundlenD::DeleteExcludedPointsOf(const QList<int>& inputs)
{
    QVector<RangeRecord> ranges;
    for (const int index : inputs)
        CollectExcludedRanges(GetInputAt(index), ranges);
    return DeleteCollected(ranges);
}

void ZDataBundlenD::UpdateSelection(int input, ZSelection& selection, bool notify)
{
    // Writes this bundle into the caller's selection before the base class processes it.
    selection.Bundle = this;
    ZDataBundle::UpdateSelection(input, selection, notify);
}

// Text writes ------------------------------------------------------------------------------------

int ZDataBundlenD::SetValueText(int index, int row, const ZDataValue& x, const ZTextValue& text)
{
    ZDataInput* input = GetInputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    // Must precede the cast below: a row of -1 would turn into 4294967295 as quint32.
    if (row < 0)
        return ZData::InvalidIndex;
    return int(input->SetValueText(quint32(row), x, text));
}

int ZDataBundlenD::InsertValueText(int index, int row, const ZDataValue& x, const ZTextValue& text)
{
    ZDataInput* input = GetInputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    if (row < 0)
        return ZData::InvalidIndex;
    return int(input->InsertValueText(quint32(row), x, text));
}

int ZDataBundlenD::ClearValues(int index, int first, int last)
{
    ZDataInput* input = GetInputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    // Equal bounds are accepted, so 5 to 5 passes while 5 to 4 is refused. With first at least 0
    // and last not below it, both casts are lossless.
    if (first < 0 || last < first)
        return ZData::InvalidIndex;
    return int(input->ClearValues(quint32(first), quint32(last)));
}

int ZDataBundlenD::RemoveValues(int index, int first, int last)
{
    ZDataInput* input = GetInputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    if (first < 0 || last < first)
        return ZData::InvalidIndex;
    // Starts as a null id and is local to this call, so nothing of it reaches the caller. Unlike
    // RemoveRanges, this deletes directly on the input instead of going through DeletePoints.
    QUuid transaction;
    return int(input->DeleteRange(transaction, quint32(first), quint32(last), false));
}

bool ZDataBundlenD::IsInputEditable(int index) const
{
    const ZDataInput* input = GetInputAt(index);
    // A missing input and an input without a source both end up as null here and count as not
    // editable.
    const ZData::IDataSource* source = input ? input->GetSource() : nullptr;
    return source && source->IsEditableSource();
}
