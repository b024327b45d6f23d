// The binding of a data-set function call and the defaults of the transform base.
#include "calculator/evaluation/function_call.h"

#include "calculator/language/symbol_table.h"

bool ZCalcFunctionBaseTransform::PerDataSet(const QUuid& dataSetId) const
{
    (void)dataSetId;
    return IsWholeData() || IsHistory();
}

bool ZCalcFunctionBaseTransform::EvaluatesSeries(int value) const
{
    (void)value;
    return false;
}

bool ZCalcFunctionBaseTransform::RestartRowFor(int row, int* restartRow) const
{
    (void)row, (void)restartRow;
    return false;
}

int ZCalcFunctionBaseTransform::EvaluateSeries(uint8_t options, ASTNode* dataNode,
                                               ZCalcEvaluationContext* context,
                                               const ZCalcPoint& in, ZCalcPoint& out)
{
    (void)options, (void)dataNode, (void)context, (void)in, (void)out;
    return ZCalcTransformStatus::NoOutput;
}

int ZCalcFunctionBaseTransform::EvaluateWithIndependent(int row, const ZDataValue& x,
                                                        const ZCalcPoint& in, ZCalcPoint& out)
{
    (void)x;
    return Evaluate(row, in, out);
}

ZCalcFunctionCall::ZCalcFunctionCall(ZCalcSymbol* function, ASTNode* dataArgument,
                                     ASTNode* independentArgument,
                                     std::unique_ptr<ZCalcFunctionBaseTransform> transform)
    : m_function(function),
      m_dataArgument(dataArgument),
      m_independentArgument(independentArgument),
      m_transform(std::move(transform))
{
}

ZCalcFunctionCall::~ZCalcFunctionCall() = default;

std::string ZCalcFunctionCall::FunctionName() const
{
    return m_function ? m_function->name : std::string();
}

int32_t ZCalcFunctionCall::FunctionId() const
{
    return m_function ? m_function->functionId : -2;
}

uint16_t ZCalcFunctionCall::FunctionLanguageId() const
{
    return m_function ? m_function->languageId : 0;
}

ZCalcFunctionBaseTransform* ZCalcFunctionCall::TransformFor(const QUuid& dataSetId)
{
    if (!m_transform)
        return nullptr;
    if (dataSetId.isNull() || !m_transform->PerDataSet(dataSetId))
        return m_transform.get();
    std::unique_ptr<ZCalcFunctionBaseTransform>& clone = m_clones[dataSetId];
    if (!clone)
        clone = m_transform->Clone();
    return clone.get();
}

int ZCalcFunctionCall::EvaluatePoint(const QUuid& dataSetId, int row, const ZCalcPoint& in,
                                     ZCalcPoint& out)
{
    ZCalcFunctionBaseTransform* transform = TransformFor(dataSetId);
    return transform ? transform->Evaluate(row, in, out) : ZCalcTransformStatus::NoTransform;
}

int ZCalcFunctionCall::EvaluateWithIndependent(const QUuid& dataSetId, int row,
                                               const ZDataValue& x, const ZCalcPoint& in,
                                               ZCalcPoint& out)
{
    ZCalcFunctionBaseTransform* transform = TransformFor(dataSetId);
    return transform ? transform->EvaluateWithIndependent(row, x, in, out)
                     : ZCalcTransformStatus::NoTransform;
}

int ZCalcFunctionCall::EvaluateSeries(const QUuid& dataSetId, uint8_t options,
                                      ZCalcEvaluationContext* context, const ZCalcPoint& in,
                                      ZCalcPoint& out)
{
    ZCalcFunctionBaseTransform* transform = TransformFor(dataSetId);
    return transform ? transform->EvaluateSeries(options, m_dataArgument, context, in, out)
                     : ZCalcTransformStatus::NoTransform;
}

bool ZCalcFunctionCall::NeedsIndependent() const
{
    return m_transform && m_transform->NeedsIndependent();
}

bool ZCalcFunctionCall::EvaluatesSeries() const
{
    return m_transform && m_transform->EvaluatesSeries(0);
}

bool ZCalcFunctionCall::KeepsRows() const
{
    return !m_transform || m_transform->KeepsRows();
}

bool ZCalcFunctionCall::RestartRowFor(const QUuid& dataSetId, int row, int* restartRow)
{
    ZCalcFunctionBaseTransform* transform = TransformFor(dataSetId);
    return transform && transform->RestartRowFor(row, restartRow);
}
