// What channels and sensors ask of the shared digital adapter interface, the one interface
// whose channels are the ports of digital adapters plugged into other interfaces.
#pragma once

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
