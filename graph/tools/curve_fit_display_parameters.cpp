// The curve-fit display's parameters as users see them, by description index: their texts,
// initial, fitted and locked values, and whether each is guessed.
#include "graph/tools/curve_fit_display_item.h"

// Turns a description index, the row users see, into a model index and reads or writes the
// parameter behind it. The two orders can differ: if row 0 has modelIndex 2, index 0 reaches
// m_parameters[2]. An index that DescriptionAt rejects gives a placeholder text, zero, false or no
// change. Three vectors share the model index: m_parameters holds the starting values,
// m_fittedParameters the fitted ones and m_defaultParameters those a reset brings back.
const CurveFitParameterDescription* ZCurveFitDisplayItem::DescriptionAt(int index) const
{
    if (m_descriptions.isEmpty() || index < 0 || index >= m_descriptions.size() ||
        m_parameters.empty())
        return nullptr;
    const CurveFitParameterDescription& description = m_descriptions.at(index);
    // A row can exist without its parameter, for example modelIndex 3 with three parameters;
    // checking here lets ParameterAt index m_parameters directly.
    if (description.modelIndex < 0 || std::size_t(description.modelIndex) >= m_parameters.size())
        return nullptr;
    return &description;
}

bool ZCurveFitDisplayItem::IsValidParameterIndex(int index) const
{
    return DescriptionAt(index) != nullptr;
}

CurveFitParameter* ZCurveFitDisplayItem::ParameterAt(int index)
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    return description ? &m_parameters[std::size_t(description->modelIndex)] : nullptr;
}

const CurveFitParameter* ZCurveFitDisplayItem::ParameterAt(int index) const
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    return description ? &m_parameters[std::size_t(description->modelIndex)] : nullptr;
}

const CurveFitParameter* ZCurveFitDisplayItem::FittedAt(int index) const
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    // DescriptionAt checks against m_parameters only, so the fitted vector needs its own bound.
    if (!description || std::size_t(description->modelIndex) >= m_fittedParameters.size())
        return nullptr;
    return &m_fittedParameters[std::size_t(description->modelIndex)];
}

bool ZCurveFitDisplayItem::IsDefaultValue(int index, double value) const
{
    // The index must already be valid; both setters make sure of that through ParameterAt.
    const std::size_t model = std::size_t(m_descriptions.at(index).modelIndex);
    // The comparison is exact: with a default of 1.0, even 1.0001 is not the default.
    return model < m_defaultParameters.size() && value == m_defaultParameters[model].value;
}

QString ZCurveFitDisplayItem::GetParameterDescription(int index) const
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    return description ? description->description : QStringLiteral("Invalid Parameter Index");
}

QString ZCurveFitDisplayItem::GetParameterAbbreviation(int index) const
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    return description ? description->abbreviation : QStringLiteral("Invalid Parameter Index");
}

bool ZCurveFitDisplayItem::SetParameterAbbreviation(int index, const QString& text)
{
    if (!DescriptionAt(index))
        return false;
    m_descriptions[index].abbreviation = text;
    return true;
}

double ZCurveFitDisplayItem::GetParameterValue(int index) const
{
    const CurveFitParameter* fitted = FittedAt(index);
    return fitted ? fitted->value : 0.0;
}

double ZCurveFitDisplayItem::GetParameterError(int index) const
{
    const CurveFitParameter* fitted = FittedAt(index);
    return fitted ? fitted->error : 0.0;
}

double ZCurveFitDisplayItem::GetParameterInitialValue(int index) const
{
    const CurveFitParameter* parameter = ParameterAt(index);
    // A real parameter can also hold 0.0; IsValidParameterIndex tells the two cases apart.
    return parameter ? parameter->value : 0.0;
}

void ZCurveFitDisplayItem::SetParameterInitialValue(int index, double value)
{
    CurveFitParameter* parameter = ParameterAt(index);
    if (!parameter)
        return;
    parameter->value = value;
    // With a default of 1, setting 5 turns guessing off and setting 1 turns it on again.
    parameter->guess = IsDefaultValue(index, value);
    m_resultsCurrent = false;
}

bool ZCurveFitDisplayItem::IsParameterLocked(int index) const
{
    const CurveFitParameter* parameter = ParameterAt(index);
    return parameter && parameter->fixed;
}

void ZCurveFitDisplayItem::SetParameterLocked(int index, bool locked)
{
    CurveFitParameter* parameter = ParameterAt(index);
    if (!parameter)
        return;
    parameter->fixed = locked;
    m_resultsCurrent = false;
    // Locking ends guessing. Unlocking resumes it only at the default value: a parameter locked at
    // 5 with default 1 stays unguessed.
    parameter->guess = !locked && IsDefaultValue(index, parameter->value);
}

void ZCurveFitDisplayItem::SetEstimateInitialGuess(int index, bool estimate)
{
    if (CurveFitParameter* parameter = ParameterAt(index))
        parameter->guess = estimate;
}

bool ZCurveFitDisplayItem::GetEstimateInitialGuess(int index) const
{
    const CurveFitParameter* parameter = ParameterAt(index);
    return parameter && parameter->guess;
}

void ZCurveFitDisplayItem::ResetInitialValues()
{
    // Copying whole parameters resets the fixed and guess flags along with the values.
    m_parameters = m_defaultParameters;
    m_fittedParameters = m_parameters;
}
