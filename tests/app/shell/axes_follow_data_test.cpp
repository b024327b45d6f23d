// What a graph shows follows what it holds, as a user meets it on the solution bench: the
// axes after the caption names another measurement, and the coordinates box after a recording
// stops, on every line it shows, whatever the captions; what the user put on the plot stays
// where it was put when the caption changes.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/pages/display_tools.h"
#include "data/repository/data_repository.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/render/render_set.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/shell/analysis_bench_fixture.h"
#include "tests/app/shell/data_set_values.h"
#include "tests/support/graph/scene_events.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// What the user put on a plot: a read-out's marker left away from every point or dropped on
// one, or a note left where it opened or pointed at a point; where it stood when the user let
// it go (in the data area) and what it read there.
struct PutOnPlot {
    std::string what;
    SpectrometerView* view = nullptr;
    SpecCoordinatesTool* readOut = nullptr;
    SpecTextAnnotationTool* note = nullptr;
    ZData::ZRunNumber run = 0;
    // A free marker: its centre's x in the axis' values and the share of the plot's height above
    // it; a note: its box's top-left corner's share of the plot's height.
    double x = 0.0;
    double heightShare = 0.0;
    QString firstLine;
};

class PutWhereTheUserLeftIt : public AxesFollowData {
protected:
    static QRectF Plot(SpectrometerView* view)
    {
        return view->MainGraph()->GetPlotArea()->GetDataArea()->rect();
    }
    // The mouse pressed, moved and let go over the view's viewport, at points of the scene.
    static void DragInView(SpectrometerView* view, const QPointF& from, const QPointF& to,
                           const std::function<bool()>& before)
    {
        const auto send = [&](QEvent::Type type, const QPointF& scenePoint) {
            const QPoint at = view->mapFromScene(scenePoint);
            QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &event);
        };
        send(QEvent::MouseButtonPress, from);
        send(QEvent::MouseMove, (from + to) / 2);
        send(QEvent::MouseMove, to);
        // The search for the nearest point runs on the bundles' workers.
        TestSupport::WaitUntil(before, 3000);
        send(QEvent::MouseButtonRelease, to);
    }
    // A read-out's marker pressed, dragged to the point of the data area and let go there.
    static void DragMarker(ZSmartToolBox* marker, const QPointF& to,
                           const std::function<bool()>& before)
    {
        const QPointF from = marker->geometry().center();
        TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMousePress, from, from,
                                     Qt::LeftButton);
        TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMouseMove, to, from,
                                     Qt::LeftButton);
        TestSupport::WaitUntil(before, 3000);
        TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMouseRelease, to, to,
                                     Qt::NoButton);
    }
    // The point the run shows nearest that x under the caption, in the data area, and its
    // value: on the curve of the caption's measurement of the run, or of the concentration
    // calculated from it.
    static std::optional<std::pair<QPointF, double>> PointAt(SpectrometerView* view,
                                                            ZData::ZRunNumber run, double x)
    {
        SpectrometerLineGraph* graph = view->MainGraph();
        ZLinearAxis* axis = graph->GetPlotArea()->GetLeftAxis(0);
        ZLinearAxis* xAxis = graph->GetPlotArea()->GetIndependentAxis();
        ZDataRepository* repository = ZDataRepository::Instance();
        const auto ofRun = [&](const ZDataToken& token) {
            ZData::IDataMeasurement* measurement = repository->FindMeasurement(token.EUID());
            ZData::IDataInfo* info =
                measurement ? measurement->GetDataSetInfo(token.DataSetID()) : nullptr;
            if (info && info->GetDataGroupNumber() == qint32(run))
                return true;
            for (const auto& item : view->RunLegend()->Items())
                if (item.runNumber == int(run) && item.calculationSourceId == token.EUID())
                    return true;
            return false;
        };
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                const ZDataToken token = renderer->GetDataToken();
                if (!renderer->isVisible() || !points || !axis ||
                    token.EUID() != axis->CurrentDataToken().EUID() || !ofRun(token))
                    continue;
                int nearest = -1;
                double distance = 0.0;
                for (int i = 0; i < points->GetCount(); ++i) {
                    ZDataValue px;
                    ZDataValue py;
                    if (points->GetPoint(i, px, py) != 0 || !px.IsValid() || !py.IsValid())
                        continue;
                    if (nearest < 0 || std::abs(px.ToDouble() - x) < distance)
                        nearest = i, distance = std::abs(px.ToDouble() - x);
                }
                ZDataValue px;
                ZDataValue py;
                if (nearest >= 0 && points->GetPoint(nearest, px, py) == 0)
                    return std::make_pair(QPointF(xAxis->ValueToPixel(px.ToDouble()),
                                                  axis->ValueToPixel(py.ToDouble())),
                                          py.ToDouble());
            }
        }
        return std::nullopt;
    }
    // A new read-out whose marker the user lets go at the place (shares of the plot's width and
    // height), away from every point: the snap distance of a tool that may take none.
    PutOnPlot FreeReadOut(const std::string& what, SpectrometerView* view, QPointF at)
    {
        PutOnPlot put;
        put.what = what;
        put.view = view;
        Window()->DisplayTools()->CoordinatesButton()->click();
        put.readOut = qobject_cast<SpecCoordinatesTool*>(view->MainGraph()->ToolList().last());
        if (!put.readOut)
            return put;
        put.readOut->SetSnapDistance(1);
        ZSmartToolBox* marker = put.readOut->Marker();
        const QRectF plot = Plot(view);
        DragMarker(marker, QPointF(plot.width() * at.x(), plot.height() * at.y()),
                   [] { return true; });
        const QPointF centre = marker->geometry().center();
        put.x = view->MainGraph()->GetPlotArea()->GetIndependentAxis()->PixelToValue(centre.x());
        put.heightShare = centre.y() / plot.height();
        put.firstLine = put.readOut->ReadOutLines().value(0);
        return put;
    }
    // A new read-out whose marker the user drops on the run's point at that x.
    PutOnPlot ReadOutOnPoint(const std::string& what, SpectrometerView* view,
                             ZData::ZRunNumber run, double x)
    {
        PutOnPlot put;
        put.what = what;
        put.view = view;
        put.run = run;
        Window()->DisplayTools()->CoordinatesButton()->click();
        put.readOut = qobject_cast<SpecCoordinatesTool*>(view->MainGraph()->ToolList().last());
        SpecCoordinatesTool* tool = put.readOut;
        // The axes may be fitted to the run while the marker is dragged, moving the point away
        // from where it is let go: the user drags it again.
        for (int attempt = 0; tool && attempt < 3 && !tool->IsAssociatedWithData(); ++attempt) {
            if (const auto point = PointAt(view, run, x))
                DragMarker(tool->Marker(), point->first,
                           [&] { return tool->IsAssociatedWithData(); });
        }
        return put;
    }
    // A new note, left where it opens or with its anchor dropped on the run's point at that x.
    PutOnPlot Note(const std::string& what, SpectrometerView* view, ZData::ZRunNumber run = 0,
                   double x = 0.0)
    {
        PutOnPlot put;
        put.what = what;
        put.view = view;
        put.run = run;
        Window()->DisplayTools()->AnnotationButton()->click();
        put.note = qobject_cast<SpecTextAnnotationTool*>(view->MainGraph()->ToolList().last());
        if (!put.note)
            return put;
        ZSmartToolBox* anchor = put.note->Annotation()->AnchorBox();
        SpecTextAnnotationTool* note = put.note;
        for (int attempt = 0; run != 0 && attempt < 3 && !note->IsAttached(); ++attempt) {
            const auto point = PointAt(view, run, x);
            const ZRenderSetAggregator* searches =
                view->MainGraph()->GetPlotArea()->GetAggregator();
            if (point)
                DragInView(view, anchor->mapToScene(anchor->rect().center()),
                           anchor->parentItem()->mapToScene(point->first), [&] {
                               return searches->PendingNearestPoints() == 0 && note->IsAttached();
                           });
        }
        put.heightShare = put.note->Annotation()->MainBox()->pos().y() / Plot(view).height();
        return put;
    }

    // Where the user left it and reading what is there: a free marker at its x, at its height
    // in the plot, naming that x; a marker on a point at the point the run shows under the
    // caption, reading it; a note's box at its height, an anchor on a point on it. Each whole
    // inside the plot, off its edges. A marker or note on a run the caption does not show is
    // put away with the run.
    static ::testing::AssertionResult WhereLeft(const PutOnPlot& put, bool sameHeight = true)
    {
        SpectrometerLineGraph* graph = put.view->MainGraph();
        const QRectF plot = Plot(put.view);
        const QRectF inside = plot.adjusted(1, 1, -1, -1);
        ZLinearAxis* xAxis = graph->GetPlotArea()->GetIndependentAxis();
        std::ostringstream fault;
        if (put.readOut) {
            ZSmartToolBox* marker = put.readOut->Marker();
            const QRectF at = marker->geometry();
            if (!marker->isVisible())
                return put.run != 0 ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure() << put.what << ": hidden";
            if (!inside.contains(at))
                fault << "the marker at " << at.x() << "," << at.y() << " " << at.width() << "x"
                      << at.height() << " on the edge of the plot " << plot.width() << "x"
                      << plot.height() << "; ";
            if (put.run == 0) {
                const double x = xAxis->PixelToValue(at.center().x());
                const double pixel = std::abs(xAxis->PixelToValue(1) - xAxis->PixelToValue(0));
                if (!(std::abs(x - put.x) <= 0.5 * pixel))
                    fault << "the marker at " << x << ", let go at " << put.x << "; ";
                if (sameHeight && !(std::abs(at.center().y() - put.heightShare * plot.height()) <= 1.0))
                    fault << "the marker " << at.center().y() << " from the top, let go at "
                          << put.heightShare * plot.height() << "; ";
                if (put.readOut->ReadOutLines().value(0) != put.firstLine)
                    fault << "\"" << put.readOut->ReadOutLines().join(" | ").toStdString()
                          << "\" where \"" << put.firstLine.toStdString() << "\" was read; ";
            } else {
                // On the run's point under the caption, reading its value there.
                const auto point = PointAt(put.view, put.run, put.readOut->Point().x());
                if (!point || (at.center() - point->first).manhattanLength() > 2.0)
                    fault << "the marker at " << at.center().x() << "," << at.center().y()
                          << ", its point at " << (point ? point->first.x() : std::nan(""))
                          << "," << (point ? point->first.y() : std::nan("")) << "; ";
                const QString line = put.readOut->ReadOutLines().value(1);
                bool ok = false;
                const double shown = line.section(QStringLiteral(": "), 1)
                                         .section(QLatin1Char(' '), 0, 0)
                                         .toDouble(&ok);
                if (!point || !ok || !(std::abs(shown - point->second) <= 0.0005 + 1e-9))
                    fault << "\"" << line.toStdString() << "\" at the point of "
                          << (point ? point->second : std::nan("")) << "; ";
            }
        } else if (put.note) {
            ZAttachableAnnotation* annotation = put.note->Annotation();
            const QRectF box = annotation->MainBox()->geometry();
            if (!annotation->MainBox()->isVisible())
                return put.run != 0 ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure() << put.what << ": hidden";
            if (!inside.contains(box))
                fault << "the note's box at " << box.x() << "," << box.y() << " " << box.width()
                      << "x" << box.height() << " on the edge of the plot " << plot.width()
                      << "x" << plot.height() << "; ";
            if (sameHeight && !(std::abs(box.y() - put.heightShare * plot.height()) <= 1.0)) {
                // A box, a marker or a point that came where the note was left (a read-out's box
                // beside its marker at a time the new axis puts elsewhere, a note on a point shown
                // again) keeps its place, and the note steps aside, so that neither is read
                // through the other: it has moved for that reason alone, and to a clear place.
                const QRectF left(QPointF(box.x(), put.heightShare * plot.height()), box.size());
                if (!OverAnother(put.view, left, box))
                    fault << "the note's box " << box.y() << " from the top, left at "
                          << left.y() << " where nothing lies; ";
                else if (OverAnother(put.view, box, box))
                    fault << "the note's box at " << box.x() << "," << box.y()
                          << " moved from its place onto another; ";
            }
            if (put.run != 0) {
                const auto point = PointAt(put.view, put.run, put.note->AttachedPoint().x());
                const QPointF anchor = annotation->AnchorBox()->geometry().center();
                if (!point || (anchor - point->first).manhattanLength() > 2.0)
                    fault << "the anchor at " << anchor.x() << "," << anchor.y()
                          << ", its point at " << (point ? point->first.x() : std::nan(""))
                          << "," << (point ? point->first.y() : std::nan("")) << "; ";
            }
        }
        if (fault.str().empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << put.what << " under \"" << graph->DependentSelector()->Text().simplified().toStdString()
               << "\": " << fault.str();
    }
    // Whether a box at `at` would lie over a box laid on the plot other than `own` (where the box
    // stands now), or over a point or marker read there, by more than the half pixel placement
    // allows.
    static bool OverAnother(SpectrometerView* view, const QRectF& at, const QRectF& own)
    {
        QVector<QRectF> laid;
        QVector<QRectF> points;
        view->MainGraph()->ReadablesOnPlot(laid, points);
        const auto over = [&](const QRectF& other) {
            const QRectF common = at.intersected(other);
            return common.width() > 0.5 && common.height() > 0.5;
        };
        return std::any_of(laid.cbegin(), laid.cend(),
                           [&](const QRectF& other) { return other != own && over(other); }) ||
               std::any_of(points.cbegin(), points.cend(), over);
    }
    // Every row where the user left it once the graph has settled.
    static void ExpectWhereLeft(const std::vector<PutOnPlot>& rows, bool sameHeight = true)
    {
        for (const PutOnPlot& row : rows) {
            if (!TestSupport::WaitUntil(
                    [&] {
                        row.view->viewport()->grab();
                        return bool(CurvesWithinAxes(row.view->MainGraph())) &&
                               bool(WhereLeft(row, sameHeight));
                    },
                    3000))
                ADD_FAILURE() << WhereLeft(row, sameHeight).message();
        }
    }
    // The view's caption clicked on through every measurement it names, back to the first; the
    // rows checked under each, each at the height it stood at before the first click (a run
    // begun, or the window made smaller, may have laid it out anew), at the x it was let go at;
    // a note that had to step aside for another box, at its new place from then on.
    static void EveryCaption(SpectrometerView* view, std::vector<PutOnPlot> rows)
    {
        ExpectWhereLeft(rows, false);
        const QRectF plot = Plot(view);
        for (PutOnPlot& row : rows) {
            if (row.readOut)
                row.heightShare = row.readOut->Marker()->geometry().center().y() / plot.height();
            else if (row.note)
                row.heightShare = row.note->Annotation()->MainBox()->pos().y() / plot.height();
        }
        const QString first = view->MainGraph()->DependentSelector()->Text();
        for (int click = 0; click < 4; ++click) {
            ClickItem(view, view->MainGraph()->DependentSelector());
            SCOPED_TRACE(view->MainGraph()->DependentSelector()->Text().simplified().toStdString());
            ExpectWhereLeft(rows);
            // A note that stepped aside for another box is left there from now on.
            for (PutOnPlot& row : rows) {
                if (row.note && row.note->Annotation()->MainBox()->isVisible())
                    row.heightShare =
                        row.note->Annotation()->MainBox()->pos().y() / Plot(view).height();
            }
            if (view->MainGraph()->DependentSelector()->Text() == first)
                break;
        }
    }
};

// A read-out's marker or a note the user put on a plot stays where it was put when the caption
// names another measurement: the value a free marker stood at names no place among the new
// measurement's values. On Time and on Analyze Solution's absorbance tab (with its own
// read-out at 520 nm beside them), after Stop, while a run records, and in the document opened
// again at another size.
TEST_F(PutWhereTheUserLeftIt, AsTheCaptionChanges)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber solution = RecordDye();
    SpectrometerView* solutionView = SolutionView();
    ASSERT_TRUE(AcceptWavelength(solutionView, PageTool(solutionView), QStringLiteral("520")));
    PickSolution(SpectrometerTypes::TimePage, solution);
    ASSERT_TRUE(EnterLineOnTime(1.25, 0.05));
    const ZData::ZRunNumber timeRun = RecordTimeRun("flat 0.5", 0.5, "flat 0.6", 0.6, 4);
    SpectrometerView* timeView = TimeView();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        timeView->viewport()->grab();
        return bool(CurvesWithinAxes(timeView->MainGraph()));
    }));
    std::vector<PutOnPlot> time{FreeReadOut("Time's free read-out", timeView, {0.4, 0.3}),
                                Note("Time's note", timeView),
                                Note("Time's note on 3 s", timeView, timeRun, 3.0),
                                ReadOutOnPoint("Time's read-out on 2 s", timeView, timeRun, 2.0),
                                Note("Time's second note", timeView)};
    for (const PutOnPlot& row : time)
        ASSERT_TRUE((row.readOut || row.note) && (row.run == 0 || (row.readOut
                        ? row.readOut->IsAssociatedWithData() : row.note->IsAttached())))
            << row.what << " was not put there";
    // The read-out on 2 s dragged off its point and back, and let go where it was pressed: it
    // reads the point it came back to (the point is found while the button is still down).
    {
        SpecCoordinatesTool* tool = time[3].readOut;
        ZSmartToolBox* marker = tool->Marker();
        const ZRenderSetAggregator* searches =
            timeView->MainGraph()->GetPlotArea()->GetAggregator();
        const QPointF at = marker->geometry().center();
        const QPointF away = at - QPointF(0.0, Plot(timeView).height() / 3.0);
        TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMousePress, at, at,
                                     Qt::LeftButton);
        TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMouseMove, away, at,
                                     Qt::LeftButton);
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            return searches->PendingNearestPoints() == 0 && !tool->IsAssociatedWithData();
        }));
        TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMouseMove, at, away,
                                     Qt::LeftButton);
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            return searches->PendingNearestPoints() == 0 && tool->IsAssociatedWithData();
        }));
        TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMouseRelease, at, at,
                                     Qt::NoButton);
        EXPECT_TRUE(WhereLeft(time[3])) << WhereLeft(time[3]).message();
    }
    {
        SCOPED_TRACE("Time after Stop");
        EveryCaption(timeView, time);
    }
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    std::vector<PutOnPlot> analyze{FreeReadOut("Analyze Solution's free read-out", solutionView,
                                               {0.6, 0.2}),
                                   Note("Analyze Solution's note on 600 nm", solutionView,
                                        solution, 600.0)};
    ASSERT_TRUE(analyze[0].readOut && analyze[1].note && analyze[1].note->IsAttached());
    {
        SCOPED_TRACE("Analyze Solution after Stop");
        EveryCaption(solutionView, analyze);
    }
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    // A second run: while it records the first run's marker and note are put away with their
    // curve; what stands on no run stays.
    PutInCuvette("flat 0.7");
    const ZData::ZRunNumber second = StartRecording();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return RunValues(Controller()->AbsorbanceID(), second).size() >= 2; }, 30000));
    {
        SCOPED_TRACE("Time while recording");
        EveryCaption(timeView, time);
    }
    StopRecording();
    ASSERT_TRUE(Activate());
    {
        SCOPED_TRACE("Time after the second run's Stop");
        EveryCaption(timeView, time);
    }
    // The document opened again at the smallest size: the free marker at its time, the note's
    // box inside the plot, whatever their heights at the new size; then at their heights there
    // under every caption.
    const QString path = folder.FilePath(QStringLiteral("put.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
    ASSERT_TRUE(OpenAfresh(path));
    Window()->resize(QSize(800, 600));
    Window()->windowHandle()->resize(QSize(800, 600));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Window()->size() == QSize(800, 600); }));
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    timeView = TimeView();
    // The tools come back in the order they were saved in: the free read-out and the notes.
    std::vector<PutOnPlot> opened;
    int freeNotes = 0;
    for (ZGraphTool* tool : timeView->MainGraph()->ToolList()) {
        auto* readOut = qobject_cast<SpecCoordinatesTool*>(tool);
        auto* note = qobject_cast<SpecTextAnnotationTool*>(tool);
        PutOnPlot row;
        if (readOut && !readOut->IsMonitorTool() && !readOut->IsAssociatedWithData())
            row = time[0], row.readOut = readOut;
        else if (note)
            row = time[note->IsAttached() ? 2 : freeNotes++ == 0 ? 1 : 4], row.note = note;
        else
            continue;
        row.view = timeView;
        opened.push_back(row);
    }
    ASSERT_EQ(opened.size(), 4u);
    {
        SCOPED_TRACE("Time opened again at 800x600");
        EveryCaption(timeView, opened);
    }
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
