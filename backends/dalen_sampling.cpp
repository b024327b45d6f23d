// The sampling half of the universal interfaces: the run's configuration and the block stream.
#include "backends/dalen_device.h"
#include "backends/dalen_interface.h"
#include "backends/dalen_rules.h"
#include "backends/legacy_stream.h"
#include "backends/pelmor_sampling.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface_channel.h"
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

constexpr int kDalenChannel11 = 11;
constexpr int kDalenCaptureResultBytes = 12;
constexpr double kDalenCountsToVolts = 20.0 / 16384.0;
// A priming read takes at most this many bytes.
constexpr int kDalenPrimingReadLimit = 64;

// The first input's count of an encoder pair, shared by every universal interface.
std::atomic<qint32> gDalenEncoderCount{0};

double DalenCut(double seconds)
{
    if (seconds >= 1.0)
        return std::trunc(seconds * 1e3 + 0.001) / 1e3;
    return std::trunc(seconds * 1e6 + 0.001) / 1e6;
}

QByteArray DalenLong(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

// Periods of a minute or more are sampled every second and decimated by the sensor.
void DalenSendPeriod(DalenDevice& device, int channel, VarnicSensor* sensor)
{
    const double period = sensor->GetPeriod(true);
    if (period >= 60.0) {
        device.SetSamplePeriod(channel, 1.0);
        sensor->SetDecimation(int(std::trunc(period + 0.5)));
    } else {
        device.SetSamplePeriod(channel, period);
        sensor->SetDecimation(0);
    }
}

void DalenDeliverDoubles(VarnicSensor* sensor, const std::vector<double>& values)
{
    if (!sensor || values.empty())
        return;
    std::vector<quint8> bytes(values.size() * 8);
    for (size_t i = 0; i < values.size(); ++i) {
        quint64 bits = 0;
        std::memcpy(&bits, &values[i], 8);
        qToLittleEndian<quint64>(bits, bytes.data() + 8 * i);
    }
    sensor->ProcessRawData(bytes.data(), int(bytes.size()), false);
}

} // namespace

QByteArray DalenInterface::BuildSequence() const
{
    const auto inUse = [this](int channel) { return ConversionSensor(channel) != nullptr; };
    return m_isDalen ? DalenRules::DalenSequence(inUse) : DalenRules::EnmorSequence(inUse);
}

void DalenInterface::OnSensorsChanged()
{
    m_sequence = BuildSequence();
}

double DalenInterface::AnalogPeriodFor(double x, bool up, int* prescaler, int* intervalNs) const
{
    const DalenRules::AnalogTiming timing =
        m_isDalen ? DalenRules::DalenPeriod(x, m_sequence.size() / 2, up)
                  : DalenRules::EnmorPeriod(x, m_sequence, up);
    if (prescaler)
        *prescaler = timing.prescaler;
    if (intervalNs)
        *intervalNs = timing.intervalNs;
    return timing.seconds;
}

double DalenInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    const int channel = ChannelOf(sensor);
    if (channel < 0)
        return 0.0;
    if (InRange(channel, m_ranges.firstRate, m_ranges.lastRate)) {
        m_sequence = BuildSequence();
        const double current = sensor->GetPeriod(true);
        const bool up =
            period > m_lastRequestedPeriod || (period == m_lastRequestedPeriod && period > current);
        if (period > 1e-6 && period < 10.0 && period != current)
            m_lastRequestedPeriod = period;
        return AnalogPeriodFor(period, up, nullptr, nullptr);
    }
    if (IsPort(channel)) {
        const bool fast = burst && period <= 0.001 && sensor->SupportsTrigger();
        const double b = std::max(
            fast ? sensor->GetMaxPeriod(false, true) : sensor->GetMaxPeriod(false, false), period);
        if (fast) {
            static const int kSteps[] = {10,     20,     25,     40,     50,     100,   200,
                                         250,    400,    500,    1000,   2000,   2500,  4000,
                                         5000,   10000,  20000,  25000,  40000,  50000, 100000,
                                         200000, 250000, 400000, 500000, 1000000};
            const double wanted = std::trunc(b * 1e7 + 0.001);
            for (int step : kSteps) {
                if (step >= wanted)
                    return step * 1e-7;
            }
            return 0.1;
        }
        return DalenCut(b);
    }
    if (IsDigital(channel))
        return DalenCut(std::max(sensor->GetMaxPeriod(false, false), period));
    return period;
}

// ---- configuration ----

bool DalenInterface::PrepareSampling()
{
    SetOutputsEnabled(m_ranges.firstOutput, m_ranges.lastOutput, true);
    m_device->ClearConfiguration();
    for (int channel = 0; channel < Channels().size(); ++channel) {
        VarnicSensor* sensor = SensorOn(channel);
        if (!sensor)
            continue;
        if (sensor->GetZeroOnStart() && Channels()[channel]->GetPlugState()) {
            if (IsPort(channel) && sensor->SupportsCmd65())
                SendSensorCommand(channel, 0x41, DalenLong(5));
            sensor->Zero();
        }
        sensor->PrepareSampling();
        if (IsDigital(channel) && PelmorSampling::IsMotionSensor(sensor->GetId()))
            ++channel;
    }
    m_minuteCounter = 0;
    m_device->SetBatch(true);
    const bool configured = Configure();
    // The batch never outlives the configuration, also when it failed part-way.
    m_device->SetBatch(false);
    if (!configured) {
        m_device->FlushBatch();
        return false;
    }
    m_firstBlock = true;
    const int slotCount = m_sequence.size();
    m_previous.assign(size_t(std::max(slotCount, 1)), 0.0);
    double offset = 0.0;
    for (int slot = 0; slot < slotCount; ++slot) {
        VarnicSensor* sensor = ConversionSensor(quint8(m_sequence[slot]));
        if (sensor)
            sensor->SetTimeOffset(m_alignmentMode == 1 ? offset : 0.0);
        if (slot % 2 == 1)
            offset += m_interval;
    }
    return true;
}

bool DalenInterface::Configure()
{
    if (!ConfigureDigitalChannels())
        return false;
    double analogPeriod = 0.0;
    bool analogSet = false;
    ConfigureAnalogChannels(analogPeriod, analogSet);
    if (!m_sequence.isEmpty()) {
        m_device->SetSequence(m_sequence);
        if (!analogSet && m_ranges.firstAlternate <= m_ranges.lastAlternate) {
            m_device->SetParameter(m_ranges.firstConversion, DalenDevice::FirstAnalog, 1);
            analogPeriod = m_isDalen ? 1e-6 : 2e-6;
            m_device->SetSamplePeriod(m_ranges.firstConversion, analogPeriod);
        }
        int prescaler = 1;
        int intervalNs = 0;
        AnalogPeriodFor(analogPeriod, false, &prescaler, &intervalNs);
        m_interval = intervalNs * 1e-9;
        if (m_isDalen)
            m_device->SetConversionInterval(0, intervalNs * 1000);
        if (m_prescalerFlag)
            m_device->SetPrescaler(prescaler);
    }
    m_analogPeriod = analogPeriod;
    VarnicHardware* root = VarnicHardware::GetInstance();
    const bool triggered =
        root && root->TriggerState().GetCondition() != 0 && root->TriggerState().GetSource();
    m_device->SetReadWait(triggered ? 1 : 10);
    if (!ConfigureSensorBusPorts() || !ConfigureTrigger())
        return false;
    return m_device->FlushBatch();
}

bool DalenInterface::ConfigureDigitalChannels()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    const bool timers = root && !root->GetVarnicDigitalInterface()->GetCustomTimers().isEmpty();
    for (int channel = m_ranges.firstDigital; channel <= m_ranges.lastDigital; ++channel) {
        VarnicSensor* sensor = SensorOn(channel);
        const int id = sensor ? sensor->GetId() : 0;
        if (sensor && PelmorSampling::IsMotionSensor(id)) {
            m_device->SetSamplePeriod(channel, sensor->GetPeriod(true));
            m_device->SetDigitalMode(channel, 10);
            m_device->SetMotionTiming(channel, sensor->GetTimeOffset());
            if (channel + 1 <= m_ranges.lastDigital) {
                m_device->SetSamplePeriod(channel + 1, sensor->GetPeriod(true));
                m_device->SetDigitalMode(channel + 1, 5);
            }
            ++channel;
        } else if (sensor && (PelmorSampling::IsRotarySensor(id) || sensor->IsDigitalCounter())) {
            if (PelmorSampling::IsRotarySensor(id) && SensorOn(channel - 1) != sensor)
                m_device->SetEncoderResolution(channel,
                                               sensor->GetResolution() == 360 ? 360 : 1440);
            m_device->SetSamplePeriod(channel, sensor->GetPeriod(true));
            m_device->SetDigitalMode(channel, 1);
        } else if (sensor || (timers && InRange(channel, m_ranges.firstUserDigital,
                                                m_ranges.lastUserDigital))) {
            m_device->SetDigitalMode(channel, 4);
            m_device->SetEventFilter(channel);
        }
    }
    return true;
}

void DalenInterface::ConfigureAnalogChannels(double& analogPeriod, bool& analogSet)
{
    m_sequence = BuildSequence();
    for (int channel = m_ranges.firstConversion; channel <= m_ranges.lastConversion; ++channel) {
        VarnicSensor* sensor = ConversionSensor(channel);
        if (sensor) {
            const double period = sensor->GetPeriod(true);
            DalenSendPeriod(*m_device, channel, sensor);
            analogPeriod = period;
            analogSet = true;
        }
        if (!IsUserAnalog(channel))
            continue;
        const size_t input = size_t(channel - m_ranges.firstUserAnalog);
        m_gainDivisor[input] = 1.0;
        if (!sensor)
            continue;
        static const int kGains[] = {1, 10, 100, 1000};
        const int code = sensor->GetGain1();
        const int gain = code >= 1 && code <= 3 ? kGains[code] : 1;
        m_device->SetGain(channel, gain);
        m_gainDivisor[input] = gain;
    }
    for (int channel = m_ranges.firstBuiltIn; channel <= m_ranges.lastBuiltIn; ++channel) {
        if (VarnicSensor* sensor = SensorOn(channel))
            m_device->SetSamplePeriod(channel, sensor->GetPeriod(true));
    }
    for (int channel = m_ranges.firstAlternate; channel <= m_ranges.lastAlternate; ++channel) {
        if (VarnicSensor* sensor = SensorOn(channel))
            m_device->SetSamplePeriod(channel, sensor->GetPeriod(true));
    }
}

bool DalenInterface::ConfigureSensorBusPorts()
{
    for (int channel = m_ranges.firstPort; channel <= m_ranges.lastPort; ++channel) {
        VarnicSensor* sensor = SensorOn(channel);
        if (!sensor || !Channels()[channel]->GetPlugState())
            continue;
        const double period = sensor->GetPeriod(true);
        // A two-port adapter with a timing sensor on its first port samples at that sensor's
        // period.
        if (VarnicSensor* portSensor = PelmorSampling::TimingSensorOnAdapterPort(sensor))
            m_device->SetSamplePeriod(channel, portSensor->GetPeriod(true));
        else
            DalenSendPeriod(*m_device, channel, sensor);
        m_device->SetSampleSize(channel, sensor->GetRecordLength());
        m_device->SetSensorMode(channel, sensor->GetModeByte());
        m_device->SetTimeOffset(channel, sensor->GetTimeOffset());
        if (sensor->NeedsPrimingRead() && sensor->GetZeroOnStart()) {
            quint8 stale[kDalenPrimingReadLimit];
            const int size = std::min(std::max(sensor->GetRecordLength(), 1), kDalenPrimingReadLimit);
            m_device->ReadSample(channel, stale, size, nullptr);
        }
        if (sensor->SupportsCmd65() && period > 0.0)
            SendSensorCommand(channel, 0x41, DalenLong(qint32(std::trunc(1.0 / period))));
        if (sensor->SupportsTrigger())
            SendSensorCommand(channel, 0x0A, PelmorSampling::DisarmedPreTriggerRecord());
    }
    return true;
}

bool DalenInterface::ConfigureTrigger()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return true;
    VarnicTriggerState& trigger = root->TriggerState();
    trigger.SetHardwareArmed(false);
    VarnicMeasurement* source = trigger.GetSource();
    VarnicSensor* sensor = source ? source->GetVarnicSensor() : nullptr;
    const int channel = ChannelOf(sensor);
    double slope = 0.0;
    double offset = 0.0;
    const VarnicMeasurementMacro* macro = source ? source->GetMacro() : nullptr;
    int kind = trigger.GetCondition();
    const bool applies = kind != 0 && channel >= 0 && macro &&
                         macro->ResolveLinearChain(&slope, &offset) &&
                         sensor->GetPeriod(true) <= 0.001;
    if (!applies) {
        m_device->SetTriggerEdge(0);
        return true;
    }
    if (slope < 0.0 && (kind == 2 || kind == 3))
        kind = kind == 2 ? 3 : 2;
    const double before = trigger.GetPreTriggerTime();
    const double after = trigger.GetStopTime();

    if (IsPort(channel) && sensor->SupportsTrigger()) {
        const double period = sensor->GetPeriod(true);
        const int index = sensor->Measurements().indexOf(source);
        QByteArray block = PelmorSampling::DisarmedPreTriggerRecord();
        if (index >= 0) {
            const PelmorSampling::PreTriggerCounts window =
                PelmorSampling::PlanPreTrigger(before, after, period);
            const double level = std::trunc(slope * trigger.GetLevel() + offset);
            // The kind was already swapped for a falling conversion.
            block = PelmorSampling::PreTriggerRecord(
                std::isfinite(level) ? int(std::max(-32768.0, std::min(32767.0, level))) : 0,
                window.pre, window.post, PelmorSampling::PreTriggerFlags(index, kind, false));
        }
        m_device->SetSampleSize(channel, 1);
        m_device->SetSamplePeriod(channel, 0.01);
        m_device->SetSensorMode(channel, 1);
        trigger.SetHardwareArmed(true);
        return SendSensorCommand(channel, 0x0A, block);
    }
    if (IsConversion(channel)) {
        trigger.SetHardwareArmed(true);
        const double period = m_analogPeriod > 0.0 ? m_analogPeriod : sensor->GetPeriod(true);
        const int pre = int(std::min(std::trunc(before / period) + 1, 4080.0));
        const int post = int(std::min(std::trunc(after / period) + 1, 4080.0));
        const double level = trigger.GetLevel();
        int source = channel;
        double volts = 0.0;
        if (m_isDalen) {
            if (IsUserAnalog(channel))
                volts = (level * m_gainDivisor[size_t(channel - m_ranges.firstUserAnalog)] * slope +
                         offset) *
                        0.5;
            else if (channel == kDalenChannel11)
                volts = level * 2.0 / 3.0;
            else if (channel == 14)
                volts = level * 3.413;
            else
                volts = level;
            const int slot = m_sequence.indexOf(char(channel));
            volts += AdcOffset(slot < 0 ? 0 : slot);
        } else {
            if (IsUserAnalog(channel))
                volts = level * m_gainDivisor[size_t(channel - m_ranges.firstUserAnalog)] * slope +
                        offset;
            else if (channel == 5)
                volts = level * 25.0;
            else
                volts = level;
        }
        const double code = m_isDalen ? std::trunc((2.0 - volts / 5.0) * 4096.0)
                                      : std::trunc((10.0 - volts) * 16384.0 / 20.0);
        const int levelCode = std::isfinite(code) ? int(std::max(0.0, std::min(16383.0, code))) : 0;
        m_device->SetTriggerSource(source);
        m_device->SetTriggerLevel(levelCode);
        m_device->SetPreTrigger(std::max(pre, 0));
        m_device->SetPostTrigger(std::max(post, 0));
        m_device->SetTriggerEdge(kind >= 1 && kind <= 3 ? kind : 0);
        return true;
    }
    m_device->SetTriggerEdge(0);
    return true;
}

bool DalenInterface::StartSampling(int startFrame)
{
    m_sampling = m_device->StartSampling(startFrame == NoStartFrame ? 0 : startFrame);
    m_pendingHeader = 0;
    m_stopped = false;
    return m_sampling;
}

bool DalenInterface::StopAllSensors()
{
    m_device->StopSampling();
    m_sampling = false;
    m_stopped = true;
    SetOutputsEnabled(m_ranges.firstOutput, m_ranges.lastOutput, false);
    return VarnicInterface::StopAllSensors();
}

void DalenInterface::Fail(int code)
{
    StopAllSensors();
    Kestrom::ErrorEventArgs args(code);
    VarnicHardware::Announce(&Kestrom::IKestrom::ErrorOccurred, args);
}

// ---- block stream ----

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
        const bool withSecond = m_isDalen && channel == kDalenChannel11 && slot + 1 < slotCount;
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
    const double before = trigger.GetPreTriggerTime();
    const double after = trigger.GetStopTime();
    const qint64 f = qFromLittleEndian<quint32>(result + 6);
    trigger.SetTriggerTime(period * double(f - qint64(std::trunc(after / period))));
    sensor->SetSampleCount(int(f - qint64(std::trunc((after + before) / period))));
    // The capture buffer is sized to the capture itself; only the 16-bit length fields of the
    // request bound it, to whole samples.
    const int n = PelmorSampling::PreTriggerWindowBytes(before, after, period,
                                                        std::max(sensor->GetRecordLength(), 1));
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

// ---- single reads ----

double DalenInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    const int channel = ChannelOf(sensor);
    if (channel < 0)
        return 0.0;
    int expected = 0;
    if (IsPort(channel)) {
        expected = sensor->GetRecordLength();
        if (expected < 1 || expected > 255)
            return 0.0;
        m_device->SetSampleSize(channel, expected);
    } else if (IsUserAnalog(channel)) {
        static const int kGains[] = {1, 10, 100, 1000};
        const int code = sensor->GetGain1();
        m_device->SetGain(channel, code >= 1 && code <= 3 ? kGains[code] : 1);
        if (m_isDalen) {
            expected = 2;
        } else {
            m_device->SetSamplePeriod(channel, 0.01);
            m_device->SetPrescaler(1000);
            expected = 4;
        }
    } else if (InRange(channel, m_ranges.firstUserDigital, m_ranges.lastUserDigital)) {
        expected = 4;
    } else {
        return 0.0;
    }
    quint8 bytes[256] = {};
    int received = 0;
    if (!m_device->ReadSample(channel, bytes, expected, &received) || received != expected)
        return 0.0;
    if (sensor->GetId() == 21130 && expected == 4) {
        const qint32 v = qint32(qFromLittleEndian<quint32>(bytes));
        qToLittleEndian<qint32>(v < 330 ? 0 : v - 329, bytes);
        sensor->ProcessRawData(bytes, 4, true);
    } else if (IsConversion(channel)) {
        const double x = m_isDalen ? double(qFromLittleEndian<quint16>(bytes))
                                   : double(qFromLittleEndian<quint32>(bytes));
        const double m = m_isDalen ? 1.0 : 1000.0;
        const double volts = Scaled(channel, 10.0 - x / 16384.0 / m * 20.0);
        quint64 bits = 0;
        std::memcpy(&bits, &volts, 8);
        quint8 field[8];
        qToLittleEndian<quint64>(bits, field);
        sensor->ProcessRawData(field, 8, true);
    } else {
        sensor->ProcessRawData(bytes, expected, true);
    }
    const VarnicMeasurementMacro* macro = measurement->GetMacro();
    return macro ? macro->y : 0.0;
}

int DalenInterface::ReadSensorStatus(VarnicSensor* sensor)
{
    const int channel = ChannelOf(sensor);
    if (channel < 0 || !m_device->Driver())
        return -1;
    if (sensor->GetId() == 1128) {
        quint8 bytes[7] = {};
        int received = 0;
        if (m_device->ReadSample(channel, bytes, 7, &received) && received >= 7)
            return (bytes[4] >> 4) & 3;
        return -1;
    }
    const int statusLength = sensor->GetMaskSize();
    if (statusLength <= 0 || statusLength > 4)
        return -1;
    const quint8 command = 0x40;
    quint8 bytes[4] = {};
    if (!m_device->WriteSensorBytes(channel, &command, 1) ||
        !m_device->ReadSensorBytes(channel, bytes, statusLength))
        return -1;
    if (sensor->GetId() == 1129)
        return (bytes[0] >> 4) & 3;
    int mask = 0;
    for (int i = statusLength - 1; i >= 0; --i)
        mask = mask << 8 | bytes[i];
    return mask;
}
