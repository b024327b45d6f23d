// The nearest-point highlight: the renderer that answered the aggregated request marks the data
// point near the pointer (or, with Alt, the segment), the previous one lets go, the highlight
// goes when the pointer leaves, and a press on it activates its renderer.
#include "tests/graph/framework/plotarea/plot_area_fixture.h"

namespace PlotAreaTest {
namespace {

class PlotAreaHighlight : public PlotAreaFixture {
protected:
    void SetUp() override
    {
        PlotAreaFixture::SetUp();
        plotArea->SetBehaviorWhenNewDataSetAdded(2);
        temperature.AddDataSet(QStringLiteral("Run 2"));
        AddAxis(0, temperature.Token());
        plotArea->GetIndependentAxis()->SetRange(0.0, 100.0);
        plotArea->GetLeftAxis(0)->SetRange(-10.0, 10.0);
        renderers = plotArea->RenderSets().first()->GetRenderers();
        for (ZTwoDimensionDataRender* renderer : renderers) {
            auto* bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
            bundle->AddPoint(25.0, 5.0);
            bundle->AddPoint(50.0, 0.0);
            bundle->AddPoint(75.0, -5.0);
        }
    }
    // The renderer's pixel of a value pair.
    QPointF PixelOf(double x, double y) const
    {
        return QPointF(plotArea->GetIndependentAxis()->ValueToPixel(x),
                       plotArea->GetLeftAxis(0)->ValueToPixel(y));
    }
    // The pointer at an offset from a renderer pixel, in the plot area's coordinates.
    void PointAt(ZTwoDimensionDataRender* renderer, QPointF pixel)
    {
        plotArea->SetHoverPoint(plotArea->mapFromScene(renderer->mapToScene(pixel)));
    }
    void Answer(ZTwoDimensionDataRender* renderer, int index)
    {
        ZData::ZFindNearestPointEventArgs args;
        args.Index = index;
        plotArea->OnAggregatedNearestPoint(plotArea->GetAggregator(), renderer, args, 4);
    }

    ZRenderSet::Renderers renderers;
};

TEST_F(PlotAreaHighlight, TheAnsweringRendererMarksThePointNearThePointer)
{
    ASSERT_EQ(renderers.size(), 2);
    ZTwoDimensionDataRender* first = renderers.first();
    ZTwoDimensionDataRender* second = renderers.last();
    const QPointF point = PixelOf(50.0, 0.0);
    PointAt(first, point + QPointF(3, 4));
    Answer(first, 1);
    EXPECT_EQ(plotArea->GetHighlightRenderer(), first);
    EXPECT_EQ(first->GetHoverKind(), ZTwoDimensionDataRender::HoverPoint);
    EXPECT_EQ(first->GetHoverTo(), point);
    EXPECT_EQ(first->GetHoverFrom(), point + QPointF(3, 4));

    // Another renderer answers: the first lets go.
    Answer(second, 1);
    EXPECT_EQ(first->GetHoverKind(), ZTwoDimensionDataRender::NoHover);
    EXPECT_EQ(second->GetHoverKind(), ZTwoDimensionDataRender::HoverPoint);

    // Far from every point there is nothing to mark.
    PointAt(second, point + QPointF(0, 150));
    Answer(second, 1);
    EXPECT_EQ(second->GetHoverKind(), ZTwoDimensionDataRender::NoHover);

    // With Alt the segment under the pointer is marked.
    plotArea->SetRequestModifiers(Qt::AltModifier);
    const QPointF between = (PixelOf(25.0, 5.0) + point) / 2.0;
    PointAt(second, between + QPointF(0, 2));
    Answer(second, 1);
    EXPECT_EQ(second->GetHoverKind(), ZTwoDimensionDataRender::HoverSegmentBefore);

    // The pointer leaves: the highlight goes.
    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    plotArea->SetHoverPoint(QPointF(-1, -1));
    scene.sendEvent(plotArea.get(), &leave);
    EXPECT_EQ(second->GetHoverKind(), ZTwoDimensionDataRender::NoHover);
    EXPECT_EQ(second->GetHoverTo(), QPointF(-1, -1));
}

TEST_F(PlotAreaHighlight, APressOnTheHighlightActivatesItsRenderer)
{
    ZTwoDimensionDataRender* renderer = renderers.first();
    renderer->Active = false;
    const QPointF point = PixelOf(50.0, 0.0);
    PointAt(renderer, point);
    Answer(renderer, 1);
    plotArea->notices.clear();

    // A plot area that lays itself out leaves the press alone.
    SendMouse(QEvent::GraphicsSceneMousePress, plotArea->GetDataArea(), point, Qt::LeftButton,
              Qt::LeftButton);
    SendMouse(QEvent::GraphicsSceneMouseRelease, plotArea->GetDataArea(), point, Qt::LeftButton,
              Qt::NoButton);
    EXPECT_TRUE(plotArea->notices.isEmpty());

    plotArea->SetLaysOutItself(false);
    SendMouse(QEvent::GraphicsSceneMousePress, plotArea->GetDataArea(), point, Qt::LeftButton,
              Qt::LeftButton);
    EXPECT_EQ(plotArea->notices, QStringList{"selection 1 0 0"});
    EXPECT_TRUE(plotArea->GetIndependentAxis()->HasPendingChange());

    // A renderer that goes takes the highlight with it.
    plotArea->RenderSets().first()->RemoveRenderer(renderer);
    delete renderer;
    EXPECT_EQ(plotArea->GetHighlightRenderer(), nullptr);
}

} // namespace
} // namespace PlotAreaTest
