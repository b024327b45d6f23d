// Serial detection of the legacy interfaces, the device chooser's list, Bluetooth scanning and
// reconnection, the hardware reset with the release operations it shares with shut-down, and
// sleep and wake.
#include "hardware/root/varnic_hardware.h"

#include "foundation/tick_count.h"
#include "foundation/timer.h"
#include "hardware/model/interface_kinds.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_output.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/ble_time_sync.h"
#include "hardware/root/hardware_services.h"
#include "hardware/root/serial_probes.h"
#include "hardware/root/varnic_digital_interface.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/bluetooth/win_bt_scanner.h"
#include "transports/serial/serial_port.h"
#include "transports/usb_driver_mgr_list.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace {

// Orphaned Bluetooth LE connections taken back per idle pass.
constexpr int kReconnectionsPerPass = 2;
// How long the interfaces stay alive after the program went to sleep.
constexpr std::int64_t kAwakePhaseMs = 3300000;
constexpr int kSleepingIdleIntervalMs = 240000;

// The identification texts of the USB serial adapters that balances come on.
bool IsBalanceAdapter(const QString& identification)
{
    return identification == QLatin1String("FTDIBUS\\COMPORT&VID_0403&PID_6001") ||
           identification == QLatin1String("FTDIBUS\\COMPORT&VID_0403&PID_6015");
}

void LogDevices(const char* line)
{
    qDebug().noquote() << QString::fromLatin1(line);
}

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

// ---- legacy serial interfaces ----

void VarnicHardware::DetectSerialInterface()
{
    // Index walk: announcing a lost device may change the list.
    for (int i = 0; i < m_interfaces.size(); ++i) {
        VarnicInterface* interface = m_interfaces[i];
        // Only the legacy interfaces on the adapter's ports answer this check: for a balance an
        // empty connection name means "disconnect".
        ISerialPort* held = interface ? interface->GetSerialPort() : nullptr;
        if (!held ||
            std::find(m_serialPorts.begin(), m_serialPorts.end(), held) == m_serialPorts.end() ||
            interface->ConnectToDevice(QString()))
            continue;
        interface->SetSerialPort(nullptr);
        Kestrom::InterfaceEventArgs args(interface);
        InterfaceDisconnected.Raise(*this, args);
        AnnounceChannels(interface, false);
        LogDevices("Interface not responding to connection request");
    }

    const std::vector<ISerialPort*> ports = m_serialPorts;
    for (ISerialPort* port : ports) {
        if (!port || IsSerialPortOwned(port))
            continue;
        int kind = 0;
        if (ZSerialProbes::Instance().Answers(InterfaceKinds::Brevo, port)) {
            LogDevices("Detected Brevo on serial port");
            kind = InterfaceKinds::Brevo;
        } else if (ZSerialProbes::Instance().Answers(InterfaceKinds::Corvi, port)) {
            LogDevices("Detected Corvi on serial port");
            kind = InterfaceKinds::Corvi;
        } else {
            continue;
        }
        if (AttachSerialPortToWaitingInterface(kind, port))
            return;
        VarnicInterface* created = CreateInterfaceOfKind(kind, 0, false);
        if (!created)
            continue;
        NoteCurrentHardwareType(created->GetKind());
        created->SetSerialPort(port);
        m_interfaces.append(created);
        AssignInterfaceLetters();
        Kestrom::InterfaceEventArgs args(created);
        if (InterfaceAdded.Count() > 0)
            InterfaceAdded.Raise(*this, args);
        if (InterfaceConnected.Count() > 0)
            InterfaceConnected.Raise(*this, args);
        LogDevices("Created new interface for serial device");
        return;
    }
}

bool VarnicHardware::IsSerialPortOwned(ISerialPort* port)
{
    return std::any_of(m_interfaces.begin(), m_interfaces.end(), [port](VarnicInterface* owner) {
        return owner && owner->GetSerialPort() == port;
    });
}

bool VarnicHardware::AttachSerialPortToWaitingInterface(int kind, ISerialPort* port)
{
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface || interface->GetKind() != kind || interface->GetSerialPort())
            continue;
        interface->SetSerialPort(port);
        if (InterfaceConnected.Count() > 0) {
            Kestrom::InterfaceEventArgs args(interface);
            InterfaceConnected.Raise(*this, args);
        }
        AnnounceChannels(interface, true);
        LogDevices("Attached serial device to interface");
        return true;
    }
    return false;
}

// ---- discovery ----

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

// ---- reset and release ----

void VarnicHardware::ResetHardware()
{
    if (m_sampling)
        StopSampling(false, false);
    m_triggerState.Reset();
    DestroyPelmorDigitalInterface();
    ClearUnconnectedSensors();

    m_tearingDown = true;
    const QStringList names = m_rememberedNames;
    for (int i = m_interfaces.size() - 1; i >= 0; --i) {
        VarnicInterface* interface = m_interfaces[i];
        if (interface && interface->GetKind() < FirstWirelessKind) {
            Kestrom::InterfaceRemovedEventArgs args(interface, false);
            InterfaceRemoved.Raise(*this, args);
            interface->ResetInterface();
            interface->SetDriver(nullptr);
            interface->SetSerialPort(nullptr);
        }
        m_interfaces.removeAt(i);
        delete interface;
    }
    m_tearingDown = false;
    ReleaseParkedInterfaces();

    m_varnicDigitalInterface.reset();
    ClearRemovedSensors();
    ClearRemovedOutputs();
    ReleaseAllDevices();
    DetachScannerHandlers();

    m_interfaces.clear();
    ClearPendingReattach();
    delete std::exchange(m_specialSensor, nullptr);

    // A reset keeps the legacy interface in place: its device sits on a port, not on USB.
    if (m_currentHardwareType == InterfaceKinds::Brevo ||
        m_currentHardwareType == InterfaceKinds::Corvi)
        CreateInterface(m_currentHardwareType, 0);

    HardwareReset.Raise(*this);
    ScheduleOnBoardInterface();
    m_rememberedNames = names;
}

void VarnicHardware::ReleaseParkedInterfaces()
{
    while (!m_parkedInterfaces.isEmpty()) {
        VarnicInterface* interface = m_parkedInterfaces.takeFirst();
        if (!interface)
            continue;
        interface->ResetInterface();
        if (interface->GetKind() < FirstWirelessKind) {
            Kestrom::InterfaceRemovedEventArgs args(interface, false);
            InterfaceRemoved.Raise(*this, args);
        }
        delete interface;
    }
}

void VarnicHardware::ClearUnconnectedSensors()
{
    while (!m_unconnectedSensors.isEmpty()) {
        VarnicSensor* sensor = m_unconnectedSensors.takeFirst();
        if (!sensor)
            continue;
        sensor->ClearMeasurements(false);
        m_removedSensors.remove(sensor);
        Kestrom::SensorEventArgs args(sensor);
        SensorRemoved.Raise(*this, args);
        delete sensor;
    }
}

void VarnicHardware::ClearRemovedSensors()
{
    const QList<VarnicSensor*> sensors = m_removedSensors.keys();
    for (VarnicSensor* sensor : sensors) {
        ForgetRemovedSensor(sensor);
        delete sensor;
    }
}

void VarnicHardware::ClearRemovedOutputs()
{
    while (!m_removedOutputs.isEmpty()) {
        VarnicOutput* output = m_removedOutputs.firstKey();
        m_removedOutputs.remove(output);
        delete output;
    }
}

void VarnicHardware::ClearPendingReattach()
{
    qDeleteAll(std::exchange(m_pendingReattach, {}));
}

void VarnicHardware::DetectBalancePorts()
{
    ISerialPortSource* source = HardwareServices().systemSerialPorts;
    if (!source)
        return;
    const std::vector<SerialPortListing> listed = source->ListPorts();
    const auto isListed = [&listed](const QString& name) {
        return std::any_of(listed.begin(), listed.end(),
                           [&name](const SerialPortListing& entry) { return entry.name == name; });
    };
    for (std::size_t i = 0; i < m_balancePorts.size();) {
        if (isListed(m_balancePorts[i].name)) {
            ++i;
            continue;
        }
        const BalancePort gone = m_balancePorts[i];
        m_balancePorts.erase(m_balancePorts.begin() + std::ptrdiff_t(i));
        ReleaseBalancePort(gone, true);
    }

    for (const SerialPortListing& entry : listed) {
        if (!IsBalanceAdapter(entry.identification))
            continue;
        const bool held = std::any_of(
            m_balancePorts.begin(), m_balancePorts.end(),
            [&entry](const BalancePort& balance) { return balance.name == entry.name; });
        if (held || !IsInterfaceKindSupported(InterfaceKinds::Balance))
            continue;
        ISerialPort* port = source->Create(entry);
        if (!port)
            continue;
        m_balancePorts.push_back({entry.name, port, source});
        if (AttachSerialPortToWaitingInterface(InterfaceKinds::Balance, port))
            continue;
        VarnicInterface* created = CreateInterfaceOfKind(InterfaceKinds::Balance, 0, false);
        if (!created) {
            m_balancePorts.pop_back();
            source->Destroy(port);
            continue;
        }
        created->SetSerialPort(port);
        m_interfaces.append(created);
        AssignInterfaceLetters();
        Kestrom::InterfaceEventArgs args(created);
        InterfaceAdded.Raise(*this, args);
        InterfaceConnected.Raise(*this, args);
        LogDevices("Created new interface for balance on serial port");
    }
}

void VarnicHardware::ReleaseBalancePort(const BalancePort& balance, bool removeInterface)
{
    ISerialPort* port = balance.port;
    for (int i = 0; i < m_interfaces.size(); ++i) {
        VarnicInterface* holder = m_interfaces[i];
        if (!holder || holder->GetSerialPort() != port)
            continue;
        // The balance's driver stops reading the port before the port goes.
        holder->SetSerialPort(nullptr);
        if (removeInterface) {
            Kestrom::InterfaceEventArgs args(holder);
            InterfaceDisconnected.Raise(*this, args);
            AnnounceChannels(holder, false);
            if (!holder->StaysAfterDisconnect())
                DiscardDisconnectedInterface(holder, true);
        }
        break;
    }
    balance.source->Destroy(port);
}

void VarnicHardware::DestroySerialPorts()
{
    for (const BalancePort& balance : std::exchange(m_balancePorts, {}))
        ReleaseBalancePort(balance, false);

    const std::vector<ISerialPort*> ports = std::exchange(m_serialPorts, {});
    IUsbSerialPorts* owner = HardwareServices().usbSerialPorts;
    for (ISerialPort* port : ports) {
        if (owner && port)
            owner->Destroy(port);
    }
}

void VarnicHardware::ReleaseAllDevices()
{
    DestroySerialPorts();
    HardwareUsbManagers().CloseDrivers(this, nullptr);
}

void VarnicHardware::DetachScannerHandlers()
{
    IHardwareScanners* scanners = HardwareServices().scanners;
    if (!scanners)
        return;
    for (IBLEScanner* scanner : {scanners->BridgeScanner(), scanners->DongleScanner()}) {
        if (scanner)
            scanner->DetachEventHandlers();
    }
}

// ---- sleep and wake ----

void VarnicHardware::EnterSleep()
{
    {
        QMutexLocker locker(&m_sleepLock);
        if (m_sleeping)
            return;
    }
    StopSampling(false, false);
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->IdleHook();
    }
    if (IHardwareScanners* scanners = HardwareServices().scanners) {
        for (IBLEScanner* scanner : {scanners->BridgeScanner(), scanners->DongleScanner()}) {
            if (scanner)
                scanner->Sleep();
        }
    }
    if (m_timerMode) {
        m_idleTimer->Stop();
        m_idleTimer->SetInterval(kSleepingIdleIntervalMs);
        m_idleTimer->Start();
        m_pollTimer->Stop();
    }

    QMutexLocker locker(&m_sleepLock);
    const std::int64_t now = GetTickCountMs();
    m_sleeping = true;
    m_awake = true;
    m_awakeDeadline = now + kAwakePhaseMs;
    m_nextKeepAlive = now;
    KeepAliveTick();
}

void VarnicHardware::LeaveSleep()
{
    {
        QMutexLocker locker(&m_sleepLock);
        if (!m_sleeping)
            return;
    }
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->ResetCounters();
    }
    if (IHardwareScanners* scanners = HardwareServices().scanners) {
        for (IBLEScanner* scanner : {scanners->BridgeScanner(), scanners->DongleScanner()}) {
            if (scanner)
                scanner->Resume();
        }
    }
    {
        QMutexLocker locker(&m_sleepLock);
        m_nextKeepAlive = GetTickCountMs() + KeepAliveIntervalMs;
        EndAwakePhase();
        m_sleeping = false;
        m_sleepWake.wakeAll();
    }
    if (m_timerMode) {
        m_idleTimer->Stop();
        m_idleTimer->SetInterval(IdleIntervalMs);
        m_idleTimer->Start();
        m_pollTimer->Start();
    }
}

void VarnicHardware::KeepAliveTick()
{
    const std::int64_t now = GetTickCountMs();
    if (now < m_nextKeepAlive)
        return;
    if (m_sleeping && !m_awake)
        return;
    m_nextKeepAlive = now + (m_sleeping ? SleepingKeepAliveIntervalMs : KeepAliveIntervalMs);
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->KeepAlive();
    }
}

void VarnicHardware::EndAwakePhase()
{
    if (!m_awake)
        return;
    m_awake = false;
    m_awakeDeadline = 0;
    AwakePhaseEnded.Raise(*this);
    if (m_timerMode) {
        if (m_idleTimer)
            m_idleTimer->Stop();
        if (m_pollTimer)
            m_pollTimer->Stop();
    }
}
