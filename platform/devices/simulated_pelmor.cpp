// The simulated sensor-bus interface.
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
constexpr int kSimPelmorFileRecordSize = 540;
constexpr int kSimPelmorPathOffset = 28;

QString SimPelmorPathOf(const QByteArray& record)
{
    QString path;
    for (int offset = kSimPelmorPathOffset; offset + 1 < record.size(); offset += 2) {
        const ushort unit = qFromLittleEndian<quint16>(record.constData() + offset);
        if (unit == 0)
            break;
        path.append(QChar(unit));
    }
    return path;
}

// The folder a path lies in, and its last name.
QString SimPelmorParent(const QString& path)
{
    const int cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut <= 0 ? QString() : path.left(cut);
}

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

void SimulatedPelmorInterface::SetLogStore(const QList<QByteArray>& datasheetFiles,
                                           const QList<QByteArray>& logFiles)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_datasheetFiles = datasheetFiles;
    m_logFiles = logFiles;
    m_logPositions.clear();
}

QList<SimulatedPelmorInterface::LoggedRun> SimulatedPelmorInterface::SampleLoggedRuns()
{
    LoggedRun morning;
    morning.name = QStringLiteral("Greenhouse morning");
    morning.startSeconds = 851472000; // 2026-12-25 00:00
    morning.periodMilliseconds = 500;
    morning.temperatures = {18.25f, 18.5f, 18.75f, 19.0f, 19.5f, 20.0f};
    LoggedRun noon;
    noon.name = QStringLiteral("Greenhouse noon");
    noon.startSeconds = 851515200; // 12:00 the same day
    noon.startMilliseconds = 250;
    noon.periodMilliseconds = 1000;
    noon.temperatures = {24.5f, 24.75f, 25.0f, 25.25f};
    return {morning, noon};
}

void SimulatedPelmorInterface::StoreLoggedRuns(const QList<LoggedRun>& runs)
{
    const auto record = [](int tag, const QByteArray& body) {
        return LittleEndian::Bytes<quint16>(tag) + LittleEndian::Bytes<quint16>(body.size()) + body;
    };
    const auto timeRecord = [&record](const LoggedRun& run, qint64 offsetMs) {
        const qint64 ms = qint64(run.startMilliseconds) + offsetMs;
        return record(2, LittleEndian::Bytes<quint32>(quint32(run.startSeconds + ms / 1000)) +
                             LittleEndian::Bytes<quint16>(int(ms % 1000)));
    };
    QList<QByteArray> logs;
    for (const LoggedRun& run : runs) {
        QByteArray log = record(1, run.name.toUtf8() + QByteArray(1, '\0'));
        for (int k = 0; k < run.temperatures.size(); ++k) {
            log += timeRecord(run, qint64(k) * run.periodMilliseconds);
            if (k == 0)
                log += record(3, LittleEndian::Bytes<quint16>(TemperatureSensorId) +
                                     QByteArray(1, '\0'));
            quint32 bits = 0;
            std::memcpy(&bits, &run.temperatures[k], sizeof bits);
            // Value kind 1 (float), then the temperature measurement's id and its reading.
            log += record(5, QByteArray(1, '\1') + LittleEndian::Bytes<quint16>(1) +
                                 LittleEndian::Bytes<quint32>(bits));
        }
        if (!run.temperatures.isEmpty())
            log += timeRecord(run, qint64(run.temperatures.size() - 1) * run.periodMilliseconds);
        logs.append(log);
    }
    SetLogStore({LittleEndian::Bytes<quint16>(TemperatureSensorId)}, logs);
}

void SimulatedPelmorInterface::PutFile(const QString& path, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = bytes;
}

QByteArray SimulatedPelmorInterface::File(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.value(path);
}

bool SimulatedPelmorInterface::HasFile(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.contains(path);
}

int SimulatedPelmorInterface::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handles.size();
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

void SimulatedPelmorInterface::CutFileReadsAfter(int bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileReadCut = bytes;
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

void SimulatedPelmorInterface::SetMode(char mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
}

char SimulatedPelmorInterface::Mode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

void SimulatedPelmorInterface::SetImageVersion(quint8 major, quint8 minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imageMajor = major;
    m_imageMinor = minor;
}

void SimulatedPelmorInterface::PowerCycle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boot.PowerCycle();
}

int SimulatedPelmorInterface::RestartCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_restarts;
}

// Status with its mode letter, the restart into the boot loader, the unique-id command and
// what the boot loader answers: storage, memory, EEPROMs, flash rows and a run request, which
// brings a whole written image up in place of the boot loader.
bool SimulatedPelmorInterface::AnswerFirmware(bool in, quint8 request, quint16 value,
                                              quint16 index, const QByteArray& out, int length,
                                              QByteArray& reply)
{
    if (request == 0xF2) {
        if (!in || value != 0)
            return false;
        reply = QByteArray(1, char(m_major)) + QByteArray(1, char(m_minor)) +
                QByteArray(1, m_mode) + QByteArray(" Jun 02 2025 09:30:00");
        reply.append('\0');
        reply.truncate(length);
        return true;
    }
    if (request == 0xFB && index == 0x2100 && value == 0 && !in) {
        m_mode = 'B';
        ++m_restarts;
        Reconnect();
        return true;
    }
    if (request == 0xFB && index == 0x1E00 && in) {
        // The handheld's components: main firmware, FPGA and power manager, major high.
        reply = LittleEndian::Bytes<quint16>(m_major << 8 | m_minor) +
                LittleEndian::Bytes<quint16>(m_fpgaVersion) +
                LittleEndian::Bytes<quint16>(m_powerManagerVersion);
        reply.truncate(length);
        return true;
    }
    const quint8 sub = quint8(index >> 8);
    if (request == 0xFB && (sub == 0x0A || sub == 0x1A || sub == 0x1C))
        return AnswerOlderService(in, value, index, out, length, reply);
    const bool releasesCpu = request == 0xA0 && !in && value == 0x7F92 && index == 0 &&
                             out.size() == 1 && out[0] == 0 && m_boot.UsbCpuHeld();
    if (request == 0xFB && index == 0x2441 && !in) {
        // The unique id the update recognises the device by, read back from memory.
        if (value != 1 || out.size() != 16)
            return false;
        m_boot.PutMemory(0x40008010, out.left(4));
        return true;
    }
    const bool ok = in ? m_boot.VendorIn(request, value, index, length, reply)
                       : m_boot.VendorOut(request, value, index, out);
    if (ok && releasesCpu)
        ReleaseUsbCpu();
    const qint64 run = ok && !in && request == 0xFB && index == 0x1800 ? m_boot.TakeRunRequest()
                                                                        : -1;
    if (run == 0 && m_mode == 'B') {
        m_mode = m_product == Product::Trovix || m_product == Product::KVT ? 'G' : 'F';
        if (m_imageMajor >= 0) {
            m_major = quint8(m_imageMajor);
            m_minor = quint8(m_imageMinor);
        }
        ++m_restarts;
        Reconnect();
    }
    // The handheld's extended boot loader, loaded into RAM by the update, takes over in place.
    if (run == 0x20000000 && m_product == Product::KVT && m_mode == 'B' &&
        m_boot.Memory(0x20000000, 4) != QByteArray(4, char(0xFF)))
        m_mode = 'X';
    return ok;
}

// The USB controller starts what was loaded into its RAM: the manufacturing loader, the older
// datalogger's boot programming firmware, or the single-port interface's own firmware.
void SimulatedPelmorInterface::ReleaseUsbCpu()
{
    const QByteArray ram = m_boot.UsbRam(0, m_manufacturingLoader.size());
    if (!m_manufacturingLoader.isEmpty() && ram == m_manufacturingLoader) {
        m_mode = 'M';
        return;
    }
    if (m_bare.load()) {
        m_mode = 'B';
        return;
    }
    if (m_product == Product::Tavrel) {
        m_mode = 'F';
        if (m_imageMajor >= 0) {
            m_major = quint8(m_imageMajor);
            m_minor = quint8(m_imageMinor);
        }
        ++m_restarts;
        Reconnect();
    }
}

// The older datalogger's service restarts and the handheld's service commands and replies.
bool SimulatedPelmorInterface::AnswerOlderService(bool in, quint16 value, quint16 index,
                                                  const QByteArray& out, int length,
                                                  QByteArray& reply)
{
    const quint8 sub = quint8(index >> 8);
    if (sub == 0x0A) {
        if (in || m_product != Product::Trovix || (value != 101 && value != 84))
            return false;
        m_bare.store(value == 101);
        m_mode = value == 101 ? 'B' : 'G';
        if (value == 84 && m_imageMajor >= 0) {
            m_major = quint8(m_imageMajor);
            m_minor = quint8(m_imageMinor);
        }
        ++m_restarts;
        Reconnect();
        return true;
    }
    if (m_product != Product::KVT)
        return false;
    if (sub == 0x1C) {
        if (!in || value != 1)
            return false;
        reply = m_handheldReply.isEmpty() ? QByteArray(length, '\0') : m_handheldReply;
        reply.truncate(length);
        return true;
    }
    if (in)
        return false;
    switch (value) {
    case 264:
        m_powerManagerBoot = true;
        return true;
    case 257:
        m_handheldReply = QByteArray("\x01\0\0\0\0\0", 6);
        m_handheldReply.append(char(m_powerManagerVersion >> 8))
            .append(char(m_powerManagerVersion & 0xFF))
            .append(m_powerManagerBoot ? 'B' : 'A');
        return true;
    case 263:
        m_powerManagerBoot = false;
        if (!m_boot.PowerManagerFirmware().isEmpty() && m_powerManagerImageVersion >= 0)
            m_powerManagerVersion = quint16(m_powerManagerImageVersion);
        return true;
    case 256: {
        // The four bytes say where it comes back: 1 its boot loader, otherwise its firmware.
        if (out.size() != 4)
            return false;
        const bool toBoot = qFromLittleEndian<quint32>(out.constData()) == 1;
        m_mode = toBoot ? 'B' : 'G';
        if (!toBoot) {
            if (m_imageMajor >= 0 && m_boot.Memory(0x10000000, 4) != QByteArray(4, char(0xFF))) {
                m_major = quint8(m_imageMajor);
                m_minor = quint8(m_imageMinor);
            }
            if (!m_boot.FpgaConfig().isEmpty() && m_fpgaImageVersion >= 0)
                m_fpgaVersion = quint16(m_fpgaImageVersion);
        }
        ++m_restarts;
        Reconnect();
        return true;
    }
    default:
        return false;
    }
}

void SimulatedPelmorInterface::SetManufacturingLoader(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_manufacturingLoader = bytes;
}

void SimulatedPelmorInterface::SetHandheldComponents(quint16 fpga, quint16 powerManager)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fpgaVersion = fpga;
    m_powerManagerVersion = powerManager;
}

void SimulatedPelmorInterface::SetHandheldImageComponents(quint16 fpga, quint16 powerManager)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fpgaImageVersion = fpga;
    m_powerManagerImageVersion = powerManager;
}

void SimulatedPelmorInterface::AttachJtagTap(std::shared_ptr<SimulatedJtagTap> tap)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tap = std::move(tap);
}

void SimulatedPelmorInterface::AttachSpiSensor(int channel,
                                               std::shared_ptr<SimulatedSpiSensor> sensor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (sensor)
        m_spiSensors.insert(channel, std::move(sensor));
    else
        m_spiSensors.remove(channel);
}

void SimulatedPelmorInterface::AttachClassicModule(std::shared_ptr<SimulatedClassicModule> module)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_classicModule = std::move(module);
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

bool SimulatedPelmorInterface::AnswerLogStore(bool in, quint8 request, quint16 value, quint16 index,
                                              const QByteArray& out, int length, QByteArray& reply)
{
    switch (request) {
    case 0x85: {
        QByteArray words = LittleEndian::Bytes<quint16>(m_datasheetFiles.size()) +
                           LittleEndian::Bytes<quint16>(m_logFiles.size());
        reply = words.left(length);
        return true;
    }
    case 0x86:
    case 0x87:
    case 0x88: {
        const int kind = value >> 12;
        const int number = (value & 0xFFF) - 1;
        const QList<QByteArray>& files = kind == 1 ? m_datasheetFiles : m_logFiles;
        if ((kind != 1 && kind != 2) || number < 0 || number >= files.size())
            return false;
        const QByteArray& file = files[number];
        if (request == 0x86) {
            reply = LittleEndian::Bytes<quint32>(quint32(file.size()));
        } else if (request == 0x87) {
            if (out.size() != 4)
                return false;
            m_logPositions[value] = int(qFromLittleEndian<quint32>(out.constData()));
        } else {
            const int position = m_logPositions.value(value);
            reply = file.mid(position, length);
            m_logPositions[value] = position + reply.size();
        }
        return true;
    }
    case 0x8A:
        return true;
    case 0x90:
        return AnswerFile(in, value, index, out, length, reply);
    default:
        return false;
    }
}

bool SimulatedPelmorInterface::AnswerJtag(bool in, quint8 request, quint16 value,
                                          const QByteArray& out, QByteArray& reply)
{
    switch (request) {
    case 0xF4: {
        if (!m_tap || !in)
            return false;
        reply = QByteArray(1, char(m_tap->Clock(value & 1, value & 0x100)));
        return true;
    }
    case 0xF5: {
        if (!m_tap || in || value < 1 || value > 128 || out.size() != 32)
            return false;
        m_jtagTdo = QByteArray((value + 7) / 8, '\0');
        m_jtagTdoBits = value;
        for (int i = 0; i < value; ++i) {
            const bool tms = quint8(out[i / 8]) >> (i % 8) & 1;
            const bool tdi = quint8(out[16 + i / 8]) >> (i % 8) & 1;
            if (m_tap->Clock(tms, tdi))
                m_jtagTdo[i / 8] = char(quint8(m_jtagTdo[i / 8]) | (1u << (i % 8)));
        }
        return true;
    }
    case 0xF6:
        // The TDO bits of the shift just made, for as many cycles as it had.
        if (!m_tap || !in || value != m_jtagTdoBits)
            return false;
        reply = m_jtagTdo;
        m_jtagTdoBits = 0;
        return true;
    default:
        return false;
    }
}

bool SimulatedPelmorInterface::AnswerFile(bool in, quint16 operation, quint16 index,
                                          const QByteArray& out, int length, QByteArray& reply)
{
    switch (operation) {
    case 1: {
        const QString path = SimPelmorPathOf(out);
        const bool create = out.size() >= 20 && qFromLittleEndian<quint32>(out.constData() + 16);
        bool isFolder = false;
        for (auto it = m_files.cbegin(); it != m_files.cend() && !isFolder; ++it)
            isFolder = it.key().startsWith(path + QLatin1Char('\\')) || path == QLatin1String("\\\\");
        if (!m_files.contains(path) && !isFolder && !create) {
            m_pendingOpens.remove(index);
            m_openedBySequence.remove(index);
            return true;
        }
        if (create && !m_files.contains(path))
            m_files[path] = QByteArray();
        OpenFile file;
        file.path = path;
        file.directory = isFolder && !m_files.contains(path);
        for (auto it = m_files.cbegin(); file.directory && it != m_files.cend(); ++it) {
            if (SimPelmorParent(it.key()) == path)
                file.entries.append(it.key());
        }
        const quint16 handle = m_nextHandle++;
        m_handles[handle] = file;
        m_openedBySequence[index] = handle;
        return true;
    }
    case 14:
        if (!in)
            return false;
        reply = LittleEndian::Bytes<quint16>(m_openedBySequence.take(index)).left(length);
        return true;
    case 2:
        return m_handles.remove(index) > 0;
    case 4: {
        if (!m_handles.contains(index))
            return false;
        OpenFile& file = m_handles[index];
        int allowed = length;
        if (m_fileReadCut >= 0)
            allowed = std::max(0, std::min(length, m_fileReadCut - int(file.position)));
        reply = m_files.value(file.path).mid(file.position, allowed);
        file.position += reply.size();
        return true;
    }
    case 5: {
        if (!m_handles.contains(index))
            return false;
        OpenFile& file = m_handles[index];
        m_files[file.path].append(out);
        file.position += out.size();
        return true;
    }
    case 9: {
        if (!m_handles.contains(index))
            return false;
        const OpenFile& file = m_handles[index];
        QByteArray record(kSimPelmorFileRecordSize, '\0');
        qToLittleEndian<quint32>(quint32(m_files.value(file.path).size()), record.data() + 12);
        const QString name = file.path.mid(file.path.lastIndexOf(QLatin1Char('\\')) + 1);
        for (int i = 0; i < name.size() && kSimPelmorPathOffset + 2 * i + 1 < record.size(); ++i)
            qToLittleEndian<quint16>(name[i].unicode(), record.data() + kSimPelmorPathOffset + 2 * i);
        reply = record.left(length);
        return true;
    }
    case 10: {
        if (!m_handles.contains(index) || !m_handles[index].directory)
            return false;
        OpenFile& folder = m_handles[index];
        const QStringList& entries = folder.entries;
        quint16 handle = 0;
        if (folder.nextEntry < entries.size()) {
            OpenFile entry;
            entry.path = entries[folder.nextEntry++];
            entry.isEntry = true;
            handle = m_nextHandle++;
            m_handles[handle] = entry;
        }
        reply = LittleEndian::Bytes<quint16>(handle).left(length);
        return true;
    }
    case 15: {
        QByteArray record = QByteArray(kSimPelmorPathOffset, '\0') + out;
        return m_files.remove(SimPelmorPathOf(record)) > 0;
    }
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
