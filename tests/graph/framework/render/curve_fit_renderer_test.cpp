// Curves of fits: a straight line from its two ends, the adaptive step on steep and flat
// stretches, no segment across a logarithm's or an inverse fit's singularity, the batch of
// samples per paint, and the fit's bundle handed back when the curve goes.
#include "graph/framework/render/continuous_data_renderer.h"
#include "tests/graph/framework/render/fake_curve_fit_item.h"
#include "tests/graph/framework/render/renderer_fixture.h"

#include <QGraphicsSceneResizeEvent>

#include <cmath>
#include <limits>

namespace RenderSetTest {
namespace {

class CurveFitRendering : public RendererFixture {
protected:
    template <typename Renderer>
    std::unique_ptr<Renderer> MakeCurve(std::function<double(double)> function, int kind = 0)
    {
        fitBundle = dynamic_cast<TestSupport::FakeGraphBundle*>(services.CreateDataBundle(nullptr));
        fitBundle->function = std::move(function);
        auto curve =
            std::make_unique<Renderer>(nullptr, &box, fitBundle, nullptr, plotArea.get(), yAxis);
        curve->SetFitKind(kind);
        return curve;
    }
    static const QVector<QLineF>& PaintCurve(ZContinuousDataRenderer* curve)
    {
        QImage image(300, 250, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        curve->paint(&painter, &option, nullptr);
        return curve->Segments();
    }
    // No segment starts left of the pixel and ends right of it.
    static bool Crosses(const QVector<QLineF>& segments, double pixel)
    {
        for (const QLineF& segment : segments) {
            if (segment.x1() < pixel && segment.x2() > pixel)
                return true;
        }
        return false;
    }

    FakeCurveFitItem box{1};
    TestSupport::FakeGraphBundle* fitBundle = nullptr;
};

// Only a fit that found its curve has one to draw: a failed or unfinished fit draws nothing, not
// the curve of the parameters it held before.
TEST_F(CurveFitRendering, OnlyAFitThatFoundItsCurveDrawsIt)
{
    const struct {
        std::int32_t status;
        bool drawn;
    } cases[] = {{0, true},  {1, true},   {2, true},   {3, true},   {4, false},
                 {5, false}, {10, false}, {11, false}, {12, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto line = MakeCurve<ZLinearCurveFitRenderer>([](double x) { return 0.5 * x + 20.0; }, 1);
        fitBundle->fitStatus = c.status;
        EXPECT_EQ(!PaintCurve(line.get()).isEmpty(), c.drawn);
    }
}

TEST_F(CurveFitRendering, AStraightLineIsOneSegmentJustBeyondBothEndsOfTheAxis)
{
    auto line = MakeCurve<ZLinearCurveFitRenderer>([](double x) { return 0.5 * x + 20.0; }, 1);
    const QVector<QLineF>& segments = PaintCurve(line.get());
    ASSERT_EQ(segments.size(), 1);
    EXPECT_DOUBLE_EQ(segments.at(0).x1(), -0.5);
    EXPECT_DOUBLE_EQ(segments.at(0).x2(), 300.5);
    EXPECT_DOUBLE_EQ(segments.at(0).y1(), yAxis->ValueToPixel(19.75));
    EXPECT_DOUBLE_EQ(segments.at(0).y2(), yAxis->ValueToPixel(170.25));
    EXPECT_FALSE(line->IsTimerRunning());
    // The box's source offset shifts the function.
    TestSupport::FakeGraphBundle source;
    source.offsets[0] = 10.0;
    box.source = &source;
    line->RestartDrawing();
    EXPECT_DOUBLE_EQ(PaintCurve(line.get()).at(0).y1(), yAxis->ValueToPixel(14.75));
    box.source = nullptr;
}

TEST_F(CurveFitRendering, TheStepHalvesOnSteepStretchesAndDoublesBackOnFlatOnes)
{
    // A jump of 100 pixels just after x = 1: every halved step still crosses it.
    const double jump = 1.0 + 1e-12;
    auto curve =
        MakeCurve<ZCurveFitRenderer>([jump](double x) { return x < jump ? 100.0 : 200.0; });
    EXPECT_DOUBLE_EQ(curve->GetMaximumStep(), 0.5);
    ZDataValue x;
    ZDataValue y;
    for (double expected : {-0.5, 0.0, 0.5, 1.0}) {
        ASSERT_EQ(curve->NextSample(x, y), 1);
        EXPECT_DOUBLE_EQ(x.ToDouble(), expected);
    }
    ASSERT_EQ(curve->NextSample(x, y), 1);
    EXPECT_DOUBLE_EQ(curve->GetStep(), 0.5 / 33554432.0); // halved 25 times
    EXPECT_DOUBLE_EQ(y.ToDouble(), 200.0);
    double largest = 0.0;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(curve->NextSample(x, y), 1);
        largest = std::max(largest, curve->GetStep());
    }
    EXPECT_DOUBLE_EQ(largest, 0.5);

    // A smooth steep line: halved until the samples lie within 15 pixels.
    auto steep = MakeCurve<ZCurveFitRenderer>([](double x) { return 100.0 + 60.0 * x; });
    steep->NextSample(x, y);
    steep->NextSample(x, y);
    steep->NextSample(x, y);
    EXPECT_DOUBLE_EQ(steep->GetStep(), 0.125);
}

TEST_F(CurveFitRendering, NoSegmentJoinsAcrossASingularity)
{
    xAxis->SetRange(-5.0, 5.0);
    auto logarithm = MakeCurve<ZCurveFitRenderer>([](double x) { return 100.0 + x; }, 9);
    const double zero = xAxis->ValueToPixel(0.0);
    EXPECT_FALSE(Crosses(PaintCurve(logarithm.get()), zero));
    EXPECT_FALSE(logarithm->Segments().isEmpty());

    auto inverse = MakeCurve<ZCurveFitRenderer>([](double x) { return 100.0 + x; }, 5);
    fitBundle->parameters = CurveFitParameters(3);
    fitBundle->parameters[2].value = 2.0;
    const QVector<QLineF>& segments = PaintCurve(inverse.get());
    EXPECT_FALSE(Crosses(segments, xAxis->ValueToPixel(2.0)));
    EXPECT_TRUE(Crosses(segments, zero));
    fitBundle->parameters.resize(2);
    inverse->RestartDrawing();
    EXPECT_FALSE(Crosses(PaintCurve(inverse.get()), zero));

    // Other fits join everywhere.
    auto plain = MakeCurve<ZCurveFitRenderer>([](double x) { return 100.0 + x; }, 2);
    EXPECT_TRUE(Crosses(PaintCurve(plain.get()), zero));
}

TEST_F(CurveFitRendering, ARepaintTakesFiveSamplesAPixelAndAtLeastTwoThousand)
{
    auto curve = MakeCurve<ZCurveFitRenderer>([](double x) { return x; });
    curve->resize(300, 250);
    EXPECT_EQ(curve->GetSamplesPerPaint(), 2000);
    curve->resize(1000, 250);
    EXPECT_EQ(curve->GetSamplesPerPaint(), 5000);

    // Zooming the axis samples the new range from its left end.
    curve->resize(300, 250);
    PaintCurve(curve.get());
    xAxis->SetRange(100.0, 200.0);
    EXPECT_TRUE(curve->Segments().isEmpty());
    EXPECT_TRUE(curve->IsTimerRunning());
    ZDataValue x;
    ZDataValue y;
    curve->NextSample(x, y);
    EXPECT_DOUBLE_EQ(x.ToDouble(), 100.0 - xAxis->PixelsToValueSpan(1) / 2.0);
}

TEST_F(CurveFitRendering, NothingIsDrawnWhileFittingOrWithoutAFit)
{
    auto curve = MakeCurve<ZCurveFitRenderer>([](double x) { return x; });
    fitBundle->fitting = true;
    EXPECT_TRUE(PaintCurve(curve.get()).isEmpty());
    fitBundle->fitting = false;
    EXPECT_FALSE(PaintCurve(curve.get()).isEmpty());

    ZCurveFitRenderer orphan(nullptr, nullptr, nullptr, nullptr, plotArea.get(), yAxis);
    EXPECT_EQ(orphan.GetName(), QStringLiteral("CurveFit Bundle Failure"));
    EXPECT_TRUE(PaintCurve(&orphan).isEmpty());
}

TEST_F(CurveFitRendering, TheCurveHandsItsFitBackAndTellsItsBoxWhenItGoes)
{
    auto curve = MakeCurve<ZCurveFitRenderer>([](double x) { return x; });
    TestSupport::FakeGraphBundle* fit = fitBundle;
    curve.reset();
    EXPECT_TRUE(services.WasReleased(fit));
    EXPECT_EQ(box.renderersGone, 1);
    EXPECT_EQ(fit->DataBundleDeleted.Count(), 0u);
    EXPECT_EQ(fit->BundleDataChanged.Count(), 0u);
}

TEST_F(CurveFitRendering, TheLabelSitsAtTheCurvesPointNearestTheCentre)
{
    auto curve = MakeCurve<ZCurveFitRenderer>([](double x) { return x; });
    curve->resize(300, 250);
    // The pixel (x, 250 - x) of y = x nearest the centre (150, 125): x = 137.5, sampled every
    // 1.5 units.
    const QPointF label = curve->LabelPoint();
    EXPECT_NEAR(label.x(), 137.5, 1.0);
    EXPECT_NEAR(label.y(), label.x(), 1e-12);
    fitBundle->fitting = true;
    EXPECT_EQ(curve->AnchorPoint(), QPointF(150, 125));
    fitBundle->fitting = false;

    // Far from zero a two-hundredth of the axis is less than the spacing of the numbers there:
    // the label is still found, among the axis' own numbers.
    xAxis->SetRange(1e16, 1e16 + 64.0);
    yAxis->SetRange(1e16, 1e16 + 64.0);
    ASSERT_EQ(xAxis->GetMinimum(), 1e16);
    ASSERT_EQ(xAxis->GetMaximum(), 1e16 + 64.0);
    const QPointF far = curve->LabelPoint();
    EXPECT_GE(far.x(), 1e16);
    EXPECT_LE(far.x(), 1e16 + 64.0);
    EXPECT_EQ(far.y(), far.x());
}

} // namespace
} // namespace RenderSetTest
