// What a plot area tells and asks whoever holds it (the application's line graph): layout
// requests and margins, structural notices, focus and hover, the curve-fit menu translation and
// the interaction mode. Every operation has a neutral default.
#pragma once

#include "foundation/data_token.h"
#include "graph/framework/plotarea/axis_usage.h"
#include "graph/framework/plotarea/render_set_aggregator.h"

#include <limits>

class ZLinearAxis;
class ZPlotArea;
class ZRenderSet;
struct ZCheckList;

class IPlotAreaOwner {
public:
    virtual ~IPlotAreaOwner() = default;

    virtual void OnPlotAreaDestroyed(ZPlotArea*) {}
    // A plot area that does not lay itself out reports its axes' extent changes here.
    virtual void OnExtentGrew(ZPlotArea*) {}
    virtual void OnExtentShrank(ZPlotArea*) {}
    // The plot area would lay itself out; the owner is expected to call LayoutDataArea.
    virtual void RequestLayout(ZPlotArea*) {}
    // The data area's distance from the widget's left and right edges; unchanged by default.
    virtual void GetHorizontalMargins(double* /*left*/, double* /*right*/) {}
    virtual void OnStatistics(int /*kind*/, const ZStatisticsRanges& /*first*/,
                              const ZStatisticsRanges& /*second*/, bool /*final*/,
                              int /*requestKind*/)
    {
    }
    virtual void OnFocusChanged(ZPlotArea*, bool /*gained*/, int /*reason*/) {}
    virtual void OnRenderSetRestored(ZPlotArea*, const ZDataToken&) {}
    virtual void OnAxisMoved(ZPlotArea*, const ZAxisUsage& /*from*/, const ZAxisUsage& /*to*/) {}
    virtual void OnAxisDetached(ZPlotArea*, const ZAxisUsage&) {}
    virtual void OnAxisAttached(ZPlotArea*, const ZAxisUsage&) {}
    virtual double GetValueForToken(const ZDataToken&)
    {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The curve-fit menu: its index of a fit type and back, and the index an older document's
    // menu index stands for; -1 for none.
    virtual int CurveFitTypeOfMenuIndex(int) const { return 17; }
    virtual int MenuIndexOfOldMenuIndex(int) const { return -1; }
    virtual int MenuIndexOfCurveFitType(int) const { return -1; }
    // 0 in the normal mode; other modes belong to tools that take the mouse.
    virtual int GetInteractionMode() const { return 0; }
    // True when the plot area is to show its hover highlight.
    virtual bool OnHoverChanged() { return false; }
    virtual void OnAxisMeasurementChanged(ZPlotArea*, ZLinearAxis*, const ZDataToken&) {}
    virtual void OnRenderSetMeasurementChanged(ZPlotArea*, ZRenderSet*, const ZDataToken&) {}
    virtual void OnIndependentMeasurementChanged(ZPlotArea*, const ZDataToken&) {}
    virtual void OnIndependentUnitChanged(ZPlotArea*, int /*unit*/) {}
    // A document without curve-fit choices: the owner's defaults.
    virtual void FillDefaultCurveFitSelection(ZCheckList&) {}
    virtual bool ScaleIncludesZero(bool /*dependent*/, bool /*independent*/) { return false; }
    // Notices the render sets send through the plot area.
    virtual void OnLatestDataSet(ZPlotArea*, const ZDataToken&) {}
    virtual void OnRenderSetDetached(ZPlotArea*) {}
    virtual void OnRenderSetReattached(ZPlotArea*) {}
    virtual void OnRendererForTokenAdded(ZPlotArea*, const ZDataToken&, bool /*shown*/) {}
};
