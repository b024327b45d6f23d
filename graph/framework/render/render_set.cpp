// The render set: construction and destruction, its answers as the owner of its axis and of
// its renderers, its binding to a plot area, its input tokens and the hand-over of renderers to
// undo commands.
#include "graph/framework/render/render_set.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/basic_property_commands.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace {
// Holds the last instance id handed out. The constructor increments before it reads, so the first
// set gets 1 unless restoring has raised the counter before.
int g_renderSetCounter = 0;
} // namespace

ZRenderSet::ZRenderSet(IRenderSetPlotArea* plotArea, ZRenderSetAggregator* plotAreaAggregator)
    : m_plotArea(plotArea), m_plotAreaAggregator(plotAreaAggregator),
      m_instanceId(++g_renderSetCounter)
{
    // Without an aggregator of the plot area, m_rendererAggregator stays null for the life of the
    // set; a later SetPlotAreaAggregator does not make one. The users of it therefore test the
    // pointer first.
    if (m_plotAreaAggregator)
        m_rendererAggregator =
            std::make_unique<ZTwoDimensionDataRenderAggregator>(m_plotAreaAggregator, this);
}

ZRenderSet::~ZRenderSet()
{
    // The measurements followed, and the plot area of a set whose deletion was being held, may
    // be gone already: the event-host base drops the delegates from the events that still exist.
    m_subscribedMeasurements.clear();
    // Renderers are deleted first, while the renderer aggregator and the dependent axis are still
    // there.
    DeleteAllRenderers();
    m_rendererAggregator.reset();
    // The set does not delete its axis here; it only cuts the link back, so that a surviving axis
    // does not call a destroyed owner. The QPointer reads as null if the axis went earlier.
    if (m_dependentAxis)
        m_dependentAxis->SetAxisOwner(nullptr);
}

int ZRenderSet::InstanceCounter()
{
    return g_renderSetCounter;
}

void ZRenderSet::RaiseInstanceCounter(int id)
{
    // The counter is never lowered, which keeps new ids apart from restored ones: at 7, an id of 5
    // changes nothing, while an id of 9 makes the next set number 10.
    g_renderSetCounter = std::max(g_renderSetCounter, id);
}

// --- Token helpers -------------------------------------------------------------------------------

bool ZRenderSet::IsWholeMeasurement(const ZDataToken& token)
{
    // A token without an EUID is not a whole measurement either, so an empty token gives false
    // here although its data set id is null.
    return !token.EUID().isNull() && token.DataSetID().isNull();
}

ZDataToken ZRenderSet::WholeMeasurementForm(const ZDataToken& token)
{
    // Drops the data set id and keeps source type and unit, so two data sets of one measurement
    // with the same type and unit reduce to the same input token.
    return ZDataToken(token.EUID(), QUuid(), token.SourceType(), token.UnitType());
}

bool ZRenderSet::TokenMatches(const ZDataToken& candidate, const ZDataToken& given)
{
    // The second argument alone decides how closely the tokens are compared, so the two must not
    // be swapped: a data set's token matches its whole measurement given second, but the other way
    // round the data sets are compared too.
    return GraphDataServices().CompareTokens(candidate, given,
                                             IsWholeMeasurement(given) ? 0x10 : 0x30);
}

int ZRenderSet::BehaviorWhenNewDataSetAdded() const
{
    // The value 1 is what the adding, deleting and restoring of data sets test for before they
    // switch other renderers of the same measurement on or off.
    return m_plotArea ? m_plotArea->GetBehaviorWhenNewDataSetAdded() : 1;
}

bool ZRenderSet::AutoScalesNewData() const
{
    return m_plotArea && m_plotArea->GetAutoScalingBehaviorWhenNewDataSetAdded() != 0;
}

QString ZRenderSet::DataSetNameOf(const ZDataToken& token) const
{
    QString name;
    GraphDataServices().GetDataSetName(name, token);
    return name;
}

// --- The axis' owner -----------------------------------------------------------------------------

int ZRenderSet::GetToolMode() const
{
    return m_plotArea ? m_plotArea->GetToolMode() : 0;
}

bool ZRenderSet::IsVerticalAxis(ZLinearAxis* axis) const
{
    return m_plotArea && m_plotArea->IsVerticalAxis(axis);
}

int ZRenderSet::GetOwnerKind() const
{
    // A set that has no input yet also answers 2, just as one with a single input does.
    return m_inputTokens.size() > 1 ? 0 : 2;
}

void ZRenderSet::CollectIndependentDataSetIds(QSet<QUuid>& ids) const
{
    // The set keeps one entry per EUID, so a measurement that is an input in two units adds a
    // single id. Ids already in the set stay.
    for (const ZDataToken& token : m_inputTokens)
        ids.insert(token.EUID());
}

bool ZRenderSet::GetAxisOwnerFlag() const
{
    return m_plotArea && m_plotArea->GetAxisOwnerFlag();
}

int ZRenderSet::ForwardRendererHookA()
{
    // The loop walks the live list, so a hook must not add renderers to this set or remove them
    // from it. The number returned is that of the renderers called, whatever the hooks answer.
    for (ZTwoDimensionDataRender* renderer : m_renderers)
        renderer->RendererHookA();
    return m_renderers.size();
}

int ZRenderSet::ForwardRendererHookB()
{
    for (ZTwoDimensionDataRender* renderer : m_renderers)
        renderer->RendererHookB();
    return m_renderers.size();
}

void ZRenderSet::RequestReplaceAddedMeasurement(ZLinearAxis* axis, const ZDataToken& token,
                                                const ZDataToken& old, bool)
{
    // The new measurement is requested before the old one goes. One that is shown already is not
    // added again, and the second test sees the inputs as the addition left them.
    if (!ContainsDataToken(token))
        RequestAddDependentMeasurement(axis, token);
    if (ContainsDataToken(old))
        RequestRemoveMeasurement(axis, old);
}

ZDataToken ZRenderSet::GetPrimaryInputToken() const
{
    // The order of the inputs carries meaning: the first is the primary one. Since AddInput
    // appends, an added measurement becomes primary only in an empty set, and removing the first
    // input promotes the second.
    return m_inputTokens.isEmpty() ? ZDataToken() : m_inputTokens.first();
}

int ZRenderSet::GetInputTokens(QVector<ZDataToken>& tokens) const
{
    // The vector is appended to and not cleared. With 2 tokens in it beforehand and 3 inputs here
    // it ends with 5, and the return value is 3.
    for (const ZDataToken& token : m_inputTokens)
        tokens.append(token);
    return m_inputTokens.size();
}

// --- Axis, plot area and aggregators -------------------------------------------------------------

void ZRenderSet::SetDependentAxis(ZLinearAxis* axis)
{
    // Setting the same axis again must not delete it, hence the comparison. Passing null deletes
    // the present axis and leaves the set without one.
    if (m_dependentAxis && m_dependentAxis.data() != axis)
        delete m_dependentAxis.data();
    m_dependentAxis = axis;
    if (axis)
        axis->SetAxisOwner(this);
}

ZLinearAxis* ZRenderSet::GetIndependentAxis() const
{
    return m_plotArea ? m_plotArea->GetIndependentAxis() : nullptr;
}

ZDataToken ZRenderSet::GetIndependentToken() const
{
    return m_plotArea ? m_plotArea->GetIndependentToken() : ZDataToken();
}

int ZRenderSet::GetDependentUnitType() const
{
    ZData::IDataBundle* bundle = m_dependentAxis ? m_dependentAxis->GetDataBundle() : nullptr;
    return bundle ? bundle->GetInputUnit(1) : 0;
}

void ZRenderSet::SetPlotArea(IRenderSetPlotArea* plotArea)
{
    // A null plot area only drops the pointer: the old area is told nothing, and renderers and
    // aggregator keep their links. A later call with a real area then does not count as a move.
    if (!plotArea) {
        m_plotArea = nullptr;
        return;
    }
    SetPlotAreaAggregator(plotArea->GetRenderSetAggregator());

    // A move is a change from one plot area directly to another. The old area must hear of the
    // removed inputs now, before m_plotArea is overwritten.
    const bool moving = m_plotArea && m_plotArea != plotArea;
    if (moving) {
        for (const ZDataToken& token : m_inputTokens)
            m_plotArea->RenderSetInputRemoved(this, token);
    }
    m_plotArea = plotArea;
    for (const ZDataToken& token : m_inputTokens)
        m_plotArea->RenderSetInputAdded(this, token);

    const ZDataToken independent = m_plotArea->GetIndependentToken();
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        renderer->SetPlotArea(m_plotArea);
        renderer->SetXAxis(m_plotArea->GetIndependentAxis());
        // Input 0 of a bundle is the independent data. Renderers that move between plot areas keep
        // the one they have; in the other cases they take that of the plot area.
        if (!moving && renderer->GetBundle())
            renderer->GetBundle()->SetInputToken(0, independent);
        // The flag is already true here, so the call is made for whatever else showing a renderer
        // does, and it has to come after the new plot area and x axis are set.
        if (renderer->ShowRenderer)
            renderer->SetShowRenderer(true);
    }
    UpdateRendererGeometry();
}

void ZRenderSet::SetPlotAreaAggregator(ZRenderSetAggregator* aggregator)
{
    // The renderer aggregator keeps its own link to the plot area's aggregator, so both must
    // change together.
    m_plotAreaAggregator = aggregator;
    if (m_rendererAggregator)
        m_rendererAggregator->SetOwner(aggregator);
}

void ZRenderSet::SetAggregatorMode(int requestKind)
{
    if (m_rendererAggregator)
        m_rendererAggregator->SetMode(requestKind);
}

void ZRenderSet::SetRendererFont(const QFont& font)
{
    // The qualified name calls the base class version directly, even where a renderer type
    // overrides SetFont.
    for (ZTwoDimensionDataRender* renderer : m_renderers)
        renderer->ZDataRenderBasicProperties::SetFont(font);
}

void ZRenderSet::UpdateRendererGeometry()
{
    for (ZTwoDimensionDataRender* renderer : m_renderers)
        renderer->FitToDataArea();
}

// --- Inputs --------------------------------------------------------------------------------------

bool ZRenderSet::AddInput(const ZDataToken& token)
{
    const ZDataToken whole = WholeMeasurementForm(token);
    // The comparison is made on whole-measurement forms, so adding data set 1 and then data set 2
    // of one measurement in the same unit gives one input and a false for the second call.
    for (const ZDataToken& input : m_inputTokens) {
        if (input == whole)
            return false;
    }
    m_inputTokens.append(whole);
    return true;
}

void ZRenderSet::AddInputAndNotify(const ZDataToken& token)
{
    // A duplicate is not announced. The plot area gets the token as the caller gave it, including
    // its data set id, while the list holds the whole-measurement form.
    if (AddInput(token) && m_plotArea)
        m_plotArea->RenderSetInputAdded(this, token);
}

bool ZRenderSet::RemoveInput(const ZDataToken& token)
{
    bool removed = false;
    // The index advances only past inputs that stay. After takeAt(0) the former input 1 sits at 0
    // and would be skipped by an increment.
    for (int i = 0; i < m_inputTokens.size();) {
        if (!TokenMatches(m_inputTokens.at(i), token)) {
            ++i;
            continue;
        }
        // The token is taken out by value because its EUID is still needed to look up the
        // measurement, which may no longer be found.
        const ZDataToken input = m_inputTokens.takeAt(i);
        removed = true;
        if (ZData::IDataMeasurement* measurement =
                GraphDataServices().FindMeasurement(input.EUID()))
            UnsubscribeMeasurement(measurement);
    }
    return removed;
}

bool ZRenderSet::RemoveInputAndNotify(const ZDataToken& token)
{
    const bool removed = RemoveInput(token);
    if (removed && m_plotArea)
        m_plotArea->RenderSetInputRemoved(this, token);
    // This runs even if nothing matched. When the first input was removed, the axis has to move on
    // to the one that follows it.
    RefreshDataTokens();
    return removed;
}

void ZRenderSet::ReplaceInputs(const QList<ZDataToken>& tokens)
{
    // The list is taken over as it is, without AddInput's conversion and duplicate test, so
    // callers must pass whole-measurement tokens that differ. An empty list hands the axis an
    // empty token.
    m_inputTokens = tokens;
    if (m_dependentAxis)
        m_dependentAxis->ApplyMeasurement(GetPrimaryInputToken());
    RefreshInputs();
}

bool ZRenderSet::ContainsDataToken(const ZDataToken& token) const
{
    // The inputs are kept in whole-measurement form. To ask whether the measurement of a data
    // set's token is shown, pass that token through WholeMeasurementForm first, as
    // AddDataWithSelection does.
    for (const ZDataToken& input : m_inputTokens) {
        if (TokenMatches(input, token))
            return true;
    }
    return false;
}

void ZRenderSet::AddData(const ZDataToken& token, bool addRenderers, bool)
{
    // The last parameter is ignored. Data added this way get the default renderers, and switching
    // on a data set of a measurement already shown can be undone.
    AddDataWithSelection(token, addRenderers, false, DataSetItems(), true);
}

void ZRenderSet::AddDataWithSelection(const ZDataToken& token, bool addRenderers, bool useSelection,
                                      const DataSetItems& selection, bool undoable)
{
    // An empty token names no data: a render set made for an empty axis keeps no input.
    if (token.EUID().isNull())
        return;
    // Three cases follow. If measurement M is an input, adding M itself changes no input or
    // renderer, adding data set 1 of M shows or creates that one renderer, and adding another
    // measurement N appends an input with its own renderers.
    const bool shownWhole = IsWholeMeasurement(token) && ContainsDataToken(token);
    const ZDataToken whole = WholeMeasurementForm(token);
    if (!shownWhole && ContainsDataToken(whole)) {
        // A data set of a measurement the set shows already: switch its renderer on.
        if (m_plotArea && BehaviorWhenNewDataSetAdded() == 1)
            ShowMatchingRenderers(whole, false, undoable);
        // The lookup follows the hiding of the measurement's other renderers. The reverse order
        // would hide the requested renderer again right after showing it.
        if (ZTwoDimensionDataRender* renderer = FindRenderer(token)) {
            auto* command = new ZRedoUndoBasicPropertyChange(
                renderer, ZDataRenderBasicProperties::ShowRendererId, true);
            if (undoable) {
                ZUndoStack::Instance()->Push(command);
            } else {
                // Without undo the command merely carries out the change: it runs once and is
                // deleted here, whereas a pushed one is left to the undo stack.
                command->redo();
                delete command;
            }
        } else {
            AddRendererForToken(token, true);
        }
    } else if (!shownWhole) {
        if (AddInput(token) && m_plotArea)
            m_plotArea->RenderSetInputAdded(this, token);
        // The axis is brought up to date with the inputs before renderers are made, as they are
        // drawn against it.
        RefreshDataTokens();
        if (addRenderers) {
            if (useSelection)
                AddRenderersForDataSets(token, true, selection);
            else
                AddDefaultRenderersForToken(token);
        }
        // Sent when the set has gone from no input to its first one, and only after its renderers
        // were added; a second measurement does not trigger it.
        if (m_inputTokens.size() == 1 && m_plotArea)
            m_plotArea->RenderSetSingleInputAdded(this, token);
        // Following starts last, when the set's own renderers for the token are in place. If no
        // measurement is found, the input stays but is not followed.
        if (ZData::IDataMeasurement* measurement =
                GraphDataServices().FindMeasurement(token.EUID()))
            SubscribeMeasurement(measurement);
    }
    // This is reached in all three cases, so even a request that added nothing can ask for
    // scaling.
    if (AutoScalesNewData())
        SetAggregatorMode(2);
}

// --- Owner of the renderers ----------------------------------------------------------------------

void ZRenderSet::OnRendererCreated(ZTwoDimensionDataRender* renderer)
{
    // A detached set neither lists a new renderer nor announces it to the plot area.
    if (!m_attached)
        return;
    AddRenderer(renderer);
    if (m_plotArea)
        m_plotArea->RendererAdded(this, renderer);
}

void ZRenderSet::OnRendererDataSetDeleted(ZTwoDimensionDataRender* renderer)
{
    if (m_attached) {
        // At the first deletion the renderer is parked in the second list with its owner link
        // intact, so that the set still hears when its data set is restored.
        if (m_renderers.removeOne(renderer)) {
            m_deletedDataSetRenderers.append(renderer);
        } else if (m_deletedDataSetRenderers.contains(renderer)) {
            // Deleted again: its data are gone for good. The set keeps it until it is
            // destroyed instead of leaving it without anybody to delete it.
            RemoveRenderer(renderer);
        }
    }
    // The saved visibility tells whether the lost data set was on display. In an attached set the
    // renderer has left m_renderers by now, so it is not among those that can take its place.
    if (renderer->GetSavedVisibility() && m_plotArea && BehaviorWhenNewDataSetAdded() == 1)
        ShowLatestDataSetOf(renderer->GetDataToken());
    if (m_plotArea)
        m_plotArea->RendererDataSetDeleted(this, renderer, true);
}

void ZRenderSet::OnRendererDataSetRestored(ZTwoDimensionDataRender* renderer, const ZEventArgs*)
{
    if (renderer->GetSavedVisibility() && m_plotArea && BehaviorWhenNewDataSetAdded() == 1) {
        const ZDataToken whole = WholeMeasurementForm(renderer->GetDataToken());
        // A copy is walked because hiding a renderer notifies its owner, and the list could change
        // during the loop.
        const Renderers renderers = m_renderers;
        for (ZTwoDimensionDataRender* other : renderers) {
            if (!other->ShowRenderer || other->LockRenderer ||
                !TokenMatches(other->GetDataToken(), whole))
                continue;
            // The command is run locally and not pushed, so hiding the others does not become an
            // undo step of its own. Locked renderers were passed over above and stay visible.
            ZRedoUndoRendererVisibilityChange hide(other, false);
            hide.redo();
        }
    }
    // Adding comes after the loop, otherwise the restored renderer could be hidden along with the
    // others. It also takes the renderer off the list of those with deleted data sets.
    AddRenderer(renderer);
}

void ZRenderSet::OnRendererDataChanged(ZTwoDimensionDataRender* renderer, int reason, int)
{
    if (m_plotArea)
        m_plotArea->RendererDataChanged(this, renderer, reason);
}

void ZRenderSet::RequestRendererSelection(ZTwoDimensionDataRender* renderer, bool select, bool add,
                                          bool extend)
{
    if (m_plotArea)
        m_plotArea->RendererSelectionRequested(this, renderer->GetDataToken(), select, add, extend);
}

void ZRenderSet::OnRendererActiveChanged(ZTwoDimensionDataRender* renderer, bool active)
{
    if (!m_plotArea)
        return;
    m_plotArea->RendererActiveChanged(this, renderer->GetDataToken(), active);
    // The axis of this set becomes the current one when a renderer is deactivated too, not just
    // when one is activated.
    m_plotArea->SetCurrentDependentAxis(m_dependentAxis.data());
}

void ZRenderSet::OnRendererVisibilityChanged(ZTwoDimensionDataRender*, const ZDataToken& token,
                                             bool visible)
{
    if (m_plotArea)
        m_plotArea->RendererVisibilityChanged(this, token, visible);
}

void ZRenderSet::OnRendererSourceTypeChanged(ZTwoDimensionDataRender* renderer, int oldType,
                                             const ZDataToken& oldToken, int newType,
                                             const ZDataToken& newToken)
{
    if (m_plotArea)
        m_plotArea->RendererSourceTypeChanged(this, renderer, oldType, oldToken, newType, newToken);
}

void ZRenderSet::OnRendererRemoved(ZTwoDimensionDataRender* renderer, const ZDataToken&)
{
    // A renderer that is being destroyed must leave all three lists even if the set is detached,
    // or a list would keep a dangling pointer. Any other removal only moves it between lists, and
    // only while the set is attached.
    if (renderer->IsBeingDestroyed()) {
        // Deleted from outside the set (with its parent item): no list may keep it.
        m_renderers.removeAll(renderer);
        m_deletedDataSetRenderers.removeAll(renderer);
        m_removedRenderers.removeAll(renderer);
        return;
    }
    if (m_attached)
        RemoveRenderer(renderer);
}

void ZRenderSet::OnRendererNameChanged(ZTwoDimensionDataRender*, const ZDataToken& token)
{
    if (m_plotArea)
        m_plotArea->RendererNameChanged(this, token);
}

void ZRenderSet::OnRendererLockChanged(ZTwoDimensionDataRender*, const ZDataToken& token,
                                       bool locked)
{
    if (m_plotArea)
        m_plotArea->RendererLockChanged(this, token, locked);
}

int ZRenderSet::CountShownRenderers() const
{
    int shown = 0;
    for (const ZTwoDimensionDataRender* renderer : m_renderers) {
        if (renderer->ShowRenderer)
            ++shown;
    }
    return shown;
}

bool ZRenderSet::AreCurveFitsShown() const
{
    ZDataRenderBasicProperties* appearance =
        m_plotArea ? m_plotArea->GetAppearanceTemplate() : nullptr;
    // Without a plot area or an appearance template, curve fits count as not shown.
    return appearance && appearance->GetShowCurveFits();
}

void ZRenderSet::OnRendererCurveFitsChanged(ZTwoDimensionDataRender* renderer, int a, int b)
{
    if (m_plotArea)
        m_plotArea->RendererCurveFitsChanged(this, renderer, a, b);
}

void ZRenderSet::CurveFitItemNotice1(ICurveFitDisplayItem* item, int value)
{
    if (m_plotArea)
        m_plotArea->CurveFitItemNotice1(this, item, value);
}

void ZRenderSet::CurveFitItemNotice2(ICurveFitDisplayItem* item, int value)
{
    if (m_plotArea)
        m_plotArea->CurveFitItemNotice2(this, item, value);
}

void ZRenderSet::CurveFitItemNotice3(ICurveFitDisplayItem* item, int value)
{
    if (m_plotArea)
        m_plotArea->CurveFitItemNotice3(this, item, value);
}

void ZRenderSet::CurveFitItemNotice4(ICurveFitDisplayItem* item, int value)
{
    if (m_plotArea)
        m_plotArea->CurveFitItemNotice4(this, item, value);
}

// --- Renderer lists ------------------------------------------------------------------------------

void ZRenderSet::AddRenderer(ZTwoDimensionDataRender* renderer)
{
    // The test makes repeated calls harmless. Together with the removals below it keeps a renderer
    // in one of the three lists at a time, which matters because DeleteAllRenderers deletes the
    // contents of each.
    if (!m_renderers.contains(renderer))
        m_renderers.append(renderer);
    renderer->SetOwner(this);
    renderer->SetCurveFitOwner(this);
    m_deletedDataSetRenderers.removeAll(renderer);
    m_removedRenderers.removeAll(renderer);
}

// Nothing is deleted here: the renderer moves to the removed ones, which the set still deletes in
// the end. False means it was in neither of the other two lists.
bool ZRenderSet::RemoveRenderer(ZTwoDimensionDataRender* renderer)
{
    if (m_renderers.removeOne(renderer)) {
        m_removedRenderers.append(renderer);
        return true;
    }
    if (m_deletedDataSetRenderers.removeOne(renderer)) {
        m_removedRenderers.append(renderer);
        // The QPointer in the removed list turns null if the renderer is deleted elsewhere, so no
        // notice is needed any more.
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitOwner(nullptr);
        return true;
    }
    return false;
}

ZRenderSet::Renderers ZRenderSet::GetRemovedRenderers() const
{
    Renderers live;
    for (const QPointer<ZTwoDimensionDataRender>& renderer : m_removedRenderers) {
        if (renderer)
            live.append(renderer.data());
    }
    return live;
}

void ZRenderSet::DeleteRendererList(Renderers& renderers)
{
    // The list is emptied before the first deletion and the owner links are cut before each one,
    // so a dying renderer can neither be found in the list nor call back into the set.
    const Renderers doomed = renderers;
    renderers.clear();
    for (ZTwoDimensionDataRender* renderer : doomed) {
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitOwner(nullptr);
        delete renderer;
    }
}

void ZRenderSet::DeleteAllRenderers()
{
    DeleteRendererList(m_renderers);
    DeleteRendererList(m_deletedDataSetRenderers);
    // Collected only after the first two lists are deleted, so a removed renderer that was
    // destroyed along with one of those has already dropped out and is not deleted twice.
    Renderers removed = GetRemovedRenderers();
    m_removedRenderers.clear();
    DeleteRendererList(removed);
}

ZTwoDimensionDataRender* ZRenderSet::FindRenderer(const ZDataToken& token) const
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        // The first match ends the search, unlike in FindCurveFitItemOfToken, where the last one
        // counts.
        if (renderer->IsSameData(token))
            return renderer;
    }
    return nullptr;
}

ZTwoDimensionDataRender*
ZRenderSet::FindRendererForDataSet(const ZDataToken& token,
                                   const ZAvailableDataSetListItem& item) const
{
    ZTwoDimensionDataRender* found = nullptr;
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        const ZDataToken data = renderer->GetDataToken();
        // The data source alone is compared, even if the token names a data set, because the
        // item's name picks the data set.
        if (GraphDataServices().CompareTokens(data, token, 0x10) &&
            DataSetNameOf(data) == item.name)
            found = renderer;
    }
    return found;
}

void ZRenderSet::CollectActiveRenderers(Renderers& renderers) const
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (renderer->Active)
            renderers.append(renderer);
    }
}

void ZRenderSet::AppendInputDefinitions(
    InputDefinitions& definitions,
    const std::function<bool(const ZTwoDimensionDataRender*)>& wanted) const
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (!wanted(renderer))
            continue;
        ZTwoDimensionDataRendererInputDefinition definition(renderer);
        // The instance id marks the entries of this set when several sets append to the same list;
        // earlier entries are kept.
        definition.renderSetNumber = m_instanceId;
        definitions.append(definition);
    }
}

void ZRenderSet::CollectInputDefinitions(InputDefinitions& definitions, bool activeOnly) const
{
    AppendInputDefinitions(definitions, [activeOnly](const ZTwoDimensionDataRender* renderer) {
        return !activeOnly || renderer->Active;
    });
}

void ZRenderSet::CollectShownInputDefinitions(InputDefinitions& definitions) const
{
    AppendInputDefinitions(definitions, [](const ZTwoDimensionDataRender* renderer) {
        return renderer->ShowRenderer;
    });
}

void ZRenderSet::CollectMatchingInputDefinitions(const ZDataToken& token,
                                                 InputDefinitions& definitions) const
{
    AppendInputDefinitions(definitions, [&token](const ZTwoDimensionDataRender* renderer) {
        return TokenMatches(renderer->GetDataToken(), token);
    });
}

ICurveFitDisplayItem* ZRenderSet::FindCurveFitItemOfToken(const ZDataToken& token) const
{
    ICurveFitDisplayItem* item = nullptr;
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        // Each match overwrites the item, so with several matching renderers the last one decides,
        // even if it has no curve fit and the result becomes null.
        if (renderer->IsSameData(token))
            item = renderer->LastCurveFit();
    }
    return item;
}

// --- Hand-over to undo commands ------------------------------------------------------------------

void ZRenderSet::RestoreSavedState(ZTwoDimensionDataRender* renderer)
{
    // A renderer that was hidden stays hidden and inactive, whatever activity was saved: saved as
    // hidden and active, it comes back as neither shown nor active.
    if (!renderer->GetSavedVisibility())
        return;
    renderer->SetShowRenderer(true);
    if (renderer->GetSavedActivity()) {
        // Setting the field tells nobody, so the change has to be announced by the call that
        // follows.
        renderer->Active = true;
        renderer->OnActiveChanged();
    }
}

void ZRenderSet::HandBack(ZTwoDimensionDataRender* renderer)
{
    renderer->SetOwner(this);
    renderer->SetCurveFitOwner(this);
    renderer->SetDetached(false);
}

ZRenderSet::Renderers ZRenderSet::DetachAllRenderers(ITwoDimensionDataRendererOwner* newOwner)
{
    const Renderers detached = m_renderers;
    for (ZTwoDimensionDataRender* renderer : detached) {
        // Both states must be saved before they are switched off below; saved afterwards they
        // would always be false and RestoreSavedState could bring nothing back.
        renderer->SetSavedVisibility(renderer->ShowRenderer);
        renderer->SetSavedActivity(renderer->Active);
        renderer->SetDetached(true);
        renderer->SetShowRenderer(false);
        renderer->Active = false;
        renderer->OnActiveChanged();
        // The owner changes last, so notices raised by hiding and deactivating still reach this
        // set and through it the plot area.
        renderer->SetOwner(newOwner);
        renderer->SetCurveFitOwner(nullptr);
    }
    // From here on the set no longer deletes these renderers. The returned list and the new owner
    // are responsible for them until they are reattached.
    m_renderers.clear();
    return detached;
}

ZRenderSet::Renderers ZRenderSet::DetachDeletedRenderers(ITwoDimensionDataRendererOwner* newOwner)
{
    const Renderers detached = m_deletedDataSetRenderers;
    // Neither visibility nor activity is saved for these, and ReattachDeletedRenderers accordingly
    // restores none.
    for (ZTwoDimensionDataRender* renderer : detached) {
        renderer->SetOwner(newOwner);
        renderer->SetDetached(true);
    }
    m_deletedDataSetRenderers.clear();
    return detached;
}

ZRenderSet::Renderers ZRenderSet::DetachMatchingRenderers(const ZDataToken& token,
                                                          ITwoDimensionDataRendererOwner* newOwner)
{
    Renderers detached;
    for (int i = 0; i < m_renderers.size();) {
        ZTwoDimensionDataRender* renderer = m_renderers.at(i);
        // The index moves on only past renderers that stay; when one is removed at the end of the
        // loop body, the next one slides into its place.
        if (!TokenMatches(renderer->GetDataToken(), token)) {
            ++i;
            continue;
        }
        detached.append(renderer);
        renderer->SetSavedVisibility(renderer->ShowRenderer);
        renderer->SetSavedActivity(renderer->Active);
        renderer->SetDetached(true);
        renderer->SetShowRenderer(false);
        renderer->SetOwner(newOwner);
        renderer->SetCurveFitOwner(nullptr);
        m_renderers.removeOne(renderer);
    }
    return detached;
}

void ZRenderSet::ReattachRenderers(const Renderers& renderers)
{
    // Renderers still listed stay in front: none may be lost.
    Renderers kept;
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (!renderers.contains(renderer))
            kept.append(renderer);
    }
    // Returning renderers go to the end in the order given: with A and B listed and C and A coming
    // back, the result is B, C, A. The list is complete before any renderer is shown again.
    m_renderers = kept + renderers;
    for (ZTwoDimensionDataRender* renderer : renderers) {
        HandBack(renderer);
        RestoreSavedState(renderer);
    }
}

void ZRenderSet::ReattachDeletedRenderers(const Renderers& renderers)
{
    for (ZTwoDimensionDataRender* renderer : renderers) {
        if (!m_deletedDataSetRenderers.contains(renderer))
            m_deletedDataSetRenderers.append(renderer);
        HandBack(renderer);
    }
}

void ZRenderSet::AppendReattachedRenderers(const Renderers& renderers)
{
    for (ZTwoDimensionDataRender* renderer : renderers) {
        HandBack(renderer);
        // A renderer that is still listed keeps its place, where ReattachRenderers would move it
        // to the end.
        if (!m_renderers.contains(renderer))
            m_renderers.append(renderer);
        RestoreSavedState(renderer);
    }
    // Scaling is requested once, after all renderers have their visibility back.
    if (AutoScalesNewData())
        SetAggregatorMode(2);
}
