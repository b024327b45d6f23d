// The multi-plot-area coordinates tool's handle drag and its mouse and key handling.
#include "graph/tools/multi_plot_area_tool.h"

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/smart_tool_box.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

#include <cmath>

// --- Handle ----------------------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::RecordDragStart()
{
    // The snapshot is taken before anything moves. FinishDrag hands it to the undo command, so it
    // must describe the state the drag started from. Clearing first drops bundles that have left
    // m_entries since the last drag.
    m_snappedBeforeDrag.clear();
    for (ZMultiPlotAreaBundleEntry* entry : m_entries)
        m_snappedBeforeDrag.insert(entry->bundle, entry->snapped);
    m_handleCentreBeforeDrag = HandleCentre();
}

void ZSpanMultiplePlotAreaTool::ClampHandleToDataArea(double x)
{
    const double y = HandleCentre().y();
    CentreHandleOn(QPointF(x < DataAreaLeft() ? DataAreaLeft() : m_dataAreaRect.right(), y));
}

// Reached when the handle box itself moves, while mouseMoveEvent serves a drag on the line. A move
// gives up the current snap, and ApplySearchResults sets it again if a found point is near enough.
void ZSpanMultiplePlotAreaTool::OnHandleMoved(unsigned int kind, QPointF)
{
    m_snapped = false;
    m_dragging = true;
    // An undo or redo step takes its values from where the handle now stands. It returns before
    // the searches, which could otherwise snap the handle away from the restored place.
    if (kind == ZSmartToolBox::UndoRedoStep || kind == ZSmartToolBox::ControlUndoRedoStep) {
        UpdateFromHandle();
        UpdateLine();
        return;
    }
    const double centre = HandleCentre().x();
    if (DataAreaLeft() < centre && centre < m_dataAreaRect.right()) {
        CheckPointSpacing();
        // The counters are set before the searches start, because StartSearchesFrom already lowers
        // m_outstandingSearches for bundles that do not reach under the handle.
        m_outstandingSearches = m_outstandingInterpolations = m_entries.size();
        if (m_pointsFarApart)
            StartSearchesFrom(centre);
        m_outstandingInterpolations = m_entries.size();
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            ZLinearAxis* axis = entry->renderer ? entry->renderer->GetXAxis() : nullptr;
            // The axis counts pixels from the left edge of the data area. With that edge at 60 and
            // the handle centre at 260, it is asked for the value at pixel 200.
            const double x = axis ? axis->PixelToValue(centre - DataAreaLeft()) : 0.0;
            entry->visible = IsInsideBundleRange(entry->bundle, centre - DataAreaLeft());
            RequestValueAt(entry, x, ZMultiPlotAreaBundleEntry::CollectForBatch);
        }
    }
    bool anyVisible = false;
    for (const ZMultiPlotAreaBundleEntry* entry : m_entries)
        anyVisible = anyVisible || entry->visible;
    // With no bundle under the handle no label supplies a cursor value, so it is read through
    // OwnValueAt instead.
    if (!anyVisible) {
        m_cursorValue = OwnValueAt(centre - DataAreaLeft());
        OnCursorValueChanged(m_cursorValue);
    }
    UpdateLine();
    // On or beyond an edge no search was started above. The handle is put back on the data area
    // and the line is drawn again, since it was laid through the old centre.
    if (centre <= DataAreaLeft() || centre >= m_dataAreaRect.right()) {
        ClampHandleToDataArea(centre);
        UpdateLine();
    }
}

void ZSpanMultiplePlotAreaTool::OnHandlePressed(QGraphicsSceneMouseEvent*)
{
    RecordDragStart();
    m_highlight = true;
    update();
}

void ZSpanMultiplePlotAreaTool::OnHandleFocusChanged(QGraphicsWidget*)
{
    const bool focused = m_annotation && m_annotation->HasFocus();
    if (ZSmartToolBox* handle = Handle())
        handle->SetFocused(focused);
    ToolFocusChangedEventArgs args(OwnPlotArea(), focused, this);
    ToolFocusChanged.Raise(args);
}

void ZSpanMultiplePlotAreaTool::OnHandleReleased(bool& handled, ZMouseReleaseEventArgs& args)
{
    FinishDrag(args.PressPosition, args.ReleasePosition, &handled);
}

// The line runs from the top of the tool down to the handle's upper edge, so call this after each
// change of the handle's place. A centre at or left of zero keeps the previous line.
void ZSpanMultiplePlotAreaTool::UpdateLine()
{
    const double x = HandleCentre().x();
    if (x <= 0)
        return;
    const ZSmartToolBox* handle = Handle();
    m_line = QLineF(x, 0, x, handle ? handle->geometry().top() : 0.0);
    update();
}

void ZSpanMultiplePlotAreaTool::UpdateValueFromHandle()
{
    m_cursorValue = OwnValueAt(HandleCentre().x() - DataAreaLeft());
    OnCursorValueChanged(m_cursorValue);
}

// --- Mouse and keys --------------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const bool inside = LineHitRect().contains(event->pos());
    // A right press starts no drag and must leave the snapshot of the last one alone.
    if (event->button() != Qt::RightButton)
        RecordDragStart();
    // Ignoring the press lets the scene offer it to the items below. Without the highlight,
    // mouseMoveEvent would only redraw the line.
    if (!inside) {
        m_highlight = false;
        event->ignore();
        update();
        return;
    }
    m_highlight = true;
    // FinishDrag compares this with the release position to tell a click from a drag.
    m_pressPosition = event->pos();
    if (event->button() != Qt::RightButton) {
        if (ZSmartToolBox* handle = Handle()) {
            handle->SetFocused(true);
            handle->setFocus(Qt::MouseFocusReason);
        }
    }
    ToolFocusChangedEventArgs args(OwnPlotArea(), true, this);
    ToolFocusChanged.Raise(args);
    if (event->button() == Qt::RightButton)
        OnLinePressed();
    event->accept();
    update();
}

void ZSpanMultiplePlotAreaTool::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    m_snapped = false;
    m_dragging = true;
    m_outstandingSearches = m_entries.size();
    // This is the centre before the current move. The searches and the range tests use it, while
    // the values are requested at the pointer's x.
    const double centre = HandleCentre().x();
    if (!m_highlight) {
        UpdateLine();
        return;
    }
    const double x = event->pos().x();
    if (m_dataAreaRect.left() < x && x < m_dataAreaRect.right()) {
        UpdateDataAreaRect();
        CheckPointSpacing();
        m_outstandingSearches = m_outstandingInterpolations = m_entries.size();
        if (m_pointsFarApart)
            StartSearchesFrom(centre);
        m_outstandingInterpolations = m_entries.size();
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            ZLinearAxis* axis = entry->renderer ? entry->renderer->GetXAxis() : nullptr;
            const double value = axis ? axis->PixelToValue(x - DataAreaLeft()) : 0.0;
            entry->visible = IsInsideBundleRange(entry->bundle, centre - DataAreaLeft());
            RequestValueAt(entry, value, ZMultiPlotAreaBundleEntry::CollectForBatch);
            const ZSmartToolBox* handle = Handle();
            // CentreHandleOn expects a centre, so half the height is added to the top to stay in
            // the same row: top 300 and height 20 give 310.
            const double top = handle ? handle->geometry().top() : 0.0;
            const double height = handle ? handle->size().height() : 0.0;
            CentreHandleOn(QPointF(entry->label ? x : 0.0, top + height / 2));
            OnCursorValueChanged(value);
        }
        // Without entries the loop above never runs, so the handle and the cursor value are moved
        // here.
        if (m_entries.isEmpty()) {
            const ZSmartToolBox* handle = Handle();
            CentreHandleOn(QPointF(x, handle ? handle->geometry().center().y() : 0.0));
            m_cursorValue = OwnValueAt(x - DataAreaLeft());
            OnCursorValueChanged(m_cursorValue);
        }
    } else {
        ClampHandleToDataArea(x);
    }
    UpdateLine();
}

void ZSpanMultiplePlotAreaTool::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // There is no handled flag to report to here, unlike in OnHandleReleased, hence the null
    // pointer.
    FinishDrag(m_pressPosition, event->pos(), nullptr);
    UpdateLine();
}

void ZSpanMultiplePlotAreaTool::FinishDrag(const QPointF& press, const QPointF& release,
                                           bool* handled)
{
    if (press == release) {
        // Let go where it was pressed, nothing changed that an undo step would hold. A press
        // that moved the cursor away and back still ends its drag as any release does: left
        // dragging, the tool would go on placing labels off the points it snaps to, and the
        // snap that every release tries once (also among dense points) would never come.
        if (m_dragging) {
            m_dragging = false;
            // Set before the searches restart, so that their results pass the test in
            // ApplySearchResults even when the points are dense.
            m_releasePending = true;
            // Moves start searches only while the points are far apart. Dense points have none
            // under way, so theirs begin here.
            if (!m_pointsFarApart)
                RestartNearestPointSearches();
            UpdateFromHandle();
        }
        return;
    }
    m_releasePending = true;
    if (handled)
        *handled = true;
    // The command receives the snapped flags and the handle centre saved by RecordDragStart.
    // m_dragging is cleared only after Push, so work done inside Push still sees a drag.
    ZUndoStack::Instance()->Push(new ReleaseMouseUndoCommand(this, m_snappedBeforeDrag,
                                                             m_handleCentreBeforeDrag,
                                                             ReleaseMouseText()));
    m_dragging = false;
}

void ZSpanMultiplePlotAreaTool::keyReleaseEvent(QKeyEvent* event)
{
    // Each arrow key release pushes one step command, with Shift passed along as a flag. Other
    // keys do nothing and are not handed to the base class.
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        ZUndoStack::Instance()->Push(new StepDownUndoCommand(this, shift, StepDownText()));
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        ZUndoStack::Instance()->Push(new StepUpUndoCommand(this, shift, StepUpText()));
        break;
    default:
        break;
    }
}

bool ZSpanMultiplePlotAreaTool::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    // Focus changes of the handle are only observed: they go on to the base class below and are
    // not consumed.
    if (watched == Handle()) {
        if (event->type() == QEvent::FocusIn)
            SetLabelsFocused(true);
        else if (event->type() == QEvent::FocusOut)
            SetLabelsFocused(false);
    }
    if (event->type() == QEvent::GraphicsSceneHoverMove) {
        for (ZPlotArea* plotArea : m_plotAreas) {
            if (!plotArea || watched != plotArea->DataAreaWidget())
                continue;
            const auto* hover = static_cast<QGraphicsSceneHoverEvent*>(event);
            // m_line is kept in the tool's own coordinates, so the scene position is mapped into
            // them before the two are compared.
            const double x = mapFromScene(hover->scenePos()).x();
            QGraphicsWidget* area = plotArea->DataAreaWidget();
            if (std::abs(x - m_line.x1()) <= LineHitBand) {
                area->setCursor(Qt::SplitHCursor);
                // Returning true ends the event here, so the data area does not handle a hover
                // over the line. Away from the line the open hand is put back and the event
                // continues.
                return true;
            }
            area->setCursor(Qt::OpenHandCursor);
        }
    }
    return QGraphicsWidget::sceneEventFilter(watched, event);
}
