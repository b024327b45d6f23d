// The linear axis: defaults, value mapping, the ways its range is set and moved, the derived
// quantities, the notification protocol, following other axes, automatic scaling, the data
// range and the measurement it shows.
#include "tests/graph/framework/axis/axis_fixture.h"
#include "tests/support/data/stub_measurement_face.h"

#include <QFontMetricsF>

#include <cmath>
#include <limits>

namespace AxisTest {
namespace {

using LinearAxis = AxisFixture;

TEST_F(LinearAxis, NewAxesShowTheirDefaultsAndConfigureTheirBundle)
{
    ZLinearAxis* vertical = MakeAxis(false);
    ZLinearAxis* horizontal = MakeAxis(true);
    EXPECT_EQ(vertical->GetMinimum(), -10.0);
    EXPECT_EQ(vertical->GetMaximum(), 10.0);
    EXPECT_EQ(horizontal->GetMinimum(), -1.0);
    EXPECT_EQ(horizontal->GetMaximum(), 10.0);
    EXPECT_FALSE(horizontal->GetMinimumLimitOn());
    EXPECT_FALSE(horizontal->GetMaximumLimitOn());
    EXPECT_EQ(horizontal->GetMinimumLimit(), -100.0);
    EXPECT_EQ(horizontal->GetMaximumLimit(), 100.0);
    EXPECT_EQ(vertical->GetChannel(), 1);
    EXPECT_EQ(horizontal->GetChannel(), 0);

    TestSupport::FakeGraphBundle* bundle = services.BundleOf(horizontal);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(horizontal->GetDataBundle(), bundle);
    EXPECT_EQ(bundle->option, 0);
    EXPECT_TRUE(bundle->statisticsDisabled);
    EXPECT_TRUE(bundle->inputs[0].dataSetLocked);
    EXPECT_TRUE(bundle->inputs[1].dataSetLocked);
    EXPECT_EQ(horizontal->GetOwnerDescription(), QStringLiteral("ZLinearAxis"));
    EXPECT_EQ(horizontal->qt_metacast("INumericMapping"),
              static_cast<INumericMapping*>(horizontal));
    EXPECT_EQ(horizontal->qt_metacast("IScaleValueControllerOwner"),
              static_cast<IScaleValueControllerOwner*>(horizontal));

    // The axis hands its own bundle back when it goes.
    axes.clear();
    ASSERT_EQ(services.released.size(), 2u);
    EXPECT_EQ(services.released[1], bundle);
}

TEST_F(LinearAxis, AnAxisWithoutBundleStillWorks)
{
    services.makeBundles = false;
    ZLinearAxis* axis = MakeAxis(true);
    EXPECT_EQ(axis->GetDataBundle(), nullptr);
    EXPECT_EQ(axis->CurrentDataToken(), ZDataToken());
    EXPECT_EQ(axis->GetAdapterUnitType(), 0);
    EXPECT_TRUE(axis->SetRange(0, 100));
    axes.clear();
    EXPECT_TRUE(services.released.empty());
}

TEST_F(LinearAxis, SetRangeOrdersRefusesNonFiniteEndsAndKeepsLimits)
{
    ZLinearAxis* axis = MakeAxis(true);
    EXPECT_TRUE(axis->SetRange(5, 1));
    EXPECT_EQ(axis->GetMinimum(), 1.0);
    EXPECT_EQ(axis->GetMaximum(), 5.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(axis->SetRange(1, nan));
    EXPECT_FALSE(axis->SetRange(1, infinity));
    EXPECT_FALSE(axis->SetRange(-infinity, 1));
    EXPECT_EQ(axis->GetMinimum(), 1.0);
    EXPECT_EQ(axis->GetMaximum(), 5.0);

    double low = -5;
    double high = 10;
    EXPECT_FALSE(axis->ClampToLimits(low, high));
    axis->SetMinimumLimitOn(true);
    axis->SetMinimumLimit(0);
    EXPECT_TRUE(axis->ClampToLimits(low, high));
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 10.0);
    axis->SetMinimumLimitOn(false);

    axis->SetMaximumLimitOn(true);
    axis->SetMaximumLimit(50);
    EXPECT_TRUE(axis->SetRange(0, 80));
    EXPECT_EQ(axis->GetMaximum(), 50.0);
    // Reversed ends meet the same limit.
    EXPECT_TRUE(axis->SetRange(90, -5));
    EXPECT_EQ(axis->GetMinimum(), -5.0);
    EXPECT_EQ(axis->GetMaximum(), 50.0);
}

TEST_F(LinearAxis, MapsValuesToPixelsAlongItsRectangle)
{
    ZLinearAxis* horizontal = MakeAxis(true);
    ZLinearAxis* vertical = MakeAxis(false);
    horizontal->SetRange(0, 100);
    vertical->SetRange(0, 100);
    for (ZLinearAxis* axis : {horizontal, vertical}) {
        EXPECT_DOUBLE_EQ(axis->GetPixelsPerUnit(), 4.0);
        EXPECT_DOUBLE_EQ(axis->GetZeroEpsilon(), 0.75);
        EXPECT_DOUBLE_EQ(axis->PixelsToValueSpan(10), 2.5);
        EXPECT_DOUBLE_EQ(axis->ValueSpanToPixels(2.5), 10.0);
        EXPECT_DOUBLE_EQ(axis->PixelToValue(axis->ValueToPixel(37.5)), 37.5);
    }
    EXPECT_DOUBLE_EQ(horizontal->ValueToPixel(25), 100.0);
    EXPECT_DOUBLE_EQ(vertical->ValueToPixel(25), 300.0);
    EXPECT_DOUBLE_EQ(horizontal->PixelToValue(300), 75.0);
    EXPECT_DOUBLE_EQ(vertical->PixelToValue(300), 25.0);
    // Far outside values are clamped to the drawable range; NaN passes.
    EXPECT_EQ(horizontal->ValueToPixel(1e300), 3.4028234663852886e38);
    EXPECT_TRUE(std::isnan(horizontal->ValueToPixel(std::nan(""))));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ(horizontal->PixelsToValueSpanForRange(10, 0, 1000), 25.0);
    EXPECT_EQ(horizontal->PixelsToValueSpanForRange(10, nan, 1000), 0.0);
    EXPECT_EQ(horizontal->PixelsToValueSpanForRange(10, 5, 5), 0.0);

    double low = 0;
    double high = 100;
    horizontal->PadRange(low, high);
    EXPECT_DOUBLE_EQ(low, -2.5);
    EXPECT_DOUBLE_EQ(high, 102.5);
}

TEST_F(LinearAxis, CentringOnZeroAndStartingAtZeroKeepTheSpan)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->AddCustomer(&customer);
    axis->SetRange(20, 120);
    axis->CenterOnZero();
    EXPECT_EQ(axis->GetMinimum(), -50.0);
    EXPECT_EQ(axis->GetMaximum(), 50.0);
    axis->StartAtZero();
    EXPECT_EQ(axis->GetMinimum(), 0.0);
    EXPECT_EQ(axis->GetMaximum(), 100.0);
    EXPECT_EQ(customer.Count("translated"), 1);

    axis->SetMinimumLimitOn(true);
    axis->SetMinimumLimit(-20);
    axis->CenterOnZero();
    EXPECT_EQ(axis->GetMinimum(), -20.0);
    EXPECT_EQ(axis->GetMaximum(), 50.0);

    axis->SetScalingLocked(true);
    axis->StartAtZero();
    EXPECT_EQ(axis->GetMinimum(), -20.0);
}

TEST_F(LinearAxis, ARangeForThePlotAreaMovesTheOtherAxesInsteadOfTheCustomers)
{
    FakePlotArea plotArea;
    scene.addItem(&plotArea);
    ZLinearAxis* axis = MakeAxis(false, 400, nullptr, &plotArea);
    axis->AddCustomer(&customer);
    EXPECT_TRUE(axis->SetRangeAndSyncPlotArea(30, -10));
    EXPECT_EQ(axis->GetMinimum(), -10.0);
    EXPECT_EQ(plotArea.synchronised, 1);
    EXPECT_EQ(customer.Count("scale"), 0);
    EXPECT_FALSE(axis->SetRangeAndSyncPlotArea(0, std::nan("")));
    EXPECT_EQ(plotArea.synchronised, 1);
    scene.removeItem(&plotArea);
}

TEST_F(LinearAxis, TranslationSnapsToZeroOnceAndKeepsItsRules)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(3, 103);
    ASSERT_DOUBLE_EQ(axis->GetTranslationStep(), 20.0);
    // The snap distance of 20 pixels is 5 units: the minimum lands on zero.
    EXPECT_TRUE(axis->Translate(1, true));
    EXPECT_EQ(axis->GetMinimum(), 0.0);
    EXPECT_EQ(axis->GetMaximum(), 100.0);
    // Already at zero: a further small move is refused.
    EXPECT_FALSE(axis->Translate(1, true));
    EXPECT_EQ(axis->GetMinimum(), 0.0);
    // A move beyond the snap distance goes through.
    EXPECT_TRUE(axis->Translate(10, true));
    EXPECT_EQ(axis->GetMinimum(), -10.0);

    axis->SetSnapToZero(false);
    axis->SetZeroKeptInView(true);
    axis->SetRange(-5, 95);
    EXPECT_TRUE(axis->Translate(-4, true));
    EXPECT_EQ(axis->GetMinimum(), -1.0);
    axis->SetRange(0, 100);
    EXPECT_FALSE(axis->Translate(-1, true)); // zero would leave the range

    axis->SetZeroKeptInView(false);
    axis->SetMinimumLimitOn(true);
    axis->SetMinimumLimit(-2);
    EXPECT_FALSE(axis->Translate(5, true));
    EXPECT_EQ(axis->GetMinimum(), 0.0);
}

TEST_F(LinearAxis, VerticalTranslationMovesTheRangeUp)
{
    ZLinearAxis* axis = MakeAxis(false);
    axis->SetSnapToZero(false);
    axis->SetRange(0, 100);
    EXPECT_TRUE(axis->TranslateByPixels(20, true));
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), 5.0);
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(0), 420.0);
    EXPECT_FALSE(axis->TranslateByPixels(0, true));
}

TEST_F(LinearAxis, ZoomKeepsTheCentreAndLocksRefuseIt)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    axis->AddCustomer(&customer);
    axis->ZoomAbout(1.1, 50, true);
    EXPECT_NEAR(axis->GetMinimum(), -5.0, 1e-9);
    EXPECT_NEAR(axis->GetMaximum(), 105.0, 1e-9);
    EXPECT_EQ(customer.Count("scale"), 1);

    axis->SetTranslationLocked(true);
    customer.events.clear();
    EXPECT_FALSE(axis->Translate(10, true));
    const double minimum = axis->GetMinimum();
    axis->ZoomAbout(2, 50, true);
    EXPECT_EQ(axis->GetMinimum(), minimum);
    EXPECT_TRUE(customer.events.isEmpty());
}

TEST_F(LinearAxis, LabelDecimalsFollowTheMajorStep)
{
    ZLinearAxis* axis = MakeAxis(true);
    // Room for ten labels; eight divisions asked for: steps of 0.05 over 0 .. 0.4 and of 20
    // over 0 .. 160.
    axis->SetRange(0, 1);
    ASSERT_LT(axis->GetMaximumDivisions(), 20.0);
    axis->SetAutoDivisions(false);
    axis->SetDivisionCount(8);
    axis->SetRange(0, 0.4);
    ASSERT_DOUBLE_EQ(axis->ScaleState().MajorDivisionSize, 0.05);
    EXPECT_EQ(axis->GetLabelDecimals(), 2);
    EXPECT_EQ(axis->GetNumberFormatter().GetFixedDecimals(), 2);

    axis->SetRange(0, 160);
    ASSERT_DOUBLE_EQ(axis->ScaleState().MajorDivisionSize, 20.0);
    EXPECT_EQ(axis->GetLabelDecimals(), 0);

    axis->SetIntegerLabels(true);
    axis->SetRange(0, 0.4);
    EXPECT_EQ(axis->GetLabelDecimals(), 0);
}

TEST_F(LinearAxis, ACustomerChangingTheRangeDuringANotificationGetsNoSecondRound)
{
    ZLinearAxis* axis = MakeAxis(true);
    customer.onScaleChanged = [](ZLinearAxis* a) { a->SetRange(0, 50); };
    axis->AddCustomer(&customer);
    EXPECT_TRUE(axis->SetRange(0, 100));
    EXPECT_EQ(axis->GetMaximum(), 50.0);
    EXPECT_EQ(customer.Count("scale"), 1);
}

TEST_F(LinearAxis, NothingIsToldWhileSettingUp)
{
    auto axis = std::make_unique<ZLinearAxis>(nullptr, &container, nullptr, true, true);
    axis->AddCustomer(&customer);
    EXPECT_TRUE(axis->IsSettingUp());
    axis->resize(400, 40);
    axis->SetRange(0, 100);
    axis->Translate(20, true);
    EXPECT_TRUE(customer.events.isEmpty());
    EXPECT_EQ(container.grew + container.shrank, 0);

    axis->InitializeDataSelector();
    EXPECT_FALSE(axis->IsSettingUp());
    axis->SetRange(0, 10);
    EXPECT_EQ(customer.Count("scale"), 1);
}

TEST_F(LinearAxis, ExtentCountsTicksGapLabelsAndSelector)
{
    ZLinearAxis* axis = MakeAxis(false, 400);
    axis->SetRange(0, 100);
    const QFontMetricsF metrics(axis->GetFont());
    const double labelWidth =
        std::max(metrics.boundingRect(axis->FormatScaleValue(100, false)).width(),
                 metrics.boundingRect(axis->FormatScaleValue(0, false)).width());
    const double extent = 7 + 3 + 1.5 * labelWidth;

    axis->resize(extent - 5, 400);
    EXPECT_TRUE(axis->UpdateExtent());
    EXPECT_DOUBLE_EQ(axis->GetExtent(), extent);
    axis->resize(extent + 5, 400);
    EXPECT_FALSE(axis->UpdateExtent());
    axis->resize(extent + 11, 400);
    EXPECT_TRUE(axis->UpdateExtent());

    axis->SetShowScaleValues(false);
    axis->SetShowMajorDivisions(false);
    axis->UpdateExtent();
    EXPECT_EQ(axis->GetExtent(), 15.0);
}

struct ExtendCase {
    int code;
    bool horizontal;
    double low;
    double high;
    bool extended;
    double minimum;
    double maximum;
};

TEST_F(LinearAxis, ExtendToIncludeFollowsTheAutoScalingCode)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ExtendCase cases[] = {
        {1, true, 0, 120, true, 0, 120 + 100.0 / 7.0},
        {3, true, 0, 120, true, 0, 120},
        {5, true, 0, 120, true, 20, 120},
        {4, true, 0, 120, true, 120, 220},
        {4, false, 0, 120, true, 20, 120},
        {3, true, -30, 50, true, -30, 100},
        {0, true, 0, 120, false, 0, 100},
        {3, true, nan, 120, false, 0, 100},
        {3, true, 10, 90, false, 0, 100},
    };
    FakeOwner owner;
    for (const ExtendCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " " << c.low << ".." << c.high);
        ZLinearAxis* axis = MakeAxis(c.horizontal, 400, &owner);
        axis->SetRange(0, 100);
        axis->SetAutoScalingBehavior(c.code);
        EXPECT_EQ(axis->ExtendToInclude(c.low, c.high), c.extended);
        EXPECT_NEAR(axis->GetMinimum(), c.minimum, 1e-9);
        EXPECT_NEAR(axis->GetMaximum(), c.maximum, 1e-9);
    }
}

TEST_F(LinearAxis, ExtendToIncludeIgnoresChangesBelowATenthOfAMinorDivision)
{
    FakeOwner owner;
    ZLinearAxis* axis = MakeAxis(true, 400, &owner);
    axis->SetAutoScalingBehavior(3);
    axis->SetRange(0, 50);
    // Steps of 5 in five minor divisions: a minor division of 1.
    ZLinearScaleState state = axis->ScaleState();
    state.MajorDivisionSize = 5;
    state.NumberOfMinorDivisions = 5;
    axis->SetScaleState(state);
    ASSERT_EQ(axis->GetMinorDivisionSize(), 1.0);
    EXPECT_FALSE(axis->ExtendToInclude(0, 50.001));
    EXPECT_EQ(axis->GetMaximum(), 50.0);
    EXPECT_TRUE(axis->ExtendToInclude(0, 50.2));

    owner.ownerFlag = false;
    EXPECT_FALSE(axis->ExtendToInclude(0, 150));
}

TEST_F(LinearAxis, ExtendToIncludeWorksForAScaleWithoutMinorDivisions)
{
    FakeOwner owner;
    ZLinearAxis* axis = MakeAxis(true, 400, &owner);
    axis->SetRange(0, 100);
    axis->SetAutoScalingBehavior(3);
    // As restored from a document that lacks the minor count.
    ZLinearScaleState state = axis->ScaleState();
    state.NumberOfMinorDivisions = 0;
    axis->SetScaleState(state);
    EXPECT_TRUE(axis->ExtendToInclude(0, 130));
    EXPECT_EQ(axis->GetMaximum(), 130.0);
}

TEST_F(LinearAxis, RescalingAboutTheOriginKeepsTheOriginPixel)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(-20, 80);
    Press(axis, {240, 20}); // value 40: the range holds zero, the press lies above it
    Release(axis, {240, 20});
    const double origin = axis->ValueToPixel(0);
    EXPECT_TRUE(axis->ScaleToIncludeAboutOrigin({-10, 0}, {100, 0}, 10, true));
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 100.0);
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -25.0);
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(0), origin);

    // A minimum that the far end's ratio would cut off rules instead.
    EXPECT_TRUE(axis->ScaleToIncludeAboutOrigin({-50, 0}, {60, 0}, 10, true));
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), -50.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 200.0);
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(0), origin);

    EXPECT_FALSE(axis->ScaleToIncludeAboutOrigin({-1, 0}, {1, 0}, 0, true));
    axis->SetScalingLocked(true);
    EXPECT_FALSE(axis->ScaleToIncludeAboutOrigin({-1, 0}, {1, 0}, 10, true));
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 200.0);
}

TEST_F(LinearAxis, AGivenGridSetsTheRangeAndTellsTheContainer)
{
    ZLinearAxis* axis = MakeAxis(false);
    axis->SetRange(0, 37);
    const int told = container.grew;
    axis->SetGrid(5, 4, 0, 0);
    const ZLinearScaleState& s = axis->ScaleState();
    EXPECT_EQ(s.NumberOfMajorDivisions, 5.0);
    EXPECT_EQ(s.NumberOfMinorDivisions, 4.0);
    EXPECT_EQ(axis->GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 5 * s.MajorDivisionSize);
    EXPECT_GE(axis->GetMaximum(), 37.0);
    EXPECT_DOUBLE_EQ(axis->GetPixelsPerUnit(), 400.0 / axis->GetMaximum());
    EXPECT_GE(container.grew, told);
}

TEST_F(LinearAxis, FollowersShareTheScaleOrTheOriginOfTheAxisTheyFollow)
{
    ZLinearAxis* followed = MakeAxis(true);
    ZLinearAxis* sharing = MakeAxis(true, 300);
    ZLinearAxis* aligned = MakeAxis(true);
    followed->SetRange(0, 100);
    sharing->FollowAxis(followed, 1);
    aligned->SetSnapToZero(false);
    aligned->SetRange(-50, 50);
    aligned->FollowAxis(followed, 2);
    EXPECT_EQ(aligned->GetFollowedAxis(), followed);
    EXPECT_DOUBLE_EQ(aligned->ValueToPixel(0), followed->ValueToPixel(0));

    followed->SetRange(-7.5, 42);
    followed->TranslateByPixels(-33, true);
    for (ZLinearAxis* axis : {followed, sharing}) {
        SCOPED_TRACE(axis == followed ? "followed" : "sharing");
        EXPECT_EQ(axis->GetMinimum(), followed->GetMinimum());
        EXPECT_EQ(axis->GetMaximum(), followed->GetMaximum());
        EXPECT_EQ(axis->ScaleState().MajorDivisionSize, followed->ScaleState().MajorDivisionSize);
        EXPECT_EQ(axis->GetLabelDecimals(), followed->GetLabelDecimals());
    }
    EXPECT_EQ(std::floor(aligned->ValueToPixel(0)), std::floor(followed->ValueToPixel(0)));

    // Ending the link: neither hears of the other any more.
    UnlinkAxes(sharing, followed);
    EXPECT_EQ(sharing->GetFollowedAxis(), nullptr);
    EXPECT_FALSE(followed->Customers().contains(sharing));
}

TEST_F(LinearAxis, VerticalFollowersAreAlignedByTheirPlotAreaNotByNotifications)
{
    ZLinearAxis* followed = MakeAxis(false);
    ZLinearAxis* follower = MakeAxis(false);
    followed->SetSnapToZero(false);
    follower->SetSnapToZero(false);
    followed->SetRange(0, 100);
    follower->SetRange(-20, 30);
    follower->FollowAxis(followed, 2);
    EXPECT_EQ(std::floor(follower->ValueToPixel(0)), std::floor(followed->ValueToPixel(0)));

    followed->TranslateByPixels(20, true);
    const double before = follower->ValueToPixel(0);
    EXPECT_NE(std::floor(before), std::floor(followed->ValueToPixel(0)));
    follower->SynchronizeWith(2, followed);
    EXPECT_EQ(std::floor(follower->ValueToPixel(0)), std::floor(followed->ValueToPixel(0)));
}

TEST_F(LinearAxis, SharedGridLinesFallOnTheFollowedAxisLines)
{
    ZLinearAxis* followed = MakeAxis(false);
    ZLinearAxis* follower = MakeAxis(false);
    followed->SetRange(0, 100);
    follower->SetRange(0, 37);
    follower->FollowAxis(followed, 4);

    QVector<QLineF> majors;
    QVector<QLineF> minors;
    followed->BuildTickLines(majors, minors);
    const ZLinearScaleState& s = follower->ScaleState();
    ASSERT_EQ(s.NumberOfMajorDivisions, double(majors.size()));
    EXPECT_GE(s.FirstMajorDivisionValue + (majors.size() - 1) * s.MajorDivisionSize, 37.0);
    for (int i = 0; i < majors.size(); ++i) {
        const double value = s.FirstMajorDivisionValue + i * s.MajorDivisionSize;
        EXPECT_NEAR(follower->ValueToPixel(value), majors[i].y1(), 1.0) << i;
    }
}

TEST_F(LinearAxis, AnAxisSharingTheGridOfOneWithoutMinorTicksHasMajorSizedMinorDivisions)
{
    ZLinearAxis* followed = MakeAxis(false, 400, nullptr, nullptr, false);
    ZLinearAxis* follower = MakeAxis(false);
    followed->SetRange(0, 100);
    follower->SetRange(0, 37);
    follower->FollowAxis(followed, 4);
    ASSERT_EQ(follower->ScaleState().NumberOfMinorDivisions, 0.0);
    EXPECT_EQ(follower->GetMinorDivisionSize(), follower->ScaleState().MajorDivisionSize);
}

TEST_F(LinearAxis, AFollowedAxisThatGoesIsForgottenEvenDuringSetUp)
{
    ZLinearAxis* follower = MakeAxis(true);
    auto followed = std::make_unique<ZLinearAxis>(nullptr, &container, nullptr, true, true);
    ASSERT_TRUE(followed->IsSettingUp());
    follower->FollowAxis(followed.get(), 1);
    followed.reset();
    EXPECT_EQ(follower->GetFollowedAxis(), nullptr);
    EXPECT_TRUE(follower->Customers().isEmpty());
    follower->SetRange(0, 5);
}

TEST_F(LinearAxis, CustomersDataRangeIsTheUnionOfThoseThatAnswer)
{
    ZLinearAxis* axis = MakeAxis(true);
    RecordingCustomer silent;
    RecordingCustomer first;
    RecordingCustomer second;
    axis->AddCustomer(&silent);
    double low = 123;
    double high = 456;
    EXPECT_FALSE(axis->GetCustomersDataRange(low, high));
    EXPECT_EQ(low, 123.0);
    EXPECT_EQ(high, 456.0);

    first.hasRange = true;
    first.rangeLow = -3;
    first.rangeHigh = 8;
    second.hasRange = true;
    second.rangeLow = 1;
    second.rangeHigh = 12;
    axis->AddCustomer(&first);
    axis->AddCustomer(&second);
    axis->AddCustomer(&second);
    EXPECT_EQ(axis->Customers().size(), 3);
    EXPECT_TRUE(axis->GetCustomersDataRange(low, high));
    EXPECT_EQ(low, -3.0);
    EXPECT_EQ(high, 12.0);
    for (RecordingCustomer* c : {&silent, &first, &second})
        axis->RemoveCustomer(c);
}

TEST_F(LinearAxis, DataRangeIsKeptAppliedAndCompared)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 100);
    EXPECT_FALSE(axis->SetDataRange(5, 5));
    EXPECT_TRUE(axis->SetDataRange(9, 2));
    EXPECT_EQ(axis->ScaleState().LastCommandedMinimum, 2.0);
    EXPECT_EQ(axis->ScaleState().LastCommandedMaximum, 9.0);
    EXPECT_EQ(axis->GetDataRangeRelation(), 0);

    const std::pair<std::pair<double, double>, int> relations[] = {
        {{120, 130}, 1}, {{-30, -20}, 5}, {{-10, 110}, 3}, {{50, 150}, 2}, {{-50, 50}, 4},
    };
    for (const auto& r : relations) {
        axis->SetDataRange(r.first.first, r.first.second);
        EXPECT_EQ(axis->GetDataRangeRelation(), r.second) << r.first.first;
    }
    axis->ApplyDataRange();
    EXPECT_EQ(axis->GetMinimum(), -50.0);
    EXPECT_EQ(axis->GetMaximum(), 50.0);
}

TEST_F(LinearAxis, UnitChangesConvertTheRangeAndTellTheCustomers)
{
    ZLinearAxis* axis = MakeAxis(false);
    axis->SetRange(0, 120);
    TestSupport::FakeGraphBundle* bundle = services.BundleOf(axis);
    bundle->inputs[1].unit = TestUnits::Seconds;
    axis->AddCustomer(&customer);

    axis->ApplyUnit(TestUnits::Seconds);
    EXPECT_EQ(axis->GetMaximum(), 120.0);
    EXPECT_EQ(customer.Count(QStringLiteral("unit 256 -> 256")), 1);

    axis->ApplyUnit(TestUnits::Minutes);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 2.0);
    EXPECT_EQ(bundle->inputs[1].unit, TestUnits::Minutes);
    EXPECT_EQ(customer.Count(QStringLiteral("unit 256 -> 259")), 1);
    // Only the unit notice: the converted range was taken quietly.
    EXPECT_EQ(customer.Count("scale"), 0);

    // Into another unit group nothing converts: the range stays.
    axis->ApplyUnit(TestUnits::Celsius);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 2.0);
}

class UnitSource : public TestSupport::StubMeasurementFace {
public:
    QString GetUnitName() const override { return QStringLiteral("furlongs"); }
    qint32 GetSourceType() const override { return 1000; }
};

TEST_F(LinearAxis, MeasurementTokenUnitTextAndSourceKindComeFromTheBundle)
{
    ZLinearAxis* axis = MakeAxis(false);
    axis->AddCustomer(&customer);
    TestSupport::FakeGraphBundle* bundle = services.BundleOf(axis);
    UnitSource source;
    const ZDataToken token(QUuid::createUuid(), QUuid::createUuid(), 1000, 0x8001);
    // The repository knows a source by its own id, as it knows a concentration's source.
    services.sources.insert(token.EUID(), &source);

    axis->ApplyMeasurement(token);
    EXPECT_EQ(axis->CurrentDataToken(), token);
    EXPECT_EQ(axis->GetAdapterUnitType(), 0x8001);
    EXPECT_EQ(customer.Count("measurement changed"), 1);
    EXPECT_EQ(axis->GetMeasurementText(), QStringLiteral("furlongs"));

    EXPECT_EQ(axis->GetInputSourceKind(), 0);
    bundle->inputs[1].source = &source;
    EXPECT_EQ(axis->GetInputSourceKind(), 1000);

    // A followed axis' new measurement reaches an axis without owner directly.
    ZLinearAxis* followed = MakeAxis(false);
    axis->FollowAxis(followed, 0);
    const ZDataToken other(QUuid::createUuid(), QUuid::createUuid(), 1000, 256);
    axis->OnAxisMeasurementChanged(followed, other);
    EXPECT_EQ(axis->CurrentDataToken(), other);
    EXPECT_EQ(customer.Count("measurement changing"), 1);
}

} // namespace
} // namespace AxisTest
