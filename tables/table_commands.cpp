// The table sections' undo commands. Sections and headers are held guarded: a command whose
// target was deleted while it stayed on the undo stack does nothing.
#include "tables/table_commands.h"

#include "data/bundles/data_bundle.h"
#include "tables/table_section.h"

using namespace ZTableSupport;

ZTableCommand::ZTableCommand(ZTableSection* section, const QString& text)
    : QUndoCommand(text), m_section(section)
{
    if (section)
        m_selection = section->SelectedRanges();
}

ZTableSection* ZTableCommand::Section() const { return m_section.data(); }

IDataGridOperations* ZTableCommand::Grid() const
{
    return dynamic_cast<IDataGridOperations*>(m_section.data());
}

void ZTableCommand::ReapplySelection() const
{
    if (m_section)
        m_section->SetSelectedRanges(m_selection);
}

// --- Columns -------------------------------------------------------------------------------

ZInsertColumnCommand::ZInsertColumnCommand(ZTableSection* section, const QString& text)
    : ZTableCommand(section, text)
{
}

void ZInsertColumnCommand::redo()
{
    if (!m_section)
        return;
    ReapplySelection();
    m_section->InsertColumnsAtSelection(true);
    m_selectionAfter = m_section->SelectedRanges();
}

void ZInsertColumnCommand::undo()
{
    if (!m_section)
        return;
    m_section->SetSelectedRanges(m_selectionAfter);
    m_section->RemoveSelectedColumns();
}

ZRemoveColumnCommand::ZRemoveColumnCommand(ZTableSection* section, const QString& text)
    : ZTableCommand(section, text)
{
}

void ZRemoveColumnCommand::redo()
{
    if (!m_section)
        return;
    ReapplySelection();
    m_sizes.clear();
    for (int i = 0; i < m_section->ColumnCount(); ++i)
        m_sizes.emplace_back(m_section->ColumnWidth(i), m_section->IsColumnUserSized(i));
    m_section->RemoveSelectedColumns();
}

void ZRemoveColumnCommand::undo()
{
    if (!m_section)
        return;
    for (const CellRange& range : m_selection) {
        int low, high;
        range.ColumnBounds(low, high);
        for (int j = low; j <= high; ++j)
            m_section->InsertColumns(j, 1);
    }
    for (std::size_t i = 0; i < m_sizes.size(); ++i)
        m_section->SetColumnWidth(int(i), m_sizes[i].first, m_sizes[i].second);
    m_section->SetSelectedRanges(m_selection);
}

ZResizeColumnCommand::ZResizeColumnCommand(ZTableSection* section, int column, const QString& text)
    : QUndoCommand(text), m_section(section), m_column(column)
{
    if (section) {
        m_oldWidth = int(section->ColumnWidth(column));
        m_oldUserSized = section->IsColumnUserSized(column);
    }
}

void ZResizeColumnCommand::redo()
{
    if (!m_section)
        return;
    if (m_firstRedo) {
        // The gesture already resized the column live; only its final width is kept.
        m_newWidth = m_section->ColumnWidth(m_column);
        m_firstRedo = false;
        return;
    }
    m_section->SetColumnWidth(m_column, m_newWidth, true);
}

void ZResizeColumnCommand::undo()
{
    if (m_section)
        m_section->SetColumnWidth(m_column, m_oldWidth, m_oldUserSized);
}

ZMoveColumnCommand::ZMoveColumnCommand(ZTableSection* section, int first, int last, int target,
                                       const QString& text)
    : QUndoCommand(text), m_section(section), m_first(first), m_last(last), m_target(target)
{
}

void ZMoveColumnCommand::redo()
{
    if (m_section)
        m_section->MoveColumns(m_first, m_last, m_target);
}

void ZMoveColumnCommand::undo()
{
    if (!m_section)
        return;
    const int n = m_last - m_first + 1;
    if (m_target > m_first)
        m_section->MoveColumns(m_target - n, m_target - 1, m_first);
    else
        m_section->MoveColumns(m_target, m_target + n - 1, m_last + 1);
}

ZInsertDataColumnCommand::ZInsertDataColumnCommand(ZTableSection* section, const ZDataToken& token,
                                                   int column, const QString& text)
    : QUndoCommand(text), m_section(section), m_column(column), m_token(token)
{
}

void ZInsertDataColumnCommand::redo()
{
    if (!m_section)
        return;
    m_section->InsertColumns(m_column, 1);
    const ColumnTokenPair binding = m_section->ColumnInfo(m_column);
    if (binding.bundle)
        binding.bundle->SetInputToken(binding.inputIndex, m_token);
}

void ZInsertDataColumnCommand::undo()
{
    if (m_section)
        m_section->RemoveColumns(m_column, 1);
}

ZReplaceColumnDataCommand::ZReplaceColumnDataCommand(ZTableSection* section,
                                                     const ZDataToken& token, int column,
                                                     const QString& text)
    : QUndoCommand(text), m_section(section), m_column(column), m_token(token)
{
}

void ZReplaceColumnDataCommand::Exchange()
{
    if (!m_section)
        return;
    const ColumnTokenPair binding = m_section->ColumnInfo(m_column);
    if (!binding.bundle)
        return;
    const ZDataToken previous = m_token;
    binding.bundle->GetInputDataToken(m_token, binding.inputIndex);
    binding.bundle->SetInputToken(binding.inputIndex, previous);
}

// --- Cells ---------------------------------------------------------------------------------

ZEditCellTextCommand::ZEditCellTextCommand(ZTableSection* section, const Cell& cell,
                                           const QString& oldText, const QString& newText,
                                           const QString& text)
    : QUndoCommand(text), m_section(section), m_cell(cell), m_oldText(oldText), m_newText(newText)
{
}

void ZEditCellTextCommand::Apply(const QString& value)
{
    if (!m_section)
        return;
    m_section->SelectCell(m_cell.row, m_cell.column, false);
    m_section->SetCellText(m_cell.row, m_cell.column, value);
}

ZClearSelectionCommand::ZClearSelectionCommand(ZTableSection* section, const QString& text)
    : ZTableCommand(section, text)
{
    if (section)
        section->SaveSelectedCells(m_cleared);
}

void ZClearSelectionCommand::redo()
{
    if (!m_section)
        return;
    ReapplySelection();
    m_section->ClearSelectedCells();
}

void ZClearSelectionCommand::undo()
{
    if (!m_section)
        return;
    ReapplySelection();
    m_section->RestoreCells(m_cleared);
}

ZPasteCellDataCommand::ZPasteCellDataCommand(ZTableSection* section, const QString& text)
    : ZTableCommand(section, text)
{
}

void ZPasteCellDataCommand::redo()
{
    IDataGridOperations* grid = Grid();
    if (!grid)
        return;
    if (!m_pasted) {
        grid->PasteClipboard(m_cellsBefore);
        m_selectionAfter = m_section->SelectedRanges();
        m_section->SaveSelectedCells(m_cellsAfter);
        m_pasted = true;
        return;
    }
    m_section->SetSelectedRanges(m_selectionAfter);
    m_section->RestoreCells(m_cellsAfter);
}

void ZPasteCellDataCommand::undo()
{
    if (!Grid())
        return;
    ReapplySelection();
    m_section->RestoreCells(m_cellsBefore);
}

// --- Number formats ------------------------------------------------------------------------

ZChangeNumberFormatCommand::ZChangeNumberFormatCommand(ZTableSection* section, const QString& text,
                                                       int mode)
    : ZTableCommand(section, text)
{
    if (IDataGridOperations* grid = Grid())
        grid->GetSelectedNumberFormats(m_oldFormats);
    for (auto it = m_oldFormats.constBegin(); it != m_oldFormats.constEnd(); ++it) {
        ColumnNumberFormat format = it.value();
        if (mode == 0) {
            format.formatter.IncrementDigits();
            format.useDefault = false;
        } else if (mode == 1) {
            format.formatter.DecrementDigits();
            format.useDefault = false;
        } else {
            format.useDefault = true;
        }
        m_newFormats.insert(it.key(), format);
    }
}

void ZChangeNumberFormatCommand::Apply(const ColumnNumberFormats& formats)
{
    IDataGridOperations* grid = Grid();
    if (!grid)
        return;
    ReapplySelection();
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it)
        grid->SetColumnNumberFormat(it.key().column, it.value());
    m_section->update();
}

bool ZChangeNumberFormatCommand::mergeWith(const QUndoCommand* other)
{
    if (other->id() != 19)
        return false;
    auto* change = dynamic_cast<const ZChangeNumberFormatCommand*>(other);
    if (!change || change->m_selection != m_selection)
        return false;
    m_newFormats = change->m_newFormats;
    return true;
}

// --- Data operations -----------------------------------------------------------------------

void ZDataSelectionCommand::redo()
{
    IDataGridOperations* grid = Grid();
    if (!grid)
        return;
    ReapplySelection();
    Do(*grid);
}

void ZDataSelectionCommand::undo()
{
    IDataGridOperations* grid = Grid();
    if (!grid)
        return;
    ReapplySelection();
    Undo(*grid);
}

ZLockColumnDataCommand::ZLockColumnDataCommand(ZTableSection* section, QGraphicsWidget* header,
                                               const QString& text, bool lock)
    : ZTableCommand(section, text), m_header(header), m_lock(lock)
{
}

void ZLockColumnDataCommand::Apply(bool lock)
{
    IDataGridOperations* grid = Grid();
    if (!grid)
        return;
    ReapplySelection();
    grid->SetSelectedColumnsLocked(lock);
    if (m_header)
        m_header->update();
}
