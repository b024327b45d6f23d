// The render-set undo commands.
#include "graph/framework/render/render_set_commands.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_measurement_face.h"
#include "datasheets/datasheet_strings.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"

namespace {

// The caption of the dependent axis' data selector, or the text saying that there is none.
QString DependentAxisLabel(const ZRenderSet* set)
{
    // Both pointers need checking: the set may have no dependent axis, and an axis may lack a data
    // selector. Either case yields the "not available" text, so the callers always have something
    // to put into their undo texts.
    const ZLinearAxis* axis = set->GetDependentAxis();
    if (!axis || !axis->GetDataSelector())
        return set->TextDependentAxisNotAvailable();
    return axis->GetSelectorCaption();
}

// Clears both owner links before deleting, so the renderer's destructor has no owner left to
// report to. That matters because this runs from destructors, when the command that held the
// renderer is itself going away.
void DeleteHeldRenderer(ZTwoDimensionDataRender* renderer)
{
    renderer->SetOwner(nullptr);
    renderer->SetCurveFitOwner(nullptr);
    delete renderer;
}

// Turns guarded pointers into plain ones, dropping those whose renderer has been destroyed.
// QPointer becomes null on destruction, so the result can be shorter than the input, or empty. Use
// the result at once and don't store it, because its pointers are no longer guarded.
QList<ZTwoDimensionDataRender*> LiveRenderers(const QList<QPointer<ZTwoDimensionDataRender>>& list)
{
    QList<ZTwoDimensionDataRender*> live;
    for (const QPointer<ZTwoDimensionDataRender>& renderer : list) {
        if (renderer)
            live.append(renderer.data());
    }
    return live;
}

// Records the active renderers as QPointers, because a command can stay on the undo stack long
// after some of these renderers are destroyed.
QList<QPointer<ZTwoDimensionDataRender>> GuardedActiveRenderers(const ZRenderSet* set)
{
    QList<ZTwoDimensionDataRender*> active;
    set->CollectActiveRenderers(active);
    QList<QPointer<ZTwoDimensionDataRender>> guarded;
    for (ZTwoDimensionDataRender* renderer : active)
        guarded.append(renderer);
    return guarded;
}

} // namespace

// --- Scale snapshots -----------------------------------------------------------------------------

void ZScaleSnapshot::CaptureDependent(const ZRenderSet* set)
{
    // Without an axis, captured is left unset, and that flag is what the restore methods test. A
    // snapshot is therefore used for one axis only: state has a single slot, and capturing the
    // other axis would overwrite it.
    if (const ZLinearAxis* axis = set->GetDependentAxis()) {
        state = axis->ScaleState();
        captured = true;
    }
}

void ZScaleSnapshot::CaptureIndependent(const ZRenderSet* set)
{
    if (const ZLinearAxis* axis = set->GetIndependentAxis()) {
        state = axis->ScaleState();
        captured = true;
    }
}

// A snapshot taken while the axis was missing holds no state of it: restoring it would put
// defaults on an axis that appeared since.
void ZScaleSnapshot::RestoreDependent(const ZRenderSet* set) const
{
    ZLinearAxis* axis = set->GetDependentAxis();
    if (captured && axis)
        axis->SetScaleState(state);
}

void ZScaleSnapshot::RestoreIndependent(const ZRenderSet* set) const
{
    ZLinearAxis* axis = set->GetIndependentAxis();
    if (captured && axis)
        axis->SetScaleState(state);
}

// --- Held renderers ------------------------------------------------------------------------------

ZHeldRenderers::~ZHeldRenderers()
{
    // Only m_gone is cleaned up here. Renderers in live and deleted are left alone, because
    // whether they still belong to the command depends on its holding flags; the command calls
    // DeleteAll itself when they do.
    for (ZTwoDimensionDataRender* renderer : LiveRenderers(m_gone))
        DeleteHeldRenderer(renderer);
}

// Moves a held renderer one stage further each time its data set is reported deleted: the first
// report takes it from live to deleted, a second from deleted to m_gone. Returns false for a
// renderer in neither list, which lets a command with two holders try the other one.
bool ZHeldRenderers::DataSetDeleted(ZTwoDimensionDataRender* renderer)
{
    if (live.removeOne(renderer)) {
        deleted.append(renderer);
        return true;
    }
    if (deleted.removeOne(renderer)) {
        // Gone for good; nobody else deletes it.
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitOwner(nullptr);
        // Deletion waits for the holder's destructor, since the renderer is the subject of the
        // notification now running and may still be in use by the caller.
        m_gone.append(renderer);
        return true;
    }
    return false;
}

// Brings a renderer back from deleted to live, appending it at the end, so its former position in
// the list isn't kept. A renderer already in m_gone can't return this way.
bool ZHeldRenderers::DataSetRestored(ZTwoDimensionDataRender* renderer)
{
    if (!deleted.removeOne(renderer))
        return false;
    live.append(renderer);
    return true;
}

bool ZHeldRenderers::Removed(ZTwoDimensionDataRender* renderer)
{
    // The second list is searched only when the first had no match, which is enough because a
    // renderer sits in at most one of them.
    const bool held = live.removeOne(renderer) || deleted.removeOne(renderer);
    // A renderer already in its destructor must not be queued for deletion, or it would be deleted
    // twice. It is dropped from every list, m_gone included.
    if (renderer->IsBeingDestroyed()) {
        m_gone.removeAll(renderer);
        return held;
    }
    // A renderer that was removed but is still alive has no other owner, so the holder takes it
    // over and deletes it later. One that was not held here is left untouched.
    if (held) {
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitOwner(nullptr);
        m_gone.append(renderer);
    }
    return held;
}

void ZHeldRenderers::DeleteAll()
{
    // Works on a copy and empties both lists first, so that a call back into this holder during
    // the deletions finds no half-deleted entries and doesn't change the list being walked.
    const Renderers doomed = live + deleted;
    live.clear();
    deleted.clear();
    for (ZTwoDimensionDataRender* renderer : doomed)
        DeleteHeldRenderer(renderer);
}

// --- Measurement changes -------------------------------------------------------------------------

ZRedoUndoRenderSetMeasurementChange::ZRedoUndoRenderSetMeasurementChange(
    ZRenderSet* set, const ZDataToken& newToken, const ZDataToken& independentToken,
    const QString& newName)
    : m_renderSet(set), m_newToken(newToken), m_newName(newName)
{
    // The labels, tokens and scales are all read here, before the first redo changes the set,
    // because afterwards the old state can no longer be asked for. The plot area is optional.
    IRenderSetPlotArea* plotArea = set->GetPlotArea();
    m_dependentAxisLabel = DependentAxisLabel(set);
    m_independentName =
        plotArea ? plotArea->GetIndependentSourceName() : set->TextPlotAreaNotAvailable();
    m_previousPrimaryToken = set->GetPrimaryInputToken();
    // The argument counts as absent only when all three parts are unset. A token with null
    // identifiers but a unit type of 3, for instance, is taken as given and kept as it is. Only an
    // absent one is replaced by the plot area's current independent token.
    const bool nullArgument = independentToken.EUID().isNull() &&
                              independentToken.DataSetID().isNull() &&
                              independentToken.UnitType() == -1;
    if (!nullArgument)
        m_independentToken = independentToken;
    else if (plotArea)
        m_independentToken = plotArea->GetIndependentToken();
    m_dependentScaleBefore.CaptureDependent(set);
    m_independentScaleBefore.CaptureIndependent(set);
    // The user's data set selection is stored with the command, so a later redo adds data under
    // the same selection even if the plot area's selection has changed since.
    if (plotArea)
        m_useSelection = plotArea->CollectDataSetSelection(m_selection);
}

ZRedoUndoRenderSetMeasurementChange::~ZRedoUndoRenderSetMeasurementChange()
{
    // Each flag says whether the command, and not the render set, currently owns that group. After
    // a redo the old renderers are held here, after an undo the new ones. Deleting a group without
    // its flag would destroy renderers that the set is showing.
    if (m_holdingOld)
        m_old.DeleteAll();
    if (m_holdingNew)
        m_new.DeleteAll();
}

void ZRedoUndoRenderSetMeasurementChange::OnRendererDataSetDeleted(
    ZTwoDimensionDataRender* renderer)
{
    // A renderer belongs to one side only, so the new side is asked just when the old side didn't
    // know it. The result of the second call can be ignored, as there is no further place to look.
    if (!m_old.DataSetDeleted(renderer))
        m_new.DataSetDeleted(renderer);
}

void ZRedoUndoRenderSetMeasurementChange::OnRendererDataSetRestored(
    ZTwoDimensionDataRender* renderer, const ZEventArgs*)
{
    if (!m_new.DataSetRestored(renderer))
        m_old.DataSetRestored(renderer);
}

void ZRedoUndoRenderSetMeasurementChange::OnRendererRemoved(ZTwoDimensionDataRender* renderer,
                                                            const ZDataToken&)
{
    if (!m_old.Removed(renderer))
        m_new.Removed(renderer);
}

ZRedoUndoRenderSetDependentMeasurementChange::ZRedoUndoRenderSetDependentMeasurementChange(
    ZRenderSet* set, const ZDataToken& newToken, const ZDataToken& oldToken, const QString& name,
    bool replace)
    : ZRedoUndoRenderSetMeasurementChange(set, newToken, ZDataToken(), name), m_replace(replace)
{
    m_previousDependentToken = oldToken;
    const int shown = set->GetRenderers().size();
    // With renderers on display the text also gives their number. Each arg call fills the
    // lowest-numbered marker left, so the text must number them as axis label, count, new name;
    // with 3 renderers shown, the second marker becomes 3.
    if (shown > 0)
        setText(set->TextChangeDependentAxisShowing()
                    .arg(m_dependentAxisLabel)
                    .arg(shown)
                    .arg(m_newName));
    else
        setText(set->TextChangeDependentAxis().arg(m_dependentAxisLabel, m_newName));
}

void ZRedoUndoRenderSetDependentMeasurementChange::redo()
{
    ZRenderSet* set = m_renderSet;
    // Everything shown now goes to the old side before anything new is added. Passing this command
    // lets the renderers report deleted, restored or removed data to the handlers above while they
    // are held. The inputs are saved before they are removed, since undo needs them.
    m_old.live = set->DetachAllRenderers(this);
    m_old.deleted = set->DetachDeletedRenderers(this);
    m_oldInputs = set->InputTokens();
    set->RemoveAllInputs();
    m_holdingOld = true;

    bool first = true;
    // On the first run both are empty and the data are added from scratch. After an undo they hold
    // what that run produced, which is put back so that the same renderer objects return. Testing
    // the inputs as well covers a measurement that had inputs but no renderers.
    if (!m_new.IsEmpty() || !m_newInputs.isEmpty()) {
        set->ReplaceInputs(m_newInputs);
        set->ReattachRenderers(m_new.live);
        set->ReattachDeletedRenderers(m_new.deleted);
        // Ownership passes back to the set, so the flag and lists are cleared together. Stale
        // pointers left here would be deleted by the destructor or reattached a second time.
        m_holdingNew = false;
        m_new.live.clear();
        m_new.deleted.clear();
        m_newInputs.clear();
        first = false;
    }

    if (m_independentToken.EUID().isNull()) {
        // The plot area shows no independent measurement yet: take the one the new data come
        // with.
        if (ZData::IDataBundle* bundle = set->CreateDataBundle()) {
            bundle->SetOption(0);
            // Input 1 of the bundle is the dependent measurement and input 0 the independent one.
            // With input 1 set, the bundle picks input 0 itself, and the token read back is stored
            // without its data set so that it stands for the whole measurement.
            bundle->SetInputToken(1, m_newToken);
            bundle->ChooseIndependentInput();
            ZDataToken natural;
            bundle->GetInputToken(natural, 0);
            m_naturalIndependentToken = natural.WithoutDataSetID();
            // The bundle was created only for this question and is released as soon as the token
            // has been copied out of it.
            GraphDataServices().ReleaseDataBundle(bundle);
            if (IRenderSetPlotArea* plotArea = set->GetPlotArea())
                plotArea->SetIndependentMeasurement(m_naturalIndependentToken);
            set->SetIndependentMeasurement(m_naturalIndependentToken, true);
        }
    }

    // The second argument decides whether renderers are created. It is true on the first run and
    // false when the earlier ones were reattached above, which would otherwise appear twice.
    set->AddDataWithSelection(m_newToken, first, m_useSelection, m_selection, false);

    // On a first run that replaces the primary data, the other data sets shown before are
    // requested again. Tokens that CompareTokens matches with the previous primary token are
    // skipped, as that is the one being replaced.
    if (first && m_replace) {
        for (ZTwoDimensionDataRender* renderer : m_old.live) {
            const ZDataToken token = renderer->GetDataToken();
            if (!GraphDataServices().CompareTokens(token, m_previousPrimaryToken, 0x10))
                set->RequestAddData(token);
        }
    } else if (!first) {
        // The scales the user had when undoing are restored last, because attaching renderers and
        // setting inputs can rescale the axes. A first run has no such scales to bring back.
        m_independentScaleAfter.RestoreIndependent(set);
        m_dependentScaleAfter.RestoreDependent(set);
    }
    if (IRenderSetPlotArea* plotArea = set->GetPlotArea())
        plotArea->RenderSetSingleInputAdded(set, m_newToken);
}

void ZRedoUndoRenderSetDependentMeasurementChange::undo()
{
    ZRenderSet* set = m_renderSet;
    // Captured before anything is detached, so that the next redo returns to the scales seen now
    // and not to those of an emptied set.
    m_dependentScaleAfter.CaptureDependent(set);
    m_independentScaleAfter.CaptureIndependent(set);

    m_new.live = set->DetachAllRenderers(this);
    m_new.deleted = set->DetachDeletedRenderers(this);
    m_newInputs = set->InputTokens();
    set->RemoveAllInputs();
    m_holdingNew = true;

    // The independent measurement goes back to the token stored at construction. This also
    // reverses the choice redo made for a plot area without one: the token is then still null, so
    // a later redo makes that choice again.
    if (IRenderSetPlotArea* plotArea = set->GetPlotArea())
        plotArea->SetIndependentMeasurement(m_independentToken);
    set->SetIndependentMeasurement(m_independentToken, true);

    // The inputs return before the renderers, as in redo, so the renderers are attached to a set
    // that already knows their tokens.
    set->ReplaceInputs(m_oldInputs);
    set->ReattachRenderers(m_old.live);
    set->ReattachDeletedRenderers(m_old.deleted);
    m_old.live.clear();
    m_old.deleted.clear();
    m_oldInputs.clear();
    m_holdingOld = false;

    // Restored after the old data are back, so that any rescaling caused by them is overwritten.
    m_independentScaleBefore.RestoreIndependent(set);
    m_dependentScaleBefore.RestoreDependent(set);
    if (IRenderSetPlotArea* plotArea = set->GetPlotArea())
        plotArea->RenderSetSingleInputAdded(set, m_previousDependentToken);
}

ZRedoUndoRenderSetIndependentMeasurementChange::ZRedoUndoRenderSetIndependentMeasurementChange(
    ZRenderSet* set, const ZDataToken& newToken, const ZDataToken& oldToken, const QString& name)
    : ZRedoUndoRenderSetMeasurementChange(set, newToken, oldToken, name)
{
    // The base class receives the old token as its independent token, and that is what undo sets
    // again. No renderers change hands in this command, so its held lists stay empty.
    const int shown = set->GetRenderers().size();
    if (shown > 0)
        setText(set->TextChangeIndependentAxisShowing()
                    .arg(m_independentName)
                    .arg(shown)
                    .arg(m_newName));
    else
        setText(set->TextChangeIndependentAxis().arg(m_independentName, m_newName));
}

void ZRedoUndoRenderSetIndependentMeasurementChange::redo()
{
    m_renderSet->SetIndependentMeasurement(m_newToken, false);
}

void ZRedoUndoRenderSetIndependentMeasurementChange::undo()
{
    m_renderSet->SetIndependentMeasurement(m_independentToken, false);
}

// --- Creation and deletion of render sets --------------------------------------------------------

UndoRenderSetCreation::UndoRenderSetCreation(IRenderSetPlotArea* plotArea, const ZDataToken& token,
                                             ZRenderSet* set)
    : ZRedoUndoRenderSetDependentMeasurementChange(set, token, ZDataToken(), QString(), false),
      m_plotArea(plotArea), m_createdSet(set)
{
    // Replaces the text set by the base constructor, which was built from an empty name.
    setText(set->TextRenderSetCreation());
}

UndoRenderSetCreation::~UndoRenderSetCreation()
{
    // The set is deleted only while the creation is undone; otherwise the plot area has it. The
    // base destructor runs afterwards and deletes the renderers it still holds, which were
    // detached from the set and so are not deleted along with it.
    if (!m_holdsSet || !m_createdSet)
        return;
    m_createdSet->SetPlotArea(nullptr);
    delete m_createdSet;
}

void UndoRenderSetCreation::redo()
{
    if (!m_plotArea || !m_createdSet)
        return;
    // The set is attached before the base redo, which asks the set for its plot area in order to
    // set the independent measurement and announce the new input. Undo runs in the opposite order
    // for the same reason.
    m_plotArea->AttachRenderSet(m_createdSet);
    ZRedoUndoRenderSetDependentMeasurementChange::redo();
    m_holdsSet = false;
}

void UndoRenderSetCreation::undo()
{
    if (!m_plotArea || !m_createdSet)
        return;
    ZRedoUndoRenderSetDependentMeasurementChange::undo();
    m_plotArea->DetachRenderSet(m_createdSet);
    m_holdsSet = true;
}

UndoRenderSetDeletion::UndoRenderSetDeletion(IRenderSetPlotArea* plotArea, ZRenderSet* set)
    : m_plotArea(plotArea), m_deletedSet(set)
{
    if (set)
        setText(set->TextRenderSetDeletion());
}

UndoRenderSetDeletion::~UndoRenderSetDeletion()
{
    // After a redo the command is the owner of the removed set. After an undo the plot area has it
    // again, and it must survive this command.
    if (m_holdsSet && m_deletedSet)
        delete m_deletedSet;
}

void UndoRenderSetDeletion::redo()
{
    if (!m_plotArea)
        return;
    // The set leaves the plot area first and is then told to detach itself; the notification comes
    // last, when listeners can see the finished state. Undo likewise attaches, then notifies.
    m_plotArea->DetachRenderSet(m_deletedSet);
    if (m_deletedSet)
        m_deletedSet->Detach();
    m_plotArea->NotifyRenderSetDetached();
    m_holdsSet = true;
}

void UndoRenderSetDeletion::undo()
{
    if (!m_plotArea || !m_deletedSet)
        return;
    m_plotArea->AttachRenderSet(m_deletedSet);
    m_deletedSet->Attach();
    m_holdsSet = false;
    m_plotArea->NotifyRenderSetReattached();
}

// --- Adding and removing data --------------------------------------------------------------------

ZRenderSetRedoUndoAddOrRemoveRenderer::ZRenderSetRedoUndoAddOrRemoveRenderer(
    ZRenderSet* set, const ZDataToken& token, const QString& name)
    : m_renderSet(set), m_token(token), m_name(name)
{
    m_dependentScaleBefore.CaptureDependent(set);
    m_independentScaleBefore.CaptureIndependent(set);
    // A token with a measurement identifier but no data set identifier means the whole
    // measurement. The text then gives the number of its data sets, or only the name if the
    // measurement can't be found. Any other token names a single data set.
    const bool whole = !token.EUID().isNull() && token.DataSetID().isNull();
    const ZData::IDataMeasurement* measurement =
        whole ? GraphDataServices().FindMeasurement(token.EUID()) : nullptr;
    if (measurement) {
        setText(set->TextRemovingDataSets().arg(name).arg(
            measurement->CountDataSets(ZData::IDataMeasurement::kAllSets)));
    } else if (whole) {
        setText(set->TextRemoving().arg(name));
    } else {
        QString setName;
        GraphDataServices().GetDataSetName(setName, token);
        setText(set->TextRemovingDataSetOnly().arg(name, setName));
    }
}

ZRenderSetRedoUndoAddOrRemoveRenderer::~ZRenderSetRedoUndoAddOrRemoveRenderer()
{
    // Held renderers are deleted only while they are out of the set: after an undone addition or
    // an executed removal.
    if (m_holding)
        m_held.DeleteAll();
}

// Restores only the scales. The derived commands call it at the end of their own undo, once the
// data are back as they were, so that changes to the data can't disturb the restored scales.
void ZRenderSetRedoUndoAddOrRemoveRenderer::undo()
{
    m_independentScaleBefore.RestoreIndependent(m_renderSet);
    m_dependentScaleBefore.RestoreDependent(m_renderSet);
}

void ZRenderSetRedoUndoAddOrRemoveRenderer::OnRendererDataSetDeleted(
    ZTwoDimensionDataRender* renderer)
{
    if (m_held.live.removeOne(renderer))
        m_held.deleted.append(renderer);
}

void ZRenderSetRedoUndoAddOrRemoveRenderer::OnRendererDataSetRestored(
    ZTwoDimensionDataRender* renderer, const ZEventArgs*)
{
    m_held.DataSetRestored(renderer);
}

void ZRenderSetRedoUndoAddOrRemoveRenderer::OnRendererRemoved(ZTwoDimensionDataRender* renderer,
                                                              const ZDataToken&)
{
    m_held.Removed(renderer);
}

ZRedoUndoRenderSetAddData::ZRedoUndoRenderSetAddData(ZRenderSet* set, const ZDataToken& token,
                                                     const QString& name)
    : ZRenderSetRedoUndoAddOrRemoveRenderer(set, token, name)
{
    if (IRenderSetPlotArea* plotArea = set->GetPlotArea())
        m_useSelection = plotArea->CollectDataSetSelection(m_selection);
    // The undo history shows the adding macro around it; the log shows this.
    setText(set->AddingText(token));
}

void ZRedoUndoRenderSetAddData::redo()
{
    ZRenderSet* set = m_renderSet;
    // Nothing held means a first run, or an undo that found no renderers to detach. Both go
    // through the normal adding path, with the selection stored at construction.
    if (m_held.IsEmpty()) {
        set->AddDataWithSelection(m_token, m_addRenderers, m_useSelection, m_selection, false);
        return;
    }
    set->AppendReattachedRenderers(m_held.live);
    set->ReattachDeletedRenderers(m_held.deleted);
    m_held.live.clear();
    m_held.deleted.clear();
    m_holding = false;
    // The undo took the token out of the inputs and stopped following its measurement: both
    // come back with the renderers, so the data set of a later run is shown too.
    set->AddInputAndNotify(m_token);
    set->RefreshDataTokens();
    if (ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(m_token.EUID()))
        set->SubscribeMeasurement(measurement);
}

void ZRedoUndoRenderSetAddData::undo()
{
    // The renderers are taken out before the input is removed, so they are kept for a redo and
    // return as the same objects, with their settings.
    m_held.live = m_renderSet->DetachMatchingRenderers(m_token, this);
    m_holding = true;
    m_renderSet->RemoveInputAndNotify(m_token);
    ZRenderSetRedoUndoAddOrRemoveRenderer::undo();
}

ZRedoUndoRenderSetRemoveData::ZRedoUndoRenderSetRemoveData(ZRenderSet* set, const ZDataToken& token,
                                                           const QString& name)
    : ZRenderSetRedoUndoAddOrRemoveRenderer(set, token, name)
{
}

void ZRedoUndoRenderSetRemoveData::redo()
{
    // Removal hands the matching renderers to this command and keeps them alive, so undo can put
    // back the same objects instead of building new ones.
    m_held.live = m_renderSet->DetachMatchingRenderers(m_token, this);
    m_renderSet->RemoveInputAndNotify(m_token);
    m_holding = true;
}

void ZRedoUndoRenderSetRemoveData::undo()
{
    // The lists are cleared once the set has the renderers again, and the holding flag is dropped,
    // so that neither the destructor nor a later redo treats them as still held.
    m_renderSet->AppendReattachedRenderers(m_held.live);
    m_renderSet->ReattachDeletedRenderers(m_held.deleted);
    m_held.live.clear();
    m_held.deleted.clear();
    m_renderSet->AddData(m_token, false, false);
    m_holding = false;
    ZRenderSetRedoUndoAddOrRemoveRenderer::undo();
}

// --- Unit and adapter ----------------------------------------------------------------------------

ZRedoUndoRenderSetUnitOfMeasureChange::ZRedoUndoRenderSetUnitOfMeasureChange(
    ZRenderSet* set, int newUnit, const QString& newUnitName)
    : m_renderSet(set), m_newUnit(newUnit), m_newUnitName(newUnitName)
{
    const ZLinearAxis* axis = set->GetDependentAxis();
    const ZData::IDataBundle* bundle = axis ? axis->GetDataBundle() : nullptr;
    // Input 1 is the dependent measurement. Without an axis or a bundle the old unit is recorded
    // as 0, and undo will pass that value on.
    m_oldUnit = bundle ? bundle->GetInputUnit(1) : 0;
    m_oldUnitName = ZDatasheetStrings::Instance().UnitName(m_oldUnit);
    m_dependentScaleBefore.CaptureDependent(set);
    m_independentScaleBefore.CaptureIndependent(set);
    setText(
        set->TextChangeDependentUnit().arg(DependentAxisLabel(set), m_oldUnitName, m_newUnitName));
}

void ZRedoUndoRenderSetUnitOfMeasureChange::redo()
{
    m_renderSet->SetDependentUnit(m_newUnit);
}

void ZRedoUndoRenderSetUnitOfMeasureChange::undo()
{
    // The unit goes back first and the scales second, because the snapshots were taken in the old
    // unit and their limits only fit the axis once it uses that unit again.
    m_renderSet->SetDependentUnit(m_oldUnit);
    m_independentScaleBefore.RestoreIndependent(m_renderSet);
    m_dependentScaleBefore.RestoreDependent(m_renderSet);
}

ZRedoUndoRenderSetAdapterChange::ZRedoUndoRenderSetAdapterChange(
    ZRenderSet* set, const AdapterChangeRequest& setting)
    : m_renderSet(set), m_newSetting(setting)
{
    m_dependentScaleBefore.CaptureDependent(set);
    m_independentScaleBefore.CaptureIndependent(set);
    const ZLinearAxis* axis = set->GetDependentAxis();
    ZData::IDataBundle* bundle = axis ? axis->GetDataBundle() : nullptr;
    if (bundle) {
        AdapterChangeRequest current;
        // The adapter is read from input 0 for a horizontal axis and from input 1 otherwise. If
        // the bundle has no option of this type, an empty request stands for the current state,
        // and the inverse is built from that.
        if (!bundle->GetInputAdapterOption(axis->IsHorizontal() ? 0 : 1, setting.adapterType,
                                           current))
            current = AdapterChangeRequest::Empty();
        m_oldSetting = AdapterChangeRequest::InverseRequest(setting, current);
    }
    setText(QStringLiteral("Adapter Change"));
}

void ZRedoUndoRenderSetAdapterChange::redo()
{
    m_renderSet->SetAdapter(m_newSetting);
}

void ZRedoUndoRenderSetAdapterChange::undo()
{
    m_renderSet->SetAdapter(m_oldSetting);
    m_independentScaleBefore.RestoreIndependent(m_renderSet);
    m_dependentScaleBefore.RestoreDependent(m_renderSet);
}

// --- Curve fits ----------------------------------------------------------------------------------

ZRedoUndoRenderSetAddRemoveCurveFit::ZRedoUndoRenderSetAddRemoveCurveFit(ZRenderSet* set,
                                                                         int fitType, bool add,
                                                                         bool flag,
                                                                         const QString& name)
    : m_renderSet(set), m_fitType(fitType), m_add(add), m_flag(flag),
      m_activeRenderers(GuardedActiveRenderers(set))
{
    setText(name);
}

void ZRedoUndoRenderSetAddRemoveCurveFit::redo()
{
    // The list is filtered on every run, so renderers destroyed since the command was created are
    // skipped. Renderers that became active later are not touched, which keeps redo and undo
    // working on the same group.
    const QList<ZTwoDimensionDataRender*> renderers = LiveRenderers(m_activeRenderers);
    if (m_add)
        m_renderSet->AddCurveFitToRenderers(renderers, m_fitType, m_flag);
    else
        m_renderSet->RemoveCurveFitFromRenderers(renderers, m_fitType, m_flag);
}

void ZRedoUndoRenderSetAddRemoveCurveFit::undo()
{
    const QList<ZTwoDimensionDataRender*> renderers = LiveRenderers(m_activeRenderers);
    // Swaps the two calls of redo, with the same fit type and flag, so that a fit added by one is
    // found and removed by the other.
    if (m_add)
        m_renderSet->RemoveCurveFitFromRenderers(renderers, m_fitType, m_flag);
    else
        m_renderSet->AddCurveFitToRenderers(renderers, m_fitType, m_flag);
}

ZRedoUndoRenderSetCurveFitVisibility::ZRedoUndoRenderSetCurveFitVisibility(ZRenderSet* set,
                                                                           bool shown,
                                                                           const QString& name)
    : m_renderSet(set), m_shown(shown), m_activeRenderers(GuardedActiveRenderers(set))
{
    setText(name);
}

void ZRedoUndoRenderSetCurveFitVisibility::redo()
{
    // Read on every redo, just before the change, so that undo returns to the state directly
    // before the latest run. There is one value for the whole set, and undo applies it to all the
    // recorded renderers alike.
    m_shownBefore = m_renderSet->AreCurveFitsShown();
    m_renderSet->SetShowCurveFits(LiveRenderers(m_activeRenderers), m_shown);
}

// Undo brings back what was shown before: the opposite of the request can differ from it.
void ZRedoUndoRenderSetCurveFitVisibility::undo()
{
    m_renderSet->SetShowCurveFits(LiveRenderers(m_activeRenderers), m_shownBefore);
}
