// What the graph framework sees of a curve-fit result box: the box that shows one fit of a
// renderer's data, draws the fitted curve through a curve renderer and saves itself with the
// renderer. The box itself belongs to the graph tools; renderers own their boxes.
#pragma once

class ICurveFitDisplayItemOwner;
class QDomElement;
class QGraphicsItem;
class QRectF;
class ZCurveFitRenderer;
namespace ZData {
class IDataBundle;
}

class ZCurveFitDisplayItem {
public:
    virtual ~ZCurveFitDisplayItem() = default;

    virtual int GetFitType() const = 0;
    virtual void SetParentItem(QGraphicsItem* parent) = 0;
    virtual void SetFitLineVisible(bool visible) = 0;
    virtual bool IsFitLineVisible() const = 0;
    // Only a box with a result takes the shown state; it tells its owner.
    virtual void SetShown(bool shown) = 0;
    virtual bool IsShown() const = 0;
    virtual void SetActive(bool active) = 0;
    // The fit has a result.
    virtual void SetValid(bool valid) = 0;
    virtual bool IsValid() const = 0;
    // Writes and reads the box's attributes, "ZCFDICurveFitType" among them.
    virtual void Save(QDomElement& element) const = 0;
    virtual void Restore(const QDomElement& element) = 0;
    virtual void SetInputUnit(int input, int unit) = 0;
    virtual void SetCurveFitOwner(ICurveFitDisplayItemOwner* owner) = 0;
    virtual void SetItemGeometry(const QRectF& geometry) = 0;
    // The bundle whose points are fitted (its input 0 carries the offset the curve is drawn
    // with); null when there is none.
    virtual ZData::IDataBundle* GetSourceBundle() const = 0;
    // The box's curve renderer is being destroyed: forget it.
    virtual void OnCurveRendererGone(ZCurveFitRenderer* renderer) = 0;
};
