// Reading MathML into the tree with a streaming reader (no recursion, bounded depth, no DTD) and
// writing it back with the "mml:" prefix.
#include "platform/mml/mml_document.h"

#include "platform/mml/mml_tree.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <vector>

namespace {

const QString kMathMLNamespace = QStringLiteral("http://www.w3.org/1998/Math/MathML");
const QString kOfficeMathNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/math");

// The presentation elements the formula keeps as elements; any other contributes its children.
bool IsKnownElement(const QString& name)
{
    static const QStringList known = {
        QStringLiteral("mi"),        QStringLiteral("mn"),      QStringLiteral("mfrac"),
        QStringLiteral("mrow"),      QStringLiteral("msqrt"),   QStringLiteral("mroot"),
        QStringLiteral("msup"),      QStringLiteral("msub"),    QStringLiteral("msubsup"),
        QStringLiteral("mo"),        QStringLiteral("mstyle"),  QStringLiteral("mphantom"),
        QStringLiteral("mtable"),    QStringLiteral("mtr"),     QStringLiteral("mtd"),
        QStringLiteral("mover"),     QStringLiteral("munder"),  QStringLiteral("munderover"),
        QStringLiteral("merror"),    QStringLiteral("mtext"),   QStringLiteral("mpadded"),
        QStringLiteral("mspace"),    QStringLiteral("malignmark")};
    return known.contains(name);
}

bool IsTokenNode(const MmlNode& node)
{
    return !node.Children().empty() && node.Children().front()->IsText();
}

void WriteAttributes(QXmlStreamWriter& writer, const MmlNode& node)
{
    std::vector<std::pair<QString, QString>> attributes = node.Attributes();
    std::sort(attributes.begin(), attributes.end());
    for (const auto& attribute : attributes)
        writer.writeAttribute(attribute.first, attribute.second);
}

// Depth is bounded by the reader, so the recursion is too.
void WriteChildren(QXmlStreamWriter& writer, const MmlNode& node)
{
    for (const std::unique_ptr<MmlNode>& child : node.Children()) {
        if (child->IsText())
            continue;
        if (!IsKnownElement(child->Name())) {
            WriteChildren(writer, *child);
            continue;
        }
        if (IsTokenNode(*child)) {
            writer.writeStartElement(QStringLiteral("mml:") + child->Name());
            WriteAttributes(writer, *child);
            QStringList texts;
            for (const std::unique_ptr<MmlNode>& part : child->Children())
                if (part->IsText())
                    texts << part->TextContent();
            writer.writeCharacters(texts.join(QLatin1Char(' ')));
            writer.writeEndElement();
            WriteChildren(writer, *child);
            continue;
        }
        writer.writeStartElement(QStringLiteral("mml:") + child->Name());
        WriteAttributes(writer, *child);
        WriteChildren(writer, *child);
        writer.writeEndElement();
    }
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
    QXmlStreamReader reader(text);
    bool topIsMath = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entity declarations are not followed: the whole paste is refused.
            return false;
        case QXmlStreamReader::StartElement: {
            if (int(open.size()) >= MaximumDepth)
                return false;
            const QString name = reader.name().toString();
            if (open.empty() && name == QLatin1String("math")) {
                topIsMath = true;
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
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace() && !open.empty() && open.back() != root.get())
                open.back()->AppendText(reader.text().toString().trimmed());
            break;
        case QXmlStreamReader::EntityReference:
            return false;
        default:
            break;
        }
    }
    if (reader.hasError())
        return false;
    Q_UNUSED(topIsMath);
    m_root = std::move(root);
    return true;
}

QString QtMmlDocument::ToMathML() const
{
    if (IsEmpty())
        return QString();
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("mml:math"));
    writer.writeAttribute(QStringLiteral("xmlns:mml"), kMathMLNamespace);
    writer.writeAttribute(QStringLiteral("xmlns:m"), kOfficeMathNamespace);
    WriteChildren(writer, *m_root);
    writer.writeEndElement();
    return text;
}
