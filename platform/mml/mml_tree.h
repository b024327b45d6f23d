// A MathML document as a tree of elements with attributes, child elements and text, and the
// writer that turns it into well-formed XML. Printers build trees and never write markup
// themselves, so every user text is escaped on the way out.
#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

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
