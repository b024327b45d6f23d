// Writing a DOM tree as XML text in one pass.
#include "foundation/xml_text.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QUuid>

#include <cstddef>
#include <vector>

namespace {

const QString& VerbatimTarget()
{
    static const QString target =
        QStringLiteral("lumetra-verbatim-") + QUuid::createUuid().toString(QUuid::Id128);
    return target;
}

// The element's verbatim content: its only child is the mark.
bool VerbatimContent(const QDomElement& element, QString& content)
{
    const QDomNode first = element.firstChild();
    if (!first.isProcessingInstruction() || !first.nextSibling().isNull() ||
        first.nodeName() != VerbatimTarget())
        return false;
    content = first.nodeValue();
    return true;
}

// Qt's attribute map finds its i-th attribute by walking from the first, so listing an element's
// attributes through it costs the square of their number: nothing for the few attributes an
// element of the program holds, minutes for an element of a file that holds tens of thousands.
constexpr int kFewAttributes = 64;

enum class Context { Attribute, Text };

// Bytes gathered on the stack and handed to the output a few thousand at a time: appending them
// one by one would check the output's room and sharing at every byte.
class Bytes {
public:
    explicit Bytes(QByteArray& out) : m_out(out) {}
    ~Bytes() { Flush(); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    // Room for the longest piece one character makes (a reference "&#x10ffff;").
    void MakeRoom()
    {
        if (m_used > kSize - 16)
            Flush();
    }
    void Put(char c) { m_buffer[m_used++] = c; }
    template <std::size_t N>
    void Put(const char (&text)[N])
    {
        for (std::size_t index = 0; index + 1 < N; ++index)
            m_buffer[m_used++] = text[index];
    }
    void PutUtf8(char32_t c)
    {
        if (c < 0x80) {
            Put(char(c));
        } else if (c < 0x800) {
            Put(char(0xC0 | (c >> 6)));
            Put(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            Put(char(0xE0 | (c >> 12)));
            Put(char(0x80 | ((c >> 6) & 0x3F)));
            Put(char(0x80 | (c & 0x3F)));
        } else {
            Put(char(0xF0 | (c >> 18)));
            Put(char(0x80 | ((c >> 12) & 0x3F)));
            Put(char(0x80 | ((c >> 6) & 0x3F)));
            Put(char(0x80 | (c & 0x3F)));
        }
    }
    void PutReference(char32_t c)
    {
        static const char digits[] = "0123456789abcdef";
        Put("&#x");
        int shift = 20;
        while (shift > 0 && (c >> shift) == 0)
            shift -= 4;
        for (; shift >= 0; shift -= 4)
            Put(digits[(c >> shift) & 0xF]);
        Put(';');
    }

private:
    static constexpr int kSize = 4096;

    void Flush()
    {
        m_out.append(m_buffer, m_used);
        m_used = 0;
    }

    QByteArray& m_out;
    char m_buffer[kSize];
    int m_used = 0;
};

// Quotes are escaped in attribute values only; line ends and tabs are written as references in
// attribute values, where a reader would turn them into spaces, and a carriage return also in
// text, where a reader would turn it into a line feed.
void AppendEscaped(QByteArray& out, const QString& value, Context context)
{
    const bool attribute = context == Context::Attribute;
    const QChar* chars = value.constData();
    const int size = value.size();
    Bytes bytes(out);
    for (int index = 0; index < size; ++index) {
        bytes.MakeRoom();
        const char32_t c = chars[index].unicode();
        if (QChar::isHighSurrogate(c) && index + 1 < size && chars[index + 1].isLowSurrogate()) {
            bytes.PutUtf8(QChar::surrogateToUcs4(chars[index], chars[index + 1]));
            ++index;
            continue;
        }
        switch (c) {
        case '&':
            bytes.Put("&amp;");
            break;
        case '<':
            bytes.Put("&lt;");
            break;
        case '>':
            // Escaped where it would close a "]]>", as Qt's writer did, so that a value saves
            // the bytes it always saved.
            index >= 2 && chars[index - 1] == QLatin1Char(']') &&
                    chars[index - 2] == QLatin1Char(']')
                ? bytes.Put("&gt;")
                : bytes.Put('>');
            break;
        case '"':
            attribute ? bytes.Put("&quot;") : bytes.Put('"');
            break;
        case '\n':
            attribute ? bytes.Put("&#xa;") : bytes.Put('\n');
            break;
        case '\t':
            attribute ? bytes.Put("&#x9;") : bytes.Put('\t');
            break;
        case '\r':
            bytes.Put("&#xd;");
            break;
        default:
            if (IsXmlCharacter(c))
                bytes.PutUtf8(c);
            else
                bytes.PutReference(c);
        }
    }
}

void AppendRaw(QByteArray& out, const QString& text)
{
    out += text.toUtf8();
}

// The attribute names in the start tag Qt writes for the element alone: ` name="value"` each,
// with every quote inside a value written as a reference. Empty when the tag does not read so.
QStringList NamesInQtsStartTag(const QDomElement& element)
{
    QString tag;
    {
        QTextStream stream(&tag);
        element.cloneNode(false).save(stream, -1);
    }
    QStringList names;
    const QLatin1String opening("=\"");
    int space = tag.indexOf(QLatin1Char(' '));
    while (space >= 0) {
        const int equals = tag.indexOf(opening, space);
        const int closing = equals < 0 ? -1 : tag.indexOf(QLatin1Char('"'), equals + 2);
        if (closing < 0)
            return {};
        names << tag.mid(space + 1, equals - space - 1);
        space = closing + 1 < tag.size() && tag[closing + 1] == QLatin1Char(' ') ? closing + 1 : -1;
    }
    return names;
}

QStringList SortedAttributeNames(const QDomElement& element)
{
    const QDomNamedNodeMap map = element.attributes();
    const int count = map.count();
    QStringList names;
    if (count > kFewAttributes) {
        names = NamesInQtsStartTag(element);
        for (const QString& name : qAsConst(names)) {
            if (!element.hasAttribute(name)) {
                names.clear();
                break;
            }
        }
        if (names.size() != count)
            names.clear();
    }
    if (names.isEmpty()) {
        names.reserve(count);
        for (int index = 0; index < count; ++index)
            names << map.item(index).nodeName();
    }
    names.sort();
    return names;
}

bool HoldsText(const QDomNode& node)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText() || child.isEntityReference())
            return true;
    }
    return false;
}

class Writer {
public:
    Writer(QByteArray& out, int indent) : m_out(out), m_indent(indent) {}

    void Write(const QDomNode& top)
    {
        QDomNode node = top;
        for (;;) {
            const QDomNode first = Begin(node);
            if (!first.isNull()) {
                node = first;
                continue;
            }
            // The node is written: on to its next sibling, ending the parents it was the last of.
            for (;;) {
                if (node == top)
                    return;
                const QDomNode next = node.nextSibling();
                if (!next.isNull()) {
                    node = next;
                    break;
                }
                node = End();
            }
        }
    }

private:
    // A node whose children are being written.
    struct Open {
        QDomNode node;
        bool element;
        // No white space is added between its children, which hold text.
        bool compactChildren;
    };

    bool Compact() const { return !m_open.empty() && m_open.back().compactChildren; }

    void LineStart()
    {
        if (m_indent > 0 && !Compact())
            m_out.append(m_depth * m_indent, ' ');
    }

    void LineEnd()
    {
        if (m_indent >= 0 && !Compact())
            m_out += '\n';
    }

    // Writes the node, or its start when it has children to write; returns the first of those.
    QDomNode Begin(const QDomNode& node)
    {
        switch (node.nodeType()) {
        case QDomNode::DocumentNode:
            return Enter(node, false, false);
        case QDomNode::ElementNode:
            return BeginElement(node.toElement());
        case QDomNode::TextNode:
        case QDomNode::CDATASectionNode:
            AppendEscaped(m_out, node.nodeValue(), Context::Text);
            return QDomNode();
        case QDomNode::EntityReferenceNode:
            // What the reference stands for, which needs no declaration to be read again.
            return Enter(node, false, true);
        case QDomNode::CommentNode:
            LineStart();
            m_out += "<!--";
            AppendRaw(m_out, node.nodeValue());
            // A comment must not end in "--->".
            if (node.nodeValue().endsWith(QLatin1Char('-')))
                m_out += ' ';
            m_out += "-->";
            LineEnd();
            return QDomNode();
        case QDomNode::ProcessingInstructionNode:
            // Unindented and on a line of its own even without line breaks, as Qt's writer put
            // the XML declaration.
            m_out += "<?";
            AppendRaw(m_out, node.nodeName());
            m_out += ' ';
            AppendRaw(m_out, node.nodeValue());
            m_out += "?>";
            if (!Compact())
                m_out += '\n';
            return QDomNode();
        default:
            // Document types and their entities and notations: the program declares none.
            return QDomNode();
        }
    }

    QDomNode BeginElement(const QDomElement& element)
    {
        LineStart();
        m_out += '<';
        AppendRaw(m_out, element.tagName());
        for (const QString& name : SortedAttributeNames(element)) {
            m_out += ' ';
            AppendRaw(m_out, name);
            m_out += "=\"";
            AppendEscaped(m_out, element.attribute(name), Context::Attribute);
            m_out += '"';
        }
        QString verbatim;
        if (VerbatimContent(element, verbatim)) {
            if (verbatim.isEmpty()) {
                m_out += "/>";
            } else {
                m_out += '>';
                m_out += verbatim.toUtf8();
                m_out += "</";
                AppendRaw(m_out, element.tagName());
                m_out += '>';
            }
            LineEnd();
            return QDomNode();
        }
        if (!element.hasChildNodes()) {
            m_out += "/>";
            LineEnd();
            return QDomNode();
        }
        m_out += '>';
        const QDomNode first = Enter(element, true, Compact() || HoldsText(element));
        LineEnd();
        return first;
    }

    QDomNode Enter(const QDomNode& node, bool element, bool compactChildren)
    {
        const QDomNode first = node.firstChild();
        if (first.isNull())
            return first;
        m_open.push_back({node, element, compactChildren});
        if (element)
            ++m_depth;
        return first;
    }

    // Ends the innermost open node and returns it.
    QDomNode End()
    {
        const Open open = m_open.back();
        if (open.element) {
            --m_depth;
            if (!open.compactChildren && m_indent > 0)
                m_out.append(m_depth * m_indent, ' ');
            m_out += "</";
            AppendRaw(m_out, open.node.nodeName());
            m_out += '>';
        }
        m_open.pop_back();
        if (open.element)
            LineEnd();
        return open.node;
    }

    QByteArray& m_out;
    const int m_indent;
    int m_depth = 0;
    std::vector<Open> m_open;
};

} // namespace

bool IsXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void SetVerbatimContent(QDomElement& element, const QByteArray& content)
{
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createProcessingInstruction(
        VerbatimTarget(), QString::fromUtf8(content)));
}

QByteArray XmlText(const QDomNode& node, int indent)
{
    QByteArray out;
    Writer(out, indent).Write(node);
    return out;
}
