// The one interface whose channels are the ports of the digital adapters plugged into other
// interfaces: it registers the adapters as they come and go, names and configures their ports,
// reads the photogate adapters' factory spacing, and decodes the timing records the adapters'
// host interfaces stream into edge events and count samples.
#pragma once

#include "backends/digital_timing.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface.h"

#include <vector>

class PelmorDigitalInterface : public VarnicInterface,
                               public IDigitalAdapterRegistry,
                               public IDigitalTimingDecoder {
public:
    static constexpr int Kind = 1;
    // The photogate adapters' gate spacing when the factory calibration gives none.
    static constexpr double DefaultSpacing = 0.015;

    PelmorDigitalInterface();
    ~PelmorDigitalInterface() override;

    // ---- IDigitalAdapterRegistry ----
    int AdapterCount() const override;
    void AddAdapter(VarnicSensor* sensor, int hostChannel) override;
    void SetAdapterAt(VarnicSensor* sensor, int index) override;
    void ClearAdapter(VarnicSensor* sensor) override;
    int IndexOfAdapter(VarnicSensor* sensor) const override;
    QList<VarnicInterfaceChannel*> ChannelsOfAdapter(VarnicSensor* sensor) const override;
    VarnicInterfaceChannel* FirstFreeChannel() const override;
    VarnicInterfaceChannel* ChannelOfAdapter(const VarnicSensor* adapter, int port) override;
    bool AdapterPortsEmpty(const VarnicSensor* adapter) override;
    VarnicSensor* AdapterOfSensor(const VarnicInterfaceChannel* channel) override;
    VarnicSensor* AdapterForChannel(int channelId, int& port) override;
    void ApplyOstrelCalibrations() override;
    bool ReadPhotogateSpacing(VarnicSensor* adapter, double& spacing) override;
    void ClearAll() override;
    void RenamePortChannels() override;
    void SetPortTimeOffset(VarnicInterfaceChannel* channel, double seconds) override;

    // ---- IDigitalTimingDecoder ----
    bool DecodeTimingRecords(VarnicSensor* adapter, const unsigned char* bytes, int count,
                             bool immediate) override;

    // ---- VarnicInterface ----
    bool ConnectToDevice(const QString& deviceName) override;
    bool IsConnected() override;
    bool CanChannelTakeSensor(Kestrom::IInterfaceChannel* channel) override;
    bool IsChannelPlugged(VarnicInterfaceChannel* channel) override;
    void PollForConnections() override;
    bool PrepareSampling() override;
    double ReadSingleValue(VarnicMeasurement* measurement) override;
    bool GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                             bool flag) override;
    void Load(const QDomElement& element) override;
    void Save(QDomElement& element) override;
    void ResetInterface() override;

    // ---- own ----
    int EntryCount() const { return int(m_entries.size()); }
    VarnicSensor* AdapterAt(int index) const;
    int HostChannelOf(int index) const;
    // Has the root remove every sensor on the adapter's port channels.
    void RemoveSensorsOfAdapter(VarnicSensor* adapter);
    static bool IsAdapterId(int id);
    static int PortCount(int adapterId);

private:
    struct Entry {
        VarnicSensor* adapter = nullptr;
        int hostChannel = 0;
        int firstChannel = 0;
        DigitalTiming::Adapter decoding;
    };

    Entry* EntryOf(const VarnicSensor* adapter);
    const Entry* EntryOf(const VarnicSensor* adapter) const;
    bool ChannelsExist(const Entry& entry) const;
    void AppendPortChannels(int count);
    VarnicInterface* HostOf(const Entry& entry) const;
    void ConfigurePorts(Entry& entry);
    bool PortHasSensorOrProbe(const Entry& entry, int port) const;
    bool PortUsedByTimers(const Entry& entry, int port) const;

    std::vector<Entry> m_entries;
};

// Registers the digital adapter interface for its kind.
void RegisterDigitalAdapterInterface();
