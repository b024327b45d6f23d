// The sample stream of one channel: sequence bookkeeping, the retry cache and the
// acknowledgements.
#include "transports/ble/sample_stream.h"

#include "transports/ble/ble_logging.h"

#include <QDebug>
#include <QString>
#include <algorithm>
#include <cstring>

std::uint8_t* SampleChannel::ByteQueue::Reserve(int bytes)
{
    const std::size_t need = std::size_t(bytes);
    if (m_capacity - m_end >= need)
        return m_data.get() + m_end;
    const std::size_t held = m_end - m_begin;
    if (m_capacity >= held + need && m_begin > 0) {
        std::memmove(m_data.get(), m_data.get() + m_begin, held);
    } else {
        const std::size_t capacity = std::max<std::size_t>({held + need, m_capacity * 2, 4096});
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
        if (held)
            std::memcpy(grown.get(), m_data.get() + m_begin, held);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    m_begin = 0;
    m_end = held;
    return m_data.get() + m_end;
}

void SampleChannel::ByteQueue::Take(std::uint8_t* destination, int bytes)
{
    std::memcpy(destination, m_data.get() + m_begin, std::size_t(bytes));
    m_begin += std::size_t(bytes);
    if (m_begin == m_end)
        m_begin = m_end = 0;
}

SampleChannel::SampleChannel(int channel) : m_channel(channel)
{
    Reset();
}

void SampleChannel::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_burstMode = false;
    m_burstEnded = false;
    m_decoder.Reset();
    m_inOrderCount = 0;
    m_burstTimestamp = -1;
    m_lastProcessed = SequenceMask;
    m_lastReceived = SequenceMask;
    for (auto& entry : m_cache)
        entry.clear();
    m_output.Clear();
}

bool SampleChannel::ConfigureCompression(bool compressed, int shift)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoder.Configure(compressed, shift);
}

void SampleChannel::OnBurstBegin(std::uint32_t timestamp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_burstTimestamp = std::int32_t(timestamp);
    m_output.Clear();
}

int SampleChannel::AvailableBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_output.Size();
}

int SampleChannel::CachedPackets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(
        std::count_if(m_cache.begin(), m_cache.end(),
                      [](const std::vector<std::uint8_t>& entry) { return !entry.empty(); }));
}

void SampleChannel::ReadData(std::uint8_t* buffer, int maxBytes, int sampleSize, int& count)
{
    count = 0;
    if (sampleSize <= 0 || maxBytes <= 0)
        return;
    if (m_burstMode && !m_burstEnded)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    int bytes = std::min(maxBytes, m_output.Size());
    if (bytes < sampleSize)
        return;
    bytes -= bytes % sampleSize;
    count = bytes;
    if (buffer)
        m_output.Take(buffer, bytes);
}

void SampleChannel::DecodeLocked(const std::uint8_t* packet, int length)
{
    const int payload = length - 1;
    if (payload <= 0)
        return;
    std::uint8_t* out = m_output.Reserve(payload * SampleDeltaDecoder::MaxOutputPerByte);
    m_output.Commit(m_decoder.Decode(packet + 1, payload, out));
}

void SampleChannel::HandlePacket(const std::uint8_t* packet, int length, ISampleAckSink* ackSink)
{
    if (!packet || length <= 0)
        return;
    const bool trace = lcBleSampleCache().isDebugEnabled();
    if (length == 1) {
        Acknowledge(ackSink);
        return;
    }
    const bool retry = (packet[0] & 0x80) != 0;
    const int sequence = packet[0] & SequenceMask;
    const int lastProcessed = m_lastProcessed;
    const int lastReceived = m_lastReceived;
    const bool inGap = lastReceived >= lastProcessed
                           ? lastProcessed < sequence && sequence < lastReceived
                           : sequence > lastProcessed || sequence < lastReceived;
    bool acknowledge = false;

    if (inGap) {
        if (trace)
            qCDebug(lcBleSampleCache, "Got %s packet %02x", retry ? "retried" : "missing",
                    sequence);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cache[std::size_t(sequence)].assign(packet, packet + length);
        acknowledge = true;
        const int stop = (lastReceived + 1) & SequenceMask;
        for (int i = (lastProcessed + 1) & SequenceMask; i != stop; i = (i + 1) & SequenceMask) {
            std::vector<std::uint8_t>& entry = m_cache[std::size_t(i)];
            if (entry.empty())
                break;
            DecodeLocked(entry.data(), int(entry.size()));
            m_lastProcessed = entry[0] & SequenceMask;
            entry.clear();
            if (trace)
                qCDebug(lcBleSampleCache, "Processing cached packet %02x", i);
        }
    } else if (retry) {
        qDebug("Ignoring unexpected retry packet %02x", sequence);
        return;
    } else {
        int ahead = sequence - lastReceived;
        if (ahead < 0)
            ahead += CacheSize;
        const bool waiting = lastReceived != lastProcessed;
        // The newest packet again, or one of the few before it that is not in the gap: a copy
        // of a packet already taken in. Taking its number as the newest would claim every
        // packet after it as missing and ask the sensor to send them all again.
        const bool old = ahead == 0 || ahead >= CacheSize - 3;
        if (!old && (waiting || ahead > 1)) {
            if (trace)
                qCDebug(lcBleSampleCache, "Queue packet %02x until retries are complete", sequence);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cache[std::size_t(sequence)].assign(packet, packet + length);
            acknowledge = true;
            m_lastReceived = sequence;
        } else if (ahead == 1) {
            ++m_inOrderCount;
            acknowledge = m_inOrderCount == CacheSize / 4;
            std::lock_guard<std::mutex> lock(m_mutex);
            DecodeLocked(packet, length);
            m_lastProcessed = sequence;
            m_lastReceived = sequence;
        } else {
            qDebug("Ignoring duplicate packet %02x", sequence);
        }
    }
    if (trace)
        TraceState(sequence);
    if (acknowledge)
        Acknowledge(ackSink);
}

void SampleChannel::TraceState(int sequence) const
{
    qCDebug(lcBleSampleCache, "Post State: seq=%02x, lastRecvd=%02x, lastProcessed=%02x", sequence,
            m_lastReceived.load(), m_lastProcessed.load());
    QString sizes = QStringLiteral("Cache State = ");
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_cache)
        sizes += QStringLiteral(" %1").arg(entry.size());
    qCDebug(lcBleSampleCache).noquote() << sizes;
}

void SampleChannel::Acknowledge(ISampleAckSink* ackSink)
{
    std::uint32_t missing = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_lastProcessed != m_lastReceived) {
            const int stop = m_lastReceived.load() & SequenceMask;
            for (int i = (m_lastProcessed + 1) & SequenceMask; i != stop;
                 i = (i + 1) & SequenceMask) {
                if (m_cache[std::size_t(i)].empty())
                    missing |= 1u << i;
            }
        }
    }
    if (ackSink)
        ackSink->SendSampleAck(m_channel, std::uint8_t(m_lastReceived.load()), missing);
    m_inOrderCount = 0;
}
