// Notes and coordinate markers stay on their data when the axes change, and Scale to Fit gives
// the same range however often it is pressed: a note dropped onto the dye's band, a note left
// in empty space, and the coordinates tool on the analysis wavelength, through three presses.
#include "app/graphs/spec_text_annotation_tool.h"
#include "data/bundles/data_bundle.h"
#include "foundation/data_stats_values.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/graphs/line_graph_request_log.h"
#include "tests/app/shell/solution_bench_fixture.h"

using namespace ShellTest;

namespace {

class ToolsFollowAxes : public SolutionBenchFixture {
protected:
    SpecTextAnnotationTool* AddNote(SpectrometerView* view)
    {
        Window()->DisplayTools()->AnnotationButton()->click();
        return qobject_cast<SpecTextAnnotationTool*>(view->MainGraph()->ToolList().last());
    }
    // Drags the note's anchor through the window onto a point of the data area; the anchor is
    // let go once the nearest-point search, answered from the bundle's worker, has answered
    // and, dropped near data, has found a point within `reach` units of `near` on the x axis.
    ::testing::AssertionResult DropAnchor(SpectrometerView* view, SpecTextAnnotationTool* note,
                                          const QPointF& pixel, double near = 0.0,
                                          double reach = -1.0)
    {
        ZSmartToolBox* anchor = note->Annotation()->AnchorBox();
        const QPointF from = anchor->mapToScene(anchor->rect().center());
        const QPointF to = anchor->parentItem()->mapToScene(pixel);
        MouseAt(view, QEvent::MouseButtonPress, from);
        MouseAt(view, QEvent::MouseMove, (from + to) / 2);
        MouseAt(view, QEvent::MouseMove, to);
        const ZRenderSetAggregator* searches = view->MainGraph()->GetPlotArea()->GetAggregator();
        const bool found = TestSupport::WaitUntil([&] {
            return searches->PendingNearestPoints() == 0 &&
                   (reach < 0.0 || std::abs(note->AttachedPoint().x() - near) <= reach);
        });
        MouseAt(view, QEvent::MouseButtonRelease, to);
        if (!found)
            return ::testing::AssertionFailure()
                   << "no point found near x = " << near << " (attached at "
                   << note->AttachedPoint().x() << ")";
        return ::testing::AssertionSuccess();
    }
    // Where a box's centre lies in units of the renderer's axes.
    static QPointF CentreInUnits(SpectrometerTwoDimensionDataRender* renderer, ZSmartToolBox* box)
    {
        const QPointF centre = box->geometry().center();
        return QPointF(renderer->GetXAxis()->PixelToValue(centre.x()),
                       renderer->GetYAxis()->PixelToValue(centre.y()));
    }
    // One pixel in units on each axis.
    static QPointF Pixel(SpectrometerTwoDimensionDataRender* renderer)
    {
        return QPointF(std::abs(renderer->GetXAxis()->PixelsToValueSpan(1)),
                       std::abs(renderer->GetYAxis()->PixelsToValueSpan(1)));
    }
    // Whether both inputs' statistics, as the bundle gives them to Scale to Fit, hold the data's
    // range. Their being complete is not enough: for a moment after the recording the
    // wavelength input's read complete without a range.
    static bool StatisticsSettled(ZData::IDataBundle* bundle)
    {
        for (int input = 0; bundle && input < 2; ++input) {
            ZDataStatsValues statistics;
            bundle->GetInputStatsValues(statistics, input);
            if (!statistics.complete || !statistics.values.at(0).IsValid() ||
                !statistics.values.at(1).IsValid())
                return false;
        }
        return bundle != nullptr;
    }
    struct Ranges {
        double x0, x1, y0, y1;
    };
    static Ranges RangesOf(SpectrometerTwoDimensionDataRender* renderer)
    {
        return {renderer->GetXAxis()->GetMinimum(), renderer->GetXAxis()->GetMaximum(),
                renderer->GetYAxis()->GetMinimum(), renderer->GetYAxis()->GetMaximum()};
    }
};

TEST_F(ToolsFollowAxes, NotesAndMarkersStayOnTheirDataAndScaleToFitIsSteady)
{
    ASSERT_TRUE(StartAndCalibrate());
    SpectrometerView* view = SolutionView();
    RecordDye();
    SpectrometerTwoDimensionDataRender* renderer = ShownRenderer(view);
    ASSERT_NE(renderer, nullptr);
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
    SpecCoordinatesTool* tool = PageTool(view);
    ASSERT_TRUE(AcceptWavelength(view, tool, QStringLiteral("520")));
    const QPointF marked = tool->Point();

    // A note dropped onto the band's flank at 600 nm, another in the empty upper left.
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(PointNear(points, 600.0, x, y));
    SpecTextAnnotationTool* onBand = AddNote(view);
    ASSERT_NE(onBand, nullptr);
    ASSERT_TRUE(DropAnchor(view, onBand,
                           QPointF(renderer->GetXAxis()->ValueToPixel(x) + 3,
                                   renderer->GetYAxis()->ValueToPixel(y) - 3),
                           x, 5.0));
    // It sits on a point of the band there.
    const QPointF band = CentreInUnits(renderer, onBand->Annotation()->AnchorBox());
    EXPECT_NEAR(band.x(), x, 5.0);
    ASSERT_TRUE(PointNear(points, band.x(), x, y));
    EXPECT_NEAR(band.x(), x, 1.5 * Pixel(renderer).x());
    EXPECT_NEAR(band.y(), y, 1.5 * Pixel(renderer).y());
    SpecTextAnnotationTool* free = AddNote(view);
    ASSERT_NE(free, nullptr);
    ASSERT_TRUE(DropAnchor(view, free, QPointF(renderer->GetXAxis()->ValueToPixel(380.0),
                                               renderer->GetYAxis()->ValueToPixel(3.8))));

    QList<Ranges> ranges;
    ZRenderSetAggregator* statistics = view->MainGraph()->GetPlotArea()->GetAggregator();
    ASSERT_NE(statistics, nullptr);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return StatisticsSettled(renderer->GetBundle()); }));
    for (int press = 0; press < 3; ++press) {
        // The scaling follows the statistics that the bundles compute on their workers: it is
        // done once the graph has asked for them and every render set has answered.
        LineGraphRequestLog requests(view->MainGraph());
        Window()->DisplayTools()->ScaleButton()->click();
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return requests.Names().contains(QStringLiteral("StartStatisticsRequest")) &&
                   statistics->PendingStatistics() == 0;
        })) << press;
        ranges.append(RangesOf(renderer));
        const QPointF pixel = Pixel(renderer);
        const QPointF note = CentreInUnits(renderer, onBand->Annotation()->AnchorBox());
        EXPECT_NEAR(note.x(), band.x(), 1.5 * pixel.x()) << press;
        EXPECT_NEAR(note.y(), band.y(), 1.5 * pixel.y()) << press;
        const QPointF marker = CentreInUnits(renderer, tool->Marker());
        EXPECT_NEAR(marker.x(), marked.x(), 1.5 * pixel.x()) << press;
        EXPECT_NEAR(marker.y(), marked.y(), 1.5 * pixel.y()) << press;
    }
    // The range is the data's: the note in empty space takes no part, and a second press
    // changes nothing.
    EXPECT_LT(ranges.first().y1, 1.5);
    for (int press = 1; press < ranges.size(); ++press) {
        EXPECT_DOUBLE_EQ(ranges.at(press).x0, ranges.first().x0);
        EXPECT_DOUBLE_EQ(ranges.at(press).x1, ranges.first().x1);
        EXPECT_DOUBLE_EQ(ranges.at(press).y0, ranges.first().y0);
        EXPECT_DOUBLE_EQ(ranges.at(press).y1, ranges.first().y1);
    }

    // A larger window lays the graph out again: both stay on their points.
    Window()->resize(1200, 860);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return renderer->GetXAxis()->GetAxisLength() > 700.0;
    }));
    const QPointF pixel = Pixel(renderer);
    const QPointF note = CentreInUnits(renderer, onBand->Annotation()->AnchorBox());
    EXPECT_NEAR(note.x(), band.x(), 1.5 * pixel.x());
    EXPECT_NEAR(note.y(), band.y(), 1.5 * pixel.y());
    const QPointF marker = CentreInUnits(renderer, tool->Marker());
    EXPECT_NEAR(marker.x(), marked.x(), 1.5 * pixel.x());
    EXPECT_NEAR(marker.y(), marked.y(), 1.5 * pixel.y());
}

} // namespace

// A note dragged across the band and let go in empty space stays where it was let go: the
// point it passed over is no longer its candidate, and answers that come after the drop change
// nothing.
TEST_F(ToolsFollowAxes, ANoteDraggedOverTheBandAndDroppedInEmptySpaceStaysThere)
{
    ASSERT_TRUE(StartAndCalibrate());
    SpectrometerView* view = SolutionView();
    RecordDye();
    SpectrometerTwoDimensionDataRender* renderer = ShownRenderer(view);
    ASSERT_NE(renderer, nullptr);
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(PointNear(points, 600.0, x, y));
    SpecTextAnnotationTool* note = AddNote(view);
    ASSERT_NE(note, nullptr);
    ZSmartToolBox* anchor = note->Annotation()->AnchorBox();
    const ZRenderSetAggregator* searches = view->MainGraph()->GetPlotArea()->GetAggregator();
    const auto scene = [&](double u, double v) {
        return anchor->parentItem()->mapToScene(QPointF(renderer->GetXAxis()->ValueToPixel(u),
                                                        renderer->GetYAxis()->ValueToPixel(v)));
    };
    const QPointF from = anchor->mapToScene(anchor->rect().center());
    const QPointF overBand = scene(x, y) + QPointF(3, -3);
    const QPointF empty = scene(380.0, 3.8);
    MouseAt(view, QEvent::MouseButtonPress, from);
    MouseAt(view, QEvent::MouseMove, overBand);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return searches->PendingNearestPoints() == 0 && note->IsAttached() &&
               std::abs(note->AttachedPoint().x() - x) <= 5.0;
    }));
    MouseAt(view, QEvent::MouseMove, empty);
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        return searches->PendingNearestPoints() == 0 && !note->IsAttached();
    }));
    MouseAt(view, QEvent::MouseButtonRelease, empty);
    QCoreApplication::processEvents();
    EXPECT_FALSE(note->IsAttached());
    EXPECT_FALSE(note->Annotation()->includeInAutoscale);
    const QPointF dropped = CentreInUnits(renderer, anchor);
    const QPointF pixel = Pixel(renderer);
    EXPECT_NEAR(dropped.x(), 380.0, 3 * pixel.x());
    EXPECT_NEAR(dropped.y(), 3.8, 3 * pixel.y());

    // Dragged back over the band and let go before its search answers: the late answer shows
    // no candidate marker on the dropped note.
    const QPointF start = anchor->mapToScene(anchor->rect().center());
    MouseAt(view, QEvent::MouseButtonPress, start);
    MouseAt(view, QEvent::MouseMove, overBand);
    MouseAt(view, QEvent::MouseButtonRelease, overBand);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return searches->PendingNearestPoints() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(note->Marker(), nullptr);
}

