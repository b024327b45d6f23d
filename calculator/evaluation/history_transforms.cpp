// The history transforms: results over a bounded history of the last points, the wave transform
// among them.
#include "calculator/evaluation/transform_families.h"

#include <QPointF>

#include <algorithm>

namespace ZCalcTransforms {
namespace {

ZDataValue KeepPreviewOnly(ZDataValue value)
{
    value.header &= ZDataValue::KindMask | ZDataValue::PreviewFlag;
    return value;
}

class ZCalcIntegralTransform : public ZCalcFunctionTransformWHP {
public:
    ZCalcIntegralTransform() : ZCalcFunctionTransformWHP(40, 2) {}
    bool NeedsIndependent() const override { return true; }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcIntegralTransform>();
    }
    Status AcceptWithIndependent(const ZDataValue& t, const ZCalcPoint& in,
                                 ZCalcPoint& out) override
    {
        const bool two = m_history.PushWithValue(in, t);
        if (!two)
            return kNoOutput;
        const ZCalcHistoryEntry& previous = *m_history.GetFromNewest(1);
        out.x = (previous.z + t) / 2.0;
        m_area = m_area + (in.x - previous.x) * (in.y + previous.y) / 2.0;
        out.y = m_area;
        return kOutput;
    }
    Status Accept(const ZCalcPoint&, ZCalcPoint&) override
    {
        return ZCalcTransformStatus::NeedsIndependent;
    }
    void Reset() override
    {
        ZCalcFunctionTransformWHP::Reset();
        m_area = ZDataValue(0.0);
    }

private:
    ZDataValue m_area{0.0};
};

class ZCalcDerivativeTransform : public ZCalcFunctionTransformWHP {
public:
    explicit ZCalcDerivativeTransform(int span) : ZCalcFunctionTransformWHP(41, span)
    {
        m_calculator.SetAlgorithm(ZDerivativeCalculator::Averaging);
        m_calculator.SetSpan(span);
        m_calculator.SetAdaptive(false);
        m_calculator.SetCentred(false);
    }
    bool NeedsIndependent() const override { return true; }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcDerivativeTransform>(m_span);
    }
    Status AcceptWithIndependent(const ZDataValue& t, const ZCalcPoint& in,
                                 ZCalcPoint& out) override
    {
        ZCalcPoint point = in;
        const double x = in.x.number;
        // A row without a value (an empty or imaginary y) is NaN in the windows that hold it:
        // its number would be taken for a point on the curve.
        const double y = in.y.NumberOrNaN();
        point.x.number = std::isnan(x) ? x : std::clamp(x, -kLargestMagnitude, kLargestMagnitude);
        point.y.number = std::isnan(y) ? y : std::clamp(y, -kLargestMagnitude, kLargestMagnitude);
        const bool full = m_history.PushWithValue(point, t);
        QPointF derivative;
        const bool produced =
            m_calculator.AddPoint(QPointF(point.x.number, point.y.number), derivative);
        if (!produced || !full)
            return kNoOutput;
        const ZCalcHistoryEntry& oldest = *m_history.GetFromNewest(m_history.Length() - 1);
        out.x = (oldest.z + t) / 2.0;
        out.y = KeepPreviewOnly(ZDataValue(m_history.CombinedAttributes(), derivative.y()));
        return kOutput;
    }
    int EvaluateRunWithIndependent(int first, int count, const ZDataValue* rowIndependent,
                                   const ZCalcPoint* in, ZCalcPoint* out, int* statuses) override
    {
        if (m_calculator.GetSpan() == m_span && m_span >= 2 && (first == 0 || first == m_nextRow))
            return SlideOverRun(first, count, rowIndependent, in, out, statuses);
        return AcceptRunWithIndependent(
            first, count, rowIndependent, in, out, statuses,
            [this](const ZDataValue& t, const ZCalcPoint& point, ZCalcPoint& result) {
                return ZCalcDerivativeTransform::AcceptWithIndependent(t, point, result);
            });
    }
    Status Accept(const ZCalcPoint&, ZCalcPoint&) override
    {
        return ZCalcTransformStatus::NeedsIndependent;
    }
    void Reset() override
    {
        ZCalcFunctionTransformWHP::Reset();
        m_calculator.Reset();
    }

private:
    // A point as the history and the calculator's window keep it.
    struct WindowPoint {
        double x;
        double y;
        uint32_t yHeader;
        ZDataValue z;
    };

    // The rows of a run as AcceptWithIndependent takes them one by one, where the history and
    // the calculator's window have the same span and so hold the same last points: each row's
    // window is worked out from the points themselves with the calculator's averaging arithmetic,
    // the sums in its order, and afterwards the history and the calculator take the run's last
    // points, which leaves them as the rows taken one by one would.
    int SlideOverRun(int first, int count, const ZDataValue* rowIndependent, const ZCalcPoint* in,
                     ZCalcPoint* out, int* statuses)
    {
        if (first == 0)
            Reset();
        const int span = m_span;
        const int held = m_history.Length();
        m_window.resize(std::size_t(held + count));
        WindowPoint* points = m_window.data();
        for (int i = 0; i < held; ++i) {
            const ZCalcHistoryEntry& entry = m_history.At(i);
            points[i] = {entry.x.number, entry.y.number, entry.y.header, entry.z};
        }
        for (int i = 0; i < count; ++i) {
            const double x = in[i].x.number;
            const double y = in[i].y.NumberOrNaN();
            points[held + i] = {
                std::isnan(x) ? x : std::clamp(x, -kLargestMagnitude, kLargestMagnitude),
                std::isnan(y) ? y : std::clamp(y, -kLargestMagnitude, kLargestMagnitude),
                in[i].y.header, rowIndependent[i]};
        }
        const int g = span - 1;
        const int l = span / 2;
        const int m = (span + 1) / 2;
        const int olderEnd = span % 2 != 0 ? l : l - 1;
        for (int i = 0; i < count; ++i) {
            const int newest = held + i;
            if (newest + 1 < span) {
                statuses[i] = kNoOutput;
                continue;
            }
            const WindowPoint* p = points + (newest - g);
            const double h = (p[g].x - p[0].x) / g;
            double newer = 0.0;
            for (int k = l; k <= g; ++k)
                newer += p[k].y;
            double older = 0.0;
            for (int k = 0; k <= olderEnd; ++k)
                older += p[k].y;
            uint32_t attributes = 0;
            for (int k = 0; k <= g; ++k)
                attributes |= ZDataValue::Flags(p[k].yHeader);
            out[i].x = (p[0].z + rowIndependent[i]) / 2.0;
            out[i].y = KeepPreviewOnly(ZDataValue(attributes, (newer / m - older / m) / (h * l)));
            statuses[i] = kOutput;
        }
        for (int i = std::max(0, count - span); i < count; ++i) {
            ZCalcPoint point = in[i];
            point.x.number = points[held + i].x;
            point.y.number = points[held + i].y;
            m_history.PushWithValue(point, rowIndependent[i]);
            QPointF ignored;
            m_calculator.AddPoint(QPointF(point.x.number, point.y.number), ignored);
        }
        m_nextRow = first + count;
        return count;
    }

    ZDerivativeCalculator m_calculator;
    // Scratch of runs: the points before the run that the windows hold, then the run's.
    std::vector<WindowPoint> m_window;
};

class ZCalcPreviousTransform : public ZCalcFunctionTransformWHP {
public:
    ZCalcPreviousTransform(int32_t id, int n) : ZCalcFunctionTransformWHP(id, n + 1), m_n(n) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcPreviousTransform>(FunctionId(), m_n);
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (!m_history.Push(in))
            return kNoOutput;
        const ZDataValue back = m_history.GetFromNewest(m_n)->y;
        out.x = in.x;
        out.y = FunctionId() == 64 ? in.y - back : back;
        return kOutput;
    }

private:
    int m_n;
};

class ZCalcAverageFilterTransform : public ZCalcFunctionTransformWHP {
public:
    explicit ZCalcAverageFilterTransform(int n) : ZCalcFunctionTransformWHP(50, n) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcAverageFilterTransform>(m_span);
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (!m_history.Push(in))
            return kNoOutput;
        const int n = m_history.Length();
        out.x = (m_history.At(n - 1).x + m_history.At(0).x) / 2.0;
        ZDataValue sum(0.0);
        for (int i = 0; i < n; ++i)
            sum = sum + m_history.At(i).y;
        out.y = sum / double(n);
        m_history.Clear();
        return kOutput;
    }
};

class ZCalcWaveTransform : public ZCalcFunctionTransformWHP {
public:
    ZCalcWaveTransform(int32_t id, double high, double low, double start)
        : ZCalcFunctionTransformWHP(id, 0), m_high(high), m_low(low), m_start(start)
    {
    }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcWaveTransform>(FunctionId(), m_high, m_low, m_start);
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override;
    void Reset() override
    {
        ZCalcFunctionTransformWHP::Reset();
        m_history.SetSpan(0);
        m_points.clear();
        m_xs.clear();
        m_ys.clear();
        m_first = 0;
    }

private:
    // The points since the last cycle, oldest first, from m_first on: the points as they came,
    // and their x and y as plain numbers, a y that is not valid held as NaN (which neither
    // extreme takes), so that the look-back over thousands of points runs over packed doubles.
    int Length() const { return int(m_points.size() - m_first); }
    void Push(const ZCalcPoint& in);
    void EraseFront(int count);
    // Takes the point in; false while it is the first one or not yet the start's distance past
    // the first.
    bool TakePoint(const ZCalcPoint& in);
    // The lowest and highest y from the point just taken back over the start's distance.
    void LookBackExtremes(const ZCalcPoint& in, double* lowest, double* highest) const;
    // Scans the points since the last cycle for a peak above the high threshold, a trough below
    // the low one and a second peak, and writes the cycle once the data falls from the second
    // peak below the high threshold. A cycle that ends before the start is dropped.
    Status FindCycle(double highThreshold, double lowThreshold, ZCalcPoint& out);
    // Writes the cycle between the two peaks: at the second peak's x, the distance between the
    // peaks (function 44) or the second peak's height above the cycle's mean. Answers the
    // second peak's x.
    double WriteCycle(int firstPeak, int secondPeak, ZCalcPoint& out) const;

    double m_high;
    double m_low;
    double m_start;
    double m_startX = 0.0;
    std::vector<ZCalcPoint> m_points;
    std::vector<double> m_xs;
    std::vector<double> m_ys;
    std::size_t m_first = 0;
};

} // namespace

// --- Wave -----------------------------------------------------------------------------------------

void ZCalcWaveTransform::Push(const ZCalcPoint& in)
{
    m_points.push_back(in);
    const double x = in.x.number;
    const double y = in.y.IsValid() ? double(in.y.number) : std::numeric_limits<double>::quiet_NaN();
    m_xs.push_back(x);
    m_ys.push_back(y);
}

void ZCalcWaveTransform::EraseFront(int count)
{
    m_first += std::size_t(std::clamp(count, 0, Length()));
    // The dropped points go once they outnumber the kept ones, so each is moved once at most.
    if (m_first > std::size_t(kMaxWaveHistory) && m_first * 2 > m_points.size()) {
        const auto first = std::ptrdiff_t(m_first);
        m_points.erase(m_points.begin(), m_points.begin() + first);
        m_xs.erase(m_xs.begin(), m_xs.begin() + first);
        m_ys.erase(m_ys.begin(), m_ys.begin() + first);
        m_first = 0;
    }
}

int ZCalcWaveTransform::Accept(const ZCalcPoint& in, ZCalcPoint& out)
{
    if (!TakePoint(in))
        return kNoOutput;
    double mn = 0.0;
    double mx = 0.0;
    LookBackExtremes(in, &mn, &mx);
    // Without any swing no peak can pass the thresholds.
    if (!(mx > mn))
        return kNoOutput;
    const double highThreshold = mx - (mx - mn) * m_high;
    const double lowThreshold = mn + (mx - mn) * m_low;
    return FindCycle(highThreshold, lowThreshold, out);
}

bool ZCalcWaveTransform::TakePoint(const ZCalcPoint& in)
{
    Push(in);
    // A signal that never completes a cycle (a flat one) would otherwise be rescanned from its
    // first point on every row.
    if (Length() > kMaxWaveHistory)
        EraseFront(Length() - kMaxWaveHistory);
    if (Length() == 1) {
        m_startX = in.x.number;
        return false;
    }
    return !(in.x.number - m_startX < m_start);
}

void ZCalcWaveTransform::LookBackExtremes(const ZCalcPoint& in, double* lowest,
                                          double* highest) const
{
    const int length = Length();
    const double* xs = m_xs.data() + m_first;
    const double* ys = m_ys.data() + m_first;
    // Back from the previous point to the first one beyond the start's distance, which is
    // taken too.
    const double x = in.x.number;
    int oldest = 0;
    for (int i = length - 2; i >= 0; --i) {
        if (xs[i] - x > m_start) {
            oldest = i;
            break;
        }
    }
    // Four chains of extremes side by side: a single chain waits for each comparison before the
    // next. The extremes are those of one chain (an invalid y, NaN, is passed over by
    // std::min and std::max; a NaN start stays in every chain).
    const double startY = in.y.number;
    double lows[4] = {startY, startY, startY, startY};
    double highs[4] = {startY, startY, startY, startY};
    int i = length - 2;
    for (; i - 3 >= oldest; i -= 4) {
        for (int k = 0; k < 4; ++k) {
            lows[k] = std::min(lows[k], ys[i - k]);
            highs[k] = std::max(highs[k], ys[i - k]);
        }
    }
    for (; i >= oldest; --i) {
        lows[0] = std::min(lows[0], ys[i]);
        highs[0] = std::max(highs[0], ys[i]);
    }
    *lowest = std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3]));
    *highest = std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3]));
}

int ZCalcWaveTransform::FindCycle(double highThreshold, double lowThreshold, ZCalcPoint& out)
{
    enum State { WaitPeak, InPeak, InTrough, InSecondPeak } state = WaitPeak;
    int firstPeak = -1;
    int trough = -1;
    int secondPeak = -1;
    for (int i = 0; i < Length(); ++i) {
        const double* ys = m_ys.data() + m_first;
        const double y = ys[i];
        if (std::isnan(y))
            continue;
        switch (state) {
        case WaitPeak:
            if (y > highThreshold) {
                firstPeak = i;
                state = InPeak;
            }
            break;
        case InPeak:
            if (y < lowThreshold) {
                trough = i;
                state = InTrough;
            } else if (y > highThreshold && y > ys[firstPeak]) {
                firstPeak = i;
            }
            break;
        case InTrough:
            if (y > highThreshold) {
                secondPeak = i;
                state = InSecondPeak;
            } else if (y < ys[trough]) {
                trough = i;
            }
            break;
        case InSecondPeak:
            if (y > ys[secondPeak]) {
                secondPeak = i;
            } else if (y < highThreshold) {
                const double peakX = WriteCycle(firstPeak, secondPeak, out);
                EraseFront(secondPeak);
                if (peakX > m_start)
                    return kOutput;
                // The cycle lay before the start: scanning goes on from the second peak.
                i = 0;
                firstPeak = 0;
                state = InPeak;
            }
            break;
        }
    }
    return kNoOutput;
}

double ZCalcWaveTransform::WriteCycle(int firstPeak, int secondPeak, ZCalcPoint& out) const
{
    const double* ys = m_ys.data() + m_first;
    const ZCalcPoint peak = m_points[m_first + std::size_t(secondPeak)];
    const ZCalcPoint first = m_points[m_first + std::size_t(firstPeak)];
    out.x = KeepPreviewOnly(peak.x);
    if (FunctionId() == 44) {
        out.y = KeepPreviewOnly(peak.x - first.x);
    } else {
        double sum = 0.0;
        int count = 0;
        for (int k = firstPeak; k <= secondPeak; ++k) {
            if (!std::isnan(ys[k])) {
                sum += ys[k];
                ++count;
            }
        }
        out.y = KeepPreviewOnly(peak.y - (count > 0 ? sum / count : 0.0));
    }
    return peak.x.number;
}

std::unique_ptr<ZCalcFunctionBaseTransform> MakeHistoryTransform(int32_t functionId, const Parameters& p)
{
    int n = 0;
    switch (functionId) {
    case 40: return std::make_unique<ZCalcIntegralTransform>();
    case 41:
        if (!p.Integer(0, &n) || n < 1)
            return nullptr;
        return std::make_unique<ZCalcDerivativeTransform>(n);
    case 43:
    case 64:
        if (!p.Integer(0, &n) || n < 0 || n == std::numeric_limits<int32_t>::max())
            return nullptr;
        return std::make_unique<ZCalcPreviousTransform>(functionId, n);
    case 44:
    case 45:
        if (!p.Has(3))
            return nullptr;
        return std::make_unique<ZCalcWaveTransform>(functionId, p[0] / 100.0, p[1] / 100.0, p[2]);
    case 50:
        if (!p.Integer(0, &n) || n < 1)
            return nullptr;
        return std::make_unique<ZCalcAverageFilterTransform>(n);
    default:
        return nullptr;
    }
}

} // namespace ZCalcTransforms
