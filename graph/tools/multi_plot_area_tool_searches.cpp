// The multi-plot-area coordinates tool's searches for the points under its handle, what it does
// with their results, and the bundle and axis events that start them again.
#include "graph/tools/multi_plot_area_tool.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/interpolation.h"
#include "data/bundles/nearest_data_point.h"
#include "data/repository/data_interfaces.h"
#include "foundation/data_value.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/smart_tool_box.h"

#include <cmath>

namespace {

// Slack for comparing a bundle's last x with the cursor value in OnBundleDataChanged. A last point
// only 1e-10 beyond the cursor still counts as reached.
constexpr double kMultiToolTolerance = 1e-9;

// Tells whether a snap origin is set, QPointF() being the unset state. Both coordinates must
// differ from zero, so (0, 35) also counts as unset.
bool MultiToolNonZero(const QPointF& point)
{
    return point.x() != 0.0 && point.y() != 0.0;
}

} // namespace

// --- Searches and results --------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::StartSearchAtLabel(ZMultiPlotAreaBundleEntry* entry)
{
    // The label point includes the origin of the data area, while the axes expect pixels inside
    // it. A label at (260, 140) with the origin at (60, 40) gives the search point (200, 100).
    entry->searchPoint = entry->labelPoint - DataAreaOrigin(*entry);
    entry->snapped = false;
    ZTwoDimensionDataRender* renderer = entry->renderer;
    if (!renderer || !renderer->GetXAxis() || !renderer->GetYAxis())
        return;
    ZLinearAxis* xAxis = renderer->GetXAxis();
    ZLinearAxis* yAxis = renderer->GetYAxis();
    const double xScale = xAxis->GetPixelsPerUnit();
    // The aspect says how many x units cover the same number of pixels as one y unit. With 50
    // pixels per y unit and 10 per x unit it is 5. A zero x scale falls back to 1 to avoid the
    // division.
    const double aspect = xScale != 0.0 ? yAxis->GetPixelsPerUnit() / xScale : 1.0;
    // Subscribed before the search starts, so that an answer given during the call is not missed.
    // OnNearestPointFound removes the delegate again, which leaves one subscription per search.
    entry->bundle->FindNearestPoint.AddDelegate(this,
                                                &ZSpanMultiplePlotAreaTool::OnNearestPointFound);
    entry->bundle->StartNearestPointSearch(xAxis->PixelToValue(entry->searchPoint.x()),
                                           yAxis->PixelToValue(entry->searchPoint.y()), 1.0,
                                           aspect, false);
}

void ZSpanMultiplePlotAreaTool::StartSearchesFrom(double handleCentreX)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (IsInsideBundleRange(entry->bundle, handleCentreX - DataAreaLeft())) {
            entry->visible = true;
            StartSearchAtLabel(entry);
        } else {
            entry->visible = false;
            // No search runs for this bundle, so its share of the counter is taken off here;
            // otherwise the batch would wait for an answer that never comes. With two entries and
            // one out of range, the counter goes from 2 to 1 here and to 0 with the other's
            // answer.
            --m_outstandingSearches;
            OnCursorValueChanged(m_cursorValue);
        }
    }
}

// Decides whether the handle may snap while it is being dragged. The points count as far apart
// until one entry shows a narrow gap, and that single entry then decides for the whole tool.
void ZSpanMultiplePlotAreaTool::CheckPointSpacing()
{
    if (!m_snappingAllowed)
        return;
    m_pointsFarApart = true;
    for (const ZMultiPlotAreaBundleEntry* entry : m_entries) {
        QPointF at;
        QPointF next;
        // The gap is measured from the point of the entry's last search to its successor. An entry
        // where either cannot be read, such as at the end of the data, has no say.
        if (!ReadPixelPoint(*entry, entry->foundIndex, at) ||
            !ReadPixelPoint(*entry, entry->foundIndex + 1, next))
            continue;
        // The gap is cut to whole pixels before the test. If SnapDistance were 10, a gap of 12.9
        // would become 12 and count as dense, while 13 would count as far apart.
        if (SnapDistance + 2 >= int(std::abs(next.x() - at.x()))) {
            m_pointsFarApart = false;
            return;
        }
    }
}

// Converts a data point to a pixel inside the data area and stores it, with the origin added, as
// the entry's label point. It returns null and leaves pixel untouched when the bundle has no
// entry, is not visible or lacks an axis.
ZMultiPlotAreaBundleEntry* ZSpanMultiplePlotAreaTool::SetLabelPoint(
    ZData::IDataBundle2D* bundle, double x, double y, QPointF& pixel)
{
    ZMultiPlotAreaBundleEntry* entry = Entry(bundle);
    if (!entry || !entry->visible || !entry->renderer)
        return nullptr;
    ZLinearAxis* xAxis = entry->renderer->GetXAxis();
    ZLinearAxis* yAxis = entry->renderer->GetYAxis();
    if (!xAxis || !yAxis)
        return nullptr;
    pixel = QPointF(xAxis->ValueToPixel(x), yAxis->ValueToPixel(y));
    entry->labelPoint = pixel + DataAreaOrigin(*entry);
    return entry;
}

void ZSpanMultiplePlotAreaTool::MoveLabel(ZMultiPlotAreaBundleEntry* entry, const QPointF& pixel,
                                          double y)
{
    if (ZAttachableAnnotation* label = entry->label) {
        // The box goes 80 pixels left of the point and 45 above it, so the point (200, 100) puts
        // it at (120, 55) before it is kept inside the display area.
        label->MainBox()->setPos(pixel.x() - 80, pixel.y() - 45);
        label->KeepBoxInDisplayArea();
    }
    entry->yValue = y;
    OnLabelValueChanged(entry, y);
}

// Places a label even while a snap holds, and only then moves the marker along with it.
// PlaceLabelUnlessSnapped is the variant for batch results: it respects the snap and always takes
// the marker along.
void ZSpanMultiplePlotAreaTool::PlaceLabel(ZData::IDataBundle2D* bundle, double x, double y)
{
    QPointF pixel;
    ZMultiPlotAreaBundleEntry* entry = SetLabelPoint(bundle, x, y, pixel);
    if (!entry)
        return;
    if (m_snapped)
        entry->markerPoint = entry->labelPoint;
    MoveLabel(entry, pixel, y);
}

void ZSpanMultiplePlotAreaTool::PlaceLabelUnlessSnapped(ZData::IDataBundle2D* bundle, double x,
                                                        double y)
{
    QPointF pixel;
    ZMultiPlotAreaBundleEntry* entry = SetLabelPoint(bundle, x, y, pixel);
    // While a snap holds the cursor only dense points during a drag move the label.
    if (!entry || (m_snapped && !(!m_pointsFarApart && m_dragging)))
        return;
    entry->markerPoint = entry->labelPoint;
    MoveLabel(entry, pixel, y);
    OnCursorValueChanged(x);
}

// One answer of a search begun in StartSearchAtLabel. A bundle without an entry is dropped before
// the counter is touched.
void ZSpanMultiplePlotAreaTool::OnNearestPointFound(ZData::IDataBundle& bundle,
                                                    ZData::ZFindNearestPointEventArgs& args)
{
    ZMultiPlotAreaBundleEntry* entry = Entry(dynamic_cast<ZData::IDataBundle2D*>(&bundle));
    if (!entry)
        return;
    --m_outstandingSearches;
    bundle.FindNearestPoint.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnNearestPointFound);
    entry->foundIndex = args.Index;
    entry->foundX = args.PointX;
    entry->foundY = args.PointY;
    entry->currentIndex = args.Index;
    // Searches and interpolations may finish in either order. OnInterpolatedValues makes the same
    // test, so whichever result comes last applies the batch.
    if (m_outstandingSearches <= 0 && m_outstandingInterpolations <= 0)
        ApplySearchResults();
}

void ZSpanMultiplePlotAreaTool::OnInterpolatedValues(ZData::IDataBundle& bundle,
                                                     ZData::ZInterpolatedValuesResultArgs& args)
{
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(&bundle);
    ZMultiPlotAreaBundleEntry* entry = Entry(points);
    if (!entry)
        return;
    if (entry->label && entry->label->MainBox())
        entry->label->MainBox()->setVisible(entry->visible);
    const double x = args.x.ToDouble();
    if (m_highlight || entry->pendingKind != ZMultiPlotAreaBundleEntry::CollectForBatch) {
        // The kind is read and reset before the labels are placed, so it applies to this result
        // only. A batch result passes through this block without being placed and is collected
        // below.
        const int kind = entry->pendingKind;
        entry->pendingKind = ZMultiPlotAreaBundleEntry::CollectForBatch;
        for (const ZDataValue& value : args.values) {
            if (kind == ZMultiPlotAreaBundleEntry::PlaceUnlessSnapped)
                PlaceLabelUnlessSnapped(points, x, value.ToDouble());
            else if (kind != ZMultiPlotAreaBundleEntry::CollectForBatch)
                PlaceLabel(points, x, value.ToDouble());
        }
        if (kind != ZMultiPlotAreaBundleEntry::CollectForBatch)
            return;
    }
    --m_outstandingInterpolations;
    // The arguments are copied because the batch uses them after this call has ended. A newer
    // result for the same bundle replaces the older one.
    m_results.insert(points, std::make_shared<ZData::ZInterpolatedValuesResultArgs>(args));
    if (m_outstandingInterpolations <= 0 && m_outstandingSearches <= 0)
        ApplySearchResults();
}

void ZSpanMultiplePlotAreaTool::ApplySearchResults()
{
    // Snapping is tried when the points are far apart, or once after a release, whatever their
    // spacing. A drag among dense points goes straight to placing the labels.
    if (m_pointsFarApart || m_releasePending) {
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            if (!entry->visible || !entry->renderer || !entry->renderer->GetXAxis() ||
                !entry->renderer->GetYAxis())
                continue;
            const QPointF found(entry->renderer->GetXAxis()->ValueToPixel(entry->foundX),
                                entry->renderer->GetYAxis()->ValueToPixel(entry->foundY));
            const QPointF search = entry->searchPoint;
            // Straight distance in pixels, cut to a whole number: 3 across and 4 down give 5.
            const int distance = int(std::sqrt(std::pow(search.x() - found.x(), 2) +
                                               std::pow(search.y() - found.y(), 2)));
            bool holds = false;
            // A snap holds while the search point has moved less than SnapDistance sideways from
            // where the snap began. Vertical movement does not count.
            if (MultiToolNonZero(entry->snapOrigin))
                holds = std::abs(search.x() - entry->snapOrigin.x()) < SnapDistance;
            if (!holds)
                entry->snapped = false;
            // This must follow the clearing of the flag above, because SnapHandleToEntry sets it
            // again. If several entries snap in one pass, each moves the handle, so the last one
            // decides its place.
            if (distance < SnapDistance) {
                m_snapped = true;
                entry->labelPoint = entry->markerPoint = found + DataAreaOrigin(*entry);
                SnapHandleToEntry(entry);
                entry->snapOrigin = search;
                OnCursorValueChanged(entry->foundX);
            } else if (!(m_snapped && holds)) {
                // Neither near a point nor held by an earlier snap: the entry is released, and its
                // search point becomes the origin for the next test.
                entry->snapped = false;
                entry->snapOrigin = search;
            }
        }
        m_outstandingInterpolations = m_entries.size();
        const double x = OwnValueAt(HandleCentre().x() - DataAreaLeft());
        // The handle may just have moved onto a point, so values are requested again at its new
        // centre. The PlaceLabel kind has them placed as they arrive instead of being collected.
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            const double value = entry->renderer && entry->renderer->GetXAxis()
                                     ? entry->renderer->GetXAxis()->PixelToValue(
                                           HandleCentre().x() - DataAreaLeft())
                                     : x;
            RequestValueAt(entry, value, ZMultiPlotAreaBundleEntry::PlaceLabel);
        }
        bool anySnapped = false;
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            if (!entry->visible)
                continue;
            if (entry->snapped) {
                anySnapped = true;
                break;
            }
            entry->snapOrigin = QPointF();
        }
        // m_snapped stands for the tool as a whole, so one visible snapped entry is enough to keep
        // it.
        if (!anySnapped)
            m_snapped = false;
    }
    // The loop works on a copy, because a result that arrives while labels are being placed would
    // insert into m_results.
    const auto results = m_results;
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        for (const ZDataValue& value : it.value()->values)
            PlaceLabelUnlessSnapped(it.key(), it.value()->x.ToDouble(), value.ToDouble());
    }
    update();
    updateGeometry();
    // Cleared at the end, so that a release grants its extra snap attempt to one batch only.
    m_releasePending = false;
}

// Centres the handle on the found point and keeps its row. If the entry is not visible, or the
// axis or handle is missing, snapped stays false and the caller does not count the entry as
// snapped.
void ZSpanMultiplePlotAreaTool::SnapHandleToEntry(ZMultiPlotAreaBundleEntry* entry)
{
    if (!entry->visible || !entry->renderer || !entry->renderer->GetXAxis())
        return;
    ZSmartToolBox* handle = Handle();
    if (!handle)
        return;
    entry->snapped = true;
    const double pixel = entry->renderer->GetXAxis()->ValueToPixel(entry->foundX);
    const double left = entry->label ? DataAreaLeft() + pixel : pixel;
    // For an entry with a label, a data area starting at 60, a point at pixel 200 and a handle 20
    // wide give a left edge of 250, which centres the handle on 260.
    handle->setPos(left - handle->size().width() / 2, handle->pos().y());
    handle->update();
    update();
    if (m_annotation)
        m_annotation->MoveBy(0, QPointF());
    UpdateLine();
}

// Compares the pixel with the first and last points only, so the data must ascend in x along the
// axis. The ends are excluded: a single point has no inside, and an empty or unreadable bundle
// leaves both limits at 0 and gives false.
bool ZSpanMultiplePlotAreaTool::IsInsideBundleRange(ZData::IDataBundle2D* bundle,
                                                    double pixel) const
{
    const ZMultiPlotAreaBundleEntry* entry = Entry(bundle);
    if (!entry || !entry->renderer || !entry->renderer->GetXAxis())
        return false;
    double a = 0.0;
    double b = 0.0;
    const int count = bundle->GetCount();
    ZDataValue x0;
    ZDataValue x1;
    ZDataValue y;
    if (count > 0 && bundle->GetPoint(0, x0, y) == 0 && bundle->GetPoint(count - 1, x1, y) == 0 &&
        x0.IsValid() && x1.IsValid()) {
        a = entry->renderer->GetXAxis()->ValueToPixel(x0.ToDouble());
        b = entry->renderer->GetXAxis()->ValueToPixel(x1.ToDouble());
    }
    return a < pixel && pixel < b;
}

// --- Bundle events ---------------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::OnSymbolChanged(ZData::IDataInfo*,
                                                ZData::ZDataSymbolChangedEventArgs&)
{
    RefreshUnlessHidden();
}

void ZSpanMultiplePlotAreaTool::OnInputDataSetDeleted(ZData::IDataBundle&,
                                                      ZData::ZInputDataSetDeletedEventArgs&)
{
    // A tool that is already hidden stays as it is; it is neither refreshed nor shown.
    if (IsToolHidden())
        return;
    Refresh();
    if (m_entries.isEmpty())
        Hide();
    else
        Show();
}

void ZSpanMultiplePlotAreaTool::OnInputDataSetChanged(ZData::IDataBundle&,
                                                      ZData::ZInputDataSetChangedEventArgs&)
{
    // There is no test for a hidden tool here, so one hidden for lack of entries returns once
    // Refresh leaves some.
    Refresh();
    if (m_entries.isEmpty())
        Hide();
    else
        Show();
}

void ZSpanMultiplePlotAreaTool::OnBundleDataChanged(ZData::IDataBundle&,
                                                    ZData::ZBundleDataChangedEventArgs&)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        ZDataValue x;
        ZDataValue y;
        const int count = entry->bundle->GetCount();
        if (count <= 0 || entry->bundle->GetPoint(count - 1, x, y) != 0)
            continue;
        ZSmartToolBox* box = entry->label ? entry->label->MainBox() : nullptr;
        const double last = x.ToDouble();
        // A label is hidden once the cursor reaches the end of its data and returns when the data
        // grows past it. With the cursor at 10, a last x of 10 hides the box and a last x of 12
        // shows it again.
        if (last <= m_cursorValue + kMultiToolTolerance) {
            if (box)
                box->setVisible(false);
        } else if (box && !box->isVisible()) {
            box->setVisible(true);
            RequestValueAt(entry, m_cursorValue, ZMultiPlotAreaBundleEntry::PlaceLabel);
            return;
        }
    }
}

void ZSpanMultiplePlotAreaTool::OnLabelAxisScaleChanged(int*)
{
    OnLabelAxesChanged(true);
}

void ZSpanMultiplePlotAreaTool::OnLabelAxisOriginChanged(int*)
{
    OnLabelAxesChanged(false);
}

// Keeps the cursor value and moves the handle to where that value now lies. OnAxisChanged works
// the other way round: the handle stays and the value is read anew.
void ZSpanMultiplePlotAreaTool::OnLabelAxesChanged(bool scaleChange)
{
    UpdateDataAreaRect();
    ZSmartToolBox* handle = Handle();
    ZPlotArea* own = OwnPlotArea();
    if (!handle)
        return;
    const QSizeF size = handle->size();
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        RequestValueAt(entry, m_cursorValue, ZMultiPlotAreaBundleEntry::PlaceLabel);
        ZLinearAxis* entryAxis = entry->renderer ? entry->renderer->GetXAxis() : nullptr;
        const double p = scaleChange ? OwnPixelOf(m_cursorValue)
                                     : (entryAxis ? entryAxis->ValueToPixel(m_cursorValue) : 0.0);
        const double right = DataAreaLeft() + m_dataAreaRect.width();
        if (p - DataAreaLeft() > m_dataAreaRect.width() || p < 0) {
            // A cursor value that has left the view parks the handle on an edge: the left one for
            // a negative pixel, otherwise the right one. m_cursorValue is not changed, so the
            // handle can return to it later.
            const double edge = p < 0 ? DataAreaLeft() : right;
            const double x = own ? own->mapToParent(QPointF(edge, 0)).x() : edge;
            CentreHandleOn(QPointF(x, m_handleRow + size.height() / 2));
        } else {
            const double entryPixel = entryAxis ? entryAxis->ValueToPixel(m_cursorValue) : p;
            handle->setGeometry(DataAreaLeft() + entryPixel - size.width() / 2, m_handleRow,
                                size.width(), size.height());
        }
    }
    UpdateLine();
}

void ZSpanMultiplePlotAreaTool::OnAxisChanged(int*)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (!entry->renderer || !entry->renderer->GetXAxis())
            continue;
        // Each entry is asked for the value its own axis shows under the handle. The last entry
        // with an axis leaves its value in m_cursorValue, and that one is announced after the
        // loop.
        m_cursorValue =
            entry->renderer->GetXAxis()->PixelToValue(HandleCentre().x() - DataAreaLeft());
        RequestValueAt(entry, m_cursorValue, ZMultiPlotAreaBundleEntry::PlaceLabel);
    }
    OnCursorValueChanged(m_cursorValue);
}
