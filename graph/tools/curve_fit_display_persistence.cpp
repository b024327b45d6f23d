// The curve-fit display in the experiment document: the fit line's look, the number formats,
// the type, name and formula, the parameters with their initial, fitted and default values, and
// the results; restoring takes them back without fitting again.
#include "graph/tools/curve_fit_display_item.h"

#include "data/bundles/curve_fit.h"
#include "data/bundles/data_bundle.h"
#include "foundation/document_read_notes.h"
#include "foundation/xml_helpers.h"
#include "graph/framework/render/continuous_data_renderer.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>

namespace {

// Writes a curve fit's state to one XML element and reads it back into a display whose type is
// already set. Save puts single settings on the element as attributes, then appends a child for
// each description, parameter record and result, in array order. Restore cancels a running fit
// first, reads the settings, and lets RestoreParameters match the rows by position and pass the
// outcome to the bundle. The type is written but not read back here, and Restore picks the
// regression format and the formula key by m_type, so the type has to be set before it is called.
const QString kUseRunColor = QStringLiteral("ZCFDIUseRunColorForCurveFit");
const QString kResultsFormat = QStringLiteral("ZCFDICurveFitNumberFormatterResults");
const QString kErrorsFormat = QStringLiteral("ZCFDICurveFitNumberFormatterErrors");
const QString kRMSFormat = QStringLiteral("ZCFDICurveFitNumberFormatterRMS");
const QString kRegressionFormat = QStringLiteral("ZCFDICurveFitNumberFormatterRegression");
const QString kType = QStringLiteral("ZCFDICurveFitType");
const QString kName = QStringLiteral("ZCFDICurveFitName");
const QString kUserExpression = QStringLiteral("ZCFDICurveFitUserExpression");
// Save writes and Restore looks up exactly this spelling; with a changed string, the formula in
// documents already saved would no longer be found.
const QString kExpression = QStringLiteral("ZCFDICurveFitExpresson");
const QString kTermCount = QStringLiteral("ZCFDICurveFitCountOfTerms");
const QString kStatus = QStringLiteral("ZCFDICurveFitCurveFitErrorStatus");
const QString kDescriptionCount = QStringLiteral("ZCFDICurveFitCountOfParameterDescriptions");
// Names a child element, as kParameter and kResult do; the keys for the fields inside such a child
// follow it.
const QString kDescription = QStringLiteral("ZCFDICurveFitParameterDescriptionDefinition");
const QString kAbbreviation = QStringLiteral("ZCFDICurveFitParameterAbbreviation");
const QString kModelIndex = QStringLiteral("ZCFDICurveFitParameterDescriptionIndexToActual");
const QString kParameterCount = QStringLiteral("ZCFDICurveFitCountOfParameters");
const QString kParameter = QStringLiteral("ZCFDICurveFitParameterDefinition");
const QString kLocked = QStringLiteral("ZCFDICurveParameterIsLocked");
const QString kEstimate = QStringLiteral("ZRSCurveFitParameterEstimateInitialGuess");
const QString kDefaultValue = QStringLiteral("ZCFDICurveFitParameterDefaultValue");
const QString kInitialValue = QStringLiteral("ZCFDICurveFitParameterInitialValue");
const QString kResultValue = QStringLiteral("ZCFDICurveFitParameterResultValue");
// Holds the error of the fitted parameter, not a figure for the fit as a whole.
const QString kFitGoodness = QStringLiteral("ZCFDICurveFitParameterFitGoodness");
const QString kResultCount = QStringLiteral("ZCFDICurveFitCountOfResults");
const QString kResult = QStringLiteral("ZCFDICurveFitResultsDefinition");
const QString kResultName = QStringLiteral("ZCFDICurveFitResultsName");
const QString kResultAbbreviation = QStringLiteral("ZCFDICurveFitResultsAbbreviation");
// Differs by one letter from kResultValue: this is the value of a result such as the mean squared
// error, the other is a parameter's fitted value.
const QString kResultsValue = QStringLiteral("ZCFDICurveFitResultsValue");
const QString kResultValidity = QStringLiteral("ZCFDICurveFitResultsValidity");

// Save and Restore both ask this, so the regression format is read for the same kinds it is
// written for. They are the kinds to which BuildResultDescriptions gives a regression result.
bool CurveFitHasRegression(int type)
{
    return type == CurveFitDisplayLinear || type == CurveFitDisplayWeightedLinear;
}

} // namespace

void ZCurveFitDisplayItem::Save(QDomElement& element) const
{
    if (element.isNull())
        return;
    // The qualified call runs the basic-properties version even if the renderer's class overrides
    // Save, so only the line's basic look is written. Restore makes the matching call.
    if (m_renderer)
        m_renderer->ZDataRenderBasicProperties::Save(element);
    element.setAttribute(kUseRunColor,
                         m_useRunColor ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    m_resultsFormatter.Save(element, kResultsFormat);
    m_errorsFormatter.Save(element, kErrorsFormat);
    m_rmsFormatter.Save(element, kRMSFormat);
    if (CurveFitHasRegression(m_type))
        m_regressionFormatter.Save(element, kRegressionFormat);

    element.setAttribute(kType, m_type);
    element.setAttribute(kName, m_name);
    // The formula goes under one of two keys by type, and Restore chooses between them by the same
    // test.
    if (m_type == CurveFitDisplayUserDefined)
        element.setAttribute(kUserExpression, m_userExpression);
    else
        element.setAttribute(kExpression, GetCurveFitExpression());
    element.setAttribute(kTermCount, m_termCount);
    element.setAttribute(kStatus, m_status);
    element.setAttribute(kDescriptionCount, m_descriptions.size());

    // Child elements have to be created by the document that owns the element before they can be
    // appended to it.
    QDomDocument document = element.ownerDocument();
    for (const CurveFitParameterDescription& description : m_descriptions) {
        QDomElement child = document.createElement(kDescription);
        child.setAttribute(kAbbreviation, description.abbreviation);
        child.setAttribute(kModelIndex, description.modelIndex);
        element.appendChild(child);
    }
    SaveParameters(element);

    element.setAttribute(kResultCount, m_results.size());
    for (const CurveFitResultEntry& result : m_results) {
        QDomElement child = document.createElement(kResult);
        child.setAttribute(kResultName, result.name);
        child.setAttribute(kResultAbbreviation, result.abbreviation);
        child.setAttribute(kResultsValue, result.value);
        child.setAttribute(kResultValidity, result.valid ? 1 : 0);
        element.appendChild(child);
    }
}

// Writes one child per record of m_parameters and joins the three arrays by index: initial value
// and flags from m_parameters, default from m_defaultParameters, fitted value and error from
// m_fittedParameters.
void ZCurveFitDisplayItem::SaveParameters(QDomElement& element) const
{
    int count = int(m_parameters.size());
    // The independent variable of a user formula is no parameter of the fit.
    if (m_type == CurveFitDisplayUserDefined)
        --count;
    // With a user formula of three records this writes 2, yet three children follow, because the
    // loop also writes the independent variable's record. Restoring walks the children and does
    // not use this count. The lower bound turns the -1 of an empty user-defined fit into 0.
    element.setAttribute(kParameterCount, std::max(count, 0));
    QDomDocument document = element.ownerDocument();
    for (std::size_t i = 0; i < m_parameters.size(); ++i) {
        const CurveFitParameter& parameter = m_parameters[i];
        QDomElement child = document.createElement(kParameter);
        child.setAttribute(kLocked, parameter.fixed ? 1 : 0);
        child.setAttribute(kEstimate, parameter.guess ? 1 : 0);
        // Either of the other arrays may be shorter than m_parameters; a record without a
        // counterpart is written as 0.
        child.setAttribute(kDefaultValue,
                           i < m_defaultParameters.size() ? m_defaultParameters[i].value : 0.0);
        child.setAttribute(kInitialValue, parameter.value);
        child.setAttribute(kResultValue,
                           i < m_fittedParameters.size() ? m_fittedParameters[i].value : 0.0);
        child.setAttribute(kFitGoodness,
                           i < m_fittedParameters.size() ? m_fittedParameters[i].error : 0.0);
        element.appendChild(child);
    }
}

void ZCurveFitDisplayItem::Restore(const QDomElement& element)
{
    CancelCurveFit();
    if (m_renderer)
        m_renderer->ZDataRenderBasicProperties::Restore(element);
    // Without the attribute the present setting stays. Save writes TRUE or FALSE, but 1 is
    // accepted as true as well.
    if (element.hasAttribute(kUseRunColor)) {
        const QString use = element.attribute(kUseRunColor);
        m_useRunColor = use == QLatin1String("TRUE") || use == QLatin1String("1");
    }
    m_resultsFormatter.Load(element, kResultsFormat);
    m_errorsFormatter.Load(element, kErrorsFormat);
    m_rmsFormatter.Load(element, kRMSFormat);
    if (CurveFitHasRegression(m_type))
        m_regressionFormatter.Load(element, kRegressionFormat);

    m_name = element.attribute(kName);
    m_formula =
        element.attribute(m_type == CurveFitDisplayUserDefined ? kUserExpression : kExpression);
    // SetTermCount rebuilds the descriptions and resets the default and fitted parameters, so it
    // has to run before RestoreParameters or it would wipe the values read there. A count outside
    // the allowed range, such as 8 for a polynomial, is refused and the present terms stay.
    if (m_termCountSettable)
        SetTermCount(XmlIntAttribute(element, kTermCount));
    // Read before RestoreParameters, which may change it and hands it to the bundle.
    m_status = XmlIntAttribute(element, kStatus);
    if (m_type == CurveFitDisplayUserDefined)
        SetUserExpression(m_formula, false);

    // RestoreParameters reads the results and updates the bundle too, so when the row counts
    // differ, say 3 in the document and 4 here, all of these keep what they held before.
    if (XmlIntAttribute(element, kDescriptionCount) == m_descriptions.size())
        RestoreParameters(element);

    // The fit line is drawn over the data, so it takes over the data renderer's geometry.
    if (m_renderer && m_dataRenderer)
        m_renderer->setGeometry(m_dataRenderer->geometry());
    NotifyCurveFitUsers();
    // A fit saved while it ran holds no outcome, only its starting values: it runs again to its
    // end, else it would read as running with nothing running and never draw its line.
    if (m_status == CurveFitDisplayInProgress && m_curveFitBundle && m_function)
        StartCurveFit();
}

void ZCurveFitDisplayItem::RestoreParameters(const QDomElement& element)
{
    // The file keeps no description texts: a row that still names the same parameter keeps the
    // type's own text, so a reopened fit does not show blanks.
    const QVector<CurveFitParameterDescription> own = m_descriptions;
    QVector<CurveFitParameterDescription> restored;
    for (QDomElement child = element.firstChildElement(kDescription); !child.isNull();
         child = child.nextSiblingElement(kDescription)) {
        CurveFitParameterDescription description;
        description.abbreviation = child.attribute(kAbbreviation);
        description.modelIndex = XmlIntAttribute(child, kModelIndex);
        // Both abbreviation and index must agree. A row saved as tNaught finds no text when the
        // display's symbol is now x and its own row is xNaught.
        for (const CurveFitParameterDescription& known : own) {
            if (known.abbreviation == description.abbreviation &&
                known.modelIndex == description.modelIndex)
                description.description = known.description;
        }
        restored.append(description);
    }
    m_descriptions = restored;

    // A parameter that is no finite number (past the largest reads as none too) is 0, and a fit
    // whose parameters held one found no curve, as the fit itself reports such a result.
    bool notFinite = false;
    // Reads one parameter value and records through notFinite whether it had to be replaced. For
    // example, 1e999 overflows to infinity, so it is logged, noted for the document and returned
    // as 0. Text that is no number at all converts to 0, which is finite, and does not set the
    // flag.
    const auto number = [&](const QDomElement& child, const QString& name) {
        const double value = child.attribute(name).toDouble();
        if (std::isfinite(value))
            return XmlDoubleAttribute(child, name);
        if (child.hasAttribute(name)) {
            qDebug().noquote() << QStringLiteral("Curve fit %1=\"%2\" read as 0: not a finite number")
                                      .arg(name, child.attribute(name));
            DocumentReadNotes::NoteValuesNotFinite();
            notFinite = true;
        }
        return 0.0;
    };

    // Children and records are paired by position. Surplus children are ignored, and records
    // without a child keep their values; the check inside the loop covers the two arrays that its
    // condition does not bound.
    std::size_t i = 0;
    for (QDomElement child = element.firstChildElement(kParameter);
         !child.isNull() && i < m_defaultParameters.size();
         child = child.nextSiblingElement(kParameter), ++i) {
        if (i >= m_parameters.size() || i >= m_fittedParameters.size())
            break;
        // The two flags go into m_parameters alone, which is also where SaveParameters takes them
        // from.
        m_parameters[i].fixed = XmlIntAttribute(child, kLocked) != 0;
        m_parameters[i].guess = XmlIntAttribute(child, kEstimate) != 0;
        m_defaultParameters[i].value = number(child, kDefaultValue);
        m_parameters[i].value = number(child, kInitialValue);
        m_fittedParameters[i].value = number(child, kResultValue);
        // An error that is no number is one the fit could not tell (too few points): kept.
        m_fittedParameters[i].error = XmlDoubleAttribute(child, kFitGoodness);
    }

    // Results are paired by position as well, so the order in BuildResultDescriptions is part of
    // the file format.
    int r = 0;
    for (QDomElement child = element.firstChildElement(kResult);
         !child.isNull() && r < m_results.size(); child = child.nextSiblingElement(kResult), ++r) {
        m_results[r].name = child.attribute(kResultName);
        m_results[r].abbreviation = child.attribute(kResultAbbreviation);
        m_results[r].value = XmlDoubleAttribute(child, kResultsValue);
        m_results[r].valid = XmlIntAttribute(child, kResultValidity) != 0;
    }
    // Only a status that claims a curve is replaced; one that already reports a failure keeps its
    // more exact reason.
    if (notFinite && ZData::FitFoundCurve(m_status))
        m_status = CurveFitImproperInput;

    // The bundle holds the figures as read: a fit the open started and this restore stopped
    // still announces its end, and the results are taken again from the bundle then.
    if (m_curveFitBundle) {
        // This comes after the result rows and the status check, so the bundle receives the
        // corrected status along with the restored values.
        double meanSquaredError = 0.0;
        double correlation = 0.0;
        ResultFigures(meanSquaredError, correlation);
        m_curveFitBundle->SetParameters(m_parameters);
        m_curveFitBundle->SetParametersWithStatus(m_fittedParameters, m_status, meanSquaredError,
                                                  correlation);
    }
}
