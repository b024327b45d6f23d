#include "calculator/evaluation/evaluator.h"
#include "calculator/tree/expression_printer.h"
#include "tests/calculator/parser/calc_fixture.h"

#include <QString>

namespace expression_printer_test {

using calc_test::CalcParserTest;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

ASTNode* Num(double value, const char* text)
{
    ASTNode* node = NewNode(ASTKind::Number);
    node->first.number = value;
    node->second.text = DuplicateText(text);
    return node;
}

ASTNode* Op(uint32_t kind, ASTNode* a, ASTNode* b)
{
    ASTNode* node = NewNode(kind);
    node->first.node = a;
    node->second.node = b;
    return node;
}

QString Print(const ASTNode* root, bool rightToLeft = false)
{
    ExpressionPrinter printer(root, false);
    printer.rightToLeft = rightToLeft;
    return PrintInfix(printer);
}

using ExpressionPrinterTest = CalcParserTest;

TEST_F(ExpressionPrinterTest, TypedSpacingComesBack)
{
    calc_test::BindSource(parser, "[x]", ZCalcSymbolKind::Sensor);
    const char* lines[] = {
        "2 * ( 3+4 )", "sin( u )", "a  b", "a b", "2[x]", "2 [x]", "u²", "max(1 , 2)", "-a*b",
        "random()", "1 <> 2", "30° + 1", "sqrt(  [x] )", "f(a,,b)", "y= 2 *u",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        ParseLine(line);
        QString text;
        parser.GetInfixText(&text);
        text.remove(QChar(0x200E));
        EXPECT_EQ(text, U(line));
    }
}

TEST_F(ExpressionPrinterTest, NodesWithoutTextOrLayout)
{
    ASTNode* number = Num(3.14159, nullptr);
    EXPECT_EQ(Print(number), QStringLiteral("3.142"));
    DeleteTree(number);
    ASTNode* degrees = NewNode(ASTKind::DegreeNumber);
    degrees->first.number = 45.0;
    EXPECT_EQ(Print(degrees), U("45°"));
    DeleteTree(degrees);
    ASTNode* infinity = NewNode(ASTKind::Infinity);
    infinity->first.integer = -1;
    EXPECT_EQ(Print(infinity), U("-∞"));
    DeleteTree(infinity);

    ZCalcSymbol a;
    a.name = "a";
    ZCalcSymbol b;
    b.name = "b";
    ZCalcSymbol x;
    x.name = "[x]";
    auto ref = [](ZCalcSymbol* symbol) {
        ASTNode* node = NewNode(ASTKind::Reference);
        node->first.symbol = symbol;
        return node;
    };
    ASTNode* twoX = Op(ASTKind::ImplicitMultiply, Num(2, "2"), ref(&x));
    EXPECT_EQ(Print(twoX), QStringLiteral("2[x]"));
    DeleteTree(twoX);
    ASTNode* ab = Op(ASTKind::ImplicitMultiply, ref(&a), ref(&b));
    EXPECT_EQ(Print(ab), QStringLiteral("a b"));
    DeleteTree(ab);

    ASTNode* exponent = Op(ASTKind::SuperscriptPower, ref(&a), Num(-12, "-12"));
    EXPECT_EQ(Print(exponent), U("a⁻¹²"));
    DeleteTree(exponent);

    ASTNode* range = NewNode(ASTKind::ModelRange);
    range->first.node = Op(ASTKind::ValueRange, Num(1, "1"), Num(10, "10"));
    EXPECT_EQ(Print(range), U("{1 .. 10;ℝ}"));
    DeleteTree(range);
}

// A printed tree reads back as the same value: equal-precedence right operands of - and / and
// powers in powers keep their parentheses.
TEST_F(ExpressionPrinterTest, PrintedTextReadsBackToTheSameValue)
{
    struct Case {
        ASTNode* tree;
        const char* text;
    };
    const Case cases[] = {
        {Op(ASTKind::Subtract, Num(8, "8"), Op(ASTKind::Subtract, Num(4, "4"), Num(2, "2"))),
         "8-(4-2)"},
        {Op(ASTKind::Divide, Num(8, "8"), Op(ASTKind::Divide, Num(4, "4"), Num(2, "2"))),
         "8/(4/2)"},
        {Op(ASTKind::Power, Op(ASTKind::Power, Num(2, "2"), Num(3, "3")), Num(2, "2")),
         "(2^3)^2"},
        {Op(ASTKind::Multiply, Num(2, "2"), Op(ASTKind::Add, Num(3, "3"), Num(4, "4"))),
         "2*(3+4)"},
        {Op(ASTKind::Subtract, Op(ASTKind::Subtract, Num(8, "8"), Num(4, "4")), Num(2, "2")),
         "8-4-2"},
        {Op(ASTKind::Add, Num(8, "8"), Op(ASTKind::Subtract, Num(4, "4"), Num(2, "2"))),
         "8+4-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const double value = EvaluateConstant(0, c.tree).result.ToDouble();
        const QString text = Print(c.tree);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        ParseLine(text.toStdString());
        ASSERT_EQ(parser.GetStatusCode(), 0);
        EXPECT_DOUBLE_EQ(parser.GetStatus().constantValue, value);
        DeleteTree(c.tree);
    }
}

TEST_F(ExpressionPrinterTest, DirectionMarks)
{
    ParseLine("y = f(a, b+1)");
    ParseLine("y = max(a, b+1)");
    ASSERT_NE(parser.GetExpression(), nullptr);
    const ASTNode* root = parser.GetExpression()->Root();
    const QString rlm(QChar(0x200F));
    const QString lrm(QChar(0x200E));
    EXPECT_EQ(Print(root, true), rlm + "y" + rlm + "= max" + rlm + "(a" + rlm + ", b" + rlm +
                                     "+1" + rlm + ")");
    EXPECT_EQ(Print(root, false), lrm + "y" + lrm + "= max(a, b+1)");
    ExpressionPrinter unmarked(root, false);
    unmarked.rightToLeft = true;
    unmarked.directionMarks = false;
    EXPECT_EQ(PrintInfix(unmarked), rlm + "y" + rlm + "= max(a, b+1)");
    ExpressionPrinter withoutTarget(root, true, 0.0, false, true);
    withoutTarget.rightToLeft = false;
    EXPECT_EQ(PrintInfix(withoutTarget), lrm + "= max(a; b+1)");
}

class ReferenceTextTest : public CalcParserTest {
protected:
    void SetUp() override
    {
        CalcParserTest::SetUp();
        saved = PrinterServices();
        PrinterServices().unitText = [](const QUuid&, int32_t unit) {
            return unit == 7 ? U("°C") : QString();
        };
        PrinterServices().runText = [](const QUuid&, int32_t group, uint32_t number) {
            return group == 1 && number == 2 ? QStringLiteral("Run 2") : QString();
        };
        symbol.name = "[Temperature]";
        symbol.kind = ZCalcSymbolKind::Sensor;
        reference = NewNode(ASTKind::Reference);
        reference->first.symbol = &symbol;
        qualifier = NewNode(ASTKind::Qualifier);
        qualifier->first.integer = -1;
        reference->second.node = qualifier;
    }
    void TearDown() override
    {
        DeleteTree(reference);
        PrinterServices() = saved;
        CalcParserTest::TearDown();
    }
    QString Text(bool richText)
    {
        ExpressionPrinter printer(reference, false, 0.0, richText);
        printer.rightToLeft = false;
        return ReferenceText(printer, reference);
    }

    ZCalcPrinterServices saved;
    ZCalcSymbol symbol;
    ASTNode* reference = nullptr;
    ASTNode* qualifier = nullptr;
};

TEST_F(ReferenceTextTest, UnitAndRunOfAQualifiedReference)
{
    const QString lrm(QChar(0x200E));
    EXPECT_EQ(Text(false), QStringLiteral("[Temperature]"));
    qualifier->first.integer = 7;
    EXPECT_EQ(Text(false), U("[Temperature (°C)") + lrm + "]");
    ASTNode* group = NewNode(ASTKind::DataGroup);
    group->first.integer = 1;
    group->second.integer = 2;
    qualifier->second.node = group;
    EXPECT_EQ(Text(false), U("[Temperature (°C), Run 2") + lrm + "]");
}

// Rich text names the current run with the manager's keyed text; an empty keyed text is no run.
TEST_F(ReferenceTextTest, EmptyRunTextCountsAsNone)
{
    PrinterServices().keyedText = [](int) { return QString(); };
    EXPECT_EQ(Text(true), QStringLiteral("[Temperature]"));
    PrinterServices().keyedText = [](int key) {
        return key == 1 ? QStringLiteral("Latest") : QString();
    };
    EXPECT_EQ(Text(true), QStringLiteral("[Temperature, Latest") + QChar(0x200E) + "]");
    EXPECT_EQ(Text(false), QStringLiteral("[Temperature]"));
}

} // namespace expression_printer_test
