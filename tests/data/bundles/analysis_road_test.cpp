// A recorded signal analysed end to end: a 5 Hz sine sampled at 100 Hz by a scripted sensor
// stream feeds an FFT and a histogram bundle made by the repository; both results are kept as
// snapshot data, which survive the repository's save and load, as the bundles survive theirs.
#include "data/bundles/bundle_classes.h"
#include "data/bundles/data_bundle_fft.h"
#include "data/bundles/data_bundle_histogram.h"
#include "data/measurements/snapshot_measurement.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/data/saved_experiment.h"
#include "tests/support/kestrom/scripted_stream.h"
#include "tests/support/worker_sync.h"

#include <QDomDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr double kRoadPi = 3.14159265358979323846;

std::vector<double> RoadValues(const ZData::IDataMeasurement* measurement, const QUuid& id)
{
    std::vector<double> numbers;
    const auto* snapshot = dynamic_cast<const ZSnapshotMeasurement*>(measurement);
    const ZDataSet* set = snapshot ? snapshot->GetDataSet(id) : nullptr;
    for (quint32 i = 0; set && i < set->GetCount(); ++i) {
        ZDataValue v;
        set->GetValue(i, v);
        numbers.push_back(v.ToDouble());
    }
    return numbers;
}

std::vector<double> RoadHeights(ZData::IDataBundle2D& bundle)
{
    std::vector<double> heights;
    for (int i = 0; i < bundle.GetCount(); ++i) {
        ZDataValue x;
        ZDataValue y;
        bundle.GetPoint(i, x, y);
        heights.push_back(y.ToDouble());
    }
    return heights;
}

} // namespace

class AnalysisRoad : public RunTest::RunFixture {
protected:
    AnalysisRoad()
    {
        RegisterDataBundleClasses();
        ZDataMakers::RegisterSourceClass<ZSnapshotMeasurement>(
            DataSourceType::SnapshotMeasurement,
            [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
                if (recipe.id.isNull())
                    return std::make_unique<ZSnapshotMeasurement>();
                return std::make_unique<ZSnapshotMeasurement>(
                    recipe.id, recipe.values.value(0), recipe.relatedId, recipe.values.value(1));
            });
        TestSupport::FakeSensor& sensor = NewSensor(1500);
        hardware = &NewHardware(sensor, QStringLiteral("Signal"));
        // 100 samples a second.
        hardware->samplePeriod = 0.01;
        measurement = Offer(*hardware);
    }
    ~AnalysisRoad() override
    {
        ZDataRepository::Shutdown();
        ZDataMakers::UnregisterSource(DataSourceType::SnapshotMeasurement);
        UnregisterDataBundleClasses();
    }

    ZDataToken MeasurementToken() const
    {
        return ZDataToken(measurement->GetEUID(), QUuid(), measurement->GetSourceType(), -1);
    }
    static void Flush(ZData::IDataBundle* inner)
    {
        dynamic_cast<ZDataBundle&>(*inner).FlushChanges();
    }

    TestSupport::CurrentThreadQueue queue;
    TestSupport::FakeMeasurement* hardware = nullptr;
    ZSensorMeasurement* measurement = nullptr;
};

TEST_F(AnalysisRoad, ASineIsAnalysedKeptAsSnapshotsAndSurvivesSaveAndLoad)
{
    auto* fft = dynamic_cast<ZDataBundleFFT*>(repository->CreateDataBundleFFT(nullptr));
    auto* histogram =
        dynamic_cast<ZDataBundleHistogram*>(repository->CreateDataBundleHistogram(nullptr));
    ASSERT_NE(fft, nullptr);
    ASSERT_NE(histogram, nullptr);
    histogram->SetBinWidth(0.25);
    fft->SetInputToken(1, MeasurementToken());
    histogram->SetInputToken(0, MeasurementToken());

    control->BeginRun(1, 1, QString(), 1, 0.0, false, std::numeric_limits<double>::max());
    TestSupport::Play(*hardware, root, {{TestSupport::StreamStep::Start, {}}});
    int rebinsAfterFirstBlock = 0;
    for (int block = 0; block < 6; ++block) {
        std::vector<Kestrom::DataPoint> points;
        for (int i = block * 100; i < (block + 1) * 100; ++i)
            points.push_back({i * 0.01, std::sin(2 * kRoadPi * 5 * i * 0.01)});
        TestSupport::Play(*hardware, root, {{TestSupport::StreamStep::Block, points}});
        Flush(fft->GetInnerBundle());
        Flush(histogram->GetInnerBundle());
        if (block == 0)
            rebinsAfterFirstBlock = histogram->GetFullRebinCount();
    }
    TestSupport::Play(*hardware, root, {{TestSupport::StreamStep::Stop, {}}});
    control->EndRun();
    Flush(fft->GetInnerBundle());
    Flush(histogram->GetInnerBundle());

    ASSERT_EQ(fft->GetCount(), 254);
    const double step = fft->GetXInterval();
    int peak = 0;
    const std::vector<double> spectrum = RoadHeights(*fft);
    for (int i = 1; i < int(spectrum.size()); ++i)
        if (spectrum[std::size_t(i)] > spectrum[std::size_t(peak)])
            peak = i;
    ZDataValue x;
    ZDataValue y;
    ASSERT_EQ(fft->GetPoint(peak, x, y), 0);
    EXPECT_NEAR(x.ToDouble(), 5.0, step) << "the peak lies within one line of 5 Hz";
    const std::vector<double> counts = RoadHeights(*histogram);
    double total = 0;
    for (double c : counts)
        total += c;
    EXPECT_EQ(total, 600.0);
    EXPECT_EQ(histogram->GetFullRebinCount(), rebinsAfterFirstBlock)
        << "recorded blocks inside the range are binned alone";

    QUuid fftSet;
    QUuid histogramSet;
    ASSERT_EQ(fft->TakeScopeSnapshot(fftSet, 1, QStringLiteral("FFT %1")), 0);
    ASSERT_EQ(histogram->TakeScopeSnapshot(histogramSet, 1, QStringLiteral("Histogram %1")), 0);
    const QList<QUuid> xs = measurement->GetRelatedSources(0, 0);
    const QList<QUuid> ys = measurement->GetRelatedSources(0, 1);
    ASSERT_EQ(xs.size(), 2);
    ASSERT_EQ(ys.size(), 2);
    std::map<QUuid, std::vector<double>> kept;
    for (const QUuid& id : xs + ys) {
        auto* snapshot = dynamic_cast<ZData::IDataMeasurement*>(repository->FindDataSource(id));
        ASSERT_NE(snapshot, nullptr);
        const QUuid set = dynamic_cast<ZSnapshotMeasurement*>(snapshot)->GetSnapshotType() == 2
                              ? fftSet
                              : histogramSet;
        kept[id] = RoadValues(snapshot, set);
        EXPECT_FALSE(kept[id].empty());
    }

    QDomDocument bundles;
    QDomElement fftElement = bundles.createElement(QStringLiteral("FFT"));
    QDomElement histogramElement = bundles.createElement(QStringLiteral("Histogram"));
    fft->Save(fftElement);
    histogram->Save(histogramElement);
    const std::vector<double> histogramHeights = counts;
    repository->DeleteDataBundle(fft);
    repository->DeleteDataBundle(histogram);

    const TestSupport::SavedExperiment saved =
        TestSupport::SavedExperiment::Take(*repository, m_work + QStringLiteral("/data"));
    repository->Clear();
    ASSERT_EQ(repository->FindDataSource(xs.front()), nullptr);
    saved.RestoreFiles();
    measurement = Offer(*hardware);
    repository->Load(saved.Element());

    for (const auto& [id, values] : kept) {
        auto* snapshot = dynamic_cast<ZSnapshotMeasurement*>(repository->FindDataSource(id));
        ASSERT_NE(snapshot, nullptr);
        const QUuid set = snapshot->GetSnapshotType() == 2 ? fftSet : histogramSet;
        EXPECT_EQ(RoadValues(snapshot, set), values);
    }

    auto* loadedFft = dynamic_cast<ZDataBundleFFT*>(repository->CreateDataBundleFFT(nullptr));
    auto* loadedHistogram =
        dynamic_cast<ZDataBundleHistogram*>(repository->CreateDataBundleHistogram(nullptr));
    loadedFft->Load(fftElement);
    loadedHistogram->Load(histogramElement);
    Flush(loadedFft->GetInnerBundle());
    Flush(loadedHistogram->GetInnerBundle());
    loadedFft->Recalculate();
    EXPECT_EQ(RoadHeights(*loadedFft), spectrum);
    EXPECT_EQ(RoadHeights(*loadedHistogram), histogramHeights);
    EXPECT_EQ(loadedHistogram->GetBinWidth(), 0.25);
}
