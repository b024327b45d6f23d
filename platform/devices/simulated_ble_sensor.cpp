// The simulated wireless sensor: its command set, sample streams with resends, and faults.
#include "platform/devices/simulated_ble_sensor.h"

#include "platform/allocation_failure.h"
#include "platform/little_endian.h"

#include <QtEndian>
#include <chrono>
#include <cmath>

namespace Platform {
namespace {

constexpr int kCommandKind = 0x02;
constexpr int kResponseKind = 0x03;
constexpr int kSampleKind = 0x04;
constexpr int kAckKind = 0x05;
constexpr quint8 kGenericResponse = 192;
constexpr quint8 kUnsupported = 1;
constexpr int kLargePacketSize = 140;

int InitialPacketSize(const SimulatedBleSensor::Options& options)
{
    return options.largePackets ? 20 : qBound(2, options.smallPacketSize, 255);
}

} // namespace

QUuid SimulatedBleSensor::CharacteristicUuid(int channelCode, int kind)
{
    return QUuid(0x4A5C0000u | quint32(channelCode & 0xFF), quint16(0x0100 | (kind & 0xFF)), 0x4C4D,
                 0x8E, 0x1B, 0x7A, 0x5C, 0x2F, 0x9D, 0x3E, 0x10);
}

QUuid SimulatedBleSensor::ServiceUuid(int channelCode)
{
    return CharacteristicUuid(channelCode, 0);
}

quint16 SimulatedBleSensor::SampleValue(int channel, qint64 index)
{
    // A slow sine with a little deterministic noise, different per channel.
    const double phase = 2.0 * M_PI * double(index) / 250.0 + channel;
    quint64 hash =
        quint64(index) * 0x9E3779B97F4A7C15ull + quint64(channel + 1) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
    hash *= 0x94D049BB133111EBull;
    hash ^= hash >> 29;
    const int noise = int(hash % 97) - 48;
    return quint16(32768 + int(12000.0 * std::sin(phase)) + noise);
}

SimulatedBleSensor::SimulatedBleSensor() : SimulatedBleSensor(Options()) {}

SimulatedBleSensor::SimulatedBleSensor(const Options& options)
    : m_options(options), m_packetSize(InitialPacketSize(options)),
      m_deviceName(options.advertisedName), m_burstMemory(BurstMemoryBytes, '\0')
{
    for (int i = 0; i < BurstMemoryBytes; ++i)
        m_burstMemory[i] = char((i * 31 + 7) & 0xFF);
    if (m_options.realTimePacing)
        m_pacer = std::thread([this] {
            RunReportingAllocationFailure("a simulated device", [this] { PacingLoop(); });
        });
}

SimulatedBleSensor::~SimulatedBleSensor()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_pacingChanged.notify_all();
    if (m_pacer.joinable())
        m_pacer.join();
    StopDelivery();
}

QByteArray SimulatedBleSensor::ManufacturerData() const
{
    // The maker's company id (little-endian) and the sensor kind's digit.
    return QByteArray("\x5C\x4A\x01", 3);
}

QList<BleServiceModel> SimulatedBleSensor::Services() const
{
    QList<BleServiceModel> services;
    BleServiceModel device{ServiceUuid(0), {}};
    device.characteristics.append({CharacteristicUuid(0, 0x01), BleCharacteristicModel::Read});
    device.characteristics.append(
        {CharacteristicUuid(0, kCommandKind), BleCharacteristicModel::Write});
    device.characteristics.append(
        {CharacteristicUuid(0, kResponseKind), BleCharacteristicModel::Notify});
    services.append(device);
    for (int code = 1; code <= ChannelCount; ++code) {
        BleServiceModel channel{ServiceUuid(code), {}};
        channel.characteristics.append(
            {CharacteristicUuid(code, kCommandKind), BleCharacteristicModel::Write});
        channel.characteristics.append(
            {CharacteristicUuid(code, kResponseKind), BleCharacteristicModel::Notify});
        channel.characteristics.append(
            {CharacteristicUuid(code, kSampleKind), BleCharacteristicModel::Notify});
        channel.characteristics.append(
            {CharacteristicUuid(code, kAckKind), BleCharacteristicModel::Write});
        services.append(channel);
    }
    return services;
}

int SimulatedBleSensor::PacketSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packetSize;
}

bool SimulatedBleSensor::IsSampling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sampling;
}

quint32 SimulatedBleSensor::SamplePeriodUs(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return channel >= 0 && channel < ChannelCount ? m_streams[std::size_t(channel)].periodUs : 0;
}

int SimulatedBleSensor::SampleSize(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return channel >= 0 && channel < ChannelCount ? m_streams[std::size_t(channel)].sampleSize : 0;
}

bool SimulatedBleSensor::IsCompressed(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return channel >= 0 && channel < ChannelCount && m_streams[std::size_t(channel)].compressed;
}

int SimulatedBleSensor::CompressionShift(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return channel >= 0 && channel < ChannelCount ? m_streams[std::size_t(channel)].shift : 0;
}

QString SimulatedBleSensor::DeviceName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceName;
}

int SimulatedBleSensor::CommandCount(int code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_commands.find(code);
    return found == m_commands.end() ? 0 : found->second;
}

int SimulatedBleSensor::Resends() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resends;
}

void SimulatedBleSensor::DropNextPackets(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < count; ++i)
        m_packetFaults.push_back(Fault::Drop);
}

void SimulatedBleSensor::ReorderNextPacket()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packetFaults.push_back(Fault::Reorder);
}

void SimulatedBleSensor::DuplicateNextPacket()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packetFaults.push_back(Fault::Duplicate);
}

void SimulatedBleSensor::SilenceNextCommand()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_silencedCommands;
}

void SimulatedBleSensor::LoseLinkNow()
{
    LoseLink();
}

void SimulatedBleSensor::OnLinkDown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sampling = false;
    m_packetSize = InitialPacketSize(m_options);
}

void SimulatedBleSensor::Respond(int channelCode, quint8 command, quint8 error,
                                 const QByteArray& data)
{
    QByteArray packet;
    packet.append(char(kGenericResponse));
    packet.append(char(error));
    packet.append(char(command));
    packet.append(data);
    Notify(CharacteristicUuid(channelCode, kResponseKind), packet);
}

void SimulatedBleSensor::Event(int channelCode, const QByteArray& bytes)
{
    Notify(CharacteristicUuid(channelCode, kResponseKind), bytes);
}

void SimulatedBleSensor::SendBattery(quint16 millivolts, quint16 percent, quint8 flags)
{
    QByteArray event(1, char(133));
    LittleEndian::Append<quint16>(event, millivolts);
    LittleEndian::Append<quint16>(event, percent);
    event.append(char(flags));
    Event(0, event);
}

void SimulatedBleSensor::BeginBurst(int channel, quint32 timestamp)
{
    QByteArray event(1, char(134));
    LittleEndian::Append<quint32>(event, timestamp);
    Event(channel + 1, event);
}

void SimulatedBleSensor::EndBurst(int channel)
{
    Event(channel + 1, QByteArray(1, char(135)));
}

bool SimulatedBleSensor::OnWrite(const QUuid& characteristic, const QByteArray& value)
{
    const QByteArray id = characteristic.toRfc4122();
    if (quint8(id[0]) != 0x4A)
        return false;
    const int channelCode = quint8(id[3]);
    const int kind = quint8(id[5]);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (kind == kCommandKind) {
        HandleCommand(channelCode, value);
        return true;
    }
    if (kind == kAckKind && channelCode >= 1 && channelCode <= ChannelCount) {
        HandleAck(channelCode - 1, value);
        return true;
    }
    return false;
}

void SimulatedBleSensor::HandleCommand(int channelCode, const QByteArray& packet)
{
    if (packet.isEmpty())
        return;
    const quint8 command = quint8(packet[0]);
    const QByteArray payload = packet.mid(1);
    ++m_commands[command];
    const bool silent = m_silencedCommands > 0;
    if (silent)
        --m_silencedCommands;
    const CommandReply respond{*this, channelCode, command, silent};
    if (HandleSamplingCommand(payload, respond) || HandleDeviceCommand(payload, respond) ||
        HandleServiceCommand(payload, respond))
        return;
    if (!HandleOtherCommand(channelCode, command, payload, m_packetSize))
        respond(kUnsupported);
}

void SimulatedBleSensor::CommandReply::operator()(quint8 error, const QByteArray& data) const
{
    if (!silent)
        sensor.Respond(channelCode, command, error, data);
}

bool SimulatedBleSensor::HandleSamplingCommand(const QByteArray& payload,
                                               const CommandReply& respond)
{
    const int channelCode = respond.channelCode;
    const int channel = channelCode - 1;
    const bool onChannel = channel >= 0 && channel < ChannelCount;
    ChannelStream* stream = onChannel ? &m_streams[std::size_t(channel)] : nullptr;
    switch (respond.command) {
    case 1:
        if (stream && payload.size() >= 6) {
            stream->periodUs = qFromLittleEndian<quint32>(payload.constData());
            stream->sampleSize = qBound(1, int(quint8(payload[4])), 4);
        }
        break;
    case 2:
        if (stream && payload.size() >= 2)
            stream->sampleSize = qBound(1, int(qFromLittleEndian<quint16>(payload.constData())), 4);
        break;
    case 5: {
        const int count = payload.isEmpty() ? 0 : quint8(payload[0]);
        if (!stream || count < 1 || count > 16) {
            respond(kUnsupported);
            break;
        }
        QByteArray data;
        if (m_options.oneSample) {
            data = m_options.oneSample(channel, count).left(count);
        } else {
            const quint16 value = m_options.sampleValue
                                      ? m_options.sampleValue(channel, stream->sampleIndex)
                                      : SampleValue(channel, stream->sampleIndex);
            for (int i = 0; i < count; ++i)
                data.append(char(i % 2 == 0 ? value & 0xFF : value >> 8));
        }
        respond(0, data);
        break;
    }
    case 6:
        ResetStreams();
        m_sampling = true;
        m_pacingChanged.notify_all();
        break;
    case 7:
        m_sampling = false;
        break;
    case 8:
        if (stream && !respond.silent) {
            QByteArray event(1, char(130));
            LittleEndian::Append<quint16>(event, m_options.sensorIds[std::size_t(channel)]);
            Event(channelCode, event);
        }
        break;
    case 58:
        if (!stream || payload.size() < 2 || quint8(payload[1]) > 31) {
            respond(kUnsupported);
            break;
        }
        stream->compressed = payload[0] != 0;
        stream->shift = quint8(payload[1]);
        stream->encoder.SetShift(stream->shift);
        respond(0);
        break;
    default:
        return false;
    }
    return true;
}

bool SimulatedBleSensor::HandleDeviceCommand(const QByteArray& payload, const CommandReply& respond)
{
    switch (respond.command) {
    case 0:
        break;
    case 3:
        m_deviceName = QString::fromUtf8(payload);
        respond(0);
        break;
    case 4:
        respond(0, m_deviceName.toUtf8());
        break;
    case 21: {
        QByteArray data;
        data.append(char(m_options.firmwareMajor));
        data.append(char(m_options.firmwareMinor));
        data.append(m_options.firmwareText.toLatin1());
        data.append('\0');
        respond(0, data);
        break;
    }
    case 39: {
        QByteArray data;
        data.append(char(1));
        data.append("\x25\x01\x00", 3);
        data.append(char(m_packetSize));
        data.append(char(m_packetSize));
        LittleEndian::Append<quint16>(data, 24); // 30 ms in units of 1.25 ms
        LittleEndian::Append<quint16>(data, 0);
        respond(0, data);
        break;
    }
    case 72:
        if (m_options.largePackets && !payload.isEmpty() && quint8(payload[0]) == kLargePacketSize)
            respond(0, QByteArray(kLargePacketSize - 3, '\x5A'));
        else
            respond(kUnsupported);
        break;
    case 73:
        if (m_options.largePackets && !payload.isEmpty() && quint8(payload[0]) == kLargePacketSize)
            m_packetSize = kLargePacketSize;
        break;
    default:
        return false;
    }
    return true;
}

bool SimulatedBleSensor::HandleOtherCommand(int, quint8, const QByteArray&, int)
{
    return false;
}

void SimulatedBleSensor::ResetStreams()
{
    for (ChannelStream& stream : m_streams) {
        stream.encoder.Reset();
        stream.sampleIndex = 0;
        stream.pendingBytes.clear();
        stream.unsent.clear();
        stream.nextNumber = 0;
        stream.confirmed = 0;
        stream.history = {};
        stream.heldForReorder.clear();
        stream.pollSerial = 0;
        stream.pollNumber = 0;
    }
}

void SimulatedBleSensor::Produce(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_sampling || count <= 0)
        return;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (m_streams[std::size_t(channel)].periodUs != 0)
            ProduceLocked(channel, count);
    }
}

void SimulatedBleSensor::ProduceLocked(int channel, int count)
{
    ChannelStream& stream = m_streams[std::size_t(channel)];
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = m_options.sampleValue
                                      ? m_options.sampleValue(channel, stream.sampleIndex + i)
                                      : SampleValue(channel, stream.sampleIndex + i);
    stream.sampleIndex += count;
    if (stream.compressed) {
        stream.encoder.Encode(samples.data(), count, stream.pendingBytes);
    } else {
        for (std::uint16_t sample : samples) {
            for (int byte = 0; byte < stream.sampleSize; ++byte)
                stream.pendingBytes.append(char(byte < 2 ? (sample >> (8 * byte)) & 0xFF : 0));
        }
    }
    // Whole packets, then what is left as a shorter one: the host reads a byte stream.
    const int room = PayloadRoom();
    int at = 0;
    while (at < stream.pendingBytes.size()) {
        stream.unsent.push_back(stream.pendingBytes.mid(at, room));
        at += room;
    }
    stream.pendingBytes.clear();
    Pump(channel);
    Poll(channel);
}

void SimulatedBleSensor::Poll(int channel)
{
    ChannelStream& stream = m_streams[std::size_t(channel)];
    // A poll counts every packet numbered so far as sent before it: the answer to it takes
    // whatever the host lacks after its last packet as lost and sends it again without the
    // resend mark. A packet still held back by a reorder fault must therefore go out first;
    // arriving after such a repeat it would be a stale copy that the host cannot tell from a
    // packet sent later.
    if (!stream.heldForReorder.isEmpty()) {
        Notify(CharacteristicUuid(channel + 1, kSampleKind), stream.heldForReorder);
        stream.heldForReorder.clear();
    }
    stream.pollNumber = stream.nextNumber;
    stream.pollSerial = Notify(CharacteristicUuid(channel + 1, kSampleKind),
                               QByteArray(1, char((stream.nextNumber - 1) & 31)));
}

void SimulatedBleSensor::Pump(int channel)
{
    ChannelStream& stream = m_streams[std::size_t(channel)];
    while (!stream.unsent.empty() && stream.nextNumber - stream.confirmed < SendWindow) {
        const qint64 number = stream.nextNumber++;
        QByteArray packet(1, char(number & 31));
        packet.append(stream.unsent.front());
        stream.unsent.pop_front();
        stream.history[std::size_t(number & 31)] = {number, packet};
        Transmit(channel, packet, true);
    }
}

void SimulatedBleSensor::Transmit(int channel, const QByteArray& packet, bool fresh)
{
    ChannelStream& stream = m_streams[std::size_t(channel)];
    const QUuid uuid = CharacteristicUuid(channel + 1, kSampleKind);
    Fault fault = Fault::Duplicate;
    bool faulty = false;
    if (fresh && !m_packetFaults.empty()) {
        fault = m_packetFaults.front();
        m_packetFaults.pop_front();
        faulty = true;
    }
    if (faulty && fault == Fault::Drop)
        return;
    if (faulty && fault == Fault::Reorder && stream.heldForReorder.isEmpty()) {
        stream.heldForReorder = packet;
        return;
    }
    Notify(uuid, packet);
    if (faulty && fault == Fault::Duplicate)
        Notify(uuid, packet);
    if (fresh && !stream.heldForReorder.isEmpty() && stream.heldForReorder != packet) {
        Notify(uuid, stream.heldForReorder);
        stream.heldForReorder.clear();
    }
}

void SimulatedBleSensor::HandleAck(int channel, const QByteArray& ack)
{
    if (ack.size() < 5)
        return;
    ChannelStream& stream = m_streams[std::size_t(channel)];
    const quint32 missing = qFromLittleEndian<quint32>(ack.constData());
    const int last = quint8(ack[4]) & 31;
    // The host's last packet lies between the oldest unconfirmed one and the newest sent.
    qint64 lastNumber = -1;
    for (qint64 n = stream.nextNumber - 1; n >= std::max<qint64>(stream.confirmed - 1, 0); --n) {
        if ((n & 31) == last) {
            lastNumber = n;
            break;
        }
    }
    if (lastNumber < 0)
        return;
    qint64 firstMissing = lastNumber + 1;
    for (qint64 n = stream.confirmed; n < lastNumber; ++n) {
        if (missing & (1u << (n & 31))) {
            firstMissing = std::min(firstMissing, n);
            const SentPacket& sent = stream.history[std::size_t(n & 31)];
            if (sent.number == n) {
                QByteArray retry = sent.bytes;
                retry[0] = char(quint8(retry[0]) | 0x80);
                Notify(CharacteristicUuid(channel + 1, kSampleKind), retry);
                ++m_resends;
            }
        }
    }
    const bool answersPoll = stream.pollSerial != 0 && DeliveringSerial() == stream.pollSerial;
    bool resentTail = false;
    if (answersPoll) {
        stream.pollSerial = 0;
        // Everything sent before the poll has arrived or is lost: what follows the host's last
        // packet never came, and goes out again as the next packets in order.
        for (qint64 n = lastNumber + 1; n < stream.pollNumber; ++n) {
            const SentPacket& sent = stream.history[std::size_t(n & 31)];
            if (sent.number == n) {
                Notify(CharacteristicUuid(channel + 1, kSampleKind), sent.bytes);
                ++m_resends;
                resentTail = true;
            }
        }
    }
    stream.confirmed = std::max(stream.confirmed, firstMissing);
    const qint64 sentBefore = stream.nextNumber;
    Pump(channel);
    const bool sentMore = stream.nextNumber != sentBefore || stream.nextNumber != stream.pollNumber;
    if (answersPoll && (resentTail || sentMore || !stream.unsent.empty()))
        Poll(channel);
}

void SimulatedBleSensor::PacingLoop()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_mutex);
    Clock::time_point start = Clock::now();
    bool wasSampling = false;
    while (!m_stopping) {
        m_pacingChanged.wait_for(lock, std::chrono::milliseconds(20));
        if (m_stopping)
            break;
        if (!m_sampling) {
            wasSampling = false;
            continue;
        }
        if (!wasSampling) {
            start = Clock::now();
            wasSampling = true;
        }
        const auto elapsedUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        for (int channel = 0; channel < ChannelCount; ++channel) {
            ChannelStream& stream = m_streams[std::size_t(channel)];
            if (stream.periodUs == 0)
                continue;
            const qint64 due = qint64(elapsedUs) / stream.periodUs - stream.sampleIndex;
            if (due > 0)
                ProduceLocked(channel, int(std::min<qint64>(due, 4096)));
        }
    }
}

void RegisterSimulatedBleSensor()
{
    RegisterSimulatedBleModel(QStringLiteral("ble-sensor"), [] {
        SimulatedBleSensor::Options options;
        options.realTimePacing = true;
        return std::make_shared<SimulatedBleSensor>(options);
    });
}

} // namespace Platform
