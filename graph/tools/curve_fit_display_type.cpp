// The curve-fit display's type and terms: the model function behind each kind of fit, the term
// counts users may set, and the parameter count they see.
#include "graph/tools/curve_fit_display_item.h"

#include "data/bundles/data_bundle.h"
#include "graph/framework/render/continuous_data_renderer.h"

#include <algorithm>

namespace {

// The model behind a fixed kind of fit and the term count it starts with (0 keeps the model's
// own).
struct CurveFitDisplayModel {
    int displayType;
    unsigned model;
    unsigned terms;
};

const CurveFitDisplayModel kCurveFitDisplayModels[] = {
    {CurveFitDisplayProportional, CurveFitPolynomial, 2},
    {CurveFitDisplayLinear, CurveFitPolynomial, 2},
    {CurveFitDisplayWeightedLinear, CurveFitPolynomial, 2},
    {CurveFitDisplayQuadratic, CurveFitPolynomial, 3},
    {CurveFitDisplayPolynomial, CurveFitPolynomial, 5},
    {CurveFitDisplayCubic, CurveFitPolynomial, 4},
    {CurveFitDisplayPower, CurveFitPower, 0},
    {CurveFitDisplayInverse, CurveFitInverse, 0},
    {CurveFitDisplayInverseNoShift, CurveFitInverse, 0},
    {CurveFitDisplayInverseSquare, CurveFitInverseSquare, 0},
    {CurveFitDisplayInverseSquareNoShift, CurveFitInverseSquare, 0},
    {CurveFitDisplayInverseNth, CurveFitInverseNth, 0},
    {CurveFitDisplayNaturalExponential, CurveFitExponentialNatural, 0},
    {CurveFitDisplayNaturalLogarithm, CurveFitLogNatural, 0},
    {CurveFitDisplayBase10Exponential, CurveFitExponentialBase10, 0},
    {CurveFitDisplayBase10Logarithm, CurveFitLogBase10, 0},
    {CurveFitDisplayInverseExponential, CurveFitInverseExponential, 0},
    {CurveFitDisplaySine, CurveFitSine, 1},
    {CurveFitDisplaySineSeries, CurveFitSine, 2},
    {CurveFitDisplayGaussian, CurveFitGaussian, 0},
    {CurveFitDisplayNormalizedGaussian, CurveFitGaussianNormalized, 0},
    {CurveFitDisplayDamped, CurveFitSineDamped, 0},
    {CurveFitDisplayCosineSquared, CurveFitCosineSquared, 0},
};

// The model function of a fixed kind of fit, set to its starting terms; null for the
// user-defined kind, for no fit and for numbers that are no kind.
std::unique_ptr<ZData::IDataCurveFitFunction> CreateFixedFitFunction(int type)
{
    for (const CurveFitDisplayModel& entry : kCurveFitDisplayModels) {
        if (entry.displayType != type)
            continue;
        std::unique_ptr<ZData::IDataCurveFitFunction> function =
            CreateCurveFitFunction(entry.model);
        if (!function)
            return function;
        if (entry.terms > 0)
            function->SetTermCount(entry.terms);
        if (type == CurveFitDisplayWeightedLinear)
            function->SetWeighted(true);
        return function;
    }
    return nullptr;
}

} // namespace

void ZCurveFitDisplayItem::ResetTermRange()
{
    m_termCountSettable = false;
    m_minimumTermCount = m_maximumTermCount = m_termCount = 1;
    if (m_type == CurveFitDisplayPolynomial) {
        m_termCountSettable = true;
        m_maximumTermCount = 7;
        // The texts are built with the model's own count, so that they match it from the start.
        m_termCount = 5;
    } else if (m_type == CurveFitDisplaySineSeries) {
        m_termCountSettable = true;
        m_maximumTermCount = 4;
        m_termCount = 2;
    }
}

void ZCurveFitDisplayItem::SetCurveFitType(int type)
{
    m_type = type;
    if (m_renderer)
        m_renderer->SetFitKind(type);
    ResetTermRange();
    BuildNameAndFormula();
    BuildParameterDescriptions();
    BuildResultDescriptions();
    CreateFitFunction();

    SetDefaultParameters();
    m_parameters = m_defaultParameters;
    m_fittedParameters = m_parameters;
    if (m_curveFitBundle) {
        m_curveFitBundle->SetParameters(m_parameters);
        m_curveFitBundle->SetFitFunction(m_function.get());
    }
}

// The user-defined fit reads its formula before its term count is known; its parameters come
// from that formula.
void ZCurveFitDisplayItem::CreateFitFunction()
{
    m_termCount = 0;
    m_function.reset();
    m_userFunction = nullptr;
    if (m_type == CurveFitDisplayUserDefined) {
        std::unique_ptr<ZData::IDataUserCurveFitFunction> user = CreateUserCurveFitFunction();
        m_userFunction = user.get();
        m_function = std::move(user);
        m_termCount = 1;
        SetUserExpression(m_formula, !m_loading);
        return;
    }
    m_function = CreateFixedFitFunction(m_type);
    if (m_function)
        m_termCount = int(m_function->GetTermCount());
}

bool ZCurveFitDisplayItem::SetTermCount(int count)
{
    if (!m_termCountSettable || !m_function || !m_curveFitBundle || count < m_minimumTermCount ||
        count > m_maximumTermCount)
        return false;
    const CurveFitParameters previous = m_parameters;
    m_function->SetTermCount(unsigned(count));
    m_termCount = int(m_function->GetTermCount());
    BuildNameAndFormula();
    SetDefaultParameters();
    BuildParameterDescriptions();
    m_parameters = m_defaultParameters;
    const std::size_t kept = std::min(previous.size(), m_parameters.size());
    for (std::size_t i = 0; i < kept; ++i) {
        m_parameters[i].value = previous[i].value;
        m_parameters[i].fixed = previous[i].fixed;
    }
    m_curveFitBundle->SetParameters(m_parameters);
    m_fittedParameters = m_parameters;
    NotifyCurveFitUsers();
    return true;
}

int ZCurveFitDisplayItem::GetTermCount() const
{
    if (m_function && m_function->GetTermCount() != 0)
        const_cast<ZCurveFitDisplayItem*>(this)->m_termCount = int(m_function->GetTermCount());
    return m_termCount;
}

int ZCurveFitDisplayItem::GetParameterCount() const
{
    if (m_type == CurveFitDisplayPolynomial)
        return GetTermCount();
    if (m_type == CurveFitDisplaySineSeries)
        return 3 * GetTermCount() + 1;
    return m_descriptions.size();
}
