// The data-column commands: a column inserted with its data token, and a column's data exchanged
// with a remembered token on every undo and redo.
#include "section_fixture.h"

#include "foundation/undo/undo_stack.h"
#include "tables/table_commands.h"
#include "tests/support/graph/fake_graph_bundle.h"

#include <QUuid>

using namespace ZTableSupport;

namespace {

// The undo stack is a single shared instance, so it is set up before each test and shut down after
// it, and no command carries over into the next test. Shutdown runs in the derived destructor,
// before the base part of the fixture is destroyed.
class TableDataColumns : public SectionFixture {
protected:
    TableDataColumns() { ZUndoStack::Initialize(true); }
    ~TableDataColumns() override { ZUndoStack::Shutdown(); }

    // A fresh data set ID in each token lets the comparisons tell two tokens apart, since the
    // source type is the same for both.
    static ZDataToken Token()
    {
        ZDataToken token;
        token.SetDataSetID(QUuid::createUuid());
        token.SetSourceType(3);
        return token;
    }
    static ZDataToken InputToken(const TestSupport::FakeValueBundle& bundle, int input)
    {
        ZDataToken token;
        bundle.GetInputToken(token, input);
        return token;
    }
    static ZUndoStack& Stack() { return *ZUndoStack::Instance(); }
};

TEST_F(TableDataColumns, ReplacingSwapsTheColumnsDataBothWays)
{
    TestSupport::FakeValueBundle bundle;
    // Two inputs make index 1 valid. Column 2 is bound to input 1 below, so a column index taken
    // for an input index would point past the end.
    bundle.inputs.resize(2);
    const ZDataToken shown = Token();
    const ZDataToken replacement = Token();
    bundle.SetInputToken(1, shown);
    ZTableSection* grid = MakeGrid(2, 3);
    grid->SetColumnInfo(2, ColumnTokenPair(&bundle, 1));

    // No Redo call follows, yet the replacement is expected at once: pushing a command already
    // carries it out.
    Stack().Push(new ZReplaceColumnDataCommand(grid, replacement, 2, "replace"));
    EXPECT_EQ(InputToken(bundle, 1), replacement);
    // Undo has to keep the replacement while it puts the old token back, because the Redo after it
    // needs that token again.
    Stack().Undo();
    EXPECT_EQ(InputToken(bundle, 1), shown);
    Stack().Redo();
    EXPECT_EQ(InputToken(bundle, 1), replacement);

    // A column without a bundle keeps what it shows.
    Stack().Push(new ZReplaceColumnDataCommand(grid, Token(), 0, "replace"));
    // Column 0 was given no column info, so its command has nowhere to write, and input 1 keeps
    // the token from the redo.
    EXPECT_EQ(InputToken(bundle, 1), replacement);
}

// Binds every inserted column to input 1 of its bundle, as a data grid binds its new columns.
class BindingSection : public ZTableSection {
public:
    explicit BindingSection(ZData::IDataBundle* bundle)
        : ZTableSection(nullptr, false, false), m_bundle(bundle)
    {
    }

protected:
    // The columns run from first up to, but not including, first + count. The binding has to be in
    // place before a command can hand its token to the new column.
    void OnColumnsInserted(int first, int count) override
    {
        for (int column = first; column < first + count; ++column)
            SetColumnInfo(column, ColumnTokenPair(m_bundle, 1));
    }

private:
    // The section does not own the bundle; the test holds it as a local variable.
    ZData::IDataBundle* m_bundle;
};

TEST_F(TableDataColumns, AnInsertedDataColumnGetsItsTokenAndGoesOnUndo)
{
    TestSupport::FakeValueBundle bundle;
    bundle.inputs.resize(2);
    auto* grid = new BindingSection(&bundle);
    scene.addItem(grid);
    grid->resize(300, 100);
    grid->AppendColumns(3);
    grid->AppendRows(2);
    // This text marks the old column 1: inserting at 1 pushes it to column 2, and undo must bring
    // it back.
    grid->SetCellText(0, 1, "one");
    const ZDataToken token = Token();
    Stack().Push(new ZInsertDataColumnCommand(grid, token, 1, "insert"));
    EXPECT_EQ(grid->ColumnCount(), 4);
    EXPECT_EQ(grid->CellText(0, 2), "one");
    EXPECT_EQ(InputToken(bundle, 1), token);
    Stack().Undo();
    EXPECT_EQ(grid->ColumnCount(), 3);
    EXPECT_EQ(grid->CellText(0, 1), "one");
    // Emptying the input first means that the token found after Redo was written by the redo and
    // is not left over from the push.
    bundle.SetInputToken(1, ZDataToken());
    Stack().Redo();
    EXPECT_EQ(grid->ColumnCount(), 4);
    EXPECT_EQ(InputToken(bundle, 1), token);
}

} // namespace
