// The simulated sensor-bus interface: its products and channels, the test controls, the vendor
// requests of the sensors and the stream, the tunnel and the stream pipe. Its programming side
// is in simulated_pelmor_firmware.cpp, its stored data in simulated_pelmor_files.cpp.
#include "platform/devices/simulated_pelmor.h"
#include "platform/devices/simulated_classic_module.h"
#include "platform/devices/simulated_digital_adapter.h"
#include "platform/devices/simulated_jtag_tap.h"
#include "platform/devices/simulated_spi_sensor.h"
#include "platform/little_endian.h"

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Platform {

namespace {

constexpr quint16 kSimPelmorRequestMagic = 0x1357;
constexpr quint16 kSimPelmorReplyMagic = 0x2468;

} // namespace

bool SimulatedPelmorInterface::ProductFromName(const QString& name, Product& product)
{
    static const QMap<QString, Product> names = {
        {QStringLiteral("tavrel"), Product::Tavrel},
        {QStringLiteral("gemmat"), Product::Gemmat},
        {QStringLiteral("trovix"), Product::Trovix},
        {QStringLiteral("kvt"), Product::KVT},
        {QStringLiteral("tindralink"), Product::TindraLink},
        {QStringLiteral("tindralink-air"), Product::TindraLinkAir},
        {QStringLiteral("tindra-mivo"), Product::TindraMivo},
        {QStringLiteral("wisplet2"), Product::Wisplet2},
        {QStringLiteral("tindra-pemba"), Product::TindraPemba},
        {QStringLiteral("tindra-pemba-2"), Product::TindraPemba2},
        {QStringLiteral("polarimeter"), Product::Polarimeter},
    };
    const auto found = names.find(name);
    if (found == names.end())
        return false;
    product = found.value();
    return true;
}

int SimulatedPelmorInterface::ChannelCountOf(Product product)
{
    switch (product) {
    case Product::Tavrel:
    case Product::Wisplet2:
    case Product::Polarimeter:
        return 1;
    case Product::KVT:
        return 8;
    default:
        return 4;
    }
}

SimulatedPelmorInterface::SimulatedPelmorInterface(Product product, bool withDefaultSensor)
    : m_product(product), m_channels(size_t(ChannelCountOf(product)))
{
    m_epochUs = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
    if (withDefaultSensor) {
        m_channels[0].plugged = true;
        m_channels[0].sensor = Sensor();
    }
    if (product == Product::Trovix || product == Product::KVT)
        m_mode = 'G';
    // The datalogger's unique-id word in program storage starts out unset.
    if (product == Product::Trovix)
        m_boot.PutStorage(0xFFFC, QByteArray(4, char(0xFF)));
}

SimulatedPelmorInterface::~SimulatedPelmorInterface() = default;

void SimulatedPelmorInterface::SetTunnelled(bool tunnelled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tunnelled = tunnelled;
}

void SimulatedPelmorInterface::PlugSensor(int channel, const Sensor& sensor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (channel < 0 || channel >= int(m_channels.size()))
        return;
    m_channels[size_t(channel)].plugged = true;
    m_channels[size_t(channel)].sensor = sensor;
}

void SimulatedPelmorInterface::UnplugSensor(int channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (channel < 0 || channel >= int(m_channels.size()))
        return;
    m_channels[size_t(channel)].plugged = false;
    m_channels[size_t(channel)].active = false;
}

void SimulatedPelmorInterface::SetFirmwareVersion(quint8 major, quint8 minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_major = major;
    m_minor = minor;
}

void SimulatedPelmorInterface::UseManualClock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_manualClock = true;
    m_manualUs = 0;
}

void SimulatedPelmorInterface::Advance(int milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_manualUs += std::int64_t(milliseconds) * 1000;
    }
    Wake();
}

void SimulatedPelmorInterface::FailNextStreamRead(bool deviceReportsError)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failStreamRead = true;
        m_streamReadReportsError = deviceReportsError;
    }
    Wake();
}

void SimulatedPelmorInterface::OverflowDeviceFifo()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_overflowFifo = true;
    }
    Wake();
}

void SimulatedPelmorInterface::CorruptNextSignature()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptSignature = true;
}

void SimulatedPelmorInterface::FailNextSensorMemoryReads(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failMemoryReads = count;
}

int SimulatedPelmorInterface::StreamReadsAfterStop() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readsAfterStop;
}

void SimulatedPelmorInterface::StallRequest(quint8 request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stalledRequest = request;
}

QList<SimulatedPelmorInterface::Request> SimulatedPelmorInterface::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<quint16> SimulatedPelmorInterface::StartWords() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_startWords;
}

bool SimulatedPelmorInterface::IsStreaming() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streaming;
}

std::int64_t SimulatedPelmorInterface::NowUs() const
{
    if (m_manualClock)
        return m_manualUs;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() -
           m_epochUs;
}

std::int64_t SimulatedPelmorInterface::PeriodUs(const Channel& channel) const
{
    const std::int64_t period = channel.periodInMs ? std::int64_t(channel.period) * 1000
                                                   : std::int64_t(channel.period);
    return std::max<std::int64_t>(period, 1);
}

QByteArray SimulatedPelmorInterface::SensorMemory(const Channel& channel) const
{
    if (!channel.sensor.memory.isEmpty())
        return channel.sensor.memory;
    // A header naming the sensor and its sizes, with no datasheet after it.
    return LittleEndian::Bytes<quint16>(channel.sensor.id) + LittleEndian::Bytes<quint16>(8) +
           LittleEndian::Bytes<quint16>(8) + LittleEndian::Bytes<quint16>(0);
}

void SimulatedPelmorInterface::Record(bool in, quint8 request, quint16 value, quint16 index,
                                      const QByteArray& data)
{
    Request recorded;
    recorded.in = in;
    recorded.request = request;
    recorded.value = value;
    recorded.index = index;
    recorded.data = data;
    m_requests.append(recorded);
}

bool SimulatedPelmorInterface::ControlTransfer(quint8 requestType, quint8 request, quint16 value,
                                               quint16 index, void* data, int length,
                                               int* actual, SimulatedUsbCall& call)
{
    Q_UNUSED(call);
    if ((requestType & 0x7F) != 0x40)
        return false;
    const bool in = requestType & 0x80;
    std::unique_lock<std::mutex> lock(m_mutex);
    const QByteArray out =
        in || !data ? QByteArray() : QByteArray(static_cast<const char*>(data), length);
    QByteArray reply;
    const bool ok = Answer(in, request, value, index, out, length, reply);
    Record(in, request, value, index, in ? reply.left(length) : out);
    lock.unlock();
    // Waiting stream reads look again when this transfer finishes.
    if (!ok)
        return false;
    if (in) {
        const int count = std::min(length, int(reply.size()));
        if (count > 0)
            std::memcpy(data, reply.constData(), size_t(count));
        *actual = count;
    } else {
        *actual = length;
    }
    return true;
}

bool SimulatedPelmorInterface::Answer(bool in, quint8 request, quint16 value, quint16 index,
                                      const QByteArray& out, int length, QByteArray& reply)
{
    if (m_stalledRequest != 0 && request == m_stalledRequest)
        return false;
    if (m_boot.Unplugged())
        return false;
    if (m_classicModule && SimulatedClassicModule::Handles(request, index))
        return in ? m_classicModule->RelayIn(value, index, length, reply)
                  : m_classicModule->RelayOut(value, index, out);
    // The empty keep-alive of a long write.
    if (request == 0 && !in && out.isEmpty())
        return true;
    if (request == 0xF2 ||
        (request == 0xFB && (index == 0x2100 || index == 0x2441 || index == 0x1E00 ||
                             (index >> 8) == 0x0A || (index >> 8) == 0x1A ||
                             (index >> 8) == 0x1C)) ||
        SimulatedBootLoader::Handles(request, index))
        return AnswerFirmware(in, request, value, index, out, length, reply);
    switch (request) {
    case 0xF0:
        if (!m_tunnelled)
            return false;
        reply = QByteArray("\x01\x81", 2);
        return true;
    case 0x81:
    case 0x82:
    case 0x83:
        return AnswerStreaming(request, value, index, out);
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x8A:
    case 0x90:
        return AnswerLogStore(in, request, value, index, out, length, reply);
    case 0xF4:
    case 0xF5:
    case 0xF6:
        return AnswerJtag(in, request, value, out, reply);
    default:
        return AnswerSensor(in, request, value, index, out, length, reply);
    }
}

bool SimulatedPelmorInterface::AnswerSensor(bool in, quint8 request, quint16 value, quint16 index,
                                            const QByteArray& out, int length, QByteArray& reply)
{
    const int channelCount = int(m_channels.size());
    Channel* channel = index < channelCount ? &m_channels[index] : nullptr;
    switch (request) {
    case 0x01:
        if (!channel || !channel->plugged)
            return false;
        if (m_failMemoryReads > 0) {
            --m_failMemoryReads;
            return false;
        }
        reply = SensorMemory(*channel).left(length);
        return true;
    case 0x21: {
        if (!channel || !channel->plugged)
            return false;
        if (channel->sensor.adapter && channel->sensor.adapter->PortCount() == 2) {
            // A two-port adapter answers with one of its records: the port levels in the low
            // bits of byte 4 and which ports hold a sensor in bits 4 and 5.
            reply = QByteArray(std::max(length, 7), '\0');
            reply[4] = char((channel->sensor.status & 0x30) | (channel->sensor.adapter->State() & 3));
            reply.truncate(length);
            return true;
        }
        const quint32 raw = channel->sensor.value ? channel->sensor.value(0) : 2000;
        reply = LittleEndian::Bytes<quint32>(raw).left(std::min(length, 4));
        reply.append(QByteArray(std::max(0, length - reply.size()), '\0'));
        return true;
    }
    case 0xC3:
        if (!channel || !channel->plugged)
            return false;
        if (in)
            reply =
                value == 1 ? channel->sensor.calibration.left(length) : QByteArray(length, '\0');
        return true;
    case 0xC6:
        if (value == 0 && m_spiSensors.contains(index)) {
            const auto& sensor = m_spiSensors[index];
            return in ? sensor->Reply(length, reply) : sensor->Receive(out);
        }
        if (!channel)
            return false;
        if (in && value == 0x40)
            reply = LittleEndian::Bytes<quint32>(channel->sensor.status).left(length);
        else if (in)
            reply = QByteArray(length, '\0');
        return true;
    case 0xEC: {
        quint32 mask = 0;
        for (int i = 0; i < channelCount; ++i)
            mask |= m_channels[size_t(i)].plugged ? 1u << i : 0u;
        reply = LittleEndian::Bytes<quint32>(mask).left(length);
        return true;
    }
    case 0xF1: {
        if (!channel)
            return false;
        reply = QByteArray(16, '\0');
        reply[0] = char(m_deviceErrorState ? 2 : (channel->active ? 1 : 0));
        reply[10] = char(channel->plugged ? 1 : 0);
        reply.truncate(length);
        return true;
    }
    default:
        return false;
    }
}

bool SimulatedPelmorInterface::AnswerStreaming(quint8 request, quint16 value, quint16 index,
                                               const QByteArray& out)
{
    const int channelCount = int(m_channels.size());
    Channel* channel = index < channelCount ? &m_channels[index] : nullptr;
    switch (request) {
    case 0x81:
        if (!channel || out.size() != 8)
            return false;
        channel->period = qFromLittleEndian<quint16>(out.constData());
        channel->sampleSize = qFromLittleEndian<quint16>(out.constData() + 2);
        channel->periodInMs = out[6] == 1;
        return true;
    case 0x82: {
        m_startWords.clear();
        if (channelCount <= 1)
            m_startWords.push_back(value);
        for (int i = 0; channelCount > 1 && i + 1 < out.size(); i += 2)
            m_startWords.push_back(qFromLittleEndian<quint16>(out.constData() + i));
        m_streaming = false;
        for (size_t i = 0; i < m_channels.size(); ++i) {
            Channel& c = m_channels[i];
            c.active = i < m_startWords.size() && m_startWords[i] != 0xFFFF && c.plugged &&
                       c.sampleSize > 0;
            c.emitted = 0;
            c.adapterBacklog.clear();
            if (c.sensor.adapter)
                c.sensor.adapter->Restart();
            m_streaming = m_streaming || c.active;
        }
        m_streamStartUs = NowUs();
        m_deviceErrorState = false;
        return true;
    }
    case 0x83:
        // The TindraMivo takes a stop only with its zero byte.
        if (m_product == Product::TindraMivo && (out.size() != 1 || out[0] != 0))
            return false;
        m_readsAfterStop = 0;
        if (channel)
            channel->active = false;
        m_streaming = std::any_of(m_channels.begin(), m_channels.end(),
                                  [](const Channel& c) { return c.active; });
        return true;
    default:
        return false;
    }
}

bool SimulatedPelmorInterface::StreamDue() const
{
    if (m_failStreamRead || m_overflowFifo)
        return true;
    if (!m_streaming)
        return false;
    const std::int64_t elapsed = NowUs() - m_streamStartUs;
    for (const Channel& channel : m_channels) {
        if (channel.active && quint64(elapsed / PeriodUs(channel)) > channel.emitted)
            return true;
    }
    return false;
}

QByteArray SimulatedPelmorInterface::StreamBytes(int length)
{
    QByteArray bytes;
    if (m_overflowFifo) {
        m_overflowFifo = false;
        bytes.append(char(0xC3));
        bytes.append(char(0xF0));
        bytes.append(2, '\0');
        return bytes;
    }
    const bool packets = m_channels.size() > 1;
    const std::int64_t elapsed = NowUs() - m_streamStartUs;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        Channel& channel = m_channels[i];
        if (!channel.active)
            continue;
        if (channel.sensor.adapter) {
            channel.adapterBacklog.append(channel.sensor.adapter->RecordsUntil(elapsed));
            const int room = length - bytes.size() - (packets ? 4 : 0);
            // Whole records only: the host decodes what each read brings.
            const int record = channel.sensor.adapter->RecordSize();
            const int take = std::min(room, int(channel.adapterBacklog.size())) / record * record;
            if (take <= 0)
                continue;
            if (packets) {
                bytes.append(char(m_corruptSignature ? 0x00 : 0xC3));
                m_corruptSignature = false;
                bytes.append(char(i));
                bytes.append(LittleEndian::Bytes<quint16>(take));
            }
            bytes.append(channel.adapterBacklog.left(take));
            channel.adapterBacklog.remove(0, take);
            continue;
        }
        const quint64 due = quint64(elapsed / PeriodUs(channel));
        const int size = channel.sampleSize;
        const int room = length - bytes.size() - (packets ? 4 : 0);
        const quint64 fits = room > 0 ? quint64(room / size) : 0;
        const quint64 count = std::min(due - std::min(due, channel.emitted), fits);
        if (count == 0)
            continue;
        QByteArray payload;
        for (quint64 k = 0; k < count; ++k) {
            const quint64 index = channel.emitted + k;
            const quint32 raw = channel.sensor.value ? channel.sensor.value(index)
                                                     : quint32(2000 + index);
            QByteArray sample = LittleEndian::Bytes<quint32>(raw);
            sample.resize(size);
            payload.append(sample);
        }
        channel.emitted += count;
        if (packets) {
            bytes.append(char(m_corruptSignature ? 0x00 : 0xC3));
            m_corruptSignature = false;
            bytes.append(char(i));
            bytes.append(LittleEndian::Bytes<quint16>(payload.size()));
        }
        bytes.append(payload);
    }
    return bytes;
}

bool SimulatedPelmorInterface::TunnelOut(const QByteArray& bytes)
{
    if (m_tunnelHeader.isEmpty()) {
        if (bytes.size() != 12 || qFromLittleEndian<quint16>(bytes.constData()) != kSimPelmorRequestMagic)
            return false;
        m_tunnelHeader = bytes;
        const bool in = quint8(bytes[4]) == 0x80;
        const int length = qFromLittleEndian<quint16>(bytes.constData() + 10);
        if (!in && length > 0)
            return true;
    }
    const QByteArray header = m_tunnelHeader;
    const bool in = quint8(header[4]) == 0x80;
    const quint8 request = quint8(header[5]);
    const quint16 value = qFromLittleEndian<quint16>(header.constData() + 6);
    const quint16 index = qFromLittleEndian<quint16>(header.constData() + 8);
    const int length = qFromLittleEndian<quint16>(header.constData() + 10);
    const QByteArray out = in || bytes == header ? QByteArray() : bytes;
    m_tunnelHeader.clear();
    QByteArray reply;
    const bool ok = Answer(in, request, value, index, out, length, reply);
    Record(in, request, value, index, in ? reply : out);
    const QByteArray replyHeader = LittleEndian::Bytes<quint16>(kSimPelmorReplyMagic) +
                                   LittleEndian::Bytes<quint16>(0) +
                                   LittleEndian::Bytes<quint16>(in && ok ? reply.size() : 0) +
                                   LittleEndian::Bytes<quint16>(ok ? 0 : 1);
    m_tunnelReplies.push_back(replyHeader);
    if (in && ok && !reply.isEmpty())
        m_tunnelReplies.push_back(reply);
    return true;
}

bool SimulatedPelmorInterface::BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                                            SimulatedUsbCall& call)
{
    if (endpoint == SimulatedBootLoader::ImagePipe) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mode != 'B' ||
            !m_boot.BulkOut(endpoint, QByteArray(static_cast<const char*>(data), length)))
            return false;
        *actual = length;
        return true;
    }
    if (endpoint == TunnelOutEndpoint) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_tunnelled)
            return false;
        const bool ok = TunnelOut(QByteArray(static_cast<const char*>(data), length));
        lock.unlock();
        *actual = length;
        return ok;
    }
    if (endpoint == TunnelInEndpoint) {
        if (!call.WaitUntil([this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                return !m_tunnelReplies.empty();
            }, 2000))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        const QByteArray reply = m_tunnelReplies.front();
        m_tunnelReplies.pop_front();
        const int count = std::min(length, int(reply.size()));
        std::memcpy(data, reply.constData(), size_t(count));
        *actual = count;
        return true;
    }
    if (endpoint != StreamEndpoint)
        return false;

    // A device with nothing due answers after a short while with nothing.
    call.WaitUntil([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return StreamDue();
    }, 20);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_streaming)
        ++m_readsAfterStop;
    if (m_failStreamRead) {
        m_failStreamRead = false;
        m_deviceErrorState = m_streamReadReportsError;
        return false;
    }
    const QByteArray bytes = StreamBytes(length);
    if (!bytes.isEmpty())
        std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    *actual = int(bytes.size());
    return true;
}

void RegisterSimulatedPelmorInterfaces()
{
    for (const char* name : {"tavrel", "gemmat", "trovix", "kvt", "tindralink", "tindralink-air",
                             "tindra-mivo", "wisplet2", "tindra-pemba", "tindra-pemba-2",
                             "polarimeter"}) {
        SimulatedPelmorInterface::Product product;
        SimulatedPelmorInterface::ProductFromName(QString::fromLatin1(name), product);
        RegisterSimulatedUsbModel(QString::fromLatin1(name), [product] {
            auto model = std::make_shared<SimulatedPelmorInterface>(product);
            // The interfaces whose CPLD is played from a STAPL file have a part on the JTAG port.
            if (product == SimulatedPelmorInterface::Product::Tavrel ||
                product == SimulatedPelmorInterface::Product::Trovix)
                model->AttachJtagTap(std::make_shared<SimulatedJtagTap>());
            if (product == SimulatedPelmorInterface::Product::Trovix)
                model->StoreLoggedRuns(SimulatedPelmorInterface::SampleLoggedRuns());
            // The wireless link carries an iWRAP Bluetooth module.
            if (product == SimulatedPelmorInterface::Product::TindraLinkAir)
                model->AttachClassicModule(std::make_shared<SimulatedClassicModule>());
            return model;
        });
    }
    // A single-port interface carrying a digital adapter whose ports 0 and 1 hold gates: the
    // gate on port 0 is blocked for 20 ms once a second, the one on port 1 50 ms later.
    for (int id : {266, 2055, 1128, 1129}) {
        RegisterSimulatedUsbModel(QStringLiteral("adapter-%1").arg(id), [id] {
            auto model = std::make_shared<SimulatedPelmorInterface>(
                SimulatedPelmorInterface::Product::Tavrel, false);
            auto adapter = std::make_shared<SimulatedDigitalAdapter>(id);
            for (std::int64_t second = 1; second <= 3600; ++second) {
                const std::int64_t start = second * 1000000;
                adapter->ScriptEdge(start, 0, true);
                adapter->ScriptEdge(start + 20000, 0, false);
                adapter->ScriptEdge(start + 50000, 1, true);
                adapter->ScriptEdge(start + 70000, 1, false);
            }
            SimulatedPelmorInterface::Sensor sensor;
            sensor.id = quint16(id);
            // Ports 0 and 1 plugged: the low bits of the status, bits 4-5 on the two-port ones.
            sensor.status = SimulatedDigitalAdapter::PortCountOf(id) == 4 ? 0x03 : 0x30;
            sensor.adapter = adapter;
            model->PlugSensor(0, sensor);
            return model;
        });
    }
}

} // namespace Platform
