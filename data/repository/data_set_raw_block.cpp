// Raw block transfer: runs of values taken from a data set as Base64 text of their 12-byte
// records, and such text written back. Text from outside is measured against the lengths it
// claims before a single value changes.
#include "data/repository/data_set.h"

#include "data/repository/data_cache.h"
#include "foundation/base64.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint64 kRawRecordBytes = ZDataValue::RecordSize;
// 12 bytes encode to exactly 16 characters, without padding.
constexpr quint64 kCharsPerValue = 16;

bool IsNumericStorage(const IDataStorage* storage)
{
    return storage && storage->GetStorageType() == kDataStorage;
}

// All the records a numeric storage holds; null (and 0) when it hands out none.
const uchar* HeldRecords(const IDataStorage* storage, quint32& held)
{
    const uchar* records = nullptr;
    held = storage ? storage->GetCount() : 0;
    if (!IsNumericStorage(storage) || storage->GetRecords(0, held, records) != ZData::NoError)
        held = 0;
    return held > 0 ? records : nullptr;
}

// Decodes exactly count values' characters; false when the text ends early or carries padding
// or anything else that would not give whole records.
bool DecodeRecords(const char* text, quint64 count, QVector<ZDataValue>& values)
{
    const quint64 characters = count * kCharsPerValue;
    if (qstrnlen(text, size_t(characters)) < characters)
        return false;
    values.resize(int(count));
    auto* out = reinterpret_cast<uchar*>(values.data());
    for (quint64 group = 0; group < characters / 4; ++group) {
        quint32 bits = 0;
        for (int k = 0; k < 4; ++k) {
            const int sextet = Base64DecodeChar(text[group * 4 + quint64(k)]);
            if (sextet == 64)
                return false;
            bits = (bits << 6) | quint32(sextet);
        }
        out[group * 3] = uchar(bits >> 16);
        out[group * 3 + 1] = uchar(bits >> 8);
        out[group * 3 + 2] = uchar(bits);
    }
    return true;
}

} // namespace

quint32 ZDataSet::GetRawBlock(quint32 first, quint32 count, quint32 maxProvisional,
                              bool includeIndependent, char*& out) const
{
    out = nullptr;
    if (count == 0)
        return ZData::NoError;
    ZDataSetReadLocker lock(m_lock);
    const quint32 n = CountLocked(false);
    if (first >= n)
        return ZData::InvalidIndex;
    // Records past the points held are not there to send.
    count = std::min(count, n - first);
    QList<ZDataSegment*> segments;
    CollectSegmentsLocked(first, qint64(first) + count - 1, segments);
    if (segments.isEmpty())
        return ZData::InvalidIndex;
    if (segments.size() > 1)
        return ZData::InvalidOperation;
    const ZDataSegment& segment = *segments.front();
    quint32 held = 0;
    const uchar* dependent = HeldRecords(segment.GetDependentStorage(), held);
    if (!dependent)
        return ZData::InvalidIndex;
    // A non-numeric independent column is left out of the block.
    const IDataStorage* independentStorage =
        includeIndependent ? segment.GetIndependentStorage() : nullptr;
    const bool withIndependent = IsNumericStorage(independentStorage);
    quint32 independentHeld = 0;
    const uchar* independent =
        withIndependent ? HeldRecords(independentStorage, independentHeld) : nullptr;
    // Only the records both columns hold are sent: a damaged document may pair columns of
    // different lengths.
    if (withIndependent)
        held = std::min(held, independentHeld);

    const quint64 begin = quint64(segment.GetBeginIndex());
    const quint64 position = quint64(first) - begin;
    if (position >= held)
        return ZData::InvalidIndex;
    count = quint32(std::min<quint64>(count, held - position));
    const quint32 committed = CommittedCountLocked();
    quint32 provisional = committed < n ? std::min(n - committed, maxProvisional) : 0;
    // The trailing provisional records must lie in this segment too.
    if (quint64(provisional) > n - begin || quint64(n) > begin + held)
        provisional = 0;
    const quint64 values = quint64(count) + provisional;
    const quint64 sideCharacters = (values * kRawRecordBytes + 2) / 3 * 4;
    const quint64 total = sideCharacters * (independent ? 2 : 1) + 1;
    char* text = new char[total];
    char* at = text;
    const auto encode = [&](const uchar* records) {
        const uchar* tail = records + (quint64(n) - provisional - begin) * kRawRecordBytes;
        Base64EncodeTwoRanges(records + position * kRawRecordBytes,
                              quint64(count) * kRawRecordBytes, tail,
                              quint64(provisional) * kRawRecordBytes, at);
        at += sideCharacters;
    };
    if (independent)
        encode(independent);
    encode(dependent);
    *at = '\0';
    out = text;
    return ZData::NoError;
}

quint32 ZDataSet::SetRawBlock(quint32 first, quint32 count, bool includeIndependent,
                              const char* text)
{
    if (count == 0)
        return ZData::NoError;
    const quint64 last = quint64(first) + count - 1;
    quint32 code = ZData::InvalidIndex;
    quint64 overlap = 0;
    {
        // Written in place, so readers on other threads are kept out.
        ZDataSetWriteLocker lock(m_lock);
        const quint64 n = FullCountLocked();
        quint64 beyond, gap;
        if (first < n) {
            overlap = last < n ? count : n - first;
            beyond = last < n ? 0 : quint64(first) + count - n;
            gap = 0;
        } else {
            overlap = 0;
            gap = first - n;
            beyond = count;
        }
        const quint64 dependentOffset = includeIndependent ? kCharsPerValue * count : 0;

        // Everything the block claims is checked before anything changes.
        QVector<ZDataValue> independentValues, dependentValues;
        const bool textPresent = text != nullptr;
        if (!textPresent || last >= ZStorageCacheBase::kMaximumCount ||
            (includeIndependent && !DecodeRecords(text, count, independentValues)) ||
            !DecodeRecords(text + dependentOffset, count, dependentValues)) {
            code = ZData::StorageBufferError;
        } else {
            ZDataSegment* segment = nullptr;
            if (overlap > 0) {
                QList<ZDataSegment*> segments;
                CollectSegmentsLocked(first, qint64(last), segments);
                if (segments.size() > 1)
                    code = ZData::InvalidOperation;
                else if (segments.size() == 1)
                    segment = segments.front();
            } else {
                segment = LastSegment();
            }
            auto* dependent =
                segment ? dynamic_cast<ZDataCache*>(segment->GetDependentStorage()) : nullptr;
            IDataStorage* independent = segment ? segment->GetIndependentStorage() : nullptr;
            // Without its own records, the independent side can only follow a grid.
            const bool independentFits =
                includeIndependent
                    ? IsNumericStorage(independent)
                    : independent &&
                          (beyond == 0 || independent->GetStorageType() == kIntervalStorage);
            if (!segment) {
                // code stays InvalidIndex or InvalidOperation
            } else if (!dependent || dependent->GetStorageType() != kDataStorage ||
                       !independentFits) {
                code = ZData::StorageBufferError;
            } else if (!dependent->EnsureCapacity(last - quint64(segment->GetBeginIndex()))) {
                code = ZData::FileSystemError;
            } else {
                const quint64 begin = quint64(segment->GetBeginIndex());
                code = ZData::NoError;
                for (quint64 k = 0; k < gap && code == ZData::NoError; ++k)
                    code = segment->AppendValue(ZDataValue(), ZDataValue());
                const quint32 position = quint32(quint64(first) - begin);
                const quint32 end = quint32(last - begin);
                if (code == ZData::NoError) {
                    if (includeIndependent)
                        code = independent->SetValues(position, independentValues);
                    else if (end + 1 > independent->GetCount())
                        independent->SetCount(end + 1);
                }
                if (code == ZData::NoError)
                    code = dependent->SetValues(position, dependentValues);
                // The dependent column drops an empty last value by itself.
                segment->MatchIndependentCount();
            }
        }
    }
    ZData::ZDataChangedEventArgs change(qint32(first), qint32(last),
                                        overlap > 0 ? ZData::Modified : ZData::Appended);
    change.collecting = true;
    Announce(change);
    return code;
}
