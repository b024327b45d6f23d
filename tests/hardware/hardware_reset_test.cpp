// The whole-root transitions: the reset of a new experiment, and sleep with its keep-alive phase
// and wake.
#include "foundation/timer.h"
#include "tests/hardware/attachment_fixture.h"
#include "tests/hardware/fake_scanners.h"
#include "tests/hardware/root_event_log.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"

using namespace HardwareTest;

namespace {

// The product id NewDriver must report for the arrival to give the root a serial port; with its
// default of 0 the driver is no such adapter.
constexpr int kAdapterProductId = 256;

} // namespace

// Adds fake scanners and a fake serial port service to the attachment fixture. The tests call the
// root's transitions and IdleProcess directly, then read the shared log, the scanners' own log and
// the timers' state, so nothing waits on real time.
class HardwareTransitionTest : public AttachmentFixture {
protected:
    void SetUp() override
    {
        AttachmentFixture::SetUp();
        InstallServices([this](ZHardwareServices& installed) {
            // The services receive plain addresses, so the fakes remain members of the fixture and
            // their records can be read after the root has used them.
            installed.scanners = &scanners;
            installed.usbSerialPorts = &serialPorts;
        });
    }

    // A serial port of the USB-to-serial adapter, owned by the root.
    ISerialPort* AddSerialPort()
    {
        Root().OnDriverAdded(
            NewDriver(UsbDriver::DirectTransport, QStringLiteral("USB:serial"), kAdapterProductId));
        // Returns the newest port, or null if the list is empty, which is why the caller asserts.
        // If the list already held a port, an arrival that added none would return that older one.
        return Root().SerialPorts().empty() ? nullptr : Root().SerialPorts().back();
    }

    // The filter matches substrings, so this counts every log entry that contains the text. One
    // transition of the root is expected to give two entries.
    int ScannerCalls(const QString& call) const { return scanners.log.filter(call).size(); }

    FakeScanners scanners;
    FakeUsbSerialPorts serialPorts;
};

TEST_F(HardwareTransitionTest, ResetKeepsAFreshLegacyInterfaceAndAnnouncesTheRestGone)
{
    auto* brevo = dynamic_cast<ScriptedInterface*>(Root().CreateInterface(9, 0));
    ASSERT_NE(brevo, nullptr);
    ISerialPort* port = AddSerialPort();
    ASSERT_NE(port, nullptr);
    brevo->serialPort = port;
    // Copied before the reset because the old interface is deleted there. A new object could reuse
    // the old address, so only the id can tell the two apart.
    const QUuid oldBrevo = brevo->GetUuid();
    AddListed(4);
    AddListed(1029);
    ASSERT_NE(Root().CreateUnconnectedSensor(Ids::Thermo), nullptr);
    Root().RememberName(QStringLiteral("Link-1"));
    TestSupport::EventRecorder<Kestrom::IKestrom&> reset(Root().HardwareReset);
    RootEventLog watcher(Root(), log);
    // Drops the entries made while setting up, so that index 0 is the first effect of the reset.
    log.clear();

    Root().ResetHardware();

    // Interfaces were added as 9, 4, 1029 and leave in reverse. Kinds 4 and 9 are each announced,
    // reset, detached from driver and port, and only then deleted, so a listener still sees a live
    // object.
    const QStringList expectedStart{"SensorRemoved 120",
                                    "delete 1029",
                                    "InterfaceRemovedAtReset 4",
                                    "ResetInterface 4",
                                    "SetDriver 4",
                                    "SetSerialPort 4",
                                    "delete 4",
                                    "InterfaceRemovedAtReset 9",
                                    "ResetInterface 9",
                                    "SetDriver 9",
                                    "SetSerialPort 9",
                                    "delete 9"};
    ASSERT_GE(log.size(), expectedStart.size());
    EXPECT_EQ(log.mid(0, expectedStart.size()), expectedStart)
        << "last to first; wireless sensors leave unannounced";
    // The substring also matches InterfaceRemovedAtReset, so a count of two leaves room for kinds
    // 4 and 9 only: no ordinary removal is announced, and nothing for 1029.
    EXPECT_EQ(log.filter(QStringLiteral("InterfaceRemoved")).size(), 2);
    // Twelve entries precede this point; the one left shows that the replacement is added after
    // all the deletions.
    EXPECT_EQ(log.mid(expectedStart.size()), QStringList{"InterfaceAdded 9"});

    ASSERT_EQ(Root().Interfaces().size(), 1);
    auto* fresh = dynamic_cast<ScriptedInterface*>(Root().Interfaces().first());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetKind(), 9);
    EXPECT_NE(fresh->GetUuid(), oldBrevo);
    EXPECT_EQ(fresh->GetSerialPort(), nullptr);
    EXPECT_EQ(reset.Count(), 1);
    EXPECT_TRUE(Root().GetUnconnectedSensors().isEmpty());
    EXPECT_TRUE(Root().IsNameRemembered(QStringLiteral("Link-1")));

    EXPECT_TRUE(Root().SerialPorts().empty());
    // The pointer serves only as an address to compare, since the port has been destroyed.
    EXPECT_EQ(serialPorts.destroyed, QList<ISerialPort*>{port});
    EXPECT_TRUE(CountingUsbManager::released.contains(nullptr)) << "every USB device is closed";
    EXPECT_EQ(ScannerCalls(QStringLiteral("DetachEventHandlers")), 2);
    EXPECT_TRUE(Root().OnBoardInterfaceTimer()->IsActive());
}

TEST_F(HardwareTransitionTest, ResetWithoutALegacyInterfaceLeavesTheRootEmpty)
{
    Root().CreateInterface(13, 0);
    ScriptedInterface* parked = AddListed(7);
    // Removal with these arguments parks the interface instead of deleting it; the assertion below
    // secures that starting point.
    Root().RemoveInterface(parked, true, true);
    ASSERT_EQ(Root().ParkedInterfaces().size(), 1);
    RootEventLog watcher(Root(), log);
    log.clear();

    Root().ResetHardware();

    EXPECT_TRUE(Root().Interfaces().isEmpty());
    EXPECT_TRUE(Root().ParkedInterfaces().isEmpty());
    // The listed interface goes before the parked one, which is reset before it is announced and
    // has no detaching steps. No InterfaceAdded follows, so kind 13 is not recreated.
    EXPECT_EQ(log, (QStringList{"InterfaceRemovedAtReset 13", "ResetInterface 13", "SetDriver 13",
                                "SetSerialPort 13", "delete 13", "ResetInterface 7",
                                "InterfaceRemovedAtReset 7", "delete 7"}));
}

TEST_F(HardwareTransitionTest, SleepKeepsInterfacesAliveForFiftyFiveMinutes)
{
    TestSupport::FakeClock clock(100000);
    ScriptedInterface* interface = AddListed(4);
    TestSupport::EventRecorder<Kestrom::IKestrom&> ended(Root().AwakePhaseEnded);

    Root().EnterSleep();
    EXPECT_TRUE(Root().IsSleeping());
    EXPECT_TRUE(Root().IsAwakePhase());
    EXPECT_EQ(interface->keepAlives, 1) << "pinged at once";
    EXPECT_EQ(Root().IdleTimer()->Interval(), 240000);
    EXPECT_TRUE(Root().IdleTimer()->IsActive());
    EXPECT_FALSE(Root().PollTimer()->IsActive());
    EXPECT_EQ(ScannerCalls(QStringLiteral("Sleep")), 2);

    Root().EnterSleep();
    EXPECT_EQ(interface->keepAlives, 1) << "a second entry does nothing";
    EXPECT_EQ(ScannerCalls(QStringLiteral("Sleep")), 2);

    // One millisecond short of the 240000 ms period, so the ping is due only after the next step.
    clock.Advance(239999);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, 1);
    clock.Advance(1);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, 2);
    clock.Advance(1000);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, 2) << "at most once per 240 s";

    // 3300000 ms is 55 minutes, counted from entering sleep at 100000. The limit itself still
    // belongs to the phase; one millisecond more ends it.
    clock.Set(100000 + 3300000);
    Root().IdleProcess();
    EXPECT_EQ(ended.Count(), 0);
    // Read after the idle call at the limit, because that call may itself ping; from here on the
    // count must stand still until after waking.
    const int pinged = interface->keepAlives;
    clock.Advance(1);
    Root().IdleProcess();
    EXPECT_EQ(ended.Count(), 1);
    EXPECT_FALSE(Root().IsAwakePhase());
    EXPECT_FALSE(Root().IdleTimer()->IsActive());
    EXPECT_FALSE(Root().PollTimer()->IsActive());
    clock.Advance(10 * 240000);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, pinged) << "no keep-alive after the phase";

    Root().LeaveSleep();
    EXPECT_FALSE(Root().IsSleeping());
    // The phase already ended by timeout, so waking does not raise the event again.
    EXPECT_EQ(ended.Count(), 1);
    EXPECT_EQ(ScannerCalls(QStringLiteral("Resume")), 2);
    EXPECT_EQ(Root().IdleTimer()->Interval(), 1000);
    EXPECT_TRUE(Root().IdleTimer()->IsActive());
    EXPECT_TRUE(Root().PollTimer()->IsActive());
    // Waking starts a new wait of 15000 ms. The last ping is far older than that, yet none comes
    // at 14999 ms after the wake.
    clock.Advance(14999);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, pinged);
    clock.Advance(1);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, pinged + 1);
}

TEST_F(HardwareTransitionTest, WakingEndsTheKeepAlivePhaseAndALoneWakeDoesNothing)
{
    TestSupport::FakeClock clock(5000);
    TestSupport::EventRecorder<Kestrom::IKestrom&> ended(Root().AwakePhaseEnded);
    // The root is not asleep, so the scanners get no Resume and no phase end is raised.
    Root().LeaveSleep();
    EXPECT_TRUE(scanners.log.isEmpty());
    EXPECT_EQ(ended.Count(), 0);
    EXPECT_EQ(Root().IdleTimer()->Interval(), 1000);

    Root().EnterSleep();
    // One minute is well inside the 55-minute phase, so here the wake itself must raise the event,
    // once.
    clock.Advance(60000);
    Root().LeaveSleep();
    EXPECT_EQ(ended.Count(), 1);
    EXPECT_FALSE(Root().IsAwakePhase());
    EXPECT_FALSE(Root().IsSleeping());
    EXPECT_TRUE(Root().IdleTimer()->IsActive());
    EXPECT_TRUE(Root().PollTimer()->IsActive());
}
