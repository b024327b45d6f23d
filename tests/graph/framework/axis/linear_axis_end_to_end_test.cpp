// An axis on a scene as a user drives it: mouse, wheel and keys through the scene, undo and redo
// through the undo stack, the result saved and restored into a fresh axis, and painted.
#include "tests/graph/framework/axis/axis_fixture.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace AxisTest {
namespace {

using AxisEndToEnd = AxisFixture;

// Mouse events the way a view delivers them: to the scene, at scene positions.
void SendToScene(QGraphicsScene& scene, QEvent::Type type, QPointF scenePosition,
                 Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePosition);
    event.setScreenPos(scenePosition.toPoint());
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(buttons);
    event.setButtonDownScenePos(Qt::LeftButton, scenePosition);
    QApplication::sendEvent(&scene, &event);
}

void WheelOnScene(QGraphicsScene& scene, QPointF scenePosition, int delta)
{
    QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
    event.setScenePos(scenePosition);
    event.setScreenPos(scenePosition.toPoint());
    event.setDelta(delta);
    event.setOrientation(Qt::Vertical);
    QApplication::sendEvent(&scene, &event);
}

TEST_F(AxisEndToEnd, DrivenUndoneSavedRestoredAndPainted)
{
    ZLinearAxis* axis = MakeAxis(true, 400);
    axis->setPos(50, 300);
    axis->SetRange(0, 100);
    axis->AddCustomer(&customer);
    const QPointF origin = axis->scenePos();

    // A drag from the value 20 to pixel 160 shows 0 to 50; the press gives the axis focus.
    SendToScene(scene, QEvent::GraphicsSceneMousePress, origin + QPointF(80, 20), Qt::LeftButton);
    ASSERT_EQ(scene.mouseGrabberItem(), axis);
    SendToScene(scene, QEvent::GraphicsSceneMouseMove, origin + QPointF(160, 20), Qt::LeftButton);
    SendToScene(scene, QEvent::GraphicsSceneMouseRelease, origin + QPointF(160, 20), Qt::NoButton);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 50.0);
    EXPECT_TRUE(axis->hasFocus());
    EXPECT_GE(customer.Count("scale"), 1);

    // An arrow key moves the range by 22 pixels (one step), then two wheel notches zoom out
    // about the middle (one more: they merge).
    EXPECT_TRUE(Key(Qt::Key_Right));
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(0), 22.0);
    const double movedMinimum = axis->GetMinimum();
    const double middle = axis->PixelToValue(200);
    WheelOnScene(scene, origin + QPointF(200, 20), 120);
    WheelOnScene(scene, origin + QPointF(200, 20), 120);
    const double zoomedMinimum = axis->GetMinimum();
    EXPECT_NEAR(axis->GetMaximum() - zoomedMinimum, 50 * 1.21, 1e-9);
    EXPECT_NEAR(axis->PixelToValue(200), middle, 1e-9);
    ASSERT_EQ(UndoIndex(), 3);

    // Undo everything, then redo it all.
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(axis->GetMinimum(), movedMinimum);
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(axis->GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 50.0);
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(axis->GetMinimum(), 0.0);
    EXPECT_EQ(axis->GetMaximum(), 100.0);
    EXPECT_FALSE(ZUndoStack::Instance()->CanUndo());
    ZUndoStack::Instance()->Redo();
    ZUndoStack::Instance()->Redo();
    ZUndoStack::Instance()->Redo();
    EXPECT_EQ(axis->GetMinimum(), zoomedMinimum);

    // Display switches by key, then save and restore into a fresh axis.
    EXPECT_TRUE(Key(Qt::Key_M));
    axis->SetMajorGridColor(QColor(200, 0, 0));
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("ZPlotArea"));
    document.appendChild(parent);
    axis->Save(parent);

    ZLinearAxis* fresh = MakeAxis(true, 400);
    fresh->setPos(50, 100);
    fresh->Restore(parent);
    EXPECT_EQ(fresh->GetMinimum(), axis->GetMinimum());
    EXPECT_EQ(fresh->GetMaximum(), axis->GetMaximum());
    EXPECT_FALSE(fresh->GetShowMinorDivisions());
    EXPECT_EQ(fresh->GetMajorGridColor(), QColor(200, 0, 0));

    // Painted: a red tick at the pixel of every visible major value, nothing between.
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        fresh->paint(&painter, &option, nullptr);
    }
    const ZLinearScaleState& s = fresh->ScaleState();
    int ticks = 0;
    for (double value = s.FirstMajorDivisionValue; value <= s.MaximumUnitValue;
         value += s.MajorDivisionSize) {
        const int x = int(fresh->ValueToPixel(value));
        if (x < 0 || x >= image.width())
            continue;
        EXPECT_EQ(image.pixel(x, 4), qRgb(200, 0, 0)) << value;
        const int between = int(fresh->ValueToPixel(value + s.MajorDivisionSize / 2));
        if (between < image.width()) {
            EXPECT_EQ(image.pixel(between, 4), qRgb(255, 255, 255)) << value;
        }
        ++ticks;
    }
    EXPECT_GE(ticks, 3);
}

} // namespace
} // namespace AxisTest
