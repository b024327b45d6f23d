// The semantic check. Operator chains are walked with an explicit stack, so a sum or product of
// any length costs no call depth; nesting (parentheses, calls, signs) recurses and is bounded by
// the parser.
#include "calculator/language/semantic_check.h"

#include "calculator/evaluation/function_call.h"
#include "calculator/language/function_table.h"
#include "calculator/language/repository_bridge.h"
#include "calculator/language/symbol_table.h"
#include "calculator/parser/expression_status.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

bool IsMark(char c)
{
    return c == '.' || c == ',';
}

// The literal's text without a leading sign that minus folding put there.
const char* Unsigned(const char* text)
{
    while (*text == '-' || *text == '+')
        ++text;
    return text;
}

int CountMarks(const char* begin, const char* end)
{
    int marks = 0;
    for (const char* p = begin; p < end; ++p)
        marks += IsMark(*p) ? 1 : 0;
    return marks;
}

bool OnlyMarks(const char* begin, const char* end)
{
    for (const char* p = begin; p < end; ++p) {
        if (!IsMark(*p))
            return false;
    }
    return true;
}

const char* ExponentLetter(const char* text)
{
    for (const char* p = text; *p; ++p) {
        if (*p == 'e' || *p == 'E')
            return p;
    }
    return nullptr;
}

uint32_t CombinedMark(uint32_t a, uint32_t b)
{
    if (a == b)
        return a;
    for (uint32_t mark : {4u, 3u, 2u}) {
        if (a == mark || b == mark)
            return mark;
    }
    return 0;
}

int32_t CombinedClass(int32_t a, int32_t b)
{
    if (a == 2 || b == 2)
        return 2;
    return a == 1 && b == 1 ? 1 : 0;
}

uint32_t FamilyFlags(int32_t family, int32_t id)
{
    switch (family) {
    case 3:
        return 0x2000200;
    case 4:
        if (id == 40)
            return 0x3400;
        if (id == 43 || id == 64)
            return 0x19400;
        return 0x1400;
    case 5:
        return 0x40000;
    case 6:
        return 0x40200;
    case 7:
        return 0x41400;
    case 8:
        return 0x800;
    default:
        return 0;
    }
}

// A literal below unary signs and parentheses, with the sign it carries.
const ASTNode* LiteralBelow(const ASTNode* node, double* sign, bool allowInfinity)
{
    *sign = 1.0;
    while (node && (node->nodeType == ASTKind::UnaryPlus ||
                    node->nodeType == ASTKind::Parentheses ||
                    node->nodeType == ASTKind::UnaryMinus)) {
        if (node->nodeType == ASTKind::UnaryMinus)
            *sign = -*sign;
        node = node->first.node;
    }
    if (!node)
        return nullptr;
    if (IsNumberKind(node->nodeType) || (allowInfinity && node->nodeType == ASTKind::Infinity))
        return node;
    return nullptr;
}

bool HasDataGroup(const ASTNode* reference)
{
    const ASTNode* qualifier = reference->first.symbol ? reference->second.node : nullptr;
    return qualifier && qualifier->nodeType == ASTKind::Qualifier && qualifier->second.node &&
           qualifier->second.node->nodeType == ASTKind::DataGroup;
}

} // namespace

int32_t NumberFormCode(const char* text)
{
    if (!text)
        return 0;
    text = Unsigned(text);
    const char* end = text + std::strlen(text);
    const char* letter = ExponentLetter(text);
    if (!letter)
        return CountMarks(text, end) >= 2 ? ZCalcStatus::BadDecimalMarks : 0;
    if (CountMarks(text, letter) >= 2)
        return ZCalcStatus::BadDecimalMarks;
    if (OnlyMarks(text, letter))
        return ZCalcStatus::NoDigitBeforeExponent;
    if (CountMarks(letter + 1, end) > 0)
        return ZCalcStatus::BadDecimalMarks;
    return 0;
}

int32_t IntegerFormCode(const char* text, int32_t integerCode)
{
    if (!text)
        return 0;
    text = Unsigned(text);
    const char* end = text + std::strlen(text);
    const char* letter = ExponentLetter(text);
    if (!letter)
        return CountMarks(text, end) > 0 ? integerCode : 0;
    if (CountMarks(text, letter) > 0)
        return integerCode;
    if (letter == text)
        return ZCalcStatus::NoDigitBeforeExponent;
    if (CountMarks(letter + 1, end) > 0)
        return ZCalcStatus::BadDecimalMarks;
    return 0;
}

void ZCalcChecker::SetCode(int32_t newCode)
{
    // A reference to an undefined name never hides an error found before it.
    if (newCode == ZCalcStatus::UndefinedName) {
        if (code == 0)
            code = newCode;
        return;
    }
    if (IsValidStatus(code))
        code = newCode;
}

ZCalcChecker::Result ZCalcChecker::Write(ASTNode* node, Result result) const
{
    if (markNodes && node)
        node->mark = result.mark;
    return result;
}

const ZCalcSymbol* ZCalcChecker::SelfTarget() const
{
    if (isolatedTarget && target)
        return target->linked;
    return target;
}

void ZCalcChecker::Analyse(ASTNode* root, ASTNodeList* dataReferences, ASTNodeList* dataSetCalls,
                           ASTNodeList* transformCalls, ZCalcSymbolList* undefinedSymbols)
{
    argumentIndex = -1;
    expectedKind = 0;
    expressionClass = 0;
    code = 0;
    flags = 0;
    dataKinds = 0;
    smoothSpan = 0;
    lookBack = 0;
    derivativeHalfSpan = 0;
    failingCall = nullptr;
    target = nullptr;
    if (!root) {
        code = ZCalcStatus::Empty;
        return;
    }
    m_ownReferences.clear();
    m_dataReferences = dataReferences ? dataReferences : &m_ownReferences;
    m_dataSetCalls = dataSetCalls;
    m_transformCalls = transformCalls;
    m_undefinedSymbols = undefinedSymbols;
    m_dataReferences->clear();
    if (m_dataSetCalls)
        m_dataSetCalls->clear();
    if (m_transformCalls)
        m_transformCalls->clear();
    if (m_undefinedSymbols)
        m_undefinedSymbols->Clear();

    const bool assignment = root->nodeType == ASTKind::Assignment;
    if (assignment) {
        target = root->first.symbol;
        int32_t sourceType = 0;
        const ZCalcSymbol* real = SelfTarget();
        if (real && SourceTypeOf(real->sourceId, &sourceType) && sourceType == 100) {
            code = ZCalcStatus::ConstantSourceTarget;
        } else {
            const Result value = ClassOf(root->second.node);
            int32_t kind = ZCalcSymbolKind::Bound;
            if (value.valueClass == 1) {
                expressionClass = 4;
                kind = ZCalcSymbolKind::Constant;
            } else if (value.valueClass == 2) {
                expressionClass = 5;
                kind = ZCalcSymbolKind::OtherSource;
            } else if (value.valueClass == 3) {
                expressionClass = 6;
                kind = ZCalcSymbolKind::ModelRange;
            }
            if (markNodes && target)
                target->kind = kind;
        }
    } else {
        expressionClass = ClassOf(root).valueClass;
    }

    if (IsValidStatus(code)) {
        const std::size_t transforms = m_transformCalls ? m_transformCalls->size() : 0;
        bool differentSymbols = false;
        for (const ASTNode* reference : *m_dataReferences) {
            if (reference->first.symbol != m_dataReferences->front()->first.symbol)
                differentSymbols = true;
        }
        if (transforms >= 2 || (transforms == 1 && !m_dataReferences->empty()) ||
            differentSymbols)
            dataKinds |= 0x10;
        if (root->nodeType == ASTKind::Reference)
            flags |= 0x4;
        AnalyseDataReferences();
        AnalyseTransformSources();
        if (assignment) {
            flags |= 0x1;
            if (target && target->kind == ZCalcSymbolKind::OtherSource && !(flags & 0x400000) &&
                markNodes) {
                if (dataKinds & 0x20)
                    target->kind = ZCalcSymbolKind::Calculation;
                else if (dataKinds & 0x2)
                    target->kind = ZCalcSymbolKind::Sensor;
                else if (dataKinds & 0x4)
                    target->kind = ZCalcSymbolKind::Time;
                else if (dataKinds & 0x8)
                    target->kind = ZCalcSymbolKind::ModelRange;
                else if (dataKinds & 0x80)
                    target->kind = ZCalcSymbolKind::UserEntered;
            }
        }
    } else if (!m_dataReferences->empty()) {
        dataKinds |= 0x1;
    }
    dataKinds |= (dataKinds & 0xFFu) << 16;
}

// A data-set call read through the hidden source of its argument reads a calculation, and what
// its argument reads (the call's binding keeps its kinds); that source may mark the expression
// as a reference to a calculation would.
void ZCalcChecker::AnalyseTransformSources()
{
    if (!m_transformCalls)
        return;
    for (const ASTNode* call : *m_transformCalls) {
        const auto* binding = static_cast<const ZCalcFunctionCall*>(call->first.pointer);
        if (call->nodeType != ASTKind::TransformCall || !binding ||
            binding->ResultDataSetId().isNull())
            continue;
        dataKinds |= 0x21u | (uint32_t(binding->DataKinds()) & 0xFF0000u);
        bool flag = false;
        SourceDataSetInfo(binding->ResultDataSetId(), &flag);
        if (flag)
            flags |= 0x40u;
    }
}

void ZCalcChecker::AnalyseDataReferences()
{
    bool marked = false;
    int ungroupedMultiple = 0;
    int ungroupedUserEntered = 0;
    bool everyGrouped = true;
    for (const ASTNode* reference : *m_dataReferences) {
        const ZCalcSymbol* symbol = reference->first.symbol;
        if (!symbol)
            continue;
        if (symbol->bindingFlag && symbol->linked)
            symbol = symbol->linked;
        const bool grouped = HasDataGroup(reference);
        everyGrouped = everyGrouped && grouped;
        switch (symbol->kind) {
        case ZCalcSymbolKind::ModelRange:
            dataKinds |= 0x9;
            break;
        case ZCalcSymbolKind::Sensor:
            dataKinds |= 0x3;
            if (!grouped)
                marked = true;
            break;
        case ZCalcSymbolKind::Time:
            dataKinds |= 0x5;
            break;
        case ZCalcSymbolKind::Calculation: {
            dataKinds |= 0x21;
            bool flag = false;
            SourceDataSetInfo(symbol->sourceId, &flag);
            if (flag && !grouped)
                marked = true;
            break;
        }
        case ZCalcSymbolKind::UserEntered:
        case ZCalcSymbolKind::OtherSource: {
            const bool userEntered = symbol->kind == ZCalcSymbolKind::UserEntered;
            dataKinds |= userEntered ? 0x81 : 0x1;
            bool flag = false;
            const int count = SourceDataSetInfo(symbol->sourceId, &flag);
            if (flag) {
                marked = true;
            } else if (!grouped && count >= 2) {
                ++ungroupedMultiple;
                if (userEntered)
                    ++ungroupedUserEntered;
            }
            break;
        }
        default:
            break;
        }
    }
    if (marked) {
        flags |= 0x40;
        if (ungroupedMultiple - ungroupedUserEntered >= 1)
            SetCode(ZCalcStatus::AmbiguousRuns);
    } else if (ungroupedMultiple >= 2 && ungroupedUserEntered != ungroupedMultiple) {
        SetCode(ZCalcStatus::AmbiguousRuns);
    }
    if ((flags & 0x200000) && everyGrouped)
        flags |= 0x400000;
}

ZCalcChecker::Result ZCalcChecker::ClassOf(ASTNode* node)
{
    if (!node) {
        SetCode(ZCalcStatus::SyntaxError);
        return {};
    }
    if (!IsBinaryOperatorKind(node->nodeType))
        return ClassOfSingle(node);

    // Post-order over the binary operators of a chain; anything else is checked on its own.
    struct Frame {
        ASTNode* node;
        int stage;
        Result first;
    };
    std::vector<Frame> stack{{node, 0, {}}};
    Result delivered;
    bool hasDelivery = false;
    while (!stack.empty()) {
        const std::size_t top = stack.size() - 1;
        ASTNode* current = stack[top].node;
        if (hasDelivery) {
            hasDelivery = false;
            if (stack[top].stage == 1) {
                stack[top].first = delivered;
                stack[top].stage = 2;
            } else {
                const Result first = stack[top].first;
                stack.pop_back();
                delivered = Write(current, {CombinedClass(first.valueClass, delivered.valueClass),
                                            CombinedMark(first.mark, delivered.mark)});
                hasDelivery = true;
                continue;
            }
        }
        if (stack[top].stage == 0) {
            stack[top].stage = 1;
            ASTNode* child = current->first.node;
            if (child && IsBinaryOperatorKind(child->nodeType)) {
                stack.push_back({child, 0, {}});
                continue;
            }
            stack[top].first = ClassOf(child);
            stack[top].stage = 2;
        }
        // Stage 2: the second operand, unless an error was found.
        Result second;
        if (IsValidStatus(code)) {
            stack[top].stage = 3;
            ASTNode* child = current->second.node;
            if (child && IsBinaryOperatorKind(child->nodeType)) {
                stack.push_back({child, 0, {}});
                continue;
            }
            second = ClassOf(child);
        }
        const Result first = stack[top].first;
        stack.pop_back();
        delivered = Write(current, {CombinedClass(first.valueClass, second.valueClass),
                                    CombinedMark(first.mark, second.mark)});
        hasDelivery = true;
    }
    return delivered;
}

ZCalcChecker::Result ZCalcChecker::ClassOfSingle(ASTNode* node)
{
    switch (node->nodeType) {
    case ASTKind::Number:
    case ASTKind::DegreeNumber: {
        const int32_t form = NumberFormCode(node->second.text);
        if (form != 0) {
            SetCode(form);
            return Write(node, {1, ASTMark::Error});
        }
        return Write(node, {1, 0});
    }
    case ASTKind::Reference:
        return CheckReference(node);
    case ASTKind::AbsoluteValue:
    case ASTKind::UnaryPlus:
    case ASTKind::UnaryMinus:
    case ASTKind::Parentheses: {
        if (!node->first.node)
            return Write(node, {0, 0});
        const Result operand = ClassOf(node->first.node);
        return Write(node, operand);
    }
    case ASTKind::FunctionCall:
        return CheckCall(node, node->first.symbol ? node->first.symbol->functionId : -1);
    case ASTKind::ScopeFunctionCall: {
        int parameters = 0;
        if (node->first.symbol) {
            for (const ZCalcSymbolCell* cell = node->first.symbol->list; cell; cell = cell->next)
                ++parameters;
        }
        int arguments = 0;
        for (const ASTNode* list = node->second.node; list;) {
            if (list->nodeType != ASTKind::ArgumentList) {
                ++arguments;
                break;
            }
            ++arguments;
            list = list->second.node;
        }
        if (arguments != parameters) {
            SetCode(ZCalcStatus::WrongArgumentCount);
            return Write(node, {1, ASTMark::Error});
        }
        return Write(node, {1, 0});
    }
    case ASTKind::FunctionDefinition:
        return Write(node, ClassOf(node->second.node));
    case ASTKind::TransformCall: {
        const auto* binding = static_cast<const ZCalcFunctionCall*>(node->first.pointer);
        // A call whose argument a hidden expression computes is read like a column.
        if (transformsAsData && binding && !binding->ResultDataSetId().isNull()) {
            if (m_transformCalls)
                m_transformCalls->push_back(node);
            return Write(node, {2, ASTMark::Flagged});
        }
        return CheckCall(node, binding ? binding->FunctionId() : -1);
    }
    case ASTKind::Assignment:
        SetCode(ZCalcStatus::IllegalAssignment);
        return Write(node, {0, ASTMark::Error});
    case ASTKind::ExpressionString:
        SetCode(ZCalcStatus::SyntaxError);
        expressionClass = 0;
        return Write(node, {0, ASTMark::Error});
    case ASTKind::BadAssignment:
        SetCode(ZCalcStatus::BadAssignment);
        expressionClass = 0;
        return Write(node, {0, ASTMark::Error});
    case ASTKind::ModelRange:
        return CheckModelRange(node);
    case ASTKind::ValueRange: {
        Constant low;
        Constant high;
        return Write(node, {CheckBounds(node, &low, &high) ? 3 : 0, 0});
    }
    default:
        return Write(node, {0, 0});
    }
}

ZCalcChecker::Result ZCalcChecker::CheckReference(ASTNode* node)
{
    ZCalcSymbol* symbol = node->first.symbol;
    if (!symbol || symbol->kind == ZCalcSymbolKind::SourceBeingDeleted) {
        SetCode(ZCalcStatus::NoSymbol);
        return Write(node, {0, ASTMark::Error});
    }
    const ZCalcSymbol* self = SelfTarget();
    if (self && (symbol == self || symbol->linked == self)) {
        SetCode(ZCalcStatus::CircularReference);
        return Write(node, {0, ASTMark::Error});
    }
    const bool binderSymbol = symbol->scopeId == 4 && symbol->linked;
    if (binderSymbol && (symbol->linked->kind == ZCalcSymbolKind::Undefined ||
                         symbol->linked->kind == ZCalcSymbolKind::Bound)) {
        if (self && DependsOn(symbol->linked, self)) {
            SetCode(ZCalcStatus::CircularReference);
            return Write(node, {0, ASTMark::Error});
        }
        SetCode(ZCalcStatus::UndefinedName);
        return Write(node, {0, ASTMark::Flagged});
    }
    if (symbol->kind >= ZCalcSymbolKind::Constant) {
        if (self && (DependsOn(symbol, self) || (binderSymbol && DependsOn(symbol->linked, self)))) {
            SetCode(ZCalcStatus::CircularReference);
            return Write(node, {0, ASTMark::Error});
        }
        const ASTNode* qualifier = node->second.node;
        if (qualifier && qualifier->nodeType == ASTKind::Qualifier) {
            if (qualifier->first.integer != -1)
                flags |= 0x100000;
            if (qualifier->second.node)
                flags |= 0x200000;
        }
        if (symbol->IsValueKind())
            return Write(node, {1, 0});
        if (allowSourceReferences) {
            m_dataReferences->push_back(node);
            return Write(node, {2, 0});
        }
        SetCode(ZCalcStatus::SourceReferenceNotAllowed);
        return Write(node, {0, ASTMark::Error});
    }
    if (self && DependsOn(symbol, self)) {
        SetCode(ZCalcStatus::CircularReference);
        return Write(node, {0, ASTMark::Error});
    }
    if (m_undefinedSymbols && !m_undefinedSymbols->Contains(symbol))
        m_undefinedSymbols->Append(symbol);
    SetCode(ZCalcStatus::UndefinedName);
    return Write(node, {0, ASTMark::Flagged});
}

namespace {

int CountArgumentNodes(const ASTNode* node)
{
    if (!node)
        return 0;
    int count = 0;
    std::vector<const ASTNode*> stack{node};
    while (!stack.empty()) {
        const ASTNode* current = stack.back();
        stack.pop_back();
        if (current->nodeType != ASTKind::ArgumentList) {
            ++count;
            continue;
        }
        if (current->first.node)
            stack.push_back(current->first.node);
        if (current->second.node)
            stack.push_back(current->second.node);
    }
    return count;
}

} // namespace

ZCalcChecker::Result ZCalcChecker::CheckCall(ASTNode* call, int32_t functionId)
{
    if (functionId >= 60 && functionId <= 62) {
        SetCode(ZCalcStatus::OutputSwitch + (functionId - 60));
        failingCall = call;
        return Write(call, {0, ASTMark::Error});
    }
    const int position = ZCalcFunctionTable::PositionOfId(functionId);
    flags |= FamilyFlags(ZCalcFunctionTable::FamilyOfPosition(position), functionId);
    if (position >= ZCalcFunctionTable::kFunctionCount)
        return Write(call, {0, 0});
    const int32_t arity = ZCalcFunctionTable::ArityOfPosition(position);
    ASTNode* arguments = call->second.node;
    if (!arguments) {
        if (arity != 0) {
            SetCode(ZCalcStatus::WrongArgumentCount);
            failingCall = call;
            return Write(call, {0, ASTMark::Error});
        }
        const int32_t functionClass = ZCalcFunctionTable::ClassOfPosition(position);
        const int32_t valueClass = functionClass == 1 ? 1 : 2;
        return Write(call, {valueClass, valueClass == 2 ? ASTMark::Flagged : 0u});
    }
    int running = 0;
    int32_t valueClass = 0;
    m_lastLiteral = 0.0;
    if (CountArgumentNodes(arguments) == arity)
        valueClass = CheckArguments(position, arity, &running, arguments);
    else
        SetCode(ZCalcStatus::WrongArgumentCount);
    if (!IsValidStatus(code)) {
        failingCall = call;
        return Write(call, {0, ASTMark::Error});
    }
    if (running < arity) {
        SetCode(ZCalcStatus::WrongArgumentCount);
        code = ZCalcStatus::WrongArgumentCount;
        failingCall = call;
        return Write(call, {0, ASTMark::Error});
    }
    if (ZCalcFunctionTable::IsDataSetFunction(position)) {
        // The literal passed its range check, so it fits an int.
        const int32_t w = int32_t(m_lastLiteral);
        if (functionId == 41) {
            int32_t half = 0;
            if (w == 2) {
                flags |= 0x2000;
            } else if (w % 2 != 0) {
                flags |= 0x30000;
                half = (w - 1) / 2;
            } else if (w > 2) {
                flags |= 0x32000;
                half = (w - 2) / 2;
            }
            lookBack = std::max(lookBack, half);
            derivativeHalfSpan = std::max(derivativeHalfSpan, half);
        } else if (functionId == 43) {
            lookBack = std::max(lookBack, w);
        }
        if (m_dataSetCalls && call->nodeType != ASTKind::TransformCall)
            m_dataSetCalls->push_back(call);
        flags |= 0x100;
        if (ZCalcFunctionTable::FamilyOfPosition(position) == 8)
            smoothSpan = std::max(smoothSpan, w);
    } else if (functionId >= 14 && functionId <= 16) {
        flags |= 0x8;
    } else if (functionId >= 11 && functionId <= 13 &&
               arguments->nodeType != ASTKind::DegreeNumber) {
        flags |= 0x8;
    }
    return Write(call, {valueClass, valueClass == 2 ? ASTMark::Flagged : 0u});
}

int32_t ZCalcChecker::CheckArguments(int position, int32_t arity, int* running, ASTNode* node)
{
    // Argument lists lean right: walk the chain in a loop, combining classes from the end.
    std::vector<int32_t> classes;
    ASTNode* current = node;
    while (current && current->nodeType == ASTKind::ArgumentList) {
        classes.push_back(CheckArguments(position, arity, running, current->first.node));
        ASTNode* rest = current->second.node;
        if (!IsValidStatus(code)) {
            if (m_undefinedSymbols)
                CollectUndefined(rest);
            current = nullptr;
            break;
        }
        if (!rest) {
            SetCode(ZCalcStatus::SyntaxError);
            if (markNodes)
                current->mark = ASTMark::Error;
            current = nullptr;
            break;
        }
        current = rest;
    }
    if (current)
        classes.push_back(CheckArgument(position, arity, running, current));
    else if (classes.size() == 1)
        classes.push_back(0);
    if (classes.empty())
        return 0;
    int32_t combined = classes.back();
    for (std::size_t i = classes.size() - 1; i-- > 0;)
        combined = CombinedClass(classes[i], combined);
    return combined;
}

int32_t ZCalcChecker::CheckArgument(int position, int32_t arity, int* running, ASTNode* node)
{
    if (!node)
        return 0;
    if (node->nodeType == ASTKind::ArgumentList)
        return CheckArguments(position, arity, running, node);
    const int32_t kind =
        *running < arity ? ZCalcFunctionTable::ArgumentKind(position, *running) : 0;
    int32_t error = 0;
    int32_t valueClass = 0;
    switch (kind) {
    case ZCalcArgumentKind::Number:
    case ZCalcArgumentKind::Measurement:
    case ZCalcArgumentKind::Both: {
        const Result result = ClassOf(node);
        valueClass = result.valueClass;
        const bool data = result.mark == ASTMark::Flagged;
        if (kind == ZCalcArgumentKind::Number && !(valueClass == 1 || data))
            error = ZCalcStatus::NumberExpected;
        else if (kind == ZCalcArgumentKind::Measurement && !(valueClass == 2 || data))
            error = ZCalcStatus::MeasurementExpected;
        else if (kind == ZCalcArgumentKind::Both && !(valueClass != 0 || data))
            error = ZCalcStatus::BadArgument;
        break;
    }
    case ZCalcArgumentKind::NumberLiteral: {
        double sign = 1.0;
        const ASTNode* literal = LiteralBelow(node, &sign, true);
        // Only a single sign or parentheses may stand around the literal.
        if (!literal) {
            error = ZCalcStatus::NumberLiteralExpected;
            break;
        }
        if (literal->nodeType == ASTKind::Infinity) {
            m_lastLiteral = literal->first.integer < 0 ? -HUGE_VAL : HUGE_VAL;
        } else {
            const int32_t form = NumberFormCode(literal->second.text);
            if (form != 0) {
                error = form;
                break;
            }
            m_lastLiteral = sign * literal->first.number;
        }
        valueClass = 1;
        break;
    }
    case ZCalcArgumentKind::IntegerAtLeast1:
    case ZCalcArgumentKind::IntegerAtLeast2:
    case ZCalcArgumentKind::OddIntegerAtLeast5: {
        const int32_t integerCode = kind == ZCalcArgumentKind::IntegerAtLeast1
                                        ? ZCalcStatus::IntegerAtLeast1Expected
                                        : (kind == ZCalcArgumentKind::IntegerAtLeast2
                                               ? ZCalcStatus::IntegerAtLeast2Expected
                                               : ZCalcStatus::OddIntegerExpected);
        double sign = 1.0;
        const ASTNode* literal = LiteralBelow(node, &sign, false);
        if (!literal || literal->nodeType != ASTKind::Number) {
            error = integerCode;
            break;
        }
        const int32_t form = IntegerFormCode(literal->second.text, integerCode);
        if (form != 0) {
            error = form;
            break;
        }
        const double value = sign * literal->first.number;
        const double least = kind == ZCalcArgumentKind::IntegerAtLeast1 ? 1.0
                             : kind == ZCalcArgumentKind::IntegerAtLeast2 ? 2.0
                                                                           : 5.0;
        // Spans and counts size windows and row offsets: they must be whole numbers that an
        // int holds, and a smoothing window stays below a million points.
        const double most = kind == ZCalcArgumentKind::OddIntegerAtLeast5
                                ? double(kMaxSmoothSpan)
                                : double(std::numeric_limits<int32_t>::max());
        if (!(value >= least && value <= most) || std::floor(value) != value ||
            (kind == ZCalcArgumentKind::OddIntegerAtLeast5 && std::fmod(value, 2.0) == 0.0)) {
            error = integerCode;
            break;
        }
        m_lastLiteral = value;
        valueClass = 1;
        break;
    }
    case ZCalcArgumentKind::MeasurementReference: {
        ASTNode* reference = node;
        while (reference && reference->nodeType == ASTKind::Parentheses)
            reference = reference->first.node;
        ZCalcSymbol* symbol =
            reference && reference->nodeType == ASTKind::Reference ? reference->first.symbol
                                                                    : nullptr;
        if (symbol && symbol->IsMeasurement()) {
            m_dataReferences->push_back(reference);
            valueClass = 2;
        } else if (symbol && (symbol->kind == ZCalcSymbolKind::Undefined ||
                              symbol->kind == ZCalcSymbolKind::Bound)) {
            if (m_undefinedSymbols && !m_undefinedSymbols->Contains(symbol))
                m_undefinedSymbols->Append(symbol);
            SetCode(ZCalcStatus::UndefinedName);
            Write(reference, {2, ASTMark::Flagged});
            valueClass = 2;
        } else {
            error = ZCalcStatus::MeasurementReferenceExpected;
        }
        break;
    }
    default:
        error = ZCalcStatus::BadArgument;
        break;
    }
    if (error == 0) {
        ++*running;
        return valueClass;
    }
    if (IsValidStatus(code)) {
        code = *running < arity ? error : ZCalcStatus::WrongArgumentCount;
        argumentIndex = *running;
        expectedKind = kind;
        if (markNodes)
            node->mark = ASTMark::Error;
    }
    return 0;
}

void ZCalcChecker::CollectUndefined(ASTNode* node)
{
    if (!node || !m_undefinedSymbols)
        return;
    ASTNodeList references;
    CollectNodesOfKind(node, ASTKind::Reference, ASTKind::Invalid, references);
    for (ASTNode* reference : references) {
        ZCalcSymbol* symbol = reference->first.symbol;
        if (symbol && (symbol->kind == ZCalcSymbolKind::Undefined ||
                       symbol->kind == ZCalcSymbolKind::Bound) &&
            !m_undefinedSymbols->Contains(symbol))
            m_undefinedSymbols->Append(symbol);
    }
}

ZCalcChecker::Constant ZCalcChecker::ConstantOf(ASTNode* node, bool thirdPart)
{
    Constant result;
    if (!node)
        return result;
    switch (node->nodeType) {
    case ASTKind::Number:
    case ASTKind::DegreeNumber: {
        const int32_t form = NumberFormCode(node->second.text);
        if (form != 0) {
            SetCode(form);
            return result;
        }
        result.ok = true;
        result.value = node->first.number;
        result.degree = node->nodeType == ASTKind::DegreeNumber;
        return result;
    }
    case ASTKind::Infinity:
        result.ok = true;
        result.infinity = true;
        result.value = node->first.integer < 0 ? -HUGE_VAL : HUGE_VAL;
        return result;
    case ASTKind::Reference:
        if (node->first.symbol && node->first.symbol->IsValueKind()) {
            result.ok = true;
            result.value = node->first.symbol->value;
        }
        return result;
    case ASTKind::Parentheses:
        result = ConstantOf(node->first.node, thirdPart);
        return result;
    case ASTKind::UnaryPlus:
        if (thirdPart || (node->first.node && IsNumberKind(node->first.node->nodeType)))
            return ConstantOf(node->first.node, thirdPart);
        return result;
    case ASTKind::UnaryMinus:
        result = ConstantOf(node->first.node, thirdPart);
        result.value = -result.value;
        return result;
    case ASTKind::Divide:
    case ASTKind::ImplicitMultiply: {
        const Constant a = ConstantOf(node->first.node, thirdPart);
        const Constant b = ConstantOf(node->second.node, thirdPart);
        if (!a.ok || !b.ok)
            return result;
        result.ok = true;
        result.degree = a.degree || b.degree;
        result.value = node->nodeType == ASTKind::Divide ? a.value / b.value : a.value * b.value;
        return result;
    }
    default:
        return result;
    }
}

bool ZCalcChecker::CheckBounds(ASTNode* valueRange, Constant* low, Constant* high)
{
    *low = ConstantOf(valueRange->first.node, false);
    *high = ConstantOf(valueRange->second.node, false);
    if (!low->ok || !high->ok) {
        SetCode(ZCalcStatus::BoundNotConstant);
        return false;
    }
    if (low->degree != high->degree) {
        SetCode(ZCalcStatus::MixedDegreeBounds);
        return false;
    }
    return true;
}

ZCalcChecker::Result ZCalcChecker::CheckModelRange(ASTNode* node)
{
    flags |= 0x2;
    const int32_t before = code;
    auto finish = [&](bool passed) {
        const bool rangeCode = code >= 22 && code <= 29 && code != before;
        return Write(node, {passed || rangeCode ? 3 : 0, passed ? 0u : ASTMark::Error});
    };
    ASTNode* range = node->first.node;
    if (!range || range->nodeType != ASTKind::ValueRange) {
        SetCode(ZCalcStatus::BadModelRange);
        return finish(false);
    }
    Constant low;
    Constant high;
    if (!CheckBounds(range, &low, &high))
        return finish(false);
    ASTNode* third = node->second.node;
    if (!third) {
        flags |= 0x10;
        if (low.infinity || high.infinity)
            flags |= 0x30;
        return finish(true);
    }
    if (low.infinity) {
        SetCode(ZCalcStatus::BadModelRange);
        return finish(false);
    }
    const Constant step = ConstantOf(third, true);
    if (!step.ok) {
        SetCode(ZCalcStatus::StepNotConstant);
        return finish(false);
    }
    const bool signedStep = third->nodeType == ASTKind::UnaryPlus ||
                            third->nodeType == ASTKind::UnaryMinus ||
                            (third->nodeType == ASTKind::Number && third->first.number < 0);
    if (signedStep) {
        if (high.value > low.value && step.value < 0) {
            SetCode(ZCalcStatus::NegativeStepRising);
            return finish(false);
        }
        if (high.value == low.value) {
            SetCode(ZCalcStatus::BadModelRange);
            return finish(false);
        }
        if (high.value < low.value && step.value > 0) {
            SetCode(ZCalcStatus::PositiveStepFalling);
            return finish(false);
        }
        if (high.infinity)
            flags |= 0x20;
        if (step.degree != low.degree) {
            SetCode(ZCalcStatus::StepNotConstant);
            return finish(false);
        }
        return finish(true);
    }
    if (third->nodeType == ASTKind::DegreeNumber) {
        SetCode(ZCalcStatus::StepNotConstant);
        return finish(false);
    }
    if (high.infinity) {
        SetCode(high.value > low.value ? ZCalcStatus::NegativeStepRising
                                       : ZCalcStatus::PositiveStepFalling);
        return finish(false);
    }
    bool integral = step.value >= 1.0 && std::floor(step.value) == step.value;
    if (integral && third->nodeType == ASTKind::Number)
        integral = IntegerFormCode(third->second.text, ZCalcStatus::BadRangeCount) == 0;
    if (!integral) {
        SetCode(ZCalcStatus::BadRangeCount);
        return finish(false);
    }
    return finish(true);
}

void ZCalcChecker::ExportStatus(ExpressionStatus& status) const
{
    status.flags = flags;
    status.dataKinds = dataKinds;
    status.smoothSpan = smoothSpan;
    status.lookBack = lookBack;
    status.derivativeHalfSpan = derivativeHalfSpan;
    status.statusCode = code;
    status.expressionClass = expressionClass;
    status.constantValue = 0.0;
    status.unknownCharacter.clear();
    if (failingCall && failingCall->nodeType == ASTKind::TransformCall) {
        const auto* binding = static_cast<const ZCalcFunctionCall*>(failingCall->first.pointer);
        if (binding)
            status.unknownCharacter = QString(QChar(ushort(binding->FunctionId())));
    } else if (failingCall && failingCall->first.symbol) {
        status.unknownCharacter = QString(QChar(ushort(failingCall->first.symbol->functionId)));
    }
}

void ZCalcChecker::ClearMarks(ASTNode* root, bool keep) const
{
    if (!root)
        return;
    const ZCalcSymbol* self = SelfTarget();
    std::vector<ASTNode*> stack{root};
    while (!stack.empty()) {
        ASTNode* node = stack.back();
        stack.pop_back();
        if (IsLiteralKind(node->nodeType))
            continue;
        if (node->nodeType == ASTKind::Reference) {
            const ZCalcSymbol* symbol = node->first.symbol;
            const bool keepMark = !symbol || symbol == self ||
                                  symbol->kind == ZCalcSymbolKind::Undefined ||
                                  symbol->kind == ZCalcSymbolKind::Bound ||
                                  (keep && node->mark == ASTMark::BoundToInput);
            if (!keepMark)
                node->mark = 0;
            continue;
        }
        node->mark = 0;
        if (SecondIsChild(node) && node->second.node)
            stack.push_back(node->second.node);
        if (FirstIsChild(node) && node->first.node)
            stack.push_back(node->first.node);
    }
}

void ZCalcChecker::PrintStatus() const
{
    static const char* const kKindTexts[] = {"no parameter\n",
                                             "number\n",
                                             "measurement\n",
                                             " both allowed\n",
                                             "number literal\n",
                                             "integer literal >= 1\n",
                                             "integer literal >= 2\n",
                                             "odd integer literal >= 3\n",
                                             " measurement ref only\n"};
    switch (code) {
    case ZCalcStatus::WrongArgumentCount:
        std::printf("Wrong number of parameters\n");
        break;
    case ZCalcStatus::BadArgument:
        std::printf("Bad function call for argument %d: expected ", argumentIndex);
        if (expectedKind >= 0 && expectedKind <= 8)
            std::printf("%s", kKindTexts[expectedKind]);
        break;
    case ZCalcStatus::IllegalAssignment:
        std::printf("Illegal assignment\n");
        break;
    case ZCalcStatus::CircularReference:
        std::printf("Symbol has a circular reference!\n");
        break;
    default:
        break;
    }
}
