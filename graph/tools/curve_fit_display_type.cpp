// The curve-fit display's type and terms: the model function behind each kind of fit, the term
// counts users may set, and the parameter count they see.
#include "graph/tools/curve_fit_display_item.h"

#include "data/bundles/data_bundle.h"

#include <algorithm>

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

    m_termCount = 0;
    m_function.reset();
    m_userFunction = nullptr;
    if (type == CurveFitDisplayUserDefined) {
        std::unique_ptr<ZData::IDataUserCurveFitFunction> user = CreateUserCurveFitFunction();
        m_userFunction = user.get();
        m_function = std::move(user);
        m_termCount = 1;
        SetUserExpression(m_formula, !m_loading);
    } else if (type != CurveFitDisplayNone) {
        int model = -1;
        unsigned terms = 0;
        switch (type) {
        case CurveFitDisplayProportional:
        case CurveFitDisplayLinear:
        case CurveFitDisplayWeightedLinear:
            model = CurveFitPolynomial;
            terms = 2;
            break;
        case CurveFitDisplayQuadratic:
            model = CurveFitPolynomial;
            terms = 3;
            break;
        case CurveFitDisplayPolynomial:
            model = CurveFitPolynomial;
            terms = 5;
            break;
        case CurveFitDisplayCubic:
            model = CurveFitPolynomial;
            terms = 4;
            break;
        case CurveFitDisplayPower:
            model = CurveFitPower;
            break;
        case CurveFitDisplayInverse:
        case CurveFitDisplayInverseNoShift:
            model = CurveFitInverse;
            break;
        case CurveFitDisplayInverseSquare:
        case CurveFitDisplayInverseSquareNoShift:
            model = CurveFitInverseSquare;
            break;
        case CurveFitDisplayInverseNth:
            model = CurveFitInverseNth;
            break;
        case CurveFitDisplayNaturalExponential:
            model = CurveFitExponentialNatural;
            break;
        case CurveFitDisplayNaturalLogarithm:
            model = CurveFitLogNatural;
            break;
        case CurveFitDisplayBase10Exponential:
            model = CurveFitExponentialBase10;
            break;
        case CurveFitDisplayBase10Logarithm:
            model = CurveFitLogBase10;
            break;
        case CurveFitDisplayInverseExponential:
            model = CurveFitInverseExponential;
            break;
        case CurveFitDisplaySine:
            model = CurveFitSine;
            terms = 1;
            break;
        case CurveFitDisplaySineSeries:
            model = CurveFitSine;
            terms = 2;
            break;
        case CurveFitDisplayGaussian:
            model = CurveFitGaussian;
            break;
        case CurveFitDisplayNormalizedGaussian:
            model = CurveFitGaussianNormalized;
            break;
        case CurveFitDisplayDamped:
            model = CurveFitSineDamped;
            break;
        case CurveFitDisplayCosineSquared:
            model = CurveFitCosineSquared;
            break;
        default:
            break;
        }
        if (model >= 0)
            m_function = CreateCurveFitFunction(unsigned(model));
        if (m_function) {
            if (terms > 0)
                m_function->SetTermCount(terms);
            if (type == CurveFitDisplayWeightedLinear)
                m_function->SetWeighted(true);
            m_termCount = int(m_function->GetTermCount());
        }
    }

    SetDefaultParameters();
    m_parameters = m_defaultParameters;
    m_fittedParameters = m_parameters;
    if (m_curveFitBundle) {
        m_curveFitBundle->SetParameters(m_parameters);
        m_curveFitBundle->SetFitFunction(m_function.get());
    }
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
