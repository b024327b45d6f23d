// Linux implementation of the clocks: CLOCK_MONOTONIC through std::chrono::steady_clock.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace Platform {
namespace {

// Reads time from the steady clock, unless a replacement installed through this pointer answers
// for TickCountMs; HighResolutionNs and SleepMs always use real time.
std::atomic<const IMillisecondClock*> g_clock{nullptr};

} // namespace

std::int64_t TickCountMs()
{
    // The acquire pairs with the release in SetMillisecondClock, so a thread that sees the pointer
    // also sees the clock object fully set up.
    if (const IMillisecondClock* clock = g_clock.load(std::memory_order_acquire))
        return clock->NowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t HighResolutionNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int milliseconds)
{
    if (milliseconds <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetMillisecondClock(const IMillisecondClock* clock)
{
    g_clock.store(clock, std::memory_order_release);
}

} // namespace Platform
