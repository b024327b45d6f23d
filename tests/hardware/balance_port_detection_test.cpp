// Balances on the computer's own serial ports: a listed port of a balance adapter becomes a
// balance interface holding that port, a port that leaves takes its interface with it, a reset
// or a document load gives the port back without leaving it held, and the legacy interfaces' check
// on the USB-to-serial adapter's ports leaves a balance alone.
#include "tests/hardware/fake_scanners.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/hardware/root_event_log.h"
#include "transports/serial/serial_port.h"

#include <QDomDocument>
#include <functional>

using namespace HardwareTest;

namespace {

constexpr int kBalancePortKind = 18;
constexpr int kBalanceTestAdapterProduct = 256;

// Lists the ports the test names and makes silent ports for them.
class ListedPorts : public ISerialPortSource {
public:
    std::vector<SerialPortListing> ListPorts() override { return listed; }
    ISerialPort* Create(const SerialPortListing& listing) override
    {
        created.append(listing.name);
        auto* port = new SilentPort;
        live.insert(port, listing.name);
        return port;
    }
    void Destroy(ISerialPort* port) override
    {
        // An interface that still held the port would be left with a dangling one.
        for (VarnicInterface* interface : VarnicHardware::GetInstance()->Interfaces()) {
            if (interface && interface->GetSerialPort() == port)
                ++destroyedWhileHeld;
        }
        destroyed.append(live.take(port));
        delete port;
    }

    std::vector<SerialPortListing> listed;
    QStringList created;
    QStringList destroyed;
    QMap<ISerialPort*, QString> live;
    int destroyedWhileHeld = 0;
};

// A balance back-end: an empty connection name disconnects it.
class BalanceInterface : public ScriptedInterface {
public:
    explicit BalanceInterface(QStringList* log) : ScriptedInterface(kBalancePortKind, log) {}
    bool ConnectToDevice(const QString& name) override
    {
        if (name.isEmpty())
            ++disconnects;
        return !name.isEmpty();
    }
    bool IsConnected() override { return serialPort != nullptr; }
    int disconnects = 0;
};

class BalancePortDetectionTest : public HardwareFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        InstallServices([this](ZHardwareServices& installed) {
            installed.systemSerialPorts = &ports;
            installed.usbSerialPorts = &adapterPorts;
        });
        ZInterfaceFactory::Instance().Register(
            kBalancePortKind, [this](int, int) { return new BalanceInterface(&log); });
    }

    QList<BalanceInterface*> Balances() const
    {
        QList<BalanceInterface*> found;
        for (VarnicInterface* interface : VarnicHardware::GetInstance()->Interfaces()) {
            if (auto* balance = dynamic_cast<BalanceInterface*>(interface))
                found.append(balance);
        }
        return found;
    }

    ListedPorts ports;
    FakeUsbSerialPorts adapterPorts;
};

} // namespace

TEST_F(BalancePortDetectionTest, OnlyPortsOfBalanceAdaptersBecomeBalancesOnce)
{
    ports.listed = {
        {"ttyUSB0", "FTDIBUS\\COMPORT&VID_0403&PID_6015"},
        {"ttyUSB1", "FTDIBUS\\COMPORT&VID_0403&PID_6010"},
        {"ttyACM0", "USB\\VID_2458&PID_0001"},
        {"ttyUSB2", "FTDIBUS\\COMPORT&VID_0403&PID_6001"},
        {"ttyS0", "ttyS0"},
    };
    RootEventLog watcher(Root(), log);
    Root().IdleProcess();
    Root().IdleProcess();

    EXPECT_EQ(ports.created, (QStringList{"ttyUSB0", "ttyUSB2"}));
    const QList<BalanceInterface*> balances = Balances();
    ASSERT_EQ(balances.size(), 2);
    EXPECT_EQ(ports.live.value(balances[0]->serialPort), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(ports.live.value(balances[1]->serialPort), QStringLiteral("ttyUSB2"));
    EXPECT_EQ(log.filter(QStringLiteral("Interface")),
              (QStringList{"InterfaceAdded 18", "InterfaceConnected 18", "InterfaceAdded 18",
                           "InterfaceConnected 18"}));
}

TEST_F(BalancePortDetectionTest, APortThatLeavesTakesItsBalanceWithIt)
{
    ports.listed = {{"ttyUSB0", "FTDIBUS\\COMPORT&VID_0403&PID_6015"}};
    Root().IdleProcess();
    ASSERT_EQ(Balances().size(), 1);
    RootEventLog watcher(Root(), log);

    ports.listed.clear();
    Root().IdleProcess();
    EXPECT_TRUE(Balances().isEmpty());
    EXPECT_EQ(ports.destroyed, QStringList{"ttyUSB0"});
    EXPECT_TRUE(ports.live.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("InterfaceDisconnected 18")));
    EXPECT_TRUE(log.contains(QStringLiteral("InterfaceRemoved 18")));

    // Back again, it is a new balance.
    ports.listed = {{"ttyUSB0", "FTDIBUS\\COMPORT&VID_0403&PID_6015"}};
    Root().IdleProcess();
    ASSERT_EQ(Balances().size(), 1);
    EXPECT_NE(Balances().first()->serialPort, nullptr);
}

TEST_F(BalancePortDetectionTest, ResetAndDocumentLoadLetTheBalanceGoBeforeItsPortIsDestroyed)
{
    const std::function<void()> releases[] = {
        [this] { Root().ResetHardware(); },
        [this] {
            QDomDocument document;
            ASSERT_TRUE(document.setContent(QStringLiteral("<Hardware/>")));
            Root().LoadSettings(document.documentElement());
        },
    };
    for (const auto& release : releases) {
        ports.listed = {{"ttyUSB0", "FTDIBUS\\COMPORT&VID_0403&PID_6015"}};
        Root().IdleProcess();
        ASSERT_EQ(Balances().size(), 1);
        ports.destroyed.clear();

        release();
        EXPECT_EQ(ports.destroyed, QStringList{"ttyUSB0"});
        EXPECT_EQ(ports.destroyedWhileHeld, 0);
        EXPECT_TRUE(ports.live.isEmpty());

        // The next look finds the port again.
        Root().IdleProcess();
        ASSERT_EQ(Balances().size(), 1);
        EXPECT_EQ(ports.live.value(Balances().first()->serialPort), QStringLiteral("ttyUSB0"));
        ports.listed.clear();
        Root().IdleProcess();
        ASSERT_TRUE(Balances().isEmpty());
    }
}

TEST_F(BalancePortDetectionTest, TheLegacyCheckOnAdapterPortsLeavesABalanceAlone)
{
    ports.listed = {{"ttyUSB0", "FTDIBUS\\COMPORT&VID_0403&PID_6015"}};
    Root().IdleProcess();
    ASSERT_EQ(Balances().size(), 1);
    BalanceInterface* balance = Balances().first();
    ISerialPort* held = balance->serialPort;

    // The maker's USB-to-serial adapter arrives: its ports are probed for legacy interfaces.
    Root().OnDriverAdded(
        NewDriver(UsbDriver::DirectTransport, QStringLiteral("USB:0"), kBalanceTestAdapterProduct));
    ASSERT_EQ(Root().SerialPorts().size(), 1u);
    ASSERT_EQ(Balances(), QList<BalanceInterface*>{balance});
    EXPECT_EQ(balance->disconnects, 0);
    EXPECT_EQ(balance->serialPort, held);
}
