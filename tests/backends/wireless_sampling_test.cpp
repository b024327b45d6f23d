// The sampling arithmetic of the wireless sensors: periods as the device takes them, periods it
// can do, start values, trigger windows, range codes, the fan's speed and a captured byte count.
#include "backends/wireless_sampling.h"

#include <gtest/gtest.h>

using namespace WirelessSampling;

namespace {

TEST(WirelessSamplingTest, PeriodsAreSentAsTheDeviceTakesThem)
{
    // Rows at 60 s and above expect a 10 s base period with a decimation count, so 120 s becomes
    // 12 times 10000000 us. At 59.9 s the period still goes out directly, with decimation 0. The
    // direct rows also send compression, with its flag set at 50 ms and clear from 100 ms on.
    const struct {
        double seconds;
        quint32 periodUs;
        int decimation;
        bool compression;
        bool flag;
    } cases[] = {
        {75.0, 10000000, 8, false, false}, // 7.5 rounds up
        {60.0, 10000000, 6, false, false},
        {120.0, 10000000, 12, false, false},
        {0.05, 50000, 0, true, true},
        {0.2, 200000, 0, true, false},
        {0.1, 100000, 0, true, false},
        {59.9, 59900000, 0, true, false},
    };
    for (const auto& c : cases) {
        const PeriodPlan plan = WirelessSampling::PlanPeriod(c.seconds);
        EXPECT_EQ(plan.periodUs, c.periodUs) << c.seconds;
        EXPECT_EQ(plan.decimation, c.decimation) << c.seconds;
        EXPECT_EQ(plan.sendsCompression, c.compression) << c.seconds;
        EXPECT_EQ(plan.compressionFlag, c.flag) << c.seconds;
    }
}

TEST(WirelessSamplingTest, PeriodsSnapToWhatTheDeviceCanDo)
{
    // Without the table, kind 1024 works in steps of 1 ms and kind 1025 in steps of 0.1 ms, so
    // 0.0125 s becomes 0.012 for one and stays for the other. A positive request below one step is
    // raised to that step, but zero stays zero. With the table, 0.0003 moves up to 0.0004, 0.5
    // comes down to 0.1, and a minimum of 0.00005 overrides the 0.00004 that 0.00003 would
    // otherwise get.
    const struct {
        int kind;
        double requested;
        bool table;
        double minimum;
        double expected;
    } cases[] = {
        {1024, 0.0125, false, 0.0, 0.012},
        {1025, 0.0125, false, 0.0, 0.0125},
        {1025, 0.01234, false, 0.0, 0.0123},
        {1024, 0.0004, false, 0.0, 0.001},
        {1025, 0.00002, false, 0.0, 0.0001},
        {1024, 0.0, false, 0.0, 0.0},
        {1025, 0.0, false, 0.0, 0.0},
        {1025, 0.00003, true, 0.0, 0.00004},
        {1025, 0.00003, true, 0.00005, 0.00005},
        {1025, 0.0003, true, 0.0, 0.0004},
        {1025, 0.5, true, 0.0, 0.1},
    };
    // Decimal fractions such as 0.0123 have no exact double, so the comparison allows a tolerance
    // far below the smallest step.
    for (const auto& c : cases)
        EXPECT_NEAR(AdjustPeriod(c.kind, c.requested, c.table, c.minimum), c.expected, 1e-12)
            << c.kind << " " << c.requested;
}

TEST(WirelessSamplingTest, StartValuesFollowTheStartFrameDelayAndClockOffset)
{
    // 0xFFFE passes through unchanged, even with a clock offset of 100. A sync of -1 adds no
    // offset: with the bridge the start value is still used, without it the result falls back to
    // 0xFFFE. The delay counts in milliseconds.
    const struct {
        int start;
        double delay;
        bool bridge;
        int sync;
        int expected;
    } cases[] = {
        {0xFFFE, 0.0, false, 100, 0xFFFE},
        {1000, 0.0, false, -1, 0xFFFE},
        {1000, 0.0, true, -1, 1000},
        {2000, 0.1, true, -1, 52},        // (2000 + 100) mod 2048
        {2000, 0.1, false, 2000, 4},      // (52 + 2000) mod 2048
        {100, 0.0125, false, 10, 122},    // delay truncated to 12 ms
        {0xFFFE, 0.0, true, -1, 0xFFFE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartValue(c.start, c.delay, c.bridge, c.sync), c.expected)
            << c.start << " " << c.sync;
}

TEST(WirelessSamplingTest, TriggerWindowsAreCappedPerKind)
{
    // Kind 1024 shares 512 points between both sides and serves the pre-trigger side first: 300
    // leaves 212 of the 400 wanted after the trigger. Kind 1025 caps each side at 768 on its own.
    // A period of zero yields no points instead of a division by zero.
    const struct {
        int kind;
        double pre;
        double post;
        double period;
        int expectedPre;
        int expectedPost;
    } cases[] = {
        {1024, 0.6, 0.2, 0.001, 512, 0},
        {1024, 0.3, 0.4, 0.001, 300, 212},
        {1024, 0.1, 0.1, 0.001, 100, 100},
        {1025, 0.6, 0.2, 0.001, 600, 200},
        {1025, 1.0, 2.0, 0.001, 768, 768},
        {1025, 1.0, 2.0, 0.0, 0, 0},
    };
    for (const auto& c : cases) {
        const TriggerPoints points = PlanTrigger(c.kind, c.pre, c.post, c.period);
        EXPECT_EQ(points.pre, c.expectedPre) << c.kind << " " << c.pre;
        EXPECT_EQ(points.post, c.expectedPost) << c.kind << " " << c.pre;
    }
}

TEST(WirelessSamplingTest, RangeCodesFanSpeedsAndCapturedBytes)
{
    EXPECT_EQ(RangeCode(1035, 0), 3);
    EXPECT_EQ(RangeCode(1035, 1), 4);
    EXPECT_EQ(RangeCode(1035, 5), 4);
    EXPECT_EQ(RangeCode(1032, 0), 3);
    EXPECT_EQ(RangeCode(1025, 0), 1);
    EXPECT_EQ(RangeCode(1025, 2), 3);

    // Speeds are held within -100 to 100 and lose their fraction, and a false second argument
    // gives 0 whatever the speed.
    EXPECT_EQ(FanSpeed(150.0, true), 100);
    EXPECT_EQ(FanSpeed(-150.0, true), -100);
    EXPECT_EQ(FanSpeed(42.9, true), 42);
    EXPECT_EQ(FanSpeed(80.0, false), 0);

    // A count above the buffer size is cut to it and a negative one becomes 0, so the result can
    // serve as a length.
    EXPECT_EQ(CapturedBytes(60000, SampleBufferBytes), SampleBufferBytes);
    EXPECT_EQ(CapturedBytes(1024, SampleBufferBytes), 1024);
    EXPECT_EQ(CapturedBytes(-5, SampleBufferBytes), 0);
}

} // namespace
