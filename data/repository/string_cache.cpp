// Text values in a list, mirrored into the value file after every change.
#include "data/repository/string_cache.h"

#include "foundation/document_read_notes.h"

#include <QDebug>

#include <algorithm>

namespace {

// Files up to this size grow by what a change needs, larger ones double.
constexpr qint64 kExactGrowthBytes = 64 * 1024;

bool IsExcluded(const ZTextValue& text)
{
    return (text.header & ZDataValue::ExcludedFlag) != 0;
}

} // namespace

ZStringCache::ZStringCache() : ZStorageCacheBase(false, kEmptyRecordSize) {}

ZStringCache::ZStringCache(bool keepTrailingEmpty)
    : ZStorageCacheBase(keepTrailingEmpty, kEmptyRecordSize)
{
}

ZStringCache::~ZStringCache() = default;

void ZStringCache::Load(const QDomElement& element)
{
    ZStorageCacheBase::Load(element);
    m_values.clear();
    const quint32 wanted = m_count;
    m_count = 0;
    if (!m_start)
        return;
    const qint64 size = m_end - m_start;
    qint64 at = 0;
    // The end of the last record that is not all zero bytes, and the records up to it.
    qint64 writtenEnd = 0;
    int written = 0;
    bool ranOut = false;
    for (quint32 i = 0; i < wanted; ++i) {
        ZTextValue text;
        const int read = text.Deserialize(m_start + at, size - at);
        if (read == 0) {
            ranOut = true;
            break;
        }
        at += read;
        m_values.append(text);
        if (text.header != 0 || !text.text.isEmpty()) {
            writtenEnd = at;
            written = m_values.size();
        }
    }
    if (ranOut) {
        // The count does not fit the file: its records end at the last one written, the
        // zeroed reserve beyond holds none.
        m_values.erase(m_values.begin() + written, m_values.end());
        at = writtenEnd;
        m_loadOutcome = LoadOutcome::Cut;
        qDebug().noquote() << QStringLiteral("ZStringCache::Load: The value file holds %1 "
                                             "readable records, not %2, path=%3")
                                  .arg(written)
                                  .arg(wanted)
                                  .arg(GetAbsolutePath());
    }
    m_count = quint32(m_values.size());
    m_write = m_start + at;
    // A text stays as it was written, but one that reads as a number past the largest is no
    // value wherever numbers are read: as damaged as an infinity in a value file.
    const quint64 pastLargest = quint64(std::count_if(
        m_values.cbegin(), m_values.cend(),
        [](const ZTextValue& text) { return text.IsNumberPastLargest(); }));
    if (pastLargest > 0) {
        qDebug().noquote() << QStringLiteral("ZStringCache::Load: %1 of %2 texts are numbers past "
                                             "the largest and are read as no values, path=%3")
                                  .arg(pastLargest)
                                  .arg(m_count)
                                  .arg(GetAbsolutePath());
        DocumentReadNotes::NoteValuesNotFinite(pastLargest);
    }
}

void ZStringCache::Close(bool remove)
{
    ZStorageCacheBase::Close(remove);
    m_values.clear();
}

ZStringCache::Change ZStringCache::BeginChange(quint32 first) const
{
    Change change;
    change.first = int(std::min<quint32>(first, quint32(m_values.size())));
    change.tail = m_values.mid(change.first);
    for (const ZTextValue& text : change.tail)
        change.tailBytes += text.SerializedSize();
    return change;
}

int ZStringCache::TrailingEmptyStart() const
{
    int from = m_values.size();
    while (from > 0 && m_values.at(from - 1).IsEmpty())
        --from;
    return from;
}

bool ZStringCache::WriteRecordsFrom(int first, qint64 offset)
{
    qint64 total = offset;
    for (int i = first; i < m_values.size(); ++i)
        total += m_values.at(i).SerializedSize();
    if (total == 0) {
        m_write = m_start;
        return true;
    }
    if (!m_start || m_end - m_start < total) {
        // Remapping costs about as much as the file is long, so a file past the first bytes
        // doubles, as the numeric caches do, and appends one at a time remap about log2(n)
        // times. A small file grows to the bytes it needs.
        const qint64 mapped = m_start ? m_end - m_start : 0;
        const qint64 wanted = total < kExactGrowthBytes ? total : std::max(total, 2 * mapped);
        if (!IncreaseStorageBytes(wanted, total) || !m_start || m_end - m_start < total)
            return false;
    }
    uchar* at = m_start + offset;
    for (int i = first; i < m_values.size(); ++i)
        at += m_values.at(i).Serialize(at);
    m_write = at;
    return true;
}

quint32 ZStringCache::Commit(Change& change, bool trim)
{
    if (trim && !m_keepTrailingEmpty) {
        const int from = TrailingEmptyStart();
        if (from < change.first) {
            // The entries before the change are as they were: they join what an undo puts back.
            const QList<ZTextValue> more = m_values.mid(from, change.first - from);
            for (const ZTextValue& text : more)
                change.tailBytes += text.SerializedSize();
            change.tail = more + change.tail;
            change.first = from;
        }
        m_values.erase(m_values.begin() + from, m_values.end());
    }
    if (quint64(m_values.size()) > kMaximumCount) {
        Undo(change);
        return ZData::StorageBufferOverflow;
    }
    m_count = quint32(m_values.size());
    const qint64 used = m_start && m_write ? m_write - m_start : 0;
    const qint64 offset = used - change.tailBytes;
    // Records that do not end where the change starts are written again from the first.
    const bool written =
        offset >= 0 ? WriteRecordsFrom(change.first, offset) : WriteRecordsFrom(0, 0);
    if (written)
        return ZData::NoError;
    // The file must keep describing the values held, so a change it cannot take is undone.
    Undo(change);
    return ZData::FileSystemError;
}

void ZStringCache::Undo(const Change& change)
{
    m_values.erase(m_values.begin() + std::min(change.first, m_values.size()), m_values.end());
    m_values.append(change.tail);
    m_count = quint32(m_values.size());
}

void ZStringCache::PadTo(quint32 index)
{
    while (quint32(m_values.size()) < index)
        m_values.append(ZTextValue());
}

quint32 ZStringCache::GetText(quint32 index, ZTextValue& text) const
{
    text.Clear();
    if (index >= quint32(m_values.size()))
        return ZData::InvalidIndex;
    text = m_values.at(int(index));
    return ZData::NoError;
}

quint32 ZStringCache::GetValue(quint32 index, ZDataValue& value) const
{
    value.Clear();
    if (index >= quint32(m_values.size()))
        return ZData::InvalidIndex;
    value = ZDataValue(m_values.at(int(index)));
    return ZData::NoError;
}

quint32 ZStringCache::GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    texts.clear();
    const quint32 size = quint32(m_values.size());
    if (first >= size)
        return ZData::InvalidIndex;
    count = BlockReadCount(first, count, size);
    texts.reserve(int(count));
    for (quint32 k = 0; k < count; ++k)
        texts.append(m_values.at(int(first + k)));
    return ZData::NoError;
}

quint32 ZStringCache::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    values.resize(0);
    const quint32 size = quint32(m_values.size());
    if (first >= size)
        return ZData::InvalidIndex;
    count = BlockReadCount(first, count, size);
    values.resize(int(count));
    for (quint32 k = 0; k < count; ++k)
        values[int(k)] = ZDataValue(m_values.at(int(first + k)));
    return ZData::NoError;
}

quint32 ZStringCache::FindText(const ZTextValue& text) const
{
    for (int i = 0; i < m_values.size(); ++i) {
        if (m_values.at(i).text == text.text)
            return quint32(i);
    }
    return ZData::NoIndex;
}

quint32 ZStringCache::AppendText(const ZTextValue& text)
{
    Change change = BeginChange(quint32(m_values.size()));
    m_values.append(text);
    return Commit(change);
}

quint32 ZStringCache::AppendValue(const ZDataValue& value)
{
    return AppendText(ZTextValue(value));
}

quint32 ZStringCache::AppendTexts(const QVector<ZTextValue>& texts)
{
    Change change = BeginChange(quint32(m_values.size()));
    for (const ZTextValue& text : texts)
        m_values.append(text);
    return Commit(change);
}

quint32 ZStringCache::AppendValues(const QVector<ZDataValue>& values)
{
    Change change = BeginChange(quint32(m_values.size()));
    for (const ZDataValue& value : values) {
        ZTextValue text;
        text.FromNumber(value);
        m_values.append(text);
    }
    return Commit(change);
}

quint32 ZStringCache::AppendDoubles(const double* begin, const double* end, quint32 count, int step,
                                    quint32 attributes)
{
    Q_UNUSED(count); // the pointers say how many numbers there are
    if (step < 1)
        return ZData::InvalidValue;
    if (!begin || end <= begin)
        return ZData::NoError;
    Change change = BeginChange(quint32(m_values.size()));
    const quint64 n = (quint64(end - begin) + quint64(step) - 1) / quint64(step);
    for (quint64 k = 0; k < n; ++k) {
        ZTextValue text;
        text.FromNumber(ZDataValue(begin[k * quint64(step)]));
        // Only attribute bits: the kind stays text.
        text.header |= ZDataValue::Flags(attributes);
        m_values.append(text);
    }
    return Commit(change);
}

quint32 ZStringCache::InsertText(quint32 index, const ZTextValue& text)
{
    Change change = BeginChange(index);
    PadTo(index);
    m_values.insert(int(index), text);
    return Commit(change);
}

quint32 ZStringCache::InsertValue(quint32 index, const ZDataValue& value)
{
    return InsertText(index, ZTextValue(value));
}

quint32 ZStringCache::InsertTexts(quint32 index, const QVector<ZTextValue>& texts)
{
    if (texts.isEmpty())
        return ZData::NoError;
    Change change = BeginChange(index);
    PadTo(index);
    for (int k = 0; k < texts.size(); ++k)
        m_values.insert(int(index) + k, texts[k]);
    return Commit(change);
}

quint32 ZStringCache::InsertValues(quint32 index, const QVector<ZDataValue>& values)
{
    QVector<ZTextValue> texts(values.size());
    for (int k = 0; k < values.size(); ++k)
        texts[k].FromNumber(values[k]);
    return InsertTexts(index, texts);
}

quint32 ZStringCache::SetText(quint32 index, const ZTextValue& text)
{
    if (index >= m_count)
        return ZData::InvalidIndex;
    Change change = BeginChange(index);
    const bool emptied = !m_values.at(int(index)).IsEmpty() && text.IsEmpty();
    m_values[int(index)] = text;
    return Commit(change, emptied);
}

quint32 ZStringCache::SetValue(quint32 index, const ZDataValue& value)
{
    return SetText(index, ZTextValue(value));
}

quint32 ZStringCache::SetValues(quint32 index, const QVector<ZDataValue>& values)
{
    Change change = BeginChange(index);
    // Values meant for indexes past the end land there, not at the end.
    if (!values.isEmpty())
        PadTo(index);
    for (int k = 0; k < values.size(); ++k) {
        ZTextValue text;
        text.FromNumber(values[k]);
        const int at = int(index) + k;
        if (at < m_values.size())
            m_values[at] = text;
        else
            m_values.append(text);
    }
    return Commit(change, true);
}

quint32 ZStringCache::DeleteAt(quint32 index)
{
    Change change = BeginChange(index);
    if (index < quint32(m_values.size()))
        m_values.removeAt(int(index));
    return Commit(change, true);
}

quint32 ZStringCache::DeleteRange(quint32 first, quint32 last)
{
    const quint32 size = quint32(m_values.size());
    if (last < first || first >= size)
        return ZData::InvalidIndex;
    last = std::min(last, size - 1);
    Change change = BeginChange(first);
    m_values.erase(m_values.begin() + int(first), m_values.begin() + int(last) + 1);
    return Commit(change, true);
}

quint32 ZStringCache::SetExcludedBit(quint32 first, quint32 count, bool excluded,
                                     QVector<ZExclusionRecoveryRecord>& changes)
{
    const quint32 size = quint32(m_values.size());
    if (count == 0 || first >= size)
        return ZData::NoError;
    Change change = BeginChange(first);
    const quint32 last = quint32(std::min<quint64>(quint64(first) + count - 1, size - 1));
    QVector<ZExclusionRecoveryRecord> runs;
    ZExclusionRunCollector collector(excluded ? ZExclusionRecoveryRecord::BecameExcluded
                                              : ZExclusionRecoveryRecord::BecameIncluded,
                                     runs);
    for (quint32 i = first; i <= last; ++i) {
        ZTextValue& text = m_values[int(i)];
        if (IsExcluded(text) == excluded) {
            collector.Unchanged();
            continue;
        }
        if (excluded)
            text.header |= ZDataValue::ExcludedFlag;
        else
            text.header &= ~ZDataValue::ExcludedFlag;
        collector.Changed(i);
    }
    collector.Finish();
    const quint32 code = Commit(change);
    if (code == ZData::NoError)
        changes += runs;
    return code;
}

quint32 ZStringCache::ExcludeRange(quint32 first, quint32 count,
                                   QVector<ZExclusionRecoveryRecord>& changes)
{
    return SetExcludedBit(first, count, true, changes);
}

quint32 ZStringCache::IncludeRange(quint32 first, quint32 count,
                                   QVector<ZExclusionRecoveryRecord>& changes)
{
    if (first >= m_count)
        return ZData::InvalidIndex;
    return SetExcludedBit(first, count, false, changes);
}

bool ZStringCache::AnyWithExcludedBit(quint32 first, quint32 last, bool excluded) const
{
    const quint32 size = quint32(m_values.size());
    if (last < first || last == ZData::NoIndex || first >= size)
        return false;
    last = std::min(last, size - 1);
    for (quint32 i = first; i <= last; ++i) {
        if (IsExcluded(m_values.at(int(i))) == excluded)
            return true;
    }
    return false;
}

bool ZStringCache::HasExcluded() const
{
    return AnyExcluded(0, quint32(m_values.size()) - 1);
}

bool ZStringCache::AnyExcluded(quint32 first, quint32 last) const
{
    return AnyWithExcludedBit(first, last, true);
}

bool ZStringCache::AnyIncluded(quint32 first, quint32 last) const
{
    return AnyWithExcludedBit(first, last, false);
}

void ZStringCache::Clear()
{
    ZStorageCacheBase::Clear();
    m_values.clear();
}

std::unique_ptr<ZStorageCacheBase> ZStringCache::CreateEmpty() const
{
    return std::make_unique<ZStringCache>(m_keepTrailingEmpty);
}

std::unique_ptr<IDataStorage> ZStringCache::Clone() const
{
    auto copy = std::make_unique<ZStringCache>(m_keepTrailingEmpty);
    copy->Reserve(quint32(std::min<double>(m_count * 1.1 + 0.5, kMaximumCount)));
    if (!m_values.isEmpty()) {
        copy->m_values = m_values;
        // Its own entries now: a list the two shared would be copied whole by the next append
        // to either of them.
        copy->m_values.detach();
        copy->m_count = m_count;
        if (!copy->WriteRecordsFrom(0, 0))
            return nullptr;
    }
    return copy;
}

void ZStringCache::TrimTrailingEmpty()
{
    if (m_keepTrailingEmpty)
        return;
    Change change = BeginChange(quint32(TrailingEmptyStart()));
    Commit(change, true);
}
