// The box part: text layout, border, painting, dragging by mouse and touch with its undo
// command, focus and resize handles.
#include "graph/tools/smart_tool_box.h"

#include "foundation/undo/undo_stack.h"
#include "graph/framework/render/arrow_head.h"
#include "graph/tools/box_control_point.h"
#include "graph/tools/text_element.h"

#include <QCursor>
#include <QDebug>
#include <QFocusEvent>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTouchEvent>

namespace {

constexpr double kBoxBorderInset = 2.0;

QLineF CornerAlongX(const QLineF& line, bool atStart)
{
    const double quarter = (line.x2() - line.x1()) / 4;
    if (atStart)
        return QLineF(line.p1(), QPointF(int(line.x1() + quarter), line.y2()));
    return QLineF(QPointF(int(line.x2() - quarter), line.y1()), line.p2());
}

QLineF CornerAlongY(const QLineF& line, bool atStart)
{
    const double quarter = (line.y2() - line.y1()) / 4;
    if (atStart)
        return QLineF(line.p1(), QPointF(line.x2(), int(line.y1() + quarter)));
    return QLineF(QPointF(line.x1(), int(line.y2() - quarter)), line.p2());
}

QPen BorderPen(const QColor& colour, int width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

ZSmartToolBox::ZSmartToolBox(QGraphicsWidget* parent, bool hideControlPointsOnFocusOut,
                             ZSmartToolBaseObjectOwner* owner)
    : QGraphicsWidget(parent), m_hideControlPointsOnFocusOut(hideControlPointsOnFocusOut),
      m_owner(owner)
{
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::OpenHandCursor);
    setFlags(flags() | ItemIsMovable | ItemIsSelectable);
    setContentsMargins(0, 0, 0, 0);
    const QColor light(233, 246, 253);
    m_gradient.setColorAt(0, light);
    m_gradient.setColorAt(0.5, light);
    m_gradient.setColorAt(1, QColor(168, 217, 245));
}

ZSmartToolBox::~ZSmartToolBox()
{
    qDeleteAll(m_textElements);
    m_textElements.clear();
    if (m_owner)
        m_owner->OnSmartToolObjectDestroyed(this);
    const QList<ZBoxControlPointWidget*> controlPoints = m_controlPoints;
    m_controlPoints.clear();
    qDeleteAll(controlPoints);
}

void ZSmartToolBox::SetShown(bool shown)
{
    setVisible(shown);
    emit SignalShowEvent(shown);
    for (ZTextElement* element : qAsConst(m_textElements))
        element->setVisible(shown);
    ZSmartToolBase::SetShown(shown);
    update();
}

void ZSmartToolBox::SetText(const QString& text, const QFont& font)
{
    SetTextLines(QStringList(text), font);
}

void ZSmartToolBox::SetTextLines(const QStringList& lines, const QFont& font)
{
    if (lines.size() != m_textElements.size()) {
        qDeleteAll(m_textElements);
        m_textElements.clear();
        for (const QString& line : lines) {
            auto* element = new ZTextElement(line, this);
            element->setFont(font);
            element->setVisible(true);
            element->SetFitFontToRect(false);
            m_textElements.append(element);
        }
    }
    double height = 0;
    double width = 0;
    for (int i = 0; i < m_textElements.size(); ++i) {
        ZTextElement* element = m_textElements[i];
        const QString& line = lines[i];
        if (m_customLineRenderer && m_customLineRenderer->LineIndex() == i &&
            m_customLineRenderer->IsActive()) {
            const QSizeF size =
                m_customLineRenderer->LayoutLine(element, line, QPointF(0, height), font);
            height += size.height();
            width = qMax(width, size.width());
            continue;
        }
        element->setFont(font);
        element->SetText(line);
        const QRectF r = element->TextRect(line);
        element->setGeometry(m_textMarginX, height + m_textMarginY, r.width(), r.height());
        height += element->size().height();
        width = qMax(width, element->size().width());
    }
    const double textWidth = width + 2 * (m_focusedBorderWidth + m_textMarginX);
    resize(m_widthFollowsText ? qMax(textWidth, m_minimumTextWidth) : size().width(),
           height + 2 * (m_focusedBorderWidth + m_textMarginY));
    update();
    UpdateBorderLines();
}

ZTextElement* ZSmartToolBox::SetTextAt(const QString& text, double x, double y, const QFont& font,
                                       const QColor& colour)
{
    // The placed text replaces the one placed before; the text lines stay as they are.
    delete m_placedText.data();
    auto* element = new ZTextElement(text, this);
    m_placedText = element;
    element->setFont(font);
    element->SetFitFontToRect(false);
    element->colour = colour;
    element->SetText(text);
    const QRectF r = element->TextRect(text);
    element->setGeometry(x, y, r.width(), r.height());
    element->setVisible(true);
    if (m_widthFollowsText) {
        const double needed = x + r.width() + m_textMarginX + m_focusedBorderWidth;
        resize(qMax(qMax(needed, m_minimumTextWidth), size().width()), size().height());
    }
    update();
    UpdateBorderLines();
    return element;
}

void ZSmartToolBox::SetWidthFollowsText(bool follows, double minimumWidth)
{
    m_widthFollowsText = follows;
    m_minimumTextWidth = minimumWidth;
    if (follows && size().width() < minimumWidth) {
        resize(minimumWidth, size().height());
        UpdateBorderLines();
    }
}

void ZSmartToolBox::UpdateBorderLines()
{
    if (!m_drawBorder)
        return;
    const QRectF r = rect();
    const double l = r.left();
    const double t = r.top();
    const double b = r.bottom();
    const double right = m_insetBorder ? r.right() - kBoxBorderInset : r.right();
    const double top = m_insetBorder ? t + kBoxBorderInset : t;
    QLineF& topLine = m_borderLines[0];
    QLineF& bottomLine = m_borderLines[1];
    QLineF& leftLine = m_borderLines[2];
    QLineF& rightLine = m_borderLines[3];
    topLine = QLineF(l, top, right, top);
    bottomLine = QLineF(l, b, right, b);
    leftLine = QLineF(l, top, l, b);
    rightLine = QLineF(right, top, right, b);
    if (!m_fancySelectionBox)
        return;
    m_cornerSegments[0] = CornerAlongX(topLine, true);
    m_cornerSegments[1] = CornerAlongX(topLine, false);
    m_cornerSegments[2] = CornerAlongX(bottomLine, true);
    m_cornerSegments[3] = CornerAlongX(bottomLine, false);
    m_cornerSegments[4] = CornerAlongY(leftLine, true);
    m_cornerSegments[5] = CornerAlongY(leftLine, false);
    m_cornerSegments[6] = CornerAlongY(rightLine, true);
    m_cornerSegments[7] = CornerAlongY(rightLine, false);
}

void ZSmartToolBox::CreateControlPoint(int id)
{
    ZBoxControlPointWidget* point =
        ZBoxControlPointWidgetCreator::Instance().Create(this, this, id, m_allowResizing);
    if (!point) {
        qDebug() << "failed to allocate memory for smart tool box control points" << Q_FUNC_INFO;
        return;
    }
    BoxResized.AddDelegate(point, &ZBoxControlPointWidget::OnBoxResized);
    BoxMoved.AddDelegate(point, &ZBoxControlPointWidget::OnBoxMoved);
    m_controlPoints.append(point);
}

void ZSmartToolBox::SetControlPointsVisible(bool visible)
{
    if ((!IsShown() && visible) || m_controlPointsShown == visible)
        return;
    if (visible && m_controlPoints.isEmpty()) {
        for (int i = 0; i < ControlPointCount; ++i)
            CreateControlPoint(FirstControlPointId + i);
    }
    m_controlPointsShown = visible;
    for (ZBoxControlPointWidget* point : qAsConst(m_controlPoints))
        point->setVisible(visible);
}

bool ZSmartToolBox::ContainsItem(QGraphicsItem* item) const
{
    if (item == this)
        return true;
    for (ZBoxControlPointWidget* point : m_controlPoints) {
        if (item == point)
            return true;
    }
    return false;
}

bool ZSmartToolBox::HasControlPointFocus() const
{
    for (ZBoxControlPointWidget* point : m_controlPoints) {
        if (point->hasFocus())
            return true;
    }
    return false;
}

QPointF ZSmartToolBox::GeometryCenter() const
{
    const QRectF g = geometry();
    return QPointF(g.left() + g.width() / 2, g.top() + g.height() / 2);
}

void ZSmartToolBox::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!IsShown())
        return;
    const bool focused =
        IsFocused() || (m_customLineRenderer && m_customLineRenderer->ShowAsFocused());
    const int borderWidth = focused ? m_focusedBorderWidth : m_unfocusedBorderWidth;
    PaintShape(painter, focused);

    if (m_drawBorder) {
        const QColor colour = focused ? m_activeBorderColor : m_inactiveBorderColor;
        painter->setPen(BorderPen(colour, borderWidth));
        painter->setBrush(QBrush(colour));
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (m_fancySelectionBox)
            painter->drawLines(m_cornerSegments, 8);
        else
            painter->drawLines(m_borderLines, 4);
    }
    if (m_showText) {
        painter->setPen(BorderPen(m_textColor, borderWidth));
        const QRectF r = rect();
        painter->drawText(QPointF(int(r.left() + 3), int(r.top() + 12)), m_labelText);
    }
}

void ZSmartToolBox::PaintShape(QPainter* painter, bool focused)
{
    QColor fill = focused ? GetFocusedFillColor() : GetUnfocusedFillColor();
    fill.setAlpha(focused ? GetFocusedOpacity() : GetUnfocusedOpacity());
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    QPen pen(Qt::NoPen);
    pen.setWidth(focused ? m_focusedBorderWidth : m_unfocusedBorderWidth);
    painter->setPen(pen);
    painter->setRenderHint(QPainter::Antialiasing, true);

    const QRectF r = rect();
    switch (m_shape) {
    case RectangleShape:
        painter->drawRect(r);
        break;
    case ArrowShape: {
        const Tarn_ArrowHead arrow(r.width() * 0.25, r.height(), r.height() * 0.25,
                                   r.width() * 0.125);
        arrow.Paint(painter, r.center(), m_arrowAngle, fill, fill);
        break;
    }
    case CalloutShape: {
        if (m_useGradient) {
            m_gradient.setStart(r.topLeft());
            m_gradient.setFinalStop(r.bottomLeft());
            painter->setBrush(QBrush(m_gradient));
        }
        painter->setPen(QPen(QBrush(Qt::darkGray), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const double w = r.width();
        QPainterPath outline;
        outline.addRoundedRect(r, 5, 5);
        QPainterPath pointer;
        pointer.addPolygon(
            QPolygonF({QPointF(w / 2, -10), QPointF(w / 2 + 20, 1), QPointF(w / 2 - 20, 1)}));
        pointer.closeSubpath();
        painter->drawPath(outline.united(pointer));
        // The callout carries its own outline.
        m_drawBorder = false;
        break;
    }
    default:
        break;
    }
}

bool ZSmartToolBox::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin: {
        m_touchSeen = true;
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->touchPoints().isEmpty()) {
            event->ignore();
            return true;
        }
        event->accept();
        const QPointF position = touch->touchPoints().first().pos();
        m_pressPosition = mapToParent(position);
        m_pressPoint = m_pressPosition;
        QPointF started = position;
        BoxDragStarted.Raise(started);
        return true;
    }
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->touchPoints().isEmpty())
            return true;
        const QTouchEvent::TouchPoint& point = touch->touchPoints().first();
        m_lastMovePosition = mapToParent(point.pos());
        if (m_allowMouseMoving && !IsSuspended()) {
            event->accept();
            DragBy(point.pos(), point.lastPos());
        } else {
            event->ignore();
        }
        return true;
    }
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->touchPoints().isEmpty())
            return true;
        const QPointF releasePoint = mapToParent(touch->touchPoints().first().pos());
        if (qFuzzyCompare(releasePoint.x() + 1, m_pressPoint.x() + 1) &&
            qFuzzyCompare(releasePoint.y() + 1, m_pressPoint.y() + 1))
            m_pressedButtons = Qt::NoButton;
        if (IsSuspended()) {
            event->ignore();
            return true;
        }
        FinishDrag(releasePoint);
        return true;
    }
    default:
        return QGraphicsWidget::sceneEvent(event);
    }
}

void ZSmartToolBox::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QGraphicsItem::contextMenuEvent(event);
    BoxContextMenu.Raise(event, this);
}

void ZSmartToolBox::focusInEvent(QFocusEvent* event)
{
    QGraphicsWidget::focusInEvent(event);
    FocusChanged(event, true);
}

void ZSmartToolBox::focusOutEvent(QFocusEvent* event)
{
    QGraphicsWidget::focusOutEvent(event);
    FocusChanged(event, false);
}

void ZSmartToolBox::FocusChanged(QFocusEvent* event, bool in)
{
    if (IsSuspended()) {
        event->ignore();
        return;
    }
    BoxFocusChanged.Raise(this);
    UpdateBorderLines();
    update();
    if (in && IsShown() && m_allowResizing && !m_controlPointsShown)
        SetControlPointsVisible(true);
    else if (!in && m_hideControlPointsOnFocusOut && m_controlPointsShown)
        SetControlPointsVisible(false);
}

void ZSmartToolBox::keyPressEvent(QKeyEvent* event)
{
    BoxKeyPressed.Raise(event);
}

void ZSmartToolBox::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_touchSeen)
        return;
    m_pressPoint = mapToParent(event->pos());
    m_lastMovePosition = m_pressPoint;
    if (IsSuspended()) {
        event->ignore();
    } else if (m_allowMouseMoving && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        m_controlHeldAtPress = event->modifiers() & Qt::ControlModifier;
        m_pressedButtons = event->buttons();
        m_pressPosition = m_pressPoint;
        QPointF started = event->pos();
        BoxDragStarted.Raise(started);
    }
    BoxMousePressed.Raise(event);
}

void ZSmartToolBox::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_touchSeen)
        return;
    m_lastMovePosition = mapToParent(event->pos());
    if (!m_allowMouseMoving || !(event->buttons() & Qt::LeftButton) || IsSuspended()) {
        event->ignore();
        return;
    }
    event->accept();
    DragBy(event->pos(), event->lastPos());
}

void ZSmartToolBox::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_touchSeen)
        return;
    const QPointF releasePoint = mapToParent(event->pos());
    if (qFuzzyCompare(releasePoint.x() + 1, m_pressPoint.x() + 1) &&
        qFuzzyCompare(releasePoint.y() + 1, m_pressPoint.y() + 1))
        m_pressedButtons = Qt::NoButton;
    if (IsSuspended()) {
        event->ignore();
        return;
    }
    FinishDrag(releasePoint);
}

void ZSmartToolBox::DragBy(const QPointF& position, const QPointF& lastPosition)
{
    const QPointF delta(m_allowAxisMovementX ? position.x() - lastPosition.x() : 0.0,
                        m_allowAxisMovementY ? position.y() - lastPosition.y() : 0.0);
    if (!m_controlHeldAtPress)
        setPos(pos() + delta);
    BoxMovedBy.Raise(m_controlHeldAtPress ? ControlDragStep : DragStep, delta);
}

void ZSmartToolBox::FinishDrag(const QPointF& releasePoint)
{
    bool handled = false;
    ZMouseReleaseEventArgs args(m_pressPoint, releasePoint);
    BoxMouseReleased.Raise(handled, args);
    if (m_allowMouseMoving && (m_pressedButtons & Qt::LeftButton) && !handled) {
        auto* command = new UndoSmartToolBoxMouseMove(this, releasePoint, m_pressPosition,
                                                      m_controlHeldAtPress);
        command->setText(GetUndoText());
        ZUndoStack::Instance()->Push(command);
    }
    m_pressedButtons = Qt::NoButton;
}

void ZSmartToolBox::moveEvent(QGraphicsSceneMoveEvent*)
{
    BoxMoved.Raise(*this, rect().topLeft());
}

void ZSmartToolBox::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    BoxSizeChanged.Raise(nullptr);
    BoxResized.Raise(*this, rect());
}

UndoSmartToolBoxMouseMove::UndoSmartToolBoxMouseMove(ZSmartToolBox* box, const QPointF& newPosition,
                                                     const QPointF& oldPosition, bool controlHeld)
    : m_box(box), m_newPosition(newPosition), m_oldPosition(oldPosition), m_controlHeld(controlHeld)
{
}

void UndoSmartToolBoxMouseMove::redo()
{
    // The drag itself has already moved the box when the command is pushed.
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        return;
    }
    MoveBetween(m_oldPosition, m_newPosition);
}

void UndoSmartToolBoxMouseMove::undo()
{
    MoveBetween(m_newPosition, m_oldPosition);
}

void UndoSmartToolBoxMouseMove::MoveBetween(const QPointF& from, const QPointF& to)
{
    ZSmartToolBox* box = m_box.data();
    if (!box || !box->parentWidget())
        return;
    const QPointF a = box->mapFromParent(from);
    const QPointF b = box->mapFromParent(to);
    const QPointF delta(box->IsAllowAxisMovementX() ? b.x() - a.x() : 0.0,
                        box->IsAllowAxisMovementY() ? b.y() - a.y() : 0.0);
    if (!m_controlHeld)
        box->setPos(box->geometry().topLeft() + delta);
    box->BoxMovedBy.Raise(
        m_controlHeld ? ZSmartToolBox::ControlUndoRedoStep : ZSmartToolBox::UndoRedoStep, delta);
}
