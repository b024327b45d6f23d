// Fitting axes to a render set's data: the data range with the axes' and the renderers'
// margins, the plot area's fit commands, origin alignment and the answer to the set's own
// statistics request.
#include "graph/framework/render/render_set.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_source_types.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/axis/range_origin_split.h"
#include "graph/framework/axis/undo_linear_axis_change.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include <algorithm>
#include <cmath>

namespace {

// Entries 0 and 1 are both there and valid.
bool HoldsRange(const ZStatisticsRanges& ranges)
{
    return ranges.size() >= 2 && ranges.at(0).IsValid() && ranges.at(1).IsValid();
}

// The pair becomes the range the measurement is expected to deliver; unchanged on failure.
void TakeExpectedRange(const QUuid& measurementId, double& low, double& high)
{
    const ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(measurementId);
    ZDataValue minimum;
    ZDataValue maximum;
    if (measurement && measurement->GetValueRange(minimum, maximum) == 0) {
        low = minimum.ToDouble();
        high = maximum.ToDouble();
    }
}

// The pair becomes the input's display range, or else the measurement's expected range.
void TakeDisplayRange(const ZLinearAxis* axis, int input, const QUuid& measurementId, double& low,
                      double& high)
{
    ZData::IDataBundle* bundle = axis->GetDataBundle();
    if (!bundle) {
        TakeExpectedRange(measurementId, low, high);
        return;
    }
    ZDataValue minimum;
    ZDataValue maximum;
    if (bundle->GetInputDisplayRange(input, minimum, maximum) == 0) {
        low = minimum.ToDouble();
        high = maximum.ToDouble();
    }
}

// A twentieth of the span on each side of its centre.
void SetNarrowRangeAbout(ZLinearAxis* axis, double low, double high)
{
    const double span = std::fabs(high - low);
    const double centre = high - span / 2.0;
    axis->SetRange(centre - span / 20.0, centre + span / 20.0);
}

} // namespace

bool ZRenderSet::GetDataRange(double minimum[2], double maximum[2], bool& dependentFound)
{
    bool result = false;
    ZLinearAxis* dependentAxis = m_dependentAxis.data();
    ZLinearAxis* independentAxis = GetIndependentAxis();
    if (m_rendererAggregator) {
        const ZStatisticsRanges& y = m_rendererAggregator->YRanges();
        if (HoldsRange(y)) {
            minimum[1] = y.at(0).ToDouble();
            maximum[1] = y.at(1).ToDouble();
            dependentFound = true;
            if (dependentAxis)
                dependentAxis->PadRange(minimum[1], maximum[1]);
            AddDependentMargins(minimum[1], maximum[1]);
            result = true;
        }
        const ZStatisticsRanges& x = m_rendererAggregator->XRanges();
        if (HoldsRange(x)) {
            minimum[0] = x.at(0).ToDouble();
            maximum[0] = x.at(1).ToDouble();
            if (independentAxis)
                independentAxis->PadRange(minimum[0], maximum[0]);
            AddIndependentMargins(minimum[0], maximum[0]);
        }
    }
    double low = 0.0;
    double high = 0.0;
    if (dependentAxis && dependentAxis->GetCustomersDataRange(low, high)) {
        minimum[1] = std::min(minimum[1], low);
        maximum[1] = std::max(maximum[1], high);
        result = true;
    }
    if (independentAxis && independentAxis->GetCustomersDataRange(low, high)) {
        minimum[0] = std::min(minimum[0], low);
        maximum[0] = std::max(maximum[0], high);
    }
    return result;
}

bool ZRenderSet::AddRendererMargins(bool x, bool y, double& xMinimum, double& xMaximum,
                                    double& yMinimum, double& yMaximum)
{
    bool answered = false;
    int left = 0;
    int right = 0;
    int bottom = 0;
    int top = 0;
    for (const ZTwoDimensionDataRender* renderer : m_renderers) {
        int l = 0;
        int r = 0;
        int b = 0;
        int t = 0;
        if (!renderer->ShowRenderer || !renderer->GetMarkerMargins(l, r, b, t))
            continue;
        answered = true;
        left = std::max(left, l);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
        top = std::max(top, t);
    }
    if (!answered)
        return false;
    const ZLinearAxis* dependentAxis = m_dependentAxis.data();
    const ZLinearAxis* independentAxis = GetIndependentAxis();
    const auto units = [](const ZLinearAxis* axis, int pixels, double low, double high) {
        return axis ? axis->PixelsToValueSpanForRange(pixels, low, high) : 0.0;
    };
    const double leftUnits = units(independentAxis, left, xMinimum, xMaximum);
    const double rightUnits = units(independentAxis, right, xMinimum, xMaximum);
    const double bottomUnits = units(dependentAxis, bottom, yMinimum, yMaximum);
    const double topUnits = units(dependentAxis, top, yMinimum, yMaximum);
    if (x) {
        xMinimum -= leftUnits;
        xMaximum += rightUnits;
    }
    if (y) {
        yMinimum -= bottomUnits;
        yMaximum += topUnits;
    }
    return true;
}

bool ZRenderSet::AddDependentMargins(double& minimum, double& maximum)
{
    double unusedLow = 0.0;
    double unusedHigh = 0.0;
    return AddRendererMargins(false, true, unusedLow, unusedHigh, minimum, maximum);
}

bool ZRenderSet::AddIndependentMargins(double& minimum, double& maximum)
{
    double unusedLow = 0.0;
    double unusedHigh = 0.0;
    return AddRendererMargins(true, false, minimum, maximum, unusedLow, unusedHigh);
}

void ZRenderSet::AutoScale()
{
    double minimum[2] = {0.0, 0.0};
    double maximum[2] = {0.0, 0.0};
    bool dependentFound = false;
    GetDataRange(minimum, maximum, dependentFound);

    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(TextAdjustScalesToFitData());
    ZLinearAxis* axis = m_dependentAxis.data();
    auto* command = new UndoLinearAxisChange(axis, false, false);
    if (axis) {
        const double a = axis->GetMinimum();
        const double b = axis->GetMaximum();
        if (axis->IsTranslationLocked())
            axis->ScaleToIncludeAboutOrigin(
                QPointF(minimum[0], minimum[1]), QPointF(maximum[0], maximum[1]),
                std::max(std::fabs(minimum[1] - a), std::fabs(maximum[1] - b)), true);
        else if (axis->IsScalingLocked())
            axis->Translate(maximum[1] - b, true);
        else
            axis->SetRange(minimum[1], maximum[1]);
    }
    command->CaptureNewState();
    stack->Push(command);
    stack->EndMacro();
}

void ZRenderSet::AutoScaleImmediate()
{
    double minimum[2] = {0.0, 0.0};
    double maximum[2] = {0.0, 0.0};
    bool dependentFound = false;
    GetDataRange(minimum, maximum, dependentFound);
    if (m_dependentAxis)
        m_dependentAxis->SetRange(minimum[1], maximum[1]);
}

void ZRenderSet::ApplyDependentScaleRange(const ZStatisticsRanges& yRanges)
{
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(TextAdjustScalesToFitData());
    if (!yRanges.isEmpty()) {
        ZLinearAxis* axis = m_dependentAxis.data();
        auto* command = new UndoLinearAxisChange(axis, false, false);
        if (axis && yRanges.size() >= 2)
            axis->SetRangeAndSyncPlotArea(yRanges.at(0).ToDouble(), yRanges.at(1).ToDouble());
        command->CaptureNewState();
        stack->Push(command);
    }
    stack->EndMacro();
}

bool ZRenderSet::ClassifyDataRanges(int& xClass, double& xP, double& xN, int& yClass, double& yP,
                                    double& yN)
{
    double minimum[2] = {0.0, 0.0};
    double maximum[2] = {0.0, 0.0};
    bool dependentFound = false;
    if (GetDataRange(minimum, maximum, dependentFound)) {
        RangeOriginSplit(minimum[0], maximum[0], xClass, xP, xN);
        RangeOriginSplit(minimum[1], maximum[1], yClass, yP, yN);
    } else {
        RangeOriginSplit(-1.0, 10.0, xClass, xP, xN);
        RangeOriginSplit(-1.0, 1.0, yClass, yP, yN);
    }
    return dependentFound;
}

void ZRenderSet::AlignDependentOrigin(int type, double P, double N)
{
    ZLinearAxis* axis = m_dependentAxis.data();
    auto* command = new UndoLinearAxisChange(axis, false, false);
    double minimum[2] = {0.0, 0.0};
    double maximum[2] = {0.0, 0.0};
    bool dependentFound = false;
    const bool found = GetDataRange(minimum, maximum, dependentFound);
    const double lo = minimum[1];
    const double hi = maximum[1];
    const int zeroClass = found ? RangeZeroClass(lo, hi) : 3;
    const bool aboveOrAcross = zeroClass == 0 || zeroClass == 3;

    double low = lo;
    double high = hi;
    switch (type) {
    case 0:
        low = aboveOrAcross ? hi * P : std::fabs(hi) * P;
        high = aboveOrAcross ? hi : std::fabs(hi);
        break;
    case 1:
        low = aboveOrAcross ? -hi : lo;
        high = aboveOrAcross ? -hi * N : lo * N;
        break;
    case 2:
    case 3:
        low = aboveOrAcross ? -(hi * N) : lo;
        high = aboveOrAcross ? hi : std::fabs(lo) * P;
        break;
    default:
        break;
    }
    if (axis)
        axis->SetRange(low, high);
    command->CaptureNewState();
    ZUndoStack::Instance()->Push(command);
}

void ZRenderSet::StoreDependentDataRange()
{
    double minimum[2] = {0.0, 0.0};
    double maximum[2] = {0.0, 0.0};
    bool dependentFound = false;
    GetDataRange(minimum, maximum, dependentFound);
    if (m_dependentAxis)
        m_dependentAxis->SetDataRange(minimum[1], maximum[1]);
}

void ZRenderSet::OnStatisticsReady(const ZStatisticsRanges& xRanges,
                                   const ZStatisticsRanges& yRanges)
{
    double yLow = -10.0;
    double yHigh = 10.0;
    double xLow = -1.0;
    double xHigh = 10.0;
    const bool singleAxis = m_plotArea && m_plotArea->CountDependentAxes() == 1;

    if (ZLinearAxis* axis = m_dependentAxis.data()) {
        const bool customers = axis->GetCustomersDataRange(yLow, yHigh);
        if (axis->IsTranslationLocked() || axis->IsScalingLocked()) {
            AutoScaleFromStatistics(true, false);
        } else if (HoldsRange(yRanges)) {
            yLow = yRanges.at(0).ToDouble();
            yHigh = yRanges.at(1).ToDouble();
            axis->PadRange(yLow, yHigh);
            AddDependentMargins(yLow, yHigh);
            axis->SetRange(yLow, yHigh);
        } else if (customers) {
            axis->SetRange(yLow, yHigh);
        } else {
            TakeDisplayRange(axis, 1, GetPrimaryInputToken().EUID(), yLow, yHigh);
            if (singleAxis)
                SetNarrowRangeAbout(axis, yLow, yHigh);
        }
    }

    ZLinearAxis* axis = GetIndependentAxis();
    if (!axis)
        return;
    if (axis->IsTranslationLocked() || axis->IsScalingLocked()) {
        AutoScaleFromStatistics(false, true);
        return;
    }
    if (!xRanges.isEmpty()) {
        const bool found = HoldsRange(xRanges);
        if (found) {
            xLow = xRanges.at(0).ToDouble();
            xHigh = xRanges.at(1).ToDouble();
        }
        axis->PadRange(xLow, xHigh);
        AddIndependentMargins(xLow, xHigh);
        if (found) {
            axis->SetRange(xLow, xHigh);
            return;
        }
    }
    TakeDisplayRange(axis, 0, GetIndependentToken().EUID(), xLow, xHigh);
    if (!singleAxis)
        return;
    ZData::IDataBundle* bundle = axis->GetDataBundle();
    const ZData::IDataSource* source = bundle ? bundle->GetInputSource(0) : nullptr;
    const qint32 type = source ? source->GetSourceType() : 0;
    if (type == DataSourceType::TimeMeasurement || type == DataSourceType::IndexMeasurement) {
        axis->PadRange(xLow, xHigh);
        axis->SetRange(xLow, xHigh);
    } else if (type != DataSourceType::FrequencyMeasurement) {
        SetNarrowRangeAbout(axis, xLow, xHigh);
    }
}

void ZRenderSet::AutoScaleFromStatistics(bool dependent, bool independent)
{
    QPointF low(0.0, 0.0);
    QPointF high(0.0, 0.0);
    if (m_rendererAggregator) {
        const ZStatisticsRanges& y = m_rendererAggregator->YRanges();
        if (HoldsRange(y)) {
            low.setY(y.at(0).ToDouble());
            high.setY(y.at(1).ToDouble());
        }
        const ZStatisticsRanges& x = m_rendererAggregator->XRanges();
        if (HoldsRange(x)) {
            low.setX(x.at(0).ToDouble());
            high.setX(x.at(1).ToDouble());
        }
    }
    ZLinearAxis* dependentAxis = m_dependentAxis.data();
    ZLinearAxis* independentAxis = GetIndependentAxis();
    double a = 0.0;
    double b = 0.0;
    if (dependentAxis && dependentAxis->GetCustomersDataRange(a, b)) {
        low.setY(std::min(low.y(), a));
        high.setY(std::max(high.y(), b));
    }
    if (independentAxis && independentAxis->GetCustomersDataRange(a, b)) {
        low.setX(std::min(low.x(), a));
        high.setX(std::max(high.x(), b));
    }

    if (dependent && dependentAxis) {
        const double minimum = dependentAxis->GetMinimum();
        const double maximum = dependentAxis->GetMaximum();
        if (dependentAxis->IsTranslationLocked())
            dependentAxis->ScaleToIncludeAboutOrigin(
                low, high, std::max(std::fabs(low.y() - minimum), std::fabs(high.y() - maximum)),
                true);
        else
            dependentAxis->Translate(high.y() - maximum, true);
    }
    if (independent && independentAxis) {
        const double minimum = independentAxis->GetMinimum();
        const double maximum = independentAxis->GetMaximum();
        if (independentAxis->IsTranslationLocked())
            independentAxis->ScaleToIncludeAboutOrigin(
                low, high, std::max(std::fabs(low.x() - minimum), std::fabs(high.x() - maximum)),
                true);
        else
            independentAxis->Translate(maximum - high.x(), true);
    }
}
