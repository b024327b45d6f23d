// Editing a data selector's caption in place: keys that would leave the edited part do
// nothing, Enter and Escape finish or cancel, name and unit can be edited in one go, and the
// result is written back through the renames.
#include "tests/graph/tools/selector_fixture.h"

namespace SelectorTest {
namespace {

class SelectorEditing : public SelectorFixture {
protected:
    SelectorEditing()
    {
        MakeSelector();
        BindInput(&force);
        selector->SetDataBundle(1, &bundle);
        RecordRequests();
        force.beforeUnitChange = [this] { bundle.inputs[1].unit = force.displayUnit; };
    }

    // Starts editing the name, which comes selected.
    void EditName()
    {
        Hover(AtCaption(CaptionAdvance("Fo")));
        selector->EditTriggered();
    }
    int CursorPosition() const { return selector->TextItem()->textCursor().position(); }
    void MoveCursor(QTextCursor::MoveOperation operation,
                    QTextCursor::MoveMode mode = QTextCursor::MoveAnchor)
    {
        selector->TextItem()->MoveCursor(operation, mode);
    }
};

TEST_F(SelectorEditing, DeleteAndBackspaceStayInsideTheName)
{
    EditName();
    ASSERT_TRUE(selector->IsEditing());
    EXPECT_TRUE(selector->TextItem()->isVisible());
    EXPECT_EQ(selector->TextItem()->textCursor().selectedText(), QStringLiteral("Force"));

    // At the end of the name Delete would eat the unit's bracket: nothing happens.
    selector->TextItem()->ClearSelection();
    ASSERT_EQ(CursorPosition(), 5);
    Key(Qt::Key_Delete);
    EXPECT_EQ(selector->Text(), QStringLiteral("Force (N)"));
    Key(Qt::Key_Backspace);
    EXPECT_EQ(selector->Text(), QStringLiteral("Forc (N)"));
    // At the name's start Backspace does nothing; Delete inside the name works.
    MoveCursor(QTextCursor::Start);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(selector->Text(), QStringLiteral("Forc (N)"));
    Key(Qt::Key_Delete);
    EXPECT_EQ(selector->Text(), QStringLiteral("orc (N)"));

    // A cursor moved past the name by the user comes back to the name's end.
    MoveCursor(QTextCursor::End);
    emit selector->TextItem()->CursorPositionChanged();
    EXPECT_EQ(CursorPosition(), 3);

    Key(Qt::Key_Return);
    EXPECT_FALSE(selector->IsEditing());
    EXPECT_FALSE(selector->TextItem()->isVisible());
    EXPECT_EQ(requests, QStringList({"name orc"}));
    EXPECT_EQ(force.renames, QStringList({"2 orc"}));
    EXPECT_EQ(selector->Text(), QStringLiteral("orc (N)"));
}

TEST_F(SelectorEditing, EnterMovesFromTheNameToTheUnitAndTheNextEnterCommitsBoth)
{
    selector->EditMeasurementAndUnits();
    ASSERT_TRUE(selector->IsEditing());
    Type("Pull");
    EXPECT_EQ(selector->Text(), QStringLiteral("Pull (N)"));
    Key(Qt::Key_Enter);
    EXPECT_TRUE(selector->IsEditing());
    EXPECT_EQ(selector->HoveredPart(), 1);
    EXPECT_EQ(selector->TextItem()->textCursor().selectedText(), QStringLiteral("N"));
    EXPECT_TRUE(requests.isEmpty());
    Type("kN");
    Key(Qt::Key_Enter);
    EXPECT_FALSE(selector->IsEditing());
    EXPECT_EQ(requests, QStringList({"name Pull", "unit name kN"}));
    EXPECT_EQ(force.renames, QStringList({"2 Pull"}));
    EXPECT_EQ(force.customUnitWrites, QStringList({"kN"}));
    EXPECT_EQ(selector->Text(), QStringLiteral("Pull (kN)"));
}

TEST_F(SelectorEditing, EscapeCancelsAPlainEditAndCommitsANameAndUnitEdit)
{
    EditName();
    Type("Zzz");
    EXPECT_EQ(selector->Text(), QStringLiteral("Zzz (N)"));
    Key(Qt::Key_Escape);
    EXPECT_FALSE(selector->IsEditing());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(force.renames.isEmpty());
    EXPECT_EQ(selector->Text(), QStringLiteral("Force (N)"));

    selector->EditMeasurementAndUnits();
    Type("Pull");
    Key(Qt::Key_Escape);
    EXPECT_FALSE(selector->IsEditing());
    EXPECT_EQ(requests, QStringList({"name Pull", "unit name N"}));
}

TEST_F(SelectorEditing, ANameEditThatLostTheBracketsRestoresTheCaption)
{
    EditName();
    MoveCursor(QTextCursor::Start);
    MoveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
    Type("X");
    EXPECT_EQ(selector->Text(), QStringLiteral("X"));
    Key(Qt::Key_Enter);
    EXPECT_EQ(requests, QStringList({"name "}));
    EXPECT_TRUE(force.renames.isEmpty());
    EXPECT_EQ(selector->Text(), QStringLiteral("Force (N)"));
}

TEST_F(SelectorEditing, TheUnitAloneCanBeEdited)
{
    Hover(AtCaption(CaptionAdvance("Force (N")));
    ASSERT_EQ(selector->HoveredPart(), 1);
    selector->EditTriggered();
    EXPECT_EQ(selector->TextItem()->textCursor().selectedText(), QStringLiteral("N"));
    Type("lbf");
    // Backspace at the unit's start leaves the bracket before it.
    MoveCursor(QTextCursor::Start);
    emit selector->TextItem()->CursorPositionChanged();
    EXPECT_EQ(CursorPosition(), 7);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(selector->Text(), QStringLiteral("Force (lbf)"));
    Key(Qt::Key_Tab);
    EXPECT_TRUE(selector->IsEditing());
    Key(Qt::Key_Return);
    EXPECT_EQ(requests, QStringList({"unit name lbf"}));
    EXPECT_EQ(selector->Text(), QStringLiteral("Force (lbf)"));
}

TEST_F(SelectorEditing, ValidatorsKeepBracketsOutOfNamesAndBracketsAndCommasOutOfDataSetNames)
{
    EditName();
    Type("[a]");
    EXPECT_EQ(selector->Text(), QStringLiteral("a (N)"));
    Key(Qt::Key_Escape);

    TestSupport::FakeDataInfo* run = force.AddDataSet(QStringLiteral("Run 1"));
    selector->SetDataSetNameEditable(true);
    bundle.inputs[1].token = run->token;
    selector->SetDataBundle(1, &bundle);
    Hover(AtCaption(CaptionAdvance("Ru")));
    selector->EditTriggered();
    EXPECT_EQ(selector->TextItem()->textCursor().selectedText(), QStringLiteral("Run 1"));
    Type("(Best, 2)");
    Key(Qt::Key_Return);
    EXPECT_EQ(requests, QStringList({"set name Best 2"}));
    EXPECT_EQ(run->name, QStringLiteral("Best 2"));
}

} // namespace
} // namespace SelectorTest
