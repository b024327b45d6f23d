// What a spectrum graph lays over its plot for a user to read, and where each goes: the live-scan
// inset, the linear fit's boxes, the coordinates read-outs and the notes, each wholly inside the
// plot, none over another or over a point or a wavelength marker's label the user reads.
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
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"

#include <QGraphicsScene>

namespace {

// A box's border stands half its width outside its rectangle (three pixels wide while the box has
// the focus), and the inset's frame likewise: two pixels to spare keep them whole inside the plot.
constexpr double kBorderRoom = 2.0;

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
            readables.append({child, plot, nullptr});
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
    // A read-out's marker stands on the point it reads.
    for (ZGraphTool* tool : ToolList()) {
        auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
        ZSmartToolBox* marker = coordinates ? coordinates->Marker() : nullptr;
        if (marker && marker->isVisible() && marker->parentItem() == area)
            points.append(RectInParent(marker));
    }
    return points;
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
        pieces.append({RectInParent(readable.item), readable.room});
        state << pieces.last().rect << readable.room;
    }
    const QVector<QRectF> points = PointsReadOnPlot();
    state += points;
    // Nothing moved since the last layout: it stands (a plot too small for everything would
    // otherwise be searched again at every repaint).
    if (state == m_laidOutState)
        return;
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, points);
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
}
