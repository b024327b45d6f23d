// Showing, hiding, locking and unlocking a data set on a render set, and the changes made to
// every active renderer at once.
#include "graph/framework/render/render_set_commands.h"
#include "tests/graph/framework/render/render_set_fixture.h"

namespace RenderSetTest {
namespace {

using RenderSetVisibility = RenderSetFixture;

// Checks a render set by two results together: the flags on its renderers and how far the undo
// stack's index moves. The list items built here differ in name alone, since the number is fixed
// and the id null, so the name decides which run a call reaches. With behaviour 1 on the plot
// area, adding the data makes one renderer and the others come on demand; otherwise there is one
// per run. The show and lock tests cover one named run, the later ones changes that reach active
// renderers only.
ZAvailableDataSetListItem Item(const QString& name)
{
    return ZAvailableDataSetListItem(1, QUuid(), name);
}

TEST_F(RenderSetVisibility, ShowingADataSetWithoutRendererCreatesItHiddenAndShowsItUndoably)
{
    // Has to be set before the data is added: it leaves Run 1 without a renderer, so the show call
    // below must create one.
    plotArea->behaviour = 1;
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, false);
    ASSERT_EQ(set->GetRenderers().size(), 1);
    set->GetDependentAxis()->SetRange(-3.0, 3.0);
    const int index = Stack()->Index();

    set->ShowDataSet(Item(QStringLiteral("Run 1")), true, true);
    ASSERT_EQ(set->GetRenderers().size(), 2);
    ZTwoDimensionDataRender* shown = set->GetRenderers().at(1);
    EXPECT_EQ(shown->GetDataToken(), runs[0]->token);
    // Latest-only: the other run went out in the same step, then the scale step followed.
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{false, true}));
    EXPECT_EQ(Stack()->Index(), index + 3);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZRS Render Set Removing Scale Value Restoration, "
                                         "Data Set  ONLY"));

    // Moves the axis away from the range that held when the data set was shown. Without this the
    // maximum would already be 3 and the undo would prove nothing.
    set->GetDependentAxis()->SetRange(-7.0, 7.0);
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(set->GetDependentAxis()->GetMaximum(), 3.0);
    Stack()->Undo();
    Stack()->Undo();
    // All three steps are undone, yet the list still has two entries: undo hides the created
    // renderer but does not take it out of the set.
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{true, false}));
    Stack()->Redo();
    Stack()->Redo();
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{false, true}));

    // Without undo the commands are carried out, but the scale step is pushed all the same.
    const int before = Stack()->Index();
    // Only two of the three steps were redone, so the index starts from there and the single scale
    // push moves it by one.
    set->ShowDataSet(Item(QStringLiteral("Run 3")), true, false);
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{true, false}));
    EXPECT_EQ(Stack()->Index(), before + 1);
}

TEST_F(RenderSetVisibility, HidingALockedDataSetUnlocksAndHidesItInOneStep)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, false);
    ZTwoDimensionDataRender* run2 = set->GetRenderers().at(1);
    run2->SetLockRenderer(true);
    const int index = Stack()->Index();

    // The last argument is false, yet the hide of a locked renderer still lands on the stack as
    // one step, whose undo brings back all three flags.
    set->ShowDataSet(Item(QStringLiteral("Run 2")), false, false);
    EXPECT_EQ(Stack()->Index(), index + 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZTDDR_ShowRenderer"));
    EXPECT_FALSE(run2->ShowRenderer);
    EXPECT_FALSE(run2->LockRenderer);
    EXPECT_FALSE(run2->Active);
    Stack()->Undo();
    EXPECT_TRUE(run2->ShowRenderer);
    EXPECT_TRUE(run2->LockRenderer);
    EXPECT_TRUE(run2->Active);

    // An unlocked data set is hidden by one visibility command.
    set->ShowDataSet(Item(QStringLiteral("Run 1")), false, true);
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{false, true, true}));
}

TEST_F(RenderSetVisibility, LockingADataSetWithoutRendererMakesAHiddenLockedOne)
{
    plotArea->behaviour = 1;
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, false);
    set->LockDataSet(Item(QStringLiteral("Run 2")), true, true);
    ASSERT_EQ(set->GetRenderers().size(), 2);
    ZTwoDimensionDataRender* locked = set->GetRenderers().at(1);
    EXPECT_TRUE(locked->LockRenderer);
    EXPECT_FALSE(locked->ShowRenderer);

    // Unlocking passes hidden renderers by.
    set->LockDataSet(Item(QStringLiteral("Run 2")), false, true);
    EXPECT_TRUE(locked->LockRenderer);
    // Renderer 0 is the shown Run 3. It is locked directly, so the unlock below meets a visible
    // renderer, unlike the hidden Run 2 above.
    set->GetRenderers().at(0)->SetLockRenderer(true);
    set->LockDataSet(Item(QStringLiteral("Run 3")), false, true);
    EXPECT_FALSE(set->GetRenderers().at(0)->LockRenderer);
}

TEST_F(RenderSetVisibility, OffsetsMoveByMinorDivisionsOfEachAxis)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, false);
    // An inactive renderer must keep its offsets at zero through the moves below.
    set->GetRenderers().at(2)->Active = false;
    ZLinearScaleState scale = set->GetDependentAxis()->ScaleState();
    scale.MajorDivisionSize = 1.0;
    scale.NumberOfMinorDivisions = 5.0;
    set->GetDependentAxis()->SetScaleState(scale);
    plotArea->independentAxis->SetScaleState(scale);

    // One minor division is 1.0 / 5 = 0.2, so three of them move both offsets by 0.6.
    set->OffsetActiveRenderers(0, 2, 3.0);
    ZTwoDimensionDataRender* first = set->GetRenderers().at(0);
    EXPECT_NEAR(first->DependentOffset, 0.6, 1e-12);
    EXPECT_NEAR(first->IndependentOffset, 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(set->GetRenderers().at(2)->DependentOffset, 0.0);
    // Selector 1 touches the dependent offset only, and operation 3 subtracts: 0.6 - 0.6 gives 0,
    // while the independent offset stays at 0.6.
    set->OffsetActiveRenderers(1, 3, 3.0);
    EXPECT_NEAR(first->DependentOffset, 0.0, 1e-12);
    EXPECT_NEAR(first->IndependentOffset, 0.6, 1e-12);
    // Operation 1 takes the value as it is, not as a number of divisions.
    set->OffsetActiveRenderers(2, 1, 4.5);
    EXPECT_DOUBLE_EQ(first->IndependentOffset, 4.5);
    // Operation 0 resets to zero and ignores the 9.0. Two active renderers with two offsets each
    // make four steps, and the first two undos only reach the second renderer.
    set->OffsetActiveRenderers(0, 0, 9.0);
    EXPECT_DOUBLE_EQ(first->IndependentOffset, 0.0);
    // Every offset of every renderer is a step of its own: the third undo of the reset reaches
    // the first renderer's independent offset.
    Stack()->Undo();
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(first->IndependentOffset, 0.0);
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(first->IndependentOffset, 4.5);
}

TEST_F(RenderSetVisibility, StatisticsCodesChooseTheFlagsOfActiveRenderers)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, false);
    set->GetRenderers().at(0)->Active = false;
    const int index = Stack()->Index();
    // Two renderers are active, hence two steps. Flags outside the list are cleared, so the mean
    // goes off here but stays on for the inactive renderer.
    set->ChangeActiveRenderersStatistics(1, {3, 0, 17}, true);
    EXPECT_EQ(Stack()->Index(), index + 2);
    const ZTwoDimensionDataRender* renderer = set->GetRenderers().at(1);
    EXPECT_TRUE(renderer->ShowSelectedStatistics);
    EXPECT_TRUE(renderer->ShowMinimumStatistic);
    EXPECT_TRUE(renderer->ShowStandardDeviationStatistic);
    EXPECT_FALSE(renderer->ShowMaximumStatistic);
    EXPECT_FALSE(renderer->ShowMeanStatistic);
    EXPECT_TRUE(set->GetRenderers().at(0)->ShowMeanStatistic);

    // With false as the last argument the flags change directly and the index stays where it was.
    set->ChangeActiveRenderersStatistics(0, {2}, false);
    EXPECT_EQ(Stack()->Index(), index + 2);
    EXPECT_TRUE(renderer->ShowMeanStatistic);

    // Each of these two calls pushes one step per active renderer: 2 + 2 + 2 = 6.
    set->ChangeActiveRenderersSmoothingPointCount(7);
    set->ChangeActiveRenderersAreaUnderCurve(true);
    EXPECT_EQ(renderer->DataSmoothingSpan, 7);
    EXPECT_TRUE(renderer->ShowAreaUnderCurve);
    EXPECT_EQ(Stack()->Index(), index + 6);
    // The Set variants write the same kind of values without touching the undo stack, so the index
    // stays at 6 past the start.
    set->SetActiveRenderersSmoothingPointCount(2);
    set->SetActiveRenderersDependentOffset(1.5);
    EXPECT_EQ(renderer->DataSmoothingSpan, 2);
    EXPECT_DOUBLE_EQ(renderer->DependentOffset, 1.5);
    EXPECT_EQ(Stack()->Index(), index + 6);
}

} // namespace
} // namespace RenderSetTest
