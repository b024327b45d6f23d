// Workers that run out of memory: the failure is reported and the worker stays, so that the next
// request is served, rather than the failed allocation ending the process from the worker's
// thread. This program replaces the global allocator, which lets a test fail every allocation
// of the worker's thread.
#include "data/bundles/curve_fit.h"
#include "data/bundles/curve_fit_function.h"
#include "data/bundles/data_stats.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "platform/allocation_failure.h"
#include "tests/data/bundles/fake_bundles.h"
#include "tests/support/alloc/counting_allocator.h"
#include "tests/support/kestrom/fake_hardware.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"
#include "tests/support/working_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

using Entry = ZDataStatsAccumulator::Entry;

namespace {

double Value(const QList<ZPhysicalQuantity>& results, Entry entry)
{
    return results[entry].IsValid() ? results[entry].ToDouble() : -1.0;
}

// An exponential whose evaluations wait at a gate: the test fails the worker's allocations while
// a fit is under way.
class GatedExponential : public ExponentialNaturalFunc {
public:
    double Evaluate(double x, const CurveFitParameters& p) const override
    {
        entered.fetch_add(1);
        gate.Pass();
        return ExponentialNaturalFunc::Evaluate(x, p);
    }
    void Residuals(const double* x, const double* y, int count, const CurveFitParameters& p,
                   double* residuals) const override
    {
        IDataCurveFitFunction::Residuals(x, y, count, p, residuals);
    }
    mutable TestSupport::ThreadGate gate;
    mutable std::atomic<int> entered{0};
};

CurveFitParameters Start(std::initializer_list<double> values)
{
    CurveFitParameters records;
    for (double v : values)
        records.push_back({v, 0.0, false, false});
    return records;
}

} // namespace

class WorkerAllocationFailure : public TestSupport::WorkingFolderTest {
protected:
    TestSupport::CurrentThreadQueue queue;
};

// A full count starts by setting the sums back: when that runs out of memory the statistics stay
// as they were, and the next request counts every point afresh.
TEST_F(WorkerAllocationFailure, AStatisticsResetThatRunsOutOfMemoryLeavesTheWorkerForTheNextCount)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, true, ZDataSet::kTimeIndependent,
                 ZStorageFactory::CreateIntervalCache(0.5),
                 ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 1000, 1e-9),
                 nullptr);
    TestSupport::FakeMeasurement stream;
    set.AttachStreamProvider(&stream);
    int next = 0;
    const auto streamPoints = [&](int count) {
        std::vector<Kestrom::DataPoint> block(static_cast<std::size_t>(count));
        for (Kestrom::DataPoint& point : block) {
            point.x = next * 0.5;
            point.y = double(next % 4);
            ++next;
        }
        stream.Stream(block);
    };
    streamPoints(100);

    ZDataStats stats;
    stats.SetInput(set.AsDataRead(), 0, nullptr);
    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return stats.IsComplete(); }));
    ASSERT_EQ(Value(stats.GetResults(), Entry::Count), 100.0);

    const int failures = Platform::AllocationFailureCount();
    {
        TestSupport::FailingAllocationsOnOtherThreads failing;
        stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
        ASSERT_TRUE(TestSupport::WaitFor(
            [&] { return Platform::AllocationFailureCount() > failures; }));
    }

    streamPoints(60);
    stats.Recalculate(ZDataStatsCalculation::kFullRequest, QString());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return stats.IsComplete(); }));
    EXPECT_EQ(Value(stats.GetResults(), Entry::Count), 160.0);
    EXPECT_DOUBLE_EQ(Value(stats.GetResults(), Entry::Mean), 1.5);
    EXPECT_EQ(Value(stats.GetResults(), Entry::Maximum), 3.0);
    EXPECT_EQ(Value(stats.GetResults(), Entry::Minimum), 0.0);
}

// A fit that runs out of memory on its way, and again while it announces its end, ends its thread
// with the failure reported; the next fit is fitted and announced as ever.
TEST_F(WorkerAllocationFailure, ACurveFitThatRunsOutOfMemoryEndsAndTheNextFits)
{
    TestSupport::FakeBundle2D bundle;
    for (int i = 0; i < 50; ++i)
        bundle.AddPoint(0.1 * i, std::exp(-0.1 * i));
    ZCurveFit fit{&bundle};
    GatedExponential model;
    fit.SetBundle(&bundle);
    fit.SetFunction(&model);
    fit.SetParameters(Start({0.5, 2.0, 0.5}));
    fit.Start();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return model.entered.load() > 0; }));

    const int failures = Platform::AllocationFailureCount();
    {
        TestSupport::FailingAllocationsOnOtherThreads failing;
        model.gate.Open();
        ASSERT_TRUE(fit.wait(10000));
    }
    EXPECT_GT(Platform::AllocationFailureCount(), failures);

    const int finished = bundle.finishedCount.load();
    auto line = CreateCurveFitFunction(CurveFitPolynomial);
    line->SetTermCount(2);
    fit.SetFunction(line.get());
    fit.SetParameters(Start({0.0, 0.0}));
    fit.Start();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return bundle.finishedCount.load() > finished; }));
    EXPECT_EQ(fit.GetStatus(), 0);
}
