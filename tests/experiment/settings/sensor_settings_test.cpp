// One sensor's record in a settings set: its first rate, holding rates within the sensor's
// limits, the rates it offers, stepping them, its saved form and the collection that loads it.
#include "tests/experiment/settings/settings_fixture.h"

#include <QDomDocument>

using namespace SettingsTest;

namespace {

// Starts each test with settings set 1 created and active. Some tests build a record directly from
// the control, the set id and a sensor, while others take the record that the set itself keeps,
// through RecordOf or the collection.
class SensorSettingsRecord : public SettingsFixture {
protected:
    // The base constructor has already started the control, so the set can be made here. The
    // reference points into the control and is valid until the fixture's destructor resets it.
    SensorSettingsRecord() : settings(CreateActive(1)) {}

    // Converts a list of rates in mixed units to seconds, keeping the order, so that lists can be
    // compared as plain numbers.
    std::vector<double> Periods(const std::vector<SamplingRate>& rates)
    {
        std::vector<double> periods;
        for (const SamplingRate& rate : rates)
            periods.push_back(Period(rate));
        return periods;
    }

    ZExperimentSettings& settings;
};

// A default period of 1 s becomes 1 Hz, whereas 0.5 s stays 0.5 seconds and does not turn into 2
// Hz. The true rate is a separate value and starts unset, with unit -1.
TEST_F(SensorSettingsRecord, ARecordStartsAtItsSensorsDefaultPeriod)
{
    TestSensor& second = root.AddSensor(100, "pH");
    second.defaultPeriod = 1.0;
    TestSensor& half = root.AddSensor(100, "Force");
    half.defaultPeriod = 0.5;

    const ZSensorSettings everySecond(*control, 1, &second);
    EXPECT_EQ(everySecond.GetSamplingRate().ToDouble(), 1.0);
    EXPECT_EQ(everySecond.GetSamplingRate().Units(), UnitCode::Hertz);
    EXPECT_EQ(everySecond.GetTrueSamplingRate().Units(), -1);
    const ZSensorSettings twice(*control, 1, &half);
    EXPECT_EQ(twice.GetSamplingRate().ToDouble(), 0.5);
    EXPECT_EQ(twice.GetSamplingRate().Units(), UnitCode::Seconds);
    // The description prints the rate with six decimals, followed by the unit's name.
    EXPECT_EQ(twice.Describe(), "[Force], SR = 0.500000 Seconds");
}

TEST_F(SensorSettingsRecord, RatesAreHeldWithinTheSensorsLimits)
{
    TestSensor& sensor = root.AddSensor(100, "Light");
    // The normal and the burst limit are set alike, so the result does not depend on which of them
    // applies.
    sensor.fastestPeriod = sensor.fastestBurstPeriod = 0.001;
    sensor.slowestPeriod = 60.0;
    const ZSensorSettings record(*control, 1, &sensor);
    struct Case {
        SamplingRate asked;
        double period;
        int unit;
    };
    // 1 MHz is a period of 0.000001 s, faster than the sensor allows, so it becomes 0.001 s. Two
    // minutes is 120 s and is cut to 60 s. A replaced rate comes back in seconds, while 10 Hz lies
    // within the limits and keeps its unit.
    const Case cases[] = {
        {SamplingRate(1.0, UnitCode::MegaHertz), 0.001, UnitCode::Seconds},
        {SamplingRate(2.0, UnitCode::Minutes), 60.0, UnitCode::Seconds},
        {Hertz(10.0), 0.1, UnitCode::Hertz},
    };
    for (const Case& c : cases) {
        SamplingRate rate = c.asked;
        // True is also returned for the rate that needed no change, so the result does not tell
        // whether the rate was altered.
        EXPECT_TRUE(record.CoerceSamplingRate(rate));
        EXPECT_DOUBLE_EQ(Period(rate), c.period);
        EXPECT_EQ(rate.Units(), c.unit);
    }
}

TEST_F(SensorSettingsRecord, TheOfferedRatesRunFromTheSlowestLimitToTheFastest)
{
    TestSensor& unlimited = root.AddSensor(100, "pH");
    unlimited.fastestPeriod = unlimited.fastestBurstPeriod = 0.01;
    ZSensorSettings open(*control, 1, &unlimited);
    std::vector<double> periods = Periods(open.GetAvailableRates());
    ASSERT_FALSE(periods.empty());
    // No slowest limit was set on this sensor, so the list begins at 86400 s, the slow end of the
    // standard ladder.
    EXPECT_EQ(periods.front(), 86400.0);
    EXPECT_DOUBLE_EQ(periods.back(), 0.01);

    TestSensor& limited = root.AddSensor(100, "Force");
    limited.fastestPeriod = limited.fastestBurstPeriod = 0.5;
    limited.slowestPeriod = 10.0;
    ZSensorSettings closed(*control, 1, &limited);
    // Both limits are themselves offered: 10 s and 0.5 s appear at the ends with the ladder's
    // steps between them.
    EXPECT_EQ(Periods(closed.GetAvailableRates()), (std::vector<double>{10.0, 5.0, 2.0, 1.0, 0.5}));
}

TEST_F(SensorSettingsRecord, StepsGoThroughTheSetAndOnlyWhileItMayEditRates)
{
    control->SetOptionFlagA(false);
    TestSensor& pH = PlugSensor("pH", 1.0, 0.5, 10.0);
    // Plugging the sensor makes the control announce it to its sets, so the record is looked up
    // here instead of being built.
    ZSensorSettings* record = RecordOf(settings, pH);
    ASSERT_NE(record, nullptr);

    EXPECT_TRUE(record->CanIncreaseSamplingRate());
    record->IncreaseSamplingRate();
    // A step reaches the sensor as well as the record: from 1 s the next faster rate is 0.5 s, and
    // the sensor was asked for it.
    EXPECT_EQ(pH.requestedPeriods.back(), 0.5);
    EXPECT_DOUBLE_EQ(Period(record->GetSamplingRate()), 0.5);
    // 0.5 s is the sensor's fastest period, so no further increase is offered although the ladder
    // goes on.
    EXPECT_FALSE(record->CanIncreaseSamplingRate());
    // Two steps slower lead from 0.5 s over 1 s to 2 s.
    record->DecreaseSamplingRate();
    record->DecreaseSamplingRate();
    EXPECT_DOUBLE_EQ(Period(record->GetSamplingRate()), 2.0);

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    // The sensor would still allow slower rates, up to 10 s. It is the running recording that
    // forbids the step.
    EXPECT_FALSE(record->CanDecreaseSamplingRate());
    control->StopCollection();

    // A record whose set is gone steps nowhere.
    ZSensorSettings orphan(*control, 42, &pH);
    EXPECT_FALSE(orphan.CanIncreaseSamplingRate());
}

// A zero rate is neither refused nor replaced by one of the sensor's limits. It is stored as
// given, and the log entry is the only sign of it.
TEST_F(SensorSettingsRecord, ARateOfZeroIsKeptAndLogged)
{
    TestSensor& sensor = root.AddSensor(100, "pH");
    ZSensorSettings record(*control, 1, &sensor);
    record.SetSamplingRate(Seconds(0.0), false);
    EXPECT_EQ(record.GetSamplingRate().ToDouble(), 0.0);
    EXPECT_TRUE(log.Has("ZSensorSettings::SetSamplingRate"));
}

// Zeroing needs both the sensor's own support and its presence in the hardware's list. If either
// is lacking, the call returns false and the sensor's count of zeroings stays put.
TEST_F(SensorSettingsRecord, ZeroingGoesToTheSensorTheHardwareKnowsWhenItSupportsIt)
{
    TestSensor& sensor = root.AddSensor(100, "Force");
    ZSensorSettings record(*control, 1, &sensor);
    EXPECT_FALSE(record.ZeroSensorIfSupported());
    sensor.zeroOnStart = true;
    EXPECT_TRUE(record.SupportsZeroOnStart());
    EXPECT_TRUE(record.ZeroSensorIfSupported());
    EXPECT_EQ(sensor.zeroings, 1);
    // Takes only the pointer out of the list. The sensor itself lives on, so its count can still
    // be read below.
    root.sensors.removeAll(&sensor);
    EXPECT_FALSE(record.ZeroSensorIfSupported());
    EXPECT_EQ(sensor.zeroings, 1);
}

TEST_F(SensorSettingsRecord, SavingKeepsTheRateInItsUnitAndExactly)
{
    TestSensor& sensor = root.AddSensor(100, "pH");
    ZSensorSettings record(*control, 1, &sensor);
    record.SetSamplingRate(SamplingRate(12345.678, UnitCode::Seconds), false);
    QDomDocument document;
    QDomElement element = document.createElement("SensorSettings");
    record.Save(element);
    EXPECT_EQ(element.attribute("SamplingRate"), "12345.678");
    // Units are saved as numbers: 256 here stands for seconds, and the 7936 set further down loads
    // as hertz.
    EXPECT_EQ(element.attribute("Units"), "256");
    // The true rate was never set, so its unit is saved as the unset mark.
    EXPECT_EQ(element.attribute("TrueUnits"), "-1");
    EXPECT_EQ(element.attribute("SensorUid"), sensor.GetUuid().toString());

    element.setAttribute("SamplingRate", "25");
    element.setAttribute("Units", "7936");
    element.setAttribute("TrueSamplingRate", "24.5");
    // With the attribute missing, the true rate's unit falls back to seconds, so 24.5 loads as
    // 24.5 s.
    element.removeAttribute("TrueUnits");
    record.Load(element);
    EXPECT_EQ(record.GetSamplingRate().ToDouble(), 25.0);
    EXPECT_EQ(record.GetSamplingRate().Units(), UnitCode::Hertz);
    EXPECT_EQ(record.GetTrueSamplingRate().ToDouble(), 24.5);
    EXPECT_EQ(record.GetTrueSamplingRate().Units(), UnitCode::Seconds);
    EXPECT_TRUE(record.GetCapabilityFlag());
}

TEST_F(SensorSettingsRecord, TheCollectionLoadsKnownSensorsOnceAndSkipsTheRest)
{
    TestSensor& pH = root.AddSensor(100, "pH");
    TestSensor& computer = root.AddSensor(21000, "Computer");
    TestSensor& battery = root.AddSensor(33002, "Battery");
    QDomDocument document;
    // Six elements for one expected record: pH appears twice, the sensors with ids 21000 and 33002
    // are known to the hardware but get no record, one id belongs to no sensor, and the last
    // element has no id at all.
    ASSERT_TRUE(document.setContent(
        QStringLiteral("<SensorSettingsCollection>"
                       "<SensorSettings SamplingRate='2' SensorUid='%1'/>"
                       "<SensorSettings SamplingRate='3' SensorUid='%1'/>"
                       "<SensorSettings SamplingRate='4' SensorUid='%2'/>"
                       "<SensorSettings SamplingRate='5' SensorUid='%3'/>"
                       "<SensorSettings SamplingRate='6' SensorUid='%4'/>"
                       "<SensorSettings SamplingRate='7'/>"
                       "</SensorSettingsCollection>")
            .arg(pH.GetUuid().toString(), computer.GetUuid().toString(),
                 battery.GetUuid().toString(), QUuid::createUuid().toString())));

    ExperimentControls::SensorSettingsCollection& records = settings.GetSensorSettingsCollection();
    records.Load(document.documentElement());
    ASSERT_EQ(records.Count(), 1);
    // A repeated sensor keeps the later element; the earlier record is not leaked.
    EXPECT_EQ(records.Find(pH.GetUuid())->GetSamplingRate().ToDouble(), 3.0);
    // Loading replaces the contents instead of adding to them, so a null element leaves the
    // collection empty.
    records.Load(QDomElement());
    EXPECT_EQ(records.Count(), 0);
}

} // namespace
