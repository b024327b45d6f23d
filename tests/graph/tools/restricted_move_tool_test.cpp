// The restricted move tools on a plot area's data area: their one visible box, drags that keep
// to one axis (the vertical tool announcing each step), the saved form that holds the annotation
// alone, and the grip picture with and without its file.
#include "graph/tools/restricted_move_tool.h"

#include "foundation/undo/undo_stack.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_line.h"
#include "tool_fixture.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QGraphicsPixmapItem>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

namespace {

// The fixture drives the tools with hand-made mouse events, with no view showing the scene. Drag
// turns a list of steps into a press, one move per step and a release, and hands each to Mouse,
// which fills in matching scene and item positions and sends the event straight to the box. Tools
// are made on the data area from Parent(), with the plot area passed beside it.
class RestrictedMoveToolTest : public ::testing::Test {
protected:
    RestrictedMoveToolTest()
    {
        // Paired with Shutdown in the destructor. A test's tools are locals of its body, so they
        // are made and destroyed while the stack is up.
        ZUndoStack::Initialize(true);
        scene.addItem(&plotArea);
        plotArea.setGeometry(0, 0, 600, 400);
        // No view tells the scene that its window is active, so the event is sent by hand; Qt
        // gives the input focus to items of an active scene.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&scene, &activate);
    }
    ~RestrictedMoveToolTest() override { ZUndoStack::Shutdown(); }

    QGraphicsWidget* Parent() { return plotArea.GetDataArea(); }

    void Mouse(QGraphicsItem* item, QEvent::Type type, const QPointF& at, const QPointF& last)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(at);
        event.setLastScenePos(last);
        // Mapped when the event is sent, not once per drag: a box moved by the event before has a
        // new origin, so the same scene point then gives another item point.
        event.setPos(item->mapFromScene(at));
        event.setLastPos(item->mapFromScene(last));
        // Qt's convention: button() is the one that caused the event, so none for a move, while
        // buttons() are those still held, so none after the release.
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton
                                                                   : Qt::LeftButton);
        // Goes to the given item without hit testing or a mouse grab, so the box gets its moves
        // even when the pointer has left it.
        scene.sendEvent(item, &event);
    }

    // Press in the box's middle and move by each step in turn, then release.
    void Drag(ZSmartToolBox* box, const QVector<QPointF>& steps)
    {
        QPointF at = box->mapToScene(box->rect().center());
        Mouse(box, QEvent::GraphicsSceneMousePress, at, at);
        for (const QPointF& step : steps) {
            // Steps are relative to the pointer, not to the box. From P, the steps (30, 10) and
            // (25, 15) send moves to P+(30, 10) and P+(55, 25), each with the point before it as
            // the last position.
            Mouse(box, QEvent::GraphicsSceneMouseMove, at + step, at);
            at += step;
        }
        Mouse(box, QEvent::GraphicsSceneMouseRelease, at, at);
    }

    // Declared before plotArea and so destroyed after it: the plot area leaves the scene first.
    // The other way round, the scene would delete an item that is a member of this fixture.
    QGraphicsScene scene;
    ToolTest::BarePlotArea plotArea;
};

// Keeps the announcements in the order they come; widgets[i] and offsets[i] belong to the same
// one.
struct MoveRecorder : ZEventHandlerHost {
    void OnMoved(QGraphicsWidget* widget, QPointF offset)
    {
        widgets << widget;
        offsets << offset;
    }
    QVector<QGraphicsWidget*> widgets;
    QVector<QPointF> offsets;
};

TEST_F(RestrictedMoveToolTest, ShowsOneBorderlessSquareBox)
{
    ZRestrictedMoveTool tool(Parent(), &plotArea);
    ZAttachableAnnotation* annotation = tool.Annotation();
    ZSmartToolBox* box = annotation->MainBox();
    EXPECT_EQ(tool.GetToolType(), ZGraphTool::AnnotationToolType);
    EXPECT_EQ(box->size(), QSizeF(48, 48));
    EXPECT_FALSE(box->IsDrawBorder());
    EXPECT_FALSE(box->IsAllowResizing());
    // Focused and unfocused values agree for opacity and fill, so the box looks the same in both
    // states.
    EXPECT_EQ(box->GetFocusedOpacity(), 254);
    EXPECT_EQ(box->GetUnfocusedOpacity(), 254);
    EXPECT_EQ(box->GetFocusedFillColor(), QColor(Qt::white));
    EXPECT_EQ(box->GetUnfocusedFillColor(), QColor(Qt::white));
    EXPECT_EQ(tool.FillColor(), QColor(Qt::white));
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(annotation->AnchorBox()->isVisible());
    EXPECT_FALSE(annotation->Line()->isVisible());
    EXPECT_FALSE(annotation->showAnchor);
    EXPECT_FALSE(annotation->showLine);
    // With the anchor hidden, the box must not depend on where the anchor lies, or it could vanish
    // with it.
    EXPECT_FALSE(annotation->hideBoxIfAnchorOffScreen);
    EXPECT_TRUE(tool.OwnsItem(box));
    EXPECT_FALSE(tool.OwnsItem(&plotArea));
}

TEST_F(RestrictedMoveToolTest, VerticalToolDraggedSidewaysMovesOnlyVerticallyAndAnnouncesEachStep)
{
    ZVerticalMovingTool tool(Parent(), &plotArea);
    MoveRecorder recorder;
    tool.ToolMoved.AddDelegate(&recorder, &MoveRecorder::OnMoved);
    ZSmartToolBox* box = tool.Annotation()->MainBox();
    const QPointF start = box->pos();

    Drag(box, {QPointF(30, 10), QPointF(25, 15)});
    // The pointer travels (55, 25) in all; the x part is dropped and the box ends 25 lower.
    EXPECT_EQ(box->pos(), start + QPointF(0, 25));
    ASSERT_EQ(recorder.offsets.size(), 2);
    EXPECT_EQ(recorder.offsets[0], QPointF(0, 10));
    // Each announcement carries its own step, not the sum so far, which would be 25 here.
    EXPECT_EQ(recorder.offsets[1], QPointF(0, 15));
    EXPECT_EQ(recorder.widgets[0], &plotArea);
}

TEST_F(RestrictedMoveToolTest, HorizontalToolMovesOnlySidewaysAndAnnouncesNothing)
{
    ZHorizontalMovingTool tool(Parent(), &plotArea);
    MoveRecorder recorder;
    tool.ToolMoved.AddDelegate(&recorder, &MoveRecorder::OnMoved);
    ZSmartToolBox* box = tool.Annotation()->MainBox();
    const QPointF start = box->pos();

    Drag(box, {QPointF(30, 10), QPointF(-5, 15)});
    // The pointer travels (25, 25) in all, of which x is kept: 30 - 5 = 25. Both moves shift the
    // box, yet the recorder stays empty.
    EXPECT_EQ(box->pos(), start + QPointF(25, 0));
    EXPECT_TRUE(recorder.offsets.isEmpty());
}

TEST_F(RestrictedMoveToolTest, SavesOnlyTheAnnotationAndRestoresTheBoxFromIt)
{
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Tools"));
    document.appendChild(saved);
    QPointF dragged;
    {
        // This tool is gone before the next is made, so the saved element and the noted position
        // are all that pass between them.
        ZVerticalMovingTool tool(Parent(), &plotArea);
        tool.SetDataToken(ZDataToken(QUuid::createUuid(), QUuid::createUuid(), 1000, 0));
        Drag(tool.Annotation()->MainBox(), {QPointF(0, 40)});
        dragged = tool.Annotation()->MainBox()->pos();
        tool.Save(saved);
    }
    ASSERT_EQ(saved.childNodes().count(), 1);
    EXPECT_EQ(saved.firstChildElement().tagName(), QStringLiteral("SmartTool"));
    EXPECT_TRUE(saved.firstChildElement(QStringLiteral("GraphToolElement")).isNull());

    ZVerticalMovingTool restored(Parent(), &plotArea);
    // A new tool must start elsewhere, or the position check below would pass even if Restore did
    // nothing.
    ASSERT_NE(restored.Annotation()->MainBox()->pos(), dragged);
    restored.Restore(saved);
    ZSmartToolBox* box = restored.Annotation()->MainBox();
    EXPECT_EQ(box->pos(), dragged);
    // Checked after Restore because the saved annotation is read into a box the constructor has
    // already set up, and must not lift the limit to one axis.
    EXPECT_FALSE(box->IsAllowAxisMovementX());
    EXPECT_TRUE(box->IsAllowAxisMovementY());
    EXPECT_FALSE(box->IsDrawBorder());
}

TEST_F(RestrictedMoveToolTest, GripPictureComesFromTheImageFolderAndMayBeMissing)
{
    const QString previous = QDir::currentPath();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The picture's path is relative to the current folder, so an empty temporary one stands for
    // an installation without pictures.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));

    // No picture file: an empty picture, and the box still drags.
    {
        ZHorizontalMovingTool tool(Parent(), &plotArea);
        ASSERT_NE(tool.Picture(), nullptr);
        EXPECT_TRUE(tool.Picture()->pixmap().isNull());
        const QPointF start = tool.Annotation()->MainBox()->pos();
        Drag(tool.Annotation()->MainBox(), {QPointF(20, 0)});
        EXPECT_EQ(tool.Annotation()->MainBox()->pos(), start + QPointF(20, 0));
    }

    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Images")));
    QImage hand(48, 48, QImage::Format_ARGB32);
    hand.fill(Qt::darkBlue);
    ASSERT_TRUE(hand.save(QStringLiteral("Images/hand.png")));
    // On the heap so that it can be made while the temporary folder is current and examined after
    // the return to the old one; the picture must have been read by then.
    std::unique_ptr<ZVerticalMovingTool> tool =
        std::make_unique<ZVerticalMovingTool>(Parent(), &plotArea);
    // Done ahead of the checks below, so that one of them failing does not leave later tests in a
    // folder about to be deleted.
    QDir::setCurrent(previous);

    QGraphicsPixmapItem* picture = tool->Picture();
    ASSERT_NE(picture, nullptr);
    // As a child of the box at its origin the picture moves with it, and at 48 by 48 it covers the
    // box exactly.
    EXPECT_EQ(picture->parentItem(), tool->Annotation()->MainBox());
    EXPECT_EQ(picture->pos(), QPointF(0, 0));
    EXPECT_EQ(picture->pixmap().size(), QSize(48, 48));
}

} // namespace
