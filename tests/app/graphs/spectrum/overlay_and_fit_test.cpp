// The dependent axis' quick-calc button, the reference-line and unknown-concentration overlays,
// the linear fit item's vocabulary and status texts, and the text notes' saved HTML.
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_quick_calc_button.h"
#include "app/graphs/spectrometer_text_edit.h"
#include "graph/tools/rich_text_limits.h"
#include "tests/app/graphs/spectrum/graph_fixture.h"

#include <QDomDocument>
#include <QTextDocument>

#include <cmath>
#include <limits>

namespace GraphTest {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

QVector<ZDataValue> Values(std::initializer_list<double> numbers)
{
    // Numbers go in unchecked, NaN included, so a test can hand a renderer values it has to
    // refuse.
    QVector<ZDataValue> values;
    for (double n : numbers)
        values.append(ZDataValue(n));
    return values;
}

// A plot area in a scene, with helpers that put an overlay on it and paint that overlay into an
// image. The tests then compare single pixels with the white background. The x axis starts at 300
// to 800, and tests that need other ranges set them before they paint.
class Overlays : public GraphFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        area = std::make_unique<SpectrometerPlotArea>(nullptr, nullptr, nullptr, true, true, false,
                                                      &layerer, 0);
        // The scene and the unique_ptr both refer to the area from here on. That works because a
        // QGraphicsItem takes itself out of its scene when it is destroyed.
        scene.addItem(area.get());
        area->resize(600.0, 400.0);
        // Laid out by hand after the resize, so that the data area has its final size before an
        // overlay asks an axis for pixels.
        area->LayoutDataArea();
        area->GetIndependentAxis()->SetRange(300.0, 800.0);
    }
    template <class Renderer>
    Renderer* Make()
    {
        auto* renderer = new Renderer(area->GetDataArea(), area->GetIndependentAxis(), area.get(),
                                      QStringLiteral("overlay"), ZDataValue(), Qt::black, 1.0,
                                      QFont(), &layerer);
        renderer->show();
        return renderer;
    }
    // The overlay alone painted on white, in its own coordinates.
    QImage Paint(QGraphicsWidget* overlay)
    {
        // The image is exactly as large as the overlay, so whatever is painted beyond its bounds
        // is lost. A mark centred on the left edge shows only its right half.
        QImage image(overlay->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        overlay->paint(&painter, nullptr, nullptr);
        return image;
    }
    QColor At(const QImage& image, double x, double y)
    {
        // The point must lie inside the image. Outside it Qt returns an invalid colour, which also
        // differs from white and would let a check for a painted pixel pass.
        return image.pixelColor(int(std::lround(x)), int(std::lround(y)));
    }
    double XPixel(double x) { return area->GetIndependentAxis()->ValueToPixel(x); }
    double YPixel(double y) { return area->GetLeftAxis(0)->ValueToPixel(y); }

    ZGraphVisualLayerer layerer;
    std::unique_ptr<SpectrometerPlotArea> area;
};

// --- Quick-calc button --------------------------------------------------------------------------

class QuickCalcButton : public Overlays {
protected:
    void Click(SpectrometerQuickCalcButtonWidget* button, Qt::MouseButton which)
    {
        // Press and release go straight to the button at its centre. No hover event is sent, so a
        // click must work without one.
        const QPointF centre = button->rect().center();
        TestSupport::SendSceneMouse(scene, button, QEvent::GraphicsSceneMousePress, centre, which,
                                    which);
        TestSupport::SendSceneMouse(scene, button, QEvent::GraphicsSceneMouseRelease, centre, which,
                                    Qt::NoButton);
    }
};

TEST_F(QuickCalcButton, LeftClicksCycleLnReciprocalNoneAndARightClickSendsNothing)
{
    auto* axis = dynamic_cast<SpectrometerLinearAxis*>(area->GetLeftAxis(0));
    ASSERT_NE(axis, nullptr);
    auto* button = new SpectrometerQuickCalcButtonWidget(axis, axis);
    // The axis has to know its button, since the tests check that a click changes the axis's type
    // and that restoring the axis changes the button's.
    axis->SetQuickCalcButton(button);
    EXPECT_EQ(button->objectName(), QStringLiteral("QuickCalcSelector"));
    EXPECT_EQ(button->size(), QSizeF(32, 32));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Cycle Through QuickCalcs"));
    QList<int> chosen;
    QObject::connect(button, &SpectrometerQuickCalcButtonWidget::SignalChooseQuickCalc,
                     [&](int type) { chosen << type; });
    // From a fresh button the clicks give 7 for ln, 4 for the reciprocal and 0 for none, which
    // closes the cycle.
    for (int expected : {7, 4, 0}) {
        Click(button, Qt::LeftButton);
        // Taking the entry out leaves the list empty for the next click. If one click sent the
        // signal twice, the spare entry would fail the next comparison, or the check for an empty
        // list after the loop.
        EXPECT_EQ(chosen.takeFirst(), expected);
        EXPECT_EQ(axis->GetQuickCalcType(), expected);
    }
    Click(button, Qt::RightButton);
    EXPECT_TRUE(chosen.isEmpty());
    // The right button must not leave the button looking pressed either.
    EXPECT_FALSE(button->IsPressed());
}

TEST_F(QuickCalcButton, ARestoredReciprocalResetsOnTheNextClickAndAMeasurementChangeResends)
{
    auto* axis = dynamic_cast<SpectrometerLinearAxis*>(area->GetLeftAxis(0));
    auto* button = new SpectrometerQuickCalcButtonWidget(axis, axis);
    axis->SetQuickCalcButton(button);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Axis"));
    // Saving first gives an element with everything the axis expects, of which only the type is
    // then changed to 4.
    axis->Save(element);
    element.setAttribute(QStringLiteral("LinearAxisQCType"), 4);
    axis->Restore(element);
    EXPECT_EQ(button->QuickCalcType(), 4);
    // Connected after the restore, so the list holds only what the click and the selector change
    // send.
    QList<int> chosen;
    QObject::connect(button, &SpectrometerQuickCalcButtonWidget::SignalChooseQuickCalc,
                     [&](int type) { chosen << type; });
    Click(button, Qt::LeftButton);
    // The restored type takes its normal place in the cycle: after 4 comes 0.
    EXPECT_EQ(chosen, QList<int>{0});
    ZDataToken token;
    // A change of measurement sends the current type once more without moving the cycle on, hence
    // a second 0 and not a 7.
    button->OnDataSelectorChanged(nullptr, token);
    EXPECT_EQ(chosen, (QList<int>{0, 0}));
}

TEST_F(QuickCalcButton, TheCircleIsFilledOnlyWhileHoveredAndPressed)
{
    auto* axis = dynamic_cast<SpectrometerLinearAxis*>(area->GetLeftAxis(0));
    auto* button = new SpectrometerQuickCalcButtonWidget(axis, nullptr);
    // Paints the button in its present state on white, so that two states can be compared as whole
    // images.
    auto paint = [&]() {
        QImage image(button->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        button->paint(&painter, nullptr, nullptr);
        return image;
    };
    const QImage idle = paint();
    TestSupport::SendSceneMouse(scene, button, QEvent::GraphicsSceneMousePress, QPointF(16, 16),
                                Qt::LeftButton, Qt::LeftButton);
    // Pressed but not hovered looks the same as idle. The press was sent without a hover event, so
    // only one of the two conditions holds.
    EXPECT_EQ(paint(), idle);
    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    scene.sendEvent(button, &enter);
    // Both flags are checked before painting, so that a lost event is not mistaken for a drawing
    // error.
    ASSERT_TRUE(button->IsHovered() && button->IsPressed());
    EXPECT_NE(paint(), idle);
    // No release has been sent, so the button is still pressed and only the hover ends. That alone
    // must take the fill away.
    scene.sendEvent(button, &leave);
    EXPECT_EQ(paint(), idle);
}

// --- Multi-value renderers ----------------------------------------------------------------------

TEST_F(Overlays, SetValuesKeepsTheUsablePairsAndTheWidgetSpansTheirXRange)
{
    auto* renderer = Make<SpecMultiValueRenderer>();
    // With no x there is no pair to keep, and SetValues says so by returning false.
    EXPECT_FALSE(renderer->SetValues({}, Values({1.0})));
    // The first x is NaN and the fifth y has no x. The pair of NaN and 1.0 is dropped as a whole
    // and 5.0 is left over, which keeps 2.0, 3.0 and 4.0 beside their own x values.
    QVector<ZDataValue> x = Values({NaN, 400.0, 650.0, 500.0});
    QVector<ZDataValue> y = Values({1.0, 2.0, 3.0, 4.0, 5.0});
    ASSERT_TRUE(renderer->SetValues(x, y));
    EXPECT_EQ(renderer->XValues(), (QVector<double>{400.0, 650.0, 500.0}));
    EXPECT_EQ(renderer->YValues(), (QVector<double>{2.0, 3.0, 4.0}));
    // The kept x values are not sorted, so the largest, 650, is in the middle. Taking the first
    // and last values as the limits would give 500 here.
    EXPECT_EQ(renderer->MinimumX(), 400.0);
    EXPECT_EQ(renderer->MaximumX(), 650.0);
    EXPECT_DOUBLE_EQ(renderer->geometry().left(), XPixel(400.0));
    EXPECT_DOUBLE_EQ(renderer->geometry().right(), XPixel(650.0));
    // Across, the widget covers only its values, but it takes the full height of the data area.
    EXPECT_DOUBLE_EQ(renderer->geometry().height(), area->GetDataArea()->rect().height());

    // Unusable values of every kind are left out.
    QVector<ZDataValue> odd = Values({410.0, 420.0, 430.0, 440.0});
    // Three ways to spoil a value: an imaginary kind, a real kind with a further header bit set,
    // and a cleared value. Only the untouched 410 remains.
    odd[1].header = ZDataValue::KindImaginary;
    odd[2].header = ZDataValue::KindReal | 0x10000000u;
    odd[3].Clear();
    ASSERT_TRUE(renderer->SetValues(odd, Values({1, 1, 1, 1})));
    EXPECT_EQ(renderer->XValues(), (QVector<double>{410.0}));
}

TEST_F(Overlays, ReferenceSticksRiseFromTheZeroLineAndAHeightOfOneReachesTheTop)
{
    area->GetLeftAxis(0)->SetRange(-0.5, 1.5);
    auto* renderer = Make<SpecReferenceSpectrumRenderer>();
    // The heights are shares of the room above the zero line and not axis values. A 1.0 drawn to
    // scale on this axis would end at three quarters of its height, yet the stick is expected to
    // reach the top.
    ASSERT_TRUE(renderer->SetValues(Values({400.0, 600.0}), Values({1.0, 0.5})));
    const QImage image = Paint(renderer);
    // The drawing room leaves a pixel at the top and the bottom; 0 is a quarter up the axis.
    const double top = 1.0;
    const double bottom = renderer->size().height() - 1.0;
    // The axis spans 2 units and 0 lies 0.5 above its lower end. In a room 200 pixels high the
    // zero line would be 50 above the bottom.
    const double zero = bottom - 0.5 * (bottom - top) / 2.0;
    // The first stick: from the top down to the zero line, nothing below it.
    EXPECT_NE(At(image, 0, top + 2), QColor(Qt::white));
    // The sample points stay a few pixels away from the computed ends, so that rounding and the
    // width of the line do not decide the result.
    EXPECT_NE(At(image, 0, zero - 2), QColor(Qt::white));
    EXPECT_EQ(At(image, 0, zero + 6), QColor(Qt::white));
    // The second reaches halfway between the zero line and the top.
    const double right = renderer->size().width() - 1.0;
    // With the same 200 pixels there are 150 above the zero line, so the stick of 0.5 ends 75
    // above it.
    const double half = zero - (zero - top) * 0.5;
    EXPECT_NE(At(image, right, half + 3), QColor(Qt::white));
    EXPECT_EQ(At(image, right, half - 4), QColor(Qt::white));
}

// A damaged document's opacity that is no number draws the sticks, opaque.
TEST_F(Overlays, AnOpacityThatIsNoNumberDrawsOpaque)
{
    area->GetLeftAxis(0)->SetRange(-0.5, 1.5);
    auto* renderer = Make<SpecReferenceSpectrumRenderer>();
    ASSERT_TRUE(renderer->SetValues(Values({400.0, 600.0}), Values({1.0, 0.5})));
    // NaN compares false with any limit, so a plain range check would not catch it.
    renderer->SetOpacity(NaN);
    const QImage image = Paint(renderer);
    // With these ranges the first stick reaches the top, so a point 3 pixels down lies on it
    // whenever it is drawn at all.
    EXPECT_NE(At(image, 0, 3.0), QColor(Qt::white));
}

struct MarkCase {
    // Tells how the error is meant: true for per cent of the predicted x, false for a plain
    // distance.
    bool relative;
    double error;
    SpecColorCodedPointsRenderer::Mark mark;
    QColor fill;
};

TEST_F(Overlays, ErrorsChooseCirclesSquaresAndCrossesWithTheirColours)
{
    using Mark = SpecColorCodedPointsRenderer::Mark;
    // The same size of error means different things in the two modes: 3.5 as a distance is already
    // a cross, while 7 per cent is still a square. An error that is not a number counts as the
    // worst case in both mark and colour.
    const MarkCase cases[] = {
        {true, 0.0, Mark::Circle, QColor(0, 255, 50)},
        {true, 7.0, Mark::Square, QColor(195, 195, 0)},
        {true, 12.0, Mark::Cross, QColor(255, 0, 50)},
        {true, NaN, Mark::Cross, QColor(255, 0, 50)},
        {false, 0.2, Mark::Circle, QColor(0, 204, 50)},
        {false, 1.0, Mark::Square, QColor(235, 235, 0)},
        {false, 3.5, Mark::Cross, QColor(255, 0, 50)},
    };
    for (const MarkCase& c : cases) {
        // A new, invalid colour in each pass, so a call that forgot to set it could not pass on
        // the colour of the case before.
        QColor fill;
        EXPECT_EQ(SpecColorCodedPointsRenderer::MarkForError(c.relative, c.error, fill), c.mark)
            << c.relative << " " << c.error;
        EXPECT_EQ(fill, c.fill) << c.relative << " " << c.error;
    }
}

TEST_F(Overlays, TheCalibrationLineGivesEachPointItsErrorAndCodingOffDrawsNothing)
{
    area->GetLeftAxis(0)->SetRange(0.0, 2.0);
    auto* renderer = Make<SpecColorCodedPointsRenderer>();
    ASSERT_TRUE(renderer->SetValues(Values({400.0, 500.0, 600.0}), Values({1.1, 1.07, 1.0})));
    // No calibration has been set yet, which is the state with coding off. Every pixel is checked,
    // so that a stray mark anywhere is found.
    const QImage off = Paint(renderer);
    for (int x = 0; x < off.width(); ++x)
        for (int y = 0; y < off.height(); ++y)
            ASSERT_EQ(off.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;

    // x values are the known concentrations, y the absorbances: y = 1.1 predicts x = 0.5 on
    // y = 2 x + 0.1, which the three points miss by 0, 7 and 12 per cent.
    ASSERT_TRUE(renderer->SetValues(Values({0.5, 0.465, 0.44}), Values({1.1, 1.1, 1.1})));
    // The slope is 2 and the intercept 0.1, so y = 1.1 predicts (1.1 - 0.1) / 2 = 0.5. The known
    // 0.465 is off by 0.035, and 0.035 / 0.5 is 7 per cent; 0.44 is off by 0.06, which is 12.
    renderer->SetCalibration(true, 2.0, 0.1);
    ASSERT_EQ(renderer->Errors().size(), 3);
    EXPECT_NEAR(renderer->Errors().at(0), 0.0, 1e-9);
    EXPECT_NEAR(renderer->Errors().at(1), 7.0, 1e-9);
    EXPECT_NEAR(renderer->Errors().at(2), 12.0, 1e-9);

    // Painted: the first point's circle in its green at the left end of the overlay.
    area->GetIndependentAxis()->SetRange(0.0, 1.0);
    // The values are given again once the axis has its new range. The first pair lies exactly on
    // the line, so its circle has the green of a zero error.
    renderer->SetValues(Values({0.5, 0.6, 0.7}), Values({1.1, 1.17, 1.3}));
    renderer->SetCalibration(true, 2.0, 0.1);
    const QImage on = Paint(renderer);
    const double height = renderer->size().height() - 2.0;
    // The axis runs from 0 to 2, so 1.1 lies 55 per cent of the way up. In a drawing room of 200
    // pixels that is 1 + 200 - 110 = 91 from the top, counting the one pixel left free there.
    const double y = 1.0 + height - 1.1 * height / 2.0;
    // The first point has the smallest x and so sits on the overlay's left edge. Column 0 goes
    // through the middle of its circle.
    const QColor centre = At(on, 0, y);
    EXPECT_EQ(centre, QColor(0, 255, 50));
}

TEST_F(Overlays, NoPredictionAndANegativeOneStayWithinTheirMarks)
{
    auto* renderer = Make<SpecColorCodedPointsRenderer>();
    // y = c gives a predicted x of 0: no closeness can be stated. y below c predicts a negative
    // x (-0.5 here) whose error is measured against its size: 10 per cent, a square.
    ASSERT_TRUE(renderer->SetValues(Values({0.5, -0.45}), Values({0.1, -0.9})));
    // The first y equals the intercept and predicts 0, which leaves nothing to divide by. The
    // second gives (-0.9 - 0.1) / 2 = -0.5, and -0.45 is 0.05 away from it: 10 per cent of 0.5.
    // Without taking the size, the error would come out negative.
    renderer->SetCalibration(true, 2.0, 0.1);
    ASSERT_EQ(renderer->Errors().size(), 2);
    EXPECT_TRUE(std::isnan(renderer->Errors().at(0)));
    EXPECT_NEAR(renderer->Errors().at(1), 10.0, 1e-9);
    QColor fill;
    // The missing error is passed on as it is, and the mark for it is the cross and not the circle
    // of a perfect point.
    EXPECT_EQ(SpecColorCodedPointsRenderer::MarkForError(true, renderer->Errors().at(0), fill),
              SpecColorCodedPointsRenderer::Mark::Cross);
    EXPECT_EQ(SpecColorCodedPointsRenderer::MarkForError(true, renderer->Errors().at(1), fill),
              SpecColorCodedPointsRenderer::Mark::Square);
}

TEST_F(Overlays, AbsoluteModeMeasuresTheDistanceFromTheIntercept)
{
    auto* renderer = Make<SpecColorCodedPointsRenderer>();
    ASSERT_TRUE(renderer->SetValues(Values({1.0, 2.0}), Values({0.2, 1.0})));
    // A slope of 0 cannot be solved for x, so the errors here are the distances of the y values
    // from the intercept. With an intercept of 0 they are the y values themselves.
    renderer->SetCalibration(true, 0.0, 0.0);
    EXPECT_EQ(renderer->Errors(), (QVector<double>{0.2, 1.0}));
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    EXPECT_EQ(renderer->GetRange(minX, maxX, minY, maxY), 2);
    // The limits come back through the arguments as smallest and largest x, then smallest and
    // largest y.
    EXPECT_EQ(QVector<double>({minX, maxX, minY, maxY}), (QVector<double>{1.0, 2.0, 0.2, 1.0}));
}

// A view repaints an item where its bounding rect says it paints: a mark partly outside it is
// drawn as a sliver until something else repaints there (a lone unknown's point, whose overlay
// spans no width, most of all).
TEST_F(Overlays, EveryMarkIsPaintedWithinTheRectThatAnUpdateRepaints)
{
    area->GetIndependentAxis()->SetRange(0.0, 1.0);
    area->GetLeftAxis(0)->SetRange(0.0, 2.0);
    struct Case {
        const char* what;
        QVector<ZDataValue> x;
        QVector<ZDataValue> y;
    };
    // On y = 2 x + 0.1: a point on the line (circle), 7 % off (square), 12 % off (cross).
    const Case cases[] = {
        {"one point on the line", Values({0.5}), Values({1.1})},
        {"one point far off", Values({0.44}), Values({1.1})},
        {"two ends", Values({0.465, 0.6}), Values({1.1, 1.3})},
    };
    // One renderer serves all the cases, so its bounding rect has to follow each new set of values
    // and not stay at the size of an earlier one.
    auto* renderer = Make<SpecColorCodedPointsRenderer>();
    constexpr int kMargin = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(renderer->SetValues(c.x, c.y));
        renderer->SetCalibration(true, 2.0, 0.1);
        // The image has a border of 20 pixels on each side, so that paint falling outside the
        // overlay is seen and not cut off. A lone point spans no width and still gets an image 40
        // pixels wide.
        const QSize size = renderer->size().toSize() + QSize(2 * kMargin, 2 * kMargin);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The painter lives in its own block, so that it has finished with the image before
            // the pixels are read.
            QPainter painter(&image);
            painter.translate(kMargin, kMargin);
            renderer->paint(&painter, nullptr, nullptr);
        }
        const QRectF repainted = renderer->boundingRect();
        int painted = 0;
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px) {
                if (image.pixelColor(px, py) == QColor(Qt::white))
                    continue;
                ++painted;
                // Back from image to overlay coordinates, taking the middle of the pixel: pixel
                // 20, 20 is the point 0.5, 0.5 of the overlay.
                const QPointF at(px - kMargin + 0.5, py - kMargin + 0.5);
                ASSERT_TRUE(repainted.contains(at))
                    << at.x() << ", " << at.y() << " outside " << repainted.width() << " x "
                    << repainted.height() << " at " << repainted.x() << ", " << repainted.y();
            }
        // If nothing had been painted the loop would have found no pixel outside the rect. This
        // makes sure that there was a mark to judge.
        EXPECT_GT(painted, 50);
    }
}

// Third values as a third data set shorter than the pairs leaves them.
class ShortThirdRenderer : public SpecColorCodedPointsRenderer {
public:
    using SpecColorCodedPointsRenderer::SpecColorCodedPointsRenderer;
    // Writes the member directly, because a length that differs from the pairs is just what the
    // test needs.
    void SetThird(const QVector<double>& values) { m_third = values; }
};

TEST_F(Overlays, AShorterThirdSetEndsTheErrorsAndTheMarksWhereItEnds)
{
    area->GetLeftAxis(0)->SetRange(0.0, 2.0);
    area->GetIndependentAxis()->SetRange(0.0, 1.0);
    auto* renderer = Make<ShortThirdRenderer>();
    ASSERT_TRUE(renderer->SetValues(Values({0.5, 0.6, 0.7}), Values({1.1, 1.1, 1.1})));
    // Set between the two calls, since SetCalibration is what works out the errors and has to find
    // the short set in place.
    renderer->SetThird({1.1});
    renderer->SetCalibration(true, 2.0, 0.1);
    // Three pairs but one third value: the errors end with the shortest list, so a loop over the
    // errors must not assume one for every pair.
    ASSERT_EQ(renderer->Errors().size(), 1);
    EXPECT_NEAR(renderer->Errors().at(0), 0.0, 1e-9);
    // Only the first point has a mark.
    const QImage image = Paint(renderer);
    const double height = renderer->size().height() - 2.0;
    const double y = 1.0 + height - 1.1 * height / 2.0;
    EXPECT_EQ(At(image, 0, y), QColor(0, 255, 50));
    // The last point lies on the right edge at the same height. Judged by its own values it would
    // be 40 per cent off and show a cross there, so a white pixel means that it was skipped.
    EXPECT_EQ(At(image, renderer->size().width() - 1.0, y), QColor(Qt::white));
}

// --- Linear fit ---------------------------------------------------------------------------------

struct FitVocabularyCase {
    int type;
    // The short names of the results in the order the fit lists them, empty for a type that has
    // none.
    QStringList results;
};

TEST_F(Overlays, TheLinearFitNamesSlopeFirstAndListsResultsOnlyForStraightLines)
{
    // Types 1 and 21 both count as straight lines and list the same results, while type 2 lists
    // none. The name, the expression and the two parameters are the same for all three.
    const FitVocabularyCase cases[] = {
        {1, {QStringLiteral("r"), QStringLiteral("MSE"), QStringLiteral("RMSE")}},
        {21, {QStringLiteral("r"), QStringLiteral("MSE"), QStringLiteral("RMSE")}},
        {2, {}},
    };
    for (const FitVocabularyCase& c : cases) {
        SpecLinearCurveFit fit(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               c.type, false);
        EXPECT_EQ(fit.GetCurveFitName(), QStringLiteral("Linear"));
        EXPECT_EQ(fit.GetCurveFitExpression(), QStringLiteral("mx+b"));
        ASSERT_EQ(fit.GetParameterCount(), 2) << c.type;
        EXPECT_EQ(fit.GetParameterAbbreviation(0), QStringLiteral("m"));
        EXPECT_EQ(fit.GetParameterDescription(0), QStringLiteral("Slope"));
        EXPECT_EQ(fit.GetParameterAbbreviation(1), QStringLiteral("b"));
        // The order shown and the order in the model are opposite: the slope comes first for the
        // user but is number 1 in the model, and the intercept is number 0. Code that passes an
        // index between the two must go through modelIndex.
        EXPECT_EQ(fit.GetParameterDescriptions().at(0).modelIndex, 1);
        EXPECT_EQ(fit.GetParameterDescriptions().at(1).modelIndex, 0);
        QStringList results;
        for (int i = 0; i < fit.GetResultCount(); ++i)
            results << fit.GetResultAbbreviation(i);
        EXPECT_EQ(results, c.results) << c.type;
        // Built without a plot area, the fit makes no box, so callers must be ready for null here.
        EXPECT_EQ(fit.Annotation(), nullptr);
    }
}

TEST_F(Overlays, TheRestoredFitNameIsTheCurrentLanguagesAndASuppressedFitStaysHidden)
{
    SpecLinearCurveFit fit(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                           false);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Fit"));
    fit.Save(element);
    SpecLinearCurveFit restored(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                                true);
    // The element comes from a different fit object, so whatever the restored one knows of that
    // fit it has read from there.
    restored.Restore(element);
    EXPECT_EQ(restored.GetCurveFitName(), QStringLiteral("Linear"));
    // A restored fit that has not run again must not greet the user with a failure text.
    EXPECT_TRUE(restored.GetStatusText().isEmpty());

    fit.SetDisplaySuppressed(true);
    fit.SetCurveFitVisible(true);
    // Suppression outranks the later request to be visible, and the fit itself reports that it is
    // hidden.
    EXPECT_FALSE(fit.IsCurveFitVisible());
}

// --- Text box -----------------------------------------------------------------------------------

TEST_F(Overlays, TheTextBoxKeepsItsHtmlAndReadsTheFirstSavedElement)
{
    SpectrometerTextEdit edit(nullptr);
    edit.SetHtml(QStringLiteral("<b>H</b>&#945; line"));
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("Note"));
    edit.SaveContent(parent);
    edit.SetPlainText(QStringLiteral("second"));
    // Saving adds an element and does not replace one that is already there. The parent now holds
    // the Greek letter's note first and the plain one second.
    edit.SaveContent(parent);
    EXPECT_EQ(parent.elementsByTagName(QStringLiteral("SpectrometerTextEdit")).size(), 2);

    SpectrometerTextEdit loaded(nullptr);
    loaded.LoadContent(parent);
    // Qt writes bold text back as a font weight in a style and not as the tag it came from, so the
    // test looks for the weight.
    EXPECT_TRUE(loaded.Html().contains(QStringLiteral("font-weight:600")));
    // The numeric entity 945 is the letter with code 0x03B1, so it must arrive as one character
    // and not as its spelling.
    EXPECT_TRUE(loaded.TextCursor().document()->toPlainText().contains(QChar(0x03B1)));

    // An element without a saved text empties the box. Keeping the previous note would show one
    // document's words in another.
    loaded.LoadContent(document.createElement(QStringLiteral("Empty")));
    EXPECT_TRUE(loaded.TextCursor().document()->toPlainText().isEmpty());
}

// Legal HTML that Qt would build otherwise than written (a list item left open) is shown without
// its formatting, and the next save keeps its words.
TEST_F(Overlays, ATextBoxWhoseHtmlIsRefusedKeepsItsWordsThroughSave)
{
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Note"));
    QDomElement box = document.createElement(QStringLiteral("SpectrometerTextEdit"));
    box.setAttribute(QStringLiteral("HTML"),
                     QStringLiteral("<p>x<br>keep</p><ul><li>one<li>two</ul>"));
    saved.appendChild(box);
    // The line break, the end of the paragraph and each list item all give a line of their own, so
    // no two words run together.
    const QString words = QStringLiteral("x\nkeep\none\ntwo");

    SpectrometerTextEdit opened(nullptr);
    opened.LoadContent(saved);
    EXPECT_EQ(opened.TextCursor().document()->toPlainText(), words);
    QDomElement resaved = document.createElement(QStringLiteral("Note"));
    // The second box loads what the first one saved. This shows that the words survive in the
    // saved form and not only on the screen.
    opened.SaveContent(resaved);
    SpectrometerTextEdit reopened(nullptr);
    reopened.LoadContent(resaved);
    EXPECT_EQ(reopened.TextCursor().document()->toPlainText(), words);
}

// A note whose words are too many to lay out in reasonable time is shown cut and saved whole:
// through any number of opens and saves it is the text it came as.
TEST_F(Overlays, ATextBoxTooLongToShowWholeIsSavedWhole)
{
    QString words;
    // Twice the limit makes certain that the text is cut when shown, whatever the limit is set to.
    while (words.size() <= 2 * RichTextLimits::MostCharacters)
        words += QStringLiteral("lorem ipsum dolor sit amet ");
    const QString html = QStringLiteral("<p>") + words + QStringLiteral(" END</p>");
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Note"));
    QDomElement box = document.createElement(QStringLiteral("SpectrometerTextEdit"));
    box.setAttribute(QStringLiteral("HTML"), html);
    saved.appendChild(box);
    // Two rounds, because the second opens what the first saved. A loss that happens only when an
    // already saved note is saved again would show up there.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SpectrometerTextEdit opened(nullptr);
        opened.LoadContent(saved);
        // Qt counts the closing paragraph mark as a character too, so the limit needs a little
        // room above it.
        EXPECT_LE(opened.TextCursor().document()->characterCount(),
                  RichTextLimits::MostCharacters + 2);
        QDomElement resaved = document.createElement(QStringLiteral("Note"));
        opened.SaveContent(resaved);
        // The whole attribute is compared, so the saved text must be the original HTML and not the
        // shortened document written out again.
        EXPECT_EQ(resaved.firstChildElement(QStringLiteral("SpectrometerTextEdit"))
                      .attribute(QStringLiteral("HTML")),
                  html);
        // Only the handle moves on to the new element, which makes this round's output the next
        // round's input.
        saved = resaved;
    }
}

} // namespace
} // namespace GraphTest
