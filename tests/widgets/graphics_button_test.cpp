// The graphics button: its signals for mouse clicks and touches (through the scene), the icon
// rectangle that reacts, its icon size rules and what it paints.
#include "tests/support/widgets/fake_appearance.h"
#include "tests/widgets/widget_images.h"
#include "widgets/graphics_button.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QTouchDevice>
#include <QTouchEvent>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A 40 x 40 button at (50, 50) with a 24 x 24 icon, so its icon rectangle is (8, 8, 24, 24);
// every signal is noted in order.
class GraphicsButton : public ::testing::Test {
protected:
    GraphicsButton()
    {
        scene.setSceneRect(0, 0, 200, 200);
        scene.addItem(button);
        button->setPos(50, 50);
        button->resize(40, 40);
        button->setIconSize(QSize(24, 24));
        button->setIcon(WidgetsTest::SolidIcon(24, Qt::red));
        button->setDisplayMode(ZGraphicsButton::IconDisplay);
        button->updateIconRect();
        QObject::connect(button, &ZGraphicsButton::pressed, [this] { emitted << "pressed"; });
        QObject::connect(button, &ZGraphicsButton::released, [this] { emitted << "released"; });
        QObject::connect(button, &ZGraphicsButton::clicked, [this](bool checked) {
            emitted << QStringLiteral("clicked(%1)").arg(checked);
        });
        QObject::connect(button, &ZGraphicsButton::toggled, [this](bool checked) {
            emitted << QStringLiteral("toggled(%1)").arg(checked);
        });
        touchScreen.setType(QTouchDevice::TouchScreen);
    }

    void Mouse(QEvent::Type type, const QPointF& inButton, Qt::MouseButton which = Qt::LeftButton)
    {
        QGraphicsSceneMouseEvent event(type);
        const QPointF scenePos = button->mapToScene(inButton);
        event.setScenePos(scenePos);
        event.setScreenPos(scenePos.toPoint());
        event.setButton(which);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : which);
        event.setButtonDownScenePos(which, scenePos);
        QApplication::sendEvent(&scene, &event);
    }

    void Click(const QPointF& inButton, Qt::MouseButton which = Qt::LeftButton)
    {
        Mouse(QEvent::GraphicsSceneMousePress, inButton, which);
        Mouse(QEvent::GraphicsSceneMouseRelease, inButton, which);
    }

    void Touch(QEvent::Type type, Qt::TouchPointState state, const QPointF& inButton)
    {
        QTouchEvent::TouchPoint point(0);
        point.setState(state);
        const QPointF scenePos = button->mapToScene(inButton);
        point.setScenePos(scenePos);
        point.setLastScenePos(scenePos);
        point.setScreenPos(scenePos);
        point.setLastScreenPos(scenePos);
        QTouchEvent event(type, &touchScreen, Qt::NoModifier, state, {point});
        QApplication::sendEvent(&scene, &event);
    }

    QImage Paint()
    {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, image.rect(), scene.sceneRect());
        return image;
    }

    QGraphicsScene scene;
    ZGraphicsButton* button = new ZGraphicsButton;
    QStringList emitted;
    QTouchDevice touchScreen;
};

TEST_F(GraphicsButton, APushButtonEmitsPressedReleasedAndClickedForOneClick)
{
    Click(QPointF(20, 20));
    EXPECT_EQ(emitted, QStringList({"pressed", "released", "clicked(0)"}));
    EXPECT_FALSE(button->isChecked());
}

TEST_F(GraphicsButton, AToggleButtonFlipsInsideTheIconRectangleOnly)
{
    button->setButtonMode(ZGraphicsButton::ToggleButton);
    Click(QPointF(20, 20));
    EXPECT_EQ(emitted, QStringList({"pressed", "released", "toggled(1)"}));
    EXPECT_TRUE(button->isChecked());
    emitted.clear();
    Click(QPointF(9, 31));
    EXPECT_EQ(emitted, QStringList({"pressed", "released", "toggled(0)"}));

    emitted.clear();
    Click(QPointF(4, 20));                   // beside the icon, still on the button
    Click(QPointF(20, 20), Qt::RightButton); // another button
    EXPECT_TRUE(emitted.isEmpty()) << emitted.join(' ').toStdString();
    EXPECT_FALSE(button->isChecked());
}

TEST_F(GraphicsButton, ATouchClicksUnlessItMovedFurtherThanTheScaleFactor)
{
    struct Case {
        const char* name;
        int scaleFactor; // 0: no appearance
        std::optional<QPointF> update;
        bool clicks;
    };
    const Case cases[] = {
        {"no update", 0, std::nullopt, true},
        {"an update at (10, 10)", 0, QPointF(10, 10), false},
        {"an update at (0.5, 0.5)", 0, QPointF(0.5, 0.5), true},
        {"an update at (10, 10) at scale 15", 15, QPointF(10, 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<TestSupport::FakeAppearance> appearance;
        if (c.scaleFactor) {
            appearance.emplace();
            appearance->scaleFactor = c.scaleFactor;
        }
        emitted.clear();
        Touch(QEvent::TouchBegin, Qt::TouchPointPressed, QPointF(20, 20));
        if (c.update)
            Touch(QEvent::TouchUpdate, Qt::TouchPointMoved, *c.update);
        Touch(QEvent::TouchEnd, Qt::TouchPointReleased, QPointF(20, 20));
        const QStringList expected = c.clicks ? QStringList({"pressed", "released", "clicked(0)"})
                                              : QStringList({"pressed"});
        EXPECT_EQ(emitted, expected);
    }
}

TEST_F(GraphicsButton, AnIconGetsADefaultSizeOnlyWhenTheButtonHasNone)
{
    ZGraphicsButton fresh;
    fresh.setIcon(WidgetsTest::SolidIcon(8, Qt::red));
    EXPECT_EQ(fresh.iconSize(), QSizeF(32, 32));

    button->setIcon(WidgetsTest::SolidIcon(8, Qt::red));
    EXPECT_EQ(button->iconSize(), QSizeF(24, 24));
    button->setIcon(QIcon());
    EXPECT_EQ(button->iconSize(), QSizeF(0, 24));

    EXPECT_EQ(fresh.effectiveSizeHint(Qt::PreferredSize), QSizeF(32, 32));
    EXPECT_EQ(fresh.effectiveSizeHint(Qt::MaximumSize), QSizeF(16777215, 16777215));
}

TEST_F(GraphicsButton, ThePaintedIconSitsCentredAndCheckedButtonsGetAGreyBackground)
{
    button->setIcon(WidgetsTest::SplitIcon(24, Qt::transparent, Qt::red));
    button->setButtonMode(ZGraphicsButton::ToggleButton);
    QImage image = Paint();
    // Icon rectangle (58, 58, 24, 24) in the scene, painted one pixel in.
    EXPECT_EQ(button->iconPosition(), QPointF(8, 8));
    EXPECT_EQ(image.pixelColor(75, 70), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(65, 70), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(55, 70), QColor(Qt::white));

    Click(QPointF(20, 20));
    ASSERT_TRUE(button->isChecked());
    image = Paint();
    EXPECT_EQ(image.pixelColor(65, 70), QColor(Qt::gray));
    EXPECT_EQ(image.pixelColor(75, 70), QColor(Qt::red));

    button->drawBackground = false;
    image = Paint();
    EXPECT_EQ(image.pixelColor(65, 70), QColor(Qt::white));
}

TEST_F(GraphicsButton, TextModeFramesTheWholeButtonAndOtherModesDrawNothing)
{
    button->setText(QStringLiteral("Fit"));
    button->setDisplayMode(ZGraphicsButton::TextDisplay);
    QImage image = Paint();
    EXPECT_EQ(image.pixelColor(70, 50), QColor(Qt::black)); // the frame's top edge
    EXPECT_EQ(image.pixelColor(70, 60), QColor(Qt::white));

    button->setDisplayMode(4);
    image = Paint();
    QImage blank(image.size(), image.format());
    blank.fill(Qt::white);
    EXPECT_EQ(image, blank);
}

} // namespace
