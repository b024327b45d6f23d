// A table section's lines and records: removing and inserting rows and columns, moving columns,
// widths with their minimum and neighbour compensation, stretching, and chained sections.
#include "section_fixture.h"

#include "tables/column_memento.h"
#include "tests/support/event_recorder.h"

#include <QFontMetricsF>

#include <memory>
#include <vector>

using namespace ZTableSupport;
using TestSupport::EventRecorder;

namespace {

class TableLines : public SectionFixture {};

TEST_F(TableLines, RemoveRowsCutsTheCountAtTheEndAndIgnoresAStartPastIt)
{
    struct Case {
        int first, count;
        int raises, raisedFirst, raisedCount, rowsAfter;
    };
    // Of 8 rows, removing 10 from row 5 takes only rows 5, 6 and 7, and the event reports that cut
    // count of 3. Row 8 is one past the end, so nothing is removed and no event is raised.
    const Case cases[] = {{5, 10, 1, 5, 3, 5}, {8, 1, 0, 0, 0, 8}};
    for (const Case& c : cases) {
        ZTableSection* grid = MakeGrid(8, 2);
        EventRecorder<int, int> removed(grid->RowsRemoved);
        grid->RemoveRows(c.first, c.count);
        // Last() needs at least one recorded event, so a wrong count must stop the test here.
        ASSERT_EQ(removed.Count(), c.raises) << c.first;
        if (c.raises) {
            // The recorder keeps an event's first argument as sender and its second as args; here
            // these are the first row and the count.
            EXPECT_EQ(removed.Last().sender, c.raisedFirst);
            EXPECT_EQ(removed.Last().args, c.raisedCount);
        }
        EXPECT_EQ(grid->RowCount(), c.rowsAfter);
    }
}

// Inserting two columns at 1 sends old columns 1, 2 and 3 to 3, 4 and 5. Column 0 stays put, and
// so does the info of row 2, which belongs to no column.
TEST_F(TableLines, InsertingColumnsMovesLaterRecordsAndLeavesWholeRowKeys)
{
    ZTableSection* grid = MakeGrid(4, 4);
    CellDisplayFormat format;
    format.alignmentMode = 3;
    grid->SetColumnFormat(3, format);
    grid->SetCellText(1, 3, "c3");
    grid->SetCellText(1, 0, "c0");
    grid->SetRowInfo(2, ColumnTokenPair(nullptr, 7));
    grid->InsertColumns(1, 2);
    EXPECT_EQ(grid->ColumnCount(), 6);
    EXPECT_EQ(grid->ColumnFormat(5).alignmentMode, 3);
    // Column 3 is now the old column 1, which had no format set, so the moved format must not stay
    // behind here.
    EXPECT_EQ(grid->ColumnFormat(3).alignmentMode, 0);
    EXPECT_EQ(grid->CellText(1, 5), "c3");
    EXPECT_EQ(grid->CellText(1, 0), "c0");
    EXPECT_EQ(grid->RowInfo(2).inputIndex, 7);
}

TEST_F(TableLines, MoveColumnsTable)
{
    struct Case {
        int first, last, target;
        QStringList order;
    };
    // The target is the position to insert before, counted before the move. Moving column 0 to 2
    // puts it ahead of the old column 2, giving 1, 0, 2, 3. Moving column 2 to 2 or 3 leaves it
    // where it was.
    const Case cases[] = {
        {2, 2, 2, {"0", "1", "2", "3"}},
        {2, 2, 3, {"0", "1", "2", "3"}},
        {0, 0, 2, {"1", "0", "2", "3"}},
        {3, 3, 1, {"0", "3", "1", "2"}},
    };
    for (const Case& c : cases) {
        ZTableSection* grid = MakeGrid(1, 4);
        // Each cell holds its first column number, so reading the row back shows the new order.
        for (int column = 0; column < 4; ++column)
            grid->SetCellText(0, column, QString::number(column));
        EventRecorder<const ColumnMoveInfo&> moved(grid->ColumnMoved);
        grid->MoveColumns(c.first, c.last, c.target);
        QStringList order;
        for (int column = 0; column < 4; ++column)
            order << grid->CellText(0, column);
        EXPECT_EQ(order, c.order) << c.first << "," << c.target;
        // A move that leaves the order as it was must raise no event.
        EXPECT_EQ(moved.Count(), c.order == QStringList({"0", "1", "2", "3"}) ? 0 : 1);
    }
}

TEST_F(TableLines, ColumnWidthsKeepTheMinimumAndTheNeighbourCompensates)
{
    ZTableSection* plain = MakeGrid(1, 2);
    // Without stretching no neighbour takes up the difference, so only the least width of 5 limits
    // the request for 2.
    plain->SetStretchColumns(false);
    plain->SetColumnWidth(0, 2, false);
    EXPECT_DOUBLE_EQ(plain->ColumnWidth(0), 5.0);

    struct Case {
        double requested, first, second;
    };
    // The two columns share 100. A width of 98 would leave the neighbour 2, below its least width
    // of 5, so the first column stops at 95.
    const Case cases[] = {{90, 90, 10}, {98, 95, 5}};
    for (const Case& c : cases) {
        ZTableSection* grid = MakeGrid(1, 2, 100);
        grid->SetColumnWidth(0, 60, true);
        ASSERT_DOUBLE_EQ(grid->ColumnWidth(1), 40);
        grid->SetColumnWidth(0, c.requested, true);
        EXPECT_DOUBLE_EQ(grid->ColumnWidth(0), c.first);
        EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), c.second);
    }
}

TEST_F(TableLines, RowHeightsReadBackWholeAndTheDefaultFollowsTheFont)
{
    ZTableSection* grid = MakeGrid(3, 1);
    const QFont font(QStringLiteral("DejaVu Sans"), 8);
    EXPECT_DOUBLE_EQ(grid->DefaultRowHeight(),
                     QFontMetricsF(font).boundingRect(QStringLiteral("Mj")).height() + 10);
    EXPECT_DOUBLE_EQ(grid->RowHeight(0), grid->DefaultRowHeight());
    // The fraction is dropped, not rounded: 12.7 reads back as 12.
    grid->SetRowHeight(1, 12.7, false);
    EXPECT_DOUBLE_EQ(grid->RowHeight(1), 12.0);
    EXPECT_TRUE(grid->HasVariableRowHeights());
}

TEST_F(TableLines, StretchingSharesEvenlyOrInProportionToUserSizes)
{
    ZTableSection* even = MakeGrid(1, 3, 90);
    even->StretchColumnsToWidth(100);
    even->resize(100, 200);
    EXPECT_DOUBLE_EQ(even->ColumnWidth(0), 100.0 / 3);
    EXPECT_DOUBLE_EQ(even->ColumnWidth(1), 100.0 / 3);
    // The last column takes what the others leave, so the widths add up to 100 without a rounding
    // gap.
    EXPECT_DOUBLE_EQ(even->ColumnWidth(2), 100 - 2 * (100.0 / 3));

    ZTableSection* sized = MakeGrid(1, 3, 100);
    // Stretching is off while the sizes are set, or each change would also alter a neighbour. Once
    // it is on again, the sizes 10, 30 and 60 serve as proportions, and a width of 200 doubles
    // each of them.
    sized->SetStretchColumns(false);
    sized->SetColumnWidth(0, 10, true);
    sized->SetColumnWidth(1, 30, true);
    sized->SetColumnWidth(2, 60, true);
    sized->SetStretchColumns(true);
    sized->resize(200, 200);
    EXPECT_DOUBLE_EQ(sized->ColumnWidth(0), 20);
    EXPECT_DOUBLE_EQ(sized->ColumnWidth(1), 60);
    EXPECT_DOUBLE_EQ(sized->ColumnWidth(2), 120);
}

// A column whose share is below its minimum gets the minimum, and the others share the rest again
// until no share falls short. With minimums 140 and 90 in 300, the first share of 100 is too
// small, so 140 is set. The other two would get 80 each, so the second takes 90 and 70 remain.
TEST_F(TableLines, StretchingGivesEachColumnItsMinimumBeforeSharingTheRest)
{
    struct Case {
        const char* name;
        std::vector<double> userSizes; // empty: even shares
        std::vector<double> minimums;
        double width;
        std::vector<double> widths;
    };
    // In the user sizes case the first column is due 10 but needs 25, and the remaining 75 split
    // 30 to 60 into 25 and 50. In the too narrow case the minimums 200, 95 and 5 add up to 300,
    // twice the width, so each is halved.
    const Case cases[] = {
        {"room for all", {}, {80, 0, 0}, 300, {100, 100, 100}},
        {"one wide caption", {}, {150, 0, 0}, 300, {150, 75, 75}},
        {"two wide captions", {}, {120, 110, 0}, 300, {120, 110, 70}},
        // The second column's share falls short only once the first has its minimum.
        {"one pinned after another", {}, {140, 90, 0}, 300, {140, 90, 70}},
        {"the last column wide", {}, {0, 0, 200}, 300, {50, 50, 200}},
        {"user sizes", {10, 30, 60}, {25, 0, 0}, 100, {25, 25, 50}},
        // Minimums beyond the width share it in their proportion; 5 is the least of all.
        {"too narrow", {}, {200, 95, 0}, 150, {100, 47.5, 2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZTableSection* grid = MakeGrid(1, 3, 100);
        if (!c.userSizes.empty()) {
            grid->SetStretchColumns(false);
            for (int column = 0; column < 3; ++column)
                grid->SetColumnWidth(column, c.userSizes[std::size_t(column)], true);
            grid->SetStretchColumns(true);
        }
        for (int column = 0; column < 3; ++column)
            grid->SetColumnMinimumWidth(column, c.minimums[std::size_t(column)]);
        grid->resize(c.width, 200);
        double sum = 0;
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(grid->ColumnWidth(column), c.widths[std::size_t(column)], 1e-9) << column;
            sum += grid->ColumnWidth(column);
        }
        // Whatever the minimums are, the widths must fill the section exactly.
        EXPECT_NEAR(sum, c.width, 1e-9);
    }
}

TEST_F(TableLines, AFollowersMinimumReachesTheRootAndStretchesTellTheFollowers)
{
    ZTableSection* grid = MakeGrid(1, 2, 200);
    auto* header = new ZTableSection(nullptr, true, false);
    scene.addItem(header);
    // From here the header takes its columns from the grid, so a width or minimum set on either
    // one is read from both.
    header->SetColumnOwner(grid, false);
    EventRecorder<int> widths(grid->ColumnWidthChanged);

    header->SetColumnMinimumWidth(1, 150);
    EXPECT_DOUBLE_EQ(grid->MinimumColumnWidth(1), 150);
    EXPECT_DOUBLE_EQ(header->MinimumColumnWidth(1), 150);
    EXPECT_DOUBLE_EQ(grid->ColumnWidth(0), 50);
    EXPECT_DOUBLE_EQ(header->ColumnWidth(1), 150);
    // Column 1 grows from 100 to 150 and column 0 gives up 50, which makes one event for each.
    EXPECT_EQ(widths.Count(), 2);
    // The same minimum again changes nothing.
    header->SetColumnMinimumWidth(1, 150);
    EXPECT_EQ(widths.Count(), 2);
    // A stretch to a new width tells the followers of the columns it changed.
    grid->resize(300, 200);
    // Half of 300 is 150, which meets the minimum of column 1. That column already had this width,
    // so only column 0 changes, and one more event is raised.
    EXPECT_DOUBLE_EQ(grid->ColumnWidth(0), 150);
    EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), 150);
    ASSERT_EQ(widths.Count(), 3);
    EXPECT_EQ(widths.Last().value, 0);
    // A width set by hand keeps the minimum.
    grid->SetColumnWidth(1, 100, true);
    EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), 150);

    // A grid that does not stretch widens the column alone.
    ZTableSection* fixed = MakeGrid(1, 2, 200);
    fixed->SetStretchColumns(false);
    fixed->SetColumnMinimumWidth(0, 130);
    EXPECT_DOUBLE_EQ(fixed->ColumnWidth(0), 130);
    // The neighbour keeps its 100, so the columns together are now wider than the section.
    EXPECT_DOUBLE_EQ(fixed->ColumnWidth(1), 100);
}

TEST_F(TableLines, FollowersTakeTheOwnersLinesAndKeepTheirOwnAfterItGoes)
{
    ZTableSection* grid = MakeGrid(6, 3);
    auto* rowNumbers = new ZTableSection(nullptr, false, true);
    scene.addItem(rowNumbers);
    rowNumbers->SetRowOwner(grid, false);
    auto* header = new ZTableSection(nullptr, true, false);
    scene.addItem(header);
    header->SetColumnOwner(grid, false);

    rowNumbers->AppendRows(4);
    // Rows appended to a follower are ignored, as it shows the owner's six rows.
    EXPECT_EQ(rowNumbers->RowCount(), 6);
    EXPECT_EQ(header->ColumnCount(), 3);
    header->SetCellText(0, 2, "h2");
    // Only the grid is told to insert, yet the header must move its own cell text from column 2 to
    // 3.
    grid->InsertColumns(0, 1);
    EXPECT_EQ(header->CellText(0, 3), "h2");

    // Deleting the owner must clear the followers' pointers to it. Their counts fall to 0, so the
    // four rows appended earlier were not stored either.
    delete grid;
    EXPECT_EQ(rowNumbers->RowOwner(), nullptr);
    EXPECT_EQ(header->ColumnOwner(), nullptr);
    EXPECT_EQ(rowNumbers->RowCount(), 0);
    EXPECT_EQ(header->ColumnCount(), 0);
    // With no owner left, the section counts its own rows again.
    rowNumbers->AppendRows(2);
    EXPECT_EQ(rowNumbers->RowCount(), 2);
}

} // namespace

namespace {

class TableMemento : public SectionFixture {};

TEST_F(TableMemento, ARemovedColumnComesBackWithItsRecordButTheCurrentInput)
{
    ZTableSection* grid = MakeGrid(2, 3, 300);
    // Stretching would change the widths that are compared below, so it is turned off first.
    grid->SetStretchColumns(false);
    grid->SetColumnWidth(1, 140, true);
    CellDisplayFormat format;
    format.alignmentMode = 3;
    format.editable = true;
    grid->SetColumnFormat(1, format);
    grid->SetColumnInfo(1, ColumnTokenPair(nullptr, 4));
    // The memento has to be taken while the column still exists. The caller owns it, which is why
    // it goes into a unique_ptr.
    std::unique_ptr<ColumnMemento> memento(grid->CreateColumnMemento(1));
    EXPECT_EQ(memento->column, 1);

    grid->RemoveColumns(1, 1);
    grid->InsertColumns(1, 1);
    // The new column gets input 9 where the memento remembers 4, so the last check can tell which
    // of the two was kept.
    grid->SetColumnInfo(1, ColumnTokenPair(nullptr, 9));
    EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), 50);
    // Passing false brings back the width, the user-sized mark and the format, but leaves the
    // input that the column has now.
    grid->RestoreColumnMemento(*memento, false);
    EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), 140);
    EXPECT_TRUE(grid->IsColumnUserSized(1));
    EXPECT_EQ(grid->ColumnFormat(1).alignmentMode, 3);
    EXPECT_TRUE(grid->ColumnFormat(1).editable);
    EXPECT_EQ(grid->ColumnInfo(1).inputIndex, 9);
}

} // namespace
