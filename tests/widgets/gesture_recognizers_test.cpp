// Swipe, pan and tap-and-release recognised from touch events: thresholds, angles, offsets.
#include "widgets/gesture_recognizers.h"

#include <QTouchEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Result = QGestureRecognizer::Result;

// A touch event of one point at a widget position and a screen position 1000 further on.
std::unique_ptr<QTouchEvent> Touch(QEvent::Type type, QPointF position)
{
    QTouchEvent::TouchPoint point(1);
    point.setPos(position);
    point.setScreenPos(position + QPointF(1000, 1000));
    const Qt::TouchPointState state = type == QEvent::TouchBegin ? Qt::TouchPointPressed
                                      : type == QEvent::TouchEnd ? Qt::TouchPointReleased
                                                                 : Qt::TouchPointMoved;
    point.setState(state);
    return std::make_unique<QTouchEvent>(type, nullptr, Qt::NoModifier, state,
                                         QList<QTouchEvent::TouchPoint>{point});
}

Result Feed(QGestureRecognizer& recognizer, QGesture* gesture, QObject* watched, QEvent::Type type,
            QPointF position)
{
    return recognizer.recognize(gesture, watched, Touch(type, position).get());
}

TEST(GestureRecognizers, ASwipeNeedsFifteenWholePixelsAndTakesTheAngleOfItsDirection)
{
    struct Case {
        QPointF move;
        Result result;
        double angle;
    };
    const Case cases[] = {
        {{15, 0}, QGestureRecognizer::FinishGesture, 0},
        {{0, -20}, QGestureRecognizer::FinishGesture, 90},
        {{-30, 0}, QGestureRecognizer::FinishGesture, 180},
        {{0, 20}, QGestureRecognizer::FinishGesture, 270},
        {{30, -30}, QGestureRecognizer::FinishGesture, 45},
        {{14.9, 14.9}, QGestureRecognizer::CancelGesture, 0},
        {{-14.9, 0}, QGestureRecognizer::CancelGesture, 0},
    };
    QWidget widget;
    ZSwipeGestureRecognizer recognizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.move.x() << ", " << c.move.y());
        std::unique_ptr<QGesture> gesture(recognizer.create(&widget));
        auto* swipe = qobject_cast<QSwipeGesture*>(gesture.get());
        ASSERT_NE(swipe, nullptr);
        const QPointF start(100, 100);
        EXPECT_EQ(Feed(recognizer, swipe, &widget, QEvent::TouchBegin, start),
                  QGestureRecognizer::MayBeGesture);
        EXPECT_EQ(swipe->property("startPoint").toPointF(), start);
        // Once started, moves are left to the release.
        EXPECT_EQ(Feed(recognizer, swipe, &widget, QEvent::TouchUpdate, start + QPointF(3, 3)),
                  QGestureRecognizer::Ignore);
        EXPECT_EQ(Feed(recognizer, swipe, &widget, QEvent::TouchEnd, start + c.move), c.result);
        if (c.result == QGestureRecognizer::FinishGesture) {
            EXPECT_NEAR(swipe->swipeAngle(), c.angle, 1e-4);
        }
    }
}

TEST(GestureRecognizers, ASwipeWhoseBeginWasMissedStartsAtItsFirstMove)
{
    QWidget widget;
    ZSwipeGestureRecognizer recognizer;
    std::unique_ptr<QGesture> gesture(recognizer.create(&widget));
    EXPECT_EQ(Feed(recognizer, gesture.get(), &widget, QEvent::TouchUpdate, {50, 50}),
              QGestureRecognizer::MayBeGesture);
    EXPECT_EQ(gesture->property("startPoint").toPointF(), QPointF(50, 50));
    EXPECT_EQ(Feed(recognizer, gesture.get(), &widget, QEvent::TouchEnd, {70, 50}),
              QGestureRecognizer::FinishGesture);
    auto* swipe = static_cast<QSwipeGesture*>(gesture.get());
    EXPECT_EQ(swipe->horizontalDirection(), QSwipeGesture::Right);

    recognizer.reset(gesture.get());
    EXPECT_FALSE(gesture->property("startPoint").isValid());
    // Other events are not touches.
    QEvent other(QEvent::MouseMove);
    EXPECT_EQ(recognizer.recognize(gesture.get(), &widget, &other), QGestureRecognizer::Ignore);
}

TEST(GestureRecognizers, TheSwipeRecognizerKnowsWhetherItsGesturesStillExist)
{
    ZSwipeGestureRecognizer recognizer;
    EXPECT_FALSE(recognizer.HasLiveGestures());
    std::unique_ptr<QGesture> first(recognizer.create(nullptr));
    std::unique_ptr<QGesture> second(recognizer.create(nullptr));
    first.reset();
    EXPECT_TRUE(recognizer.HasLiveGestures());
    second.reset();
    EXPECT_FALSE(recognizer.HasLiveGestures());
}

TEST(GestureRecognizers, APanFollowsEachStepAndNeedsALastStepOfFourPixels)
{
    struct Case {
        QPointF lastStep;
        Result result;
    };
    const Case cases[] = {
        {{3, 3}, QGestureRecognizer::CancelGesture},
        {{-3.9, 3.9}, QGestureRecognizer::CancelGesture},
        {{4, 0}, QGestureRecognizer::FinishGesture},
        {{0, -4}, QGestureRecognizer::FinishGesture},
    };
    QWidget widget;
    ZPanGestureRecognizer recognizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lastStep.x() << ", " << c.lastStep.y());
        std::unique_ptr<QGesture> gesture(recognizer.create(&widget));
        auto* pan = static_cast<ZPanGesture*>(gesture.get());
        EXPECT_EQ(pan->offset, QPointF());
        EXPECT_EQ(Feed(recognizer, pan, &widget, QEvent::TouchBegin, {10, 10}),
                  QGestureRecognizer::MayBeGesture);
        EXPECT_EQ(pan->lastPoint, QPointF(1010, 1010));
        // A long drag before the release.
        EXPECT_EQ(Feed(recognizer, pan, &widget, QEvent::TouchUpdate, {110, 60}),
                  QGestureRecognizer::TriggerGesture);
        EXPECT_EQ(pan->offset, QPointF(100, 50));
        EXPECT_EQ(Feed(recognizer, pan, &widget, QEvent::TouchUpdate, {210, 60}),
                  QGestureRecognizer::TriggerGesture);
        EXPECT_EQ(pan->offset, QPointF(100, 0));
        EXPECT_EQ(Feed(recognizer, pan, &widget, QEvent::TouchEnd, QPointF(210, 60) + c.lastStep),
                  c.result);
        EXPECT_EQ(pan->offset, c.lastStep);
        EXPECT_EQ(pan->lastPoint, QPointF(1210, 1060));
    }
}

TEST(GestureRecognizers, ATapIsReleasedLessThanTwoPixelsFromWhereItBegan)
{
    struct Case {
        QPointF release;
        Result result;
    };
    const Case cases[] = {
        {{11.5, 10}, QGestureRecognizer::FinishGesture},
        {{10, 8.1}, QGestureRecognizer::FinishGesture},
        {{12, 10}, QGestureRecognizer::CancelGesture},
        {{10, 8}, QGestureRecognizer::CancelGesture},
    };
    QWidget widget;
    ZTapAndReleaseGestureRecognizer recognizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.release.x() << ", " << c.release.y());
        std::unique_ptr<QGesture> gesture(recognizer.create(&widget));
        auto* tap = static_cast<ZTapAndReleaseGesture*>(gesture.get());
        EXPECT_EQ(Feed(recognizer, tap, &widget, QEvent::TouchBegin, {10, 10}),
                  QGestureRecognizer::MayBeGesture);
        EXPECT_EQ(tap->position, QPointF(10, 10));
        // The gesture manager has not taken the gesture up: moves are not looked at.
        EXPECT_EQ(Feed(recognizer, tap, &widget, QEvent::TouchUpdate, {40, 40}),
                  QGestureRecognizer::Ignore);
        EXPECT_EQ(Feed(recognizer, tap, &widget, QEvent::TouchEnd, c.release), c.result);
    }
    // Only widgets are tapped.
    QObject object;
    std::unique_ptr<QGesture> gesture(recognizer.create(&object));
    EXPECT_EQ(Feed(recognizer, gesture.get(), &object, QEvent::TouchBegin, {1, 1}),
              QGestureRecognizer::Ignore);
}

} // namespace
