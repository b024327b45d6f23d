// Data set reads under the read lock: counts, values and texts by index or at an independent
// value, the last values, and the index searches.
#include "data/repository/data_set.h"

#include "data/repository/data_cache.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_set_container.h"
#include "data/repository/data_set_detail.h"
#include "data/repository/interval_cache.h"
#include "data/repository/replay_control.h"
#include "data/repository/run_parameters.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_symbol.h"
#include "foundation/text_value.h"

#include <QDebug>
#include <QDomDocument>

#include <algorithm>
#include <cmath>
#include <limits>

// Answers reads of a data set: how many points it has, the value or text at an index or range, the
// last value, and the index that belongs to an independent value. Public methods take the read
// lock and pass to helpers whose names end in Locked, which expect it to be held already. A "full"
// argument picks which of two counts limits the indexes. Text reads that use the owner's number
// formatter fetch it before locking, so methods built on them release the lock first. Failures
// come back as ZData codes or as NoIndex.
ZData::IDataInfo* ZDataSet::GetObject() const
{
    return const_cast<ZDataSet*>(this);
}

quint32 ZDataSet::GetCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return CountLocked(false);
}

quint32 ZDataSet::GetFullCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return CountLocked(true);
}

quint32 ZDataSet::GetCommittedCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return CommittedCountLocked();
}

// Both counts are taken under one hold of the lock, so they fit together; two separate calls could
// have a write between them.
void ZDataSet::GetCounts(quint32& count, quint32& committed) const
{
    ZDataSetReadLocker lock(m_lock);
    count = CountLocked(false);
    committed = CommittedCountLocked();
}

quint32 ZDataSet::GetCommittedCountFull() const
{
    ZDataSetReadLocker lock(m_lock);
    return CommittedFullCountLocked();
}

// Reads one point directly from its segment, and is what ReadOneOutsideWindow falls back on. The
// value is cleared first, so a refused index leaves it empty instead of with old content.
quint32 ZDataSet::ReadOneLocked(quint32 index, ZDataValue& value, Side side, bool full) const
{
    value.Clear();
    // The count is checked before the segment search, because a segment may hold points beyond the
    // count that applies to this read.
    if (index >= CountLocked(full))
        return ZData::InvalidIndex;
    const ZDataSegment* segment = FindSegmentLocked(index);
    return segment ? ReadSide(*segment, side, index, value) : quint32(ZData::InvalidIndex);
}

// The text comes from one of two places: the segment supplies it for text segments and for sets
// without an owner, and otherwise the number is formatted with the owner's formatter.
quint32 ZDataSet::GetValueText(quint32 index, ZTextValue& text) const
{
    text.Clear();
    // Asked before locking: the owner may read this set to answer.
    ZNumberFormatter formatter;
    if (m_owner)
        formatter = m_owner->GetNumberFormatter();
    ZDataSetReadLocker lock(m_lock);
    if (index >= CountLocked(false))
        return ZData::InvalidIndex;
    const ZDataSegment* segment = FindSegmentLocked(index);
    if (!segment)
        return ZData::InvalidIndex;
    if (segment->IsTextSegment() || !m_owner)
        return segment->GetTextAt(index, text);
    ZDataValue value;
    const quint32 code = segment->GetValueAt(index, value);
    // A point that reads without error but holds no value leaves the text empty and still returns
    // NoError.
    if (code == ZData::NoError && value.IsSet())
        text.FromDataValue(value, formatter);
    return code;
}

quint32 ZDataSet::ReadSide(const ZDataSegment& segment, Side side, quint32 index, ZDataValue& value)
{
    return side == Side::Dependent ? segment.GetValueAt(index, value)
                                   : segment.GetIndependentValueAt(index, value);
}

// The count goes in as the number wanted and comes back as the number read, which the range loop
// uses to move on.
quint32 ZDataSet::ReadSide(const ZDataSegment& segment, Side side, quint32 first, quint32& count,
                           QVector<ZDataValue>& values)
{
    return side == Side::Dependent ? segment.GetValuesAt(first, count, values)
                                   : segment.GetIndependentValuesAt(first, count, values);
}

// On entry count is the number wanted, on return the number delivered. Asking for nothing succeeds
// even on an empty set, because that test comes before the index check. The caller must hold the
// lock.
quint32 ZDataSet::ReadRangeLocked(quint32 first, quint32& count, QVector<ZDataValue>& values,
                                  Side side, bool full) const
{
    values.resize(0);
    const quint32 wanted = count;
    count = 0;
    if (wanted == 0)
        return ZData::NoError;
    const quint32 n = CountLocked(full);
    if (first >= n)
        return ZData::InvalidIndex;
    // The last index is inclusive and 64 bits wide, so the sum cannot wrap near the top of the
    // 32-bit range. Starting at 5 with 10 points allowed gives 14.
    const qint64 last = qint64(first) + BlockReadCount(first, wanted, n) - 1;
    auto it = std::find_if(m_segments.begin(), m_segments.end(),
                           [first](const auto& s) { return s->Holds(first); });
    if (it == m_segments.end())
        return ZData::InvalidIndex;
    // The common case, one segment, reads straight into the caller's buffer.
    if ((*it)->GetEndIndex() >= last) {
        quint32 c = quint32(last - first + 1);
        const quint32 code = ReadSide(**it, side, first, c, values);
        count = c;
        return code;
    }
    // A range over several segments is collected piece by piece. For 90 to 109 over segments 0 to
    // 99 and 100 to 199, the first pass takes 10 points and moves next to 100, and the second
    // takes the other 10.
    QVector<ZDataValue> part;
    qint64 next = first;
    for (; it != m_segments.end() && next <= last; ++it) {
        const ZDataSegment& segment = **it;
        if (!segment.Holds(next))
            continue;
        quint32 c = quint32(std::min<qint64>(last, segment.GetEndIndex()) - next + 1);
        // An error part way returns at once, and the values and count gathered from earlier
        // segments stay with the caller.
        const quint32 code = ReadSide(segment, side, quint32(next), c, part);
        if (code != ZData::NoError)
            return code;
        values += part;
        count += c;
        next += c;
        // A segment that delivers nothing would not move the position forward, so the read ends
        // with what it has.
        if (c == 0)
            break;
    }
    return ZData::NoError;
}

// Works like ReadRangeLocked but has no shortcut for a single segment, so each piece goes through
// the intermediate buffer.
quint32 ZDataSet::ReadTextRangeLocked(quint32 first, quint32& count, QVector<ZTextValue>& texts,
                                      bool full) const
{
    texts.resize(0);
    const quint32 wanted = count;
    count = 0;
    if (wanted == 0)
        return ZData::NoError;
    const quint32 n = CountLocked(full);
    if (first >= n)
        return ZData::InvalidIndex;
    const qint64 last = qint64(first) + BlockReadCount(first, wanted, n) - 1;
    QVector<ZTextValue> part;
    qint64 next = first;
    bool found = false;
    for (const auto& s : m_segments) {
        if (next > last)
            break;
        if (!s->Holds(next))
            continue;
        // Records that some segment held the start, which separates a short read, still a success,
        // from an index that no segment covers.
        found = true;
        quint32 c = quint32(std::min<qint64>(last, s->GetEndIndex()) - next + 1);
        const quint32 code = s->GetTextsAt(quint32(next), c, part);
        if (code != ZData::NoError)
            return code;
        texts += part;
        count += c;
        next += c;
        if (c == 0)
            break;
    }
    return found ? quint32(ZData::NoError) : quint32(ZData::InvalidIndex);
}

quint32 ZDataSet::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadRangeLocked(first, count, values, Side::Dependent, false);
}

quint32 ZDataSet::GetValuesFull(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadRangeLocked(first, count, values, Side::Dependent, true);
}

// These texts come straight from the segments and do not pass through the owner's formatter,
// unlike those of GetValueText, so the two can differ for the same point.
quint32 ZDataSet::GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadTextRangeLocked(first, count, texts, false);
}

// A set whose first segment is a text segment refuses independent ranges with InvalidIndex. A
// request for zero points skips that test and succeeds, as it does in ReadRangeLocked.
quint32 ZDataSet::ReadIndependentRangeLocked(quint32 first, quint32& count,
                                             QVector<ZDataValue>& values, bool full) const
{
    if (count != 0 && FirstSegment() && FirstSegment()->IsTextSegment()) {
        values.resize(0);
        count = 0;
        return ZData::InvalidIndex;
    }
    return ReadRangeLocked(first, count, values, Side::Independent, full);
}

quint32 ZDataSet::GetIndependentValues(quint32 first, quint32& count,
                                       QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadIndependentRangeLocked(first, count, values, false);
}

quint32 ZDataSet::GetIndependentValuesFull(quint32 first, quint32& count,
                                           QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadIndependentRangeLocked(first, count, values, true);
}

quint32 ZDataSet::GetLastValue(ZDataValue& value) const
{
    return ReadLast(value, false);
}

quint32 ZDataSet::GetLastValueFull(ZDataValue& value) const
{
    return ReadLast(value, true);
}

// Takes the lock itself, so it must not be called by code that relies on the Locked helpers' rule.
// The count and the read share one hold, so the last point cannot move between them.
quint32 ZDataSet::ReadLast(ZDataValue& value, bool full) const
{
    value.Clear();
    ZDataSetReadLocker lock(m_lock);
    const quint32 n = CountLocked(full);
    if (n == 0)
        return ZData::InvalidIndex;
    const ZDataSegment* segment = FindSegmentLocked(qint64(n) - 1);
    return segment ? segment->GetValueAt(n - 1, value) : quint32(ZData::InvalidIndex);
}

quint32 ZDataSet::GetLastValueText(ZTextValue& text) const
{
    text.Clear();
    quint32 n;
    {
        // The lock is held only for the count, because GetValueText asks the owner and then locks
        // for itself. The set may change in between: if it shrinks, GetValueText checks the index
        // again and returns InvalidIndex; if it grows, the text is that of the point that was last
        // before.
        ZDataSetReadLocker lock(m_lock);
        n = CountLocked(false);
    }
    if (n == 0)
        return ZData::InvalidIndex;
    return GetValueText(n - 1, text);
}

// Walks back over empty segments and decides on the last point of the first one that has any. The
// visible count plays no part here, as the end is taken from the segment itself.
quint32 ZDataSet::GetLastValidValue(ZDataValue& value) const
{
    value.Clear();
    ZDataSetReadLocker lock(m_lock);
    for (auto it = m_segments.rbegin(); it != m_segments.rend(); ++it) {
        const ZDataSegment& segment = **it;
        if (segment.GetCount() == 0)
            continue;
        ZDataValue last;
        segment.GetValueAt(quint32(segment.GetEndIndex()), last);
        // With the flag set in its header, the point itself is the answer. Without it, the
        // separately kept provisional value is used, and if that is empty the result is
        // ValueNotFound; earlier points are not tried.
        if (last.header & ZDataValue::PreviewFlag) {
            value = last;
            return ZData::NoError;
        }
        if (m_lastProvisionalValue.IsEmpty())
            return ZData::ValueNotFound;
        value = m_lastProvisionalValue;
        return ZData::NoError;
    }
    return ZData::ValueNotFound;
}

quint32 ZDataSet::GetLastValidValueText(ZTextValue& text) const
{
    text.Clear();
    ZDataValue value;
    const quint32 code = GetLastValidValue(value);
    if (code == ZData::NoError)
        text.FromNumber(value);
    return code;
}

// Answers InvalidOperation for any input and leaves the output cleared.
quint32 ZDataSet::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    Q_UNUSED(x);
    Q_UNUSED(flag);
    out.Clear();
    return ZData::InvalidOperation;
}

bool ZDataSet::RegularIndependent(const IDataStorage* storage) const
{
    return storage && IsRegularStorageKind(storage->GetStorageType());
}

// Finds the index in one of two ways. A regular storage works it out from the first segment alone,
// and its result is used as the index in the whole set; other storages are searched segment by
// segment. The index stays NoIndex unless a point within the count was found.
quint32 ZDataSet::ValueAtIndependentLocked(const ZDataValue& x, quint32& index, bool full) const
{
    index = ZData::NoIndex;
    const ZDataSegment* first = FirstSegment();
    if (!first || !first->GetIndependentStorage())
        return ZData::ValueNotFound;
    if (RegularIndependent(first->GetIndependentStorage())) {
        const quint32 n = CountLocked(full);
        const quint32 i = first->GetIndependentStorage()->FindValueUnchecked(x);
        // The unchecked search does not know the set's count, so its result is compared with it
        // here. With 100 points, a result of 120 counts as not found.
        if (i == ZData::NoIndex || i >= n)
            return ZData::ValueNotFound;
        index = i;
        return ZData::NoError;
    }
    index = FindIndexOfValueLocked(x, full);
    return index == ZData::NoIndex ? quint32(ZData::ValueNotFound) : quint32(ZData::NoError);
}

quint32 ZDataSet::ReadAtIndependentLocked(const ZDataValue& x, quint32& index, ZDataValue& value,
                                          bool full) const
{
    value.Clear();
    // The condition works because NoError is zero: any other code is returned at once.
    if (const quint32 code = ValueAtIndependentLocked(x, index, full))
        return code;
    const ZDataSegment* segment = FindSegmentLocked(index);
    if (!segment) {
        // The index was already filled in, so it is taken back to keep a failed lookup from
        // handing out a usable-looking position.
        index = ZData::NoIndex;
        return ZData::ValueNotFound;
    }
    return segment->GetValueAt(index, value);
}

quint32 ZDataSet::GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadAtIndependentLocked(x, index, value, false);
}

quint32 ZDataSet::GetValueAtIndependentFull(ZDataValue x, quint32& index, ZDataValue& value) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadAtIndependentLocked(x, index, value, true);
}

quint32 ZDataSet::GetValueTextAtIndependent(ZDataValue x, quint32& index, ZTextValue& text) const
{
    text.Clear();
    {
        // The search and the text read use separate holds of the lock, because GetValueText must
        // ask the owner while no lock is held. It checks the index again, in case the set has
        // shrunk meanwhile.
        ZDataSetReadLocker lock(m_lock);
        if (const quint32 code = ValueAtIndependentLocked(x, index, false))
            return code;
    }
    return GetValueText(index, text);
}

// Looks only at the first segment's independent storage and returns that storage's answer as it
// is. Values that are not monotonic have no defined neighbour to round to, so they give NoIndex.
quint32 ZDataSet::FindIndexByIndependentLocked(const ZDataValue& value, bool after,
                                               bool bounded) const
{
    const ZDataSegment* first = FirstSegment();
    const IDataStorage* storage = first ? first->GetIndependentStorage() : nullptr;
    if (!storage || !storage->IsMonotonic())
        return ZData::NoIndex;
    return storage->FindIndex(value, after, bounded);
}

quint32 ZDataSet::FindIndexByIndependent(const ZDataValue& value, bool after, bool bounded) const
{
    ZDataSetReadLocker lock(m_lock);
    return FindIndexByIndependentLocked(value, after, bounded);
}

quint32 ZDataSet::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    ZDataSetReadLocker lock(m_lock);
    const quint32 index = FindIndexByIndependentLocked(x, roundUp, bounded);
    // During a limited replay a hit beyond the shown points is corrected. With 100 points shown
    // and a hit at 150, rounding up finds nothing, while rounding down gives 99, the last point
    // shown.
    if (index != ZData::NoIndex && IsReplayLimited() && index >= m_replayCount)
        return roundUp ? ZData::NoIndex : m_replayCount - 1;
    return index;
}

// Returns the first match in segment order. Storages count from their own start, so the segment's
// begin index is added: position 5 in a segment starting at 100 is index 105.
quint32 ZDataSet::FindIndexOfValueLocked(const ZDataValue& x, bool full) const
{
    const quint32 n = CountLocked(full);
    for (const auto& segment : m_segments) {
        const IDataStorage* storage = segment->GetIndependentStorage();
        // Segments without an independent storage, or with a negative begin index, have no
        // position to report and are passed over.
        if (!storage || segment->GetBeginIndex() < 0)
            continue;
        const quint32 p = storage->FindValue(x);
        if (p == ZData::NoIndex)
            continue;
        const qint64 i = qint64(segment->GetBeginIndex()) + p;
        // A match at or past the count does not end the search; the remaining segments are still
        // tried.
        if (i < qint64(n))
            return quint32(i);
    }
    return ZData::NoIndex;
}

quint32 ZDataSet::FindIndexOfValue(const ZDataValue& x) const
{
    ZDataSetReadLocker lock(m_lock);
    return FindIndexOfValueLocked(x, false);
}

quint32 ZDataSet::FindIndexOfValueFull(const ZDataValue& x) const
{
    ZDataSetReadLocker lock(m_lock);
    return FindIndexOfValueLocked(x, true);
}

quint32 ZDataSet::IndexOfIndependent(const ZDataValue& x) const
{
    ZDataSetReadLocker lock(m_lock);
    const ZDataSegment* first = FirstSegment();
    const IDataStorage* storage = first ? first->GetIndependentStorage() : nullptr;
    // For a computed storage the index follows from the value alone and is not compared with the
    // count, so callers may get a position with no point behind it.
    if (storage && IsComputedStorageKind(storage->GetStorageType()))
        return storage->FindValueUnchecked(x);
    return FindIndexOfValueLocked(x, false);
}

// Finds the point for a time, with two methods: on a fixed interval it calculates the nearest grid
// step, otherwise it searches for the last point at or before the time. A time before the first
// point gives NoIndex either way.
quint32 ZDataSet::FindIndexOfTime(double x) const
{
    if (m_independentType != kTimeIndependent)
        return ZData::NoIndex;
    ZDataSetReadLocker lock(m_lock);
    const ZDataSegment* first = FirstSegment();
    if (!first || !first->GetIndependentStorage())
        return ZData::NoIndex;
    const quint32 n = CountLocked(true);
    if (n == 0)
        return ZData::NoIndex;
    const double interval = first->GetIndependentStorage()->GetInterval();
    ZDataValue v;
    if (interval != 0.0) {
        if (ReadIndependentLocked(0, v, true) != ZData::NoError)
            return ZData::NoIndex;
        const double t0 = v.ToDouble();
        if (FuzzyCompare(x, t0, kDataSetTolerance) < 0)
            return ZData::NoIndex;
        // With a start of 2.0 and an interval of 0.5, a time of 3.3 is 2.6 steps away and gives
        // index 3. The result is not limited to the count, so a late time gives a step past the
        // last point.
        const double steps = std::round((x - t0) / interval); // half away from zero
        // The test is written as a negation so that NaN fails it too. It has to come before the
        // cast, since converting a double outside the target's range is undefined.
        if (!(steps >= 0.0 && steps < double(ZData::NoIndex)))
            return ZData::NoIndex;
        return quint32(steps);
    }
    // This binary search needs times in ascending order. The bounds are signed 64-bit numbers, so
    // neither their sum nor a step below the probe can wrap.
    qint64 low = 0;
    qint64 high = qint64(n) - 1;
    qint64 probe = 0;
    double probeValue = 0.0;
    while (low <= high) {
        probe = (low + high) / 2;
        if (ReadIndependentLocked(quint32(probe), v, true) != ZData::NoError)
            return ZData::NoIndex;
        probeValue = v.ToDouble();
        const int c = FuzzyCompare(probeValue, x, kDataSetTolerance);
        if (c == 0)
            return quint32(probe);
        if (c < 0) {
            // The last point still lies before the time, so it is the nearest one at or before it.
            if (probe == qint64(n) - 1)
                return quint32(probe);
            low = probe + 1;
        } else {
            // Even the first point lies after the time. Returning here also keeps the probe above
            // 0 when the loop ends on a later point, so the step back below cannot go negative.
            if (probe == 0)
                return ZData::NoIndex;
            high = probe - 1;
        }
    }
    // The last probe is next to the gap where the time falls. For times 0, 10, 20, 30 and a search
    // for 15, the probes are index 1 and then 2; 15 is less than 20, so the result is 1.
    return quint32(x < probeValue ? probe - 1 : probe);
}

// Holds no lock here, since GetIndependentValue does its own locking. The time offset is
// subtracted only from a value that is set, so an empty point stays empty.
quint32 ZDataSet::GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const
{
    Q_UNUSED(flag);
    value.Clear();
    if (m_independentType != kTimeIndependent)
        return ZData::InvalidOperation;
    const quint32 code = GetIndependentValue(index, value);
    if (code == ZData::NoError && value.IsSet())
        value = value - GetTimeOffset();
    return code;
}
