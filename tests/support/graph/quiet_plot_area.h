// A plot area whose render-set notices go nowhere, for tests that need a real plot area and
// override only the notices they watch.
#pragma once

#include "graph/framework/plotarea/plot_area.h"

namespace TestSupport {

// Turns the notices a plot area gets from its render sets, renderers and curve fit items into
// empty overrides, none of which calls the ZPlotArea version. Everything not overridden here,
// constructors included, is inherited, so the object otherwise behaves as a real plot area. A test
// derives from it and overrides the notices it wants to record.
class QuietPlotArea : public ZPlotArea {
public:
    using ZPlotArea::ZPlotArea;

    void RenderSetInputAdded(ZRenderSet*, const ZDataToken&) override {}
    void RenderSetInputRemoved(ZRenderSet*, const ZDataToken&) override {}
    void RenderSetDataSourceRestored(ZRenderSet*, ZData::IDataSource*, const ZDataToken&) override
    {
    }
    bool RenderSetDataSourceDeleted(ZRenderSet*, ZData::IDataSource*, const ZDataToken&) override
    {
        // The one notice here with a result: the render set is told false for every deleted
        // source, so a test that needs the other answer must override this method.
        return false;
    }
    void RendererAdded(ZRenderSet*, ZTwoDimensionDataRender*) override {}
    void RenderSetHidingEarlierDataSets(ZRenderSet*, bool) override {}
    void RendererSelectionRequested(ZRenderSet*, const ZDataToken&, bool, bool, bool) override {}
    void RendererActiveChanged(ZRenderSet*, const ZDataToken&, bool) override {}
    void RendererDataChanged(ZRenderSet*, ZTwoDimensionDataRender*, int) override {}
    void RendererSourceTypeChanged(ZRenderSet*, ZTwoDimensionDataRender*, int, const ZDataToken&,
                                   int, const ZDataToken&) override
    {
    }
    void RenderSetDataSetDeleted(ZRenderSet*, const ZDataToken&, bool) override {}
    void RendererDataSetDeleted(ZRenderSet*, ZTwoDimensionDataRender*, bool) override {}
    void RenderSetDataSetUndeleted(ZRenderSet*, const ZDataToken&) override {}
    void RenderSetDataSetAdded(ZRenderSet*, const ZData::ZDataSetAddedEventArgs&) override {}
    void CurveFitItemNotice1(ZRenderSet*, ICurveFitDisplayItem*, int) override {}
    void CurveFitItemNotice2(ZRenderSet*, ICurveFitDisplayItem*, int) override {}
    void CurveFitItemNotice3(ZRenderSet*, ICurveFitDisplayItem*, int) override {}
    void CurveFitItemNotice4(ZRenderSet*, ICurveFitDisplayItem*, int) override {}
};

} // namespace TestSupport
