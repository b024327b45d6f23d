// A table section's sizes: column widths and row heights (set, fitted to the content, stretched
// over a width with neighbour compensation), the default row height from the font, and the
// section's own size fitted to its cells.
#include "tables/table_section.h"

#include "graph/tools/text_item_widget.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ZTableSupport;

namespace {

// Widths of columns stretched over a width: shares in proportion to the weights, except that a
// column whose share would fall below its minimum gets its minimum and the others share what is
// left. Minimums that alone exceed the width share it in proportion to themselves. The last
// column takes what the others leave, so that the widths add up to the width exactly.
std::vector<double> StretchedWidths(const std::vector<double>& weights,
                                    const std::vector<double>& minimums, double width)
{
    const std::size_t n = weights.size();
    std::vector<double> widths(n, 0.0);
    if (n == 0)
        return widths;
    double needed = 0.0;
    for (double minimum : minimums)
        needed += minimum;
    std::vector<bool> atMinimum(n, false);
    // Shrinks the columns below their minimums in step. With minimums 30, 50 and 20 and a width of
    // 50 they get 15, 25 and 10.
    if (needed > width) {
        for (std::size_t j = 0; j < n; ++j)
            widths[j] = needed > 0 ? width * minimums[j] / needed : width / double(n);
    } else {
        // Each pass gives the columns still free their shares of what the pinned ones leave, and
        // pins those that fall short; it ends when none does.
        for (bool pinned = true; pinned;) {
            pinned = false;
            double left = width;
            double weight = 0.0;
            std::size_t free = 0;
            for (std::size_t j = 0; j < n; ++j) {
                if (atMinimum[j]) {
                    left -= minimums[j];
                } else {
                    weight += weights[j];
                    ++free;
                }
            }
            for (std::size_t j = 0; j < n; ++j) {
                if (atMinimum[j]) {
                    widths[j] = minimums[j];
                    continue;
                }
                // Weights that sum to zero give equal shares. A column reaching this line was
                // counted in free, so the divisor is at least 1.
                widths[j] = weight > 0 ? left * weights[j] / weight : left / double(free);
                if (widths[j] < minimums[j]) {
                    atMinimum[j] = true;
                    pinned = true;
                }
            }
        }
    }
    double given = 0.0;
    for (std::size_t j = 0; j + 1 < n; ++j)
        given += widths[j];
    // Takes up the rounding error of the divisions as well.
    widths[n - 1] = width - given;
    return widths;
}

} // namespace

double ZTableSection::ColumnWidth(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return 0.0;
    if (m_columnOwner)
        return m_columnOwner->ColumnWidth(column);
    // Column records are keyed with row -2, and row records with column -2. A column without a
    // record has the default width.
    auto it = m_columns.constFind(Cell(-2, column));
    return it == m_columns.constEnd() ? m_defaultColumnWidth : it->width;
}

double ZTableSection::RowHeight(int row) const
{
    if (row < 0 || row >= RowCount())
        return 0.0;
    if (m_rowOwner)
        return m_rowOwner->RowHeight(row);
    auto it = m_rows.constFind(Cell(row, -2));
    // A stored height may have a fraction; readers get whole pixels. The default height is
    // returned uncut.
    return it == m_rows.constEnd() ? m_defaultRowHeight : std::trunc(it->height);
}

void ZTableSection::SetColumnWidth(int column, double width, bool userSized)
{
    // Widths are kept by the section at the root of the owner chain, so the change and its
    // notifications happen there.
    ZTableSection* root = ColumnRoot();
    if (root != this) {
        root->SetColumnWidth(column, width, userSized);
        return;
    }
    if (column < 0 || column >= m_columnCount)
        return;
    double w = std::max(width, MinimumColumnWidth(column));
    // While columns are stretched over the width, the right neighbour gives or takes the
    // difference, so the sum stays the same. The last column has no such neighbour and is sized
    // alone.
    const bool compensate = m_stretchColumns && !m_stretching && column + 1 < m_columnCount;
    double nextWidth = 0.0;
    if (compensate) {
        const double p = ColumnWidth(column) + ColumnWidth(column + 1);
        // Leaves the neighbour its minimum. With widths 100 and 80 and minimums of 5, asking for
        // 160 leaves the neighbour 20; asking for 200 gives 175 and 5.
        w = std::min(w, p - MinimumColumnWidth(column + 1));
        nextWidth = p - w;
        ColumnRecordAt(column + 1).width = nextWidth;
    }
    ColumnRecord& record = ColumnRecordAt(column);
    record.width = w;
    record.userSized = userSized;
    // Wrapped text is measured against the column width, so row heights must follow once both
    // widths are stored.
    FitRowHeightsToContent();
    OnColumnWidthChanged(column, w, userSized);
    if (compensate)
        OnColumnWidthChanged(column + 1, nextWidth, userSized);
    ColumnWidthChanged.Raise(column);
    if (ColumnFormat(column).decimalAlignment)
        UpdateDecimalOffset(column);
    if (compensate) {
        if (ColumnFormat(column + 1).decimalAlignment)
            UpdateDecimalOffset(column + 1);
        ColumnWidthChanged.Raise(column + 1);
    }
    FitWidthToColumns();
    LayoutCellItems();
    update();
}

void ZTableSection::SetRowHeight(int row, double height, bool userSized)
{
    ZTableSection* root = RowRoot();
    if (root != this) {
        root->SetRowHeight(row, height, userSized);
        return;
    }
    if (row < 0 || row >= m_rowCount)
        return;
    // Fitting to content comes through here too, so no row gets lower than its minimum by either
    // route.
    const double h = std::max(height, MinimumRowHeight(row));
    RowRecord& record = m_rows[Cell(row, -2)];
    record.height = h;
    record.userSized = userSized;
    m_variableRowHeights = true;
    // Must follow the new height and precede FitHeightToRows, which asks RowTop for the bottom of
    // the rows.
    UpdateRowIndex(row);
    FitHeightToRows();
    UpdateScrollBar();
    LayoutCellItems();
    update();
    // Passes the height without its fraction, as RowHeight reports it: 27.8 is stored, 27 is
    // announced.
    OnRowHeightChanged(row, int(h), userSized);
    RowHeightChanged.Raise(row);
}

bool ZTableSection::IsColumnUserSized(int column) const
{
    auto it = m_columns.constFind(Cell(-2, column));
    return it != m_columns.constEnd() && it->userSized;
}

void ZTableSection::ResetRowHeights()
{
    m_variableRowHeights = false;
    // The userSized marks go with the records, so every row is back at the default height.
    m_rows.clear();
    InvalidateRowIndex();
}

void ZTableSection::UpdateDefaultRowHeight()
{
    // The sample has a capital and a descender, so the height covers both. The 10 is a margin of 5
    // above and 5 below, the same that CellContentSize takes off a cell for wrapped text.
    m_defaultRowHeight = QFontMetricsF(m_font).boundingRect(QStringLiteral("Mj")).height() + 10.0;
    InvalidateRowIndex();
}

void ZTableSection::SetTableFont(const QFont& font)
{
    m_font = font;
    // Comes before the fitting, which compares rows with the default height and uses it for empty
    // cells.
    UpdateDefaultRowHeight();
    FitRowHeightsToContent();
    // Needed even after the row fitting, which does nothing when automatic heights are off.
    FitHeightToRows();
    FitWidthToColumns();
    if (m_editor)
        m_editor->setFont(font);
    OnFontChanged();
}

void ZTableSection::SetAutoRowHeights(bool on)
{
    m_autoRowHeights = on;
    if (on)
        FitRowHeightsToContent();
}

void ZTableSection::FitRowHeightsToContent()
{
    if (!m_autoRowHeights)
        return;
    // While fitting is deferred, only the request is noted; several requests become one pending
    // flag.
    if (m_deferRowFit) {
        m_rowFitPending = true;
        return;
    }
    int n = UsedRowCount();
    // Rows past the used ones count if their height differs from the default in whole pixels, so
    // that a row whose content is gone can shrink back. With a default of 26, a height of 40 at
    // row 11 makes n at least 12.
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
        if (int(it->height) != int(m_defaultRowHeight))
            n = std::max(n, it.key().row + 1);
    n = std::min(n, RowCount());
    for (int row = 0; row < n; ++row) {
        int column = -1;
        // The 10 restores the margins CellContentSize leaves out. The row loses its userSized
        // mark.
        SetRowHeight(row, MaxContentHeight(row, column) + 10.0, false);
    }
}

void ZTableSection::FitRowHeightsToContent(int first, int last)
{
    if (!m_autoRowHeights)
        return;
    // Clamps the range to existing rows; an empty range fits nothing. This overload does not look
    // at m_deferRowFit and works at once.
    first = std::max(first, 0);
    last = std::min(last, RowCount() - 1);
    for (int row = first; row <= last; ++row) {
        int column = -1;
        SetRowHeight(row, MaxContentHeight(row, column) + 10.0, false);
    }
}

void ZTableSection::FitColumnWidthToContent(int column, int margin)
{
    int row = -1;
    // The margin counts on both sides. Going through SetColumnWidth keeps the minimum and the
    // neighbour compensation in force.
    SetColumnWidth(column, MaxContentWidth(column, row) + 2.0 * margin, false);
}

void ZTableSection::FitRowHeightToContent(int row, int margin)
{
    int column = -1;
    SetRowHeight(row, MaxContentHeight(row, column) + 2.0 * margin, false);
}

double ZTableSection::MaxContentWidth(int column, int& row) const
{
    double best = 0.0;
    row = -1;
    const int rows = RowCount();
    for (int r = 0; r < rows; ++r) {
        const double w = CellContentSize(r, column).width();
        // A strict comparison keeps the first row among equals; row stays -1 if no cell is wider
        // than 0.
        if (w > best) {
            best = w;
            row = r;
        }
    }
    return best;
}

double ZTableSection::MaxContentHeight(int row, int& column) const
{
    double best = 0.0;
    column = -1;
    const int columns = ColumnCount();
    for (int c = 0; c < columns; ++c) {
        const double h = CellContentSize(row, c).height();
        if (h > best) {
            best = h;
            column = c;
        }
    }
    return best;
}

QSizeF ZTableSection::CellContentSize(int row, int column) const
{
    // Sizes exclude the cell margins, which callers add. An item in the cell goes before the open
    // editor, and the editor before the stored text.
    auto it = m_cells.constFind(Cell(row, column));
    if (it != m_cells.constEnd() && it->item)
        return it->item->size();
    if (m_editor && m_currentCell == Cell(row, column)) {
        const QSizeF s = m_editor->boundingRect().size();
        return QSizeF(s.width() - 10, s.height() - 10);
    }
    const QString text = CellText(row, column);
    if (!text.isEmpty()) {
        QFontMetricsF metrics(m_font);
        if (CellFormat(row, column).wordWrap) {
            // Wraps to the cell's present inner width, so the height found holds only until the
            // column width changes.
            const QRectF inner = CellRect(row, column).adjusted(5, 5, -5, -5);
            return metrics.boundingRect(inner, Qt::TextWordWrap, text).size();
        }
        const QSizeF s = metrics.boundingRect(text).size();
        return QSizeF(s.width() + 2, s.height());
    }
    // An empty cell asks for the minimum width and for the default height less margins, so a row
    // of empty cells fits to the default height again.
    return QSizeF(MinimumColumnWidth(column), m_defaultRowHeight - 10);
}

void ZTableSection::FitHeightToRows()
{
    if (!m_heightFollowsRows)
        return;
    // The top of the row one past the last is the bottom of all rows.
    resize(size().width(), RowRoot()->RowTop(RowCount()));
    SizeChanged.Raise(*this);
}

void ZTableSection::FitWidthToColumns()
{
    if (!m_widthFollowsColumns)
        return;
    double sum = 0.0;
    for (int c = 0; c < ColumnCount(); ++c)
        sum += ColumnWidth(c);
    resize(sum, size().height());
    SizeChanged.Raise(*this);
}

void ZTableSection::FitSizeToCells(bool height, bool width, bool notify)
{
    QSizeF s = size();
    const QRectF cells = CellsRect();
    if (height)
        s.setHeight(cells.height());
    if (width)
        s.setWidth(cells.width());
    // An unchanged size returns before the notification, so SizeChanged is raised only for a real
    // change.
    if (s == size())
        return;
    resize(s);
    if (notify)
        SizeChanged.Raise(*this);
}

void ZTableSection::StretchColumnsToWidth(double width)
{
    if (!m_stretchColumns || m_stretching)
        return;
    // Blocks a nested stretch and turns off the neighbour compensation in SetColumnWidth while the
    // widths are being replaced.
    m_stretching = true;
    const int n = ColumnCount();
    // One user-sized column is enough to keep the present proportions: 100 and 200 stretched to
    // 600 become 200 and 400. With none, both get 300.
    const bool proportional = ColumnRoot()->HasUserSizedColumns();
    std::vector<double> weights(std::size_t(n), 1.0);
    std::vector<double> minimums(static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        if (proportional)
            weights[std::size_t(j)] = ColumnWidth(j);
        minimums[std::size_t(j)] = MinimumColumnWidth(j);
    }
    const std::vector<double> widths = StretchedWidths(weights, minimums, width);
    std::vector<int> changed;
    for (int j = 0; j < n; ++j) {
        ColumnRecord& record = ColumnRecordAt(j);
        // Compared before the overwrite, so that only columns with a new width are announced.
        if (record.width != widths[std::size_t(j)])
            changed.push_back(j);
        record.width = widths[std::size_t(j)];
        if (!proportional)
            record.userSized = false;
    }
    // Cleared before the notifications, so handlers see the full set of new widths and may size
    // columns themselves.
    m_stretching = false;
    // The followers (the column header's selectors) take the new widths.
    for (int j : changed) {
        OnColumnWidthChanged(j, ColumnWidth(j), IsColumnUserSized(j));
        ColumnWidthChanged.Raise(j);
        if (ColumnFormat(j).decimalAlignment)
            UpdateDecimalOffset(j);
    }
    // If the section's width is not the one just stretched to, stretches once more to the actual
    // width. The flag stops this at one repeat.
    if (size().width() != width && !m_stretchReentry) {
        m_stretchReentry = true;
        StretchColumnsToWidth(size().width());
        m_stretchReentry = false;
    }
    UpdateScrollBar();
}

double ZTableSection::MinimumColumnWidth(int column) const
{
    const ZTableSection* root = ColumnRoot();
    auto it = root->m_columns.constFind(Cell(-2, column));
    // No column may be narrower than 5, whatever minimum is set. Minimums, like widths, are read
    // from the root.
    return std::max(5.0, it == root->m_columns.constEnd() ? 0.0 : it->minimumWidth);
}

void ZTableSection::SetColumnMinimumWidth(int column, double width)
{
    ZTableSection* root = ColumnRoot();
    if (root != this) {
        root->SetColumnMinimumWidth(column, width);
        return;
    }
    if (column < 0 || column >= m_columnCount)
        return;
    // A new record starts at the width the column has now.
    if (!HasColumnRecord(column))
        ColumnRecordAt(column).width = ColumnWidth(column);
    ColumnRecord& record = ColumnRecordAt(column);
    if (record.minimumWidth == width)
        return;
    // Stored before the checks below, since MinimumColumnWidth reads it from the record.
    record.minimumWidth = width;
    if (!m_stretchColumns) {
        // Without stretching, a raised minimum only widens a column that is now too narrow,
        // keeping its userSized mark; a lowered one changes no width.
        if (record.width < MinimumColumnWidth(column))
            SetColumnWidth(column, MinimumColumnWidth(column), record.userSized);
        return;
    }
    // A new minimum can shift every column's share, so the whole width is dealt out again.
    StretchColumnsToWidth(size().width());
    LayoutCellItems();
    update();
}

bool ZTableSection::HasUserSizedColumns() const
{
    const ZTableSection* root = ColumnRoot();
    // Records beyond the current column count are passed over, so they cannot switch stretching to
    // proportional shares.
    for (auto it = root->m_columns.constBegin(); it != root->m_columns.constEnd(); ++it)
        if (it->userSized && it.key().column < root->m_columnCount)
            return true;
    return false;
}

bool ZTableSection::HasUserSizedRows() const
{
    const ZTableSection* root = RowRoot();
    for (auto it = root->m_rows.constBegin(); it != root->m_rows.constEnd(); ++it)
        if (it->userSized)
            return true;
    return false;
}

// SetRowHeight sets this flag even when the height equals the default; ResetRowHeights clears it.
bool ZTableSection::HasVariableRowHeights() const { return RowRoot()->m_variableRowHeights; }
