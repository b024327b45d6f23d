// The computed and pass-through storages: the model range grid with its end-point rules and
// tolerance, the index storage, the evaluation storage, the reference storage's resolution
// through its upstream reader, and the registration that lets segments load them.
#include "data/repository/computed_storages.h"

#include "data/repository/calculation_expression.h"
#include "data/repository/data_set.h"
#include "data/repository/reference_cache.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_value.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace DataSetTest;

namespace {

// Grid points are sums and products of doubles: compared within a few units of the last place.
void ExpectNumbers(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_DOUBLE_EQ(actual[k], expected[k]) << "value " << k;
}

std::vector<double> NumbersOf(const QVector<ZDataValue>& values)
{
    std::vector<double> numbers;
    for (const ZDataValue& v : values)
        numbers.push_back(v.ToDouble());
    return numbers;
}

constexpr auto OneByOne = &StorageTest::ValuesOneByOne;

std::vector<double> AsBlock(const IDataStorage& storage)
{
    QVector<ZDataValue> values;
    quint32 count = storage.GetCount();
    EXPECT_EQ(storage.GetValues(0, count, values), ZData::NoError);
    return NumbersOf(values);
}

} // namespace

TEST(ModelRangeCache, GridsByStepsIncrementAndEndPoints)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ZModelRangeCache>()> make;
        std::vector<double> oneByOne;
        std::vector<double> block;
        double tolerance;
    };
    const double large = std::numeric_limits<double>::max();
    const Case cases[] = {
        {"4 steps",
         [] { return ZModelRangeCache::BySteps(0, 1, 4u); },
         {0, 0.25, 0.5, 0.75, 1},
         {0, 0.25, 0.5, 0.75, 1},
         1e-8},
        {"0 steps", [] { return ZModelRangeCache::BySteps(0, 1, 0u); }, {1}, {1}, 1e-8},
        // The grid's own last point lies farther than the tolerance from the end; a block that
        // reaches the end ends at the end itself.
        {"increment 0.3",
         [] { return ZModelRangeCache::ByIncrement(0, 1, 0.3); },
         {0, 0.3, 0.6, 0.9},
         {0, 0.3, 0.6, 1},
         0.01},
        {"increment 0.25",
         [] { return ZModelRangeCache::ByIncrement(0, 1, 0.25); },
         {0, 0.25, 0.5, 0.75, 1},
         {0, 0.25, 0.5, 0.75, 1},
         0.001},
        {"wrong sign",
         [] { return ZModelRangeCache::ByIncrement(0, 1, -0.5); },
         {0, 0},
         {0, 1},
         1e-8},
        {"two points", [] { return ZModelRangeCache::TwoPoint(2, 5); }, {2, 5}, {2, 5}, 1e-8},
        {"infinite end",
         [] { return ZModelRangeCache::ByIncrement(0, HUGE_VAL, 1.0); },
         {0, HUGE_VAL},
         {0, HUGE_VAL},
         1e-8},
        // Far more steps than a storage can count: only the end points are kept.
        {"too many steps",
         [] { return ZModelRangeCache::ByIncrement(0, 1e12, 1e-3); },
         {0, 1e12},
         {0, 1e12},
         1e-8},
        {"largest end",
         [&] { return ZModelRangeCache::ByIncrement(-large, large, 1.0); },
         {-large, large},
         {-large, large},
         1e-8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = c.make();
        EXPECT_EQ(range->GetCount(), c.oneByOne.size());
        ExpectNumbers(OneByOne(*range), c.oneByOne);
        ExpectNumbers(AsBlock(*range), c.block);
        EXPECT_DOUBLE_EQ(range->GetTolerance(), c.tolerance);
        ZDataValue past;
        EXPECT_EQ(range->GetValue(range->GetCount(), past), ZData::InvalidIndex);
        EXPECT_TRUE(past.IsEmpty());
    }
}

TEST(ModelRangeCache, FindsNearestGridPointsWithinTheRange)
{
    const auto rising = ZModelRangeCache::BySteps(0, 1, 4u);
    EXPECT_EQ(rising->FindValue(ZDataValue(0.6)), 2u);
    EXPECT_EQ(rising->FindValue(ZDataValue(1.2)), ZData::NoIndex);
    EXPECT_EQ(rising->FindValueUnchecked(ZDataValue(1.2)), 5u);
    EXPECT_EQ(rising->FindIndex(ZDataValue(0.6), true, true), 3u) << "after: the next point up";
    EXPECT_EQ(rising->FindIndex(ZDataValue(0.5), true, true), 2u) << "on a point";
    EXPECT_EQ(rising->FindIndex(ZDataValue(1.2), false, true), ZData::NoIndex);
    EXPECT_EQ(rising->FindIndex(ZDataValue(-7.0), false, false), ZData::NoIndex)
        << "below the grid is no index";

    const auto falling = ZModelRangeCache::BySteps(10, 0, 10u);
    EXPECT_FALSE(falling->IsMonotonic());
    EXPECT_EQ(falling->FindValue(ZDataValue(3.0)), 7u);

    const auto twoPoint = ZModelRangeCache::TwoPoint(2, 5);
    EXPECT_EQ(twoPoint->FindValue(ZDataValue(7.0)), ZData::NoIndex);
    EXPECT_EQ(twoPoint->CheckValue(ZDataValue(7.0)), ZData::InputValueOutOfRange);
    EXPECT_EQ(twoPoint->CheckValue(ZDataValue(std::nan(""))), ZData::InvalidValue);
    EXPECT_EQ(twoPoint->CheckValue(ZDataValue(3.0)), ZData::NoError);
}

TEST(ModelRangeCache, ExcludesOnlyItsOwnPointsAndKeepsThemThroughSaveAndLoad)
{
    auto range = ZModelRangeCache::ByIncrement(0, 2.5, 0.25);
    QVector<ZExclusionRecoveryRecord> changes;
    ASSERT_EQ(range->ExcludeRange(3, 100, changes), ZData::NoError);
    EXPECT_EQ(changes, (QVector<ZExclusionRecoveryRecord>{{1, 3, 10}}));
    EXPECT_EQ(range->ExcludeRange(11, 1, changes), ZData::InvalidIndex);
    EXPECT_EQ(range->IncludeRange(0, 0, changes), ZData::InvalidIndex);
    EXPECT_TRUE(range->HasExcluded());
    EXPECT_FALSE(range->AnyExcluded(0, 2));
    EXPECT_EQ(range->AppendValue(ZDataValue(9.0)), ZData::NoError) << "edits change nothing";
    EXPECT_EQ(range->GetCount(), 11u);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Storage"));
    range->Save(element);
    ZModelRangeCache loaded;
    loaded.Load(element);
    EXPECT_EQ(AsBlock(loaded), AsBlock(*range));
    EXPECT_DOUBLE_EQ(loaded.GetTolerance(), 0.001);
    ZDataValue excluded;
    loaded.GetValue(5, excluded);
    EXPECT_NE(excluded.header & ZDataValue::ExcludedFlag, 0u);

    // A copy is exact, also for an increment that does not divide the range.
    const auto uneven = ZModelRangeCache::ByIncrement(0, 1, 0.3);
    EXPECT_EQ(OneByOne(*uneven->Clone()), OneByOne(*uneven));
}

TEST(ModelRangeCache, ASavedStepCountThatIsNoCountKeepsTheEndPoints)
{
    for (const char* steps : {"1e12", "nan", "-3", "inf"}) {
        SCOPED_TRACE(steps);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Storage"));
        element.setAttribute(QStringLiteral("ModelRangeCacheBegin"), QStringLiteral("1"));
        element.setAttribute(QStringLiteral("ModelRangeCacheEnd"), QStringLiteral("4"));
        element.setAttribute(QStringLiteral("ModelRangeCacheInc"), QStringLiteral("0.5"));
        element.setAttribute(QStringLiteral("ModelRangeCacheSteps"), QLatin1String(steps));
        ZModelRangeCache loaded;
        TestSupport::LogCapture log;
        loaded.Load(element);
        EXPECT_EQ(OneByOne(loaded), (std::vector<double>{1, 4}));
        EXPECT_EQ(log.Texts().filter(QStringLiteral("ZModelRangeCache")).size(), 1);
    }
}

TEST(IndexCache, ValuesAreTheirIndexesAndEditsChangeTheCount)
{
    ZIndexCache index;
    EXPECT_EQ(index.AppendValues(Values({7, 8, 9, 10})), ZData::NoError);
    EXPECT_EQ(OneByOne(index), (std::vector<double>{0, 1, 2, 3}));

    EXPECT_EQ(index.FindValue(ZDataValue(2.5)), ZData::NoIndex);
    EXPECT_EQ(index.FindValue(ZDataValue(3.0)), 3u);
    EXPECT_EQ(index.FindValue(ZDataValue(4.0)), ZData::NoIndex);
    EXPECT_EQ(index.FindValueUnchecked(ZDataValue(4.0)), 4u);
    EXPECT_EQ(index.FindIndex(ZDataValue(2.5), true, true), 3u);
    EXPECT_EQ(index.FindIndex(ZDataValue(2.5), false, true), 2u);
    EXPECT_EQ(index.FindIndex(ZDataValue(std::nan("")), false, false), ZData::NoIndex);

    EXPECT_EQ(index.InsertValue(10, ZDataValue(1.5)), ZData::InvalidValue);
    EXPECT_EQ(index.InsertValue(10, ZDataValue(1.0)), ZData::NoError);
    EXPECT_EQ(index.GetCount(), 11u);
    EXPECT_EQ(index.SetLastValue(ZDataValue(5.0), false), ZData::NoError);
    EXPECT_EQ(index.GetCount(), 6u);
    EXPECT_EQ(index.SetValue(6, ZDataValue(6.0)), ZData::InvalidIndex);
    EXPECT_EQ(index.DeleteRange(4, 100), ZData::NoError);
    EXPECT_EQ(index.GetCount(), 4u);
    EXPECT_EQ(index.DeleteAt(4), ZData::InvalidIndex);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Storage"));
    index.Save(element);
    ZIndexCache loaded;
    loaded.Load(element);
    EXPECT_EQ(loaded.GetCount(), 4u);
    QDomElement older = document.createElement(QStringLiteral("Storage"));
    older.setAttribute(QStringLiteral("DataCacheDataSize"), 9);
    loaded.Load(older);
    EXPECT_EQ(loaded.GetCount(), 9u);
}

TEST(ComputedStorages, BlockReadsAreBoundedLikeEveryStoragesAndHandOutNoMoreThanAsked)
{
    ZIndexCache index;
    index.SetCount(0xFFFFFFFEu);
    auto range = ZModelRangeCache::BySteps(0.0, 1.0, ZModelRangeCache::kMaximumSteps);
    for (const IDataStorage* storage : {static_cast<const IDataStorage*>(&index),
                                        static_cast<const IDataStorage*>(range.get())}) {
        QVector<ZDataValue> values;
        quint32 count = 0xFFFFFFF0u;
        ASSERT_EQ(storage->GetValues(0, count, values), ZData::NoError);
        EXPECT_EQ(count, kBlockReadLimit);
        EXPECT_EQ(quint32(values.size()), count);
        const quint32 last = storage->GetCount() - 1;
        for (quint32 asked : {0u, 1u, 5u}) {
            count = asked;
            ASSERT_EQ(storage->GetValues(last, count, values), ZData::NoError) << asked;
            EXPECT_EQ(count, std::min(asked, 1u)) << asked;
            EXPECT_EQ(quint32(values.size()), count) << asked;
        }
    }
}

TEST(EvaluationCache, EvaluatesThroughItsExpression)
{
    class Square : public ZCalculationSupport::ICalculationExpression {
    public:
        int EvaluateAt(ZDataValue x, ZDataValue& y) override
        {
            if (x.ToDouble() < 0)
                return 0;
            y = ZDataValue(x.ToDouble() * x.ToDouble());
            return 1;
        }
        bool GetImmediateValue(bool&, ZDataValue&) override { return false; }
        bool SuggestFormatter(ZNumberFormatter&) override { return false; }
        bool IsDataBound() const override { return true; }
    } square;

    ZDataValue y(1.0);
    EXPECT_EQ(ZEvaluationCache().Evaluate(ZDataValue(3.0), y), ZData::NoDataConnection);
    EXPECT_TRUE(y.IsEmpty());
    ZEvaluationCache evaluation(&square);
    EXPECT_EQ(evaluation.Evaluate(ZDataValue(3.0), y), ZData::NoError);
    EXPECT_EQ(y.ToDouble(), 9.0);
    EXPECT_EQ(evaluation.Evaluate(ZDataValue(-1.0), y), ZData::InvalidValue);
    ZDataValue none;
    EXPECT_EQ(evaluation.GetValue(0, none), ZData::InvalidOperation);
    EXPECT_EQ(evaluation.FindIndex(ZDataValue(3.0), true, false), ZData::NoIndex);
}

TEST(ComputedStorages, ModelRangeAndIndexStoragesAreMadeForLoading)
{
    RegisterComputedStorageTypes();
    const auto range = ZStorageFactory::CreateStorageForType(kModelRangeStorage);
    const auto index = ZStorageFactory::CreateStorageForType(kIndexStorage);
    ASSERT_TRUE(range && index);
    EXPECT_EQ(range->GetStorageType(), kModelRangeStorage);
    EXPECT_EQ(index->GetStorageType(), kIndexStorage);
    EXPECT_EQ(ZStorageFactory::CreateStorageLike(*index)->GetStorageType(), kIndexStorage);
}

namespace {

// A data set that counts its block reads.
class CountingSet : public ZDataSet {
public:
    using ZDataSet::ZDataSet;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        ++reads;
        return ZDataSet::GetValues(first, count, values);
    }
    mutable int reads = 0;
};

ZDataValue Reference(double upstreamIndex)
{
    return ZDataValue(ZReferenceCache::kReferenceBit, upstreamIndex);
}

} // namespace

class ReferenceCacheTest : public DataSetFixture {
protected:
    ReferenceCacheTest()
        : upstream(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage({}),
                   NumberStorage({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), nullptr)
    {
    }

    CountingSet upstream;
};

TEST_F(ReferenceCacheTest, ResolvesABlockOfReferencesWithOneUpstreamRead)
{
    ZReferenceCache cache(&upstream);
    ASSERT_EQ(cache.AppendValues({ZDataValue(-1.0), Reference(5), Reference(6), Reference(7),
                                  Reference(8), Reference(9)}),
              ZData::NoError);
    QVector<ZDataValue> values;
    quint32 count = 10;
    ASSERT_EQ(cache.GetValues(0, count, values), ZData::NoError);
    EXPECT_EQ(upstream.reads, 1);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{-1, 15, 16, 17, 18, 19}));

    // A trailing reference past what the upstream holds is dropped from the block.
    ASSERT_EQ(cache.AppendValue(Reference(12)), ZData::NoError);
    count = 10;
    ASSERT_EQ(cache.GetValues(4, count, values), ZData::NoError);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{18, 19}));
    EXPECT_EQ(count, 2u);

    ZDataValue one;
    EXPECT_EQ(cache.GetValue(2, one), ZData::NoError);
    EXPECT_EQ(one.ToDouble(), 16.0);
    EXPECT_EQ(cache.LastReference(), 12u);
    EXPECT_EQ(cache.FindPositionOfReference(7), 3u);
    EXPECT_EQ(cache.ReferenceAtOrBefore(0), ZData::NoIndex);
    EXPECT_EQ(cache.FindReferenceNear(0, true), 5u);

    ZReferenceCache unbound(nullptr);
    unbound.AppendValue(Reference(1));
    EXPECT_EQ(unbound.GetValue(0, one), ZData::UnitializedStorage);
}

TEST_F(ReferenceCacheTest, CountsCommittedValuesOnlyWhileTheUpstreamRecords)
{
    ZReferenceCache cache(&upstream);
    cache.AppendValues({ZDataValue(1.0), ZDataValue(2.0), ZDataValue(ZDataValue::PreviewFlag, 3.0),
                        ZDataValue(4.0)});
    EXPECT_EQ(cache.GetCommittedCount(), 4u) << "not recording: every value";
    upstream.SetCollecting(true);
    EXPECT_EQ(cache.GetCommittedCount(), 2u);
    EXPECT_EQ(ZReferenceCache(nullptr).GetCommittedCount(), 0u);
}

TEST_F(ReferenceCacheTest, ResolvesReferencesThatDoNotRise)
{
    // An x column typed or edited by the user maps bundle points to input points out of order.
    struct Case {
        const char* name;
        QVector<ZDataValue> stored;
        std::vector<double> read;
    };
    const Case cases[] = {
        {"falling", {Reference(9), Reference(4), Reference(0)}, {19, 14, 10}},
        {"mixed with own values",
         {Reference(7), ZDataValue(-2.0), Reference(3), Reference(9), Reference(3)},
         {17, -2, 13, 19, 13}},
        // A reference past the upstream reads empty in the middle and goes at the end.
        {"past the upstream", {Reference(6), Reference(40), Reference(2), Reference(50)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZReferenceCache cache(&upstream);
        ASSERT_EQ(cache.AppendValues(c.stored), ZData::NoError);
        upstream.reads = 0;
        QVector<ZDataValue> values;
        quint32 count = 100;
        ASSERT_EQ(cache.GetValues(0, count, values), ZData::NoError);
        EXPECT_EQ(upstream.reads, 1);
        EXPECT_EQ(count, quint32(values.size()));
        for (const ZDataValue& value : values)
            EXPECT_EQ(value.header & ZReferenceCache::kReferenceBit, 0u) << "no raw reference";
        if (!c.read.empty()) {
            EXPECT_EQ(NumbersOf(values), c.read);
            continue;
        }
        ASSERT_EQ(values.size(), 3);
        EXPECT_EQ(values[0].ToDouble(), 16.0);
        EXPECT_TRUE(values[1].IsEmpty());
        EXPECT_EQ(values[2].ToDouble(), 12.0);
    }
}

TEST_F(ReferenceCacheTest, BlockReadsHandOutNoMoreThanTheBlockLimit)
{
    ZReferenceCache cache(&upstream);
    QVector<ZDataValue> stored(int(kBlockReadLimit) + 10, ZDataValue(1.0));
    stored[0] = Reference(0);
    // References further apart than one block read are resolved one by one.
    stored[int(kBlockReadLimit) - 1] = Reference(9);
    stored[int(kBlockReadLimit) - 2] = Reference(double(kBlockReadLimit) + 5);
    ASSERT_EQ(cache.AppendValues(stored), ZData::NoError);

    QVector<ZDataValue> values;
    quint32 count = 0xFFFFFFFFu;
    ASSERT_EQ(cache.GetValues(0, count, values), ZData::NoError);
    EXPECT_EQ(count, kBlockReadLimit);
    ASSERT_EQ(quint32(values.size()), kBlockReadLimit);
    EXPECT_EQ(values[0].ToDouble(), 10.0);
    EXPECT_TRUE(values[int(kBlockReadLimit) - 2].IsEmpty());
    EXPECT_EQ(values[int(kBlockReadLimit) - 1].ToDouble(), 19.0);

    count = 0xFFFFFFFFu;
    ASSERT_EQ(cache.GetValues(kBlockReadLimit, count, values), ZData::NoError);
    EXPECT_EQ(count, 10u);
}

TEST_F(ReferenceCacheTest, EntriesLandInOrderWhetherWrittenThroughTheFileOrTheMapping)
{
    // Blocks into pages never written go through the file; blocks over pages written before
    // (after a clear or a removal) are copied into the mapping; a file that cannot write through
    // takes every block through the mapping. Each way, reads through the mapping and the file's
    // own bytes hold the same entries in order.
    for (const bool writesThrough : {true, false}) {
        SCOPED_TRACE(writesThrough ? "system file" : "file without writes through it");
        std::unique_ptr<StorageTest::ScopedFileCap> mappingOnly;
        if (!writesThrough)
            mappingOnly = std::make_unique<StorageTest::ScopedFileCap>(qint64(1) << 40);
        ZReferenceCache cache(&upstream);
        std::vector<double> expected;
        const auto append = [&](int count, double from) {
            QVector<ZDataValue> block;
            for (int k = 0; k < count; ++k) {
                block.append(ZDataValue(from + k));
                expected.push_back(from + k);
            }
            ASSERT_EQ(cache.AppendValues(block), ZData::NoError);
        };

        append(2500, 0.0); // grows the file twice
        ASSERT_EQ(cache.AppendValue(ZDataValue(-1.0)), ZData::NoError);
        expected.push_back(-1.0);
        cache.Clear();
        expected.clear();
        append(700, 10000.0);  // over written pages only
        append(2500, 20000.0); // from written pages into new ones
        ASSERT_EQ(cache.DeleteRange(100, 199), ZData::NoError);
        expected.erase(expected.begin() + 100, expected.begin() + 200);
        append(150, 30000.0); // over the removed entries' pages and past them

        EXPECT_EQ(AsBlock(cache), expected);
        QFile file(cache.GetAbsolutePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(qint64(expected.size()) * ZDataValue::RecordSize),
                  StorageTest::ValueRecords(expected));
    }
}
