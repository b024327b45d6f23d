// Every caption on every page draws its data: whichever measurement the main graph's caption
// names (absorbance, transmittance, concentration, a fluorescence tab's intensity), switched while
// the run records and after Stop, the main graph and the live-scan inset draw every point within
// their axes, what comes after the switch too, and the inset's curve clear of its wavelength
// label. Scale to Fit pressed while the run records fits what is shown at that moment, under each
// caption; on Time the axes then take in each new point as it comes.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/render/render_set.h"
#include "tests/app/graphs/line_graph_request_log.h"
#include "tests/app/shell/every_page_fixture.h"

#include <algorithm>
#include <limits>
#include <sstream>

using namespace ShellTest;

namespace {

class EveryCaptionDraws : public EveryPageFixture {
protected:
    // The labels of the graph's wavelength markers, in scene coordinates.
    static QVector<QRectF> MarkerLabels(SpectrometerLineGraph* graph)
    {
        QVector<SpecSingleValueRenderer*> markers{graph->GetPlotArea()->GetValueMarker()};
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets())
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers())
                if (auto* spectrum = dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer))
                    markers.append(spectrum->GetMarker());
        QVector<QRectF> labels;
        for (SpecSingleValueRenderer* marker : markers)
            if (marker && marker->isVisible() && !marker->LabelBox().isEmpty())
                labels.append(marker->mapRectToScene(marker->LabelBox()));
        return labels;
    }
    // Every point the graph's shown curves hold lies within its axes, none under a marker's
    // label; a graph that must show a curve shows one.
    static ::testing::AssertionResult DrawsItsData(SpectrometerLineGraph* graph, bool mustShow)
    {
        if (::testing::AssertionResult within = CurvesWithinAxes(graph); !within)
            return within;
        const QVector<QRectF> labels = MarkerLabels(graph);
        ZDataArea* area = graph->GetPlotArea()->GetDataArea();
        int shown = 0;
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                if (!renderer->isVisible() || !points || !renderer->GetXAxis() ||
                    !renderer->GetYAxis())
                    continue;
                shown += points->GetCount() > 1 ? 1 : 0;
                for (int i = 0; i < points->GetCount(); ++i) {
                    ZDataValue x;
                    ZDataValue y;
                    if (points->GetPoint(i, x, y) != 0 || !x.IsValid() || !y.IsValid())
                        continue;
                    const QPointF at =
                        area->mapToScene(QPointF(renderer->GetXAxis()->ValueToPixel(x.ToDouble()),
                                                 renderer->GetYAxis()->ValueToPixel(y.ToDouble())));
                    for (const QRectF& label : labels)
                        if (label.contains(at))
                            return ::testing::AssertionFailure()
                                   << "(" << x.ToDouble() << ", " << y.ToDouble()
                                   << ") drawn under the marker's label";
                }
            }
        }
        if (mustShow && shown == 0)
            return ::testing::AssertionFailure() << "no curve drawn";
        return ::testing::AssertionSuccess();
    }
    // The main graph's caption shows its words as drawn on screen: the pill holds the text's
    // ink, not only its frame.
    static ::testing::AssertionResult CaptionShowsItsWords(SpectrometerView* view)
    {
        ZDataSelectorGraphicsItem* selector = view->MainGraph()->DependentSelector();
        if (!selector || !selector->isVisible())
            return ::testing::AssertionSuccess();
        const QString words = Caption(view);
        if (words.isEmpty())
            return ::testing::AssertionFailure() << "the caption holds no text";
        const QImage shot = view->viewport()->grab().toImage();
        const QRect area =
            view->mapFromScene(selector->mapRectToScene(selector->TextLineRect()))
                .boundingRect()
                .adjusted(3, 3, -3, -3)
                .intersected(shot.rect());
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ink += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
        if (ink < 20)
            return ::testing::AssertionFailure()
                   << "the caption \"" << words.toStdString() << "\" draws " << ink
                   << " dark pixels in " << area.width() << "x" << area.height() << " at "
                   << area.x() << "," << area.y() << " (selector " << selector->size().width()
                   << "x" << selector->size().height() << ")";
        return ::testing::AssertionSuccess();
    }
    // The main graph and the inset.
    ::testing::AssertionResult EveryGraphDraws(SpectrometerView* view, bool insetMustShow)
    {
        if (::testing::AssertionResult caption = CaptionShowsItsWords(view); !caption)
            return caption;
        if (::testing::AssertionResult main = DrawsItsData(view->MainGraph(), !OnConcentration());
            !main)
            return ::testing::AssertionFailure() << "main graph: " << main.message();
        SpectrometerLineGraph* inset = view->InsetGraph();
        if (!inset || !inset->isVisible())
            return ::testing::AssertionSuccess();
        if (::testing::AssertionResult drawn = DrawsItsData(inset, insetMustShow); !drawn)
            return ::testing::AssertionFailure() << "inset: " << drawn.message();
        return ::testing::AssertionSuccess();
    }
    // Scale to Fit pressed: once every render set has answered, the main graph's axes hold the
    // points its curves show at that moment (a scan or a value more may have come since), with
    // no more room about them than the margins a fit keeps: the points span most of each axis.
    ::testing::AssertionResult ScaleToFitFits(SpectrometerView* view)
    {
        SpectrometerLineGraph* graph = view->MainGraph();
        ZRenderSetAggregator* statistics = graph->GetPlotArea()->GetAggregator();
        {
            LineGraphRequestLog requests(graph);
            Window()->DisplayTools()->ScaleButton()->click();
            if (!TestSupport::WaitUntil([&] {
                    return requests.Names().contains(QStringLiteral("StartStatisticsRequest")) &&
                           statistics->PendingStatistics() == 0;
                }))
                return ::testing::AssertionFailure() << "Scale to Fit never finished";
        }
        ZLinearAxis* xAxis = graph->GetPlotArea()->GetIndependentAxis();
        ZLinearAxis* yAxis = graph->GetPlotArea()->GetLeftAxis(0);
        constexpr double largest = std::numeric_limits<double>::max();
        double xLow = largest, xHigh = -largest, yLow = largest, yHigh = -largest;
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                if (!renderer->isVisible() || !points || renderer->GetYAxis() != yAxis)
                    continue;
                for (const QPointF& point : BundlePoints(renderer->GetBundle())) {
                    xLow = std::min(xLow, point.x());
                    xHigh = std::max(xHigh, point.x());
                    yLow = std::min(yLow, point.y());
                    yHigh = std::max(yHigh, point.y());
                }
            }
        }
        if (xLow > xHigh)
            return ::testing::AssertionFailure() << "no point shown";
        const auto fits = [](const char* name, const ZLinearAxis* axis, double low,
                             double high) -> ::testing::AssertionResult {
            const double lowest = std::min(axis->GetMinimum(), axis->GetMaximum());
            const double highest = std::max(axis->GetMinimum(), axis->GetMaximum());
            const double span = highest - lowest;
            const double slack = 0.02 * span;
            if (lowest <= low + slack && highest >= high - slack && high - low >= 0.6 * span)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << name << " axis " << lowest << ".." << highest
                                                 << " for points " << low << ".." << high;
        };
        if (::testing::AssertionResult x = fits("x", xAxis, xLow, xHigh); !x)
            return x;
        return fits("y", yAxis, yLow, yHigh);
    }
    // Once the program has settled, as a user looks: drawn. A run's end rebuilds the curves on
    // the event loop, which a busy machine reaches late: the wait is generous.
    ::testing::AssertionResult Settled(SpectrometerView* view, bool insetMustShow)
    {
        TestSupport::WaitUntil(
            [&] {
                view->viewport()->grab();
                return bool(EveryGraphDraws(view, insetMustShow));
            },
            20000);
        return EveryGraphDraws(view, insetMustShow);
    }
};

TEST_P(EveryCaptionDraws, AfterStopInANewRunAndWhileRecording)
{
    ASSERT_TRUE(SetUpPage());
    SpectrometerView* view = CaseView();
    const int captions = CaptionCount(view);
    // On Concentration, standards kept into the table: points to draw after Stop.
    const QVector<QPair<QString, double>> standards{{QStringLiteral("0.2"), 0.3},
                                                    {QStringLiteral("0.6"), 0.8}};
    if (OnConcentration()) {
        for (int row = 0; row < standards.size(); ++row)
            TypeIntoCell(view->KnownTable(), row, 0, standards[row].first);
    }
    // A run under the caption shown, drawn while it records; then each caption after Stop.
    ZData::ZRunNumber run = StartRecording();
    Fill(run, 0.675);
    for (int row = 0; OnConcentration() && row < standards.size(); ++row) {
        Fill(run, standards[row].second);
        KeepInto(view, view->KnownTable(), row);
    }
    {
        SCOPED_TRACE("the first run, " + Caption(view).toStdString());
        EXPECT_TRUE(Settled(view, true)) << Settled(view, true).message();
    }
    // On Concentration, Scale to Fit while the run records fits the kept standards, under each
    // caption in turn, back to the first (the bench keeps none on a fluorescence tab: there is
    // nothing to fit there).
    if (OnConcentration() && Absorbance()) {
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return int(DrawnPoints(view).size()) >= int(standards.size()); }));
        for (int caption = 0; caption < captions; ++caption) {
            SCOPED_TRACE("Scale to Fit while recording, " + Caption(view).toStdString());
            if (caption > 0) {
                EXPECT_TRUE(Settled(view, true)) << Settled(view, true).message();
            }
            // A caption shown while the run records draws the standards in its own quantity on
            // the event loop, which a busy machine reaches late: Scale to Fit is pressed once
            // they are drawn, as a user presses it on what the graph shows.
            EXPECT_TRUE(TestSupport::WaitUntil(
                [&] { return int(DrawnPoints(view).size()) >= int(standards.size()); }))
                << "the kept standards are never drawn";
            const ::testing::AssertionResult fits = ScaleToFitFits(view);
            EXPECT_TRUE(fits) << fits.message();
            NextCaption(view);
        }
    }
    StopRecording();
    ASSERT_TRUE(Activate());
    for (int caption = 0; caption < captions; ++caption) {
        SCOPED_TRACE("after Stop, " + Caption(view).toStdString());
        EXPECT_TRUE(Settled(view, true)) << Settled(view, true).message();
        if (caption + 1 < captions)
            NextCaption(view);
    }
    // A new run under the caption shown, the last one clicked to (the first run was started
    // under the first), longer than the first and at other contents: what it records is drawn;
    // then each caption while it records, the cuvette's content changed after the switch.
    run = StartRecording();
    Fill(run, 0.3);
    Fill(run, 0.5);
    {
        SCOPED_TRACE("a new run, " + Caption(view).toStdString());
        EXPECT_TRUE(Settled(view, true)) << Settled(view, true).message();
    }
    // Under each caption, once drawn, Scale to Fit fits what is shown at that moment; on Time
    // the axes then take in the values that come after it, under the next caption.
    for (int caption = 0; caption < captions; ++caption) {
        NextCaption(view);
        SCOPED_TRACE("switched while recording, " + Caption(view).toStdString());
        const bool strong = caption % 2 == 0;
        Fill(run, strong ? 0.675 : 0.3);
        EXPECT_TRUE(Settled(view, true)) << Settled(view, true).message();
        if (!OnConcentration()) {
            const ::testing::AssertionResult fits = ScaleToFitFits(view);
            EXPECT_TRUE(fits) << "Scale to Fit while recording: " << fits.message();
        }
    }
    StopRecording();
    ASSERT_TRUE(Activate());
    SCOPED_TRACE("after the second Stop, " + Caption(view).toStdString());
    // A spectrum's axes stay as Scale to Fit left them while the run recorded, and its last
    // scans may lie a little beyond them: the user fits them again. Time's follow by themselves.
    if (!OnConcentration() && !OnTime()) {
        const ::testing::AssertionResult fits = ScaleToFitFits(view);
        EXPECT_TRUE(fits) << "Scale to Fit after Stop: " << fits.message();
    }
    EXPECT_TRUE(Settled(view, true)) << Settled(view, true).message();
}

INSTANTIATE_TEST_SUITE_P(Pages, EveryCaptionDraws, ::testing::ValuesIn(EveryPageTab()),
                         PageTabName);

} // namespace
