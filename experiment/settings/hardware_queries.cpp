// Sensor questions answered through the hardware contract.
#include "experiment/settings/hardware_queries.h"

#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"
#include "hardware/model/interface_kinds.h"

#include <algorithm>

namespace HardwareQueries {
namespace {

constexpr int ComputerSensorId = 21000;

bool HasInterface(Kestrom::IKestrom& root, Kestrom::ISensor& sensor)
{
    const QList<Kestrom::IInterface*> interfaces = root.GetInterfaceList();
    return std::any_of(interfaces.begin(), interfaces.end(), [&](Kestrom::IInterface* interface) {
        return interface && interface->GetSensors().contains(&sensor);
    });
}

} // namespace

bool IsSpecialKind(const Kestrom::ISensor& sensor)
{
    switch (sensor.GetId()) {
    case 266:
    case 1128:
    case 1129:
    case 2055:
        return true;
    default:
        return false;
    }
}

bool IsOnAndEnabled(const Kestrom::ISensor& sensor)
{
    return sensor.IsUserTurnedOn() && sensor.IsEnabled();
}

bool IsRegularlySampled(const Kestrom::ISensor& sensor)
{
    return !IsSpecialKind(sensor) && !sensor.IsPhotogateTimer();
}

bool QueryCapability(Kestrom::IKestrom& root, Kestrom::ISensor& sensor)
{
    if (!HasInterface(root, sensor))
        return sensor.GetId() == ComputerSensorId;
    const QList<Kestrom::IInterfaceChannel*> channels = root.GetChannelsOfSensor(&sensor);
    if (channels.isEmpty())
        return false;
    return std::all_of(channels.begin(), channels.end(), [](Kestrom::IInterfaceChannel* channel) {
        return channel && channel->IsPlugged();
    });
}

QList<Kestrom::ISensor*> GetDigitalSensors(Kestrom::IKestrom& root)
{
    QList<Kestrom::ISensor*> sensors;
    for (Kestrom::ISensor* sensor : root.GetSensorsInDisplayOrder()) {
        if (sensor && !IsSpecialKind(*sensor))
            sensors.append(sensor);
    }
    return sensors;
}

Kestrom::IInterface* GetDigitalInterface(Kestrom::IKestrom& root)
{
    for (Kestrom::IInterface* interface : root.GetInterfaceList()) {
        if (interface && interface->GetKind() == InterfaceKinds::DigitalAdapter)
            return interface;
    }
    return nullptr;
}

QList<Kestrom::ISensor*> GetSecondarySensors(Kestrom::IKestrom& root)
{
    return root.GetReservedList1();
}

} // namespace HardwareQueries
