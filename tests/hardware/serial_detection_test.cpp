// Legacy interfaces found on the serial ports of the USB-to-serial adapter, and legacy
// interfaces that stop answering on theirs.
#include "hardware/root/serial_probes.h"
#include "tests/hardware/fake_scanners.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/hardware/root_event_log.h"
#include "tests/support/log_capture.h"

using namespace HardwareTest;

namespace {

constexpr int kBrevo = 9;
constexpr int kCorvi = 10;
constexpr int kAdapterProductId = 256;

// A legacy back-end whose device answers the responsiveness check as the test says.
class LegacyInterface : public ScriptedInterface {
public:
    LegacyInterface(int kind, QStringList* log) : ScriptedInterface(kind, log) {}
    // An empty name is the responsiveness check made on an interface that already has a port, and
    // the test's flag answers it. Other names go to the scripted base class, so a first connection
    // is not affected by the flag.
    bool ConnectToDevice(const QString& name) override
    {
        return name.isEmpty() ? responds : ScriptedInterface::ConnectToDevice(name);
    }
    bool responds = true;
};

} // namespace

// Replaces the serial ports, the interface factory and the probes for both legacy kinds, so
// DetectSerialInterface() runs against scripted devices. A test describes the devices in answering
// and then reads probes and the event log to see what one call did.
class SerialDetectionTest : public HardwareFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        InstallServices(
            [this](ZHardwareServices& installed) { installed.usbSerialPorts = &serialPorts; });
        for (int kind : {kBrevo, kCorvi}) {
            ZInterfaceFactory::Instance().Register(
                kind, [this](int created, int) { return new LegacyInterface(created, &log); });
            // The probe notes its kind and port before it answers, so failed attempts are recorded
            // too. A port missing from answering gives the map's default 0, which equals neither 9
            // nor 10 and so counts as silence.
            ZSerialProbes::Instance().Register(kind, [this, kind](ISerialPort* port) {
                probes.append(QStringLiteral("%1 %2").arg(kind).arg(PortName(port)));
                return answering.value(port) == kind;
            });
        }
    }

    // A new adapter port on which nothing answers yet.
    ISerialPort* AddPort()
    {
        // The number of ports so far makes the driver name unique, "USB:0" and then "USB:1". It
        // also lets the check below confirm that exactly one port was added, which is what makes
        // back() the new one.
        const int before = int(Root().SerialPorts().size());
        Root().OnDriverAdded(NewDriver(UsbDriver::DirectTransport,
                                       QStringLiteral("USB:%1").arg(before), kAdapterProductId));
        EXPECT_EQ(int(Root().SerialPorts().size()), before + 1);
        return Root().SerialPorts().back();
    }

    // Names a port by its position in the root's list, so index 0 is A and index 2 is C. The probe
    // log stays readable and does not depend on pointer values; a port that is not in the list
    // becomes "?".
    QString PortName(ISerialPort* port)
    {
        const auto& ports = Root().SerialPorts();
        const auto found = std::find(ports.begin(), ports.end(), port);
        return found == ports.end() ? QStringLiteral("?")
                                    : QString(QChar('A' + int(found - ports.begin())));
    }

    // Keeps the order of the hardware's interface list, which the tests rely on when they take [0]
    // for the first detected device and [1] for the second.
    QList<LegacyInterface*> Legacy(int kind) const
    {
        QList<LegacyInterface*> found;
        for (VarnicInterface* interface : VarnicHardware::GetInstance()->Interfaces()) {
            auto* legacy = dynamic_cast<LegacyInterface*>(interface);
            if (legacy && legacy->GetKind() == kind)
                found.append(legacy);
        }
        return found;
    }

    ZSerialProbesScope probeScope;
    FakeUsbSerialPorts serialPorts;
    QMap<ISerialPort*, int> answering;
    QStringList probes;
};

TEST_F(SerialDetectionTest, EachCallTurnsOneFoundCorviIntoAnInterface)
{
    ISerialPort* first = AddPort();
    ISerialPort* second = AddPort();
    ISerialPort* third = AddPort();
    answering = {{first, kCorvi}, {second, kCorvi}, {third, kBrevo}};
    // Drops anything probed while the ports were being added, so the list shows the next detection
    // call alone.
    probes.clear();
    RootEventLog watcher(Root(), log);
    TestSupport::LogCapture lines;

    Root().DetectSerialInterface();
    ASSERT_EQ(Legacy(kCorvi).size(), 1);
    EXPECT_EQ(Legacy(kCorvi)[0]->GetSerialPort(), first);
    // Port A is tried as Brevo, then as Corvi, which answers. The call ends there, and B and C
    // wait for later calls.
    EXPECT_EQ(probes, (QStringList{"9 A", "10 A"})) << "one port per call";
    EXPECT_EQ(Root().CurrentHardwareType(), kCorvi);
    EXPECT_EQ(log.filter(QStringLiteral("Interface")),
              (QStringList{"InterfaceAdded 10", "InterfaceConnected 10"}));
    EXPECT_TRUE(lines.Has(QStringLiteral("Detected Corvi on serial port")));
    EXPECT_TRUE(lines.Has(QStringLiteral("Created new interface for serial device")));

    probes.clear();
    Root().DetectSerialInterface();
    ASSERT_EQ(Legacy(kCorvi).size(), 2);
    EXPECT_EQ(Legacy(kCorvi)[1]->GetSerialPort(), second);
    EXPECT_EQ(probes, (QStringList{"9 B", "10 B"})) << "the owned port is not probed";

    // A Brevo while a Corvi is current is refused; its port stays free.
    probes.clear();
    Root().DetectSerialInterface();
    EXPECT_TRUE(Legacy(kBrevo).isEmpty());
    // Brevo answers on C at the first attempt, so Corvi is not tried there.
    EXPECT_EQ(probes, (QStringList{"9 C"}));
    EXPECT_TRUE(lines.Has(QStringLiteral("Detected Brevo on serial port")));
    EXPECT_TRUE(lines.HasFragment(QStringLiteral("Reject interface")));
    probes.clear();
    Root().DetectSerialInterface();
    EXPECT_EQ(probes, (QStringList{"9 C"})) << "probed again on the next call";
}

TEST_F(SerialDetectionTest, AWaitingInterfaceOfTheKindTakesThePort)
{
    auto* waiting = dynamic_cast<LegacyInterface*>(Root().CreateInterface(kBrevo, 0));
    ASSERT_NE(waiting, nullptr);
    // A sensor on channel 0 gives the interface something to announce when it connects; the sensor
    // and channel events expected below come from it.
    waiting->PlaceSensor(0, 100);
    ISerialPort* port = AddPort();
    EXPECT_EQ(waiting->GetSerialPort(), nullptr);
    answering = {{port, kBrevo}};
    probes.clear();
    RootEventLog watcher(Root(), log);
    TestSupport::LogCapture lines;

    Root().DetectSerialInterface();

    EXPECT_EQ(waiting->GetSerialPort(), port);
    EXPECT_EQ(Legacy(kBrevo), QList<LegacyInterface*>{waiting});
    EXPECT_TRUE(log.filter(QStringLiteral("InterfaceAdded")).isEmpty());
    EXPECT_EQ(log.filter(QStringLiteral("InterfaceConnected")),
              QStringList{"InterfaceConnected 9"});
    // The filter is case-sensitive, so "Connected" picks out connection events and would pass over
    // "Disconnected". The order is part of the check: interface, then sensor, then channel.
    EXPECT_EQ(log.filter(QStringLiteral("Connected")),
              (QStringList{"InterfaceConnected 9", "SensorConnected 100", "ChannelConnected 0"}))
        << "its channels are announced connected";
    EXPECT_EQ(probes, QStringList{"9 A"}) << "Brevo is tried first";
    EXPECT_TRUE(lines.Has(QStringLiteral("Attached serial device to interface")));
}

TEST_F(SerialDetectionTest, ASilentInterfaceLosesItsPortWhichIsProbedAgainAtOnce)
{
    ISerialPort* port = AddPort();
    answering = {{port, kCorvi}};
    Root().DetectSerialInterface();
    ASSERT_EQ(Legacy(kCorvi).size(), 1);
    LegacyInterface* corvi = Legacy(kCorvi)[0];
    ASSERT_EQ(corvi->GetSerialPort(), port);
    corvi->PlaceSensor(0, 100);

    // Two separate answers have to go silent: responds covers the check on the interface that owns
    // the port, answering covers the probes. With answering left in place, the freed port would be
    // recognised again within the same call.
    corvi->responds = false;
    answering.clear();
    RootEventLog watcher(Root(), log);
    TestSupport::LogCapture lines;
    probes.clear();
    Root().DetectSerialInterface();
    EXPECT_EQ(corvi->GetSerialPort(), nullptr);
    EXPECT_EQ(Legacy(kCorvi), QList<LegacyInterface*>{corvi}) << "kept without a port";
    EXPECT_EQ(log.filter(QStringLiteral("Interface")), QStringList{"InterfaceDisconnected 10"});
    EXPECT_EQ(log.filter(QStringLiteral("ChannelDisconnected")),
              QStringList{"ChannelDisconnected 0"});
    EXPECT_EQ(probes, (QStringList{"9 A", "10 A"})) << "its port is probed in the same call";
    EXPECT_TRUE(lines.Has(QStringLiteral("Interface not responding to connection request")));

    // The device answers again: the interface takes its port back in one call.
    corvi->responds = true;
    answering = {{port, kCorvi}};
    // The log still holds the disconnection. Once it is cleared, a single InterfaceConnected with
    // no InterfaceAdded shows that the existing interface was reused.
    log.clear();
    Root().DetectSerialInterface();
    EXPECT_EQ(corvi->GetSerialPort(), port);
    EXPECT_EQ(log.filter(QStringLiteral("Interface")), QStringList{"InterfaceConnected 10"});
}
