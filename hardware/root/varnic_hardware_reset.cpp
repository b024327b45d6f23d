// The hardware reset and the release operations it shares with shut-down: parked interfaces,
// sensors without a channel, removed sensors and outputs, devices and scanner handlers.
#include "hardware/root/varnic_hardware.h"

#include "hardware/model/interface_kinds.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_output.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/services/hardware_services.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/usb_driver_mgr_list.h"

#include <utility>

void VarnicHardware::ResetHardware()
{
    if (m_sampling)
        StopSampling(false, false);
    m_triggerState.Reset();
    DestroyPelmorDigitalInterface();
    ClearUnconnectedSensors();

    m_tearingDown = true;
    const QStringList names = m_rememberedNames;
    for (int i = m_interfaces.size() - 1; i >= 0; --i) {
        VarnicInterface* interface = m_interfaces[i];
        if (interface && interface->GetKind() < FirstWirelessKind) {
            Kestrom::InterfaceRemovedEventArgs args(interface, false);
            InterfaceRemoved.Raise(*this, args);
            interface->ResetInterface();
            interface->SetDriver(nullptr);
            interface->SetSerialPort(nullptr);
        }
        m_interfaces.removeAt(i);
        delete interface;
    }
    m_tearingDown = false;
    ReleaseParkedInterfaces();

    m_varnicDigitalInterface.reset();
    ClearRemovedSensors();
    ClearRemovedOutputs();
    ReleaseAllDevices();
    DetachScannerHandlers();

    m_interfaces.clear();
    ClearPendingReattach();
    delete std::exchange(m_specialSensor, nullptr);

    // A reset keeps the legacy interface in place: its device sits on a port, not on USB.
    if (m_currentHardwareType == InterfaceKinds::Brevo ||
        m_currentHardwareType == InterfaceKinds::Corvi)
        CreateInterface(m_currentHardwareType, 0);

    HardwareReset.Raise(*this);
    ScheduleOnBoardInterface();
    m_rememberedNames = names;
}

void VarnicHardware::ReleaseParkedInterfaces()
{
    while (!m_parkedInterfaces.isEmpty()) {
        VarnicInterface* interface = m_parkedInterfaces.takeFirst();
        if (!interface)
            continue;
        interface->ResetInterface();
        if (interface->GetKind() < FirstWirelessKind) {
            Kestrom::InterfaceRemovedEventArgs args(interface, false);
            InterfaceRemoved.Raise(*this, args);
        }
        delete interface;
    }
}

void VarnicHardware::ClearUnconnectedSensors()
{
    while (!m_unconnectedSensors.isEmpty()) {
        VarnicSensor* sensor = m_unconnectedSensors.takeFirst();
        if (!sensor)
            continue;
        sensor->ClearMeasurements(false);
        m_removedSensors.remove(sensor);
        Kestrom::SensorEventArgs args(sensor);
        SensorRemoved.Raise(*this, args);
        delete sensor;
    }
}

void VarnicHardware::ClearRemovedSensors()
{
    const QList<VarnicSensor*> sensors = m_removedSensors.keys();
    for (VarnicSensor* sensor : sensors) {
        ForgetRemovedSensor(sensor);
        delete sensor;
    }
}

void VarnicHardware::ClearRemovedOutputs()
{
    while (!m_removedOutputs.isEmpty()) {
        VarnicOutput* output = m_removedOutputs.firstKey();
        m_removedOutputs.remove(output);
        delete output;
    }
}

void VarnicHardware::ClearPendingReattach()
{
    qDeleteAll(std::exchange(m_pendingReattach, {}));
}

void VarnicHardware::ReleaseAllDevices()
{
    DestroySerialPorts();
    HardwareUsbManagers().CloseDrivers(this, nullptr);
}

void VarnicHardware::DetachScannerHandlers()
{
    IHardwareScanners* scanners = HardwareServices().scanners;
    if (!scanners)
        return;
    for (IBLEScanner* scanner : {scanners->BridgeScanner(), scanners->DongleScanner()}) {
        if (scanner)
            scanner->DetachEventHandlers();
    }
}
