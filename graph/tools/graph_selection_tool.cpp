// The range selection tool and the record of its curve and selections.
#include "graph/tools/graph_selection_tool.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "foundation/data_value.h"
#include "foundation/xml_helpers.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/plotarea/visual_layering.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"

#include <QDebug>
#include <QDomElement>

#include <cmath>

namespace {

// These names are the saved document's format. Restore looks the elements and the enabled flag up
// by the same constants, so a changed name would make it pass over values in documents saved
// earlier.
const QString kSelectionToolRendererId = QStringLiteral("ZTDDRUniqueId");
const QString kSelectionToolEnabled = QStringLiteral("LineGraphSelectionEnabled");
const QString kSelectionToolDefinition = QStringLiteral("LineGraphIndividualSelectionDefinitionElement");
const QString kSelectionToolIndependent = QStringLiteral("LineGraphIndividualSelectionUnitIndependentElement");
const QString kSelectionToolDependent = QStringLiteral("LineGraphIndividualSelectionUnitDependentElement");

// Turns down NaN and both infinities at either end. The order of the ends is not looked at, so 5
// to 2 passes, and so does an empty range such as 3 to 3.
bool SelectionRangeIsUsable(const ZSelection& selection)
{
    ZDataValue begin;
    ZDataValue end;
    selection.GetValueRange(begin, end);
    return std::isfinite(begin.ToDouble()) && std::isfinite(end.ToDouble());
}

} // namespace

// --- ZSelectionToolSelectionDefinition -------------------------------------------------------

ZSelectionToolSelectionDefinition::ZSelectionToolSelectionDefinition()
{
    // Starting active lets the first SelectByRect after a binding hand the pair over without a
    // call to SetSelectionsActive.
    independentSelection.Active = true;
    dependentSelection.Active = true;
}

// Touches only the record: the bundle is not told, and the Active flags and input indexes stay as
// they were.
void ZSelectionToolSelectionDefinition::ResetFrom(
    const ZTwoDimensionDataRendererInputDefinition& definition)
{
    independentSelection.SetValueRange(ZDataValue(0.0), ZDataValue(1.0));
    dependentSelection.SetValueRange(ZDataValue(0.0), ZDataValue(1.0));
    inputDefinition = definition;
}

ZData::IDataBundle2D* ZSelectionToolSelectionDefinition::Bundle() const
{
    // The cast gives null both for a missing bundle and for one of another kind, so callers need a
    // single check.
    return dynamic_cast<ZData::IDataBundle2D*>(inputDefinition.bundle);
}

void ZSelectionToolSelectionDefinition::ApplyPair(bool force)
{
    ZData::IDataBundle2D* bundle = Bundle();
    if (!bundle)
        return;
    // Raised before the call, so code that runs while the bundle takes the pair already finds the
    // flag set. Without a bundle it stays as it was.
    changed = true;
    bundle->SetSelectionPair(independentInput, independentSelection, dependentInput,
                             dependentSelection, force);
}

// Both ranges are checked before either is used, so the pair is rebuilt whole or not at all. With
// 2 to 5 on the independent side and NaN to 1 on the dependent side, neither is registered.
void ZSelectionToolSelectionDefinition::RecreatePair()
{
    ZData::IDataBundle2D* bundle = Bundle();
    if (!bundle)
        return;
    // A damaged document may hold ranges no selection can be made of.
    if (!SelectionRangeIsUsable(independentSelection) || !SelectionRangeIsUsable(dependentSelection)) {
        qWarning() << "selection tool: saved selection ranges are not usable, not restored";
        return;
    }
    changed = true;
    ZDataValue independentBegin;
    ZDataValue independentEnd;
    ZDataValue dependentBegin;
    ZDataValue dependentEnd;
    independentSelection.GetValueRange(independentBegin, independentEnd);
    dependentSelection.GetValueRange(dependentBegin, dependentEnd);
    bundle->CreateSelectionPair(independentInput, independentBegin.ToDouble(),
                                independentEnd.ToDouble(), independentSelection, dependentInput,
                                dependentBegin.ToDouble(), dependentEnd.ToDouble(),
                                dependentSelection);
}

// --- ZGraphSelectionTool ---------------------------------------------------------------------

ZGraphSelectionTool::ZGraphSelectionTool(QGraphicsWidget* parent, const QUuid& selectionScopeId,
                                         ZPlotArea* plotArea, ZGraphVisualLayerer* layerer,
                                         int toolCount)
    : ZGraphTool(parent, plotArea, SelectionToolType), m_scopeId(selectionScopeId)
{
    m_activeBorder = QColor(QStringLiteral("darkSlateGray"));
    // Alpha runs from 0 to 255, so 60 is roughly a quarter opaque.
    m_activeBorder.setAlpha(60);
    m_inactiveBorder = QColor(QStringLiteral("lightSlateGray"));

    m_annotation = new ZAttachableAnnotation(parent, plotArea, QSizeF(100, 100),
                                             QPointF(100, 100), QPointF(0, 0));
    ZAttachableAnnotation* annotation = m_annotation;
    // The tool places the box from the selected range itself.
    annotation->ignoreAxesChanges = true;
    annotation->showAnchor = false;
    annotation->AnchorBox()->SetShown(false);
    annotation->showLine = false;
    annotation->Line()->SetShown(false);
    annotation->Line()->setVisible(false);
    ZSmartToolBox* box = annotation->MainBox();
    box->SetShown(true);
    box->SetAllowResizing(true);
    // The handlers are attached before the box gets its size below. Should that raise BoxResized,
    // both axis lists are still empty, so UpdateBoundsFromBox leaves the four bounds at zero and
    // HasBounds stays false.
    SubscribeBox(true);

    box->SetActiveBorderColor(m_activeBorder);
    box->SetInactiveBorderColor(m_inactiveBorder);
    box->SetBoxSize(QSizeF(100, 100));
    box->resize(100, 100);
    ApplyBoxFill(m_enabledFill, m_enabledFocusedOpacity, m_enabledUnfocusedOpacity);

    // Without a parent the origin is worked out from an empty rectangle.
    const QRectF area = parent ? parent->geometry() : QRectF();
    box->setPos(ZSmartToolBox::DefaultBoxOrigin(toolCount, area, QSizeF(50, 50), 30));
    box->UpdateBorderLines();

    // Comes after the annotation is built, because LayerInfo reports Box(), which is null until
    // then.
    RegisterWithLayerer(layerer);
}

// Everything that holds a pointer to this tool is told to drop it while the box, the data and the
// axes can still be reached. The annotation goes last, since Box(), and through it SubscribeBox
// and LayerInfo, depends on it.
ZGraphSelectionTool::~ZGraphSelectionTool()
{
    SubscribeBox(false);
    SubscribeData(false);
    // The loop walks a joined temporary list, so a change to either member list during
    // RemoveCustomer would not disturb it.
    for (ZLinearAxis* axis : m_independentAxes + m_dependentAxes)
        axis->RemoveCustomer(this);
    m_independentAxes.clear();
    m_dependentAxes.clear();
    UnregisterFromLayerer();
    // The guarded pointer reads null if the annotation was already destroyed elsewhere, and
    // deleting null does nothing.
    delete m_annotation.data();
}

ZAttachableAnnotation* ZGraphSelectionTool::Annotation() const
{
    return m_annotation;
}

ZSmartToolBox* ZGraphSelectionTool::Box() const
{
    // Null once the annotation is gone, which is why the methods that use the box test it first.
    return m_annotation ? m_annotation->MainBox() : nullptr;
}

QRectF ZGraphSelectionTool::BoxGeometry() const
{
    ZSmartToolBox* box = Box();
    return box ? box->geometry() : QRectF();
}

ZTwoDimensionDataRender* ZGraphSelectionTool::Renderer() const
{
    return m_definition.inputDefinition.renderer;
}

// Only stores the numbers. The box stays where it is until PlaceBoxFromBounds runs, for example on
// the next axis change, and the selections in the data are not altered.
void ZGraphSelectionTool::SetBounds(double independentMinimum, double independentMaximum,
                                    double dependentMinimum, double dependentMaximum)
{
    m_independentMinimum = independentMinimum;
    m_independentMaximum = independentMaximum;
    m_dependentMinimum = dependentMinimum;
    m_dependentMaximum = dependentMaximum;
}

// The two branches must name the same events. A handler added above but not removed below would
// leave the box calling a tool that has been destroyed.
void ZGraphSelectionTool::SubscribeBox(bool subscribe)
{
    ZSmartToolBox* box = Box();
    if (!box)
        return;
    if (subscribe) {
        box->BoxMousePressed.AddDelegate(this, &ZGraphSelectionTool::OnBoxPressed);
        box->BoxMovedBy.AddDelegate(this, &ZGraphSelectionTool::OnBoxMovedBy);
        box->BoxMouseReleased.AddDelegate(this, &ZGraphSelectionTool::OnBoxReleased);
        box->BoxFocusChanged.AddDelegate(this, &ZGraphSelectionTool::OnBoxFocusChanged);
        box->BoxResized.AddDelegate(this, &ZGraphSelectionTool::OnBoxResized);
        return;
    }
    box->BoxMousePressed.RemoveDelegate(this, &ZGraphSelectionTool::OnBoxPressed);
    box->BoxMovedBy.RemoveDelegate(this, &ZGraphSelectionTool::OnBoxMovedBy);
    box->BoxMouseReleased.RemoveDelegate(this, &ZGraphSelectionTool::OnBoxReleased);
    box->BoxFocusChanged.RemoveDelegate(this, &ZGraphSelectionTool::OnBoxFocusChanged);
    box->BoxResized.RemoveDelegate(this, &ZGraphSelectionTool::OnBoxResized);
}

// Drops the present subscription first, whatever the argument, so calling this twice with true
// still leaves one subscription. It works from the remembered pointers and not from m_definition,
// which may name another curve by now.
void ZGraphSelectionTool::SubscribeData(bool subscribe)
{
    if (m_subscribedInfo) {
        m_subscribedInfo->DataSymbolChanged.RemoveDelegate(this,
                                                           &ZGraphSelectionTool::OnSymbolChanged);
        m_subscribedInfo = nullptr;
    }
    if (m_subscribedBundle) {
        m_subscribedBundle->InputDataSetDeleted.RemoveDelegate(
            this, &ZGraphSelectionTool::OnInputDataSetDeleted);
        m_subscribedBundle->DataBundleDeleted.RemoveDelegate(
            this, &ZGraphSelectionTool::OnSubscribedBundleDeleted);
        m_subscribedBundle = nullptr;
    }
    if (!subscribe)
        return;
    // The new targets are read from m_definition, so a caller that changes the binding must store
    // it before calling with true.
    ZData::IDataBundle* bundle = m_definition.inputDefinition.bundle;
    ZData::IDataInfo* info = bundle ? bundle->GetInputDataSet(m_definition.dependentInput) : nullptr;
    // With no data set at the dependent input nothing is subscribed, not even the bundle's own
    // events. AddSelection sees this from m_subscribedInfo staying null.
    if (!info)
        return;
    info->DataSymbolChanged.AddDelegate(this, &ZGraphSelectionTool::OnSymbolChanged);
    bundle->InputDataSetDeleted.AddDelegate(this, &ZGraphSelectionTool::OnInputDataSetDeleted);
    // The repository deletes a released bundle later, and the data set may go with it: neither
    // is reached once the bundle says it goes.
    bundle->DataBundleDeleted.AddDelegate(this, &ZGraphSelectionTool::OnSubscribedBundleDeleted);
    // The two pointers are set together and cleared together, so outside this method either both
    // are null or both are set.
    m_subscribedInfo = info;
    m_subscribedBundle = bundle;
}

void ZGraphSelectionTool::OnSubscribedBundleDeleted(ZData::IDataBundle&,
                                                    ZData::ZDataBundleDeletedEventArgs&)
{
    // Only the subscriptions end here. Unlike the loss of the input data set, this does not ask
    // for the tool to be deleted.
    SubscribeData(false);
}

void ZGraphSelectionTool::ApplyBoxFill(const QColor& colour, int focusedOpacity,
                                       int unfocusedOpacity)
{
    ZSmartToolBox* box = Box();
    if (!box)
        return;
    // One colour serves both states, so focus shows in the opacity alone: an enabled box has 60
    // with focus and 15 without.
    box->SetFillColors(colour, colour);
    box->SetFillOpacities(focusedOpacity, unfocusedOpacity);
    box->update();
}

void ZGraphSelectionTool::UpdateColorsFromData()
{
    ZData::IDataBundle* bundle = m_definition.inputDefinition.bundle;
    ZData::IDataInfo* info = bundle ? bundle->GetInputDataSet(m_definition.dependentInput) : nullptr;
    if (!info || !info->GetDataSymbol())
        return;
    // Building the colour from an RGB value makes it fully opaque, so the translucency has to be
    // put back afterwards. When the data has no symbol the earlier return keeps the colours
    // already in use.
    m_enabledFill = QColor::fromRgb(info->GetDataSymbol()->Color());
    m_enabledFill.setAlpha(60);
    m_disabledFill = QColor(QStringLiteral("gainsBoro"));
    ApplyBoxFill(m_enabledFill, m_enabledFocusedOpacity, m_enabledUnfocusedOpacity);
}

void ZGraphSelectionTool::AddSelection(const RendererInputs& definitions)
{
    // The last definition over all lists wins and empty lists are skipped: [[A, B], [C]] binds C,
    // and [[A], []] binds A. The pointer refers into the caller's lists, not into the stored copy.
    const ZTwoDimensionDataRendererInputDefinition* last = nullptr;
    for (const auto& list : definitions) {
        for (const auto& definition : list)
            last = &definition;
    }
    m_rendererInputs = definitions;
    // This pass still reads the previous binding. The new curve's colour is taken further down,
    // after its definition is stored and subscribed.
    UpdateColorsFromData();
    SubscribeData(false);

    // The scope is given to the bundle before any selection of the new binding can reach it, even
    // when the definition has no renderer.
    if (last && last->bundle)
        last->bundle->SetSelectionScope(m_scopeId);
    m_definition.independentSelection.SetValueRange(ZDataValue(0.0), ZDataValue(1.0));
    m_definition.dependentSelection.SetValueRange(ZDataValue(0.0), ZDataValue(1.0));
    if (last && last->renderer) {
        m_definition.inputDefinition = *last;
        SetDataToken(last->dependentToken);
    } else {
        // Without a renderer the binding is emptied, yet the token of the definition that was
        // found is kept, so the tool still belongs to that data.
        m_definition.inputDefinition = ZTwoDimensionDataRendererInputDefinition();
        SetDataToken(last ? last->dependentToken : ZDataToken());
    }

    SubscribeData(true);
    if (m_subscribedInfo)
        UpdateColorsFromData();
    // Needs the new binding in place, because the dependent axis is the Y axis of the bound
    // renderer.
    AttachAxes();
}

void ZGraphSelectionTool::SelectByRect(const QRectF& rect)
{
    ZTwoDimensionDataRender* renderer = Renderer();
    if (!renderer || !renderer->GetXAxis() || !renderer->GetYAxis())
        return;
    ZLinearAxis* xAxis = renderer->GetXAxis();
    ZLinearAxis* yAxis = renderer->GetYAxis();
    // Normalizing makes the width and height positive, so left is the smaller pixel whatever way
    // the rectangle was drawn. Pixels grow downwards, so the bottom edge gives the lower end on an
    // upright axis: with top 40 and height 60, y0 is the value at pixel 100 and y1 the value at
    // 40.
    const QRectF r = rect.normalized();
    const double x1 = xAxis->PixelToValue(r.right());
    const double y1 = yAxis->PixelToValue(r.top());
    const double x0 = xAxis->PixelToValue(r.left());
    const double y0 = yAxis->PixelToValue(r.bottom());
    // The ranges are stored even while the pair is inactive, so a later SetSelectionsActive(true)
    // hands over the latest extent of the box.
    m_definition.independentSelection.SetValueRange(ZDataValue(x0), ZDataValue(x1));
    m_definition.dependentSelection.SetValueRange(ZDataValue(y0), ZDataValue(y1));
    if (m_definition.independentSelection.Active && m_definition.dependentSelection.Active)
        m_definition.ApplyPair(false);
}

void ZGraphSelectionTool::SetSelectionsActive(bool active)
{
    if (!m_definition.Bundle()) {
        // Nothing to hand the pair to: it is no longer active either.
        m_definition.independentSelection.Active = false;
        m_definition.dependentSelection.Active = false;
        return;
    }
    m_definition.independentSelection.Active = active;
    m_definition.dependentSelection.Active = active;
    // Sent in both cases, because handing over an inactive pair is what clears the selection from
    // the data.
    m_definition.ApplyPair(false);
}

void ZGraphSelectionTool::ReapplyBox()
{
    if (m_enabled)
        SelectByRect(BoxGeometry());
}

void ZGraphSelectionTool::RemoveSelections()
{
    ZData::IDataBundle* bundle = m_definition.inputDefinition.bundle;
    if (!bundle)
        return;
    m_definition.changed = true;
    // The selections are found by input and Id. The record keeps its ranges and Active flags, so a
    // later ApplyPair can still use it.
    bundle->DeleteSelection(m_definition.independentInput, m_definition.independentSelection.Id);
    m_definition.changed = true;
    bundle->DeleteSelection(m_definition.dependentInput, m_definition.dependentSelection.Id);
}

bool ZGraphSelectionTool::HasActiveSelection() const
{
    // One active half is enough here, whereas SelectByRect needs both before it applies anything.
    return m_definition.independentSelection.Active || m_definition.dependentSelection.Active;
}

// Takes the first definition of the first list that has one, while AddSelection takes the last:
// for [[], [A, B], [C]] this binds A and AddSelection binds C. If all lists are empty the record
// stays unchanged.
void ZGraphSelectionTool::ResetSelectionDefinition()
{
    for (const auto& list : m_rendererInputs) {
        if (!list.isEmpty()) {
            m_definition.ResetFrom(list.first());
            return;
        }
    }
}

void ZGraphSelectionTool::DetachData()
{
    m_definition.inputDefinition.SetDataBundle(nullptr);
}

void ZGraphSelectionTool::AttachAxes()
{
    ZPlotArea* plotArea = GetPlotArea();
    ZLinearAxis* independent = plotArea ? plotArea->GetIndependentAxis() : nullptr;
    // The check keeps one entry and one registration per axis over repeated calls. New axes go to
    // the end, so the first of each list, which the conversions between box and bounds use, stays
    // the same until it goes.
    if (independent && !m_independentAxes.contains(independent)) {
        m_independentAxes.append(independent);
        independent->AddCustomer(this);
    }
    ZTwoDimensionDataRender* renderer = Renderer();
    ZLinearAxis* dependent = renderer ? renderer->GetYAxis() : nullptr;
    if (dependent && !m_dependentAxes.contains(dependent)) {
        m_dependentAxes.append(dependent);
        dependent->AddCustomer(this);
    }
}

void ZGraphSelectionTool::RequestDelete()
{
    DeleteRequested.Raise(this);
}

// The reverse of PlaceBoxFromBounds: the box's edges become data values that outlast a zoom or
// pan. The top edge gives the dependent maximum, as pixels grow downwards. A side without an axis
// keeps its former bounds.
void ZGraphSelectionTool::UpdateBoundsFromBox()
{
    ZSmartToolBox* box = Box();
    if (!box)
        return;
    const QRectF r = box->geometry();
    if (!m_dependentAxes.isEmpty()) {
        m_dependentMaximum = m_dependentAxes.first()->PixelToValue(r.top());
        m_dependentMinimum = m_dependentAxes.first()->PixelToValue(r.top() + r.height());
    }
    if (!m_independentAxes.isEmpty()) {
        m_independentMinimum = m_independentAxes.first()->PixelToValue(r.left());
        m_independentMaximum = m_independentAxes.first()->PixelToValue(r.left() + r.width());
    }
    box->setGeometry(r);
}

bool ZGraphSelectionTool::HasBounds() const
{
    // One value other than zero is enough, so a range from 0 to 5 on one axis counts as set even
    // if the other three bounds are zero.
    return m_independentMinimum != 0.0 || m_independentMaximum != 0.0 ||
           m_dependentMinimum != 0.0 || m_dependentMaximum != 0.0;
}

bool ZGraphSelectionTool::PlaceBoxFromBounds()
{
    ZSmartToolBox* box = Box();
    if (!box || m_independentAxes.isEmpty() || m_dependentAxes.isEmpty())
        return false;
    ZLinearAxis* independent = m_independentAxes.first();
    ZLinearAxis* dependent = m_dependentAxes.first();
    QRectF r;
    // Each setter moves one edge and leaves the opposite one in place, so the four can be set
    // independently.
    r.setLeft(independent->ValueToPixel(m_independentMinimum));
    r.setRight(independent->ValueToPixel(m_independentMaximum));
    r.setTop(dependent->ValueToPixel(m_dependentMaximum));
    r.setBottom(dependent->ValueToPixel(m_dependentMinimum));
    // A reversed axis puts the minimum to the right of the maximum. With left 300 and right 120,
    // normalizing gives left 120 and width 180 in place of a negative width.
    box->setGeometry(r.normalized());
    return true;
}

void ZGraphSelectionTool::UpdateBoxFromSelection()
{
    ZSmartToolBox* box = Box();
    if (!box || !isVisible() || !box->isVisible() || !m_annotation->IsShown())
        return;
    // Unset bounds are all zero and would shrink the box to a single point at the axes' zero
    // values.
    if (!HasBounds())
        return;
    PlaceBoxFromBounds();
}

void ZGraphSelectionTool::SetEnabledFillColor(const QColor& colour)
{
    m_enabledFill = colour;
    // A disabled tool keeps its grey look; the stored colour appears when
    // SetSelectionEnabled(true) runs next.
    if (m_enabled)
        ApplyBoxFill(m_enabledFill, m_enabledFocusedOpacity, m_enabledUnfocusedOpacity);
}

void ZGraphSelectionTool::SetSelectionEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled)
        ApplyBoxFill(m_enabledFill, m_enabledFocusedOpacity, m_enabledUnfocusedOpacity);
    else
        ApplyBoxFill(m_disabledFill, m_disabledFocusedOpacity, m_disabledUnfocusedOpacity);
    // The ranges are read from the box before the pair is activated, so what is activated matches
    // the box's present extent. On disabling they are left alone and the pair is only made
    // inactive.
    if (enabled)
        SelectByRect(BoxGeometry());
    SetSelectionsActive(enabled);
}

// --- Graph-tool face -------------------------------------------------------------------------

bool ZGraphSelectionTool::OwnsItem(QGraphicsItem* item)
{
    return m_annotation && m_annotation->OwnsItem(item);
}

bool ZGraphSelectionTool::HasFocus() const
{
    return m_annotation && m_annotation->HasFocus();
}

ZGraphVisualLayeredItem ZGraphSelectionTool::LayerInfo()
{
    return ZGraphVisualLayeredItem(SelectionToolType, Box());
}

void ZGraphSelectionTool::AssignLayers(QVector<ZGraphVisualLayeredItem>& items)
{
    ZGraphTool::AssignLayers(items);
    AppendAnnotationLayers(items, m_annotation, SelectionToolType, Box());
    items.append(ZGraphVisualLayeredItem(SelectionToolType, this));
}

void ZGraphSelectionTool::HideControlPoints()
{
    if (ZSmartToolBox* box = Box())
        box->SetControlPointsVisible(false);
}

void ZGraphSelectionTool::HideForData(const ZDataToken& token)
{
    if (!IsAssociatedWith(token) || !Renderer() || !m_annotation)
        return;
    // While hidden the tool reacts neither to symbol changes nor to the loss of its data set.
    // ShowForData subscribes again.
    SubscribeData(false);
    HideControlPoints();
    Box()->SetShown(false);
    RemoveSelections();
    SetSelectionsActive(false);
    if (m_definition.Bundle()) {
        m_definition.independentSelection.Active = false;
        m_definition.dependentSelection.Active = false;
        m_definition.ApplyPair(false);
    }
    // Both halves are inactive by now, so this only refreshes the stored ranges and hands nothing
    // to the bundle.
    SelectByRect(BoxGeometry());
    m_annotation->SetShown(false);
}

void ZGraphSelectionTool::ShowForData(const ZDataToken& token)
{
    if (!IsAssociatedWith(token) || !Renderer() || !m_annotation)
        return;
    Box()->SetShown(true);
    m_annotation->SetShown(true);
    SetSelectionEnabled(true);
    if (m_definition.Bundle()) {
        m_definition.independentSelection.Active = true;
        m_definition.dependentSelection.Active = true;
        m_definition.ApplyPair(false);
    }
    SubscribeData(true);
    // UpdateBoxFromSelection does nothing while the box is hidden, so zooming or panning in that
    // time is caught up with here.
    PlaceBoxFromBounds();
}

void ZGraphSelectionTool::Save(QDomNode& parent)
{
    QDomElement element = parent.toElement();
    if (element.isNull())
        return;
    ZTwoDimensionDataRender* renderer = Renderer();
    // The attribute is written even without a renderer, holding the null id.
    element.setAttribute(kSelectionToolRendererId, (renderer ? renderer->GetUniqueId() : QUuid()).toString());
    XmlWriteBool(element, kSelectionToolEnabled, m_enabled);
    if (m_annotation)
        m_annotation->Save(element);
    // The annotation, the base class and this class all write into the same element, so their
    // attribute and child names must not collide.
    ZGraphTool::Save(element);

    QDomDocument document = element.ownerDocument();
    QDomElement definition = document.createElement(kSelectionToolDefinition);
    QDomElement independent = document.createElement(kSelectionToolIndependent);
    m_definition.independentSelection.Save(independent);
    definition.appendChild(independent);
    QDomElement dependent = document.createElement(kSelectionToolDependent);
    m_definition.dependentSelection.Save(dependent);
    definition.appendChild(dependent);
    element.appendChild(definition);
}

void ZGraphSelectionTool::Restore(const QDomNode& parent)
{
    const QDomElement element = parent.toElement();
    if (element.isNull())
        return;
    const QDomElement definition = element.firstChildElement(kSelectionToolDefinition);
    if (!definition.isNull()) {
        const QDomElement independent = definition.firstChildElement(kSelectionToolIndependent);
        const QDomElement dependent = definition.firstChildElement(kSelectionToolDependent);
        // Each half is optional: if its element is missing, the range already held stays and goes
        // into RecreatePair.
        if (!independent.isNull())
            m_definition.independentSelection.Load(independent);
        if (!dependent.isNull())
            m_definition.dependentSelection.Load(dependent);
        m_definition.RecreatePair();
    }
    // Every stored input becomes the bound one, so a later ResetSelectionDefinition returns to the
    // current curve whichever list it finds first.
    for (auto& list : m_rendererInputs) {
        for (auto& stored : list)
            stored = m_definition.inputDefinition;
    }
    if (ZTwoDimensionDataRender* renderer = Renderer())
        SetDataToken(renderer->GetDataToken());
    if (m_annotation)
        m_annotation->Restore(element);
    // The tool counts as enabled unless the read below changes this.
    bool enabled = true;
    XmlReadBool(element, kSelectionToolEnabled, enabled);
    // Must follow the annotation's Restore, because enabling reads the ranges from the box's
    // geometry.
    SetSelectionEnabled(enabled);
    ZGraphTool::Restore(element);
    // Repeated after the base class has restored its own state, so the pair ends up active or
    // inactive as m_enabled says.
    SetSelectionsActive(m_enabled);
}

// --- Axes ------------------------------------------------------------------------------------

void ZGraphSelectionTool::OnAxisScaleChanged(ZLinearAxis*)
{
    // On a zoom or pan the data bounds are kept and the box moves to fit them; the selected ranges
    // are not read again here.
    UpdateBoxFromSelection();
}

void ZGraphSelectionTool::OnAxisTranslated(ZLinearAxis*)
{
    UpdateBoxFromSelection();
}

void ZGraphSelectionTool::OnAxisUnitChanged(ZLinearAxis*, int, int)
{
    // Here the box stays and the values are read again, the opposite of a zoom or pan, because the
    // same pixels may now stand for other numbers.
    if (HasActiveSelection())
        SelectByRect(BoxGeometry());
}

void ZGraphSelectionTool::OnAxisGone(ZLinearAxis* axis)
{
    // The axis is itself going away, so it is only forgotten and not called. This also keeps the
    // destructor from reaching it later. With no axis left on a side, PlaceBoxFromBounds moves
    // nothing.
    m_independentAxes.removeAll(axis);
    m_dependentAxes.removeAll(axis);
}

// --- Box and data events ---------------------------------------------------------------------

void ZGraphSelectionTool::MoveControlsToBox()
{
    const QPointF corner = BoxGeometry().topRight();
    // The controls sit 10 pixels right of the box's top right corner and m_controlOffset above it,
    // with fractions cut off: corner (250.7, 80) and offset 20 give (260, 60).
    MoveControlElements(int(corner.x() + 10), int(corner.y() - m_controlOffset));
}

void ZGraphSelectionTool::OnBoxPressed(QGraphicsSceneMouseEvent*)
{
    Restack();
}

void ZGraphSelectionTool::OnBoxMovedBy(unsigned int, QPointF)
{
    FadeOutControls();
    MoveControlsToBox();
    // The bounds follow the box even when the tool is disabled, so a later zoom keeps it where the
    // user left it. The controls faded here come back in OnBoxReleased.
    UpdateBoundsFromBox();
    if (m_enabled)
        SelectByRect(BoxGeometry());
}

void ZGraphSelectionTool::OnBoxReleased(bool&, ZMouseReleaseEventArgs&)
{
    ShowControls();
}

void ZGraphSelectionTool::OnBoxResized(QGraphicsWidget&, const QRectF&)
{
    UpdateBoundsFromBox();
    if (m_enabled && m_annotation && m_annotation->IsShown()) {
        // The flags are set directly so that SelectByRect applies the pair once, with the new
        // ranges. SetSelectionsActive would first send the old ones.
        m_definition.independentSelection.Active = true;
        m_definition.dependentSelection.Active = true;
        SelectByRect(BoxGeometry());
    }
}

void ZGraphSelectionTool::OnBoxFocusChanged(QGraphicsWidget*)
{
    ZSmartToolBox* box = Box();
    if (!box)
        return;
    // A pointer over a control counts as focus; otherwise moving from the box to a control would
    // hide the controls on the way.
    const bool focused = m_annotation->HasFocus() || IsPointerOverAnyControl();
    box->SetFocused(focused);
    SetFocused(focused);
    if (focused) {
        if (m_enabled)
            SetSelectionsActive(true);
        Restack();
        MoveControlsToBox();
        ShowControls();
    } else {
        // The applied selection stays in the data; only the record goes inactive.
        m_definition.independentSelection.Active = false;
        m_definition.dependentSelection.Active = false;
        SetControlsVisible(false);
    }
    if (m_enabled)
        box->SetFillOpacities(m_enabledFocusedOpacity, m_enabledUnfocusedOpacity);
    else
        box->SetFillOpacities(m_disabledFocusedOpacity, m_disabledUnfocusedOpacity);
    box->update();
    // With focus this applies the current extent. Without it the pair has just gone inactive, so
    // only the stored ranges are refreshed.
    if (m_enabled && box->isVisible())
        SelectByRect(BoxGeometry());
    // Raised last, so listeners find the opacity, controls and selection already in their new
    // state.
    ToolFocusChangedEventArgs args(GetPlotArea(), focused, this);
    ToolFocusChanged.Raise(args);
}

void ZGraphSelectionTool::OnSymbolChanged(ZData::IDataInfo*, ZData::ZDataSymbolChangedEventArgs& args)
{
    m_enabledFill = QColor::fromRgb(args.newSymbol.Color());
    if (m_enabled)
        ApplyBoxFill(m_enabledFill, m_enabledFocusedOpacity, m_enabledUnfocusedOpacity);
}

void ZGraphSelectionTool::OnInputDataSetDeleted(ZData::IDataBundle&,
                                                ZData::ZInputDataSetDeletedEventArgs&)
{
    // The data set goes now; the tool goes when its registry deletes it.
    SubscribeData(false);
    // Nothing may follow this call, since a handler of the event may destroy the tool.
    RequestDelete();
}
