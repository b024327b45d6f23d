// Numeric values as raw 12-byte records in the value file.
#include "data/repository/data_cache.h"
#include "data/repository/numeric_texts.h"

#include "data/repository/storage_attributes.h"
#include "foundation/data_value.h"
#include "foundation/document_read_notes.h"
#include "foundation/text_value.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Stores values as fixed-size records in one contiguous area, from m_start up to the write
// position m_write, with m_end as the limit of the area. Each edit first asks RoomFor for space,
// then moves or writes records, and then brings the shared bookkeeping up to date: the value
// count, the count of committed records (those without the preview flag), the hint that
// provisional records may exist, and the known sort order. Changes in the middle reset the order
// to Undetermined, and the next search works it out again. The offset is not part of the records;
// it is added when values are read or searched.
const QString kOffsetAttribute = QStringLiteral("DataOffsetValue");
// Being 64 bits wide, it makes every index * kRecord a 64-bit product: record 400,000,000 starts
// at byte 4,800,000,000, which 32 bits cannot hold.
constexpr quint64 kRecord = ZDataValue::RecordSize;

bool IsPreviewRecord(quint32 header)
{
    return (header & ZDataValue::PreviewFlag) != 0;
}

// Reads the flags from the first bytes of a record without loading the rest. Copying with memcpy
// avoids any demand on the alignment of the record's address.
quint32 HeaderAt(const uchar* record)
{
    quint32 header;
    std::memcpy(&header, record, sizeof header);
    return header;
}

void SetHeaderAt(uchar* record, quint32 header)
{
    std::memcpy(record, &header, sizeof header);
}

// The order state after `current` follows `previous`, given the state of the values up to
// `previous` (Undetermined when `previous` is the first value). Empty values and NaN (an
// imaginary value reads as NaN) break every order, as do equal neighbours.
int NextOrder(int state, const ZDataValue& previous, const ZDataValue& current, double tolerance)
{
    // The state must not be Unordered on entry: it would fall through to the last line and come
    // out as a fresh direction. The callers stop at Unordered or pass Undetermined. For 1, 2, 3,
    // 2.5 the states after the second value are Ascending, Ascending, Unordered.
    if (previous.IsEmpty() || current.IsEmpty())
        return ZDataCache::Unordered;
    const double a = previous.ToDouble();
    const double b = current.ToDouble();
    if (std::isnan(a) || std::isnan(b))
        return ZDataCache::Unordered;
    const int r = FuzzyCompare(a, b, tolerance);
    if (r == 0)
        return ZDataCache::Unordered;
    if (state == ZDataCache::Ascending)
        return r < 0 ? ZDataCache::Ascending : ZDataCache::Unordered;
    if (state == ZDataCache::Descending)
        return r > 0 ? ZDataCache::Descending : ZDataCache::Unordered;
    // Reached with an undetermined state, where the first pair alone sets the direction.
    return r < 0 ? ZDataCache::Ascending : ZDataCache::Descending;
}

} // namespace

ZDataCache::ZDataCache() : ZStorageCacheBase() {}

ZDataCache::ZDataCache(bool keepTrailingEmpty)
    : ZStorageCacheBase(keepTrailingEmpty, ZDataValue::RecordSize)
{
}

ZDataCache::~ZDataCache() = default;

// Gives the record as stored, without the offset, and does not check the index. Comparing
// neighbours needs no offset, since it shifts both alike, but comparing with a caller's value
// does.
ZDataValue ZDataCache::RecordAt(quint32 index) const
{
    ZDataValue value;
    std::memcpy(&value, m_start + quint64(index) * kRecord, kRecord);
    return value;
}

void ZDataCache::WriteRecord(uchar* at, const ZDataValue& value)
{
    std::memcpy(at, &value, kRecord);
}

void ZDataCache::Save(QDomElement& element) const
{
    ZStorageCacheBase::Save(element);
    element.setAttribute(kOffsetAttribute, StorageDoubleText(m_offset));
}

void ZDataCache::Load(const QDomElement& element)
{
    ZStorageCacheBase::Load(element);
    // Read before the numbers are checked, because the check tests each number with the offset
    // added.
    m_offset = ReadStorageDouble(element, kOffsetAttribute, m_offset);
    // Provisional records of a saved file are counted apart like any others: counted as
    // committed, overwriting one later would leave more committed values than values.
    m_mayHoldProvisional = false;
    // Runs before the recount because clearing a record replaces its header too, and the recount
    // reads the headers.
    const quint32 cleared = ClearNumbersNotFinite();
    RecountUpTo(m_count);
    if (cleared > 0) {
        qDebug().noquote() << QStringLiteral("ZDataCache::Load: %1 of %2 values are no finite "
                                             "numbers and are read as no values, path=%3")
                                  .arg(cleared)
                                  .arg(m_count)
                                  .arg(GetAbsolutePath());
        DocumentReadNotes::NoteValuesNotFinite(cleared);
    }
}

quint32 ZDataCache::ClearNumbersNotFinite()
{
    // Every walk over values (merges of x axes, searches, ranges) takes numbers that compare
    // and subtract: a value that is infinite, NaN, or becomes so once shifted by the offset, is
    // kept as no value, before the records are counted.
    if (!m_start)
        return 0;
    // The count comes from the saved element, so it is limited to the records that fit between
    // m_start and m_end.
    const quint64 records = std::min<quint64>(m_count, quint64(m_end - m_start) / kRecord);
    quint32 cleared = 0;
    uchar* record = m_start;
    for (quint64 i = 0; i < records; ++i, record += kRecord) {
        ZDataValue value;
        std::memcpy(&value, record, kRecord);
        // A finite number can still overflow with the offset: 1e308 shifted by 1e308 is infinite,
        // so it is cleared as well.
        if (value.IsEmpty() || std::isfinite(value.number + m_offset))
            continue;
        const ZDataValue empty;
        std::memcpy(record, &empty, kRecord);
        ++cleared;
    }
    return cleared;
}

// Answers true for ascending values alone. A known state answers at once; otherwise the values are
// walked, and only success is remembered. A failed walk cannot tell descending from unordered, so
// the state stays Undetermined for DetectOrder to settle.
bool ZDataCache::IsMonotonic() const
{
    const int state = m_order.load(std::memory_order_relaxed);
    if (state == Unordered || state == Descending || m_count == 0)
        return false;
    if (state == Ascending)
        return true;
    double previous = RecordAt(0).ToDouble();
    for (quint32 i = 1; i < m_count; ++i) {
        const double current = RecordAt(i).ToDouble();
        // Each step must exceed the tolerance. The negated form makes a NaN difference fail as
        // well.
        if (!(current - previous > m_epsilon))
            return false;
        previous = current;
    }
    m_order.store(Ascending, std::memory_order_relaxed);
    return true;
}

// Works out the order once and keeps it until an edit resets it. The member is atomic because
// const readers store into it. The values 5, 3, 1 give Descending, and an empty cache remains
// Undetermined.
int ZDataCache::DetectOrder() const
{
    int state = m_order.load(std::memory_order_relaxed);
    if (state != Undetermined || m_count == 0)
        return state;
    if (m_count == 1) {
        // A single value counts as ascending, so the searches can bisect it.
        state = Ascending;
    } else {
        ZDataValue previous = RecordAt(0);
        state = previous.IsEmpty() ? Unordered : Undetermined;
        // The loop has to stop at Unordered, since NextOrder would otherwise start a new direction
        // from the next pair.
        for (quint32 i = 1; i < m_count && state != Unordered; ++i) {
            const ZDataValue current = RecordAt(i);
            state = NextOrder(state, previous, current, m_epsilon);
            previous = current;
        }
    }
    m_order.store(state, std::memory_order_relaxed);
    return state;
}

// Must run before the new record is written and counted, because it takes the record at m_count -
// 1 as the previous value. It compares just one pair, so appending sorted data keeps the order
// known without a walk. An Undetermined or Unordered state stays as it is once there are two
// values.
void ZDataCache::NoteAppend(const ZDataValue& value)
{
    int state = m_order.load(std::memory_order_relaxed);
    if (m_count == 0)
        state = Ascending;
    else if (m_count == 1)
        state = NextOrder(Undetermined, RecordAt(0), value, m_epsilon);
    else if (state == Ascending || state == Descending)
        state = NextOrder(state, RecordAt(m_count - 1), value, m_epsilon);
    m_order.store(state, std::memory_order_relaxed);
}

// Requires ascending records. When nothing matches within the tolerance, it returns the place
// where the target would be inserted: among 1, 3, 5 the target 4 passes 3, stops before 5 and
// gives 2.
quint32 ZDataCache::Bisect(const ZDataValue& target, bool& found) const
{
    found = false;
    if (m_count == 0)
        return 0;
    const double x = target.ToDouble();
    qint64 lo = 0;
    // Signed 64-bit bounds let hi drop to -1 when the target lies below the first value.
    qint64 hi = qint64(m_count) - 1;
    while (lo <= hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        // Records are shifted by the offset here because the target is given in the values that
        // callers see.
        const int r = FuzzyCompare(RecordAt(quint32(mid)).number + m_offset, x, m_epsilon);
        if (r == 0) {
            found = true;
            return quint32(mid);
        }
        if (r < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return quint32(lo);
}

// Clears the preview flag in place. The reported first and last enclose every record that changed,
// but committed records may lie between them. Both stay NoIndex when there was nothing to commit.
void ZDataCache::CommitPending(quint32& first, quint32& last)
{
    first = last = ZData::NoIndex;
    if (m_mayHoldProvisional) {
        uchar* record = m_start;
        for (quint32 i = 0; i < m_count; ++i, record += kRecord) {
            const quint32 header = HeaderAt(record);
            if (!IsPreviewRecord(header))
                continue;
            SetHeaderAt(record, header & ~ZDataValue::PreviewFlag);
            if (first == ZData::NoIndex)
                first = i;
            last = i;
        }
        m_mayHoldProvisional = false;
    }
    // Only header bits changed, so a known order still holds.
    m_committed = m_count;
}

// Removes the first unbroken run of provisional records and reports its bounds. With records
// committed, provisional, provisional, committed, provisional, it reports 1 and 2 and moves the
// last two records down.
quint32 ZDataCache::DiscardPending(quint32& first, quint32& last)
{
    first = last = ZData::NoIndex;
    if (m_count == 0 || !m_mayHoldProvisional)
        return ZData::NoError;
    quint32 i = 0;
    while (i < m_count && !IsPreviewRecord(HeaderAt(m_start + i * kRecord)))
        ++i;
    if (i == m_count) {
        // The flag is a hint that edits raise but do not lower. A full scan that finds nothing is
        // a chance to clear it and spare later scans.
        m_mayHoldProvisional = false;
        return ZData::NoError;
    }
    first = i;
    while (i < m_count && IsPreviewRecord(HeaderAt(m_start + i * kRecord)))
        ++i;
    last = i - 1;
    const quint64 removed = quint64(last) - first + 1;
    std::memmove(m_start + first * kRecord, m_start + (last + 1) * kRecord,
                 size_t((m_count - last - 1) * kRecord));
    // The write position is lowered first because the count is derived from it. The committed
    // count needs no change, as all the removed records were provisional.
    m_write -= removed * kRecord;
    m_count = CountFromBytes();
    m_order.store(Undetermined, std::memory_order_relaxed);
    TrimTrailingEmpty();
    return ZData::NoError;
}

std::unique_ptr<IDataStorage> ZDataCache::Clone() const
{
    std::unique_ptr<ZStorageCacheBase> records = CloneRecords();
    if (!records)
        return nullptr;
    // The cast relies on CloneRecords producing the type that CreateEmpty makes.
    auto* copy = static_cast<ZDataCache*>(records.get());
    // The committed count and the provisional hint are rebuilt from the copied headers.
    copy->m_committed = 0;
    const uchar* record = copy->m_start;
    for (quint32 i = 0; i < copy->m_count; ++i, record += kRecord) {
        if (IsPreviewRecord(HeaderAt(record)))
            copy->m_mayHoldProvisional = true;
        else
            ++copy->m_committed;
    }
    return records;
}

void ZDataCache::Clear()
{
    ZStorageCacheBase::Clear();
    // An empty cache must be Undetermined, since FindExact reads that state as "no values, insert
    // at 0".
    m_order.store(Undetermined, std::memory_order_relaxed);
    m_committed = 0;
    m_mayHoldProvisional = false;
}

void ZDataCache::Close(bool remove)
{
    ZStorageCacheBase::Close(remove);
    m_order.store(Undetermined, std::memory_order_relaxed);
    m_committed = 0;
    m_mayHoldProvisional = false;
}

std::unique_ptr<ZStorageCacheBase> ZDataCache::CreateEmpty() const
{
    return std::make_unique<ZDataCache>(m_keepTrailingEmpty);
}

void ZDataCache::TrimTrailingEmpty()
{
    if (m_keepTrailingEmpty || m_trimming)
        return;
    // DeleteAt calls this method again after each removal. The guard makes that inner call return
    // at once, so a long empty tail is removed by the loop and not by ever deeper recursion.
    m_trimming = true;
    // Only the tail is trimmed: 4, empty, 7, empty, empty becomes 4, empty, 7. Going through
    // DeleteAt keeps the committed count right.
    while (m_count > 0 && (HeaderAt(m_start + (m_count - 1) * kRecord) & ZDataValue::KindMask) ==
                              ZDataValue::KindEmpty)
        DeleteAt(m_count - 1);
    m_trimming = false;
}

quint32 ZDataCache::GetValue(quint32 index, ZDataValue& value) const
{
    value.Clear();
    if (index >= m_count)
        return ZData::InvalidIndex;
    value.DeserializeWithOffset(m_start + quint64(index) * kRecord, m_offset);
    return ZData::NoError;
}

quint32 ZDataCache::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    if (first >= m_count) {
        values.resize(0); // keeps the caller's buffer for the next block
        return ZData::InvalidIndex;
    }
    count = BlockReadCount(first, count, m_count);
    // Resized straight to the new length: a buffer read into before keeps its elements, which
    // the copy overwrites, instead of being emptied and filled with defaults first.
    values.resize(int(count));
    if (count == 0)
        return ZData::NoError;
    ZDataValue* out = values.data();
    // Records and values have the same layout, so a block is copied whole and the offset added
    // afterwards, when there is one.
    std::memcpy(static_cast<void*>(out), m_start + quint64(first) * kRecord,
                size_t(quint64(count) * kRecord));
    if (m_offset != 0.0) {
        for (quint32 k = 0; k < count; ++k)
            out[k].number += m_offset;
    }
    return ZData::NoError;
}

quint32 ZDataCache::GetText(quint32 index, ZTextValue& text) const
{
    return NumericStorageText(*this, index, text);
}

quint32 ZDataCache::GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    return NumericStorageTexts(*this, first, count, texts);
}

quint32 ZDataCache::AppendText(const ZTextValue& text)
{
    return AppendValue(ZDataValue(text));
}

quint32 ZDataCache::InsertText(quint32 index, const ZTextValue& text)
{
    return InsertValue(index, ZDataValue(text));
}

quint32 ZDataCache::SetText(quint32 index, const ZTextValue& text)
{
    return SetValue(index, ZDataValue(text));
}

// Walks from the start and so works in any order, giving the first of several values that match
// within the tolerance.
quint32 ZDataCache::FindValue(const ZDataValue& value) const
{
    const double x = value.ToDouble();
    for (quint32 i = 0; i < m_count; ++i) {
        if (FuzzyCompare(RecordAt(i).ToDouble() + m_offset, x, m_epsilon) == 0)
            return i;
    }
    return ZData::NoIndex;
}

quint32 ZDataCache::FindIndex(const ZDataValue& value, bool after, bool bounded) const
{
    // Descending or unordered values are not searched and give NoIndex.
    if (m_count == 0 || DetectOrder() != Ascending)
        return ZData::NoIndex;
    bool found = false;
    // Among 1, 3, 5 the value 4 gives 2 with `after` and 1 without it, and an exact hit gives its
    // own index. A value above all others gives m_count with `after`, which a bounded search turns
    // into NoIndex.
    quint32 index = Bisect(value, found);
    if (!found && !after)
        index = index - 1; // none below the first value wraps to NoIndex
    if (bounded && index >= m_count)
        return ZData::NoIndex;
    return index;
}

// For ascending or no values, the result is the match or the place to insert, and `exists` tells
// which. For any other order `exists` is not written, so callers must look for NoIndex first.
quint32 ZDataCache::FindExact(const ZDataValue& value, bool& exists) const
{
    switch (DetectOrder()) {
    case Ascending:
        return Bisect(value, exists);
    case Undetermined: // only an empty cache stays undetermined
        exists = false;
        return 0;
    default:
        return ZData::NoIndex;
    }
}

quint32 ZDataCache::AppendRecord(const ZDataValue& value)
{
    // The caller must have made room already. The order is noted first, while m_count still counts
    // just the older records.
    NoteAppend(value);
    WriteRecord(m_write, value);
    m_write += kRecord;
    ++m_count;
    if (IsPreviewRecord(value.header))
        m_mayHoldProvisional = true;
    else
        ++m_committed;
    return ZData::NoError;
}

// Does the work of many AppendRecord calls with a single copy. The caller must have made room. The
// order is settled before m_count changes, because the previous value is looked up through it.
void ZDataCache::AppendRecords(const ZDataValue* values, quint32 n)
{
    if (n == 0)
        return;
    // The order state as n single appends would leave it, the previous value taken from the
    // block once past its first value.
    int state = m_order.load(std::memory_order_relaxed);
    quint32 k = 0;
    // Covers the first two positions of the whole cache, which follow rules of their own. With one
    // stored record, k = 0 compares it with values[0]; with none, k = 0 gives Ascending and k = 1
    // compares values[0] with values[1]. With two or more stored records the loop does not run.
    for (; k < n && quint64(m_count) + k < 2; ++k) {
        if (m_count + k == 0)
            state = Ascending;
        else
            state = NextOrder(Undetermined, k == 0 ? RecordAt(0) : values[0], values[k], m_epsilon);
    }
    if (k < n && (state == Ascending || state == Descending)) {
        // From the third value on, the state stays only while each value is a number beyond the
        // one before by the tolerance in the same direction; the first that is not makes it
        // unordered for good.
        const ZDataValue before = k == 0 ? RecordAt(m_count - 1) : values[k - 1];
        double previous = before.ToDouble();
        const double tolerance = m_epsilon;
        const bool ascending = state == Ascending;
        if (before.IsEmpty() || std::isnan(previous))
            state = Unordered;
        for (; k < n && state != Unordered; ++k) {
            const ZDataValue& value = values[k];
            const double current = value.ToDouble();
            if (value.IsEmpty() || std::isnan(current) ||
                FuzzyCompare(previous, current, tolerance) != (ascending ? -1 : 1)) {
                state = Unordered;
                break;
            }
            previous = current;
        }
    }
    m_order.store(state, std::memory_order_relaxed);

    quint32 committed = 0;
    for (quint32 i = 0; i < n; ++i)
        committed += IsPreviewRecord(values[i].header) ? 0 : 1;
    if (committed != n)
        m_mayHoldProvisional = true;
    m_committed += committed;

    // A value is its record: the block goes into the file as it is.
    static_assert(sizeof(ZDataValue) == kRecord, "a value is not its record");
    const size_t bytes = size_t(quint64(n) * kRecord);
    WriteUnusedBytes(m_write, values, bytes);
    m_write += bytes;
    m_count += n;
}

quint32 ZDataCache::AppendValue(const ZDataValue& value)
{
    // Any nonzero code is a failure and is returned before a byte or a counter has changed.
    if (const quint32 code = RoomFor(quint64(m_count) + 1))
        return code;
    return AppendRecord(value);
}

quint32 ZDataCache::AppendValues(const QVector<ZDataValue>& values)
{
    if (const quint32 code = RoomFor(quint64(m_count) + quint64(values.size())))
        return code;
    AppendRecords(values.constData(), quint32(values.size()));
    return ZData::NoError;
}

quint32 ZDataCache::AppendDoubles(const double* begin, const double* end, quint32 count, int step,
                                  quint32 attributes)
{
    Q_UNUSED(count); // the pointers, not the caller's expectation, say how many values there are
    if (step < 1)
        return ZData::InvalidValue;
    if (!begin || end <= begin)
        return ZData::NoError;
    const quint64 span = quint64(end - begin);
    // Rounds up, because the first value is taken even from an incomplete stride: a span of 7 with
    // step 3 gives (7 + 2) / 3 = 3 values, from positions 0, 3 and 6.
    const quint64 n = (span + quint64(step) - 1) / quint64(step);
    if (const quint32 code = RoomFor(quint64(m_count) + n))
        return code;
    // The caller's bits are kept except for the kind, which is forced to real. A preview flag
    // among them makes the records count as provisional.
    const quint32 header = (attributes & ~ZDataValue::KindMask) | ZDataValue::KindReal;
    ZDataValue value;
    value.header = header;
    for (quint64 k = 0; k < n; ++k) {
        value.number = begin[k * quint64(step)];
        AppendRecord(value);
    }
    return ZData::NoError;
}

quint32 ZDataCache::InsertValue(quint32 index, const ZDataValue& value)
{
    if (index >= m_count) {
        // Inserting past the end fills the gap with empty records. With 2 values and index 5,
        // records 2 to 4 are empty and the value lands at 5. Room for all of them is asked once
        // beforehand, so a failure leaves no half-filled gap.
        if (const quint32 code = RoomFor(quint64(index) + 1))
            return code;
        const ZDataValue empty;
        while (m_count < index)
            AppendRecord(empty);
        return AppendRecord(value);
    }
    if (const quint32 code = RoomFor(quint64(m_count) + 1))
        return code;
    // Computed after RoomFor, so the address is right even if making room moved the records.
    uchar* at = m_start + quint64(index) * kRecord;
    // Source and target overlap, which memmove allows and memcpy does not.
    std::memmove(at + kRecord, at, size_t(m_write - at));
    WriteRecord(at, value);
    m_write += kRecord;
    m_count = CountFromBytes();
    if (IsPreviewRecord(value.header))
        m_mayHoldProvisional = true;
    else
        ++m_committed;
    m_order.store(Undetermined, std::memory_order_relaxed);
    return ZData::NoError;
}

quint32 ZDataCache::InsertValues(quint32 index, const QVector<ZDataValue>& values)
{
    if (values.isEmpty())
        return ZData::NoError;
    const quint64 size = quint64(values.size());
    // The larger of count and index covers both cases, shifting the records behind the index and
    // filling a gap up to it.
    if (const quint32 code = RoomFor(size + std::max(m_count, index)))
        return code;
    uchar* at = m_start + quint64(index) * kRecord;
    if (index < m_count) {
        std::memmove(at + size * kRecord, at, size_t(m_write - at));
        m_write += size * kRecord;
    } else {
        const ZDataValue empty;
        // The gap is filled directly, so the empty records are added to the committed count here
        // and not by AppendRecord.
        for (; m_write < at; m_write += kRecord) {
            WriteRecord(m_write, empty);
            ++m_committed;
        }
        m_write += size * kRecord;
    }
    for (const ZDataValue& value : values) {
        WriteRecord(at, value);
        at += kRecord;
        if (IsPreviewRecord(value.header))
            m_mayHoldProvisional = true;
        else
            ++m_committed;
    }
    // The write position already includes gap and block, so the count is read back from it.
    m_count = CountFromBytes();
    m_order.store(Undetermined, std::memory_order_relaxed);
    return ZData::NoError;
}

// Keeps the committed count in step when a record changes between provisional and committed. It
// leaves the order alone, so its callers must reset it. The hint is not cleared when a provisional
// record is replaced, since others may remain.
ZDataValue ZDataCache::OverwriteRecord(quint32 index, const ZDataValue& value)
{
    const ZDataValue old = RecordAt(index);
    WriteRecord(m_start + quint64(index) * kRecord, value);
    const bool was = IsPreviewRecord(old.header);
    const bool is = IsPreviewRecord(value.header);
    if (was && !is)
        ++m_committed;
    else if (!was && is)
        --m_committed;
    if (is)
        m_mayHoldProvisional = true;
    return old;
}

quint32 ZDataCache::SetValue(quint32 index, const ZDataValue& value)
{
    if (index >= m_count)
        return ZData::InvalidIndex;
    const ZDataValue old = OverwriteRecord(index, value);
    m_order.store(Undetermined, std::memory_order_relaxed);
    // Trims just when a set value was emptied. Writing an empty value over one already empty
    // leaves the tail as it was.
    if (!old.IsEmpty() && value.IsEmpty())
        TrimTrailingEmpty();
    return ZData::NoError;
}

quint32 ZDataCache::SetValues(quint32 index, const QVector<ZDataValue>& values)
{
    const quint64 size = quint64(values.size());
    // Overwriting needs no room; it is asked for only when the block reaches past the end.
    if (quint64(index) + size > m_count) {
        if (const quint32 code = RoomFor(quint64(index) + size))
            return code;
    }
    int k = 0;
    bool lastOldWasSet = false;
    bool lastWrittenEmpty = false;
    // Overwrites what exists and leaves the rest to be appended: with 5 values, 4 values at index
    // 3 replace two and append two, for a count of 7.
    for (; k < values.size() && quint64(index) + quint64(k) < m_count; ++k) {
        const ZDataValue old = OverwriteRecord(index + quint32(k), values[k]);
        lastOldWasSet = !old.IsEmpty();
        lastWrittenEmpty = values[k].IsEmpty();
    }
    if (k < values.size()) {
        const ZDataValue empty;
        // Runs only when the block starts past the end, in which case nothing was overwritten.
        while (m_count < index)
            AppendRecord(empty);
        AppendRecords(values.constData() + k, quint32(values.size() - k));
        lastWrittenEmpty = values.last().IsEmpty();
    }
    // Set after the append, which would otherwise leave a state based on the order from before the
    // overwrites.
    m_order.store(Undetermined, std::memory_order_relaxed);
    if (lastOldWasSet && lastWrittenEmpty)
        TrimTrailingEmpty();
    return ZData::NoError;
}

quint32 ZDataCache::DeleteAt(quint32 index)
{
    if (index >= m_count)
        return ZData::InvalidIndex;
    uchar* at = m_start + quint64(index) * kRecord;
    // The header must be read before the move, which overwrites this record with the one after it.
    if (!IsPreviewRecord(HeaderAt(at)))
        --m_committed;
    std::memmove(at, at + kRecord, size_t(m_write - at - kRecord));
    --m_count;
    // Here the count leads and the write position follows from it, the reverse of the insert
    // methods.
    m_write = DataEnd();
    m_order.store(Undetermined, std::memory_order_relaxed);
    TrimTrailingEmpty();
    return ZData::NoError;
}

quint32 ZDataCache::DeleteRange(quint32 first, quint32 last)
{
    if (last < first || first >= m_count)
        return ZData::InvalidIndex;
    last = std::min(last, m_count - 1);
    uchar* to = m_start + quint64(first) * kRecord;
    // The index is widened before 1 is added, and the tail from there on closes the gap.
    const uchar* from = m_start + (quint64(last) + 1) * kRecord;
    std::memmove(to, from, size_t(m_write - from));
    m_count -= last - first + 1;
    m_write = DataEnd();
    m_order.store(Undetermined, std::memory_order_relaxed);
    TrimTrailingEmpty();
    // Recounted from the headers that remain, after trimming. DeleteAt lowers the count while
    // trimming, when it does not yet reflect the removed range, so the recount has to come last.
    m_committed = 0;
    const uchar* record = m_start;
    for (quint32 i = 0; i < m_count; ++i, record += kRecord)
        m_committed += IsPreviewRecord(HeaderAt(record)) ? 0 : 1;
    return ZData::NoError;
}

// Shared body of ExcludeRange and IncludeRange. Only records whose flag really changes are
// reported, so the changes describe exactly what an undo has to reverse. A count of 0 changes
// nothing and is no error. The sort order stays valid because the numbers are not touched.
quint32 ZDataCache::SetExcludedBit(quint32 first, quint32 count, bool excluded,
                                   QVector<ZExclusionRecoveryRecord>& changes)
{
    if (first >= m_count)
        return ZData::InvalidIndex;
    const quint32 end = quint32(std::min<quint64>(quint64(first) + count, m_count));
    ZExclusionRunCollector runs(excluded ? ZExclusionRecoveryRecord::BecameExcluded
                                         : ZExclusionRecoveryRecord::BecameIncluded,
                                changes);
    for (quint32 i = first; i < end; ++i) {
        uchar* at = m_start + quint64(i) * kRecord;
        const quint32 header = HeaderAt(at);
        const bool has = (header & ZDataValue::ExcludedFlag) != 0;
        if (has == excluded) {
            // A record already in the wanted state breaks the run. Excluding 0 to 4 when 2 is
            // excluded already changes 0 to 1 and 3 to 4.
            runs.Unchanged();
            continue;
        }
        SetHeaderAt(at, excluded ? header | ZDataValue::ExcludedFlag
                                 : header & ~ZDataValue::ExcludedFlag);
        runs.Changed(i);
    }
    // Closes a run that reaches the last record, which no unchanged record has ended.
    runs.Finish();
    return ZData::NoError;
}

quint32 ZDataCache::ExcludeRange(quint32 first, quint32 count,
                                 QVector<ZExclusionRecoveryRecord>& changes)
{
    return SetExcludedBit(first, count, true, changes);
}

quint32 ZDataCache::IncludeRange(quint32 first, quint32 count,
                                 QVector<ZExclusionRecoveryRecord>& changes)
{
    return SetExcludedBit(first, count, false, changes);
}

bool ZDataCache::AnyWithExcludedBit(quint32 first, quint32 last, bool excluded) const
{
    // NoIndex as the last index means "none" and not "to the end". It is tested before the cut to
    // the final index, which would otherwise hide it.
    if (last < first || last == ZData::NoIndex || first >= m_count)
        return false;
    last = std::min(last, m_count - 1);
    for (quint32 i = first; i <= last; ++i) {
        const bool has = (HeaderAt(m_start + quint64(i) * kRecord) & ZDataValue::ExcludedFlag) != 0;
        if (has == excluded)
            return true;
    }
    return false;
}

bool ZDataCache::HasExcluded() const
{
    // On an empty cache m_count - 1 wraps to NoIndex, which the shared scan answers with false.
    return AnyExcluded(0, m_count - 1);
}

bool ZDataCache::AnyExcluded(quint32 first, quint32 last) const
{
    return AnyWithExcludedBit(first, last, true);
}

bool ZDataCache::AnyIncluded(quint32 first, quint32 last) const
{
    return AnyWithExcludedBit(first, last, false);
}

// Rebuilds both counts from the headers, limited to the records the area can hold, or 0 without an
// area. The provisional hint is only raised here, so Load clears it beforehand.
void ZDataCache::RecountUpTo(quint32 count)
{
    if (!m_start)
        count = 0;
    count = quint32(std::min<quint64>(count, quint64(m_end - m_start) / kRecord));
    m_count = count;
    m_committed = 0;
    const uchar* record = m_start;
    for (quint32 i = 0; i < count; ++i, record += kRecord) {
        if (IsPreviewRecord(HeaderAt(record)))
            m_mayHoldProvisional = true;
        else
            ++m_committed;
    }
    m_order.store(Undetermined, std::memory_order_relaxed);
}

// Takes over records whose bytes are already in the area, reading each header to count it. `from`
// is expected to be the end of the records counted so far, since every whole record after it is
// added to the count.
void ZDataCache::AccountRawRecords(const uchar* from, const uchar* to)
{
    if (!m_start || from < m_start)
        return;
    const uchar* limit = std::min<const uchar*>(to, m_end);
    const uchar* record = from;
    // Stops at a partial record, so 30 bytes add two records and leave 6 bytes uncounted. It also
    // stops at the area's limit and at the largest count.
    for (; record + kRecord <= limit && m_count < kMaximumCount; record += kRecord) {
        ++m_count;
        if (IsPreviewRecord(HeaderAt(record)))
            m_mayHoldProvisional = true;
        else
            ++m_committed;
    }
    // The write position moves to the end of the last whole record, and stays where it was when
    // none was counted.
    if (record != from)
        m_write = const_cast<uchar*>(record);
    m_order.store(Undetermined, std::memory_order_relaxed);
}
