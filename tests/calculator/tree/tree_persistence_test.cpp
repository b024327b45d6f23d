#include "calculator/evaluation/function_call.h"
#include "calculator/parser/tree_persistence.h"
#include "calculator/tree/expression_printer.h"
#include "calculator/tree/mathml_printer.h"
#include "tests/calculator/parser/calc_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>

#include <cmath>

namespace tree_persistence_test {

using calc_test::CalcParserTest;

struct Texts {
    QString infix;
    QString rich;
    QString mathml;
};

Texts TextsOf(const ASTNode* root)
{
    ExpressionPrinter plain(root, false);
    ExpressionPrinter rich(root, false);
    ExpressionPrinter math(root, false);
    Texts texts;
    texts.infix = PrintInfix(plain);
    texts.rich = PrintRichText(rich);
    PrintMathMLFlags(math, &texts.mathml, QUuid(), 0);
    return texts;
}

class TreePersistenceTest : public CalcParserTest {
protected:
    void SetUp() override
    {
        CalcParserTest::SetUp();
        calc_test::BindSource(parser, "[y]", ZCalcSymbolKind::Sensor);
        calc_test::BindSource(parser, "[t]", ZCalcSymbolKind::Time);
        // A constant of the user's beside π and e in the constants scope.
        ZCalcSymbol* g = parser.Registry()->FindOrCreateInScope("g", 2);
        g->kind = ZCalcSymbolKind::Constant;
        g->value = 9.81;
    }
    QDomElement Saved(const ASTNode* root)
    {
        document = QDomDocument();
        QDomElement expression = document.createElement(QStringLiteral("Expression"));
        document.appendChild(expression);
        SaveTree(expression, root);
        return expression;
    }
    // Reads an element written as text: <Expression> holding the given ASTNode markup.
    ASTNode* LoadText(const QString& nodes, double rulesVersion = 1.1, int decimalMarkMode = 0)
    {
        document = QDomDocument();
        EXPECT_TRUE(document.setContent(QStringLiteral("<Expression>") + nodes +
                                        QStringLiteral("</Expression>")));
        TreeRestoreContext context(&parser, 1, rulesVersion);
        context.decimalMarkMode = decimalMarkMode;
        return LoadTree(context, document.documentElement());
    }

    QDomDocument document;
};

// Every typed line reads back with the same three texts, status and value.
TEST_F(TreePersistenceTest, RoundTripOfTypedLines)
{
    const char* lines[] = {
        "2*(3+4)",          "x= 30° + 1",        "sin( 45°)",         "[y]*2 + 1",
        "max(1,,2)",        "{1 .. 10; 5}",      "{1 .. ∞; ℝ}",       "a= 2 +",
        "y= {1 .. 5 ; 1} + 2", "1 < & 2",        "2² 3+1",            "-∞",
        "\"a b\"= 4",       "avg([y])",          "derivative(3,[y],[t])", "f(1)",
        "1 <> 2",           "sqrt(-4)*sqrt(-4)", "x_a*2",             "2[y]",
        "c = 2*π",          "e^2 - 1",           "g*[y]",             "h = g/2",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        ParseLine(line);
        ZCalcExpression* parsed = parser.GetExpression();
        ASSERT_NE(parsed, nullptr);
        const Texts before = TextsOf(parsed->Root());
        const ExpressionStatus status = parsed->Status();
        QDomElement expression = Saved(parsed->Root());
        expression.setAttribute(QStringLiteral("ExpValidity"), status.statusCode);

        TreeRestoreContext context(&parser, 1, 1.1);
        ASTNode* loaded = LoadTree(context, expression);
        ASSERT_NE(loaded, nullptr);
        ZCalcExpression reread(parsed->Settings(), loaded, ExpressionStatus());
        reread.Analyze(true, false);
        const Texts after = TextsOf(reread.Root());
        EXPECT_EQ(after.infix, before.infix);
        EXPECT_EQ(after.rich, before.rich);
        EXPECT_EQ(after.mathml, before.mathml);
        // A line that failed keeps its status in the document; a usable one analyses again.
        const int32_t reloaded = IsValidStatus(status.statusCode)
                                     ? reread.Status().statusCode
                                     : expression.attribute(QStringLiteral("ExpValidity")).toInt();
        EXPECT_EQ(reloaded, status.statusCode);
        if (IsValidStatus(status.statusCode)) {
            const double a = status.constantValue;
            const double b = reread.Status().constantValue;
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << a << " " << b;
        }
    }
}

TEST_F(TreePersistenceTest, QualifiedReferenceRoundTrip)
{
    const ZCalcPrinterServices saved = PrinterServices();
    PrinterServices().unitText = [](const QUuid&, int32_t unit) {
        return unit == 7 ? QStringLiteral("K") : QString();
    };
    PrinterServices().runText = [](const QUuid&, int32_t, uint32_t number) {
        return QStringLiteral("Run %1").arg(number);
    };
    ParseLine("[y]*2");
    ASTNode* reference = parser.GetExpression()->Root()->first.node;
    ASSERT_EQ(reference->nodeType, uint32_t(ASTKind::Reference));
    ASTNode* qualifier = NewNode(ASTKind::Qualifier);
    qualifier->first.integer = 7;
    qualifier->second.node = NewNode(ASTKind::DataGroup);
    qualifier->second.node->first.integer = 1;
    qualifier->second.node->second.integer = 3;
    reference->second.node = qualifier;
    const Texts before = TextsOf(parser.GetExpression()->Root());
    EXPECT_NE(before.infix.indexOf(QStringLiteral("[y (K), Run 3")), -1);
    TreeRestoreContext context(&parser, 1, 1.1);
    ASTNode* loaded = LoadTree(context, Saved(parser.GetExpression()->Root()));
    ASSERT_NE(loaded, nullptr);
    const Texts after = TextsOf(loaded);
    EXPECT_EQ(after.infix, before.infix);
    EXPECT_EQ(after.mathml, before.mathml);
    DeleteTree(loaded);
    PrinterServices() = saved;
}

TEST_F(TreePersistenceTest, OlderAndShortForms)
{
    // An argument list with one child ends in an empty parameter.
    ASTNode* list = LoadText(QStringLiteral("<ASTNode Type=\"25\" WSCount=\"0,0,0\" ArgSep=\";\">"
                                            "<ASTNode Type=\"1\" Value=\"2\" String=\"2\"/></ASTNode>"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->second.node->nodeType, uint32_t(ASTKind::EmptyParameter));
    EXPECT_EQ(list->layout[3], uint8_t(';'));
    DeleteTree(list);

    // Two operands from one child element: two separate nodes.
    ASTNode* sum = LoadText(QStringLiteral("<ASTNode Type=\"5\"><ASTNode Type=\"1\" Value=\"2\"/></ASTNode>"));
    ASSERT_NE(sum, nullptr);
    EXPECT_NE(sum->first.node, sum->second.node);
    EXPECT_EQ(sum->second.node->first.number, 2.0);
    DeleteTree(sum);

    // The decimal comma: only the first "." changes.
    ASTNode* number = LoadText(QStringLiteral("<ASTNode Type=\"1\" Value=\"1.5\" String=\"1.5.\"/>"), 1.1, 1);
    ASSERT_NE(number, nullptr);
    EXPECT_STREQ(number->second.text, "1,5.");
    DeleteTree(number);

    // The older qualifier names its run by a data-set number.
    ASTNode* reference = LoadText(QStringLiteral(
        "<ASTNode Type=\"3\" Name=\"[y]\" EUID=\"%1\"><ASTNode Type=\"4\" BaseUnit=\"-1\" "
        "DataSetID=\"7\"/></ASTNode>")
                                      .arg(parser.Registry()->DataSources()->FindSymbol("[y]")->sourceId.toString()));
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(reference->second.node, nullptr);
    const ASTNode* group = reference->second.node->second.node;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->first.integer, 1);
    EXPECT_EQ(group->second.integer, 7);
    DeleteTree(reference);
}

TEST_F(TreePersistenceTest, LanguageIdsAreWrittenInTheirOwnBases)
{
    ParseLine("sin(1)");
    ASTNode* root = parser.GetExpression()->Root();
    ZCalcSymbol function = *root->first.symbol;
    function.list = nullptr;
    function.languageId = 26;
    root->first.symbol = &function;
    EXPECT_EQ(Saved(root).firstChildElement().attribute(QStringLiteral("SymLangID")),
              QStringLiteral("1a"));
    root->first.symbol = nullptr;

    ParseLine("avg([y])");
    ASTNode* call = parser.GetExpression()->Root();
    ASSERT_EQ(call->nodeType, uint32_t(ASTKind::TransformCall));
    auto* binding = static_cast<ZCalcFunctionCall*>(call->first.pointer);
    binding->Function()->languageId = 26;
    EXPECT_EQ(Saved(call).firstChildElement().attribute(QStringLiteral("SymLangID")),
              QStringLiteral("26"));
    binding->Function()->languageId = 0;
    // Read back as the plain call.
    TreeRestoreContext context(&parser, 1, 1.1);
    ASTNode* loaded = LoadTree(context, Saved(call));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->nodeType, uint32_t(ASTKind::FunctionCall));
    EXPECT_EQ(loaded->first.symbol->functionId, 36);
    DeleteTree(loaded);
}

// Documents of the older rules allowed even spans and spans below 5: a span read from one is
// made odd, and its text is written again from the value it now has, whatever form it was typed
// in, so that the line shows and saves what it computes.
TEST_F(TreePersistenceTest, SmoothingSpansOfRulesVersionOne)
{
    struct Case {
        const char* value;
        const char* typed; // nullptr: the element has no text
        double version;
        double read;
        const char* text;
    };
    const Case cases[] = {
        {"4", "4", 1.0, 5, "5"},        {"6", "6", 1.0, 7, "7"},
        {"5", "5", 1.0, 5, "5"},        {"4", "04", 1.0, 5, "5"},
        {"4", "+4", 1.0, 5, "5"},       {"200", "2e2", 1.0, 201, "201"},
        {"10", "10.0", 1.0, 11, "11"},  {"-4", "-4", 1.0, -3, "-3"},
        {"0", "0", 1.0, 1, "1"},        {"18", "18", 1.0, 19, "19"},
        {"7", "07", 1.0, 7, "07"},      {"4", nullptr, 1.0, 5, nullptr},
        {"4", "04", 1.1, 4, "04"},      {"6", "6", 1.1, 6, "6"},
    };
    const QString id = parser.Registry()->DataSources()->FindSymbol("[y]")->sourceId.toString();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed ? c.typed : "(no text)") + " " +
                     std::to_string(c.version));
        const QString text =
            c.typed ? QStringLiteral(" String=\"%1\"").arg(QString::fromLatin1(c.typed)) : QString();
        ASTNode* call = LoadText(
            QStringLiteral("<ASTNode Type=\"21\" Name=\"smooth\" FuncType=\"49\"><ASTNode Type=\"25\">"
                           "<ASTNode Type=\"1\" Value=\"%1\"%2/><ASTNode Type=\"3\" "
                           "Name=\"[y]\" EUID=\"%3\"/></ASTNode></ASTNode>")
                .arg(QString::fromLatin1(c.value), text, id),
            c.version);
        ASSERT_NE(call, nullptr);
        const ASTNode* span = call->second.node->first.node;
        EXPECT_EQ(span->first.number, c.read);
        if (c.text)
            EXPECT_STREQ(span->second.text, c.text);
        else
            EXPECT_TRUE(span->second.text == nullptr || *span->second.text == 0);
        DeleteTree(call);
    }
}

// A hostile document: each bad line loads as nothing with one log line naming the element and
// the reason; a reference without a name is an unresolved "Unknown".
TEST_F(TreePersistenceTest, HostileElements)
{
    // A reference without a name reads as an unresolved one that prints a placeholder, and is
    // written back without a name, so that it reads back the same and not as a name of the
    // scope; the name of a missing source is written back as read.
    for (const char* name : {"", " Name=\"[gone]\""}) {
        SCOPED_TRACE(name);
        ASTNode* unknown = LoadText(QStringLiteral("<ASTNode Type=\"3\"%1/>").arg(name));
        ASSERT_NE(unknown, nullptr);
        EXPECT_EQ(unknown->first.symbol, nullptr);
        const std::string text = unknown->second.text;
        TreeRestoreContext context(&parser, 1, 1.1);
        ASTNode* again = LoadTree(context, Saved(unknown));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->first.symbol, nullptr);
        EXPECT_EQ(std::string(again->second.text), text);
        DeleteTree(again);
        DeleteTree(unknown);
    }

    struct Case {
        QString nodes;
        const char* reason;
    };
    QString deep;
    for (int i = 0; i < 300; ++i)
        deep += QStringLiteral("<ASTNode Type=\"12\">");
    deep += QStringLiteral("<ASTNode Type=\"1\" Value=\"1\"/>");
    for (int i = 0; i < 300; ++i)
        deep += QStringLiteral("</ASTNode>");
    const Case cases[] = {
        {QStringLiteral("<ASTNode Type=\"99\"/>"), "unknown \"Type\""},
        {QStringLiteral("<ASTNode Type=\"x\"/>"), "unknown \"Type\""},
        {QStringLiteral("<ASTNode/>"), "has no \"Type\""},
        {QStringLiteral("<ASTNode Type=\"5\"><ASTNode Type=\"4\"/><ASTNode Type=\"1\"/></ASTNode>"),
         "kind 4"},
        {QStringLiteral("<ASTNode Type=\"5\"><ASTNode Type=\"1\"/><ASTNode Type=\"37\"/></ASTNode>"),
         "kind 37"},
        {QStringLiteral("<ASTNode Type=\"12\"><ASTNode Type=\"29\" String=\"x\"/></ASTNode>"),
         "kind 29"},
        {QStringLiteral("<ASTNode Type=\"7\"><ASTNode Type=\"35\"/><ASTNode Type=\"1\"/></ASTNode>"),
         "kind 35"},
        {QStringLiteral("<ASTNode Type=\"21\" Name=\"nosuch\" FuncType=\"500\"/>"), "unknown function"},
        {deep, "nests deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TestSupport::LogCapture log;
        EXPECT_EQ(LoadText(c.nodes), nullptr);
        const QStringList warnings = log.Texts(QtWarningMsg);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("ASTNode element at line")));
        EXPECT_TRUE(warnings[0].contains(QString::fromUtf8(c.reason))) << warnings[0].toStdString();
    }
}

QString Infix(const ASTNode* root)
{
    ExpressionPrinter printer(root, false);
    return PrintInfix(printer);
}

// Left to right, as the parser builds a sum: "1+1+...+1" with this many operands.
ASTNode* SumOfOnes(int operands)
{
    auto one = [] {
        ASTNode* number = NewNode(ASTKind::Number);
        number->first.number = 1;
        number->second.text = DuplicateText("1");
        return number;
    };
    ASTNode* sum = one();
    for (int i = 1; i < operands; ++i) {
        ASTNode* add = NewNode(ASTKind::Add);
        add->first.node = sum;
        add->second.node = one();
        sum = add;
    }
    return sum;
}

// A document's tree is taken as long as a typed line may be: a line the parser takes loads as its
// tree, whatever its shape. One past the cap is kept as its text in a line in error, with one
// warning, and saves and loads again as that text.
TEST_F(TreePersistenceTest, TreesPastTheTypedLinesCapAreKeptAsTheirText)
{
    // Lines just within the parser's cap whose trees hold more nodes than tokens: juxtaposed
    // and superscript operands.
    for (const char* term : {"2[y]", "[y]²"}) {
        SCOPED_TRACE(term);
        // Two tokens and three nodes a term, and a "+" after it.
        std::string line = "s= ";
        for (int i = 0; i < (ZCalcParser::kMaxTokens - 10) / 3; ++i)
            line += (i == 0 ? "" : "+") + std::string(term);
        ASSERT_TRUE(IsValidStatus(ParseLine(line))) << Tree().substr(0, 80);
        const QString typed = Infix(parser.GetExpression()->Root());
        TestSupport::LogCapture log;
        TreeRestoreContext context(&parser, 1, 1.1);
        ASTNode* loaded = LoadTree(context, Saved(parser.GetExpression()->Root()));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->nodeType, uint32_t(ASTKind::Assignment));
        EXPECT_EQ(Infix(loaded), typed);
        EXPECT_TRUE(log.Texts(QtWarningMsg).isEmpty());
        DeleteTree(loaded);
    }

    // An assignment of a sum: the assignment and every number and "+" a token.
    ZCalcSymbol* target = parser.Registry()->FindOrCreateInScope("s", 1);
    for (const int operands : {ZCalcParser::kMaxTokens / 2, ZCalcParser::kMaxTokens / 2 + 1}) {
        SCOPED_TRACE(operands);
        ASTNode* assignment = NewNode(ASTKind::Assignment);
        assignment->first.symbol = target;
        assignment->second.node = SumOfOnes(operands);
        const QString text = Infix(assignment);
        const bool past = operands * 2 > ZCalcParser::kMaxTokens;
        TestSupport::LogCapture log;
        TreeRestoreContext context(&parser, 1, 1.1);
        ASTNode* loaded = LoadTree(context, Saved(assignment));
        DeleteTree(assignment);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(Infix(loaded), text);
        EXPECT_EQ(log.Texts(QtWarningMsg).size(), past ? 1 : 0);
        if (!past) {
            EXPECT_EQ(loaded->nodeType, uint32_t(ASTKind::Assignment));
            DeleteTree(loaded);
            continue;
        }
        ASSERT_EQ(loaded->nodeType, uint32_t(ASTKind::BadAssignment));
        EXPECT_EQ(loaded->first.symbol, target);
        ASSERT_NE(loaded->second.node, nullptr);
        EXPECT_EQ(loaded->second.node->nodeType, uint32_t(ASTKind::ExpressionString));
        EXPECT_TRUE(log.Texts(QtWarningMsg).at(0).contains(QStringLiteral("kept as text")));
        ZCalcExpression line(parser.GetExpressionSettings(), loaded, ExpressionStatus());
        line.Analyze(true, false);
        EXPECT_FALSE(IsValidStatus(line.Status().statusCode));

        TestSupport::LogCapture again;
        TreeRestoreContext reopened(&parser, 1, 1.1);
        ASTNode* reloaded = LoadTree(reopened, Saved(line.Root()));
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(Infix(reloaded), text);
        EXPECT_TRUE(again.Texts(QtWarningMsg).isEmpty());
        DeleteTree(reloaded);
    }

    // A bare expression past the cap is kept whole.
    ASTNode* sum = SumOfOnes(ZCalcParser::kMaxTokens / 2 + 1);
    const QString text = Infix(sum);
    TestSupport::LogCapture log;
    TreeRestoreContext context(&parser, 1, 1.1);
    ASTNode* loaded = LoadTree(context, Saved(sum));
    DeleteTree(sum);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->nodeType, uint32_t(ASTKind::ExpressionString));
    EXPECT_EQ(Infix(loaded), text);
    EXPECT_EQ(log.Texts(QtWarningMsg).size(), 1);
    DeleteTree(loaded);
}

TEST_F(TreePersistenceTest, RestoringInDependencyOrder)
{
    TreeRestoreContext context(&parser, 1, 1.1);
    ZCalcSymbol* a = parser.Registry()->FindOrCreateInScope("a", 1);
    ZCalcSymbol* b = parser.Registry()->FindOrCreateInScope("b", 1);
    WaitFor(context, 3, {a, b});
    WaitFor(context, 5, {b});
    std::vector<ZCalcSymbol*> list{a, b};
    EXPECT_FALSE(MarkRestored(context, a));
    DropRestored(context, list);
    EXPECT_EQ(list, std::vector<ZCalcSymbol*>{b});
    EXPECT_TRUE(MarkRestored(context, b));
    EXPECT_EQ(ReadyCount(context), 2);
    const int first = TakeReady(context);
    const int second = TakeReady(context);
    EXPECT_EQ(std::min(first, second), 3);
    EXPECT_EQ(std::max(first, second), 5);
    EXPECT_EQ(ReadyCount(context), 0);
    SetDecimalMarkMode(context, false, true);
    EXPECT_EQ(context.decimalMarkMode, 1);
    SetDecimalMarkMode(context, true, false);
    EXPECT_EQ(context.decimalMarkMode, 2);
}

} // namespace tree_persistence_test
