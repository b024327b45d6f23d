// The multi-plot-area coordinates tool's undo history and its stepping from point to point.
#include "graph/tools/multi_plot_area_tool.h"

#include "data/bundles/data_bundle.h"
#include "foundation/data_value.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_owner.h"

#include <cfloat>
#include <cmath>

namespace {

// In pixels: a current point this close to the handle counts as the one the cursor already stands
// on, so rounding can't make a step land on the same point again.
constexpr double kStepPixelTolerance = 1e-9;
// Lets bundles with a point at the same x all pass the choice, so each of them gets its found
// point and snapped flag.
constexpr double kStepChoiceTolerance = 2.220446049250313e-16;

struct StepCandidate {
    ZMultiPlotAreaBundleEntry* entry;
    int index;
};

} // namespace

// --- Stepping --------------------------------------------------------------------------------

bool ZSpanMultiplePlotAreaTool::StepUp(bool shift)
{
    // Nothing moves here; the step itself is in the command's redo, which calls StepForward.
    ZUndoStack::Instance()->Push(new StepUpUndoCommand(this, shift, StepUpText()));
    return true;
}

bool ZSpanMultiplePlotAreaTool::StepDown(bool shift)
{
    ZUndoStack::Instance()->Push(new StepDownUndoCommand(this, shift, StepDownText()));
    return true;
}

void ZSpanMultiplePlotAreaTool::StepForward()
{
    Step(true);
}

void ZSpanMultiplePlotAreaTool::StepBackward()
{
    Step(false);
}

// Each bundle offers its next point past the handle; every offer that improves on the best so
// far moves the handle, which thereby ends on the nearest one. Backward the best starts at the
// smallest positive double, so a point left of the data area is never taken and one exactly at
// its edge is.
void ZSpanMultiplePlotAreaTool::Step(bool forward)
{
    // Measured from the left edge of the data area, as the points read by ReadPixelPoint are, so
    // the two can be compared directly.
    const double handleX = HandleCentre().x() - DataAreaLeft();
    QVector<StepCandidate> candidates;
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        QPointF at;
        int index = entry->currentIndex;
        // The index moves by one at most, so currentIndex has to be a neighbour of the handle.
        // With point 4 at pixel 120, going forward from 120 offers point 5, but from 115 it offers
        // point 4 itself, which still lies ahead. Going backward from 120 offers point 3, from 125
        // point 4.
        if (ReadPixelPoint(*entry, index, at)) {
            if (forward && at.x() <= handleX + kStepPixelTolerance)
                ++index;
            else if (!forward && !(at.x() < handleX - kStepPixelTolerance))
                --index;
        }
        // Added even if no point could be read or the index fell to -1: the choice below passes
        // over such a candidate, but its label still needs a new value in the last loop.
        candidates.append({entry, index});
    }
    double best = forward ? DBL_MAX : DBL_MIN;
    for (const StepCandidate& candidate : candidates) {
        QPointF at;
        if (candidate.index < 0 || !ReadPixelPoint(*candidate.entry, candidate.index, at))
            continue;
        // Forward from 100 with offers at 130, 110 and 120, the handle goes to 130, then to 110,
        // and 120 is passed over.
        if (forward ? at.x() > best + kStepChoiceTolerance : at.x() < best - kStepChoiceTolerance)
            continue;
        ZMultiPlotAreaBundleEntry* entry = candidate.entry;
        const double x = entry->label ? DataAreaLeft() + at.x() : 0.0;
        CentreHandleOn(QPointF(x, HandleCentre().y()));
        UpdateValueFromHandle();
        ZDataValue vx;
        ZDataValue vy;
        // The found x and y are data values, while the label and marker points below are pixels,
        // shifted from the data area's own coordinates by its origin.
        entry->bundle->GetPoint(candidate.index, vx, vy);
        entry->foundIndex = candidate.index;
        entry->foundX = vx.ToDouble();
        entry->foundY = vy.ToDouble();
        entry->labelPoint = entry->markerPoint = at + DataAreaOrigin(*entry);
        entry->currentIndex = candidate.index;
        entry->snapped = true;
        best = at.x();
    }
    // Runs once the handle has settled, so every bundle is asked for its value at the final
    // position. The pixel offset is shared, but each renderer's own x axis turns it into a value,
    // since the axes may be scaled differently.
    for (const StepCandidate& candidate : candidates) {
        ZMultiPlotAreaBundleEntry* entry = candidate.entry;
        ZLinearAxis* axis = entry->renderer ? entry->renderer->GetXAxis() : nullptr;
        const double x = axis ? axis->PixelToValue(HandleCentre().x() - DataAreaLeft()) : 0.0;
        RequestValueAt(entry, x, ZMultiPlotAreaBundleEntry::PlaceAfterStep);
    }
    UpdateLine();
}

void ZSpanMultiplePlotAreaTool::RestartNearestPointSearches()
{
    m_snapped = false;
    // Counts all entries first and takes the invisible ones off in the loop, which start no
    // search: of three entries with one invisible, two remain.
    m_outstandingSearches = m_entries.size();
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (entry->visible)
            StartSearchAtLabel(entry);
        else
            --m_outstandingSearches;
    }
}

// Puts back the snapped flags and the handle position, then requests values there to place the
// labels. The handle is moved inside the loop, so flags that match no present entry leave it where
// it is.
void ZSpanMultiplePlotAreaTool::RestoreDragState(const SnappedFlags& flags, const QPointF& centre)
{
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        // The bundle may have left the plot areas since the flags were recorded, so the key serves
        // only for the lookup.
        ZMultiPlotAreaBundleEntry* entry = Entry(it.key());
        if (!entry)
            continue;
        entry->snapped = it.value();
        // Set before the request, because it decides what the result does: this kind places the
        // label even for an entry restored as snapped.
        entry->pendingKind = ZMultiPlotAreaBundleEntry::PlaceLabel;
        CentreHandleOn(centre);
        ZLinearAxis* axis = entry->renderer ? entry->renderer->GetXAxis() : nullptr;
        const double x = axis ? axis->PixelToValue(HandleCentre().x() - DataAreaLeft()) : 0.0;
        entry->bundle->RequestInterpolation(1, ZDataValue(x), 1);
    }
    // Must follow the loop, as a caller could pass this very map through SnappedFlagsBeforeDrag;
    // the commands pass their own copies.
    m_snappedBeforeDrag.clear();
    UpdateLine();
    ZSmartToolBox* handle = Handle();
    if (!handle)
        return;
    const QString text = m_formatter.FormatValue(OwnValueAt(HandleCentre().x() - DataAreaLeft()));
    handle->SetTextAt(text, 5, 0, Font(), Qt::black);
}

// --- Commands --------------------------------------------------------------------------------

ReleaseMouseUndoCommand::ReleaseMouseUndoCommand(ZSpanMultiplePlotAreaTool* tool,
                                                 const ZSpanMultiplePlotAreaTool::SnappedFlags& before,
                                                 const QPointF& centreBefore, const QString& text)
    : QUndoCommand(text), m_tool(tool), m_before(before), m_centreBefore(centreBefore)
{
}

void ReleaseMouseUndoCommand::redo()
{
    ZSpanMultiplePlotAreaTool* tool = m_tool;
    if (!tool)
        return;
    if (m_firstRedo) {
        // The drag has already moved the handle, so all that is left is to look for points to snap
        // to, which is skipped when the points are far apart.
        if (!tool->PointsFarApart())
            tool->RestartNearestPointSearches();
    } else {
        // The state after the drag is filled in by undo, which has run before any later redo.
        tool->RestoreDragState(m_after, m_centreAfter);
    }
    tool->UpdateFromHandle();
    m_firstRedo = false;
}

void ReleaseMouseUndoCommand::undo()
{
    ZSpanMultiplePlotAreaTool* tool = m_tool;
    if (!tool)
        return;
    // Recorded at undo and not after the first redo, because searches started there may finish
    // later and still change the flags and the handle. It must also precede RestoreDragState,
    // which overwrites both.
    m_after.clear();
    const ZSpanMultiplePlotAreaTool::EntryMap& entries = tool->Entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        m_after.insert(it.key(), it.value()->snapped);
    m_centreAfter = tool->HandleCentre();
    tool->RestoreDragState(m_before, m_centreBefore);
}

StepUpUndoCommand::StepUpUndoCommand(ZSpanMultiplePlotAreaTool* tool, bool shift,
                                     const QString& text)
    : QUndoCommand(text), m_tool(tool), m_shift(shift)
{
}

void StepUpUndoCommand::redo()
{
    if (ZSpanMultiplePlotAreaTool* tool = m_tool)
        tool->StepForward();
}

void StepUpUndoCommand::undo()
{
    if (ZSpanMultiplePlotAreaTool* tool = m_tool)
        tool->StepBackward();
}

StepDownUndoCommand::StepDownUndoCommand(ZSpanMultiplePlotAreaTool* tool, bool shift,
                                         const QString& text)
    : QUndoCommand(text), m_tool(tool), m_shift(shift)
{
}

void StepDownUndoCommand::redo()
{
    if (ZSpanMultiplePlotAreaTool* tool = m_tool)
        tool->StepBackward();
}

void StepDownUndoCommand::undo()
{
    if (ZSpanMultiplePlotAreaTool* tool = m_tool)
        tool->StepForward();
}

// The owner is held as a plain pointer and has to outlive the use of the command; the plot areas
// are read only in the first redo.
CreateMulitPlotAreaCoordinatesToolUndoCmd::CreateMulitPlotAreaCoordinatesToolUndoCmd(
    ISmartToolOwner* owner, const QList<ZPlotArea*>& plotAreas)
    : m_owner(owner), m_plotAreas(plotAreas)
{
}

CreateMulitPlotAreaCoordinatesToolUndoCmd::~CreateMulitPlotAreaCoordinatesToolUndoCmd()
{
    ZSpanMultiplePlotAreaTool* tool = m_tool;
    // Undo clears the parent, so a tool without one stands undone and belongs to this command. One
    // with a parent is left alone.
    if (tool && !tool->parentItem())
        delete tool;
}

void CreateMulitPlotAreaCoordinatesToolUndoCmd::redo()
{
    if (m_firstRedo) {
        // Cleared before the attempt, so a failed creation is not repeated: later redos find no
        // tool and return.
        m_firstRedo = false;
        QList<QVariant> arguments;
        // A void pointer carries no type, so the factory has to cast each argument back to exactly
        // ZPlotArea*.
        for (ZPlotArea* plotArea : m_plotAreas)
            arguments.append(QVariant::fromValue(static_cast<void*>(plotArea)));
        ZGraphTool* made = m_owner ? m_owner->CreateToolWithArguments(
                                         ZSpanMultiplePlotAreaTool::CreationCode, arguments)
                                   : nullptr;
        m_tool = dynamic_cast<ZSpanMultiplePlotAreaTool*>(made);
        ZSpanMultiplePlotAreaTool* tool = m_tool;
        if (!tool)
            return;
        // Connected only on creation, since later redos bring back the same tool object.
        if (auto* registry = dynamic_cast<ZSmartToolOwner*>(m_owner)) {
            tool->ToolFocusChanged.AddDelegate(registry, &ZSmartToolOwner::OnToolFocusChanged);
            tool->DeleteRequested.AddDelegate(registry, &ZSmartToolOwner::OnToolDeleteRequested);
        }
        tool->SetFont(m_owner->GetFont());
        // Kept because undo clears the tool's parent and a later redo has to set it again.
        m_parentWidget = tool->parentWidget();
    } else {
        ZSpanMultiplePlotAreaTool* tool = m_tool;
        if (!tool || !m_owner)
            return;
        m_owner->AddTool(tool);
        m_owner->SetContext(tool);
        tool->Show();
        tool->setParentItem(m_parentWidget);
    }
    if (ZSpanMultiplePlotAreaTool* tool = m_tool)
        tool->FocusHandle();
}

void CreateMulitPlotAreaCoordinatesToolUndoCmd::undo()
{
    ZSpanMultiplePlotAreaTool* tool = m_tool;
    if (!m_owner || !tool)
        return;
    tool->Hide();
    m_owner->RemoveTool(tool);
    // Without a parent the tool is no longer deleted along with the widget, and the destructor can
    // tell that it stands undone.
    tool->setParentItem(nullptr);
}
