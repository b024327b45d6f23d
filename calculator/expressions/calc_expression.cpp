// User expressions: ownership of the tree and the analysis that classifies it.
#include "calculator/expressions/calc_expression.h"

#include "calculator/evaluation/evaluator.h"
#include "calculator/evaluation/function_call.h"
#include "calculator/language/semantic_check.h"
#include "calculator/language/symbol_table.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<int> g_liveExpressions{0};

} // namespace

int ZCalcExpression::LiveCount()
{
    return g_liveExpressions.load();
}

ZCalcExpression::ZCalcExpression(ASTNode* root, const ZCalcExpressionSettings& settings,
                                 const ExpressionStatus& status)
    : m_root(root), m_settings(settings), m_status(status)
{
    ++g_liveExpressions;
}

ZCalcExpression::~ZCalcExpression()
{
    --g_liveExpressions;
    FreeSymbolCells(m_dependencies);
    DeleteTree(m_root);
}

bool ZCalcExpression::Analyze(bool allowSourceReferences, bool isolatedTarget,
                              ZCalcSymbolList* undefinedSymbols)
{
    // A tree analysed again is bound afresh.
    RestoreCalls(m_root);
    if (m_root)
        m_root->mark = ASTMark::None;
    ZCalcChecker checker;
    checker.allowSourceReferences = allowSourceReferences;
    checker.isolatedTarget = isolatedTarget;
    ASTNodeList dataSetCalls;
    checker.Analyse(m_root, &m_dataReferences, &dataSetCalls, nullptr, undefinedSymbols);
    const uint32_t keptFlags = m_status.flags & 0x1000080u;
    checker.ExportStatus(m_status);
    m_status.flags |= keptFlags;
    m_status.constantValue = 0.0;

    std::vector<ZCalcSymbol*> referenced;
    const bool assignment = m_root && m_root->nodeType == ASTKind::Assignment;
    CollectReferencedSymbols(assignment ? m_root->second.node : m_root, referenced);
    ZCalcSymbolCell* cells = nullptr;
    for (auto it = referenced.rbegin(); it != referenced.rend(); ++it)
        cells = new ZCalcSymbolCell{*it, cells};
    if (assignment && m_root->first.symbol) {
        ZCalcSymbol* target = m_root->first.symbol;
        FreeSymbolCells(target->list);
        target->list = cells;
    } else {
        FreeSymbolCells(m_dependencies);
        m_dependencies = cells;
    }
    if (!IsValidStatus(m_status.statusCode) || !m_root)
        return false;
    m_boundTransforms = BindTransforms(dataSetCalls);
    if (m_status.statusCode != ZCalcStatus::Ok)
        return false;
    const ZCalcEvaluationResult result = EvaluateConstant(EvaluationOptions(), m_root);
    m_status.constantValue = result.result.ToDouble();
    return result.status == ZCalcEvaluationStatus::Ok;
}
