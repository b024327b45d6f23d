// The byte level of the maker's Bluetooth LE sensor protocol: characteristic ids, command and
// event codes, the generic response's data length, the connection-information and firmware
// answers, packet sizes, and the trace texts that name packets.
#pragma once

#include <QString>
#include <cstdint>

namespace SensorProtocol {

// Characteristic kinds, the low byte of a characteristic id 0x4A00CCKK.
enum CharacteristicKind : std::uint8_t {
    DeviceInfo = 0x01,
    CommandChar = 0x02,
    ResponseChar = 0x03,
    SampleChar = 0x04,
    AckChar = 0x05,
};

constexpr std::uint32_t MakerIdBase = 0x4A000000u;

constexpr std::uint32_t CharacteristicFor(int channelCode, std::uint8_t kind)
{
    return MakerIdBase | std::uint32_t(channelCode & 0xFF) << 8 | kind;
}
constexpr int ChannelCodeOf(std::uint32_t id)
{
    return int((id >> 8) & 0xFF);
}
constexpr std::uint8_t KindOf(std::uint32_t id)
{
    return std::uint8_t(id & 0xFF);
}
constexpr bool IsMakerId(std::uint32_t id)
{
    return (id >> 24) == 0x4A;
}

enum Command : std::uint8_t {
    NoOp = 0,
    SetSamplePeriodCmd = 1,
    SetSampleSizeCmd = 2,
    WriteDeviceName = 3,
    ReadDeviceName = 4,
    ReadOneSampleCmd = 5,
    StartSamplingCmd = 6,
    StopSamplingCmd = 7,
    RequestSensorIdCmd = 8,
    StartBurstCmd = 9,
    BurstDataCmd = 10,
    BurstDoneCmd = 11,
    EraseFlashCmd = 13,
    XferBurstRamCmd = 14,
    PelmorSpiCmd = 15,
    DoFirmwareUpgradeCmd = 16,
    DisconnectRequest = 17,
    Unnamed18 = 18,
    DetectSpiSensorCmd = 19,
    Unnamed20 = 20,
    GetFirmwareVersionCmd = 21,
    Unnamed22 = 22,
    Unnamed24 = 24,
    LogStartCmd = 25,
    LogStopCmd = 32,
    LogDeleteCmd = 33,
    LogStatusCmd = 34,
    WriteNvrCmd = 36,
    ReadNvrCmd = 37,
    DeleteNvrCmd = 38,
    GetConnectionInfoCmd = 39,
    SetRangeCmd = 40,
    SetTriggerModeCmd = 41,
    AccessoryExchange = 42,
    SelectAccessoryPort = 43,
    LoadFlashCalibrationCmd = 44,
    EnableRawDataCmd = 45,
    SyncStartScanCmd = 46,
    SyncStopScanCmd = 47,
    SyncEventsCmd = 48,
    SyncReadSystemTimestampCmd = 50,
    SyncReadScanTimestampsCmd = 51,
    SyncReadScanTimestampsSecondCmd = 52,
    AccessorySerialCmd = 53,
    Unnamed54 = 54,
    DeviceControlCmd = 55,
    Unnamed56 = 56,
    Unnamed57 = 57,
    SetCompressionCmd = 58,
    Unnamed59 = 59,
    TestPacketSize = 72,
    SetPacketSize = 73,
    FauxUsbSetupCmd = 81,
    FauxUsbOutCmd = 82,
    FauxUsbResendCmd = 85,
};

enum Event : std::uint8_t {
    BurstDataEvent = 10,
    BurstDoneEvent = 11,
    FauxUsbInEvent = 83,
    FauxUsbStatusEvent = 84,
    TimeSyncEvent = 129,
    SensorIdEvent = 130,
    DeviceErrorEvent = 131,
    BatteryEvent = 133,
    BurstBeginEvent = 134,
    BurstEndEvent = 135,
    AccessoryDetectEvent = 136,
    GenericResponse = 192,
};

// Every link carries at least this much.
constexpr int MinimumPacketSize = 20;
// What the host asks for and a large-packet device answers with.
constexpr int LargePacketSize = 140;
// Room for the data of the longest generic response.
constexpr int ResponseDataCapacity = 144;

// Data bytes of a generic response of n bytes: n - 3 for 4 <= n <= 143, else none.
int ResponseDataLength(int packetLength);

// A packet size as the device reports it; below the minimum any link carries, the minimum.
// Sets `raised` when the reported value was replaced.
int UsablePacketSize(int reported, bool* raised = nullptr);

struct ConnectionInfo {
    bool connected = false;
    std::uint32_t uniqueId = 0;
    bool longForm = false;
    int recvPacketSize = MinimumPacketSize;
    int sendPacketSize = MinimumPacketSize;
    int intervalMs = 0;
    std::uint16_t extra = 0;
};
// The answer to command 39; false (nothing taken) below 4 data bytes.
bool ParseConnectionInfo(const std::uint8_t* data, int length, ConnectionInfo& out);

struct FirmwareVersion {
    int major = 0;
    int minor = 0;
    QString text;
};
// The answer to command 21: major, minor, then text up to a zero byte or the data's end.
bool ParseFirmwareVersion(const std::uint8_t* data, int length, FirmwareVersion& out);

// The packet trace's line naming a command packet (sent on a channel code) or a response or
// event packet.
QString DescribeCommand(int channelCode, const std::uint8_t* packet, int length);
QString DescribeResponseOrEvent(const std::uint8_t* packet, int length);

} // namespace SensorProtocol
