// What an axis asks of the plot area it stands in: keeping the other axes in step with it and
// the multi-axis scale lock, which a scale change made on the axis itself releases.
#pragma once

class ZLinearAxis;

class IAxisPlotArea {
public:
    virtual ~IAxisPlotArea() = default;
    // Every other dependent axis takes this axis' scale.
    virtual void SynchronizeOtherAxes(ZLinearAxis* /*axis*/) {}
    virtual bool GetScalesLockedForMultiAxis() const { return false; }
    virtual void SetScalesLockedForMultiAxis(bool /*locked*/) {}
    // Some dependent axis has its scaling locked.
    virtual bool HasScalingLockedDependentAxis() const { return false; }
};
