// Outside XML bounded before a tree is built: nesting judged by the reader that builds, whatever
// stops it; sizes judged before the text is read; text that does not decode read from its
// characters.
#include "foundation/bounded_xml.h"
#include "foundation/kept_elements.h"
#include "foundation/xml_text.h"
#include "tests/support/hidden_nesting.h"
#include "tests/support/qt_print.h"

#include <QBuffer>
#include <QDomDocument>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

constexpr std::int64_t kAnySize = std::numeric_limits<std::int64_t>::max();

// Every reader of outside XML that the foundation offers, each giving the judgement's status and
// the tree it built.
struct Reader {
    const char* name;
    std::function<XmlJudgement::Status(const QByteArray&, int depth, QDomDocument&)> read;
};

XmlJudgement::Status FromKeepingRead(KeepingRead::Status status)
{
    switch (status) {
    case KeepingRead::Read:
        return XmlJudgement::Fits;
    case KeepingRead::TooDeep:
        return XmlJudgement::TooDeep;
    default:
        return XmlJudgement::Malformed;
    }
}

const Reader kReaders[] = {
    {"ReadBoundedXml",
     [](const QByteArray& bytes, int depth, QDomDocument& dom) {
         return ReadBoundedXml(bytes, {kAnySize, depth}, dom).status;
     }},
    {"ReadBoundedXml from a device",
     [](const QByteArray& bytes, int depth, QDomDocument& dom) {
         QBuffer buffer;
         buffer.setData(bytes);
         buffer.open(QIODevice::ReadOnly);
         return ReadBoundedXml(buffer, {kAnySize, depth}, dom).status;
     }},
    {"JudgeXml",
     [](const QByteArray& bytes, int depth, QDomDocument& dom) {
         const XmlJudgement judged = JudgeXml(bytes, {kAnySize, depth});
         if (judged.Ok())
             ReadBoundedXml(bytes, {kAnySize, depth}, dom);
         return judged.status;
     }},
    {"ReadKeepingApart",
     [](const QByteArray& bytes, int depth, QDomDocument& dom) {
         KeepingRead read = ReadKeepingApart(bytes, QStringList{"none"}, depth);
         dom = read.dom;
         return FromKeepingRead(read.status);
     }},
};

int Depth(const QDomElement& element)
{
    int deepest = 0;
    for (QDomElement at = element; !at.isNull(); at = at.firstChildElement())
        ++deepest;
    return deepest;
}

TEST(BoundedXml, NestingPastTheLimitIsRefusedWhateverStopsTheStreamingReader)
{
    // Deep enough to exhaust the stack of a reader that recurses, as the old fallback did.
    for (const TestSupport::NestedText& text : TestSupport::TextsNestedPast(30000)) {
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(std::string(reader.name) + ": " + text.what);
            QDomDocument dom;
            EXPECT_EQ(reader.read(text.bytes, 256, dom), XmlJudgement::TooDeep);
            EXPECT_TRUE(dom.documentElement().isNull());
        }
    }
}

TEST(BoundedXml, TextsWithinTheLimitAreReadFromTheirCharacters)
{
    // The root and 20 levels below it: within a limit of 21, past one of 20.
    const QString replaced(QChar(0xFFFD));
    const struct {
        QString attribute;
        QString text;
    } expected[] = {
        {QString(), QString()}, {QString(), replaced},
        {QString(), QString()}, {replaced, QString()},
        {QString(), QString()}, {QStringLiteral("\u00E9"), QString()},
        {QString(), QString()}, {QStringLiteral("\u0001"), QString()},
    };
    const QVector<TestSupport::NestedText> texts = TestSupport::TextsNestedPast(20);
    ASSERT_EQ(texts.size(), int(std::size(expected)));
    for (int index = 0; index < texts.size(); ++index) {
        const TestSupport::NestedText& text = texts[index];
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(std::string(reader.name) + ": " + text.what);
            QDomDocument tooDeep;
            EXPECT_EQ(reader.read(text.bytes, 20, tooDeep), XmlJudgement::TooDeep);
            QDomDocument dom;
            ASSERT_EQ(reader.read(text.bytes, 21, dom), XmlJudgement::Fits);
            const QDomElement root = dom.documentElement();
            EXPECT_EQ(Depth(root), 21);
            EXPECT_EQ(root.attribute("b"), expected[index].attribute);
            EXPECT_EQ(root.firstChild().isText() ? root.firstChild().nodeValue() : QString(),
                      expected[index].text);
        }
    }
}

// Qt's streaming reader takes any character inside a name, a NUL even where it then loses what
// follows; XML allows none of them as themselves, only as references.
TEST(BoundedXml, CharactersNoXmlTextMayHoldAreRefusedWhereverTheyStand)
{
    const struct {
        const char* what;
        QByteArray character;
    } characters[] = {
        {"NUL", QByteArray(1, '\0')}, {"a run of NULs", QByteArray(25, '\0')},
        {"U+0001", "\x01"},           {"U+000B", "\x0B"},
        {"U+001F", "\x1F"},           {"U+FFFE", "\xEF\xBF\xBE"},
        {"U+FFFF", "\xEF\xBF\xBF"},
    };
    const char* places[] = {"<a><b Pre%1th=\"0\"/></a>", "<a><b%1/></a>", "<a>x%1y</a>",
                            "<a b=\"x%1y\"/>"};
    for (const auto& character : characters) {
        for (const char* place : places) {
            QByteArray text(place);
            text.replace("%1", character.character);
            for (const Reader& reader : kReaders) {
                SCOPED_TRACE(std::string(reader.name) + ": " + character.what + " in " + place);
                QDomDocument dom;
                EXPECT_EQ(reader.read(text, 8, dom), XmlJudgement::Malformed);
                EXPECT_TRUE(dom.documentElement().isNull());
            }
        }
    }
    // As references, in the values the program writes them in, they read as they were (Qt's DOM
    // reader reads the text the streaming reader stops at); so does a tab as itself.
    QDomDocument dom;
    const XmlJudgement referenced =
        ReadBoundedXml("<a b=\"&#x1;&#xb;\">\tx&#x1f;</a>", {kAnySize, 8}, dom);
    ASSERT_TRUE(referenced.Ok()) << referenced.error;
    EXPECT_EQ(dom.documentElement().attribute("b"), QStringLiteral("\u0001\u000B"));
    EXPECT_EQ(dom.documentElement().text(), QStringLiteral("\tx\u001F"));

    // A text in UTF-16, with or without its byte-order mark, is judged by its characters.
    const auto utf16 = [](const QString& text, bool mark) {
        QByteArray bytes = mark ? QByteArray("\xFF\xFE", 2) : QByteArray();
        return bytes + QByteArray(reinterpret_cast<const char*>(text.utf16()), 2 * text.size());
    };
    for (bool mark : {true, false}) {
        SCOPED_TRACE(mark ? "UTF-16 with its mark" : "UTF-16 without a mark");
        EXPECT_TRUE(
            ReadBoundedXml(utf16(QStringLiteral("<a b=\"\u00E9\"/>"), mark), {kAnySize, 8}, dom)
                .Ok());
        EXPECT_EQ(dom.documentElement().attribute("b"), QStringLiteral("\u00E9"));
        // A character beyond the first plane stands as two halves, read as one.
        const XmlJudgement beyond =
            ReadBoundedXml(utf16(QStringLiteral("<a b=\"x\U0001F600\U00010000y\"/>"), mark),
                           {kAnySize, 8}, dom);
        EXPECT_TRUE(beyond.Ok()) << beyond.error;
        EXPECT_EQ(dom.documentElement().attribute("b"),
                  QStringLiteral("x\U0001F600\U00010000y"));
        EXPECT_EQ(
            JudgeXml(utf16(QStringLiteral("<a><b Pre\u0001th=\"0\"/></a>"), mark), {kAnySize, 8})
                .status,
            XmlJudgement::Malformed);
    }
}

// The program writes the characters XML forbids in values as references, which the streaming
// reader refuses: the document reads back all the same, values and all, by each reader.
TEST(BoundedXml, ADescriptionTheProgramWroteWithControlCharactersInItsValuesReadsBack)
{
    QDomDocument written;
    QDomElement root = written.createElement("Doc");
    written.appendChild(root);
    QDomElement note = written.createElement("Note");
    note.setAttribute("Name", QStringLiteral("a\u0001b\u000Bc"));
    note.appendChild(written.createTextNode(QStringLiteral("x\u001Fy\uFFFEz")));
    root.appendChild(note);
    const QByteArray bytes = XmlText(written, 1);
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        QDomDocument dom;
        ASSERT_EQ(reader.read(bytes, 8, dom), XmlJudgement::Fits);
        const QDomElement read = dom.documentElement().firstChildElement("Note");
        EXPECT_EQ(read.attribute("Name"), note.attribute("Name"));
        EXPECT_EQ(read.text(), note.text());
    }
}

TEST(BoundedXml, AMalformedTextIsRefusedWithTheFaultTheReaderFound)
{
    // A byte that is no character stops the reader at once; the fault it then finds among the
    // characters is the one told: the end tag on line 3.
    QDomDocument dom;
    const XmlJudgement read = ReadBoundedXml("<a>\n\xFF\n<b></a>", {kAnySize, 8}, dom);
    EXPECT_EQ(read.status, XmlJudgement::Malformed);
    EXPECT_EQ(read.line, 3);
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_TRUE(dom.documentElement().isNull());

    // A tree read before is not kept by a read that fails.
    ASSERT_TRUE(ReadBoundedXml("<kept/>", {kAnySize, 8}, dom).Ok());
    EXPECT_FALSE(ReadBoundedXml("<a><b></a>", {kAnySize, 8}, dom).Ok());
    EXPECT_TRUE(dom.documentElement().isNull());
}

TEST(BoundedXml, ATextLargerThanTheBoundIsRefusedAndReadNoFurther)
{
    const QByteArray fits = "<a>" + QByteArray(993, ' ') + "</a>";
    ASSERT_EQ(fits.size(), 1000);
    const struct {
        QByteArray bytes;
        XmlJudgement::Status status;
    } cases[] = {
        {fits, XmlJudgement::Fits},
        {fits + ' ', XmlJudgement::TooLarge},
        {"<a>" + QByteArray(1 << 20, ' ') + "</a>", XmlJudgement::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        QDomDocument dom;
        EXPECT_EQ(ReadBoundedXml(c.bytes, {1000, 8}, dom).status, c.status);
        EXPECT_EQ(JudgeXml(c.bytes, {1000, 8}).status, c.status);
        QBuffer buffer;
        buffer.setData(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(ReadBoundedXml(buffer, {1000, 8}, dom).status, c.status);
        EXPECT_LE(buffer.pos(), 1001);
        EXPECT_EQ(dom.documentElement().isNull(), c.status != XmlJudgement::Fits);
    }
}

} // namespace
