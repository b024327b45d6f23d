// The merge of an x axis: the storage it chooses for a group (explicit values, or evenly spaced
// with the smallest compatible step), the merged values of several sources, values equal within
// the tolerance kept once from the first association, and live blocks added one by one ending
// where a merge of the whole run does.
#include "data/measurements/wavelength_measurement.h"

#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/data/measurements/axis_fixture.h"
#include "tests/support/data/test_values.h"
#include "tests/support/event_recorder.h"
#include "tests/support/file_size_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace AxisTest;

namespace {

// A source set: explicit x values, or count values from start in steps of step.
struct SourceColumn {
    std::vector<double> xs;
    double step = 0.0;
    quint32 count = 0;
    double start = 0.0;
};

} // namespace

class IndependentMergeTest : public AxisFixture {
protected:
    // Sources of the columns, each with a set of run 1, associated with the axis in order.
    void Associate(ZWavelengthMeasurement& axis, const std::vector<SourceColumn>& columns)
    {
        for (const SourceColumn& column : columns) {
            PlainMeasurement& source = AddSource(6);
            if (column.step > 0.0)
                AddIntervalSet(source, runId, 1, column.start, column.step, column.count);
            else
                AddExplicitSet(source, runId, 1, column.xs);
            axis.AddAssociation(source.GetDataToken());
        }
    }

    QUuid runId = QUuid::createUuid();
};

TEST_F(IndependentMergeTest, TheStorageAndTheMergedValuesOfAGroup)
{
    const struct {
        const char* what;
        std::vector<SourceColumn> sources;
        std::vector<double> xs;
        int storage;
        double interval;
    } cases[] = {
        {"values within the tolerance are one",
         {{{0, 1, 2}}, {{0.5, 1.0000000001, 3}}},
         {0, 0.5, 1, 2, 3},
         kDataStorage,
         0.0},
        {"steps 0.5 and 1.5 share the step 0.5",
         {{{}, 0.5, 4}, {{}, 1.5, 3}},
         {0, 0.5, 1, 1.5, 2, 2.5, 3},
         kIntervalStorage,
         0.5},
        {"steps 0.5 and 1.25 do not",
         {{{}, 0.5, 3}, {{}, 1.25, 3}},
         {0, 0.5, 1, 1.25, 2.5},
         kDataStorage,
         0.0},
        {"nor do 0.1 and 0.3: 0.3 / 0.1 truncates to 2",
         {{{}, 0.1, 4}, {{}, 0.3, 2}},
         {0, 0.1, 0.2, 0.3},
         kDataStorage,
         0.0},
        {"an evenly spaced and an explicit set",
         {{{}, 1.0, 3}, {{0.25, 5}}},
         {0, 0.25, 1, 2, 5},
         kDataStorage,
         0.0},
        {"one source is copied", {{{2, 4, 8}}}, {2, 4, 8}, kDataStorage, 0.0},
        // A grid whose start is no number holds no values to place: the others still span
        // the axis.
        {"an evenly spaced set from no number",
         {{{}, 1.0, 3, std::numeric_limits<double>::quiet_NaN()}, {{}, 1.0, 4}},
         {0, 1, 2, 3},
         kIntervalStorage,
         1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZWavelengthMeasurement axis(QUuid::createUuid());
        Associate(axis, c.sources);
        const ZDataSet* own = axis.GetDataSet(runId);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(IndependentStorageType(*own), c.storage);
        EXPECT_EQ(axis.GetInterval(), c.interval);
        const std::vector<double> xs = Xs(*own);
        ASSERT_EQ(xs.size(), c.xs.size());
        for (size_t i = 0; i < xs.size(); ++i)
            EXPECT_NEAR(xs[i], c.xs[i], 1e-12) << i;
        EXPECT_EQ(Ys(*own), xs) << "both columns hold the x values";
        EXPECT_EQ(own->GetIndependentVariableType(), 6);
        EXPECT_EQ(own->GetDataGroupKind(), 1);
        EXPECT_EQ(own->GetDataGroupNumber(), 1);
    }

    ZWavelengthMeasurement axis(QUuid::createUuid());
    Associate(axis, {{{0, 1, 2}}, {{0.5, 1.0000000001, 3}}});
    ZDataValue one;
    ASSERT_EQ(axis.GetDataSet(runId)->GetIndependentValueFull(2, one), ZData::NoError);
    EXPECT_EQ(one.ToDouble(), 1.0) << "taken from the first association";
}

namespace {

// A source whose measurement does not vouch for the steps of its evenly spaced sets.
class StepRefusingSource : public PlainMeasurement {
public:
    bool ConfirmsInterval(const ZDataSet&, double) const override { return false; }
};

} // namespace

// Evenly spaced sources give the axis a step only when their measurements confirm it; otherwise
// the axis stores the merged values themselves.
TEST_F(IndependentMergeTest, AStepItsMeasurementDoesNotConfirmIsMergedAsValues)
{
    struct Case {
        const char* what;
        bool refuse; // the second source's measurement refuses its step
        double secondStep;
        int storage;
        double interval;
        std::vector<double> xs;
    };
    // The first source holds 0, 0.5, 1 and 1.5; the second three values from 0.
    const Case cases[] = {
        {"both steps confirmed", false, 1.5, kIntervalStorage, 0.5, {0, 0.5, 1, 1.5, 2, 2.5, 3}},
        {"the second step refused", true, 1.5, kDataStorage, 0.0, {0, 0.5, 1, 1.5, 3}},
        {"a step of 0", false, 0.0, kDataStorage, 0.0, {0, 0.5, 1, 1.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZWavelengthMeasurement axis(QUuid::createUuid());
        PlainMeasurement& first = AddSource(6);
        AddIntervalSet(first, runId, 1, 0.0, 0.5, 4);
        sources.push_back(c.refuse ? std::make_unique<StepRefusingSource>()
                                   : std::make_unique<PlainMeasurement>());
        PlainMeasurement& second = *sources.back();
        second.SetIndependentVariableType(6);
        Register(second);
        AddIntervalSet(second, runId, 1, 0.0, c.secondStep, 3);
        axis.AddAssociation(first.GetDataToken());
        axis.AddAssociation(second.GetDataToken());

        const ZDataSet* own = axis.GetDataSet(runId);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(IndependentStorageType(*own), c.storage);
        EXPECT_EQ(axis.GetInterval(), c.interval);
        const std::vector<double>& wanted = c.xs;
        const std::vector<double> xs = Xs(*own);
        ASSERT_EQ(xs.size(), wanted.size());
        for (size_t i = 0; i < xs.size(); ++i)
            EXPECT_NEAR(xs[i], wanted[i], 1e-12) << i;
    }
}

// While a merge rewrites an own set, readers see a set still being filled; afterwards it is
// final again, unless it was being filled before the merge began.
TEST_F(IndependentMergeTest, AMergeHoldsItsSetAsBeingFilledWhileItWrites)
{
    ZWavelengthMeasurement axis(QUuid::createUuid());
    PlainMeasurement& first = AddSource(6);
    PlainMeasurement& second = AddSource(6);
    AddExplicitSet(first, runId, 1, {0, 1, 2});
    AddExplicitSet(second, runId, 1, {0.5, 3});
    axis.AddAssociation(first.GetDataToken());
    axis.AddAssociation(second.GetDataToken());
    ZDataSet* own = axis.GetDataSet(runId);
    ASSERT_NE(own, nullptr);
    ASSERT_FALSE(own->IsUpdating());

    std::vector<bool> seen;
    TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&> changes(own->DataChanged);
    changes.OnRaise(
        [&](ZDataSet* set, ZData::ZDataChangedEventArgs&) { seen.push_back(set->IsUpdating()); });
    own->DeleteAll();
    seen.clear();
    axis.RefreshDataSet(runId);
    ASSERT_FALSE(seen.empty()) << "the merge wrote the set";
    for (const bool updating : seen)
        EXPECT_TRUE(updating);
    EXPECT_FALSE(own->IsUpdating());
    EXPECT_EQ(Xs(*own), (std::vector<double>{0, 0.5, 1, 2, 3}));

    own->SetUpdating(true);
    axis.RefreshDataSet(runId);
    EXPECT_TRUE(own->IsUpdating()) << "a set filled before the merge stays so";
}

TEST_F(IndependentMergeTest, WithoutAContributingSetNothingIsCreated)
{
    ZWavelengthMeasurement axis(QUuid::createUuid());
    PlainMeasurement& source = AddSource(6);
    AddExplicitSet(source, runId, 1, {1, 2});
    axis.AddAssociation(source.GetDataToken());
    ASSERT_EQ(axis.CountDataSets(13), 1);

    axis.FillDataSet(QUuid::createUuid(), 1, 2, QString(), false);
    EXPECT_EQ(axis.CountDataSets(13), 1) << "no source has a set of that group";

    // A set whose x values are of another kind does not contribute either.
    const QUuid times = QUuid::createUuid();
    auto set = std::make_unique<ZDataSet>(
        times, 3, 1, false, 1,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &source);
    source.AddDataSet(std::move(set));
    axis.FillDataSet(times, 1, 3, QString(), false);
    EXPECT_EQ(axis.GetDataSet(times), nullptr);
}

TEST_F(IndependentMergeTest, LiveBlocksAddedOneByOneEndWhereAWholeMergeDoes)
{
    // Longer than a work buffer's window, so that inserts move it and write it back.
    constexpr int kCount = 130000;
    PlainMeasurement& first = AddSource(6);
    PlainMeasurement& second = AddSource(6);
    ZDataSet* a = AddExplicitSet(first, runId, 1, {});
    ZDataSet* b = AddExplicitSet(second, runId, 1, {});
    ZWavelengthMeasurement live(QUuid::createUuid());
    live.AddAssociation(first.GetDataToken());
    live.AddAssociation(second.GetDataToken());
    ASSERT_NE(live.GetDataSet(runId), nullptr);

    std::vector<double> expected;
    int nextB = 0;
    for (int block = 0; block < kCount / 1000; ++block) {
        std::vector<double> xs;
        for (int i = 0; i < 1000; ++i)
            xs.push_back(block * 1000.0 + i);
        Append(*a, xs);
        expected.insert(expected.end(), xs.begin(), xs.end());
        if (block % 10 != 9)
            continue;
        // The second source catches up with values between the first's, some of them equal.
        std::vector<double> between;
        for (; nextB * 61 + 5 < (block + 1) * 1000; ++nextB) {
            const double x = nextB * 61.0 + (nextB % 4 == 0 ? 0.0 : 0.5);
            between.push_back(x);
            if (nextB % 4 != 0)
                expected.push_back(x);
        }
        Append(*b, between);
    }
    std::sort(expected.begin(), expected.end());

    ZWavelengthMeasurement whole(QUuid::createUuid());
    whole.AddAssociation(first.GetDataToken());
    whole.AddAssociation(second.GetDataToken());
    const std::vector<double> merged = Xs(*whole.GetDataSet(runId));
    EXPECT_TRUE(merged == expected) << merged.size() << " values, " << expected.size() << " wanted";
    const std::vector<double> added = Xs(*live.GetDataSet(runId));
    EXPECT_TRUE(added == merged) << added.size() << " values added, " << merged.size() << " merged";
    EXPECT_EQ(Ys(*live.GetDataSet(runId)), added);
}

namespace {

using MergeValues = std::vector<ZDataValue>;

// The merge taken step by step over whole sources, as it is defined: every step skips each
// source's values that are no numbers, takes the lowest current value (a later source only when
// lower by more than the tolerance), appends it unless the block being written already ends with
// an equal value, and advances the source it came from and every source resting on an equal
// value. Blocks of 100000 values are written one after the other.
std::vector<MergeValues> MergeStepByStep(const std::vector<MergeValues>& sources, double tolerance)
{
    std::vector<size_t> at(sources.size(), 0);
    std::vector<MergeValues> blocks;
    MergeValues block;
    for (;;) {
        int lowest = -1;
        for (size_t i = 0; i < sources.size(); ++i) {
            while (at[i] < sources[i].size() && !sources[i][at[i]].IsValid())
                ++at[i];
            if (at[i] == sources[i].size())
                continue;
            if (lowest < 0 ||
                FuzzyCompare(sources[i][at[i]].ToDouble(),
                             sources[size_t(lowest)][at[size_t(lowest)]].ToDouble(), tolerance) < 0)
                lowest = int(i);
        }
        if (lowest < 0)
            break;
        const ZDataValue minimum = sources[size_t(lowest)][at[size_t(lowest)]];
        if (block.empty() ||
            FuzzyCompare(minimum.ToDouble(), block.back().ToDouble(), tolerance) != 0)
            block.push_back(minimum);
        for (size_t i = 0; i < sources.size(); ++i) {
            if (at[i] < sources[i].size() &&
                (int(i) == lowest ||
                 FuzzyCompare(sources[i][at[i]].ToDouble(), minimum.ToDouble(), tolerance) == 0))
                ++at[i];
        }
        if (block.size() == 100000) {
            blocks.push_back(block);
            block.clear();
        }
    }
    if (!block.empty())
        blocks.push_back(block);
    return blocks;
}

} // namespace

// The merge's steps run on the sources' blocks without re-reading anything per value; whatever
// the values, the merged set holds what the merge defined value by value gives, header and
// number, written in the same blocks.
TEST_F(IndependentMergeTest, TheMergeStoresWhatItsStepsDefineForAwkwardSources)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tolerance = ZWavelengthMeasurement(QUuid::createUuid()).GetTolerance();
    const quint32 real = ZDataValue::KindReal;
    const ZDataValue empty;
    const ZDataValue imaginary = TestSupport::RawValue(ZDataValue::KindImaginary, 0.5);
    const ZDataValue unusable = TestSupport::RawValue(0x10000000u | real, 2.0);

    // Long sources: values that are no numbers where blocks are read, and a value equal to the
    // one before it just past the end of the first written block.
    MergeValues longFirst = TestSupport::EvenValues(130000, 0.0, 1.0);
    for (const size_t i : {size_t(8191), size_t(8192), size_t(16383), size_t(65536)})
        longFirst[i] = ZDataValue(nan);
    MergeValues longSecond;
    for (int k = 0; k < 20000; ++k)
        longSecond.push_back(ZDataValue(k * 3.0 + (k % 3 == 0 ? tolerance / 4 : 0.5)));
    MergeValues boundary = TestSupport::EvenValues(100000, 0.0, 1.0);
    boundary.push_back(ZDataValue(99999.0 + tolerance / 2));
    boundary.push_back(ZDataValue(100000.0));

    const struct {
        const char* what;
        std::vector<MergeValues> sources;
    } cases[] = {
        {"one value each", {{ZDataValue(1.0)}, {ZDataValue(0.5)}}},
        {"a source without a number",
         {{ZDataValue(nan), empty}, {ZDataValue(1.0), ZDataValue(2.0)}}},
        {"values that are no numbers are skipped, flags are kept",
         {{ZDataValue(0.0), ZDataValue(nan),
           TestSupport::RawValue(ZDataValue::ExcludedFlag | real, 1.0), empty,
           TestSupport::RawValue(ZDataValue::PreviewFlag | real, 3.0)},
          {imaginary, unusable, ZDataValue(2.5), ZDataValue(nan)}}},
        {"equal within the tolerance: the first association's value, once",
         {{ZDataValue(1.0), ZDataValue(2.0), ZDataValue(2.0 + tolerance / 2), ZDataValue(3.0)},
          {ZDataValue(1.0 + tolerance / 3), ZDataValue(2.0 - tolerance / 2),
           ZDataValue(3.0 + 0.6 * tolerance), ZDataValue(3.0 + 1.2 * tolerance)}}},
        {"the second source lower from the start",
         {{ZDataValue(5.0), ZDataValue(6.0)}, {ZDataValue(1.0), ZDataValue(5.0), ZDataValue(7.0)}}},
        {"three sources, one ending early",
         {TestSupport::EvenValues(40, 0.0, 3.0), TestSupport::EvenValues(5, 1.0, 3.0),
          TestSupport::EvenValues(40, 2.0, 1.5)}},
        {"blocks past the read length and the written block", {longFirst, longSecond}},
        {"an equal value after a full written block", {boundary, {ZDataValue(1e9)}}},
        // Values a damaged document or a calculation may hand over: every step still takes a
        // value, so the merge ends and the merged set holds no more than its sources.
        {"infinities of both signs in both sources",
         {{ZDataValue(-inf), ZDataValue(1.0), ZDataValue(inf)},
          {ZDataValue(-inf), ZDataValue(-inf), ZDataValue(2.0), ZDataValue(inf), ZDataValue(inf)}}},
        {"an infinity that only one source ends with",
         {{ZDataValue(0.0), ZDataValue(inf)}, {ZDataValue(1.0), ZDataValue(2.0)}}},
        {"the largest numbers next to each other",
         {{ZDataValue(1e308), ZDataValue(-1e308)}, {ZDataValue(-1e308), ZDataValue(0.0)}}},
        {"repeated and falling values",
         {{ZDataValue(3.0), ZDataValue(3.0), ZDataValue(3.0), ZDataValue(2.0), ZDataValue(1.0)},
          {ZDataValue(2.0), ZDataValue(2.0), ZDataValue(0.0)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Associating merges as well: a merge that stood still would write the same value
        // until the disk is full.
        const TestSupport::FileSizeLimit limit(64 << 20);
        ASSERT_TRUE(limit.IsSet());
        const QUuid run = QUuid::createUuid();
        ZWavelengthMeasurement axis(QUuid::createUuid());
        for (const MergeValues& values : c.sources) {
            PlainMeasurement& source = AddSource(6);
            ZDataSet* set = AddExplicitSet(source, run, 1, {});
            const QVector<ZDataValue> xs(values.begin(), values.end());
            ASSERT_EQ(set->AppendValues(xs, xs, true), ZData::NoError);
            axis.AddAssociation(source.GetDataToken());
        }
        ZDataSet* own = axis.GetDataSet(run);
        ASSERT_NE(own, nullptr);
        own->DeleteAll();
        TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&> changes(
            own->DataChanged);
        axis.RefreshDataSet(run);

        const std::vector<MergeValues> blocks = MergeStepByStep(c.sources, tolerance);
        MergeValues expected;
        for (const MergeValues& block : blocks)
            expected.insert(expected.end(), block.begin(), block.end());
        ASSERT_EQ(own->GetFullCount(), quint32(expected.size()));
        QVector<ZDataValue> xs;
        QVector<ZDataValue> ys;
        quint32 n = quint32(expected.size());
        ASSERT_EQ(own->GetIndependentValuesFull(0, n, xs), ZData::NoError);
        n = quint32(expected.size());
        ASSERT_EQ(own->GetValuesFull(0, n, ys), ZData::NoError);
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(xs[int(i)].header, expected[i].header) << i;
            ASSERT_EQ(std::memcmp(&xs[int(i)], &expected[i], sizeof(ZDataValue)), 0) << i;
            ASSERT_EQ(std::memcmp(&ys[int(i)], &expected[i], sizeof(ZDataValue)), 0) << i;
        }
        // One change per written block, in order.
        ASSERT_EQ(changes.Count(), int(blocks.size()));
        qint32 first = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(changes.Raises()[b].args.first, first) << b;
            EXPECT_EQ(changes.Raises()[b].args.last, first + qint32(blocks[b].size()) - 1) << b;
            first += qint32(blocks[b].size());
        }
    }
}
