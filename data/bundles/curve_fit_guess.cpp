// Initial guesses of the curve-fit models, and the frequency and phase estimators of the
// periodic models.
#include "data/bundles/curve_fit_guess.h"

#include "data/bundles/real_fft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <vector>

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double HalfPi = 1.5707963267948966;
constexpr double ThreeHalfPi = 4.71238898038469;
constexpr double TwoPi = 6.283185307179586;
constexpr double kGuessLargest = std::numeric_limits<double>::max();
constexpr unsigned LargestFftCount = 4096;

bool FuzzyEqual(double a, double b)
{
    return std::fabs(a - b) < 1e-9;
}

// The stretch of points the phase scan walks: from the run of points at one end of the x range
// to the run at the other, in index order. dir tells whether x grows (1) or falls (-1) along the
// way.
struct PhaseScanRange {
    int start = 0;
    int end = 0;
    int dir = 1;
};

// Finds the scan range of n points; false when the points span no x range to scan.
bool FindPhaseScanRange(const double* x, int n, double xMin, double xMax, PhaseScanRange& range)
{
    int iMin = 0;
    int iMax = 0;
    for (int i = 1; i < n; ++i) {
        if (x[i] == xMin)
            iMin = i;
        if (x[i] == xMax)
            iMax = i;
    }
    if (iMin == iMax)
        return false;

    const int dir = iMin < iMax ? 1 : -1;
    int start = dir > 0 ? iMin : iMax;
    int end = dir > 0 ? iMax : iMin;
    const double startX = dir > 0 ? xMin : xMax;
    const double endX = dir > 0 ? xMax : xMin;
    while (start + 1 < n && FuzzyEqual(x[start + 1], startX))
        ++start;
    while (end - 1 > start && FuzzyEqual(x[end - 1], endX))
        --end;
    if (start >= n - 1 || start >= end)
        return false;
    range.start = start;
    range.end = end;
    range.dir = dir;
    return true;
}

// What the phase scan found: where the data first came back to its starting level (a full
// period), the first clear extreme (largest or smallest distance from the mid-range), and the
// first clear trend of the data.
struct PhaseScanResult {
    bool crossed = false;
    double crossing = 0.0;
    bool maxFound = false;
    int iLargest = 0;
    bool minFound = false;
    int iSmallest = 0;
    int direction = 0;
};

// One walk along the scan range comparing each point with the one w points before it. Three
// things are followed at each point, in this order: the trend, the returns of the data to its
// starting level, and the distance from the mid-range. The walk stops once a period and an
// extreme are both known.
class PhaseExtremeScan {
public:
    PhaseExtremeScan(const double* x, const double* y, int n, double yMid,
                     const PhaseScanRange& range)
        : m_x(x), m_y(y), m_n(n), m_yMid(yMid), m_range(range),
          m_w(std::max(2, static_cast<int>(std::trunc(std::pow(n, 0.3333333333333333))) - 1)),
          m_t(m_w / 2 > 2 ? m_w / 2 : 2), m_y0(y[range.start]), m_closestIndex(range.start),
          m_smallestDeviation(std::fabs(m_y0 - yMid)), m_previousDeviation(m_y0 - yMid)
    {
        m_found.iLargest = range.start;
        m_found.iSmallest = range.start;
        if (range.start + m_w <= range.end) {
            m_previousX = x[range.start + m_w - 1];
            m_previousDy = y[range.start + m_w - 1] - m_y0;
        }
    }

    PhaseScanResult Run()
    {
        for (int k = m_range.start + m_w; k <= m_range.end; ++k) {
            if (FuzzyEqual(m_x[k], m_previousX) || (m_x[k] - m_previousX) * m_range.dir < 0)
                continue;
            FollowTrend(k);
            FollowReturnsToStart(k);
            FollowDistanceFromMid(k);
            m_previousX = m_x[k];
            if (m_found.crossed && (m_found.maxFound || m_found.minFound))
                break;
        }
        if (!m_found.crossed && m_away && m_returns == 1) {
            m_found.crossed = true;
            m_found.crossing = CrossingAt(m_closestIndex);
        }
        return m_found;
    }

private:
    // The trend is the sum of the signs of the last w + 1 steps; the first trend beyond t sets
    // the direction, and a later one against it marks the reversal.
    void FollowTrend(int k)
    {
        if (static_cast<int>(m_signs.size()) > m_w) {
            m_trend -= m_signs.front();
            m_signs.pop_front();
        }
        const int sign = m_y[k] > m_y[k - m_w] ? 1 : (m_y[k] < m_y[k - m_w] ? -1 : 0);
        m_signs.push_back(sign);
        m_trend += sign;

        int& direction = m_found.direction;
        if (m_reversed)
            return;
        if (std::abs(m_trend) > m_t) {
            if (direction == 0)
                direction = m_trend;
            m_reversed = m_trend * direction < 0;
        } else if (k == m_n - 1 && direction == 0) {
            direction = m_trend;
        }
    }

    // The point closest to the starting level since the data last went away from it; the
    // second return, once an extreme is known, gives the crossing that ends a period.
    void FollowReturnsToStart(int k)
    {
        const double dy = m_y[k] - m_y0;
        if (!m_found.crossed && std::fabs(dy) <= m_closest) {
            m_closest = std::fabs(dy);
            m_closestIndex = k;
            m_sinceClosest = 0;
        } else {
            ++m_sinceClosest;
            if (m_sinceClosest > m_t && m_away) {
                ++m_returns;
                if (m_returns < 2) {
                    m_away = false;
                    m_closest = kGuessLargest;
                } else if (m_found.maxFound || m_found.minFound) {
                    m_found.crossed = true;
                    m_found.crossing = CrossingAt(m_closestIndex);
                }
            }
        }
        if ((dy * m_previousDy < 0 || (m_previousDy == 0 && dy != 0)) && m_found.direction != 0)
            m_away = true;
        m_previousDy = dy;
    }

    // The largest distance from the mid-range counts as found once the trend has reversed and
    // t points passed without a larger one; the smallest once the data has crossed the
    // mid-range and t points passed without a smaller one.
    void FollowDistanceFromMid(int k)
    {
        const double dm = m_y[k] - m_yMid;
        if (!m_found.maxFound && std::fabs(dm) >= m_largestDeviation) {
            m_largestDeviation = std::fabs(dm);
            m_found.iLargest = k;
            m_sinceLargest = 0;
        } else {
            ++m_sinceLargest;
            if (!m_found.minFound && m_sinceLargest > m_t && m_reversed)
                m_found.maxFound = true;
        }
        if (!m_found.minFound && std::fabs(dm) <= m_smallestDeviation) {
            m_smallestDeviation = std::fabs(dm);
            m_found.iSmallest = k;
            m_sinceSmallest = 0;
        } else {
            ++m_sinceSmallest;
            if (!m_found.maxFound && m_sinceSmallest > m_t && m_passedMid)
                m_found.minFound = true;
        }
        const bool crossesMid =
            dm * m_previousDeviation < 0 || (m_previousDeviation == 0 && dm != 0);
        if (crossesMid && m_found.direction != 0)
            m_passedMid = true;
        m_previousDeviation = dm;
    }

    // Where the segment ending at point i reaches the starting level.
    double CrossingAt(int i) const
    {
        const double rise = m_y[i] - m_y[i - 1];
        if (rise == 0.0)
            return m_x[i];
        return m_x[i - 1] + (m_x[i] - m_x[i - 1]) * (m_y0 - m_y[i - 1]) / rise;
    }

    const double* m_x;
    const double* m_y;
    const int m_n;
    const double m_yMid;
    const PhaseScanRange m_range;
    const int m_w; // the window: each point is compared with the one w before it
    const int m_t; // how many steps make a trend, or make an extreme clear
    const double m_y0;
    PhaseScanResult m_found;

    std::deque<int> m_signs;
    int m_trend = 0;
    bool m_reversed = false;

    double m_closest = kGuessLargest;
    int m_closestIndex;
    int m_sinceClosest = 0;
    bool m_away = false; // the data crossed the starting level since the last return
    int m_returns = 0;
    double m_previousDy = 0.0;

    double m_largestDeviation = 0.0;
    int m_sinceLargest = 0;
    double m_smallestDeviation;
    int m_sinceSmallest = 0;
    bool m_passedMid = false; // the data crossed the mid-range since the trend was known
    double m_previousDeviation;
    double m_previousX = 0.0;
};

// The phase that puts the first extreme the scan found where a sine has it: a maximum (or a
// minimum, when the trend fell) at a quarter turn, a mid-range crossing at a whole or half turn.
double PhaseOfFirstExtreme(const double* x, int start, const PhaseScanResult& found, double omega)
{
    if (!(omega > 0.0))
        return 0.0;
    if (found.maxFound) {
        const double c = found.direction > 0 ? HalfPi : ThreeHalfPi;
        return c - omega * (x[found.iLargest] - x[start]);
    }
    if (found.minFound) {
        const double c = found.direction > 0 ? TwoPi : Pi;
        return c - omega * (x[found.iSmallest] - x[start]);
    }
    return 0.0;
}

class Guesser {
public:
    Guesser(const CurveFitSamples& samples, CurveFitParameters& parameters)
        : m_samples(samples), m_parameters(parameters)
    {
    }

    bool Wants(std::size_t k) const { return k < m_parameters.size() && m_parameters[k].guess; }
    void Set(std::size_t k, double value)
    {
        if (Wants(k))
            m_parameters[k].value = value;
    }
    double Value(std::size_t k) const
    {
        return k < m_parameters.size() ? m_parameters[k].value : 0.0;
    }

    void Sine(std::size_t amplitude, std::size_t offset, std::size_t frequency, std::size_t phase)
    {
        const CurveFitSamples& s = m_samples;
        const bool periodic = Wants(frequency) || Wants(phase);
        if (periodic && s.count > 2) {
            const double omega = EstimateFrequencyByFft(s.y, s.count, std::fabs(s.x[1] - s.x[0]));
            if (omega != 0.0)
                Set(frequency, omega);
        }
        Set(amplitude, (s.yMax - s.yMin) * 0.5);
        Set(offset, s.midY);
        if (periodic) {
            double omega = Value(frequency);
            Set(phase, EstimatePhase(s.x, s.y, s.count, s.xMin, s.xMax, s.midY, omega));
        }
    }

    void CosineSquared()
    {
        const CurveFitSamples& s = m_samples;
        Set(1, s.yMax - s.yMin);
        Set(0, s.yMin);
        if (Wants(2) || Wants(3)) {
            double omega = 0.0;
            const double phase = EstimatePhase(s.x, s.y, s.count, s.xMin, s.xMax, s.midY, omega);
            Set(3, phase - HalfPi);
            // cos² oscillates at twice the frequency of its cosine.
            Set(2, omega * 0.5);
        }
    }

private:
    const CurveFitSamples& m_samples;
    CurveFitParameters& m_parameters;
};

} // namespace

void ApplyInitialGuesses(unsigned type, const CurveFitSamples& samples,
                         CurveFitParameters& parameters)
{
    Guesser guess(samples, parameters);
    switch (type) {
    case CurveFitInverseSquare:
    case CurveFitInverseNth:
        guess.Set(0, samples.meanY);
        break;
    case CurveFitInverseExponential:
        guess.Set(0, samples.yMin + samples.yMax);
        guess.Set(1, -samples.yMax);
        break;
    case CurveFitSine:
        guess.Sine(1, 0, 2, 3);
        break;
    case CurveFitGaussian:
        guess.Set(1, samples.meanX);
        guess.Set(2, samples.sdX);
        break;
    case CurveFitGaussianNormalized:
        guess.Set(0, samples.meanX);
        guess.Set(2, samples.sdX);
        break;
    case CurveFitSineDamped:
        guess.Sine(0, 4, 2, 3);
        break;
    case CurveFitCosineSquared:
        guess.CosineSquared();
        break;
    default:
        break;
    }
}

double EstimateFrequencyByFft(const double* y, unsigned n, double dx)
{
    if (!y || n == 0 || dx == 0.0)
        return 0.0;
    unsigned count = 1;
    while (count < LargestFftCount && 2 * count <= n)
        count *= 2;
    if (count < 4)
        return 0.0;

    // The transform reads positions 1 … N; position 0 receives the peak.
    std::vector<double> buffer(count + 1, 0.0);
    for (unsigned i = 0; i < count; ++i)
        buffer[i + 1] = y[i];
    RealFft(buffer.data(), static_cast<int>(count));
    const double peak = buffer[0];
    return TwoPi * (peak - 1.0) / (count * dx);
}

double EstimatePhase(const double* x, const double* y, unsigned count, double xMin, double xMax,
                     double yMid, double& omega)
{
    const int n = static_cast<int>(count);
    if (n <= 6)
        return 0.0;
    PhaseScanRange range;
    if (!FindPhaseScanRange(x, n, xMin, xMax, range))
        return 0.0;

    const PhaseScanResult found = PhaseExtremeScan(x, y, n, yMid, range).Run();
    if (omega == 0.0) {
        if (found.crossed)
            omega = TwoPi / std::fabs(found.crossing - x[range.start]);
        else
            omega = EstimateFrequencyByFft(y, count, std::fabs(x[n - 1] - x[range.start]) / n);
    }
    return PhaseOfFirstExtreme(x, range.start, found, omega);
}
