// The interactive side of a table section: the selection shared by a chain of sections, keyboard
// navigation, mouse input handed to the installed behaviours, and the in-place cell editor.
#include "foundation/undo/undo_stack.h"
#include "graph/tools/text_item_widget.h"
#include "tables/mouse_behaviors.h"
#include "tables/table_section.h"

#include <QAbstractSlider>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTextFrame>
#include <QUndoCommand>

#include <algorithm>

using namespace ZTableSupport;

// Mode, current cell and ranges are kept by the column root, so sections sharing columns show one
// selection. Code that reads these members directly must go through ColumnRoot() first.
int ZTableSection::SelectionMode() const { return ColumnRoot()->m_selectionMode; }

ZTableSupport::Cell ZTableSection::CurrentCell() const { return ColumnRoot()->m_currentCell; }

// Mode 0 turns selection off, 1 allows a single cell and 2 a range that can be extended. The old
// selection is cleared while the old mode still holds, and the old behaviour is removed so that a
// second call does not install two.
void ZTableSection::SetCellSelectionEnabled(int mode)
{
    ClearSelection(true);
    if (m_selectionMode != 0)
        RemoveFirst<CellSelectionBehavior>();
    m_selectionMode = mode;
    setFocusPolicy(mode == 1 || mode == 2 ? Qt::ClickFocus : Qt::NoFocus);
    // Added at the end of the list, so behaviours put in with InstallFront are asked first and a
    // press on a border can resize rather than select.
    if (mode == 1 || mode == 2)
        m_behaviors.emplace_back(new CellSelectionBehavior(this));
}

// Brings a cell into the table; -2 stands for the last row or column. With 10 rows, -2 and 12 both
// give 9, while -1 gives 0. With no rows, index 0 gives -1, so there is no real cell to select.
void ZTableSection::ClampCell(int& row, int& column) const
{
    const int rows = RowCount();
    const int columns = ColumnCount();
    auto clamp = [](int index, int count) {
        if (index == -2 || index >= count)
            return count - 1;
        return index < 0 ? 0 : index;
    };
    row = clamp(row, rows);
    column = clamp(column, columns);
}

void ZTableSection::SelectCell(int row, int column, bool extend)
{
    ZTableSection* root = ColumnRoot();
    if (root != this) {
        root->SelectCell(row, column, extend);
        return;
    }
    SelectCellHere(row, column, extend);
}

// Does the selecting on the column root. A plain call starts a new range of one cell; an extending
// call in mode 2 moves the end of the last range and leaves the current cell as its anchor. In
// mode 1 extend has no effect.
void ZTableSection::SelectCellHere(int row, int column, bool extend)
{
    if (m_selectionMode == 0)
        return;
    // Cleared without raising the event, because SelectionChangedHere raises it once the new
    // selection is in place. Listeners therefore do not see an empty selection in between.
    if (!(extend && m_selectionMode == 2))
        ClearSelection(false);
    ClampCell(row, column);
    if (m_selectionMode == 2 && extend && !m_ranges.empty()) {
        m_ranges.back().end = Cell(row, column);
    } else {
        m_currentCell = Cell(row, column);
        m_ranges.emplace_back(m_currentCell, m_currentCell);
    }
    SelectionChangedHere();
}

void ZTableSection::SelectionChangedHere()
{
    update();
    OnSelectionChanged();
    SelectionChanged.Raise(*this);
}

// Selects the first cell and then extends to the last column through -2. With extend set, the
// anchor stays: after row 2, extending to row 5 leaves rows 2 to 5 selected. The call starts from
// the row root, so the columns covered are those of its chain, not this section's own.
void ZTableSection::SelectRow(int row, bool extend)
{
    ZTableSection* root = RowRoot();
    if (!extend)
        root->SelectCell(row, 0, false);
    root->SelectCell(row, -2, true);
}

void ZTableSection::SelectColumn(int column, bool extend)
{
    ZTableSection* root = ColumnRoot();
    if (!extend)
        root->SelectCell(0, column, false);
    root->SelectCell(-2, column, true);
}

void ZTableSection::SelectAll()
{
    SelectCell(0, 0, false);
    SelectCell(-2, -2, true);
}

// In mode 1 the current cell moves; in mode 2 the end of the last range moves and the anchor
// stays. A step of -1 from row 0 gives -1, which ClampCell turns back into 0.
void ZTableSection::StepSelection(int rowDelta, int columnDelta)
{
    ZTableSection* root = ColumnRoot();
    if (root->m_selectionMode == 1) {
        root->SelectCell(root->m_currentCell.row + rowDelta, root->m_currentCell.column + columnDelta,
                         false);
    } else if (root->m_selectionMode == 2 && !root->m_ranges.empty()) {
        const Cell end = root->m_ranges.back().end;
        root->SelectCell(end.row + rowDelta, end.column + columnDelta, true);
    }
}

// Does nothing when there is neither a range nor a current cell, so repeated calls raise no event.
// With notify false the event is left out, but the OnSelectionChanged hook still runs.
void ZTableSection::ClearSelection(bool notify)
{
    ZTableSection* root = ColumnRoot();
    if (root != this) {
        root->ClearSelection(notify);
        return;
    }
    if (m_ranges.empty() && !m_currentCell.IsValid())
        return;
    m_ranges.clear();
    m_currentCell = Cell();
    update();
    OnSelectionChanged();
    if (notify)
        SelectionChanged.Raise(*this);
}

bool ZTableSection::IsCellSelected(int row, int column) const
{
    const ZTableSection* root = ColumnRoot();
    if (root->m_selectionMode == 0)
        return false;
    for (const CellRange& range : root->m_ranges)
        if (range.ContainsCell(Cell(row, column)))
            return true;
    return false;
}

bool ZTableSection::RowHasSelection(int row) const
{
    const ZTableSection* root = ColumnRoot();
    if (root->m_selectionMode == 0)
        return false;
    return std::any_of(root->m_ranges.begin(), root->m_ranges.end(),
                       [row](const CellRange& r) { return r.ContainsRow(row); });
}

bool ZTableSection::ColumnHasSelection(int column) const
{
    const ZTableSection* root = ColumnRoot();
    if (root->m_selectionMode == 0)
        return false;
    return std::any_of(root->m_ranges.begin(), root->m_ranges.end(),
                       [column](const CellRange& r) { return r.ContainsColumn(column); });
}

// Tests cell by cell, so a row covered by several ranges together counts as selected. Without
// columns the loop would find nothing unselected and report true, hence the early false.
bool ZTableSection::IsRowFullySelected(int row) const
{
    const int columns = ColumnCount();
    if (columns == 0 || SelectionMode() == 0)
        return false;
    for (int c = 0; c < columns; ++c)
        if (!IsCellSelected(row, c))
            return false;
    return true;
}

// Adds up the ranges one by one, so rows that lie in two of them count twice: rows 2 to 4 and 4 to
// 5 give 3 + 2 = 5.
int ZTableSection::SelectedRowCount() const
{
    int count = 0;
    for (const CellRange& range : ColumnRoot()->m_ranges) {
        int low, high;
        range.RowBounds(low, high);
        count += high - low + 1;
    }
    return count;
}

std::vector<CellRange> ZTableSection::SelectedRanges() const { return ColumnRoot()->m_ranges; }

// Restores the first range of the list: its start becomes the current cell and, in mode 2, its end
// is set by extending. An empty list or an identical one leaves the selection as it is and raises
// no event.
void ZTableSection::SetSelectedRanges(const std::vector<CellRange>& ranges)
{
    ZTableSection* root = ColumnRoot();
    if (root->m_selectionMode == 0 || ranges.empty() || ranges == root->m_ranges)
        return;
    root->ClearSelection(false);
    root->SelectCell(ranges.front().start.row, ranges.front().start.column, false);
    if (root->m_selectionMode == 2)
        root->SelectCell(ranges.front().end.row, ranges.front().end.column, true);
}

// Pulls the selection back inside the table after rows or columns went away: with 6 rows left, a
// range over rows 3 to 8 becomes 3 to 5. A range that already fits is not selected again, so no
// event is raised for it.
void ZTableSection::ClampSelection()
{
    ZTableSection* root = ColumnRoot();
    // A copy is needed because SelectCell rewrites the root's ranges while the loop is running.
    const std::vector<CellRange> ranges = root->m_ranges;
    for (const CellRange& range : ranges) {
        CellRange clamped = range;
        ClampCell(clamped.start.row, clamped.start.column);
        ClampCell(clamped.end.row, clamped.end.column);
        if (clamped != range) {
            root->SelectCell(clamped.start.row, clamped.start.column, false);
            root->SelectCell(clamped.end.row, clamped.end.column, true);
        }
    }
}

// --- Selection-driven operations -----------------------------------------------------------

void ZTableSection::InsertColumnsAtSelection(bool after)
{
    const std::vector<CellRange> ranges = SelectedRanges();
    // Selects the new columns over their full height: the first starts the range and the later
    // ones extend it. With a column owner the work goes through its SelectColumn.
    auto selectNew = [this](int first, int count) {
        for (int i = 0; i < count; ++i) {
            const int column = first + i;
            if (m_columnOwner) {
                m_columnOwner->SelectColumn(column, i > 0);
            } else {
                if (i == 0)
                    SelectCell(0, column, false);
                else
                    SelectCell(0, column, true);
                SelectCell(-2, column, true);
            }
        }
    };
    if (ranges.empty()) {
        const int at = ColumnCount();
        InsertColumns(at, 1);
        selectNew(at, 1);
        return;
    }
    int low, high;
    ranges.front().ColumnBounds(low, high);
    // As many columns are inserted as the first range spans. With columns 2 and 3 selected, two
    // new ones go in at 4 when after is set and at 2 otherwise. Without a selection, one column is
    // added at the end.
    const int n = high - low + 1;
    const int at = after ? high + 1 : low;
    InsertColumns(at, n);
    selectNew(at, n);
}

void ZTableSection::RemoveSelectedColumns()
{
    for (std::size_t i = 0;; ++i) {
        // The ranges are read again on each pass, because a list copied once would still hold the
        // column numbers from before the removal.
        const std::vector<CellRange> ranges = SelectedRanges();
        if (i >= ranges.size())
            break;
        int low, high;
        ranges[i].ColumnBounds(low, high);
        RemoveColumns(low, high - low + 1);
    }
}

void ZTableSection::ClearSelectedCells()
{
    // Each cleared cell asks for the rows to fit their contents again: done once, at the end.
    const bool outer = !m_deferRowFit;
    m_deferRowFit = true;
    for (const CellRange& range : SelectedRanges())
        for (const Cell& cell : range.Cells())
            ClearCell(cell.row, cell.column);
    if (!outer)
        return;
    // Both flags are reset before the fit, so that the fit runs with deferral off and leaves no
    // pending request behind.
    m_deferRowFit = false;
    if (m_rowFitPending) {
        m_rowFitPending = false;
        FitRowHeightsToContent();
    }
}

// --- Behaviours ----------------------------------------------------------------------------

template <typename T> T* ZTableSection::FindBehavior() const
{
    // Returns the first match in list order. The dynamic cast also accepts classes derived from T.
    for (const auto& behavior : m_behaviors)
        if (auto* found = dynamic_cast<T*>(behavior.get()))
            return found;
    return nullptr;
}

template <typename T> void ZTableSection::RemoveFirst()
{
    for (auto it = m_behaviors.begin(); it != m_behaviors.end(); ++it) {
        if (dynamic_cast<T*>(it->get())) {
            // m_activeBehavior is a plain pointer into this list, so it has to be dropped before
            // the erase destroys its object. The erase also invalidates the iterator, hence the
            // return straight after it.
            if (m_activeBehavior == it->get())
                m_activeBehavior = nullptr;
            m_behaviors.erase(it);
            return;
        }
    }
}

// Takes ownership of the behaviour. Press and hover ask the list from the front, so the behaviour
// installed last wins where several accept the same point.
void ZTableSection::InstallFront(IMouseTrackingBehavior* behavior)
{
    m_behaviors.insert(m_behaviors.begin(), std::unique_ptr<IMouseTrackingBehavior>(behavior));
}

CellSelectionBehavior* ZTableSection::FindCellSelectionBehavior() const
{
    return FindBehavior<CellSelectionBehavior>();
}

ColumnSelectionBehavior* ZTableSection::FindColumnSelectionBehavior() const
{
    return FindBehavior<ColumnSelectionBehavior>();
}

ColumnMoveBehavior* ZTableSection::FindColumnMoveBehavior() const
{
    return FindBehavior<ColumnMoveBehavior>();
}

void ZTableSection::SetColumnResizeEnabled(bool on)
{
    // Switching on twice installs one behaviour, since an existing one is looked up first. The two
    // setters below follow the same rule.
    if (!on)
        RemoveFirst<ColumnResizeBehavior>();
    else if (!FindBehavior<ColumnResizeBehavior>())
        InstallFront(CreateColumnResizeBehavior());
}

void ZTableSection::SetRowResizeEnabled(bool on)
{
    if (!on)
        RemoveFirst<RowResizeBehavior>();
    else if (!FindBehavior<RowResizeBehavior>())
        InstallFront(CreateRowResizeBehavior());
}

void ZTableSection::SetColumnMoveEnabled(bool on)
{
    if (on) {
        if (!FindColumnMoveBehavior())
            InstallFront(CreateColumnMoveBehavior());
    } else {
        RemoveFirst<ColumnMoveBehavior>();
    }
    // The column selection behaviour is told in both cases, because it and the move behaviour have
    // to agree on whether columns can be dragged.
    if (ColumnSelectionBehavior* selection = FindColumnSelectionBehavior())
        selection->SetMoveEnabled(on);
}

void ZTableSection::SetCellSelectionCursor(const QCursor& cursor)
{
    if (CellSelectionBehavior* behavior = FindCellSelectionBehavior())
        behavior->SetCursor(cursor);
}

void ZTableSection::ResetCellSelectionCursor()
{
    if (CellSelectionBehavior* behavior = FindCellSelectionBehavior())
        behavior->ResetCursor();
}

void ZTableSection::SetCellSelectionAutoScroll(bool on)
{
    if (CellSelectionBehavior* behavior = FindCellSelectionBehavior())
        behavior->SetAutoScrollEnabled(on);
}

// --- Mouse ---------------------------------------------------------------------------------

void ZTableSection::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const Cell cell = CellAt(event->pos());
    // A right press on the edited cell or inside the selection is passed on before anything
    // changes, so a context menu can work on the selection as it stands. Elsewhere a right press
    // is handled like a left one.
    if (event->buttons() & Qt::RightButton) {
        const bool editingHere = m_editor && cell == m_currentCell;
        if (editingHere || IsCellSelected(cell.row, cell.column)) {
            event->ignore();
            return;
        }
    }
    // The edit is committed before a behaviour sees the press. The commit writes to the current
    // cell and then moves the selection, so running it later would hit the newly pressed cell.
    EndCellEdit(true);
    m_activeBehavior = nullptr;
    // The first behaviour that accepts the point owns the gesture until release; moves and the
    // release go to it alone.
    for (const auto& behavior : m_behaviors) {
        if (behavior->AcceptsPoint(event->pos())) {
            m_activeBehavior = behavior.get();
            m_activeBehavior->MousePress(event);
            break;
        }
    }
    // Accepting the press makes this item the mouse grabber, which is what brings the later move
    // and release events here. CellPressed is raised even when no behaviour took the press.
    event->accept();
    CellPressed.Raise(*this, cell);
}

void ZTableSection::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_activeBehavior)
        return;
    m_activeBehavior->MouseMove(event);
    event->accept();
}

// The active behaviour is forgotten after the release, so hovering can set the cursor again.
void ZTableSection::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_activeBehavior)
        m_activeBehavior->MouseRelease(event);
    m_activeBehavior = nullptr;
    event->accept();
}

void ZTableSection::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    const Cell cell = CellAt(event->pos());
    // With uniform heights CellAt divides without regard to the row count, so the row is checked
    // against both ends before it is used.
    if (cell.row < 0 || cell.row >= RowCount() || cell.column < 0 || cell.column >= ColumnCount())
        return;
    if (IsCellEditable(cell))
        BeginCellEdit(cell, CellEditText(cell.row, cell.column), true);
}

// Asks the behaviours in the same order as a press does, so the cursor shows what a press at this
// point would start. During a gesture the cursor is left alone.
void ZTableSection::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (m_activeBehavior)
        return;
    for (const auto& behavior : m_behaviors) {
        if (behavior->AcceptsPoint(event->pos())) {
            setCursor(behavior->Cursor());
            event->accept();
            return;
        }
    }
    if (CellsRect().contains(event->pos())) {
        setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    event->ignore();
}

void ZTableSection::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) { event->ignore(); }

// --- Keyboard ------------------------------------------------------------------------------

void ZTableSection::AfterNavigation(bool extended)
{
    const ZTableSection* root = ColumnRoot();
    if (!root->m_currentCell.IsValid())
        return;
    UpdateScrollBar();
    if (extended && !root->m_ranges.empty())
        EnsureCellVisible(root->m_ranges.front().end.row, root->m_ranges.front().end.column);
    else
        EnsureCellVisible(root->m_currentCell.row, root->m_currentCell.column);
}

// Handles keys while there is a current cell. The position is read once at the start, before an
// edit is committed, and the plain moves are counted from it.
void ZTableSection::keyPressEvent(QKeyEvent* event)
{
    const Cell current = CurrentCell();
    if (!current.IsValid())
        return;
    const int r = current.row;
    const int c = current.column;
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const int lastRow = RowCount() - 1;
    const int lastColumn = ColumnCount() - 1;
    switch (event->key()) {
    case Qt::Key_A:
        // The letter without Ctrl leaves the switch and reaches the text handling at the end,
        // where it starts an edit like other printable keys.
        if (event->modifiers() & Qt::ControlModifier) {
            SelectCell(0, 0, false);
            SelectCell(-2, -2, true);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (QUndoCommand* command = CreateDeleteSelectionCommand())
            ZUndoStack::Instance()->Push(command);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        // The commit itself moves one row down. Since r was read earlier, a plain Down from an
        // edit in row 4 selects row 5 again and does not go on to row 6.
        EndCellEdit(true);
        if (extend)
            StepSelection(1, 0);
        else
            SelectCell(std::min(r + 1, lastRow), c, false);
        event->accept();
        AfterNavigation(extend);
        return;
    case Qt::Key_Up:
        EndCellEdit(true);
        if (extend)
            StepSelection(-1, 0);
        else
            SelectCell(std::max(r - 1, 0), c, false);
        event->accept();
        AfterNavigation(extend);
        return;
    case Qt::Key_Left:
        if (extend)
            StepSelection(0, -1);
        else
            SelectCell(r, std::max(c - 1, 0), false);
        event->accept();
        AfterNavigation(extend);
        return;
    case Qt::Key_Right:
        if (extend)
            StepSelection(0, 1);
        else
            SelectCell(r, std::min(c + 1, lastColumn), false);
        event->accept();
        AfterNavigation(extend);
        return;
    case Qt::Key_Home:
        SelectCell(0, 0, false);
        event->accept();
        AfterNavigation(false);
        return;
    case Qt::Key_End:
        // Goes to the last used row, not the last row of the table, so empty rows at the end are
        // passed over.
        SelectCell(UsedRowCount() - 1, ColumnCount() - 1, false);
        event->accept();
        AfterNavigation(false);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (m_scrollBar) {
            // The page step is the number of whole rows in view, as set by UpdateScrollBar.
            // Without a scroll bar the key is accepted but the selection stays.
            const int p = m_scrollBar->pageStep();
            const bool up = event->key() == Qt::Key_PageUp;
            if (extend)
                StepSelection(up ? -p : p, 0);
            else
                SelectCell(up ? std::max(r - p, 0) : std::min(r + p, lastRow), c, false);
        }
        event->accept();
        AfterNavigation(extend);
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Typing replaces the content: the editor opens with the typed text in place of the old one
    // and the cursor behind it. Keys without printable text are ignored here and go on to the
    // parent.
    if (!text.isEmpty() && text.at(0).isPrint()) {
        BeginCellEdit(current, text, false);
        event->accept();
        return;
    }
    event->ignore();
}

// Reports the current cell as the cursor rectangle, so an input method can place its window beside
// it before an editor is open.
QVariant ZTableSection::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImCursorRectangle:
        return CellRect(CurrentCell().row, CurrentCell().column);
    case Qt::ImFont:
        return m_font;
    default:
        return QGraphicsWidget::inputMethodQuery(query);
    }
}

// --- Cell editor ---------------------------------------------------------------------------

void ZTableSection::BeginCellEdit(const Cell& cell, const QString& text, bool selectAll)
{
    const bool editable = IsCellEditable(cell);
    if (s_creatingEditor || m_editor || cell.row == -1 || cell.column == -1 || !editable)
        return;
    // Creating the editor moves the focus while m_editor is not yet set; the flag keeps a nested
    // call from opening a second editor in that time.
    s_creatingEditor = true;
    m_editor = CreateCellEditor(cell, text, selectAll);
    s_creatingEditor = false;
    UpdateCurrentCell();
}

ZTextItemWidget* ZTableSection::CreateCellEditor(const Cell& cell, const QString& text,
                                                 bool selectAll)
{
    const QRectF r = CellRect(cell.row, cell.column);
    const CellDisplayFormat format = CellFormat(cell.row, cell.column);
    auto* editor = new ZTextItemWidget(this, true);
    editor->setFont(m_font);
    QTextDocument* document = editor->document();
    // Undo is off while the text and the frame format are set and comes back on at the end, so the
    // user cannot undo past the text the editor opened with.
    document->setUndoRedoEnabled(false);
    editor->SetEditingEnabled(true);
    editor->SetAutoHeight(format.wordWrap);
    if (!format.wordWrap)
        editor->SetEditable(true);
    editor->setPlainText(text);
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore | QTextFormat::PageBreak_AlwaysAfter);
    frame.setBorder(0);
    frame.setMargin(0);
    // Matches the inset of 5 used by PaintCells, so text keeps its distance from the cell's edges
    // when editing starts.
    frame.setPadding(5);
    document->rootFrame()->setFrameFormat(frame);
    editor->setGeometry(r);
    editor->SetAlignment(Qt::AlignLeft);
    editor->setVisible(true);
    editor->setFocus(Qt::OtherFocusReason);
    if (selectAll && !text.isEmpty())
        editor->selectAll();
    else
        editor->MoveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    document->setUndoRedoEnabled(true);
    // The signals are connected last, so the changes made during set-up do not reach the section
    // as if the user had made them.
    connect(editor, &ZTextItemWidget::EditingFinished, this, &ZTableSection::OnCellTextEditFinished);
    connect(editor, &ZTextItemWidget::DocumentPageSizeChanged, this,
            &ZTableSection::OnCellTextEditAutoSized);
    connect(editor, &ZTextItemWidget::EnterPressed, this, &ZTableSection::OnCellTextEditEnterPressed);
    connect(editor, &ZTextItemWidget::EscapePressed, this, &ZTableSection::OnCellTextEditEscapePressed);
    return editor;
}

// Closes the editor and, with commit set, stores its text through the undo stack. A section
// without an editor passes the call to an owner that has one, so callers need not know which
// section of the chain is being edited.
void ZTableSection::EndCellEdit(bool commit)
{
    if (!m_editor) {
        if (m_columnOwner && m_columnOwner->m_editor)
            m_columnOwner->EndCellEdit(commit);
        else if (m_rowOwner && m_rowOwner->m_editor)
            m_rowOwner->EndCellEdit(commit);
        return;
    }
    ZTextItemWidget* editor = m_editor;
    // The pointer is cleared and the signals are cut before the focus moves. The editor's loss of
    // focus could otherwise report a finished edit and enter this method again.
    m_editor = nullptr;
    editor->disconnect(this);
    setFocus(Qt::OtherFocusReason);
    if (commit) {
        const Cell current = CurrentCell();
        // The texts and the cell are read before the selection moves on. No command means there is
        // nothing to store, yet the selection still advances.
        const QString newText = editor->toPlainText();
        const QString oldText = CellEditText(current.row, current.column);
        if (QUndoCommand* command = CreateCellTextCommand(current, oldText, newText))
            ZUndoStack::Instance()->Push(command);
        AdvanceAfterCellEdit();
    }
    editor->hide();
    // The editor may be the sender of the signal being handled, as with Enter, so it is deleted
    // later, from the event loop.
    editor->deleteLater();
    update();
}

// Moves one row down, or stays on the last row. The cell is read again after selecting, so the
// scrolling follows what was really selected.
void ZTableSection::AdvanceAfterCellEdit()
{
    const Cell current = CurrentCell();
    SelectCell(std::min(current.row + 1, RowCount() - 1), current.column, false);
    UpdateScrollBar();
    const Cell now = CurrentCell();
    EnsureCellVisible(now.row, now.column);
}

void ZTableSection::CellTextEditFinished() { EndCellEdit(true); }

void ZTableSection::CellTextEditAutoSized(const QSizeF& size)
{
    const Cell current = CurrentCell();
    int column = -1;
    // Lets the row follow the editor's height unless MaxContentHeight is greater: against 60, an
    // editor of 40 changes nothing, while one of 80 makes the row 80 high.
    if (MaxContentHeight(current.row, column) <= size.height())
        SetRowHeight(current.row, size.height(), true);
}

void ZTableSection::CellTextEditEnterPressed() { EndCellEdit(true); }

void ZTableSection::CellTextEditEscapePressed() { EndCellEdit(false); }

void ZTableSection::CellTextEditDownArrowPressed() { EndCellEdit(true); }

void ZTableSection::CellTextEditUpArrowPressed()
{
    // The cell is remembered because the commit moves the selection down: from row 4 it goes to
    // row 5, and the row above the edited one, 3, is selected afterwards.
    const Cell remembered = CurrentCell();
    EndCellEdit(true);
    if (remembered.row > 0)
        SelectCell(remembered.row - 1, remembered.column, false);
}
