// The row-number column: numbers as text, width fitted to the last number, and the shading of
// the selected rows' numbers while the grid has the focus.
#include "tables/index_table.h"

#include "foundation/number_formatter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

// Shows the grid's row numbers in a single column that takes its rows from the grid. The width is
// measured again when the grid is linked and when rows are inserted, and the table's layout asks
// for it through RowNumberWidth.
ZIndexTable::ZIndexTable(QGraphicsItem* parent) : ZTableSection(parent, false, true)
{
    AppendColumns(1);
    SetStretchColumns(true);
    setFocusPolicy(Qt::NoFocus);
}

QString ZIndexTable::CellText(int row, int) const
{
    ZNumberFormatter formatter(0.0, ZNumberFormatter::FixedDecimalsMode, 0);
    return formatter.FormatValue(double(row) + 1.0);
}

double ZIndexTable::RowNumberWidth() const
{
    // The last number has the most digits, so measuring it covers the others: 250 rows measure
    // "250" and add 10.
    const QString last = CellText(RowCount() - 1, 0);
    return QFontMetricsF(TableFont()).boundingRect(last).width() + 10.0;
}

void ZIndexTable::FitWidthToRowNumbers()
{
    SetColumnWidth(0, RowNumberWidth(), false);
}

void ZIndexTable::OnOwnerRowsInserted(int first, int count)
{
    // The base class goes first because the width depends on RowCount().
    ZTableSection::OnOwnerRowsInserted(first, count);
    FitWidthToRowNumbers();
}

void ZIndexTable::OnRowOwnerSet(ZTableSection*)
{
    FitWidthToRowNumbers();
}

void ZIndexTable::PaintCellBackground(QPainter* painter, int row, int, const QRectF& cell,
                                      const CellDisplayFormat&)
{
    ZTableSection* owner = RowOwner();
    if (!owner || !owner->hasFocus() || !owner->RowHasSelection(row))
        return;
    // The gradient spans the whole column, not the single cell.
    const QRectF area = rect();
    QLinearGradient shade(area.topLeft(), area.topRight());
    shade.setColorAt(0.0, QColor(255, 255, 255, 100));
    shade.setColorAt(1.0, QColor(150, 150, 150, 100));
    painter->fillRect(cell, shade);
}
