// Playback on the real road: a run recorded through the repository from a stand-in sensor is
// played back by the experiment control on the data timer's replay clock, under a fake clock
// whose ticks the test gives.
#include "data/measurements/data_timer.h"
#include "data/repository/data_repository.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "foundation/timer.h"
#include "tests/experiment/control/road_fixture.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ExperimentControls::PlaybackEventArgs;
using PlaybackChanges =
    TestSupport::EventRecorder<ExperimentControls::IExperimentControl&, PlaybackEventArgs&>;

// The fake clock is a base ahead of the road, so it is installed before the repository and the
// control are set up and removed only after they are gone.
struct PlaybackClock {
    TestSupport::FakeClock clock;
};

class PlaybackRoad : protected PlaybackClock, public ControlTest::RoadFixture {
protected:
    // Records 10 s of samples, half a second apart, into run 1 and leaves it current.
    void RecordTenSeconds()
    {
        control->CreateSettings(1, false);
        control->SetActiveSettings(1);
        ZNumberedObjectID run;
        ASSERT_TRUE(control->StartRecording(run));
        std::vector<Kestrom::DataPoint> points;
        for (int i = 0; i <= 20; ++i)
            points.push_back({0.5 * i, 1.0 + i});
        hardware.Stream(points);
        control->StopCollection();
        ASSERT_EQ(control->GetCurrentRun(), run);
    }
    ZDataTimer& Timer() const { return *repository->GetDataTimer(); }
    // The clock moves on by ms; the replay's timer ticks every 50 ms while it runs.
    void Run(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 50) {
            clock.Advance(50);
            if (Timer().GetTimer().IsActive())
                Timer().GetTimer().OnTick();
        }
    }
};

TEST_F(PlaybackRoad, APausedPlaybackGoesOnWhereItStoodAndStopsAtTheEnd)
{
    RecordTenSeconds();
    ASSERT_TRUE(control->StartPlayback());
    double start = 0.0;
    double end = 0.0;
    control->GetPlaybackRange(start, end);
    ASSERT_LT(start, end);
    // Recorded runs are left to be played from their start.
    EXPECT_TRUE(control->IsAtPlaybackStart());
    PlaybackChanges changes(control->PlaybackChanged);

    control->ResumePlayback();
    Run(2000);
    control->PausePlayback();
    const double paused = control->GetPlaybackPosition();
    clock.Advance(10000);
    control->ResumePlayback();
    for (int turns = 0; control->IsPlaybackRunning() && turns < 1000; ++turns)
        Run(50);
    ASSERT_FALSE(control->IsPlaybackRunning());

    // 0, updates, 1 (the pause), 0, updates, 1 (the end).
    std::vector<int> kinds;
    for (const auto& raise : changes.Raises()) {
        if (kinds.empty() || raise.args.kind != 2 || kinds.back() != 2)
            kinds.push_back(raise.args.kind);
    }
    EXPECT_EQ(kinds, (std::vector<int>{0, 2, 1, 0, 2, 1}));
    double last = start;
    bool afterPause = false;
    int starts = 0;
    for (const auto& raise : changes.Raises()) {
        if (raise.args.kind == 0 && ++starts == 2)
            afterPause = true;
        if (raise.args.kind != 2)
            continue;
        EXPECT_GE(raise.args.position, last) << "positions never go back";
        if (afterPause) {
            // A tick or two of replay, nothing of the ten seconds the clock paused.
            EXPECT_LE(raise.args.position - paused, 0.1 + 1e-9) << "the pause is not replayed";
            afterPause = false;
        }
        last = raise.args.position;
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(changes.Last().args.kind, 1);
    EXPECT_DOUBLE_EQ(changes.Last().args.position, end);
    EXPECT_TRUE(control->IsAtPlaybackEnd());
    // Where the run stood is kept by the set it plays in.
    EXPECT_DOUBLE_EQ(control->GetActiveSettings()->GetPlaybackPosition(1), last);
}

TEST_F(PlaybackRoad, AtExponentOneTheReplayRunsTwiceTheClock)
{
    RecordTenSeconds();
    ASSERT_TRUE(control->StartPlayback());
    control->GetActiveSettings()->SetPlaybackSpeed(1);
    control->ResumePlayback();
    ASSERT_EQ(control->GetPlaybackSpeed(), 1);
    const double from = control->GetPlaybackPosition();

    Run(1000);

    EXPECT_NEAR(control->GetPlaybackPosition() - from, 2.0, 1e-9);
}

} // namespace
