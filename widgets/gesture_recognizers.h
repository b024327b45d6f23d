// Touch gesture recognisers in Qt's gesture framework: swipe (reported as Qt's swipe gesture
// with its angle), pan (the movement since the previous touch event) and tap-and-release (a
// touch released where it began). The main window registers all three.
#pragma once

#include <QGesture>
#include <QGestureRecognizer>
#include <QPointF>

#include <memory>

// Clears the swipe's start point on reset; the base of the three.
class ZGestureRecognizer : public QGestureRecognizer {
public:
    void reset(QGesture* gesture) override;
};

class ZSwipeGestureRecognizer : public ZGestureRecognizer {
public:
    ZSwipeGestureRecognizer();

    // A QSwipeGesture carrying the touch's start in its "startPoint" property.
    QGesture* create(QObject* target) override;
    // At least 15 whole pixels in one axis between begin and end make a swipe.
    Result recognize(QGesture* gesture, QObject* watched, QEvent* event) override;

    // Whether a gesture it created still exists. Qt 5 forgets an unregistered recogniser that
    // has none, without deleting it; one that has some it deletes with them.
    bool HasLiveGestures() const { return *m_liveGestures > 0; }

private:
    std::shared_ptr<int> m_liveGestures;
};

class ZPanGesture : public QGesture {
public:
    using QGesture::QGesture;

    QPointF lastPoint; // screen coordinates
    QPointF offset;    // the movement since the previous touch event
};

class ZPanGestureRecognizer : public ZGestureRecognizer {
public:
    QGesture* create(QObject* target) override;
    // A release whose last step is below 4 pixels in both axes cancels the pan.
    Result recognize(QGesture* gesture, QObject* watched, QEvent* event) override;
    void reset(QGesture* gesture) override { QGestureRecognizer::reset(gesture); }
};

class ZTapAndReleaseGesture : public QGesture {
public:
    using QGesture::QGesture;

    QPointF position; // target-widget coordinates
};

class ZTapAndReleaseGestureRecognizer : public ZGestureRecognizer {
public:
    QGesture* create(QObject* target) override;
    // A release less than 2 pixels in both axes from the touch finishes the tap.
    Result recognize(QGesture* gesture, QObject* watched, QEvent* event) override;
    void reset(QGesture* gesture) override { QGestureRecognizer::reset(gesture); }
};

// The gesture types of the tap-and-release and pan recognisers as the main window registered
// them; Qt::CustomGesture until then.
namespace ZGestureTypes {
extern Qt::GestureType tapAndRelease;
extern Qt::GestureType pan;
} // namespace ZGestureTypes
