// The minimiser on cminpack: lmdif for the fit, covar for the covariance at the solution, and
// the translation of MINPACK's exit codes into our outcome codes.
#include "platform/least_squares/least_squares.h"

#include <cminpack.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

struct Callback {
    lmmin* self;
    int evaluations;
};

int Residuals(void* context, int m, int n, const double* x, double* fvec, int iflag)
{
    auto* callback = static_cast<Callback*>(context);
    if (iflag == 0) // a progress print-out, not an evaluation
        return 0;
    (void)n;
    int stop = 0;
    ++callback->evaluations;
    callback->self->evaluate(x, m, fvec, stop);
    return stop < 0 ? -1 : 0;
}

double SumOfSquares(const std::vector<double>& residuals)
{
    double sum = 0.0;
    for (double r : residuals)
        sum += r * r;
    return sum;
}

// The sum of squares is below the smallest normal double: nothing left to minimise.
bool IsZero(double sumOfSquares)
{
    return sumOfSquares <= DBL_MIN;
}

bool IsPermutation(const std::vector<int>& pivots)
{
    std::vector<bool> seen(pivots.size(), false);
    for (int p : pivots) {
        if (p < 1 || p > static_cast<int>(pivots.size()) || seen[p - 1])
            return false;
        seen[p - 1] = true;
    }
    return true;
}

int OutcomeOf(int info)
{
    if (info < 0)
        return LmStopped;
    if (info == 0)
        return LmImproperInput;
    if (info <= 8)
        return info;
    return LmImproperInput;
}

} // namespace

void lmmin::printout(int, const double*, int, const double*, int) {}

LmStatus lmmin::Minimize(int n, double* parameters, int m, const LmControl& control,
                         std::vector<double>& rawErrors)
{
    LmStatus status;
    rawErrors.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    if (n <= 0 || m < n || control.ftol < 0 || control.xtol < 0 || control.gtol < 0 ||
        control.stepbound <= 0 || control.patience <= 0) {
        status.outcome = LmImproperInput;
        return status;
    }

    Callback callback{this, 0};
    std::vector<double> residuals(static_cast<std::size_t>(m), 0.0);

    // An exact fit needs no steps, and lmdif would only report slow progress on it.
    int stop = 0;
    ++callback.evaluations;
    evaluate(parameters, m, residuals.data(), stop);
    if (stop < 0) {
        status.outcome = LmStopped;
        status.evaluations = callback.evaluations;
        return status;
    }
    if (IsZero(SumOfSquares(residuals))) {
        status.outcome = LmFoundZero;
        status.evaluations = callback.evaluations;
        return status;
    }

    const long long limit = static_cast<long long>(n + 1) * control.patience;
    const int maxfev = static_cast<int>(std::min<long long>(limit, INT_MAX));
    std::vector<double> diag(n, 1.0);
    std::vector<double> jacobian(static_cast<std::size_t>(m) * n, 0.0);
    std::vector<int> pivots(n, 0);
    std::vector<double> qtf(n), wa1(n), wa2(n), wa3(n), wa4(m);
    int nfev = 0;
    const int info =
        lmdif(&Residuals, &callback, m, n, parameters, residuals.data(), control.ftol, control.xtol,
              control.gtol, maxfev, control.epsilon, diag.data(), control.scaleDiag ? 1 : 2,
              control.stepbound, 0, &nfev, jacobian.data(), m, pivots.data(), qtf.data(),
              wa1.data(), wa2.data(), wa3.data(), wa4.data());

    status.evaluations = callback.evaluations;
    status.outcome = OutcomeOf(info);
    const double sumOfSquares = SumOfSquares(residuals);
    status.fnorm = std::sqrt(sumOfSquares);
    if (status.outcome != LmStopped && IsZero(sumOfSquares))
        status.outcome = LmFoundZero;
    printout(n, parameters, m, residuals.data(), status.evaluations);

    if (status.outcome <= LmConvergedBoth && IsPermutation(pivots)) {
        // The first n rows of the Jacobian's store hold R of its QR factors; covar turns them
        // into (JᵀJ)⁻¹ in the parameters' own order.
        covar(n, jacobian.data(), m, pivots.data(), 1e-14, wa1.data());
        for (int j = 0; j < n; ++j) {
            const double variance = jacobian[static_cast<std::size_t>(j) * m + j];
            rawErrors[j] = variance > 0.0 ? std::sqrt(variance) : 0.0;
        }
    }
    return status;
}
