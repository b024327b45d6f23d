// Scale to Fit as a user presses it: on Concentration it fits the kept standards whatever the
// linear fit draws, and the fit's box stays on the plot; on Time it fits the run with the range
// box shown; picking an earlier Time run shows that run, its points and its symbol.
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_selection_tool.h"
#include "foundation/data_source_types.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/graphs/line_graph_request_log.h"
#include "tests/app/shell/analysis_bench_fixture.h"
#include "tests/app/shell/recorded_run_fixture.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cstdlib>
#include <limits>

using namespace ShellTest;

namespace {

struct Extent {
    double xLow = std::numeric_limits<double>::max();
    double xHigh = -std::numeric_limits<double>::max();
    double yLow = std::numeric_limits<double>::max();
    double yHigh = -std::numeric_limits<double>::max();
    void Add(double x, double y)
    {
        xLow = std::min(xLow, x);
        xHigh = std::max(xHigh, x);
        yLow = std::min(yLow, y);
        yHigh = std::max(yHigh, y);
    }
};

// Presses Scale to Fit and waits until the graph has asked for the statistics and every render
// set has answered.
::testing::AssertionResult PressScaleToFitIn(MainWindow* window, SpectrometerView* view)
{
    LineGraphRequestLog requests(view->MainGraph());
    window->DisplayTools()->ScaleButton()->click();
    ZRenderSetAggregator* statistics = view->MainGraph()->GetPlotArea()->GetAggregator();
    if (!TestSupport::WaitUntil([&] {
            return requests.Names().contains(QStringLiteral("StartStatisticsRequest")) &&
                   statistics->PendingStatistics() == 0;
        }))
        return ::testing::AssertionFailure() << "Scale to Fit never finished";
    return ::testing::AssertionSuccess();
}

// The points the renderer of that data set reads.
Extent DrawnExtent(SpectrometerLineGraph* graph, const QUuid& dataSetId)
{
    Extent extent;
    SpectrometerTwoDimensionDataRender* renderer = graph->FindRunRenderer(dataSetId);
    auto* points = renderer ? dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle()) : nullptr;
    for (int i = 0; points && i < points->GetCount(); ++i) {
        ZDataValue x;
        ZDataValue y;
        if (points->GetPoint(i, x, y) == 0 && x.IsValid() && y.IsValid())
            extent.Add(x.ToDouble(), y.ToDouble());
    }
    return extent;
}

// The pixels of an item painted alone whose colour is within a few steps of the colour.
int PixelsOfColour(QGraphicsItem* item, QRgb colour)
{
    const QRectF bounds = item->boundingRect();
    QImage image(bounds.size().toSize() + QSize(1, 1), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.translate(-bounds.topLeft());
        QStyleOptionGraphicsItem option;
        option.rect = bounds.toRect();
        option.exposedRect = bounds;
        item->paint(&painter, &option, nullptr);
    }
    const auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
    int count = 0;
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            const QRgb pixel = image.pixel(column, row);
            if (near(qRed(pixel), qRed(colour)) && near(qGreen(pixel), qGreen(colour)) &&
                near(qBlue(pixel), qBlue(colour)))
                ++count;
        }
    }
    return count;
}

class ScaleToFit : public AnalysisBenchFixture {
protected:
    void PickEarlierTimeRun(bool reopen);
    ::testing::AssertionResult PressScaleToFit(SpectrometerView* view)
    {
        return PressScaleToFitIn(Window(), view);
    }
    // The axes fit the data: each holds the data's extent and adds no more than a tenth of the
    // data's span (or of the axis' own span, for data without one) beyond it on either side.
    static ::testing::AssertionResult Fits(SpectrometerLineGraph* graph, const Extent& data)
    {
        ZLinearAxis* x = graph->GetPlotArea()->GetIndependentAxis();
        ZLinearAxis* y = graph->GetPlotArea()->GetLeftAxis(0);
        const auto fits = [](const char* name, ZLinearAxis* axis, double low, double high)
            -> ::testing::AssertionResult {
            const double lowest = axis->GetMinimum();
            const double highest = axis->GetMaximum();
            const double room = 0.1 * (high > low ? high - low : highest - lowest);
            if (lowest <= low && highest >= high && lowest >= low - room && highest <= high + room)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << name << " axis " << lowest << ".." << highest
                                                 << " for data " << low << ".." << high;
        };
        if (::testing::AssertionResult result = fits("x", x, data.xLow, data.xHigh); !result)
            return result;
        return fits("y", y, data.yLow, data.yHigh);
    }
};

// After a linear fit, Scale to Fit fits the standards, not the line drawn through and beyond
// them; the fit's box stays whole on the plot, and a second press changes nothing.
TEST_F(ScaleToFit, ConcentrationFitsTheStandardsAndKeepsTheFitBoxOnThePlot)
{
    PrepareSolution();
    ASSERT_FALSE(HasFailure());
    const QVector<double> standards = {0.3, 0.55, 0.8};
    KeepStandards(standards, std::nan(""));
    SpectrometerView* view = ConcentrationView();
    SpecLinearCurveFit* fit = ShowLinearFit(view);
    ASSERT_NE(fit, nullptr);
    // The points as the table holds them: the typed concentration beside the kept absorbance.
    Extent data;
    for (int row = 0; row < standards.size(); ++row)
        data.Add(CellNumber(view->KnownTable(), row, 0), CellNumber(view->KnownTable(), row, 1));
    ASSERT_LT(data.xHigh, 1.0);

    SpectrometerLineGraph* graph = view->MainGraph();
    ZDataArea* area = graph->GetPlotArea()->GetDataArea();
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(PressScaleToFit(view));
        EXPECT_TRUE(Fits(graph, data));
        SpectrometerLinearFitAnnotation* box = fit->Annotation();
        ASSERT_NE(box, nullptr);
        ZSmartToolBox* main = box->Annotation()->MainBox();
        ZSmartToolBox* anchor = box->Annotation()->AnchorBox();
        EXPECT_TRUE(main->isVisible());
        EXPECT_TRUE(anchor->isVisible());
        const QRectF inside = area->sceneBoundingRect();
        const QRectF shown = main->sceneBoundingRect();
        EXPECT_TRUE(inside.contains(shown))
            << shown.left() << "," << shown.top() << " " << shown.width() << "x" << shown.height()
            << " in " << inside.left() << "," << inside.top() << " " << inside.width() << "x"
            << inside.height();
        EXPECT_TRUE(inside.contains(anchor->sceneBoundingRect().center()));
    }
}

// With the range box shown over the run, Scale to Fit fits the whole run, not the box.
TEST_F(ScaleToFit, TimeFitsTheRunWithTheRangeBoxShown)
{
    const ZData::ZRunNumber solution = PrepareSolution();
    ASSERT_FALSE(HasFailure());
    Controller()->SetSolutionRunSlopeAndIntercept(solution, 1.25, 0.05,
                                                  SpectrometerTypes::SlopeInterceptEntered);
    PickSolution(SpectrometerTypes::TimePage, solution);
    SpectrometerView* view = Tab(SpectrometerTypes::TimePage, 0)->View();
    const ZData::ZRunNumber recorded = RecordTimeRun("flat 0.675", 0.675, "flat 0.3", 0.3, 3);
    ASSERT_FALSE(view->RunLegend()->Items().isEmpty());
    const QUuid run = view->RunLegend()->Items().last().dataSetId;
    SpectrometerLineGraph* graph = view->MainGraph();
    // The curve holds every point the run recorded, the last ones after the stop too.
    SpectrometerTwoDimensionDataRender* renderer = graph->FindRunRenderer(run);
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return renderer->GetBundle() &&
               renderer->GetBundle()->GetCount() ==
                   RunValues(Controller()->AbsorbanceID(), recorded).size();
    }));
    const Extent data = DrawnExtent(graph, run);
    ASSERT_GT(data.xHigh, data.xLow);

    Window()->DisplayTools()->SelectionButton()->click();
    ASSERT_NE(graph->SelectionToolFor(run), nullptr);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(PressScaleToFit(view));
        EXPECT_TRUE(Fits(graph, data));
    }
}

// Picking the first of two Time runs shows that run: its points lie on the plot and the caption
// draws its symbol, after the caption's change fitted the axes to the second run alone, in the
// document the runs were recorded in and in one opened again between them.
void ScaleToFit::PickEarlierTimeRun(bool reopen)
{
    const ZData::ZRunNumber solution = PrepareSolution();
    ASSERT_FALSE(HasFailure());
    Controller()->SetSolutionRunSlopeAndIntercept(solution, 1.25, 0.05,
                                                  SpectrometerTypes::SlopeInterceptEntered);
    PickSolution(SpectrometerTypes::TimePage, solution);
    RecordTimeRun("flat 0.675", 0.675, "flat 0.3", 0.3, 3);
    if (reopen) {
        ASSERT_TRUE(SaveAndReopen(QStringLiteral("time.lmx")));
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    }
    RecordTimeRun("flat 2.2", 2.2, "flat 1.6", 1.6, 3);
    SpectrometerView* view = Tab(SpectrometerTypes::TimePage, 0)->View();
    SpectrometerLineGraph* graph = view->MainGraph();
    const QList<SpectrometerRunLegend::RunItem> runs = view->RunLegend()->Items();
    ASSERT_EQ(runs.size(), 2);
    ZRenderSetAggregator* statistics = graph->GetPlotArea()->GetAggregator();
    ZLinearAxis* x = graph->GetPlotArea()->GetIndependentAxis();
    ZLinearAxis* y = graph->GetPlotArea()->GetLeftAxis(0);

    // The caption switched to transmittance: the axes are fitted to the second run alone, far
    // from every point of the first.
    ClickItem(view, graph->DependentSelector());
    const QUuid shown = graph->GetAxisToken(true).EUID();
    ASSERT_EQ(shown, Controller()->TransmittanceID());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return statistics->PendingStatistics() == 0; }));
    const QString caption = graph->DependentSelector()->Text();
    const QVector<double> first = RunValues(shown, ZData::ZRunNumber(runs.at(0).runNumber));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(std::none_of(first.begin(), first.end(), [&](double value) {
        return value >= y->GetMinimum() && value <= y->GetMaximum();
    })) << y->GetMinimum() << ".." << y->GetMaximum();

    for (int index : {0, 1, 0}) {
        SCOPED_TRACE(index);
        view->RunLegend()->SetActiveItem(index, false);
        const QUuid run = runs.at(index).dataSetId;
        SpectrometerTwoDimensionDataRender* renderer = graph->FindRunRenderer(run);
        ASSERT_NE(renderer, nullptr);
        const int count = RunValues(shown, ZData::ZRunNumber(runs.at(index).runNumber)).size();
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return renderer->isVisible() && renderer->GetBundle() &&
                   renderer->GetBundle()->GetCount() == count &&
                   statistics->PendingStatistics() == 0;
        }));
        // The run's points lie on the plot.
        const Extent data = DrawnExtent(graph, run);
        ASSERT_LE(data.xLow, data.xHigh);
        EXPECT_LE(x->GetMinimum(), data.xLow);
        EXPECT_GE(x->GetMaximum(), data.xHigh);
        EXPECT_LE(y->GetMinimum(), data.yLow);
        EXPECT_GE(y->GetMaximum(), data.yHigh);
        // The caption names the same measurement and draws the symbol the run's curve and its
        // legend entry carry, not the other run's.
        EXPECT_EQ(graph->DependentSelector()->Text().toStdString(), caption.toStdString());
        ZData::IDataInfo* drawn = DataSetInfoOfToken(renderer->GetDataToken());
        ZData::IDataInfo* other = DataSetInfoOfToken(
            ZDataToken(shown, runs.at(1 - index).dataSetId, DataSourceType::SensorMeasurement, -1));
        ASSERT_TRUE(drawn && drawn->GetDataSymbol() && other && other->GetDataSymbol());
        ASSERT_NE(drawn->GetColor(), other->GetColor());
        ZData::IDataInfo* named = DataSetInfoOfToken(graph->GetAxisToken(true));
        ASSERT_TRUE(named && named->GetDataSymbol());
        EXPECT_EQ(named->GetDataSetID().toString().toStdString(), run.toString().toStdString());
        EXPECT_EQ(named->GetDataSymbol()->Shape(), drawn->GetDataSymbol()->Shape());
        EXPECT_EQ(named->GetDataSymbol()->Color(), drawn->GetDataSymbol()->Color());
        EXPECT_GT(PixelsOfColour(graph->DependentSelector(), drawn->GetColor()), 0);
        EXPECT_EQ(PixelsOfColour(graph->DependentSelector(), other->GetColor()), 0);
    }
}

TEST_F(ScaleToFit, PickingAnEarlierTimeRunBringsItsAxesBack)
{
    PickEarlierTimeRun(false);
}

TEST_F(ScaleToFit, PickingAnEarlierTimeRunOfAReopenedDocumentBringsItsAxesBack)
{
    PickEarlierTimeRun(true);
}

using LightScaleToFit = RecordedRunFixture;

// Two hydrogen runs saved and opened again: for each run picked, Scale to Fit shows its lines
// whole, up to the brightest one.
TEST_F(LightScaleToFit, EveryRunOfAReopenedDocumentIsShownWhole)
{
    ASSERT_TRUE(RecordHydrogen());
    // A reopened run's curve is refilled point by point; its extent is read once it holds the
    // whole spectrum again.
    const int wholeSpectrum = points->GetCount();
    SpectrometerController* controller = core.GetController();
    controller->RecordAction()->toggle();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return view->RunLegend()->Items().size() == 2; }));
    controller->RecordAction()->toggle();
    ASSERT_FALSE(controller->IsRecording());
    const QString path = folder.FilePath(QStringLiteral("light.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));

    core.Shutdown();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(core.OpenDocument(path));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !core.GetMainWindow()->IsPageRestorePending(); }));
    core.GetMainWindow()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    SpectrometerView* light = LightView();
    ASSERT_EQ(light->RunLegend()->Items().size(), 2);
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        light->RunLegend()->SetActiveItem(index, false);
        const QUuid run = light->RunLegend()->Items().at(index).dataSetId;
        SpectrometerTwoDimensionDataRender* shown = light->MainGraph()->FindRunRenderer(run);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return shown->isVisible() && shown->GetBundle() &&
                   shown->GetBundle()->GetCount() == wholeSpectrum;
        }));
        ASSERT_TRUE(PressScaleToFitIn(core.GetMainWindow(), light));
        ASSERT_EQ(shown->GetBundle()->GetCount(), wholeSpectrum);
        const Extent data = DrawnExtent(light->MainGraph(), run);
        ZLinearAxis* y = light->MainGraph()->GetPlotArea()->GetLeftAxis(0);
        EXPECT_LE(y->GetMinimum(), data.yLow);
        EXPECT_GE(y->GetMaximum(), data.yHigh);
        EXPECT_LE(y->GetMaximum(), data.yHigh + 0.1 * (data.yHigh - data.yLow));
    }
}

} // namespace
