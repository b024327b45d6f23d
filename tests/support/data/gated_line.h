// A straight line whose residuals wait at a gate: a fit of it stays inside its run until the
// test opens the gate. For the curve fit tests of the bundles and of the graph tools.
#pragma once

#include "data/bundles/curve_fit_function.h"
#include "tests/support/worker_sync.h"

namespace TestSupport {

class GatedLine : public PolynomialFunc {
public:
    GatedLine() { SetTermCount(2); }
    void Residuals(const double* x, const double* y, int count, const CurveFitParameters& p,
                   double* residuals) const override
    {
        gate.Pass();
        PolynomialFunc::Residuals(x, y, count, p, residuals);
    }
    mutable ThreadGate gate;
};

} // namespace TestSupport
