// The trigger in the interface hardware: what reaches the hardware root's trigger state, in
// which unit, and what the hardware is left with when the trigger goes.
#include "experiment/conditions/trigger_in_the_box.h"

#include "experiment/common/experiment_errors.h"
#include "experiment/settings/experiment_settings.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/conditions/trigger_fixture.h"
#include "tests/support/data/test_units.h"

#include <gtest/gtest.h>

namespace {

using Conditions::ZTriggerInTheBox;
namespace Behavior = Conditions::ConditionBehavior;
namespace Error = ExperimentControlError;

// Fixture for a ZTriggerInTheBox over a recorded hardware side. SetUp puts the recording frame
// mode into the root, activates settings set 1 and binds an owning trigger to the sensor's
// measurement. A test then changes the owner, builds the box from it and reads in state what
// arrived.
class TriggerInTheBoxTest : public TriggerTest::TriggerRoad {
protected:
    void SetUp() override
    {
        root.frameMode = &state;
        control->CreateSettings(1, false);
        control->SetActiveSettings(1);
        bundle.sources = {Source()};
        owner = std::make_unique<Conditions::ZTrigger>(*repository, QUuid());
        ASSERT_EQ(owner->SetBundle(&bundle, 0), Error::Ok);
    }
    // Building the box already sends the owner's settings to the hardware, so a test sets up the
    // owner before this call and may check state straight after it.
    std::unique_ptr<ZTriggerInTheBox> MakeBox()
    {
        return std::make_unique<ZTriggerInTheBox>(*control, *owner, 1);
    }

    TriggerTest::RecordingFrameMode state;
    ConditionTest::TestBundle bundle;
    // Declared after the bundle it was given by pointer, so it is destroyed before it.
    std::unique_ptr<Conditions::ZTrigger> owner;
};

TEST_F(TriggerInTheBoxTest, TheHardwareWaitsForTheBehaviourOnlyWhileTheTriggerIsActive)
{
    // The owner has a behaviour but was never activated, so the new box sends Immediate instead of
    // IsAbove.
    owner->SetBehavior(Behavior::IsAbove);
    std::unique_ptr<ZTriggerInTheBox> box = MakeBox();
    EXPECT_EQ(state.condition, Behavior::Immediate);
    EXPECT_EQ(state.source, &hardware);
    struct Step {
        bool active;
        int behavior;
        int sent;
    };
    // The third step is the odd one: IsBelow is accepted with Ok while inactive, yet the hardware
    // gets Immediate. The fourth step sends the same behaviour while active, and only then does
    // IsBelow arrive.
    for (const Step& step : {Step{true, Behavior::IsAbove, Behavior::IsAbove},
                             Step{true, Behavior::NegativeEdge, Behavior::NegativeEdge},
                             Step{false, Behavior::IsBelow, Behavior::Immediate},
                             Step{true, Behavior::IsBelow, Behavior::IsBelow}}) {
        box->SetActive(step.active);
        EXPECT_EQ(box->SetBehavior(step.behavior), Error::Ok);
        EXPECT_EQ(state.condition, step.sent) << step.behavior;
    }
}

TEST_F(TriggerInTheBoxTest, TheThresholdReachesTheHardwareInItsMeasurementsUnit)
{
    struct Case {
        int measurementUnit;
        ZPhysicalQuantity threshold;
        double sent;
    };
    // Each threshold is converted to the measurement's unit: 2 s become 2000 ms, 100 °C become 100
    // * 9 / 5 + 32 = 212 °F, and equal units leave 20 as it is.
    const Case cases[] = {
        {TestUnits::Milliseconds, ZPhysicalQuantity(2.0, TestUnits::Seconds), 2000.0},
        {TestUnits::Fahrenheit, ZPhysicalQuantity(100.0, TestUnits::Celsius), 212.0},
        {TestUnits::Celsius, ZPhysicalQuantity(20.0, TestUnits::Celsius), 20.0},
    };
    std::unique_ptr<ZTriggerInTheBox> box = MakeBox();
    for (const Case& c : cases) {
        // The box exists before the loop, so it has to look up the measurement's unit at each
        // SetThreshold; a unit remembered from construction would give wrong levels here.
        hardware.defaultUnit = c.measurementUnit;
        EXPECT_EQ(box->SetThreshold(c.threshold), Error::Ok);
        EXPECT_NEAR(state.level, c.sent, 1e-9) << c.threshold.ToDouble();
    }
    // A refusal comes back as InvalidCondition but does not roll back: the box still reports 5.0
    // as its threshold.
    state.acceptLevel = false;
    EXPECT_EQ(box->SetThreshold(ZPhysicalQuantity(5.0, TestUnits::Celsius)),
              Error::InvalidCondition);
    EXPECT_EQ(box->GetThreshold().ToDouble(), 5.0) << "kept although the hardware refused it";
}

TEST_F(TriggerInTheBoxTest, WithoutABundleTheMeasurementIsClearedAndTheThresholdSentAsItIs)
{
    Conditions::ZTrigger unbound(*repository, QUuid());
    hardware.defaultUnit = TestUnits::Milliseconds;
    ZTriggerInTheBox box(*control, unbound, 1);
    // A null source alone could also mean that nothing was ever sent, so the recorded call is
    // checked as well.
    EXPECT_TRUE(state.calls.contains(QStringLiteral("SetSource")));
    EXPECT_EQ(state.source, nullptr);
    // With no measurement there is no unit to convert to. The 2 s go out as 2.0, not 2000,
    // although the hardware's default unit is milliseconds.
    box.SetThreshold(ZPhysicalQuantity(2.0, TestUnits::Seconds));
    EXPECT_EQ(state.level, 2.0);
}

TEST_F(TriggerInTheBoxTest, DataLengthsReachTheHardwareInSecondsAndARefusalIsNoRetry)
{
    std::unique_ptr<ZTriggerInTheBox> box = MakeBox();
    EXPECT_EQ(box->SetDataLengths(
                  {ZDuration(500.0, UnitCode::Milliseconds), ZDuration(2.0, UnitCode::Seconds)}),
              Error::Ok);
    EXPECT_EQ(state.preTime, 0.5);
    EXPECT_EQ(state.postTime, 2.0);

    state.acceptTimes = false;
    // Emptied so that the list below holds only what the refused attempt sent.
    state.calls.clear();
    // The lengths go out once, converted to 0.5 and 3 seconds. After the refusal there must be no
    // second SetTimes with the unconverted 500 and 3.
    EXPECT_EQ(box->SetDataLengths(
                  {ZDuration(500.0, UnitCode::Milliseconds), ZDuration(3.0, UnitCode::Seconds)}),
              Error::InvalidCondition);
    EXPECT_EQ(state.calls, QStringList{QStringLiteral("SetTimes(0.5, 3)")})
        << "the raw numbers are no frame to fall back on";
}

TEST_F(TriggerInTheBoxTest, ResumeStartsSamplingThoughNoneRanAndPauseStopsQuietly)
{
    std::unique_ptr<ZTriggerInTheBox> box = MakeBox();
    // The root stopped meanwhile.
    root.sampling = false;
    // Drops whatever building the box recorded, so the final list is exactly one start and one
    // stop.
    root.calls.clear();
    EXPECT_EQ(box->Pause(), Error::Ok);
    EXPECT_TRUE(root.calls.isEmpty()) << "nothing to stop";
    // Resume starts the root although the Pause before it had stopped nothing; it does not depend
    // on the box having been the one to stop the sampling.
    EXPECT_EQ(box->Resume(), Error::Ok);
    EXPECT_TRUE(root.IsSampling());
    EXPECT_EQ(box->Pause(), Error::Ok);
    EXPECT_FALSE(root.IsSampling());
    EXPECT_EQ(root.calls, (QStringList{QStringLiteral("StartSampling(true)"),
                                       QStringLiteral("StopSampling(false, true)")}));
}

TEST_F(TriggerInTheBoxTest, ACopyIsOneStopAndOneStartOfTheSampling)
{
    // The root has to be sampling before the box is built, otherwise there would be nothing to
    // stop and restart around the copy.
    root.sampling = true;
    owner->SetOneShot(true);
    owner->SetActive(true);
    owner->SetBehavior(Behavior::PositiveEdge);
    owner->SetThreshold(ZPhysicalQuantity(1.5, 0));
    root.calls.clear();
    // The constructor copies one-shot, behaviour and threshold together, between a single stop and
    // a single start, instead of restarting the sampling for each value.
    std::unique_ptr<ZTriggerInTheBox> box = MakeBox();
    EXPECT_EQ(root.calls, (QStringList{QStringLiteral("StopSampling(false, true)"),
                                       QStringLiteral("StartSampling(true)")}));
    EXPECT_TRUE(state.singleShot);
    EXPECT_EQ(state.condition, Behavior::PositiveEdge);
    EXPECT_EQ(state.level, 1.5);
}

TEST_F(TriggerInTheBoxTest, DeletingItLeavesTheHardwareWithoutBehaviourAndMeasurement)
{
    owner->SetActive(true);
    owner->SetBehavior(Behavior::IsAbove);
    std::unique_ptr<ZTriggerInTheBox> box = MakeBox();
    // Checked before the deletion, so the None and null below can only come from the destructor.
    // None also differs from the Immediate that an inactive trigger sends.
    ASSERT_EQ(state.condition, Behavior::IsAbove);
    ASSERT_EQ(state.source, &hardware);
    box.reset();
    EXPECT_EQ(state.condition, Behavior::None);
    EXPECT_EQ(state.source, nullptr);
}

TEST_F(TriggerInTheBoxTest, ARateAfterItsCreatorWentStillChoosesTheCreatorsActiveSensor)
{
    std::unique_ptr<ZTriggerInTheBox> box = MakeBox();
    // The box was built from a reference to this trigger and outlives it. From here on it can work
    // only with what it kept for itself, such as the settings id and the sensor.
    owner.reset();
    auto* settings =
        dynamic_cast<ExperimentControls::ZExperimentSettings*>(control->GetActiveSettings());
    ASSERT_NE(settings, nullptr);
    settings->OnSensorAdded(hardware.sensor);
    // Clears the active sensor, so that finding it set again below is the work of SetSamplingRate.
    settings->SetActiveSensor(QUuid(), false);
    ASSERT_EQ(settings->GetActiveSensor(), nullptr);
    EXPECT_EQ(box->SetSamplingRate(SamplingRate(0.1, UnitCode::Seconds)), Error::Ok);
    EXPECT_EQ(box->GetOwnerSettingsId(), 1);
    EXPECT_EQ(settings->GetActiveSensor(), hardware.sensor);
}

} // namespace
