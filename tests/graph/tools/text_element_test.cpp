// The text label: its defaults, where a string lies in it, its size hints and its drawing.
#include "foundation/locale_settings.h"
#include "graph/tools/text_element.h"
#include "tests/support/fixed_system_locale.h"
#include "tests/support/qt_print.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <gtest/gtest.h>

namespace {

// Each test builds a ZTextElement on its own, outside a scene, and sets its expectations from
// plain numbers or from QFontMetricsF on the element's own font, so that they hold whichever font
// is installed. Text, font, alignment and the fit switches are the inputs; measured rectangles,
// geometry and pixel size show what they led to. The fitting tests rely on order: a setter may
// only store its value until a resize or a call to a fitter acts on it. The digit tests at the end
// also change the process-wide ZLocaleSettings, which their fixture has to put back.
TEST(TextElement, StartsCentredWithAMarginOfTwoAtTwelvePixels)
{
    ZTextElement element(QStringLiteral("ABC"));
    EXPECT_EQ(element.font().pixelSize(), 12);
    EXPECT_EQ(element.alignment, Qt::Alignment(Qt::AlignCenter));
    EXPECT_EQ(element.margin, 2.0);
    EXPECT_EQ(element.colour, QColor(Qt::black));
    EXPECT_FALSE(element.boxVisible);
    EXPECT_FALSE(element.underline);
    EXPECT_FALSE(element.IsFitFontToRect());
    EXPECT_TRUE(element.IsAutoHeight());
    EXPECT_TRUE(element.IsAutoWidth());
    EXPECT_EQ(element.Text(), QStringLiteral("ABC"));

    // Fitting the font to the rectangle excludes fitting the rectangle to the text.
    element.SetFitFontToRect(true);
    EXPECT_FALSE(element.IsAutoHeight());
    EXPECT_FALSE(element.IsAutoWidth());
    EXPECT_EQ(element.font().pixelSize(), 12);
}

TEST(TextElement, MeasuresTextWithItsMarginOnEverySide)
{
    ZTextElement element(QStringLiteral("ABC"));
    element.resize(100, 40);
    const QFontMetricsF metrics(element.font());
    // The rectangle and the flag repeat the element's size and its default alignment; if either
    // differed, the centred bounds would lie elsewhere and the comparison would fail.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 100, 40), Qt::AlignCenter, "wide");
    EXPECT_EQ(element.TextRect("wide"), bounds.adjusted(-2, -2, 2, 2));

    // The preferred size adds the margin of 2 on both sides, so 4 to the width and 4 to the height
    // of the bare text.
    const QSizeF text = metrics.boundingRect(QRectF(), Qt::AlignCenter, "ABC").size();
    EXPECT_EQ(element.effectiveSizeHint(Qt::PreferredSize), text + QSizeF(4, 4));
    EXPECT_EQ(element.effectiveSizeHint(Qt::MaximumSize), QSizeF(16777215, 16777215));
    EXPECT_EQ(element.effectiveSizeHint(Qt::MinimumSize), QSizeF(0, 0));
}

TEST(TextElement, DrawsItsTextInsideTheMarginAndItsFrameOnTheRectangle)
{
    ZTextElement element(QStringLiteral("M"));
    element.resize(40, 30);
    element.boxVisible = true;
    element.colour = Qt::blue;
    // Aligning to the top left puts the glyph in a known corner, so the search for ink below can
    // stay small.
    element.alignment = Qt::AlignLeft | Qt::AlignTop;
    // The image has the element's size and paint is called directly, so item coordinates are pixel
    // coordinates.
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    element.paint(&painter, &option);
    painter.end();
    EXPECT_EQ(QColor(image.pixel(20, 0)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(0, 15)), QColor(Qt::blue));
    // Between the frame and the margin nothing is drawn; the text starts after it.
    EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(Qt::white));
    bool inked = false;
    // Any pixel that isn't white counts as ink, because smoothed glyph edges needn't have the
    // exact blue. The search starts at 2, the margin, and both loops stop at the first hit.
    for (int x = 2; x < 14 && !inked; ++x)
        for (int y = 2; y < 16 && !inked; ++y)
            inked = QColor(image.pixel(x, y)) != QColor(Qt::white);
    EXPECT_TRUE(inked);
}

TEST(TextElement, TurnsBoldsAndKeepsItsSwitchesWithoutRepainting)
{
    ZTextElement element(QStringLiteral("ABC"));
    EXPECT_FALSE(element.IsBold());
    EXPECT_FALSE(element.IsVertical());
    element.SetBold(true);
    EXPECT_TRUE(element.IsBold());
    EXPECT_EQ(element.font().weight(), 75);
    element.SetBold(false);
    EXPECT_EQ(element.font().weight(), 50);

    element.SetVertical(true);
    EXPECT_EQ(element.rotation(), -90.0);
    // The y axis points down, so a turn of -90 degrees takes a point 10 along the text to 10 above
    // the origin: the text reads upwards.
    EXPECT_EQ(element.mapToParent(QPointF(10, 0)), QPointF(0, -10));
    element.SetVertical(false);
    EXPECT_EQ(element.rotation(), 0.0);

    element.SetPixelSize(20);
    EXPECT_EQ(element.font().pixelSize(), 20);
    // Setting the size to 20 leaves the limits of the font fitter at 1 and 500.
    EXPECT_EQ(element.MinimumFitPixelSize(), 1);
    EXPECT_EQ(element.MaximumFitPixelSize(), 500);
}

TEST(TextElement, MeasuresRangesOfItsOwnText)
{
    ZTextElement element(QStringLiteral("Hello world"));
    element.resize(200, 40);
    // The arguments are a start and an end, not a start and a length; a start behind the end gives
    // an empty rectangle without a margin.
    EXPECT_EQ(element.TextRangeRect(5, 3), QRectF(0, 0, 0, 0));
    EXPECT_EQ(element.TextRangeRect(0, element.Text().size()), element.TextRect("Hello world"));
    // The string has eleven characters and the w has index 6, so the range from 6 to 11 measures
    // the last word.
    EXPECT_EQ(element.TextRangeRect(6, 11), element.TextRect("world"));
}

// Whether a fitter ran shows in the geometry: the box fitter puts the element at its parent's
// origin with the text's size.
TEST(TextElement, SettingTheTextFitsNothingUntilAskedTo)
{
    ZTextElement element(QStringLiteral("A"));
    // The position is away from the origin on purpose: a fitter that ran too early would move the
    // element and show up in the geometry.
    element.setGeometry(5, 7, 300, 80);
    element.SetText(QStringLiteral("A rather longer line"));
    EXPECT_EQ(element.geometry(), QRectF(5, 7, 300, 80));
    EXPECT_EQ(element.font().pixelSize(), 12);

    element.FitBoxToText();
    // The range rectangle already includes the margins, so the fitted box is the text plus 2 on
    // every side.
    const QSizeF text = element.TextRangeRect(0, element.Text().size()).size();
    EXPECT_EQ(element.geometry(), QRectF(QPointF(0, 0), text));
}

TEST(TextElement, BoxFitterKeepsTheSizeThatDoesNotFollowTheText)
{
    ZTextElement element(QStringLiteral("Some text"));
    element.setGeometry(0, 0, 300, 80);
    element.SetAutoHeight(false);
    element.FitBoxToText();
    EXPECT_EQ(element.geometry(), QRectF(0, 0, 300, 80)) << "one switch is off";

    // Turning a switch on fits at once, although width was already following the text by default.
    // Only the width changes; the height stays 80 because automatic height is still off.
    element.SetAutoWidth(true);
    const QRectF text = element.TextRangeRect(0, element.Text().size());
    EXPECT_EQ(element.geometry().size(), QSizeF(text.width(), 80));

    // Below three pixels the box fitter leaves the element alone.
    ZTextElement tiny(QStringLiteral("Some text"));
    tiny.SetPixelSize(2);
    tiny.setGeometry(0, 0, 300, 80);
    tiny.FitBoxToText();
    EXPECT_EQ(tiny.geometry(), QRectF(0, 0, 300, 80));
}

TEST(TextElement, FitsItsFontAtTheNextResizeWhileVisible)
{
    ZTextElement element(QStringLiteral("Fit"));
    element.resize(60, 20);
    element.SetFitFontToRect(true);
    // Turning the fit on doesn't touch the font yet; the resize that follows does.
    EXPECT_EQ(element.font().pixelSize(), 12);
    element.resize(400, 200);
    const int fitted = element.font().pixelSize();
    EXPECT_GT(fitted, 12);
    // The fitted size is the largest at which the text still lies in the rectangle.
    QFont larger = element.font();
    // One pixel more is the nearest size that must fail. Checking both sizes pins the result
    // exactly without naming a number that depends on the font.
    larger.setPixelSize(fitted + 1);
    EXPECT_TRUE(element.rect().contains(
        QFontMetricsF(element.font()).boundingRect(element.rect(), Qt::AlignCenter, "Fit")));
    EXPECT_FALSE(element.rect().contains(
        QFontMetricsF(larger).boundingRect(element.rect(), Qt::AlignCenter, "Fit")));

    ZTextElement hidden(QStringLiteral("Fit"));
    hidden.SetFitFontToRect(true);
    hidden.hide();
    // This is the resize that enlarged the visible element's font; while hidden the element keeps
    // its 12 pixels.
    hidden.resize(400, 200);
    EXPECT_EQ(hidden.font().pixelSize(), 12);
}

class TextElementDigits : public ::testing::Test {
protected:
    ~TextElementDigits() override
    {
        // The English locale is loaded while the provider is still set, and the provider is taken
        // away last. Without that step the settings, which outlive each test, could go on using a
        // member that is about to be destroyed.
        system.info = TestSupport::EnglishUnitedStatesLocale();
        ZLocaleSettings::Instance().FindLanguageFiles(QString(), true);
        ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr);
    }
    void UseDigits(const QString& digits)
    {
        system.info = TestSupport::EnglishUnitedStatesLocale();
        // The digits are in place before the settings get the provider and search again, so
        // neither step can see the digits of the case before.
        system.info.nativeDigits = digits;
        ZLocaleSettings::Instance().SetSystemLocaleProvider(&system);
        ZLocaleSettings::Instance().FindLanguageFiles(QString(), true);
    }

    TestSupport::FixedSystemLocale system;
};

TEST_F(TextElementDigits, KeepsAMinusWithANativeDigit)
{
    const QString arabic = TestSupport::ArabicIndicDigits();
    // U+200F is the right-to-left mark, an invisible character that counts in string comparisons.
    const QString mark(QChar(0x200F));
    struct Case {
        bool native;
        QString text;
        QString stored;
    };
    // The mark is added only if native digits are in use and one directly follows the minus: a
    // minus and one Arabic digit, two characters, are stored as three. A lone minus, a minus
    // before a letter and a minus before a Western 3 stay as they are, even with native digits on.
    const Case cases[] = {
        {true, "-" + arabic.mid(3, 1), mark + "-" + arabic.mid(3, 1)},
        {true, "-" + arabic.mid(0, 2) + ".5", mark + "-" + arabic.mid(0, 2) + ".5"},
        {true, QStringLiteral("-"), QStringLiteral("-")},
        {true, QStringLiteral("-x"), QStringLiteral("-x")},
        {true, QStringLiteral("-3"), QStringLiteral("-3")},
        {false, QStringLiteral("-3"), QStringLiteral("-3")},
    };
    for (const Case& c : cases) {
        UseDigits(c.native ? arabic : QStringLiteral("0123456789"));
        // Stops the test if the locale didn't switch, since the comparison below would then check
        // the wrong mode.
        ASSERT_EQ(ZLocaleSettings::Instance().UsesWesternDigits(), !c.native);
        ZTextElement element;
        element.SetText(c.text);
        EXPECT_EQ(element.Text(), c.stored) << c.text.toStdString();
    }
}

} // namespace
