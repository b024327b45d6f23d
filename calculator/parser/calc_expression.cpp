// User expressions: ownership of the tree, the analysis that classifies it, the inputs it reads,
// its binding to a calculated data source and its evaluation entry points.
#include "calculator/parser/calc_expression.h"

#include "calculator/evaluation/function_call.h"
#include "calculator/language/semantic_check.h"
#include "calculator/language/symbol_table.h"
#include "calculator/parser/internal_expression.h"
#include "calculator/parser/scoped_expression.h"
#include "calculator/tree/expression_printer.h"
#include "data/repository/data_interfaces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

std::atomic<int> g_liveExpressions{0};

// Flags the parse driver sets that no analysis computes: the mark and the moved target.
constexpr uint32_t kDriverFlags = 0x1000080u;

// A result that has no value (empty, as ln(-1) gives) is NaN as an imaginary one is: its number
// would read as a value.
double RealOrNaN(const ZDataValue& value)
{
    return value.NumberOrNaN();
}

bool DiffersOrNaN(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || a != b;
}

bool IsAssignmentKind(const ASTNode* root)
{
    return root && (root->nodeType == ASTKind::Assignment ||
                    root->nodeType == ASTKind::BadAssignment);
}

ZCalcSymbolCell* CellsOf(const std::vector<ZCalcSymbol*>& symbols)
{
    ZCalcSymbolCell* cells = nullptr;
    for (auto it = symbols.rbegin(); it != symbols.rend(); ++it)
        cells = new ZCalcSymbolCell{*it, cells};
    return cells;
}

bool SameCells(const ZCalcSymbolCell* cells, const std::vector<ZCalcSymbol*>& symbols)
{
    std::size_t i = 0;
    for (; cells; cells = cells->next, ++i) {
        if (i >= symbols.size() || symbols[i] != cells->symbol)
            return false;
    }
    return i == symbols.size();
}

} // namespace

// --- Base --------------------------------------------------------------------------------------

ZCalcBaseExpression::~ZCalcBaseExpression() = default;

int ZCalcBaseExpression::ValueAtIndex(const QUuid& dataSetId, int row,
                                      ZCalculationSupport::ICalculationInputReader* reader,
                                      bool rowAsX,
                                      ZCalculationSupport::ZCalculationValuePair& values)
{
    ZCalcGatePass pass(*m_gate);
    if (!m_options)
        return 3;
    if (!reader || row < 0 || row >= reader->RowCount(dataSetId))
        return 4;
    return EvaluateAtIndexInto(*m_options, m_root, dataSetId, row,
                               rowAsX ? -1 : m_independentColumn, &m_evaluationInputs, reader,
                               values.first, values.second);
}

int ZCalcBaseExpression::ValuesAtIndices(const QUuid& dataSetId, int first, int count,
                                         ZCalculationSupport::ICalculationInputReader* reader,
                                         bool rowAsX,
                                         ZCalculationSupport::ZCalculationValuePair* values,
                                         int* statuses)
{
    ZCalcGatePass pass(*m_gate);
    if (!m_options || !reader || first < 0)
        return 0;
    // Rows at and past the reader's rows are answered row by row.
    count = std::min(count, reader->RowCount(dataSetId) - first);
    if (count <= 0)
        return 0;
    return EvaluateRowsAtIndex(*m_options, m_root, dataSetId, first, count,
                               rowAsX ? -1 : m_independentColumn, &m_evaluationInputs, reader,
                               values, statuses);
}

int ZCalcBaseExpression::ValueWithParameters(ZDataValue x,
                                             const std::vector<CurveFitParameter>* parameters,
                                             ZDataValue& value)
{
    ZCalcGatePass pass(*m_gate);
    if (!m_options)
        return 3;
    const ZCalcEvaluationResult result = EvaluateWithParameters(*m_options, m_root, x, parameters);
    if (result.status == ZCalcEvaluationStatus::Ok)
        value = ZDataValue(RealOrNaN(result.result));
    return result.status;
}

int ZCalcBaseExpression::ValueAtX(const ZDataValue& x, ZDataValue& value)
{
    ZCalcGatePass pass(*m_gate);
    if (!m_options)
        return 3;
    const ZCalcEvaluationResult result = EvaluateAtValue(*m_options, m_root, x);
    if (result.status == ZCalcEvaluationStatus::Ok)
        value = ZDataValue(RealOrNaN(result.result));
    return result.status;
}

void ZCalcBaseExpression::ValueForSingleSource(ZDataValue& value)
{
    (void)value;
}

ZCalcFunctionCall* ZCalcBaseExpression::SingleTransformBinding() const
{
    return nullptr;
}

bool ZCalcBaseExpression::Input(int index, ZCalcSourceInput& input) const
{
    if (index < 0 || index >= int(m_inputs.size()))
        return false;
    input = m_inputs[std::size_t(index)];
    return true;
}

void ZCalcBaseExpression::AddIndependentInput(int index, const QUuid& sourceId, int column)
{
    ZCalcGatePass pass(*m_gate);
    m_independentColumn = column;
    if (index < int(m_inputs.size()))
        return;
    ZCalcSourceInput input;
    input.sourceId = sourceId;
    input.column = column;
    input.independent = 1;
    m_inputs.push_back(input);
    SyncEvaluationInputs();
}

void ZCalcBaseExpression::RemoveIndependentInput(int index, const QUuid& sourceId, int column)
{
    ZCalcGatePass pass(*m_gate);
    if (index < 0 || index >= int(m_inputs.size()) || column != m_independentColumn ||
        m_inputs[std::size_t(index)].sourceId != sourceId)
        return;
    m_independentColumn = -1;
    m_inputs.erase(m_inputs.begin() + index);
    SyncEvaluationInputs();
}

void ZCalcBaseExpression::ReplaceInputRun(int index, const QUuid& sourceId, const QUuid& oldRun,
                                          const QUuid& newRun)
{
    if (index < 0 || index >= int(m_inputs.size()))
        return;
    ZCalcSourceInput& input = m_inputs[std::size_t(index)];
    if (input.sourceId == sourceId && input.dataSetId == oldRun)
        input.dataSetId = newRun;
}

void ZCalcBaseExpression::SetInputColumns(const std::vector<ZCalcSourceInput>& list)
{
    ZCalcGatePass pass(*m_gate);
    const std::size_t count = std::min(list.size(), m_inputs.size());
    for (std::size_t i = 0; i < count; ++i)
        m_inputs[i].column = list[i].column;
    SyncEvaluationInputs();
}

void ZCalcBaseExpression::CopyInputs(std::vector<ZCalcSourceInput>& list) const
{
    list = m_inputs;
}

void ZCalcBaseExpression::InputsWithRun(std::vector<ZCalcSourceInput>& list) const
{
    for (const ZCalcSourceInput& input : m_inputs) {
        if (!input.dataSetId.isNull())
            list.push_back(input);
    }
}

void ZCalcBaseExpression::MakeOptions(bool degrees)
{
    if (!m_options)
        m_options = std::make_unique<uint8_t>(0);
    *m_options = degrees ? 1 : 0;
}

void ZCalcBaseExpression::SetInputs(std::vector<ZCalcSourceInput> inputs)
{
    ZCalcGatePass pass(*m_gate);
    m_inputs = std::move(inputs);
    SyncEvaluationInputs();
}

void ZCalcBaseExpression::SyncEvaluationInputs()
{
    m_evaluationInputs.resize(m_inputs.size());
    for (std::size_t i = 0; i < m_inputs.size(); ++i)
        m_evaluationInputs[i].column = m_inputs[i].column;
}

// --- Construction and lifetime -----------------------------------------------------------------

int ZCalcExpression::LiveCount()
{
    return g_liveExpressions.load();
}

ZCalcExpression::ZCalcExpression(const ZCalcExpressionSettings& settings, ASTNode* root,
                                 const ExpressionStatus& status)
    : m_status(status), m_settings(settings)
{
    ++g_liveExpressions;
    m_root = root;
    if (!root)
        m_status.statusCode = ZCalcStatus::Empty;
    UseBodyGateIfDefining();
}

ZCalcExpression::ZCalcExpression(const ZCalcExpressionSettings& settings, ASTNode* root,
                                 const ExpressionStatus& status, const QUuid& identity)
    : ZCalcExpression(settings, root, status)
{
    m_identity = identity;
    m_calculatedSource = FindSource(identity);
    MakeOptions(settings.useDegrees);
}

ZCalcExpression::ZCalcExpression(const ZCalcExpressionSettings& settings, ASTNode* root,
                                 int32_t statusCode)
    : m_settings(settings)
{
    ++g_liveExpressions;
    m_root = root;
    m_status.statusCode = root ? statusCode : ZCalcStatus::Empty;
    UseBodyGateIfDefining();
}

ZCalcExpression::ZCalcExpression() : ZCalcExpression(ZCalcExpressionSettings(), nullptr, 4) {}

void ZCalcExpression::UseBodyGateIfDefining()
{
    if (m_root && m_root->nodeType == ASTKind::FunctionDefinition)
        m_gate = &FunctionBodyGate();
}

ZCalcExpression::~ZCalcExpression()
{
    --g_liveExpressions;
    m_calculatedSource = nullptr;
    DeleteSourceOfId(m_identity, true);
    // The hidden sources go before the tree whose calls they feed.
    DeleteInternalExpressions();
    ReleaseTree();
    FreeSymbolCells(m_dependencies);
    m_dependencies = nullptr;
    FreeOptions();
}

ZCalcInternalExpression* ZCalcExpression::InternalExpression(int index) const
{
    if (index < 0 || index >= int(m_internalExpressions.size()))
        return nullptr;
    return m_internalExpressions[std::size_t(index)].get();
}

void ZCalcExpression::ReleaseTree()
{
    if (m_root) {
        ZCalcSymbol* symbol = m_root->first.symbol;
        if (m_root->nodeType == ASTKind::Assignment && symbol && symbol->definition == m_root) {
            symbol->definition = nullptr;
            FreeSymbolCells(symbol->list);
            symbol->list = nullptr;
        } else if (m_root->nodeType == ASTKind::FunctionDefinition && symbol &&
                   symbol->definition == m_root) {
            symbol->definition = nullptr;
        }
        DeleteNode(m_root, true);
    }
    m_root = nullptr;
    m_dataReferences.clear();
    m_boundTransforms = 0;
    m_singleTransformCall = nullptr;
}

void ZCalcExpression::Reset(bool clearIdentity)
{
    DeleteInternalExpressions();
    ReleaseTree();
    FreeSymbolCells(m_dependencies);
    m_dependencies = nullptr;
    FreeOptions();
    m_status.Reset();
    if (clearIdentity) {
        m_calculatedSource = nullptr;
        m_identity = QUuid();
    }
}

void ZCalcExpression::DeleteInternalExpressions()
{
    // Each hidden expression is taken out of the list before it goes, so that nothing reached
    // from its source's deletion sees a half-deleted list.
    while (!m_internalExpressions.empty()) {
        std::unique_ptr<ZCalcInternalExpression> last = std::move(m_internalExpressions.back());
        m_internalExpressions.pop_back();
        if (ASTNode* call = last->Root()) {
            if (call->nodeType == ASTKind::TransformCall && call->first.pointer)
                static_cast<ZCalcFunctionCall*>(call->first.pointer)->SetResultDataSetId(QUuid());
        }
        last.reset();
    }
}

// --- Analysis ----------------------------------------------------------------------------------

void ZCalcExpression::ExportCheck(const ZCalcChecker& checker)
{
    const uint32_t kept = m_status.flags & kDriverFlags;
    checker.ExportStatus(m_status);
    m_status.flags |= kept;
    m_status.constantValue = 0.0;
}

double ZCalcExpression::EvaluateConstantValue()
{
    ZCalcGatePass pass(*m_gate);
    return RealOrNaN(EvaluateConstant(Options(), m_root).result);
}

bool ZCalcExpression::Analyze(ZCalcChecker& checker, ZCalcSymbolList* symbols,
                              ZCalcSymbolList* dataSymbols, bool prepare)
{
    // The check writes node marks and the constant evaluation caches.
    ZCalcGatePass pass(*m_gate);
    m_dataReferences.clear();
    m_singleTransformCall = nullptr;
    // The check writes every mark anew, those of the nodes bound to the line's inputs (and to
    // its hidden expressions') too: the nodes it still finds usable are bound again as they
    // were, for the line's workers read through them as soon as the gate is passed.
    std::vector<std::pair<ASTNode*, int64_t>> inputBindings;
    if (!m_inputs.empty() && m_root && checker.markNodes) {
        ASTNodeList nodes;
        CollectAllNodes(m_root, nodes);
        for (ASTNode* node : nodes) {
            if (node->mark == ASTMark::BoundToInput)
                inputBindings.emplace_back(node, InputNumberOf(node));
        }
    }
    if (m_root)
        m_root->mark = ASTMark::None;
    ASTNodeList dataSetCalls;
    checker.Analyse(m_root, &m_dataReferences, &dataSetCalls, nullptr, symbols);
    for (const auto& binding : inputBindings) {
        if (binding.first->mark == ASTMark::None)
            BindNodeToInput(binding.first, binding.second);
    }
    ExportCheck(checker);
    if (dataSymbols) {
        for (ASTNode* reference : m_dataReferences)
            dataSymbols->Append(reference->first.symbol);
    }
    // The check rewrote the marks of the nodes it visited.
    if (m_options && m_root && IsValidStatus(m_status.statusCode))
        CacheConstantReferences(*m_options, m_root);
    if (!IsValidStatus(m_status.statusCode) || !prepare || !m_root)
        return false;
    if (!m_options) {
        MakeOptions(m_settings.useDegrees);
        CacheConstantReferences(*m_options, m_root);
    }
    BindTransforms(dataSetCalls);
    // Calls bound by an earlier analysis count as well as those bound now.
    ASTNodeList bound;
    CollectNodesOfKind(m_root, ASTKind::TransformCall, ASTKind::Invalid, bound);
    m_boundTransforms = int(bound.size());
    if (m_boundTransforms == 1)
        m_singleTransformCall = bound.front();
    if (m_status.statusCode != ZCalcStatus::Ok)
        return false;
    const ZCalcEvaluationResult result = EvaluateConstant(*m_options, m_root);
    m_status.constantValue = RealOrNaN(result.result);
    return result.status == ZCalcEvaluationStatus::Ok;
}

bool ZCalcExpression::Analyze(bool allowSourceReferences, bool isolatedTarget,
                              ZCalcSymbolList* undefinedSymbols)
{
    // A tree analysed again is bound afresh.
    DeleteInternalExpressions();
    RestoreCalls(m_root);
    ZCalcChecker checker;
    checker.allowSourceReferences = allowSourceReferences;
    checker.isolatedTarget = isolatedTarget;
    const bool evaluated = Analyze(checker, undefinedSymbols, nullptr, true);
    // The driver's dependency lists: the target's for an assignment, else the expression's own.
    // The target learns its defining tree only when a scope takes the line.
    std::vector<ZCalcSymbol*> referenced;
    CollectReferencedSymbols(m_root, referenced);
    ZCalcSymbol* target = m_root && m_root->nodeType == ASTKind::Assignment
                              ? m_root->first.symbol
                              : nullptr;
    if (target) {
        FreeSymbolCells(target->list);
        target->list = CellsOf(referenced);
    } else {
        FreeSymbolCells(m_dependencies);
        m_dependencies = CellsOf(referenced);
    }
    return evaluated;
}

void ZCalcExpression::AddFlags(uint32_t flags, uint32_t dataKinds)
{
    m_status.flags |= flags;
    m_status.dataKinds |= dataKinds;
}

// --- Inputs ------------------------------------------------------------------------------------

ZCalcExpression::Candidates ZCalcExpression::FindCandidates()
{
    Candidates candidates;
    ASTNodeList outside;
    if ((m_boundTransforms == 1 &&
         HasNodeOfKind(m_root, ASTKind::Reference, ASTKind::TransformCall, outside)) ||
        m_boundTransforms > 1) {
        CollectDataDependentNodes(m_root, candidates.nodes);
    } else {
        candidates.nodes = m_dataReferences;
    }
    if (m_boundTransforms != 1)
        m_singleTransformCall = nullptr;
    return candidates;
}

void ZCalcExpression::FindReadingNodes(const ASTNodeList& candidates, ASTNodeList& reading,
                                       bool topLevel)
{
    bool anyCall = false;
    for (ASTNode* node : candidates)
        anyCall = anyCall || node->nodeType == ASTKind::TransformCall;
    if (!anyCall) {
        reading.insert(reading.end(), candidates.begin(), candidates.end());
        return;
    }
    if (topLevel && candidates.size() == 1) {
        ASTNode* call = candidates.front();
        m_singleTransformCall = call;
        ASTNodeList inner;
        CollectDataDependentNodes(call->second.node, inner);
        FindReadingNodes(inner, reading, false);
        return;
    }
    for (ASTNode* node : candidates) {
        if (node->nodeType != ASTKind::TransformCall || MakeInternalExpression(node))
            reading.push_back(node);
    }
}

bool ZCalcExpression::MakeInternalExpression(ASTNode* call)
{
    for (const auto& existing : m_internalExpressions) {
        if (existing->Root() == call)
            return true;
    }
    ASTNodeList inner;
    CollectDataDependentNodes(call->second.node, inner);
    if (inner.empty())
        return false;
    auto internal = std::make_unique<ZCalcInternalExpression>(this, call);
    // The argument's own reading nodes; a nested call gets a hidden expression of its own.
    ASTNodeList reading;
    FindReadingNodes(inner, reading, false);
    if (!internal->Bind(reading))
        return false;
    static_cast<ZCalcFunctionCall*>(call->first.pointer)->SetResultDataSetId(internal->Identity());
    m_internalExpressions.push_back(std::move(internal));
    return true;
}

void ZCalcExpression::CollectInputs(Candidates& candidates)
{
    ASTNodeList reading;
    FindReadingNodes(candidates.nodes, reading, true);
    // The hidden expressions made just now compute already, on the calls' sub-trees: the reading
    // nodes' marks are written as any change of the tree is.
    ZCalcGatePass pass(*m_gate);
    std::vector<ZCalcSourceInput> inputs;
    CollectSourceInputs(reading, inputs);
    SetInputs(std::move(inputs));
    if (m_boundTransforms >= 1 && !m_internalExpressions.empty())
        Recheck();
}

void ZCalcExpression::Recheck()
{
    // Node marks stay as the input binding left them.
    ZCalcChecker checker;
    checker.markNodes = false;
    checker.transformsAsData = true;
    ASTNodeList references;
    ASTNodeList transformCalls;
    checker.Analyse(m_root, &references, nullptr, &transformCalls, nullptr);
    const double constant = m_status.constantValue;
    ExportCheck(checker);
    m_status.constantValue = constant;
}

bool ZCalcExpression::SetInput(int index, const ZCalcSourceInput& input)
{
    ZCalcGatePass pass(*m_gate);
    if (index < 0 || index >= int(m_inputs.size()))
        return false;
    const int32_t oldUnit = m_inputs[std::size_t(index)].unitId;
    for (ASTNode* reference : m_dataReferences) {
        ASTNode* qualifier = reference->second.node;
        if (reference->mark != ASTMark::BoundToInput || InputNumberOf(reference) != index ||
            !qualifier || qualifier->nodeType != ASTKind::Qualifier)
            continue;
        if (qualifier->first.integer == oldUnit)
            qualifier->first.integer = input.unitId;
    }
    m_inputs[std::size_t(index)] = input;
    SyncEvaluationInputs();
    return true;
}

bool ZCalcExpression::NumberDataReferences()
{
    ZCalcGatePass pass(*m_gate);
    bool all = true;
    for (ASTNode* reference : m_dataReferences) {
        const ZCalcSymbol* symbol = reference->first.symbol;
        int found = -1;
        for (std::size_t i = 0; symbol && i < m_inputs.size(); ++i) {
            if (m_inputs[i].sourceId == symbol->sourceId) {
                found = int(i);
                break;
            }
        }
        if (found < 0) {
            all = false;
            continue;
        }
        BindNodeToInput(reference, found);
    }
    return all;
}

// --- Binding to the calculated source ----------------------------------------------------------

void ZCalcExpression::BindIdentity(const QUuid& id, bool restoreSource)
{
    auto findSource = [&] {
        ZData::IDataSource* source = FindSource(id);
        if (!source && restoreSource)
            source = UndeleteAndFindSource(id);
        return source;
    };
    if (IsValidStatus(m_status.statusCode)) {
        Candidates candidates = FindCandidates();
        if (!m_root)
            return;
        m_identity = id;
        m_calculatedSource = findSource();
        CollectInputs(candidates);
        if (m_root->nodeType == ASTKind::Assignment && m_root->first.symbol)
            m_root->first.symbol->sourceId = id;
        return;
    }
    m_identity = id;
    m_calculatedSource = findSource();
    if (m_root && m_root->nodeType == ASTKind::BadAssignment && m_root->first.symbol)
        m_root->first.symbol->sourceId = id;
}

bool ZCalcExpression::CreateCalculatedSource(bool registerSource)
{
    Candidates candidates = FindCandidates();
    if (!m_root)
        return false;
    ZData::IDataSource* source = MakeCalculatedSource(DisplayText(), m_root, m_status.flags,
                                                      m_status.dataKinds, false);
    if (source && registerSource) {
        m_calculatedSource = AdoptSourceIdentity(&m_identity, source, m_root) ? source : nullptr;
    } else {
        m_calculatedSource = source;
    }
    CollectInputs(candidates);
    return !registerSource && source;
}

bool ZCalcExpression::Attach(ZCalcChecker* checker, bool prepare, ZCalcScopedExpression* scoped)
{
    if (checker)
        Analyze(*checker, nullptr, nullptr, prepare);
    Candidates candidates = FindCandidates();
    if (!m_root || m_identity.isNull()) {
        CollectDependencies();
        return false;
    }
    CollectInputs(candidates);
    CollectDependencies();
    ZData::IDataSource* source = AttachExpressionToSource(m_identity, scoped, prepare);
    if (source)
        m_calculatedSource = source;
    return source != nullptr;
}

void ZCalcExpression::Rebuild(ZCalcScopedExpression* scoped)
{
    m_status.statusCode = ZCalcStatus::UndefinedName;
    m_status.expressionClass = 0;
    m_singleTransformCall = nullptr;
    DeleteInternalExpressions();
    m_independentColumn = -1;
    SetInputs({});
    RestoreCalls(m_root);
    ZCalcChecker checker;
    Analyze(checker, nullptr, nullptr, true);
    Candidates candidates = FindCandidates();
    CollectInputs(candidates);
    CollectDependencies();
    if (IsValidStatus(m_status.statusCode))
        SetSourceExpression(scoped);
}

bool ZCalcExpression::IdentityFromSource()
{
    if (!m_calculatedSource || !m_root)
        return false;
    if (!AdoptSourceIdentity(&m_identity, m_calculatedSource, m_root)) {
        // The repository refused the source and deleted it.
        m_calculatedSource = nullptr;
        return false;
    }
    return true;
}

void ZCalcExpression::ClearIdentity()
{
    m_calculatedSource = nullptr;
    m_identity = QUuid();
}

bool ZCalcExpression::DeleteCalculatedSource(bool undoable)
{
    const bool deleted = DeleteSourceOfId(m_identity, undoable);
    m_calculatedSource = nullptr;
    m_identity = QUuid();
    return deleted;
}

void ZCalcExpression::SetSourceDeleted(const QUuid& id, int kind)
{
    if (id.isNull())
        return;
    if (kind == 2 || kind == 3)
        DeleteSourceOfId(id, true);
    else if (kind == 1)
        DeleteSourceOfId(id, false);
}

void ZCalcExpression::SetSourceExpression(ZCalcScopedExpression* scoped)
{
    if (m_calculatedSource)
        GiveExpressionToSource(m_calculatedSource, scoped);
}

void ZCalcExpression::TakeOverSource(const QUuid& id, int kind, bool deleteOld, bool keepName)
{
    if (id.isNull())
        return;
    const ZCalcSymbol* target = Target();
    const QString name = target ? QString::fromStdString(target->name) : QString();
    HandOverSource(id, m_identity, name, kind == 3 ? 1 : 0, keepName);
    if (deleteOld && kind >= 1 && kind <= 3)
        SetSourceDeleted(id, kind);
}

void ZCalcExpression::RenameSource()
{
    SetSourceSymbolName(m_identity, DisplayText());
}

QString ZCalcExpression::DisplayText() const
{
    if (IsAssignmentKind(m_root)) {
        const ZCalcSymbol* target = m_root->first.symbol;
        return target ? QString::fromStdString(target->name) : QString();
    }
    if (!m_root)
        return QString();
    ExpressionPrinter printer(m_root, m_settings.decimalComma, m_status.constantValue);
    return PrintInfix(printer);
}

ZCalcSymbol* ZCalcExpression::Target() const
{
    return IsAssignmentKind(m_root) ? m_root->first.symbol : nullptr;
}

// --- Dependencies ------------------------------------------------------------------------------

bool ZCalcExpression::CollectDependencies()
{
    FreeSymbolCells(m_dependencies);
    m_dependencies = nullptr;
    if (!m_root)
        return false;
    std::vector<ZCalcSymbol*> referenced;
    CollectReferencedSymbols(m_root, referenced);
    if (m_root->nodeType == ASTKind::Assignment) {
        ZCalcSymbol* target = m_root->first.symbol;
        if (target) {
            target->definition = m_root;
            if (!SameCells(target->list, referenced)) {
                FreeSymbolCells(target->list);
                target->list = CellsOf(referenced);
            }
        }
        return false;
    }
    if (referenced.empty())
        return false;
    m_dependencies = CellsOf(referenced);
    return true;
}

bool ZCalcExpression::HasDependencies() const
{
    if (m_dependencies)
        return true;
    return m_root && m_root->nodeType == ASTKind::Assignment && m_root->first.symbol &&
           m_root->first.symbol->list;
}

void ZCalcExpression::DependencySymbols(ZCalcSymbolList& list) const
{
    const ZCalcSymbolCell* cells = m_dependencies;
    if (!cells && m_root && m_root->nodeType == ASTKind::Assignment && m_root->first.symbol)
        cells = m_root->first.symbol->list;
    for (; cells; cells = cells->next)
        list.Append(cells->symbol);
}

bool ZCalcExpression::RemoveDependency(const ZCalcSymbol* symbol)
{
    for (ZCalcSymbolCell** link = &m_dependencies; *link; link = &(*link)->next) {
        if ((*link)->symbol == symbol) {
            ZCalcSymbolCell* gone = *link;
            *link = gone->next;
            delete gone;
            return true;
        }
    }
    return false;
}

bool ZCalcExpression::AddDependency(ZCalcSymbol* symbol, ZCalcSymbol* other)
{
    if (!symbol || other == symbol)
        return false;
    for (const ZCalcSymbolCell* cell = symbol->list; cell; cell = cell->next) {
        if (cell->symbol == other)
            return true;
    }
    symbol->list = new ZCalcSymbolCell{other, symbol->list};
    return true;
}

// --- Values ------------------------------------------------------------------------------------

void ZCalcExpression::ValueForSingleSource(ZDataValue& value)
{
    const ZCalcSymbolCell* cells = m_dependencies;
    if (m_root && m_root->nodeType == ASTKind::Assignment && m_root->first.symbol)
        cells = m_root->first.symbol->list;
    ZCalcSymbol* measurement = nullptr;
    for (; cells && !measurement; cells = cells->next) {
        if (cells->symbol && cells->symbol->IsMeasurement())
            measurement = cells->symbol;
    }
    if (!measurement)
        return;
    ZCalcGatePass pass(*m_gate);
    measurement->value = RealOrNaN(value);
    if (m_options)
        value = ZDataValue(EvaluateConstantValue());
}

ZCalcFunctionCall* ZCalcExpression::SingleTransformBinding() const
{
    if (!m_singleTransformCall || m_singleTransformCall->nodeType != ASTKind::TransformCall)
        return nullptr;
    return static_cast<ZCalcFunctionCall*>(m_singleTransformCall->first.pointer);
}

void ZCalcExpression::RefreshConstantValue()
{
    ZCalcGatePass pass(*m_gate);
    if (!m_options || !m_root)
        return;
    // The values cached in the tree include those of the symbols being refreshed.
    ASTNodeList nodes;
    CollectAllNodes(m_root, nodes);
    for (ASTNode* node : nodes) {
        if (node->mark == ASTMark::Constant && node->nodeType != ASTKind::Number)
            node->mark = ASTMark::None;
    }
    CacheConstantReferences(*m_options, m_root);
    const double value = EvaluateConstantValue();
    if (!DiffersOrNaN(value, m_status.constantValue))
        return;
    m_status.constantValue = value;
    if (m_root->nodeType == ASTKind::Assignment && m_root->first.symbol)
        m_root->first.symbol->value = value;
}

void ZCalcExpression::ClearCheckMarks()
{
    ZCalcGatePass pass(*m_gate);
    ZCalcChecker().ClearMarks(m_root, true);
    if (m_options && m_root)
        CacheConstantReferences(*m_options, m_root);
}

bool ZCalcExpression::CopyUnitFrom(const QUuid& sourceId)
{
    return CopySourceUnit(sourceId, m_calculatedSource);
}

void ZCalcExpression::MarkReferenceInvalid(ZCalcSymbol* symbol, bool keep)
{
    m_status.statusCode = ZCalcStatus::UndefinedName;
    m_status.expressionClass = 0;
    if (symbol && symbol->scopeId == 4) {
        m_status.statusCode = ZCalcStatus::NoSymbol;
        MarkReferencesTo(m_root, symbol, ASTMark::Error, !keep);
    } else {
        MarkReferencesTo(m_root, symbol, ASTMark::Flagged, false);
    }
}

bool ZCalcExpression::ApplySettings(const ZCalcExpressionSettings& settings, bool notify,
                                    bool* degreesAffected, bool* valueChanged)
{
    bool affected = false;
    bool changedValue = false;
    bool result = false;
    if (settings.useDegrees != m_settings.useDegrees) {
        m_settings.useDegrees = settings.useDegrees;
        if (m_status.flags & 0x8u) {
            affected = true;
            result = true;
            ZCalcGatePass pass(*m_gate);
            ClearEvaluationCache(Options(), m_root);
            if (m_options)
                *m_options = settings.useDegrees ? 1 : 0;
            const bool constant =
                (m_status.dataKinds & 0xFFu) == 0 && (m_status.flags & 0x102u) == 0;
            if (constant && m_options && m_root) {
                const double value = EvaluateConstantValue();
                if (DiffersOrNaN(value, m_status.constantValue)) {
                    m_status.constantValue = value;
                    changedValue = true;
                }
            }
        }
    }
    if (settings.usesTM != m_settings.usesTM) {
        m_settings.usesTM = settings.usesTM;
        result = true;
    }
    for (const auto& internal : m_internalExpressions) {
        internal->SetDegrees(m_settings.useDegrees);
        if (internal->changedEvent.Count() != 0) {
            ZCalculationSupport::ZExpressionChangedEventArgs args(
                ZCalculationSupport::ZExpressionChangedEventArgs::kSettingsApplied, affected,
                notify);
            internal->changedEvent.Raise(internal.get(), args);
        }
    }
    if (degreesAffected)
        *degreesAffected = affected;
    if (valueChanged)
        *valueChanged = changedValue;
    return result;
}

// --- Classes -----------------------------------------------------------------------------------

int ZCalcExpression::ResultClass() const
{
    const uint32_t flags = m_status.flags;
    const uint32_t kinds = m_status.dataKinds;
    if ((kinds & 0xFFu) == 0)
        return 4;
    if (flags & 0x2u)
        return 7;
    if ((kinds & 0xFFu) == 9 && (kinds & 0x180000u) == 0x80000u)
        return 3;
    if (flags & 0x40u)
        return 1;
    if (kinds & 0x800000u)
        return (flags & 0x400000u) && (kinds & 0x8e0000u) != 0x800000u ? 10 : 2;
    return (kinds & 0x40000u) ? 7 : 10;
}

int ZCalcExpression::SourceClass(bool fromSource) const
{
    if (m_status.expressionClass != 0 || !fromSource || !m_calculatedSource)
        return m_status.expressionClass;
    const bool assignment = m_root && m_root->nodeType == ASTKind::Assignment;
    bool modelRange = false;
    if (!IsMeasurementSource(m_calculatedSource, &modelRange))
        return assignment ? 4 : 1;
    if (modelRange)
        return assignment ? 6 : 3;
    return assignment ? 5 : 2;
}

bool ZCalcExpression::IsConstant(bool* valid) const
{
    if (!m_root || (m_status.dataKinds & 0xFFu) != 0 || (m_status.flags & 0x102u) != 0)
        return false;
    if (valid)
        *valid = IsValidStatus(m_status.statusCode);
    return true;
}
