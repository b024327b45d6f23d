// Data values on the hot paths: reading stored records with their validity test, and value
// arithmetic, each beside the same work on plain doubles.
#include "foundation/data_value.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int pointCount = 1 << 16;

std::vector<unsigned char> StoredRecords()
{
    std::vector<unsigned char> bytes(pointCount * ZDataValue::RecordSize);
    for (int i = 0; i < pointCount; ++i) {
        ZDataValue value(i % 97 == 0 ? ZDataValue::ExcludedFlag : 0u, i * 0.5);
        if (i % 101 == 0)
            value.Clear();
        value.Serialize(bytes.data() + i * ZDataValue::RecordSize);
    }
    return bytes;
}

// What a data-set reader does per point: copy the record out with the zero offset and skip the
// ones that are not valid.
void ReadValidRecords(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = StoredRecords();
    for (auto _ : state) {
        double sum = 0.0;
        ZDataValue value;
        for (int i = 0; i < pointCount; ++i) {
            value.DeserializeWithOffset(bytes.data() + i * ZDataValue::RecordSize, 0.25);
            if (value.IsValid())
                sum += value.number;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}
BENCHMARK(ReadValidRecords);

void ReferenceSumOfDoubles(benchmark::State& state)
{
    std::vector<double> numbers(pointCount);
    for (int i = 0; i < pointCount; ++i)
        numbers[i] = i * 0.5;
    for (auto _ : state) {
        double sum = 0.0;
        for (double x : numbers)
            sum += x + 0.25;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}
BENCHMARK(ReferenceSumOfDoubles);

// The calculator's inner loop: a * b + c over values, with the header rules.
void ValueArithmetic(benchmark::State& state)
{
    std::vector<ZDataValue> a(pointCount), b(pointCount), out(pointCount);
    for (int i = 0; i < pointCount; ++i) {
        a[i] = ZDataValue(i * 0.5);
        b[i] = ZDataValue(ZDataValue::SelectedFlag, 1.0 + i);
    }
    const ZDataValue c(3.0);
    for (auto _ : state) {
        for (int i = 0; i < pointCount; ++i)
            out[i] = a[i] * b[i] + c;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}
BENCHMARK(ValueArithmetic);

void ReferenceDoubleArithmetic(benchmark::State& state)
{
    std::vector<double> a(pointCount), b(pointCount), out(pointCount);
    for (int i = 0; i < pointCount; ++i) {
        a[i] = i * 0.5;
        b[i] = 1.0 + i;
    }
    for (auto _ : state) {
        for (int i = 0; i < pointCount; ++i)
            out[i] = a[i] * b[i] + 3.0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}
BENCHMARK(ReferenceDoubleArithmetic);

} // namespace

BENCHMARK_MAIN();
