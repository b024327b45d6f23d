// The device's link calls run on the bridge's worker thread; value and link-loss callbacks on
// host threads under the receive lock, which also lets a receiver be replaced safely.
#include "bridge/win_ble_device.h"

#include "platform/clock.h"

#include <QDebug>

namespace {
bool IsGenericService(const QUuid& service)
{
    // Generic Access, Generic Attribute and Device Information carry nothing the program uses.
    return service.data1 == 0x1800 || service.data1 == 0x1801 || service.data1 == 0x180A;
}
} // namespace

WinBLEDevice::WinBLEDevice(std::shared_ptr<Platform::IBleHost> host, quint64 address)
    : m_host(std::move(host)), m_address(address)
{
}

WinBLEDevice::~WinBLEDevice()
{
    SetEventHandler(nullptr);
    connected = false;
    // Destroying the links waits out their callbacks.
    m_link.reset();
    {
        std::lock_guard<std::mutex> lock(m_receiveMutex);
        m_table.clear();
    }
    qDebug("WinBLEDevice::~WinBLEDevice Device has been deleted. %s", qPrintable(name));
}

bool WinBLEDevice::Connect(int timeoutMs)
{
    (void)timeoutMs;
    if (connected) {
        lastSeenMs = std::uint64_t(Platform::TickCountMs());
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_receiveMutex);
        m_table.clear();
    }
    m_link.reset();
    m_link = m_host->Connect(m_address, this);
    if (!m_link) {
        qDebug("WinBLEDevice::Connect Failed to get Device");
        return false;
    }
    QList<QUuid> services;
    if (!m_link->Services(services)) {
        qDebug("WinBLEDevice::Connect Failed to get Gatt Services");
        return false;
    }
    if (services.isEmpty())
        qDebug("WinBLEDevice::Connect We don't have any GATT services");
    std::vector<CharacteristicEntry> table;
    for (const QUuid& service : services) {
        if (IsGenericService(service))
            continue;
        QList<QUuid> characteristics;
        if (!m_link->Characteristics(service, characteristics)) {
            qDebug("WinBLEDevice::Connect Failed to get Characteristics for Gatt service id = %s",
                   qPrintable(service.toString()));
            return false;
        }
        for (const QUuid& characteristic : characteristics)
            table.push_back({CharacteristicId(characteristic), false, characteristic});
    }
    if (table.empty())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_receiveMutex);
        m_table = std::move(table);
    }
    connected = m_link->IsConnected();
    if (!connected)
        qDebug("WinBLEDevice::Connect Connection Status = %d", 0);
    return connected;
}

bool WinBLEDevice::Disconnect()
{
    if (!connected)
        return true;
    DropConnection(0);
    m_link.reset();
    return true;
}

void WinBLEDevice::DropConnection(int reason)
{
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    if (!connected.exchange(false))
        return;
    m_table.clear();
    DeliverToReceiver([&](IBLEDeviceEvents& handler) { handler.OnDisconnected(reason); });
}

void WinBLEDevice::OnLinkLost()
{
    // On the host's thread: the link itself is released by the next connect, disconnect or
    // the destructor, on the worker thread.
    DropConnection(-1);
}

const WinBLEDevice::CharacteristicEntry* WinBLEDevice::EntryLocked(std::uint32_t id) const
{
    for (const CharacteristicEntry& entry : m_table) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

bool WinBLEDevice::SetNotify(std::uint32_t characteristicId, bool on)
{
    QUuid uuid;
    {
        std::lock_guard<std::mutex> lock(m_receiveMutex);
        const CharacteristicEntry* entry = EntryLocked(characteristicId);
        if (!entry || !m_link)
            return true;
        // Switching on twice still reports each value once.
        const_cast<CharacteristicEntry*>(entry)->notifying = on;
        uuid = entry->uuid;
    }
    m_link->SetNotify(uuid, on);
    return true;
}

bool WinBLEDevice::SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                            bool flag)
{
    (void)flag;
    std::lock_guard<std::mutex> send(m_sendMutex);
    const QByteArray value(reinterpret_cast<const char*>(data), data ? qMax(0, length) : 0);
    QUuid uuid;
    {
        std::lock_guard<std::mutex> lock(m_receiveMutex);
        const CharacteristicEntry* entry = EntryLocked(characteristicId);
        if (!entry || !EventHandler() || !m_link)
            return false;
        uuid = entry->uuid;
    }
    const Platform::BleWriteStatus status = m_link->WriteWithoutResponse(uuid, value);
    if (status != Platform::BleWriteStatus::Unreachable)
        return true;
    DeliverToReceiver([](IBLEDeviceEvents& handler) { handler.OnDeviceLost(1, 0); });
    return false;
}

void WinBLEDevice::OnValueChanged(const QUuid& characteristic, const QByteArray& value)
{
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    const std::uint32_t id = CharacteristicId(characteristic);
    const CharacteristicEntry* entry = EntryLocked(id);
    if (!entry || !entry->notifying)
        return;
    DeliverToReceiver([&](IBLEDeviceEvents& handler) {
        handler.OnData(id, reinterpret_cast<const std::uint8_t*>(value.constData()), value.size());
    });
}

void WinBLEDevice::InstallOwnedHandler(std::unique_ptr<IBLEDeviceEvents> handler)
{
    std::unique_ptr<IBLEDeviceEvents> previous;
    {
        // No value, loss or write callback runs while the receiver changes.
        std::lock_guard<std::mutex> send(m_sendMutex);
        std::lock_guard<std::mutex> receive(m_receiveMutex);
        SetEventHandler(handler.get());
        previous = std::move(m_ownedHandler);
        m_ownedHandler = std::move(handler);
    }
}
