/*
 * Checks the MathML and rich text that the printers make from calculator lines. The fixture parses
 * a line, hands the tree to an ExpressionPrinter and returns the markup. Tests then compare exact
 * strings, search for a fragment, or read the markup back through an XML reader to compare only
 * its characters. The printer services are shared by all tests, so the fixture saves them before
 * each test and puts them back afterwards.
 */
#include "calculator/tree/expression_printer.h"
#include "calculator/tree/mathml_printer.h"
#include "tests/calculator/parser/calc_fixture.h"

#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace mathml_printer_test {

using calc_test::CalcParserTest;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The characters of an XML text, or an error note when it is not well formed.
QString Characters(const QString& xml, QString* rootNamespace = nullptr)
{
    // The wrapper gives the reader the single root element XML demands, so bare text or several
    // sibling elements can be read too.
    QXmlStreamReader reader(QStringLiteral("<wrap>") + xml + QStringLiteral("</wrap>"));
    QString texts;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // The depth only counts up, so it equals 2 once, at the first element inside the wrapper.
        // The increment stands before the pointer test and so runs for every start element,
        // whether or not a namespace is wanted.
        if (reader.isStartElement() && ++depth == 2 && rootNamespace)
            *rootNamespace = reader.namespaceUri().toString();
        if (reader.isCharacters())
            texts += reader.text();
    }
    // An error also ends the loop, because atEnd() turns true on one, so it has to be looked for
    // here.
    if (reader.hasError())
        return QStringLiteral("not well formed: ") + reader.errorString();
    return texts;
}

class MathMLPrinterTest : public CalcParserTest {
protected:
    void SetUp() override
    {
        CalcParserTest::SetUp();
        saved = PrinterServices();
    }
    void TearDown() override
    {
        // Without this, a hook set by one test, such as keyedText below, would still answer in the
        // tests that run after it.
        PrinterServices() = saved;
        CalcParserTest::TearDown();
    }
    QString MathML(const std::string& line, int flags = 0)
    {
        // The status is not checked, because some tests pass lines that fail to parse and want to
        // see how those are printed.
        ParseLine(line);
        return MathMLOf(parser.GetExpression()->Root(), flags);
    }
    QString MathMLOf(const ASTNode* root, int flags = 0)
    {
        ExpressionPrinter printer(root, false);
        QString text;
        // An ASSERT cannot be used in a function that returns a value, so a nonzero status is
        // reported as a failure and the text is returned anyway.
        EXPECT_EQ(PrintMathMLFlags(printer, &text, QUuid(), flags), 0);
        return text;
    }
    QString Rich(const std::string& line)
    {
        ParseLine(line);
        ExpressionPrinter printer(parser.GetExpression()->Root(), false);
        printer.rightToLeft = false;
        return PrintRichText(printer);
    }

    ZCalcPrinterServices saved;
};

// Exact comparisons need this frame around the markup whenever no flags are given; Standalone
// output has no white in it.
const QString kFrameHead = QStringLiteral("<math><mstyle color=\"white\">");
const QString kFrameEnd = QStringLiteral("</mstyle></math>");

TEST_F(MathMLPrinterTest, FractionInTheWhiteFrame)
{
    EXPECT_EQ(MathML("1/2"), kFrameHead +
                                 "<mfrac><mrow><mn>1</mn></mrow><mrow><mn>2</mn></mrow></mfrac>" +
                                 kFrameEnd);
    // The empty separators attribute matters: MathML puts commas between the children of mfenced
    // by default, and here the operators are already children.
    EXPECT_EQ(MathML("(1+2)^2"),
              kFrameHead +
                  "<msup><mrow><mfenced open=\"(\" close=\")\" separators=\"\"><mn>1</mn><mo>+</mo>"
                  "<mn>2</mn></mfenced></mrow><mrow><mn>2</mn></mrow></msup>" +
                  kFrameEnd);
    EXPECT_EQ(MathML("sqrt(2)"), kFrameHead + "<msqrt><mn>2</mn></msqrt>" + kFrameEnd);
}

TEST_F(MathMLPrinterTest, CallInErrorShowsOnlyItsNameInRed)
{
    ParseLine("sin(1)");
    ASTNode* root = parser.GetExpression()->Root();
    // The line itself parses as a good call, so the mark is set by hand. Only the name turns red;
    // the parenthesis and the argument stay outside the red element in both outputs.
    root->mark = ASTMark::Error;
    EXPECT_EQ(MathMLOf(root), kFrameHead +
                                  "<mstyle color=\"red\"><mo>sin</mo></mstyle><mfenced open=\"(\" "
                                  "close=\")\" separators=\"\"><mn>1</mn></mfenced>" +
                                  kFrameEnd);
    ExpressionPrinter printer(root, false);
    EXPECT_EQ(PrintRichText(printer),
              QStringLiteral("<span style=\"color:#000000;\"><span style=\"color:#ff0000;\">sin"
                             "</span>(1)</span>"));
}

TEST_F(MathMLPrinterTest, SecondSeparatorOfAnEmptyParameterIsRed)
{
    // Argument lists nest to the right: the first comma joins 1 to an inner list, and the second
    // belongs to that inner list, whose first operand is the empty parameter. That is why only the
    // second one is red.
    const QString text = MathML("max(1,,2)");
    EXPECT_NE(text.indexOf(QStringLiteral("<mn>1</mn><mo>,</mo><mstyle color=\"red\"><mo>,</mo>"
                                          "</mstyle><mn>2</mn>")),
              -1)
        << text.toStdString();
    EXPECT_NE(Rich("max(1,,2)").indexOf(QStringLiteral("1,<span style=\"color:#ff0000;\">,</span>2")),
              -1);
}

// Comments, continued lines, a line of only a newline and an empty parameter shown as MathML
// are everyday input of the program, which is no console: none of them writes to standard
// output.
TEST_F(MathMLPrinterTest, EverydayLinesWriteNothingToStandardOutput)
{
    struct Case {
        const char* line;
        bool printed;
    };
    const Case cases[] = {
        {"a // note", false}, {"a + \\\nb", false}, {"\n", false}, {"max(1,,2)", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each capture ends when its text is fetched, so every case starts its own, before
        // parsing, to catch output from the parser as well as the printer.
        testing::internal::CaptureStdout();
        ParseLine(c.line);
        if (c.printed)
            MathMLOf(parser.GetExpression()->Root());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(MathMLPrinterTest, ResultIsAppended)
{
    // The "NAN" expected below comes from this hook and not from the printer; other keys get an
    // empty string.
    PrinterServices().keyedText = [](int key) {
        return key == 0 ? QStringLiteral("NAN") : QString();
    };
    ParseLine("a+b");
    ExpressionPrinter printer(parser.GetExpression()->Root(), false);
    // The result fields are filled in by hand, so nothing is evaluated and a+b needs no values.
    printer.resultStatus = 0;
    printer.resultKind = 1;
    printer.result = std::numeric_limits<double>::quiet_NaN();
    QString text;
    PrintMathMLFlags(printer, &text, QUuid(), ZCalcMathMLFlags::WithResult);
    EXPECT_TRUE(text.endsWith(QStringLiteral("<mpadded width=\"+2em\"/>=NAN") + kFrameEnd))
        << text.toStdString();
    printer.result = -std::numeric_limits<double>::infinity();
    // The string still holds the previous output, but endsWith looks only at its tail, so the
    // check sees the newest result.
    PrintMathMLFlags(printer, &text, QUuid(), ZCalcMathMLFlags::WithResult);
    EXPECT_TRUE(text.endsWith(U("=-∞") + kFrameEnd));
    printer.result = 2.5;
    printer.decimalComma = true;
    PrintMathMLFlags(printer, &text, QUuid(), ZCalcMathMLFlags::WithResult);
    EXPECT_TRUE(text.endsWith(QStringLiteral("=2,5") + kFrameEnd));
}

TEST_F(MathMLPrinterTest, StandaloneDocumentIsMathMLAStandardReaderAccepts)
{
    const QString text = MathML("1 <= 2", ZCalcMathMLFlags::Standalone);
    QString rootNamespace;
    // The characters leave out the spaces typed around the operator, and <= comes back as one
    // sign. The namespace is that of the math element, the first one inside the wrapper.
    EXPECT_EQ(Characters(text, &rootNamespace), U("1≤2"));
    EXPECT_EQ(rootNamespace, QStringLiteral("http://www.w3.org/1998/Math/MathML"));
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" "
        "xmlns:mml=\"http://www.w3.org/1998/Math/MathML\" "
        "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">")));
    EXPECT_EQ(text.indexOf(QStringLiteral("white")), -1);

    struct Case {
        const char* line;
        const char* characters;
    };
    // Parentheses are missing from the expected characters because they are attributes of mfenced,
    // not text: 2*(3+4) reads back as 2*3+4. The plain 1 < 2 shows that the sign is escaped, since
    // a bare one would break the markup.
    const Case cases[] = {
        {"1 >= 2", "1≥2"}, {"1 == 2", "1≡2"}, {"1 <> 2", "1≠2"}, {"1 < 2", "1<2"},
        {"and(1,0)", "and1,0"}, {"2*(3+4)", "2*3+4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Characters(MathML(c.line, ZCalcMathMLFlags::Standalone)), U(c.characters));
        EXPECT_EQ(Characters(MathML(c.line)), U(c.characters));
    }
    // A table row in a standalone document stays well formed.
    EXPECT_EQ(Characters(MathML("1/2", ZCalcMathMLFlags::Standalone | ZCalcMathMLFlags::TableRow)),
              QStringLiteral("12"));
}

// User text enters markup escaped: names, failed lines, and in rich text as well.
TEST_F(MathMLPrinterTest, UserTextStaysWellFormedAndLiteral)
{
    struct Case {
        const char* line;
        const char* characters;
    };
    // A line that fails keeps its typed form, spaces and underscore included, while a parsed line
    // loses its spaces. Of the two quoted names, a<b is printed with its quotes and R&D without
    // them.
    const Case cases[] = {
        {"\"a<b\" = 3", "\"a<b\"=3"},
        {"\"R&D\" = 1", "R&D=1"},
        {"1 < & 2", "1 < & 2"},
        {"x_a & 1", "x_a & 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Characters(MathML(c.line)), U(c.characters));
        EXPECT_EQ(Characters(MathML(c.line, ZCalcMathMLFlags::Standalone)), U(c.characters));
        // Rich text is HTML: its one entity XML lacks is spelled as a number for the check.
        QString rich = Rich(c.line);
        rich.replace(QStringLiteral("&nbsp;"), QStringLiteral("&#160;"));
        QString plain = Characters(rich);
        plain.replace(QChar(0x200E), QString());
        EXPECT_FALSE(plain.startsWith(QStringLiteral("not well formed"))) << rich.toStdString();
    }
    EXPECT_EQ(Rich("1 < & 2"),
              QStringLiteral("<span style=\"color:#ff0000;\">1 &lt; &amp; 2</span>"));
}

TEST_F(MathMLPrinterTest, SubscriptsOfNames)
{
    struct Case {
        const char* line;
        const char* mathml;
    };
    // Letters become mi and digits mn. Subscript digits turn into ordinary ones, so x₁₂ gives 12
    // in a single mn, and a doubled underscore still makes one subscript.
    const Case cases[] = {
        {"x_a", "<msub><mi>x</mi><mi>a</mi></msub>"},
        {"x₁₂", "<msub><mi>x</mi><mn>12</mn></msub>"},
        {"a__b", "<msub><mi>a</mi><mi>b</mi></msub>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QString text = MathML(c.line);
        EXPECT_NE(text.indexOf(U(c.mathml)), -1) << text.toStdString();
    }
}

TEST_F(MathMLPrinterTest, DerivativeAndIntegral)
{
    // Both names are bound before the lines are parsed, so that they resolve to a sensor and a
    // time source.
    calc_test::BindSource(parser, "[y]", ZCalcSymbolKind::Sensor);
    calc_test::BindSource(parser, "[x]", ZCalcSymbolKind::Time);
    const QString derivative = MathML("derivative(3, [y], [x])");
    EXPECT_NE(derivative.indexOf(QStringLiteral("<mfrac><mrow><mi>d</mi>")), -1)
        << derivative.toStdString();
    // The characters of the numerator and the denominator run together: dy over dx gives dydx. The
    // leading argument 3 and the brackets of the names are not shown.
    EXPECT_EQ(Characters(derivative), QStringLiteral("dydx"));
    const QString integral = MathML("integral([y], [x])");
    EXPECT_EQ(Characters(integral), U("∫ydx"));
}

} // namespace mathml_printer_test
