// The trigger manager's operations: which settings its rules refuse, what it stores and forwards,
// the events it raises, and the common period of the sensors behind it.
#include "experiment/conditions/trigger_manager.h"

#include "data/measurements/sensor_measurement.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/common/rate_steps.h"
#include "experiment/conditions/soft_trigger.h"
#include "experiment/conditions/trigger_in_the_box.h"
#include "experiment/settings/managed_settings.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/conditions/trigger_fixture.h"
#include "tests/support/event_recorder.h"

#include <gtest/gtest.h>

namespace {

using Conditions::ZTriggerManager;
namespace Behavior = Conditions::ConditionBehavior;
namespace Error = ExperimentControlError;
using ControlSender = ExperimentControls::IExperimentControl&;
using BehaviorRecorder =
    TestSupport::EventRecorder<ControlSender, Conditions::ZTriggerBehaviorEventArgs&>;
using FrameModeRecorder =
    TestSupport::EventRecorder<ControlSender, Conditions::ZTriggerFrameModeEventArgs&>;
using BuffersRecorder =
    TestSupport::EventRecorder<ControlSender, Conditions::ZTriggerBuffersEventArgs&>;

// Both lengths in seconds; tests about other units build the pair by hand.
Conditions::ConditionDataLengths Lengths(double pre, double post)
{
    return {ZDuration(pre, UnitCode::Seconds), ZDuration(post, UnitCode::Seconds)};
}

// Fixture for the manager's own rules. SetUp activates a settings set before any manager exists,
// so the managers a test creates belong to it, and each of the two bundles carries the same sensor
// measurement.
class TriggerRulesTest : public TriggerTest::TriggerRoad {
protected:
    void SetUp() override
    {
        root.frameMode = &state;
        face.sources = {Source()};
        other.sources = {Source()};
        UseSettings();
    }
    // The managers point to the bundles of this fixture, which are destroyed before the control in
    // the base class. Ending the collection and deleting the managers here keeps them from
    // outliving their bundles.
    void TearDown() override
    {
        control->StopCollection();
        control->GetTriggerRegistry().DeleteEveryTrigger();
    }
    // Two managers of set 1 over the sensor's measurement: kind 0 and kind 1.
    void MakePair()
    {
        primary = CreateManager(0);
        secondary = CreateManager(1);
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // go on with managers that are not bound.
        ASSERT_EQ(primary->SetBundle(&face, 0), Error::Ok);
        ASSERT_EQ(secondary->SetBundle(&other, 0), Error::Ok);
    }

    TriggerTest::RecordingFrameMode state;
    ConditionTest::TestBundle face;
    ConditionTest::TestBundle other;
    // Plain pointers, because the registry deletes the managers in TearDown; a test must not use
    // them after that.
    ZTriggerManager* primary = nullptr;
    ZTriggerManager* secondary = nullptr;
};

TEST_F(TriggerRulesTest, OperationsAnswerByStateKindAndTheFrameRule)
{
    MakePair();
    struct Case {
        const char* what;
        int answer;
        int expected;
    };
    // Each operation runs when its row is added, not in the loop at the end. The rows therefore
    // form one sequence, and moving one changes the state the later ones meet.
    std::vector<Case> cases;
    cases.push_back(
        {"SetOffset", primary->SetOffset(ZPhysicalQuantity(1.0, 0)), Error::NotSupported});
    cases.push_back({"SetDataSource", primary->SetDataSource(hardware.uuid), Error::NotSupported});
    cases.push_back({"kind 1 SetActive", secondary->SetActive(true), Error::Ignored});
    cases.push_back(
        {"kind 1 SetBehavior beside another", secondary->SetBehavior(4), Error::Ignored});
    cases.push_back({"kind 0 SetBehavior", primary->SetBehavior(4), Error::Ok});
    cases.push_back({"Pause while idle", primary->Pause(), Error::Ignored});
    // A frame of no length at all is refused, while one side may be zero: 0 and 0.1 s is taken by
    // the next row.
    cases.push_back(
        {"lengths 0 and 0", primary->SetDataLengths(Lengths(0.0, 0.0)), Error::Ignored});
    cases.push_back({"lengths 0 and 0.1", primary->SetDataLengths(Lengths(0.0, 0.1)), Error::Ok});
    cases.push_back({"same bundle again", primary->SetBundle(&face, 0), Error::Ignored});

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    // Pause is refused during a recording just as when idle; of the states tried here only
    // monitoring allows it.
    cases.push_back({"Pause while recording", primary->Pause(), Error::Ignored});
    control->StopCollection();

    ASSERT_TRUE(control->StartMonitoring());
    // Resume is accepted only after a successful Pause, and a second Pause in a row is ignored, so
    // the order of these four rows matters.
    cases.push_back({"Resume without Pause", primary->Resume(), Error::Ignored});
    cases.push_back({"Pause while monitoring", primary->Pause(), Error::Ok});
    cases.push_back({"Pause again", primary->Pause(), Error::Ignored});
    cases.push_back({"Resume", primary->Resume(), Error::Ok});

    for (const Case& c : cases)
        EXPECT_EQ(c.answer, c.expected) << c.what;
    // The 0.1 s of the last accepted call is still there after a recording and a monitoring.
    EXPECT_EQ(primary->GetDataLengths().postDataLength.ToDouble(), 0.1);
}

TEST_F(TriggerRulesTest, ATriggerHasNoOffsetEvenWhenCopiedFromAConditionWithOne)
{
    ZTriggerManager* manager = CreateManager(0);
    Conditions::ZTrigger source(*repository, QUuid());
    source.SetOffset(ZPhysicalQuantity(3.0, 0));
    // CopyFrom could bring in the 3.0 that SetOffset refuses to take directly; the offset must
    // stay empty and without a unit.
    manager->CopyFrom(source);
    EXPECT_TRUE(manager->GetOffset().IsEmpty());
    EXPECT_EQ(manager->GetOffset().Units(), 0);
}

TEST_F(TriggerRulesTest, WithTheHardwareTriggerSharedOnlyALongerFrameThanTheLongestIsTaken)
{
    MakePair();
    ASSERT_EQ(primary->SetDataLengths(Lengths(1.0, 1.0)), Error::Ok);
    // Before monitoring starts no hardware trigger is shared, so the second may take a 1 s frame
    // beside the first one's 2 s.
    ASSERT_EQ(secondary->SetDataLengths(Lengths(0.5, 0.5)), Error::Ok);
    ASSERT_TRUE(control->StartMonitoring());
    ASSERT_NE(control->GetTriggerRegistry().GetHardwareTrigger(), nullptr);

    struct Case {
        Conditions::ConditionDataLengths lengths;
        int expected;
    };
    // What counts is the sum of both lengths, against the longest frame of 2 s: 1.0 + 0.5 = 1.5 s
    // is refused, 1.0 + 1.5 = 2.5 s is taken. The accepted case has to come last because it raises
    // the longest frame.
    const Case cases[] = {
        {Lengths(1.0, 0.5), Error::Ignored},
        // 1 s in milliseconds is no longer than the 2 s frame, whatever its numbers.
        {{ZDuration(500.0, UnitCode::Milliseconds), ZDuration(500.0, UnitCode::Milliseconds)},
         Error::Ignored},
        {Lengths(1.0, 1.5), Error::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(secondary->SetDataLengths(c.lengths), c.expected)
            << c.lengths.preDataLength.ToDouble() << " " << c.lengths.postDataLength.ToDouble();
    // Now the longest itself, the second may shorten its frame again.
    EXPECT_EQ(secondary->SetDataLengths(Lengths(1.0, 0.5)), Error::Ok);
}

TEST_F(TriggerRulesTest, TheBurstModeIsRefusedBesideAnActivePrimaryTrigger)
{
    MakePair();
    // Accepted as long as the primary is inactive; the same call serves as the value to be kept
    // later.
    EXPECT_EQ(secondary->SetBurstMode(2), Error::Ok);
    primary->SetActive(true);
    // The active primary blocks the burst mode for itself as well as for the second manager, and
    // the refused 3 leaves the earlier 2 in place.
    EXPECT_EQ(primary->SetBurstMode(2), Error::Ignored);
    EXPECT_EQ(secondary->SetBurstMode(3), Error::Ignored);
    EXPECT_EQ(secondary->GetBurstMode(), 2);
}

TEST_F(TriggerRulesTest, ChangesAreForwardedAndAnnouncedWithTheControlAsSender)
{
    ZTriggerManager* manager = CreateManager(0);
    ASSERT_EQ(manager->SetBundle(&face, 0), Error::Ok);
    manager->SetActive(true);
    ZNumberedObjectID run;
    // The recording gives the manager its software trigger, without which there would be nothing
    // to forward to.
    ASSERT_TRUE(control->StartRecording(run));
    Conditions::ZSoftTrigger* soft = manager->GetSoftTrigger();
    ASSERT_NE(soft, nullptr);
    // The recorders are attached after the start, so they count only the changes made below.
    BehaviorRecorder behavior(manager->TriggerBehaviorChanged);
    FrameModeRecorder frameMode(manager->TriggerFrameModeChanged);
    BuffersRecorder buffers(manager->TriggerBuffersChanged);

    EXPECT_EQ(manager->SetBehavior(Behavior::IsBelow), Error::Ok);
    EXPECT_EQ(manager->SetBurstMode(2), Error::Ok);
    // The lengths are given in different units on purpose: event and software trigger must carry
    // 250 ms as 250 ms, not as 0.25 s.
    EXPECT_EQ(manager->SetDataLengths(
                  {ZDuration(250.0, UnitCode::Milliseconds), ZDuration(2.0, UnitCode::Seconds)}),
              Error::Ok);
    EXPECT_EQ(manager->SetThreshold(ZPhysicalQuantity(1.5, 0)), Error::Ok);
    EXPECT_EQ(manager->SetOneShot(true), Error::Ok);

    // One event for each kind although five settings changed: threshold and one-shot raise none of
    // these three.
    ASSERT_EQ(behavior.Count(), 1);
    EXPECT_EQ(behavior.Last().sender,
              static_cast<ExperimentControls::IExperimentControl*>(control.get()));
    EXPECT_EQ(behavior.Last().args.behavior, Behavior::IsBelow);
    ASSERT_EQ(frameMode.Count(), 1);
    EXPECT_EQ(frameMode.Last().args.burstMode, 2);
    ASSERT_EQ(buffers.Count(), 1);
    EXPECT_EQ(buffers.Last().args.preDataLength.ToDouble(), 250.0);
    EXPECT_EQ(buffers.Last().args.preDataLength.Units(), UnitCode::Milliseconds);
    EXPECT_EQ(buffers.Last().args.postDataLength.ToDouble(), 2.0);
    EXPECT_EQ(soft->GetBehavior(), Behavior::IsBelow);
    EXPECT_EQ(soft->GetBurstMode(), 2);
    EXPECT_EQ(soft->GetThreshold().ToDouble(), 1.5);
    EXPECT_TRUE(soft->GetOneShot());
    EXPECT_EQ(soft->GetDataLengths().preDataLength.ToDouble(), 250.0);

    // The same binding again changes nothing, down to the trigger.
    EXPECT_EQ(manager->SetBundle(&face, 0), Error::Ignored);
    EXPECT_EQ(manager->GetSoftTrigger(), soft);
}

TEST_F(TriggerRulesTest, WhileAnotherSetRecordsLengthsAreKeptButNeitherForwardedNorAnnounced)
{
    ZTriggerManager* manager = CreateManager(0);
    ASSERT_EQ(manager->SetBundle(&face, 0), Error::Ok);
    // The manager was made under set 1; activating set 2 afterwards does not move it, so the
    // recording runs with a set that is not its own.
    UseSettings(2);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_EQ(control->GetSettingsInUse()->GetId(), 2u);
    BuffersRecorder buffers(manager->TriggerBuffersChanged);

    // The answer is Ok because the value is stored for later use, even though no event is raised
    // and no software trigger exists.
    EXPECT_EQ(manager->SetDataLengths(Lengths(0.5, 1.5)), Error::Ok);
    EXPECT_EQ(manager->GetDataLengths().postDataLength.ToDouble(), 1.5);
    EXPECT_EQ(buffers.Count(), 0);
    EXPECT_EQ(manager->GetSoftTrigger(), nullptr) << "nothing made for a set not in use";
}

TEST_F(TriggerRulesTest, TheSensorsBehindATriggerShareOnePeriodThatEachAllows)
{
    auto& first = *root.ownedSensors.front();
    ControlTest::TestSensor& second = root.AddSensor(101, QStringLiteral("Second"));
    TestSupport::FakeMeasurement secondHardware;
    secondHardware.sensor = &second;
    secondHardware.name = QStringLiteral("Potential 2");
    secondHardware.unitType = 512;
    secondHardware.defaultUnit = 512;
    second.measurements.append(&secondHardware);
    // Announces the measurement as the root would, so that the repository has an entry for it when
    // it is looked up below.
    Kestrom::MeasurementAddedEventArgs added(&secondHardware, false);
    root.MeasurementAdded.Raise(root, added);
    auto* secondSource = dynamic_cast<ZData::IDataSource*>(
        ZDataRepository::ToDataMeasurement(repository->FindSensorMeasurement(secondHardware.uuid)));
    ASSERT_NE(secondSource, nullptr);
    dynamic_cast<ExperimentControls::IManagedSettings*>(control->GetSettings(1))
        ->OnSensorAdded(&second);
    ConditionTest::TestBundle extra;
    // The empty first slot must be passed over: the manager should count two sensors, one from
    // each bundle.
    extra.sources = {nullptr, secondSource};

    struct Case {
        double secondShortest;
        double expected;
    };
    // The shorter of the two periods, 0.01 s, is wanted. A second sensor that can go down to
    // 0.0001 s allows it, so it stands; one that can go no faster than 0.05 s raises the common
    // period to 0.05 s.
    for (const Case& c : {Case{0.0001, 0.01}, Case{0.05, 0.05}}) {
        // Set again in each round, so both rounds start from the same periods whatever the last
        // manager did to the sensors.
        first.period = 0.01;
        second.period = 0.02;
        second.fastestBurstPeriod = c.secondShortest;
        ZTriggerManager* manager = CreateManager(0);
        ASSERT_EQ(manager->SetBundle(&face, 0), Error::Ok);
        ASSERT_EQ(manager->AddBundle(&extra), Error::Ok);
        EXPECT_EQ(manager->GetSourceSensors().size(), 2u);
        EXPECT_NEAR(ExperimentControls::PeriodSeconds(manager->GetSamplingRate()), c.expected,
                    1e-12)
            << c.secondShortest;
        // The bundle added above is local to this test and is gone before TearDown, so the manager
        // has to be removed here. It also keeps the next round's manager from meeting this one.
        control->RemoveTriggerManager(manager, false);
    }
}

} // namespace
