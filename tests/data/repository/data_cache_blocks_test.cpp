// The numeric value cache's block paths against its value-at-a-time ones: a block appended (or
// set past the end) leaves the same records, counts and order state as its values appended one
// by one; large blocks written through the file read back through the mapping and from the
// saved file; block reads fill a caller's buffer whatever it held; growth keeps every value.
#include "data/repository/data_cache.h"

#include "foundation/data_value.h"
#include "platform/file_mapping.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/data/test_values.h"

#include <QByteArray>
#include <QFile>
#include <QVector>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using BlockValues = std::vector<ZDataValue>;
using TestSupport::EvenValues;
using TestSupport::RawValue;

// Every record the cache holds, as stored.
QByteArray BlocksRecords(const ZDataCache& cache)
{
    quint32 n = cache.GetCount();
    const uchar* records = nullptr;
    if (n == 0 || cache.GetRecords(0, n, records) != ZData::NoError)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(records), int(n) * ZDataValue::RecordSize);
}

class DataCacheBlocksTest : public StorageTest::WorkingFolderTest {
protected:
    void TearDown() override { Platform::SetAddressSpaceHolder(nullptr); }
};

} // namespace

TEST_F(DataCacheBlocksTest, ABlockLeavesWhatItsValuesAppendedOneByOneLeave)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const quint32 real = ZDataValue::KindReal;
    const quint32 provisional = ZDataValue::PreviewFlag | real;
    const ZDataValue empty;
    const ZDataValue imaginary = RawValue(ZDataValue::KindImaginary, 2.0);
    // An empty value whose number rises: counted as rising by IsMonotonic, which sets the order
    // state without looking at kinds, so the next append must find it unordered.
    const ZDataValue risingEmpty = RawValue(ZDataValue::KindEmpty, 5.0);
    BlockValues longRising = EvenValues(7000, 10.0, 0.5); // 84 kB: written through the file
    BlockValues longWithNaN = longRising;
    longWithNaN[4000] = ZDataValue(nan);
    BlockValues longFalling = EvenValues(6000, 0.0, -1.0);
    longFalling[5999] = RawValue(provisional, -10000.0);

    const struct {
        const char* what;
        BlockValues before;
        bool orderKnown; // the order determined before the block, as a search would
        BlockValues block;
        bool lastSet = false; // the last value before the block set in place of another
    } cases[] = {
        {"an empty block", {ZDataValue(1.0)}, true, {}},
        {"one value into an empty cache", {}, false, {ZDataValue(3.0)}},
        {"two values into an empty cache", {}, false, {ZDataValue(3.0), ZDataValue(1.0)}},
        {"after one value", {ZDataValue(1.0)}, false, {ZDataValue(2.0), ZDataValue(3.0)}},
        {"rising on", EvenValues(3, 0.0, 1.0), true, EvenValues(4, 3.0, 1.0)},
        {"rising, order not yet known", EvenValues(3, 0.0, 1.0), false, EvenValues(2, 3.0, 1)},
        {"falling on", EvenValues(3, 9.0, -1.0), true, EvenValues(3, 6.0, -1.0)},
        {"a turn", EvenValues(3, 0.0, 1.0), true, {ZDataValue(4.0), ZDataValue(3.5)}},
        {"equal within the tolerance",
         EvenValues(2, 0.0, 1.0),
         true,
         {ZDataValue(2.0), ZDataValue(2.0 + 1e-17), ZDataValue(3.0)}},
        {"an empty value", EvenValues(2, 0.0, 1.0), true, {empty, ZDataValue(5.0)}},
        {"NaN", EvenValues(2, 0.0, 1.0), true, {ZDataValue(nan), ZDataValue(5.0)}},
        {"an imaginary value", EvenValues(2, 0.0, 1.0), true, {imaginary, ZDataValue(5.0)}},
        {"an empty first value", {}, false, {empty, ZDataValue(1.0), ZDataValue(2.0)}},
        {"after an empty value counted as rising",
         {ZDataValue(1.0), ZDataValue(2.0), risingEmpty},
         true,
         {ZDataValue(6.0)},
         true},
        {"after NaN", {ZDataValue(1.0), ZDataValue(nan)}, true, {ZDataValue(6.0)}},
        {"provisional values",
         EvenValues(2, 0.0, 1.0),
         true,
         {RawValue(provisional, 2.0), ZDataValue(3.0), RawValue(provisional, 4.0)}},
        {"a long rising block", EvenValues(5, 0.0, 1.0), true, longRising},
        {"a long block with NaN in it", EvenValues(5, 0.0, 1.0), true, longWithNaN},
        {"a long falling block ending provisional", {}, false, longFalling},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Trailing empty values kept, so that setting the last value empty leaves it there.
        ZDataCache single(true);
        ZDataCache block(true);
        ZDataCache extended(true);
        for (ZDataCache* cache : {&single, &block, &extended}) {
            for (const ZDataValue& value : c.before)
                ASSERT_EQ(cache->AppendValue(c.lastSet ? ZDataValue(0.0) : value), ZData::NoError);
            if (c.lastSet) {
                for (quint32 i = 0; i < quint32(c.before.size()); ++i)
                    ASSERT_EQ(cache->SetValue(i, c.before[i]), ZData::NoError);
            }
            if (c.orderKnown)
                cache->IsMonotonic(); // sets the state when the values rise
        }
        for (const ZDataValue& value : c.block)
            ASSERT_EQ(single.AppendValue(value), ZData::NoError);
        const QVector<ZDataValue> values(c.block.begin(), c.block.end());
        ASSERT_EQ(block.AppendValues(values), ZData::NoError);
        ASSERT_EQ(extended.SetValues(extended.GetCount(), values), ZData::NoError);

        const QByteArray expected = BlocksRecords(single);
        for (const ZDataCache* cache : {&block, &extended}) {
            EXPECT_EQ(BlocksRecords(*cache), expected);
            EXPECT_EQ(cache->GetCount(), single.GetCount());
            EXPECT_EQ(cache->GetCommittedCount(), single.GetCommittedCount());
        }
        EXPECT_EQ(block.GetOrderState(), single.GetOrderState());
        EXPECT_EQ(extended.GetOrderState(), ZDataCache::Undetermined)
            << "setting values leaves the order to be found again";
    }
}

TEST_F(DataCacheBlocksTest, LargeBlocksWrittenThroughTheFileReadBackEverywhere)
{
    ZDataCache cache(false);
    cache.SetDeleteOnDestroy(false);
    for (const ZDataValue& value : EvenValues(3, -3.0, 1.0))
        ASSERT_EQ(cache.AppendValue(value), ZData::NoError);
    // Large enough to go through the file, and landing in the middle of a page.
    const BlockValues block = EvenValues(20000, 0.0, 0.25);
    ASSERT_EQ(cache.AppendValues(QVector<ZDataValue>(block.begin(), block.end())), ZData::NoError);
    ASSERT_EQ(cache.AppendValue(ZDataValue(9999.0)), ZData::NoError);
    ASSERT_EQ(cache.GetCount(), 20004u);

    const std::vector<double> read = StorageTest::ValuesOneByOne(cache);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read[size_t(i)], -3.0 + i);
    for (size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(read[i + 3], block[i].ToDouble()) << i;
    EXPECT_EQ(read.back(), 9999.0);

    // The file holds the records from its start, as the mapping does.
    QFile file(cache.GetAbsolutePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray records = BlocksRecords(cache);
    EXPECT_EQ(file.read(records.size()), records);
    EXPECT_EQ(records.mid(3 * ZDataValue::RecordSize, ZDataValue::RecordSize),
              StorageTest::ValueRecord(ZDataValue::KindReal, 0.0));
}

TEST_F(DataCacheBlocksTest, BlockReadsFillTheCallersBufferWhateverItHeld)
{
    ZDataCache cache(false);
    const BlockValues stored = EvenValues(1000, 1.0, 1.5);
    ASSERT_EQ(cache.AppendValues(QVector<ZDataValue>(stored.begin(), stored.end())),
              ZData::NoError);
    cache.SetOffset(0.5);

    const QVector<ZDataValue> filler(3000, RawValue(ZDataValue::ExcludedFlag | 1, -7.0));
    const struct {
        const char* what;
        QVector<ZDataValue> held;
        bool shared; // a copy of the buffer lives on elsewhere
        quint32 first;
        quint32 wanted;
        quint32 read;
    } cases[] = {
        {"an empty buffer", {}, false, 10, 100, 100},
        {"a larger buffer", filler, false, 10, 100, 100},
        {"a smaller buffer", filler.mid(0, 5), false, 990, 100, 10},
        {"a buffer of the same length", filler.mid(0, 100), false, 0, 100, 100},
        {"a shared buffer", filler, true, 500, 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVector<ZDataValue> buffer = c.held;
        const QVector<ZDataValue> copy = c.shared ? buffer : QVector<ZDataValue>();
        if (!c.shared)
            buffer.detach();
        quint32 n = c.wanted;
        ASSERT_EQ(cache.GetValues(c.first, n, buffer), ZData::NoError);
        EXPECT_EQ(n, c.read);
        ASSERT_EQ(buffer.size(), int(c.read));
        for (int k = 0; k < buffer.size(); ++k) {
            const ZDataValue& expected = stored[size_t(c.first) + size_t(k)];
            ASSERT_EQ(buffer[k].header, expected.header) << k;
            ASSERT_EQ(buffer[k].ToDouble(), expected.ToDouble() + 0.5) << k;
        }
        if (c.shared) {
            EXPECT_EQ(copy.size(), c.held.size()) << "the other copy keeps its values";
            EXPECT_EQ(copy.first().ToDouble(), -7.0);
        }
    }

    QVector<ZDataValue> buffer = filler;
    quint32 n = 5;
    EXPECT_EQ(cache.GetValues(1000, n, buffer), ZData::InvalidIndex);
    EXPECT_TRUE(buffer.isEmpty()) << "a read past the values empties the buffer";
}

TEST_F(DataCacheBlocksTest, GrowingValueByValueKeepsEveryValueReadable)
{
    // From the smallest reservation through many growths of the mapping: in place where there
    // is room, moved where there is none (a system that refuses to hold any room, as one under
    // an address-space limit may, leaves only moves).
    const struct {
        const char* what;
        Platform::AddressSpaceHolder holder;
    } holders[] = {
        {"the system's", nullptr},
        {"one that holds nothing", [](qint64) -> uchar* { return nullptr; }},
    };
    for (const auto& row : holders) {
        SCOPED_TRACE(row.what);
        Platform::SetAddressSpaceHolder(row.holder);
        ZDataCache cache(false);
        constexpr quint32 kCount = 300000;
        for (quint32 i = 0; i < kCount; ++i) {
            ASSERT_EQ(cache.AppendValue(ZDataValue(i * 0.125)), ZData::NoError);
            if (i % 49999 == 0) {
                // Reading between growths keeps the early pages mapped while the file grows.
                ZDataValue first;
                ASSERT_EQ(cache.GetValue(0, first), ZData::NoError);
                ASSERT_EQ(first.ToDouble(), 0.0);
            }
        }
        Platform::SetAddressSpaceHolder(nullptr);
        QVector<ZDataValue> block;
        for (quint32 first = 0; first < kCount; first += quint32(block.size())) {
            quint32 n = 65536;
            ASSERT_EQ(cache.GetValues(first, n, block), ZData::NoError);
            for (int k = 0; k < block.size(); ++k)
                ASSERT_EQ(block[k].ToDouble(), (first + quint32(k)) * 0.125) << first + quint32(k);
        }
        EXPECT_EQ(cache.GetOrderState(), ZDataCache::Ascending);
    }
}
