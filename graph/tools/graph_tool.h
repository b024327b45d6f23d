// The base of every tool a user places on a graph (coordinates read-outs, range selections,
// annotations): a widget over one plot area that the graph's tool registry creates, asks and
// notifies, with the focus state of a tool part, the data it is attached to, its events and its
// place in the graph's stacking order.
#pragma once

#include "foundation/data_token.h"
#include "foundation/events.h"
#include "graph/framework/plotarea/visual_layering.h"
#include "graph/tools/smart_tool_base.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QList>
#include <QMap>
#include <QPointer>

class QDomNode;
class QKeyEvent;
class QPropertyAnimation;
class ZAttachableAnnotation;
class ZVisualControlElement;
class ZGraphTool;
class ZPlotArea;
class ZTwoDimensionDataRender;

// Raised by a tool whenever its focus is re-evaluated.
class ToolFocusChangedEventArgs : public ZEventArgs {
public:
    ToolFocusChangedEventArgs(ZPlotArea* plotArea, bool focused, ZGraphTool* tool)
        : plotArea(plotArea), focused(focused), tool(tool)
    {
    }

    ZPlotArea* plotArea = nullptr;
    bool focused = false;
    ZGraphTool* tool = nullptr;
};

class ZGraphTool : public QGraphicsWidget,
                   public ZSmartToolBase,
                   public ZGraphVisualLayeringManagedElement {
    Q_OBJECT

public:
    // Tool types: 6 range selection, 8 annotation tools, 9 coordinates. The type is also the
    // layer of the tool's controls.
    static constexpr int SelectionToolType = 6;
    static constexpr int AnnotationToolType = 8;
    static constexpr int CoordinatesToolType = 9;

    ZGraphTool(QGraphicsWidget* parent, ZPlotArea* plotArea, int toolType);
    ~ZGraphTool() override;

    // Whether the item is one of the tool's boxes or control points.
    virtual bool OwnsItem(QGraphicsItem* item);
    // Writes the shared part and, unless the data token is empty, a "GraphToolElement" with the
    // token into the node; no element of its own. Subclasses call both from theirs.
    virtual void Save(QDomNode& parent);
    virtual void Restore(const QDomNode& parent);
    virtual void HandleKeyPress(QKeyEvent* event);
    virtual void RefreshView() {}
    virtual void SetFont(const QFont&) {}
    virtual QFont Font() const { return QFont(); }
    virtual bool HasFocus() const { return false; }
    virtual void UpdateView() {}
    // The registry calls Hide on every tool before it deletes it.
    virtual void Hide() { SetControlsVisible(false); }
    virtual void HideForData(const ZDataToken&) { SetControlsVisible(false); }
    virtual void Show() { SetControlsVisible(true); }
    virtual void ShowForData(const ZDataToken&) { SetControlsVisible(true); }
    virtual void NotifyLayout(QObject*, bool, bool) {}
    virtual void NotifyAxesChanged() {}
    virtual void NotifyDataChanged() {}
    virtual void AddPlotArea(ZPlotArea*) {}
    virtual void RemovePlotArea(ZPlotArea*) {}
    virtual void SetToolZValue(double) {}
    // Raises the tool in its layer and announces it (Restacked).
    virtual void Restack();
    virtual void HideControlPoints() {}
    virtual void RefreshDataAssociation() {}
    virtual void NotifyGeometryChanged() {}
    virtual void NotifyAxisScaled(double, double) {}
    virtual bool IsOnPlotArea(ZPlotArea* area) const;
    virtual void OnAssociatedDataChanged(const ZDataToken&, ZTwoDimensionDataRender*) {}
    // Another tool of the registry took the focus. Only a tool spanning several plot areas gives
    // up its own; every other kind keeps its focus state.
    virtual void OnOtherToolFocused() {}

    // One layered item per control element, in the tool's type as layer.
    void AssignLayers(QVector<ZGraphVisualLayeredItem>& items) override;
    // Registers the tool with the layerer, leaving any it had; the layerer's lists then name it
    // until it unregisters (or the layerer goes first and forgets it).
    void RegisterWithLayerer(ZGraphVisualLayerer* layerer);
    void UnregisterFromLayerer();

protected:
    // The annotation's boxes and line, each at the layer; the skipped item is left out.
    static void AppendAnnotationLayers(QVector<ZGraphVisualLayeredItem>& items,
                                       ZAttachableAnnotation* annotation, int layer,
                                       QGraphicsObject* skipped = nullptr);

public:

    // Public so that the registry can hand a key release to the focused tool; does nothing.
    void keyReleaseEvent(QKeyEvent* event) override;

    // A control with the picture as a child of parent (no parent item for null), with its own
    // fade animation. The tool owns it.
    ZVisualControlElement* CreateControlElement(const QString& svgFile, QGraphicsWidget* parent);
    // Neither touches the animations: a control taken out and put back keeps its own.
    void AddControlElement(ZVisualControlElement* element);
    void RemoveControlElement(ZVisualControlElement* element);
    const QList<ZVisualControlElement*>& ControlElements() const { return m_controlElements; }
    // The fade animation of a control made here; null for others.
    QPropertyAnimation* ControlAnimation(ZVisualControlElement* element) const;

    // Shows or hides the controls at once; their timers no longer reach the tool.
    void SetControlsVisible(bool visible);
    // Fades the controls in and starts their fade timers.
    void ShowControls();
    // Fades out every control that is not held and still visible enough to fade.
    void FadeOutControls();
    // Shows or hides one control at once.
    void SetControlShown(ZVisualControlElement* element, bool shown);
    // Every control goes to the point; held ones too. Answers the number of controls.
    int MoveControlElements(int x, int y);
    // Every control that is not held moves by delta. Answers the number of controls.
    int OffsetControlElements(const QPointF& delta);
    bool IsPointerOverAnyControl() const;
    // The token's source and data-set ids are those of the tool's data token.
    bool IsAssociatedWith(const ZDataToken& token) const;

    int GetToolType() const { return m_toolType; }
    // Null once the plot area is gone.
    ZPlotArea* GetPlotArea() const;
    const ZDataToken& GetDataToken() const { return m_dataToken; }
    void SetDataToken(const ZDataToken& token) { m_dataToken = token; }

    ZEvent<ToolFocusChangedEventArgs&, ZNullTypelist> ToolFocusChanged;
    ZEvent<ZGraphTool*, ZNullTypelist> DeleteRequested;
    ZEvent<ZGraphTool*, ZNullTypelist> Restacked;
    // A tool dragged along an axis: its plot area's widget and the drag step.
    ZEvent<QGraphicsWidget*, QPointF> ToolMoved;

public slots:
    // Hides the tool and asks the registry to delete it.
    void SlotDeleteToolPressed();
    // A control's fade timer fired: it fades unless the pointer is on any control.
    void SlotFadeOutControls();

private:
    void Animate(ZVisualControlElement* element, int milliseconds, double from, double to);
    void WatchControl(ZVisualControlElement* element);
    void OnControlDestroyed(QObject* control);

    int m_toolType;
    QList<ZVisualControlElement*> m_controlElements;
    QMap<ZVisualControlElement*, QPropertyAnimation*> m_animations;
    // The plot area may go first (the tool is a child of its data area only).
    QPointer<ZPlotArea> m_plotArea;
    ZDataToken m_dataToken;
};
