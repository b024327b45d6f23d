// The faces of a plot area that others drive: its behaviour switches (locks, limits, automatic
// scaling) for the independent axis, the dependent axes or both; the undoable changes of what
// its render sets show; and the data area's calls back into it.
#pragma once

#include "foundation/xml_helpers.h"

#include <QVector>
#include <QtGlobal>

class QGraphicsSceneMouseEvent;
class QUndoCommand;
class ZAvailableDataSetListItem;
class ZLinearAxis;

// The curve fits chosen for a plot area: fit names, checked by menu index, the shown state and
// the current index. The same record as an older document's check list.
using ZCurveFitSelection = ZCheckList;

// Which axes a behaviour operation addresses.
enum AffectedAxisChoice : qint32 {
    BothAxesChoice = 0,
    DependentAxesChoice = 1,
    IndependentAxisChoice = 2
};

class IPlotAreaBehaviorControl {
public:
    virtual ~IPlotAreaBehaviorControl() = default;

    virtual void SetAutoScalingBehaviorWhenDataPointChanges(int /*code*/) {}
    virtual void OnAutoScalingBehaviorWhenNewDataSetAddedChanged(int) {}
    virtual void SetBehaviorWhenNewDataSetAdded(int value)
    {
        BehaviorWhenNewDataSetAdded = value;
        OnBehaviorWhenNewDataSetAddedChanged(value);
    }
    virtual void OnBehaviorWhenNewDataSetAddedChanged(int) {}
    virtual void SetAxisAutoScalingBehaviorWhenDataPointChanges(int /*choice*/, int /*code*/) {}
    virtual bool GetAxisAutoScalingBehaviorWhenDataPointChanges(int /*choice*/, int& /*code*/)
    {
        return false;
    }
    virtual void SetLaysOutItself(bool lays) { LaysOutItself = lays; }
    virtual bool GetLaysOutItself() const { return LaysOutItself; }
    virtual void SetTranslationLocked(int /*choice*/, bool) {}
    virtual bool GetTranslationLocked(int /*choice*/) const { return false; }
    virtual void SetScalingLocked(int /*choice*/, bool) {}
    virtual bool GetScalingLocked(int /*choice*/) const { return false; }
    virtual void SetSynchronisationMode(int /*mode*/) {}
    virtual void SetIndependentAxisPartner(ZLinearAxis* /*axis*/, int /*mode*/) {}
    virtual void SetMinimumLimitEnabled(int /*choice*/, bool) {}
    virtual bool GetMinimumLimitEnabled(int /*choice*/) const { return false; }
    virtual void SetMinimumLimit(int /*choice*/, double) {}
    virtual double GetMinimumLimit(int /*choice*/) const { return 0.0; }
    virtual void SetMaximumLimitEnabled(int /*choice*/, bool) {}
    virtual bool GetMaximumLimitEnabled(int /*choice*/) const { return false; }
    virtual void SetMaximumLimit(int /*choice*/, double) {}
    virtual double GetMaximumLimit(int /*choice*/) const { return 0.0; }

    int GetAutoScalingBehaviorWhenDataPointChangesCode() const
    {
        return AutoScalingBehaviorWhenDataPointChanges;
    }

protected:
    // Neither flag is read by the plot area.
    bool FirstFlag = true;
    bool SecondFlag = false;
    // False: the owner lays the plot area out (several plot areas aligned together).
    bool LaysOutItself = true;
    qint32 AutoScalingBehaviorWhenDataPointChanges = 3;
    qint32 AutoScalingBehaviorWhenNewDataSetAdded = 1;
    qint32 BehaviorWhenNewDataSetAdded = 0;
    bool AxisOwnerFlag = true;
};

// Changes of what the render sets show, each pushed as undoable commands.
class IPlotAreaUndoableControls {
public:
    virtual ~IPlotAreaUndoableControls() = default;
    virtual void UndoableSetBehaviorWhenNewDataSetAdded(int /*value*/) {}
    virtual void SetDataSetVisible(const ZAvailableDataSetListItem&, bool /*visible*/) {}
    virtual void UpdateCurveFit(int /*fitType*/, bool /*add*/, const ZCurveFitSelection&) {}
    // axes: 0 both offsets, 1 dependent, 2 independent; operation: 0 remove, 1 set to value,
    // 2 up and 3 down by value minor divisions.
    virtual void ChangeOffsets(int /*axes*/, int /*operation*/, double /*value*/) {}
    virtual void SetDataSmoothingSpan(int /*span*/) {}
    virtual void SetShowAreaUnderCurve(bool /*show*/) {}
};

// What the data area asks of the plot area it lies in.
class IDataAreaOwner {
public:
    virtual ~IDataAreaOwner() = default;
    // Every axis records its pending scale change on the undo stack, or drops it.
    virtual void CommitAxisChanges() {}
    virtual void DiscardAxisChanges() {}
    virtual void PushUndoCommand(QUndoCommand* /*command*/) {}
    // The keys go to the data area: no special mode, and the plot area or an axis has focus.
    virtual bool AcceptsKeys() const { return false; }
    // The data area's focus frame and interaction are wanted.
    virtual bool IsDataAreaInteractionEnabled() const { return false; }
    virtual void OnDataAreaMousePress(QGraphicsSceneMouseEvent* /*event*/) {}
    virtual void OnDataAreaFocusIn(int /*reason*/) {}
    virtual void OnDataAreaFocusOut(int /*reason*/) {}
    // A pan: the independent axis or every unlocked dependent axis; true when any moved.
    virtual bool TranslateAxes(double /*pixels*/, bool /*independent*/) { return false; }
};
