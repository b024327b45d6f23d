// Scoped expressions: the line object of a scope, its cached texts, its events and the repairs of
// old formulas. The operations its scope calls and its saved form are in
// scoped_expression_operations.cpp.
#include "calculator/parser/scoped_expression.h"

#include "calculator/evaluation/function_call.h"
#include "calculator/language/semantic_check.h"
#include "calculator/language/symbol_table.h"
#include "calculator/parser/calc_parser.h"
#include "calculator/parser/scope_container.h"
#include "calculator/parser/tree_persistence.h"
#include "calculator/tree/expression_printer.h"
#include "calculator/tree/mathml_printer.h"
#include "calculator/tree/tree_debug.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_interfaces.h"
#include "foundation/xml_helpers.h"

#include <QDomElement>

#include <cmath>
#include <limits>

namespace {

using ZCalculationSupport::ZExpressionChangedEventArgs;

constexpr int32_t kSmoothFunctionId = 49;
constexpr int32_t kIntegralFunctionId = 40;
constexpr int32_t kDerivativeFunctionId = 41;
constexpr int kSmallestSpan = 5;
constexpr int kLargestSpan = 999999;

const ASTNode* ModelRangeNode(const ASTNode* root)
{
    if (!root)
        return nullptr;
    if (root->nodeType == ASTKind::Assignment)
        root = root->second.node;
    return root && root->nodeType == ASTKind::ModelRange ? root : nullptr;
}

bool IsSignedCount(const ASTNode* count)
{
    if (!count)
        return false;
    if (count->nodeType == ASTKind::UnaryPlus || count->nodeType == ASTKind::UnaryMinus)
        return true;
    return count->nodeType == ASTKind::Number && count->first.number < 0;
}

// The slot holding the last argument of a call's right-leaning argument chain.
ASTNode** LastArgumentSlot(ASTNode* call)
{
    ASTNode** slot = &call->second.node;
    while (*slot && (*slot)->nodeType == ASTKind::ArgumentList)
        slot = &(*slot)->second.node;
    return slot;
}

ASTNode* FirstArgument(ASTNode* call)
{
    ASTNode* arguments = call->second.node;
    if (arguments && arguments->nodeType == ASTKind::ArgumentList)
        return arguments->first.node;
    return arguments;
}

} // namespace

ZCalcScopedExpression::ZCalcScopedExpression(ZCalcScopeContainer* scope,
                                             ZCalcExpression* expression)
    : m_scope(scope), m_expression(expression)
{
}

ZCalcScopedExpression::~ZCalcScopedExpression()
{
    // A source that is not deleted with the parsed form (it has no identity yet) must not keep
    // computing from this object.
    if (m_expression) {
        // A new experiment empties the repository before the calculator: a source of an
        // identity the repository no longer holds is gone and must not be touched.
        ZData::IDataSource* source = m_expression->CalculatedSource();
        if (source && !IsSourceHeld(m_expression->Identity(), source))
            source = nullptr;
        ZData::ICommonCalculationSource* face = CalculationFaceOf(source);
        if (face && face->GetExpression() == this)
            face->SetExpression(nullptr);
    }
    m_expression.reset();
}

void ZCalcScopedExpression::RaiseChangedEvent(int reason, bool flagA, bool flagB)
{
    if (changedEvent.Count() == 0)
        return;
    ZExpressionChangedEventArgs args(reason, flagA, flagB);
    changedEvent.Raise(this, args);
}

void ZCalcScopedExpression::MarkChangedInScope()
{
    int scopeId = -1;
    const int position = GetPosition(scopeId);
    if (position >= 0)
        m_scope->MarkChanged(position, true);
}

// --- ICalculationExpression --------------------------------------------------------------------

int ZCalcScopedExpression::EvaluateAt(ZDataValue x, ZDataValue& y)
{
    return m_expression && m_expression->ValueAtX(x, y) == 0 ? 1 : 0;
}

bool ZCalcScopedExpression::GetImmediateValue(bool& flag, ZDataValue& value)
{
    bool valid = false;
    if (!m_expression || !m_expression->IsConstant(&valid))
        return false;
    flag = valid;
    const ASTNode* root = m_expression->Root();
    if (root->mark == ASTMark::Constant) {
        value = ZDataValue(root->value);
        return true;
    }
    // A result that has no value (ln(-1)) is never cached; its evaluation left NaN as the
    // constant value. It is told apart, as NaN, from a line that has not been evaluated (empty).
    const ExpressionStatus& status = m_expression->Status();
    const bool evaluatedToNoValue = m_expression->IsPrepared() &&
                                    status.statusCode == ZCalcStatus::Ok &&
                                    std::isnan(status.constantValue);
    value = evaluatedToNoValue ? ZDataValue(std::numeric_limits<double>::quiet_NaN()) : ZDataValue();
    return true;
}

bool ZCalcScopedExpression::SuggestFormatter(ZNumberFormatter& formatter)
{
    if (!m_expression)
        return false;
    bool valid = false;
    if (!m_expression->IsModelRange() && !m_expression->IsConstant(&valid))
        return false;
    return SuggestResultFormat(m_expression->Root(), formatter);
}

bool ZCalcScopedExpression::IsDataBound() const
{
    if (!m_expression)
        return false;
    switch (m_expression->Status().expressionClass) {
    case 0:
        return m_expression->Status().statusCode == 1 && m_expression->HasDependencies();
    case 1:
    case 4:
        return m_expression->HasDependencies();
    default:
        return true;
    }
}

bool ZCalcScopedExpression::HasTree() const
{
    return m_expression && m_expression->HasTree();
}

bool ZCalcScopedExpression::IsValid(bool allowEmpty) const
{
    (void)allowEmpty;
    return m_expression && IsValidStatus(m_expression->Status().statusCode);
}

bool ZCalcScopedExpression::IsPlainReference() const
{
    return m_expression && (m_expression->Status().flags & 0x4u);
}

bool ZCalcScopedExpression::GetModelRangeFlags(bool& first, bool& second)
{
    if (!m_expression || !m_expression->IsModelRange())
        return false;
    first = (m_expression->Status().flags & 0x10u) != 0;
    second = (m_expression->Status().flags & 0x20u) != 0;
    return true;
}

bool ZCalcScopedExpression::GetReferencedModelRangeFlags(bool& first, bool& second)
{
    if (!m_expression)
        return false;
    const ExpressionStatus& status = m_expression->Status();
    if ((status.dataKinds & 0xFFu) != 9 || (status.dataKinds & 0x180000u) != 0x80000u)
        return false;
    first = (status.flags & 0x10u) != 0;
    second = (status.flags & 0x20u) != 0;
    return true;
}

bool ZCalcScopedExpression::GetSmoothSpan(int& span) const
{
    if (!m_expression || m_expression->Status().smoothSpan == 0)
        return false;
    span = m_expression->Status().smoothSpan;
    return true;
}

bool ZCalcScopedExpression::HasRunQualifier() const
{
    return m_expression && (m_expression->Status().flags & 0x200000u);
}

bool ZCalcScopedExpression::HasAllRunQualifiers() const
{
    return m_expression && (m_expression->Status().flags & 0x400000u);
}

bool ZCalcScopedExpression::ReadsSensorData() const
{
    return m_expression && (m_expression->Status().dataKinds & 0x20000u);
}

bool ZCalcScopedExpression::GetRowWindow(bool& wholeSet, int& lookBack, int& halfSpan) const
{
    if (!m_expression)
        return false;
    const ExpressionStatus& status = m_expression->Status();
    lookBack = status.lookBack;
    halfSpan = status.derivativeHalfSpan;
    wholeSet = (status.flags & 0x40000u) != 0;
    return wholeSet || (status.flags & 0x32000u) != 0;
}

bool ZCalcScopedExpression::GetSeriesFunctionFlags(bool& first, bool& second) const
{
    if (!m_expression)
        return false;
    const uint32_t flags = m_expression->Status().flags;
    first = (flags & 0x4000u) != 0;
    second = (flags & 0x2000u) != 0;
    return (flags & 0x40000u) || ((flags & 0x1000u) && !(flags & 0x8000u));
}

bool ZCalcScopedExpression::WholeSetResult(const QUuid& dataSetId, int row, int& restartRow)
{
    if (!m_expression || (m_expression->Status().flags & 0x2070000u) != 0x2000000u)
        return false;
    ZCalcFunctionCall* binding = m_expression->SingleTransformBinding();
    if (!binding)
        return false;
    // The transform's state is the workers'.
    ZCalcGatePass pass(m_expression->Gate());
    return binding->RestartRowFor(dataSetId, row, &restartRow);
}

int ZCalcScopedExpression::TmSetting() const
{
    return m_expression && m_expression->Settings().usesTM ? 1 : 0;
}

bool ZCalcScopedExpression::GetModelRange(bool& signedCount, double& low, double& high,
                                          double& realCount, int& count)
{
    bool first = false;
    bool second = false;
    if (!GetModelRangeFlags(first, second))
        return false;
    const ASTNode* range = ModelRangeNode(m_expression->Root());
    if (!range)
        return false;
    if (IsSignedCount(range->second.node)) {
        signedCount = true;
        count = 0;
        GetRangeBounds(range, &low, &high, &realCount);
        return true;
    }
    signedCount = false;
    realCount = 0.0;
    int64_t steps = 0;
    GetRangeBoundsAndCount(range, &low, &high, &steps);
    count = steps > INT32_MAX || steps < INT32_MIN ? 0 : int(steps);
    return true;
}

QUuid ZCalcScopedExpression::GetIdentity() const
{
    return m_expression ? m_expression->Identity() : QUuid();
}

int ZCalcScopedExpression::ResultClass() const
{
    return m_expression ? m_expression->ResultClass() : 10;
}

void ZCalcScopedExpression::CopyInputs(
    std::vector<ZCalculationSupport::ZCalculationInput>& inputs) const
{
    if (m_expression)
        m_expression->CopyInputs(inputs);
    else
        inputs.clear();
}

void ZCalcScopedExpression::AddIndependentInput(int index, const QUuid& sourceId, int column)
{
    if (m_expression)
        m_expression->AddIndependentInput(index, sourceId, column);
}

void ZCalcScopedExpression::RemoveIndependentInput(int index, const QUuid& sourceId, int column)
{
    if (m_expression)
        m_expression->RemoveIndependentInput(index, sourceId, column);
}

void ZCalcScopedExpression::ReplaceInputRun(int index, const QUuid& sourceId, const QUuid& oldRun,
                                            const QUuid& newRun)
{
    if (m_expression)
        m_expression->ReplaceInputRun(index, sourceId, oldRun, newRun);
}

void ZCalcScopedExpression::SetInputColumns(
    const std::vector<ZCalculationSupport::ZCalculationInput>& inputs)
{
    if (m_expression)
        m_expression->SetInputColumns(inputs);
}

void ZCalcScopedExpression::TrackDependency(const QUuid& sourceId, bool begin)
{
    if (!m_scope)
        return;
    if (begin) {
        m_scope->BeginTracking(sourceId);
        return;
    }
    m_scope->EndTracking(sourceId);
    m_scope->NotifyChanged();
}

void ZCalcScopedExpression::RebindInputColumn(int index, const QUuid& sourceId, int previous,
                                              int expected, int column)
{
    if (!m_expression)
        return;
    ZCalcSourceInput input;
    if (m_expression->Input(index, input) && input.sourceId == sourceId &&
        input.column == expected) {
        input.column = column;
        m_expression->SetInput(index, input);
        MarkChangedInScope();
    }
    if (previous == expected)
        return;
    const QUuid identity = m_expression->Identity();
    // A source in the tracked batch is recalculated once, when the batch ends.
    if (m_scope && m_scope->IsTracked(identity, true))
        return;
    RecalculateSource(identity);
}

bool ZCalcScopedExpression::Recheck()
{
    if (!m_expression)
        return false;
    const int before = m_expression->Status().statusCode;
    return RecheckWith(0) != before;
}

int ZCalcScopedExpression::RecheckWith(int option)
{
    if (!m_expression)
        return 3;
    const int before = m_expression->Status().statusCode;
    ZCalcChecker checker;
    checker.markNodes = option != 0;
    m_expression->Analyze(checker, nullptr, nullptr, false);
    const int after = m_expression->Status().statusCode;
    if (after != before)
        MarkChangedInScope();
    return after;
}

int ZCalcScopedExpression::ValueWithParameters(ZDataValue x,
                                               const std::vector<CurveFitParameter>* parameters,
                                               ZDataValue& value)
{
    return m_expression ? m_expression->ValueWithParameters(x, parameters, value) : 3;
}

ZCalculationSupport::IEvaluationGate* ZCalcScopedExpression::EvaluationGate()
{
    return m_expression ? &m_expression->Gate() : nullptr;
}

int ZCalcScopedExpression::ValueAtIndex(const QUuid& dataSetId, int row,
                                        ZCalculationSupport::ICalculationInputReader* reader,
                                        bool rowAsX,
                                        ZCalculationSupport::ZCalculationValuePair& values)
{
    return m_expression ? m_expression->ValueAtIndex(dataSetId, row, reader, rowAsX, values) : 3;
}

int ZCalcScopedExpression::ValuesAtIndices(const QUuid& dataSetId, int first, int count,
                                           ZCalculationSupport::ICalculationInputReader* reader,
                                           bool rowAsX,
                                           ZCalculationSupport::ZCalculationValuePair* values,
                                           int* statuses)
{
    return m_expression ? m_expression->ValuesAtIndices(dataSetId, first, count, reader, rowAsX,
                                                        values, statuses)
                        : 0;
}

// --- ICalculationExpressionAccess --------------------------------------------------------------

int ZCalcScopedExpression::GetPosition(int& scopeId) const
{
    scopeId = -1;
    if (!m_scope)
        return -1;
    scopeId = m_scope->GetScopeId();
    const int count = m_scope->GetCount();
    for (int i = 0; i < count; ++i) {
        if (m_scope->GetScopedExpression(i) == this)
            return i;
    }
    return -1;
}

QString ZCalcScopedExpression::GetName(bool quoted)
{
    if (!m_expression)
        return QString();
    const ZCalcSymbol* target = Target(true);
    if (!target)
        return GetText(0);
    const QString name = QString::fromStdString(target->name);
    if (quoted && target->quoteClass != ZCalcQuoteClass::Plain)
        return QLatin1Char('"') + name + QLatin1Char('"');
    return name;
}

QString ZCalcScopedExpression::PrintFresh(int options) const
{
    const ASTNode* root = m_expression ? m_expression->Root() : nullptr;
    if (!root)
        return QString();
    const bool rich = options & ZCalcParserLib::ZCalcTextOptions::Rich;
    ExpressionPrinter printer(root, m_expression->Settings().decimalComma,
                              m_expression->Status().constantValue, rich,
                              options & ZCalcParserLib::ZCalcTextOptions::OmitTarget,
                              options & ZCalcParserLib::ZCalcTextOptions::ShowRunQualifier,
                              options & ZCalcParserLib::ZCalcTextOptions::ByIdentity,
                              options & ZCalcParserLib::ZCalcTextOptions::NoUnitRunForm);
    printer.directionMarks = (options & ZCalcParserLib::ZCalcTextOptions::DirectionMarks) != 0;
    return rich ? PrintRichText(printer) : PrintInfix(printer);
}

QString ZCalcScopedExpression::GetText(int options)
{
    if (!m_expression)
        return QString();
    using namespace ZCalcParserLib::ZCalcTextOptions;
    const int shape = options & (Rich | OmitTarget | ShowRunQualifier | DirectionMarks);
    if (shape == (Rich | ShowRunQualifier | DirectionMarks)) {
        if (m_richText.isEmpty())
            m_richText = PrintFresh(options);
        return m_richText;
    }
    if (shape == DirectionMarks) {
        if (m_plainText.isEmpty())
            m_plainText = PrintFresh(options);
        return m_plainText;
    }
    return PrintFresh(options);
}

QString ZCalcScopedExpression::GetTextWith(bool rich, bool omitTarget, bool showRunQualifier,
                                           bool directionMarks)
{
    using namespace ZCalcParserLib::ZCalcTextOptions;
    return GetText((rich ? Rich : 0) | (omitTarget ? OmitTarget : 0) |
                   (showRunQualifier ? ShowRunQualifier : 0) |
                   (directionMarks ? DirectionMarks : 0));
}

QString ZCalcScopedExpression::GetMathText(int options)
{
    if (!m_expression || !m_expression->Root())
        return QString();
    auto print = [&] {
        ExpressionPrinter printer(m_expression->Root(), m_expression->Settings().decimalComma,
                                  m_expression->Status().constantValue);
        QString text;
        PrintMathMLFlags(printer, &text, m_expression->Identity(), options);
        return text;
    };
    if (options & ZCalcParserLib::ZCalcTextOptions::MathUncached)
        return print();
    if (m_mathText.isEmpty())
        m_mathText = print();
    return m_mathText;
}

QString ZCalcScopedExpression::GetMathTextWith(bool tableRow, bool withResult, bool uncached)
{
    using namespace ZCalcParserLib::ZCalcTextOptions;
    return GetMathText((tableRow ? MathTableRow : 0) | (withResult ? MathWithResult : 0) |
                       (uncached ? MathUncached : 0));
}

ZCalcSymbol* ZCalcScopedExpression::GetTarget() const
{
    return Target(false);
}

const ZCalcExpressionSettings* ZCalcScopedExpression::GetSettings() const
{
    return m_expression ? &m_expression->Settings() : nullptr;
}

int ZCalcScopedExpression::GetExpressionClass() const
{
    return m_expression ? m_expression->Status().expressionClass : 0;
}

int ZCalcScopedExpression::GetCode() const
{
    return m_expression ? m_expression->Status().statusCode : 3;
}

double ZCalcScopedExpression::ConstantValue() const
{
    return m_expression ? m_expression->Status().constantValue : 0.0;
}

QChar ZCalcScopedExpression::GetUnknownCharacter() const
{
    if (!m_expression || m_expression->Status().unknownCharacter.isEmpty())
        return QChar();
    return m_expression->Status().unknownCharacter.at(0);
}

QString ZCalcScopedExpression::GetUnknownCharacterText() const
{
    return m_expression ? m_expression->Status().unknownCharacter : QString();
}

bool ZCalcScopedExpression::GetErrorCharacter(int& code) const
{
    const int status = GetCode();
    if (!m_expression || status < 5 || status > 15)
        return false;
    const QChar character = GetUnknownCharacter();
    code = character.isNull() ? 0 : character.unicode();
    return true;
}

bool ZCalcScopedExpression::NormalizeSmoothSpans()
{
    if (!m_expression || !m_expression->Root())
        return false;
    ASTNodeList calls;
    CollectNodesOfKind(m_expression->Root(), ASTKind::FunctionCall, ASTKind::Invalid, calls);
    bool changed = false;
    for (ASTNode* call : calls) {
        if (!call->first.symbol || call->first.symbol->functionId != kSmoothFunctionId)
            continue;
        ASTNode* number = FirstArgument(call);
        if (!number || number->nodeType != ASTKind::Number || !std::isfinite(number->first.number))
            continue;
        const double typed = std::trunc(number->first.number);
        double span = typed;
        if (span < kSmallestSpan)
            span = kSmallestSpan;
        else if (span >= 1000000)
            span = kLargestSpan;
        else if (std::fmod(span, 2.0) == 0.0)
            span += 1;
        if (span == typed && span == number->first.number)
            continue;
        number->first.number = span;
        if (number->second.text) {
            FreeText(number->second.text);
            number->second.text = DuplicateText(QByteArray::number(int(span)).constData());
        }
        changed = true;
    }
    if (changed)
        ResetTexts();
    return changed;
}

bool ZCalcScopedExpression::AddMissingDataArgument(QStringList& oldNames, QStringList& newNames)
{
    if (!m_expression || !m_expression->Root() || !m_scope)
        return false;
    ASTNodeList calls;
    CollectNodesOfKind(m_expression->Root(), ASTKind::FunctionCall, ASTKind::Invalid, calls);
    bool changed = false;
    for (ASTNode* call : calls) {
        const ZCalcSymbol* function = call->first.symbol;
        if (!function || (function->functionId != kIntegralFunctionId &&
                          function->functionId != kDerivativeFunctionId))
            continue;
        if (!call->second.node || CountArguments(call) != function->arity - 1)
            continue;
        ASTNode** slot = LastArgumentSlot(call);
        ASTNode* last = *slot;
        const ZCalcSymbol* data = nullptr;
        if (last->nodeType == ASTKind::Reference) {
            data = last->first.symbol;
        } else {
            ASTNodeList references;
            CollectNodesOfKind(last, ASTKind::Reference, ASTKind::Invalid, references);
            data = references.empty() ? nullptr : references.front()->first.symbol;
        }
        if (!data)
            continue;
        const std::string base = data->name;
        std::string name;
        for (int number = 2;; ++number) {
            name = base + std::to_string(number);
            if (!m_scope->FindSymbol(name))
                break;
        }
        ASTNode* reference = NewNode(ASTKind::Reference);
        reference->first.symbol = m_scope->FindOrCreateSymbol(name);
        ASTNode* list = NewNode(ASTKind::ArgumentList);
        list->first.node = last;
        list->second.node = reference;
        *slot = list;
        oldNames.append(QString::fromStdString(base));
        newNames.append(QString::fromStdString(name));
        changed = true;
    }
    if (changed) {
        ResetTexts();
        m_expression->CollectDependencies();
    }
    return changed;
}
