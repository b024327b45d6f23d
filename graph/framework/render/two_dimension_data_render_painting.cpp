// Incremental painting of the two-dimensional renderer: a timer asks for repaints, each paint
// maps and draws one batch of points (onto an image that keeps the earlier batches when there
// are many), and the batch size follows the measured drawing speed.
#include "graph/framework/render/two_dimension_data_render.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "foundation/data_source_types.h"
#include "foundation/stopwatch.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/single_value_data_renderer.h"

#include <QGraphicsSceneResizeEvent>
#include <QPainter>
#include <QPolygonF>
#include <QSvgRenderer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace {

// The newest points drawn as the head of a recording, and how much fainter each older one is.
constexpr int HeadOfDataPoints = 21;
// With 21 points the newest is drawn at alpha 255, the next at about 243, and the 21st at about
// 12, so the oldest one is still faintly visible.
constexpr double HeadOfDataFading = 255.0 / 21.0;
constexpr double HoverSymbolSize = 15.0;

// The colour comes in by value, so the caller's copy keeps its own alpha. DrawGeometry uses this
// to give the opaque yellow of a selection the opacity of the renderer's effective colour.
QColor WithAlphaOf(QColor colour, const QColor& alphaSource)
{
    colour.setAlpha(alphaSource.alpha());
    return colour;
}

QPen PaintPen(const QColor& colour, double width, Qt::PenStyle style, Qt::PenCapStyle cap,
              Qt::PenJoinStyle join)
{
    QPen pen(QBrush(colour), width, style, cap, join);
    return pen;
}

// AddErrorBars stores a null line, one whose two ends coincide, where an error is zero and no cap
// belongs. Those entries are passed over here.
void DrawNonNullLines(QPainter* painter, const QVector<QLineF>& lines)
{
    for (const QLineF& line : lines) {
        if (!line.isNull())
            painter->drawLine(line);
    }
}

} // namespace

// Yields null both when there is no bundle and when the bundle is not two-dimensional, so callers
// test the result before they read points.
ZData::IDataBundle2D* ZTwoDimensionDataRender::Points() const
{
    return dynamic_cast<ZData::IDataBundle2D*>(m_bundle);
}

// --- Timer
// ------------------------------------------------------------------------------------------

void ZTwoDimensionDataRender::StartPaintTimer()
{
    // An id of -1 means that no timer runs. The test makes repeated calls harmless: a second timer
    // would overwrite the id of the first, which could then no longer be stopped.
    if (m_paintTimerId == -1) {
        const int id = startTimer(int(m_paintInterval), Qt::CoarseTimer);
        // startTimer returns 0 on failure. Storing -1 instead lets the next call try again.
        m_paintTimerId = id > 0 ? id : -1;
    }
}

void ZTwoDimensionDataRender::StopPaintTimer()
{
    if (m_paintTimerId != -1) {
        killTimer(m_paintTimerId);
        m_paintTimerId = -1;
    }
}

void ZTwoDimensionDataRender::timerEvent(QTimerEvent* event)
{
    // Timers that belong to the base class are passed on, so they keep working beside the paint
    // timer.
    if (event->timerId() != m_paintTimerId) {
        QGraphicsWidget::timerEvent(event);
        return;
    }
    // A tick draws nothing itself: update() schedules a paint, and that paint takes the next
    // batch. Once the renderer is hidden or painting is suspended, the next tick ends the timer.
    if (ShowRenderer && isVisible() && !m_paintingSuspended)
        update();
    else
        StopPaintTimer();
}

// Starts the painting again from the first point. When the single value renderer is shown instead,
// this one goes idle; otherwise the suspension is lifted before the timer starts, because a tick
// that finds painting suspended stops the timer.
void ZTwoDimensionDataRender::RequestRepaint()
{
    if (m_destroying)
        return;
    if (SingleValueRendererShown()) {
        m_paintingSuspended = true;
        StopPaintTimer();
        return;
    }
    if (!ShowRenderer)
        return;
    m_paintingSuspended = false;
    StartPaintTimer();
    RestartPainting();
}

void ZTwoDimensionDataRender::SetBatchSize(unsigned size)
{
    m_batchSize = std::max(size, m_minimumBatchSize);
}

// --- Painting state
// ---------------------------------------------------------------------------------

void ZTwoDimensionDataRender::ResetBatchState()
{
    // These values carry the drawing from one batch into the next: the open selected run, the last
    // step corner, the last line vertex and the counters. They are reset when painting starts
    // over, not between batches, or the line would break at each batch boundary.
    m_havePrevious = false;
    m_selectedRunOpen = false;
    m_selectedRunStarted = false;
    m_haveStepPoint = false;
    m_skippedPoints = 0;
    m_unmappablePoints = 0;
    m_reducer.Reset();
    m_haveVertex = false;
    m_seedImage = false;
}

// Empties the pixel geometry but leaves the batch state alone, so the next batch still joins on to
// the last vertex. With the image cache, paint calls this before each batch; without it the lists
// keep growing and each paint draws them whole.
void ZTwoDimensionDataRender::ClearGeometry()
{
    m_segments.clear();
    m_pointPositions.clear();
    m_excludedPoints.clear();
    m_isolatedSelected.clear();
    m_rectangles.clear();
    for (ErrorBar& side : m_errorBars) {
        side.bars.clear();
        side.plusCaps.clear();
        side.minusCaps.clear();
    }
    m_selectedRuns.clear();
}

// Does nothing when the state is unchanged, so an image in use keeps its contents. Switching in
// either direction discards the old image and any pending seeding, which is why a caller that
// wants seeding has to set m_seedImage afterwards.
void ZTwoDimensionDataRender::SetImageCacheEnabled(bool on)
{
    if (on == m_imageCacheEnabled)
        return;
    m_imageCacheEnabled = on;
    m_image.reset();
    m_seedImage = false;
    if (!on)
        return;
    // The data area gives the size when there is one, otherwise this item does. paint later
    // stretches the image over rect().
    const QSize size = (m_dataArea ? m_dataArea->size() : this->size()).toSize();
    m_image = std::make_unique<QImage>(size, QImage::Format_ARGB32_Premultiplied);
    m_image->fill(Qt::transparent);
}

void ZTwoDimensionDataRender::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    if (m_imageCacheEnabled) {
        m_image = std::make_unique<QImage>(event->newSize().toSize(),
                                           QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it has to be cleared before batches are
        // blended onto it.
        m_image->fill(Qt::transparent);
    }
    // Whatever was drawn belongs to the old size: paint it all again.
    RequestRepaint();
}

void ZTwoDimensionDataRender::hideEvent(QHideEvent* event)
{
    QGraphicsWidget::hideEvent(event);
    update();
}

void ZTwoDimensionDataRender::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    update();
}

// Resets all progress and chooses between two modes. With every input ready it works out the range
// of indices to paint, and otherwise it prepares the sampling that NextPoint does over the x axis.
void ZTwoDimensionDataRender::RestartPainting()
{
    ResetBatchState();
    ClearGeometry();
    // The pixel height of y = 0 is the foot of bars, of descenders and of the filled area.
    m_basePoint = QPointF(0.0, m_yAxis ? m_yAxis->ValueToPixel(0.0) : 0.0);

    double halfWidth = 0.05;
    ZDataValue x0;
    ZDataValue y0;
    ZDataValue x1;
    ZDataValue y1;
    const bool spaced = ReadPoint(0, x0, y0) && ReadPoint(1, x1, y1) &&
                        IsUsableNumber(x0.ToDouble()) && IsUsableNumber(x1.ToDouble());
    // Bars take their width from the first two points. At x = 0 and x = 1 the half width is 1 /
    // 2.3, about 0.43, so a bar covers about 0.87 of the spacing and leaves a gap. A negative
    // spacing does no harm, since fabs is applied to the pixel width below.
    if (spaced)
        halfWidth = (x1.ToDouble() - x0.ToDouble()) / 2.3;
    else if (m_xAxis)
        halfWidth = m_xAxis->GetMinorDivisionSize();
    m_barHalfWidthPixels = m_xAxis ? std::fabs(m_xAxis->ValueSpanToPixels(halfWidth)) : 0.0;

    if (m_bundle && m_bundle->AreAllInputSourcesReady()) {
        m_nextIndex = -1;
        m_firstIndex = 0;
        m_lastIndex = 0;
        const int count = m_bundle->GetCount();
        if (count > 0) {
            m_lastIndex = count - 1;
            ZData::IDataBundle2D* points = Points();
            // A step of 0 stands for uneven spacing. Indices cannot be computed from x values
            // then, and the whole range from 0 to the last point is painted.
            const double step = points && points->IsXEvenlySpaced() ? points->GetXInterval() : 0.0;
            if (m_xAxis && step > 0.0 && ReadPoint(0, x0, y0) && x0.IsValid()) {
                // Only the points the x axis shows.
                const double start = x0.ToDouble();
                // With points at 0, 1, 2 and so on and an axis starting at 2.5, this gives index
                // 2, the point just left of the edge, so the line enters from outside. The limit
                // is applied while the value is still a double, so a far-off axis cannot overflow
                // the int.
                if (m_xAxis->GetMinimum() > start)
                    m_firstIndex = int(std::min(std::trunc((m_xAxis->GetMinimum() - start) / step),
                                                double(m_lastIndex)));
                // With the same points and an axis ending at 7.2, this gives 8 + 1 = 9, which
                // takes the line past the right edge.
                const double end =
                    std::trunc(std::ceil((m_xAxis->GetMaximum() - start) / step) + 1.0);
                // An axis that ends well before the first point gives a negative end. It is held
                // at -1, which PaintBatch takes as nothing to paint.
                m_lastIndex = int(std::max(-1.0, std::min(double(m_lastIndex), end)));
            }
            m_nextIndex = m_firstIndex;
            // A range longer than one batch needs several paints, and the image keeps the earlier
            // ones. With a batch size of 100, indices 0 to 100 still go without an image, while 0
            // to 101 get one.
            SetImageCacheEnabled(m_lastIndex - m_firstIndex > int(m_batchSize));
            // When the cache was already on, the call above left the image as it was, so the
            // earlier painting has to be wiped here.
            if (m_image)
                m_image->fill(Qt::transparent);
        } else {
            // Both ends at -1 mark an empty bundle. OnPointsAppended recognises this and starts
            // afresh when the first points arrive.
            m_firstIndex = m_lastIndex = -1;
            SetImageCacheEnabled(false);
        }
    } else {
        // Not every input is ready: the bundle is drawn as a function of x.
        m_firstIndex = 7;
        // A last index below the first makes the index range empty, since function mode has no
        // stored points to count through.
        m_lastIndex = 6;
        // Sampling begins with half a pixel per step. It runs from one step left of the axis to
        // one step right of it, so the curve reaches both edges. The same value is the upper limit
        // when NextPoint widens its step.
        m_functionStep = m_xAxis ? m_xAxis->PixelsToValueSpan(1) * 0.5 : 0.0;
        m_functionMaximumStep = m_functionStep;
        m_functionX = m_xAxis ? m_xAxis->GetMinimum() - m_functionStep : 0.0;
        m_functionEnd = m_xAxis ? m_xAxis->GetMaximum() + m_functionStep : 0.0;
        m_functionPrevious = QPointF(-666.6, -777.7);
        // While this is false NextPoint does not read m_functionPrevious, so the position set
        // above never enters a distance.
        m_functionHavePrevious = false;
        if (m_image)
            m_image->fill(Qt::transparent);
    }
    update();
}

void ZTwoDimensionDataRender::CompletePainting()
{
    if (!ShowRenderer || SingleValueRendererShown())
        return;
    // Each paint lays out (and, with the image cache, draws) one batch; a scratch painter
    // stands in for the screen's until none is left. A paint that maps nothing ends it too.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    // A next index of -1 means that painting has not begun, so it counts as work to do. The other
    // tests match those with which PaintBatch decides that nothing is left.
    while (m_firstIndex != -1 && m_lastIndex != -1 &&
           (m_nextIndex == -1 || m_nextIndex <= m_lastIndex)) {
        const int before = m_nextIndex;
        paint(&painter, nullptr, nullptr);
        // Without this a failing read would loop forever, as it does not move the index. The
        // second test is needed for a first batch that fails: the index then goes from -1 to the
        // first index, which looks like progress although nothing was read.
        if (m_nextIndex == before || m_lastPaintMapped == 0)
            break;
    }
}

void ZTwoDimensionDataRender::OnPointsAppended(int lastIndex)
{
    if (m_bundle && m_bundle->AreAllInputSourcesReady()) {
        // The bundle was empty until now, so the range, the bar width and the image choice were
        // never worked out from real points.
        if (m_firstIndex == -1) {
            RestartPainting();
        } else {
            // Only the end of the range moves. m_nextIndex stays where it is, so the next paint
            // goes on with the first point not yet painted.
            m_lastIndex = lastIndex;
            // Once the range outgrows one batch, the painted part is kept on an image, so a
            // paint draws only what is new.
            if (!m_imageCacheEnabled && m_lastIndex - m_firstIndex > int(m_batchSize)) {
                SetImageCacheEnabled(true);
                // The geometry gathered so far is not on the new image yet. The flag has the next
                // paint draw it there before clearing it, and it is set after the cache is enabled
                // because that call resets it.
                m_seedImage = true;
            }
        }
        // A paint that found nothing left stopped the timer: new points need it again.
        if (ShowRenderer && !m_destroying && !SingleValueRendererShown()) {
            m_paintingSuspended = false;
            StartPaintTimer();
        }
    }
    update();
}

// --- Mapping and geometry
// ---------------------------------------------------------------------------

bool ZTwoDimensionDataRender::MapToPixel(const ZDataValue& x, const ZDataValue& y,
                                         QPointF& pixel) const
{
    // On false the pixel is left untouched, so callers must not use it.
    if (!m_xAxis || !m_yAxis || !x.IsValid() || !y.IsValid())
        return false;
    const auto place = [](const ZLinearAxis* axis, double value) {
        // An infinite value is moved to a finite place outside the axis. On an axis from 2 to 10,
        // plus infinity becomes 20 and minus infinity becomes -8, so the line runs off in the
        // right direction and is clipped.
        if (std::isinf(value)) {
            const double maximum = axis->GetMaximum();
            value = value > 0.0 ? maximum + std::fabs(maximum)
                                : axis->GetMinimum() - std::fabs(maximum);
        }
        return axis->ValueToPixel(value);
    };
    pixel = QPointF(place(m_xAxis, x.ToDouble()), place(m_yAxis, y.ToDouble()));
    return true;
}

// Turns a stream of vertices into separate segments. The first vertex is just remembered, and the
// last one survives ClearGeometry, so a new batch starts its line where the previous one ended.
void ZTwoDimensionDataRender::JoinLineVertex(const QPointF& vertex)
{
    if (m_haveVertex)
        m_segments.append(QLineF(m_lastVertex, vertex));
    m_lastVertex = vertex;
    m_haveVertex = true;
}

// With column reduction the reducer passes on vertices through the join callback. PaintBatch
// flushes it at the end of each batch, so the line reaches the batch's last point.
void ZTwoDimensionDataRender::AddLineVertex(const QPointF& p)
{
    const auto join = [this](const QPointF& vertex) { JoinLineVertex(vertex); };
    if (m_columnReduction)
        m_reducer.Add(p, join);
    else
        join(p);
}

// Draws a staircase whose risers stand halfway between neighbouring points. For (0,10), (10,20)
// and (20,5) the line runs from (0,10) to (5,10), up to (5,20), on to (15,20) and then to (15,5).
// m_stepPoint holds the corner where the next tread starts.
void ZTwoDimensionDataRender::AddStepPoint(const QPointF& p, bool descenders)
{
    if (!m_haveStepPoint) {
        m_stepPoint = p;
        m_haveStepPoint = true;
        return;
    }
    // This is still the point before p, because AddPoint replaces m_previous only after the
    // geometry has been added.
    const QPointF& q = m_previous;
    const double middle = q.x() + (p.x() - q.x()) * 0.5;
    const QPointF top(middle, q.y());
    m_segments.append(QLineF(m_stepPoint, top));
    if (descenders) {
        const QPointF foot(middle, m_basePoint.y());
        m_segments.append(QLineF(m_stepPoint, QPointF(m_stepPoint.x(), m_basePoint.y())));
        m_segments.append(QLineF(top, foot));
        // The foot can lie above or below the step, depending on the sign of the value, so the
        // rectangle is normalised to a positive height.
        if (FillDescenderOrRectangle)
            m_rectangles.append(QRectF(m_stepPoint, foot).normalized());
    }
    m_segments.append(QLineF(top, QPointF(middle, p.y())));
    m_stepPoint = QPointF(middle, p.y());
}

// Adds one accepted point to each kind of geometry that the settings ask for, and then makes it
// the previous point. Everything before that last step relies on m_previous still being the
// earlier point.
void ZTwoDimensionDataRender::AddPoint(const QPointF& p, bool selected)
{
    const QPointF q = m_previous;
    if (selected) {
        if (!m_selectedRunOpen) {
            m_selectedRuns.append(QVector<QLineF>());
            m_selectedRunOpen = true;
            m_selectedRunStarted = false;
        }
        // The first point of a run adds no segment, because the line leading to it comes from an
        // unselected point. From the second point on, each adds the segment from its predecessor.
        if (m_selectedRunStarted && m_havePrevious)
            m_selectedRuns.last().append(QLineF(q, p));
        m_selectedRunStarted = true;
    } else {
        // The run has to be closed before the flags are cleared, since CloseSelectedRun reads them
        // to tell whether there is a run to close.
        CloseSelectedRun();
        m_selectedRunOpen = false;
        m_selectedRunStarted = false;
    }
    if (ShowDataPoints || ShowAreaUnderCurve)
        m_pointPositions.append(p);
    if (ShowConnectingLines) {
        switch (ConnectingLineStyle) {
        case 0:
            AddLineVertex(p);
            break;
        case 1:
            // The line goes vertically first: from (0,10) to (4,30) the corner is at (0,30). The
            // next style goes horizontally first, with its corner at (4,10).
            if (m_havePrevious) {
                m_segments.append(QLineF(q, QPointF(q.x(), p.y())));
                m_segments.append(QLineF(QPointF(q.x(), p.y()), p));
            }
            break;
        case 2:
            if (m_havePrevious) {
                m_segments.append(QLineF(q, QPointF(p.x(), q.y())));
                m_segments.append(QLineF(QPointF(p.x(), q.y()), p));
            }
            break;
        case 3:
        case 4:
            AddStepPoint(p, ConnectingLineStyle == 4);
            break;
        case 5: {
            // The smaller and larger y are sorted out so that bars work on both sides of zero. A
            // point at (100,40) with a half width of 8 and the base at 200 gives a bar from
            // (92,40) to (108,200).
            const QRectF bar(
                QPointF(p.x() - m_barHalfWidthPixels, std::min(p.y(), m_basePoint.y())),
                QPointF(p.x() + m_barHalfWidthPixels, std::max(p.y(), m_basePoint.y())));
            m_segments.append(QLineF(bar.topLeft(), bar.topRight()));
            m_segments.append(QLineF(bar.topRight(), bar.bottomRight()));
            m_segments.append(QLineF(bar.bottomRight(), bar.bottomLeft()));
            m_segments.append(QLineF(bar.bottomLeft(), bar.topLeft()));
            // The rectangle is stored in any case; DrawGeometry fills it only when
            // FillDescenderOrRectangle is set.
            m_rectangles.append(bar);
            break;
        }
        default:
            // The spline needs the path form, which this renderer does not draw.
            break;
        }
    }
    m_previous = p;
    m_havePrevious = true;
}

// A selected point that no segment of its run ends at would not be seen, so it is noted for a
// short dash of its own. The flags stay as they are, so a run closed at the end of the data can
// continue when more points are appended.
void ZTwoDimensionDataRender::CloseSelectedRun()
{
    if (!m_selectedRunOpen || !m_selectedRunStarted || m_selectedRuns.isEmpty())
        return;
    const QVector<QLineF>& run = m_selectedRuns.last();
    if (run.isEmpty() || run.last().p2() != m_previous)
        m_isolatedSelected.append(m_previous);
}

void ZTwoDimensionDataRender::AddErrorBars(int index, const QPointF& p)
{
    if (!m_bundle)
        return;
    // Input 0 is the x direction with horizontal bars, input 1 the y direction with vertical ones.
    for (int input = 0; input < 2; ++input) {
        const bool shown = input == 0 ? ShowIndependentUncertainty : ShowDependentUncertainty;
        ZLinearAxis* axis = input == 0 ? m_xAxis : m_yAxis;
        if (!shown || !axis)
            continue;
        const double plus = m_bundle->GetInputErrorAt(input, index, 0);
        const double minus = m_bundle->GetInputErrorAt(input, index, 1);
        // Spans are turned into positive lengths, so the signs in the lines below alone decide the
        // direction.
        const double a = std::fabs(axis->ValueSpanToPixels(plus));
        const double b = std::fabs(axis->ValueSpanToPixels(minus));
        // Takes the smaller of the two errors that is not zero: 2 and 4 give 2, 0 and 4 give 4, 3
        // and 0 give 3. A fifth of it, at most 15 pixels, is the half length of both caps.
        const double capOf = minus == 0.0 || (plus != 0.0 && minus > plus) ? plus : minus;
        const double c = std::min(15.0, std::fabs(axis->ValueSpanToPixels(capOf / 5.0)));
        ErrorBar& side = m_errorBars[input];
        if (input == 0) {
            side.bars.append(QLineF(p.x() - b, p.y(), p.x() + a, p.y()));
            side.plusCaps.append(plus == 0.0 ? QLineF()
                                             : QLineF(p.x() + a, p.y() - c, p.x() + a, p.y() + c));
            side.minusCaps.append(
                minus == 0.0 ? QLineF() : QLineF(p.x() - b, p.y() - c, p.x() - b, p.y() + c));
        } else {
            // Pixel y grows downwards, so the positive error is subtracted to reach upwards.
            side.bars.append(QLineF(p.x(), p.y() + b, p.x(), p.y() - a));
            side.plusCaps.append(plus == 0.0 ? QLineF()
                                             : QLineF(p.x() - c, p.y() - a, p.x() + c, p.y() - a));
            side.minusCaps.append(
                minus == 0.0 ? QLineF() : QLineF(p.x() - c, p.y() + b, p.x() + c, p.y() + b));
        }
    }
}

void ZTwoDimensionDataRender::PaintBatch()
{
    // Cleared before any early return, so that CompletePainting sees that this paint did nothing.
    m_lastPaintMapped = 0;
    ZData::IDataBundle2D* points = Points();
    if (!m_bundle || !points || !m_xAxis || !m_yAxis)
        return;
    if (m_firstIndex == -1 || m_lastIndex == -1 ||
        (m_nextIndex != -1 && m_nextIndex > m_lastIndex)) {
        // Nothing is left to draw, so the timer is stopped. OnPointsAppended or RequestRepaint
        // sets it going again.
        m_paintingSuspended = true;
        StopPaintTimer();
        return;
    }
    if (m_nextIndex == -1)
        m_nextIndex = m_firstIndex;
    const int start = m_nextIndex;
    int count = std::min(m_lastIndex - start + 1, int(m_batchSize));
    // A failed read leaves m_nextIndex in place, so a later paint tries the same points again.
    if (points->GetPoints(start, count, m_readX, m_readY) != 0)
        count = 0;
    count = std::min({count, int(m_readX.size()), int(m_readY.size())});
    for (int i = 0; i < count; ++i) {
        const ZDataValue x = m_readX[size_t(i)];
        const ZDataValue y = m_readY[size_t(i)];
        // A flag on either coordinate counts for the whole point.
        const std::uint32_t attributes = x.header | y.header;
        QPointF p;
        // The order of these tests matters. Preview, unmappable, too close and excluded points
        // never reach AddPoint, so they do not become the previous point and the line runs
        // straight on to the next accepted one.
        if (!m_drawsPreviewPoints && (attributes & ZDataValue::PreviewFlag)) {
            // A reading not kept: the renderer shows the newest one its own way.
        } else if (!MapToPixel(x, y, p))
            ++m_unmappablePoints;
        else if (m_havePrevious && (p - m_previous).manhattanLength() <= m_minimumPixelStep)
            ++m_skippedPoints;
        else if (attributes & ZDataValue::ExcludedFlag)
            m_excludedPoints.append(p);
        else {
            AddPoint(p, attributes & ZDataValue::SelectedFlag);
            AddErrorBars(start + i, p);
        }
        // Counts for dropped points too, so none of them is read again in the next batch.
        ++m_nextIndex;
    }
    m_lastPaintMapped = count;
    if (m_nextIndex > m_lastIndex) {
        if (!m_bundle->IsAnyInputLive())
            StopPaintTimer();
        // Without this a single selected point at the very end of the data would leave no mark, as
        // no later point comes to close its run.
        CloseSelectedRun();
    }
    // The line ends at the batch's last point; the next batch joins on from it.
    m_reducer.Flush([this](const QPointF& vertex) { JoinLineVertex(vertex); });
}

void ZTwoDimensionDataRender::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (SingleValueRendererShown()) {
        m_paintingSuspended = true;
        StopPaintTimer();
        return;
    }
    ZStopwatch stopwatch(true, QStringLiteral("AUTOMATIC_CONTROL_OF_DRAWING_POINT_COUNT"));
    // The counters run on across batches, so the difference taken at the end gives what this paint
    // alone dropped.
    const long long droppedBefore = m_skippedPoints + m_reducer.Folded();
    painter->save();
    // Points beyond the axes map outside the item: nothing of them shows outside the data area.
    painter->setClipRect(rect(), Qt::IntersectClip);

    QPainter imagePainter;
    // If the image cannot be painted on, the batch goes straight to the given painter.
    const bool cached =
        m_imageCacheEnabled && m_image && !m_image->isNull() && imagePainter.begin(m_image.get());
    QPainter* target = painter;
    if (cached) {
        // The earlier geometry must reach the image before it is cleared below.
        if (m_seedImage)
            DrawGeometry(&imagePainter);
        m_seedImage = false;
        ClearGeometry();
        // ClearGeometry removed the run that is still open, yet AddPoint appends to the last run
        // without creating one. An empty run takes its place, so the selection goes on across the
        // batch boundary.
        if (m_selectedRunOpen)
            m_selectedRuns.append(QVector<QLineF>());
        target = &imagePainter;
    }
    target->setBrush(Qt::NoBrush);
    target->setOpacity(1.0);
    PaintBatch();
    DrawGeometry(target);
    if (m_lastIndex < m_nextIndex)
        m_areaTracking = false;
    if (cached) {
        imagePainter.end();
        painter->drawImage(rect(), *m_image);
    }

    painter->setBrush(Qt::NoBrush);
    painter->setOpacity(1.0);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setBackgroundMode(Qt::TransparentMode);
    // Hover marker, symbols and head of data go onto the item's painter after the image. They move
    // or change between paints, and on the image their old positions would remain.
    DrawHoverMarker(painter);
    DrawDataSymbols(painter);
    DrawHeadOfData(painter);
    painter->restore();

    stopwatch.Stop();
    const long long dropped = m_skippedPoints + m_reducer.Folded() - droppedBefore;
    // Dropped points cost time as well, so they count as drawn. Otherwise dense data would look
    // slow for the few lines it yields.
    const long long drawn = std::max(m_segments.size(), m_pointPositions.size()) + dropped;
    SetBatchSize(AdaptedBatchSize(unsigned(std::min<long long>(drawn, 1LL << 30)),
                                  stopwatch.ElapsedMs(), m_paintInterval, m_batchSize,
                                  m_minimumBatchSize));
}

// --- Drawing
// ----------------------------------------------------------------------------------------

void ZTwoDimensionDataRender::FillArea(QPainter* painter, const QVector<QPointF>& outline)
{
    if (outline.size() < 2)
        return;
    QPolygonF polygon(outline);
    // Closes the outline along the base line, last point first so that the sides do not cross. An
    // outline (0,50), (10,30) with the base at 100 gets (10,100) and then (0,100).
    polygon.append(QPointF(outline.last().x(), m_basePoint.y()));
    polygon.append(QPointF(outline.first().x(), m_basePoint.y()));
    QColor colour = GetEffectiveColor();
    colour.setAlpha(32);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(polygon);
    painter->setBrush(Qt::NoBrush);

    const QRectF bounds = polygon.boundingRect();
    const double area = bounds.width() * bounds.height();
    // Keeps the largest area met across runs and batches until tracking is switched off. The
    // middle point has to be stored before UpdateLabelAnchor is called, as that reads it.
    if (m_areaTracking && area > m_area) {
        m_area = area;
        m_areaRect = bounds;
        m_areaMiddle = outline.at(outline.size() / 2);
        UpdateLabelAnchor();
    }
}

// Later parts cover earlier ones: the filled area lies lowest, then excluded points, the yellow
// selection, rectangles, connecting lines, data points and error bars.
void ZTwoDimensionDataRender::DrawGeometry(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing, AntialiasedDrawing);
    const QColor effective = GetEffectiveColor();
    const bool prominent = Active || ColorChoiceStrategy != 1;

    if (ShowAreaUnderCurve && prominent) {
        // With selected runs present the area under each is filled. The whole curve is filled only
        // when neither input has a selection, so a batch that merely lies outside the selection
        // stays empty.
        if (!m_selectedRuns.isEmpty()) {
            for (const QVector<QLineF>& run : m_selectedRuns) {
                if (run.isEmpty())
                    continue;
                QVector<QPointF> outline;
                outline.reserve(run.size() + 1);
                // A run of n segments has n + 1 points: the start of each segment, followed by the
                // end of the last.
                for (const QLineF& segment : run)
                    outline.append(segment.p1());
                outline.append(run.last().p2());
                FillArea(painter, outline);
            }
        } else if (m_bundle && m_bundle->GetSelectionCount(0) == 0 &&
                   m_bundle->GetSelectionCount(1) == 0) {
            FillArea(painter, m_pointPositions);
        }
    }
    if (ShowDataPoints)
        DrawExcludedPoints(painter, m_excludedPoints);
    if (prominent) {
        // The yellow line is three times as thick as the connecting line drawn over it later, so
        // it shows as a border on both sides.
        const double width = 3.0 * LineThicknessSetting;
        painter->setPen(PaintPen(WithAlphaOf(Qt::yellow, effective), width, Qt::SolidLine,
                                 Qt::FlatCap, Qt::MiterJoin));
        for (const QVector<QLineF>& run : m_selectedRuns)
            painter->drawLines(run);
        painter->setPen(PaintPen(WithAlphaOf(Qt::yellow, effective), width, Qt::SolidLine,
                                 Qt::SquareCap, Qt::BevelJoin));
        // An isolated point becomes a dash: with a thickness of 2 it runs from 4 pixels left to 4
        // pixels right, and the square caps of the 6 pixel pen add 3 at each end.
        const double half = 2.0 * LineThicknessSetting;
        for (const QPointF& point : m_isolatedSelected)
            painter->drawLine(QLineF(point.x() - half, point.y(), point.x() + half, point.y()));
    }
    if (FillDescenderOrRectangle && !m_rectangles.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(effective);
        painter->drawRects(m_rectangles);
        painter->setBrush(Qt::NoBrush);
    }
    if (ShowConnectingLines && !m_segments.isEmpty()) {
        QColor colour = effective;
        if (UseBlackForConnectingLine) {
            if (Active || ColorChoiceStrategy == 0)
                colour = Qt::black;
            else if (ColorChoiceStrategy == 1 && FillDescenderOrRectangle)
                colour = MidColor;
            // Assigning a new colour brought its own alpha along, so the effective opacity is put
            // back.
            colour.setAlpha(effective.alpha());
        }
        const Qt::PenStyle style = UseSolidLine ? Qt::SolidLine : Qt::PenStyle(LineStyle);
        painter->setPen(PaintPen(colour, LineThicknessSetting, style, Qt::FlatCap, Qt::BevelJoin));
        painter->drawLines(m_segments);
    }
    if (ShowDataPoints)
        DrawDataPoints(painter, m_pointPositions, effective);
    if (ShowIndependentUncertainty || ShowDependentUncertainty) {
        QPen pen(effective);
        // A cosmetic pen keeps its width whatever the painter's scaling.
        pen.setCosmetic(true);
        painter->setPen(pen);
        for (const ErrorBar& side : m_errorBars) {
            painter->drawLines(side.bars);
            DrawNonNullLines(painter, side.plusCaps);
            DrawNonNullLines(painter, side.minusCaps);
        }
    }
}

void ZTwoDimensionDataRender::DrawDataPoints(QPainter* painter, const QVector<QPointF>& points,
                                             const QColor& colour)
{
    QPen pen(colour);
    pen.setCosmetic(true);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter->setPen(pen);
    // The size is the diameter of a circle but the arm length of a cross, so a size of 6 gives a
    // circle 6 wide and a cross 12 wide.
    const double size = DataPointSize;
    switch (DataPointAppearance) {
    case 0:
    case 1:
        painter->setBrush(DataPointAppearance == 0 ? QBrush(colour) : QBrush(Qt::NoBrush));
        for (const QPointF& point : points)
            painter->drawEllipse(point, size / 2.0, size / 2.0);
        painter->setBrush(Qt::NoBrush);
        break;
    case 2:
        for (const QPointF& point : points) {
            painter->drawLine(QLineF(point.x() - size, point.y(), point.x() + size, point.y()));
            painter->drawLine(QLineF(point.x(), point.y() - size, point.x(), point.y() + size));
        }
        break;
    default:
        break;
    }
}

void ZTwoDimensionDataRender::DrawExcludedPoints(QPainter* painter, const QVector<QPointF>& points)
{
    if (!ShowDataPoints || points.isEmpty())
        return;
    // The excluded points are first drawn like ordinary ones in the inactive colour, then crossed
    // out diagonally.
    DrawDataPoints(painter, points, InactiveColor);
    QColor colour = !Active && ColorChoiceStrategy == 1 ? InactiveColor : QColor(Qt::black);
    // Clamped before the conversion, because QColor accepts alpha values from 0 to 255 only.
    if (ApplyMasterOpacity)
        colour.setAlpha(int(std::clamp(MasterOpacity, 0.0, 255.0)));
    QPen pen(colour);
    pen.setCosmetic(true);
    painter->setPen(pen);
    const double half = DataPointSize;
    for (const QPointF& point : points) {
        painter->drawLine(
            QLineF(point.x() - half, point.y() - half, point.x() + half, point.y() + half));
        painter->drawLine(
            QLineF(point.x() - half, point.y() + half, point.x() + half, point.y() - half));
    }
}

void ZTwoDimensionDataRender::DrawHoverMarker(QPainter* painter)
{
    if (m_hoverKind == HoverPoint) {
        SymbolRenderer.symbol.SetColor(BaseColor.rgb());
        if (QSvgRenderer* symbol = SymbolRenderer.Renderer()) {
            const double half = HoverSymbolSize / 2.0;
            symbol->render(painter, QRectF(m_hoverTo - QPointF(half, half),
                                           QSizeF(HoverSymbolSize, HoverSymbolSize)));
        }
    } else if (m_hoverKind == HoverSegmentBefore || m_hoverKind == HoverSegmentAfter) {
        painter->setPen(QPen(BaseColor));
        painter->drawLine(QLineF(m_hoverFrom, m_hoverTo));
        painter->drawEllipse(QRectF(m_hoverTo - QPointF(2, 2), QSizeF(5, 5)));
    }
}

void ZTwoDimensionDataRender::DrawDataSymbols(QPainter* painter)
{
    if (!ShowDataSymbol || m_firstIndex == -1 || m_lastIndex == -1 || m_nextIndex == -1)
        return;
    SymbolRenderer.symbol.SetColor(GetEffectiveColor().rgb());
    QSvgRenderer* symbol = SymbolRenderer.Renderer();
    if (!symbol)
        return;
    // Spreads a handful of symbols over the painted part: with 100 points painted from index 0 the
    // distance is 20, giving 0, 20, 40, 60 and 80. The minimum of 1 keeps the loop moving when
    // there are few points.
    const int every = std::max(1, (m_nextIndex - m_firstIndex + 1) / 5);
    const double half = DataSymbolSize / 2.0;
    for (int index = m_firstIndex; index < m_nextIndex; index += every) {
        ZDataValue x;
        ZDataValue y;
        QPointF p;
        // The points are read again from the bundle, since with the image cache the geometry lists
        // hold just the latest batch.
        if (!ReadPoint(index, x, y) || ((x.header | y.header) & ZDataValue::ExcludedFlag) ||
            !MapToPixel(x, y, p))
            continue;
        symbol->render(painter,
                       QRectF(p - QPointF(half, half), QSizeF(DataSymbolSize, DataSymbolSize)));
    }
}

void ZTwoDimensionDataRender::DrawHeadOfData(QPainter* painter)
{
    ZData::IDataBundle2D* points = Points();
    // A non-null result of Points() implies a non-null m_bundle, so the bundle needs no test of
    // its own.
    if (!ShowHeadOfDataWhenRecording || !points || !m_bundle->IsAnyInputLive())
        return;
    const int count = m_bundle->GetCount();
    int n = std::min(HeadOfDataPoints, count);
    if (n <= 0)
        return;
    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    if (points->GetPoints(count - n, n, xs, ys) != 0)
        return;
    painter->setPen(Qt::NoPen);
    double alpha = 255.0;
    const double radius = DataPointSize / 2.0;
    for (int i = std::min({n, int(xs.size()), int(ys.size())}) - 1; i >= 0; --i) {
        QPointF p;
        if (MapToPixel(xs[size_t(i)], ys[size_t(i)], p)) {
            QColor colour(QStringLiteral("darkorange"));
            colour.setAlpha(int(std::max(0.0, alpha)));
            painter->setBrush(colour);
            painter->drawEllipse(p, radius, radius);
        }
        // Fades for unmappable points too, so the opacity depends on a point's age and not on how
        // many were drawn.
        alpha -= HeadOfDataFading;
    }
    painter->setBrush(Qt::NoBrush);
}

// --- Area and function sampling
// ---------------------------------------------------------------------

void ZTwoDimensionDataRender::ResetAreaTracking()
{
    m_areaTracking = true;
    // Any real area is larger than -1, so the first one measured is taken.
    m_area = -1.0;
    m_areaRect = QRectF();
}

bool ZTwoDimensionDataRender::HasAreaSelection() const
{
    if (!m_bundle)
        return false;
    for (int input = 0; input < 2; ++input) {
        const ZData::IDataSource* source = m_bundle->GetInputSource(input);
        // Selections on a time or index source do not count; a non-empty index range on another
        // input does.
        if (!source || source->GetSourceType() == DataSourceType::TimeMeasurement ||
            source->GetSourceType() == DataSourceType::IndexMeasurement)
            continue;
        std::vector<ZSelection> selections;
        m_bundle->GetSelections(selections, input);
        for (const ZSelection& selection : selections) {
            if (selection.Type == ZSelection::IndexRange && !selection.IsEmpty())
                return true;
        }
    }
    return false;
}

// The anchor is kept in axis values, not pixels. It is the middle of the largest selected area if
// there is one, else a visible data point, else the centre of the item.
void ZTwoDimensionDataRender::UpdateLabelAnchor()
{
    if (!m_xAxis || !m_yAxis)
        return;
    if (ShowAreaUnderCurve && HasAreaSelection() && m_area > 0.0) {
        m_labelAnchor = QPointF(m_xAxis->PixelToValue(m_areaMiddle.x()),
                                m_yAxis->PixelToValue(m_areaMiddle.y()));
        return;
    }
    const QPointF centre = rect().center();
    int index = m_firstIndex + (m_lastIndex - m_firstIndex) / 2;
    ZDataValue x;
    ZDataValue y;
    if (m_firstIndex < 0 || !ReadPoint(index, x, y)) {
        m_labelAnchor =
            QPointF(m_xAxis->PixelToValue(centre.x()), m_yAxis->PixelToValue(centre.y()));
        return;
    }
    m_labelAnchor = QPointF(x.ToDouble(), y.ToDouble());
    QPointF p;
    // Walks back from the middle point towards the first until one lies inside the item. If none
    // does, the anchor stays on the middle point.
    while (index > m_firstIndex && (!MapToPixel(x, y, p) || !rect().contains(p))) {
        --index;
        if (ReadPoint(index, x, y) && MapToPixel(x, y, p) && rect().contains(p)) {
            m_labelAnchor = QPointF(x.ToDouble(), y.ToDouble());
            break;
        }
    }
}

// Returns 1 when x and y hold a point, 2 at the end, and 0 when axes, bundle or reading fail. It
// advances the same m_nextIndex as PaintBatch, so points taken here are not painted later.
int ZTwoDimensionDataRender::NextPoint(ZDataValue& x, ZDataValue& y)
{
    if (!m_bundle || !m_xAxis || !m_yAxis)
        return 0;
    if (m_bundle->AreAllInputSourcesReady()) {
        if (m_nextIndex == -1)
            m_nextIndex = m_firstIndex;
        if (m_nextIndex > m_lastIndex)
            return 2;
        if (!ReadPoint(m_nextIndex, x, y))
            return 0;
        ++m_nextIndex;
        return 1;
    }
    // Function mode: the step adapts so that samples lie about 3 pixels apart.
    ZData::IDataBundle2D* function = Points();
    if (!function || m_functionX > m_functionEnd)
        return 2;
    // Writes into the caller's x and y, so the last evaluation is the sample that is returned.
    const auto evaluate = [&](double at, QPointF& pixel) {
        x = ZDataValue(at);
        function->LookupDependentValue(x, y);
        return MapToPixel(x, y, pixel);
    };
    QPointF pixel;
    double at = m_functionX;
    const bool mapped = evaluate(at, pixel);
    if (mapped && m_functionHavePrevious) {
        const auto distance = [&] { return (pixel - m_functionPrevious).manhattanLength(); };
        // Halves the step, measured from the last sample, while the curve moves too far. The limit
        // of 25 tries ends the search at a jump, where no step is small enough.
        for (int tries = 0; tries < 25 && distance() > 3.0 && rect().contains(pixel); ++tries) {
            m_functionStep /= 2.0;
            at = m_functionLastX + m_functionStep;
            evaluate(at, pixel);
        }
        // Widens the step again on flat stretches, up to the half pixel set at the start. If a
        // step moves the curve 8 pixels, halving gives 4 and then 2, and this loop goes back to 4
        // and stops.
        for (int tries = 0;
             tries < 25 && distance() < 3.0 && m_functionStep * 2.0 <= m_functionMaximumStep;
             ++tries) {
            m_functionStep *= 2.0;
            at = m_functionLastX + m_functionStep;
            evaluate(at, pixel);
        }
    }
    if (mapped) {
        m_functionPrevious = pixel;
        m_functionHavePrevious = true;
    }
    m_functionLastX = at;
    // A first guess with the current step; the next call corrects it from m_functionLastX if the
    // distance is wrong.
    m_functionX = at + m_functionStep;
    return 1;
}
