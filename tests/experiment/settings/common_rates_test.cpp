// The common rate: the ladder of standard rates, the range the active sensors allow, the
// selectable list within it, and keeping the rate inside it as sensors come and go.
#include "tests/experiment/settings/settings_fixture.h"

#include "experiment/settings/standard_rates.h"

using namespace SettingsTest;

namespace {

using RangeRecorder =
    TestSupport::EventRecorder<ExperimentControls::IExperimentControl&,
                               ExperimentControls::ZCommonSamplingRateRangeEventArgs&>;

class CommonRates : public SettingsFixture {
protected:
    CommonRates() : settings(CreateActive(1)) { control->SetOptionFlagA(false); }

    ZExperimentSettings& settings;
};

TEST_F(CommonRates, TheLadderHoldsSixtyRatesFromADayToAGigahertz)
{
    const std::vector<SamplingRate>& ladder = control->GetStandardRates();
    ASSERT_EQ(ladder.size(), 60u);
    EXPECT_EQ(ladder.front().ToDouble(), 24.0);
    EXPECT_EQ(ladder.front().Units(), UnitCode::Hours);
    EXPECT_EQ(ladder.back().ToDouble(), 1.0);
    EXPECT_EQ(ladder.back().Units(), UnitCode::GigaHertz);
    // One second is one hertz.
    EXPECT_EQ(ladder[17].ToDouble(), 1.0);
    EXPECT_EQ(ladder[17].Units(), UnitCode::Hertz);
    for (std::size_t i = 1; i < ladder.size(); ++i)
        EXPECT_GT(Period(ladder[i - 1]), Period(ladder[i])) << i;
    EXPECT_EQ(settings.GetStandardSamplingRates().size(), 60u);
    // Starting again builds nothing new.
    factory.InitStandardRates();
    EXPECT_EQ(control->GetStandardRates().size(), 60u);
}

TEST_F(CommonRates, WithoutActiveSensorsEveryRateOfTheLadderIsSelectable)
{
    EXPECT_EQ(settings.GetFastestCommonSamplingRate().ToDouble(), 1.0);
    EXPECT_EQ(settings.GetFastestCommonSamplingRate().Units(), UnitCode::GigaHertz);
    EXPECT_EQ(Period(settings.GetSlowestCommonSamplingRate()), 86400.0);
    EXPECT_EQ(settings.GetCommonSamplingRateList().size(), 60u);
    EXPECT_EQ(DefaultSettings().GetCommonSamplingRate().ToDouble(), 20.0);
}

TEST_F(CommonRates, TheRangeIsTheSlowestFastestAndTheFastestSlowestOfTheActiveSensors)
{
    TestSensor& light = root.AddSensor(100, "Light");
    light.fastestPeriod = 0.001;
    light.slowestPeriod = 0.0;
    settings.RebuildCommonSamplingRateList();
    EXPECT_DOUBLE_EQ(Period(settings.GetFastestCommonSamplingRate()), 0.001);
    EXPECT_EQ(Period(settings.GetSlowestCommonSamplingRate()), 86400.0);
    const std::vector<SamplingRate> list = settings.GetCommonSamplingRateList();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(Period(list.front()), 86400.0);
    EXPECT_EQ(list.back().ToDouble(), 1.0);
    EXPECT_EQ(list.back().Units(), UnitCode::KiloHertz);

    TestSensor& force = root.AddSensor(100, "Force");
    force.fastestPeriod = 0.01;
    force.slowestPeriod = 3600.0;
    EXPECT_DOUBLE_EQ(Period(settings.GetFastestCommonSamplingRate()), 0.01);
    EXPECT_EQ(Period(settings.GetSlowestCommonSamplingRate()), 3600.0);

    // A sensor switched off limits nothing and is named in the log.
    force.turnedOn = false;
    force.enabled = true;
    root.sensors.removeAll(&light);
    TestSensor& dark = root.AddSensor(100, "Dark");
    dark.enabled = false;
    dark.listedActive = true;
    dark.fastestPeriod = 5.0;
    const SamplingRate fastest = settings.GetFastestCommonSamplingRate();
    EXPECT_EQ(fastest.Units(), UnitCode::GigaHertz);
    EXPECT_TRUE(log.Has("ZExperimentSettings::getFastestCommonSamplingRate Sensor Dark skipped"));
}

TEST_F(CommonRates, TheSharedRateNeedsTwoRecordsWithTheSamePeriod)
{
    TestSensor& a = PlugSensor("Voltage", 0.1);
    SamplingRate shared;
    EXPECT_FALSE(settings.ComputeCommonSamplingRate(shared));
    TestSensor& b = PlugSensor("Current", 0.1);
    RecordOf(settings, a)->SetSamplingRate(Hertz(10.0), false);
    RecordOf(settings, b)->SetSamplingRate(Seconds(0.1), false);
    ASSERT_TRUE(settings.ComputeCommonSamplingRate(shared));
    // The first record in identifier order gives the rate, in its own unit.
    EXPECT_DOUBLE_EQ(Period(shared), 0.1);
    RecordOf(settings, b)->SetSamplingRate(Seconds(0.2), false);
    EXPECT_FALSE(settings.ComputeCommonSamplingRate(shared));
}

TEST_F(CommonRates, OneSensorPullsARateOutsideItsRangeToItsDefault)
{
    TestSensor& pH = root.AddSensor(100, "pH");
    pH.defaultPeriod = 1.0;
    pH.fastestPeriod = pH.fastestBurstPeriod = 0.5;
    settings.SetCommonSamplingRate(Hertz(100.0));
    RangeRecorder range(control->CommonSamplingRateRangeChanged);
    SettingsRecorder rate(settings.CommonSamplingRateChanged);

    settings.UpdateCommonRateRange(ExperimentControls::RateRangeReason::SensorConnected, &pH);
    EXPECT_EQ(settings.GetCommonSamplingRate().ToDouble(), 1.0);
    EXPECT_EQ(settings.GetCommonSamplingRate().Units(), UnitCode::Hertz);
    ASSERT_EQ(range.Count(), 1);
    EXPECT_DOUBLE_EQ(Period(range.Last().args.fastest), 0.5);
    EXPECT_EQ(Period(range.Last().args.slowest), 86400.0);
    EXPECT_EQ(rate.Count(), 1);
}

TEST_F(CommonRates, ARemovalAmongSeveralSensorsKeepsTheRateButIsAnnounced)
{
    TestSensor& a = root.AddSensor(100, "Voltage");
    root.AddSensor(100, "Current");
    a.fastestPeriod = a.fastestBurstPeriod = 0.5;
    settings.SetCommonSamplingRate(Hertz(100.0));
    RangeRecorder range(control->CommonSamplingRateRangeChanged);
    SettingsRecorder rate(settings.CommonSamplingRateChanged);

    settings.UpdateCommonRateRange(ExperimentControls::RateRangeReason::SensorRemoved, &a);
    EXPECT_EQ(settings.GetCommonSamplingRate().ToDouble(), 100.0);
    EXPECT_EQ(range.Count(), 1);
    EXPECT_EQ(rate.Count(), 1);

    // A sensor that comes and cannot go as fast slows the common rate.
    settings.UpdateCommonRateRange(ExperimentControls::RateRangeReason::SensorAdded, &a);
    EXPECT_DOUBLE_EQ(Period(settings.GetCommonSamplingRate()), 0.5);
}

TEST_F(CommonRates, ClampingHoldsARateWithinTheTurnedOnSensors)
{
    TestSensor& slow = root.AddSensor(100, "Force");
    slow.fastestPeriod = slow.fastestBurstPeriod = 0.1;
    TestSensor& off = root.AddSensor(100, "Light");
    off.fastestPeriod = off.fastestBurstPeriod = 10.0;
    off.turnedOn = false;
    TestSensor& bounded = root.AddSensor(100, "Heat");
    bounded.slowestPeriod = 30.0;

    SamplingRate rate = Hertz(100.0);
    EXPECT_TRUE(ZExperimentSettings::ClampRateToSensors({&slow, &off, nullptr}, rate));
    EXPECT_DOUBLE_EQ(Period(rate), 0.1);
    rate = SamplingRate(2.0, UnitCode::Minutes);
    EXPECT_TRUE(ZExperimentSettings::ClampRateToSensors({&bounded}, rate));
    EXPECT_EQ(Period(rate), 30.0);
    rate = Seconds(5.0);
    EXPECT_FALSE(ZExperimentSettings::ClampRateToSensors({&slow, &bounded}, rate));
}

TEST_F(CommonRates, TheSetFollowsTheSensorsOwnRateAndLimitChanges)
{
    TestSensor& pH = PlugSensor("pH", 0.5, 0.01);
    ZSensorSettings* record = RecordOf(settings, pH);
    record->SetSamplingRate(Hertz(10.0), false);
    SettingsRecorder changed(settings.SensorSettingsChanged);

    // The sensor took another period: the record follows in its own unit.
    pH.period = 0.25;
    root.RaiseSensorEvent(root.SensorSamplePeriodChanged, &pH);
    EXPECT_EQ(record->GetSamplingRate().ToDouble(), 4.0);
    EXPECT_EQ(record->GetSamplingRate().Units(), UnitCode::Hertz);

    // The sensor can no longer go that fast.
    pH.fastestPeriod = pH.fastestBurstPeriod = 1.0;
    root.RaiseSensorEvent(root.SensorChannelsChanged, &pH);
    EXPECT_EQ(Period(record->GetSamplingRate()), 1.0);
    EXPECT_EQ(Period(record->GetAvailableRates().back()), 1.0);
    EXPECT_EQ(changed.Count(), 2);

    // Only the active set follows the sensor's period.
    control->SetActiveSettings(Create(2).GetId());
    pH.period = 2.0;
    root.RaiseSensorEvent(root.SensorSamplePeriodChanged, &pH);
    EXPECT_EQ(Period(record->GetSamplingRate()), 1.0);
}

TEST_F(CommonRates, TheDefaultSetStartsAtTheSlowestDefaultOfTheSensors)
{
    EXPECT_EQ(ZExperimentSettings::SlowestSensorDefaultRate(root).ToDouble(), 20.0);
    root.AddSensor(100, "Light").defaultPeriod = 0.1;
    root.AddSensor(100, "pH").defaultPeriod = 1.0;
    root.AddSensor(100, "Force").defaultPeriod = 0.5;
    const SamplingRate slowest = ZExperimentSettings::SlowestSensorDefaultRate(root);
    EXPECT_EQ(slowest.ToDouble(), 1.0);
    EXPECT_EQ(slowest.Units(), UnitCode::Hertz);
}

TEST_F(CommonRates, ASensorIsOfferedRatesNoSlowerThanAnHour)
{
    TestSensor& sensor = root.AddSensor(100, "pH");
    sensor.fastestPeriod = 0.01;
    const std::vector<SamplingRate> rates = control->GetAvailableSamplingRates(&sensor);
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(Period(rates.front()), 3600.0);
    EXPECT_DOUBLE_EQ(Period(rates.back()), 0.01);
}

} // namespace
