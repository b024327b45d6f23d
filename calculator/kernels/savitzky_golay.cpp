// Savitzky-Golay weights from the normal equations of a polynomial fit, solved by LU
// decomposition, and the smoother built on them.
#include "calculator/kernels/savitzky_golay.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// The tiny pivot that stands in for an exact zero: 1e-20 as a single-precision number.
constexpr double TinyPivot = static_cast<double>(1.0e-20f);

} // namespace

void LuDecompose(SavitzkyGolayMatrix a, int n, int* pivots)
{
    double scale[SavitzkyGolayMatrixStore];
    for (int i = 1; i <= n; ++i) {
        double largest = 0.0;
        for (int j = 1; j <= n; ++j)
            largest = std::max(largest, std::fabs(a[i][j]));
        if (largest == 0.0) {
            qDebug().noquote() << "Singular matrix in routine LUDCMP";
            // A zero row carries no scale; leave it unscaled and go on.
            largest = 1.0;
        }
        scale[i] = 1.0 / largest;
    }
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double largest = 0.0;
        int pivotRow = j;
        for (int i = j; i <= n; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double merit = scale[i] * std::fabs(sum);
            if (merit >= largest) {
                largest = merit;
                pivotRow = i;
            }
        }
        if (j != pivotRow) {
            for (int k = 1; k <= n; ++k)
                std::swap(a[pivotRow][k], a[j][k]);
            scale[pivotRow] = scale[j];
        }
        pivots[j] = pivotRow;
        if (a[j][j] == 0.0)
            a[j][j] = TinyPivot;
        if (j != n) {
            const double inverse = 1.0 / a[j][j];
            for (int i = j + 1; i <= n; ++i)
                a[i][j] *= inverse;
        }
    }
}

void LuBackSubstitute(const SavitzkyGolayMatrix a, int n, const int* pivots, double* b)
{
    int firstNonZero = 0;
    for (int i = 1; i <= n; ++i) {
        const int p = pivots[i];
        double sum = b[p];
        b[p] = b[i];
        if (firstNonZero != 0) {
            for (int j = firstNonZero; j < i; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0) {
            firstNonZero = i;
        }
        b[i] = sum;
    }
    for (int i = n; i >= 1; --i) {
        double sum = b[i];
        for (int j = i + 1; j <= n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

void ShiftWindowInwards(int row, int count, int half, int& left, int& right)
{
    left = right = half;
    if (row < half) {
        left = row;
        right = 2 * half - row;
    } else if (row + half > count - 1) {
        right = count - row - 1;
        left = 2 * half - right;
        if (right < 0) {
            left += right;
            right = 0;
        }
    }
}

void SavitzkyGolayCoefficients(double* weights, int n, int nl, int nr, int derivativeOrder,
                               int degree)
{
    if (nl < 0 || nr < 0 || nl + nr + 1 > n)
        return;
    if (degree < 0 || degree + 1 >= SavitzkyGolayMatrixStore || derivativeOrder < 0 ||
        derivativeOrder > degree)
        return;

    SavitzkyGolayMatrix a = {};
    for (int p = 0; p <= 2 * degree; ++p) {
        double sum = p == 0 ? 1.0 : 0.0;
        for (int k = 1; k <= nr; ++k)
            sum += std::pow(static_cast<double>(k), p);
        for (int k = 1; k <= nl; ++k)
            sum += std::pow(static_cast<double>(-k), p);
        const int reach = std::min(p, 2 * degree - p);
        for (int q = -reach; q <= reach; q += 2)
            a[1 + (p + q) / 2][1 + (p - q) / 2] = sum;
    }

    int pivots[SavitzkyGolayMatrixStore] = {};
    LuDecompose(a, degree + 1, pivots);

    double b[SavitzkyGolayMatrixStore] = {};
    b[derivativeOrder + 1] = 1.0;
    LuBackSubstitute(a, degree + 1, pivots, b);

    for (int i = 1; i <= n; ++i)
        weights[i] = 0.0;
    for (int k = -nl; k <= nr; ++k) {
        double sum = b[1];
        double power = 1.0;
        for (int j = 1; j <= degree; ++j) {
            power *= k;
            sum += b[j + 1] * power;
        }
        weights[((n - k) % n) + 1] = sum;
    }
}

bool ZSavitzkyGolaySmoother::SetSpan(int span)
{
    if (span < 5)
        return false;
    if ((span == m_requestedSpan || span == m_span) && !m_coefficients.empty())
        return true;
    m_requestedSpan = span;
    const std::size_t needed = 2 * static_cast<std::size_t>((span | 1) + 2);
    if (m_coefficients.size() < needed)
        m_coefficients.resize(needed, 0.0);
    m_span = span;
    m_window = span | 1;
    m_half = span >> 1;
    SavitzkyGolayCoefficients(SymmetricWeights(), m_window, m_half, m_half, 0, 4);
    return true;
}

bool ZSavitzkyGolaySmoother::GetWindow(int row, int count, int& left, int& right) const
{
    if (m_window == 0 || count < m_window)
        return false;
    ShiftWindowInwards(row, count, m_half, left, right);
    return true;
}

double ZSavitzkyGolaySmoother::SmoothAt(int row, int left, int right,
                                        const std::vector<double>& values)
{
    const int count = static_cast<int>(values.size());
    if (m_window == 0 || count < left + right + 1 || left < 0 || right < 0 || row - left < 0 ||
        row + right >= count || left + right + 1 > m_window)
        return 0.0;

    const double* w = SymmetricWeights();
    if (left != m_half || right != m_half) {
        w = ScratchWeights();
        SavitzkyGolayCoefficients(ScratchWeights(), m_window, left, right, 0, 4);
    }
    double sum = values[row] * w[1];
    for (int i = 1; i <= left; ++i)
        sum += values[row - i] * w[1 + i];
    for (int i = 1; i <= right; ++i)
        sum += values[row + i] * w[m_window - i + 1];
    return sum;
}
