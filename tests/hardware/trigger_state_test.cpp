// The trigger record: every setter stores its value and, while sampling, restarts sampling once
// with the restart flag held through the stop and the start.
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/kestrom/fake_hardware.h"

#include <functional>

using namespace HardwareTest;

// Watches one listed interface with a plugged sensor. Its stop and start hooks record the state of
// the restart flag at that moment, so a test can check both the order of steps and how long the
// flag is held.
class TriggerStateTest : public SensorFixture {
protected:
    void SetUp() override
    {
        SensorFixture::SetUp();
        // The interface has to be listed in the root, because the tests start and stop sampling
        // through the root.
        interface = AddListed(4);
        interface->onStop = [this] { steps << Step("stop"); };
        interface->onStart = [this] { steps << Step("start"); };
        sensor = interface->PlaceSensor(0, 500);
        // Kind 4 detects plugs, so the sensor counts as connected only once the plug state is set.
        interface->Channel(0)->SetPlugState(true);
        source = new VarnicMeasurement;
        sensor->AddMeasurement(source);
    }
    void TearDown() override
    {
        // The hooks capture this fixture and read the root's trigger, so they are removed before
        // the base class takes its part down.
        interface->onStop = nullptr;
        interface->onStart = nullptr;
        SensorFixture::TearDown();
    }
    // Adds "+" to the step when the restart flag is set and "-" when it is not, so "stop+" is a
    // stop that belongs to a restart.
    QString Step(const char* name)
    {
        return QLatin1String(name) +
               (Trigger().IsRestartInProgress() ? QStringLiteral("+") : QStringLiteral("-"));
    }
    VarnicTriggerState& Trigger() { return Root().TriggerState(); }

    ScriptedInterface* interface = nullptr;
    VarnicSensor* sensor = nullptr;
    VarnicMeasurement* source = nullptr;
    QStringList steps;
};

TEST_F(TriggerStateTest, EverySetterRestartsSamplingOnce)
{
    // A row pairs a setter with a check of what it stored. The last two rows set several values in
    // one call and must still cause a single restart.
    const struct {
        const char* name;
        std::function<bool(VarnicTriggerState&, VarnicMeasurement*)> set;
        std::function<bool(const VarnicTriggerState&)> stored;
    } cases[] = {
        {"condition", [](auto& t, auto*) { return t.SetCondition(3); },
         [](const auto& t) { return t.GetCondition() == 3; }},
        {"source", [](auto& t, auto* m) { return t.SetSource(m); },
         [](const auto& t) { return t.GetSource() != nullptr; }},
        {"single shot", [](auto& t, auto*) { return t.SetSingleShot(true); },
         [](const auto& t) { return t.IsSingleShot(); }},
        {"level", [](auto& t, auto*) { return t.SetLevel(1.5); },
         [](const auto& t) { return t.GetLevel() == 1.5; }},
        {"pre-trigger", [](auto& t, auto*) { return t.SetPreTriggerTime(0.5); },
         [](const auto& t) { return t.GetPreTriggerTime() == 0.5; }},
        {"stop", [](auto& t, auto*) { return t.SetStopTime(4.0); },
         [](const auto& t) { return t.GetStopTime() == 4.0; }},
        {"times", [](auto& t, auto*) { return t.SetTimes(0.25, 2.0); },
         [](const auto& t) { return t.GetPreTriggerTime() == 0.25 && t.GetStopTime() == 2.0; }},
        {"trigger", [](auto& t, auto* m) { return t.SetTrigger(2, m, true, 3.0, 1.0, 5.0); },
         [](const auto& t) {
             return t.GetCondition() == 2 && t.GetSource() && t.IsSingleShot() &&
                    t.GetLevel() == 3.0 && t.GetPreTriggerTime() == 1.0 && t.GetStopTime() == 5.0;
         }},
    };
    // Each row runs twice, first idle and then while sampling.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Trigger().Reset();
        steps.clear();
        EXPECT_TRUE(row.set(Trigger(), source));
        EXPECT_TRUE(row.stored(Trigger()));
        EXPECT_TRUE(steps.isEmpty()) << "not sampling: only the value changes";

        // The idle pass has already stored the value. Without this reset the setter would write
        // the same value again, and the check could pass on the old one.
        Trigger().Reset();
        ASSERT_EQ(Root().StartSampling(false), 0);
        // StartSampling itself ran the start hook, so its step is dropped before the setter is
        // called.
        steps.clear();
        EXPECT_TRUE(row.set(Trigger(), source));
        EXPECT_TRUE(row.stored(Trigger()));
        // One stop and one start, both with the flag set. A list of four would mean a restart per
        // value.
        EXPECT_EQ(steps, (QStringList{"stop+", "start+"}));
        // The flag must be down again afterwards, or a later ordinary start would be taken for
        // part of a restart.
        EXPECT_FALSE(Trigger().IsRestartInProgress());
        EXPECT_TRUE(Root().IsSampling());
        // Leaves sampling off for the next row, whose first half expects no steps.
        Root().StopSampling(false, false);
    }
}

// The output flag can change in the middle of a run, so unlike the other setters it must leave
// sampling alone.
TEST_F(TriggerStateTest, OutputFlagNeverRestarts)
{
    ASSERT_EQ(Root().StartSampling(false), 0);
    steps.clear();
    Trigger().SetOutputFlag(true);
    EXPECT_TRUE(Trigger().GetOutputFlag());
    Trigger().SetOutputFlag(false);
    EXPECT_TRUE(steps.isEmpty());
    Root().StopSampling(false, false);
}

TEST_F(TriggerStateTest, ConfigureAppliesEverythingAndAnswersFalse)
{
    auto* second = new VarnicSensor;
    interface->Channel(1)->SetSensor(second);
    ASSERT_EQ(Root().StartSampling(false), 0);
    steps.clear();
    // The null entry in the middle has to be skipped, and the sensor after it must still get its
    // period.
    const QList<Kestrom::ISensor*> sensors{sensor, nullptr, second};
    // The answer is false even though everything was applied, so callers must not read it as a
    // failure.
    EXPECT_FALSE(Trigger().Configure(3, source, true, 2.0, 0.5, 6.0, sensors, 0.2));
    EXPECT_EQ(Trigger().GetCondition(), 3);
    EXPECT_EQ(Trigger().GetSource(), source);
    EXPECT_EQ(Trigger().GetStopTime(), 6.0);
    EXPECT_EQ(sensor->GetPeriod(true), 0.2) << "periods are set while sampling is stopped";
    EXPECT_EQ(second->GetPeriod(true), 0.2);
    // Six trigger values and two sensor periods share one restart.
    EXPECT_EQ(steps, (QStringList{"stop+", "start+"}));
    EXPECT_FALSE(Trigger().IsRestartInProgress());

    steps.clear();
    // Called on its own, this does its own restart and answers true, unlike Configure.
    EXPECT_TRUE(Trigger().SetSensorPeriods({sensor}, 0.4));
    EXPECT_EQ(sensor->GetPeriod(true), 0.4);
    EXPECT_EQ(steps, (QStringList{"stop+", "start+"}));
    Root().StopSampling(false, false);
}

TEST_F(TriggerStateTest, OnlyAMeasurementOfThisModelCanBeTheSource)
{
    Trigger().SetSource(source);
    EXPECT_EQ(Trigger().GetSource(), source);
    // A measurement of another model: the trigger cannot watch it.
    TestSupport::FakeMeasurement foreign;
    // The pointer has the contract type, so SetSource itself must find out whether the object
    // belongs to this model.
    Kestrom::IMeasurement* asContract = &foreign;
    Trigger().SetSource(asContract);
    // The earlier source is dropped and not kept when the new one is refused.
    EXPECT_EQ(Trigger().GetSource(), nullptr) << "no trigger";
    Trigger().SetSource(nullptr);
    EXPECT_EQ(Trigger().GetSource(), nullptr);
}

TEST_F(TriggerStateTest, ResetClearsEveryField)
{
    // Every value differs from its cleared state, so a field left out of Reset would show below.
    Trigger().SetTrigger(2, source, true, 1.0, 2.0, 3.0);
    Trigger().SetOutputFlag(true);
    Trigger().SetTriggered(true);
    Trigger().SetStarted(true);
    Trigger().Reset();
    EXPECT_EQ(Trigger().GetSource(), nullptr);
    EXPECT_EQ(Trigger().GetCondition(), 0);
    EXPECT_EQ(Trigger().GetLevel(), 0.0);
    EXPECT_EQ(Trigger().GetPreTriggerTime(), 0.0);
    EXPECT_EQ(Trigger().GetStopTime(), 0.0);
    EXPECT_FALSE(Trigger().IsSingleShot());
    EXPECT_FALSE(Trigger().GetOutputFlag());
    EXPECT_FALSE(Trigger().IsTriggered());
    EXPECT_FALSE(Trigger().IsStarted());
    EXPECT_FALSE(Trigger().IsDetectionOff());
}
