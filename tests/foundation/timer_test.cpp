// Tests of ZTimer: ticks arrive as Elapsed raises with the Qt timer's id, single-shot timers
// tick once per start and may be restarted by their own handlers.
#include "foundation/timer.h"
#include "foundation/timer_qt.h"
#include "tests/support/event_recorder.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ElapsedRecorder = TestSupport::EventRecorder<ZTimer&, ZTimerElapsedEventArgs&>;

TEST(Timer, ConstructedStoppedWithItsMode)
{
    const struct {
        int mode;
        // Only the single-shot mode gives true; unknown modes such as 7 and -1 behave as not
        // single-shot.
        bool singleShot;
    } cases[] = {{ZTimer::Repeating, false}, {ZTimer::SingleShot, true}, {7, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ZTimer timer(c.mode);
        EXPECT_FALSE(timer.IsActive());
        EXPECT_EQ(timer.IsSingleShot(), c.singleShot);
        EXPECT_EQ(timer.Interval(), 0);
    }
}

TEST(Timer, SingleShotTicksOncePerStartAndMayRestartItself)
{
    ZTimer timer(ZTimer::SingleShot);
    ElapsedRecorder recorder(timer.Elapsed);
    std::vector<bool> activeDuringTick;
    std::vector<int> startedIds;
    recorder.OnRaise([&](ZTimer& sender, ZTimerElapsedEventArgs&) {
        // Reads false in both ticks: a single-shot timer is already stopped when its handler runs,
        // which is why a Start made inside the handler holds.
        activeDuringTick.push_back(sender.IsActive());
        // The recorder has counted the current raise by now, so 1 means the first tick. Without
        // this condition the timer would restart forever.
        if (recorder.Count() == 1) {
            sender.Start();
            startedIds.push_back(sender.QtTimer()->timerId());
        }
    });

    timer.Start(1);
    // Ticks arrive only while the event loop runs, so this id is stored before the handler can add
    // the second one.
    startedIds.push_back(timer.QtTimer()->timerId());
    // Must stop the test on failure, since the checks below index two raises.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return recorder.Count() == 2; }));

    EXPECT_FALSE(timer.IsActive()); // so no third tick can come
    EXPECT_EQ(activeDuringTick, std::vector<bool>({false, false}));
    ASSERT_EQ(startedIds.size(), 2u);
    EXPECT_EQ(recorder.Raises()[0].args.TimerId, startedIds[0]);
    EXPECT_EQ(recorder.Raises()[1].args.TimerId, startedIds[1]);
    EXPECT_EQ(recorder.Last().sender, &timer);
}

TEST(Timer, RepeatingTimerTicksWithItsCurrentIdUntilStopped)
{
    ZTimer timer(ZTimer::Repeating);
    ElapsedRecorder recorder(timer.Elapsed);
    std::vector<int> currentIds;
    recorder.OnRaise([&](ZTimer& sender, ZTimerElapsedEventArgs&) {
        // Read before Stop, because a stopped Qt timer reports -1 as its id.
        currentIds.push_back(sender.QtTimer()->timerId());
        if (recorder.Count() == 3)
            sender.Stop();
    });

    timer.Start(); // interval 0: a tick whenever the event loop is idle
    // The third tick stops the timer from its own handler, and that ends the wait.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !timer.IsActive(); }));

    ASSERT_EQ(recorder.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(currentIds[i], -1);
        EXPECT_EQ(recorder.Raises()[i].args.TimerId, currentIds[i]);
    }
}

TEST(Timer, DestroyingATimerReleasesItsSubscribers)
{
    auto timer = std::make_unique<ZTimer>();
    ElapsedRecorder recorder(timer->Elapsed);
    // The address is taken while the timer exists, as the pointer is null after the reset.
    const ZEventBase* elapsed = &timer->Elapsed;
    // Destroyed while still running, so a pending tick must not get in the way either.
    timer->Start(1);

    timer.reset();

    // The recorder outlives the timer and must no longer list a subscription to its event.
    EXPECT_EQ(recorder.SubscriptionCount(elapsed), 0u);
}

} // namespace
