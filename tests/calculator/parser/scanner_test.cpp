#include "calculator/parser/scanner.h"
#include "tests/calculator/parser/calc_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using calc_test::CalcParserTest;

std::string TokenName(int kind)
{
    switch (kind) {
    case ZCalcToken::Number:
        return "NUMBER";
    case ZCalcToken::DegreeNumber:
        return "DEGREE";
    case ZCalcToken::Superscript:
        return "SUPERSCRIPT";
    case ZCalcToken::Infinity:
        return "INFINITY";
    case ZCalcToken::Name:
        return "NAME";
    case ZCalcToken::Function:
        return "FUNCTION";
    case ZCalcToken::Measurement:
        return "MEASUREMENT";
    case ZCalcToken::LParen:
        return "(";
    case ZCalcToken::RParen:
        return ")";
    case ZCalcToken::Newline:
        return "NEWLINE";
    case ZCalcToken::UnaryMinus:
        return "UNARY_MINUS";
    case ZCalcToken::UnaryPlus:
        return "UNARY_PLUS";
    case ZCalcToken::Minus:
        return "MINUS";
    case ZCalcToken::Plus:
        return "PLUS";
    case ZCalcToken::Comma:
        return "COMMA";
    case ZCalcToken::Semicolon:
        return "SEMICOLON";
    case ZCalcToken::RangeDots:
        return "DOTS";
    case ZCalcToken::Reals:
        return "REALS";
    case ZCalcToken::Compare:
        return "COMPARE";
    default:
        return std::to_string(kind);
    }
}

struct ScanResult {
    std::string tokens;
    int errorReports = 0;
};

class CalcScannerTest : public CalcParserTest {
protected:
    ScanResult Scan(const std::string& text)
    {
        parser.Reset();
        ScanResult result;
        testing::internal::CaptureStderr();
        {
            ZCalcScanner scanner(parser, text);
            ZCalcLocation location;
            for (;;) {
                ZCalcTokenValue value;
                const int kind = scanner.Next(value, location);
                if (kind == ZCalcToken::End)
                    break;
                if (!result.tokens.empty())
                    result.tokens += " | ";
                result.tokens += TokenName(kind);
                std::string shown = value.text;
                if (value.symbol)
                    shown = value.symbol->name;
                if (value.request)
                    shown = value.request->symbol ? value.request->symbol->name : value.request->text;
                if (!shown.empty())
                    result.tokens += " " + shown;
            }
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string report = ": error: Detected error";
        for (std::size_t at = errors.find(report); at != std::string::npos;
             at = errors.find(report, at + 1))
            ++result.errorReports;
        return result;
    }
};

struct ScanCase {
    const char* text;
    bool decimalComma;
    const char* tokens;
    int errorReports;
};

} // namespace

TEST_F(CalcScannerTest, TokenStreams)
{
    const ScanCase cases[] = {
        {"x²", false, "NAME x | SUPERSCRIPT 2", 0},
        {"x⁻¹", false, "NAME x | SUPERSCRIPT -1", 0},
        {"¹²³", false, "SUPERSCRIPT 123", 0},
        {"⁻", false, "", 3},
        {"2x", false, "NUMBER 2 | NAME x", 0},
        {"2e3", false, "NUMBER 2e3", 0},
        {"2e", false, "NUMBER 2 | NAME e", 0},
        {"1e5e5", false, "NUMBER 1e5 | NAME e5", 0},
        {"45°", false, "DEGREE 45°", 0},
        {"45 °", false, "NUMBER 45 | NAME °", 0},
        {"1.5°F", false, "DEGREE 1.5° | NAME F", 0},
        {"-∞", false, "INFINITY -∞", 0},
        {"- ∞", false, "UNARY_MINUS | INFINITY ∞", 0},
        {"a.b", false, "NAME a.b", 0},
        {"x_1", false, "NAME x₁", 0},
        {"é1", false, "NAME é1", 0},
        {"_x", false, "NAME x", 1},
        {"[Wave length (nm)]", false, "MEASUREMENT [Wave length (nm)]", 0},
        {"[a\n", false, "NEWLINE", 1},
        // Both bytes are reported; the driver keeps the first unknown character of a line only.
        {"[]", false, "", 1},
        {"\"a b\"", false, "NAME a b", 0},
        {"a // note\n", false, "NAME a | NEWLINE", 0},
        {"f(1;2)", true, "NAME f | ( | NUMBER 1 | SEMICOLON | NUMBER 2 | )", 0},
        {"f(1, 2)", true, "NAME f | ( | NUMBER 1, | NUMBER 2 | )", 0},
        {"1,5", true, "NUMBER 1,5", 0},
        {"1.5", true, "NUMBER 1 | NUMBER 5", 1},
        {"1,5", false, "NUMBER 1 | COMMA | NUMBER 5", 0},
        {"1..2", false, "NUMBER 1..2", 0},
        {"1 .. 2", false, "NUMBER 1 | DOTS | NUMBER 2", 0},
        {"ℝ", false, "REALS", 0},
        {"ℝx", false, "NAME ℝx", 0},
        {"١٢", false, "NUMBER ١٢", 0},
        {"２x", false, "NAME ２x", 0},
        {"1 @ 2", false, "NUMBER 1 | NUMBER 2", 1},
        {"a-b", false, "NAME a | MINUS | NAME b", 0},
        {"-a", false, "UNARY_MINUS | NAME a", 0},
        {"(-a)", false, "( | UNARY_MINUS | NAME a | )", 0},
        {"{1 .. 2; +1}", false, "271 | NUMBER 1 | DOTS | NUMBER 2 | SEMICOLON | UNARY_PLUS | NUMBER 1 | 272", 0},
        {"a ≤ b", false, "NAME a | COMPARE | NAME b", 0},
        {"sin", false, "FUNCTION sin", 0},
    };
    for (const ScanCase& c : cases) {
        parser.SetDecimalComma(c.decimalComma);
        const ScanResult result = Scan(c.text);
        EXPECT_EQ(result.tokens, c.tokens) << c.text;
        EXPECT_EQ(result.errorReports, c.errorReports) << c.text;
    }
}

TEST_F(CalcScannerTest, LoneSuperscriptMinusIsOneUnknownCharacter)
{
    Scan("⁻");
    EXPECT_EQ(parser.GetStatusCode(), ZCalcStatus::UnknownCharacter);
    EXPECT_EQ(parser.GetStatus().unknownCharacter, QString::fromUtf8("⁻"));
}

TEST_F(CalcScannerTest, OverlongMatchIsRefusedNotFatal)
{
    // A comment of a megabyte: one unknown character over the whole match, then the line end.
    const std::string text = "1 //" + std::string(1 << 20, 'c') + "\n";
    const ScanResult result = Scan(text);
    EXPECT_EQ(result.tokens, "NUMBER 1 | NEWLINE");
    EXPECT_EQ(result.errorReports, 1);
    EXPECT_EQ(parser.GetStatusCode(), ZCalcStatus::UnknownCharacter);

    // A name just at the limit is still one token.
    const std::string longest(ZCalcParser::kMaxTokenBytes, 'n');
    EXPECT_EQ(Scan(longest).tokens, "NAME " + longest);
}

TEST_F(CalcScannerTest, ManyUnclosedBracketsScanInLinearTime)
{
    // Every "[" looks for its "]": the look-ahead must not start over at each one.
    const ScanResult result = Scan(std::string(100000, '[') + "\n");
    EXPECT_EQ(result.tokens, "NEWLINE");
}

TEST_F(CalcScannerTest, TokenModeReportsCommaDegreeNumberAsOneToken)
{
    parser.SetDecimalComma(true);
    parser.Reset();
    parser.ParseUtf8("1,5° +");
    bool degree = false;
    for (const TokenRecord& token : parser.Tokens()) {
        if (token.kind == ZCalcToken::DegreeNumber) {
            degree = true;
            EXPECT_EQ(token.text, "1,5°");
            EXPECT_EQ(token.position, 0);
        }
    }
    EXPECT_TRUE(degree);
}

TEST_F(CalcScannerTest, MarkerInUserTextDoesNotLeaveTokenMode)
{
    parser.Reset();
    parser.ParseUtf8("@@@ 1 +");
    EXPECT_EQ(ParseLine("1+2"), 0);
    EXPECT_EQ(Tree(), "Add(1,2)");
}

TEST_F(CalcScannerTest, TokenScanPlacesTokensInsideTheText)
{
    parser.Reset();
    parser.ScanTokens("@ x");
    ASSERT_EQ(parser.Tokens().size(), 2u);
    EXPECT_EQ(parser.Tokens()[0].text, "@");
    EXPECT_EQ(parser.Tokens()[0].position, 0);
    EXPECT_EQ(parser.Tokens()[1].text, "x");
    EXPECT_EQ(parser.Tokens()[1].position, 2);
}
