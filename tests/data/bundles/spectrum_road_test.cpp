// Spectra reaching a graph line, end to end: a spectrometer-like sensor delivers one spectrum of
// (pixel wavelength, intensity) points between each start and stop of sampling, and an x/y bundle
// made by the repository pairs the intensities with the bundle's own wavelength axis.
#include "data/bundles/bundle_classes.h"
#include "data/bundles/data_bundle_2d.h"
#include "data/bundles/data_input.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/kestrom/scripted_stream.h"
#include "tests/support/worker_sync.h"

#include <gtest/gtest.h>

#include <limits>

using TestSupport::Play;
using TestSupport::StreamStep;

namespace {

using SpectrumChanges =
    TestSupport::EventRecorder<ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&>;

constexpr int kPixels = 8;

std::vector<Kestrom::DataPoint> Spectrum(double base)
{
    std::vector<Kestrom::DataPoint> points;
    for (int k = 0; k < kPixels; ++k)
        points.push_back({400.0 + 25.0 * k, base + k});
    return points;
}

} // namespace

// The parameter is the sensor's answer to the hardware-state query: with no, no input of the
// bundle is the reference by its own word and the alignment falls back on the first aligned
// input that holds data.
class SpectrumRoad : public RunTest::RunFixture, public ::testing::WithParamInterface<bool> {
protected:
    SpectrumRoad()
    {
        RegisterDataBundleClasses();
        TestSupport::FakeSensor& sensor = NewSensor(1500);
        sensor.group3Flag = GetParam();
        hardware = &NewHardware(sensor, QStringLiteral("Intensity"));
        hardware->independentKind = 6;
        hardware->periodic = false;
        measurement = Offer(*hardware);
    }
    ~SpectrumRoad() override
    {
        ZDataRepository::Shutdown();
        UnregisterDataBundleClasses();
    }

    void RecordSpectrum(double base)
    {
        Play(
            *hardware, root,
            {{StreamStep::Start, {}}, {StreamStep::Block, Spectrum(base)}, {StreamStep::Stop, {}}});
    }

    TestSupport::CurrentThreadQueue queue;
    TestSupport::FakeMeasurement* hardware = nullptr;
    ZSensorMeasurement* measurement = nullptr;
};

TEST_P(SpectrumRoad, TwoSpectraAreDrawnAgainstTheirWavelengths)
{
    ASSERT_NE(measurement, nullptr);
    bool state = true;
    EXPECT_EQ(measurement->QueryHardwareState(state), GetParam());

    ZData::IDataBundle* bundle = repository->CreateDataBundle2D(nullptr);
    auto* xy = dynamic_cast<ZDataBundle2D*>(bundle);
    ASSERT_NE(xy, nullptr);
    EXPECT_EQ(bundle->GetAlignmentMode(), 3);
    bundle->SetInputToken(
        1, ZDataToken(measurement->GetEUID(), QUuid(), measurement->GetSourceType(), -1));
    // Each spectrum is a burst of its own: the bundle reads the newest.
    bundle->SetBurstMode(1);
    ASSERT_EQ(xy->ChooseXSource(), 0);
    ASSERT_EQ(bundle->GetInputSourceType(0), DataSourceType::WavelengthMeasurement);
    EXPECT_NE(bundle->GetInputSource(0), repository->GetMasterWavelength())
        << "the bundle draws against a wavelength axis of its own";

    control->BeginRun(1, 1, QString(), 1, 0.0, false, std::numeric_limits<double>::max());
    SpectrumChanges changed(bundle->BundleDataChanged);
    for (const double base : {10.0, 100.0}) {
        RecordSpectrum(base);
        xy->FlushChanges();
        ASSERT_FALSE(changed.Raises().empty()) << "spectrum " << base;
        EXPECT_EQ(changed.Last().args.FirstIndex, 0);
        EXPECT_EQ(changed.Last().args.LastIndex, kPixels - 1);
        EXPECT_EQ(bundle->GetCount(), kPixels);
    }

    int count = 100;
    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    ASSERT_EQ(xy->GetPoints(0, count, xs, ys), 0);
    ASSERT_EQ(count, kPixels);
    ASSERT_EQ(xs.size(), size_t(kPixels));
    ASSERT_EQ(ys.size(), size_t(kPixels));
    for (int k = 0; k < kPixels; ++k) {
        EXPECT_DOUBLE_EQ(xs[size_t(k)].ToDouble(), 400.0 + 25.0 * k) << k;
        EXPECT_DOUBLE_EQ(ys[size_t(k)].ToDouble(), 100.0 + k) << k;
    }
    ZDataValue x;
    ZDataValue y;
    EXPECT_EQ(xy->GetLastPoint(x, y), 0);
    EXPECT_DOUBLE_EQ(x.ToDouble(), 575.0);
    EXPECT_DOUBLE_EQ(y.ToDouble(), 107.0);
    control->EndRun();
    repository->DeleteDataBundle(bundle);
}

INSTANTIATE_TEST_SUITE_P(QueryAnswers, SpectrumRoad, ::testing::Bool());
