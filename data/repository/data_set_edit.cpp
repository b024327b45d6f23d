// Data set edits: appends, inserts, replacements, clearing, deleting single points, growing and
// shrinking generated sets, copies of part of a segment, the end limit and the start trim.
// Each edit locks for writing, works through the segment that holds the index, tidies the
// segment list, unlocks and only then announces the change or tells the owner.
#include "data/repository/data_set.h"

#include "data/repository/data_cache.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_set_container.h"
#include "data/repository/interval_cache.h"
#include "data/repository/storage_copy.h"
#include "data/repository/storage_factory.h"
#include "foundation/text_value.h"

#include <algorithm>
#include <cmath>

namespace {

// Passed to every FuzzyCompare and AlmostEqual in these edits, so a target a hair below the end
// limit still counts as having reached it.
constexpr double kEditTolerance = 1e-9;
// Block length for ClearValues, which bounds its scratch vector of empty values: clearing 250000
// points writes blocks of 100000, 100000 and 50000.
constexpr int kClearChunk = 100000;

} // namespace

// Announcing ------------------------------------------------------------------------------------

ZData::ZDataChangedEventArgs ZDataSet::Change(qint64 first, qint64 last, qint32 kind) const
{
    // The event carries 32-bit signed indexes, so the 64-bit arithmetic of the callers narrows
    // here. An empty range is given as -1.
    ZData::ZDataChangedEventArgs change(qint32(first), qint32(last), kind);
    // Asks the owner, so callers build the change only after their write lock is released. A set
    // without an owner reports false.
    change.finishingRun = m_owner && m_owner->IsFinishingRun();
    return change;
}

// Returns false when a handler deleted the set. The caller must then return using only its locals,
// since every member is gone.
bool ZDataSet::Announce(ZData::ZDataChangedEventArgs& change)
{
    // A handler may delete the set (a run dropped from a change handler): the destructor marks
    // this scope, and nothing of the set is touched after that.
    AnnounceScope scope;
    // Announcements nest when a handler edits the set again. Each scope links to the one around
    // it, and the innermost is current until its own raises are done.
    scope.outer = m_announcing;
    m_announcing = &scope;
    DataChanged.Raise(this, change);
    // m_announcing is not restored on this path because it was a member of the deleted set.
    if (scope.setDeleted)
        return false;
    // Subscribers can hold the set or only its read interface, and the two have separate events.
    // Going through the base pointer reaches the interface's event and passes the interface as
    // sender.
    ZData::IDataRead* read = this;
    read->DataChanged.Raise(read, change);
    if (scope.setDeleted)
        return false;
    m_announcing = scope.outer;
    return true;
}

// Codes other than these two are ignored, NoError included, so a caller may pass on whatever it
// got. Call it with the lock released, because the owner may edit the set in response.
void ZDataSet::ReportStorageFailure(quint32 code)
{
    if ((code == ZData::FileSystemError || code == ZData::StorageBufferOverflow) && m_owner)
        m_owner->RequestDeferredDelivery();
}

void ZDataSet::TellEndLimitReached()
{
    if (m_endLimitReported || !m_owner)
        return;
    // Set before the call, so an owner that edits the set from the notice does not get a second
    // one.
    m_endLimitReported = true;
    m_owner->OnEndLimitReached();
}

// Appends ---------------------------------------------------------------------------------------

quint32 ZDataSet::AppendWith(const ZDataValue* x, const ZDataValue* y, const ZTextValue* text,
                             const QVector<ZDataValue>* xs, const QVector<ZDataValue>* ys,
                             const QVector<ZTextValue>* texts, bool force)
{
    // The pointers that are not null choose the form: texts first, then xs with ys, then x with
    // text, and otherwise x with y. A block of texts brings no independent values, so the time
    // offset plays no part in it.
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    // Incoming x values are moved into the set's own time by adding the offset: with an offset of
    // -5, a point at 12 is stored at 7.
    const double offset = GetTimeOffset();
    // The shifted copy is made before locking: readers wait only for the storage work.
    QVector<ZDataValue> shifted;
    if (xs && offset != 0.0) {
        shifted.reserve(xs->size());
        for (const ZDataValue& v : *xs)
            shifted.append(v + offset);
        // The vector is declared outside this branch so that the redirected pointer stays valid
        // through the append below.
        xs = &shifted;
    }
    quint32 code;
    quint32 noted;
    qint32 end;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* segment = LastSegment();
        if (!segment)
            return ZData::UnitializedStorage;
        // The count before the append is also the index of the first new point, which is where the
        // announced range starts.
        noted = FullCountLocked();
        if (texts)
            code = segment->AppendTexts(*texts);
        else if (ys)
            code = segment->AppendValues(*xs, *ys);
        else if (text)
            code = segment->AppendText(offset != 0.0 ? *x + offset : *x, *text);
        else
            code = segment->AppendValue(offset != 0.0 ? *x + offset : *x, *y);
        // Read while the lock is still held, so that another thread's append cannot widen the
        // range announced for this one.
        end = segment->GetEndIndex();
    }
    if (code != ZData::NoError) {
        ReportStorageFailure(code);
        return code;
    }
    // A segment may accept the call yet add nothing, and then no change is announced. With 10
    // points before and 3 added, noted is 10 and end is 12, so 10 to 12 is announced; with none
    // added, end is 9 and the test fails. The 64-bit casts keep the signed and unsigned values
    // comparable.
    if (end != -1 && qint64(end) >= qint64(noted)) {
        ZData::ZDataChangedEventArgs change = Change(noted, end, ZData::Appended);
        Announce(change);
    }
    return ZData::NoError;
}

quint32 ZDataSet::AppendValue(const ZDataValue& x, const ZDataValue& y, bool force)
{
    return AppendWith(&x, &y, nullptr, nullptr, nullptr, nullptr, force);
}

quint32 ZDataSet::AppendValue(const ZDataValue& x, const ZDataValue& y)
{
    return AppendValue(x, y, false);
}

quint32 ZDataSet::AppendValueText(const ZDataValue& x, const ZTextValue& text, bool force)
{
    return AppendWith(&x, nullptr, &text, nullptr, nullptr, nullptr, force);
}

quint32 ZDataSet::AppendValueText(const ZDataValue& x, const ZTextValue& text)
{
    return AppendValueText(x, text, false);
}

quint32 ZDataSet::AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys,
                               bool force)
{
    return AppendWith(nullptr, nullptr, nullptr, &xs, &ys, nullptr, force);
}

quint32 ZDataSet::AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys)
{
    return AppendValues(xs, ys, false);
}

quint32 ZDataSet::AppendTexts(const QVector<ZTextValue>& texts, bool force)
{
    return AppendWith(nullptr, nullptr, nullptr, nullptr, nullptr, &texts, force);
}

// Inserts ---------------------------------------------------------------------------------------

quint32 ZDataSet::InsertOne(quint32 index, const ZDataValue& x, const ZDataValue* y,
                            const ZTextValue* text, bool force)
{
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    // NoIndex is the marker for a failed search, so it is turned away before it can be used as a
    // position.
    if (index == ZData::NoIndex)
        return ZData::InvalidIndex;
    quint32 code;
    qint64 lastBefore, lastAfter;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* segment = FindSegmentLocked(index);
        // An index that no segment holds, such as the one just past the last point, goes to the
        // last segment, which makes the insert an append.
        if (!segment)
            segment = LastSegment();
        if (!segment)
            return ZData::UnitializedStorage;
        // The last index is taken before and after the insert, because its growth is the proof
        // that a point was added. lastAfter is set only on success and is read only after the
        // error return.
        lastBefore = LastIndexLocked();
        code = text ? segment->InsertText(index, x, *text) : segment->InsertValue(index, x, *y);
        if (code == ZData::NoError) {
            // One more point in this segment moves the begin index of the segments behind it, so
            // the numbering is redone before the last index is read again.
            RenumberSegmentsLocked();
            lastAfter = LastIndexLocked();
        }
    }
    if (code != ZData::NoError) {
        ReportStorageFailure(code);
        return code;
    }
    // Runs after the lock is released and before the announcement, so handlers already find the
    // replay limit brought up to date.
    UpdateReplayLimit();
    // With points 0 to 4, an insert at 5 moves the last index from 4 to 5 and is announced as
    // Appended, while an insert at 2 also ends at 5 but is announced as Inserted. If the last
    // index did not grow, nothing is announced.
    if (lastAfter > lastBefore) {
        ZData::ZDataChangedEventArgs change =
            Change(index, index, qint64(index) == lastAfter ? ZData::Appended : ZData::Inserted);
        Announce(change);
    }
    return ZData::NoError;
}

quint32 ZDataSet::InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y, bool force)
{
    return InsertOne(index, x, &y, nullptr, force);
}

quint32 ZDataSet::InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return InsertValue(index, x, y, false);
}

quint32 ZDataSet::InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text,
                                  bool force)
{
    return InsertOne(index, x, nullptr, &text, force);
}

quint32 ZDataSet::InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    return InsertValueText(index, x, text, false);
}

quint32 ZDataSet::InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                               const QVector<ZDataValue>& ys, bool force)
{
    // An empty block succeeds without touching anything, even on a read-only set, because this
    // test comes first.
    if (ys.isEmpty())
        return ZData::NoError;
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    if (index == ZData::NoIndex)
        return ZData::InvalidIndex;
    quint32 code;
    qint32 kind;
    {
        ZDataSetWriteLocker lock(m_lock);
        const qint64 last = LastIndexLocked();
        ZDataSegment* target = nullptr;
        // A set without points or an index past the last one means appending, and only the last
        // segment can take that.
        if (last < 0 || qint64(index) > last) {
            target = LastSegment();
            kind = ZData::Appended;
        } else {
            // Walks back from the end to the first segment that begins at or before the index.
            // With begins 0, 10 and 25, index 12 lands in the segment that begins at 10. Empty
            // segments, with a negative begin, are passed over.
            for (auto it = m_segments.rbegin(); it != m_segments.rend() && !target; ++it) {
                if ((*it)->GetBeginIndex() >= 0 && (*it)->GetBeginIndex() <= qint64(index))
                    target = it->get();
            }
            kind = ZData::Modified;
        }
        if (!target)
            return ZData::UnitializedStorage;
        code = target->InsertValues(index, xs, ys);
        // Comes after the last use of target, which is a plain pointer into the segment list and
        // may not outlive this call.
        RemoveEmptySegmentsLocked();
    }
    if (code != ZData::NoError) {
        ReportStorageFailure(code);
        return code;
    }
    UpdateReplayLimit();
    // The range covers as many points as ys holds: five values at index 12 are announced as 12 to
    // 16.
    ZData::ZDataChangedEventArgs change = Change(index, qint64(index) + ys.size() - 1, kind);
    Announce(change);
    return ZData::NoError;
}

quint32 ZDataSet::InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                               const QVector<ZDataValue>& ys)
{
    return InsertValues(index, xs, ys, false);
}

// Replacements ----------------------------------------------------------------------------------

quint32 ZDataSet::ReplaceOne(quint32 index, const ZDataValue& x, const ZDataValue* y,
                             const ZTextValue* text, bool force)
{
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    bool changed = false;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* segment = FindSegmentLocked(index);
        if (!segment)
            return ZData::InvalidIndex;
        ZDataValue oldX;
        // The old pair is read before it is overwritten, since it is the only way to tell later
        // whether anything changed.
        segment->GetIndependentValueAt(index, oldX);
        quint32 code;
        if (text) {
            ZTextValue oldText;
            segment->GetTextAt(index, oldText);
            code = segment->SetText(index, x, *text);
            // The kind counts as well as the characters, so the same text with another kind is
            // still a change.
            changed = oldText.text != text->text || oldText.Kind() != text->Kind();
        } else {
            ZDataValue oldY;
            // A number can be written into a text segment. The old text is wrapped as a value
            // first so that it can be compared with the new one.
            if (segment->IsTextSegment()) {
                ZTextValue oldText;
                segment->GetTextAt(index, oldText);
                oldY = ZDataValue(oldText);
            } else {
                segment->GetValueAt(index, oldY);
            }
            code = segment->SetValue(index, x, *y);
            changed = oldY != *y;
        }
        if (code != ZData::NoError)
            return code;
        // Writing back the same pair leaves this false, and the edit then succeeds without an
        // announcement.
        changed = changed || oldX != x;
        RenumberSegmentsLocked();
    }
    UpdateReplayLimit();
    if (changed) {
        ZData::ZDataChangedEventArgs change = Change(index, index, ZData::Modified);
        Announce(change);
    }
    return ZData::NoError;
}

quint32 ZDataSet::SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y, bool force)
{
    return ReplaceOne(index, x, &y, nullptr, force);
}

quint32 ZDataSet::SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return SetValueAt(index, x, y, false);
}

quint32 ZDataSet::SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text,
                                 bool force)
{
    return ReplaceOne(index, x, nullptr, &text, force);
}

quint32 ZDataSet::SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    return SetValueTextAt(index, x, text, false);
}

quint32 ZDataSet::SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    // The lookup has a lock scope of its own, because SetValueAt and InsertValue each take the
    // write lock and must not be called with the read lock held.
    bool held;
    {
        ZDataSetReadLocker lock(m_lock);
        held = FindSegmentLocked(index) != nullptr;
    }
    return held ? SetValueAt(index, x, y) : InsertValue(index, x, y);
}

quint32 ZDataSet::SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    bool held;
    {
        ZDataSetReadLocker lock(m_lock);
        held = FindSegmentLocked(index) != nullptr;
    }
    return held ? SetValueTextAt(index, x, text) : InsertValueText(index, x, text);
}

// Replaces the point that has exactly this x or inserts a new one. FindExact yields an index in
// both cases, the place of the match or the place to insert, and exists tells which. The search
// runs in the first segment, so its position serves directly as the set's index.
quint32 ZDataSet::SetValueByIndependent(const ZDataValue& x, const ZDataValue& y)
{
    if (IsReadOnly())
        return ZData::DataIsReadOnly;
    quint32 index = ZData::NoIndex;
    bool exists = false;
    {
        ZDataSetReadLocker lock(m_lock);
        const ZDataSegment* first = FirstSegment();
        if (first && first->GetIndependentStorage())
            index = first->GetIndependentStorage()->FindExact(x, exists);
    }
    // Reached when there is no segment, when it has no independent storage, or when the search
    // gave no position.
    if (index == ZData::NoIndex)
        return ZData::StorageBufferError;
    return exists ? SetValueAt(index, x, y) : InsertValue(index, x, y);
}

quint32 ZDataSet::SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                              const QVector<ZDataValue>& ys, bool truncate, bool force)
{
    if (ys.isEmpty())
        return ZData::NoError;
    // Empty xs means that only the dependent side is written. Truncating removes whole points, so
    // the two cannot be combined.
    if (xs.isEmpty() && truncate)
        return ZData::InvalidOperation;
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    if (index == ZData::NoIndex)
        return ZData::InvalidIndex;
    const bool dependentOnly = xs.isEmpty();
    quint32 code = ZData::NoError;
    qint32 kind;
    // Worked out in 64 bits, so an index near the top of the 32-bit range does not wrap.
    const qint64 end = qint64(index) + ys.size() - 1;
    qint64 reportedLast = end;
    {
        ZDataSetWriteLocker lock(m_lock);
        const qint64 oldLast = LastIndexLocked();
        QList<ZDataSegment*> targets;
        // Past the last point only the last segment can grow. Otherwise the block may cross
        // several segments and is dealt out among them in order.
        if (oldLast < 0 || qint64(index) > oldLast) {
            if (ZDataSegment* last = LastSegment())
                targets.append(last);
            kind = ZData::Appended;
        } else {
            CollectSegmentsLocked(index, end, targets);
            kind = ZData::Modified;
        }
        if (targets.isEmpty())
            return ZData::UnitializedStorage;
        qint64 position = index;
        int used = 0;
        for (int k = 0; k < targets.size() && code == ZData::NoError; ++k) {
            ZDataSegment* target = targets[k];
            const bool lastTarget = k == targets.size() - 1;
            // Each target but the last takes only what fits up to its own end, and the last takes
            // the rest and may grow. With segments 0 to 9 and 10 to 14, ten values at index 8
            // split into 2 for the first and 8 for the second, which then reaches 17.
            const int take =
                lastTarget
                    ? ys.size() - used
                    : int(std::min<qint64>(ys.size() - used, target->GetEndIndex() - position + 1));
            // Nothing falls to this segment, so position and used stay as they are for the next
            // one.
            if (take <= 0)
                continue;
            const QVector<ZDataValue> blockY = ys.mid(used, take);
            // xs is cut with the same bounds as ys, so each value keeps its own x across segment
            // borders.
            code = dependentOnly ? target->SetDependentValues(quint32(position), blockY)
                                 : target->SetValues(quint32(position), xs.mid(used, take), blockY);
            position += take;
            used += take;
        }
        // Removes what lies behind the new block, and only after every block was written. If the
        // block ends at 17 and the set ended at 20, points 18 to 20 go.
        if (code == ZData::NoError && truncate && oldLast > end) {
            // From the last segment back, so the begin indexes still hold for those before.
            for (auto it = m_segments.rbegin(); it != m_segments.rend(); ++it) {
                ZDataSegment& s = **it;
                if (s.GetCount() == 0 || s.GetBeginIndex() < 0)
                    continue;
                const qint64 from = std::max<qint64>(end + 1, s.GetBeginIndex());
                const qint64 to = std::min<qint64>(oldLast, s.GetEndIndex());
                if (from <= to)
                    s.DeleteRange(quint32(from), quint32(to));
            }
            // The announced range is stretched to the old end, so listeners also refresh the part
            // that was removed.
            reportedLast = oldLast;
        }
        // Must wait until here: targets holds plain pointers, and dropping a segment earlier would
        // leave the loop with a dangling one.
        RemoveEmptySegmentsLocked();
    }
    if (code != ZData::NoError) {
        ReportStorageFailure(code);
        return code;
    }
    UpdateReplayLimit();
    ZData::ZDataChangedEventArgs change = Change(index, reportedLast, kind);
    change.dependentOnly = dependentOnly;
    Announce(change);
    return ZData::NoError;
}

quint32 ZDataSet::SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                              const QVector<ZDataValue>& ys)
{
    return SetValuesAt(index, xs, ys, false, false);
}

quint32 ZDataSet::SetDependentValuesAt(quint32 index, const QVector<ZDataValue>& ys)
{
    return SetValuesAt(index, QVector<ZDataValue>(), ys, false, false);
}

// Clearing -------------------------------------------------------------------------------------

quint32 ZDataSet::ClearValue(quint32 index, bool force)
{
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    bool wasEmpty;
    quint32 before, after;
    qint64 begin;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* segment = FindSegmentLocked(index);
        if (!segment)
            return ZData::InvalidIndex;
        quint32 code;
        // Count and begin belong to this segment, not to the whole set, and begin is taken before
        // the renumbering. Together they locate the points that go if the segment shrinks.
        before = segment->GetCount();
        begin = segment->GetBeginIndex();
        if (segment->IsTextSegment()) {
            ZTextValue old;
            segment->GetTextAt(index, old);
            wasEmpty = old.IsEmpty();
            code = segment->SetText(index, ZDataValue(), ZTextValue());
        } else {
            ZDataValue old;
            segment->GetValueAt(index, old);
            wasEmpty = old.IsEmpty();
            code = segment->SetValue(index, ZDataValue(), ZDataValue());
        }
        if (code != ZData::NoError)
            return code;
        after = segment->GetCount();
        RenumberSegmentsLocked();
    }
    UpdateReplayLimit();
    // Clearing a point that was already empty is not announced.
    if (wasEmpty)
        return ZData::NoError;
    if (after == before) {
        ZData::ZDataChangedEventArgs change = Change(index, index, ZData::Modified);
        Announce(change);
    } else if (after < before) {
        // Clearing can shorten the segment, and the range names the indexes lost at its end rather
        // than the one cleared. With begin 10 and a count going from 5 to 3, that is 13 to 14.
        ZData::ZDataChangedEventArgs change =
            Change(begin + after, begin + qint64(before) - 1, ZData::Deleted);
        Announce(change);
    }
    return ZData::NoError;
}

quint32 ZDataSet::ClearValue(quint32 index)
{
    return ClearValue(index, false);
}

quint32 ZDataSet::ClearValues(quint32 first, quint32 last, bool force)
{
    if (last == ZData::NoIndex || last < first)
        return ZData::InvalidIndex;
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    quint32 code = ZData::NoError;
    quint32 noted, now;
    {
        ZDataSetWriteLocker lock(m_lock);
        noted = FullCountLocked();
        // Only the start must lie inside the set. A last index beyond the end is accepted and cut
        // to each segment's own end below.
        if (noted == 0 || first >= noted)
            return ZData::InvalidIndex;
        QList<ZDataSegment*> segments;
        CollectSegmentsLocked(first, last, segments);
        QVector<ZDataValue> empties;
        for (ZDataSegment* segment : segments) {
            if (code != ZData::NoError)
                break;
            if (segment->GetCount() == 0)
                continue;
            // The part of the requested range that this segment holds, in the set's indexes.
            const qint64 from = std::max<qint64>(first, segment->GetBeginIndex());
            const qint64 to = std::min<qint64>(last, segment->GetEndIndex());
            for (qint64 at = from; at <= to && code == ZData::NoError; at += kClearChunk) {
                const int n = int(std::min<qint64>(kClearChunk, to - at + 1));
                empties.resize(n);
                // The same empty vector serves both sides, so the independent values are cleared
                // together with the dependent ones.
                code = segment->SetValues(quint32(at), empties, empties);
            }
        }
        RemoveEmptySegmentsLocked();
        now = FullCountLocked();
    }
    if (code != ZData::NoError)
        return code;
    UpdateReplayLimit();
    // If the total count is unchanged the points are still there but empty, which is Modified. A
    // smaller count means that points went away, which is Deleted.
    ZData::ZDataChangedEventArgs change(qint32(first), qint32(last),
                                        now == noted ? ZData::Modified : ZData::Deleted);
    Announce(change);
    return ZData::NoError;
}

quint32 ZDataSet::ClearValues(quint32 first, quint32 last)
{
    return ClearValues(first, last, false);
}

// Deleting one point -----------------------------------------------------------------------------

bool ZDataSet::ReplaceIntervalStorage(ZDataSegment& segment, Side side, quint32 position)
{
    IDataStorage* storage =
        side == Side::Dependent ? segment.GetDependentStorage() : segment.GetIndependentStorage();
    auto* interval = dynamic_cast<ZIntervalCache*>(storage);
    // An interval storage computes its values from a start and a step, so it cannot have a gap
    // inside, while losing its first or last point leaves it regular. Of 10 points, positions 0
    // and 9 keep the storage and position 4 needs stored values. The 64-bit sum cannot wrap.
    if (!interval || position == 0 || quint64(position) + 1 >= interval->GetCount())
        return true;
    std::unique_ptr<IDataStorage> copy = interval->ToDataCache();
    // False means only that the copy could not be made. Every case that needs no copy returns
    // true.
    if (!copy)
        return false;
    if (side == Side::Dependent)
        segment.SetDependentStorage(std::move(copy));
    else
        segment.SetIndependentStorage(std::move(copy));
    return true;
}

quint32 ZDataSet::DeleteAt(quint32 index)
{
    if (IsReadOnly())
        return ZData::DataIsReadOnly;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* segment = FindSegmentLocked(index);
        if (!segment)
            return ZData::InvalidIndex;
        // Storages count from the start of their segment: index 12 in a segment that begins at 10
        // is position 2.
        const quint32 position = quint32(qint64(index) - segment->GetBeginIndex());
        // Both sides must be able to lose an inner point before the delete below, since it removes
        // from the two together.
        if (!ReplaceIntervalStorage(*segment, Side::Independent, position) ||
            !ReplaceIntervalStorage(*segment, Side::Dependent, position))
            return ZData::FileSystemError;
        // Any nonzero code counts as failure, which relies on NoError being zero.
        if (const quint32 code = segment->DeleteAt(index))
            return code;
        RenumberSegmentsLocked();
    }
    UpdateReplayLimit();
    ZData::ZDataChangedEventArgs change = Change(index, index, ZData::Deleted);
    Announce(change);
    return ZData::NoError;
}

// Generated sets -------------------------------------------------------------------------------

quint32 ZDataSet::SetLastValue(const ZDataValue& x, bool provisional, bool force)
{
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    quint32 code = ZData::NoError;
    qint64 first = 0, last = -1;
    qint32 kind = ZData::Undefined;
    bool reached;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* segment = LastSegment();
        // The last segment may be empty, so the current last value is read from whichever segment
        // holds index n - 1, while the edit itself goes to the last segment.
        const quint32 n = FullCountLocked();
        ZDataValue old;
        if (!segment || n == 0) {
            code = ZData::InvalidIndex;
        } else if (const ZDataSegment* holder = FindSegmentLocked(qint64(n) - 1)) {
            code = holder->GetValueAt(n - 1, old);
        } else {
            code = ZData::InvalidIndex;
        }
        if (code != ZData::NoError) {
            // Unlocked by hand because the report may bring the owner back into the set while this
            // scope is still open.
            lock.Unlock();
            ReportStorageFailure(code);
            return code;
        }
        ZDataValue target = x;
        // The target is cut to the end limit first, so reached below also holds for anything
        // beyond it: with a limit of 10, a target of 12 becomes 10 and counts as reached.
        if (FuzzyCompare(target.ToDouble(), m_endLimit, kEditTolerance) > 0)
            target.SetValue(m_endLimit);
        reached = FuzzyCompare(target.ToDouble(), m_endLimit, kEditTolerance) >= 0;
        const qint64 oldEnd = segment->GetEndIndex();
        // The sign decides between growing and shrinking. Zero leaves the storage alone and kind
        // at Undefined, so nothing is announced.
        const int c = FuzzyCompare(target.ToDouble(), old.ToDouble(), kEditTolerance);
        if (c != 0) {
            code = segment->SetLastValue(target, provisional);
            const qint64 newEnd = segment->GetEndIndex();
            // Shrinking from a last index of 9 to 6 announces 7 to 9 as Deleted, and growing from
            // 9 to 12 announces 10 to 12 as Appended.
            if (c < 0) {
                first = newEnd + 1;
                last = oldEnd;
                kind = ZData::Deleted;
            } else {
                first = oldEnd + 1;
                last = newEnd;
                kind = ZData::Appended;
            }
        }
    }
    // The last value can move without a point being gained or lost. The range is then reversed,
    // with first above last, and is not announced.
    if (code == ZData::NoError && kind != ZData::Undefined && first <= last) {
        ZData::ZDataChangedEventArgs change = Change(first, last, kind);
        if (!Announce(change))
            return code;
    }
    ReportStorageFailure(code);
    // Also told when the value was already at the limit; TellEndLimitReached sees to it that the
    // owner hears it once.
    if (reached)
        TellEndLimitReached();
    return code;
}

quint32 ZDataSet::AppendPoint(const ZDataValue& first, const ZDataValue& last, bool provisional,
                              bool force)
{
    if (RefusedAsReadOnly(force))
        return ZData::DataIsReadOnly;
    // Checked before locking, so a reversed range cannot cost the set its existing points.
    if (FuzzyCompare(last.ToDouble(), first.ToDouble(), kEditTolerance) < 0)
        return ZData::InvalidOperation;
    quint32 code;
    qint32 kind = ZData::Appended;
    qint64 end;
    bool reached;
    {
        ZDataSetWriteLocker lock(m_lock);
        // The new range replaces whatever the set held, so listeners get Modified instead of
        // Appended. The segment is fetched after the reset, because the reset may replace it.
        if (FullCountLocked() > 0) {
            ResetSegmentsLocked();
            kind = ZData::Modified;
        }
        ZDataSegment* segment = LastSegment();
        if (!segment)
            return ZData::UnitializedStorage;
        ZDataValue target = last;
        if (FuzzyCompare(target.ToDouble(), m_endLimit, kEditTolerance) > 0)
            target.SetValue(m_endLimit);
        reached = FuzzyCompare(target.ToDouble(), m_endLimit, kEditTolerance) >= 0;
        // The start is written to both sides as the first point, and SetLastValue then stretches
        // the segment from there to the target.
        code = segment->AppendValue(first, first);
        if (code == ZData::NoError)
            code = segment->SetLastValue(target, provisional);
        end = segment->GetEndIndex();
    }
    if (code != ZData::NoError) {
        ReportStorageFailure(code);
        return code;
    }
    ZData::ZDataChangedEventArgs change = Change(0, end, kind);
    // The order matters: if a handler deleted the set, Announce returns false and the member call
    // is skipped.
    if (Announce(change) && reached)
        TellEndLimitReached();
    return ZData::NoError;
}

quint32 ZDataSet::CopySegmentRange(quint32 index, quint32 count,
                                   std::unique_ptr<IDataStorage>& independentCopy,
                                   std::unique_ptr<IDataStorage>& dependentCopy, bool pending) const
{
    ZDataSetReadLocker lock(m_lock);
    const ZDataSegment* source = pending ? m_pending : m_current;
    if (!source || !source->GetDependentStorage() || !source->GetIndependentStorage())
        return ZData::StorageBufferError;
    if (source->GetBeginIndex() < 0 || qint64(index) > source->GetEndIndex())
        return ZData::InvalidIndex;
    const quint32 position = quint32(qint64(index) - source->GetBeginIndex());
    // Cut to what is left of the segment: index 15 in a segment of 8 points that begins at 10 is
    // position 5, so a request for 20 points copies 3.
    count = std::min(count, source->GetCount() - position);
    // Both copies are held here until each has succeeded, so a failure leaves the caller's two
    // pointers as they were.
    std::unique_ptr<IDataStorage> copies[2];
    const IDataStorage* sides[2] = {source->GetIndependentStorage(), source->GetDependentStorage()};
    for (int k = 0; k < 2; ++k) {
        const IDataStorage& from = *sides[k];
        std::unique_ptr<IDataStorage> copy = ZStorageFactory::CreateStorageLike(from);
        if (!copy)
            return ZData::InvalidOperation;
        quint32 code = ZData::NoError;
        switch (copy->GetStorageType()) {
        case kDataStorage:
            code = AppendReadValues(from, position, count, *copy);
            break;
        case kTextStorage:
            code = AppendReadTexts(from, position, count, *copy);
            break;
        // Only the start is copied as a value; SetCount then gives the length, so no further
        // values are read.
        case kIntervalStorage: {
            ZDataValue start;
            code = from.GetValue(position, start);
            if (code == ZData::NoError)
                code = copy->AppendValue(start);
            copy->SetCount(count);
            break;
        }
        // Holds no values of its own, so the length is enough.
        case kIndexStorage:
            copy->SetCount(count);
            break;
        // Model-range and evaluation storages end here and are refused, and with them the whole
        // copy.
        default:
            code = ZData::InvalidOperation;
        }
        if (code != ZData::NoError)
            return code;
        copies[k] = std::move(copy);
    }
    independentCopy = std::move(copies[0]);
    dependentCopy = std::move(copies[1]);
    return ZData::NoError;
}

// End limit, zero offset and the start trim ----------------------------------------------------

void ZDataSet::SetZeroOffset(double x)
{
    // Makes x the new zero. AppendWith adds the offset, so after a zero at 5 a point that arrives
    // at 5 is stored at 0.
    if (m_independentType == kTimeIndependent)
        SetTimeOffset(-x);
}

void ZDataSet::SetEndLimit(double x)
{
    // While a trim is waiting, times have not been moved to the new zero yet. The limit is parked
    // with the trim, and RunPendingTrim applies it once the points are shifted.
    if (m_previewAppend && m_pendingTrim) {
        m_pendingTrim->endLimit = x;
        return;
    }
    m_endLimit = x;
    if (m_independentType != kTimeIndependent)
        return;
    quint32 a;
    quint32 n;
    {
        ZDataSetReadLocker lock(m_lock);
        n = FullCountLocked();
        a = FindIndexByIndependentLocked(ZDataValue(x), true, true);
        if (a != ZData::NoIndex) {
            ZDataValue at;
            // A point lying on the limit is kept, so deletion starts behind it. With times 0 to 4
            // and a limit of 2, index 2 matches and 3 to 4 are deleted.
            if (ReadIndependentLocked(a, at, true) == ZData::NoError &&
                AlmostEqual(at.ToDouble(), m_endLimit, kEditTolerance))
                ++a;
        }
    }
    // Stands outside the read lock because DeleteRange is an edit that locks for writing. Testing
    // n first keeps n - 1 from wrapping on an empty set.
    if (a != ZData::NoIndex && n > 0 && a <= n - 1) {
        QUuid id;
        DeleteRange(id, a, n - 1, false, true);
    }
}

void ZDataSet::ArmPendingTrim(double x, double preTime)
{
    // Arming again replaces a trim that is still waiting, its parked end limit included.
    m_pendingTrim = std::make_unique<PendingTrim>();
    // Cuts the start to ten decimals, towards zero: 1.23456789019 becomes 1.2345678901.
    m_pendingTrim->start = std::trunc(x * 1e10) / 1e10;
    m_pendingTrim->preTime = preTime;
    // Zero stands for no parked limit, and RunPendingTrim then leaves the end limit alone.
    m_pendingTrim->endLimit = 0.0;
    // Created once and reused, so the delegate is not added a second time when the trim is armed
    // again.
    if (!m_updateTimer) {
        m_updateTimer = std::make_unique<ZTimer>(ZTimer::Repeating);
        m_updateTimer->SetInterval(0);
        m_updateTimer->Elapsed.AddDelegate(this, &ZDataSet::OnUpdateTimer);
    }
    // Started before the first attempt, because RunPendingTrim stops the timer itself if the start
    // is already there. Otherwise the timer repeats the attempt.
    m_updateTimer->Start();
    RunPendingTrim();
}

bool ZDataSet::IsUpdateTimerActive() const
{
    return m_updateTimer && m_updateTimer->IsActive();
}

void ZDataSet::OnUpdateTimer(ZTimer& timer, ZTimerElapsedEventArgs& args)
{
    Q_UNUSED(timer);
    Q_UNUSED(args);
    RunPendingTrim();
}

bool ZDataSet::GetPendingTrim(double& start, double& preTime, double& endLimit) const
{
    // The three outputs are left untouched when no trim is waiting.
    if (!m_pendingTrim)
        return false;
    start = m_pendingTrim->start;
    preTime = m_pendingTrim->preTime;
    endLimit = m_pendingTrim->endLimit;
    return true;
}

void ZDataSet::RunPendingTrim()
{
    if (!m_pendingTrim) {
        if (m_updateTimer)
            m_updateTimer->Stop();
        return;
    }
    // Asked before locking, like every owner query.
    const ZData::IDataMeasurement* measurement = m_owner ? m_owner->GetDataMeasurement() : nullptr;
    const bool timeMeasurement = measurement && measurement->GetGenericType() == 1;
    // Copied out because the trim is released before the last step, which still needs the end
    // limit.
    const double x = m_pendingTrim->start;
    const double y = m_pendingTrim->preTime;
    const double z = m_pendingTrim->endLimit;
    bool found = false;
    bool wasEmpty = false;
    qint64 rangeEnd = -1;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* segment = LastSegment();
        if (!segment || !segment->GetIndependentStorage())
            return;
        wasEmpty = segment->GetCount() == 0;
        // Keeps preTime worth of points ahead of the start, but never searches below zero. With a
        // start of 5 and a preTime of 2 the points from 3 on stay, and 3 reads as -2 once the
        // offset of -5 applies.
        const double t = x > y ? x - y : 0.0;
        const quint32 position =
            segment->GetIndependentStorage()->FindIndex(ZDataValue(t), true, true);
        // Without a position the start has not arrived yet. The trim and the timer are left as
        // they are for the next attempt.
        if (position != ZData::NoIndex) {
            found = true;
            if (m_updateTimer)
                m_updateTimer->Stop();
            // A start within the tolerance of zero gives an offset of exactly zero, so AppendWith
            // takes its path without a shifted copy.
            SetTimeOffset(AlmostEqual(x, 0.0, kEditTolerance) ? 0.0 : -x);
            // Ends the parking of end limits, so the SetEndLimit call at the end acts on the
            // points themselves.
            m_previewAppend = false;
            const qint64 begin = std::max<qint32>(0, segment->GetBeginIndex());
            ZDataValue atStart;
            // The value itself is not used further. A successful read is the condition for
            // shifting and trimming the segment.
            if (segment->GetIndependentValueAt(quint32(begin + position), atStart) ==
                ZData::NoError) {
                segment->SetIndependentOffset(GetTimeOffset());
                // For a time measurement the dependent values move by the same offset as the
                // independent ones.
                if (timeMeasurement)
                    segment->SetDependentOffset(GetTimeOffset());
                // Removes everything ahead of the found position: begin 0 and position 30 delete 0
                // to 29. Position 0 has nothing ahead of it, and its range would end before it
                // begins, so the delete is skipped.
                if (position == 0 ||
                    segment->DeleteRange(quint32(begin), quint32(begin + position - 1)) ==
                        ZData::NoError) {
                    qint32 c0, g;
                    segment->CommitPending(c0, g);
                    rangeEnd = std::max<qint64>(segment->GetEndIndex(), g);
                    RenumberSegmentsLocked();
                }
            }
        }
    }
    // Done even if the shift or the delete did not go through, so a start that was found is not
    // searched for again.
    if (found)
        m_pendingTrim.reset();
    if (rangeEnd >= 0) {
        // The trim renumbers and shifts every point, so the range starts at 0. The two flags are
        // set directly instead of asking the owner through Change.
        ZData::ZDataChangedEventArgs change(0, qint32(rangeEnd), ZData::Modified);
        change.collecting = true;
        change.finishingRun = true;
        if (!Announce(change))
            return;
    } else if (wasEmpty) {
        // With no points there is no range to name, hence -1 for both ends. It is sent again on
        // each attempt that still finds the last segment empty.
        ZData::ZDataChangedEventArgs change(-1, -1, ZData::Attribute_Preview);
        change.collecting = true;
        change.finishingRun = true;
        if (!Announce(change))
            return;
    }
    // After the trim's own announcement, so that no announced range lies past the points.
    if (found && z != 0.0)
        SetEndLimit(z);
}
