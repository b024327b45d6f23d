// What a graph shows follows what it holds, as a user meets it on the solution bench: the
// axes after the caption names another measurement, and the coordinates box after a recording
// stops, on every line it shows, whatever the captions.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/pages/display_tools.h"
#include "data/repository/data_repository.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/render/render_set.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/shell/analysis_bench_fixture.h"
#include "tests/app/shell/data_set_values.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

using namespace ShellTest;

namespace {

class AxesFollowData : public AnalysisBenchFixture {
protected:
    // Every curve the main graph shows lies within its axes and spans at least a quarter of
    // their height: it is not lost in a scale made for other values.
    static ::testing::AssertionResult ShownFillingTheAxes(SpectrometerLineGraph* graph)
    {
        const ::testing::AssertionResult within = CurvesWithinAxes(graph);
        if (!within)
            return within;
        int curves = 0;
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                const ZLinearAxis* y = renderer->GetYAxis();
                if (!renderer->isVisible() || !points || !y || points->GetCount() == 0)
                    continue;
                ++curves;
                double low = 1e300;
                double high = -1e300;
                for (int i = 0; i < points->GetCount(); ++i) {
                    ZDataValue px;
                    ZDataValue py;
                    if (points->GetPoint(i, px, py) == 0 && py.IsValid()) {
                        low = std::min(low, py.ToDouble());
                        high = std::max(high, py.ToDouble());
                    }
                }
                const double height = std::abs(y->GetMaximum() - y->GetMinimum());
                if (high - low < 0.25 * height)
                    return ::testing::AssertionFailure()
                           << "a curve of " << low << ".." << high << " under an axis of "
                           << y->GetMinimum() << ".." << y->GetMaximum();
            }
        }
        if (curves == 0)
            return ::testing::AssertionFailure() << "no curve shown";
        return ::testing::AssertionSuccess();
    }

    // The wavelength typed into the box's entry line and entered with Return, as a user reads
    // a value; the tool, null when the page has none.
    SpecCoordinatesTool* ReadAt(SpectrometerView* view, const QString& nm)
    {
        SpecCoordinatesTool* tool = PageTool(view);
        if (!tool || !tool->LineRenderer())
            return nullptr;
        TypeWavelength(view, tool, nm);
        return tool;
    }

    // Where the curve of the run is drawn on the axis at a point: the run's data of the axis'
    // measurement as the graph reads it; NaN when the graph draws none.
    static double DrawnValue(SpectrometerLineGraph* graph, const ZLinearAxis* axis,
                             ZData::ZRunNumber run, int index)
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                const ZDataToken token = renderer->GetDataToken();
                ZData::IDataMeasurement* measurement = repository->FindMeasurement(token.EUID());
                ZData::IDataInfo* info =
                    measurement ? measurement->GetDataSetInfo(token.DataSetID()) : nullptr;
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                ZDataValue x;
                ZDataValue y;
                if (token.EUID() != axis->CurrentDataToken().EUID() || !info ||
                    info->GetDataGroupNumber() != qint32(run) || !points ||
                    points->GetPoint(index, x, y) != 0 || !y.IsValid())
                    continue;
                return y.ToDouble();
            }
        }
        return std::nan("");
    }

    // Each value line of the box (after the independent value's) gives, to its three
    // decimals, where the run's curve on the axis it belongs to (left first) is drawn at the
    // box's point.
    static ::testing::AssertionResult ReadOutIsDrawn(SpectrometerLineGraph* graph,
                                                     SpecCoordinatesTool* tool,
                                                     ZData::ZRunNumber run)
    {
        ZPlotArea* area = graph->GetPlotArea();
        QList<ZLinearAxis*> axes = area->LeftAxes().mid(0, 1);
        axes += area->RightAxes().mid(0, 1);
        const QStringList lines = tool->ReadOutLines();
        if (lines.size() != axes.size() + 1)
            return ::testing::AssertionFailure()
                   << lines.join(" | ").toStdString() << " for " << axes.size() << " axes";
        for (int i = 0; i < axes.size(); ++i) {
            const QString line = lines.at(i + 1);
            bool ok = false;
            const double shown =
                line.section(QStringLiteral(": "), 1).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
            const double drawn = DrawnValue(graph, axes.at(i), run, tool->PointIndex());
            if (!ok || !(std::abs(shown - drawn) <= 0.0005 + 1e-9 * std::abs(drawn)))
                return ::testing::AssertionFailure()
                       << "\"" << line.toStdString() << "\" at " << tool->Point().x()
                       << ", the run is drawn at " << drawn;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(AxesFollowData, TheAxesFollowTheMeasurementTheCaptionNames)
{
    ASSERT_TRUE(StartAndCalibrate());
    // The dye passes 12 % of the light at its band: as transmittance the run lies far above
    // the absorbance's scale.
    RecordDye("dye 0.9");
    SpectrometerView* view = SolutionView();
    ZRenderSetAggregator* statistics = view->MainGraph()->GetPlotArea()->GetAggregator();
    // Transmittance, then absorbance again.
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        ClickItem(view, view->MainGraph()->DependentSelector());
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            return statistics->PendingStatistics() == 0 &&
                   ShownFillingTheAxes(view->MainGraph());
        })) << ShownFillingTheAxes(view->MainGraph()).message();
    }
}

TEST_F(AxesFollowData, TheMarkerStandsOnTheRunInTheMeasurementTheCaptionNames)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber run = RecordDye("dye 0.9");
    SpectrometerView* view = SolutionView();
    SpectrometerLineGraph* graph = view->MainGraph();
    SpecCoordinatesTool* tool = ReadAt(view, QStringLiteral("520"));
    ASSERT_NE(tool, nullptr);
    ZRenderSetAggregator* statistics = graph->GetPlotArea()->GetAggregator();
    // The marker's place, in the units of the axis it is drawn against, is the run's point on
    // the first left axis.
    const auto onTheRun = [&]() -> ::testing::AssertionResult {
        const double drawn =
            DrawnValue(graph, graph->GetPlotArea()->GetLeftAxis(0), run, tool->PointIndex());
        const QPointF marker = tool->Annotation()->GetBoxCenterInUnits();
        if (std::abs(marker.y() - drawn) <= 1e-6 * std::max(1.0, std::abs(drawn)) &&
            std::abs(marker.x() - tool->Point().x()) <= 1e-6 * tool->Point().x())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the marker stands at " << marker.x() << ", "
                                             << marker.y() << "; the run is drawn at "
                                             << tool->Point().x() << ", " << drawn;
    };
    // Transmittance and back, with the other measurement on its own axis, then alone.
    Window()->DisplayTools()->DualAxesButton()->click();
    for (int click = 0; click < 4; ++click) {
        SCOPED_TRACE(click);
        if (click == 2)
            Window()->DisplayTools()->DualAxesButton()->click();
        ClickItem(view, graph->DependentSelector());
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return statistics->PendingStatistics() == 0 && bool(onTheRun()); }))
            << onTheRun().message();
    }
}

TEST_F(AxesFollowData, TheGuideLinesCrossAtTheMarkerOfATypedWavelength)
{
    ASSERT_TRUE(StartAndCalibrate());
    RecordDye();
    SpectrometerView* view = SolutionView();
    // The box's first wavelength, and one far from it.
    for (const char* nm : {"520", "430"}) {
        SCOPED_TRACE(nm);
        SpecCoordinatesTool* tool = ReadAt(view, QString::fromLatin1(nm));
        ASSERT_NE(tool, nullptr);
        ASSERT_NEAR(tool->Point().x(), QString::fromLatin1(nm).toDouble(), 0.2);
        const QPointF marker = tool->Marker()->geometry().center();
        EXPECT_TRUE(tool->AreGuideLinesShown());
        EXPECT_DOUBLE_EQ(tool->VerticalGuideLine().x1(), marker.x());
        EXPECT_DOUBLE_EQ(tool->VerticalGuideLine().x2(), marker.x());
        EXPECT_DOUBLE_EQ(tool->HorizontalGuideLine().y1(), marker.y());
        EXPECT_DOUBLE_EQ(tool->HorizontalGuideLine().y2(), marker.y());
        // Painted where they are: the tool's own area holds them.
        const QRectF painted = tool->mapRectToParent(tool->boundingRect());
        for (const QLineF& line : {tool->VerticalGuideLine(), tool->HorizontalGuideLine()}) {
            EXPECT_TRUE(painted.adjusted(-1, -1, 1, 1).contains(line.p1()) &&
                        painted.adjusted(-1, -1, 1, 1).contains(line.p2()))
                << line.x1() << "," << line.y1() << " " << line.x2() << "," << line.y2()
                << " outside " << painted.x() << "," << painted.y() << " " << painted.width()
                << "x" << painted.height();
        }
        // With the box across the horizontal line, beside the marker, the line stops at the
        // box's border instead of running through its text.
        ZSmartToolBox* box = tool->ReadOutBox();
        const QRectF before = box->mapRectToParent(box->boundingRect());
        const QPointF across(marker.x() + 40.0 - before.left(),
                             marker.y() - before.center().y());
        box->setPos(box->pos() + across);
        const QRectF readOut = tool->mapRectFromItem(box, box->boundingRect());
        QImage image(painted.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.translate(-tool->boundingRect().topLeft());
            QStyleOptionGraphicsItem option;
            static_cast<QGraphicsItem*>(tool)->paint(&painter, &option, nullptr);
        }
        const auto linePixels = [&](const QRectF& where) {
            int count = 0;
            const QRect inside = where.translated(-tool->boundingRect().topLeft())
                                     .toAlignedRect()
                                     .intersected(image.rect());
            for (int row = inside.top(); row <= inside.bottom(); ++row)
                for (int column = inside.left(); column <= inside.right(); ++column)
                    count += qAlpha(image.pixel(column, row)) > 0 ? 1 : 0;
            return count;
        };
        const double lineY = tool->mapFromParent(QPointF(0, marker.y())).y();
        EXPECT_EQ(linePixels(readOut.adjusted(1, 1, -1, -1)), 0);
        EXPECT_GT(linePixels(QRectF(readOut.right() + 2, lineY - 2, 40, 4)), 0);
        box->setPos(box->pos() - across);
    }
}

TEST_F(AxesFollowData, TimeShowsEachRunWholeOnceItStops)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    PickSolution(SpectrometerTypes::TimePage, solution);
    ASSERT_TRUE(EnterLineOnTime(1.25, 0.05));
    const auto whole = [&] { return bool(CurvesWithinAxes(TimeView()->MainGraph())); };
    RecordTimeRun("flat 0.5", 0.5, "flat 0.6", 0.6);
    EXPECT_TRUE(TestSupport::WaitUntil(whole)) << CurvesWithinAxes(TimeView()->MainGraph()).message();
    // Longer than the first, and rising above it just before it stops.
    RecordTimeRun("flat 0.5", 0.5, "flat 1.2", 1.2, 8);
    EXPECT_TRUE(TestSupport::WaitUntil(whole)) << CurvesWithinAxes(TimeView()->MainGraph()).message();

    // Shown as concentration, saved, opened again, and a third run.
    ASSERT_TRUE(ChooseCaption(StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME)));
    const QString path = folder.FilePath(QStringLiteral("time.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
    ASSERT_TRUE(OpenAfresh(path));
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    RecordTimeRun("flat 0.4", 0.4, "flat 1.4", 1.4, 8);
    EXPECT_TRUE(TestSupport::WaitUntil(whole)) << CurvesWithinAxes(TimeView()->MainGraph()).message();
}

struct ReadOutCase {
    const char* what;
    int page;
    int tab;
    // Clicks on the caption before the recording.
    int captionClicks;
    bool secondAxis;
};

class ReadOutAfterStop : public AxesFollowData,
                         public ::testing::WithParamInterface<ReadOutCase> {
protected:
    // The cuvette filled with a flat absorbance until the run being recorded shows it: in its
    // spectra, in its values over time on Time; a fluorescence tab's run until it is drawn.
    void Fill(const ReadOutCase& c, SpectrometerView* view, ZData::ZRunNumber run, double absorbance)
    {
        if (c.page == SpectrometerTypes::TimePage) {
            PutInCuvette("flat " + QByteArray::number(absorbance));
            const int before = RunValues(Controller()->AbsorbanceID(), run).size();
            EXPECT_TRUE(TestSupport::WaitUntil([&] {
                const QVector<double> values = RunValues(Controller()->AbsorbanceID(), run);
                return values.size() >= before + 2 && std::abs(values.last() - absorbance) < 0.05;
            }, 30000));
        } else if (c.tab == SpectrometerTypes::AbsorbanceTransmittanceTab) {
            FillCuvette(absorbance);
        } else {
            PutInCuvette("flat " + QByteArray::number(absorbance));
            EXPECT_NE(ShownRenderer(view), nullptr);
        }
    }
};

TEST_P(ReadOutAfterStop, EveryLineOfTheBoxIsWhereTheRunIsDrawn)
{
    const ReadOutCase& c = GetParam();
    ASSERT_TRUE(StartAndCalibrate());
    const bool time = c.page == SpectrometerTypes::TimePage;
    if (time) {
        const ZData::ZRunNumber solution = RecordDye();
        ASSERT_TRUE(
            AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
        PickSolution(c.page, solution);
    } else {
        ShowTab(c.page, c.tab);
    }
    SpectrometerView* view = Tab(c.page, c.tab)->View();
    for (int click = 0; click < c.captionClicks; ++click)
        ClickItem(view, view->MainGraph()->DependentSelector());
    if (c.secondAxis)
        Window()->DisplayTools()->DualAxesButton()->click();
    // Time reads its newest value in the monitor's box; the other pages where a wavelength is
    // typed into the page's box.
    if (time)
        Window()->DisplayTools()->MonitorButton()->click();
    const ZData::ZRunNumber run = StartRecording();
    Fill(c, view, run, 0.3);
    SpecCoordinatesTool* tool =
        time ? view->MainGraph()->MonitorTool() : ReadAt(view, QStringLiteral("520"));
    ASSERT_NE(tool, nullptr);
    // Another content while the box reads on, and the recording stopped at once.
    Fill(c, view, run, 0.6);
    StopRecording();
    ASSERT_TRUE(Activate());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return bool(ReadOutIsDrawn(view->MainGraph(), tool, run)); }))
        << ReadOutIsDrawn(view->MainGraph(), tool, run).message();
}

const ReadOutCase kReadOutCases[] = {
    {"absorbance_beside_transmittance", SpectrometerTypes::AnalyzeSolutionPage,
     SpectrometerTypes::AbsorbanceTransmittanceTab, 0, true},
    {"transmittance_beside_absorbance", SpectrometerTypes::AnalyzeSolutionPage,
     SpectrometerTypes::AbsorbanceTransmittanceTab, 1, true},
    {"transmittance_alone", SpectrometerTypes::AnalyzeSolutionPage,
     SpectrometerTypes::AbsorbanceTransmittanceTab, 1, false},
    {"fluorescence_405", SpectrometerTypes::AnalyzeSolutionPage,
     SpectrometerTypes::Fluorescence405Tab, 0, false},
    {"fluorescence_500", SpectrometerTypes::AnalyzeSolutionPage,
     SpectrometerTypes::Fluorescence500Tab, 0, false},
    {"time_absorbance", SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab,
     0, false},
    {"time_transmittance", SpectrometerTypes::TimePage,
     SpectrometerTypes::AbsorbanceTransmittanceTab, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Captions, ReadOutAfterStop, ::testing::ValuesIn(kReadOutCases),
                         [](const ::testing::TestParamInfo<ReadOutCase>& info) {
                             return std::string(info.param.what);
                         });

} // namespace
