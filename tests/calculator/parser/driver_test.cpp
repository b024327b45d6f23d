#include "tests/calculator/parser/calc_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using calc_test::BindSource;
using calc_test::CalcParserTest;

} // namespace

TEST_F(CalcParserTest, AssignmentToAGlobalNameMovesIntoTheCurrentScope)
{
    EXPECT_EQ(ParseLine("π = 3"), 0);
    ZCalcSymbol* local = UserSymbol("π");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(parser.GetExpression()->Root()->first.symbol, local);
    EXPECT_TRUE(parser.GetExpressionStatus().flags & 0x1000000);
    // The constant of scope 2 is untouched.
    EXPECT_EQ(parser.GetScope(2)->Symbols().Find("π")->kind, ZCalcSymbolKind::Constant);
}

TEST_F(CalcParserTest, AssignmentToADataSourceNameTargetsTheNameInTheScope)
{
    BindSource(parser, "[a]", ZCalcSymbolKind::Sensor);
    EXPECT_EQ(ParseLine("a = 3"), 0);
    ZCalcSymbol* local = UserSymbol("a");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(parser.GetExpression()->Root()->first.symbol, local);
    EXPECT_FALSE(parser.GetExpressionStatus().flags & 0x1000000);
}

TEST_F(CalcParserTest, IsolatedAssignmentLeavesTheTargetUntilApplied)
{
    ZCalcSymbol* x = parser.Registry()->FindOrCreateInScope("x", 1);
    EXPECT_EQ(ParseLine("x = 3", true), 0);
    const ASTNode* root = parser.GetExpression()->Root();
    ASSERT_NE(root->first.symbol, x);
    EXPECT_EQ(root->first.symbol->kind, ZCalcSymbolKind::Constant);
    EXPECT_EQ(x->kind, ZCalcSymbolKind::Undefined);
    EXPECT_EQ(parser.GetAssignedSymbol(true), x);
    parser.ApplyIsolatedAssignment(true);
    EXPECT_EQ(x->kind, ZCalcSymbolKind::Constant);
    EXPECT_EQ(root->first.symbol, x);
}

TEST_F(CalcParserTest, ExtractCallArgument)
{
    QString text;
    QString definition;
    ParseLine("y = sqrt(x+1)");
    EXPECT_EQ(parser.ExtractCallArgument(19, "u", &text, &definition), 0); // pow takes two
    EXPECT_EQ(parser.ExtractCallArgument(25, "u", &text, &definition), 4);
    EXPECT_EQ(text, QStringLiteral("y=x+1"));
    ParseLine("2*sqrt(x+1)");
    EXPECT_EQ(parser.ExtractCallArgument(25, "u", &text, &definition), 6);
    EXPECT_EQ(text, QStringLiteral("2*u"));
    EXPECT_EQ(definition, QStringLiteral("u=x+1"));
    EXPECT_EQ(Tree(), "Multiply(2,FunctionCall(sqrt,Add(x,1)))");
    ParseLine("sqrt(x)+sqrt(y)");
    EXPECT_EQ(parser.ExtractCallArgument(25, "u", &text, &definition), 3);
    ParseLine("x+1");
    EXPECT_EQ(parser.ExtractCallArgument(25, "u", &text, &definition), 2);
    parser.Reset();
    EXPECT_EQ(parser.ExtractCallArgument(25, "u", &text, &definition), 1);
}

TEST_F(CalcParserTest, FunctionNamesIgnoreLetterCase)
{
    EXPECT_EQ(ParseLine("SIN(x)"), 1); // x is undefined
    const ZCalcSymbol* sin = parser.GetExpression()->Root()->first.symbol;
    EXPECT_EQ(sin->functionId, 11);
    EXPECT_NE(parser.FunctionSymbols().Find("SIN"), nullptr);
    parser.SetFunctionDisabled(11, true);
    EXPECT_EQ(parser.LookupFunctionName("sin"), nullptr);
}

TEST_F(CalcParserTest, LongNamesResolveWhole)
{
    const std::string name(300, 'q');
    EXPECT_EQ(ParseLine(name + " = 2"), 0);
    EXPECT_NE(UserSymbol(name), nullptr);
    // A 300-byte name that differs from a function only in letter case is still that function.
    const std::string upper = "SIN" + std::string(297, 'X');
    EXPECT_EQ(parser.LookupFunctionName(upper), nullptr);
    parser.RegisterFunctionSymbol(std::string(300, 'f'), 11, 1, 0);
    EXPECT_NE(parser.LookupFunctionName(std::string(300, 'F')), nullptr);
    // A bracketed name of 300 bytes in the edit scope.
    parser.Registry()->CreateScope(5);
    parser.Registry()->FindOrCreateInScope(name, 5)->kind = ZCalcSymbolKind::Constant;
    parser.SetCurrentScope(5);
    EXPECT_EQ(ParseLine("[" + name + "] + 1"), 0);
}

TEST_F(CalcParserTest, ParseWithoutResetReplacesOnlyWhatTheDriverOwns)
{
    const int before = ZCalcExpression::LiveCount();
    parser.Reset();
    parser.ParseUtf8("1+2");
    parser.ParseUtf8("3+4");
    parser.ParseUtf8("// only a comment");
    EXPECT_EQ(ZCalcExpression::LiveCount(), before + 1);
    EXPECT_EQ(parser.GetRootKind(), ASTKind::ExpressionString);

    parser.ParseUtf8("5+6");
    std::unique_ptr<ZCalcExpression> taken(parser.TakeExpression());
    parser.ParseUtf8("7+8");
    parser.Reset();
    // The expression a container took over is still whole.
    EXPECT_EQ(calc_test::Describe(taken->Root()), "Add(5,6)");
    EXPECT_EQ(ZCalcExpression::LiveCount(), before + 1);
}

TEST_F(CalcParserTest, NegCallsBecomeSigns)
{
    ZCalcParser withNeg;
    calc_test::SetUpDriver(withNeg, false);
    withNeg.Reset();
    withNeg.ParseUtf8("2neg(x)");
    EXPECT_TRUE(withNeg.RewriteNegCalls());
    EXPECT_EQ(calc_test::Describe(withNeg.GetExpression()->Root()),
              "ImplicitMultiply(2,Parentheses(UnaryMinus(x)))");
    // With "neg" disabled the name is an ordinary name.
    ParseLine("neg(x)");
    EXPECT_NE(parser.GetRootKind(), ASTKind::FunctionCall);
}

TEST_F(CalcParserTest, EmptyAssignmentAndUndefinedNames)
{
    EXPECT_TRUE(parser.MakeEmptyAssignment("z", true));
    EXPECT_EQ(parser.GetExpressionStatus().statusCode, ZCalcStatus::EmptyAssignment);
    EXPECT_TRUE(parser.GetExpressionStatus().flags & 0x80);
    EXPECT_EQ(parser.GetRootKind(), ASTKind::BadAssignment);

    ParseLine("y = u + v");
    QStringList names;
    EXPECT_TRUE(parser.GetUndefinedNames(names, 1));
    EXPECT_EQ(names, QStringList({"u", "v"}));
}

TEST_F(CalcParserTest, SplitAssignment)
{
    QString text = QStringLiteral("a b = 1");
    QString name;
    int32_t quoteClass = -1;
    EXPECT_TRUE(parser.SplitAssignment(text, name, &quoteClass));
    EXPECT_EQ(text, QStringLiteral("\"a b\"= 1"));
    EXPECT_EQ(name, QStringLiteral("\"a b\""));
    EXPECT_EQ(quoteClass, 1);
    text = QStringLiteral("[a] = 1");
    EXPECT_FALSE(parser.SplitAssignment(text, name, &quoteClass));
}

TEST_F(CalcParserTest, CircularDefinitionsThroughOtherNames)
{
    EXPECT_EQ(ParseLine("b = a + 1"), 1);
    EXPECT_EQ(ParseLine("c = b * 2"), 1); // b is bound: its definition failed to define it
    EXPECT_EQ(ParseLine("a = c"), ZCalcStatus::CircularReference);
}

TEST_F(CalcParserTest, ErrorRangeNeverPointsBeforeTheText)
{
    parser.Reset();
    testing::internal::CaptureStderr();
    parser.ReportError(0, 0, 0, 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(parser.ErrorBeginColumn(), 0);
    EXPECT_EQ(parser.ErrorEndColumn(), 0);
}

TEST_F(CalcParserTest, FunctionAliases)
{
    EXPECT_TRUE(parser.AddFunctionAliases("sum", {0x0c0a, 0x0407}, {"suma", "summe"}));
    EXPECT_FALSE(parser.AddFunctionAlias("sum", 0, "suma")); // already there
    EXPECT_FALSE(parser.AddFunctionAlias("nosuchfunction", 0, "x"));
    ASSERT_NE(parser.LookupFunctionName("suma"), nullptr);
    EXPECT_EQ(parser.LookupFunctionName("suma")->functionId, 39);
    EXPECT_EQ(parser.LookupFunctionName("suma")->languageId, 0x0c0a);
    EXPECT_EQ(parser.LookupFunctionName("suma")->arity, 1);
    EXPECT_FALSE(parser.RemoveLocalizedAlias("sum", "suma"));
    EXPECT_EQ(parser.LookupFunctionName("suma"), nullptr);
    EXPECT_TRUE(parser.RemoveLocalizedAliases("sum", {"sum", "summe"}));
    EXPECT_NE(parser.LookupFunctionName("sum"), nullptr);
    EXPECT_FALSE(parser.RemoveFunctionAlias("sum", 11));
    EXPECT_TRUE(parser.RemoveFunctionAlias("sum", 39));
    EXPECT_EQ(parser.FunctionSymbols().Find("sum"), nullptr);
}

TEST_F(CalcParserTest, GreekLetterNamesAndSubscripts)
{
    EXPECT_EQ(ParseLine("Alpha + x_2"), 1);
    EXPECT_EQ(Tree(), "Add(Α,x₂)");
    EXPECT_NE(UserSymbol("Α"), nullptr);
    EXPECT_EQ(ParseLine("\"my value\" = 3"), 0);
    ZCalcSymbol* quoted = UserSymbol("my value");
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->quoteClass, 1);
}

TEST_F(CalcParserTest, ListingOfSymbols)
{
    ZCalcSymbolTable& table = parser.GetScope(2)->Symbols();
    testing::internal::CaptureStdout();
    EXPECT_EQ(table.ListSymbols(0), 2);
    const std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_NE(listing.find("Inside listSymbols; find up to 2 symbols\n"), std::string::npos);
    EXPECT_NE(listing.find("( stype = 2, ftype = 0, value = 2.718282 ) ref:\n"), std::string::npos)
        << listing;
}

TEST_F(CalcParserTest, BracketedTargetOfAFailedLineIsTheNameInTheScope)
{
    // "[a]" is a reference, not a name, so the line fails; the failed assignment keeps the name
    // without its brackets, in the user's scope.
    BindSource(parser, "[a]", ZCalcSymbolKind::Sensor);
    ParseLine("[a] = 3");
    ASSERT_EQ(parser.GetRootKind(), ASTKind::BadAssignment);
    EXPECT_EQ(parser.GetExpression()->Root()->first.symbol, UserSymbol("a"));
    EXPECT_STREQ(parser.GetExpression()->Root()->second.node->first.text, "3");
}

TEST_F(CalcParserTest, InfixText)
{
    QString text;
    parser.Reset();
    EXPECT_EQ(parser.GetInfixText(&text), -1);
    ParseLine("y = (a+b)*c");
    // The typed spacing comes back; the target and "=" carry the left-to-right mark.
    EXPECT_EQ(parser.GetInfixText(&text), 12);
    EXPECT_EQ(text, QString::fromUtf8("\u200Ey\u200E= (a+b)*c"));
}

// A parse without a reset after a failed one starts without the old error: the rejected
// definition is reported as its own error and frees the nodes it built (the leak checker of
// the test run fails the program otherwise).
TEST_F(CalcParserTest, ParseAfterAFailedParseStartsWithoutItsError)
{
    ParseLine("1+");
    ASSERT_TRUE(parser.InError());
    parser.ParseUtf8("{f(a)} = x + y;");
    EXPECT_TRUE(parser.InError());
    EXPECT_FALSE(IsValidStatus(parser.GetExpressionStatus().statusCode));
    ParseLine("{f(a)} = x + y;");
    const int32_t afterReset = parser.GetExpressionStatus().statusCode;
    parser.ParseUtf8("1+");
    parser.ParseUtf8("{f(a)} = x + y;");
    EXPECT_EQ(parser.GetExpressionStatus().statusCode, afterReset);
}
