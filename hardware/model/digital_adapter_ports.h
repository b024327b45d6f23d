// What a channel asks of the shared digital adapter interface, the one interface whose channels
// are the ports of digital adapters plugged into other interfaces.
#pragma once

class VarnicSensor;

class IDigitalAdapterPorts {
public:
    virtual ~IDigitalAdapterPorts() = default;
    // The adapter whose ports include the channel ID, and the port index inside it; null for a
    // number past its channels.
    virtual VarnicSensor* AdapterForChannel(int channelId, int& port) = 0;
};
