// The text form of DOM trees: what every kind of node reads back as, the layout, and the order
// of attributes.
#include "foundation/xml_text.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <string>

namespace {

// The tree as lines a reader can compare: each node's kind and name, its attributes by name,
// and its text with adjacent text and CDATA runs joined, as a reader joins them.
QStringList Dump(const QDomNode& node, const QString& indent = QString())
{
    QStringList lines;
    QString text;
    const auto flushText = [&] {
        if (!text.isEmpty())
            lines << indent + QStringLiteral("text ") + text;
        text.clear();
    };
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText()) {
            text += child.nodeValue();
            continue;
        }
        flushText();
        if (child.isElement()) {
            const QDomNamedNodeMap map = child.attributes();
            QStringList attributes;
            for (int index = 0; index < map.count(); ++index)
                attributes << map.item(index).nodeName() + QLatin1Char('=') +
                                  map.item(index).nodeValue();
            attributes.sort();
            lines << indent + QStringLiteral("element ") + child.nodeName() + QLatin1Char(' ') +
                         attributes.join(QLatin1Char(' '));
            lines << Dump(child, indent + QLatin1Char(' '));
        } else {
            lines << indent + QString::number(child.nodeType()) + QLatin1Char(' ') +
                         child.nodeName() + QLatin1Char(' ') + child.nodeValue();
        }
    }
    flushText();
    return lines;
}

QDomDocument ReadBack(const QByteArray& text)
{
    QDomDocument document;
    QString error;
    int line = 0;
    EXPECT_TRUE(document.setContent(text, &error, &line)) << error << " line " << line;
    return document;
}

QDomElement Append(QDomDocument& document, const QString& name)
{
    QDomElement element = document.createElement(name);
    document.appendChild(element);
    return element;
}

QDomElement Append(QDomElement parent, const QString& name)
{
    QDomElement element = parent.ownerDocument().createElement(name);
    parent.appendChild(element);
    return element;
}

} // namespace

// Elements within text, text around elements with its blanks, comments, processing
// instructions, CDATA, deep nesting and an element of thousands of attributes all read back.
TEST(XmlText, TreesOfEveryKindOfNodeReadBackAsTheyWere)
{
    QDomDocument document;
    QDomElement root = Append(document, QStringLiteral("Root"));
    QDomElement paragraph = Append(root, QStringLiteral("p"));
    paragraph.appendChild(document.createTextNode(QStringLiteral("  leading blanks, ")));
    Append(paragraph, QStringLiteral("b"))
        .appendChild(document.createTextNode(QStringLiteral("bold")));
    paragraph.appendChild(document.createTextNode(QStringLiteral(" then\n\ta line ")));
    QDomElement nested = Append(paragraph, QStringLiteral("i"));
    Append(nested, QStringLiteral("empty"));
    nested.appendChild(document.createTextNode(QStringLiteral(" tail ")));
    paragraph.appendChild(document.createCDATASection(QStringLiteral("<raw> & ]]> done")));
    root.appendChild(document.createComment(QStringLiteral(" a remark ")));
    root.appendChild(
        document.createProcessingInstruction(QStringLiteral("target"), QStringLiteral("data")));
    QDomElement deep = root;
    for (int level = 0; level < 300; ++level)
        deep = Append(deep, QStringLiteral("Level"));
    deep.setAttribute(QStringLiteral("Bottom"), QStringLiteral("yes"));
    QDomElement wide = Append(root, QStringLiteral("Wide"));
    for (int index = 0; index < 5000; ++index)
        wide.setAttribute(QStringLiteral("a%1").arg(index), QStringLiteral("\"%1\"").arg(index));

    const QByteArray text = XmlText(document, 1);
    EXPECT_EQ(Dump(ReadBack(text)), Dump(document));
    // The many attributes come in the order of their names.
    const int wideAt = text.indexOf("<Wide ");
    ASSERT_GE(wideAt, 0);
    EXPECT_TRUE(text.mid(wideAt).startsWith("<Wide a0=\"&quot;0&quot;\" a1=\"&quot;1&quot;\" "
                                            "a10=\"&quot;10&quot;\" a100="));
}

// Elements of elements go one per line, one indent deeper per level; an element that holds text
// is written as it stands, so that no blank reaches its text.
TEST(XmlText, ElementsGoOnLinesOfTheirOwnAndTextIsLeftAsItIs)
{
    QDomDocument document;
    QDomElement root = Append(document, QStringLiteral("Root"));
    QDomElement list = Append(root, QStringLiteral("List"));
    Append(list, QStringLiteral("Item")).setAttribute(QStringLiteral("N"), 1);
    QDomElement note = Append(root, QStringLiteral("Note"));
    note.appendChild(document.createTextNode(QStringLiteral("a ")));
    Append(Append(note, QStringLiteral("b")), QStringLiteral("br"));
    note.appendChild(document.createTextNode(QStringLiteral(" c")));

    EXPECT_EQ(XmlText(document, 2), QByteArray("<Root>\n"
                                               "  <List>\n"
                                               "    <Item N=\"1\"/>\n"
                                               "  </List>\n"
                                               "  <Note>a <b><br/></b> c</Note>\n"
                                               "</Root>\n"));
    EXPECT_EQ(XmlText(document, -1),
              QByteArray("<Root><List><Item N=\"1\"/></List><Note>a <b><br/></b> c</Note></Root>"));
    EXPECT_EQ(XmlText(list, 1), QByteArray("<List>\n <Item N=\"1\"/>\n</List>\n"));
}

// The same attributes give the same bytes whatever order they were set in, in every run.
TEST(XmlText, AttributesAreWrittenInTheOrderOfTheirNames)
{
    const QStringList names = {"Zeta", "Alpha", "Mid", "Beta", "Omega", "Gamma", "Delta", "Kappa"};
    QByteArray first;
    for (bool reversed : {false, true}) {
        QDomDocument document;
        QDomElement element = Append(document, QStringLiteral("E"));
        for (int index = 0; index < names.size(); ++index) {
            const QString& name = names[reversed ? names.size() - 1 - index : index];
            element.setAttribute(name, name.left(1));
        }
        const QByteArray text = XmlText(document, 1);
        EXPECT_EQ(text, QByteArray("<E Alpha=\"A\" Beta=\"B\" Delta=\"D\" Gamma=\"G\" Kappa=\"K\" "
                                   "Mid=\"M\" Omega=\"O\" Zeta=\"Z\"/>\n"));
        if (reversed) {
            EXPECT_EQ(text, first);
        }
        first = text;
    }
}

// A tree of the kind the program saves (elements of elements, at most one attribute each here,
// so that Qt's order of attributes plays no part) comes out in the bytes Qt's writer gave it,
// whatever characters its values hold, as long as XML allows them: documents saved before
// save the same again.
TEST(XmlText, TreesOfElementsAreWrittenAsQtsWriterWroteThem)
{
    const QString values[] = {
        QString(),
        QStringLiteral("  plain, blanks around  "),
        QStringLiteral("quotes \" and ' apostrophes"),
        QStringLiteral("<p>&amp; &lt;tag&gt;</p> a > b, ]> ]]> ]]]>> end]]"),
        QStringLiteral("lines\nfeed\r\nreturn\rtab\tend"),
        QString::fromUtf8(
            "\xce\x9b \xc2\xb5m \xe2\x82\xac \xe4\xb8\xad \xc2\x85 \xe2\x80\xa8 \x7f"),
        QString::fromUcs4(U"outside the BMP \U0001F600 \U0010FFFF \uFFFD"),
    };
    for (int indent : {1, 2, -1}) {
        QDomDocument document;
        document.appendChild(document.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
        QDomElement root = Append(document, QStringLiteral("SpectrometerExperiment"));
        QDomElement parent = root;
        for (const QString& value : values) {
            Append(parent, QStringLiteral("Empty"));
            QDomElement element = Append(parent, QStringLiteral("Value"));
            element.setAttribute(QStringLiteral("Text"), value);
            parent = element;
        }
        Append(parent, QStringLiteral("Last")).setAttribute(QStringLiteral("N"), 1);

        EXPECT_EQ(QString::fromUtf8(XmlText(document, indent)), document.toString(indent))
            << "indent " << indent;
        for (const QString& value : values) {
            QDomDocument text;
            Append(text, QStringLiteral("Note")).appendChild(text.createTextNode(value));
            EXPECT_EQ(QString::fromUtf8(XmlText(text, indent)), text.toString(indent)) << value;
        }
    }
}

// Values far longer than the writer's buffer, with escapes, multi-byte characters and references
// falling across every place it hands bytes on, come out as Qt's writer wrote them and read back
// whole; with characters XML forbids among them, they still read back whole.
TEST(XmlText, LongValuesComeOutWholeAcrossTheWritersBuffer)
{
    const std::u32string piece = U"a<b&c\"d\te\nf\rg]]>h\u00b5i\u20acj\U0001F600k";
    QString value;
    for (int index = 0; index < 2000; ++index) {
        const int count = 1 + index % int(piece.size());
        value += QString::fromUcs4(piece.data(), count);
    }
    QString forbidden = value;
    for (int index = 7; index < forbidden.size(); index += 4093)
        forbidden[index] = QChar(index % 2 == 0 ? 0x1 : 0xFFFE);

    for (const QString& text : {value, forbidden}) {
        QDomDocument document;
        QDomElement root = Append(document, QStringLiteral("Root"));
        root.setAttribute(QStringLiteral("Text"), text);
        Append(root, QStringLiteral("Note")).appendChild(document.createTextNode(text));

        const QByteArray written = XmlText(document, 1);
        if (text == value) {
            EXPECT_TRUE(QString::fromUtf8(written) == document.toString(1));
        }
        const QDomElement read = ReadBack(written).documentElement();
        EXPECT_TRUE(read.attribute(QStringLiteral("Text")) == text);
        EXPECT_TRUE(read.firstChildElement(QStringLiteral("Note")).text() == text);
    }
}

// An element kept as its text is written with that text as its content, whatever children it
// had; a processing instruction of any name a document can hold is written as one.
TEST(XmlText, VerbatimContentIsWrittenAsGiven)
{
    QDomDocument document;
    QDomElement root = Append(document, QStringLiteral("Root"));
    QDomElement kept = Append(root, QStringLiteral("Kept"));
    kept.setAttribute(QStringLiteral("Id"), QStringLiteral("a&b"));
    Append(kept, QStringLiteral("Dropped"));
    SetVerbatimContent(kept, "\n  <Inner Value=\"\xE2\x82\xAC &amp; &#x9;\"/>\n <![CDATA[<x>]]> ");
    QDomElement empty = Append(root, QStringLiteral("Empty"));
    SetVerbatimContent(empty, QByteArray());
    root.appendChild(document.createProcessingInstruction(
        QStringLiteral("lumetra-verbatim-00000000000000000000000000000000"), QStringLiteral("<a/>")));

    EXPECT_EQ(XmlText(document, 1),
              QByteArray("<Root>\n"
                         " <Kept Id=\"a&amp;b\">\n  <Inner Value=\"\xE2\x82\xAC &amp; &#x9;\"/>\n"
                         " <![CDATA[<x>]]> </Kept>\n"
                         " <Empty/>\n"
                         "<?lumetra-verbatim-00000000000000000000000000000000 <a/>?>\n"
                         "</Root>\n"));
}
