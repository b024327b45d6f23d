// The formula a rich text holds: MathML pasted into a text item is read into a tree of
// presentation nodes and written back as MathML text when the formula is copied. Elements are
// read by their local names, whatever their prefix or namespace; the named entities MathML
// texts use are resolved; documents with a DTD, deeper than MaximumDepth, longer than
// MaximumLength or whose written text would be longer than that are refused and leave the
// document empty.
#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <memory>

class MmlNode;

class QtMmlDocument {
public:
    static constexpr int MaximumDepth = 200;
    static constexpr int MaximumLength = 1 << 20;

    QtMmlDocument();
    ~QtMmlDocument();
    QtMmlDocument(const QtMmlDocument&) = delete;
    QtMmlDocument& operator=(const QtMmlDocument&) = delete;

    // Replaces the content; false, with the document empty, for text that is not acceptable
    // MathML.
    bool setContent(const QString& text);
    void clear();
    bool IsEmpty() const;
    // The root node: the math element, or a node holding the top-level element of a fragment
    // without one; null for an empty document. Elements that take one child and were given
    // several hold them in an implicit row.
    const MmlNode* Root() const { return m_root.get(); }
    // "mml:math" with the MathML and Office math namespaces around the formula's elements, each
    // prefixed "mml:"; empty for an empty document.
    QString ToMathML() const;

private:
    std::unique_ptr<MmlNode> m_root;
};

// The same text as QtMmlDocument::ToMathML for a root node; empty for null.
QString WriteMathMLDocumentText(const MmlNode* root);

// Why a text is not MathML as this writer gives it: not well-formed, a first element other than
// "mml:math", or an element outside the MathML namespace; empty when it is.
QString MathMLDocumentFault(const QString& text);

Q_DECLARE_METATYPE(QSharedPointer<QtMmlDocument>)
