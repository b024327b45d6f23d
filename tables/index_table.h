// The row-number column at the left of a data table: one column numbering the grid's rows from
// 1, as wide as the last row's number needs; it follows the grid's rows and never takes focus.
#pragma once

#include "tables/table_section.h"

class ZIndexTable : public ZTableSection {
public:
    explicit ZIndexTable(QGraphicsItem* parent);

    QString CellText(int row, int column) const override;
    // The width the last row's number needs, with a margin; "0" is measured without rows.
    double RowNumberWidth() const;
    void FitWidthToRowNumbers();

protected:
    void OnOwnerRowsInserted(int first, int count) override;
    void OnRowOwnerSet(ZTableSection* owner) override;
    void PaintCellBackground(QPainter* painter, int row, int column, const QRectF& cell,
                             const CellDisplayFormat& format) override;
};
