// The selection shared by chained sections, keyboard navigation, mouse presses handed to the
// behaviours, and the in-place cell editor with its commit and cancel keys.
#include "section_fixture.h"

#include "foundation/undo/undo_stack.h"
#include "graph/tools/text_item_widget.h"
#include "tables/table_commands.h"

#include <QApplication>
#include <QTextCursor>

using namespace ZTableSupport;

namespace {

// A section whose edits are undoable, as the data sections' are.
class EditableSection : public ZTableSection {
public:
    EditableSection() : ZTableSection(nullptr, false, false) {}

protected:
    // The text commit goes through this hook, and the command returned here is the undo step that
    // the Enter test counts on the stack.
    QUndoCommand* CreateCellTextCommand(const Cell& cell, const QString& oldText,
                                        const QString& newText) override
    {
        return new ZEditCellTextCommand(this, cell, oldText, newText, QStringLiteral("edit"));
    }
};

class TableSelection : public SectionFixture {
protected:
    // The undo stack is one shared instance, so it is built anew for each test and its index
    // starts at 0. Graphics items gain keyboard focus only while their scene is active; sending
    // the activation by hand gives the editor focus without relying on a shown window.
    TableSelection()
    {
        ZUndoStack::Initialize(true);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&scene, &activate);
    }
    // This body runs before the base fixture's members go, so the stack and its commands, which
    // were built with a section pointer, are shut down while the scene still exists.
    ~TableSelection() override { ZUndoStack::Shutdown(); }

    // The scene owns the returned section. Columns are appended before the formats because a
    // format is set by column index, and the edit tests need it: the cells open an editor by way
    // of the format's editable flag.
    EditableSection* MakeEditable(int rows, int columns)
    {
        auto* section = new EditableSection;
        scene.addItem(section);
        section->resize(300, 200);
        section->AppendColumns(columns);
        section->AppendRows(rows);
        CellDisplayFormat format;
        format.editable = true;
        for (int column = 0; column < columns; ++column)
            section->SetColumnFormat(column, format);
        section->SetCellSelectionEnabled(2);
        return section;
    }
    // The centre keeps a simulated press clear of the borders with neighbouring cells.
    QPointF Centre(ZTableSection* section, int row, int column)
    {
        return section->CellRect(row, column).center();
    }
};

// The click makes (1, 1) both current cell and anchor. Three Shift+Down presses move the far edge
// from row 1 to row 4, and the one-column range (1, 1, 4, 1) is stretched rather than joined by
// new ranges.
TEST_F(TableSelection, ShiftDownFromAClickedCellGrowsOneRangeAndKeepsTheCurrentCell)
{
    ZTableSection* grid = MakeGrid(8, 3);
    grid->SetCellSelectionEnabled(2);
    Press(grid, Centre(grid, 1, 1));
    Release(grid, Centre(grid, 1, 1));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Key(grid, Qt::Key_Down, Qt::ShiftModifier));
    const std::vector<CellRange> ranges = grid->SelectedRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0], CellRange(1, 1, 4, 1));
    EXPECT_EQ(grid->CurrentCell(), Cell(1, 1));
    EXPECT_TRUE(grid->IsCellSelected(3, 1));
    EXPECT_FALSE(grid->IsCellSelected(3, 0));
}

TEST_F(TableSelection, RequestedCellsAreClamped)
{
    struct Case {
        int row, column;
        Cell selected;
    };
    // In a grid of 4 rows and 3 columns, -2 is a special request meaning the last line, hence (3,
    // 2). Other values are clamped to the nearest valid index: row 7 becomes 3 and column -5
    // becomes 0.
    const Case cases[] = {{-2, -2, Cell(3, 2)}, {7, -5, Cell(3, 0)}};
    for (const Case& c : cases) {
        ZTableSection* grid = MakeGrid(4, 3);
        grid->SetCellSelectionEnabled(1);
        grid->SelectCell(c.row, c.column, false);
        EXPECT_EQ(grid->CurrentCell(), c.selected) << c.row << "," << c.column;
    }
}

TEST_F(TableSelection, APressInTheRowNumbersSelectsTheGridsRow)
{
    ZTableSection* grid = MakeGrid(8, 3);
    grid->SetCellSelectionEnabled(2);
    auto* rowNumbers = new ZTableSection(nullptr, false, true);
    scene.addItem(rowNumbers);
    // The row numbers take their rows from the grid, which is why only a column is appended here
    // and rows 2 and 6 can still be hit below.
    rowNumbers->SetRowOwner(grid, true);
    rowNumbers->AppendColumns(1);
    rowNumbers->resize(40, 200);

    // A drag from row 2 to row 6 in the numbers selects those rows across all three grid columns,
    // giving (2, 0, 6, 2). The selection is read from the grid, not from the section that was
    // pressed.
    Press(rowNumbers, rowNumbers->CellRect(2, 0).center());
    Move(rowNumbers, rowNumbers->CellRect(6, 0).center());
    Release(rowNumbers, rowNumbers->CellRect(6, 0).center());
    ASSERT_EQ(grid->SelectedRanges().size(), 1u);
    EXPECT_EQ(grid->SelectedRanges()[0], CellRange(2, 0, 6, 2));
    EXPECT_TRUE(grid->IsRowFullySelected(4));
    EXPECT_FALSE(grid->IsRowFullySelected(7));
}

TEST_F(TableSelection, ARightClickOnTheSelectionLeavesItAndTheEvent)
{
    ZTableSection* grid = MakeGrid(8, 3);
    grid->SetCellSelectionEnabled(2);
    grid->SelectCell(1, 0, false);
    grid->SelectCell(3, 1, true);
    const std::vector<CellRange> before = grid->SelectedRanges();
    // The two calls above select (1, 0, 3, 1), which contains (2, 1). The press is left
    // unaccepted, so Qt can offer it to whatever lies beneath, and the selection survives for an
    // action on it.
    const bool accepted = Mouse(grid, QEvent::GraphicsSceneMousePress, Centre(grid, 2, 1),
                                Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(grid->SelectedRanges(), before);

    // Cell (5, 2) lies outside the selection, so the right press replaces it with that single
    // cell. Shift does not extend the range here, as it does with the arrow keys.
    Mouse(grid, QEvent::GraphicsSceneMousePress, Centre(grid, 5, 2), Qt::RightButton,
          Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(5, 2, 5, 2)});
}

TEST_F(TableSelection, CtrlASelectsAllAndWithoutCurrentCellNoKeyActs)
{
    ZTableSection* grid = MakeGrid(4, 3);
    grid->SetCellSelectionEnabled(2);
    // Nothing has been selected yet, so there is no current cell and the key is reported as
    // unhandled. Once (1, 1) is current, the same key covers rows 0 to 3 and columns 0 to 2.
    EXPECT_FALSE(Key(grid, Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(grid->SelectedRanges().empty());
    grid->SelectCell(1, 1, false);
    Key(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(0, 0, 3, 2)});
}

TEST_F(TableSelection, SetSelectedRangesRestoresOnlyTheFirst)
{
    ZTableSection* grid = MakeGrid(8, 4);
    grid->SetCellSelectionEnabled(2);
    // Three separate ranges go in and one comes out: a restored selection is a single rectangle,
    // and the later ones are dropped without disturbing it.
    grid->SetSelectedRanges({CellRange(1, 1, 2, 2), CellRange(4, 0, 5, 0), CellRange(6, 3, 6, 3)});
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(1, 1, 2, 2)});
}

TEST_F(TableSelection, RemovingColumnsClampsTheRange)
{
    ZTableSection* grid = MakeGrid(4, 5);
    grid->SetCellSelectionEnabled(2);
    grid->SelectCell(1, 1, false);
    grid->SelectCell(2, 4, true);
    // The range reaches from column 1 to column 4. Removing two columns from index 3 leaves
    // columns 0 to 2, so its right edge is pulled back to 2 while the rows stay as they were.
    grid->RemoveColumns(3, 2);
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(1, 1, 2, 2)});
}

TEST_F(TableSelection, TypingOpensTheEditorWithTheTextAndTheCursorAtItsEnd)
{
    EditableSection* grid = MakeEditable(4, 2);
    grid->SelectCell(1, 1, false);
    // The typed character becomes the editor's starting text. With the cursor at position 1 and
    // nothing selected, the next key continues the entry instead of replacing the 7.
    EXPECT_TRUE(Key(grid, Qt::Key_7, Qt::NoModifier, QStringLiteral("7")));
    ZTextItemWidget* editor = grid->CellEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("7"));
    EXPECT_EQ(editor->textCursor().position(), 1);
    EXPECT_FALSE(editor->textCursor().hasSelection());

    // A second editor is refused while one is open.
    grid->BeginCellEdit(Cell(2, 0), QStringLiteral("x"), false);
    EXPECT_EQ(grid->CellEditor(), editor);
}

TEST_F(TableSelection, ADoubleClickOpensTheEditorWithTheTextSelected)
{
    EditableSection* grid = MakeEditable(4, 2);
    grid->SetCellText(2, 0, QStringLiteral("12.5"));
    // The press comes first because Qt delivers a double click after an ordinary press, which has
    // already made the cell current. Here the existing text is selected as a whole, so typing
    // replaces it.
    Mouse(grid, QEvent::GraphicsSceneMousePress, Centre(grid, 2, 0), Qt::LeftButton,
          Qt::LeftButton, Qt::NoModifier);
    Mouse(grid, QEvent::GraphicsSceneMouseDoubleClick, Centre(grid, 2, 0), Qt::LeftButton,
          Qt::LeftButton, Qt::NoModifier);
    ZTextItemWidget* editor = grid->CellEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("12.5"));
}

TEST_F(TableSelection, EscapeCancelsAndEnterCommitsOneStepAndMovesDown)
{
    EditableSection* grid = MakeEditable(3, 2);
    // Setting the text directly bypasses the undo stack; the index of 0 checked after Escape
    // covers this call as well as the cancelled edit.
    grid->SetCellText(1, 0, QStringLiteral("old"));
    grid->SelectCell(1, 0, false);
    grid->BeginCellEdit(Cell(1, 0), QStringLiteral("gone"), false);
    ASSERT_TRUE(grid->IsEditingCell());
    // The key goes to the editor, which holds the focus during an edit, and not to the grid.
    Key(grid->CellEditor(), Qt::Key_Escape);
    EXPECT_FALSE(grid->IsEditingCell());
    EXPECT_EQ(ZUndoStack::Instance()->Index(), 0);
    EXPECT_EQ(grid->CellText(1, 0), QStringLiteral("old"));
    EXPECT_EQ(grid->CurrentCell(), Cell(1, 0));

    struct Case {
        int row;
        QString text;
        int rowAfter;
    };
    // The last row stays current.
    const Case cases[] = {{1, "new", 2}, {2, "last", 2}};
    int pushes = 0;
    for (const Case& c : cases) {
        grid->SelectCell(c.row, 0, false);
        grid->BeginCellEdit(Cell(c.row, 0), c.text, false);
        ASSERT_TRUE(grid->IsEditingCell());
        Key(grid->CellEditor(), Qt::Key_Return);
        EXPECT_FALSE(grid->IsEditingCell());
        // Each commit adds exactly one step, so the index reaches 1 after the first case and 2
        // after the second.
        EXPECT_EQ(ZUndoStack::Instance()->Index(), ++pushes);
        EXPECT_EQ(grid->CellText(c.row, 0), c.text);
        EXPECT_EQ(grid->CurrentCell(), Cell(c.rowAfter, 0));
    }
    // Steps come back in reverse: the first undo reverts "last" in row 2, the second reverts "new"
    // in row 1 and brings "old" back.
    ZUndoStack::Instance()->Undo();
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(grid->CellText(1, 0), QStringLiteral("old"));
}

} // namespace

namespace {

// This gives the tests below a suite name of their own with the same fixture.
class TableEditorSlots : public TableSelection {};

TEST_F(TableEditorSlots, ArrowSlotsCommitAndMoveAndAutoSizeGrowsTheRow)
{
    EditableSection* grid = MakeEditable(5, 2);
    grid->SelectCell(2, 1, false);
    grid->BeginCellEdit(Cell(2, 1), "down", false);
    // The slots are called directly, so the test covers what they do without depending on how the
    // editor raises them. The text is committed before the current cell moves from row 2 to row 3.
    grid->OnCellTextEditDownArrowPressed();
    EXPECT_EQ(grid->CellText(2, 1), "down");
    EXPECT_EQ(grid->CurrentCell(), Cell(3, 1));

    grid->BeginCellEdit(Cell(3, 1), "up", false);
    grid->OnCellTextEditUpArrowPressed();
    EXPECT_EQ(grid->CellText(3, 1), "up");
    EXPECT_EQ(grid->CurrentCell(), Cell(2, 1));

    grid->BeginCellEdit(Cell(2, 1), "tall", false);
    // A height of 61 enlarges the row, and the later request for 2 leaves it at 61: during an edit
    // the row grows to fit but does not shrink.
    grid->OnCellTextEditAutoSized(QSizeF(50, 61));
    EXPECT_DOUBLE_EQ(grid->RowHeight(2), 61);
    grid->OnCellTextEditAutoSized(QSizeF(50, 2));
    EXPECT_DOUBLE_EQ(grid->RowHeight(2), 61);
    // Finishing commits the text and closes the editor, as the arrow slots do.
    grid->OnCellTextEditFinished();
    EXPECT_FALSE(grid->IsEditingCell());
    EXPECT_EQ(grid->CellText(2, 1), "tall");
}

} // namespace
