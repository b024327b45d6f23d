// The free text note on a plot area's data area: the look the annotation base gives it, the box
// that grows around typed text with its limits, the delete button's fading while the anchor is
// dragged, and hiding and showing with its data.
#include "graph/tools/annotation_tool.h"

#include "graph/framework/plotarea/plot_area.h"
#include "foundation/undo/undo_stack.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/text_edit_graphics_item.h"
#include "graph/tools/text_item_widget.h"
#include "graph/tools/visual_control_element.h"
#include "tests/support/widgets/fake_appearance.h"
#include "tool_fixture.h"

#include <QApplication>
#include <QGraphicsLinearLayout>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QTextDocument>

namespace {

// A mouse event at a scene point, as the scene would send it to the item.
void Mouse(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type, const QPointF& at,
           const QPointF& last, Qt::MouseButtons buttons)
{
    // The item positions are mapped at the time of the call, so an item moved by an earlier event
    // still gets correct local coordinates.
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setLastScenePos(last);
    event.setPos(item->mapFromScene(at));
    event.setLastPos(item->mapFromScene(last));
    // A move is not caused by a button, so button() is empty there, while buttons() still tells
    // which are held down.
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(buttons);
    // Sending straight to the item skips the scene's hit testing and mouse grabbing, so the target
    // need not lie on top.
    scene.sendEvent(item, &event);
}

// Puts one annotation tool on a bare plot area in a scene without a view. A test calls Make first,
// since the other helpers reach through the tool, then sends key or mouse events and reads the
// parts back.
class TextAnnotationToolTest : public ::testing::Test {
protected:
    TextAnnotationToolTest()
    {
        // The undo stack is global. It is set up before any tool exists and shut down once the
        // tool is gone.
        ZUndoStack::Initialize(true);
        // The scene would delete the items it still holds, but this one is a member. Declared
        // after the scene, it is destroyed first and leaves the scene by itself.
        scene.addItem(&plotArea);
        plotArea.setGeometry(0, 0, 600, 400);
        // No view is there to activate the scene, and items in an inactive scene get no focus
        // events. The tests that type or set the focus depend on this.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&scene, &activate);
    }
    ~TextAnnotationToolTest() override
    {
        // The tool goes before its parent plot area and before the undo stack. In a test that
        // never calls Make the pointer is null and the delete does nothing.
        delete tool;
        ZUndoStack::Shutdown();
    }

    ZTextAnnotationTool* Make()
    {
        // Call this once per test: a second call would replace the pointer, and the first tool
        // would live on until the plot area deletes it.
        tool = new ZTextAnnotationTool(plotArea.GetDataArea(), nullptr, &plotArea);
        return tool;
    }

    void Type(const QString& text)
    {
        ZTextItemWidget* item = tool->Editor()->TextItem();
        item->setFocus();
        for (QChar c : text) {
            // The character travels as the event's text with key 0, so no key code has to be
            // worked out for it.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            scene.sendEvent(item, &press);
        }
        // Growing the box goes through layouts, which work lazily, so sizes are stable only after
        // this.
        Settle();
    }

    void Erase(int count)
    {
        // The count may exceed the length of the text, as a backspace in an empty document changes
        // nothing.
        ZTextItemWidget* item = tool->Editor()->TextItem();
        for (int i = 0; i < count; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            scene.sendEvent(item, &press);
        }
        Settle();
    }

    void Settle()
    {
        // The layout is activated at once, then the event loop delivers what was posted as a
        // result.
        tool->Editor()->Layout()->activate();
        QApplication::processEvents();
    }

    ZSmartToolBox* Box() const { return tool->Annotation()->MainBox(); }

    QGraphicsScene scene;
    ToolTest::BarePlotArea plotArea;
    ZTextAnnotationTool* tool = nullptr;
};

TEST_F(TextAnnotationToolTest, BuildsTheNoteWithItsLook)
{
    Make();
    ZAttachableAnnotation* annotation = tool->Annotation();
    ASSERT_NE(annotation, nullptr);
    EXPECT_EQ(tool->GetToolType(), ZGraphTool::AnnotationToolType);
    // The tool covers the whole data area, not just the note.
    EXPECT_EQ(tool->geometry(), plotArea.DataAreaWidget()->geometry());
    EXPECT_TRUE(annotation->hideBoxIfAnchorOffScreen);
    EXPECT_FALSE(annotation->ignoreAxesChanges);

    ZSmartToolBox* anchor = annotation->AnchorBox();
    EXPECT_EQ(anchor->size(), QSizeF(12, 12));
    EXPECT_FALSE(anchor->IsDrawBorder());
    EXPECT_EQ(anchor->GetFocusedFillColor(), QColor(Qt::black));
    EXPECT_EQ(anchor->GetUnfocusedFillColor(), QColor(Qt::darkGray));
    EXPECT_EQ(anchor->GetFocusedOpacity(), 150);
    EXPECT_EQ(anchor->GetUnfocusedOpacity(), 100);

    EXPECT_TRUE(Box()->IsDrawBorder());
    EXPECT_FALSE(Box()->IsAllowResizing());
    EXPECT_EQ(Box()->GetFocusedFillColor(), QColor(Qt::white));
    EXPECT_EQ(Box()->GetFocusedOpacity(), 254);
    EXPECT_EQ(Box()->GetActiveBorderColor(), QColor(Qt::black));
    EXPECT_EQ(Box()->GetInactiveBorderColor(), QColor(Qt::darkGray));
    // This equals the two side margins of 10 around the editor.
    EXPECT_EQ(Box()->minimumWidth(), 20.0);

    // The editor sits inside the box's margin; the delete button beside its top-right corner.
    EXPECT_EQ(tool->Editor()->parentItem(), Box());
    EXPECT_EQ(tool->Editor()->geometry(), QRectF(QPointF(), Box()->size()).adjusted(10, 10, -10, -10));
    ZVisualControlElement* button = tool->DeleteButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetFadeDelay(), ZTextAnnotationTool::DeleteButtonFadeDelay);
    EXPECT_FALSE(button->isVisible());
    const QPointF corner = Box()->geometry().topRight();
    // The position is cut to whole numbers: a corner at x = 120.6 gives int(130.6) = 130.
    EXPECT_EQ(button->pos(), QPointF(int(corner.x() + 10), int(corner.y() - tool->ControlOffset())));
}

TEST_F(TextAnnotationToolTest, AnchorGrowsWithTheAppearanceScale)
{
    // The appearance doubles the 12 x 12 anchor to 24 x 24. It is local, so the global pointer to
    // it is cleared before it dies. The size still holds after that, so the scale was applied
    // while the tool was made.
    TestSupport::FakeAppearance appearance;
    appearance.scaleFactor = 2;
    SetGUIAppearance(&appearance);
    Make();
    SetGUIAppearance(nullptr);
    EXPECT_EQ(tool->Annotation()->AnchorBox()->size(), QSizeF(24, 24));
}

TEST_F(TextAnnotationToolTest, TypingGrowsTheBoxAroundTheTextWithinItsLimits)
{
    Make();
    // Read before typing, as the floor for the box heights checked below.
    const double minimumHeight = Box()->minimumHeight();
    EXPECT_GT(minimumHeight, 20.0);

    Type(QStringLiteral("A note about the line at 656 nm"));
    // The box is the editor plus a margin of 10 on each side. An editor of 180 x 22 gives a box
    // 200 wide and 42 high, or the minimum height if that is larger.
    const QSizeF editor = tool->Editor()->size();
    EXPECT_GT(editor.width(), 100.0);
    EXPECT_EQ(Box()->size(), QSizeF(editor.width() + 20, qMax(minimumHeight, editor.height() + 20)));
    // The box's own record of its size must keep up with its real size.
    EXPECT_EQ(Box()->GetBoxSize(), Box()->size());
    // Beside the grown box.
    const QPointF corner = Box()->geometry().topRight();
    EXPECT_EQ(tool->DeleteButton()->pos().x(), int(corner.x() + 10));

    // Emptied, the box shrinks no further than its minimum and the editor follows again.
    tool->Editor()->widthFollowsDocument = false;
    // Together with the width flag switched off above, this puts the editor in the state that
    // emptying the note has to undo: following in both directions and no wrapping.
    tool->Editor()->SetWordWrapMode(QTextOption::WordWrap);
    // The note has 31 characters, so 40 backspaces empty it with some to spare.
    Erase(40);
    EXPECT_TRUE(tool->Editor()->TextItem()->document()->isEmpty());
    EXPECT_TRUE(tool->Editor()->widthFollowsDocument);
    EXPECT_TRUE(tool->Editor()->heightFollowsDocument);
    EXPECT_EQ(tool->Editor()->TextItem()->document()->defaultTextOption().wrapMode(),
              QTextOption::NoWrap);
    EXPECT_GE(Box()->size().width(), 20.0);
    EXPECT_GE(Box()->size().height(), minimumHeight);
}

TEST_F(TextAnnotationToolTest, OnlyANoteWiderThanAHundredAdjustsItsDocument)
{
    Make();
    Type(QStringLiteral("ab"));
    // Text width depends on the font, so the test first asserts that this short note really is on
    // the narrow side of 100. The longer text gets the same check for the wide side.
    ASSERT_LE(Box()->size().width(), 100.0);
    EXPECT_FALSE(tool->Editor()->TextItem()->IsAdjustDocumentSize());
    Type(QStringLiteral(" and a good deal more text than that"));
    ASSERT_GT(Box()->size().width(), 100.0);
    EXPECT_TRUE(tool->Editor()->TextItem()->IsAdjustDocumentSize());
}

TEST_F(TextAnnotationToolTest, AnchorDragFadesTheDeleteButtonOnceAndTheReleaseBringsItBack)
{
    Make();
    ZVisualControlElement* button = tool->DeleteButton();
    tool->ShowControls();
    QPropertyAnimation* animation = tool->ControlAnimation(button);
    ASSERT_NE(animation, nullptr);
    // Jumping to the end of the duration finishes the fade-in without waiting, so the button
    // starts at full strength.
    animation->setCurrentTime(animation->duration());
    QList<QVariant> fadeTargets;
    // Connected after the first fade-in, so the list holds just the fades started by the drag. The
    // end value tells the direction: 0 is out, 1 is in.
    QObject::connect(animation, &QPropertyAnimation::stateChanged,
                     [&](QAbstractAnimation::State state) {
                         if (state == QAbstractAnimation::Running)
                             fadeTargets << animation->endValue();
                     });

    ZSmartToolBox* anchor = tool->Annotation()->AnchorBox();
    // The points are worked out in scene coordinates before the drag, because the anchor moves
    // while it is dragged.
    const QPointF from = anchor->mapToScene(anchor->rect().center());
    const QPointF to = from + QPointF(40, 30);
    const QPointF middle = (from + to) / 2;
    Mouse(scene, anchor, QEvent::GraphicsSceneMousePress, from, from, Qt::LeftButton);
    // The first move, not the press, is checked as the start of the fade-out. The pending flag
    // then keeps later moves from starting another.
    Mouse(scene, anchor, QEvent::GraphicsSceneMouseMove, middle, from, Qt::LeftButton);
    EXPECT_TRUE(tool->IsFadePending());
    ASSERT_EQ(fadeTargets.size(), 1);
    EXPECT_EQ(fadeTargets.first().toDouble(), 0.0);
    // Back at full strength before the next step, the button would fade again if asked.
    animation->stop();
    button->SetAlpha(1.0);
    Mouse(scene, anchor, QEvent::GraphicsSceneMouseMove, to, middle, Qt::LeftButton);
    EXPECT_EQ(fadeTargets.size(), 1);

    // The release clears the pending flag and starts the second fade, towards 1.
    Mouse(scene, anchor, QEvent::GraphicsSceneMouseRelease, to, to, Qt::NoButton);
    EXPECT_FALSE(tool->IsFadePending());
    ASSERT_EQ(fadeTargets.size(), 2);
    EXPECT_EQ(fadeTargets.last().toDouble(), 1.0);
    animation->setCurrentTime(animation->duration());
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->GetAlpha(), 1.0);
}

TEST_F(TextAnnotationToolTest, FocusingTheNoteAgainAndAgainKeepsOneFadePerTick)
{
    Make();
    ZVisualControlElement* button = tool->DeleteButton();
    ZTextItemWidget* item = tool->Editor()->TextItem();
    // Focus comes six times in all, counting the one after the loop. If each gain connected the
    // timer or the fade anew, one timeout would start several fades.
    for (int focus = 0; focus < 5; ++focus) {
        item->setFocus();
        item->clearFocus();
    }
    item->setFocus();
    ASSERT_TRUE(button->FadeTimer().isActive());
    int ticks = 0;
    // Connected after the focus changes, so it counts just the timeout fired below.
    QObject::connect(button, &ZVisualControlElement::SignalTimerTimout, [&] { ++ticks; });
    QPropertyAnimation* animation = tool->ControlAnimation(button);
    ASSERT_NE(animation, nullptr);
    int fades = 0;
    QObject::connect(animation, &QPropertyAnimation::stateChanged,
                     [&](QAbstractAnimation::State state) {
                         if (state == QAbstractAnimation::Running &&
                             animation->endValue().toDouble() == 0.0)
                             ++fades;
                     });
    // Ends the fade-in still under way, so that the fade-out shows up as a new start of the
    // animation.
    animation->setCurrentTime(animation->duration());
    // QTimer's timeout is a private signal and can't be emitted from here, but it can be invoked
    // by name. This spares the test the real delay.
    ASSERT_TRUE(QMetaObject::invokeMethod(&button->FadeTimer(), "timeout"));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(fades, 1);
}

TEST_F(TextAnnotationToolTest, HidingItsDataHidesEveryPartAndShowingBringsThemAllBack)
{
    Make();
    // The two tokens share their numbers and differ in their random ids, so the ids must tell them
    // apart.
    const ZDataToken data(QUuid::createUuid(), QUuid::createUuid(), 1000, 0);
    const ZDataToken other(QUuid::createUuid(), QUuid::createUuid(), 1000, 0);
    tool->SetDataToken(data);
    ZAttachableAnnotation* annotation = tool->Annotation();
    tool->ShowControls();

    // Another curve's data leaves the note but hides its button.
    tool->HideForData(other);
    EXPECT_TRUE(annotation->MainBox()->isVisible());
    EXPECT_FALSE(tool->DeleteButton()->isVisible());

    // The anchor is hidden beforehand, both the item and its flag. Showing the data brings it back
    // all the same, so the earlier state is not remembered.
    annotation->AnchorBox()->SetShown(false);
    annotation->showAnchor = false;
    tool->HideForData(data);
    EXPECT_FALSE(annotation->MainBox()->isVisible());
    EXPECT_FALSE(annotation->AnchorBox()->isVisible());
    EXPECT_FALSE(annotation->Line()->isVisible());
    // Hidden parts are also marked suspended, a state apart from visibility that ShowForData has
    // to lift again.
    EXPECT_TRUE(annotation->MainBox()->IsSuspended());
    EXPECT_TRUE(annotation->Line()->IsSuspended());
    EXPECT_FALSE(annotation->showBox);

    tool->ShowForData(data);
    EXPECT_TRUE(annotation->MainBox()->isVisible());
    EXPECT_TRUE(annotation->AnchorBox()->isVisible());
    EXPECT_TRUE(annotation->Line()->isVisible());
    EXPECT_TRUE(annotation->showAnchor && annotation->showBox && annotation->showLine);
    EXPECT_FALSE(annotation->MainBox()->IsSuspended());
    EXPECT_FALSE(annotation->AnchorBox()->IsSuspended());
    EXPECT_TRUE(tool->DeleteButton()->isVisible());
}

TEST_F(TextAnnotationToolTest, DeleteButtonAsksForDeletion)
{
    Make();
    ZGraphTool* asked = nullptr;
    struct Listener : ZEventHandlerHost {
        // A pointer to the test's own variable, so the handler can write its result there.
        ZGraphTool** asked;
        void On(ZGraphTool* t) { *asked = t; }
    } listener;
    listener.asked = &asked;
    tool->DeleteRequested.AddDelegate(&listener, &Listener::On);
    // Emitting the signal stands in for a click. The tool only reports itself through
    // DeleteRequested. With no handler here that deletes it, the fixture still does.
    emit tool->DeleteButton()->SignalVisualControlElementClicked();
    EXPECT_EQ(asked, tool);
}

// A graph goes while the user is typing into its note (New, Open, a page cleared): the note's
// words lose their focus as they go, and the note hears of it from an editor that is still
// whole.
TEST_F(TextAnnotationToolTest, AGraphGoesCleanlyWhileItsNotesWordsHaveTheFocus)
{
    // Counted before the graph is added, so that an equal count at the end proves that no part of
    // the note stayed in the scene.
    const int before = scene.items().size();
    auto* graph = new ToolTest::BarePlotArea;
    scene.addItem(graph);
    graph->setGeometry(0, 0, 600, 400);
    // Kept out of the fixture's tool member, because the graph deletes this note.
    auto* note = new ZTextAnnotationTool(graph->GetDataArea(), nullptr, graph);
    // Layered as a graph layers its tools: the note's box before the tool among the data area's
    // items, and so gone first.
    note->Annotation()->MainBox()->stackBefore(note);
    ZTextItemWidget* item = note->Editor()->TextItem();
    item->setFocus();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("x"));
    scene.sendEvent(item, &press);
    // Without the focus the deletion would prove nothing, so this premise is asserted.
    ASSERT_TRUE(item->hasFocus());
    ASSERT_EQ(item->toPlainText(), QStringLiteral("x"));
    delete graph;
    // A focus item left behind would be a pointer to a deleted object.
    EXPECT_EQ(scene.focusItem(), nullptr);
    EXPECT_EQ(scene.items().size(), before);
}

} // namespace
