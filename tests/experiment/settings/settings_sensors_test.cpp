// A settings set following the hardware's sensors: records made, parked and taken back, the
// active and target sensor, and rates pushed to the sensors and their records.
#include "tests/experiment/settings/settings_fixture.h"

#include <QDomDocument>

using namespace SettingsTest;

namespace {

// Exercises how one active settings set keeps a record per sensor while sensors come, go and
// change their rates. Tests change the fake sensors first and then raise a root event, because the
// set reads the sensor's state while it handles the event. Rates travel from the set to the
// sensor, to its record and on to records linked with it, and the control's state decides whether
// that may happen. Recorders count the announcements, and the root and run control keep lists of
// the calls they received.
class SettingsSensors : public SettingsFixture {
protected:
    // The option is off because, when it is on, a sensor that is turned on can take over as the
    // active sensor, as the last test shows.
    SettingsSensors() : settings(CreateActive(1)) { control->SetOptionFlagA(false); }

    ZExperimentSettings& settings;
};

TEST_F(SettingsSensors, TheFirstSensorLeadsAndASlowerSecondKeepsItsFastestPeriod)
{
    SettingsRecorder changed(settings.SensorSettingsChanged);
    TestSensor& first = PlugSensor("pH", 1.0, 0.01);

    EXPECT_EQ(settings.GetActiveSensorUuid(), first.GetUuid());
    EXPECT_EQ(settings.GetTargetSensor(), first.GetUuid());
    EXPECT_FALSE(settings.UsesCommonSamplingRate());
    // A default period of exactly one second is one hertz.
    EXPECT_EQ(settings.GetCommonSamplingRate().ToDouble(), 1.0);
    EXPECT_EQ(settings.GetCommonSamplingRate().Units(), UnitCode::Hertz);
    ASSERT_NE(RecordOf(settings, first), nullptr);
    EXPECT_EQ(RecordOf(settings, first)->GetSamplingRate().Units(), UnitCode::Hertz);
    EXPECT_EQ(changed.Count(), 1);

    TestSensor& slow = PlugSensor("Force", 0.5, 2.0);
    TestSensor& quick = PlugSensor("Light", 0.5, 0.001);
    // A later sensor gets the longer of the common period and its own fastest period, not its
    // default of 0.5: max(1.0, 2.0) is 2.0 here, and max(1.0, 0.001) is 1.0 for the quick one.
    EXPECT_EQ(Period(RecordOf(settings, slow)->GetSamplingRate()), 2.0);
    EXPECT_EQ(Period(RecordOf(settings, quick)->GetSamplingRate()), 1.0);
    EXPECT_EQ(settings.GetActiveSensorUuid(), first.GetUuid());
    EXPECT_EQ(changed.Count(), 3);
}

TEST_F(SettingsSensors, ASensorWithoutRegularSamplesGetsNoRecordButIsAnnounced)
{
    SettingsRecorder changed(settings.SensorSettingsChanged);
    // Added by hand instead of through PlugSensor, so that the photogate flag is set before the
    // set hears of the sensor.
    TestSensor& gate = root.AddSensor(100, "Photogate");
    gate.photogate = true;
    root.RaiseSensorEvent(root.SensorAdded, &gate);

    EXPECT_EQ(settings.GetSensorSettingsCollection().Count(), 0);
    EXPECT_EQ(changed.Count(), 1);
}

TEST_F(SettingsSensors, ASensorThatLeavesIsParkedAndComesBackWithItsRecordAndRate)
{
    TestSensor& pH = PlugSensor("pH", 0.5);
    TestSensor& force = PlugSensor("Force", 0.5);
    ZSensorSettings* record = RecordOf(settings, force);
    record->SetSamplingRate(Seconds(2.0), false);
    SettingsRecorder changed(settings.SensorSettingsChanged);

    UnplugSensor(force);
    EXPECT_EQ(RecordOf(settings, force), nullptr);
    // Parking moves the record itself; the pointer compared here and after the replug is the one
    // taken before the sensor left.
    EXPECT_EQ(settings.GetParkedSensorSettings().Find(force.GetUuid()), record);
    EXPECT_EQ(changed.Count(), 1);
    // The one sensor left leads.
    EXPECT_EQ(settings.GetActiveSensorUuid(), pH.GetUuid());
    EXPECT_EQ(settings.GetTargetSensor(), pH.GetUuid());

    ReplugSensor(force);
    EXPECT_EQ(RecordOf(settings, force), record);
    EXPECT_EQ(Period(record->GetSamplingRate()), 2.0);
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_EQ(settings.GetParkedSensorSettings().Count(), 0);

    // A sensor that leaves for good and is plugged in anew takes its parked record too.
    UnplugSensor(force);
    root.sensors.append(&force);
    // This return comes as SensorAdded, the event of a new sensor, and must still find the parked
    // record instead of making a fresh one.
    root.RaiseSensorEvent(root.SensorAdded, &force);
    EXPECT_EQ(RecordOf(settings, force), record);
}

TEST_F(SettingsSensors, WithoutSensorsTheCommonRateIsUsedAgainAndGivenToEveryRecord)
{
    TestSensor& pH = PlugSensor("pH", 0.5);
    TestSensor& force = PlugSensor("Force", 0.5);
    settings.SetCommonSamplingRate(Hertz(10.0));
    RecordOf(settings, force)->SetSamplingRate(Seconds(2.0), false);

    // The list is emptied before the event, and only pH is reported as removed. The record of
    // force therefore stays in the collection, which lets the test see what happens to a remaining
    // record.
    root.sensors.clear();
    root.RaiseSensorEvent(root.SensorRemoved, &pH);
    EXPECT_TRUE(settings.UsesCommonSamplingRate());
    ZSensorSettings* remaining = RecordOf(settings, force);
    ASSERT_NE(remaining, nullptr);
    // The common 10 Hz is a period of 0.1 s and replaces the 2 s that this record had been given
    // on its own.
    EXPECT_DOUBLE_EQ(Period(remaining->GetSamplingRate()), 0.1);
}

TEST_F(SettingsSensors, RecordsOfSensorsOnOneClockShareEveryRate)
{
    TestSensor& a = PlugSensor("Voltage", 0.5);
    TestSensor& b = root.AddSensor(100, "Current");
    b.defaultPeriod = 0.25;
    // Only a names its partner, and it must do so before the event; the records are nevertheless
    // linked in both directions.
    a.linked = {&b};
    root.RaiseSensorEvent(root.SensorAdded, &b);
    ZSensorSettings* first = RecordOf(settings, a);
    ZSensorSettings* second = RecordOf(settings, b);
    ASSERT_EQ(first->LinkedRecords().value(b.GetUuid()), second);
    EXPECT_EQ(second->LinkedRecords().value(a.GetUuid()), first);

    first->SetSamplingRate(Hertz(5.0), false);
    EXPECT_EQ(second->GetSamplingRate().ToDouble(), 5.0);
    EXPECT_EQ(second->GetSamplingRate().Units(), UnitCode::Hertz);
    // Giving the second a rate reaches the first; the first's own update is not repeated.
    second->SetSamplingRate(Seconds(4.0), false);
    EXPECT_EQ(Period(first->GetSamplingRate()), 4.0);

    UnplugSensor(b);
    // The link has to go with the sensor, or a later rate for the first record would still be
    // passed on to a record no longer in use.
    EXPECT_TRUE(first->LinkedRecords().isEmpty());
}

TEST_F(SettingsSensors, ApplyingARateRestartsSamplingOnlyWhenItWasSampling)
{
    TestSensor& pH = PlugSensor("pH", 0.5, 0.01);
    RateRecorder applied(settings.SensorSamplingRateChanged);

    SamplingRate rate = Seconds(0.25);
    // The null entry in the sensor list is skipped, and the real sensor beside it still gets its
    // rate.
    settings.ApplySamplingRate({&pH, nullptr}, rate);
    EXPECT_EQ(pH.requestedPeriods.back(), 0.25);
    EXPECT_EQ(Period(RecordOf(settings, pH)->GetSamplingRate()), 0.25);
    // With the root not sampling, neither a stop nor a start may appear; applying a rate must not
    // set sampling going.
    EXPECT_TRUE(root.calls.filter("Sampling").isEmpty());
    EXPECT_TRUE(runControl.CallsOf("RefreshSensorDataSources").isEmpty());
    ASSERT_EQ(applied.Count(), 1);
    EXPECT_EQ(applied.Last().sender, control.get());
    EXPECT_EQ(applied.Last().args.settings, &settings);

    root.sampling = true;
    rate = Seconds(0.5);
    settings.ApplySamplingRate({&pH}, rate);
    // The exact list fixes the order as well: sampling stops before it starts again, once each for
    // the one call.
    EXPECT_EQ(root.calls.filter("Sampling"),
              (QStringList{"StopSampling(false, false)", "StartSampling(false)"}));
    // The data sources being sampled hear of the sensor's new period, once per sensor.
    EXPECT_EQ(runControl.CallsOf("RefreshSensorDataSources").size(), 1);

    // A handler of the announcement that applies a rate again is not heard.
    applied.OnRaise(
        [&](ExperimentControls::IExperimentControl&, Conditions::ZSensorSamplingRateEventArgs&) {
            SamplingRate again = Seconds(2.0);
            settings.ApplySamplingRate({&pH}, again);
        });
    rate = Seconds(1.0);
    // The handler asks for 2.0 while 1.0 is being announced. If that nested call got through, the
    // last requested period and the record would both show 2.0.
    settings.ApplySamplingRate({&pH}, rate);
    EXPECT_EQ(pH.requestedPeriods.back(), 1.0);
    EXPECT_EQ(Period(RecordOf(settings, pH)->GetSamplingRate()), 1.0);
}

TEST_F(SettingsSensors, RatesAreNotAppliedWhileThisSetRecordsAndOnlyRecordedWhileOthersDo)
{
    TestSensor& pH = PlugSensor("pH", 0.5, 0.01);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    // Emptied after recording has started, so that a period seen below can only come from
    // ApplySamplingRate.
    pH.requestedPeriods.clear();

    SamplingRate rate = Seconds(2.0);
    settings.ApplySamplingRate({&pH}, rate);
    EXPECT_TRUE(pH.requestedPeriods.empty());
    // The record keeps 0.5 as well; a record showing 2.0 while the sensor still ran at 0.5 would
    // misstate the rate of the recording.
    EXPECT_EQ(Period(RecordOf(settings, pH)->GetSamplingRate()), 0.5);
    control->StopCollection();

    // While monitoring with the active set the rate reaches the sensor.
    ASSERT_TRUE(control->StartMonitoring());
    pH.requestedPeriods.clear();
    settings.ApplySamplingRate({&pH}, rate);
    EXPECT_EQ(pH.requestedPeriods, std::vector<double>{2.0});
}

TEST_F(SettingsSensors, ALoadedRecordsRateQueryIsRefusedWhileThisSetRecords)
{
    TestSensor& pH = PlugSensor("pH", 0.5);
    QDomDocument document;
    QDomElement element = document.createElement("ExperimentSettings");
    settings.Save(element);
    settings.Load(element);
    // Looked up after Load, because the test is about the handler attached to a loaded record.
    ISensorSettings* record = settings.GetSensorSettingsCollection().Find(pH.GetUuid());
    ASSERT_NE(record, nullptr);
    SettingsRecorder changed(settings.SensorSettingsChanged);
    // Raises the query the way a record does before a rate change; the handler answers by filling
    // in the arguments, which are handed back for checking.
    const auto ask = [&] {
        Conditions::ZSensorSamplingRateEventArgs args;
        record->SamplingRateChanging.Raise(*control, args);
        return args;
    };

    Conditions::ZSensorSamplingRateEventArgs answer = ask();
    EXPECT_FALSE(answer.refused);
    EXPECT_TRUE(answer.allowedNow);
    EXPECT_EQ(changed.Count(), 1);

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    answer = ask();
    EXPECT_TRUE(answer.refused);
    // A refused query announces no change, so the count stays at the one from the idle query.
    EXPECT_EQ(changed.Count(), 1);
    control->StopCollection();

    ASSERT_TRUE(control->StartMonitoring());
    answer = ask();
    EXPECT_FALSE(answer.refused);
    // Monitoring lies between the other two answers: idle gives not refused and allowed now,
    // recording gives refused, and here the rate is accepted but not allowed at once.
    EXPECT_FALSE(answer.allowedNow);
}

TEST_F(SettingsSensors, AReconnectedSensorBecomesTheTargetInPlaceOfOneThatIsAway)
{
    TestSensor& pH = PlugSensor("pH", 0.5);
    TestSensor& force = PlugSensor("Force", 0.5);
    ASSERT_EQ(settings.GetTargetSensor(), pH.GetUuid());
    pH.connected = false;
    // The event names force, not the sensor that went away; the set notices that its target pH is
    // disconnected while handling it.
    root.RaiseSensorEvent(root.SensorTurnedOn, &force);
    EXPECT_EQ(settings.GetTargetSensor(), force.GetUuid());

    // With the option that one active sensor leads, it becomes the active sensor.
    control->SetOptionFlagA(true);
    // Being disconnected was enough to lose the target role; for the active role the test also
    // turns pH off before raising the event again.
    pH.turnedOn = false;
    root.RaiseSensorEvent(root.SensorTurnedOn, &force);
    EXPECT_EQ(settings.GetActiveSensorUuid(), force.GetUuid());
}

} // namespace
