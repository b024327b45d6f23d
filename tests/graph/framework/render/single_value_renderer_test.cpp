// The single-value marker on a plot area's data area: its name and label, where it stands along
// its axis (infinite and missing values included), the soft band, an axis that goes first, and
// the line it paints at the value.
#include "graph/framework/render/single_value_renderer.h"

#include "datasheets/datasheet_strings.h"
#include "foundation/number_formatter.h"
#include "foundation/number_symbols.h"
#include "tests/graph/framework/plotarea/plot_area_fixture.h"

#include <QGuiApplication>

#include <cmath>
#include <limits>

namespace PlotAreaTest {
namespace {

// Places stand-alone markers on a plot area with two dependent axes running from -10 to 10 and an
// independent one from 0 to 100, then compares label, geometry and painted pixels with the axes'
// own conversions. Make builds each marker and brings it up to date, label before geometry, since
// the size depends on the label's rectangle. The kind number selects the default name, the
// placement and which edge of the widget lies on the value. Markers are locals of the tests, so
// they are gone before the fixture's plot area.
class SingleValueMarker : public PlotAreaFixture {
protected:
    void SetUp() override
    {
        PlotAreaFixture::SetUp();
        left = AddAxis(0);
        right = AddAxis(1);
        left->SetRange(-10.0, 10.0);
        right->SetRange(-10.0, 10.0);
        plotArea->GetIndependentAxis()->SetRange(0.0, 100.0);
        // Grid lines would cross the pixels that the painting test expects to be white.
        plotArea->GetDataArea()->SetShowMajorDivisions(false);
        plotArea->GetDataArea()->SetShowMinorDivisions(false);
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels rather than points keeps label heights independent of the screen's
        // resolution.
        font.setPixelSize(10);
        labelFont = font;
    }
    std::unique_ptr<ZSingleValueRenderer> Make(ZLinearAxis* axis, double value, int kind,
                                               const QString& name = QString())
    {
        auto marker = std::make_unique<ZSingleValueRenderer>(
            plotArea->GetDataArea(), nullptr, axis, plotArea.get(), name, ZDataValue(value),
            TestUnits::Celsius, kind, QColor(Qt::red), 1.0, labelFont);
        // The label comes first: UpdateGeometry needs the LabelRect it leaves behind.
        marker->UpdateLabel();
        marker->UpdateGeometry();
        return marker;
    }

    ZLinearAxis* left = nullptr;
    ZLinearAxis* right = nullptr;
    QFont labelFont;
};

TEST_F(SingleValueMarker, NamesAndLabels)
{
    // With an empty name the kind supplies one. Kind 7 has no default, so its name stays empty.
    EXPECT_EQ(Make(left, 1.0, 2)->Name, QStringLiteral("Upper Limit"));
    EXPECT_EQ(Make(left, 1.0, 0)->Name, QStringLiteral("Hard Threshold"));
    EXPECT_TRUE(Make(left, 1.0, 7)->Name.isEmpty());

    auto marker = Make(left, 3.5, 1, QStringLiteral("Mean"));
    // Formatted by the marker's own formatter, so the expected text does not depend on its digit
    // settings.
    const QString number = marker->ValueFormatter.FormatValue(3.5);
    EXPECT_EQ(marker->LabelText, QStringLiteral("SVR Mean: %1").arg(number));
    marker->SetShowUnit(true);
    EXPECT_EQ(marker->LabelText,
              QStringLiteral("SVR Mean: %1 %2")
                  .arg(number, ZDatasheetStrings::Instance().UnitName(TestUnits::Celsius)));

    // Numbers read left to right in a right-to-left layout. The test program reads no
    // language: the signs are given here.
    const ZNumberSymbolTexts saved = ZNumberSymbols::Current();
    ZNumberSymbolTexts signs = saved;
    signs.minusSign = QStringLiteral("-");
    ZNumberFormatter::SetSymbolTexts(signs);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    marker->SetShowUnit(false);
    // SetValue rebuilds the label itself. After the direction is switched back, UpdateLabel is
    // called by hand.
    marker->SetValue(ZDataValue(-3.0));
    const QString rightToLeft = marker->LabelText;
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    marker->UpdateLabel();
    const QString leftToRight = marker->LabelText;
    ZNumberFormatter::SetSymbolTexts(saved);
    // U+200E, the left-to-right mark, goes directly before the minus sign and keeps it in front of
    // the digits.
    EXPECT_TRUE(rightToLeft.startsWith(QStringLiteral("SVR Mean: ") + QChar(0x200E) + '-'))
        << rightToLeft;
    EXPECT_TRUE(leftToRight.startsWith(QStringLiteral("SVR Mean: -"))) << leftToRight;
}

TEST_F(SingleValueMarker, PlacementFollowsTheAxisSideAndTheKind)
{
    struct Case {
        bool horizontal;
        bool farSide;
        int kind;
        int placement;
    };
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    // Placement depends on axis and kind together: kind 0 gives 4 on the left axis but 1 on the
    // horizontal one, and kind 2 gives 1 and 4.
    const Case cases[] = {{false, false, 0, 4}, {false, true, 1, 3}, {false, false, 2, 1},
                          {false, true, 3, 2},  {true, false, 0, 1}, {true, true, 1, 2},
                          {true, false, 2, 4},  {true, false, 3, 3}};
    for (const Case& c : cases) {
        ZLinearAxis* axis = c.horizontal ? independent : c.farSide ? right : left;
        // Cleared for the vertical cases too, so a flag set by one case cannot leak into the next.
        independent->SetRightSide(c.farSide && c.horizontal);
        EXPECT_EQ(Make(axis, 2.0, c.kind)->Placement, c.placement)
            << c.horizontal << c.farSide << c.kind;
    }
    independent->SetRightSide(false);
}

TEST_F(SingleValueMarker, TheWidgetStandsAtTheValueAndInsideTheRangeForOthers)
{
    // Pixels grow downwards. Kind 2 has its top edge on the value, kind 3 its bottom edge, and
    // kind 0 is centred on it.
    const double p = left->ValueToPixel(4.0);
    auto upper = Make(left, 4.0, 2);
    EXPECT_DOUBLE_EQ(upper->geometry().top(), p);
    EXPECT_DOUBLE_EQ(upper->geometry().width(), plotArea->GetDataArea()->rect().width());
    auto lower = Make(left, 4.0, 3);
    EXPECT_DOUBLE_EQ(lower->geometry().bottom(), p);
    auto hard = Make(left, 4.0, 0);
    EXPECT_DOUBLE_EQ(hard->geometry().center().y(), p);
    EXPECT_DOUBLE_EQ(hard->geometry().height(),
                     std::max(2.0 * hard->LabelRect.height(), hard->ArrowHead.length));

    // +infinity one label height inside the maximum; -infinity and NaN half a height inside
    // the minimum.
    const double inf = std::numeric_limits<double>::infinity();
    auto top = Make(left, inf, 2);
    // Insets are cut to whole pixels, and the half is taken before the cut: a label 13 high gives
    // 13 at the top and 6 at the bottom.
    const int height = int(top->LabelRect.height());
    EXPECT_NEAR(top->geometry().top(), left->ValueToPixel(10.0) + height, 1e-9);
    for (const double value : {-inf, std::nan("")}) {
        auto bottom = Make(left, value, 2);
        EXPECT_NEAR(bottom->geometry().top(),
                    left->ValueToPixel(-10.0) - int(bottom->LabelRect.height() / 2.0), 1e-9);
    }

    // A soft threshold without band values keeps its 20 + 20 pixels.
    auto soft = Make(left, 0.0, 1);
    EXPECT_DOUBLE_EQ(soft->BandPixels, 40.0);
    EXPECT_DOUBLE_EQ(soft->geometry().height(), std::max(40.0, 2.0 * soft->LabelRect.height()));
    soft->SetBandHalfWidth(5.0);
    // The half width counts on both sides, so 5 covers 10 of the axis's 20 units, half its length.
    // The setter updates BandPixels at once.
    EXPECT_DOUBLE_EQ(soft->BandPixels, 2.0 * left->ValueSpanToPixels(5.0));

    // On the horizontal axis the widget is as wide as the label and the barbs need.
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    auto vertical = Make(independent, 50.0, 0);
    EXPECT_DOUBLE_EQ(vertical->geometry().center().x(), independent->ValueToPixel(50.0));
    // The label's width plus 2.25 barb half widths: a half width of 4 would add 9 pixels.
    EXPECT_DOUBLE_EQ(vertical->geometry().width(),
                     vertical->LabelRect.width() + 2.25 * vertical->ArrowHead.barbHalfWidth);
}

TEST_F(SingleValueMarker, AnAxisThatGoesFirstIsForgotten)
{
    auto marker = Make(right, 2.0, 0);
    const QRectF placed = marker->geometry();
    // Detaching hands the axis over to the caller, which deletes it. The fixture's right pointer
    // must not be used after this.
    delete plotArea->DetachDependentAxis(plotArea->FindAxisUsage(right));
    EXPECT_EQ(marker->GetAxis(), nullptr);
    // Without an axis there is nothing to convert -5 with, so the value is accepted and the marker
    // stays where it was.
    marker->SetValue(ZDataValue(-5.0));
    EXPECT_EQ(marker->geometry(), placed);
}

TEST_F(SingleValueMarker, TheLineIsPaintedAtTheValuesPixel)
{
    auto marker = Make(left, 4.0, 0, QStringLiteral("Limit"));
    const QPointF origin = plotArea->GetDataArea()->geometry().topLeft();
    // ValueToPixel counts from the data area's top edge, so the area's origin is added to reach
    // image coordinates.
    const int row = int(origin.y() + left->ValueToPixel(4.0));
    const QImage image = Render();
    // The line colour: red at alpha 200 over white.
    const QColor line = image.pixelColor(int(origin.x()) + 200, row + 1);
    EXPECT_EQ(line.red(), 255);
    EXPECT_LT(line.green(), 80);
    EXPECT_LT(line.blue(), 80);
    EXPECT_EQ(image.pixelColor(int(origin.x()) + 200, row + 12), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(int(origin.x()) + 200, row - 10), QColor(Qt::white));

    // The label in black, above the line next to the arrow.
    int dark = 0;
    for (int y = row - 20; y < row + 20; ++y) {
        for (int x = int(origin.x()); x < int(origin.x()) + 80; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The line keeps red at 255, so its pixels are not counted as label text.
            dark += pixel.red() < 100 && pixel.green() < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 10);

    // An inactive marker takes the inactive colour.
    marker->ColorChoiceStrategy = 1;
    // Setting the field notifies nobody, so the change handler is called by hand before rendering
    // again.
    marker->Active = false;
    marker->OnActiveChanged();
    const QColor faded = Render().pixelColor(int(origin.x()) + 200, row + 1);
    EXPECT_GT(faded.green(), line.green());
}

} // namespace
} // namespace PlotAreaTest
