// The statistics of a bundle input: the arithmetic, the worker's passes over an input read from
// its own thread, the saved form, and what happens to results on their way back.
#include "data/bundles/data_stats.h"

#include "platform/allocation_failure.h"
#include "tests/data/bundles/bundle_fixture.h"
#include "tests/data/bundles/chain_fixture.h"
#include "tests/support/data/pass_through_adapter.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <QDomDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <limits>
#include <new>

using Entry = ZDataStatsAccumulator::Entry;

namespace {

// Values the test sets, read from the worker's thread; a read from `failAt` fails once.
class ValuesRead : public ChainTest::ComputedValues {
public:
    ValuesRead() : ComputedValues(0) {}

    void Add(const std::vector<ZDataValue>& more)
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(m_values.end(), more.begin(), more.end());
    }
    void Add(const std::vector<double>& more)
    {
        std::vector<ZDataValue> values;
        for (double v : more)
            values.push_back(ZDataValue(v));
        Add(values);
    }

    quint32 GetCount() const override
    {
        QMutexLocker lock(&m_mutex);
        return endless ? ZData::NoIndex : quint32(m_values.size());
    }
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        QMutexLocker lock(&m_mutex);
        values.resize(0);
        if (first == failAt && failures > 0) {
            --failures;
            count = 0;
            return ZData::StorageBufferError;
        }
        if (first == runsOutOfMemoryAt && memoryShortages > 0) {
            --memoryShortages;
            throw std::bad_alloc();
        }
        if (first >= m_values.size()) {
            count = 0;
            return ZData::InvalidIndex;
        }
        count = std::min<quint32>(count, quint32(m_values.size()) - first);
        for (quint32 i = 0; i < count; ++i)
            values.append(m_values[first + i]);
        return ZData::NoError;
    }

    std::atomic<bool> endless{false};
    quint32 failAt = ZData::NoIndex;
    mutable int failures = 0;
    // A read from `runsOutOfMemoryAt` runs out of memory that many times.
    quint32 runsOutOfMemoryAt = ZData::NoIndex;
    mutable int memoryShortages = 0;

private:
    mutable QMutex m_mutex;
    std::vector<ZDataValue> m_values;
};

double Value(const QList<ZPhysicalQuantity>& results, Entry entry)
{
    return results[entry].IsValid() ? results[entry].ToDouble()
                                    : std::numeric_limits<double>::quiet_NaN();
}

// Counts the input's points from the first and waits for the complete result.
void CountAll(ZDataStats& stats)
{
    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return stats.IsComplete(); }));
}

} // namespace

class DataStatsTest : public ::testing::Test {
protected:
    TestSupport::CurrentThreadQueue queue;
    ValuesRead input;
};

TEST(DataStatsArithmetic, MeanDeviationAndAreaFollowTheCountedPoints)
{
    ZDataStatsAccumulator two;
    two.AddPoint(1);
    two.AddPoint(3);
    EXPECT_DOUBLE_EQ(Value(two.results, Entry::Mean), 2.0);
    EXPECT_DOUBLE_EQ(Value(two.results, Entry::StdDev), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(Value(two.results, Entry::Count), 2.0);

    ZDataStatsAccumulator one;
    one.AddPoint(5);
    EXPECT_EQ(Value(one.results, Entry::Minimum), 5.0);
    EXPECT_EQ(Value(one.results, Entry::Maximum), 5.0);
    EXPECT_EQ(Value(one.results, Entry::Mean), 5.0);
    EXPECT_TRUE(std::isnan(Value(one.results, Entry::StdDev))) << "one point has no deviation";
    EXPECT_TRUE(std::isnan(Value(one.results, Entry::Area)));

    struct Segment {
        double x0, y0, x1, y1;
        bool adds;
        double area;
    };
    const Segment segments[] = {
        {0, -1, 2, 3, true, 2.0},  {0, -1, 1, 1, true, 0.0}, {0, 0, 1, 2, true, 1.0},
        {1, -2, 1, 2, false, 0.0}, {0, 1, 1, 1, true, 1.0},
    };
    for (const Segment& s : segments) {
        bool adds = false;
        const double area = ZDataStatsAccumulator::AreaSegment(
            ZDataValue(s.x0), ZDataValue(s.y0), ZDataValue(s.x1), ZDataValue(s.y1), adds);
        EXPECT_EQ(adds, s.adds) << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1;
        EXPECT_DOUBLE_EQ(area, s.area) << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1;
    }
}

namespace {

std::uint64_t Bits(double number)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return bits;
}

// Every entry the same to the bit: number, header, unit and valid flag.
void ExpectSameEntries(const QList<ZPhysicalQuantity>& got, const QList<ZPhysicalQuantity>& want,
                       const std::string& label)
{
    ASSERT_EQ(got.size(), want.size()) << label;
    for (int entry = 0; entry < want.size(); ++entry) {
        EXPECT_EQ(Bits(got[entry].number), Bits(want[entry].number)) << label << ", entry " << entry << ": " << got[entry].number
                                     << " against " << want[entry].number;
        EXPECT_EQ(got[entry].header, want[entry].header) << label << ", entry " << entry;
        EXPECT_EQ(got[entry].Units(), want[entry].Units()) << label << ", entry " << entry;
        EXPECT_EQ(got[entry].ValidFlag(), want[entry].ValidFlag()) << label << ", entry " << entry;
    }
}

struct AwkwardRun {
    const char* name;
    std::vector<double> values;
};

std::vector<AwkwardRun> AwkwardRuns()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double largest = std::numeric_limits<double>::max();
    std::vector<double> long_run;
    for (int i = 0; i < 2 * int(ZDataStatsCalculation::kBlockSize) + 17; ++i)
        long_run.push_back(std::sin(i * 0.37) * 1e3 + (i % 7 == 0 ? 1e-9 : 0.0));
    return {
        {"nothing", {}},
        {"one point", {4.25}},
        {"two equal points", {3.0, 3.0}},
        {"NaN first, between and last", {nan, 1.0, nan, -2.0, nan}},
        {"only NaN", {nan, nan}},
        {"infinities", {1.0, inf, -inf, 2.0}},
        {"extremes at the largest double", {largest, -largest, largest}},
        {"signed zeros", {0.0, -0.0, 0.0, -0.0}},
        {"a deviation that cancels below zero", {1e8 + 0.1, 1e8 + 0.1, 1e8 + 0.1}},
        {"tiny and huge", {1e-300, 1e300, -1e-300}},
        {"more than two blocks", long_run},
    };
}

} // namespace

// A block of points counted at once leaves every entry as the same points counted one at a
// time, however the points are split into blocks.
TEST(DataStatsArithmetic, ABlockTallyEqualsCountingPointByPoint)
{
    for (const AwkwardRun& run : AwkwardRuns()) {
        ZDataStatsAccumulator single;
        for (double y : run.values)
            single.AddPoint(y);
        for (const std::size_t blockLength : {std::size_t(1), std::size_t(3), std::size_t(10000)}) {
            ZDataStatsAccumulator blocks;
            for (std::size_t first = 0; first < run.values.size(); first += blockLength) {
                ZDataStatsAccumulator::Tally tally(blocks);
                const std::size_t end = std::min(run.values.size(), first + blockLength);
                for (std::size_t i = first; i < end; ++i)
                    tally.Add(run.values[i]);
                tally.Finish();
            }
            const std::string label =
                std::string(run.name) + " in blocks of " + std::to_string(blockLength);
            ExpectSameEntries(blocks.results, single.results, label);
            EXPECT_EQ(Bits(blocks.sum), Bits(single.sum)) << label;
            EXPECT_EQ(Bits(blocks.sumSquares), Bits(single.sumSquares)) << label;
        }
    }
}

// The worker's pass over awkward inputs (unusable, excluded and flagged points, a pass that
// ends within a block) reports what counting its usable points one at a time gives.
TEST_F(DataStatsTest, APassEqualsCountingItsUsablePointsOneAtATime)
{
    for (const AwkwardRun& run : AwkwardRuns()) {
        // An input without points starts no pass.
        if (run.values.empty())
            continue;
        ValuesRead values;
        std::vector<ZDataValue> stored;
        ZDataStatsAccumulator expected;
        for (std::size_t i = 0; i < run.values.size(); ++i) {
            const double y = run.values[i];
            // Every fifth point is excluded and every seventh a preview point: neither counts.
            if (i % 5 == 4) {
                stored.push_back(ZDataValue(ZDataValue::ExcludedFlag, y));
                continue;
            }
            if (i % 7 == 6) {
                stored.push_back(ZDataValue(ZDataValue::PreviewFlag, y));
                continue;
            }
            stored.push_back(ZDataValue(y));
            if (ZDataValue(y).IsValid())
                expected.AddPoint(y);
        }
        values.Add(stored);
        ZDataStats stats;
        stats.SetInput(&values, 0, nullptr);
        CountAll(stats);
        if (::testing::Test::HasFatalFailure())
            return;
        QList<ZPhysicalQuantity> got = stats.GetResults();
        // The examined count is the worker's own; the rest must match to the bit.
        ASSERT_GT(got.size(), int(Entry::Examined)) << run.name;
        EXPECT_EQ(Value(got, Entry::Examined), double(stored.size())) << run.name;
        QList<ZPhysicalQuantity> want = expected.results;
        for (ZPhysicalQuantity& entry : want)
            entry.SetValidFlag(entry.IsValid());
        got.removeAt(int(Entry::Examined));
        want.removeAt(int(Entry::Examined));
        if (expected.results[Entry::Count].IsValid())
            ExpectSameEntries(got, want, run.name);
        else
            EXPECT_FALSE(got[Entry::Count].IsValid()) << run.name << ": nothing was counted";
    }
}

TEST_F(DataStatsTest, FlaggedValuesCountOnlyWhenAskedAndExcludedOnesNever)
{
    input.Add(std::vector<ZDataValue>{ZDataValue(1.0), ZDataValue(ZDataValue::PreviewFlag, 100.0),
                                      ZDataValue(3.0), ZDataValue(ZDataValue::ExcludedFlag, 50.0)});
    for (const bool includeFlagged : {false, true}) {
        ZDataStats stats;
        stats.SetInput(&input, 0, nullptr);
        stats.SetIncludeFlagged(includeFlagged);
        CountAll(stats);
        const QList<ZPhysicalQuantity>& results = stats.GetResults();
        EXPECT_EQ(Value(results, Entry::Count), includeFlagged ? 3.0 : 2.0);
        EXPECT_EQ(Value(results, Entry::Maximum), includeFlagged ? 100.0 : 3.0);
        EXPECT_EQ(Value(results, Entry::Examined), 4.0);
    }
}

TEST_F(DataStatsTest, AContinueAfterAppendsEqualsAFullCount)
{
    std::vector<double> values;
    for (int i = 0; i < 25000; ++i)
        values.push_back(std::sin(i * 0.01) * 7 + i * 1e-3);
    input.Add(std::vector<double>(values.begin(), values.begin() + 12000));
    ZDataStats continued;
    continued.SetInput(&input, 0, nullptr);
    CountAll(continued);
    const quint64 examined = continued.GetWorker()->ExaminedTotal();

    input.Add(std::vector<double>(values.begin() + 12000, values.end()));
    continued.Recalculate(ZDataStatsCalculation::kContinueRequest, QString());
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Value(continued.GetResults(), Entry::Examined) == 25000.0; }));
    EXPECT_EQ(continued.GetWorker()->ExaminedTotal() - examined, 13000u);

    ZDataStats full;
    full.SetInput(&input, 0, nullptr);
    CountAll(full);
    for (const Entry entry : {Entry::Minimum, Entry::Maximum, Entry::Mean, Entry::StdDev,
                              Entry::Count, Entry::Examined})
        EXPECT_NEAR(Value(continued.GetResults(), entry), Value(full.GetResults(), entry), 1e-9)
            << "entry " << int(entry);
}

// A failed read makes the worker count again from the first point: what it had counted of
// that pass must not be counted twice.
TEST_F(DataStatsTest, ARetryAfterAFailedReadCountsEveryPointOnce)
{
    input.Add(std::vector<double>(15000, 2.0));
    input.failAt = ZDataStatsCalculation::kBlockSize;
    input.failures = 1;
    ZDataStats stats;
    stats.SetInput(&input, 0, nullptr);
    CountAll(stats);
    EXPECT_EQ(Value(stats.GetResults(), Entry::Count), 15000.0);
    EXPECT_EQ(Value(stats.GetResults(), Entry::Mean), 2.0);
}

// A pass that runs out of memory halfway lets go of its input: the next request counts every
// point once, and the statistics can still be suspended (which waits for a running pass).
TEST_F(DataStatsTest, APassThatRunsOutOfMemoryLeavesTheWorkerForTheNextCount)
{
    input.Add(std::vector<double>(15000, 2.0));
    input.runsOutOfMemoryAt = ZDataStatsCalculation::kBlockSize;
    input.memoryShortages = 1;
    ZDataStats stats;
    stats.SetInput(&input, 0, nullptr);
    const int failures = Platform::AllocationFailureCount();
    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Platform::AllocationFailureCount() > failures; }));
    CountAll(stats);
    EXPECT_EQ(Value(stats.GetResults(), Entry::Count), 15000.0);
    EXPECT_EQ(Value(stats.GetResults(), Entry::Mean), 2.0);
    stats.Suspend();
}

TEST_F(DataStatsTest, AnInputWithoutEndEndsTheWorker)
{
    input.Add(std::vector<double>{1, 2});
    input.endless = true;
    ZDataStats stats;
    stats.SetInput(&input, 0, nullptr);
    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    ZDataStatsCalculation* worker = stats.GetWorker();
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return worker->isFinished(); }));
    EXPECT_TRUE(worker->IsStopped());
}

TEST_F(DataStatsTest, TheSavedEntriesComeBackAndMissingOnesAreInvalid)
{
    input.Add(std::vector<double>{4, 8});
    ZDataStats saved;
    saved.SetInput(&input, 0, nullptr);
    CountAll(saved);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Input"));
    saved.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("StatMeanValid")), QStringLiteral("TRUE"));
    EXPECT_EQ(element.attribute(QStringLiteral("StatModeValid")), QStringLiteral("FALSE"));

    ZDataStats loaded;
    loaded.Load(element);
    for (int entry = Entry::Minimum; entry <= Entry::Area; ++entry) {
        EXPECT_EQ(loaded.GetResults()[entry].IsValid(), saved.GetResults()[entry].IsValid())
            << entry;
        if (saved.GetResults()[entry].IsValid()) {
            EXPECT_EQ(loaded.GetResults()[entry].ToDouble(), saved.GetResults()[entry].ToDouble());
        }
    }
    EXPECT_TRUE(loaded.IsComplete());

    ZDataStats bare;
    bare.Load(document.createElement(QStringLiteral("Empty")));
    for (int entry = Entry::Minimum; entry <= Entry::Area; ++entry) {
        EXPECT_FALSE(bare.GetResults()[entry].IsValid()) << entry;
        EXPECT_EQ(bare.GetResults()[entry].ToDouble(), 0.0) << entry;
    }
    ZDataStatsValues values;
    bare.GetStats(values);
    EXPECT_TRUE(values.complete);
    EXPECT_EQ(values.percent, 100);
}

// Results posted to this thread's queue arrive after their statistics went: they reach nothing.
// The results of a pass arrive after the statistics were restarted for changed data (another
// quick calculation, an edit): they are not taken for the new pass's, which has not finished.
TEST_F(DataStatsTest, ResultsOfAPassBegunBeforeARestartAreNotTakenForTheNewOne)
{
    input.Add(std::vector<double>{1, 2, 3});
    ZDataStats stats;
    stats.SetInput(&input, 0, nullptr);
    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    ZDataStatsCalculation* worker = stats.GetWorker();
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(
        TestSupport::WaitFor([&] { return worker->IsSettledAt(3) && worker->PostedTotal() > 0; }));

    // Before those results arrive the data change and the count starts over; its first reads
    // fail, so that it cannot have finished when they arrive.
    input.Add(std::vector<double>{10, 20});
    input.failAt = 0;
    input.failures = 2;
    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(stats.IsComplete());

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return stats.IsComplete(); }));
    EXPECT_EQ(Value(stats.GetResults(), Entry::Maximum), 20.0);
    EXPECT_EQ(Value(stats.GetResults(), Entry::Count), 5.0);
}

TEST_F(DataStatsTest, StatisticsGoneBeforeTheirResultsArriveHearNothing)
{
    input.Add(std::vector<double>{1, 2, 3});
    TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataStatsEventArgs&> announced(
        input.DataStats);
    auto stats = std::make_unique<ZDataStats>();
    stats->SetInput(&input, 0, nullptr);
    stats->Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    ZDataStatsCalculation* worker = stats->GetWorker();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return worker->PostedTotal() > 0; }));

    stats.reset();
    QCoreApplication::processEvents();

    EXPECT_EQ(announced.Count(), 0);
}

namespace {

// Holds a statistics worker's read until the worker is asked to stop or to suspend its pass, so
// that a test can take the input apart while the worker is inside the chain.
class HeldReadAdapter : public TestSupport::PassThroughAdapter {
public:
    HeldReadAdapter() : PassThroughAdapter(300) {}

    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        if (auto* worker = dynamic_cast<ZDataStatsCalculation*>(QThread::currentThread())) {
            held.store(true);
            while (!worker->isInterruptionRequested() && !worker->IsStopped() &&
                   !worker->IsSuspended())
                QThread::yieldCurrentThread();
        }
        return PassThroughAdapter::GetValues(first, count, values);
    }

    mutable std::atomic<bool> held{false};
};

// Notes whether a statistics pass asked it about its inputs from its own thread: the requesting
// thread grows the input list meanwhile.
class InputListBundle : public BundleTest::ManyInputBundle {
public:
    int GetInputSourceType(int input) const override
    {
        if (dynamic_cast<ZDataStatsCalculation*>(QThread::currentThread()))
            askedByPass.store(true);
        return ManyInputBundle::GetInputSourceType(input);
    }
    mutable std::atomic<bool> askedByPass{false};
};

} // namespace

class BundleStatisticsTest : public BundleTest::BundleFixture {};

// A pass pairs its input by the source types the request took; it never reads the bundle's
// input list, which the requesting thread may be growing.
TEST_F(BundleStatisticsTest, APassReadsNoInputListOfTheBundle)
{
    InputListBundle bundle;
    BundleTest::RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    BundleTest::RunMeasurement* b = AddRunMeasurement(QStringLiteral("B"));
    const QUuid run = QUuid::createUuid();
    bundle.AddInput(TokenOf(*a, AddRun(*a, {0, 1, 2}, {0, 2, 4}, 1, run)));
    bundle.AddInput(TokenOf(*b, AddRun(*b, {0, 1, 2}, {-1, 3, 3}, 1, run)));
    bundle.FlushChanges();
    auto* statistics = dynamic_cast<ZDataStats*>(bundle.GetInputAt(1)->GetStatistics());
    ASSERT_NE(statistics, nullptr);
    CountAll(*statistics);
    EXPECT_DOUBLE_EQ(Value(statistics->GetResults(), Entry::Mean), 5.0 / 3.0);
    EXPECT_FALSE(bundle.askedByPass.load());
}

// The y values of a pair are summed over the x values of the partner, a segment crossing zero
// as its two triangles.
TEST_F(BundleStatisticsTest, TheAreaIsTakenOverThePartnersValues)
{
    BundleTest::RunMeasurement* xs = AddRunMeasurement(QStringLiteral("X"));
    BundleTest::RunMeasurement* ys = AddRunMeasurement(QStringLiteral("Y"));
    const QUuid run = QUuid::createUuid();
    ZDataInput x(nullptr);
    x.SetSource(xs, AddRun(*xs, {0, 1, 2}, {0, 2, 4}, 1, run)->GetDataSetID(), false);
    ZDataInput y(nullptr);
    y.SetSource(ys, AddRun(*ys, {0, 1, 2}, {-1, 3, 3}, 1, run)->GetDataSetID(), false);
    ZDataStats stats;
    stats.SetInput(&y, 1, &x);
    CountAll(stats);
    EXPECT_DOUBLE_EQ(Value(stats.GetResults(), Entry::Area), 2.0 + 6.0);

    ZDataStats alone;
    alone.SetInput(&y, 1, nullptr);
    CountAll(alone);
    EXPECT_FALSE(alone.GetResults()[Entry::Area].IsValid()) << "no partner, no area";
    EXPECT_DOUBLE_EQ(Value(alone.GetResults(), Entry::Mean), 5.0 / 3.0);
}

// While a recording goes on, a new pass shows the last finished pass as complete; before any
// pass has finished it shows its own state: not complete and without a range, which readers
// such as Scale to Fit wait for rather than take as the data's extent.
TEST_F(BundleStatisticsTest, ALiveInputShowsItsLastFinishedPassAndNoneBeforeTheFirst)
{
    BundleTest::RunMeasurement* ys = AddRunMeasurement(QStringLiteral("Y"));
    ZDataSet* set = AddRun(*ys, {0, 1, 2}, {-1, 3, 3}, 1, QUuid::createUuid());
    ZDataInput y(nullptr);
    y.SetSource(ys, set->GetDataSetID(), false);
    set->SetCollecting(true);
    ZDataStats stats;
    stats.SetInput(&y, 1, nullptr);
    ZDataStatsValues shown;

    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    stats.GetStats(shown);
    EXPECT_FALSE(shown.complete);
    EXPECT_FALSE(shown.values[Entry::Minimum].IsValid());
    EXPECT_FALSE(shown.values[Entry::Maximum].IsValid());

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return stats.IsComplete(); }));
    stats.GetStats(shown);
    EXPECT_TRUE(shown.complete);
    EXPECT_EQ(Value(shown.values, Entry::Maximum), 3.0);

    // The next pass starts over; the finished one stands in until it ends.
    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    stats.GetStats(shown);
    EXPECT_TRUE(shown.complete);
    EXPECT_EQ(Value(shown.values, Entry::Minimum), -1.0);
    EXPECT_EQ(Value(shown.values, Entry::Maximum), 3.0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return stats.IsComplete(); }));
    set->SetCollecting(false);
}

// Removing the input stops its worker first: the unbinding then takes apart a chain that no
// thread reads any more (the sanitizer watches).
TEST_F(BundleStatisticsTest, RemovingAnInputStopsItsWorkerBeforeTheChainGoes)
{
    BundleTest::ManyInputBundle bundle;
    BundleTest::RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    bundle.AddInput(TokenOf(*a, AddRun(*a, {0, 1, 2}, {4, 5, 6})));
    ZDataInput* input = bundle.GetInputAt(0);
    auto* adapter = new HeldReadAdapter;
    input->AddUpstreamAdapter(adapter);
    auto* statistics = dynamic_cast<ZDataStats*>(input->GetStatistics());
    ASSERT_NE(statistics, nullptr);
    statistics->Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return adapter->held.load(); }));

    bundle.RemoveInputAndRebuild(0);

    EXPECT_EQ(bundle.GetInputCount(), 0);
}

// Statistics that finish while the bundle still has changes to process are announced as
// unfinished; once the bundle has processed them they are announced again, finished, so that a
// reader waiting for them (automatic scaling) is not left waiting when the data stop changing.
TEST_F(BundleStatisticsTest, StatisticsHeldWhileTheBundleCatchesUpAreAnnouncedOnceItHas)
{
    ZDataBundle1D bundle(nullptr);
    BundleTest::RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*a, {0, 1, 2, 3}, {1, 2, 3, 4});
    bundle.SetInputToken(0, TokenOf(*a, run));
    bundle.FlushChanges();
    auto* statistics = dynamic_cast<ZDataStats*>(bundle.GetInputAt(0)->GetStatistics());
    ASSERT_NE(statistics, nullptr);
    QList<ZDataStatsValues> announced;
    struct Listener : ZEventHandlerHost {
        QList<ZDataStatsValues>* seen = nullptr;
        void OnStats(ZData::IDataBundle&, ZData::ZDataStatsEventArgs& args)
        {
            seen->append(args.values);
        }
    } listener;
    listener.seen = &announced;
    bundle.InputDataStats.AddDelegate(&listener, &Listener::OnStats);

    // An edit: the bundle queues the change for its next processing step, and the statistics
    // count the points again. Their results arrive before that step.
    ZDataStatsCalculation* worker = statistics->GetWorker();
    ASSERT_NE(worker, nullptr);
    const quint64 examined = worker->ExaminedTotal();
    ASSERT_EQ(run->SetValue(2, ZDataValue(2.0), ZDataValue(6.0)), ZData::NoError);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return worker->ExaminedTotal() >= examined + 4; }));
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        QCoreApplication::sendPostedEvents();
        return statistics->IsComplete() && Value(statistics->GetResults(), Entry::Maximum) == 6.0;
    }));
    ASSERT_FALSE(bundle.IsUpToDate());
    ASSERT_FALSE(announced.isEmpty());
    EXPECT_FALSE(announced.last().complete);

    // The step runs; the finished statistics follow.
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return bundle.IsUpToDate() && announced.last().complete; }));
    EXPECT_EQ(Value(announced.last().values, Entry::Maximum), 6.0);
    bundle.InputDataStats.RemoveDelegate(&listener, &Listener::OnStats);
}

// Statistics that finish while their data set is still being filled (a calculation's results
// on their way) are announced as unfinished; once the filling ends they are announced again,
// finished, though no value changes then: a reader waiting for them (automatic scaling) is not
// left waiting.
TEST_F(BundleStatisticsTest, StatisticsFinishedWhileTheDataSetIsFilledAreAnnouncedOnceItIsDone)
{
    ZDataBundle1D bundle(nullptr);
    BundleTest::RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*a, {0, 1, 2, 3}, {1, 2, 3, 4});
    bundle.SetInputToken(0, TokenOf(*a, run));
    bundle.FlushChanges();
    auto* statistics = dynamic_cast<ZDataStats*>(bundle.GetInputAt(0)->GetStatistics());
    ASSERT_NE(statistics, nullptr);
    QList<ZDataStatsValues> announced;
    struct Listener : ZEventHandlerHost {
        QList<ZDataStatsValues>* seen = nullptr;
        void OnStats(ZData::IDataBundle&, ZData::ZDataStatsEventArgs& args)
        {
            seen->append(args.values);
        }
    } listener;
    listener.seen = &announced;
    bundle.InputDataStats.AddDelegate(&listener, &Listener::OnStats);

    // The set is being filled: an edit is counted again, and the finished count is announced
    // as unfinished, also after the bundle has caught up.
    run->SetUpdating(true);
    ZDataStatsCalculation* worker = statistics->GetWorker();
    ASSERT_NE(worker, nullptr);
    const quint64 posted = worker->PostedTotal();
    ASSERT_EQ(run->SetValue(2, ZDataValue(2.0), ZDataValue(6.0)), ZData::NoError);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return bundle.IsUpToDate() && worker->PostedTotal() > posted &&
               statistics->IsComplete() &&
               Value(statistics->GetResults(), Entry::Maximum) == 6.0 && !announced.isEmpty();
    }));
    EXPECT_FALSE(announced.last().complete);

    // The filling ends without another value: the finished statistics follow.
    run->SetUpdating(false);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return announced.last().complete; }));
    EXPECT_EQ(Value(announced.last().values, Entry::Maximum), 6.0);
    bundle.InputDataStats.RemoveDelegate(&listener, &Listener::OnStats);
}

// Points announced as changed by the bundle (as every recorded block is while collecting) are
// folded in; an edit of counted points, reported by the input, counts everything again.
TEST_F(BundleStatisticsTest, AnnouncedChangesContinueAndEditsStartOver)
{
    ZDataBundle1D bundle(nullptr);
    BundleTest::RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*a, {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6});
    bundle.SetInputToken(0, TokenOf(*a, run));
    bundle.FlushChanges();
    auto* statistics = dynamic_cast<ZDataStats*>(bundle.GetInputAt(0)->GetStatistics());
    ASSERT_NE(statistics, nullptr);
    CountAll(*statistics);
    ZDataStatsCalculation* worker = statistics->GetWorker();
    ASSERT_NE(worker, nullptr);
    const auto mean = [&] { return Value(statistics->GetResults(), Entry::Mean); };

    quint64 examined = worker->ExaminedTotal();
    ASSERT_EQ(run->SetValue(2, ZDataValue(2.0), ZDataValue(18.0)), ZData::NoError);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return statistics->IsComplete() && mean() == 6.0; }));
    EXPECT_EQ(worker->ExaminedTotal() - examined, 6u) << "an edit of counted points";

    examined = worker->ExaminedTotal();
    ChainTest::ChainFixture::Append(*run, {6, 7}, {7, 8});
    ZData::ZBundleDataChangedEventArgs args;
    args.FirstIndex = 6;
    args.LastIndex = 7;
    args.ChangeKind = ZData::ZBundleDataChangedEventArgs::PointsChanged;
    args.RecordKind = ZDataBundle::kInputChangeKind;
    args.RecordReason = ZDataBundle::kChangedReason;
    bundle.BundleDataChanged.Raise(bundle, args);
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return Value(statistics->GetResults(), Entry::Count) == 8; }));
    EXPECT_EQ(worker->ExaminedTotal() - examined, 2u) << "points past the examined ones";
    EXPECT_EQ(mean(), 51.0 / 8);
}
