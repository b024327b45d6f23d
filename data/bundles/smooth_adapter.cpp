// The smoothing adapter: the kernel's weights applied to the window of each row read, the
// window's rows kept between reads, and changes widened to the rows they reach.
#include "data/bundles/smooth_adapter.h"

#include "foundation/data_value.h"

#include <QDomElement>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

const QString kSmoothWindowAttribute = QStringLiteral("Count");
constexpr quint32 kLargestRowCount = quint32(std::numeric_limits<int>::max());

} // namespace

ZSmoothAdapter::ZSmoothAdapter(quint32 rank) : ZDataAdapter(rank)
{
    m_kernel.SetMaximumSpan(int(m_window), ZCalcSmoothingKernel::Polynomial);
    m_points.SetCapacity(int(m_window));
}

ZSmoothAdapter::ZSmoothAdapter(quint32 rank, quint32 size) : ZSmoothAdapter(rank)
{
    SetWindow(size);
}

ZSmoothAdapter::~ZSmoothAdapter()
{
    // A worker's read still in progress finishes before the kernel and the rows go.
    if (m_lock.try_lock_for(std::chrono::milliseconds(kDestroyWaitMs)))
        m_lock.unlock();
}

void ZSmoothAdapter::SetWindow(quint32 size)
{
    if (size <= 1 || size > kMaximumWindow)
        return;
    std::lock_guard<ZTimedLock> lock(m_lock);
    m_window = size | 1;
    m_half = size >> 1;
    m_kernel.SetMaximumSpan(int(m_window), ZCalcSmoothingKernel::Polynomial);
    m_points.SetCapacity(int(m_window));
}

quint32 ZSmoothAdapter::GetWindow() const
{
    std::lock_guard<ZTimedLock> lock(m_lock);
    return m_window;
}

quint32 ZSmoothAdapter::GetHalfWidth() const
{
    std::lock_guard<ZTimedLock> lock(m_lock);
    return m_half;
}

void ZSmoothAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, SmoothAdapterType, GetWindow());
}

void ZSmoothAdapter::SetParameter1(QVariant parameter)
{
    bool ok = false;
    const quint32 size = parameter.toUInt(&ok);
    if (ok)
        SetWindow(size);
}

// Reads ------------------------------------------------------------------------------------------

quint32 ZSmoothAdapter::AppendRowsLocked(int first, int last, const ZDataValue* raw, int rawCount,
                                         quint32 rawFirst) const
{
    const int count = last - first + 1;
    if (raw && qint64(first) >= qint64(rawFirst) && qint64(last) < qint64(rawFirst) + rawCount) {
        m_points.AppendValues(first, raw + (first - int(rawFirst)), count);
        return ZData::NoError;
    }
    quint32 read = quint32(count);
    const quint32 code = ZDataAdapter::GetValues(quint32(first), read, m_read);
    if (code == ZData::NoError)
        m_points.AppendValues(first, m_read.constData(), m_read.size());
    return code;
}

quint32 ZSmoothAdapter::FillLocked(int first, int last, const ZDataValue* raw, int rawCount,
                                   quint32 rawFirst) const
{
    const auto holdsRange = [&] {
        return m_points.FirstRow() == first && m_points.Count() == last - first + 1;
    };
    int from = first;
    int to = last;
    bool needed = false;
    if (m_points.PrepareRange(from, to, needed) && needed) {
        if (const quint32 code = AppendRowsLocked(from, to, raw, rawCount, rawFirst))
            return code;
    }
    if (holdsRange())
        return ZData::NoError;
    // The held rows did not line up with the window (or a read came back short): read it whole.
    m_points.Clear();
    if (const quint32 code = AppendRowsLocked(first, last, raw, rawCount, rawFirst))
        return code;
    if (holdsRange())
        return ZData::NoError;
    m_points.Clear();
    return ZData::InvalidIndex;
}

quint32 ZSmoothAdapter::SmoothRunLocked(quint32 row, quint32 rows, qint64 end, quint32 rawFirst,
                                        ZDataValue* out) const
{
    const int half = m_kernel.Half();
    const int window = 2 * half + 1;
    // Each later row's window is the one before moved on by a row, which the point window would
    // take from the raw block: only a full point window moves that way.
    if (m_points.Capacity() != window || m_points.Count() != window ||
        qint64(m_points.FirstRow()) != qint64(row) - half)
        return 0;
    const qint64 rawEnd = qint64(rawFirst) + qint64(m_raw.size());
    const qint64 stop = std::min({end, qint64(rows) - half, rawEnd - half});
    const int following = stop > qint64(row) ? int(stop - qint64(row)) - 1 : 0;
    const ZDataValue* next =
        following > 0 ? m_raw.data() + (qint64(row) + half + 1 - qint64(rawFirst)) : nullptr;
    if (!m_kernel.ApplyRun(m_points.Values().data(), window, next, following, out))
        return 0;
    // The point window ends holding the run's last window, as row by row reads would leave it.
    if (following >= window) {
        m_points.Clear();
        m_points.AppendValues(int(row) + following - half, next + (following - window), window);
    } else if (following > 0) {
        m_points.AppendValues(int(row) + half + 1, next, following);
    }
    return quint32(following) + 1;
}

quint32 ZSmoothAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    const quint32 count = GetCount();
    if (count < 3 || count > kLargestRowCount)
        return ZDataAdapter::GetValue(index, value);
    std::lock_guard<ZTimedLock> lock(m_lock);
    m_kernel.SetSpan(int(count));
    int left = 0;
    int right = 0;
    quint32 filled = ZData::NoError;
    if (index < count && m_kernel.GetWindow(int(index), int(count), left, right)) {
        // The window holds the row's own value too, so a filled window needs no other read.
        filled = FillLocked(int(index) - left, int(index) + right, nullptr, 0, 0);
        if (filled == ZData::NoError) {
            m_kernel.Apply(value, int(index), left, right, m_points.Values());
            return ZData::NoError;
        }
    }
    // Without a window the raw value, which a failed fill leaves in place too.
    const quint32 code = ZDataAdapter::GetValue(index, value);
    return code != ZData::NoError ? code : filled;
}

quint32 ZSmoothAdapter::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    const quint32 rows = GetCount();
    if (rows < 3 || rows > kLargestRowCount)
        return ZDataAdapter::GetValues(first, count, values);
    std::lock_guard<ZTimedLock> lock(m_lock);
    if (const quint32 code = ZDataAdapter::GetValues(first, count, values))
        return code;
    m_kernel.SetSpan(int(rows));
    // The raw block serves the windows' rows that it covers; the smoothed values replace it in
    // the caller's vector.
    m_raw.assign(values.constBegin(), values.constEnd());
    const int rawCount = int(m_raw.size());
    const quint32 shown = qMin(count, quint32(values.size()));
    ZDataValue* out = shown > 0 ? values.data() : nullptr;
    quint32 code = ZData::NoError;
    quint32 k = 0;
    while (k < shown) {
        const quint32 row = first + k;
        int left = 0;
        int right = 0;
        if (row >= rows || !m_kernel.GetWindow(int(row), int(rows), left, right)) {
            ++k;
            continue;
        }
        code = FillLocked(int(row) - left, int(row) + right, m_raw.data(), rawCount, first);
        if (code != ZData::NoError) {
            ++k;
            continue;
        }
        // Whole windows inside the block are smoothed together; the rows near the series' ends
        // and those whose windows reach past the block one at a time.
        if (left == right) {
            if (const quint32 run =
                    SmoothRunLocked(row, rows, qint64(first) + shown, first, out + k)) {
                k += run;
                continue;
            }
        }
        m_kernel.Apply(out[k], int(row), left, right, m_points.Values());
        ++k;
    }
    return code;
}

quint32 ZSmoothAdapter::GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const
{
    const quint32 code = ZDataAdapter::GetValueAtIndependent(x, index, value);
    if (code != ZData::NoError)
        return code;
    return GetValue(index, value);
}

quint32 ZSmoothAdapter::GetLastValue(ZDataValue& value) const
{
    const quint32 count = GetCount();
    if (count == 0) {
        value.Clear();
        return ZData::UndefinedResult;
    }
    return GetValue(count - 1, value);
}

// Changes ----------------------------------------------------------------------------------------

void ZSmoothAdapter::OnUpstreamDataChanged(ZData::IDataRead*, ZData::ZDataChangedEventArgs& args)
{
    quint32 half = 0;
    {
        std::lock_guard<ZTimedLock> lock(m_lock);
        half = m_half;
        const bool appendedAfter =
            args.kind == ZData::Appended && args.first >= 0 &&
            qint64(args.first) >= qint64(m_points.FirstRow()) + m_points.Count();
        if (!appendedAfter)
            m_points.Clear();
    }
    const quint32 count = GetCount();
    if (count == 0 || DataChanged.Count() == 0)
        return;
    ZData::ZDataChangedEventArgs widened = args;
    if (args.first >= 0 && args.last >= 0) {
        widened.first = quint32(args.first) > half ? qint32(quint32(args.first) - half) : 0;
        const qint64 last = qint64(args.last) + half;
        widened.last = last >= qint64(count) ? qint32(count - 1) : qint32(last);
    }
    DataChanged.Raise(this, widened);
}

// Persistence ------------------------------------------------------------------------------------

void ZSmoothAdapter::Save(QDomElement& element) const
{
    ZDataAdapter::Save(element);
    element.setAttribute(kSmoothWindowAttribute, QString::number(GetWindow()));
}

void ZSmoothAdapter::Load(const QDomElement& element)
{
    ZDataAdapter::Load(element);
    bool ok = false;
    const quint32 size = element.attribute(kSmoothWindowAttribute).toUInt(&ok);
    if (ok && size > 0)
        SetWindow(size);
}
