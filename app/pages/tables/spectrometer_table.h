// The two small tables of the Concentration page: known concentrations of the standards beside
// their measured values, and unknown samples whose measured value is kept or typed and whose
// concentration stands in the first column. Both are data tables over one two-input bundle; the
// page view listens to their cell events.
#pragma once

#include "app/core/embeddable_content.h"
#include "app/pages/tables/table_interfaces.h"
#include "data/bundles/data_bundle_owner.h"
#include "foundation/savable.h"
#include "foundation/text_value.h"
#include "tables/data_content_table.h"
#include "tables/data_header_table.h"
#include "tables/data_table.h"

#include <QObject>
#include <QUndoCommand>

class SpectrometerContentTable;

// Marks a cell of the unknown-concentration table as editable.
class SpectrometerEditableToken : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SpectrometerEditableToken() override;
};

// A typed value: redo writes the new text, undo the old one (an empty text removes the value);
// both select the cell again.
class SpecChangeCellValueCommand : public QUndoCommand {
public:
    SpecChangeCellValueCommand(SpectrometerContentTable* section, int row, int column,
                               const ZTextValue& oldText, const ZTextValue& newText);
    ~SpecChangeCellValueCommand() override;

    void undo() override;
    void redo() override;

private:
    void Write(const ZTextValue& text);

    QPointer<SpectrometerContentTable> m_section;
    int m_row;
    int m_column;
    ZTextValue m_oldText;
    ZTextValue m_newText;
};

class SpectrometerContentTable : public ZDataContentTable {
    Q_OBJECT

public:
    SpectrometerContentTable(QGraphicsItem* parent, ZData::IDataBundlenD* bundle, bool known);
    ~SpectrometerContentTable() override;

    void SetCellListener(ISpectrometerTableCellListener* listener) { m_listener = listener; }
    ISpectrometerTableCellListener* CellListener() const { return m_listener; }
    void SetReportCellChanges(bool report) { m_reportCellChanges = report; }
    bool ReportsCellChanges() const { return m_reportCellChanges; }
    void SetFirstColumnEditable(bool editable) { m_firstColumnEditable = editable; }
    bool IsFirstColumnEditable() const { return m_firstColumnEditable; }
    bool AreAllCellsEditable() const { return m_allCellsEditable; }
    // The view marks the section active while its page is shown; the current cell then moves
    // experiment control's keep target.
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    void SetTransparentBackground(bool transparent) { m_transparentBackground = transparent; }
    // The marker object of editable cells.
    SpectrometerEditableToken* EditableMarker() { return &m_editableMarker; }
    bool HasEditableMarker(int row, int column) const;

    bool IsCellEditable(const Cell& cell) const override;
    void BeginCellEdit(const Cell& cell, const QString& text, bool selectAll) override;
    void EndCellEdit(bool commit) override;
    void ClearCell(int row, int column) override;
    // A text that is no number the table can keep is refused with a word at the cell: the cell
    // keeps its value and stays current, to be typed again.
    QUndoCommand* CreateCellTextCommand(const Cell& cell, const QString& oldText,
                                        const QString& newText) override;
    void AdvanceAfterCellEdit() override;
    using ZDataContentTable::SetCellText;
    void SetCellText(int row, int column, const ZTextValue& text) override;
    void SetCellTextRange(int firstRow, int lastRow, int column, const ZTextValue& text) override;
    void RefreshColumns(ZData::IDataBundle& bundle,
                        ZData::ZBundleDataChangedEventArgs& args) override;
    // The tables do not follow the newest row of live data.
    void UpdateLiveMode() override;

protected:
    void OnSelectionChanged() override;
    void PaintBackground(QPainter* painter) override;
    void PaintCellBackground(QPainter* painter, int row, int column, const QRectF& cell,
                             const CellDisplayFormat& format) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    // Return after a refused text leaves the current cell where it is.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A measured value is kept from a reading, not typed: the cell says so where it was typed.
    void ShowMeasuredValueNotTyped(const Cell& cell);
    // The word shown at the cell when it refuses what was typed.
    void ShowRefusal(const Cell& cell, const QString& text);

    bool m_transparentBackground = false;
    bool m_reportCellChanges = false;
    bool m_followDataEntry = false;
    bool m_cellChosenByMouse = false;
    bool m_allCellsEditable;
    bool m_firstColumnEditable;
    bool m_editReported = false;
    bool m_active = false;
    Cell m_lastChangedCell;
    Cell m_lastReportedCell;
    // The cell whose typed text was just refused: the edit does not move on from it.
    Cell m_refusedCell;
    ISpectrometerTableCellListener* m_listener = nullptr;
    SpectrometerEditableToken m_editableMarker;
};

class SpectrometerHeaderTable : public ZDataHeaderTable {
    Q_OBJECT

public:
    SpectrometerHeaderTable(QGraphicsItem* parent, ZData::IDataBundle* bundle);
    ~SpectrometerHeaderTable() override;

    void OnColumnsDropped(int, int, int) override {}
    // Tokens dropped on the header are ignored.
    void OnDataTokenDropped(const ZDataToken&, int, bool) override {}
    ZDataSelectorGraphicsItem* CreateTopDataSelector() override;
    ZDataSelectorGraphicsItem* CreateDataSelector() override;
    // The selectors' captions are followed: each column is kept wide enough for its caption.
    void CreateColumnSelectors(int column) override;
    void SetTopSelectorsVisible(bool visible) override;
    // Gives each column its caption's width as its least width.
    void FitColumnsToCaptions();

signals:
    // A column's least width changed with its caption.
    void CaptionWidthsChanged();

protected:
    void PaintBackground(QPainter* painter) override;
    void OnFontChanged() override;
    // A caption that took its new text has its new size only now: the text's own change comes
    // before the selector measures it again.
    void SelectorSizeChanged(ZDataSelectorGraphicsItem* selector, const QSizeF& newSize) override;

private:
    bool m_transparentBackground = false;
};

class SpectrometerTable : public ZDataTable,
                          public IEmbeddableContent,
                          public ISavable,
                          public ZData::IDataBundleOwner,
                          public ISpectrometerTable,
                          public ISpectrometerTableCellListener {
    Q_OBJECT

public:
    static constexpr int KnownRows = 50;

    explicit SpectrometerTable(bool unknownConcentration);
    ~SpectrometerTable() override;

    void SetCellListener(ISpectrometerTableCellListener* listener) { m_listener = listener; }
    ISpectrometerTableCellListener* CellListener() const { return m_listener; }
    SpectrometerContentTable* Content() const;
    SpectrometerHeaderTable* Header() const;
    ZData::IDataBundlenD* Bundle() const { return m_bundle; }
    // The selector of a column's header; null without one.
    ZDataSelectorGraphicsItem* ColumnSelector(int column) const;

    // IEmbeddableContent: column 1 shows the measurement, column 0 the concentrations.
    void SetDependentMeasurement(const ZDataToken& token) override;
    bool SetMeasurements(const ZDataToken& column0, const ZDataToken& column1) override;
    void SetSecondAxisMeasurement(const ZDataToken&) override {}
    void SetColumnParameters(int first, int second) override;
    bool GetAxisSourceId(bool column1, QUuid& sourceId) override;
    ZDataToken GetAxisToken(bool column1) override;
    IExtendedDataSelector* GetAxisSelector(bool) override { return nullptr; }

    // ISavable: the element "Table".
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // ZData::IDataBundleOwner
    QString GetOwnerDescription() const override;
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }
    // The page binds the columns to the concentration run it analyses; a run begun elsewhere
    // (a Time run of the same absorbance) is no standard.
    bool FollowsNewRun(qint32) const override { return false; }

    // ISpectrometerTable
    bool IsUnknownTable() override { return m_unknown; }
    bool AddRow() override;
    bool RemoveRow(int row) override;
    bool GetCellsHeight(double& height) override;
    bool GetCellRect(int row, int column, QRectF& rect) override;
    bool GetRowRect(int row, QRectF& rect) override;
    bool GetLastRowRectWhenComplete(QRectF& rect) override;
    bool CountCompleteRows(int& count) override;
    bool GetRowCount(int& count) override;
    bool GetVisibleRows(int unused, int& first, int& last) override;
    bool GetColumnTokens(ZDataToken& column0, ZDataToken& column1) override;
    bool SetCellEditable(int row, int column, bool editable) override;

    // The least width that shows the columns' headers whole, with room for a scroll bar.
    double HeaderWidth() const;
    // Sets the row count: rows go from the end or are appended.
    void SetRowCount(int rows);
    // Whether a column holds a value in that row.
    bool HasValue(int row, int column) const;

    // ISpectrometerTableCellListener: passed on to the view with this table.
    void OnCellEdited(ISpectrometerTable*, int row, int column, const QRectF& cellRect,
                      bool byMouse) override;
    void OnCellValueChanged(ISpectrometerTable*, int row, int column,
                            const QRectF& cellRect) override;
    void OnRowsAdded(ISpectrometerTable*, int rowCount) override;
    void OnRowsRemoved(ISpectrometerTable*, int rowCount) override;
    void OnTableReleased(ISpectrometerTable*) override;
    void OnTableResized(ISpectrometerTable*, int argument) override;
    void OnTableScrolled(ISpectrometerTable*) override;
    void OnCellFocused(ISpectrometerTable*, int row, int column) override;
    void OnCellUnfocused(ISpectrometerTable*) override;

protected:
    ZData::IDataBundle* CreateDataBundle() override;
    ZTableSection* CreateContentSection() override;
    ZTableSection* CreateIndexColumn() override;
    ZTableSection* CreateColumnHeader() override;
    ZTableSection* CreateStatisticsSection() override { return nullptr; }
    ZTableSection* CreateStatisticsHeader() override { return nullptr; }
    void VerticalScrollValueChanged(int value) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // Section rectangles to the table's parent coordinates.
    QRectF ToParent(const QRectF& sectionRect) const;
    void OnHeaderSizeChanged(ZTableSection& header);
    // Rows with a value in column 1: one past the last such row.
    int MeasuredRowCount() const;

    bool m_unknown;
    ZData::IDataBundlenD* m_bundle = nullptr;
    ISpectrometerTableCellListener* m_listener = nullptr;
};
