// The user's changes made on an axis: drags, wheel turns and keys through the scene, each range
// change one undo step, with undo and redo through the undo stack.
#include "tests/graph/framework/axis/axis_fixture.h"

#include "graph/framework/axis/undo_linear_axis_change.h"

namespace AxisTest {
namespace {

using AxisInteraction = AxisFixture;

void ExpectRange(const ZLinearAxis* axis, double minimum, double maximum)
{
    EXPECT_NEAR(axis->GetMinimum(), minimum, 1e-9);
    EXPECT_NEAR(axis->GetMaximum(), maximum, 1e-9);
}

TEST_F(AxisInteraction, ADragKeepsThePressValueUnderThePointer)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    Press(axis, {80, 20}); // value 20
    Move(axis, {160, 20});
    ExpectRange(axis, 0, 50);
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(20), 160.0);
    Release(axis, {160, 20});

    EXPECT_EQ(UndoIndex(), 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZLA Axis Scale"));
    ZUndoStack::Instance()->Undo();
    ExpectRange(axis, 0, 100);
    ZUndoStack::Instance()->Redo();
    ExpectRange(axis, 0, 50);
    ZUndoStack::Instance()->Undo();
    ExpectRange(axis, 0, 100);
}

TEST_F(AxisInteraction, ADragOnARangeAboutZeroScalesBothEndsAndStopsAtTheOrigin)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(-50, 50);
    Press(axis, {300, 20}); // value 25, the origin at pixel 200
    Move(axis, {250, 20});
    ExpectRange(axis, -100, 100);
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(25), 250.0);
    Move(axis, {150, 20}); // across the origin: refused
    ExpectRange(axis, -100, 100);
    Release(axis, {150, 20});
}

TEST_F(AxisInteraction, AVerticalDragStretchesUpwards)
{
    ZLinearAxis* axis = MakeAxis(false);
    axis->SetRange(0, 100);
    Press(axis, {20, 320}); // value 20
    Move(axis, {20, 240});
    ExpectRange(axis, 0, 50);
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(20), 240.0);
    Release(axis, {20, 240});
    EXPECT_EQ(UndoIndex(), 1);
}

TEST_F(AxisInteraction, PressMoveAndReleaseWithoutChangePushNothing)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    Press(axis, {80, 20});
    Move(axis, {80.4, 25});
    Release(axis, {80.4, 25});
    EXPECT_EQ(UndoIndex(), 0);
    EXPECT_FALSE(axis->HasPendingChange());
}

TEST_F(AxisInteraction, LockedScalingRefusesDragsAndWheel)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    axis->SetScalingLocked(true);
    Press(axis, {80, 20});
    Move(axis, {160, 20});
    Release(axis, {160, 20});
    Wheel(axis, {200, 20}, 120);
    ExpectRange(axis, 0, 100);
    EXPECT_EQ(UndoIndex(), 0);
}

TEST_F(AxisInteraction, OtherToolModesLeaveTheMouseAlone)
{
    FakeOwner owner;
    owner.toolMode = 1;
    ZLinearAxis* axis = MakeAxis(true, 400, &owner);
    axis->SetRange(0, 100);
    Press(axis, {80, 20});
    Move(axis, {160, 20});
    Release(axis, {160, 20});
    ExpectRange(axis, 0, 100);
    EXPECT_FALSE(axis->HasPendingChange());
}

TEST_F(AxisInteraction, WheelNotchesZoomAboutThePointerAndMergeIntoOneStep)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    Wheel(axis, {200, 20}, 120);
    ExpectRange(axis, -5, 105);
    Wheel(axis, {200, 20}, 120);
    ExpectRange(axis, -10.5, 110.5);
    EXPECT_EQ(UndoIndex(), 1);
    ZUndoStack::Instance()->Undo();
    ExpectRange(axis, 0, 100);
    ZUndoStack::Instance()->Redo();
    ExpectRange(axis, -10.5, 110.5);

    Wheel(axis, {200, 20}, -120); // backwards zooms in
    EXPECT_NEAR(axis->ScaleState().UnitRange, 121.0 / 1.1, 1e-9);
}

TEST_F(AxisInteraction, TurnsSmallerThanANotchActOnceTheyAddUpToOne)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    Wheel(axis, {200, 20}, 60);
    ExpectRange(axis, 0, 100);
    EXPECT_EQ(UndoIndex(), 0);
    Wheel(axis, {200, 20}, -60);
    Wheel(axis, {200, 20}, 0);
    ExpectRange(axis, 0, 100);
    // Two half turns forward are one notch forward: a zoom out, like a full notch.
    Wheel(axis, {200, 20}, 60);
    Wheel(axis, {200, 20}, 60);
    ExpectRange(axis, -5, 105);
    EXPECT_EQ(UndoIndex(), 1);
}

TEST_F(AxisInteraction, AModifiedNotchMovesTheRangeByATranslationStepAndATenth)
{
    ZLinearAxis* horizontal = MakeAxis(true);
    ZLinearAxis* vertical = MakeAxis(false);
    horizontal->SetRange(0, 100);
    vertical->SetRange(0, 100);
    Wheel(horizontal, {200, 20}, 120, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(horizontal->ValueToPixel(0), 22.0);
    Wheel(vertical, {20, 200}, 120, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(vertical->ValueToPixel(0), 400.0 - 22.0);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZLA Axis Translate"));
}

TEST_F(AxisInteraction, AWheelStepNeverMergesIntoADrag)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    Press(axis, {80, 20});
    Move(axis, {160, 20});
    Release(axis, {160, 20});
    Wheel(axis, {200, 20}, 120);
    Wheel(axis, {200, 20}, 120);
    EXPECT_EQ(UndoIndex(), 2);
    ZUndoStack::Instance()->Undo();
    ExpectRange(axis, 0, 50);

    UndoLinearAxisChange drag(axis, false, false);
    UndoLinearAxisChange wheel(axis, true, true);
    EXPECT_EQ(wheel.id(), 727);
    EXPECT_FALSE(drag.mergeWith(&wheel));
    EXPECT_FALSE(wheel.mergeWith(&drag));
}

TEST_F(AxisInteraction, ArrowsAlongTheAxisMoveItOthersAreNotAccepted)
{
    ZLinearAxis* axis = MakeAxis(false);
    axis->SetRange(0, 100);
    axis->setFocus();
    ASSERT_TRUE(axis->hasFocus());
    EXPECT_FALSE(Key(Qt::Key_Left));
    EXPECT_EQ(UndoIndex(), 0);
    EXPECT_TRUE(Key(Qt::Key_Up));
    EXPECT_EQ(UndoIndex(), 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZLA Axis Translate"));
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(0), 400.0 - 22.0);
    ZUndoStack::Instance()->Undo();
    ExpectRange(axis, 0, 100);
}

TEST_F(AxisInteraction, LetterKeysSwitchDisplayOptions)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->setFocus();
    EXPECT_TRUE(Key(Qt::Key_V));
    EXPECT_FALSE(axis->GetShowScaleValues());
    EXPECT_TRUE(Key(Qt::Key_I));
    EXPECT_TRUE(axis->GetIntegerLabels());
    EXPECT_TRUE(Key(Qt::Key_M));
    EXPECT_FALSE(axis->GetShowMinorDivisions());
    EXPECT_TRUE(Key(Qt::Key_O));
    EXPECT_TRUE(axis->GetDimWhenInactive());

    // Locked divisions take the manual minor count, and the wheel leaves them alone.
    EXPECT_TRUE(Key(Qt::Key_L));
    EXPECT_TRUE(axis->GetDivisionsLocked());
    EXPECT_EQ(axis->ScaleState().NumberOfMinorDivisions, 2.0);
    axis->SetRange(0, 100);
    Wheel(axis, {200, 20}, 120);
    ExpectRange(axis, 0, 100);

    EXPECT_TRUE(Key(Qt::Key_P));
    EXPECT_EQ(axis->ScaleState().CurrentlySelectedMinorDivisionIndex, 3);
    EXPECT_TRUE(Key(Qt::Key_N));
    EXPECT_EQ(axis->ScaleState().CurrentlySelectedMinorDivisionIndex, 0);
    EXPECT_FALSE(Key(Qt::Key_Q));
}

TEST_F(AxisInteraction, LockedDivisionsDragInWholeTickSteps)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    const double step = axis->ScaleState().MajorDivisionSize;
    axis->SetDivisionsLocked(true);
    Press(axis, {200, 20});
    Move(axis, {200 + step * 0.3 * 4 + 1, 20});
    EXPECT_LT(axis->ScaleState().MajorDivisionSize, step);
    ExpectRange(axis, 0, 100);
    Release(axis, {0, 0});
}

TEST_F(AxisInteraction, HomeRestoresTheDefaultThickness)
{
    ZLinearAxis* axis = MakeAxis(false);
    axis->setFocus();
    const int shrank = container.shrank;
    EXPECT_TRUE(Key(Qt::Key_Home));
    EXPECT_EQ(axis->GetExtent(), axis->GetDefaultExtent());
    EXPECT_EQ(container.shrank, shrank + 1);
}

TEST_F(AxisInteraction, FocusAndHoverAreTold)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->AddCustomer(&customer);
    axis->setFocus();
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    scene.sendEvent(axis, &enter);
    EXPECT_TRUE(axis->IsHovered());
    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    scene.sendEvent(axis, &leave);
    axis->clearFocus();
    EXPECT_EQ(customer.events.filter(QStringLiteral(" ")),
              QStringList({"focus in", "hover in", "hover out", "focus out"}));
}

TEST_F(AxisInteraction, ChangesMadeForTheAxisByOthersAreOneStepEach)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    axis->BeginPendingChange();
    axis->ZoomAboutCentre(2.0);
    axis->CapturePendingChange();
    axis->PushPendingChange();
    ExpectRange(axis, -50, 150);
    EXPECT_TRUE(axis->UndoableTranslateByPixels(20, true));
    EXPECT_EQ(UndoIndex(), 2);
    ZUndoStack::Instance()->Undo();
    ExpectRange(axis, -50, 150);
    ZUndoStack::Instance()->Undo();
    ExpectRange(axis, 0, 100);
}

TEST_F(AxisInteraction, LosingFocusDropsAnUnfinishedChange)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    axis->setFocus();
    Press(axis, {80, 20});
    Move(axis, {160, 20});
    ASSERT_TRUE(axis->HasPendingChange());
    axis->clearFocus();
    EXPECT_FALSE(axis->HasPendingChange());
    Release(axis, {160, 20});
    EXPECT_EQ(UndoIndex(), 0);
}

TEST_F(AxisInteraction, UndoingAScaleChangeRestoresThePlotAreasScaleLock)
{
    FakePlotArea plotArea;
    scene.addItem(&plotArea);
    plotArea.scalesLocked = true;
    plotArea.lockedDependentAxis = true;
    ZLinearAxis* axis = MakeAxis(false, 400, nullptr, &plotArea);
    ASSERT_EQ(axis->GetPlotArea(), &plotArea);
    axis->SetRange(0, 100);

    Press(axis, {20, 320});
    Move(axis, {20, 240});
    EXPECT_FALSE(plotArea.scalesLocked); // stretching one axis ends the shared scale
    Release(axis, {20, 240});
    ZUndoStack::Instance()->Undo();
    EXPECT_TRUE(plotArea.scalesLocked);
    ZUndoStack::Instance()->Redo();
    EXPECT_FALSE(plotArea.scalesLocked);
    ExpectRange(axis, 0, 50);
    scene.removeItem(&plotArea);
}

} // namespace
} // namespace AxisTest
