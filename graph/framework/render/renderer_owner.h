// What a two-dimensional renderer reports to its owner (its render set, or an undo command that
// holds it for a while), and what a curve-fit display item reports to the render set of its
// renderer. Every operation has a neutral default.
#pragma once

#include "foundation/data_token.h"

class ICurveFitDisplayItem;
class ZEventArgs;
class ZTwoDimensionDataRender;

class ITwoDimensionDataRendererOwner {
public:
    virtual ~ITwoDimensionDataRendererOwner() = default;
    virtual void OnRendererCreated(ZTwoDimensionDataRender*) {}
    // The renderer's data set was deleted but may come back.
    virtual void OnRendererDataSetDeleted(ZTwoDimensionDataRender*) {}
    virtual void OnRendererDataSetRestored(ZTwoDimensionDataRender*, const ZEventArgs*) {}
    virtual void OnRendererDataChanged(ZTwoDimensionDataRender*, int /*reason*/, int /*extra*/) {}
    virtual void RequestRendererSelection(ZTwoDimensionDataRender*, bool /*select*/, bool /*add*/,
                                          bool /*extend*/)
    {
    }
    virtual void OnRendererActiveChanged(ZTwoDimensionDataRender*, bool /*active*/) {}
    virtual void OnRendererVisibilityChanged(ZTwoDimensionDataRender*, const ZDataToken&,
                                             bool /*visible*/)
    {
    }
    virtual void OnRendererSourceTypeChanged(ZTwoDimensionDataRender*, int /*oldType*/,
                                             const ZDataToken& /*oldToken*/, int /*newType*/,
                                             const ZDataToken& /*newToken*/)
    {
    }
    // The renderer's data are gone for good, or the renderer is being destroyed.
    virtual void OnRendererRemoved(ZTwoDimensionDataRender*, const ZDataToken&) {}
    virtual int GetOwnerInstanceId() const { return 0; }
    virtual void OnRendererNameChanged(ZTwoDimensionDataRender*, const ZDataToken&) {}
    virtual void OnRendererLockChanged(ZTwoDimensionDataRender*, const ZDataToken&, bool /*locked*/)
    {
    }
    virtual int CountShownRenderers() const { return 0; }
    virtual bool AreCurveFitsShown() const { return false; }
    virtual void OnRendererCurveFitsChanged(ZTwoDimensionDataRender*, int, int) {}
};

// The second notice comes when an item was created, the fourth when it is being destroyed.
class ICurveFitDisplayItemOwner {
public:
    virtual ~ICurveFitDisplayItemOwner() = default;
    virtual void CurveFitItemNotice1(ICurveFitDisplayItem*, int) {}
    virtual void CurveFitItemNotice2(ICurveFitDisplayItem*, int) {}
    virtual void CurveFitItemNotice3(ICurveFitDisplayItem*, int) {}
    virtual void CurveFitItemNotice4(ICurveFitDisplayItem*, int) {}
};
