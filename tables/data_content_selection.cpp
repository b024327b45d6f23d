// The data grid's queries about its selection (which point operations apply) and data-selection
// mode, in which the selected rows of each selected column become a highlight on the graphs.
#include "tables/data_content_table.h"

#include "data/bundles/data_bundle.h"
#include "foundation/data_source_types.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"
#include "tables/mouse_behaviors.h"

#include <QFocusEvent>

#include <vector>

namespace {

// A range's rows and columns, lower index first.
struct SelectionSpan {
    // The members' zero initialisers run before this body, so the bounds written here are the ones
    // that remain. Both last values are inclusive.
    explicit SelectionSpan(const ZTableSupport::CellRange& range)
    {
        range.RowBounds(firstRow, lastRow);
        range.ColumnBounds(firstColumn, lastColumn);
    }
    int firstRow = 0;
    int lastRow = 0;
    int firstColumn = 0;
    int lastColumn = 0;
};

} // namespace

// Helpers -------------------------------------------------------------------------------------

template <typename Test>
bool ZDataContentTable::AnySelectedColumn(Test test) const
{
    // Visits the bound columns of each range until the test returns true. A test that returns
    // false throughout turns this into a plain walk over the selection, which is how
    // GetExcludedCells uses it. A column lying in two ranges is visited twice.
    if (!m_bundle)
        return false;
    for (const CellRange& range : SelectedRanges()) {
        const SelectionSpan span(range);
        for (int column = span.firstColumn; column <= span.lastColumn; ++column) {
            const int input = InputOf(column);
            if (input >= 0 && test(column, input, span.firstRow, span.lastRow))
                return true;
        }
    }
    return false;
}

// Tests at most one column per range: the leftmost one that is bound, is not a skipped time column
// and has a point at the first selected row. With rows 8 to 9 over a time column, a column of 5
// points and one of 20, and skipTime set, the first is skipped, the second is passed over because
// 8 >= 5, and the third is tested.
template <typename Test>
bool ZDataContentTable::AnyLeadColumn(bool skipTime, Test test) const
{
    if (!m_bundle)
        return false;
    for (const CellRange& range : SelectedRanges()) {
        const SelectionSpan span(range);
        for (int column = span.firstColumn; column <= span.lastColumn; ++column) {
            const int input = InputOf(column);
            if (input < 0)
                continue;
            if (skipTime && m_bundle->GetInputSourceType(input) == DataSourceType::TimeMeasurement)
                continue;
            // Rows count from zero, so with 5 committed points row 4 is the last one that holds
            // data and a range starting at row 5 has nothing in this column.
            if (span.firstRow >= m_bundle->GetInputCommittedCount(input))
                continue;
            if (test(input, span.firstRow, span.lastRow))
                return true;
            // The first usable column speaks for its range; without this the columns to its right
            // would be tested too.
            break;
        }
    }
    return false;
}

// Queries -------------------------------------------------------------------------------------

bool ZDataContentTable::SelectionHasDecimalColumn() const
{
    // Looks at all columns with selected cells, in whichever range, and goes by their display
    // format alone, so no bundle is needed.
    for (int column = 0; column < ColumnCount(); ++column) {
        if (ColumnHasSelection(column) && ColumnFormat(column).UsesDecimalAlignment())
            return true;
    }
    return false;
}

// Appends to the caller's list without clearing it. With wholeColumns the selected rows are
// ignored and each selected column is searched from its first to its last committed point.
void ZDataContentTable::GetExcludedCells(QList<Cell>& cells, bool wholeColumns) const
{
    AnySelectedColumn([&](int column, int input, int firstRow, int lastRow) {
        const int first = wholeColumns ? 0 : firstRow;
        // An input without points gives a last row of -1, so the loop below does not run.
        const int last = wholeColumns ? m_bundle->GetInputCommittedCount(input) - 1 : lastRow;
        for (int row = first; row <= last; ++row) {
            ZTextValue value;
            // A non-zero return means there is no value to use, so the flag bits are looked at
            // only after a successful read.
            if (m_bundle->GetInputValueText(input, row, value) == 0 &&
                (value.header & ZDataValue::ExcludedFlag))
                cells.append(Cell(row, column));
        }
        return false;
    });
}

bool ZDataContentTable::SelectionHasIncludedPoints() const
{
    // Time columns are passed over here, so a range that begins with one is judged by the next
    // usable column.
    return AnyLeadColumn(true, [&](int input, int first, int last) {
        return m_bundle->RangeHasIncludedPoints(input, first, last);
    });
}

bool ZDataContentTable::SelectionHasExcludedPoints() const
{
    return AnyLeadColumn(false, [&](int input, int first, int last) {
        return m_bundle->RangeHasExcludedPoints(input, first, last);
    });
}

bool ZDataContentTable::SelectionHasIncludedPointsAnyKind() const
{
    // Differs from SelectionHasIncludedPoints only in that a time column may be the one tested.
    return AnyLeadColumn(false, [&](int input, int first, int last) {
        return m_bundle->RangeHasIncludedPoints(input, first, last);
    });
}

bool ZDataContentTable::SelectedColumnsHaveExcludedPoints() const
{
    // The question is put for the whole input; the selected rows do not narrow it.
    return AnySelectedColumn([&](int, int input, int, int) {
        return m_bundle->InputHasExcludedPointsAt(input);
    });
}

bool ZDataContentTable::HasData() const
{
    // Covers the whole grid and not just the selection. Without a bundle InputOf gives -1 for each
    // column, so the pointer is not used.
    for (int column = 0; column < ColumnCount(); ++column) {
        const int input = InputOf(column);
        if (input >= 0 && m_bundle->GetInputCommittedCount(input) > 0)
            return true;
    }
    return false;
}

bool ZDataContentTable::SelectionHasHighlight() const
{
    return AnySelectedColumn(
        [&](int, int input, int, int) { return m_bundle->HasActiveSelection(input); });
}

bool ZDataContentTable::SelectionHasHighlightedIncludedPoints() const
{
    return AnySelectedColumn([&](int, int input, int, int) {
        // The count test comes before the range query because an empty input would otherwise ask
        // for rows 0 to -1.
        const int count = m_bundle->GetInputCommittedCount(input);
        return m_bundle->HasActiveSelection(input) && count > 0 &&
               m_bundle->RangeHasIncludedPoints(input, 0, count - 1);
    });
}

bool ZDataContentTable::SelectionIsUserDataOnly() const
{
    // Needed because the answer below is a negation: with nothing selected AnySelectedColumn finds
    // no offending column and the result would be true.
    if (SelectedRanges().empty())
        return false;
    // One offending column is enough to fail: its values were not typed in, or the selection
    // starts past its last point. With 5 points, a range starting at row 5 fails and one starting
    // at row 4 passes. Unbound columns are not visited.
    return !AnySelectedColumn([&](int column, int input, int firstRow, int) {
        return !IsUserEnteredColumn(column) ||
               firstRow >= m_bundle->GetInputCommittedCount(input);
    });
}

bool ZDataContentTable::SelectionIsEditableDataOnly() const
{
    if (SelectedRanges().empty())
        return false;
    // Has the same shape as SelectionIsUserDataOnly, but goes by whether the bundle lets the input
    // be edited instead of by the type of its source.
    return !AnySelectedColumn([&](int column, int input, int firstRow, int) {
        return !IsColumnEditable(column) || firstRow >= m_bundle->GetInputCommittedCount(input);
    });
}

bool ZDataContentTable::SelectionHasRemovableData() const
{
    if (RowCount() == 0)
        return false;
    // A single column is enough. Rows 3 to 9 over a data column of 5 points qualify because 3 < 5,
    // even though the range runs past the end.
    return AnySelectedColumn([&](int column, int input, int firstRow, int) {
        return IsDataColumn(column) && firstRow < m_bundle->GetInputCommittedCount(input);
    });
}

bool ZDataContentTable::SelectionHasHighlightedDataColumn() const
{
    // Both conditions must hold for the same column; a highlight on a time column next to an
    // unhighlighted data column does not count.
    return AnySelectedColumn([&](int column, int input, int, int) {
        return IsDataColumn(column) && m_bundle->HasActiveSelection(input);
    });
}

bool ZDataContentTable::SelectionHasExcludedDataColumn() const
{
    return AnySelectedColumn([&](int column, int input, int, int) {
        return IsDataColumn(column) && m_bundle->InputHasExcludedPointsAt(input);
    });
}

bool ZDataContentTable::AreSelectedColumnsLocked(bool& mixed) const
{
    mixed = false;
    int locked = 0;
    int tracking = 0;
    for (int column : ColumnsOfFirstRange()) {
        const int input = InputOf(column);
        if (input < 0)
            continue;
        if (m_bundle->IsInputTracking(input))
            ++tracking;
        else
            ++locked;
    }
    // Two locked columns and one tracking set mixed and return false; three locked return true
    // with mixed false. If no column is bound, both are false.
    mixed = locked > 0 && tracking > 0;
    return locked > 0 && tracking == 0;
}

// Data-selection mode -------------------------------------------------------------------------

void ZDataContentTable::SetDataSelectionMode(bool on)
{
    m_dataSelectionMode = on;
    if (on) {
        SetCellSelectionCursor(ZTableSupport::ImageCursor(QStringLiteral("CursorSelectData.png"),
                                                          nullptr, QPoint(1, 23)));
        // Starting with an empty list keeps highlights from an earlier round out of reach, since
        // ApplyDataSelection deletes only those whose Id is listed here.
        m_dataSelectionIds.clear();
    } else {
        ResetCellSelectionCursor();
    }
    update();
}

void ZDataContentTable::ApplyDataSelection()
{
    const std::vector<CellRange> ranges = SelectedRanges();
    if (!m_bundle || ranges.empty())
        return;
    const SelectionSpan span(ranges.front());
    const int firstRow = span.firstRow;
    const int lastRow = span.lastRow;
    // Runs over all columns and not only the selected ones, because a column the drag has just
    // left must lose the highlight it was given. Going back from columns 1 and 2 to column 1
    // deletes the one on column 2.
    for (int column = 0; column < ColumnCount(); ++column) {
        const int input = InputOf(column);
        if (input < 0 || m_bundle->IsInputUnbound(input))
            continue;
        std::vector<ZSelection> selections;
        m_bundle->GetSelections(selections, input);
        const bool inside = column >= span.firstColumn && column <= span.lastColumn;
        if (!inside) {
            // Only a highlight that this mode made or took over is deleted; others outside the
            // range stay as they are.
            if (!selections.empty() && m_dataSelectionIds.contains(selections.front().Id))
                m_bundle->DeleteSelection(input, selections.front().Id);
            continue;
        }
        if (selections.empty()) {
            ZSelection made;
            m_bundle->CreateIndexSelection(made, input, firstRow, lastRow);
            // A null Id means that no selection was created, so there is nothing to keep track of.
            if (!made.Id.isNull() && !m_dataSelectionIds.contains(made.Id))
                m_dataSelectionIds.append(made.Id);
            continue;
        }
        // An existing highlight is moved to the new rows rather than joined by a second one. Its
        // Id is recorded, so from now on it also disappears when the drag leaves the column. This
        // is a copy: nothing changes in the bundle until UpdateSelection.
        ZSelection selection = selections.front();
        if (!m_dataSelectionIds.contains(selection.Id))
            m_dataSelectionIds.append(selection.Id);
        selection.Active = true;
        selection.SetIndexRange(firstRow, lastRow);
        m_bundle->UpdateSelection(input, selection, false);
    }
}

void ZDataContentTable::focusOutEvent(QFocusEvent* event)
{
    // Losing the focus to a popup, such as a context menu, does not end the mode, and neither does
    // any focus loss while nobody listens to DataSelectionEnded.
    if (m_dataSelectionMode && event->reason() != Qt::PopupFocusReason &&
        DataSelectionEnded.Count() > 0) {
        // The mode is switched off before the event is raised, so its handlers already find the
        // grid back in its normal state.
        SetDataSelectionMode(false);
        DataSelectionEnded.Raise(this);
    }
    ZTableSection::focusOutEvent(event);
}

void ZDataContentTable::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A press begins a new gesture, and forgetting the recorded Ids lets the highlights of the
    // previous one stay on columns the new drag does not touch. This has to precede the base class
    // call, where a change of selection would lead to ApplyDataSelection.
    if (m_dataSelectionMode)
        m_dataSelectionIds.clear();
    ZTableSection::mousePressEvent(event);
}

void ZDataContentTable::PaintSelection(QPainter* painter, bool fillCells, bool outline)
{
    // In data-selection mode the cells are not filled, which leaves the yellow of highlighted
    // points visible; the outline is drawn as requested.
    ZTableSection::PaintSelection(painter, fillCells && !m_dataSelectionMode, outline);
}

void ZDataContentTable::PaintEditFrame(QPainter* painter)
{
    if (!m_dataSelectionMode)
        ZTableSection::PaintEditFrame(painter);
}
