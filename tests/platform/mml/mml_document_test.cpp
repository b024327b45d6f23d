// The formula document: MathML read into the node tree (types, implicit rows, entities, any
// prefix) and written back with the "mml:" prefix as well-formed MathML, and what it refuses.
#include "platform/mml/mml_document.h"
#include "platform/mml/mml_tree.h"

#include <gtest/gtest.h>

namespace {

const QString kHead = QStringLiteral(
    "<mml:math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">");

TEST(MmlDocument, WritesTheFormulaBackWithPrefixedElements)
{
    struct Case {
        const char* source;
        const char* body;
    };
    const Case cases[] = {
        {"<math><mi>x</mi><mo>+</mo><mn>1</mn></math>",
         "<mml:mi>x</mml:mi><mml:mo>+</mml:mo><mml:mn>1</mml:mn>"},
        {"<math><mi width=\"2\" mathvariant=\"bold\">v</mi></math>",
         "<mml:mi mathvariant=\"bold\" width=\"2\">v</mml:mi>"},
        // A bracket keeps its brackets: (a+b)^2 must not come back as a+b^2.
        {"<math><msup><mfenced><mi>a</mi><mo>+</mo><mi>b</mi></mfenced><mn>2</mn></msup></math>",
         "<mml:msup><mml:mfenced><mml:mi>a</mml:mi><mml:mo>+</mml:mo><mml:mi>b</mml:mi>"
         "</mml:mfenced><mml:mn>2</mml:mn></mml:msup>"},
        {"<math><mfenced open=\"[\" close=\"]\"><mi>x</mi></mfenced></math>",
         "<mml:mfenced close=\"]\" open=\"[\"><mml:mi>x</mml:mi></mml:mfenced>"},
        {"<math><msqrt><mi>a</mi><mi>b</mi></msqrt></math>",
         "<mml:msqrt><mml:mi>a</mml:mi><mml:mi>b</mml:mi></mml:msqrt>"},
        {"<math><mtext>a &lt; b &amp; c &gt; d</mtext></math>",
         "<mml:mtext>a &lt; b &amp; c &gt; d</mml:mtext>"},
        {"<math><mtext>a<!-- between -->b</mtext></math>", "<mml:mtext>a b</mml:mtext>"},
        {"<mrow><mi>z</mi></mrow>", "<mml:mrow><mml:mi>z</mml:mi></mml:mrow>"},
        // Prefixed, default-namespaced and bare elements are read by their local names.
        {"<m:math xmlns:m=\"http://www.w3.org/1998/Math/MathML\"><m:mi>y</m:mi></m:math>",
         "<mml:mi>y</mml:mi>"},
        {"<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mn>3</mn></math>",
         "<mml:mn>3</mml:mn>"},
        // The entities the calculator's formulas use.
        {"<math><mo>&le;</mo><mo>&GreaterEqual;</mo><mo>&equiv;</mo><mo>&NotEqual;</mo></math>",
         "<mml:mo>\xe2\x89\xa4</mml:mo><mml:mo>\xe2\x89\xa5</mml:mo><mml:mo>\xe2\x89\xa1</mml:mo>"
         "<mml:mo>\xe2\x89\xa0</mml:mo>"},
        // Unknown elements give only their children; their texts are no token's content.
        {"<math><semantics><mi>x</mi><annotation>t</annotation></semantics></math>",
         "<mml:mi>x</mml:mi>"},
        {"<math><mtable><mtr><mtd><mi>p</mi><mi>q</mi></mtd></mtr></mtable></math>",
         "<mml:mtable><mml:mtr><mml:mtd><mml:mi>p</mml:mi><mml:mi>q</mml:mi></mml:mtd></mml:mtr>"
         "</mml:mtable>"},
        {"<math><mspace width=\"1em\"/></math>", "<mml:mspace width=\"1em\"/>"},
    };
    for (const Case& c : cases) {
        QtMmlDocument document;
        EXPECT_TRUE(document.setContent(QString::fromUtf8(c.source))) << c.source;
        const QString written = document.ToMathML();
        EXPECT_EQ(written, kHead + QString::fromUtf8(c.body) + "</mml:math>") << c.source;
        EXPECT_EQ(MathMLDocumentFault(written), QString()) << c.source;
        // What was written reads back to the same text.
        QtMmlDocument again;
        EXPECT_TRUE(again.setContent(written)) << c.source;
        EXPECT_EQ(again.ToMathML(), written) << c.source;
    }
}

TEST(MmlDocument, TreeHasTypedNodesAndImplicitRowsWhereOneChildIsTaken)
{
    QtMmlDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<math><msqrt><mi>a</mi><mo>+</mo></msqrt><mstyle><mn>1</mn></mstyle></math>")));
    const MmlNode* root = document.Root();
    ASSERT_NE(root, nullptr);
    // The root's two children sit in one implicit row.
    ASSERT_EQ(root->Children().size(), 1u);
    const MmlNode& rootRow = *root->Children().front();
    EXPECT_TRUE(rootRow.IsImplicitRow());
    ASSERT_EQ(rootRow.Children().size(), 2u);
    const MmlNode& sqrt = *rootRow.Children()[0];
    EXPECT_EQ(sqrt.Type(), MmlNodeType::Msqrt);
    ASSERT_EQ(sqrt.Children().size(), 1u);
    const MmlNode& sqrtRow = *sqrt.Children().front();
    EXPECT_EQ(sqrtRow.Type(), MmlNodeType::Mrow);
    EXPECT_TRUE(sqrtRow.IsImplicitRow());
    ASSERT_EQ(sqrtRow.Children().size(), 2u);
    EXPECT_EQ(sqrtRow.Children()[0]->Type(), MmlNodeType::Mi);
    EXPECT_TRUE(sqrtRow.Children()[0]->IsToken());
    EXPECT_EQ(sqrtRow.Children()[0]->Children().front()->Type(), MmlNodeType::Text);
    // One child needs no row.
    const MmlNode& style = *rootRow.Children()[1];
    EXPECT_EQ(style.Type(), MmlNodeType::Mstyle);
    ASSERT_EQ(style.Children().size(), 1u);
    EXPECT_EQ(style.Children().front()->Type(), MmlNodeType::Mn);

    struct Name {
        const char* element;
        MmlNodeType type;
    };
    for (const Name& name :
         {Name{"mfenced", MmlNodeType::Mfenced}, Name{"malignmark", MmlNodeType::MalignMark},
          Name{"munderover", MmlNodeType::Munderover}, Name{"semantics", MmlNodeType::Unknown}}) {
        EXPECT_EQ(MmlTypeOfElement(QString::fromLatin1(name.element)), name.type) << name.element;
    }
    EXPECT_EQ(MmlElementName(MmlNodeType::Mpadded), QStringLiteral("mpadded"));
    EXPECT_EQ(MmlElementName(MmlNodeType::Text), QString());
}

TEST(MmlDocument, EmptyDocumentWritesNothing)
{
    QtMmlDocument document;
    EXPECT_EQ(document.ToMathML(), QString());
    EXPECT_TRUE(document.setContent(QStringLiteral("<math></math>")));
    EXPECT_EQ(document.ToMathML(), QString());
    // Only unknown elements and their texts: nothing of a formula is written.
    EXPECT_TRUE(document.setContent(QStringLiteral("<math><annotation>t</annotation></math>")));
    EXPECT_EQ(document.ToMathML(), QString());
    EXPECT_EQ(WriteMathMLDocumentText(nullptr), QString());
}

TEST(MmlDocument, RefusesDeclarationsDepthSizeAndBrokenMarkupLeavingItEmpty)
{
    QString deep;
    for (int i = 0; i <= QtMmlDocument::MaximumDepth; ++i)
        deep += QStringLiteral("<mrow>");
    QString veryDeep;
    for (int i = 0; i < 100000; ++i)
        veryDeep += QStringLiteral("<mrow>");
    QString large = QStringLiteral("<math><mtext>");
    large += QString(10 * 1024 * 1024, QLatin1Char('a'));
    large += QStringLiteral("</mtext></math>");
    const QString refused[] = {
        QStringLiteral("<!DOCTYPE math [<!ENTITY a \"x\">]><math><mi>&a;</mi></math>"),
        QStringLiteral("<!DOCTYPE math [<!ENTITY a \"&b;&b;\"><!ENTITY b \"xx\">]><math/>"),
        QStringLiteral("<math><mi>&undeclared;</mi></math>"),
        QStringLiteral("<math><mi>x</mi>"),
        QStringLiteral("<math><m:mi>x</m:mi></math>"),
        deep,
        veryDeep,
        large,
        QString(),
    };
    for (const QString& text : refused) {
        QtMmlDocument document;
        document.setContent(QStringLiteral("<math><mi>kept?</mi></math>"));
        EXPECT_FALSE(document.setContent(text)) << text.left(60).toStdString();
        EXPECT_TRUE(document.IsEmpty());
        EXPECT_EQ(document.ToMathML(), QString());
    }
}

// Whatever a document takes it writes out as text short enough to be taken again: pasting what
// was copied gives the formula back.
TEST(MmlDocument, WhatIsTakenWritesTextThatReadsBack)
{
    auto attribute = [](int quotes) {
        return QStringLiteral("<math><mi mathvariant='") + QString(quotes, QLatin1Char('"')) +
               QStringLiteral("'>x</mi></math>");
    };
    auto identifiers = [](int count) {
        QString text = QStringLiteral("<math>");
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("<mi>x</mi>");
        return text + QStringLiteral("</math>");
    };
    const QString cases[] = {
        attribute(1000),
        attribute(QtMmlDocument::MaximumLength / 7),
        attribute(QtMmlDocument::MaximumLength - 64),
        identifiers(1000),
        identifiers(QtMmlDocument::MaximumLength / 10 - 2),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.size());
        ASSERT_LE(text.size(), QtMmlDocument::MaximumLength);
        QtMmlDocument document;
        if (!document.setContent(text)) {
            EXPECT_TRUE(document.IsEmpty());
            continue;
        }
        const QString written = document.ToMathML();
        QtMmlDocument again;
        EXPECT_TRUE(again.setContent(written));
        EXPECT_EQ(again.ToMathML(), written);
    }
    // Short ones are taken, of course.
    QtMmlDocument small;
    EXPECT_TRUE(small.setContent(attribute(1000)));
    EXPECT_TRUE(small.setContent(identifiers(1000)));
}

TEST(MmlDocument, InvalidUtf8ReadsAsReplacementCharactersAndWritesWellFormed)
{
    const QByteArray bytes("<math><mi>\xff\xfe\xc3</mi><mo>\xed\xa0\x80</mo></math>");
    QtMmlDocument document;
    ASSERT_TRUE(document.setContent(QString::fromUtf8(bytes)));
    const QString written = document.ToMathML();
    EXPECT_TRUE(written.contains(QChar(QChar::ReplacementCharacter)));
    EXPECT_EQ(MathMLDocumentFault(written), QString());
}

TEST(MmlDocument, WritingADeepTreeTakesNoCallDepth)
{
    // Deeper than any document the reader accepts: only the writer's own stack can take it.
    MmlNode root(QStringLiteral("math"));
    MmlNode* node = &root;
    for (int i = 0; i < 100000; ++i)
        node = node->AppendElement(QStringLiteral("mrow"));
    node->AppendElement(QStringLiteral("mi"))->AppendText(QStringLiteral("x"));
    const QString written = WriteMathMLDocumentText(&root);
    EXPECT_TRUE(written.contains(QStringLiteral("<mml:mrow><mml:mi>x</mml:mi></mml:mrow>")));
    EXPECT_TRUE(written.endsWith(QStringLiteral("</mml:mrow></mml:math>")));
    EXPECT_EQ(written.count(QStringLiteral("</mml:mrow>")), 100000);
    EXPECT_EQ(written.count(QStringLiteral("<mml:mrow>")), 100000);
}

} // namespace
