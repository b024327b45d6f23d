// Keeping the computer and its screen awake: which inhibitors each request holds.
#include "platform/system_awake.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

class RecordingInhibitors final : public Platform::IAwakeInhibitors {
public:
    explicit RecordingInhibitors(QStringList* calls) : m_calls(calls) {}
    bool TakeSleepInhibitor() override { return Take("take sleep"); }
    void ReleaseSleepInhibitor() override { m_calls->append("release sleep"); }
    bool TakeScreenInhibitor() override { return Take("take screen"); }
    void ReleaseScreenInhibitor() override { m_calls->append("release screen"); }

    bool granted = true;

private:
    bool Take(const QString& call)
    {
        m_calls->append(call);
        return granted;
    }
    QStringList* m_calls;
};

TEST(SystemAwake, EachModeHoldsItsInhibitorsOnceAndReleasesTheRest)
{
    QStringList calls;
    {
        Platform::ZSystemAwake awake(std::make_unique<RecordingInhibitors>(&calls));
        awake.KeepAwake(1);
        awake.KeepAwake(1);
        EXPECT_EQ(calls, QStringList{"take sleep"});
        awake.KeepAwake(2);
        EXPECT_EQ(calls, (QStringList{"take sleep", "take screen"}));
        awake.KeepAwake(1);
        EXPECT_EQ(calls.last(), "release screen");
        awake.KeepAwake(0);
        EXPECT_EQ(calls.last(), "release sleep");
        calls.clear();
        awake.KeepAwake(7);
        EXPECT_TRUE(calls.isEmpty());
        awake.KeepAwake(2);
    }
    // The keeper lets go of what it holds when it goes.
    EXPECT_EQ(calls, (QStringList{"take sleep", "take screen", "release sleep", "release screen"}));
}

TEST(SystemAwake, AnInhibitorThatWasRefusedIsAskedForAgain)
{
    QStringList calls;
    auto inhibitors = std::make_unique<RecordingInhibitors>(&calls);
    RecordingInhibitors& session = *inhibitors;
    Platform::ZSystemAwake awake(std::move(inhibitors));
    session.granted = false;

    awake.KeepAwake(1);
    awake.KeepAwake(0);
    session.granted = true;
    awake.KeepAwake(1);

    EXPECT_EQ(calls, (QStringList{"take sleep", "take sleep"}));
}

TEST(SystemAwake, WithoutABusNothingIsHeld)
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumetra-test-bus");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumetra-test-bus");
    const std::unique_ptr<Platform::IAwakeInhibitors> desktop = Platform::CreateDesktopInhibitors();
    EXPECT_FALSE(desktop->TakeSleepInhibitor());
    EXPECT_FALSE(desktop->TakeScreenInhibitor());
    desktop->ReleaseScreenInhibitor();
    desktop->ReleaseSleepInhibitor();
}

} // namespace
