// Ranges of cells and the column-move drag entry.
#include "tables/table_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMimeData>

using namespace ZTableSupport;

TEST(ColumnRangeMime, WritesTheBlockUnderTheEmptyFormatAndReadsItBack)
{
    QMimeData mime;
    ColumnRangeMime::Write(2, 4, &mime);
    EXPECT_TRUE(mime.formats().contains(QString()));
    // The block's first and last column take eight bytes together, room for two 32-bit integers.
    EXPECT_EQ(mime.data(QString()).size(), 8);
    int first = -1, last = -1;
    ASSERT_TRUE(ColumnRangeMime::Read(&mime, first, last));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
}

TEST(ColumnRangeMime, AMissingEmptyOrShortEntryFailsAndLeavesThePair)
{
    struct Case {
        const char* name;
        bool present;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"missing", false, QByteArray()},
        {"empty", true, QByteArray()},
        {"three bytes", true, QByteArray(3, '\1')},
        {"seven bytes", true, QByteArray(7, '\1')},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        if (c.present)
            mime.setData(QString(), c.bytes);
        // The starting values 11 and 12 show whether a failed read touched its outputs. Seven
        // bytes would hold a whole first number but not the second, and even then neither is
        // written.
        int first = 11, last = 12;
        EXPECT_FALSE(ColumnRangeMime::Read(&mime, first, last)) << c.name;
        EXPECT_EQ(first, 11) << c.name;
        EXPECT_EQ(last, 12) << c.name;
    }
}

TEST(CellRange, ListsCellsColumnByColumnAndTreatsMinusTwoAsWholeLine)
{
    // The corners are given in reverse and are put in order: rows 1 to 3, columns 1 to 2.
    const CellRange range(3, 2, 1, 1);
    const QVector<Cell> cells = range.Cells();
    const QVector<Cell> expected = {Cell(1, 1), Cell(2, 1), Cell(3, 1),
                                    Cell(1, 2), Cell(2, 2), Cell(3, 2)};
    EXPECT_EQ(cells, expected);
    // Rows 2 to 9 overlap the range in rows 2 and 3, and two columns of each make 4 cells.
    EXPECT_EQ(range.CellsInRows(2, 9).size(), 4);
    EXPECT_TRUE(CellRange(-2, 0, 0, 0).ContainsRow(77));
    EXPECT_FALSE(range.ContainsCell(Cell(0, 1)));
    // Different cells may share a hash. These values fit a weight of 500 per row: 2 * 500 + 7
    // equals 0 * 500 + 1007.
    EXPECT_EQ(qHash(Cell(2, 7)), qHash(Cell(0, 1007)));
}
