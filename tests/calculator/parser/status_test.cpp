#include "calculator/parser/scanner.h"
#include "tests/calculator/parser/calc_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using calc_test::BindSource;
using calc_test::CalcParserTest;

class CalcStatusTest : public CalcParserTest {
protected:
    void SetUp() override
    {
        CalcParserTest::SetUp();
        BindSource(parser, "[x]", ZCalcSymbolKind::Sensor);
        BindSource(parser, "[y]", ZCalcSymbolKind::Sensor);
        BindSource(parser, "[t]", ZCalcSymbolKind::Time);
    }
};

struct StatusCase {
    const char* text;
    bool decimalComma;
    int32_t code;
    uint32_t rootKind;
};

} // namespace

TEST_F(CalcStatusTest, StatusCodes)
{
    const StatusCase cases[] = {
        {"", false, 4, 0},
        {"sin abc", false, 5, ASTKind::ExpressionString},
        {"sin(1,2)", false, 7, ASTKind::FunctionCall},
        {"sin()", false, 7, ASTKind::FunctionCall},
        {"foo(1,2)", false, 6, ASTKind::ExpressionString},
        {"avg(3)", false, 10, ASTKind::FunctionCall},
        {"smooth(3,[x])", false, 14, ASTKind::FunctionCall},
        {"smooth(6,[x])", false, 14, ASTKind::FunctionCall},
        {"smooth(1000000001,[x])", false, 14, ASTKind::FunctionCall},
        {"smooth(999999,[x])", false, 0, ASTKind::TransformCall},
        {"derivative(2.0,[y],[t])", false, 13, ASTKind::FunctionCall},
        {"derivative(1e300,[y],[t])", false, 13, ASTKind::FunctionCall},
        {"avgfilter(3000000000,[y])", false, 13, ASTKind::FunctionCall},
        {"previous(1.5,[x])", false, 12, ASTKind::FunctionCall},
        {"previous(1e300,[x])", false, 12, ASTKind::FunctionCall},
        {"diff(2147483648,[x])", false, 12, ASTKind::FunctionCall},
        {"diff(2147483647,[x])", false, 0, ASTKind::FunctionCall},
        {"outputswitch(1)", false, 44, ASTKind::FunctionCall},
        {"outputvoltage(1)", false, 45, ASTKind::FunctionCall},
        {"1.2.3", false, 17, ASTKind::Number},
        {".e5", false, 16, ASTKind::Number},
        // "+∞" is one infinity token; with a blank the sign stands alone before a non-operand.
        {"1+∞", false, 3, ASTKind::ExpressionString},
        {"1+ ∞", false, 41, ASTKind::ExpressionString},
        {"{1 .. 10; 10}", false, 0, ASTKind::ModelRange},
        {"{1 .. 10; -1}", false, 23, ASTKind::ModelRange},
        {"{10 .. 1; +1}", false, 24, ASTKind::ModelRange},
        {"{1 .. 1; +1}", false, 25, ASTKind::ModelRange},
        {"{1 .. 10; 2.5}", false, 22, ASTKind::ModelRange},
        {"{1° .. 10; 5}", false, 28, ASTKind::ModelRange},
        {"a = a + 1", false, 20, ASTKind::Assignment},
        {"a = b = c", false, 18, ASTKind::BadAssignment},
        {"x =", false, 2, ASTKind::BadAssignment},
        {"x = 2 +", false, 41, ASTKind::BadAssignment},
        {"(1+2", false, 34, ASTKind::ExpressionString},
        {"1+2)", false, 35, ASTKind::ExpressionString},
        {"2**3", false, 41, ASTKind::ExpressionString},
        {"*3", false, 40, ASTKind::ExpressionString},
        {"1 @ 2", false, 32, ASTKind::ExpressionString},
        {"y = {1 .. 5 ; 1} + 2", false, 29, ASTKind::BadAssignment},
        {"mod(7, 3)", true, 7, ASTKind::FunctionCall},
        {"mod(7; 3)", true, 0, ASTKind::FunctionCall},
        {"// note", false, 3, ASTKind::ExpressionString},
        {"[a", false, 31, ASTKind::ExpressionString},
        {"\"a", false, 30, ASTKind::ExpressionString},
        {"3 + 4", false, 0, ASTKind::Add},
        {"undefinedname + 1", false, 1, ASTKind::Add},
    };
    for (const StatusCase& c : cases) {
        parser.SetDecimalComma(c.decimalComma);
        EXPECT_EQ(ParseLine(c.text), c.code) << c.text << " " << Tree();
        EXPECT_EQ(parser.GetRootKind(), c.rootKind) << c.text;
    }
}

TEST_F(CalcStatusTest, StatusDetails)
{
    ParseLine("foo(1,2)");
    EXPECT_EQ(parser.GetExpressionStatus().unknownCharacter, QStringLiteral("foo"));
    ZCalcSymbol* foo = UserSymbol("foo");
    ASSERT_NE(foo, nullptr);
    EXPECT_FALSE(parser.IsUndefinedSymbol(foo));

    ParseLine("smooth(5,[x])");
    ExpressionStatus status = parser.GetExpressionStatus();
    EXPECT_EQ(status.statusCode, 0);
    EXPECT_EQ(status.smoothSpan, 5);
    EXPECT_TRUE(status.flags & 0x800);

    ParseLine("derivative(3,[y],[t])");
    status = parser.GetExpressionStatus();
    EXPECT_EQ(status.flags & 0x32000, 0x30000u);
    EXPECT_EQ(status.lookBack, 1);
    EXPECT_EQ(status.derivativeHalfSpan, 1);

    ParseLine("derivative(2,[y],[t])");
    EXPECT_TRUE(parser.GetExpressionStatus().flags & 0x2000);

    ParseLine("previous(4,[x])");
    EXPECT_EQ(parser.GetExpressionStatus().lookBack, 4);

    ParseLine("{1 .. ∞; ℝ}");
    EXPECT_EQ(parser.GetExpressionStatus().flags & 0x32, 0x32u);

    ParseLine("sin(30°)");
    EXPECT_FALSE(parser.GetExpressionStatus().flags & 0x8);
    ParseLine("sin(30)");
    EXPECT_TRUE(parser.GetExpressionStatus().flags & 0x8);
    ParseLine("sin([x])");
    EXPECT_EQ(parser.GetExpressionStatus().expressionClass, 2);

    ParseLine("sin(1,2)");
    EXPECT_EQ(parser.GetExpressionStatus().unknownCharacter, QString(QChar(11)));

    ParseLine("a = 2");
    EXPECT_EQ(parser.GetExpressionStatus().expressionClass, 4);
    EXPECT_EQ(UserSymbol("a")->kind, ZCalcSymbolKind::Constant);
}

TEST_F(CalcStatusTest, UnknownCharacters)
{
    // A two-byte character that no rule takes is one unknown character of two bytes.
    ParseLine("1 ¬ 2");
    EXPECT_EQ(parser.GetExpressionStatus().statusCode, 32);
    EXPECT_EQ(parser.GetExpressionStatus().unknownCharacter, QString::fromUtf8("¬"));
    // Only the first unknown character of a line is kept.
    ParseLine("1 @ 2 # 3");
    EXPECT_EQ(parser.GetExpressionStatus().unknownCharacter, QStringLiteral("@"));
}

// The scanner reports an unknown character that no rule takes byte by byte, each report one
// byte wider; the driver puts the bytes together. A reset leaves no half character behind for
// the next line to complete.
TEST_F(CalcStatusTest, ResetDropsAHalfReportedCharacter)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset between" : "one line");
        parser.Reset();
        parser.ReportScannerError(ZCalcStatus::UnknownCharacter, "\xc3", 1, 0, 1, 1);
        if (reset)
            parser.Reset();
        parser.ReportScannerError(ZCalcStatus::UnknownCharacter, "\xa9", 1, 0, 1, 2);
        EXPECT_EQ(parser.GetStatusCode(), ZCalcStatus::UnknownCharacter);
        if (reset)
            EXPECT_EQ(parser.GetStatus().unknownCharacter, QString(QChar(0xFFFD)));
        else
            EXPECT_EQ(parser.GetStatus().unknownCharacter, QString::fromUtf8("é"));
    }
}

TEST_F(CalcStatusTest, ErrorRanges)
{
    ParseLine("(1+2");
    EXPECT_EQ(parser.ErrorBeginColumn(), 0);
    EXPECT_EQ(parser.ErrorEndColumn(), 1);
    ParseLine("1+2)");
    EXPECT_EQ(parser.ErrorBeginColumn(), 3);
    // Columns of the text as parsed: blanks around the assigned name are dropped first.
    ParseLine("y = {1 .. 5 ; 1} + 2");
    EXPECT_EQ(parser.ErrorBeginColumn(), 16);
    EXPECT_EQ(parser.ErrorEndColumn(), 19);
}

TEST_F(CalcStatusTest, FailedLinesKeepTheirText)
{
    ParseLine("x = 2 +");
    ASSERT_EQ(parser.GetRootKind(), ASTKind::BadAssignment);
    const ASTNode* root = parser.GetExpression()->Root();
    EXPECT_EQ(root->first.symbol->name, "x");
    EXPECT_STREQ(root->second.node->first.text, "2 +");
    EXPECT_EQ(root->mark, ASTMark::Error);

    ParseLine("x =");
    EXPECT_EQ(parser.GetExpression()->Root()->mark, ASTMark::Flagged);

    ParseLine("a(b) = 3");
    EXPECT_EQ(parser.GetExpressionStatus().statusCode, 0);
    ASSERT_EQ(parser.GetRootKind(), ASTKind::Assignment);
    EXPECT_EQ(parser.GetExpression()->Root()->first.symbol->name, "a(b)");
}

TEST_F(CalcStatusTest, ScannerErrorsInsideAStatementLeaveItsNodesAlone)
{
    // The scanner reports the unknown bytes while the grammar still holds "-2" and "*".
    EXPECT_EQ(ParseLine("-2*\xb4\xb4 3 + 1"), ZCalcStatus::UnknownCharacter);
    EXPECT_EQ(ParseLine("(1 + \xb4) * 2"), ZCalcStatus::UnknownCharacter);
    EXPECT_EQ(ParseLine("max(1, 2 @, 3)"), ZCalcStatus::UnknownCharacter);
    EXPECT_EQ(ParseLine("1+2"), 0);
}
