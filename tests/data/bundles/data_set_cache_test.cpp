// The read-ahead window over a data set: where windows are placed, reads beyond the set, block
// appends, inserts and replacements, the write-back (also of a window that inserts grew), a
// write-back that fails, and the search for the window that brackets a value.
#include "data/bundles/data_set_cache.h"

#include "data/repository/storage_factory.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace DataSetTest;

namespace {

// A read-write set whose x and y values are both first, first + step, ...
std::unique_ptr<ZDataSet> RisingSet(quint32 count, double step = 1.0,
                                    std::unique_ptr<IDataStorage> independent = nullptr,
                                    std::unique_ptr<IDataStorage> dependent = nullptr)
{
    // A test may pass its own storages, as the one with the failing write-back does. Whichever is
    // missing is replaced by a number cache sized for count points.
    if (!independent)
        independent = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, count, 1e-9);
    if (!dependent)
        dependent = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, count, 1e-9);
    auto set = std::make_unique<ZDataSet>(QUuid::createUuid(), 1, 4095, false, 0,
                                          std::move(independent), std::move(dependent), nullptr);
    QVector<ZDataValue> values;
    values.reserve(int(count));
    for (quint32 i = 0; i < count; ++i)
        values.append(ZDataValue(i * step));
    // An empty set skips the append and its check.
    if (count > 0) {
        EXPECT_EQ(set->AppendValues(values, values, true), ZData::NoError);
    }
    return set;
}

// Reads from the set directly, past any cache, and so shows what has really been written back. The
// index is added to the failure message because a caller may check several points.
double ValueAt(const ZDataSet& set, quint32 index)
{
    ZDataValue value;
    EXPECT_EQ(set.GetValueFull(index, value), ZData::NoError) << index;
    return value.ToDouble();
}

} // namespace

class DataSetCacheTest : public DataSetFixture {};

TEST_F(DataSetCacheTest, WindowsAreCentredOnTheIndexAndServeTheirWholeRange)
{
    // With windows of 100000 points, 250000 leave room for windows at the start, in the middle and
    // against the end.
    const std::unique_ptr<ZDataSet> set = RisingSet(250000);
    DataSetCache cache(set.get());
    // -1 means that no window is loaded yet. The count is available all the same, without reading
    // one.
    EXPECT_EQ(cache.GetBaseIndex(), -1);
    EXPECT_EQ(cache.GetCount(), 250000u);
    ZDataValue last;
    cache.GetLastValue(last);
    EXPECT_EQ(last.ToDouble(), 249999.0);

    ZDataValue value;
    ASSERT_EQ(cache.GetDataAtIndex(200000, value), ZData::NoError);
    EXPECT_EQ(value.ToDouble(), 200000.0);
    EXPECT_EQ(cache.GetBaseIndex(), 150000) << "the smaller of 200000 - 50000 and 250000 - 100000";
    EXPECT_EQ(cache.GetWindowSize(), 100000u);
    ASSERT_EQ(cache.GetDataAtIndex(240000, value), ZData::NoError);
    EXPECT_EQ(value.ToDouble(), 240000.0);
    EXPECT_EQ(cache.GetBaseIndex(), 150000) << "answered from the same window";

    // 30000 - 50000 would be negative, so the window starts at 0 instead.
    ASSERT_EQ(cache.GetDataAtIndex(30000, value), ZData::NoError);
    EXPECT_EQ(value.ToDouble(), 30000.0);
    EXPECT_EQ(cache.GetBaseIndex(), 0);
    EXPECT_EQ(cache.GetDataAtIndex(ZData::NoIndex, value), ZData::InvalidIndex);
}

TEST_F(DataSetCacheTest, AnIndexPastASetShorterThanAWindowIsLoggedAndRefused)
{
    // The set is shorter than one window, so the limit at its end, 80000 - 100000, would fall
    // below zero. The base has to stay at 0 for each index.
    const std::unique_ptr<ZDataSet> set = RisingSet(80000);
    DataSetCache cache(set.get());
    ZDataValue value;
    for (quint32 index : {0u, 40000u, 79999u}) {
        ASSERT_EQ(cache.GetDataAtIndex(index, value), ZData::NoError) << index;
        EXPECT_EQ(value.ToDouble(), double(index));
        EXPECT_EQ(cache.GetBaseIndex(), 0);
    }
    TestSupport::LogCapture log;
    // 80000 is the first index past the end, and the window already holds the whole set, so moving
    // it could not help.
    EXPECT_EQ(cache.GetDataAtIndex(80000, value), ZData::InvalidIndex);
    // The value still held 79999 from the loop; a refused read has to empty it so that no stale
    // number is taken for data.
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_TRUE(log.Has(QStringLiteral("DataSetCache::GetDataAtIndex: Index is not in cache, "
                                       "index = 80000, base index = 0, end index = 79999, cache "
                                       "size = 80000")))
        << log.Texts().join('\n').toStdString();
}

TEST_F(DataSetCacheTest, ALargeAppendIsWrittenBackAtOnce)
{
    const std::unique_ptr<ZDataSet> set = RisingSet(10);
    DataSetCache cache(set.get());
    // The block is larger than a whole window. Its values carry on from the ten existing points,
    // so each point's value equals its index, up to 10 + 119999 = 120009.
    QVector<ZDataValue> block;
    for (int i = 0; i < 120000; ++i)
        block.append(ZDataValue(10.0 + i));
    ASSERT_EQ(cache.AppendBlock(block, block), ZData::NoError);
    EXPECT_FALSE(cache.IsDirty());
    EXPECT_EQ(cache.GetBaseIndex(), -1) << "no window is left";
    EXPECT_EQ(cache.GetCount(), 120010u);
    EXPECT_EQ(set->GetFullCount(), 120010u);
    EXPECT_EQ(ValueAt(*set, 9), 9.0);
    EXPECT_EQ(ValueAt(*set, 10), 10.0);
    EXPECT_EQ(ValueAt(*set, 120009), 120009.0);

    // A small append waits in the window; the last value follows it at once.
    ASSERT_EQ(cache.AppendBlock(block.mid(0, 2), block.mid(0, 2)), ZData::NoError);
    EXPECT_TRUE(cache.IsDirty());
    // The cache counts its two waiting points, 120010 + 2, while the set below still reports
    // 120010 until the flush.
    EXPECT_EQ(cache.GetCount(), 120012u);
    ZDataValue last;
    cache.GetLastValue(last);
    // The small block repeats 10 and 11, so 11 can come from nowhere but the waiting append; the
    // set itself still ends in 120009.
    EXPECT_EQ(last.ToDouble(), 11.0);
    EXPECT_EQ(set->GetFullCount(), 120010u);
    ASSERT_EQ(cache.Flush(), ZData::NoError);
    EXPECT_EQ(set->GetFullCount(), 120012u);
}

TEST_F(DataSetCacheTest, InsertsAndReplacementsStayInTheWindowUntilWrittenBack)
{
    const std::unique_ptr<ZDataSet> set = RisingSet(10);
    DataSetCache cache(set.get());
    ASSERT_EQ(cache.InsertDataAtIndex(15, ZDataValue(42.0), ZDataValue(43.0)), ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 16u) << "five empty points lead to index 15";
    EXPECT_EQ(set->GetFullCount(), 10u);

    // The insert has loaded a window, so the base is no longer -1 and the sum gives the first
    // index behind it.
    const quint32 windowEnd = quint32(cache.GetBaseIndex()) + cache.GetWindowSize();
    // The call answers NoError although nothing is stored, so the return code alone does not tell
    // that a replacement took place.
    EXPECT_EQ(cache.SetDataAtIndex(windowEnd, ZDataValue(1.0), ZDataValue(1.0)), ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 16u) << "one past the window changes nothing";
    ASSERT_EQ(cache.SetDataAtIndex(3, ZDataValue(3.5), ZDataValue(3.5)), ZData::NoError);

    ASSERT_EQ(cache.Flush(), ZData::NoError);
    ASSERT_EQ(set->GetFullCount(), 16u);
    // The gap at indexes 10 to 14 is written back as empty points, not as zeros, and index 3
    // carries the replacement.
    EXPECT_EQ(Ys(*set), (Numbers{0, 1, 2, 3.5, 4, 5, 6, 7, 8, 9, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, 43.0}));
    EXPECT_EQ(Xs(*set)[15], 42.0);
}

TEST_F(DataSetCacheTest, AWindowGrownByInsertsKeepsThePointsAfterIt)
{
    // x = 0, 2, 4, ...; the window around 100000 covers indexes 50000 .. 149999.
    const std::unique_ptr<ZDataSet> set = RisingSet(300000, 2.0);
    DataSetCache cache(set.get());
    ZDataValue value;
    ASSERT_EQ(cache.GetDataAtIndex(100000, value), ZData::NoError);
    ASSERT_EQ(cache.GetBaseIndex(), 50000);
    // From the back, so that each index still names the original point it goes before.
    for (quint32 index : {149999u, 100001u, 60000u}) {
        // The new number falls between its neighbours, so x keeps rising: at index 60000 it is
        // 119999, between 119998 and 120000.
        const double odd = 2.0 * index - 1.0;
        ASSERT_EQ(cache.InsertDataAtIndex(index, ZDataValue(odd), ZDataValue(odd)), ZData::NoError);
    }
    // Reading far away moves the window and writes the grown one back first.
    ASSERT_EQ(cache.GetDataAtIndex(250000, value), ZData::NoError);
    // The grown window holds 100003 points but came from 100000. The write-back must shift the
    // points behind it by three instead of overwriting them.
    ASSERT_EQ(set->GetFullCount(), 300003u);
    EXPECT_EQ(cache.GetCount(), 300003u);
    std::vector<double> ys;
    QVector<ZDataValue> block;
    // The loop advances by the number of points delivered, because the last block is short: after
    // three full blocks just 3 of the 300003 points remain.
    for (quint32 first = 0; first < set->GetFullCount(); first += quint32(block.size())) {
        quint32 count = 100000;
        ASSERT_EQ(set->GetValuesFull(first, count, block), ZData::NoError);
        for (const ZDataValue& v : block)
            ys.push_back(v.ToDouble());
    }
    std::vector<double> expected;
    for (quint32 i = 0; i < 300000; ++i)
        expected.push_back(2.0 * i);
    for (double odd : {119999.0, 200001.0, 299997.0})
        expected.push_back(odd);
    // Sorting moves the three odd numbers to where the inserts should have put them, so a lost,
    // doubled or misplaced point makes the lists differ.
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(ys == expected) << "every point once, in order";
    // 300000 stood at index 150000, the first one behind the window; three inserts before it move
    // it to 150003.
    EXPECT_EQ(ys[150003], 300000.0) << "the point after the old window is still there";
}

TEST_F(DataSetCacheTest, AFailedWriteBackIsReportedAndLeavesTheCacheEmpty)
{
    auto independent = std::make_unique<RefusingStorage>(
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9));
    auto dependent = std::make_unique<RefusingStorage>(
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9));
    // The plain pointer is taken before the storage is moved into the set. The set owns the
    // storage from then on, so the pointer is good as long as the set lives.
    RefusingStorage* refusing = dependent.get();
    const std::unique_ptr<ZDataSet> set =
        RisingSet(10, 1.0, std::move(independent), std::move(dependent));
    DataSetCache cache(set.get());
    QList<quint32> reported;
    cache.SetWriteBackFailureHandler([&](quint32 code) { reported.append(code); });

    ASSERT_EQ(cache.SetDataAtIndex(4, ZDataValue(4.5), ZDataValue(4.5)), ZData::NoError);
    // The refusal starts after the set has been filled and the edit is waiting in the cache, so
    // the write-back is the first step to meet it.
    refusing->Refuse(RefusingStorage::Set, ZData::FileSystemError);
    TestSupport::LogCapture log;
    EXPECT_EQ(cache.Flush(), ZData::FileSystemError);
    // One failure is told in three ways: by the return value, once to the handler, and in the log.
    EXPECT_EQ(reported, QList<quint32>{ZData::FileSystemError});
    EXPECT_TRUE(log.Has(QStringLiteral(
        "DataSetCache::Flush: Error writing back the cached data, error = FileSystemError(9)")))
        << log.Texts().join('\n').toStdString();
    // The edit is given up, not kept for another try: the cache is no longer dirty, has no window
    // and counts nothing, even though the set still has its ten points.
    EXPECT_FALSE(cache.IsDirty());
    EXPECT_EQ(cache.GetBaseIndex(), -1);
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(ValueAt(*set, 4), 4.0) << "the set keeps what it had";
}

TEST_F(DataSetCacheTest, TheWindowForAValueBracketsIt)
{
    const std::unique_ptr<ZDataSet> set = RisingSet(250000);
    DataSetCache cache(set.get());
    // For 99999.5 the first window ends too early at 99999, so the next is placed around index
    // 100000 and starts at 100000 - 50000 = 50000. For 300000, above everything, the last window
    // is given, starting at 250000 - 100000 = 150000.
    const struct {
        double value;
        quint32 first;
        quint32 last;
    } cases[] = {
        {10.0, 0, 99999},
        {99999.5, 50000, 149999}, // past the first window: the next one is centred on its end
        {249999.0, 150000, 249999},
        {-5.0, 0, 99999}, // below everything: the first window
        {300000.0, 150000, 249999},
    };
    // All cases share one cache, so each search begins with whatever the one before left loaded.
    // -5.0, for example, comes right after a search at the far end and must still lead to the
    // first window.
    for (const auto& c : cases) {
        quint32 first = 0;
        quint32 last = 0;
        cache.FindWindowForValue(ZDataValue(c.value), first, last);
        EXPECT_EQ(first, c.first) << c.value;
        EXPECT_EQ(last, c.last) << c.value;
    }
    quint32 first = 0;
    quint32 last = 0;
    // An empty value has no place in the order, so both ends become NoIndex; they start at 0 to
    // show that the call really sets them.
    cache.FindWindowForValue(ZDataValue(), first, last);
    EXPECT_EQ(first, ZData::NoIndex);
    EXPECT_EQ(last, ZData::NoIndex);
}
