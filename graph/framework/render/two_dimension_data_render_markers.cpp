// The statistics of a renderer's data as labelled marker lines: minimum, maximum, mean and a
// standard-deviation band of the dependent values, and of the independent ones when they are not
// time; and the room the markers need when the axes follow new data.
#include "graph/framework/render/two_dimension_data_render.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "foundation/data_source_types.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/single_value_renderer.h"

#include <algorithm>
#include <iterator>

namespace {

// The markers' value before the first statistics arrive.
constexpr double FirstMinimumMarkerValue = -3.2;
// Used for every marker except the dependent minimum, so that a new dependent minimum and maximum
// do not start on the same spot. RefreshSide replaces it as soon as there is a valid value.
constexpr double FirstMarkerValue = 4.3;
// Pixels kept free beyond the data for a minimum or maximum marker's label.
constexpr int MarkerLabelMargin = 25;

bool EntryValid(const ZDataStatsValues& values, int entry)
{
    // The size is tested first because at() must not be called beyond the list. A list that is too
    // short thus counts as a missing value, the same as an invalid entry.
    return entry < values.values.size() && values.values.at(entry).IsValid();
}

} // namespace

ZSingleValueRenderer* ZTwoDimensionDataRender::GetStatisticMarker(MarkerSide side,
                                                                  MarkerStatistic statistic) const
{
    // Null when the marker was never built or has been deleted, so callers have to test the
    // result. The renderer keeps control of the marker's lifetime.
    return m_markers[side][statistic].data();
}

bool ZTwoDimensionDataRender::IndependentStatisticsWanted() const
{
    if (!ShowNonTimeIndependentStatistics || !m_bundle)
        return false;
    const ZData::IDataSource* source = m_bundle->GetInputSource(0);
    // Only a source known to be time rules the statistics out. If the input has no source, the
    // answer is still true.
    return !(source && source->GetSourceType() == DataSourceType::TimeMeasurement);
}

bool ZTwoDimensionDataRender::MarkerShowable() const
{
    return Active && ShowSelectedStatistics && ShowRenderer;
}

// Dependent markers share the curve's colour. Independent ones take that of the data set at input
// 0, or black when there is none.
QColor ZTwoDimensionDataRender::MarkerColour(MarkerSide side) const
{
    if (side == DependentSide)
        return BaseColor;
    ZDataToken token;
    if (m_bundle)
        m_bundle->GetInputToken(token, 0);
    const ZData::IDataInfo* info = DataSetInfoOfToken(token);
    return info ? QColor::fromRgb(info->GetColor()) : QColor(Qt::black);
}

// Brings the set of markers in line with the Show flags and may be called repeatedly: markers
// already there are kept, missing ones are created and unwanted ones deleted.
void ZTwoDimensionDataRender::RebuildStatisticMarkers()
{
    if (!ShowSelectedStatistics) {
        DeleteStatisticMarkers(true, true);
        UpdateStatisticMarkerVisibility();
        return;
    }
    const bool independent = IndependentStatisticsWanted();
    if (independent)
        BuildMarkers(IndependentSide);
    else
        DeleteStatisticMarkers(true, false);
    BuildMarkers(DependentSide);
    if (m_bundle) {
        ZDataStatsValues dependentValues;
        ZDataStatsValues independentValues;
        m_bundle->GetInputStatsValues(dependentValues, 1);
        if (independent)
            m_bundle->GetInputStatsValues(independentValues, 0);
        // The fetched values only answer whether there are statistics at all, since
        // RefreshStatisticValues reads them again. With both lists empty the call is skipped and
        // new markers keep their starting value.
        if (!dependentValues.values.isEmpty() || !independentValues.values.isEmpty())
            RefreshStatisticValues();
    }
    UpdateStatisticMarkerVisibility();
}

// The order matters on the dependent side: siblings created later are stacked above earlier ones,
// so the band is made first and the lines lie on top of it.
void ZTwoDimensionDataRender::BuildMarkers(MarkerSide side)
{
    if (side == IndependentSide) {
        BuildMarker(side, MinimumMarker, ShowMinimumStatistic);
        BuildMarker(side, MaximumMarker, ShowMaximumStatistic);
        BuildMarker(side, MeanMarker, ShowMeanStatistic);
        BuildMarker(side, DeviationMarker, ShowStandardDeviationStatistic);
    } else {
        BuildMarker(side, DeviationMarker, ShowStandardDeviationStatistic);
        BuildMarker(side, MinimumMarker, ShowMinimumStatistic);
        BuildMarker(side, MaximumMarker, ShowMaximumStatistic);
        BuildMarker(side, MeanMarker, ShowMeanStatistic);
    }
}

// The slot is handled by reference, so each outcome is stored in place: an unwanted marker is
// deleted, an existing one only gets its label text again, and a missing one is created.
void ZTwoDimensionDataRender::BuildMarker(MarkerSide side, MarkerStatistic statistic, bool wanted)
{
    QPointer<ZSingleValueRenderer>& marker = m_markers[side][statistic];
    if (!wanted) {
        delete marker.data();
        marker = nullptr;
        return;
    }
    const QString label = statistic == MinimumMarker   ? MinimumText()
                          : statistic == MaximumMarker ? MaximumText()
                          : statistic == MeanMarker    ? MeanText()
                                                       : StandardDeviationText();
    // An existing marker keeps its value, colour, opacity and gradient. A change to one of those
    // does not reach it through this method.
    if (marker) {
        marker->SetLabelText(label);
        return;
    }
    const bool dependent = side == DependentSide;
    const double first =
        dependent && statistic == MinimumMarker ? FirstMinimumMarkerValue : FirstMarkerValue;
    // The deviation band and the dependent mean stay with SoftThreshold; the mean of the
    // independent side is the one marker that gets HardThreshold.
    int kind = ZSingleValueRenderer::SoftThreshold;
    if (statistic == MinimumMarker)
        kind = ZSingleValueRenderer::UpperLimit;
    else if (statistic == MaximumMarker)
        kind = ZSingleValueRenderer::LowerLimit;
    else if (statistic == MeanMarker && !dependent)
        kind = ZSingleValueRenderer::HardThreshold;
    // Values of the dependent side are placed along the y axis, those of the independent side
    // along the x axis.
    marker = new ZSingleValueRenderer(parentWidget(), this, dependent ? m_yAxis : m_xAxis,
                                      m_plotArea, label, ZDataValue(first), -1, kind,
                                      MarkerColour(side), StatisticsOpacity, GetFont());
    if (statistic == DeviationMarker) {
        marker->SetBandMode(true);
        marker->SetGradient(ShowStandardDeviationStatisticGradient);
    } else if (statistic == MeanMarker && dependent) {
        marker->SetGradient(false);
        marker->SetBandMode(false);
    }
    marker->UpdateLabel();
    marker->UpdateGeometry();
}

void ZTwoDimensionDataRender::DeleteStatisticMarkers(bool independent, bool dependent)
{
    for (int side = 0; side < 2; ++side) {
        // Each flag frees its own side, so the independent markers can go while the dependent ones
        // stay. Empty slots need no test, as deleting a null pointer does nothing.
        if ((side == IndependentSide && !independent) || (side == DependentSide && !dependent))
            continue;
        for (QPointer<ZSingleValueRenderer>& marker : m_markers[side]) {
            delete marker.data();
            marker = nullptr;
        }
    }
}

// MarkerStatistic doubles as the index into the values. A marker whose entry is missing or invalid
// is hidden, so it does not go on showing an outdated number.
void ZTwoDimensionDataRender::RefreshSide(MarkerSide side, const ZDataStatsValues& values)
{
    const bool showable = MarkerShowable();
    for (int statistic : {MinimumMarker, MaximumMarker, MeanMarker}) {
        ZSingleValueRenderer* marker = m_markers[side][statistic];
        if (!marker)
            continue;
        if (EntryValid(values, statistic)) {
            marker->SetValue(values.values.at(statistic));
            marker->setVisible(showable);
        } else {
            marker->hide();
        }
    }
    // The band lies about the mean: it needs both.
    if (ZSingleValueRenderer* band = m_markers[side][DeviationMarker]) {
        if (EntryValid(values, MeanMarker) && EntryValid(values, DeviationMarker)) {
            // With a mean of 10 and a deviation of 2 the band is centred on 10 with a half width
            // of 2, and so covers 8 to 12.
            band->SetValue(values.values.at(MeanMarker));
            band->SetBandHalfWidth(values.values.at(DeviationMarker).ToDouble());
            band->setVisible(showable);
        } else {
            band->hide();
        }
    }
}

void ZTwoDimensionDataRender::RefreshStatisticValues()
{
    if (!m_bundle)
        return;
    ZDataStatsValues values;
    m_bundle->GetInputStatsValues(values, 1);
    RefreshSide(DependentSide, values);
    // When the independent statistics are not wanted, that side is not refreshed here; removing
    // its markers is left to RebuildStatisticMarkers.
    if (IndependentStatisticsWanted()) {
        m_bundle->GetInputStatsValues(values, 0);
        RefreshSide(IndependentSide, values);
    }
}

void ZTwoDimensionDataRender::RelabelStatisticMarkers(bool independent, bool dependent)
{
    if (!m_bundle)
        return;
    for (int side = 0; side < 2; ++side) {
        if ((side == IndependentSide && !independent) || (side == DependentSide && !dependent))
            continue;
        // The side number is passed on as the bundle's input number. The MarkerSide values must
        // therefore stay equal to the inputs: 0 for independent, 1 for dependent.
        const ZNumberFormatter formatter = m_bundle->GetInputNumberFormatter(side);
        for (ZSingleValueRenderer* marker : m_markers[side]) {
            if (marker)
                marker->SetNumberFormatter(formatter);
        }
    }
}

void ZTwoDimensionDataRender::RecolourStatisticMarkers()
{
    for (int side = 0; side < 2; ++side) {
        // Reading a data set's colour hands it one when it has none; a side without markers
        // leaves its set as it is.
        if (std::none_of(std::begin(m_markers[side]), std::end(m_markers[side]),
                         [](const QPointer<ZSingleValueRenderer>& marker) { return marker; }))
            continue;
        // Looked up once per side and only after the test above, since the lookup itself can
        // assign a colour to the data set.
        const QColor colour = MarkerColour(MarkerSide(side));
        for (ZSingleValueRenderer* marker : m_markers[side]) {
            if (!marker)
                continue;
            marker->BaseColor = colour;
            marker->OnBaseColorChanged();
        }
    }
}

void ZTwoDimensionDataRender::ApplyFontToMarkers()
{
    // Reaches markers that already exist; BuildMarker gives new ones the current font when it
    // creates them.
    for (auto& side : m_markers) {
        for (ZSingleValueRenderer* marker : side) {
            if (marker)
                marker->SetLabelFont(GetFont());
        }
    }
}

void ZTwoDimensionDataRender::UpdateStatisticMarkerVisibility()
{
    const bool showable = MarkerShowable();
    for (auto& side : m_markers) {
        for (ZSingleValueRenderer* marker : side) {
            if (marker)
                marker->setVisible(showable);
        }
    }
}

void ZTwoDimensionDataRender::OnInputDataStats(ZData::IDataBundle&,
                                               ZData::ZDataStatsEventArgs& args)
{
    // The tracking is reset even when statistics are switched off, which is why this precedes the
    // return below.
    if (ShowRenderer)
        ResetAreaTracking();
    if (!ShowSelectedStatistics || !m_bundle)
        return;
    const ZDataStatsValues& values = args.values;
    const int input = values.inputIndex;
    std::vector<ZSelection> selections;
    m_bundle->GetSelections(selections, input);
    // The axes are widened only while this input has an active selection. Without one the marker
    // values are still refreshed, but the view stays where it is.
    const bool active = std::any_of(selections.begin(), selections.end(),
                                    [](const ZSelection& s) { return s.Active; });
    if (active) {
        if (m_dependentAppended && input == 1) {
            // Clearing the flag lets one append or selection change widen the dependent axis once.
            // Statistics that arrive later without such a change leave the axis alone.
            m_dependentAppended = false;
            WidenAxisByStatistics(m_yAxis, values, false);
        } else if (m_independentAppended && input == 0 && ShowNonTimeIndependentStatistics) {
            WidenAxisByStatistics(m_xAxis, values, true);
        }
    }
    RefreshStatisticValues();
}

// Works in two steps, first the bare extremes and then the same extremes plus the room their
// labels need. Entries 0 and 1 are minimum and maximum; both must be valid, even if only one of
// them is shown.
void ZTwoDimensionDataRender::WidenAxisByStatistics(ZLinearAxis* axis,
                                                    const ZDataStatsValues& values, bool horizontal)
{
    if (!axis || !EntryValid(values, 0) || !EntryValid(values, 1))
        return;
    const double minimum = values.values.at(0).ToDouble();
    const double maximum = values.values.at(1).ToDouble();
    // Passing the same value twice takes in a single point. With a minimum of 2, a maximum of 8
    // and only the maximum shown, the axis is extended to 8 and not to 2.
    if (ShowMinimumStatistic)
        axis->ExtendToInclude(minimum, minimum);
    if (ShowMaximumStatistic)
        axis->ExtendToInclude(maximum, maximum);
    QPointF low(minimum, minimum);
    QPointF high(maximum, maximum);
    // Comes after the first extension because the margins are pixels, converted on the axis as it
    // stands now.
    WidenByMarkerMargins(low, high);
    const double lowEnd = horizontal ? low.x() : low.y();
    const double highEnd = horizontal ? high.x() : high.y();
    if (ShowMinimumStatistic)
        axis->ExtendToInclude(lowEnd, lowEnd);
    if (ShowMaximumStatistic)
        axis->ExtendToInclude(highEnd, highEnd);
}

// Gives the free room, in pixels, on each side of the data. The four results are set in every
// case; false means that neither points, symbols nor statistics ask for room.
bool ZTwoDimensionDataRender::GetMarkerMargins(int& left, int& right, int& bottom, int& top) const
{
    int a = ShowDataPoints ? DataPointSize : 0;
    // The larger of the two sizes counts: points of size 6 and a symbol of size 9 give 9 pixels on
    // all four sides when no statistics are shown.
    if (ShowDataSymbol)
        a = std::max(a, int(DataSymbolSize));
    if (!ShowSelectedStatistics) {
        left = right = bottom = top = a;
        return ShowDataPoints || ShowDataSymbol;
    }
    const auto widthOf = [this](MarkerStatistic statistic) {
        const ZSingleValueRenderer* marker = m_markers[IndependentSide][statistic];
        return marker ? int(marker->size().width()) : 0;
    };
    // Bottom and top get at least the fixed label margin: with a size of 9 and the minimum shown,
    // bottom is 25 while an unshown maximum leaves top at 9.
    bottom = ShowMinimumStatistic ? std::max(MarkerLabelMargin, a) : a;
    top = ShowMaximumStatistic ? std::max(MarkerLabelMargin, a) : a;
    // Left and right follow the actual width of the independent markers. Where that side has none,
    // as with a time source, the width is 0 and the point size decides.
    left = ShowMinimumStatistic ? std::max(a, widthOf(MinimumMarker)) : a;
    right = ShowMaximumStatistic ? std::max(a, widthOf(MaximumMarker)) : a;
    return true;
}

// Moves the two corners outwards in place; the coordinate of a missing axis is left unchanged. The
// result lets AdjustAxisToRange skip a second extension when there is no margin to add.
bool ZTwoDimensionDataRender::WidenByMarkerMargins(QPointF& low, QPointF& high) const
{
    int left = 0;
    int right = 0;
    int bottom = 0;
    int top = 0;
    const bool any = GetMarkerMargins(left, right, bottom, top);
    if (m_xAxis) {
        low.rx() -= m_xAxis->PixelsToValueSpan(left);
        high.rx() += m_xAxis->PixelsToValueSpan(right);
    }
    if (m_yAxis) {
        // Pixels become values on the axis's own scale. If a pixel spans 0.1 on a linear y axis, a
        // top margin of 25 raises a high of 8 to 10.5.
        low.ry() -= m_yAxis->PixelsToValueSpan(bottom);
        high.ry() += m_yAxis->PixelsToValueSpan(top);
    }
    return any;
}
