// Sensor lookups of the root, and the sensor operations that need sensors built from their
// datasheets and attached by interfaces. Until those join the root, the latter refuse: no
// sensor is created, moved or deleted.
#include "hardware/root/varnic_hardware.h"

#include "foundation/sensor_name_registry.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"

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
    Q_UNUSED(channels);
    Q_UNUSED(sensorId);
    Q_UNUSED(measurementId);
    Q_UNUSED(spacing);
    return false;
}

bool VarnicHardware::ReleaseDigitalAdapter(Kestrom::ISensor* sensor)
{
    Q_UNUSED(sensor);
    return false;
}

Kestrom::IOutput* VarnicHardware::SetBriskoAccessory(int type, Kestrom::IInterface* interface)
{
    Q_UNUSED(type);
    Q_UNUSED(interface);
    return nullptr;
}

void VarnicHardware::RemoveInterfaceKeepSensors(Kestrom::IInterface* interface,
                                                const Kestrom::SensorChannelMap& sensors, bool park)
{
    Q_UNUSED(interface);
    Q_UNUSED(sensors);
    Q_UNUSED(park);
}

Kestrom::ISensor* VarnicHardware::CreateSensorFromXml(const QDomElement& element)
{
    Q_UNUSED(element);
    return nullptr;
}

Kestrom::ISensor* VarnicHardware::AddSensorById(int id)
{
    Q_UNUSED(id);
    return nullptr;
}

bool VarnicHardware::RemoveSensorAnnounced(Kestrom::ISensor* sensor, bool keep,
                                           Kestrom::IInterfaceChannel* probeChannel)
{
    Q_UNUSED(sensor);
    Q_UNUSED(keep);
    Q_UNUSED(probeChannel);
    return false;
}

bool VarnicHardware::RemoveSensorQuietly(Kestrom::ISensor* sensor, bool keep,
                                         Kestrom::IInterfaceChannel* probeChannel)
{
    Q_UNUSED(sensor);
    Q_UNUSED(keep);
    Q_UNUSED(probeChannel);
    return false;
}

bool VarnicHardware::RemoveSensorByUuid(const QUuid& uuid)
{
    Q_UNUSED(uuid);
    return false;
}

bool VarnicHardware::AttachSensor(Kestrom::ISensor* sensor, Kestrom::IInterface* interface,
                                  const QList<Kestrom::IInterfaceChannel*>& channels)
{
    Q_UNUSED(sensor);
    Q_UNUSED(interface);
    Q_UNUSED(channels);
    return false;
}

bool VarnicHardware::RestoreSensor(Kestrom::ISensor* sensor)
{
    Q_UNUSED(sensor);
    return false;
}

bool VarnicHardware::DeleteSensor(Kestrom::ISensor* sensor, bool keep)
{
    Q_UNUSED(sensor);
    Q_UNUSED(keep);
    return false;
}

bool VarnicHardware::AttachDigitalSensor(Kestrom::IInterfaceChannel* channel)
{
    Q_UNUSED(channel);
    return false;
}
