// A driver as the wireless transports present one: it reports itself as tunnelled and carries
// only vendor requests, forwarding them to a direct driver underneath.
#pragma once

#include "transports/usb_driver.h"

class TunnelledDriver : public UsbDriver {
public:
    explicit TunnelledDriver(UsbDriver* inner) : m_inner(inner) {}

    int VendorId() const override { return m_inner->VendorId(); }
    int ProductId() const override { return m_inner->ProductId(); }
    int TransportKind() const override { return TunnelledTransport; }

    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        return m_inner->VendorRequestIn(request, value, index, buffer, length, actual);
    }

    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override
    {
        return m_inner->VendorRequestOut(request, value, index, buffer, length);
    }

    bool SetPipeTimeout(quint8 endpoint, int milliseconds) override
    {
        return m_inner->SetPipeTimeout(endpoint, milliseconds);
    }

private:
    UsbDriver* m_inner;
};
