// The sampling half of the universal interfaces: the run's configuration, its start and stop and
// the single reads. The block stream a run sends is decoded in dalen_block_stream.cpp.
#include "backends/dalen_device.h"
#include "backends/dalen_interface.h"
#include "backends/dalen_rules.h"
#include "backends/pelmor_sampling.h"
#include "backends/trigger_periods.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_trigger_state.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/little_endian.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// A priming read takes at most this many bytes.
constexpr int kDalenPrimingReadLimit = 64;

double DalenCut(double seconds)
{
    if (seconds >= 1.0)
        return std::trunc(seconds * 1e3 + 0.001) / 1e3;
    return std::trunc(seconds * 1e6 + 0.001) / 1e6;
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
            // Scaled by 1e-7 rather than divided by 1e7: half the entries come out one bit lower
            // than on the other interfaces, and this interface keeps reporting the periods it
            // always has.
            const int step = TriggerPeriods::StepAtOrAbove(b);
            return step != 0 ? step * 1e-7 : TriggerPeriods::BeyondTable;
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
                SendSensorCommand(channel, 0x41, LittleEndian::Bytes<qint32>(5));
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
            SendSensorCommand(channel, 0x41, PelmorSampling::RateCommandArgument(period));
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
    const double preTriggerSeconds = trigger.GetPreTriggerTime();
    const double postTriggerSeconds = trigger.GetStopTime();

    if (IsPort(channel) && sensor->SupportsTrigger()) {
        const double period = sensor->GetPeriod(true);
        const int index = sensor->Measurements().indexOf(source);
        QByteArray block = PelmorSampling::DisarmedPreTriggerRecord();
        if (index >= 0) {
            const PelmorSampling::PreTriggerCounts window =
                PelmorSampling::PlanPreTrigger(preTriggerSeconds, postTriggerSeconds, period);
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
        const int pre = int(std::min(std::trunc(preTriggerSeconds / period) + 1, 4080.0));
        const int post = int(std::min(std::trunc(postTriggerSeconds / period) + 1, 4080.0));
        const double level = trigger.GetLevel();
        int source = channel;
        double volts = 0.0;
        if (m_isDalen) {
            if (IsUserAnalog(channel))
                volts = (level * m_gainDivisor[size_t(channel - m_ranges.firstUserAnalog)] * slope +
                         offset) *
                        0.5;
            else if (channel == DalenRules::PairedChannel)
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
        quint8 field[8];
        qToLittleEndian<double>(volts, field);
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
