// The sensor's own logging and time synchronisation against the host clock.
#include "foundation/stopwatch.h"
#include "transports/ble/ble_logging.h"
#include "transports/ble/logging_protocol.h"
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QDateTime>
#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace SensorProtocol;

namespace {

constexpr int kLogWaitMs = 1000;
constexpr int kLogStatusWaitMs = 2000;
constexpr int kSyncWaitMs = 1000;

// The host clock of every sync, created with the first event that needs it.
ZStopwatch& SyncClock()
{
    static ZStopwatch clock;
    return clock;
}

} // namespace

bool VarnicBLEDriver::StartLogging(std::uint64_t startTimeMs, bool flag)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    std::uint8_t payload[9];
    for (int i = 0; i < 8; ++i)
        payload[i] = std::uint8_t(startTimeMs >> (8 * i));
    payload[8] = flag ? 1 : 0;
    return Exchange(0, LogStartCmd, payload, 9, "Error %d while starting logging");
}

bool VarnicBLEDriver::StopLogging()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return Exchange(0, LogStopCmd, nullptr, 0, "Error %d while stopping logging");
}

bool VarnicBLEDriver::DeleteLoggedData()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return Exchange(0, LogDeleteCmd, nullptr, 0, "Error %d while deleting logged data");
}

bool VarnicBLEDriver::GetLogStatus(bool& active, bool& newData, int& amount, int& capacity)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    const std::uint8_t record[2] = {LoggingProtocol::NewDataRecord, 1};
    newData = false;
    if (SendCommand(0, ReadNvrCmd, record, 2, true, 0) && WaitForResponse(kLogWaitMs) == 0)
        newData = ResponseData(data.data(), int(data.size())) == 1 && data[0] != 0;

    if (!SendCommand(0, LogStatusCmd, nullptr, 0, true, kLogStatusWaitMs))
        return false;
    LoggingProtocol::LogStatus status;
    if (!LoggingProtocol::ParseLogStatus(data.data(), ResponseData(data.data(), int(data.size())),
                                         status))
        return false;
    active = status.active;
    amount = status.amount;
    capacity = status.capacity;
    return true;
}

bool VarnicBLEDriver::StartSyncEvents(std::uint8_t count, std::uint32_t first, std::uint32_t second)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    m_syncOffset = -1;
    m_syncMax = 0;
    m_syncMin = 1000000;
    std::uint8_t payload[9];
    payload[0] = count;
    qToLittleEndian<quint32>(first, payload + 1);
    qToLittleEndian<quint32>(second, payload + 5);
    return SendCommand(0, SyncEventsCmd, payload, 9, true, kSyncWaitMs);
}

bool VarnicBLEDriver::SyncStartScan(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    const QByteArray bytes = name.toUtf8();
    return SendCommand(0, SyncStartScanCmd, bytes.constData(), bytes.size(), true, kSyncWaitMs);
}

bool VarnicBLEDriver::SyncStopScan()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return SendCommand(0, SyncStopScanCmd, nullptr, 0, true, kSyncWaitMs);
}

bool VarnicBLEDriver::SyncReadSystemTimestamp(std::uint32_t* first, std::uint32_t* second)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!SendCommand(0, SyncReadSystemTimestampCmd, nullptr, 0, true, kSyncWaitMs))
        return false;
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    if (ResponseData(data.data(), int(data.size())) != 8)
        return false;
    if (first)
        *first = qFromLittleEndian<quint32>(data.data());
    if (second)
        *second = qFromLittleEndian<quint32>(data.data() + 4);
    return true;
}

bool VarnicBLEDriver::SyncReadScanTimestamps(bool secondHalf, std::vector<std::uint32_t>& out)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    const std::uint8_t command =
        secondHalf ? SyncReadScanTimestampsSecondCmd : SyncReadScanTimestampsCmd;
    if (!SendCommand(0, command, nullptr, 0, true, kSyncWaitMs))
        return false;
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    if (ResponseData(data.data(), int(data.size())) != 16)
        return false;
    for (int i = 0; i < 4; ++i)
        out.push_back(qFromLittleEndian<quint32>(data.data() + 4 * i));
    return true;
}

void VarnicBLEDriver::OnSyncEvent(const std::uint8_t* data, int length)
{
    // The timestamp is four bytes; a shorter event carries none.
    if (length < 6)
        return;
    const int sequence = data[1];
    const std::uint32_t timestamp = qFromLittleEndian<quint32>(data + 2);
    const double now = SyncClock().Now();
    // The rounded counter taken modulo 2^32, whatever its sign or size.
    const double rounded = std::floor(now + 0.5);
    const double wrap = 4294967296.0;
    const auto host = std::uint32_t(rounded - wrap * std::floor(rounded / wrap));
    const int offset = LoggingProtocol::SyncOffset(timestamp, host);
    m_syncMax = std::max(m_syncMax.load(), offset);
    m_syncMin = std::min(m_syncMin.load(), offset);
    qCDebug(lcBlePackets, "Sync: seq=%d, tstamp=%d, hosttime=%d, offset = %d", sequence,
            int(timestamp & 0xFFFF), int(QDateTime::currentMSecsSinceEpoch() & 0xFFFF),
            m_syncOffset.load());
    if (sequence != 0)
        return;
    m_syncOffset = m_syncMax.load();
    if (IVarnicBLEDriverEvents* receiver = m_receiver.load())
        receiver->OnTimeSync();
}
