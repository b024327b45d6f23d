// XML from outside the program (documents, the datasheet catalogue, pasted formulas) read into a
// DOM tree only once its size and the nesting of its elements are known to be within bounds: a
// text of a few hundred bytes can nest deep enough to exhaust the stack of any reader or tree
// that recurses, and one that is huge costs twenty times its size as a tree.
//
// One reader judges and builds. Qt's streaming reader counts the nesting in a first pass; the
// tree is then built by the same reader over the same text, so that it meets the same elements
// and stops at the same fault: whatever the reader makes of the bytes (an encoding it decodes, a
// byte that is no character), no element reaches the tree that the count did not see. Text whose
// bytes do not decode is judged and built from its characters as read leniently (a byte that is
// no character stands as U+FFFD), again by one reader for both passes.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QDomDocument;
class QIODevice;
class QXmlStreamReader;

struct XmlBounds {
    // The longest text read, in bytes.
    std::int64_t bytes = 0;
    // The deepest nesting of elements: 1 for a root without child elements.
    int depth = 0;
};

struct XmlJudgement {
    enum Status { Fits, TooLarge, TooDeep, Malformed };
    Status status = Malformed;
    // What was wrong and where: the reader's own words for a malformed text.
    QString error;
    int line = 0;
    int column = 0;

    bool Ok() const { return status == Fits; }
};

// Judges the text without building anything: its size, and its nesting as the tree's reader
// would meet it.
XmlJudgement JudgeXml(const QByteArray& bytes, const XmlBounds& bounds);

// Reads the text into `dom` (without namespace processing) when it fits the bounds; `dom` is
// left empty otherwise.
XmlJudgement ReadBoundedXml(const QByteArray& bytes, const XmlBounds& bounds, QDomDocument& dom);

// The same for what the device holds from its position on: no more than the bound plus one byte
// is read from it.
XmlJudgement ReadBoundedXml(QIODevice& device, const XmlBounds& bounds, QDomDocument& dom);

// One pass of the reader as it stands, counting the nesting of its elements; for a reader that
// takes its own path through a text it then builds with a reader of the same text and settings.
XmlJudgement JudgeXmlNesting(QXmlStreamReader& reader, int depthLimit);

// The characters of a text whose bytes are no well-formed text in their encoding: the encoding
// is taken from a byte-order mark, else from the XML declaration, else UTF-8, and each byte that
// is no character stands as U+FFFD.
QString DecodeXmlLeniently(const QByteArray& bytes);
