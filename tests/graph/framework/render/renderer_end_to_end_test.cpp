// A recording on a graph, end to end: a renderer over the bundle of a run on a scene paints the
// first 2,500 samples in three timer ticks, only inside its data area, goes on with the samples
// that arrive while the run records, shows the statistics as markers, and its render set's
// aggregator reports the data's ranges.
#include "tests/graph/framework/plotarea/recording_aggregator_listener.h"
#include "tests/graph/framework/render/renderer_fixture.h"

#include "data/bundles/data_bundle.h"
#include "graph/framework/render/single_value_renderer.h"

#include <QCoreApplication>
#include <QTimerEvent>

namespace RenderSetTest {
namespace {

using RecordingOnAGraph = RendererFixture;

// One tick of the paint timer, then the scene as a view would show it.
QImage Tick(ZTwoDimensionDataRender* renderer, const std::function<QImage()>& render)
{
    QTimerEvent tick(renderer->GetPaintTimerId());
    QCoreApplication::sendEvent(renderer, &tick);
    return render();
}

TEST_F(RecordingOnAGraph, SamplesArePaintedInTicksInsideTheDataAreaWithTheirStatistics)
{
    plotArea->appearance.ShowSelectedStatistics = true;
    plotArea->appearance.ShowMinimumStatistic = true;
    plotArea->appearance.ShowMaximumStatistic = true;
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    const auto render = [this] { return RenderScene(); };

    // The run begins: 2,500 samples at y = 100 from x = -50 to 350, beyond both ends of the axis.
    bundle->collecting = true;
    bundle->AddPoints(2500, -50.0, 0.16, [](double) { return 100.0; });
    bundle->RaiseDataChanged(0, 2499);
    ASSERT_TRUE(renderer->IsPaintTimerRunning());
    QImage scene;
    for (int painted : {1000, 2000, 2500}) {
        scene = Tick(renderer, render);
        EXPECT_EQ(renderer->GetNextIndex(), painted);
    }
    // Data area at (50, 10): y = 100 is scene row 160.
    for (int x : {51, 120, 200, 300, 349})
        EXPECT_TRUE(IsCurve(scene.pixelColor(x, 160))) << x;
    for (int x : {10, 45, 355, 390})
        EXPECT_FALSE(IsCurve(scene.pixelColor(x, 160))) << x;
    EXPECT_FALSE(IsCurve(scene.pixelColor(200, 150)));
    // Still recording: the timer waits for more.
    EXPECT_TRUE(renderer->IsPaintTimerRunning());

    // More samples arrive, a step up at y = 200 (scene row 60) from x = 100.
    bundle->AddPoints(600, 100.0, 0.25, [](double) { return 200.0; });
    bundle->RaiseDataChanged(2500, 3099);
    scene = Tick(renderer, render);
    EXPECT_EQ(renderer->GetNextIndex(), 3100);
    for (int x : {160, 250})
        EXPECT_TRUE(IsCurve(scene.pixelColor(x, 60))) << x;
    EXPECT_TRUE(IsCurve(scene.pixelColor(120, 160)));

    // The run ends; the statistics come and the markers show them.
    bundle->collecting = false;
    // The samples reach from x = -50 to the last of the first 2,500.
    const double lastX = bundle->xs[2499].ToDouble();
    bundle->SetStats(0, -50.0, lastX, 100.0, 50.0);
    bundle->SetStats(1, 100.0, 200.0, 120.0, 40.0);
    bundle->RaiseStats(1);
    ZSingleValueRenderer* minimum = renderer->GetStatisticMarker(
        ZTwoDimensionDataRender::DependentSide, ZTwoDimensionDataRender::MinimumMarker);
    ZSingleValueRenderer* maximum = renderer->GetStatisticMarker(
        ZTwoDimensionDataRender::DependentSide, ZTwoDimensionDataRender::MaximumMarker);
    ASSERT_NE(minimum, nullptr);
    ASSERT_NE(maximum, nullptr);
    EXPECT_DOUBLE_EQ(minimum->GetValue().ToDouble(), 100.0);
    EXPECT_DOUBLE_EQ(maximum->GetValue().ToDouble(), 200.0);
    EXPECT_TRUE(minimum->isVisible());
    EXPECT_TRUE(maximum->isVisible());
    // The minimum's line stands at the value, its box above the line.
    EXPECT_DOUBLE_EQ(minimum->geometry().top(), yAxis->ValueToPixel(100.0));

    // The plot area asks for the data's ranges: they come at once.
    AggregatorTest::RecordingListener listener;
    plotArea->aggregator.BeginRequest(1, &listener);
    ASSERT_EQ(listener.statisticsCalls, 1);
    EXPECT_DOUBLE_EQ(listener.firstExtent.value(0).ToDouble(), -50.0);
    EXPECT_DOUBLE_EQ(listener.firstExtent.value(1).ToDouble(), lastX);
    EXPECT_DOUBLE_EQ(listener.secondExtent.value(0).ToDouble(), 100.0);
    EXPECT_DOUBLE_EQ(listener.secondExtent.value(1).ToDouble(), 200.0);

    // Nothing left to paint and not recording: the next paint stops the timer.
    Tick(renderer, render);
    EXPECT_FALSE(renderer->IsPaintTimerRunning());
}

} // namespace
} // namespace RenderSetTest
