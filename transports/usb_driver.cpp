// The base behaviour of the USB driver: nothing works until a transport overrides it.
#include "transports/usb_driver.h"

#include <QtEndian>

UsbDriver::~UsbDriver() = default;

bool UsbDriver::VendorRequestIn(quint8, quint16, quint16, void*, int, int*)
{
    return false;
}

bool UsbDriver::VendorRequestOut(quint8, quint16, quint16, const void*, int)
{
    return false;
}

bool UsbDriver::BulkRead(quint8, void*, int, int*)
{
    return false;
}

bool UsbDriver::BulkWrite(quint8, const void*, int, int*)
{
    return false;
}

bool UsbDriver::ResetPipe(quint8)
{
    return false;
}

bool UsbDriver::AbortPipe(quint8)
{
    return false;
}

bool UsbDriver::SetPipeTimeout(quint8, int)
{
    return false;
}

int UsbDriver::RequestProductId()
{
    unsigned char answer[2] = {0, 0};
    int actual = 0;
    if (!VendorRequestIn(0xED, 0, 0, answer, int(sizeof answer), &actual) || actual != 2)
        return -1;
    return qFromLittleEndian<quint16>(answer);
}
