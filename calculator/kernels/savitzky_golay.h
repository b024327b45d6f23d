// Savitzky-Golay least-squares weights for any window, with the small LU solver they need, and
// the smoother that the spectrometer back-end applies to each spectrum.
#pragma once

#include <vector>

// Weights are 1-based and laid out in wrap-around order for a window of n points with nl points
// left and nr points right of the centre: weights[1] is the centre, weights[1 + i] the point i to
// the left, weights[n - i + 1] the point i to the right; offsets outside the window get 0.
// weights[0] is not touched. `derivativeOrder` 0 gives smoothing weights; order k gives the
// coefficient of x^k of the fitted polynomial (multiply by k! / h^k for the k-th derivative).
// Nothing is written unless nl + nr + 1 <= n. The degree is at most 8.
void SavitzkyGolayCoefficients(double* weights, int n, int nl, int nr, int derivativeOrder,
                               int degree);

// Square matrices of at most this order (1-based, row and column 0 unused).
constexpr int SavitzkyGolayMatrixStore = 10;
using SavitzkyGolayMatrix = double[SavitzkyGolayMatrixStore][SavitzkyGolayMatrixStore];

// Crout's LU decomposition in place, with implicit row scaling and partial pivoting; `pivots`
// receives the row permutation (1-based). A zero pivot is replaced by a tiny number so that the
// solution stays finite.
void LuDecompose(SavitzkyGolayMatrix a, int n, int* pivots);
// Solves A z = b for a matrix decomposed by LuDecompose; b (1-based) is overwritten with z.
void LuBackSubstitute(const SavitzkyGolayMatrix a, int n, const int* pivots, double* b);

// The extent of a window of 2 * half + 1 points centred on `row` of a series of `count` points,
// shifted inwards near the ends so that it keeps its length.
void ShiftWindowInwards(int row, int count, int half, int& left, int& right);

// Smooths a series of doubles with fourth-degree Savitzky-Golay weights. The symmetric weights
// are computed once per span; windows cut short at the ends of the series get their own weights
// computed in a scratch area.
class ZSavitzkyGolaySmoother {
public:
    // False (and no change) below 5 points; an even span uses the next odd window.
    bool SetSpan(int span);
    // The extent of the window at `row` in a series of `count` values, shifted inwards near the
    // ends; false when the series is shorter than the window.
    bool GetWindow(int row, int count, int& left, int& right) const;
    // The smoothed value at `row`; 0.0 when the window does not lie within the values.
    double SmoothAt(int row, int left, int right, const std::vector<double>& values);

    int Span() const { return m_span; }
    int WindowSize() const { return m_window; }
    int Half() const { return m_half; }

private:
    double* SymmetricWeights() { return m_coefficients.data() + m_window + 2; }
    double* ScratchWeights() { return m_coefficients.data(); }

    int m_requestedSpan = 0;
    int m_span = 0;
    int m_window = 0;
    int m_half = 0;
    std::vector<double> m_coefficients;
};
