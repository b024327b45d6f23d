// What the device chooser lists, how the root drives the Bluetooth scanners, and the idle step
// that gives orphaned Bluetooth LE links back to their interfaces.
#include "tests/hardware/fake_scanners.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"

using namespace HardwareTest;

namespace {

constexpr int kBleSensorKind = 1030;
constexpr int kBalance = 18;

DeviceDescription Described(const QString& name, bool connected, bool claimed, int rssi = 0)
{
    DeviceDescription device;
    device.name = name;
    device.kind = kBleSensorKind;
    device.subKind = 4;
    device.averageRssi = rssi;
    device.estimatedDistance = rssi ? -rssi / 10.0 : 0.0;
    device.connected = connected;
    device.hasReceiver = claimed;
    return device;
}

BTPairedDevice Paired(const QString& name, bool authenticated)
{
    BTPairedDevice device;
    device.name = name;
    device.paired = authenticated;
    return device;
}

// A wireless sensor interface that reports which device it was told to connect to.
class ConnectingInterface : public ScriptedInterface {
public:
    ConnectingInterface(int kind, std::function<void(const QString&)> onConnect)
        : ScriptedInterface(kind, nullptr, false), m_onConnect(std::move(onConnect))
    {
    }
    bool ConnectToDevice(const QString& name) override
    {
        m_onConnect(name);
        return true;
    }

private:
    std::function<void(const QString&)> m_onConnect;
};

QStringList ListedNames(const QList<AvailableDevice>& devices)
{
    QStringList names;
    for (const AvailableDevice& device : devices)
        names.append(device.name);
    return names;
}

} // namespace

class DeviceDiscoveryTest : public HardwareFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        InstallServices([this](ZHardwareServices& installed) { installed.scanners = &scanners; });
    }

    FakeScanners scanners;
};

TEST_F(DeviceDiscoveryTest, ABalanceListsItsSerialPortsOnly)
{
    scanners.comPorts = QStringList{"COM3", "ttyUSB0"};
    scanners.classic.paired = {Paired(QStringLiteral("TindraLink 12-345"), true)};
    scanners.bridge.devices = {Described(QStringLiteral("Sensor A"), false, false, -60)};
    ScriptedInterface balance(kBalance, nullptr, false);

    QList<AvailableDevice> devices;
    devices.append(AvailableDevice{QStringLiteral("kept"), 0, 1, 0, 0, 0.0, false, false, false});
    Root().GetAvailableDevices(&balance, devices);

    ASSERT_EQ(ListedNames(devices), (QStringList{"kept", "COM3", "ttyUSB0"}))
        << "appended, not replaced";
    for (int i = 1; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].kind, kBalance);
        EXPECT_FALSE(devices[i].wireless);
        EXPECT_EQ(devices[i].rssi, 0);
    }
}

TEST_F(DeviceDiscoveryTest, AFilterGetsOneDirectUsbEntryThenTheWirelessDevices)
{
    CountingUsbManager::drivers = {NewDriver(UsbDriver::DirectTransport, "USB:1", 9),
                                   NewDriver(UsbDriver::DirectTransport, "USB:2", 9),
                                   NewDriver(UsbDriver::DirectTransport, "USB:3", 2)};
    scanners.classic.paired = {Paired(QStringLiteral("TindraLink 12-345"), true),
                               Paired(QStringLiteral("Headset 99"), true),
                               Paired(QStringLiteral("Wisplet 1-23"), false)};
    scanners.openLinks = QStringList{"Wisplet 1-23"};
    scanners.bridge.devices = {Described(QStringLiteral("Bridge B"), true, true, -70)};
    scanners.dongle.devices = {Described(QStringLiteral("Dongle D"), false, false, -50)};
    ScriptedInterface filter(7, nullptr, false);

    QList<AvailableDevice> devices;
    Root().GetAvailableDevices(&filter, devices);

    ASSERT_EQ(ListedNames(devices),
              (QStringList{VarnicHardware::DirectUsbText(), "TindraLink 12-345", "Wisplet 1-23",
                           "Bridge B", "Dongle D"}))
        << "one entry for two free devices; a name of no kind is left out";
    EXPECT_EQ(devices[0].kind, 7);
    EXPECT_FALSE(devices[0].wireless);

    EXPECT_EQ(devices[1].kind, 16);
    EXPECT_TRUE(devices[1].wireless);
    EXPECT_FALSE(devices[1].connected);
    EXPECT_EQ(devices[2].kind, 17);
    EXPECT_FALSE(devices[2].wireless) << "not authenticated";
    EXPECT_TRUE(devices[2].connected) << "an open wireless link carries it";
    EXPECT_FALSE(devices[2].claimed);

    const AvailableDevice& ble = devices[3];
    EXPECT_EQ(ble.kind, kBleSensorKind);
    EXPECT_EQ(ble.subKind, 4);
    EXPECT_EQ(ble.rssi, -70);
    EXPECT_DOUBLE_EQ(ble.distance, 7.0);
    EXPECT_TRUE(ble.wireless);
    EXPECT_TRUE(ble.connected);
    EXPECT_TRUE(ble.claimed);
    EXPECT_FALSE(devices[4].connected);
    EXPECT_FALSE(devices[4].claimed);

    // Without a filter only the wireless devices are listed.
    devices.clear();
    Root().GetAvailableDevices(nullptr, devices);
    EXPECT_EQ(ListedNames(devices),
              (QStringList{"TindraLink 12-345", "Wisplet 1-23", "Bridge B", "Dongle D"}));
}

TEST_F(DeviceDiscoveryTest, TheBridgeScansOnlyWhenTheDongleCannot)
{
    const struct {
        bool dongle;
        bool bridge;
        bool result;
        QStringList calls;
    } cases[] = {
        {true, false, true, {"classic StartScan", "dongle StartScan"}},
        {false, true, true, {"classic StartScan", "dongle StartScan", "bridge StartScan"}},
        {false, false, false, {"classic StartScan", "dongle StartScan", "bridge StartScan"}},
    };
    for (const auto& c : cases) {
        scanners.log.clear();
        scanners.bridgeUses = 0;
        scanners.dongle.startAnswer = c.dongle;
        scanners.bridge.startAnswer = c.bridge;
        EXPECT_EQ(Root().StartBleScan(), c.result);
        EXPECT_EQ(scanners.log, c.calls);
        EXPECT_EQ(scanners.bridgeUses, c.dongle ? 0 : 1) << "the bridge starts on first use";
    }

    scanners.log.clear();
    scanners.dongle.stopAnswer = true;
    EXPECT_TRUE(Root().StopBleScan());
    EXPECT_EQ(scanners.log,
              (QStringList{"classic StopScan", "bridge StopScan", "dongle StopScan"}));
}

TEST_F(DeviceDiscoveryTest, OrphanedLinksAreTakenBackTwoPerIdlePass)
{
    QStringList connects;
    ZInterfaceFactory::Instance().Register(kBleSensorKind, [&](int kind, int subtype) {
        auto* interface = new ConnectingInterface(kind, [&](const QString& name) {
            connects.append(name);
            // The driver that reconnects receives the device's events from now on.
            for (FakeBleScanner* scanner : {&scanners.bridge, &scanners.dongle}) {
                for (DeviceDescription& device : scanner->devices) {
                    if (device.name == name)
                        device.hasReceiver = true;
                }
            }
        });
        interface->SetSubType(subtype);
        return interface;
    });
    scanners.bridge.devices = {Described(QStringLiteral("B1"), true, false),
                               Described(QStringLiteral("B2"), true, true),
                               Described(QStringLiteral("B3"), false, false)};
    scanners.dongle.devices = {Described(QStringLiteral("D1"), true, false),
                               Described(QStringLiteral("D2"), true, false)};

    Root().IdleProcess();
    EXPECT_EQ(connects, (QStringList{"B1", "D1"}));
    Root().IdleProcess();
    EXPECT_EQ(connects, (QStringList{"B1", "D1", "D2"}));
    Root().IdleProcess();
    EXPECT_EQ(connects.size(), 3) << "nothing is orphaned any more";
    ASSERT_FALSE(Root().Interfaces().isEmpty());
    EXPECT_EQ(Root().Interfaces().first()->GetKind(), kBleSensorKind);
    EXPECT_EQ(Root().Interfaces().first()->GetSubType(), 4);
}

TEST_F(DeviceDiscoveryTest, PairedDevicesOpenThroughTheUsbManagers)
{
    scanners.classic.paired = {Paired(QStringLiteral("TindraLink 1-2"), true),
                               Paired(QStringLiteral("Wisplet 3-4"), true)};
    EXPECT_FALSE(Root().OpenPairedBluetoothDevices()) << "no manager knows them";
    CountingUsbManager::drivers = {
        NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("Wisplet 3-4"), 11)};
    EXPECT_TRUE(Root().OpenPairedBluetoothDevices());
    EXPECT_EQ(CountingUsbManager::opened, QStringList{"Wisplet 3-4"});
}

TEST_F(DeviceDiscoveryTest, TimeSyncAsksEveryBleInterfaceAndTheNumberListEndsEmpty)
{
    auto* first = new ScriptedBleInterface(kBleSensorKind);
    auto* second = new ScriptedBleInterface(kBleSensorKind);
    Root().AddInterface(first, {});
    Root().AddInterface(second, {});
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::BLETimeSynceEventArgs&> synced(
        Root().BLETimeSynced);
    EXPECT_TRUE(Root().SyncWirelessTime());
    EXPECT_EQ(first->syncs, 1);
    EXPECT_EQ(second->syncs, 1);
    EXPECT_TRUE(Root().IsTimeSyncPending());
    first->requested = false;
    Root().IdleProcess();
    EXPECT_EQ(synced.Count(), 0) << "one interface still waits";
    second->requested = false;
    Root().IdleProcess();
    EXPECT_EQ(synced.Count(), 1);
    EXPECT_FALSE(Root().IsTimeSyncPending());

    QList<qint32> numbers{1, 2, 3};
    Root().CreateInterface(23, 0);
    Root().ClearNumberList(numbers);
    EXPECT_TRUE(numbers.isEmpty());
    EXPECT_FALSE(Root().HasStandardBleInterface());
    AddListed(3);
    Root().AddInterface(new ScriptedInterface(24, nullptr, false), {});
    EXPECT_TRUE(Root().HasStandardBleInterface());
}
