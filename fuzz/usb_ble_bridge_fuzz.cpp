// The USB-to-Bluetooth LE bridge's receive path: bulk reads of any length, as a bridge that
// keeps to the USB contract can deliver them (0 to 64 bytes), handed by the wrapper to the
// sensor protocol driver. What reaches the driver is never shorter than one data byte nor
// longer than a packet's data, and carries a characteristic of the sensor protocol.
//
// Input: per read, a length byte (taken modulo 65) and that many bytes; a read fails once the
// input is used up, which ends the wrapper's thread.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/ble/usb_ble_device.h"
#include "transports/ble/varnic_ble_driver.h"
#include "transports/usb_driver.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

class InputBridge : public UsbDriver {
public:
    explicit InputBridge(FuzzInput& input) : m_input(input) {}

    int ProductId() const override { return 0x31; }
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override { return true; }
    bool ResetPipe(quint8) override { return true; }
    bool AbortPipe(quint8) override { return true; }
    bool BulkWrite(quint8, const void*, int length, int* actual) override
    {
        FUZZ_CHECK(length >= 2 && length <= USBBLEDevice::BulkPacketBytes);
        if (actual)
            *actual = length;
        return true;
    }
    bool BulkRead(quint8 endpoint, void* buffer, int length, int* actual) override
    {
        FUZZ_CHECK(endpoint == USBBLEDevice::InEndpoint && length == USBBLEDevice::BulkPacketBytes);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_input.Empty()) {
            m_exhausted = true;
            m_changed.notify_all();
            return false;
        }
        const int count = m_input.Byte() % (USBBLEDevice::BulkPacketBytes + 1);
        const QByteArray bytes = m_input.Bytes(std::size_t(count));
        std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
        *actual = int(bytes.size());
        return true;
    }

    void WaitExhausted()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_exhausted; });
    }

private:
    FuzzInput& m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_exhausted = false;
};

// Checks what the wrapper delivers before the driver sees it.
class CheckingDriver : public IBLEDeviceEvents {
public:
    explicit CheckingDriver(VarnicBLEDriver& driver) : m_driver(driver) {}

    void OnData(std::uint32_t id, const std::uint8_t* data, int length) override
    {
        FUZZ_CHECK(data && length >= 1 && length <= USBBLEDevice::MaxWriteData);
        FUZZ_CHECK((id >> 16) == 0x4A00);
        m_driver.OnData(id, data, length);
    }
    void OnDeviceLost(int code, int detail) override { m_driver.OnDeviceLost(code, detail); }
    void OnError(int code, int detail) override { m_driver.OnError(code, detail); }

private:
    VarnicBLEDriver& m_driver;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    InputBridge bridge(input);
    VarnicBLEDriver driver;
    CheckingDriver checking(driver);
    {
        USBBLEDevice device;
        device.SetEventHandler(&checking);
        device.Attach(&bridge);
        bridge.WaitExhausted();
        device.Attach(nullptr);
    }
    for (int channel = 0; channel < VarnicBLEDriver::ChannelCount; ++channel) {
        int count = -1;
        std::uint8_t samples[64];
        driver.ReadChannelData(channel, samples, int(sizeof samples), 2, count);
        FUZZ_CHECK(count >= 0 && count <= int(sizeof samples));
    }
    return 0;
}
