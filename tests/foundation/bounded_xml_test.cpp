// Outside XML bounded before a tree is built: nesting judged by the reader that builds, whatever
// stops it; sizes judged before the text is read; text that does not decode read from its
// characters.
#include "foundation/bounded_xml.h"
#include "foundation/kept_elements.h"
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
            EXPECT_EQ(reader.read(text.bytes, 256, dom),
                      text.nestingReadable ? XmlJudgement::TooDeep : XmlJudgement::Malformed);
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
        {QString(), QString()}, {QString(), replaced},  {QString(), QString()},
        {replaced, QString()},  {QString(), QString()}, {QStringLiteral("\u00E9"), QString()},
        {QString(), QString()},
    };
    const QVector<TestSupport::NestedText> texts = TestSupport::TextsNestedPast(20);
    ASSERT_EQ(texts.size(), int(std::size(expected)));
    for (int index = 0; index < texts.size(); ++index) {
        const TestSupport::NestedText& text = texts[index];
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(std::string(reader.name) + ": " + text.what);
            QDomDocument tooDeep;
            EXPECT_EQ(reader.read(text.bytes, 20, tooDeep),
                      text.nestingReadable ? XmlJudgement::TooDeep : XmlJudgement::Malformed);
            QDomDocument dom;
            if (!text.nestingReadable) {
                EXPECT_EQ(reader.read(text.bytes, 21, dom), XmlJudgement::Malformed);
                continue;
            }
            ASSERT_EQ(reader.read(text.bytes, 21, dom), XmlJudgement::Fits);
            const QDomElement root = dom.documentElement();
            EXPECT_EQ(Depth(root), 21);
            EXPECT_EQ(root.attribute("b"), expected[index].attribute);
            EXPECT_EQ(root.firstChild().isText() ? root.firstChild().nodeValue() : QString(),
                      expected[index].text);
        }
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
