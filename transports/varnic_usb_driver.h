// Devices bound to the instrument maker's own USB kernel driver: named device objects driven
// by the driver's I/O control codes. Linux has no such driver, so these are never found there.
#pragma once

#include "transports/usb_driver.h"

#include <array>
#include <memory>

namespace Platform {
class IDeviceObject;
}

class VarnicUsbDriver : public UsbDriver {
public:
    // The kernel driver's control codes.
    static constexpr quint32 GetDeviceDescriptorCode = 0x222004;
    static constexpr quint32 VendorRequestCode = 0x222059;
    static constexpr quint32 GetPipeNumberCode = 0x222084;
    static constexpr quint32 BulkReadCode = 0x22204E;
    static constexpr quint32 BulkWriteCode = 0x222051;
    static constexpr quint32 ResetPipeCode = 0x222035;
    static constexpr quint32 AbortPipeCode = 0x22203D;
    static constexpr quint32 CurrentFrameNumberCode = 0x222054;

    static constexpr int DescriptorSize = 18;
    static constexpr int PipeCacheSize = 4;

    // A driver without handles; OpenHandles gives it a device.
    VarnicUsbDriver();
    ~VarnicUsbDriver() override;
    VarnicUsbDriver(const VarnicUsbDriver&) = delete;
    VarnicUsbDriver& operator=(const VarnicUsbDriver&) = delete;

    // Takes over an open pair of handles (the second may be null) and reads the device
    // descriptor as enumeration does, product-2 rule included; false when the read fails.
    bool OpenHandles(std::unique_ptr<Platform::IDeviceObject> handle,
                     std::unique_ptr<Platform::IDeviceObject> second);
    // Copies the 18-byte device descriptor, with the product id replaced as ProductId
    // answers, into buffer; false when the read fails.
    bool GetDeviceDescriptor(quint8* buffer);

    int VendorId() const override { return m_vendorId; }
    int ProductId() const override { return m_productId; }
    // The kernel driver tells nothing about bus speed.
    bool IsHighSpeed() const override { return false; }
    // Empty: these drivers are not reopened by name.
    QString DeviceName() const override { return QString(); }
    int TransportKind() const override { return DirectTransport; }
    int CurrentFrameNumber() override;

    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override;
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override;
    bool BulkRead(quint8 endpoint, void* buffer, int length, int* actual) override;
    bool BulkWrite(quint8 endpoint, const void* buffer, int length, int* actual) override;
    bool ResetPipe(quint8 endpoint) override;
    bool AbortPipe(quint8 endpoint) override;
    // The kernel driver has no per-pipe time-out.
    bool SetPipeTimeout(quint8, int) override { return false; }
    // A driver on the second handle, so one thread can wait in a bulk read while another sends
    // vendor requests; null when the second handle could not be opened.
    UsbDriver* SecondInterface() override;

private:
    struct PipeEntry {
        int endpoint = 0; // 0: free
        int pipe = 0;
    };

    bool ReadDescriptor(quint8* descriptor);
    bool VendorRequest(bool in, quint8 request, quint16 value, quint16 index, void* buffer,
                       int length, int* returned);
    // The kernel driver's pipe number of an endpoint, cached; -1 when none can be had.
    int PipeOf(quint8 endpoint);
    bool PipeCall(quint32 code, quint8 endpoint, void* buffer, int length, int* returned);

    std::unique_ptr<Platform::IDeviceObject> m_ownedHandle;
    std::unique_ptr<Platform::IDeviceObject> m_ownedSecondHandle;
    Platform::IDeviceObject* m_handle = nullptr;
    Platform::IDeviceObject* m_secondHandle = nullptr;
    // Borrows the second handle; destroyed before it.
    std::unique_ptr<VarnicUsbDriver> m_secondDriver;
    int m_vendorId = 0;
    int m_productId = 0;
    std::array<PipeEntry, PipeCacheSize> m_pipes;
};

class VarnicUsbDriverMgr : public UsbDriverMgr {
public:
    static constexpr int SlotCount = 10;

    // The device object name of a slot: "\\.\qzusb-" and the slot's digit.
    static QString DeviceObjectName(int slot);

    VarnicUsbDriverMgr();
    ~VarnicUsbDriverMgr() override;

    // Probes the ten device names; reports new devices and those that went away.
    bool Enumerate(UsbDriverEventHandler* handler) override;
    bool CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ListDrivers(std::vector<UsbDriver*>& out, int productId) override;

private:
    std::array<std::unique_ptr<VarnicUsbDriver>, SlotCount> m_slots;
};
