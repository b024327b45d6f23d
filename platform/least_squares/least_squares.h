// Levenberg-Marquardt least squares with a forward-difference Jacobian, as an abstract class:
// the caller derives from it, supplies the residuals and may break the minimisation off from
// inside them. Built on MINPACK's lmdif and covar (cminpack).
#pragma once

#include <vector>

// Control values of one minimisation.
struct LmControl {
    // Relative tolerances on the sum of squares, the parameters and the gradient.
    double ftol = 30 * 2.220446049250313e-16;
    double xtol = 30 * 2.220446049250313e-16;
    double gtol = 30 * 2.220446049250313e-16;
    // Relative step of the forward differences is sqrt(epsilon).
    double epsilon = 30 * 2.220446049250313e-16;
    // Initial step bound, as a factor of the scaled parameter vector.
    double stepbound = 100.0;
    // At most (parameters + 1) × patience evaluations.
    int patience = 100;
    // Scale the parameters by the column norms of the Jacobian.
    bool scaleDiag = true;
};

// Outcome codes of a minimisation.
enum LmOutcome {
    LmFoundZero = 0,           // the sum of squares fell below the underflow limit
    LmConvergedSumSquares = 1, // relative change of the sum of squares at most ftol
    LmConvergedParameters = 2, // relative change of the parameters at most xtol
    LmConvergedBoth = 3,
    LmTrapped = 4,   // residuals orthogonal to the Jacobian's columns
    LmExhausted = 5, // the evaluation limit was reached
    LmFtolTooSmall = 6,
    LmXtolTooSmall = 7,
    LmGtolTooSmall = 8,
    LmNoMemory = 9,
    LmImproperInput = 10,
    LmStopped = 11, // evaluate asked to stop
};

struct LmStatus {
    int outcome = LmImproperInput;
    int evaluations = 0;
    // Euclidean norm of the residuals at the solution.
    double fnorm = 0.0;
};

class lmmin {
public:
    virtual ~lmmin() = default;

    // Progress report after an iteration; nothing by default.
    virtual void printout(int parameterCount, const double* parameters, int dataCount,
                          const double* residuals, int evaluations);
    // The residuals of the data at the parameters. Setting `stop` negative breaks the
    // minimisation off (outcome LmStopped).
    virtual void evaluate(const double* parameters, int dataCount, double* residuals,
                          int& stop) = 0;

    // Minimises the sum of squared residuals over `parameterCount` parameters, starting from and
    // leaving the solution in `parameters`. For the converged outcomes 0 to 3 `rawErrors`
    // receives the square roots of the diagonal of (JᵀJ)⁻¹ (0 where that is not positive);
    // otherwise it is all 0. Scale by the residual's standard deviation for standard errors.
    LmStatus Minimize(int parameterCount, double* parameters, int dataCount,
                      const LmControl& control, std::vector<double>& rawErrors);
};
