#include "backends/legacy_stream.h"

#include "datasheets/datasheet_catalog.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/model/varnic_trigger_state.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>

namespace LegacyStream {

namespace {

EdgeSink& LegacyEdgeSink()
{
    static EdgeSink sink;
    return sink;
}

} // namespace

void SetEdgeSink(EdgeSink sink)
{
    LegacyEdgeSink() = std::move(sink);
}

int RecordLength(quint8 first, int words)
{
    if (first == OverflowRecord)
        return 1;
    switch (first & 0xF0) {
    case SampleRecord:
        return 1 + 2 * words;
    case DigitalRecord:
    case IgnoredRecord:
        return 5;
    case MotionRecord:
        return 7;
    default:
        return 1;
    }
}

qint16 SignedWord(const quint8* bytes)
{
    return qint16(UnsignedWord(bytes));
}

quint16 UnsignedWord(const quint8* bytes)
{
    return qFromBigEndian<quint16>(bytes);
}

quint32 Long(const quint8* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

void PutLong(quint8* bytes, quint32 value)
{
    qToBigEndian<quint32>(value, bytes);
}

void PutWord(quint8* bytes, quint16 value)
{
    qToBigEndian<quint16>(value, bytes);
}

quint8 Checksum(const quint8* bytes, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return quint8(~sum);
}

void DeliverValue(VarnicSensor* sensor, double value, bool singleRead)
{
    quint8 field[8];
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, field);
    sensor->ProcessRawData(field, 8, singleRead);
}

void DeliverValues(VarnicSensor* sensor, double first, double second, bool singleRead)
{
    quint8 fields[16];
    quint64 bits = 0;
    std::memcpy(&bits, &first, sizeof bits);
    qToLittleEndian<quint64>(bits, fields);
    std::memcpy(&bits, &second, sizeof bits);
    qToLittleEndian<quint64>(bits, fields + 8);
    sensor->ProcessRawData(fields, 16, singleRead);
}

void DeliverLong(VarnicSensor* sensor, qint32 value, bool singleRead)
{
    quint8 field[4];
    qToLittleEndian<qint32>(value, field);
    sensor->ProcessRawData(field, 4, singleRead);
}

void DeliverWord(VarnicSensor* sensor, qint16 value, bool singleRead)
{
    quint8 field[2];
    qToLittleEndian<qint16>(value, field);
    sensor->ProcessRawData(field, 2, singleRead);
}

void DispatchEdge(VarnicInterfaceChannel* channel, double seconds, bool high)
{
    if (LegacyEdgeSink()) {
        LegacyEdgeSink()(channel, seconds, high);
        return;
    }
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root || !channel)
        return;
    MacroDigitalEvent event;
    event.time = seconds;
    event.channel = channel;
    event.type = high ? MacroDigitalEvent::GateUnblocked : MacroDigitalEvent::GateBlocked;
    root->GetVarnicDigitalInterface()->DispatchEvent(event);
}

void NoteTriggeredCapture()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return;
    VarnicTriggerState& trigger = root->TriggerState();
    if (trigger.GetSource() && trigger.IsHardwareArmed() && !trigger.IsTriggered()) {
        trigger.SetTriggered(true);
        trigger.SetTriggerTime(0.0);
    }
}

bool HasTriggerMeasurement()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    return root && root->TriggerState().GetSource();
}

void AnnounceOverflow(const char* line)
{
    qWarning().noquote() << line;
    Kestrom::ErrorEventArgs args(3);
    VarnicHardware::Announce(&Kestrom::IKestrom::ErrorOccurred, args);
}

void AppendSensorGroup(int group, QList<QPair<int, QString>>& sensors)
{
    ZDatasheetCatalog::NameIdList names;
    HardwareCatalog().SensorNamesOfGroup(group, names);
    for (const auto& entry : names)
        sensors.append(qMakePair(entry.second, entry.first));
}

void MarkChosenProbes(const QList<VarnicInterfaceChannel*>& channels)
{
    for (VarnicInterfaceChannel* channel : channels) {
        if (channel && channel->HasPlugDetection())
            channel->SetPlugState(channel->GetSensor() != nullptr);
    }
}

} // namespace LegacyStream
