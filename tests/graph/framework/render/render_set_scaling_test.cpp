// Fitting axes to a render set's data: the answer to its own statistics request, the plot area's
// fit commands, origin alignment and the classification of its ranges.
#include "tests/graph/framework/render/render_set_fixture.h"

#include "graph/framework/render/two_dimension_data_render_aggregator.h"

namespace RenderSetTest {
namespace {

using RenderSetScaling = RenderSetFixture;

// Data to take in on an axis, as a tool or another customer reports them.
class RangeCustomer : public ZLinearAxisCustomer {
public:
    RangeCustomer(double low, double high) : low(low), high(high) {}
    void OnAxisGone(ZLinearAxis*) override {}
    // Gives the same range for any axis, and returning true makes the axis count it. The fields
    // are read at each call, so a test can change the range without registering the customer
    // again.
    bool GetDataRangeOnAxis(ZLinearAxis*, double& minimum, double& maximum) override
    {
        minimum = low;
        maximum = high;
        return true;
    }
    double low;
    double high;
};

// The plot area's statistics arrive as a pair of quantities; both ends carry unit 0 here.
ZStatisticsRanges StatisticsRange(double minimum, double maximum)
{
    return {ZPhysicalQuantity(minimum, 0), ZPhysicalQuantity(maximum, 0)};
}

// Gives null when the axis's bundle is not the fake one. The tests use the result directly, so
// they depend on the axes getting their bundles from the fake services.
TestSupport::FakeGraphBundle* BundleOf(const ZLinearAxis* axis)
{
    return dynamic_cast<TestSupport::FakeGraphBundle*>(axis->GetDataBundle());
}

TEST_F(RenderSetScaling, StatisticsWithoutDataNarrowASingleAxisAboutItsWorkingRange)
{
    ZRenderSet* set = MakeSet();
    ZLinearAxis* axis = set->GetDependentAxis();
    ZLinearAxis* independent = plotArea->independentAxis;
    // Without data each axis shrinks to a tenth of its working range about the centre. The
    // dependent axis works in -10 to 10, so it becomes -1 to 1. The independent one works in -1 to
    // 10, with centre 4.5 and width 11, so it becomes 4.5 plus and minus 0.55.
    set->OnStatisticsReady({}, {});
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -1.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 1.0);
    EXPECT_DOUBLE_EQ(independent->GetMinimum(), 3.95);
    EXPECT_DOUBLE_EQ(independent->GetMaximum(), 5.05);

    // The display ranges of the axes' inputs when they have them.
    BundleOf(axis)->hasDisplayRange[1] = true;
    BundleOf(axis)->displayLow[1] = 2.0;
    BundleOf(axis)->displayHigh[1] = 4.0;
    set->OnStatisticsReady({}, {});
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), 2.9);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 3.1);

    // A time axis takes its working range with its margins; a frequency axis keeps its range.
    BundleOf(independent)->inputs[0].source = &time;
    // The independent axis stood at 3.95 to 5.05, so a result reaching past -1 and 10 shows that
    // the working range is used and not the current one. The two margins have to be equal; their
    // size is left open.
    set->OnStatisticsReady({}, {});
    EXPECT_LT(independent->GetMinimum(), -1.0);
    EXPECT_GT(independent->GetMaximum(), 10.0);
    EXPECT_NEAR(independent->GetMaximum() - 10.0, -1.0 - independent->GetMinimum(), 1e-9);
    TestSupport::FakeMeasurement frequency(QStringLiteral("Frequency"), 1008);
    BundleOf(independent)->inputs[0].source = &frequency;
    // A range different from the working range, so that a reset to the working range would show.
    independent->SetRange(0.0, 20.0);
    set->OnStatisticsReady({}, {});
    EXPECT_DOUBLE_EQ(independent->GetMaximum(), 20.0);
    // The frequency measurement ends with this test while the axis lives until TearDown, so the
    // pointer to it has to be cleared.
    BundleOf(independent)->inputs[0].source = nullptr;
}

TEST_F(RenderSetScaling, WithSeveralAxesAndNoDataTheAxesKeepTheirRanges)
{
    ZRenderSet* set = MakeSet();
    // Adds a second left axis, which alone switches off the narrowing seen with a single axis.
    MakeSet();
    set->GetDependentAxis()->SetRange(-5.0, 5.0);
    set->OnStatisticsReady({}, {});
    EXPECT_DOUBLE_EQ(set->GetDependentAxis()->GetMinimum(), -5.0);
    EXPECT_DOUBLE_EQ(plotArea->independentAxis->GetMaximum(), 10.0);
}

TEST_F(RenderSetScaling, ItsOwnStatisticsRequestFitsTheAxesToTheRangesWithMargins)
{
    ZRenderSet* set = MakeSet();
    ZLinearAxis* axis = set->GetDependentAxis();
    // The first range, 2 to 6, belongs to the independent axis and the second, 1 to 3, to the
    // dependent one. The answer goes in through the aggregator's user, the way a real request is
    // answered, and must reach the axes of the set.
    set->GetRendererAggregator()->GetUser()->OnStatisticsReady(StatisticsRange(2.0, 6.0),
                                                               StatisticsRange(1.0, 3.0), 2);
    EXPECT_LT(axis->GetMinimum(), 1.0);
    EXPECT_GT(axis->GetMaximum(), 3.0);
    // The margins below 1 and above 3 must be of equal size.
    EXPECT_NEAR(axis->GetMaximum() - 3.0, 1.0 - axis->GetMinimum(), 1e-9);
    EXPECT_LT(plotArea->independentAxis->GetMinimum(), 2.0);
    EXPECT_GT(plotArea->independentAxis->GetMaximum(), 6.0);

    // A customer's range counts when there are no statistics.
    RangeCustomer customer(-2.0, 8.0);
    // The customer is a local object and the axis outlives the test, so it has to be removed again
    // before the test returns.
    axis->AddCustomer(&customer);
    set->OnStatisticsReady({}, {});
    // A customer's range is taken exactly as reported, without the margins that statistics get.
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -2.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 8.0);
    axis->RemoveCustomer(&customer);
}

TEST_F(RenderSetScaling, AutoScaleIsOneStepAndWithBothLocksChangesNothing)
{
    ZRenderSet* set = MakeSet();
    ZLinearAxis* axis = set->GetDependentAxis();
    RangeCustomer customer(-2.0, 8.0);
    axis->AddCustomer(&customer);

    set->AutoScale();
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZRS UICommandToAdjustScalesToFitData"));
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -2.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 8.0);
    // One undo brings back the starting minimum of -10, so the whole fit is a single step on the
    // stack.
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -10.0);
    Stack()->Redo();
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 8.0);

    axis->SetRange(-1.0, 1.0);
    axis->SetTranslationLocked(true);
    axis->SetScalingLocked(true);
    // Taken after the direct range change, so that only the second AutoScale is counted.
    const int index = Stack()->Index();
    set->AutoScale();
    // With translation and scaling both locked the command still goes on the stack, though the
    // range stays at -1 to 1.
    EXPECT_EQ(Stack()->Index(), index + 1);
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -1.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 1.0);
    axis->RemoveCustomer(&customer);
}

TEST_F(RenderSetScaling, OriginAlignmentByTypeAroundTheDataRange)
{
    ZRenderSet* set = MakeSet();
    ZLinearAxis* axis = set->GetDependentAxis();
    RangeCustomer customer(-2.0, 8.0);
    axis->AddCustomer(&customer);
    // The data reaches from -2 to 8, so the larger distance from zero is 8. Type 2 with N 0.5
    // extends the low end to -0.5 times 8, which is -4. Type 0 starts at P times 8, which is 4.
    // Type 1 lies below zero, from -8 to -4. Type 7 falls back to the data range itself.
    const struct {
        int type;
        double P;
        double N;
        double low;
        double high;
    } cases[] = {{2, 0.3, 0.5, -4.0, 8.0},
                 {0, 0.5, 0.0, 4.0, 8.0},
                 {1, 0.0, 0.5, -8.0, -4.0},
                 {7, 0.1, 0.1, -2.0, 8.0}};
    for (const auto& c : cases) {
        const int index = Stack()->Index();
        // The result is computed from the customer's range, not from what the previous case left
        // on the axis; otherwise the order of the cases would change the numbers.
        set->AlignDependentOrigin(c.type, c.P, c.N);
        EXPECT_EQ(Stack()->Index(), index + 1) << c.type;
        EXPECT_DOUBLE_EQ(axis->GetMinimum(), c.low) << c.type;
        EXPECT_DOUBLE_EQ(axis->GetMaximum(), c.high) << c.type;
    }
    // Data reaching further below zero (class 2): type 2 starts at the data's minimum and
    // reaches its share above zero.
    customer.low = -8.0;
    customer.high = -2.0;
    // The larger distance is now 8 below zero: the low end stays at the data's -8 and the high end
    // is P 0.5 times 8, which is 4.
    set->AlignDependentOrigin(2, 0.5, 0.0);
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -8.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 4.0);
    axis->RemoveCustomer(&customer);
}

TEST_F(RenderSetScaling, ClassificationAndTheStoredDataRange)
{
    ZRenderSet* set = MakeSet();
    int xClass = 0;
    int yClass = 0;
    double xP = 0.0;
    double xN = 0.0;
    double yP = 0.0;
    double yN = 0.0;
    // The result is false without data, yet all six outputs are filled from the working ranges.
    // The independent range of -1 to 10 gives a negative share of 1/10, and the dependent range of
    // -10 to 10 gives 1.
    EXPECT_FALSE(set->ClassifyDataRanges(xClass, xP, xN, yClass, yP, yN));
    EXPECT_EQ(xClass, 3);
    EXPECT_DOUBLE_EQ(xP, 1.0);
    EXPECT_DOUBLE_EQ(xN, 0.1);
    EXPECT_EQ(yClass, 3);
    EXPECT_DOUBLE_EQ(yP, 1.0);
    EXPECT_DOUBLE_EQ(yN, 1.0);

    // Without data the stored range would be empty: it stays.
    ZLinearAxis* axis = set->GetDependentAxis();
    const double lastMinimum = axis->ScaleState().LastCommandedMinimum;
    const double lastMaximum = axis->ScaleState().LastCommandedMaximum;
    set->StoreDependentDataRange();
    EXPECT_DOUBLE_EQ(axis->ScaleState().LastCommandedMinimum, lastMinimum);
    EXPECT_DOUBLE_EQ(axis->ScaleState().LastCommandedMaximum, lastMaximum);

    RangeCustomer customer(-2.0, 8.0);
    axis->AddCustomer(&customer);
    set->ClassifyDataRanges(xClass, xP, xN, yClass, yP, yN);
    EXPECT_EQ(yClass, 3);
    // For data from -2 to 8 the negative share is 2 divided by 8.
    EXPECT_DOUBLE_EQ(yN, 0.25);
    // With data present the same call now replaces the stored range, and again without margins.
    set->StoreDependentDataRange();
    EXPECT_DOUBLE_EQ(axis->ScaleState().LastCommandedMinimum, -2.0);
    EXPECT_DOUBLE_EQ(axis->ScaleState().LastCommandedMaximum, 8.0);
    axis->RemoveCustomer(&customer);
}

} // namespace
} // namespace RenderSetTest
