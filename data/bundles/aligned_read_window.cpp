// The aligned input's read window as a processing step reads through it.
#include "data/bundles/aligned_read_window.h"

#include "data/bundles/data_input.h"
#include "data/repository/data_interfaces.h"

#include <algorithm>
#include <cmath>

namespace {

// Member by member: the step reads the answer's members one by one next, and loads of them
// must not straddle the two wider stores of a block copy (each would wait for both to land).
void CopyAnswer(ZDataValue& to, const ZDataValue& from)
{
    to.header = from.header;
    to.number = from.number;
}

bool AlignedWindowIsOrdered(const QVector<ZDataValue>& independent)
{
    for (int k = 0; k < independent.size(); ++k) {
        if (!independent[k].IsValid())
            return false;
        if (k > 0 && independent[k].number < independent[k - 1].number)
            return false;
    }
    return true;
}

} // namespace

ZAlignedReadWindow::ZAlignedReadWindow(ZDataInput& input, bool copies)
    : m_input(input), m_upstream(input.GetUpstream()),
      m_windowed(copies && input.IsReadWindowMode() && m_upstream != nullptr)
{
}

void ZAlignedReadWindow::Begin(const ZAlignedWindowState* saved)
{
    if (!m_windowed)
        return;
    const qint32 base = m_input.GetReadWindowBase();
    if (base == -1) {
        SetEmpty();
        return;
    }
    // The window the last step left is still the input's: take it up as it stands.
    if (saved && saved->base == base && Share(base))
        return;
    Forget();
}

bool ZAlignedReadWindow::Save(ZAlignedWindowState& state) const
{
    if (!m_windowed || !m_known)
        return false;
    state.input = &m_input;
    state.base = m_base;
    state.length = m_values.size();
    return true;
}

void ZAlignedReadWindow::Forget()
{
    m_known = false;
    m_base = -1;
    Release();
    m_ordered = false;
    m_cursor = -1;
}

ZAlignedReadWindow::~ZAlignedReadWindow()
{
    Release();
}

void ZAlignedReadWindow::Release()
{
    // Given back, not resized: the columns may be the input's own, which a resize would copy.
    if (m_values.capacity() != 0 || m_independent.capacity() != 0)
        m_input.ReturnReadWindow(m_values, m_independent);
}

void ZAlignedReadWindow::SetEmpty()
{
    Forget();
    m_known = true;
    m_ordered = true;
}

bool ZAlignedReadWindow::Share(qint32 base)
{
    qint32 shared = -1;
    if (!m_input.ShareReadWindow(shared, m_values, m_independent) || shared != base) {
        Forget();
        return false;
    }
    const int size = std::min(m_values.size(), m_independent.size());
    if (m_values.size() != size || m_independent.size() != size) {
        Forget();
        return false;
    }
    m_known = true;
    m_base = base;
    m_ordered = AlignedWindowIsOrdered(m_independent);
    m_cursor = -1;
    return true;
}

void ZAlignedReadWindow::FollowInput(qint32 baseBefore)
{
    const qint32 base = m_input.GetReadWindowBase();
    if (base == baseBefore)
        return;
    if (base == -1)
        SetEmpty();
    else
        Share(base);
}

quint32 ZAlignedReadWindow::ReadThrough(quint32 index, ZDataValue& value, bool independent)
{
    const auto readInput = [&]() {
        return independent ? m_input.GetIndependentValue(index, value)
                           : m_input.GetValueWindowed(index, value);
    };
    if (!m_windowed)
        return readInput();
    if (m_known && m_base >= 0 && qint64(index) >= m_base &&
        qint64(index) < qint64(m_base) + m_values.size()) {
        const int position = int(qint64(index) - m_base);
        CopyAnswer(value, independent ? m_independent.at(position) : m_values.at(position));
        return ZData::NoError;
    }
    if (!m_known) {
        const qint32 before = m_input.GetReadWindowBase();
        const quint32 code = readInput();
        FollowInput(before);
        return code;
    }
    // Outside the window: the input loads it around the index (or empties it on a failure),
    // into its own buffers once this window no longer holds them.
    Release();
    const quint32 code = readInput();
    const qint32 base = m_input.GetReadWindowBase();
    if (base == -1)
        SetEmpty();
    else
        Share(base);
    return code;
}

quint32 ZAlignedReadWindow::GetIndependentValue(quint32 index, ZDataValue& value)
{
    return ReadThrough(index, value, true);
}

quint32 ZAlignedReadWindow::GetValueWindowed(quint32 index, ZDataValue& value)
{
    return ReadThrough(index, value, false);
}

int ZAlignedReadWindow::LowerBound(const ZDataValue& x)
{
    const int size = m_independent.size();
    const bool walks = m_ordered && x.IsValid();
    // In an ordered window every value below an earlier x is below a larger x too.
    if (walks && m_cursor >= 0 && x.number >= m_cursorX) {
        // Both values valid: a is below b exactly when FuzzyCompare(a, b) < 0.
        const double target = x.number;
        const ZDataValue* values = m_independent.constData();
        int position = m_cursor;
        while (position < size &&
               !(ZDataValue::Tolerance > std::fabs(target - values[position].number)) &&
               values[position].number < target)
            ++position;
        m_cursor = position;
        m_cursorX = x.number;
        return position;
    }
    const auto begin = m_independent.cbegin();
    const int position =
        int(std::lower_bound(begin, m_independent.cend(), x,
                             [](const ZDataValue& a, const ZDataValue& b) { return a < b; }) -
            begin);
    if (walks) {
        m_cursor = position;
        m_cursorX = x.number;
    }
    return position;
}

quint32 ZAlignedReadWindow::FindByIndependent(const ZDataValue& x, quint32& index,
                                              ZDataValue& value)
{
    if (!m_windowed)
        return m_input.FindByIndependent(x, index, value);
    if (m_known && !m_independent.isEmpty() && !(x < m_independent.constFirst()) &&
        !(x > m_independent.constLast())) {
        index = ZData::NoIndex;
        value.Clear();
        const int position = LowerBound(x);
        if (position == m_independent.size() || !(m_independent.at(position) == x))
            return ZData::ValueNotFound;
        CopyAnswer(value, m_values.at(position));
        index = quint32(position + m_base);
        return ZData::NoError;
    }
    const qint32 before = m_input.GetReadWindowBase();
    if (m_known)
        Release(); // the input may load its window anew, into its own buffers
    const quint32 code = m_input.FindByIndependent(x, index, value);
    if (!m_known) {
        FollowInput(before);
        return code;
    }
    // Outside the window the input searches its whole chain and may or may not load a window
    // there; either way this window is the input's again.
    const qint32 base = m_input.GetReadWindowBase();
    if (base == -1)
        SetEmpty();
    else
        Share(base);
    return code;
}

quint32 ZAlignedReadWindow::GetFirstIndependent(ZDataValue& value) const
{
    return m_input.GetFirstIndependent(value);
}

quint32 ZAlignedReadWindow::GetLastIndependent(ZDataValue& value)
{
    if (!m_windowed)
        return m_input.GetLastIndependent(value);
    if (m_hasLast) {
        value = m_last;
        return ZData::NoError;
    }
    const quint32 code = m_input.GetLastIndependent(value);
    if (code == ZData::NoError) {
        m_last = value;
        m_hasLast = true;
    }
    return code;
}

qint32 ZAlignedReadWindow::GetInterpolationIndex() const
{
    return m_input.GetInterpolationIndex();
}

void ZAlignedReadWindow::SetInterpolationIndex(qint32 index)
{
    m_input.SetInterpolationIndex(index);
}
