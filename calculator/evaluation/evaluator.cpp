// The evaluator. Operator chains are walked with an explicit stack, so a sum or product of any
// length costs no call depth; every other kind of nesting is bounded by the parser's cap.
#include "calculator/evaluation/evaluator.h"

#include "calculator/evaluation/evaluation_arithmetic.h"
#include "calculator/evaluation/evaluation_gate.h"
#include "calculator/evaluation/evaluation_program.h"
#include "calculator/evaluation/function_call.h"
#include "calculator/language/ast_node.h"
#include "calculator/language/repository_bridge.h"
#include "calculator/language/symbol_table.h"
#include "data/bundles/curve_fit_function.h"
#include "data/repository/calculation_expression.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

namespace arithmetic = ZCalcArithmetic;
using arithmetic::IsGuardedOperator;
using arithmetic::IsOperatorKind;
using arithmetic::OperatorFunctionId;

// The tree walk passes values unpacked: a packed record handed back from a call straddles the
// registers it comes in, and putting it together again waits on the memory at every node.
using arithmetic::Value;
using arithmetic::Real;
using arithmetic::Cleaned;
using arithmetic::ApplyOperator;
using arithmetic::Packed;
using arithmetic::Unpacked;

using arithmetic::CallOperands;
using arithmetic::CopyValue;
using arithmetic::Store;

// The arguments of the user function calls being evaluated on this thread, innermost last: a
// parameter reads its argument from here, so that a call changes nothing of the symbols, which
// every expression that calls the function shares.
struct ParameterBinding {
    const ZCalcSymbol* parameter;
    double value;
};
thread_local std::vector<ParameterBinding> t_parameterBindings;

const double* BoundArgument(const ZCalcSymbol* symbol)
{
    for (auto it = t_parameterBindings.rbegin(); it != t_parameterBindings.rend(); ++it) {
        if (it->parameter == symbol)
            return &it->value;
    }
    return nullptr;
}

// The process's pseudo-random numbers: 15 bits per draw, a generator of each thread's own.
thread_local uint32_t t_randomState = 1;

int NextRandom()
{
    t_randomState = t_randomState * 1103515245u + 12345u;
    return int((t_randomState / 65536u) % 32768u);
}

class Evaluator {
public:
    Evaluator(uint8_t options, ZCalcEvaluationContext* context)
        : m_degrees(options != 0), m_options(options), m_context(context)
    {
    }

    Value Evaluate(ASTNode* node, bool topLevel);

private:
    Value EvaluateKind(ASTNode* node, bool topLevel);
    Value EvaluateOperator(ASTNode* node);
    Value EvaluateOperators(ASTNode* root);
    Value EvaluateReference(ASTNode* node);
    Value EvaluateFunction(int id, ASTNode* node);
    Value EvaluateUserFunctionCall(ASTNode* call);
    Value EvaluateTransformCall(ASTNode* node, bool topLevel);
    Value InternalError(const char* message, int kind = -1);
    bool Guarded(ASTNode* node, Value& value)
    {
        value = Evaluate(node, false);
        return value.IsValid();
    }
    // Nodes inside a user function's body belong to the function's own line, which the
    // evaluations of every line that calls it reach: they are read, never written.
    bool Caches() const { return m_context->userCallDepth == 0; }
    // A node keeps its value for the next rows. Only a real value is kept: the cache holds a
    // plain double, and an empty value read back as 0.0 or an imaginary one as NaN would change
    // the results of every row after the first.
    void Cache(ASTNode* node, const Value& value)
    {
        if (value.Kind() != ZDataValue::KindReal || !Caches())
            return;
        node->mark = ASTMark::Constant;
        node->value = value.number;
    }

    // Operators nested this deep are evaluated by plain calls; deeper ones (long chains) by the
    // explicit stack.
    static constexpr int kDirectOperatorDepth = 48;

    bool m_degrees;
    uint8_t m_options;
    ZCalcEvaluationContext* m_context;
    int m_operatorDepth = 0;
};

Value Evaluator::InternalError(const char* message, int kind)
{
    // Evaluation runs on calculation threads too: the error is logged and ends this
    // evaluation, and nothing of the parser's state is touched.
    if (kind >= 0)
        qWarning().noquote() << QString::asprintf(message, kind);
    else
        qWarning().noquote() << message;
    if (m_context->status == 0)
        m_context->status = ZCalcEvaluationStatus::InternalError;
    return Real(0.0);
}

Value Evaluator::Evaluate(ASTNode* node, bool topLevel)
{
    if (!node)
        return InternalError("internal error: null RecEvaluate");
    if (node->mark == ASTMark::Constant)
        return Real(node->value);
    if (m_context->status != 0)
        return Real(0.0);
    if (IsOperatorKind(node->nodeType)) {
        return m_operatorDepth < kDirectOperatorDepth ? EvaluateOperator(node)
                                                      : EvaluateOperators(node);
    }
    return Cleaned(EvaluateKind(node, topLevel));
}

Value Evaluator::EvaluateOperator(ASTNode* node)
{
    const int id = OperatorFunctionId(node->nodeType);
    ++m_operatorDepth;
    const Value left = Evaluate(node->first.node, false);
    Value result = arithmetic::Empty();
    if (!IsGuardedOperator(id) || left.IsValid()) {
        const Value right = Evaluate(node->second.node, false);
        if (!IsGuardedOperator(id) || right.IsValid())
            result = ApplyOperator(id, left, right);
    }
    --m_operatorDepth;
    const ASTNode* a = node->first.node;
    const ASTNode* b = node->second.node;
    if (a && b && a->mark == ASTMark::Constant && b->mark == ASTMark::Constant)
        Cache(node, result);
    return Cleaned(result);
}

struct OperatorFrame {
    ASTNode* node;
    int phase;
    Value left = arithmetic::Empty();
};

// The pending operators of this thread's evaluations. Nested evaluations (an operator chain
// inside a call inside a chain) work above the frames of the ones that wait for them; the
// storage is kept, so rows after the first allocate nothing.
thread_local std::vector<OperatorFrame> t_operatorFrames;

Value Evaluator::EvaluateOperators(ASTNode* root)
{
    using Frame = OperatorFrame;
    std::vector<Frame>& stack = t_operatorFrames;
    const std::size_t base = stack.size();
    stack.push_back({root, 0, {}});
    Value carry = arithmetic::Empty();
    // Pushes an operator child as a frame of its own; any other child is evaluated at once.
    auto descend = [&](ASTNode* child) {
        if (child && child->mark != ASTMark::Constant && m_context->status == 0 &&
            IsOperatorKind(child->nodeType)) {
            stack.push_back({child, 0, {}});
            return true;
        }
        carry = Evaluate(child, false);
        return false;
    };
    while (stack.size() > base) {
        const std::size_t top = stack.size() - 1;
        ASTNode* node = stack[top].node;
        const int id = OperatorFunctionId(node->nodeType);
        if (stack[top].phase == 0) {
            stack[top].phase = 1;
            if (descend(node->first.node))
                continue;
        }
        if (stack[top].phase == 1) {
            stack[top].left = carry;
            stack[top].phase = 2;
            if (IsGuardedOperator(id) && !carry.IsValid()) {
                carry = Value();
                stack[top].phase = 3;
            } else if (descend(node->second.node)) {
                continue;
            }
        }
        Value result = arithmetic::Empty();
        if (stack[top].phase == 2) {
            const Value left = stack[top].left;
            if (!IsGuardedOperator(id) || carry.IsValid())
                result = ApplyOperator(id, left, carry);
        }
        const ASTNode* a = node->first.node;
        const ASTNode* b = node->second.node;
        if (a && b && a->mark == ASTMark::Constant && b->mark == ASTMark::Constant)
            Cache(node, result);
        carry = Cleaned(result);
        stack.pop_back();
    }
    return carry;
}

Value Evaluator::EvaluateReference(ASTNode* node)
{
    ZCalcSymbol* symbol = node->first.symbol;
    if (!symbol)
        return Real(0.0);
    if (m_context->userCallDepth > 0) {
        if (const double* argument = BoundArgument(symbol))
            return Real(*argument);
    }
    switch (symbol->kind) {
    case ZCalcSymbolKind::Constant: {
        Value value = Real(symbol->value);
        if (const ASTNode* qualifier = node->second.node) {
            double converted = symbol->value;
            if (ConvertSourceValue(symbol->sourceId, int32_t(qualifier->first.integer), &converted))
                value = Real(converted);
        }
        Cache(node, value);
        return value;
    }
    case ZCalcSymbolKind::PlainValue:
        return Real(symbol->value);
    case ZCalcSymbolKind::FitParameter: {
        int32_t index = 0;
        std::memcpy(&index, &symbol->value, sizeof index);
        const std::vector<CurveFitParameter>* parameters = m_context->parameters;
        if (!parameters || index < 0 || std::size_t(index) >= parameters->size())
            return arithmetic::Empty();
        return Real((*parameters)[std::size_t(index)].value);
    }
    default:
        break;
    }
    if (node->mark != ASTMark::BoundToInput)
        return Real(0.0);
    ZDataValue value;
    if (ReadInputValue(m_context, InputNumberOf(node), value) == 0)
        return Unpacked(value);
    if (m_context->given)
        return Unpacked(*m_context->given);
    return Real(symbol->value);
}

Value Evaluator::EvaluateKind(ASTNode* node, bool topLevel)
{
    switch (node->nodeType) {
    case ASTKind::Number:
        Cache(node, Real(node->first.number));
        return Real(node->first.number);
    case ASTKind::DegreeNumber: {
        const Value value = Real(m_degrees ? node->first.number
                                                : node->first.number * arithmetic::kRadiansPerDegree);
        Cache(node, value);
        return value;
    }
    case ASTKind::Reference:
        return EvaluateReference(node);
    case ASTKind::AbsoluteValue:
    case ASTKind::UnaryPlus:
    case ASTKind::Parentheses:
    case ASTKind::UnaryMinus: {
        ASTNode* operand = node->first.node;
        const Value result = arithmetic::ApplyUnary(node->nodeType, Evaluate(operand, false));
        if (operand && operand->mark == ASTMark::Constant)
            Cache(node, result);
        return result;
    }
    case ASTKind::FunctionCall:
        return EvaluateFunction(node->first.symbol ? node->first.symbol->functionId : -1, node);
    case ASTKind::ScopeFunctionCall:
        return EvaluateUserFunctionCall(node);
    case ASTKind::FunctionDefinition:
    case ASTKind::Infinity:
    case ASTKind::EmptyParameter:
        return Real(0.0);
    case ASTKind::TransformCall:
        return EvaluateTransformCall(node, topLevel);
    case ASTKind::ArgumentList:
    case ASTKind::StatementList: {
        // Long argument and statement lists lean right: walked in a loop.
        Value value = arithmetic::Empty();
        ASTNode* list = node;
        while (list && list->nodeType == node->nodeType && list->mark != ASTMark::Constant &&
               m_context->status == 0) {
            value = Evaluate(list->first.node, false);
            list = list->second.node;
        }
        if (list && (list->nodeType != node->nodeType || list->mark == ASTMark::Constant))
            value = Evaluate(list, false);
        return value;
    }
    case ASTKind::Assignment: {
        ASTNode* expression = node->second.node;
        const Value value = Evaluate(expression, false);
        if (node->first.symbol)
            node->first.symbol->value = value.NumberOrNaN();
        if (expression) {
            node->mark = expression->mark;
            node->value = expression->value;
        }
        return value;
    }
    case ASTKind::ModelRange:
        Evaluate(node->first.node, false);
        if (node->second.node)
            Evaluate(node->second.node, false);
        return Real(0.0);
    case ASTKind::ValueRange:
        Evaluate(node->first.node, false);
        Evaluate(node->second.node, false);
        return Real(0.0);
    case ASTKind::BranchIfThen: {
        const Value condition = Evaluate(node->first.node, false);
        const double c = condition.ToDouble();
        if (c != 0.0 || std::isnan(c))
            return Evaluate(node->second.node, false);
        return condition;
    }
    case ASTKind::BranchIfThEl: {
        ASTNode* parts = node->second.node;
        if (!parts || parts->nodeType != ASTKind::BranchThenElse)
            return Real(0.0);
        const double c = Evaluate(node->first.node, false).ToDouble();
        return Evaluate((c != 0.0 || std::isnan(c)) ? parts->first.node : parts->second.node,
                        false);
    }
    default:
        return InternalError("internal error: bad node %d", int(node->nodeType));
    }
}

Value Evaluator::EvaluateFunction(int id, ASTNode* node)
{
    ASTNode* a = nullptr;
    ASTNode* b = nullptr;
    CallOperands(node, &a, &b);
    Value x = arithmetic::Empty();
    Value y = arithmetic::Empty();
    Value result = arithmetic::Empty();
    bool argumentListCached = false;
    const int arity = arithmetic::PlainFunctionArity(id);
    if (arity > 0) {
        x = Evaluate(a, false);
        if (arity == 2 && x.IsValid())
            y = Evaluate(b, false);
        result = arithmetic::ApplyPlainFunction(id, x, y, m_degrees);
        argumentListCached = id >= 29 && id <= 33 && x.IsValid() && y.IsValid();
    }
    switch (id) {
    case 53:
        if (m_context->row == 0)
            t_randomState = uint32_t(std::time(nullptr));
        result = Real(NextRandom() / 32767.0);
        break;
    case 62: {
        // The last of at least two arguments.
        ASTNode* last = node->second.node;
        if (!last || last->nodeType != ASTKind::ArgumentList)
            break;
        while (last && last->nodeType == ASTKind::ArgumentList)
            last = last->second.node;
        if (Guarded(last, x))
            result = Real(x.number != 0.0 ? 1.0 : 0.0);
        break;
    }
    default:
        // Statistics that were not bound to a data set have no value, and neither have the
        // data-set functions and the ids without a function.
        break;
    }

    ASTNode* arguments = node->second.node;
    if (argumentListCached && arguments && arguments->nodeType == ASTKind::ArgumentList && a &&
        b && a->mark == ASTMark::Constant && b->mark == ASTMark::Constant)
        Cache(arguments, result);
    if (arguments && arguments->mark == ASTMark::Constant)
        Cache(node, result);
    return result;
}

bool IsParameterOf(const ZCalcSymbol* function, const ZCalcSymbol* symbol)
{
    for (const ZCalcSymbolCell* cell = function->list; cell; cell = cell->next) {
        if (cell->symbol == symbol)
            return true;
    }
    return false;
}

// Whether the body's value depends on nothing but the parameters and constants: only then does
// a call with constant arguments keep its value from row to row.
bool DependsOnlyOnParameters(const ZCalcSymbol* function, ASTNode* body)
{
    ASTNodeList nodes;
    CollectAllNodes(body, nodes);
    for (const ASTNode* node : nodes) {
        switch (node->nodeType) {
        case ASTKind::Reference:
            if (node->first.symbol && !IsParameterOf(function, node->first.symbol) &&
                node->first.symbol->kind != ZCalcSymbolKind::Constant)
                return false;
            break;
        case ASTKind::FunctionCall:
            if (node->first.symbol && node->first.symbol->functionId == 53)
                return false;
            break;
        case ASTKind::TransformCall:
            return false;
        case ASTKind::ScopeFunctionCall:
            if (node->mark != ASTMark::Constant)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

Value Evaluator::EvaluateUserFunctionCall(ASTNode* call)
{
    // The body belongs to the line defining the function, which may be rewriting it.
    ZCalcGatePass bodies(FunctionBodyGate());
    ZCalcSymbol* function = call->first.symbol;
    ASTNode* definition = function ? function->definition : nullptr;
    ASTNode* body = definition && definition->nodeType == ASTKind::FunctionDefinition
                        ? definition->second.node
                        : definition;
    if (!body)
        return arithmetic::Empty();
    if (m_context->userCallDepth >= kMaxUserCallDepth)
        return InternalError("internal error: user functions nested too deep");

    std::vector<double> arguments;
    bool argumentsCached = true;
    ASTNode* list = call->second.node;
    while (list) {
        ASTNode* argument = list->nodeType == ASTKind::ArgumentList ? list->first.node : list;
        arguments.push_back(Evaluate(argument, false).NumberOrNaN());
        argumentsCached = argumentsCached && argument && argument->mark == ASTMark::Constant;
        list = list->nodeType == ASTKind::ArgumentList ? list->second.node : nullptr;
    }

    const std::size_t base = t_parameterBindings.size();
    std::size_t index = 0;
    for (ZCalcSymbolCell* cell = function->list; cell; cell = cell->next, ++index) {
        if (!cell->symbol)
            continue;
        t_parameterBindings.push_back(
            {cell->symbol, index < arguments.size() ? arguments[index]
                                                    : std::numeric_limits<double>::quiet_NaN()});
    }
    ++m_context->userCallDepth;
    const Value value = Evaluate(body, false);
    --m_context->userCallDepth;
    t_parameterBindings.resize(base);
    if (argumentsCached && m_context->status == 0 && DependsOnlyOnParameters(function, body))
        Cache(call, value);
    return value;
}

Value Evaluator::EvaluateTransformCall(ASTNode* node, bool topLevel)
{
    auto* binding = static_cast<ZCalcFunctionCall*>(node->first.pointer);
    if (!binding)
        return arithmetic::Empty();
    if (!topLevel && !binding->ResultDataSetId().isNull()) {
        ZDataValue value(0.0);
        if (ReadInputValue(m_context, InputNumberOf(node), value) != 0)
            return Real(0.0);
        return Unpacked(value);
    }
    ZCalcPoint in;
    if (ASTNode* independent = binding->IndependentArgument())
        Store(in.x, Evaluate(independent, false));
    else
        Store(in.x, Unpacked(m_context->independent));
    Store(in.y, Evaluate(binding->DataArgument(), false));
    ZCalcFunctionBaseTransform* transform = binding->TransformFor(m_context->dataSetId);
    if (!transform) {
        m_context->status = ZCalcEvaluationStatus::NoTransform;
        return Real(0.0);
    }
    ZCalcPoint out;
    int status;
    if (transform->EvaluatesSeries(0))
        status = transform->EvaluateSeries(m_options, binding->DataArgument(), m_context, in, out);
    else if (transform->NeedsIndependent())
        status = transform->EvaluateWithIndependent(m_context->row, m_context->independent, in,
                                                    out);
    else
        status = transform->Evaluate(m_context->row, in, out);
    m_context->status = status;
    if (status != 0)
        return Real(0.0);
    Store(m_context->independent, Cleaned(Unpacked(out.x)));
    return Unpacked(out.y);
}

// A row the compiled program could not take: the tree walk, after which the program is made
// anew from the tree as the walk left it (unless the tree is not compiled any more).
void EvaluateRow(uint8_t options, ASTNode* root, ZCalcEvaluationContext* context,
                 uint32_t notRun)
{
    Store(context->result, Evaluator(options, context).Evaluate(root, true));
    if (notRun == kProgramNotRun)
        RememberEvaluatedTree(options, root);
}

ZCalcEvaluationResult Finish(const ZCalcEvaluationContext& context)
{
    ZCalcEvaluationResult result;
    result.status = context.status;
    CopyValue(result.independent, context.independent);
    CopyValue(result.result, context.result);
    return result;
}

} // namespace

int ReadInputValue(ZCalcEvaluationContext* context, int64_t input, ZDataValue& value)
{
    const std::vector<ZCalcEvaluationInput>* inputs = context->inputs;
    if (!inputs || input < 0 || uint64_t(input) >= inputs->size())
        return 6;
    const int column = (*inputs)[std::size_t(input)].column;
    if (column == -1)
        return 6;
    if (!context->reader)
        return 8;
    return context->reader->ReadValue(column, context->row, value);
}

// The records handed back are written member by member from the values in hand: the caller
// reads the number right away, and a number written in other words than it is read in would
// wait on the store.
int EvaluateAtIndexInto(uint8_t options, ASTNode* root, const QUuid& dataSetId, int row, int column,
                        const std::vector<ZCalcEvaluationInput>* inputs,
                        ZCalculationSupport::ICalculationInputReader* reader,
                        ZDataValue& independent, ZDataValue& value)
{
    ZCalcEvaluationContext context;
    context.reader = reader;
    context.inputs = inputs;
    context.dataSetId = dataSetId;
    context.row = row;
    const double rowX = double(row) + 1.0;
    if (column == -1) {
        context.independent = ZDataValue(rowX);
    } else {
        ZDataValue x;
        if (!reader || !inputs || reader->ReadValue(column, row, x) != 0)
            return ZCalcEvaluationStatus::IndependentUnreadable;
        context.independent = x;
    }
    const arithmetic::Value result = RunEvaluationProgram(options, root, &context);
    if (result.header >= kProgramNeverRuns) {
        EvaluateRow(options, root, &context, result.header);
        if (context.status != ZCalcEvaluationStatus::Ok)
            return context.status;
        CopyValue(independent, context.independent);
        CopyValue(value, context.result);
        return ZCalcEvaluationStatus::Ok;
    }
    if (column == -1) {
        independent.header = ZDataValue::KindReal;
        independent.number = rowX;
    } else {
        CopyValue(independent, context.independent);
    }
    value.header = result.header;
    value.number = result.number;
    return ZCalcEvaluationStatus::Ok;
}

ZCalcEvaluationResult EvaluateAtIndex(uint8_t options, ASTNode* root, const QUuid& dataSetId,
                                      int row, int column,
                                      const std::vector<ZCalcEvaluationInput>* inputs,
                                      ZCalculationSupport::ICalculationInputReader* reader)
{
    ZCalcEvaluationResult result;
    result.status = EvaluateAtIndexInto(options, root, dataSetId, row, column, inputs, reader,
                                        result.independent, result.result);
    return result;
}

ZCalcEvaluationResult EvaluateAtValue(uint8_t options, ASTNode* root, const ZDataValue& x)
{
    return EvaluateWithParameters(options, root, x, nullptr);
}

ZCalcEvaluationResult EvaluateWithParameters(uint8_t options, ASTNode* root, const ZDataValue& x,
                                             const std::vector<CurveFitParameter>* parameters)
{
    ZCalcEvaluationContext context;
    context.independent = x;
    context.given = &x;
    context.parameters = parameters;
    const arithmetic::Value value = RunEvaluationProgram(options, root, &context);
    if (value.header < kProgramNeverRuns) {
        ZCalcEvaluationResult result;
        result.independent = x;
        result.result.header = value.header;
        result.result.number = value.number;
        return result;
    }
    EvaluateRow(options, root, &context, value.header);
    return Finish(context);
}

ZCalcEvaluationResult EvaluateConstant(uint8_t options, ASTNode* root)
{
    ZCalcEvaluationContext context;
    Store(context.result, Evaluator(options, &context).Evaluate(root, true));
    if (context.status == 0 && context.result.IsEmpty())
        context.status = ZCalcEvaluationStatus::NoValue;
    return Finish(context);
}

ZDataValue EvaluateNode(uint8_t options, ASTNode* node, ZCalcEvaluationContext* context)
{
    return Packed(Evaluator(options, context).Evaluate(node, false));
}

void CacheConstantReferences(uint8_t options, ASTNode* root)
{
    ASTNodeList nodes;
    CollectAllNodes(root, nodes);
    ZCalcEvaluationContext context;
    Evaluator evaluator(options, &context);
    for (ASTNode* node : nodes) {
        const ZCalcSymbol* symbol =
            node->nodeType == ASTKind::Reference ? node->first.symbol : nullptr;
        if (symbol && symbol->kind == ZCalcSymbolKind::Constant &&
            node->mark != ASTMark::Constant)
            evaluator.Evaluate(node, false);
    }
}

void ClearEvaluationCache(uint8_t options, ASTNode* root)
{
    (void)options;
    DiscardEvaluationProgram(root);
    ASTNodeList nodes;
    CollectAllNodes(root, nodes);
    for (ASTNode* node : nodes) {
        if (node->mark != ASTMark::Constant)
            continue;
        // A degree number's cached value is in the angle unit it was evaluated with, so it goes
        // too; the other leaves hold values that no option changes.
        if (IsLeafKind(node->nodeType) && node->nodeType != ASTKind::DegreeNumber)
            continue;
        node->mark = ASTMark::None;
    }
}
