// Reads of a 1,000,000-point data set through a bundle input (the input, two adapters that only
// pass reads on, and the data-set adapter), each beside the same reads straight from the data
// set: blocks of 10,000 values, and every point in order through the input's read window.
#include "bench/bench_support.h"
#include "data/bundles/data_input.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/support/data/pass_through_adapter.h"
#include "tests/support/data/plain_measurement.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Builds one Chain on first use and lets four benchmarks read from it, so the cost of filling the
// set lies outside their timed loops. The constructor fills the set block by block, hands it to
// the measurement, binds the input to it by its id and puts the two adapters on the input. Each
// benchmark then walks all the points once per iteration, through chain.input or chain.set, and
// differs from its reference only in that call.
constexpr quint32 kPoints = 1000000;
// Has to divide kPoints, since the loops write and read whole blocks only: 1,000,000 / 10,000
// gives 100. With 1,005,000 points the filling loop would append 101 blocks, 1,010,000 points, and
// the count check in the constructor would stop the program.
constexpr quint32 kBlock = 10000;

// One user-entered set (its inputs read through a window) of a plain measurement, and an input
// bound to it with two pass-through adapters.
struct Chain {
    Chain()
    {
        Bench::UseTemporaryWorkingFolder();
        auto values = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9);
        auto times = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9);
        auto owned =
            std::make_unique<ZDataSet>(QUuid::createUuid(), 1, 2, false, ZDataSet::kTimeIndependent,
                                       std::move(times), std::move(values), &measurement);
        // Kept as a plain pointer because owned is empty once it has been moved into AddDataSet.
        set = owned.get();
        QVector<ZDataValue> xs(static_cast<int>(kBlock));
        QVector<ZDataValue> ys(static_cast<int>(kBlock));
        for (quint32 first = 0; first < kPoints; first += kBlock) {
            for (quint32 k = 0; k < kBlock; ++k) {
                // Point 12,345 is first = 10,000 with k = 2,345, so x is 12.345 and y is 24,690.
                xs[int(k)] = ZDataValue(double(first + k) * 0.001);
                ys[int(k)] = ZDataValue(double(first + k) * 2.0);
            }
            set->AppendValues(xs, ys);
        }
        measurement.AddDataSet(std::move(owned));
        input.SetSource(&measurement, set->GetDataSetID(), false);
        input.AddUpstreamAdapter(new TestSupport::PassThroughAdapter(300));
        input.AddUpstreamAdapter(new TestSupport::PassThroughAdapter(50));
        // The binding is checked before any timing: without a read window, or with another count,
        // the figures would measure something else.
        if (!input.IsConnected() || !input.IsReadWindowMode() || input.GetCount() != kPoints)
            qFatal("data_input_bench: the input is not bound as the benchmark needs");
    }

    TestSupport::PlainMeasurement measurement;
    ZDataSet* set = nullptr;
    // Declared after measurement and so destroyed before it, while the bound set's owner still
    // exists.
    ZDataInput input{nullptr};
};

Chain& SharedChain()
{
    static Chain chain;
    return chain;
}

void BlocksThroughTheInput(benchmark::State& state)
{
    Chain& chain = SharedChain();
    QVector<ZDataValue> values;
    for (auto _ : state) {
        for (quint32 first = 0; first < kPoints; first += kBlock) {
            // Set afresh for each block, so that a call which changes it cannot shorten the next
            // one.
            quint32 count = kBlock;
            chain.input.GetValues(first, count, values);
            benchmark::DoNotOptimize(values.data());
        }
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(BlocksThroughTheInput)->Unit(benchmark::kMillisecond);

void ReferenceBlocksFromTheDataSet(benchmark::State& state)
{
    Chain& chain = SharedChain();
    QVector<ZDataValue> values;
    for (auto _ : state) {
        for (quint32 first = 0; first < kPoints; first += kBlock) {
            quint32 count = kBlock;
            chain.set->GetValues(first, count, values);
            benchmark::DoNotOptimize(values.data());
        }
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(ReferenceBlocksFromTheDataSet)->Unit(benchmark::kMillisecond);

void InOrderThroughTheReadWindow(benchmark::State& state)
{
    Chain& chain = SharedChain();
    ZDataValue value;
    for (auto _ : state) {
        for (quint32 i = 0; i < kPoints; ++i) {
            chain.input.GetValueWindowed(i, value);
            benchmark::DoNotOptimize(value);
        }
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(InOrderThroughTheReadWindow)->Unit(benchmark::kMillisecond);

void ReferenceInOrderFromTheDataSet(benchmark::State& state)
{
    Chain& chain = SharedChain();
    ZDataValue value;
    for (auto _ : state) {
        for (quint32 i = 0; i < kPoints; ++i) {
            chain.set->GetValue(i, value);
            benchmark::DoNotOptimize(value);
        }
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(ReferenceInOrderFromTheDataSet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
