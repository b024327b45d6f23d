// The control button: its size from the picture and the display scale, painting, pointer and
// touch handling, and the fade timer.
#include "graph/tools/visual_control_element.h"

#include "widgets/gui_appearance.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QTouchEvent>

#include <algorithm>

namespace {

const QColor kControlBlue(QStringLiteral("#0066B0"));
constexpr double kDiscInset = 8;
constexpr int kPressedWhiteAlpha = 140;

// A mouse event standing for the first point of a touch.
void FillFromTouch(QGraphicsSceneMouseEvent& mouse, const QTouchEvent& touch)
{
    const QTouchEvent::TouchPoint& point = touch.touchPoints().first();
    mouse.setPos(point.pos());
    mouse.setScenePos(point.scenePos());
    mouse.setScreenPos(point.screenPos().toPoint());
    mouse.setButton(Qt::LeftButton);
    mouse.setModifiers(touch.modifiers());
}

// The picture of the file, read once while any element shows it (graphics items live on the
// window's thread).
std::shared_ptr<QSvgRenderer> SharedPicture(const QString& svgFile)
{
    static QHash<QString, std::weak_ptr<QSvgRenderer>> pictures;
    std::shared_ptr<QSvgRenderer> picture = pictures.value(svgFile).lock();
    if (!picture) {
        picture = std::make_shared<QSvgRenderer>(svgFile);
        pictures.insert(svgFile, picture);
    }
    return picture;
}

} // namespace

ZVisualControlElement::ZVisualControlElement(const QString& svgFile, QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_renderer(SharedPicture(svgFile)), m_fileName(svgFile)
{
    setFocusPolicy(Qt::ClickFocus);
    setAcceptHoverEvents(true);
    const int factor = GUIAppearanceOrDefault::ScaleFactor();
    const QSize picture = m_renderer->defaultSize() * factor;
    m_size = QSizeF(std::max(picture.width(), MinimumExtent * factor),
                    std::max(picture.height(), MinimumExtent * factor));
    m_pictureRect =
        QRectF(int(m_size.width() / 2 - picture.width() / 2),
               int(m_size.height() / 2 - picture.height() / 2), picture.width(), picture.height());
    resize(m_size);
}

ZVisualControlElement::~ZVisualControlElement() = default;

void ZVisualControlElement::SetAlpha(qreal alpha)
{
    m_alpha = alpha;
    setVisible(alpha > 0);
    update();
}

void ZVisualControlElement::StartFadeTimer()
{
    // Started again on every focus of its tool: one relay, or each tick would fade it once more
    // for every focus the tool ever had.
    connect(&m_fadeTimer, &QTimer::timeout, this, &ZVisualControlElement::SignalTimerTimout,
            Qt::UniqueConnection);
    m_fadeTimer.start(m_fadeDelay);
}

qreal ZVisualControlElement::PictureInset() const
{
    return (effectiveSizeHint(Qt::PreferredSize).height() - m_pictureRect.height()) / 2;
}

QSizeF ZVisualControlElement::sizeHint(Qt::SizeHint, const QSizeF&) const
{
    return m_size;
}

void ZVisualControlElement::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF disc = rect().adjusted(kDiscInset, kDiscInset, -kDiscInset, -kDiscInset);
    painter->setPen(kControlBlue);
    QColor white(Qt::white);
    white.setAlpha(kPressedWhiteAlpha);
    painter->setBrush(QBrush(m_pressed ? kControlBlue : white));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setOpacity(m_alpha);
    painter->drawEllipse(disc);
    m_renderer->render(painter, m_pictureRect);
}

bool ZVisualControlElement::sceneEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::TouchBegin || type == QEvent::TouchEnd) {
        const auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->touchPoints().isEmpty() && (type == QEvent::TouchBegin || m_pressed)) {
            const bool begin = type == QEvent::TouchBegin;
            QGraphicsSceneMouseEvent mouse(begin ? QEvent::GraphicsSceneMousePress
                                                 : QEvent::GraphicsSceneMouseRelease);
            FillFromTouch(mouse, *touch);
            if (begin) {
                mouse.setButtons(Qt::LeftButton);
                mousePressEvent(&mouse);
            } else {
                mouseReleaseEvent(&mouse);
            }
            return true;
        }
    }
    return QGraphicsWidget::sceneEvent(event);
}

void ZVisualControlElement::focusOutEvent(QFocusEvent*)
{
    emit SignalVisualControlElementFocusOut();
}

void ZVisualControlElement::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    setCursor(Qt::PointingHandCursor);
    m_pointerInside = true;
    update();
}

void ZVisualControlElement::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_pointerInside = false;
    update();
}

void ZVisualControlElement::mousePressEvent(QGraphicsSceneMouseEvent*)
{
    // Not handing the press on keeps it accepted, so the element takes the mouse grab.
    m_pressed = true;
    update();
}

void ZVisualControlElement::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_pressed)
        return;
    const bool inside = rect().contains(event->pos());
    if (inside != m_pointerInside) {
        m_pointerInside = inside;
        update();
    }
}

void ZVisualControlElement::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressed = false;
    update();
    if (rect().contains(event->pos()))
        emit SignalVisualControlElementClicked();
}
