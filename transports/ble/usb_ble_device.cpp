// The bridge's bulk framing: [CC][KK][data] for characteristic 0x4A00CCKK both ways, and read
// requests with the top bit of CC set.
#include "transports/ble/usb_ble_device.h"

#include <chrono>

#include "platform/allocation_failure.h"
#include "transports/usb_driver.h"

#include <QDebug>
#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kBridgedIdBase = 0x4A000000u;
// A packet needs its two address bytes and at least one data byte.
constexpr int kShortestDelivery = 3;

} // namespace

USBBLEDevice::USBBLEDevice() = default;

USBBLEDevice::~USBBLEDevice()
{
    Detach();
}

void USBBLEDevice::Detach()
{
    m_stopping = true;
    UsbDriver* bridge = m_bridge.load();
    if (bridge)
        bridge->VendorRequestOut(ControlRequest, 0, ReleaseIndex, nullptr, 0);
    if (m_receiver.joinable()) {
        // The receive thread sits in a bulk read, or is about to start one: a cancel only ends
        // a read already waiting, so it is repeated until the thread has seen the flag.
        std::unique_lock<std::mutex> lock(m_receiverEndMutex);
        while (!m_receiverEnded) {
            if (bridge)
                bridge->AbortPipe(InEndpoint);
            m_receiverEnd.wait_for(lock, std::chrono::milliseconds(20));
        }
        lock.unlock();
        m_receiver.join();
    }
    std::lock_guard<std::mutex> writing(m_writeMutex);
    m_bridge = nullptr;
}

void USBBLEDevice::Attach(UsbDriver* bridge)
{
    Detach();
    if (!bridge)
        return;
    m_stopping = false;
    m_bridge = bridge;
    kind = bridge->ProductId();
    bridge->ResetPipe(InEndpoint);
    bridge->ResetPipe(OutEndpoint);
    {
        std::lock_guard<std::mutex> lock(m_receiverEndMutex);
        m_receiverEnded = false;
    }
    m_receiver = std::thread([this] {
        Platform::RunReportingAllocationFailure("a Bluetooth LE device's readings",
                                                [this] { Receive(); });
        std::lock_guard<std::mutex> lock(m_receiverEndMutex);
        m_receiverEnded = true;
        m_receiverEnd.notify_all();
    });
}

bool USBBLEDevice::Connect(int)
{
    return true;
}

bool USBBLEDevice::Disconnect()
{
    return true;
}

bool USBBLEDevice::IsConnected()
{
    return m_bridge.load() != nullptr;
}

bool USBBLEDevice::SetNotify(std::uint32_t, bool)
{
    // The bridge delivers every characteristic.
    return true;
}

bool USBBLEDevice::Write(std::uint32_t characteristicId, const std::uint8_t* packet, int length)
{
    {
        std::lock_guard<std::mutex> writing(m_writeMutex);
        UsbDriver* bridge = m_bridge.load();
        if (!bridge)
            return false;
        int written = 0;
        if (bridge->BulkWrite(OutEndpoint, packet, length, &written))
            return true;
    }
    DeliverToReceiver(
        [&](IBLEDeviceEvents& handler) { handler.OnError(int(characteristicId), -1); });
    return false;
}

bool USBBLEDevice::SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                            bool)
{
    std::uint8_t packet[BulkPacketBytes];
    packet[0] = std::uint8_t(characteristicId >> 8);
    packet[1] = std::uint8_t(characteristicId);
    const int count = data ? std::clamp(length, 0, MaxWriteData) : 0;
    if (count > 0)
        std::memcpy(packet + 2, data, std::size_t(count));
    return Write(characteristicId, packet, count + 2);
}

bool USBBLEDevice::RecvDataReq(std::uint32_t characteristicId, int size)
{
    const std::uint8_t packet[3] = {std::uint8_t(0x80 | ((characteristicId >> 8) & 0xFF)),
                                    std::uint8_t(characteristicId), std::uint8_t(size)};
    return Write(characteristicId, packet, 3);
}

void USBBLEDevice::Receive()
{
    std::uint8_t packet[BulkPacketBytes];
    while (!m_stopping) {
        UsbDriver* bridge = m_bridge.load();
        if (!bridge)
            return;
        int count = 0;
        if (!bridge->BulkRead(InEndpoint, packet, BulkPacketBytes, &count)) {
            // A read cancelled because the bridge is being let go is no loss of the device.
            if (m_stopping)
                return;
            DeliverToReceiver([](IBLEDeviceEvents& handler) { handler.OnDeviceLost(-1, 0); });
            return;
        }
        // Too short to address a characteristic and carry data.
        if (count < kShortestDelivery || count > BulkPacketBytes)
            continue;
        const std::uint32_t id = kBridgedIdBase | std::uint32_t(packet[0]) << 8 | packet[1];
        DeliverToReceiver(
            [&](IBLEDeviceEvents& handler) { handler.OnData(id, packet + 2, count - 2); });
    }
}
