// The program's Bluetooth scanners, serial port list and USB-to-serial adapter ports as the
// hardware root reaches them. Each scanner is made on first use, the bridge program's with it.
#pragma once

#include "hardware/root/hardware_services.h"

class ProgramScanners : public IHardwareScanners {
public:
    IBTScanner* ClassicScanner() override;
    IBLEScanner* DongleScanner() override;
    IBLEScanner* BridgeScanner() override;
    QStringList ListComPorts() override;
    bool IsLinkNameOpen(const QString& name) override;
    void DestroyScanners() override;
};

class ProgramUsbSerialPorts : public IUsbSerialPorts {
public:
    ISerialPort* Open(UsbDriver* device) override;
    bool IsBoundTo(ISerialPort* port, UsbDriver* device) override;
    void Destroy(ISerialPort* port) override;
};
