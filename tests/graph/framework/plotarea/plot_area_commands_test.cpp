// The plot area's undo commands and undoable controls: wheel zooms merged into one step within
// one plot area, axis creation, deletion and move, the independent unit and adapter, the
// curve-fit and new-data-set commands, and the macro texts of the render-set controls.
#include "tests/graph/framework/plotarea/plot_area_fixture.h"

#include "datasheets/datasheet_strings.h"
#include "graph/framework/plotarea/plot_area_commands.h"

namespace PlotAreaTest {
namespace {

using PlotAreaCommands = PlotAreaFixture;

// The tests compare widths because a turn of the wheel scales the width by a fixed factor, while
// the two ends also depend on where the zoom is centred.
double Span(const ZLinearAxis* axis)
{
    return axis->GetMaximum() - axis->GetMinimum();
}

// Each turn widens the range by 1.1, so three turns take 100 to 133.1 and 20 to 26.62. The stack
// must still show a single step.
TEST_F(PlotAreaCommands, WheelTurnsZoomAtOnceAndMergeIntoOneUndoStep)
{
    ZLinearAxis* dependent = AddAxis(0, temperature.Token());
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    dependent->SetRange(-10.0, 10.0);
    independent->SetRange(0.0, 100.0);
    const ZLinearScaleState dependentBefore = dependent->ScaleState();
    const int before = Stack()->Index();
    const QPointF centre = plotArea->GetDataArea()->geometry().center();

    Wheel(centre, 120);
    EXPECT_EQ(Stack()->Index(), before + 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Data Area Mousewheel Zoom"));
    EXPECT_NEAR(Span(independent), 110.0, 1e-9);
    EXPECT_NEAR(Span(dependent), 22.0, 1e-9);

    // These two turns change the axes at once but merge into the step already on the stack, so its
    // index does not move.
    Wheel(centre, 120);
    Wheel(centre, 120);
    EXPECT_EQ(Stack()->Index(), before + 1);
    EXPECT_NEAR(Span(independent), 133.1, 1e-9);
    // The end of the third turn is kept because the redo must land here and not at the end of the
    // first turn, from which the merged command began.
    const double third = independent->GetMinimum();

    // One undo must take back all three turns and restore both axes to the ranges they had before
    // the first.
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(independent->GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(independent->GetMaximum(), 100.0);
    EXPECT_DOUBLE_EQ(dependent->GetMinimum(), dependentBefore.MinimumUnitValue);
    EXPECT_DOUBLE_EQ(dependent->GetMaximum(), dependentBefore.MaximumUnitValue);
    Stack()->Redo();
    EXPECT_DOUBLE_EQ(independent->GetMinimum(), third);
    EXPECT_NEAR(Span(dependent), 26.62, 1e-9);
}

// Only the sign of the turn counts, not its size: 5 widens by 1.1 just as 120 does, and a negative
// turn divides by 1.1.
TEST_F(PlotAreaCommands, TheWheelZoomsByTheTurnsDirectionAndNotAtAllWithoutOne)
{
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    independent->SetRange(0.0, 100.0);
    const QPointF centre = plotArea->GetDataArea()->geometry().center();
    // The cases build on one another, as the range is not reset between them: 100 widens to 110,
    // returns to 100 and then shrinks to about 90.9.
    struct Case {
        int delta;
        double span;
    };
    // A fine-grained wheel's small turn zooms like a notch in its direction.
    for (const Case& c : {Case{5, 110.0}, Case{-5, 100.0}, Case{-120, 100.0 / 1.1}}) {
        // With an empty stack each turn makes its own command and finds no earlier one to merge
        // into.
        Stack()->Clear();
        Wheel(centre, c.delta);
        EXPECT_NEAR(Span(independent), c.span, 1e-9) << c.delta;
    }
    const int before = Stack()->Index();
    Wheel(centre, 0);
    EXPECT_EQ(Stack()->Index(), before);

    // A tool's mode takes the wheel.
    owner.interactionMode = 4;
    Wheel(centre, 120);
    EXPECT_EQ(Stack()->Index(), before);
}

// Shift limits the zoom to the independent axis and Control to the dependent axes. Alt changes the
// centre of the zoom.
TEST_F(PlotAreaCommands, ModifiersChooseTheAxesAndTheCentre)
{
    ZLinearAxis* dependent = AddAxis(0, temperature.Token());
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    dependent->SetRange(-10.0, 10.0);
    independent->SetRange(0.0, 100.0);
    const QPointF centre = plotArea->GetDataArea()->geometry().center();

    Wheel(centre, 120, Qt::ShiftModifier);
    EXPECT_NEAR(Span(dependent), 20.0, 1e-9);
    EXPECT_NEAR(Span(independent), 110.0, 1e-9);
    Wheel(centre, 120, Qt::ControlModifier);
    EXPECT_NEAR(Span(dependent), 22.0, 1e-9);
    EXPECT_NEAR(Span(independent), 110.0, 1e-9);
    // Different axes: two steps.
    Stack()->Undo();
    // Only the Control zoom is taken back. The independent axis keeps its 110, which shows that
    // zooms of different axes were not merged although they followed one another directly.
    EXPECT_NEAR(Span(dependent), 20.0, 1e-9);
    EXPECT_NEAR(Span(independent), 110.0, 1e-9);

    // With Alt the zoom centres on the widget wherever the pointer is.
    const QPointF inDataArea = QPointF(200, 150) - plotArea->GetDataArea()->geometry().topLeft();
    // The command is built only to read the position it works out and is never pushed. It turns
    // the plot area's point (200, 150) into data area coordinates by subtracting the data area's
    // corner.
    const ZUndoPlotAreaMouseWheelZoom zoom(plotArea.get(), false, false, 1.1, QPointF(200, 150));
    EXPECT_EQ(zoom.Position(), inDataArea);
    // The value under the zoom's centre is the one that does not move. Reading it at the same
    // pixel before and after the turn shows where the zoom was centred, even though the pointer is
    // at (30, 30).
    const double before = independent->PixelToValue(inDataArea.x());
    Wheel(QPointF(30, 30), 120, Qt::AltModifier);
    EXPECT_NEAR(independent->PixelToValue(inDataArea.x()), before, 1e-9);
}

// Both plot areas push to the same stack, so merging has to check the plot area as well as the
// kind of command.
TEST_F(PlotAreaCommands, ZoomsOfAnotherPlotAreaKeepTheirOwnUndoStep)
{
    // The owner is declared before its plot area and so outlives it, since locals are destroyed in
    // reverse order.
    RecordingOwner otherOwner;
    auto other = MakePlotArea(&otherOwner);
    other->setPos(0, 400);
    ZLinearAxis* mine = plotArea->GetIndependentAxis();
    ZLinearAxis* theirs = other->GetIndependentAxis();
    mine->SetRange(0.0, 100.0);
    theirs->SetRange(0.0, 100.0);
    const int before = Stack()->Index();

    Wheel(QPointF(200, 100), 120);
    // The fixture's own wheel helper turns over the fixture's plot area, so the second one gets
    // its event through the scene.
    TestSupport::SendSceneWheel(scene, other.get(), QPointF(200, 100), 120);
    EXPECT_EQ(Stack()->Index(), before + 2);

    // Steps come back in reverse order, so the first undo restores the other plot area and leaves
    // this one at 110.
    Stack()->Undo();
    EXPECT_NEAR(Span(theirs), 100.0, 1e-9);
    EXPECT_NEAR(Span(mine), 110.0, 1e-9);
    Stack()->Undo();
    EXPECT_NEAR(Span(mine), 100.0, 1e-9);
    // The commands on the shared stack were made for the other plot area, which ends with this
    // test. They have to go before it does.
    Stack()->Clear();
}

// The undo of a creation takes the axis out of its column but keeps the object, so that a redo can
// put the same axis back and pointers to it stay valid.
TEST_F(PlotAreaCommands, AxisCommandsNeverDeleteAndMovesComeBackFromWhereTheyLanded)
{
    ZLinearAxis* first = AddAxis(0);
    ZLinearAxis* second = AddAxis(0);

    // The command receives a finished axis and the place it should take: side 2 is the right
    // column, and 0 its first position.
    auto* creation = new UndoLinearAxisCreation(plotArea.get(), plotArea->CreateDependentAxis(0),
                                                ZAxisUsage(plotArea.get(), 2, 0));
    EXPECT_EQ(creation->text(), QStringLiteral("ZPA Linear Axis Creation"));
    Stack()->Push(creation);
    ZLinearAxis* created = plotArea->GetRightAxis(0);
    ASSERT_NE(created, nullptr);
    // The command stays on the stack waiting for its redo, so the pointer to it can still be used.
    // The axis remains a child item of the plot area while it is in no column.
    Stack()->Undo();
    EXPECT_TRUE(plotArea->RightAxes().isEmpty());
    EXPECT_TRUE(creation->IsDetached());
    EXPECT_EQ(created->parentItem(), plotArea.get());
    Stack()->Redo();
    EXPECT_EQ(plotArea->GetRightAxis(0), created);

    // A move beyond the column's end appends; its undo finds the axis where it landed.
    plotArea->PushAxisMove(ZAxisUsage(plotArea.get(), 1, 0), ZAxisUsage(plotArea.get(), 2, 9));
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Linear Axis Move"));
    // Position 9 does not exist in a column that holds one axis, so the moved axis lands at index
    // 1 behind the created one.
    EXPECT_EQ(plotArea->RightAxes(), (QList<ZLinearAxis*>{created, first}));
    EXPECT_EQ(plotArea->LeftAxes(), QList<ZLinearAxis*>{second});
    EXPECT_TRUE(first->GetRightSide());
    // The undo has to look for the axis at index 1, where it landed, and not at the requested 9.
    // It goes back to the front of the left column, before the second axis, and its side flag
    // changes back too.
    Stack()->Undo();
    EXPECT_EQ(plotArea->LeftAxes(), (QList<ZLinearAxis*>{first, second}));
    EXPECT_EQ(plotArea->RightAxes(), QList<ZLinearAxis*>{created});
    EXPECT_FALSE(first->GetRightSide());
    Stack()->Redo();
    EXPECT_EQ(plotArea->GetRightAxis(1), first);
}

// The change has to reach the axis' adapter, the independent input of each renderer's data and the
// owner. Undo and redo have to carry the unit along in the same way.
TEST_F(PlotAreaCommands, TheIndependentUnitChangeNamesTheMeasurementAndBothUnits)
{
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    AddAxis(0, temperature.Token());
    ZRenderSet* set = plotArea->RenderSets().first();
    // Without this check the loops over the renderers would pass on an empty list without testing
    // anything.
    ASSERT_FALSE(set->GetRenderers().isEmpty());
    // The measurement must be set before the unit is changed, because its name, Time, becomes part
    // of the command's text.
    plotArea->SetIndependentMeasurement(time.Token());
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    independent->SetRange(0.0, 60.0);
    // Notices from the setup are dropped, so that a match below can only come from the unit
    // change.
    owner.notices.clear();

    plotArea->RequestUnitChange(independent, TestUnits::Milliseconds);
    const ZDatasheetStrings& strings = ZDatasheetStrings::Instance();
    // The unit names are looked up in the same string table, so the expected text follows whatever
    // names that table holds.
    EXPECT_EQ(
        UndoText(),
        QStringLiteral("Undo ZPA Change Independent Axis Unit of Measure for 'Time' from "
                       "'%1' to '%2'")
            .arg(strings.UnitName(TestUnits::Seconds), strings.UnitName(TestUnits::Milliseconds)));
    EXPECT_EQ(independent->GetAdapterUnitType(), TestUnits::Milliseconds);
    for (ZTwoDimensionDataRender* renderer : set->GetRenderers())
        EXPECT_EQ(renderer->GetBundle()->GetInputUnit(0), TestUnits::Milliseconds);
    EXPECT_TRUE(
        owner.notices.contains(QStringLiteral("independent unit %1").arg(TestUnits::Milliseconds)));

    Stack()->Undo();
    EXPECT_EQ(independent->GetAdapterUnitType(), TestUnits::Seconds);
    // The range returns with the unit: the upper end is 60 again, as it was set in seconds.
    EXPECT_DOUBLE_EQ(independent->GetMaximum(), 60.0);
    for (ZTwoDimensionDataRender* renderer : set->GetRenderers())
        EXPECT_EQ(renderer->GetBundle()->GetInputUnit(0), TestUnits::Seconds);
    Stack()->Redo();
    EXPECT_EQ(independent->GetAdapterUnitType(), TestUnits::Milliseconds);
}

// An adapter change is undone by applying a request that reverses it, so the renderer's data still
// report an offset adapter after the undo.
TEST_F(PlotAreaCommands, TheAdapterChangeIsUndoneByItsInverse)
{
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    AddAxis(0, temperature.Token());
    ZRenderSet* set = plotArea->RenderSets().first();
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    ASSERT_FALSE(set->GetRenderers().isEmpty());
    ZData::IDataBundle* rendererBundle = set->GetRenderers().first()->GetBundle();

    plotArea->RequestAdapterChange(independent, AdapterChangeRequest::OffsetRequest(2.5));
    EXPECT_EQ(UndoText(), QStringLiteral("Undo !Adapter Change!"));
    AdapterChangeRequest shown;
    // The offset is checked twice, on the axis' own data bundle and on the renderer's, since the
    // axis and the plotted data must stay in step.
    ASSERT_TRUE(independent->GetDataBundle()->GetInputAdapterOption(
        0, AdapterChangeRequest::OffsetAdapterType, shown));
    EXPECT_DOUBLE_EQ(shown.firstParameter.toDouble(), 2.5);
    ASSERT_TRUE(
        rendererBundle->GetInputAdapterOption(0, AdapterChangeRequest::OffsetAdapterType, shown));
    EXPECT_DOUBLE_EQ(shown.firstParameter.toDouble(), 2.5);

    Stack()->Undo();
    ASSERT_TRUE(
        rendererBundle->GetInputAdapterOption(0, AdapterChangeRequest::OffsetAdapterType, shown));
    // The expected inverse is worked out from the request and the former state, here empty. Only
    // its kind is compared with what the renderer's bundle reports.
    const AdapterChangeRequest inverse = AdapterChangeRequest::InverseRequest(
        AdapterChangeRequest::OffsetRequest(2.5), AdapterChangeRequest::Empty());
    EXPECT_EQ(shown.kind, inverse.kind);
    Stack()->Redo();
    ASSERT_TRUE(
        rendererBundle->GetInputAdapterOption(0, AdapterChangeRequest::OffsetAdapterType, shown));
    EXPECT_DOUBLE_EQ(shown.firstParameter.toDouble(), 2.5);
}

// The curve-fit command carries the whole selection, so an undo restores both the switch and the
// set of checked entries.
TEST_F(PlotAreaCommands, CurveFitsAndTheNewDataSetBehaviourAreUndoneToTheirFormerValues)
{
    ZCheckList before;
    before.names = QStringList{"a", "b"};
    plotArea->SetCurveFitSelection(before);
    // The change is made on a copy, so the selection with nothing checked stays as the starting
    // point.
    ZCheckList chosen = before;
    chosen.checkedStates[1] = true;
    chosen.enabled = true;
    plotArea->UpdateCurveFit(1, true, chosen);
    // The texts are compared exactly, and the trailing blank after this fit's name is part of it.
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Add Curve Fit: ZPA CurvefitLinearFit "));
    EXPECT_TRUE(plotArea->GetShowCurveFits());
    EXPECT_EQ(plotArea->GetCurveFitSelection().checkedStates.keys(), QList<int>{1});
    Stack()->Undo();
    EXPECT_FALSE(plotArea->GetShowCurveFits());
    EXPECT_TRUE(plotArea->GetCurveFitSelection().checkedStates.isEmpty());
    Stack()->Redo();
    EXPECT_TRUE(plotArea->ShowCurveFits);
    // Passing false makes this a removal, which changes the verb in the text. Only the text is
    // checked here.
    plotArea->UpdateCurveFit(22, false, chosen);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Remove Curve Fit: ZPA CurveFitCosineSquared"));

    // Unlike the plain setter used in other tests, this one pushes a command, whose undo returns
    // to the starting value 0.
    plotArea->UndoableSetBehaviorWhenNewDataSetAdded(2);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo UndoableSetBehaviorWhenNewDataSetAdded"));
    EXPECT_EQ(plotArea->GetBehaviorWhenNewDataSetAdded(), 2);
    Stack()->Undo();
    EXPECT_EQ(plotArea->GetBehaviorWhenNewDataSetAdded(), 0);
    Stack()->Redo();
    EXPECT_EQ(plotArea->GetBehaviorWhenNewDataSetAdded(), 2);
}

// Each control's macro text is put together from its arguments, so the tables go through the item
// kinds, the operations and the axis choices.
TEST_F(PlotAreaCommands, RenderSetControlsAreNamedByTheirItemOperationAndAxes)
{
    AddAxis(0, temperature.Token());
    // The lock field selects which of the two controls is called, and visible is then its
    // argument. In a lock row, true therefore means locked and false unlocked.
    struct Visibility {
        qint32 kind;
        bool visible;
        bool lock;
        const char* text;
    };
    const Visibility visibilities[] = {
        {1, false, false, "ZPA Hide this run of data: Run 2"},
        {1, true, true, "ZPA Lock this run of data: Run 2"},
        {4095, true, false, "ZPA Show this user entered data set: Run 2"},
        {4095, false, true, "ZPA Unlock this user entered data set: Run 2"},
        {7, false, false, "ZPA Hide data stream: Run 2"},
        {7, true, true, "ZPA Lock data stream: Run 2"},
    };
    for (const Visibility& v : visibilities) {
        // Each item gets a fresh id that belongs to no plotted data set. The text has to come from
        // the item's kind and name alone.
        const ZAvailableDataSetListItem item(v.kind, QUuid::createUuid(), QStringLiteral("Run 2"));
        if (v.lock)
            plotArea->SetDataSetLocked(item, v.visible);
        else
            plotArea->SetDataSetVisible(item, v.visible);
        EXPECT_EQ(UndoText(), QStringLiteral("Undo ") + QLatin1String(v.text));
    }

    // Axis choice 1 names the dependent offset, 2 the independent one and 0 both, while 7 gets a
    // text of its own. Operation 1 sets a value and shows it; operations 2 and 3 are named as
    // increments without a value.
    struct Offset {
        int axes;
        int operation;
        double value;
        const char* text;
    };
    // The very small value checks the number format: 1e-7 appears in scientific notation with a
    // two-digit exponent, as 1e-07.
    const Offset offsets[] = {
        {1, 1, 0.5, "ZPA Set Dependent Offset to 0.5"},
        {0, 1, 1e-7, "ZPA Set Both Offsets to 1e-07"},
        {7, 0, 0.0, "ZPA Unexpected Axis for Offset"},
        {2, 2, 1.0, "ZPA Increment Independent Offset"},
        {0, 3, 1.0, "ZPA Increment Both Offsets"},
    };
    for (const Offset& o : offsets) {
        plotArea->ChangeOffsets(o.axes, o.operation, o.value);
        EXPECT_EQ(UndoText(), QStringLiteral("Undo ") + QLatin1String(o.text));
    }
}

// The numbers in the selection stand for minimum 0, maximum 1, mean 2 and standard deviation 3.
// The last argument decides whether the change is made directly or as an undo step.
TEST_F(PlotAreaCommands, StatisticsSelectionsChangeAtOnceOrAsOneStep)
{
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    AddAxis(0, temperature.Token());
    ASSERT_FALSE(plotArea->RenderSets().first()->GetRenderers().isEmpty());
    const int before = Stack()->Index();
    // With false the flags change at once and reach the renderers, but the stack index stays where
    // it was.
    plotArea->SetStatisticsSelection(1, {1, 3}, false);
    EXPECT_EQ(Stack()->Index(), before);
    EXPECT_TRUE(plotArea->ShowSelectedStatistics);
    EXPECT_FALSE(plotArea->ShowMinimumStatistic);
    EXPECT_TRUE(plotArea->ShowMaximumStatistic);
    EXPECT_FALSE(plotArea->ShowMeanStatistic);
    EXPECT_TRUE(plotArea->ShowStandardDeviationStatistic);
    for (ZTwoDimensionDataRender* renderer : plotArea->RenderSets().first()->GetRenderers())
        EXPECT_TRUE(renderer->ShowMaximumStatistic);

    EXPECT_FALSE(plotArea->SetStatisticsSelection(0, {0}, true));
    EXPECT_EQ(Stack()->Index(), before + 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Update Selected Statistics"));
    EXPECT_TRUE(plotArea->ShowMinimumStatistic);
    // The undo returns to the selection made directly before, so the maximum is shown again
    // although that change never had a step of its own.
    Stack()->Undo();
    EXPECT_FALSE(plotArea->ShowMinimumStatistic);
    EXPECT_TRUE(plotArea->ShowMaximumStatistic);
}

// The last argument tells which request the statistics answer: 1 is passed on to the owner and 2
// is not. The 2 goes first, so its missing notice is checked before anything else has been
// reported.
TEST_F(PlotAreaCommands, OnlyPlotAreaStatisticsReachTheOwner)
{
    plotArea->OnAggregatedStatistics(plotArea->GetAggregator(), Range(0, 1), Range(0, 1), true, 2);
    EXPECT_FALSE(owner.notices.contains("statistics 2"));
    plotArea->OnAggregatedStatistics(plotArea->GetAggregator(), Range(0, 1), Range(0, 1), true, 1);
    EXPECT_TRUE(owner.notices.contains("statistics 1"));
}

} // namespace
} // namespace PlotAreaTest

namespace PlotAreaTest {
namespace {

TEST_F(PlotAreaCommands, PlotAreaWidePropertiesReachTheAxesAndRenderers)
{
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    // The second data set has to exist before the axis is added, so that the render set starts
    // with two renderers. The test needs one active and one inactive.
    temperature.AddDataSet(QStringLiteral("Run 2"));
    AddAxis(0, temperature.Token());
    const ZRenderSet::Renderers renderers = plotArea->RenderSets().first()->GetRenderers();
    ASSERT_EQ(renderers.size(), 2);
    renderers.last()->Active = false;

    // Assigning the member alone informs nobody, so the change handler is called by hand to pass
    // the value on to the renderers.
    plotArea->ColorChoiceStrategy = 1;
    plotArea->OnColorChoiceStrategyChanged();
    plotArea->SetDependentOffsetDirect(2.5);
    plotArea->SetBlackLineAndFill(true);
    EXPECT_TRUE(plotArea->UseBlackForConnectingLine);
    // Colour strategy and fill reach both renderers, including the inactive one, unlike the offset
    // checked after this loop.
    for (ZTwoDimensionDataRender* renderer : renderers) {
        EXPECT_EQ(renderer->ColorChoiceStrategy, 1);
        EXPECT_TRUE(renderer->FillDescenderOrRectangle);
    }
    // Only active renderers take the offset.
    EXPECT_DOUBLE_EQ(renderers.first()->DependentOffset, 2.5);
    EXPECT_DOUBLE_EQ(renderers.last()->DependentOffset, 0.0);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(17);
    // A single call must reach the left axis, the independent axis, the renderers and the plot
    // area's own properties. The last is read by naming the base class, which selects that class'
    // getter.
    plotArea->SetFont(font);
    EXPECT_EQ(plotArea->GetLeftAxis(0)->GetFont().pixelSize(), 17);
    EXPECT_EQ(plotArea->GetIndependentAxis()->GetFont().pixelSize(), 17);
    EXPECT_EQ(renderers.first()->GetFont().pixelSize(), 17);
    EXPECT_EQ(plotArea->ZDataRenderBasicProperties::GetFont().pixelSize(), 17);
}

// Keys are accepted only when two things hold together: an axis has the focus and not the data
// area, and the owner is in its normal mode.
TEST_F(PlotAreaCommands, FocusGoesToTheOwnerAndKeysOnlyInTheNormalMode)
{
    ZLinearAxis* axis = AddAxis(0);
    ZDataArea* dataArea = plotArea->GetDataArea();
    dataArea->setFocus();
    EXPECT_TRUE(owner.notices.contains("focus in"));
    EXPECT_FALSE(plotArea->AcceptsKeys());
    axis->setFocus();
    EXPECT_TRUE(plotArea->AcceptsKeys());
    // The focus does not change here. The owner's mode alone turns the answer to false, so it is
    // read afresh at each call.
    owner.interactionMode = 3;
    EXPECT_FALSE(plotArea->AcceptsKeys());
    EXPECT_TRUE(owner.notices.contains("focus out"));
}

} // namespace
} // namespace PlotAreaTest
