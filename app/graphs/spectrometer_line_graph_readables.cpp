// What a spectrum graph lays over its plot for a user to read, and where each goes: the live-scan
// inset, the linear fit's boxes, the coordinates read-outs and the notes, each wholly inside the
// plot, none over another or over a point or a wavelength marker's label the user reads, and over
// as little of the curves drawn as the plot's room allows.
#include "app/graphs/spectrometer_line_graph.h"

#include "app/graphs/spec_box_placement.h"
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_data_area.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "data/bundles/data_bundle.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/render/continuous_data_renderer.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/curve_fit_display_item.h"
#include "graph/tools/smart_tool_box.h"

#include <QGraphicsScene>

#include <algorithm>
#include <cmath>

namespace {

// A box's border stands half its width outside its rectangle (three pixels wide while the box has
// the focus), and the inset's frame likewise: two pixels to spare keep them whole inside the plot.
constexpr double kBorderRoom = 2.0;
// The side of the cells the curves are counted in, in pixels: a box is one or two dozen of them
// wide.
constexpr double kCurveCell = 8.0;
// A curve of more points than this is read at every so many of them: no box is placed by what
// lies between two of them. Points are read this many at a time.
constexpr int kMostCurvePoints = 16384;
constexpr int kCurvePointsRead = 1024;
// The room kept about the point a read-out reads where its marker is not shown (the monitor's
// newest point).
constexpr double kReadPointSide = 10.0;

// A tool's box moved as an undo step moves it: the annotation keeps its new place, the line and
// the tool's controls follow.
void MoveReadableBoxBy(ZSmartToolBox* box, const QPointF& delta)
{
    box->setPos(box->pos() + delta);
    box->BoxMovedBy.Raise(ZSmartToolBox::UndoRedoStep, delta);
}

QRectF RectInParent(const QGraphicsItem* item)
{
    return item->mapRectToParent(item->boundingRect());
}

} // namespace

// One thing laid over the plot: the item, where it may stand, and how it moves.
struct SpectrometerLineGraph::PlotReadable {
    QGraphicsItem* item = nullptr;
    QRectF room;
    ZSmartToolBox* box = nullptr;
    bool keepsOffCurves = true;
};

QVector<SpectrometerLineGraph::PlotReadable> SpectrometerLineGraph::ReadablesOverPlot()
{
    QVector<PlotReadable> readables;
    ZDataArea* area = m_plotArea ? m_plotArea->GetDataArea() : nullptr;
    if (!area)
        return readables;
    const QRectF plot = area->rect().adjusted(kBorderRoom, kBorderRoom, -kBorderRoom, -kBorderRoom);
    const auto onPlot = [area](const QGraphicsItem* item) {
        return item && item->isVisible() && item->parentItem() == area;
    };
    // The inset is drawn over everything else: it goes first. A spectrum data area knows the
    // graphs laid over it; any other is searched.
    const auto* spectrum = dynamic_cast<const SpectrometerDataArea*>(area);
    const QVector<QGraphicsItem*> children =
        spectrum ? spectrum->GraphsAbove() : area->childItems().toVector();
    for (QGraphicsItem* child : children) {
        if (dynamic_cast<SpectrometerLineGraph*>(child) && onPlot(child))
            readables.append({child, plot, nullptr, false});
    }
    for (SpecLinearCurveFit* fit : LinearFitsWithBoxes()) {
        ZSmartToolBox* box = fit->Annotation()->MainBox();
        if (onPlot(box))
            readables.append({box, plot, box});
    }
    const QList<ZGraphTool*> tools = ToolList();
    for (ZGraphTool* tool : tools) {
        if (auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool)) {
            ZSmartToolBox* box = coordinates->ReadOutBox();
            if (onPlot(box))
                readables.append({box, coordinates->ReadOutRoom(plot), box});
        }
    }
    for (ZGraphTool* tool : tools) {
        auto* note = qobject_cast<SpecTextAnnotationTool*>(tool);
        ZSmartToolBox* box = note && note->Annotation() ? note->Annotation()->MainBox() : nullptr;
        if (onPlot(box))
            readables.append({box, plot, box});
    }
    return readables;
}

QVector<QRectF> SpectrometerLineGraph::PointsReadOnPlot()
{
    QVector<QRectF> points;
    ZDataArea* area = m_plotArea ? m_plotArea->GetDataArea() : nullptr;
    if (!area)
        return points;
    points = m_plotArea->PointSymbolRects();
    // The wavelength markers' labels are read as the points are.
    QVector<SpecSingleValueRenderer*> markers{m_plotArea->GetValueMarker()};
    for (SpectrometerRenderSet* set : m_plotArea->SpectrumRenderSets())
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers())
            if (auto* spectrum = dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer))
                markers.append(spectrum->GetMarker());
    for (SpecSingleValueRenderer* marker : markers) {
        if (marker && marker->isVisible() && !marker->LabelBox().isEmpty())
            points.append(marker->mapRectToItem(area, marker->LabelBox()));
    }
    // A read-out's marker stands on the point it reads; where no marker is shown (the monitor
    // follows the newest point of a run with its box alone), the point is kept clear as well.
    ZLinearAxis* x = m_plotArea->GetIndependentAxis();
    for (ZGraphTool* tool : ToolList()) {
        auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
        ZSmartToolBox* marker = coordinates ? coordinates->Marker() : nullptr;
        if (marker && marker->isVisible() && marker->parentItem() == area) {
            points.append(RectInParent(marker));
            continue;
        }
        ZSmartToolBox* box = coordinates ? coordinates->ReadOutBox() : nullptr;
        ZLinearAxis* y = coordinates && coordinates->IsAssociatedWithSecondAxis()
                             ? m_plotArea->GetRightAxis(0)
                             : m_plotArea->GetLeftAxis(0);
        if (!box || !box->isVisible() || !coordinates->IsAssociatedWithData() || !x || !y)
            continue;
        const QPointF read(x->ValueToPixel(coordinates->Point().x()),
                           y->ValueToPixel(coordinates->Point().y()));
        if (std::isfinite(read.x()) && std::isfinite(read.y()) && area->rect().contains(read))
            points.append(QRectF(read.x() - kReadPointSide / 2, read.y() - kReadPointSide / 2,
                                 kReadPointSide, kReadPointSide));
    }
    return points;
}

SpecBoxPlacement::CurveCells SpectrometerLineGraph::CurvesOnPlot()
{
    ZDataArea* area = m_plotArea ? m_plotArea->GetDataArea() : nullptr;
    if (!area)
        return {};
    SpecBoxPlacement::CurveCells cells(area->rect(), kCurveCell);
    // The lines of the fits shown, on every page: Concentration's line through its standards is
    // read as much as any curve.
    for (ZRenderSet* set : m_plotArea->RenderSets()) {
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            for (ICurveFitDisplayItem* item : renderer->CurveFits()) {
                auto* fit = dynamic_cast<ZCurveFitDisplayItem*>(item);
                const ZCurveFitRenderer* line = fit ? fit->GetRenderer() : nullptr;
                if (!line || !fit->IsCurveFitShown() || !line->isVisible())
                    continue;
                for (const QLineF& segment : line->Segments())
                    cells.AddSegment(line->mapToItem(area, segment.p1()),
                                     line->mapToItem(area, segment.p2()));
            }
        }
    }
    // A graph of points (Concentration's) draws no lines through them: its points are kept
    // clear instead.
    if (m_plotArea->IsPointMode())
        return cells;
    for (SpectrometerRenderSet* set : m_plotArea->SpectrumRenderSets()) {
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
            const ZLinearAxis* x = renderer->GetXAxis();
            const ZLinearAxis* y = renderer->GetYAxis();
            if (!renderer->ShowRenderer || !renderer->isVisible() || !points || !x || !y)
                continue;
            const int total = points->GetCount();
            const int step = std::max(1, (total + kMostCurvePoints - 1) / kMostCurvePoints);
            QPointF previous;
            bool joined = false;
            for (int first = 0; first < total; first += kCurvePointsRead * step) {
                int count = std::min(kCurvePointsRead * step, total - first);
                if (points->GetPoints(first, count, m_curveX, m_curveY) != 0)
                    break;
                const size_t read = std::min({size_t(count), m_curveX.size(), m_curveY.size()});
                for (size_t i = 0; i < read; i += size_t(step)) {
                    const ZDataValue& px = m_curveX[i];
                    const ZDataValue& py = m_curveY[i];
                    // An unusable value breaks the line, as it is drawn.
                    if (!px.IsValid() || !py.IsValid() || !std::isfinite(px.ToDouble()) ||
                        !std::isfinite(py.ToDouble())) {
                        joined = false;
                        continue;
                    }
                    const QPointF at(x->ValueToPixel(px.ToDouble()),
                                     y->ValueToPixel(py.ToDouble()));
                    cells.AddSegment(joined ? previous : at, at);
                    previous = at;
                    joined = true;
                }
            }
        }
    }
    return cells;
}

void SpectrometerLineGraph::ReadablesOnPlot(QVector<QRectF>& laid, QVector<QRectF>& points)
{
    laid.clear();
    for (const PlotReadable& readable : ReadablesOverPlot())
        laid.append(RectInParent(readable.item));
    points = PointsReadOnPlot();
}

void SpectrometerLineGraph::KeepReadablesInSight()
{
    ZDataArea* area = m_plotArea ? m_plotArea->GetDataArea() : nullptr;
    if (!area || m_layingOut || m_readablesHeld)
        return;
    // What the user is dragging stays under the mouse; its drop lays everything out again.
    const QGraphicsItem* grabbed = scene() ? scene()->mouseGrabberItem() : nullptr;
    if (grabbed && (grabbed == area || area->isAncestorOf(grabbed)))
        return;
    const QVector<PlotReadable> readables = ReadablesOverPlot();
    if (readables.isEmpty())
        return;
    QVector<SpecBoxPlacement::Piece> pieces;
    QVector<QRectF> state;
    for (const PlotReadable& readable : readables) {
        pieces.append({RectInParent(readable.item), readable.room, readable.keepsOffCurves});
        state << pieces.last().rect << readable.room;
    }
    const QVector<QRectF> points = PointsReadOnPlot();
    state += points;
    SpecBoxPlacement::CurveCells curves = CurvesOnPlot();
    // Nothing moved since the last layout: it stands (a plot too small for everything would
    // otherwise be searched again at every repaint).
    if (state == m_laidOutState && curves == m_laidOutCurves)
        return;
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, points, curves);
    m_layingOut = true;
    for (int i = 0; i < readables.size(); ++i) {
        const QPointF delta = places.at(i) - pieces.at(i).rect.topLeft();
        if (delta.isNull())
            continue;
        if (readables.at(i).box)
            MoveReadableBoxBy(readables.at(i).box, delta);
        else
            readables.at(i).item->setPos(readables.at(i).item->pos() + delta);
    }
    m_layingOut = false;
    m_laidOutState.clear();
    for (const PlotReadable& readable : ReadablesOverPlot())
        m_laidOutState << RectInParent(readable.item) << readable.room;
    m_laidOutState += PointsReadOnPlot();
    m_laidOutCurves = std::move(curves);
}
