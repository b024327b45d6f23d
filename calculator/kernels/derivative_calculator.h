// Running derivative over a window of (x, y) points, with five algorithms; the hardware layer's
// derivative measurement feeds it one sample at a time, the calculator's derivative transform
// row by row.
#pragma once

#include <QPointF>
#include <QString>

#include <array>
#include <vector>

class ZDerivativeCalculator {
public:
    enum Algorithm {
        VarnicLegacy = 0,
        Averaging = 1,
        SavitzkyGolay = 2,
        Duredez = 3,
        VarnicCalculatorLegacy = 4,
    };
    // Mode 2 gives the second derivative instead of the first (acceleration from position, for
    // example); it needs at least five points.
    static constexpr int SecondDerivativeMode = 2;

    ZDerivativeCalculator();

    void SetAlgorithm(int algorithm);
    void SetMode(int mode);
    void SetSpan(int span);
    // Before the window is full, compute with the points available.
    void SetAdaptive(bool adaptive) { m_adaptive = adaptive; }
    // Report the x of the middle point instead of the mean of the end points.
    void SetCentred(bool centred);
    void Reset();

    // Appends a point; true with (x, derivative) in `out` when a derivative could be computed.
    bool AddPoint(const QPointF& point, QPointF& out);
    // One derivative at the end of the data over the points still held; repeated calls give
    // derivatives over ever shorter tails until too few points are left.
    bool Flush(QPointF& out);

    static int ClampSpan(int algorithm, int span);
    static QString AlgorithmName(int algorithm);

    int GetAlgorithm() const { return m_algorithm; }
    int GetMode() const { return m_mode; }
    int GetSpan() const { return m_span; }
    bool IsAdaptive() const { return m_adaptive; }
    bool IsCentred() const { return m_centred; }
    int HeldPoints() const { return static_cast<int>(m_points.size()) - m_first; }

private:
    static constexpr int MaximumWindow = 129;

    // Points that leave the window before the rest are moved to the front.
    static constexpr int kWindowSlack = 64;

    bool Compute(int d, QPointF& out);
    bool FirstDerivative(int d, double h, double& result) const;
    // Every algorithm but the averaging one, which the calculator's derivative transform takes
    // for every row and so is kept where it inlines.
    bool OtherFirstDerivative(int d, double h, double& result) const;
    bool SecondDerivative(int d, double h, double& result);
    void UpdateHalf();

    bool m_adaptive = false;
    bool m_centred = false;
    int m_algorithm = Averaging;
    int m_mode = 0;
    int m_span = 3;
    int m_half = 0;
    // The window is m_points from m_first on: the oldest point leaves by a step of m_first,
    // and the points are moved to the front only once more have left than are held.
    std::vector<QPointF> m_points;
    int m_first = 0;
    // Second-derivative weights of the last window length used, oldest point first.
    int m_secondWeightsLength = 0;
    std::array<double, MaximumWindow + 2> m_secondWeights{};
};

// Written for every point a derivative is fed, so kept where it inlines.
inline bool ZDerivativeCalculator::AddPoint(const QPointF& point, QPointF& out)
{
    if (m_first >= kWindowSlack && m_first >= HeldPoints()) {
        m_points.erase(m_points.begin(), m_points.begin() + m_first);
        m_first = 0;
    }
    m_points.push_back(point);
    const int n = HeldPoints();
    const int s = m_span;
    int d = s;
    if (n < s) {
        const bool sameParity = (n % 2) == (s % 2);
        const int least = s % 2 != 0 ? 3 : 2;
        if (!m_adaptive || !sameParity || n < least)
            return false;
        d = n;
    }
    if (!Compute(d, out))
        return false;
    if (n >= s)
        ++m_first;
    return true;
}

inline bool ZDerivativeCalculator::Compute(int d, QPointF& out)
{
    const QPointF* p = m_points.data() + m_first;
    const int g = d - 1;
    const int l = d / 2;
    double x = (p[0].x() + p[g].x()) / 2;
    if (m_half >= 1)
        x = p[m_half < d ? m_half : l].x();
    const double h = (p[g].x() - p[0].x()) / g;

    double result = 0.0;
    const bool computed = m_mode == SecondDerivativeMode ? SecondDerivative(d, h, result)
                                                         : FirstDerivative(d, h, result);
    if (!computed)
        return false;
    out = QPointF(x, result);
    return true;
}

inline bool ZDerivativeCalculator::FirstDerivative(int d, double h, double& result) const
{
    if (m_algorithm != Averaging)
        return OtherFirstDerivative(d, h, result);
    const QPointF* p = m_points.data() + m_first;
    const int g = d - 1;
    const int l = d / 2;
    const int m = (d + 1) / 2;
    double newer = 0.0;
    for (int i = l; i <= g; ++i)
        newer += p[i].y();
    double older = 0.0;
    const int olderEnd = d % 2 != 0 ? l : l - 1;
    for (int i = 0; i <= olderEnd; ++i)
        older += p[i].y();
    result = (newer / m - older / m) / (h * l);
    return true;
}
