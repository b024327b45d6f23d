// The simulated Brevo: the configuration block decoded as the instrument reads it, sample
// records of big-endian words made from the signal at each record's time.
#include "platform/devices/simulated_brevo.h"

#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace Platform {

namespace {

constexpr quint8 kBrevoSimStart = 0x02;
constexpr quint8 kBrevoSimStop = 0x05;
constexpr quint8 kBrevoSimRead = 0x08;
constexpr quint8 kBrevoSimConfigure = 0x0A;
constexpr quint8 kBrevoSimIdentify = 0x12;
// Records handed over by one stream read at most, so a long pause does not flood the reader.
constexpr quint64 kBrevoSimMaxRecordsPerRead = 4096;

quint8 BrevoSimChecksum(const quint8* bytes, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return quint8(~sum);
}

qint64 BrevoSimSteadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SimulatedBrevo::SimulatedBrevo()
    : m_signal([](int, double seconds) { return std::sin(2.0 * M_PI * seconds); }),
      m_clock(BrevoSimSteadyMicroseconds)
{
}

qint16 SimulatedBrevo::SampleWord(double volts, int gainBits)
{
    const double amplification = gainBits == 1 ? 10.0 : gainBits == 2 ? 100.0 : 1.0;
    const double word = std::round(volts * amplification * 3276.8);
    if (!(word > -32768.0))
        return -32768;
    return qint16(std::min(word, 32767.0));
}

bool SimulatedBrevo::Command(const std::array<quint8, 6>& cdb, const QByteArray& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opcodes.append(cdb[0]);
    switch (cdb[0]) {
    case kBrevoSimConfigure: {
        if (data.size() != ConfigurationSize)
            return false;
        const auto* block = reinterpret_cast<const quint8*>(data.constData());
        if (BrevoSimChecksum(block, 31) != block[31])
            return false;
        Configuration config;
        const int count = block[2];
        if (count > 5)
            return false;
        const quint16 codes = quint16(block[0] << 8 | block[1]);
        // The first entry sits in the highest bits in use.
        for (int i = 0; i < count; ++i)
            config.inputs.append((codes >> (3 * (count - 1 - i))) & 7);
        config.gains = block[3];
        config.baseTickUs = qFromBigEndian<quint32>(block + 6);
        config.ticks = qFromBigEndian<quint32>(block + 10);
        m_config = config;
        return true;
    }
    case kBrevoSimStart:
        m_sampling = true;
        m_overflow = false;
        m_sent = 0;
        m_startUs = m_clock();
        return true;
    case kBrevoSimStop:
        m_sampling = false;
        return true;
    default:
        // The signal-output commands and others the instrument takes without an answer.
        return true;
    }
}

QByteArray SimulatedBrevo::Reply(const std::array<quint8, 6>& cdb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opcodes.append(cdb[0]);
    if (cdb[0] == kBrevoSimIdentify) {
        QByteArray reply(IdentifyLength, ' ');
        std::memcpy(reply.data() + 8, "SIMULATE", 8);
        std::memcpy(reply.data() + 16, "Brevo interface ", 16);
        reply[32] = m_revision;
        std::memcpy(reply.data() + 33, "100", 3);
        return reply;
    }
    if (cdb[0] == kBrevoSimRead) {
        QByteArray reply = RecordAt(0);
        reply.resize(ConfigurationSize);
        return reply;
    }
    return {};
}

double SimulatedBrevo::PeriodSeconds() const
{
    return double(m_config.baseTickUs) * double(m_config.ticks) / 1e6;
}

QByteArray SimulatedBrevo::RecordAt(quint64 index) const
{
    const double seconds = double(index) * PeriodSeconds();
    QByteArray record(1, char(0x10));
    for (int input : m_config.inputs) {
        const int gainBits = input <= 2 ? (m_config.gains >> (2 * input)) & 3 : 0;
        const quint16 word = quint16(SampleWord(m_signal(input, seconds), gainBits));
        record.append(char(word >> 8));
        record.append(char(word & 0xFF));
    }
    return record;
}

QByteArray SimulatedBrevo::TakeRecords(int maxBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_sampling)
        return {};
    if (m_overflow) {
        m_sampling = false;
        return QByteArray(1, char(OverflowRecord));
    }
    const double period = PeriodSeconds();
    if (period <= 0.0 || m_config.inputs.isEmpty())
        return {};
    const double elapsed = double(m_clock() - m_startUs) / 1e6;
    // A record is due once its period has passed: the first at one period after the start.
    const quint64 due = quint64(std::max(0.0, std::floor(elapsed / period + 1e-9)));
    const int recordLength = 1 + 2 * int(m_config.inputs.size());
    const quint64 fit = quint64(std::max(0, maxBytes / recordLength));
    const quint64 count = std::min({due > m_sent ? due - m_sent : 0, fit, kBrevoSimMaxRecordsPerRead});
    QByteArray records;
    records.reserve(int(count) * recordLength);
    for (quint64 i = 0; i < count; ++i)
        records += RecordAt(m_sent + i);
    m_sent += count;
    return records;
}

void SimulatedBrevo::SetSignal(Signal signal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signal = std::move(signal);
}

void SimulatedBrevo::SetConfiguration(const Configuration& config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
}

int SimulatedBrevo::RecordLength() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return 1 + 2 * int(m_config.inputs.size());
}

void SimulatedBrevo::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

void SimulatedBrevo::SetRevision(char revision)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_revision = revision;
}

void SimulatedBrevo::OverflowNextRead()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_overflow = true;
}

bool SimulatedBrevo::IsSampling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sampling;
}

SimulatedBrevo::Configuration SimulatedBrevo::LastConfiguration() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

QList<quint8> SimulatedBrevo::Opcodes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opcodes;
}

// ---- the USB device ----

bool SimulatedBrevoUsb::ControlTransfer(quint8 requestType, quint8 request, quint16 value,
                                        quint16 index, void* data, int length, int* actual,
                                        SimulatedUsbCall& call)
{
    Q_UNUSED(call);
    if ((requestType & 0x7F) != 0x40 || length < 0 || (length > 0 && !data))
        return false;
    // The command block travels in the request's fields: value bytes 1-2, index bytes 3-4.
    const std::array<quint8, 6> cdb = {request,           quint8(value & 0xFF),
                                       quint8(value >> 8), quint8(index & 0xFF),
                                       quint8(index >> 8), 0};
    if (requestType & 0x80) {
        const QByteArray reply = m_instrument.Reply(cdb);
        if (reply.isEmpty())
            return false;
        const int count = std::min(length, int(reply.size()));
        std::memcpy(data, reply.constData(), size_t(count));
        *actual = count;
        return true;
    }
    *actual = 0;
    return m_instrument.Command(
        cdb, length > 0 ? QByteArray(static_cast<const char*>(data), length) : QByteArray());
}

bool SimulatedBrevoUsb::BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                                     SimulatedUsbCall& call)
{
    Q_UNUSED(call);
    if (endpoint != StreamPipe || length < 0 || (length > 0 && !data))
        return false;
    const QByteArray records = m_instrument.TakeRecords(length);
    std::memcpy(data, records.constData(), size_t(records.size()));
    *actual = int(records.size());
    return true;
}

void RegisterSimulatedBrevo()
{
    RegisterSimulatedUsbModel(QStringLiteral("brevo-usb"),
                              [] { return std::make_shared<SimulatedBrevoUsb>(); });
}

} // namespace Platform
