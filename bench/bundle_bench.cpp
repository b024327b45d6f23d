// The data bundle's heavy paths: an aligned two-input bundle of 1,000,000 points per input rebuilt
// step by step until drained, beside a plain two-pointer merge of the two time columns; and one
// statistics pass over 1,000,000 points read in blocks of 10,000, beside plain summing loops.
#include "bench/bench_support.h"
#include "data/bundles/data_bundle_base.h"
#include "data/bundles/data_input.h"
#include "data/bundles/data_stats.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/support/data/plain_measurement.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr quint32 kPoints = 1000000;
constexpr quint32 kBlock = 10000;
constexpr int kUnaligned = 1;
constexpr int kInterpolated = 3;
// The source type of the plain measurement.
constexpr qint32 kPlainType = 1011;

// Both inputs sample every millisecond, as two sensors recorded together.
double SampleTime(quint32 i)
{
    return double(i) * 0.001;
}

// A run set of a plain measurement holding the points, filled in blocks.
ZDataSet* AddRunSet(TestSupport::PlainMeasurement& measurement, const QUuid& run)
{
    auto set = std::make_unique<ZDataSet>(
        run, 1, ZDataSet::kRunGroup, false, ZDataSet::kTimeIndependent,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9), &measurement);
    ZDataSet* added = set.get();
    QVector<ZDataValue> xs(static_cast<int>(kBlock));
    QVector<ZDataValue> ys(static_cast<int>(kBlock));
    for (quint32 first = 0; first < kPoints; first += kBlock) {
        for (quint32 k = 0; k < kBlock; ++k) {
            xs[int(k)] = ZDataValue(SampleTime(first + k));
            ys[int(k)] = ZDataValue(double((first + k) % 977));
        }
        added->AppendValues(xs, ys);
    }
    measurement.AddDataSet(std::move(set));
    return added;
}

class TwoInputBundle : public ZDataBundle {
public:
    TwoInputBundle() : ZDataBundle(nullptr) {}
    int GetBundleType() const override { return 2; }
    ZData::IDataBundle* GetDataBundle() override { return this; }
};

// The repository with two measurements of one run, and an aligned bundle over them (its
// statistics off, so that no worker reads beside the steps).
struct AlignedScene {
    AlignedScene()
    {
        Bench::UseTemporaryWorkingFolder();
        ZDataMakers::RegisterSourceClass<TestSupport::PlainMeasurement>(
            kPlainType, [](const ZSourceRecipe& recipe) {
                return std::make_unique<TestSupport::PlainMeasurement>(recipe.id);
            });
        ZDataRepository::Initialize();
        ZDataRepository* repository = ZDataRepository::Instance();
        const QUuid run = QUuid::createUuid();
        auto* first = new TestSupport::PlainMeasurement;
        auto* second = new TestSupport::PlainMeasurement;
        for (TestSupport::PlainMeasurement* m : {first, second}) {
            m->SetIndependentVariableType(1);
            if (!repository->AddDataSource(m))
                qFatal("bundle_bench: the repository refused a measurement");
        }
        const ZDataSet* a = AddRunSet(*first, run);
        const ZDataSet* b = AddRunSet(*second, run);
        bundle = std::make_unique<TwoInputBundle>();
        bundle->DisableStatistics();
        bundle->SetAlignmentMode(kInterpolated);
        bundle->AddInput(ZDataToken(first->GetEUID(), a->GetDataSetID(), kPlainType, -1));
        bundle->AddInput(ZDataToken(second->GetEUID(), b->GetDataSetID(), kPlainType, -1));
        for (quint32 i = 0; i < kPoints; ++i) {
            firstTimes.push_back(SampleTime(i));
            secondTimes.push_back(SampleTime(i));
        }
    }

    std::unique_ptr<TwoInputBundle> bundle;
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
};

// Made on first use and taken apart before the repository that holds its measurements.
std::unique_ptr<AlignedScene> g_alignedScene;

AlignedScene& Scene()
{
    if (!g_alignedScene)
        g_alignedScene = std::make_unique<AlignedScene>();
    return *g_alignedScene;
}

// Every step of the bundle's queue until it is empty: the steps and the longest of them.
struct DrainedSteps {
    std::size_t steps = 0;
    double longestMs = 0.0;
};

DrainedSteps ProcessUntilDrained(TwoInputBundle& bundle)
{
    using Clock = std::chrono::steady_clock;
    DrainedSteps drained;
    while (!bundle.GetChangeQueue().empty()) {
        const Clock::time_point start = Clock::now();
        bundle.ProcessStep();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        drained.longestMs = std::max(drained.longestMs, ms);
        ++drained.steps;
    }
    return drained;
}

// How long one input takes to load its read window (values and times through its chain), the
// median of loads spread over the run: the work a step may finish after its budget has run out.
double ReadWindowLoadMs(TwoInputBundle& bundle)
{
    using Clock = std::chrono::steady_clock;
    ZDataInput& input = *bundle.GetInputAt(0);
    std::vector<double> loads;
    for (quint32 index = 0; index < kPoints; index += kPoints / 25) {
        // Each index lies outside the window the read before loaded.
        ZDataValue time;
        const Clock::time_point start = Clock::now();
        input.GetIndependentValue(index, time);
        loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(loads.begin(), loads.begin() + std::ptrdiff_t(loads.size() / 2), loads.end());
    return loads[loads.size() / 2];
}

// freshStorage: every pass starts over new reference storages, as the first alignment after a
// long run is reopened does (the bundle is first made unaligned, which lets go of them, outside
// the timing); otherwise passes after the first reuse the storages the pass before filled.
void AlignedRebuildUntilDrained(benchmark::State& state, bool freshStorage)
{
    TwoInputBundle& bundle = *Scene().bundle;
    double longestMs = 0.0;
    std::size_t steps = 0;
    for (auto _ : state) {
        if (freshStorage) {
            state.PauseTiming();
            bundle.SetAlignmentMode(kUnaligned);
            ProcessUntilDrained(bundle);
            state.ResumeTiming();
            bundle.SetAlignmentMode(kInterpolated);
        } else {
            bundle.Rebuild(ZDataBundle::AlignmentModeChanged);
        }
        const DrainedSteps drained = ProcessUntilDrained(bundle);
        steps = drained.steps;
        longestMs = std::max(longestMs, drained.longestMs);
    }
    if (bundle.GetEffectiveAlignmentMode() != kInterpolated || bundle.GetCount() != int(kPoints))
        state.SkipWithError("the bundle did not align every point");
    state.counters["steps"] = double(steps);
    state.counters["longest_step_ms"] = longestMs;
    state.counters["read_window_ms"] = ReadWindowLoadMs(bundle);
    Bench::PerItem(state, kPoints, "per_point");
}
// One pass, as the user meets it: the first alignment over storages that hold no page yet.
BENCHMARK_CAPTURE(AlignedRebuildUntilDrained, first_pass, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(AlignedRebuildUntilDrained, repeated, false)->Unit(benchmark::kMillisecond);

// Merges the two time columns with two pointers, as the reference walks its times and looks
// each up in the other input.
void ReferenceTwoPointerMerge(benchmark::State& state)
{
    const AlignedScene& scene = Scene();
    std::vector<double> merged;
    merged.reserve(scene.firstTimes.size() + scene.secondTimes.size());
    for (auto _ : state) {
        merged.clear();
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < scene.firstTimes.size() && j < scene.secondTimes.size()) {
            if (scene.firstTimes[i] <= scene.secondTimes[j])
                merged.push_back(scene.firstTimes[i++]);
            else
                merged.push_back(scene.secondTimes[j++]);
        }
        merged.insert(merged.end(), scene.firstTimes.begin() + std::ptrdiff_t(i),
                      scene.firstTimes.end());
        merged.insert(merged.end(), scene.secondTimes.begin() + std::ptrdiff_t(j),
                      scene.secondTimes.end());
        benchmark::DoNotOptimize(merged.data());
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(ReferenceTwoPointerMerge)->Unit(benchmark::kMillisecond);

// Statistics ------------------------------------------------------------------------------------

// One user set of a plain measurement read through a bundle input.
struct StatsScene {
    StatsScene()
    {
        Bench::UseTemporaryWorkingFolder();
        auto owned = std::make_unique<ZDataSet>(
            QUuid::createUuid(), 1, 2, false, ZDataSet::kTimeIndependent,
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9),
            &measurement);
        set = owned.get();
        QVector<ZDataValue> xs(static_cast<int>(kBlock));
        QVector<ZDataValue> ys(static_cast<int>(kBlock));
        for (quint32 first = 0; first < kPoints; first += kBlock) {
            for (quint32 k = 0; k < kBlock; ++k) {
                xs[int(k)] = ZDataValue(double(first + k));
                ys[int(k)] = ZDataValue(double((first + k) % 1013) * 0.5);
                values.push_back(ys[int(k)].number);
            }
            set->AppendValues(xs, ys);
        }
        measurement.AddDataSet(std::move(owned));
        input.SetSource(&measurement, set->GetDataSetID(), false);
        if (!input.IsConnected() || input.GetCount() != kPoints)
            qFatal("bundle_bench: the statistics input is not bound");
    }

    TestSupport::PlainMeasurement measurement;
    ZDataSet* set = nullptr;
    ZDataInput input{nullptr};
    std::vector<double> values;
};

StatsScene& Stats()
{
    static StatsScene scene;
    return scene;
}

// Receives the worker's results on the worker's thread (no thread here has a message queue).
struct PassWatcher {
    void OnResults(ZDataStatsCompleteArgs& record)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!record.complete)
            return;
        count = record.results[ZDataStatsAccumulator::Count].ToDouble();
        done = true;
        changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return done; });
        done = false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    double count = 0.0;
};

void StatisticsPass(benchmark::State& state)
{
    StatsScene& scene = Stats();
    PassWatcher watcher;
    ZDataStatsCalculation worker(QStringLiteral("bench"));
    worker.SetCompletion(
        std::make_unique<ZDataStatsCalculation::Completion>(&watcher, &PassWatcher::OnResults));
    worker.SetInput(&scene.input, nullptr, 0);
    for (auto _ : state) {
        worker.Request(ZDataStatsCalculation::kFullRequest);
        watcher.Wait();
    }
    if (watcher.count != double(kPoints))
        state.SkipWithError("the pass did not count every point");
    worker.SetCompletion(nullptr);
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(StatisticsPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain sums a statistics pass keeps: sum, sum of squares and the extremes.
struct PlainSums {
    void Add(double y)
    {
        sum += y;
        squares += y * y;
        low = std::min(low, y);
        high = std::max(high, y);
    }
    double Total() const { return sum + squares + low + high; }

    double sum = 0.0;
    double squares = 0.0;
    double low = std::numeric_limits<double>::max();
    double high = -std::numeric_limits<double>::max();
};

// The same blocks read through the input and summed by a plain loop.
void ReferenceBlocksSummed(benchmark::State& state)
{
    StatsScene& scene = Stats();
    QVector<ZDataValue> block;
    for (auto _ : state) {
        PlainSums sums;
        for (quint32 first = 0; first < kPoints; first += kBlock) {
            quint32 count = kBlock;
            scene.input.GetValues(first, count, block);
            for (const ZDataValue& v : block)
                sums.Add(v.number);
        }
        benchmark::DoNotOptimize(sums.Total());
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(ReferenceBlocksSummed)->Unit(benchmark::kMillisecond);

// A plain summing loop over the values held in one array.
void ReferenceSummingLoop(benchmark::State& state)
{
    const std::vector<double>& values = Stats().values;
    for (auto _ : state) {
        PlainSums sums;
        for (const double y : values)
            sums.Add(y);
        benchmark::DoNotOptimize(sums.Total());
    }
    Bench::PerItem(state, kPoints, "per_point");
}
BENCHMARK(ReferenceSummingLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int result = Bench::RunAll(argc, argv);
    g_alignedScene.reset();
    if (ZDataRepository::Instance())
        ZDataRepository::Shutdown();
    ZDataMakers::UnregisterSource(kPlainType);
    return result;
}
