// A small peripheral for the bridge's tests: services and characteristics as the test lists
// them, writes recorded per characteristic, notifications and link loss on request.
#pragma once

#include "platform/ble/simulated_ble_peripheral.h"
#include "transports/blebase/ble_device.h"

#include <QStringList>

#include <QPair>
#include <mutex>

namespace BridgeTesting {

class TestPeripheral : public Platform::SimulatedBlePeripheral {
public:
    TestPeripheral(QString name, QString address, QList<Platform::BleServiceModel> services,
                   QByteArray manufacturerData = QByteArray())
        : m_name(std::move(name)), m_address(std::move(address)),
          m_services(std::move(services)), m_manufacturerData(std::move(manufacturerData))
    {
    }
    // Delivery is stopped here and not left to the base class, because by then the write list, its
    // mutex and the OnWrite override would be gone.
    ~TestPeripheral() override { StopDelivery(); }

    QString Name() const override { return m_name; }
    QString Address() const override { return m_address; }
    QByteArray ManufacturerData() const override { return m_manufacturerData; }
    QList<Platform::BleServiceModel> Services() const override { return m_services; }

    // Waits until delivery is idle, so a test can check the effects of the notification as soon as
    // this returns.
    void Send(const QUuid& characteristic, const QByteArray& value)
    {
        Notify(characteristic, value);
        WaitIdle();
    }
    void DropLink()
    {
        LoseLink();
        WaitIdle();
    }
    // Returns a copy made under the lock, so the caller can go through it while further writes
    // arrive.
    QList<QPair<QUuid, QByteArray>> Writes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }

protected:
    // Accepts any write, whatever the characteristic, and keeps the order of arrival.
    bool OnWrite(const QUuid& characteristic, const QByteArray& value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.append({characteristic, value});
        return true;
    }

private:
    QString m_name;
    QString m_address;
    QList<Platform::BleServiceModel> m_services;
    QByteArray m_manufacturerData;
    mutable std::mutex m_mutex;
    QList<QPair<QUuid, QByteArray>> m_writes;
};

// The maker's characteristic 0x4A00CCKK; `tail` changes bytes the id does not read.
inline QUuid SensorCharacteristic(int channelCode, int kind, int tail = 0)
{
    // The channel code fills the low bits of the first field and the kind the low byte of the
    // second. Channel 2 and kind 3 give 4a5c0002-0103-4c4d-8e1b-7a5c2f9d3e10, and a tail of 1 ends
    // it in 11.
    return QUuid(0x4A5C0000u | quint32(channelCode), quint16(0x0100 | kind), 0x4C4D, 0x8E, 0x1B,
                 0x7A, 0x5C, 0x2F, 0x9D, 0x3E, quint8(0x10 + tail));
}

inline QUuid Short(quint16 value)
{
    // A 16-bit Bluetooth id placed in the standard base UUID: 0x180F becomes
    // 0000180f-0000-1000-8000-00805f9b34fb.
    return QUuid(value, 0x0000, 0x1000, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB);
}

// Records a device's events as text.
class RecordingEvents : public IBLEDeviceEvents {
public:
    // The optional counter goes up when the object is destroyed, so a test can see the deletion
    // without touching the object. It has to outlive the object.
    explicit RecordingEvents(int* deleted = nullptr) : m_deleted(deleted) {}
    ~RecordingEvents() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    void OnData(std::uint32_t id, const std::uint8_t* data, int length) override
    {
        // The id is padded to eight hex digits: id 0x12 with bytes 01 FF reads "data 00000012
        // 01ff". The bytes are copied into the text, so `data` is needed just during the call.
        Add(QStringLiteral("data %1 %2")
                .arg(id, 8, 16, QLatin1Char('0'))
                .arg(QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(data), length).toHex())));
    }
    void OnDeviceLost(int code, int detail) override
    {
        Add(QStringLiteral("lost %1 %2").arg(code).arg(detail));
    }
    void OnDisconnected(int reason) override { Add(QStringLiteral("disconnected %1").arg(reason)); }
    QStringList Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    // The callbacks all append through here, under the lock that Events takes for its copy.
    void Add(const QString& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events << event;
    }
    int* m_deleted;
    mutable std::mutex m_mutex;
    QStringList m_events;
};

} // namespace BridgeTesting
