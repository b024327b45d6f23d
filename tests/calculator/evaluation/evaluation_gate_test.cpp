// The evaluation gate: one thread inside at a time, its holder passing again inside, and the
// gate handed on among threads that take turns at it row by row (most of them waiting, many
// asleep, when the holder leaves).
#include "calculator/evaluation/evaluation_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(EvaluationGateTest, OneThreadAtATimeAndTheHolderPassesAgainInside)
{
    constexpr int kThreads = 4;
    constexpr int kPasses = 20000;
    ZCalcEvaluationGate gate;
    // Written by whoever is inside, so a second thread inside shows as a lost count.
    long long passes = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> notHeld{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPasses; ++i) {
                gate.Enter();
                if (inside.fetch_add(1) != 0)
                    ++overlaps;
                gate.Enter();
                if (!gate.IsHeld())
                    ++notHeld;
                ++passes;
                gate.Leave();
                if (!gate.IsHeld())
                    ++notHeld;
                inside.fetch_sub(1);
                gate.Leave();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(notHeld.load(), 0);
    EXPECT_EQ(passes, 1LL * kThreads * kPasses);
    EXPECT_FALSE(gate.IsHeld());
}
