// A sensor's identity, place, switches and measurement list.
#include "hardware/model/varnic_sensor.h"

#include "datasheets/datasheet_catalog.h"
#include "foundation/uid_manager.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/hardware_services.h"
#include "hardware/root/varnic_hardware.h"

namespace {

// Sensors of this catalogue group show the colour of the device that carries them.
constexpr int kDeviceColourGroup = 25;

template <typename A>
void RaiseOnRoot(Kestrom::IKestrom::RootEvent<A> Kestrom::IKestrom::*event, A& args)
{
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        (root->*event).Raise(*root, args);
}

} // namespace

VarnicSensor::VarnicSensor() : m_uuid(ZExperimentUIDManager::Instance().CreateUid()) {}

VarnicSensor::~VarnicSensor()
{
    // The root hands out its special sensor by id; it must not hand out a deleted one.
    if (VarnicHardware* root = VarnicHardware::GetInstance();
        root && root->GetSpecialSensor() == this)
        root->SetSpecialSensor(nullptr);
    ClearMeasurements(false);
}

void VarnicSensor::SetName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    Kestrom::SensorEventArgs args(this);
    RaiseOnRoot(&Kestrom::IKestrom::SensorRenamed, args);
}

bool VarnicSensor::IsConnected() const
{
    if (m_suspended)
        return false;
    if (!m_interface)
        return m_id == UnattachedSensorId;
    bool any = false;
    for (VarnicInterfaceChannel* channel : m_channels) {
        if (!channel || channel->GetSensor() != this)
            continue;
        if (!m_interface->IsChannelPlugged(channel))
            return false;
        any = true;
    }
    return any;
}

bool VarnicSensor::IsDigitalAdapter() const
{
    return m_id == 266 || m_id == 1128 || m_id == 1129 || m_id == 2055;
}

void VarnicSensor::SetUserTurnedOn(bool on)
{
    if (on == m_userTurnedOn)
        return;
    m_userTurnedOn = on;
    Kestrom::SensorEventArgs args(this);
    RaiseOnRoot(on ? &Kestrom::IKestrom::SensorTurnedOn : &Kestrom::IKestrom::SensorTurnedOff,
                args);
}

void VarnicSensor::SetInterface(VarnicInterface* interface)
{
    m_interface = interface;
    if (!interface || !HardwareCatalog().IsSensorInGroup(m_id, kDeviceColourGroup))
        return;
    quint32 colour = 0;
    if (!interface->GetPreferredColor(colour))
        return;
    for (VarnicMeasurement* measurement : m_measurements) {
        if (measurement->IsInternal())
            continue;
        measurement->SetPreferredColor(colour);
        measurement->SetUsePreferredColor(true);
    }
}

void VarnicSensor::AddChannel(VarnicInterfaceChannel* channel)
{
    m_channels.append(channel);
}

bool VarnicSensor::RemoveChannel(VarnicInterfaceChannel* channel)
{
    return m_channels.removeAll(channel) > 0;
}

void VarnicSensor::AddMeasurement(VarnicMeasurement* measurement)
{
    measurement->SetSensor(this);
    m_measurements.append(measurement);
}

void VarnicSensor::GetExternalMeasurements(QVector<VarnicMeasurement*>& out) const
{
    out.clear();
    for (VarnicMeasurement* measurement : m_measurements) {
        if (!measurement->IsInternal())
            out.append(measurement);
    }
}

void VarnicSensor::ClearMeasurements(bool keep)
{
    for (VarnicMeasurement* measurement : m_measurements) {
        Kestrom::MeasurementRemovedEventArgs args(measurement, keep);
        RaiseOnRoot(&Kestrom::IKestrom::MeasurementRemoved, args);
    }
    if (keep)
        return;
    const QVector<VarnicMeasurement*> measurements = std::exchange(m_measurements, {});
    for (VarnicMeasurement* measurement : measurements)
        delete measurement;
}

void VarnicSensor::FinishSampling()
{
    // The sensor holds no macros of its own yet, so nothing is held back to pass on.
}

int VarnicSensor::SetPeriod(double period)
{
    m_requestedPeriod = period;
    m_period = period;
    return 0;
}
