// The hardware root with the program's own scanners and the built bridge program: the root's
// first idle pass starts the bridge, a scan lists the simulated wireless spectrometer among the
// devices the chooser offers, and deleting the root ends the bridge.
#include "app/shell/program_scanners.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/process/bridge_process.h"
#include "tests/support/bridge/fake_bridge.h"
#include "tests/support/wait.h"
#include "transports/bridgeclient/ble_socket_scanner.h"
#include "transports/bridgeclient/win_ble_client.h"
#include "transports/usb_driver_mgr_list.h"

#include <gtest/gtest.h>

namespace {

// The bridge is a program of its own, built with the sanitizers: under a full parallel test run
// it takes far longer to start and answer than the usual wait allows.
constexpr int kBridgePatienceMs = 60000;

class SimulatedBleSpectrometer {
public:
    SimulatedBleSpectrometer() : m_previous(qgetenv("LUMETRA_SIMULATED_DEVICES"))
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", "ble-spectrometer");
    }
    ~SimulatedBleSpectrometer() { qputenv("LUMETRA_SIMULATED_DEVICES", m_previous); }

private:
    QByteArray m_previous;
};

// Whatever happens, the root and its scanners go before the services they were given.
struct RootTeardown {
    ~RootTeardown()
    {
        VarnicHardware::DestroyInstance();
        BLESocketScanner::SetServerPath(QString());
    }
};

const AvailableDevice* Listed(const QList<AvailableDevice>& devices, const QString& name)
{
    for (const AvailableDevice& device : devices) {
        if (device.name == name)
            return &device;
    }
    return nullptr;
}

TEST(BridgeDiscoveryTest, TheRootStartsTheBridgeAndListsTheWirelessSpectrometer)
{
    const QString program = QStringLiteral(LUMETRA_BRIDGE_PROGRAM);
    const QString spectrometer = QStringLiteral("Spectrometer VS-0001");
    TestSupport::BridgePortsForTest ports;
    SimulatedBleSpectrometer devices;
    BLESocketScanner::SetServerPath(program);
    ProgramScanners scanners;
    // No USB bus: only the Bluetooth side is looked at.
    UsbDriverMgrList managers;
    ZHardwareServices services = HardwareServices();
    services.usbManagers = &managers;
    services.scanners = &scanners;
    ZHardwareServicesScope scope(services);
    RootTeardown teardown;

    VarnicHardware::CreateInstance(false);
    VarnicHardware* root = VarnicHardware::GetInstance();
    ASSERT_TRUE(Platform::FindProcessesRunning(program).isEmpty());
    root->IdleProcess();
    EXPECT_EQ(Platform::FindProcessesRunning(program).size(), 1) << "started by the first pass";

    // The bridge connects back before it takes requests.
    BLESocketScanner* bridge = BLESocketScanner::Instance();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return bridge->Client()->HasRequestSocket(); },
                                       kBridgePatienceMs));
    ASSERT_TRUE(root->StartBleScan());
    QList<AvailableDevice> listed;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        listed.clear();
        root->GetAvailableDevices(nullptr, listed);
        return Listed(listed, spectrometer) != nullptr;
    }, kBridgePatienceMs)) <<
        [&] {
            QStringList names;
            for (const AvailableDevice& device : listed)
                names << device.name;
            return names.join(QLatin1Char(',')).toStdString();
        }();
    const AvailableDevice* found = Listed(listed, spectrometer);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->wireless);
    EXPECT_FALSE(found->claimed);
    EXPECT_NE(found->kind, 0);
    root->StopBleScan();

    VarnicHardware::DestroyInstance();
    EXPECT_TRUE(Platform::FindProcessesRunning(program).isEmpty()) << "no bridge outlives the root";
}

} // namespace
