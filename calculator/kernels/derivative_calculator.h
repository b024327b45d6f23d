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

    bool Compute(int d, QPointF& out);
    bool FirstDerivative(int d, double h, double& result) const;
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
