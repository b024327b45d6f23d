// Data sets on the recording path: blocks of points appended through the set (one lock, one
// storage call per column and one announcement per block), and blocks read back through the
// set, each beside the same work done on the bare value caches without the set around them.
#include "bench/bench_support.h"
#include "data/repository/data_cache.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_value.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times appending and reading 2,000,000 points per iteration, with Block supplying the same
// numbers to the set and to the bare caches. The append benchmarks need empty storage each time,
// so they create and delete it in every iteration with the clock stopped; the read benchmarks fill
// theirs once before the loop and then only read. A Listener is attached only when appending to
// the set, so that the announcements have a receiver.
constexpr quint32 kBlock = 1000;
constexpr quint32 kBlocks = 2000;

struct Block {
    QVector<ZDataValue> xs = QVector<ZDataValue>(int(kBlock));
    QVector<ZDataValue> ys = QVector<ZDataValue>(int(kBlock));
    void Fill(quint32 block)
    {
        for (quint32 k = 0; k < kBlock; ++k) {
            // Numbers run on from block to block: block 3 with k = 5 is point 3,005, so x is 3.005
            // and y is 6.01. The largest index, 1,999,999, fits easily in 32 bits.
            const double t = double(block * kBlock + k) * 0.001;
            xs[int(k)] = ZDataValue(t);
            ys[int(k)] = ZDataValue(t * 2.0);
        }
    }
};

std::unique_ptr<ZDataSet> EmptySet()
{
    return std::make_unique<ZDataSet>(
        QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kBlock, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kBlock, 1e-9), nullptr);
}

// A subscriber, as the bundle of a graph would be.
class Listener : public ZEventHandlerHost {
public:
    explicit Listener(ZDataSet& set)
    {
        static_cast<ZData::IDataRead&>(set).DataChanged.AddDelegate(this, &Listener::OnChanged);
    }
    // Stays -1 until the first announcement arrives.
    qint64 last = -1;

private:
    void OnChanged(ZData::IDataRead*, ZData::ZDataChangedEventArgs& change) { last = change.last; }
};

void AppendBlocksToDataSet(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    Block block;
    for (auto _ : state) {
        state.PauseTiming();
        auto set = EmptySet();
        Listener listener(*set);
        state.ResumeTiming();
        for (quint32 b = 0; b < kBlocks; ++b) {
            // Filling is timed here and in the reference alike, so it adds the same work to both
            // figures; it narrows their ratio but not their difference.
            block.Fill(b);
            set->AppendValues(block.xs, block.ys);
        }
        benchmark::DoNotOptimize(listener.last);
        state.PauseTiming();
        // Deleted by hand while the clock is stopped; left to the end of the scope, the set would
        // be freed after ResumeTiming and counted.
        set.reset();
        state.ResumeTiming();
    }
    Bench::PerItem(state, quint64(kBlock) * kBlocks, "per_point");
}
// The count is fixed at 5, so the library does not search for one, and each run appends 10,000,000
// points.
BENCHMARK(AppendBlocksToDataSet)->Unit(benchmark::kMillisecond)->Iterations(5);

void ReferenceAppendBlocksToCaches(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    Block block;
    for (auto _ : state) {
        state.PauseTiming();
        auto xs = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kBlock, 1e-9);
        auto ys = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kBlock, 1e-9);
        state.ResumeTiming();
        for (quint32 b = 0; b < kBlocks; ++b) {
            block.Fill(b);
            ys->AppendValues(block.ys);
            xs->AppendValues(block.xs);
        }
        benchmark::DoNotOptimize(ys->GetCount());
        state.PauseTiming();
        xs.reset();
        ys.reset();
        state.ResumeTiming();
    }
    Bench::PerItem(state, quint64(kBlock) * kBlocks, "per_point");
}
BENCHMARK(ReferenceAppendBlocksToCaches)->Unit(benchmark::kMillisecond)->Iterations(5);

void ReadBlocksFromDataSet(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    auto set = EmptySet();
    Block block;
    for (quint32 b = 0; b < kBlocks; ++b) {
        block.Fill(b);
        set->AppendValues(block.xs, block.ys);
    }
    QVector<ZDataValue> values;
    for (auto _ : state) {
        for (quint32 b = 0; b < kBlocks; ++b) {
            quint32 n = kBlock;
            // The last block starts at 1,999,000 and ends on the last point, so no read runs past
            // the end.
            set->GetValues(b * kBlock, n, values);
            benchmark::DoNotOptimize(values.data());
        }
    }
    Bench::PerItem(state, quint64(kBlock) * kBlocks, "per_point");
}
BENCHMARK(ReadBlocksFromDataSet)->Unit(benchmark::kMillisecond);

void ReferenceReadBlocksFromCache(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    // Only the y column is built, as each read fills a single vector.
    auto ys = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kBlock, 1e-9);
    Block block;
    for (quint32 b = 0; b < kBlocks; ++b) {
        block.Fill(b);
        ys->AppendValues(block.ys);
    }
    QVector<ZDataValue> values;
    for (auto _ : state) {
        for (quint32 b = 0; b < kBlocks; ++b) {
            quint32 n = kBlock;
            ys->GetValues(b * kBlock, n, values);
            benchmark::DoNotOptimize(values.data());
        }
    }
    Bench::PerItem(state, quint64(kBlock) * kBlocks, "per_point");
}
BENCHMARK(ReferenceReadBlocksFromCache)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
