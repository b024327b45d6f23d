// What a render set's content becomes under the user's requests (one undo command each, alone
// or in a macro), and the primitive operations those commands and the plot area call: renderers
// for a measurement's data sets, one renderer for one token, removing inputs and renderers,
// showing and hiding renderers, and following the measurements' data-set events.
#include "graph/framework/render/render_set.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/quick_calc_adapter.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/snapshot_type_source.h"
#include "data/repository/data_measurement_face.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/data_source_types.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/basic_property_commands.h"
#include "graph/framework/render/render_set_commands.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

namespace {

const QString UnknownDataSourceName = QStringLiteral("Unknown Data Source");

// Data groups a render set shows by itself; FFT snapshots only of the snapshot type 2.
bool IsShowableDataGroup(qint32 group, const ZData::IDataMeasurement* measurement)
{
    // This list is wider than the one in OnDataSetAdded. Mixed calculation, histogram and FFT
    // groups count as showable when a whole measurement is added, but a new data set of these
    // groups arriving later is handed to the plot area instead of getting a renderer here.
    switch (group) {
    case DataGroup::Run:
    case DataGroup::UserEnteredData:
    case DataGroup::Model:
    case DataGroup::NaturalIndependent:
    case DataGroup::MixedDataCalculation:
    case DataGroup::HistogramSnapshot:
    case 12:
        return true;
    case DataGroup::FFTSnapshot: {
        if (measurement->GetSourceType() != DataSourceType::SnapshotMeasurement)
            return false;
        // The cast gives null for a measurement without the snapshot interface, and the group is
        // then refused. The source type and the snapshot type must both fit.
        const auto* snapshots = dynamic_cast<const ZData::ISnapshotTypeSource*>(measurement);
        return snapshots && snapshots->GetSnapshotType() == 2;
    }
    default:
        return false;
    }
}

ZDataToken DataSetToken(ZData::IDataMeasurement* measurement, const QUuid& dataSetId)
{
    // The data set's own token is preferred. If the measurement has no info for the id, the token
    // is put together from the measurement's token and the id, so callers get a token naming the
    // data set in either case.
    if (ZData::IDataInfo* info = measurement->GetDataSetInfo(dataSetId))
        return info->GetDataToken();
    ZDataToken token = measurement->GetDataToken();
    token.SetDataSetID(dataSetId);
    return token;
}

} // namespace

// --- Names ---------------------------------------------------------------------------------------

QString ZRenderSet::DataSourceName(const ZDataToken& token) const
{
    const ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    return source ? source->GetDisplayShortName() : UnknownDataSourceName;
}

QString ZRenderSet::DataSourceLongName(const ZDataToken& token) const
{
    const ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    return source ? source->GetDisplayLongName() : UnknownDataSourceName;
}

QString ZRenderSet::AdapterDisplayName(const AdapterChangeRequest& setting) const
{
    // Only the first parameter of the setting goes into the name, read as a number, together with
    // the name of the primary input. Two settings that differ in other fields get the same text.
    return ZQuickCalcAdapter::FormatQuickCalcName(setting.firstParameter.toInt(),
                                                DataSourceName(GetPrimaryInputToken()), false);
}

QString ZRenderSet::AddingText(const ZDataToken& token) const
{
    const QString name = DataSourceName(token);
    if (!token.DataSetID().isNull())
        return TextAddingDataSetOnly().arg(name, DataSetNameOf(token));
    // The measurement is looked up only for source types from SensorMeasurement upwards. Lower
    // types keep the null pointer and end at the plain text without a count of data sets.
    const ZData::IDataMeasurement* measurement =
        token.SourceType() >= DataSourceType::SensorMeasurement
            ? GraphDataServices().FindMeasurement(token.EUID())
            : nullptr;
    if (!token.EUID().isNull() && measurement)
        return TextAddingDataSets().arg(name).arg(
            measurement->CountDataSets(ZData::IDataMeasurement::kAllSets));
    return TextAdding().arg(name);
}

QString ZRenderSet::RemovingText(const ZDataToken& token) const
{
    const QString name = DataSourceLongName(token);
    if (!IsWholeMeasurement(token))
        return TextRemovingDataSetOnly().arg(name, token.DataSetID().toString());
    if (const ZData::IDataMeasurement* measurement =
            GraphDataServices().FindMeasurement(token.EUID()))
        return TextRemovingDataSets().arg(name).arg(
            measurement->CountDataSets(ZData::IDataMeasurement::kAllSets));
    return TextRemoving().arg(name);
}

// --- User requests -------------------------------------------------------------------------------

void ZRenderSet::RequestMeasurementChange(ZLinearAxis*, const ZDataToken& to,
                                          const ZDataToken& from)
{
    // The last argument is the command's replace flag. False means the other measurements the set
    // showed are not added back; the alternate request below passes true and is otherwise the
    // same.
    ZUndoStack::Instance()->Push(new ZRedoUndoRenderSetDependentMeasurementChange(
        this, to, from, DataSourceName(to), false));
}

void ZRenderSet::RequestMeasurementChangeAlternate(ZLinearAxis*, const ZDataToken& to,
                                                   const ZDataToken& from)
{
    ZUndoStack::Instance()->Push(
        new ZRedoUndoRenderSetDependentMeasurementChange(this, to, from, DataSourceName(to), true));
}

void ZRenderSet::UserRequestIndependentMeasurementChange(const ZDataToken& to,
                                                         const ZDataToken& from)
{
    ZUndoStack::Instance()->Push(
        new ZRedoUndoRenderSetIndependentMeasurementChange(this, to, from, DataSourceName(to)));
}

void ZRenderSet::RequestAddDependentMeasurement(ZLinearAxis*, const ZDataToken& token)
{
    RequestAddData(token);
}

void ZRenderSet::RequestAddData(const ZDataToken& token)
{
    ZUndoStack* stack = ZUndoStack::Instance();
    // The macro carries the full text, with the data set's name or the number of data sets, while
    // the command inside gets just the source name.
    stack->BeginMacro(AddingText(token));
    stack->Push(new ZRedoUndoRenderSetAddData(this, token, DataSourceName(token)));
    stack->EndMacro();
}

void ZRenderSet::RequestRemoveMeasurement(ZLinearAxis*, const ZDataToken& token)
{
    ZUndoStack* stack = ZUndoStack::Instance();
    // The text is made before the command is pushed, so the count of data sets describes the
    // measurement as it was before the removal.
    stack->BeginMacro(RemovingText(token));
    stack->Push(new ZRedoUndoRenderSetRemoveData(this, token, DataSourceLongName(token)));
    stack->EndMacro();
}

void ZRenderSet::RequestUnitChange(ZLinearAxis*, int unit)
{
    ZUndoStack::Instance()->Push(new ZRedoUndoRenderSetUnitOfMeasureChange(
        this, unit, ZDatasheetStrings::Instance().UnitName(unit)));
}

void ZRenderSet::RequestAdapterChange(ZLinearAxis*, const AdapterChangeRequest& adapter)
{
    const QString sourceName = DataSourceName(GetPrimaryInputToken());
    QString from = sourceName;
    ZData::IDataBundle* bundle = m_dependentAxis ? m_dependentAxis->GetDataBundle() : nullptr;
    AdapterChangeRequest current;
    // Input 1 of a bundle is the dependent data and input 0 the independent. Without an axis, a
    // bundle or a quick calculation on input 1, the text starts from the bare source name.
    if (bundle &&
        bundle->GetInputAdapterOption(1, AdapterChangeRequest::QuickCalcAdapterType, current))
        from = ZQuickCalcAdapter::FormatQuickCalcName(current.firstParameter.toInt(), sourceName,
                                                     false);

    ZUndoStack* stack = ZUndoStack::Instance();
    // Both names are fixed before the push, because the command changes the very setting that the
    // old name is read from.
    stack->BeginMacro(TextChangeDependentQuickCalc().arg(from, AdapterDisplayName(adapter)));
    stack->Push(new ZRedoUndoRenderSetAdapterChange(this, adapter));
    stack->EndMacro();
}

void ZRenderSet::ChangeCurveFit(int fitType, bool add, bool flag)
{
    ZUndoStack::Instance()->Push(new ZRedoUndoRenderSetAddRemoveCurveFit(
        this, fitType, add, flag, QStringLiteral("Internal:Z-Change Curve Fit")));
}

void ZRenderSet::SetCurveFitVisibility(bool shown)
{
    ZUndoStack::Instance()->Push(new ZRedoUndoRenderSetCurveFitVisibility(
        this, shown, QStringLiteral("UserRequestedChangeOfCurveFitVisibilityToActiveRenderers")));
}

void ZRenderSet::SetShowCurveFits(const Renderers&, bool shown)
{
    // The renderer list is not used. The flag goes to the plot area's appearance template, which
    // CreateRenderer copies to each renderer it makes without keepDefaults. Without a plot area or
    // a template the call does nothing.
    if (ZDataRenderBasicProperties* appearance =
            m_plotArea ? m_plotArea->GetAppearanceTemplate() : nullptr)
        appearance->SetShowCurveFits(shown);
}

// --- Renderers for data
// ----------------------------------------------------------------------------

void ZRenderSet::AddRenderersForDataSets(const ZDataToken& token, bool useSelection,
                                         const DataSetItems& selection)
{
    ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(token.EUID());
    // The single value test comes first, so such a source gets one renderer for its token even if
    // it is a measurement too. A token that names a data set also gets exactly one. Only a whole
    // measurement is expanded into its data sets below.
    if (dynamic_cast<ZData::ISingleValueDataSource*>(source)) {
        AddRendererForToken(token, true);
    } else if (measurement && !token.DataSetID().isNull()) {
        AddRendererForToken(token, true);
    } else if (measurement) {
        QList<ZData::IDataInfo*> sets;
        CollectShowableDataSets(token, sets);
        if (!sets.isEmpty() && useSelection) {
            int added = 0;
            for (const ZAvailableDataSetListItem& item : selection) {
                for (ZData::IDataInfo* set : sets) {
                    // Either the id or the name is enough for a match. The renderer takes the
                    // token of the data set found in the measurement, not anything from the list
                    // item.
                    if (item.id == set->GetDataSetID() || item.name == set->GetName()) {
                        AddRendererForToken(set->GetDataToken(), true);
                        ++added;
                    }
                }
            }
            // If nothing in the selection matched, the default choice applies. That call passes
            // useSelection as false, so it takes the switch below and cannot come back here.
            if (added == 0)
                AddDefaultRenderersForToken(token);
        } else if (!sets.isEmpty()) {
            // With three showable data sets, behavior 1 adds one renderer for the third, behavior
            // 2 adds three, and other values add none. The list is not empty here, so last() has
            // an element to return.
            switch (BehaviorWhenNewDataSetAdded()) {
            case 1:
                AddRendererForToken(sets.last()->GetDataToken(), true);
                break;
            case 2:
                for (ZData::IDataInfo* set : sets)
                    AddRendererForToken(set->GetDataToken(), true);
                break;
            default:
                break;
            }
        }
    }
    // This is reached from all the branches, also when no renderer was added. The aggregator's
    // mode is set after the renderers exist, not before.
    if (AutoScalesNewData() && m_rendererAggregator)
        m_rendererAggregator->SetMode(2);
}

void ZRenderSet::AddDefaultRenderersForToken(const ZDataToken& token)
{
    AddRenderersForDataSets(token, false, DataSetItems());
}

void ZRenderSet::CollectShowableDataSets(const ZDataToken& token,
                                         QList<ZData::IDataInfo*>& sets) const
{
    // The list is cleared before the lookup, so an unknown measurement leaves the caller with an
    // empty list and not with old entries. The order of GetDataSets is kept; callers take the last
    // entry as the latest data set.
    sets.clear();
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(token.EUID());
    if (!measurement)
        return;
    QList<ZData::IDataInfo*> all;
    measurement->GetDataSets(all, ZData::IDataMeasurement::kAllSets);
    for (ZData::IDataInfo* set : all) {
        if (set && IsShowableDataGroup(set->GetDataGroupKind(), measurement))
            sets.append(set);
    }
}

ZData::IDataBundle* ZRenderSet::CreateDataBundle()
{
    return GraphDataServices().CreateDataBundle(this);
}

ZTwoDimensionDataRender* ZRenderSet::AddRendererForToken(const ZDataToken& token, bool shown)
{
    ZData::IDataBundle* bundle = CreateDataBundle();
    if (!bundle)
        return nullptr;
    // The axis' unit type is set on a copy. The plot area is told about this copy, so the token it
    // receives can differ from the caller's in its unit type.
    ZDataToken dependent = token;
    if (m_dependentAxis)
        dependent.SetUnitType(m_dependentAxis->GetAdapterUnitType());
    bundle->SetInputToken(1, dependent);
    if (!m_plotArea) {
        // Nobody would draw it: the repository takes it back instead of keeping it for us.
        GraphDataServices().ReleaseDataBundle(bundle);
        return nullptr;
    }
    // The independent input is taken from the plot area, not from m_independentToken. It is set
    // before the renderer is built, so the renderer starts with both inputs in place.
    bundle->SetInputToken(0, m_plotArea->GetIndependentToken());
    ZTwoDimensionDataRender* renderer =
        CreateRenderer(m_plotArea->DataAreaWidget(), bundle, m_plotArea->GetIndependentAxis(),
                       m_dependentAxis.data(), m_plotArea, false, shown);
    m_plotArea->NotifyRendererForTokenAdded(dependent, shown);
    if (renderer)
        renderer->FitToDataArea();
    // The result is null when no bundle could be made or the set has no plot area, so callers that
    // use the renderer must check it.
    return renderer;
}

ZTwoDimensionDataRender* ZRenderSet::CreateRenderer(QGraphicsItem* parent,
                                                    ZData::IDataBundle* bundle, ZLinearAxis* xAxis,
                                                    ZLinearAxis* yAxis,
                                                    IRenderSetPlotArea* plotArea, bool keepDefaults,
                                                    bool shown)
{
    auto* renderer = new ZTwoDimensionDataRender(parent, bundle, this, this, xAxis, yAxis, plotArea,
                                                 m_rendererAggregator.get(), false, shown);
    // With keepDefaults the new renderer goes back as constructed. AddRendererForToken passes
    // false, so its renderers take the appearance template when the plot area has one.
    if (keepDefaults)
        return renderer;
    // Every bundle of a render set takes the plot area's appearance.
    if (ZDataRenderBasicProperties* appearance =
            plotArea ? plotArea->GetAppearanceTemplate() : nullptr)
        renderer->CopyAppearance(*appearance);
    return renderer;
}

void ZRenderSet::AddRendererForAddedDataSet(ZData::IDataMeasurement* measurement,
                                            const ZData::ZDataSetAddedEventArgs& args)
{
    AddRendererForToken(DataSetToken(measurement, args.dataSetId), true);
}

// --- Data-set and data-source events -------------------------------------------------------------

void ZRenderSet::OnDataSetAdded(ZData::IDataMeasurement* measurement,
                                ZData::ZDataSetAddedEventArgs& args)
{
    // Detach clears m_attached but does not remove the measurement handlers itself, so events can
    // still arrive for a set that is out of the plot area. This test keeps them from adding
    // renderers.
    if (!m_attached || !m_plotArea || !measurement)
        return;
    // The plot area can refuse the data set. It is still notified, but no renderer is added and no
    // earlier one is hidden.
    if (!m_plotArea->AcceptNewDataSet(this, args)) {
        m_plotArea->RenderSetDataSetAdded(this, args);
        return;
    }
    switch (args.dataGroupKind) {
    case DataGroup::Run:
    case DataGroup::UserEnteredData:
    case DataGroup::Model:
    case DataGroup::NaturalIndependent:
    case 12:
        // The earlier renderers are hidden before the new one is added; the other way round the
        // new one would be hidden with them. The two calls with true and false bracket the hiding,
        // so the plot area can tell it from other changes of visibility.
        if (BehaviorWhenNewDataSetAdded() == 1) {
            m_plotArea->RenderSetHidingEarlierDataSets(this, true);
            // Group 12 hides renderers across the whole set and saves their state on the way. The
            // other groups hide only the renderers of this measurement. Both spare locked
            // renderers, except those of group 12 data sets in the first case.
            if (args.dataGroupKind == 12)
                SaveRendererVisibilityKeepLocked(false);
            else
                ShowRenderersOfMeasurement(measurement, false);
            m_plotArea->RenderSetHidingEarlierDataSets(this, false);
            m_plotArea->NoteLatestDataSet(DataSetToken(measurement, args.dataSetId));
        }
        // The renderer is added whatever the behavior value is. The value decides only about
        // hiding here, unlike in AddRenderersForDataSets, where values other than 1 and 2 add
        // nothing.
        AddRendererForAddedDataSet(measurement, args);
        break;
    // Data sets of this group are dropped without a renderer and without the notice that the
    // default case sends.
    case 1536:
        break;
    default:
        m_plotArea->RenderSetDataSetAdded(this, args);
        break;
    }
}

void ZRenderSet::OnDataSetDeleted(ZData::IDataMeasurement* measurement,
                                  ZData::ZDataSetDeletedEventArgs& args)
{
    // The set leaves its renderers alone here and passes the event on, together with the keep
    // flag. There is no test of m_attached, so a detached set that still has its plot area reports
    // deletions too.
    if (m_plotArea && measurement)
        m_plotArea->RenderSetDataSetDeleted(this, DataSetToken(measurement, args.dataSetId),
                                            args.keep);
}

void ZRenderSet::OnDataSetUndeleted(ZData::IDataMeasurement* measurement,
                                    ZData::ZDataSetUndeletedEventArgs& args)
{
    if (m_plotArea && measurement)
        m_plotArea->RenderSetDataSetUndeleted(this, DataSetToken(measurement, args.dataSetId));
}

bool ZRenderSet::OnDataSourceDeleted(ZData::IDataSource* sender,
                                     ZData::ZDataSourceDeletedEventArgs& args)
{
    ZData::IDataSource* source = args.source ? args.source : sender;
    if (!source)
        return false;
    const ZDataToken token = source->GetDataToken();
    // An undoable deletion takes out the input but does not delete the renderers here, so
    // OnDataSourceUndeleted has to add only the input again. A final one ends the subscription,
    // removes the input with a notice and deletes the renderers.
    if (args.undoable) {
        RemoveInput(token);
    } else {
        UnsubscribeMeasurement(dynamic_cast<ZData::IDataMeasurement*>(source));
        RemoveInputAndNotify(token);
        DeleteRenderersOfToken(token);
    }
    // This must follow the change of the inputs, since the axis is given the primary input that is
    // left.
    RefreshDataTokens();
    return m_plotArea && m_plotArea->RenderSetDataSourceDeleted(this, source, token);
}

void ZRenderSet::OnDataSourceUndeleted(ZData::IDataSource* sender,
                                       ZData::ZDataSourceUndeletedEventArgs& args)
{
    ZData::IDataSource* source = args.source ? args.source : sender;
    if (!source)
        return;
    const ZDataToken token = source->GetDataToken();
    // The input goes in first, so that RefreshDataTokens can already find it as the primary one
    // when it is the only input.
    AddInput(token);
    RefreshDataTokens();
    if (m_plotArea)
        m_plotArea->RenderSetDataSourceRestored(this, source, token);
}

// --- The independent measurement -----------------------------------------------------------------

void ZRenderSet::UnsubscribeIndependent()
{
    // The plot area's token wins over the set's own copy. The handlers are taken off whatever
    // measurement that token names at this moment.
    const ZDataToken token = m_plotArea ? m_plotArea->GetIndependentToken() : m_independentToken;
    if (token.EUID().isNull())
        return;
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(token.EUID());
    if (!measurement)
        return;
    measurement->DataSetAdded.RemoveDelegate(this, &ZRenderSet::OnIndependentDataSetAdded);
    measurement->DataSetDeleted.RemoveDelegate(this, &ZRenderSet::OnIndependentDataSetDeleted);
    measurement->DataSetUndeleted.RemoveDelegate(this, &ZRenderSet::OnIndependentDataSetUndeleted);
}

void ZRenderSet::SetIndependentMeasurement(const ZDataToken& token, bool applyToAxis)
{
    // This has to run while the plot area still names the old measurement. If its token had
    // already moved on, the old measurement would keep the three handlers.
    if (m_plotArea)
        UnsubscribeIndependent();
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(token.EUID());
    bool shownAsData = false;
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (!renderer->GetBundle())
            continue;
        renderer->GetBundle()->SetInputToken(0, token);
        // Remembers whether a renderer of this set draws the new independent measurement as its
        // data. In that case the independent handlers are not added below.
        if (measurement &&
            GraphDataServices().FindMeasurement(renderer->GetDataToken().EUID()) == measurement)
            shownAsData = true;
    }
    if (!shownAsData && !token.EUID().isNull() && measurement) {
        measurement->DataSetAdded.AddDelegate(this, &ZRenderSet::OnIndependentDataSetAdded);
        measurement->DataSetDeleted.AddDelegate(this, &ZRenderSet::OnIndependentDataSetDeleted);
        measurement->DataSetUndeleted.AddDelegate(this, &ZRenderSet::OnIndependentDataSetUndeleted);
    }
    m_independentToken = token;
    ZLinearAxis* axis = GetIndependentAxis();
    // With applyToAxis false the bundles and the stored token change, but the axis does not; the
    // caller then has to update it.
    if (applyToAxis && axis)
        axis->ApplyMeasurement(token);
}

void ZRenderSet::OnIndependentDataSetAdded(ZData::IDataMeasurement* measurement,
                                           ZData::ZDataSetAddedEventArgs& args)
{
    if (!m_attached || !m_plotArea || !measurement || args.dataSetId.isNull())
        return;
    const ZDataToken added = DataSetToken(measurement, args.dataSetId);
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        ZData::IDataBundle* bundle = renderer->GetBundle();
        if (!bundle)
            continue;
        ZDataToken independent;
        bundle->GetInputToken(independent, 0);
        if (independent.EUID() != added.EUID())
            continue;
        // A token for the whole measurement is narrowed to the data set that arrived, and the
        // handler is then removed. If run 1 arrives while two renderers wait, both are bound to
        // run 1, and a later run 2 leaves them as they are. A token that already names a data set
        // is kept.
        if (IsWholeMeasurement(independent))
            bundle->SetInputToken(0, added);
        measurement->DataSetAdded.RemoveDelegate(this, &ZRenderSet::OnIndependentDataSetAdded);
    }
}

void ZRenderSet::OnIndependentDataSetDeleted(ZData::IDataMeasurement* measurement,
                                             ZData::ZDataSetDeletedEventArgs&)
{
    if (!measurement || m_renderers.isEmpty() || !m_renderers.first()->GetBundle())
        return;
    ZDataToken independent;
    // The first renderer stands for all of them, since SetIndependentMeasurement gives each bundle
    // the same token for input 0.
    m_renderers.first()->GetBundle()->GetInputToken(independent, 0);
    if (independent.EUID().isNull())
        return;
    ZData::IDataMeasurement* bound = GraphDataServices().FindMeasurement(independent.EUID());
    // Listening starts again, so that the next data set added can take the place of the deleted
    // one. The undelete handler below ends this wait when the data set comes back.
    if (bound && bound->GetDataToken() == measurement->GetDataToken())
        measurement->DataSetAdded.AddDelegate(this, &ZRenderSet::OnIndependentDataSetAdded);
}

void ZRenderSet::OnIndependentDataSetUndeleted(ZData::IDataMeasurement* measurement,
                                               ZData::ZDataSetUndeletedEventArgs&)
{
    if (measurement)
        measurement->DataSetAdded.RemoveDelegate(this, &ZRenderSet::OnIndependentDataSetAdded);
}

int ZRenderSet::SetIndependentUnit(int unit)
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (renderer->GetBundle())
            renderer->GetBundle()->SetInputUnit(0, unit);
    }
    // The count covers all renderers of the set, including those without a bundle, whose unit was
    // not changed.
    return m_renderers.size();
}

void ZRenderSet::SetIndependentAdapterSetting(const AdapterChangeRequest& setting)
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        if (!renderer->GetBundle())
            continue;
        renderer->GetBundle()->SetInputAdapterOption(0, setting);
        // The false marks the independent side; SetAdapter sends the same notice with true for the
        // dependent one. One notice goes out per renderer with a bundle, not one per set.
        if (m_plotArea)
            m_plotArea->RenderSetAdapterChanged(this, renderer->GetDataToken(), false, setting);
    }
}

int ZRenderSet::GetIndependentUnitType() const
{
    const ZLinearAxis* axis = GetIndependentAxis();
    const ZData::IDataBundle* bundle = axis ? axis->GetDataBundle() : nullptr;
    return bundle ? bundle->GetInputUnit(0) : 0;
}

// --- Followed measurements -----------------------------------------------------------------------

void ZRenderSet::SubscribeMeasurement(ZData::IDataMeasurement* measurement)
{
    if (!measurement)
        return;
    // The list records which measurements carry the five handlers. UnsubscribeMeasurement takes
    // handlers off only when it finds an entry, so a handler added here needs its counterpart
    // there.
    m_subscribedMeasurements.append(measurement);
    measurement->DataSetAdded.AddDelegate(this, &ZRenderSet::OnDataSetAdded);
    measurement->DataSetDeleted.AddDelegate(this, &ZRenderSet::OnDataSetDeleted);
    measurement->DataSetUndeleted.AddDelegate(this, &ZRenderSet::OnDataSetUndeleted);
    measurement->DataSourceDeleted.AddDelegate(this, &ZRenderSet::OnDataSourceDeleted);
    measurement->DataSourceUndeleted.AddDelegate(this, &ZRenderSet::OnDataSourceUndeleted);
}

void ZRenderSet::UnsubscribeMeasurement(ZData::IDataMeasurement* measurement)
{
    // A null or unknown measurement is not found in the list and is never dereferenced.
    const int index = m_subscribedMeasurements.indexOf(measurement);
    if (index >= 0) {
        m_subscribedMeasurements.removeAt(index);
        measurement->DataSetAdded.RemoveDelegate(this, &ZRenderSet::OnDataSetAdded);
        measurement->DataSetDeleted.RemoveDelegate(this, &ZRenderSet::OnDataSetDeleted);
        measurement->DataSetUndeleted.RemoveDelegate(this, &ZRenderSet::OnDataSetUndeleted);
        measurement->DataSourceDeleted.RemoveDelegate(this, &ZRenderSet::OnDataSourceDeleted);
        measurement->DataSourceUndeleted.RemoveDelegate(this, &ZRenderSet::OnDataSourceUndeleted);
    }
    // This happens on each call, even when nothing was found above. It concerns the current
    // independent measurement, not the one passed in.
    UnsubscribeIndependent();
}

void ZRenderSet::RefreshInputs()
{
    for (const ZDataToken& token : m_inputTokens) {
        if (token.EUID().isNull())
            continue;
        if (ZData::IDataMeasurement* measurement =
                GraphDataServices().FindMeasurement(token.EUID()))
            SubscribeMeasurement(measurement);
    }
}

void ZRenderSet::RefreshDataTokens()
{
    ZLinearAxis* axis = m_dependentAxis.data();
    if (!axis)
        return;
    ZDataToken token = GetPrimaryInputToken();
    // The axis' unit type replaces the token's only if there is an input and the type is not -1.
    // Otherwise the primary token is applied as it stands.
    if (!m_inputTokens.isEmpty() && axis->GetAdapterUnitType() != -1)
        token.SetUnitType(axis->GetAdapterUnitType());
    axis->ApplyMeasurement(token);
    if (ZAxisDataSelector* selector = axis->GetDataSelector())
        selector->SetNamingConvention(axis->GetShowCustomName() ? 5 : GetOwnerKind());
}

// --- Removing inputs and renderers ---------------------------------------------------------------

void ZRenderSet::RemoveAllInputs()
{
    while (!m_inputTokens.isEmpty()) {
        // Each token leaves the list before its renderers are deleted and the plot area is told,
        // so code called from here no longer sees it as an input. Taking it out also makes the
        // loop end.
        const ZDataToken token = m_inputTokens.takeFirst();
        DeleteRenderersOfToken(token);
        if (ZData::IDataMeasurement* measurement =
                GraphDataServices().FindMeasurement(token.EUID()))
            UnsubscribeMeasurement(measurement);
        if (m_plotArea)
            m_plotArea->RenderSetInputRemoved(this, token);
    }
    // The empty token leaves the axis without a measurement, now that no input remains.
    if (m_dependentAxis)
        m_dependentAxis->ApplyMeasurement(ZDataToken());
}

void ZRenderSet::DeleteRenderersOfToken(const ZDataToken& token)
{
    // The index moves on only past renderers that stay. After removing number 1 of 0, 1 and 2, the
    // former 2 stands at 1 and is looked at next.
    for (int i = 0; i < m_renderers.size();) {
        ZTwoDimensionDataRender* renderer = m_renderers.at(i);
        ZDataToken data;
        if (renderer->GetBundle())
            renderer->GetBundle()->GetInputToken(data, 1);
        // Renderers without a bundle have no token to compare and are kept.
        if (!renderer->GetBundle() || !TokenMatches(data, token)) {
            ++i;
            continue;
        }
        // The renderer leaves the list before the plot area hears of it and before it is deleted,
        // so a walk through m_renderers during these calls cannot meet it.
        m_renderers.removeAt(i);
        if (m_plotArea)
            m_plotArea->RendererDataSetDeleted(this, renderer, true);
        // Both owner links are cut before the deletion, so the renderer has no owner left to call
        // back while it is destroyed.
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitOwner(nullptr);
        delete renderer;
    }
    // The notice is sent once for the token, even if no renderer matched it.
    if (m_plotArea)
        m_plotArea->RenderSetDataSetDeleted(this, token, true);
}

// --- Showing and hiding renderers ----------------------------------------------------------------

void ZRenderSet::ShowRenderersOfMeasurement(ZData::IDataMeasurement* measurement, bool shown)
{
    // The loop runs over a copy, so it is not disturbed if showing or hiding a renderer changes
    // m_renderers.
    const Renderers renderers = m_renderers;
    for (ZTwoDimensionDataRender* renderer : renderers) {
        // Locked renderers keep their state in both directions; this call neither hides nor shows
        // them.
        if (renderer->ShowRenderer == shown || renderer->LockRenderer)
            continue;
        if (GraphDataServices().FindMeasurement(renderer->GetDataToken().EUID()) == measurement)
            renderer->SetShowRenderer(shown);
    }
    // Renderers whose data set was deleted are hidden whatever the value of shown and whichever
    // measurement was passed.
    for (ZTwoDimensionDataRender* renderer : Renderers(m_deletedDataSetRenderers))
        renderer->SetShowRenderer(false);
}

void ZRenderSet::ShowMatchingRenderers(const ZDataToken& token, bool shown, bool undoable)
{
    const Renderers renderers = m_renderers;
    for (ZTwoDimensionDataRender* renderer : renderers) {
        // Unlike ShowRenderersOfMeasurement, this does not look at LockRenderer, so a locked
        // renderer that matches the token is changed too.
        if (renderer->ShowRenderer == shown || !TokenMatches(renderer->GetDataToken(), token))
            continue;
        // Each renderer gets its own undo command. A caller who wants a single undo step has to
        // open a macro around this call.
        if (undoable)
            ZUndoStack::Instance()->Push(new ZRedoUndoBasicPropertyChange(
                renderer, ZDataRenderBasicProperties::ShowRendererId, shown));
        else
            renderer->SetShowRenderer(shown);
    }
}

void ZRenderSet::ShowLatestDataSetOf(const ZDataToken& token)
{
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(token.EUID());
    if (!measurement || dynamic_cast<ZData::ISingleValueDataSource*>(
                            GraphDataServices().FindLiveDataSource(token.EUID())))
        return;
    // Everything unlocked of the measurement is hidden first. If no showable data set is found
    // afterwards, it stays hidden.
    ShowRenderersOfMeasurement(measurement, false);
    QList<ZData::IDataInfo*> sets;
    CollectShowableDataSets(token, sets);
    if (sets.isEmpty())
        return;
    const ZDataToken latest = sets.last()->GetDataToken();
    if (ZTwoDimensionDataRender* renderer = FindRenderer(latest)) {
        renderer->SetShowRenderer(true);
    } else if (!latest.DataSetID().isNull()) {
        // The renderer is created hidden and then switched on, so it becomes visible through
        // SetShowRenderer just like one that already existed.
        if (ZTwoDimensionDataRender* added = AddRendererForToken(latest, false))
            added->SetShowRenderer(true);
    }
}

void ZRenderSet::SaveRendererVisibility(bool keepShown)
{
    SaveVisibility(keepShown, false);
}

void ZRenderSet::SaveRendererVisibilityKeepLocked(bool keepShown)
{
    SaveVisibility(keepShown, true);
}

void ZRenderSet::SaveVisibility(bool keepShown, bool keepLocked)
{
    for (ZTwoDimensionDataRender* renderer : Renderers(m_renderers)) {
        if (m_plotArea && keepShown)
            renderer->FitToDataArea();
        // The state is saved before the renderer is hidden below; saved afterwards, it would read
        // as hidden. Attach brings it back through RestoreSavedState.
        renderer->SetSavedVisibility(renderer->ShowRenderer);
        renderer->SetSavedActivity(renderer->Active);
        if (keepShown)
            continue;
        // Locked renderers stay, except those of group 12 data sets.
        const ZData::IDataInfo* info =
            keepLocked ? DataSetInfoOfToken(renderer->GetDataToken()) : nullptr;
        // The info is null when keepLocked is false or the data set is not found, and then even a
        // locked renderer is hidden.
        if (!(info && info->GetDataGroupKind() != 12 && renderer->LockRenderer))
            renderer->SetShowRenderer(false);
    }
}

void ZRenderSet::Detach()
{
    if (m_plotArea) {
        // Visibility is saved and the renderers are hidden before the inputs are reported as
        // removed. Inputs and renderers stay in the set, so Attach can report and show them again.
        SaveRendererVisibility(false);
        for (const ZDataToken& token : m_inputTokens)
            m_plotArea->RenderSetInputRemoved(this, token);
    }
    m_attached = false;
}

void ZRenderSet::Attach()
{
    if (m_plotArea) {
        // The inputs are announced before the renderers get their saved state back, so the plot
        // area knows the measurements when renderers appear.
        for (const ZDataToken& token : m_inputTokens)
            m_plotArea->RenderSetInputAdded(this, token);
        for (ZTwoDimensionDataRender* renderer : Renderers(m_renderers))
            RestoreSavedState(renderer);
    }
    // The flag is set last, so OnDataSetAdded still ignores data sets that arrive while the set is
    // being restored.
    m_attached = true;
}

// --- Dependent unit and adapter ------------------------------------------------------------------

void ZRenderSet::SetDependentUnit(int unit)
{
    // The axis and the renderers have the new unit before the plot area is told, so it finds them
    // in agreement when it reacts.
    if (m_dependentAxis)
        m_dependentAxis->ApplyUnit(unit);
    for (ZTwoDimensionDataRender* renderer : m_renderers)
        renderer->SetDependentUnit(unit);
    if (m_plotArea)
        m_plotArea->RenderSetDependentUnitChanged(this, unit);
}

void ZRenderSet::SetAdapter(const AdapterChangeRequest& setting)
{
    for (ZTwoDimensionDataRender* renderer : m_renderers) {
        renderer->SetDependentAdapterSetting(setting);
        if (m_plotArea)
            m_plotArea->RenderSetAdapterChanged(this, renderer->GetDataToken(), true, setting);
    }
    // The axis follows after the renderers, once each of them has the new setting.
    if (m_dependentAxis)
        m_dependentAxis->NotifyDataSource(setting);
    // The aggregator gets the same mode as after adding data, and only when new data is scaled
    // automatically.
    if (AutoScalesNewData() && m_rendererAggregator)
        m_rendererAggregator->SetMode(2);
}
