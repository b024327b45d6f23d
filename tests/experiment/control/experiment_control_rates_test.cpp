// Sampling rates through the control: the guarded change of one sensor's rate, all sensors at
// once, the rates a sensor can take, and the steps of the common rate.
#include "data/measurements/sensor_measurement.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/common/rate_steps.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/control/control_fixture.h"
#include "tests/support/kestrom/fake_hardware.h"

#include <limits>

namespace ControlTest {
namespace {

using namespace ExperimentState;
using ExperimentControls::ZSamplingRateEventArgs;
using RateRecorder = TestSupport::EventRecorder<IExperimentControl&, ZSamplingRateEventArgs&>;

namespace Error = ExperimentControlError;

// Changes sampling rates through the control and checks three things: the result code, the period
// that reached the fake sensor, and the events raised around the change. A single change is
// announced first, can be vetoed there, then goes to the sensor in seconds, and is announced again
// with the period the sensor really took. Rates keep their own unit, so the tests compare number
// and unit or convert to seconds. The remaining tests cover the limiting rate, the rates offered
// for a sensor and stepping through the list of common rates.
SamplingRate Seconds(double period)
{
    return SamplingRate(period, UnitCode::Seconds);
}

class ExperimentControlRates : public ControlFixture {
protected:
    // Each test starts with this one sensor in the root; the base fixture is constructed first, so
    // the root is already there.
    ExperimentControlRates() : sensor(root.AddSensor(100, "Voltage")) {}
    TestSensor& sensor;
};

TEST_F(ExperimentControlRates, AChangeIsAnnouncedBeforeAndAfterWithWhatTheSensorTook)
{
    TestSensor& faster = root.AddSensor(101, "Force");
    faster.period = 0.01;
    // Slower than the 0.01 s asked for below, so the sensor takes 0.02 and the two values can be
    // told apart in the events.
    sensor.fastestPeriod = 0.02;
    RateRecorder changingRate(control->SamplingRateChanging);
    RateRecorder changedRate(control->SamplingRateChanged);
    int context = 0;

    EXPECT_EQ(control->SetSensorSamplingRate(&sensor, SamplingRate(100.0, UnitCode::Hertz), true,
                                             &context),
              Error::Ok);

    // The sensor is asked in seconds: 100 Hz becomes 1 / 100 = 0.01.
    EXPECT_EQ(sensor.requestedPeriods, std::vector<double>{0.01});
    ASSERT_EQ(changingRate.Count(), 1);
    EXPECT_EQ(changingRate.Last().args.sensor, sensor.uuid);
    // Unit -1 marks an empty rate: before the change the first rate carries nothing.
    EXPECT_EQ(changingRate.Last().args.firstRate.Units(), -1);
    // The requested rate is announced as it was given, 100 in hertz, not as a period.
    EXPECT_EQ(changingRate.Last().args.secondRate.ToDouble(), 100.0);
    EXPECT_EQ(changingRate.Last().args.context, &context);
    ASSERT_EQ(changedRate.Count(), 1);
    // The fastest period among the sensors, then the period this sensor took.
    EXPECT_EQ(changedRate.Last().args.firstRate.ToDouble(), 0.01);
    EXPECT_EQ(changedRate.Last().args.secondRate.ToDouble(), 0.02);
    EXPECT_EQ(changedRate.Last().args.secondRate.Units(), UnitCode::Seconds);
    SamplingRate limiting;
    EXPECT_EQ(control->GetLimitingSamplingRate(limiting), Error::Ok);
    EXPECT_EQ(limiting.ToDouble(), 0.02);
    // The limiting rate follows the sensor changed last: it is read from the sensor again, so a
    // new period shows without another change.
    sensor.period = 0.5;
    control->GetLimitingSamplingRate(limiting);
    EXPECT_EQ(limiting.ToDouble(), 0.5);
}

TEST_F(ExperimentControlRates, ANestedChangeIsRefusedAndAVetoReleasesTheGuard)
{
    RateRecorder changingRate(control->SamplingRateChanging);
    // Starts at -1 so that a handler that never ran cannot pass for a result.
    int nested = -1;
    bool veto = true;
    // The handler runs while the outer change is still under way, so its own call meets the guard.
    changingRate.OnRaise([&](IExperimentControl&, ZSamplingRateEventArgs& args) {
        nested = control->SetSensorSamplingRate(&sensor, Seconds(1.0), true, nullptr);
        args.veto = veto;
    });

    EXPECT_EQ(control->SetSensorSamplingRate(&sensor, Seconds(0.5), true, nullptr), Error::Ignored);
    // The nested call is refused with its own code, distinct from the Ignored that a veto gives
    // the outer call.
    EXPECT_EQ(nested, Error::NotSupported);
    EXPECT_TRUE(sensor.requestedPeriods.empty());

    veto = false;
    // This succeeds only if the vetoed change has released the guard; otherwise it would be
    // refused like the nested one.
    EXPECT_EQ(control->SetSensorSamplingRate(&sensor, Seconds(0.5), true, nullptr), Error::Ok);
    // One entry, 0.5: the nested request for 1.0 never reached the sensor in either round.
    EXPECT_EQ(sensor.requestedPeriods, std::vector<double>{0.5});
}

TEST_F(ExperimentControlRates, NoRateChangesWhileWaitingRecordingOrPlayingBack)
{
    TestSettings& settings = PrepareRecording();
    RateRecorder changingRate(control->SamplingRateChanging);
    RateRecorder changedRate(control->SamplingRateChanged);
    // Expects both ways of setting a rate to be refused in the given state, then stops the
    // collection so that the next state can be entered. A failing ASSERT in here leaves the
    // lambda, not the test.
    auto expectRefused = [&](int state) {
        ASSERT_EQ(control->GetState(), state);
        // Starting a collection itself asks the sensor for a period, which has to be cleared
        // before checking that the refused calls ask for none.
        sensor.requestedPeriods.clear();
        EXPECT_EQ(control->SetSensorSamplingRate(&sensor, Seconds(1.0), true, nullptr),
                  Error::Ignored);
        EXPECT_EQ(control->SetAllSensorsSamplingRate(Seconds(1.0), true), Error::Ignored);
        EXPECT_TRUE(sensor.requestedPeriods.empty());
        control->StopCollection();
    };

    settings.start.active = true;
    ASSERT_EQ(Record(), 1);
    expectRefused(WaitingForStartCondition);
    settings.start.active = false;
    // Number 1 again: the run opened while waiting was empty, so the stop deleted it.
    ASSERT_EQ(Record(), 1);
    expectRefused(Recording);

    TestReplay replay;
    runControl.replay = &replay;
    // Marking the run as holding data lets it survive the stop, which makes it the run to play
    // back.
    runControl.withData.insert(Record());
    control->StopCollection();
    ASSERT_TRUE(control->StartPlayback());
    RateRecorder playbackChanging(control->SamplingRateChanging);
    expectRefused(Playback);
    EXPECT_EQ(playbackChanging.Count(), 0);

    // The refusal comes before the first announcement, so listeners hear nothing of these
    // attempts.
    EXPECT_EQ(changingRate.Count(), 0);
    EXPECT_EQ(changedRate.Count(), 0);
}

TEST_F(ExperimentControlRates, WhileMonitoringAChangeIsTaken)
{
    PrepareRecording();
    ASSERT_TRUE(control->StartMonitoring());
    // The start of monitoring has already set a period, so it is removed before the change is
    // checked.
    sensor.requestedPeriods.clear();

    EXPECT_EQ(control->SetSensorSamplingRate(&sensor, Seconds(0.2), true, nullptr), Error::Ok);
    EXPECT_EQ(sensor.requestedPeriods, std::vector<double>{0.2});
}

TEST_F(ExperimentControlRates, AllSensorsTakeTheRateAndNoTakerIsNoSuccess)
{
    TestSensor& second = root.AddSensor(101, "Force");
    SamplingRate limiting;

    EXPECT_EQ(control->SetAllSensorsSamplingRate(SamplingRate(2.0, UnitCode::Hertz), true),
              Error::Ok);
    // 2 Hz is a period of 1 / 2 = 0.5 s, and both sensors get it.
    EXPECT_EQ(sensor.requestedPeriods, std::vector<double>{0.5});
    EXPECT_EQ(second.requestedPeriods, std::vector<double>{0.5});
    // The limiting sensor is cleared; its rate stays.
    second.period = 3.0;
    // The second sensor now has 3.0, yet 0.5 is still given back, unlike after a change of a
    // single sensor.
    control->GetLimitingSamplingRate(limiting);
    EXPECT_EQ(limiting.ToDouble(), 0.5);

    RateRecorder changingRate(control->SamplingRateChanging);
    changingRate.OnRaise(
        [](IExperimentControl&, ZSamplingRateEventArgs& args) { args.veto = true; });
    EXPECT_EQ(control->SetAllSensorsSamplingRate(Seconds(1.0), true), Error::Ignored);
    // Removed so that the next Ignored comes from the empty sensor list and not from the veto.
    changingRate.Unsubscribe();

    root.sensors.clear();
    EXPECT_EQ(control->SetAllSensorsSamplingRate(Seconds(1.0), true), Error::Ignored);
}

TEST_F(ExperimentControlRates, AMeasurementsRateIsItsSensors)
{
    TestSupport::FakeMeasurement hardware;
    hardware.sensor = &sensor;
    ZSensorMeasurement measurement(QUuid::createUuid());
    ASSERT_TRUE(measurement.AttachHardwareMeasurement(&hardware));
    // The control finds a measurement through the repository by its id, and the measurement leads
    // to its sensor.
    repository.sensorMeasurements.insert(measurement.GetEUID(), &measurement);
    sensor.period = 0.25;

    EXPECT_EQ(control->GetMeasurementSamplingRate(measurement.GetEUID()).ToDouble(), 0.25);
    const SamplingRate unknown = control->GetMeasurementSamplingRate(QUuid::createUuid());
    // An unknown measurement gives the largest number in hertz as a marker, not zero.
    EXPECT_EQ(unknown.ToDouble(), std::numeric_limits<double>::max());
    EXPECT_EQ(unknown.Units(), UnitCode::Hertz);

    EXPECT_EQ(control->SetMeasurementSamplingRate(measurement.GetEUID(), Seconds(1.0), true),
              Error::Ok);
    EXPECT_EQ(sensor.requestedPeriods, std::vector<double>{1.0});
    EXPECT_EQ(control->SetMeasurementSamplingRate(QUuid::createUuid(), Seconds(1.0), true),
              Error::NotSupported);
    RateRecorder changingRate(control->SamplingRateChanging);
    changingRate.OnRaise(
        [](IExperimentControl&, ZSamplingRateEventArgs& args) { args.veto = true; });
    // A veto surfaces as HardwareError on this path, while the same veto on a direct change of the
    // sensor gives Ignored.
    EXPECT_EQ(control->SetMeasurementSamplingRate(measurement.GetEUID(), Seconds(1.0), true),
              Error::HardwareError);
    measurement.DetachHardwareMeasurement();
}

TEST_F(ExperimentControlRates, ASensorIsOfferedTheStandardRatesWithinItsLimits)
{
    AddActiveSettings();
    sensor.fastestPeriod = 0.01;
    // Used for fast monitoring only; in the first part of the test the ordinary limit of 0.01
    // applies.
    sensor.fastestBurstPeriod = 0.0001;

    std::vector<double> periods;
    // Converted to seconds, since the offered rates may come in different units; the list runs
    // from the slowest to the fastest.
    for (const SamplingRate& rate : control->GetAvailableSamplingRates(&sensor))
        periods.push_back(ExperimentControls::PeriodSeconds(rate));
    // Never slower than one sample an hour, never faster than the sensor.
    EXPECT_EQ(periods, (std::vector<double>{3600.0, 1800.0, 60.0, 10.0, 1.0, 0.1}));

    static_cast<TestSettings*>(control->GetActiveSettings())->recordingMode =
        ExperimentControls::RecordingMode::FastMonitor;
    // In fast monitoring the limit is 0.0001 s instead of 0.01, which adds two rates to the six
    // above.
    EXPECT_EQ(control->GetAvailableSamplingRates(&sensor).size(), 8u);
    EXPECT_TRUE(control->GetAvailableSamplingRates(nullptr).empty());
}

TEST_F(ExperimentControlRates, TheFastestPeriodOfNoSensorsIsTheLargestNumber)
{
    sensor.period = 0.3;
    EXPECT_EQ(control->GetFastestSensorPeriod().ToDouble(), 0.3);
    root.sensors.clear();
    EXPECT_EQ(control->GetFastestSensorPeriod().ToDouble(), std::numeric_limits<double>::max());
    EXPECT_EQ(control->GetFastestSensorPeriod().Units(), UnitCode::Seconds);
}

TEST_F(ExperimentControlRates, TheCommonRateStepsAlongTheActiveSetsList)
{
    SamplingRate rate(1.0, UnitCode::Hertz);
    // Without an active set there is no list to step along.
    EXPECT_EQ(control->StepCommonRateFaster(rate), Error::ItemDoesNotExist);

    TestSettings& settings = AddActiveSettings();
    // Ordered from slow to fast, in mixed units: one sample in 10 s, one a second, ten a second.
    settings.commonRates = {Seconds(10.0), SamplingRate(1.0, UnitCode::Hertz),
                            SamplingRate(10.0, UnitCode::Hertz)};
    EXPECT_EQ(control->StepCommonRateFaster(rate), Error::Ok);
    EXPECT_EQ(rate.ToDouble(), 10.0);
    EXPECT_EQ(rate.Units(), UnitCode::Hertz);
    // Already at the fastest entry, so the step is ignored and the rate stays as it is.
    EXPECT_EQ(control->StepCommonRateFaster(rate), Error::Ignored);
    EXPECT_EQ(control->StepCommonRateSlower(rate), Error::Ok);
    EXPECT_EQ(control->StepCommonRateSlower(rate), Error::Ok);
    EXPECT_EQ(rate.ToDouble(), 10.0);
    // Both ends of the list hold the number 10, so only the unit shows that the two steps went
    // from 10 Hz over 1 Hz to 10 s.
    EXPECT_EQ(rate.Units(), UnitCode::Seconds);
    EXPECT_EQ(control->StepCommonRateSlower(rate), Error::Ignored);
}

TEST_F(ExperimentControlRates, ApplyingAPeriodGivesBackWhatTheSensorTookInTheRatesUnit)
{
    sensor.fastestPeriod = 0.001;
    // 2000 Hz is 0.0005 s, faster than the 0.001 s the sensor manages; it takes 0.001, which goes
    // back as 1000 Hz.
    SamplingRate rate(2000.0, UnitCode::Hertz);

    EXPECT_EQ(control->ApplySensorPeriod(&sensor, rate), Error::Ok);
    // Turning a period into a frequency divides, so the comparison allows for rounding.
    EXPECT_DOUBLE_EQ(rate.ToDouble(), 1000.0);
    EXPECT_EQ(rate.Units(), UnitCode::Hertz);

    sensor.setPeriodResult = 1;
    EXPECT_EQ(control->ApplySensorPeriod(&sensor, rate), Error::HardwareError);
}

} // namespace
} // namespace ControlTest
