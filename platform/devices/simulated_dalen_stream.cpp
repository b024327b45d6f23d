// The simulated universal interface's samples and the block stream built from the configured
// channels at their periods on each bulk read.
#include "platform/devices/simulated_dalen.h"

#include "platform/devices/simulated_dalen_layout.h"
#include "platform/little_endian.h"

#include <QtEndian>

#include <algorithm>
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

// A block's payload never reaches the program's 65536-byte buffer.
constexpr int kDalenSimMaxPayload = 65532;
// Per read and channel, so a long pause does not flood the reader.
constexpr quint64 kDalenSimMaxSamplesPerRead = 4096;

} // namespace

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

} // namespace Platform
