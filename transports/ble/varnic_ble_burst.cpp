// Burst transfers between the host and a sensor's burst memory, and the flash commands that
// move burst memory into flash.
#include "transports/ble/burst_protocol.h"
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QDebug>
#include <QtEndian>
#include <chrono>
#include <cstring>
#include <thread>

using namespace SensorProtocol;

namespace {

constexpr int kWritePasses = 5;
constexpr int kReadResendRequests = 5;
constexpr int kMaxWriteFailures = 3;
constexpr int kDoneRequests = 3;
constexpr int kWriteDoneWaitMs = 1000;
constexpr int kReadDoneWaitMs = 3000;
constexpr int kWriteRetryPauseMs = 20;
constexpr int kEraseWaitMs = 5000;

} // namespace

int VarnicBLEDriver::BurstSize(bool forReading) const
{
    return BurstProtocol::BurstSize(m_largePackets, OverUsbBridge(),
                                    forReading ? m_recvPacketSize.load() : m_sendPacketSize.load());
}

bool VarnicBLEDriver::SendBurstStart(bool reading, int total, int payloadSize)
{
    std::uint8_t payload[4];
    payload[0] = reading ? 1 : 0;
    qToLittleEndian<quint16>(quint16(total), payload + 1);
    payload[3] = std::uint8_t(payloadSize);
    return SendCommand(0, StartBurstCmd, payload, 4, false, 0);
}

bool VarnicBLEDriver::SendBurstData(int index, const std::uint8_t* bytes, int count)
{
    if (count < 0 || count > BurstProtocol::MaxDataBytes || (count > 0 && !bytes))
        return false;
    std::uint8_t payload[1 + BurstProtocol::MaxDataBytes];
    payload[0] = std::uint8_t(index);
    if (count > 0)
        std::memcpy(payload + 1, bytes, std::size_t(count));
    return SendCommand(0, BurstDataCmd, payload, count + 1, false, 0);
}

bool VarnicBLEDriver::SendBurstDone(std::uint32_t mask)
{
    std::uint8_t payload[4];
    qToLittleEndian<quint32>(mask, payload);
    return SendCommand(0, BurstDoneCmd, payload, 4, false, 0);
}

void VarnicBLEDriver::BeginBurst(std::uint8_t* buffer, int total, int payloadSize)
{
    std::lock_guard<std::mutex> lock(m_responseMutex);
    m_burstBuffer = buffer;
    m_burstTotal = total;
    m_burstPayloadSize = payloadSize;
    m_burstWriting = buffer == nullptr;
    m_burstDone = false;
    m_burstChecksum = 0;
    m_burstMissing = BurstProtocol::FullMask(BurstProtocol::PacketCount(total, payloadSize));
}

void VarnicBLEDriver::EndBurst()
{
    // A late packet must never reach a buffer its caller has taken back.
    std::lock_guard<std::mutex> lock(m_responseMutex);
    m_burstBuffer = nullptr;
    m_burstTotal = 0;
    m_burstWriting = false;
}

bool VarnicBLEDriver::WaitBurstDone(int waitMs)
{
    std::unique_lock<std::mutex> lock(m_responseMutex);
    return m_responseArrived.wait_for(lock, std::chrono::milliseconds(waitMs),
                                      [this] { return m_burstDone; });
}

bool VarnicBLEDriver::WriteBurst(const std::uint8_t* data, int total)
{
    if (!data || total <= 0 || total > BurstProtocol::MaxTotal)
        return false;
    std::lock_guard<std::mutex> command(m_commandMutex);
    const int payloadSize = BurstProtocol::PayloadSize(m_sendPacketSize);
    const int packets = BurstProtocol::PacketCount(total, payloadSize);
    const std::uint32_t fullMask = BurstProtocol::FullMask(packets);
    // More packets than the mask has bits would leave some never accounted for.
    if (fullMask == 0)
        return false;
    BeginBurst(nullptr, total, payloadSize);
    struct Ending {
        VarnicBLEDriver* driver;
        ~Ending() { driver->EndBurst(); }
    } ending{this};

    if (!SendBurstStart(false, total, payloadSize)) {
        qDebug("Failed to start burst write transfer");
        return false;
    }
    for (int pass = 0; pass < kWritePasses; ++pass) {
        {
            std::lock_guard<std::mutex> lock(m_responseMutex);
            m_burstDone = false;
        }
        const std::uint32_t pending = m_burstMissing;
        int failures = 0;
        for (int index = 0; index < packets && failures < kMaxWriteFailures;) {
            if (!(pending & (std::uint32_t(1) << index))) {
                ++index;
                continue;
            }
            const int length = BurstProtocol::PacketLength(index, total, payloadSize);
            if (SendBurstData(index, data + index * payloadSize, length)) {
                failures = 0;
                ++index;
                continue;
            }
            ++failures;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWriteRetryPauseMs));
        }
        if (failures >= kMaxWriteFailures) {
            qDebug("Failed write burst transfer due to excessive BLE write failures");
            return false;
        }
        bool done = false;
        for (int request = 0; request < kDoneRequests && !done; ++request) {
            SendBurstDone(0);
            done = WaitBurstDone(kWriteDoneWaitMs);
        }
        if (!done) {
            qDebug("Failed write burst transfer due to DONE request not being received");
            return false;
        }
        const std::uint32_t missing = m_burstMissing & fullMask;
        if (missing == 0) {
            const std::uint16_t expected = BurstProtocol::Checksum(data, total);
            std::uint16_t device = 0;
            {
                std::lock_guard<std::mutex> lock(m_responseMutex);
                device = m_burstChecksum;
            }
            if (BurstProtocol::ChecksumMatches(device, expected))
                return true;
            qDebug("Failed write burst transfer due to checksum failure: %04x/%04x", device,
                   expected);
            return false;
        }
        qDebug("Not all burst packets made it to the device.  Retrying: 0x%08x/%08x", missing,
               fullMask);
    }
    return false;
}

bool VarnicBLEDriver::ReadBurst(std::uint8_t* buffer, int total)
{
    if (!buffer || total <= 0 || total > BurstProtocol::MaxTotal)
        return false;
    std::lock_guard<std::mutex> command(m_commandMutex);
    const int payloadSize = BurstProtocol::PayloadSize(m_recvPacketSize);
    const std::uint32_t fullMask =
        BurstProtocol::FullMask(BurstProtocol::PacketCount(total, payloadSize));
    if (fullMask == 0)
        return false;
    BeginBurst(buffer, total, payloadSize);
    struct Ending {
        VarnicBLEDriver* driver;
        ~Ending() { driver->EndBurst(); }
    } ending{this};

    if (!SendBurstStart(true, total, payloadSize)) {
        qDebug("Failed to start burst read transfer");
        return false;
    }
    for (int requests = 0;; ++requests) {
        if (!WaitBurstDone(kReadDoneWaitMs)) {
            qDebug("Failed read burst transfer due to DONE request not being received");
            return false;
        }
        const std::uint32_t missing = m_burstMissing;
        if (missing == 0)
            return true;
        // Every resend request has been answered and packets are still missing: the buffer
        // holds holes, so the read fails rather than hand them out as data.
        if (requests == kReadResendRequests) {
            qDebug("Failed read burst transfer due to missing packets: 0x%08x/%08x", missing,
                   fullMask);
            return false;
        }
        qDebug("Not all burst packets made it from the device.  Retrying: 0x%08x/%08x", missing,
               fullMask);
        {
            std::lock_guard<std::mutex> lock(m_responseMutex);
            m_burstDone = false;
        }
        if (!SendBurstDone(0)) {
            qDebug("Failed to request resending of missing packets for burst read transfer");
            return false;
        }
    }
}

void VarnicBLEDriver::OnBurstData(const std::uint8_t* data, int length)
{
    const int count = length - 2;
    std::lock_guard<std::mutex> lock(m_responseMutex);
    if (m_burstTotal == 0 || !m_burstBuffer || count < 1 || count > m_burstPayloadSize)
        return;
    // The device numbers packets in five bits; a packet counts as received only when it
    // filled its whole share of the block: a short one would leave bytes the read then hands
    // out as data.
    const int index = data[1] & 31;
    if (count != BurstProtocol::PacketLength(index, m_burstTotal, m_burstPayloadSize))
        return;
    std::memcpy(m_burstBuffer + index * m_burstPayloadSize, data + 2, std::size_t(count));
    m_burstMissing &= ~(std::uint32_t(1) << index);
}

void VarnicBLEDriver::OnBurstDone(const std::uint8_t* data, int length)
{
    if (length < 7)
        return;
    std::lock_guard<std::mutex> lock(m_responseMutex);
    if (m_burstWriting)
        m_burstMissing = qFromLittleEndian<quint32>(data + 1);
    m_burstChecksum = qFromLittleEndian<quint16>(data + 5);
    m_burstDone = true;
    m_responseArrived.notify_one();
}

bool VarnicBLEDriver::EraseFlash(std::uint32_t address, int count, std::uint8_t option)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    std::uint8_t payload[7];
    qToLittleEndian<quint32>(address, payload);
    qToLittleEndian<quint16>(quint16(count), payload + 4);
    payload[6] = option;
    if (!SendCommand(0, EraseFlashCmd, payload, 7, true, 0))
        return false;
    const int error = WaitForResponse(kEraseWaitMs);
    if (error != 0) {
        qDebug("Error %d erasing flash", error);
        return false;
    }
    return true;
}

bool VarnicBLEDriver::XferBurstRam(bool readFlash, int location, std::uint32_t address, int count,
                                   int& result)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    result = 0;
    std::uint8_t payload[7];
    payload[0] = std::uint8_t((location & 0x0F) | (readFlash ? 0x80 : 0));
    qToLittleEndian<quint32>(address, payload + 1);
    qToLittleEndian<quint16>(quint16(count), payload + 5);
    if (!Exchange(0, XferBurstRamCmd, payload, 7, "Error %d reading flash into RAM"))
        return false;
    std::uint8_t data[2] = {};
    if (ResponseData(data, 2) >= 2)
        result = qFromLittleEndian<quint16>(data);
    return true;
}
