// The application's tool button: a fading opacity ("Alpha", animated to make buttons blink), an
// optional vertical orientation, control over the style features drawn (no menu arrow by
// default), and a menu popup placed through the view-scene transformer inside the graphics
// scene. The controllers expand and collapse another widget.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QSize>
#include <QToolButton>

class QStyleOptionToolButton;

class ZToolButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(double Alpha READ GetAlpha WRITE SetAlpha)

public:
    enum Orientation { Horizontal = 1, Vertical = 2 };

    explicit ZToolButton(QWidget* parent = nullptr);
    ZToolButton(int orientation, QWidget* parent);
    // featureMask: the style-option features the button decides itself; featureBits: their values.
    ZToolButton(QWidget* parent, int featureMask, int featureBits);

    double GetAlpha() const { return m_alpha; }
    void SetAlpha(double alpha);
    int GetOrientation() const { return m_orientation; }
    void SetSmoothPixmaps(bool smooth) { m_smoothPixmaps = smooth; }

    // The style option the button paints and hit-tests with.
    void BuildStyleOption(QStyleOptionToolButton* option) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_featureMask = 16; // the has-menu feature: no menu arrow
    int m_featureBits = 0;
    double m_alpha = 1.0;
    int m_orientation = Horizontal;
    bool m_smoothPixmaps = false;
};

// A checkable button that shows or hides another widget, with an arrow for its state.
class ZToolButtonController : public ZToolButton {
    Q_OBJECT

public:
    // Starts expanded.
    ZToolButtonController(QWidget* controlled, QWidget* parent);
    ZToolButtonController(QWidget* controlled, bool expanded, QWidget* parent);

    bool IsExpanded() const { return m_expanded; }
    QWidget* ControlledWidget() const { return m_controlled; }

    void SetToggleConnected(bool on);
    // Takes the button (and, when asked, the controlled widget, which is then deleted) out of
    // its parent widget's layout.
    void RemoveFromLayout(bool deleteControlled);

public slots:
    void SlotToggled(bool toggled);

private:
    void UpdateArrowIcon();

    bool m_expanded = true;
    QPointer<QWidget> m_controlled; // not owned
};

// A controller with a second icon drawn at its top-left corner.
class ZToolButtonControllerWithIcon : public ZToolButtonController {
    Q_OBJECT

public:
    using ZToolButtonController::ZToolButtonController;

    void SetExtraIcon(const QIcon& icon, const QSize& size);
    void ClearExtraIcon();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_extraIcon;
    QSize m_extraIconSize;
};
