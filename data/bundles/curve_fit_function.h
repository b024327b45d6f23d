// Curve-fit models: the fit parameter record, the model interface and the seventeen fixed
// formulas, made by type number. Models hold no parameter values; every evaluation reads the
// value fields of the records it is given.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace ZCalculationSupport {
class ICalculationServices;
class IUserCurveFitExpression;
class IUserCurveFitExpressionService;
} // namespace ZCalculationSupport

// One parameter of a fit: its starting or fitted value and, after a fit, its standard error
// (NaN when the fit rejected its errors).
struct CurveFitParameter {
    double value = 0.0;
    double error = 0.0;
    // The fit holds this parameter at its value.
    bool fixed = false;
    // At every start the record is reset to the caller's and may then take the model's guess.
    bool guess = false;
};

using CurveFitParameters = std::vector<CurveFitParameter>;

namespace ZData {

class IDataCurveFitFunction {
public:
    virtual ~IDataCurveFitFunction() = default;
    virtual unsigned GetType() const = 0;
    // y = f(x); the vector holds at least GetParameterCount records.
    virtual double Evaluate(double x, const CurveFitParameters& parameters) const = 0;
    // residuals[i] = y[i] - f(x[i]) for count points, each f as Evaluate gives it. A fit asks
    // for a run of points at a time; the fixed models answer from one loop over their formula,
    // so a class that changes such a model's Evaluate changes this as well.
    virtual void Residuals(const double* x, const double* y, int count,
                           const CurveFitParameters& parameters, double* residuals) const;
    virtual unsigned GetParameterCount() const = 0;
    virtual void SetTermCount(unsigned count) = 0;
    virtual unsigned GetTermCount() const = 0;
    virtual void SetWeighted(bool weighted) = 0;
    virtual bool IsWeighted() const = 0;
};

// A model whose formula the user typed; the calculator evaluates it.
class IDataUserCurveFitFunction : public IDataCurveFitFunction {
public:
    virtual ZCalculationSupport::IUserCurveFitExpression* GetExpression() const = 0;
};

} // namespace ZData

enum CurveFitType : unsigned {
    CurveFitPolynomial = 0,
    CurveFitPower = 1,
    CurveFitInverse = 2,
    CurveFitInverseSquare = 3,
    CurveFitInverseNth = 4,
    CurveFitExponential = 5,
    CurveFitExponentialBase10 = 6,
    CurveFitExponentialNatural = 7,
    CurveFitInverseExponential = 8,
    CurveFitLog = 9,
    CurveFitLogBase10 = 10,
    CurveFitLogNatural = 11,
    CurveFitSine = 12,
    CurveFitGaussian = 13,
    CurveFitGaussianNormalized = 14,
    CurveFitSineDamped = 15,
    CurveFitUser = 16,
    CurveFitCosineSquared = 17,
    CurveFitTypeCount = 18,
};

// "POLYNOMIAL" … "COSINE_SQUARED" by type number; empty for other numbers.
QString CurveFitTypeName(unsigned type);

// A new model of the type for 0 … 15 and 17; none for the user model (16, which the calculator
// makes) and for unknown types.
std::unique_ptr<ZData::IDataCurveFitFunction> CreateCurveFitFunction(unsigned type);

// A user model with a new formula of the calculator's services registered with the repository;
// without services the model has no formula.
std::unique_ptr<ZData::IDataUserCurveFitFunction> CreateUserCurveFitFunction();

// Models without terms or weighting: those calls are ignored.
class ZFixedCurveFitFunction : public ZData::IDataCurveFitFunction {
public:
    void SetTermCount(unsigned) override {}
    unsigned GetTermCount() const override { return 0; }
    void SetWeighted(bool) override {}
    bool IsWeighted() const override { return false; }
};

// The models whose term count can change: a fit may be evaluating the model on its worker while
// the owner changes the count, so the count is atomic and an evaluation never reads past the
// records it is given.

// Σ p_k x^k over the term count; a term count of 2 is the straight line.
class PolynomialFunc : public ZData::IDataCurveFitFunction {
public:
    unsigned GetType() const override { return CurveFitPolynomial; }
    double Evaluate(double x, const CurveFitParameters& p) const override;
    unsigned GetParameterCount() const override { return m_terms; }
    void SetTermCount(unsigned count) override { m_terms = count; }
    unsigned GetTermCount() const override { return m_terms; }
    void SetWeighted(bool weighted) override { m_weighted = weighted; }
    bool IsWeighted() const override { return m_weighted; }

private:
    std::atomic<unsigned> m_terms{0};
    std::atomic<bool> m_weighted{false};
};

// p0 plus a sum of sine terms, three parameters per term.
class SineFunc : public ZData::IDataCurveFitFunction {
public:
    unsigned GetType() const override { return CurveFitSine; }
    double Evaluate(double x, const CurveFitParameters& p) const override;
    unsigned GetParameterCount() const override { return 3 * m_terms + 1; }
    void SetTermCount(unsigned count) override { m_terms = count; }
    unsigned GetTermCount() const override { return m_terms; }
    void SetWeighted(bool) override {}
    bool IsWeighted() const override { return false; }

private:
    std::atomic<unsigned> m_terms{0};
};

#define LUMETRA_FIXED_CURVE_FIT(ClassName, type, parameterCount)                                   \
    class ClassName : public ZFixedCurveFitFunction {                                              \
    public:                                                                                        \
        unsigned GetType() const override { return type; }                                         \
        double Evaluate(double x, const CurveFitParameters& p) const override;                     \
        void Residuals(const double* x, const double* y, int count, const CurveFitParameters& p,  \
                       double* residuals) const override;                                          \
        unsigned GetParameterCount() const override { return parameterCount; }                     \
    }

LUMETRA_FIXED_CURVE_FIT(PowerFunc, CurveFitPower, 4);
LUMETRA_FIXED_CURVE_FIT(InverseFunc, CurveFitInverse, 3);
LUMETRA_FIXED_CURVE_FIT(InverseSquareFunc, CurveFitInverseSquare, 3);
LUMETRA_FIXED_CURVE_FIT(InverseNthFunc, CurveFitInverseNth, 4);
LUMETRA_FIXED_CURVE_FIT(ExponentialFunc, CurveFitExponential, 5);
LUMETRA_FIXED_CURVE_FIT(ExponentialBase10Func, CurveFitExponentialBase10, 3);
LUMETRA_FIXED_CURVE_FIT(ExponentialNaturalFunc, CurveFitExponentialNatural, 3);
LUMETRA_FIXED_CURVE_FIT(InverseExponentialFunc, CurveFitInverseExponential, 4);
LUMETRA_FIXED_CURVE_FIT(LogFunc, CurveFitLog, 5);
LUMETRA_FIXED_CURVE_FIT(LogBase10Func, CurveFitLogBase10, 4);
LUMETRA_FIXED_CURVE_FIT(LogNaturalFunc, CurveFitLogNatural, 4);
LUMETRA_FIXED_CURVE_FIT(GaussianFunc, CurveFitGaussian, 4);
LUMETRA_FIXED_CURVE_FIT(GausianNormalizedFunc, CurveFitGaussianNormalized, 3);
LUMETRA_FIXED_CURVE_FIT(SineDampedFunc, CurveFitSineDamped, 5);
LUMETRA_FIXED_CURVE_FIT(CosineSquaredFunc, CurveFitCosineSquared, 4);

#undef LUMETRA_FIXED_CURVE_FIT

// The user's formula as a model: its parameters are the formula's, term count and weighting do
// not apply. The fit's worker and the display evaluate one model at the same time, while the
// formula keeps its evaluation state in its tree, so evaluations take turns.
class UserCurveFitFunction : public ZData::IDataUserCurveFitFunction {
public:
    // Asks the services for a formula; null services leave the model without one.
    explicit UserCurveFitFunction(ZCalculationSupport::ICalculationServices* services);
    UserCurveFitFunction(const UserCurveFitFunction&) = delete;
    UserCurveFitFunction& operator=(const UserCurveFitFunction&) = delete;
    ~UserCurveFitFunction() override;

    unsigned GetType() const override { return CurveFitUser; }
    // The formula's y, 0 when it gives none or there is no formula.
    double Evaluate(double x, const CurveFitParameters& p) const override;
    unsigned GetParameterCount() const override;
    void SetTermCount(unsigned) override {}
    unsigned GetTermCount() const override { return 0; }
    void SetWeighted(bool) override {}
    bool IsWeighted() const override { return false; }
    ZCalculationSupport::IUserCurveFitExpression* GetExpression() const override
    {
        return m_expression;
    }

private:
    ZCalculationSupport::ICalculationServices* m_services = nullptr;
    ZCalculationSupport::IUserCurveFitExpressionService* m_service = nullptr;
    ZCalculationSupport::IUserCurveFitExpression* m_expression = nullptr;
    mutable std::mutex m_evaluationLock;
};
