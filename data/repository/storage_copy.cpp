// Copies of runs of storage values, read and appended one bounded block at a time.
#include "data/repository/storage_copy.h"

#include "data/repository/data_storage.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <algorithm>
#include <cstring>

namespace {

quint32 AppendBlock(IDataStorage& to, const QVector<ZDataValue>& values)
{
    return to.AppendValues(values);
}

quint32 AppendBlock(IDataStorage& to, const QVector<ZTextValue>& texts)
{
    return to.AppendTexts(texts);
}

// read(done, in/out n, block) fills the block with up to n values from position + done.
template <typename Block, typename Read>
quint32 AppendInBlocks(quint32 count, Read read, IDataStorage& to)
{
    Block block;
    for (quint32 done = 0; done < count;) {
        quint32 n = count - done;
        quint32 code = read(done, n, block);
        if (code == ZData::NoError && n == 0)
            code = ZData::InvalidIndex;
        if (code == ZData::NoError)
            code = AppendBlock(to, block);
        if (code != ZData::NoError)
            return code;
        done += n;
    }
    return ZData::NoError;
}

quint32 ReadBlock(const IDataStorage& from, quint32 first, quint32& n, QVector<ZDataValue>& block)
{
    return from.GetValues(first, n, block);
}

quint32 ReadBlock(const IDataStorage& from, quint32 first, quint32& n, QVector<ZTextValue>& block)
{
    return from.GetTexts(first, n, block);
}

template <typename Block>
quint32 AppendReadBlocks(const IDataStorage& from, quint32 position, quint32 count,
                         IDataStorage& to)
{
    return AppendInBlocks<Block>(
        count,
        [&](quint32 done, quint32& n, Block& block) {
            return ReadBlock(from, position + done, n, block);
        },
        to);
}

} // namespace

quint32 AppendStoredValues(const IDataStorage& from, quint32 position, quint32 count,
                           IDataStorage& to)
{
    const auto read = [&](quint32 done, quint32& n, QVector<ZDataValue>& block) {
        n = std::min(n, kBlockReadLimit);
        const uchar* records = nullptr;
        const quint32 code = from.GetRecords(position + done, n, records);
        if (code == ZData::InvalidOperation)
            return from.GetValues(position + done, n, block);
        if (code == ZData::NoError) {
            block.resize(int(n));
            std::memcpy(static_cast<void*>(block.data()), records,
                        size_t(n) * ZDataValue::RecordSize);
        }
        return code;
    };
    return AppendInBlocks<QVector<ZDataValue>>(count, read, to);
}

quint32 AppendReadValues(const IDataStorage& from, quint32 position, quint32 count,
                         IDataStorage& to)
{
    return AppendReadBlocks<QVector<ZDataValue>>(from, position, count, to);
}

quint32 AppendReadTexts(const IDataStorage& from, quint32 position, quint32 count, IDataStorage& to)
{
    return AppendReadBlocks<QVector<ZTextValue>>(from, position, count, to);
}
