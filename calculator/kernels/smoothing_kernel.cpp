// Weights and application of the smoothing kernel, and the row cache of the sliding window.
#include "calculator/kernels/smoothing_kernel.h"

#include "calculator/kernels/savitzky_golay.h"

#include <algorithm>
#include <cmath>

ZCalcSmoothingKernel::ZCalcSmoothingKernel()
{
    EnsureCapacity(m_maximumSpan);
    ComputeWeights(m_weights.data() + m_centre, m_span, m_half, m_half);
    m_hasWeights = true;
}

void ZCalcSmoothingKernel::EnsureCapacity(int span)
{
    const std::size_t needed = 2 * static_cast<std::size_t>((span | 1) + 2);
    if (m_weights.size() < needed)
        m_weights.resize(needed, 0.0);
    // The scratch area for windows cut short at the ends lies below the centred weights.
    m_centre = static_cast<int>(m_weights.size() / 2);
}

bool ZCalcSmoothingKernel::SetMaximumSpan(int span, int mode)
{
    if (span < 2)
        return false;
    if (span == m_maximumSpan && mode == m_mode && m_hasWeights)
        return true;
    if (mode != m_mode)
        m_hasWeights = false; // same span, other weights
    if (span > m_maximumSpan)
        EnsureCapacity(span);
    m_maximumSpan = span;
    m_mode = mode;
    Configure(span);
    return true;
}

bool ZCalcSmoothingKernel::SetSpan(int rowCount)
{
    const int maximum = m_maximumSpan;
    int span = m_span;
    if (rowCount >= maximum) {
        if (rowCount == maximum && maximum % 2 == 0)
            span = maximum - 1;
        else if (m_span != maximum)
            span = maximum;
        else
            return false;
    } else if (m_mode == Polynomial) {
        if (rowCount <= 2)
            return false;
        span = rowCount % 2 != 0 ? rowCount : rowCount - 1;
    } else {
        if (rowCount < 2)
            return false;
        span = rowCount;
    }
    return Configure(span);
}

bool ZCalcSmoothingKernel::Configure(int span)
{
    if (span == m_span && m_hasWeights)
        return false;
    EnsureCapacity(std::max(span, m_maximumSpan));
    m_span = span;
    m_window = span | 1;
    m_half = span >> 1;
    ComputeWeights(m_weights.data() + m_centre, span, m_half, m_half);
    m_hasWeights = true;
    return true;
}

void ZCalcSmoothingKernel::ComputeWeights(double* weights, int span, int nl, int nr) const
{
    if (m_mode == MovingAverage) {
        const double n = span;
        if (span % 2 != 0) {
            std::fill(weights, weights + span, 1.0 / n);
        } else {
            std::fill(weights, weights + span + 1, 1.0 / n);
            weights[0] = weights[span] = 1.0 / (2.0 * n);
        }
        return;
    }
    if (span % 2 != 0) {
        SavitzkyGolayCoefficients(weights, span, nl, nr, 0, m_degree);
        return;
    }
    // An even span: the weights of one point more, with the outermost points weighed down so the
    // window acts as if it were one point shorter.
    const int points = span + 1;
    SavitzkyGolayCoefficients(weights, points, nl, nr, 0, m_degree);
    const int leftmost = 1 + nl;
    const int rightmost = points - nr + 1;
    const double n = span;
    double removed = 0.0;
    int keepA = 0;
    int keepB = 0;
    if (nl == 0) {
        removed = weights[rightmost];
        weights[rightmost] = 0.0;
        keepA = keepB = rightmost;
    } else if (nr == 0) {
        removed = weights[leftmost];
        weights[leftmost] = 0.0;
        keepA = keepB = leftmost;
    } else {
        removed =
            (nr / n) * std::fabs(weights[rightmost]) + (nl / n) * std::fabs(weights[leftmost]);
        weights[leftmost] *= 1.0 - nl / n;
        weights[rightmost] *= 1.0 - nr / n;
        keepA = leftmost;
        keepB = rightmost;
    }
    const double factor = 1.0 / (1.0 - removed);
    for (int k = 1; k <= points; ++k) {
        if (k != keepA && k != keepB)
            weights[k] *= factor;
    }
}

bool ZCalcSmoothingKernel::GetWindow(int row, int rowCount, int& left, int& right) const
{
    const int window = m_mode == Polynomial ? (m_span | 1) : m_span;
    if (rowCount < window || rowCount < 2 * m_half + 1)
        return false;
    ShiftWindowInwards(row, rowCount, m_half, left, right);
    return true;
}

namespace {

// Set and not imaginary: what the values' own arithmetic takes for a real number.
bool KernelIsRealLike(std::uint32_t header)
{
    const std::uint32_t kind = header & ZDataValue::KindMask;
    return kind != ZDataValue::KindEmpty && kind != ZDataValue::KindImaginary;
}

} // namespace

ZDataValue ZCalcSmoothingKernel::Apply(ZDataValue& out, int /*row*/, int left, int right,
                                       const std::vector<ZDataValue>& values)
{
    const int count = left + right + 1;
    if (left < 0 || right < 0 || static_cast<int>(values.size()) != count ||
        count != 2 * m_half + 1) {
        out = ZDataValue(0.0);
        return out;
    }

    ZDataValue sum;
    const ZDataValue* centre = nullptr;
    if (m_mode == MovingAverage) {
        const double* w = m_weights.data() + m_centre;
        centre = &values[count / 2];
        sum = values[0] * w[0];
        for (int i = 1; i < count; ++i)
            sum += values[i] * w[i];
    } else {
        const double* w = m_weights.data() + m_centre;
        if (left != right) {
            w = m_weights.data();
            ComputeWeights(m_weights.data(), m_span, left, right);
        }
        centre = &values[left];
        // A window of real values (the common case) sums plain numbers in the order the values'
        // own arithmetic would, with the attributes of every value; others take that arithmetic.
        std::uint32_t attributes = 0;
        bool real = true;
        for (const ZDataValue& value : values) {
            real = real && KernelIsRealLike(value.header);
            attributes |= ZDataValue::Flags(value.header);
        }
        if (real) {
            double plain = values[left].number * w[1];
            for (int i = 1; i <= left; ++i)
                plain += values[left - i].number * w[1 + i];
            for (int k = 1; k <= right; ++k)
                plain += values[left + k].number * w[m_window - k + 1];
            sum = ZDataValue(attributes, plain);
        } else {
            sum = values[left] * w[1];
            for (int i = 1; i <= left; ++i)
                sum += values[left - i] * w[1 + i];
            for (int k = 1; k <= right; ++k)
                sum += values[left + k] * w[m_window - k + 1];
        }
    }
    sum.header = sum.Kind() | (ZDataValue::Flags(sum.header) & ZDataValue::Flags(centre->header));
    out = sum;
    return out;
}

namespace {

// Rows smoothed together: a fixed count lets the compiler turn the weight passes into vector code
// without a scalar remainder, and the sums stay in the first-level cache.
constexpr int kKernelRunChunk = 256;

} // namespace

bool ZCalcSmoothingKernel::ApplyRun(const ZDataValue* held, int heldCount,
                                    const ZDataValue* following, int followingCount,
                                    ZDataValue* out)
{
    const int half = m_half;
    const int window = 2 * half + 1;
    if (m_mode != Polynomial || heldCount != window || followingCount < 0)
        return false;
    const int total = heldCount + followingCount;
    const int outputs = followingCount + 1;
    const int chunks = (outputs + kKernelRunChunk - 1) / kKernelRunChunk;
    const std::size_t padded = std::size_t(chunks) * kKernelRunChunk + std::size_t(window - 1);

    // The plain numbers and headers of the whole run first: out may be the inputs' own storage.
    if (m_runNumbers.size() < padded)
        m_runNumbers.resize(padded);
    if (m_runHeaders.size() < std::size_t(total))
        m_runHeaders.resize(std::size_t(total));
    m_runBlanks.clear();
    double* numbers = m_runNumbers.data();
    std::uint32_t* headers = m_runHeaders.data();
    const auto take = [&](const ZDataValue* values, int count, int at) {
        for (int i = 0; i < count; ++i) {
            const ZDataValue v = values[i];
            numbers[at + i] = v.number;
            headers[at + i] = v.header;
            // An empty or imaginary value empties every window that holds it.
            if (!KernelIsRealLike(v.header))
                m_runBlanks.push_back(at + i);
        }
    };
    take(held, heldCount, 0);
    take(following, followingCount, heldCount);
    std::fill(numbers + total, numbers + padded, 0.0);

    // The sum of each window in Apply's order: the centre, the left neighbours outwards, then the
    // right neighbours outwards. Each pass adds one term to every row of the chunk, so the order
    // within a row, and with it every rounding, is Apply's.
    const double* w = m_weights.data() + m_centre;
    double sums[kKernelRunChunk];
    for (int base = 0; base < outputs; base += kKernelRunChunk) {
        const double* x = numbers + base + half; // x[j] is the centre of output base + j
        const double centre = w[1];
        for (int j = 0; j < kKernelRunChunk; ++j)
            sums[j] = x[j] * centre;
        for (int i = 1; i <= half; ++i) {
            const double weight = w[1 + i];
            const double* neighbours = x - i;
            for (int j = 0; j < kKernelRunChunk; ++j)
                sums[j] += neighbours[j] * weight;
        }
        for (int k = 1; k <= half; ++k) {
            const double weight = w[m_window - k + 1];
            const double* neighbours = x + k;
            for (int j = 0; j < kKernelRunChunk; ++j)
                sums[j] += neighbours[j] * weight;
        }
        const int count = std::min(kKernelRunChunk, outputs - base);
        for (int j = 0; j < count; ++j) {
            ZDataValue& result = out[base + j];
            result.header = ZDataValue::Flags(headers[base + j + half]) | ZDataValue::KindReal;
            result.number = sums[j];
        }
    }
    for (const int blank : m_runBlanks) {
        const int last = std::min(blank, outputs - 1);
        for (int i = std::max(0, blank - 2 * half); i <= last; ++i)
            out[i].Clear();
    }
    return true;
}

void ZCalcSlidingWindow::SetCapacity(int capacity)
{
    Clear();
    m_capacity = std::max(capacity, 0);
    m_values.reserve(static_cast<std::size_t>(m_capacity));
}

bool ZCalcSlidingWindow::PrepareRange(int& from, int& to, bool& needsValues)
{
    if (to < from || static_cast<long long>(to) - from + 1 > m_capacity)
        return false;
    needsValues = true;
    const int count = Count();
    if (count == 0)
        return true;
    const int end = m_first + count; // one past the last held row
    if (count == m_capacity) {
        if (from == m_first && to == end - 1) {
            needsValues = false;
            return true;
        }
        if (from == m_first + 1 && to == end) {
            from = to;
            return true;
        }
    } else {
        if (from == m_first && to >= end) {
            from = end;
            return true;
        }
        if (m_first < from && from < end) {
            m_values.erase(m_values.begin(), m_values.begin() + (from - m_first));
            m_first = from;
            from = end;
            needsValues = from <= to;
            return true;
        }
    }
    Clear();
    return true;
}

bool ZCalcSlidingWindow::Append(int row, const ZDataValue& value)
{
    return AppendValues(row, &value, 1);
}

bool ZCalcSlidingWindow::AppendValues(int row, const ZDataValue* values, int count)
{
    if (count < 0 || count > m_capacity)
        return false;
    if (m_values.empty()) {
        m_first = row;
    } else if (row != m_first + Count()) {
        return false;
    }
    const int overflow = Count() + count - m_capacity;
    if (overflow > 0) {
        m_values.erase(m_values.begin(), m_values.begin() + overflow);
        m_first += overflow;
    }
    m_values.insert(m_values.end(), values, values + count);
    return true;
}
