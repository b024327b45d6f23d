/*
 * Checks the platform's clock and its common data folder, both of which test helpers can replace
 * for as long as the helper object lives.
 */
#include "platform/clock.h"
#include "platform/folders.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(PlatformClock, TickCountIsMonotonicAnd64Bit)
{
    const std::int64_t first = Platform::TickCountMs();
    Platform::SleepMs(2);
    const std::int64_t second = Platform::TickCountMs();
    EXPECT_GE(second - first, 1);
    // Both clocks must count from about the same origin: in milliseconds, the fine one may lead by
    // at most a second.
    EXPECT_LE(Platform::HighResolutionNs() / 1000000 - second, 1000);
}

TEST(PlatformClock, FakeClockReplacesTheSystemClockWhileInstalled)
{
    {
        TestSupport::FakeClock clock(std::int64_t(1) << 40); // far beyond any 32-bit count
        EXPECT_EQ(Platform::TickCountMs(), std::int64_t(1) << 40);
        clock.Advance(250);
        EXPECT_EQ(Platform::TickCountMs(), (std::int64_t(1) << 40) + 250);
    }
    // 2^40 ms is about 34.8 years, which a count from system start stays below.
    EXPECT_LT(Platform::TickCountMs(), std::int64_t(1) << 40);
}

TEST(PlatformFolders, CommonAppDataFolderCanBeRedirectedAndIsCreated)
{
    TestSupport::TempFolder temp;
    const QString folder = Platform::CommonAppDataFolder();
    EXPECT_EQ(folder, QDir::cleanPath(temp.FilePath(QStringLiteral("common"))));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
