// XML from outside the program (documents, the datasheet catalogue) read into a DOM tree only
// once its size, its characters and the nesting of its elements are known to be within bounds:
// a text of a few hundred bytes can nest deep enough to exhaust the stack of any reader or tree
// that recurses, and one that is huge costs twenty times its size as a tree.
//
// Qt's streaming reader judges the nesting in a first pass and builds the tree in a second over
// the same bytes, so that it meets the same elements and stops at the same fault. A text it
// stops at (a byte that is no character in its encoding stops it before its first element,
// wherever the byte lies; the references the program writes for characters XML forbids in values
// stop it too) is decoded leniently (a byte that is no character stands as U+FFFD), its nesting
// counted over those characters' markup, and only then read by Qt's DOM reader, which reads such
// texts as it always has. Whatever either reader makes of the bytes, no element reaches a tree
// that a count did not see.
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

// Judges the text without building anything: its size, its characters (JudgeXmlCharacters), and
// its nesting as the tree's reader would meet it.
XmlJudgement JudgeXml(const QByteArray& bytes, const XmlBounds& bounds);

// Reads the text into `dom` (without namespace processing) when it fits the bounds; `dom` is
// left empty otherwise.
XmlJudgement ReadBoundedXml(const QByteArray& bytes, const XmlBounds& bounds, QDomDocument& dom);

// The same for what the device holds from its position on: no more than the bound plus one byte
// is read from it.
XmlJudgement ReadBoundedXml(QIODevice& device, const XmlBounds& bounds, QDomDocument& dom);

// Refuses (Malformed) a text holding a character that no XML text may hold (a control
// character other than tab and line ends, U+FFFE, U+FFFF) as itself rather than as a reference.
// Qt's streaming reader takes such characters inside names, a NUL even where it then loses what
// follows, and a tree read from them is written back as a text no reader takes.
XmlJudgement JudgeXmlCharacters(const QByteArray& bytes);

// One pass of the reader as it stands, counting the nesting of its elements; for a reader that
// takes its own path through a text it then builds with a reader of the same text and settings.
XmlJudgement JudgeXmlNesting(QXmlStreamReader& reader, int depthLimit);

// The characters of a text whose bytes are no well-formed text in their encoding: the encoding
// is taken from a byte-order mark, else from the zero bytes around a first "<" (UTF-16 and
// UTF-32 without one), else from the XML declaration, else UTF-8, and each byte that is no
// character stands as U+FFFD. The declaration's encoding, read, is blanked.
QString DecodeXmlLeniently(const QByteArray& bytes);
