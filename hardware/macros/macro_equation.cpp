// Tokenizer, parser and tree building of the macro equation language, and the evaluator.
#include "hardware/macros/macro_equation.h"

#include "hardware/macros/macro_operations.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace {

const QString& Delimiters()
{
    static const QString delimiters = QStringLiteral("(),;=+-*/^%");
    return delimiters;
}

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

void LogLine(const QString& line)
{
    qDebug().noquote() << line;
}

bool IsOperatorNode(const EquationNode& node)
{
    return node.kind == EquationNode::Operator;
}

// Shunting the infix items into one tree; operators pop only operators of strictly higher
// precedence, so equal precedence groups from the right.
std::unique_ptr<EquationNode> InfixToTree(std::vector<std::unique_ptr<EquationNode>>& infix)
{
    std::vector<std::unique_ptr<EquationNode>> output;
    std::vector<std::unique_ptr<EquationNode>> operators;
    bool failed = false;
    auto pop = [&]() {
        std::unique_ptr<EquationNode> op = std::move(operators.back());
        operators.pop_back();
        if (output.size() < 2) {
            failed = true;
            return;
        }
        std::unique_ptr<EquationNode> right = std::move(output.back());
        output.pop_back();
        std::unique_ptr<EquationNode> left = std::move(output.back());
        output.pop_back();
        op->height = 1 + std::max(left->height, right->height);
        if (op->height > EquationParser::MaxDepth)
            failed = true;
        op->children.push_back(std::move(left));
        op->children.push_back(std::move(right));
        output.push_back(std::move(op));
    };
    for (std::unique_ptr<EquationNode>& item : infix) {
        if (!IsOperatorNode(*item) || !item->children.empty()) {
            output.push_back(std::move(item));
            continue;
        }
        while (!failed && !operators.empty() && operators.back()->precedence > item->precedence)
            pop();
        operators.push_back(std::move(item));
    }
    while (!failed && !operators.empty())
        pop();
    infix.clear();
    if (failed || output.size() != 1) {
        LogLine(QStringLiteral("Failed to build tree from infix"));
        return nullptr;
    }
    return std::move(output.front());
}

// The measurement id after "[": digits up to the first other character. Reading stops after
// 18 digits, which a 64-bit number holds; anything past the range of a measurement id names no
// measurement.
qint64 ReadInputId(const QString& text)
{
    constexpr int kMostDigits = 18;
    qint64 id = 0;
    for (int i = 1; i < text.size() && i <= kMostDigits && IsAsciiDigit(text[i]); ++i)
        id = id * 10 + (text[i].unicode() - '0');
    return id;
}

bool IsMeasurementId(qint64 id)
{
    return id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max();
}

} // namespace

// ---- tokens ----

void EquationParser::AddToken(const QString& text)
{
    auto node = std::make_unique<EquationNode>();
    node->text = text;
    if (text == QLatin1String("+") || text == QLatin1String("-")) {
        node->kind = EquationNode::Operator;
        node->precedence = 1;
    } else if (text == QLatin1String("*") || text == QLatin1String("/") ||
               text == QLatin1String("%")) {
        node->kind = EquationNode::Operator;
        node->precedence = 2;
    } else if (text == QLatin1String("^")) {
        node->kind = EquationNode::Operator;
        node->precedence = 3;
    } else if (text == QLatin1String("!")) {
        node->kind = EquationNode::Operator;
        node->precedence = 4;
    } else if (text == QLatin1String("(")) {
        node->kind = EquationNode::Punctuation;
        if (!tokens.empty() && tokens.back()->kind == EquationNode::Name)
            tokens.back()->kind = EquationNode::Function;
    } else if (text == QLatin1String(")") || text == QLatin1String(",")) {
        node->kind = EquationNode::Punctuation;
    } else if (text[0] == QLatin1Char('.') || IsAsciiDigit(text[0])) {
        node->kind = EquationNode::Number;
        // A "-" that cannot be a subtraction joins the literal it precedes.
        const std::size_t n = tokens.size();
        if (n >= 1 && tokens[n - 1]->text == QLatin1String("-")) {
            const EquationNode* before = n >= 2 ? tokens[n - 2].get() : nullptr;
            if (!before ||
                (before->kind != EquationNode::Name && before->kind != EquationNode::Number &&
                 before->text != QLatin1String(")"))) {
                tokens.pop_back();
                node->text.prepend(QLatin1Char('-'));
            }
        }
    } else {
        node->kind = EquationNode::Name;
    }
    tokens.push_back(std::move(node));
}

void EquationParser::Tokenize(const QString& text)
{
    tokens.clear();
    target.clear();
    position = 0;
    root.reset();

    QString buffer;
    bool number = false;
    bool afterExponent = false;
    auto flush = [&]() {
        if (!buffer.isEmpty())
            AddToken(buffer);
        buffer.clear();
    };
    for (const QChar c : text) {
        const bool exponentMark = number && (c == QLatin1Char('e') || c == QLatin1Char('E'));
        const bool exponentSign = afterExponent && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        const bool delimiter = Delimiters().contains(c) && !exponentSign;
        if (c == QLatin1Char(' ') || delimiter) {
            flush();
            number = false;
            if (delimiter)
                AddToken(QString(c));
            continue;
        }
        if (number) {
            if (!(IsAsciiDigit(c) || c == QLatin1Char('.') || exponentMark || exponentSign)) {
                flush();
                number = false;
            }
        } else if (IsAsciiDigit(c) && buffer.isEmpty()) {
            number = true;
        }
        buffer.append(c);
        afterExponent = exponentMark;
    }
    flush();

    if (tokens.size() >= 2 && tokens[1]->text == QLatin1String("=")) {
        target = tokens[0]->text;
        position = 2;
    }
}

// ---- parse tree ----

bool EquationParser::BuildTree(EquationNode* parent, int level,
                               std::unique_ptr<EquationNode>& levelRoot)
{
    if (level > MaxDepth)
        return false;
    std::vector<std::unique_ptr<EquationNode>> infix;
    while (true) {
        if (position >= int(tokens.size())) {
            levelRoot = InfixToTree(infix);
            if (!levelRoot) {
                LogLine(QStringLiteral("Failed to build tree:2"));
                return false;
            }
            return true;
        }
        std::unique_ptr<EquationNode> token = std::move(tokens[std::size_t(position++)]);
        const QString& text = token->text;
        if (text == QLatin1String("(")) {
            EquationNode* function = !infix.empty() && infix.back()->kind == EquationNode::Function
                                         ? infix.back().get()
                                         : nullptr;
            std::unique_ptr<EquationNode> sub;
            if (!BuildTree(function, level + 1, sub)) {
                LogLine(QStringLiteral("Failed to build tree"));
                return false;
            }
            if (function) {
                int tallest = 0;
                for (const auto& argument : function->children)
                    tallest = std::max(tallest, argument->height);
                function->height = 1 + tallest;
                if (function->height > MaxDepth) {
                    LogLine(QStringLiteral("Failed to build tree"));
                    return false;
                }
            } else if (sub) {
                infix.push_back(std::move(sub));
            }
            continue;
        }
        if (text == QLatin1String(")") || text == QLatin1String(",")) {
            const bool close = text == QLatin1String(")");
            std::unique_ptr<EquationNode> result = InfixToTree(infix);
            if (!result) {
                LogLine(QStringLiteral("Failed to build tree:1"));
                return false;
            }
            if (parent)
                parent->children.push_back(std::move(result));
            else
                levelRoot = std::move(result);
            if (close)
                return true;
            continue;
        }
        infix.push_back(std::move(token));
    }
}

std::unique_ptr<EquationNode> EquationParser::Parse()
{
    std::unique_ptr<EquationNode> tree;
    if (!BuildTree(nullptr, 0, tree))
        return nullptr;
    return tree;
}

// ---- the evaluator ----

VarnicMacroCalc::VarnicMacroCalc() = default;

VarnicMacroCalc::~VarnicMacroCalc() = default;

bool VarnicMacroCalc::IsPeriodic() const
{
    return root && root->IsPeriodic();
}

bool VarnicMacroCalc::IsInstantaneous() const
{
    return root && root->IsInstantaneous();
}

std::unique_ptr<VarnicMacroOperation> VarnicMacroCalc::Build(const EquationNode& node)
{
    std::unique_ptr<VarnicMacroOperation> operation;
    switch (node.kind) {
    case EquationNode::Number:
        // QString reads numbers with the C locale, whatever the user's decimal mark.
        operation = std::make_unique<VarnicMacroOpConst>(node.text.toDouble());
        break;
    case EquationNode::Name: {
        if (!node.text.startsWith(QLatin1Char('['))) {
            LogLine(QStringLiteral("Variable '%1' does not start with '['").arg(node.text));
            return nullptr;
        }
        auto input = std::make_unique<VarnicMacroOpInput>(ReadInputId(node.text));
        inputs.push_back(input.get());
        operation = std::move(input);
        break;
    }
    case EquationNode::Operator:
    case EquationNode::Function:
        operation = VarnicMacroOperation::Create(node.text);
        if (!operation) {
            LogLine(QStringLiteral("Unrecognized operator/function '%1'").arg(node.text));
            return nullptr;
        }
        break;
    default:
        return nullptr;
    }
    for (const auto& childNode : node.children) {
        const std::size_t inputsBefore = inputs.size();
        std::unique_ptr<VarnicMacroOperation> child = Build(*childNode);
        if (!child)
            return nullptr;
        // A fifth argument is checked but not kept, nor are the references inside it.
        if (!operation->AddChild(std::move(child)))
            inputs.resize(inputsBefore);
    }
    return operation;
}

VarnicMacroOperation* VarnicMacroCalc::Parse(const QString& equation)
{
    text = equation;
    root.reset();
    inputs.clear();
    EquationParser parser;
    parser.Tokenize(equation);
    const std::unique_ptr<EquationNode> tree = parser.Parse();
    if (tree)
        root = Build(*tree);
    if (!root)
        inputs.clear();
    return root.get();
}

bool VarnicMacroCalc::BindInputs()
{
    for (VarnicMacroOpInput* input : inputs) {
        VarnicMeasurement* measurement = sensor && IsMeasurementId(input->id)
                                             ? sensor->FindMeasurementById(int(input->id))
                                             : nullptr;
        if (!measurement) {
            LogLine(QStringLiteral("Failed to find measurement id %1").arg(input->id));
            inputs.clear();
            root.reset();
            return false;
        }
        input->Bind(measurement->GetMacro());
    }
    return true;
}

namespace {

void ResetOperation(VarnicMacroOperation& operation)
{
    operation.x = 0.0;
    operation.y = 0.0;
    operation.Reset();
    for (auto& child : operation.children) {
        if (child)
            ResetOperation(*child);
    }
}

} // namespace

void VarnicMacroCalc::Reset()
{
    if (root)
        ResetOperation(*root);
}

bool VarnicMacroCalc::Evaluate(double& pointX, double& pointY)
{
    if (!root)
        return false;
    root->x = pointX;
    if (!root->Evaluate())
        return false;
    pointX = root->x;
    pointY = root->y;
    return true;
}
