#include "tests/calculator/scopes/scope_fixture.h"

#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

using scope_test::ScopeTest;
using ScopeChangedRecorder =
    TestSupport::EventRecorder<ZCalcParserLib::ICalculationScopeContainer*>;

// Records the changed lines each announcement carries.
class ChangedLines : public ScopeChangedRecorder {
public:
    explicit ChangedLines(ZCalcScopeContainer& scope) : ScopeChangedRecorder(scope.ScopeChanged)
    {
        OnRaise([this, &scope](ZCalcParserLib::ICalculationScopeContainer*) {
            std::vector<int> lines;
            for (int i = 0; i < scope.GetChangedCount(); ++i)
                lines.push_back(scope.GetChangedIndex(i));
            announced.push_back(lines);
        });
    }
    std::vector<std::vector<int>> announced;
};

class ScopeLines : public ScopeTest {
protected:
    void ThreeBlanks()
    {
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(scope->InsertBlank(-1), 0);
        ASSERT_EQ(scope->GetCount(), 3);
    }
    void XYZ()
    {
        Line("x = 1");
        Line("y = 2");
        Line("z = 3");
        ASSERT_EQ(Names(), "x y z");
    }
    QDomElement Saved(QDomDocument& document)
    {
        QDomElement container = document.createElement("Container");
        document.appendChild(container);
        scope->Save(container);
        return container;
    }
};

} // namespace

TEST_F(ScopeLines, IndexBeyondTheLinesAppendsOneLineAtMost)
{
    struct Case {
        const char* text;
        int index;
        int result;
        int out;
        int count;
    };
    // A plain expression may go past the end; an assignment only to a negative index.
    const Case cases[] = {
        {"x = 1", -1, 0, 3, 4},
        {"1 + 1", 7, 0, 3, 4},
        {"x = 1", 7, 1, -1, 3},
    };
    for (const Case& c : cases) {
        scope->Clear(false);
        ThreeBlanks();
        int out = -2;
        EXPECT_EQ(Put(c.text, c.index, &out), c.result) << c.text << " at " << c.index;
        EXPECT_EQ(out, c.out) << c.text << " at " << c.index;
        EXPECT_EQ(scope->GetCount(), c.count) << c.text << " at " << c.index;
    }
}

TEST_F(ScopeLines, MoveExpressionReordersAndReportsTheNewIndex)
{
    struct Case {
        int from;
        int to;
        int result;
        const char* names;
    };
    const Case cases[] = {
        {2, 0, 0, "z x y"},  {0, 3, 2, "y z x"},   {0, 1, 0, "x y z"},
        {1, 1, -1, "x y z"}, {-1, 0, -1, "x y z"}, {0, 4, -1, "x y z"},
    };
    for (const Case& c : cases) {
        scope->Clear(false);
        XYZ();
        ChangedLines changed(*scope);
        EXPECT_EQ(scope->MoveExpression(c.from, c.to), c.result) << c.from << "->" << c.to;
        EXPECT_EQ(Names(), c.names) << c.from << "->" << c.to;
        // Every move is announced, even one that leaves the line where it was.
        EXPECT_EQ(changed.Count(), c.result < 0 ? 0 : 1) << c.from << "->" << c.to;
    }
}

TEST_F(ScopeLines, ChangedLinesAreAnnouncedOnceTogether)
{
    XYZ();
    ChangedLines changed(*scope);
    scope->MarkChanged(2, false);
    scope->MarkChanged(0, false);
    // Already marked: no announcement, even when asked for one.
    scope->MarkChanged(2, true);
    EXPECT_EQ(changed.Count(), 0);
    scope->MarkChanged(5, true);
    EXPECT_EQ(scope->GetChangedCount(), 2);
    EXPECT_EQ(scope->GetChangedIndex(2), -1);
    EXPECT_EQ(scope->GetChangedIndex(-1), -1);

    EXPECT_TRUE(scope->NotifyChanged());
    ASSERT_EQ(changed.announced.size(), 1u);
    EXPECT_EQ(changed.announced[0], (std::vector<int>{2, 0}));
    EXPECT_EQ(scope->GetChangedCount(), 0);
    EXPECT_FALSE(scope->NotifyChanged());
    EXPECT_EQ(changed.Count(), 1);

    // Announced without subscribers, the list is emptied all the same.
    changed.Unsubscribe();
    scope->MarkChanged(1, false);
    EXPECT_TRUE(scope->NotifyChanged());
    EXPECT_EQ(scope->GetChangedCount(), 0);
}

TEST_F(ScopeLines, InsertBlankShiftsTheLinesBelow)
{
    XYZ();
    ChangedLines changed(*scope);
    EXPECT_EQ(scope->InsertBlank(1), 0);
    EXPECT_EQ(Names(), "x _ y z");
    ASSERT_EQ(changed.announced.size(), 1u);
    EXPECT_EQ(changed.announced[0], (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scope->FindFirstBlank(), 1);
    EXPECT_EQ(scope->InsertBlank(9), 1);
    EXPECT_EQ(scope->GetCount(), 4);
    EXPECT_EQ(scope->InsertBlank(-1), 0);
    EXPECT_EQ(Names(), "x _ y z _");
}

TEST_F(ScopeLines, RemovingTheOnlyLineLeavesABlankLine)
{
    Line("x = 1");
    const QUuid id = Identity(0);
    ASSERT_FALSE(id.isNull());
    EXPECT_TRUE(scope->RemoveExpression(0, true, nullptr));
    EXPECT_EQ(scope->GetCount(), 1);
    EXPECT_TRUE(scope->IsBlank(0));
    EXPECT_EQ(scope->FindFirstBlank(), 0);
    EXPECT_FALSE(scope->RemoveExpression(1, true, nullptr));
    EXPECT_EQ(scope->FindSymbol("x")->kind, ZCalcSymbolKind::Undefined);
}

TEST_F(ScopeLines, LinesAreFoundByNameAndBySource)
{
    XYZ();
    bool valid = false;
    EXPECT_EQ(scope->FindAssignment(scope->FindSymbol("y"), false, &valid), 1);
    EXPECT_TRUE(valid);
    EXPECT_EQ(scope->FindAssignment(nullptr, true, &valid), -1);
    EXPECT_EQ(scope->IndexOfSource(Identity(2)), 2);
    EXPECT_EQ(scope->IndexOfSource(QUuid::createUuid()), -1);
    EXPECT_EQ(scope->GetScopedExpression(3), nullptr);
    EXPECT_EQ(scope->GetExpressionAccess(-1), nullptr);
    EXPECT_TRUE(scope->IsBlank(3));
}

TEST_F(ScopeLines, SavedScopeCarriesItsIdCountAndRulesVersion)
{
    XYZ();
    QDomDocument document;
    const QDomElement container = Saved(document);
    EXPECT_EQ(container.attribute("Scope"), "1");
    EXPECT_EQ(container.attribute("Count"), "3");
    EXPECT_DOUBLE_EQ(container.attribute("RulesVersion").toDouble(), 1.1);
    const QDomNodeList lines = container.elementsByTagName("Expression");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(2).toElement().attribute("Index"), "2");
    EXPECT_EQ(lines.at(0).toElement().attribute("EUID"), Identity(0).toString());
}

TEST_F(ScopeLines, LoadPlacesLinesByTheirIndex)
{
    XYZ();
    QDomDocument document;
    QDomElement container = Saved(document);
    const QDomNodeList lines = container.elementsByTagName("Expression");
    // x at 0, y at 3, z without index, and a copy of x at -2.
    lines.at(1).toElement().setAttribute("Index", 3);
    lines.at(2).toElement().removeAttribute("Index");
    QDomElement negative = lines.at(0).cloneNode(true).toElement();
    negative.setAttribute("Index", -2);
    container.appendChild(negative);

    scope->Clear(false);
    scope->Load(container);
    EXPECT_EQ(Names(), "x _ _ y");
    EXPECT_TRUE(scope->IsBlank(1));
    EXPECT_TRUE(scope->IsBlank(2));
}

TEST_F(ScopeLines, LoadSkipsAnIndexFarBeyondTheLines)
{
    struct Case {
        const char* count;
        int index;
    };
    // A damaged index, alone or with a damaged count to match it.
    const Case cases[] = {{"3", 2000000000}, {"2000000000", 1999999999}, {"3", 70000}};
    for (const Case& c : cases) {
        scope->Clear(false);
        XYZ();
        QDomDocument document;
        QDomElement container = Saved(document);
        container.setAttribute("Count", c.count);
        container.elementsByTagName("Expression").at(1).toElement().setAttribute("Index", c.index);

        TestSupport::LogCapture log;
        scope->Clear(false);
        scope->Load(container);
        // The damaged line is dropped; the others keep their places.
        EXPECT_EQ(Names(), "x _ z") << c.index;
        EXPECT_EQ(log.Texts(QtWarningMsg).size(), 1) << c.index;
        EXPECT_TRUE(log.HasFragment(QString::number(c.index))) << c.index;
    }
}

TEST_F(ScopeLines, LoadKeepsAnIndexWithinTheSavedCount)
{
    XYZ();
    QDomDocument document;
    QDomElement container = Saved(document);
    const int far = ZCalcScopeContainer::kMaxLoadedIndex + 2;
    container.setAttribute("Count", far + 1);
    container.elementsByTagName("Expression").at(2).toElement().setAttribute("Index", far);
    scope->Clear(false);
    scope->Load(container);
    EXPECT_EQ(scope->GetCount(), far + 1);
    EXPECT_EQ(Name(far), "z");
}

TEST_F(ScopeLines, CopyOfAScopeEndsWithOneBlankLine)
{
    XYZ();
    scope->InsertBlank(-1);
    scope->InsertBlank(-1);
    ZCalcScopeContainer* copy = parser->Registry()->CreateScope(5);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->CopyFromScope(scope));
    ASSERT_EQ(copy->GetCount(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(copy->GetScopedExpression(i)->GetTag(), i);
    EXPECT_TRUE(copy->IsBlank(3));

    // An empty scope copies nothing and leaves the copy as it was.
    ZCalcScopeContainer empty(7);
    EXPECT_TRUE(copy->CopyFromScope(&empty));
    EXPECT_EQ(copy->GetCount(), 4);
    EXPECT_FALSE(copy->CopyFromScope(nullptr));
    parser->Registry()->DeleteScope(5);
}

TEST_F(ScopeLines, CommittedEditKeepsTheSourcesOfKeptLines)
{
    XYZ();
    const QUuid y = Identity(1);
    ZCalcScopeContainer* copy = parser->Registry()->CreateScope(5);
    ASSERT_TRUE(copy->CopyFromScope(scope));
    // In the copy: y gets another value, z goes, w is added.
    parser->SetCurrentScope(5);
    ZCalcTransactionInfo edit(0);
    parser->Reset();
    parser->ParseUtf8("y = 20");
    ASSERT_EQ(parser->SetExpressionInScope(5, 1, true, QUuid(), &edit), 1);
    ASSERT_TRUE(copy->RemoveExpression(2, true, nullptr));
    parser->Reset();
    parser->ParseUtf8("w = 7");
    ASSERT_GE(parser->SetExpressionInScope(5, -1, true, QUuid(), &edit), 0);

    parser->SetCurrentScope(1);
    std::map<int, QUuid> received;
    ASSERT_TRUE(copy->CommitToScope(scope, {}, &received));
    parser->Registry()->DeleteScope(5);
    // The copy's blank line and w are inserted where they stood in the copy.
    EXPECT_EQ(Names(), "x y _ w _");
    EXPECT_EQ(Identity(1), y);
    EXPECT_DOUBLE_EQ(scope->GetScopedExpression(1)->ConstantValue(), 20.0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.begin()->second, Identity(3));
}
