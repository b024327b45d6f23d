// The data-set function transforms.
#include "calculator/evaluation/transforms.h"

#include "calculator/evaluation/evaluator.h"
#include "data/repository/calculation_expression.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kTransformTolerance = 1e-9;
constexpr double kLargestMagnitude = 1.7976931348623157e308;

using Status = int;
constexpr Status kOutput = ZCalcTransformStatus::Output;
constexpr Status kNoOutput = ZCalcTransformStatus::NoOutput;
constexpr Status kOutOfOrder = ZCalcTransformStatus::RowsOutOfOrder;

bool ValidLess(const ZDataValue& a, const ZDataValue& b)
{
    return a.IsValid() && b.IsValid() && std::fabs(b.number - a.number) >= kTransformTolerance &&
           a.number < b.number;
}

ZDataValue RealWithFlags(double x, uint32_t header)
{
    return ZDataValue(ZDataValue::Flags(header), x);
}

ZDataValue KeepPreviewOnly(ZDataValue value)
{
    value.header &= ZDataValue::KindMask | ZDataValue::PreviewFlag;
    return value;
}

// --- Point transforms --------------------------------------------------------------------------

class ZCalcTimeofTransform : public ZCalcFunctionTransform {
public:
    ZCalcTimeofTransform() : ZCalcFunctionTransform(56) {}
    bool KeepsRows() const override { return true; }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcTimeofTransform>();
    }
    Status Evaluate(int, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        out.x = in.x;
        out.y = in.x;
        return kOutput;
    }
};

class ZCalcInRangeTransform : public ZCalcFunctionTransform {
public:
    ZCalcInRangeTransform(double low, double high)
        : ZCalcFunctionTransform(55), m_low(low), m_high(high)
    {
    }
    bool KeepsRows() const override { return true; }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcInRangeTransform>(m_low, m_high);
    }
    Status Evaluate(int, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        out.x = in.x;
        if (!in.y.IsValid()) {
            out.y = in.y;
            return kOutput;
        }
        const ZDataValue low(m_low);
        const ZDataValue high(m_high);
        out.y = ZDataValue(!ValidLess(in.y, low) && !ValidLess(high, in.y) ? 1.0 : 0.0);
        return kOutput;
    }

private:
    double m_low;
    double m_high;
};

class ZCalcFilterTransform : public ZCalcFunctionTransform {
public:
    ZCalcFilterTransform(int32_t id, double low, double high)
        : ZCalcFunctionTransform(id), m_low(low), m_high(high)
    {
    }
    bool KeepsRows() const override { return FunctionId() == 47; }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcFilterTransform>(FunctionId(), m_low, m_high);
    }
    Status Evaluate(int, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        out = in;
        const ZDataValue low(m_low);
        const ZDataValue high(m_high);
        const bool below = ValidLess(in.y, low);
        const bool above = ValidLess(high, in.y);
        if (FunctionId() == 48)
            return below || above ? kNoOutput : kOutput;
        if (below)
            out.y = RealWithFlags(m_low, in.y.header);
        else if (above)
            out.y = RealWithFlags(m_high, in.y.header);
        return kOutput;
    }

private:
    double m_low;
    double m_high;
};

class ZCalcTimeFilterTransform : public ZCalcFunctionTransform {
public:
    explicit ZCalcTimeFilterTransform(double start) : ZCalcFunctionTransform(52), m_start(start) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcTimeFilterTransform>(m_start);
    }
    Status Evaluate(int, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (in.x.number <= m_start - kTransformTolerance)
            return kNoOutput;
        out.x = in.x - m_start;
        out.y = in.y;
        return kOutput;
    }

private:
    double m_start;
};

class ZCalcTimeAtValueTransform : public ZCalcFunctionTransform {
public:
    explicit ZCalcTimeAtValueTransform(double value) : ZCalcFunctionTransform(59), m_value(value) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcTimeAtValueTransform>(m_value);
    }
    Status Evaluate(int, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (!in.y.IsValid() || std::fabs(m_value - in.y.number) > std::fabs(m_value * 1e-5))
            return kNoOutput;
        out.x = in.x;
        out.y = in.x;
        return kOutput;
    }

private:
    double m_value;
};

class ZCalcIndexedTransform : public ZCalcFunctionTransform {
public:
    ZCalcIndexedTransform(int32_t id, int targetRow)
        : ZCalcFunctionTransform(id), m_targetRow(targetRow)
    {
    }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcIndexedTransform>(FunctionId(), m_targetRow);
    }
    Status Evaluate(int row, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (row != m_targetRow)
            return kNoOutput;
        out.x = in.x;
        out.y = FunctionId() == 57 ? in.y : in.x;
        return kOutput;
    }

private:
    int m_targetRow;
};

class ZCalcSmoothTransform : public ZCalcFunctionTransform {
public:
    explicit ZCalcSmoothTransform(int span) : ZCalcFunctionTransform(49), m_span(span | 1)
    {
        m_window.SetCapacity(m_span);
        m_kernel.SetMaximumSpan(m_span, ZCalcSmoothingKernel::Polynomial);
    }
    bool PerDataSet(const QUuid&) const override { return true; }
    bool EvaluatesSeries(int) const override { return true; }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcSmoothTransform>(m_span);
    }
    Status EvaluateSeries(uint8_t options, ASTNode* dataNode, ZCalcEvaluationContext* context,
                          const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (!dataNode || !context)
            return kNoOutput;
        const int rows = context->reader ? context->reader->RowCount(context->dataSetId) : 0;
        // A pass starts at row 0: the values held from the last pass may have changed since.
        if (m_kernel.SetSpan(rows) || context->row == 0)
            m_window.Clear();
        int left = 0;
        int right = 0;
        const int row = context->row;
        if (!m_kernel.GetWindow(row, rows, left, right)) {
            out = in;
            return kOutput;
        }
        int from = row - left;
        int to = row + right;
        bool needsValues = true;
        if (m_window.PrepareRange(from, to, needsValues) && needsValues) {
            ZCalcEvaluationContext copy = *context;
            for (int i = from; i <= to; ++i) {
                copy.row = i;
                m_window.Append(i, EvaluateNode(options, dataNode, &copy));
            }
        }
        out.x = in.x;
        ZDataValue smoothed;
        m_kernel.Apply(smoothed, row, left, right, m_window.Values());
        out.y = smoothed;
        return kOutput;
    }
    bool SeriesReach(int& rows) const override
    {
        rows = m_span;
        return true;
    }
    Status EvaluateSeriesRun(int first, int count, int rowCount, const ZDataValue* values,
                             int valuesFirst, const ZCalcPoint* in, ZCalcPoint* out,
                             int* statuses) override
    {
        // The values of the run were read for it: the rows after it read their windows anew.
        m_kernel.SetSpan(rowCount);
        m_window.Clear();
        const int half = m_kernel.Half();
        for (int i = 0; i < count;) {
            const int row = first + i;
            int left = 0;
            int right = 0;
            if (!m_kernel.GetWindow(row, rowCount, left, right)) {
                out[i] = in[i];
                statuses[i++] = kOutput;
                continue;
            }
            const ZDataValue* window = values + (row - left - valuesFirst);
            if (left == half && right == half) {
                // The rows from here on whose windows are whole go through the kernel together.
                int run = 1;
                while (i + run < count && row + run + half <= rowCount - 1)
                    ++run;
                m_run.resize(std::size_t(run));
                m_kernel.ApplyRun(window, 2 * half + 1, window + 2 * half + 1, run - 1,
                                  m_run.data());
                for (int k = 0; k < run; ++k) {
                    out[i + k].x = in[i + k].x;
                    out[i + k].y = m_run[std::size_t(k)];
                    statuses[i + k] = kOutput;
                }
                i += run;
                continue;
            }
            m_edge.assign(window, window + left + right + 1);
            ZDataValue smoothed;
            m_kernel.Apply(smoothed, row, left, right, m_edge);
            out[i].x = in[i].x;
            out[i].y = smoothed;
            statuses[i++] = kOutput;
        }
        return count;
    }
    Status Evaluate(int row, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (row == 0)
            Reset();
        out = in;
        return kOutput;
    }
    void Reset() { m_window.Clear(); }

private:
    int m_span;
    ZCalcSlidingWindow m_window;
    ZCalcSmoothingKernel m_kernel;
    // Scratch of runs: the smoothed rows of whole windows, and a window cut short at an end.
    std::vector<ZDataValue> m_run;
    std::vector<ZDataValue> m_edge;
};

// --- Whole-data family -------------------------------------------------------------------------

class ZCalcFirstTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcFirstTransform() : ZCalcFunctionTransformWD(42) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcFirstTransform>();
    }
    bool RestartRowFor(int row, int* restartRow) const override
    {
        if (row != 0)
            return false;
        *restartRow = 0;
        return true;
    }
    Status Evaluate(int row, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (row == 0) {
            Reset();
            m_first = in.y;
        }
        m_nextRow = row + 1;
        return Accept(in, out);
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        out.x = in.x;
        out.y = m_first;
        return kOutput;
    }
    void Reset() override { m_first = ZDataValue(); }

private:
    ZDataValue m_first;
};

class ZCalcCountTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcCountTransform() : ZCalcFunctionTransformWD(38) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcCountTransform>();
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        ++m_count;
        out.x = in.x;
        out.y = RealWithFlags(double(m_count), in.y.header);
        return kOutput;
    }
    void Reset() override { m_count = 0; }

private:
    int64_t m_count = 0;
};

class ZCalcExtremeTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcExtremeTransform(int32_t id) : ZCalcFunctionTransformWD(id) {}
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        const bool minimum = FunctionId() == 34;
        if (in.y.IsValid() &&
            (!m_held || (minimum ? ValidLess(in.y, m_extreme) : ValidLess(m_extreme, in.y)))) {
            m_extreme = in.y;
            m_held = true;
        }
        out.x = in.x;
        out.y = RealWithFlags(m_held ? m_extreme.number : 0.0, in.y.header);
        return kOutput;
    }
    void Reset() override
    {
        m_held = false;
        m_extreme = ZDataValue();
    }

private:
    bool m_held = false;
    ZDataValue m_extreme;
};

class ZCalcMinimumTransform : public ZCalcExtremeTransform {
public:
    ZCalcMinimumTransform() : ZCalcExtremeTransform(34) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcMinimumTransform>();
    }
};

class ZCalcMaximumTransform : public ZCalcExtremeTransform {
public:
    ZCalcMaximumTransform() : ZCalcExtremeTransform(35) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcMaximumTransform>();
    }
};

// Adds a value to a running sum: an empty value empties the sum, an imaginary one is skipped.
void AddToSum(ZDataValue& sum, const ZDataValue& y)
{
    if (!y.IsImaginary())
        sum = sum + y;
}

class ZCalcSumTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcSumTransform() : ZCalcFunctionTransformWD(39) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcSumTransform>();
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        AddToSum(m_sum, in.y);
        out.x = in.x;
        out.y = m_sum;
        return kOutput;
    }
    // Every row has an output. The sum is carried in a local over the run: kept in the member,
    // each row's sum would be stored and read back before the next row could add to it.
    int EvaluateRun(int first, int count, const ZCalcPoint* in, ZCalcPoint* out,
                    int* statuses) override
    {
        if (!StartRun(first))
            return 0;
        ZDataValue sum = m_sum;
        for (int i = 0; i < count; ++i) {
            AddToSum(sum, in[i].y);
            out[i].x = in[i].x;
            out[i].y = sum;
            statuses[i] = kOutput;
        }
        m_sum = sum;
        m_nextRow = first + count;
        return count;
    }
    void Reset() override { m_sum = ZDataValue(0.0); }

private:
    ZDataValue m_sum{0.0};
};

class ZCalcAverageTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcAverageTransform() : ZCalcFunctionTransformWD(36) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcAverageTransform>();
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        ++m_count;
        AddToSum(m_sum, in.y);
        out.x = in.x;
        out.y = m_sum / double(m_count);
        return kOutput;
    }
    // As the sum's run: the count and sum are carried in locals over the run.
    int EvaluateRun(int first, int count, const ZCalcPoint* in, ZCalcPoint* out,
                    int* statuses) override
    {
        if (!StartRun(first))
            return 0;
        int64_t rows = m_count;
        ZDataValue sum = m_sum;
        for (int i = 0; i < count; ++i) {
            ++rows;
            AddToSum(sum, in[i].y);
            out[i].x = in[i].x;
            out[i].y = sum / double(rows);
            statuses[i] = kOutput;
        }
        m_count = rows;
        m_sum = sum;
        m_nextRow = first + count;
        return count;
    }
    void Reset() override
    {
        m_count = 0;
        m_sum = ZDataValue(0.0);
    }

private:
    int64_t m_count = 0;
    ZDataValue m_sum{0.0};
};

class ZCalcStandardDeviationTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcStandardDeviationTransform() : ZCalcFunctionTransformWD(37) {}
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcStandardDeviationTransform>();
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        ++m_count;
        AddToSum(m_sum, in.y);
        m_squares = m_squares + in.y * in.y;
        out.x = in.x;
        if (m_count < 2) {
            out.y = RealWithFlags(0.0, in.y.header);
            return kOutput;
        }
        const double n = double(m_count);
        const ZDataValue radicand = (m_squares - m_sum * m_sum / n) / (n - 1.0);
        if (radicand.IsEmpty()) {
            out.y = radicand;
        } else if (radicand.number < 0.0) {
            out.y = radicand;
            out.y.header = ZDataValue::Flags(radicand.header) | ZDataValue::KindImaginary;
            out.y.number = std::sqrt(-radicand.number);
        } else {
            out.y = RealWithFlags(std::sqrt(radicand.number), radicand.header);
        }
        return kOutput;
    }
    void Reset() override
    {
        m_count = 0;
        m_sum = ZDataValue(0.0);
        m_squares = ZDataValue(0.0);
    }

private:
    int64_t m_count = 0;
    ZDataValue m_sum{0.0};
    ZDataValue m_squares{0.0};
};

class ZCalcPeakAmpTransform : public ZCalcFunctionTransformWD {
public:
    explicit ZCalcPeakAmpTransform(double period) : ZCalcFunctionTransformWD(46), m_period(period)
    {
    }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcPeakAmpTransform>(m_period);
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (in.y.IsValid()) {
            const double y = in.y.number;
            m_min = std::min(m_min, y);
            m_max = std::max(m_max, y);
        }
        if (!(m_period <= in.x.number - m_lastX))
            return kNoOutput;
        out.x = in.x;
        out.y = ZDataValue((m_max - m_min) * 0.5);
        m_lastX = in.x.number;
        m_min = kLargestMagnitude;
        m_max = -kLargestMagnitude;
        return kOutput;
    }
    void Reset() override
    {
        m_lastX = 0.0;
        m_min = kLargestMagnitude;
        m_max = -kLargestMagnitude;
    }

private:
    double m_period;
    double m_lastX = 0.0;
    double m_min = kLargestMagnitude;
    double m_max = -kLargestMagnitude;
};

class ZCalcChangeFilterTransform : public ZCalcFunctionTransformWD {
public:
    explicit ZCalcChangeFilterTransform(double threshold)
        : ZCalcFunctionTransformWD(51),
          m_threshold(threshold == 0.0 ? 2.220446049250313e-16 : std::fabs(threshold))
    {
    }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        return std::make_unique<ZCalcChangeFilterTransform>(m_threshold);
    }
    Status Accept(const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (m_havePassed) {
            const ZDataValue difference = in.y - m_lastPassed;
            const double change = difference.Kind() == ZDataValue::KindReal
                                      ? std::fabs(difference.number)
                                      : 0.0;
            if (!(change > m_threshold))
                return kNoOutput;
        }
        m_havePassed = true;
        m_lastPassed = in.y;
        out = in;
        return kOutput;
    }
    void Reset() override
    {
        m_havePassed = false;
        m_lastPassed = ZDataValue();
    }

private:
    double m_threshold;
    bool m_havePassed = false;
    ZDataValue m_lastPassed;
};

// --- History family ----------------------------------------------------------------------------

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
        const double y = in.y.number;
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
    ZDerivativeCalculator m_calculator;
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

// --- History ------------------------------------------------------------------------------------

void ZCalcPointHistory::MoveToFront()
{
    m_entries.erase(m_entries.begin(), m_entries.begin() + m_first);
    m_first = 0;
}

void ZCalcPointHistory::PushGrow(const ZCalcPoint& point)
{
    Append(point.x, point.y, point.x);
    m_span = Length();
}

void ZCalcPointHistory::EraseFront(int index)
{
    m_first += std::clamp(index, 0, Length());
}

void ZCalcPointHistory::SetSpan(int span)
{
    Clear();
    m_span = span;
}

// --- Families -----------------------------------------------------------------------------------

bool ZCalcFunctionTransformWD::RestartRowFor(int row, int* restartRow) const
{
    if (m_nextRow < 1 || row >= m_nextRow)
        return false;
    *restartRow = 0;
    return true;
}

int ZCalcFunctionTransformWD::Evaluate(int row, const ZCalcPoint& in, ZCalcPoint& out)
{
    if (row == 0)
        Reset();
    else if (row != m_nextRow)
        return kOutOfOrder;
    m_nextRow = row + 1;
    return Accept(in, out);
}

ZCalcFunctionTransformWHP::ZCalcFunctionTransformWHP(int32_t functionId, int span)
    : ZCalcFunctionBaseTransform(functionId), m_span(span)
{
    m_history.SetSpan(span);
}

int ZCalcFunctionTransformWHP::EvaluateWithIndependent(int row, const ZDataValue& x,
                                                       const ZCalcPoint& in, ZCalcPoint& out)
{
    if (!CheckRow(row))
        return kOutOfOrder;
    return AcceptWithIndependent(x, in, out);
}

int ZCalcFunctionTransformWHP::Evaluate(int row, const ZCalcPoint& in, ZCalcPoint& out)
{
    if (!CheckRow(row))
        return kOutOfOrder;
    return Accept(in, out);
}

int ZCalcFunctionTransformWHP::AcceptWithIndependent(const ZDataValue& x, const ZCalcPoint& in,
                                                     ZCalcPoint& out)
{
    (void)x;
    return Accept(in, out);
}

void ZCalcFunctionTransformWHP::Reset()
{
    m_history.SetSpan(m_span);
}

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
    Push(in);
    // A signal that never completes a cycle (a flat one) would otherwise be rescanned from its
    // first point on every row.
    if (Length() > kMaxWaveHistory)
        EraseFront(Length() - kMaxWaveHistory);
    const int length = Length();
    if (length == 1) {
        m_startX = in.x.number;
        return kNoOutput;
    }
    if (in.x.number - m_startX < m_start)
        return kNoOutput;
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
    const double mn = std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3]));
    const double mx = std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3]));
    // Without any swing no peak can pass the thresholds.
    if (!(mx > mn))
        return kNoOutput;
    const double highThreshold = mx - (mx - mn) * m_high;
    const double lowThreshold = mn + (mx - mn) * m_low;

    enum State { WaitPeak, InPeak, InTrough, InSecondPeak } state = WaitPeak;
    int firstPeak = -1;
    int trough = -1;
    int secondPeak = -1;
    for (int i = 0; i < Length(); ++i) {
        ys = m_ys.data() + m_first;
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
                EraseFront(secondPeak);
                if (peak.x.number > m_start)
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

std::unique_ptr<ZCalcFunctionBaseTransform> MakeTransform(int32_t functionId,
                                                          const double* p, int count)
{
    auto integer = [&](int index, int* value) {
        if (index >= count || !std::isfinite(p[index]))
            return false;
        const double t = std::trunc(p[index]);
        if (t < double(std::numeric_limits<int32_t>::min()) ||
            t > double(std::numeric_limits<int32_t>::max()))
            return false;
        *value = int(t);
        return true;
    };
    auto need = [&](int n) { return count >= n; };
    int n = 0;
    switch (functionId) {
    case 34: return std::make_unique<ZCalcMinimumTransform>();
    case 35: return std::make_unique<ZCalcMaximumTransform>();
    case 36: return std::make_unique<ZCalcAverageTransform>();
    case 37: return std::make_unique<ZCalcStandardDeviationTransform>();
    case 38: return std::make_unique<ZCalcCountTransform>();
    case 39: return std::make_unique<ZCalcSumTransform>();
    case 40: return std::make_unique<ZCalcIntegralTransform>();
    case 41:
        if (!integer(0, &n) || n < 1)
            return nullptr;
        return std::make_unique<ZCalcDerivativeTransform>(n);
    case 42: return std::make_unique<ZCalcFirstTransform>();
    case 43:
    case 64:
        if (!integer(0, &n) || n < 0 || n == std::numeric_limits<int32_t>::max())
            return nullptr;
        return std::make_unique<ZCalcPreviousTransform>(functionId, n);
    case 44:
    case 45:
        if (!need(3))
            return nullptr;
        return std::make_unique<ZCalcWaveTransform>(functionId, p[0] / 100.0, p[1] / 100.0, p[2]);
    case 46:
        if (!need(1))
            return nullptr;
        return std::make_unique<ZCalcPeakAmpTransform>(p[0]);
    case 47:
    case 48:
        if (!need(2))
            return nullptr;
        return std::make_unique<ZCalcFilterTransform>(functionId, p[0], p[1]);
    case 49:
        if (!integer(0, &n) || n < 1)
            return nullptr;
        return std::make_unique<ZCalcSmoothTransform>(n);
    case 50:
        if (!integer(0, &n) || n < 1)
            return nullptr;
        return std::make_unique<ZCalcAverageFilterTransform>(n);
    case 51:
        if (!need(1))
            return nullptr;
        return std::make_unique<ZCalcChangeFilterTransform>(p[0]);
    case 52:
        if (!need(1))
            return nullptr;
        return std::make_unique<ZCalcTimeFilterTransform>(p[0]);
    case 55:
        if (!need(2))
            return nullptr;
        return std::make_unique<ZCalcInRangeTransform>(p[0], p[1]);
    case 56: return std::make_unique<ZCalcTimeofTransform>();
    case 57:
    case 58:
        if (!integer(0, &n))
            return nullptr;
        return std::make_unique<ZCalcIndexedTransform>(functionId, n - 1);
    case 59:
        if (!need(1))
            return nullptr;
        return std::make_unique<ZCalcTimeAtValueTransform>(p[0]);
    default:
        return nullptr;
    }
}
