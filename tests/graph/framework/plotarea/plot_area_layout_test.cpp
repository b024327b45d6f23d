// The plot area's layout: the widths of its axis columns, where the data area and the axes go,
// the independent axis shown or hidden, and an owner that lays the plot area out itself.
#include "tests/graph/framework/plotarea/plot_area_fixture.h"

namespace PlotAreaTest {
namespace {

using PlotAreaLayout = PlotAreaFixture;

TEST_F(PlotAreaLayout, ColumnWidthsCutEachRunningSumToAWholeNumber)
{
    struct Case {
        QList<double> extents;
        int width;
    };
    const Case cases[] = {
        {{}, 3}, {{40.6}, 45}, {{40.0, 30.0, 20.0}, 97}, {{10.7, 10.7}, 3 + 20 + 2 + 1}};
    for (const Case& c : cases) {
        RecordingOwner other;
        auto area = MakePlotArea(&other);
        area->extents = c.extents;
        for (int i = 0; i < c.extents.size(); ++i)
            area->AttachDependentAxis(area->CreateDependentAxis(0), area->NextAxisUsage(0));
        EXPECT_EQ(area->GetLeftAxesWidth(), c.width) << c.extents.size() << " axes";
        EXPECT_EQ(area->GetRightAxesWidth(), 3);
    }
}

TEST_F(PlotAreaLayout, DataAreaAndAxesStandWhereTheBordersAndExtentsPutThem)
{
    // No dependent axes: border 5, outer margins 3, the independent axis below.
    EXPECT_EQ(plotArea->GetDataArea()->geometry(), QRectF(QPointF(8, 5), QPointF(392, 265)));
    EXPECT_EQ(plotArea->GetIndependentAxis()->geometry(), QRectF(8, 267, 384, 30));

    // Two left axes of 40 and 30 and one right axis of 20: axis 0 stands next to the data area.
    plotArea->extents = {40.0, 30.0, 20.0};
    plotArea->AttachDependentAxis(plotArea->CreateDependentAxis(0), plotArea->NextAxisUsage(0));
    plotArea->AttachDependentAxis(plotArea->CreateDependentAxis(0), plotArea->NextAxisUsage(0));
    plotArea->AttachDependentAxis(plotArea->CreateDependentAxis(0), plotArea->NextAxisUsage(1));
    const QRectF data = plotArea->GetDataArea()->geometry();
    EXPECT_EQ(data, QRectF(QPointF(5 + 3 + 70 + 2 + 1, 5), QPointF(395 - (3 + 20 + 2), 265)));
    EXPECT_EQ(plotArea->GetLeftAxis(0)->geometry(), QRectF(data.left() - 2 - 40, 5, 40, 260));
    EXPECT_EQ(plotArea->GetLeftAxis(1)->geometry(),
              QRectF(data.left() - 2 - 40 - 1 - 30, 5, 30, 260));
    EXPECT_EQ(plotArea->GetRightAxis(0)->geometry(), QRectF(data.right() + 2, 5, 20, 260));
    EXPECT_TRUE(plotArea->GetRightAxis(0)->GetRightSide());
    EXPECT_FALSE(plotArea->GetLeftAxis(0)->GetRightSide());
}

TEST_F(PlotAreaLayout, HidingTheIndependentAxisGivesTheFullHeightOnce)
{
    const int before = plotArea->layouts;
    plotArea->SetShowIndependentAxis(false);
    EXPECT_EQ(plotArea->GetDataArea()->geometry(), QRectF(QPointF(8, 5), QPointF(392, 295)));
    EXPECT_FALSE(plotArea->GetIndependentAxis()->isVisible());
    const int after = plotArea->layouts;
    EXPECT_GT(after, before);

    // The same value again changes nothing and lays nothing out.
    plotArea->SetShowIndependentAxis(false);
    EXPECT_EQ(plotArea->layouts, after);
    plotArea->SetShowIndependentAxis(true);
    EXPECT_EQ(plotArea->GetDataArea()->geometry().bottom(), 265);
}

TEST_F(PlotAreaLayout, AnOwnerThatLaysOutGivesTheHorizontalMarginsAlone)
{
    plotArea->extents = {40.0};
    plotArea->AttachDependentAxis(plotArea->CreateDependentAxis(0), plotArea->NextAxisUsage(0));
    plotArea->SetLaysOutItself(false);

    // A change of the children asks the owner instead of laying out.
    owner.notices.clear();
    plotArea->SetShowIndependentAxis(false);
    EXPECT_EQ(owner.notices, QStringList{"layout requested"});

    plotArea->LayoutDataArea();
    EXPECT_EQ(plotArea->GetDataArea()->geometry(), QRectF(QPointF(0, 5), QPointF(400, 295)));
    owner.hasMargins = true;
    owner.leftMargin = 60.0;
    owner.rightMargin = 12.5;
    plotArea->LayoutDataArea();
    EXPECT_EQ(plotArea->GetDataArea()->geometry(), QRectF(QPointF(60, 5), QPointF(387.5, 295)));
    EXPECT_EQ(plotArea->GetLeftAxis(0)->geometry(), QRectF(18, 5, 40, 290));

    // The extent of an axis goes to the owner too.
    EXPECT_FALSE(plotArea->OnExtentGrew(plotArea->GetLeftAxis(0), 1.0));
}

TEST_F(PlotAreaLayout, InstanceNumbersFollowEachOther)
{
    RecordingOwner other;
    auto first = MakePlotArea(&other);
    auto second = MakePlotArea(&other);
    EXPECT_EQ(second->GetInstanceNumber(), first->GetInstanceNumber() + 1);
    EXPECT_EQ(first->GetOwnerNumber(), first->GetInstanceNumber());
    EXPECT_EQ(first->GetIndependentSourceName(),
              QStringLiteral("Uninitialized Independent Source"));
}

TEST_F(PlotAreaLayout, TheHoverHighlightIsPaintedOnlyInAToolsModeAndNotOverAHighlightedAxis)
{
    plotArea->extents = {40.0};
    plotArea->AttachDependentAxis(plotArea->CreateDependentAxis(0), plotArea->NextAxisUsage(0));
    owner.highlightOnHover = true;
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    scene.sendEvent(plotArea.get(), &enter);
    ASSERT_TRUE(plotArea->IsHovered());

    // Normal mode: the plot area draws nothing of its own at its inner edge.
    const QColor white(Qt::white);
    EXPECT_EQ(Render().pixelColor(200, 4), white);

    owner.interactionMode = 1;
    const QImage highlighted = Render();
    // The dotted dark red frame 3 pixels in, over a light yellow fill.
    int reddish = 0;
    for (int x = 10; x < 390; ++x) {
        const QColor pixel = highlighted.pixelColor(x, 3);
        if (pixel.red() > pixel.blue() + 40)
            ++reddish;
    }
    EXPECT_GT(reddish, 50);
    const QColor fill = highlighted.pixelColor(6, 150);
    EXPECT_GT(fill.red(), fill.blue());
    EXPECT_NE(fill, white);

    QGraphicsSceneHoverEvent axisEnter(QEvent::GraphicsSceneHoverEnter);
    scene.sendEvent(plotArea->GetLeftAxis(0), &axisEnter);
    ASSERT_TRUE(plotArea->AnyAxisHighlighted());
    EXPECT_EQ(Render().pixelColor(200, 4), white);
}

} // namespace
} // namespace PlotAreaTest
