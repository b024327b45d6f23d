// The table section's lines and records: chaining to owners, adding, removing and moving rows and
// columns (re-keying the records), and the records' access.
#include "tables/table_section.h"

#include "tables/column_memento.h"
#include "tables/mouse_behaviors.h"
#include "tables/table_commands.h"

#include <QAbstractSlider>

#include <algorithm>

using namespace ZTableSupport;

bool ZTableSection::s_creatingEditor = false;

// An axis that follows its lines starts at zero, since there are no rows or columns yet, while the
// other keeps the size the base class gave it. Column stretching starts on just where the width
// does not follow the columns. The font is set in the initializer list, so it is in place when the
// body updates the default row height.
ZTableSection::ZTableSection(QGraphicsItem* parent, bool heightFollowsRows,
                             bool widthFollowsColumns)
    : QGraphicsWidget(parent), m_heightFollowsRows(heightFollowsRows),
      m_widthFollowsColumns(widthFollowsColumns), m_stretchColumns(!widthFollowsColumns),
      m_font(QStringLiteral("DejaVu Sans"), 8)
{
    UpdateDefaultRowHeight();
    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemAcceptsInputMethod, true);
    QSizeF s = size();
    if (heightFollowsRows)
        s.setHeight(0);
    if (widthFollowsColumns)
        s.setWidth(0);
    resize(s);
}

// Teardown runs from the outside in: followers are told first, while the events and records of
// this section still exist, then the section leaves its own owners, and last it deletes the cell
// contents it owns.
ZTableSection::~ZTableSection()
{
    // A raw pointer to a behaviour, so it is dropped before the behaviours themselves are freed.
    m_activeBehavior = nullptr;
    m_behaviors.clear();
    // Followers answer in OnOwnerDestroyed by removing their delegates from this section's events,
    // which needs those events to be still alive.
    SectionDestroyed.Raise(this);
    ConnectColumnOwner(false);
    ConnectRowOwner(false);
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it)
        DropCellRecord(it.value());
}

// Climbs the row owners to the section that has none; a section without an owner is its own root.
// The chain must not form a loop, or the walk would not end.
ZTableSection* ZTableSection::RowRoot()
{
    ZTableSection* s = this;
    while (s->m_rowOwner)
        s = s->m_rowOwner;
    return s;
}

const ZTableSection* ZTableSection::RowRoot() const
{
    // The cast lets both versions share one walk, which changes nothing in the sections it passes.
    return const_cast<ZTableSection*>(this)->RowRoot();
}

// Column chains are separate from row chains, so the two roots of one section can be different
// sections.
ZTableSection* ZTableSection::ColumnRoot()
{
    ZTableSection* s = this;
    while (s->m_columnOwner)
        s = s->m_columnOwner;
    return s;
}

const ZTableSection* ZTableSection::ColumnRoot() const
{
    return const_cast<ZTableSection*>(this)->ColumnRoot();
}

int ZTableSection::RowCount() const { return RowRoot()->m_rowCount; }

int ZTableSection::ColumnCount() const { return ColumnRoot()->m_columnCount; }

// Swaps the owner whose columns this section shows. Records already stored here keep their column
// numbers and are read against the new owner's columns. A null owner detaches the section and
// leaves it with zero columns of its own.
void ZTableSection::SetColumnOwner(ZTableSection* owner, bool withColumnSelection)
{
    // Must come before the assignment, because ConnectColumnOwner works on whatever m_columnOwner
    // holds; afterwards the old owner would keep its delegates to this section.
    ConnectColumnOwner(false);
    m_columnOwner = owner;
    // A follower takes its count from the root, so its own is kept at zero and is what remains if
    // the owner goes away.
    m_columnCount = 0;
    if (withColumnSelection) {
        // Goes to the front of the behaviours, unlike the row selection in SetRowOwner, which is
        // appended. Moving is enabled to match whether a column move behaviour is already
        // installed, so install that one first.
        auto* behavior = new ColumnSelectionBehavior(this);
        behavior->SetMoveEnabled(FindColumnMoveBehavior() != nullptr);
        InstallFront(behavior);
    }
    ConnectColumnOwner(owner != nullptr);
    FitWidthToColumns();
    OnColumnOwnerSet(owner);
}

// The row counterpart of SetColumnOwner, with the same order: unsubscribe from the old owner,
// replace it, reset the own count, then subscribe to the new one.
void ZTableSection::SetRowOwner(ZTableSection* owner, bool withRowSelection)
{
    ConnectRowOwner(false);
    m_rowOwner = owner;
    m_rowCount = 0;
    if (withRowSelection)
        m_behaviors.emplace_back(new RowSelectionBehavior(this));
    ConnectRowOwner(owner != nullptr);
    FitHeightToRows();
    OnRowOwnerSet(owner);
}

// Adds or removes the whole set of column delegates on the current owner, and does nothing without
// one. The two branches must list the same events: a delegate added but not removed would still
// point at this section after it is gone.
void ZTableSection::ConnectColumnOwner(bool subscribe)
{
    ZTableSection* owner = m_columnOwner;
    if (!owner)
        return;
    if (subscribe) {
        owner->ColumnsInserted.AddDelegate(this, &ZTableSection::OnOwnerColumnsInserted);
        owner->ColumnsRemoved.AddDelegate(this, &ZTableSection::OnOwnerColumnsRemoved);
        owner->ColumnsAboutToBeRemoved.AddDelegate(this, &ZTableSection::OnOwnerColumnsAboutToBeRemoved);
        owner->ColumnWidthChanged.AddDelegate(this, &ZTableSection::OnOwnerColumnWidthChanged);
        owner->SelectionChanged.AddDelegate(this, &ZTableSection::OnOwnerSelectionChanged);
        owner->SectionDestroyed.AddDelegate(this, &ZTableSection::OnOwnerDestroyed);
        owner->ColumnMoved.AddDelegate(this, &ZTableSection::OnOwnerColumnMoved);
    } else {
        owner->ColumnsInserted.RemoveDelegate(this, &ZTableSection::OnOwnerColumnsInserted);
        owner->ColumnsRemoved.RemoveDelegate(this, &ZTableSection::OnOwnerColumnsRemoved);
        owner->ColumnsAboutToBeRemoved.RemoveDelegate(this, &ZTableSection::OnOwnerColumnsAboutToBeRemoved);
        owner->ColumnWidthChanged.RemoveDelegate(this, &ZTableSection::OnOwnerColumnWidthChanged);
        owner->SelectionChanged.RemoveDelegate(this, &ZTableSection::OnOwnerSelectionChanged);
        owner->SectionDestroyed.RemoveDelegate(this, &ZTableSection::OnOwnerDestroyed);
        owner->ColumnMoved.RemoveDelegate(this, &ZTableSection::OnOwnerColumnMoved);
    }
}

// Same pairing rule as for columns. Selection and destruction are subscribed to here as well,
// since the row owner may be another section than the column owner.
void ZTableSection::ConnectRowOwner(bool subscribe)
{
    ZTableSection* owner = m_rowOwner;
    if (!owner)
        return;
    if (subscribe) {
        owner->RowsInserted.AddDelegate(this, &ZTableSection::OnOwnerRowsInserted);
        owner->RowsRemoved.AddDelegate(this, &ZTableSection::OnOwnerRowsRemoved);
        owner->RowHeightChanged.AddDelegate(this, &ZTableSection::OnOwnerRowHeightChanged);
        owner->SelectionChanged.AddDelegate(this, &ZTableSection::OnOwnerSelectionChanged);
        owner->SectionDestroyed.AddDelegate(this, &ZTableSection::OnOwnerDestroyed);
    } else {
        owner->RowsInserted.RemoveDelegate(this, &ZTableSection::OnOwnerRowsInserted);
        owner->RowsRemoved.RemoveDelegate(this, &ZTableSection::OnOwnerRowsRemoved);
        owner->RowHeightChanged.RemoveDelegate(this, &ZTableSection::OnOwnerRowHeightChanged);
        owner->SelectionChanged.RemoveDelegate(this, &ZTableSection::OnOwnerSelectionChanged);
        owner->SectionDestroyed.RemoveDelegate(this, &ZTableSection::OnOwnerDestroyed);
    }
}

// --- Records -------------------------------------------------------------------------------

CellRecord& ZTableSection::CellRecordAt(int row, int column)
{
    return m_cells[Cell(row, column)];
}

// A column's record sits under row -2, which no real row uses. This is the section's own record,
// not the root's: a caller that wants the shared one must go through ColumnRoot, as SetColumnInfo
// does.
ColumnRecord& ZTableSection::ColumnRecordAt(int column)
{
    return m_columns[Cell(-2, column)];
}

// Deletes what the record owns and clears both pointers either way, so a second call on the same
// record deletes nothing. Text, binding and the ownership flags stay, which is why an ownership
// flag means something only beside a non-null pointer.
void ZTableSection::DropCellRecord(CellRecord& record)
{
    if (record.item && record.itemOwned)
        delete record.item;
    record.item = nullptr;
    if (record.object && record.objectOwned)
        delete record.object;
    record.object = nullptr;
}

namespace {

// Moves every key of a hash whose line index (row or column) the mapping changes; -2 stays.
// The mapping returns -1 for a dropped line.
template <typename T, typename Map, typename Drop>
void RekeyHash(QHash<Cell, T>& hash, bool rows, Map map, Drop drop)
{
    QHash<Cell, T> result;
    result.reserve(hash.size());
    for (auto it = hash.begin(); it != hash.end(); ++it) {
        Cell key = it.key();
        // Refers into the local copy of the key, so assigning through it changes the key to insert
        // and not the hash being walked.
        int& index = rows ? key.row : key.column;
        if (index != -2) {
            index = map(index);
            if (index == -1) {
                drop(it.value());
                continue;
            }
        }
        result.insert(key, it.value());
    }
    hash.swap(result);
}

// For row and column records, which are simply left out of the new hash when their line is
// dropped.
template <typename T> void NoDrop(T&) {}

} // namespace

void ZTableSection::RekeyInsert(bool rows, int first, int count)
{
    auto map = [=](int i) { return i < first ? i : i + count; };
    if (rows)
        RekeyHash(m_rows, true, map, NoDrop<RowRecord>);
    else
        RekeyHash(m_columns, false, map, NoDrop<ColumnRecord>);
    RekeyHash(m_cells, rows, map, [](CellRecord&) {});
}

void ZTableSection::RekeyRemove(bool rows, int first, int count)
{
    auto map = [=](int i) {
        if (i < first)
            return i;
        if (i < first + count)
            return -1;
        return i - count;
    };
    if (rows)
        RekeyHash(m_rows, true, map, NoDrop<RowRecord>);
    else
        RekeyHash(m_columns, false, map, NoDrop<ColumnRecord>);
    RekeyHash(m_cells, rows, map, [this](CellRecord& r) { DropCellRecord(r); });
}

// Moves the block first..last in front of the column that is numbered target before the move. The
// target must lie outside the block: with first 1, last 3 and target 2, column 1 would map to -1
// and lose its record. MoveColumns filters such calls out.
void ZTableSection::RekeyMove(int first, int last, int target)
{
    const int n = last - first + 1;
    auto map = [=](int i) {
        // Moving right: with first 1, last 2 and target 5, columns 1 and 2 become 3 and 4, while 3
        // and 4 slide left by the block's size to 1 and 2. Column 5 stays.
        if (first < target) {
            if (i < first || i >= target)
                return i;
            if (i <= last)
                return i + target - last - 1;
            return i - n;
        }
        // Moving left: with first 3, last 4 and target 1, columns 3 and 4 become 1 and 2, while 1
        // and 2 slide right to 3 and 4.
        if (i < target || i > last)
            return i;
        if (i < first)
            return i + n;
        return i + target - first;
    };
    RekeyHash(m_columns, false, map, NoDrop<ColumnRecord>);
    RekeyHash(m_cells, false, map, [](CellRecord&) {});
}

// --- Lines ---------------------------------------------------------------------------------

void ZTableSection::AppendRows(int count) { InsertRows(m_rowCount, count); }

// Works on a section that has its own rows; a row follower ignores the call, whereas the column
// versions pass it on to their root. A first equal to the row count appends.
void ZTableSection::InsertRows(int first, int count)
{
    if (m_rowOwner || count <= 0 || first < 0 || first > m_rowCount)
        return;
    // Appending shifts no existing row, so the rebuild of the hashes is skipped.
    if (first < m_rowCount) {
        RekeyInsert(true, first, count);
    }
    // Done before the hook and the event, whose handlers may ask for row positions and must not
    // get them from the old index.
    InvalidateRowIndex();
    m_rowCount += count;
    // The subclass hook runs before the followers hear of the change. By then the records and the
    // count of this section already agree.
    OnRowsInserted(first, count);
    RowsInserted.Raise(first, count);
    FitHeightToRows();
    UpdateScrollBar();
    LayoutCellItems();
}

// Ignored for a row follower or a start outside the rows. Records and count are updated before the
// hook and the event, so handlers find the remaining rows under their new numbers.
void ZTableSection::RemoveRows(int first, int count)
{
    if (m_rowOwner || first < 0 || first >= m_rowCount || count <= 0)
        return;
    // Cuts the request at the last row: of 10 rows, removing 5 from row 8 removes 2. The hook and
    // the event get the reduced count.
    count = std::min(count, m_rowCount - first);
    RekeyRemove(true, first, count);
    InvalidateRowIndex();
    m_rowCount -= count;
    OnRowsRemoved(first, count);
    RowsRemoved.Raise(first, count);
    // Waits until the count has shrunk, since the limits of the selection come from it.
    ClampSelection();
    FitHeightToRows();
    UpdateScrollBar();
    LayoutCellItems();
}

// Takes the root's count, because a follower's own is zero and would turn the append into an
// insertion at the front.
void ZTableSection::AppendColumns(int count) { InsertColumns(ColumnCount(), count); }

// Columns can be changed through a follower: the call climbs to the root, which alone changes the
// count and raises the event. Followers subscribed to it then shift their own records in
// OnOwnerColumnsInserted.
void ZTableSection::InsertColumns(int first, int count)
{
    ZTableSection* root = ColumnRoot();
    if (root != this) {
        root->InsertColumns(first, count);
        return;
    }
    if (count <= 0 || first < 0 || first > m_columnCount)
        return;
    if (first < m_columnCount)
        RekeyInsert(false, first, count);
    m_columnCount += count;
    OnColumnsInserted(first, count);
    ColumnsInserted.Raise(first, count);
    FitWidthToColumns();
    // A section whose width does not follow its columns keeps its size, so the columns are fitted
    // into it again.
    if (!m_widthFollowsColumns)
        StretchColumnsToWidth(size().width());
    LayoutCellItems();
    UpdateScrollBar();
}

// Forwarded to the root like an insertion. The removal is announced twice, before and after the
// records change.
void ZTableSection::RemoveColumns(int first, int count)
{
    ZTableSection* root = ColumnRoot();
    if (root != this) {
        root->RemoveColumns(first, count);
        return;
    }
    if (first < 0 || first >= m_columnCount || count <= 0)
        return;
    count = std::min(count, m_columnCount - first);
    // The last point at which handlers can still read the columns about to go, under their old
    // numbers. The count is cut to the existing columns beforehand, so the range they get is real.
    OnColumnsAboutToBeRemoved(first, count);
    ColumnsAboutToBeRemoved.Raise(first, count);
    RekeyRemove(false, first, count);
    m_columnCount -= count;
    OnColumnsRemoved(first, count);
    ColumnsRemoved.Raise(first, count);
    ClampSelection();
    FitWidthToColumns();
    if (!m_widthFollowsColumns)
        StretchColumnsToWidth(size().width());
    UpdateScrollBar();
    LayoutCellItems();
}

// Target names a gap in the numbering before the move, so it may equal the column count to move
// the block to the end.
void ZTableSection::MoveColumns(int first, int last, int target)
{
    // A block dropped into itself or against either of its edges does not move: for columns 2 to 3
    // these are the targets 2, 3 and 4. RekeyMove relies on this test.
    if (target >= first && target <= last + 1)
        return;
    ZTableSection* root = ColumnRoot();
    if (root != this) {
        root->MoveColumns(first, last, target);
        return;
    }
    if (first < 0 || last < first || last >= m_columnCount || target < 0 || target > m_columnCount)
        return;
    RekeyMove(first, last, target);
    OnColumnsMoved(first, last, target);
    ColumnMoveInfo info;
    info.first = first;
    info.last = last;
    info.target = target;
    ColumnMoved.Raise(info);
    FitWidthToColumns();
    if (!m_widthFollowsColumns)
        StretchColumnsToWidth(size().width());
    LayoutCellItems();
    update();
}

// --- Followers -----------------------------------------------------------------------------

void ZTableSection::OnOwnerColumnsInserted(int first, int count)
{
    RekeyInsert(false, first, count);
    LayoutCellItems();
    update();
}

// Nothing to do by default, as the records are still intact; an override can save them here before
// OnOwnerColumnsRemoved drops them.
void ZTableSection::OnOwnerColumnsAboutToBeRemoved(int, int) {}

// Deletes the items and objects this follower owns in the removed columns; those of the owner were
// handled by the owner itself.
void ZTableSection::OnOwnerColumnsRemoved(int first, int count)
{
    RekeyRemove(false, first, count);
    LayoutCellItems();
    update();
}

void ZTableSection::OnOwnerColumnMoved(const ColumnMoveInfo& info)
{
    RekeyMove(info.first, info.last, info.target);
    LayoutCellItems();
    update();
}

void ZTableSection::OnOwnerRowsInserted(int first, int count)
{
    RekeyInsert(true, first, count);
    LayoutCellItems();
    update();
}

void ZTableSection::OnOwnerRowsRemoved(int first, int count)
{
    RekeyRemove(true, first, count);
    LayoutCellItems();
    update();
}

// Nothing is stored, as the width belongs to the owner: the cell items are placed again and the
// section repainted. The column number is not needed, since the columns after it shift too.
void ZTableSection::OnOwnerColumnWidthChanged(int)
{
    LayoutCellItems();
    update();
}

void ZTableSection::OnOwnerRowHeightChanged(int)
{
    LayoutCellItems();
    update();
}

void ZTableSection::OnOwnerSelectionChanged(ZTableSection&) { update(); }

// One section can be both the column and the row owner, so both are tested. The pointers are
// cleared by hand because a QPointer empties itself only later, in the QObject destructor, and the
// section must not climb to a dying owner meanwhile.
void ZTableSection::OnOwnerDestroyed(ZTableSection* owner)
{
    if (owner == m_columnOwner) {
        ConnectColumnOwner(false);
        m_columnOwner = nullptr;
    }
    if (owner == m_rowOwner) {
        ConnectRowOwner(false);
        m_rowOwner = nullptr;
    }
}

// Virtual, so a subclass can supply another behaviour. Each call makes a new object that the
// caller must take over.
IMouseTrackingBehavior* ZTableSection::CreateColumnResizeBehavior()
{
    return new ColumnResizeBehavior(this, QStringLiteral("@@Column Resize@@"));
}

IMouseTrackingBehavior* ZTableSection::CreateRowResizeBehavior()
{
    return new RowResizeBehavior(this, QStringLiteral("@@Row Resize@@"));
}

IMouseTrackingBehavior* ZTableSection::CreateColumnMoveBehavior()
{
    return new ColumnMoveBehavior(this);
}

QUndoCommand* ZTableSection::CreateDeleteSelectionCommand()
{
    return new ZClearSelectionCommand(this, QStringLiteral("??Delete Table Selection??"));
}

// The base section offers no undoable text edit; callers must be ready for null, and a subclass
// that supports one returns its own command.
QUndoCommand* ZTableSection::CreateCellTextCommand(const Cell&, const QString&, const QString&)
{
    return nullptr;
}

// --- Record access -------------------------------------------------------------------------

void ZTableSection::SetCellItem(int row, int column, QGraphicsWidget* item, bool owned)
{
    if (!item)
        return;
    item->setParentItem(this);
    CellRecord& record = CellRecordAt(row, column);
    record.item = item;
    record.itemOwned = owned;
    LayoutCellItem(row, column);
}

QGraphicsWidget* ZTableSection::CellItem(int row, int column) const
{
    auto it = m_cells.constFind(Cell(row, column));
    return it == m_cells.constEnd() ? nullptr : it->item;
}

// Changes an existing record only; a cell without one is not given one.
void ZTableSection::SetCellItemOwned(int row, int column, bool owned)
{
    auto it = m_cells.find(Cell(row, column));
    if (it != m_cells.end())
        it->itemOwned = owned;
}

// The item is tested too, because DropCellRecord clears the pointer but leaves the flag set.
bool ZTableSection::IsCellItemOwned(int row, int column) const
{
    auto it = m_cells.constFind(Cell(row, column));
    return it != m_cells.constEnd() && it->item && it->itemOwned;
}

void ZTableSection::SetCellObject(int row, int column, QObject* object, bool owned)
{
    if (!object)
        return;
    CellRecord& record = CellRecordAt(row, column);
    record.object = object;
    record.objectOwned = owned;
}

QObject* ZTableSection::CellObject(int row, int column) const
{
    auto it = m_cells.constFind(Cell(row, column));
    return it == m_cells.constEnd() ? nullptr : it->object;
}

void ZTableSection::SetCellObjectOwned(int row, int column, bool owned)
{
    auto it = m_cells.find(Cell(row, column));
    if (it != m_cells.end())
        it->objectOwned = owned;
}

// Empties the cell's object slot, deleting the object when the cell owns it; nothing is handed to
// the caller. To keep an owned object alive, first clear its flag with SetCellObjectOwned.
void ZTableSection::TakeCellObject(int row, int column)
{
    auto it = m_cells.find(Cell(row, column));
    if (it == m_cells.end())
        return;
    if (it->objectOwned)
        delete it->object;
    it->object = nullptr;
    it->objectOwned = false;
}

// Bindings are shared along the chain, so they are stored on the root; formats, in contrast, stay
// with the section they are set on.
void ZTableSection::SetColumnInfo(int column, const ColumnTokenPair& info)
{
    ZTableSection* root = ColumnRoot();
    root->ColumnRecordAt(column).binding = info;
}

ZTableSupport::ColumnTokenPair ZTableSection::ColumnInfo(int column) const
{
    if (m_columnOwner)
        return m_columnOwner->ColumnInfo(column);
    auto it = m_columns.constFind(Cell(-2, column));
    return it == m_columns.constEnd() ? ColumnTokenPair() : it->binding;
}

// Linear search from the left, so the lowest column wins when several share an input index; -1
// when none has it.
int ZTableSection::ColumnOfInput(int inputIndex) const
{
    for (int c = 0; c < ColumnCount(); ++c)
        if (ColumnInfo(c).inputIndex == inputIndex)
            return c;
    return -1;
}

void ZTableSection::SetRowInfo(int row, const ColumnTokenPair& info)
{
    RowRoot()->m_rows[Cell(row, -2)].binding = info;
}

ZTableSupport::ColumnTokenPair ZTableSection::RowInfo(int row) const
{
    if (m_rowOwner)
        return m_rowOwner->RowInfo(row);
    auto it = m_rows.constFind(Cell(row, -2));
    return it == m_rows.constEnd() ? ColumnTokenPair() : it->binding;
}

// Raises CellDataChanged on this section, not on an owner, once the new binding can be read back.
void ZTableSection::SetCellInfo(int row, int column, const ColumnTokenPair& info)
{
    CellRecordAt(row, column).binding = info;
    CellDataChanged.Raise(*this, Cell(row, column));
}

ZTableSupport::ColumnTokenPair ZTableSection::CellInfo(int row, int column) const
{
    auto it = m_cells.constFind(Cell(row, column));
    return it == m_cells.constEnd() ? ColumnTokenPair() : it->binding;
}

double ZTableSection::DecimalOffset(int column) const
{
    auto it = m_columns.constFind(Cell(-2, column));
    return it == m_columns.constEnd() ? 0.0 : it->decimalOffset;
}

// Adds to out the selected cells that have a record here. The selection is asked of the column
// root, where it is kept, while the contents come from this section.
void ZTableSection::SaveSelectedCells(CellHash& out) const
{
    const ZTableSection* root = ColumnRoot();
    for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it) {
        if (!root->IsCellSelected(it.key().row, it.key().column))
            continue;
        CellRecord copy = it.value();
        // Read through the virtual CellText, so a subclass that keeps its text elsewhere still has
        // it saved.
        copy.text = CellText(it.key().row, it.key().column);
        // Clearing the cell deletes what the section owns: a saved copy must not point at it.
        if (copy.itemOwned)
            copy.item = nullptr;
        if (copy.objectOwned)
            copy.object = nullptr;
        out.insert(it.key(), copy);
    }
}

// Writes the saved cells back, creating records where needed. Text goes straight into the record,
// not through the virtual SetCellText, and one repaint at the end covers all cells.
void ZTableSection::RestoreCells(const CellHash& cells)
{
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
        const CellRecord& saved = it.value();
        CellRecord& cell = CellRecordAt(it.key().row, it.key().column);
        cell.text = saved.text;
        cell.binding = saved.binding;
        cell.textValue = saved.textValue;
        // A saved record without an item or object leaves the cell's own in place (the grid's
        // saved values carry none, and a cell may hold another's object, such as a marker).
        if (saved.item && saved.item != cell.item) {
            // The outer test has already excluded the case where the cell holds the saved item, so
            // this cannot delete what is about to be put back.
            if (cell.item && cell.itemOwned)
                delete cell.item;
            cell.item = saved.item;
            cell.itemOwned = saved.itemOwned;
        }
        if (saved.object && saved.object != cell.object) {
            if (cell.object && cell.objectOwned)
                delete cell.object;
            cell.object = saved.object;
            cell.objectOwned = saved.objectOwned;
        }
    }
    update();
}

bool ZTableSection::IsCellEditable(const Cell& cell) const
{
    return CellFormat(cell.row, cell.column).editable;
}

void ZTableSection::SetCellText(int row, int column, const QString& text)
{
    CellRecordAt(row, column).text = text;
    update(CellRect(row, column));
    // The offset belongs to the column as a whole, so one changed text can shift the alignment of
    // its other cells.
    if (CellFormat(row, column).decimalAlignment)
        UpdateDecimalOffset(column);
}

QString ZTableSection::CellText(int row, int column) const
{
    auto it = m_cells.constFind(Cell(row, column));
    return it == m_cells.constEnd() ? QString() : it->text;
}

// Removes content but keeps the record with its binding. A cell without a record returns early,
// with no repaint or refit.
void ZTableSection::ClearCell(int row, int column)
{
    auto it = m_cells.find(Cell(row, column));
    if (it == m_cells.end())
        return;
    DropCellRecord(it.value());
    it->text.clear();
    update(CellRect(row, column));
    FitRowHeightsToContent();
}

// Stored on this section, so a follower can show the same column in another format than its owner.
// Repainting is left to the caller.
void ZTableSection::SetColumnFormat(int column, const CellDisplayFormat& format)
{
    ColumnRecordAt(column).format = format;
}

ZTableSupport::CellDisplayFormat ZTableSection::ColumnFormat(int column) const
{
    auto it = m_columns.constFind(Cell(-2, column));
    return it == m_columns.constEnd() ? CellDisplayFormat() : it->format;
}

// Goes through ColumnRecordAt, so a column without a record gets an empty one and HasColumnRecord
// is true for it afterwards.
ZTableSupport::ColumnMemento* ZTableSection::CreateColumnMemento(int column)
{
    return new ColumnMemento(column, ColumnRecordAt(column));
}

// Puts a saved record back under the memento's column number, which must still mean the same
// column. The second parameter is for overrides; it has no effect here.
void ZTableSection::RestoreColumnMemento(const ColumnMemento& memento, bool)
{
    ColumnRecord& record = ColumnRecordAt(memento.column);
    // The input index stays as it is now: if the memento holds 3 and the column has 5, everything
    // else is restored and 5 remains.
    const int inputIndex = record.binding.inputIndex;
    record = memento.record;
    record.binding.inputIndex = inputIndex;
    StretchColumnsToWidth(size().width());
}
