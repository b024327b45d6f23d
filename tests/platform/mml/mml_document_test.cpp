// The formula document: MathML read into the tree and written back with the "mml:" prefix, and
// what it refuses.
#include "platform/mml/mml_document.h"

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
        {"<math><mfenced><mi>x</mi></mfenced></math>", "<mml:mi>x</mml:mi>"},
        {"<math><msqrt><mi>a</mi><mi>b</mi></msqrt></math>",
         "<mml:msqrt><mml:mi>a</mml:mi><mml:mi>b</mml:mi></mml:msqrt>"},
        {"<math><mtext>a &lt; b &amp; c</mtext></math>",
         "<mml:mtext>a &lt; b &amp; c</mml:mtext>"},
        {"<mrow><mi>z</mi></mrow>", "<mml:mrow><mml:mi>z</mml:mi></mml:mrow>"},
    };
    for (const Case& c : cases) {
        QtMmlDocument document;
        EXPECT_TRUE(document.setContent(QString::fromUtf8(c.source))) << c.source;
        EXPECT_EQ(document.ToMathML(), kHead + QString::fromUtf8(c.body) + "</mml:math>")
            << c.source;
    }
}

TEST(MmlDocument, RefusesDeclarationsDepthAndBrokenMarkupLeavingItEmpty)
{
    QString deep;
    for (int i = 0; i <= QtMmlDocument::MaximumDepth; ++i)
        deep += QStringLiteral("<mrow>");
    const QString refused[] = {
        QStringLiteral("<!DOCTYPE math [<!ENTITY a \"x\">]><math><mi>&a;</mi></math>"),
        QStringLiteral("<math><mi>x</mi>"),
        QStringLiteral("<math><m:mi>x</m:mi></math>"),
        deep,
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

} // namespace
