// The state machine: ChangeState through its table, the error names, Reset and the settings
// lookups the control answers.
#include "experiment/common/experiment_errors.h"
#include "tests/experiment/control/control_fixture.h"

#include <QDomDocument>

namespace ControlTest {
namespace {

using namespace ExperimentState;

// Requests state changes and checks what the caller gets back, which events are raised, what is
// logged and where the control ends up, for moves that succeed, are refused or fail in the
// hardware. The fixture's recorders changing and changed already listen during setup, so tests
// clear them before the step they measure. Further tests cover what Reset ends and drops, how
// settings lookups choose between an active set and the default one, and how trigger managers and
// the process-wide instance live and die.
class ExperimentControlState : public ControlFixture {};

// The refusal comes after StateChanging has been raised, so a listener of that event cannot assume
// the move will happen. StateChanged stays silent, which is how a refused move differs from a
// failed one.
TEST_F(ExperimentControlState, IdleToIdleIsRefusedAfterTheChangingEvent)
{
    TestSettings& settings = AddActiveSettings();
    // A value set on the active set, so that finding 3 in the event shows the mode was read from
    // there.
    settings.recordingMode = 3;

    EXPECT_FALSE(control->ChangeState(Idle));

    ASSERT_EQ(changing->Count(), 1);
    const ZExperimentControlEventArgs& args = changing->Last().args;
    EXPECT_EQ(args.runId, ZNumberedObjectID());
    EXPECT_EQ(args.previousState, Idle);
    EXPECT_EQ(args.newState, Idle);
    EXPECT_EQ(args.recordingMode, 3);
    EXPECT_FALSE(args.changedByCondition);
    EXPECT_EQ(changed->Count(), 0);
    EXPECT_TRUE(log.Has(ErrorLine("StateTransitionIsInvalid", "ZExperimentControl", 627)));
}

TEST_F(ExperimentControlState, RequestingTheCurrentStateDoesNothingButIdleToWaitingStaysIdle)
{
    PrepareRecording();
    ASSERT_EQ(Record(), 1);
    changing->Clear();
    changed->Clear();
    log.Clear();

    // Repeating Recording returns false without an event or an error, whereas repeating Idle
    // raises StateChanging and logs an invalid transition.
    EXPECT_FALSE(control->ChangeState(Recording));
    EXPECT_EQ(changing->Count(), 0);
    EXPECT_EQ(changed->Count(), 0);
    EXPECT_TRUE(log.Texts().filter("Experiment control error").isEmpty());

    control->StopCollection();
    changed->Clear();
    // The request succeeds although the control stays Idle, and StateChanged is still raised.
    // Listeners must cope with equal previous and new states.
    EXPECT_TRUE(control->ChangeState(WaitingForStartCondition));
    ASSERT_EQ(changed->Count(), 1);
    EXPECT_EQ(changed->Last().args.previousState, Idle);
    EXPECT_EQ(changed->Last().args.newState, Idle);
    EXPECT_EQ(control->GetState(), Idle);
}

TEST_F(ExperimentControlState, AFailingHandlerIsLoggedAndReportsTheMoveToIdle)
{
    PrepareRecording();
    // Makes the hardware start fail, so the table allows the move but its handler does not
    // complete it.
    root.startResult = 5;

    EXPECT_FALSE(control->StartMonitoring());

    EXPECT_TRUE(log.Has(ErrorLine("HardwareError", "ZExperimentControl", 638)));
    // Unlike a refused move, a failed one does raise StateChanged, with Idle on both sides, so
    // listeners hear where the control ended up.
    ASSERT_EQ(changed->Count(), 1);
    EXPECT_EQ(changed->Last().args.previousState, Idle);
    EXPECT_EQ(changed->Last().args.newState, Idle);
    EXPECT_EQ(control->GetState(), Idle);
}

TEST_F(ExperimentControlState, ReachableStatesFollowTheTable)
{
    PrepareRecording();
    // The states are compared as plain numbers, with Idle as 0. From Idle each of the other four
    // can be reached, but not Idle itself.
    EXPECT_EQ(control->GetReachableStates(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(control->GetAllStates(), (std::vector<int>{0, 1, 2, 3, 4}));

    Working();
    TestSettings& settings = static_cast<TestSettings&>(*control->GetActiveSettings());
    // With an active start condition, Record stops at waiting instead of recording. It still
    // returns run number 1, so the run is numbered before the condition is met.
    settings.start.active = true;
    ASSERT_EQ(Record(), 1);
    EXPECT_EQ(control->GetState(), WaitingForStartCondition);
    EXPECT_EQ(control->GetReachableStates(), (std::vector<int>{0, 2}));

    control->StopCollection();
    ASSERT_TRUE(control->StartMonitoring());
    EXPECT_EQ(control->GetReachableStates(), (std::vector<int>{0}));
    log.Clear();
    // Monitoring leads only to 0, so Playback has to go through Idle first. The refusal leaves the
    // control monitoring.
    EXPECT_FALSE(control->ChangeState(Playback));
    EXPECT_TRUE(log.Has(ErrorLine("StateTransitionIsInvalid", "ZExperimentControl", 627)));
    EXPECT_EQ(control->GetState(), Monitoring);
}

TEST(ExperimentControlErrors, NamesAreTheTablesVerbatim)
{
    using ExperimentControls::ErrorName;
    using ExperimentControls::HardwareErrorName;
    // The spelling must match exactly: log checks in these tests look for the same names, so
    // editing a table entry breaks them too. Codes 21 and -1 lie outside the named range on either
    // side and must give the placeholder text.
    const std::vector<std::pair<int, QString>> names = {
        {0, "Ok"},
        {9, "StateTransitionIsInvalid"},
        {10, "CanChangeModeWhenIdleOnly"},
        {14, "NoRunsExits"},
        {17, "SettingsIdDoenNotExist"},
        {20, "TriggerDoesNotExist"},
        {21, "***Bad value***"},
        {-1, "***Bad value***"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(ErrorName(code), name) << code;
    EXPECT_EQ(HardwareErrorName(3), "DataOverflowError");
    EXPECT_EQ(HardwareErrorName(5), "FailedToStartSampling");
    // The hardware names have their own, shorter range: 5 still has a name and 6 already gives the
    // placeholder.
    EXPECT_EQ(HardwareErrorName(6), "***Bad value***");
}

// Subscribes to every event of the control.
class EveryEventListener : public ZEventHandlerHost {
public:
    // The argument type is deduced from the event, which picks the matching Heard, so a single
    // listener can subscribe to events with different argument types.
    template <typename A>
    void Listen(IExperimentControl::ControlEvent<A>& event)
    {
        event.AddDelegate(this, &EveryEventListener::Heard<A>);
    }
    // Empty because the test counts subscriptions and does not care about deliveries.
    template <typename A>
    void Heard(IExperimentControl&, A&)
    {
    }
};

TEST_F(ExperimentControlState, ResetEndsTheRecordingAndDropsTheListenersOfTheDocument)
{
    PrepareRecording();
    ASSERT_EQ(Record(), 1);
    EveryEventListener listener;
    // The events whose listeners go, then those whose listeners stay.
    const std::vector<ZEventBase*> dropped = {&control->ErrorOccurred,
                                              &control->StateChanging,
                                              &control->StateChanged,
                                              &control->StateNotice,
                                              &control->ActiveSettingsChanged,
                                              &control->ActiveManualTargetsChanged,
                                              &control->PlaybackChanged,
                                              &control->RunStarted,
                                              &control->RunDeleted,
                                              &control->RunReleased,
                                              &control->RunRestored,
                                              &control->RunNotice,
                                              &control->RunNameChanged,
                                              &control->CurrentRunChanged,
                                              &control->SensorSamplingRateChanging,
                                              &control->SensorSamplingRateChanged,
                                              &control->SamplingRateChanging,
                                              &control->SamplingRateChanged};
    // Related events can fall on different sides: ActiveSettingsChanging keeps its listeners while
    // ActiveSettingsChanged loses them, and RunContinued stays while RunStarted goes.
    const std::vector<ZEventBase*> kept = {&control->Resetting,
                                           &control->InterfaceActivityChanged,
                                           &control->Loading,
                                           &control->Loaded,
                                           &control->ActiveSettingsChanging,
                                           &control->VideoSensorAdded,
                                           &control->VideoSensorRemoved,
                                           &control->VideoSensorRestored,
                                           &control->VideoSensorConnected,
                                           &control->VideoSensorDisconnected,
                                           &control->SamplingRatesApplied,
                                           &control->RunContinued,
                                           &control->CommonSamplingRateRangeChanged};
    // 18 dropped and 13 kept. A new event needs an entry in one of the lists, a Listen call below
    // and a higher total here.
    ASSERT_EQ(dropped.size() + kept.size(), 31u);
    // The lists hold base pointers, which lack the argument type Listen needs, so each event is
    // subscribed by name instead of in a loop.
    listener.Listen(control->ErrorOccurred);
    listener.Listen(control->Resetting);
    listener.Listen(control->InterfaceActivityChanged);
    listener.Listen(control->Loading);
    listener.Listen(control->Loaded);
    listener.Listen(control->StateChanging);
    listener.Listen(control->StateChanged);
    listener.Listen(control->StateNotice);
    listener.Listen(control->ActiveSettingsChanging);
    listener.Listen(control->ActiveSettingsChanged);
    listener.Listen(control->VideoSensorAdded);
    listener.Listen(control->VideoSensorRemoved);
    listener.Listen(control->VideoSensorRestored);
    listener.Listen(control->VideoSensorConnected);
    listener.Listen(control->VideoSensorDisconnected);
    listener.Listen(control->ActiveManualTargetsChanged);
    listener.Listen(control->PlaybackChanged);
    listener.Listen(control->SamplingRatesApplied);
    listener.Listen(control->RunStarted);
    listener.Listen(control->RunContinued);
    listener.Listen(control->RunDeleted);
    listener.Listen(control->RunReleased);
    listener.Listen(control->RunRestored);
    listener.Listen(control->RunNotice);
    listener.Listen(control->RunNameChanged);
    listener.Listen(control->CurrentRunChanged);
    listener.Listen(control->SensorSamplingRateChanging);
    listener.Listen(control->SensorSamplingRateChanged);
    listener.Listen(control->SamplingRateChanging);
    listener.Listen(control->SamplingRateChanged);
    listener.Listen(control->CommonSamplingRateRangeChanged);
    TestSupport::EventRecorder<IExperimentControl&, ZEventArgs&> resetting(control->Resetting);
    changed->Clear();
    runControl.calls.clear();
    // Confirms the mode in force while recording, so the 0 found after the reset is a real change.
    ASSERT_EQ(awake.modes.back(), 1);

    // Reset has to end the recording before it drops the listeners. StateChanged is among the
    // dropped events, yet its recorder must still hear the move from Recording to Idle.
    control->Reset();

    EXPECT_EQ(resetting.Count(), 1);
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_EQ(control->GetCurrentRun(), ZNumberedObjectID());
    // The recording ended as a stop ends it: announced, hardware stopped, sleep allowed.
    ASSERT_EQ(changed->Count(), 1);
    EXPECT_EQ(changed->Last().args.previousState, Recording);
    EXPECT_EQ(changed->Last().args.newState, Idle);
    EXPECT_EQ(awake.modes.back(), 0);
    EXPECT_FALSE(root.IsSampling());
    EXPECT_FALSE(runControl.CallsOf("EndRun").isEmpty());
    for (ZEventBase* event : dropped)
        EXPECT_EQ(listener.SubscriptionCount(event), 0u);
    for (ZEventBase* event : kept)
        EXPECT_EQ(listener.SubscriptionCount(event), 1u);
    // The sets are gone as well, so a lookup by id finds nothing while the active lookup falls
    // back to the default set.
    EXPECT_EQ(control->GetSettings(1), nullptr);
    EXPECT_EQ(control->GetActiveSettings(), &hooks.defaultSettings);
}

TEST_F(ExperimentControlState, SettingsLookupsFallBackToTheDefaultSet)
{
    EXPECT_EQ(control->GetActiveSettings(), &hooks.defaultSettings);
    EXPECT_EQ(control->FindActiveSettings(), &hooks.defaultSettings);
    EXPECT_EQ(control->GetSettingsInUse(), &hooks.defaultSettings);

    TestSettings& settings = PrepareRecording(3);
    EXPECT_EQ(control->GetActiveSettings(), &settings);
    // Having an active set is not enough: GetSettingsInUse answers with it during the recording
    // and returns to the default set after the stop.
    EXPECT_EQ(control->GetSettingsInUse(), &hooks.defaultSettings);
    ASSERT_EQ(Record(), 1);
    EXPECT_EQ(control->GetSettingsInUse(), &settings);
    control->StopCollection();
    EXPECT_EQ(control->GetSettingsInUse(), &hooks.defaultSettings);

    // A document whose active id names no set.
    QDomDocument document;
    QDomElement element = document.createElement("ExperimentControl");
    QDomElement collection = document.createElement("ExperimentSettingsCollection");
    // Only set 4 exists in this document, so the active id 9 points nowhere.
    collection.setAttribute("ActiveSettingsId", "9");
    QDomElement child = document.createElement("ExperimentSettings");
    child.setAttribute("SettingsId", "4");
    collection.appendChild(child);
    element.appendChild(collection);
    control->Load(element);
    // FindActiveSettings shows the dangling id as null, while GetActiveSettings covers it with the
    // default set. When no set has been made at all, both give the default set.
    EXPECT_EQ(control->FindActiveSettings(), nullptr);
    EXPECT_EQ(control->GetActiveSettings(), &hooks.defaultSettings);
    EXPECT_NE(control->GetSettings(4), nullptr);
}

TEST_F(ExperimentControlState, SettingsErrorsAreLoggedAndChangeNothing)
{
    TestSettings& first = AddActiveSettings(5);
    log.Clear();
    // A taken id yields the default set, not null, so a caller must compare the result before
    // changing it. The existing set 5 is left as it was.
    EXPECT_EQ(control->CreateSettings(5, false), &hooks.defaultSettings);
    EXPECT_TRUE(log.Has(ErrorLine("SettingsIdAlreadyExists", "ZExperimentControl.Settings", 350)));
    EXPECT_EQ(control->GetSettings(5), &first);

    control->SetActiveSettings(9);
    EXPECT_TRUE(log.Has(ErrorLine("SettingsIdDoenNotExist", "ZExperimentControl.Settings", 563)));
    EXPECT_EQ(control->GetActiveSettings(), &first);

    control->RestoreSettings(6);
    EXPECT_TRUE(log.Has(ErrorLine("SettingsIdDoenNotExist", "ZExperimentControl.Settings", 476)));
}

TEST_F(ExperimentControlState, SwitchingTheActiveSetTellsBothSetsAndAnnouncesOnce)
{
    TestSettings& first = AddActiveSettings(1);
    auto& second = static_cast<TestSettings&>(*control->CreateSettings(2, true));
    EXPECT_EQ(second.copies, 1);
    // Forgets what the first set was told during setup, leaving only the switch to be checked.
    first.told.clear();
    StateRecorder switching(control->ActiveSettingsChanging);
    StateRecorder switched(control->ActiveSettingsChanged);

    control->SetActiveSettings(2);
    // Set 2 is already active, so the second call tells neither set anything and raises no further
    // event.
    control->SetActiveSettings(2);

    EXPECT_EQ(first.told, QStringList{"Deactivated"});
    EXPECT_EQ(second.told, QStringList{"Activated"});
    EXPECT_EQ(switching.Count(), 1);
    ASSERT_EQ(switched.Count(), 1);
    // The event shares its argument type with the state events. As no state changes here, the
    // previous state is -1 and the run id is empty.
    EXPECT_EQ(switched.Last().args.previousState, -1);
    EXPECT_EQ(switched.Last().args.runId, ZNumberedObjectID());

    // Deleting the active set leaves none active, quietly; it can come back from the park.
    control->DeleteSettings(2, true);
    EXPECT_EQ(control->GetActiveSettings(), &hooks.defaultSettings);
    EXPECT_EQ(switched.Count(), 1);
    control->RestoreSettings(2);
    // The same object returns from the park, so the reference taken before the deletion is still
    // valid.
    EXPECT_EQ(control->GetSettings(2), &second);
}

// Notes its calls in a list that the test owns, so that even its own destruction can be seen
// afterwards. The list must therefore outlive the trigger; the remaining overrides are plain
// stubs.
class CountingTrigger final : public Triggers::ITriggerManager {
public:
    CountingTrigger(int settingsId, QStringList* told) : settingsId(settingsId), told(told) {}
    ~CountingTrigger() override { told->append("deleted"); }
    int GetSettingsId() const override { return settingsId; }
    bool GetActive() const override { return false; }
    void SetCurrentRun(int run) override { told->append(QString("run %1").arg(run)); }
    void Detach() override { told->append("detached"); }
    int UpdateImplementation() override { return 0; }
    void SetHeld(bool) override {}
    int settingsId;
    QStringList* told;
};

TEST_F(ExperimentControlState, TriggerManagersFollowTheRunAndTheExperiment)
{
    PrepareRecording();
    QStringList told;
    // Nothing in the test deletes the trigger: Reset leads to its destruction, as the last entry
    // in the list shows.
    triggers.AddLive(new CountingTrigger(1, &told));
    EXPECT_EQ(control->GetTriggerManagers(1).size(), 1);
    EXPECT_TRUE(control->GetTriggerManagers(2).isEmpty());

    ASSERT_TRUE(control->StartMonitoring());
    control->StopCollection();
    control->Reset();

    // The whole cycle of monitoring, stopping and resetting gives one run entry, and the manager
    // is detached before it is deleted.
    EXPECT_EQ(told, (QStringList{"run -4", "detached", "deleted"}));
}

TEST_F(ExperimentControlState, TheProcessWideControlIsMadeOnceFromItsLinks)
{
    // Handing over the links creates nothing yet; the first access builds the control from them,
    // so they have to be set before it.
    ZExperimentControl::SetInstanceLinks(Links());
    EXPECT_FALSE(ZExperimentControl::HasInstance());

    IExperimentControl& first = ExperimentControls::GetExperimentControl();

    EXPECT_EQ(&first, &ZExperimentControl::Instance());
    EXPECT_TRUE(first.IsIdle());
    // The instance outlives a single test unless it is destroyed here. The reference first is dead
    // from this point on.
    ZExperimentControl::DestroyInstance();
    EXPECT_FALSE(ZExperimentControl::HasInstance());
    // The links came from this fixture, so they are cleared before it goes away and a later test
    // cannot build on them.
    ZExperimentControl::SetInstanceLinks({});
}

} // namespace
} // namespace ControlTest
