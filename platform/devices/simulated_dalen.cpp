// The simulated universal interface: requests decoded as the interface reads them, and a block
// stream built from the configured channels at their periods on each bulk read.
#include "platform/devices/simulated_dalen.h"

#include "platform/little_endian.h"

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace Platform {

namespace {

// The channel parameter codes the device acts on.
constexpr int kDalenSimPeriodMs = 3;
constexpr int kDalenSimPeriodNs = 4;
constexpr int kDalenSimSampleSize = 5;
constexpr int kDalenSimGain = 6;
constexpr int kDalenSimTriggerEdge = 7;
constexpr int kDalenSimTriggerLevel = 8;
constexpr int kDalenSimPostTrigger = 10;
constexpr int kDalenSimTriggerSource = 15;
constexpr int kDalenSimInterval = 16;
constexpr int kDalenSimDigitalMode = 201;

constexpr quint8 kDalenSimEmptySlot = 22;
// A block's payload never reaches the program's 65536-byte buffer.
constexpr int kDalenSimMaxPayload = 65532;
// Per read and channel, so a long pause does not flood the reader.
constexpr quint64 kDalenSimMaxSamplesPerRead = 4096;

struct DalenSimLayout {
    int firstPort, lastPort;
    int firstConversion, lastConversion;
    int firstInput, lastInput;
    int firstDigital, lastDigital;
    int firstBuiltIn, lastBuiltIn;
    int alternateOffset;
    int maxSlots;
};

constexpr DalenSimLayout kDalenSimDalen = {0, 3, 4, 14, 4, 7, 23, 34, 38, 40, 37, 10};
constexpr DalenSimLayout kDalenSimEnmor = {0, 1, 2, 5, 2, 3, 6, 7, 9, 9, 8, 4};

qint64 DalenSimSteadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void DalenSimAppendBlock(QByteArray& out, int type, const QByteArray& payload)
{
    out.append(char(SimulatedDalen::BlockMark));
    out.append(char(type));
    out.append(char(payload.size() & 0xFF));
    out.append(char((payload.size() >> 8) & 0xFF));
    out.append(payload);
    while (out.size() % 4)
        out.append('\0');
}

int DalenSimPadded(int length)
{
    return (length + 3) & ~3;
}

} // namespace

SimulatedDalen::SimulatedDalen(Model model)
    : m_model(model),
      m_signal([](int, double seconds) { return std::sin(2.0 * M_PI * seconds); }),
      m_clock(DalenSimSteadyMicroseconds),
      m_portSample([](int, quint64, int size) { return QByteArray(size, '\0'); })
{
}

// ---- layout ----

namespace {
const DalenSimLayout& DalenSimLayoutOf(SimulatedDalen::Model model)
{
    return model == SimulatedDalen::Model::Dalen ? kDalenSimDalen : kDalenSimEnmor;
}
} // namespace

bool SimulatedDalen::IsAnalogInput(int channel) const
{
    const DalenSimLayout& l = DalenSimLayoutOf(m_model);
    return channel >= l.firstInput && channel <= l.lastInput;
}

bool SimulatedDalen::IsConversion(int channel) const
{
    const DalenSimLayout& l = DalenSimLayoutOf(m_model);
    return channel >= l.firstConversion && channel <= l.lastConversion;
}

bool SimulatedDalen::IsPort(int channel) const
{
    const DalenSimLayout& l = DalenSimLayoutOf(m_model);
    return channel >= l.firstPort && channel <= l.lastPort;
}

bool SimulatedDalen::IsDigital(int channel) const
{
    const DalenSimLayout& l = DalenSimLayoutOf(m_model);
    return channel >= l.firstDigital && channel <= l.lastDigital;
}

int SimulatedDalen::ConnectionBitOf(int channel) const
{
    const DalenSimLayout& l = DalenSimLayoutOf(m_model);
    if (IsPort(channel))
        return channel - l.firstPort;
    if (channel >= l.firstConversion && channel < l.firstConversion + 4 && IsConversion(channel))
        return 4 + channel - l.firstConversion;
    if (channel >= l.firstDigital && channel < l.firstDigital + 4 && IsDigital(channel))
        return 8 + channel - l.firstDigital;
    return -1;
}

quint16 SimulatedDalen::ConverterCode(double volts)
{
    const double code = std::round((10.0 - volts) * 16384.0 / 20.0);
    if (!(code > 0.0))
        return 0;
    return quint16(std::min(code, 16383.0));
}

// ---- what a test sets ----

void SimulatedDalen::SetSignal(Signal signal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signal = std::move(signal);
}

void SimulatedDalen::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

void SimulatedDalen::SetPortSample(PortSample sample)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_portSample = std::move(sample);
}

void SimulatedDalen::PlugSensor(int channel, int id, const QByteArray& memory)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PortState& port = m_ports[channel];
    port.id = id;
    port.memory = memory;
    const int bit = ConnectionBitOf(channel);
    if (bit >= 0)
        m_connection |= 1u << bit;
}

void SimulatedDalen::UnplugSensor(int channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports.remove(channel);
    const int bit = ConnectionBitOf(channel);
    if (bit >= 0)
        m_connection &= ~(1u << bit);
}

void SimulatedDalen::SetAdcOffsets(double even, double odd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adcOffset[0] = even;
    m_adcOffset[1] = odd;
}

void SimulatedDalen::SetEnmorOutputOffsets(double vout, double iout)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vout = vout;
    m_iout = iout;
}

void SimulatedDalen::SetCalibrationBlock(const QByteArray& block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calibrationOverride = block;
    m_calibrationOverridden = true;
}

void SimulatedDalen::SetFactoryCalibration(int channel, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports[channel].factory = bytes;
}

void SimulatedDalen::SetSensorStatus(int channel, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports[channel].status = bytes;
}

void SimulatedDalen::AddDigitalEdge(int channel, double seconds, bool rising)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_edges.append({channel, seconds, rising});
    std::stable_sort(m_edges.begin(), m_edges.end(),
                     [](const Edge& a, const Edge& b) { return a.seconds < b.seconds; });
}

void SimulatedDalen::SetAveraging(qint32 divisor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_averaging = divisor;
}

void SimulatedDalen::QueueBlock(int type, const QByteArray& payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray block;
    DalenSimAppendBlock(block, type, payload);
    m_queued.append(block);
}

void SimulatedDalen::InjectFault(Fault fault, quint32 source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = fault;
    m_faultSource = source;
}

void SimulatedDalen::SetCopyDuration(int statusPolls)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_copyDuration = std::max(0, statusPolls);
}

void SimulatedDalen::SetOutputStatus(bool set)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputStatus = set;
}

// ---- what a test reads ----

bool SimulatedDalen::IsSampling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sampling;
}

bool SimulatedDalen::Parameter(int channel, int code, qint32* value) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_parameters.find({channel, code});
    if (it == m_parameters.end())
        return false;
    if (value)
        *value = it.value();
    return true;
}

QByteArray SimulatedDalen::Sequence() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence;
}

int SimulatedDalen::BatchCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_batches;
}

int SimulatedDalen::SingleWriteCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_singleWrites;
}

QList<quint8> SimulatedDalen::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

QList<QByteArray> SimulatedDalen::SensorWrites(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_ports.find(channel);
    return it == m_ports.end() ? QList<QByteArray>() : it->writes;
}

int SimulatedDalen::SensorIdOf(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_ports.find(channel);
    return it == m_ports.end() ? 0 : it->id;
}

QByteArray SimulatedDalen::InstalledFirmware() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_installed;
}

int SimulatedDalen::RebootCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reboots;
}

QList<int> SimulatedDalen::StartValues() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_startValues;
}

// ---- requests ----

bool SimulatedDalen::ControlTransfer(quint8 requestType, quint8 request, quint16 value,
                                     quint16 index, void* data, int length, int* actual,
                                     SimulatedUsbCall& call)
{
    Q_UNUSED(call);
    if ((requestType & 0x60) != 0x40 || length < 0 || (length > 0 && !data))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.append(request);
    *actual = 0;
    // A firmware copy keeps the interface busy: nothing is answered until it ends, each status
    // request counting down its time.
    if (m_copyPollsLeft > 0) {
        if (request == 0xF2)
            --m_copyPollsLeft;
        return false;
    }
    auto* bytes = static_cast<quint8*>(data);
    if (requestType & 0x80)
        return In(request, value, index, bytes, length, actual);
    if (!Out(request, value, index, bytes, length))
        return false;
    *actual = length;
    return true;
}

bool SimulatedDalen::In(quint8 request, quint16 value, quint16 index, quint8* data, int length,
                        int* actual)
{
    QByteArray reply;
    switch (request) {
    case 0x01: {
        // The sensor's id (2 bytes), or its memory from the start.
        const auto it = m_ports.find(value);
        if (length == 2) {
            const int id = it == m_ports.end() ? 0 : it->id;
            reply = QByteArray(2, '\0');
            qToLittleEndian<quint16>(quint16(id), reply.data());
        } else {
            if (it == m_ports.end() || it->memory.isEmpty() || length > it->memory.size())
                return false;
            reply = it->memory.left(length);
        }
        break;
    }
    case 0x21:
        reply = ReadSampleLocked(value, length);
        if (reply.isEmpty())
            return false;
        break;
    case 0x61:
        if (value == 0 && index == 2) {
            LittleEndian::Append<quint32>(reply, m_connection);
        } else if (value == 35 && index == 117) {
            LittleEndian::Append<quint32>(reply, m_outputStatus ? 1u : 0u);
        } else {
            return false;
        }
        break;
    case 0x66: {
        if (m_model != Model::Dalen)
            return false;
        if (m_calibrationOverridden) {
            reply = m_calibrationOverride;
            break;
        }
        reply = QByteArray(DalenCalibrationSize, '\0');
        for (int i = 0; i < 2; ++i)
            qToLittleEndian<quint32>(quint32(std::lround((10.0 - m_adcOffset[i]) * 819200.0)),
                                     reply.data() + 4 * i);
        break;
    }
    case 0xA1: {
        if (m_model != Model::Enmor || value != 0xF000 || index != 0xD41F)
            return false;
        if (m_calibrationOverridden) {
            reply = m_calibrationOverride;
            break;
        }
        reply = QByteArray(EnmorCalibrationSize, '\0');
        qToLittleEndian<quint32>(EnmorCalibrationMagic, reply.data());
        qToLittleEndian<quint32>(quint32(EnmorCalibrationSize), reply.data() + 4);
        const double values[4] = {m_adcOffset[0], m_adcOffset[1], m_vout, m_iout};
        for (int i = 0; i < 4; ++i)
            std::memcpy(reply.data() + 16 + 8 * i, &values[i], 8);
        break;
    }
    case 0xA3: {
        const quint32 size = quint32(value) | quint32(index) << 16;
        if (size == 0 || size > FirmwareAreaLimit || length < 4)
            return false;
        m_reservedAddress = FirmwareAreaAddress;
        m_reservedSize = size;
        m_firmwareArea = QByteArray(int(size), '\0');
        LittleEndian::Append<quint32>(reply, m_reservedAddress);
        break;
    }
    case 0xC6: {
        const auto it = m_ports.find(value);
        if (it == m_ports.end() || it->id == 0)
            return false;
        reply = it->pendingReply.leftJustified(length, '\0', true);
        it->pendingReply.clear();
        break;
    }
    case 0xF2:
        reply = QByteArray(3, '\0');
        if (m_copyFailed)
            reply[0] = char(-1);
        break;
    default:
        return false;
    }
    const int count = std::min(length, int(reply.size()));
    std::memcpy(data, reply.constData(), size_t(count));
    *actual = count;
    return true;
}

bool SimulatedDalen::Out(quint8 request, quint16 value, quint16 index, const quint8* data,
                         int length)
{
    switch (request) {
    case 0x02: {
        if (length != 2 || !IsAnalogInput(value))
            return false;
        m_ports[value].id = qFromLittleEndian<quint16>(data);
        return true;
    }
    case 0x60:
        ResetConfigurationLocked();
        return true;
    case 0x61:
        if (length != 4)
            return false;
        ++m_singleWrites;
        SetParameterLocked(value, index, qFromLittleEndian<qint32>(data));
        return true;
    case 0x62:
        if (length <= 0 || length % 8)
            return false;
        ++m_batches;
        for (int entry = 0; entry < length / 8; ++entry) {
            const quint32 key = qFromLittleEndian<quint32>(data + 8 * entry);
            SetParameterLocked(int(key & 0xFFFF), int(key >> 16),
                               qFromLittleEndian<qint32>(data + 8 * entry + 4));
        }
        return true;
    case 0x65: {
        if (length <= 0 || length > DalenSimLayoutOf(m_model).maxSlots)
            return false;
        for (int i = 0; i < length; ++i) {
            const bool empty = m_model == Model::Dalen && data[i] == kDalenSimEmptySlot;
            if (!empty && !IsConversion(data[i]))
                return false;
        }
        m_sequence = QByteArray(reinterpret_cast<const char*>(data), length);
        return true;
    }
    case 0x82:
        m_startValues.append(value);
        m_sampling = true;
        m_startUs = m_clock();
        m_rowsSent = 0;
        m_minutesSent = 0;
        m_channelSent.clear();
        m_triggerEndRow = 0;
        m_captureEnded = false;
        m_havePreviousTriggerVolts = false;
        return true;
    case 0x83:
        m_sampling = false;
        return true;
    case 0xA0: {
        const quint32 address = quint32(value) | quint32(index) << 16;
        if (length > FirmwareChunkLimit || m_reservedSize == 0 || address < m_reservedAddress ||
            quint64(address - m_reservedAddress) + quint64(length) > m_reservedSize)
            return false;
        std::memcpy(m_firmwareArea.data() + (address - m_reservedAddress), data, size_t(length));
        if (m_damageFirmware && length > 0)
            m_firmwareArea.data()[address - m_reservedAddress] ^= 0x01;
        return true;
    }
    case 0xA2:
        return length == 16 && CopyFirmwareLocked(data, length);
    case 0xA5:
        ++m_reboots;
        m_sampling = false;
        ResetConfigurationLocked();
        Reconnect();
        return true;
    case 0xC6: {
        const auto it = m_ports.find(value);
        if (it == m_ports.end() || it->id == 0 || length <= 0)
            return false;
        SensorCommandLocked(value, QByteArray(reinterpret_cast<const char*>(data), length));
        return true;
    }
    default:
        return false;
    }
}

void SimulatedDalen::ResetConfigurationLocked()
{
    m_parameters.clear();
    m_sequence.clear();
}

void SimulatedDalen::SetParameterLocked(int channel, int code, qint32 value)
{
    m_parameters[{channel, code}] = value;
}

qint32 SimulatedDalen::ParameterOr(int channel, int code, qint32 fallback) const
{
    return m_parameters.value({channel, code}, fallback);
}

void SimulatedDalen::SensorCommandLocked(int channel, const QByteArray& bytes)
{
    PortState& port = m_ports[channel];
    port.writes.append(bytes);
    if (port.pendingStorageWrite >= 0) {
        port.storage = bytes.left(port.pendingStorageWrite);
        port.pendingStorageWrite = -1;
        return;
    }
    const auto at = [&bytes](int i) { return i < bytes.size() ? quint8(bytes[i]) : 0; };
    const int length = at(2) | at(3) << 8;
    if (at(0) == 0xCB && at(1) == 0x01)
        port.pendingReply = port.factory.leftJustified(length, '\0', true);
    else if (at(0) == 0xCB && at(1) == 0xC5)
        port.pendingReply = port.storage.leftJustified(length, '\0', true);
    else if (at(0) == 0xC3 && at(1) == 0xC5)
        port.pendingStorageWrite = length;
    else if (at(0) == 0x40)
        port.pendingReply = port.status;
}

bool SimulatedDalen::CopyFirmwareLocked(const quint8* data, int length)
{
    Q_UNUSED(length);
    const quint32 address = qFromLittleEndian<quint32>(data);
    const quint32 size = qFromLittleEndian<quint32>(data + 8);
    const quint32 checksum = qFromLittleEndian<quint32>(data + 12);
    if (m_reservedSize == 0 || address != m_reservedAddress || size == 0 || size > m_reservedSize)
        return false;
    // The image's little-endian words, the last one padded with zero bytes.
    QByteArray image = m_firmwareArea.left(int(size));
    QByteArray padded = image;
    padded.append(QByteArray(DalenSimPadded(int(size)) - int(size), '\0'));
    quint32 sum = 0;
    for (int i = 0; i < padded.size(); i += 4)
        sum += qFromLittleEndian<quint32>(padded.constData() + i);
    if (~sum != checksum) {
        // A bad copy leaves the old firmware and a failing status.
        m_reservedSize = 0;
        m_copyFailed = true;
        return false;
    }
    m_installed = image;
    m_copyFailed = false;
    m_firmwareArea.clear();
    m_reservedSize = 0;
    m_copyPollsLeft = m_copyDuration;
    return true;
}

// ---- samples ----

double SimulatedDalen::ChannelPeriod(int channel) const
{
    const auto ms = m_parameters.find({channel, kDalenSimPeriodMs});
    const auto ns = m_parameters.find({channel, kDalenSimPeriodNs});
    // The later of the two writes wins; both are never set for one channel by the program.
    if (ns != m_parameters.end() && ns.value() > 0)
        return double(ns.value()) * 1e-9;
    if (ms != m_parameters.end() && ms.value() > 0)
        return double(ms.value()) * 1e-3;
    return 0.0;
}

double SimulatedDalen::AnalogPeriod() const
{
    for (char slot : m_sequence) {
        const double period = ChannelPeriod(quint8(slot));
        if (period > 0.0)
            return period;
    }
    return ChannelPeriod(DalenSimLayoutOf(m_model).firstConversion);
}

double SimulatedDalen::ConversionIntervalSeconds() const
{
    if (m_model != Model::Dalen)
        return 0.0;
    // Sent as nanoseconds × 1000.
    return double(ParameterOr(0, kDalenSimInterval, 0)) * 1e-12;
}

double SimulatedDalen::SignalAt(int channel, double seconds) const
{
    return m_signal ? m_signal(channel, seconds) : 0.0;
}

quint16 SimulatedDalen::SlotCode(int channel, double seconds) const
{
    const double volts = SignalAt(channel, seconds);
    double atConverter = volts;
    const double gain = double(std::max(1, ParameterOr(channel, kDalenSimGain, 1)));
    if (m_model == Model::Dalen) {
        if (IsAnalogInput(channel))
            atConverter = volts * gain / 2.0;
        else if (channel == 11)
            atConverter = volts / 1.5;
        else if (channel == 14)
            atConverter = volts * 3.413;
    } else {
        if (IsAnalogInput(channel))
            atConverter = volts * gain;
        else if (channel == 5)
            atConverter = volts * 25.0 - m_iout;
    }
    return ConverterCode(atConverter);
}

QByteArray SimulatedDalen::ReadSampleLocked(int channel, int length) const
{
    const double seconds = std::max(0.0, double(m_clock() - m_startUs) / 1e6);
    if (IsConversion(channel)) {
        const double offset = m_adcOffset[0];
        const quint16 raw = quint16(std::max(
            0, std::min(16383, int(SlotCode(channel, seconds)) -
                                   int(std::lround(offset * 16384.0 / 20.0)))));
        QByteArray reply(m_model == Model::Dalen ? 2 : 4, '\0');
        if (m_model == Model::Dalen)
            qToLittleEndian<quint16>(raw, reply.data());
        else
            qToLittleEndian<quint32>(quint32(raw) * 1000u, reply.data());
        return length == reply.size() ? reply : QByteArray();
    }
    if (IsPort(channel)) {
        const auto it = m_ports.find(channel);
        if (it == m_ports.end() || it->id == 0 || length <= 0)
            return {};
        return m_portSample(channel, 0, length).leftJustified(length, '\0', true);
    }
    if (IsDigital(channel) && length == 4)
        return QByteArray(4, '\0');
    return {};
}

// ---- the block stream ----

bool SimulatedDalen::BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                                  SimulatedUsbCall& call)
{
    Q_UNUSED(call);
    if (endpoint != StreamPipe || length < 0 || (length > 0 && !data))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fault == Fault::ReadError) {
        m_fault = Fault::None;
        m_sampling = false;
        return false;
    }
    const QByteArray stream = StreamLocked(length);
    std::memcpy(data, stream.constData(), size_t(stream.size()));
    *actual = int(stream.size());
    return true;
}

bool SimulatedDalen::ClearHalt(quint8 endpoint)
{
    return endpoint == StreamPipe || endpoint == 0;
}

QByteArray SimulatedDalen::StreamLocked(int maxBytes)
{
    QByteArray out;
    if (!m_sampling)
        return out;
    switch (m_fault) {
    case Fault::OverflowBlock:
        DalenSimAppendBlock(out, 8, QByteArray());
        m_fault = Fault::None;
        m_sampling = false;
        return out;
    case Fault::DisconnectBlock: {
        QByteArray payload;
        LittleEndian::Append<quint32>(payload, m_faultSource);
        DalenSimAppendBlock(out, 12, payload);
        m_fault = Fault::None;
        m_sampling = false;
        return out;
    }
    case Fault::BadHeader:
        out.append(QByteArray::fromHex("5a040000"));
        m_fault = Fault::None;
        return out;
    default:
        break;
    }
    while (!m_queued.isEmpty() && out.size() + m_queued.first().size() <= maxBytes)
        out.append(m_queued.takeFirst());
    const double elapsed = double(m_clock() - m_startUs) / 1e6;
    AppendAnalog(out, maxBytes - out.size(), elapsed);
    AppendTiming(out, maxBytes - out.size(), elapsed);
    AppendPorts(out, maxBytes - out.size(), elapsed);
    AppendBuiltIn(out, maxBytes - out.size(), elapsed);
    return out;
}

void SimulatedDalen::AppendAnalog(QByteArray& out, int room, double elapsed)
{
    const int slotCount = m_sequence.size();
    const double period = AnalogPeriod();
    if (slotCount == 0 || !(period > 0.0) || m_captureEnded)
        return;
    const bool averaged = m_averaging != 0;
    const int rowBytes = slotCount * (averaged ? 4 : 2);
    const int header = 4 + (averaged ? 4 : 0);
    const int fit = std::max(0, std::min(room, kDalenSimMaxPayload + 4) - header) / rowBytes;
    // Row r is converted at r periods from the start, its pair j a conversion interval later.
    const quint64 due = quint64(std::floor(elapsed / period + 1e-9)) + 1;
    quint64 count = due > m_rowsSent ? due - m_rowsSent : 0;
    count = std::min({count, quint64(fit), kDalenSimMaxSamplesPerRead});
    if (m_triggerEndRow > 0)
        count = std::min(count, m_triggerEndRow - std::min(m_triggerEndRow, m_rowsSent));
    if (count == 0)
        return;
    const double interval = ConversionIntervalSeconds();
    const qint32 edge = ParameterOr(0, kDalenSimTriggerEdge, 0);
    int source = -1;
    for (auto it = m_parameters.constBegin(); it != m_parameters.constEnd(); ++it) {
        if (it.key().second == kDalenSimTriggerSource)
            source = it.key().first;
    }
    const int sourceSlot = edge != 0 && source >= 0 ? m_sequence.indexOf(char(source)) : -1;
    const double levelVolts = 10.0 - ParameterOr(0, kDalenSimTriggerLevel, 0) * 20.0 / 16384.0;

    QByteArray payload;
    if (averaged)
        LittleEndian::Append<quint32>(payload, quint32(m_averaging));
    qint64 triggerRow = -1;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 row = m_rowsSent + i;
        for (int slot = 0; slot < slotCount; ++slot) {
            const int channel = quint8(m_sequence[slot]);
            const double seconds = double(row) * period + double(slot / 2) * interval;
            int code = channel == kDalenSimEmptySlot ? int(ConverterCode(0.0))
                                                     : int(SlotCode(channel, seconds));
            // The converter reads its own offset on top of the input.
            code -= int(std::lround(m_adcOffset[slot & 1] * 16384.0 / 20.0));
            code = std::max(0, std::min(16383, code));
            if (averaged)
                LittleEndian::Append<quint32>(payload, quint32(qint32(code) * m_averaging));
            else
                payload.append(char(code & 0xFF)).append(char(code >> 8));
            if (slot != sourceSlot || m_triggerEndRow > 0)
                continue;
            // An armed trigger fires on the source's crossing of the level in its direction
            // (1 rising, 2 falling, 3 either) and keeps the samples asked for after it.
            const double volts = 10.0 - code * 20.0 / 16384.0;
            if (m_havePreviousTriggerVolts) {
                const bool rising = m_previousTriggerVolts < levelVolts && volts >= levelVolts;
                const bool falling = m_previousTriggerVolts > levelVolts && volts <= levelVolts;
                if ((edge == 1 && rising) || (edge == 2 && falling) ||
                    (edge == 3 && (rising || falling))) {
                    triggerRow = qint64(row);
                    m_triggerEndRow =
                        row + 1 + quint64(std::max(0, ParameterOr(0, kDalenSimPostTrigger, 0)));
                    count = std::min(count, m_triggerEndRow - m_rowsSent);
                }
            }
            m_previousTriggerVolts = volts;
            m_havePreviousTriggerVolts = true;
        }
    }
    m_rowsSent += count;
    DalenSimAppendBlock(out, averaged ? 9 : 4, payload);
    if (triggerRow >= 0) {
        QByteArray position;
        LittleEndian::Append<quint32>(position, quint32(triggerRow));
        DalenSimAppendBlock(out, 6, position);
    }
    if (m_triggerEndRow > 0 && m_rowsSent >= m_triggerEndRow && !m_captureEnded) {
        m_captureEnded = true;
        DalenSimAppendBlock(out, 7, QByteArray());
    }
}

void SimulatedDalen::AppendTiming(QByteArray& out, int room, double elapsed)
{
    const DalenSimLayout& l = DalenSimLayoutOf(m_model);
    struct Record {
        double seconds;
        quint32 word;
        int channel; // -1 for a minute mark, -2 for an edge
    };
    std::vector<Record> records;
    const int minutes = int(std::floor(elapsed / 60.0));
    for (int m = m_minutesSent + 1; m <= minutes; ++m)
        records.push_back({m * 60.0, 15u << 26, -1});
    const auto within = [](double seconds) {
        return quint32(std::fmod(seconds, 60.0) * 1e6) & 0x3FFFFFF;
    };
    for (const Edge& edge : m_edges) {
        if (edge.seconds > elapsed)
            break;
        const int mode = ParameterOr(edge.channel, kDalenSimDigitalMode, 0);
        if (!IsDigital(edge.channel) || mode != 4)
            continue;
        const quint32 k = edge.rising ? 1u : 0u;
        records.push_back({edge.seconds,
                           k << 30 | quint32(edge.channel - l.firstDigital) << 26 |
                               within(edge.seconds),
                           -2});
    }
    for (int channel = l.firstDigital; channel <= l.lastDigital; ++channel) {
        const int mode = ParameterOr(channel, kDalenSimDigitalMode, 0);
        const double period = ChannelPeriod(channel);
        if ((mode != 1 && mode != 10) || !(period > 0.0))
            continue;
        const quint64 due = quint64(std::floor(elapsed / period + 1e-9)) + 1;
        const quint64 sent = m_channelSent.value(channel, 0);
        const quint64 count = std::min(due > sent ? due - sent : 0, kDalenSimMaxSamplesPerRead);
        const quint32 k = mode == 10 ? 3u : 2u;
        for (quint64 i = 0; i < count; ++i) {
            const double seconds = double(sent + i) * period;
            const quint32 value = quint32(std::lround(SignalAt(channel, seconds))) & 0x3FFFFFF;
            records.push_back(
                {seconds, k << 30 | quint32(channel - l.firstDigital) << 26 | value, channel});
        }
    }
    if (records.empty())
        return;
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.seconds < b.seconds; });
    const int fit = std::max(0, std::min(room, kDalenSimMaxPayload + 4) - 4) / 4;
    if (fit == 0)
        return;
    if (int(records.size()) > fit)
        records.resize(size_t(fit));
    QByteArray payload;
    for (const Record& record : records) {
        LittleEndian::Append<quint32>(payload, record.word);
        if (record.channel == -1) {
            ++m_minutesSent;
        } else if (record.channel == -2) {
            m_edges.removeFirst();
        } else {
            m_channelSent[record.channel] = m_channelSent.value(record.channel, 0) + 1;
        }
    }
    DalenSimAppendBlock(out, 5, payload);
}

void SimulatedDalen::AppendPorts(QByteArray& out, int room, double elapsed)
{
    const DalenSimLayout& l = DalenSimLayoutOf(m_model);
    for (int port = l.firstPort; port <= l.lastPort; ++port) {
        const auto sensor = m_ports.find(port);
        const int size = ParameterOr(port, kDalenSimSampleSize, 0);
        const double period = ChannelPeriod(port);
        if (sensor == m_ports.end() || sensor->id == 0 || size <= 0 || !(period > 0.0))
            continue;
        const int space = std::min(room - out.size(), kDalenSimMaxPayload + 4) - 4;
        const quint64 fit = quint64(std::max(0, space) / size);
        const quint64 due = quint64(std::floor(elapsed / period + 1e-9)) + 1;
        const quint64 sent = m_channelSent.value(port, 0);
        const quint64 count =
            std::min({due > sent ? due - sent : 0, fit, kDalenSimMaxSamplesPerRead});
        if (count == 0)
            continue;
        QByteArray payload;
        for (quint64 i = 0; i < count; ++i)
            payload.append(m_portSample(port, sent + i, size).leftJustified(size, '\0', true));
        m_channelSent[port] = sent + count;
        DalenSimAppendBlock(out, port - l.firstPort, payload);
    }
}

void SimulatedDalen::AppendBuiltIn(QByteArray& out, int room, double elapsed)
{
    const DalenSimLayout& l = DalenSimLayoutOf(m_model);
    QByteArray payload;
    int space = std::min(room, kDalenSimMaxPayload + 4) - 4;
    for (int channel = l.firstBuiltIn; channel <= l.lastBuiltIn; ++channel) {
        const double period = ChannelPeriod(channel);
        if (!(period > 0.0))
            continue;
        const quint64 due = quint64(std::floor(elapsed / period + 1e-9)) + 1;
        const quint64 sent = m_channelSent.value(channel, 0);
        quint64 count = std::min(due > sent ? due - sent : 0, kDalenSimMaxSamplesPerRead);
        count = std::min(count, quint64(std::max(0, space) / 8));
        for (quint64 i = 0; i < count; ++i) {
            LittleEndian::Append<quint32>(payload, quint32(channel));
            const double reading = SignalAt(channel, double(sent + i) * period);
            LittleEndian::Append<quint32>(payload, quint32(qint32(std::lround(reading * 1000.0))));
        }
        space -= int(count) * 8;
        m_channelSent[channel] = sent + count;
    }
    if (!payload.isEmpty())
        DalenSimAppendBlock(out, 10, payload);
}

void RegisterSimulatedDalen()
{
    // The analog voltage sensor of the shipped catalogue on the first analog input.
    constexpr int kVoltageSensorId = 230;
    RegisterSimulatedUsbModel(QStringLiteral("dalen"), [] {
        auto device = std::make_shared<SimulatedDalen>(SimulatedDalen::Model::Dalen);
        device->PlugSensor(kDalenSimDalen.firstInput, kVoltageSensorId);
        return device;
    });
    RegisterSimulatedUsbModel(QStringLiteral("enmor"), [] {
        auto device = std::make_shared<SimulatedDalen>(SimulatedDalen::Model::Enmor);
        device->PlugSensor(kDalenSimEnmor.firstInput, kVoltageSensorId);
        return device;
    });
}

} // namespace Platform
