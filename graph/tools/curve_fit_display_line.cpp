// The curve-fit display's visibility and activity, and the look and geometry of its fit line.
#include "graph/tools/curve_fit_display_item.h"

#include "data/repository/data_interfaces.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/continuous_data_renderer.h"
#include "graph/framework/render/renderer_owner.h"
#include "graph/framework/render/two_dimension_data_render.h"

// Passes visibility, activity, colour, thickness and geometry on to the fit line in m_renderer,
// which may be null, so every use of it is guarded. Visibility also decides whether the item
// listens to its input bundle, while SetRendererVisible touches the line alone. Shown and active
// are separate flags: m_active gates changes to m_shown, and m_shown gates passing activity on to
// the line. The line takes its geometry from the data renderer whenever this item moves or
// resizes.
void ZCurveFitDisplayItem::SetPlotArea(IRenderSetPlotArea* plotArea)
{
    if (auto* area = dynamic_cast<QGraphicsItem*>(plotArea))
        setParentItem(area);
    if (m_renderer)
        m_renderer->AttachToPlotArea(plotArea);
}

void ZCurveFitDisplayItem::SetCurveFitVisible(bool visible)
{
    if (m_renderer)
        m_renderer->setVisible(visible);
    // The subscription follows the argument, not the line, so it changes even when there is no
    // line.
    if (visible)
        SubscribeToInputBundle();
    else
        UnsubscribeFromInputBundle();
}

bool ZCurveFitDisplayItem::IsCurveFitVisible() const
{
    return m_renderer && m_renderer->isVisible();
}

void ZCurveFitDisplayItem::SetRendererVisible(bool visible)
{
    if (m_renderer)
        m_renderer->setVisible(visible);
}

void ZCurveFitDisplayItem::SetCurveFitShown(bool shown)
{
    // An inactive fit ignores the request and its owner hears nothing, so SetCurveFitActive(true)
    // has to come first.
    if (!m_active)
        return;
    m_shown = shown;
    if (m_itemOwner)
        m_itemOwner->CurveFitItemNotice3(this, shown ? 1 : 0);
}

void ZCurveFitDisplayItem::SetRendererActive(bool active)
{
    if (!m_shown || !m_renderer)
        return;
    m_renderer->Active = active;
    m_renderer->OnActiveChanged();
}

void ZCurveFitDisplayItem::SetCurveFitActive(bool active)
{
    m_active = active;
}

QColor ZCurveFitDisplayItem::RunColor() const
{
    ZData::IDataInfo* info = DependentInfo();
    // An invalid QColor stands for an unknown run colour; callers test isValid() before using it.
    return info ? QColor::fromRgb(info->GetColor()) : QColor();
}

// Without a fit line there is nothing to colour; without the run's data the run colour is
// unknown and the given colour stands.
void ZCurveFitDisplayItem::SetCurveFitColor(const QColor& colour)
{
    if (!m_renderer)
        return;
    const QColor run = RunColor();
    // With a red run, passing blue clears the flag, while passing that same red leaves it as it
    // was.
    if (m_useRunColor && run.isValid() && colour != run)
        m_useRunColor = false;
    m_renderer->BaseColor = colour;
    m_renderer->OnBaseColorChanged();
    m_renderer->update();
}

QColor ZCurveFitDisplayItem::GetCurveFitColor() const
{
    return m_renderer ? m_renderer->BaseColor : QColor();
}

void ZCurveFitDisplayItem::SetUseRunColor(bool use)
{
    // Stored before the checks, so the choice holds even with no line to recolour. Turning it off
    // keeps the line's present colour.
    m_useRunColor = use;
    const QColor run = RunColor();
    if (!use || !m_renderer || !run.isValid())
        return;
    m_renderer->BaseColor = run;
    m_renderer->OnBaseColorChanged();
    m_renderer->update();
}

void ZCurveFitDisplayItem::SetCurveFitLineThickness(int thickness)
{
    if (!m_renderer)
        return;
    m_renderer->LineThicknessSetting = thickness;
    m_renderer->OnLineThicknessSettingChanged();
    m_renderer->update();
}

int ZCurveFitDisplayItem::GetCurveFitLineThickness() const
{
    return m_renderer ? m_renderer->LineThicknessSetting : 0;
}

void ZCurveFitDisplayItem::FitLineToDataRenderer()
{
    if (m_renderer && m_dataRenderer)
        m_renderer->setGeometry(m_dataRenderer->geometry());
}

void ZCurveFitDisplayItem::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    FitLineToDataRenderer();
}

void ZCurveFitDisplayItem::moveEvent(QGraphicsSceneMoveEvent* event)
{
    QGraphicsWidget::moveEvent(event);
    FitLineToDataRenderer();
}
