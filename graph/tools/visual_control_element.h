// The small round button that graph tools float beside themselves (delete, accept, arrows): a
// blue-rimmed disc with an SVG picture that reports a click when released over it, and fades in
// and out through its "Alpha" property. A repeating timer tells the tool when to start fading.
#pragma once

#include <QGraphicsWidget>
#include <QRectF>
#include <QTimer>

#include <memory>

class QSvgRenderer;

class ZVisualControlElement : public QGraphicsWidget {
    Q_OBJECT
    Q_PROPERTY(qreal Alpha READ GetAlpha WRITE SetAlpha)

public:
    // Every tool gives its controls this fade delay.
    static constexpr int DefaultFadeDelay = 3000;
    static constexpr int MinimumExtent = 44;

    ZVisualControlElement(const QString& svgFile, QGraphicsItem* parent);
    ~ZVisualControlElement() override;

    qreal GetAlpha() const { return m_alpha; }
    // At 0 or below the element hides, above 0 it shows.
    void SetAlpha(qreal alpha);

    const QString& FileName() const { return m_fileName; }
    bool IsHeld() const { return m_held; }
    void SetHeld(bool held) { m_held = held; }
    int GetFadeDelay() const { return m_fadeDelay; }
    void SetFadeDelay(int milliseconds) { m_fadeDelay = milliseconds; }
    bool IsPointerInside() const { return m_pointerInside; }
    bool IsPressed() const { return m_pressed; }
    QRectF PictureRect() const { return m_pictureRect; }
    // How far the picture sits inside the element's preferred height, above and below it: a tool
    // raises the element by this much so that the picture, not the rim, meets the tool's edge.
    qreal PictureInset() const;
    QTimer& FadeTimer() { return m_fadeTimer; }

    // Relays the timer to SignalTimerTimout (once, however often it is called) and starts it; the
    // timer runs until the element dies.
    void StartFadeTimer();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

signals:
    void SignalVisualControlElementClicked();
    void SignalVisualControlElementFocusOut();
    void SignalTimerTimout();

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;
    bool sceneEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // Shared by every element of the same picture: each would otherwise read and parse it.
    std::shared_ptr<QSvgRenderer> m_renderer;
    qreal m_alpha = 1.0;
    QString m_fileName;
    bool m_held = false;
    QRectF m_pictureRect;
    QSizeF m_size;
    int m_fadeDelay = 0;
    QTimer m_fadeTimer;
    bool m_pointerInside = false;
    bool m_pressed = false;
};
