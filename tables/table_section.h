// A piece of a data table in the scene: a grid of rows and columns with their sizes, per-line and
// per-cell records, painting, a selection with keyboard navigation, an in-place cell editor and
// mouse behaviours. Sections chain: a follower takes its rows or columns from an owner section.
#pragma once

#include "foundation/events.h"
#include "tables/table_support.h"

#include <QColor>
#include <QFont>
#include <QGraphicsWidget>
#include <QPixmap>
#include <QPointer>

#include <memory>
#include <vector>

// Keeps sparse records for cells, rows and columns in hashes keyed by position, and draws and
// edits the grid they describe. Counts, bindings and the selection live on the root of an owner
// chain, and followers read them from there. A structural change runs on the root, which re-keys
// its records, adjusts its count, calls its own hook and then raises an event; subscribed
// followers re-key their records in response. Numbers passed to a method are therefore valid just
// until the next insertion, removal or move.
class QAbstractSlider;
class QUndoCommand;
class ZTextItemWidget;

namespace ZTableSupport {
class ColumnMemento;
class IMouseTrackingBehavior;
class CellSelectionBehavior;
class ColumnSelectionBehavior;
class ColumnMoveBehavior;
} // namespace ZTableSupport

// Subclasses change behaviour through two sets of hooks: the On... methods for changes made on the
// section itself, and the OnOwner... methods for changes reported by an owner. A section can
// follow one section for its columns and another for its rows. QGraphicsWidget supplies the scene
// item, and ZEventHandlerHost the base used by sections that subscribe to events.
class ZTableSection : public QGraphicsWidget, public ZEventHandlerHost {
    Q_OBJECT

public:
    using Cell = ZTableSupport::Cell;
    using CellRange = ZTableSupport::CellRange;
    using CellRecord = ZTableSupport::CellRecord;
    using CellDisplayFormat = ZTableSupport::CellDisplayFormat;
    using ColumnTokenPair = ZTableSupport::ColumnTokenPair;
    using CellHash = QHash<Cell, CellRecord>;

    // The two flags say, per axis, whether the section takes its size from its lines or keeps the
    // size it is given.
    ZTableSection(QGraphicsItem* parent, bool heightFollowsRows, bool widthFollowsColumns);
    ~ZTableSection() override;

    // Raised after the records have moved. The target in the info is still in the numbering before
    // the move, so handlers must apply the same mapping to their own data exactly once.
    ZEvent<const ZTableSupport::ColumnMoveInfo&, ZNullTypelist> ColumnMoved;
    // The first index and the number of rows. On arrival the section already has its new count and
    // keys.
    ZEvent<int, int> RowsInserted;
    // The range is in the old numbering, and the records in it are already gone. The count is the
    // one really removed, which may be less than was asked for.
    ZEvent<int, int> RowsRemoved;
    ZEvent<int, ZNullTypelist> RowHeightChanged;
    ZEvent<int, int> ColumnsInserted;
    ZEvent<int, int> ColumnsRemoved;
    // The only structural event raised before the change: the columns, their records and the old
    // count are still there to be read.
    ZEvent<int, int> ColumnsAboutToBeRemoved;
    ZEvent<int, ZNullTypelist> ColumnWidthChanged;
    ZEvent<ZTableSection&, ZNullTypelist> SizeChanged;
    ZEvent<ZTableSection&, ZNullTypelist> SelectionChanged;
    // Raised from the base destructor, when the parts of a subclass are already destroyed.
    // Handlers should use the pointer to compare and unsubscribe, not to call overridden methods.
    ZEvent<ZTableSection*, ZNullTypelist> SectionDestroyed;
    // Raised by SetCellInfo when a binding is set; setting a cell's text does not raise it.
    ZEvent<ZTableSection&, Cell> CellDataChanged;
    ZEvent<ZTableSection&, const Cell&> CellPressed;

    // Counts and chaining.
    int RowCount() const;
    // Both counts are the root's, so a follower changes its answer at the moment the owner does,
    // even before it has re-keyed its own records.
    int ColumnCount() const;
    // Pass null to detach. With the flag set, another selection behaviour is added on each call,
    // so set it once per section.
    void SetColumnOwner(ZTableSection* owner, bool withColumnSelection);
    void SetRowOwner(ZTableSection* owner, bool withRowSelection);
    ZTableSection* ColumnOwner() const { return m_columnOwner; }
    ZTableSection* RowOwner() const { return m_rowOwner; }
    void ConnectColumnOwner(bool subscribe);
    void ConnectRowOwner(bool subscribe);
    // Only stores the setting; the current widths stay until the next stretch.
    void SetStretchColumns(bool on) { m_stretchColumns = on; }
    bool StretchColumns() const { return m_stretchColumns; }

    // Rows and columns.
    void AppendRows(int count);
    // On a row follower the row changes do nothing, so make them on the owner. The column changes
    // below can be made on any section of the chain.
    void InsertRows(int first, int count);
    void RemoveRows(int first, int count);
    void AppendColumns(int count);
    void InsertColumns(int first, int count);
    void RemoveColumns(int first, int count);
    // For columns 1 to 2, a target of 5 puts them before column 5, where they end up as 3 and 4.
    void MoveColumns(int first, int last, int target);
    void InsertColumnsAtSelection(bool after);
    void RemoveSelectedColumns();
    void ClearSelectedCells();

    // Sizes.
    double ColumnWidth(int column) const;
    double RowHeight(int row) const;
    void SetColumnWidth(int column, double width, bool userSized);
    void SetRowHeight(int row, double height, bool userSized);
    bool IsColumnUserSized(int column) const;
    void ResetRowHeights();
    void UpdateDefaultRowHeight();
    double DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetTableFont(const QFont& font);
    QFont TableFont() const { return m_font; }
    void SetAutoRowHeights(bool on);
    void FitRowHeightsToContent();
    // The same fit for the rows first..last alone (within the rows), for rows whose content
    // alone changed: the other rows keep the heights their content gave them.
    void FitRowHeightsToContent(int first, int last);
    void FitColumnWidthToContent(int column, int margin);
    void FitRowHeightToContent(int row, int margin);
    double MaxContentWidth(int column, int& row) const;
    double MaxContentHeight(int row, int& column) const;
    void FitHeightToRows();
    void FitWidthToColumns();
    void FitSizeToCells(bool height, bool width, bool notify);
    // Shares the width out among the columns: evenly, or in proportion to their widths when one
    // is user-sized; a column whose share would be below its minimum gets its minimum first.
    void StretchColumnsToWidth(double width);
    // What a follower (the column header) needs of a column to show its cells whole: the root
    // keeps it as the column's minimum and stretches its columns again.
    void SetColumnMinimumWidth(int column, double width);
    bool HasUserSizedColumns() const;
    bool HasUserSizedRows() const;
    bool HasVariableRowHeights() const;

    // Records.
    void SetCellItem(int row, int column, QGraphicsWidget* item, bool owned);
    QGraphicsWidget* CellItem(int row, int column) const;
    void SetCellItemOwned(int row, int column, bool owned);
    bool IsCellItemOwned(int row, int column) const;
    void SetCellObject(int row, int column, QObject* object, bool owned);
    QObject* CellObject(int row, int column) const;
    void SetCellObjectOwned(int row, int column, bool owned);
    // Despite returning nothing, it can delete: an owned object is gone after the call.
    void TakeCellObject(int row, int column);
    void SetColumnInfo(int column, const ColumnTokenPair& info);
    ColumnTokenPair ColumnInfo(int column) const;
    // Returns -1 when no column is bound to the input index.
    int ColumnOfInput(int inputIndex) const;
    void SetRowInfo(int row, const ColumnTokenPair& info);
    ColumnTokenPair RowInfo(int row) const;
    void SetCellInfo(int row, int column, const ColumnTokenPair& info);
    ColumnTokenPair CellInfo(int row, int column) const;
    // These three look at this section's own hashes. On a follower the answer can be false
    // although ColumnInfo or RowInfo finds a binding on the root.
    bool HasColumnRecord(int column) const { return m_columns.contains(Cell(-2, column)); }
    bool HasRowRecord(int row) const { return m_rows.contains(Cell(row, -2)); }
    bool HasCellRecord(int row, int column) const { return m_cells.contains(Cell(row, column)); }
    // Zero when the column has no record in this section.
    double DecimalOffset(int column) const;

    // Geometry.
    QPointF ScrollOffset() const;
    QRectF CellsRect() const;
    QRectF CellRect(int row, int column) const;
    QRectF ColumnRect(int column) const;
    QRectF RowRect(int row) const;
    QRectF RangeRect(const CellRange& range) const;
    Cell CellAt(const QPointF& point) const;
    bool ColumnBorderAt(const QPointF& point, int& column) const;
    bool RowBorderAt(const QPointF& point, int& row, int tolerance) const;
    int FirstVisibleRow(bool partial) const;
    int LastVisibleRow(bool partial) const;
    int VisibleRowCount() const;
    bool IsCellFullyVisible(int row, int column) const;

    // Scrolling and layout.
    void SetScrollBar(QAbstractSlider* bar);
    QAbstractSlider* ScrollBar() const;
    void ScrollRows(int count);
    double RowsScrolled() const { return m_rowsScrolled; }
    void UpdateScrollBar();
    void LayoutCellItems();
    void LayoutCellItem(int row, int column);
    void UpdateCurrentCell();
    void UpdateDecimalOffset(int column);
    void ShowColumnMoveIndicator(int source, int target, int dropColumn);
    void MoveColumnMoveIndicator(int dropColumn, const QPointF& position);
    void HideColumnMoveIndicator();
    void SetAlternatingRowColors(bool on);
    void SetRowColors(const QColor& odd, const QColor& even);

    // Selection (on the column-owner root).
    void SetCellSelectionEnabled(int mode);
    int SelectionMode() const;
    void SelectCell(int row, int column, bool extend);
    void SelectRow(int row, bool extend);
    void SelectColumn(int column, bool extend);
    void SelectAll();
    void StepSelection(int rowDelta, int columnDelta);
    void ClearSelection(bool notify);
    // A follower must ask its column root, as SaveSelectedCells does.
    bool IsCellSelected(int row, int column) const;
    bool RowHasSelection(int row) const;
    bool ColumnHasSelection(int column) const;
    bool IsRowFullySelected(int row) const;
    int SelectedRowCount() const;
    std::vector<CellRange> SelectedRanges() const;
    void SetSelectedRanges(const std::vector<CellRange>& ranges);
    void ClampSelection();
    Cell CurrentCell() const;

    // Editing.
    bool IsEditingCell() const { return m_editor != nullptr; }
    ZTextItemWidget* CellEditor() const { return m_editor; }

    // Behaviour switches.
    void SetColumnResizeEnabled(bool on);
    void SetRowResizeEnabled(bool on);
    void SetColumnMoveEnabled(bool on);
    ZTableSupport::CellSelectionBehavior* FindCellSelectionBehavior() const;
    ZTableSupport::ColumnSelectionBehavior* FindColumnSelectionBehavior() const;
    ZTableSupport::ColumnMoveBehavior* FindColumnMoveBehavior() const;
    void SetCellSelectionCursor(const QCursor& cursor);
    void ResetCellSelectionCursor();
    void SetCellSelectionAutoScroll(bool on);
    // Ends a behaviour's gesture from inside it (a blocking drag swallows the release).
    void ClearActiveBehavior() { m_activeBehavior = nullptr; }

    // Overridable operations.
    virtual void SaveSelectedCells(CellHash& out) const;
    // Cells missing from the hash are left alone, so this puts back a part of the grid and does
    // not replace it whole.
    virtual void RestoreCells(const CellHash& cells);
    virtual bool CellEditorOption() const { return false; }
    virtual bool IsCellEditable(const Cell& cell) const;
    virtual void BeginCellEdit(const Cell& cell, const QString& text, bool selectAll);
    virtual void EndCellEdit(bool commit);
    virtual void AdvanceAfterCellEdit();
    virtual void EnsureCellVisible(int row, int column);
    virtual void SetCellText(int row, int column, const QString& text);
    virtual QString CellText(int row, int column) const;
    // A subclass can start the editor with another text than the cell shows, such as a value
    // without its formatting.
    virtual QString CellEditText(int row, int column) const { return CellText(row, column); }
    virtual QSizeF CellContentSize(int row, int column) const;
    virtual void ClearCell(int row, int column);
    // For a subclass whose last rows may be empty; here all rows count as used.
    virtual int UsedRowCount() const { return RowCount(); }
    virtual void SetColumnFormat(int column, const CellDisplayFormat& format);
    virtual CellDisplayFormat ColumnFormat(int column) const;
    // The one place where the base asks for a cell's format when it decides on editing and decimal
    // alignment. An override that varies it by row therefore affects both.
    virtual CellDisplayFormat CellFormat(int row, int column) const { Q_UNUSED(row); return ColumnFormat(column); }
    // The caller owns the memento.
    virtual ZTableSupport::ColumnMemento* CreateColumnMemento(int column);
    virtual void RestoreColumnMemento(const ZTableSupport::ColumnMemento& memento, bool withData);
    // Returns a new command that the caller has to take over.
    virtual QUndoCommand* CreateDeleteSelectionCommand();
    virtual QUndoCommand* CreateCellTextCommand(const Cell& cell, const QString& oldText,
                                               const QString& newText);
    // Sets the value for later fits and does not change the present row heights. A subclass that
    // overrides MinimumRowHeight can make it depend on the row.
    virtual void SetMinimumRowHeight(int height) { m_minimumRowHeight = height; }
    virtual double MinimumRowHeight(int row) const { Q_UNUSED(row); return m_minimumRowHeight; }
    // 5, or more where a follower asked for more (SetColumnMinimumWidth).
    virtual double MinimumColumnWidth(int column) const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

public slots:
    // Plain slots that pass on to the protected virtuals below, so the editor's signals can be
    // connected to one fixed set of names while subclasses override the reaction.
    void OnCellTextEditFinished() { CellTextEditFinished(); }
    void OnCellTextEditAutoSized(const QSizeF& size) { CellTextEditAutoSized(size); }
    void OnCellTextEditEnterPressed() { CellTextEditEnterPressed(); }
    void OnCellTextEditEscapePressed() { CellTextEditEscapePressed(); }
    void OnCellTextEditDownArrowPressed() { CellTextEditDownArrowPressed(); }
    void OnCellTextEditUpArrowPressed() { CellTextEditUpArrowPressed(); }

protected:
    virtual void CellTextEditFinished();
    virtual void CellTextEditAutoSized(const QSizeF& size);
    virtual void CellTextEditEnterPressed();
    virtual void CellTextEditEscapePressed();
    virtual void CellTextEditDownArrowPressed();
    virtual void CellTextEditUpArrowPressed();
    virtual ZTextItemWidget* CreateCellEditor(const Cell& cell, const QString& text, bool selectAll);

    // The base versions of the insert, remove and move handlers shift this section's records. An
    // override must call them, or the cells stay under the old numbers and show up in the wrong
    // line.
    virtual void OnOwnerColumnsInserted(int first, int count);
    // Called while the records of the columns still exist; the base does nothing.
    virtual void OnOwnerColumnsAboutToBeRemoved(int first, int count);
    virtual void OnOwnerColumnsRemoved(int first, int count);
    virtual void OnOwnerColumnMoved(const ZTableSupport::ColumnMoveInfo& info);
    virtual void OnOwnerRowsInserted(int first, int count);
    virtual void OnOwnerRowsRemoved(int first, int count);
    virtual void OnOwnerColumnWidthChanged(int column);
    virtual void OnOwnerRowHeightChanged(int row);
    virtual void OnOwnerSelectionChanged(ZTableSection& owner);
    // Clears the link to the dying owner. Afterwards the section is its own root with a count of
    // zero, though its records remain.
    virtual void OnOwnerDestroyed(ZTableSection* owner);
    virtual ZTableSupport::IMouseTrackingBehavior* CreateColumnResizeBehavior();
    virtual ZTableSupport::IMouseTrackingBehavior* CreateRowResizeBehavior();
    virtual ZTableSupport::IMouseTrackingBehavior* CreateColumnMoveBehavior();
    // The empty hooks from here on are for changes made on this section itself and run before the
    // matching event, so a subclass is up to date when followers react. A follower is told through
    // the OnOwner methods instead.
    virtual void OnRowsInserted(int, int) {}
    virtual void OnRowsRemoved(int, int) {}
    virtual void OnRowHeightChanged(int, int, bool) {}
    virtual void OnColumnsInserted(int, int) {}
    virtual void OnColumnWidthChanged(int, double, bool) {}
    // Runs before the records are dropped, so a subclass can still read the columns.
    virtual void OnColumnsAboutToBeRemoved(int, int) {}
    virtual void OnColumnsRemoved(int, int) {}
    virtual void OnColumnsMoved(int, int, int) {}
    // Called last in SetColumnOwner, when the delegates are in place and the width has been
    // fitted; the owner is null after a detach.
    virtual void OnColumnOwnerSet(ZTableSection*) {}
    virtual void OnRowOwnerSet(ZTableSection*) {}
    virtual void OnFontChanged() {}
    virtual Qt::InputMethodHints CellInputMethodHints() const { return inputMethodHints(); }
    virtual void OnSelectionChanged() {}

    virtual void PaintBackground(QPainter* painter);
    virtual void PaintBorder(QPainter* painter);
    virtual void PaintDecorations(QPainter*) {}
    virtual void PaintGrid(QPainter* painter);
    virtual void PaintEditFrame(QPainter* painter);
    virtual void PaintCells(QPainter* painter);
    virtual void PaintCellBackground(QPainter* painter, int row, int column, const QRectF& cell,
                                     const CellDisplayFormat& format);
    virtual void PaintCellText(QPainter* painter, int row, int column, const QRectF& inner,
                               const CellDisplayFormat& format);
    // The drawing of PaintCellText for a text already read.
    void DrawCellText(QPainter* painter, int row, int column, const QRectF& inner,
                      const CellDisplayFormat& format, const QString& text);
    virtual void PaintSelection(QPainter* painter, bool fillCells, bool outline);
    virtual void PaintColumnMoveIndicator(QPainter* painter);

    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    // Empty on purpose of the interface: input method text delivered to the section itself changes
    // nothing.
    void inputMethodEvent(QInputMethodEvent*) override {}

    // Protected, so subclasses can reach shared data too. The result is never null, as a section
    // without an owner returns itself.
    ZTableSection* RowRoot();
    const ZTableSection* RowRoot() const;
    ZTableSection* ColumnRoot();
    const ZTableSection* ColumnRoot() const;

private:
    using Behaviors = std::vector<std::unique_ptr<ZTableSupport::IMouseTrackingBehavior>>;

    // Both accessors create a missing record; use the Has methods or the const getters to look
    // without adding one.
    CellRecord& CellRecordAt(int row, int column);
    ZTableSupport::ColumnRecord& ColumnRecordAt(int column);
    void DropCellRecord(CellRecord& record);
    // The flag chooses the axis: true shifts row numbers, false column numbers. Cell records are
    // re-keyed either way, together with the records of that axis.
    void RekeyInsert(bool rows, int first, int count);
    void RekeyRemove(bool rows, int first, int count);
    void RekeyMove(int first, int last, int target);
    void ClampCell(int& row, int& column) const;
    void SelectCellHere(int row, int column, bool extend);
    void SelectionChangedHere();
    void AfterNavigation(bool extended);
    template <typename T> T* FindBehavior() const;
    void InstallFront(ZTableSupport::IMouseTrackingBehavior* behavior);
    template <typename T> void RemoveFirst();
    // Has to run when rows are inserted or removed, before anything reads a row position again.
    void InvalidateRowIndex();
    void UpdateRowIndex(int row);
    // Distance of a row's top from the origin of cell (0, 0), on the row-owner root.
    double RowTop(int row) const;
    // Const because the index is a cache: position queries can rebuild it on demand without
    // changing what the section holds.
    void EnsureRowIndex() const;
    // First row whose bottom lies strictly below y (relative to the origin); row count when none.
    int RowBelow(double y) const;
    double TextWidth(const QString& text) const;

    double m_defaultRowHeight = 0.0;
    double m_defaultColumnWidth = 50.0;
    QPointF m_scrollOffset;
    // Keys are (-2, column) here and (row, -2) in m_rows, so the same key type and re-keying code
    // serve all three hashes.
    QHash<Cell, ZTableSupport::ColumnRecord> m_columns;
    QHash<Cell, ZTableSupport::RowRecord> m_rows;
    // While a selection is cleared, whole refits wait for the end of it.
    bool m_deferRowFit = false;
    bool m_rowFitPending = false;
    // Sparse: a cell without a record reads as empty text, a default binding and no item or
    // object.
    CellHash m_cells;
    // Meaningful on a section that owns its rows or columns; on a follower the matching count is
    // zero.
    int m_rowCount = 0;
    int m_columnCount = 0;
    Cell m_currentCell;
    int m_selectionMode = 0;
    std::vector<CellRange> m_ranges;
    bool m_heightFollowsRows;
    bool m_widthFollowsColumns;
    // Starts as the opposite of m_widthFollowsColumns and can be switched later, while the two
    // flags above come from the constructor.
    bool m_stretchColumns;
    double m_rowsScrolled = 0.0;
    // Not owned; forgotten when the bar goes first.
    QPointer<QAbstractSlider> m_scrollBar;
    // Owners are not kept alive by their followers. The guarded pointers turn null once the owner
    // is gone, in addition to the explicit clearing in OnOwnerDestroyed.
    QPointer<ZTableSection> m_columnOwner;
    QPointer<ZTableSection> m_rowOwner;
    bool m_stretching = false;
    bool m_autoRowHeights = false;
    // The section owns its behaviours, and their order in the list matters to whoever installs
    // one: column selection goes to the front, row selection to the back.
    Behaviors m_behaviors;
    // Not owned; null while no gesture runs. Clear it before the behaviour it points to is
    // removed.
    ZTableSupport::IMouseTrackingBehavior* m_activeBehavior = nullptr;
    QFont m_font;
    ZTextItemWidget* m_editor = nullptr;
    int m_moveSource = -1;
    int m_moveTarget = -1;
    int m_moveDropColumn = -1;
    bool m_moveShown = false;
    QPixmap m_moveGhost;
    QPointF m_movePosition;
    QColor m_gridColor = Qt::gray;
    bool m_gridShown = true;
    bool m_alternatingRows = false;
    QColor m_oddRowColor = Qt::white;
    QColor m_evenRowColor = QColor(240, 240, 240, 255);
    bool m_variableRowHeights = false;
    double m_minimumRowHeight = 5.0;
    bool m_stretchReentry = false;
    // Variable heights: each row's height and a Fenwick tree of their sums, so a row's top, the
    // row at a height and a changed height all cost a logarithm of the row count. Rebuilt when
    // rows come or go or the default height changes.
    mutable std::vector<double> m_rowHeights;
    // In a Fenwick tree a node counted from 1 holds the sum of a run of heights ending at it. The
    // top of row 6 is node 6, covering rows 4 and 5, plus node 4, covering rows 0 to 3: with rows
    // 20 high, 40 + 80 = 120.
    mutable std::vector<double> m_rowTree;
    // False means that both vectors are out of date and must be rebuilt before use.
    mutable bool m_rowIndexValid = false;

    // Static, so the value is common to all sections and not kept for each one.
    static bool s_creatingEditor;
};
