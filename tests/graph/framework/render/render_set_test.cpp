// The render set on a plot area: instance ids, inputs, which data sets it shows and when, how it
// follows its measurements, its renderer lists, its binding to a plot area and the texts of its
// macros.
#include "data/measurements/snapshot_type_source.h"
#include "tests/graph/framework/render/render_set_fixture.h"

#include <QLocale>

namespace RenderSetTest {
namespace {

using RenderSet = RenderSetFixture;

// Adds the snapshot type interface to the ordinary fake, with a type chosen per instance, so one
// test can offer the same data group under different types.
class SnapshotMeasurement : public TestSupport::FakeMeasurement, public ZData::ISnapshotTypeSource {
public:
    SnapshotMeasurement(qint32 type)
        : FakeMeasurement(QStringLiteral("Snapshots"), 1010), type(type)
    {
    }
    qint32 GetSnapshotType() const override { return type; }
    qint32 type;
};

TEST_F(RenderSet, InstanceIdsCountUpAndARestoredHigherIdRaisesTheCount)
{
    // The sets in this test live on the stack and are not listed with the plot area, so each is
    // destroyed exactly once, at the end of its scope.
    ZRenderSet first(plotArea.get(), &plotArea->aggregator);
    ZRenderSet second(plotArea.get(), &plotArea->aggregator);
    EXPECT_EQ(second.GetInstanceId(), first.GetInstanceId() + 1);
    EXPECT_EQ(second.GetOwnerNumber(), second.GetInstanceId());
    EXPECT_EQ(second.GetOwnerInstanceId(), second.GetInstanceId());

    // Restores from a document that holds nothing but the id. An empty string leaves the attribute
    // out altogether instead of writing an empty one.
    const auto restoreId = [](ZRenderSet& set, const QString& id) {
        QDomDocument document;
        QDomElement holder = document.createElement(QStringLiteral("ZPlotAreaRenderSet"));
        QDomElement element = document.createElement(QStringLiteral("ZRenderSet"));
        if (!id.isEmpty())
            element.setAttribute(QStringLiteral("ZRSInstanceIdentifier"), id);
        holder.appendChild(element);
        set.Restore(holder);
    };
    const int counter = ZRenderSet::InstanceCounter();
    // The gap of 5 makes it visible that the shared counter jumps to the restored id: the next new
    // set gets counter + 6, not the number that would have followed before.
    restoreId(first, QString::number(counter + 5));
    EXPECT_EQ(first.GetInstanceId(), counter + 5);
    EXPECT_EQ(ZRenderSet(plotArea.get(), &plotArea->aggregator).GetInstanceId(), counter + 6);

    // A lower id stays as it is: two sets can carry one number.
    restoreId(second, QStringLiteral("2"));
    EXPECT_EQ(second.GetInstanceId(), 2);
    EXPECT_EQ(ZRenderSet::InstanceCounter(), counter + 6);
    // A missing id attribute is read as 0, and the set takes it.
    restoreId(second, QString());
    EXPECT_EQ(second.GetInstanceId(), 0);
}

TEST_F(RenderSet, ARestoredIdNoSetCouldHaveIsNotTaken)
{
    const auto restoreId = [](ZRenderSet& set, const QString& id) {
        QDomDocument document;
        QDomElement holder = document.createElement(QStringLiteral("ZPlotAreaRenderSet"));
        QDomElement element = document.createElement(QStringLiteral("ZRenderSet"));
        element.setAttribute(QStringLiteral("ZRSInstanceIdentifier"), id);
        holder.appendChild(element);
        set.Restore(holder);
    };
    ZRenderSet set(plotArea.get(), &plotArea->aggregator);
    // This set is the newest, so its id equals the shared counter. Both must still hold this value
    // after each refused id.
    const int own = set.GetInstanceId();
    // The largest int would leave no number for the next set, the second value does not fit an
    // int, the third is two to the power of 30 and the last is negative. All four are refused.
    for (const char* id : {"2147483647", "2147483648", "1073741824", "-3"}) {
        SCOPED_TRACE(id);
        restoreId(set, QString::fromLatin1(id));
        EXPECT_EQ(set.GetInstanceId(), own);
        EXPECT_EQ(ZRenderSet::InstanceCounter(), own);
    }
    // The next set still counts on by one.
    EXPECT_EQ(ZRenderSet(plotArea.get(), &plotArea->aggregator).GetInstanceId(), own + 1);
}

TEST_F(RenderSet, InputsAreWholeMeasurementsKeptOnceByIdAndUnit)
{
    ZRenderSet set(plotArea.get(), &plotArea->aggregator);
    EXPECT_EQ(set.GetPrimaryInputToken(), ZDataToken());
    EXPECT_EQ(set.GetOwnerKind(), 2);

    const ZDataToken whole = temperature.Token();
    // The token names one run, but the input is stored for the whole measurement, with a null data
    // set id.
    EXPECT_TRUE(set.AddInput(runs[1]->token));
    EXPECT_EQ(set.GetPrimaryInputToken(), whole);
    EXPECT_TRUE(set.GetPrimaryInputToken().DataSetID().isNull());
    EXPECT_FALSE(set.AddInput(whole));
    EXPECT_FALSE(set.AddInput(runs[2]->token));
    // The same id and unit with another third value is still a duplicate, so that value is not
    // part of the comparison.
    EXPECT_FALSE(set.AddInput(ZDataToken(whole.EUID(), QUuid(), 1008, whole.UnitType())));
    // Another unit makes a second input of the same measurement.
    EXPECT_TRUE(set.AddInput(ZDataToken(whole.EUID(), QUuid(), 1000, TestUnits::Celsius)));
    EXPECT_EQ(set.GetOwnerKind(), 0);

    QSet<QUuid> ids;
    set.CollectIndependentDataSetIds(ids);
    // Two inputs share one measurement id, and the set of ids holds it once.
    EXPECT_EQ(ids, QSet<QUuid>{whole.EUID()});

    // Removing takes every input of the measurement.
    EXPECT_TRUE(set.RemoveInput(whole));
    EXPECT_TRUE(set.InputTokens().isEmpty());
    // A second removal finds nothing and says so by returning false.
    EXPECT_FALSE(set.RemoveInput(whole));
}

// Each case gets a fresh set, while the sets of earlier cases stay attached to the plot area.
// Temperature has three runs, so the expected counts are 0, 1 and 3.
TEST_F(RenderSet, NewDataSetBehaviourAddsNoneTheLastOrAll)
{
    const struct {
        int behaviour;
        int renderers;
        const char* lastName;
    } cases[] = {{0, 0, ""}, {1, 1, "Run 3"}, {2, 3, "Run 3"}};
    for (const auto& c : cases) {
        plotArea->behaviour = c.behaviour;
        ZRenderSet* set = MakeSet();
        set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
        ASSERT_EQ(set->GetRenderers().size(), c.renderers) << c.behaviour;
        EXPECT_EQ(set->InputTokens().size(), 1);
        if (c.renderers > 0) {
            QString name;
            services.GetDataSetName(name, set->GetRenderers().last()->GetDataToken());
            EXPECT_EQ(name, QLatin1String(c.lastName));
            EXPECT_TRUE(set->GetRenderers().last()->ShowRenderer);
        }
        // The measurement is followed even when none of its data sets is shown, so later ones can
        // still arrive.
        EXPECT_TRUE(set->SubscribedMeasurements().contains(&temperature));
    }
}

TEST_F(RenderSet, ASelectionPicksDataSetsByIdOrNameAndFallsBackWhenNothingMatches)
{
    ZRenderSet* set = MakeSet();
    // The first entry is found by its id although its name fits no run; the other two have a null
    // id and are found by name.
    const QVector<ZAvailableDataSetListItem> selection = {
        {1, runs[0]->GetDataSetID(), QStringLiteral("other")},
        {1, QUuid(), QStringLiteral("Run 1")},
        {1, QUuid(), QStringLiteral("Run 3")}};
    set->AddRenderersForDataSets(temperature.Token(), true, selection);
    // Entries one and two both lead to "Run 1". Nothing merges them, so three entries give three
    // renderers.
    ASSERT_EQ(set->GetRenderers().size(), 3);
    EXPECT_EQ(set->GetRenderers().at(0)->GetDataToken(), runs[0]->token);
    EXPECT_EQ(set->GetRenderers().at(1)->GetDataToken(), runs[0]->token);
    EXPECT_EQ(set->GetRenderers().at(2)->GetDataToken(), runs[2]->token);

    ZRenderSet* other = MakeSet();
    plotArea->behaviour = 1;
    // No data set has this name, so the choice falls back to the plot area's behaviour 1, which
    // shows the last run.
    other->AddRenderersForDataSets(temperature.Token(), true,
                                   {{1, QUuid(), QStringLiteral("nothing")}});
    ASSERT_EQ(other->GetRenderers().size(), 1);
    EXPECT_EQ(other->GetRenderers().first()->GetDataToken(), runs[2]->token);
}

TEST_F(RenderSet, OnlyShowableDataGroupsGetRenderers)
{
    const struct {
        qint32 group;
        bool shown;
    } groups[] = {{1, true},  {2, true},  {3, true},    {7, true},  {10, true},
                  {11, true}, {12, true}, {4, false},   {5, false}, {6, false},
                  {9, false}, {8, false}, {1536, false}};
    TestSupport::FakeMeasurement mixed(QStringLiteral("Mixed"));
    services.AddMeasurement(&mixed);
    // Every data set is named after its group number, so the list of shown names can be read as
    // the list of accepted groups.
    for (const auto& g : groups)
        mixed.AddDataSet(QString::number(g.group), g.group);
    ZRenderSet* set = MakeSet();
    // The plot area's default behaviour 2 offers all data sets, so one that is missing was turned
    // away for its group.
    set->AddDataWithSelection(mixed.Token(), true, false, {}, true);
    QStringList shown;
    for (const ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
        QString name;
        services.GetDataSetName(name, renderer->GetDataToken());
        shown << name;
    }
    EXPECT_EQ(shown, (QStringList{"1", "2", "3", "7", "10", "11", "12"}));

    // FFT snapshots are shown for snapshot measurements of type 2 only.
    for (qint32 type : {1, 2}) {
        SnapshotMeasurement snapshots(type);
        services.AddMeasurement(&snapshots);
        snapshots.AddDataSet(QStringLiteral("FFT"), 8);
        ZRenderSet* snapshotSet = MakeSet();
        snapshotSet->AddDataWithSelection(snapshots.Token(), true, false, {}, true);
        EXPECT_EQ(snapshotSet->GetRenderers().size(), type == 2 ? 1 : 0) << type;
        // The measurement ends with this pass of the loop, so the set that follows it is deleted
        // first and the registration is taken back after that.
        plotArea->renderSets.removeOne(snapshotSet);
        delete snapshotSet;
        services.RemoveMeasurement(&snapshots);
    }
}

// A set going takes its renderers' delegates out of the data sets that live, and leaves the data
// sets that went before it alone: their memory is not even read to find their events.
TEST_F(RenderSet, GoingLetsGoOfLiveDataSetsAndLeavesThoseThatWentFirstAlone)
{
    plotArea->behaviour = 2;
    // The subscriber counts of one run before the set exists; they must be back at these values
    // once the set is gone.
    const std::size_t before = runs[0]->DataSymbolChanged.Count();
    const std::size_t namesBefore = runs[0]->DataSetNameChanged.Count();
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    ASSERT_EQ(set->GetRenderers().size(), 3);
    EXPECT_GT(runs[0]->DataSymbolChanged.Count(), before);
    EXPECT_GT(runs[0]->DataSetNameChanged.Count(), namesBefore);
    plotArea->renderSets.removeOne(set);
    delete set;
    EXPECT_EQ(runs[0]->DataSymbolChanged.Count(), before);
    EXPECT_EQ(runs[0]->DataSetNameChanged.Count(), namesBefore);

    auto gone = std::make_unique<TestSupport::FakeMeasurement>(QStringLiteral("Gone"));
    services.AddMeasurement(gone.get());
    gone->AddDataSet(QStringLiteral("A"));
    gone->AddDataSet(QStringLiteral("B"));
    ZRenderSet* orphaned = MakeSet();
    orphaned->AddDataWithSelection(gone->Token(), true, false, {}, true);
    ASSERT_EQ(orphaned->GetRenderers().size(), 2);
    // Here the measurement with its data sets goes first, while the set still has two renderers
    // bound to them. The later delete must manage without reading those data sets.
    services.RemoveMeasurement(gone.get());
    gone.reset();
    plotArea->renderSets.removeOne(orphaned);
    delete orphaned;
    EXPECT_EQ(runs[0]->DataSymbolChanged.Count(), before);
}

TEST_F(RenderSet, NewDataSetsOfAFollowedMeasurementByGroup)
{
    plotArea->behaviour = 1;
    ZRenderSet* set = MakeSet();
    // Behaviour 1 shows "Run 3" only. The locked renderer for "Run 1" is added by hand and so
    // comes second in the list.
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    ASSERT_EQ(set->GetRenderers().size(), 1);
    ZTwoDimensionDataRender* locked = set->AddRendererForToken(runs[0]->token, true);
    locked->SetLockRenderer(true);
    // Cleared so that the first two notices checked below come from the new run alone.
    plotArea->notices.clear();

    // A run in latest-only mode hides the others (the locked one stays) and is shown itself.
    temperature.AddDataSet(QStringLiteral("Run 4"), 1, true);
    // The third argument makes the fake announce the data set to its followers. The list is then
    // "Run 3", "Run 1" and "Run 4", of which only the unlocked old one is hidden.
    ASSERT_EQ(set->GetRenderers().size(), 3);
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{false, true, true}));
    // The hiding is bracketed by two notices that come before anything is reported about the new
    // renderer.
    EXPECT_EQ(plotArea->notices.mid(0, 2), (QStringList{"hiding begins", "hiding ends"}));
    EXPECT_EQ(plotArea->Count("latest"), 1);

    // Group 4 goes to the plot area; 1536 changes nothing; refused data sets go to the plot
    // area too; a detached set ignores them all.
    temperature.AddDataSet(QStringLiteral("Calc"), 4, true);
    temperature.AddDataSet(QStringLiteral("Hidden"), 1536, true);
    EXPECT_EQ(plotArea->Count("data set added 4"), 1);
    EXPECT_EQ(plotArea->Count("data set added 1536"), 0);
    plotArea->accept = false;
    temperature.AddDataSet(QStringLiteral("Run 5"), 1, true);
    // The refused run gets no renderer but is still passed on to the plot area, which is the
    // difference from group 1536.
    EXPECT_EQ(plotArea->Count("data set added 1"), 1);
    plotArea->accept = true;
    set->Detach();
    temperature.AddDataSet(QStringLiteral("Run 6"), 1, true);
    EXPECT_EQ(set->GetRenderers().size(), 3);
    set->Attach();
    temperature.AddDataSet(QStringLiteral("Run 7"), 1, true);
    // Only "Run 7" is added. "Run 6", which came while the set was detached, is not made up for.
    EXPECT_EQ(set->GetRenderers().size(), 4);
}

TEST_F(RenderSet, ADataSetDeletedTwiceIsKeptAsRemovedAndDeletedWithTheSet)
{
    plotArea->behaviour = 2;
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    // A guarded pointer, so the end of the test can see whether the renderer was really deleted.
    QPointer<ZTwoDimensionDataRender> renderer = set->GetRenderers().first();
    // The first report moves the renderer to the list from which it can be restored; it stays
    // owned by the set.
    set->OnRendererDataSetDeleted(renderer);
    EXPECT_EQ(set->GetDeletedDataSetRenderers(), ZRenderSet::Renderers{renderer.data()});
    EXPECT_EQ(set->GetRenderers().size(), 2);
    set->OnRendererDataSetRestored(renderer, nullptr);
    EXPECT_EQ(set->GetRenderers().size(), 3);
    EXPECT_TRUE(set->GetDeletedDataSetRenderers().isEmpty());

    set->OnRendererDataSetDeleted(renderer);
    // A second report for the same renderer moves it on to the removed list and takes its owner
    // away, so it no longer counts as restorable.
    set->OnRendererDataSetDeleted(renderer);
    EXPECT_TRUE(set->GetDeletedDataSetRenderers().isEmpty());
    EXPECT_EQ(set->GetRemovedRenderers(), ZRenderSet::Renderers{renderer.data()});
    EXPECT_EQ(renderer->GetOwner(), nullptr);
    // One report before the restoration and two after it: each reaches the plot area, including
    // the repeated one.
    EXPECT_EQ(plotArea->Count("renderer data set deleted"), 3);

    plotArea->renderSets.removeOne(set);
    delete set;
    // The set deletes the renderers on its removed list too, although they no longer name it as
    // owner.
    EXPECT_TRUE(renderer.isNull());
}

TEST_F(RenderSet, RenderersDeletedWithTheirParentItemLeaveTheSet)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    ASSERT_EQ(set->GetRenderers().size(), 3);
    // After this call the next renderer moves up to position 0, so the following line removes a
    // different one. Each of the three lists then holds one renderer.
    set->OnRendererDataSetDeleted(set->GetRenderers().at(0));
    set->RemoveRenderer(set->GetRenderers().at(0));
    ASSERT_EQ(set->GetDeletedDataSetRenderers().size(), 1);
    ASSERT_EQ(set->GetRemovedRenderers().size(), 1);

    // Also while the set is detached, as it is while its deletion can be undone.
    set->Detach();
    // Deleting a graphics item deletes its children, and the renderers are children of the data
    // area. All three lists have to drop them, or the set would later delete them again.
    delete plotArea->dataArea;
    // The plot area would otherwise go on handing out a pointer to the deleted item.
    plotArea->dataArea = nullptr;
    EXPECT_TRUE(set->GetRenderers().isEmpty());
    EXPECT_TRUE(set->GetDeletedDataSetRenderers().isEmpty());
    EXPECT_TRUE(set->GetRemovedRenderers().isEmpty());
    // The set's destruction with the plot area deletes nothing twice.
}

TEST_F(RenderSet, ASetOutlivingItsMeasurementIsDeletedWithoutTouchingIt)
{
    auto volume = std::make_unique<TestSupport::FakeMeasurement>(QStringLiteral("Volume"));
    services.AddMeasurement(volume.get());
    volume->AddDataSet(QStringLiteral("Run 1"));
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(volume->Token(), true, false, {}, true);
    // The measurement is now used both as shown data and as the independent one, so the set has
    // two reasons to reach for it when it goes.
    set->SetIndependentMeasurement(volume->Token(), false);
    ASSERT_TRUE(set->SubscribedMeasurements().contains(volume.get()));
    services.RemoveMeasurement(volume.get());
    volume.reset();
    plotArea->renderSets.removeOne(set);
    // The delete itself is the check: the set still counts the measurement as followed, but its
    // memory is already gone.
    delete set;
}

TEST_F(RenderSet, WhileDetachedRendererReportsLeaveTheListsAlone)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    ZTwoDimensionDataRender* renderer = set->GetRenderers().first();
    set->Detach();
    plotArea->notices.clear();
    // Neither report may move the renderer to another list, because a detached set is kept as it
    // was for a possible return.
    set->OnRendererDataSetDeleted(renderer);
    set->OnRendererRemoved(renderer, renderer->GetDataToken());
    // A new renderer reports itself to the set it is given. The detached set does not take it in,
    // so the test owns it and deletes it.
    auto* extra =
        new ZTwoDimensionDataRender(plotArea->dataArea, services.CreateDataBundle(set), set, set,
                                    nullptr, nullptr, plotArea.get(), nullptr, false, false);
    EXPECT_EQ(set->GetRenderers().size(), 3);
    EXPECT_TRUE(set->GetDeletedDataSetRenderers().isEmpty());
    EXPECT_TRUE(set->GetRemovedRenderers().isEmpty());
    EXPECT_EQ(plotArea->Count("renderer added"), 0);
    delete extra;
}

TEST_F(RenderSet, PlotAreaBindingNotifiesInputsAndSetsTheIndependentInputs)
{
    plotArea->independentAxis->ApplyMeasurement(time.Token());
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    ZData::IDataBundle* bundle = set->GetRenderers().first()->GetBundle();
    // The x input is emptied so that the binding below has something visible to fill in.
    bundle->SetInputToken(0, ZDataToken());
    plotArea->notices.clear();

    set->SetPlotArea(nullptr);
    EXPECT_EQ(set->GetPlotArea(), nullptr);
    EXPECT_EQ(set->GetRenderers().size(), 3);
    // Coming from no plot area, the set reports its input and fills the x inputs from the
    // independent axis, which shows time.
    set->SetPlotArea(plotArea.get());
    EXPECT_EQ(plotArea->Count("input added Temperature"), 1);
    ZDataToken independent;
    bundle->GetInputToken(independent, 0);
    EXPECT_EQ(independent, time.Token());
    // Binding to the same plot area again is not skipped: the input is reported a second time.
    set->SetPlotArea(plotArea.get());
    EXPECT_EQ(plotArea->Count("input added Temperature"), 2);

    // Moving to another plot area tells the old one and leaves the x inputs.
    FakePlotArea other;
    bundle->SetInputToken(0, ZDataToken());
    set->SetPlotArea(&other);
    EXPECT_EQ(plotArea->Count("input removed Temperature"), 1);
    EXPECT_EQ(other.Count("input added Temperature"), 1);
    bundle->GetInputToken(independent, 0);
    EXPECT_EQ(independent, ZDataToken());
    EXPECT_EQ(set->GetRenderers().first()->parentItem(), other.dataArea);
    // Membership in the aggregators moves along: the new one manages the set and the old one
    // manages none.
    EXPECT_EQ(other.aggregator.ManagedCount(), 1);
    EXPECT_EQ(plotArea->aggregator.ManagedCount(), 0);
    // The second plot area is a local object and goes before the set, so the set has to be moved
    // back first. It stayed on the first one's list all along, and that one deletes it.
    set->SetPlotArea(plotArea.get());
}

TEST_F(RenderSet, MacroTextsNameTheMeasurementTheRunOrTheDataSetId)
{
    ZRenderSet* set = MakeSet();
    // Together with the two existing data sets this makes 1234, a number large enough for the
    // locale to write it with a group separator where it uses one.
    for (int i = 0; i < 1232; ++i)
        pressure.AddDataSet(QStringLiteral("more"));
    EXPECT_EQ(set->AddingText(pressure.Token()),
              QStringLiteral("ZRS Render Set Adding Data For Pressure, %1 Data Sets")
                  .arg(QLocale().toString(1234)));
    EXPECT_EQ(set->AddingText(runs[1]->token),
              QStringLiteral("ZRS Render Set Adding Temperature, Data Set Run 2 ONLY"));
    const ZDataToken unknown(QUuid::createUuid(), QUuid(), 1000, -1);
    EXPECT_EQ(set->AddingText(unknown),
              QStringLiteral("ZRS Render Set Adding Unknown Data Source"));

    // The removing text uses the long name and the id of the data set, where the adding text uses
    // the short name and the name of the data set.
    EXPECT_EQ(set->RemovingText(runs[0]->token),
              QStringLiteral("ZRS Render Set Removing Temperature (long), Data Set %1 ONLY")
                  .arg(runs[0]->GetDataSetID().toString()));
    EXPECT_TRUE(runs[0]->GetDataSetID().toString().startsWith('{'));
    EXPECT_EQ(set->RemovingText(temperature.Token()),
              QStringLiteral("ZRS Render Set Removing Data For Temperature (long), 3 Data Sets"));
    EXPECT_EQ(set->RemovingText(unknown),
              QStringLiteral("ZRS Render Set Removing Unknown Data Source"));
}

TEST_F(RenderSet, RendererForATokenWithoutPlotAreaHandsItsBundleBack)
{
    // Without a plot area there is no data area to put a renderer on, so the call returns null.
    ZRenderSet set(nullptr, &plotArea->aggregator);
    const size_t before = services.bundles.size();
    EXPECT_EQ(set.AddRendererForToken(runs[0]->token, true), nullptr);
    // A bundle is created before the attempt fails, so it has to be released again rather than
    // left with the services.
    ASSERT_EQ(services.bundles.size(), before + 1);
    EXPECT_TRUE(services.WasReleased(services.bundles.back().get()));
}

TEST_F(RenderSet, RemovingAllInputsEmptiesTheAxisAndTellsThePlotAreaPerInput)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    set->AddDataWithSelection(pressure.Token(), true, false, {}, true);
    // The axis carries the first input; adding pressure does not replace it.
    ASSERT_EQ(set->GetDependentAxis()->CurrentDataToken(), temperature.Token());
    plotArea->notices.clear();
    set->RemoveAllInputs();
    EXPECT_TRUE(set->InputTokens().isEmpty());
    EXPECT_TRUE(set->GetRenderers().isEmpty());
    EXPECT_EQ(plotArea->Count("input removed Temperature"), 1);
    EXPECT_EQ(plotArea->Count("input removed Pressure"), 1);
    // The axis is emptied as well, not just the set, and no subscription is left behind.
    EXPECT_EQ(set->GetDependentAxis()->CurrentDataToken(), ZDataToken());
    EXPECT_TRUE(set->SubscribedMeasurements().isEmpty());
}

TEST_F(RenderSet, ADeletedSourceLeavesTheSetOrWaitsForItsRestoration)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    set->AddDataWithSelection(pressure.Token(), true, false, {}, true);

    temperature.RaiseSourceDeleted(true);
    EXPECT_EQ(set->InputTokens(), QList<ZDataToken>{pressure.Token()});
    // With true the input leaves but its renderers stay, three for temperature and two for
    // pressure, ready for a restoration.
    EXPECT_EQ(set->GetRenderers().size(), 5);
    temperature.RaiseSourceUndeleted();
    // The undeletion by itself does not bring the input back.
    EXPECT_EQ(set->InputTokens().size(), 1);

    pressure.RaiseSourceDeleted(false);
    EXPECT_TRUE(set->InputTokens().isEmpty());
    // With false pressure's two renderers go at once. The three that remain belong to temperature,
    // whose deletion can still be undone.
    EXPECT_EQ(set->GetRenderers().size(), 3);
    EXPECT_EQ(plotArea->Count("source deleted"), 2);
}

TEST_F(RenderSet, OwnerAnswersComeFromThePlotArea)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    ZTwoDimensionDataRender* renderer = set->GetRenderers().first();
    renderer->Active = false;
    // The report makes the plot area take the axis of the renderer's set as its current dependent
    // axis.
    renderer->OnActiveChanged();
    EXPECT_EQ(plotArea->currentDependentAxis, set->GetDependentAxis());
    renderer->SetShowRenderer(false);
    EXPECT_EQ(set->CountShownRenderers(), 2);
    EXPECT_FALSE(set->AreCurveFitsShown());
    set->SetShowCurveFits({}, true);
    // The setting lands in the plot area's appearance template, from which the set's own answer
    // then follows.
    EXPECT_TRUE(plotArea->appearance.ShowCurveFits);
    EXPECT_TRUE(set->AreCurveFitsShown());

    // Hooks of every renderer, found renderers and input records.
    EXPECT_EQ(set->ForwardRendererHookA(), 3);
    EXPECT_EQ(set->FindRenderer(runs[1]->token), set->GetRenderers().at(1));
    ZRenderSet::InputDefinitions definitions;
    // The flag limits the records to shown renderers, so "Run 1" is missing and "Run 2" comes
    // first.
    set->CollectInputDefinitions(definitions, true);
    ASSERT_EQ(definitions.size(), 2);
    EXPECT_EQ(definitions.first().renderSetNumber, set->GetInstanceId());
    EXPECT_EQ(definitions.first().dependentToken, runs[1]->token);
    definitions.clear();
    set->CollectMatchingInputDefinitions(runs[2]->token, definitions);
    ASSERT_EQ(definitions.size(), 1);
    EXPECT_EQ(definitions.first().renderer, set->GetRenderers().at(2));
}

} // namespace
} // namespace RenderSetTest

namespace RenderSetTest {
namespace {

using RenderSetFollowing = RenderSetFixture;

// Input 0 of a renderer's bundle is its x input.
ZDataToken IndependentInput(const ZTwoDimensionDataRender* renderer)
{
    ZDataToken token;
    renderer->GetBundle()->GetInputToken(token, 0);
    return token;
}

TEST_F(RenderSetFollowing, XInputsFollowingTheIndependentMeasurementTakeItsFirstNewDataSet)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    // Every x input first gets the token of the whole measurement, since time has no data set yet.
    set->SetIndependentMeasurement(time.Token(), true);
    EXPECT_EQ(plotArea->independentAxis->CurrentDataToken(), time.Token());
    for (const ZTwoDimensionDataRender* renderer : set->GetRenderers())
        EXPECT_EQ(IndependentInput(renderer), time.Token());
    // An x input bound to one data set stays with it.
    TestSupport::FakeDataInfo* timeRun = time.AddDataSet(QStringLiteral("Run 0"));
    set->GetRenderers().at(2)->GetBundle()->SetInputToken(0, timeRun->token);

    const TestSupport::FakeDataInfo* first = time.AddDataSet(QStringLiteral("Run 1"), 1, true);
    // Only x inputs that still name the whole measurement are bound to the new data set; the third
    // one keeps its own.
    EXPECT_EQ(IndependentInput(set->GetRenderers().at(0)), first->token);
    EXPECT_EQ(IndependentInput(set->GetRenderers().at(1)), first->token);
    EXPECT_EQ(IndependentInput(set->GetRenderers().at(2)), timeRun->token);
    // The set stopped waiting: a second data set binds nothing.
    time.AddDataSet(QStringLiteral("Run 2"), 1, true);
    EXPECT_EQ(IndependentInput(set->GetRenderers().at(0)), first->token);

    // A measurement the set shows as data is not followed as the independent one.
    set->SetIndependentMeasurement(temperature.Token(), false);
    for (const ZTwoDimensionDataRender* renderer : set->GetRenderers())
        EXPECT_EQ(IndependentInput(renderer), temperature.Token());
    const TestSupport::FakeDataInfo* run4 =
        temperature.AddDataSet(QStringLiteral("Run 4"), 1, true);
    // The new run is taken as data to show and gets a renderer of its own, while the x inputs keep
    // naming the whole measurement.
    EXPECT_EQ(IndependentInput(set->GetRenderers().at(0)), temperature.Token());
    EXPECT_EQ(set->GetRenderers().last()->GetDataToken(), run4->token);
}

TEST_F(RenderSetFollowing, UnsubscribingAnyMeasurementStopsTheIndependentFollowing)
{
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    set->SetIndependentMeasurement(time.Token(), true);
    // Pressure is neither an input of this set nor its independent measurement, yet unsubscribing
    // it ends the wait for time's first data set.
    set->UnsubscribeMeasurement(&pressure);
    time.AddDataSet(QStringLiteral("Run 1"), 1, true);
    EXPECT_EQ(IndependentInput(set->GetRenderers().at(0)), time.Token());
}

TEST_F(RenderSetFollowing, ADeletedShownDataSetInLatestOnlyModeShowsTheLatestThatIsLeft)
{
    // Behaviour 2 brings in all three runs; the switch to 1 afterwards puts the set into
    // latest-only mode with several renderers present.
    plotArea->behaviour = 2;
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    plotArea->behaviour = 1;
    ZTwoDimensionDataRender* last = set->GetRenderers().at(2);
    // "Run 2" is hidden beforehand, so finding it shown later proves that the set switched it on.
    set->GetRenderers().at(1)->SetShowRenderer(false);
    last->SetSavedVisibility(true);
    // The data set leaves its measurement before the renderer reports it, so the search for the
    // latest one finds "Run 2" and not the deleted run.
    temperature.DeleteDataSet(runs[2], true);
    set->OnRendererDataSetDeleted(last);
    EXPECT_EQ(set->GetDeletedDataSetRenderers(), ZRenderSet::Renderers{last});
    // Run 2 is now the latest: shown, the others hidden, the deleted one too.
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{false, true}));
    EXPECT_FALSE(last->ShowRenderer);

    // Coming back, it hides the other shown, unlocked runs of its measurement.
    set->GetRenderers().at(0)->SetShowRenderer(true);
    // The lock on "Run 1" is the only difference between the two remaining renderers: it stays
    // shown while "Run 2" is hidden again.
    set->GetRenderers().at(0)->SetLockRenderer(true);
    set->OnRendererDataSetRestored(last, nullptr);
    // A restored renderer goes to the end of the list.
    EXPECT_EQ(set->GetRenderers().last(), last);
    EXPECT_EQ(Shown(set->GetRenderers().mid(0, 2)), (QList<bool>{true, false}));
}

TEST_F(RenderSetFollowing, AGroupTwelveDataSetKeepsOnlyLockedRenderersOfOtherGroupsShown)
{
    TestSupport::FakeMeasurement models(QStringLiteral("Models"));
    services.AddMeasurement(&models);
    models.AddDataSet(QStringLiteral("Model"), 12);
    plotArea->behaviour = 2;
    ZRenderSet* set = MakeSet();
    set->AddDataWithSelection(temperature.Token(), true, false, {}, true);
    set->AddDataWithSelection(models.Token(), true, false, {}, true);
    ASSERT_EQ(set->GetRenderers().size(), 4);
    // One lock on a temperature run and one on the first model, so the two groups can be compared
    // when the next model arrives.
    set->GetRenderers().at(0)->SetLockRenderer(true);
    set->GetRenderers().at(3)->SetLockRenderer(true);

    plotArea->behaviour = 1;
    models.AddDataSet(QStringLiteral("Model 2"), 12, true);
    ASSERT_EQ(set->GetRenderers().size(), 5);
    // Of the two locked renderers only the temperature run stays shown. The lock does not protect
    // the older data set of group 12, and the new one at the end is shown.
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{true, false, false, false, true}));
    // The models measurement is local to this test, so the set has to drop its renderers and
    // subscriptions before the measurement is taken out of the services and destroyed.
    set->RemoveAllInputs();
    services.RemoveMeasurement(&models);
}

} // namespace
} // namespace RenderSetTest
