#include "backends/corvi_interface.h"

#include "backends/corvi_driver.h"
#include "backends/legacy_stream.h"
#include "backends/pelmor_sampling.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/model/varnic_trigger_state.h"
#include "platform/clock.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kCorviFirstDigitalChannel = 3;
constexpr int kCorviSingleSampleWaitMs = 50;

std::function<void(int)>& CorviDefaultSleep()
{
    static std::function<void(int)> sleep;
    return sleep;
}

bool CorviIsPeriodicDigital(const VarnicSensor* sensor)
{
    return sensor &&
           (PelmorSampling::IsRotarySensor(sensor->GetId()) || sensor->IsDigitalCounter());
}

quint32 CorviTenths(double seconds)
{
    const double ticks = std::trunc(seconds * 10000.0);
    return ticks > 0.0 && ticks < 4294967295.0 ? quint32(ticks) : 0;
}

} // namespace

CorviInterface::CorviInterface() : m_buffer(BufferSize, 0)
{
    SetKind(Kind);
    SetName(QStringLiteral("Corvi"));
    LoadDefinition(Kind);
}

CorviInterface::~CorviInterface() = default;

void RegisterCorviInterface()
{
    ZInterfaceFactory::Instance().Register(CorviInterface::Kind, [](int, int subtype) {
        auto* interface = new CorviInterface();
        interface->SetSubType(subtype);
        return interface;
    });
}

void CorviInterface::SetDefaultSleep(std::function<void(int)> sleep)
{
    CorviDefaultSleep() = std::move(sleep);
}

void CorviInterface::Pause(int ms)
{
    if (CorviDefaultSleep())
        CorviDefaultSleep()(ms);
    else
        Platform::SleepMs(ms);
}

bool CorviInterface::SetSerialPort(ISerialPort* port)
{
    m_driver.reset();
    m_port = port;
    if (port) {
        m_driver = std::make_unique<CorviDriver>(port);
        m_driver->SetFirmwareFolder(HardwareStrings().FirmwareFolder());
        if (CorviDefaultSleep())
            m_driver->SetSleep(CorviDefaultSleep());
    }
    return true;
}

bool CorviInterface::ConnectToDevice(const QString& deviceName)
{
    Q_UNUSED(deviceName);
    return m_driver && m_driver->Connect();
}

VarnicSensor* CorviInterface::SensorOn(int channel) const
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    if (channel < 0 || channel >= channels.size() || !channels[channel])
        return nullptr;
    return channels[channel]->GetSensor();
}

// ---- configuration ----

bool CorviInterface::PrepareSampling()
{
    if (!m_driver)
        return false;
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    for (int channel = 0; channel < channels.size(); ++channel) {
        VarnicSensor* sensor = SensorOn(channel);
        if (!sensor)
            continue;
        if (sensor->GetZeroOnStart())
            sensor->Zero();
        sensor->PrepareSampling();
        if (channel == kCorviFirstDigitalChannel && PelmorSampling::IsMotionSensor(sensor->GetId()))
            ++channel;
    }
    Configure();
    return true;
}

bool CorviInterface::Configure()
{
    if (!m_driver)
        return false;
    m_analogCount = 0;
    m_digitalCount = 0;
    bool ok = m_driver->SetTrigger(0, 0, 0);

    int analogBits = 0;
    int modeBits = 0;
    double period = 0.0;
    for (int input = 0; input <= 2; ++input) {
        VarnicSensor* sensor = SensorOn(input);
        if (!sensor)
            continue;
        // Gain 10 is the highest the first two inputs have; the third has none.
        if (sensor->GetGain1() > 1)
            sensor->SetGain1(input < 2 ? 1 : 0);
        const bool gain10 = sensor->GetGain1() == 1;
        m_analog[size_t(m_analogCount++)] = {sensor, input, gain10 ? 10 : 1};
        analogBits |= 1 << (gain10 ? 2 * input + 1 : 2 * input);
        period = sensor->GetPeriod(true);
    }

    VarnicHardware* root = VarnicHardware::GetInstance();
    VarnicTriggerState* trigger = root ? &root->TriggerState() : nullptr;
    VarnicMeasurement* candidate = nullptr;
    int triggerChannel = 0;
    bool eventOrMotion = false;
    quint16 motionReload = 0;
    int rotaryMode = 0;
    const bool timers = root && !root->GetVarnicDigitalInterface()->GetCustomTimers().isEmpty();
    for (int input = 0; input <= 1; ++input) {
        VarnicSensor* sensor = SensorOn(kCorviFirstDigitalChannel + input);
        if (sensor && trigger && !candidate &&
            (trigger->GetCondition() == 2 || trigger->GetCondition() == 3) &&
            trigger->GetSource() && trigger->GetSource()->GetVarnicSensor() == sensor &&
            sensor->GetPeriod(true) <= 0.001) {
            candidate = trigger->GetSource();
            triggerChannel = m_analogCount;
        }
        if (sensor && PelmorSampling::IsMotionSensor(sensor->GetId())) {
            motionReload = quint16(CorviTenths(sensor->GetPeriod(true)) - 1);
            eventOrMotion = true;
            modeBits |= 1 << 7;
        } else if (CorviIsPeriodicDigital(sensor)) {
            m_digital[size_t(m_digitalCount++)] = {sensor, input, 1};
            if (PelmorSampling::IsRotarySensor(sensor->GetId()))
                rotaryMode = sensor->GetResolution() == 1440 ? 2 : 1;
            period = sensor->GetPeriod(true);
            modeBits |= 1 << (4 + input);
        } else if (sensor || timers) {
            eventOrMotion = true;
            modeBits |= 1 << (2 + input);
        }
    }
    ok = m_driver->SetChannels(analogBits, modeBits) && ok;

    const bool anyEntry = m_analogCount + m_digitalCount > 0;
    if (eventOrMotion)
        ok = m_driver->SetTiming(100, anyEntry ? CorviTenths(period) : 0, motionReload, 0) && ok;
    else if (anyEntry)
        ok = m_driver->SetTiming(quint32(std::trunc(period * 1e6)), 1, motionReload, 0) && ok;
    else
        ok = m_driver->SetTiming(0, 0, 0, 0) && ok;
    ok = m_driver->SetRotaryMode(rotaryMode) && ok;

    if (trigger) {
        trigger->SetHardwareArmed(false);
        double slope = 0.0;
        double offset = 0.0;
        const VarnicMeasurementMacro* macro = candidate ? candidate->GetMacro() : nullptr;
        if (macro && macro->ResolveLinearChain(&slope, &offset)) {
            const int kind = trigger->GetCondition();
            const int edge = (slope >= 0.0 && kind == 2) || (slope < 0.0 && kind == 3) ? 1 : 0;
            const double scaled = std::trunc((slope * trigger->GetLevel() + offset) * 204.7);
            const qint64 whole =
                std::isfinite(scaled) && std::fabs(scaled) < 9.0e18 ? qint64(scaled) : 0;
            ok = m_driver->SetTrigger(triggerChannel, edge, int(whole & 0xFFFF)) && ok;
        }
    }
    return ok;
}

bool CorviInterface::StartSampling(int startFrame)
{
    Q_UNUSED(startFrame);
    if (!m_driver)
        return false;
    m_previousStates = 15;
    m_fill = 0;
    return m_driver->StartSampling();
}

bool CorviInterface::StopAllSensors()
{
    if (m_driver)
        m_driver->StopSampling();
    return VarnicInterface::StopAllSensors();
}

// ---- stream ----

void CorviInterface::PollForData()
{
    if (!m_driver)
        return;
    int got = 0;
    const bool ok = m_driver->ReadData(m_buffer.data() + m_fill, BufferSize - m_fill, &got, 0);
    got = std::max(0, std::min(got, BufferSize - m_fill));
    m_fill += got;
    if (!ok) {
        LegacyStream::AnnounceOverflow("Corvi driver overflow error");
        StopAllSensors();
    }
    if (got == 0)
        return;
    LegacyStream::NoteTriggeredCapture();
    ParseBuffer();
}

void CorviInterface::ParseBuffer()
{
    const int words = m_analogCount + m_digitalCount;
    if (LegacyStream::WalkRecords(m_buffer.data(), m_fill, words,
                                  [this](const quint8* record) { ParseRecord(record); }))
        ReportOverflow();
}

void CorviInterface::ParseRecord(const quint8* record)
{
    switch (record[0] & 0xF0) {
    case LegacyStream::SampleRecord:
        ParseSamples(record);
        break;
    case LegacyStream::DigitalRecord:
        m_previousStates = LegacyStream::DispatchDigitalRecord(
            record, m_previousStates, 2, Channels(), kCorviFirstDigitalChannel,
            [](int) { return true; });
        break;
    case LegacyStream::MotionRecord:
        if (VarnicSensor* sensor = SensorOn(kCorviFirstDigitalChannel))
            LegacyStream::DeliverLong(sensor, qint32(LegacyStream::UnsignedWord(record + 1)),
                                      m_singleSample);
        break;
    default:
        break;
    }
}

void CorviInterface::ParseSamples(const quint8* record)
{
    const quint8* word = record + 1;
    const int total = m_analogCount + m_digitalCount;
    for (int index = 0; index < total; ++index, word += 2) {
        const bool analog = index < m_analogCount;
        const Entry& entry =
            analog ? m_analog[size_t(index)] : m_digital[size_t(index - m_analogCount)];
        if (!entry.sensor)
            continue;
        const qint16 w = LegacyStream::SignedWord(word);
        if (analog) {
            LegacyStream::DeliverValue(entry.sensor, w / 3276.8 / entry.divisor, m_singleSample);
            continue;
        }
        const int next = index + 1 - m_analogCount;
        if (next < m_digitalCount && m_digital[size_t(next)].sensor == entry.sensor) {
            const qint16 w2 = LegacyStream::SignedWord(word + 2);
            LegacyStream::DeliverLong(entry.sensor, qint32(w) - qint32(w2), m_singleSample);
            ++index;
            word += 2;
            continue;
        }
        LegacyStream::DeliverWord(entry.sensor, w, m_singleSample);
    }
}

void CorviInterface::ReportOverflow()
{
    if (LegacyStream::HasTriggerMeasurement()) {
        for (int i = 0; i < m_analogCount; ++i) {
            if (m_analog[size_t(i)].sensor)
                m_analog[size_t(i)].sensor->SetStopRequested(true);
        }
        return;
    }
    LegacyStream::AnnounceOverflow("Corvi hardware overflow error");
    StopAllSensors();
}

// ---- single reads and periods ----

double CorviInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    if (!measurement || !m_driver)
        return 0.0;
    Configure();
    m_fill = 0;
    m_driver->RequestSample();
    Pause(kCorviSingleSampleWaitMs);
    m_singleSample = true;
    PollForData();
    m_singleSample = false;
    const VarnicMeasurementMacro* macro = measurement->GetMacro();
    return macro ? macro->y : 0.0;
}

double CorviInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    Q_UNUSED(burst);
    if (!sensor || !FindChannelOfSensor(sensor))
        return 0.0;
    int analog = 0;
    for (int channel = 0; channel <= 2; ++channel)
        analog += SensorOn(channel) ? 1 : 0;
    const double minimum = analog >= 2 ? 0.0001 : 0.00005;
    const double result = std::min(std::max(period, minimum), 3600.0);
    return std::trunc(result * 1e6 + 0.001) / 1e6;
}

bool CorviInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                         bool flag)
{
    Q_UNUSED(flag);
    int group = 0;
    if (channelId >= 0 && channelId <= 2)
        group = 6;
    else if (channelId == 3 || channelId == 4)
        group = 8;
    if (group != 0)
        LegacyStream::AppendSensorGroup(group, sensors);
    return true;
}

void CorviInterface::OnSensorsChanged()
{
    LegacyStream::MarkChosenProbes(Channels());
}

QList<VarnicSensor*> CorviInterface::GetLinkedSensors(VarnicSensor* sensor)
{
    QList<VarnicSensor*> linked;
    const auto shares = [](const VarnicSensor* s) {
        return s && (s->IsInGroup6() || CorviIsPeriodicDigital(s));
    };
    if (!shares(sensor))
        return linked;
    for (int channel = 0; channel < Channels().size(); ++channel) {
        VarnicSensor* other = SensorOn(channel);
        if (other && other != sensor && shares(other) && !linked.contains(other))
            linked.append(other);
    }
    return linked;
}
