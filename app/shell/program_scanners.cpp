// The real scanners and adapter ports behind the hardware root's discovery.
#include "app/shell/program_scanners.h"

#include "transports/bluetooth/win_bt_scanner.h"
#include "transports/bluetooth/wisplet_usb_driver.h"
#include "transports/bridgeclient/ble_socket_scanner.h"
#include "transports/dongle/bled_scanner.h"
#include "transports/serial/system_serial_port.h"

IBTScanner* ProgramScanners::ClassicScanner()
{
    return WinBTScanner::Instance();
}

IBLEScanner* ProgramScanners::DongleScanner()
{
    return BLEDScanner::Instance();
}

IBLEScanner* ProgramScanners::BridgeScanner()
{
    return BLESocketScanner::Instance();
}

QStringList ProgramScanners::ListComPorts()
{
    return SerialPort::ListComPorts();
}

bool ProgramScanners::IsLinkNameOpen(const QString& name)
{
    const WispletUsbDriverMgr* links = WispletUsbDriverMgr::Current();
    return links && links->IsNameOpen(name);
}

BleBridgeState ProgramScanners::BridgeState()
{
    return BLESocketScanner::Instance()->State();
}

void ProgramScanners::DestroyScanners()
{
    WinBTScanner::Destroy();
    BLESocketScanner::DeleteInstance();
    BLEDScanner::DeleteInstance();
}
