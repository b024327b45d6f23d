// The playback choices of a settings set: the run played back and where each run was left, the
// replay restarted on another run, speed and repeat, and the control's run events.
#include "tests/experiment/settings/settings_fixture.h"

using namespace SettingsTest;

namespace {

class SettingsPlayback : public SettingsFixture {
protected:
    SettingsPlayback() : settings(CreateActive(1))
    {
        root.AddSensor(100, "Voltage");
        RecordRuns(3);
        runControl.calls.clear();
    }

    void StartPlayingBack()
    {
        settings.SetToolMode(ExperimentControls::ToolMode::Playback);
        ASSERT_EQ(control->GetState(), ExperimentState::Playback);
        runControl.calls.clear();
        replay.moves.clear();
    }

    ZExperimentSettings& settings;
};

TEST_F(SettingsPlayback, ARecordedRunIsPlayedFromTheStartOfTheReplaysRange)
{
    // Recording left the newest run as playback run, to be played from its start.
    EXPECT_EQ(settings.GetPlaybackRun(), ZExperimentControl::RunId(3));
    EXPECT_EQ(settings.GetPlaybackPositions().value(3), Infinity);
    EXPECT_EQ(settings.GetPlaybackPosition(3), Infinity);
    EXPECT_EQ(settings.GetPlaybackPosition(8), Infinity);

    replay.rangeStart = 1.5;
    StartPlayingBack();
    EXPECT_EQ(settings.GetPlaybackPosition(3), 1.5);
    // A run without an entry stays at infinity.
    EXPECT_EQ(settings.GetPlaybackPosition(8), Infinity);
}

TEST_F(SettingsPlayback, ChangingTheRunDuringPlaybackRestartsTheReplayWhereTheNewRunWasLeft)
{
    settings.SetPlaybackPosition(1, 4.0);
    StartPlayingBack();
    replay.position = 6.0;
    PlaybackRunRecorder changed(settings.PlaybackRunChanged);

    settings.SetPlaybackRun(ZExperimentControl::RunId(1));
    EXPECT_EQ(settings.GetPlaybackPosition(3), 6.0);
    EXPECT_EQ(runControl.calls, (QStringList{"EndPlayback()", "BeginPlayback(1, 1)"}));
    EXPECT_EQ(replay.moves, std::vector<double>{4.0});
    ASSERT_EQ(changed.Count(), 1);
    EXPECT_EQ(changed.Last().args.runNumber, 1);
    EXPECT_EQ(changed.Last().args.second, 3);
    EXPECT_EQ(settings.GetPlayedRunHistory(), QList<int>{3});

    settings.SetPlaybackRun(ZExperimentControl::RunId(1));
    EXPECT_EQ(changed.Count(), 1);
}

TEST_F(SettingsPlayback, ChangingTheRunWhileIdleStoresNothingAndRaisesNothing)
{
    PlaybackRunRecorder changed(settings.PlaybackRunChanged);
    settings.SetPlaybackRun(ZExperimentControl::RunId(2));

    EXPECT_EQ(settings.GetPlaybackRun(), ZExperimentControl::RunId(2));
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_TRUE(runControl.calls.isEmpty());
    EXPECT_EQ(settings.GetPlaybackPositions().keys(), (QList<quint32>{1, 2, 3}));
}

TEST_F(SettingsPlayback, AnotherSetsRunChangeDuringPlaybackIsAnnouncedWithoutTouchingTheReplay)
{
    ZExperimentSettings& other = Create(2);
    StartPlayingBack();
    PlaybackRunRecorder changed(other.PlaybackRunChanged);

    other.SetPlaybackRun(ZExperimentControl::RunId(2));
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_TRUE(runControl.calls.isEmpty());
    EXPECT_TRUE(other.GetPlayedRunHistory().isEmpty());
}

TEST_F(SettingsPlayback, PositionsAreNotStoredWhileTheSetItselfStartsTheReplay)
{
    settings.SetPlaybackPosition(3, 2.0);
    // The replay announces the start of the run while it begins; that is not where it was left.
    runControl.onBeginPlayback = [&] { settings.SetPlaybackPosition(3, 0.0); };
    settings.BeginPlaybackOfRun();

    EXPECT_EQ(settings.GetPlaybackPositions().value(3), 2.0);
    EXPECT_EQ(replay.moves, std::vector<double>{2.0});
    EXPECT_EQ(settings.GetToolMode(), ExperimentControls::ToolMode::Playback);
    runControl.onBeginPlayback = nullptr;

    settings.RemovePlaybackPosition(3);
    EXPECT_FALSE(settings.GetPlaybackPositions().contains(3));
}

TEST_F(SettingsPlayback, SpeedAndRepeatReachTheReplayAndAreAlwaysAnnounced)
{
    SettingsRecorder speed(settings.PlaybackSpeedChanged);
    SettingsRecorder repeat(settings.PlaybackRepeatChanged);

    settings.SetPlaybackSpeed(0);
    settings.SetPlaybackSpeed(-2);
    settings.SetPlaybackRepeat(true);
    settings.SetPlaybackRepeat(true);
    EXPECT_EQ(speed.Count(), 2);
    EXPECT_EQ(replay.speeds, (std::vector<int>{0, -2}));
    EXPECT_EQ(settings.GetPlaybackSpeed(), -2);
    EXPECT_EQ(repeat.Count(), 2);
    EXPECT_TRUE(replay.repeat);
}

TEST_F(SettingsPlayback, AHistoryRunDeletedOrRestoredIsAnnouncedOnce)
{
    ZExperimentSettings& bystander = Create(2);
    StartPlayingBack();
    settings.SetPlaybackRun(ZExperimentControl::RunId(2));
    PlaybackRunRecorder changed(settings.PlaybackRunChanged);
    PlaybackRunRecorder unaffected(bystander.PlaybackRunChanged);

    control->DeleteRun(ZExperimentControl::RunId(3), true, 0);
    ASSERT_EQ(changed.Count(), 0);
    // The kept run comes back: the history names it, so it is played back again.
    control->RestoreRun(3, QUuid());
    ASSERT_EQ(changed.Count(), 1);
    EXPECT_EQ(changed.Last().args.runNumber, 3);
    EXPECT_EQ(changed.Last().args.second, 3);
    EXPECT_EQ(settings.GetPlaybackRun(), ZExperimentControl::RunId(3));
    EXPECT_TRUE(settings.GetPlayedRunHistory().isEmpty());

    settings.SetPlaybackRun(ZExperimentControl::RunId(1));
    control->DeleteRun(ZExperimentControl::RunId(3), false, 0);
    ASSERT_EQ(changed.Count(), 3);
    EXPECT_EQ(changed.Last().args.runNumber, 1);
    EXPECT_EQ(changed.Last().args.second, 3);
    EXPECT_EQ(unaffected.Count(), 0);
}

TEST_F(SettingsPlayback, DeletingThePlaybackRunMovesPlaybackToTheNewestRunAtItsPosition)
{
    settings.SetPlaybackPosition(2, 8.0);
    StartPlayingBack();

    control->DeleteRun(ZExperimentControl::RunId(3), false, 0);
    EXPECT_EQ(settings.GetPlaybackRun(), ZExperimentControl::RunId(2));
    // The set restarts the replay on its new run, and the control begins it again, which a
    // running replay ignores.
    EXPECT_EQ(runControl.CallsOf("BeginPlayback"),
              (QStringList{"BeginPlayback(1, 2)", "BeginPlayback(1, 2)"}));
    EXPECT_EQ(replay.moves, (std::vector<double>{8.0, 8.0}));
}

} // namespace
