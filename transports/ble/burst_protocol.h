// The arithmetic of burst transfers: how a block is cut into numbered packets for a link's
// packet size, the missing-packet mask, the block checksum and the block size callers use.
#pragma once

#include <cstdint>

namespace BurstProtocol {

// The largest block one transfer carries.
constexpr int MaxTotal = 1024;
// The missing mask has a bit per packet and the device's index five bits.
constexpr int MaxPackets = 31;
// The largest data packet a plain sender passes on.
constexpr int MaxDataBytes = 144;

// Data bytes per packet for a link whose packets carry `packetSize` bytes.
int PayloadSize(int packetSize);
int PacketCount(int total, int payloadSize);
// Bytes the last packet carries (a full payload when the block divides evenly).
int LastPacketLength(int total, int payloadSize);
// Bytes packet `index` carries; 0 for an index past the block.
int PacketLength(int index, int total, int payloadSize);
// One bit per packet; 0 for a count the mask cannot hold.
std::uint32_t FullMask(int packets);
// The sum of the bytes modulo 65536.
std::uint16_t Checksum(const std::uint8_t* data, int length);
// The device reports the complement of the sum it computed.
constexpr bool ChecksumMatches(std::uint16_t device, std::uint16_t sum)
{
    return device == std::uint16_t(sum ^ 0xFFFF);
}
// The block size callers cut their transfers into.
int BurstSize(bool largePackets, bool overUsbBridge, int packetSize);

} // namespace BurstProtocol
