// The control's settings sets made real: creating, copying, deleting, parking and restoring
// them, the active set, and the default set that answers for a missing one.
#include "tests/experiment/settings/settings_fixture.h"

using namespace SettingsTest;
namespace RecordingMode = ExperimentControls::RecordingMode;

namespace {

// Exercises how the control looks after its settings sets. A test makes sets through the fixture,
// then drives the control by id, and reads the outcome from the sets, the log, the notice
// recorders and the recorded replay moves. One default set stands behind them: it is returned when
// a creation fails or the active set is gone, so a change to it can show up in later sets. Which
// set is active, and which was active before, decides what a new set copies.
class SettingsRegistry : public SettingsFixture {};

TEST_F(SettingsRegistry, MisuseIsLoggedWithItsLineAndChangesNothing)
{
    ZExperimentSettings& five = CreateActive(5);
    five.SetTag(3);
    struct Case {
        std::function<void()> misuse;
        const char* name;
        int line;
    };
    // A failed creation returns the default set, neither null nor the existing set 5, so a caller
    // that goes on writing changes the default set.
    const Case cases[] = {
        {[&] { EXPECT_EQ(control->CreateSettings(5, true), &DefaultSettings()); },
         "SettingsIdAlreadyExists", 350},
        {[&] { control->DeleteSettings(8, false); }, "SettingsIdDoenNotExist", 417},
        {[&] { control->RestoreSettings(6); }, "SettingsIdDoenNotExist", 476},
        {[&] { control->SetActiveSettings(9); }, "SettingsIdDoenNotExist", 563},
    };
    for (const Case& c : cases) {
        // Clearing before each misuse makes the comparison below demand exactly one message per
        // case, with its error name, category and line number.
        log.Clear();
        c.misuse();
        EXPECT_EQ(log.Texts(), QStringList{ControlTest::ErrorLine(
                                   c.name, "ZExperimentControl.Settings", c.line)})
            << c.line;
    }
    EXPECT_EQ(control->GetActiveSettings(), &five);
    EXPECT_EQ(five.GetTag(), 3);
}

TEST_F(SettingsRegistry, ANewSetCopiesTheDefaultOrThePreviousSetWhileNoneIsActive)
{
    DefaultSettings().SetRecordingMode(RecordingMode::Manual);
    ZExperimentSettings& five = Create(5, true);
    EXPECT_EQ(five.GetRecordingMode(), RecordingMode::Manual);
    EXPECT_EQ(five.GetCommonSamplingRate().ToDouble(), 20.0);

    control->SetActiveSettings(5);
    five.SetCommonSamplingRate(Hertz(2.0));
    // With a set active, false copies nothing: the new set has Continuous and 20, not the default
    // set's Manual or the 2 Hz of active set 5.
    ZExperimentSettings& fresh = Create(6, false);
    EXPECT_EQ(fresh.GetRecordingMode(), RecordingMode::Continuous);
    EXPECT_EQ(fresh.GetCommonSamplingRate().ToDouble(), 20.0);
    ZExperimentSettings& copy = Create(7, true);
    EXPECT_EQ(copy.GetCommonSamplingRate().ToDouble(), 2.0);

    // Without an active set the set active before is the source.
    control->SetActiveSettings(0);
    // The flag is false as it was for set 6, yet the 2 Hz of set 5 comes over because no set is
    // active now.
    ZExperimentSettings& afterwards = Create(8, false);
    EXPECT_EQ(afterwards.GetCommonSamplingRate().ToDouble(), 2.0);
    EXPECT_FALSE(afterwards.IsActive());
}

TEST_F(SettingsRegistry, DeletingTheActiveSetLeavesTheDefaultSetAnsweringQuietly)
{
    ZExperimentSettings& five = CreateActive(5);
    ControlNoticeRecorder switched(control->ActiveSettingsChanged);
    EXPECT_TRUE(five.IsActive());

    control->DeleteSettings(5, true);
    // The answer to GetActiveSettings changes here without a notice, so a listener that caches the
    // active set does not learn of it from this event.
    EXPECT_EQ(switched.Count(), 0);
    EXPECT_EQ(control->GetActiveSettings(), &DefaultSettings());
    EXPECT_EQ(control->FindActiveSettings(), &DefaultSettings());
    EXPECT_TRUE(DefaultSettings().IsActive());

    control->RestoreSettings(5);
    // The same object returns from parking, so a reference taken before the deletion refers to the
    // restored set.
    EXPECT_EQ(control->GetSettings(5), &five);
}

TEST_F(SettingsRegistry, EveryRateOrModeChangeOfAnySetIsAnnouncedAsAChangeOfTheActiveSet)
{
    CreateActive(1);
    ZExperimentSettings& other = Create(2);
    ControlNoticeRecorder switched(control->ActiveSettingsChanged);

    other.SetCommonSamplingRate(Hertz(5.0));
    other.SetRecordingMode(RecordingMode::Manual);
    EXPECT_EQ(switched.Count(), 2);
    EXPECT_EQ(switched.Last().args.previousState, -1);

    control->SetActiveSettings(2);
    EXPECT_EQ(switched.Count(), 3);
    EXPECT_TRUE(other.IsActive());
    // Activating the set that is already active raises nothing: the count stays at two changes
    // plus one switch.
    control->SetActiveSettings(2);
    EXPECT_EQ(switched.Count(), 3);
}

TEST_F(SettingsRegistry, ActivationResumesPlaybackOrFallsBackToRecording)
{
    ZExperimentSettings& playing = Create(1);
    // Playback needs a current run; the set made afterwards still has no run to play.
    control->SetCurrentRun(ZExperimentControl::RunId(3));
    ZExperimentSettings& withoutRun = Create(2);
    playing.SetPlaybackRun(ZExperimentControl::RunId(3));
    playing.SetPlaybackPosition(3, 7.0);
    playing.BeginPlaybackOfRun();
    withoutRun.BeginPlaybackOfRun();
    replay.moves.clear();
    runControl.calls.clear();

    control->SetActiveSettings(1);
    EXPECT_EQ(control->GetState(), ExperimentState::Playback);
    // One activation positions the replay twice, both times at the 7.0 stored for run 3.
    EXPECT_EQ(replay.moves, (std::vector<double>{7.0, 7.0}));

    // Leaving it keeps where the replay stood and stops playback.
    replay.position = 9.0;
    control->SetActiveSettings(2);
    EXPECT_EQ(playing.GetPlaybackPosition(3), 9.0);
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
    // Set 2 was told to play back too, but it has no run, so activating it ends in Record mode.
    EXPECT_EQ(withoutRun.GetToolMode(), ExperimentControls::ToolMode::Record);
}

} // namespace
