// Log status answers.
#include "transports/ble/logging_protocol.h"

#include <QtEndian>

namespace LoggingProtocol {

bool ParseLogStatus(const std::uint8_t* data, int length, LogStatus& out)
{
    if (!data || length < 4)
        return false;
    out.active = (data[0] & 1) != 0;
    out.amount = data[1] | data[2] << 8 | data[3] << 16;
    out.capacity = length < 6 ? DefaultCapacity : qFromLittleEndian<quint16>(data + 4) * 1024;
    return true;
}

} // namespace LoggingProtocol
