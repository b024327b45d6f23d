// The table sections' undo commands by redo, undo, redo: cleared cells, column resizing, moving,
// inserting and removing, number formats that merge, the data grid's operations on a recording
// grid, a paste replayed from its records, and commands that outlive their section.
#include "section_fixture.h"

#include "foundation/undo/undo_stack.h"
#include "tables/table_commands.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsWidget>
#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>

using namespace ZTableSupport;

namespace {

// A data grid that records the data operations asked of it. Its "clipboard" is a text pasted
// into every selected cell.
class RecordingGrid : public ZTableSection, public IDataGridOperations {
public:
    RecordingGrid() : ZTableSection(nullptr, false, false) {}

    void InsertCells() override { calls << "InsertCells"; }
    void RemoveCells(bool undoable) override { calls << QString("RemoveCells(%1)").arg(undoable); }
    void UndoRemoveData() override { calls << "UndoRemoveData"; }
    void RemoveAllExcluded() override { calls << "RemoveAllExcluded"; }
    void RemoveAllHighlighted() override { calls << "RemoveAllHighlighted"; }
    void ExcludeSelection() override { calls << "ExcludeSelection"; }
    void ExcludeAllHighlighted() override { calls << "ExcludeAllHighlighted"; }
    void UndoExclude() override { calls << "UndoExclude"; }
    void IncludeSelection(int whole) override { calls << QString("IncludeSelection(%1)").arg(whole); }
    void UndoInclude() override { calls << "UndoInclude"; }
    void SetSelectedColumnsLocked(bool lock) override
    {
        calls << QString("SetSelectedColumnsLocked(%1)").arg(lock);
    }
    void PasteClipboard(QHash<Cell, CellRecord>& overwritten) override
    {
        calls << "PasteClipboard";
        SaveSelectedCells(overwritten);
        for (const CellRange& range : SelectedRanges())
            for (const Cell& cell : range.Cells())
                SetCellText(cell.row, cell.column, clipboard);
    }
    void GetSelectedNumberFormats(ColumnNumberFormats& out) const override
    {
        for (int column = 0; column < ColumnCount(); ++column)
            if (ColumnHasSelection(column))
                out.insert(Cell(-2, column), formats.value(column));
    }
    void SetColumnNumberFormat(int column, const ColumnNumberFormat& format) override
    {
        formats[column] = format;
    }

    QStringList calls;
    QString clipboard;
    QHash<int, ColumnNumberFormat> formats;
};

class TableCommands : public SectionFixture {
protected:
    TableCommands()
    {
        ZUndoStack::Initialize(true);
        undoAction.reset(ZUndoStack::Instance()->CreateUndoAction(nullptr));
    }
    ~TableCommands() override
    {
        undoAction.reset();
        ZUndoStack::Shutdown();
    }

    RecordingGrid* MakeRecordingGrid(int rows, int columns)
    {
        auto* grid = new RecordingGrid;
        scene.addItem(grid);
        grid->resize(400, 200);
        grid->AppendColumns(columns);
        grid->AppendRows(rows);
        grid->SetCellSelectionEnabled(2);
        return grid;
    }
    static void Select(ZTableSection* section, const CellRange& range)
    {
        section->SelectCell(range.start.row, range.start.column, false);
        section->SelectCell(range.end.row, range.end.column, true);
    }
    static QStringList Row(ZTableSection* section, int row)
    {
        QStringList texts;
        for (int column = 0; column < section->ColumnCount(); ++column)
            texts << section->CellText(row, column);
        return texts;
    }
    static ZUndoStack& Stack() { return *ZUndoStack::Instance(); }

    std::unique_ptr<QAction> undoAction;
};

TEST_F(TableCommands, DeleteClearsTheSelectionAsOneStepThatUndoRestores)
{
    ZTableSection* grid = MakeGrid(4, 4);
    grid->SetCellSelectionEnabled(2);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            grid->SetCellText(row, column, QString("%1%2").arg(row).arg(column));
    Select(grid, CellRange(1, 1, 2, 2));
    EXPECT_TRUE(Key(grid, Qt::Key_Delete));
    EXPECT_EQ(Stack().Index(), 1);
    EXPECT_TRUE(undoAction->text().contains(QStringLiteral("??Delete Table Selection??")));
    EXPECT_EQ(Row(grid, 1), QStringList({"10", "", "", "13"}));
    EXPECT_EQ(Row(grid, 2), QStringList({"20", "", "", "23"}));

    grid->SelectCell(3, 3, false);
    Stack().Undo();
    EXPECT_EQ(Row(grid, 1), QStringList({"10", "11", "12", "13"}));
    EXPECT_EQ(Row(grid, 2), QStringList({"20", "21", "22", "23"}));
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(1, 1, 2, 2)});
    Stack().Redo();
    EXPECT_EQ(Row(grid, 1), QStringList({"10", "", "", "13"}));
}

// Cells whose items and objects the section owns are deleted with the cell's contents: undo
// brings the texts back and never the freed items, and the section lays out, paints and ends
// without touching them. An object someone else owns stays the cell's.
TEST_F(TableCommands, UndoingADeleteOfCellsHoldingItemsRestoresNoFreedItem)
{
    ZTableSection* grid = MakeGrid(3, 3);
    grid->SetCellSelectionEnabled(2);
    QObject kept;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            grid->SetCellText(row, column, QString("%1%2").arg(row).arg(column));
            grid->SetCellItem(row, column, new QGraphicsWidget, true);
        }
    }
    grid->SetCellObject(1, 1, new QObject, true);
    grid->SetCellObject(1, 2, &kept, false);
    Select(grid, CellRange(1, 1, 1, 2));
    ASSERT_TRUE(Key(grid, Qt::Key_Delete));
    EXPECT_EQ(grid->CellItem(1, 1), nullptr);
    EXPECT_EQ(grid->CellObject(1, 1), nullptr);

    for (int step = 0; step < 2; ++step) {
        Stack().Undo();
        EXPECT_EQ(Row(grid, 1), QStringList({"10", "11", "12"}));
        EXPECT_EQ(grid->CellItem(1, 1), nullptr);
        EXPECT_EQ(grid->CellObject(1, 1), nullptr);
        EXPECT_EQ(grid->CellObject(1, 2), &kept);
        EXPECT_NE(grid->CellItem(0, 1), nullptr) << "unselected cells keep theirs";
        grid->LayoutCellItems();
        QImage image(300, 200, QImage::Format_RGB32);
        QPainter painter(&image);
        scene.render(&painter);
        painter.end();
        Stack().Redo();
        EXPECT_EQ(Row(grid, 1), QStringList({"10", "", ""}));
    }
    Stack().Undo();
    grid->TakeCellObject(1, 2);
    delete grid;
}

TEST_F(TableCommands, AResizeUndoneGetsTheWholeOldWidthAndItsFlag)
{
    for (bool userSized : {false, true}) {
        ZTableSection* grid = MakeGrid(2, 3, 400);
        grid->SetStretchColumns(false);
        grid->SetColumnWidth(1, 73.6, userSized);
        auto* command = new ZResizeColumnCommand(grid, 1, QStringLiteral("@@Column Resize@@"));
        grid->SetColumnWidth(1, 120, true);
        Stack().Push(command);
        EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), 120);
        Stack().Undo();
        EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), 73);
        EXPECT_EQ(grid->IsColumnUserSized(1), userSized);
        Stack().Redo();
        EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), 120);
        EXPECT_TRUE(grid->IsColumnUserSized(1));
        Stack().Clear();
    }
}

TEST_F(TableCommands, MovesUndoneRestoreTheColumnOrder)
{
    struct Case {
        int first, last, target;
        QStringList moved;
    };
    const Case cases[] = {
        {1, 2, 5, {"0", "3", "4", "1", "2", "5"}},
        {4, 4, 0, {"4", "0", "1", "2", "3", "5"}},
    };
    const QStringList original = {"0", "1", "2", "3", "4", "5"};
    for (const Case& c : cases) {
        ZTableSection* grid = MakeGrid(1, 6);
        for (int column = 0; column < 6; ++column)
            grid->SetCellText(0, column, QString::number(column));
        Stack().Push(new ZMoveColumnCommand(grid, c.first, c.last, c.target, "move"));
        EXPECT_EQ(Row(grid, 0), c.moved);
        Stack().Undo();
        EXPECT_EQ(Row(grid, 0), original);
        Stack().Redo();
        EXPECT_EQ(Row(grid, 0), c.moved);
        Stack().Clear();
    }
}

TEST_F(TableCommands, InsertedAndRemovedColumnsComeBackWithTheirWidths)
{
    ZTableSection* grid = MakeGrid(3, 4, 400);
    grid->SetStretchColumns(false);
    grid->SetColumnWidth(2, 140, true);
    grid->SetCellSelectionEnabled(2);
    Select(grid, CellRange(0, 2, 2, 2));
    Stack().Push(new ZRemoveColumnCommand(grid, "remove"));
    EXPECT_EQ(grid->ColumnCount(), 3);
    Stack().Undo();
    EXPECT_EQ(grid->ColumnCount(), 4);
    EXPECT_DOUBLE_EQ(grid->ColumnWidth(2), 140);
    EXPECT_TRUE(grid->IsColumnUserSized(2));

    Select(grid, CellRange(0, 1, 2, 1));
    Stack().Push(new ZInsertColumnCommand(grid, "insert"));
    EXPECT_EQ(grid->ColumnCount(), 5);
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(0, 2, 2, 2)});
    Stack().Undo();
    EXPECT_EQ(grid->ColumnCount(), 4);
}

TEST_F(TableCommands, PrecisionStepsOnOneSelectionMergeIntoOneStep)
{
    RecordingGrid* grid = MakeRecordingGrid(3, 3);
    grid->formats[1].formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    grid->formats[1].formatter.SetFixedDecimals(2);
    Select(grid, CellRange(0, 1, 2, 1));
    for (int i = 0; i < 3; ++i)
        Stack().Push(new ZChangeNumberFormatCommand(grid, "precision", 0));
    EXPECT_EQ(Stack().Index(), 1);
    EXPECT_EQ(grid->formats[1].formatter.GetFixedDecimals(), 5);
    EXPECT_FALSE(grid->formats[1].useDefault);

    Select(grid, CellRange(0, 0, 0, 1));
    Stack().Push(new ZChangeNumberFormatCommand(grid, "precision", 1));
    EXPECT_EQ(Stack().Index(), 2);
    EXPECT_EQ(grid->formats[1].formatter.GetFixedDecimals(), 4);

    Stack().Undo();
    Stack().Undo();
    EXPECT_EQ(grid->formats[1].formatter.GetFixedDecimals(), 2);
    EXPECT_TRUE(grid->formats[1].useDefault);
    EXPECT_EQ(ZChangeNumberFormatCommand(grid, "x", 2).id(), 19);
}

TEST_F(TableCommands, DataCommandsCallTheGridAndNothingOnOtherSections)
{
    struct Case {
        std::function<QUndoCommand*(ZTableSection*)> make;
        QString redo, undo;
    };
    const Case cases[] = {
        {[](ZTableSection* s) { return new ZInsertDataCommand(s, "t"); }, "InsertCells", "RemoveCells(0)"},
        {[](ZTableSection* s) { return new ZRemoveDataCommand(s, "t"); }, "RemoveCells(1)", "UndoRemoveData"},
        {[](ZTableSection* s) { return new ZRemoveAllExcludedDataCommand(s, "t"); }, "RemoveAllExcluded", "UndoRemoveData"},
        {[](ZTableSection* s) { return new ZRemoveAllHighlightedDataCommand(s, "t"); }, "RemoveAllHighlighted", "UndoRemoveData"},
        {[](ZTableSection* s) { return new ZExcludeDataCommand(s, "t"); }, "ExcludeSelection", "UndoExclude"},
        {[](ZTableSection* s) { return new ZExcludeAllHighlightedDataCommand(s, "t"); }, "ExcludeAllHighlighted", "UndoExclude"},
        {[](ZTableSection* s) { return new ZIncludeDataCommand(s, "t", 1); }, "IncludeSelection(1)", "UndoInclude"},
        {[](ZTableSection* s) { return new ZLockColumnDataCommand(s, nullptr, "t", true); }, "SetSelectedColumnsLocked(1)", "SetSelectedColumnsLocked(0)"},
    };
    for (const Case& c : cases) {
        RecordingGrid* grid = MakeRecordingGrid(4, 3);
        Select(grid, CellRange(1, 0, 2, 1));
        Stack().Push(c.make(grid));
        grid->SelectCell(3, 2, false);
        Stack().Undo();
        EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(1, 0, 2, 1)}) << c.redo.toStdString();
        Stack().Redo();
        EXPECT_EQ(grid->calls, QStringList({c.redo, c.undo, c.redo}));

        ZTableSection* plain = MakeGrid(4, 3);
        plain->SetCellSelectionEnabled(2);
        plain->SetCellText(1, 1, "kept");
        Select(plain, CellRange(1, 0, 2, 1));
        Stack().Push(c.make(plain));
        Stack().Undo();
        EXPECT_EQ(plain->CellText(1, 1), "kept");
        Stack().Clear();
    }
}

TEST_F(TableCommands, RedoOfAPasteReplaysTheRecordsNotTheClipboard)
{
    RecordingGrid* grid = MakeRecordingGrid(3, 3);
    grid->SetCellText(1, 1, "before");
    Select(grid, CellRange(1, 1, 1, 2));
    grid->clipboard = "pasted";
    Stack().Push(new ZPasteCellDataCommand(grid, "paste"));
    EXPECT_EQ(Row(grid, 1), QStringList({"", "pasted", "pasted"}));
    Stack().Undo();
    EXPECT_EQ(grid->CellText(1, 1), "before");
    grid->clipboard = "changed";
    Stack().Redo();
    EXPECT_EQ(Row(grid, 1), QStringList({"", "pasted", "pasted"}));
    EXPECT_EQ(grid->calls.count("PasteClipboard"), 1);
}

// Commands stay on the process-wide stack after their section (or the lock command's header) is
// gone; undo and redo must then leave them alone.
TEST_F(TableCommands, CommandsWhoseSectionIsGoneDoNothing)
{
    RecordingGrid* grid = MakeRecordingGrid(4, 4);
    auto* header = new QGraphicsWidget;
    scene.addItem(header);
    for (int column = 0; column < 4; ++column)
        grid->SetCellText(1, column, "x");
    Select(grid, CellRange(1, 0, 2, 1));
    Stack().Push(new ZLockColumnDataCommand(grid, header, "lock", true));
    delete header;
    Stack().Undo();
    Stack().Redo();
    EXPECT_EQ(grid->calls, QStringList({"SetSelectedColumnsLocked(1)", "SetSelectedColumnsLocked(0)",
                                        "SetSelectedColumnsLocked(1)"}));
    Stack().Push(new ZClearSelectionCommand(grid, "clear"));
    Stack().Push(new ZMoveColumnCommand(grid, 0, 0, 2, "move"));
    auto* resize = new ZResizeColumnCommand(grid, 1, "resize");
    Stack().Push(resize);
    Stack().Push(new ZChangeNumberFormatCommand(grid, "format", 0));
    Stack().Push(new ZPasteCellDataCommand(grid, "paste"));
    Stack().Push(new ZExcludeDataCommand(grid, "exclude"));
    const int pushed = Stack().Index();
    delete grid;
    for (int i = 0; i < pushed; ++i)
        Stack().Undo();
    EXPECT_EQ(Stack().Index(), 0);
    for (int i = 0; i < pushed; ++i)
        Stack().Redo();
    EXPECT_EQ(Stack().Index(), pushed);
}

} // namespace
