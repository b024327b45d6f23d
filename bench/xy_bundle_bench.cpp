// What a renderer and a box selection cost on a 1,000,000-point x/y bundle: block reads of the
// bundle's point pairs beside reading the two data sets directly, and one pass of the selection
// thread beside a plain loop testing the same two ranges.
#include "bench/bench_support.h"
#include "data/bundles/data_bundle_2d.h"
#include "data/bundles/data_input.h"
#include "data/bundles/selection_manager.h"
#include "data/bundles/selection_thread.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/message_queue.h"
#include "tests/support/data/plain_measurement.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr quint32 kPoints = 1000000;
constexpr quint32 kBlock = 10000;

ZDataSet* FilledSet(TestSupport::PlainMeasurement& measurement, double scale)
{
    auto values = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9);
    auto times = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9);
    auto owned = std::make_unique<ZDataSet>(QUuid::createUuid(), 1, 2, false,
                                            ZDataSet::kTimeIndependent, std::move(times),
                                            std::move(values), &measurement);
    ZDataSet* set = owned.get();
    QVector<ZDataValue> xs(static_cast<int>(kBlock));
    QVector<ZDataValue> ys(static_cast<int>(kBlock));
    for (quint32 first = 0; first < kPoints; first += kBlock) {
        for (quint32 k = 0; k < kBlock; ++k) {
            xs[int(k)] = ZDataValue(double(first + k) * 0.001);
            ys[int(k)] = ZDataValue(double((first + k) % 1000) * scale);
        }
        set->AppendValues(xs, ys);
    }
    measurement.AddDataSet(std::move(owned));
    return set;
}

// Two columns of the same times, aligned by an x/y bundle.
struct Pairs {
    Pairs()
    {
        Bench::UseTemporaryWorkingFolder();
        queue.Attach(QThread::currentThread());
        xSet = FilledSet(xMeasurement, 1.0);
        ySet = FilledSet(yMeasurement, 2.0);
        bundle.BindInput(bundle.GetXInput(), &xMeasurement, xSet->GetDataSetID(), true, false);
        bundle.BindInput(bundle.GetYInput(), &yMeasurement, ySet->GetDataSetID(), true, false);
        bundle.FlushChanges();
        if (bundle.GetCount() != int(kPoints))
            qFatal("xy_bundle_bench: the bundle does not hold every point");
    }

    _ThreadWithMessageQueueQT queue;
    TestSupport::PlainMeasurement xMeasurement;
    TestSupport::PlainMeasurement yMeasurement;
    ZDataSet* xSet = nullptr;
    ZDataSet* ySet = nullptr;
    ZDataBundle2D bundle{nullptr};
};

Pairs& SharedPairs()
{
    static Pairs pairs;
    return pairs;
}

void PointPairsThroughTheBundle(benchmark::State& state)
{
    Pairs& pairs = SharedPairs();
    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    for (auto _ : state) {
        for (quint32 first = 0; first < kPoints; first += kBlock) {
            int count = int(kBlock);
            pairs.bundle.GetPoints(int(first), count, xs, ys);
            benchmark::DoNotOptimize(xs.data());
            benchmark::DoNotOptimize(ys.data());
        }
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(PointPairsThroughTheBundle)->Unit(benchmark::kMillisecond);

void ReferenceBothDataSetsDirectly(benchmark::State& state)
{
    Pairs& pairs = SharedPairs();
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    for (auto _ : state) {
        for (quint32 first = 0; first < kPoints; first += kBlock) {
            quint32 count = kBlock;
            pairs.xSet->GetValues(first, count, xs);
            count = kBlock;
            pairs.ySet->GetValues(first, count, ys);
            benchmark::DoNotOptimize(xs.data());
            benchmark::DoNotOptimize(ys.data());
        }
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(ReferenceBothDataSetsDirectly)->Unit(benchmark::kMillisecond);

ZSelection ValueRange(const QUuid& scope, const ZDataToken& token, double low, double high)
{
    ZSelectionManager& manager = ZSelectionManager::Instance();
    ZSelection selection = manager.GetSelection(manager.CreateSelection(token, scope, true));
    selection.SetValueRange(ZDataValue(low), ZDataValue(high));
    return selection;
}

// The pass runs on the thread; its result is posted to a queue this program never runs.
void OneSelectionThreadPass(benchmark::State& state)
{
    Pairs& pairs = SharedPairs();
    const QUuid scope = QUuid::createUuid();
    ZSelectionManager::Instance().CreateScope(scope);
    ZDataToken xToken;
    ZDataToken yToken;
    pairs.bundle.GetInputDataToken(xToken, 0);
    pairs.bundle.GetInputDataToken(yToken, 1);
    const ZSelection x = ValueRange(scope, xToken, 100.0, 900.0);
    const ZSelection y = ValueRange(scope, yToken, 200.0, 1200.0);
    ZSelectionThread thread;
    for (auto _ : state) {
        const int before = thread.GetDeliveredCount();
        thread.QueueUpdate(x, y, pairs.bundle.GetXInput(), pairs.bundle.GetYInput());
        while (thread.GetDeliveredCount() == before)
            QThread::yieldCurrentThread();
    }
    thread.Stop();
    ZSelectionManager::Instance().ClearScopes();
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(OneSelectionThreadPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferencePlainRangeLoop(benchmark::State& state)
{
    Pairs& pairs = SharedPairs();
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    for (auto _ : state) {
        quint32 selected = 0;
        for (quint32 first = 0; first < kPoints; first += kBlock) {
            quint32 count = kBlock;
            pairs.xSet->GetValues(first, count, xs);
            count = kBlock;
            pairs.ySet->GetValues(first, count, ys);
            for (int k = 0; k < xs.size() && k < ys.size(); ++k) {
                const double x = xs[k].ToDouble();
                const double y = ys[k].ToDouble();
                selected += (x >= 100.0 && x <= 900.0 && y >= 200.0 && y <= 1200.0) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(selected);
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(ReferencePlainRangeLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return Bench::RunAll(argc, argv);
}
