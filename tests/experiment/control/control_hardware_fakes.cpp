// The hardware stand-ins of the experiment control's tests.
#include "tests/experiment/control/control_hardware_fakes.h"

#include <algorithm>

namespace ControlTest {

int TestSensor::SetPeriod(double seconds)
{
    requestedPeriods.push_back(seconds);
    if (setPeriodResult != 0)
        return setPeriodResult;
    period = std::max(seconds, fastestPeriod);
    return 0;
}

QList<Kestrom::IInterfaceChannel*> TestInterface::GetChannels()
{
    QList<Kestrom::IInterfaceChannel*> list;
    for (const auto& channel : channels)
        list.append(channel.get());
    return list;
}

int TestRoot::StartSampling(bool restart)
{
    calls.append(QStringLiteral("StartSampling(%1)").arg(restart ? "true" : "false"));
    if (startResult == 0) {
        sampling = true;
        if (onStart)
            onStart();
    }
    return startResult;
}

int TestRoot::StopSampling(bool announce, bool restart)
{
    calls.append(QStringLiteral("StopSampling(%1, %2)")
                     .arg(announce ? "true" : "false", restart ? "true" : "false"));
    sampling = false;
    if (onStop)
        onStop();
    if (announce) {
        ZEventArgs args;
        SamplingStopped.Raise(*this, args);
    }
    return 0;
}

void TestRoot::SetSamplingOption(bool option)
{
    calls.append(QStringLiteral("SetSamplingOption(%1)").arg(option ? "true" : "false"));
}

bool TestRoot::ExportLoggedData(const QList<Kestrom::ISensor*>& items, bool flag)
{
    calls.append(
        QStringLiteral("ExportLoggedData(%1, %2)").arg(items.size()).arg(flag ? "true" : "false"));
    if (onExport)
        onExport();
    return exportResult;
}

QList<Kestrom::IInterface*> TestRoot::GetInterfaceList()
{
    QList<Kestrom::IInterface*> list;
    for (const auto& interface : ownedInterfaces)
        list.append(interface.get());
    return list;
}

QList<Kestrom::ISensor*> TestRoot::GetActiveSensors()
{
    QList<Kestrom::ISensor*> active;
    for (Kestrom::ISensor* sensor : sensors) {
        if (sensor->IsActive())
            active.append(sensor);
    }
    return active;
}

Kestrom::ISensor* TestRoot::FindSensorByUuid(const QUuid& uuid)
{
    for (const auto& sensor : ownedSensors) {
        if (sensor->uuid == uuid && sensors.contains(sensor.get()))
            return sensor.get();
    }
    return nullptr;
}

QList<Kestrom::IInterfaceChannel*> TestRoot::GetChannelsOfSensor(Kestrom::ISensor* sensor)
{
    QList<Kestrom::IInterfaceChannel*> list;
    for (const auto& interface : ownedInterfaces) {
        for (const auto& channel : interface->channels) {
            if (sensor && channel->sensor == sensor)
                list.append(channel.get());
        }
    }
    return list;
}

TestInterface& TestRoot::AddInterfaceOfKind(int kind)
{
    ownedInterfaces.push_back(std::make_unique<TestInterface>());
    ownedInterfaces.back()->kind = kind;
    return *ownedInterfaces.back();
}

TestSensor& TestRoot::AddLooseSensor(int id, const QString& name)
{
    ownedSensors.push_back(std::make_unique<TestSensor>());
    TestSensor& sensor = *ownedSensors.back();
    sensor.id = id;
    sensor.name = name;
    sensors.append(&sensor);
    return sensor;
}

TestSensor& TestRoot::AddSensor(int id, const QString& name)
{
    TestSensor& sensor = AddLooseSensor(id, name);
    TestInterface& interface = AddInterfaceOfKind(7);
    interface.sensors.append(&sensor);
    interface.channels.push_back(std::make_unique<TestChannel>());
    interface.channels.back()->interface = &interface;
    interface.channels.back()->sensor = &sensor;
    return sensor;
}

void TestRoot::RaiseSensorEvent(RootEvent<Kestrom::SensorEventArgs>& event,
                                Kestrom::ISensor* sensor)
{
    Kestrom::SensorEventArgs args(sensor);
    event.Raise(*this, args);
}

void TestRoot::RaiseInterfaceEvent(RootEvent<Kestrom::InterfaceEventArgs>& event,
                                   Kestrom::IInterface* interface)
{
    Kestrom::InterfaceEventArgs args(interface);
    event.Raise(*this, args);
}

void TestRoot::RaiseError(int code)
{
    Kestrom::ErrorEventArgs args(code);
    ErrorOccurred.Raise(*this, args);
}

} // namespace ControlTest
