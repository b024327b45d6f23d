// The root's answers about its interfaces, sensors, measurements, channels and outputs, and the
// process-wide texts, uuid, names and derivative settings it keeps.
#include "hardware/root/varnic_hardware.h"

#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_output.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/services/hardware_services.h"
#include "transports/usb_driver_mgr_list.h"

#include <algorithm>
#include <set>

namespace {

struct ProcessValues {
    QUuid sessionUuid;
};

ProcessValues& Values()
{
    static ProcessValues values;
    return values;
}

template <typename Predicate>
QList<Kestrom::ISensor*> Filtered(const QList<VarnicSensor*>& sensors, Predicate keep)
{
    QList<Kestrom::ISensor*> result;
    for (VarnicSensor* sensor : sensors) {
        if (keep(sensor))
            result.append(sensor);
    }
    return result;
}

bool Everything(const VarnicSensor*)
{
    return true;
}

} // namespace

// ---- orders ----

QList<VarnicSensor*> VarnicHardware::AllSensors()
{
    QList<VarnicSensor*> sensors;
    for (VarnicSensor* sensor : m_unconnectedSensors) {
        if (sensor)
            sensors.append(sensor);
    }
    sensors += SensorsInDisplayOrder();
    if (m_varnicDigitalInterface && m_varnicDigitalInterface->TimerSensor())
        sensors.append(m_varnicDigitalInterface->TimerSensor());
    return sensors;
}

QList<VarnicSensor*> VarnicHardware::SensorsInDisplayOrder()
{
    QList<VarnicSensor*> sensors;
    QList<VarnicSensor*> ordered;
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface)
            continue;
        interface->GetSensorsOrdered(ordered);
        for (VarnicSensor* sensor : ordered) {
            if (sensor)
                sensors.append(sensor);
        }
    }
    return sensors;
}

QList<VarnicInterfaceChannel*> VarnicHardware::AllChannels()
{
    QList<VarnicInterfaceChannel*> channels;
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface)
            continue;
        for (VarnicInterfaceChannel* channel : interface->Channels()) {
            if (channel)
                channels.append(channel);
        }
    }
    return channels;
}

// ---- interfaces and sensors ----

QList<Kestrom::IInterface*> VarnicHardware::GetInterfaceList()
{
    QList<Kestrom::IInterface*> interfaces;
    for (VarnicInterface* interface : m_interfaces)
        interfaces.append(interface);
    return interfaces;
}

QList<Kestrom::ISensor*> VarnicHardware::GetAllSensors()
{
    return Filtered(AllSensors(), Everything);
}

bool VarnicHardware::NoSensorTurnedOn()
{
    const QList<VarnicSensor*> sensors = AllSensors();
    return std::none_of(sensors.begin(), sensors.end(),
                        [](const VarnicSensor* sensor) { return sensor->IsUserTurnedOn(); });
}

QList<Kestrom::ISensor*> VarnicHardware::GetSensorsInDisplayOrder()
{
    return Filtered(SensorsInDisplayOrder(), Everything);
}

QList<Kestrom::ISensor*> VarnicHardware::GetActiveSensors()
{
    return Filtered(SensorsInDisplayOrder(),
                    [](const VarnicSensor* sensor) { return sensor->IsActive(); });
}

QList<Kestrom::ISensor*> VarnicHardware::GetNonDigitalSensors()
{
    return Filtered(SensorsInDisplayOrder(),
                    [](const VarnicSensor* sensor) { return !sensor->IsDigitalAdapter(); });
}

QList<Kestrom::ISensor*> VarnicHardware::GetAllNonDigitalSensors()
{
    return Filtered(AllSensors(),
                    [](const VarnicSensor* sensor) { return !sensor->IsDigitalAdapter(); });
}

QList<Kestrom::ISensor*> VarnicHardware::GetAllPlainSensors()
{
    return Filtered(AllSensors(),
                    [](const VarnicSensor* sensor) { return sensor->IsPlainSensor(); });
}

QList<Kestrom::ISensor*> VarnicHardware::GetUnconnectedSensors()
{
    return Filtered(m_unconnectedSensors, Everything);
}

Kestrom::ISensor* VarnicHardware::GetSensorById(int id)
{
    if (id == VarnicSensor::SpecialSensorId)
        return m_specialSensor;
    for (VarnicSensor* sensor : AllSensors()) {
        if (sensor->GetId() == id)
            return sensor;
    }
    return nullptr;
}

Kestrom::ISensor* VarnicHardware::FindSensorByUuid(const QUuid& uuid)
{
    for (VarnicSensor* sensor : AllSensors()) {
        if (sensor->GetUuid() == uuid)
            return sensor;
    }
    return nullptr;
}

Kestrom::IOutput* VarnicHardware::FindOutputByUuid(const QUuid& uuid)
{
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface)
            continue;
        for (Kestrom::IOutput* output : interface->GetOutputs()) {
            if (output && output->GetUuid() == uuid)
                return output;
        }
    }
    return nullptr;
}

QList<Kestrom::IMeasurement*> VarnicHardware::GetAllMeasurements()
{
    QList<Kestrom::IMeasurement*> measurements;
    QVector<VarnicMeasurement*> external;
    for (VarnicSensor* sensor : AllSensors()) {
        sensor->GetExternalMeasurements(external);
        for (VarnicMeasurement* measurement : external)
            measurements.append(measurement);
    }
    return measurements;
}

bool VarnicHardware::HasSeveralWirelessSensors()
{
    int count = 0;
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface)
            continue;
        // The last wireless kind does not count here.
        const int kind = interface->GetKind();
        if (kind >= FirstWirelessKind && kind < LastWirelessKind && interface->GetSecondDriver())
            ++count;
    }
    return count >= 2;
}

bool VarnicHardware::IsLoggingCapableKind()
{
    return InterfaceKinds::IsExclusive(m_currentHardwareType);
}

// ---- channels and outputs ----

Kestrom::IInterfaceChannel* VarnicHardware::FindFreeChannelOfType(int type)
{
    if (type == 5)
        return nullptr;
    for (VarnicInterfaceChannel* channel : AllChannels()) {
        if (channel->GetSensor() || channel->GetProbeId() != 0 || channel->GetType() != type ||
            !channel->HasTag() || channel->IsDalenExtraChannel())
            continue;
        if (type == VarnicInterfaceChannel::TypeQJAnalog && channel->IsChannel41To44())
            continue;
        return channel;
    }
    return nullptr;
}

Kestrom::IInterfaceChannel* VarnicHardware::FindFreeDigitalAdapterChannel()
{
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface || interface->GetKind() != DigitalAdapterKind)
            continue;
        // Only the ports of adapters that are there count, not the channels of empty slots.
        auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(interface);
        return adapters ? adapters->FirstFreeChannel() : nullptr;
    }
    return nullptr;
}

QList<Kestrom::IInterfaceChannel*> VarnicHardware::GetChannelsWithSensorId(int id)
{
    QList<Kestrom::IInterfaceChannel*> channels;
    for (VarnicInterfaceChannel* channel : AllChannels()) {
        if (channel->GetSensor() && channel->GetSensor()->GetId() == id)
            channels.append(channel);
    }
    return channels;
}

QList<Kestrom::IInterfaceChannel*> VarnicHardware::GetChannelsOfSensor(Kestrom::ISensor* sensor)
{
    QList<Kestrom::IInterfaceChannel*> channels;
    if (!sensor)
        return channels;
    for (VarnicInterfaceChannel* channel : AllChannels()) {
        if (channel->GetSensor() == sensor)
            channels.append(channel);
    }
    return channels;
}

bool VarnicHardware::AnyInterfaceHasExpansionPort()
{
    return std::any_of(m_interfaces.begin(), m_interfaces.end(), [](VarnicInterface* interface) {
        return interface && interface->GetExpansionPort();
    });
}

void VarnicHardware::SetActiveOutputsAmplitude(Kestrom::IInterface* interface, double value)
{
    auto* listed = dynamic_cast<VarnicInterface*>(interface);
    if (!listed || !m_interfaces.contains(listed))
        return;
    for (Kestrom::IOutput* output : listed->GetOutputs()) {
        if (output && output->IsEnabled() && output->GetAmplitude() != 0.0)
            output->SetAmplitude(value);
    }
}

Kestrom::IInterfaceChannel* VarnicHardware::FindChannelOfOutput(Kestrom::IOutput* output)
{
    if (!output)
        return nullptr;
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface)
            continue;
        if (VarnicInterfaceChannel* channel = interface->FindChannelOfOutput(output))
            return channel;
    }
    return nullptr;
}

bool VarnicHardware::HasActiveOutputOfType5()
{
    for (VarnicInterfaceChannel* channel : AllChannels()) {
        VarnicOutput* output = channel->GetOutput();
        if (output && output->GetKind() == 5 && output->IsEnabled())
            return true;
    }
    return false;
}

QList<double> VarnicHardware::GetSensorValueUnion()
{
    std::set<double> values;
    for (VarnicSensor* sensor : AllSensors()) {
        for (double value : sensor->GetSensorValues())
            values.insert(value);
    }
    return QList<double>(values.begin(), values.end());
}

void VarnicHardware::GetUnusedUsbDrivers(std::vector<UsbDriver*>& drivers)
{
    std::vector<UsbDriver*> all;
    HardwareUsbManagers().ListDrivers(all, -1);
    drivers.clear();
    for (UsbDriver* driver : all) {
        const bool held = std::any_of(m_interfaces.begin(), m_interfaces.end(),
                                      [driver](VarnicInterface* interface) {
                                          return interface && interface->GetDriver() == driver;
                                      });
        if (!held)
            drivers.push_back(driver);
    }
}

// ---- process-wide values ----

QUuid VarnicHardware::GetSessionUuid()
{
    return Values().sessionUuid;
}

void VarnicHardware::SetSessionUuid(const QUuid& uuid)
{
    Values().sessionUuid = uuid;
}

void VarnicHardware::SetNoUnitText(const QString& text)
{
    ProcessTexts().noUnit = text;
}

void VarnicHardware::SetCalibrationPointText(const QString& text)
{
    ProcessTexts().calibrationPoint = text;
}

void VarnicHardware::SetDirectUsbText(const QString& text)
{
    ProcessTexts().directUsb = text;
}

void VarnicHardware::SetUnconnectedText(const QString& text)
{
    ProcessTexts().unconnected = text;
}

void VarnicHardware::SetProbeNamePattern(const QString& text)
{
    ProcessTexts().probeNamePattern = text;
}

// ---- remembered names ----

bool VarnicHardware::RememberName(const QString& name)
{
    if (m_rememberedNames.contains(name))
        return true;
    m_rememberedNames.append(name);
    return false;
}

bool VarnicHardware::ForgetName(const QString& name)
{
    return m_rememberedNames.removeOne(name);
}

bool VarnicHardware::IsNameRemembered(const QString& name)
{
    return m_rememberedNames.contains(name);
}

// ---- derivative settings ----

IDerivativeSettings* VarnicHardware::GetDerivativeSettings()
{
    return &m_derivativeSettings;
}

void VarnicHardware::SetDerivativeSettings(const IDerivativeSettings& settings)
{
    m_derivativeSettings.SetAlgorithm(settings.GetAlgorithm());
    m_derivativeSettings.SetSpan(settings.GetSpan());
    m_derivativeSettings.SetAdaptive(settings.GetAdaptive());
}
