// Column and row resizing, column dragging, and cell, row and column selection by mouse.
#include "tables/mouse_behaviors.h"

#include "foundation/resource_manager.h"
#include "foundation/timer.h"
#include "foundation/undo/undo_stack.h"
#include "tables/table_commands.h"
#include "tables/table_section.h"

#include <QApplication>
#include <QDrag>
#include <QWidget>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>
#include <QPixmap>

#include <cmath>

namespace ZTableSupport {

// Turns mouse events on a table section into resizing, dragging and selecting. Each behaviour
// first tells through AcceptsPoint whether a position concerns it, then keeps the pressed column,
// row or cell from press to release and works on the section through its methods. Column resizing
// ends in a command on the undo stack, and column dragging runs a nested drag loop. Cell selection
// adds a timer that goes on scrolling while the pointer is held above or below the section.
QCursor ImageCursor(const QString& name, bool* loaded, const QPoint& hotSpot)
{
    QPixmap pixmap(ZResourceManager::GetImagePath(name));
    if (loaded)
        *loaded = !pixmap.isNull();
    if (pixmap.isNull())
        return QCursor(Qt::ArrowCursor);
    // A negative coordinate in hotSpot selects the middle of the image, so a 32 by 32 picture gets
    // its hot spot at (16, 16).
    if (hotSpot.x() >= 0 && hotSpot.y() >= 0)
        return QCursor(pixmap, hotSpot.x(), hotSpot.y());
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

// --- Column resize -------------------------------------------------------------------------

ColumnResizeBehavior::ColumnResizeBehavior(ZTableSection* section, const QString& undoText)
    : m_section(section), m_undoText(undoText)
{
}

ColumnResizeBehavior::~ColumnResizeBehavior() = default;

bool ColumnResizeBehavior::AcceptsPoint(const QPointF& point)
{
    int border = -1;
    // Border n is the right edge of column n - 1, so border 0 has no column to resize. The outer
    // right edge is refused as well: with 4 columns, borders 1 to 3 are accepted.
    return m_section->ColumnBorderAt(point, border) && border > 0
           && border < m_section->ColumnCount();
}

void ColumnResizeBehavior::MousePress(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    int border = -1;
    if (m_section->ColumnBorderAt(event->pos(), border) && border > 0
        && border < m_section->ColumnCount()) {
        m_column = border - 1;
        // The command is built before the first move, while the column still has its old width,
        // and waits in m_pending until the release.
        m_pending.reset(new ZResizeColumnCommand(m_section, m_column, m_undoText));
        event->accept();
    }
}

void ColumnResizeBehavior::MouseMove(QGraphicsSceneMouseEvent* event)
{
    if (m_column < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // The width is the distance from the column's left edge to the pointer: an edge at 120 and a
    // pointer at 200 give 80. The column is resized live during the drag.
    const double width = event->pos().x() - m_section->CellRect(0, m_column).left();
    m_section->SetColumnWidth(m_column, width, true);
    event->accept();
}

void ColumnResizeBehavior::MouseRelease(QGraphicsSceneMouseEvent* event)
{
    // release() gives the command up to the undo stack, so the reset below does not delete it.
    // Setting m_column to -1 makes later moves do nothing until another border is pressed.
    if (m_column >= 0 && m_pending)
        ZUndoStack::Instance()->Push(m_pending.release());
    m_pending.reset();
    m_column = -1;
    event->accept();
}

// --- Column move ---------------------------------------------------------------------------

bool ColumnMoveBehavior::AcceptsPoint(const QPointF& point)
{
    int border = -1;
    // Points on a column border are turned down, which leaves them to column resizing.
    return !m_section->ColumnBorderAt(point, border);
}

void ColumnMoveBehavior::MousePress(QGraphicsSceneMouseEvent* event)
{
    int border = -1;
    if (m_section->ColumnBorderAt(event->pos(), border))
        return;
    const Cell cell = m_section->CellAt(event->pos());
    if (!cell.IsValid())
        return;
    // The dragged range is the one column that was pressed. The position is kept so that MouseMove
    // can tell a drag from a click.
    m_section->SelectColumn(cell.column, false);
    m_first = m_last = cell.column;
    m_after = cell.column + 1;
    m_pressPosition = event->pos();
}

namespace {

// Holds the one runner shared by all column drags. It is empty until SetDragRunner fills it, and
// while it is empty MouseMove runs the drag through QDrag::exec.
ColumnMoveBehavior::DragRunner& DragRunnerInUse()
{
    static ColumnMoveBehavior::DragRunner runner;
    return runner;
}

} // namespace

void ColumnMoveBehavior::SetDragRunner(DragRunner runner)
{
    DragRunnerInUse() = std::move(runner);
}

QMimeData* ColumnMoveBehavior::CreatePayload() const
{
    auto* mime = new QMimeData;
    // The payload carries both the column range, which IsOwnColumnMove of the table looks for, and
    // a data token, which lets a target that knows only tokens accept the column. The token is
    // refreshed before it is written.
    ColumnRangeMime::Write(m_first, m_last, mime);
    ColumnTokenPair info = m_section->ColumnInfo(m_first);
    info.RefreshToken();
    info.token.ToMimeData(mime);
    return mime;
}

void ColumnMoveBehavior::MouseMove(QGraphicsSceneMouseEvent* event)
{
    if (m_first == -1)
        return;
    // Horizontal and vertical distance are added: with a start distance of 10, a move of 6 across
    // and 4 down begins the drag, and a shorter one still counts as a click.
    const int distance = int((event->pos() - m_pressPosition).manhattanLength());
    if (distance < QApplication::startDragDistance())
        return;
    // A drag needs the view it starts from; an event without one (sent by code) starts none.
    QWidget* source = event->widget();
    if (!source)
        return;
    // The drag is a child of the source widget and is deleted along with it, so it is watched
    // through a QPointer; deleting the null pointer afterwards does nothing.
    QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(CreatePayload());
    // Lifetime token and section are copied into locals before the drag, since members must not be
    // read afterwards until the token shows that this object still exists.
    const std::weak_ptr<int> alive = m_lifetime;
    const QPointer<ZTableSection> section = m_section;
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    if (DragRunnerInUse())
        DragRunnerInUse()(*drag, actions);
    else
        drag->exec(actions);
    // The drag ran an event loop of its own: anything may have gone meanwhile, the view (and
    // the drag with it), the section, or this behaviour.
    delete drag.data();
    if (alive.expired())
        return;
    // The drag loop takes the mouse release for itself, so the state is reset here and the section
    // is told to drop its active behaviour.
    m_first = m_last = m_after = -1;
    if (section)
        section->ClearActiveBehavior();
}

void ColumnMoveBehavior::MouseRelease(QGraphicsSceneMouseEvent* event) { event->accept(); }

// --- Row resize ----------------------------------------------------------------------------

bool RowResizeBehavior::AcceptsPoint(const QPointF& point)
{
    int border = -1;
    return m_section->RowBorderAt(point, border, 2) && border > 0 && border < m_section->RowCount();
}

void RowResizeBehavior::MousePress(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Cleared first, so that a press away from a border leaves the following moves without effect.
    // As with columns, the outer borders are left out and border n resizes row n - 1.
    m_row = -1;
    int border = -1;
    if (m_section->RowBorderAt(event->pos(), border, 2) && border > 0
        && border < m_section->RowCount())
        m_row = border - 1;
}

void RowResizeBehavior::MouseMove(QGraphicsSceneMouseEvent* event)
{
    if (m_row < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // The fraction is cut off, so a row gets a whole-number height: a pointer 24.8 below the row's
    // top gives 24.
    const double height = std::trunc(event->pos().y() - m_section->CellRect(m_row, 0).top());
    m_section->SetRowHeight(m_row, height, true);
}

void RowResizeBehavior::MouseRelease(QGraphicsSceneMouseEvent*) { m_row = -1; }

// --- Cell selection ------------------------------------------------------------------------

CellSelectionBehavior::CellSelectionBehavior(ZTableSection* section)
    : m_section(section), m_timer(new ZTimer(ZTimer::Repeating))
{
    bool loaded = false;
    const QCursor cursor = ImageCursor(QStringLiteral("CursorSelectCell.png"), &loaded);
    // If the image cannot be loaded, the cursor set before is kept and not replaced by the arrow
    // that ImageCursor falls back to.
    if (loaded)
        m_cursor = cursor;
    m_timer->SetInterval(100);
    m_timer->Elapsed.AddDelegate(this, &CellSelectionBehavior::OnAutoScrollTimer);
}

CellSelectionBehavior::~CellSelectionBehavior()
{
    // The delegate is removed before the timer is released, so no tick can reach a behaviour that
    // is being destroyed.
    m_timer->Elapsed.RemoveDelegate(this, &CellSelectionBehavior::OnAutoScrollTimer);
    m_timer.reset();
}

void CellSelectionBehavior::ResetCursor()
{
    bool loaded = false;
    const QCursor cursor = ImageCursor(QStringLiteral("CursorSelectCell.png"), &loaded);
    if (loaded)
        m_cursor = cursor;
}

bool CellSelectionBehavior::AcceptsPoint(const QPointF& point)
{
    return m_section->CellsRect().contains(point);
}

void CellSelectionBehavior::MousePress(QGraphicsSceneMouseEvent* event)
{
    const Qt::MouseButtons buttons = event->buttons();
    if (!(buttons & (Qt::LeftButton | Qt::RightButton)))
        return;
    const Cell cell = m_section->CellAt(event->pos());
    // Shift extends the selection only if there is a current cell to extend from; otherwise, and
    // with the right button, the press starts a new selection.
    const bool extend = (event->modifiers() & Qt::ShiftModifier)
                        && m_section->CurrentCell().row != -1
                        && m_section->CurrentCell().column != -1 && !(buttons & Qt::RightButton);
    m_section->SelectCell(cell.row, cell.column, extend);
}

namespace {
// The farther the pointer is from the edge, the shorter the interval and the faster the scrolling:
// a distance of 15 gives 200, 30 gives 100 and 60 gives 25.
int AutoScrollInterval(int distance)
{
    if (distance <= 20)
        return 200;
    return distance <= 40 ? 100 : 25;
}
} // namespace

void CellSelectionBehavior::MouseMove(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QRectF section = m_section->rect();
    const double y = event->pos().y();
    // Outside the section the timer takes over the selecting, so the move only sets direction and
    // speed and returns. Back inside, the timer is stopped and the cell under the pointer extends
    // the selection.
    if (m_autoScroll && y < section.top()) {
        m_down = false;
        m_timer->Start();
        m_timer->SetInterval(AutoScrollInterval(int(section.top() - y)));
        return;
    }
    if (m_autoScroll && y > section.bottom()) {
        m_down = true;
        m_timer->Start();
        m_timer->SetInterval(AutoScrollInterval(int(y - section.bottom())));
        return;
    }
    m_timer->Stop();
    const Cell cell = m_section->CellAt(event->pos());
    if (cell.IsValid())
        m_section->SelectCell(cell.row, cell.column, true);
}

void CellSelectionBehavior::MouseRelease(QGraphicsSceneMouseEvent*) { m_timer->Stop(); }

void CellSelectionBehavior::OnAutoScrollTimer(ZTimer&, ZTimerElapsedEventArgs&)
{
    // Each tick brings in the row next to the visible ones and moves the selection one row the
    // same way. With 19 as the last visible row, scrolling down shows row 20.
    const int row = m_down ? m_section->LastVisibleRow(false) + 1
                           : m_section->FirstVisibleRow(true) - 1;
    m_section->EnsureCellVisible(row, 0);
    m_section->StepSelection(m_down ? 1 : -1, 0);
}

// --- Row and column selection --------------------------------------------------------------

bool RowSelectionBehavior::AcceptsPoint(const QPointF& point)
{
    return m_section->CellAt(point).IsValid();
}

void RowSelectionBehavior::MousePress(QGraphicsSceneMouseEvent* event)
{
    m_pressed = m_section->CellAt(event->pos());
    if (m_pressed.IsValid())
        m_section->SelectRow(m_pressed.row, false);
}

void RowSelectionBehavior::MouseMove(QGraphicsSceneMouseEvent* event)
{
    if (!m_pressed.IsValid())
        return;
    const Cell cell = m_section->CellAt(event->pos());
    // While the pointer is over no cell, the last selection stays as it is.
    if (cell.IsValid())
        m_section->SelectRow(cell.row, true);
}

bool ColumnSelectionBehavior::AcceptsPoint(const QPointF& point)
{
    // With moving enabled, only the border below the last row selects columns, which leaves the
    // rest of the section free for dragging them.
    if (!m_moveEnabled)
        return true;
    int border = -1;
    return m_section->RowBorderAt(point, border, 12) && border == m_section->RowCount();
}

void ColumnSelectionBehavior::MousePress(QGraphicsSceneMouseEvent* event)
{
    m_pressed = m_section->CellAt(event->pos());
    if (m_pressed.IsValid()) {
        m_section->SelectColumn(m_pressed.column, false);
        m_dragging = true;
    }
}

void ColumnSelectionBehavior::MouseMove(QGraphicsSceneMouseEvent* event)
{
    // m_pressed keeps its value after the release, so m_dragging is what stops later moves from
    // extending the selection.
    if (!m_dragging || !m_pressed.IsValid())
        return;
    const Cell cell = m_section->CellAt(event->pos());
    if (cell.IsValid())
        m_section->SelectColumn(cell.column, true);
}

void ColumnSelectionBehavior::MouseRelease(QGraphicsSceneMouseEvent*) { m_dragging = false; }

} // namespace ZTableSupport
