// Results kept as snapshot data: the pair of snapshot measurements made once per source and kind,
// one data set each per result, x values at bin centres in the source's base unit.
#include "data/bundles/data_bundle_fft.h"
#include "data/bundles/data_bundle_histogram.h"

#include "data/measurements/snapshot_measurement.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "tests/data/bundles/bundle_fixture.h"
#include "tests/support/data/test_units.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace BundleTest;

namespace {

// The dependent (or independent) values of a set.
std::vector<double> SnapshotColumn(const ZDataSet* set, bool independent = false)
{
    std::vector<double> numbers;
    if (!set)
        return numbers;
    for (quint32 i = 0; i < set->GetCount(); ++i) {
        ZDataValue v;
        if (independent)
            set->GetIndependentValue(i, v);
        else
            set->GetValue(i, v);
        numbers.push_back(v.ToDouble());
    }
    return numbers;
}

// A snapshot measurement that cannot make data sets (its storage could not be had).
class SetlessSnapshot : public ZSnapshotMeasurement {
public:
    using ZSnapshotMeasurement::ZSnapshotMeasurement;
    void CreateSnapshotDataSet(const QString&, QUuid&, qint32) override {}
};

class SnapshotStoringBundle : public ManyInputBundle {
public:
    using ZDataBundle::StoreResultAsSnapshot;
};

class ResultSnapshotTest : public BundleFixture {
protected:
    // Only the snapshot class: the run measurements stand in for the other classes' types.
    ResultSnapshotTest()
    {
        ZDataMakers::RegisterSourceClass<ZSnapshotMeasurement>(
            DataSourceType::SnapshotMeasurement,
            [this](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
                if (setless)
                    return std::make_unique<SetlessSnapshot>(recipe.id, recipe.values.value(0),
                                                             recipe.relatedId,
                                                             recipe.values.value(1));
                return std::make_unique<ZSnapshotMeasurement>(
                    recipe.id, recipe.values.value(0), recipe.relatedId, recipe.values.value(1));
            });
    }
    ~ResultSnapshotTest() override
    {
        for (ZData::IDataBundle* bundle : made)
            repository->DeleteDataBundle(bundle);
        ZDataMakers::UnregisterSource(DataSourceType::SnapshotMeasurement);
    }

    ZDataBundleHistogram* Histogram(const ZDataToken& token, qint32 unit)
    {
        ZData::IDataBundle* bundle = repository->CreateDataBundleHistogram(nullptr);
        made.push_back(bundle);
        auto* histogram = dynamic_cast<ZDataBundleHistogram*>(bundle);
        histogram->SetBinWidth(10.0);
        histogram->SetInputToken(0, token);
        histogram->SetInputUnit(0, unit);
        dynamic_cast<ZDataBundle*>(histogram->GetInnerBundle())->FlushChanges();
        histogram->Rebin();
        return histogram;
    }

    ZSnapshotMeasurement* Related(const ZDataSource& source, qint32 direction)
    {
        const QList<QUuid> ids = source.GetRelatedSources(0, direction);
        EXPECT_EQ(ids.size(), 1);
        return ids.isEmpty()
                   ? nullptr
                   : dynamic_cast<ZSnapshotMeasurement*>(repository->FindDataSource(ids.front()));
    }

    std::vector<ZData::IDataBundle*> made;
    bool setless = false;
};

TEST_F(ResultSnapshotTest, TwoHistogramsOfOneSourceShareOnePairWithASetEachAtBinCentres)
{
    TestUnits::Install();
    RunMeasurement* temperature = AddRunMeasurement(QStringLiteral("T"));
    temperature->SetUnits(TestUnits::Celsius, TestUnits::Celsius);
    const ZDataToken token = TokenOf(*temperature, AddRun(*temperature, {0, 1}, {0, 10}));
    // Binned in Celsius first (from -5), then in Fahrenheit (32 and 50): the range only widens.
    ZDataBundleHistogram* first = Histogram(token, TestUnits::Fahrenheit);
    ASSERT_EQ(InputValues(*first, 1), (std::vector<double>{0, 0, 0, 1, 0, 1}));
    ZDataBundleHistogram* second = Histogram(token, TestUnits::Fahrenheit);

    QUuid firstSet;
    QUuid secondSet;
    ASSERT_EQ(first->TakeScopeSnapshot(firstSet, 1, QStringLiteral("Histogram %1")), 0);
    ASSERT_EQ(second->TakeScopeSnapshot(secondSet, 2, QStringLiteral("Histogram %1")), 0);
    ASSERT_FALSE(firstSet.isNull());
    ASSERT_NE(firstSet, secondSet);

    ZSnapshotMeasurement* bins = Related(*temperature, 0);
    ZSnapshotMeasurement* counts = Related(*temperature, 1);
    ASSERT_NE(bins, nullptr);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(bins->GetSnapshotType(), 1);
    EXPECT_EQ(bins->GetLongName(), QStringLiteral("!T Bins!"));
    EXPECT_EQ(counts->GetLongName(), QStringLiteral("!T Counts!"));
    EXPECT_EQ(counts->GetGenericType(), 69);
    EXPECT_EQ(bins->GetRelatedSources(2, 1), QList<QUuid>{counts->GetEUID()});
    EXPECT_EQ(counts->GetRelatedSources(2, 0), QList<QUuid>{bins->GetEUID()});

    for (const auto& [id, name] : {std::pair{firstSet, QStringLiteral("Histogram 1")},
                                   std::pair{secondSet, QStringLiteral("Histogram 2")}}) {
        ZDataSet* x = bins->GetDataSet(id);
        ZDataSet* y = counts->GetDataSet(id);
        ASSERT_NE(x, nullptr);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(x->GetName(), name);
        EXPECT_EQ(SnapshotColumn(x, true), (std::vector<double>{0, 1, 2, 3, 4, 5}));
        const std::vector<double> centres = SnapshotColumn(x);
        ASSERT_EQ(centres.size(), 6u);
        // The centres 0, 10, ... 50 F, kept in Celsius.
        for (std::size_t i = 0; i < centres.size(); ++i)
            EXPECT_NEAR(centres[i], (10.0 * double(i) - 32) / 1.8, 1e-9) << i;
        EXPECT_EQ(SnapshotColumn(y), (std::vector<double>{0, 0, 0, 1, 0, 1}));
    }
}

TEST_F(ResultSnapshotTest, AnFftResultKeepsItsLinesWithIndicesAsIndependentValues)
{
    RunMeasurement* signal = AddRunMeasurement(QStringLiteral("S"));
    std::vector<double> times;
    std::vector<double> samples;
    for (int i = 0; i < 100; ++i) {
        times.push_back(i * 0.01);
        samples.push_back(std::sin(2 * 3.14159265358979 * 5 * i * 0.01));
    }
    ZData::IDataBundle* bundle = repository->CreateDataBundleFFT(nullptr);
    made.push_back(bundle);
    auto* fft = dynamic_cast<ZDataBundleFFT*>(bundle);
    fft->SetInputToken(1, TokenOf(*signal, AddRun(*signal, times, samples)));
    dynamic_cast<ZDataBundle*>(fft->GetInnerBundle())->FlushChanges();
    ASSERT_EQ(fft->GetCount(), 254);

    QUuid id;
    ASSERT_EQ(fft->TakeScopeSnapshot(id, 3, QStringLiteral("FFT %1")), 0);
    ZSnapshotMeasurement* frequencies = Related(*signal, 0);
    ZSnapshotMeasurement* amplitudes = Related(*signal, 1);
    ASSERT_NE(frequencies, nullptr);
    ASSERT_NE(amplitudes, nullptr);
    EXPECT_EQ(frequencies->GetSnapshotType(), 2);
    EXPECT_EQ(frequencies->GetBaseUnit(), 7936);
    EXPECT_EQ(amplitudes->GetLongName(), QStringLiteral("!FFT S!"));
    const std::vector<double> xs = SnapshotColumn(frequencies->GetDataSet(id));
    const std::vector<double> ys = SnapshotColumn(amplitudes->GetDataSet(id));
    ASSERT_EQ(xs.size(), 254u);
    ASSERT_EQ(ys.size(), 254u);
    EXPECT_EQ(SnapshotColumn(amplitudes->GetDataSet(id), true).back(), 253.0);
    for (int i : {0, 25, 253}) {
        ZDataValue x;
        ZDataValue y;
        ASSERT_EQ(fft->GetPoint(i, x, y), 0);
        EXPECT_EQ(xs[std::size_t(i)], x.ToDouble());
        EXPECT_EQ(ys[std::size_t(i)], y.ToDouble());
    }
}

TEST_F(ResultSnapshotTest, InFastMonitorTheNewestSamplesOfTheSignalAreKeptBesideTheSpectrum)
{
    struct Case {
        const char* name;
        qint32 mode;
        qint32 previous;
        bool keepsSignal;
    };
    const Case cases[] = {
        {"recording", 1, 0, false},
        {"fast monitor", 3, 0, true},
        {"after fast monitor", 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunMeasurement* signal = AddRunMeasurement(QStringLiteral("S"));
        std::vector<double> times;
        std::vector<double> samples;
        for (int i = 0; i < 600; ++i) {
            times.push_back(i * 0.01);
            samples.push_back(std::sin(2 * 3.14159265358979 * 5 * i * 0.01) + 0.001 * i);
        }
        ZData::IDataBundle* bundle = repository->CreateDataBundleFFT(nullptr);
        made.push_back(bundle);
        auto* fft = dynamic_cast<ZDataBundleFFT*>(bundle);
        fft->SetMaximumSampleSize(512);
        fft->SetInputToken(1, TokenOf(*signal, AddRun(*signal, times, samples)));
        dynamic_cast<ZDataBundle*>(fft->GetInnerBundle())->FlushChanges();
        ZData::DataCollectionEventArgs state;
        state.recordingState = c.mode;
        state.previousRecordingState = c.previous;
        repository->DataCollectionEvent.Raise(*repository, state);

        QUuid id;
        ASSERT_EQ(fft->TakeScopeSnapshot(id, 4, QStringLiteral("Signal %1")), 0);
        ZDataSet* kept = signal->FindDataSet(DataGroup::ScopeSnapshot, 4);
        if (!c.keepsSignal) {
            EXPECT_EQ(kept, nullptr);
            continue;
        }
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->GetName(), QStringLiteral("Signal 4"));
        EXPECT_EQ(SnapshotColumn(kept), std::vector<double>(samples.begin() + 88, samples.end()));
        EXPECT_EQ(SnapshotColumn(kept, true), std::vector<double>(times.begin() + 88, times.end()));
    }
}

TEST_F(ResultSnapshotTest, TypeZeroIsRefusedAndAResultWithoutSetsIsNoSuccess)
{
    RunMeasurement* source = AddRunMeasurement(QStringLiteral("A"));
    SnapshotStoringBundle bundle;
    bundle.AddInput(ZDataToken());
    bundle.AddInput(ZDataToken());
    QUuid id = QUuid::createUuid();
    EXPECT_EQ(bundle.StoreResultAsSnapshot(id, 0, 1, QStringLiteral("%1"), source, 0.0,
                                           bundle.GetInputAt(1), bundle.GetInputAt(0), nullptr,
                                           nullptr),
              int(ZData::InvalidValue));
    EXPECT_TRUE(source->GetRelatedSources(0, 0).isEmpty());
    EXPECT_TRUE(source->GetRelatedSources(0, 1).isEmpty());

    setless = true;
    EXPECT_EQ(bundle.StoreResultAsSnapshot(id, 1, 1, QStringLiteral("%1"), source, 0.0,
                                           bundle.GetInputAt(1), bundle.GetInputAt(0), nullptr,
                                           nullptr),
              int(ZData::StorageBufferError));
}

} // namespace
