// The popup menu's pointer triangle: where it is placed around the anchor, how it is drawn, and
// the swallowing of clicks beside the actions.
#include "tests/widgets/widget_images.h"
#include "widgets/menu.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// A wide anchor at (100, 100), 300 x 30 pixels.
class MenuTriangle : public ::testing::Test {
protected:
    MenuTriangle()
    {
        anchor.setGeometry(100, 100, 300, 30);
        anchor.show();
        menu.addAction(QStringLiteral("Linear"));
        menu.addAction(QStringLiteral("Log"));
        menu.SetFlag(true);
    }

    QWidget anchor;
    ZMenu menu{&anchor};
};

TEST_F(MenuTriangle, PointsFromTheMenuToTheAnchorOrHidesWhenTheyOverlap)
{
    ASSERT_EQ(anchor.mapToGlobal(QPoint(0, 0)), QPoint(100, 100));
    const double inset = 299 * 0.1; // a tenth of the anchor's width
    struct Case {
        const char* name;
        QPoint menuAt;
        bool shown;
        int direction;
        int x;
    };
    const Case cases[] = {
        {"below, right of the anchor's left",
         {250, 200},
         true,
         Triangle::PointsUp,
         int(100 + inset)},
        {"below, left of the anchor's left",
         {50, 200},
         true,
         Triangle::PointsUp,
         int(399 - inset - 15)},
        {"above, right of the anchor's left",
         {250, 20},
         true,
         Triangle::PointsDown,
         int(100 + inset)},
        {"overlapping the anchor", {250, 110}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu.popup(c.menuAt);
        ASSERT_EQ(menu.geometry().topLeft(), c.menuAt);
        Triangle* triangle = menu.GetTriangle();
        ASSERT_EQ(triangle->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(triangle->GetDirection(), c.direction);
            EXPECT_EQ(triangle->size(), QSize(15, 10));
            const int y =
                c.direction == Triangle::PointsUp ? c.menuAt.y() - 8 : menu.geometry().bottom() - 1;
            EXPECT_EQ(triangle->pos(), QPoint(c.x, y));
        }
        menu.hide();
        EXPECT_FALSE(triangle->isVisible());
    }
}

TEST_F(MenuTriangle, WithoutThePointerFlagNoTriangleIsShown)
{
    menu.SetFlag(false);
    menu.popup(QPoint(250, 200));
    EXPECT_FALSE(menu.GetTriangle()->isVisible());
    menu.hide();
}

TEST(Triangle, IsFilledTowardsItsTipAndTransparentBesideIt)
{
    const QColor fill(QStringLiteral("#005596"));
    struct Case {
        int direction;
        QPoint inside;
        QPoint beside;
    };
    const Case cases[] = {{Triangle::PointsUp, {7, 7}, {1, 1}},
                          {Triangle::PointsDown, {7, 2}, {1, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        Triangle triangle;
        triangle.resize(15, 10);
        triangle.SetDirection(c.direction);
        const QImage image = WidgetsTest::Render(triangle);
        EXPECT_EQ(image.pixelColor(c.inside), fill);
        EXPECT_EQ(qAlpha(image.pixel(c.beside)), 0);
    }
}

TEST(Menu, SwallowsDoubleClicksAndClicksBesideTheActionsOnlyWhenAsked)
{
    ZMenu menu;
    QAction* action = menu.addAction(QStringLiteral("Copy"));
    menu.popup(QPoint(50, 50));
    const QPoint onAction = menu.actionGeometry(action).center();
    const QPoint beside(onAction.x(), menu.height() + 5);
    ASSERT_EQ(menu.actionAt(beside), nullptr);

    auto filters = [&menu](QEvent::Type type, const QPoint& pos) {
        QMouseEvent event(type, pos, menu.mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        return menu.eventFilter(&menu, &event);
    };
    EXPECT_TRUE(filters(QEvent::MouseButtonDblClick, onAction));
    EXPECT_TRUE(filters(QEvent::MouseButtonPress, beside));
    EXPECT_TRUE(filters(QEvent::MouseButtonRelease, beside));
    EXPECT_FALSE(filters(QEvent::MouseButtonPress, onAction));
    EXPECT_FALSE(filters(QEvent::MouseMove, beside));

    // Installed only while on: a press beside the actions no longer closes the menu.
    auto pressBeside = [&menu, beside] {
        QMouseEvent event(QEvent::MouseButtonPress, beside, menu.mapToGlobal(beside),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&menu, &event);
    };
    menu.SetSwallowEmptyClicks(true);
    EXPECT_TRUE(menu.SwallowsEmptyClicks());
    pressBeside();
    EXPECT_TRUE(menu.isVisible());
    menu.SetSwallowEmptyClicks(false);
    pressBeside();
    EXPECT_FALSE(menu.isVisible());
    menu.hide();
}

} // namespace
