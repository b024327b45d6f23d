// The data grid's point operations through the table's undo commands on the real grid: each
// reaches the bundle as one list per call over the right inputs and rows, and undo asks the
// bundle to take the step back; listed cells, locking, number formats and alignment modes.
#include "section_fixture.h"

#include "fake_nd_bundle.h"
#include "tests/support/qt_print.h"
#include "foundation/undo/undo_stack.h"
#include "tables/data_content_table.h"
#include "tables/table_commands.h"

#include <QAction>

#include <functional>
#include <memory>

using TableTest::FakeTableBundle;
using ZTableSupport::CellRange;

namespace {

// Pushes table commands onto the shared undo stack over a real grid, and calls the grid directly
// for listed cells and alignment. Results are read from the fake bundle, either as texts in its
// calls list or as the state of its columns. The undo stack is one shared instance, so it is
// started and shut down around each test. A test makes its grid and selects cells before most
// steps, because the commands work on the selection.
class DataContentOperationsTest : public SectionFixture {
protected:
    DataContentOperationsTest()
    {
        ZUndoStack::Initialize(true);
        undoAction.reset(ZUndoStack::Instance()->CreateUndoAction(nullptr));
    }
    ~DataContentOperationsTest() override
    {
        // The inherited scene outlives this class's members, so without this the grid would still
        // stand when the bundle it points to is gone. The action goes before the stack that made
        // it.
        scene.clear();
        undoAction.reset();
        ZUndoStack::Shutdown();
    }

    // Three columns: user-entered data (editable), recorded data (not editable), and an input
    // without a source; each holds four points.
    ZDataContentTable* MakeDataGrid()
    {
        auto* grid = new ZDataContentTable(nullptr, &bundle);
        scene.addItem(grid);
        grid->resize(400, 200);
        grid->SetCellSelectionEnabled(2);
        grid->AppendColumns(3);
        grid->AppendRows(10);
        bundle.Bind(0, true, 1001);
        bundle.Bind(1, false, 1000);
        // Input 2 is filled although it was never bound, so operations that do not ask for a
        // source still find points there.
        for (int input = 0; input < 3; ++input)
            bundle.Fill(input, {"a", "b", "c", "d"});
        return grid;
    }
    static void Select(ZTableSection* grid, const CellRange& range)
    {
        grid->SelectCell(range.start.row, range.start.column, false);
        grid->SelectCell(range.end.row, range.end.column, true);
    }
    static ZUndoStack& Stack() { return *ZUndoStack::Instance(); }

    FakeTableBundle bundle;
    std::unique_ptr<QAction> undoAction;
};

} // namespace

TEST_F(DataContentOperationsTest, PointCommandsReachTheBundleAsOneListAndUndoTakesTheStepBack)
{
    struct Case {
        std::function<QUndoCommand*(ZTableSection*)> make;
        QString redo;
        QString undo;
    };
    // A call text gives input:first row-last row, so 0:1-2 means rows 1 and 2 of input 0. Commands
    // for whole columns list just the inputs. The last argument of ZIncludeDataCommand chooses
    // between the two: 1 includes entire inputs, 0 the selected rows.
    const Case cases[] = {
        // Only data columns lose points; the input without a source is skipped.
        {[](ZTableSection* s) { return new ZRemoveDataCommand(s, "t"); },
         "RemoveRanges 0:1-2 1:1-2", "UndoDeletePoints"},
        {[](ZTableSection* s) { return new ZRemoveAllExcludedDataCommand(s, "t"); },
         "RemoveExcluded 0,1,2", "UndoDeletePoints"},
        {[](ZTableSection* s) { return new ZRemoveAllHighlightedDataCommand(s, "t"); },
         "RemoveHighlighted 0,1,2", "UndoDeletePoints"},
        {[](ZTableSection* s) { return new ZExcludeDataCommand(s, "t"); },
         "ExcludeRanges 0:1-2 1:1-2 2:1-2", "UndoExclusion"},
        {[](ZTableSection* s) { return new ZExcludeAllHighlightedDataCommand(s, "t"); },
         "ExcludeHighlighted 0,1,2", "UndoExclusion"},
        {[](ZTableSection* s) { return new ZIncludeDataCommand(s, "t", 1); },
         "IncludeInputs 0,1,2", "UndoInclusion"},
        {[](ZTableSection* s) { return new ZIncludeDataCommand(s, "t", 0); },
         "IncludeRanges 0:1-2 1:1-2 2:1-2", "UndoInclusion"},
    };
    for (const Case& c : cases) {
        ZDataContentTable* grid = MakeDataGrid();
        Select(grid, CellRange(2, 0, 1, 2));
        // The push already carries the command out, which is the first of the three calls expected
        // below.
        Stack().Push(c.make(grid));
        // Moves the selection away, so the check after the undo proves that the old range was
        // brought back.
        grid->SelectCell(5, 1, false);
        Stack().Undo();
        EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(2, 0, 1, 2)}) << c.redo.toStdString();
        Stack().Redo();
        EXPECT_EQ(bundle.calls, QStringList({c.redo, c.undo, c.redo}));
        // The commands were built on this grid, so they go before the scene deletes it.
        Stack().Clear();
        scene.clear();
        bundle.inputs.clear();
        bundle.columns.clear();
        bundle.calls.clear();
    }
}

TEST_F(DataContentOperationsTest, InsertingPutsEmptyValuesInEditableColumnsAndUndoRemovesThem)
{
    ZDataContentTable* grid = MakeDataGrid();
    Select(grid, CellRange(1, 0, 2, 2));
    // Two selected rows mean two new values, placed before the old row 1. Input 1 is not editable
    // and keeps its four values.
    Stack().Push(new ZInsertDataCommand(grid, "insert"));
    EXPECT_EQ(bundle.Texts(0), QStringList({"a", "", "", "b", "c", "d"}));
    EXPECT_EQ(bundle.Texts(1), QStringList({"a", "b", "c", "d"}));
    EXPECT_TRUE(bundle.calls.isEmpty());
    // The undo removes the rows from every data column, point by point in place.
    Stack().Undo();
    EXPECT_EQ(bundle.calls, QStringList({"RemoveValues 0:1-2", "RemoveValues 1:1-2"}));
}

TEST_F(DataContentOperationsTest, ListedCellsAreExcludedAsOneListAndARemovalInPlaceTouchesDataOnly)
{
    ZDataContentTable* grid = MakeDataGrid();
    // Cell takes the row first: Cell(3, 2) is row 3 of input 2 and arrives as 2:3-3. The cells
    // keep their listed order, and the empty list after them adds no call.
    grid->ExcludeCells({ZTableSupport::Cell(3, 2), ZTableSupport::Cell(0, 0)});
    grid->ExcludeCells({});
    Select(grid, CellRange(0, 1, 1, 2));
    // The selection spans inputs 1 and 2, but input 2 has no source, so a single call for input 1
    // comes out.
    grid->RemoveCells(false);
    EXPECT_EQ(bundle.calls, QStringList({"ExcludeRanges 2:3-3 0:0-0", "RemoveValues 1:0-1"}));

    // Without a selection nothing reaches the bundle.
    bundle.calls.clear();
    grid->ClearSelection(true);
    grid->RemoveCells(true);
    grid->ExcludeSelection();
    grid->IncludeSelection(0);
    grid->RemoveAllExcluded();
    EXPECT_TRUE(bundle.calls.isEmpty());
}

TEST_F(DataContentOperationsTest, LockingFollowsTheFirstRangesColumnsAndUndoUnlocks)
{
    ZDataContentTable* grid = MakeDataGrid();
    Select(grid, CellRange(0, 1, 3, 2));
    Stack().Push(new ZLockColumnDataCommand(grid, nullptr, "lock", true));
    // A tracking input is an unlocked one. Column 0 lies outside the range and stays so, while
    // input 2 is locked even without a source.
    EXPECT_TRUE(bundle.IsInputTracking(0));
    EXPECT_FALSE(bundle.IsInputTracking(1));
    EXPECT_FALSE(bundle.IsInputTracking(2));
    Stack().Undo();
    EXPECT_TRUE(bundle.IsInputTracking(1));
    EXPECT_TRUE(bundle.IsInputTracking(2));
}

TEST_F(DataContentOperationsTest, NumberFormatStepsChangeTheSelectedInputsAndUndoReturnsToTheDefault)
{
    ZDataContentTable* grid = MakeDataGrid();
    ZNumberFormatter two(0.0, ZNumberFormatter::FixedDecimalsMode, 2);
    // Set straight on the fake's column, so ownFormat stays false and the grid still reports the
    // default format.
    bundle.columns[1].formatter = two;
    Select(grid, CellRange(0, 1, 1, 1));
    ZTableSupport::ColumnNumberFormats formats;
    grid->GetSelectedNumberFormats(formats);
    ASSERT_EQ(formats.keys(), QList<ZTableSupport::Cell>({ZTableSupport::Cell(-2, 1)}));
    EXPECT_TRUE(formats.value(ZTableSupport::Cell(-2, 1)).useDefault);

    // The step 0 adds one decimal, from 2 to 3, and gives the input a format of its own.
    Stack().Push(new ZChangeNumberFormatCommand(grid, "more", 0));
    EXPECT_TRUE(bundle.columns[1].ownFormat);
    EXPECT_EQ(bundle.columns[1].formatter.GetFixedDecimals(), 3);
    EXPECT_FALSE(bundle.columns[0].ownFormat);
    Stack().Undo();
    EXPECT_FALSE(bundle.columns[1].ownFormat);
}

TEST_F(DataContentOperationsTest, AlignmentModesApplyToEveryColumnOfTheFirstRange)
{
    ZDataContentTable* grid = MakeDataGrid();
    EXPECT_TRUE(grid->SelectedColumnsAlignmentModes().isEmpty());
    Select(grid, CellRange(0, 0, 2, 1));
    // The first mode in the list goes to both selected columns: 4 is set twice and the 1 is not
    // used. The empty list further down changes nothing.
    grid->SetSelectedColumnsAlignmentModes({4, 1});
    EXPECT_EQ(grid->SelectedColumnsAlignmentModes(), QList<int>({4, 4}));
    EXPECT_EQ(grid->ColumnFormat(2).alignmentMode, 0);
    grid->SetSelectedColumnsAlignmentModes({});
    EXPECT_EQ(grid->SelectedColumnsAlignmentModes(), QList<int>({4, 4}));
    grid->SetSelectedColumnsAlignmentMode(3);
    EXPECT_EQ(grid->SelectedColumnsAlignmentModes(), QList<int>({3, 3}));
}
