// The compiled per-row program of an expression tree. A program stands for the tree only while
// the tree is exactly as it was compiled: before each run every inner node the program was made
// from is compared with what it held then (kind, mark, cached value, both links, a call's
// function id), parents before children, so no changed link is followed; each leaf is checked by
// the step that reads it (kind, mark, symbol and the symbol's kind), and a changed leaf ends the
// run before anything was written. Only nodes whose evaluation writes nothing are compiled,
// which is why a program run leaves the tree as a tree walk would have left it.
#include "calculator/evaluation/evaluation_program.h"

#include "calculator/evaluation/evaluation_arithmetic.h"
#include "calculator/evaluation/evaluator.h"
#include "calculator/language/ast_node.h"
#include "calculator/language/symbol_table.h"
#include "data/bundles/curve_fit_function.h"
#include "data/repository/calculation_expression.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

namespace arithmetic = ZCalcArithmetic;
using arithmetic::Value;

// Deeper value stacks (long right-leaning chains) and larger trees stay with the tree walk.
constexpr int kMaxProgramStack = 64;
constexpr std::size_t kMaxProgramNodes = 1u << 16;
// A tree that changes after every row and never settles into a program stops being compiled.
constexpr int kMaxFailedBuilds = 16;

} // namespace

class ZCalcEvaluationProgram : public ZCalcNodeProgram {
public:
    // Binary operators come as a plain step and as steps with a constant right or left operand
    // folded in (x^2, 2*x), which saves a push and a dispatch per constant.
    enum class Op : uint8_t {
        Constant,
        Zero,
        PlainValue,
        FitParameter,
        Input,
        Add,
        AddRight,
        AddLeft,
        Subtract,
        SubtractRight,
        SubtractLeft,
        Multiply,
        MultiplyRight,
        MultiplyLeft,
        Divide,
        DivideRight,
        DivideLeft,
        Power,
        PowerRight,
        PowerLeft,
        Square,
        Operator,
        Unary,
        Trigonometric,
        SquareRoot,
        Function1,
        Function2,
        Store
    };

    struct Step {
        Op op;
        int32_t id = 0;
        ZCalcSymbol* symbol = nullptr;
        // The leaf the step reads (its own operand, or the constant folded into it), with the
        // kind and mark it had and, for a reference, the kind of its symbol. Leaves are not
        // watched beforehand: the step checks its leaf as it runs (the leaf's parent has been
        // found unchanged by then), reads the cached value or input number from it, and ends
        // the run at a changed leaf, before anything was written.
        const ASTNode* leaf = nullptr;
        uint64_t leafKindAndMark = 0;
        int32_t leafSymbolKind = 0;
    };

    static uint64_t KindAndMark(const ASTNode* node)
    {
        uint64_t word = 0;
        std::memcpy(&word, node, sizeof word);
        return word;
    }
    static bool LeafAsBuilt(const Step& step)
    {
        return KindAndMark(step.leaf) == step.leafKindAndMark;
    }
    // A reference leaf: its kind and mark, its symbol and the symbol's kind as they were.
    static bool ReferenceAsBuilt(const Step& step)
    {
        return LeafAsBuilt(step) && step.leaf->first.symbol == step.symbol &&
               (!step.symbol || step.symbol->kind == step.leafSymbolKind);
    }

    // Two words of a node compared at once.
    typedef uint64_t WordPair __attribute__((vector_size(16)));

    // What a node held when the program was made: kind, mark and cached value (the node's first
    // two words) and both fields (its last two).
    struct Watch {
        WordPair head;
        WordPair fields;
        const ASTNode* node;
    };
    // The word of a watched node's symbol that the program depends on: a reference's kind, a
    // call's function id.
    struct SymbolWatch {
        const int32_t* word;
        int32_t value;
    };

    static WordPair Head(const ASTNode* node)
    {
        static_assert(offsetof(ASTNode, nodeType) == 0 && offsetof(ASTNode, mark) == 4 &&
                          offsetof(ASTNode, value) == 8,
                      "kind, mark and value are the node's first two words");
        WordPair pair;
        std::memcpy(&pair, node, sizeof pair);
        return pair;
    }
    static WordPair Fields(const ASTNode* node)
    {
        static_assert(offsetof(ASTNode, second) == offsetof(ASTNode, first) + 8,
                      "the two fields are adjacent");
        WordPair pair;
        std::memcpy(&pair, reinterpret_cast<const char*>(node) + offsetof(ASTNode, first),
                    sizeof pair);
        return pair;
    }

    bool Matches(uint8_t options) const
    {
        if (options != m_options)
            return false;
        for (const Watch& watch : m_watches) {
            const ASTNode* node = watch.node;
            const WordPair differs = (Head(node) ^ watch.head) | (Fields(node) ^ watch.fields);
            // Checked before the next watch, which may be a child reached through this node.
            if ((differs[0] | differs[1]) != 0)
                return false;
        }
        // The symbols are reached through nodes that are all as they were.
        int32_t differs = 0;
        for (const SymbolWatch& watch : m_symbolWatches)
            differs |= *watch.word ^ watch.value;
        return differs == 0;
    }

    void Build(uint8_t options, ASTNode* root);
    arithmetic::Value Run(ZCalcEvaluationContext* context);

    bool built = false;
    bool runnable = false;
    bool abandoned = false;
    int failedBuilds = 0;
    // The last build stopped at a node of a kind no program holds (a transform, a user
    // function, a statement list, a draw): rows of the tree keep to the walk.
    bool NeverCompiles() const { return m_neverCompiles; }

private:
    void WatchNode(const ASTNode* node)
    {
        m_watches.push_back(Watch{Head(node), Fields(node), node});
        const ZCalcSymbol* symbol = node->first.symbol;
        if (node->mark == ASTMark::Constant || !symbol)
            return;
        if (node->nodeType == ASTKind::Reference)
            m_symbolWatches.push_back(SymbolWatch{&symbol->kind, symbol->kind});
        else if (node->nodeType == ASTKind::FunctionCall)
            m_symbolWatches.push_back(SymbolWatch{&symbol->functionId, symbol->functionId});
    }
    void Specialize();
    static Step Folded(const Step& op, const Step& constant);
    bool Leaf(const ASTNode* node);

    uint8_t m_options = 0;
    bool m_neverCompiles = false;
    std::vector<Watch> m_watches;
    std::vector<SymbolWatch> m_symbolWatches;
    std::vector<Step> m_steps;
    std::vector<arithmetic::Value> m_stack;
};

// A node that needs no operands: its step, or false when its evaluation would write.
bool ZCalcEvaluationProgram::Leaf(const ASTNode* node)
{
    Step step{Op::Constant};
    step.leaf = node;
    step.leafKindAndMark = KindAndMark(node);
    if (node->mark == ASTMark::Constant) {
        m_steps.push_back(step);
        return true;
    }
    step.op = Op::Zero;
    switch (node->nodeType) {
    case ASTKind::EmptyParameter:
    case ASTKind::Infinity:
    case ASTKind::FunctionDefinition:
        break;
    case ASTKind::Reference: {
        ZCalcSymbol* symbol = node->first.symbol;
        if (!symbol)
            break;
        step.symbol = symbol;
        step.leafSymbolKind = symbol->kind;
        if (symbol->kind == ZCalcSymbolKind::Constant)
            return false; // caches itself when evaluated
        if (symbol->kind == ZCalcSymbolKind::PlainValue) {
            step.op = Op::PlainValue;
        } else if (symbol->kind == ZCalcSymbolKind::FitParameter) {
            step.op = Op::FitParameter;
        } else if (node->mark == ASTMark::BoundToInput) {
            step.op = Op::Input;
        }
        break;
    }
    case ASTKind::Number:
    case ASTKind::DegreeNumber:
        return false; // cache themselves when evaluated
    default:
        m_neverCompiles = true;
        return false;
    }
    m_steps.push_back(step);
    return true;
}

void ZCalcEvaluationProgram::Build(uint8_t options, ASTNode* root)
{
    m_options = options;
    m_watches.clear();
    m_symbolWatches.clear();
    m_steps.clear();
    built = true;
    runnable = false;
    m_neverCompiles = false;

    struct Pending {
        ASTNode* node;
        bool expanded;
        Step step;
    };
    std::vector<Pending> pending{{root, false, Step{Op::Constant}}};
    int depth = 0;
    int maxDepth = 0;
    while (!pending.empty()) {
        Pending& top = pending.back();
        if (top.expanded) {
            const Step step = top.step;
            pending.pop_back();
            m_steps.push_back(step);
            if (step.op == Op::Operator || step.op == Op::Function2)
                --depth;
            continue;
        }
        ASTNode* node = top.node;
        if (!node || m_watches.size() >= kMaxProgramNodes)
            return; // a missing operand is an internal error of the tree walk
        const uint32_t kind = node->nodeType;
        ASTNode* a = node->first.node;
        ASTNode* b = node->second.node;
        const bool leaf = node->mark == ASTMark::Constant || kind == ASTKind::Reference ||
                          IsLeafKind(kind) || kind == ASTKind::EmptyParameter ||
                          kind == ASTKind::FunctionDefinition;
        if (leaf) {
            if (!Leaf(node)) {
                // Watched, so that the tree is compiled again once this leaf changes.
                WatchNode(node);
                return;
            }
            pending.pop_back();
            maxDepth = std::max(maxDepth, ++depth);
            if (maxDepth > kMaxProgramStack)
                return;
            continue;
        }
        WatchNode(node);
        top.expanded = true;
        if (arithmetic::IsOperatorKind(kind)) {
            // Operands that are both cached make this node cache itself.
            if (!a || !b || (a->mark == ASTMark::Constant && b->mark == ASTMark::Constant))
                return;
            top.step = Step{Op::Operator, arithmetic::OperatorFunctionId(kind)};
            pending.push_back({b, false, Step{Op::Constant}});
            pending.push_back({a, false, Step{Op::Constant}});
        } else if (arithmetic::IsUnaryNodeKind(kind)) {
            if (!a || a->mark == ASTMark::Constant)
                return;
            top.step = Step{Op::Unary, int32_t(kind)};
            pending.push_back({a, false, Step{Op::Constant}});
        } else if (kind == ASTKind::FunctionCall && node->first.symbol) {
            const int id = node->first.symbol->functionId;
            const int arity = arithmetic::PlainFunctionArity(id);
            ASTNode* arguments = b;
            // Functions that are no plain function of their operands never are.
            m_neverCompiles = arity == 0;
            if (arity == 0 || !arguments || arguments->mark == ASTMark::Constant)
                return;
            ASTNode* x = arguments;
            ASTNode* y = nullptr;
            if (arguments->nodeType == ASTKind::ArgumentList) {
                WatchNode(arguments);
                x = arguments->first.node;
                y = arguments->second.node;
            }
            if (arity == 1) {
                top.step = Step{Op::Function1, id};
                pending.push_back({x, false, Step{Op::Constant}});
                continue;
            }
            // Logic functions cache their argument list when both operands are cached.
            if (!x || !y ||
                (id >= 29 && id <= 33 && x->mark == ASTMark::Constant &&
                 y->mark == ASTMark::Constant))
                return;
            top.step = Step{Op::Function2, id};
            pending.push_back({y, false, Step{Op::Constant}});
            pending.push_back({x, false, Step{Op::Constant}});
        } else if (kind == ASTKind::Assignment && node == root) {
            // Only at the top: an assignment's write comes after everything else of the row.
            if (!b || b->mark == ASTMark::Constant)
                return;
            Step store{Op::Store};
            store.symbol = node->first.symbol;
            top.step = store;
            pending.push_back({b, false, Step{Op::Constant}});
        } else {
            m_neverCompiles = true;
            return;
        }
    }
    Specialize();
    // One more than the deepest stack: the first push stores the empty top below everything.
    m_stack.assign(std::size_t(maxDepth) + 1, arithmetic::Empty());
    runnable = true;
}

// A binary operator's step with a constant operand's step folded in.
ZCalcEvaluationProgram::Step ZCalcEvaluationProgram::Folded(const Step& op, const Step& constant)
{
    Step fused = op;
    fused.leaf = constant.leaf;
    fused.leafKindAndMark = constant.leafKindAndMark;
    return fused;
}

// Gives the frequent operators and functions steps of their own, and folds a constant operand
// of a binary operator into the operator's step.
void ZCalcEvaluationProgram::Specialize()
{
    for (Step& step : m_steps) {
        if (step.op == Op::Operator && step.id >= 0 && step.id <= 3)
            step.op = Op(int(Op::Add) + 3 * step.id);
        else if (step.op == Op::Operator && step.id == 10)
            step.op = Op::Power;
        else if (step.op == Op::Function1 && step.id >= 11 && step.id <= 13)
            step.op = Op::Trigonometric;
        else if (step.op == Op::Function1 && step.id == 25)
            step.op = Op::SquareRoot;
    }
    auto isBinary = [](Op op) {
        return op >= Op::Add && op <= Op::PowerLeft && (int(op) - int(Op::Add)) % 3 == 0;
    };
    auto pushesOne = [](Op op) { return op <= Op::Input; };
    std::vector<Step> folded;
    folded.reserve(m_steps.size());
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        const Step& step = m_steps[i];
        if (isBinary(step.op) && !folded.empty() && folded.back().op == Op::Constant) {
            // x c op: the constant is the right operand.
            Step fused = Folded(step, folded.back());
            fused.op = Op(int(step.op) + 1);
            folded.back() = fused;
            continue;
        }
        if (isBinary(step.op) && folded.size() >= 2 && pushesOne(folded.back().op) &&
            folded[folded.size() - 2].op == Op::Constant) {
            // c x op: the constant is the left operand; x stays, the constant goes.
            Step fused = Folded(step, folded[folded.size() - 2]);
            fused.op = Op(int(step.op) + 2);
            folded[folded.size() - 2] = folded.back();
            folded.back() = fused;
            continue;
        }
        folded.push_back(step);
    }
    // The square's exponent is checked as it runs, with the rest of its leaf.
    for (Step& step : folded) {
        if (step.op == Op::PowerRight && step.leaf->value == 2.0)
            step.op = Op::Square;
    }
    m_steps.swap(folded);
}

namespace {

using arithmetic::Empty;

// A binary operator; two plain real operands (the common case) take the short way, which gives
// what the general rules give for them.
template <int Id>
inline Value Binary(Value a, Value b)
{
    if (a.header == ZDataValue::KindReal && b.header == ZDataValue::KindReal) {
        switch (Id) {
        case 0:
            return arithmetic::Real(a.number + b.number);
        case 1:
            return arithmetic::Real(a.number - b.number);
        case 2:
            return arithmetic::Real(a.number * b.number);
        case 3:
            return arithmetic::Real(a.number / b.number);
        default:
            if (!std::isnan(a.number) && !std::isnan(b.number))
                return arithmetic::Real(b.number == 2.0 ? a.number * a.number
                                                        : std::pow(a.number, b.number));
            break;
        }
    }
    return arithmetic::Cleaned(arithmetic::ApplyGuardedOperator(Id, a, b));
}

// ReadInputValue's read, kept in line on the per-row path: true when the value was read.
inline bool ReadInput(const ZCalcEvaluationContext* context, int64_t input, ZDataValue& value)
{
    const std::vector<ZCalcEvaluationInput>* inputs = context->inputs;
    if (!inputs || input < 0 || uint64_t(input) >= inputs->size() || !context->reader)
        return false;
    const int column = (*inputs)[std::size_t(input)].column;
    return column != -1 && context->reader->ReadValue(column, context->row, value) == 0;
}

inline bool IsPlainNumber(Value x)
{
    return x.header == ZDataValue::KindReal && !std::isnan(x.number);
}

} // namespace

// The top of the value stack stays in a local (a register), so most steps never touch memory:
// a push stores the old top, a binary step loads its left operand.
Value ZCalcEvaluationProgram::Run(ZCalcEvaluationContext* context)
{
    using arithmetic::Cleaned;
    using arithmetic::Real;
    const bool degrees = m_options != 0;
    Value* stack = m_stack.data();
    int below = 0;
    Value top = Empty();
    const Value changed{kProgramNotRun, 0.0};
    for (const Step& step : m_steps) {
        switch (step.op) {
        case Op::Constant:
            if (!LeafAsBuilt(step))
                return changed;
            stack[below++] = top;
            top = Real(step.leaf->value);
            break;
        case Op::Zero:
            // A reference without value (no symbol, or unbound) or a leaf kind that has none.
            if (!(step.leaf->nodeType == ASTKind::Reference ? ReferenceAsBuilt(step)
                                                            : LeafAsBuilt(step)))
                return changed;
            stack[below++] = top;
            top = Real(0.0);
            break;
        case Op::PlainValue:
            if (!ReferenceAsBuilt(step))
                return changed;
            stack[below++] = top;
            top = Real(step.symbol->value);
            break;
        case Op::FitParameter: {
            if (!ReferenceAsBuilt(step))
                return changed;
            int32_t index = 0;
            std::memcpy(&index, &step.symbol->value, sizeof index);
            const std::vector<CurveFitParameter>* parameters = context->parameters;
            stack[below++] = top;
            top = parameters && index >= 0 && std::size_t(index) < parameters->size()
                      ? Real((*parameters)[std::size_t(index)].value)
                      : Empty();
            break;
        }
        case Op::Input: {
            if (!ReferenceAsBuilt(step))
                return changed;
            stack[below++] = top;
            ZDataValue read;
            int64_t input = 0;
            std::memcpy(&input, &step.leaf->value, sizeof input); // as InputNumberOf reads it
            if (ReadInput(context, input, read))
                top = Cleaned(arithmetic::Unpacked(read));
            else if (context->given)
                top = Cleaned(arithmetic::Unpacked(*context->given));
            else
                top = Real(step.symbol->value);
            break;
        }
#define LUMETRA_BINARY_STEPS(name, id)                                                             \
    case Op::name:                                                                                 \
        top = Binary<id>(stack[--below], top);                                                     \
        break;                                                                                     \
    case Op::name##Right:                                                                          \
        if (!LeafAsBuilt(step))                                                                    \
            return changed;                                                                        \
        top = Binary<id>(top, Real(step.leaf->value));                                             \
        break;                                                                                     \
    case Op::name##Left:                                                                           \
        if (!LeafAsBuilt(step))                                                                    \
            return changed;                                                                        \
        top = Binary<id>(Real(step.leaf->value), top);                                             \
        break;
            LUMETRA_BINARY_STEPS(Add, 0)
            LUMETRA_BINARY_STEPS(Subtract, 1)
            LUMETRA_BINARY_STEPS(Multiply, 2)
            LUMETRA_BINARY_STEPS(Divide, 3)
            LUMETRA_BINARY_STEPS(Power, 10)
#undef LUMETRA_BINARY_STEPS
        case Op::Square:
            if (!LeafAsBuilt(step) || step.leaf->value != 2.0)
                return changed;
            top = IsPlainNumber(top) ? Real(top.number * top.number) : Binary<10>(top, Real(2.0));
            break;
        case Op::Operator:
            top = Cleaned(arithmetic::ApplyGuardedOperator(step.id, stack[--below], top));
            break;
        case Op::Unary:
            top = Cleaned(arithmetic::ApplyUnary(uint32_t(step.id), top));
            break;
        case Op::Trigonometric:
            if (IsPlainNumber(top)) {
                const double t = degrees ? top.number * arithmetic::kRadiansPerDegree : top.number;
                top =
                    Real(step.id == 11 ? std::sin(t) : (step.id == 12 ? std::cos(t) : std::tan(t)));
            } else {
                top = Cleaned(arithmetic::ApplyPlainFunction(step.id, top, Empty(), degrees));
            }
            break;
        case Op::SquareRoot:
            if (IsPlainNumber(top))
                top = top.number < 0.0 ? arithmetic::Imaginary(std::sqrt(-top.number))
                                       : Real(std::sqrt(top.number));
            else
                top = Cleaned(arithmetic::ApplyPlainFunction(step.id, top, Empty(), degrees));
            break;
        case Op::Function1:
            top = Cleaned(arithmetic::ApplyPlainFunction(step.id, top, Empty(), degrees));
            break;
        case Op::Function2:
            top = Cleaned(arithmetic::ApplyPlainFunction(step.id, stack[--below], top, degrees));
            break;
        case Op::Store:
            if (step.symbol)
                step.symbol->value = top.NumberOrNaN();
            break;
        default:
            // Every step is one of the above; saying so spares the dispatch a range check.
            __builtin_unreachable();
        }
    }
    return top;
}

Value RunEvaluationProgram(uint8_t options, ASTNode* root, ZCalcEvaluationContext* context)
{
    auto* program = static_cast<ZCalcEvaluationProgram*>(root ? root->program : nullptr);
    if (program && program->abandoned)
        return Value{kProgramNeverRuns, 0.0};
    if (!program || !program->runnable || !program->Matches(options))
        return Value{kProgramNotRun, 0.0};
    return program->Run(context);
}

void RememberEvaluatedTree(uint8_t options, ASTNode* root)
{
    if (!root)
        return;
    if (!root->program)
        root->program = new ZCalcEvaluationProgram;
    auto* program = static_cast<ZCalcEvaluationProgram*>(root->program);
    // A tree that failed to compile and is unchanged since would fail again at the same node.
    if (program->abandoned || (program->built && !program->runnable && program->Matches(options)))
        return;
    program->Build(options, root);
    if (program->runnable)
        program->failedBuilds = 0;
    else if (program->NeverCompiles() || ++program->failedBuilds >= kMaxFailedBuilds)
        program->abandoned = true;
}

void DiscardEvaluationProgram(ASTNode* node)
{
    if (!node)
        return;
    delete node->program;
    node->program = nullptr;
}

bool HasRunnableEvaluationProgram(const ASTNode* root)
{
    return root && root->program &&
           static_cast<const ZCalcEvaluationProgram*>(root->program)->runnable;
}
