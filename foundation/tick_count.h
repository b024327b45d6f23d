// The system tick count and sleep used by timers, wait loops and staleness checks.
#pragma once

#include <cstdint>

// Milliseconds since system start on a monotonic 64-bit clock, so comparisons of deadlines
// never break when a 32-bit count would wrap.
std::int64_t GetTickCountMs();

// Blocks the calling thread for the given number of milliseconds.
void SleepMs(int milliseconds);
