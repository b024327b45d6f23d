// The five derivative algorithms over a sliding window of points, and the second derivative
// from Savitzky-Golay weights.
#include "calculator/kernels/derivative_calculator.h"

#include "calculator/kernels/savitzky_golay.h"

#include <QDebug>

#include <algorithm>

namespace {

// First-derivative weights of a fourth-degree fit, oldest point first, to be divided by the
// spacing of the points.
constexpr double Table5[] = {1 / 12.0, -8 / 12.0, 0, 8 / 12.0, -1 / 12.0};
constexpr double Table7[] = {22 / 252.0, -67 / 252.0, -58 / 252.0, 0,
                             58 / 252.0, 67 / 252.0,  -22 / 252.0};
constexpr double Table9[] = {86 / 1188.0,  -142 / 1188.0, -193 / 1188.0, -126 / 1188.0, 0,
                             126 / 1188.0, 193 / 1188.0,  142 / 1188.0,  -86 / 1188.0};
constexpr double Table11[] = {
    300 / 5148.0, -294 / 5148.0, -532 / 5148.0, -503 / 5148.0, -296 / 5148.0, 0,
    296 / 5148.0, 503 / 5148.0,  532 / 5148.0,  294 / 5148.0,  -300 / 5148.0};
constexpr double Table13[] = {1133 / 24024.0,
                              -660 / 24024.0,
                              -1578 / 24024.0,
                              -1796 / 24024.0,
                              -1489 / 24024.0,
                              -832 / 24024.0,
                              0,
                              832 / 24024.0,
                              1489 / 24024.0,
                              1796 / 24024.0,
                              1578 / 24024.0,
                              660 / 24024.0,
                              -1133 / 24024.0};

const double* SavitzkyGolayTable(int points)
{
    switch (points) {
    case 7:
        return Table7;
    case 9:
        return Table9;
    case 11:
        return Table11;
    case 13:
        return Table13;
    default:
        return Table5;
    }
}

struct SpanLimits {
    int minimum;
    int maximum;
    bool forceOdd;
};

SpanLimits LimitsOf(int algorithm)
{
    switch (algorithm) {
    case ZDerivativeCalculator::VarnicLegacy:
        return {2, 128, true};
    case ZDerivativeCalculator::Averaging:
        return {2, 128, false};
    case ZDerivativeCalculator::SavitzkyGolay:
        return {5, 13, true};
    case ZDerivativeCalculator::Duredez:
        return {3, 13, true};
    default:
        return {3, 128, false};
    }
}

void LogForcedSpan(int algorithm, int span)
{
    qDebug().noquote() << QStringLiteral("%1 Forcing span = %2")
                              .arg(ZDerivativeCalculator::AlgorithmName(algorithm))
                              .arg(span);
}

} // namespace

ZDerivativeCalculator::ZDerivativeCalculator()
{
    m_points.reserve(2 * (MaximumWindow + 1) + kWindowSlack);
}

QString ZDerivativeCalculator::AlgorithmName(int algorithm)
{
    switch (algorithm) {
    case VarnicLegacy:
        return QStringLiteral("Varnic Legacy");
    case Averaging:
        return QStringLiteral("Averaging");
    case SavitzkyGolay:
        return QStringLiteral("Savitsky-Golay");
    case Duredez:
        return QStringLiteral("Duredez");
    case VarnicCalculatorLegacy:
        return QStringLiteral("Varnic Calculator Legacy");
    default:
        return QStringLiteral("unknown");
    }
}

int ZDerivativeCalculator::ClampSpan(int algorithm, int span)
{
    const SpanLimits limits = LimitsOf(algorithm);
    int result = std::clamp(span, limits.minimum, limits.maximum);
    if (limits.forceOdd && span % 2 == 0)
        result |= 1;
    if (result != span)
        LogForcedSpan(algorithm, result);
    return result;
}

void ZDerivativeCalculator::SetAlgorithm(int algorithm)
{
    if (algorithm == m_algorithm)
        return;
    m_algorithm = algorithm;
    Reset();
}

void ZDerivativeCalculator::SetMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Reset();
}

void ZDerivativeCalculator::SetSpan(int span)
{
    if (span > 1 && span != m_span) {
        m_span = span;
        UpdateHalf();
    }
    Reset();
}

void ZDerivativeCalculator::SetCentred(bool centred)
{
    m_centred = centred;
    UpdateHalf();
}

void ZDerivativeCalculator::UpdateHalf()
{
    m_half = m_centred && m_span % 2 != 0 ? m_span / 2 : 0;
}

void ZDerivativeCalculator::Reset()
{
    m_points.clear();
    m_first = 0;
    m_span = ClampSpan(m_algorithm, m_span);
    if (m_mode == SecondDerivativeMode && m_span < 5) {
        m_span = 5;
        LogForcedSpan(m_algorithm, m_span);
    }
}

bool ZDerivativeCalculator::OtherFirstDerivative(int d, double h, double& result) const
{
    const QPointF* p = m_points.data() + m_first;
    const int g = d - 1;
    switch (m_algorithm) {
    case SavitzkyGolay: {
        if (d < 5 || d > 13 || d % 2 == 0)
            return false;
        const double* w = SavitzkyGolayTable(d);
        double sum = 0.0;
        for (int i = 0; i <= g; ++i)
            sum += w[i] * p[i].y();
        result = sum / h;
        return true;
    }
    case Duredez: {
        if (d < 3 || d > 13 || d % 2 == 0)
            return false;
        if (d == 3) {
            result = (p[2].y() - p[0].y()) / (p[2].x() - p[0].x());
            return true;
        }
        double sum = 0.0;
        double weights = 0.0;
        for (int k = 1; k <= (d - 1) / 2; ++k) {
            const QPointF& a = p[k - 1];
            const QPointF& b = p[g + 1 - k];
            sum += k * (b.y() - a.y()) / (b.x() - a.x());
            weights += k;
        }
        result = sum / weights;
        return true;
    }
    case VarnicCalculatorLegacy: {
        // The least-squares slope, taken about the mean x: for evenly spaced odd windows that is
        // the middle point, and for any other window it keeps a straight line's slope exact.
        double xl = 0.0;
        for (int i = 0; i <= g; ++i)
            xl += p[i].x();
        xl /= d;
        double numerator = 0.0;
        double denominator = 0.0;
        for (int i = 0; i <= g; ++i) {
            const double dx = p[i].x() - xl;
            numerator += dx * p[i].y();
            denominator += dx * dx;
        }
        result = numerator / denominator;
        return true;
    }
    default:
        result = (p[g].y() - p[0].y()) / (p[g].x() - p[0].x());
        return true;
    }
}

bool ZDerivativeCalculator::SecondDerivative(int d, double h, double& result)
{
    if (d < 5 || d > MaximumWindow)
        return false;
    if (d != m_secondWeightsLength) {
        // Weights of the x^2 coefficient at the middle of the window; an even window averages
        // the estimates at its two middle points, which sit either side of the reported x.
        std::array<double, MaximumWindow + 2> c{};
        m_secondWeights.fill(0.0);
        const int firstMiddle = d % 2 != 0 ? d / 2 : d / 2 - 1;
        const int lastMiddle = d / 2;
        const double share = 1.0 / (lastMiddle - firstMiddle + 1);
        for (int nl = firstMiddle; nl <= lastMiddle; ++nl) {
            const int nr = d - 1 - nl;
            SavitzkyGolayCoefficients(c.data(), d, nl, nr, 2, 4);
            for (int i = 0; i < d; ++i) {
                const int k = i - nl;
                m_secondWeights[i] += share * c[((d - k) % d) + 1];
            }
        }
        m_secondWeightsLength = d;
    }
    const QPointF* p = m_points.data() + m_first;
    double sum = 0.0;
    for (int i = 0; i < d; ++i)
        sum += m_secondWeights[i] * p[i].y();
    result = 2.0 * sum / (h * h);
    return true;
}

bool ZDerivativeCalculator::Flush(QPointF& out)
{
    const int held = HeldPoints();
    if (held < 3 || (m_mode == SecondDerivativeMode && held < 5))
        return false;
    const int span = m_span;
    m_span = held;
    const QPointF newest = m_points.back();
    m_points.pop_back();
    const bool result = AddPoint(newest, out);
    m_span = span;
    return result;
}
