// The undo commands of render sets. Each holds a plain pointer to its render set and drives it
// through the set's editing operations. Commands that take renderers out of a set hold them as
// their owner until they give them back, and delete what they still hold when they are deleted;
// so undo and redo give back the same renderers, and a change whose command is dropped is final.
#pragma once

#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "graph/framework/axis/linear_scale_values.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/renderer_owner.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUndoCommand>
#include <QVector>

class ZRenderSet;
class ZTwoDimensionDataRender;

// A copy of an axis' scale state, restored only when it was actually taken.
struct ZScaleSnapshot {
    bool captured = false;
    ZLinearScaleState state;

    void CaptureDependent(const ZRenderSet* set);
    void CaptureIndependent(const ZRenderSet* set);
    void RestoreDependent(const ZRenderSet* set) const;
    void RestoreIndependent(const ZRenderSet* set) const;
};

// Renderers a command holds: the live ones and those whose data set was deleted, and those it
// was told are gone for good, which nobody else deletes.
class ZHeldRenderers {
public:
    using Renderers = QList<ZTwoDimensionDataRender*>;

    ZHeldRenderers() = default;
    ZHeldRenderers(const ZHeldRenderers&) = delete;
    ZHeldRenderers& operator=(const ZHeldRenderers&) = delete;
    ~ZHeldRenderers();

    // Each answers whether the renderer was held here.
    bool DataSetDeleted(ZTwoDimensionDataRender* renderer);
    bool DataSetRestored(ZTwoDimensionDataRender* renderer);
    bool Removed(ZTwoDimensionDataRender* renderer);
    // Deletes every renderer held, the live ones first.
    void DeleteAll();
    bool IsEmpty() const { return live.isEmpty() && deleted.isEmpty(); }

    Renderers live;
    Renderers deleted;

private:
    QList<QPointer<ZTwoDimensionDataRender>> m_gone;
};

// The change of the measurement a render set shows, the base of the dependent and the
// independent change.
class ZRedoUndoRenderSetMeasurementChange : public QUndoCommand,
                                            public ITwoDimensionDataRendererOwner {
public:
    ~ZRedoUndoRenderSetMeasurementChange() override;

    void OnRendererDataSetDeleted(ZTwoDimensionDataRender* renderer) override;
    void OnRendererDataSetRestored(ZTwoDimensionDataRender* renderer,
                                   const ZEventArgs* args) override;
    void OnRendererRemoved(ZTwoDimensionDataRender* renderer, const ZDataToken& token) override;
    bool AreCurveFitsShown() const override { return true; }

    bool IsHoldingNew() const { return m_holdingNew; }
    bool IsHoldingOld() const { return m_holdingOld; }

protected:
    // independentToken: the independent measurement before the change; the null token takes
    // the plot area's.
    ZRedoUndoRenderSetMeasurementChange(ZRenderSet* set, const ZDataToken& newToken,
                                        const ZDataToken& independentToken, const QString& newName);

    ZRenderSet* m_renderSet;
    ZDataToken m_newToken;
    QString m_newName;
    ZDataToken m_previousPrimaryToken;
    ZDataToken m_previousDependentToken;
    ZDataToken m_independentToken;
    ZDataToken m_naturalIndependentToken;
    QString m_dependentAxisLabel;
    QString m_independentName;
    ZScaleSnapshot m_dependentScaleBefore;
    ZScaleSnapshot m_independentScaleBefore;
    ZScaleSnapshot m_dependentScaleAfter;
    ZScaleSnapshot m_independentScaleAfter;
    bool m_holdingNew = false;
    ZHeldRenderers m_new;
    QList<ZDataToken> m_newInputs;
    bool m_holdingOld = false;
    ZHeldRenderers m_old;
    QList<ZDataToken> m_oldInputs;
    QVector<ZAvailableDataSetListItem> m_selection;
    bool m_useSelection = false;
};

class ZRedoUndoRenderSetDependentMeasurementChange : public ZRedoUndoRenderSetMeasurementChange {
public:
    // replace: the other measurements the set showed are added back on the first redo, each as
    // its own undo step before this one.
    ZRedoUndoRenderSetDependentMeasurementChange(ZRenderSet* set, const ZDataToken& newToken,
                                                 const ZDataToken& oldToken, const QString& name,
                                                 bool replace);

    void redo() override;
    void undo() override;

private:
    bool m_replace;
};

class ZRedoUndoRenderSetIndependentMeasurementChange : public ZRedoUndoRenderSetMeasurementChange {
public:
    ZRedoUndoRenderSetIndependentMeasurementChange(ZRenderSet* set, const ZDataToken& newToken,
                                                   const ZDataToken& oldToken, const QString& name);

    void redo() override;
    void undo() override;
};

// A new render set with its dependent axis: redo attaches it to the plot area and fills it,
// undo takes it out; while undone the command owns the set.
class UndoRenderSetCreation : public ZRedoUndoRenderSetDependentMeasurementChange {
public:
    UndoRenderSetCreation(IRenderSetPlotArea* plotArea, const ZDataToken& token, ZRenderSet* set);
    ~UndoRenderSetCreation() override;

    void redo() override;
    void undo() override;

    bool HoldsSet() const { return m_holdsSet; }

private:
    IRenderSetPlotArea* m_plotArea;
    ZRenderSet* m_createdSet;
    bool m_holdsSet = false;
};

// The deletion of a render set: redo takes it out of the plot area and owns it, undo gives it
// back with its renderers shown and active as before.
class UndoRenderSetDeletion : public QUndoCommand {
public:
    UndoRenderSetDeletion(IRenderSetPlotArea* plotArea, ZRenderSet* set);
    ~UndoRenderSetDeletion() override;

    void redo() override;
    void undo() override;

    bool HoldsSet() const { return m_holdsSet; }

private:
    IRenderSetPlotArea* m_plotArea;
    ZRenderSet* m_deletedSet;
    bool m_holdsSet = false;
};

// Holds the renderers of one token while they are out of the set, and restores both axes'
// scales on undo. Alone (null token, "Scale Value Restoration") it is the scale step of
// showing and locking data sets.
class ZRenderSetRedoUndoAddOrRemoveRenderer : public QUndoCommand,
                                              public ITwoDimensionDataRendererOwner {
public:
    ZRenderSetRedoUndoAddOrRemoveRenderer(ZRenderSet* set, const ZDataToken& token,
                                          const QString& name);
    ~ZRenderSetRedoUndoAddOrRemoveRenderer() override;

    void redo() override {}
    void undo() override;

    void OnRendererDataSetDeleted(ZTwoDimensionDataRender* renderer) override;
    void OnRendererDataSetRestored(ZTwoDimensionDataRender* renderer,
                                   const ZEventArgs* args) override;
    void OnRendererRemoved(ZTwoDimensionDataRender* renderer, const ZDataToken& token) override;
    bool AreCurveFitsShown() const override { return true; }

    bool IsHolding() const { return m_holding; }
    int HeldCount() const { return m_held.live.size(); }

protected:
    ZRenderSet* m_renderSet;
    ZDataToken m_token;
    bool m_holding = false;
    ZHeldRenderers m_held;
    QString m_name;
    ZScaleSnapshot m_dependentScaleBefore;
    ZScaleSnapshot m_independentScaleBefore;
};

class ZRedoUndoRenderSetAddData : public ZRenderSetRedoUndoAddOrRemoveRenderer {
public:
    ZRedoUndoRenderSetAddData(ZRenderSet* set, const ZDataToken& token, const QString& name);

    void redo() override;
    void undo() override;

private:
    QVector<ZAvailableDataSetListItem> m_selection;
    bool m_useSelection = false;
    bool m_addRenderers = true;
};

class ZRedoUndoRenderSetRemoveData : public ZRenderSetRedoUndoAddOrRemoveRenderer {
public:
    ZRedoUndoRenderSetRemoveData(ZRenderSet* set, const ZDataToken& token, const QString& name);

    void redo() override;
    void undo() override;
};

class ZRedoUndoRenderSetUnitOfMeasureChange : public QUndoCommand {
public:
    ZRedoUndoRenderSetUnitOfMeasureChange(ZRenderSet* set, int newUnit, const QString& newUnitName);

    void redo() override;
    void undo() override;

private:
    ZRenderSet* m_renderSet;
    int m_newUnit;
    QString m_newUnitName;
    int m_oldUnit = 0;
    QString m_oldUnitName;
    ZScaleSnapshot m_dependentScaleBefore;
    ZScaleSnapshot m_independentScaleBefore;
};

class ZRedoUndoRenderSetAdapterChange : public QUndoCommand {
public:
    ZRedoUndoRenderSetAdapterChange(ZRenderSet* set, const AdapterChangeRequest& setting);

    void redo() override;
    void undo() override;

    const AdapterChangeRequest& OldSetting() const { return m_oldSetting; }

private:
    ZRenderSet* m_renderSet;
    ZScaleSnapshot m_dependentScaleBefore;
    ZScaleSnapshot m_independentScaleBefore;
    AdapterChangeRequest m_newSetting;
    AdapterChangeRequest m_oldSetting;
};

// Adds or removes a curve fit on the renderers active when the command was made.
class ZRedoUndoRenderSetAddRemoveCurveFit : public QUndoCommand {
public:
    ZRedoUndoRenderSetAddRemoveCurveFit(ZRenderSet* set, int fitType, bool add, bool flag,
                                        const QString& name);

    void redo() override;
    void undo() override;

private:
    ZRenderSet* m_renderSet;
    int m_fitType;
    bool m_add;
    bool m_flag;
    QList<QPointer<ZTwoDimensionDataRender>> m_activeRenderers;
};

// Shows or hides the curve fits; undo brings back what was shown before.
class ZRedoUndoRenderSetCurveFitVisibility : public QUndoCommand {
public:
    ZRedoUndoRenderSetCurveFitVisibility(ZRenderSet* set, bool shown, const QString& name);

    void redo() override;
    void undo() override;

private:
    ZRenderSet* m_renderSet;
    bool m_shown;
    bool m_shownBefore = false;
    QList<QPointer<ZTwoDimensionDataRender>> m_activeRenderers;
};
