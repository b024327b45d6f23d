// The two-dimensional renderer follows its bundle: the bundle's events, the symbol and name events
// of its inputs' data sets, and how appended samples reach the painting and the axes.
#include "graph/framework/render/two_dimension_data_render.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/curve_fit_display_item.h"
#include "graph/framework/render/renderer_owner.h"
#include "graph/framework/render/single_value_data_renderer.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include <algorithm>
#include <cmath>

namespace {

// A null bundle gives a default-constructed token, so the handlers can pass m_bundle without
// testing it and let the lookup that follows deal with the empty token.
ZDataToken InputTokenOf(const ZData::IDataBundle* bundle, int input)
{
    ZDataToken token;
    if (bundle)
        bundle->GetInputToken(token, input);
    return token;
}

// The token of a source, narrowed to a data set when one is named.
ZDataToken SourceToken(const ZData::IDataSource* source, const QUuid& dataSetId)
{
    if (!source)
        return ZDataToken();
    const ZDataToken whole = source->GetDataToken();
    // A null id means that no data set was named, so the source's own token stands unchanged.
    // Otherwise the token is rebuilt with the same EUID, source type and unit type, and only the
    // data set id differs.
    if (dataSetId.isNull())
        return whole;
    return ZDataToken(whole.EUID(), dataSetId, whole.SourceType(), whole.UnitType());
}

} // namespace

// Registers a handler for each bundle event the renderer follows, plus the data set events of both
// inputs. Each AddDelegate here has its counterpart in UnsubscribeFromBundle with the same event
// and method; a handler added in one must be added in the other, or the bundle keeps calling a
// renderer that has left it.
void ZTwoDimensionDataRender::SubscribeToBundle()
{
    if (!m_bundle)
        return;
    // The symbol and name events belong to the inputs' data sets, not to the bundle, so they are
    // found through the input tokens. An input without a data set yields null, which merely
    // empties its slot.
    SubscribeToDataInfo(0, DataSetInfoOfToken(InputTokenOf(m_bundle, 0)));
    SubscribeToDataInfo(1, DataSetInfoOfToken(InputTokenOf(m_bundle, 1)));
    using Self = ZTwoDimensionDataRender;
    m_bundle->DataBundleDeleted.AddDelegate(this, &Self::OnBundleDeleted);
    m_bundle->InputDataSourceDeleted.AddDelegate(this, &Self::OnInputDataSourceDeleted);
    m_bundle->InputDataSourceRestored.AddDelegate(this, &Self::OnInputDataSourceRestored);
    m_bundle->InputDataSourceChanged.AddDelegate(this, &Self::OnInputDataSourceChanged);
    m_bundle->InputDataSetChanged.AddDelegate(this, &Self::OnInputDataSetChanged);
    m_bundle->InputUnitChanged.AddDelegate(this, &Self::OnInputUnitChanged);
    m_bundle->BundleDataChanged.AddDelegate(this, &Self::OnBundleDataChanged);
    m_bundle->InputDataStats.AddDelegate(this, &Self::OnInputDataStats);
    m_bundle->InputDataSourceReplaced.AddDelegate(this, &Self::OnInputDataSourceReplaced);
    m_bundle->InputDataSetDeleted.AddDelegate(this, &Self::OnInputDataSetDeleted);
    m_bundle->InputDataSetRestored.AddDelegate(this, &Self::OnInputDataSetRestored);
    m_bundle->InputDataSourceTypeChanging.AddDelegate(this, &Self::OnInputDataSourceTypeChanging);
    // Four selection events share two handlers: added and activated selections go to
    // OnSelectionChanged, deactivated and removed ones to OnSelectionRemoved. The difference is
    // whether the next statistics may widen the axes.
    m_bundle->SelectionAdded.AddDelegate(this, &Self::OnSelectionChanged);
    m_bundle->SelectionUpdated.AddDelegate(this, &Self::OnSelectionUpdated);
    m_bundle->SelectionActivated.AddDelegate(this, &Self::OnSelectionChanged);
    m_bundle->SelectionDeactivated.AddDelegate(this, &Self::OnSelectionRemoved);
    m_bundle->SelectionRemoved.AddDelegate(this, &Self::OnSelectionRemoved);
    m_bundle->InputNumberFormatterChanged.AddDelegate(this, &Self::OnInputNumberFormatterChanged);
    m_bundle->ErrorOptionsChanged.AddDelegate(this, &Self::OnErrorOptionsChanged);
}

// Leaves m_bundle set. Code that switches to another bundle must call this while m_bundle still
// points to the old one, since the delegates are taken out of that object.
void ZTwoDimensionDataRender::UnsubscribeFromBundle()
{
    // Done ahead of the bundle test, because the slots hold data sets in their own right and have
    // to be released even when there is no bundle.
    UnsubscribeFromDataInfo(0);
    UnsubscribeFromDataInfo(1);
    if (!m_bundle)
        return;
    using Self = ZTwoDimensionDataRender;
    m_bundle->DataBundleDeleted.RemoveDelegate(this, &Self::OnBundleDeleted);
    m_bundle->InputDataSourceDeleted.RemoveDelegate(this, &Self::OnInputDataSourceDeleted);
    m_bundle->InputDataSourceRestored.RemoveDelegate(this, &Self::OnInputDataSourceRestored);
    m_bundle->InputDataSourceChanged.RemoveDelegate(this, &Self::OnInputDataSourceChanged);
    m_bundle->InputDataSetChanged.RemoveDelegate(this, &Self::OnInputDataSetChanged);
    m_bundle->InputUnitChanged.RemoveDelegate(this, &Self::OnInputUnitChanged);
    m_bundle->BundleDataChanged.RemoveDelegate(this, &Self::OnBundleDataChanged);
    m_bundle->InputDataStats.RemoveDelegate(this, &Self::OnInputDataStats);
    m_bundle->InputDataSourceReplaced.RemoveDelegate(this, &Self::OnInputDataSourceReplaced);
    m_bundle->InputDataSetDeleted.RemoveDelegate(this, &Self::OnInputDataSetDeleted);
    m_bundle->InputDataSetRestored.RemoveDelegate(this, &Self::OnInputDataSetRestored);
    m_bundle->InputDataSourceTypeChanging.RemoveDelegate(this,
                                                         &Self::OnInputDataSourceTypeChanging);
    m_bundle->SelectionAdded.RemoveDelegate(this, &Self::OnSelectionChanged);
    m_bundle->SelectionUpdated.RemoveDelegate(this, &Self::OnSelectionUpdated);
    m_bundle->SelectionActivated.RemoveDelegate(this, &Self::OnSelectionChanged);
    m_bundle->SelectionDeactivated.RemoveDelegate(this, &Self::OnSelectionRemoved);
    m_bundle->SelectionRemoved.RemoveDelegate(this, &Self::OnSelectionRemoved);
    m_bundle->InputNumberFormatterChanged.RemoveDelegate(this,
                                                         &Self::OnInputNumberFormatterChanged);
    m_bundle->ErrorOptionsChanged.RemoveDelegate(this, &Self::OnErrorOptionsChanged);
}

// Input serves as an index into m_dataInfo and m_dataInfoEvent and must be 0 (independent) or 1
// (dependent). A null info is accepted and leaves the slot empty.
void ZTwoDimensionDataRender::SubscribeToDataInfo(int input, ZData::IDataInfo* info)
{
    // Leaving the previous data set first keeps its symbol and name changes from recolouring a
    // curve that no longer shows it.
    if (m_dataInfo[input] != info)
        UnsubscribeFromDataInfo(input);
    m_dataInfo[input] = info;
    // The address of the event is taken now, while the data set is known to exist.
    // UnsubscribeFromDataInfo later looks up the subscription by this address alone, without
    // reaching through a data set that may be gone.
    m_dataInfoEvent[input] = info ? &info->DataSymbolChanged : nullptr;
    if (!info)
        return;
    // The independent data set only lends its colour to markers, so its symbol event is enough.
    // The name event is followed for the dependent set, whose renaming the owner is told about.
    if (input == 0) {
        info->DataSymbolChanged.AddDelegate(this,
                                            &ZTwoDimensionDataRender::OnIndependentSymbolChanged);
        return;
    }
    info->DataSymbolChanged.AddDelegate(this, &ZTwoDimensionDataRender::OnDependentSymbolChanged);
    info->DataSetNameChanged.AddDelegate(this, &ZTwoDimensionDataRender::OnDependentNameChanged);
}

void ZTwoDimensionDataRender::UnsubscribeFromDataInfo(int input)
{
    // Both slot entries are copied and cleared before the test below, so the slot ends up empty
    // whether or not the data set still exists.
    ZData::IDataInfo* info = m_dataInfo[input];
    const ZEventBase* symbolEvent = m_dataInfoEvent[input];
    m_dataInfo[input] = nullptr;
    m_dataInfoEvent[input] = nullptr;
    // A data set that went first has taken its events with it: the renderer holds no delegate
    // in them any more and must not touch the data set, not even to find its events.
    if (!info || SubscriptionCount(symbolEvent) == 0)
        return;
    info->DataSymbolChanged.RemoveDelegate(this,
                                           &ZTwoDimensionDataRender::OnIndependentSymbolChanged);
    info->DataSymbolChanged.RemoveDelegate(this,
                                           &ZTwoDimensionDataRender::OnDependentSymbolChanged);
    info->DataSetNameChanged.RemoveDelegate(this, &ZTwoDimensionDataRender::OnDependentNameChanged);
}

// The bundle is going away, so its own delegates are not removed one by one; the data sets are
// separate objects and are left explicitly. With m_bundle null the handlers that test it return
// early, and the paint timer stops because there are no more points to fetch.
void ZTwoDimensionDataRender::OnBundleDeleted(ZData::IDataBundle&,
                                              ZData::ZDataBundleDeletedEventArgs&)
{
    UnsubscribeFromDataInfo(0);
    UnsubscribeFromDataInfo(1);
    m_bundle = nullptr;
    StopPaintTimer();
}

// --- Data changes
// ----------------------------------------------------------------------------------

void ZTwoDimensionDataRender::OnBundleDataChanged(ZData::IDataBundle&,
                                                  ZData::ZBundleDataChangedEventArgs& args)
{
    // A curve that is switched off ignores data changes. One that is switched on but whose item is
    // not visible ignores them only while the bundle changes during collecting; any other change
    // is still handled.
    if (!m_bundle || !ShowRenderer || (!isVisible() && m_bundle->ChangesWhileCollecting()))
        return;
    // The change type tells where the change came from, the record kind how far it reaches and
    // the record reason what happened to the points.
    const int origin = args.ChangeKind;
    const int scope = args.RecordKind;
    const int kind = args.RecordReason;
    // Comes before the filters below, so even a record that ends without a repaint resets the
    // tracking.
    ResetAreaTracking();
    // The owner hears of reason 6 whatever the scope, which is why this stands ahead of the scope
    // tests.
    if (kind == 6 && m_owner)
        m_owner->OnRendererDataChanged(this, 6, 0);
    // After a reset of the inputs the indices in the record say nothing useful about what is
    // painted, so everything is drawn again and the rest is skipped.
    if (m_bundle->InputsWereReset()) {
        RequestRepaint();
        return;
    }
    // These scopes lead to a full repaint without a look at the point indices. Of the remaining
    // ones only scope 1 goes on to the handling of single points; others are dropped.
    if (scope == 2 || scope == 5 || scope == 6) {
        RequestRepaint();
        return;
    }
    if (scope != 1)
        return;
    // Reasons 1 and 8 count as appended points and may be painted on top of what is there. Reasons
    // 2, 3, 4 and 6 pass too but end in a full repaint; a reason such as 5 or 7 returns here.
    const bool appended = kind == 1 || kind == 8;
    if (!appended && kind != 2 && kind != 3 && kind != 4 && kind != 6)
        return;
    // The axes are moved before painting is requested, so the new points are drawn against the
    // range that already includes them.
    if (origin == 1 && m_followNewData)
        FollowChangedPoints(args.FirstIndex, args.LastIndex);
    // OnInputDataStats reads these flags when the statistics of the new points arrive, and widens
    // an axis only if its flag is set. A completed burst (8) does not set them.
    if (kind == 1) {
        m_dependentAppended = true;
        m_independentAppended = true;
    }
    // A completed burst replaces the points from its first index on (a new spectrum in place of
    // the last): what is already painted of them is stale and painted again.
    const bool repaintsPainted = kind == 8 && args.FirstIndex < m_nextIndex;
    // With m_nextIndex at 500, a burst starting at 500 only continues the curve, while one
    // starting at 0 replaces painted points and forces a full repaint. Reason 1 takes the
    // continuing path in either case.
    if (appended && !repaintsPainted)
        OnPointsAppended(args.LastIndex);
    else
        RequestRepaint();
}

// Reads the changed points back from the bundle, finds the lowest and highest valid value of each
// coordinate, and adjusts each axis on its own. Both indices are inclusive; an empty range (last
// below first) changes nothing.
void ZTwoDimensionDataRender::FollowChangedPoints(int first, int last)
{
    ZData::IDataBundle2D* points = Points();
    if (!points || last < first)
        return;
    // A long append counts by its newest batch.
    if (last - first > int(m_batchSize))
        first = last - int(m_batchSize);
    // Both ends count. With a batch size of 100 and a change from 0 to 1000, first has become 900
    // and count is 101.
    int count = last - first + 1;
    // A result other than 0 means the points could not be read. The axes then stay as they are,
    // rather than being moved by whatever the buffers hold.
    if (points->GetPoints(first, count, m_readX, m_readY) != 0)
        return;
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
    bool foundX = false;
    bool foundY = false;
    // The first valid value sets both ends and later ones only stretch them, so the initial 0.0
    // never slips into the range. The values 3, invalid, 7 give 3 to 7, not 0 to 7.
    const auto take = [](const ZDataValue& value, double& low, double& high, bool& found) {
        if (!value.IsValid())
            return;
        const double v = value.ToDouble();
        low = found ? std::min(low, v) : v;
        high = found ? std::max(high, v) : v;
        found = true;
    };
    // Stops at the shorter of the two buffers, so an uneven read cannot run past either end.
    for (size_t i = 0; i < m_readX.size() && i < m_readY.size(); ++i) {
        take(m_readX[i], x0, x1, foundX);
        take(m_readY[i], y0, y1, foundY);
    }
    // The coordinates are judged apart: points with valid x but no valid y move the x axis and
    // leave the y axis alone.
    if (foundX)
        AdjustAxisToRange(m_xAxis, x0, x1, true, true);
    if (foundY)
        AdjustAxisToRange(m_yAxis, y0, y1, true, false);
}

// The axis's locks decide the means. With both locks nothing happens, with translation locked the
// axis may only be zoomed, with scaling locked it is extended only for data outside it, and a free
// axis gets room for the markers as well.
void ZTwoDimensionDataRender::AdjustAxisToRange(ZLinearAxis* axis, double low, double high,
                                                bool found, bool horizontal)
{
    if (!axis || !found)
        return;
    const bool translationLocked = axis->IsTranslationLocked();
    const bool scalingLocked = axis->IsScalingLocked();
    if (translationLocked && scalingLocked)
        return;
    const double minimum = axis->GetMinimum();
    const double maximum = axis->GetMaximum();
    const bool outside = low < minimum || high > maximum;
    if (translationLocked) {
        // Only a zoom may take the data in: over the larger overshoot.
        if (!outside)
            return;
        // For an axis from 0 to 10 and data from -2 to 15, below is 2, above is 5 and the
        // overshoot is 5. Data that stays inside on one side counts as 0 there, not as a negative
        // distance.
        const double below = std::max(0.0, minimum - low);
        const double above = std::max(0.0, high - maximum);
        const double overshoot = std::max(below, above);
        // The overshoot is passed in pixels, hence the conversion. Each point carries the value in
        // both coordinates, so the same call serves a horizontal and a vertical axis.
        axis->ScaleToIncludeAboutOrigin(QPointF(low, low), QPointF(high, high),
                                        axis->ValueSpanToPixels(overshoot), true);
        return;
    }
    if (scalingLocked) {
        if (outside)
            axis->ExtendToInclude(low, high);
        return;
    }
    // The data is taken in first, so that the marker margins, which are given in pixels, are
    // converted to values on the axis as it stands with the new data included.
    axis->ExtendToInclude(low, high);
    // WidenByMarkerMargins shifts x by the x axis and y by the y axis. Both coordinates start with
    // this axis's value, and the horizontal flag then picks the one that was shifted on the
    // matching scale.
    QPointF lowCorner(low, low);
    QPointF highCorner(high, high);
    if (WidenByMarkerMargins(lowCorner, highCorner))
        axis->ExtendToInclude(horizontal ? lowCorner.x() : lowCorner.y(),
                              horizontal ? highCorner.x() : highCorner.y());
}

// --- Sources and data sets -----------------------------------------------------------------------

void ZTwoDimensionDataRender::RememberVisibility()
{
    // Has to run before SetShowRenderer(false). Taken afterwards, the saved state would be off and
    // RestoreRememberedVisibility would leave the curve hidden.
    m_savedVisibility = ShowRenderer;
    m_savedActivity = Active;
}

// Only ever switches things on. A curve that was already hidden when its data went stays hidden
// when the data returns, and a detached renderer is left alone.
void ZTwoDimensionDataRender::RestoreRememberedVisibility()
{
    if (m_detached || !m_savedVisibility)
        return;
    SetShowRenderer(true);
    // The curve is shown first and made active second; a curve that was visible but not active
    // comes back just visible.
    if (m_savedActivity) {
        Active = true;
        OnActiveChanged();
    }
}

void ZTwoDimensionDataRender::OnInputDataSourceDeleted(
    ZData::IDataBundle&, ZData::ZInputDataSourceDeletedEventArgs& args)
{
    // Losing the independent source does not hide the curve; only the dependent input does.
    if (args.Input != 1)
        return;
    // A detached renderer is hidden too, but keeps the state it saved earlier.
    if (!m_detached)
        RememberVisibility();
    SetShowRenderer(false);
}

void ZTwoDimensionDataRender::OnInputDataSourceRestored(
    ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs& args)
{
    if (args.Input == 1)
        RestoreRememberedVisibility();
}

void ZTwoDimensionDataRender::OnInputDataSourceChanged(
    ZData::IDataBundle& bundle, ZData::ZInputDataSourceChangedEventArgs& args)
{
    if (&bundle != m_bundle)
        return;
    if (args.Input == 1) {
        ZData::IDataInfo* info = DataSetInfoOfToken(InputTokenOf(m_bundle, 1));
        // Without a data set there is neither colour nor symbol to take over, and the displayed
        // name is left unchanged as well.
        if (!info)
            return;
        BaseColor = QColor::fromRgb(info->GetColor());
        OnBaseColorChanged();
        if (ZDataSymbol* symbol = info->GetDataSymbol())
            SetDataSymbol(*symbol);
        if (ZData::IDataSource* source = m_bundle->GetInputSource(1))
            m_dependentName = source->GetDisplayShortName();
    } else if (args.Input == 0) {
        // Existing markers of the independent side take the new source's colour. The rebuild then
        // decides whether that side has markers at all: a time source removes them, another one
        // may create them.
        RecolourStatisticMarkers();
        RebuildStatisticMarkers();
        if (ZData::IDataSource* source = m_bundle->GetInputSource(0))
            m_independentName = source->GetDisplayShortName();
    }
}

void ZTwoDimensionDataRender::OnInputDataSourceReplaced(
    ZData::IDataBundle&, ZData::ZInputDataSourceReplacedEventArgs& args)
{
    const QString name = args.NewSource ? args.NewSource->GetDisplayShortName() : QString();
    if (args.Input == 1) {
        m_dependentName = name;
        // The id comes from the token the bundle holds for the input, not from the new source in
        // the arguments. When no data set is found for it, the id becomes null.
        const ZData::IDataInfo* info = DataSetInfoOfToken(InputTokenOf(m_bundle, 1));
        m_dataSetId = info ? info->GetDataToken().DataSetID() : QUuid();
    } else if (args.Input == 0) {
        m_independentName = name;
    }
}

void ZTwoDimensionDataRender::OnInputDataSetChanged(ZData::IDataBundle&,
                                                    ZData::ZInputDataSetChangedEventArgs& args)
{
    if (args.Input == 1)
        m_dataSetId = args.NewDataSet ? args.NewDataSet->GetDataToken().DataSetID() : QUuid();
    // The slots exist for inputs 0 and 1 only; the test keeps any other input number from indexing
    // past them.
    if (args.Input == 0 || args.Input == 1)
        SubscribeToDataInfo(args.Input, args.NewDataSet);
    // A bundle that follows new runs moves to a data set that may have been given its colour
    // before the move: the curve is drawn in the colour of the data it now shows.
    if (args.Input == 1 && args.NewDataSet) {
        BaseColor = QColor::fromRgb(args.NewDataSet->GetColor());
        OnBaseColorChanged();
        if (ZDataSymbol* symbol = args.NewDataSet->GetDataSymbol())
            SetDataSymbol(*symbol);
        // Must follow the change of BaseColor, since the markers of the dependent side are painted
        // in that colour.
        RecolourStatisticMarkers();
    }
    RequestRepaint();
}

void ZTwoDimensionDataRender::OnInputUnitChanged(ZData::IDataBundle&,
                                                 ZData::ZInputUnitChangedEventArgs& args)
{
    for (ICurveFitDisplayItem* fit : m_curveFits)
        fit->SetInputUnit(args.Input, args.NewUnit);
}

void ZTwoDimensionDataRender::OnInputDataSetDeleted(ZData::IDataBundle&,
                                                    ZData::ZInputDataSetDeletedEventArgs& args)
{
    if (args.Input == 0)
        return;
    // The token is fixed before anything is torn down, because the owner needs it further on to
    // know which data the removed renderer stood for. If the event brings no data set, the
    // renderer's own token is used.
    const ZDataToken token = args.DataSet ? args.DataSet->GetDataToken() : GetDataToken();
    if (!m_detached)
        RememberVisibility();
    SetShowRenderer(false);
    if (!m_owner)
        return;
    // A recoverable deletion only hides the curve. Owner and aggregator are kept, so that
    // OnInputDataSetRestored can report to the owner and show the curve again.
    if (args.Recoverable) {
        m_owner->OnRendererDataSetDeleted(this);
        return;
    }
    // Gone for good: the renderer leaves its owner and its aggregator.
    m_owner->OnRendererRemoved(this, token);
    if (ZTwoDimensionDataRenderAggregator* aggregator = m_aggregator.Get())
        aggregator->RemoveRenderer(this);
    // Cleared last, after both have been told. Later events then find no owner and are not
    // reported to one that has already dropped this renderer.
    m_owner = nullptr;
    m_aggregator.Reset();
}

void ZTwoDimensionDataRender::OnInputDataSetRestored(ZData::IDataBundle&,
                                                     ZData::ZInputDataSetChangedEventArgs& args)
{
    if (args.Input == 0)
        return;
    // The owner is told before the curve reappears, so it has dealt with the restored data set by
    // the time the renderer becomes visible.
    if (m_owner)
        m_owner->OnRendererDataSetRestored(this, &args);
    RestoreRememberedVisibility();
}

void ZTwoDimensionDataRender::OnInputDataSourceTypeChanging(
    ZData::IDataBundle&, ZData::ZInputDataSourceTypeChangingEventArgs& args)
{
    const ZData::IDataSource* oldSource = args.OldSource;
    ZData::IDataSource* newSource = args.NewSource;
    // Category 0 is drawn by a separate single-value renderer, category 1 by this renderer itself.
    // A missing source gets -1, which matches neither, so nothing is taken down or set up for it.
    const int oldKind = oldSource ? oldSource->GetSourceCategory() : -1;
    const int newKind = newSource ? newSource->GetSourceCategory() : -1;
    const int oldType = oldSource ? oldSource->GetSourceType() : 0;
    const int newType = newSource ? newSource->GetSourceType() : 0;
    const ZDataToken oldToken = SourceToken(oldSource, args.OldDataSetId);
    const ZDataToken newToken = SourceToken(newSource, args.NewDataSetId);

    // The old presentation is removed before the new one is made. Going from one category 0 source
    // to another therefore deletes the single-value renderer and builds a fresh one.
    if (oldKind == 0)
        delete m_singleValue.data();
    else if (oldKind == 1)
        hide();
    if (newKind == 0) {
        CreateSingleValueRenderer(newSource);
        // The creation may leave no renderer behind, so the plot area and visibility are handed
        // over only if there is one.
        if (m_singleValue) {
            m_singleValue->SetPlotArea(m_plotArea);
            m_singleValue->setVisible(ShowRenderer);
        }
    } else if (newKind == 1 && m_owner) {
        m_owner->OnRendererVisibilityChanged(this, newToken, ShowRenderer);
    }
    // The flag is passed back with its own value: a change of source type does not alter whether
    // the curve is wanted.
    SetShowRenderer(ShowRenderer);
    // Comes last, so the owner is told once the old presentation is gone and the new one is in
    // place.
    if (m_owner)
        m_owner->OnRendererSourceTypeChanged(this, oldType, oldToken, newType, newToken);
}

// --- Selections, formats and error bars
// --------------------------------------------------------------

void ZTwoDimensionDataRender::SelectionNotice(bool appended)
{
    // Selection events name no input.
    if (m_owner)
        m_owner->OnRendererDataChanged(this, 5, 0);
    // A new, moved or activated selection can bring new extremes, so the next statistics may widen
    // the axes. Removing or deactivating one passes false and does not itself ask for that.
    if (appended) {
        m_dependentAppended = true;
        m_independentAppended = true;
    }
    RequestRepaint();
}

void ZTwoDimensionDataRender::OnSelectionChanged(ZData::IDataBundle&, ZData::ZSelectionEventArgs&)
{
    SelectionNotice(true);
}

void ZTwoDimensionDataRender::OnSelectionUpdated(ZData::IDataBundle&,
                                                 ZData::ZSelectionUpdatedEventArgs&)
{
    SelectionNotice(true);
}

void ZTwoDimensionDataRender::OnSelectionRemoved(ZData::IDataBundle&, ZData::ZSelectionEventArgs&)
{
    SelectionNotice(false);
}

void ZTwoDimensionDataRender::OnInputNumberFormatterChanged(
    ZData::IDataBundle&, ZData::ZInputNumberFormatterChangedEventArgs& args)
{
    // Input 0 relabels the independent markers and input 1 the dependent ones; for another index
    // both flags are false and no marker is touched.
    RelabelStatisticMarkers(args.inputIndex == 0, args.inputIndex == 1);
}

void ZTwoDimensionDataRender::OnErrorOptionsChanged(ZData::IDataBundle&,
                                                    ZData::ZErrorOptionsChangedEventArgs&)
{
    RequestRepaint();
}

void ZTwoDimensionDataRender::OnIndependentSymbolChanged(ZData::IDataInfo*,
                                                         ZData::ZDataSymbolChangedEventArgs&)
{
    // The curve keeps its colour, which belongs to the dependent data; only markers of the
    // independent side can change here.
    RecolourStatisticMarkers();
    update();
}

void ZTwoDimensionDataRender::OnDependentSymbolChanged(ZData::IDataInfo*,
                                                       ZData::ZDataSymbolChangedEventArgs& args)
{
    // BaseColor has to be set before the markers are recoloured, because MarkerColour returns it
    // for the dependent side. In the other order the markers would keep the previous colour.
    BaseColor = QColor::fromRgb(args.newSymbol.Color());
    OnBaseColorChanged();
    SetDataSymbol(args.newSymbol);
    RecolourStatisticMarkers();
    update();
}

void ZTwoDimensionDataRender::OnDependentNameChanged(ZData::IDataInfo*,
                                                     ZData::ZDataSetNameChangedEventArgs&)
{
    if (m_owner)
        m_owner->OnRendererNameChanged(this, GetDataToken());
}
