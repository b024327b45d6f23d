// What a user reads lies beside the live-scan inset, never under it: on Concentration the linear
// fit's box with m, b, their uncertainties and r, on Time the monitor's read-out, each where it
// opens, at the window's own size and at a large one; and on Concentration neither the box nor
// the inset hides a standard's point or an unknown's mark, also once Scale to Fit spread them
// over the plot.
#include "app/graphs/spec_multi_value_renderer.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/render/render_set.h"
#include "tests/app/graphs/line_graph_request_log.h"
#include "tests/app/shell/kept_standards_fixture.h"

#include <algorithm>

using namespace ShellTest;

namespace {

const QSize kWindowSizes[] = {QSize(1024, 768), QSize(1600, 1000)};

class ToolsBesideTheInset : public KeptStandardsFixture {
protected:
    void ResizeWindow(const QSize& size)
    {
        Window()->resize(size);
        QCoreApplication::processEvents();
    }
    // Where the standards' points stand on the screen, each as its symbol's square.
    static QVector<QRectF> StandardSquares(SpectrometerLineGraph* graph)
    {
        QVector<QRectF> squares;
        ZDataArea* area = graph->GetPlotArea()->GetDataArea();
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                if (!renderer->isVisible() || !points)
                    continue;
                for (int i = 0; i < points->GetCount(); ++i) {
                    ZDataValue x;
                    ZDataValue y;
                    if (points->GetPoint(i, x, y) != 0 || !x.IsValid() || !y.IsValid())
                        continue;
                    const QPointF at = area->mapToScene(
                        QPointF(renderer->GetXAxis()->ValueToPixel(x.ToDouble()),
                                renderer->GetYAxis()->ValueToPixel(y.ToDouble())));
                    const double side = renderer->DataSymbolSize;
                    squares.append(QRectF(at.x() - side / 2, at.y() - side / 2, side, side));
                }
            }
        }
        return squares;
    }
    // Where the unknowns' marks stand on the screen: each typed concentration and kept
    // absorbance on the graph's axes, as a mark's square.
    static QVector<QRectF> UnknownSquares(SpectrometerLineGraph* graph)
    {
        QVector<QRectF> squares;
        ZDataArea* area = graph->GetPlotArea()->GetDataArea();
        SpectrometerTwoDimensionDataRender* standards = graph->CurrentRunRenderer();
        SpecMultiValueRenderer* unknowns = graph->GetPlotArea()->GetOverlayRenderer();
        if (!standards || !unknowns || !unknowns->isVisible())
            return squares;
        for (int i = 0; i < unknowns->PairCount(); ++i) {
            const QPointF at = area->mapToScene(
                QPointF(standards->GetXAxis()->ValueToPixel(unknowns->XValues().at(i)),
                        standards->GetYAxis()->ValueToPixel(unknowns->YValues().at(i))));
            squares.append(QRectF(at.x() - 5, at.y() - 5, 10, 10));
        }
        return squares;
    }
    // Scale to Fit pressed, and its statistics counted.
    void ScaleToFit(SpectrometerLineGraph* graph)
    {
        LineGraphRequestLog requests(graph);
        Window()->DisplayTools()->ScaleButton()->click();
        ZRenderSetAggregator* statistics = graph->GetPlotArea()->GetAggregator();
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return requests.Names().contains(QStringLiteral("StartStatisticsRequest")) &&
                   statistics->PendingStatistics() == 0;
        }));
    }
    // Neither the inset nor the box stands over any of the points.
    static void ExpectInSight(SpectrometerView* view, QGraphicsItem* box,
                              const QVector<QRectF>& points)
    {
        const QRectF inset = view->InsetGraph()->sceneBoundingRect();
        const QRectF shown = box->sceneBoundingRect();
        for (const QRectF& point : points) {
            EXPECT_FALSE(point.intersects(inset))
                << "the inset hides the point at " << point.center().x() << ","
                << point.center().y();
            EXPECT_FALSE(point.intersects(shown))
                << "the box hides the point at " << point.center().x() << ","
                << point.center().y();
        }
    }
    // The box lies whole over the graph's data, clear of the inset drawn over that data.
    static ::testing::AssertionResult Readable(SpectrometerView* view, QGraphicsItem* box)
    {
        view->viewport()->grab();
        const QRectF area =
            view->MainGraph()->GetPlotArea()->GetDataArea()->sceneBoundingRect().adjusted(-1, -1, 1,
                                                                                          1);
        const QRectF inset = view->InsetGraph()->sceneBoundingRect();
        const QRectF shown = box->sceneBoundingRect();
        if (!box->isVisible() || shown.isEmpty())
            return ::testing::AssertionFailure() << "the box is not shown";
        if (!area.contains(shown))
            return ::testing::AssertionFailure() << "the box leaves the data area";
        if (shown.intersects(inset))
            return ::testing::AssertionFailure()
                   << "the box " << shown.left() << "," << shown.top() << " " << shown.width()
                   << "x" << shown.height() << " lies under the inset " << inset.left() << ","
                   << inset.top() << " " << inset.width() << "x" << inset.height();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ToolsBesideTheInset, TheLinearFitsBoxOpensBesideTheInsetWhereverTheInsetLies)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* view = ConcentrationView();
    ASSERT_TRUE(view->InsetGraph() && view->InsetGraph()->isVisible());
    KeepStandards(view, ReadmeStandards());
    ASSERT_FALSE(HasFailure());
    for (const QSize& size : kWindowSizes) {
        SCOPED_TRACE(size.width());
        ResizeWindow(size);
        SpecLinearCurveFit* fit = ShowLinearFit(view);
        ASSERT_NE(fit, nullptr);
        SpectrometerLinearFitAnnotation* box = fit->Annotation();
        ASSERT_NE(box, nullptr);
        // Every row the user needs is in the box: m and b with their uncertainties, and r.
        CurveFitParameterWidget* rows = box->Content()->ParameterWidget();
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->ParameterRowCount(), 2);
        EXPECT_EQ(rows->ParameterRowTexts(0).size(), 4);
        EXPECT_EQ(rows->ResultRowCount(), 1);
        EXPECT_TRUE(Readable(view, box->MainBox()));
        // Closed again, with the inset dragged over the place the box opened at: the box opens
        // again beside it.
        const QRectF opened = box->MainBox()->sceneBoundingRect();
        Window()->DisplayTools()->LinearFitButton()->click();
        EXPECT_FALSE(box->MainBox()->isVisible());
        const QRectF inset = view->InsetRect();
        const QSizeF scene = view->sceneRect().size();
        view->SetInsetRect(QRectF(opened.center().x() / scene.width() - inset.width() / 2,
                                  opened.center().y() / scene.height() - inset.height() / 2,
                                  inset.width(), inset.height()));
        ASSERT_TRUE(view->InsetGraph()->sceneBoundingRect().intersects(opened));
        fit = ShowLinearFit(view);
        ASSERT_NE(fit, nullptr);
        box = fit->Annotation();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(Readable(view, box->MainBox()));
        // Closed again, to open at the next size.
        Window()->DisplayTools()->LinearFitButton()->click();
        EXPECT_FALSE(box->MainBox()->isVisible());
    }
}

TEST_F(ToolsBesideTheInset, NeitherTheFitsBoxNorTheInsetHidesAStandard)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* view = ConcentrationView();
    KeepStandards(view, ReadmeStandards());
    ASSERT_FALSE(HasFailure());
    SpecLinearCurveFit* fit = ShowLinearFit(view);
    ASSERT_NE(fit, nullptr);
    SpectrometerLineGraph* graph = view->MainGraph();
    for (const QSize& size : {QSize(1024, 768), QSize(1200, 800), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        ResizeWindow(size);
        for (int press = 0; press < 2; ++press) {
            SCOPED_TRACE(press);
            if (press == 1) {
                ASSERT_NO_FATAL_FAILURE(ScaleToFit(graph));
            }
            SpectrometerLinearFitAnnotation* box = fit->Annotation();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(Readable(view, box->MainBox()));
            const QVector<QRectF> points = StandardSquares(graph);
            ASSERT_EQ(points.size(), ReadmeStandards().size());
            ExpectInSight(view, box->MainBox(), points);
        }
    }
}

// An unknown's mark is read as a standard is: the inset dragged over it moves beside it at the
// next layout, and neither it nor the fit's box stands over the mark at any size.
TEST_F(ToolsBesideTheInset, NeitherTheFitsBoxNorTheInsetHidesAnUnknown)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* view = ConcentrationView();
    KeepStandards(view, ReadmeStandards());
    ASSERT_FALSE(HasFailure());
    StartRecording();
    PutInCuvette("dye 0.675");
    EXPECT_TRUE(KeepInto(view, view->UnknownTable(), 0, 0.675));
    StopRecording();
    ASSERT_TRUE(Activate());
    // Typed well off the line (the reading is 0.5 mol/L's), so that the mark stands apart from
    // the standards, at the right of the graph once Scale to Fit takes it in.
    TypeIntoCell(view->UnknownTable(), 0, 0, QStringLiteral("0.9"));
    SpecLinearCurveFit* fit = ShowLinearFit(view);
    ASSERT_NE(fit, nullptr);
    SpectrometerLineGraph* graph = view->MainGraph();
    ASSERT_NO_FATAL_FAILURE(ScaleToFit(graph));
    for (const QSize& size : {QSize(1200, 800), QSize(1024, 768), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        QVector<QRectF> unknown = UnknownSquares(graph);
        ASSERT_EQ(unknown.size(), 1);
        const QSizeF scene = view->sceneRect().size();
        const QRectF inset = view->InsetRect();
        view->SetInsetRect(QRectF(
            std::clamp(unknown[0].center().x() / scene.width() - inset.width() / 2, 0.0,
                       1.0 - inset.width()),
            std::clamp(unknown[0].center().y() / scene.height() - inset.height() / 2, 0.0,
                       1.0 - inset.height()),
            inset.width(), inset.height()));
        ASSERT_TRUE(view->InsetGraph()->sceneBoundingRect().intersects(unknown[0]));
        ResizeWindow(size);
        unknown = UnknownSquares(graph);
        ASSERT_EQ(unknown.size(), 1);
        EXPECT_TRUE(Readable(view, fit->Annotation()->MainBox()));
        ExpectInSight(view, fit->Annotation()->MainBox(), unknown + StandardSquares(graph));
    }
}

TEST_F(ToolsBesideTheInset, TheTimeReadOutOpensAndStaysBesideTheInset)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    PickSolution(SpectrometerTypes::TimePage, solution);
    SpectrometerView* view = Tab(SpectrometerTypes::TimePage, 0)->View();
    ASSERT_TRUE(view->InsetGraph() && view->InsetGraph()->isVisible());
    PutInCuvette("dye 0.675");
    for (const QSize& size : kWindowSizes) {
        SCOPED_TRACE(size.width());
        ResizeWindow(size);
        Window()->DisplayTools()->MonitorButton()->click();
        SpecCoordinatesTool* monitor = view->MainGraph()->MonitorTool();
        ASSERT_NE(monitor, nullptr);
        ASSERT_TRUE(monitor->IsMonitorVisible());
        EXPECT_TRUE(Readable(view, monitor->ReadOutBox()));
        // It follows a recording's newest point and stays where it can be read.
        RecordSeries(3);
        EXPECT_TRUE(Readable(view, monitor->ReadOutBox()));
        Window()->DisplayTools()->MonitorButton()->click();
        EXPECT_FALSE(monitor->IsMonitorVisible());
    }
}

} // namespace
