// Statistics markers of a renderer: which are built for which flags and inputs, their first
// values, the values the bundle's statistics give them, the deviation band that needs the mean,
// the room they keep free beyond the data and the axis they widen.
#include "tests/graph/framework/render/renderer_fixture.h"

#include "data/bundles/data_bundle.h"
#include "graph/framework/render/single_value_renderer.h"

namespace RenderSetTest {
namespace {

// The renderer draws run 0, and input 0 of its bundle is given the pressure source, since a time
// source there would suppress the independent markers. Tests set flags or fake statistics, call
// the matching handler or raise the event, and then look markers up by side and statistic.
class RendererMarkers : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        renderer = MakeRenderer();
        bundle = BundleOf(renderer);
        bundle->inputs[0].source = &pressure;
    }
    // Turns the statistics on with the flags given.
    void ShowStatistics(bool minimum, bool maximum, bool mean, bool deviation)
    {
        // The flags are plain fields, so setting them builds nothing by itself. The handler called
        // at the end applies them all together and must stay last.
        renderer->ShowNonTimeIndependentStatistics = true;
        renderer->ShowMinimumStatistic = minimum;
        renderer->ShowMaximumStatistic = maximum;
        renderer->ShowMeanStatistic = mean;
        renderer->ShowStandardDeviationStatistic = deviation;
        renderer->ShowSelectedStatistics = true;
        renderer->OnShowSelectedStatisticsChanged();
    }
    ZSingleValueRenderer* Marker(ZTwoDimensionDataRender::MarkerSide side,
                                 ZTwoDimensionDataRender::MarkerStatistic statistic) const
    {
        // Null means that the marker is not built. A marker that exists but is hidden still comes
        // back, so visibility has to be checked separately.
        return renderer->GetStatisticMarker(side, statistic);
    }
    int MarkerCount() const
    {
        // Goes through two sides with four statistics each, so the result lies between 0 and 8;
        // hidden markers count too.
        int count = 0;
        for (auto side :
             {ZTwoDimensionDataRender::IndependentSide, ZTwoDimensionDataRender::DependentSide}) {
            for (auto statistic :
                 {ZTwoDimensionDataRender::MinimumMarker, ZTwoDimensionDataRender::MaximumMarker,
                  ZTwoDimensionDataRender::MeanMarker, ZTwoDimensionDataRender::DeviationMarker})
                count += Marker(side, statistic) != nullptr;
        }
        return count;
    }

    ZTwoDimensionDataRender* renderer = nullptr;
    TestSupport::FakeGraphBundle* bundle = nullptr;
};

using Side = ZTwoDimensionDataRender;

TEST_F(RendererMarkers, MarkersStartAtTheirFirstValuesAndFollowTheFlags)
{
    ShowStatistics(true, true, true, true);
    EXPECT_EQ(MarkerCount(), 8);
    // No statistics have been raised yet, so these are the built-in starting values. They depend
    // on the side as well: 4.3 is the dependent maximum's start but the independent minimum's.
    EXPECT_DOUBLE_EQ(Marker(Side::DependentSide, Side::MinimumMarker)->GetValue().ToDouble(), -3.2);
    EXPECT_DOUBLE_EQ(Marker(Side::DependentSide, Side::MaximumMarker)->GetValue().ToDouble(), 4.3);
    EXPECT_DOUBLE_EQ(Marker(Side::IndependentSide, Side::MinimumMarker)->GetValue().ToDouble(),
                     4.3);
    EXPECT_EQ(Marker(Side::DependentSide, Side::MinimumMarker)->Kind, 2);
    EXPECT_EQ(Marker(Side::IndependentSide, Side::MeanMarker)->Kind, 0);
    EXPECT_TRUE(Marker(Side::DependentSide, Side::DeviationMarker)->GetBandMode());
    EXPECT_EQ(Marker(Side::DependentSide, Side::MeanMarker)->GetAxis(), yAxis);
    EXPECT_EQ(Marker(Side::IndependentSide, Side::MeanMarker)->GetAxis(), xAxis);
    EXPECT_EQ(Marker(Side::DependentSide, Side::MeanMarker)->Name, QStringLiteral("ZTDDR Mean"));

    // The maximum off: only the maximum markers go.
    renderer->ShowMaximumStatistic = false;
    // One maximum marker leaves each side: 8 - 2 = 6.
    renderer->OnShowMaximumStatisticChanged();
    EXPECT_EQ(MarkerCount(), 6);
    EXPECT_EQ(Marker(Side::DependentSide, Side::MaximumMarker), nullptr);
    EXPECT_EQ(Marker(Side::IndependentSide, Side::MaximumMarker), nullptr);
    EXPECT_NE(Marker(Side::DependentSide, Side::MinimumMarker), nullptr);
    EXPECT_NE(Marker(Side::IndependentSide, Side::MinimumMarker), nullptr);

    // A time measurement as input 0 gets no independent markers.
    bundle->inputs[0].source = &time;
    // The independent flag is still on; the changed source alone rules that side out. Minimum,
    // mean and deviation of the dependent side remain, hence 3.
    renderer->OnShowNonTimeIndependentStatisticsChanged();
    EXPECT_EQ(MarkerCount(), 3);
    EXPECT_EQ(Marker(Side::IndependentSide, Side::MinimumMarker), nullptr);

    // This flag governs the others: the minimum, mean and deviation flags stay set, yet no marker
    // survives.
    renderer->ShowSelectedStatistics = false;
    renderer->OnShowSelectedStatisticsChanged();
    EXPECT_EQ(MarkerCount(), 0);
}

TEST_F(RendererMarkers, StatisticsGiveTheMarkersTheirValuesAndTheBandNeedsTheMean)
{
    ShowStatistics(true, true, true, true);
    // The arguments are the input, minimum, maximum, mean and deviation. Both inputs are filled
    // before the single event for input 1, which refreshes the markers of both sides.
    bundle->SetStats(1, 10.0, 90.0, 50.0, 5.0);
    bundle->SetStats(0, 1.0, 9.0, 5.0, 2.0);
    bundle->RaiseStats(1);
    ZSingleValueRenderer* band = Marker(Side::DependentSide, Side::DeviationMarker);
    EXPECT_DOUBLE_EQ(Marker(Side::DependentSide, Side::MinimumMarker)->GetValue().ToDouble(), 10.0);
    EXPECT_DOUBLE_EQ(Marker(Side::DependentSide, Side::MaximumMarker)->GetValue().ToDouble(), 90.0);
    EXPECT_DOUBLE_EQ(Marker(Side::DependentSide, Side::MeanMarker)->GetValue().ToDouble(), 50.0);
    EXPECT_DOUBLE_EQ(Marker(Side::IndependentSide, Side::MaximumMarker)->GetValue().ToDouble(),
                     9.0);
    // The band holds the mean as its value and the deviation itself as its high value: 5, not the
    // upper edge 55.
    EXPECT_DOUBLE_EQ(band->GetValue().ToDouble(), 50.0);
    EXPECT_DOUBLE_EQ(band->HighValue.ToDouble(), 5.0);
    EXPECT_TRUE(band->isVisible());
    EXPECT_TRUE(Marker(Side::DependentSide, Side::MeanMarker)
                    ->LabelText.startsWith(QStringLiteral("ZTDDR ZTDDR Mean: ")));

    // Without a valid mean the band hides, though the deviation is valid.
    bundle->stats[1].values[2].SetValidFlag(false);
    // Index 2 is the mean. Losing it hides the mean marker and the band, which is centred on it,
    // while the minimum depends only on its own value.
    bundle->RaiseStats(1);
    EXPECT_FALSE(band->isVisible());
    EXPECT_TRUE(Marker(Side::DependentSide, Side::MinimumMarker)->isVisible());
    EXPECT_FALSE(Marker(Side::DependentSide, Side::MeanMarker)->isVisible());

    // An inactive renderer's markers are hidden.
    renderer->Active = false;
    // Unlike a cleared statistics flag, inactivity keeps the marker built and only hides it, so
    // the lookup still returns an object here.
    renderer->OnActiveChanged();
    EXPECT_FALSE(Marker(Side::DependentSide, Side::MinimumMarker)->isVisible());
}

TEST_F(RendererMarkers, MarginsKeepRoomForTheMarkerLabels)
{
    renderer->ShowDataPoints = true;
    renderer->DataPointSize = 6;
    int left = 0;
    int right = 0;
    int bottom = 0;
    int top = 0;
    // The result tells whether any room is needed. Data points alone ask for their full size, 6,
    // on all four sides.
    EXPECT_TRUE(renderer->GetMarkerMargins(left, right, bottom, top));
    EXPECT_EQ(QList<int>({left, right, bottom, top}), QList<int>({6, 6, 6, 6}));
    renderer->ShowDataPoints = false;
    EXPECT_FALSE(renderer->GetMarkerMargins(left, right, bottom, top));

    renderer->ShowDataSymbol = true;
    renderer->DataSymbolSize = 30;
    ShowStatistics(true, false, false, false);
    // Each side takes the larger need. The minimum's label wants 25 pixels below the data, but the
    // symbol wants 30, so the bottom is 30.
    EXPECT_TRUE(renderer->GetMarkerMargins(left, right, bottom, top));
    EXPECT_EQ(bottom, 30);
    EXPECT_EQ(top, 30);
    renderer->DataSymbolSize = 13;
    // Now the label wins at the bottom, 25 against 13. The top stays at 13 because no maximum
    // marker is shown. The left is only checked against a lower bound.
    renderer->GetMarkerMargins(left, right, bottom, top);
    EXPECT_EQ(bottom, 25);
    EXPECT_EQ(top, 13);
    EXPECT_EQ(right, 13);
    EXPECT_GE(left, 13);
}

TEST_F(RendererMarkers, NewDataUnderAnActiveSelectionWidenTheAxisToTheShownExtremes)
{
    FollowingAxisOwner owner;
    // Without an owner that permits it, the axis would not follow the data; behaviour 3 then fits
    // it exactly, so that only the label room is added.
    yAxis->SetAxisOwner(&owner);
    yAxis->SetAutoScalingBehavior(3);
    ShowStatistics(true, true, false, false);
    bundle->AddPoint(10.0, 100.0);
    // The point at y = 100 lies inside the axis range 0 to 250, so any widening seen below must
    // come from the statistics.
    bundle->RaiseDataChanged(0, 0);
    bundle->SetStats(1, -40.0, 400.0, 50.0, 5.0);
    ZSelection selection;
    selection.Active = true;
    selection.Type = ZSelection::All;
    bundle->selections[1].push_back(selection);
    bundle->RaiseStats(1);
    // To both extremes, then beyond them by the labels' 25 pixels of that range (440 over
    // 250 pixels).
    EXPECT_DOUBLE_EQ(yAxis->GetMinimum(), -40.0 - 44.0);
    // 440 units over 250 pixels make 1.76 units a pixel, and 25 pixels make 44 units. The scale is
    // taken before the room is added, giving -84 to 444.
    EXPECT_DOUBLE_EQ(yAxis->GetMaximum(), 400.0 + 44.0);
}

} // namespace
} // namespace RenderSetTest
