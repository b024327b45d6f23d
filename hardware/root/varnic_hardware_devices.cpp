// Device arrival and removal, Bluetooth device lists and scanning, serial detection, reset and
// sleep. The root answers these as an idle root without devices until their handling joins it:
// nothing is created, nothing is refused, and every list stays empty.
#include "hardware/root/varnic_hardware.h"

#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"

bool VarnicHardware::OnDriverAdded(UsbDriver* driver)
{
    OnUsbDeviceArrived(driver);
    return true;
}

bool VarnicHardware::OnDriverRemoved(UsbDriver* driver)
{
    Q_UNUSED(driver);
    return true;
}

void VarnicHardware::OnUsbDeviceArrived(UsbDriver* driver)
{
    Q_UNUSED(driver);
}

bool VarnicHardware::ReclaimUsbDevice(VarnicInterface* interface)
{
    Q_UNUSED(interface);
    return false;
}

bool VarnicHardware::QueryConnectAndHarvest(Kestrom::IInterface* interface, bool poll, bool& asked)
{
    Q_UNUSED(interface);
    Q_UNUSED(poll);
    asked = false;
    return true;
}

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
