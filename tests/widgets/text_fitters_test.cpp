// Fitting a label's font to its rectangle and its rectangle to its text, measured with the
// font's own metrics on a label that records what the fitters change.
#include "widgets/text_fitters.h"

#include <gtest/gtest.h>

namespace {

// The tests give a fitter a label, let it run once or more, and compare the label's font or
// rectangle with sizes measured separately through GetTextBoundingRect(). FittedLabel is the owner
// that both fitters work on: they read its font, rectangle, text and switches through the getters
// and write back through two setters that count their calls. A count of zero therefore shows that
// a fitter decided to change nothing, which the final values alone could not show. The font fitter
// changes only the font to suit the rectangle, the box fitter only the rectangle to suit the text.
constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop;
const QString kText = QStringLiteral("Absorbance 405 nm");

class FittedLabel : public ITextFitOwner {
public:
    QFont ElementFont() const override { return font; }
    // Counts every call, even one that sets the same font again.
    void SetElementFont(const QFont& value) override
    {
        font = value;
        ++fontChanges;
    }
    QRectF ElementRect() const override { return rect; }
    void SetElementGeometry(const QRectF& value) override
    {
        rect = value;
        ++geometryChanges;
    }
    QString ElementText() const override { return text; }
    bool WidthFollowsText() const override { return widthFollows; }
    bool HeightFollowsText() const override { return heightFollows; }
    // The margin is added on all four sides, so with the default of 2 the result is 4 wider and 4
    // higher than the bare text. A range that ends before it starts gives an empty rectangle.
    QRectF TextRangeRect(int from, int to) const override
    {
        if (to < from)
            return QRectF();
        return GetTextBoundingRect(font, text, from, to, kFlags, rect)
            .adjusted(-margin, -margin, margin, margin);
    }

    QFont font = Font(20);
    QRectF rect;
    QString text = kText;
    bool widthFollows = false;
    bool heightFollows = false;
    double margin = 2;
    int fontChanges = 0;
    int geometryChanges = 0;

    // Sized in pixels because the tests read pixelSize(), which Qt reports as -1 for a font sized
    // in points.
    static QFont Font(int pixels)
    {
        QFont value(QStringLiteral("DejaVu Sans"));
        value.setPixelSize(pixels);
        return value;
    }
};

QRectF TextRectAt(int pixels, const QRectF& bounds)
{
    return GetTextBoundingRect(FittedLabel::Font(pixels), kText, kFlags, bounds);
}

// The whole text rectangle has to lie inside the bounds, so its position counts as well as its
// size.
bool FitsAt(int pixels, const QRectF& bounds)
{
    return bounds.contains(TextRectAt(pixels, bounds));
}

TEST(TextFontFitter, ATextWithinAFewPerMilleOfTheLabelKeepsItsFont)
{
    FittedLabel label;
    const QRectF text = TextRectAt(20, QRectF(0, 0, 1000, 1000));
    // The label is about 0.3 percent too small: a text 300 wide gets a label of about 299.1.
    // Fitting strictly would shrink the font, but this little is tolerated.
    label.rect = QRectF(0, 0, text.width() / 1.003, text.height() / 1.003);
    ZTextFontFitter(&label).Fit(kText, kFlags);
    EXPECT_EQ(label.fontChanges, 0);
    EXPECT_EQ(label.font.pixelSize(), 20);
}

TEST(TextFontFitter, TheFontEndsAtTheLargestSizeWhoseTextFits)
{
    struct Case {
        const char* name;
        double widthFactor;
        double heightFactor;
    };
    // Twice as large: the size doubles and then grows pixel by pixel; slightly too wide at the
    // scaled size: the size shrinks to the first that fits.
    const Case cases[] = {
        {"twice", 2, 2}, {"wide", 3.1, 1.5}, {"narrow", 0.97, 4}, {"half", 0.5, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FittedLabel label;
        const QRectF text = TextRectAt(20, QRectF(0, 0, 1000, 1000));
        // The tighter side decides: "wide" has room for 3.1 times the width but only 1.5 times the
        // height, which puts the size near 20 * 1.5 = 30 pixels. The corner away from the origin
        // checks that the position is taken into account.
        label.rect = QRectF(3, 4, text.width() * c.widthFactor, text.height() * c.heightFactor);
        ZTextFontFitter(&label).Fit(kText, kFlags);
        const int size = label.font.pixelSize();
        EXPECT_TRUE(FitsAt(size, label.rect)) << size;
        // Together with the line above this pins the size exactly: it fits, and one pixel more
        // does not.
        EXPECT_FALSE(FitsAt(size + 1, label.rect)) << size;
        EXPECT_EQ(label.font.family(), QStringLiteral("DejaVu Sans"));
    }
}

TEST(TextFontFitter, SizesStayBetweenOneAndFiveHundredPixels)
{
    FittedLabel label;
    label.rect = QRectF(0, 0, 20000, 20000);
    ZTextFontFitter(&label).Fit(kText, kFlags);
    EXPECT_EQ(label.font.pixelSize(), 500);

    // The same label goes on from 500 pixels, so the fitter has to come all the way down.
    label.rect = QRectF(0, 0, 2, 1);
    ZTextFontFitter(&label).Fit(kText, kFlags);
    EXPECT_EQ(label.font.pixelSize(), 1);
    // The lower limit wins over fitting: at 1 pixel the text still sticks out, and the fitter
    // stops there.
    EXPECT_FALSE(FitsAt(1, label.rect));
}

TEST(TextFontFitter, NothingHappensWithoutTextLabelOrRoom)
{
    FittedLabel label;
    label.rect = QRectF(0, 0, 400, 300);
    ZTextFontFitter(&label).Fit(QString(), kFlags);
    label.rect = QRectF(0, 0, 0, 300);
    ZTextFontFitter(&label).Fit(kText, kFlags);
    ZTextFontFitter(nullptr).Fit(kText, kFlags);
    // Covers the empty text and the label without width; the call with a null owner only has to
    // return.
    EXPECT_EQ(label.fontChanges, 0);
    EXPECT_EQ(ZTextFontFitter(nullptr).CurrentPixelSize(), 0);
}

TEST(TextBoxFitter, TheLabelTakesItsTextsSizeWhereItsSwitchesSaySo)
{
    struct Case {
        bool widthFollows;
        bool heightFollows;
        bool followSwitches;
        bool widthFromText;
        bool heightFromText;
    };
    // The last row turns followSwitches off: both sides then follow the text although both of the
    // label's own switches are off.
    const Case cases[] = {
        {true, true, true, true, true},    {true, false, true, true, false},
        {false, true, true, false, true},  {false, false, true, false, false},
        {false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widthFollows << c.heightFollows << c.followSwitches);
        FittedLabel label;
        label.rect = QRectF(10.7, 20.3, 500, 300);
        label.widthFollows = c.widthFollows;
        label.heightFollows = c.heightFollows;
        // Measured before the fit, because the fit replaces the rectangle that the measurement
        // uses as its bounds.
        const QRectF text = label.TextRangeRect(0, kText.size());
        ZTextBoxFitter(&label).Fit(c.followSwitches);
        // The corner loses its fraction instead of being rounded: 10.7 becomes 10, not 11.
        EXPECT_EQ(label.rect.topLeft(), QPointF(10, 20));
        EXPECT_DOUBLE_EQ(label.rect.width(), c.widthFromText ? text.width() : 500);
        EXPECT_DOUBLE_EQ(label.rect.height(), c.heightFromText ? text.height() : 300);
    }
}

TEST(TextBoxFitter, ALabelThatAlreadyFitsOrHasATinyFontIsLeftAlone)
{
    FittedLabel label;
    label.widthFollows = label.heightFollows = true;
    label.rect = QRectF(5, 6, 400, 300);
    // The first rectangle only gives the measurement its bounds; this one has exactly the text's
    // size and a whole-numbered corner, so nothing is left to change.
    label.rect = QRectF(QPointF(5, 6), label.TextRangeRect(0, kText.size()).size());
    ZTextBoxFitter(&label).Fit(true);
    EXPECT_EQ(label.geometryChanges, 0);

    // A 2 pixel font is too small for the fitter to act on and a 3 pixel one is enough, so with
    // the same oversized label the count goes from 0 to 1.
    label.font = FittedLabel::Font(2);
    label.rect = QRectF(0, 0, 400, 300);
    ZTextBoxFitter(&label).Fit(true);
    EXPECT_EQ(label.geometryChanges, 0);
    label.font = FittedLabel::Font(3);
    ZTextBoxFitter(&label).Fit(true);
    EXPECT_EQ(label.geometryChanges, 1);
}

} // namespace
