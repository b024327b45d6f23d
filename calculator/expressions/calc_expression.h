// A user expression: its tree, the parser settings it was typed with and the result of its
// analysis. Constant evaluation and the binding of data-set transforms join Analyze with the
// evaluator.
#pragma once

#include "calculator/parser/expression_status.h"
#include "calculator/tree/ast_node.h"

#include <QUuid>

#include <cstdint>

class ZCalcSymbolList;
struct ZCalcSymbolCell;

struct ZCalcExpressionSettings {
    bool useDegrees = false;
    bool decimalComma = false;
    bool usesTM = false;
};

class ZCalcExpression {
public:
    ZCalcExpression(ASTNode* root, const ZCalcExpressionSettings& settings,
                    const ExpressionStatus& status);
    ZCalcExpression(const ZCalcExpression&) = delete;
    ZCalcExpression& operator=(const ZCalcExpression&) = delete;
    ~ZCalcExpression();

    ASTNode* Root() const { return m_root; }
    void SetRoot(ASTNode* root) { m_root = root; }
    const ExpressionStatus& Status() const { return m_status; }
    ExpressionStatus& Status() { return m_status; }
    const ZCalcExpressionSettings& Settings() const { return m_settings; }
    const ASTNodeList& DataReferences() const { return m_dataReferences; }
    const ZCalcSymbolCell* Dependencies() const { return m_dependencies; }
    // The data source the expression stands for, when it stands for one.
    const QUuid& SourceId() const { return m_sourceId; }
    // The data-set function calls bound to transforms by the last analysis.
    int BoundTransformCount() const { return m_boundTransforms; }
    void SetSourceId(const QUuid& id) { m_sourceId = id; }

    // Runs the semantic check and records the symbols the expression depends on (in the
    // assignment's target for an assignment); a valid expression is evaluated once for its
    // constant value. True when that evaluation gave a value.
    bool Analyze(bool allowSourceReferences, bool isolatedTarget,
                 ZCalcSymbolList* undefinedSymbols = nullptr);
    void ApplyStatusFlags(uint32_t flags) { m_status.flags |= flags; }
    // Non-zero: angles in degrees.
    uint8_t EvaluationOptions() const { return m_settings.useDegrees ? 1 : 0; }

    // Expressions alive in the process, for checks that nothing leaks or dies early.
    static int LiveCount();

private:
    ASTNode* m_root;
    ZCalcExpressionSettings m_settings;
    ExpressionStatus m_status;
    ZCalcSymbolCell* m_dependencies = nullptr;
    ASTNodeList m_dataReferences;
    QUuid m_sourceId;
    int m_boundTransforms = 0;
};
