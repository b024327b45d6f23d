// The formulas of the fixed curve-fit models. Powers go through the general power function, so
// a negative base with a fractional exponent gives NaN; the fit and the renderers see that.
#include "data/bundles/curve_fit_function.h"

#include "data/repository/calculation_expression.h"
#include "data/repository/data_repository.h"

#include <algorithm>
#include <cmath>

namespace {

// Indexed by the CurveFitType number, so the order must follow that enum: entry 12 is "SINE"
// because CurveFitSine is 12. A type inserted in the enum needs its name at the same position. The
// array takes its length from CurveFitTypeCount, so a surplus name fails to compile, but a
// forgotten one compiles and leaves a null pointer at the end.
const char* const TypeNames[CurveFitTypeCount] = {
    "POLYNOMIAL",
    "POWER",
    "INVERSE",
    "INVERSE_SQUARE",
    "INVERSE_NTH",
    "EXPONENTIAL",
    "EXPONENTIAL_BASE_10",
    "EXPONENTIAL_NATURAL",
    "INVERSE_EXPONENTIAL",
    "LOG",
    "LOG_BASE_10",
    "LOG_NATURAL",
    "SINE",
    "GAUSSIAN",
    "GAUSSIAN_NORMALIZED",
    "SINE_DAMPED",
    "USER",
    "COSINE_SQUARED",
};

// sqrt(2π) from 2π = 6.283185307179586.
const double SqrtTwoPi = std::sqrt(6.283185307179586);

} // namespace

QString CurveFitTypeName(unsigned type)
{
    // The bound is checked before the table is read; type 18 or above gives a null QString.
    return type < CurveFitTypeCount ? QString::fromLatin1(TypeNames[type]) : QString();
}

std::unique_ptr<ZData::IDataCurveFitFunction> CreateCurveFitFunction(unsigned type)
{
    switch (type) {
    case CurveFitPolynomial:
        // Starts with a term count of 0, so it evaluates to 0 everywhere until SetTermCount is
        // called.
        return std::make_unique<PolynomialFunc>();
    case CurveFitPower:
        return std::make_unique<PowerFunc>();
    case CurveFitInverse:
        return std::make_unique<InverseFunc>();
    case CurveFitInverseSquare:
        return std::make_unique<InverseSquareFunc>();
    case CurveFitInverseNth:
        return std::make_unique<InverseNthFunc>();
    case CurveFitExponential:
        return std::make_unique<ExponentialFunc>();
    case CurveFitExponentialBase10:
        return std::make_unique<ExponentialBase10Func>();
    case CurveFitExponentialNatural:
        return std::make_unique<ExponentialNaturalFunc>();
    case CurveFitInverseExponential:
        return std::make_unique<InverseExponentialFunc>();
    case CurveFitLog:
        return std::make_unique<LogFunc>();
    case CurveFitLogBase10:
        return std::make_unique<LogBase10Func>();
    case CurveFitLogNatural:
        return std::make_unique<LogNaturalFunc>();
    case CurveFitSine:
        // Also starts without terms: it reports one parameter and returns p[0] until SetTermCount
        // is called.
        return std::make_unique<SineFunc>();
    case CurveFitGaussian:
        return std::make_unique<GaussianFunc>();
    case CurveFitGaussianNormalized:
        return std::make_unique<GausianNormalizedFunc>();
    case CurveFitSineDamped:
        return std::make_unique<SineDampedFunc>();
    case CurveFitCosineSquared:
        return std::make_unique<CosineSquaredFunc>();
    default:
        return nullptr;
    }
}

namespace {

// Looks the services up afresh at each call, so that the destructor of a user model can tell
// whether the services it was made with are still the registered ones.
ZCalculationSupport::ICalculationServices* RegisteredCalculationServices()
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? repository->GetCalculationServices() : nullptr;
}

} // namespace

std::unique_ptr<ZData::IDataUserCurveFitFunction> CreateUserCurveFitFunction()
{
    return std::make_unique<UserCurveFitFunction>(RegisteredCalculationServices());
}

UserCurveFitFunction::UserCurveFitFunction(ZCalculationSupport::ICalculationServices* services)
    : m_services(services)
{
    if (!m_services)
        return;
    // A non-null m_expression implies a non-null m_service, since the formula can only come from
    // it; the destructor relies on this when it hands the formula back.
    m_service = m_services->GetUserCurveFitExpressionService();
    if (m_service)
        m_expression = m_service->CreateUserCurveFitExpression();
}

UserCurveFitFunction::~UserCurveFitFunction()
{
    // The formula goes back only to the services that made it, and only while they are still
    // the registered ones: after the calculator left, the service no longer exists.
    if (m_expression && m_services && RegisteredCalculationServices() == m_services)
        m_service->DeleteUserCurveFitExpression(m_expression);
}

double UserCurveFitFunction::Evaluate(double x, const CurveFitParameters& p) const
{
    // Checked without the lock because the pointer is set in the constructor and not changed
    // afterwards.
    if (!m_expression)
        return 0.0;
    const std::lock_guard<std::mutex> lock(m_evaluationLock);
    double y = 0.0;
    // When the formula reports failure, whatever it left in y is dropped and 0 is returned, so the
    // residual at that point is the measured y itself.
    return m_expression->Evaluate(x, p, y) ? y : 0.0;
}

unsigned UserCurveFitFunction::GetParameterCount() const
{
    if (!m_expression)
        return 0;
    const int count = m_expression->ParameterCount(true);
    // A negative count is cut to 0 before the cast; -1 would otherwise turn into a huge unsigned
    // number.
    return count > 0 ? static_cast<unsigned>(count) : 0;
}

double PolynomialFunc::Evaluate(double x, const CurveFitParameters& p) const
{
    // The atomic count is read once, so a change made during the loop can't move its bound. With 4
    // terms but 3 records, only p[0] to p[2] are used.
    const std::size_t terms = std::min<std::size_t>(m_terms, p.size());
    double y = 0.0;
    // The power for k = 0 is 1 even at x = 0, so the constant term survives there. Records 2, 3, 1
    // at x = 2 give 2 + 6 + 4 = 12.
    for (std::size_t k = 0; k < terms; ++k)
        y += p[k].value * std::pow(x, static_cast<double>(k));
    return y;
}

double SineFunc::Evaluate(double x, const CurveFitParameters& p) const
{
    // Besides protecting p[0], this keeps the unsigned size() - 1 below from wrapping around.
    if (p.empty())
        return 0.0;
    // Counts only complete groups of three after the offset: 7 records allow 2 terms, 6 records
    // allow 1.
    const std::size_t terms = std::min<std::size_t>(m_terms, (p.size() - 1) / 3);
    double y = p[0].value;
    // Term k takes its amplitude, angular frequency and phase from p[3k-2], p[3k-1] and p[3k]; for
    // k = 2 these are p[4], p[5] and p[6].
    for (std::size_t k = 1; k <= terms; ++k)
        y += p[3 * k - 2].value * std::sin(p[3 * k - 1].value * x + p[3 * k].value);
    return y;
}

// Serves the polynomial, sine and user models, which don't override it. Each point is a separate
// virtual Evaluate, so a user model takes its lock per point and other evaluations can get in
// between.
void ZData::IDataCurveFitFunction::Residuals(const double* x, const double* y, int count,
                                             const CurveFitParameters& parameters,
                                             double* residuals) const
{
    for (int i = 0; i < count; ++i)
        residuals[i] = y[i] - Evaluate(x[i], parameters);
}

// The fixed models' formulas. They are file-local, so that a fit's loop over many points holds
// the formula itself: a member function of a library compiled position-independent is called
// through the model's table or the linkage table for every point.
namespace {

// Like the formulas below, this indexes the records without a size check; the caller must supply
// at least GetParameterCount of them.
double PowerFuncAt(double x, const CurveFitParameters& p)
{
    return p[1].value * std::pow(x - p[2].value, p[3].value) + p[0].value;
}

double InverseFuncAt(double x, const CurveFitParameters& p)
{
    // At x equal to p[2] the division is by zero, and the result is infinite or NaN.
    return p[1].value / (x - p[2].value) + p[0].value;
}

double InverseSquareFuncAt(double x, const CurveFitParameters& p)
{
    return p[1].value / std::pow(x - p[2].value, 2.0) + p[0].value;
}

double InverseNthFuncAt(double x, const CurveFitParameters& p)
{
    // An exponent p[3] of 1 gives the same curve as InverseFuncAt, 2 that of InverseSquareFuncAt.
    return p[1].value / std::pow(x - p[2].value, p[3].value) + p[0].value;
}

double ExponentialFuncAt(double x, const CurveFitParameters& p)
{
    // p[4] is the base: records 1, 2, 3, 1, 2 at x = 2 give 2 * 2^3 + 1 = 17.
    return p[1].value * std::pow(p[4].value, (x - p[3].value) * p[2].value) + p[0].value;
}

double ExponentialBase10FuncAt(double x, const CurveFitParameters& p)
{
    return p[1].value * std::pow(10.0, p[2].value * x) + p[0].value;
}

double ExponentialNaturalFuncAt(double x, const CurveFitParameters& p)
{
    // The exponent is negated here, unlike in the base 10 model: a positive p[2] makes this curve
    // decay and that one grow.
    return p[1].value * std::exp(-p[2].value * x) + p[0].value;
}

double InverseExponentialFuncAt(double x, const CurveFitParameters& p)
{
    // Equals p[0] at x = p[3] and, for a positive p[2], approaches p[0] + p[1] as x grows.
    return p[1].value * (1.0 - std::exp(-p[2].value * (x - p[3].value))) + p[0].value;
}

double LogFuncAt(double x, const CurveFitParameters& p)
{
    // Dividing by the logarithm of p[4] changes the base: with an argument of 8 and a base of 2
    // the quotient is 3. The argument must be positive for a finite result.
    return p[1].value * std::log((x - p[3].value) * p[2].value) / std::log(p[4].value) + p[0].value;
}

double LogBase10FuncAt(double x, const CurveFitParameters& p)
{
    // The record order differs from LogFuncAt: the factor comes first and the offset last.
    // LogNaturalFuncAt shares this order.
    return p[0].value * std::log10((x - p[2].value) * p[1].value) + p[3].value;
}

double LogNaturalFuncAt(double x, const CurveFitParameters& p)
{
    return p[0].value * std::log((x - p[2].value) * p[1].value) + p[3].value;
}

double GaussianFuncAt(double x, const CurveFitParameters& p)
{
    const double d = x - p[1].value;
    // The width is squared, so its sign has no effect.
    return p[0].value * std::exp(-(d * d) / (2.0 * p[2].value * p[2].value)) + p[3].value;
}

double GausianNormalizedFuncAt(double x, const CurveFitParameters& p)
{
    const double d = x - p[0].value;
    const double sigma = p[2].value;
    // The width also divides here, so a negative one flips the peak, unlike in GaussianFuncAt.
    // There is no amplitude record, and the order is centre, offset, width.
    return std::exp(-(d * d) / (2.0 * sigma * sigma)) * 1.0 / (SqrtTwoPi * sigma) + p[1].value;
}

double SineDampedFuncAt(double x, const CurveFitParameters& p)
{
    return p[0].value * std::exp(-p[1].value * x) * std::sin(p[2].value * x + p[3].value) +
           p[4].value;
}

double CosineSquaredFuncAt(double x, const CurveFitParameters& p)
{
    const double c = std::cos(p[2].value * x + p[3].value);
    // The square keeps the curve between p[0] and p[0] + p[1].
    return p[1].value * c * c + p[0].value;
}

} // namespace

// Pastes "At" onto the class name to find the formula, so each class needs a function of exactly
// that name above. Both methods expand the same formula, which keeps the residuals in step with
// Evaluate.
#define LUMETRA_FIXED_CURVE_FIT_FORMULA(ClassName)                                                 \
    double ClassName::Evaluate(double x, const CurveFitParameters& p) const                        \
    {                                                                                              \
        return ClassName##At(x, p);                                                                \
    }                                                                                              \
    void ClassName::Residuals(const double* x, const double* y, int count,                         \
                              const CurveFitParameters& p, double* residuals) const                \
    {                                                                                              \
        for (int i = 0; i < count; ++i)                                                            \
            residuals[i] = y[i] - ClassName##At(x[i], p);                                          \
    }

// Each class declared through the header's macro needs its line here, or its two overrides stay
// undefined.
LUMETRA_FIXED_CURVE_FIT_FORMULA(PowerFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(InverseFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(InverseSquareFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(InverseNthFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(ExponentialFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(ExponentialBase10Func)
LUMETRA_FIXED_CURVE_FIT_FORMULA(ExponentialNaturalFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(InverseExponentialFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(LogFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(LogBase10Func)
LUMETRA_FIXED_CURVE_FIT_FORMULA(LogNaturalFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(GaussianFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(GausianNormalizedFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(SineDampedFunc)
LUMETRA_FIXED_CURVE_FIT_FORMULA(CosineSquaredFunc)

#undef LUMETRA_FIXED_CURVE_FIT_FORMULA
