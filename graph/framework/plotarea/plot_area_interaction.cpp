// The plot area between its children and the user: the data area's presses, pans, focus and
// keys; the aggregated statistics; and the undoable changes of what the render sets show, each
// passed on to every render set.
#include "graph/framework/plotarea/plot_area.h"

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area_commands.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/render/basic_property_commands.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QGraphicsSceneMouseEvent>

#include <algorithm>
#include <functional>

namespace {

// Every renderer of every render set, or only the active ones.
void ForEachRenderer(const QList<ZRenderSet*>& sets, bool onlyActive,
                     const std::function<void(ZTwoDimensionDataRender*)>& call)
{
    // Each render set gets its own fresh list, so the callback walks that local list and not a
    // container that the set is filling.
    for (ZRenderSet* set : sets) {
        ZRenderSet::Renderers renderers;
        if (onlyActive)
            set->CollectActiveRenderers(renderers);
        else
            renderers = set->GetRenderers();
        for (ZTwoDimensionDataRender* renderer : renderers)
            call(renderer);
    }
}

} // namespace

// --- Data-area owner ---------------------------------------------------------------------------

void ZPlotArea::CommitAxisChanges()
{
    // One drag moves several axes: it is one undo step.
    const QList<ZLinearAxis*> axes = AllAxes();
    // Nothing goes on the stack unless at least one axis holds a pending change, so a press and
    // release without a drag leaves no empty undo step.
    const bool any = std::any_of(axes.begin(), axes.end(),
                                 [](const ZLinearAxis* axis) { return axis->HasPendingChange(); });
    if (!any)
        return;
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(TranslateText());
    // Every axis is asked, including those without a change; the macro around the loop is what
    // joins the pushes into one step.
    for (ZLinearAxis* axis : axes)
        axis->PushPendingChange();
    stack->EndMacro();
}

// The counterpart of CommitAxisChanges for ending a drag: each axis drops what BeginPendingChange
// started, and the undo stack isn't touched.
void ZPlotArea::DiscardAxisChanges()
{
    for (ZLinearAxis* axis : AllAxes())
        axis->DiscardPendingChange();
}

// A null command is ignored, so a caller may pass on the result of a step that produced nothing.
void ZPlotArea::PushUndoCommand(QUndoCommand* command)
{
    if (command)
        ZUndoStack::Instance()->Push(command);
}

bool ZPlotArea::AcceptsKeys() const
{
    // Any mode other than 0 refuses keys even when the plot area has focus. Without an owner there
    // is no mode to ask for, and focus alone decides.
    if (m_owner && m_owner->GetInteractionMode() != 0)
        return false;
    return hasFocus() || AnyAxisHasFocus();
}

void ZPlotArea::OnDataAreaMousePress(QGraphicsSceneMouseEvent* event)
{
    // A plot area that lays itself out takes no part in the press: no renderer is activated and no
    // axis starts a pending change. Ignoring the event lets the scene offer it to the items below.
    if (LaysOutItself) {
        event->ignore();
        return;
    }
    // A press on the highlighted data makes its renderer the active one.
    ZTwoDimensionDataRender* highlighted = m_highlightRenderer;
    if (highlighted && highlighted->GetHoverKind() != ZTwoDimensionDataRender::NoHover) {
        // An inactive renderer is activated through its render set, with Ctrl and Shift passed on
        // so that the set can decide what happens to the rest of the selection. If the renderer is
        // already active, only the gridlines are brought up to date. An owner that isn't a render
        // set leaves the activation out.
        if (!highlighted->Active) {
            if (auto* set = dynamic_cast<ZRenderSet*>(highlighted->GetOwner()))
                set->ActivateRenderer(highlighted, true, event->modifiers() & Qt::ControlModifier,
                                      event->modifiers() & Qt::ShiftModifier);
        } else if (ZDataArea* dataArea = GetDataArea()) {
            dataArea->UpdateGridlines();
        }
    }
    // Every axis starts recording here, before any movement, because it isn't yet known which axes
    // the drag will move. TranslateAxes then captures the new state, and CommitAxisChanges or
    // DiscardAxisChanges ends the recording.
    for (ZLinearAxis* axis : AllAxes())
        axis->BeginPendingChange();
    event->ignore();
}

void ZPlotArea::OnDataAreaFocusIn(int reason)
{
    // The owner is told before the repaint is requested. A plot area without an owner still
    // repaints.
    if (m_owner)
        m_owner->OnFocusChanged(this, true, reason);
    update();
}

void ZPlotArea::OnDataAreaFocusOut(int reason)
{
    if (m_owner)
        m_owner->OnFocusChanged(this, false, reason);
    update();
}

// Moves the axes of one direction by a pixel distance and reports whether anything moved. It
// pushes no undo command itself: each moved axis only captures its pending change, which
// CommitAxisChanges later pushes.
bool ZPlotArea::TranslateAxes(double pixels, bool independent)
{
    if (independent) {
        // A missing independent axis counts the same as a locked one: nothing moves and nothing is
        // captured.
        if (!m_independentAxis || m_independentAxis->IsTranslationLocked())
            return false;
        const bool moved = m_independentAxis->TranslateByPixels(pixels, true);
        m_independentAxis->CapturePendingChange();
        return moved;
    }
    bool moved = false;
    for (ZLinearAxis* axis : DependentAxes()) {
        // A locked dependent axis is passed over without stopping the others. With three axes, one
        // locked, one that reports no movement and one that moves, the result is true.
        if (axis->IsTranslationLocked())
            continue;
        if (axis->TranslateByPixels(pixels, true))
            moved = true;
        axis->CapturePendingChange();
    }
    return moved;
}

// --- Aggregator listener -----------------------------------------------------------------------

ZTwoDimensionDataRender* ZPlotArea::GetHighlightRenderer() const
{
    return m_highlightRenderer;
}

// Resets the marker and repaints only when something would change. A renderer that already shows
// no hover, with its end at the current hover point, is left alone.
void ZPlotArea::ClearHighlight(ZTwoDimensionDataRender* renderer)
{
    if (renderer->GetHoverKind() != ZTwoDimensionDataRender::NoHover ||
        renderer->GetHoverTo() != m_hoverPoint) {
        renderer->SetHoverMarker(ZTwoDimensionDataRender::NoHover, m_hoverPoint, m_hoverPoint);
        renderer->update();
    }
}

// Receives the nearest data point the aggregator found, moves the highlight to its renderer and
// updates the hover marker there. The later press in OnDataAreaMousePress relies on the renderer
// stored here.
void ZPlotArea::OnAggregatedNearestPoint(ZRenderSetAggregator* aggregator,
                                         ZTwoDimensionDataRender* renderer,
                                         const ZData::ZFindNearestPointEventArgs& args,
                                         int distance)
{
    if (!aggregator || !renderer)
        return;
    // The previous renderer is cleared before the pointer is overwritten, since afterwards nothing
    // here would remember it and its marker would stay drawn.
    if (m_highlightRenderer && m_highlightRenderer != renderer)
        ClearHighlight(m_highlightRenderer);
    m_highlightRenderer = renderer;

    // Alt is taken from the modifiers stored with the request, not from the keyboard now, so the
    // answer is judged by the state in which it was asked for. Alt tests a segment, otherwise a
    // point is tested.
    const bool alt = m_requestModifiers & Qt::AltModifier;
    const QPointF scenePoint = mapToScene(m_hoverPoint);
    QPointF found;
    int kind = 0;
    if (alt)
        kind = renderer->HitTestSegment(args.Index, scenePoint, 50000.0, found);
    else
        kind = renderer->HitTestPoint(args.Index, scenePoint, 100.0, found) ? 1 : 0;
    // -1 means leave the marker as it is. With Alt, a hit kind of 3 gives state 3, while a kind
    // outside 0 to 3 stays at -1.
    int state = -1;
    if (kind == 0 || kind == 1)
        state = kind;
    else if (kind == 2 || kind == 3)
        state = alt ? kind : 0;
    // The marker is set and repainted only if its state or end point differs, which spares a
    // repaint for each mouse move that finds the same point.
    if (state >= 0 && (renderer->GetHoverKind() != state || renderer->GetHoverTo() != found)) {
        renderer->SetHoverMarker(state, renderer->mapFromScene(scenePoint), found);
        renderer->update();
    }
    // Reported for every result, even when the marker didn't change or the kind was 0.
    OnNearestPointFound(kind, renderer, args, distance);
}

void ZPlotArea::OnAggregatedStatistics(ZRenderSetAggregator*, const ZStatisticsRanges& firstExtent,
                                       const ZStatisticsRanges& secondExtent, bool final,
                                       int requestKind)
{
    // Only answers to request kind 1 reach the owner; other kinds are dropped here.
    if (m_owner && requestKind == 1)
        m_owner->OnStatistics(1, firstExtent, secondExtent, final, requestKind);
}

// --- Undoable controls -------------------------------------------------------------------------

void ZPlotArea::UndoableSetBehaviorWhenNewDataSetAdded(int value)
{
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(QStringLiteral("UndoableSetBehaviorWhenNewDataSetAdded"));
    // The command takes the present value as well as the new one, so the field must still hold the
    // old value when the command is built.
    stack->Push(new ZUndoRedoBehaviorWhenNewDataSetAdded(this, BehaviorWhenNewDataSetAdded, value));
    stack->EndMacro();
}

namespace {

enum DataSetChange { Show, Hide, Lock, Unlock };

// Picks the undo label by kind of data set and change. Any kind other than 1 and 4095 is worded as
// a data stream, and the last branch of each chain stands for Unlock.
QString DataSetChangeText(const ZPlotAreaUITextProvider& texts, qint32 kind, DataSetChange change)
{
    switch (kind) {
    case 1:
        return change == Show   ? texts.ShowRunText()
               : change == Hide ? texts.HideRunText()
               : change == Lock ? texts.LockRunText()
                                : texts.UnlockRunText();
    case 4095:
        return change == Show   ? texts.ShowUserDataSetText()
               : change == Hide ? texts.HideUserDataSetText()
               : change == Lock ? texts.LockUserDataSetText()
                                : texts.UnlockUserDataSetText();
    default:
        return change == Show   ? texts.ShowDataStreamText()
               : change == Hide ? texts.HideDataStreamText()
               : change == Lock ? texts.LockDataStreamText()
                                : texts.UnlockDataStreamText();
    }
}

} // namespace

void ZPlotArea::SetDataSetVisible(const ZAvailableDataSetListItem& item, bool visible)
{
    ZUndoStack* stack = ZUndoStack::Instance();
    // The plot area is itself the text provider. The macro makes one undo step of the change
    // however many render sets follow it.
    stack->BeginMacro(DataSetChangeText(*this, item.kind, visible ? Show : Hide).arg(item.name));
    for (ZRenderSet* set : m_renderSets) {
        if (set)
            set->ShowDataSet(item, visible, true);
    }
    stack->EndMacro();
}

void ZPlotArea::SetDataSetLocked(const ZAvailableDataSetListItem& item, bool locked)
{
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(DataSetChangeText(*this, item.kind, locked ? Lock : Unlock).arg(item.name));
    for (ZRenderSet* set : m_renderSets) {
        if (set)
            set->LockDataSet(item, locked, true);
    }
    stack->EndMacro();
}

void ZPlotArea::UpdateCurveFit(int fitType, bool add, const ZCurveFitSelection& selection)
{
    const QString name = CurveFitNameText(fitType);
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro((add ? AddCurveFitText() : RemoveCurveFitText()).arg(name));
    // The plot area's own record of the selection goes into the same macro as the render sets'
    // changes, so one undo takes back both.
    stack->Push(new ZRedoUndoPlotAreaCurveFitUpdate(this, selection));
    for (ZRenderSet* set : m_renderSets) {
        if (set)
            set->ChangeCurveFit(fitType, add, selection.enabled);
    }
    stack->EndMacro();
}

void ZPlotArea::ChangeOffsets(int axes, int operation, double value)
{
    QString text;
    switch (operation) {
    case 0:
        text = RemoveOffsetText(axes);
        break;
    case 1:
        // The value is written in general format with the default six significant digits: 0.25
        // appears as 0.25, and 1234567 as 1.23457e+06. The other operations have labels without
        // the value.
        text = SetOffsetText(axes).arg(value, 0, 'g', -1);
        break;
    case 2:
        text = IncrementOffsetText(axes);
        break;
    case 3:
        text = IncrementOffsetShortText(axes);
        break;
    // An unknown operation gets an empty label but is still passed to the render sets.
    default:
        break;
    }
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(text);
    for (ZRenderSet* set : m_renderSets)
        set->OffsetActiveRenderers(unsigned(axes), unsigned(operation), value);
    stack->EndMacro();
}

void ZPlotArea::SetDataSmoothingSpan(int span)
{
    for (ZRenderSet* set : m_renderSets)
        set->ChangeActiveRenderersSmoothingPointCount(span);
}

void ZPlotArea::SetShowAreaUnderCurve(bool show)
{
    for (ZRenderSet* set : m_renderSets)
        set->ChangeActiveRenderersAreaUnderCurve(show);
}

void ZPlotArea::SetShowCurveFitsForActiveData(const ZCurveFitSelection& selection)
{
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(selection.enabled ? ShowCurveFitsText() : HideCurveFitsText());
    for (ZRenderSet* set : m_renderSets)
        set->SetCurveFitVisibility(selection.enabled);
    stack->EndMacro();
}

bool ZPlotArea::SetStatisticsSelection(int statistic, const QVector<int>& codes, bool undoable)
{
    ZUndoStack* stack = ZUndoStack::Instance();
    if (undoable)
        stack->BeginMacro(UpdateStatisticsText());
    // The codes become four separate flags for 0 to 3: a list of 0 and 2 gives true, false, true,
    // false. Other codes don't affect this command, though the render sets receive the full list.
    auto* change = new ZRedoUndoDataPropertiesStatisticsChange(
        this, statistic != 0, codes.contains(0), codes.contains(1), codes.contains(2),
        codes.contains(3));
    if (undoable) {
        stack->Push(change);
    } else {
        // Without undo the same command object is run once by hand and deleted here, because no
        // stack takes it over. Both paths thus apply the change through the same code.
        change->redo();
        delete change;
    }
    for (ZRenderSet* set : m_renderSets)
        set->ChangeActiveRenderersStatistics(statistic, codes, undoable);
    if (undoable)
        stack->EndMacro();
    return false;
}

void ZPlotArea::ApplyCurveFitToAllRenderSets(bool add)
{
    // The loop walks a copy of the list, which is cheap through implicit sharing, so a change to
    // m_renderSets during a call can't disturb the iteration.
    const QList<ZRenderSet*> sets = m_renderSets;
    for (ZRenderSet* set : sets)
        set->ChangeCurveFit(1, add, true);
}

void ZPlotArea::ApplyCurveFitSelection(const ZCurveFitSelection& selection)
{
    for (ZRenderSet* set : m_renderSets)
        set->SetCurveFitSelection(selection);
}

int ZPlotArea::ApplyUnitToRenderSets(int unit)
{
    for (ZRenderSet* set : m_renderSets)
        set->SetIndependentUnit(unit);
    // The result is the number of render sets addressed, not a success code; it is 0 when there
    // are none.
    return m_renderSets.size();
}

void ZPlotArea::ApplyAdapterToRenderSets(const AdapterChangeRequest& adapter)
{
    for (ZRenderSet* set : m_renderSets)
        set->SetIndependentAdapterSetting(adapter);
}

// --- Plot-area-wide property changes -----------------------------------------------------------

void ZPlotArea::OnColorChoiceStrategyChanged()
{
    const qint32 strategy = ColorChoiceStrategy;
    ForEachRenderer(m_renderSets, false, [strategy](ZTwoDimensionDataRender* renderer) {
        renderer->ColorChoiceStrategy = strategy;
        renderer->OnColorChoiceStrategyChanged();
    });
}

void ZPlotArea::SetShowCurveFits(bool show)
{
    // The selection record and the property both hold the shown state, so both are written before
    // the change hook runs and it can read either.
    m_curveFitSelection.enabled = show;
    ShowCurveFits = show;
    OnShowCurveFitsChanged();
}

void ZPlotArea::SetDependentOffsetDirect(double offset)
{
    // Writes straight into the active renderers without an undo command. The field is set before
    // its hook, which takes no argument and so can only see the new value through the renderer.
    ForEachRenderer(m_renderSets, true, [offset](ZTwoDimensionDataRender* renderer) {
        renderer->DependentOffset = offset;
        renderer->OnDependentOffsetChanged();
    });
}

void ZPlotArea::SetIndependentOffsetDirect(double offset)
{
    ForEachRenderer(m_renderSets, true, [offset](ZTwoDimensionDataRender* renderer) {
        renderer->IndependentOffset = offset;
        renderer->OnIndependentOffsetChanged();
    });
}

void ZPlotArea::SetDataSmoothingSpanDirect(int span)
{
    ForEachRenderer(m_renderSets, true, [span](ZTwoDimensionDataRender* renderer) {
        renderer->DataSmoothingSpan = span;
        renderer->OnDataSmoothingSpanChanged();
    });
}

void ZPlotArea::SetBlackLineAndFill(bool on)
{
    // One function serves both the plot area and its renderers because it needs only their common
    // property base. Each field is followed at once by its own hook.
    const auto apply = [on](ZDataRenderBasicProperties* properties) {
        properties->UseBlackForConnectingLine = on;
        properties->OnUseBlackForConnectingLineChanged();
        properties->FillDescenderOrRectangle = on;
        properties->OnFillDescenderOrRectangleChanged();
    };
    // The plot area's own properties change too, and then every renderer, active or not.
    apply(this);
    ForEachRenderer(m_renderSets, false, apply);
}

void ZPlotArea::RefreshShowSelectedStatistics()
{
    ForEachRenderer(m_renderSets, true, [](ZTwoDimensionDataRender* renderer) {
        renderer->OnShowSelectedStatisticsChanged();
    });
}

// --- Axis-wide switches ------------------------------------------------------------------------

void ZPlotArea::SetAxesSelectorFlag(bool flag)
{
    for (ZLinearAxis* axis : AllAxes())
        axis->SetSelectorDisplayOption(flag);
}

void ZPlotArea::SetAxesSnapToZero(bool snap)
{
    for (ZLinearAxis* axis : DependentAxes())
        axis->SetSnapToZero(snap);
}

bool ZPlotArea::AnyAxisTranslationLocked() const
{
    // Only the dependent axes are asked, so a locked independent axis doesn't count. Without
    // dependent axes the answer is false.
    const QList<ZLinearAxis*> axes = DependentAxes();
    return std::any_of(axes.begin(), axes.end(),
                       [](const ZLinearAxis* axis) { return axis->IsTranslationLocked(); });
}

bool ZPlotArea::AnyAxisScalingLocked() const
{
    const QList<ZLinearAxis*> axes = DependentAxes();
    return std::any_of(axes.begin(), axes.end(),
                       [](const ZLinearAxis* axis) { return axis->IsScalingLocked(); });
}

bool ZPlotArea::AnyAxisHighlighted() const
{
    // An axis highlights itself while it is hovered in a tool's mode.
    const QList<ZLinearAxis*> axes = DependentAxes();
    return std::any_of(axes.begin(), axes.end(),
                       [](const ZLinearAxis* axis) { return axis->IsHovered(); });
}

// --- Render-set broadcasts ---------------------------------------------------------------------

void ZPlotArea::ReplaceIndependentMeasurementDirect(const ZDataToken& to, const ZDataToken& from)
{
    for (ZRenderSet* set : m_renderSets)
        set->ReplaceIndependentMeasurement(to, from);
}

void ZPlotArea::AddIndependentMeasurementDirect(const ZDataToken& token)
{
    for (ZRenderSet* set : m_renderSets)
        set->AddIndependentMeasurement(token, false);
}

void ZPlotArea::AddTokenToFirstRenderSet(const ZDataToken& token)
{
    // Only the first render set receives the token; with no render sets the call does nothing.
    if (!m_renderSets.isEmpty())
        m_renderSets.first()->AddData(token, true, true);
}

ICurveFitDisplayItem* ZPlotArea::FindRendererItem(const ZDataToken& token) const
{
    ICurveFitDisplayItem* item = nullptr;
    for (const ZRenderSet* set : m_renderSets)
        item = set->FindCurveFitItemOfToken(token);
    return item;
}

int ZPlotArea::RebindAggregator(int value)
{
    for (ZRenderSet* set : m_renderSets) {
        // The sets get a plain pointer while the plot area keeps ownership, so a replaced
        // aggregator must be handed out again through this method. It is set before the mode.
        set->SetPlotAreaAggregator(m_aggregator.get());
        set->SetAggregatorMode(value);
    }
    return m_renderSets.size();
}
