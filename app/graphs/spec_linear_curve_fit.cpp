// The spectrum graphs' linear fit item.
#include "app/graphs/spec_linear_curve_fit.h"

#include "app/graphs/spec_linear_fit_box.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/continuous_data_renderer.h"

#include <algorithm>

// The result box needs both a plot area and an axis. Without them, or when CreateResultBox finds
// no data area, m_annotation stays null and the fit works without a box, so later uses test it. A
// new box is hidden until SetCurveFitVisible shows it.
SpecLinearCurveFit::SpecLinearCurveFit(QGraphicsItem* parent, ZData::IDataBundle* inputBundle,
                                       ZTwoDimensionDataRender* dataRenderer,
                                       ITwoDimensionDataRendererOwner* rendererOwner,
                                       ICurveFitDisplayItemOwner* itemOwner,
                                       IRenderSetPlotArea* plotArea, ZLinearAxis* yAxis, int type,
                                       bool loading)
    : ZCurveFitDisplayItem(parent, inputBundle, dataRenderer, rendererOwner, itemOwner, plotArea,
                           yAxis, type, loading)
{
    if (plotArea && yAxis) {
        m_annotation = CreateResultBox(plotArea, this, yAxis);
        if (m_annotation)
            m_annotation->SetShown(false);
    }
    SetLinearResultRows();
    SetLinearParameterRows();
}

// The box's content is taken off the fit's users before the box is deleted, because the base part
// of this item lives on after this body and must not be left with a deleted user.
SpecLinearCurveFit::~SpecLinearCurveFit()
{
    if (!m_annotation)
        return;
    if (SpectrometerLinearFitContentWidget* content = m_annotation->Content())
        RemoveCurveFitUser(content);
    delete m_annotation.data();
}

SpectrometerLinearFitAnnotation* SpecLinearCurveFit::Annotation() const
{
    return m_annotation.data();
}

SpectrometerLinearFitAnnotation* SpecLinearCurveFit::CreateResultBox(IRenderSetPlotArea* plotArea,
                                                                     ICurveFitControls* controls,
                                                                     ZLinearAxis* axis)
{
    // The cast also gives null for a null plot area, so one test covers a missing area, an area of
    // another kind and one without a data area.
    auto* area = dynamic_cast<ZPlotArea*>(plotArea);
    if (!area || !area->GetDataArea())
        return nullptr;
    return new SpectrometerLinearFitAnnotation(area->GetDataArea(), area, controls, axis);
}

// Clearing first lets the method run again without doubling the rows. A fit that is neither linear
// nor weighted linear ends up with no rows. The first text of a row is fixed in the code, while
// its symbol comes from the resources.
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

QString SpecLinearCurveFit::ProductTerm(const QString& symbol)
{
    // "mx" reads as a product; beside a name ("Concentration") the slope needs the sign, or the
    // two run together as one word.
    return symbol.size() > 1 ? QString(QChar(0x00B7)) + symbol : symbol;
}

// The formula is built from the independent symbol as it is at the time of the call, so a later
// change of symbol needs another call to show up in it.
void SpecLinearCurveFit::SetLinearParameterRows()
{
    QString formula = ZResourceManager::GetString(STR_LINEAR_FIT_EQUATION_FORMAT);
    formula.replace(QStringLiteral("%1"), ProductTerm(GetIndependentSymbol()));
    SetDisplayTexts(ZResourceManager::GetString(STR_CURVEFIT_NAME_LINEAR), formula);
    QVector<CurveFitParameterDescription>& rows = ParameterDescriptionRows();
    rows.clear();
    rows.append({ZResourceManager::GetString(STR_LINEAR_FIT_EQUATION_SLOPE_PARAMETER),
                 QStringLiteral("Slope"), 1});
    rows.append({ZResourceManager::GetString(STR_LINEAR_FIT_EQUATION_INTERCEPT_PARAMETER),
                 QStringLiteral("Y Intercept"), 0});
}

// While the display is suppressed, a request to show is dropped whole and not remembered, but
// hiding still works. The texts are refreshed before the box is placed, so it is placed with its
// current content. After an unsuccessful fit the box is shown where it already stands.
void SpecLinearCurveFit::SetCurveFitVisible(bool visible)
{
    if (visible && m_displaySuppressed)
        return;
    SetRendererVisible(visible);
    if (m_annotation) {
        m_annotation->SetShown(visible);
        if (visible) {
            m_annotation->RefreshTexts();
            if (IsCurveFitSuccessful())
                m_annotation->PlaceAtFitAnchor();
        }
    }
    update();
}

// A result that arrives while the fit is inactive or hidden moves nothing. The box catches up when
// SetCurveFitVisible shows it, since that places it as well.
void SpecLinearCurveFit::OnCurveFitStatus(int status)
{
    if (!IsCurveFitActive() || !IsCurveFitShown())
        return;
    if (m_annotation && m_annotation->Content() && ZData::FitFoundCurve(status))
        m_annotation->PlaceAtFitAnchor();
    update();
}

// The point is in axis values, not pixels. A successful fit uses the line's label point; otherwise
// the middle of the item's rectangle is converted through the axes. Without a renderer or one of
// its axes the base class decides.
QPointF SpecLinearCurveFit::GetAnchorPoint() const
{
    ZCurveFitRenderer* line = GetRenderer();
    ZLinearAxis* xAxis = line ? line->GetXAxis() : nullptr;
    ZLinearAxis* yAxis = line ? line->GetYAxis() : nullptr;
    if (!xAxis || !yAxis)
        return ZCurveFitDisplayItem::GetAnchorPoint();
    const QPointF point = IsCurveFitSuccessful() ? line->LabelPoint()
                                                 : QPointF(xAxis->PixelToValue(rect().center().x()),
                                                           yAxis->PixelToValue(rect().center().y()));
    // Brings a value from outside the axis back in by a tenth of the range. On an axis from 200 to
    // 800 the margin is 60, so 150 becomes 260 and 900 becomes 740, while 205 stays as it is
    // because it already lies inside. Taking the smaller and larger end makes this work for a
    // reversed axis too.
    auto inside = [](double value, const ZLinearAxis* axis) {
        const double low = std::min(axis->GetMinimum(), axis->GetMaximum());
        const double high = std::max(axis->GetMinimum(), axis->GetMaximum());
        const double margin = (high - low) / 10.0;
        if (value < low)
            return low + margin;
        if (value > high)
            return high - margin;
        return value;
    };
    return QPointF(inside(point.x(), xAxis), inside(point.y(), yAxis));
}

// Status 10 has a text of its own, 4 to 9 share the general error title, and every other status
// gives an empty string.
QString SpecLinearCurveFit::GetStatusText() const
{
    const int status = GetStatus();
    if (status == 10)
        return ZResourceManager::GetString(STR_CURVEFIT_STATUS_INVALID_INPUT);
    if (status >= 4 && status <= 9)
        return ZResourceManager::GetString(STR_ERROR_DIALOG_TITLE);
    return QString();
}

// The box writes into the same element as the base class, and Restore reads both from that one
// element, so the names used by the two must not clash.
void SpecLinearCurveFit::Save(QDomElement& element) const
{
    ZCurveFitDisplayItem::Save(element);
    if (m_annotation)
        m_annotation->Save(element);
}

void SpecLinearCurveFit::Restore(const QDomElement& element)
{
    ZCurveFitDisplayItem::Restore(element);
    if (m_annotation)
        m_annotation->Restore(element);
    // Runs after the base class has restored, so the formula the item holds by then is kept. Only
    // the name is taken anew from the resources, and the formula isn't rebuilt as in
    // SetLinearParameterRows.
    SetDisplayTexts(ZResourceManager::GetString(STR_CURVEFIT_NAME_LINEAR), GetFormula());
}
