// A render set puts the data of one or more measurements on a plot area against its own
// dependent axis: it keeps the measurements as input tokens, one renderer per data set shown,
// follows the measurements' data-set events, answers its renderers and its axis as their
// owner, turns the user's changes into undoable commands and tells the plot area what it must
// know. The plot area owns it; undo commands hold it while its deletion can be undone.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "foundation/events.h"
#include "foundation/xml_helpers.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/framework/plotarea/axis_usage.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/render_set_texts.h"
#include "graph/framework/render/renderer_input_definition.h"
#include "graph/framework/render/renderer_owner.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>
#include <memory>

class QDomNode;
class QFont;
class QGraphicsItem;
class ZLinearAxis;
class ZTwoDimensionDataRender;
class ZTwoDimensionDataRenderAggregator;
namespace ZData {
class IDataBundle;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
class ZDataSetUndeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
} // namespace ZData

class ZRenderSet : public ILinearAxisOwner,
                   public ZData::IDataBundleOwner,
                   public ITwoDimensionDataRendererOwner,
                   public ICurveFitDisplayItemOwner,
                   public ZRenderSetUITextProvider,
                   public ZEventHandlerHost {
public:
    using Renderers = QList<ZTwoDimensionDataRender*>;
    using DataSetItems = QVector<ZAvailableDataSetListItem>;
    using InputDefinitions = QVector<ZTwoDimensionDataRendererInputDefinition>;

    // Takes the next instance id; registers a renderer aggregator with the plot area's aggregator.
    ZRenderSet(IRenderSetPlotArea* plotArea, ZRenderSetAggregator* plotAreaAggregator);
    ~ZRenderSet() override;
    ZRenderSet(const ZRenderSet&) = delete;
    ZRenderSet& operator=(const ZRenderSet&) = delete;

    // The process-wide count of render sets made; restoring a higher id raises it.
    static int InstanceCounter();
    // A restored id above the counter raises it, so later sets get higher ids.
    static void RaiseInstanceCounter(int id);

    // --- The dependent axis' owner: its data selector's requests become undoable changes --------
    void RequestMeasurementChange(ZLinearAxis* axis, const ZDataToken& to,
                                  const ZDataToken& from) override;
    void RequestAddDependentMeasurement(ZLinearAxis* axis, const ZDataToken& token) override;
    void RequestRemoveMeasurement(ZLinearAxis* axis, const ZDataToken& token) override;
    // The change of the dependent measurement as a replacement: the other measurements shown
    // are added back.
    void RequestMeasurementChangeAlternate(ZLinearAxis* axis, const ZDataToken& to,
                                           const ZDataToken& from) override;
    void RequestReplaceAddedMeasurement(ZLinearAxis* axis, const ZDataToken& token,
                                        const ZDataToken& old, bool isReversal) override;
    void RequestUnitChange(ZLinearAxis* axis, int unit) override;
    void RequestAdapterChange(ZLinearAxis* axis, const AdapterChangeRequest& adapter) override;
    int GetOwnerNumber() const override { return m_instanceId; }
    int GetToolMode() const override;
    bool IsVerticalAxis(ZLinearAxis* axis) const override;
    // 0 with more than one input, else 2.
    int GetOwnerKind() const override;
    void CollectIndependentDataSetIds(QSet<QUuid>& ids) const override;
    bool GetAxisOwnerFlag() const override;

    // --- The set's own operations ----------------------------------------------------------------
    virtual int ForwardRendererHookA();
    virtual int ForwardRendererHookB();
    // Appends a "ZRenderSet" element / reads the first such child back.
    virtual void Save(QDomNode& parent);
    virtual void Restore(const QDomNode& parent);
    virtual void SetPlotArea(IRenderSetPlotArea* plotArea);
    virtual void ShowDataSet(const ZAvailableDataSetListItem& item, bool show, bool undoable);
    virtual void LockDataSet(const ZAvailableDataSetListItem& item, bool lock, bool undoable);
    virtual void UserRequestIndependentMeasurementChange(const ZDataToken& to,
                                                         const ZDataToken& from);
    virtual ZDataToken GetPrimaryInputToken() const;
    // Index 0 is x, 1 is y; callers pass both pairs as (0, 0) and dependentFound false.
    virtual bool GetDataRange(double minimum[2], double maximum[2], bool& dependentFound);
    // Adds the token's whole-measurement form unless an input has its EUID, data set and unit.
    virtual bool AddInput(const ZDataToken& token);
    virtual void AddData(const ZDataToken& token, bool addRenderers, bool flag);
    virtual void AddDataWithSelection(const ZDataToken& token, bool addRenderers, bool useSelection,
                                      const DataSetItems& selection, bool undoable);
    virtual int GetInputTokens(QVector<ZDataToken>& tokens) const;
    virtual void SetDependentUnit(int unit);
    virtual void SetAdapter(const AdapterChangeRequest& setting);
    // Render sets that draw curve fits add and remove them here.
    virtual void AddCurveFitToRenderers(const Renderers&, int /*fitType*/, bool /*flag*/) {}
    virtual void RemoveCurveFitFromRenderers(const Renderers&, int /*fitType*/, bool /*flag*/) {}
    // The plot area's show-curve-fits setting, which every render set shares.
    virtual void SetShowCurveFits(const Renderers& renderers, bool shown);
    virtual void SetIndependentMeasurement(const ZDataToken& token, bool applyToAxis);
    virtual int SetIndependentUnit(int unit);
    virtual void AddRenderersForDataSets(const ZDataToken& token, bool useSelection,
                                         const DataSetItems& selection);
    virtual void OnDataSetAdded(ZData::IDataMeasurement* measurement,
                                ZData::ZDataSetAddedEventArgs& args);
    virtual void OnDataSetDeleted(ZData::IDataMeasurement* measurement,
                                  ZData::ZDataSetDeletedEventArgs& args);
    virtual void OnDataSetUndeleted(ZData::IDataMeasurement* measurement,
                                    ZData::ZDataSetUndeletedEventArgs& args);
    virtual bool OnDataSourceDeleted(ZData::IDataSource* source,
                                     ZData::ZDataSourceDeletedEventArgs& args);
    virtual void OnDataSourceUndeleted(ZData::IDataSource* source,
                                       ZData::ZDataSourceUndeletedEventArgs& args);
    virtual void OnIndependentDataSetAdded(ZData::IDataMeasurement* measurement,
                                           ZData::ZDataSetAddedEventArgs& args);
    virtual void OnIndependentDataSetDeleted(ZData::IDataMeasurement* measurement,
                                             ZData::ZDataSetDeletedEventArgs& args);
    virtual void OnIndependentDataSetUndeleted(ZData::IDataMeasurement* measurement,
                                               ZData::ZDataSetUndeletedEventArgs& args);
    virtual ZTwoDimensionDataRender*
    CreateRenderer(QGraphicsItem* parent, ZData::IDataBundle* bundle, ZLinearAxis* xAxis,
                   ZLinearAxis* yAxis, IRenderSetPlotArea* plotArea, bool keepDefaults, bool shown);
    virtual ZData::IDataBundle* CreateDataBundle();
    virtual void ChangeCurveFit(int fitType, bool add, bool flag);
    virtual void SetCurveFitVisibility(bool shown);
    virtual void ShowRenderersOfMeasurement(ZData::IDataMeasurement* measurement, bool shown);
    virtual ZTwoDimensionDataRender* AddRendererForToken(const ZDataToken& token, bool shown);
    virtual void SaveRendererVisibility(bool keepShown);
    virtual void SaveRendererVisibilityKeepLocked(bool keepShown);

    // --- Bundle owner ----------------------------------------------------------------------------
    QString GetOwnerDescription() const override { return QStringLiteral("ZRenderSet"); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }

    // --- Owner of the renderers ------------------------------------------------------------------
    void OnRendererCreated(ZTwoDimensionDataRender* renderer) override;
    void OnRendererDataSetDeleted(ZTwoDimensionDataRender* renderer) override;
    void OnRendererDataSetRestored(ZTwoDimensionDataRender* renderer,
                                   const ZEventArgs* args) override;
    void OnRendererDataChanged(ZTwoDimensionDataRender* renderer, int reason, int extra) override;
    void RequestRendererSelection(ZTwoDimensionDataRender* renderer, bool select, bool add,
                                  bool extend) override;
    void OnRendererActiveChanged(ZTwoDimensionDataRender* renderer, bool active) override;
    void OnRendererVisibilityChanged(ZTwoDimensionDataRender* renderer, const ZDataToken& token,
                                     bool visible) override;
    void OnRendererSourceTypeChanged(ZTwoDimensionDataRender* renderer, int oldType,
                                     const ZDataToken& oldToken, int newType,
                                     const ZDataToken& newToken) override;
    void OnRendererRemoved(ZTwoDimensionDataRender* renderer, const ZDataToken& token) override;
    int GetOwnerInstanceId() const override { return m_instanceId; }
    void OnRendererNameChanged(ZTwoDimensionDataRender* renderer, const ZDataToken& token) override;
    void OnRendererLockChanged(ZTwoDimensionDataRender* renderer, const ZDataToken& token,
                               bool locked) override;
    int CountShownRenderers() const override;
    bool AreCurveFitsShown() const override;
    void OnRendererCurveFitsChanged(ZTwoDimensionDataRender* renderer, int a, int b) override;

    // --- Owner of the renderers' curve-fit items -------------------------------------------------
    void CurveFitItemNotice1(ICurveFitDisplayItem* item, int value) override;
    void CurveFitItemNotice2(ICurveFitDisplayItem* item, int value) override;
    void CurveFitItemNotice3(ICurveFitDisplayItem* item, int value) override;
    void CurveFitItemNotice4(ICurveFitDisplayItem* item, int value) override;

    // --- Axis, plot area and aggregators ---------------------------------------------------------
    // Deletes the axis it replaces and becomes the new one's owner.
    void SetDependentAxis(ZLinearAxis* axis);
    ZLinearAxis* GetDependentAxis() const { return m_dependentAxis.data(); }
    ZLinearAxis* GetIndependentAxis() const;
    ZDataToken GetIndependentToken() const;
    // The unit of the dependent axis' input; 0 without axis or bundle.
    int GetDependentUnitType() const;
    int GetIndependentUnitType() const;
    void UpdateRendererGeometry();
    void SetPlotAreaAggregator(ZRenderSetAggregator* aggregator);
    void SetAggregatorMode(int requestKind);
    void SetRendererFont(const QFont& font);
    IRenderSetPlotArea* GetPlotArea() const { return m_plotArea; }
    ZRenderSetAggregator* GetPlotAreaAggregator() const { return m_plotAreaAggregator; }
    ZTwoDimensionDataRenderAggregator* GetRendererAggregator() const
    {
        return m_rendererAggregator.get();
    }
    const ZAxisUsage& GetAxisUsage() const { return m_axisUsage; }
    int GetInstanceId() const { return m_instanceId; }
    bool IsAttached() const { return m_attached; }

    // --- Inputs ----------------------------------------------------------------------------------
    // Undoable addition of the token's data, inside its own macro.
    void RequestAddData(const ZDataToken& token);
    void AddInputAndNotify(const ZDataToken& token);
    // Every matching input goes and its measurement is no longer followed; the plot area is not
    // told.
    bool RemoveInput(const ZDataToken& token);
    bool RemoveInputAndNotify(const ZDataToken& token);
    void ReplaceInputs(const QList<ZDataToken>& tokens);
    void RemoveAllInputs();
    void RefreshInputs();
    // The dependent axis shows the first input, in the axis' unit.
    void RefreshDataTokens();
    bool ContainsDataToken(const ZDataToken& token) const;
    const QList<ZDataToken>& InputTokens() const { return m_inputTokens; }
    QString AdapterDisplayName(const AdapterChangeRequest& setting) const;
    // The texts of the macros that add and remove the token's data.
    QString AddingText(const ZDataToken& token) const;
    QString RemovingText(const ZDataToken& token) const;
    QString DataSourceName(const ZDataToken& token) const;
    QString DataSourceLongName(const ZDataToken& token) const;

    // --- Renderers -------------------------------------------------------------------------------
    const Renderers& GetRenderers() const { return m_renderers; }
    const Renderers& GetDeletedDataSetRenderers() const { return m_deletedDataSetRenderers; }
    // The removed renderers that still exist.
    Renderers GetRemovedRenderers() const;
    void AddRenderer(ZTwoDimensionDataRender* renderer);
    bool RemoveRenderer(ZTwoDimensionDataRender* renderer);
    ZTwoDimensionDataRender* FindRenderer(const ZDataToken& token) const;
    // The last renderer of the measurement whose data set has the item's name.
    ZTwoDimensionDataRender* FindRendererForDataSet(const ZDataToken& token,
                                                    const ZAvailableDataSetListItem& item) const;
    void CollectActiveRenderers(Renderers& renderers) const;
    void CollectInputDefinitions(InputDefinitions& definitions, bool activeOnly) const;
    void CollectShownInputDefinitions(InputDefinitions& definitions) const;
    void CollectMatchingInputDefinitions(const ZDataToken& token,
                                         InputDefinitions& definitions) const;
    ICurveFitDisplayItem* FindCurveFitItemOfToken(const ZDataToken& token) const;
    void AddDefaultRenderersForToken(const ZDataToken& token);
    // The measurement's data sets that a render set shows, in the measurement's order.
    void CollectShowableDataSets(const ZDataToken& token, QList<ZData::IDataInfo*>& sets) const;
    void AddRendererForAddedDataSet(ZData::IDataMeasurement* measurement,
                                    const ZData::ZDataSetAddedEventArgs& args);
    void DeleteRenderersOfToken(const ZDataToken& token);
    void DeleteAllRenderers();
    void ShowMatchingRenderers(const ZDataToken& token, bool shown, bool undoable);
    void ShowLatestDataSetOf(const ZDataToken& token);
    void SetIndependentAdapterSetting(const AdapterChangeRequest& setting);

    // Hand-over of renderers to an undo command and back: the new owner holds them meanwhile.
    Renderers DetachAllRenderers(ITwoDimensionDataRendererOwner* newOwner);
    Renderers DetachDeletedRenderers(ITwoDimensionDataRendererOwner* newOwner);
    Renderers DetachMatchingRenderers(const ZDataToken& token,
                                      ITwoDimensionDataRendererOwner* newOwner);
    void ReattachRenderers(const Renderers& renderers);
    void ReattachDeletedRenderers(const Renderers& renderers);
    void AppendReattachedRenderers(const Renderers& renderers);
    // While a deletion of the set can be undone.
    void Detach();
    void Attach();

    // --- Data sets shown and renderer-wide changes
    // ------------------------------------------------
    void SetMatchingRenderersVisibility(const ZDataToken& token, bool visible, bool undoable);
    // which: 0 both offsets, 1 dependent, 2 independent; mode: 0 reset, 1 set to amount, 2 up
    // and 3 down by amount minor divisions.
    void OffsetActiveRenderers(unsigned which, unsigned mode, double amount);
    void SetActiveRenderersDependentOffset(double offset);
    void SetActiveRenderersIndependentOffset(double offset);
    void SetActiveRenderersSmoothingPointCount(int count);
    void ChangeActiveRenderersSmoothingPointCount(int count);
    void ChangeActiveRenderersAreaUnderCurve(bool show);
    // codes: 0 minimum, 1 maximum, 2 mean, 3 standard deviation.
    void ChangeActiveRenderersStatistics(int showSelected, const QVector<int>& codes,
                                         bool undoable);

    // --- Scaling ---------------------------------------------------------------------------------
    bool AddRendererMargins(bool x, bool y, double& xMinimum, double& xMaximum, double& yMinimum,
                            double& yMaximum);
    bool AddDependentMargins(double& minimum, double& maximum);
    bool AddIndependentMargins(double& minimum, double& maximum);
    void AutoScale();
    void AutoScaleImmediate();
    void ApplyDependentScaleRange(const ZStatisticsRanges& yRanges);
    bool ClassifyDataRanges(int& xClass, double& xP, double& xN, int& yClass, double& yP,
                            double& yN);
    void AlignDependentOrigin(int type, double P, double N);
    void StoreDependentDataRange();
    // The answer to the set's own statistics request: fits the dependent and independent axes.
    void OnStatisticsReady(const ZStatisticsRanges& xRanges, const ZStatisticsRanges& yRanges);
    void AutoScaleFromStatistics(bool dependent, bool independent);

    // --- Requests of the plot area -------------------------------------------------------------
    // The renderer is made active the way its own selection request makes it.
    void ActivateRenderer(ZTwoDimensionDataRender* renderer, bool select, bool control, bool shift);
    // The plot area's curve-fit choices; their shown state becomes the plot area's.
    void SetCurveFitSelection(const ZCheckList& selection);
    const ZCheckList& GetCurveFitSelection() const { return m_curveFitSelection; }
    // The set takes token as its independent measurement: as an undoable change, or at once.
    void AddIndependentMeasurement(const ZDataToken& token, bool undoable);
    // The set takes `to` in place of `from`, as an undoable change.
    void ReplaceIndependentMeasurement(const ZDataToken& to, const ZDataToken& from);

    // --- Followed measurements -------------------------------------------------------------------
    void SubscribeMeasurement(ZData::IDataMeasurement* measurement);
    void UnsubscribeMeasurement(ZData::IDataMeasurement* measurement);
    const QList<ZData::IDataMeasurement*>& SubscribedMeasurements() const
    {
        return m_subscribedMeasurements;
    }

private:
    // The repository's token match: the data source alone when `given` names a whole
    // measurement, the data set too otherwise.
    static bool TokenMatches(const ZDataToken& candidate, const ZDataToken& given);
    static bool IsWholeMeasurement(const ZDataToken& token);
    static ZDataToken WholeMeasurementForm(const ZDataToken& token);
    int BehaviorWhenNewDataSetAdded() const;
    bool AutoScalesNewData() const;
    QString DataSetNameOf(const ZDataToken& token) const;
    void UnsubscribeIndependent();
    void HandBack(ZTwoDimensionDataRender* renderer);
    void RestoreSavedState(ZTwoDimensionDataRender* renderer);
    // A hidden renderer for the data set of the measurement that has the item's name.
    ZTwoDimensionDataRender* AddRendererForDataSetItem(const ZDataToken& input,
                                                       const ZAvailableDataSetListItem& item);
    void PushScaleRestoration();
    void DeleteRendererList(Renderers& renderers);
    // Remembers every renderer's visibility and activity and, unless keepShown, hides it; with
    // keepLocked a locked renderer stays shown unless its data set is of group 12.
    void SaveVisibility(bool keepShown, bool keepLocked);
    void
    AppendInputDefinitions(InputDefinitions& definitions,
                           const std::function<bool(const ZTwoDimensionDataRender*)>& wanted) const;
    double OffsetFor(unsigned mode, double amount, double current, const ZLinearAxis* axis) const;

    QList<ZData::IDataMeasurement*> m_subscribedMeasurements;
    QList<ZDataToken> m_inputTokens;
    ZDataToken m_independentToken;
    IRenderSetPlotArea* m_plotArea;
    bool m_attached = true;
    std::unique_ptr<ZTwoDimensionDataRenderAggregator> m_rendererAggregator;
    ZRenderSetAggregator* m_plotAreaAggregator;
    QPointer<ZLinearAxis> m_dependentAxis;
    ZAxisUsage m_axisUsage;
    Renderers m_renderers;
    Renderers m_deletedDataSetRenderers;
    // Their owner link is cleared, so one deleted with its parent item cannot tell the set.
    QList<QPointer<ZTwoDimensionDataRender>> m_removedRenderers;
    int m_instanceId;
    ZCheckList m_curveFitSelection;
};
