// What channels, sensors, the root and the interfaces ask of the shared digital adapter
// interface, the one interface whose channels are the ports of digital adapters plugged into
// other interfaces.
#pragma once

#include <QList>

class VarnicSensor;
class VarnicInterfaceChannel;

class IDigitalAdapterPorts {
public:
    virtual ~IDigitalAdapterPorts() = default;
    // The adapter whose ports include the channel ID, and the port index inside it; null for a
    // number past its channels.
    virtual VarnicSensor* AdapterForChannel(int channelId, int& port) = 0;
    // The port channel (0-3) of a registered adapter; null when there is none.
    virtual VarnicInterfaceChannel* ChannelOfAdapter(const VarnicSensor* adapter, int port) = 0;
    // False when a port of the adapter holds a sensor or a probe; true otherwise, also for a
    // sensor that is not a registered adapter.
    virtual bool AdapterPortsEmpty(const VarnicSensor* adapter) = 0;
    // The adapter whose ports hold the channel's sensor; null when none does.
    virtual VarnicSensor* AdapterOfSensor(const VarnicInterfaceChannel* channel) = 0;
};

// The adapter slots of the shared digital adapter interface, as the root and the interfaces
// register, move and release digital adapter sensors.
class IDigitalAdapterRegistry : public IDigitalAdapterPorts {
public:
    // Occupied adapter slots.
    virtual int AdapterCount() const = 0;
    // Registers an adapter sensor and its port channels.
    virtual void AddAdapter(VarnicSensor* sensor, int port) = 0;
    // Puts an adapter back into a given slot unless it is registered already.
    virtual void SetAdapterAt(VarnicSensor* sensor, int port) = 0;
    // Empties the slot that holds the sensor; nothing when none does.
    virtual void ClearAdapter(VarnicSensor* sensor) = 0;
    // Slot index of the adapter, -1 when absent.
    virtual int IndexOfAdapter(VarnicSensor* sensor) const = 0;
    virtual QList<VarnicInterfaceChannel*> ChannelsOfAdapter(VarnicSensor* sensor) const = 0;
    // The first port channel without a sensor over the registered adapters; null when none.
    virtual VarnicInterfaceChannel* FirstFreeChannel() const = 0;
    // Applies the factory calibration of every photogate adapter that has a driver.
    virtual void ApplyOstrelCalibrations() = 0;
    // The adapter's factory spacing into spacing when it is plausible; false leaves it alone.
    virtual bool ReadPhotogateSpacing(VarnicSensor* adapter, double& spacing) = 0;
    // Empties every adapter slot and takes every port's sensor off, announced; the interface
    // stays.
    virtual void ClearAll() = 0;
    // Rebuilds the display names of the port channels after an adapter moved.
    virtual void RenamePortChannels() = 0;
    // The time offset in seconds of the adapter port entry that serves the channel.
    virtual void SetPortTimeOffset(VarnicInterfaceChannel* channel, double seconds) = 0;
};

// Turns the raw bytes a digital adapter streams into edge events and count samples; the host
// interfaces of the adapters hand their bytes to it.
class IDigitalTimingDecoder {
public:
    virtual ~IDigitalTimingDecoder() = default;
    // False when the adapter is not registered, its slot is empty or its ports are missing.
    virtual bool DecodeTimingRecords(VarnicSensor* adapter, const unsigned char* bytes, int count,
                                     bool immediate) = 0;
};
