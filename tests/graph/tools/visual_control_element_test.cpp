// The control button: its size from picture and display scale, clicks only when released over
// it (mouse and touch), hiding at alpha 0, the fade timer's relays and the disc's fill.
#include "graph/tools/visual_control_element.h"
#include "tests/graph/tools/box_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/widgets/fake_appearance.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QTouchEvent>
#include <gtest/gtest.h>

namespace {

// The fixture builds a button from a picture file, adds it to a scene and counts its click
// signals. Hand-made mouse and touch events go straight to the button, whose pressed and
// pointer-inside states decide at the release whether it was a click. Drawing is checked by
// calling paint on an image and reading single pixels. Tests that need another display scale build
// a second button after changing the scale.
class ControlElement : public ::testing::Test {
protected:
    ControlElement()
    {
        scene.addItem(element);
        QObject::connect(element, &ZVisualControlElement::SignalVisualControlElementClicked,
                         [this] { ++clicks; });
    }

    void Mouse(QEvent::Type type, const QPointF& at)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setPos(at);
        // A hand-made event has no view to work out its positions, so both the item and the scene
        // position are filled in.
        event.setScenePos(element->mapToScene(at));
        // This follows Qt's convention: a move has no causing button but reports the left one as
        // held, while a release names the left button and reports none as held.
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        scene.sendEvent(element, &event);
    }

    void Touch(QEvent::Type type, const QPointF& at)
    {
        QTouchEvent::TouchPoint point(1);
        point.setPos(at);
        point.setScenePos(element->mapToScene(at));
        // The helper serves only begin and end: whatever isn't a begin is sent as a released
        // point.
        point.setState(type == QEvent::TouchBegin ? Qt::TouchPointPressed : Qt::TouchPointReleased);
        QTouchEvent event(type, nullptr, Qt::NoModifier, point.state(), {point});
        scene.sendEvent(element, &event);
    }

    QImage Painted()
    {
        QImage image(44, 44, QImage::Format_ARGB32);
        // The black ground makes a translucent white fill measurable as grey.
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        element->paint(&painter, &option);
        return image;
    }

    // Members are initialised in this order: the folder must exist before the picture is written
    // into it, and the picture before the button is built from its path.
    QTemporaryDir folder;
    QString picture = BoxTest::WriteControlPicture(folder);
    QGraphicsScene scene;
    ZVisualControlElement* element = new ZVisualControlElement(picture, nullptr);
    int clicks = 0;
};

TEST_F(ControlElement, SizeFollowsThePictureAndTheDisplayScale)
{
    EXPECT_EQ(element->size(), QSizeF(44, 44));
    EXPECT_EQ(element->effectiveSizeHint(Qt::PreferredSize), QSizeF(44, 44));
    EXPECT_EQ(element->effectiveSizeHint(Qt::MinimumSize), QSizeF(44, 44));
    // The picture's 24 pixels with 10 on either side make up the 44 of the whole button.
    EXPECT_EQ(element->PictureRect(), QRectF(10, 10, 24, 24));
    EXPECT_EQ(element->GetFadeDelay(), 0);
    EXPECT_EQ(element->GetAlpha(), 1.0);

    TestSupport::FakeAppearance appearance;
    // The scale is set before the second button is constructed. Margin and picture both double, so
    // 20 + 48 + 20 gives 88.
    appearance.scaleFactor = 2;
    ZVisualControlElement scaled(picture, nullptr);
    EXPECT_EQ(scaled.size(), QSizeF(88, 88));
    EXPECT_EQ(scaled.PictureRect(), QRectF(20, 20, 48, 48));
}

TEST_F(ControlElement, PictureInsetIsTheMarginAboveThePicture)
{
    EXPECT_EQ(element->PictureInset(), 10.0);

    TestSupport::FakeAppearance appearance;
    appearance.scaleFactor = 2;
    ZVisualControlElement scaled(picture, nullptr);
    // The inset equals the top of the picture rectangle, so it grows with the scale from 10 to 20.
    EXPECT_EQ(scaled.PictureInset(), 20.0);
}

TEST_F(ControlElement, ClicksOnlyWhenReleasedOverIt)
{
    Mouse(QEvent::GraphicsSceneMousePress, {20, 20});
    EXPECT_TRUE(element->IsPressed());
    // At x = 60 the pointer is beyond the button's width of 44.
    Mouse(QEvent::GraphicsSceneMouseMove, {60, 20});
    EXPECT_FALSE(element->IsPointerInside());
    Mouse(QEvent::GraphicsSceneMouseRelease, {60, 20});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(element->IsPressed());

    Mouse(QEvent::GraphicsSceneMousePress, {20, 20});
    Mouse(QEvent::GraphicsSceneMouseMove, {60, 20});
    // Leaving the button doesn't cancel the press; only the position at the release counts, so
    // coming back still gives a click.
    Mouse(QEvent::GraphicsSceneMouseMove, {30, 30});
    EXPECT_TRUE(element->IsPointerInside());
    Mouse(QEvent::GraphicsSceneMouseRelease, {30, 30});
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlElement, TouchClicksLikeTheMouse)
{
    Touch(QEvent::TouchBegin, {20, 20});
    EXPECT_TRUE(element->IsPressed());
    Touch(QEvent::TouchEnd, {80, 20});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(element->IsPressed());
    // An end without a begin on the element is not a click.
    Touch(QEvent::TouchEnd, {20, 20});
    EXPECT_EQ(clicks, 0);

    Touch(QEvent::TouchBegin, {20, 20});
    Touch(QEvent::TouchEnd, {22, 22});
    // The finger may shift between begin and end, here from 20 to 22, as long as it ends over the
    // button.
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlElement, AlphaZeroHidesAnyPositiveValueShows)
{
    // Setting the value by property name hides and shows the button just as SetAlpha does.
    element->setProperty("Alpha", 0.0);
    EXPECT_FALSE(element->isVisible());
    element->setProperty("Alpha", 0.3);
    EXPECT_TRUE(element->isVisible());
    EXPECT_DOUBLE_EQ(element->property("Alpha").toDouble(), 0.3);
    // Values below zero hide the button as zero does.
    element->SetAlpha(-1);
    EXPECT_FALSE(element->isVisible());
}

TEST_F(ControlElement, StartingTheFadeTimerAgainKeepsOneRelay)
{
    int timeouts = 0;
    QObject::connect(element, &ZVisualControlElement::SignalTimerTimout, [&] { ++timeouts; });
    element->SetFadeDelay(ZVisualControlElement::DefaultFadeDelay);
    element->StartFadeTimer();
    // If the second start connected the relay again, a single timeout would be passed on twice and
    // the count below would be 2.
    element->StartFadeTimer();
    EXPECT_TRUE(element->FadeTimer().isActive());
    EXPECT_EQ(element->FadeTimer().interval(), 3000);
    EXPECT_FALSE(element->FadeTimer().isSingleShot());
    // Invoking the signal by name fires it at once, without an event loop or a wait of three
    // seconds.
    ASSERT_TRUE(QMetaObject::invokeMethod(&element->FadeTimer(), "timeout"));
    EXPECT_EQ(timeouts, 1);
}

TEST_F(ControlElement, TheDiscIsBlueWhilePressedElseTranslucentWhite)
{
    // Inside the disc, beside the dot.
    const QColor released(Painted().pixel(14, 22));
    // White drawn over black gives 140 of 255, an opacity of about 0.55; the tolerance of 1 allows
    // for rounding.
    EXPECT_NEAR(released.red(), 140, 1);
    EXPECT_NEAR(released.blue(), 140, 1);
    // No release follows, so the button is still pressed in the pictures painted below.
    Mouse(QEvent::GraphicsSceneMousePress, {20, 20});
    // The exact colour over a black ground shows that the pressed fill is opaque, unlike the
    // released one.
    EXPECT_EQ(QColor(Painted().pixel(14, 22)), QColor(QStringLiteral("#0066B0")));
    // Outside the disc nothing is drawn.
    EXPECT_EQ(QColor(Painted().pixel(3, 3)), QColor(Qt::black));
    // The picture is drawn over the disc.
    EXPECT_EQ(QColor(Painted().pixel(22, 22)), QColor(Qt::red));
}

} // namespace
