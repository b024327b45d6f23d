// The software trigger: the tester its behaviour chooses, what it hands the frame control, and a
// one-shot firing that ends its testing.
#include "experiment/conditions/soft_trigger.h"

#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_set.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/frame_control.h"
#include "experiment/conditions/trigger.h"
#include "experiment/settings/managed_settings.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/conditions/trigger_fixture.h"
#include "tests/support/event_recorder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using Conditions::ZFrameControl;
using Conditions::ZSoftTrigger;
using TriggerTest::DetailBundle;
namespace Behavior = Conditions::ConditionBehavior;
namespace Error = ExperimentControlError;
using FiredRecorder =
    TestSupport::EventRecorder<Conditions::ICondition&, Conditions::ZConditionTriggeredEventArgs&>;

// The trigger under test copies its settings from the owner when it is made, so each test sets up
// the owner first and calls MakeTrigger afterwards. Triggers are locals of the test bodies and so
// die before the owner, the frame control and the bundle, which they work with.
class SoftTriggerTest : public TriggerTest::TriggerRoad {
protected:
    void SetUp() override
    {
        set = RecordRun();
        ASSERT_NE(set, nullptr);
        bundle.AddInput(Source(), set->GetDataSetID());
        bundle.face.sources = {Source()};
        bundles.push_back(&bundle);
        // The owner gets its bundle and a level of 2.0 here but is not made active. Tests that
        // want the level to be tested must call SetActive themselves.
        ASSERT_EQ(owner.SetBundle(&bundle.face, 0), Error::Ok);
        owner.SetThreshold(ZPhysicalQuantity(2.0, 0));
    }
    std::unique_ptr<ZSoftTrigger> MakeTrigger()
    {
        // The 1 names the creator, the same number with which the sampling rate test fetches its
        // settings. All triggers of one test share the single frame control, so making another one
        // changes the window there.
        return std::make_unique<ZSoftTrigger>(*control, owner, 1, &frames);
    }
    // This asks the trigger directly, past the adapter and the frame, so nothing fires. An edge
    // behaviour remembers the sample, which makes the order of calls matter.
    bool Passes(ZSoftTrigger& trigger, double value) { return trigger.Test(ZDataValue(value)); }

    ZDataSet* set = nullptr;
    DetailBundle bundle;
    ZFrameControl frames{[this](const ZData::IDataBundle* b) { return Lookup(b); }};
    Conditions::ZTrigger owner{*repository, QUuid()};
};

TEST_F(SoftTriggerTest, TheBehaviourChoosesTheTestAndImmediateKeepsTheLastOne)
{
    owner.SetActive(true);
    owner.SetBehavior(Behavior::IsAbove);
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();
    struct Step {
        int behavior;
        bool passesLow;  // 1.0
        bool passesHigh; // 2.5
    };
    // The rows build on each other. Immediate follows IsAbove and answers like it, and the unknown
    // 42 does the same after the second IsAbove. Equals refuses both samples because neither is
    // 2.0, while None accepts everything.
    const Step steps[] = {{Behavior::IsAbove, false, true},
                          {Behavior::Immediate, false, true},
                          {Behavior::IsBelow, true, false},
                          {Behavior::Equals, false, false},
                          {Behavior::None, true, true},
                          {Behavior::IsAbove, false, true},
                          {42, false, true}};
    for (const Step& step : steps) {
        EXPECT_EQ(trigger->SetBehavior(step.behavior), Error::Ok);
        EXPECT_EQ(Passes(*trigger, 1.0), step.passesLow) << step.behavior;
        EXPECT_EQ(Passes(*trigger, 2.5), step.passesHigh) << step.behavior;
        // The behaviour is reported as it was given, even where the test in force is still that of
        // an earlier row, as with Immediate and 42.
        EXPECT_EQ(trigger->GetBehavior(), step.behavior);
    }
    // The last row left the IsAbove test in force, so a sample exactly on the level of 2.0 counts
    // as above it.
    EXPECT_TRUE(Passes(*trigger, 2.0)) << "Equals reaches the level itself";
}

TEST_F(SoftTriggerTest, ATriggerMadeFromAnInactiveManagerPassesEverySample)
{
    owner.SetBehavior(Behavior::IsAbove);
    // The owner has a behaviour and a level, yet without being active it yields a trigger that
    // tests neither: -100 passes although it is far below 2.0.
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();
    EXPECT_FALSE(trigger->GetActive());
    EXPECT_TRUE(Passes(*trigger, -100.0));
    FiredRecorder fired(trigger->ConditionTriggered);
    Stream(0.0, {0.5, 1.0});
    ASSERT_EQ(fired.Count(), 1) << "the first usable sample fires it";
    // The event carries the time of the firing sample, not its reading: the first sample reads 0.5
    // but lies at 0 s.
    EXPECT_EQ(fired.Last().args.value.ToDouble(), 0.0);
}

TEST_F(SoftTriggerTest, ANewThresholdMovesTheLevelWithoutConvertingItsUnit)
{
    owner.SetActive(true);
    owner.SetBehavior(Behavior::IsAbove);
    owner.SetThreshold(ZPhysicalQuantity(1.0, 0));
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();
    ASSERT_TRUE(Passes(*trigger, 2.0));
    // 2.5 V against samples in whatever unit they come: the number is the level.
    EXPECT_EQ(trigger->SetThreshold(ZPhysicalQuantity(2.5, 512)), Error::Ok);
    // The same 2.0 passed under the level of 1.0, so the new threshold works on a trigger that
    // already exists.
    EXPECT_FALSE(Passes(*trigger, 2.0));
    EXPECT_TRUE(Passes(*trigger, 2.6));
    // The level is the bare number 2.5. Converting it from the threshold's unit would give another
    // value here.
    EXPECT_EQ(trigger->GetTester()->Level().ToDouble(), 2.5);
}

TEST_F(SoftTriggerTest, DataLengthsReachTheFrameControlInSeconds)
{
    // The two lengths are converted separately, so they may differ in unit: half a minute before
    // becomes 30 s, and 250 ms after becomes 0.25 s.
    struct Case {
        ZDuration pre;
        ZDuration post;
        double before;
        double after;
    };
    const Case cases[] = {
        {ZDuration(500.0, UnitCode::Milliseconds), ZDuration(2.0, UnitCode::Seconds), 0.5, 2.0},
        {ZDuration(0.5, UnitCode::Minutes), ZDuration(250.0, UnitCode::Milliseconds), 30.0, 0.25},
        {ZDuration(1.5, UnitCode::Seconds), ZDuration(3.0, UnitCode::Seconds), 1.5, 3.0},
    };
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();
    for (const Case& c : cases) {
        trigger->SetDataLengths({c.pre, c.post});
        EXPECT_DOUBLE_EQ(frames.GetBefore(), c.before);
        EXPECT_DOUBLE_EQ(frames.GetAfter(), c.after);
    }
    // A trigger made from lengths in milliseconds frames them in seconds from the start.
    owner.SetDataLengths(
        {ZDuration(500.0, UnitCode::Milliseconds), ZDuration(2000.0, UnitCode::Milliseconds)});
    // The loop left 1.5 and 3.0 in the shared frame control. Making this second trigger is enough
    // to replace them with 0.5 and 2.0, without a call to SetDataLengths on it.
    std::unique_ptr<ZSoftTrigger> copied = MakeTrigger();
    EXPECT_DOUBLE_EQ(frames.GetBefore(), 0.5);
    EXPECT_DOUBLE_EQ(frames.GetAfter(), 2.0);
}

TEST_F(SoftTriggerTest, BindingGoesToTheFrameControlAndANullBundleIsIgnored)
{
    // Construction alone does the binding: the checks below find the bundle watched and the
    // trigger adapter in place without a SetBundle call on the trigger.
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();
    // The creator watches input 0 of a one-input bundle: that input is tested.
    QList<ZData::IDataBundle*> sources;
    frames.GetSources(sources);
    EXPECT_EQ(sources, QList<ZData::IDataBundle*>{&bundle.face});
    EXPECT_EQ(frames.GetPrimaryInput(), 0);
    ASSERT_NE(frames.GetTriggerAdapter(), nullptr);
    EXPECT_TRUE(
        bundle.GetInputAt(0)->FindAdapterOfType(ZDataAdapter::SoftTriggerAdapterType, true));

    // The call also carries input 1, so the primary input staying at 0 shows that a refused bundle
    // leaves the whole binding as it was, index included.
    EXPECT_EQ(trigger->SetBundle(nullptr, 1), Error::Ignored);
    EXPECT_EQ(frames.GetPrimaryInput(), 0);
    frames.GetSources(sources);
    EXPECT_EQ(sources.size(), 1);
    EXPECT_TRUE(trigger->GetOwnerDescription().startsWith(QStringLiteral("Soft trigger( 0x")));
    EXPECT_TRUE(trigger->GetOwnerDescription().endsWith(QStringLiteral(" )")));
}

TEST_F(SoftTriggerTest, AOneShotTriggerFiresOnceAndThenRefusesEverySample)
{
    owner.SetActive(true);
    owner.SetOneShot(true);
    owner.SetBehavior(Behavior::IsAbove);
    // The frame starts at the firing and lasts 0.5 s. It has to close within the first batch,
    // because the trigger adapter is armed again only after a completed frame.
    owner.SetDataLengths({ZDuration(0.0, UnitCode::Seconds), ZDuration(0.5, UnitCode::Seconds)});
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();
    FiredRecorder fired(trigger->ConditionTriggered);

    // Two crossings in one batch.
    Stream(0.0, {1.0, 3.0, 1.0, 3.0, 1.0});
    // The samples cross the level at 0.5 s and again at 1.5 s. Only the first crossing counts, and
    // its time is what the event reports.
    EXPECT_EQ(fired.Count(), 1);
    EXPECT_EQ(fired.Last().args.value.ToDouble(), 0.5);
    QCoreApplication::processEvents();
    // The adapter has to be armed at this point. Otherwise the silence during the next batch could
    // come from a disarmed adapter and would say nothing about the trigger.
    ASSERT_TRUE(frames.GetTriggerAdapter()->IsArmed()) << "the frame completed";

    Stream(2.5, {5.0, 6.0});
    EXPECT_EQ(fired.Count(), 1);
    // A spent trigger has no tester left and refuses everything. An inactive trigger does the
    // opposite and passes every sample, so the two states must not be confused.
    EXPECT_FALSE(Passes(*trigger, 10.0));
    EXPECT_EQ(trigger->GetTester(), nullptr);
}

TEST_F(SoftTriggerTest, AnEdgeTriggerForgetsItsPreviousSampleWhenItFires)
{
    owner.SetActive(true);
    owner.SetBehavior(Behavior::PositiveEdge);
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();
    // The first sample has no predecessor to compare with, so it cannot be an edge. The next one
    // rises from 1.0 to 3.0 across the level of 2.0 and passes.
    EXPECT_FALSE(Passes(*trigger, 1.0));
    EXPECT_TRUE(Passes(*trigger, 3.0));
    // The call is made by hand because testing a sample directly does not fire the trigger. The
    // argument is a time, not a sample.
    trigger->OnTriggered(1.0);
    // Without the previous sample, the next one cannot be an edge.
    EXPECT_FALSE(Passes(*trigger, 3.0));
    // This low sample gives the trigger a new predecessor, so the 3.0 after it is an edge again:
    // firing clears the memory but does not end the testing.
    EXPECT_FALSE(Passes(*trigger, 1.0));
    EXPECT_TRUE(Passes(*trigger, 3.0));
}

} // namespace

namespace {

TEST_F(SoftTriggerTest, ATriggerThatGoesAwayLeavesNoAdapterAskingIt)
{
    owner.SetActive(true);
    owner.SetBehavior(Behavior::IsAbove);
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();
    ASSERT_NE(frames.GetTriggerAdapter(), nullptr);
    // The frame control outlives the trigger here, so the trigger's end has to take the adapter
    // that asks it out of the input's chain.
    trigger.reset();
    EXPECT_EQ(frames.GetTriggerAdapter(), nullptr);
    EXPECT_FALSE(
        bundle.GetInputAt(0)->FindAdapterOfType(ZDataAdapter::SoftTriggerAdapterType, true));
    // New samples pass the chain without asking the deleted trigger; no frame opens.
    Stream(0.0, {1.0, 3.0});
    // The 3.0 would have fired the trigger. The input stays empty because samples reach it only
    // within an open frame, and nothing is left to open one.
    EXPECT_EQ(Values(*bundle.GetInputAt(0)), (std::vector<double>{}));
}

} // namespace

namespace {

TEST_F(SoftTriggerTest, ARateMakesTheWatchedSensorTheActiveOneOfItsCreatorsSet)
{
    // The cast gives null if the settings do not offer this interface, so it is checked before
    // use. The 1 matches the creator given in MakeTrigger.
    auto* settings = dynamic_cast<ExperimentControls::IManagedSettings*>(control->GetSettings(1));
    ASSERT_NE(settings, nullptr);
    settings->OnSensorAdded(hardware.sensor);
    // The null id leaves no sensor chosen beforehand, so that the active sensor found at the end
    // is the work of SetSamplingRate.
    settings->SetActiveSensor(QUuid(), false);
    std::unique_ptr<ZSoftTrigger> trigger = MakeTrigger();

    EXPECT_EQ(trigger->SetSamplingRate(SamplingRate(0.25, UnitCode::Seconds)), Error::Ok);
    EXPECT_EQ(trigger->GetSamplingRate().ToDouble(), 0.25);
    // This check is fatal because the next line reads the sensor through the returned pointer.
    ASSERT_NE(settings->GetActiveSensorSettings(), nullptr);
    EXPECT_EQ(settings->GetActiveSensorSettings()->GetSensor(), hardware.sensor);
}

} // namespace
