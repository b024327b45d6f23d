// The plot area's behaviour switches and automatic scaling: auto-scaling codes, the multi-axis
// locks and modes, the lock and limit pattern, fitting the independent axis to the data, and
// the decision behind aligned origins.
#include "graph/framework/plotarea/plot_area_scaling.h"
#include "tests/graph/framework/plotarea/plot_area_fixture.h"
#include "tests/support/log_capture.h"

#include <cmath>

namespace PlotAreaTest {
namespace {

using PlotAreaBehavior = PlotAreaFixture;

// Which axes get which code depends on the value. 6 is the one code here that splits, giving the
// dependent axes 3 and the independent axis 5. 9 and -1 turn into 3 for both, while 0 and 4 pass
// through unchanged.
TEST_F(PlotAreaBehavior, AutoScalingCodesGoToDependentAndIndependentAxes)
{
    ZLinearAxis* left = AddAxis(0);
    ZLinearAxis* right = AddAxis(1);
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    struct Case {
        int code;
        int dependent;
        int independent;
    };
    for (const Case& c :
         {Case{6, 3, 5}, Case{9, 3, 3}, Case{-1, 3, 3}, Case{0, 0, 0}, Case{4, 4, 4}}) {
        // The setter hands the code on to the axes and leaves the plot area's own member alone:
        // the last case passes 4, yet the getter below still reads 3.
        plotArea->SetAutoScalingBehaviorWhenDataPointChanges(c.code);
        EXPECT_EQ(left->GetAutoScalingBehavior(), c.dependent) << c.code;
        EXPECT_EQ(right->GetAutoScalingBehavior(), c.dependent) << c.code;
        EXPECT_EQ(independent->GetAutoScalingBehavior(), c.independent) << c.code;
    }
    // The member keeps what a document said.
    EXPECT_EQ(plotArea->GetAutoScalingBehaviorWhenDataPointChanges(), 3);

    // Asking both: the independent code, unless the reference axis differs.
    plotArea->SetAxisAutoScalingBehaviorWhenDataPointChanges(IndependentAxisChoice, 3);
    // The independent axis now holds 3 and the dependent axes 5. The query for both axes then
    // returns false, meaning that they disagree, and hands back the reference axis' 5.
    plotArea->SetAxisAutoScalingBehaviorWhenDataPointChanges(DependentAxesChoice, 5);
    int code = 0;
    EXPECT_FALSE(plotArea->GetAxisAutoScalingBehaviorWhenDataPointChanges(BothAxesChoice, code));
    EXPECT_EQ(code, 5);
    // Writing to both axes makes them agree on 2, so the same query now returns true.
    plotArea->SetAxisAutoScalingBehaviorWhenDataPointChanges(BothAxesChoice, 2);
    EXPECT_TRUE(plotArea->GetAxisAutoScalingBehaviorWhenDataPointChanges(BothAxesChoice, code));
    EXPECT_EQ(code, 2);
    // The capture starts here, so the message found in it comes from the refused call with choice
    // 4.
    TestSupport::LogCapture log;
    EXPECT_FALSE(plotArea->GetAxisAutoScalingBehaviorWhenDataPointChanges(4, code));
    EXPECT_TRUE(log.Has(QStringLiteral("ZPlotArea::GetAxisAutoScalingBehaviorWhenDataPointChanges "
                                       "- AffectedAxisChoice is not valid for this request")));
}

// For these calls the dependent choice means the reference axis alone, here the first one added.
// That differs from the auto-scaling code, which reaches each dependent axis.
TEST_F(PlotAreaBehavior, LocksAndLimitsAddressTheReferenceOrIndependentAxis)
{
    ZLinearAxis* reference = AddAxis(0);
    ZLinearAxis* other = AddAxis(1);
    ZLinearAxis* independent = plotArea->GetIndependentAxis();

    // Writing to both axes is allowed, although reading both is refused further down. The second
    // dependent axis must stay unlocked.
    plotArea->SetTranslationLocked(BothAxesChoice, true);
    EXPECT_TRUE(reference->IsTranslationLocked());
    EXPECT_TRUE(independent->IsTranslationLocked());
    EXPECT_FALSE(other->IsTranslationLocked());
    plotArea->SetScalingLocked(IndependentAxisChoice, true);
    EXPECT_TRUE(plotArea->GetScalingLocked(IndependentAxisChoice));
    EXPECT_FALSE(plotArea->GetScalingLocked(DependentAxesChoice));
    // The limit's value and its switch are set separately. The independent axis' maximum switch
    // must stay off, which shows that the dependent choice does not spill over.
    plotArea->SetMaximumLimit(DependentAxesChoice, 42.0);
    plotArea->SetMaximumLimitEnabled(DependentAxesChoice, true);
    EXPECT_DOUBLE_EQ(plotArea->GetMaximumLimit(DependentAxesChoice), 42.0);
    EXPECT_TRUE(plotArea->GetMaximumLimitEnabled(DependentAxesChoice));
    EXPECT_FALSE(independent->GetMaximumLimitOn());
    plotArea->SetMinimumLimit(IndependentAxisChoice, -4.0);
    // Naming the base class in the call selects that class' version of the getter and turns
    // virtual dispatch off.
    EXPECT_DOUBLE_EQ(independent->IAxisBehaviorControl::GetMinimumLimit(), -4.0);

    // Reading both at once, or a choice out of range, is refused and logged.
    TestSupport::LogCapture log;
    // Both axes are locked and the reference axis' limit is 42 at this point, so false and 0.0 are
    // the answers of a refusal and not the state of an axis.
    EXPECT_FALSE(plotArea->GetTranslationLocked(BothAxesChoice));
    EXPECT_DOUBLE_EQ(plotArea->GetMaximumLimit(BothAxesChoice), 0.0);
    plotArea->SetScalingLocked(3, true);
    EXPECT_FALSE(reference->IsScalingLocked());
    // Three refused calls, two reads and one write, must give exactly three messages. The direct
    // question to the axis in between adds none.
    EXPECT_EQ(log.Count(QStringLiteral("AffectedAxisChoice is not valid for this request")), 3);
}

// The mode follows from the two locks together: scales locked gives 1, with or without the origin
// lock, the origin lock alone gives 2, and neither gives 0.
TEST_F(PlotAreaBehavior, MultiAxisLocksChooseTheSynchronisationMode)
{
    ZLinearAxis* reference = AddAxis(0);
    ZLinearAxis* other = AddAxis(1);
    plotArea->SetScalesLockedForMultiAxis(true);
    EXPECT_EQ(plotArea->GetSynchronisationMode(), 1);
    plotArea->SetOriginLockedForMultiAxis(true);
    EXPECT_EQ(plotArea->GetSynchronisationMode(), 1);
    EXPECT_EQ(other->GetSynchronisationMode(), 1);
    EXPECT_EQ(other->GetFollowedAxis(), reference);

    // The origin lock was kept while the scales lock overruled it, so releasing the scales lock
    // drops the mode to 2 and not to 0.
    plotArea->SetScalesLockedForMultiAxis(false);
    EXPECT_EQ(plotArea->GetSynchronisationMode(), 2);
    EXPECT_EQ(other->GetSynchronisationMode(), 2);
    plotArea->SetOriginLockedForMultiAxis(false);
    EXPECT_EQ(plotArea->GetSynchronisationMode(), 0);
    EXPECT_EQ(reference->GetSynchronisationMode(), 0);

    // With the scales locked a change of the reference axis' range reaches the other axis.
    plotArea->SetScalesLockedForMultiAxis(true);
    // The range changes after the lock is set, so the equal ends below come from following the
    // reference axis and not from the moment of locking.
    reference->SetRange(-50.0, 50.0);
    EXPECT_DOUBLE_EQ(other->GetMinimum(), reference->GetMinimum());
    EXPECT_DOUBLE_EQ(other->GetMaximum(), reference->GetMaximum());
}

// With false as the first argument the call fits the independent axis. Zero is asked for through
// the owner's flag and not through an argument, so both halves of the test make the same call.
TEST_F(PlotAreaBehavior, ScalingTheIndependentAxisToTheDataIsOneStepWithZeroIncludedOnRequest)
{
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    const int before = Stack()->Index();
    plotArea->ScaleAxisToDataRange(false, true);
    EXPECT_EQ(Stack()->Index(), before + 1);
    EXPECT_DOUBLE_EQ(independent->GetMinimum(), -6.6);
    EXPECT_DOUBLE_EQ(independent->GetMaximum(), 66.6);
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(independent->GetMinimum(), -1.0);

    // The axis brings a render set with it, which the cases below need as the source of their
    // reported ranges.
    AddAxis(0);
    ZRenderSet* set = plotArea->RenderSets().first();
    struct Case {
        double low;
        double high;
        double expectedLow;
        double expectedHigh;
    };
    owner.includeZero = true;
    // Only the end nearer to zero moves: 2..8 becomes 0..8 and -8..-2 becomes -8..0. The range
    // -3..5 already holds zero and stays as it is.
    for (const Case& c : {Case{2, 8, 0, 8}, Case{-8, -2, -8, 0}, Case{-3, 5, -3, 5}}) {
        // Each case opens its own request before reporting. The second case expects -8..0, which
        // could not hold if the first case's 2..8 still counted.
        plotArea->GetAggregator()->BeginRequest(1, plotArea.get());
        // The first range belongs to the independent axis and the second to the dependent one.
        ReportStatistics(set, Range(c.low, c.high), Range(0, 1));
        plotArea->ScaleAxisToDataRange(false, true);
        EXPECT_DOUBLE_EQ(independent->GetMinimum(), c.expectedLow) << c.low;
        EXPECT_DOUBLE_EQ(independent->GetMaximum(), c.expectedHigh) << c.high;
    }
}

// The decision needs only the list of splits, so no plot area is set up. In the table a split of
// category 0 has no negative share and one of category 1 no positive share. Categories 2 and 3
// have both, with the full share of 1 on the negative side for 2 and on the positive side for 3.
TEST(AutoScaleDecision, TheRenderSetsSplitsDecideTheCommonRange)
{
    const auto split = [](int category, double p, double n) {
        return ZOriginSplit{category, p, n};
    };
    struct Case {
        const char* name;
        QVector<ZOriginSplit> splits;
        int type;
        double positive;
        double negative;
    };
    // When all splits lie on one side the smaller share wins: 0.5 and 0.25 above give 0.25. When
    // all have category 3 the larger negative share wins, so 0.5 and 0.25 give 0.5. Data above in
    // one set and below in another need full room both ways, hence 1 and 1.
    const Case cases[] = {
        {"all above", {split(0, 0.5, 0), split(0, 0.25, 0)}, 0, 0.25, 0},
        {"all below", {split(1, 0, 0.5), split(1, 0, 0.2)}, 1, 0, 0.2},
        {"above and below", {split(0, 0.5, 0), split(1, 0, 0.5)}, 3, 1, 1},
        {"all across, more above", {split(3, 1, 0.5), split(3, 1, 0.25)}, 3, 1, 0.5},
        {"across and above", {split(3, 1, 0.5), split(0, 0.2, 0)}, 3, 0.2, 0.5},
        {"all across, more below", {split(2, 0.5, 1), split(2, 0.25, 1)}, 2, 0.5, 1},
        {"below and across below", {split(1, 0, 0.5), split(2, 0.25, 1)}, 2, 0.25, 1},
        {"across both ways", {split(3, 1, 0.5), split(2, 0.5, 1)}, 3, 1, 1},
        {"more room above", {split(3, 1, 0.4), split(1, 0, 0.3), split(0, 0.5, 0)}, 3, 1, 1},
        {"more room below", {split(2, 0.3, 1), split(1, 0, 0.4), split(0, 0.2, 0)}, 2, 1, 1},
        {"single across", {split(2, 0.5, 1)}, 2, 0.5, 1},
    };
    for (const Case& c : cases) {
        const ZAutoScaleDecision decision = DecideAutoScale(c.splits);
        EXPECT_EQ(decision.type, c.type) << c.name;
        EXPECT_DOUBLE_EQ(decision.positive, c.positive) << c.name;
        EXPECT_DOUBLE_EQ(decision.negative, c.negative) << c.name;
    }
}

// A range that already touches or spans zero stays unchanged, as 0..4 and -1..1 show.
TEST(AutoScaleDecision, IncludingZeroMovesOnlyTheNearEnd)
{
    struct Case {
        double low;
        double high;
        double expectedLow;
        double expectedHigh;
    };
    for (const Case& c :
         {Case{2, 8, 0, 8}, Case{-8, -2, -8, 0}, Case{-1, 1, -1, 1}, Case{0, 4, 0, 4}}) {
        // IncludeZero changes its arguments in place, so it works on copies and leaves the
        // constant case untouched.
        double low = c.low;
        double high = c.high;
        IncludeZero(low, high);
        EXPECT_DOUBLE_EQ(low, c.expectedLow);
        EXPECT_DOUBLE_EQ(high, c.expectedHigh);
    }
}

// Three axes bring three render sets, which tells the two ways apart by their undo steps: three
// when each set scales alone, one when the aggregated extents are applied.
TEST_F(PlotAreaBehavior, AutoScaleScalesEachSetAloneOrAppliesTheAggregatedExtents)
{
    AddAxis(0);
    AddAxis(1);
    AddAxis(1);
    const int before = Stack()->Index();
    plotArea->AutoScale();
    // Mode 0: every render set fits its own axis, one step each.
    EXPECT_EQ(Stack()->Index(), before + 3);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZRS UICommandToAdjustScalesToFitData"));

    // Origins locked, the render sets' data across zero: the aggregated extent on the first
    // render set's axis, one step.
    plotArea->SetOriginLockedForMultiAxis(true);
    plotArea->GetAggregator()->BeginRequest(1, plotArea.get());
    // Each set reports 0..10 for the independent and 2..30 for the dependent direction. The
    // reference axis must therefore end at exactly 2..30.
    for (ZRenderSet* set : plotArea->RenderSets())
        ReportStatistics(set, Range(0, 10), Range(2, 30));
    // The index is read again after the lock is set, so that only steps pushed by AutoScale count.
    const int locked = Stack()->Index();
    plotArea->AutoScale();
    EXPECT_EQ(Stack()->Index(), locked + 1);
    ZLinearAxis* reference = plotArea->GetReferenceAxis();
    EXPECT_DOUBLE_EQ(reference->GetMinimum(), 2.0);
    EXPECT_DOUBLE_EQ(reference->GetMaximum(), 30.0);
    Stack()->Undo();
    EXPECT_NE(reference->GetMaximum(), 30.0);
}

} // namespace
} // namespace PlotAreaTest

namespace PlotAreaTest {
namespace {

// Two axes with different data must end with grids that coincide, without either range reaching
// below zero or cutting off its data.
TEST_F(PlotAreaBehavior, ASharedGridIsSearchedWhenAllDataLieAboveZero)
{
    // This must come before the axes are added, because the test needs each new axis' render set
    // to hold a renderer for its data.
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    ZLinearAxis* first = AddAxis(0, temperature.Token());
    ZLinearAxis* second = AddAxis(1, pressure.Token());
    plotArea->GetIndependentAxis()->SetRange(0.0, 100.0);
    const double highs[2] = {37.0, 7.0};
    for (int i = 0; i < 2; ++i) {
        ZRenderSet* set = plotArea->RenderSets().at(i);
        ASSERT_EQ(set->GetRenderers().size(), 1);
        auto* bundle =
            dynamic_cast<TestSupport::FakeGraphBundle*>(set->GetRenderers().first()->GetBundle());
        // Input 0 gets the same values in both sets. Input 1 runs from a third of the high value
        // up to it, about 12.33..37 for the first axis and 2.33..7 for the second, so all data lie
        // above zero.
        bundle->SetStats(0, 10.0, 90.0, 50.0, 10.0);
        bundle->SetStats(1, highs[i] / 3.0, highs[i], highs[i] / 2.0, 1.0);
    }
    // The statistics are prepared first and raised only after the request has begun, so that they
    // arrive as answers to it.
    plotArea->GetAggregator()->BeginRequest(1, plotArea.get());
    for (ZRenderSet* set : plotArea->RenderSets()) {
        auto* bundle =
            dynamic_cast<TestSupport::FakeGraphBundle*>(set->GetRenderers().first()->GetBundle());
        bundle->RaiseStats(0);
        bundle->RaiseStats(1);
        ASSERT_EQ(set->GetRendererAggregator()->YRanges().size() >= 2, true);
    }

    // Mode 4 is set directly, since the two multi-axis locks lead only to modes 0, 1 and 2.
    plotArea->SetSynchronisationMode(4);
    plotArea->AutoScale();
    int minor[2] = {0, 0};
    int major[2] = {0, 0};
    double firstMajor[2] = {0.0, 0.0};
    double step[2] = {0.0, 0.0};
    double epsilon = 0.0;
    int decimals = 0;
    first->GetScaleLayout(minor[0], major[0], firstMajor[0], step[0], epsilon, decimals);
    second->GetScaleLayout(minor[1], major[1], firstMajor[1], step[1], epsilon, decimals);
    EXPECT_EQ(major[0], major[1]);
    // The first major mark divided by the step tells how many steps it lies from zero. With equal
    // quotients and equal mark counts the lines match: a first mark of 10 with step 10 and one of
    // 2 with step 2 both give 1.
    EXPECT_DOUBLE_EQ(firstMajor[0] / step[0], firstMajor[1] / step[1]);
    for (ZLinearAxis* axis : {first, second}) {
        EXPECT_GE(axis->GetMinimum(), 0.0);
        EXPECT_EQ(axis->GetDataRangeRelation(), 0)
            << axis->GetMinimum() << ".." << axis->GetMaximum();
    }
    EXPECT_GE(first->GetMaximum(), 37.0);
    EXPECT_GE(second->GetMaximum(), 7.0);
}

} // namespace
} // namespace PlotAreaTest
