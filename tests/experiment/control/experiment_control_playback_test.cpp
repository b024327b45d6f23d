// Playback: entering it at the stored position of the playback run, the playback controls
// forwarded to the replay clock, and the clock's events told on as PlaybackChanged.
#include "experiment/common/experiment_errors.h"
#include "tests/experiment/control/control_fixture.h"

#include <cmath>
#include <limits>

namespace ControlTest {
namespace {

using namespace ExperimentState;
using ExperimentControls::PlaybackEventArgs;
using PlaybackRecorder = TestSupport::EventRecorder<IExperimentControl&, PlaybackEventArgs&>;

// Starts playback on a fake replay clock and checks both directions: what the control asks of the
// clock, and what it passes on when the clock reports something. The clock notes its moves, speeds
// and commands, and Tell makes it report a position. Playback needs a current run and a stored set
// that names a run to play, which PreparePlayback provides. While playback lasts, reported
// positions are also stored in the set under the run number, and a later start reads that position
// back.
class ExperimentControlPlayback : public ControlFixture {
protected:
    // Members are constructed before the constructor body runs, so the clock exists when its
    // address is taken.
    ExperimentControlPlayback() { runControl.replay = &replay; }

    // A set whose playback run is run 1, which is current.
    TestSettings& PreparePlayback()
    {
        TestSettings& settings = AddActiveSettings();
        // The id created here has to get number 1, since the playback run below is named as
        // RunOf(1).
        control->SetCurrentRun(ZNumberedObjectID::Create(QStringLiteral("Run")));
        settings.playbackRun = RunOf(1);
        return settings;
    }

    TestReplay replay;
};

TEST_F(ExperimentControlPlayback, WithoutACurrentRunNothingPlays)
{
    // The set does name a run to play, so the missing current run is the one reason left for the
    // refusal.
    AddActiveSettings().playbackRun = RunOf(1);

    EXPECT_FALSE(control->StartPlayback());

    EXPECT_TRUE(log.Has(ErrorLine("NoCurrentRun", "ZExperimentControl.Playback", 267)));
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_TRUE(runControl.CallsOf("BeginPlayback").isEmpty());
    EXPECT_TRUE(replay.moves.empty());
}

TEST_F(ExperimentControlPlayback, WithoutAStoredSetOrARunToPlayNothingPlays)
{
    struct Case {
        bool storeSet;
        const char* name;
    };
    // The order matters: the first pass needs a control without a set, and the set added in the
    // second pass stays.
    for (const Case& c : {Case{false, "no stored set"}, Case{true, "none run"}}) {
        if (c.storeSet)
            AddActiveSettings().playbackRun = ZNumberedObjectID();
        // With a current run the request gets past the NoCurrentRun check and reaches the missing
        // set or run.
        control->SetCurrentRun(ZNumberedObjectID::Create(QStringLiteral("Run")));
        // Both passes expect the same error line, so a line left from the first would satisfy the
        // second.
        log.Clear();

        EXPECT_FALSE(control->CanStartPlayback()) << c.name;
        EXPECT_FALSE(control->StartPlayback()) << c.name;

        EXPECT_TRUE(log.Has(ErrorLine("ItemDoesNotExist", "ZExperimentControl", 638))) << c.name;
        EXPECT_EQ(control->GetState(), Idle) << c.name;
        EXPECT_TRUE(runControl.CallsOf("BeginPlayback").isEmpty()) << c.name;
        EXPECT_TRUE(replay.moves.empty()) << c.name;
    }
}

TEST_F(ExperimentControlPlayback, ARunLeftAtInfinityStartsAtItsRangeStartAtTheSetsSpeed)
{
    TestSettings& settings = PreparePlayback();
    settings.playbackSpeed = -2;
    // No position is stored for run 1 in this test, so the start must come from this value; 2.5
    // differs from zero to make that visible.
    replay.rangeStart = 2.5;
    replay.rangeEnd = 40.0;
    ASSERT_TRUE(control->CanStartPlayback());

    ASSERT_TRUE(control->StartPlayback());

    EXPECT_EQ(control->GetState(), Playback);
    EXPECT_EQ(runControl.CallsOf("BeginPlayback"), QStringList{"BeginPlayback(1, 1)"});
    EXPECT_EQ(replay.moves, std::vector<double>{2.5});
    EXPECT_EQ(replay.speeds, std::vector<int>{-2});
    // Mode 2 is also what monitoring uses; a recording sets 1, and stopping either sets 0.
    EXPECT_EQ(awake.modes.back(), 2);
    EXPECT_TRUE(control->IsAtPlaybackStart());

    control->StopPlayback();
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_TRUE(runControl.calls.contains("EndPlayback()"));
}

TEST_F(ExperimentControlPlayback, AStoredPositionIsWherePlaybackStarts)
{
    // Positions are kept by run number, so the key 1 belongs to the playback run.
    PreparePlayback().positions[1] = 12.5;
    ASSERT_TRUE(control->StartPlayback());
    EXPECT_EQ(replay.moves, std::vector<double>{12.5});
}

TEST_F(ExperimentControlPlayback, SeekingIsHeldWithinTheRange)
{
    PreparePlayback();
    replay.rangeStart = 1.0;
    replay.rangeEnd = 20.0;
    ASSERT_TRUE(control->StartPlayback());

    // Beyond the end at 20, so the position becomes 20 rather than the seek being refused.
    control->SeekPlayback(500.0);
    EXPECT_EQ(control->GetPlaybackPosition(), 20.0);
    EXPECT_TRUE(control->IsAtPlaybackEnd());
    EXPECT_FALSE(control->IsAtPlaybackStart());

    // Below the start at 1, so the position becomes 1.
    control->SeekPlayback(-3.0);
    EXPECT_EQ(control->GetPlaybackPosition(), 1.0);
    EXPECT_TRUE(control->IsAtPlaybackStart());

    // Inside the range the value reaches the clock unchanged.
    control->SeekPlayback(7.0);
    EXPECT_EQ(replay.moves.back(), 7.0);
    EXPECT_FALSE(control->IsAtPlaybackEnd());
}

TEST_F(ExperimentControlPlayback, SpeedStepsEndAtTheClocksRange)
{
    PreparePlayback();
    ASSERT_TRUE(control->StartPlayback());
    int lowest = 0;
    int highest = 0;
    control->GetPlaybackSpeedRange(lowest, highest);
    EXPECT_EQ(lowest, -4);

    control->SetPlaybackSpeed(-4);
    EXPECT_FALSE(control->CanDecreaseSpeed());
    EXPECT_TRUE(control->CanIncreaseSpeed());
    // The upper end is taken from the range just read, so this test does not depend on its value.
    control->SetPlaybackSpeed(highest);
    EXPECT_TRUE(control->CanDecreaseSpeed());
    EXPECT_FALSE(control->CanIncreaseSpeed());
    EXPECT_EQ(control->GetPlaybackSpeed(), highest);
}

TEST_F(ExperimentControlPlayback, TheClocksEventsAreToldOnWithTheirKind)
{
    TestSettings& settings = PreparePlayback();
    ASSERT_TRUE(control->StartPlayback());
    // Subscribed after the start, so the events of entering playback are not in the list.
    PlaybackRecorder changes(control->PlaybackChanged);

    control->SetPlaybackSpeed(1); // paused
    control->ResumePlayback();    // back to the set's speed, then running
    replay.Tell(3.25);
    control->SetPlaybackSpeed(2); // running
    control->PausePlayback();
    control->PausePlayback(); // already paused: nothing

    std::vector<int> kinds;
    for (int i = 0; i < changes.Count(); ++i)
        kinds.push_back(changes.Raises()[i].args.kind);
    // Kind 1 is told while paused, 0 while running and 2 for a position. Setting speed 1 gives 1,
    // resuming gives 1 then 0, Tell gives 2, speed 2 gives 0 and the first pause gives 1.
    EXPECT_EQ(kinds, (std::vector<int>{1, 1, 0, 2, 0, 1}));
    const PlaybackEventArgs& update = changes.Raises()[3].args;
    EXPECT_EQ(update.position, 3.25);
    // Exponent 1, set while paused, was replaced on resuming, so the update carries 0.
    EXPECT_EQ(update.speedExponent, 0);
    EXPECT_EQ(changes.Raises()[4].args.speedExponent, 2);
    // The factor is two to the power of the exponent: exponent 2 gives 4.
    EXPECT_EQ(changes.Raises()[4].args.speedFactor, 4.0);
    // Each update is where the run is left.
    EXPECT_EQ(settings.GetPlaybackPosition(1), 3.25);

    control->StopPlayback();
    const int count = changes.Count();
    // After the stop the control no longer listens: 5.0 is neither announced nor stored, and 3.25
    // remains.
    replay.Tell(5.0);
    EXPECT_EQ(changes.Count(), count);
    EXPECT_EQ(settings.GetPlaybackPosition(1), 3.25);
}

TEST_F(ExperimentControlPlayback, CommandsMoveTheClockAndReservedOperationsOnlyLog)
{
    PreparePlayback();
    ASSERT_TRUE(control->StartPlayback());
    for (int command : {0, 1, 2, 3, 4, 5, 6, -1})
        control->PlaybackCommand(command);
    // Eight commands are sent, -1 among them, and six entries come back in the order shown.
    EXPECT_EQ(replay.commands, (QStringList{"Rewind", "StepBackward", "StepBackward", "StepForward",
                                            "StepForward", "GoToEnd"}));

    control->ReservedPlaybackOperation1();
    control->ReservedPlaybackOperation2();
    EXPECT_TRUE(log.Has(ErrorLine("NotImplemented", "ZExperimentControl.Playback", 157)));
    EXPECT_TRUE(log.Has(ErrorLine("NotImplemented", "ZExperimentControl.Playback", 162)));

    control->SetPlaybackMuted(true);
    EXPECT_TRUE(control->IsPlaybackMuted());
    EXPECT_TRUE(control->IsReplayActive());
}

} // namespace
} // namespace ControlTest
