// The linear axis: construction, value mapping, the ways the range is set, the derived
// quantities (pixels per unit, zero epsilon, label decimals, division count, extent) and the
// customer notifications.
#include "graph/framework/axis/linear_axis.h"

#include "data/bundles/data_bundle.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/range_origin_split.h"
#include "graph/framework/axis/undo_linear_axis_change.h"
#include "graph/framework/plotarea/axis_plot_area.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsSceneResizeEvent>

#include <algorithm>
#include <cmath>

// Tells where a range lies relative to zero: 3 or 4 when zero is strictly inside, by the side the
// value is on, 1 when the range starts at or above zero, 2 when it ends at or below. For -2 to 8
// the value 3 gives 3 and -1 gives 4; 0 to 10 gives 1. 0 is left for ends that are not numbers.
int ZLinearAxis::AnchorClass(double minimum, double maximum, double value)
{
    if (minimum < 0.0 && 0.0 < maximum)
        return value >= 0.0 ? 3 : 4;
    if (minimum >= 0.0)
        return 1;
    if (maximum <= 0.0)
        return 2;
    return 0;
}

ZLinearAxis::ZLinearAxis(QGraphicsItem* parent, IInterdependentSizeObjectContainer* container,
                         ILinearAxisOwner* owner, bool horizontal, bool minorTicksOn)
    : QGraphicsWidget(parent), m_minorTicksOn(minorTicksOn), m_sizeContainer(container),
      m_horizontal(horizontal)
{
    // Null when the parent is no plot area; the axis then works alone, and SetRangeAndSyncPlotArea
    // skips the synchronizing.
    m_plotArea = dynamic_cast<IAxisPlotArea*>(parent);
    m_channel = horizontal ? 0 : 1;

    // Only a horizontal axis takes the owner's shared bundle. m_ownsBundle is set just for a
    // bundle created here, so the destructor never releases the shared one.
    if (horizontal && owner)
        m_bundle = owner->GetSharedDataBundle();
    if (!m_bundle) {
        m_bundle = GraphDataServices().CreateDataBundle(this);
        if (m_bundle) {
            // The axis only names a measurement: no run following, no statistics.
            m_bundle->SetOption(0);
            m_bundle->DisableStatistics();
            m_bundle->LockInputDataSet(0);
            m_bundle->LockInputDataSet(1);
            m_ownsBundle = true;
        }
    }

    setFocusPolicy(Qt::StrongFocus);
    setAcceptHoverEvents(true);
    m_scale.SetOwner(this);

    // Set before the first range, because the refresh below counts divisions between these bounds.
    // With automatic divisions the maximum is worked out anew at each count, while the minimum
    // stays as set here.
    m_maximumDivisions = horizontal ? 15.0 : 12.0;
    m_minimumDivisions = horizontal ? 4.0 : 6.0;
    if (ScaleSetRange(horizontal ? -1.0 : -10.0, 10.0))
        RefreshAfterRangeChange(true);

    SetAxisOwner(owner);
    setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);

    m_numberFormatter.SetSNLowerExponent(-9);
    m_numberFormatter.SetSNUpperExponent(9);
    m_numberFormatter.SetSNThresholdAllowed(true);
    m_numberFormatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    m_numberFormatter.SetZLThresholdAllowed(true);

    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setFlag(QGraphicsItem::ItemClipsToShape);
}

ZLinearAxis::~ZLinearAxis()
{
    // The selector goes before the bundle it can be bound to, and both pointers are cleared before
    // the customers are called, so nothing they ask of the axis can reach a deleted object through
    // them.
    m_pendingChange.reset();
    delete m_dataSelector;
    m_dataSelector = nullptr;
    if (m_ownsBundle && m_bundle)
        GraphDataServices().ReleaseDataBundle(m_bundle);
    m_bundle = nullptr;

    // The removal notice goes out in the set-up state too: no customer may keep a dead axis.
    if (m_notifying)
        return;
    // ForEachCustomer is called directly because NotifyEachCustomer would first ask CanNotify, and
    // would tell the size container and request a repaint of an axis that is going away.
    m_notifying = true;
    ForEachCustomer([this](ZLinearAxisCustomer* customer) { customer->OnAxisGone(this); });
    m_notifying = false;
}

// --- Customers ---------------------------------------------------------------------------------

void ZLinearAxis::AddCustomer(ZLinearAxisCustomer* customer)
{
    // Customers are not owned. A second registration is ignored, so one customer gets one call per
    // notice and one RemoveCustomer is enough.
    if (customer && !m_customers.contains(customer))
        m_customers.append(customer);
}

void ZLinearAxis::RemoveCustomer(ZLinearAxisCustomer* customer)
{
    m_customers.removeOne(customer);
}

void ZLinearAxis::ForEachCustomer(const CustomerCall& call)
{
    // The loop runs over a copy, so a customer may add or remove customers from within its call.
    // One removed during the pass is still called in it, so it must stay alive until the pass
    // ends.
    const QList<ZLinearAxisCustomer*> customers = m_customers;
    for (ZLinearAxisCustomer* customer : customers) {
        if (IsNotForwardingSource(customer))
            call(customer);
    }
}

// The customers come first, then the size container, then the repaint request; m_notifying stays
// set for all three.
void ZLinearAxis::NotifyEachCustomer(const CustomerCall& call, bool tellContainer)
{
    if (!CanNotify())
        return;
    m_notifying = true;
    ForEachCustomer(call);
    if (tellContainer)
        NotifySizeContainer();
    update();
    m_notifying = false;
}

// The same pass as NotifyEachCustomer, with the call chosen by number. With includeAxes false a
// vertical axis leaves out customers that are axes or plot areas; a horizontal axis ignores the
// flag.
void ZLinearAxis::NotifyCustomers(int kind, bool includeAxes)
{
    if (!CanNotify())
        return;
    m_notifying = true;
    // Read once before the loop, so all customers are told of the same measurement even if one of
    // them changes it.
    const ZDataToken token = CurrentDataToken();
    const QList<ZLinearAxisCustomer*> customers = m_customers;
    for (ZLinearAxisCustomer* customer : customers) {
        if (!includeAxes && !m_horizontal &&
            (dynamic_cast<ZLinearAxis*>(customer) || dynamic_cast<IAxisPlotArea*>(customer)))
            continue;
        if (!IsNotForwardingSource(customer))
            continue;
        switch (kind) {
        case 0:
            customer->OnAxisScaleChanged(this);
            break;
        case 1:
            customer->OnAxisGeometryChanged(this);
            break;
        case 2:
            customer->OnAxisTranslated(this);
            break;
        case 3:
            customer->OnAxisChanged(this);
            break;
        case 4:
            customer->OnAxisDetached(this);
            break;
        case 5:
            customer->OnAxisAttached(this);
            break;
        case 6:
            customer->OnAxisGone(this);
            break;
        case 7:
            customer->OnAxisOwnerChanging(this);
            break;
        case 8:
            if (m_bundle)
                customer->OnAxisMeasurementChanging(this, token);
            break;
        case 9:
            if (m_bundle)
                customer->OnAxisMeasurementChanged(this, token);
            break;
        case 10:
            if (m_bundle)
                customer->OnAxisUnitChanged(this, m_previousUnit, GetAdapterUnitType());
            break;
        case 11:
            customer->OnAxisInteraction(this, hasFocus());
            break;
        case 12:
            customer->OnAxisInteractionChanged(this, m_hovered);
            break;
        default:
            break;
        }
    }
    // A gone axis (6) asks for neither layout nor repaint, and a hover change (12) only for a
    // repaint. An unknown kind calls no customer but still gets both.
    if (kind != 6) {
        if (kind != 12)
            NotifySizeContainer();
        update();
    }
    m_notifying = false;
}

void ZLinearAxis::NotifyAttached()
{
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisAttached(this); });
}

void ZLinearAxis::NotifyDetached()
{
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisDetached(this); });
}

void ZLinearAxis::NotifySizeContainer()
{
    // UpdateExtent stands last because it also stores the new extent: during set-up or without a
    // container m_extent is not refreshed here. The container hears nothing while the present room
    // still fits.
    if (m_settingUp || !m_sizeContainer || !UpdateExtent())
        return;
    if (m_horizontal)
        m_sizeContainer->OnExtentShrank(this, 1.0);
    else
        m_sizeContainer->OnExtentGrew(this, 1.0);
}

void ZLinearAxis::SetAxisOwner(ILinearAxisOwner* owner)
{
    if (owner == m_owner)
        return;
    // Sent before the pointer changes, so customers that ask the axis during the call still reach
    // the old owner.
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisOwnerChanging(this); });
    m_owner = owner;
}

bool ZLinearAxis::IsVerticalForOwner() const
{
    return m_owner && m_owner->IsVerticalAxis(const_cast<ZLinearAxis*>(this));
}

int ZLinearAxis::ToolMode() const
{
    // An axis without owner reads as mode 0. moveEvent asks the owner itself and so does not treat
    // a missing owner that way.
    return m_owner ? m_owner->GetToolMode() : 0;
}

// --- Value mapping -----------------------------------------------------------------------------

double ZLinearAxis::ScaleLength() const
{
    return m_horizontal ? m_scaleRectangle.width() : m_scaleRectangle.height();
}

double ZLinearAxis::GetAxisLength() const
{
    // The floor of 5 pixels keeps the scale above zero while the axis has no size yet.
    return std::max(5.0, ScaleLength());
}

// Moves the range by the whole pixels between the origin and the target: an origin at 120.7 sent
// to 150 moves by 30. ValueToPixel clamps, so for an origin far outside the distance counts from
// the clamp bound. No translation notice is sent.
bool ZLinearAxis::MoveOriginToPixel(int pixel)
{
    return TranslateByPixels(double(pixel - int(ValueToPixel(0.0))), false);
}

double ZLinearAxis::ValueToPixel(double value) const
{
    const double offset = (value - GetMinimum()) * m_pixelsPerUnit;
    // Vertical values count up from the bottom because pixel rows grow downward. With the bottom
    // at 200, a minimum of -10 and 10 pixels per unit, the value 5 has an offset of 150 and lands
    // on pixel 50.
    double pixel =
        m_horizontal ? m_scaleRectangle.left() + offset : m_scaleRectangle.bottom() - offset;
    // Values far outside the range are held at the clamp bounds, and for those PixelToValue does
    // not give the value back.
    if (pixel < m_pixelClampLow)
        pixel = m_pixelClampLow;
    else if (pixel > m_pixelClampHigh)
        pixel = m_pixelClampHigh;
    return pixel;
}

double ZLinearAxis::PixelToValue(double pixel) const
{
    if (m_horizontal)
        return (pixel - m_scaleRectangle.left()) / m_pixelsPerUnit + GetMinimum();
    return (m_scaleRectangle.bottom() - pixel) / m_pixelsPerUnit + GetMinimum();
}

// Works on a range that need not be the current one. On 200 pixels the range 0 to 100 has 2 pixels
// per unit, so 10 pixels are 5 units. Equal, reversed or non-finite ends give 0.
double ZLinearAxis::PixelsToValueSpanForRange(int pixels, double minimum, double maximum) const
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return 0.0;
    const double scale = GetAxisLength() / (maximum - minimum);
    return std::isfinite(scale) && scale > 0.0 ? pixels / scale : 0.0;
}

double ZLinearAxis::PixelsToValueSpan(int pixels) const
{
    return m_pixelsPerUnit == 0.0 ? 0.0 : pixels / m_pixelsPerUnit;
}

void ZLinearAxis::SetPixelsPerUnit(double pixelsPerUnit)
{
    // Zero, negative and non-finite factors become 1, since the mapping divides by this value. The
    // zero epsilon is not updated here, and the next RecomputeScale replaces the factor.
    m_pixelsPerUnit = pixelsPerUnit > 0.0 && std::isfinite(pixelsPerUnit) ? pixelsPerUnit : 1.0;
}

void ZLinearAxis::GetZeroPlacement(int& category, double& positiveShare,
                                   double& negativeShare) const
{
    RangeOriginSplit(GetMinimum(), GetMaximum(), category, positiveShare, negativeShare);
}

double ZLinearAxis::GetMinorDivisionSize() const
{
    // An axis sharing the grid of one without minor ticks has no minor divisions: its minor
    // division is the major one (bar widths and offsets scale by it).
    return ScaleState().MajorDivisionSize / std::max(1.0, ScaleState().NumberOfMinorDivisions);
}

void ZLinearAxis::GetScaleLayout(int& minorCount, int& majorCount, double& firstMajor,
                                 double& majorStep, double& zeroEpsilon, int& decimals) const
{
    const ZLinearScaleState& s = ScaleState();
    // Ticks that are switched off are reported as a count of 0, while the scale state keeps its
    // own count.
    minorCount = m_minorTicksOn ? int(s.NumberOfMinorDivisions) : 0;
    majorCount = m_majorTicksOn ? int(s.NumberOfMajorDivisions) : 0;
    firstMajor = s.FirstMajorDivisionValue;
    majorStep = s.MajorDivisionSize;
    zeroEpsilon = m_zeroEpsilon;
    decimals = m_labelDecimals;
}

// --- Range -------------------------------------------------------------------------------------

void ZLinearAxis::PadRange(double& minimum, double& maximum)
{
    // Taken once from the unpadded range, so both ends move equally: 0 to 100 on 200 pixels
    // becomes -5 to 105. A range without a usable width gets no margin.
    const double margin = PixelsToValueSpanForRange(10, minimum, maximum);
    minimum -= margin;
    maximum += margin;
}

// Sets the range and fits the ticks, but leaves the pixels per unit and label decimals as they
// were. Callers must follow it with RefreshAfterRangeChange before values are mapped again.
bool ZLinearAxis::ScaleSetRange(double a, double b)
{
    if (!m_scale.SetUnitRange(a, b))
        return false;
    m_scale.FitToDivisionCount(ScaleState().DesiredNumberOfMajorDivisions);
    return true;
}

// The count goes first because it can change the division size, from which the label decimals are
// then taken.
void ZLinearAxis::RefreshAfterRangeChange(bool recount)
{
    if (recount)
        UpdateDivisionCount();
    RecomputeScale();
    UpdateLabelDecimals();
}

void ZLinearAxis::TakeAllowedRange(double low, double high)
{
    // One acceptable end is enough to take the range, with both ends cut to their limits. If both
    // are refused the old range stays, but the derived values are refreshed all the same.
    if (IsNewMinimumAllowed(low) || IsNewMaximumAllowed(high)) {
        ClampToLimits(low, high);
        ScaleSetRange(low, high);
    }
    RefreshAfterRangeChange(true);
}

// The quiet way to set a range: it applies no limits and sends no scale notice, so both are left
// to the caller.
bool ZLinearAxis::SetScaleRange(double a, double b, bool recount)
{
    if (!ScaleSetRange(a, b))
        return false;
    RefreshAfterRangeChange(recount);
    return true;
}

bool ZLinearAxis::SetRange(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    // Ordered before the limits apply, so reversed ends cannot slip past them.
    double low = std::min(a, b);
    double high = std::max(a, b);
    ClampToLimits(low, high);
    // The range the axis has already keeps the ticks it has (a document's, as it was saved):
    // fitted again, they would follow the room the axis has at the moment.
    if (low == GetMinimum() && high == GetMaximum()) {
        // ScaleSetRange is passed over on this path, so the commanded ends are recorded by hand.
        m_scale.State().LastCommandedMinimum = low;
        m_scale.State().LastCommandedMaximum = high;
        RefreshAfterRangeChange(false);
        NotifyCustomers(0, true);
        return true;
    }
    if (!ScaleSetRange(low, high))
        return false;
    RefreshAfterRangeChange(true);
    NotifyCustomers(0, true);
    return true;
}

// Orders and limits the ends as SetRange does, but always fits the ticks anew, and has the plot
// area synchronize the other axes instead of sending the scale notice.
bool ZLinearAxis::SetRangeAndSyncPlotArea(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    double low = std::min(a, b);
    double high = std::max(a, b);
    ClampToLimits(low, high);
    if (!ScaleSetRange(low, high))
        return false;
    RefreshAfterRangeChange(true);
    if (m_plotArea)
        m_plotArea->SynchronizeOtherAxes(this);
    return true;
}

void ZLinearAxis::SetScaleState(const ZLinearScaleState& state)
{
    // Taken over whole, without limits, fitting or recount, so the ticks stay exactly as the given
    // state has them.
    m_scale.State() = state;
    RecomputeScale();
    UpdateLabelDecimals();
    NotifyCustomers(0, true);
}

void ZLinearAxis::CenterOnZero()
{
    if (!m_scalingLocked) {
        // Keeps the width of the range: -5 to 15 becomes -10 to 10. A limit cuts only its own
        // side, so with a minimum limit of -4 the result is -4 to 10. Customers are told even when
        // scaling is locked.
        const double half = ScaleState().UnitRange / 2.0;
        double low = -half;
        double high = half;
        if (m_minimumLimitOn && low < m_minimumLimit)
            low = m_minimumLimit;
        if (m_maximumLimitOn && high > m_maximumLimit)
            high = m_maximumLimit;
        if (ScaleSetRange(low, high))
            RefreshAfterRangeChange(true);
    }
    NotifyCustomers(0, true);
}

void ZLinearAxis::StartAtZero()
{
    if (m_scalingLocked || GetMinimum() == 0.0)
        return;
    // The width becomes the upper end, so 5 to 25 turns into 0 to 20. A minimum limit above zero
    // replaces the zero without moving the upper end: with 3 the result is 3 to 20.
    const double low = m_minimumLimitOn && m_minimumLimit > 0.0 ? m_minimumLimit : 0.0;
    double high = ScaleState().UnitRange;
    if (m_maximumLimitOn && high > m_maximumLimit)
        high = m_maximumLimit;
    if (ScaleSetRange(low, high))
        RefreshAfterRangeChange(false);
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisTranslated(this); });
}

void ZLinearAxis::OnBehaviorChanged()
{
    if (m_minimumLimitOn || m_maximumLimitOn) {
        double low = GetMinimum();
        double high = GetMaximum();
        if (m_maximumLimitOn)
            high = std::min(m_maximumLimit, high);
        if (m_minimumLimitOn)
            low = std::max(m_minimumLimit, low);
        // The mapping follows the new range at once; customers hear of it from whoever
        // changed the behaviour.
        if (ScaleSetRange(low, high))
            RefreshAfterRangeChange(false);
    }
    update();
}

bool ZLinearAxis::IsNewMinimumAllowed(double value) const
{
    return !(m_minimumLimitOn && m_maximumLimit >= GetMinimum() && m_minimumLimit > value);
}

bool ZLinearAxis::IsNewMaximumAllowed(double value) const
{
    // Refused only when the maximum has already reached its limit. With a limit of 100, an axis
    // ending at 90 may ask for 120, which the caller then clamps to 100; one ending at 100 is
    // refused.
    return !(m_maximumLimitOn && GetMaximum() >= m_maximumLimit && value > m_maximumLimit);
}

bool ZLinearAxis::ClampToMinimumLimit(double& value) const
{
    if (!(m_minimumLimitOn && m_minimumLimit > value))
        return false;
    value = m_minimumLimit;
    return true;
}

bool ZLinearAxis::ClampToMaximumLimit(double& value) const
{
    if (!(m_maximumLimitOn && value > m_maximumLimit))
        return false;
    value = m_maximumLimit;
    return true;
}

bool ZLinearAxis::ClampToLimits(double& minimum, double& maximum) const
{
    // Both clamps run before the results are combined; joined directly with the or operator, a
    // clamped minimum would leave the maximum unchecked.
    const bool low = ClampToMinimumLimit(minimum);
    const bool high = ClampToMaximumLimit(maximum);
    return low || high;
}

bool ZLinearAxis::Translate(double delta, bool notify)
{
    return TranslateRange(delta, notify, true);
}

bool ZLinearAxis::TranslateKeepingDivisions(double delta, bool notify)
{
    return TranslateRange(delta, notify, false);
}

bool ZLinearAxis::TranslateRange(double delta, bool notify, bool recount)
{
    if (m_translationLocked)
        return false;
    // The sign turns because vertical pixels grow downward while values grow upward. A delta of 2
    // moves 0 to 10 to -2 to 8 on a horizontal axis and to 2 to 12 on a vertical one.
    if (!m_horizontal)
        delta = -delta;
    const double minimum = GetMinimum();
    const double maximum = GetMaximum();
    // Refuses a move that would push zero out of view once it is at the edge, or within the zero
    // epsilon of it.
    if (m_zeroKeptInView &&
        ((minimum >= -m_zeroEpsilon && delta < 0.0) || (m_zeroEpsilon >= maximum && delta > 0.0)))
        return false;

    double low = minimum - delta;
    double high = maximum - delta;
    if (m_minimumLimitOn && m_maximumLimit >= minimum && m_minimumLimit > low)
        return false;
    if (!IsNewMaximumAllowed(high))
        return false;

    if (m_snapToZero) {
        // An end that lands within one translation step of zero is set to exactly zero and the
        // other end follows at the old width. With a step of 20 pixels and 2 pixels per unit that
        // is 10 units, so 15 to 215 moved by 8 gives 7 to 207 and then 0 to 200.
        const double snap = m_translationStep / m_pixelsPerUnit;
        const double span = ScaleState().UnitRange;
        const bool minimumWasZero = minimum == 0.0;
        const bool maximumWasZero = maximum == 0.0;
        bool snappedHigh = false;
        if (snap > std::fabs(high)) {
            if (!recount && (minimumWasZero || maximumWasZero))
                return false;
            high = 0.0;
            low = -span;
            snappedHigh = true;
        }
        if (snap > std::fabs(low)) {
            if (!recount && (minimumWasZero || maximumWasZero))
                return false;
            low = 0.0;
            high = span;
            // An end that was zero and snaps back to zero has not moved, so the range stays
            // untouched and the caller gets false. Leaving zero takes a single move of at least
            // the snap distance.
            if (minimumWasZero)
                return false;
        }
        if (snappedHigh && maximumWasZero)
            return false;
    }

    // Snapping has recomputed both ends, so the limits are applied once more.
    ClampToMinimumLimit(low);
    ClampToMaximumLimit(high);
    ScaleSetRange(low, high);
    RefreshAfterRangeChange(recount);
    if (notify)
        NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisTranslated(this); });
    return true;
}

bool ZLinearAxis::TranslateByPixels(double pixels, bool notify)
{
    if (pixels == 0.0)
        return false;
    return Translate(pixels / m_pixelsPerUnit, notify);
}

void ZLinearAxis::ZoomAbout(double factor, double centre, bool notify)
{
    if (m_scalingLocked || m_translationLocked)
        return;
    const double minimum = GetMinimum();
    const double span = ScaleState().UnitRange;
    double low = minimum;
    double high = GetMaximum();
    if (AnchorClass(minimum, high, centre) != 0) {
        const double newSpan = span * factor;
        // The centre keeps its relative place. Zooming 0 to 100 by a factor of 2 about 25 gives
        // -25 to 175, with 25 still a quarter of the way along. A factor below 1 narrows the
        // range. The limits are applied afterwards and can shift that place.
        low = centre - (centre - minimum) / span * newSpan;
        high = low + newSpan;
    }
    ClampToMinimumLimit(low);
    ClampToMaximumLimit(high);
    if (ScaleSetRange(low, high))
        RefreshAfterRangeChange(true);
    // Here notify only decides whether a vertical axis includes other axes and plot areas; the
    // remaining customers are told either way.
    NotifyCustomers(0, notify);
}

void ZLinearAxis::ZoomAboutCentre(double factor)
{
    ZoomAbout(factor, GetMinimum() + ScaleState().UnitRange / 2.0, true);
}

void ZLinearAxis::SelectNextTickSetting()
{
    // Only the ticks are chosen anew: the axis repaints itself and sends its customers no notice.
    m_scale.SelectNextTickSetting();
    RecomputeScale();
    UpdateLabelDecimals();
    update();
}

void ZLinearAxis::SelectPreviousTickSetting()
{
    m_scale.SelectPreviousTickSetting();
    RecomputeScale();
    UpdateLabelDecimals();
    update();
}

// --- Derived quantities ------------------------------------------------------------------------

void ZLinearAxis::RecomputeScale()
{
    m_pixelsPerUnit = std::max(5.0, ScaleLength()) / ScaleState().UnitRange;
    // Written as a negation so that a result that is not a number also falls back to 0.1.
    if (!(m_pixelsPerUnit > 0.0))
        m_pixelsPerUnit = 0.1;
    UpdateZeroEpsilon();
}

void ZLinearAxis::UpdateZeroEpsilon()
{
    // Three pixels in axis units: with 10 pixels per unit, 0.3. It rests on m_pixelsPerUnit and so
    // must follow every recomputing of it. The formatter gets the same value as its zero limit.
    m_zeroEpsilon = PixelsToValueSpan(3);
    m_numberFormatter.SetZeroLimit(m_zeroEpsilon, false);
}

void ZLinearAxis::UpdateLabelDecimals()
{
    if (m_integerLabels) {
        m_labelDecimals = 0;
        m_numberFormatter.SetFixedDecimals(0);
        return;
    }
    double mantissa = 1.0;
    double exponent = 0.0;
    NormalizeDecimal(ScaleState().MajorDivisionSize, 1.0, 10.0, mantissa, exponent);
    int decimals = 0;
    if (exponent < 0.0) {
        decimals = int(-exponent);
        // Steps of 2.5, say, need one more decimal than their decade.
        const double tenths = m_scale.CurrentTickStep() * 10.0;
        // A step of 0.25 is 2.5 tenths, not a whole number, and gets the extra decimal; 0.2 is 2
        // tenths and does not.
        if (tenths != std::floor(tenths))
            ++decimals;
    }
    m_labelDecimals = decimals;
    m_numberFormatter.SetFixedDecimals(decimals);
}

void ZLinearAxis::UpdateDivisionCount()
{
    int count = 0;
    if (!m_autoDivisions) {
        count = int(m_divisionCount);
    } else {
        UpdateLabelDecimals();
        const int length = int(GetAxisLength());
        const QFontMetricsF metrics(m_font);
        const QRectF highest = metrics.boundingRect(FormatScaleValue(GetMaximum(), false));
        const QRectF lowest = metrics.boundingRect(FormatScaleValue(GetMinimum(), false));
        int labelHeight = int(highest.height());
        // The height is a divisor below, so an empty measurement must not leave it at zero.
        if (labelHeight == 0)
            labelHeight = 16;
        int labelWidth = 32;
        labelWidth = std::max(labelWidth, int(highest.width()));
        labelWidth = std::max(labelWidth, int(lowest.width()));

        const double room = ScaleLength();
        // Before the first layout there is no room to measure. The length then counts as 5 pixels,
        // the count comes out as 0 and the minimum takes over.
        if (!(room > 0.0)) {
            m_maximumDivisions = 30.0;
        } else {
            const double fit = m_horizontal ? room / (labelWidth + 5) : room / labelHeight * 2.0;
            m_maximumDivisions = std::min(fit, IsTimeInput() ? 10.0 : 20.0);
        }
        count = m_horizontal ? int(length * 0.3 / labelWidth) : int(length * 0.25 / labelHeight);
        // The maximum is applied last and wins on a short axis: 100 pixels with labels 45 wide fit
        // only 2 divisions, although a horizontal axis asks for at least 4. With 600 pixels and
        // labels 40 wide the count is 4.
        count = int(std::min(std::max(double(count), m_minimumDivisions), m_maximumDivisions));
    }
    if (!m_scale.SetDesiredDivisions(count))
        return;
    UpdateLabelDecimals();
    // Sent from within the refresh, so a range setter that recounts can cause this notice before
    // its own.
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisChanged(this); });
}

bool ZLinearAxis::UpdateExtent()
{
    const QRectF highest = MeasureText(FormatScaleValue(GetMaximum(), false));
    const QRectF lowest = MeasureText(FormatScaleValue(GetMinimum(), false));
    const QRectF& label = highest.width() > lowest.width() ? highest : lowest;

    // Major ticks alone set the depth when shown; the minor length counts only without them, and
    // the two are never added.
    double needed = m_showMajorDivisions   ? m_majorTickLength
                    : m_showMinorDivisions ? m_minorTickLength
                                           : 0.0;
    const double current = m_horizontal ? m_scaleRectangle.height() : m_scaleRectangle.width();
    if (m_showScaleValues)
        needed += m_labelGap + (m_horizontal ? label.height() : label.width() * 1.5);
    if (m_dataSelector) {
        // Measured in the parent's coordinates, because a selector turned for vertical text has
        // its width and height exchanged there.
        const QRectF selector = m_dataSelector->mapRectToParent(m_dataSelector->boundingRect());
        needed += m_selectorGap + (m_horizontal ? selector.height() : selector.width()) +
                  m_selectorMargin;
    }
    m_extent = std::max(15.0, needed);
    // Too little room always calls for a new layout, a surplus only beyond 10 pixels. With 50
    // pixels at hand, a need of 45 changes nothing, while 38 or 52 does.
    return current < m_extent || std::fabs(m_extent - current) > 10.0;
}

// --- Behaviour of the appearance settings ------------------------------------------------------

void ZLinearAxis::ApplyManualMinorCount()
{
    // Date-time scales offer no manual minor counts; their counts stay as fitted.
    const std::vector<double>& counts = m_scale.MinorCounts();
    if (counts.empty())
        return;
    // An index outside the list falls back to the first count.
    const int index = ScaleState().CurrentlySelectedMinorDivisionIndex;
    m_scale.State().NumberOfMinorDivisions =
        counts[index >= 0 && index < int(counts.size()) ? index : 0];
}

void ZLinearAxis::OnAppearanceChanged()
{
    if (!m_autoDivisions) {
        m_scale.State().ManuallyControlMinorDivisionCount = true;
        ApplyManualMinorCount();
        m_scale.State().CurrentlySelectedMinorDivisionIndex =
            std::min(3, int(m_scale.MinorCounts().size()));
        UpdateDivisionCount();
    }
    if (m_dataSelector)
        m_dataSelector->setFont(m_font);
    UpdateLabelRoom();
    update();
}

void ZLinearAxis::SetDivisionsLocked(bool locked)
{
    m_divisionsLocked = locked;
    m_scale.State().ManuallyControlScaleSettings = locked;
    m_scale.State().ManuallyControlMinorDivisionCount = locked;
    if (locked)
        ApplyManualMinorCount();
}

bool ZLinearAxis::GetDivisionsLocked() const
{
    // Read from the scale state, not from m_divisionsLocked, so a state taken over by
    // SetScaleState brings its own lock.
    return ScaleState().ManuallyControlScaleSettings;
}

// --- Geometry ----------------------------------------------------------------------------------

void ZLinearAxis::moveEvent(QGraphicsSceneMoveEvent* event)
{
    QGraphicsWidget::moveEvent(event);
    UpdateLabelRoom();
    PositionDataSelector();
    if (m_owner && m_owner->GetToolMode() == 0)
        RecomputeScale();
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisGeometryChanged(this); });
}

void ZLinearAxis::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    // The rectangle is stored first because the translation step and the scale below are computed
    // from it. Customers are told last, when the mapping fits the new size.
    m_scaleRectangle = rect();
    UpdateLabelRoom();
    // A twentieth of the length, used as the snap distance in TranslateRange: 20 pixels on an axis
    // of 400.
    m_translationStep = std::max(5.0, ScaleLength()) / 20.0;
    PositionDataSelector();
    RecomputeScale();
    NotifyEachCustomer([this](ZLinearAxisCustomer* c) { c->OnAxisGeometryChanged(this); });
}
