// The data timer as the replay control: moving the replay within its range, and its range and
// repeat choice.
#include "data/measurements/data_timer.h"

#include "tests/support/event_recorder.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <cmath>
#include <limits>

namespace {

using TimeRecorder =
    TestSupport::EventRecorder<ZData::IDataReplayControl*, ZData::ZDataReplayTimeUpdatedEventArgs&>;

TEST(DataTimerReplay, PositionsInsideTheRangeMoveTheReplayAndOthersAreIgnored)
{
    ZDataTimer timer(QUuid::createUuid(), nullptr);
    ZData::IDataReplayControl& replay = timer;
    TimeRecorder moves(replay.TimeUpdated);
    timer.SetRange(2.0, 10.0);

    struct Case {
        double asked;
        double position; // where the replay stands afterwards
        int moves;       // TimeUpdated raised so far
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {5.0, 5.0, 1},   {2.0, 2.0, 2},  {10.0, 10.0, 3},         {1.5, 10.0, 3},
        {10.5, 10.0, 3}, {inf, 10.0, 3}, {std::nan(""), 10.0, 3},
    };
    for (const Case& c : cases) {
        replay.SetPosition(c.asked);
        EXPECT_EQ(replay.GetPosition(), c.position) << c.asked;
        EXPECT_EQ(timer.GetReplayTime(), c.position) << c.asked;
        EXPECT_EQ(moves.Count(), c.moves) << c.asked;
    }
    EXPECT_EQ(moves.Last().sender, &replay);
    EXPECT_EQ(moves.Last().args.time.ToDouble(), 10.0);
}

TEST(DataTimerReplay, AnUnknownBoundLimitsNothingAndRepeatIsKept)
{
    ZDataTimer timer(QUuid::createUuid(), nullptr);
    double start = 0.0;
    double end = 0.0;
    timer.GetRange(start, end);
    EXPECT_TRUE(std::isnan(start));
    EXPECT_TRUE(std::isnan(end));

    timer.SetPosition(-3.0);
    EXPECT_EQ(timer.GetPosition(), -3.0);
    timer.SetRange(0.0, std::nan(""));
    timer.SetPosition(1e9);
    EXPECT_EQ(timer.GetPosition(), 1e9);
    timer.SetPosition(-1.0);
    EXPECT_EQ(timer.GetPosition(), 1e9);

    EXPECT_FALSE(timer.GetRepeat());
    timer.SetRepeat(true);
    EXPECT_TRUE(timer.GetRepeat());
}

} // namespace
