// The text form of a DOM tree, as the program writes its documents: every value escaped once, in
// one pass, straight into UTF-8, so writing takes time in proportion to what is written however
// long a value is (Qt's own writer moves the rest of a value at each character it escapes).
#pragma once

#include <QByteArray>

class QDomElement;
class QDomNode;

// Whether XML 1.0 allows the character (as a code point) in a document.
bool IsXmlCharacter(char32_t c);

// The node and everything below it as XML in UTF-8 without a byte-order mark, each nested
// element on a line of its own, `indent` spaces deeper per level (a negative indent writes no
// line breaks). Attributes are written in the order of their names, so that the same tree gives
// the same bytes in every run. An element holding text is written without added white space, so
// that its text reads back as it was. Characters that XML forbids (control characters, unpaired
// surrogates, U+FFFE, U+FFFF) are written as character references, which Qt's DOM reader reads
// back as they were; every other character is written as itself or with the usual escapes.
QByteArray XmlText(const QDomNode& node, int indent);

// Gives the element, in place of any children, content that XmlText writes as the bytes given
// (well-formed XML in UTF-8, as it was read): a part of a document kept as its text is written
// back without a tree of it, which would take twenty times its bytes. The mark is a processing
// instruction whose target no document can know; any other writer writes it as one.
void SetVerbatimContent(QDomElement& element, const QByteArray& content);
