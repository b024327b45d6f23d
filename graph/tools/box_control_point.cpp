// A box's resize handles: their placement, the drag that resizes the box, their dot, and the
// creator that makes them.
#include "graph/tools/box_control_point.h"

#include "graph/tools/smart_tool_box.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTouchEvent>

namespace {

// 44 / 2 = 22, the distance from the handle's top-left corner to its centre along both axes.
constexpr double kHalfExtent = ZBoxControlPointWidget::Extent / 2;

std::unique_ptr<ZBoxControlPointWidgetCreator>& CreatorSlot()
{
    // Built on the first call and empty until Install or Instance fills it, so the slot is ready
    // whatever the order in which other static objects start.
    static std::unique_ptr<ZBoxControlPointWidgetCreator> creator;
    return creator;
}

// The point of the rectangle a handle is centred on.
QPointF HandleCentre(int id, const QRectF& r)
{
    const QPointF centre = r.center();
    switch (id) {
    case ZBoxControlPointWidget::TopLeft:
        return r.topLeft();
    case ZBoxControlPointWidget::TopCentre:
        return QPointF(centre.x(), r.top());
    case ZBoxControlPointWidget::TopRight:
        return r.topRight();
    case ZBoxControlPointWidget::MiddleLeft:
        return QPointF(r.left(), centre.y());
    case ZBoxControlPointWidget::MiddleRight:
        return QPointF(r.right(), centre.y());
    case ZBoxControlPointWidget::BottomLeft:
        return r.bottomLeft();
    case ZBoxControlPointWidget::BottomCentre:
        return QPointF(centre.x(), r.bottom());
    case ZBoxControlPointWidget::BottomRight:
        return r.bottomRight();
    // An unknown id sits in the middle of the box. None of the Moves... tests below accepts such
    // an id, so dragging it leaves the rectangle as it was.
    default:
        return centre;
    }
}

Qt::CursorShape HandleCursor(int id)
{
    switch (id) {
    case ZBoxControlPointWidget::TopLeft:
    case ZBoxControlPointWidget::BottomRight:
        return Qt::SizeFDiagCursor;
    case ZBoxControlPointWidget::TopRight:
    case ZBoxControlPointWidget::BottomLeft:
        return Qt::SizeBDiagCursor;
    case ZBoxControlPointWidget::TopCentre:
    case ZBoxControlPointWidget::BottomCentre:
        return Qt::SizeVerCursor;
    default:
        return Qt::SizeHorCursor;
    }
}

// A corner id passes one horizontal and one vertical test and so drags two edges; an edge middle
// passes just one of the four and leaves the other direction alone.
bool MovesLeftEdge(int id)
{
    return id == ZBoxControlPointWidget::TopLeft || id == ZBoxControlPointWidget::MiddleLeft ||
           id == ZBoxControlPointWidget::BottomLeft;
}

bool MovesRightEdge(int id)
{
    return id == ZBoxControlPointWidget::TopRight || id == ZBoxControlPointWidget::MiddleRight ||
           id == ZBoxControlPointWidget::BottomRight;
}

bool MovesTopEdge(int id)
{
    return id == ZBoxControlPointWidget::TopLeft || id == ZBoxControlPointWidget::TopCentre ||
           id == ZBoxControlPointWidget::TopRight;
}

bool MovesBottomEdge(int id)
{
    return id == ZBoxControlPointWidget::BottomLeft ||
           id == ZBoxControlPointWidget::BottomCentre ||
           id == ZBoxControlPointWidget::BottomRight;
}

// qFuzzyCompare is relative and hardly ever matches a value against zero, hence the added 1.0: 0
// and 1e-14 differ when compared directly, but 1 and 1 + 1e-14 count as equal.
bool SameRect(const QRectF& a, const QRectF& b)
{
    return qFuzzyCompare(a.x() + 1.0, b.x() + 1.0) && qFuzzyCompare(a.y() + 1.0, b.y() + 1.0) &&
           qFuzzyCompare(a.width() + 1.0, b.width() + 1.0) &&
           qFuzzyCompare(a.height() + 1.0, b.height() + 1.0);
}

} // namespace

ZBoxControlPointWidget::ZBoxControlPointWidget(QGraphicsItem* parent, ZSmartToolBox* box, int id,
                                               bool allowResizing)
    : QGraphicsWidget(parent), m_box(box), m_id(id), m_resizable(allowResizing)
{
    setFocusPolicy(Qt::ClickFocus);
    // Without this Qt delivers no touch events to the item, and the touch cases in sceneEvent
    // would not run.
    setAcceptTouchEvents(true);
    if (m_resizable)
        setCursor(HandleCursor(id));
    resize(Extent, Extent);
    UpdatePosition();
    if (m_box) {
        // The minimum size is read once, here; a minimum set on the box later does not reach this
        // handle. Zero or less means no limit in that direction.
        m_minimumHeight = m_box->minimumHeight();
        m_minimumWidth = m_box->minimumWidth();
        m_hasMinimumHeight = m_minimumHeight > 0.0;
        m_hasMinimumWidth = m_minimumWidth > 0.0;
    }
}

ZBoxControlPointWidget::~ZBoxControlPointWidget() = default;

void ZBoxControlPointWidget::UpdatePosition()
{
    if (!m_box)
        return;
    // Shifts back by half the extent because setPos places the top-left corner. For a 200 x 100
    // box the bottom-right handle is centred on (200, 100) and so goes to (178, 78).
    setPos(HandleCentre(m_id, m_box->rect()) - QPointF(kHalfExtent, kHalfExtent));
}

void ZBoxControlPointWidget::OnBoxResized(QGraphicsWidget&, const QRectF&)
{
    UpdatePosition();
}

// Nothing to do: the handle's place comes from the box's local rectangle, which a move does not
// change.
void ZBoxControlPointWidget::OnBoxMoved(QGraphicsWidget&, const QPointF&) {}

QSizeF ZBoxControlPointWidget::sizeHint(Qt::SizeHint, const QSizeF&) const
{
    // The same answer for minimum, preferred and maximum size keeps the handle at its fixed
    // extent.
    return QSizeF(Extent, Extent);
}

QRectF ZBoxControlPointWidget::ResizedRect(const QPointF& p) const
{
    if (!m_box)
        return QRectF();
    // Starts from the rectangle at the press, not the current one, so each move gives a result of
    // its own and rounding does not build up over a drag.
    QRectF r = m_startSceneRect;
    if (MovesLeftEdge(m_id))
        r.setLeft(p.x());
    if (MovesRightEdge(m_id))
        r.setRight(p.x());
    if (MovesTopEdge(m_id))
        r.setTop(p.y());
    if (MovesBottomEdge(m_id))
        r.setBottom(p.y());
    // Must be noted before normalized() swaps the edges, since afterwards nothing tells that the
    // pointer crossed the opposite edge.
    const bool invertedX = r.width() < 0;
    const bool invertedY = r.height() < 0;
    r = r.normalized();

    const QRectF& start = m_startSceneRect;
    // Grows the box away from the edge that stays. With a start of 100 to 300 and a minimum of 80,
    // the left edge dragged to 290 stops at 220; dragged across to 350 it gives 300 to 350, which
    // is widened to 300 to 380.
    if (m_hasMinimumWidth && r.width() < m_minimumWidth) {
        if (MovesLeftEdge(m_id)) {
            if (invertedX)
                r.setRight(start.right() + m_minimumWidth);
            else
                r.setLeft(start.right() - m_minimumWidth);
        } else if (MovesRightEdge(m_id)) {
            if (invertedX)
                r.setLeft(start.left() - m_minimumWidth);
            else
                r.setRight(start.left() + m_minimumWidth);
        }
    }
    // The same for heights. With a start of 50 to 150 and a minimum of 40, the bottom edge dragged
    // up to 20 gives 20 to 50, which is extended to 10 to 50.
    if (m_hasMinimumHeight && r.height() < m_minimumHeight) {
        if (MovesTopEdge(m_id)) {
            if (invertedY)
                r.setBottom(start.bottom() + m_minimumHeight);
            else
                r.setTop(start.bottom() - m_minimumHeight);
        } else if (MovesBottomEdge(m_id)) {
            if (invertedY)
                r.setTop(start.top() - m_minimumHeight);
            else
                r.setBottom(start.top() + m_minimumHeight);
        }
    }
    return r;
}

void ZBoxControlPointWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The dot keeps its size on screen whatever the view's zoom.
    const QRectF dot(17.0, 17.0, 10.0, 10.0);
    // Turns 10 x 10 device pixels into item units: at a zoom of 2 this is 5 x 5. The centre (22,
    // 22) is not scaled, so the dot stays in the middle of the grip.
    const QSizeF size = painter->deviceTransform().inverted().mapRect(QRectF(QPointF(), dot.size())).size();
    const QPointF centre = dot.center();
    QRadialGradient gradient(centre - QPointF(2.0, 2.0), 10.0);
    gradient.setColorAt(0.0, Qt::white);
    gradient.setColorAt(1.0, QColor(188, 202, 255));
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->setOpacity(1.0);
    painter->drawEllipse(centre, size.width() / 2, size.height() / 2);
    painter->restore();
}

QRectF ZBoxControlPointWidget::BoxRectInParent() const
{
    // Does not check the box; callers make sure there is one first.
    return QRectF(m_box->pos(), m_box->size());
}

void ZBoxControlPointWidget::BeginDrag()
{
    // Two records of the same start: FinishDrag compares against the one in the parent's
    // coordinates, ResizedRect works from the one in the scene's.
    m_startRect = BoxRectInParent();
    m_startSceneRect = QRectF(m_box->scenePos(), m_box->size());
}

void ZBoxControlPointWidget::ApplyRect(const QRectF& sceneRect)
{
    QGraphicsItem* parent = m_box->parentItem();
    // Without a parent item the box's position is already in scene coordinates.
    const QPointF topLeft = parent ? parent->mapFromScene(sceneRect.topLeft()) : sceneRect.topLeft();
    m_box->setGeometry(QRectF(topLeft, sceneRect.size()));
    m_box->setProperty("UserResized", true);
}

void ZBoxControlPointWidget::FinishDrag()
{
    if (!m_box)
        return;
    const QRectF rect = BoxRectInParent();
    // A click, or a drag that comes back to where it began, announces nothing.
    if (SameRect(rect, m_startRect))
        return;
    m_box->setGeometry(rect);
    if (!m_box->isVisible())
        m_box->setVisible(true);
    emit ResizedSignal(rect);
}

void ZBoxControlPointWidget::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Qt may also turn a touch into mouse events; while a touch is active they are dropped, so one
    // gesture does not drive two drags.
    if (m_touchActive)
        return;
    // Accepting keeps the press from reaching the items beneath, and with m_pressed still false
    // the moves that follow change nothing.
    if (!m_resizable) {
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton || !m_box) {
        event->ignore();
        return;
    }
    m_pressed = true;
    BeginDrag();
    event->accept();
}

void ZBoxControlPointWidget::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_touchActive || !m_pressed || !m_box)
        return;
    ApplyRect(ResizedRect(event->scenePos()));
    event->accept();
}

void ZBoxControlPointWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_touchActive)
        return;
    if (m_pressed && event->button() == Qt::LeftButton)
        FinishDrag();
    m_pressed = false;
    event->accept();
}

bool ZBoxControlPointWidget::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin: {
        auto* touch = static_cast<QTouchEvent*>(event);
        m_touchActive = true;
        m_pressed = true;
        if (!m_resizable) {
            event->ignore();
            return true;
        }
        if (touch->touchPoints().isEmpty() || !m_box)
            return false;
        BeginDrag();
        event->accept();
        return true;
    }
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->touchPoints().isEmpty())
            return false;
        // The touch point is in the handle's own coordinates, while ResizedRect expects a scene
        // point.
        if (m_pressed && m_box)
            ApplyRect(ResizedRect(mapToScene(touch->touchPoints().first().pos())));
        event->accept();
        return true;
    }
    // The box keeps the rectangle of the last update; the position of the lift itself is not
    // applied.
    case QEvent::TouchEnd:
        if (m_pressed)
            FinishDrag();
        // Clearing the touch flag lets the mouse drive the handle again after a touch.
        m_pressed = false;
        m_touchActive = false;
        event->accept();
        return true;
    // Ends the drag without a signal; the box stays at the size the last update gave it.
    case QEvent::TouchCancel:
        m_pressed = false;
        m_touchActive = false;
        event->accept();
        return true;
    default:
        return QGraphicsWidget::sceneEvent(event);
    }
}

ZBoxControlPointWidgetCreator::~ZBoxControlPointWidgetCreator() = default;

ZBoxControlPointWidget* ZBoxControlPointWidgetCreator::Create(QGraphicsItem* parent,
                                                              ZSmartToolBox* box, int id,
                                                              bool allowResizing)
{
    // The parent item owns the new handle and deletes it; with a null parent that falls to the
    // caller.
    return new ZBoxControlPointWidget(parent, box, id, allowResizing);
}

ZBoxControlPointWidgetCreator& ZBoxControlPointWidgetCreator::Instance()
{
    std::unique_ptr<ZBoxControlPointWidgetCreator>& creator = CreatorSlot();
    // Also covers an Install of a null pointer: the next call makes a plain creator again.
    if (!creator)
        creator = std::make_unique<ZBoxControlPointWidgetCreator>();
    return *creator;
}

void ZBoxControlPointWidgetCreator::Install(std::unique_ptr<ZBoxControlPointWidgetCreator> creator)
{
    // The old creator is deleted here, so a reference obtained from Instance must not be kept
    // across this call. Handles already made hold no link to their creator and are not affected.
    CreatorSlot() = std::move(creator);
}
