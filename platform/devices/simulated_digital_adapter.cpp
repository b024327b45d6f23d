// Scripted port edges encoded as the timing records of the maker's digital adapters.
#include "platform/devices/simulated_digital_adapter.h"

#include <QtEndian>

#include <algorithm>

namespace Platform {

namespace {

// The gate timer's 16-bit clock of 3 us ticks wraps every 196608 us.
constexpr std::int64_t kSimAdapterGateTickUs = 3;
constexpr std::int64_t kSimAdapterGateWrapUs = 65536 * kSimAdapterGateTickUs;
constexpr int kSimAdapterPhotogateRecords = 5;

} // namespace

bool SimulatedDigitalAdapter::IsAdapterId(int id)
{
    return id == 266 || id == 2055 || id == 1128 || id == 1129;
}

int SimulatedDigitalAdapter::PortCountOf(int id)
{
    if (id == 266 || id == 2055)
        return 4;
    return IsAdapterId(id) ? 2 : 0;
}

SimulatedDigitalAdapter::SimulatedDigitalAdapter(int id)
    : m_id(id)
{
}

void SimulatedDigitalAdapter::SetInitialState(int state)
{
    m_initialState = state & ((1 << std::max(PortCount(), 1)) - 1);
}

void SimulatedDigitalAdapter::ScriptEdge(std::int64_t us, int port, bool high)
{
    if (port < 0 || port >= PortCount() || us < 0)
        return;
    const Edge edge{us, port, high};
    const auto at = std::upper_bound(m_script.begin(), m_script.end(), edge,
                                     [](const Edge& a, const Edge& b) { return a.us < b.us; });
    const size_t index = size_t(at - m_script.begin());
    m_script.insert(at, edge);
    if (m_started && index < m_next)
        ++m_next;
}

void SimulatedDigitalAdapter::SetCountingPorts(int mask)
{
    m_countingPorts = mask & 0x0F;
}

int SimulatedDigitalAdapter::RecordSize() const
{
    if (m_id == 266) {
        int counting = 0;
        for (int p = 0; p < 4; ++p)
            counting += (m_countingPorts >> p) & 1;
        return 1 + counting + 3 * kSimAdapterPhotogateRecords;
    }
    return m_id == 2055 ? 3 : 7;
}

void SimulatedDigitalAdapter::Restart()
{
    m_started = false;
    m_next = 0;
    m_state = m_initialState;
    m_wraps = 0;
    m_high = 0;
    m_pendingRecords.clear();
}

void SimulatedDigitalAdapter::AppendGateRecord(QByteArray& out, quint8 flags, quint16 value) const
{
    out.append(char(flags));
    quint8 word[2];
    qToLittleEndian<quint16>(value, word);
    out.append(reinterpret_cast<const char*>(word), 2);
}

void SimulatedDigitalAdapter::AppendTwoPortRecord(QByteArray& out, std::int64_t us) const
{
    quint8 record[7] = {};
    qToLittleEndian<quint32>(quint32(us / 2), record);
    record[4] = quint8(m_state & 3);
    out.append(reinterpret_cast<const char*>(record), 7);
}

void SimulatedDigitalAdapter::AppendPhotogateRecord(quint8 flags, quint16 value)
{
    AppendGateRecord(m_pendingRecords, flags, value);
}

QByteArray SimulatedDigitalAdapter::TakePhotogateBlocks(bool flush)
{
    // Each block: a header with the port levels, a zero count per counting port, then five
    // records; a block that is not full yet waits unless the stream is flushed.
    const int recordBytes = 3 * kSimAdapterPhotogateRecords;
    if (flush && m_pendingRecords.size() % recordBytes != 0)
        m_pendingRecords.append(QByteArray(recordBytes - m_pendingRecords.size() % recordBytes,
                                           '\0'));
    QByteArray out;
    const int counting = RecordSize() - 1 - recordBytes;
    while (m_pendingRecords.size() >= recordBytes) {
        out.append(char(m_state & 0x0F));
        out.append(QByteArray(counting, '\0'));
        out.append(m_pendingRecords.left(recordBytes));
        m_pendingRecords.remove(0, recordBytes);
    }
    return out;
}

QByteArray SimulatedDigitalAdapter::RecordsUntil(std::int64_t us)
{
    QByteArray out;
    if (!m_started) {
        m_started = true;
        m_state = m_initialState;
        // The levels at the start, so the host knows where the ports stand.
        if (m_id == 2055)
            AppendGateRecord(out, quint8(m_state & 0x0F), 0);
        else if (m_id == 1128 || m_id == 1129)
            AppendTwoPortRecord(out, 0);
    }
    while (m_next < m_script.size() && m_script[m_next].us <= us) {
        const Edge& edge = m_script[m_next++];
        if (m_id == 2055) {
            for (; m_wraps < edge.us / kSimAdapterGateWrapUs; ++m_wraps)
                AppendGateRecord(out, quint8(0x10 | (m_state & 0x0F)), 0);
        }
        if (edge.high)
            m_state |= 1 << edge.port;
        else
            m_state &= ~(1 << edge.port);
        if (m_id == 2055) {
            AppendGateRecord(out, quint8(m_state & 0x0F),
                             quint16((edge.us % kSimAdapterGateWrapUs) / kSimAdapterGateTickUs));
        } else if (m_id == 266) {
            if ((edge.us >> 16) != m_high) {
                m_high = edge.us >> 16;
                AppendPhotogateRecord(0x10, quint16(m_high));
            }
            AppendPhotogateRecord(quint8(0x02 | (edge.port << 2) | (edge.high ? 1 : 0)),
                                  quint16(edge.us & 0xFFFF));
        } else if (m_id == 1128 || m_id == 1129) {
            AppendTwoPortRecord(out, edge.us);
        }
    }
    if (m_id == 2055) {
        // The clock keeps wrapping between edges, which also paces the counting ports.
        for (; m_wraps < us / kSimAdapterGateWrapUs; ++m_wraps)
            AppendGateRecord(out, quint8(0x10 | (m_state & 0x0F)), 0);
    } else if (m_id == 266) {
        out.append(TakePhotogateBlocks(true));
    }
    return out;
}

} // namespace Platform
