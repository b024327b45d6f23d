// Elements kept apart as their text: which are kept, that the text kept and the tree left read
// back as the whole document reads, and the documents that are read whole instead.
#include "foundation/kept_elements.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QTextStream>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

const QStringList kPath = {QStringLiteral("Doc"), QStringLiteral("Control"),
                           QStringLiteral("Sets")};

// The tree as Qt's own writer prints it, which names every node and attribute.
QString Printed(const QDomNode& node)
{
    QString text;
    QTextStream stream(&text);
    node.save(stream, 1);
    return text;
}

// The document read whole, with the kept elements put back into the tree left: what a reader
// that builds them from their text sees.
QString Reassembled(const KeepingRead& read)
{
    QDomDocument whole = read.dom.cloneNode(true).toDocument();
    QDomElement parent = whole.documentElement();
    for (int step = 1; step < kPath.size(); ++step)
        parent = parent.firstChildElement(kPath[step]);
    for (const KeptElement& kept : read.kept) {
        QDomDocument holder;
        parent.appendChild(whole.importNode(ReadKeptElement(kept, holder), true));
    }
    return Printed(whole.documentElement());
}

QString ReadWhole(const QByteArray& bytes)
{
    QDomDocument dom;
    dom.setContent(bytes);
    return Printed(dom.documentElement());
}

TEST(KeptElements, TheSetsOfTheFirstControlAreKeptAsTheirTextAndReadBackAsTheWholeReads)
{
    // Multi-byte characters before, inside and between the kept elements move every byte
    // offset away from the reader's character offsets; line ends are CR LF; a byte-order mark
    // leads.
    const QByteArray bytes =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<Doc><Header Name=\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\"/><!-- a > b -->\r\n"
        " <Control A=\"1\">\r\n"
        "  <Runs/>\r\n"
        "  <Sets Active=\"7\">\r\n"
        "   <Set Id=\"7\" Note=\"&lt;&#x263A;&gt;\"><Mode Value=\"\xE2\x82\xAC\"/><![CDATA[<x>]]></Set>\r\n"
        "   <Set Id=\"8\"/><Other Id=\"9\">t\xC3\xA9xt &amp; more</Other>\r\n"
        "  </Sets>\r\n"
        "  <Sets><Set Id=\"10\"/></Sets>\r\n"
        " </Control>\r\n"
        " <Control><Sets><Set Id=\"11\"/></Sets></Control>\r\n"
        "</Doc>\r\n";
    const KeepingRead read = ReadKeepingApart(bytes, kPath, 16);
    ASSERT_EQ(read.status, KeepingRead::Read) << read.error;
    ASSERT_EQ(read.kept.size(), 3);
    EXPECT_EQ(read.kept[0].name, "Set");
    EXPECT_EQ(read.kept[0].Attribute("Id"), "7");
    EXPECT_EQ(read.kept[0].Attribute("Note"), QStringLiteral("<\u263A>"));
    EXPECT_EQ(read.kept[0].Attribute("Missing"), QString());
    EXPECT_EQ(read.kept[0].Text(),
              QByteArray("<Set Id=\"7\" Note=\"&lt;&#x263A;&gt;\"><Mode Value=\"\xE2\x82\xAC\"/>"
                         "<![CDATA[<x>]]></Set>"));
    EXPECT_EQ(read.kept[0].Content(), QByteArray("<Mode Value=\"\xE2\x82\xAC\"/><![CDATA[<x>]]>"));
    EXPECT_EQ(read.kept[1].Text(), QByteArray("<Set Id=\"8\"/>"));
    EXPECT_TRUE(read.kept[1].Content().isEmpty());
    EXPECT_EQ(read.kept[2].name, "Other");
    EXPECT_EQ(read.kept[2].Text(), QByteArray("<Other Id=\"9\">t\xC3\xA9xt &amp; more</Other>"));

    // Only the first element of each name on the path: the second "Sets" and the second
    // "Control" stay in the tree.
    const QDomElement control = read.dom.documentElement().firstChildElement("Control");
    const QDomElement sets = control.firstChildElement("Sets");
    EXPECT_EQ(sets.attribute("Active"), "7");
    EXPECT_TRUE(sets.firstChildElement().isNull());
    EXPECT_EQ(sets.nextSiblingElement("Sets").firstChildElement().attribute("Id"), "10");
    EXPECT_EQ(control.nextSiblingElement("Control")
                  .firstChildElement("Sets")
                  .firstChildElement()
                  .attribute("Id"),
              "11");
    EXPECT_EQ(Reassembled(read), ReadWhole(bytes));
}

TEST(KeptElements, SeveralRulesKeepTheirOwnChildrenAndANamedRuleOnlyThoseOfItsName)
{
    const QByteArray bytes =
        "<Doc>\n"
        " <Repository Version=\"2\">\n"
        "  <Selection/>\n"
        "  <Source Id=\"a\"><Set Name=\"\xC3\xA9\"><Values File=\"data/a.tmp\"/></Set></Source>\n"
        "  <Clock Id=\"t\"><Source Id=\"inner\"/></Clock>\n"
        "  <Source Id=\"b\"/>\n"
        "  <Parameters/>\n"
        " </Repository>\n"
        " <Repository><Source Id=\"second\"/></Repository>\n"
        " <Control><Sets><Set Id=\"7\"/><Other Id=\"8\"/></Sets></Control>\n"
        "</Doc>\n";
    const QVector<KeptChildren> rules = {
        {kPath, QString(), true},
        {{QStringLiteral("Doc"), QStringLiteral("Repository")}, QStringLiteral("Source"), false},
    };
    const KeepingRead read = ReadKeepingApart(bytes, rules, 16);
    ASSERT_EQ(read.status, KeepingRead::Read) << read.error;

    // In the order of the document, each marked with its rule; the named rule reads no
    // attributes.
    QStringList kept;
    for (const KeptElement& element : read.kept)
        kept << QStringLiteral("%1:%2:%3")
                    .arg(element.rule)
                    .arg(element.name)
                    .arg(element.attributes.size());
    EXPECT_EQ(kept, QStringList({"1:Source:0", "1:Source:0", "0:Set:1", "0:Other:1"}));

    // Each kept element reads back as the whole document reads it, and the tree keeps every
    // other child where it was: the named rule's other children, a source inside one of them,
    // and the sources of the second repository.
    QDomDocument whole;
    ASSERT_TRUE(whole.setContent(bytes));
    const QDomElement repository = whole.documentElement().firstChildElement("Repository");
    const QDomElement sets =
        whole.documentElement().firstChildElement("Control").firstChildElement("Sets");
    const QList<QDomElement> expected = {repository.firstChildElement("Source"),
                                         repository.lastChildElement("Source"),
                                         sets.firstChildElement(), sets.lastChildElement()};
    ASSERT_EQ(read.kept.size(), expected.size());
    for (int index = 0; index < expected.size(); ++index) {
        QDomDocument holder;
        EXPECT_EQ(Printed(ReadKeptElement(read.kept[index], holder)), Printed(expected[index]))
            << index;
    }
    for (const QDomElement& element : expected)
        element.parentNode().removeChild(element);
    EXPECT_EQ(Printed(read.dom.documentElement()), Printed(whole.documentElement()));
}

// Elements kept along every element of the path leave placeholders where they stood; while the
// read's scope lives a placeholder reads back as the element it replaced, and no other element,
// nor the same attribute brought by a document, does. An element no longer than its placeholder
// stays in the tree, so that no document grows by its placeholders.
TEST(KeptElements, PlaceholdersAlongEveryPathReadBackAsTheElementsTheyReplaced)
{
    // Longer than any placeholder.
    const QByteArray words = " Text=\"" + QByteArray("note ").repeated(16) + '"';
    const QByteArray bytes =
        "<Doc>\n"
        " <Page Type=\"1\"><Graph><Tools><Area>\n"
        "  <Note Words=\"\xC3\xA9t\xC3\xA9\"" + words + "><Box Left=\"1\"/></Note>\n"
        "  <Marker/>\n"
        "  <Note KeptPlaceholder=\"forged/0\"" + words + "><Box Left=\"2\"/></Note>\n"
        " </Area><Area><Note Area=\"2\"" + words + "/></Area></Tools></Graph></Page>\n"
        " <Page Type=\"2\"><Graph><Tools><Area><Note Page=\"2\"" + words + "/><Note/></Area>"
        "</Tools></Graph></Page>\n"
        " <Page Type=\"3\"><Other><Note Words=\"elsewhere\"/></Other></Page>\n"
        "</Doc>\n";
    KeptChildren notes{{QStringLiteral("Doc"), QStringLiteral("Page"), QStringLiteral("Graph"),
                        QStringLiteral("Tools"), QStringLiteral("Area")},
                       QStringLiteral("Note"),
                       false,
                       true,
                       true};
    const KeepingRead read = ReadKeepingApart(bytes, QVector<KeptChildren>{notes}, 16);
    ASSERT_EQ(read.status, KeepingRead::Read) << read.error;
    ASSERT_EQ(read.kept.size(), 4);
    EXPECT_FALSE(read.placeholderMark.isEmpty());
    for (int index = 0; index < read.kept.size(); ++index)
        EXPECT_EQ(read.kept[index].placeholder, index);

    QDomDocument whole;
    ASSERT_TRUE(whole.setContent(bytes));
    const QDomNodeList wholeNotes = whole.elementsByTagName("Note");
    const QDomNodeList treeNotes = read.dom.elementsByTagName("Note");
    // Four placeholders, the tiny note and the note outside the path, in the places of the
    // whole read.
    ASSERT_EQ(treeNotes.size(), wholeNotes.size());
    EXPECT_EQ(Printed(treeNotes.at(4)), Printed(wholeNotes.at(4)));
    QStringList resolved;
    {
        const KeptPlaceholders scope(read.kept, read.placeholderMark);
        for (int index = 0; index < treeNotes.size(); ++index) {
            const QDomElement placeholder = treeNotes.at(index).toElement();
            EXPECT_TRUE(placeholder.firstChild().isNull()) << index;
            EXPECT_EQ(placeholder.hasAttribute("KeptPlaceholder"), index < 4) << index;
            EXPECT_EQ(placeholder.parentNode().nodeName(),
                      wholeNotes.at(index).parentNode().nodeName());
            QDomDocument holder;
            resolved << Printed(KeptPlaceholders::Resolve(placeholder, holder));
            EXPECT_EQ(resolved.last(), Printed(wholeNotes.at(index))) << index;
        }
        // An element that is no placeholder is itself; an attribute like a placeholder's that
        // carries another mark is the document's own.
        QDomDocument holder;
        const QDomElement marker = read.dom.elementsByTagName("Marker").at(0).toElement();
        EXPECT_EQ(KeptPlaceholders::Resolve(marker, holder), marker);
        QDomDocument forged;
        ASSERT_TRUE(forged.setContent(QByteArray("<Note KeptPlaceholder=\"forged/0\"/>")));
        EXPECT_EQ(KeptPlaceholders::Resolve(forged.documentElement(), holder),
                  forged.documentElement());
        QDomDocument otherMark;
        ASSERT_TRUE(otherMark.setContent("<Note KeptPlaceholder=\"" +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                         "/0\"/>"));
        EXPECT_EQ(KeptPlaceholders::Resolve(otherMark.documentElement(), holder),
                  otherMark.documentElement());

        // A scope made inside another hides it until it goes.
        {
            const KeptPlaceholders inner({}, QStringLiteral("inner"));
            const QDomElement first = treeNotes.at(0).toElement();
            EXPECT_EQ(KeptPlaceholders::Resolve(first, holder), first);
        }
        EXPECT_EQ(Printed(KeptPlaceholders::Resolve(treeNotes.at(0).toElement(), holder)),
                  resolved.first());
    }
    // Once the scope went, a placeholder is only itself.
    QDomDocument holder;
    const QDomElement first = treeNotes.at(0).toElement();
    EXPECT_EQ(KeptPlaceholders::Resolve(first, holder), first);

    // The whole document with each note put back into its placeholder's place reads as the
    // whole read does.
    QDomDocument rebuilt = read.dom.cloneNode(true).toDocument();
    const QDomNodeList rebuiltNotes = rebuilt.elementsByTagName("Note");
    QList<QDomElement> placeholders;
    for (int index = 0; index < rebuiltNotes.size(); ++index)
        placeholders << rebuiltNotes.at(index).toElement();
    {
        const KeptPlaceholders scope(read.kept, read.placeholderMark);
        for (const QDomElement& placeholder : placeholders) {
            QDomDocument noteHolder;
            const QDomElement note = KeptPlaceholders::Resolve(placeholder, noteHolder);
            placeholder.parentNode().replaceChild(rebuilt.importNode(note, true), placeholder);
        }
    }
    EXPECT_EQ(Printed(rebuilt.documentElement()), ReadWhole(bytes));
}

TEST(KeptElements, DocumentsWhoseTextCannotBeCutExactlyAreReadWhole)
{
    const QByteArray sets = "<Doc><Control><Sets><Set Id=\"1\"/><Set Id=\"2\">&e;</Set></Sets>"
                            "</Control></Doc>";
    const QString plain = QString::fromLatin1(QByteArray(sets).replace("&e;", "x"));
    const QByteArray utf16 =
        QByteArray("\xFF\xFE", 2) +
        QByteArray(reinterpret_cast<const char*>(plain.utf16()), 2 * plain.size());
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        // An entity of the document type could be used inside a kept element.
        {"a document type declaration", "<!DOCTYPE Doc [<!ENTITY e \"entity\">]>" + sets},
        {"another declared encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                          QByteArray(sets).replace("&e;", "\xE9")},
        {"UTF-16", utf16},
        {"bytes that are no UTF-8", QByteArray(sets).replace("&e;", "\xC0\xAF")},
    };
    for (const auto& c : cases) {
        const KeepingRead read = ReadKeepingApart(c.bytes, kPath, 16);
        EXPECT_TRUE(read.kept.isEmpty()) << c.what;
        QDomDocument whole;
        const bool wholeReads = whole.setContent(c.bytes);
        EXPECT_EQ(read.status == KeepingRead::Read, wholeReads) << c.what;
        if (wholeReads) {
            EXPECT_EQ(Printed(read.dom.documentElement()), Printed(whole.documentElement()))
                << c.what;
        }
    }
}

TEST(KeptElements, MalformedAndTooDeepDocumentsAreRefusedWithTheirLine)
{
    const KeepingRead malformed =
        ReadKeepingApart("<Doc><Control><Sets>\n<Set Id=\"1\">\n</Sets></Control></Doc>", kPath, 16);
    EXPECT_EQ(malformed.status, KeepingRead::Malformed);
    EXPECT_TRUE(malformed.kept.isEmpty());
    EXPECT_GT(malformed.line, 1);

    QByteArray deep = "<Doc>\n<Control><Sets>";
    for (int level = 0; level < 20; ++level)
        deep += "<Set>";
    const KeepingRead tooDeep = ReadKeepingApart(deep, kPath, 16);
    EXPECT_EQ(tooDeep.status, KeepingRead::TooDeep);
    EXPECT_EQ(tooDeep.line, 2);
    EXPECT_TRUE(tooDeep.dom.isNull());

    // Nesting within the limit is read, however deep the kept elements go.
    QByteArray fits = "<Doc><Control><Sets>";
    QByteArray closing = "</Sets></Control></Doc>";
    for (int level = 0; level < 13; ++level) {
        fits += "<Set>";
        closing.prepend("</Set>");
    }
    const KeepingRead read = ReadKeepingApart(fits + closing, kPath, 16);
    ASSERT_EQ(read.status, KeepingRead::Read);
    ASSERT_EQ(read.kept.size(), 1);
    QDomDocument holder;
    EXPECT_EQ(ReadKeptElement(read.kept[0], holder).elementsByTagName("Set").size(), 12);
}

TEST(KeptElements, WithoutTheElementOfThePathNothingIsKept)
{
    const QByteArray bytes = "<Doc><Control><Other><Set/></Other></Control></Doc>";
    const KeepingRead read = ReadKeepingApart(bytes, kPath, 16);
    ASSERT_EQ(read.status, KeepingRead::Read);
    EXPECT_TRUE(read.kept.isEmpty());
    EXPECT_EQ(Printed(read.dom.documentElement()), ReadWhole(bytes));
    // Another root is not the path's.
    EXPECT_TRUE(ReadKeepingApart("<Other><Control><Sets><Set/></Sets></Control></Other>", kPath, 16)
                    .kept.isEmpty());
}

} // namespace
