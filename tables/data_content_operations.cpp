// The data grid's operations on the points behind its selection (remove, exclude, include,
// lock), the number formats and alignment modes of selected columns. Every call goes to the
// bundle with one list per call, so several columns cost one undoable step.
#include "tables/data_content_table.h"

#include "data/bundles/data_bundle.h"

namespace {

using PointRanges = QVector<ZData::IDataBundlenD::PointRange>;

// Both ends are inclusive, so a single row is passed as first equal to last: row 7 alone becomes
// first 7, last 7.
ZData::IDataBundlenD::PointRange OpsPointRange(int input, int first, int last)
{
    ZData::IDataBundlenD::PointRange range;
    range.input = input;
    range.first = first;
    range.last = last;
    return range;
}

} // namespace

// Removing ----------------------------------------------------------------------------------

void ZDataContentTable::RemoveCells(bool asOneUndoableRemoval)
{
    if (!m_bundle)
        return;
    // Stays empty unless asOneUndoableRemoval is set. With it, rows 2 to 4 selected in two data
    // columns become two entries handed over by a single RemoveRanges call; without it the same
    // selection makes two separate RemoveValues calls.
    PointRanges removal;
    for (const CellRange& range : SelectedRanges()) {
        int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
        range.RowBounds(firstRow, lastRow);
        range.ColumnBounds(firstColumn, lastColumn);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            // Columns that are unbound, or whose source is not a data source such as a time
            // column, keep their values even when the selection spans them.
            if (!IsDataColumn(column))
                continue;
            const int input = InputOf(column);
            if (asOneUndoableRemoval)
                removal.append(OpsPointRange(input, firstRow, lastRow));
            else
                m_bundle->RemoveValues(input, firstRow, lastRow);
        }
    }
    if (!removal.isEmpty())
        m_bundle->RemoveRanges(removal);
    update();
}

void ZDataContentTable::UndoRemoveData()
{
    if (m_bundle)
        m_bundle->UndoDeletePoints();
}

// Lists the inputs from left to right and leaves out columns that InputOf does not tie to this
// bundle. The result can therefore be shorter than the range is wide, or empty.
QList<int> ZDataContentTable::InputsOfRange(const CellRange& range) const
{
    int firstColumn = 0, lastColumn = 0;
    range.ColumnBounds(firstColumn, lastColumn);
    QList<int> inputs;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        const int input = InputOf(column);
        if (input >= 0)
            inputs << input;
    }
    return inputs;
}

void ZDataContentTable::RemoveAllExcluded()
{
    if (!m_bundle)
        return;
    // Only the inputs of a range are passed on, not its rows, so the height of the selection has
    // no influence here. Two ranges make two calls.
    for (const CellRange& range : SelectedRanges())
        m_bundle->DeleteExcludedPointsOf(InputsOfRange(range));
}

void ZDataContentTable::RemoveAllHighlighted()
{
    if (!m_bundle)
        return;
    for (const CellRange& range : SelectedRanges())
        m_bundle->DeleteSelectedPointsOf(InputsOfRange(range));
}

// Excluding and including ---------------------------------------------------------------------

void ZDataContentTable::ExcludeSelection()
{
    if (!m_bundle)
        return;
    // The entries of all selected ranges are gathered before the bundle is called. Rows 0 to 3
    // over two bound columns give two entries, each with first 0 and last 3.
    PointRanges ranges;
    for (const CellRange& range : SelectedRanges()) {
        int firstRow = 0, lastRow = 0;
        range.RowBounds(firstRow, lastRow);
        for (int input : InputsOfRange(range))
            ranges.append(OpsPointRange(input, firstRow, lastRow));
    }
    if (!ranges.isEmpty())
        m_bundle->ExcludeRanges(ranges);
}

// Works on the cells it is given and ignores the grid's selection. Each cell becomes a range of
// one row; cells in columns without an input are dropped.
void ZDataContentTable::ExcludeCells(const QList<Cell>& cells)
{
    if (!m_bundle)
        return;
    PointRanges ranges;
    for (const Cell& cell : cells) {
        const int input = InputOf(cell.column);
        if (input >= 0)
            ranges.append(OpsPointRange(input, cell.row, cell.row));
    }
    if (!ranges.isEmpty())
        m_bundle->ExcludeRanges(ranges);
}

void ZDataContentTable::ExcludeAllHighlighted()
{
    if (!m_bundle)
        return;
    for (const CellRange& range : SelectedRanges())
        m_bundle->ExcludeSelectedPointsOf(InputsOfRange(range));
}

void ZDataContentTable::UndoExclude()
{
    if (m_bundle)
        m_bundle->UndoExclusion();
}

void ZDataContentTable::IncludeSelection(int wholeColumns)
{
    if (!m_bundle)
        return;
    // wholeColumns is the same for every range in the loop, so at most one of these two lists is
    // filled and at most one of the two bundle calls below is made. A non-zero value drops the row
    // bounds altogether.
    QList<int> inputs;
    PointRanges ranges;
    for (const CellRange& range : SelectedRanges()) {
        int firstRow = 0, lastRow = 0;
        range.RowBounds(firstRow, lastRow);
        for (int input : InputsOfRange(range)) {
            if (wholeColumns)
                inputs << input;
            else
                ranges.append(OpsPointRange(input, firstRow, lastRow));
        }
    }
    if (!inputs.isEmpty())
        m_bundle->IncludeAllOf(inputs);
    if (!ranges.isEmpty())
        m_bundle->IncludeRanges(ranges);
}

void ZDataContentTable::UndoInclude()
{
    if (m_bundle)
        m_bundle->UndoInclusion();
}

void ZDataContentTable::SetSelectedColumnsLocked(bool lock)
{
    // Only the first range counts, which matches AreSelectedColumnsLocked: the state reported and
    // the state changed cover the same columns.
    const std::vector<CellRange> ranges = SelectedRanges();
    if (!m_bundle || ranges.empty())
        return;
    for (int input : InputsOfRange(ranges.front())) {
        if (lock)
            m_bundle->LockInputDataSet(input);
        else
            m_bundle->TrackInputLatest(input);
    }
}

// Number formats and alignment --------------------------------------------------------------

bool ZDataContentTable::GetColumnNumberFormat(int column,
                                              ZTableSupport::ColumnNumberFormat& format) const
{
    // An unbound column leaves the caller's format as it was and still returns true. InputOf also
    // returns -1 when there is no bundle, so the calls below can use m_bundle without a test of
    // their own.
    const int input = InputOf(column);
    if (input < 0)
        return true;
    format.formatter = m_bundle->GetInputNumberFormatter(input);
    format.useDefault = m_bundle->IsInputNumberFormatDefault(input);
    return true;
}

void ZDataContentTable::SetColumnNumberFormat(int column,
                                              const ZTableSupport::ColumnNumberFormat& format)
{
    const int input = InputOf(column);
    if (input < 0)
        return;
    if (format.useDefault)
        m_bundle->ResetInputNumberFormatter(input);
    else
        m_bundle->SetInputNumberFormatter(input, format.formatter);
    // Another number of digits can move the decimal point, so the column's offset is worked out
    // again.
    UpdateDecimalOffset(column);
}

void ZDataContentTable::GetSelectedNumberFormats(ZTableSupport::ColumnNumberFormats& formats) const
{
    for (int column = 0; column < ColumnCount(); ++column) {
        if (!ColumnHasSelection(column))
            continue;
        ZTableSupport::ColumnNumberFormat format;
        GetColumnNumberFormat(column, format);
        // Every key has row -2 and differs only in its column, so code that looks up an entry has
        // to build the key in the same way.
        formats.insert(Cell(-2, column), format);
    }
}

// Unlike InputsOfRange this keeps unbound columns, because a display format belongs to the column
// and not to its input. It is empty when nothing is selected.
QList<int> ZDataContentTable::ColumnsOfFirstRange() const
{
    const std::vector<CellRange> ranges = SelectedRanges();
    QList<int> columns;
    if (ranges.empty())
        return columns;
    int firstColumn = 0, lastColumn = 0;
    ranges.front().ColumnBounds(firstColumn, lastColumn);
    for (int column = firstColumn; column <= lastColumn; ++column)
        columns << column;
    return columns;
}

void ZDataContentTable::SetSelectedColumnsAlignmentMode(int mode)
{
    for (int column : ColumnsOfFirstRange()) {
        // The format is read, changed in one field and written back, so the column's wrapping,
        // decimal alignment and other settings survive.
        CellDisplayFormat format = ColumnFormat(column);
        format.alignmentMode = mode;
        SetColumnFormat(column, format);
    }
    update();
}

void ZDataContentTable::SetSelectedColumnsAlignmentModes(const QList<int>& modes)
{
    // The first entry is applied to all columns of the first range; later entries are not read. An
    // empty list changes nothing.
    if (modes.isEmpty())
        return;
    SetSelectedColumnsAlignmentMode(modes.first());
}

QList<int> ZDataContentTable::SelectedColumnsAlignmentModes() const
{
    QList<int> modes;
    for (int column : ColumnsOfFirstRange())
        modes << ColumnFormat(column).alignmentMode;
    return modes;
}
