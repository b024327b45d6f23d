// Resize handles dragged through the scene: the rectangle each handle gives, the minimum size that
// keeps the opposite edge in place, the announcement at the end of a drag, mouse after touch, and
// a dot of constant size on screen.
#include "graph/tools/box_control_point.h"

#include "box_fixture.h"

#include <QImage>
#include <QPainter>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QVector>

namespace {

using BoxTest::SceneFixture;

// Drives the resize handles of a smart-tool box with mouse and touch events and checks the
// rectangle the box ends up with. The fixture sets up one box of known size; its handles are made
// by the box itself, and their resize signals are collected in a list shared by the tests. A drag
// starts at a handle's centre, resizes the box on the way and is announced once at its end. The
// last test paints a handle into an image instead and measures its dot.
class BoxControlPointTest : public SceneFixture {
protected:
    BoxControlPointTest()
    {
        box->setGeometry(50, 50, 100, 100);
        box->setMinimumSize(20, 20);
        box->SetAllowResizing(true);
    }

    // Made by the box, so that it follows the box's resizes.
    ZBoxControlPointWidget* Handle(int id, bool resizable = true)
    {
        // Set before the handle is made, since the check below expects the new handle to have this
        // state already.
        box->SetAllowResizing(resizable);
        box->CreateControlPoint(id);
        // The newest handle is the last in the list. Earlier ones stay on the box, so a test that
        // calls this repeatedly works with several handles at once.
        ZBoxControlPointWidget* handle = box->ControlPoints().last();
        EXPECT_EQ(handle->IsResizable(), resizable);
        QObject::connect(handle, &ZBoxControlPointWidget::ResizedSignal,
                         [this](const QRectF& rect) { announced.append(rect); });
        return handle;
    }

    static QPointF Centre(ZBoxControlPointWidget* handle)
    {
        return handle->mapToScene(QPointF(ZBoxControlPointWidget::Extent / 2,
                                          ZBoxControlPointWidget::Extent / 2));
    }

    void Touch(ZBoxControlPointWidget* handle, QEvent::Type type, const QPointF& scenePoint)
    {
        QTouchEvent::TouchPoint point(1);
        // Mapped at the moment of sending: the handle moves with the box, so after one update the
        // same scene point has another position inside it.
        point.setPos(handle->mapFromScene(scenePoint));
        point.setScenePos(scenePoint);
        point.setState(type == QEvent::TouchBegin ? Qt::TouchPointPressed
                       : type == QEvent::TouchEnd ? Qt::TouchPointReleased
                                                  : Qt::TouchPointMoved);
        QTouchEvent event(type, &device, Qt::NoModifier, point.state(), {point});
        // Goes straight to the handle, without the scene looking for the item under the finger.
        scene.sendEvent(handle, &event);
    }

    // The position is relative to the parent, which lies at (0, 0) in the scene, so the result can
    // be compared with scene points directly.
    QRectF BoxRect() const { return QRectF(box->pos(), box->size()); }

    ZSmartToolBox* box = new ZSmartToolBox(parent, false, nullptr);
    QVector<QRectF> announced;
    QTouchDevice device;
};

// One drag, given as the shift of the handle's centre. For the bottom-left handle at (50, 150), a
// shift of (95, 10) leads to (145, 160): the width would be 150 - 145 = 5, so it is raised to 20
// with the right edge held at 150, which puts the left edge at 130, and the height becomes 160 -
// 50 = 110.
struct DragCase {
    const char* name;
    int id;
    QPointF offsetFromCentre;
    QRectF expected;
};

// The box is (50, 50, 100, 100) with a minimum of 20 x 20.
const DragCase kDragCases[] = {
    // 10 past the bottom-right corner: the minimum size, with its top-left on the old corner.
    {"top-left 10 past", ZBoxControlPointWidget::TopLeft, {110, 110}, {150, 150, 20, 20}},
    {"top-left 50 past", ZBoxControlPointWidget::TopLeft, {150, 150}, {150, 150, 50, 50}},
    {"top-left inward", ZBoxControlPointWidget::TopLeft, {30, 20}, {80, 70, 70, 80}},
    // Up-left past the top-left: the box's old left and top edges become its right and bottom.
    {"bottom-right 5 past", ZBoxControlPointWidget::BottomRight, {-105, -105}, {30, 30, 20, 20}},
    {"middle-right keeps height", ZBoxControlPointWidget::MiddleRight, {30, 40}, {50, 50, 130, 100}},
    {"middle-left keeps height", ZBoxControlPointWidget::MiddleLeft, {-20, -70}, {30, 50, 120, 100}},
    {"top-centre keeps width", ZBoxControlPointWidget::TopCentre, {60, -25}, {50, 25, 100, 125}},
    {"bottom-left too narrow", ZBoxControlPointWidget::BottomLeft, {95, 10}, {130, 50, 20, 110}},
};

TEST_F(BoxControlPointTest, DragGivesRectangleKeepingMinimumAndAnnouncesIt)
{
    for (const DragCase& c : kDragCases) {
        SCOPED_TRACE(c.name);
        box->setGeometry(50, 50, 100, 100);
        // Cleared for each case, otherwise the mark left by the first drag would satisfy the check
        // in all the later ones.
        box->setProperty("UserResized", false);
        announced.clear();
        ZBoxControlPointWidget* handle = Handle(c.id);
        // Read before the drag, as the handle travels with the box while it is being resized.
        const QPointF from = Centre(handle);
        Drag(handle, from, from + c.offsetFromCentre);
        EXPECT_EQ(BoxRect(), c.expected);
        // The drag has two move steps, yet one announcement is expected. In the first case the
        // halfway point (105, 105) already gives a box of 45 x 45, and that must not be reported.
        ASSERT_EQ(announced.size(), 1);
        EXPECT_EQ(announced.first(), c.expected);
        EXPECT_TRUE(box->property("UserResized").toBool());
        EXPECT_FALSE(handle->IsPressed());
    }
}

TEST_F(BoxControlPointTest, HandleFollowsTheBoxAndHasSizeAndCursor)
{
    ZBoxControlPointWidget* handle = Handle(ZBoxControlPointWidget::BottomRight);
    EXPECT_EQ(Centre(handle), QPointF(150, 150));
    EXPECT_EQ(handle->effectiveSizeHint(Qt::PreferredSize), QSizeF(44, 44));
    EXPECT_EQ(handle->cursor().shape(), Qt::SizeFDiagCursor);
    Drag(handle, Centre(handle), QPointF(180, 170));
    EXPECT_EQ(Centre(handle), QPointF(180, 170));
    // A handle that cannot resize sets no cursor, so it does not hint at a drag that would do
    // nothing.
    EXPECT_FALSE(Handle(ZBoxControlPointWidget::MiddleLeft, false)->hasCursor());
}

TEST_F(BoxControlPointTest, PressAndReleaseWithoutMovementAnnounceNothing)
{
    ZBoxControlPointWidget* handle = Handle(ZBoxControlPointWidget::TopLeft);
    const QPointF at = Centre(handle);
    Mouse(scene, handle, QEvent::GraphicsSceneMousePress, at, at, Qt::LeftButton);
    EXPECT_TRUE(handle->IsPressed());
    Mouse(scene, handle, QEvent::GraphicsSceneMouseRelease, at, at, Qt::NoButton);
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_EQ(BoxRect(), QRectF(50, 50, 100, 100));
    // The mark stands for a real change of size; a mere click on a handle must not set it.
    EXPECT_FALSE(box->property("UserResized").toBool());
}

TEST_F(BoxControlPointTest, RightPressIsNotAcceptedAndStartsNoDrag)
{
    ZBoxControlPointWidget* handle = Handle(ZBoxControlPointWidget::BottomRight);
    const QPointF at = Centre(handle);
    // Built by hand because the Mouse helper always presses the left button.
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(at);
    press.setPos(handle->mapFromScene(at));
    press.setButton(Qt::RightButton);
    press.setButtons(Qt::RightButton);
    // Accepted beforehand, so that finding it not accepted afterwards shows the handle itself
    // turned the press down.
    press.setAccepted(true);
    scene.sendEvent(handle, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_FALSE(handle->IsPressed());
    // A move with the button still down must not resize either, since the press started no drag.
    Mouse(scene, handle, QEvent::GraphicsSceneMouseMove, at + QPointF(40, 40), at, Qt::RightButton);
    EXPECT_EQ(BoxRect(), QRectF(50, 50, 100, 100));
}

TEST_F(BoxControlPointTest, NotResizableHandleAcceptsPressesAndResizesNothing)
{
    ZBoxControlPointWidget* handle = Handle(ZBoxControlPointWidget::BottomRight, false);
    const QPointF at = Centre(handle);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(at);
    press.setButton(Qt::RightButton);
    // The reverse of the test before: not accepted beforehand, so that an accepted event shows the
    // handle took it, here even for the right button.
    press.setAccepted(false);
    scene.sendEvent(handle, &press);
    EXPECT_TRUE(press.isAccepted());
    Drag(handle, at, at + QPointF(30, 30));
    EXPECT_EQ(BoxRect(), QRectF(50, 50, 100, 100));
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(BoxControlPointTest, TouchDragResizesAndAMouseDragAfterItStillWorks)
{
    ZBoxControlPointWidget* handle = Handle(ZBoxControlPointWidget::BottomRight);
    Touch(handle, QEvent::TouchBegin, QPointF(150, 150));
    EXPECT_TRUE(handle->IsTouchActive());
    // The finger moves by (20, 10) from the corner, so 100 x 100 becomes 120 x 110. The end comes
    // at the same point and only announces that rectangle.
    Touch(handle, QEvent::TouchUpdate, QPointF(170, 160));
    EXPECT_EQ(BoxRect(), QRectF(50, 50, 120, 110));
    Touch(handle, QEvent::TouchEnd, QPointF(170, 160));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first(), QRectF(50, 50, 120, 110));
    EXPECT_FALSE(handle->IsTouchActive());

    // The handle's centre is now at (170, 160), so this drag adds 30 each way to 120 x 110. It
    // would fail if state left over from the touch blocked the mouse or kept the old starting
    // point.
    Drag(handle, Centre(handle), QPointF(200, 190));
    EXPECT_EQ(BoxRect(), QRectF(50, 50, 150, 140));
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced.last(), QRectF(50, 50, 150, 140));
}

// Pixels of the dot along the row through its centre, painted at the zoom onto black.
int DotWidthAt(ZBoxControlPointWidget* handle, double zoom)
{
    // The image is as large as the handle at this zoom, so the middle row and column run through
    // the dot's centre.
    const int side = int(ZBoxControlPointWidget::Extent * zoom);
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and the count below takes whatever is not black as part
    // of the dot.
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.scale(zoom, zoom);
    // Called directly without option or widget, so the dot's size has to follow from the painter's
    // scale alone.
    handle->paint(&painter, nullptr, nullptr);
    painter.end();
    const int row = side / 2;
    int width = 0;
    for (int x = 0; x < side; ++x) {
        if (image.pixelColor(x, row) != QColor(Qt::black))
            ++width;
    }
    return width;
}

TEST_F(BoxControlPointTest, DotStaysTenPixelsAcrossAtAnyZoom)
{
    ZBoxControlPointWidget* handle = Handle(ZBoxControlPointWidget::TopLeft);
    for (double zoom : {1.0, 3.0}) {
        SCOPED_TRACE(zoom);
        const int width = DotWidthAt(handle, zoom);
        // One pixel either way is allowed for the blended pixels at the dot's rim. A dot that grew
        // with the zoom would measure about 30 at zoom 3.
        EXPECT_GE(width, 9);
        EXPECT_LE(width, 11);
    }
}

} // namespace
