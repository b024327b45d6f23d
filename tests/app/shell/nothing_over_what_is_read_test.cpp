// Nothing the user reads lies under anything else: on every page and tab, at every window size
// from 800x600 to 1600x1000 and at every moment (while recording, after Stop, right after a
// document is opened), the live-scan inset, the linear fit's box, every coordinates read-out and
// every note lie wholly inside the plot, none over another, and none over a standard's point, an
// unknown's mark, a read-out's marker or a wavelength marker's label; the boxes lie over none of
// the curves the main graph draws either, nor over the line of a fit.
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/pages/display_tools.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/render/continuous_data_renderer.h"
#include "graph/framework/render/render_set.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/curve_fit_display_item.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/shell/every_page_fixture.h"
#include "tests/support/graph/scene_events.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

using namespace ShellTest;

namespace {

// The window sizes a user meets, from the smallest the program is made for to a large screen.
const QSize kWindowSizes[] = {QSize(800, 600), QSize(1024, 768), QSize(1280, 800),
                              QSize(1600, 1000)};

// Something laid over the plot, or a point on it, by what it is and where it stands (scene); a
// read-out also by where it may stand (its controls take room beside it).
struct Laid {
    std::string what;
    QRectF rect;
    QRectF room = {};
};

std::string Describe(const Laid& laid)
{
    std::ostringstream out;
    out << laid.what << " " << laid.rect.left() << "," << laid.rect.top() << " "
        << laid.rect.width() << "x" << laid.rect.height();
    return out.str();
}

class NothingOverWhatIsRead : public EveryPageFixture {
protected:
    // Where how many are shown is not checked: on a fluorescence tab the bench keeps no standard
    // into Concentration's table, and whether a fit's box over no points shows is not what this
    // case is about.
    static constexpr size_t kNotCounted = size_t(-1);
    // What the main graph of the view lays over its plot: the inset, the fit's boxes, the
    // read-outs and the notes.
    static std::vector<Laid> LaidOver(SpectrometerView* view)
    {
        std::vector<Laid> laid;
        SpectrometerLineGraph* graph = view->MainGraph();
        if (SpectrometerLineGraph* inset = view->InsetGraph(); inset && inset->isVisible())
            laid.push_back({"the inset", inset->sceneBoundingRect()});
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                for (ICurveFitDisplayItem* item : renderer->CurveFits()) {
                    auto* fit = dynamic_cast<SpecLinearCurveFit*>(item);
                    ZSmartToolBox* box =
                        fit && fit->Annotation() ? fit->Annotation()->MainBox() : nullptr;
                    if (box && box->isVisible())
                        laid.push_back({"the fit's box", box->sceneBoundingRect()});
                }
            }
        }
        int index = 0;
        for (ZGraphTool* tool : graph->ToolList()) {
            ++index;
            if (auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool)) {
                ZSmartToolBox* box = coordinates->ReadOutBox();
                ZDataArea* area = graph->GetPlotArea()->GetDataArea();
                if (box && box->isVisible())
                    laid.push_back({"read-out " + std::to_string(index), box->sceneBoundingRect(),
                                    area->mapRectToScene(coordinates->ReadOutRoom(
                                        area->rect().adjusted(2, 2, -2, -2)))});
            } else if (auto* note = qobject_cast<SpecTextAnnotationTool*>(tool)) {
                ZSmartToolBox* box = note->Annotation() ? note->Annotation()->MainBox() : nullptr;
                if (box && box->isVisible())
                    laid.push_back({"note " + std::to_string(index), box->sceneBoundingRect()});
            }
        }
        return laid;
    }
    // What a user reads on the plot: the standards and unknowns, the read-outs' markers, the
    // labels of the wavelength markers.
    static std::vector<Laid> PointsOn(SpectrometerView* view)
    {
        std::vector<Laid> points;
        SpectrometerLineGraph* graph = view->MainGraph();
        ZDataArea* area = graph->GetPlotArea()->GetDataArea();
        for (const QRectF& point : graph->GetPlotArea()->PointSymbolRects())
            points.push_back({"a point", area->mapRectToScene(point)});
        QVector<SpecSingleValueRenderer*> markers{graph->GetPlotArea()->GetValueMarker()};
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets())
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers())
                if (auto* spectrum = dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer))
                    markers.append(spectrum->GetMarker());
        for (SpecSingleValueRenderer* marker : markers)
            if (marker && marker->isVisible() && !marker->LabelBox().isEmpty())
                points.push_back({"the label of a wavelength marker",
                                  marker->mapRectToScene(marker->LabelBox())});
        int index = 0;
        for (ZGraphTool* tool : graph->ToolList()) {
            ++index;
            auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
            ZSmartToolBox* marker = coordinates ? coordinates->Marker() : nullptr;
            if (marker && marker->isVisible())
                points.push_back({"the marker of read-out " + std::to_string(index),
                                  marker->sceneBoundingRect()});
        }
        return points;
    }
    // The lines the main graph draws its curves and its fits with, drawn a pixel wide into a
    // picture of the plot (scene); where it draws its runs as points, their fit's line alone.
    // How many of their pixels lie under a rectangle is counted from a table of sums.
    class CurvePicture {
    public:
        explicit CurvePicture(SpectrometerView* view)
        {
            SpectrometerPlotArea* plot = view->MainGraph()->GetPlotArea();
            ZDataArea* area = plot->GetDataArea();
            m_origin = area->sceneBoundingRect().toAlignedRect();
            if (m_origin.isEmpty())
                return;
            QImage image(m_origin.size(), QImage::Format_Grayscale8);
            image.fill(0);
            QPainter painter(&image);
            painter.setPen(QPen(Qt::white, 1));
            painter.translate(-m_origin.topLeft());
            for (ZRenderSet* set : plot->RenderSets()) {
                for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                    // A fit's line, as its renderer draws it, on a graph of points too.
                    for (ICurveFitDisplayItem* item : renderer->CurveFits()) {
                        auto* fit = dynamic_cast<ZCurveFitDisplayItem*>(item);
                        const ZCurveFitRenderer* line = fit ? fit->GetRenderer() : nullptr;
                        if (!line || !fit->IsCurveFitShown() || !line->isVisible())
                            continue;
                        for (const QLineF& segment : line->Segments())
                            painter.drawLine(line->mapToScene(segment.p1()),
                                             line->mapToScene(segment.p2()));
                    }
                    auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                    const ZLinearAxis* x = renderer->GetXAxis();
                    const ZLinearAxis* y = renderer->GetYAxis();
                    if (plot->IsPointMode() || !renderer->isVisible() || !points || !x || !y)
                        continue;
                    bool joined = false;
                    QPointF previous;
                    for (int i = 0; i < points->GetCount(); ++i) {
                        ZDataValue px;
                        ZDataValue py;
                        if (points->GetPoint(i, px, py) != 0 || !px.IsValid() || !py.IsValid()) {
                            joined = false;
                            continue;
                        }
                        const QPointF at = area->mapToScene(QPointF(
                            x->ValueToPixel(px.ToDouble()), y->ValueToPixel(py.ToDouble())));
                        painter.drawLine(joined ? previous : at, at);
                        previous = at;
                        joined = true;
                    }
                }
            }
            painter.end();
            m_width = image.width();
            m_height = image.height();
            m_sums.assign(size_t(m_width + 1) * size_t(m_height + 1), 0);
            for (int row = 0; row < m_height; ++row) {
                int along = 0;
                for (int column = 0; column < m_width; ++column) {
                    along += image.constScanLine(row)[column] != 0 ? 1 : 0;
                    Sum(row + 1, column + 1) = Sum(row, column + 1) + along;
                }
            }
        }
        // The curves' pixels under the rectangle, taken in by half a pixel on every side.
        int Under(const QRectF& rect) const
        {
            if (m_sums.empty())
                return 0;
            const QRectF inner =
                rect.adjusted(0.5, 0.5, -0.5, -0.5).translated(-m_origin.topLeft());
            const int left = std::max(0, int(std::floor(inner.left())));
            const int top = std::max(0, int(std::floor(inner.top())));
            const int right = std::min(m_width, int(std::ceil(inner.right())));
            const int bottom = std::min(m_height, int(std::ceil(inner.bottom())));
            if (left >= right || top >= bottom)
                return 0;
            return Sum(bottom, right) - Sum(top, right) - Sum(bottom, left) + Sum(top, left);
        }

    private:
        int& Sum(int row, int column)
        {
            return m_sums[size_t(row) * size_t(m_width + 1) + size_t(column)];
        }
        int Sum(int row, int column) const
        {
            return m_sums[size_t(row) * size_t(m_width + 1) + size_t(column)];
        }

        QRect m_origin;
        int m_width = 0;
        int m_height = 0;
        std::vector<int> m_sums;
    };
    // A place for the box, every few pixels across its room, that lies clear of everything else
    // laid over the plot and of the points, and, with a cell's width to spare, of the curves:
    // the room the box had to keep off them. Null without one.
    static std::optional<QPointF> PlaceOffTheCurves(size_t box, const std::vector<Laid>& laid,
                                                    const std::vector<Laid>& points,
                                                    const CurvePicture& curves, const QRectF& plot)
    {
        constexpr double step = 4.0;
        constexpr double spare = 9.0;
        const QRectF room = laid[box].room.isEmpty() ? plot : laid[box].room;
        const QSizeF size = laid[box].rect.size();
        const auto over = [](const QRectF& a, const QRectF& b) {
            return a.adjusted(0.5, 0.5, -0.5, -0.5).intersects(b);
        };
        for (double y = room.top(); y + size.height() <= room.bottom(); y += step) {
            for (double x = room.left(); x + size.width() <= room.right(); x += step) {
                const QRectF place(QPointF(x, y), size);
                bool clear = curves.Under(place.adjusted(-spare, -spare, spare, spare)) == 0;
                for (size_t other = 0; clear && other < laid.size(); ++other)
                    clear = other == box || !over(place, laid[other].rect);
                for (size_t point = 0; clear && point < points.size(); ++point)
                    clear = !over(place, points[point].rect);
                if (clear)
                    return place.topLeft();
            }
        }
        return std::nullopt;
    }
    // Each of them whole inside the plot, none over another or over a point, and none but the
    // inset over a curve where it had room off them; as many shown as the user put there.
    static ::testing::AssertionResult Readable(SpectrometerView* view, size_t shown)
    {
        // A box's border reaches one and a half pixels beyond its rectangle: it too lies inside.
        const QRectF plot =
            view->MainGraph()->GetPlotArea()->GetDataArea()->sceneBoundingRect().adjusted(
                1.5, 1.5, -1.5, -1.5);
        const std::vector<Laid> laid = LaidOver(view);
        const std::vector<Laid> points = PointsOn(view);
        const CurvePicture curves(view);
        std::ostringstream faults;
        if (shown != kNotCounted && laid.size() != shown) {
            faults << laid.size() << " shown of the " << shown << " put there:";
            for (const Laid& one : laid)
                faults << " " << Describe(one);
            faults << "; ";
        }
        const auto over = [](const QRectF& a, const QRectF& b) {
            return a.adjusted(0.5, 0.5, -0.5, -0.5).intersects(b);
        };
        for (size_t i = 0; i < laid.size(); ++i) {
            if (!plot.contains(laid[i].rect))
                faults << Describe(laid[i]) << " leaves the plot " << plot.left() << ","
                       << plot.top() << " " << plot.width() << "x" << plot.height() << "; ";
            for (size_t j = i + 1; j < laid.size(); ++j)
                if (over(laid[i].rect, laid[j].rect))
                    faults << Describe(laid[i]) << " meets " << Describe(laid[j]) << "; ";
            for (const Laid& point : points)
                if (over(laid[i].rect, point.rect))
                    faults << Describe(laid[i]) << " hides " << Describe(point) << "; ";
            // The inset stands where the page or the user put it; the boxes keep off the curves
            // wherever they have room to.
            if (laid[i].what == "the inset" || curves.Under(laid[i].rect) == 0)
                continue;
            if (const std::optional<QPointF> place =
                    PlaceOffTheCurves(i, laid, points, curves, plot.adjusted(0.5, 0.5, -0.5, -0.5)))
                faults << Describe(laid[i]) << " hides " << curves.Under(laid[i].rect)
                       << " pixels of the curves, with room off them at " << place->x() << ","
                       << place->y() << "; ";
        }
        // The tables' column headers are read too: each caption whole in its column.
        for (SpectrometerTable* table : {view->KnownTable(), view->UnknownTable()}) {
            for (int column = 0; table && column < 2; ++column) {
                ZDataSelectorGraphicsItem* caption = table->ColumnSelector(column);
                if (!caption || !caption->isVisible())
                    continue;
                const double needed = caption->effectiveSizeHint(Qt::PreferredSize).width();
                const double width = table->Header()->ColumnWidth(column);
                if (width + 0.5 < needed)
                    faults << "the caption \"" << caption->Text().toStdString() << "\" cut to "
                           << width << " of " << needed << "; ";
            }
        }
        if (faults.str().empty())
            return ::testing::AssertionSuccess();
        faults << "[plot " << plot.left() << "," << plot.top() << " " << plot.width() << "x"
               << plot.height() << "; points";
        for (const Laid& point : points)
            faults << " " << point.rect.center().x() << "," << point.rect.center().y();
        faults << "]";
        return ::testing::AssertionFailure() << faults.str();
    }
    // Readable once the program has settled, at each window size.
    void ExpectReadableAtEverySize(SpectrometerView* view, size_t shown)
    {
        for (const QSize& size : kWindowSizes) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
            ResizeWindow(size);
            EXPECT_TRUE(TestSupport::WaitUntil(
                [&] {
                    view->viewport()->grab();
                    return bool(Readable(view, shown));
                },
                3000))
                << Readable(view, shown).message();
        }
    }
    SpecTextAnnotationTool* AddNote(SpectrometerView* view, const QString& words)
    {
        Window()->DisplayTools()->AnnotationButton()->click();
        SpecTextAnnotationTool* note = nullptr;
        for (ZGraphTool* tool : view->MainGraph()->ToolList())
            if (auto* made = qobject_cast<SpecTextAnnotationTool*>(tool))
                note = made;
        if (note)
            TypeIntoNote(view, note, words);
        return note;
    }
    // The user drags the first read-out's box onto the label of a wavelength marker and drops it
    // there; false where the plot shows no such label or no read-out.
    static bool DropReadOutOntoMarkerLabel(SpectrometerView* view)
    {
        const std::vector<Laid> points = PointsOn(view);
        const auto label = std::find_if(points.begin(), points.end(), [](const Laid& point) {
            return point.what == "the label of a wavelength marker";
        });
        if (label == points.end())
            return false;
        for (ZGraphTool* tool : view->MainGraph()->ToolList()) {
            auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
            ZSmartToolBox* box = coordinates ? coordinates->ReadOutBox() : nullptr;
            if (!box || !box->isVisible())
                continue;
            const QPointF delta = label->rect.topLeft() - box->sceneBoundingRect().topLeft();
            box->setPos(box->pos() + delta);
            box->BoxMovedBy.Raise(ZSmartToolBox::UndoRedoStep, delta);
            return true;
        }
        return false;
    }
    // The tool's marker dragged onto the shown curve's point at that time and dropped there, as
    // a user reads a value on Time, where a read-out has no entry line.
    static ::testing::AssertionResult DragOntoCurve(SpectrometerView* view,
                                                    SpecCoordinatesTool* tool, double seconds)
    {
        ZSmartToolBox* marker = tool->Marker();
        QPointF target;
        // A run's end, or a caption switched, rebuilds the curves on the event loop: the point is
        // waited for.
        const auto findPoint = [&] {
            for (ZRenderSet* set : view->MainGraph()->GetPlotArea()->RenderSets()) {
                for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                    auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                    if (!renderer->isVisible() || !points || !renderer->GetXAxis() ||
                        !renderer->GetYAxis())
                        continue;
                    for (int i = 0; i < points->GetCount(); ++i) {
                        ZDataValue x;
                        ZDataValue y;
                        if (points->GetPoint(i, x, y) != 0 || !x.IsValid() || !y.IsValid() ||
                            std::abs(x.ToDouble() - seconds) > 0.5)
                            continue;
                        target = QPointF(renderer->GetXAxis()->ValueToPixel(x.ToDouble()),
                                         renderer->GetYAxis()->ValueToPixel(y.ToDouble()));
                        // A caption just switched shows the curve once the axes have it.
                        if (view->MainGraph()->GetPlotArea()->GetDataArea()->rect().contains(
                                target))
                            return true;
                    }
                }
            }
            return false;
        };
        if (!marker || !marker->parentItem() || !marker->scene())
            return ::testing::AssertionFailure() << "no marker";
        // The axes may still be fitted to the run after its end, moving the point away from
        // where the marker was dropped: the user drags it again.
        QPointF from;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!TestSupport::WaitUntil([&] {
                    view->viewport()->grab();
                    return bool(CurvesWithinAxes(view->MainGraph())) && findPoint();
                }))
                return ::testing::AssertionFailure() << "no point at " << seconds << " s";
            from = marker->geometry().center();
            const QPointF middle = (from + target) / 2;
            TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMousePress, from, from, Qt::LeftButton);
            TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMouseMove, middle, from, Qt::LeftButton);
            TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMouseMove, target, middle, Qt::LeftButton);
            // The search for the point runs on the bundle's worker.
            const bool taken =
                TestSupport::WaitUntil([&] { return tool->IsAssociatedWithData(); }, 3000);
            TestSupport::SendParentMouse(marker, QEvent::GraphicsSceneMouseRelease, target, target, Qt::NoButton);
            if (taken)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the read-out took no point under \"" << Caption(view).toStdString()
               << "\": dragged from " << from.x() << "," << from.y() << " to " << target.x() << ","
               << target.y();
    }
    // A coordinates tool made with its button and the value typed into its entry line; on Time
    // its marker dragged onto the curve at that time.
    SpecCoordinatesTool* AddReadOut(SpectrometerView* view, const QString& at)
    {
        const int before = view->MainGraph()->ToolList().size();
        Window()->DisplayTools()->CoordinatesButton()->click();
        const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
        if (tools.size() != before + 1)
            return nullptr;
        auto* tool = qobject_cast<SpecCoordinatesTool*>(tools.last());
        if (tool && OnTime()) {
            const ::testing::AssertionResult dragged = DragOntoCurve(view, tool, at.toDouble());
            EXPECT_TRUE(dragged) << dragged.message();
            return dragged ? tool : nullptr;
        }
        if (tool)
            TypeWavelength(view, tool, at);
        return tool;
    }
};

// What the case's page shows for the user to read: on Concentration the standards kept during a
// recording, an unknown, the linear fit's box and a note; on Time the monitor's read-out during a
// recording, then a read-out dragged onto the curve at 1 s under the next caption and a note; on
// the other pages the page's read-out typed at 520 nm and a note. Each is read while a run
// records, after Stop under every caption, and in the document opened afresh at a small, the
// usual and a large window.
TEST_P(NothingOverWhatIsRead, AtEverySizeAndMoment)
{
    ASSERT_TRUE(SetUpPage());
    SpectrometerView* view = CaseView();
    ResizeWindow(QSize(1024, 768));
    if (OnConcentration()) {
        const char* concentrations[] = {"0.2", "0.4", "0.6"};
        for (int row = 0; row < 3; ++row)
            TypeIntoCell(view->KnownTable(), row, 0, QString::fromLatin1(concentrations[row]));
    }
    if (OnTime())
        Window()->DisplayTools()->MonitorButton()->click();
    ZData::ZRunNumber run = StartRecording();
    Fill(run, 0.675);
    if (OnConcentration()) {
        const double absorbances[] = {0.3, 0.55, 0.8};
        for (int row = 0; row < 3; ++row) {
            Fill(run, absorbances[row]);
            KeepInto(view, view->KnownTable(), row);
        }
        Fill(run, 0.675);
        KeepInto(view, view->UnknownTable(), 0);
    }
    StopRecording();
    ASSERT_TRUE(Activate());
    if (OnConcentration()) {
        TypeIntoCell(view->UnknownTable(), 0, 0, QStringLiteral("0.5"));
        Window()->DisplayTools()->LinearFitButton()->click();
    } else if (OnTime()) {
        // Made under the next caption (on the absorbance tab, transmittance): a read-out stays
        // in sight whichever caption it was made under.
        if (CaptionCount(view) > 1)
            NextCaption(view);
        ASSERT_NE(AddReadOut(view, QStringLiteral("1")), nullptr);
    } else if (SpecCoordinatesTool* own = PageTool(view)) {
        // The page's own read-out, where the solution's wavelength is typed and taken: the
        // wavelength's marker shows with its label.
        ASSERT_TRUE(AcceptWavelength(view, own, QStringLiteral("520")));
    } else {
        ASSERT_NE(AddReadOut(view, QStringLiteral("520")), nullptr);
    }
    ASSERT_NE(AddNote(view, QStringLiteral("Read here")), nullptr);
    // The inset where the page has one, the fit's box on Concentration's absorbance tab, the
    // read-outs (on Time the monitor's too) and the note.
    const size_t shown = OnTime() ? 4 : !OnConcentration() ? 2 : Absorbance() ? 3 : kNotCounted;
    // On Time the run shown is the one recorded last: the first run's read-out is put away with
    // its curve while another run records, and in the document opened afresh.
    const size_t shownWithNextRun = OnTime() ? shown - 1 : shown;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return shown == kNotCounted || LaidOver(view).size() == shown;
    })) <<
        [&] {
            std::ostringstream out;
            for (const Laid& laid : LaidOver(view))
                out << Describe(laid) << "; ";
            return out.str();
        }();
    // A box dropped over a marker's label is laid clear of it.
    if (DropReadOutOntoMarkerLabel(view)) {
        SCOPED_TRACE("a read-out dropped onto a marker's label");
        ExpectReadableAtEverySize(view, shown);
    }
    for (int caption = 0; caption < CaptionCount(view); ++caption) {
        // The caption switched at the usual size, where the read-outs were made.
        if (caption > 0) {
            ResizeWindow(QSize(1024, 768));
            NextCaption(view);
        }
        SCOPED_TRACE("after Stop, " + Caption(view).toStdString());
        ExpectReadableAtEverySize(view, shown);
    }
    if (CaptionCount(view) > 1)
        NextCaption(view);
    ResizeWindow(QSize(1024, 768));
    run = StartRecording();
    Fill(run, 0.3);
    {
        SCOPED_TRACE("while recording");
        ExpectReadableAtEverySize(view, shownWithNextRun);
    }
    StopRecording();
    ASSERT_TRUE(Activate());
    const QString path = folder.FilePath(QStringLiteral("readables.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
    for (const QSize& size : {QSize(800, 600), QSize(1024, 768), QSize(1600, 1000)}) {
        SCOPED_TRACE(testing::Message() << "opened at " << size.width() << "x" << size.height());
        core.Shutdown();
        ASSERT_EQ(core.Start(), 0);
        ResizeWindow(size);
        ASSERT_TRUE(core.GetDocumentManager()->OpenDocument(path));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
        view = CaseView();
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                view->viewport()->grab();
                return bool(Readable(view, shownWithNextRun));
            },
            3000))
            << Readable(view, shownWithNextRun).message();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, NothingOverWhatIsRead, ::testing::ValuesIn(EveryPageTab()),
                         PageTabName);

} // namespace
