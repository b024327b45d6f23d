// What the graph framework sees of a curve fit shown over a renderer's data: the item that runs
// the fit, draws the fitted curve through a curve renderer and saves itself with the renderer.
// The item itself belongs to the graph tools; renderers own their items.
#pragma once

class ICurveFitDisplayItemOwner;
class QDomElement;
class QGraphicsItem;
class QRectF;
namespace ZData {
class IDataBundle;
}

class ICurveFitDisplayItem {
public:
    virtual ~ICurveFitDisplayItem() = default;

    virtual int GetCurveFitType() const = 0;
    virtual void SetParentItem(QGraphicsItem* parent) = 0;
    // The fitted curve's visibility.
    virtual void SetCurveFitVisible(bool visible) = 0;
    virtual bool IsCurveFitVisible() const = 0;
    // Only an active item takes the shown state; it tells its owner.
    virtual void SetCurveFitShown(bool shown) = 0;
    virtual bool IsCurveFitShown() const = 0;
    // The fitted curve's Active property, taken only while the fit is shown.
    virtual void SetRendererActive(bool active) = 0;
    // An active item is saved with its renderer.
    virtual void SetCurveFitActive(bool active) = 0;
    virtual bool IsCurveFitActive() const = 0;
    // Writes and reads the item's attributes, "ZCFDICurveFitType" among them.
    virtual void Save(QDomElement& element) const = 0;
    virtual void Restore(const QDomElement& element) = 0;
    virtual void SetInputUnit(int input, int unit) = 0;
    virtual void SetCurveFitOwner(ICurveFitDisplayItemOwner* owner) = 0;
    virtual void SetItemGeometry(const QRectF& geometry) = 0;
    // The bundle whose points are fitted (its input 0 carries the offset the curve is drawn
    // with); null when there is none.
    virtual ZData::IDataBundle* GetSourceBundle() const = 0;
    // The item's curve renderer is being destroyed: forget it.
    virtual void ClearRenderer() = 0;
};
