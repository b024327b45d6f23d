#include "foundation/tick_count.h"

#include "platform/clock.h"

std::int64_t GetTickCountMs()
{
    return Platform::TickCountMs();
}

void SleepMs(int milliseconds)
{
    Platform::SleepMs(milliseconds);
}
