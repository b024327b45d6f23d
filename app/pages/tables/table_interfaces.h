// How the page view reaches the concentration tables, and how the tables and their keep button
// report back to the view.
#pragma once

#include <QRectF>

class ZDataToken;

class ISpectrometerTable {
public:
    virtual bool IsUnknownTable() = 0;
    // Unknown-concentration table only: one more row at the end.
    virtual bool AddRow() = 0;
    // Unknown-concentration table only: the row's values go, then the row; the last row stays.
    virtual bool RemoveRow(int row) = 0;
    // Unknown-concentration table only: header plus content height.
    virtual bool GetCellsHeight(double& height) = 0;
    // The row's column-1 cell in the table's parent coordinates.
    virtual bool GetCellRect(int row, int column, QRectF& rect) = 0;
    // The row's band across the table, in the table's parent coordinates.
    virtual bool GetRowRect(int row, QRectF& rect) = 0;
    // The last row with a measured value, when every such row has its concentration.
    virtual bool GetLastRowRectWhenComplete(QRectF& rect) = 0;
    virtual bool CountCompleteRows(int& count) = 0;
    virtual bool GetRowCount(int& count) = 0;
    virtual bool GetVisibleRows(int unused, int& first, int& last) = 0;
    virtual bool GetColumnTokens(ZDataToken& column0, ZDataToken& column1) = 0;
    virtual bool SetCellEditable(int row, int column, bool editable) = 0;

protected:
    ~ISpectrometerTable() = default;
};

// Cell events of a concentration table. Rectangles are in the table's parent coordinates; the
// content section reports with a null table and the table passes itself on.
class ISpectrometerTableCellListener {
public:
    // The current cell changed (byMouse: chosen with the mouse).
    virtual void OnCellEdited(ISpectrometerTable* table, int row, int column,
                              const QRectF& cellRect, bool byMouse) = 0;
    virtual void OnCellValueChanged(ISpectrometerTable* table, int row, int column,
                                    const QRectF& cellRect) = 0;
    virtual void OnRowsAdded(ISpectrometerTable* table, int rowCount) = 0;
    virtual void OnRowsRemoved(ISpectrometerTable* table, int rowCount) = 0;
    // The table has no current cell any more. The view hides the keep button standing beside
    // that table's current row, as there is no row left for it to act on. No section of the
    // tables sends this at present; the table only passes it on.
    virtual void OnTableReleased(ISpectrometerTable* table) = 0;
    // What OnTableResized reports: the column header's size, or the least widths its captions
    // need of the columns.
    enum TableResize { HeaderSize = 0, CaptionWidths = 1 };
    // The table's column header changed (argument: a TableResize). HeaderSize comes only from
    // the unknown-concentration table, whose row buttons must follow its rows; the view lays the
    // tables out again and moves the buttons. CaptionWidths comes from either table, and as the
    // tables' width is taken from the graph, the view lays out the whole page.
    virtual void OnTableResized(ISpectrometerTable* table, int argument) = 0;
    virtual void OnTableScrolled(ISpectrometerTable* table) = 0;
    // An edit of an editable cell was asked for while a cell editor was still being opened, so
    // no editor opened for it; OnCellUnfocused follows when the section next ends an edit. The
    // view acts only on that end, where it scrolls back to the top.
    virtual void OnCellFocused(ISpectrometerTable* table, int row, int column) = 0;
    virtual void OnCellUnfocused(ISpectrometerTable* table) = 0;

protected:
    ~ISpectrometerTableCellListener() = default;
};

class ISpectrometerTableKeepWidgetListener {
public:
    // The keep button was pressed on that row of the table.
    virtual void OnKeepRequested(ISpectrometerTable* table, int row, int column) = 0;

protected:
    ~ISpectrometerTableKeepWidgetListener() = default;
};
