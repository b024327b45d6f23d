// A tool made of the smart-tool parts on a real plot area's data area, driven through an
// offscreen view: two boxes, the line between their attachment points and a delete button.
// Click, drag, undo and redo, save and restore into a fresh tool, and deletion through the
// button by an owner that deletes later while the drag stays on the undo stack.
#include "graph/tools/graph_tool.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/visual_control_element.h"
#include "tests/graph/tools/box_fixture.h"
#include "tests/graph/tools/tool_fixture.h"
#include "tests/support/qt_print.h"

#include <QApplication>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>

namespace BoxTest {
namespace {

// An annotation-like tool: an anchor box pointing at a place, a text box, the line joining them.
class TwoBoxTool : public ZGraphTool, public ZSmartToolBaseObjectOwner {
public:
    TwoBoxTool(ZPlotArea* area, const QString& picture)
        : ZGraphTool(area->DataAreaWidget(), area, ZGraphTool::AnnotationToolType)
    {
        setGeometry(QRectF(QPointF(0, 0), area->DataAreaWidget()->size()));
        line = new ZSmartToolLine(this, this);
        line->setGeometry(rect());
        anchor = new ZSmartToolBox(this, true, this);
        anchor->setGeometry(40, 40, 12, 12);
        box = new ZSmartToolBox(this, true, this);
        box->SetText(QStringLiteral("Peak"), QFont());
        // Large enough for a press in its middle to miss the resize handles.
        box->setGeometry(150, 100, 160, 80);
        box->UpdateBorderLines();
        box->SetAllowResizing(true);
        box->SetAttachmentType(ZSmartToolBox::NearestSpotType);
        box->SetUndoText(QStringLiteral("Annotation moved"));
        deleteButton = CreateControlElement(picture, box);
        deleteButton->SetFadeDelay(ZVisualControlElement::DefaultFadeDelay);
        // Left of the box, clear of its resize handles.
        deleteButton->setPos(-80, 0);
        QObject::connect(deleteButton, &ZVisualControlElement::SignalVisualControlElementClicked,
                         this, &ZGraphTool::SlotDeleteToolPressed);
        // Announced once the box has its new geometry (its moved event comes before).
        for (ZSmartToolBox* part : {anchor, box})
            part->BoxMovedBy.AddDelegate(this, &TwoBoxTool::OnBoxMovedBy);
        UpdateLine();
    }
    // The parts tell their owner when they die, so they go while the owner is whole.
    ~TwoBoxTool() override
    {
        delete box;
        delete anchor;
        delete line;
    }

    void OnSmartToolObjectDestroyed(QGraphicsWidget* part) override
    {
        if (part == box)
            box = nullptr;
        else if (part == anchor)
            anchor = nullptr;
        else if (part == line)
            line = nullptr;
    }

    void OnBoxMovedBy(unsigned int, QPointF) { UpdateLine(); }

    void UpdateLine()
    {
        if (!line || !anchor || !box)
            return;
        const QPointF anchorPoint = anchor->GeometryCenter();
        line->SetAnchorPoint(anchorPoint);
        line->SetBoxPoint(box->AttachmentPoint(anchorPoint));
        line->UpdateDrawnSegment();
    }

    bool OwnsItem(QGraphicsItem* item) override
    {
        return (box && box->ContainsItem(item)) || (anchor && anchor->ContainsItem(item));
    }

    void Save(QDomNode& parent) override
    {
        QDomDocument document = parent.ownerDocument();
        QDomElement element = document.createElement(QStringLiteral("TwoBoxTool"));
        ZGraphTool::Save(element);
        for (const auto& part :
             {std::make_pair("MainBox", box), std::make_pair("Anchor", anchor)}) {
            QDomElement holder = document.createElement(QLatin1String(part.first));
            part.second->Save(holder);
            element.appendChild(holder);
        }
        line->Save(element);
        parent.appendChild(element);
    }

    void Restore(const QDomNode& parent) override
    {
        const QDomElement element = parent.firstChildElement(QStringLiteral("TwoBoxTool"));
        ZGraphTool::Restore(element);
        box->Restore(element.firstChildElement(QStringLiteral("MainBox")));
        anchor->Restore(element.firstChildElement(QStringLiteral("Anchor")));
        line->Restore(element);
    }

    ZSmartToolLine* line = nullptr;
    ZSmartToolBox* anchor = nullptr;
    ZSmartToolBox* box = nullptr;
    ZVisualControlElement* deleteButton = nullptr;
};

// Deletes a tool that asks for it once control returns to the event loop.
struct LateRegistry : ZEventHandlerHost {
    void OnDeleteRequested(ZGraphTool* tool)
    {
        ++requests;
        tool->deleteLater();
    }
    int requests = 0;
};

class SmartToolEndToEnd : public ::testing::Test {
protected:
    SmartToolEndToEnd()
    {
        ZUndoStack::Initialize(true);
        scene.addItem(area);
        area->setGeometry(0, 0, 600, 400);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setSceneRect(0, 0, 600, 400);
        view.resize(600, 400);
        view.show();
        QApplication::setActiveWindow(&view);
        // The tool takes the data area's size, which the plot area's geometry has laid out.
        tool = new TwoBoxTool(area, picture);
        registry.Watch(*tool);
    }
    ~SmartToolEndToEnd() override { ZUndoStack::Shutdown(); }

    // A mouse event on the view's viewport at a point of an item.
    void Mouse(QEvent::Type type, QGraphicsItem* item, const QPointF& at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint point = view.mapFromScene(item->mapToScene(at));
        QMouseEvent event(type, point, view.viewport()->mapToGlobal(point),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          modifiers);
        QApplication::sendEvent(view.viewport(), &event);
    }

    void Drag(QGraphicsItem* item, const QPointF& from, const QPointF& by)
    {
        const QPointF to = item->mapToScene(from) + by;
        Mouse(QEvent::MouseButtonPress, item, from, Qt::LeftButton);
        Mouse(QEvent::MouseMove, item, item->mapFromScene(to - by / 2), Qt::LeftButton);
        Mouse(QEvent::MouseMove, item, item->mapFromScene(to), Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, item, item->mapFromScene(to), Qt::NoButton);
    }

    struct Registry : LateRegistry {
        void Watch(ZGraphTool& tool)
        {
            tool.DeleteRequested.AddDelegate(this, &Registry::OnDeleteRequested);
        }
    };

    QTemporaryDir folder;
    QString picture = WriteControlPicture(folder);
    QGraphicsScene scene;
    ToolTest::BarePlotArea* area = new ToolTest::BarePlotArea;
    QGraphicsView view{&scene};
    QPointer<TwoBoxTool> tool;
    Registry registry;
};

TEST_F(SmartToolEndToEnd, ClickDragUndoRedoSaveRestoreAndDelete)
{
    ASSERT_GT(area->DataAreaWidget()->size().width(), 300);
    ZSmartToolBox* box = tool->box;
    const QPointF start = box->pos();
    const int undoStart = ZUndoStack::Instance()->Index();

    // A click takes the focus, grows the handles and records nothing.
    Mouse(QEvent::MouseButtonPress, box, {80, 40}, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, box, {80, 40}, Qt::NoButton);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->ControlPoints().size(), 8);
    EXPECT_EQ(ZUndoStack::Instance()->Index(), undoStart);

    // A drag through the view moves the box with the line's end, as one undo step.
    Drag(box, {80, 40}, {40, 30});
    EXPECT_EQ(box->pos(), start + QPointF(40, 30));
    ASSERT_EQ(ZUndoStack::Instance()->Index(), undoStart + 1);
    const QPointF anchorCentre = tool->anchor->GeometryCenter();
    EXPECT_TRUE(Near(tool->line->GetDrawnSegment(),
                     QLineF(anchorCentre, box->AttachmentPoint(anchorCentre))));
    const QLineF movedLine = tool->line->GetDrawnSegment();

    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(box->pos(), start);
    EXPECT_NE(tool->line->GetDrawnSegment(), movedLine);
    ZUndoStack::Instance()->Redo();
    EXPECT_EQ(box->pos(), start + QPointF(40, 30));
    EXPECT_TRUE(Near(tool->line->GetDrawnSegment(), movedLine));

    // Saved and restored into a fresh tool: the same geometry, colours and flags.
    box->SetActiveBorderColor(QColor(10, 20, 30));
    box->SetAllowAxisMovementY(false);
    tool->SetFocused(true);
    QDomDocument document;
    QDomElement holder = document.createElement(QStringLiteral("Tools"));
    document.appendChild(holder);
    tool->Save(holder);
    TwoBoxTool fresh(area, picture);
    fresh.Restore(holder);
    EXPECT_EQ(fresh.box->geometry(), box->geometry());
    EXPECT_EQ(fresh.anchor->geometry(), tool->anchor->geometry());
    EXPECT_EQ(fresh.box->GetActiveBorderColor(), QColor(10, 20, 30));
    EXPECT_FALSE(fresh.box->IsAllowAxisMovementY());
    EXPECT_TRUE(fresh.box->IsAllowResizing());
    EXPECT_EQ(fresh.box->GetAttachmentType(), int(ZSmartToolBox::NearestSpotType));
    EXPECT_TRUE(fresh.IsFocused());
    EXPECT_EQ(fresh.line->GetAnchorPoint(), tool->line->GetAnchorPoint());
    EXPECT_EQ(fresh.line->GetBoxPoint(), tool->line->GetBoxPoint());
    // The fresh tool lies exactly over the first; out of the pointer's way from here.
    fresh.setVisible(false);

    // The delete button, shown and faded in, hides the controls and asks the owner, which
    // deletes the tool later; the drag stays on the stack and then does nothing.
    tool->ShowControls();
    tool->ControlAnimation(tool->deleteButton)->setCurrentTime(400);
    ASSERT_TRUE(tool->deleteButton->isVisible());
    Mouse(QEvent::MouseButtonPress, tool->deleteButton, {22, 22}, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, tool->deleteButton, {22, 22}, Qt::NoButton);
    EXPECT_EQ(registry.requests, 1);
    ASSERT_FALSE(tool.isNull());
    EXPECT_FALSE(tool->deleteButton->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(tool.isNull());
    ZUndoStack::Instance()->Undo();
    ZUndoStack::Instance()->Redo();
    EXPECT_EQ(fresh.box->geometry().topLeft(), start + QPointF(40, 30));
}

} // namespace
} // namespace BoxTest
