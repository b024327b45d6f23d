// The x-axis merge: the whole merge of two explicit sources of 1,000,000 points each (the
// storage chosen by FillDataSet, the values by UpdateDataSet), and live blocks of 1,000 points
// added to a 1,000,000-point merged set; each beside std::merge of the same numbers.
#include "bench/bench_support.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_services.h"
#include "data/repository/storage_factory.h"
#include "tests/support/data/plain_measurement.h"

#include <QHash>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr quint32 kPoints = 1000000;
constexpr quint32 kBlock = 1000;
// Blocks prepared for the live additions before the merged set is built again.
constexpr quint32 kPreparedBlocks = 2000;

// The repository as the axis asks it: the sources by identifier.
class BenchRepository : public IRepositoryServices {
public:
    BenchRepository() { SetRepositoryServices(this); }
    ~BenchRepository() override { SetRepositoryServices(nullptr); }

    ZData::IDataSource* FindSource(const QUuid& euid) const override
    {
        return sources.value(euid, nullptr);
    }
    void OnSourceLongNameChanged(ZData::IDataSource*, const QString&, const QString&) override {}
    void OnSourceSymbolNameChanged() override {}
    int GetUnitPreference() const override { return -1; }
    quint32 EstimateInitialCapacity(double) const override { return 1000; }
    void NotifyStorageError() override {}
    void CheckStopLimits(ZData::IDataSource*) override {}
    void AdvanceRunClock(double) override {}

    QHash<QUuid, ZData::IDataSource*> sources;
};

// A measurement of wavelengths with one set of the given x values under the run's id.
std::unique_ptr<TestSupport::PlainMeasurement> Source(BenchRepository& repository, const QUuid& run,
                                                      const std::vector<double>& xs)
{
    auto source = std::make_unique<TestSupport::PlainMeasurement>();
    source->SetIndependentVariableType(6);
    auto set = std::make_unique<ZDataSet>(
        run, 1, 1, false, 6,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, quint32(xs.size()), 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, quint32(xs.size()), 1e-9),
        source.get());
    QVector<ZDataValue> block;
    for (size_t first = 0; first < xs.size(); first += 100000) {
        block.resize(0);
        for (size_t i = first; i < std::min(xs.size(), first + 100000); ++i)
            block.append(ZDataValue(xs[i]));
        set->AppendValues(block, block, true);
    }
    source->AddDataSet(std::move(set));
    repository.sources.insert(source->GetEUID(), source.get());
    return source;
}

std::vector<double> Rising(quint32 count, double start, double step)
{
    std::vector<double> xs(count);
    for (quint32 i = 0; i < count; ++i)
        xs[i] = start + i * step;
    return xs;
}

struct MergeScene {
    MergeScene()
    {
        Bench::UseTemporaryWorkingFolder();
        evens = Rising(kPoints, 0.0, 2.0);
        odds = Rising(kPoints, 1.0, 2.0);
        first = Source(repository, run, evens);
        second = Source(repository, run, odds);
        // Held in a bulk change, so that only the benchmark fills and merges.
        axis.BeginBulkChange();
        axis.AddAssociation(first->GetDataToken());
        axis.AddAssociation(second->GetDataToken());
        if (axis.CountAssociations() != 2)
            qFatal("independent_merge_bench: the sources were not associated");
    }

    BenchRepository repository;
    QUuid run = QUuid::createUuid();
    std::vector<double> evens;
    std::vector<double> odds;
    std::unique_ptr<TestSupport::PlainMeasurement> first;
    std::unique_ptr<TestSupport::PlainMeasurement> second;
    ZWavelengthMeasurement axis{QUuid::createUuid()};
};

MergeScene& SharedMerge()
{
    static MergeScene scene;
    return scene;
}

void FillAndUpdateTwoSources(benchmark::State& state)
{
    MergeScene& scene = SharedMerge();
    for (auto _ : state) {
        scene.axis.FillDataSet(scene.run, 1, 1, QString(), false);
        scene.axis.RefreshDataSet(scene.run);
    }
    const ZDataSet* merged = scene.axis.GetDataSet(scene.run);
    if (!merged || merged->GetFullCount() != 2 * kPoints)
        state.SkipWithError("the merged set does not hold every value");
    Bench::PerItem(state, 2 * kPoints, "per_point");
}
BENCHMARK(FillAndUpdateTwoSources)->Unit(benchmark::kMillisecond);

void ReferenceStdMergeTwoSources(benchmark::State& state)
{
    MergeScene& scene = SharedMerge();
    std::vector<double> merged(2 * kPoints);
    for (auto _ : state) {
        std::merge(scene.evens.begin(), scene.evens.end(), scene.odds.begin(), scene.odds.end(),
                   merged.begin());
        benchmark::DoNotOptimize(merged.data());
    }
    Bench::PerItem(state, 2 * kPoints, "per_point");
}
BENCHMARK(ReferenceStdMergeTwoSources)->Unit(benchmark::kMillisecond);

// A merged set of 1,000,000 points and, apart from it, a set of the blocks that follow.
struct LiveScene {
    LiveScene()
    {
        Bench::UseTemporaryWorkingFolder();
        recorded = Rising(kPoints, 0.0, 1.0);
        source = Source(repository, run, recorded);
        following = Source(repository, QUuid::createUuid(),
                           Rising(kBlock * kPreparedBlocks, double(kPoints), 1.0));
        followingSet = following->GetDataSet(following->GetLatestDataSetId(1));
        axis.AddAssociation(source->GetDataToken());
        Rebuild();
    }
    // The merged set back at 1,000,000 points.
    void Rebuild()
    {
        axis.FillDataSet(run, 1, 1, QString(), false);
        axis.RefreshDataSet(run);
        own = axis.GetDataSet(run);
        if (!own || own->GetFullCount() != kPoints)
            qFatal("independent_merge_bench: the merged set was not built");
        nextBlock = 0;
    }

    BenchRepository repository;
    QUuid run = QUuid::createUuid();
    std::vector<double> recorded;
    std::unique_ptr<TestSupport::PlainMeasurement> source;
    std::unique_ptr<TestSupport::PlainMeasurement> following;
    ZDataSet* followingSet = nullptr;
    ZWavelengthMeasurement axis{QUuid::createUuid()};
    ZDataSet* own = nullptr;
    quint32 nextBlock = 0;
};

LiveScene& SharedLive()
{
    static LiveScene scene;
    return scene;
}

void AddSourcePointsBlocks(benchmark::State& state)
{
    LiveScene& scene = SharedLive();
    for (auto _ : state) {
        if (scene.nextBlock == kPreparedBlocks) {
            state.PauseTiming();
            scene.Rebuild();
            state.ResumeTiming();
        }
        const quint32 first = scene.nextBlock++ * kBlock;
        scene.axis.AddSourcePoints(scene.own, scene.followingSet, first, first + kBlock - 1);
    }
    if (scene.own->GetFullCount() != kPoints + scene.nextBlock * kBlock)
        state.SkipWithError("a block was not added");
    Bench::PerItem(state, kBlock, "per_point");
}
BENCHMARK(AddSourcePointsBlocks)->Unit(benchmark::kMicrosecond);

void ReferenceStdMergeBlockIntoSet(benchmark::State& state)
{
    LiveScene& scene = SharedLive();
    const std::vector<double> block = Rising(kBlock, double(kPoints), 1.0);
    std::vector<double> merged(kPoints + kBlock);
    for (auto _ : state) {
        std::merge(scene.recorded.begin(), scene.recorded.end(), block.begin(), block.end(),
                   merged.begin());
        benchmark::DoNotOptimize(merged.data());
    }
    Bench::PerItem(state, kBlock, "per_point");
}
BENCHMARK(ReferenceStdMergeBlockIntoSet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
