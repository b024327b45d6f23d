// The frame adapter: the frame found from the trigger and the extents through the upstream's
// index search, reads mapped from frame rows to upstream rows, and the frame's changes.
#include "data/bundles/frame_adapter.h"

#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <algorithm>

namespace {

// Presents the upstream rows around a trigger as rows counted from 0, with the trigger subtracted
// from the values if asked. SetWindow and SetTriggerValue both go through UpdateFrame, which turns
// the extents into the upstream rows m_first to m_last. Numeric reads pass ReadCheck before they
// touch the upstream, so they fail until the first trigger. Upstream changes are cut to the frame
// while it is open, and the one that reaches m_last closes it. Text reads and mapping are refused
// with their output cleared.
quint32 NotFramed(ZTextValue& text)
{
    text.Clear();
    return ZData::InvalidOperation;
}

} // namespace

ZFrameAdapter::ZFrameAdapter(bool shift, bool hold)
    : ZDataAdapter(kRank), m_hold(hold), m_shift(shift)
{
}

ZFrameAdapter::~ZFrameAdapter()
{
    // Raised in the body, while this object is still a complete ZFrameAdapter; the base destructor
    // runs only afterwards.
    FrameAdapterDeleted.Raise(this);
}

void ZFrameAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, FrameAdapterType);
}

void ZFrameAdapter::GetFrameRange(quint32& first, quint32& last) const
{
    first = m_first;
    last = m_last;
}

bool ZFrameAdapter::GetFrameWindow(qint32& first, qint32& last) const
{
    // The unknown row becomes -1 here because the signed form has no room for NoIndex.
    first = m_first == ZData::NoIndex ? -1 : qint32(m_first);
    last = m_last == ZData::NoIndex ? -1 : qint32(m_last);
    return m_triggered;
}

// Setting the frame ------------------------------------------------------------------------------

void ZFrameAdapter::UpdateFrame()
{
    if (!m_upstream)
        return;
    m_start = m_trigger - m_before;
    m_end = m_trigger + m_after;
    // The start rounds up and the end rounds down, so both rows lie inside the extents. If no row
    // lies between them, m_first can end up one past m_last, which GetCount turns into 0.
    m_first = m_upstream->FindIndex(ZDataValue(m_start), true, false);
    m_last = m_upstream->FindIndex(ZDataValue(m_end), false, false);
}

void ZFrameAdapter::SetWindow(double before, double after)
{
    m_before = before;
    m_after = after;
    UpdateFrame();
    const quint32 count = GetCount();
    if (count == 0)
        return;
    // The range is given in upstream rows, since the handler below maps it to frame rows itself.
    // It ends at the last row that exists: with m_first 10 and 5 rows it is 10 to 14, so a frame
    // still filling up to row 19 stays open.
    ZData::ZDataChangedEventArgs change(qint32(m_first), qint32(m_first + count - 1),
                                        ZData::Modified);
    change.collecting = true;
    OnUpstreamDataChanged(this, change);
}

void ZFrameAdapter::SetTriggerValue(double trigger)
{
    m_trigger = trigger;
    // The rows must be found before CollectionStarted goes out, so that a listener reading at once
    // sees the new frame and not the previous one.
    UpdateFrame();
    m_open = true;
    m_triggered = true;
    ZDataAdapter::OnUpstreamCollectionStarted(this);
}

void ZFrameAdapter::OnUpstreamDataChanged(ZData::IDataRead*, ZData::ZDataChangedEventArgs& args)
{
    if (!m_open)
        return;
    // A change without a range concerns every row.
    const bool whole = args.first < 0 || args.last < 0;
    const quint32 first = whole ? 0 : quint32(args.first);
    const quint32 last = whole ? ZData::NoIndex : quint32(args.last);
    // The overlap of change and frame. For a frame of rows 10 to 19, a change of 15 to 25 is
    // raised as frame rows 5 to 9, and then closes the frame because 25 is past 19.
    const quint32 b = std::max(first, m_first);
    const quint32 e = std::min(last, m_last);
    if (b <= e && DataChanged.Count() > 0) {
        // Works on a copy, so the caller's arguments keep their upstream rows.
        ZData::ZDataChangedEventArgs framed = args;
        framed.first = qint32(b - m_first);
        framed.last = qint32(e - m_first);
        DataChanged.Raise(this, framed);
    }
    // Tested apart from the overlap: a change lying wholly past m_last closes the frame too, as
    // does one without a range, whose last row was set to NoIndex.
    if (last >= m_last) {
        m_open = false;
        ZDataAdapter::OnUpstreamCollectionStopped(this);
    }
}

// Reads ------------------------------------------------------------------------------------------

quint32 ZFrameAdapter::ReadCheck(quint32 untriggered) const
{
    if (!m_upstream)
        return ZData::NoDataConnection;
    return m_triggered ? ZData::NoError : untriggered;
}

bool ZFrameAdapter::UpstreamRow(quint32 index, quint32& row) const
{
    // Added in 64 bits, because m_first may be NoIndex and a 32-bit sum would wrap round to a
    // small row that looks valid. Rows of the frame that have not arrived yet pass this test and
    // are left for the upstream read to answer.
    const quint64 at = quint64(m_first) + index;
    if (at > m_last)
        return false;
    row = quint32(at);
    return true;
}

void ZFrameAdapter::Shift(ZDataValue& value) const
{
    if (m_shift)
        value -= m_trigger;
}

quint32 ZFrameAdapter::GetCount() const
{
    if (ReadCheck(ZData::InvalidIndex) != ZData::NoError)
        return 0;
    const quint32 count = m_upstream->GetCount();
    // Covers an unknown first row and an empty upstream as well, so count - 1 below cannot wrap.
    if (m_first >= count)
        return 0;
    // The frame is still filling: 15 upstream rows and a frame of 10 to 19 give 5.
    if (count - 1 < m_last)
        return count - m_first;
    return quint32(std::max<qint64>(0, qint64(m_last) - qint64(m_first) + 1));
}

template <typename Read>
quint32 ZFrameAdapter::ReadOne(quint32 index, ZDataValue& value, Read read) const
{
    // Shared path of the single reads: check, map the row, then let the callback read. A refused
    // read clears the value, so no earlier content survives in it.
    quint32 row = 0;
    quint32 code = ReadCheck(ZData::InvalidIndex);
    if (code == ZData::NoError && !UpstreamRow(index, row))
        code = ZData::InvalidIndex;
    if (code != ZData::NoError) {
        value.Clear();
        return code;
    }
    return read(row);
}

quint32 ZFrameAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    return ReadOne(index, value, [&](quint32 row) {
        const quint32 code = m_upstream->GetValue(row, value);
        if (code == ZData::NoError)
            Shift(value);
        return code;
    });
}

quint32 ZFrameAdapter::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    // Independent values are passed on unshifted, whatever the shift flag says.
    return ReadOne(index, value,
                   [&](quint32 row) { return m_upstream->GetIndependentValue(row, value); });
}

template <typename Read>
quint32 ZFrameAdapter::ReadBlock(quint32 first, quint32& count, QVector<ZDataValue>& values,
                                 Read read) const
{
    quint32 row = 0;
    quint32 code = ReadCheck(ZData::InvalidIndex);
    if (code == ZData::NoError && !UpstreamRow(first, row))
        code = ZData::InvalidIndex;
    if (code != ZData::NoError) {
        count = 0;
        values.resize(0);
        return code;
    }
    // Cuts the block at the frame's last row: for a frame of 10 to 19, 10 rows from frame row 7
    // start at upstream row 17 and become 3. The 64-bit sum matters when m_last is NoIndex and row
    // is 0, where adding 1 would wrap to 0.
    count = quint32(std::min<quint64>(count, quint64(m_last) - row + 1));
    return read(row, count, values);
}

quint32 ZFrameAdapter::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    return ReadBlock(first, count, values,
                     [this](quint32 row, quint32& n, QVector<ZDataValue>& block) {
                         const quint32 code = m_upstream->GetValues(row, n, block);
                         if (code == ZData::NoError && m_shift) {
                             for (ZDataValue& value : block)
                                 Shift(value);
                         }
                         return code;
                     });
}

quint32 ZFrameAdapter::GetIndependentValues(quint32 first, quint32& count,
                                            QVector<ZDataValue>& values) const
{
    return ReadBlock(first, count, values,
                     [this](quint32 row, quint32& n, QVector<ZDataValue>& block) {
                         return m_upstream->GetIndependentValues(row, n, block);
                     });
}

quint32 ZFrameAdapter::GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const
{
    // x is compared with the unshifted bounds, so it must be given in upstream terms even with the
    // shift flag. A NaN fails both comparisons and is refused.
    quint32 code = ReadCheck(ZData::InvalidValue);
    if (code == ZData::NoError &&
        !(x.Kind() == ZDataValue::KindReal && x.number >= m_start && x.number <= m_end))
        code = ZData::InvalidValue;
    if (code != ZData::NoError) {
        index = ZData::NoIndex;
        value.Clear();
        return code;
    }
    code = m_upstream->GetValueAtIndependent(x, index, value);
    if (code == ZData::NoError) {
        // The upstream answers with its own row, so it is turned back into a frame row.
        index -= m_first;
        Shift(value);
    }
    return code;
}

quint32 ZFrameAdapter::GetLastValue(ZDataValue& value) const
{
    if (const quint32 code = ReadCheck(ZData::InvalidIndex)) {
        value.Clear();
        return code;
    }
    // Takes the newest row while the frame fills and m_last once the data has passed it: with a
    // frame of 10 to 19, 15 upstream rows give row 14 and 30 rows give row 19.
    const quint32 code = m_upstream->GetValue(std::min(m_upstream->GetCount() - 1, m_last), value);
    if (code == ZData::NoError)
        Shift(value);
    return code;
}

quint32 ZFrameAdapter::GetValueText(quint32, ZTextValue& text) const
{
    return NotFramed(text);
}

quint32 ZFrameAdapter::GetValueTextAtIndependent(ZDataValue, quint32& index, ZTextValue& text) const
{
    index = ZData::NoIndex;
    return NotFramed(text);
}

quint32 ZFrameAdapter::GetLastValueText(ZTextValue& text) const
{
    return NotFramed(text);
}

quint32 ZFrameAdapter::MapValue(const ZDataValue&, ZDataValue& out, bool) const
{
    out.Clear();
    return ZData::InvalidOperation;
}
