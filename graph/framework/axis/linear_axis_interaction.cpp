// The user's changes made directly on an axis: dragging stretches the scale about the press
// point, the wheel zooms about the pointer (or moves the range with a modifier held), arrow
// keys move the range and letter keys switch display options. Each range change is one undo
// step.
#include "graph/framework/axis/linear_axis.h"

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/undo_linear_axis_change.h"
#include "graph/framework/plotarea/axis_plot_area.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>

#include <cmath>
#include <cstdlib>

// --- Pending change ----------------------------------------------------------------------------

void ZLinearAxis::BeginPendingChange()
{
    // An existing change is kept, so repeated calls keep the first record and its old state.
    if (!m_pendingChange)
        m_pendingChange.reset(new UndoLinearAxisChange(this, true, false));
}

void ZLinearAxis::CapturePendingChange()
{
    if (m_pendingChange)
        m_pendingChange->CaptureNewState();
}

void ZLinearAxis::PushPendingChange()
{
    // Ownership passes to the undo stack and m_pendingChange becomes empty, so a second call does
    // nothing. The new state is not captured here; call CapturePendingChange first.
    if (m_pendingChange)
        ZUndoStack::Instance()->Push(m_pendingChange.release());
}

void ZLinearAxis::DiscardPendingChange()
{
    // Drops the record only. The range the axis has reached meanwhile stays as it is.
    m_pendingChange.reset();
}

bool ZLinearAxis::StepTicksForMove(double valueMoved)
{
    // With divisions locked, a drag picks another tick setting instead of an arbitrary range. It
    // takes a move of 30 percent of a major division: for a division of 10, a move of 3 or more
    // selects the previous setting and -3 or less the next. Smaller moves return false, and
    // DragScale then keeps its last point, so they add up.
    const double stepLimit = ScaleState().MajorDivisionSize * 0.3;
    if (valueMoved >= stepLimit) {
        SelectPreviousTickSetting();
        return true;
    }
    if (valueMoved <= -stepLimit) {
        SelectNextTickSetting();
        return true;
    }
    return false;
}

// --- Drag --------------------------------------------------------------------------------------

void ZLinearAxis::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (ToolMode() != 0 || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // Set before BeginDrag, which passes the flag on to the undo command it creates.
    m_dragging = true;
    m_lastDragPoint = event->pos();
    BeginDrag(event->pos());
    event->accept();
}

// Freezes what the drag is measured against: the pixel of zero, the value under the pointer, the
// anchor mode and the whole scale state. DragScale works each new range out from these press
// values, so rounding does not build up from one move to the next.
bool ZLinearAxis::BeginDrag(const QPointF& position)
{
    m_lastDragPoint = position;
    m_originPixel = ValueToPixel(0.0);
    m_pressValue = PixelToValue(m_horizontal ? position.x() : position.y());
    m_dragMode = AnchorClass(GetMinimum(), GetMaximum(), m_pressValue);
    m_pressPixelsPerUnit = m_pixelsPerUnit;
    m_pressState = ScaleState();
    // A change already pending is reused with a fresh old state, and its answer becomes the
    // result.
    if (m_pendingChange)
        return m_pendingChange->CaptureOldState();
    // A press makes a scale command; a change begun otherwise counts as a translation.
    m_pendingChange.reset(new UndoLinearAxisChange(this, !m_dragging, false));
    return true;
}

void ZLinearAxis::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Ignored by default; only the two branches that handle a held left button accept the event.
    event->ignore();
    if (ToolMode() != 0)
        return;
    const QPointF position = event->pos();
    const bool leftHeld = event->buttons() & Qt::LeftButton;
    if (leftHeld && m_dragging) {
        // Stretching one of several scale-locked axes ends the lock.
        if (position.y() != m_lastDragPoint.y() && m_plotArea &&
            m_plotArea->GetScalesLockedForMultiAxis() &&
            m_plotArea->HasScalingLockedDependentAxis())
            m_plotArea->SetScalesLockedForMultiAxis(false);
        DragScale(position, true);
        event->accept();
    } else if (leftHeld) {
        // The button is held but no drag was started by a press on this axis, so the range moves
        // instead of stretching.
        TranslateToPoint(position, true);
        event->accept();
    } else if (IsOverScaleLabel(position)) {
        // Relies on the label boxes of the last paint.
        setCursor(m_horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    } else {
        setCursor(Qt::ClosedHandCursor);
    }
}

// Returns true when a new range or tick setting was taken. Outside the axis' rectangle nothing
// changes, and m_lastDragPoint stays where it was.
bool ZLinearAxis::DragScale(const QPointF& position, bool notify)
{
    if (m_scalingLocked || !rect().contains(position))
        return false;
    // Cut to whole pixels. A move of 0.6 counts as nothing, but as the last point is kept, a
    // second one makes 1.2 and acts.
    const int moved =
        int(m_horizontal ? position.x() - m_lastDragPoint.x() : position.y() - m_lastDragPoint.y());
    if (moved == 0)
        return false;
    double valueMoved = moved / m_pixelsPerUnit;
    // Pixels grow downwards while vertical values grow upwards.
    if (!m_horizontal)
        valueMoved = -valueMoved;

    bool result = false;
    if (GetDivisionsLocked()) {
        result = StepTicksForMove(valueMoved);
    } else {
        const double origin = m_originPixel;
        const double at = m_horizontal ? position.x() : position.y();
        // At the pixel of zero the scale per value would be zero, and the range computed from it
        // infinite.
        if (at == origin)
            return false;
        const double pressMinimum = m_pressState.MinimumUnitValue;
        const double pressMaximum = m_pressState.MaximumUnitValue;
        const QRectF& r = m_scaleRectangle;
        double low = GetMinimum();
        double high = GetMaximum();
        // Pixels from the origin towards larger values; the press value stays under the
        // pointer, so a range that holds zero stretches about it.
        const double towardsHigh = m_horizontal ? at - origin : origin - at;
        switch (m_dragMode) {
        // Holds the press minimum and moves the upper end. With a scale 200 pixels wide showing 10
        // to 50, the value 30 is pressed at pixel 100. Dragged to pixel 80, it gives 10 + 200 /
        // (80 / 20) = 60, and on 10 to 60 the value 30 does lie at pixel 80.
        case 1: {
            if (!(towardsHigh > 0.0))
                return false;
            const double fromLow = m_horizontal ? at - r.left() : r.bottom() - at;
            const double length = m_horizontal ? r.width() : r.height();
            // Pressing exactly on the fixed end, or dragging onto it, leaves nothing to stretch;
            // the tests avoid a division by zero and the old maximum stays.
            if (fromLow != 0.0 && m_pressValue != pressMinimum)
                high = pressMinimum + length / (fromLow / (m_pressValue - pressMinimum));
            break;
        }
        // The mirror image: the press maximum holds and the lower end moves. Showing -50 to -10
        // over 200 pixels, with -30 dragged from pixel 100 to 120, the new minimum is -10 - 200 /
        // (80 / 20) = -60.
        case 2: {
            if (!(towardsHigh < 0.0))
                return false;
            const double fromHigh = m_horizontal ? r.right() - at : at - r.top();
            const double length = m_horizontal ? r.width() : r.height();
            if (fromHigh != 0.0 && m_pressValue != pressMaximum)
                low = pressMaximum - length / (fromHigh / (pressMaximum - m_pressValue));
            break;
        }
        case 3:
        // Both ends move while zero keeps its pixel. With -50 to 50 over 200 pixels, zero is at
        // 100 and the value 20 at 140. Dragged to 160, it gives 60 / 20 = 3 pixels per unit, so
        // the range becomes about -33.3 to 33.3.
        case 4: {
            // Each mode accepts only its own side of zero. Crossing over would turn the pixels per
            // unit negative and swap the ends.
            if (m_dragMode == 3 ? !(towardsHigh > 0.0) : !(towardsHigh < 0.0))
                return false;
            const double perValue = towardsHigh / m_pressValue;
            high = (m_horizontal ? r.right() - origin : origin - r.top()) / perValue;
            low = (m_horizontal ? r.left() - origin : origin - r.bottom()) / perValue;
            break;
        }
        default:
            break;
        }
        result = true;
        TakeAllowedRange(low, high);
    }
    if (result) {
        // Moved on only after success, so refused moves still count towards the next one.
        m_lastDragPoint = position;
        if (notify)
            NotifyCustomers(0, true);
    }
    return result;
}

void ZLinearAxis::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (ToolMode() == 0) {
        setCursor(m_horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        if (m_pendingChange) {
            // The result decides whether the drag becomes an undo step; on false the record is
            // dropped and the stack stays untouched.
            if (m_pendingChange->CaptureNewState())
                ZUndoStack::Instance()->Push(m_pendingChange.release());
            else
                m_pendingChange.reset();
        }
        event->accept();
    } else {
        event->ignore();
    }
    // Cleared in tool mode as well, so no drag outlives its button.
    m_dragging = false;
}

void ZLinearAxis::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // The default handler of QGraphicsItem would treat the second click as a press and start a
    // drag.
    event->ignore();
}

bool ZLinearAxis::TranslateToPoint(const QPointF& position, bool notify)
{
    const double moved =
        m_horizontal ? position.x() - m_lastDragPoint.x() : position.y() - m_lastDragPoint.y();
    // Fractions of a pixel count here. When Translate refuses, the last point stays, and the
    // distance is tried again with the next move.
    if (moved == 0.0 || !Translate(moved / m_pixelsPerUnit, notify))
        return false;
    m_lastDragPoint = position;
    return true;
}

bool ZLinearAxis::UndoableTranslateByPixels(double pixels, bool notify)
{
    if (pixels == 0.0)
        return false;
    // Uses a change object of its own and leaves m_pendingChange alone. It is created before the
    // move and captures the new state after it, so the order of these lines matters.
    auto* change = new UndoLinearAxisChange(this, false, false);
    const bool result = Translate(pixels / m_pixelsPerUnit, notify);
    change->CaptureNewState();
    ZUndoStack::Instance()->Push(change);
    return result;
}

// --- Wheel and keys ----------------------------------------------------------------------------

void ZLinearAxis::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (GetDivisionsLocked() || m_scalingLocked || m_translationLocked)
        return;
    // Fine-grained wheels send turns smaller than a notch; they act once they add up to one,
    // in the direction they add up to.
    constexpr int notch = 120;
    // Three turns of 40 act on the third. A turn the other way first cancels what has gathered.
    m_wheelRemainder += event->delta();
    if (std::abs(m_wheelRemainder) < notch)
        return;
    const bool forward = m_wheelRemainder > 0;
    // The whole remainder is dropped, so a single turn of 240 still makes one step.
    m_wheelRemainder = 0;

    if (m_pendingChange)
        m_pendingChange->CaptureOldState();
    else
        m_pendingChange.reset(new UndoLinearAxisChange(this, !m_dragging, true));

    if (event->modifiers() != Qt::NoModifier) {
        const double step = m_translationStep * 1.1;
        // A forward turn moves by a positive step on a horizontal axis and by a negative one on a
        // vertical axis.
        const double pixels = m_horizontal == forward ? step : -step;
        TranslateByPixels(pixels, true);
    } else {
        const double at = m_horizontal ? event->pos().x() : event->pos().y();
        // Forward turns widen the shown span.
        ZoomAbout(forward ? 1.1 : 0.9090909090909091, PixelToValue(int(at)), true);
    }
    m_pendingChange->CaptureNewState();
    // After this no change is pending, so each completed notch is an undo step of its own.
    ZUndoStack::Instance()->Push(m_pendingChange.release());
}

void ZLinearAxis::keyPressEvent(QKeyEvent* event)
{
    ZLinearScaleState& s = m_scale.State();
    const int minorCounts = int(m_scale.MinorCounts().size());
    switch (event->key()) {
    case Qt::Key_Apostrophe:
        s.ManuallyControlMinorDivisionCount = !s.ManuallyControlMinorDivisionCount;
        // Switching manual control on applies the selected count at once.
        if (s.ManuallyControlMinorDivisionCount)
            ApplyManualMinorCount();
        break;
    case Qt::Key_N:
    case Qt::Key_P:
        // Guards the modulo against an empty list of counts.
        if (minorCounts > 0) {
            // Going back is done by adding one less than the number of counts, which keeps the
            // index from turning negative: with 4 counts, index 0 goes to (0 + 3) % 4 = 3.
            const int step = event->key() == Qt::Key_N ? 1 : minorCounts - 1;
            s.CurrentlySelectedMinorDivisionIndex =
                (s.CurrentlySelectedMinorDivisionIndex + step) % minorCounts;
        }
        UpdateDivisionCount();
        NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisChanged(this); });
        break;
    case Qt::Key_D:
    case Qt::Key_V:
        SetShowScaleValues(!m_showScaleValues);
        break;
    case Qt::Key_I:
        SetIntegerLabels(!m_integerLabels);
        break;
    case Qt::Key_L:
        SetDivisionsLocked(!GetDivisionsLocked());
        break;
    case Qt::Key_M:
        SetShowMinorDivisions(!m_showMinorDivisions);
        break;
    case Qt::Key_T:
        SetShowMajorDivisions(!m_showMajorDivisions);
        break;
    case Qt::Key_O:
        m_dimWhenInactive = !m_dimWhenInactive;
        break;
    case Qt::Key_Home: {
        // Worked out before m_extent is overwritten; the container hears of whole units only.
        const int shrink = int(m_extent - m_defaultExtent);
        m_extent = m_defaultExtent;
        if (m_sizeContainer)
            m_sizeContainer->OnExtentShrank(this, double(shrink));
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool along =
            m_horizontal == (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right);
        // An arrow key across the axis is left for others to handle, and any unfinished change is
        // dropped.
        if (!along) {
            DiscardPendingChange();
            event->ignore();
            return;
        }
        if (m_pendingChange)
            m_pendingChange->CaptureOldState();
        else
            m_pendingChange.reset(new UndoLinearAxisChange(this, !m_dragging, false));
        const double step = m_translationStep * 1.1;
        const bool back = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up;
        TranslateByPixels(back ? -step : step, true);
        // The step is complete on the key press, so a held key that repeats records one undo step
        // per repeat.
        m_pendingChange->CaptureNewState();
        ZUndoStack::Instance()->Push(m_pendingChange.release());
        break;
    }
    default:
        // Unknown keys return here and skip the repaint below.
        event->ignore();
        return;
    }
    event->accept();
    update();
}

void ZLinearAxis::keyReleaseEvent(QKeyEvent* event)
{
    // Key steps are finished on the press, so a release has nothing left to do.
    event->ignore();
}

// --- Hover and focus ---------------------------------------------------------------------------

void ZLinearAxis::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    // Read by paint for the tool frame and by PaintColour for the dimmed alpha.
    m_hovered = true;
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisInteractionChanged(this, true); },
                       false);
    if (ToolMode() != 0)
        update();
}

void ZLinearAxis::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisInteractionChanged(this, false); },
                       false);
    if (ToolMode() != 0)
        update();
}

void ZLinearAxis::focusInEvent(QFocusEvent* event)
{
    // The base class goes first. The repaint at the end is needed because the focus frame and the
    // dimmed colours depend on hasFocus.
    QGraphicsWidget::focusInEvent(event);
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisInteraction(this, true); });
    update();
}

void ZLinearAxis::focusOutEvent(QFocusEvent* event)
{
    QGraphicsWidget::focusOutEvent(event);
    // An unfinished drag or key step is dropped, not recorded.
    DiscardPendingChange();
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisInteraction(this, false); });
    update();
}
