// Writes the hardware root's interface, sensor and channel events into a list of lines, so
// that tests can compare the order of what was announced with what was done in between.
#pragma once

#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QStringList>

namespace HardwareTest {

// Interfaces are named by kind, sensors by id and channels by ID: "InterfaceAdded 7",
// "InterfaceRemoved 7 true", "SensorRemoved 100", "ChannelConnected 0".
class RootEventLog : public ZEventHandlerHost {
public:
    RootEventLog(Kestrom::IKestrom& root, QStringList& lines) : m_lines(lines)
    {
        root.InterfaceAdded.AddDelegate(this, &RootEventLog::OnInterfaceAdded);
        root.InterfaceRemoved.AddDelegate(this, &RootEventLog::OnInterfaceRemoved);
        root.InterfaceConnected.AddDelegate(this, &RootEventLog::OnInterfaceConnected);
        root.InterfaceDisconnected.AddDelegate(this, &RootEventLog::OnInterfaceDisconnected);
        root.SensorAdded.AddDelegate(this, &RootEventLog::OnSensorAdded);
        root.SensorRemoved.AddDelegate(this, &RootEventLog::OnSensorRemoved);
        root.SensorAttached.AddDelegate(this, &RootEventLog::OnSensorAttached);
        root.SensorConnected.AddDelegate(this, &RootEventLog::OnSensorConnected);
        root.SensorDisconnected.AddDelegate(this, &RootEventLog::OnSensorDisconnected);
        root.SensorLocationChanged.AddDelegate(this, &RootEventLog::OnSensorLocationChanged);
        root.SensorChannelsChanged.AddDelegate(this, &RootEventLog::OnSensorChannelsChanged);
        root.ChannelConnected.AddDelegate(this, &RootEventLog::OnChannelConnected);
        root.ChannelDisconnected.AddDelegate(this, &RootEventLog::OnChannelDisconnected);
    }

private:
    using Root = Kestrom::IKestrom;

    void Interface(const char* what, Kestrom::IInterface* interface)
    {
        m_lines.append(QStringLiteral("%1 %2")
                           .arg(QLatin1String(what))
                           .arg(interface ? interface->GetKind() : -1));
    }
    void Sensor(const char* what, Kestrom::ISensor* sensor)
    {
        m_lines.append(
            QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(sensor ? sensor->GetId() : -1));
    }
    void Channel(const char* what, Kestrom::IInterfaceChannel* channel)
    {
        m_lines.append(
            QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(channel ? channel->GetId() : -1));
    }

    void OnInterfaceAdded(Root&, Kestrom::InterfaceEventArgs& args)
    {
        Interface("InterfaceAdded", args.Interface);
    }
    void OnInterfaceRemoved(Root&, Kestrom::InterfaceRemovedEventArgs& args)
    {
        Interface(args.RemovedByUser ? "InterfaceRemoved" : "InterfaceRemovedAtReset",
                  args.Interface);
    }
    void OnInterfaceConnected(Root&, Kestrom::InterfaceEventArgs& args)
    {
        Interface("InterfaceConnected", args.Interface);
    }
    void OnInterfaceDisconnected(Root&, Kestrom::InterfaceEventArgs& args)
    {
        Interface("InterfaceDisconnected", args.Interface);
    }
    void OnSensorAdded(Root&, Kestrom::SensorEventArgs& args)
    {
        Sensor("SensorAdded", args.Sensor);
    }
    void OnSensorRemoved(Root&, Kestrom::SensorEventArgs& args)
    {
        Sensor("SensorRemoved", args.Sensor);
    }
    void OnSensorAttached(Root&, Kestrom::SensorEventArgs& args)
    {
        Sensor("SensorAttached", args.Sensor);
    }
    void OnSensorConnected(Root&, Kestrom::SensorEventArgs& args)
    {
        Sensor("SensorConnected", args.Sensor);
    }
    void OnSensorDisconnected(Root&, Kestrom::SensorEventArgs& args)
    {
        Sensor("SensorDisconnected", args.Sensor);
    }
    void OnSensorLocationChanged(Root&, Kestrom::SensorEventArgs& args)
    {
        Sensor("SensorLocationChanged", args.Sensor);
    }
    void OnSensorChannelsChanged(Root&, Kestrom::SensorEventArgs& args)
    {
        Sensor("SensorChannelsChanged", args.Sensor);
    }
    void OnChannelConnected(Root&, Kestrom::ChannelEventArgs& args)
    {
        Channel("ChannelConnected", args.Channel);
    }
    void OnChannelDisconnected(Root&, Kestrom::ChannelEventArgs& args)
    {
        Channel("ChannelDisconnected", args.Channel);
    }

    QStringList& m_lines;
};

} // namespace HardwareTest
