// Saving and loading expression trees. Both directions keep their own stacks; a loaded tree is
// checked as a whole before anyone evaluates or prints it.
#include "calculator/parser/tree_persistence.h"

#include "calculator/language/ast_node.h"
#include "calculator/language/call_binding.h"
#include "calculator/language/symbol_table.h"
#include "calculator/parser/calc_parser.h"
#include "calculator/parser/data_source_manager.h"
#include "calculator/parser/scope_container.h"
#include "calculator/parser/scope_registry.h"
#include "calculator/tree/expression_printer.h"
#include "foundation/label_utils.h"

#include <QByteArray>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kNodeElement = QStringLiteral("ASTNode");

QString TextOf(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

bool HasTwoChildren(uint32_t kind)
{
    return (kind >= ASTKind::Add && kind <= ASTKind::ImplicitMultiply) ||
           (kind >= ASTKind::Power && kind <= ASTKind::LessEqual) ||
           kind == ASTKind::ArgumentList || kind == ASTKind::StatementList ||
           (kind >= ASTKind::ModelRange && kind <= ASTKind::BranchThenElse);
}

// The child trees a node's element holds, in order.
std::vector<const ASTNode*> SavedChildren(const ASTNode* node)
{
    const uint32_t kind = node->nodeType;
    if (HasTwoChildren(kind))
        return {node->first.node, node->second.node};
    switch (kind) {
    case ASTKind::AbsoluteValue:
    case ASTKind::UnaryPlus:
    case ASTKind::UnaryMinus:
    case ASTKind::Parentheses:
        return {node->first.node};
    case ASTKind::Reference:
        return {node->first.symbol ? node->second.node : nullptr};
    case ASTKind::Qualifier:
    case ASTKind::FunctionCall:
    case ASTKind::ScopeFunctionCall:
    case ASTKind::FunctionDefinition:
    case ASTKind::TransformCall:
    case ASTKind::Assignment:
    case ASTKind::BadAssignment:
        return {node->second.node};
    default:
        return {};
    }
}

void WriteAttributes(QDomElement& element, const ASTNode* node)
{
    const uint32_t kind = node->nodeType;
    element.setAttribute(QStringLiteral("Type"), int(kind));
    if (kind == ASTKind::ArgumentList && node->layout[3] != 0)
        element.setAttribute(QStringLiteral("ArgSep"), QString(QChar(node->layout[3])));
    const bool four = kind == ASTKind::FunctionDefinition || kind == ASTKind::BranchIfThEl;
    QString counts = QStringLiteral("%1,%2,%3").arg(node->layout[0]).arg(node->layout[1]).arg(node->layout[2]);
    if (four)
        counts += QStringLiteral(",%1").arg(node->layout[3]);
    element.setAttribute(QStringLiteral("WSCount"), counts);
    const ZCalcSymbol* symbol = nullptr;
    switch (kind) {
    case ASTKind::Number:
    case ASTKind::DegreeNumber:
        element.setAttribute(QStringLiteral("Value"), node->first.number);
        element.setAttribute(QStringLiteral("String"), TextOf(node->second.text));
        break;
    case ASTKind::Infinity:
        element.setAttribute(QStringLiteral("Value"), int(node->first.integer));
        element.setAttribute(QStringLiteral("String"), TextOf(node->second.text));
        break;
    case ASTKind::ExpressionString:
        element.setAttribute(QStringLiteral("String"), TextOf(node->first.text));
        element.setAttribute(QStringLiteral("ErrCol"), qlonglong(node->second.integer));
        element.setAttribute(QStringLiteral("ErrLen"), int(node->layout[3]));
        break;
    case ASTKind::Reference:
        symbol = node->first.symbol;
        if (symbol) {
            element.setAttribute(QStringLiteral("Name"), QString::fromStdString(symbol->name));
            element.setAttribute(QStringLiteral("EUID"), symbol->sourceId.toString());
        } else if (node->second.text && node->second.text[0] == '[') {
            // The name of a source that was missing, as read.
            element.setAttribute(QStringLiteral("Name"), TextOf(node->second.text));
        }
        // A reference read without a name holds only the placeholder it prints ("Unknown"):
        // written as a name, it would read back as a name of the scope's own.
        break;
    case ASTKind::Assignment:
    case ASTKind::BadAssignment:
        symbol = node->first.symbol;
        if (symbol) {
            element.setAttribute(QStringLiteral("Name"), QString::fromStdString(symbol->name));
            element.setAttribute(QStringLiteral("EUID"), symbol->sourceId.toString());
        }
        break;
    case ASTKind::FunctionCall:
        symbol = node->first.symbol;
        if (symbol) {
            element.setAttribute(QStringLiteral("Name"), QString::fromStdString(symbol->name));
            element.setAttribute(QStringLiteral("SymLangID"), QString::number(symbol->languageId, 16));
            element.setAttribute(QStringLiteral("FuncType"), symbol->functionId);
        }
        break;
    case ASTKind::ScopeFunctionCall:
    case ASTKind::FunctionDefinition:
        if (node->first.symbol)
            element.setAttribute(QStringLiteral("Name"),
                                 QString::fromStdString(node->first.symbol->name));
        break;
    case ASTKind::TransformCall: {
        const auto* binding = static_cast<const ZCalcCallBinding*>(node->first.pointer);
        if (binding) {
            element.setAttribute(QStringLiteral("FuncType"), binding->FunctionId());
            element.setAttribute(QStringLiteral("Name"),
                                 QString::fromStdString(binding->FunctionName()));
            element.setAttribute(QStringLiteral("SymLangID"), int(binding->FunctionLanguageId()));
        }
        break;
    }
    case ASTKind::Qualifier:
        element.setAttribute(QStringLiteral("BaseUnit"), qlonglong(node->first.integer));
        break;
    case ASTKind::DataGroup:
        element.setAttribute(QStringLiteral("DataGroup"), qlonglong(node->first.integer));
        element.setAttribute(QStringLiteral("DataGroupNumber"), qulonglong(uint32_t(node->second.integer)));
        break;
    default:
        break;
    }
}

// --- Loading ---------------------------------------------------------------------------------------

// What may stand in a child slot.
enum class Slot { Root, Operand, Argument, QualifierSlot, DataGroupSlot, ErrorText, ThenElse,
                  Range };

bool Fits(Slot slot, uint32_t kind)
{
    switch (slot) {
    case Slot::QualifierSlot: return kind == ASTKind::Qualifier;
    case Slot::DataGroupSlot: return kind == ASTKind::DataGroup;
    case Slot::ErrorText: return kind == ASTKind::ExpressionString;
    case Slot::ThenElse: return kind == ASTKind::BranchThenElse;
    case Slot::Range: return kind == ASTKind::ValueRange;
    case Slot::Root:
        return kind != ASTKind::Qualifier && kind != ASTKind::DataGroup &&
               kind != ASTKind::BranchThenElse && kind != ASTKind::EmptyParameter;
    case Slot::Argument:
    case Slot::Operand:
        return kind != ASTKind::Qualifier && kind != ASTKind::DataGroup &&
               kind != ASTKind::BranchThenElse && kind != ASTKind::ExpressionString &&
               (slot == Slot::Argument || kind != ASTKind::EmptyParameter);
    }
    return false;
}

// Whether a node of this kind stands for a token of its own in the text. Qualifiers and data
// groups are part of their reference's bracketed token, an empty parameter is only the commas
// around it, and juxtaposed operands and superscript powers have no operator token; every other
// node has at least one. So a line typed within the parser's cap never loads as past it.
bool HoldsToken(uint32_t kind)
{
    return kind != ASTKind::Qualifier && kind != ASTKind::DataGroup &&
           kind != ASTKind::EmptyParameter && kind != ASTKind::ImplicitMultiply &&
           kind != ASTKind::SuperscriptPower;
}

class TreeLoader {
public:
    explicit TreeLoader(TreeRestoreContext& context) : m_context(context) {}
    ASTNode* Load(const QDomElement& element);

private:
    struct Task {
        QDomElement element;
        ASTNode** slot;
        Slot kind;
    };
    bool Read(const Task& task);
    void ReadLayout(const QDomElement& element, ASTNode* node);
    void ReadNumber(const QDomElement& element, ASTNode* node);
    void ReadReference(const QDomElement& element, ASTNode* node, const QDomElement& last);
    void ReadQualifier(const QDomElement& element, ASTNode* node, const QDomElement& last);
    bool ReadCall(const QDomElement& element, ASTNode* node, const QDomElement& last);
    bool ReadFunctionDefinition(const QDomElement& element, ASTNode* node,
                                const QDomElement& last);
    bool Fail(const QDomElement& element, const QString& reason);
    ZCalcSymbol* ReferenceSymbol(const QDomElement& element, bool assignment, bool* missing);
    QString RebuiltName(const QDomElement& element) const;
    ZCalcSymbol* FunctionSymbol(const QDomElement& element);
    void Push(const QDomElement& element, ASTNode** slot, Slot kind)
    {
        m_tasks.push_back({element, slot, kind});
    }

    ASTNode* AsText(ASTNode* root) const;

    TreeRestoreContext& m_context;
    std::vector<Task> m_tasks;
    QString m_failure;
    // The tokens the tree's text holds at least.
    int m_tokens = 0;
};

bool TreeLoader::Fail(const QDomElement& element, const QString& reason)
{
    m_failure = QStringLiteral("Expression not loaded: the ASTNode element at line %1 %2")
                    .arg(element.lineNumber())
                    .arg(reason);
    return false;
}

ZCalcSymbol* TreeLoader::ReferenceSymbol(const QDomElement& element, bool assignment,
                                         bool* missing)
{
    *missing = false;
    if (!element.hasAttribute(QStringLiteral("Name")))
        return nullptr;
    const std::string name = element.attribute(QStringLiteral("Name")).toStdString();
    const bool hasIdentity = element.hasAttribute(QStringLiteral("EUID"));
    const QUuid id(element.attribute(QStringLiteral("EUID")));
    if (hasIdentity && id.isNull() &&
        std::find(m_context.sharedNames.begin(), m_context.sharedNames.end(), name) ==
            m_context.sharedNames.end())
        qDebug().noquote() << QStringLiteral("Attempt to load an expression symbol named ") +
                                  QString::fromStdString(name) +
                                  QStringLiteral(" fails because it has a NullDataSourceID");
    ScopeRegistry* registry = m_context.parser ? m_context.parser->Registry() : nullptr;
    ZCalcDataSourceManager* binder = registry ? registry->DataSources() : nullptr;
    ZCalcSymbol* symbol = nullptr;
    if (!name.empty() && name.front() == '[') {
        symbol = binder ? binder->FindSymbolBySource(id) : nullptr;
        if (!symbol) {
            *missing = true;
            qDebug().noquote()
                << QStringLiteral("Unable to find the expression's Data Source dependency symbol named ") +
                       QString::fromStdString(name);
            return nullptr;
        }
    } else {
        // A name is found along the scope's chain as a typed one is (π and e of the constants
        // live in scope 2), and made in the scope itself only when no scope it sees has it.
        symbol = binder ? binder->FindSymbol(name) : nullptr;
        if (!symbol && registry)
            symbol = registry->FindInScope(name, m_context.scope);
        if (!symbol && registry)
            symbol = registry->FindOrCreateInScope(name, m_context.scope);
        if (symbol && assignment && symbol->scopeId != m_context.scope && registry)
            symbol = registry->FindOrCreateInScope(name, m_context.scope);
    }
    if (symbol && hasIdentity)
        symbol->sourceId = id;
    return symbol;
}

QString TreeLoader::RebuiltName(const QDomElement& element) const
{
    if (!element.hasAttribute(QStringLiteral("Name")))
        return QStringLiteral("Unknown");
    const QString name = element.attribute(QStringLiteral("Name"));
    const QDomElement qualifier = element.firstChildElement(kNodeElement);
    QString unit;
    QString run;
    if (!qualifier.isNull()) {
        const QString baseUnit = qualifier.attribute(QStringLiteral("BaseUnit"));
        const ZCalcPrinterServices& services = PrinterServices();
        if (!baseUnit.isEmpty() && services.unitText)
            unit = services.unitText(QUuid(), baseUnit.toInt());
        const QDomElement group = qualifier.firstChildElement(kNodeElement);
        if (!group.isNull()) {
            const int dataGroup = group.attribute(QStringLiteral("DataGroup"), QStringLiteral("0")).toInt();
            const uint number =
                group.attribute(QStringLiteral("DataGroupNumber"), QStringLiteral("4095")).toUInt();
            if (dataGroup == 1 && services.runText)
                run = services.runText(QUuid(), dataGroup, number);
            if (run.isEmpty())
                run = QStringLiteral("%1:%2").arg(dataGroup).arg(number);
        }
    }
    if ((unit.isEmpty() && run.isEmpty()) || name.size() < 2)
        return name;
    const QString inner = name.mid(1, name.size() - 2);
    QString text = QLatin1Char('[') + (unit.isEmpty() ? inner : FormatLabelWithUnits(inner, unit, false));
    if (!run.isEmpty())
        text += QStringLiteral(", ") + run;
    return text + QLatin1Char(']');
}

ZCalcSymbol* TreeLoader::FunctionSymbol(const QDomElement& element)
{
    ZCalcParser* parser = m_context.parser;
    if (!parser)
        return nullptr;
    const int32_t id = element.attribute(QStringLiteral("FuncType"), QStringLiteral("-1")).toInt();
    const std::string name = element.attribute(QStringLiteral("Name")).toStdString();
    ZCalcSymbol* byName = name.empty() ? nullptr : parser->LookupFunctionName(name);
    if (byName && byName->kind == ZCalcSymbolKind::BuiltInFunction &&
        (id < 0 || byName->functionId == id))
        return byName;
    // The function of that id under its name in the current language.
    ZCalcSymbolTable& functions = parser->FunctionSymbols();
    for (ZCalcSymbol* symbol = functions.Iterate(nullptr); symbol; symbol = functions.Iterate(symbol)) {
        if (symbol->kind == ZCalcSymbolKind::BuiltInFunction && symbol->functionId == id)
            return symbol;
    }
    return byName && byName->kind == ZCalcSymbolKind::BuiltInFunction ? byName : nullptr;
}

bool TreeLoader::Read(const Task& task)
{
    const QDomElement& element = task.element;
    bool ok = false;
    const int type = element.attribute(QStringLiteral("Type")).toInt(&ok);
    if (!element.hasAttribute(QStringLiteral("Type")))
        return Fail(element, QStringLiteral("has no \"Type\""));
    if (!ok || type < 1 || type >= int(ASTKind::KindCount))
        return Fail(element, QStringLiteral("has the unknown \"Type\" %1")
                                 .arg(element.attribute(QStringLiteral("Type"))));
    const uint32_t kind = uint32_t(type);
    if (!Fits(task.kind, kind))
        return Fail(element, QStringLiteral("holds a node of kind %1 where it cannot stand").arg(type));
    ASTNode* node = NewNode(kind);
    *task.slot = node;
    if (HoldsToken(kind))
        ++m_tokens;
    ReadLayout(element, node);
    const QDomElement first = element.firstChildElement(kNodeElement);
    const QDomElement last = element.lastChildElement(kNodeElement);
    // Children are pushed last first, so that they are read in document order.
    switch (kind) {
    case ASTKind::Number:
    case ASTKind::DegreeNumber:
        ReadNumber(element, node);
        break;
    case ASTKind::Infinity:
        node->first.integer =
            std::clamp(element.attribute(QStringLiteral("Value"), QStringLiteral("0")).toInt(), -1, 1);
        if (!element.attribute(QStringLiteral("String")).isEmpty())
            node->second.text = DuplicateText(element.attribute(QStringLiteral("String")).toUtf8().constData());
        break;
    case ASTKind::Reference:
        ReadReference(element, node, last);
        break;
    case ASTKind::Qualifier:
        ReadQualifier(element, node, last);
        break;
    case ASTKind::DataGroup:
        node->first.integer = element.attribute(QStringLiteral("DataGroup"), QStringLiteral("0")).toInt();
        node->second.integer =
            element.attribute(QStringLiteral("DataGroupNumber"), QStringLiteral("4095")).toUInt();
        break;
    case ASTKind::AbsoluteValue:
    case ASTKind::UnaryPlus:
    case ASTKind::UnaryMinus:
    case ASTKind::Parentheses:
        Push(first, &node->first.node, Slot::Operand);
        break;
    case ASTKind::ArgumentList:
        if (!first.isNull()) {
            const QDomElement next = first.nextSiblingElement(kNodeElement);
            if (next.isNull())
                node->second.node = NewNode(ASTKind::EmptyParameter);
            else
                Push(next, &node->second.node, Slot::Argument);
            Push(first, &node->first.node, Slot::Argument);
        }
        break;
    case ASTKind::ModelRange:
        if (!first.isNull() && first != last)
            Push(last, &node->second.node, Slot::Operand);
        Push(first, &node->first.node, Slot::Range);
        break;
    case ASTKind::FunctionCall:
    case ASTKind::TransformCall:
    case ASTKind::ScopeFunctionCall:
        return ReadCall(element, node, last);
    case ASTKind::FunctionDefinition:
        return ReadFunctionDefinition(element, node, last);
    case ASTKind::Assignment:
    case ASTKind::BadAssignment: {
        bool missing = false;
        node->first.symbol = ReferenceSymbol(element, true, &missing);
        if (kind == ASTKind::Assignment && !node->first.symbol)
            return Fail(element, QStringLiteral("assigns to no name"));
        Push(last, &node->second.node,
             kind == ASTKind::BadAssignment ? Slot::ErrorText : Slot::Operand);
        break;
    }
    case ASTKind::ExpressionString:
        node->first.text = DuplicateText(element.attribute(QStringLiteral("String")).toUtf8().constData());
        node->second.integer = element.attribute(QStringLiteral("ErrCol"), QStringLiteral("0")).toInt();
        node->layout[3] =
            uint8_t(element.attribute(QStringLiteral("ErrLen"), QStringLiteral("0")).toUInt() & 0xFF);
        break;
    case ASTKind::EmptyParameter:
        break;
    case ASTKind::BranchIfThEl:
        Push(last, &node->second.node, Slot::ThenElse);
        Push(first, &node->first.node, Slot::Operand);
        break;
    default:
        Push(last, &node->second.node, Slot::Operand);
        Push(first, &node->first.node, Slot::Operand);
        break;
    }
    return true;
}

// The white-space counts around the node and an argument list's separator.
void TreeLoader::ReadLayout(const QDomElement& element, ASTNode* node)
{
    const QStringList counts = element.attribute(QStringLiteral("WSCount")).split(QLatin1Char(','));
    if (element.hasAttribute(QStringLiteral("WSCount")) && counts.size() <= 4) {
        for (int i = 0; i < counts.size(); ++i)
            node->layout[i] = uint8_t(counts[i].toUShort() & 0xFF);
    }
    if (node->nodeType == ASTKind::ArgumentList && element.hasAttribute(QStringLiteral("ArgSep"))) {
        const QString separator = element.attribute(QStringLiteral("ArgSep"));
        if (!separator.isEmpty())
            node->layout[3] = uint8_t(separator[0].toLatin1());
    }
}

void TreeLoader::ReadNumber(const QDomElement& element, ASTNode* node)
{
    node->first.number = element.attribute(QStringLiteral("Value"), QStringLiteral("0.0")).toDouble();
    // A node saved without its text writes an empty "String": it reads back without one.
    if (element.attribute(QStringLiteral("String")).isEmpty())
        return;
    QString text = element.attribute(QStringLiteral("String"));
    if (m_context.decimalMarkMode == 1) {
        const int dot = text.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            text[dot] = QLatin1Char(',');
    } else if (m_context.decimalMarkMode == 2) {
        const int comma = text.indexOf(QLatin1Char(','));
        if (comma >= 0)
            text[comma] = QLatin1Char('.');
    }
    node->second.text = DuplicateText(text.toUtf8().constData());
}

void TreeLoader::ReadReference(const QDomElement& element, ASTNode* node, const QDomElement& last)
{
    bool missing = false;
    ZCalcSymbol* symbol = ReferenceSymbol(element, false, &missing);
    if (!symbol) {
        // A reference that cannot be bound loads unresolved, under a name that prints.
        const QString name = missing || !element.hasAttribute(QStringLiteral("Name"))
                                 ? RebuiltName(element)
                                 : element.attribute(QStringLiteral("Name"));
        node->second.text = DuplicateText(name.toUtf8().constData());
        return;
    }
    node->first.symbol = symbol;
    Push(last, &node->second.node, Slot::QualifierSlot);
}

void TreeLoader::ReadQualifier(const QDomElement& element, ASTNode* node, const QDomElement& last)
{
    node->first.integer = element.attribute(QStringLiteral("BaseUnit"), QStringLiteral("0")).toInt();
    if (!last.isNull()) {
        Push(last, &node->second.node, Slot::DataGroupSlot);
        return;
    }
    const uint number = element.attribute(QStringLiteral("DataSetID")).toUInt();
    if (number != 0) {
        ASTNode* group = NewNode(ASTKind::DataGroup);
        group->first.integer = 1;
        group->second.integer = number;
        node->second.node = group;
    }
}

bool TreeLoader::ReadCall(const QDomElement& element, ASTNode* node, const QDomElement& last)
{
    if (node->nodeType == ASTKind::ScopeFunctionCall) {
        const std::string name = element.attribute(QStringLiteral("Name")).toStdString();
        node->first.symbol = name.empty() || !m_context.parser
                                 ? nullptr
                                 : m_context.parser->LookupFunctionName(name);
        if (!node->first.symbol)
            return Fail(element, QStringLiteral("calls the unknown function \"%1\"")
                                     .arg(QString::fromStdString(name)));
        Push(last, &node->second.node, Slot::Argument);
        return true;
    }
    // A transform call is read as its call; it is bound again when analysed.
    node->nodeType = ASTKind::FunctionCall;
    node->first.symbol = FunctionSymbol(element);
    if (!node->first.symbol)
        return Fail(element, QStringLiteral("calls the unknown function \"%1\"")
                                 .arg(element.attribute(QStringLiteral("Name"))));
    Push(last, &node->second.node, Slot::Argument);
    return true;
}

bool TreeLoader::ReadFunctionDefinition(const QDomElement& element, ASTNode* node,
                                        const QDomElement& last)
{
    const std::string name = element.attribute(QStringLiteral("Name")).toStdString();
    ScopeRegistry* registry = m_context.parser ? m_context.parser->Registry() : nullptr;
    ZCalcSymbol* symbol =
        registry && registry->DataSources() ? registry->DataSources()->FindSymbol(name) : nullptr;
    if (!symbol && registry && !name.empty() && name.front() != '[')
        symbol = registry->FindOrCreateInScope(name, m_context.scope);
    if (!symbol)
        return Fail(element, QStringLiteral("defines a function without a name"));
    node->first.symbol = symbol;
    Push(last, &node->second.node, Slot::Operand);
    return true;
}

// Documents of rules version 1.0 allowed even smoothing spans and spans below 5.
void FixSmoothingSpans(ASTNode* root)
{
    ASTNodeList calls;
    CollectNodesOfKind(root, ASTKind::FunctionCall, ASTKind::Invalid, calls);
    for (ASTNode* call : calls) {
        if (!call->first.symbol || call->first.symbol->functionId != 49)
            continue;
        ASTNode* list = call->second.node;
        if (!list || list->nodeType != ASTKind::ArgumentList)
            continue;
        ASTNode* span = list->first.node;
        if (!span || span->nodeType != ASTKind::Number)
            continue;
        const double t = span->first.number;
        if (!std::isfinite(t) || t != std::trunc(t))
            continue;
        double fixed = t;
        if (t >= 2 && t <= 4)
            fixed = 5;
        else if (std::fmod(t, 2.0) == 0.0)
            fixed = t + 1;
        if (fixed == t)
            continue;
        span->first.number = fixed;
        // The text is what the line shows and saves: it is written again from the value, since
        // the typed one may have any form ("04", "+4", "2e2", "10.0").
        if (span->second.text && *span->second.text) {
            FreeText(span->second.text);
            span->second.text =
                DuplicateText(QByteArray::number(fixed, 'g', 17).constData());
        }
    }
}

ASTNode* TreeLoader::Load(const QDomElement& element)
{
    ASTNode* root = nullptr;
    if (element.isNull())
        return nullptr;
    Push(element, &root, Slot::Root);
    while (!m_tasks.empty()) {
        const Task task = m_tasks.back();
        m_tasks.pop_back();
        if (task.element.isNull())
            continue;
        if (!Read(task)) {
            qWarning().noquote() << m_failure;
            DeleteTree(root);
            return nullptr;
        }
    }
    if (NestingDepth(root) > ZCalcParser::kMaxNesting) {
        qWarning().noquote() << QStringLiteral("Expression not loaded: the ASTNode element at "
                                               "line %1 nests deeper than %2")
                                    .arg(element.lineNumber())
                                    .arg(ZCalcParser::kMaxNesting);
        DeleteTree(root);
        return nullptr;
    }
    if (m_tokens > ZCalcParser::kMaxTokens) {
        // As a typed line past the cap: a line in error that holds its text, for the user to
        // shorten, and that is never analysed, evaluated or saved as a tree.
        qWarning().noquote() << QStringLiteral("Expression kept as text: the ASTNode element at "
                                               "line %1 holds more than %2 tokens")
                                    .arg(element.lineNumber())
                                    .arg(ZCalcParser::kMaxTokens);
        ASTNode* text = AsText(root);
        DeleteTree(root);
        return text;
    }
    if (m_context.rulesVersion == 1.0)
        FixSmoothingSpans(root);
    return root;
}

// The tree's text in an error node: an assignment's right side under its target, as the parser
// keeps a line it cannot read, or the whole text.
ASTNode* TreeLoader::AsText(ASTNode* root) const
{
    const bool assignment =
        root->nodeType == ASTKind::Assignment && root->first.symbol && root->second.node;
    const bool decimalComma =
        m_context.parser && m_context.parser->GetExpressionSettings().decimalComma;
    ExpressionPrinter printer(assignment ? root->second.node : root, decimalComma);
    ASTNode* text = NewNode(ASTKind::ExpressionString);
    text->first.text = DuplicateText(PrintInfix(printer).toUtf8().constData());
    text->mark = ASTMark::Error;
    if (!assignment)
        return text;
    ASTNode* bad = NewNode(ASTKind::BadAssignment);
    bad->first.symbol = root->first.symbol;
    bad->second.node = text;
    bad->layout[0] = root->layout[0];
    bad->layout[1] = root->layout[1];
    bad->mark = ASTMark::Error;
    return bad;
}

} // namespace

TreeRestoreContext::TreeRestoreContext(ZCalcParser* parser_, int scope_, double rulesVersion_)
    : parser(parser_), scope(scope_), rulesVersion(rulesVersion_)
{
    ScopeRegistry* registry = parser ? parser->Registry() : nullptr;
    if (scope != 2 && registry && registry->GetScope(2)) {
        ZCalcSymbolTable& shared = parser->GetScope(2)->Symbols();
        for (ZCalcSymbol* symbol = shared.Iterate(nullptr); symbol; symbol = shared.Iterate(symbol))
            sharedNames.push_back(symbol->name);
    }
}

void SaveTree(QDomElement& parent, const ASTNode* root)
{
    if (!root)
        return;
    QDomDocument document = parent.ownerDocument();
    std::vector<std::pair<const ASTNode*, QDomElement>> stack{{root, parent}};
    while (!stack.empty()) {
        auto [node, into] = stack.back();
        stack.pop_back();
        QDomElement element = document.createElement(kNodeElement);
        WriteAttributes(element, node);
        into.appendChild(element);
        const std::vector<const ASTNode*> children = SavedChildren(node);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (*it)
                stack.emplace_back(*it, element);
        }
    }
}

ASTNode* LoadTree(TreeRestoreContext& context, const QDomElement& expression)
{
    return TreeLoader(context).Load(expression.firstChildElement(kNodeElement));
}

void SetDecimalMarkMode(TreeRestoreContext& context, bool documentComma, bool currentComma)
{
    context.decimalMarkMode = documentComma == currentComma ? 0 : (currentComma ? 1 : 2);
}

void SetValidity(TreeRestoreContext& context, const ZCalcExpression* expression, int code)
{
    context.validity.insert(expression, code);
}

int GetValidity(const TreeRestoreContext& context, const ZCalcExpression* expression)
{
    return context.validity.value(expression, 0);
}

void SetUnknownChar(TreeRestoreContext& context, const ZCalcExpression* expression,
                    const QString& character)
{
    context.unknownChar.insert(expression, character);
}

QString GetUnknownChar(const TreeRestoreContext& context, const ZCalcExpression* expression)
{
    return context.unknownChar.value(expression);
}

void WaitFor(TreeRestoreContext& context, int index, const std::vector<ZCalcSymbol*>& symbols)
{
    context.waiting[index] = symbols;
}

void DropRestored(const TreeRestoreContext& context, std::vector<ZCalcSymbol*>& symbols)
{
    symbols.erase(std::remove_if(symbols.begin(), symbols.end(),
                                 [&](ZCalcSymbol* symbol) {
                                     return std::find(context.restored.begin(),
                                                      context.restored.end(),
                                                      symbol) != context.restored.end();
                                 }),
                  symbols.end());
}

namespace {

void ReleaseWaiting(TreeRestoreContext& context, const ZCalcSymbol* symbol)
{
    for (auto it = context.waiting.begin(); it != context.waiting.end();) {
        std::vector<ZCalcSymbol*>& list = it->second;
        const auto found = std::find(list.begin(), list.end(), symbol);
        if (found != list.end())
            list.erase(found);
        if (list.empty()) {
            context.ready.push_back(it->first);
            it = context.waiting.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

bool MarkRestored(TreeRestoreContext& context, ZCalcSymbol* symbol)
{
    if (!symbol)
        return !context.ready.empty();
    ScopeRegistry* registry = context.parser ? context.parser->Registry() : nullptr;
    ZCalcDataSourceManager* binder = registry ? registry->DataSources() : nullptr;
    if (binder) {
        ZCalcSymbol* source = binder->FindSymbolBySource(symbol->sourceId);
        if (!source)
            source = binder->FindSymbol("[" + symbol->name + "]");
        if (source && source != symbol) {
            symbol->linked = source;
            source->linked = symbol;
        }
    }
    ReleaseWaiting(context, symbol);
    if (symbol->linked)
        ReleaseWaiting(context, symbol->linked);
    context.restored.push_back(symbol);
    return !context.ready.empty();
}

int ReadyCount(const TreeRestoreContext& context)
{
    return int(context.ready.size());
}

int TakeReady(TreeRestoreContext& context)
{
    if (context.ready.empty())
        return -1;
    const int index = context.ready.back();
    context.ready.pop_back();
    return index;
}
