// The reference storage: own values and references in one value file, references resolved
// through the upstream reader a block at a time.
#include "data/repository/reference_cache.h"

#include "data/repository/data_interfaces.h"
#include "data/repository/mapped_file.h"
#include "data/repository/storage_index.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr quint64 kReferenceRecord = ZDataValue::RecordSize;

} // namespace

ZReferenceCache::ZReferenceCache(const ZData::IDataRead* upstream)
    : ZUneditableValues(false, ZDataValue::RecordSize), m_upstream(upstream)
{
}

ZReferenceCache::~ZReferenceCache() = default;

std::unique_ptr<ZStorageCacheBase> ZReferenceCache::CreateEmpty() const
{
    return NewEmpty();
}

std::unique_ptr<ZReferenceCache> ZReferenceCache::NewEmpty() const
{
    auto empty = std::make_unique<ZReferenceCache>(m_upstream);
    empty->SetTolerance(GetTolerance());
    return empty;
}

ZDataValue ZReferenceCache::StoredAt(quint32 index) const
{
    ZDataValue value;
    std::memcpy(static_cast<void*>(&value), m_start + quint64(index) * kReferenceRecord,
                kReferenceRecord);
    return value;
}

bool ZReferenceCache::IsReference(const ZDataValue& value)
{
    return (value.header & kReferenceBit) != 0;
}

quint32 ZReferenceCache::UpstreamIndexOf(const ZDataValue& reference)
{
    return reference.IsImaginary() ? 0u : TruncatedIndex(reference.number);
}

// Reads ------------------------------------------------------------------------------------------

quint32 ZReferenceCache::GetValue(quint32 index, ZDataValue& value) const
{
    value.Clear();
    if (index >= m_count)
        return ZData::InvalidIndex;
    const ZDataValue stored = StoredAt(index);
    if (!IsReference(stored)) {
        value = stored;
        return ZData::NoError;
    }
    if (!m_upstream)
        return ZData::UnitializedStorage;
    return m_upstream->GetValue(UpstreamIndexOf(stored), value);
}

quint32 ZReferenceCache::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    values.resize(0);
    if (first >= m_count)
        return ZData::InvalidIndex;
    count = BlockReadCount(first, count, m_count);
    values.resize(int(count));
    if (count == 0)
        return ZData::NoError;
    std::memcpy(static_cast<void*>(values.data()), m_start + quint64(first) * kReferenceRecord,
                count * kReferenceRecord);

    // References need not rise: an x column the user typed or edited is mapped out of order, so
    // the block's references span from the lowest upstream index they name to the highest.
    quint32 lowest = ZData::NoIndex;
    quint32 highest = 0;
    bool any = false;
    for (const ZDataValue& value : values) {
        if (!IsReference(value))
            continue;
        const quint32 u = UpstreamIndexOf(value);
        any = true;
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
    }
    if (!any)
        return ZData::NoError;
    if (!m_upstream)
        return ZData::UnitializedStorage;

    std::vector<bool> resolved(values.size(), false);
    if (quint64(highest) - lowest < kBlockReadLimit) {
        quint32 n = highest - lowest + 1;
        QVector<ZDataValue> read;
        if (const quint32 code = m_upstream->GetValues(lowest, n, read))
            return code;
        n = std::min<quint32>(n, quint32(read.size()));
        for (int k = 0; k < values.size(); ++k) {
            if (!IsReference(values[k]))
                continue;
            const quint32 u = UpstreamIndexOf(values[k]);
            if (u - lowest < n) {
                values[k] = read[int(u - lowest)];
                resolved[size_t(k)] = true;
            }
        }
    } else {
        // References too far apart for one block read are resolved one by one.
        for (int k = 0; k < values.size(); ++k) {
            if (!IsReference(values[k]))
                continue;
            ZDataValue value;
            if (m_upstream->GetValue(UpstreamIndexOf(values[k]), value) == ZData::NoError) {
                values[k] = value;
                resolved[size_t(k)] = true;
            }
        }
    }

    // References past what the upstream holds: trailing ones are dropped, others read empty.
    int length = values.size();
    while (length > 0 && !resolved[size_t(length - 1)] && IsReference(values[length - 1]))
        --length;
    values.resize(length);
    for (int k = 0; k < length; ++k) {
        if (!resolved[size_t(k)] && IsReference(values[k]))
            values[k].Clear();
    }
    count = quint32(length);
    return ZData::NoError;
}

quint32 ZReferenceCache::GetText(quint32, ZTextValue& text) const
{
    text.Clear();
    return ZData::InvalidOperation;
}

quint32 ZReferenceCache::GetTexts(quint32, quint32& count, QVector<ZTextValue>& texts) const
{
    texts.clear();
    count = 0;
    return ZData::InvalidOperation;
}

quint32 ZReferenceCache::GetCommittedCount() const
{
    if (!m_upstream)
        return 0;
    const ZData::IDataInfo* object = m_upstream->GetObject();
    if (!object)
        return 0;
    if (!object->IsCollecting() && !object->IsUpdating())
        return m_count;
    quint32 committed = 0;
    QVector<ZDataValue> block;
    for (quint32 first = 0; first < m_count;) {
        quint32 n = kCommittedReadBlock;
        if (GetValues(first, n, block) != ZData::NoError || n == 0)
            break;
        const auto provisional =
            std::find_if(block.cbegin(), block.cend(), [](const ZDataValue& value) {
                return (value.header & ZDataValue::PreviewFlag) != 0;
            });
        committed += quint32(provisional - block.cbegin());
        first += n;
    }
    return committed;
}

// Edits ------------------------------------------------------------------------------------------

quint32 ZReferenceCache::AppendValue(const ZDataValue& value)
{
    return AppendValues(&value, 1);
}

quint32 ZReferenceCache::AppendValues(const QVector<ZDataValue>& values)
{
    return AppendValues(values.constData(), quint32(values.size()));
}

quint32 ZReferenceCache::AppendValues(const ZDataValue* values, quint32 count)
{
    // A storage without a mapping starts a new file, whose pages are all holes again.
    if (!m_start)
        m_writtenBytes = 0;
    if (const quint32 code = RoomFor(quint64(m_count) + count))
        return code;
    if (count == 0)
        return ZData::NoError;
    // The entries are packed records, so the block is written as it lies in memory.
    static_assert(sizeof(ZDataValue) == kReferenceRecord, "entries are whole records");
    const quint64 offset = quint64(m_write - m_start);
    const quint64 bytes = quint64(count) * kReferenceRecord;
    // Past the furthest byte ever written the file has holes: a copy into the mapping would
    // fault each page in, the system reading ahead and zeroing around it, where a write through
    // the file only fills the pages. Below it the pages are in place and a copy costs less.
    if (offset + bytes <= m_writtenBytes ||
        !m_file->WriteAt(qint64(offset), reinterpret_cast<const uchar*>(values), qint64(bytes)))
        std::memcpy(m_write, values, size_t(bytes));
    m_writtenBytes = std::max(m_writtenBytes, offset + bytes);
    m_write += bytes;
    m_count += count;
    return ZData::NoError;
}

quint32 ZReferenceCache::DeleteRange(quint32 first, quint32 last)
{
    if (last < first || first >= m_count)
        return ZData::InvalidIndex;
    last = std::min(last, m_count - 1);
    uchar* to = m_start + quint64(first) * kReferenceRecord;
    const uchar* from = m_start + (quint64(last) + 1) * kReferenceRecord;
    std::memmove(to, from, size_t(m_write - from));
    m_count -= last - first + 1;
    m_write = DataEnd();
    return ZData::NoError;
}

// Lookups over the references --------------------------------------------------------------------

qint64 ZReferenceCache::ReferencePositionAtOrBefore(quint32 position) const
{
    for (qint64 i = std::min<qint64>(position, qint64(m_count) - 1); i >= 0; --i) {
        if (IsReference(StoredAt(quint32(i))))
            return i;
    }
    return -1;
}

quint32 ZReferenceCache::FindReferenceNear(quint32 position, bool forward) const
{
    if (forward) {
        for (quint32 i = position; i < m_count; ++i) {
            const ZDataValue value = StoredAt(i);
            if (IsReference(value))
                return UpstreamIndexOf(value);
        }
        return ZData::NoIndex;
    }
    const qint64 at = ReferencePositionAtOrBefore(position);
    return at < 0 ? ZData::NoIndex : UpstreamIndexOf(StoredAt(quint32(at)));
}

quint32 ZReferenceCache::FindPositionOfReference(quint32 upstreamIndex) const
{
    for (qint64 i = qint64(m_count) - 1; i >= 0; --i) {
        const ZDataValue value = StoredAt(quint32(i));
        if (IsReference(value) && AlmostEqual(value.ToDouble(), upstreamIndex, m_epsilon))
            return quint32(i);
    }
    return ZData::NoIndex;
}

quint32 ZReferenceCache::LastReference() const
{
    return FindReferenceNear(ZData::NoIndex, false);
}

quint32 ZReferenceCache::ReferenceAtOrBefore(quint32 position) const
{
    const qint64 at = ReferencePositionAtOrBefore(position);
    if (at < 0)
        return ZData::NoIndex;
    const ZDataValue value = StoredAt(quint32(at));
    return value.IsEmpty() ? ZData::NoIndex : UpstreamIndexOf(value);
}
