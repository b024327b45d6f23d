// Trigger managers over the real control: the registry's live and held managers, the choice of
// the trigger that does the work by experiment state, the frame controls of the runs, letting
// go when a collection ends, and the one-shot stop.
#include "experiment/conditions/trigger_manager.h"

#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/frame_control.h"
#include "experiment/conditions/soft_trigger.h"
#include "experiment/conditions/start_stop_condition.h"
#include "experiment/conditions/trigger_in_the_box.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/conditions/trigger_fixture.h"
#include "tests/support/event_recorder.h"

#include <gtest/gtest.h>

namespace {

using Conditions::ZTriggerManager;
namespace Behavior = Conditions::ConditionBehavior;
namespace Error = ExperimentControlError;

// Fixture for managers, registry and control working together. Unlike a fixture with a ready
// settings set, it leaves the choice of the set to each test, since one needs none and another
// needs two. Starting a recording or a monitoring decides which kind of trigger the managers get.
class TriggerManagerTest : public TriggerTest::TriggerRoad {
protected:
    void SetUp() override
    {
        root.frameMode = &state;
        face.sources = {Source()};
        other.sources = {Source()};
    }
    // The managers hold the test's bundles: they go first.
    void TearDown() override
    {
        control->StopCollection();
        Registry().DeleteEveryTrigger();
    }
    // The registry belongs to the control, so what a test does through the control shows here and
    // the other way round.
    Triggers::ZTriggerManagerRegistry& Registry() { return control->GetTriggerRegistry(); }

    TriggerTest::RecordingFrameMode state;
    ConditionTest::TestBundle face;
    ConditionTest::TestBundle other;
};

TEST_F(TriggerManagerTest, WithoutASettingsSetAnIdleManagerDoesNothingYetKeepsItsSettings)
{
    ZTriggerManager* manager = CreateManager(0);
    ASSERT_NE(manager, nullptr);
    // Id 0 stands for no settings set; such a manager is still listed, under 0, as the last check
    // shows.
    EXPECT_EQ(manager->GetSettingsId(), 0);
    EXPECT_EQ(manager->GetTypeName(), QStringLiteral("ZTriggerManager"));
    EXPECT_EQ(manager->SetBundle(&face, 0), Error::Ok);
    EXPECT_EQ(manager->SetThreshold(ZPhysicalQuantity(2.0, 0)), Error::Ok);
    // The answer tells which case the update found: 0 here, 1 for a manager with a software
    // trigger during a recording, 3 for a held manager.
    EXPECT_EQ(manager->UpdateImplementation(), 0);
    EXPECT_EQ(manager->GetSoftTrigger(), nullptr);
    EXPECT_EQ(manager->GetFrameControl(manager->GetCurrentRun()), nullptr);
    EXPECT_EQ(Registry().GetHardwareTrigger(), nullptr);
    EXPECT_EQ(manager->GetThreshold().ToDouble(), 2.0);
    EXPECT_EQ(control->GetTriggerManagers(0).size(), 1);
}

TEST_F(TriggerManagerTest, RecordingGivesTheManagerASoftwareTriggerOnTheRunsFrameControl)
{
    UseSettings();
    ZTriggerManager* manager = CreateManager(0);
    ASSERT_EQ(manager->SetBundle(&face, 0), Error::Ok);
    EXPECT_EQ(manager->GetSettingsId(), 1);
    // Binding a bundle is not enough: the software trigger is made when the recording starts.
    EXPECT_EQ(manager->GetSoftTrigger(), nullptr);

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    EXPECT_EQ(manager->GetCurrentRun(), run.Number());
    ASSERT_NE(manager->GetSoftTrigger(), nullptr);
    ASSERT_NE(manager->GetFrameControl(run.Number()), nullptr);
    // Trigger and manager must work on the same frame control, the one of the current run, not on
    // two of their own.
    EXPECT_EQ(manager->GetSoftTrigger()->GetFrameControl(), manager->GetFrameControl(run.Number()));
    EXPECT_EQ(manager->UpdateImplementation(), 1);
    // A recording uses software triggers only, so the shared hardware trigger stays absent.
    EXPECT_EQ(Registry().GetHardwareTrigger(), nullptr);

    Stream(0.0, {1.0});
    control->StopCollection();
    EXPECT_EQ(manager->GetSoftTrigger(), nullptr) << "the collection's end lets it go";
    // The software trigger ends with the collection, but the frame control is kept under its run's
    // number and can still be asked for afterwards.
    EXPECT_NE(manager->GetFrameControl(run.Number()), nullptr) << "it lives with its run";
}

TEST_F(TriggerManagerTest, MonitoringSharesOneHardwareTriggerUntilItsLastUserGoes)
{
    UseSettings();
    ZTriggerManager* first = CreateManager(0);
    ZTriggerManager* second = CreateManager(1);
    ASSERT_EQ(first->SetBundle(&face, 0), Error::Ok);
    ASSERT_EQ(second->SetBundle(&other, 0), Error::Ok);
    // Without this the hardware would wait for Immediate instead of IsAbove, and the check of the
    // condition below would fail.
    first->SetActive(true);
    first->SetBehavior(Behavior::IsAbove);

    ASSERT_TRUE(control->StartMonitoring());
    Conditions::ZTriggerInTheBox* shared = Registry().GetHardwareTrigger();
    ASSERT_NE(shared, nullptr);
    // Both managers of the set use the one trigger; neither gets a software trigger while
    // monitoring.
    EXPECT_EQ(Registry().GetHardwareTriggerUsers(), 2);
    EXPECT_EQ(first->GetSoftTrigger(), nullptr);
    EXPECT_EQ(second->GetSoftTrigger(), nullptr);
    EXPECT_EQ(state.condition, Behavior::IsAbove);
    EXPECT_EQ(state.source, &hardware);

    EXPECT_EQ(control->RemoveTriggerManager(first, false), Error::Ok);
    // The count goes from 2 to 1 and the trigger object stays the same. Only the step from 1 to 0
    // deletes it, which leaves the hardware with None and no source.
    EXPECT_EQ(Registry().GetHardwareTrigger(), shared);
    EXPECT_EQ(Registry().GetHardwareTriggerUsers(), 1);
    EXPECT_EQ(control->RemoveTriggerManager(second, false), Error::Ok);
    EXPECT_EQ(Registry().GetHardwareTrigger(), nullptr);
    EXPECT_EQ(Registry().GetHardwareTriggerUsers(), 0);
    EXPECT_EQ(state.condition, Behavior::None);
    EXPECT_EQ(state.source, nullptr);
}

TEST_F(TriggerManagerTest, OnlyTheManagersThatUseTheHardwareTriggerCountAsItsUsers)
{
    // A manager of another settings set never uses the trigger of set 1.
    UseSettings(2);
    ZTriggerManager* stranger = CreateManager(0);
    ASSERT_EQ(stranger->SetBundle(&face, 0), Error::Ok);
    UseSettings(1);
    ZTriggerManager* first = CreateManager(0);
    ZTriggerManager* second = CreateManager(1);
    ASSERT_EQ(first->SetBundle(&face, 0), Error::Ok);
    ASSERT_EQ(second->SetBundle(&other, 0), Error::Ok);
    ASSERT_TRUE(control->StartMonitoring());
    Conditions::ZTriggerInTheBox* shared = Registry().GetHardwareTrigger();
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(Registry().GetHardwareTriggerUsers(), 2);

    // The manager of set 2 was never counted. If its removal took a user away, the count would
    // fall to 1 and the removal of the first would delete the trigger while the second still uses
    // it.
    EXPECT_EQ(control->RemoveTriggerManager(stranger, false), Error::Ok);
    EXPECT_EQ(Registry().GetHardwareTriggerUsers(), 2);
    EXPECT_EQ(control->RemoveTriggerManager(first, false), Error::Ok);
    EXPECT_EQ(Registry().GetHardwareTrigger(), shared) << "the second still frames with it";
    EXPECT_EQ(Registry().GetHardwareTriggerUsers(), 1);
}

TEST_F(TriggerManagerTest, AManagerWhoseHardwareTriggerWentTakesNoUserFromTheNextOne)
{
    UseSettings();
    ZTriggerManager* first = CreateManager(0);
    ZTriggerManager* second = CreateManager(1);
    ASSERT_EQ(first->SetBundle(&face, 0), Error::Ok);
    ASSERT_EQ(second->SetBundle(&other, 0), Error::Ok);
    ASSERT_TRUE(control->StartMonitoring());
    ASSERT_EQ(Registry().GetHardwareTriggerUsers(), 2);
    // Holding one detaches it, which lets the shared trigger go for everyone.
    EXPECT_EQ(control->RemoveTriggerManager(first, true), Error::Ok);
    // Holding differs from removing here: the trigger goes at once, although the second manager
    // was still using it, and the count drops from 2 to 0 instead of to 1.
    EXPECT_EQ(Registry().GetHardwareTrigger(), nullptr);
    EXPECT_EQ(Registry().GetHardwareTriggerUsers(), 0);

    // The next monitoring makes a new one for the second alone.
    control->StopCollection();
    // Only the live second manager takes part in this monitoring, so the new trigger starts with
    // one user.
    ASSERT_TRUE(control->StartMonitoring());
    Conditions::ZTriggerInTheBox* renewed = Registry().GetHardwareTrigger();
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(Registry().GetHardwareTriggerUsers(), 1);
    EXPECT_EQ(second->GetBurstMode(), 1) << "a kind-1 trigger in the hardware frames in bursts";
    // The held manager's end leaves the second's trigger alone.
    delete first;
    EXPECT_EQ(Registry().GetHardwareTrigger(), renewed);
    EXPECT_EQ(Registry().GetHardwareTriggerUsers(), 1);
}

TEST_F(TriggerManagerTest, RemovingHoldingAndRestoringAnswerByWhatTheRegistryHolds)
{
    UseSettings();
    ZTriggerManager* manager = CreateManager(0);
    // Created but never held, so it serves for the restore attempts that must fail.
    ZTriggerManager* never = CreateManager(0);
    Conditions::ZStartStopCondition condition(*repository);

    // With true the manager is set aside and stays usable as an object, rather than being deleted.
    EXPECT_EQ(control->RemoveTriggerManager(manager, true), Error::Ok);
    EXPECT_TRUE(manager->IsHeld());
    EXPECT_TRUE(Registry().IsHeld(manager));
    // The control lists live managers only: one of two while the other is held, two again after
    // the restore.
    EXPECT_EQ(control->GetTriggerManagers(1).size(), 1);
    // A held manager takes no settings; the same call returns Ok after the restore.
    EXPECT_EQ(manager->SetThreshold(ZPhysicalQuantity(1.0, 0)), Error::Ignored);
    EXPECT_EQ(manager->UpdateImplementation(), 3);
    EXPECT_FALSE(Registry().RemoveTrigger(manager, true)) << "already held";
    // The registry answers false for a manager already held, which the control reports as an
    // invalid parameter.
    EXPECT_EQ(control->RemoveTriggerManager(manager, true), Error::InvalidParameterValue);

    // The registry tells a manager that is not held from a condition that is no manager at all.
    // The control gives TriggerDoesNotExist for both.
    EXPECT_EQ(Registry().RestoreTrigger(never), Error::ItemDoesNotExist);
    EXPECT_EQ(Registry().RestoreTrigger(&condition), Error::InvalidParameterValue);
    EXPECT_EQ(control->RestoreTriggerManager(never), Error::TriggerDoesNotExist);
    EXPECT_EQ(control->RestoreTriggerManager(&condition), Error::TriggerDoesNotExist);
    EXPECT_EQ(control->RemoveTriggerManager(&condition, false), Error::InvalidParameterValue);

    EXPECT_EQ(control->RestoreTriggerManager(manager), Error::Ok);
    EXPECT_FALSE(manager->IsHeld());
    EXPECT_EQ(control->GetTriggerManagers(1).size(), 2);
    EXPECT_EQ(manager->SetThreshold(ZPhysicalQuantity(1.0, 0)), Error::Ok);
}

TEST_F(TriggerManagerTest, DeletingAnotherRunsFrameControlLeavesTheCurrentRunsInPlace)
{
    UseSettings();
    ZTriggerManager* manager = CreateManager(0);
    ASSERT_EQ(manager->SetBundle(&face, 0), Error::Ok);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    Stream(0.0, {1.0});
    control->StopCollection();
    // The second recording reuses the variable, so from here on run holds number 2; run 1 is
    // addressed by its literal number.
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_EQ(run.Number(), 2);
    ASSERT_NE(manager->GetFrameControl(1), nullptr);
    Conditions::ZFrameControl* current = manager->GetFrameControl(2);
    ASSERT_NE(current, nullptr);

    // Run 1 is deleted while run 2 is being recorded. The notice must remove only the frame
    // control of the run it names, since the software trigger is still working on that of run 2.
    RaiseRunNotice(control->RunDeleted, 1);
    EXPECT_EQ(manager->GetFrameControl(1), nullptr);
    EXPECT_EQ(manager->GetFrameControl(2), current);
    EXPECT_EQ(manager->GetSoftTrigger()->GetFrameControl(), current);
}

TEST_F(TriggerManagerTest, ASoftwareTriggerWhoseFrameControlWentIsStillDeletedWhenTheCollectionEnds)
{
    UseSettings();
    ZTriggerManager* manager = CreateManager(0);
    ASSERT_EQ(manager->SetBundle(&face, 0), Error::Ok);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_NE(manager->GetSoftTrigger(), nullptr);

    // The run's frame control goes while the trigger still frames through it.
    RaiseRunNotice(control->RunDeleted, run.Number());
    ASSERT_EQ(manager->GetFrameControl(run.Number()), nullptr);
    // The trigger has to drop its pointer along with the frame control; it would otherwise point
    // to a deleted object.
    EXPECT_EQ(manager->GetSoftTrigger()->GetFrameControl(), nullptr);
    // Forwarded settings no longer reach the deleted frame control.
    EXPECT_EQ(manager->SetDataLengths(
                  {ZDuration(1.0, UnitCode::Seconds), ZDuration(2.0, UnitCode::Seconds)}),
              Error::Ok);
    EXPECT_EQ(manager->SetBurstMode(2), Error::Ok);

    // The trigger must be found and deleted at the end even though its frame control, the other
    // way to reach it, is already gone.
    control->StopCollection();
    EXPECT_EQ(manager->GetSoftTrigger(), nullptr);
}

TEST_F(TriggerManagerTest, AfterDetachingEveryManagerTheNextUpdateMakesTheTriggersAgain)
{
    UseSettings();
    ZTriggerManager* soft = CreateManager(0);
    ASSERT_EQ(soft->SetBundle(&face, 0), Error::Ok);
    // A second bundle, added only to show below that detaching forgets it while the main one
    // stays.
    ASSERT_EQ(soft->AddBundle(&other), Error::Ok);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_NE(soft->GetSoftTrigger(), nullptr);

    // Detaching happens in the middle of the recording, so the state that calls for a software
    // trigger still holds and the next update can make it again.
    Registry().DetachAllTriggers();
    EXPECT_EQ(soft->GetSoftTrigger(), nullptr);
    EXPECT_EQ(Registry().GetHardwareTrigger(), nullptr);
    EXPECT_EQ(soft->GetBundles(), QList<ZData::IDataBundle*>{&face}) << "extra bundles forgotten";

    // The update needs the run's number, because the new software trigger belongs to the frames of
    // that run.
    Registry().UpdateAllTriggers(run.Number());
    EXPECT_NE(soft->GetSoftTrigger(), nullptr);
}

TEST_F(TriggerManagerTest, TheHardwaresFrameNoticeStopsAOneShotCollection)
{
    UseSettings();
    ZTriggerManager* oneShot = CreateManager(0);
    ASSERT_EQ(oneShot->SetBundle(&face, 0), Error::Ok);
    ASSERT_TRUE(control->StartMonitoring());
    // Raised by hand in place of the hardware. This first notice checks that a completed frame
    // alone does not end the monitoring.
    root.TriggerFrameCompleted.Raise(0);
    EXPECT_EQ(control->GetState(), ExperimentState::Monitoring) << "not one-shot yet";

    // Set while monitoring is running: the manager looks at one-shot when the notice arrives, so
    // no restart is needed for it to count.
    oneShot->SetOneShot(true);
    root.TriggerFrameCompleted.Raise(0);
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
}

TEST_F(TriggerManagerTest, ItsSettingsSetFollowsTheManagerUntilItIsRemoved)
{
    UseSettings();
    ExperimentControls::IExperimentSettings* settings = control->GetSettings(1);
    ZTriggerManager* manager = CreateManager(0);
    // Listens to the settings set, not to the manager, to see that a change of the manager is
    // passed up to its set.
    TestSupport::EventRecorder<ExperimentControls::IExperimentSettings&,
                               ExperimentControls::ZExperimentSettingsEventArgs&>
        conditions(settings->ConditionsChanged);
    manager->SetOneShot(true);
    EXPECT_EQ(conditions.Count(), 1);

    // The set's rate changes reach the manager, which stores the rate and passes them on.
    TestSupport::EventRecorder<ExperimentControls::IExperimentControl&,
                               Conditions::ZSensorSamplingRateEventArgs&>
        passed(manager->SensorSamplingRateChanged);
    Conditions::ZSensorSamplingRateEventArgs rate;
    rate.firstRate = SamplingRate(0.25, UnitCode::Seconds);
    // Raised on the set itself with the control as sender. The manager both keeps the 0.25 s and
    // raises its own event, again with the control as sender.
    settings->SensorSamplingRateChanged.Raise(*control, rate);
    ASSERT_EQ(passed.Count(), 1);
    EXPECT_EQ(passed.Last().sender,
              static_cast<ExperimentControls::IExperimentControl*>(control.get()));
    EXPECT_EQ(manager->GetSamplingRate().ToDouble(), 0.25);

    EXPECT_EQ(control->RemoveTriggerManager(manager, true), Error::Ok);
    const int afterRemoval = conditions.Count();
    // The qualified call goes straight to the base class, because a held manager refuses settings
    // and might change nothing. One-shot was true, so this is a real change, and the count stays
    // the same only if the set no longer listens.
    manager->ZCondition::SetOneShot(false);
    EXPECT_EQ(conditions.Count(), afterRemoval);
}

} // namespace
