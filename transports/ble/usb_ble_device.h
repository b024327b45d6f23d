// A Bluetooth LE sensor reached through the maker's USB-to-Bluetooth LE bridge: the bridge's
// bulk endpoints carry the sensor's characteristic traffic, so the sensor protocol driver
// speaks to it as to any Bluetooth LE device.
#pragma once

#include "transports/blebase/ble_device.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class UsbDriver;

class USBBLEDevice : public IBLEDevice {
public:
    static constexpr std::uint8_t OutEndpoint = 0x03;
    static constexpr std::uint8_t InEndpoint = 0x82;
    static constexpr int BulkPacketBytes = 64;
    // Characteristic bytes a write carries after the two address bytes.
    static constexpr int MaxWriteData = BulkPacketBytes - 2;
    // Bridge control: vendor request OUT without data.
    static constexpr std::uint8_t ControlRequest = 0xFB;
    static constexpr std::uint16_t PathIndex = 0x3500;
    static constexpr std::uint16_t PathOn = 0;
    static constexpr std::uint16_t PathOff = 1;
    static constexpr std::uint16_t ReleaseIndex = 0x3300;

    USBBLEDevice();
    ~USBBLEDevice() override;

    // Lets go of the bridge it had (telling it so) and takes the given one; null only lets go.
    void Attach(UsbDriver* bridge);
    UsbDriver* Bridge() const { return m_bridge.load(); }

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool SetNotify(std::uint32_t characteristicId, bool on) override;
    bool SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                  bool flag) override;
    bool RecvDataReq(std::uint32_t characteristicId, int size) override;

private:
    void Detach();
    bool Write(std::uint32_t characteristicId, const std::uint8_t* packet, int length);
    void Receive();

    std::atomic<UsbDriver*> m_bridge{nullptr};
    // Held by every write while it uses the bridge, so that letting the bridge go waits for
    // writes under way on other threads: the bridge may be freed once Attach returns.
    std::mutex m_writeMutex;
    std::atomic<bool> m_stopping{false};
    std::thread m_receiver;
    // Set by the receive thread as it ends, so that letting go can cancel its read until then.
    std::mutex m_receiverEndMutex;
    std::condition_variable m_receiverEnd;
    bool m_receiverEnded = true;
};
