// Sensor lookups of the root: names and ids, sensors the interfaces find again, photogate
// spacing of a two-port adapter, and the release of a digital adapter.
#include "hardware/root/varnic_hardware.h"

#include "datasheets/datasheet_catalog.h"
#include "foundation/sensor_name_registry.h"
#include "foundation/xml_helpers.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"

#include <algorithm>

namespace {

// Metres between the two gates when the adapter has no factory value.
constexpr double kDefaultGateSpacing = 0.015;
// A sensor id whose older models carry other ids.
constexpr int kFamilySensorId = 22128;

bool IsInSensorFamily(int id)
{
    return (id >= 21001 && id <= 21010) || (id >= 21030 && id <= 21035);
}

} // namespace

bool VarnicHardware::IsRegisteredSensorName(const QString& name)
{
    return SensorNameRegistry::Instance().IsSensorNameUsed(name);
}

bool VarnicHardware::HasDuplicateSensorId(int id)
{
    int count = 0;
    for (VarnicSensor* sensor : SensorsInDisplayOrder()) {
        if (sensor->GetId() == id && ++count == 2)
            return true;
    }
    return false;
}

QList<Kestrom::IInterfaceChannel*>
VarnicHardware::GetChannelsOfCustomTimer(Kestrom::ICustomTimer* timer)
{
    QList<Kestrom::IInterfaceChannel*> channels;
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface)
            continue;
        for (VarnicInterfaceChannel* channel : interface->Channels()) {
            if (!channel)
                continue;
            for (Kestrom::ICustomTimer* follower : channel->GetFollowers()) {
                if (follower == timer)
                    channels.append(channel);
            }
        }
    }
    return channels;
}

bool VarnicHardware::ResolvePhotogateSpacing(const QList<Kestrom::IInterfaceChannel*>& channels,
                                             int sensorId, int measurementId, double& spacing)
{
    if (channels.size() < 2 || !channels[0] || !channels[1])
        return true;
    auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(GetPelmorDigitalInterface(true));
    if (!adapters)
        return true;
    int firstPort = -1;
    int secondPort = -1;
    VarnicSensor* adapter = adapters->AdapterForChannel(channels[0]->GetId(), firstPort);
    adapters->AdapterForChannel(channels[1]->GetId(), secondPort);
    if (!adapter || !VarnicSensor::IsPhotogateAdapterId(adapter->GetId()) || firstPort != 0 ||
        secondPort != 1)
        return true;

    QDomElement sensor;
    if (!HardwareCatalog().SensorElement(sensorId, sensor))
        return true;
    for (QDomElement measurement = sensor.firstChildElement(QStringLiteral("Measurement"));
         !measurement.isNull();
         measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
        if (XmlIntAttribute(measurement, QStringLiteral("ID")) != measurementId ||
            XmlIntAttribute(measurement, QStringLiteral("IsPhotogateSpacing")) == 0)
            continue;
        spacing = kDefaultGateSpacing;
        adapters->ReadPhotogateSpacing(adapter, spacing);
        return false;
    }
    return true;
}

bool VarnicHardware::ReleaseDigitalAdapter(Kestrom::ISensor* sensor)
{
    auto* adapter = dynamic_cast<VarnicSensor*>(sensor);
    if (!adapter)
        return false;
    const bool listed = std::any_of(m_interfaces.begin(), m_interfaces.end(), [](auto* interface) {
        return interface && interface->GetKind() == DigitalAdapterKind;
    });
    auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(m_pelmorDigitalInterface);
    if (!listed || !adapters || adapters->IndexOfAdapter(adapter) == -1)
        return false;
    adapters->ClearAdapter(adapter);
    return true;
}

bool VarnicHardware::ReleaseSensorInUse(Kestrom::ISensor* sensor)
{
    auto* varnic = dynamic_cast<VarnicSensor*>(sensor);
    if (!varnic)
        return false;
    VarnicInterface* interface = varnic->GetInterface();
    if (!interface || !interface->FindChannelOfSensor(varnic) || varnic->CanBeDiscarded())
        return false;
    SetAdapterPortAside(varnic, m_pelmorDigitalInterface);
    interface->SetSensorAside(varnic);
    RefreshSensorTiming();
    Kestrom::SensorEventArgs args(varnic);
    SensorLocationChanged.Raise(*this, args);
    return true;
}

// ---- sensors the interfaces find again ----

VarnicSensor* VarnicHardware::TakeUnconnectedSensor(int id)
{
    for (int i = 0; i < m_unconnectedSensors.size(); ++i) {
        VarnicSensor* sensor = m_unconnectedSensors[i];
        if (!sensor)
            continue;
        const int candidate = sensor->GetId();
        if (candidate == id || (id == kFamilySensorId && IsInSensorFamily(candidate))) {
            m_unconnectedSensors.removeAt(i);
            return sensor;
        }
    }
    return nullptr;
}

VarnicSensor* VarnicHardware::ClaimUnconnectedSensor(int id)
{
    const bool anyTimingSensor =
        id == VarnicSensor::PhotogateTimerId &&
        HardwareCatalog().IsSensorInGroup(VarnicSensor::PhotogateTimerId, VarnicSensor::Group6);
    for (int i = 0; i < m_unconnectedSensors.size(); ++i) {
        VarnicSensor* sensor = m_unconnectedSensors[i];
        if (sensor && (anyTimingSensor || sensor->GetId() == id)) {
            m_unconnectedSensors.removeAt(i);
            return sensor;
        }
    }
    return nullptr;
}

void VarnicHardware::RememberRemovedSensor(VarnicSensor* sensor,
                                           const QList<VarnicInterfaceChannel*>& channels)
{
    if (sensor)
        m_removedSensors.insert(sensor, channels);
}

bool VarnicHardware::ForgetRemovedSensor(VarnicSensor* sensor)
{
    return m_removedSensors.remove(sensor) > 0;
}

VarnicSensor* VarnicHardware::FindSensorById(int id, int& interfaceIndex, int& channelIndex)
{
    for (int i = 0; i < m_interfaces.size(); ++i) {
        VarnicInterface* interface = m_interfaces[i];
        if (!interface)
            continue;
        const QList<VarnicInterfaceChannel*>& channels = interface->Channels();
        for (int j = 0; j < channels.size(); ++j) {
            VarnicSensor* sensor = channels[j] ? channels[j]->GetSensor() : nullptr;
            if (!sensor || sensor->IsConnected())
                continue;
            const bool timingSensor =
                id == VarnicSensor::PhotogateTimerId && interface->IsPelmorKind() &&
                HardwareCatalog().IsSensorInGroup(sensor->GetId(), VarnicSensor::Group6);
            if (sensor->GetId() == id || timingSensor) {
                interfaceIndex = i;
                channelIndex = j;
                return sensor;
            }
        }
    }
    return nullptr;
}

void VarnicHardware::ClearChannelSensor(int interfaceIndex, int channelIndex)
{
    if (interfaceIndex < 0 || interfaceIndex >= m_interfaces.size() ||
        !m_interfaces[interfaceIndex])
        return;
    const QList<VarnicInterfaceChannel*>& channels = m_interfaces[interfaceIndex]->Channels();
    if (channelIndex >= 0 && channelIndex < channels.size() && channels[channelIndex])
        channels[channelIndex]->DropSensor();
}
