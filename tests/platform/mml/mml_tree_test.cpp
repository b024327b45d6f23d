#include "platform/mml/mml_tree.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

TEST(MmlTree, WriterEscapesTextAndAttributes)
{
    MmlBuilder builder;
    builder.Open(QStringLiteral("math"), {{"title", "a \"b\" & <c>"}});
    builder.Element(QStringLiteral("mi"), QStringLiteral("R&D <x>"));
    builder.Open(QStringLiteral("mpadded"), {{"width", "+2em"}});
    builder.Close();
    builder.Text(QStringLiteral("=1"));
    builder.Close();
    const QString xml = WriteMml(builder.Root());
    EXPECT_EQ(xml, QStringLiteral("<math title=\"a &quot;b&quot; &amp; &lt;c&gt;\">"
                                  "<mi>R&amp;D &lt;x&gt;</mi><mpadded width=\"+2em\"/>=1</math>"));
    QXmlStreamReader reader(xml);
    QString texts;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isCharacters())
            texts += reader.text();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(texts, QStringLiteral("R&D <x>=1"));
}

TEST(MmlTree, BuilderKeepsItsRootOnExtraCloses)
{
    MmlBuilder builder;
    builder.Close();
    builder.Open(QStringLiteral("mrow"));
    builder.Text(QStringLiteral("a"));
    builder.Text(QStringLiteral("b"));
    builder.Close();
    builder.Close();
    builder.Element(QStringLiteral("mn"), QStringLiteral("1"));
    EXPECT_EQ(builder.Depth(), 0);
    EXPECT_EQ(WriteMml(builder.Root()), QStringLiteral("<mrow>ab</mrow><mn>1</mn>"));
    ASSERT_EQ(builder.Root().Children().size(), 2u);
    EXPECT_EQ(builder.Root().Children()[0]->Children().size(), 1u);
}

// Deep trees are written without call depth.
TEST(MmlTree, DeepTreeIsWritten)
{
    MmlBuilder builder;
    for (int i = 0; i < 100000; ++i)
        builder.Open(QStringLiteral("mrow"));
    builder.Text(QStringLiteral("x"));
    const QString xml = WriteMml(builder.Root());
    EXPECT_EQ(xml.size(), 100000 * 13 + 1);
}

// Control characters XML does not allow even escaped are replaced, so the text stays readable.
TEST(MmlTree, ForbiddenCharactersAreReplaced)
{
    const QString text = QStringLiteral("a") + QChar(0x0E) + QStringLiteral("b\tc");
    EXPECT_EQ(EscapeMmlText(text),
              QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b\tc"));
    MmlBuilder builder;
    builder.Element(QStringLiteral("mi"), text);
    QXmlStreamReader reader(WriteMml(builder.Root()));
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError());
}
