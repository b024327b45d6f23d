// Faux-USB setup packets.
#include "transports/ble/faux_usb_protocol.h"

#include <QtEndian>

namespace FauxUsbProtocol {

void EncodeSetup(std::uint8_t* out, std::uint8_t requestType, std::uint8_t request,
                 std::uint16_t value, std::uint16_t index, std::uint16_t length)
{
    out[0] = 81;
    out[1] = requestType;
    out[2] = request;
    qToLittleEndian<quint16>(value, out + 3);
    qToLittleEndian<quint16>(index, out + 5);
    qToLittleEndian<quint16>(length, out + 7);
}

} // namespace FauxUsbProtocol
