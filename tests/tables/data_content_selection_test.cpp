// The data grid's selection queries, which tell whether a point operation applies, and
// data-selection mode: the selected rows of each selected column become one index highlight per
// input, highlights the mode made go when their column leaves the selection, and losing the
// focus ends the mode for whoever listens.
#include "section_fixture.h"

#include "fake_nd_bundle.h"
#include "tables/data_content_table.h"
#include "tests/support/qt_print.h"

#include <QApplication>
#include <QFocusEvent>

using TableTest::FakeTableBundle;
using ZTableSupport::Cell;
using ZTableSupport::CellRange;

namespace {

// Checks what the grid answers for the current selection and how that selection drives the
// highlights kept by the fake bundle. Each test first calls MakeDataGrid, since grid is null until
// then. Some answers come from the selected rows alone and some from the whole of the selected
// columns, and the cases are chosen to tell the two apart. Highlights are read back from the
// bundle's columns as short texts.
class DataContentSelectionTest : public SectionFixture {
protected:
    // The inherited scene is destroyed after the bundle, so the grid has to go here, while the
    // bundle it points to still exists.
    ~DataContentSelectionTest() override { scene.clear(); }

    // Columns: typed-in data (editable) with row 2 excluded, recorded data, recorded time and
    // more recorded data; eight points each.
    ZDataContentTable* MakeDataGrid()
    {
        grid = new ZDataContentTable(nullptr, &bundle);
        scene.addItem(grid);
        grid->resize(400, 300);
        grid->SetCellSelectionEnabled(2);
        grid->AppendColumns(4);
        grid->AppendRows(20);
        bundle.Bind(0, true, 1001);
        bundle.Bind(1, false, 1000);
        bundle.Bind(2, false, 1002);
        bundle.Bind(3, false, 1000);
        const QStringList texts = {"1", "2", "3", "4", "5", "6", "7", "8"};
        for (int input = 0; input < 4; ++input)
            bundle.Fill(input, texts);
        // The one excluded point of the fixture: the third value of input 0. The answers about
        // excluded points below all come from it.
        bundle.columns[0].values[2].header |= 0x20000;
        return grid;
    }
    void Select(const CellRange& range)
    {
        grid->SelectCell(range.start.row, range.start.column, false);
        grid->SelectCell(range.end.row, range.end.column, true);
    }
    // "begin-end" of each highlight of the input, with "!" for an inactive one.
    QStringList Highlights(int input) const
    {
        QStringList list;
        for (const ZSelection& selection : bundle.columns[size_t(input)].selections) {
            int begin = 0, end = 0;
            selection.GetBeginEndIndices(begin, end);
            // An active highlight over rows 3 to 6 reads 3-6, an inactive one over row 0 reads
            // !0-0.
            list << QStringLiteral("%1%2-%3").arg(selection.Active ? "" : "!").arg(begin).arg(end);
        }
        return list;
    }

    FakeTableBundle bundle;
    ZDataContentTable* grid = nullptr;
};

} // namespace

TEST_F(DataContentSelectionTest, QueriesAnswerForTheSelectedColumnsAndRows)
{
    MakeDataGrid();
    struct Case {
        const char* what;
        CellRange range;
        bool excluded;        // SelectionHasExcludedPoints
        bool included;        // SelectionHasIncludedPoints
        bool userOnly;        // SelectionIsUserDataOnly
        bool editableOnly;    // SelectionIsEditableDataOnly
        bool removable;       // SelectionHasRemovableData
        bool excludedColumns; // SelectedColumnsHaveExcludedPoints
    };
    // The last answer looks past the selected rows. Rows 9 and 10 lie below the eight points, so
    // the other five answers are false there, yet column 0 still holds its excluded row 2.
    const Case cases[] = {
        {"typed rows 1-3", CellRange(1, 0, 3, 0), true, true, true, true, true, true},
        {"typed row 2 only", CellRange(2, 0, 2, 0), true, false, true, true, true, true},
        {"recorded rows 1-3", CellRange(1, 1, 3, 1), false, true, false, false, true, false},
        // The time column is skipped for included points, not for excluded ones.
        {"time rows 0-1", CellRange(0, 2, 1, 2), false, false, false, false, false, false},
        {"below the data", CellRange(9, 0, 10, 1), false, false, false, false, false, true},
        {"typed and recorded", CellRange(2, 0, 2, 1), true, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        Select(c.range);
        EXPECT_EQ(grid->SelectionHasExcludedPoints(), c.excluded) << c.what;
        EXPECT_EQ(grid->SelectionHasIncludedPoints(), c.included) << c.what;
        EXPECT_EQ(grid->SelectionIsUserDataOnly(), c.userOnly) << c.what;
        EXPECT_EQ(grid->SelectionIsEditableDataOnly(), c.editableOnly) << c.what;
        EXPECT_EQ(grid->SelectionHasRemovableData(), c.removable) << c.what;
        EXPECT_EQ(grid->SelectedColumnsHaveExcludedPoints(), c.excludedColumns) << c.what;
    }
    EXPECT_TRUE(grid->HasData());
    Select(CellRange(0, 2, 1, 2));
    EXPECT_TRUE(grid->SelectionHasIncludedPointsAnyKind()) << "time columns count here";

    Select(CellRange(0, 0, 7, 1));
    QList<Cell> excluded;
    // With false the search stays within the selected rows, with true it takes the whole of the
    // selected columns. Rows 3-4 therefore give nothing at first and then Cell(2, 0), which lies
    // above them.
    grid->GetExcludedCells(excluded, false);
    EXPECT_EQ(excluded, QList<Cell>({Cell(2, 0)}));
    Select(CellRange(3, 0, 4, 0));
    excluded.clear();
    grid->GetExcludedCells(excluded, false);
    EXPECT_TRUE(excluded.isEmpty());
    grid->GetExcludedCells(excluded, true);
    EXPECT_EQ(excluded, QList<Cell>({Cell(2, 0)}));

    // Starts as true so that the first check proves the call writes it. With input 1 locked alone
    // the answer is false and mixed is set; with both inputs locked the answer is true and mixed
    // is cleared.
    bool mixed = true;
    Select(CellRange(0, 0, 0, 1));
    EXPECT_FALSE(grid->AreSelectedColumnsLocked(mixed));
    EXPECT_FALSE(mixed);
    bundle.LockInputDataSet(1);
    EXPECT_FALSE(grid->AreSelectedColumnsLocked(mixed));
    EXPECT_TRUE(mixed);
    bundle.LockInputDataSet(0);
    EXPECT_TRUE(grid->AreSelectedColumnsLocked(mixed));
    EXPECT_FALSE(mixed);

    // Highlights: none yet, then one on the recorded column.
    EXPECT_FALSE(grid->SelectionHasHighlight());
    ZSelection highlight;
    bundle.CreateIndexSelection(highlight, 1, 0, 1);
    EXPECT_TRUE(grid->SelectionHasHighlight());
    EXPECT_TRUE(grid->SelectionHasHighlightedDataColumn());
}

TEST_F(DataContentSelectionTest, DataSelectionModeHighlightsTheSelectedRowsOfEachSelectedColumn)
{
    MakeDataGrid();
    EXPECT_FALSE(grid->IsDataSelectionMode());
    grid->SetDataSelectionMode(true);
    Select(CellRange(3, 1, 6, 2));
    EXPECT_EQ(Highlights(1), QStringList({"3-6"}));
    EXPECT_EQ(Highlights(2), QStringList({"3-6"}));
    EXPECT_TRUE(Highlights(0).isEmpty());

    // A highlight that was there before is taken over and follows the selection.
    ZSelection before;
    bundle.CreateIndexSelection(before, 3, 0, 0);
    // Made inactive and written back, so the check below can tell taking over from leaving alone:
    // an untouched highlight would still read !0-0.
    before.Active = false;
    bundle.UpdateSelection(3, before, false);
    // Column 1 leaves the selection, column 2 stays and moves from 3-6 to 1-2, and column 3 enters
    // with its old highlight. A single entry without the mark for column 3 means the old one was
    // reused and made active, not joined by a second.
    Select(CellRange(1, 2, 2, 3));
    EXPECT_TRUE(Highlights(1).isEmpty()) << "made by the mode, so removed";
    EXPECT_EQ(Highlights(2), QStringList({"1-2"}));
    EXPECT_EQ(Highlights(3), QStringList({"1-2"}));
    EXPECT_TRUE(grid->IsDataSelectionId(before.Id));

    // Outside the mode selections leave the highlights alone.
    grid->SetDataSelectionMode(false);
    Select(CellRange(5, 0, 5, 0));
    EXPECT_EQ(Highlights(2), QStringList({"1-2"}));
    EXPECT_TRUE(Highlights(0).isEmpty());
}

TEST_F(DataContentSelectionTest, LosingTheFocusEndsDataSelectionModeOnlyForAListener)
{
    MakeDataGrid();
    int ended = 0;
    struct Listener : ZEventHandlerHost {
        int* count = nullptr;
        void OnEnded(ZDataContentTable*) { ++*count; }
    } listener;
    listener.count = &ended;

    grid->SetDataSelectionMode(true);
    QFocusEvent lost(QEvent::FocusOut, Qt::MouseFocusReason);
    // The event goes to the grid directly, so the test needs no real focus. The same event is sent
    // again below, once a listener has been added, and then it ends the mode.
    scene.sendEvent(grid, &lost);
    EXPECT_TRUE(grid->IsDataSelectionMode()) << "nobody listens";

    grid->DataSelectionEnded.AddDelegate(&listener, &Listener::OnEnded);
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    scene.sendEvent(grid, &popup);
    EXPECT_TRUE(grid->IsDataSelectionMode()) << "a popup keeps the mode";
    scene.sendEvent(grid, &lost);
    EXPECT_FALSE(grid->IsDataSelectionMode());
    EXPECT_EQ(ended, 1);
    // The listener is a local and the grid lives on until the fixture's destructor, so the
    // delegate must not stay registered.
    grid->DataSelectionEnded.RemoveDelegate(&listener, &Listener::OnEnded);
}
