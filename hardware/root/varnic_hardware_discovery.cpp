// Device discovery: the device chooser's list, the Bluetooth scans, opening paired devices,
// taking back orphaned Bluetooth LE links and the wireless clock synchronisation.
#include "hardware/root/varnic_hardware.h"

#include "hardware/model/interface_kinds.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/root/ble_time_sync.h"
#include "hardware/services/hardware_services.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/bluetooth/win_bt_scanner.h"
#include "transports/usb_driver_mgr_list.h"

#include <algorithm>

namespace {

// Orphaned Bluetooth LE connections taken back per idle pass.
constexpr int kReconnectionsPerPass = 2;

// The Bluetooth LE devices both scanners know: the bridge's first, then the dongle's.
QList<DeviceDescription> BleDevices(IHardwareScanners& scanners)
{
    QList<DeviceDescription> devices;
    for (IBLEScanner* scanner : {scanners.BridgeScanner(), scanners.DongleScanner()}) {
        if (!scanner)
            continue;
        QList<DeviceDescription> listed;
        scanner->UpdateDeviceList(listed);
        devices += listed;
    }
    return devices;
}

std::vector<BTPairedDevice> PairedDevices(IHardwareScanners& scanners)
{
    std::vector<BTPairedDevice> paired;
    if (IBTScanner* classic = scanners.ClassicScanner())
        classic->GetPairedDevices(paired);
    return paired;
}

} // namespace

void VarnicHardware::ClearNumberList(QList<qint32>& numbers)
{
    // The on-board interface may contribute to the list, but it has nothing to add.
    numbers.clear();
}

void VarnicHardware::GetAvailableDevices(Kestrom::IInterface* filter,
                                         QList<AvailableDevice>& devices)
{
    IHardwareScanners* scanners = HardwareServices().scanners;
    if (filter && filter->GetKind() == InterfaceKinds::Balance) {
        const QStringList ports = scanners ? scanners->ListComPorts() : QStringList();
        for (const QString& port : ports) {
            AvailableDevice device;
            device.name = port;
            device.kind = InterfaceKinds::Balance;
            devices.append(device);
        }
        return;
    }

    if (filter) {
        std::vector<UsbDriver*> unused;
        GetUnusedUsbDrivers(unused);
        const auto match = std::find_if(unused.begin(), unused.end(), [filter](UsbDriver* driver) {
            return driver &&
                   VarnicInterface::ProductIdToKind(driver->ProductId()) == filter->GetKind();
        });
        if (match != unused.end()) {
            AvailableDevice device;
            device.name = DirectUsbText();
            device.kind = filter->GetKind();
            devices.append(device);
        }
    }
    if (!scanners)
        return;

    for (const BTPairedDevice& paired : PairedDevices(*scanners)) {
        const int kind = InterfaceKindFromDeviceName(paired.name);
        if (kind == 0)
            continue;
        AvailableDevice device;
        device.name = paired.name;
        device.kind = kind;
        device.wireless = paired.paired;
        device.connected = scanners->IsLinkNameOpen(paired.name);
        devices.append(device);
    }

    for (const DeviceDescription& found : BleDevices(*scanners)) {
        AvailableDevice device;
        device.name = found.name;
        device.kind = found.kind;
        device.subKind = found.subKind;
        device.rssi = found.averageRssi;
        device.distance = found.estimatedDistance;
        device.wireless = true;
        device.connected = found.connected;
        device.claimed = found.hasReceiver;
        devices.append(device);
    }
}

bool VarnicHardware::StartBleScan()
{
    IHardwareScanners* scanners = HardwareServices().scanners;
    if (!scanners)
        return false;
    if (IBTScanner* classic = scanners->ClassicScanner())
        classic->StartScan();
    // The bridge program is used only where no dongle scan could be started.
    IBLEScanner* dongle = scanners->DongleScanner();
    if (dongle && dongle->StartScan())
        return true;
    IBLEScanner* bridge = scanners->BridgeScanner();
    return bridge && bridge->StartScan();
}

bool VarnicHardware::StopBleScan()
{
    IHardwareScanners* scanners = HardwareServices().scanners;
    if (!scanners)
        return false;
    if (IBTScanner* classic = scanners->ClassicScanner())
        classic->StopScan();
    if (IBLEScanner* bridge = scanners->BridgeScanner())
        bridge->StopScan();
    IBLEScanner* dongle = scanners->DongleScanner();
    return dongle && dongle->StopScan();
}

bool VarnicHardware::OpenPairedBluetoothDevices()
{
    IHardwareScanners* scanners = HardwareServices().scanners;
    if (!scanners)
        return false;
    bool opened = false;
    for (const BTPairedDevice& paired : PairedDevices(*scanners)) {
        if (HardwareUsbManagers().OpenByName(this, paired.name))
            opened = true;
    }
    return opened;
}

bool VarnicHardware::CloseAllUsbDevices()
{
    HardwareUsbManagers().ReleaseDrivers(this, nullptr);
    return true;
}

bool VarnicHardware::HasStandardBleInterface()
{
    return std::any_of(m_interfaces.begin(), m_interfaces.end(), [](VarnicInterface* interface) {
        return interface && interface->GetKind() == InterfaceKinds::StandardBle;
    });
}

bool VarnicHardware::SyncWirelessTime()
{
    for (VarnicInterface* interface : m_interfaces) {
        if (auto* ble = dynamic_cast<IBleTimeSyncInterface*>(interface))
            ble->StartTimeSync();
    }
    m_timeSyncPending = true;
    return true;
}

void VarnicHardware::ReconnectOrphanedBleDevices()
{
    IHardwareScanners* scanners = HardwareServices().scanners;
    if (!scanners)
        return;
    int reconnected = 0;
    for (const DeviceDescription& device : BleDevices(*scanners)) {
        // Connected, but no driver receives its events: a link that survived its owner.
        if (!device.connected || device.hasReceiver)
            continue;
        Kestrom::IInterface* owner = FindInterface(device.kind, device.subKind, device.name);
        if (!owner)
            continue;
        owner->ConnectToDevice(device.name);
        if (++reconnected == kReconnectionsPerPass)
            return;
    }
}
