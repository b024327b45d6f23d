// Where a table section's cells lie, which rows show, scrolling by whole rows, the scroll bar, the
// layout of cell items, decimal-point alignment and painting. Row positions cost the same at any
// row: uniform heights multiply, variable heights read an index of cumulative tops.
#include "foundation/locale_settings.h"
#include "graph/tools/text_item_widget.h"
#include "tables/table_section.h"

#include <QAbstractSlider>
#include <QFontMetricsF>
#include <QGraphicsSceneResizeEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace ZTableSupport;

// Marks the cached row tops as stale, so that the next RowTop or RowBelow with variable heights
// rebuilds them through EnsureRowIndex. Several changes in a row then cost one rebuild.
void ZTableSection::InvalidateRowIndex() { m_rowIndexValid = false; }

// Patches the index after one row's height changed, in logarithmic time instead of a full rebuild.
// The new height is read through RowHeight, so it must be stored before this call. A stale index
// is left alone, because EnsureRowIndex reads the stored heights anyway.
void ZTableSection::UpdateRowIndex(int row)
{
    if (!m_rowIndexValid || row < 0 || row >= m_rowCount)
        return;
    const double height = RowHeight(row);
    const double delta = height - m_rowHeights[row];
    m_rowHeights[row] = height;
    // m_rowTree is a binary indexed tree counted from 1: node i holds the summed heights of the (i
    // & -i) rows ending at row i - 1. Adding the lowest set bit visits the nodes that cover the
    // changed row; in a table of 8 rows, row 4 updates nodes 5, 6 and 8.
    for (int i = row + 1; i <= m_rowCount; i += i & -i)
        m_rowTree[i] += delta;
}

// Refills the cached heights and the tree in linear time when they are stale. UpdateRowIndex later
// takes its differences from the heights kept here, so both arrays must describe the same state.
void ZTableSection::EnsureRowIndex() const
{
    if (m_rowIndexValid)
        return;
    const int n = m_rowCount;
    m_rowHeights.assign(n, m_defaultRowHeight);
    // Rows without a record keep the default height, and records outside the row range are
    // skipped. Heights are cut to whole units, so 20.7 counts as 20.
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
        const int row = it.key().row;
        if (row >= 0 && row < n)
            m_rowHeights[row] = std::trunc(it->height);
    }
    m_rowTree.assign(n + 1, 0.0);
    // A node is complete when the loop reaches it and hands its sum to its parent, which saves a
    // walk up the tree per row. Four rows of 20 give nodes of 20, 40, 20 and 80.
    for (int i = 1; i <= n; ++i) {
        m_rowTree[i] += m_rowHeights[i - 1];
        const int parent = i + (i & -i);
        if (parent <= n)
            m_rowTree[parent] += m_rowTree[i];
    }
    m_rowIndexValid = true;
}

// Gives the top of a row relative to the first row, without scrolling; the row root holds the
// heights for sections that share rows. The row is clamped to 0 up to the row count, so
// RowTop(RowCount()) is the height of the whole table.
double ZTableSection::RowTop(int row) const
{
    const ZTableSection* root = RowRoot();
    if (root != this)
        return root->RowTop(row);
    row = std::max(0, std::min(row, m_rowCount));
    if (!m_variableRowHeights)
        return row * RowHeight(0);
    EnsureRowIndex();
    double sum = 0.0;
    // Dropping the lowest set bit splits the rows above into blocks: for row 6 it adds node 6
    // (rows 4 and 5) and node 4 (rows 0 to 3).
    for (int i = row; i > 0; i -= i & -i)
        sum += m_rowTree[i];
    return sum;
}

// Inverse of RowTop: finds the row that covers y, measured from the top of the first row. A y
// exactly on a border belongs to the row beneath it, and a negative y gives 0. Past the last row
// the result is the row count, which is not a valid row, so callers have to test for it.
int ZTableSection::RowBelow(double y) const
{
    const ZTableSection* root = RowRoot();
    if (root != this)
        return root->RowBelow(y);
    if (!m_variableRowHeights) {
        const double h = RowHeight(0);
        if (h <= 0)
            return m_rowCount;
        const int r = int(std::floor(y / h));
        return std::max(0, std::min(r, m_rowCount));
    }
    EnsureRowIndex();
    // The number of rows whose bottom is not below y: the first row below is that one.
    int position = 0;
    double remaining = y;
    int step = 1;
    while (step * 2 <= m_rowCount)
        step *= 2;
    // The step starts at the largest power of two within the row count and halves. With 8 rows of
    // 20 and y = 50, the blocks of 8 and 4 rows are too tall, the block of 2 leaves 10, and one
    // more row does not fit, so the result is 2. The bound on next also keeps an empty table from
    // reading past node 0.
    for (; step > 0; step /= 2) {
        const int next = position + step;
        if (next <= m_rowCount && m_rowTree[next] <= remaining) {
            position = next;
            remaining -= m_rowTree[next];
        }
    }
    return position;
}

// Takes x from the column root and y from the row root, so sections sharing columns or rows scroll
// together. The offset is added to cell positions, so scrolling towards later rows makes y
// negative.
QPointF ZTableSection::ScrollOffset() const
{
    return QPointF(ColumnRoot()->m_scrollOffset.x(), RowRoot()->m_scrollOffset.y());
}

QRectF ZTableSection::CellsRect() const
{
    double width = 0.0;
    for (int c = 0; c < ColumnCount(); ++c)
        width += ColumnWidth(c);
    return QRectF(ScrollOffset(), QSizeF(width, RowTop(RowCount())));
}

// Works in item coordinates with scrolling included. An index outside the table gives a null
// rectangle, which the painting code and IsCellFullyVisible test for instead of checking indices
// themselves.
QRectF ZTableSection::CellRect(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount())
        return QRectF();
    double x = ScrollOffset().x();
    for (int c = 0; c < column; ++c)
        x += ColumnWidth(c);
    return QRectF(x, ScrollOffset().y() + RowTop(row), ColumnWidth(column), RowHeight(row));
}

QRectF ZTableSection::ColumnRect(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return QRectF();
    double x = ScrollOffset().x();
    for (int c = 0; c < column; ++c)
        x += ColumnWidth(c);
    return QRectF(x, ScrollOffset().y(), ColumnWidth(column), RowTop(RowCount()));
}

QRectF ZTableSection::RowRect(int row) const
{
    if (row < 0 || row >= RowCount())
        return QRectF();
    return QRectF(ScrollOffset().x(), ScrollOffset().y() + RowTop(row), CellsRect().width(),
                  RowHeight(row));
}

// Joins the cells at the two corners of the range. QRectF::united ignores a null rectangle, so
// when one corner is outside the table the result is the other corner's cell alone.
QRectF ZTableSection::RangeRect(const CellRange& range) const
{
    int r0, r1, c0, c1;
    range.RowBounds(r0, r1);
    range.ColumnBounds(c0, c1);
    return CellRect(r0, c0).united(CellRect(r1, c1));
}

ZTableSupport::Cell ZTableSection::CellAt(const QPointF& point) const
{
    Cell cell;
    double x = ScrollOffset().x();
    for (int c = 0; c < ColumnCount(); ++c) {
        const double w = ColumnWidth(c);
        if (point.x() >= x && point.x() < x + w) {
            cell.column = c;
            break;
        }
        x += w;
    }
    const double y = point.y() - ScrollOffset().y();
    if (HasVariableRowHeights()) {
        // RowBelow reports row 0 for a negative y, so a point above the rows is first turned into
        // the row count; both ends then come out as -1.
        const int r = y < 0 ? RowCount() : RowBelow(y);
        cell.row = r < RowCount() ? r : -1;
    } else {
        const double h = RowHeight(0);
        cell.row = h > 0 ? int(y / h) : -1;
    }
    return cell;
}

// A border carries the number of the column to its right: 0 is the left edge of the table and n
// the right edge of the last column. The first border within 2 units wins, and column keeps its
// old value when none is near.
bool ZTableSection::ColumnBorderAt(const QPointF& point, int& column) const
{
    double x = ScrollOffset().x();
    const int n = ColumnCount();
    for (int b = 0; b <= n; ++b) {
        if (std::abs(x - point.x()) <= 2.0) {
            column = b;
            return true;
        }
        x += ColumnWidth(b);
    }
    return false;
}

bool ZTableSection::RowBorderAt(const QPointF& point, int& row, int tolerance) const
{
    const double y = point.y() - ScrollOffset().y();
    const int n = RowCount();
    // Looks at a few borders around the point instead of walking the table. With rows of 20,
    // tolerance 2 and y = 41, RowBelow(39) is 1, so borders 0 to 3 are tried and border 2 at 40
    // matches.
    const int near = RowBelow(y - tolerance);
    for (int b = std::max(0, near - 1); b <= std::min(n, near + 2); ++b) {
        if (std::abs(RowTop(b) - y) <= tolerance) {
            row = b;
            return true;
        }
    }
    return false;
}

// With partial set, a row cut by the top edge counts; otherwise the row's top must lie at or below
// that edge. An empty table gives 0, which callers must not take as proof that row 0 exists.
int ZTableSection::FirstVisibleRow(bool partial) const
{
    const ZTableSection* root = RowRoot();
    const int n = root->m_rowCount;
    if (n == 0)
        return 0;
    const double offset = ScrollOffset().y();
    if (root->m_variableRowHeights) {
        // Rows relative to the origin; the section's top edge lies at -offset.
        const double top = -offset;
        if (partial) {
            // First row whose bottom is at or below the top edge.
            const int r = RowBelow(top - 1e-9);
            return r < n ? r : 0;
        }
        // The small subtraction makes the search start at a row whose bottom sits exactly on the
        // top edge. With rows of 20 and top = 40 it starts at row 1, whose top at 20 is rejected,
        // and then accepts row 2.
        const int r = RowBelow(top - 1e-9);
        for (int i = r; i < n && i <= r + 1; ++i) {
            const double rowTop = RowTop(i);
            if (rowTop >= top && rowTop <= top + size().height())
                return i;
        }
        return 0;
    }
    const double h = RowHeight(0);
    const double d = -offset;
    // With rows of 20 scrolled by 50, row 2 is the first one partly shown; as 50 is more than 40,
    // the first whole row is 3. Scrolled by exactly 40, both answers are 2.
    int first = int(d / h);
    if (!partial && d > first * h)
        ++first;
    return first;
}

// Counterpart of FirstVisibleRow for the bottom edge. The result is limited to the last row, so an
// empty table gives -1 and VisibleRowCount comes out as 0 for it.
int ZTableSection::LastVisibleRow(bool partial) const
{
    const ZTableSection* root = RowRoot();
    const int n = root->m_rowCount;
    const double offset = ScrollOffset().y();
    const double bottom = size().height() - offset;
    int last;
    if (root->m_variableRowHeights) {
        // First row whose bottom is strictly below the bottom edge.
        const int below = RowBelow(bottom);
        if (partial)
            last = below < n ? below : n - 1;
        else
            last = std::max(0, below - 1);
    } else {
        const double h = RowHeight(0);
        // With rows of 20 and a bottom edge at 110, row 5 is the one cut by the edge, and row 4 is
        // the last that fits whole.
        last = h > 0 ? int(bottom / h) : 0;
        if (!partial)
            --last;
    }
    return std::min(last, n - 1);
}

int ZTableSection::VisibleRowCount() const
{
    return LastVisibleRow(false) - FirstVisibleRow(false) + 1;
}

bool ZTableSection::IsCellFullyVisible(int row, int column) const
{
    const QRectF cell = CellRect(row, column);
    const QRectF section = rect();
    return !cell.isNull() && cell.left() >= section.left() && cell.right() <= section.right()
           && cell.top() >= section.top() && cell.bottom() <= section.bottom();
}

QAbstractSlider* ZTableSection::ScrollBar() const { return m_scrollBar.data(); }

void ZTableSection::SetScrollBar(QAbstractSlider* bar)
{
    m_scrollBar = bar;
    UpdateScrollBar();
}

// Shifts the content by whole rows: a negative count moves on to later rows, a positive one goes
// back. With rows of 20 at the top, a count of -3 makes the offset -60. The section's own offset
// is changed while ScrollOffset reads the row root's, so the call belongs on the row root.
void ZTableSection::ScrollRows(int count)
{
    const int a = FirstVisibleRow(false);
    double s = 0.0;
    if (count < 0)
        s = -(RowTop(a - count) - RowTop(a));
    else if (count > 0)
        s = RowTop(a) - RowTop(a - count);
    m_rowsScrolled += count;
    m_scrollOffset.ry() += s;
    LayoutCellItems();
    // The open editor is placed at a fixed position in the section, so it has to be moved along
    // with its cell.
    if (m_editor)
        m_editor->moveBy(0, s);
    update();
}

void ZTableSection::UpdateScrollBar()
{
    if (!m_scrollBar)
        return;
    const int first = FirstVisibleRow(false);
    const int lastFull = LastVisibleRow(false);
    // Besides the used rows, the range covers the current cell and the rows now shown, so a view
    // scrolled past the data still has a valid value. With 10 used rows and rows 50 to 59 in view,
    // the total is 60 and the maximum 50.
    const int total = std::max({UsedRowCount(), m_currentCell.row + 1, lastFull + 1});
    const int visible = lastFull - first + 1;
    const int maximum = (m_scrollBar->isVisible() && visible == 0 && total == 1) ? 0 : total - visible;
    // The range is set before the value because the slider clamps its value to the range. The
    // value is the negated row count kept by ScrollRows, which falls as later rows come into view.
    m_scrollBar->setRange(0, std::max(0, maximum));
    m_scrollBar->setPageStep(visible);
    m_scrollBar->setSingleStep(1);
    m_scrollBar->setValue(int(-m_rowsScrolled));
}

void ZTableSection::EnsureCellVisible(int row, int column)
{
    if (!m_scrollBar || IsCellFullyVisible(row, column))
        return;
    // A row above the view becomes the first one shown. A row below it becomes the last whole one:
    // with rows 10 to 19 in view, row 25 gives 25 + 10 - 19 = 16. The slider is moved here, not
    // the offset, and it clamps to the range last set by UpdateScrollBar.
    int value = row;
    if (row >= m_scrollBar->value())
        value = row + FirstVisibleRow(false) - LastVisibleRow(false);
    m_scrollBar->setValue(value);
}

void ZTableSection::LayoutCellItems()
{
    for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it)
        if (it->item)
            LayoutCellItem(it.key().row, it.key().column);
}

// Centres the item in its cell at the item's own size; the cell does not stretch it. This must be
// repeated after scrolling or a width change, as ScrollRows and resizeEvent do.
void ZTableSection::LayoutCellItem(int row, int column)
{
    auto it = m_cells.constFind(Cell(row, column));
    if (it == m_cells.constEnd() || !it->item)
        return;
    const QSizeF s = it->item->size();
    const QPointF centre = CellRect(row, column).center();
    it->item->setGeometry(QRectF(centre - QPointF(s.width() / 2, s.height() / 2), s));
}

void ZTableSection::UpdateCurrentCell()
{
    // The margin of 3 covers the part of the edit frame's thick pen that lies outside the cell.
    if (m_currentCell.IsValid())
        update(CellRect(m_currentCell.row, m_currentCell.column).adjusted(-3, -3, 3, 3));
}

double ZTableSection::TextWidth(const QString& text) const
{
    return QFontMetricsF(m_font).horizontalAdvance(text);
}

// Finds the distance from the cell's left edge at which decimal points line up, so that the
// longest text, by number of characters, sits centred in the column. DrawCellText reads the
// result; -1 tells it to centre the text instead, as for an empty column or one with more than
// 50000 used rows.
void ZTableSection::UpdateDecimalOffset(int column)
{
    if (!ColumnFormat(column).decimalAlignment)
        return;
    ColumnRecord& record = ColumnRecordAt(column);
    record.decimalOffset = -1;
    const int used = UsedRowCount();
    if (used <= 0 || used > 50000)
        return;
    QString longest;
    for (int row = 0; row < used; ++row) {
        const QString text = CellText(row, column);
        if (text.size() > longest.size())
            longest = text;
    }
    const double L = TextWidth(longest);
    const double W = ColumnWidth(column);
    const QString point = ZLocaleSettings::Instance().GetDecimalPoint();
    // An empty separator has to be excluded, since searching for an empty string reports position
    // 0. In a column 100 wide, a longest text 40 wide whose part up to and including the point is
    // 24 gives 24 + 50 - 20 = 54. Without a point the offset is that text's right end, 70.
    const int p = point.isEmpty() ? -1 : longest.indexOf(point);
    if (p < 0)
        record.decimalOffset = W / 2 + L / 2;
    else
        record.decimalOffset = TextWidth(longest.left(p + 1)) + (W / 2 - L / 2);
}

void ZTableSection::ShowColumnMoveIndicator(int source, int target, int dropColumn)
{
    m_moveSource = source;
    m_moveTarget = target;
    m_moveDropColumn = dropColumn;
    m_movePosition = ColumnRect(source).topLeft();
    m_moveShown = true;
    update();
}

void ZTableSection::MoveColumnMoveIndicator(int dropColumn, const QPointF& position)
{
    m_moveDropColumn = dropColumn;
    m_movePosition = position;
    update();
}

void ZTableSection::HideColumnMoveIndicator()
{
    m_moveShown = false;
    update();
}

void ZTableSection::SetAlternatingRowColors(bool on)
{
    m_alternatingRows = on;
    update();
}

// Colours go by the row index counted from 0, so the first row of the table gets the even colour.
void ZTableSection::SetRowColors(const QColor& odd, const QColor& even)
{
    m_oddRowColor = odd;
    m_evenRowColor = even;
    update();
}

void ZTableSection::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    const double oldWidth = size().width();
    QGraphicsWidget::resizeEvent(event);
    Q_UNUSED(oldWidth);
    // A section with a column owner leaves the widths to that owner. Items and scroll bar are
    // updated after stretching, since cell centres depend on the new widths.
    if (!m_columnOwner && event->oldSize().width() != event->newSize().width())
        StretchColumnsToWidth(event->newSize().width());
    LayoutCellItems();
    UpdateScrollBar();
}

// --- Painting ------------------------------------------------------------------------------

void ZTableSection::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(Qt::gray);
    // The caller's clip and antialiasing are read before they are changed and put back at the end.
    // The steps in between paint over one another, so their order decides what stays on top: text
    // over the selection fill, and the edit frame over the grid.
    const QPainterPath clip = painter->clipPath();
    const bool hadClip = painter->hasClipping();
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setClipRect(rect(), hadClip ? Qt::IntersectClip : Qt::ReplaceClip);
    PaintBackground(painter);
    PaintSelection(painter, true, true);
    PaintCells(painter);
    PaintGrid(painter);
    PaintColumnMoveIndicator(painter);
    PaintEditFrame(painter);
    PaintDecorations(painter);
    PaintBorder(painter);
    if (antialiased)
        painter->setRenderHint(QPainter::Antialiasing, true);
    if (hadClip)
        painter->setClipPath(clip);
    else
        painter->setClipping(false);
}

void ZTableSection::PaintBackground(QPainter* painter) { painter->setBrush(Qt::transparent); }

// Draws the ranges held by the column root, fainter when neither this section nor the root has
// focus. The current cell is left without the selection fill, which sets it apart from the rest of
// the range.
void ZTableSection::PaintSelection(QPainter* painter, bool fillCells, bool outline)
{
    const ZTableSection* root = ColumnRoot();
    if (root->m_ranges.empty())
        return;
    const int alpha = hasFocus() || root->hasFocus() ? 255 : 80;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(222, 230, 255, alpha));
    int first = FirstVisibleRow(true);
    if (first >= 2)
        --first;
    // One row beyond the view is included, so a selection that runs on below it has its lower
    // outline outside the clip instead of across the visible edge. Limiting the rows also keeps a
    // huge selection cheap.
    const int last = LastVisibleRow(true) + 1;
    QRectF united;
    for (const CellRange& range : root->m_ranges) {
        for (const Cell& cell : range.CellsInRows(first, last)) {
            const QRectF r = CellRect(cell.row, cell.column);
            if (r.isNull())
                continue;
            if (fillCells && cell != root->m_currentCell)
                painter->fillRect(r, painter->brush());
            united = united.united(r);
        }
    }
    // The outline needs a single range, because the union of several would also enclose cells that
    // are not selected.
    if (outline && root->m_ranges.size() == 1 && !united.isNull()) {
        QPen pen(QColor(80, 80, 80, alpha), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(united);
    }
}

void ZTableSection::PaintCells(QPainter* painter)
{
    painter->setFont(m_font);
    painter->setPen(Qt::black);
    painter->setBrush(Qt::NoBrush);
    const int first = FirstVisibleRow(true);
    const int last = LastVisibleRow(true);
    const double bottom = rect().bottom();
    for (int column = 0; column < ColumnCount(); ++column) {
        const CellDisplayFormat format = ColumnFormat(column);
        for (int row = first; row <= last; ++row) {
            const QRectF cell = CellRect(row, column);
            if (cell.isNull() || cell.bottom() < 0)
                continue;
            PaintCellBackground(painter, row, column, cell, format);
            painter->setPen(Qt::black);
            painter->setBrush(Qt::NoBrush);
            // The inset of 5 has to agree with the frame padding in CreateCellEditor and with the
            // 5 that DrawCellText takes off to get back to the cell's edge.
            PaintCellText(painter, row, column, cell.adjusted(5, 5, -5, -5), format);
            if (cell.top() > bottom)
                break;
        }
    }
}

void ZTableSection::PaintCellBackground(QPainter* painter, int row, int, const QRectF& cell,
                                        const CellDisplayFormat&)
{
    if (!m_alternatingRows)
        return;
    painter->setPen(Qt::NoPen);
    painter->fillRect(cell, row % 2 ? m_oddRowColor : m_evenRowColor);
}

void ZTableSection::PaintCellText(QPainter* painter, int row, int column, const QRectF& inner,
                                  const CellDisplayFormat& format)
{
    if (m_editor && m_currentCell == Cell(row, column))
        return;
    DrawCellText(painter, row, column, inner, format, CellText(row, column));
}

// Draws one text clipped to its cell, either by the column's alignment or by the decimal offset.
// Both ways out restore the painter, since clip and layout direction would otherwise carry over to
// the next cell. The cell being edited is skipped so its text does not show behind the editor.
void ZTableSection::DrawCellText(QPainter* painter, int row, int column, const QRectF& inner,
                                 const CellDisplayFormat& format, const QString& text)
{
    if (text.isEmpty() || (m_editor && m_currentCell == Cell(row, column)))
        return;
    painter->save();
    painter->setClipRect(inner.adjusted(-1, 0, 0, 0), Qt::IntersectClip);
    if (!format.UsesDecimalAlignment()) {
        int flags;
        switch (format.alignmentMode) {
        case 0: flags = format.alignment; break;
        case 1: flags = Qt::AlignLeft | Qt::AlignVCenter; break;
        case 3: flags = Qt::AlignRight | Qt::AlignVCenter; break;
        default: flags = Qt::AlignCenter; break;
        }
        if (format.wordWrap)
            flags |= Qt::TextWordWrap;
        painter->drawText(inner, flags, text);
        painter->restore();
        return;
    }
    const QString point = ZLocaleSettings::Instance().GetDecimalPoint();
    const int p = point.isEmpty() ? -1 : text.indexOf(point);
    const double D = ColumnRecordAt(column).decimalOffset;
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    bool hasDigit = false;
    for (const QChar ch : text)
        hasDigit = hasDigit || ch.isDigit();
    QRectF r = inner;
    const double cellLeft = inner.left() - 5;
    if (D == -1) {
        painter->setLayoutDirection(rightToLeft && !hasDigit ? Qt::RightToLeft : Qt::LeftToRight);
        painter->drawText(r, Qt::AlignCenter, text);
    } else if (!rightToLeft || hasDigit) {
        // Places the end of the decimal point at D: with D = 54 and a part up to the point 12
        // wide, the text starts 42 from the cell's left edge. A text without a point ends at D, so
        // whole numbers line up with the integer parts of the others.
        const double w = TextWidth(p < 0 ? text : text.left(p + 1));
        r.setLeft(cellLeft + D - w);
        painter->setLayoutDirection(Qt::LeftToRight);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    } else {
        // In a right-to-left layout a text without digits is measured from the point onwards, and
        // the right edge of its box is set instead of the left.
        const double w = TextWidth(p < 0 ? text : text.mid(p));
        r.setRight(cellLeft + D + w);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter->restore();
}

void ZTableSection::PaintGrid(QPainter* painter)
{
    if (!m_gridShown)
        return;
    QPen pen(m_gridColor, 1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF cells = CellsRect();
    const QRectF section = rect();
    const int rows = RowCount();
    // Horizontal lines from the first row that can show, never a walk from row 0.
    int row = std::max(0, FirstVisibleRow(true));
    const double oy = ScrollOffset().y();
    // Runs up to and including the row count, because the last line is the bottom edge of the last
    // row. Positions are cut to whole units, and the loop stops at the first line under the
    // section.
    for (; row <= rows; ++row) {
        const double y = std::trunc(oy + RowTop(row));
        if (y < section.top())
            continue;
        if (y > section.bottom())
            break;
        painter->drawLine(QPointF(std::trunc(cells.left()), y), QPointF(std::trunc(cells.right()), y));
    }
    double x = ScrollOffset().x();
    const int columns = ColumnCount();
    for (int column = 0; column <= columns; ++column) {
        const double lx = std::trunc(x);
        x += ColumnWidth(column);
        if (lx < section.left())
            continue;
        if (lx > section.right())
            break;
        painter->drawLine(QPointF(lx, std::trunc(cells.top())), QPointF(lx, std::trunc(cells.bottom())));
    }
}

void ZTableSection::PaintColumnMoveIndicator(QPainter* painter)
{
    if (!m_moveShown)
        return;
    const int columns = ColumnCount();
    // A drop position at or past the column count means after the last column, so the marker goes
    // to that column's right edge.
    const double x = m_moveDropColumn >= columns ? ColumnRect(columns - 1).right()
                                                 : ColumnRect(m_moveDropColumn).left();
    if (!m_moveGhost.isNull()) {
        painter->save();
        painter->setOpacity(0.4);
        painter->drawPixmap(QPointF(m_movePosition.x() - m_moveGhost.width() / 2.0, 0), m_moveGhost);
        painter->restore();
    }
    QPen pen(Qt::blue, 3);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->drawLine(QPointF(x, rect().top()), QPointF(x, rect().bottom()));
}

void ZTableSection::PaintEditFrame(QPainter* painter)
{
    if (!m_editor || !m_currentCell.IsValid())
        return;
    QPen pen(QColor(100, 100, 100), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(CellRect(m_currentCell.row, m_currentCell.column));
}

void ZTableSection::PaintBorder(QPainter* painter)
{
    // Clipping is off for the border so that the half of its line outside the rectangle is not cut
    // away. Turning it on again brings back the same clip, and paint then restores the caller's
    // state.
    painter->setClipping(false);
    painter->setPen(Qt::gray);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect());
    painter->setClipping(true);
}
