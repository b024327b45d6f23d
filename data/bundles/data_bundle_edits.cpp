// Edits of the bundle that work on the inputs' own points: the search for the nearest value of
// one input, the recoverable deletion of point ranges of several inputs, exclusion and
// inclusion with their undo, and the recovery of the last deletion.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/data_input.h"
#include "data/bundles/selection_manager.h"
#include "data/repository/data_repository.h"
#include "foundation/data_source_types.h"
#include "foundation/text_value.h"
#include "foundation/uid_manager.h"

#include <algorithm>
#include <cfloat>

namespace {

// Searches an input without changing it, and edits inputs in a way that can be taken back.
// FindNearestValue chooses between a bisection and a full scan. A recorded edit yields a
// transaction id, kept with the input's data token in a ChangeItem; DeletePoints and
// IncludeAllInputs gather their items into a ChangeGroup on m_deletionStack or m_includeStack.
// RecoverLastDeletion and UndoIncludeAll pop the newest group, find each input again by its token
// and walk the items backwards. The exclusion methods stack nothing and hand their items to the
// caller through the out vector.
constexpr double kSearchTolerance = 1e-9;
constexpr qint32 kSameDataSet = 48;
// Equal in value to kSameDataSet, since 0x30 is 48; this one goes to FindInputForToken, the other
// to CompareTokens.
constexpr qint32 kSameColumnFlags = 0x30;

bool IsSearchable(const ZDataValue& value)
{
    return value.IsValid() && (value.header & ZDataValue::ExcludedFlag) == 0;
}

// Time and index inputs are left out by the methods that exclude selected ranges or collect
// selected and excluded ones.
bool IsAxisInput(const ZDataInput* input)
{
    return input->IsTimeMeasurementSource() || input->IsIndexMeasurementSource();
}

// The first code that is neither success nor a transaction that is no longer the newest.
int FirstFailure(const QVector<ZDataBundle::ChangeItem>& items, bool backwards)
{
    // The direction decides which of several failures is reported. If the first and last items
    // both failed, a forward walk returns the first item's code and a backward walk the last
    // one's.
    const int n = items.size();
    for (int k = 0; k < n; ++k) {
        const int code = items[backwards ? n - 1 - k : k].result;
        if (code != ZData::NoError && code != ZData::TransactionIDNotFound)
            return code;
    }
    return ZData::NoError;
}

} // namespace

// Nearest value ---------------------------------------------------------------------------------

int ZDataBundle::FindNearestValue(int index, const ZDataValue& target, bool upward,
                                  ZDataValue& value, QString& text, int& found, bool& more) const
{
    // Cleared before the first exit, so each early return leaves found at -1. An invalid target
    // and a search without a match both return NoError; callers must test found, not only the
    // code.
    value.Clear();
    text.clear();
    found = -1;
    more = false;
    if (!target.IsValid())
        return ZData::NoError;
    const ZDataInput* input = InputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    if (!input->IsConnected())
        return ZData::NoDataConnection;
    if (input->GetCount() == 0)
        return ZData::InvalidIndex;
    // Bisection needs ordered values, so inputs that are not monotonic are scanned. Inputs with
    // reference storage are scanned even when they are monotonic.
    if (!input->HasReferenceStorage() && IsInputMonotonic(index))
        return FindNearestSorted(*input, target, upward, value, text, found, more);
    return FindNearestLinear(*input, target, upward, value, text, found, more);
}

// Bisects ascending values for the first one above the target, or the last one below it, then
// steps past points that are not searchable. With 1, 3, 5, 7 and target 3 upward, m is 1 and the
// difference 0, so lo becomes 2; m is then 2, equals lo, and value 5 at index 2 is settled.
int ZDataBundle::FindNearestSorted(const ZDataInput& input, const ZDataValue& target, bool upward,
                                   ZDataValue& value, QString& text, int& found, bool& more) const
{
    const qint64 n = qint64(input.GetCount());
    qint64 lo = 0;
    qint64 hi = n - 1;
    qint64 settled = -1;
    ZDataValue probe;
    while (lo <= hi) {
        // The middle rounds towards lo when searching upward and towards hi when searching
        // downward. With two indices left, the other rounding would set hi or lo to the value it
        // already has and the loop would never end.
        const qint64 m = upward ? lo + (hi - lo) / 2 : hi - (hi - lo) / 2;
        const quint32 code = input.GetValue(quint32(m), probe);
        if (code != ZData::NoError)
            return int(code);
        // The tolerance is absolute: a value within 1e-9 of the target counts as equal to it and
        // is passed over, so the result lies strictly beyond the target.
        const double d = probe.ToDouble() - target.ToDouble();
        if (upward) {
            if (d > kSearchTolerance) {
                if (lo == m) {
                    settled = m;
                    break;
                }
                // m stays in the range because it may itself be the answer; only values that are
                // ruled out are cut off with m + 1 or m - 1.
                hi = m;
            } else {
                lo = m + 1;
            }
        } else {
            if (d < -kSearchTolerance) {
                if (hi == m) {
                    settled = m;
                    break;
                }
                lo = m;
            } else {
                if (m == 0)
                    break;
                hi = m - 1;
            }
        }
    }
    if (settled < 0)
        return ZData::NoError;
    qint64 p = settled;
    // The bisection ignores the excluded flag, so the settled point may be unusable. The walk
    // moves away from the target, which keeps every point it meets on the requested side; running
    // off an end means no match.
    for (;;) {
        const quint32 code = input.GetValue(quint32(p), probe);
        if (code != ZData::NoError)
            return int(code);
        if (IsSearchable(probe))
            break;
        p += upward ? 1 : -1;
        if (p < 0 || p >= n)
            return ZData::NoError;
    }
    ZTextValue shown;
    const quint32 code = input.GetValueText(quint32(p), shown);
    if (code != ZData::NoError)
        return int(code);
    // The outputs are written only after the text was read, so a failure there still leaves them
    // empty.
    value = probe;
    found = int(p);
    // Here more only says that further indices lie in the search direction; their points may be
    // excluded or repeat the same value.
    more = upward ? p < n - 1 : p != 0;
    text = shown.text;
    return ZData::NoError;
}

// Every point is read: the scan runs until all n values have been examined.
int ZDataBundle::FindNearestLinear(const ZDataInput& input, const ZDataValue& target, bool upward,
                                   ZDataValue& value, QString& text, int& found, bool& more) const
{
    const quint32 n = input.GetCount();
    double best = upward ? DBL_MAX : -DBL_MAX;
    qint64 bestIndex = -1;
    ZDataValue bestValue;
    bool otherValue = false;
    quint32 code = ZData::NoError;
    QVector<ZDataValue> block;
    for (quint32 first = 0; first < n;) {
        quint32 count = std::min(kSearchBlock, n - first);
        code = input.GetValues(first, count, block);
        if (code != ZData::NoError)
            break;
        // A read may return fewer values than asked for, so the scan advances by what arrived, and
        // an empty block ends it instead of looping forever.
        count = std::min(count, quint32(block.size()));
        if (count == 0)
            break;
        for (quint32 k = 0; k < count; ++k) {
            const ZDataValue& v = block[int(k)];
            if (!IsSearchable(v))
                continue;
            const double d = v.ToDouble() - target.ToDouble();
            const bool counts = upward ? d > kSearchTolerance : d < -kSearchTolerance;
            if (!counts)
                continue;
            // An equal value is not better, so the first of several duplicates keeps its index.
            // For 9, 4, 6 with target 3 upward, 9 is taken first, 4 replaces it and sets
            // otherValue, and 6 changes nothing more: the result is 4 at index 1 with more set.
            const bool better = upward ? d < best - kSearchTolerance : d > best + kSearchTolerance;
            if (better) {
                if (bestIndex >= 0)
                    otherValue = true;
                best = d;
                bestIndex = qint64(first + k);
                // From here on, more means that a different value exists on the requested side;
                // duplicates of the best value do not set it.
                bestValue = v;
            } else if (bestIndex >= 0 &&
                       std::abs(v.ToDouble() - bestValue.ToDouble()) > kSearchTolerance) {
                otherValue = true;
            }
        }
        first += count;
    }
    // A failed read ends the scan early, and its code is returned only if no candidate had been
    // found by then. After a complete scan without a match the code is NoError.
    if (bestIndex < 0)
        return int(code);
    ZTextValue shown;
    const quint32 textCode = input.GetValueText(quint32(bestIndex), shown);
    if (textCode != ZData::NoError)
        return int(textCode);
    value = bestValue;
    found = int(bestIndex);
    more = otherValue;
    text = shown.text;
    return ZData::NoError;
}

// Deletion ------------------------------------------------------------------------------------

int ZDataBundle::DeleteInputRange(int index, int first, int last)
{
    ZDataInput* input = InputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    // The transaction id is dropped and nothing goes on m_deletionStack, so RecoverLastDeletion
    // does not know of this edit. The indices are the input's own and are not mapped.
    QUuid transaction;
    return int(input->DeleteRange(transaction, quint32(first), quint32(last), false));
}

// The transaction-capable deletion, kept for nobody's recovery: the same edit as above.
int ZDataBundle::DeleteInputRangeRecoverable(int index, int first, int last)
{
    return DeleteInputRange(index, first, last);
}

// Works in two passes: the first turns the requests into ranges that do not overlap within a data
// set, the second deletes them and records each success. Deleting while still collecting would
// shift the indices of later requests.
int ZDataBundle::DeletePoints(const QVector<DeletionRequest>& requests)
{
    struct Working {
        ZDataInput* input;
        quint32 first;
        quint32 last;
        int result;
    };
    const ZDataRepository* repository = ZDataRepository::Instance();
    std::vector<Working> work;
    for (const DeletionRequest& request : requests) {
        ZDataInput* input = InputAt(request.input);
        if (!input)
            continue;
        ZDataToken token;
        input->GetDataToken(token);
        // The ranges of the same data set, taken out of the work list in their order.
        std::vector<Working> same;
        // Several inputs can show the same data set, so ranges are compared by token and not by
        // input. Otherwise points requested through two inputs would be deleted twice, the second
        // time hitting those that had moved up.
        for (auto it = work.begin(); it != work.end();) {
            ZDataToken other;
            it->input->GetDataToken(other);
            if (repository && repository->CompareTokens(token, other, kSameDataSet)) {
                same.push_back(*it);
                it = work.erase(it);
            } else {
                ++it;
            }
        }
        Working range{input, quint32(request.first), quint32(request.last), 0};
        // Bundle indices are converted to the input's own before merging, so that all ranges of a
        // data set are compared on one scale.
        if (request.bundleIndices) {
            range.first = input->MapIndex(range.first, true);
            range.last = input->MapIndex(range.last, false);
        }
        // Keep the ranges sorted from the lowest up, merging what overlaps the new one.
        std::sort(same.begin(), same.end(),
                  [](const Working& a, const Working& b) { return a.first < b.first; });
        std::vector<Working> merged;
        // One pass is enough because the existing ranges are sorted and do not overlap each other.
        // With 10-20 and 30-40 stored, a new 15-32 grows to 10-32 and then to 10-40. Ranges that
        // merely touch, such as 10-20 and 21-25, stay separate.
        for (const Working& existing : same) {
            if (existing.first > range.last || range.first > existing.last) {
                merged.push_back(existing);
                continue;
            }
            range.first = std::min(range.first, existing.first);
            range.last = std::max(range.last, existing.last);
        }
        merged.push_back(range);
        // Deleting 10-20 before 30-40 would move the latter to 19-29; in descending order each
        // range still has its original indices when its turn comes.
        std::sort(merged.begin(), merged.end(),
                  [](const Working& a, const Working& b) { return a.first > b.first; });
        // Highest first, so that one deletion does not shift the next.
        work.insert(work.end(), merged.begin(), merged.end());
    }
    auto group = std::make_unique<ChangeGroup>();
    group->id = ZExperimentUIDManager::Instance().CreateUid();
    for (Working& range : work) {
        QUuid transaction;
        range.result = int(range.input->DeleteRange(transaction, range.first, range.last, true));
        // A failed range does not stop the others, and only ranges that were really deleted are
        // recorded for recovery.
        if (range.result != ZData::NoError)
            continue;
        ChangeItem item;
        range.input->GetDataToken(item.token);
        item.transactionId = transaction;
        // The selections are adjusted with the same indices as the deletion, and the returned id
        // lets RecoverLastDeletion put them back.
        if (ZSelectionManager::Exists())
            item.selectionRecordId = ZSelectionManager::Instance().AdjustForDeletedPoints(
                item.token, m_selectionScopeId, qint32(range.first), qint32(range.last));
        group->items.append(item);
    }
    m_deletionStack.push_back(std::move(group));
    // Reports the first failure in deletion order. InvalidOperation does not count as one, and the
    // ranges that succeeded stay deleted.
    for (const Working& range : work) {
        if (range.result != ZData::NoError && range.result != ZData::InvalidOperation)
            return range.result;
    }
    return ZData::NoError;
}

int ZDataBundle::RecoverLastDeletion()
{
    if (m_deletionStack.empty())
        return ZData::NoError;
    // The group leaves the stack before any work is done, so a recovery that fails cannot be tried
    // again.
    std::unique_ptr<ChangeGroup> group = std::move(m_deletionStack.back());
    m_deletionStack.pop_back();
    // Reverses the order of deletion. If 30-40 went first and 10-20 second, 10-20 has to return
    // first so that index 30 is again the right place for the other range.
    for (int k = group->items.size() - 1; k >= 0; --k) {
        ChangeItem& item = group->items[k];
        // The input is looked up by token because the bundle's inputs may have changed since the
        // deletion; items whose data is no longer connected are passed over.
        ZDataInput* input = FindInputForToken(item.token, kSameColumnFlags);
        if (!input)
            continue;
        item.result = int(input->RecoverDeletion(item.transactionId));
        if (!item.selectionRecordId.isNull() && ZSelectionManager::Exists())
            ZSelectionManager::Instance().RestoreDeletedSelections(item.selectionRecordId);
    }
    return FirstFailure(group->items, false);
}

// Exclusion and inclusion ---------------------------------------------------------------------

template <typename Edit>
int ZDataBundle::RecordedEdit(ZDataInput* input, QVector<ChangeItem>& out, Edit edit)
{
    if (!input)
        return ZData::InputIndexInvalid;
    QUuid transaction;
    const int code = int(edit(*input, transaction));
    if (code == ZData::NoError) {
        ChangeItem item;
        input->GetDataToken(item.token);
        item.transactionId = transaction;
        out.append(item);
    }
    return code;
}

int ZDataBundle::ExcludeRange(ZDataInput* input, qint32 first, qint32 last,
                              QVector<ChangeItem>& out)
{
    return RecordedEdit(input, out, [first, last](ZDataInput& in, QUuid& transaction) {
        // The arguments are bundle indices. The flag passed to MapIndex is true for the first end
        // and false for the last, as in the other range methods here.
        return in.ExludeData(transaction, in.MapIndex(quint32(first), true),
                             in.MapIndex(quint32(last), false));
    });
}

int ZDataBundle::IncludeRange(ZDataInput* input, qint32 first, qint32 last,
                              QVector<ChangeItem>& out)
{
    return RecordedEdit(input, out, [first, last](ZDataInput& in, QUuid& transaction) {
        return in.IncludeData(transaction, in.MapIndex(quint32(first), true),
                              in.MapIndex(quint32(last), false));
    });
}

int ZDataBundle::IncludeAllOfInput(ZDataInput* input, QVector<ChangeItem>& out)
{
    return RecordedEdit(input, out, [](ZDataInput& in, QUuid& transaction) {
        // The whole input is addressed in its own indices, so no mapping is needed.
        return in.IncludeData(transaction, 0, in.GetCount() - 1);
    });
}

int ZDataBundle::ExcludeSelectedRanges(ZDataInput* input, QVector<ChangeItem>& out)
{
    if (!input || IsAxisInput(input))
        return ZData::NoError;
    ZSelectionSet* set = FindInputSelectionSet(input);
    if (!set)
        return ZData::NoError;
    std::vector<ZSelection> selections;
    set->GetSelections(selections);
    for (ZSelection& selection : selections) {
        // Other kinds of selection hold no index range to exclude.
        if (selection.Type != ZSelection::IndexRange)
            continue;
        qint32 low = -1;
        qint32 high = -1;
        selection.GetIndexRange(low, high);
        const int code = RecordedEdit(input, out, [low, high](ZDataInput& in, QUuid& transaction) {
            // The selection's indices are passed on unmapped, unlike those in ExcludeRange.
            return in.ExludeData(transaction, quint32(low), quint32(high));
        });
        // Stops at the first failure; ranges excluded before it stay excluded and are already in
        // out, so the caller can still undo them.
        if (code != ZData::NoError)
            return code;
        selection.HasExcludedPoints = true;
        // The vector holds copies, so the flag reaches the set only through this update.
        set->UpdateSelection(selection, false, true, ZSelectionUpdateInfo());
    }
    return ZData::NoError;
}

void ZDataBundle::PushIncludeGroup(QVector<ChangeItem> items)
{
    // An empty group would use up one UndoIncludeAll without changing anything.
    if (items.isEmpty())
        return;
    auto group = std::make_unique<ChangeGroup>();
    group->id = ZExperimentUIDManager::Instance().CreateUid();
    group->items = std::move(items);
    m_includeStack.push_back(std::move(group));
}

int ZDataBundle::IncludeAllInputs()
{
    QVector<ChangeItem> items;
    int code = ZData::NoError;
    // Every input is tried even if an earlier one fails, and all successes share one group, so a
    // single UndoIncludeAll takes them back together.
    for (const auto& input : m_inputs)
        code = IncludeAllOfInput(input.get(), items);
    PushIncludeGroup(std::move(items));
    return code;
}

int ZDataBundle::UndoIncludeAll()
{
    if (m_includeStack.empty())
        return ZData::TransactionIDNotFound;
    std::unique_ptr<ChangeGroup> group = std::move(m_includeStack.back());
    m_includeStack.pop_back();
    for (int k = group->items.size() - 1; k >= 0; --k) {
        ChangeItem& item = group->items[k];
        if (ZDataInput* input = FindInputForToken(item.token, kSameColumnFlags))
            item.result = int(input->RecoverExclusion(item.transactionId));
    }
    // Walks backwards like the loop above, so the failure returned is the one that occurred first
    // during the undo.
    return FirstFailure(group->items, true);
}

bool ZDataBundle::InputHasExcludedPoints(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->IsConnected() && input->HasExcludedPoints();
}

bool ZDataBundle::AnyInputHasExcludedPoints() const
{
    for (int k = 0; k < int(m_inputs.size()); ++k) {
        if (InputHasExcludedPoints(k))
            return true;
    }
    return false;
}

bool ZDataBundle::InputHasExcludedPointsIn(int index, qint32 first, qint32 last) const
{
    const ZDataInput* input = InputAt(index);
    // A missing or disconnected input answers false here and in InputHasIncludedPointsIn, so false
    // from one does not imply true from the other.
    return input && input->IsConnected() &&
           input->RangeHasExcludedPoints(input->MapIndex(quint32(first), true),
                                         input->MapIndex(quint32(last), false));
}

bool ZDataBundle::InputHasIncludedPointsIn(int index, qint32 first, qint32 last) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->IsConnected() &&
           input->RangeHasIncludedPoints(input->MapIndex(quint32(first), true),
                                         input->MapIndex(quint32(last), false));
}

void ZDataBundle::CollectSelectedRanges(const ZDataInput* input, QVector<RangeRecord>& out,
                                        bool internalOnly) const
{
    if (!input || IsAxisInput(input))
        return;
    const ZSelectionSet* set = FindInputSelectionSet(input);
    if (!set)
        return;
    std::vector<ZSelection> selections;
    set->GetSelections(selections);
    for (const ZSelection& selection : selections) {
        if (internalOnly && !selection.Internal)
            continue;
        RangeRecord record;
        record.input = input->GetInputIndex();
        // A selection that is not an index range is still listed, with -1 for both ends, so
        // callers must check for it. ExcludeSelectedRanges skips such selections instead.
        record.first = -1;
        record.last = -1;
        if (selection.Type == ZSelection::IndexRange)
            selection.GetIndexRange(record.first, record.last);
        out.append(record);
    }
}

void ZDataBundle::CollectExcludedRanges(const ZDataInput* input, QVector<RangeRecord>& out) const
{
    if (!input || IsAxisInput(input))
        return;
    const quint32 n = input->GetCount();
    // Runs are gathered here and appended to out only at the end, so a failed or empty read leaves
    // out as it was.
    QVector<RangeRecord> found;
    // Kept outside the block loop so that a run crossing a block border stays one range.
    qint64 runFirst = -1;
    QVector<ZDataValue> block;
    for (quint32 first = 0; first < n;) {
        quint32 count = std::min(kSearchBlock, n - first);
        if (input->GetValues(first, count, block) != ZData::NoError)
            return;
        count = std::min(count, quint32(block.size()));
        if (count == 0)
            return;
        for (quint32 k = 0; k < count; ++k) {
            const bool excluded = (block[int(k)].header & ZDataValue::ExcludedFlag) != 0;
            if (excluded && runFirst < 0) {
                // A run opens at its first excluded point and closes one before the next included
                // point. With points 1, 2 and 4 of 0 to 4 excluded, the loop records 1-2 at index
                // 3 and opens a new run at 4.
                runFirst = qint64(first + k);
            } else if (!excluded && runFirst >= 0) {
                found.append(
                    {input->GetInputIndex(), qint32(runFirst), qint32(first + k - 1), true});
                runFirst = -1;
            }
        }
        first += count;
    }
    // A run that reaches the last point meets no included point to close it; in the example above
    // this adds 4-4.
    if (runFirst >= 0)
        found.append({input->GetInputIndex(), qint32(runFirst), qint32(n - 1), true});
    out += found;
}
