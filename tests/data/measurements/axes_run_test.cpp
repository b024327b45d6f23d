// The repository's bound x axes, end to end: runs recorded through the repository's run control
// from scripted sensors, a spectrometer-like one whose x values are wavelengths and whose spectra
// each lie between a start and a stop of sampling, and one sampled over time at an even period.
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_set.h"
#include "tests/data/repository/run_fixture.h"

#include <limits>

namespace {

using namespace RunTest;

// Given to BeginRun as its last argument: the largest finite double, which no time in these tests
// comes near.
constexpr double kOpenEnd = std::numeric_limits<double>::max();

std::vector<double> Column(const ZDataSet& set, bool independent)
{
    std::vector<double> numbers;
    QVector<ZDataValue> values;
    // The full count goes with the full reads below. They also reach the rows of a set under a
    // replay limit, which the playback test relies on.
    quint32 count = set.GetFullCount();
    const quint32 code = independent ? set.GetIndependentValuesFull(0, count, values)
                                     : set.GetValuesFull(0, count, values);
    // ASSERT cannot be used in a function that returns a value, so a failed read is reported and
    // the helper goes on.
    EXPECT_EQ(code, ZData::NoError);
    for (const ZDataValue& v : values)
        numbers.push_back(v.ToDouble());
    return numbers;
}

class IndependentAxesRunTest : public RunFixture {
protected:
    // Begins a run through the run control; its identifier.
    QUuid Begin(qint32 number)
    {
        control->BeginRun(1, number, QString(), 1, 0.0, false, kOpenEnd);
        return repository->GetRunState().runId;
    }
};

TEST_F(IndependentAxesRunTest, TheBoundWavelengthAxisHoldsEachRunsWavelengths)
{
    TestSupport::FakeSensor& sensor = NewSensor(1600);
    TestSupport::FakeMeasurement& spectrometer = NewHardware(sensor, QStringLiteral("Intensity"));
    // The same 6 is expected back as the independent variable type of the sets the axes make.
    spectrometer.independentKind = 6;
    spectrometer.periodic = false;
    ZSensorMeasurement* intensity = Offer(spectrometer);
    ASSERT_NE(intensity, nullptr);
    // Kind 4 has to yield a wavelength axis, as kind 1 yields a time axis in the other tests. The
    // cast gives null for any other type.
    auto* axis =
        dynamic_cast<ZWavelengthMeasurement*>(repository->CreateIndependentMeasurement(4, nullptr));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->GetMaster(), repository->GetMasterWavelength());
    axis->AddAssociation(intensity->GetDataToken());
    ASSERT_EQ(axis->CountAssociations(), 1);

    // Unevenly spaced, with steps of 50.5, 49.75 and 99.75, so no single interval could describe
    // them.
    const std::vector<double> wavelengths{400.0, 450.5, 500.25, 600.0};
    QList<QUuid> runs;
    for (qint32 number : {1, 2}) {
        runs.append(Begin(number));
        // All three spectra repeat the same wavelengths. The axis has to end up with those four
        // points per run, not twelve.
        for (int spectrum = 0; spectrum < 3; ++spectrum) {
            // Each intensity tells its run and spectrum: in run 2, spectrum 1, the point at 400
            // has 200 + 1 + 0.4 = 201.4.
            std::vector<Kestrom::DataPoint> points;
            for (double x : wavelengths)
                points.push_back({x, 100.0 * number + spectrum + x / 1000.0});
            spectrometer.Start(root);
            // A spectrum may come in more than one block.
            Stream(spectrometer, {points.begin(), points.begin() + 1});
            // The first block brings one point and this one the other three, all before the stop
            // that closes the spectrum.
            Stream(spectrometer, {points.begin() + 1, points.end()});
            spectrometer.Stop(root);
        }
        control->EndRun();
    }

    // The master wavelength axis begins each run before the sensor makes its set: it makes its
    // own once the run's events go out.
    for (ZWavelengthMeasurement* wavelength : {axis, repository->GetMasterWavelength()}) {
        SCOPED_TRACE(wavelength == axis ? "bound" : "master");
        // One ordinary set for each of the two runs, however many spectra a run had.
        EXPECT_EQ(wavelength->CountDataSets(ZData::IDataMeasurement::kOrdinarySets), 2);
        for (const QUuid& run : runs) {
            const ZDataSet* own = wavelength->GetDataSet(run);
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(Column(*own, true), wavelengths);
            // An axis is its own independent, so both columns hold the same wavelengths.
            EXPECT_EQ(Column(*own, false), wavelengths);
            EXPECT_EQ(own->GetIndependentVariableType(), 6);
            EXPECT_FALSE(own->IsCollecting());
        }
    }
}

TEST_F(IndependentAxesRunTest, TheBoundTimeAxisHoldsAnEvenlySpacedRunAndTracksItLive)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& thermometer = NewHardware(sensor, QStringLiteral("Temperature"));
    thermometer.samplePeriod = 0.5;
    ZSensorMeasurement* temperature = Offer(thermometer);
    ASSERT_NE(temperature, nullptr);
    auto* axis =
        dynamic_cast<ZTimeMeasurement*>(repository->CreateIndependentMeasurement(1, nullptr));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->GetMaster(), repository->GetMasterTime());
    // Gives the axis a placeholder association with the master. Adding the real one below replaces
    // it, so the count stays at 1 instead of rising to 2.
    axis->AssociateWithMasterIfUnassociated();
    ASSERT_EQ(axis->CountAssociations(), 1);
    EXPECT_EQ(axis->GetAssociation(0)->GetSourceId(), repository->GetMasterTime()->GetEUID());
    axis->AddAssociation(temperature->GetDataToken());
    ASSERT_EQ(axis->CountAssociations(), 1) << "the placeholder went";

    const QUuid run = Begin(1);
    // The sensor's set is there as soon as the run has begun, before any sampling starts.
    const ZDataSet* recorded = temperature->GetDataSet(run);
    ASSERT_NE(recorded, nullptr);
    // A bundle following the run tracks its set; the axis's automatic set merges it.
    axis->SetAssociationTrackedDataSet(temperature->GetDataToken(), run);
    thermometer.Start(root);
    // Six samples come in blocks of three, one and two. The even step has to hold across the
    // borders too, as from 1.0 to 1.5.
    Stream(thermometer, {{0.0, 20.0}, {0.5, 20.5}, {1.0, 21.0}});
    Stream(thermometer, {{1.5, 21.5}});
    Stream(thermometer, {{2.0, 22.0}, {2.5, 22.5}});
    thermometer.Stop(root);
    control->EndRun();

    const std::vector<double> times{0.0, 0.5, 1.0, 1.5, 2.0, 2.5};
    ASSERT_EQ(Column(*recorded, true), times);
    const ZDataSet* own = axis->GetDataSet(run);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Column(*own, true), times);
    EXPECT_EQ(Column(*own, false), times);
    ASSERT_NE(own->GetSegment(0), nullptr);
    // Evenly spaced times are kept as an interval: with a step of 0.5 from 0, row 5 is 2.5.
    EXPECT_EQ(own->GetSegment(0)->GetIndependentStorage()->GetStorageType(), kIntervalStorage);
    EXPECT_EQ(own->GetSegment(0)->GetIndependentStorage()->GetInterval(), 0.5);
    EXPECT_TRUE(axis->IsFixedRate());

    // The test associates the sensor with the bound axis only, yet the master has to hold the same
    // times.
    const ZDataSet* master = repository->GetMasterTime()->GetDataSet(run);
    ASSERT_NE(master, nullptr) << "the master time holds the run too";
    EXPECT_EQ(Column(*master, true), times);

    // Found under a fixed identifier instead of the run's. It has the run's times because the
    // run's set was tracked before the samples came.
    const ZDataSet* automatic = axis->GetDataSet(ZDataMeasurement::kAutomaticDataSetId);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(Column(*automatic, true), times);
    EXPECT_EQ(automatic->GetSegment(0)->GetIndependentStorage()->GetStorageType(),
              kIntervalStorage);
}

TEST_F(IndependentAxesRunTest, AnAxisMadeWhileARunPlaysBackReplaysItToo)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& thermometer = NewHardware(sensor, QStringLiteral("Temperature"));
    ZSensorMeasurement* temperature = Offer(thermometer);
    ASSERT_NE(temperature, nullptr);
    const QUuid run = Begin(1);
    thermometer.Start(root);
    Stream(thermometer, {{0.0, 20.0}, {0.5, 20.5}, {1.0, 21.0}});
    thermometer.Stop(root);
    control->EndRun();

    // Playback starts before the axis exists, so the axis has to take up the replay as it builds
    // its set.
    control->BeginPlayback(1, 1);
    auto* axis =
        dynamic_cast<ZTimeMeasurement*>(repository->CreateIndependentMeasurement(1, nullptr));
    ASSERT_NE(axis, nullptr);
    axis->AddAssociation(temperature->GetDataToken());
    ZDataSet* own = axis->GetDataSet(run);
    ASSERT_NE(own, nullptr);
    // The limit does not hide the points from the check below, because Column uses the full reads.
    EXPECT_TRUE(own->IsReplayLimited());
    EXPECT_EQ(Column(*own, true), (std::vector<double>{0.0, 0.5, 1.0}));

    control->EndPlayback();
    // The pointer from before is used again: ending the playback lifts the limit on the very set
    // the axis made during it.
    EXPECT_FALSE(own->IsReplayLimited());
    EXPECT_EQ(own->GetCount(), 3u);
}

} // namespace
