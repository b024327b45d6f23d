// The application's popup menu: frameless and translucent, with a small triangle window that
// points from the menu to the widget it belongs to.
#pragma once

#include <QFrame>
#include <QMenu>

// The pointer: a separate frameless, translucent tool window.
class Triangle : public QFrame {
    Q_OBJECT

public:
    enum Direction { PointsUp = 0, PointsDown = 1 };

    explicit Triangle(QWidget* parent = nullptr);

    int GetDirection() const { return m_direction; }
    void SetDirection(int direction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_direction = PointsUp;
};

class ZMenu : public QMenu {
    Q_OBJECT

public:
    explicit ZMenu(QWidget* parent = nullptr);

    // Shows the triangle pointing at the menu's parent widget (or the widget under the cursor).
    void SetFlag(bool showPointer) { m_showPointer = showPointer; }
    // Clicks beside the actions and double clicks then do nothing.
    void SetSwallowEmptyClicks(bool on);
    bool SwallowsEmptyClicks() const { return m_swallowEmptyClicks; }

    Triangle* GetTriangle() const { return m_triangle; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void PlaceTriangle();
    // Moves the menu inside the window of the widget it belongs to, when it fits there.
    void KeepInsideWindow();

    Triangle* m_triangle; // a child window of the menu
    bool m_showPointer = false;
    bool m_swallowEmptyClicks = false;
};
