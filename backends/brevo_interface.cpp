#include "backends/brevo_interface.h"

#include "backends/brevo_driver.h"
#include "backends/brevo_usb_driver.h"
#include "backends/legacy_stream.h"
#include "backends/pelmor_sampling.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_output.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/model/varnic_trigger_state.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kBrevoConfigAttempts = 3;
constexpr int kBrevoDefaultBaseUs = 100000;
constexpr int kBrevoSingleTickUs = 10000;
constexpr int kBrevoFirstDigitalChannel = 5;
constexpr int kBrevoMonitorChannel = 3;
constexpr int kBrevoIdentifyTimeoutMs = 500;

constexpr std::array<quint8, 6> kBrevoStart = {0x02, 0, 0, 0, 0, 0};
constexpr std::array<quint8, 6> kBrevoStop = {0x05, 0, 0, 0, 0, 0};
constexpr std::array<quint8, 6> kBrevoReadOne = {0x08, 0x20, 0, 0, 0x20, 0};
constexpr std::array<quint8, 6> kBrevoConfigure = {0x0A, 0x80, 0, 0, 0x20, 0};

int BrevoGainDivisor(int gainCode)
{
    switch (gainCode) {
    case 1:
        return 10;
    case 2:
        return 100;
    default:
        return 1;
    }
}

int BrevoGainBits(int gainCode)
{
    return gainCode == 1 ? 1 : gainCode == 2 ? 2 : 0;
}

// The first input of each motion pair: a pair on inputs 0-1 marks bit 0, on 1-2 bit 1, and
// three inputs in a row the first and the third.
quint8 BrevoMotionPairs(quint8 bits)
{
    switch (bits & 7) {
    case 3:
        return quint8((bits & ~7) | 1);
    case 6:
        return quint8((bits & ~7) | 2);
    case 7:
        return quint8((bits & ~7) | 5);
    default:
        return bits;
    }
}

int BrevoMicroseconds(double seconds)
{
    const double us = std::round(seconds * 1e6);
    if (!(us > 0.0))
        return 0;
    return us >= 2147483647.0 ? 2147483647 : int(us);
}

bool BrevoHasTimerDefinitions()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    return root && !root->GetVarnicDigitalInterface()->GetCustomTimers().isEmpty();
}

} // namespace

BrevoInterface::BrevoInterface() : m_buffer(BufferSize, 0)
{
    SetKind(Kind);
    SetName(QStringLiteral("Brevo"));
    LoadDefinition(Kind);
    if (VarnicHardware* root = VarnicHardware::GetInstance()) {
        root->SensorAdded.AddDelegate(this, &BrevoInterface::OnSensorAdded);
        root->SensorRemoved.AddDelegate(this, &BrevoInterface::OnSensorRemoved);
    }
}

BrevoInterface::~BrevoInterface()
{
    if (VarnicHardware* root = VarnicHardware::GetInstance()) {
        root->SensorAdded.RemoveDelegate(this, &BrevoInterface::OnSensorAdded);
        root->SensorRemoved.RemoveDelegate(this, &BrevoInterface::OnSensorRemoved);
    }
}

void RegisterBrevoInterface()
{
    ZInterfaceFactory::Instance().Register(BrevoInterface::Kind, [](int, int subtype) {
        auto* interface = new BrevoInterface();
        interface->SetSubType(subtype);
        return interface;
    });
}

// ---- attachment ----

void BrevoInterface::SetBrevoDriver(std::unique_ptr<BrevoDriver> driver)
{
    m_driver = std::move(driver);
}

bool BrevoInterface::SetSerialPort(ISerialPort* port)
{
    m_driver.reset();
    if (port)
        m_driver = std::make_unique<BrevoSerialDriver>(port);
    return true;
}

bool BrevoInterface::SetDriver(UsbDriver* driver)
{
    m_driver.reset();
    if (driver)
        m_driver = std::make_unique<BrevoUSBDriver>(driver);
    return true;
}

ISerialPort* BrevoInterface::GetSerialPort()
{
    auto* serial = dynamic_cast<BrevoSerialDriver*>(m_driver.get());
    return serial ? serial->Port() : nullptr;
}

UsbDriver* BrevoInterface::GetDriver()
{
    auto* usb = dynamic_cast<BrevoUSBDriver*>(m_driver.get());
    return usb ? usb->Usb() : nullptr;
}

bool BrevoInterface::ConnectToDevice(const QString& deviceName)
{
    Q_UNUSED(deviceName);
    return m_driver && m_driver->Open();
}

QList<Kestrom::IOutput*> BrevoInterface::GetOutputs()
{
    QList<Kestrom::IOutput*> outputs;
    for (VarnicInterfaceChannel* channel : Channels()) {
        if (channel && channel->GetOutput())
            outputs.append(channel->GetOutput());
    }
    return outputs;
}

VarnicSensor* BrevoInterface::SensorOn(int channel) const
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    if (channel < 0 || channel >= channels.size() || !channels[channel])
        return nullptr;
    return channels[channel]->GetSensor();
}

VarnicOutput* BrevoInterface::Output() const
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    if (channels.size() <= OutputChannel || !channels[OutputChannel])
        return nullptr;
    return channels[OutputChannel]->GetOutput();
}

bool BrevoInterface::AnyRangeDoubler() const
{
    for (int channel = 0; channel <= 2; ++channel) {
        VarnicSensor* sensor = SensorOn(channel);
        if (sensor && sensor->GetId() == RangeDoublerSensorId)
            return true;
    }
    return false;
}

bool BrevoInterface::SendCommand(std::array<quint8, 6> cdb, bool dataOut, quint8* data, int length,
                                 int* received, int timeoutMs)
{
    return m_driver &&
           m_driver->SendCommand(cdb.data(), dataOut, data, length, received, timeoutMs);
}

// ---- configuration ----

bool BrevoInterface::AddAnalog(VarnicSensor* sensor, int code, int divisor)
{
    // Three range doublers would need a sixth entry, which neither the table nor the 15-bit
    // code word holds.
    if (m_analogCount >= MaxAnalogEntries)
        return false;
    m_analog[size_t(m_analogCount++)] = {sensor, code, divisor};
    return true;
}

// The analog entries in channel order: a range doubler on inputs 0-2 takes two entries and
// leaves inputs 3 and 4 out; input 3 takes two entries (codes 5 and 4) and stands for input 4
// too. False when the table is full.
bool BrevoInterface::CollectAnalogEntries()
{
    bool doubler = false;
    for (int channel = 0; channel <= 4; ++channel) {
        if (doubler && channel > 2)
            break;
        VarnicSensor* sensor = SensorOn(channel);
        if (!sensor)
            continue;
        const int divisor = BrevoGainDivisor(sensor->GetGain1());
        bool added = true;
        if (sensor->GetId() == RangeDoublerSensorId && channel <= 2) {
            added = AddAnalog(sensor, 5, 1) && AddAnalog(sensor, channel, divisor);
            doubler = true;
        } else if (channel == kBrevoMonitorChannel) {
            added = AddAnalog(sensor, 5, divisor) && AddAnalog(sensor, 4, 1);
            ++channel;
        } else {
            added = AddAnalog(sensor, channel, divisor);
        }
        if (!added)
            return false;
        if (m_basePeriodUs == 0)
            m_basePeriodUs = BrevoMicroseconds(sensor->GetPeriod(true));
    }
    return true;
}

// The mode of each digital input, with an entry for the rotary sensors and counters; the
// answer is the sample period of the first motion sensor in microseconds (0 without one).
int BrevoInterface::CollectDigitalModes()
{
    const bool timers = BrevoHasTimerDefinitions();
    int motionPeriodUs = 0;
    bool motionSeen = false;
    for (int input = 0; input < 4; ++input) {
        VarnicSensor* sensor = SensorOn(kBrevoFirstDigitalChannel + input);
        int& mode = m_modes[size_t(input)];
        if (!sensor) {
            mode = timers ? 1 : 0;
            continue;
        }
        const int id = sensor->GetId();
        bool entry = false;
        if (PelmorSampling::IsRotarySensor(id)) {
            mode = sensor->GetResolution() > 360 ? 5 : 4;
            entry = true;
        } else if (PelmorSampling::IsMotionSensor(id)) {
            mode = 3;
            if (!motionSeen)
                motionPeriodUs = BrevoMicroseconds(sensor->GetPeriod(true));
            motionSeen = true;
        } else if (sensor->IsDigitalCounter()) {
            mode = 2;
            entry = true;
        } else {
            mode = 1;
        }
        if (entry) {
            m_digital[size_t(m_digitalCount++)] = {sensor, input, 1};
            if (m_basePeriodUs == 0)
                m_basePeriodUs = BrevoMicroseconds(sensor->GetPeriod(true));
        }
    }
    return motionPeriodUs;
}

// Bytes 0-5 and 16: the analog codes, their count and gains, and the digital input modes.
void BrevoInterface::WriteEntries(quint8 block[ConfigurationSize]) const
{
    // The first entry ends up in the highest bits in use.
    quint16 codes = 0;
    for (int i = 0; i < m_analogCount; ++i)
        codes = quint16(codes * 8 + m_analog[size_t(i)].code);
    LegacyStream::PutWord(block, codes);
    block[2] = quint8(m_analogCount);
    for (int i = 0; i < m_analogCount; ++i) {
        const Entry& entry = m_analog[size_t(i)];
        if (entry.code <= 2)
            block[3] |= quint8(BrevoGainBits(entry.sensor->GetGain1()) << (2 * entry.code));
    }
    for (int input = 0; input < 4; ++input) {
        switch (m_modes[size_t(input)]) {
        case 1:
            block[4] |= quint8(1 << input);
            break;
        case 2:
            block[4] |= quint8(1 << (4 + input));
            break;
        case 3:
            block[5] |= quint8(1 << input);
            break;
        case 4:
        case 5:
            block[4] |= quint8(1 << (4 + input));
            block[16] |= quint8(1 << input);
            if (m_modes[size_t(input)] == 5)
                block[16] |= quint8(1 << (4 + input));
            break;
        default:
            break;
        }
        block[5] = BrevoMotionPairs(block[5]);
    }
}

// Bytes 6-15: the base tick, the ticks per sample and the motion sensors' period word.
void BrevoInterface::WriteTiming(quint8 block[ConfigurationSize], int motionPeriodUs)
{
    if (m_basePeriodUs == 0)
        m_basePeriodUs = kBrevoDefaultBaseUs;
    const bool anyEntry = m_analogCount + m_digitalCount > 0;
    quint32 baseTick = 0;
    quint32 ticks = 0;
    if ((block[4] & 0x0F) || block[5]) {
        baseTick = 100;
        ticks = anyEntry ? quint32(m_basePeriodUs / 100) : 0;
    } else if (anyEntry) {
        baseTick = quint32(m_basePeriodUs);
        ticks = 1;
    }
    LegacyStream::PutLong(block + 6, baseTick);
    LegacyStream::PutLong(block + 10, ticks);
    LegacyStream::PutWord(block + 14, quint16(motionPeriodUs / 200 + 1));
}

// Bytes 17-20: the hardware trigger on an analog entry, set when the root's trigger (condition 2
// or 3) is on a sensor sampled every 0.1 ms or faster and its conversion resolves to a line.
void BrevoInterface::ArmHardwareTrigger(quint8 block[ConfigurationSize])
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return;
    VarnicTriggerState& trigger = root->TriggerState();
    trigger.SetHardwareArmed(false);
    VarnicMeasurement* source = trigger.GetSource();
    const int kind = trigger.GetCondition();
    VarnicSensor* triggerSensor = source ? source->GetVarnicSensor() : nullptr;
    if ((kind != 2 && kind != 3) || !triggerSensor || !(triggerSensor->GetPeriod(true) <= 0.0001))
        return;
    int entryIndex = -1;
    for (int i = 0; i < m_analogCount && entryIndex < 0; ++i) {
        if (m_analog[size_t(i)].sensor == triggerSensor)
            entryIndex = i;
    }
    double slope = 0.0;
    double offset = 0.0;
    const VarnicMeasurementMacro* macro = source->GetMacro();
    if (entryIndex < 0 || !macro || !macro->ResolveLinearChain(&slope, &offset))
        return;
    block[17] = quint8(entryIndex + 1);
    block[18] = kind == 2 ? 1 : 0;
    const double level = std::trunc((slope * trigger.GetLevel() + offset) * 3276.7);
    const double held = std::max(-32768.0, std::min(32767.0, level));
    LegacyStream::PutWord(block + 19, quint16(qint16(std::isnan(held) ? 0 : held)));
    trigger.SetHardwareArmed(true);
}

bool BrevoInterface::BuildConfiguration(quint8 block[ConfigurationSize])
{
    std::memset(block, 0, ConfigurationSize);
    m_analogCount = 0;
    m_digitalCount = 0;
    m_basePeriodUs = 0;
    m_modes.fill(0);
    if (!CollectAnalogEntries())
        return false;
    const int motionPeriodUs = CollectDigitalModes();
    WriteEntries(block);
    WriteTiming(block, motionPeriodUs);
    ArmHardwareTrigger(block);
    block[31] = LegacyStream::Checksum(block, 31);
    return true;
}

bool BrevoInterface::SendConfiguration(const quint8 block[ConfigurationSize])
{
    quint8 copy[ConfigurationSize];
    std::memcpy(copy, block, ConfigurationSize);
    return SendCommand(kBrevoConfigure, true, copy, ConfigurationSize, nullptr, 0);
}

bool BrevoInterface::PrepareSampling()
{
    if (!m_driver)
        return false;
    SetOutputsEnabled(OutputChannel, OutputChannel, true);
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    for (int channel = 0; channel < channels.size(); ++channel) {
        VarnicSensor* sensor = SensorOn(channel);
        if (!sensor)
            continue;
        if (sensor->GetZeroOnStart())
            sensor->Zero();
        sensor->PrepareSampling();
        if (channel >= kBrevoFirstDigitalChannel && channel <= 8 &&
            PelmorSampling::IsMotionSensor(sensor->GetId())) {
            sensor->SetSampleCount(1);
            ++channel;
        }
    }
    quint8 block[ConfigurationSize];
    if (!BuildConfiguration(block)) {
        qWarning().noquote() << "Brevo: the sensors need more analog inputs than the interface has";
        return false;
    }
    for (int attempt = 0; attempt < kBrevoConfigAttempts; ++attempt) {
        if (SendConfiguration(block))
            return true;
    }
    return false;
}

bool BrevoInterface::StartSampling(int startFrame)
{
    Q_UNUSED(startFrame);
    if (!m_driver)
        return false;
    m_previousStates = 15;
    m_fill = 0;
    m_byteTotal = 0;
    return SendCommand(kBrevoStart, true, nullptr, 0, nullptr, 0);
}

bool BrevoInterface::StopAllSensors()
{
    SendCommand(kBrevoStop, true, nullptr, 0, nullptr, 0);
    SetOutputsEnabled(OutputChannel, OutputChannel, false);
    return VarnicInterface::StopAllSensors();
}

// ---- stream ----

void BrevoInterface::PollForData()
{
    if (!m_driver)
        return;
    int got = 0;
    // Bytes a serial driver read while not sampling are stale: they start no run's records.
    if (!m_driver->ReadData(m_buffer.data() + m_fill, BufferSize - m_fill, &got))
        got = 0;
    got = std::max(0, std::min(got, BufferSize - m_fill));
    m_fill += got;
    m_byteTotal += got;
    if (got == 0)
        return;
    LegacyStream::NoteTriggeredCapture();
    ParseBuffer();
}

void BrevoInterface::ParseBuffer()
{
    const int words = m_analogCount + m_digitalCount;
    if (LegacyStream::WalkRecords(m_buffer.data(), m_fill, words,
                                  [this](const quint8* record) { ParseRecord(record); }))
        ReportOverflow();
}

void BrevoInterface::ParseRecord(const quint8* record)
{
    switch (record[0] & 0xF0) {
    case LegacyStream::SampleRecord:
        ParseSamples(record);
        break;
    case LegacyStream::DigitalRecord:
        // Only inputs in event mode report edges.
        m_previousStates = LegacyStream::DispatchDigitalRecord(
            record, m_previousStates, 4, Channels(), kBrevoFirstDigitalChannel,
            [this](int input) { return m_modes[size_t(input)] == 1; });
        break;
    case LegacyStream::MotionRecord: {
        const int select = record[0] & 7;
        const int input = select & 4 ? 2 : select & 2 ? 1 : select & 1 ? 0 : -1;
        VarnicSensor* sensor =
            input >= 0 ? SensorOn(kBrevoFirstDigitalChannel + input) : nullptr;
        if (sensor)
            LegacyStream::DeliverLong(sensor, qint32(LegacyStream::UnsignedWord(record + 1)),
                                      false);
        break;
    }
    default:
        break;
    }
}

int BrevoInterface::ParseSamples(const quint8* record)
{
    const quint8* word = record + 1;
    const int total = m_analogCount + m_digitalCount;
    const auto entryAt = [this](int index) -> const Entry& {
        return index < m_analogCount ? m_analog[size_t(index)]
                                     : m_digital[size_t(index - m_analogCount)];
    };
    for (int index = 0; index < total; ++index, word += 2) {
        const Entry& entry = entryAt(index);
        const qint16 w = LegacyStream::SignedWord(word);
        if (!entry.sensor)
            continue;
        const bool hasNext = index + 1 < total;
        if (index < m_analogCount) {
            const double value = w / 3276.8 / entry.divisor;
            const int id = entry.sensor->GetId();
            if ((id == MonitorSensorId || id == RangeDoublerSensorId) && hasNext) {
                const qint16 w2 = LegacyStream::SignedWord(word + 2);
                const double second = id == RangeDoublerSensorId ? w2 / 3276.8 : w2 * 0.05 / 3276.8;
                LegacyStream::DeliverValues(
                    entry.sensor, id == RangeDoublerSensorId ? value * 2 : value, second, false);
                ++index;
                word += 2;
            } else {
                LegacyStream::DeliverValue(entry.sensor, value, false);
            }
            continue;
        }
        if (hasNext && index + 1 >= m_analogCount && entryAt(index + 1).sensor == entry.sensor) {
            const qint16 w2 = LegacyStream::SignedWord(word + 2);
            LegacyStream::DeliverLong(entry.sensor, qint32(w) - qint32(w2), false);
            ++index;
            word += 2;
            continue;
        }
        if (entry.sensor->GetSampleCount() == 0) {
            entry.sensor->SetSampleCount(1);
            continue;
        }
        LegacyStream::DeliverWord(entry.sensor, w, false);
    }
    return 1 + 2 * total;
}

void BrevoInterface::ReportOverflow()
{
    if (LegacyStream::HasTriggerMeasurement()) {
        for (int i = 0; i < m_analogCount; ++i) {
            if (m_analog[size_t(i)].sensor)
                m_analog[size_t(i)].sensor->SetStopRequested(true);
        }
        return;
    }
    LegacyStream::AnnounceOverflow("Brevo hardware overflow error");
    StopAllSensors();
}

// ---- single reads and periods ----

double BrevoInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    if (!m_driver || !channel)
        return 0.0;
    const int index = Channels().indexOf(channel);
    quint8 block[ConfigurationSize] = {};
    if (index >= 0 && index <= 2) {
        LegacyStream::PutWord(block, quint16(index));
        block[2] = 1;
        block[3] = quint8(BrevoGainBits(sensor->GetGain1()) << (2 * index));
        LegacyStream::PutLong(block + 6, kBrevoSingleTickUs);
        LegacyStream::PutLong(block + 10, 1);
    } else if (index == kBrevoMonitorChannel) {
        block[0] = 0x00;
        block[1] = 0x2C;
        block[2] = 2;
        LegacyStream::PutLong(block + 6, kBrevoSingleTickUs);
        LegacyStream::PutLong(block + 10, 1);
    } else if (index >= kBrevoFirstDigitalChannel && index <= 8 && sensor->GetId() == 21130) {
        block[5] = BrevoMotionPairs(quint8(1 << (index - kBrevoFirstDigitalChannel)));
        LegacyStream::PutLong(block + 6, 100);
        LegacyStream::PutWord(block + 14, 10000);
    } else {
        return 0.0;
    }
    block[31] = LegacyStream::Checksum(block, 31);
    if (!SendConfiguration(block))
        return 0.0;
    quint8 reply[ConfigurationSize] = {};
    int received = 0;
    if (!SendCommand(kBrevoReadOne, false, reply, ConfigurationSize, &received,
                     kBrevoIdentifyTimeoutMs) ||
        received < 5)
        return 0.0;
    switch (reply[0] & 0xF0) {
    case LegacyStream::SampleRecord: {
        const double first = LegacyStream::SignedWord(reply + 1) / 3276.8;
        const double second = LegacyStream::SignedWord(reply + 3) / 3276.8;
        if (index == kBrevoMonitorChannel)
            LegacyStream::DeliverValues(sensor, first, second, true);
        else
            LegacyStream::DeliverValue(sensor, first, true);
        break;
    }
    case LegacyStream::MotionRecord:
        LegacyStream::DeliverLong(sensor, qint32(LegacyStream::UnsignedWord(reply + 1)), true);
        break;
    default:
        return 0.0;
    }
    const VarnicMeasurementMacro* macro = measurement->GetMacro();
    return macro ? macro->y : 0.0;
}

double BrevoInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    Q_UNUSED(burst);
    if (!sensor || !FindChannelOfSensor(sensor))
        return 0.0;
    int analog = 0;
    for (int channel = 0; channel <= 2; ++channel)
        analog += SensorOn(channel) ? 1 : 0;
    const double minimum = analog >= 2 ? 0.00001 : 0.000004;
    double result = std::min(std::max(period, minimum), 3600.0);
    VarnicSensor* first = SensorOn(5);
    VarnicSensor* third = SensorOn(7);
    if (result < 0.025 && first && third && first->GetId() == 21130 && third->GetId() == 21130 &&
        (sensor == first || sensor == third))
        result = 0.025;
    return std::trunc((result * 1e6) + 0.001) / 1e6;
}

bool BrevoInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                         bool flag)
{
    Q_UNUSED(flag);
    if (channelId == kBrevoMonitorChannel) {
        const QString name = HardwareStrings().SensorName(MonitorSensorId);
        sensors.append(qMakePair(MonitorSensorId, name));
    } else if ((channelId >= 0 && channelId <= 2) || channelId == 4) {
        LegacyStream::AppendSensorGroup(6, sensors);
    } else if (channelId >= kBrevoFirstDigitalChannel && channelId <= 8) {
        LegacyStream::AppendSensorGroup(8, sensors);
    }
    return true;
}

void BrevoInterface::OnSensorsChanged()
{
    LegacyStream::MarkChosenProbes(Channels());
}

QList<VarnicSensor*> BrevoInterface::GetLinkedSensors(VarnicSensor* sensor)
{
    QList<VarnicSensor*> linked;
    if (!sensor)
        return linked;
    if (sensor->GetId() == 21130) {
        for (int channel = kBrevoFirstDigitalChannel; channel <= 8; ++channel) {
            VarnicSensor* other = SensorOn(channel);
            if (other && other != sensor && other->GetId() == 21130) {
                linked.append(other);
                break;
            }
        }
        return linked;
    }
    const ZDatasheetCatalog& catalog = HardwareCatalog();
    const auto analogLike = [&catalog](int id) {
        return catalog.IsSensorInGroup(id, 6) || catalog.IsSensorInGroup(id, 17);
    };
    if (!analogLike(sensor->GetId()))
        return linked;
    for (int channel = 0; channel <= 8; ++channel) {
        VarnicSensor* other = SensorOn(channel);
        if (!other || other == sensor || linked.contains(other))
            continue;
        if (other->GetId() == MonitorSensorId || analogLike(other->GetId()))
            linked.append(other);
    }
    return linked;
}

// ---- signal output ----

bool BrevoInterface::ReadOutputStatus(VarnicOutput* output, int which, double& number)
{
    Q_UNUSED(output);
    if (which == 0) {
        number = 1.0;
        return true;
    }
    if (which == 1) {
        number = 0.0;
        return true;
    }
    return false;
}

bool BrevoInterface::ApplyOutputEnabled(VarnicOutput* output)
{
    if (!m_driver || !output || output != Output())
        return false;
    if (!output->IsEnabled())
        return m_driver->OutputOff();
    bool ok = ApplyDCVoltage(output);
    if (output->GetWaveform() != VarnicOutput::WaveDC)
        ok = m_driver->SetFrequency(output->GetFrequency()) && ApplyWaveType(output) && ok;
    return ok;
}

bool BrevoInterface::ApplyWaveType(VarnicOutput* output)
{
    if (!m_driver || !output || output != Output() || !output->IsEnabled())
        return false;
    const int wave = output->GetWaveform();
    if (wave < 1 || wave > 8)
        return false;
    return m_driver->SetWaveform(wave - 1);
}

bool BrevoInterface::ApplyFrequency(VarnicOutput* output)
{
    if (!m_driver || !output || output != Output() || !output->IsEnabled())
        return false;
    return m_driver->SetFrequency(output->GetFrequency()) && ApplyWaveType(output);
}

bool BrevoInterface::ApplyDCVoltage(VarnicOutput* output)
{
    if (!m_driver || !output || output != Output() || !output->IsEnabled())
        return false;
    double volts = output->GetAmplitude();
    if (AnyRangeDoubler())
        volts /= 2;
    if (output->GetWaveform() == VarnicOutput::WaveDC)
        return m_driver->SetDCLevel(volts);
    return m_driver->SetAmplitude(volts);
}

// ---- voltage limit ----

void BrevoInterface::RaiseVoltageLimit(double limit)
{
    if (Channels().size() <= OutputChannel)
        return;
    VarnicOutput* output = Output();
    if (!output)
        return;
    Kestrom::VoltageLimitChangedEventArgs args(limit);
    output->voltageLimitChanged.Raise(*output, args);
}

void BrevoInterface::OnSensorAdded(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args)
{
    Q_UNUSED(root);
    if (args.Sensor && args.Sensor->GetId() == RangeDoublerSensorId)
        RaiseVoltageLimit(10.0);
}

void BrevoInterface::OnSensorRemoved(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args)
{
    Q_UNUSED(root);
    if (args.Sensor && args.Sensor->GetId() == RangeDoublerSensorId)
        RaiseVoltageLimit(5.0);
}
