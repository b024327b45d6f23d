// The spectrum graphs' linear fit item.
#include "app/graphs/spec_linear_curve_fit.h"

#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

SpecLinearCurveFit::SpecLinearCurveFit(QGraphicsItem* parent, ZData::IDataBundle* inputBundle,
                                       ZTwoDimensionDataRender* dataRenderer,
                                       ITwoDimensionDataRendererOwner* rendererOwner,
                                       ICurveFitDisplayItemOwner* itemOwner,
                                       IRenderSetPlotArea* plotArea, ZLinearAxis* yAxis, int type,
                                       bool loading)
    : ZCurveFitDisplayItem(parent, inputBundle, dataRenderer, rendererOwner, itemOwner, plotArea,
                           yAxis, type, loading)
{
    if (plotArea && yAxis)
        m_annotation = CreateResultBox(plotArea, this, yAxis);
    SetLinearResultRows();
    SetLinearParameterRows();
}

SpecLinearCurveFit::~SpecLinearCurveFit() = default;

SpectrometerLinearFitAnnotation* SpecLinearCurveFit::CreateResultBox(IRenderSetPlotArea*,
                                                                     ICurveFitControls*,
                                                                     ZLinearAxis*)
{
    // The program has no floating result box: fits show their line only.
    return nullptr;
}

void SpecLinearCurveFit::SetLinearResultRows()
{
    QVector<CurveFitResultEntry>& rows = ResultRows();
    rows.clear();
    const int type = GetCurveFitType();
    if (type != CurveFitDisplayLinear && type != CurveFitDisplayWeightedLinear)
        return;
    rows.append({QStringLiteral("Regression"),
                 ZResourceManager::GetString(STR_CURVE_FIT_CORRELATION_COEFFICIENT_SYMBOL), 0.0,
                 false});
    rows.append({QStringLiteral("Mean Squared Error"),
                 ZResourceManager::GetString(STR_CURVEFIT_RESULT_MEAN_SQUARED_ERROR_ABBREVIATION),
                 0.0, false});
    rows.append(
        {QStringLiteral("Root2 Mean Squared Error"),
         ZResourceManager::GetString(STR_CURVEFIT_RESULT_ROOT_MEAN_SQUARED_ERROR_ABBREVIATION),
         0.0, false});
}

void SpecLinearCurveFit::SetLinearParameterRows()
{
    QString formula = ZResourceManager::GetString(STR_LINEAR_FIT_EQUATION_FORMAT);
    formula.replace(QStringLiteral("%1"), GetIndependentSymbol());
    SetDisplayTexts(ZResourceManager::GetString(STR_CURVEFIT_NAME_LINEAR), formula);
    QVector<CurveFitParameterDescription>& rows = ParameterDescriptionRows();
    rows.clear();
    rows.append({ZResourceManager::GetString(STR_LINEAR_FIT_EQUATION_SLOPE_PARAMETER),
                 QStringLiteral("Slope"), 1});
    rows.append({ZResourceManager::GetString(STR_LINEAR_FIT_EQUATION_INTERCEPT_PARAMETER),
                 QStringLiteral("Y Intercept"), 0});
}

void SpecLinearCurveFit::SetCurveFitVisible(bool visible)
{
    if (visible && m_displaySuppressed)
        return;
    SetRendererVisible(visible);
    update();
}

void SpecLinearCurveFit::OnCurveFitStatus(int)
{
    if (IsCurveFitActive() && IsCurveFitShown())
        update();
}

QString SpecLinearCurveFit::GetStatusText() const
{
    const int status = GetStatus();
    if (status == 10)
        return ZResourceManager::GetString(STR_CURVEFIT_STATUS_INVALID_INPUT);
    if (status >= 4 && status <= 9)
        return ZResourceManager::GetString(STR_ERROR_DIALOG_TITLE);
    return QString();
}

void SpecLinearCurveFit::Restore(const QDomElement& element)
{
    ZCurveFitDisplayItem::Restore(element);
    SetDisplayTexts(ZResourceManager::GetString(STR_CURVEFIT_NAME_LINEAR), GetFormula());
}
