// Range arithmetic, token refresh and the column-move drag entry of the tables.
#include "tables/table_support.h"

#include "data/bundles/data_bundle.h"

#include <QByteArray>
#include <QDataStream>
#include <QMimeData>
#include <QVector>

#include <algorithm>

namespace ZTableSupport {

namespace {
// A bound of -2 on either side makes the test true for every value, so one marked end is enough to
// select a whole row or column. Otherwise both ends are inclusive and may come in either order: 3
// lies between 5 and 2.
bool BetweenOrWhole(int value, int a, int b)
{
    if (a == -2 || b == -2)
        return true;
    return value >= std::min(a, b) && value <= std::max(a, b);
}
} // namespace

bool CellRange::ContainsRow(int row) const { return BetweenOrWhole(row, start.row, end.row); }

bool CellRange::ContainsColumn(int column) const
{
    return BetweenOrWhole(column, start.column, end.column);
}

void CellRange::RowBounds(int& low, int& high) const
{
    low = std::min(start.row, end.row);
    high = std::max(start.row, end.row);
}

void CellRange::ColumnBounds(int& low, int& high) const
{
    low = std::min(start.column, end.column);
    high = std::max(start.column, end.column);
}

QVector<Cell> CellRange::Cells() const
{
    int lowRow, highRow;
    RowBounds(lowRow, highRow);
    return CellsInRows(lowRow, highRow);
}

// Clips the range's rows to firstRow..lastRow, both inclusive. A range from (5,1) to (2,0) asked
// for rows 3 to 9 gives rows 3 to 5 of column 0, then of column 1. Without overlap, from exceeds
// to and the result is empty.
QVector<Cell> CellRange::CellsInRows(int firstRow, int lastRow) const
{
    int lowRow, highRow, lowColumn, highColumn;
    RowBounds(lowRow, highRow);
    ColumnBounds(lowColumn, highColumn);
    const int from = std::max(lowRow, firstRow);
    const int to = std::min(highRow, lastRow);
    QVector<Cell> cells;
    for (int c = lowColumn; c <= highColumn; ++c)
        for (int r = from; r <= to; ++r)
            cells.append(Cell(r, c));
    return cells;
}

void ColumnTokenPair::RefreshToken()
{
    // The bundle wins when both sources are set; with neither, the token keeps its old value.
    if (bundle)
        bundle->GetInputDataToken(token, inputIndex);
    else if (secondSource)
        secondSource->GetInputDataToken(token, inputIndex);
}

namespace ColumnRangeMime {

QString Format() { return QString(); }

void Write(int first, int last, QMimeData* mime)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The casts fix each number at four bytes, which the size check in Read relies on.
    stream << qint32(first) << qint32(last);
    mime->setData(Format(), bytes);
}

bool Read(const QMimeData* mime, int& first, int& last)
{
    if (!mime)
        return false;
    const QByteArray bytes = mime->data(Format());
    if (bytes.size() < 8)
        return false;
    QDataStream stream(bytes);
    // Decoding into locals keeps the caller's values intact if the stream fails halfway.
    qint32 a = 0, b = 0;
    stream >> a >> b;
    if (stream.status() != QDataStream::Ok)
        return false;
    first = a;
    last = b;
    return true;
}

} // namespace ColumnRangeMime

} // namespace ZTableSupport
