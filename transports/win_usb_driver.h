// Direct USB devices of the maker and the spectrometer makers, found on the host's bus and
// driven through the USB host seam; boards without firmware get their RAM image here.
#pragma once

#include "transports/usb_driver.h"

#include <array>
#include <atomic>
#include <memory>

namespace Platform {
class IUsbDeviceHandle;
}

class WinUsbDriver;

// One device slot of the manager.
struct WinUsbDeviceRecord {
    WinUsbDeviceRecord();
    ~WinUsbDeviceRecord();

    std::unique_ptr<WinUsbDriver> driver;
    // The host's id of the device that the record holds.
    QString deviceId;
    std::unique_ptr<Platform::IUsbDeviceHandle> handle;
    int vendorId = 0;
    int productId = 0;
    bool highSpeed = false;
    bool inUse = false;
    // Transfer time-out per pipe in milliseconds (0 waits for ever), indexed by PipeSlot.
    std::array<std::atomic<unsigned>, 32> pipeTimeouts;

    static int PipeSlot(quint8 endpoint);
    // Back to empty: no driver, no handle, default time-outs.
    void Clear();
};

class WinUsbDriver : public UsbDriver {
public:
    explicit WinUsbDriver(WinUsbDeviceRecord* record);

    // Identifies the driver among the live drivers of the process; never 0.
    int Token() const { return m_token; }

    int VendorId() const override;
    int ProductId() const override;
    bool IsHighSpeed() const override;
    // "USB:" and the token in lowercase hexadecimal.
    QString DeviceName() const override;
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
    // Kept per pipe and passed with every transfer on it; endpoint 0 is the control pipe.
    bool SetPipeTimeout(quint8 endpoint, int milliseconds) override;

private:
    Platform::IUsbDeviceHandle* Handle() const;
    unsigned TimeoutOf(quint8 endpoint) const;

    WinUsbDeviceRecord* m_record;
    int m_token;
};

class WinUsbDriverMgr : public UsbDriverMgr {
public:
    static constexpr int MaxDevices = 10;
    // A control transfer waits this long unless the control pipe's time-out is set.
    static constexpr unsigned DefaultControlTimeoutMs = 5000;

    WinUsbDriverMgr();
    ~WinUsbDriverMgr() override;

    // Drops the records whose device left the bus, then opens each new device of a known vendor
    // while a record is free. True when at least one new driver was reported.
    bool Enumerate(UsbDriverEventHandler* handler) override;
    bool CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ListDrivers(std::vector<UsbDriver*>& out, int productId) override;
    // "USB:" and a driver's token: that open driver, reported again with OnDriverAdded.
    UsbDriver* OpenByName(UsbDriverEventHandler* handler, const QString& name) override;

private:
    std::array<WinUsbDeviceRecord, MaxDevices> m_records;
};
