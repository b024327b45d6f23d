// Stopwatch timing and its elapsed-time texts, on a counter the test moves.
#include "foundation/rgb_color.h"
#include "foundation/stopwatch.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

// Global because the counter source is a plain function pointer, which cannot carry a captured
// variable.
std::int64_t g_counterNs = 0;

std::int64_t FakeCounter()
{
    return g_counterNs;
}

class Stopwatch : public testing::Test {
protected:
    void SetUp() override
    {
        // A start other than zero keeps readings of the counter distinct from elapsed times, so
        // mixing them up shows in the results.
        g_counterNs = 2'500'000'000;
        ZStopwatch::SetCounterSource(&FakeCounter);
    }
    // The source is set through a static call and would outlast the fixture, so the fake is taken
    // out again after each test.
    void TearDown() override { ZStopwatch::SetCounterSource(nullptr); }

    // Moves the counter by whole nanoseconds: 4.5 ms adds 4,500,000, and a smaller fraction is cut
    // off.
    static void AdvanceMs(double ms) { g_counterNs += static_cast<std::int64_t>(ms * 1e6); }
};

} // namespace

TEST_F(Stopwatch, MeasuresBetweenStartAndStopOrUpToNow)
{
    ZStopwatch watch(true, QString());
    AdvanceMs(4.5);
    EXPECT_DOUBLE_EQ(watch.ElapsedMs(), 4.5) << "running: up to now";
    watch.Stop();
    AdvanceMs(100);
    EXPECT_DOUBLE_EQ(watch.ElapsedMs(), 4.5);
    EXPECT_FALSE(watch.IsRunning());
    // Now follows the counter even after Stop: 2500 + 4.5 + 100 = 2604.5, while the elapsed time
    // stays at 4.5.
    EXPECT_DOUBLE_EQ(watch.Now(), 2604.5);
}

TEST_F(Stopwatch, ElapsedTextFollowsThresholdLabelAndTimestamp)
{
    // The threshold is 5 ms, and exactly 5.0 still gets the "less than" text. Above it the time is
    // rounded, 12.7 to 13. The timestamp is the counter at the stop, 2500 + 12.7 = 2512.7, and
    // appears only together with a label.
    struct Case {
        double measuredMs;
        QString label;
        bool timestamp;
        bool parentheses;
        QString expected;
    };
    // The stopwatch starts at 2500 ms of the counter.
    const Case cases[] = {
        {3.2, "", false, true, "LESS THAN TOI: 5(MS)"},
        {3.2, "", false, false, "LESS THAN TOI: 5MS"},
        {5.0, "", false, true, "LESS THAN TOI: 5(MS)"},
        {12.7, "", false, true, "13(MS)"},
        {12.7, "", false, false, "13MS"},
        {12.7, "", true, true, "13(MS)"},
        {12.7, "Draw", false, true, "Draw 13(MS)"},
        {12.7, "Draw", true, true, "2512.7Draw 13(MS)"},
        {3.2, "Draw", true, false, "2503.2Draw LESS THAN TOI: 5MS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Set back for each case, as the timestamps expected above assume a start at 2500 ms.
        g_counterNs = 2'500'000'000;
        ZStopwatch watch(true, c.label, 5.0);
        AdvanceMs(c.measuredMs);
        watch.Stop();
        EXPECT_EQ(watch.ElapsedText(c.timestamp, c.parentheses), c.expected);
    }
}

TEST_F(Stopwatch, ReportingStopwatchLogsItsTextWhenDestroyed)
{
    // Must exist before the inner scope closes, since the text is logged by the destructor.
    TestSupport::LogCapture log;
    {
        // Measures the same time but has reporting switched off, so the single expected line also
        // proves that this one stays silent.
        ZStopwatch quiet(true, QStringLiteral("Quiet"), 0.0, false);
        ZStopwatch watch(true, QStringLiteral("Draw"), 5.0, true);
        AdvanceMs(12.7);
    }
    // Streamed as a quoted string, so the line feed shows escaped.
    EXPECT_EQ(log.Texts(), QStringList{QStringLiteral("\"Draw 13(MS)\\n\"")});
}

TEST(RgbColor, DefaultsToOpaqueWhite)
{
    EXPECT_EQ(ZRgbColor().Value(), 0xFFFFFFFFu);
    EXPECT_EQ(ZRgbColor(0xFF0000FFu).Value(), 0xFF0000FFu);
    EXPECT_NE(ZRgbColor(0xFF0000FFu), ZRgbColor());
}
