// The mouse gestures of a table section: each behaviour claims a zone of the section (column or
// row borders, the cells, the whole section) and carries out one gesture there.
#pragma once

#include "foundation/events.h"
#include "tables/table_support.h"

#include <QCursor>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QDrag;

class QGraphicsSceneMouseEvent;
class ZResizeColumnCommand;
class ZTableSection;
class ZTimer;
class ZTimerElapsedEventArgs;

namespace ZTableSupport {

class IMouseTrackingBehavior {
public:
    virtual ~IMouseTrackingBehavior() = default;
    virtual bool AcceptsPoint(const QPointF& point) = 0;
    virtual QCursor Cursor() = 0;
    virtual void MousePress(QGraphicsSceneMouseEvent* event) = 0;
    virtual void MouseRelease(QGraphicsSceneMouseEvent* event) = 0;
    virtual void MouseMove(QGraphicsSceneMouseEvent* event) = 0;
};

// The cursor drawn by an image file of the program's resources, hot spot at its centre unless
// one is given; the arrow when the image cannot be loaded.
QCursor ImageCursor(const QString& name, bool* loaded = nullptr,
                    const QPoint& hotSpot = QPoint(-1, -1));

class ColumnResizeBehavior : public IMouseTrackingBehavior {
public:
    ColumnResizeBehavior(ZTableSection* section, const QString& undoText);
    ~ColumnResizeBehavior() override;
    bool AcceptsPoint(const QPointF& point) override;
    QCursor Cursor() override { return QCursor(Qt::SplitHCursor); }
    void MousePress(QGraphicsSceneMouseEvent* event) override;
    void MouseRelease(QGraphicsSceneMouseEvent* event) override;
    void MouseMove(QGraphicsSceneMouseEvent* event) override;

private:
    ZTableSection* m_section;
    QString m_undoText;
    int m_column = -1;
    std::unique_ptr<ZResizeColumnCommand> m_pending;
};

class ColumnMoveBehavior : public IMouseTrackingBehavior {
public:
    explicit ColumnMoveBehavior(ZTableSection* section) : m_section(section) {}
    bool AcceptsPoint(const QPointF& point) override;
    QCursor Cursor() override { return QCursor(Qt::OpenHandCursor); }
    void MousePress(QGraphicsSceneMouseEvent* event) override;
    void MouseRelease(QGraphicsSceneMouseEvent* event) override;
    void MouseMove(QGraphicsSceneMouseEvent* event) override;
    int FirstColumn() const { return m_first; }
    // What runs the drag (QDrag::exec by default); a test puts in its own to act while the
    // drag's event loop would run. An empty runner restores the default.
    using DragRunner = std::function<void(QDrag& drag, Qt::DropActions actions)>;
    static void SetDragRunner(DragRunner runner);
    // The drag payload of the block being dragged: the column-move entry and the first
    // column's data token. The caller owns it.
    QMimeData* CreatePayload() const;

private:
    ZTableSection* m_section;
    int m_first = -1;
    int m_last = -1;
    int m_after = -1;
    QPointF m_pressPosition;
    // Expires with the behaviour: the drag's own event loop may delete the behaviour (moves
    // switched off, the table rebuilt) or the section before the drag returns.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

class RowResizeBehavior : public IMouseTrackingBehavior {
public:
    RowResizeBehavior(ZTableSection* section, const QString& undoText)
        : m_section(section), m_undoText(undoText)
    {
    }
    bool AcceptsPoint(const QPointF& point) override;
    QCursor Cursor() override { return QCursor(Qt::SplitVCursor); }
    void MousePress(QGraphicsSceneMouseEvent* event) override;
    void MouseRelease(QGraphicsSceneMouseEvent* event) override;
    void MouseMove(QGraphicsSceneMouseEvent* event) override;

private:
    ZTableSection* m_section;
    QString m_undoText;
    int m_row = -1;
};

class CellSelectionBehavior : public IMouseTrackingBehavior, public ZEventHandlerHost {
public:
    explicit CellSelectionBehavior(ZTableSection* section);
    ~CellSelectionBehavior() override;
    bool AcceptsPoint(const QPointF& point) override;
    QCursor Cursor() override { return m_cursor; }
    void MousePress(QGraphicsSceneMouseEvent* event) override;
    void MouseRelease(QGraphicsSceneMouseEvent* event) override;
    void MouseMove(QGraphicsSceneMouseEvent* event) override;
    void SetCursor(const QCursor& cursor) { m_cursor = cursor; }
    void ResetCursor();
    void SetAutoScrollEnabled(bool on) { m_autoScroll = on; }
    void OnAutoScrollTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    const ZTimer& AutoScrollTimer() const { return *m_timer; }
    bool ScrollsDown() const { return m_down; }

private:
    ZTableSection* m_section;
    QCursor m_cursor;
    std::unique_ptr<ZTimer> m_timer;
    bool m_down = true;
    bool m_autoScroll = false;
};

class RowSelectionBehavior : public IMouseTrackingBehavior {
public:
    explicit RowSelectionBehavior(ZTableSection* section) : m_section(section) {}
    bool AcceptsPoint(const QPointF& point) override;
    QCursor Cursor() override { return ImageCursor(QStringLiteral("CursorSelectRow.png")); }
    void MousePress(QGraphicsSceneMouseEvent* event) override;
    void MouseRelease(QGraphicsSceneMouseEvent*) override {}
    void MouseMove(QGraphicsSceneMouseEvent* event) override;

private:
    ZTableSection* m_section;
    Cell m_pressed;
};

class ColumnSelectionBehavior : public IMouseTrackingBehavior {
public:
    explicit ColumnSelectionBehavior(ZTableSection* section) : m_section(section) {}
    bool AcceptsPoint(const QPointF& point) override;
    QCursor Cursor() override { return ImageCursor(QStringLiteral("CursorSelectColumn.png")); }
    void MousePress(QGraphicsSceneMouseEvent* event) override;
    void MouseRelease(QGraphicsSceneMouseEvent* event) override;
    void MouseMove(QGraphicsSceneMouseEvent* event) override;
    void SetMoveEnabled(bool on) { m_moveEnabled = on; }
    bool MoveEnabled() const { return m_moveEnabled; }

private:
    ZTableSection* m_section;
    Cell m_pressed;
    bool m_dragging = false;
    bool m_moveEnabled = false;
};

} // namespace ZTableSupport
