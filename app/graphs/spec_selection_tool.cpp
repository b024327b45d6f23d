// The spectrum graphs' range selection tool.
#include "app/graphs/spec_selection_tool.h"

#include "app/core/spectrometer_types.h"
#include "app/graphs/spectrum_graph_services.h"
#include "foundation/resource_manager.h"
#include "foundation/xml_helpers.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/visual_control_element.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>

namespace {

// Ties a draggable range box on a spectrum graph to one renderer and keeps its delete button,
// colours and bounds in step. RefreshDataAssociation looks the renderer up by data token and turns
// the tool on or off, and m_enabled then decides whether the box may overwrite the bounds. Moves
// of the box or an axis place the button again. Save writes the four bounds as attributes; Restore
// first binds a renderer, then lets the framework restore its part, and sets the bounds last.
const QString SelectionElement = QStringLiteral("GraphSelectionTool");
const QString SelectionRendererId = QStringLiteral("ZTDDRUniqueId");
// The order is shared by the arrays in Save and Restore and by the arguments of SetBounds:
// independent minimum and maximum, then dependent minimum and maximum. Changing a name makes
// Restore miss the bounds in documents already saved.
const char* const SelectionBoundNames[4] = {
    "LineGraphSelectionIndependentMinimum", "LineGraphSelectionIndependentMaximum",
    "LineGraphSelectionDependentMinimum", "LineGraphSelectionDependentMaximum"};

} // namespace

// The button, box and annotation are each checked, as the tool goes on without any that is absent.
// The controls and handles are created here but start hidden.
SpecSelectionTool::SpecSelectionTool(QGraphicsWidget* parent, const QUuid& ownerId,
                                     ZPlotArea* plotArea, ZGraphVisualLayerer* layerer, int index)
    : ZGraphSelectionTool(parent, ownerId, plotArea, layerer, index)
{
    m_deleteButton = CreateControlElement(
        ZResourceManager::GetImagePath(QStringLiteral("deleteTool.svg")), parent);
    if (m_deleteButton) {
        m_deleteOffset = m_deleteButton->PictureInset();
        m_deleteButton->SetFadeDelay(3000);
        connect(m_deleteButton, &ZVisualControlElement::SignalVisualControlElementClicked, this,
                &ZGraphTool::SlotDeleteToolPressed);
    }
    PlaceDeleteButton();
    SetControlsVisible(false);
    // The range box marks part of the data; Scale to Fit shows all of it.
    if (ZAttachableAnnotation* annotation = Annotation())
        annotation->includeInAutoscale = false;
    if (ZSmartToolBox* box = Box()) {
        box->setMinimumSize(25, 25);
        box->CreateControlPoint(FirstHandle);
        box->CreateControlPoint(LastHandle);
        box->SetControlPointsVisible(false);
        // Registered with this object as the receiver; the destructor has to take it off again.
        box->BoxMovedBy.AddDelegate(this, &SpecSelectionTool::OnBoxDragged);
    }
    UpdateColorsFromData();
}

// The delegate goes first, so that hiding the box and removing the selections cannot call back
// into a tool that is being destroyed.
SpecSelectionTool::~SpecSelectionTool()
{
    if (ZSmartToolBox* box = Box()) {
        box->BoxMovedBy.RemoveDelegate(this, &SpecSelectionTool::OnBoxDragged);
        box->SetControlPointsVisible(false);
        box->SetShown(false);
    }
    RemoveSelections();
}

// A drag changes what gets saved, so the experiment counts as modified; the kind and distance of
// the move do not matter here.
void SpecSelectionTool::OnBoxDragged(unsigned int, QPointF)
{
    SpectrumGraphServices::Get().MarkExperimentModified();
    PlaceDeleteButton();
}

void SpecSelectionTool::PlaceDeleteButton()
{
    ZSmartToolBox* box = Box();
    if (!box || !m_deleteButton)
        return;
    const QRectF r = box->geometry();
    // The button stands 10 pixels right of the box, raised by its picture inset and cut to whole
    // pixels: with a right edge at 200.6, a top at 50 and an inset of 4 it goes to (210, 46).
    m_deleteButton->setPos(int(r.right() + 10), int(r.top() - m_deleteOffset));
}

// Despite the name nothing is read from the data; the colours are fixed, so a repeated call gives
// the same look.
void SpecSelectionTool::UpdateColorsFromData()
{
    QColor selection(Qt::black);
    selection.setAlpha(60);
    SetEnabledFillColor(QColor(QStringLiteral("gainsBoro")));
    if (ZSmartToolBox* box = Box()) {
        box->SetActiveBorderColor(selection);
        box->SetInactiveBorderColor(selection);
        box->SetFillOpacities(60, 15);
        box->update();
    }
}

// Remembers the id of the last definition across the nested lists: for {A, B} and {C} that is C. A
// definition without a renderer, which Restore can pass, leaves the remembered id unchanged.
void SpecSelectionTool::AddSelection(const RendererInputs& definitions)
{
    ZGraphSelectionTool::AddSelection(definitions);
    const ZTwoDimensionDataRendererInputDefinition* last = nullptr;
    for (const auto& list : definitions) {
        for (const auto& definition : list)
            last = &definition;
    }
    if (last && last->renderer)
        m_rendererId = last->renderer->GetUniqueId();
    UpdateBoundsFromBox();
}

// While the tool is disabled the bounds are frozen, so a hidden box cannot replace them and they
// are still there when the renderer is shown again.
void SpecSelectionTool::UpdateBoundsFromBox()
{
    if (m_enabled)
        ZGraphSelectionTool::UpdateBoundsFromBox();
}

void SpecSelectionTool::PlaceBoxOverBounds()
{
    if (!PlaceBoxFromBounds())
        return;
    Box()->UpdateBorderLines();
    PlaceDeleteButton();
}

// A token with a null id is not looked up and counts as no renderer, so the tool is switched off.
void SpecSelectionTool::RefreshDataAssociation()
{
    ZPlotArea* plotArea = GetPlotArea();
    ZTwoDimensionDataRender* renderer =
        plotArea && !GetDataToken().EUID().isNull() ? plotArea->FindRenderer(GetDataToken())
                                                    : nullptr;
    ZSmartToolBox* box = Box();
    ZAttachableAnnotation* annotation = Annotation();
    if (renderer && renderer->ShowRenderer) {
        m_enabled = true;
        RendererInputs inputs;
        inputs.append({ZTwoDimensionDataRendererInputDefinition(renderer)});
        // Binds again only when the renderer differs. It calls the framework's version directly,
        // so m_rendererId keeps its value on this path.
        if (Definition().inputDefinition.renderer != renderer)
            ZGraphSelectionTool::AddSelection(inputs);
        SetSelectionsActive(true);
        SetSelectionEnabled(true);
        SetShown(true);
        if (box)
            box->SetShown(true);
        if (annotation)
            annotation->SetShown(true);
        // The box is moved only when tool, box and annotation are all showing and there are bounds
        // to move it to.
        if (box && isVisible() && box->isVisible() && annotation && annotation->IsShown() &&
            HasBounds())
            PlaceBoxOverBounds();
        return;
    }
    // Set before anything is hidden, so that UpdateBoundsFromBox already ignores whatever the
    // hiding sets off.
    m_enabled = false;
    SetControlsVisible(false);
    SetSelectionsActive(false);
    SetSelectionEnabled(false);
    SetShown(false);
    if (box) {
        box->SetControlPointsVisible(false);
        box->SetShown(false);
    }
}

void SpecSelectionTool::OnAssociatedDataChanged(const ZDataToken& token,
                                                ZTwoDimensionDataRender* renderer)
{
    if (token != GetDataToken())
        return;
    RendererInputs inputs;
    inputs.append({ZTwoDimensionDataRendererInputDefinition(renderer)});
    // Uses this class's AddSelection, which also takes over the new renderer's id; the refresh
    // then shows or hides the tool by the renderer's own visibility.
    AddSelection(inputs);
    RefreshDataAssociation();
}

// The framework handles the scale change first; the button is then placed by the geometry the box
// has after it. OnAxisTranslated keeps the same order.
void SpecSelectionTool::OnAxisScaleChanged(ZLinearAxis* axis)
{
    ZGraphSelectionTool::OnAxisScaleChanged(axis);
    PlaceDeleteButton();
    SetControlsVisible(false);
}

void SpecSelectionTool::OnAxisTranslated(ZLinearAxis* axis)
{
    ZGraphSelectionTool::OnAxisTranslated(axis);
    PlaceDeleteButton();
    SetControlsVisible(false);
}

void SpecSelectionTool::Hide()
{
    ZGraphSelectionTool::Hide();
    SpectrumGraphServices::Get().SetDisplayToolChecked(SpectrometerTypes::Selection, false);
}

void SpecSelectionTool::Show()
{
    ZGraphSelectionTool::Show();
    SpectrumGraphServices::Get().SetDisplayToolChecked(SpectrometerTypes::Selection, true);
}

ZTwoDimensionDataRender* SpecSelectionTool::FindSavedRenderer() const
{
    ZPlotArea* plotArea = GetPlotArea();
    if (!plotArea)
        return nullptr;
    if (ZTwoDimensionDataRender* saved = plotArea->FindRendererById(m_rendererId))
        return saved;
    // The fallback for an id that matches nothing: with render sets {}, {A, B} and {C} it gives B.
    for (ZRenderSet* set : plotArea->RenderSets()) {
        if (!set->GetRenderers().isEmpty())
            return set->GetRenderers().last();
    }
    return nullptr;
}

void SpecSelectionTool::Save(QDomNode& parent)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(SelectionElement);
    ZGraphSelectionTool::Save(element);
    const double bounds[4] = {IndependentMinimum(), IndependentMaximum(), DependentMinimum(),
                              DependentMaximum()};
    for (int i = 0; i < 4; ++i)
        element.setAttribute(QLatin1String(SelectionBoundNames[i]), QString::number(bounds[i], 'g', 17));
    parent.appendChild(element);
}

void SpecSelectionTool::Restore(const QDomNode& node)
{
    const QDomElement element = node.toElement();
    if (element.isNull())
        return;
    const QString id = element.attribute(SelectionRendererId);
    // Has to be set before FindSavedRenderer, which searches by it. AddSelection then stores the
    // id of the renderer found, so after a fallback the saved id is replaced.
    if (!id.isEmpty())
        m_rendererId = QUuid(id);
    RendererInputs inputs;
    inputs.append({ZTwoDimensionDataRendererInputDefinition(FindSavedRenderer())});
    AddSelection(inputs);
    ZGraphSelectionTool::Restore(element);
    double bounds[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const QString name = QLatin1String(SelectionBoundNames[i]);
        // The bounds are taken all together or not at all: one missing or unusable attribute
        // returns before SetBounds, while the renderer binding stays.
        if (!element.hasAttribute(name))
            return;
        bool ok = false;
        bounds[i] = element.attribute(name).toDouble(&ok);
        // A bound that is no finite number would put the box nowhere.
        if (!ok || !std::isfinite(bounds[i]))
            return;
    }
    SetBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    PlaceBoxOverBounds();
}
