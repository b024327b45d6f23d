/*
 * Checks two views of an expression tree: the indented text dump and the outline, which is built
 * by calls to a sink. Trees come from parsed lines or are put together by hand where a test needs
 * a shape or mark of its own. A recording sink keeps the items in the order they were added, so
 * tests can find them by index and compare their depth, text and parent.
 */
#include "calculator/tree/tree_debug.h"
#include "tests/calculator/parser/calc_fixture.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace tree_debug_test {

using calc_test::CalcParserTest;

// Stands in for a row of the outline and remembers what was set on it. Flag and colour start at 0,
// so the nonzero values the tests expect can only come from the setters.
class RecordingItem : public ZCalcOutlineItem {
public:
    void SetFlag(int value) override { flag = value; }
    void SetColour(int value) override { colour = value; }
    int depth = 0;
    int category = -1;
    QString text;
    RecordingItem* parent = nullptr;
    int flag = 0;
    int colour = 0;
};

// Owns its items through unique_ptr, so the raw pointers handed out as parents stay valid when the
// vector grows.
class RecordingSink : public ZCalcOutlineSink {
public:
    ZCalcOutlineItem* AddItem(int depth, int category, const QString& text,
                              ZCalcOutlineItem* parent) override
    {
        auto item = std::make_unique<RecordingItem>();
        item->depth = depth;
        item->category = category;
        item->text = text;
        // The cast holds because this sink creates RecordingItem objects only, and a parent is one
        // of its own items or null.
        item->parent = static_cast<RecordingItem*>(parent);
        items.push_back(std::move(item));
        return items.back().get();
    }
    std::vector<std::unique_ptr<RecordingItem>> items;
};

using TreeDebugTest = CalcParserTest;

TEST_F(TreeDebugTest, DumpsASumWithItsOperandsBelow)
{
    ASSERT_EQ(ParseLine("1+2"), 0);
    // Each level indents by two spaces, with L and R naming the side of the operand; the 5 is the
    // node kind of a sum.
    EXPECT_EQ(DumpTreeText(parser.GetExpression()->Root()),
              "binop 5 (+)\n  L number            1\n  R number            2\n");
}

TEST_F(TreeDebugTest, DumpLinesByKind)
{
    struct Case {
        const char* text;
        const char* dump;
    };
    // Parentheses are a node of their own, so -(3) gives unop 12 above unop 28. The number after
    // "function" tells functions apart, 11 for sin and 35 for max, and is not a node kind. Two
    // numbers side by side become a binop whose operator is a blank.
    const Case cases[] = {
        {"30°", "number   30 degrees\n"},
        {"x = 1/2", "==> x\n  binop 8 (\\)\n    L number            1\n    R number            2\n"},
        {"-(3)", "unop 12\n  L unop 28\n    L number            3\n"},
        {"sin(1)", "function 11\n  L number            1\n"},
        {"2 3", "binop 9 ( )\n  L number            2\n  R number            3\n"},
        {"1<>2", "binop 17 (<>)\n  L number            1\n  R number            2\n"},
        // An empty parameter has no line end: the next piece continues its line.
        {"max(1,,2)", "function 35\n  L binop 25 (,)\n    L number            1\n"
                      "    R binop 25 (,)\n      L <emptyParam>      R number            2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParseLine(c.text);
        // The parse status is ignored here, so the pointer is checked before Root() is called on
        // it.
        ASSERT_NE(parser.GetExpression(), nullptr);
        EXPECT_EQ(DumpTreeText(parser.GetExpression()->Root()), c.dump);
    }
}

TEST_F(TreeDebugTest, MissingOperandAndUnknownKind)
{
    ASTNode* sum = NewNode(ASTKind::Add);
    // The right operand stays unset and dumps as NULL. A DataGroup, kind 37, has no dump line of
    // its own and is reported by its number.
    sum->first.node = NewNode(ASTKind::DataGroup);
    EXPECT_EQ(DumpTreeText(sum), "binop 5 (+)\n  L bad nodeType 37\n  R NULL\n");
    // Nodes made with NewNode do not belong to the parser, so the test deletes them itself.
    DeleteTree(sum);
    EXPECT_EQ(DumpTreeText(nullptr), "NULL\n");
}

TEST_F(TreeDebugTest, OutlineNestsItemsAndColoursByMark)
{
    ASSERT_EQ(ParseLine("y = 2*sin(30°)"), 0);
    RecordingSink sink;
    BuildOutline(parser.GetExpression()->Root(), &sink, 1);
    // A parent comes before its children and left before right: assignment, product, 2, sin, 30°.
    // Depths start at the 1 passed in and reach 4 at the angle.
    ASSERT_EQ(sink.items.size(), 5u);
    const RecordingItem& assignment = *sink.items[0];
    EXPECT_EQ(assignment.depth, 1);
    EXPECT_EQ(assignment.category, 7);
    EXPECT_TRUE(assignment.text.startsWith(QStringLiteral("y = ")));
    const RecordingItem& product = *sink.items[1];
    EXPECT_EQ(product.text, QStringLiteral("*"));
    EXPECT_EQ(product.category, 4);
    EXPECT_EQ(product.depth, 2);
    EXPECT_EQ(product.parent, &assignment);
    EXPECT_EQ(sink.items[2]->text, QStringLiteral("2"));
    EXPECT_EQ(sink.items[2]->parent, &product);
    EXPECT_EQ(sink.items[3]->text, QStringLiteral("sin"));
    EXPECT_EQ(sink.items[3]->category, 3);
    EXPECT_EQ(sink.items[4]->text, QStringLiteral("30°"));
    EXPECT_EQ(sink.items[4]->category, 6);
    EXPECT_EQ(sink.items[4]->depth, 4);
}

TEST_F(TreeDebugTest, OutlineFlagsEmptyParametersAndMarksErrors)
{
    ASTNode* list = NewNode(ASTKind::ArgumentList);
    list->first.node = NewNode(ASTKind::EmptyParameter);
    ASTNode* number = NewNode(ASTKind::Number);
    // The number gets a value but no typed text, so the "0.5" expected below is formed from the
    // value.
    number->first.number = 0.5;
    number->mark = ASTMark::Error;
    list->second.node = number;
    list->mark = ASTMark::Constant;
    RecordingSink sink;
    BuildOutline(list, &sink);
    ASSERT_EQ(sink.items.size(), 3u);
    EXPECT_EQ(sink.items[0]->text, QStringLiteral(","));
    EXPECT_EQ(sink.items[0]->colour, 8);
    EXPECT_EQ(sink.items[1]->text, QStringLiteral("empty"));
    EXPECT_EQ(sink.items[1]->flag, 13);
    EXPECT_EQ(sink.items[2]->text, QStringLiteral("0.5"));
    EXPECT_EQ(sink.items[2]->colour, 7);
    DeleteTree(list);
}

TEST_F(TreeDebugTest, ReferenceShowsQualifierUnitAndDataSet)
{
    // The symbol lives on the stack and the node only points to it, so it must outlast the tree,
    // which is deleted at the end of the test.
    ZCalcSymbol symbol;
    symbol.name = "a b";
    symbol.quoteClass = ZCalcQuoteClass::QuotedWhereReferenced;
    symbol.sourceId = QUuid(QStringLiteral("{12345678-1234-1234-1234-123456789abc}"));
    ASTNode* reference = NewNode(ASTKind::Reference);
    reference->first.symbol = &symbol;
    ASTNode* qualifier = NewNode(ASTKind::Qualifier);
    qualifier->first.integer = 12;
    ASTNode* group = NewNode(ASTKind::DataGroup);
    group->first.integer = 1;
    group->second.integer = 7;
    qualifier->second.node = group;
    reference->second.node = qualifier;
    RecordingSink sink;
    BuildOutline(reference, &sink);
    // Three nodes give five items: the reference, the qualifier's 12, and three for the group,
    // which are a DataSet heading with its type and number.
    ASSERT_EQ(sink.items.size(), 5u);
    // Only the first ten characters of the source id are shown, up to and including its first
    // hyphen.
    EXPECT_EQ(sink.items[0]->text, QStringLiteral("\"a b\";{12345678-"));
    EXPECT_EQ(sink.items[1]->text, QStringLiteral("12"));
    EXPECT_EQ(sink.items[2]->text, QStringLiteral("DataSet"));
    EXPECT_EQ(sink.items[3]->text, QStringLiteral("Type 1"));
    EXPECT_EQ(sink.items[3]->parent, sink.items[2].get());
    EXPECT_EQ(sink.items[4]->text, QStringLiteral("Number 7"));
    DeleteTree(reference);
}

} // namespace tree_debug_test
