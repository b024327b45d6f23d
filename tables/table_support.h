// Value types shared by the table sections, their mouse behaviours and undo commands: cells and
// ranges, the per-line and per-cell records, the data binding of a line or cell, and the payload
// of a column-move drag.
#pragma once

#include "foundation/data_token.h"
#include "foundation/text_value.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

class QGraphicsWidget;
class QMimeData;
class QObject;

namespace ZData {
class IDataBundle;
}

namespace ZTableSupport {

struct Cell {
    qint32 row = -1;
    qint32 column = -1;

    Cell() = default;
    Cell(int r, int c) : row(r), column(c) {}
    bool IsValid() const { return row != -1 && column != -1; }
    bool operator==(const Cell& other) const { return row == other.row && column == other.column; }
    bool operator!=(const Cell& other) const { return !(*this == other); }
};

inline uint qHash(const Cell& cell, uint seed = 0)
{
    return ::qHash(cell.row * 500 + cell.column, seed);
}

struct ColumnMoveInfo {
    qint32 first = -1;
    qint32 last = -1;
    qint32 target = -1;
};

struct CellRange {
    Cell start;
    Cell end;

    CellRange() = default;
    CellRange(const Cell& s, const Cell& e) : start(s), end(e) {}
    CellRange(int startRow, int startColumn, int endRow, int endColumn)
        : start(startRow, startColumn), end(endRow, endColumn)
    {
    }
    bool operator==(const CellRange& other) const
    {
        return start == other.start && end == other.end;
    }
    bool operator!=(const CellRange& other) const { return !(*this == other); }

    bool ContainsRow(int row) const;
    bool ContainsColumn(int column) const;
    bool ContainsCell(const Cell& cell) const { return ContainsRow(cell.row) && ContainsColumn(cell.column); }
    void RowBounds(int& low, int& high) const;
    void ColumnBounds(int& low, int& high) const;
    // Column by column, rows ascending inside each column.
    QVector<Cell> Cells() const;
    QVector<Cell> CellsInRows(int firstRow, int lastRow) const;
};

struct CellDisplayFormat {
    qint32 alignment = Qt::AlignCenter;
    // 0 = the alignment field, 1 left, 2 centre, 3 right, 4 decimal point; others centre.
    qint32 alignmentMode = 0;
    bool editable = false;
    bool decimalAlignment = false;
    bool wordWrap = false;

    bool UsesDecimalAlignment() const
    {
        return alignmentMode == 4 || (alignmentMode == 0 && decimalAlignment);
    }
};

// The data a column, row or cell shows. The sections only store and hand these on.
struct ColumnTokenPair {
    ZData::IDataBundle* bundle = nullptr;
    ZData::IDataBundle* secondSource = nullptr;
    qint32 inputIndex = -1;
    ZDataToken token;
    ZDataToken secondToken;
    qint32 extra = -1;

    ColumnTokenPair() = default;
    ColumnTokenPair(ZData::IDataBundle* b, int input) : bundle(b), inputIndex(input) {}
    explicit ColumnTokenPair(ZData::IDataBundle* second) : secondSource(second) {}
    ColumnTokenPair(const ZDataToken& t, int extraValue) : secondToken(t), extra(extraValue) {}

    // Reads the data-set token of the input again from the bundle, or the second source.
    void RefreshToken();
};

struct ColumnRecord {
    double width = 50.0;
    bool userSized = false;
    // The least width the column's cells need, as a follower (the column header) asks for it.
    double minimumWidth = 0.0;
    double decimalOffset = 0.0;
    ColumnTokenPair binding;
    CellDisplayFormat format;
};

struct RowRecord {
    double height = 25.0;
    bool userSized = false;
    ColumnTokenPair binding;
};

struct CellRecord {
    QGraphicsWidget* item = nullptr;
    QString text;
    ColumnTokenPair binding;
    QObject* object = nullptr;
    bool itemOwned = true;
    bool objectOwned = true;
    ZTextValue textValue;
};

using CellRecords = QHash<Cell, CellRecord>;

// The private column-move entry of a drag: two int32, the first and last dragged column.
namespace ColumnRangeMime {
QString Format();
void Write(int first, int last, QMimeData* mime);
// False, with first and last untouched, when the entry is missing, empty or short.
bool Read(const QMimeData* mime, int& first, int& last);
} // namespace ColumnRangeMime

} // namespace ZTableSupport
