// A push or toggle button that lives in the graphics scene: it draws an icon (or a text), reacts
// to the mouse inside the icon's rectangle, and turns touches into mouse presses and releases.
#pragma once

#include <QGraphicsWidget>
#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class ZGraphicsButton : public QGraphicsWidget {
    Q_OBJECT

public:
    enum ButtonMode { PushButton = 0, ToggleButton = 1 };
    // Any other display mode draws nothing of the button's own.
    enum DisplayMode { IconDisplay = 0, TextDisplay = 1 };

    explicit ZGraphicsButton(QGraphicsItem* parent = nullptr);

    void setIcon(const QIcon& icon);
    void setIconSize(const QSize& size);
    QSizeF iconSize() const { return m_iconSize; }
    void setText(const QString& text);
    void setButtonMode(int mode);
    void setDisplayMode(int mode);
    bool isChecked() const { return m_checked; }

    // Top-left corner of the icon rectangle, which is also the area that reacts to the mouse.
    QPointF iconPosition() const { return m_iconRect.topLeft(); }
    QRectF iconRect() const { return m_iconRect; }
    // Recomputes the icon rectangle as painting does, without painting.
    void updateIconRect();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

    // A rounded rectangle behind the icon.
    bool drawBackground = true;

signals:
    void clicked(bool checked = false);
    void pressed();
    void released();
    void toggled(bool checked);

protected:
    bool sceneEvent(QEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;

private:
    bool HandleTouch(QTouchEvent* event);

    bool m_checked = false;
    QIcon m_icon;
    QSizeF m_iconSize{0, 0};
    QRectF m_iconRect;
    QString m_text;
    int m_buttonMode = PushButton;
    int m_displayMode = 4;
    bool m_touchMoved = false;
    QPointF m_touchAccumulator{0, 0};
};
