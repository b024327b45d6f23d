// The peripheral-model device: id mapping and the link to the model.
#include "tests/support/ble/peripheral_ble_device.h"

namespace TestSupport {

// Connects driver calls, which name characteristics by 32-bit id, to a simulated peripheral that
// names them by UUID. The constructor fills two opposite hash tables from the model's services.
// Writes, reads and notify requests look up the UUID by id, while notifications from the model
// look up the id by UUID. Data and the end of a link reach the driver through DeliverToReceiver.
PeripheralBleDevice::PeripheralBleDevice(
    std::shared_ptr<Platform::SimulatedBlePeripheral> peripheral)
    : m_peripheral(std::move(peripheral))
{
    AdvertisedName advertised;
    if (ClassifyAdvertisedName(m_peripheral->Name(), advertised)) {
        name = advertised.displayName;
        kind = advertised.kind;
        subKind = advertised.subKind;
        loggedData = advertised.loggedData;
        flagBit1 = advertised.flagBit1;
    } else {
        name = m_peripheral->Name();
    }
    for (const Platform::BleServiceModel& service : m_peripheral->Services()) {
        for (const Platform::BleCharacteristicModel& characteristic : service.characteristics) {
            const std::uint32_t id = CharacteristicId(characteristic.uuid);
            // Inserting an existing key replaces its value, so the two tables mirror each other
            // only while CharacteristicId gives each UUID an id of its own.
            m_uuids.insert(id, characteristic.uuid);
            m_ids.insert(characteristic.uuid, id);
        }
    }
}

PeripheralBleDevice::~PeripheralBleDevice()
{
    // Connect gave the model a pointer to this object, so the link is closed before the object
    // goes away.
    m_peripheral->Disconnect();
}

bool PeripheralBleDevice::Connect(int)
{
    if (!m_peripheral->Connect(this))
        return false;
    connected = true;
    discovered = true;
    return true;
}

bool PeripheralBleDevice::Disconnect()
{
    // Sampled before the link is closed, so a call made without a link sends the receiver no
    // OnDisconnected.
    const bool wasConnected = m_peripheral->IsConnected();
    m_peripheral->Disconnect();
    IBLEDevice::Disconnect();
    // A stack reports the end of a link the host closed as it reports any other.
    if (wasConnected)
        DeliverToReceiver([](IBLEDeviceEvents& handler) { handler.OnDisconnected(0); });
    return true;
}

bool PeripheralBleDevice::IsConnected()
{
    return connected && m_peripheral->IsConnected();
}

bool PeripheralBleDevice::SetNotify(std::uint32_t characteristicId, bool on)
{
    const auto found = m_uuids.constFind(characteristicId);
    return found != m_uuids.constEnd() && m_peripheral->SetNotify(*found, on);
}

bool PeripheralBleDevice::SendData(std::uint32_t characteristicId, const std::uint8_t* data,
                                   int length, bool)
{
    const auto found = m_uuids.constFind(characteristicId);
    // A null pointer is refused even with length 0, while a valid pointer with length 0 goes
    // through as an empty write.
    if (found == m_uuids.constEnd() || !data || length < 0)
        return false;
    return m_peripheral->Write(*found, QByteArray(reinterpret_cast<const char*>(data), length));
}

bool PeripheralBleDevice::RecvDataReq(std::uint32_t characteristicId, int)
{
    const auto found = m_uuids.constFind(characteristicId);
    if (found == m_uuids.constEnd())
        return false;
    QByteArray value;
    if (!m_peripheral->Read(*found, value))
        return false;
    // The receiver gets a pointer into a local buffer, so it must copy any bytes it wants to keep.
    DeliverToReceiver([&](IBLEDeviceEvents& handler) {
        handler.OnData(characteristicId, reinterpret_cast<const std::uint8_t*>(value.constData()),
                       value.size());
    });
    return true;
}

void PeripheralBleDevice::OnNotification(const QUuid& characteristic, const QByteArray& value)
{
    const auto found = m_ids.constFind(characteristic);
    if (found == m_ids.constEnd())
        return;
    DeliverToReceiver([&](IBLEDeviceEvents& handler) {
        handler.OnData(*found, reinterpret_cast<const std::uint8_t*>(value.constData()),
                       value.size());
    });
}

void PeripheralBleDevice::OnLinkLost(int reason)
{
    connected = false;
    DeliverToReceiver([&](IBLEDeviceEvents& handler) { handler.OnDisconnected(reason); });
}

} // namespace TestSupport
