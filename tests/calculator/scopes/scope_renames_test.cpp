#include "tests/calculator/scopes/scope_fixture.h"

#include "data/repository/data_source.h"

namespace {

using scope_test::ScopeTest;

class ScopeRenames : public ScopeTest {};

} // namespace

TEST_F(ScopeRenames, ReplaceSymbolRightSidesOnlyKeepsTheAssignedName)
{
    Line("old = 1");
    Line("new = 2");
    Line("x = old + 1");
    ZCalcSymbol* oldSymbol = scope->FindSymbol("old");
    ZCalcSymbol* newSymbol = scope->FindSymbol("new");

    EXPECT_EQ(scope->ReplaceSymbol(oldSymbol, newSymbol, false, true), 1);
    EXPECT_EQ(Text(2), "x=new+1");
    EXPECT_EQ(Name(2), "x");
    // The line that assigns old keeps doing so when only right sides change.
    EXPECT_EQ(Name(0), "old");
    EXPECT_DOUBLE_EQ(scope->GetScopedExpression(2)->ConstantValue(), 2.0);
}

TEST_F(ScopeRenames, ReplaceSymbolMovesTheAssignmentToo)
{
    Line("old = 1");
    Line("x = old + 1");
    ZCalcSymbol* oldSymbol = scope->FindSymbol("old");
    ZCalcSymbol* newSymbol = scope->FindOrCreateSymbol("fresh");
    EXPECT_EQ(scope->ReplaceSymbol(oldSymbol, newSymbol, false, false), 1);
    EXPECT_EQ(Name(0), "fresh");
    EXPECT_EQ(Text(1), "x=fresh+1");
}

TEST_F(ScopeRenames, PlainLineListHoldsTheNewSymbolOnce)
{
    Line("p = 1");
    Line("q = 2");
    Line("p + q");
    ZCalcSymbol* p = scope->FindSymbol("p");
    ZCalcSymbol* q = scope->FindSymbol("q");
    EXPECT_EQ(scope->ReplaceSymbol(p, q, false, false), 1);
    EXPECT_EQ(Text(2), "q+q");
    int entries = 0;
    for (const ZCalcSymbolCell* cell = scope->ExpressionAt(2)->Dependencies(); cell;
         cell = cell->next) {
        EXPECT_EQ(cell->symbol, q);
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(ScopeRenames, EmptyStackRefusesPopAndRestore)
{
    EXPECT_FALSE(scope->PopReplacement());
    EXPECT_FALSE(scope->RestoreReplacement(nullptr, nullptr));
    EXPECT_FALSE(scope->MatchesReplacement(scope->FindOrCreateSymbol("B"), "A"));
}

TEST_F(ScopeRenames, RenameCapturingAnUndefinedNameCanBeTakenBack)
{
    AddSensor("S");
    Line("A = 2*[S]");
    Line("k = 1");
    Line("y = B + 1");
    const QUuid source = Identity(0);
    ZData::IDataSource* calculated = Source(source);
    ASSERT_NE(calculated, nullptr);
    ASSERT_EQ(scope->FindSymbol("B")->kind, ZCalcSymbolKind::Undefined);

    calculated->SetLongName("B");
    ASSERT_EQ(scope->ReplacementCount(), 1);
    ZCalcSymbol* taken = scope->FindSymbol("B");
    EXPECT_TRUE(scope->MatchesReplacement(taken, "A"));
    EXPECT_FALSE(scope->MatchesReplacement(taken, "C"));

    calculated->SetLongName("A");
    EXPECT_EQ(scope->ReplacementCount(), 0);
    EXPECT_EQ(Text(2), "y=B+1");
    EXPECT_EQ(Name(0), "A");
}

TEST_F(ScopeRenames, ReferencesMoveToAReplacingSource)
{
    const QUuid a = AddSensor("A");
    const QUuid b = AddSensor("B");
    Line("y = 2*[A]");
    Line("z = 3");
    ZCalcDataSourceManager* binder = parser->Registry()->DataSources();
    ZCalcSymbol* first = binder->FindSymbolBySource(a);
    ZCalcSymbol* second = binder->FindSymbolBySource(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    EXPECT_TRUE(scope->MoveReferencesTo(first, second));
    EXPECT_EQ(Text(0), "y=2*[B]");
    std::vector<ZCalcSourceInput> inputs;
    scope->ExpressionAt(0)->CopyInputs(inputs);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].sourceId, b);
    // Nothing uses A any more.
    EXPECT_FALSE(scope->MoveReferencesTo(first, second));
}
