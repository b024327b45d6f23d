// The measurement side of a recording, end to end: the repository's run control on two sensor
// measurements, one sampled over time and one delivering spectra as frames, each fed by a
// scripted hardware stream; a reader that follows each new run set as a display would; and the
// end of the run.
#include "tests/data/measurements/measurement_fixture.h"

#include "tests/support/kestrom/scripted_stream.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

using namespace MeasurementTest;
using TestSupport::Play;
using TestSupport::StreamStep;

namespace {

// Follows the run sets a measurement adds, as a display does: every announced range is read
// back when the announcement arrives.
class RunFollower : public ZEventHandlerHost {
public:
    explicit RunFollower(ZData::IDataMeasurement& measurement)
    {
        measurement.DataSetAdded.AddDelegate(this, &RunFollower::OnAdded);
    }

    void OnAdded(ZData::IDataMeasurement*, ZData::ZDataSetAddedEventArgs& args)
    {
        added.push_back(args.dataSet);
        args.dataSet->AsDataRead()->DataChanged.AddDelegate(this, &RunFollower::OnChanged);
    }

    void OnChanged(ZData::IDataRead* read, ZData::ZDataChangedEventArgs& args)
    {
        ranges.push_back({args.first, args.last, args.kind});
        QVector<ZDataValue> values;
        quint32 count = quint32(args.last - args.first + 1);
        ASSERT_EQ(read->GetValues(quint32(args.first), count, values), ZData::NoError);
        for (const ZDataValue& v : values)
            seen.push_back(v.ToDouble());
    }

    std::vector<ZDataSet*> added;
    std::vector<std::array<qint32, 3>> ranges;
    std::vector<double> seen;
};

std::vector<double> CurrentFrame(const ZDataSet& set)
{
    QVector<ZDataValue> values;
    quint32 count = 10000;
    set.GetCurrentSegmentValues(0, count, values);
    std::vector<double> numbers;
    for (const ZDataValue& v : values)
        numbers.push_back(v.ToDouble());
    return numbers;
}

std::vector<Kestrom::DataPoint> Spectrum(double level)
{
    return {{400.0, level}, {500.0, level + 1}, {600.0, level + 2}};
}

} // namespace

class RecordingRoad : public MeasurementFixture {
protected:
    RecordingRoad()
    {
        thermometer.sensor = &sensor;
        thermometer.samplePeriod = 0.5;
        spectrometer.sensor = &sensor;
        spectrometer.independentKind = 6; // wavelengths, not times
        spectrometer.periodic = false;
        temperature.AttachHardwareMeasurement(&thermometer);
        intensity.AttachHardwareMeasurement(&spectrometer);
    }

    // One step of run control on both measurements, delivered once both have taken it.
    template <typename Step>
    void RunControl(Step step)
    {
        for (ZSensorMeasurement* m : {&temperature, &intensity})
            m->DeferDataSetEvents();
        for (ZSensorMeasurement* m : {&temperature, &intensity})
            step(*m);
        for (ZSensorMeasurement* m : {&temperature, &intensity})
            m->DeliverDeferredEvents();
    }

    TestSupport::FakeKestrom root;
    TestSupport::FakeSensor sensor;
    TestSupport::FakeMeasurement thermometer;
    TestSupport::FakeMeasurement spectrometer;
    ZSensorMeasurement temperature{thermometer.uuid};
    ZSensorMeasurement intensity{spectrometer.uuid};
};

TEST_F(RecordingRoad, SamplesLandInTheRunsSetsAndTheRunEnds)
{
    RunFollower temperatureFollower(temperature);
    RunFollower intensityFollower(intensity);
    const QUuid run = QUuid::createUuid();
    size_t addedWhileDeferred = 0;
    RunControl([&](ZSensorMeasurement& m) {
        m.BeginRun(run, 1, 1, ZDataMeasurement::kModeContinuous, 0.0, false,
                   std::numeric_limits<double>::max(), true);
        addedWhileDeferred += temperatureFollower.added.size() + intensityFollower.added.size();
    });
    EXPECT_EQ(addedWhileDeferred, 0u) << "no set is announced before every measurement made its";
    ASSERT_EQ(temperatureFollower.added.size(), 1u);
    ASSERT_EQ(intensityFollower.added.size(), 1u);
    ZDataSet* temperatures = temperatureFollower.added[0];
    ZDataSet* spectra = intensityFollower.added[0];
    EXPECT_EQ(temperatures->GetDataSetID(), run);
    EXPECT_EQ(spectra->GetDataSetID(), run);

    Play(thermometer, root,
         {{StreamStep::Block, {{0.0, 20.0}, {0.5, 20.5}, {1.0, 21.0}}},
          {StreamStep::Block, {{1.5, 21.5}}},
          {StreamStep::Block, {{2.0, 22.0}, {2.5, 22.5}}}});
    EXPECT_EQ(temperatureFollower.ranges,
              (std::vector<std::array<qint32, 3>>{{0, 2, 1}, {3, 3, 1}, {4, 5, 1}}));
    EXPECT_EQ(temperatureFollower.seen, (std::vector<double>{20, 20.5, 21, 21.5, 22, 22.5}));
    EXPECT_EQ(temperatures->GetSegment(0)->GetIndependentStorage()->GetStorageType(),
              kIntervalStorage);

    // Spectra arrive as frames: the last complete one stays readable while the next fills.
    Play(spectrometer, root,
         {{StreamStep::Start, {}},
          {StreamStep::Block, Spectrum(1.0)},
          {StreamStep::Stop, {}},
          {StreamStep::Start, {}},
          {StreamStep::Block, {Spectrum(5.0)[0]}}});
    EXPECT_EQ(CurrentFrame(*spectra), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(spectra->GetCount(), 1u);
    Play(spectrometer, root,
         {{StreamStep::Block, {Spectrum(5.0)[1], Spectrum(5.0)[2]}},
          {StreamStep::Stop, {}},
          {StreamStep::Start, {}},
          {StreamStep::Block, {Spectrum(9.0)[0]}}});
    EXPECT_EQ(CurrentFrame(*spectra), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(intensityFollower.ranges,
              (std::vector<std::array<qint32, 3>>{{0, 2, 1}, {0, 0, 1}, {1, 2, 1}, {0, 0, 1}}));

    RunControl([&](ZSensorMeasurement& m) { m.EndRun(std::numeric_limits<double>::max()); });
    EXPECT_EQ(thermometer.newData.Count(), 0u);
    EXPECT_EQ(spectrometer.newData.Count(), 0u);
    EXPECT_EQ(spectrometer.streamStarted.Count(), 0u);
    EXPECT_EQ(spectra->GetSegmentCount(), 1);
    EXPECT_EQ(spectra->GetCount(), 3u) << "the last complete spectrum is the run's data";
    EXPECT_FALSE(temperatures->IsCollecting());
    EXPECT_EQ(temperature.GetCurrentDataSet(), nullptr);

    const size_t announced = temperatureFollower.ranges.size();
    Play(thermometer, root, {{StreamStep::Block, {{3.0, 23.0}}}});
    EXPECT_EQ(temperatures->GetCount(), 6u) << "blocks after the end are ignored";
    EXPECT_EQ(temperatureFollower.ranges.size(), announced);
}
