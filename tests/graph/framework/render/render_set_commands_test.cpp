// The render-set commands through the undo stack: redo, undo and redo give back the same
// renderers and scales; held renderers and sets are deleted with their command.
#include "datasheets/datasheet_strings.h"
#include "graph/framework/render/basic_property_commands.h"
#include "graph/framework/render/render_set_commands.h"
#include "tests/graph/framework/render/render_set_fixture.h"

namespace RenderSetTest {
namespace {

using RenderSetCommands = RenderSetFixture;

// A render set that says when it is destroyed.
class ObservedRenderSet : public ZRenderSet {
public:
    // The flag belongs to the test and must outlive the set, because the destructor writes through
    // the pointer.
    ObservedRenderSet(FakePlotArea* plotArea, bool* destroyed)
        : ZRenderSet(plotArea, &plotArea->aggregator), m_destroyed(destroyed)
    {
    }
    ~ObservedRenderSet() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

// A QPointer turns null when its object is destroyed, so this list can be looked at after a
// deletion. It must be made while the renderers are still alive.
QList<QPointer<ZTwoDimensionDataRender>> Guarded(const ZRenderSet::Renderers& renderers)
{
    QList<QPointer<ZTwoDimensionDataRender>> guarded;
    for (ZTwoDimensionDataRender* renderer : renderers)
        guarded << renderer;
    return guarded;
}

// An empty list also counts as gone, so the number of renderers has to be established elsewhere.
bool AllGone(const QList<QPointer<ZTwoDimensionDataRender>>& renderers)
{
    for (const QPointer<ZTwoDimensionDataRender>& renderer : renderers) {
        if (renderer)
            return false;
    }
    return true;
}

TEST_F(RenderSetCommands, DependentChangeGivesBackTheSameRenderersAndScalesOnUndoAndRedo)
{
    plotArea->independentAxis->ApplyMeasurement(time.Token());
    ZRenderSet* set = MakeSet();
    ZLinearAxis* axis = set->GetDependentAxis();
    set->RequestAddData(temperature.Token());
    const ZRenderSet::Renderers before = set->GetRenderers();
    ASSERT_EQ(before.size(), 3);
    // This range and the 0 to 50 set after the change differ, so undo and redo can each be seen to
    // bring back their own scale.
    axis->SetRange(-10.0, 10.0);

    // The new measurement comes before the one it replaces.
    set->RequestMeasurementChange(axis, pressure.Token(), temperature.Token());
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZRS Change Dependent Axis from 'ZRS Error: "
                                         "Dependent Axis Not Available' (Showing 3 Data Sets) "
                                         "to 'Pressure'"));
    EXPECT_EQ(set->InputTokens(), QList<ZDataToken>{pressure.Token()});
    const ZRenderSet::Renderers after = set->GetRenderers();
    ASSERT_EQ(after.size(), 2);
    // The replaced renderers are hidden and out of the set but not deleted: the command keeps them
    // so that undo can put the same objects back.
    for (ZTwoDimensionDataRender* renderer : before) {
        EXPECT_FALSE(renderer->ShowRenderer);
        EXPECT_FALSE(after.contains(renderer));
    }
    // Once as the set's only input, once more from the command.
    EXPECT_EQ(plotArea->Count("single input Pressure"), 2);
    EXPECT_EQ(plotArea->Count("single input Temperature"), 1);
    axis->SetRange(0.0, 50.0);

    Stack()->Undo();
    EXPECT_EQ(plotArea->Count("single input Temperature"), 2);
    // The lists hold pointers, so equality means the same objects in the same order, not newly
    // made equivalents.
    EXPECT_EQ(set->GetRenderers(), before);
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{true, true, true}));
    EXPECT_EQ(set->InputTokens(), QList<ZDataToken>{temperature.Token()});
    // Undo returns the range from before the change, -10 to 10, and not the 0 to 50 set since.
    // Redo then returns 0 to 50, so the command also takes the scales as they stand when it is
    // undone.
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -10.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 10.0);
    // While held, a renderer belongs to the command; undo must hand ownership back to the set, or
    // its later notices would reach the wrong owner.
    EXPECT_EQ(set->GetRenderers().first()->GetOwner(), set);

    Stack()->Redo();
    EXPECT_EQ(set->GetRenderers(), after);
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 50.0);
    EXPECT_EQ(set->InputTokens(), QList<ZDataToken>{pressure.Token()});

    // The renderers the command holds go with it.
    const auto held = Guarded(before);
    // The command was last redone, so it holds the temperature renderers and deletes them, while
    // the pressure renderers belong to the set and survive.
    Stack()->Clear();
    EXPECT_TRUE(AllGone(held));
    EXPECT_EQ(set->GetRenderers(), after);
}

TEST_F(RenderSetCommands, ReplacingTheMeasurementAddsTheOthersBackAsStepsOfTheirOwn)
{
    // With this behaviour only the latest run of a measurement is added, so two measurements give
    // two renderers.
    plotArea->behaviour = 1;
    plotArea->independentAxis->ApplyMeasurement(time.Token());
    TestSupport::FakeMeasurement volume(QStringLiteral("Volume"));
    // The services keep a pointer to this local object, so it has to be removed again before the
    // test ends.
    services.AddMeasurement(&volume);
    volume.AddDataSet(QStringLiteral("Run 1"));
    ZRenderSet* set = MakeSet();
    set->RequestAddData(temperature.Token());
    set->RequestAddData(pressure.Token());
    const ZRenderSet::Renderers before = set->GetRenderers();
    ASSERT_EQ(before.size(), 2);
    const int index = Stack()->Index();

    set->RequestMeasurementChangeAlternate(set->GetDependentAxis(), volume.Token(),
                                           temperature.Token());
    // One step adds pressure back and the change itself lies above it, hence two more steps from a
    // single request.
    EXPECT_EQ(Stack()->Index(), index + 2);
    EXPECT_TRUE(UndoText().endsWith(QStringLiteral("to 'Volume'")));
    // The new measurement takes the first place that temperature held, ahead of the one added
    // back.
    EXPECT_EQ(set->InputTokens(), (QList<ZDataToken>{volume.Token(), pressure.Token()}));
    EXPECT_EQ(set->GetRenderers().size(), 2);

    // The change alone is undone first; the adding step stays below it.
    Stack()->Undo();
    EXPECT_EQ(Stack()->Index(), index + 1);
    EXPECT_EQ(UndoText(),
              QStringLiteral("Undo ZRS Render Set Adding Pressure, Data Set Run 2 ONLY"));
    EXPECT_EQ(set->GetRenderers(), before);
    EXPECT_EQ(set->InputTokens(), (QList<ZDataToken>{temperature.Token(), pressure.Token()}));
    // By now the undo has taken volume out of the set, so its registration can go. The services
    // outlive this local variable and would otherwise keep a dangling pointer.
    services.RemoveMeasurement(&volume);
    Stack()->Clear();
}

TEST_F(RenderSetCommands, AnUndoneCreationIsDeletedWhenAnotherCommandTakesItsPlace)
{
    bool destroyed = false;
    auto* set = new ObservedRenderSet(plotArea.get(), &destroyed);
    set->SetDependentAxis(plotArea->AddDependentAxis());
    // The set is not attached by hand: pushing runs the command's redo, which attaches the set and
    // adds the three temperature runs.
    Stack()->Push(new UndoRenderSetCreation(plotArea.get(), temperature.Token(), set));
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZRS Render Set Creation"));
    EXPECT_TRUE(plotArea->renderSets.contains(set));
    ASSERT_EQ(set->GetRenderers().size(), 3);
    const auto renderers = Guarded(set->GetRenderers());

    // Undoing empties the set and detaches it without destroying it; from here the command owns
    // both the set and its renderers.
    Stack()->Undo();
    EXPECT_FALSE(plotArea->renderSets.contains(set));
    EXPECT_TRUE(set->GetRenderers().isEmpty());
    EXPECT_FALSE(destroyed);
    Stack()->Redo();
    EXPECT_TRUE(plotArea->renderSets.contains(set));
    EXPECT_EQ(Guarded(set->GetRenderers()), renderers);

    // Pushing after an undo discards the undone command, since it can no longer be redone. That is
    // the moment when the set and renderers it holds must go; any other command would do for the
    // push.
    Stack()->Undo();
    Stack()->Push(new ZRedoUndoBasicPropertyChange(&plotArea->appearance, 6, false));
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(AllGone(renderers));
}

TEST_F(RenderSetCommands, UndoingADeletionShowsAndActivatesTheRenderersAsBefore)
{
    bool destroyed = false;
    auto* set = new ObservedRenderSet(plotArea.get(), &destroyed);
    set->SetDependentAxis(plotArea->AddDependentAxis());
    // Attached directly instead of through a creation command, so the deletion is the only step on
    // the stack.
    plotArea->AttachRenderSet(set);
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    ZRenderSet::Renderers renderers = set->GetRenderers();
    // Three different states are prepared: the first renderer is hidden, the second inactive, the
    // third neither. Undo must restore each flag for each renderer and not simply switch
    // everything on.
    renderers[0]->SetShowRenderer(false);
    renderers[1]->Active = false;

    Stack()->Push(new UndoRenderSetDeletion(plotArea.get(), set));
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZRS Render Set Deletion"));
    EXPECT_FALSE(plotArea->renderSets.contains(set));
    // Deletion hides all three, including the one already hidden, so the earlier flags have to be
    // remembered by the command.
    EXPECT_EQ(Shown(renderers), (QList<bool>{false, false, false}));
    EXPECT_FALSE(set->IsAttached());
    EXPECT_EQ(plotArea->Count("set detached"), 1);
    EXPECT_EQ(plotArea->Count("input removed Temperature"), 1);

    Stack()->Undo();
    EXPECT_TRUE(plotArea->renderSets.contains(set));
    EXPECT_TRUE(set->IsAttached());
    EXPECT_EQ(Shown(renderers), (QList<bool>{false, true, true}));
    EXPECT_TRUE(renderers[0]->Active);
    EXPECT_FALSE(renderers[1]->Active);
    EXPECT_TRUE(renderers[2]->Active);
    EXPECT_EQ(plotArea->Count("set reattached"), 1);

    // Redoing first puts the set back in the command's hands; after an undo it would belong to the
    // plot area, and clearing the stack would not delete it.
    Stack()->Redo();
    const auto held = Guarded(renderers);
    Stack()->Clear();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(AllGone(held));
}

TEST_F(RenderSetCommands, RemovedDataComeBackWithTheirOwnRenderersAndGoWithTheCommand)
{
    ZRenderSet* set = MakeSet();
    set->RequestAddData(temperature.Token());
    set->RequestAddData(pressure.Token());
    // Temperature's three runs come first, so the entries from index 3 on are pressure's two.
    const ZRenderSet::Renderers pressureRenderers = set->GetRenderers().mid(3);
    ASSERT_EQ(pressureRenderers.size(), 2);

    set->RequestRemoveMeasurement(set->GetDependentAxis(), pressure.Token());
    EXPECT_EQ(UndoText(),
              QStringLiteral("Undo ZRS Render Set Removing Data For Pressure (long), 2 Data Sets"));
    EXPECT_EQ(set->GetRenderers().size(), 3);
    EXPECT_EQ(set->InputTokens(), QList<ZDataToken>{temperature.Token()});

    Stack()->Undo();
    // The renderers return to their old places behind temperature's, as the same objects.
    EXPECT_EQ(set->GetRenderers().mid(3), pressureRenderers);
    EXPECT_EQ(set->GetRenderers().size(), 5);
    EXPECT_EQ(set->InputTokens(), (QList<ZDataToken>{temperature.Token(), pressure.Token()}));
    Stack()->Redo();
    EXPECT_EQ(set->GetRenderers().size(), 3);

    // The last step was a redo, so the command holds pressure's two renderers when the stack is
    // cleared.
    const auto held = Guarded(pressureRenderers);
    Stack()->Clear();
    EXPECT_TRUE(AllGone(held));
}

TEST_F(RenderSetCommands, HeldRenderersWhoseDataAreGoneAreDeletedWithTheCommand)
{
    ZRenderSet* set = MakeSet();
    set->RequestAddData(temperature.Token());
    set->RequestRemoveMeasurement(set->GetDependentAxis(), temperature.Token());
    EXPECT_TRUE(set->GetRenderers().isEmpty());
    EXPECT_TRUE(set->GetRemovedRenderers().isEmpty());
    // The removal command holds them: their owner is the command.
    ZTwoDimensionDataRender* first = nullptr;
    ZTwoDimensionDataRender* second = nullptr;
    // Held renderers stay children of the data area, so they can be found there by leaving out
    // those the set owns. The first match goes to first, and each later one overwrites second,
    // which ends as the last match.
    for (QGraphicsItem* item : plotArea->dataArea->childItems()) {
        auto* renderer = dynamic_cast<ZTwoDimensionDataRender*>(item);
        if (!renderer || renderer->GetOwner() == set)
            continue;
        (first ? second : first) = renderer;
    }
    ASSERT_NE(second, nullptr);
    // The command is reached through the renderer's owner, the same way a renderer itself would
    // report to it.
    ITwoDimensionDataRendererOwner* command = first->GetOwner();
    ASSERT_NE(command, nullptr);

    // One's data set goes for a while, the other's for good: the command hands the first back
    // with the set's deleted data sets, and deletes the second itself.
    command->OnRendererDataSetDeleted(first);
    command->OnRendererRemoved(second, second->GetDataToken());
    // Without an owner the renderer no longer reports to anyone, but it is still there to be
    // deleted.
    EXPECT_EQ(second->GetOwner(), nullptr);
    const QPointer<ZTwoDimensionDataRender> removed(second);
    Stack()->Undo();
    // Of the three held renderers one went to the deleted data sets and one was dropped for good,
    // so a single one returns to the list.
    EXPECT_EQ(set->GetRenderers().size(), 1);
    EXPECT_EQ(set->GetDeletedDataSetRenderers(), ZRenderSet::Renderers{first});
    EXPECT_EQ(first->GetOwner(), set);
    Stack()->Clear();
    EXPECT_TRUE(removed.isNull());
}

TEST_F(RenderSetCommands, ARepeatedAddingRedoFollowsTheMeasurementAgain)
{
    ZRenderSet* set = MakeSet();
    set->RequestAddData(temperature.Token());
    const ZRenderSet::Renderers added = set->GetRenderers();
    Stack()->Undo();
    EXPECT_TRUE(set->GetRenderers().isEmpty());
    EXPECT_TRUE(set->InputTokens().isEmpty());
    // Undo also ends the subscription; otherwise a new run would still reach a set that no longer
    // shows the measurement.
    EXPECT_FALSE(set->SubscribedMeasurements().contains(&temperature));

    Stack()->Redo();
    EXPECT_EQ(set->GetRenderers(), added);
    EXPECT_EQ(set->InputTokens(), QList<ZDataToken>{temperature.Token()});
    EXPECT_EQ(set->GetDependentAxis()->CurrentDataToken(), temperature.Token());
    // A run recorded afterwards is shown as well.
    temperature.AddDataSet(QStringLiteral("Run 4"), 1, true);
    // Three runs plus the new one. The fourth arrives only if redo subscribed to the measurement
    // again, beyond putting the renderers back.
    EXPECT_EQ(set->GetRenderers().size(), 4);
}

TEST_F(RenderSetCommands, UnitChangeUndoSetsTheUnitThenRestoresTheScales)
{
    ZRenderSet* set = MakeSet();
    ZLinearAxis* axis = set->GetDependentAxis();
    set->RequestAddData(temperature.Token());
    // Set directly, so this is not a step of its own; it gives the later change a known unit to
    // return to.
    set->SetDependentUnit(TestUnits::Celsius);
    axis->SetRange(0.0, 100.0);
    // Earlier notices are dropped so that the list at the end holds only those of the change and
    // its undo.
    plotArea->notices.clear();

    set->RequestUnitChange(axis, TestUnits::Kelvin);
    const ZDatasheetStrings& strings = ZDatasheetStrings::Instance();
    EXPECT_EQ(UndoText(),
              QStringLiteral("Undo ZRS Change Dependent Axis Unit of Measure for 'ZRS Error: "
                             "Dependent Axis Not Available' from '%1' to '%2'")
                  .arg(strings.UnitName(TestUnits::Celsius), strings.UnitName(TestUnits::Kelvin)));
    EXPECT_EQ(axis->GetAdapterUnitType(), TestUnits::Kelvin);
    // Input 1 of a bundle is the dependent one, input 0 the independent one.
    EXPECT_EQ(set->GetRenderers().first()->GetBundle()->GetInputUnit(1), TestUnits::Kelvin);
    // The range is converted along with the unit: 0 degrees Celsius become 273.15 kelvin. The
    // tolerance allows for rounding in the conversion.
    EXPECT_NEAR(axis->GetMinimum(), 273.15, 1e-9);

    Stack()->Undo();
    EXPECT_EQ(axis->GetAdapterUnitType(), TestUnits::Celsius);
    EXPECT_EQ(set->GetRenderers().first()->GetBundle()->GetInputUnit(1), TestUnits::Celsius);
    // The saved range is restored after the unit is set back. In the other order the unit change
    // would convert the restored numbers once more.
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 100.0);
    EXPECT_EQ(plotArea->notices, (QStringList{"unit 514", "unit 512"}));
}

TEST_F(RenderSetCommands, ScalesTakenWithoutAnAxisAreNotRestoredOntoALaterOne)
{
    // Built by hand instead of with MakeSet so that the set starts without a dependent axis.
    auto* set = new ZRenderSet(plotArea.get(), &plotArea->aggregator);
    plotArea->AttachRenderSet(set);
    // The command is made while there is no axis, so it has no scales to save.
    set->RequestUnitChange(nullptr, TestUnits::Kelvin);
    set->SetDependentAxis(plotArea->AddDependentAxis());
    set->GetDependentAxis()->SetRange(5.0, 6.0);
    // The axis has arrived since the command was made; undo must leave its range of 5 to 6 alone
    // instead of applying scales that were never taken.
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(set->GetDependentAxis()->GetMinimum(), 5.0);
    EXPECT_DOUBLE_EQ(set->GetDependentAxis()->GetMaximum(), 6.0);
}

TEST_F(RenderSetCommands, CurveFitVisibilityUndoRestoresWhatWasShownBefore)
{
    ZRenderSet* set = MakeSet();
    set->RequestAddData(temperature.Token());
    // Starting from true tells restoring from toggling: the change alters nothing then, and an
    // undo that merely flipped the flag would wrongly give false.
    for (bool before : {true, false}) {
        // Written straight to the appearance, so the starting value adds no step to the stack.
        plotArea->appearance.ShowCurveFits = before;
        set->SetCurveFitVisibility(true);
        EXPECT_EQ(UndoText(),
                  QStringLiteral("Undo UserRequestedChangeOfCurveFitVisibilityToActiveRenderers"));
        EXPECT_TRUE(plotArea->appearance.ShowCurveFits);
        Stack()->Undo();
        EXPECT_EQ(plotArea->appearance.ShowCurveFits, before);
        Stack()->Redo();
        EXPECT_TRUE(plotArea->appearance.ShowCurveFits);
    }
    // A curve-fit change of a render set that draws no fits is still one step.
    const int index = Stack()->Index();
    set->ChangeCurveFit(1, true, false);
    EXPECT_EQ(Stack()->Index(), index + 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo Internal:Z-Change Curve Fit"));
}

TEST_F(RenderSetCommands, AdapterChangeIsUndoneByItsInverse)
{
    ZRenderSet* set = MakeSet();
    set->RequestAddData(temperature.Token());
    const AdapterChangeRequest quickCalc = AdapterChangeRequest::QuickCalcRequest(3);
    set->RequestAdapterChange(set->GetDependentAxis(), quickCalc);
    EXPECT_EQ(
        UndoText(),
        QStringLiteral("Undo ZRS Change Dependent QuickCalc from 'Temperature' to 'Temperature'"));
    auto* bundle =
        dynamic_cast<TestSupport::FakeGraphBundle*>(set->GetRenderers().first()->GetBundle());
    // The fake bundle keeps a list of the adapter requests it receives, so the history can be read
    // from its length and last entry.
    ASSERT_EQ(bundle->inputs[1].adapters.size(), 1u);
    EXPECT_EQ(bundle->inputs[1].adapters.back().kind, AdapterChangeRequest::Set);

    Stack()->Undo();
    // Undo does not erase the first request but sends a second one that removes the adapter, so
    // the list grows to two.
    ASSERT_EQ(bundle->inputs[1].adapters.size(), 2u);
    EXPECT_EQ(bundle->inputs[1].adapters.back().kind, AdapterChangeRequest::Remove);
    EXPECT_EQ(bundle->inputs[1].adapters.back().adapterType,
              AdapterChangeRequest::QuickCalcAdapterType);
    Stack()->Redo();
    EXPECT_EQ(bundle->inputs[1].adapters.back().kind, AdapterChangeRequest::Set);
}

TEST_F(RenderSetCommands, IndependentChangeRebindsEveryRendererAndBack)
{
    plotArea->independentAxis->ApplyMeasurement(time.Token());
    // The undo text takes the old axis name from here, so it has to agree with the measurement
    // applied above.
    plotArea->independentName = QStringLiteral("Time");
    ZRenderSet* set = MakeSet();
    set->RequestAddData(temperature.Token());
    set->UserRequestIndependentMeasurementChange(pressure.Token(), ZDataToken());
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZRS Change Independent Axis from 'Time' (Showing 3 "
                                         "Data Sets) to 'Pressure'"));
    // Reads input 0, the independent one, from the renderer's bundle.
    const auto independentOf = [](const ZTwoDimensionDataRender* renderer) {
        ZDataToken token;
        renderer->GetBundle()->GetInputToken(token, 0);
        return token;
    };
    for (const ZTwoDimensionDataRender* renderer : set->GetRenderers())
        EXPECT_EQ(independentOf(renderer), pressure.Token());
    // One undo has to rebind all the renderers, since the change was a single step for the whole
    // set.
    Stack()->Undo();
    for (const ZTwoDimensionDataRender* renderer : set->GetRenderers())
        EXPECT_EQ(independentOf(renderer), time.Token());
}

} // namespace
} // namespace RenderSetTest
