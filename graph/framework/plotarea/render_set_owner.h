// How render sets and their renderers see the plot area they belong to: the notices a render set
// sends it (IRenderSetOwner) and the plot-area operations the render sets, their renderers and
// their commands call (IRenderSetPlotArea). The plot area implements both; every operation has
// a neutral default.
#pragma once

#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "graph/framework/plotarea/axis_usage.h"

#include <QString>
#include <QUuid>
#include <QVector>

class QGraphicsWidget;
class ICurveFitDisplayItem;
class ZDataRenderBasicProperties;
class ZLinearAxis;
class ZRenderSet;
class ZRenderSetAggregator;
class ZTwoDimensionDataRender;
namespace ZData {
class IDataSource;
class ZDataSetAddedEventArgs;
} // namespace ZData

// One data set as the plot area lists it for the user: kind 1 a run, 4095 a user-entered data
// set, anything else a data stream.
class ZAvailableDataSetListItem {
public:
    ZAvailableDataSetListItem() = default;
    ZAvailableDataSetListItem(qint32 kind, const QUuid& id, const QString& name)
        : kind(kind), id(id), name(name)
    {
    }
    ZAvailableDataSetListItem(const ZAvailableDataSetListItem&) = default;
    ZAvailableDataSetListItem& operator=(const ZAvailableDataSetListItem&) = default;
    virtual ~ZAvailableDataSetListItem() = default;

    qint32 kind = 0;
    qint32 number = 0;
    QUuid id;
    QString name;
};

// The notices of the render sets; the render set always passes itself first. Only the first two
// answer anything a render set uses.
class IRenderSetOwner {
public:
    virtual ~IRenderSetOwner() = default;

    // Whether the render set takes a data set that its measurement just added.
    virtual bool AcceptNewDataSet(ZRenderSet*, const ZData::ZDataSetAddedEventArgs&)
    {
        return false;
    }
    // The data sets the user picked for a measurement that is about to be shown; false when
    // the user picked none.
    virtual bool CollectDataSetSelection(QVector<ZAvailableDataSetListItem>& items)
    {
        items.clear();
        return false;
    }
    virtual void RenderSetInputAdded(ZRenderSet*, const ZDataToken&) {}
    virtual void RenderSetInputRemoved(ZRenderSet*, const ZDataToken&) {}
    virtual void RenderSetDataSourceRestored(ZRenderSet*, ZData::IDataSource*, const ZDataToken&) {}
    virtual bool RenderSetDataSourceDeleted(ZRenderSet*, ZData::IDataSource*, const ZDataToken&)
    {
        return false;
    }
    virtual void RendererAdded(ZRenderSet*, ZTwoDimensionDataRender*) {}
    virtual void RenderSetHidingEarlierDataSets(ZRenderSet*, bool /*begin*/) {}
    virtual void RendererSelectionRequested(ZRenderSet*, const ZDataToken&, bool /*select*/,
                                            bool /*add*/, bool /*extend*/)
    {
    }
    virtual void RendererActiveChanged(ZRenderSet*, const ZDataToken&, bool /*active*/) {}
    virtual void RendererVisibilityChanged(ZRenderSet*, const ZDataToken&, bool /*visible*/) {}
    virtual void RendererLockChanged(ZRenderSet*, const ZDataToken&, bool /*locked*/) {}
    virtual void RendererDataChanged(ZRenderSet*, ZTwoDimensionDataRender*, int /*reason*/) {}
    virtual void RendererSourceTypeChanged(ZRenderSet*, ZTwoDimensionDataRender*, int /*oldType*/,
                                           const ZDataToken& /*oldToken*/, int /*newType*/,
                                           const ZDataToken& /*newToken*/)
    {
    }
    virtual void RenderSetDataSetDeleted(ZRenderSet*, const ZDataToken&, bool /*flag*/) {}
    virtual void RendererDataSetDeleted(ZRenderSet*, ZTwoDimensionDataRender*, bool /*flag*/) {}
    virtual void RenderSetDataSetUndeleted(ZRenderSet*, const ZDataToken&) {}
    // A data set the render set does not show by itself (or one the plot area refused).
    virtual void RenderSetDataSetAdded(ZRenderSet*, const ZData::ZDataSetAddedEventArgs&) {}
    virtual void CurveFitItemNotice1(ZRenderSet*, ICurveFitDisplayItem*, int) {}
    virtual void CurveFitItemNotice2(ZRenderSet*, ICurveFitDisplayItem*, int) {}
    virtual void CurveFitItemNotice3(ZRenderSet*, ICurveFitDisplayItem*, int) {}
    virtual void CurveFitItemNotice4(ZRenderSet*, ICurveFitDisplayItem*, int) {}
    virtual void RenderSetSingleInputAdded(ZRenderSet*, const ZDataToken&) {}
    virtual void RenderSetDependentUnitChanged(ZRenderSet*, int /*unit*/) {}
    virtual void RenderSetAdapterChanged(ZRenderSet*, const ZDataToken&, bool /*dependent*/,
                                         const AdapterChangeRequest&)
    {
    }
    virtual void RendererNameChanged(ZRenderSet*, const ZDataToken&) {}
    virtual void RendererCurveFitsChanged(ZRenderSet*, ZTwoDimensionDataRender*, int, int) {}
};

// The other plot-area operations render sets, renderers and render-set commands call.
class IRenderSetPlotArea : public IRenderSetOwner {
public:
    // The parent item of renderers; its rectangle is theirs.
    virtual QGraphicsWidget* DataAreaWidget() const { return nullptr; }
    // The plot area's own appearance properties: the template of new renderers, and the
    // show-curve-fits setting every render set shares.
    virtual ZDataRenderBasicProperties* GetAppearanceTemplate() { return nullptr; }
    virtual ZRenderSetAggregator* GetRenderSetAggregator() const { return nullptr; }

    virtual ZLinearAxis* GetIndependentAxis() const { return nullptr; }
    virtual ZDataToken GetIndependentToken() const { return ZDataToken(); }
    // Shows the measurement on the independent axis and keeps its name.
    virtual void SetIndependentMeasurement(const ZDataToken&) {}
    virtual QString GetIndependentSourceName() const { return QString(); }
    // The owner's latest data set shown.
    virtual void NoteLatestDataSet(const ZDataToken&) {}
    // 0 new data sets are not added, 1 only the latest of a measurement is shown, 2 all are.
    virtual int GetBehaviorWhenNewDataSetAdded() const { return 0; }
    // Not 0: a render set fits its axes to its data after data were added.
    virtual int GetAutoScalingBehaviorWhenNewDataSetAdded() const { return 0; }

    // The plot area's answers as the owner of its own axes, which a render set passes on.
    virtual int GetToolMode() const { return 0; }
    virtual bool IsVerticalAxis(ZLinearAxis*) const { return false; }
    virtual bool GetAxisOwnerFlag() const { return false; }

    // Where the axis stands ({null, 0, -1} for an axis not in the plot area), and the
    // dependent axis at a place (the right column for side 2, else the left one).
    virtual ZAxisUsage FindAxisUsage(ZLinearAxis*) const { return ZAxisUsage(); }
    virtual ZLinearAxis* GetAxisOfUsage(const ZAxisUsage&) const { return nullptr; }
    // Left and right columns together.
    virtual int CountDependentAxes() const { return 0; }
    // A render set whose renderer became active makes its axis the current one; the plot area
    // tells its axis customers.
    virtual void SetCurrentDependentAxis(ZLinearAxis*) {}

    // The render-set list: attaching binds the set and appends it; detaching takes it out and
    // clears its plot-area aggregator (false when it was not in the list).
    virtual void AttachRenderSet(ZRenderSet*) {}
    virtual bool DetachRenderSet(ZRenderSet*) { return false; }

    // Notices the plot area passes to its own owner.
    virtual void NotifyRenderSetDetached() {}
    virtual void NotifyRenderSetReattached() {}
    virtual void NotifyRendererForTokenAdded(const ZDataToken&, bool /*shown*/) {}
};
