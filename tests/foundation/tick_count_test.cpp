/*
 * Checks on a fake clock that the millisecond count runs past 32 bits without wrapping.
 */
#include "foundation/tick_count.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

TEST(TickCount, FollowsThePlatformClockWithoutWrapping)
{
    TestSupport::FakeClock clock(0xFFFFFFF0LL);
    const std::int64_t before = GetTickCountMs();
    clock.Advance(0x20); // a 32-bit count would wrap here
    EXPECT_EQ(GetTickCountMs() - before, 0x20);
}
