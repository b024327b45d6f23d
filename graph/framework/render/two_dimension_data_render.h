// The renderer of one data bundle of a render set: input 0 against the plot area's independent
// axis, input 1 against the render set's dependent axis. A child item of the plot area's data
// area that covers it exactly; it keeps its appearance in its basic properties, reports every
// change to its owner (the render set, or an undo command holding it) and takes part in its
// render set's aggregator while it is shown.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "foundation/events.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/framework/plotarea/lifetime_token.h"
#include "graph/framework/render/data_render_basic_properties.h"

#include <QGraphicsWidget>
#include <QString>
#include <QUuid>
#include <QVector>

class ICurveFitDisplayItemOwner;
class IRenderSetPlotArea;
class ITwoDimensionDataRendererOwner;
class ZCurveFitDisplayItem;
class ZTwoDimensionDataRenderAggregator;
namespace ZData {
class IDataBundle;
class ZDataBundleDeletedEventArgs;
} // namespace ZData

// Label texts of the renderer's statistics markers.
class ZTwoDimensionDataRendererUITextProvider {
public:
    virtual ~ZTwoDimensionDataRendererUITextProvider() = default;
    virtual QString MinimumText() const { return QStringLiteral("ZTDDR Minimum"); }
    virtual QString MaximumText() const { return QStringLiteral("ZTDDR Maximum"); }
    virtual QString MeanText() const { return QStringLiteral("ZTDDR Mean"); }
    virtual QString StandardDeviationText() const
    {
        return QStringLiteral("ZTDDR Standard Deviation");
    }
    virtual QString ValueWithUnitFormat() const { return QStringLiteral("ZTDDR %1: %2 %3"); }
    virtual QString ValueFormat() const { return QStringLiteral("ZTDDR %1: %2"); }
};

class ZTwoDimensionDataRender : public QGraphicsWidget,
                                public ZData::IDataBundleOwner,
                                public ZDataRenderBasicProperties,
                                public ZTwoDimensionDataRendererUITextProvider,
                                public ZLinearAxisCustomer,
                                public ZEventHandlerHost {
public:
    // Reports itself to the owner while it is built, then takes the plot area's appearance
    // template and shows itself when shown is set.
    ZTwoDimensionDataRender(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                            ITwoDimensionDataRendererOwner* owner,
                            ICurveFitDisplayItemOwner* curveFitOwner, ZLinearAxis* xAxis,
                            ZLinearAxis* yAxis, IRenderSetPlotArea* plotArea,
                            ZTwoDimensionDataRenderAggregator* aggregator, bool defaultRanges,
                            bool shown);
    // Reports its removal to its owner, leaves the aggregator and its axes, and hands its bundle
    // back to the repository.
    ~ZTwoDimensionDataRender() override;

    virtual void RendererHookA() {}
    virtual void RendererHookB() {}
    // The token of the bundle's input 1; the null token without a bundle.
    virtual ZDataToken GetDataToken() const;
    virtual void SetPlotArea(IRenderSetPlotArea* plotArea);
    // Curve fits belong to the renderers that draw them: the base reports the request and makes
    // none.
    virtual ZCurveFitDisplayItem* AddCurveFit(int fitType, bool shown, int flag);
    virtual bool GetExtraExtent(QPointF&, QPointF&) const { return false; }

    // --- Bundle owner ----------------------------------------------------------------------------
    QString GetOwnerDescription() const override { return DescribeInput(m_usageIndex); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return true; }

    // --- Properties: saved with the bundle, the stacking value and the unique id ----------------
    void Save(QDomNode& parent) const override;
    void Restore(const QDomNode& parent) override;
    void OnShowRendererChanged() override;
    void OnLockRendererChanged() override;
    void OnActiveChanged() override;
    void OnBaseColorChanged() override { update(); }
    void OnLineStyleChanged() override { update(); }

    // --- Axes ------------------------------------------------------------------------------------
    void OnAxisGone(ZLinearAxis* axis) override;
    void SetXAxis(ZLinearAxis* axis);
    void SetYAxis(ZLinearAxis* axis);
    ZLinearAxis* GetXAxis() const { return m_xAxis; }
    ZLinearAxis* GetYAxis() const { return m_yAxis; }

    // --- Owner -----------------------------------------------------------------------------------
    void SetOwner(ITwoDimensionDataRendererOwner* owner) { m_owner = owner; }
    ITwoDimensionDataRendererOwner* GetOwner() const { return m_owner; }
    void SetCurveFitOwner(ICurveFitDisplayItemOwner* owner) { m_curveFitOwner = owner; }
    ICurveFitDisplayItemOwner* GetCurveFitOwner() const { return m_curveFitOwner; }
    // The visibility and activity remembered while the renderer is held apart from its render
    // set (or while its data source is away), and the mark of being held apart, which keeps
    // source events from overwriting them.
    void SetSavedVisibility(bool shown) { m_savedVisibility = shown; }
    bool GetSavedVisibility() const { return m_savedVisibility; }
    void SetSavedActivity(bool active) { m_savedActivity = active; }
    bool GetSavedActivity() const { return m_savedActivity; }
    void SetDetached(bool detached) { m_detached = detached; }
    bool IsDetached() const { return m_detached; }
    // True from the start of the destructor: owners then drop the renderer from their lists.
    bool IsBeingDestroyed() const { return m_destroying; }

    // --- Data ------------------------------------------------------------------------------------
    ZData::IDataBundle* GetBundle() const { return m_bundle; }
    ZTwoDimensionDataRenderAggregator* GetAggregator() const { return m_aggregator.Get(); }
    // True when the token names the renderer's data set.
    bool IsSameData(const ZDataToken& token) const;
    void SetDependentUnit(int unit);
    void SetDependentAdapterSetting(const AdapterChangeRequest& setting);
    // `Name (unit) Set: "set" Group: "group" SourceType: "type"` of an input.
    QString DescribeInput(int input) const;
    const QString& GetDependentName() const { return m_dependentName; }
    const QString& GetIndependentName() const { return m_independentName; }
    const QUuid& GetDataSetId() const { return m_dataSetId; }

    // --- Geometry and appearance -----------------------------------------------------------------
    // The data area's rectangle.
    void FitToDataArea();
    // The appearance the plot area gives new renderers, each property followed by its hook;
    // base colour, line style, master opacity and the mode and median flags stay.
    void CopyAppearance(const ZDataRenderBasicProperties& from);
    // Room the statistics markers need beyond the data, in pixels; false when none is shown.
    bool GetMarkerMargins(int& left, int& right, int& bottom, int& top) const;
    ZCurveFitDisplayItem* LastCurveFit() const;
    int GetSerialNumber() const { return m_serialNumber; }
    const QUuid& GetUniqueId() const { return m_uniqueId; }

private:
    void SubscribeToBundle();
    void UnsubscribeFromBundle();
    void OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void TakeDataInfoAppearance();

    int m_serialNumber;
    QString m_dependentName;
    QVector<ZCurveFitDisplayItem*> m_curveFits;
    ITwoDimensionDataRendererOwner* m_owner;
    ICurveFitDisplayItemOwner* m_curveFitOwner;
    ZLinearAxis* m_xAxis = nullptr;
    ZLinearAxis* m_yAxis = nullptr;
    IRenderSetPlotArea* m_plotArea = nullptr;
    QGraphicsWidget* m_dataArea = nullptr;
    ZGuardedLink<ZTwoDimensionDataRenderAggregator> m_aggregator;
    ZData::IDataBundle* m_bundle;
    int m_usageIndex = 1;
    QUuid m_uniqueId;
    QUuid m_dataSetId;
    QString m_independentName;
    bool m_detached = false;
    bool m_savedVisibility = false;
    bool m_savedActivity = false;
    bool m_destroying = false;
};
