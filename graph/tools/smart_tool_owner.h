// A line graph's registry of the smart tools that float over its plot areas: it creates tools
// through the application's factory, hands them the graph's font, answers which tool owns an
// item or has the focus, forwards notifications, saves the tools under "SmartToolOwner" and
// keeps focus and control points consistent between tools. The graph's own owner class derives
// from ZSmartToolOwner, installs the factory, re-creates tools from documents and deletes tools
// that ask for it.
#pragma once

#include "foundation/events.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QVariant>

class QDomElement;
class QEvent;
class QGraphicsItem;
class QKeyEvent;
class ToolFocusChangedEventArgs;
class ZGraphTool;
class ZGraphVisualLayerer;
class ZPlotArea;

// Maps creation codes to concrete tools. The application's factory knows 1 (text annotation),
// 8 (coordinates) and 9 (range selection); every other code gives null. Creation codes are not
// the tool type codes the tools record.
class ZGraphToolFactory {
public:
    virtual ~ZGraphToolFactory() = default;
    virtual ZGraphTool* CreateToolWithArguments(int code, QList<QVariant> arguments) = 0;
    // A new tool on the plot area, a child of its data area.
    virtual ZGraphTool* CreateTool(int code, ZPlotArea* plotArea) = 0;
};

// The registry as graphs and tools see it. Reserved operations have no behaviour anywhere.
class ISmartToolOwner {
public:
    virtual void ReservedA() = 0;
    virtual ZGraphTool* CreateToolWithArguments(int code, QList<QVariant> arguments) = 0;
    virtual ZGraphTool* CreateTool(int code, ZPlotArea* plotArea) = 0;
    virtual void ReservedB() = 0;
    virtual void ReservedC() = 0;
    virtual void ReservedD() = 0;
    virtual void ReservedE() = 0;
    virtual void ReservedF() = 0;
    virtual QList<QVariant> ReservedList() = 0;
    virtual void ReservedG() = 0;
    virtual bool ReservedFlag() = 0;
    virtual ZGraphTool* GetFocusedTool() = 0;
    virtual bool IsToolItem(QGraphicsItem* item) = 0;
    virtual void PreToolFocusChanged(ToolFocusChangedEventArgs& args) = 0;
    virtual void SaveTools(QDomElement& parent, QList<ZPlotArea*> plotAreas) = 0;
    // Re-creates the tools that SaveTools wrote, the i-th "PlotArea" child on the i-th plot area.
    virtual void OpenTools(QDomElement& parent, QList<ZPlotArea*> plotAreas) = 0;
    virtual void ForwardKeyRelease(QKeyEvent* event) = 0;
    virtual bool ForwardEventToFocusedTool(QEvent* event) = 0;
    virtual void AddTool(ZGraphTool* tool) = 0;
    virtual void RemoveTool(ZGraphTool* tool) = 0;
    virtual void SetFont(const QFont& font) = 0;
    virtual QFont GetFont() = 0;
    // Calls RefreshView on every tool.
    virtual void RefreshToolViews() = 0;
    // Calls NotifyLayout with the arguments on every tool.
    virtual void NotifyToolsOfLayout(QObject* source, bool first, bool second) = 0;
    virtual void* GetContext() = 0;
    virtual void SetContext(void* context) = 0;
    // The graph's owner takes the tool out of the list and deletes it.
    virtual void OnToolDeleteRequested(ZGraphTool* tool) = 0;
    virtual void OnToolFocusChanged(ToolFocusChangedEventArgs& args) = 0;
    virtual ZGraphVisualLayerer* GetVisualLayerer() = 0;
    virtual int ToolCount() = 0;
    // Calls NotifyGeometryChanged on every tool.
    virtual void NotifyToolsOfGeometry() = 0;
    // Calls RefreshDataAssociation on every tool: each looks its data up again and shows or hides
    // itself with it. A graph calls it whenever its data sets or renderers change.
    virtual void RefreshToolVisibility() = 0;

protected:
    ~ISmartToolOwner() = default;
};

class ZSmartToolOwner : public ISmartToolOwner, public ZEventHandlerHost {
public:
    // The layerer stacks the graph's tools; not owned.
    explicit ZSmartToolOwner(ZGraphVisualLayerer* layerer);
    // Hides and deletes every tool still alive; the factory and the layerer stay.
    ~ZSmartToolOwner() override;
    ZSmartToolOwner(const ZSmartToolOwner&) = delete;
    ZSmartToolOwner& operator=(const ZSmartToolOwner&) = delete;

    // Without a factory: null. A tool made is registered; it gets no font and no subscription
    // here (its creator gives both).
    ZGraphTool* CreateToolWithArguments(int code, QList<QVariant> arguments) override;
    ZGraphTool* CreateTool(int code, ZPlotArea* plotArea) override;
    void ReservedA() override {}
    void ReservedB() override {}
    void ReservedC() override {}
    void ReservedD() override {}
    void ReservedE() override {}
    void ReservedF() override {}
    QList<QVariant> ReservedList() override { return {}; }
    void ReservedG() override {}
    bool ReservedFlag() override { return false; }
    // The first tool, in registration order, that reports focus.
    ZGraphTool* GetFocusedTool() override;
    bool IsToolItem(QGraphicsItem* item) override;
    void PreToolFocusChanged(ToolFocusChangedEventArgs&) override {}
    // Nothing without tools; otherwise "SmartToolOwner" with one "PlotArea" per listed plot area
    // (empty ones too, so positions stay aligned) holding that plot area's tools.
    void SaveTools(QDomElement& parent, QList<ZPlotArea*> plotAreas) override;
    void ForwardKeyRelease(QKeyEvent* event) override;
    // True when a tool has the focus; a key event goes to its key handler.
    bool ForwardEventToFocusedTool(QEvent* event) override;
    // Appends a tool (null is ignored; duplicates are not checked).
    void AddTool(ZGraphTool* tool) override;
    // Removes the first entry of the tool without deleting it.
    void RemoveTool(ZGraphTool* tool) override;
    void SetFont(const QFont& font) override;
    QFont GetFont() override { return m_font; }
    void RefreshToolViews() override;
    void NotifyToolsOfLayout(QObject* source, bool first, bool second) override;
    void* GetContext() override { return m_context; }
    void SetContext(void* context) override { m_context = context; }
    void OnToolFocusChanged(ToolFocusChangedEventArgs& args) override;
    ZGraphVisualLayerer* GetVisualLayerer() override { return m_layerer; }
    int ToolCount() override;
    void NotifyToolsOfGeometry() override;
    void RefreshToolVisibility() override;
    // Calls UpdateView on every tool.
    void UpdateToolViews();

    // Takes the resize handles from every tool but the one just activated.
    void HideOtherToolsControlPoints(ZGraphTool* activated);
    void HideAllControlPoints();

    ZGraphToolFactory* GetFactory() const { return m_factory; }
    // The derived owner installs and deletes the factory.
    void SetFactory(ZGraphToolFactory* factory) { m_factory = factory; }

protected:
    // The registered tools still alive, in registration order. Tools are children of their
    // plot area's data area and can go with it before the registry: such a tool leaves the list
    // and is never called or deleted again.
    QList<ZGraphTool*> Tools();

private:
    template <typename Call>
    void ForEachTool(Call call);

    QFont m_font;
    ZGraphToolFactory* m_factory = nullptr;
    QList<QPointer<ZGraphTool>> m_tools;
    ZGraphVisualLayerer* m_layerer;
    void* m_context = nullptr;
};
