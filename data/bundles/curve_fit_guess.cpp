// Initial guesses of the curve-fit models, and the frequency and phase estimators of the
// periodic models.
#include "data/bundles/curve_fit_guess.h"

#include "data/bundles/real_fft.h"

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

    int iMin = 0;
    int iMax = 0;
    for (int i = 1; i < n; ++i) {
        if (x[i] == xMin)
            iMin = i;
        if (x[i] == xMax)
            iMax = i;
    }
    if (iMin == iMax)
        return 0.0;

    // Scan from the run at one end of the x range to the run at the other, in index order;
    // dir tells whether x grows or falls along the way.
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
        return 0.0;

    const int w = std::max(2, static_cast<int>(std::trunc(std::pow(n, 0.3333333333333333))) - 1);
    const int t = w / 2 > 2 ? w / 2 : 2;

    const double y0 = y[start];
    std::deque<int> signs;
    int trend = 0;         // S: sum of the recent signs
    int direction = 0;     // D: the first clear trend
    bool reversed = false; // R: the trend turned against D
    double closest = kGuessLargest;
    int iClosest = start;
    int sinceClosest = 0;
    bool away = false; // A: the data crossed y0 since the last return
    int returns = 0;
    bool crossed = false;
    double crossing = 0.0;
    double largestDeviation = 0.0;
    int iLargest = start;
    int sinceLargest = 0;
    bool maxFound = false;
    double smallestDeviation = std::fabs(y0 - yMid);
    int iSmallest = start;
    int sinceSmallest = 0;
    bool minFound = false;
    bool passedMid = false; // M: the data crossed the mid-range since the trend was known
    double previousDeviation = y0 - yMid;
    double previousX = 0.0;
    double previousDy = 0.0;
    if (start + w <= end) {
        previousX = x[start + w - 1];
        previousDy = y[start + w - 1] - y0;
    }

    // Where the segment ending at point i reaches y0.
    auto crossingAt = [&](int i) {
        const double rise = y[i] - y[i - 1];
        if (rise == 0.0)
            return x[i];
        return x[i - 1] + (x[i] - x[i - 1]) * (y0 - y[i - 1]) / rise;
    };

    for (int k = start + w; k <= end; ++k) {
        if (FuzzyEqual(x[k], previousX) || (x[k] - previousX) * dir < 0)
            continue;

        if (static_cast<int>(signs.size()) > w) {
            trend -= signs.front();
            signs.pop_front();
        }
        const int sign = y[k] > y[k - w] ? 1 : (y[k] < y[k - w] ? -1 : 0);
        signs.push_back(sign);
        trend += sign;

        if (!reversed) {
            if (std::abs(trend) > t) {
                if (direction == 0)
                    direction = trend;
                reversed = trend * direction < 0;
            } else if (k == n - 1 && direction == 0) {
                direction = trend;
            }
        }

        const double dy = y[k] - y0;
        if (!crossed && std::fabs(dy) <= closest) {
            closest = std::fabs(dy);
            iClosest = k;
            sinceClosest = 0;
        } else {
            ++sinceClosest;
            if (sinceClosest > t && away) {
                ++returns;
                if (returns < 2) {
                    away = false;
                    closest = kGuessLargest;
                } else if (maxFound || minFound) {
                    crossed = true;
                    crossing = crossingAt(iClosest);
                }
            }
        }
        if ((dy * previousDy < 0 || (previousDy == 0 && dy != 0)) && direction != 0)
            away = true;
        previousDy = dy;

        const double dm = y[k] - yMid;
        if (!maxFound && std::fabs(dm) >= largestDeviation) {
            largestDeviation = std::fabs(dm);
            iLargest = k;
            sinceLargest = 0;
        } else {
            ++sinceLargest;
            if (!minFound && sinceLargest > t && reversed)
                maxFound = true;
        }
        if (!minFound && std::fabs(dm) <= smallestDeviation) {
            smallestDeviation = std::fabs(dm);
            iSmallest = k;
            sinceSmallest = 0;
        } else {
            ++sinceSmallest;
            if (!maxFound && sinceSmallest > t && passedMid)
                minFound = true;
        }
        if ((dm * previousDeviation < 0 || (previousDeviation == 0 && dm != 0)) && direction != 0)
            passedMid = true;
        previousDeviation = dm;
        previousX = x[k];

        if (crossed && (maxFound || minFound))
            break;
    }
    if (!crossed && away && returns == 1) {
        crossed = true;
        crossing = crossingAt(iClosest);
    }

    if (omega == 0.0) {
        if (crossed)
            omega = TwoPi / std::fabs(crossing - x[start]);
        else
            omega = EstimateFrequencyByFft(y, count, std::fabs(x[n - 1] - x[start]) / n);
    }

    double phase = 0.0;
    if (omega > 0.0) {
        if (maxFound) {
            const double c = direction > 0 ? HalfPi : ThreeHalfPi;
            phase = c - omega * (x[iLargest] - x[start]);
        } else if (minFound) {
            const double c = direction > 0 ? TwoPi : Pi;
            phase = c - omega * (x[iSmallest] - x[start]);
        }
    }
    return phase;
}
