// The popup menu's pointer triangle: where it goes around the anchor, and how it is drawn.
#include "widgets/menu.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <cmath>

namespace {

const QColor kTriangleFill(QStringLiteral("#005596"));
constexpr int kTriangleWidth = 15;
constexpr int kTriangleHeight = 10;

} // namespace

Triangle::Triangle(QWidget* parent) : QFrame(parent, Qt::FramelessWindowHint | Qt::Tool)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void Triangle::SetDirection(int direction)
{
    m_direction = direction;
    update();
}

void Triangle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setBrush(kTriangleFill);
    painter.setPen(Qt::white);

    const QRect area = rect();
    QPoint first;
    QPoint tip;
    QPoint third;
    if (m_direction == PointsUp) {
        first = area.bottomLeft();
        tip = QPoint(area.center().x(), area.top());
        third = area.bottomRight();
    } else {
        first = area.topLeft();
        tip = QPoint(area.center().x(), area.bottom());
        third = area.topRight();
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPolygon(QPolygon({first, tip, third}));

    // The base edge is painted over in the fill colour so the triangle joins the menu seamlessly.
    painter.setClipping(false);
    painter.setPen(kTriangleFill);
    painter.drawLine(first.x() + 2, first.y() - 1, third.x() - 2, third.y() - 1);
    painter.drawLine(first.x(), first.y(), third.x() - 1, third.y());
}

ZMenu::ZMenu(QWidget* parent) : QMenu(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_triangle = new Triangle(this);
    m_triangle->setFrameShape(QFrame::NoFrame);
    m_triangle->hide();
}

void ZMenu::SetSwallowEmptyClicks(bool on)
{
    m_swallowEmptyClicks = on;
    if (on)
        installEventFilter(this);
    else
        removeEventFilter(this);
}

bool ZMenu::eventFilter(QObject* watched, QEvent* event)
{
    const QMenu* menu = qobject_cast<QMenu*>(watched);
    if (!menu)
        return QMenu::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        if (!menu->actionAt(static_cast<QMouseEvent*>(event)->pos()))
            return true;
        break;
    default:
        break;
    }
    return QMenu::eventFilter(watched, event);
}

void ZMenu::showEvent(QShowEvent* event)
{
    QMenu::showEvent(event);
    KeepInsideWindow();
    if (m_showPointer && QApplication::desktop())
        PlaceTriangle();
}

void ZMenu::KeepInsideWindow()
{
    // Qt keeps a menu on the screen; a menu of a button near the window's edge then hangs out
    // of the window, over whatever lies beside it. It opens leftwards (upwards) instead.
    const QWidget* anchor = parentWidget();
    const QWidget* window = anchor ? anchor->window() : nullptr;
    if (!window || window == this)
        return;
    const QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
    QRect menu = geometry();
    if (menu.width() > bounds.width() || menu.height() > bounds.height())
        return;
    if (menu.right() > bounds.right())
        menu.moveRight(bounds.right());
    if (menu.left() < bounds.left())
        menu.moveLeft(bounds.left());
    if (menu.bottom() > bounds.bottom())
        menu.moveBottom(bounds.bottom());
    if (menu.top() < bounds.top())
        menu.moveTop(bounds.top());
    if (menu.topLeft() != geometry().topLeft())
        move(menu.topLeft());
}

void ZMenu::hideEvent(QHideEvent* event)
{
    QMenu::hideEvent(event);
    if (m_showPointer)
        m_triangle->hide();
}

void ZMenu::PlaceTriangle()
{
    const QRect menuRect = geometry();
    const QWidget* anchor = parentWidget();
    if (!anchor)
        anchor = QApplication::widgetAt(QCursor::pos());
    if (!anchor)
        return;
    const QPoint anchorTopLeft = anchor->mapToGlobal(QPoint(0, 0));
    const QPoint anchorBottomRight = anchor->mapToGlobal(anchor->rect().bottomRight());
    const double inset = std::abs(anchorBottomRight.x() - anchorTopLeft.x()) * 0.1;
    // Near the anchor's left edge when the menu starts right of it, else near its right edge.
    const int x = menuRect.left() >= anchorTopLeft.x()
                      ? int(anchorTopLeft.x() + inset)
                      : int(anchorBottomRight.x() - inset - kTriangleWidth);

    if (menuRect.top() > anchorBottomRight.y()) {
        m_triangle->SetDirection(Triangle::PointsUp);
        m_triangle->move(x, menuRect.top() - 8);
    } else if (menuRect.top() < anchorTopLeft.y()) {
        m_triangle->SetDirection(Triangle::PointsDown);
        m_triangle->move(x, menuRect.bottom() - 1);
    } else {
        m_triangle->hide();
        return;
    }
    m_triangle->resize(kTriangleWidth, kTriangleHeight);
    m_triangle->show();
}
