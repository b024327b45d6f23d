// The shared digital adapter interface.
#include "backends/pelmor_digital_interface.h"

#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/label_utils.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/root/varnic_hardware.h"

#include <QDebug>

#include <cmath>

namespace {

// Timing probes on two adjacent ports of a configured two-port adapter.
bool IsDigitalMotionProbe(int id)
{
    return id == 1130 || id == 2048 || id == 21130 || id == 23012;
}

bool IsDigitalRotaryProbe(int id)
{
    return id == 1131 || id == 2047 || id == 21131 || id == 23013;
}

// Probes that take each record's time word as their own sample.
bool TakesRawTime(int id)
{
    return id == 21130 || id == 23012 || id == 21131 || id == 23013;
}

// Hands the decoder's edges and counts to the hardware model.
class DigitalModelSink : public DigitalTiming::Sink {
public:
    DigitalModelSink(VarnicInterface& owner, const QList<VarnicInterfaceChannel*>& channels,
                     int firstChannel)
        : m_owner(owner), m_channels(channels), m_first(firstChannel)
    {
    }

    void Edge(double time, quint32 value, int port, int kind) override
    {
        VarnicHardware* root = VarnicHardware::GetInstance();
        VarnicInterfaceChannel* channel = Channel(port);
        if (!root || !channel)
            return;
        MacroDigitalEvent event;
        event.time = time;
        event.count = int(value);
        event.channel = channel;
        event.type = kind;
        root->GetVarnicDigitalInterface()->DispatchEvent(event);
    }
    void Count(int port, const quint8 sample[2]) override
    {
        VarnicInterfaceChannel* channel = Channel(port);
        if (channel && channel->GetSensor())
            channel->GetSensor()->ProcessRawData(sample, 2, false);
    }
    void RawTime(const quint8 word[4], bool immediate) override
    {
        VarnicInterfaceChannel* channel = Channel(0);
        if (channel && channel->GetSensor())
            channel->GetSensor()->ProcessRawData(word, 4, immediate);
    }
    void Overflow() override
    {
        qDebug().noquote() << "Ostrel hardware overflow error";
        m_owner.StopAllSensors();
        Kestrom::ErrorEventArgs args(3);
        VarnicHardware::Announce(&Kestrom::IKestrom::ErrorOccurred, args);
    }

private:
    VarnicInterfaceChannel* Channel(int port) const
    {
        const int index = m_first + port;
        return index >= 0 && index < m_channels.size() ? m_channels[index] : nullptr;
    }

    VarnicInterface& m_owner;
    const QList<VarnicInterfaceChannel*>& m_channels;
    int m_first;
};

} // namespace

PelmorDigitalInterface::PelmorDigitalInterface()
{
    SetKind(Kind);
    SetName(QStringLiteral("Pelmor Digital"));
}

PelmorDigitalInterface::~PelmorDigitalInterface()
{
    ClearAll();
    ResetInterface();
    m_entries.clear();
}

void RegisterDigitalAdapterInterface()
{
    ZInterfaceFactory::Instance().Register(PelmorDigitalInterface::Kind,
                                           [](int, int) { return new PelmorDigitalInterface(); });
}

bool PelmorDigitalInterface::IsAdapterId(int id)
{
    return id == 266 || id == 1128 || id == 1129 || id == 2055;
}

int PelmorDigitalInterface::PortCount(int adapterId)
{
    return adapterId == 266 || adapterId == 2055 ? 4 : 2;
}

// ---- registry ----

PelmorDigitalInterface::Entry* PelmorDigitalInterface::EntryOf(const VarnicSensor* adapter)
{
    for (Entry& entry : m_entries) {
        if (adapter && entry.adapter == adapter)
            return &entry;
    }
    return nullptr;
}

const PelmorDigitalInterface::Entry*
PelmorDigitalInterface::EntryOf(const VarnicSensor* adapter) const
{
    return const_cast<PelmorDigitalInterface*>(this)->EntryOf(adapter);
}

bool PelmorDigitalInterface::ChannelsExist(const Entry& entry) const
{
    return entry.firstChannel + int(entry.decoding.ports.size()) <= Channels().size();
}

void PelmorDigitalInterface::AppendPortChannels(int count)
{
    for (int i = 0; i < count; ++i) {
        const int number = Channels().size();
        auto* channel = new VarnicInterfaceChannel(this);
        channel->SetId(number);
        channel->SetPlugDetection(true);
        channel->SetType(VarnicInterfaceChannel::TypeQJDigital);
        channel->SetDisplayName(QStringLiteral("Digital %1").arg(number + 1));
        AppendChannel(channel);
    }
}

int PelmorDigitalInterface::AdapterCount() const
{
    int count = 0;
    for (const Entry& entry : m_entries)
        count += entry.adapter ? 1 : 0;
    return count;
}

void PelmorDigitalInterface::AddAdapter(VarnicSensor* sensor, int hostChannel)
{
    if (!sensor || !IsAdapterId(sensor->GetId()) || EntryOf(sensor))
        return;
    const int ports = PortCount(sensor->GetId());
    Entry* slot = nullptr;
    for (Entry& entry : m_entries) {
        if (!entry.adapter && int(entry.decoding.ports.size()) == ports) {
            slot = &entry;
            break;
        }
    }
    if (slot) {
        slot->adapter = sensor;
        slot->hostChannel = hostChannel;
        slot->decoding.id = sensor->GetId();
    } else {
        Entry entry;
        entry.adapter = sensor;
        entry.hostChannel = hostChannel;
        entry.firstChannel = Channels().size();
        entry.decoding.id = sensor->GetId();
        entry.decoding.ports.resize(size_t(ports));
        AppendPortChannels(ports);
        m_entries.push_back(entry);
        Kestrom::InterfaceEventArgs args(this);
        VarnicHardware::Announce(&Kestrom::IKestrom::InterfaceAdded, args);
    }
    RenamePortChannels();
}

void PelmorDigitalInterface::SetAdapterAt(VarnicSensor* sensor, int index)
{
    if (!sensor || !IsAdapterId(sensor->GetId()) || EntryOf(sensor) || index < 0 ||
        index >= int(m_entries.size()))
        return;
    m_entries[size_t(index)].adapter = sensor;
    m_entries[size_t(index)].decoding.id = sensor->GetId();
}

void PelmorDigitalInterface::ClearAdapter(VarnicSensor* sensor)
{
    if (Entry* entry = EntryOf(sensor))
        entry->adapter = nullptr;
}

int PelmorDigitalInterface::IndexOfAdapter(VarnicSensor* sensor) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (sensor && m_entries[i].adapter == sensor)
            return int(i);
    }
    return -1;
}

VarnicSensor* PelmorDigitalInterface::AdapterAt(int index) const
{
    return index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)].adapter : nullptr;
}

int PelmorDigitalInterface::HostChannelOf(int index) const
{
    return index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)].hostChannel : -1;
}

QList<VarnicInterfaceChannel*> PelmorDigitalInterface::ChannelsOfAdapter(VarnicSensor* sensor) const
{
    QList<VarnicInterfaceChannel*> out;
    const Entry* entry = EntryOf(sensor);
    if (!entry || !ChannelsExist(*entry))
        return out;
    for (size_t p = 0; p < entry->decoding.ports.size(); ++p)
        out.append(Channels()[entry->firstChannel + int(p)]);
    return out;
}

VarnicInterfaceChannel* PelmorDigitalInterface::ChannelOfAdapter(const VarnicSensor* adapter,
                                                                 int port)
{
    const Entry* entry = EntryOf(adapter);
    if (!entry || port < 0 || port >= int(entry->decoding.ports.size()))
        return nullptr;
    const int index = entry->firstChannel + port;
    return index < Channels().size() ? Channels()[index] : nullptr;
}

bool PelmorDigitalInterface::AdapterPortsEmpty(const VarnicSensor* adapter)
{
    const Entry* entry = EntryOf(adapter);
    if (!entry)
        return true;
    for (int p = 0; p < int(entry->decoding.ports.size()); ++p) {
        if (PortHasSensorOrProbe(*entry, p))
            return false;
    }
    return true;
}

VarnicSensor* PelmorDigitalInterface::AdapterOfSensor(const VarnicInterfaceChannel* channel)
{
    if (!channel)
        return nullptr;
    const int index = Channels().indexOf(const_cast<VarnicInterfaceChannel*>(channel));
    if (index < 0)
        return nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.adapter && index >= entry.firstChannel &&
            index < entry.firstChannel + int(entry.decoding.ports.size()))
            return entry.adapter;
    }
    return nullptr;
}

VarnicSensor* PelmorDigitalInterface::AdapterForChannel(int channelId, int& port)
{
    if (channelId < 0 || channelId >= Channels().size())
        return nullptr;
    const Entry* found = nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.firstChannel <= channelId)
            found = &entry;
    }
    if (!found)
        return nullptr;
    port = channelId - found->firstChannel;
    return found->adapter;
}

VarnicInterfaceChannel* PelmorDigitalInterface::FirstFreeChannel() const
{
    for (const Entry& entry : m_entries) {
        if (!entry.adapter || !ChannelsExist(entry))
            continue;
        for (size_t p = 0; p < entry.decoding.ports.size(); ++p) {
            VarnicInterfaceChannel* channel = Channels()[entry.firstChannel + int(p)];
            if (!channel->GetSensor())
                return channel;
        }
    }
    return nullptr;
}

bool PelmorDigitalInterface::PortHasSensorOrProbe(const Entry& entry, int port) const
{
    const int index = entry.firstChannel + port;
    if (index < 0 || index >= Channels().size())
        return false;
    VarnicInterfaceChannel* channel = Channels()[index];
    return channel->GetSensor() || channel->GetProbeId() != 0;
}

bool PelmorDigitalInterface::PortUsedByTimers(const Entry& entry, int port) const
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    const int index = entry.firstChannel + port;
    if (!root || index < 0 || index >= Channels().size())
        return false;
    return root->GetVarnicDigitalInterface()->IsChannelUsedByTimers(Channels()[index]);
}

void PelmorDigitalInterface::RenamePortChannels()
{
    const QString pattern = HardwareStrings().InterfaceStringForTag(QStringLiteral("DAPortJoin"));
    for (const Entry& entry : m_entries) {
        if (!ChannelsExist(entry))
            continue;
        const QString adapterName = entry.adapter ? entry.adapter->GetName() : QString();
        // The photogate adapters show their ports' long names in the root's channel-label
        // pattern, all but the third port.
        const bool patterned = entry.decoding.id == 266 || entry.decoding.id == 2055;
        for (size_t p = 0; p < entry.decoding.ports.size(); ++p) {
            VarnicInterfaceChannel* channel = Channels()[entry.firstChannel + int(p)];
            const QString shortName = QString(pattern).arg(adapterName).arg(int(p) + 1);
            channel->SetTag(shortName);
            // A port without a chosen sensor type has no long name.
            const int probe = channel->GetProbeId();
            if (probe == 0)
                continue;
            QString longName =
                FormatLabelWithUnits(HardwareStrings().SensorName(probe), shortName, false);
            if (patterned && p != 2)
                longName = VarnicHardware::ProbeNamePattern().arg(longName);
            channel->SetProbeQuietly(probe, longName);
        }
    }
}

void PelmorDigitalInterface::RemoveSensorsOfAdapter(VarnicSensor* adapter)
{
    const Entry* entry = EntryOf(adapter);
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!entry || !root || !ChannelsExist(*entry))
        return;
    // A sensor on two ports is removed once.
    QList<VarnicSensor*> sensors;
    for (size_t p = 0; p < entry->decoding.ports.size(); ++p) {
        VarnicSensor* sensor = Channels()[entry->firstChannel + int(p)]->GetSensor();
        if (sensor && !sensors.contains(sensor))
            sensors.append(sensor);
    }
    for (VarnicSensor* sensor : sensors)
        root->RemoveSensorAnnounced(sensor, false, nullptr);
}

bool PelmorDigitalInterface::IsChannelPlugged(VarnicInterfaceChannel* channel)
{
    int port = -1;
    VarnicSensor* adapter = channel ? AdapterForChannel(channel->GetId(), port) : nullptr;
    VarnicSensor* sensor = channel ? channel->GetSensor() : nullptr;
    const Entry* entry = EntryOf(adapter);
    if (entry && adapter->IsConnected() && sensor && sensor->GetNumInputs() > 1 &&
        ChannelsExist(*entry)) {
        // A sensor on several ports is ready only when each of its further ports is.
        for (size_t p = 0; p < entry->decoding.ports.size(); ++p) {
            VarnicInterfaceChannel* other = Channels()[entry->firstChannel + int(p)];
            if (other != channel && other->GetSensor() == sensor && !other->IsReady())
                return false;
        }
    }
    return VarnicInterface::IsChannelPlugged(channel);
}

void PelmorDigitalInterface::SetPortTimeOffset(VarnicInterfaceChannel* channel, double seconds)
{
    if (channel && channel->GetSensor())
        channel->GetSensor()->SetTimeOffset(seconds);
}

void PelmorDigitalInterface::ClearAll()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    for (Entry& entry : m_entries)
        entry.adapter = nullptr;
    for (VarnicInterfaceChannel* channel : Channels()) {
        VarnicSensor* sensor = channel->GetSensor();
        if (!sensor)
            continue;
        for (VarnicInterfaceChannel* held : sensor->GetChannels()) {
            if (held)
                held->DropSensor();
        }
        channel->DropSensor();
        if (root) {
            Kestrom::SensorEventArgs args(sensor);
            root->SensorRemoved.Raise(*root, args);
        }
        delete sensor;
    }
}

// ---- decoding ----

VarnicInterface* PelmorDigitalInterface::HostOf(const Entry& entry) const
{
    return entry.adapter ? entry.adapter->GetInterface() : nullptr;
}

bool PelmorDigitalInterface::DecodeTimingRecords(VarnicSensor* adapter, const unsigned char* bytes,
                                                 int count, bool immediate)
{
    Entry* entry = EntryOf(adapter);
    if (!entry || !ChannelsExist(*entry))
        return false;
    VarnicInterfaceChannel* port0 = Channels()[entry->firstChannel];
    entry->decoding.rawTimeToPort0 = (entry->decoding.id == 1128 || entry->decoding.id == 1129) &&
                                     port0->GetSensor() &&
                                     TakesRawTime(port0->GetSensor()->GetId());
    DigitalModelSink sink(*this, Channels(), entry->firstChannel);
    return DigitalTiming::Decode(entry->decoding, bytes, count, immediate, sink);
}

// ---- sampling ----

bool PelmorDigitalInterface::PrepareSampling()
{
    for (VarnicInterfaceChannel* channel : Channels()) {
        if (channel->GetSensor())
            channel->GetSensor()->PrepareSampling();
    }
    for (Entry& entry : m_entries) {
        entry.decoding.ResetDecoding();
        if (!ChannelsExist(entry))
            break;
        const double adapterPeriod = entry.adapter ? entry.adapter->GetPeriod(true) : 0.0;
        for (size_t p = 0; p < entry.decoding.ports.size(); ++p) {
            DigitalTiming::Port& port = entry.decoding.ports[p];
            VarnicSensor* sensor = Channels()[entry.firstChannel + int(p)]->GetSensor();
            port.hasSensor = sensor != nullptr;
            port.counting = sensor && sensor->IsDigitalCounter();
            port.ratio = port.counting && entry.adapter && adapterPeriod > 0.0
                             ? int(std::trunc(sensor->GetPeriod(true) / adapterPeriod))
                             : 0;
            port.accumulator = 0;
            port.collected = 0;
        }
        ConfigurePorts(entry);
    }
    return true;
}

void PelmorDigitalInterface::ConfigurePorts(Entry& entry)
{
    VarnicInterface* host = HostOf(entry);
    const int id = entry.decoding.id;
    const auto portSensorId = [&](int port) {
        VarnicSensor* sensor = Channels()[entry.firstChannel + port]->GetSensor();
        return sensor ? sensor->GetId() : 0;
    };
    if (id == 1129) {
        entry.decoding.blockSize = 7;
        entry.decoding.recordsPerBlock = 1;
        int word = 1;
        const int probe = portSensorId(0);
        if (IsDigitalMotionProbe(probe))
            word = 2;
        else if (IsDigitalRotaryProbe(probe))
            word = Channels()[entry.firstChannel]->GetSensor()->GetResolution() < 361 ? 3 : 4;
        if (host)
            host->WriteSensorRegister(entry.adapter, word, 1);
    } else if (id == 266) {
        entry.decoding.recordsPerBlock = 5;
        entry.decoding.blockSize = 16;
        int word = 0x0005;
        for (int k = 0; k < 4; ++k) {
            if (entry.decoding.ports[size_t(k)].counting) {
                ++entry.decoding.blockSize;
                word |= 0x10 << k;
            }
        }
        if (PortHasSensorOrProbe(entry, 3))
            word |= 0x200;
        if (!Channels()[entry.firstChannel + 1]->GetSensor() && !PortUsedByTimers(entry, 1))
            word |= 0x100;
        if (host)
            host->WriteSensorRegister(entry.adapter, word, 2);
    } else if (id == 2055) {
        int word =
            Channels()[entry.firstChannel + 1]->GetSensor() || PortUsedByTimers(entry, 1) ? 3 : 1;
        if (PortHasSensorOrProbe(entry, 3))
            word |= 4;
        if (host)
            host->WriteSensorRegister(entry.adapter, word, 2);
    }
}

double PelmorDigitalInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    VarnicSensor* adapter = channel ? AdapterOfSensor(channel) : nullptr;
    Entry* entry = EntryOf(adapter);
    VarnicInterface* host = entry ? HostOf(*entry) : nullptr;
    if (!host || entry->decoding.blockSize < 1 || entry->decoding.blockSize > 32)
        return 0.0;
    quint8 bytes[32] = {};
    if (!host->ReadSensorData(entry->hostChannel, entry->decoding.blockSize, bytes))
        return 0.0;
    DecodeTimingRecords(adapter, bytes, entry->decoding.blockSize, true);
    const VarnicMeasurementMacro* macro = measurement->GetMacro();
    return macro ? macro->y : 0.0;
}

// ---- connections ----

bool PelmorDigitalInterface::ConnectToDevice(const QString& deviceName)
{
    Q_UNUSED(deviceName);
    return true;
}

bool PelmorDigitalInterface::IsConnected()
{
    return !m_entries.empty() && m_entries.front().adapter != nullptr;
}

bool PelmorDigitalInterface::CanChannelTakeSensor(Kestrom::IInterfaceChannel* channel)
{
    auto* own = dynamic_cast<VarnicInterfaceChannel*>(channel);
    VarnicSensor* adapter = own ? AdapterOfSensor(own) : nullptr;
    if (!adapter || !adapter->IsConnected())
        return false;
    return VarnicInterface::CanChannelTakeSensor(channel);
}

void PelmorDigitalInterface::PollForConnections()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    for (const Entry& entry : m_entries) {
        int mask = 0;
        VarnicInterface* host = HostOf(entry);
        if (entry.adapter && host && entry.adapter->IsConnected())
            mask = host->ReadSensorStatus(entry.adapter);
        if (mask < 0)
            mask = 0;
        for (size_t p = 0; p < entry.decoding.ports.size(); ++p) {
            const int index = entry.firstChannel + int(p);
            if (index >= Channels().size())
                break;
            VarnicInterfaceChannel* channel = Channels()[index];
            const bool plugged = mask & (1 << p);
            if (plugged == channel->GetPlugState())
                continue;
            channel->SetPlugState(plugged);
            if (root)
                root->GetVarnicDigitalInterface()->UpdateTimerMeasurementsEnabled();
            if (VarnicSensor* sensor = channel->GetSensor()) {
                sensor->UpdateMeasurementsEnabled();
                VarnicHardware::AnnounceSensor(plugged ? &Kestrom::IKestrom::SensorConnected
                                                       : &Kestrom::IKestrom::SensorDisconnected,
                                               sensor);
            }
            Kestrom::ChannelEventArgs args(channel);
            VarnicHardware::Announce(plugged ? &Kestrom::IKestrom::ChannelConnected
                                             : &Kestrom::IKestrom::ChannelDisconnected,
                                     args);
        }
    }
}

bool PelmorDigitalInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                                 bool flag)
{
    Q_UNUSED(flag);
    int port = 0;
    VarnicSensor* adapter = AdapterForChannel(channelId, port);
    if (!adapter)
        return false;
    int group = 8;
    const int id = adapter->GetId();
    if (id == 266 || id == 2055)
        group = port == 2 ? 12 : port == 3 ? 11 : 13;
    else if (id == 1128)
        group = 10;
    ZDatasheetCatalog::NameIdList names;
    HardwareCatalog().SensorNamesOfGroup(group, names);
    for (const auto& entry : names)
        sensors.append(qMakePair(entry.second, entry.first));
    return true;
}

// ---- calibration ----

void PelmorDigitalInterface::ApplyOstrelCalibrations()
{
    for (const Entry& entry : m_entries) {
        if (!entry.adapter || !VarnicSensor::IsPhotogateAdapterId(entry.decoding.id) ||
            !HostOf(entry) || entry.firstChannel >= Channels().size())
            continue;
        VarnicSensor* first = Channels()[entry.firstChannel]->GetSensor();
        if (!first)
            continue;
        double spacing = DefaultSpacing;
        ReadPhotogateSpacing(entry.adapter, spacing);
        first->ApplyFactoryCalibrations(1, &spacing);
    }
}

bool PelmorDigitalInterface::ReadPhotogateSpacing(VarnicSensor* adapter, double& spacing)
{
    const Entry* entry = EntryOf(adapter);
    VarnicInterface* host = entry ? HostOf(*entry) : nullptr;
    if (!host)
        return false;
    QList<double> values;
    if (!host->ReadFactoryCalibrationData(entry->hostChannel, 1, values) || values.isEmpty()) {
        qDebug().noquote() << "Failed to read factory calibration data from the Ostrel\n";
        return false;
    }
    if (!(values.first() > 0.013 && values.first() < 0.017)) {
        qDebug().noquote() << "Invalid factory calibration value from the Ostrel\n";
        return false;
    }
    spacing = values.first();
    return true;
}

// ---- persistence ----

void PelmorDigitalInterface::Save(QDomElement& element)
{
    VarnicInterface::Save(element);
    QDomDocument document = element.ownerDocument();
    for (const Entry& entry : m_entries) {
        QDomElement adapter = document.createElement(QStringLiteral("Adapter"));
        if (entry.adapter)
            adapter.setAttribute(QStringLiteral("EUID"), entry.adapter->GetUuid().toString());
        adapter.setAttribute(QStringLiteral("Index"), entry.firstChannel);
        adapter.setAttribute(QStringLiteral("Size"), int(entry.decoding.ports.size()));
        element.appendChild(adapter);
    }
}

void PelmorDigitalInterface::Load(const QDomElement& element)
{
    m_entries.clear();
    VarnicHardware* root = VarnicHardware::GetInstance();
    for (QDomElement channel = element.firstChildElement(QStringLiteral("Channel"));
         !channel.isNull(); channel = channel.nextSiblingElement(QStringLiteral("Channel"))) {
        bool ok = false;
        const int index =
            channel.attribute(QStringLiteral("Index"), QStringLiteral("-1")).toInt(&ok);
        // Bounded: a damaged document must not make thousands of channels.
        if (ok && index >= Channels().size() && index < 256)
            AppendPortChannels(index + 1 - Channels().size());
    }
    bool anyAdapter = false;
    int nextChannel = 0;
    for (QDomElement adapter = element.firstChildElement(QStringLiteral("Adapter"));
         !adapter.isNull(); adapter = adapter.nextSiblingElement(QStringLiteral("Adapter"))) {
        anyAdapter = true;
        int ports = adapter.attribute(QStringLiteral("Size")).toInt();
        if (ports != 4)
            ports = 2;
        Entry entry;
        const QUuid id(adapter.attribute(QStringLiteral("EUID")));
        entry.adapter = root && !id.isNull()
                            ? dynamic_cast<VarnicSensor*>(root->FindSensorByUuid(id))
                            : nullptr;
        if (entry.adapter && !IsAdapterId(entry.adapter->GetId()))
            entry.adapter = nullptr;
        entry.decoding.id = entry.adapter ? entry.adapter->GetId() : 0;
        entry.firstChannel = nextChannel;
        entry.decoding.ports.resize(size_t(ports));
        nextChannel += ports;
        m_entries.push_back(entry);
    }
    VarnicInterface::Load(element);
    if (!anyAdapter) {
        for (int first = 0; first + 1 < Channels().size(); first += 2) {
            Entry entry;
            entry.firstChannel = first;
            entry.decoding.ports.resize(2);
            m_entries.push_back(entry);
        }
    }
}

void PelmorDigitalInterface::ResetInterface()
{
    ClearAll();
    VarnicInterface::ResetInterface();
}
