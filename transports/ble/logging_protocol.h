// The byte level of a sensor's own logging and of time synchronisation: the log status
// answer and the phase of the device clock against the host clock.
#pragma once

#include <cstdint>

namespace LoggingProtocol {

// The non-volatile record whose non-zero byte means "new logged data".
constexpr std::uint8_t NewDataRecord = 0x1F;
// What a device that does not report its capacity holds.
constexpr int DefaultCapacity = 131072;

struct LogStatus {
    bool active = false;
    int amount = 0;
    int capacity = DefaultCapacity;
};
// The answer to the log status command; false below four data bytes (out untouched).
bool ParseLogStatus(const std::uint8_t* data, int length, LogStatus& out);

// The device clock's phase against the host's, both in milliseconds, modulo 2048.
constexpr int SyncOffset(std::uint32_t deviceTimestamp, std::uint32_t hostMs)
{
    return int((((deviceTimestamp / 100) & 0x7FF) - hostMs) & 0x7FF);
}

} // namespace LoggingProtocol
