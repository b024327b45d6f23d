// Showing, hiding, locking and unlocking one data set on a render set, and the changes the plot
// area makes to every active renderer at once (offsets, smoothing, area under the curve,
// statistics), each as undoable property commands.
#include "graph/framework/render/render_set.h"

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/basic_property_commands.h"
#include "graph/framework/render/render_set_commands.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <memory>
#include <vector>

namespace {

using CollectedCommands = std::vector<std::unique_ptr<QUndoCommand>>;

// Collected commands go on the undo stack in order, or are carried out once and dropped.
void PushOrExecute(CollectedCommands& commands, bool undoable)
{
    for (std::unique_ptr<QUndoCommand>& command : commands) {
        if (undoable) {
            ZUndoStack::Instance()->Push(command.release());
        } else {
            command->redo();
            command.reset();
        }
    }
    commands.clear();
}

void PushOrExecute(QUndoCommand* command, bool undoable)
{
    CollectedCommands single;
    single.emplace_back(command);
    PushOrExecute(single, undoable);
}

} // namespace

void ZRenderSet::ShowDataSet(const ZAvailableDataSetListItem& item, bool show, bool undoable)
{
    if (!show) {
        for (ZTwoDimensionDataRender* renderer : Renderers(m_renderers)) {
            if (!renderer->ShowRenderer || DataSetNameOf(renderer->GetDataToken()) != item.name)
                continue;
            ZUndoStack* stack = ZUndoStack::Instance();
            if (renderer->LockRenderer) {
                stack->BeginMacro(
                    renderer->GetPropertyName(ZDataRenderBasicProperties::ShowRendererId));
                stack->Push(new ZRedoUndoBasicPropertyChange(
                    renderer, ZDataRenderBasicProperties::LockRendererId, false));
                stack->Push(new ZRedoUndoRendererVisibilityChange(renderer, false));
                stack->EndMacro();
            } else {
                stack->Push(new ZRedoUndoRendererVisibilityChange(renderer, false));
            }
        }
        return;
    }

    CollectedCommands commands;
    for (const ZDataToken& input : QList<ZDataToken>(m_inputTokens)) {
        if (ZTwoDimensionDataRender* renderer = FindRendererForDataSet(input, item)) {
            commands.emplace_back(new ZRedoUndoBasicPropertyChange(
                renderer, ZDataRenderBasicProperties::ShowRendererId, true));
        } else if (ZTwoDimensionDataRender* added = AddRendererForDataSetItem(input, item)) {
            commands.emplace_back(new ZRedoUndoRendererVisibilityChange(added, true));
        }
    }
    if (m_plotArea && BehaviorWhenNewDataSetAdded() == 1) {
        for (ZTwoDimensionDataRender* renderer : m_renderers) {
            if (renderer->ShowRenderer && !renderer->LockRenderer &&
                DataSetNameOf(renderer->GetDataToken()) != item.name)
                commands.emplace_back(new ZRedoUndoRendererVisibilityChange(renderer, false));
        }
    }
    PushOrExecute(commands, undoable);
    PushScaleRestoration();
    if (AutoScalesNewData() && m_rendererAggregator)
        SetAggregatorMode(2);
}

void ZRenderSet::LockDataSet(const ZAvailableDataSetListItem& item, bool lock, bool undoable)
{
    if (!lock) {
        for (ZTwoDimensionDataRender* renderer : Renderers(m_renderers)) {
            if (renderer->ShowRenderer && DataSetNameOf(renderer->GetDataToken()) == item.name)
                ZUndoStack::Instance()->Push(new ZRedoUndoBasicPropertyChange(
                    renderer, ZDataRenderBasicProperties::LockRendererId, false));
        }
        return;
    }

    CollectedCommands commands;
    for (const ZDataToken& input : QList<ZDataToken>(m_inputTokens)) {
        ZTwoDimensionDataRender* renderer = FindRendererForDataSet(input, item);
        if (!renderer)
            renderer = AddRendererForDataSetItem(input, item);
        if (renderer)
            commands.emplace_back(new ZRedoUndoBasicPropertyChange(
                renderer, ZDataRenderBasicProperties::LockRendererId, true));
    }
    PushOrExecute(commands, undoable);
    PushScaleRestoration();
    if (AutoScalesNewData() && m_rendererAggregator)
        SetAggregatorMode(2);
}

ZTwoDimensionDataRender*
ZRenderSet::AddRendererForDataSetItem(const ZDataToken& input,
                                      const ZAvailableDataSetListItem& item)
{
    const int unit = m_dependentAxis ? m_dependentAxis->GetAdapterUnitType() : 0;
    const ZDataToken token =
        GraphDataServices().GetDataSetTokenByName(input.EUID(), item.name, unit);
    if (token.EUID().isNull() || IsWholeMeasurement(token))
        return nullptr;
    return AddRendererForToken(token, false);
}

void ZRenderSet::PushScaleRestoration()
{
    ZUndoStack::Instance()->Push(new ZRenderSetRedoUndoAddOrRemoveRenderer(
        this, ZDataToken(), QStringLiteral("Scale Value Restoration")));
}

void ZRenderSet::SetMatchingRenderersVisibility(const ZDataToken& token, bool visible,
                                                bool undoable)
{
    CollectedCommands commands;
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (renderer->ShowRenderer && !renderer->LockRenderer &&
            TokenMatches(renderer->GetDataToken(), token))
            commands.emplace_back(new ZRedoUndoRendererVisibilityChange(renderer, visible));
    }
    PushOrExecute(commands, undoable);
}

double ZRenderSet::OffsetFor(unsigned mode, double amount, double current,
                             const ZLinearAxis* axis) const
{
    const double step = axis->GetMinorDivisionSize();
    switch (mode) {
    case 0:
        return 0.0;
    case 1:
        return amount;
    case 2:
        return current + amount * step;
    case 3:
        return current - amount * step;
    default:
        return current;
    }
}

void ZRenderSet::OffsetActiveRenderers(unsigned which, unsigned mode, double amount)
{
    ZLinearAxis* dependentAxis = m_dependentAxis.data();
    ZLinearAxis* independentAxis = GetIndependentAxis();
    if (!dependentAxis || !independentAxis)
        return;
    for (ZTwoDimensionDataRender* renderer : Renderers(m_renderers)) {
        if (!renderer->Active)
            continue;
        if (which == 0 || which == 1)
            ZUndoStack::Instance()->Push(new ZRedoUndoBasicPropertyChange(
                renderer, ZDataRenderBasicProperties::DependentOffsetId,
                OffsetFor(mode, amount, renderer->DependentOffset, dependentAxis)));
        if (which == 0 || which == 2)
            ZUndoStack::Instance()->Push(new ZRedoUndoBasicPropertyChange(
                renderer, ZDataRenderBasicProperties::IndependentOffsetId,
                OffsetFor(mode, amount, renderer->IndependentOffset, independentAxis)));
    }
}

void ZRenderSet::SetActiveRenderersDependentOffset(double offset)
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (!renderer->Active)
            continue;
        renderer->DependentOffset = offset;
        renderer->OnDependentOffsetChanged();
    }
}

void ZRenderSet::SetActiveRenderersIndependentOffset(double offset)
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (!renderer->Active)
            continue;
        renderer->IndependentOffset = offset;
        renderer->OnIndependentOffsetChanged();
    }
}

void ZRenderSet::SetActiveRenderersSmoothingPointCount(int count)
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (!renderer->Active)
            continue;
        renderer->DataSmoothingSpan = count;
        renderer->OnDataSmoothingSpanChanged();
    }
}

void ZRenderSet::ChangeActiveRenderersSmoothingPointCount(int count)
{
    for (ZTwoDimensionDataRender* renderer : Renderers(m_renderers)) {
        if (renderer->Active)
            ZUndoStack::Instance()->Push(new ZRedoUndoBasicPropertyChange(
                renderer, ZDataRenderBasicProperties::DataSmoothingSpanId, count));
    }
}

void ZRenderSet::ChangeActiveRenderersAreaUnderCurve(bool show)
{
    for (ZTwoDimensionDataRender* renderer : Renderers(m_renderers)) {
        if (renderer->Active)
            ZUndoStack::Instance()->Push(new ZRedoUndoBasicPropertyChange(
                renderer, ZDataRenderBasicProperties::ShowAreaUnderCurveId, show));
    }
}

void ZRenderSet::ChangeActiveRenderersStatistics(int showSelected, const QVector<int>& codes,
                                                 bool undoable)
{
    const bool minimum = codes.contains(0);
    const bool maximum = codes.contains(1);
    const bool mean = codes.contains(2);
    const bool deviation = codes.contains(3);
    for (ZTwoDimensionDataRender* renderer : Renderers(m_renderers)) {
        if (!renderer->Active)
            continue;
        PushOrExecute(new ZRedoUndoDataPropertiesStatisticsChange(
                          renderer, showSelected != 0, minimum, maximum, mean, deviation),
                      undoable);
    }
}
