// Sensors entering and leaving the root: built from datasheets, kept without a channel, taken
// off and put back (the undo of a removal in the experiment), deleted, and kept usable while
// their interface goes away.
#include "hardware/root/varnic_hardware.h"

#include "datasheets/datasheet_catalog.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/interface_kinds.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"

namespace {

// The switch adapter, whose port is remembered when it is taken off.
constexpr int kSwitchAdapterId = 1129;
// Sensors of this catalogue group are detached by the sensor-bus and wireless interfaces
// themselves when their interface goes away.
constexpr int kSelfReportingGroup = 3;

QList<Kestrom::IInterfaceChannel*> ContractChannels(const QList<VarnicInterfaceChannel*>& channels)
{
    QList<Kestrom::IInterfaceChannel*> given;
    for (VarnicInterfaceChannel* channel : channels)
        given.append(channel);
    return given;
}

} // namespace

// ---- sensors built from datasheets ----

VarnicSensor* VarnicHardware::CreateSensorFromDatasheet(const QDomElement& element)
{
    auto* sensor = new VarnicSensor;
    if (!sensor->LoadDatasheet(element)) {
        delete sensor;
        return nullptr;
    }
    if (sensor->GetId() == VarnicSensor::SpecialSensorId)
        m_specialSensor = sensor;
    return sensor;
}

VarnicSensor* VarnicHardware::CreateSensorById(int id)
{
    QDomElement element;
    if (!HardwareCatalog().SensorElement(id, element))
        return nullptr;
    VarnicSensor* sensor = CreateSensorFromDatasheet(element);
    if (sensor)
        sensor->ConfigureForInterface();
    return sensor;
}

void VarnicHardware::RegisterUnconnectedAdapter(VarnicSensor* sensor)
{
    if (!sensor->IsDigitalAdapter())
        return;
    if (auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(GetPelmorDigitalInterface(true)))
        adapters->AddAdapter(sensor, -1);
}

Kestrom::ISensor* VarnicHardware::AddSensorById(int id)
{
    VarnicSensor* sensor = CreateSensorById(id);
    if (!sensor)
        return nullptr;
    RegisterUnconnectedAdapter(sensor);
    AddUnconnectedSensor(sensor);
    sensor->AnnounceAdded();
    return sensor;
}

Kestrom::ISensor* VarnicHardware::CreateSensorFromXml(const QDomElement& element)
{
    bool ok = false;
    const int id = element.attribute(QStringLiteral("ID")).toInt(&ok, 10);
    VarnicSensor* sensor = ok ? CreateSensorById(id) : nullptr;
    if (!sensor)
        return nullptr;
    RegisterUnconnectedAdapter(sensor);
    AddUnconnectedSensor(sensor);
    sensor->AnnounceAdded();
    return sensor;
}

// ---- marks ----

bool VarnicHardware::IsMarkedDisconnected(const VarnicSensor* sensor) const
{
    return sensor && m_disconnectMarks.contains(sensor->GetUuid());
}

bool VarnicHardware::IsMarkedRemoved(const VarnicSensor* sensor) const
{
    return sensor && m_removedAdapterMarks.contains(sensor->GetUuid());
}

void VarnicHardware::ForgetInterface(VarnicInterface* interface)
{
    if (!interface)
        return;
    if (m_preferredInterface == interface)
        m_preferredInterface = nullptr;
    auto release = [interface](VarnicSensor* sensor) {
        if (!sensor || sensor->GetInterface() != interface)
            return;
        sensor->SetInterface(nullptr);
        sensor->SetChannels({});
    };
    for (VarnicSensor* sensor : m_unconnectedSensors)
        release(sensor);
    // An output kept for the undo cannot go back onto a channel that went with its interface.
    for (auto it = m_removedOutputs.begin(); it != m_removedOutputs.end(); ++it) {
        if (interface->Channels().contains(it.value()))
            it.value() = nullptr;
        if (it.key()->GetOwner() == interface)
            it.key()->SetOwner(nullptr);
    }
    for (auto it = m_removedSensors.begin(); it != m_removedSensors.end(); ++it) {
        release(it.key());
        // The channels went with their interface.
        for (VarnicInterfaceChannel* channel : it.value()) {
            if (interface->Channels().contains(channel)) {
                it.value().clear();
                break;
            }
        }
    }
}

void VarnicHardware::ForgetSensor(const VarnicSensor* sensor)
{
    if (m_specialSensor == sensor)
        m_specialSensor = nullptr;
    m_digitalPorts.remove(const_cast<VarnicSensor*>(sensor));
}

// ---- taking sensors off and putting them back ----

// A sensor sits on one interface, and once taken off it may be gone: only the first that shows
// it is asked.
VarnicInterface* VarnicHardware::InterfaceShowingSensor(VarnicSensor* sensor)
{
    QList<VarnicSensor*> ordered;
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface)
            continue;
        interface->GetSensorsOrdered(ordered);
        if (ordered.contains(sensor))
            return interface;
    }
    return nullptr;
}

void VarnicHardware::SetAdapterPortAside(VarnicSensor* sensor, VarnicInterface* digitalInterface)
{
    auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(digitalInterface);
    if (!sensor->IsDigitalAdapter() || !adapters)
        return;
    m_digitalPorts.insert(sensor, adapters->IndexOfAdapter(sensor));
    adapters->ClearAdapter(sensor);
}

bool VarnicHardware::RemoveSensorAnnounced(Kestrom::ISensor* sensor, bool keep,
                                           Kestrom::IInterfaceChannel* probeChannel)
{
    auto* varnic = dynamic_cast<VarnicSensor*>(sensor);
    if (varnic && varnic->IsConnected()) {
        m_disconnectMarks.insert(varnic->GetUuid());
        Kestrom::SensorEventArgs args(varnic);
        SensorDisconnected.Raise(*this, args);
    }
    return RemoveSensorFromRoot(sensor, keep, true, probeChannel);
}

bool VarnicHardware::RemoveSensorQuietly(Kestrom::ISensor* sensor, bool keep,
                                         Kestrom::IInterfaceChannel* probeChannel)
{
    return RemoveSensorFromRoot(sensor, keep, false, probeChannel);
}

bool VarnicHardware::RemoveSensorFromRoot(Kestrom::ISensor* sensor, bool keep, bool park,
                                          Kestrom::IInterfaceChannel* probeChannel)
{
    auto* varnic = dynamic_cast<VarnicSensor*>(sensor);
    if (!varnic)
        return false;
    if (m_unconnectedSensors.contains(varnic)) {
        if (varnic->IsDigitalAdapter())
            m_removedAdapterMarks.insert(varnic->GetUuid());
        m_unconnectedSensors.removeOne(varnic);
        varnic->ClearMeasurements(keep);
        Kestrom::SensorEventArgs args(varnic);
        SensorRemoved.Raise(*this, args);
        if (keep)
            m_removedSensors.insert(varnic, {});
        else
            delete varnic;
        return true;
    }
    if (SensorsInDisplayOrder().contains(varnic)) {
        if (VarnicInterface* interface = InterfaceShowingSensor(varnic)) {
            SetAdapterPortAside(varnic, m_pelmorDigitalInterface);
            interface->RemoveSensor(interface->FindChannelOfSensor(varnic), keep, park,
                                    probeChannel);
        }
        return true;
    }
    if (keep || !m_removedSensors.contains(varnic))
        return false;
    ForgetRemovedSensor(varnic);
    delete varnic;
    return true;
}

bool VarnicHardware::RemoveSensorByUuid(const QUuid& uuid)
{
    for (auto it = m_removedSensors.begin(); it != m_removedSensors.end(); ++it) {
        VarnicSensor* sensor = it.key();
        if (sensor->GetUuid() != uuid)
            continue;
        if (sensor->GetId() == kSwitchAdapterId) {
            ReleaseDigitalAdapter(sensor);
            Kestrom::SensorEventArgs args(sensor);
            SensorRemoved.Raise(*this, args);
        }
        ForgetRemovedSensor(sensor);
        delete sensor;
        return true;
    }
    return false;
}

void VarnicHardware::RestoreAdapterPort(VarnicSensor* sensor)
{
    auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(GetPelmorDigitalInterface(true));
    if (!adapters)
        return;
    if (m_digitalPorts.contains(sensor))
        adapters->SetAdapterAt(sensor, m_digitalPorts.take(sensor));
    else
        adapters->AddAdapter(sensor, 0);
}

bool VarnicHardware::AttachSensor(Kestrom::ISensor* sensor, Kestrom::IInterface* interface,
                                  const QList<Kestrom::IInterfaceChannel*>& channels)
{
    auto* varnic = dynamic_cast<VarnicSensor*>(sensor);
    if (!varnic)
        return false;
    // A connected sensor that reports itself stays where its device put it.
    if (varnic->IsConnectedGroup3Sensor() && !GetChannelsOfSensor(varnic).isEmpty())
        return false;
    auto* target = dynamic_cast<VarnicInterface*>(interface);
    if (!target || channels.isEmpty()) {
        varnic->AnnounceMeasurementsChanged();
        if (!m_unconnectedSensors.contains(varnic))
            m_unconnectedSensors.append(varnic);
        return false;
    }
    const bool wasDisconnected = IsMarkedDisconnected(varnic);
    const bool wasUnconnected = m_unconnectedSensors.removeOne(varnic);
    const bool attached = target->AttachExistingSensor(varnic, channels);
    if (!attached && wasUnconnected)
        m_unconnectedSensors.append(varnic);
    if (varnic->GetId() == kSwitchAdapterId)
        RestoreAdapterPort(varnic);
    if (!attached)
        return false;
    m_unconnectedSensors.removeOne(varnic);
    Kestrom::SensorEventArgs args(varnic);
    SensorAttached.Raise(*this, args);
    if (wasDisconnected) {
        m_disconnectMarks.remove(varnic->GetUuid());
        if (varnic->IsConnected())
            SensorConnected.Raise(*this, args);
    }
    return true;
}

bool VarnicHardware::RestoreSensor(Kestrom::ISensor* sensor)
{
    auto* varnic = dynamic_cast<VarnicSensor*>(sensor);
    if (!varnic || !m_removedSensors.contains(varnic))
        return false;
    m_unconnectedSensors.removeOne(varnic);
    if (varnic->IsDigitalAdapter())
        m_removedAdapterMarks.remove(varnic->GetUuid());
    VarnicInterface* interface = varnic->GetInterface();
    const QList<VarnicInterfaceChannel*> channels = m_removedSensors.value(varnic);
    ForgetRemovedSensor(varnic);
    // A sensor that its channels do not take back waits among the unconnected ones: it must
    // stay on one of the root's lists.
    if (interface && !channels.isEmpty() &&
        interface->AttachExistingSensor(varnic, ContractChannels(channels))) {
        if (varnic->IsDigitalAdapter())
            RestoreAdapterPort(varnic);
    } else {
        varnic->AnnounceMeasurementsChanged();
        m_unconnectedSensors.append(varnic);
    }
    Kestrom::SensorEventArgs args(varnic);
    SensorAttached.Raise(*this, args);
    return true;
}

bool VarnicHardware::DeleteSensor(Kestrom::ISensor* sensor, bool keep)
{
    auto* varnic = dynamic_cast<VarnicSensor*>(sensor);
    if (varnic && SensorsInDisplayOrder().contains(varnic)) {
        if (VarnicInterface* interface = InterfaceShowingSensor(varnic)) {
            if (varnic->IsDigitalAdapter())
                SetAdapterPortAside(varnic, GetPelmorDigitalInterface(true));
            interface->RemoveSensorAndProbe(interface->FindChannelOfSensor(varnic), keep);
        }
        return true;
    }
    if (keep || !varnic || !m_removedSensors.contains(varnic))
        return false;
    ForgetRemovedSensor(varnic);
    delete varnic;
    return true;
}

// ---- an interface leaving while its sensors stay ----

bool VarnicHardware::AdapterPortsInUse(VarnicSensor* adapter)
{
    auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(GetPelmorDigitalInterface(false));
    if (!adapters)
        return false;
    for (VarnicInterfaceChannel* port : adapters->ChannelsOfAdapter(adapter)) {
        if (port && (port->GetSensor() || port->GetProbeId() != 0 || port->HasFollowers()))
            return true;
    }
    return false;
}

void VarnicHardware::RemoveInterfaceKeepSensors(Kestrom::IInterface* interface,
                                                const Kestrom::SensorChannelMap& sensors, bool park)
{
    auto* leaving = dynamic_cast<VarnicInterface*>(interface);
    for (auto it = sensors.begin(); it != sensors.end(); ++it) {
        auto* sensor = dynamic_cast<VarnicSensor*>(it.key());
        if (!sensor)
            continue;
        if (sensor->IsPhotogateTimer()) {
            RemoveSensorQuietly(sensor, true, nullptr);
            continue;
        }
        if (sensor->IsDigitalAdapter() && !AdapterPortsInUse(sensor))
            continue;
        if (leaving && HardwareCatalog().IsSensorInGroup(sensor->GetId(), kSelfReportingGroup) &&
            InterfaceKinds::HasSensorBusBackEnd(leaving->GetKind()))
            leaving->DetachSensor(sensor, false);
        else
            AddUnconnectedSensor(sensor);
    }
    if (!leaving)
        return;
    const QList<VarnicInterfaceChannel*> channels = leaving->Channels();
    RemoveInterface(leaving, true, park);
    QList<VarnicSensor*> cleared;
    for (VarnicInterfaceChannel* channel : channels) {
        VarnicSensor* held = channel ? channel->GetSensor() : nullptr;
        if (!held)
            continue;
        channel->SetSensor(nullptr);
        if (!cleared.contains(held))
            cleared.append(held);
        Kestrom::SensorEventArgs args(held);
        SensorDisconnected.Raise(*this, args);
    }
    // A sensor no list took over would be lost with its channel: it goes now, announced.
    for (VarnicSensor* sensor : cleared) {
        if (m_unconnectedSensors.contains(sensor) || m_removedSensors.contains(sensor))
            continue;
        Kestrom::SensorEventArgs args(sensor);
        SensorRemoved.Raise(*this, args);
        if (auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(m_pelmorDigitalInterface))
            adapters->ClearAdapter(sensor);
        delete sensor;
    }
}
