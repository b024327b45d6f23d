// The axis among other axes and its data: following another axis (sharing its scale, its
// origin or its grid), widening or sliding to take in new data, rescaling about the origin,
// the data range, and the measurement and unit the axis shows.
#include "graph/framework/axis/linear_axis.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/unit_conversion.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/data_value.h"
#include "foundation/unit_codes.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/range_origin_split.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

// While a followed axis' measurement or unit change is passed on, that axis is not told again.
class ZLinearAxis::ForwardingGuard {
public:
    ForwardingGuard(ZLinearAxis* axis, ZLinearAxisCustomer* source) : m_axis(axis), m_source(source)
    {
        m_axis->AddForwardingSource(m_source);
    }
    ~ForwardingGuard() { m_axis->RemoveForwardingSource(m_source); }
    ForwardingGuard(const ForwardingGuard&) = delete;
    ForwardingGuard& operator=(const ForwardingGuard&) = delete;

private:
    ZLinearAxis* m_axis;
    ZLinearAxisCustomer* m_source;
};

void UnlinkAxes(ZLinearAxis* a, ZLinearAxis* b)
{
    if (!a || !b)
        return;
    b->RemoveCustomer(a);
    a->RemoveCustomer(b);
    if (a->m_followedAxis == b)
        a->m_followedAxis = nullptr;
}

bool ZLinearAxis::IsNotForwardingSource(ZLinearAxisCustomer* customer) const
{
    return !m_forwardingSources.contains(customer);
}

void ZLinearAxis::AddForwardingSource(ZLinearAxisCustomer* customer)
{
    m_forwardingSources.append(customer);
}

void ZLinearAxis::RemoveForwardingSource(ZLinearAxisCustomer* customer)
{
    m_forwardingSources.removeOne(customer);
}

// --- Following ---------------------------------------------------------------------------------

void ZLinearAxis::FollowAxis(ZLinearAxis* axis, int mode)
{
    if (m_followedAxis) {
        m_followedAxis->RemoveCustomer(this);
        RemoveCustomer(m_followedAxis);
        m_followedAxis = nullptr;
    }
    m_followedAxis = axis;
    m_synchronisationMode = mode;
    if (!axis)
        return;
    axis->AddCustomer(this);
    AddCustomer(axis);
    SynchronizeWith(0, axis);
}

void ZLinearAxis::SynchronizeWith(int kind, ZLinearAxis* followed)
{
    if (!followed)
        return;
    switch (m_synchronisationMode) {
    case 1:
        ShareScaleOf(followed);
        NotifyCustomers(kind, false);
        break;
    case 2:
        MoveOriginToPixel(int(followed->ValueToPixel(0.0)));
        NotifyCustomers(kind, false);
        break;
    case 4:
        if (kind == 2) {
            followed->BuildTickLines(m_majorTickLines, m_minorTickLines);
            MoveOriginToPixel(int(followed->ValueToPixel(0.0)));
            NotifyCustomers(2, false);
        } else if (kind != 3) {
            ShareGridOf(followed, kind);
        }
        break;
    default:
        break;
    }
}

void ZLinearAxis::SynchronizeScaleWith(int kind, ZLinearAxis* followed)
{
    if (!followed)
        return;
    switch (m_synchronisationMode) {
    case 1:
    case 2:
        ShareScaleOf(followed);
        NotifyCustomers(kind, false);
        break;
    case 4:
        SynchronizeWith(kind, followed);
        break;
    default:
        break;
    }
}

void ZLinearAxis::ShareScaleOf(ZLinearAxis* followed)
{
    followed->BuildTickLines(m_majorTickLines, m_minorTickLines);
    m_scale.State() = followed->ScaleState();
    m_numberFormatter = followed->m_numberFormatter;
    m_labelDecimals = followed->m_labelDecimals;
    if (m_horizontal) {
        m_scaleRectangle.setWidth(followed->m_scaleRectangle.width());
        m_scaleRectangle.setHeight(followed->m_scaleRectangle.height());
    }
    RecomputeScale();
}

void ZLinearAxis::ShareGridOf(ZLinearAxis* followed, int kind)
{
    if (m_horizontal && m_scaleRectangle.width() != followed->m_scaleRectangle.width())
        m_scaleRectangle.setWidth(followed->m_scaleRectangle.width());
    if (!m_horizontal && m_scaleRectangle.height() != followed->m_scaleRectangle.height())
        m_scaleRectangle.setHeight(followed->m_scaleRectangle.height());

    followed->BuildTickLines(m_majorTickLines, m_minorTickLines);
    const ZLinearScaleState& reference = followed->ScaleState();
    m_scale.AlignToReferencePattern(
        m_majorTickLines.size(), followed->m_minorTicksOn ? reference.NumberOfMinorDivisions : 0.0,
        reference.FirstMajorDivisionValue / reference.MajorDivisionSize,
        RangeZeroClass(reference.MinimumUnitValue, reference.MaximumUnitValue));

    if (!m_majorTickLines.isEmpty()) {
        const QLineF& first = m_majorTickLines.first();
        const QLineF& last = m_majorTickLines.last();
        const double covered = m_horizontal ? last.x1() - first.x1() : first.y1() - last.y1();
        SetPixelsPerUnit(
            std::fabs(covered / ((m_majorTickLines.size() - 1) * ScaleState().MajorDivisionSize)));
        const double origin = followed->ValueToPixel(0.0);
        const double low = (origin - m_scaleRectangle.bottom()) / m_pixelsPerUnit;
        const double high = (origin - m_scaleRectangle.top()) / m_pixelsPerUnit;
        const bool refused = (m_maximumLimitOn && high > m_maximumLimit) ||
                             (m_minimumLimitOn && m_minimumLimit > low);
        if (!refused && m_scale.SetMinMax(low, high))
            UpdateLabelDecimals();
        if (std::floor(ValueToPixel(0.0)) != std::floor(origin))
            MoveOriginToPixel(int(origin));
    }
    NotifyCustomers(kind, false);
}

// --- As a customer of the axes it follows or that follow it ------------------------------------

void ZLinearAxis::OnAxisChanged(ZLinearAxis*)
{
    if (!m_notifying)
        update();
}

void ZLinearAxis::FollowChange(int kind, ZLinearAxis* other)
{
    if (m_notifying)
        return;
    // Vertical axes are kept in step by their plot area.
    if (m_horizontal)
        SynchronizeWith(kind, other);
    update();
}

void ZLinearAxis::OnAxisScaleChanged(ZLinearAxis* other)
{
    FollowChange(0, other);
}

void ZLinearAxis::OnAxisGeometryChanged(ZLinearAxis* other)
{
    FollowChange(0, other);
}

void ZLinearAxis::OnAxisTranslated(ZLinearAxis* other)
{
    FollowChange(2, other);
}

void ZLinearAxis::OnAxisGone(ZLinearAxis* other)
{
    if (!other)
        return;
    RemoveCustomer(other);
    if (other == m_followedAxis)
        m_followedAxis = nullptr;
}

void ZLinearAxis::OnAxisMeasurementChanged(ZLinearAxis* other, const ZDataToken& token)
{
    const ZDataToken current = CurrentDataToken();
    NotifyEachCustomer(
        [this, &current](ZLinearAxisCustomer* c) { c->OnAxisMeasurementChanging(this, current); });
    ForwardingGuard guard(this, other);
    if (m_owner)
        m_owner->RequestAddMeasurement(this, token);
    else
        ApplyMeasurement(token);
}

void ZLinearAxis::OnAxisUnitChanged(ZLinearAxis* other, int, int unit)
{
    ForwardingGuard guard(this, other);
    if (m_owner)
        m_owner->ApplyUnit(this, unit);
    else
        ApplyUnit(unit);
}

// --- Automatic scaling -------------------------------------------------------------------------

bool ZLinearAxis::ExtendToInclude(double low, double high)
{
    const int code = m_scalingLocked ? 4 : m_autoScalingBehavior;
    if (!m_owner || !m_owner->GetAxisOwnerFlag() || m_autoScalingBehavior == 0 ||
        !std::isfinite(low) || !std::isfinite(high))
        return false;
    const double minimum = GetMinimum();
    const double maximum = GetMaximum();
    if (minimum <= low && high <= maximum)
        return false;

    double newLow = minimum;
    double newHigh = maximum;
    const double span = ScaleState().UnitRange;
    switch (code) {
    case 1:
    case 2:
    case 3: {
        const double margin = code == 1 ? span / 7.0 : code == 2 ? PixelsToValueSpan(5) : 0.0;
        if (minimum > low)
            newLow = low - margin;
        if (high > maximum)
            newHigh = high + margin;
        break;
    }
    case 4:
        if (m_horizontal) { // page
            if (minimum > low) {
                newHigh = low;
                newLow = low - span;
            }
            if (high > maximum) {
                newLow = high;
                newHigh = high + span;
            }
            break;
        }
        [[fallthrough]];
    case 5: // slide
        if (minimum > low) {
            newLow = low;
            newHigh = low + span;
        }
        if (high > maximum) {
            newHigh = high;
            newLow = high - span;
        }
        break;
    default:
        break;
    }
    ClampToLimits(newLow, newHigh);

    // Changes smaller than a tenth of a minor division are not worth a new range. A scale
    // restored without minor divisions counts as one.
    const double minorCount = std::max(1.0, ScaleState().NumberOfMinorDivisions);
    const double threshold = ScaleState().MajorDivisionSize / minorCount / 10.0;
    if (!(minimum - newLow > threshold) && !(newHigh - maximum > threshold))
        return false;
    if (!ScaleSetRange(newLow, newHigh))
        return false;
    RefreshAfterRangeChange(true);
    NotifyCustomers(0, true);
    // A drag in progress continues from the new range.
    BeginDrag(m_lastDragPoint);
    return true;
}

bool ZLinearAxis::ScaleToIncludeAboutOrigin(const QPointF& dataMinimum, const QPointF& dataMaximum,
                                            double distance, bool notify)
{
    if (m_scalingLocked || distance == 0.0)
        return false;
    double d = distance / m_pixelsPerUnit;
    if (!m_horizontal)
        d = -d;

    bool result = false;
    if (GetDivisionsLocked()) {
        result = StepTicksForMove(d);
    } else {
        const double origin = ValueToPixel(0.0);
        m_originPixel = origin;
        double high = GetMaximum();
        double low = GetMinimum();
        const double p1 = m_horizontal ? dataMinimum.x() : dataMinimum.y();
        const double p2 = m_horizontal ? dataMaximum.x() : dataMaximum.y();
        // Pixels from the origin to the far and near ends of the scale; the near one is
        // negative. The origin stays at its pixel.
        const double far =
            m_horizontal ? m_scaleRectangle.right() - origin : origin - m_scaleRectangle.top();
        const double near =
            m_horizontal ? m_scaleRectangle.left() - origin : origin - m_scaleRectangle.bottom();
        int mode = m_dragMode;
        if (!m_horizontal && mode != 1 && mode != 2)
            mode = std::fabs(p2) > std::fabs(p1) ? 3 : 4;
        switch (mode) {
        case 1:
            high = p2;
            break;
        case 2:
            low = p1;
            break;
        case 3:
            high = p2;
            low = near * p2 / far;
            if (low > p1) {
                low = p1;
                high = far * p1 / near;
            }
            break;
        case 4:
            low = p1;
            high = far * p1 / near;
            if (p2 > high) {
                high = p2;
                low = near * p2 / far;
            }
            break;
        default:
            break;
        }
        result = true;
        TakeAllowedRange(low, high);
    }
    if (notify && result)
        NotifyCustomers(0, true);
    return result;
}

bool ZLinearAxis::SetDataRange(double a, double b)
{
    if (a == b)
        return false;
    m_scale.State().LastCommandedMinimum = std::min(a, b);
    m_scale.State().LastCommandedMaximum = std::max(a, b);
    return true;
}

void ZLinearAxis::ApplyDataRange()
{
    double low = ScaleState().LastCommandedMinimum;
    double high = ScaleState().LastCommandedMaximum;
    ClampToLimits(low, high);
    if (ScaleSetRange(low, high))
        RefreshAfterRangeChange(true);
    NotifyCustomers(0, false);
}

int ZLinearAxis::GetDataRangeRelation() const
{
    const double dataMinimum = ScaleState().LastCommandedMinimum;
    const double dataMaximum = ScaleState().LastCommandedMaximum;
    const double minimum = GetMinimum();
    const double maximum = GetMaximum();
    if (maximum < dataMinimum)
        return 1;
    if (minimum > dataMaximum)
        return 5;
    if (dataMinimum >= minimum && maximum >= dataMaximum)
        return 0;
    if (dataMinimum <= minimum && maximum <= dataMaximum)
        return 3;
    if (dataMinimum >= minimum && maximum <= dataMaximum)
        return 2;
    if (dataMinimum <= minimum && maximum >= dataMaximum)
        return 4;
    return 3;
}

bool ZLinearAxis::GetCustomersDataRange(double& low, double& high)
{
    double lowest = DBL_MAX;
    double highest = -DBL_MAX;
    bool any = false;
    const QList<ZLinearAxisCustomer*> customers = m_customers;
    for (ZLinearAxisCustomer* customer : customers) {
        double a = 0.0;
        double b = 0.0;
        if (!customer->GetDataRangeOnAxis(this, a, b))
            continue;
        any = true;
        lowest = std::min(lowest, a);
        highest = std::max(highest, b);
    }
    if (any) {
        low = lowest;
        high = highest;
    }
    return any;
}

void ZLinearAxis::SetGrid(double majorCount, double minorCount, double firstIndex, int zeroClass)
{
    m_scale.AlignToReferencePattern(majorCount, minorCount, firstIndex, zeroClass);
    const ZLinearScaleState& s = ScaleState();
    const double count = m_majorTicksOn ? s.NumberOfMajorDivisions : 0.0;
    SetPixelsPerUnit(std::fabs(GetAxisLength() / (count * s.MajorDivisionSize)));

    const double first = s.FirstMajorDivisionValue;
    const double end = first + count * s.MajorDivisionSize;
    const bool refused =
        (m_maximumLimitOn && end > m_maximumLimit) || (m_minimumLimitOn && m_minimumLimit > first);
    if (!refused && m_scale.SetMinMax(first, end))
        UpdateLabelDecimals();
    RecomputeScale();
    if (m_sizeContainer && UpdateExtent()) {
        if (m_horizontal)
            m_sizeContainer->OnExtentShrank(this, 1.0);
        else
            m_sizeContainer->OnExtentGrew(this, 1.0);
    }
}

// --- Measurement and unit ----------------------------------------------------------------------

ZDataToken ZLinearAxis::CurrentDataToken() const
{
    ZDataToken token;
    if (m_bundle)
        m_bundle->GetInputToken(token, m_channel);
    return token;
}

int ZLinearAxis::GetAdapterUnitType() const
{
    return m_bundle ? m_bundle->GetInputUnit(m_channel) : 0;
}

QString ZLinearAxis::GetMeasurementText() const
{
    const int unit = GetAdapterUnitType();
    if (!IsUserDefinedUnit(unit))
        return ZDatasheetStrings::Instance().UnitName(unit);
    // The user typed the unit's name (a concentration's unit is one); its data source knows it.
    // The repository finds a source by the source's own id: a data set's id names none.
    const ZDataToken token = CurrentDataToken();
    const ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    if (!source)
        source = GraphDataServices().FindLiveDataSource(token.DataSetID());
    return source ? source->GetUnitName() : QString();
}

void ZLinearAxis::NotifyDataSource(const AdapterChangeRequest& adapter)
{
    if (m_bundle)
        m_bundle->SetInputAdapterOption(m_channel, adapter);
}

bool ZLinearAxis::IsTimeInput() const
{
    return m_bundle && m_bundle->IsInputDateTimeSource(m_channel);
}

bool ZLinearAxis::UpdateTimeFlag()
{
    const bool time = IsTimeInput();
    m_scale.SetDateTimeMode(time ? 1.0 : 0.0);
    return time;
}

int ZLinearAxis::GetInputSourceKind() const
{
    const ZData::IDataSource* source = m_bundle ? m_bundle->GetInputSource(m_channel) : nullptr;
    return source ? source->GetSourceType() : 0;
}

void ZLinearAxis::ApplyMeasurement(const ZDataToken& token)
{
    if (m_owner && m_horizontal && m_owner->WantsDefaultTimeRange())
        SetRange(0.0, 10.0);
    if (!m_bundle)
        return;
    m_bundle->SetInputToken(m_channel, token);
    if (m_bundle->IsInputDateTimeSource(0)) {
        const double start = m_owner ? m_owner->GetTimeRangeStart() : 0.0;
        SetRange(start, start + 10.0);
    }
    UpdateTimeFlag();
    const ZDataToken shown = CurrentDataToken();
    NotifyEachCustomer(
        [this, &shown](ZLinearAxisCustomer* c) { c->OnAxisMeasurementChanged(this, shown); });
}

void ZLinearAxis::ApplyUnit(int unit)
{
    const int previous = m_bundle ? m_bundle->GetInputUnit(m_channel) : -1;
    m_previousUnit = previous;

    double low = std::numeric_limits<double>::quiet_NaN();
    double high = low;
    ZUnitConversion conversion;
    if (conversion.SetFromUnit(previous) == ZUnitConversion::Ready &&
        conversion.SetToUnit(unit) == ZUnitConversion::Ready) {
        ZDataValue minimum(GetMinimum());
        ZDataValue maximum(GetMaximum());
        conversion.Convert(minimum);
        conversion.Convert(maximum);
        low = minimum.ToDouble();
        high = maximum.ToDouble();
    }
    // The new range is taken quietly: customers hear of the unit change below. A range that
    // cannot be converted stays as it is.
    const bool wasSettingUp = m_settingUp;
    m_settingUp = true;
    if (std::isfinite(low) && std::isfinite(high) && ScaleSetRange(low, high))
        RefreshAfterRangeChange(true);
    m_settingUp = wasSettingUp;

    if (!m_bundle)
        return;
    m_bundle->SetInputUnit(m_channel, unit);
    const int shown = m_bundle->GetInputUnit(m_channel);
    NotifyEachCustomer([this, previous, shown](ZLinearAxisCustomer* c) {
        c->OnAxisUnitChanged(this, previous, shown);
    });
}
