// A render set on a plot area as a user works with it: a measurement's three runs added in one
// step, the latest run alone shown as runs arrive, the dependent measurement changed, undone and
// redone with the same renderers, and the set saved and restored into a fresh one.
#include "tests/graph/framework/render/render_set_fixture.h"

#include <QDomDocument>

namespace RenderSetTest {
namespace {

using RenderSetEndToEnd = RenderSetFixture;

TEST_F(RenderSetEndToEnd, AddShowLatestChangeUndoRedoSaveAndRestore)
{
    plotArea->independentAxis->ApplyMeasurement(time.Token());
    ZRenderSet* set = MakeSet();
    ZLinearAxis* axis = set->GetDependentAxis();

    // The axis' selector asks for the measurement: its three runs come in one undo step.
    set->RequestAddDependentMeasurement(axis, temperature.Token());
    EXPECT_EQ(Stack()->Index(), 1);
    EXPECT_EQ(UndoText(),
              QStringLiteral("Undo ZRS Render Set Adding Data For Temperature, 3 Data Sets"));
    ASSERT_EQ(set->GetRenderers().size(), 3);
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{true, true, true}));
    EXPECT_EQ(axis->CurrentDataToken(), temperature.Token());
    for (const ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
        ZDataToken independent;
        renderer->GetBundle()->GetInputToken(independent, 0);
        EXPECT_EQ(independent, time.Token());
        EXPECT_EQ(renderer->parentItem(), plotArea->dataArea);
    }
    Stack()->Undo();
    EXPECT_TRUE(set->GetRenderers().isEmpty());
    Stack()->Redo();
    ASSERT_EQ(set->GetRenderers().size(), 3);

    // Only the latest run: a new run hides the earlier ones.
    plotArea->behaviour = 1;
    temperature.AddDataSet(QStringLiteral("Run 4"), 1, true);
    ASSERT_EQ(set->GetRenderers().size(), 4);
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{false, false, false, true}));
    const ZRenderSet::Renderers temperatureRenderers = set->GetRenderers();

    // Another measurement on the axis, undone and redone.
    set->RequestMeasurementChange(axis, pressure.Token(), temperature.Token());
    EXPECT_EQ(set->InputTokens(), QList<ZDataToken>{pressure.Token()});
    ASSERT_EQ(set->GetRenderers().size(), 1);
    const ZRenderSet::Renderers pressureRenderers = set->GetRenderers();
    EXPECT_EQ(axis->CurrentDataToken(), pressure.Token());
    Stack()->Undo();
    EXPECT_EQ(set->GetRenderers(), temperatureRenderers);
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{false, false, false, true}));
    EXPECT_EQ(axis->CurrentDataToken(), temperature.Token());
    Stack()->Redo();
    EXPECT_EQ(set->GetRenderers(), pressureRenderers);
    Stack()->Undo();

    // A run arriving now is the latest one shown.
    temperature.AddDataSet(QStringLiteral("Run 5"), 1, true);
    EXPECT_EQ(Shown(set->GetRenderers()), (QList<bool>{false, false, false, false, true}));

    // Saved, and restored into a fresh set on a fresh plot area.
    QDomDocument document;
    QDomElement holder = document.createElement(QStringLiteral("ZPlotAreaRenderSet"));
    document.appendChild(holder);
    set->Save(holder);

    FakePlotArea fresh;
    fresh.AddDependentAxis();
    auto* restored = new ZRenderSet(&fresh, &fresh.aggregator);
    restored->Restore(holder);
    fresh.AttachRenderSet(restored);
    EXPECT_EQ(restored->GetInstanceId(), set->GetInstanceId());
    EXPECT_EQ(restored->InputTokens(), QList<ZDataToken>{temperature.Token()});
    ASSERT_EQ(restored->GetRenderers().size(), 5);
    EXPECT_EQ(Shown(restored->GetRenderers()), Shown(set->GetRenderers()));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(restored->GetRenderers().at(i)->GetUniqueId(),
                  set->GetRenderers().at(i)->GetUniqueId());
        EXPECT_EQ(restored->GetRenderers().at(i)->GetDataToken(),
                  set->GetRenderers().at(i)->GetDataToken());
        EXPECT_EQ(restored->GetRenderers().at(i)->parentItem(), fresh.dataArea);
    }
    EXPECT_EQ(restored->GetDependentAxis(), fresh.leftAxes.at(0));
    EXPECT_EQ(fresh.Count("input added Temperature"), 1);

    // The restored set follows the measurement like the first.
    fresh.behaviour = 1;
    temperature.AddDataSet(QStringLiteral("Run 6"), 1, true);
    EXPECT_EQ(Shown(restored->GetRenderers()).count(true), 1);
    EXPECT_TRUE(restored->GetRenderers().last()->ShowRenderer);
    Stack()->Clear();
}

} // namespace
} // namespace RenderSetTest
