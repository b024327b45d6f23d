// MathML trees and their writer. The writer keeps its own stack, so deep trees cost no call
// depth.
#include "platform/mml/mml_tree.h"

#include <QHash>

namespace {

struct MmlElementEntry {
    MmlNodeType type;
    const char* name;
};

const MmlElementEntry kMmlElements[] = {
    {MmlNodeType::Mi, "mi"},
    {MmlNodeType::Mn, "mn"},
    {MmlNodeType::Mfrac, "mfrac"},
    {MmlNodeType::Mrow, "mrow"},
    {MmlNodeType::Msqrt, "msqrt"},
    {MmlNodeType::Mroot, "mroot"},
    {MmlNodeType::Msup, "msup"},
    {MmlNodeType::Msub, "msub"},
    {MmlNodeType::Msubsup, "msubsup"},
    {MmlNodeType::Mo, "mo"},
    {MmlNodeType::Mstyle, "mstyle"},
    {MmlNodeType::Mphantom, "mphantom"},
    {MmlNodeType::Mfenced, "mfenced"},
    {MmlNodeType::Mtable, "mtable"},
    {MmlNodeType::Mtr, "mtr"},
    {MmlNodeType::Mtd, "mtd"},
    {MmlNodeType::Mover, "mover"},
    {MmlNodeType::Munder, "munder"},
    {MmlNodeType::Munderover, "munderover"},
    {MmlNodeType::Merror, "merror"},
    {MmlNodeType::Mtext, "mtext"},
    {MmlNodeType::Mpadded, "mpadded"},
    {MmlNodeType::Mspace, "mspace"},
    {MmlNodeType::MalignMark, "malignmark"},
};

} // namespace

QString MmlElementName(MmlNodeType type)
{
    for (const MmlElementEntry& entry : kMmlElements) {
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    }
    return QString();
}

MmlNodeType MmlTypeOfElement(const QString& name)
{
    static const QHash<QString, MmlNodeType> types = [] {
        QHash<QString, MmlNodeType> table;
        for (const MmlElementEntry& entry : kMmlElements)
            table.insert(QString::fromLatin1(entry.name), entry.type);
        return table;
    }();
    return types.value(name, MmlNodeType::Unknown);
}

QString MmlNamedEntity(const QString& name)
{
    static const QHash<QString, ushort> characters = {
        {QStringLiteral("lt"), '<'},       {QStringLiteral("gt"), '>'},
        {QStringLiteral("amp"), '&'},      {QStringLiteral("quot"), '"'},
        {QStringLiteral("apos"), '\''},    {QStringLiteral("le"), 0x2264},
        {QStringLiteral("ge"), 0x2265},    {QStringLiteral("GreaterEqual"), 0x2265},
        {QStringLiteral("equiv"), 0x2261}, {QStringLiteral("NotEqual"), 0x2260},
        {QStringLiteral("ne"), 0x2260},    {QStringLiteral("Sqrt"), 0x221A},
        {QStringLiteral("int"), 0x222B},   {QStringLiteral("dd"), 0x2146},
        {QStringLiteral("not"), 0x00AC},   {QStringLiteral("and"), 0x2227},
        {QStringLiteral("or"), 0x2228},
    };
    const auto found = characters.constFind(name);
    return found == characters.constEnd() ? QString() : QString(QChar(*found));
}

MmlNode::~MmlNode()
{
    std::vector<std::unique_ptr<MmlNode>> pending;
    pending.swap(m_children);
    while (!pending.empty()) {
        std::unique_ptr<MmlNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->m_children)
            pending.push_back(std::move(child));
        node->m_children.clear();
    }
}

std::unique_ptr<MmlNode> MmlNode::Text(const QString& text)
{
    auto node = std::make_unique<MmlNode>();
    node->m_text = text;
    return node;
}

void MmlNode::WrapChildrenInImplicitRow()
{
    auto row = std::make_unique<MmlNode>(QStringLiteral("mrow"));
    row->m_implicit = true;
    row->m_children.swap(m_children);
    m_children.push_back(std::move(row));
}

void MmlNode::SetAttribute(const QString& name, const QString& value)
{
    for (auto& attribute : m_attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    m_attributes.emplace_back(name, value);
}

QString MmlNode::Attribute(const QString& name) const
{
    for (const auto& attribute : m_attributes) {
        if (attribute.first == name)
            return attribute.second;
    }
    return QString();
}

MmlNode* MmlNode::AppendElement(const QString& name)
{
    m_children.push_back(std::make_unique<MmlNode>(name));
    return m_children.back().get();
}

void MmlNode::AppendText(const QString& text)
{
    if (text.isEmpty())
        return;
    if (!m_children.empty() && m_children.back()->IsText()) {
        m_children.back()->m_text += text;
        return;
    }
    m_children.push_back(Text(text));
}

void MmlNode::Append(std::unique_ptr<MmlNode> child)
{
    if (child)
        m_children.push_back(std::move(child));
}

MmlBuilder::MmlBuilder() : m_root(std::make_unique<MmlNode>())
{
    m_open.push_back(m_root.get());
}

MmlNode* MmlBuilder::Open(const QString& name)
{
    MmlNode* node = m_open.back()->AppendElement(name);
    m_open.push_back(node);
    return node;
}

MmlNode* MmlBuilder::Open(const QString& name,
                          std::initializer_list<std::pair<QString, QString>> attributes)
{
    MmlNode* node = Open(name);
    for (const auto& attribute : attributes)
        node->SetAttribute(attribute.first, attribute.second);
    return node;
}

void MmlBuilder::Close()
{
    // The root stays open: an unbalanced close never loses what was built.
    if (m_open.size() > 1)
        m_open.pop_back();
}

MmlNode* MmlBuilder::Element(const QString& name, const QString& text)
{
    MmlNode* node = m_open.back()->AppendElement(name);
    node->AppendText(text);
    return node;
}

void MmlBuilder::Text(const QString& text)
{
    m_open.back()->AppendText(text);
}

namespace {

// Characters XML 1.0 does not allow in a document, even escaped.
bool ForbiddenInXml(QChar c)
{
    const ushort u = c.unicode();
    return (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF;
}

} // namespace

QString EscapeMmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        default: out += ForbiddenInXml(c) ? QChar(QChar::ReplacementCharacter) : c; break;
        }
    }
    return out;
}

namespace {

QString EscapeAttribute(const QString& value)
{
    QString out = EscapeMmlText(value);
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

} // namespace

QString WriteMml(const MmlNode& top)
{
    QString out;
    struct Step {
        const MmlNode* node;
        bool closing;
    };
    std::vector<Step> stack;
    if (top.IsText() && top.Children().empty()) {
        return EscapeMmlText(top.TextContent());
    }
    // A nameless element is a list of top-level children.
    if (top.IsText()) {
        for (auto it = top.Children().rbegin(); it != top.Children().rend(); ++it)
            stack.push_back({it->get(), false});
    } else {
        stack.push_back({&top, false});
    }
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const MmlNode* node = step.node;
        if (step.closing) {
            out += QLatin1String("</") + node->Name() + QLatin1Char('>');
            continue;
        }
        if (node->IsText()) {
            out += EscapeMmlText(node->TextContent());
            continue;
        }
        out += QLatin1Char('<') + node->Name();
        for (const auto& attribute : node->Attributes())
            out += QLatin1Char(' ') + attribute.first + QLatin1String("=\"") +
                   EscapeAttribute(attribute.second) + QLatin1Char('"');
        if (node->Children().empty()) {
            out += QLatin1String("/>");
            continue;
        }
        out += QLatin1Char('>');
        stack.push_back({node, true});
        for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it)
            stack.push_back({it->get(), false});
    }
    return out;
}
