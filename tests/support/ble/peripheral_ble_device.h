// An IBLEDevice over a simulated peripheral model: the driver's 32-bit characteristic ids
// mapped to the model's UUIDs, writes and reads passed in, notifications and link loss passed
// out to the device's receiver on the model's delivery thread.
#pragma once

#include "platform/ble/simulated_ble_peripheral.h"
#include "transports/blebase/ble_device.h"

#include <QHash>
#include <QUuid>
#include <memory>

namespace TestSupport {

class PeripheralBleDevice : public IBLEDevice, private Platform::IBlePeripheralLink {
public:
    // Name, kind and flags come from classifying the peripheral's advertised name.
    explicit PeripheralBleDevice(std::shared_ptr<Platform::SimulatedBlePeripheral> peripheral);
    ~PeripheralBleDevice() override;

    Platform::SimulatedBlePeripheral& Peripheral() { return *m_peripheral; }

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool SetNotify(std::uint32_t characteristicId, bool on) override;
    bool SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                  bool flag) override;
    bool RecvDataReq(std::uint32_t characteristicId, int size) override;

private:
    void OnNotification(const QUuid& characteristic, const QByteArray& value) override;
    void OnLinkLost(int reason) override;

    std::shared_ptr<Platform::SimulatedBlePeripheral> m_peripheral;
    QHash<std::uint32_t, QUuid> m_uuids;
    QHash<QUuid, std::uint32_t> m_ids;
};

} // namespace TestSupport
