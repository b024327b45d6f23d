// Monotonic clocks and sleeping: the system tick count, the high-resolution counter and a
// sleep, with a seam that lets tests put the millisecond clock under their own control.
#pragma once

#include <cstdint>

namespace Platform {

// A source of milliseconds for code that measures deadlines and staleness.
class IMillisecondClock {
public:
    virtual ~IMillisecondClock() = default;
    virtual std::int64_t NowMs() const = 0;
};

// Milliseconds since an arbitrary fixed point (system start); 64 bits, never wraps.
std::int64_t TickCountMs();

// Nanoseconds of the high-resolution monotonic counter.
std::int64_t HighResolutionNs();

// Blocks the calling thread for the given number of milliseconds (0 or less yields).
void SleepMs(int milliseconds);

// Replaces the clock behind TickCountMs; null restores the system clock. The clock must
// outlive its installation. Meant for tests; not for use while other threads read the clock.
void SetMillisecondClock(const IMillisecondClock* clock);

} // namespace Platform
