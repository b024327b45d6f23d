// The program's Bluetooth scanners and serial port list as the hardware root reaches them.
// Each scanner is made on first use, the bridge program's with it.
#pragma once

#include "hardware/services/hardware_services.h"

class ProgramScanners : public IHardwareScanners {
public:
    IBTScanner* ClassicScanner() override;
    IBLEScanner* DongleScanner() override;
    IBLEScanner* BridgeScanner() override;
    QStringList ListComPorts() override;
    bool IsLinkNameOpen(const QString& name) override;
    void DestroyScanners() override;
    BleBridgeState BridgeState() override;
};
