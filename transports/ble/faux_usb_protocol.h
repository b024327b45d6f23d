// The byte level of vendor requests carried over the sensor protocol as "faux USB": the setup
// packet, the pieces of OUT data, IN data numbered by packet, and the limits a request keeps.
#pragma once

#include <cstdint>

namespace FauxUsbProtocol {

constexpr std::uint8_t RequestTypeIn = 0xC0;
constexpr std::uint8_t RequestTypeOut = 0x40;
constexpr int SetupBytes = 9;
// Data bytes of one OUT data packet.
constexpr int OutPieceBytes = 19;
// IN packets are numbered in one byte.
constexpr int MaxInPackets = 256;
// Sequence numbers one resend request names at most.
constexpr int MaxResendNumbers = 17;
constexpr int MaxLength = 0xFFFF;

// Data bytes of every IN packet but the last, for a link's receive packet size.
constexpr int InPacketData(int recvPacketSize)
{
    return recvPacketSize > 2 ? recvPacketSize - 2 : 1;
}
constexpr int InPacketCount(int length, int recvPacketSize)
{
    return length <= 0 ? 0
                       : (length + InPacketData(recvPacketSize) - 1) / InPacketData(recvPacketSize);
}
// Bytes IN packet `sequence` of a transfer of `length` bytes must bring; 0 past the end.
constexpr int InPacketLength(int sequence, int length, int recvPacketSize)
{
    const int from = sequence * InPacketData(recvPacketSize);
    if (sequence < 0 || from >= length)
        return 0;
    return length - from < InPacketData(recvPacketSize) ? length - from
                                                         : InPacketData(recvPacketSize);
}
// The longest IN request whose packets the one-byte sequence numbers can tell apart.
constexpr int MaxInLength(int recvPacketSize)
{
    return MaxInPackets * InPacketData(recvPacketSize) < MaxLength
               ? MaxInPackets * InPacketData(recvPacketSize)
               : MaxLength;
}

void EncodeSetup(std::uint8_t* out, std::uint8_t requestType, std::uint8_t request,
                 std::uint16_t value, std::uint16_t index, std::uint16_t length);

} // namespace FauxUsbProtocol
