// The collaborators the hardware root and its objects reach through replaceable seams: the USB
// driver managers, the datasheet catalogue and strings, the firmware manager, the Bluetooth
// scanners and the recognition of Bluetooth-tunnelled USB drivers. The program installs the real
// ones at start-up; tests install their own for the lifetime of a scope.
#pragma once

#include "hardware/kestrom/kestrom_types.h"
#include "transports/blebase/ble_bridge_state.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class IBLEScanner;
class IBTScanner;
class ISerialPort;
class ISerialPortSource;
class UsbDriver;
class UsbDriverMgrList;
class UsbDriverEventHandler;
class VarnicBLEDriver;
class VarnicHardware;
class ZDatasheetCatalog;
class ZDatasheetStrings;

// The firmware record of one attached device, as the interfaces read and change it.
class IFirmwareRecord {
public:
    static constexpr int StateIdle = 0;
    // The awaited device is back: the next step updates it without asking.
    static constexpr int StateResumed = 3;

    virtual ~IFirmwareRecord() = default;
    // The device's multi-line firmware version text.
    virtual QString GetVersionText() const = 0;
    virtual QList<Kestrom::FirmwareVersionEntry> Versions() const = 0;
    // The device is reached through a tunnelled USB driver.
    virtual bool IsTunnelled() const = 0;
    virtual int State() const = 0;
    virtual void SetState(int state) = 0;
    // Binds the record to the protocol driver of a wireless sensor reached over the USB bridge.
    virtual void SetBleDriver(VarnicBLEDriver* driver) = 0;
};

// The firmware manager as the hardware layer uses it.
class IVarnicFirmwareManager {
public:
    virtual ~IVarnicFirmwareManager() = default;
    virtual bool AddDevice(UsbDriver* driver, VarnicBLEDriver* bleDriver) = 0;
    virtual void RemoveDevice(UsbDriver* driver, VarnicBLEDriver* bleDriver) = 0;
    virtual IFirmwareRecord* FindByUsbDriver(UsbDriver* driver) = 0;
    virtual IFirmwareRecord* FindByBleDriver(VarnicBLEDriver* driver) = 0;
    // The USB device belongs to an update: awaited after a restart, or in its boot loader.
    virtual bool IsUpdateTarget(UsbDriver* driver) = 0;
    // One re-entrance-guarded step of pending updates.
    virtual void ProcessNext(UsbDriverEventHandler* handler) = 0;
};

// The scanners and lists the root's device discovery reaches. Each scanner is created on its
// first use; the first use of the bridge's scanner starts the bridge program.
class IHardwareScanners {
public:
    virtual ~IHardwareScanners() = default;
    // The classic Bluetooth scanner.
    virtual IBTScanner* ClassicScanner() = 0;
    // The Bluetooth LE scanner of the BLED112 dongle.
    virtual IBLEScanner* DongleScanner() = 0;
    // The Bluetooth LE scanner behind the bridge program.
    virtual IBLEScanner* BridgeScanner() = 0;
    // The names of the computer's serial ports.
    virtual QStringList ListComPorts() = 0;
    // Whether the wireless-link USB driver manager exists and has a driver of that device name
    // open.
    virtual bool IsLinkNameOpen(const QString& name) = 0;
    // Stops and destroys the classic Bluetooth, bridge-client and dongle scanners in that order.
    virtual void DestroyScanners() = 0;
    // Whether the bridge program serves the bridge scanner; a scanner set without a bridge
    // program counts as served.
    virtual BleBridgeState BridgeState() { return BleBridgeState::Serving; }
};

// What a wireless sensor's Bluetooth LE protocol driver reports of its own logging.
struct ZLogStatus {
    // The device is logging now.
    bool logging = false;
    // Amount of logged data the device holds.
    qint64 stored = 0;
    // The device's own wish to have its data downloaded when it connects.
    bool newData = false;
};

// The maker's USB-to-serial adapter as serial ports bound to its USB devices.
class IUsbSerialPorts {
public:
    virtual ~IUsbSerialPorts() = default;
    // A port bound to the device with its data thread running; null when none can be made. The
    // root owns the port until it hands it to Destroy.
    virtual ISerialPort* Open(UsbDriver* device) = 0;
    virtual bool IsBoundTo(ISerialPort* port, UsbDriver* device) = 0;
    virtual void Destroy(ISerialPort* port) = 0;
};

struct ZHardwareServices {
    // Null means the program's list, UsbDriverMgrList::Instance().
    UsbDriverMgrList* usbManagers = nullptr;
    // Null means the process-wide catalogue and strings.
    ZDatasheetCatalog* catalog = nullptr;
    ZDatasheetStrings* strings = nullptr;
    // Gives the process-wide firmware manager, created on first use; empty: there is none.
    std::function<IVarnicFirmwareManager*()> firmwareManager;
    // The scanners; null: none are in use.
    IHardwareScanners* scanners = nullptr;
    // Tells whether a USB driver is the one tunnelled over Bluetooth LE; empty: none is.
    std::function<bool(UsbDriver*)> isBluetoothTunnelled;
    // Whether the wireless sensor behind a USB device is connected over Bluetooth LE at the
    // same time: a temporary protocol driver bound to the USB link asks the sensor for its
    // connection information twice and the second answer counts. Empty: never.
    std::function<bool(UsbDriver*)> isConnectedOverBle;
    // Reads the log status from a wireless sensor's protocol driver; false when the read failed
    // or there is no such driver. Empty: every read fails.
    std::function<bool(VarnicBLEDriver*, ZLogStatus&)> readLogStatus;
    // The USB-to-serial adapter's ports; null: the adapter is not supported.
    IUsbSerialPorts* usbSerialPorts = nullptr;
    // The computer's own serial ports, where balances on their USB adapters appear; null: none.
    ISerialPortSource* systemSerialPorts = nullptr;
};

// The services in force. Set once at start-up, before the hardware root is created.
const ZHardwareServices& HardwareServices();
void SetHardwareServices(const ZHardwareServices& services);

UsbDriverMgrList& HardwareUsbManagers();
ZDatasheetCatalog& HardwareCatalog();
ZDatasheetStrings& HardwareStrings();
// Null when no firmware manager is installed.
IVarnicFirmwareManager* HardwareFirmwareManager();

// Installs services for its lifetime and puts the previous ones back.
class ZHardwareServicesScope {
public:
    explicit ZHardwareServicesScope(const ZHardwareServices& services);
    ~ZHardwareServicesScope();
    ZHardwareServicesScope(const ZHardwareServicesScope&) = delete;
    ZHardwareServicesScope& operator=(const ZHardwareServicesScope&) = delete;

private:
    ZHardwareServices m_previous;
};
