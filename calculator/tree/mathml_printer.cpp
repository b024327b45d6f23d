// The MathML printer. Nodes are expanded with an explicit stack of pending actions, so operator
// chains of any length cost no call depth; only the subscript layout of one name recurses, and
// that is bounded.
#include "calculator/tree/mathml_printer.h"

#include "calculator/language/ast_node.h"
#include "calculator/language/call_binding.h"
#include "calculator/language/function_table.h"
#include "calculator/language/symbol_table.h"
#include "calculator/tree/expression_printer.h"
#include "calculator/tree/mathml_subscripts.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_repository.h"
#include "foundation/number_formatter.h"
#include "platform/mml/mml_tree.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A standalone root carries this namespace twice, as the default one and under the mml prefix. The
// fragment form writes no namespace at all.
const QString kMathMLNamespace = QStringLiteral("http://www.w3.org/1998/Math/MathML");
const QString kOfficeMathNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/math");

// Named entities of the function table that XML does not know, as their characters.
QString EntityText(const char* entity)
{
    // A form such as "&times;" loses its ampersand and semicolon and is looked up as "times". A
    // name the lookup does not know, or text that is not an entity at all, comes back unchanged,
    // so a plain sign such as "+" passes straight through.
    const QString text = QString::fromUtf8(entity);
    if (text.size() > 2 && text.startsWith(QLatin1Char('&')) && text.endsWith(QLatin1Char(';'))) {
        const QString character = MmlNamedEntity(text.mid(1, text.size() - 2));
        if (!character.isEmpty())
            return character;
    }
    return text;
}

// The table's MathML spelling wins over the function's plain name. An id without a record gives an
// empty string, which ExpandOperator takes as a request for blank space instead of a sign.
QString OperatorOfFunction(int32_t id)
{
    const ZCalcFunctionRecord* record = ZCalcFunctionTable::RecordOfFunction(id);
    if (!record)
        return QString();
    if (record->mathml && *record->mathml)
        return EntityText(record->mathml);
    return QString::fromUtf8(record->name ? record->name : "");
}

// Translates a tree node kind into the id under which the function table keeps its sign. Both
// product kinds share id 2, so they look the same when a sign is drawn. Division and powers have
// no case because Expand lays them out itself, and -1 tells ExpandOperator to draw nothing.
int32_t OperatorFunctionOf(uint32_t kind)
{
    switch (kind) {
    case ASTKind::Add: return 0;
    case ASTKind::Subtract: return 1;
    case ASTKind::Multiply:
    case ASTKind::ImplicitMultiply: return 2;
    case ASTKind::Less: return 4;
    case ASTKind::Greater: return 5;
    case ASTKind::LessEqual: return 6;
    case ASTKind::GreaterEqual: return 7;
    case ASTKind::Equal: return 8;
    case ASTKind::NotEqual: return 9;
    default: return -1;
    }
}

// Turns one expression tree into builder calls. Write pops a piece and Run carries it out; a node
// piece goes through Enter and Expand, which put its parts back on the stack in place of the node.
// Output order is therefore stack order, and anything written directly to m_out appears before
// everything still waiting. The builder's open elements and the printer's inErrorStyle flag are
// shared by all steps, so every open needs its matching close later in the sequence.
class MathMLWriter {
public:
    MathMLWriter(ExpressionPrinter& printer, MmlBuilder& out) : m_printer(printer), m_out(out) {}
    void Write(const ASTNode* root);

private:
    enum Action { NodeAction, OpenAction, CloseAction, TextAction, ElementAction, RestoreAction,
                  StatementAction };
    // One pending step. Which fields count depends on the action: node for NodeAction and
    // StatementAction, name with attribute and value for OpenAction, name and text for
    // ElementAction, text alone for TextAction, and flag with close for RestoreAction.
    struct Piece {
        Action action = NodeAction;
        const ASTNode* node = nullptr;
        QString name;
        QString text;
        QString attribute;
        QString value;
        bool flag = false;  // Restore: the saved error style
        bool close = false; // Restore: a style to close
    };
    using Sequence = std::vector<Piece>;

    static Piece Make(Action action, const ASTNode* node = nullptr)
    {
        Piece piece;
        piece.action = action;
        piece.node = node;
        return piece;
    }
    static Piece NodeP(const ASTNode* node) { return Make(NodeAction, node); }
    static Piece OpenP(const QString& name, const QString& attribute = QString(),
                       const QString& value = QString())
    {
        Piece piece = Make(OpenAction);
        piece.name = name;
        piece.attribute = attribute;
        piece.value = value;
        return piece;
    }
    static Piece CloseP() { return Make(CloseAction); }
    static Piece TextP(const QString& text)
    {
        Piece piece = Make(TextAction);
        piece.text = text;
        return piece;
    }
    static Piece ElementP(const QString& name, const QString& text)
    {
        Piece piece = Make(ElementAction);
        piece.name = name;
        piece.text = text;
        return piece;
    }
    // Ends the styling of a node: it closes the mstyle if Enter opened one and puts the error flag
    // back to its value before the node. Each expanded node must queue exactly one of these, or
    // the element nesting and the flag drift apart.
    static Piece RestoreP(bool saved, bool close)
    {
        Piece piece = Make(RestoreAction);
        piece.flag = saved;
        piece.close = close;
        return piece;
    }
    static Piece StatementP(const ASTNode* node) { return Make(StatementAction, node); }

    void Run(const Piece& piece);
    void Enter(const ASTNode* node);
    void Expand(const ASTNode* node, Sequence& seq, bool saved, bool opened);
    // Moves the pieces onto the stack so that the first runs next.
    void Flush(Sequence& seq);
    // An operand that needs no parentheses around it (products too where productsToo is set).
    static bool PlainOperand(const ASTNode* operand, bool productsToo);
    static void PushFenced(const ASTNode* operand, bool fence, Sequence& seq);
    void WriteReference(const ASTNode* node, bool opened);
    static void ExpandFraction(const ASTNode* node, Sequence& seq);
    static void ExpandPower(const ASTNode* node, Sequence& seq);
    void ExpandFunctionDefinition(const ASTNode* node, Sequence& seq);
    void ExpandArgumentList(const ASTNode* node, Sequence& seq);
    static void ExpandOperator(const ASTNode* node, Sequence& seq);
    void Call(const ASTNode* node, int32_t id, const QString& name, Sequence& seq, bool saved,
              bool opened);
    void Identifier(bool reference, const QString& text, bool quoted, const ZCalcSymbol* symbol,
                    const ASTNode* qualifier);
    QString Decorations(const ZCalcSymbol* symbol, const ASTNode* qualifier) const;
    void ErrorText(const ASTNode* node);
    void OpenWhiteStyle() { m_out.Open(QStringLiteral("mstyle"), {{"color", "white"}}); }

    // Borrowed, and changed during the walk: inErrorStyle always describes the piece being run at
    // that moment. Code that reads it must do so when its node is expanded, not earlier.
    ExpressionPrinter& m_printer;
    MmlBuilder& m_out;
    std::vector<Piece> m_stack;
};

void MathMLWriter::Write(const ASTNode* root)
{
    m_stack.push_back(NodeP(root));
    while (!m_stack.empty()) {
        // The piece is moved out and popped before it runs, because Run pushes onto the same
        // vector and may reallocate it; a reference to the top element would then dangle.
        Piece piece = std::move(m_stack.back());
        m_stack.pop_back();
        Run(piece);
    }
}

void MathMLWriter::Run(const Piece& piece)
{
    switch (piece.action) {
    case NodeAction:
        // Missing children are skipped here, so the expanding methods can queue an operand without
        // testing it for null.
        if (piece.node)
            Enter(piece.node);
        return;
    case OpenAction:
        // For a fence only the value counts, as the opening bracket; the closing one is derived
        // from it. "(" gives ")", "{" gives "}", and anything else gives "]". The empty separators
        // attribute matters because mfenced would otherwise put commas between its children, while
        // the separators here are written as pieces of their own.
        if (piece.name == QLatin1String("mfenced")) {
            const QString open = piece.value;
            const QString close = open == QLatin1String("(")
                                      ? QStringLiteral(")")
                                      : (open == QLatin1String("{") ? QStringLiteral("}")
                                                                    : QStringLiteral("]"));
            m_out.Open(piece.name, {{"open", open}, {"close", close}, {"separators", ""}});
        } else if (piece.attribute.isEmpty())
            m_out.Open(piece.name);
        else
            m_out.Open(piece.name, {{piece.attribute, piece.value}});
        return;
    case CloseAction:
        m_out.Close();
        return;
    case TextAction:
        m_out.Text(piece.text);
        return;
    case ElementAction:
        m_out.Element(piece.name, piece.text);
        return;
    case RestoreAction:
        // The close must come before any later piece writes, otherwise the following siblings
        // would still land inside this node's colour.
        if (piece.close)
            m_out.Close();
        m_printer.inErrorStyle = piece.flag;
        return;
    case StatementAction: {
        const ASTNode* node = piece.node;
        Sequence seq;
        // Walks a right-nested list: each list node holds a statement in first and the remainder
        // in second, and a remainder that is not a list is the last statement. Two statements a
        // and b come out as {a;b;}.
        if (node && node->nodeType == ASTKind::StatementList) {
            seq.push_back(TextP(QStringLiteral("{")));
            for (const ASTNode* list = node; list;) {
                const bool more = list->nodeType == ASTKind::StatementList;
                seq.push_back(NodeP(more ? list->first.node : list));
                seq.push_back(TextP(QStringLiteral(";")));
                list = more ? list->second.node : nullptr;
            }
            seq.push_back(TextP(QStringLiteral("}")));
        } else if (node) {
            seq.push_back(NodeP(node));
            // A single statement gets no braces, and a branch as the only statement gets no
            // semicolon either.
            if (node->nodeType != ASTKind::BranchIfThen && node->nodeType != ASTKind::BranchIfThEl)
                seq.push_back(TextP(QStringLiteral(";")));
        }
        for (auto it = seq.rbegin(); it != seq.rend(); ++it)
            m_stack.push_back(std::move(*it));
        return;
    }
    }
}

// Opens the colour a node's mark asks for, then queues its parts. An error mark always opens red,
// even inside another error. The white style for a flagged node is left out inside an error, where
// it would hide the red, and in standalone output, which has no white base. The previous flag
// travels on in the restore piece, since the children run only after this method has returned.
void MathMLWriter::Enter(const ASTNode* node)
{
    const bool saved = m_printer.inErrorStyle;
    bool opened = false;
    if (node->mark == ASTMark::Error) {
        m_out.Open(QStringLiteral("mstyle"), {{"color", "red"}});
        m_printer.inErrorStyle = true;
        opened = true;
    } else if (!m_printer.inErrorStyle && !m_printer.standaloneMath &&
               node->mark == ASTMark::Flagged) {
        OpenWhiteStyle();
        opened = true;
    }
    Sequence seq;
    Expand(node, seq, saved, opened);
    for (auto it = seq.rbegin(); it != seq.rend(); ++it)
        m_stack.push_back(std::move(*it));
}

// Queues the parts of one node in reading order. Cases that break get the restore piece appended
// at the end, so the style covers the whole node. Cases that return have placed the restore piece
// themselves, and must do so exactly once.
void MathMLWriter::Expand(const ASTNode* node, Sequence& seq, bool saved, bool opened)
{
    const uint32_t kind = node->nodeType;
    const Piece restore = RestoreP(saved, opened);
    switch (kind) {
    case ASTKind::Number:
    case ASTKind::DegreeNumber:
    case ASTKind::Infinity: {
        // Numbers are formatted by the infix printer on a temporary printer rooted at this node,
        // so both outputs spell them alike. Direction marks are switched off and the blanks around
        // the text trimmed, leaving just the number in the element.
        ExpressionPrinter plain(node, m_printer.decimalComma);
        plain.directionMarks = false;
        seq.push_back(ElementP(QStringLiteral("mn"), PrintInfix(plain).trimmed()));
        break;
    }
    case ASTKind::Reference:
        // Identifiers are written at once, in output order: they hold no child nodes.
        seq.push_back(restore);
        // Flushing also empties seq, so Enter has nothing left to push and the restore piece is
        // not queued twice.
        Flush(seq);
        WriteReference(node, opened);
        return;
    case ASTKind::Divide:
        ExpandFraction(node, seq);
        break;
    case ASTKind::Power:
    case ASTKind::SuperscriptPower:
        ExpandPower(node, seq);
        break;
    case ASTKind::AbsoluteValue:
        seq.push_back(ElementP(QStringLiteral("mo"), QStringLiteral("|")));
        seq.push_back(NodeP(node->first.node));
        seq.push_back(ElementP(QStringLiteral("mo"), QStringLiteral("|")));
        break;
    case ASTKind::UnaryPlus:
    case ASTKind::UnaryMinus:
        seq.push_back(ElementP(QStringLiteral("mo"),
                               kind == ASTKind::UnaryPlus ? QStringLiteral("+") : QStringLiteral("-")));
        // Products, fractions and powers may follow a sign bare, so -a*b stays as it is, while a
        // sum is fenced and reads -(a+b).
        PushFenced(node->first.node, !PlainOperand(node->first.node, true), seq);
        break;
    case ASTKind::Parentheses:
        PushFenced(node->first.node, true, seq);
        break;
    case ASTKind::FunctionCall:
        // The call places the restore piece itself, since the error colour may have to end before
        // the arguments. Without a symbol the id is -1 and the name empty, which leads to the
        // ordinary name-and-parentheses form.
        Call(node, node->first.symbol ? node->first.symbol->functionId : -1,
             QString::fromStdString(node->first.symbol ? node->first.symbol->name : ""), seq, saved,
             opened);
        return;
    case ASTKind::ScopeFunctionCall:
        // The id is fixed at -1, so this kind is always written as a name with arguments and never
        // as a root, integral or derivative.
        Call(node, -1, QString::fromStdString(node->first.symbol ? node->first.symbol->name : ""),
             seq, saved, opened);
        return;
    case ASTKind::TransformCall: {
        const auto* binding = static_cast<const ZCalcCallBinding*>(node->first.pointer);
        Call(node, binding ? binding->FunctionId() : -1,
             QString::fromStdString(binding ? binding->FunctionName() : ""), seq, saved, opened);
        return;
    }
    case ASTKind::FunctionDefinition:
        ExpandFunctionDefinition(node, seq);
        break;
    case ASTKind::Assignment:
    case ASTKind::BadAssignment: {
        const ZCalcSymbol* target = node->first.symbol;
        const QString name = QString::fromStdString(target ? target->name : "");
        const bool quoted = target && target->quoteClass == ZCalcQuoteClass::QuotedEverywhere;
        // The target is written first, then the rest follows through the stack.
        m_stack.push_back(restore);
        m_stack.push_back(NodeP(node->second.node));
        m_stack.push_back(ElementP(QStringLiteral("mo"), QStringLiteral("=")));
        Identifier(false, name, quoted, nullptr, nullptr);
        return;
    }
    case ASTKind::ExpressionString:
        seq.push_back(restore);
        Flush(seq);
        ErrorText(node);
        return;
    case ASTKind::ModelRange:
        // Drawn as {first;second}. Without a second part the sign for the real numbers, U+211D,
        // stands in its place.
        seq.push_back(OpenP(QStringLiteral("mfenced"), QStringLiteral("open"), "{"));
        seq.push_back(NodeP(node->first.node));
        seq.push_back(TextP(QStringLiteral(";")));
        if (node->second.node)
            seq.push_back(NodeP(node->second.node));
        else
            seq.push_back(TextP(QString(QChar(0x211D))));
        seq.push_back(CloseP());
        break;
    case ASTKind::ValueRange:
        seq.push_back(NodeP(node->first.node));
        seq.push_back(TextP(QStringLiteral(" .. ")));
        seq.push_back(NodeP(node->second.node));
        break;
    case ASTKind::ArgumentList:
        ExpandArgumentList(node, seq);
        break;
    default:
        ExpandOperator(node, seq);
        break;
    }
    seq.push_back(restore);
}

// The reversal makes the first piece of seq the top of the stack. Everything already waiting stays
// below, so a node's parts finish before its next sibling starts.
void MathMLWriter::Flush(Sequence& seq)
{
    for (auto it = seq.rbegin(); it != seq.rend(); ++it)
        m_stack.push_back(std::move(*it));
    seq.clear();
}

// With productsToo unset, as for the base of a power, products, fractions and powers need a fence:
// the square of a*b must not read as a times b squared. A Parentheses node counts as plain because
// it draws its own fence and would otherwise get two. A null operand needs none. Kinds not listed,
// such as sums and calls, are fenced.
bool MathMLWriter::PlainOperand(const ASTNode* operand, bool productsToo)
{
    if (!operand)
        return true;
    switch (operand->nodeType) {
    case ASTKind::Number:
    case ASTKind::DegreeNumber:
    case ASTKind::Reference:
    case ASTKind::Infinity:
    case ASTKind::Parentheses:
        return true;
    case ASTKind::Multiply:
    case ASTKind::Divide:
    case ASTKind::ImplicitMultiply:
    case ASTKind::Power:
    case ASTKind::SuperscriptPower:
        return productsToo;
    default:
        return false;
    }
}

void MathMLWriter::PushFenced(const ASTNode* operand, bool fence, Sequence& seq)
{
    if (fence)
        seq.push_back(OpenP(QStringLiteral("mfenced"), QStringLiteral("open"), "("));
    seq.push_back(NodeP(operand));
    if (fence)
        seq.push_back(CloseP());
}

void MathMLWriter::WriteReference(const ASTNode* node, bool opened)
{
    // A node with an open style passes its name as a non-reference: it then takes the colour of
    // that style instead of its own white, and gets no unit or run text.
    if (node->first.symbol) {
        const QString name = QString::fromStdString(node->first.symbol->name);
        if (opened)
            Identifier(false, name, false, nullptr, nullptr);
        else
            Identifier(true, name, false, node->first.symbol, node->second.node);
    } else {
        // Without a symbol the node carries its name as text in second. It is shown in double
        // quotes unless it already starts with a bracket or a quote, so abc becomes "abc" and
        // [abc] stays.
        const QString name = QString::fromUtf8(node->second.text ? node->second.text : "");
        const bool quoted = !name.startsWith(QLatin1Char('[')) &&
                            !name.startsWith(QLatin1Char('"'));
        Identifier(false, name, quoted, nullptr, nullptr);
    }
}

void MathMLWriter::ExpandFraction(const ASTNode* node, Sequence& seq)
{
    // mfrac takes exactly two children. The rows keep numerator and denominator one child each,
    // however many elements they expand to, and a missing operand leaves an empty row instead of
    // shifting the other one.
    seq.push_back(OpenP(QStringLiteral("mfrac")));
    seq.push_back(OpenP(QStringLiteral("mrow")));
    seq.push_back(NodeP(node->first.node));
    seq.push_back(CloseP());
    seq.push_back(OpenP(QStringLiteral("mrow")));
    seq.push_back(NodeP(node->second.node));
    seq.push_back(CloseP());
    seq.push_back(CloseP());
}

void MathMLWriter::ExpandPower(const ASTNode* node, Sequence& seq)
{
    // As with a fraction, the rows guarantee msup its two children. Only the base may need a
    // fence; the exponent is set apart by its raised position.
    seq.push_back(OpenP(QStringLiteral("msup")));
    seq.push_back(OpenP(QStringLiteral("mrow")));
    PushFenced(node->first.node, !PlainOperand(node->first.node, false), seq);
    seq.push_back(CloseP());
    seq.push_back(OpenP(QStringLiteral("mrow")));
    seq.push_back(NodeP(node->second.node));
    seq.push_back(CloseP());
    seq.push_back(CloseP());
}

// Produces the head in braces, an equals sign and then the body, as in {f(x)}=x+1; for a function
// f of x. The body goes through a StatementAction, which adds the semicolons and, for a list, the
// braces. A missing function symbol gives an empty name and no parameters.
void MathMLWriter::ExpandFunctionDefinition(const ASTNode* node, Sequence& seq)
{
    const ZCalcSymbol* function = node->first.symbol;
    seq.push_back(TextP(QStringLiteral("{")));
    seq.push_back(ElementP(QStringLiteral("mo"),
                           QString::fromStdString(function ? function->name : "")));
    seq.push_back(OpenP(QStringLiteral("mfenced"), QStringLiteral("open"), "("));
    bool first = true;
    for (const ZCalcSymbolCell* cell = function ? function->list : nullptr; cell;
         cell = cell->next) {
        if (!first)
            seq.push_back(TextP(QString(m_printer.separator)));
        first = false;
        const ZCalcSymbol* parameter = cell->symbol;
        const QString name = QString::fromStdString(parameter ? parameter->name : "");
        // Parameters are quoted for every class but Plain, whereas an assignment target is quoted
        // only when its class is QuotedEverywhere.
        const bool quoted = parameter && parameter->quoteClass != ZCalcQuoteClass::Plain;
        Piece piece = ElementP(QStringLiteral("mi"), quoted ? "\"" + name + "\"" : name);
        seq.push_back(piece);
    }
    seq.push_back(CloseP());
    seq.push_back(TextP(QStringLiteral("}")));
    seq.push_back(ElementP(QStringLiteral("mo"), QStringLiteral("=")));
    seq.push_back(StatementP(node->second.node));
}

void MathMLWriter::ExpandArgumentList(const ASTNode* node, Sequence& seq)
{
    seq.push_back(NodeP(node->first.node));
    const bool empty = HasEmptyParameter(node);
    // Only the separator turns red when a parameter is empty, as there is no operand to colour.
    // Inside an error the text is red already and needs no extra style. The flag is left alone
    // because the style closes again before the next operand.
    const bool red = empty && !m_printer.inErrorStyle;
    if (red)
        seq.push_back(OpenP(QStringLiteral("mstyle"), QStringLiteral("color"), "red"));
    seq.push_back(ElementP(QStringLiteral("mo"), QString(m_printer.separator)));
    if (red)
        seq.push_back(CloseP());
    seq.push_back(NodeP(node->second.node));
}

// A binary operator between its operands; a product without a written sign gets a space only
// where the operands would otherwise run together.
void MathMLWriter::ExpandOperator(const ASTNode* node, Sequence& seq)
{
    // Operands are queued without a fence: grouping comes from the Parentheses nodes in the tree.
    const uint32_t kind = node->nodeType;
    const int32_t id = OperatorFunctionOf(kind);
    // Kinds that draw nothing (an empty parameter, a qualifier) have no operator.
    if (id < 0)
        return;
    const bool product = kind == ASTKind::Multiply || kind == ASTKind::ImplicitMultiply;
    seq.push_back(NodeP(node->first.node));
    if (!product || ImplicitSpaceRequiredFor(node)) {
        const QString op = OperatorOfFunction(id);
        if (op.isEmpty()) {
            // An empty mpadded has no width of its own, so the added .5em becomes the whole gap.
            Piece pad = OpenP(QStringLiteral("mpadded"), QStringLiteral("width"), "+.5em");
            seq.push_back(pad);
            seq.push_back(CloseP());
        } else {
            seq.push_back(ElementP(QStringLiteral("mo"), op));
        }
    }
    seq.push_back(NodeP(node->second.node));
}

// Chooses between the drawn forms for ids 25, 40 and 41 and the ordinary form of name and
// parentheses. Each path queues the restore piece once, and its position decides how far an error
// colour reaches: over the whole root or fraction, over just the integral sign, or over just the
// name.
void MathMLWriter::Call(const ASTNode* node, int32_t id, const QString& name, Sequence& seq,
                        bool saved, bool opened)
{
    // From this status on the special layouts are given up, so the call appears under its name
    // with the arguments as they were entered.
    if (m_printer.resultStatus >= 2)
        id = -1;
    const Piece restore = RestoreP(saved, opened);
    // The two argument sub-trees: of the binding for a transform call, else of the call.
    auto twoArguments = [&](int firstIndex, const ASTNode** a, const ASTNode** b) {
        if (node->nodeType == ASTKind::TransformCall) {
            const auto* binding = static_cast<const ZCalcCallBinding*>(node->first.pointer);
            *a = binding ? binding->DataArgument() : nullptr;
            *b = binding ? binding->IndependentArgument() : nullptr;
            return;
        }
        // The nested argument list is flattened so that arguments can be picked by position. For
        // arguments a, b, c a firstIndex of 1 yields b and c. A position past the end yields null,
        // and the callers then draw no special form.
        std::vector<const ASTNode*> arguments;
        for (const ASTNode* list = node->second.node; list;) {
            const bool more = list->nodeType == ASTKind::ArgumentList;
            arguments.push_back(more ? list->first.node : list);
            list = more ? list->second.node : nullptr;
        }
        *a = std::size_t(firstIndex) < arguments.size() ? arguments[std::size_t(firstIndex)] : nullptr;
        *b = std::size_t(firstIndex + 1) < arguments.size() ? arguments[std::size_t(firstIndex + 1)]
                                                           : nullptr;
    };
    // The radical wraps the entire argument sub-tree, and the restore follows its close, so the
    // style around the root is closed last.
    if (id == 25) {
        seq.push_back(OpenP(QStringLiteral("msqrt")));
        seq.push_back(NodeP(node->second.node));
        seq.push_back(CloseP());
        seq.push_back(restore);
        return;
    }
    if (id == 40) {
        const ASTNode* integrand = nullptr;
        const ASTNode* variable = nullptr;
        twoArguments(0, &integrand, &variable);
        // Both parts are needed; with one missing, only the restore is queued and nothing is
        // drawn. The integrand and variable follow the restore, so an error in the call colours
        // the sign alone.
        if (integrand && variable) {
            seq.push_back(ElementP(QStringLiteral("mo"), QString(QChar(0x222B))));
            seq.push_back(restore);
            seq.push_back(NodeP(integrand));
            seq.push_back(ElementP(QStringLiteral("mi"), QStringLiteral("d")));
            seq.push_back(NodeP(variable));
        } else {
            seq.push_back(restore);
        }
        return;
    }
    if (id == 41) {
        const ASTNode* numerator = nullptr;
        const ASTNode* denominator = nullptr;
        // In an ordinary call the first argument is skipped and the second and third are used. A
        // transform call takes both from its binding, whatever the index.
        twoArguments(1, &numerator, &denominator);
        if (numerator && denominator) {
            seq.push_back(OpenP(QStringLiteral("mfrac")));
            seq.push_back(OpenP(QStringLiteral("mrow")));
            seq.push_back(ElementP(QStringLiteral("mi"), QStringLiteral("d")));
            seq.push_back(NodeP(numerator));
            seq.push_back(CloseP());
            seq.push_back(OpenP(QStringLiteral("mrow")));
            seq.push_back(ElementP(QStringLiteral("mi"), QStringLiteral("d")));
            seq.push_back(NodeP(denominator));
            seq.push_back(CloseP());
            seq.push_back(CloseP());
        }
        seq.push_back(restore);
        return;
    }
    // A call in error shows only its name in red.
    seq.push_back(ElementP(QStringLiteral("mo"), name));
    seq.push_back(restore);
    seq.push_back(OpenP(QStringLiteral("mfenced"), QStringLiteral("open"), "("));
    // The parentheses are drawn even without arguments, so such a call still reads as one.
    if (node->second.node)
        seq.push_back(NodeP(node->second.node));
    seq.push_back(CloseP());
}

// Builds the suffix of a reference. A unit of "mV" and a run text of "2" give "(mV), 2"; either
// part drops out when it is empty. An integer of -1 means that no unit was chosen. Both lookups
// are optional callbacks and are tested before use.
QString MathMLWriter::Decorations(const ZCalcSymbol* symbol, const ASTNode* qualifier) const
{
    if (!symbol || !qualifier)
        return QString();
    const ZCalcPrinterServices& services = PrinterServices();
    QString out;
    if (qualifier->first.integer != -1 && services.unitText) {
        const QString unit = services.unitText(symbol->sourceId, int32_t(qualifier->first.integer));
        if (!unit.isEmpty())
            out += QLatin1Char('(') + unit + QLatin1Char(')');
    }
    if (const ASTNode* group = qualifier->second.node) {
        const QString run = services.runText
                                ? services.runText(symbol->sourceId, int32_t(group->first.integer),
                                                   uint32_t(group->second.integer))
                                : QString();
        if (!run.isEmpty())
            out += QStringLiteral(", ") + run;
    }
    return out;
}

// Writes one name at once, in one of three shapes: quoted, plain in a single mi, or laid out with
// subscripts. Only a reference gets its own white colour, its decorations and a separate bracket
// fence; other names inherit the surrounding style and keep their brackets as text.
void MathMLWriter::Identifier(bool reference, const QString& source, bool quoted,
                              const ZCalcSymbol* symbol, const ASTNode* qualifier)
{
    const bool white = reference && !m_printer.inErrorStyle && !m_printer.standaloneMath;
    auto openIdentifier = [&]() {
        MmlNode* mi = m_out.Open(QStringLiteral("mi"));
        if (white)
            mi->SetAttribute(QStringLiteral("color"), QStringLiteral("white"));
    };
    if (quoted) {
        openIdentifier();
        m_out.Text(QLatin1Char('"') + source + QLatin1Char('"'));
        m_out.Close();
        return;
    }
    QString text = source;
    bool simple;
    if (text.startsWith(QLatin1Char('"'))) {
        // A name stored in quotes loses them and is then taken literally: its underscores are
        // neither merged nor turned into subscripts.
        text = text.mid(1, text.size() - 2);
        simple = true;
    } else {
        text = NormaliseUnderscores(text);
        simple = !text.contains(QLatin1Char('_')) && !HasSubscriptDigit(text);
    }
    // The length test keeps a lone bracket from counting as both ends, which would break the
    // stripping of one character on each side.
    const bool bracketed = text.size() >= 2 && text.startsWith(QLatin1Char('[')) &&
                           text.endsWith(QLatin1Char(']'));
    const QString decorations = reference ? Decorations(symbol, qualifier) : QString();
    if (simple) {
        if (!reference) {
            m_out.Element(QStringLiteral("mi"), text);
            return;
        }
        if (bracketed)
            m_out.Open(QStringLiteral("mfenced"), {{"open", "["}, {"close", "]"}, {"separators", ""}});
        openIdentifier();
        m_out.Text((bracketed ? text.mid(1, text.size() - 2) : text) + decorations);
        m_out.Close();
        if (bracketed)
            m_out.Close();
        return;
    }
    if (!reference) {
        WriteSubscriptedName(m_out, text);
        return;
    }
    if (bracketed)
        m_out.Open(QStringLiteral("mfenced"), {{"open", "["}, {"close", "]"}, {"separators", ""}});
    // A subscripted name spans several elements, so its colour needs a surrounding mstyle instead
    // of an attribute on one mi. One is opened in either case, if need be without a colour, so
    // that the close below always has its partner.
    if (!m_printer.inErrorStyle && !m_printer.standaloneMath)
        OpenWhiteStyle();
    else
        m_out.Open(QStringLiteral("mstyle"));
    WriteSubscriptedName(m_out, bracketed ? text.mid(1, text.size() - 2) : text);
    m_out.Text(decorations);
    m_out.Close();
    if (bracketed)
        m_out.Close();
}



// Splits the raw input around the faulty part. For "2+*3" with column 2 and length 1 the parts are
// "2+", "*" and "3". The outer parts are set in white, while the middle one takes the colour of
// the style already open around it.
void MathMLWriter::ErrorText(const ASTNode* node)
{
    const QString text = QString::fromUtf8(node->first.text ? node->first.text : "");
    int column = int(node->second.integer);
    int length = node->layout[3] ? node->layout[3] : 1;
    // A position at or past the end moves back to the last character, so there is still something
    // to show. With empty text it becomes 0 and all three parts are empty.
    if (column >= text.size())
        column = std::max(0, text.size() - 1);
    column = std::max(column, 0);
    const QString before = text.left(column);
    const QString error = text.mid(column, length);
    const QString after = text.mid(column + length);
    if (m_printer.standaloneMath) {
        m_out.Text(before + error + after);
        return;
    }
    OpenWhiteStyle();
    m_out.Text(before);
    m_out.Close();
    m_out.Text(error);
    if (!after.isEmpty()) {
        OpenWhiteStyle();
        m_out.Text(after);
        m_out.Close();
    }
}

// Formats the value that follows the equals sign. NaN and infinity are handled first, as they have
// no digits to format. The number format of the data source is used when one is found; otherwise
// six significant digits apply, so 1234567 becomes 1.23457e+06.
QString ResultText(const ExpressionPrinter& printer, const QUuid& sourceId)
{
    const double value = printer.result;
    if (std::isnan(value))
        return PrinterServices().keyedText ? PrinterServices().keyedText(0) : QString();
    if (std::isinf(value))
        return (value < 0 ? QStringLiteral("-") : QString()) + QChar(0x221E);
    QString text;
    ZDataRepository* repository = sourceId.isNull() ? nullptr : ZDataRepository::Instance();
    ZData::IDataSource* source = repository ? repository->FindDataSource(sourceId) : nullptr;
    if (source) {
        ZNumberFormatter formatter = source->GetNumberFormatter();
        text = formatter.FormatValue(value);
    } else {
        text = QString::number(value, 'g', 6);
    }
    if (printer.decimalComma)
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

} // namespace

// Builds the frame, lets the writer fill it, optionally appends the result and serialises the
// tree. The markup is kept in printer.output and copied to text when that is not null. The return
// value is 0 on every path, also for a missing root, which leaves both outputs empty.
int PrintMathML(ExpressionPrinter& printer, QString* text, const QUuid& sourceId, bool tableRow,
                bool withResult, bool standalone, const QString& padWidth)
{
    // The writer reads these fields during the walk, so they are set before it starts; a flag left
    // over from an earlier run would suppress the white styles.
    printer.standaloneMath = standalone;
    printer.output.clear();
    printer.inErrorStyle = false;
    if (!printer.root) {
        if (text)
            text->clear();
        return 0;
    }
    MmlBuilder out;
    if (tableRow) {
        out.Open(QStringLiteral("mtr"));
        out.Open(QStringLiteral("mtd"), {{"columnalign", "left"}});
    }
    if (standalone) {
        out.Open(QStringLiteral("math"), {{"xmlns", kMathMLNamespace},
                                          {"xmlns:mml", kMathMLNamespace},
                                          {"xmlns:m", kOfficeMathNamespace}});
    } else {
        // A table row in fragment form gets no math element of its own, just the row, the cell and
        // the white style. Standalone output has its math element inside the cell.
        if (!tableRow)
            out.Open(QStringLiteral("math"));
        out.Open(QStringLiteral("mstyle"), {{"color", "white"}});
    }
    // Taken after the frame is open, so the loop below closes leftovers of the tree but never the
    // frame, in which the result still has to be written.
    const int depth = out.Depth();
    MathMLWriter(printer, out).Write(printer.root);
    // Whatever a node left open is closed before the frame ends.
    while (out.Depth() > depth)
        out.Close();
    const ASTNode* root = printer.root;
    // The second field does not hold a node for every kind; a reference without a symbol keeps
    // text there. The check must therefore come before the pointer is read.
    const ASTNode* second = SecondIsChild(root) ? root->second.node : nullptr;
    const bool literal = second && (second->nodeType == ASTKind::Number ||
                                    second->nodeType == ASTKind::DegreeNumber);
    // The result is appended only for status 0 and the two listed kinds, and not when the root's
    // second child is itself a number: x=5 would otherwise repeat the 5.
    if (withResult && printer.resultStatus == 0 &&
        (printer.resultKind == 1 || printer.resultKind == 4) && !literal) {
        // An empty padded element makes the gap before the equals sign, 2em wide unless the caller
        // gives a width.
        out.Open(QStringLiteral("mpadded"),
                 {{"width", padWidth.isEmpty() ? QStringLiteral("+2em") : padWidth}});
        out.Close();
        out.Text(QStringLiteral("=") + ResultText(printer, sourceId));
    }
    while (out.Depth() > 0)
        out.Close();
    printer.output = WriteMml(out.Root());
    if (text)
        *text = printer.output;
    return 0;
}

int PrintMathMLFlags(ExpressionPrinter& printer, QString* text, const QUuid& sourceId, int flags)
{
    return PrintMathML(printer, text, sourceId, (flags & ZCalcMathMLFlags::TableRow) != 0,
                       (flags & ZCalcMathMLFlags::WithResult) != 0,
                       (flags & ZCalcMathMLFlags::Standalone) != 0);
}
