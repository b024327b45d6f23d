// Recorded samples reaching a display, end to end: a scripted sensor stream feeds a sensor
// measurement under the repository's run control, and a one-input bundle made by the repository
// follows the run set and announces the samples its processing steps align.
#include "data/bundles/bundle_classes.h"
#include "data/bundles/data_bundle_1d.h"
#include "data/bundles/data_input.h"
#include "data/bundles/data_stats.h"
#include "data/repository/data_set.h"
#include "foundation/timer.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/kestrom/scripted_stream.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <gtest/gtest.h>

#include <limits>

using TestSupport::Play;
using TestSupport::StreamStep;

namespace {

using ChangedRecorder =
    TestSupport::EventRecorder<ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&>;
using FollowedRecorder =
    TestSupport::EventRecorder<ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs&>;
using StatsRecorder = TestSupport::EventRecorder<ZData::IDataBundle&, ZData::ZDataStatsEventArgs&>;

constexpr double kNoStop = std::numeric_limits<double>::max();

struct Announced {
    qint32 first;
    qint32 last;
    qint32 changeType;
    qint32 kind;
    qint32 reason;
    bool operator==(const Announced& o) const
    {
        return first == o.first && last == o.last && changeType == o.changeType && kind == o.kind &&
               reason == o.reason;
    }
};

std::ostream& operator<<(std::ostream& out, const Announced& a)
{
    return out << a.first << ".." << a.last << " type " << a.changeType << " kind " << a.kind
               << " reason " << a.reason;
}

std::vector<Announced> AllAnnounced(const ChangedRecorder& recorder)
{
    std::vector<Announced> all;
    for (const auto& raise : recorder.Raises())
        all.push_back({raise.args.FirstIndex, raise.args.LastIndex, raise.args.ChangeKind,
                       raise.args.RecordKind, raise.args.RecordReason});
    return all;
}

// Counts the reports of one input a bundle is given on their way.
class CountingBundle : public ZDataBundle1D {
public:
    CountingBundle() : ZDataBundle1D(nullptr) {}
    void OnInputDataChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args) override
    {
        ++dataReports;
        ZDataBundle1D::OnInputDataChanged(input, args);
    }
    int dataReports = 0;
};

} // namespace

class BundleRoad : public RunTest::RunFixture {
protected:
    BundleRoad()
    {
        RegisterDataBundleClasses();
        TestSupport::FakeSensor& sensor = NewSensor(1500);
        hardware = &NewHardware(sensor, QStringLiteral("Temperature"));
        measurement = Offer(*hardware);
    }
    ~BundleRoad() override
    {
        ZDataRepository::Shutdown();
        UnregisterDataBundleClasses();
    }

    ZDataToken MeasurementToken() const
    {
        return ZDataToken(measurement->GetEUID(), QUuid(), measurement->GetSourceType(), -1);
    }
    void BeginRun() { control->BeginRun(1, 1, QString(), 1, 0.0, false, kNoStop); }

    TestSupport::CurrentThreadQueue queue;
    TestSupport::FakeMeasurement* hardware = nullptr;
    ZSensorMeasurement* measurement = nullptr;
};

TEST_F(BundleRoad, SamplesOfARunReachTheBundleStepByStep)
{
    ZData::IDataBundle* bundle = repository->CreateDataBundle1D(nullptr);
    ASSERT_NE(dynamic_cast<ZDataBundle1D*>(bundle), nullptr);
    auto& ownBundle = dynamic_cast<ZDataBundle&>(*bundle);
    bundle->SetInputToken(0, MeasurementToken());
    FollowedRecorder followed(bundle->InputDataSetFollowed);
    ChangedRecorder changed(bundle->BundleDataChanged);

    BeginRun();
    ASSERT_EQ(followed.Count(), 1);
    EXPECT_EQ(followed.Last().args.NewDataSet, measurement->GetCurrentDataSet());
    EXPECT_EQ(bundle->GetInputDataSet(0), measurement->GetCurrentDataSet());

    Play(*hardware, root, {{StreamStep::Start, {}}});
    // The step the timer runs after the binding finds nothing to announce yet.
    ownBundle.FlushChanges();
    EXPECT_EQ(changed.Count(), 0);

    Play(*hardware, root, {{StreamStep::Block, {{0.0, 20}, {0.5, 21}, {1.0, 22}}}});
    EXPECT_EQ(changed.Count(), 0) << "announced by the processing step, not by the append";
    EXPECT_FALSE(bundle->IsUpToDate());
    ownBundle.GetProcessingTimer().OnTick();
    Play(*hardware, root, {{StreamStep::Block, {{1.5, 23}, {2.0, 24}}}});
    ownBundle.FlushChanges();

    EXPECT_EQ(AllAnnounced(changed), (std::vector<Announced>{{0, 2, 1, 1, 3}, {3, 4, 1, 1, 3}}));
    EXPECT_EQ(bundle->GetCount(), 5);
    EXPECT_TRUE(bundle->IsUpToDate());
    ZDataValue last;
    EXPECT_EQ(dynamic_cast<ZData::IDataBundle1D*>(bundle)->GetLastValue(last), 0);
    EXPECT_EQ(last.ToDouble(), 24.0);
    repository->DeleteDataBundle(bundle);
}

TEST_F(BundleRoad, BlocksBeforeOneStepAreAnnouncedOnceAndReportedOnceEach)
{
    CountingBundle bundle;
    bundle.SetInputToken(0, MeasurementToken());
    ChangedRecorder changed(bundle.BundleDataChanged);
    BeginRun();
    Play(*hardware, root, {{StreamStep::Start, {}}});
    bundle.FlushChanges();

    Play(*hardware, root,
         {{StreamStep::Block, {{0.0, 20}, {0.5, 21}, {1.0, 22}}},
          {StreamStep::Block, {{1.5, 23}, {2.0, 24}}}});
    EXPECT_EQ(bundle.dataReports, 2);
    bundle.GetProcessingTimer().OnTick();

    EXPECT_EQ(AllAnnounced(changed), (std::vector<Announced>{{0, 4, 1, 1, 3}}));
    EXPECT_EQ(bundle.GetCount(), 5);
}

// While recording every append is announced as a change (reason 3); the statistics still fold
// each block in where they stopped instead of counting from the first point again.
TEST_F(BundleRoad, StatisticsFoldRecordedBlocksInWithoutCountingAgain)
{
    ZDataBundle1D bundle(nullptr);
    bundle.SetInputToken(0, MeasurementToken());
    StatsRecorder stats(bundle.InputDataStats);
    BeginRun();
    Play(*hardware, root, {{StreamStep::Start, {}}});
    auto* statistics = dynamic_cast<ZDataStats*>(bundle.GetInputAt(0)->GetStatistics());
    ASSERT_NE(statistics, nullptr);
    const auto counted = [&] {
        const QList<ZPhysicalQuantity>& results = statistics->GetResults();
        return results[ZDataStatsAccumulator::Count].IsValid()
                   ? results[ZDataStatsAccumulator::Count].ToDouble()
                   : 0.0;
    };

    ZDataStatsCalculation* worker = statistics->GetWorker();
    ASSERT_NE(worker, nullptr);
    Play(*hardware, root, {{StreamStep::Block, {{0.0, 1}, {0.5, 2}, {1.0, 3}}}});
    bundle.FlushChanges();
    // The flush may restart the count while a result of an earlier pass already reads 3: wait
    // until the worker has settled, so the examined total below stays put.
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return counted() == 3.0 && worker->IsSettledAt(3); }));
    const quint64 examinedBefore = worker->ExaminedTotal();

    Play(*hardware, root, {{StreamStep::Block, {{1.5, 4}, {2.0, 5}}}});
    bundle.FlushChanges();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return counted() == 5.0; }));

    EXPECT_EQ(worker->ExaminedTotal() - examinedBefore, 2u);
    EXPECT_EQ(statistics->GetResults()[ZDataStatsAccumulator::Mean].ToDouble(), 3.0);
    EXPECT_GE(stats.Count(), 2);
    EXPECT_EQ(stats.Last().args.values.inputIndex, 0);
}

// The statistics' results wait in the GUI thread's queue when the bundle goes: their delivery
// must not reach the statistics that went with it (the sanitizer watches).
TEST_F(BundleRoad, ResultsOnTheirWayOutliveTheirBundleHarmlessly)
{
    BeginRun();
    Play(*hardware, root,
         {{StreamStep::Start, {}}, {StreamStep::Block, {{0.0, 1}, {0.5, 2}, {1.0, 3}}}});
    auto bundle = std::make_unique<ZDataBundle1D>(nullptr);
    bundle->SetInputToken(0, MeasurementToken());
    auto* statistics = dynamic_cast<ZDataStats*>(bundle->GetInputAt(0)->GetStatistics());
    ASSERT_NE(statistics, nullptr);
    ZDataStatsCalculation* worker = statistics->GetWorker();
    ASSERT_NE(worker, nullptr);
    // Waits for the worker's post without running the event loop that delivers it.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return worker->PostedTotal() > 0; }));

    bundle.reset();
    QCoreApplication::processEvents();
}
