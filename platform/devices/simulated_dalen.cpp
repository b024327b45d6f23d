// The simulated universal interface: its channel layout, what a test sets and reads, and the
// requests decoded as the interface reads them. The samples and the block stream built from
// them are in simulated_dalen_stream.cpp.
#include "platform/devices/simulated_dalen.h"

#include "platform/devices/simulated_dalen_layout.h"
#include "platform/little_endian.h"

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace Platform {

namespace {

qint64 DalenSimSteadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
