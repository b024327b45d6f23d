// A failed allocation ends the work that asked for it and nothing else: it is counted, logged
// and handed to the program's handler, and a thread that serves blocking calls answers the
// caller that waits rather than leaving it waiting for ever.
#include "platform/allocation_failure.h"
#include "platform/event_thread.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

namespace {

std::atomic<int> g_told{0};
std::string g_lastWork;

void RecordingHandler(const char* work)
{
    ++g_told;
    g_lastWork = work;
}

class AllocationFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_told = 0;
        Platform::SetAllocationFailureHandler(RecordingHandler);
    }
    void TearDown() override { Platform::SetAllocationFailureHandler(nullptr); }
};

} // namespace

TEST_F(AllocationFailureTest, WorkThatRunsOutOfMemoryIsReportedAndEndsThere)
{
    TestSupport::LogCapture log;
    const int before = Platform::AllocationFailureCount();
    int steps = 0;
    EXPECT_FALSE(Platform::RunReportingAllocationFailure("a test's work", [&] {
        ++steps;
        throw std::bad_alloc();
    }));
    EXPECT_TRUE(Platform::RunReportingAllocationFailure("a test's work", [&] { ++steps; }));
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(Platform::AllocationFailureCount() - before, 1);
    EXPECT_EQ(g_told.load(), 1);
    EXPECT_EQ(g_lastWork, "a test's work");
    EXPECT_TRUE(log.Has(QStringLiteral("Not enough memory for a test's work: it has stopped")));
    // Other exceptions are not this one's to answer.
    EXPECT_THROW(Platform::RunReportingAllocationFailure("a test's work",
                                                         [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
}

TEST_F(AllocationFailureTest, ABlockingCallThatRunsOutOfMemoryAnswersItsCaller)
{
    Platform::EventThread thread(QStringLiteral("served"));
    EXPECT_EQ(thread.Run([]() -> int { throw std::bad_alloc(); }), 0);
    EXPECT_EQ(g_told.load(), 1);
    EXPECT_EQ(g_lastWork, "a call served by a thread of its own");
    // The thread serves the next call.
    EXPECT_EQ(thread.Run([] { return 7; }), 7);
}
