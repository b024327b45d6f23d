// The plot area's dependent axes and render sets: where a new axis goes, adding one with its
// render set as one undo step, deleting one (never the last), the reference axis, look-ups, and
// the independent axis' owner.
#include "tests/graph/framework/plotarea/plot_area_fixture.h"

namespace PlotAreaTest {
namespace {

using PlotAreaAxes = PlotAreaFixture;

// Builds columns of dependent axes, changes them through the plot area's calls and checks the
// columns, render sets, reference axis and undo stack afterwards. An axis is first created and
// then attached at a usage, which names a side and a place in that side's column. In a usage, side
// 1 is the left column, 2 the right and 3 the independent axis. NextAxisUsage takes a different
// code: 0 asks for left and 1 for right. AttachAxes asks it anew for each axis, so the index grows
// with the column.
void AttachAxes(RecordingPlotArea& area, int left, int right)
{
    for (int i = 0; i < left; ++i)
        area.AttachDependentAxis(area.CreateDependentAxis(0), area.NextAxisUsage(0));
    for (int i = 0; i < right; ++i)
        area.AttachDependentAxis(area.CreateDependentAxis(0), area.NextAxisUsage(1));
}

TEST_F(PlotAreaAxes, NextAxisUsageGoesToTheShorterColumnWithTiesToTheLeft)
{
    struct Case {
        int left;
        int right;
        int side;
        int expectedSide;
        int expectedIndex;
    };
    // Each row gives the left and right counts, the side asked for, and the expected side and
    // index. Asking for 0 or 1 forces left or right even when that column is longer: {3, 0, 0}
    // gives left, index 3. Other values choose the shorter column: {2, 1, 2} gives right, index 1,
    // and the tie {1, 1, 2} gives left, index 1.
    const Case cases[] = {
        {2, 1, 2, 2, 1}, {1, 1, 2, 1, 1}, {3, 0, 0, 1, 3}, {0, 2, 1, 2, 2}, {0, 0, 7, 1, 0}};
    for (const Case& c : cases) {
        // A fresh plot area per case, as axes left from the case before would count towards the
        // columns. The owner is declared first and so outlives it.
        RecordingOwner other;
        auto area = MakePlotArea(&other);
        AttachAxes(*area, c.left, c.right);
        const ZAxisUsage usage = area->NextAxisUsage(c.side);
        EXPECT_EQ(usage.plotArea, area.get());
        EXPECT_EQ(usage.side, c.expectedSide) << c.left << "/" << c.right << " side " << c.side;
        EXPECT_EQ(usage.index, c.expectedIndex) << c.left << "/" << c.right << " side " << c.side;
    }
}

TEST_F(PlotAreaAxes, AnAxisWithItsRenderSetIsOneUndoStepAndComesBackHiddenNotDeleted)
{
    plotArea->AddDependentAxis();
    ASSERT_EQ(plotArea->LeftAxes().size(), 1);
    ZLinearAxis* axis = plotArea->GetLeftAxis(0);
    ASSERT_EQ(plotArea->RenderSets().size(), 1);
    ZRenderSet* set = plotArea->RenderSets().first();
    // Made without data, the render set holds no input.
    EXPECT_TRUE(set->InputTokens().isEmpty());
    EXPECT_EQ(set->GetDependentAxis(), axis);
    // Axis and render set refer to each other, and both directions have to be in place after the
    // one call.
    EXPECT_EQ(axis->GetAxisOwner(), set);
    EXPECT_EQ(plotArea->GetReferenceAxis(), axis);
    // Axis and render set were both made, yet the stack holds one step.
    EXPECT_EQ(Stack()->Index(), 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Create Dependent Axis with Data"));
    EXPECT_TRUE(axis->isVisible());
    EXPECT_FALSE(axis->IsSettingUp());

    Stack()->Undo();
    EXPECT_TRUE(plotArea->LeftAxes().isEmpty());
    EXPECT_TRUE(plotArea->RenderSets().isEmpty());
    EXPECT_FALSE(axis->isVisible());
    // The undone axis stays a hidden child of the plot area. That keeps the pointer valid, so redo
    // can show the same object again instead of making a new one.
    EXPECT_EQ(axis->parentItem(), plotArea.get());
    // With no dependent axis left there is no reference axis either.
    EXPECT_EQ(plotArea->GetReferenceAxis(), nullptr);

    Stack()->Redo();
    EXPECT_EQ(plotArea->LeftAxes(), QList<ZLinearAxis*>{axis});
    EXPECT_EQ(plotArea->RenderSets(), QList<ZRenderSet*>{set});
    EXPECT_TRUE(axis->isVisible());

    // The data area's grid follows the reference axis.
    EXPECT_EQ(plotArea->GetDataArea()->GetDependentAxis(), axis);
    EXPECT_EQ(plotArea->GridAxis(), axis);
}

TEST_F(PlotAreaAxes, AttachingOutOfRangeAppendsAndSetsTheSide)
{
    AttachAxes(*plotArea, 3, 0);
    ZLinearAxis* far = plotArea->CreateDependentAxis(0);
    // Index 7 lies beyond a column of three, so the axis is appended and lands at 3.
    plotArea->AttachDependentAxis(far, ZAxisUsage(plotArea.get(), 1, 7));
    EXPECT_EQ(plotArea->LeftAxes().indexOf(far), 3);
    ZLinearAxis* minus = plotArea->CreateDependentAxis(0);
    // A negative index appends as well, here at 4 behind the axis just added.
    plotArea->AttachDependentAxis(minus, ZAxisUsage(plotArea.get(), 1, -1));
    EXPECT_EQ(plotArea->LeftAxes().indexOf(minus), 4);
    ZLinearAxis* first = plotArea->CreateDependentAxis(0);
    plotArea->AttachDependentAxis(first, ZAxisUsage(plotArea.get(), 1, 0));
    // Index 0 puts the axis before the others, and the first left axis is the reference. It
    // follows none itself, while the axes behind it now follow it.
    EXPECT_EQ(plotArea->GetReferenceAxis(), first);
    EXPECT_EQ(first->GetFollowedAxis(), nullptr);
    EXPECT_EQ(far->GetFollowedAxis(), first);
}

TEST_F(PlotAreaAxes, TheLastAxisIsNeverDeletedAndADeletionIsOneMacroWithTheRenderSet)
{
    ZLinearAxis* only = AddAxis(0);
    const int index = Stack()->Index();
    // A refused deletion returns false and must leave the stack untouched, without an empty step.
    EXPECT_FALSE(plotArea->DeleteDependentAxis(only));
    EXPECT_EQ(Stack()->Index(), index);
    // The independent axis is not in either column, so it is refused as well.
    EXPECT_FALSE(plotArea->DeleteDependentAxis(plotArea->GetIndependentAxis()));

    // With a second axis in place the deletion is allowed.
    ZLinearAxis* right = AddAxis(1);
    ZRenderSet* rightSet = plotArea->FindRenderSetOfAxis(right);
    ASSERT_NE(rightSet, nullptr);
    const int before = Stack()->Index();
    ASSERT_TRUE(plotArea->DeleteDependentAxis(right));
    // Axis and render set go in one macro, so a single undo has to bring both back.
    EXPECT_EQ(Stack()->Index(), before + 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZRS Render Set Deletion"));
    EXPECT_TRUE(plotArea->RightAxes().isEmpty());
    EXPECT_FALSE(plotArea->RenderSets().contains(rightSet));
    // Hidden rather than destroyed, which lets the checks after the undo compare the same pointer.
    EXPECT_FALSE(right->isVisible());

    // One undo gives back the same axis in the same slot with its render set.
    Stack()->Undo();
    EXPECT_EQ(plotArea->RightAxes(), QList<ZLinearAxis*>{right});
    EXPECT_TRUE(right->isVisible());
    EXPECT_TRUE(plotArea->RenderSets().contains(rightSet));
    EXPECT_EQ(plotArea->FindRenderSetOfAxis(right), rightSet);
    // A second round of redo and undo shows that the commands can be run more than once on the
    // same axis.
    Stack()->Redo();
    EXPECT_TRUE(plotArea->RightAxes().isEmpty());
    Stack()->Undo();
    EXPECT_EQ(plotArea->GetRightAxis(0), right);

    // An axis without render set gets the axis text.
    ZLinearAxis* bare = plotArea->CreateDependentAxis(0);
    plotArea->AttachDependentAxis(bare, plotArea->NextAxisUsage(0));
    ASSERT_TRUE(plotArea->DeleteDependentAxis(bare));
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Linear Axis Deletion"));
}

TEST_F(PlotAreaAxes, TheNextLeftElseRightAxisBecomesReferenceWhenTheReferenceGoes)
{
    AttachAxes(*plotArea, 2, 1);
    ZLinearAxis* left0 = plotArea->GetLeftAxis(0);
    ZLinearAxis* left1 = plotArea->GetLeftAxis(1);
    ZLinearAxis* right0 = plotArea->GetRightAxis(0);
    EXPECT_EQ(plotArea->GetReferenceAxis(), left0);

    // A detached axis passes to the caller; the unique_ptr takes it over and deletes it at the end
    // of the test.
    std::unique_ptr<ZLinearAxis> gone(
        plotArea->DetachDependentAxis(ZAxisUsage(plotArea.get(), 1, 0)));
    EXPECT_EQ(gone.get(), left0);
    EXPECT_EQ(plotArea->GetReferenceAxis(), left1);
    EXPECT_EQ(right0->GetFollowedAxis(), left1);
    // The same usage names another axis now: left1 moved up to index 0 when left0 went.
    std::unique_ptr<ZLinearAxis> second(
        plotArea->DetachDependentAxis(ZAxisUsage(plotArea.get(), 1, 0)));
    // The left column is empty, so the reference passes to the first axis on the right.
    EXPECT_EQ(plotArea->GetReferenceAxis(), right0);
    // The one axis left snaps to zero again.
    EXPECT_TRUE(right0->GetSnapToZero());
    // An index without an axis gives null and changes nothing.
    EXPECT_EQ(plotArea->DetachDependentAxis(ZAxisUsage(plotArea.get(), 2, 4)), nullptr);
}

TEST_F(PlotAreaAxes, LookUpsNameEveryAxisAndOnlyThose)
{
    AttachAxes(*plotArea, 1, 0);
    const ZAxisUsage independent = plotArea->FindAxisUsage(plotArea->GetIndependentAxis());
    // The independent axis has a side of its own but no place in a column, hence the index of -1.
    EXPECT_EQ(independent.side, 3);
    EXPECT_EQ(independent.index, -1);
    EXPECT_EQ(independent.plotArea, plotArea.get());
    // Built with this plot area but never attached to it, so the look-up answers with a null plot
    // area, side 0 and index -1.
    FixedExtentAxis stranger(nullptr, plotArea.get(), false, 10.0);
    const ZAxisUsage unknown = plotArea->FindAxisUsage(&stranger);
    EXPECT_EQ(unknown.plotArea, nullptr);
    EXPECT_EQ(unknown.side, 0);
    EXPECT_EQ(unknown.index, -1);
    EXPECT_EQ(plotArea->GetDependentAxis(2, 0), nullptr);
    // The unknown side 5 is read as left, whereas side 2 above names the right column, which is
    // empty.
    EXPECT_EQ(plotArea->GetDependentAxis(5, 0), plotArea->GetLeftAxis(0));
    EXPECT_TRUE(plotArea->IsDependentAxis(plotArea->GetLeftAxis(0)));
    EXPECT_FALSE(plotArea->IsDependentAxis(plotArea->GetIndependentAxis()));

    ZAxisUsage hit;
    const QPointF onLeft = plotArea->GetLeftAxis(0)->geometry().center();
    ASSERT_TRUE(plotArea->HitTestAxis(onLeft, false, hit));
    EXPECT_EQ(hit.side, 1);
    EXPECT_EQ(hit.index, 0);
    const QPointF below = plotArea->GetIndependentAxis()->geometry().center();
    // The flag decides whether the independent axis takes part: the same point misses with false
    // and hits with true.
    EXPECT_FALSE(plotArea->HitTestAxis(below, false, hit));
    ASSERT_TRUE(plotArea->HitTestAxis(below, true, hit));
    EXPECT_EQ(hit.side, 3);
    // The hit test reports index 0 for the independent axis, unlike FindAxisUsage, which gives -1
    // for it.
    EXPECT_EQ(hit.index, 0);
    EXPECT_FALSE(plotArea->HitTestAxis(QPointF(500, 10), true, hit));
    // A point on an axis does not count as off the axes, although it lies within the plot area.
    EXPECT_FALSE(plotArea->ContainsPointOffAxes(onLeft));
    EXPECT_TRUE(plotArea->ContainsPointOffAxes(plotArea->GetDataArea()->geometry().center()));
}

TEST_F(PlotAreaAxes, TheIndependentAxisChangesItsMeasurementInOneMacroAndIgnoresVerticalAxes)
{
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    ZLinearAxis* left = AddAxis(0, temperature.Token());
    ZRenderSet* set = plotArea->FindRenderSetOfAxis(left);
    ASSERT_EQ(set->GetRenderers().size(), 1);
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    plotArea->SetIndependentMeasurement(time.Token());
    EXPECT_EQ(plotArea->GetIndependentSourceName(), QStringLiteral("Time"));
    EXPECT_EQ(plotArea->GetIndependentToken(), time.Token());

    const int before = Stack()->Index();
    // A request from a vertical axis is ignored, so the stack index stays where it was.
    plotArea->RequestMeasurementChange(left, pressure.Token(), time.Token());
    EXPECT_EQ(Stack()->Index(), before);

    // Set just before the change, as this is the range that undo has to bring back.
    independent->SetRange(-3.0, 7.0);
    plotArea->RequestMeasurementChange(independent, pressure.Token(), time.Token());
    EXPECT_EQ(Stack()->Index(), before + 1);
    EXPECT_EQ(UndoText(),
              QStringLiteral("Undo ZPA Change Independent Axis from 'Time' to 'Pressure'"));
    EXPECT_EQ(plotArea->GetIndependentToken(), pressure.Token());
    EXPECT_EQ(plotArea->GetIndependentSourceName(), QStringLiteral("Pressure"));
    // Input 0 of a renderer's bundle holds the independent measurement, so the renderers must have
    // switched together with the axis.
    for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
        ZDataToken x;
        renderer->GetBundle()->GetInputToken(x, 0);
        EXPECT_EQ(x, pressure.Token());
    }
    // Moves the range away from -3 to 7, so the undo below has to restore it and cannot pass by
    // leaving it alone.
    independent->SetRange(100.0, 200.0);

    Stack()->Undo();
    EXPECT_EQ(plotArea->GetIndependentToken(), time.Token());
    EXPECT_EQ(plotArea->GetIndependentSourceName(), QStringLiteral("Time"));
    EXPECT_DOUBLE_EQ(independent->GetMinimum(), -3.0);
    EXPECT_DOUBLE_EQ(independent->GetMaximum(), 7.0);
    Stack()->Redo();
    EXPECT_EQ(plotArea->GetIndependentToken(), pressure.Token());
}

TEST_F(PlotAreaAxes, TheToolModeMapsTheOwnersInteractionMode)
{
    // Indexed by the owner's mode: 1 and 3 both give 1, modes 4 to 7 give 2 to 5, and 0, 2 and 8
    // give 0.
    const int expected[] = {0, 1, 0, 1, 2, 3, 4, 5, 0};
    for (int mode = 0; mode < 9; ++mode) {
        owner.interactionMode = mode;
        EXPECT_EQ(plotArea->GetToolMode(), expected[mode]) << mode;
    }
    EXPECT_TRUE(plotArea->IsVerticalAxis(AddAxis(0)));
    EXPECT_FALSE(plotArea->IsVerticalAxis(plotArea->GetIndependentAxis()));
    EXPECT_EQ(plotArea->GetOwnerKind(), 2);
}

} // namespace
} // namespace PlotAreaTest

namespace PlotAreaTest {
namespace {

TEST_F(PlotAreaAxes, ValuesTokensAndRenderersUnderThePointer)
{
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    ZLinearAxis* left = AddAxis(0, temperature.Token());
    left->SetRange(-10.0, 10.0);
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    independent->SetRange(0.0, 100.0);
    plotArea->SetIndependentMeasurement(time.Token());
    // The casts reach the fake bundles' inputs, so that the sources can be set by hand: input 1
    // for the dependent measurement, input 0 for the independent one.
    auto* leftBundle = dynamic_cast<TestSupport::FakeGraphBundle*>(left->GetDataBundle());
    auto* xBundle = dynamic_cast<TestSupport::FakeGraphBundle*>(independent->GetDataBundle());
    leftBundle->inputs[1].source = &temperature;
    xBundle->inputs[0].source = &time;

    const QRectF data = plotArea->GetDataArea()->geometry();
    QList<ZAxisValue> values;
    ZAxisValue x;
    // A quarter of the way along 0 to 100 is 25, and halfway up -10 to 10 is 0.
    plotArea->GetAxisValuesAt(QPointF(data.left() + data.width() / 4, data.center().y()), values,
                              x);
    ASSERT_EQ(values.size(), 1);
    EXPECT_NEAR(values.first().value, 0.0, 1e-9);
    EXPECT_EQ(values.first().unitType, TestUnits::Celsius);
    EXPECT_EQ(values.first().name, QStringLiteral("Temperature"));
    EXPECT_NEAR(x.value, 25.0, 1e-9);
    EXPECT_EQ(x.unitType, TestUnits::Seconds);
    EXPECT_EQ(x.name, QStringLiteral("Time"));

    QVector<ZDataToken> tokens;
    ZDataToken xToken;
    plotArea->CollectAxisTokens(tokens, xToken);
    EXPECT_EQ(tokens, QVector<ZDataToken>{temperature.Token()});
    EXPECT_EQ(xToken, time.Token());

    // This token belongs to a single data set of the measurement; renderers are found by it, not
    // by the measurement's own token.
    const ZDataToken run = temperature.sets.front()->token;
    ZTwoDimensionDataRender* renderer = plotArea->FindRenderer(run);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetDataToken(), run);
    EXPECT_EQ(plotArea->FindRenderer(pressure.Token()), nullptr);
    EXPECT_EQ(plotArea->FindRendererById(renderer->GetUniqueId()), renderer);
    EXPECT_EQ(plotArea->FindRendererById(QUuid::createUuid()), nullptr);
    // A null id finds nothing, just like the random one above.
    EXPECT_EQ(plotArea->FindRendererById(QUuid()), nullptr);
    const ZAxisDeletionInfo info = plotArea->GetAxisDeletionInfo(left);
    EXPECT_EQ(info.renderSetIndex, 0);
    EXPECT_EQ(info.side, 1);
    // It is the sole dependent axis, so it is reported as the last one.
    EXPECT_TRUE(info.lastAxis);
}

} // namespace
} // namespace PlotAreaTest

namespace PlotAreaTest {
namespace {

TEST_F(PlotAreaAxes, RenderSetsFollowTheIndependentAxisAndTheCurveFitChoices)
{
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    ZLinearAxis* left = AddAxis(0, temperature.Token());
    ZRenderSet* set = plotArea->RenderSets().first();
    ASSERT_EQ(set->GetRenderers().size(), 1);
    ZData::IDataBundle* bundle = set->GetRenderers().first()->GetBundle();

    // A followed axis' new measurement reaches the render sets only from the independent axis.
    const int before = Stack()->Index();
    // Asking through the left axis must leave input 0 of the bundle alone; the same request
    // through the independent axis then changes it.
    plotArea->RequestAddMeasurement(left, pressure.Token());
    ZDataToken x;
    bundle->GetInputToken(x, 0);
    EXPECT_NE(x, pressure.Token());
    plotArea->RequestAddMeasurement(plotArea->GetIndependentAxis(), pressure.Token());
    bundle->GetInputToken(x, 0);
    EXPECT_EQ(x, pressure.Token());
    EXPECT_EQ(plotArea->GetIndependentToken(), pressure.Token());
    // Adding a measurement this way records no undo step, unlike RequestMeasurementChange.
    EXPECT_EQ(Stack()->Index(), before);

    ZCheckList fits;
    fits.names = QStringList{"a"};
    fits.checkedStates[0] = true;
    fits.enabled = true;
    plotArea->ApplyCurveFitSelection(fits);
    // The choice reaches the existing render set, and the plot area's own switch goes on with it.
    EXPECT_EQ(set->GetCurveFitSelection().checkedStates, fits.checkedStates);
    EXPECT_TRUE(plotArea->ShowCurveFits);
    EXPECT_TRUE(plotArea->GetShowCurveFits());
}

} // namespace
} // namespace PlotAreaTest
