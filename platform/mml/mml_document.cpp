// Reading MathML into the node tree with a streaming reader (no recursion, bounded depth, no
// DTD) and writing it back with the "mml:" prefix, walking the tree with a stack of its own.
#include "platform/mml/mml_document.h"

#include "platform/mml/mml_tree.h"

#include <QStringList>
#include <QXmlStreamEntityResolver>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <vector>

namespace {

const QString kMathMLNamespace = QStringLiteral("http://www.w3.org/1998/Math/MathML");
const QString kOfficeMathNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/math");

// Entities no declaration names: the ones MathML texts use become their characters; any other
// is left unresolved, which the reader reports as an error.
class MmlEntityResolver : public QXmlStreamEntityResolver {
public:
    QString resolveUndeclaredEntity(const QString& name) override { return MmlNamedEntity(name); }
};

// Elements that take one child and get an implicit row for several.
bool TakesImplicitRow(MmlNodeType type)
{
    switch (type) {
    case MmlNodeType::Msqrt:
    case MmlNodeType::Mstyle:
    case MmlNodeType::Mphantom:
    case MmlNodeType::Mpadded:
    case MmlNodeType::Merror:
    case MmlNodeType::Mtd:
        return true;
    default:
        return false;
    }
}

void WrapIfSeveral(MmlNode& node)
{
    if (node.Children().size() > 1)
        node.WrapChildrenInImplicitRow();
}

// Neither text nor a node that only contributes its children.
bool IsWrittenElement(const MmlNode& node)
{
    const MmlNodeType type = node.Type();
    return type != MmlNodeType::Text && type != MmlNodeType::Unknown && !node.IsImplicitRow();
}

void WriteSortedAttributes(QXmlStreamWriter& writer, const MmlNode& node)
{
    std::vector<std::pair<QString, QString>> attributes = node.Attributes();
    std::sort(attributes.begin(), attributes.end());
    for (const auto& attribute : attributes)
        writer.writeAttribute(attribute.first, attribute.second);
}

QString PrefixedName(const MmlNode& node)
{
    return QStringLiteral("mml:") + MmlElementName(node.Type());
}

// A token is written whole: its element, its attributes and its texts joined by one blank.
void WriteToken(QXmlStreamWriter& writer, const MmlNode& token)
{
    writer.writeStartElement(PrefixedName(token));
    WriteSortedAttributes(writer, token);
    QStringList texts;
    for (const std::unique_ptr<MmlNode>& part : token.Children()) {
        if (part->IsText())
            texts << part->TextContent();
    }
    writer.writeCharacters(texts.join(QLatin1Char(' ')));
    writer.writeEndElement();
}

// The children of the root, depth first. A token's element is complete when it is written; its
// children that are not text follow it as its siblings. False when no element was written.
bool WriteChildrenOf(QXmlStreamWriter& writer, const MmlNode& root)
{
    bool wrote = false;
    struct Frame {
        const MmlNode* node;
        std::size_t next;
        bool open;
    };
    std::vector<Frame> stack;
    stack.push_back({&root, 0, false});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& children = frame.node->Children();
        if (frame.node->IsText() || frame.next >= children.size()) {
            if (frame.open)
                writer.writeEndElement();
            stack.pop_back();
            continue;
        }
        const MmlNode& child = *children[frame.next++];
        if (child.IsText())
            continue;
        bool open = false;
        if (IsWrittenElement(child)) {
            wrote = true;
            if (child.IsToken()) {
                WriteToken(writer, child);
            } else {
                writer.writeStartElement(PrefixedName(child));
                WriteSortedAttributes(writer, child);
                open = true;
            }
        }
        stack.push_back({&child, 0, open});
    }
    return wrote;
}

} // namespace

QtMmlDocument::QtMmlDocument() = default;
QtMmlDocument::~QtMmlDocument() = default;

void QtMmlDocument::clear()
{
    m_root.reset();
}

bool QtMmlDocument::IsEmpty() const
{
    return !m_root || m_root->Children().empty();
}

bool QtMmlDocument::setContent(const QString& text)
{
    clear();
    if (text.size() > MaximumLength)
        return false;
    auto root = std::make_unique<MmlNode>(QStringLiteral("math"));
    std::vector<MmlNode*> open;
    MmlEntityResolver resolver;
    QXmlStreamReader reader(text);
    reader.setEntityResolver(&resolver);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entity declarations are never followed: the whole paste is refused.
            return false;
        case QXmlStreamReader::StartElement: {
            if (int(open.size()) >= MaximumDepth)
                return false;
            const QString name = reader.name().toString();
            if (open.empty() && root->Children().empty() && name == QLatin1String("math")) {
                open.push_back(root.get());
                break;
            }
            MmlNode* parent = open.empty() ? root.get() : open.back();
            MmlNode* element = parent->AppendElement(name);
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element->SetAttribute(attribute.name().toString(), attribute.value().toString());
            open.push_back(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty()) {
                if (TakesImplicitRow(open.back()->Type()))
                    WrapIfSeveral(*open.back());
                open.pop_back();
            }
            break;
        case QXmlStreamReader::Characters: {
            const QString chunk = reader.text().toString().trimmed();
            if (!chunk.isEmpty() && !open.empty() && open.back() != root.get())
                open.back()->Append(MmlNode::Text(chunk));
            break;
        }
        case QXmlStreamReader::EntityReference:
            return false;
        default:
            break;
        }
    }
    if (reader.hasError())
        return false;
    WrapIfSeveral(*root);
    // Writing can make the text longer than it came (a '"' in an attribute is written
    // "&quot;"): a formula whose written text could not be read back is not taken, so that what
    // is copied out of the program always pastes back.
    if (WriteMathMLDocumentText(root.get()).size() > MaximumLength)
        return false;
    m_root = std::move(root);
    return true;
}

QString QtMmlDocument::ToMathML() const
{
    return IsEmpty() ? QString() : WriteMathMLDocumentText(m_root.get());
}

QString WriteMathMLDocumentText(const MmlNode* root)
{
    if (!root || root->Children().empty())
        return QString();
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("mml:math"));
    writer.writeAttribute(QStringLiteral("xmlns:mml"), kMathMLNamespace);
    writer.writeAttribute(QStringLiteral("xmlns:m"), kOfficeMathNamespace);
    // Content that gives no element (unknown elements only) is no formula: it would read back
    // as an empty document.
    if (!WriteChildrenOf(writer, *root))
        return QString();
    writer.writeEndElement();
    return text;
}

QString MathMLDocumentFault(const QString& text)
{
    QXmlStreamReader reader(text);
    bool first = true;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (first && reader.qualifiedName() != QLatin1String("mml:math"))
            return QStringLiteral("first element ") + reader.qualifiedName().toString();
        first = false;
        if (reader.namespaceUri() != kMathMLNamespace)
            return QStringLiteral("foreign element ") + reader.qualifiedName().toString();
    }
    if (reader.hasError())
        return reader.errorString();
    return first ? QStringLiteral("no element") : QString();
}
