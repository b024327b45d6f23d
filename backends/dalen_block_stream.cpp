// The block stream of the universal interfaces: the blocks read while sampling, decoded into
// analog samples, timing events, sensor-bus samples and triggered captures.
#include "backends/dalen_device.h"
#include "backends/dalen_interface.h"
#include "backends/dalen_rules.h"
#include "backends/legacy_stream.h"
#include "backends/pelmor_sampling.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/model/varnic_trigger_state.h"
#include "platform/clock.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

constexpr int kDalenCaptureResultBytes = 12;
constexpr double kDalenCountsToVolts = 20.0 / 16384.0;

// The first input's count of an encoder pair, shared by every universal interface.
std::atomic<qint32> gDalenEncoderCount{0};

void DalenDeliverDoubles(VarnicSensor* sensor, const std::vector<double>& values)
{
    if (!sensor || values.empty())
        return;
    std::vector<quint8> bytes(values.size() * 8);
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<double>(values[i], bytes.data() + 8 * i);
    sensor->ProcessRawData(bytes.data(), int(bytes.size()), false);
}

} // namespace

void DalenInterface::PollForData()
{
    if (!m_sampling)
        return;
    const std::int64_t start = Platform::TickCountMs();
    m_stopped = false;
    bool starved = false;
    while (Platform::TickCountMs() - start < PollBudgetMs) {
        if (m_pendingHeader == 0) {
            if (m_device->StreamBytes() < 4) {
                starved = true;
                break;
            }
            quint8 bytes[4];
            m_device->ReadStream(bytes, 4, nullptr);
            const DalenRules::BlockHeader header = DalenRules::ParseHeader(bytes);
            if (!header.valid) {
                qWarning().noquote()
                    << QString::asprintf("Invalid Dalen block header %08x\n", header.word);
                StopAllSensors();
                Kestrom::ErrorEventArgs args(3);
                VarnicHardware::Announce(&Kestrom::IKestrom::ErrorOccurred, args);
                return;
            }
            m_pendingHeader = header.word;
            continue;
        }
        quint8 headerBytes[4];
        qToLittleEndian<quint32>(m_pendingHeader, headerBytes);
        const DalenRules::BlockHeader header = DalenRules::ParseHeader(headerBytes);
        const int padded = DalenRules::PaddedLength(header.length);
        if (m_device->StreamBytes() < padded) {
            starved = true;
            break;
        }
        int got = 0;
        m_device->ReadStream(m_payload.data(), padded, &got);
        m_pendingHeader = 0;
        Decode(header.type, header.length);
        if (m_stopped || !m_sampling)
            return;
    }
    if (!starved)
        return;
    if (m_device->Overflowed()) {
        Fail(3);
    } else if (m_device->ReadFailed()) {
        qWarning().noquote() << "Dalen driver read error";
        Fail(2);
    }
}

bool DalenInterface::DecodeBlock(const quint8* block, int size)
{
    if (!block || size < 4)
        return false;
    const DalenRules::BlockHeader header = DalenRules::ParseHeader(block);
    const int padded = DalenRules::PaddedLength(header.length);
    if (!header.valid || size - 4 < padded)
        return false;
    std::memcpy(m_payload.data(), block + 4, size_t(padded));
    Decode(header.type, header.length);
    return true;
}

void DalenInterface::Decode(int type, int length)
{
    const quint8* payload = m_payload.data();
    const auto word = [payload, length](int index) -> quint32 {
        return 4 * index + 4 <= length ? qFromLittleEndian<quint32>(payload + 4 * index) : 0;
    };
    VarnicHardware* root = VarnicHardware::GetInstance();
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
        DecodeSensorBus(type, payload, length);
        return;
    case 4:
        DecodeAnalog(payload, length, false);
        return;
    case 9:
        DecodeAnalog(payload, length, true);
        return;
    case 5:
        DecodeTiming(payload, length);
        return;
    case 6: {
        if (!root || length < 4)
            return;
        VarnicTriggerState& trigger = root->TriggerState();
        VarnicMeasurement* source = trigger.GetSource();
        VarnicSensor* sensor = source ? source->GetVarnicSensor() : nullptr;
        if (sensor && IsConversion(ChannelOf(sensor)))
            trigger.SetTriggerTime(double(word(0)) * sensor->GetPeriod(true));
        for (int channel = m_ranges.firstConversion; channel <= m_ranges.lastConversion;
             ++channel) {
            VarnicSensor* s = ConversionSensor(channel);
            const double period = s ? s->GetPeriod(true) : 0.0;
            if (s && period > 0.0)
                s->SetSampleCount(int(
                    std::trunc((trigger.GetTriggerTime() - trigger.GetPreTriggerTime()) / period)));
        }
        return;
    }
    case 7:
        if (root)
            root->TriggerState().SetTriggered(true);
        for (int channel = m_ranges.firstConversion; channel <= m_ranges.lastConversion;
             ++channel) {
            if (VarnicSensor* s = ConversionSensor(channel))
                s->SetStopRequested(true);
        }
        return;
    case 8:
        Fail(3);
        return;
    case 10:
        for (int pair = 0; 8 * pair + 8 <= length; ++pair) {
            const int channel = int(word(2 * pair));
            if (channel < 0 || channel >= Channels().size())
                continue;
            if (VarnicSensor* s = SensorOn(channel))
                DalenDeliverDoubles(s, {double(qint32(word(2 * pair + 1))) / 1000.0});
        }
        return;
    case 11: {
        const qint32 divisor = qint32(word(0));
        if (divisor == 0) {
            qWarning().noquote() << QString::asprintf("Unsupported data request: %08x",
                                                      quint32(0xC3 | type << 8 | length << 16));
            return;
        }
        for (int record = 0; 4 + 12 * record + 12 <= length; ++record) {
            const int channel = int(word(1 + 3 * record));
            const qint64 a = qint32(word(2 + 3 * record));
            const qint64 b = qint32(word(3 + 3 * record));
            if (channel < 0 || channel >= Channels().size())
                continue;
            const double volts = double((b - a) / divisor) / 16384.0 * 10.0;
            if (VarnicSensor* s = SensorOn(channel))
                DalenDeliverDoubles(s, {Scaled(channel, volts)});
        }
        return;
    }
    case 12:
        qWarning().noquote() << QString::asprintf("Dalen sensor disconnect error: src=%d",
                                                  int(word(0)));
        Fail(2);
        return;
    default:
        qWarning().noquote() << QString::asprintf("Unsupported data request: %08x",
                                                  quint32(0xC3 | type << 8 | length << 16));
        return;
    }
}

double DalenInterface::Scaled(int channel, double volts) const
{
    if (m_isDalen) {
        if (InRange(channel, 4, 7) || InRange(channel, 41, 44)) {
            const int input = channel >= 41 ? channel - 41 : channel - 4;
            return volts * 2.0 / m_gainDivisor[size_t(input)];
        }
        if (channel == 11 || channel == 48)
            return volts * 1.5;
        if (channel == 14 || channel == 51)
            return volts / 3.413;
        return volts;
    }
    if (InRange(channel, 2, 3) || InRange(channel, 10, 11)) {
        const int input = channel >= 10 ? channel - 10 : channel - 2;
        return volts / m_gainDivisor[size_t(input)];
    }
    if (channel == 5 || channel == 13)
        return volts / 25.0;
    return volts;
}

double DalenInterface::SlotVolts(int slot, double raw)
{
    double v = 10.0 - raw * kDalenCountsToVolts - AdcOffset(slot);
    if (!m_isDalen && quint8(m_sequence[slot]) == 5)
        v += m_currentOffset;
    return v;
}

void DalenInterface::DecodeAnalog(const quint8* payload, int length, bool averaged)
{
    const int slotCount = m_sequence.size();
    if (slotCount == 0)
        return;
    qint32 divisor = 1;
    int rows = 0;
    if (averaged) {
        if (length < 4)
            return;
        divisor = qint32(qFromLittleEndian<quint32>(payload));
        if (divisor == 0) {
            // A block whose divisor is 0 would divide every sum by it: it holds no samples.
            qWarning().noquote() << QString::asprintf("Unsupported data request: %08x",
                                                      quint32(0xC3 | 9 << 8 | length << 16));
            return;
        }
        rows = (length - 4) / slotCount / 4;
    } else {
        rows = length < 2 ? 0 : length / slotCount / 2;
    }
    const auto raw = [&](int row, int slot) -> double {
        if (averaged)
            return double(qint32(
                       qFromLittleEndian<quint32>(payload + 4 + 4 * (row * slotCount + slot)))) /
                   divisor;
        return double(qFromLittleEndian<quint16>(payload + 2 * (row * slotCount + slot)));
    };
    if (int(m_previous.size()) < slotCount)
        m_previous.assign(size_t(slotCount), 0.0);
    const double period = m_analogPeriod;
    std::vector<double> values;
    values.reserve(size_t(rows) * 2);
    for (int slot = 0; slot < slotCount; ++slot) {
        const int channel = quint8(m_sequence[slot]);
        VarnicSensor* sensor = ConversionSensor(channel);
        const bool withSecond =
            m_isDalen && channel == DalenRules::PairedChannel && slot + 1 < slotCount;
        const double weight = m_alignmentMode == 2 && slot >= 2 && period > 0.0
                                  ? 1.0 - (slot / 2) * m_interval / period
                                  : 1.0;
        values.clear();
        for (int row = 0; row < rows; ++row) {
            const auto aligned = [&](int index, double v) {
                if (m_alignmentMode != 2 || slot < 2)
                    return v;
                if (m_firstBlock && row == 0)
                    m_previous[size_t(index)] = v;
                const double result =
                    m_previous[size_t(index)] + (v - m_previous[size_t(index)]) * weight;
                m_previous[size_t(index)] = v;
                return result;
            };
            values.push_back(Scaled(channel, aligned(slot, SlotVolts(slot, raw(row, slot)))));
            if (withSecond) {
                const double v = 10.0 - raw(row, slot + 1) * kDalenCountsToVolts - AdcOffset(slot);
                values.push_back(aligned(slot + 1, v) / 3.413);
            }
        }
        if (sensor)
            DalenDeliverDoubles(sensor, values);
        if (withSecond)
            ++slot;
    }
    m_firstBlock = false;
}

void DalenInterface::DecodeTiming(const quint8* payload, int length)
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    for (int offset = 0; offset + 4 <= length; offset += 4) {
        const quint32 record = qFromLittleEndian<quint32>(payload + offset);
        const qint32 t = qint32(record & 0x3FFFFFF);
        const int c = int((record >> 26) & 0xF);
        const int k = int(record >> 30);
        if (c == 15) {
            ++m_minuteCounter;
            continue;
        }
        const int channel = m_ranges.firstDigital + c;
        if (channel > m_ranges.lastDigital || channel >= Channels().size())
            continue;
        VarnicSensor* sensor = SensorOn(channel);
        if (k == 3) {
            if (!sensor)
                continue;
            const qint64 h = qint64(std::trunc(sensor->GetTimeOffset() * 1e6 + 329 + 0.5));
            const qint32 value = t > h ? qint32(t - h) : 0;
            LegacyStream::DeliverLong(sensor, value, false);
        } else if (k == 2) {
            if (!sensor)
                continue;
            if (PelmorSampling::IsRotarySensor(sensor->GetId())) {
                if (SensorOn(channel - 1) == sensor) {
                    LegacyStream::DeliverLong(sensor, qint32(gDalenEncoderCount.load() - t),
                                              false);
                } else {
                    gDalenEncoderCount.store(t);
                }
            } else {
                LegacyStream::DeliverWord(sensor, qint16(quint16(t)), false);
            }
        } else if (root) {
            MacroDigitalEvent event;
            event.time = m_minuteCounter * 60.0 + t / 1e6;
            event.channel = Channels()[channel];
            event.type = k == 0 ? MacroDigitalEvent::GateUnblocked : MacroDigitalEvent::GateBlocked;
            root->GetVarnicDigitalInterface()->DispatchEvent(event);
            Kestrom::DigitalEventArgs args(this, channel, 0);
            VarnicHardware::Announce(&Kestrom::IKestrom::DigitalEvent, args);
        }
    }
}

void DalenInterface::DecodeSensorBus(int port, const quint8* payload, int length)
{
    const int channel = m_ranges.firstPort + port;
    if (!IsPort(channel))
        return;
    VarnicSensor* sensor = SensorOn(channel);
    if (!sensor)
        return;
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (sensor->IsDigitalAdapter()) {
        if (auto* decoder = dynamic_cast<IDigitalTimingDecoder*>(
                root ? root->GetPelmorDigitalInterface(false) : nullptr))
            decoder->DecodeTimingRecords(sensor, payload, length, false);
        return;
    }
    if (root && root->TriggerState().IsHardwareArmed() && root->TriggerState().GetSource() &&
        root->TriggerState().GetSource()->GetVarnicSensor() == sensor) {
        for (int i = 0; i < length; ++i) {
            if (payload[i] & 1) {
                CaptureTriggeredBlock(channel, sensor);
                return;
            }
        }
        return;
    }
    sensor->ProcessRawData(payload, length, false);
}

bool DalenInterface::CaptureTriggeredBlock(int channel, VarnicSensor* sensor)
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    VarnicTriggerState& trigger = root->TriggerState();
    trigger.SetTriggered(true);
    m_device->StopSampling();
    quint8 result[kDalenCaptureResultBytes] = {};
    const quint8 ask = 0x0B;
    if (!m_device->WriteSensorBytes(channel, &ask, 1) ||
        !m_device->ReadSensorBytes(channel, result, kDalenCaptureResultBytes))
        return false;
    const double period = sensor->GetPeriod(true);
    if (!(period > 0.0))
        return false;
    const double preTriggerSeconds = trigger.GetPreTriggerTime();
    const double postTriggerSeconds = trigger.GetStopTime();
    const qint64 f = qFromLittleEndian<quint32>(result + 6);
    trigger.SetTriggerTime(period * double(f - qint64(std::trunc(postTriggerSeconds / period))));
    sensor->SetSampleCount(
        int(f - qint64(std::trunc((postTriggerSeconds + preTriggerSeconds) / period))));
    // The capture buffer is sized to the capture itself; only the 16-bit length fields of the
    // request bound it, to whole samples.
    const int n = PelmorSampling::PreTriggerWindowBytes(
        preTriggerSeconds, postTriggerSeconds, period, std::max(sensor->GetRecordLength(), 1));
    std::vector<quint8> capture(size_t(std::max(n, 1)));
    quint8 request[5] = {0x0C, 0, 0, 0, 0};
    qToLittleEndian<qint16>(qint16(-n), request + 1);
    qToLittleEndian<quint16>(quint16(n), request + 3);
    if (!m_device->WriteSensorBytes(channel, request, 5) ||
        !m_device->ReadSensorBytes(channel, capture.data(), n))
        return false;
    trigger.ClearTriggerFlags();
    sensor->ProcessRawData(capture.data(), n, false);
    sensor->SetStopRequested(true);
    return true;
}
