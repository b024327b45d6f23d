// Small helpers of the widget tests: solid or split icons, rendering a widget without its
// window background, and counting pixels.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace WidgetsTest {

// An icon of `size` pixels, `left` on its left half and `right` on its right half.
inline QIcon SplitIcon(int size, const QColor& left, const QColor& right)
{
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelColor(x, y, x < size / 2 ? left : right);
    return QIcon(QPixmap::fromImage(image));
}

inline QIcon SolidIcon(int size, const QColor& colour)
{
    return SplitIcon(size, colour, colour);
}

// What the widget paints itself, on a transparent image of its size.
inline QImage Render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixels inside `area` that differ between two images of the same size.
inline int DifferingPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

// The mean position of the pixels of exactly this colour; (-1, -1) when there are none.
inline QPointF CentreOf(const QImage& image, const QColor& colour)
{
    double x = 0;
    double y = 0;
    int count = 0;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            if (image.pixelColor(column, row) == colour) {
                x += column;
                y += row;
                ++count;
            }
    return count ? QPointF(x / count, y / count) : QPointF(-1, -1);
}

} // namespace WidgetsTest
