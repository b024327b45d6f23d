// The tool registry of a spectrum line graph: the factory that knows the spectrometer tools by
// code, the creation of each tool with its events wired back to the registry, deletion of a tool
// that asks for it, and re-creating the saved tools of a graph from its document.
#pragma once

#include "graph/tools/smart_tool_owner.h"

#include <QUuid>

class QDomElement;

// Codes 1 (text annotation), 8 (coordinates) and 9 (selection) on a plot area, each tool a
// child of the plot area's data area; other codes, and codes with arguments only, make nothing.
class SpecGraphToolFactory : public ZGraphToolFactory {
public:
    SpecGraphToolFactory(ZGraphVisualLayerer* layerer, ISmartToolOwner* owner);
    ZGraphTool* CreateToolWithArguments(int code, QList<QVariant> arguments) override;
    ZGraphTool* CreateTool(int code, ZPlotArea* plotArea) override;
    // The identifier selection tools scope their selections by: the graph's.
    void SetOwnerId(const QUuid& id) { m_ownerId = id; }
    // While a document's tools are made: a note takes the place the document gives it, so it
    // is not laid out beside what the graph shows first.
    void SetRestoring(bool restoring) { m_restoring = restoring; }

private:
    ZGraphVisualLayerer* m_layerer;
    ISmartToolOwner* m_owner;
    QUuid m_ownerId;
    bool m_restoring = false;
};

class SpecSmartToolOwner : public ZSmartToolOwner {
public:
    static constexpr int TextAnnotationCode = 1;
    static constexpr int CoordinatesCode = 8;
    static constexpr int SelectionCode = 9;

    // Installs a SpecGraphToolFactory, which it deletes.
    explicit SpecSmartToolOwner(ZGraphVisualLayerer* layerer);
    ~SpecSmartToolOwner() override;

    ZGraphTool* CreateTextAnnotation(ZPlotArea* plotArea);
    ZGraphTool* CreateCoordinatesTool(ZPlotArea* plotArea);
    ZGraphTool* CreateSelectionTool(ZPlotArea* plotArea);
    // Codes 1, 8 and 9; other codes make nothing.
    ZGraphTool* CreateToolOnPlotArea(int code, ZPlotArea* plotArea);

    // The n-th "PlotArea" child of "SmartToolOwner" holds the tools of the n-th plot area.
    void OpenTools(QDomElement& parent, QList<ZPlotArea*> plotAreas) override;
    // The tool leaves the list at once and is deleted once its own handler has returned; the
    // experiment is marked as changed.
    void OnToolDeleteRequested(ZGraphTool* tool) override;

    // The identifier the graph's selection tools scope their selections by.
    void SetSelectionScopeId(const QUuid& id);

    // The tools still alive, in creation order.
    QList<ZGraphTool*> ToolList() { return Tools(); }

protected:
    // Subscribes the registry to the tool's focus and delete requests, and a selection tool's
    // raising, which hides the handles of every other tool.
    void WireTool(ZGraphTool* tool);

private:
    void OnSelectionToolRaised(ZGraphTool* tool) { HideOtherToolsControlPoints(tool); }
};
