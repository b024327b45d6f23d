// Bluetooth device lists and scanning, serial detection, reset and sleep. The root answers these
// as a root without serial ports and Bluetooth scanners until their handling joins it: nothing
// is found and every list stays empty.
#include "hardware/root/varnic_hardware.h"

#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"

void VarnicHardware::DetectSerialInterface() {}

void VarnicHardware::ResetHardware() {}

void VarnicHardware::EnterSleep() {}

void VarnicHardware::LeaveSleep() {}

void VarnicHardware::ClearNumberList(QList<qint32>& numbers)
{
    Q_UNUSED(numbers);
}

void VarnicHardware::GetAvailableDevices(Kestrom::IInterface* filter,
                                         QList<AvailableDevice>& devices)
{
    Q_UNUSED(filter);
    Q_UNUSED(devices);
}

bool VarnicHardware::StartBleScan()
{
    return false;
}

bool VarnicHardware::StopBleScan()
{
    return false;
}

bool VarnicHardware::OpenPairedBluetoothDevices()
{
    return false;
}

bool VarnicHardware::CloseAllUsbDevices()
{
    return true;
}

bool VarnicHardware::HasStandardBleInterface()
{
    for (VarnicInterface* interface : m_interfaces) {
        if (interface && interface->GetKind() == 24)
            return true;
    }
    return false;
}
