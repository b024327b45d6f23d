// What the plot area asks of each of its render sets beyond the set's own editing: activating a
// renderer, the curve-fit choices and the independent measurement.
#include "foundation/undo/undo_stack.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/render_set_commands.h"
#include "graph/framework/render/two_dimension_data_render.h"

void ZRenderSet::ActivateRenderer(ZTwoDimensionDataRender* renderer, bool select, bool control,
                                  bool shift)
{
    if (renderer)
        RequestRendererSelection(renderer, select, control, shift);
}

void ZRenderSet::SetCurveFitSelection(const ZCheckList& selection)
{
    m_curveFitSelection = selection;
    SetShowCurveFits(m_renderers, selection.enabled);
}

void ZRenderSet::AddIndependentMeasurement(const ZDataToken& token, bool undoable)
{
    if (!undoable) {
        SetIndependentMeasurement(token, true);
        return;
    }
    ZUndoStack::Instance()->Push(new ZRedoUndoRenderSetIndependentMeasurementChange(
        this, token, ZDataToken(), DataSourceName(token)));
}

void ZRenderSet::ReplaceIndependentMeasurement(const ZDataToken& to, const ZDataToken& from)
{
    UserRequestIndependentMeasurementChange(to, from);
}
