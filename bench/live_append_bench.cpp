// Live collection: blocks of new samples of 1, 50 and 3694 pairs appended through a data set's
// new-data handler (one lock, one storage call per column, one announcement), with evenly spaced
// and with explicit times, beside the same blocks appended to a bare segment.
#include "bench/bench_support.h"
#include "data/repository/data_segment.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "hardware/kestrom/i_sensor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr quint32 kRoom = 4000000;
// Points kept before the set starts over, so that the storages never grow while timed.
constexpr quint32 kRestartAt = 3000000;

class BenchStream : public Kestrom::IDataStreamProvider {};

// A subscriber, as the bundle of a graph would be.
class Listener : public ZEventHandlerHost {
public:
    explicit Listener(ZDataSet& set)
    {
        set.AsDataRead()->DataChanged.AddDelegate(this, &Listener::OnChanged);
    }
    qint64 last = -1;

private:
    void OnChanged(ZData::IDataRead*, ZData::ZDataChangedEventArgs& change) { last = change.last; }
};

std::unique_ptr<IDataStorage> TimeStorage(bool evenlySpaced)
{
    if (evenlySpaced)
        return ZStorageFactory::CreateIntervalCache(0.001);
    return ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kRoom, 1e-9);
}

std::unique_ptr<IDataStorage> ValueStorage()
{
    return ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kRoom, 1e-9);
}

// The next block of samples, times continuing from the last block.
void FillBlock(std::vector<Kestrom::DataPoint>& block, quint64& next)
{
    for (Kestrom::DataPoint& point : block) {
        point.x = double(next) * 0.001;
        point.y = double(next % 977) * 0.25;
        ++next;
    }
}

void LiveAppendThroughDataSet(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    const bool evenlySpaced = state.range(1) != 0;
    std::vector<Kestrom::DataPoint> block(std::size_t(state.range(0)));
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, true, ZDataSet::kTimeIndependent,
                 TimeStorage(evenlySpaced), ValueStorage(), nullptr);
    BenchStream stream;
    set.AttachStreamProvider(&stream);
    Listener listener(set);
    quint64 next = 0;
    for (auto _ : state) {
        FillBlock(block, next);
        Kestrom::ZNewDataEventArgs args(block.data(), int(block.size()));
        stream.newData.Raise(stream, args);
        if (set.GetFullCount() > kRestartAt) {
            set.DeleteAll();
            next = 0;
        }
    }
    benchmark::DoNotOptimize(listener.last);
    Bench::PerItem(state, block.size(), "per_pair");
}
BENCHMARK(LiveAppendThroughDataSet)
    ->ArgNames({"pairs", "interval"})
    ->ArgsProduct({{1, 50, 3694}, {1, 0}});

void ReferenceAppendPairsToSegment(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    const bool evenlySpaced = state.range(1) != 0;
    std::vector<Kestrom::DataPoint> block(std::size_t(state.range(0)));
    ZDataSegment segment(ValueStorage(), TimeStorage(evenlySpaced), nullptr);
    segment.SetBeginIndex(0);
    quint64 next = 0;
    for (auto _ : state) {
        FillBlock(block, next);
        const double* pairs = &block.front().x;
        segment.AppendPairs(pairs, pairs + 2 * block.size(), quint32(block.size()), 2, 0);
        if (segment.GetCount() > kRestartAt) {
            segment.Clear();
            next = 0;
        }
    }
    benchmark::DoNotOptimize(segment.GetCount());
    Bench::PerItem(state, block.size(), "per_pair");
}
BENCHMARK(ReferenceAppendPairsToSegment)
    ->ArgNames({"pairs", "interval"})
    ->ArgsProduct({{1, 50, 3694}, {1, 0}});

} // namespace

BENCHMARK_MAIN();
