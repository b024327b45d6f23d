// The process-wide view registration and the mappings of items, embedded widgets and plain
// widgets to the screen, with the menus placed through them.
#include "tests/support/log_capture.h"
#include "tests/widgets/menu_closer.h"
#include "widgets/view_scene_transformer.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A view like the pages' view: it registers itself when built.
class TransformerView : public QGraphicsView, public ZViewSceneTransformer {
public:
    explicit TransformerView(QGraphicsScene* scene)
        : QGraphicsView(scene), ZViewSceneTransformer(this)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Puts the scene's origin at the viewport's origin. Centred, as by default, the 200 by 150
        // scene would start 150 pixels to the right and every expected position would shift.
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        resize(500, 400);
        move(50, 60);
    }
};

class ViewSceneTransformer : public ::testing::Test {
protected:
    // A fixed scene rectangle keeps the origin in place; otherwise it would grow with the items
    // added and move the mapping.
    ViewSceneTransformer() { scene.setSceneRect(0, 0, 200, 150); }

    // The screen point of the viewport's origin.
    QPoint Origin() const { return view->viewport()->mapToGlobal(QPoint(0, 0)); }

    // A widget with a child at (5, 5), embedded at `scenePos`.
    QWidget* EmbedWidget(const QPointF& scenePos, QGraphicsItem* parent = nullptr,
                         bool ignoresTransformations = false)
    {
        auto* outer = new QWidget;
        outer->resize(60, 40);
        // The child is what gets returned, so a mapping has to add its offset (5, 5) in the
        // top-level widget to the proxy's position.
        auto* inner = new QWidget(outer);
        inner->setGeometry(5, 5, 20, 10);
        QGraphicsProxyWidget* proxy = scene.addWidget(outer);
        proxy->setParentItem(parent);
        // With a parent item the position counts from that parent: (20, 20) under a parent at (10,
        // 10) is scene (30, 30).
        proxy->setPos(scenePos);
        proxy->setFlag(QGraphicsItem::ItemIgnoresTransformations, ignoresTransformations);
        return inner;
    }

    // Declared before the view so that it is destroyed after it; the view never outlives its
    // scene.
    QGraphicsScene scene;
    std::unique_ptr<TransformerView> view = std::make_unique<TransformerView>(&scene);
};

TEST_F(ViewSceneTransformer, TheLastViewBuiltIsRegisteredAndOnlyItClearsTheRegistration)
{
    EXPECT_EQ(ZViewSceneTransformer::Instance(), view.get());
    {
        TransformerView second(&scene);
        EXPECT_EQ(ZViewSceneTransformer::Instance(), &second);
        // Destroys the fixture's view, whose place `second` has already taken, so its destructor
        // must leave the registration alone.
        view.reset(); // not the registered one
        EXPECT_EQ(ZViewSceneTransformer::Instance(), &second);

        TransformerView other(&scene);
        ZViewSceneTransformer::Release(&second); // no longer registered: nothing happens
        EXPECT_EQ(ZViewSceneTransformer::Instance(), &other);
        ZViewSceneTransformer::Release(&other);
        EXPECT_EQ(ZViewSceneTransformer::Instance(), nullptr);
        // `other` is destroyed before `second` at the end of the block. Registering `second` again
        // thus shows that the first destructor leaves it in place and the second one clears it.
        ZViewSceneTransformer::SetView(&second, &second);
    }
    EXPECT_EQ(ZViewSceneTransformer::Instance(), nullptr);

    // Built without a view, a transformer does not register itself.
    ZViewSceneTransformer unregistered;
    EXPECT_EQ(ZViewSceneTransformer::Instance(), nullptr);
}

TEST_F(ViewSceneTransformer, SettingANullViewOrTransformerWarnsAndRegistersAllTheSame)
{
    struct Case {
        bool withView;
        bool withTransformer;
        bool warns;
    };
    const Case cases[] = {{true, true, false}, {false, true, true}, {true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.withView << c.withTransformer);
        // A fresh capture for each case, so a warning from the previous one is not counted again.
        TestSupport::LogCapture log;
        ZViewSceneTransformer::SetView(c.withView ? view.get() : nullptr,
                                       c.withTransformer ? view.get() : nullptr);
        EXPECT_EQ(log.Has(QStringLiteral("ZViewSceneTransformer.cpp 364 - View widget not set.")),
                  c.warns);
        // A missing view does not stop the transformer from being registered, and a missing
        // transformer replaces the earlier one with null.
        EXPECT_EQ(ZViewSceneTransformer::Instance(), c.withTransformer ? view.get() : nullptr);
        // Without a view nothing can be mapped.
        QGraphicsRectItem item(0, 0, 10, 10);
        // The view stands at (50, 60), so a real mapping cannot give (0, 0). The third case still
        // maps: the mapping depends on the registered view, not on the registered transformer.
        EXPECT_EQ(view->ItemToGlobal(&item, QPointF(1, 1)) == QPoint(0, 0), !c.withView);
    }
}

TEST_F(ViewSceneTransformer, WithoutAViewEverythingMapsToNothingAndNoMenuIsShown)
{
    // The view object stays alive and is shown below; just its registration is gone, and that
    // alone must stop the mappings.
    ZViewSceneTransformer::Release(view.get());
    view->show();
    QWidget* embedded = EmbedWidget(QPointF(10, 10));
    QGraphicsRectItem item(0, 0, 10, 10);
    scene.addItem(&item);
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    WidgetsTest::MenuCloser closer(&menu);

    EXPECT_FALSE(view->ShowMenuAtItem(&item, &menu, QPointF()));
    EXPECT_FALSE(view->ShowMenuForWidget(embedded, &menu, QPoint()));
    EXPECT_EQ(view->ItemToGlobal(&item, QPointF(3, 3)), QPoint(0, 0));
    EXPECT_EQ(view->WidgetToGlobal(embedded, QPoint(3, 3)), QPoint(0, 0));
    EXPECT_TRUE(view->MapRectToScreen(&item, QRectF(0, 0, 5, 5), true).isNull());
    EXPECT_TRUE(view->MapWidgetRectToScreen(embedded, QRect(0, 0, 5, 5), true).isNull());
    EXPECT_TRUE(view->ViewRectToScene(QRect(0, 0, 5, 5)).isEmpty());
    EXPECT_TRUE(closer.shownAt.isEmpty());
    // The item is on the stack, while a scene deletes the items it still holds, so it is taken out
    // before it goes out of scope.
    scene.removeItem(&item);
}

TEST_F(ViewSceneTransformer, MissingItemWidgetOrMenuShowsNothing)
{
    view->show();
    QWidget* embedded = EmbedWidget(QPointF(10, 10));
    QGraphicsRectItem item(0, 0, 10, 10);
    QMenu menu;
    // One of the two pointers is null in each of these four calls, and either must be enough for a
    // refusal.
    EXPECT_FALSE(view->ShowMenuAtItem(nullptr, &menu, QPointF()));
    EXPECT_FALSE(view->ShowMenuAtItem(&item, nullptr, QPointF()));
    EXPECT_FALSE(view->ShowMenuForWidget(nullptr, &menu, QPoint()));
    EXPECT_FALSE(view->ShowMenuForWidget(embedded, nullptr, QPoint()));
    // A null item or widget gives the same (0, 0) as a missing view, so callers cannot tell this
    // result from a real point at the screen's origin.
    EXPECT_EQ(view->ItemToGlobal(nullptr, QPointF(3, 3)), QPoint(0, 0));
    EXPECT_EQ(view->WidgetToGlobal(nullptr, QPoint(3, 3)), QPoint(0, 0));
}

TEST_F(ViewSceneTransformer, AWidgetOutsideTheSceneKeepsItsOwnMappingAndGetsNoMenu)
{
    view->show();
    QWidget window;
    window.move(300, 200);
    window.resize(100, 80);
    auto* child = new QWidget(&window);
    child->setGeometry(10, 20, 30, 30);
    window.show();
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    WidgetsTest::MenuCloser closer(&menu);

    // The false result tells the caller that no menu was shown, so it can open the menu its own
    // way.
    EXPECT_FALSE(view->ShowMenuForWidget(child, &menu, QPoint(1, 1)));
    EXPECT_TRUE(closer.shownAt.isEmpty());
    // No extra pixel is added here, unlike for a widget embedded in the scene.
    EXPECT_EQ(view->WidgetToGlobal(child, QPoint(4, 6)), child->mapToGlobal(QPoint(4, 6)));
    EXPECT_EQ(view->MapWidgetRectToScreen(child, QRect(2, 3, 8, 4), true),
              QRectF(child->mapToGlobal(QPoint(2, 3)), QSizeF(8, 4)));
    // Without the screen offset the rectangle is in the coordinates of the widget's window: (10 +
    // 2, 20 + 3) = (12, 23).
    EXPECT_EQ(view->MapWidgetRectToScreen(child, QRect(2, 3, 8, 4), false), QRectF(12, 23, 8, 4));
}

TEST_F(ViewSceneTransformer, AnEmbeddedWidgetMapsOnePixelBelowItsOwnGlobalMapping)
{
    view->show();
    QWidget* inner = EmbedWidget(QPointF(30, 40));
    const QPoint point(2, 3);
    EXPECT_EQ(view->WidgetToGlobal(inner, point), inner->mapToGlobal(point) + QPoint(0, 1));
    // Proxy, child and point add up to (37, 48), and the extra pixel makes it (37, 49) from the
    // viewport's origin.
    EXPECT_EQ(view->WidgetToGlobal(inner, point), Origin() + QPoint(30 + 5 + 2, 40 + 5 + 3 + 1));
    // Rectangles do not get the extra pixel: the top stays at 40 + 5 = 45, where a point mapped
    // from the same corner would give 46.
    EXPECT_EQ(view->MapWidgetRectToScreen(inner, QRect(0, 0, 20, 10), true),
              QRectF(Origin() + QPoint(35, 45), QSizeF(20, 10)));
    EXPECT_EQ(view->MapWidgetRectToScreen(inner, QRect(0, 0, 20, 10), false),
              QRectF(35, 45, 20, 10));
}

TEST_F(ViewSceneTransformer, ScaledViewsScaleItemsAndWidgetsUnlessTheyIgnoreTransformations)
{
    // At twice the size the scene takes 400 by 300 pixels, still inside the 500 by 400 view, so
    // nothing scrolls and the origin stays put.
    view->scale(2, 2);
    view->show();
    auto* parent = new QGraphicsRectItem(0, 0, 50, 50);
    parent->setPos(10, 10);
    scene.addItem(parent);
    auto* item = new QGraphicsRectItem(0, 0, 10, 5, parent);
    // Relative to the parent at (10, 10), which puts the item at scene (110, 60).
    item->setPos(100, 50);
    QWidget* scaled = EmbedWidget(QPointF(20, 20), parent);
    QWidget* unscaled = EmbedWidget(QPointF(20, 20), parent, true);

    // Scene (110, 60) is twice as far from the origin on screen.
    EXPECT_EQ(view->ItemToGlobal(item, QPointF(1, 2)), Origin() + QPoint(222, 124));
    EXPECT_EQ(view->MapRectToScreen(item, QRectF(0, 0, 10, 5), true),
              QRectF(Origin() + QPoint(220, 120), QSizeF(20, 10)));
    // With false the result is in viewport coordinates, the same numbers without the origin's
    // screen position.
    EXPECT_EQ(view->MapRectToScreen(item, QRectF(0, 0, 10, 5), false), QRectF(220, 120, 20, 10));
    EXPECT_EQ(view->MapPointToScreen(item, QPointF(1, 2), true),
              QPointF(Origin() + QPoint(222, 124)));
    // The proxy sits at scene (30, 30); its widget at (5, 5) inside it.
    EXPECT_EQ(view->WidgetToGlobal(scaled, QPoint(2, 3)),
              Origin() + QPoint(2 * (30 + 5 + 2), 2 * (30 + 5 + 3 + 1)));
    // Just the proxy's anchor is doubled: x is 60 + 5 + 2 = 67 and y is 60 + 5 + 3 + 1 = 69. In
    // the scaled widget the extra pixel is doubled along with the rest.
    EXPECT_EQ(view->WidgetToGlobal(unscaled, QPoint(2, 3)),
              Origin() + QPoint(2 * 30 + 5 + 2, 2 * 30 + 5 + 3 + 1));
    // The size stays 20 by 10, while the corner is the doubled anchor plus the child's offset, 60
    // + 5 = 65.
    EXPECT_EQ(view->MapWidgetRectToScreen(unscaled, QRect(0, 0, 20, 10), true),
              QRectF(Origin() + QPoint(65, 65), QSizeF(20, 10)));

    // The opposite direction divides by the scale: 100 by 60 viewport pixels show 50 by 30 scene
    // units.
    const QPolygonF sceneArea = view->ViewRectToScene(QRect(0, 0, 100, 60));
    EXPECT_EQ(sceneArea.boundingRect(), QRectF(0, 0, 50, 30));
}

TEST_F(ViewSceneTransformer, MenusOpenWhereTheItemOrEmbeddedWidgetIsOnScreen)
{
    view->show();
    auto* item = new QGraphicsRectItem(0, 0, 10, 10);
    item->setPos(40, 30);
    scene.addItem(item);
    QWidget* inner = EmbedWidget(QPointF(100, 20));
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    WidgetsTest::MenuCloser closer(&menu);

    EXPECT_TRUE(view->ShowMenuAtItem(item, &menu, QPointF(5, 5)));
    EXPECT_TRUE(view->ShowMenuForWidget(inner, &menu, QPoint(0, 10)));
    // Checked before the entries are indexed; they are in the order of the two calls above.
    ASSERT_EQ(closer.shownAt.size(), 2);
    EXPECT_EQ(closer.shownAt[0], Origin() + QPoint(45, 35));
    // The embedded widget's menu includes the extra pixel: y is 20 + 5 + 10 + 1 = 36, while the
    // item's menu above is at its exact point.
    EXPECT_EQ(closer.shownAt[1], Origin() + QPoint(105, 36));
}

} // namespace
