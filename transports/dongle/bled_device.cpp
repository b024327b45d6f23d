// The dongle's Bluetooth LE device: connection, one-time discovery, attribute access.
#include "transports/dongle/bled_device.h"

#include "platform/clock.h"
#include "transports/dongle/bled_scanner.h"
#include "transports/dongle/dongle_logging.h"

#include <QDebug>
#include <algorithm>
#include <chrono>

namespace {

constexpr quint16 IntervalMin = 10;
constexpr quint16 IntervalMax = 50;
constexpr quint16 SupervisionTimeout = 500;
constexpr quint16 PrimaryServiceUuid = 0x2800;
constexpr quint8 ConnectedFlag = 0x01;
constexpr quint8 CompletedFlag = 0x04;

std::uint64_t DeviceClockMs()
{
    return std::uint64_t(Platform::TickCountMs());
}

// BGAPI carries UUIDs least significant byte first; the ids are formed from the text order.
QByteArray Canonical(const QByteArray& uuid)
{
    QByteArray reversed(uuid);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

std::uint32_t IdOf(const QByteArray& canonical)
{
    return CharacteristicId(reinterpret_cast<const std::uint8_t*>(canonical.constData()),
                            canonical.size());
}

bool KeptService(std::uint32_t id)
{
    return (id >> 24) == 0x4A || id == 0x70C399CDu || id == 0x0D18u;
}

bool KeptCharacteristic(const QByteArray& canonical, std::uint32_t id)
{
    const bool makers =
        canonical.size() == 16 && quint8(canonical[0]) == 0x4A && quint8(canonical[1]) == 0x5C;
    return makers || id == 0x6EC399CDu || id == 0x372Au;
}

QString HexDump(const std::uint8_t* data, int length)
{
    return QByteArray(reinterpret_cast<const char*>(data), length).toHex(' ');
}

} // namespace

BLEDDevice::BLEDDevice(BLEDScanner& scanner, const Bgapi::Address& address, quint8 addressType)
    : m_scanner(scanner), m_address(address), m_publicAddress(addressType == 0),
      m_addressType(addressType)
{
}

BLEDDevice::~BLEDDevice()
{
    const int connection = m_connection;
    if (connection >= 0)
        m_scanner.BgLibOutput(Bgapi::ConnectionDisconnect(quint8(connection)));
}

QList<BLEDDevice::Service> BLEDDevice::Services() const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_services;
}

QList<BLEDDevice::Characteristic> BLEDDevice::Characteristics() const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_characteristics;
}

bool BLEDDevice::SendAndWait(const QByteArray& command)
{
    if (!m_scanner.IsPortOpen())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        m_replied = false;
    }
    m_scanner.BgLibOutput(command);
    std::unique_lock<std::mutex> lock(m_replyMutex);
    return m_replyArrived.wait_for(lock, std::chrono::milliseconds(ReplyWaitMs),
                                   [this] { return m_replied; });
}

void BLEDDevice::ResumeScan(bool wasScanning)
{
    if (!wasScanning)
        return;
    m_scanner.BgLibOutput(Bgapi::GapEndProcedure());
    m_scanner.BgLibOutput(Bgapi::GapDiscover(1));
}

bool BLEDDevice::Connect(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    if (m_connection < 0) {
        const bool wasScanning = m_scanner.IsScanning();
        if (!SendAndWait(Bgapi::GapConnectDirect(m_address, m_addressType, IntervalMin, IntervalMax,
                                                 SupervisionTimeout, 0))) {
            qDebug("Timed out waiting for connection");
            ResumeScan(wasScanning);
            return false;
        }
        const auto connection = quint8(m_connection.load());
        if (Services().isEmpty()) {
            const QByteArray primary("\x00\x28", 2);
            static_assert(PrimaryServiceUuid == 0x2800, "sent least significant byte first");
            if (!SendAndWait(Bgapi::AttclientReadByGroupType(connection, 1, 0xFFFF, primary))) {
                qDebug("Timed out waiting for service discovery");
                ResumeScan(wasScanning);
                return false;
            }
            for (const Service& service : Services()) {
                if (!SendAndWait(Bgapi::AttclientFindInformation(
                        connection, quint16(service.startHandle), quint16(service.endHandle)))) {
                    qDebug("Timed out waiting for characteristic discovery");
                    ResumeScan(wasScanning);
                    return false;
                }
            }
            discovered = true;
        }
        // A connection ends the dongle's scan.
        if (wasScanning)
            m_scanner.BgLibOutput(Bgapi::GapDiscover(1));
    }
    connected = true;
    lastSeenMs = DeviceClockMs();
    return true;
}

bool BLEDDevice::Disconnect()
{
    const int connection = m_connection;
    if (connection >= 0)
        m_scanner.BgLibOutput(Bgapi::ConnectionDisconnect(quint8(connection)));
    connected = false;
    lastSeenMs = DeviceClockMs();
    return true;
}

bool BLEDDevice::IsConnected()
{
    return m_connection >= 0 && connected;
}

bool BLEDDevice::HandleOf(std::uint32_t characteristicId, std::uint32_t& handle) const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    for (const Characteristic& characteristic : m_characteristics) {
        if (characteristic.id == characteristicId) {
            handle = characteristic.handle;
            return true;
        }
    }
    return false;
}

bool BLEDDevice::SetNotify(std::uint32_t characteristicId, bool on)
{
    // The configuration descriptor is taken to follow the value, and notifications are only
    // ever switched on.
    Q_UNUSED(on);
    std::uint32_t handle = 0;
    if (!HandleOf(characteristicId, handle))
        return false;
    m_scanner.BgLibOutput(Bgapi::AttclientWriteCommand(
        quint8(m_connection.load()), quint16(handle + 1), QByteArray("\x01\x00", 2)));
    return true;
}

bool BLEDDevice::SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                          bool flag)
{
    Q_UNUSED(flag);
    if (!connected)
        return false;
    std::uint32_t handle = 0;
    if (!HandleOf(characteristicId, handle)) {
        qCDebug(lcDongleDevice, "Could not find attribute handle for ID 0x%08x", characteristicId);
        return false;
    }
    length = std::max(length, 0);
    qCDebug(lcDongleDevice, "BLEDDevice::SendData: %d bytes, charID=0x%08x, attrHandle=%04x",
            length, characteristicId, handle);
    qCDebug(lcDongleDevice).noquote() << HexDump(data, length);
    m_scanner.BgLibOutput(
        Bgapi::AttclientWriteCommand(quint8(m_connection.load()), quint16(handle),
                                     QByteArray(reinterpret_cast<const char*>(data), length)));
    return true;
}

bool BLEDDevice::RecvDataReq(std::uint32_t characteristicId, int size)
{
    std::uint32_t handle = 0;
    if (!HandleOf(characteristicId, handle))
        return false;
    qCDebug(lcDongleDevice, "BLEDDevice::RecvDataReq: %d bytes, charID=0x%08x, attrHandle=%04x",
            size, characteristicId, handle);
    m_scanner.BgLibOutput(
        Bgapi::AttclientReadByHandle(quint8(m_connection.load()), quint16(handle)));
    return true;
}

bool BLEDDevice::OnData(std::uint32_t, const std::uint8_t*, int)
{
    return false;
}

void BLEDDevice::OnConnectionStatus(const Bgapi::ConnectionStatus& status)
{
    qCDebug(lcDongleDevice,
            "Connection Status: stat=%d, hnd=%d, bdaddr=%02x:%02x:%02x:%02x:%02x:%02x",
            status.flags, status.connection, status.address[5], status.address[4],
            status.address[3], status.address[2], status.address[1], status.address[0]);
    m_connection = status.connection;
    std::lock_guard<std::mutex> lock(m_replyMutex);
    if (!m_replied && (status.flags & ConnectedFlag) && (status.flags & CompletedFlag)) {
        m_replied = true;
        m_replyArrived.notify_all();
    }
}

void BLEDDevice::OnProcedureCompleted(const Bgapi::ProcedureCompleted& completed)
{
    qCDebug(lcDongleDevice, "Procedure Completed: connection=%d, result=0x%04x, chrhandle=0x%04x",
            completed.connection, completed.result, completed.handle);
    std::lock_guard<std::mutex> lock(m_replyMutex);
    if (!m_replied) {
        m_replied = true;
        m_replyArrived.notify_all();
    }
}

void BLEDDevice::OnGroupFound(const Bgapi::GroupFound& group)
{
    qCDebug(lcDongleDevice, "Group Found: connection=%d, start=0x%04x, end=0x%04x",
            group.connection, group.start, group.end);
    const std::uint32_t id = IdOf(Canonical(group.uuid));
    qCDebug(lcDongleDevice, "Service id = 0x%08x (%u)", id, id);
    if (!KeptService(id))
        return;
    std::lock_guard<std::mutex> lock(m_tableMutex);
    m_services.append({id, group.start, group.end});
}

void BLEDDevice::OnInformationFound(const Bgapi::InformationFound& information)
{
    qCDebug(lcDongleDevice, "Info Found: connection=%d, chrhandle=0x%04x", information.connection,
            information.handle);
    const QByteArray canonical = Canonical(information.uuid);
    const std::uint32_t id = IdOf(canonical);
    qCDebug(lcDongleDevice, "Char id = 0x%08x (%u)", id, id);
    if (!KeptCharacteristic(canonical, id))
        return;
    qCDebug(lcDongleDevice, "Add Characteristic: %08x", id);
    std::lock_guard<std::mutex> lock(m_tableMutex);
    m_characteristics.append({id, information.handle});
}

void BLEDDevice::OnAttributeValue(const Bgapi::AttributeValue& value)
{
    std::uint32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        for (const Characteristic& characteristic : m_characteristics) {
            if (characteristic.handle == value.handle) {
                id = characteristic.id;
                break;
            }
        }
    }
    if (id == 0) {
        qCDebug(lcDongleDevice, "Could not find characteristic ID for handle 0x%04x", value.handle);
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.value.constData());
    qCDebug(lcDongleDevice, "Attr Value: connection=%d, type=%d, hattr=0x%04x, charID=0x%08x",
            value.connection, value.type, value.handle, id);
    qCDebug(lcDongleDevice).noquote() << HexDump(bytes, value.value.size());
    DeliverToReceiver(
        [&](IBLEDeviceEvents& receiver) { receiver.OnData(id, bytes, value.value.size()); });
}

void BLEDDevice::OnAttributeRefused(quint16 result)
{
    DeliverToReceiver([&](IBLEDeviceEvents& receiver) { receiver.OnDeviceLost(result, result); });
}

void BLEDDevice::MarkDisconnected()
{
    m_connection = -1;
    connected = false;
}
