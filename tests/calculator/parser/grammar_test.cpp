#include "tests/calculator/parser/calc_fixture.h"

#include "calculator/tree/infix_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using calc_test::CalcParserTest;

struct TreeCase {
    const char* text;
    const char* tree;
};

} // namespace

TEST_F(CalcParserTest, GroupingTable)
{
    const TreeCase cases[] = {
        {"a>b+c", "Add(Greater(a,b),c)"},
        {"a+b>c", "Greater(Add(a,b),c)"},
        {"a<>b", "NotEqual(a,b)"},
        {"a*b*c", "Multiply(a,Multiply(b,c))"},
        {"a*b/c", "Multiply(a,Divide(b,c))"},
        {"a/b*c", "Multiply(Divide(a,b),c)"},
        {"a/b/c", "Divide(Divide(a,b),c)"},
        {"a/b c", "Multiply(Divide(a,b),c)"},
        {"a*b+c", "Add(Multiply(a,b),c)"},
        {"a*b c", "Multiply(a,ImplicitMultiply(b,c))"},
        {"x^2 y + z", "Multiply(Power(x,2),Add(y,z))"},
        {"x² y + z", "Add(ImplicitMultiply(SuperscriptPower(x,2),y),z)"},
        {"x^2*y + z", "Add(Multiply(Power(x,2),y),z)"},
        {"(a)² y + z", "Multiply(SuperscriptPower(Parentheses(a),2),Add(y,z))"},
        {"-a^b", "UnaryMinus(Power(a,b))"},
        {"a^-b", "Power(a,UnaryMinus(b))"},
        {"-a*b", "UnaryMinus(Multiply(a,b))"},
        {"-a b", "UnaryMinus(ImplicitMultiply(a,b))"},
        {"-a+b", "Add(UnaryMinus(a),b)"},
        {"a/b^c", "Divide(a,Power(b,c))"},
        {"a/-b^c", "Divide(a,Power(UnaryMinus(b),c))"},
        {"-5", "-5"},
        {"-0", "UnaryMinus(0)"},
        {"-2*3", "Multiply(-2,3)"},
        {"-2x", "ImplicitMultiply(-2,x)"},
        {"-x", "UnaryMinus(x)"},
        {"2x", "ImplicitMultiply(2,x)"},
        {"2x+1", "Add(ImplicitMultiply(2,x),1)"},
        {"2 a*b", "ImplicitMultiply(2,Multiply(a,b))"},
        {"a b c", "ImplicitMultiply(a,ImplicitMultiply(b,c))"},
        {"2(a)", "ImplicitMultiply(2,Parentheses(a))"},
        {"sin(x)²", "SuperscriptPower(FunctionCall(sin,x),2)"},
        {"max(a;b;c)", "FunctionCall(max,ArgumentList(a,ArgumentList(b,c)))"},
        {"max(,b)", "FunctionCall(max,ArgumentList(Empty,b))"},
        {"max(a,)", "FunctionCall(max,ArgumentList(a,Empty))"},
        {"max(,)", "FunctionCall(max,ArgumentList(Empty,Empty))"},
        {"max(a,,b)", "FunctionCall(max,ArgumentList(a,ArgumentList(Empty,b)))"},
        {"random()", "FunctionCall(random)"},
        {"{0 .. 1; 10}", "ModelRange(ValueRange(0,1),10)"},
        {"{-∞ .. 0; ℝ}", "ModelRange(ValueRange(Infinity -∞,0),none)"},
        {"{0 .. 2π; +π/4}", "ModelRange(ValueRange(0,ImplicitMultiply(2,π)),UnaryPlus(Divide(π,4)))"},
        {"a = {0 .. 1; 0.5}", "Assignment(a,ModelRange(ValueRange(0,1),0.5))"},
        {"y = 2x", "Assignment(y,ImplicitMultiply(2,x))"},
        {"SIN(x)", "FunctionCall(SIN,x)"},
    };
    for (const TreeCase& c : cases) {
        ParseLine(c.text);
        EXPECT_EQ(Tree(), c.tree) << c.text;
    }
}

TEST_F(CalcParserTest, RejectedLines)
{
    // Each fails in the grammar; the line stays as an error line with its text.
    for (const char* text : {"a^b^c", "a*b^c^d", "sin x", "a = b = c", "(a=b)", "--a", "+a", "1\n2",
                             "{f(a, b) x", "{f(a} = x;"}) {
        const int32_t code = ParseLine(text);
        EXPECT_FALSE(IsValidStatus(code)) << text << " " << Tree();
        const uint32_t kind = parser.GetRootKind();
        EXPECT_TRUE(kind == ASTKind::ExpressionString || kind == ASTKind::BadAssignment) << text;
    }
}

TEST_F(CalcParserTest, SyntaxErrorIsWrittenWithItsLocation)
{
    testing::internal::CaptureStderr();
    const int before = ZCalcParser::ErrorLineCounter();
    ParseLine("sin abc");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("error at stdin:1.5-7: syntax error"), std::string::npos) << errors;
    EXPECT_NE(errors.find(std::to_string(before) + ": error: Detected error between 1,5 and 1,8"),
              std::string::npos)
        << errors;
    EXPECT_EQ(parser.ErrorBeginColumn(), 4);
}

TEST_F(CalcParserTest, LineCounterGrowsByOnePerGrammarRun)
{
    const int before = ZCalcParser::ErrorLineCounter();
    ParseLine("1+2");
    EXPECT_EQ(ZCalcParser::ErrorLineCounter(), before + 1);
    ParseLine("x = 3");
    EXPECT_EQ(ZCalcParser::ErrorLineCounter(), before + 2);
}

TEST_F(CalcParserTest, NestingIsCappedAndFlatChainsAreNot)
{
    // As many operands as a line's tokens allow.
    constexpr int kLong = ZCalcParser::kMaxTokens / 2 - 2;
    constexpr int kDeep = 100000;
    struct Case {
        std::string text;
        bool valid;
    };
    std::string product = "1";
    std::string sum = "1";
    std::string arguments = "max(1";
    for (int i = 1; i < kLong; ++i) {
        product += "*1";
        sum += "+1";
        arguments += ",1";
    }
    arguments += ")";
    std::string signs;
    for (int i = 0; i < kDeep; ++i)
        signs += "-(";
    const Case cases[] = {
        {std::string(kDeep, '('), false},
        {signs + "1", false},
        {product, true},
        {sum, true},
        {arguments, false}, // max takes one argument: 7, but it must parse and check
    };
    for (const Case& c : cases) {
        const int32_t code = ParseLine(c.text);
        EXPECT_EQ(IsValidStatus(code), c.valid) << c.text.substr(0, 20);
        ZCalcExpression* expression = parser.GetExpression();
        ASSERT_NE(expression, nullptr);
        EXPECT_LE(NestingDepth(expression->Root()), ZCalcParser::kMaxNesting);
    }
    ParseLine(product);
    EXPECT_EQ(InfixText(parser.GetExpression()->Root()), product);
    ParseLine(arguments);
    EXPECT_EQ(parser.GetExpressionStatus().statusCode, ZCalcStatus::WrongArgumentCount);
    EXPECT_EQ(CountArguments(parser.GetExpression()->Root()), kLong);
}

// Every step after the parse (the check, the printers, MathML) grows with the line: a line of
// more tokens than the cap is a syntax error at the token past it, and keeps its text.
TEST_F(CalcParserTest, LinesOfMoreTokensThanTheCapAreRefusedAtTheTokenPastIt)
{
    for (const char* operand : {"1/2 ", "2*", "[x]+", "2\u00b2"}) {
        SCOPED_TRACE(operand);
        calc_test::BindSource(parser, "[x]", ZCalcSymbolKind::Sensor);
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += operand;
        text += "1";
        EXPECT_FALSE(IsValidStatus(ParseLine(text)));
        EXPECT_EQ(parser.GetRootKind(), ASTKind::ExpressionString);
        EXPECT_STREQ(parser.GetExpression()->Root()->first.text, text.c_str());
        EXPECT_LT(parser.ErrorBeginColumn(), int(text.size()) / 5);
    }
}

TEST_F(CalcParserTest, NestingAtTheCapParsesAndOneMoreIsRefusedAtThatToken)
{
    const int depth = ZCalcParser::kMaxNesting;
    const std::string inside = std::string(std::size_t(depth), '(') + "1" +
                               std::string(std::size_t(depth), ')');
    EXPECT_EQ(ParseLine(inside), 0);
    const std::string deeper = "(" + inside + ")";
    EXPECT_FALSE(IsValidStatus(ParseLine(deeper)));
    // The syntax error stands at the parenthesis that went too deep.
    EXPECT_EQ(parser.GetRootKind(), ASTKind::ExpressionString);
    EXPECT_STREQ(parser.GetExpression()->Root()->first.text, deeper.c_str());
    EXPECT_EQ(parser.ErrorBeginColumn(), depth);
}
