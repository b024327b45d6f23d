// Packet arithmetic of burst transfers.
#include "transports/ble/burst_protocol.h"

namespace BurstProtocol {

int PayloadSize(int packetSize)
{
    if (packetSize <= 20)
        return 16;
    if (packetSize > 130)
        return 128;
    return packetSize - 2;
}

int PacketCount(int total, int payloadSize)
{
    if (total <= 0 || payloadSize <= 0)
        return 0;
    return (total + payloadSize - 1) / payloadSize;
}

int LastPacketLength(int total, int payloadSize)
{
    if (total <= 0 || payloadSize <= 0)
        return 0;
    const int rest = total % payloadSize;
    return rest == 0 ? payloadSize : rest;
}

int PacketLength(int index, int total, int payloadSize)
{
    const int packets = PacketCount(total, payloadSize);
    if (index < 0 || index >= packets)
        return 0;
    return index == packets - 1 ? LastPacketLength(total, payloadSize) : payloadSize;
}

std::uint32_t FullMask(int packets)
{
    if (packets <= 0 || packets > MaxPackets)
        return 0;
    return (std::uint32_t(1) << packets) - 1;
}

std::uint16_t Checksum(const std::uint8_t* data, int length)
{
    std::uint32_t sum = 0;
    for (int i = 0; data && i < length; ++i)
        sum += data[i];
    return std::uint16_t(sum);
}

int BurstSize(bool largePackets, bool overUsbBridge, int packetSize)
{
    if (!largePackets || overUsbBridge)
        return 256;
    if (packetSize > 65)
        return 1024;
    if (packetSize > 33)
        return 512;
    return 256;
}

} // namespace BurstProtocol
