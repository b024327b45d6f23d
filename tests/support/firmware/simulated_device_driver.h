// A USB driver straight onto a simulated device model, without a host: for tests that drive a
// boot loader model request by request. It can be pulled out: from then on every request
// fails, as for a device unplugged mid-write.
#pragma once

#include "platform/usb/simulated_usb.h"
#include "transports/usb_driver.h"

#include <memory>

namespace TestSupport {

class SimulatedDeviceDriver : public UsbDriver {
public:
    explicit SimulatedDeviceDriver(std::shared_ptr<Platform::SimulatedUsbDevice> device)
        : m_device(std::move(device))
    {
    }

    int VendorId() const override { return m_device->VendorId(); }
    int ProductId() const override { return m_device->ProductId(); }
    int TransportKind() const override { return DirectTransport; }
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        int got = 0;
        const bool ok = !unplugged && m_device->ControlTransfer(0xC0, request, value, index, buffer,
                                                                length, &got, m_call);
        if (actual)
            *actual = ok ? got : 0;
        return ok;
    }
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override
    {
        int got = 0;
        return !unplugged && m_device->ControlTransfer(0x40, request, value, index,
                                                       const_cast<void*>(buffer),
                                                       buffer ? length : 0, &got, m_call);
    }
    bool BulkWrite(quint8 endpoint, const void* buffer, int length, int* actual) override
    {
        int got = 0;
        if (unplugged ||
            !m_device->BulkTransfer(endpoint, const_cast<void*>(buffer), length, &got, m_call))
            return false;
        if (actual)
            *actual = got;
        return true;
    }

    bool unplugged = false;

private:
    // Answers at once; a model that would wait is told its time is up.
    class ImmediateCall : public Platform::SimulatedUsbCall {
    public:
        unsigned TimeoutMs() const override { return 0; }
        bool WaitUntil(const std::function<bool()>& ready, int) override { return ready(); }
        bool Delay(int) override { return true; }
    };

    std::shared_ptr<Platform::SimulatedUsbDevice> m_device;
    ImmediateCall m_call;
};

} // namespace TestSupport
