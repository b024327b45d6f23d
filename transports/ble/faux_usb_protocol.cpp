// Faux-USB setup packets.
#include "transports/ble/faux_usb_protocol.h"

namespace FauxUsbProtocol {

void EncodeSetup(std::uint8_t* out, std::uint8_t requestType, std::uint8_t request,
                 std::uint16_t value, std::uint16_t index, std::uint16_t length)
{
    out[0] = 81;
    out[1] = requestType;
    out[2] = request;
    out[3] = std::uint8_t(value);
    out[4] = std::uint8_t(value >> 8);
    out[5] = std::uint8_t(index);
    out[6] = std::uint8_t(index >> 8);
    out[7] = std::uint8_t(length);
    out[8] = std::uint8_t(length >> 8);
}

} // namespace FauxUsbProtocol
