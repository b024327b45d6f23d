// A USB-style device inside a Bluetooth LE sensor, driven as a UsbDriver: vendor requests
// travel as the sensor protocol's faux-USB requests. Its manager opens such drivers by the
// Bluetooth LE device name and keeps closed ones aside, still connected, to hand them back.
#pragma once

#include "transports/ble/varnic_ble_driver.h"
#include "transports/usb_driver.h"

#include <memory>
#include <mutex>
#include <vector>

class BleUsbDriver : public UsbDriver, private IVarnicBLEDriverEvents {
public:
    // The product id a connected tunnelled device reports.
    static constexpr int TunnelledProductId = 32;
    static constexpr int RequestPasses = 3;

    BleUsbDriver();
    ~BleUsbDriver() override;
    BleUsbDriver(const BleUsbDriver&) = delete;
    BleUsbDriver& operator=(const BleUsbDriver&) = delete;

    bool Connect(const QString& name);
    // The protocol driver has a device and the device is connected.
    bool IsConnected();
    // Makes the protocol driver the receiver of its device's events again.
    void ReclaimDevice();
    VarnicBLEDriver* ProtocolDriver() const { return m_protocol.get(); }

    int VendorId() const override { return VarnicVendorId; }
    int ProductId() const override { return m_productId; }
    QString DeviceName() const override;
    int TransportKind() const override { return TunnelledTransport; }
    int CurrentFrameNumber() override { return -1; }
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override;
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override;

private:
    // Notifications meant for a sensor interface go nowhere while the device is a USB device.
    void OnBatteryInfo(std::uint16_t, std::uint16_t, bool, bool, bool) override {}
    void OnSensorId(int, std::uint16_t) override {}
    void OnTimeSync() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int) override {}
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetect(bool) override {}
    void OnDeviceLost(int, int, int) override {}
    void OnError(int, int) override {}

    void DestroyProtocol();

    int m_productId = 0;
    std::unique_ptr<VarnicBLEDriver> m_protocol;
    std::mutex m_requestMutex;
};

class BleUsbDriverMgr : public UsbDriverMgr {
public:
    BleUsbDriverMgr();
    // Destroys every driver, open or set aside, without reporting it.
    ~BleUsbDriverMgr() override;
    BleUsbDriverMgr(const BleUsbDriverMgr&) = delete;
    BleUsbDriverMgr& operator=(const BleUsbDriverMgr&) = delete;

    bool Enumerate(UsbDriverEventHandler* handler) override;
    bool CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ReleaseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ListDrivers(std::vector<UsbDriver*>& out, int productId) override;
    UsbDriver* OpenByName(UsbDriverEventHandler* handler, const QString& name) override;

    int SetAsideCount() const { return int(m_setAside.size()); }

private:
    using Drivers = std::vector<std::unique_ptr<BleUsbDriver>>;
    // Takes the given driver (null: every driver) out of the open list, reporting each.
    Drivers TakeOpen(UsbDriverEventHandler* handler, UsbDriver* driver);

    Drivers m_open;
    Drivers m_setAside;
};

// True when the driver is one tunnelled over Bluetooth LE.
bool IsBleUsbDriver(UsbDriver* driver);

// Whether the wireless sensor behind a USB device holds a Bluetooth LE connection as well: a
// temporary protocol driver bound to the USB link asks for the connection information twice,
// and the second answer counts.
bool IsConnectedOverBle(UsbDriver* usb);
