// The maker's USB-to-serial adapter as the hardware root reaches its ports: each adapter device
// becomes one port with its data thread running, on which the legacy interfaces are looked for.
#pragma once

#include "hardware/services/hardware_services.h"

class UsbSerialAdapterPorts : public IUsbSerialPorts {
public:
    ISerialPort* Open(UsbDriver* device) override;
    bool IsBoundTo(ISerialPort* port, UsbDriver* device) override;
    void Destroy(ISerialPort* port) override;
};
