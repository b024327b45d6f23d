// Reading an XML document with some of its elements kept apart as the text they were read from.
// A DOM tree takes some twenty times the bytes of the text it holds; a reader that needs only a
// few of many like elements now keeps the others as their text and reads one when it is asked
// for.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// One element of a document kept as its text.
struct KeptElement {
    QString name;
    // Which of the read's rules kept it (see KeptChildren).
    int rule = 0;
    // The attributes of its start tag, as written; empty when its rule reads none.
    QVector<QPair<QString, QString>> attributes;
    // The document it was read from, shared rather than copied, and where the element's XML
    // lies in it: from the "<" of its start tag to the ">" of its end tag, in UTF-8.
    QByteArray source;
    int offset = 0;
    int length = 0;
    // Where its content lies: after its start tag, before its end tag.
    int contentOffset = 0;
    int contentLength = 0;
    // Its number among the elements that left a placeholder in the tree; -1 when it left none.
    int placeholder = -1;

    // The element's XML, and its content; valid while the element lives.
    QByteArray Text() const;
    QByteArray Content() const;

    // The attribute's value; empty when the start tag has none of that name.
    QString Attribute(const QString& attributeName) const;
};

struct KeepingRead {
    enum Status { Read, TooDeep, Malformed };
    Status status = Malformed;
    // Why and where a document that is too deep or malformed was refused.
    QString error;
    int line = 0;
    // The document without the kept elements.
    QDomDocument dom;
    // The child elements kept apart, in the order of the document.
    QVector<KeptElement> kept;
    // What the placeholders of this read carry, and no other read's (see KeptPlaceholders).
    QString placeholderMark;
};

// Which children of which element a read keeps apart.
struct KeptChildren {
    // The root element's name, then the name of the first child of that name at each level
    // below.
    QStringList path;
    // The name of the children kept; every child element when empty.
    QString name;
    // Whether KeptElement::attributes is filled; a reader that reads each kept element whole
    // needs none.
    bool attributes = true;
    // Whether the children of every element along the path are kept, not only those of the first
    // of each name.
    bool everyPath = false;
    // Whether each kept element leaves an empty element of its name in the tree, which the
    // reader of that part of the tree takes through KeptPlaceholders::Resolve. An element no
    // longer than its placeholder stays in the tree instead.
    bool placeholder = false;
};

// Reads `bytes` into a DOM tree, without namespace processing, except that the child elements
// of the element at `path` (the root element's name, then the name of the first child of that
// name at each level below) are kept apart: the tree holds that element without them. A
// document with elements nested deeper than `depthLimit`, or holding a character no XML text may
// hold (JudgeXmlCharacters), is refused before any tree is built.
// The document is judged and read by Qt's streaming reader, which also builds the tree. One with
// a document type declaration (which could declare entities that kept elements use) is read
// whole; so is one the reader finds fault with, as ReadBoundedXml reads it
// (foundation/bounded_xml.h). Elements are kept apart only where
// their text can be cut out exactly (UTF-8).
KeepingRead ReadKeepingApart(const QByteArray& bytes, const QStringList& path, int depthLimit);
// The same with several elements' children kept apart at once, each kept element marked with the
// index of its rule. The rules' elements must not lie inside one another's kept children. The
// children are kept all or none: a document read whole keeps none of any rule.
KeepingRead ReadKeepingApart(const QByteArray& bytes, const QVector<KeptChildren>& rules,
                             int depthLimit);

// The kept element read into `holder` (its document element); null when its text does not read.
QDomElement ReadKeptElement(const KeptElement& element, QDomDocument& holder);

// While it lives, the placeholders of one read stand for the elements they replaced: a reader of
// a part of the tree where placeholders may lie takes each element through Resolve. Made for
// one load of a tree, on one thread; a scope made while another lives hides it until it goes.
class KeptPlaceholders {
public:
    // The read's elements that left placeholders (KeptElement::placeholder set), in the order
    // of their numbers, and the read's mark.
    KeptPlaceholders(QVector<KeptElement> kept, const QString& mark);
    ~KeptPlaceholders();
    KeptPlaceholders(const KeptPlaceholders&) = delete;
    KeptPlaceholders& operator=(const KeptPlaceholders&) = delete;

    // The element a placeholder of the living scope stands for, read into `holder` (null when
    // its text does not read); any other element as it is.
    static QDomElement Resolve(const QDomElement& element, QDomDocument& holder);

private:
    QVector<KeptElement> m_kept;
    QString m_mark;
    KeptPlaceholders* m_hidden;
};
