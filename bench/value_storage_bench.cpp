// Value storage on the recording path: appending 10 million values into a numeric value cache
// and reading them back, beside the same values in a plain std::vector<double>; and a live
// append followed by a search, which relies on the order state kept on append.
#include "bench/bench_support.h"
#include "data/repository/data_cache.h"
#include "foundation/data_value.h"

#include <QVector>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr quint32 kValueCount = 10000000;

std::unique_ptr<IDataStorage> FilledCache()
{
    auto cache = std::make_unique<ZDataCache>(false);
    for (quint32 i = 0; i < kValueCount; ++i)
        cache->AppendValue(ZDataValue(i * 0.001));
    return cache;
}

// Through the interface, one value at a time, as live collection does; the file starts without
// a reservation so growth is part of the figure.
void AppendToStorage(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    for (auto _ : state) {
        auto cache = std::make_unique<ZDataCache>(false);
        IDataStorage& storage = *cache;
        for (quint32 i = 0; i < kValueCount; ++i)
            storage.AppendValue(ZDataValue(i * 0.001));
        benchmark::DoNotOptimize(storage.GetCount());
        state.PauseTiming(); // removing the file is not appending
        cache.reset();
        state.ResumeTiming();
    }
    Bench::PerItem(state, kValueCount, "per_value");
}
BENCHMARK(AppendToStorage)->Unit(benchmark::kMillisecond)->Iterations(3);

void ReferenceAppendToVector(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> numbers;
        for (quint32 i = 0; i < kValueCount; ++i)
            numbers.push_back(i * 0.001);
        benchmark::DoNotOptimize(numbers.data());
    }
    Bench::PerItem(state, kValueCount, "per_value");
}
BENCHMARK(ReferenceAppendToVector)->Unit(benchmark::kMillisecond)->Iterations(3);

void ReadFromStorage(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    const std::unique_ptr<IDataStorage> storage = FilledCache();
    for (auto _ : state) {
        double sum = 0.0;
        ZDataValue value;
        for (quint32 i = 0; i < kValueCount; ++i) {
            storage->GetValue(i, value);
            sum += value.number;
        }
        benchmark::DoNotOptimize(sum);
    }
    Bench::PerItem(state, kValueCount, "per_value");
}
BENCHMARK(ReadFromStorage)->Unit(benchmark::kMillisecond)->Iterations(3);

// Adds a block's numbers to the sum in order. Not inlined: inlined, the sum lives across the
// storage call, which may clobber every vector register, and the compiler then keeps it in memory
// inside the block loop too, so that a store and a reload per value would be measured.
Q_NEVER_INLINE double AddBlock(double sum, const QVector<ZDataValue>& block)
{
    for (const ZDataValue& value : block)
        sum += value.number;
    return sum;
}

// Reads in blocks, as bundles do.
void ReadBlocksFromStorage(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    const std::unique_ptr<IDataStorage> storage = FilledCache();
    QVector<ZDataValue> block;
    for (auto _ : state) {
        double sum = 0.0;
        for (quint32 first = 0; first < kValueCount; first += 4096) {
            quint32 n = 4096;
            storage->GetValues(first, n, block);
            sum = AddBlock(sum, block);
        }
        benchmark::DoNotOptimize(sum);
    }
    Bench::PerItem(state, kValueCount, "per_value");
}
BENCHMARK(ReadBlocksFromStorage)->Unit(benchmark::kMillisecond)->Iterations(3);

void ReferenceReadFromVector(benchmark::State& state)
{
    std::vector<double> numbers(kValueCount);
    for (quint32 i = 0; i < kValueCount; ++i)
        numbers[i] = i * 0.001;
    for (auto _ : state) {
        double sum = 0.0;
        for (quint32 i = 0; i < kValueCount; ++i)
            sum += numbers[i];
        benchmark::DoNotOptimize(sum);
    }
    Bench::PerItem(state, kValueCount, "per_value");
}
BENCHMARK(ReferenceReadFromVector)->Unit(benchmark::kMillisecond)->Iterations(3);

// A time column while recording: every new time stamp is appended and then looked up, which
// stays a bisection because appends keep the order state.
void AppendAndSearchLive(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    constexpr quint32 count = 1000000;
    for (auto _ : state) {
        ZDataCache cache(false);
        quint64 found = 0;
        for (quint32 i = 0; i < count; ++i) {
            cache.AppendValue(ZDataValue(i * 0.01));
            found += cache.FindIndex(ZDataValue(i * 0.005), true, true);
        }
        benchmark::DoNotOptimize(found);
    }
    Bench::PerItem(state, count, "per_value");
}
BENCHMARK(AppendAndSearchLive)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
