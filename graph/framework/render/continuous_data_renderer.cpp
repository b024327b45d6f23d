// Curves of functions of x, sampled with a step that follows the curve on screen.
#include "graph/framework/render/continuous_data_renderer.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/curve_fit_display_item.h"

#include <QGraphicsSceneResizeEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Accepts a plain real value without header flags. NaN is refused but an infinity passes, so code
// that needs a finite number has to test for that itself, as ClampToEdge does.
bool IsRealNumber(const ZDataValue& value)
{
    return value.Kind() == ZDataValue::KindReal && ZDataValue::Flags(value.header) == 0 &&
           !std::isnan(value.number);
}

// Fit kinds whose function has a singularity: the inverse fits at XNaught, the logarithms at 0.
bool IsInverseFit(int kind)
{
    return kind == 5 || kind == 6 || kind == 7 || kind == 23 || kind == 24;
}

bool IsLogarithmFit(int kind)
{
    return kind == 9 || kind == 11;
}

} // namespace

// Attaching to a plot area already restarts the sampling, but a null plot area skips that step, so
// the timer and the drawing state are set up again at the end; StartTimer does nothing when a
// timer is already running. Virtual calls made from here reach this class's versions, not those of
// a derived renderer.
ZContinuousDataRenderer::ZContinuousDataRenderer(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                                                 ITwoDimensionDataRendererOwner* owner,
                                                 IRenderSetPlotArea* plotArea, ZLinearAxis* yAxis)
    : QGraphicsWidget(parent), m_owner(owner), m_plotArea(plotArea), m_yAxis(yAxis)
{
    if (m_yAxis)
        m_yAxis->AddCustomer(this);
    if (plotArea)
        AttachToPlotArea(plotArea);
    setFocusPolicy(Qt::NoFocus);
    AntialiasedDrawing = true;
    LineThicknessSetting = 1;
    // Goes through SetCurveBundle so that the event subscriptions come with the pointer; m_bundle
    // is still null here, so nothing is unsubscribed.
    SetCurveBundle(bundle);
    StartTimer();
    RestartDrawing();
}

// Every registration made with the bundle and the axes is taken back here, since they hold a
// pointer to this item. Pointers cleared earlier by OnBundleDeleted or OnAxisGone are skipped.
ZContinuousDataRenderer::~ZContinuousDataRenderer()
{
    StopTimer();
    Unsubscribe();
    SetXAxis(nullptr);
    if (m_yAxis)
        m_yAxis->RemoveCustomer(this);
}

// With a null plot area the item keeps its parent and geometry but loses its x axis, which leaves
// a step of 0 and so ends the sampling at once.
void ZContinuousDataRenderer::AttachToPlotArea(IRenderSetPlotArea* plotArea)
{
    m_plotArea = plotArea;
    if (QGraphicsWidget* area = plotArea ? plotArea->DataAreaWidget() : nullptr) {
        // A new parent can change the item's visibility along with its own, so the state is read
        // before the move and put back after it.
        const bool visible = isVisible();
        setParentItem(area);
        setGeometry(area->rect());
        setVisible(visible);
    }
    SetXAxis(plotArea ? plotArea->GetIndependentAxis() : nullptr);
    // Needed even when setGeometry has already caused a restart through resizeEvent, because that
    // one still used the former x axis.
    Restart();
}

// Leaves the old axis before joining the new one, so the item is a customer of one x axis at a
// time; null only detaches.
void ZContinuousDataRenderer::SetXAxis(ZLinearAxis* axis)
{
    if (m_xAxis)
        m_xAxis->RemoveCustomer(this);
    m_xAxis = axis;
    if (m_xAxis)
        m_xAxis->AddCustomer(this);
}

// The pointer is dropped without RemoveCustomer, because the axis itself is going. PixelOf and
// paint test for null axes and then do nothing.
void ZContinuousDataRenderer::OnAxisGone(ZLinearAxis* axis)
{
    if (axis == m_xAxis)
        m_xAxis = nullptr;
    if (axis == m_yAxis)
        m_yAxis = nullptr;
}

// Does not restart the drawing: segments of the former bundle stay until the caller or an event
// restarts it.
void ZContinuousDataRenderer::SetCurveBundle(ZData::IDataBundle* bundle)
{
    Unsubscribe();
    m_bundle = bundle;
    Subscribe();
}

// The delegates name this class's methods, but a call through a pointer to a virtual method
// reaches the override, so a curve fit's own OnBundleDeleted runs.
void ZContinuousDataRenderer::Subscribe()
{
    if (!m_bundle)
        return;
    using Self = ZContinuousDataRenderer;
    m_bundle->DataBundleDeleted.AddDelegate(this, &Self::OnBundleDeleted);
    m_bundle->BundleDataChanged.AddDelegate(this, &Self::OnCurveBundleDataChanged);
    m_bundle->InputDataSetDeleted.AddDelegate(this, &Self::OnInputDataSetDeleted);
    m_bundle->InputDataSetChanged.AddDelegate(this, &Self::OnInputDataSetChanged);
}

// Must mirror Subscribe delegate for delegate, and must run while m_bundle still points to the
// bundle that was subscribed to.
void ZContinuousDataRenderer::Unsubscribe()
{
    if (!m_bundle)
        return;
    using Self = ZContinuousDataRenderer;
    m_bundle->DataBundleDeleted.RemoveDelegate(this, &Self::OnBundleDeleted);
    m_bundle->BundleDataChanged.RemoveDelegate(this, &Self::OnCurveBundleDataChanged);
    m_bundle->InputDataSetDeleted.RemoveDelegate(this, &Self::OnInputDataSetDeleted);
    m_bundle->InputDataSetChanged.RemoveDelegate(this, &Self::OnInputDataSetChanged);
}

void ZContinuousDataRenderer::OnBundleDeleted(ZData::IDataBundle&,
                                              ZData::ZDataBundleDeletedEventArgs&)
{
    // With the bundle gone the next call of NextSample reports the end, and Sample then stops the
    // timer.
    m_bundle = nullptr;
}

void ZContinuousDataRenderer::OnCurveBundleDataChanged(ZData::IDataBundle&,
                                                       ZData::ZBundleDataChangedEventArgs&)
{
    Restart();
}

void ZContinuousDataRenderer::OnInputDataSetDeleted(ZData::IDataBundle&,
                                                    ZData::ZInputDataSetDeletedEventArgs&)
{
    // Hides the item through OnShowRendererChanged, which passes ShowRenderer on to setVisible.
    SetShowRenderer(false);
}

void ZContinuousDataRenderer::OnInputDataSetChanged(ZData::IDataBundle&,
                                                    ZData::ZInputDataSetChangedEventArgs&)
{
    SetShowRenderer(true);
}

void ZContinuousDataRenderer::StartTimer()
{
    if (m_timerId == -1) {
        const int id = startTimer(TimerInterval, Qt::CoarseTimer);
        // startTimer returns 0 when it fails; that is stored as -1, the one value that means no
        // timer, so StopTimer never kills an id that was not given out.
        m_timerId = id > 0 ? id : -1;
    }
}

void ZContinuousDataRenderer::StopTimer()
{
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

// Sample stops the timer once the curve is complete, so clearing the state is not enough: without
// a running timer only other repaints would carry the sampling on.
void ZContinuousDataRenderer::Restart()
{
    StartTimer();
    RestartDrawing();
}

void ZContinuousDataRenderer::RestartDrawing()
{
    m_segments.clear();
    m_hasSegmentStart = false;
    m_previousX = std::numeric_limits<double>::quiet_NaN();
    // Half a pixel in x units is both the starting step and the largest one. If a pixel spans 0.2
    // on an axis from 0 to 100, the step is 0.1 and the samples run from -0.1 to 100.1, just past
    // both ends.
    const double half = m_xAxis ? m_xAxis->PixelsToValueSpan(1) * 0.5 : 0.0;
    m_maximumStep = half;
    m_step = half;
    m_sampleX = m_xAxis ? m_xAxis->GetMinimum() - half : 0.0;
    m_lastSampleX = m_sampleX;
    m_endX = m_xAxis ? m_xAxis->GetMaximum() + half : 0.0;
    m_hasPreviousPixel = false;
    update();
}

int ZContinuousDataRenderer::Evaluate(double x, ZDataValue& y) const
{
    // The cast also gives null for a null bundle, so one test covers a missing bundle and one that
    // is not a function of x.
    auto* function = dynamic_cast<ZData::IDataBundle2D*>(m_bundle);
    if (!function) {
        y.Clear();
        return 11;
    }
    return function->LookupDependentValue(ZDataValue(x), y);
}

// On failure the pixel is left as it was, so callers must not use it unless the result is true.
bool ZContinuousDataRenderer::PixelOf(double x, const ZDataValue& y, QPointF& pixel) const
{
    if (!m_xAxis || !m_yAxis || !IsRealNumber(y))
        return false;
    pixel = QPointF(m_xAxis->ValueToPixel(x), m_yAxis->ValueToPixel(y.number));
    return true;
}

void ZContinuousDataRenderer::ClampToEdge(ZDataValue& y) const
{
    if (!m_yAxis || y.Kind() != ZDataValue::KindReal || std::isfinite(y.number))
        return;
    const double maximum = m_yAxis->GetMaximum();
    // The axis maximum chooses the side: with a maximum of 10 the value becomes 20, above the top;
    // with a range of -10 to -2 it becomes -12, below the bottom.
    y = ZDataValue(maximum > 0.0 ? maximum + std::fabs(maximum)
                                 : m_yAxis->GetMinimum() - std::fabs(maximum));
}

// Takes the sample at m_sampleX, then adapts the step by the pixel distance to the previous valid
// sample and may move the sample itself. The step is kept for the next call, so a steep stretch is
// entered with the step already reduced.
int ZContinuousDataRenderer::NextSample(ZDataValue& x, ZDataValue& y)
{
    // A step of 0 means there is no x axis; going on would sample the same x for ever.
    if (!m_bundle || m_sampleX > m_endX || m_step == 0.0) {
        ClampToEdge(y);
        return 2;
    }
    double at = m_sampleX;
    const double offset = XOffset();
    int status = Evaluate(at - offset, y);
    QPointF p;
    if (PixelOf(at, y, p)) {
        if (m_hasPreviousPixel) {
            // Horizontal and vertical distance added, so a move of 9 across and 12 down counts as
            // 21 and is over the limit of 15. It captures p by reference, so each test sees the
            // position just computed.
            const auto distance = [&] { return (p - m_previousPixel).manhattanLength(); };
            const QRectF area = rect();
            int tries = 0;
            if (distance() > StepPixels) {
                // Too far apart: the step is halved and the sample retaken closer to the last one,
                // for instance from 5.1 to 5.05 and 5.025 after a sample at 5. Points outside the
                // item are not refined, and the limit on tries ends the search at a jump that no
                // step can close.
                while (tries < MostStepTries && area.contains(p) && distance() > StepPixels) {
                    ++tries;
                    m_step /= 2.0;
                    at = m_lastSampleX + m_step;
                    status = Evaluate(at - offset, y);
                    if (status != 0 || !PixelOf(at, y, p))
                        break;
                }
            } else {
                // Too close: the step doubles again, up to half a pixel. The doubling that passes
                // the wanted distance is kept, and the next sample corrects it if need be.
                while (tries < MostStepTries && area.contains(p) && distance() < StepPixels &&
                       m_step < m_maximumStep) {
                    ++tries;
                    m_step = std::min(m_step * 2.0, m_maximumStep);
                    at = m_lastSampleX + m_step;
                    status = Evaluate(at - offset, y);
                    if (status != 0 || !PixelOf(at, y, p))
                        break;
                }
            }
        }
        // A sample without a value keeps the last valid position for the step control.
        if (IsRealNumber(y)) {
            m_previousPixel = p;
            m_hasPreviousPixel = true;
        }
    }
    x = ZDataValue(at);
    m_lastSampleX = at;
    // Both loops retake a sample at m_lastSampleX plus m_step, so the next position has to be
    // built from the same two values.
    m_sampleX = at + m_step;
    // Done after the step control, which should see the function's own value; Sample then gets a
    // finite number it can draw a line to.
    ClampToEdge(y);
    return 1;
}

// Segment start and previous x are members, so a batch carries on exactly where the one before it
// ended.
void ZContinuousDataRenderer::Sample()
{
    for (int i = 0; i < m_samplesPerPaint; ++i) {
        ZDataValue x;
        ZDataValue y;
        if (NextSample(x, y) != 1) {
            StopTimer();
            break;
        }
        QPointF end;
        if (IsRealNumber(x) && PixelOf(x.number, y, end)) {
            if (m_hasSegmentStart && ShouldConnect(m_previousX, x.number))
                m_segments.append(QLineF(m_segmentStart, end));
            m_segmentStart = end;
            m_hasSegmentStart = true;
        }
        // Also taken from samples that have no pixel, so ShouldConnect judges the interval between
        // neighbouring samples.
        m_previousX = x.ToDouble();
    }
}

// Each repaint samples one more batch and then draws all segments gathered so far. Leaving early
// for a missing axis also skips the sampling, so the timer keeps running.
void ZContinuousDataRenderer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_xAxis || !m_yAxis)
        return;
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(BaseColor), LineThicknessSetting, Qt::PenStyle(LineStyle),
                         Qt::FlatCap, Qt::BevelJoin));
    painter->setBrush(QBrush(BaseColor));
    Sample();
    painter->setRenderHint(QPainter::Antialiasing, AntialiasedDrawing);
    painter->drawLines(m_segments);
}

void ZContinuousDataRenderer::timerEvent(QTimerEvent* event)
{
    // Timers other than the sampling timer belong to the base class. The tick itself only asks for
    // a repaint; the sampling happens in paint.
    if (event->timerId() != m_timerId) {
        QGraphicsWidget::timerEvent(event);
        return;
    }
    update();
}

void ZContinuousDataRenderer::hideEvent(QHideEvent* event)
{
    QGraphicsWidget::hideEvent(event);
    update();
}

void ZContinuousDataRenderer::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    update();
}

void ZContinuousDataRenderer::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    // Five samples for each pixel of width, but at least the minimum: a width of 600 gives 3000, a
    // width of 300 gives 2000.
    m_samplesPerPaint = std::max(MinimumSamplesPerPaint, int(5.0 * event->newSize().width()));
    // The segments hold pixels of the old size: the axes that map the samples were laid out
    // again with the area, though their ranges stayed.
    if (event->oldSize() != event->newSize())
        Restart();
}

// --- Curve fits
// ------------------------------------------------------------------------------------

ZCurveFitRenderer::ZCurveFitRenderer(QGraphicsItem* parent, ICurveFitDisplayItem* box,
                                     ZData::IDataBundleCurveFit* bundle,
                                     ITwoDimensionDataRendererOwner* owner,
                                     IRenderSetPlotArea* plotArea, ZLinearAxis* yAxis)
    : ZContinuousDataRenderer(parent, bundle, owner, plotArea, yAxis), m_curveFit(bundle),
      m_box(box)
{
    // Only the name records the failure; the other methods test m_curveFit for null.
    if (!bundle) {
        m_name = QStringLiteral("CurveFit Bundle Failure");
        return;
    }
    ZDataToken token;
    // The curve takes its colour and symbol from the data set behind input 1, if that set has any
    // information.
    bundle->GetInputToken(token, 1);
    if (ZData::IDataInfo* info = DataSetInfoOfToken(token)) {
        BaseColor = QColor::fromRgb(info->GetColor());
        OnBaseColorChanged();
        if (ZDataSymbol* symbol = info->GetDataSymbol())
            SetDataSymbol(*symbol);
    }
}

ZCurveFitRenderer::~ZCurveFitRenderer()
{
    if (m_curveFit) {
        // Unsubscribes before the bundle is handed back, so its release cannot call into this
        // half-destroyed item. It also clears m_bundle, so the base destructor does not touch the
        // bundle again.
        SetCurveBundle(nullptr);
        GraphDataServices().ReleaseDataBundle(m_curveFit);
        m_curveFit = nullptr;
    }
    if (m_box)
        m_box->ClearRenderer();
}

// The offset is subtracted from an axis position before evaluation: with an offset of 3, the curve
// at axis position 10 shows the function's value at 7.
double ZCurveFitRenderer::XOffset() const
{
    const ZData::IDataBundle* source = m_box ? m_box->GetSourceBundle() : nullptr;
    return source ? source->GetInputOffset(0) : 0.0;
}

void ZCurveFitRenderer::OnBundleDeleted(ZData::IDataBundle& bundle,
                                        ZData::ZDataBundleDeletedEventArgs& args)
{
    // The same bundle is held by two pointers, here and in the base; both must go, or the
    // destructor would release a bundle that no longer exists.
    m_curveFit = nullptr;
    ZContinuousDataRenderer::OnBundleDeleted(bundle, args);
}

// For a singularity at 2, samples at 1.9 and 2.1 stay apart while 2.1 and 2.3 are joined. Both
// comparisons include equality, so a sample exactly on the singularity is joined to neither
// neighbour. Logarithms, and inverse fits with fewer than three parameters, use 0.
bool ZCurveFitRenderer::ShouldConnect(double previousX, double x) const
{
    double singularity = 0.0;
    if (IsInverseFit(m_fitKind)) {
        const CurveFitParameters parameters =
            m_curveFit ? m_curveFit->GetParameters() : CurveFitParameters();
        if (parameters.size() >= 3)
            singularity = parameters[2].value;
    } else if (!IsLogarithmFit(m_fitKind)) {
        return true;
    }
    return !(previousX <= singularity && singularity <= x);
}

void ZCurveFitRenderer::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                              QWidget* widget)
{
    // Returning before the base paint also means that no samples are taken from a fit that is
    // still changing.
    if (!m_curveFit || m_curveFit->IsFitting())
        return;
    // A fit that found no curve (too few distinct points, a failed minimisation) has none to
    // draw: the curve of the parameters it had before would stand beside other data.
    if (!ZData::FitFoundCurve(m_curveFit->GetFitStatus()))
        return;
    ZContinuousDataRenderer::paint(painter, option, widget);
}

// Tries 200 evenly spaced positions and keeps the one whose pixel is nearest the centre. The
// middle of both axis ranges is the answer when there is no usable fit, no range or no value.
QPointF ZCurveFitRenderer::LabelPoint() const
{
    if (!m_xAxis || !m_yAxis)
        return QPointF();
    const double xMinimum = m_xAxis->GetMinimum();
    const double xMaximum = m_xAxis->GetMaximum();
    const double yMinimum = m_yAxis->GetMinimum();
    const double yMaximum = m_yAxis->GetMaximum();
    const QPointF middle(xMinimum + (xMaximum - xMinimum) / 2.0,
                         yMinimum + (yMaximum - yMinimum) / 2.0);
    if (!m_curveFit || m_curveFit->IsFitting())
        return middle;
    constexpr int kSteps = 200;
    const double step = (xMaximum - xMinimum) / kSteps;
    // Written as a negation so that a NaN range is caught together with an empty or reversed one.
    if (!(step > 0.0))
        return middle;
    const QPointF centre = rect().center();
    const double offset = XOffset();
    QPointF best = middle;
    double bestDistance = std::numeric_limits<double>::infinity();
    // Counted, not stepped until the maximum: far from zero a step below the spacing of the
    // numbers there would leave x where it is.
    for (int k = 0; k < kSteps; ++k) {
        // On an axis from 0 to 100 the positions run from 0 to 99.5; the maximum itself is not
        // tried.
        const double x = xMinimum + k * step;
        ZDataValue y;
        const int status = Evaluate(x - offset, y);
        if (status == 2 || !IsRealNumber(y))
            continue;
        const QPointF pixel(m_xAxis->ValueToPixel(x), m_yAxis->ValueToPixel(y.number));
        const QPointF d = pixel - centre;
        // The squared distance is enough to compare by, so no root is taken.
        const double distance = QPointF::dotProduct(d, d);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = QPointF(x, y.number);
        }
    }
    return best;
}

QPointF ZCurveFitRenderer::AnchorPoint() const
{
    // Tested before LabelPoint is called, which answers a missing axis with the point (0, 0)
    // instead of a place on the curve.
    if ((m_curveFit && m_curveFit->IsFitting()) || !m_xAxis || !m_yAxis)
        return rect().center();
    const QPointF label = LabelPoint();
    return QPointF(m_xAxis->ValueToPixel(label.x()), m_yAxis->ValueToPixel(label.y()));
}

// Needs no step control, as two points fix a straight line. With the ends at -0.1 and 100.1 it
// returns those two positions; then m_sampleX is infinite and the next call reports the end, until
// RestartDrawing sets it back.
int ZLinearCurveFitRenderer::NextSample(ZDataValue& x, ZDataValue& y)
{
    if (!GetCurveFitBundle() || m_sampleX > m_endX)
        return 2;
    x = ZDataValue(m_sampleX);
    Evaluate(m_sampleX - XOffset(), y);
    // Two samples: the left end, then the right end.
    m_sampleX = m_sampleX < m_endX ? m_endX : std::numeric_limits<double>::infinity();
    return 1;
}
