// The tool base's control buttons: fading in when shown, fading out on their timers unless the
// pointer is on one of them or they are held, hiding at once, moving, stacking, and the delete
// button that hides them before the tool asks to be deleted.
#include "graph/tools/graph_tool.h"
#include "graph/tools/visual_control_element.h"
#include "tests/graph/tools/box_fixture.h"
#include "tests/support/qt_print.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPropertyAnimation>

namespace BoxTest {
namespace {

class ToolControls : public ::testing::Test {
protected:
    ToolControls()
    {
        scene.addItem(tool);
        first = tool->CreateControlElement(picture, tool);
        second = tool->CreateControlElement(picture, tool);
        for (ZVisualControlElement* control : {first, second})
            control->SetFadeDelay(ZVisualControlElement::DefaultFadeDelay);
    }

    // The fade animation of a control run to its end.
    void Finish(ZVisualControlElement* control)
    {
        QPropertyAnimation* animation = tool->ControlAnimation(control);
        animation->setCurrentTime(animation->duration());
    }

    static void TimeOut(ZVisualControlElement* control)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(&control->FadeTimer(), "timeout"));
    }

    void Hover(ZVisualControlElement* control, QEvent::Type type)
    {
        QGraphicsSceneHoverEvent event(type);
        scene.sendEvent(control, &event);
    }

    QTemporaryDir folder;
    QString picture = WriteControlPicture(folder);
    QGraphicsScene scene;
    ZGraphTool* tool = new ZGraphTool(nullptr, nullptr, ZGraphTool::CoordinatesToolType);
    ZVisualControlElement* first = nullptr;
    ZVisualControlElement* second = nullptr;
};

TEST_F(ToolControls, ShowingFadesInOverFourHundredMilliseconds)
{
    ASSERT_EQ(tool->ControlElements(), QList<ZVisualControlElement*>({first, second}));
    EXPECT_EQ(first->parentItem(), tool);
    tool->ShowControls();
    QPropertyAnimation* animation = tool->ControlAnimation(first);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->targetObject(), first);
    EXPECT_EQ(animation->propertyName(), QByteArray("Alpha"));
    EXPECT_EQ(animation->duration(), 400);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    animation->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(first->GetAlpha(), 0.0);
    EXPECT_FALSE(first->isVisible());
    animation->setCurrentTime(200);
    EXPECT_DOUBLE_EQ(first->GetAlpha(), 0.5);
    EXPECT_TRUE(first->isVisible());
    Finish(first);
    EXPECT_DOUBLE_EQ(first->GetAlpha(), 1.0);
    EXPECT_TRUE(first->FadeTimer().isActive());
    EXPECT_EQ(first->FadeTimer().interval(), 3000);

    // Without a fade delay the timer is never connected nor started.
    ZVisualControlElement* lasting = tool->CreateControlElement(picture, tool);
    tool->ShowControls();
    EXPECT_FALSE(lasting->FadeTimer().isActive());
}

TEST_F(ToolControls, ATimeoutFadesTheSenderOutOverThreeQuarterSeconds)
{
    tool->ShowControls();
    Finish(first);
    Finish(second);
    TimeOut(first);
    QPropertyAnimation* animation = tool->ControlAnimation(first);
    EXPECT_EQ(animation->duration(), 750);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(tool->ControlAnimation(second)->state(), QAbstractAnimation::Stopped);
    Finish(first);
    EXPECT_DOUBLE_EQ(first->GetAlpha(), 0.0);
    EXPECT_FALSE(first->isVisible());
    // Later timeouts find it faded and leave it.
    TimeOut(first);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
}

TEST_F(ToolControls, NothingFadesWhileThePointerIsOnAnyControlOrTheControlIsHeld)
{
    tool->ShowControls();
    Finish(first);
    Finish(second);
    Hover(second, QEvent::GraphicsSceneHoverEnter);
    ASSERT_TRUE(tool->IsPointerOverAnyControl());
    TimeOut(first);
    EXPECT_EQ(tool->ControlAnimation(first)->state(), QAbstractAnimation::Stopped);
    Hover(second, QEvent::GraphicsSceneHoverLeave);

    first->SetHeld(true);
    TimeOut(first);
    EXPECT_EQ(tool->ControlAnimation(first)->state(), QAbstractAnimation::Stopped);
    first->SetHeld(false);

    // At alpha 0.2 or below a control counts as faded.
    first->SetAlpha(0.2);
    TimeOut(first);
    EXPECT_EQ(tool->ControlAnimation(first)->state(), QAbstractAnimation::Stopped);
    first->SetAlpha(0.21);
    TimeOut(first);
    EXPECT_EQ(tool->ControlAnimation(first)->state(), QAbstractAnimation::Running);
}

TEST_F(ToolControls, HiddenControlsNoLongerHearTheirTimers)
{
    tool->ShowControls();
    Finish(first);
    tool->SetControlsVisible(false);
    EXPECT_FALSE(first->isVisible());
    EXPECT_DOUBLE_EQ(first->GetAlpha(), 1.0);
    TimeOut(first);
    EXPECT_EQ(tool->ControlAnimation(first)->state(), QAbstractAnimation::Stopped);

    tool->SetControlsVisible(true);
    EXPECT_TRUE(second->isVisible());
    tool->ShowControls();
    Finish(first);
    TimeOut(first);
    EXPECT_EQ(tool->ControlAnimation(first)->state(), QAbstractAnimation::Running);
}

TEST_F(ToolControls, FadingAllAndShowingOneAtOnce)
{
    second->SetHeld(true);
    tool->FadeOutControls();
    EXPECT_EQ(tool->ControlAnimation(first)->state(), QAbstractAnimation::Running);
    EXPECT_EQ(tool->ControlAnimation(second)->state(), QAbstractAnimation::Stopped);
    Finish(first);

    tool->SetControlShown(first, true);
    EXPECT_DOUBLE_EQ(first->GetAlpha(), 1.0);
    EXPECT_TRUE(first->isVisible());
    tool->SetControlShown(first, false);
    EXPECT_DOUBLE_EQ(first->GetAlpha(), 0.0);
    EXPECT_FALSE(first->isVisible());
}

TEST_F(ToolControls, HeldControlsMoveOnlyWhenPlaced)
{
    first->setPos(10, 10);
    second->setPos(20, 20);
    second->SetHeld(true);
    EXPECT_EQ(tool->OffsetControlElements({5, 5}), 2);
    EXPECT_EQ(first->pos(), QPointF(15, 15));
    EXPECT_EQ(second->pos(), QPointF(20, 20));
    EXPECT_EQ(tool->MoveControlElements(40, 50), 2);
    EXPECT_EQ(first->pos(), QPointF(40, 50));
    EXPECT_EQ(second->pos(), QPointF(40, 50));
}

TEST_F(ToolControls, ControlsTakenOutAndPutBackKeepTheirAnimation)
{
    QPropertyAnimation* animation = tool->ControlAnimation(first);
    tool->RemoveControlElement(first);
    EXPECT_EQ(tool->ControlElements(), QList<ZVisualControlElement*>({second}));
    tool->AddControlElement(first);
    EXPECT_EQ(tool->ControlElements(), QList<ZVisualControlElement*>({second, first}));
    EXPECT_EQ(tool->ControlAnimation(first), animation);

    QVector<ZGraphVisualLayeredItem> layered;
    tool->AssignLayers(layered);
    ASSERT_EQ(layered.size(), 2);
    EXPECT_EQ(layered[0].layerType, ZGraphTool::CoordinatesToolType);
    EXPECT_EQ(layered[1].item, first);
}

TEST_F(ToolControls, AControlThatDiesFirstIsForgotten)
{
    delete first;
    EXPECT_EQ(tool->ControlElements(), QList<ZVisualControlElement*>({second}));
    tool->ShowControls();
    EXPECT_EQ(tool->OffsetControlElements({1, 1}), 1);
}

TEST_F(ToolControls, TheDeleteButtonHidesTheControlsBeforeAskingForDeletion)
{
    QObject::connect(first, &ZVisualControlElement::SignalVisualControlElementClicked, tool,
                     &ZGraphTool::SlotDeleteToolPressed);
    tool->ShowControls();
    // A control at alpha 0 is hidden and hears no pointer.
    Finish(first);
    Finish(second);
    struct Registry : ZEventHandlerHost {
        void OnDelete(ZGraphTool* tool)
        {
            requested = tool;
            for (ZVisualControlElement* control : tool->ControlElements())
                visibleAtRequest |= control->isVisible();
        }
        ZGraphTool* requested = nullptr;
        bool visibleAtRequest = false;
    } registry;
    tool->DeleteRequested.AddDelegate(&registry, &Registry::OnDelete);

    for (QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
        QGraphicsSceneMouseEvent event(type);
        event.setPos({20, 20});
        event.setButton(Qt::LeftButton);
        scene.sendEvent(first, &event);
    }
    EXPECT_EQ(registry.requested, tool);
    EXPECT_FALSE(registry.visibleAtRequest);
}

} // namespace
} // namespace BoxTest
