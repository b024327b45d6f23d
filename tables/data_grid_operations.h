// What the table's undo commands ask of a data grid: its data operations and number formats. The
// data grid section implements it; on other sections the data commands do nothing.
#pragma once

#include "foundation/number_formatter.h"
#include "tables/table_support.h"

#include <QHash>

namespace ZTableSupport {

// A column's number format and whether it follows its data source's format instead.
struct ColumnNumberFormat {
    ZNumberFormatter formatter;
    bool useDefault = true;
};

using ColumnNumberFormats = QHash<Cell, ColumnNumberFormat>;

class IDataGridOperations {
public:
    virtual ~IDataGridOperations() = default;

    virtual void InsertCells() = 0;
    virtual void RemoveCells(bool undoable) = 0;
    virtual void UndoRemoveData() = 0;
    virtual void RemoveAllExcluded() = 0;
    virtual void RemoveAllHighlighted() = 0;
    virtual void ExcludeSelection() = 0;
    virtual void ExcludeAllHighlighted() = 0;
    virtual void UndoExclude() = 0;
    virtual void IncludeSelection(int wholeColumns) = 0;
    virtual void UndoInclude() = 0;
    virtual void SetSelectedColumnsLocked(bool lock) = 0;
    // Pastes the clipboard at the selection and fills `overwritten` with the records it replaced.
    virtual void PasteClipboard(QHash<Cell, CellRecord>& overwritten) = 0;
    // Keyed (-2, column) for every column the selection touches.
    virtual void GetSelectedNumberFormats(ColumnNumberFormats& formats) const = 0;
    virtual void SetColumnNumberFormat(int column, const ColumnNumberFormat& format) = 0;
};

} // namespace ZTableSupport
