// Vendor requests to a USB-style device inside a Bluetooth LE sensor, carried as faux-USB
// packets: the setup, OUT data in pieces, IN data by sequence number with resends of what did
// not arrive, and the closing status.
#include "transports/ble/faux_usb_protocol.h"
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstring>

using namespace SensorProtocol;

namespace {

constexpr int kFauxStatusWaitMs = 1000;

} // namespace

bool VarnicBLEDriver::SendFauxUsbSetup(std::uint8_t requestType, std::uint8_t request,
                                       std::uint16_t value, std::uint16_t index, int length)
{
    std::uint8_t setup[FauxUsbProtocol::SetupBytes];
    FauxUsbProtocol::EncodeSetup(setup, requestType, request, value, index, std::uint16_t(length));
    return SendPacket(0, CommandChar, setup, FauxUsbProtocol::SetupBytes, false);
}

int VarnicBLEDriver::WaitFauxUsb(int waitMs)
{
    std::unique_lock<std::mutex> lock(m_responseMutex);
    m_responseArrived.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [this] { return m_fauxDone; });
    return m_fauxDone ? m_fauxStatus : -1;
}

void VarnicBLEDriver::EndFauxUsb()
{
    // IN packets that arrive late must never reach a buffer the caller has taken back.
    std::lock_guard<std::mutex> lock(m_responseMutex);
    m_fauxDirection = FauxUsbDirection::None;
    m_fauxBuffer = nullptr;
    m_fauxExpected = 0;
}

int VarnicBLEDriver::FauxUsbRequestIn(std::uint8_t request, std::uint16_t value,
                                      std::uint16_t index, std::uint8_t* buffer, int length,
                                      int& actual)
{
    actual = 0;
    // Sequence numbers are one byte: a longer request could not tell its packets apart.
    if (length < 0 || length > FauxUsbProtocol::MaxInLength(m_recvPacketSize) ||
        (length > 0 && !buffer))
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_responseMutex);
        m_fauxDirection = FauxUsbDirection::In;
        m_fauxBuffer = buffer;
        m_fauxExpected = length;
        m_fauxActual = 0;
        m_fauxStatus = -1;
        m_fauxDone = false;
        m_fauxInBytes.fill(0);
    }
    struct Ending {
        VarnicBLEDriver* driver;
        ~Ending() { driver->EndFauxUsb(); }
    } ending{this};
    if (!Device())
        return -1;
    if (!SendFauxUsbSetup(FauxUsbProtocol::RequestTypeIn, request, value, index, length))
        return -1;
    const int status = WaitFauxUsb(length + kFauxStatusWaitMs);
    std::lock_guard<std::mutex> lock(m_responseMutex);
    actual = std::clamp(m_fauxActual, 0, length);
    return status;
}

int VarnicBLEDriver::FauxUsbRequestOut(std::uint8_t request, std::uint16_t value,
                                       std::uint16_t index, const std::uint8_t* data, int length)
{
    if (length < 0 || length > FauxUsbProtocol::MaxLength || (length > 0 && !data))
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_responseMutex);
        m_fauxDirection = FauxUsbDirection::Out;
        m_fauxBuffer = nullptr;
        m_fauxExpected = length;
        m_fauxActual = 0;
        m_fauxStatus = -1;
        m_fauxDone = false;
    }
    struct Ending {
        VarnicBLEDriver* driver;
        ~Ending() { driver->EndFauxUsb(); }
    } ending{this};
    if (!Device())
        return -1;
    if (!SendFauxUsbSetup(FauxUsbProtocol::RequestTypeOut, request, value, index, length))
        return -1;
    std::uint8_t piece[1 + FauxUsbProtocol::OutPieceBytes];
    piece[0] = FauxUsbOutCmd;
    for (int at = 0; at < length; at += FauxUsbProtocol::OutPieceBytes) {
        const int count = std::min(FauxUsbProtocol::OutPieceBytes, length - at);
        std::memcpy(piece + 1, data + at, std::size_t(count));
        if (!SendPacket(0, CommandChar, piece, count + 1, false))
            return -1;
    }
    return WaitFauxUsb(kFauxStatusWaitMs);
}

void VarnicBLEDriver::OnFauxUsbIn(const std::uint8_t* data, int length)
{
    const int count = length - 2;
    if (count <= 0)
        return;
    const int sequence = data[1];
    const int at = sequence * FauxUsbProtocol::InPacketData(m_recvPacketSize);
    std::lock_guard<std::mutex> lock(m_responseMutex);
    if (m_fauxDirection != FauxUsbDirection::In || !m_fauxBuffer || at + count > m_fauxExpected)
        return;
    std::memcpy(m_fauxBuffer + at, data + 2, std::size_t(count));
    std::uint16_t& brought = m_fauxInBytes[std::size_t(sequence)];
    brought = std::max(brought, std::uint16_t(count));
}

void VarnicBLEDriver::OnFauxUsbStatus(const std::uint8_t* data, int length)
{
    if (length < 4)
        return;
    const int status = data[1];
    const int reported = qFromLittleEndian<quint16>(data + 2);
    std::uint8_t resend[1 + FauxUsbProtocol::MaxResendNumbers];
    int missing = 0;
    {
        std::lock_guard<std::mutex> lock(m_responseMutex);
        if (m_fauxDirection == FauxUsbDirection::None || m_fauxDone)
            return;
        if (m_fauxDirection == FauxUsbDirection::In) {
            // More than was asked for cannot be in the caller's buffer.
            if (reported > m_fauxExpected) {
                qDebug("Faux USB status reports %d bytes for a request of %d", reported,
                       m_fauxExpected);
                m_fauxStatus = -1;
                m_fauxActual = 0;
                m_fauxDone = true;
                m_responseArrived.notify_one();
                return;
            }
            const int packets = FauxUsbProtocol::InPacketCount(reported, m_recvPacketSize);
            for (int s = 0; s < packets && missing < FauxUsbProtocol::MaxResendNumbers; ++s) {
                // A short packet that is not the last left bytes of the caller's buffer
                // unfilled: it is missing until it comes whole.
                if (m_fauxInBytes[std::size_t(s)] <
                    FauxUsbProtocol::InPacketLength(s, reported, m_recvPacketSize))
                    resend[1 + missing++] = std::uint8_t(s);
            }
        }
        if (missing == 0) {
            // OUT data is not numbered: its status has nothing to check.
            m_fauxStatus = status;
            m_fauxActual = std::min(reported, m_fauxExpected);
            m_fauxDone = true;
            m_responseArrived.notify_one();
            return;
        }
    }
    resend[0] = FauxUsbResendCmd;
    SendPacket(0, CommandChar, resend, missing + 1, false);
}
