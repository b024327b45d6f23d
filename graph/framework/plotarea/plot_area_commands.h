// The undo commands of a plot area's structure and scaling: creating, deleting and moving
// dependent axes, changing the independent measurement, its unit or its adapter, zooming with
// the wheel, the curve-fit choices and the new-data-set behaviour. Each calls back into the plot
// area; none deletes an axis, which stays a hidden child of the plot area while out.
#pragma once

#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "graph/framework/axis/linear_scale_values.h"
#include "graph/framework/plotarea/axis_usage.h"
#include "graph/framework/plotarea/plot_area_interfaces.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUndoCommand>

class UndoLinearAxisChange;
class ZLinearAxis;
class ZPlotArea;

class UndoLinearAxisCreation : public QUndoCommand {
public:
    UndoLinearAxisCreation(ZPlotArea* plotArea, ZLinearAxis* axis, const ZAxisUsage& usage);

    void redo() override;
    void undo() override;
    bool IsDetached() const { return m_detached; }

private:
    QPointer<ZPlotArea> m_plotArea;
    QPointer<ZLinearAxis> m_axis;
    ZAxisUsage m_usage;
    bool m_detached = false;
};

class UndoLinearAxisDelete : public QUndoCommand {
public:
    UndoLinearAxisDelete(ZPlotArea* plotArea, const ZAxisUsage& usage);

    void redo() override;
    void undo() override;
    ZLinearAxis* GetAxis() const { return m_axis; }
    bool IsDetached() const { return m_detached; }

private:
    QPointer<ZPlotArea> m_plotArea;
    QPointer<ZLinearAxis> m_axis;
    ZAxisUsage m_usage;
    bool m_detached = false;
};

class UndoLinearAxisMove : public QUndoCommand {
public:
    UndoLinearAxisMove(ZPlotArea* plotArea, const ZAxisUsage& from, const ZAxisUsage& to);

    void redo() override;
    void undo() override;

private:
    QPointer<ZPlotArea> m_plotArea;
    ZAxisUsage m_from;
    ZAxisUsage m_to;
    // Where the axis actually landed (a slot beyond the column's end appends).
    ZAxisUsage m_landed;
    QPointer<ZLinearAxis> m_axis;
};

class ZRedoUndoIndependentMeasurementChange : public QUndoCommand {
public:
    // A null old token stands for the measurement the independent axis shows now.
    ZRedoUndoIndependentMeasurementChange(ZPlotArea* plotArea, const ZDataToken& newToken,
                                          const ZDataToken& oldToken);

    void redo() override;
    void undo() override;

private:
    QPointer<ZPlotArea> m_plotArea;
    ZDataToken m_oldToken;
    ZDataToken m_newToken;
    QString m_oldName;
    bool m_scaleSaved = false;
    ZLinearScaleState m_scale;
};

class ZRedoUndoPlotAreaUnitOfMeasureChange : public QUndoCommand {
public:
    ZRedoUndoPlotAreaUnitOfMeasureChange(ZPlotArea* plotArea, int newUnit,
                                         const QString& newUnitName);

    void redo() override;
    void undo() override;

private:
    void Apply(int unit);

    QPointer<ZPlotArea> m_plotArea;
    int m_oldUnit = 0;
    int m_newUnit;
    QString m_oldUnitName;
    QString m_newUnitName;
    bool m_scaleSaved = false;
    ZLinearScaleState m_scale;
};

class ZRedoUndoPlotAreaAdapterChange : public QUndoCommand {
public:
    ZRedoUndoPlotAreaAdapterChange(ZPlotArea* plotArea, const AdapterChangeRequest& adapter);

    void redo() override;
    void undo() override;
    const AdapterChangeRequest& OldAdapter() const { return m_old; }

private:
    void Apply(const AdapterChangeRequest& adapter);

    QPointer<ZPlotArea> m_plotArea;
    AdapterChangeRequest m_new;
    AdapterChangeRequest m_old;
};

// Applied when made; a run of wheel turns over one plot area becomes one undo step.
class ZUndoPlotAreaMouseWheelZoom : public QUndoCommand {
public:
    static constexpr int CommandId = 797;

    // position: in the plot area's coordinates.
    ZUndoPlotAreaMouseWheelZoom(ZPlotArea* plotArea, bool zoomDependentAxes,
                                bool zoomIndependentAxis, double factor, const QPointF& position);
    ~ZUndoPlotAreaMouseWheelZoom() override;
    ZUndoPlotAreaMouseWheelZoom(const ZUndoPlotAreaMouseWheelZoom&) = delete;
    ZUndoPlotAreaMouseWheelZoom& operator=(const ZUndoPlotAreaMouseWheelZoom&) = delete;

    void redo() override;
    void undo() override;
    int id() const override { return CommandId; }
    // Only a zoom of the same plot area and of the same axes merges.
    bool mergeWith(const QUndoCommand* other) override;

    // In the data area's coordinates.
    const QPointF& Position() const { return m_position; }

private:
    bool m_undoneOnce = false;
    bool m_zoomDependentAxes;
    bool m_zoomIndependentAxis;
    QPointF m_position;
    QPointer<ZPlotArea> m_plotArea;
    QList<UndoLinearAxisChange*> m_dependentChanges;
    UndoLinearAxisChange* m_independentChange = nullptr;
};

class ZRedoUndoPlotAreaCurveFitUpdate : public QUndoCommand {
public:
    ZRedoUndoPlotAreaCurveFitUpdate(ZPlotArea* plotArea, const ZCurveFitSelection& selection);

    void redo() override;
    void undo() override;

private:
    void Apply(const ZCurveFitSelection& selection);

    QPointer<ZPlotArea> m_plotArea;
    ZCurveFitSelection m_old;
    ZCurveFitSelection m_new;
};

class ZUndoRedoBehaviorWhenNewDataSetAdded : public QUndoCommand {
public:
    ZUndoRedoBehaviorWhenNewDataSetAdded(ZPlotArea* plotArea, int oldBehavior, int newBehavior);

    void redo() override;
    void undo() override;

private:
    QPointer<ZPlotArea> m_plotArea;
    int m_old;
    int m_new;
};
