// The plot area's undo commands.
#include "graph/framework/plotarea/plot_area_commands.h"

#include "data/bundles/data_bundle.h"
#include "datasheets/datasheet_strings.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/axis/undo_linear_axis_change.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/render/render_set.h"

namespace {

// A token counts as null only when its EUID and its data set ID are both null; one that carries
// either of them is taken as a real measurement.
bool IsNullToken(const ZDataToken& token)
{
    return token.EUID().isNull() && token.DataSetID().isNull();
}

} // namespace

// --- Axis creation, deletion and move ----------------------------------------------------------

UndoLinearAxisCreation::UndoLinearAxisCreation(ZPlotArea* plotArea, ZLinearAxis* axis,
                                               const ZAxisUsage& usage)
    : m_plotArea(plotArea), m_axis(axis), m_usage(usage)
{
    // The command text is worded by the plot area, so a command made without one keeps an empty
    // text, and its redo and undo do nothing.
    if (plotArea)
        setText(plotArea->LinearAxisCreationText());
}

// QUndoStack::push calls redo at once, so the axis is attached by the push and not by the
// constructor. Both pointers are QPointers, which turn null if the plot area or the axis is
// destroyed while the command waits on the stack.
void UndoLinearAxisCreation::redo()
{
    if (!m_plotArea || !m_axis)
        return;
    m_plotArea->AttachDependentAxis(m_axis, m_usage);
    m_detached = false;
}

void UndoLinearAxisCreation::undo()
{
    if (!m_plotArea || !m_axis)
        return;
    // The slot is looked up from the axis itself instead of being read from m_usage, so undo takes
    // out the right axis even if it no longer sits in the slot it was given.
    m_plotArea->DetachDependentAxis(m_plotArea->FindAxisUsage(m_axis));
    m_detached = true;
}

UndoLinearAxisDelete::UndoLinearAxisDelete(ZPlotArea* plotArea, const ZAxisUsage& usage)
    : m_plotArea(plotArea), m_usage(usage)
{
    if (plotArea)
        setText(plotArea->LinearAxisDeletionText());
}

void UndoLinearAxisDelete::redo()
{
    if (!m_plotArea)
        return;
    // The axis is known only from here on: detaching returns it, and the command keeps it so that
    // undo can put the same object back. It is hidden, not deleted, so its own state survives the
    // deletion.
    m_axis = m_plotArea->DetachDependentAxis(m_usage);
    if (m_axis)
        m_axis->setVisible(false);
    m_detached = true;
}

void UndoLinearAxisDelete::undo()
{
    if (!m_plotArea || !m_axis)
        return;
    // This mirrors redo: the axis returns to the slot it was deleted from and is shown again. If
    // the axis has been destroyed meanwhile, the check above leaves the plot area untouched.
    m_plotArea->AttachDependentAxis(m_axis, m_usage);
    m_axis->setVisible(true);
    m_detached = false;
}

UndoLinearAxisMove::UndoLinearAxisMove(ZPlotArea* plotArea, const ZAxisUsage& from,
                                       const ZAxisUsage& to)
    : m_plotArea(plotArea), m_from(from), m_to(to), m_landed(to)
{
    if (plotArea)
        setText(plotArea->LinearAxisMoveText());
}

void UndoLinearAxisMove::redo()
{
    if (!m_plotArea)
        return;
    // The axis must be fetched before the move, while m_from still names it. Later redos reuse the
    // pointer as long as the axis lives.
    if (!m_axis)
        m_axis = m_plotArea->GetAxisOfUsage(m_from);
    m_plotArea->MoveAxis(m_from, m_to);
    // Undo needs the real slot. For example, a move from the other column to slot 5 of a column
    // holding two axes appends, so the axis lands in slot 2 and undo must start from there.
    if (m_axis)
        m_landed = m_plotArea->FindAxisUsage(m_axis);
}

void UndoLinearAxisMove::undo()
{
    if (m_plotArea)
        m_plotArea->MoveAxis(m_landed, m_from);
}

// --- The independent measurement, its unit and its adapter -------------------------------------

ZRedoUndoIndependentMeasurementChange::ZRedoUndoIndependentMeasurementChange(
    ZPlotArea* plotArea, const ZDataToken& newToken, const ZDataToken& oldToken)
    : m_plotArea(plotArea), m_oldToken(oldToken), m_newToken(newToken)
{
    if (!plotArea)
        return;
    ZLinearAxis* axis = plotArea->GetIndependentAxis();
    // The current token has to be read here, since the first redo replaces it. Without an
    // independent axis or a bundle, the old token stays a default one.
    if (IsNullToken(oldToken)) {
        m_oldToken = ZDataToken();
        if (axis && axis->GetDataBundle())
            m_oldToken = plotArea->GetIndependentToken();
    }
    m_oldName = plotArea->GetIndependentSourceName();
    // Passing both names in a single arg call fills both places in one pass, so a percent sign
    // followed by a digit in the old name is not mistaken for a place marker.
    setText(plotArea->ChangeIndependentAxisTextAlternate().arg(m_oldName,
                                                               DataSourceNameOfToken(newToken)));
    if (axis) {
        m_scale = axis->ScaleState();
        m_scaleSaved = true;
    }
}

void ZRedoUndoIndependentMeasurementChange::redo()
{
    if (m_plotArea)
        m_plotArea->SetIndependentMeasurement(m_newToken);
}

void ZRedoUndoIndependentMeasurementChange::undo()
{
    if (!m_plotArea)
        return;
    // The measurement goes back first and the saved scale last, so that whatever range the
    // measurement change leaves on the axis is overwritten by the one the user had.
    m_plotArea->SetIndependentMeasurement(m_oldToken);
    if (ZLinearAxis* axis = m_plotArea->GetIndependentAxis(); axis && m_scaleSaved)
        axis->SetScaleState(m_scale);
}

ZRedoUndoPlotAreaUnitOfMeasureChange::ZRedoUndoPlotAreaUnitOfMeasureChange(
    ZPlotArea* plotArea, int newUnit, const QString& newUnitName)
    : m_plotArea(plotArea), m_newUnit(newUnit), m_newUnitName(newUnitName)
{
    if (!plotArea)
        return;
    // Input 0 of the bundle supplies the old unit. With no axis or no bundle, m_oldUnit keeps its
    // initial 0, and the name below is looked up for that value.
    ZLinearAxis* axis = plotArea->GetIndependentAxis();
    if (axis && axis->GetDataBundle())
        m_oldUnit = axis->GetDataBundle()->GetInputUnit(0);
    m_oldUnitName = ZDatasheetStrings::Instance().UnitName(m_oldUnit);
    if (axis) {
        m_scale = axis->ScaleState();
        m_scaleSaved = true;
    }
    setText(plotArea->ChangeIndependentUnitText().arg(plotArea->GetIndependentSourceName(),
                                                      m_oldUnitName, m_newUnitName));
}

// Redo and undo share this path and differ only in the unit. It uses m_plotArea unchecked, so
// callers must test it first. The owner is told last, when the render sets and the axis already
// have the unit.
void ZRedoUndoPlotAreaUnitOfMeasureChange::Apply(int unit)
{
    m_plotArea->ApplyUnitToRenderSets(unit);
    if (ZLinearAxis* axis = m_plotArea->GetIndependentAxis())
        axis->ApplyUnit(unit);
    if (IPlotAreaOwner* owner = m_plotArea->GetOwner())
        owner->OnIndependentUnitChanged(m_plotArea, unit);
}

void ZRedoUndoPlotAreaUnitOfMeasureChange::redo()
{
    if (m_plotArea)
        Apply(m_newUnit);
}

void ZRedoUndoPlotAreaUnitOfMeasureChange::undo()
{
    if (!m_plotArea)
        return;
    // Applying the old unit comes before restoring the scale, for otherwise the unit change could
    // alter the range just put back.
    Apply(m_oldUnit);
    if (ZLinearAxis* axis = m_plotArea->GetIndependentAxis(); axis && m_scaleSaved)
        axis->SetScaleState(m_scale);
}

ZRedoUndoPlotAreaAdapterChange::ZRedoUndoPlotAreaAdapterChange(ZPlotArea* plotArea,
                                                               const AdapterChangeRequest& adapter)
    : m_plotArea(plotArea), m_new(adapter)
{
    setText(QStringLiteral("!Adapter Change!"));
    ZLinearAxis* axis = plotArea ? plotArea->GetIndependentAxis() : nullptr;
    ZData::IDataBundle* bundle = axis ? axis->GetDataBundle() : nullptr;
    if (!bundle)
        return;
    AdapterChangeRequest current;
    // The input asked depends on the axis direction: 0 for a horizontal axis, 1 otherwise. The
    // present option of the same adapter type is read before anything changes, and the inverse
    // request built from it is what undo applies.
    bundle->GetInputAdapterOption(axis->IsHorizontal() ? 0 : 1, adapter.adapterType, current);
    m_old = AdapterChangeRequest::InverseRequest(adapter, current);
}

void ZRedoUndoPlotAreaAdapterChange::Apply(const AdapterChangeRequest& adapter)
{
    if (!m_plotArea)
        return;
    // The axis is checked before the render sets are touched, so the adapter is never applied to
    // them without the axis's data source hearing of it.
    ZLinearAxis* axis = m_plotArea->GetIndependentAxis();
    if (!axis)
        return;
    m_plotArea->ApplyAdapterToRenderSets(adapter);
    axis->NotifyDataSource(adapter);
}

void ZRedoUndoPlotAreaAdapterChange::redo()
{
    Apply(m_new);
}

void ZRedoUndoPlotAreaAdapterChange::undo()
{
    Apply(m_old);
}

// --- The wheel zoom ----------------------------------------------------------------------------

ZUndoPlotAreaMouseWheelZoom::ZUndoPlotAreaMouseWheelZoom(ZPlotArea* plotArea,
                                                         bool zoomDependentAxes,
                                                         bool zoomIndependentAxis, double factor,
                                                         const QPointF& position)
    : m_zoomDependentAxes(zoomDependentAxes), m_zoomIndependentAxis(zoomIndependentAxis),
      m_position(position), m_plotArea(plotArea)
{
    if (!plotArea)
        return;
    setText(plotArea->MousewheelZoomText());
    // The position moves from the plot area's coordinates to the data area's: (130, 60) with a
    // data area starting at (50, 20) becomes (80, 40). The zooms below use this shifted point.
    if (ZDataArea* dataArea = plotArea->GetDataArea())
        m_position -= dataArea->geometry().topLeft();

    if (zoomDependentAxes) {
        // Three passes are made on purpose: all dependent axes are zoomed, then one notification
        // is sent through the first change, and only then are the new states captured, so they
        // include anything the notification altered.
        for (ZRenderSet* set : plotArea->RenderSets()) {
            auto* change = new UndoLinearAxisChange(set->GetDependentAxis(), false, false);
            change->ZoomAxisAt(factor, int(m_position.y()), false);
            m_dependentChanges.append(change);
        }
        if (!m_dependentChanges.isEmpty())
            m_dependentChanges.first()->NotifyAxisScaleChanged();
        for (UndoLinearAxisChange* change : m_dependentChanges)
            change->CaptureNewState();
    }
    ZLinearAxis* independent = plotArea->GetIndependentAxis();
    if (zoomIndependentAxis && independent) {
        m_independentChange = new UndoLinearAxisChange(independent, false, false);
        // The independent axis zooms about the x coordinate, where the dependent ones use y. The
        // cast drops the fraction, so 80.9 zooms about 80.
        m_independentChange->ZoomAxisAt(factor, int(m_position.x()), true);
        m_independentChange->CaptureNewState();
    }
}

ZUndoPlotAreaMouseWheelZoom::~ZUndoPlotAreaMouseWheelZoom()
{
    // The axis changes are owned by this command and are not on an undo stack themselves, so they
    // are deleted here.
    qDeleteAll(m_dependentChanges);
    delete m_independentChange;
}

void ZUndoPlotAreaMouseWheelZoom::redo()
{
    // The zoom was applied when the command was made.
    if (!m_undoneOnce)
        return;
    if (m_independentChange)
        m_independentChange->redo();
    for (UndoLinearAxisChange* change : m_dependentChanges)
        change->redo();
}

void ZUndoPlotAreaMouseWheelZoom::undo()
{
    if (m_independentChange)
        m_independentChange->undo();
    for (UndoLinearAxisChange* change : m_dependentChanges)
        change->undo();
    // From now on redo has real work to do. The flag is never cleared, because only the redo that
    // comes with the push finds the zoom already applied.
    m_undoneOnce = true;
}

bool ZUndoPlotAreaMouseWheelZoom::mergeWith(const QUndoCommand* other)
{
    // The null test on m_plotArea below matters because two commands whose plot areas are both
    // gone would otherwise compare as equal.
    const auto* zoom = dynamic_cast<const ZUndoPlotAreaMouseWheelZoom*>(other);
    // A zoom of another plot area, or of other axes, keeps its own undo step.
    if (!zoom || !m_plotArea || zoom->m_plotArea != m_plotArea ||
        zoom->m_zoomDependentAxes != m_zoomDependentAxes ||
        zoom->m_zoomIndependentAxis != m_zoomIndependentAxis)
        return false;
    // The other zoom has already changed the same axes, so reading them again gives the end state
    // of both. The old states stay: after turns from range A to B to C, one undo goes from C to A.
    if (m_independentChange)
        m_independentChange->CaptureNewState();
    for (UndoLinearAxisChange* change : m_dependentChanges)
        change->CaptureNewState();
    return true;
}

// --- Curve fits and the new-data-set behaviour -------------------------------------------------

ZRedoUndoPlotAreaCurveFitUpdate::ZRedoUndoPlotAreaCurveFitUpdate(
    ZPlotArea* plotArea, const ZCurveFitSelection& selection)
    : m_plotArea(plotArea), m_new(selection)
{
    // The selection is saved before the first redo overwrites it.
    if (plotArea)
        m_old = plotArea->GetCurveFitSelection();
    else
        m_old.checkedItem = -1;
}

void ZRedoUndoPlotAreaCurveFitUpdate::Apply(const ZCurveFitSelection& selection)
{
    if (!m_plotArea)
        return;
    // Whether fits are shown is taken from the selection's enabled flag and not stored separately,
    // so undo and redo always set the two together.
    m_plotArea->SetCurveFitSelection(selection);
    m_plotArea->SetShowCurveFits(selection.enabled);
}

void ZRedoUndoPlotAreaCurveFitUpdate::redo()
{
    Apply(m_new);
}

void ZRedoUndoPlotAreaCurveFitUpdate::undo()
{
    Apply(m_old);
}

ZUndoRedoBehaviorWhenNewDataSetAdded::ZUndoRedoBehaviorWhenNewDataSetAdded(ZPlotArea* plotArea,
                                                                           int oldBehavior,
                                                                           int newBehavior)
    : m_plotArea(plotArea), m_old(oldBehavior), m_new(newBehavior)
{
}

// The old value comes from the caller and is not read from the plot area, so it must be the
// behaviour in force before the push.
void ZUndoRedoBehaviorWhenNewDataSetAdded::redo()
{
    if (m_plotArea)
        m_plotArea->SetBehaviorWhenNewDataSetAdded(m_new);
}

void ZUndoRedoBehaviorWhenNewDataSetAdded::undo()
{
    if (m_plotArea)
        m_plotArea->SetBehaviorWhenNewDataSetAdded(m_old);
}
