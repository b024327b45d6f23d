// Writes the hardware root's interface, sensor and channel events into a list of lines, so
// that tests can compare the order of what was announced with what was done in between.
#pragma once

#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace HardwareTest {

// Interfaces are named by kind, sensors by id and channels by ID: "InterfaceAdded 7",
// "InterfaceRemoved 7", "InterfaceRemovedAtReset 7", "SensorRemoved 100", "ChannelConnected 0".
class RootEventLog {
public:
    RootEventLog(Kestrom::IKestrom& root, QStringList& lines)
    {
        Log(root.InterfaceAdded, "InterfaceAdded", lines);
        Log(root.InterfaceRemoved, "InterfaceRemoved", lines);
        Log(root.InterfaceConnected, "InterfaceConnected", lines);
        Log(root.InterfaceDisconnected, "InterfaceDisconnected", lines);
        Log(root.SensorAdded, "SensorAdded", lines);
        Log(root.SensorRemoved, "SensorRemoved", lines);
        Log(root.SensorAttached, "SensorAttached", lines);
        Log(root.SensorConnected, "SensorConnected", lines);
        Log(root.SensorDisconnected, "SensorDisconnected", lines);
        Log(root.SensorLocationChanged, "SensorLocationChanged", lines);
        Log(root.SensorChannelsChanged, "SensorChannelsChanged", lines);
        Log(root.ChannelConnected, "ChannelConnected", lines);
        Log(root.ChannelDisconnected, "ChannelDisconnected", lines);
    }

private:
    static int Subject(const Kestrom::InterfaceEventArgs& args)
    {
        return args.Interface ? args.Interface->GetKind() : -1;
    }
    static int Subject(const Kestrom::InterfaceRemovedEventArgs& args)
    {
        return args.Interface ? args.Interface->GetKind() : -1;
    }
    static int Subject(const Kestrom::SensorEventArgs& args)
    {
        return args.Sensor ? args.Sensor->GetId() : -1;
    }
    static int Subject(const Kestrom::ChannelEventArgs& args)
    {
        return args.Channel ? args.Channel->GetId() : -1;
    }

    // A removal at reset rather than by the user gets a line of its own.
    template <typename Args>
    static QLatin1String Suffix(const Args&)
    {
        return QLatin1String();
    }
    static QLatin1String Suffix(const Kestrom::InterfaceRemovedEventArgs& args)
    {
        return args.RemovedByUser ? QLatin1String() : QLatin1String("AtReset");
    }

    // A delegate is identified by its subscriber and method, so every event gets a subscriber
    // of its own that knows the event's name.
    template <typename Args>
    class Line : public ZEventHandlerHost {
    public:
        Line(Kestrom::IKestrom::RootEvent<Args>& event, const char* name, QStringList& lines)
            : m_name(QLatin1String(name)), m_lines(lines)
        {
            event.AddDelegate(this, &Line::On);
        }

    private:
        void On(Kestrom::IKestrom&, Args& args)
        {
            m_lines.append(m_name + Suffix(args) + QLatin1Char(' ') +
                           QString::number(Subject(args)));
        }

        QString m_name;
        QStringList& m_lines;
    };

    template <typename Args>
    void Log(Kestrom::IKestrom::RootEvent<Args>& event, const char* name, QStringList& lines)
    {
        m_subscribers.push_back(std::make_unique<Line<Args>>(event, name, lines));
    }

    std::vector<std::unique_ptr<ZEventHandlerHost>> m_subscribers;
};

} // namespace HardwareTest
