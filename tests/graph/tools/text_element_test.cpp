// The text label: its defaults, where a string lies in it, its size hints and its drawing.
#include "graph/tools/text_element.h"
#include "tests/support/qt_print.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <gtest/gtest.h>

namespace {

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
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 100, 40), Qt::AlignCenter, "wide");
    EXPECT_EQ(element.TextRect("wide"), bounds.adjusted(-2, -2, 2, 2));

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
    element.alignment = Qt::AlignLeft | Qt::AlignTop;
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
    for (int x = 2; x < 14 && !inked; ++x)
        for (int y = 2; y < 16 && !inked; ++y)
            inked = QColor(image.pixel(x, y)) != QColor(Qt::white);
    EXPECT_TRUE(inked);
}

} // namespace
