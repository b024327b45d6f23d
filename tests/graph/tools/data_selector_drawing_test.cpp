// How a data selector measures and draws itself: its size and the regions of its caption's parts
// against the font's metrics, self-sizing only with a warning icon, and the frame and text in
// the pixels of a rendered image.
#include "tests/graph/tools/selector_fixture.h"
#include "tests/support/widgets/fake_appearance.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>

namespace SelectorTest {
namespace {

class SelectorDrawing : public SelectorFixture {
protected:
    SelectorDrawing()
    {
        MakeSelector();
        BindInput(&force);
        selector->SetDataBundle(1, &bundle);
    }

    double Margin() const { return selector->TextItem()->document()->documentMargin(); }
    QFontMetricsF Metrics() const { return QFontMetricsF(selector->font()); }

    // The item drawn alone into a white image of its own size.
    QImage Render() const
    {
        QImage image(selector->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        selector->paint(&painter, nullptr, nullptr);
        return image;
    }
    static bool IsColour(QRgb pixel, const QColor& colour)
    {
        return qAbs(qRed(pixel) - colour.red()) < 8 && qAbs(qGreen(pixel) - colour.green()) < 8 &&
               qAbs(qBlue(pixel) - colour.blue()) < 8;
    }
    // How many pixels of the area are of the colour.
    static int CountColour(const QImage& image, const QRect& area, const QColor& colour)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += IsColour(image.pixel(x, y), colour) ? 1 : 0;
        return count;
    }
};

TEST_F(SelectorDrawing, SizeAndCaptionRegionsFollowTheFontMetrics)
{
    // A one-line caption is as large as its text, whatever size it is given.
    const double width = Metrics().horizontalAdvance(QStringLiteral("Force (N)"));
    const QSizeF hint = selector->effectiveSizeHint(Qt::PreferredSize);
    EXPECT_NEAR(hint.width(), width + 2 * Margin(), 1.0);
    EXPECT_NEAR(hint.height(), Metrics().height() + 2 * Margin(), 1.5);
    EXPECT_EQ(selector->size(), hint);
    EXPECT_EQ(selector->effectiveSizeHint(Qt::MinimumSize), hint);
    EXPECT_EQ(selector->effectiveSizeHint(Qt::MaximumSize), hint);

    EXPECT_EQ(selector->TextLineRect(), QRectF(QPointF(0, 0), hint));
    const QRectF name = selector->NameRect();
    EXPECT_EQ(name.left(), 0.0);
    EXPECT_NEAR(name.right(), CaptionAdvance(QStringLiteral("Force (")), 1.0);
    const QRectF unit = selector->UnitRect();
    EXPECT_NEAR(unit.left(), name.right(), 0.01);
    EXPECT_EQ(unit.right(), hint.width());
    EXPECT_EQ(selector->shape().boundingRect(), selector->TextLineRect());

    // Without units the name is the whole line, and there is no unit region.
    selector->SetShowUnits(false);
    EXPECT_EQ(selector->NameRect(), selector->TextLineRect());
    EXPECT_TRUE(selector->UnitRect().isNull());
}

TEST_F(SelectorDrawing, TwoLineCaptionsCentreTheNameAndPutTheUnitBelow)
{
    selector->SetOrientation(1, true);
    selector->SetShowMeasurementSymbol(false);
    ASSERT_EQ(selector->Text(), QStringLiteral("Force\n(N)"));
    // Two lines keep the width they are given and take the document's height.
    selector->resize(200, 60);
    EXPECT_EQ(selector->size().width(), 200.0);
    const double height = selector->TextItem()->document()->size().height();
    EXPECT_EQ(selector->size().height(), height);
    EXPECT_NEAR(height, 2 * Metrics().height() + 2 * Margin(), 2.0);
    const double nameWidth = Metrics().horizontalAdvance(QStringLiteral("Force"));
    const QRectF line = selector->TextLineRect();
    EXPECT_NEAR(line.width(), nameWidth + 2 * Margin(), 1.0);
    EXPECT_NEAR(line.center().x(), 100.0, 0.01);
    EXPECT_EQ(selector->NameRect(), line);
    const QRectF unit = selector->UnitRect();
    EXPECT_NEAR(unit.bottom(), height - Margin(), 0.01);
    EXPECT_NEAR(unit.height(), Metrics().height(), 1.5);
    EXPECT_NEAR(unit.width(), Metrics().horizontalAdvance(QStringLiteral("(N)")) + 2 * Margin(),
                1.0);
    EXPECT_EQ(selector->TextAlignment(), Qt::AlignHCenter);
    EXPECT_EQ(selector->TextFlags(), int(Qt::TextWrapAnywhere));

    selector->SetOrientation(2, false);
    EXPECT_EQ(selector->rotation(), -90.0);
    EXPECT_EQ(selector->TextFlags(), int(Qt::TextSingleLine));
}

TEST_F(SelectorDrawing, ADisconnectedSensorMakesRoomForTheWarningIcon)
{
    NamedSensor sensor;
    services.sources.insert(sensor.euid, &sensor);
    QPixmap warning(16, 16);
    warning.fill(Qt::red);
    selector->SetWarningIcon(QIcon(warning));
    selector->SetIconSize(QSize(16, 16));
    BindInput(&sensor);
    selector->SetDataBundle(1, &bundle);
    const double textWidth = Metrics().horizontalAdvance(QStringLiteral("Force (N)"));
    EXPECT_NEAR(selector->size().width(), textWidth + 2 * Margin(), 1.0);

    sensor.SetConnected(false);
    EXPECT_EQ(selector->IconAllowance(), 22);
    EXPECT_NEAR(selector->size().width(), textWidth + 2 * Margin() + 22, 1.0);
    EXPECT_EQ(selector->TextItem()->pos().x(), 22.0);
    EXPECT_GT(CountColour(Render(), QRect(4, 4, 16, 16), Qt::red), 200);
    sensor.SetConnected(true);
    EXPECT_EQ(selector->IconAllowance(), 0);
    EXPECT_NEAR(selector->size().width(), textWidth + 2 * Margin(), 1.0);
    EXPECT_EQ(CountColour(Render(), QRect(QPoint(0, 0), selector->size().toSize()), Qt::red), 0);
}

TEST_F(SelectorDrawing, OnlyATwoLineItemWithAWarningIconSizesItself)
{
    selector->SetOrientation(1, true);
    selector->resize(200, 60);
    selector->SetText(QStringLiteral("Force\n(N)"));
    selector->UpdateSize();
    EXPECT_EQ(selector->size().width(), 200.0);

    // With an icon the item takes the width of its widest line.
    QPixmap warning(16, 16);
    warning.fill(Qt::red);
    selector->SetWarningIcon(QIcon(warning));
    selector->UpdateSize();
    EXPECT_NEAR(selector->size().width(),
                Metrics().horizontalAdvance(QStringLiteral("Force")) + 2 * Margin(), 1.0);
}

TEST_F(SelectorDrawing, TheFrameShowsOnHoverWithTheAppearancesPenAndGradient)
{
    TestSupport::FakeAppearance appearance;
    appearance.selectorPen = QPen(QColor(0, 0, 255), 1);
    appearance.selectorGradient.setStops({{0, QColor(0, 200, 0)}, {1, QColor(0, 200, 0)}});
    appearance.selectorActiveGradient.setStops(
        {{0, QColor(250, 200, 0)}, {1, QColor(250, 200, 0)}});
    selector->SetTextColor(QColor(200, 0, 0));

    // A bound, idle caption: text only, no frame.
    QImage image = Render();
    EXPECT_GT(CountColour(image, QRect(4, 4, 50, 16), QColor(200, 0, 0)), 0);
    const QRect all(QPoint(0, 0), selector->size().toSize());
    EXPECT_EQ(CountColour(image, all, QColor(0, 0, 255)), 0);
    EXPECT_EQ(CountColour(image, all, QColor(0, 200, 0)), 0);

    // Hovered: the frame and the hover gradient around the hovered part.
    const int right = int(selector->size().width()) - 3;
    Hover(AtCaption(CaptionAdvance(QStringLiteral("Fo"))));
    image = Render();
    EXPECT_TRUE(IsColour(image.pixel(0, 12), QColor(0, 0, 255)));
    EXPECT_TRUE(IsColour(image.pixel(right, 12), QColor(250, 200, 0)));
    EXPECT_GT(CountColour(image, QRect(4, 4, 50, 16), QColor(200, 0, 0)), 0);

    // A passive item shows no hover frame, but always-framed draws the normal one.
    Leave();
    selector->SetDisplayOption(true);
    Hover(AtCaption(CaptionAdvance(QStringLiteral("Fo"))));
    EXPECT_EQ(CountColour(Render(), all, QColor(0, 0, 255)), 0);
    selector->SetAlwaysFramed(true);
    image = Render();
    EXPECT_TRUE(IsColour(image.pixel(0, 12), QColor(0, 0, 255)));
    EXPECT_TRUE(IsColour(image.pixel(right, 12), QColor(0, 200, 0)));

    // An input without source is framed to invite a choice.
    selector->SetDisplayOption(false);
    selector->SetAlwaysFramed(false);
    BindInput(nullptr);
    selector->SetDataBundle(1, &bundle);
    EXPECT_TRUE(IsColour(Render().pixel(0, 12), QColor(0, 0, 255)));
}

// The font the item has when it is polished is the one its caption is measured in, whether it
// was given one of its own or takes the one it inherits (a document's axis does): the caption is
// drawn in it, and measured in another it would be cut.
TEST_F(SelectorDrawing, AFontGivenBeforeThePolishIsTheOneTheCaptionIsMeasuredIn)
{
    const QFont previous = QApplication::font();
    QFont large = previous;
    large.setPointSize(previous.pointSize() > 0 ? previous.pointSize() + 9 : 17);
    QApplication::setFont(large);
    QFont other = large;
    other.setPointSize(large.pointSize() + 3);
    const struct {
        const char* name;
        QFont font;
        QFont drawnIn;
    } cases[] = {{"the font it inherits", QFont(), large}, {"a font of its own", other, other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZDataSelectorGraphicsItem item(nullptr, 0);
        item.setFont(c.font);
        item.SetDataBundle(1, &bundle);
        scene.addItem(&item);
        // The polish the scene posts for a new item.
        QCoreApplication::processEvents();
        EXPECT_EQ(item.font().pointSizeF(), c.drawnIn.pointSizeF());
        EXPECT_EQ(item.TextItem()->font().toString(), item.font().toString());
        const QFontMetricsF metrics(item.font());
        const double margin = item.TextItem()->document()->documentMargin();
        EXPECT_NEAR(item.effectiveSizeHint(Qt::PreferredSize).width(),
                    metrics.horizontalAdvance(QStringLiteral("Force (N)")) + 2 * margin, 1.0);
        scene.removeItem(&item);
    }
    QApplication::setFont(previous);
}

} // namespace
} // namespace SelectorTest
