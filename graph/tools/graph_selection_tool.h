// The range selection tool: a translucent box over a line graph whose horizontal extent, read
// through the plot area's independent axis, and vertical extent, read through the curve's
// dependent axis, become two value-range selections of the curve's bundle. The data layer marks
// the points inside both as selected; moving or resizing the box updates the ranges live, and
// the box follows the selected range while the axes zoom and pan.
#pragma once

#include "data/bundles/selection.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/framework/render/renderer_input_definition.h"
#include "graph/tools/graph_tool.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QVector>

class QGraphicsSceneMouseEvent;
class ZAttachableAnnotation;
class ZGraphVisualLayerer;
class ZLinearAxis;
class ZMouseReleaseEventArgs;
class ZSmartToolBox;
namespace ZData {
class ZDataSymbolChangedEventArgs;
class IDataBundle;
class IDataBundle2D;
class IDataInfo;
class ZDataBundleDeletedEventArgs;
class ZInputDataSetDeletedEventArgs;
} // namespace ZData

// The curve a selection tool is bound to and its pair of selections.
class ZSelectionToolSelectionDefinition : public ZEventHandlerHost {
public:
    ZSelectionToolSelectionDefinition();

    // Both selections become the range 0 to 1; the record binds to the definition's renderer
    // and bundle.
    void ResetFrom(const ZTwoDimensionDataRendererInputDefinition& definition);
    // Null without a bundle or when the bundle has no two inputs.
    ZData::IDataBundle2D* Bundle() const;
    // Hands the pair to the bundle: applied when both are active, cleared otherwise.
    void ApplyPair(bool force);
    // Has the bundle build and register both ranges anew from their begin and end values.
    void RecreatePair();

    ZTwoDimensionDataRendererInputDefinition inputDefinition;
    int independentInput = 0;
    int dependentInput = 1;
    ZSelection independentSelection;
    ZSelection dependentSelection;
    bool changed = false;
};

class ZGraphSelectionTool : public ZGraphTool, public ZLinearAxisCustomer {
    Q_OBJECT

public:
    using RendererInputs = QList<QVector<ZTwoDimensionDataRendererInputDefinition>>;

    ZGraphSelectionTool(QGraphicsWidget* parent, const QUuid& selectionScopeId,
                        ZPlotArea* plotArea, ZGraphVisualLayerer* layerer, int toolCount);
    ~ZGraphSelectionTool() override;

    // The selection box leads the tool's layer; its controls, the annotation's other parts and
    // the tool itself follow in the same layer.
    ZGraphVisualLayeredItem LayerInfo() override;
    void AssignLayers(QVector<ZGraphVisualLayeredItem>& items) override;

    virtual void UpdateColorsFromData();
    // Binds the tool to the last definition found in the lists.
    virtual void AddSelection(const RendererInputs& definitions);
    // The rectangle (box parent coordinates) becomes the two ranges; applied when both
    // selections are active.
    virtual void SelectByRect(const QRectF& rect);
    virtual void SetSelectionsActive(bool active);
    virtual void ReapplyBox();
    virtual void RemoveSelections();
    virtual bool HasActiveSelection() const;
    virtual void ResetSelectionDefinition();
    virtual void DetachData();
    virtual void AttachAxes();
    virtual void RequestDelete();
    virtual void UpdateBoundsFromBox();

    bool OwnsItem(QGraphicsItem* item) override;
    void Save(QDomNode& parent) override;
    void Restore(const QDomNode& parent) override;
    bool HasFocus() const override;
    void HideForData(const ZDataToken& token) override;
    void ShowForData(const ZDataToken& token) override;
    void HideControlPoints() override;

    void OnAxisScaleChanged(ZLinearAxis* axis) override;
    void OnAxisTranslated(ZLinearAxis* axis) override;
    void OnAxisUnitChanged(ZLinearAxis* axis, int previousUnit, int unit) override;
    void OnAxisGone(ZLinearAxis* axis) override;

    // A disabled selection stays on screen in grey and is withdrawn from the data.
    void SetSelectionEnabled(bool enabled);
    // Puts the box over the selected range; nothing until the bounds were set.
    void UpdateBoxFromSelection();
    void SetEnabledFillColor(const QColor& colour);

    ZAttachableAnnotation* Annotation() const;
    ZSmartToolBox* Box() const;
    bool IsSelectionEnabled() const { return m_enabled; }
    QColor EnabledFillColor() const { return m_enabledFill; }
    QColor DisabledFillColor() const { return m_disabledFill; }
    double IndependentMinimum() const { return m_independentMinimum; }
    double IndependentMaximum() const { return m_independentMaximum; }
    double DependentMinimum() const { return m_dependentMinimum; }
    double DependentMaximum() const { return m_dependentMaximum; }
    void SetBounds(double independentMinimum, double independentMaximum, double dependentMinimum,
                   double dependentMaximum);
    double ControlOffset() const { return m_controlOffset; }
    void SetControlOffset(double offset) { m_controlOffset = offset; }
    const QUuid& SelectionScopeId() const { return m_scopeId; }
    const QList<ZLinearAxis*>& IndependentAxes() const { return m_independentAxes; }
    const QList<ZLinearAxis*>& DependentAxes() const { return m_dependentAxes; }
    const ZSelectionToolSelectionDefinition& Definition() const { return m_definition; }
    const RendererInputs& StoredRendererInputs() const { return m_rendererInputs; }

protected:
    // False while all four bounds are zero: the tool was never given a range.
    bool HasBounds() const;
    // The box placed from the four bounds through the first axis of each list; false, nothing
    // moved, without the box or an axis on either side.
    bool PlaceBoxFromBounds();

private:
    void OnBoxPressed(QGraphicsSceneMouseEvent* event);
    void OnBoxMovedBy(unsigned int kind, QPointF offset);
    void OnBoxReleased(bool& handled, ZMouseReleaseEventArgs& args);
    void OnBoxFocusChanged(QGraphicsWidget* widget);
    void OnBoxResized(QGraphicsWidget& box, const QRectF& rect);
    void OnSymbolChanged(ZData::IDataInfo* info, ZData::ZDataSymbolChangedEventArgs& args);
    void OnInputDataSetDeleted(ZData::IDataBundle& bundle,
                               ZData::ZInputDataSetDeletedEventArgs& args);
    void OnSubscribedBundleDeleted(ZData::IDataBundle& bundle,
                                   ZData::ZDataBundleDeletedEventArgs& args);
    void SubscribeBox(bool subscribe);
    void SubscribeData(bool subscribe);
    void ApplyBoxFill(const QColor& colour, int focusedOpacity, int unfocusedOpacity);
    void MoveControlsToBox();
    ZTwoDimensionDataRender* Renderer() const;
    QRectF BoxGeometry() const;

    QPointer<ZAttachableAnnotation> m_annotation;
    double m_independentMinimum = 0.0;
    double m_independentMaximum = 0.0;
    double m_dependentMinimum = 0.0;
    double m_dependentMaximum = 0.0;
    double m_controlOffset = 0.0;
    QColor m_enabledFill = QColor(255, 239, 213);
    QColor m_activeBorder;
    int m_enabledFocusedOpacity = 60;
    int m_enabledUnfocusedOpacity = 15;
    QColor m_disabledFill = QColor(245, 255, 250);
    QColor m_inactiveBorder;
    int m_disabledFocusedOpacity = 60;
    int m_disabledUnfocusedOpacity = 30;
    QUuid m_scopeId;
    bool m_enabled = true;
    RendererInputs m_rendererInputs;
    QList<ZLinearAxis*> m_dependentAxes;
    QList<ZLinearAxis*> m_independentAxes;
    ZSelectionToolSelectionDefinition m_definition;
    // The bundle and data info the data handlers are subscribed to.
    ZData::IDataBundle* m_subscribedBundle = nullptr;
    ZData::IDataInfo* m_subscribedInfo = nullptr;
};
