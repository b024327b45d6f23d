// Swipe, pan and tap-and-release from raw touch events.
#include "widgets/gesture_recognizers.h"

#include <QTouchEvent>
#include <QWidget>

#include <cmath>

namespace {

// Judges swipes, pans and taps from the first touch point of a touch event; events without one are
// ignored. A recogniser notes a position on the gesture object at the begin, answers MayBeGesture
// and compares later positions with it. Swipe and tap can finish only at the release, while a pan
// triggers on each update. The swipe keeps its start in a property, which the base reset clears;
// the other two use members of their own gesture classes.
const char* const kStartPoint = "startPoint";
constexpr int kSwipeThreshold = 14;
constexpr double kPanThreshold = 4;
constexpr double kTapThreshold = 2;

// The first touch point of a touch event; null for any other event or one without points.
const QTouchEvent::TouchPoint* FirstTouchPoint(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto& points = static_cast<QTouchEvent*>(event)->touchPoints();
        // The pointer leads into the event's own list, so it must not be kept once the event is
        // handled.
        return points.isEmpty() ? nullptr : &points.first();
    }
    default:
        return nullptr;
    }
}

bool MovedLessThan(const QPointF& from, const QPointF& to, double threshold)
{
    // Each axis is judged alone: with a threshold of 2, a move of (1.9, 1.9) is still less,
    // although it is about 2.7 long.
    return std::abs(to.x() - from.x()) < threshold && std::abs(to.y() - from.y()) < threshold;
}

} // namespace

namespace ZGestureTypes {
Qt::GestureType tapAndRelease = Qt::CustomGesture;
Qt::GestureType pan = Qt::CustomGesture;
} // namespace ZGestureTypes

void ZGestureRecognizer::reset(QGesture* gesture)
{
    // An invalid value removes the dynamic property, so the next touch finds no valid start.
    gesture->setProperty(kStartPoint, QVariant());
    QGestureRecognizer::reset(gesture);
}

ZSwipeGestureRecognizer::ZSwipeGestureRecognizer() : m_liveGestures(std::make_shared<int>(0)) {}

QGesture* ZSwipeGestureRecognizer::create(QObject* target)
{
    Q_UNUSED(target);
    auto* gesture = new QSwipeGesture;
    ++*m_liveGestures;
    // The gesture may outlive the recogniser, so the count is shared with it.
    QObject::connect(gesture, &QObject::destroyed, [count = m_liveGestures] { --*count; });
    return gesture;
}

QGestureRecognizer::Result ZSwipeGestureRecognizer::recognize(QGesture* gesture, QObject* watched,
                                                              QEvent* event)
{
    Q_UNUSED(watched);
    const QTouchEvent::TouchPoint* point = FirstTouchPoint(event);
    if (!point)
        return Ignore;
    const QVariant start = gesture->property(kStartPoint);
    switch (event->type()) {
    case QEvent::TouchBegin:
        gesture->setProperty(kStartPoint, point->pos());
        return MayBeGesture;
    case QEvent::TouchUpdate:
        // A touch whose begin went elsewhere starts here.
        if (start.isValid())
            return Ignore;
        gesture->setProperty(kStartPoint, point->pos());
        return MayBeGesture;
    default: {
        const QPointF origin = start.isValid() ? start.toPointF() : QPointF();
        // The cast drops the fraction, so 14.9 pixels count as 14 and do not pass the threshold.
        const int dx = int(point->pos().x() - origin.x());
        const int dy = int(point->pos().y() - origin.y());
        if (std::abs(dx) <= kSwipeThreshold && std::abs(dy) <= kSwipeThreshold)
            return CancelGesture;
        // Screen y grows downwards, hence the negated dy. A swipe straight up by 20 gives
        // atan2(20, 0), which is 90 degrees; one straight down gives -90, which becomes 270.
        double angle = std::atan2(double(-dy), double(dx)) * 180 / 3.14159265;
        if (angle < 0)
            angle += 360;
        static_cast<QSwipeGesture*>(gesture)->setSwipeAngle(angle);
        return FinishGesture;
    }
    }
}

QGesture* ZPanGestureRecognizer::create(QObject* target)
{
    Q_UNUSED(target);
    return new ZPanGesture;
}

QGestureRecognizer::Result ZPanGestureRecognizer::recognize(QGesture* gesture, QObject* watched,
                                                            QEvent* event)
{
    Q_UNUSED(watched);
    const QTouchEvent::TouchPoint* point = FirstTouchPoint(event);
    if (!point)
        return Ignore;
    auto* pan = static_cast<ZPanGesture*>(gesture);
    // Screen coordinates keep the offset independent of any movement of the widget under the
    // finger.
    const QPointF screen = point->screenPos();
    switch (event->type()) {
    case QEvent::TouchBegin:
        pan->lastPoint = screen;
        pan->offset = QPointF();
        return MayBeGesture;
    case QEvent::TouchUpdate:
        // The offset has to be taken before lastPoint is overwritten, or it would be zero.
        pan->offset = screen - pan->lastPoint;
        pan->lastPoint = screen;
        return TriggerGesture;
    default:
        pan->offset = screen - pan->lastPoint;
        // Only the last step counts: after a long pan, a final step of (1, 2) cancels and one of
        // (5, 0) finishes.
        return MovedLessThan(QPointF(), pan->offset, kPanThreshold) ? CancelGesture : FinishGesture;
    }
}

QGesture* ZTapAndReleaseGestureRecognizer::create(QObject* target)
{
    Q_UNUSED(target);
    return new ZTapAndReleaseGesture;
}

QGestureRecognizer::Result
ZTapAndReleaseGestureRecognizer::recognize(QGesture* gesture, QObject* watched, QEvent* event)
{
    if (!watched || !watched->isWidgetType())
        return Ignore;
    const QTouchEvent::TouchPoint* point = FirstTouchPoint(event);
    if (!point)
        return Ignore;
    auto* tap = static_cast<ZTapAndReleaseGesture*>(gesture);
    // At a begin this compares with an older position and goes unused; the new position is stored
    // just below.
    const bool stayed = MovedLessThan(tap->position, point->pos(), kTapThreshold);
    switch (event->type()) {
    case QEvent::TouchBegin:
        tap->position = point->pos();
        return MayBeGesture;
    case QEvent::TouchUpdate:
        if (gesture->state() == Qt::NoGesture || stayed)
            return Ignore;
        return CancelGesture;
    default:
        return stayed ? FinishGesture : CancelGesture;
    }
}
