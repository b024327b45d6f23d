// Painting, mouse and touch handling of the graphics button.
#include "widgets/graphics_button.h"

#include "widgets/gui_appearance.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWidget>

namespace {

// Draws an icon or a text as a button in a graphics scene and turns mouse and touch input into its
// signals. Touches arrive in sceneEvent, and HandleTouch rewrites them as mouse events for the
// same handlers that serve the mouse. Those handlers report a press or release only inside
// m_iconRect, which updateIconRect computes, either during painting in icon mode or when called
// directly. Until then the rectangle is empty and the button emits nothing.
constexpr qreal kLargestButtonSize = 16777215;
constexpr qreal kCornerRadius = 5;

// The mouse event a touch point stands for, with the left button down.
void FillFromTouch(QGraphicsSceneMouseEvent& mouse, const QTouchEvent& touch,
                   const QTouchEvent::TouchPoint& point)
{
    // TakeOnIcon turns away every button but the left and tests pos against the icon, so both must
    // be filled in for a touch to count.
    mouse.setButton(Qt::LeftButton);
    mouse.setButtons(Qt::LeftButton);
    mouse.setModifiers(touch.modifiers());
    mouse.setPos(point.pos());
    mouse.setScenePos(point.scenePos());
    mouse.setScreenPos(point.screenPos().toPoint());
    mouse.setLastScenePos(point.lastScenePos());
    mouse.setLastScreenPos(point.lastScreenPos().toPoint());
    mouse.setButtonDownScenePos(Qt::LeftButton, point.scenePos());
    mouse.setButtonDownScreenPos(Qt::LeftButton, point.screenPos().toPoint());
    mouse.setWidget(qobject_cast<QWidget*>(touch.target()));
}

// Left-button events over the icon belong to the button, after the widget's own handling; other
// buttons are ignored.
template <typename BaseHandling>
bool TakeOnIcon(QGraphicsSceneMouseEvent* event, const QRectF& iconRect, BaseHandling baseHandling)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return false;
    }
    // The base handling may ignore the event, so accepting comes after it. Accepting the press is
    // also what makes the scene send the matching mouse release to this item.
    baseHandling();
    if (!iconRect.contains(event->pos()))
        return false;
    event->accept();
    return true;
}

} // namespace

ZGraphicsButton::ZGraphicsButton(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    // Without this the scene delivers no touch events to the item.
    setAcceptTouchEvents(true);
}

void ZGraphicsButton::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // Zeroing the width alone makes the size empty, so the next icon starts at the default: 48x48
    // becomes 0x48 here and then 32x32. A size set before the first icon is kept.
    if (icon.isNull())
        m_iconSize.setWidth(0);
    else if (m_iconSize.isEmpty())
        m_iconSize = QSizeF(32, 32);
}

void ZGraphicsButton::setIconSize(const QSize& size)
{
    m_iconSize = size;
}

void ZGraphicsButton::setText(const QString& text)
{
    m_text = text;
}

void ZGraphicsButton::setButtonMode(int mode)
{
    m_buttonMode = mode;
}

void ZGraphicsButton::setDisplayMode(int mode)
{
    m_displayMode = mode;
}

void ZGraphicsButton::updateIconRect()
{
    const QSizeF area = size();
    // Centres the icon: in an area of 100x40, a 32x32 icon gets its corner at (34, 4). An icon
    // larger than the area gets negative coordinates.
    m_iconRect = QRectF(
        QPointF((area.width() - m_iconSize.width()) / 2, (area.height() - m_iconSize.height()) / 2),
        m_iconSize);
}

void ZGraphicsButton::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                            QWidget* widget)
{
    QGraphicsWidget::paint(painter, option, widget);

    if (m_displayMode == IconDisplay) {
        if (m_icon.isNull() || m_iconSize.isEmpty())
            return;
        // Recomputed at each painting, so the area that reacts to the mouse follows the size of
        // the item.
        updateIconRect();
        const bool wasSmooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QBrush previousBrush = painter->brush();
        // The grey shows only through the rounded rectangle, so without drawBackground a checked
        // button looks like an unchecked one.
        if (m_checked)
            painter->setBrush(QBrush(Qt::gray));
        if (drawBackground)
            painter->drawRoundedRect(m_iconRect, kCornerRadius, kCornerRadius);
        const QRect target(int(m_iconRect.x() + 1), int(m_iconRect.y() + 1),
                           int(m_iconRect.width()), int(m_iconRect.height()));
        m_icon.paint(painter, target, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        // The brush and the render hint go back to their former values so that later drawing with
        // this painter is not affected.
        painter->setBrush(previousBrush);
        if (!wasSmooth)
            painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        return;
    }

    if (m_displayMode == TextDisplay) {
        painter->drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
        const QFont previousFont = painter->font();
        painter->setFont(font());
        // The point is the left end of the baseline, not a corner. With a height of 40 and a 12
        // point font it lies at y = 26, which puts the text roughly in the middle.
        painter->drawText(QPointF(0, int((size().height() + font().pointSizeF()) * 0.5)), m_text);
        painter->setFont(previousFont);
    }
}

QSizeF ZGraphicsButton::sizeHint(Qt::SizeHint which, const QSizeF&) const
{
    if (which == Qt::MaximumSize)
        return QSizeF(kLargestButtonSize, kLargestButtonSize);
    // The minimum is the icon size too, so a layout may enlarge the button but not squeeze it
    // below its icon.
    return m_iconSize;
}

void ZGraphicsButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (TakeOnIcon(event, m_iconRect, [&] { QGraphicsWidget::mousePressEvent(event); }))
        emit pressed();
}

void ZGraphicsButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!TakeOnIcon(event, m_iconRect, [&] { QGraphicsWidget::mouseReleaseEvent(event); }))
        return;
    emit released();
    if (m_buttonMode == PushButton) {
        emit clicked(false);
    } else if (m_buttonMode == ToggleButton) {
        // The state flips before the signal, so a slot that asks isChecked gets the new value.
        // Both modes emit released first.
        m_checked = !m_checked;
        emit toggled(m_checked);
    }
}

bool ZGraphicsButton::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return HandleTouch(static_cast<QTouchEvent*>(event));
    default:
        return QGraphicsWidget::sceneEvent(event);
    }
}

bool ZGraphicsButton::HandleTouch(QTouchEvent* event)
{
    // Accepting the begin is what brings the later updates and the end of the touch to this item.
    event->accept();
    if (event->touchPoints().isEmpty())
        return true;
    const QTouchEvent::TouchPoint& point = event->touchPoints().constFirst();

    switch (event->type()) {
    case QEvent::TouchBegin: {
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        FillFromTouch(press, *event, point);
        mousePressEvent(&press);
        break;
    }
    case QEvent::TouchUpdate: {
        if (!m_touchMoved) {
            m_touchMoved = true;
            m_touchAccumulator = point.pos();
        } else {
            m_touchAccumulator += point.pos();
        }
        // The class does not override mouseMoveEvent, so a move gets the base handling and emits
        // none of the button's signals.
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        FillFromTouch(move, *event, point);
        mouseMoveEvent(&move);
        break;
    }
    default: {
        const qreal threshold = GUIAppearanceOrDefault::ScaleFactor();
        const qreal x = m_touchAccumulator.x();
        const qreal y = m_touchAccumulator.y();
        if (m_touchMoved && x * x + y * y < threshold * threshold)
            m_touchMoved = false;
        if (m_touchMoved) {
            // A touch that travelled is no tap: it ends without a release.
            m_touchMoved = false;
            break;
        }
        QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
        FillFromTouch(release, *event, point);
        mouseReleaseEvent(&release);
        break;
    }
    }
    return true;
}
