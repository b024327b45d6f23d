// Undo commands of the table sections: columns inserted, removed, resized and moved, data columns,
// cell texts, cleared cells, number formats and the data grid's data operations. Each holds its
// section (and the lock command its header) guarded, and does nothing once the target is gone.
#pragma once

#include "foundation/data_token.h"
#include "tables/data_grid_operations.h"
#include "tables/table_support.h"

#include <QGraphicsWidget>
#include <QPointer>
#include <QUndoCommand>

#include <utility>
#include <vector>

class ZTableSection;

class ZTableCommand : public QUndoCommand {
public:
    ZTableCommand(ZTableSection* section, const QString& text);
    ZTableSection* Section() const;

protected:
    ZTableSupport::IDataGridOperations* Grid() const;
    void ReapplySelection() const;

    QPointer<ZTableSection> m_section;
    std::vector<ZTableSupport::CellRange> m_selection;
};

class ZInsertColumnCommand : public ZTableCommand {
public:
    ZInsertColumnCommand(ZTableSection* section, const QString& text);
    void undo() override;
    void redo() override;

private:
    std::vector<ZTableSupport::CellRange> m_selectionAfter;
};

class ZRemoveColumnCommand : public ZTableCommand {
public:
    ZRemoveColumnCommand(ZTableSection* section, const QString& text);
    void undo() override;
    void redo() override;

private:
    std::vector<std::pair<double, bool>> m_sizes;
};

class ZResizeColumnCommand : public QUndoCommand {
public:
    ZResizeColumnCommand(ZTableSection* section, int column, const QString& text);
    void undo() override;
    void redo() override;

private:
    QPointer<ZTableSection> m_section;
    int m_column;
    int m_oldWidth = 0;
    bool m_oldUserSized = false;
    double m_newWidth = 0.0;
    bool m_firstRedo = true;
};

class ZMoveColumnCommand : public QUndoCommand {
public:
    ZMoveColumnCommand(ZTableSection* section, int first, int last, int target, const QString& text);
    void undo() override;
    void redo() override;

private:
    QPointer<ZTableSection> m_section;
    int m_first;
    int m_last;
    int m_target;
};

class ZInsertDataColumnCommand : public QUndoCommand {
public:
    ZInsertDataColumnCommand(ZTableSection* section, const ZDataToken& token, int column,
                             const QString& text);
    void undo() override;
    void redo() override;

private:
    QPointer<ZTableSection> m_section;
    int m_column;
    ZDataToken m_token;
};

class ZReplaceColumnDataCommand : public QUndoCommand {
public:
    ZReplaceColumnDataCommand(ZTableSection* section, const ZDataToken& token, int column,
                              const QString& text);
    void undo() override { Exchange(); }
    void redo() override { Exchange(); }

private:
    void Exchange();
    QPointer<ZTableSection> m_section;
    int m_column;
    ZDataToken m_token;
};

class ZEditCellTextCommand : public QUndoCommand {
public:
    ZEditCellTextCommand(ZTableSection* section, const ZTableSupport::Cell& cell,
                         const QString& oldText, const QString& newText, const QString& text);
    void undo() override { Apply(m_oldText); }
    void redo() override { Apply(m_newText); }

private:
    void Apply(const QString& value);
    QPointer<ZTableSection> m_section;
    ZTableSupport::Cell m_cell;
    QString m_oldText;
    QString m_newText;
};

class ZClearSelectionCommand : public ZTableCommand {
public:
    ZClearSelectionCommand(ZTableSection* section, const QString& text);
    void undo() override;
    void redo() override;

private:
    QHash<ZTableSupport::Cell, ZTableSupport::CellRecord> m_cleared;
};

class ZChangeNumberFormatCommand : public ZTableCommand {
public:
    ZChangeNumberFormatCommand(ZTableSection* section, const QString& text, int mode);
    void undo() override { Apply(m_oldFormats); }
    void redo() override { Apply(m_newFormats); }
    int id() const override { return 19; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void Apply(const ZTableSupport::ColumnNumberFormats& formats);
    ZTableSupport::ColumnNumberFormats m_newFormats;
    ZTableSupport::ColumnNumberFormats m_oldFormats;
};

// The data grid's data operations that only need the selection re-applied around them.
class ZDataSelectionCommand : public ZTableCommand {
public:
    using ZTableCommand::ZTableCommand;
    void undo() override;
    void redo() override;

protected:
    virtual void Do(ZTableSupport::IDataGridOperations& grid) = 0;
    virtual void Undo(ZTableSupport::IDataGridOperations& grid) = 0;
};

class ZInsertDataCommand : public ZDataSelectionCommand {
public:
    using ZDataSelectionCommand::ZDataSelectionCommand;

protected:
    void Do(ZTableSupport::IDataGridOperations& grid) override { grid.InsertCells(); }
    void Undo(ZTableSupport::IDataGridOperations& grid) override { grid.RemoveCells(false); }
};

class ZRemoveDataCommand : public ZDataSelectionCommand {
public:
    using ZDataSelectionCommand::ZDataSelectionCommand;

protected:
    void Do(ZTableSupport::IDataGridOperations& grid) override { grid.RemoveCells(true); }
    void Undo(ZTableSupport::IDataGridOperations& grid) override { grid.UndoRemoveData(); }
};

class ZRemoveAllExcludedDataCommand : public ZDataSelectionCommand {
public:
    using ZDataSelectionCommand::ZDataSelectionCommand;

protected:
    void Do(ZTableSupport::IDataGridOperations& grid) override { grid.RemoveAllExcluded(); }
    void Undo(ZTableSupport::IDataGridOperations& grid) override { grid.UndoRemoveData(); }
};

class ZRemoveAllHighlightedDataCommand : public ZDataSelectionCommand {
public:
    using ZDataSelectionCommand::ZDataSelectionCommand;

protected:
    void Do(ZTableSupport::IDataGridOperations& grid) override { grid.RemoveAllHighlighted(); }
    void Undo(ZTableSupport::IDataGridOperations& grid) override { grid.UndoRemoveData(); }
};

class ZExcludeDataCommand : public ZDataSelectionCommand {
public:
    using ZDataSelectionCommand::ZDataSelectionCommand;

protected:
    void Do(ZTableSupport::IDataGridOperations& grid) override { grid.ExcludeSelection(); }
    void Undo(ZTableSupport::IDataGridOperations& grid) override { grid.UndoExclude(); }
};

class ZExcludeAllHighlightedDataCommand : public ZDataSelectionCommand {
public:
    using ZDataSelectionCommand::ZDataSelectionCommand;

protected:
    void Do(ZTableSupport::IDataGridOperations& grid) override { grid.ExcludeAllHighlighted(); }
    void Undo(ZTableSupport::IDataGridOperations& grid) override { grid.UndoExclude(); }
};

class ZIncludeDataCommand : public ZDataSelectionCommand {
public:
    ZIncludeDataCommand(ZTableSection* section, const QString& text, int wholeColumns)
        : ZDataSelectionCommand(section, text), m_wholeColumns(wholeColumns)
    {
    }

protected:
    void Do(ZTableSupport::IDataGridOperations& grid) override
    {
        grid.IncludeSelection(m_wholeColumns);
    }
    void Undo(ZTableSupport::IDataGridOperations& grid) override { grid.UndoInclude(); }

private:
    int m_wholeColumns;
};

class ZPasteCellDataCommand : public ZTableCommand {
public:
    ZPasteCellDataCommand(ZTableSection* section, const QString& text);
    void undo() override;
    void redo() override;

private:
    QHash<ZTableSupport::Cell, ZTableSupport::CellRecord> m_cellsBefore;
    std::vector<ZTableSupport::CellRange> m_selectionAfter;
    QHash<ZTableSupport::Cell, ZTableSupport::CellRecord> m_cellsAfter;
    bool m_pasted = false;
};

class ZLockColumnDataCommand : public ZTableCommand {
public:
    ZLockColumnDataCommand(ZTableSection* section, QGraphicsWidget* header, const QString& text,
                           bool lock);
    void undo() override { Apply(!m_lock); }
    void redo() override { Apply(m_lock); }

private:
    void Apply(bool lock);
    QPointer<QGraphicsWidget> m_header;
    bool m_lock;
};
