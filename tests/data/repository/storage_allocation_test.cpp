// How much a new run's storages reserve, and storages made like another of every kind.
#include "data/repository/computed_storages.h"
#include "data/repository/data_segment.h"
#include "data/repository/data_set.h"
#include "data/repository/interval_cache.h"
#include "data/repository/storage_cache_base.h"
#include "data/repository/storage_factory.h"
#include "tests/data/repository/run_fixture.h"

#include <cmath>
#include <limits>

namespace {

using namespace RunTest;

class StorageAllocationTest : public RunFixture {};

TEST_F(StorageAllocationTest, TheReservationFollowsTheSamplePeriod)
{
    struct Case {
        double period;
        quint32 values;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c :
         {Case{0.02, 6000}, Case{0.0199, 3015}, Case{0.004, 15000}, Case{0.0005, 60000},
          Case{0.0001, 150000}, Case{0.00001, 1000000}, Case{1e-300, 1000000}, Case{0.0, 0},
          Case{-0.001, 1000000}, Case{-inf, 1000000}, Case{inf, 0}, Case{std::nan(""), 0},
          Case{std::numeric_limits<double>::denorm_min(), 1000000}}) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(repository->EstimateInitialCapacity(c.period, false), c.values);
        EXPECT_EQ(repository->EstimateInitialCapacity(c.period, true), 1500u);
    }
    // The stand-in root has no trigger state of its own: no frames.
    EXPECT_EQ(repository->EstimateInitialCapacity(0.02), 6000u);

    control->BeginRun(1, 1, QString(), 2, 0.0, false, 0.0);
    for (const double period : {0.02, 0.0, -1.0})
        EXPECT_EQ(repository->EstimateInitialCapacity(period, true), 10u) << "kept by hand";
    control->EndRun();
}

TEST_F(StorageAllocationTest, ARunSetOfASensorReservesForItsPeriod)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Voltage"));
    hardware.samplePeriod = 0.005;
    hardware.periodic = false;
    ZSensorMeasurement* source = Offer(hardware);
    control->BeginRun(1, 1, QString(), 1, 0.0, false, std::numeric_limits<double>::max());
    const ZDataSet* set = source->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);

    for (IDataStorage* storage : {set->GetCurrentSegment()->GetDependentStorage(),
                                  set->GetCurrentSegment()->GetIndependentStorage()}) {
        const auto* cache = dynamic_cast<const ZStorageCacheBase*>(storage);
        ASSERT_NE(cache, nullptr);
        // 60 s at 5 ms; the mapping keeps room for one more.
        EXPECT_GE(cache->GetCapacity(), 11999);
        EXPECT_LE(cache->GetCapacity(), 12000);
        EXPECT_FALSE(cache->KeepsTrailingEmpty());
        EXPECT_FALSE(cache->GetDeleteOnDestroy());
        EXPECT_EQ(cache->GetTolerance(), 1e-9);
    }
    control->EndRun();
}

TEST_F(StorageAllocationTest, AStorageLikeAnotherIsOfItsKindAndEmptyUnlessComputed)
{
    auto numbers =
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-6, true, true);
    auto texts = ZStorageFactory::CreateValueCache(ZStorageFactory::kTexts, 10, 1e-6);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(numbers->AppendValue(ZDataValue(double(i))), ZData::NoError);
    ASSERT_EQ(texts->AppendValue(ZDataValue(1.0)), ZData::NoError);
    auto interval = ZStorageFactory::CreateIntervalCache(0.25);
    auto range = ZStorageFactory::CreateModelRangeCache(1.0, 3.0, 4);
    auto byIncrement = ZStorageFactory::CreateModelRangeCacheByIncrement(0.0, 1.0, 0.3);
    auto index = ZStorageFactory::CreateIndexCache();
    ASSERT_EQ(index->AppendValue(ZDataValue(0.0)), ZData::NoError);
    QVector<ZExclusionRecoveryRecord> changes;
    ASSERT_EQ(range->ExcludeRange(1, 1, changes), ZData::NoError);

    const auto numbersLike = ZStorageFactory::CreateStorageLike(*numbers);
    ASSERT_NE(numbersLike, nullptr);
    EXPECT_EQ(numbersLike->GetStorageType(), kDataStorage);
    EXPECT_EQ(numbersLike->GetCount(), 0u);
    const auto* cache = dynamic_cast<const ZStorageCacheBase*>(numbersLike.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->KeepsTrailingEmpty());
    EXPECT_TRUE(cache->GetDeleteOnDestroy());
    EXPECT_GE(cache->GetCapacity(), 1499) << "room for what the old one holds";

    const auto textsLike = ZStorageFactory::CreateStorageLike(*texts);
    EXPECT_EQ(textsLike->GetStorageType(), kTextStorage);
    EXPECT_EQ(textsLike->GetCount(), 0u);
    const auto intervalLike = ZStorageFactory::CreateStorageLike(*interval);
    EXPECT_EQ(intervalLike->GetStorageType(), kIntervalStorage);
    EXPECT_EQ(intervalLike->GetInterval(), 0.25);
    EXPECT_EQ(ZStorageFactory::CreateStorageLike(*index)->GetStorageType(), kIndexStorage);
    EXPECT_EQ(ZStorageFactory::CreateStorageLike(*index)->GetCount(), 0u);

    for (const IDataStorage* model : {range.get(), byIncrement.get()}) {
        const auto like = ZStorageFactory::CreateStorageLike(*model);
        ASSERT_NE(like, nullptr);
        EXPECT_EQ(like->GetStorageType(), kModelRangeStorage);
        ASSERT_EQ(like->GetCount(), model->GetCount());
        for (quint32 i = 0; i < model->GetCount(); ++i) {
            ZDataValue a;
            ZDataValue b;
            model->GetValue(i, a);
            like->GetValue(i, b);
            EXPECT_EQ(a.ToDouble(), b.ToDouble()) << i;
        }
        EXPECT_FALSE(like->HasExcluded()) << "exclusions stay with the original";
    }

    ZEvaluationCache evaluation;
    EXPECT_EQ(ZStorageFactory::CreateStorageLike(evaluation), nullptr);
}

} // namespace
