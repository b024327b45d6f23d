// A MathML document as a tree of elements with attributes, child elements and text, and the
// writer that turns it into well-formed XML. Printers build trees and never write markup
// themselves, so every user text is escaped on the way out.
#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The kinds of node a formula is made of: the presentation elements by their names, text, and
// every other element as an unknown node.
enum class MmlNodeType {
    NoNode = 0,
    Mi,
    Mn,
    Mfrac,
    Mrow,
    Msqrt,
    Mroot,
    Msup,
    Msub,
    Msubsup,
    Mo,
    Mstyle,
    Text,
    Mphantom,
    Mfenced,
    Mtable,
    Mtr,
    Mtd,
    Mover,
    Munder,
    Munderover,
    Merror,
    Mtext,
    Mpadded,
    Mspace,
    MalignMark,
    Unknown,
};

// The element name of a type; empty for text, unknown and no node.
QString MmlElementName(MmlNodeType type);
// The type of an element name; Unknown for names that are no presentation element.
MmlNodeType MmlTypeOfElement(const QString& name);
// The character of a named entity that XML does not define but MathML texts use (le,
// GreaterEqual, equiv, NotEqual, ...), the five XML ones included; empty for other names.
QString MmlNamedEntity(const QString& name);

class MmlNode {
public:
    // An element of the name; an empty name makes a text node.
    explicit MmlNode(QString name = QString()) : m_name(std::move(name)) {}
    // Frees the descendants with a work list: deep trees cost no call depth.
    ~MmlNode();
    MmlNode(const MmlNode&) = delete;
    MmlNode& operator=(const MmlNode&) = delete;
    static std::unique_ptr<MmlNode> Text(const QString& text);

    bool IsText() const { return m_name.isEmpty(); }
    MmlNodeType Type() const { return IsText() ? MmlNodeType::Text : MmlTypeOfElement(m_name); }
    // A row the reader put in itself to hold the several children of an element that takes one.
    bool IsImplicitRow() const { return m_implicit; }
    // Moves every child into a new implicit row, which becomes the only child.
    void WrapChildrenInImplicitRow();
    // The first text child makes a token: its texts are the element's content.
    bool IsToken() const { return !m_children.empty() && m_children.front()->IsText(); }
    const QString& Name() const { return m_name; }
    const QString& TextContent() const { return m_text; }
    void SetAttribute(const QString& name, const QString& value);
    QString Attribute(const QString& name) const;
    const std::vector<std::pair<QString, QString>>& Attributes() const { return m_attributes; }

    MmlNode* AppendElement(const QString& name);
    // Appends text, joined with a text node that ends the children.
    void AppendText(const QString& text);
    void Append(std::unique_ptr<MmlNode> child);
    const std::vector<std::unique_ptr<MmlNode>>& Children() const { return m_children; }

private:
    QString m_name;
    QString m_text;
    bool m_implicit = false;
    std::vector<std::pair<QString, QString>> m_attributes;
    std::vector<std::unique_ptr<MmlNode>> m_children;
};

// Builds a tree the way markup is written: open an element, add text and elements, close it.
class MmlBuilder {
public:
    MmlBuilder();
    MmlNode* Open(const QString& name);
    MmlNode* Open(const QString& name,
                  std::initializer_list<std::pair<QString, QString>> attributes);
    void Close();
    MmlNode* Element(const QString& name, const QString& text);
    void Text(const QString& text);
    int Depth() const { return int(m_open.size()) - 1; }
    // The children built at the top level.
    MmlNode& Root() { return *m_root; }

private:
    std::unique_ptr<MmlNode> m_root;
    std::vector<MmlNode*> m_open;
};

// The XML of a node; the text of the top level's children for the builder's root (a nameless
// element). &, < and > are escaped in text, and quotes too in attribute values; control
// characters that XML does not allow at all become U+FFFD.
QString WriteMml(const MmlNode& node);
QString EscapeMmlText(const QString& text);
