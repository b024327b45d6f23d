// The data-set function transforms: the point history, the run checks of the whole-data and
// history families, and the making of a function's transform by its family. The transforms
// themselves sit in a file per family.
#include "calculator/evaluation/transforms.h"

#include "calculator/evaluation/transform_families.h"

#include <algorithm>

// --- History ------------------------------------------------------------------------------------

void ZCalcPointHistory::MoveToFront()
{
    m_entries.erase(m_entries.begin(), m_entries.begin() + m_first);
    m_first = 0;
}

void ZCalcPointHistory::PushGrow(const ZCalcPoint& point)
{
    Append(point.x, point.y, point.x);
    m_span = Length();
}

void ZCalcPointHistory::EraseFront(int index)
{
    m_first += std::clamp(index, 0, Length());
}

void ZCalcPointHistory::SetSpan(int span)
{
    Clear();
    m_span = span;
}

// --- Families -----------------------------------------------------------------------------------

bool ZCalcFunctionTransformWD::RestartRowFor(int row, int* restartRow) const
{
    if (m_nextRow < 1 || row >= m_nextRow)
        return false;
    *restartRow = 0;
    return true;
}

int ZCalcFunctionTransformWD::Evaluate(int row, const ZCalcPoint& in, ZCalcPoint& out)
{
    if (row == 0)
        Reset();
    else if (row != m_nextRow)
        return ZCalcTransformStatus::RowsOutOfOrder;
    m_nextRow = row + 1;
    return Accept(in, out);
}

ZCalcFunctionTransformWHP::ZCalcFunctionTransformWHP(int32_t functionId, int span)
    : ZCalcFunctionBaseTransform(functionId), m_span(span)
{
    m_history.SetSpan(span);
}

int ZCalcFunctionTransformWHP::EvaluateWithIndependent(int row, const ZDataValue& x,
                                                       const ZCalcPoint& in, ZCalcPoint& out)
{
    if (!CheckRow(row))
        return ZCalcTransformStatus::RowsOutOfOrder;
    return AcceptWithIndependent(x, in, out);
}

int ZCalcFunctionTransformWHP::Evaluate(int row, const ZCalcPoint& in, ZCalcPoint& out)
{
    if (!CheckRow(row))
        return ZCalcTransformStatus::RowsOutOfOrder;
    return Accept(in, out);
}

int ZCalcFunctionTransformWHP::AcceptWithIndependent(const ZDataValue& x, const ZCalcPoint& in,
                                                     ZCalcPoint& out)
{
    (void)x;
    return Accept(in, out);
}

void ZCalcFunctionTransformWHP::Reset()
{
    m_history.SetSpan(m_span);
}

// --- Making a function's transform ----------------------------------------------------------------

std::unique_ptr<ZCalcFunctionBaseTransform> MakeTransform(int32_t functionId,
                                                          const double* parameters, int count)
{
    const ZCalcTransforms::Parameters constants(parameters, count);
    if (auto transform = ZCalcTransforms::MakePointTransform(functionId, constants))
        return transform;
    if (auto transform = ZCalcTransforms::MakeWholeDataTransform(functionId, constants))
        return transform;
    return ZCalcTransforms::MakeHistoryTransform(functionId, constants);
}
