// The tool registry of a line graph.
#include "graph/tools/smart_tool_owner.h"

#include "graph/tools/graph_tool.h"

#include <QDomDocument>
#include <QDomElement>
#include <QKeyEvent>

#include <algorithm>

ZSmartToolOwner::ZSmartToolOwner(ZGraphVisualLayerer* layerer) : m_layerer(layerer) {}

ZSmartToolOwner::~ZSmartToolOwner()
{
    // Deleting one tool may take others with it; the guarded entries see that.
    const QList<QPointer<ZGraphTool>> tools = m_tools;
    m_tools.clear();
    for (const QPointer<ZGraphTool>& tool : tools) {
        if (tool)
            tool->Hide();
        delete tool.data();
    }
}

QList<ZGraphTool*> ZSmartToolOwner::Tools()
{
    m_tools.removeAll(QPointer<ZGraphTool>());
    QList<ZGraphTool*> tools;
    tools.reserve(m_tools.size());
    for (const QPointer<ZGraphTool>& tool : m_tools)
        tools.append(tool.data());
    return tools;
}

template <typename Call>
void ZSmartToolOwner::ForEachTool(Call call)
{
    // A tool deleted by a call on an earlier one is skipped.
    const QList<QPointer<ZGraphTool>> tools = m_tools;
    for (const QPointer<ZGraphTool>& tool : tools) {
        if (tool)
            call(tool.data());
    }
}

ZGraphTool* ZSmartToolOwner::CreateToolWithArguments(int code, QList<QVariant> arguments)
{
    if (!m_factory)
        return nullptr;
    ZGraphTool* tool = m_factory->CreateToolWithArguments(code, std::move(arguments));
    AddTool(tool);
    return tool;
}

ZGraphTool* ZSmartToolOwner::CreateTool(int code, ZPlotArea* plotArea)
{
    if (!m_factory)
        return nullptr;
    ZGraphTool* tool = m_factory->CreateTool(code, plotArea);
    AddTool(tool);
    return tool;
}

ZGraphTool* ZSmartToolOwner::GetFocusedTool()
{
    for (ZGraphTool* tool : Tools()) {
        if (tool->HasFocus())
            return tool;
    }
    return nullptr;
}

bool ZSmartToolOwner::IsToolItem(QGraphicsItem* item)
{
    for (ZGraphTool* tool : Tools()) {
        if (tool->OwnsItem(item))
            return true;
    }
    return false;
}

void ZSmartToolOwner::SaveTools(QDomElement& parent, QList<ZPlotArea*> plotAreas)
{
    const QList<ZGraphTool*> tools = Tools();
    if (tools.isEmpty())
        return;
    QDomDocument document = parent.ownerDocument();
    QDomElement owner = document.createElement(QStringLiteral("SmartToolOwner"));
    for (ZPlotArea* plotArea : plotAreas) {
        QDomElement area = document.createElement(QStringLiteral("PlotArea"));
        for (ZGraphTool* tool : tools) {
            if (tool->GetPlotArea() == plotArea)
                tool->Save(area);
        }
        owner.appendChild(area);
    }
    parent.appendChild(owner);
}

void ZSmartToolOwner::ForwardKeyRelease(QKeyEvent* event)
{
    ZGraphTool* tool = GetFocusedTool();
    if (!tool)
        return;
    tool->keyReleaseEvent(event);
    event->accept();
}

bool ZSmartToolOwner::ForwardEventToFocusedTool(QEvent* event)
{
    ZGraphTool* tool = GetFocusedTool();
    if (!tool)
        return false;
    if (auto* key = dynamic_cast<QKeyEvent*>(event))
        tool->HandleKeyPress(key);
    return true;
}

void ZSmartToolOwner::AddTool(ZGraphTool* tool)
{
    if (tool)
        m_tools.append(tool);
}

void ZSmartToolOwner::RemoveTool(ZGraphTool* tool)
{
    if (!tool)
        return;
    const int index = m_tools.indexOf(tool);
    if (index >= 0)
        m_tools.removeAt(index);
}

void ZSmartToolOwner::SetFont(const QFont& font)
{
    m_font = font;
    ForEachTool([&font](ZGraphTool* tool) { tool->SetFont(font); });
}

void ZSmartToolOwner::RefreshToolViews()
{
    ForEachTool([](ZGraphTool* tool) { tool->RefreshView(); });
}

void ZSmartToolOwner::NotifyToolsOfLayout(QObject* source, bool first, bool second)
{
    ForEachTool([=](ZGraphTool* tool) { tool->NotifyLayout(source, first, second); });
}

void ZSmartToolOwner::OnToolFocusChanged(ToolFocusChangedEventArgs& args)
{
    PreToolFocusChanged(args);
    if (!args.focused)
        return;
    for (ZGraphTool* tool : Tools()) {
        if (tool != args.tool)
            tool->OnOtherToolFocused();
    }
}

int ZSmartToolOwner::ToolCount()
{
    // Asked at every new tool: counted without copying the list.
    return int(std::count_if(m_tools.cbegin(), m_tools.cend(),
                             [](const QPointer<ZGraphTool>& tool) { return !tool.isNull(); }));
}

void ZSmartToolOwner::NotifyToolsOfGeometry()
{
    ForEachTool([](ZGraphTool* tool) { tool->NotifyGeometryChanged(); });
}

void ZSmartToolOwner::RefreshToolVisibility()
{
    ForEachTool([](ZGraphTool* tool) { tool->RefreshDataAssociation(); });
}

void ZSmartToolOwner::UpdateToolViews()
{
    ForEachTool([](ZGraphTool* tool) { tool->UpdateView(); });
}

void ZSmartToolOwner::HideOtherToolsControlPoints(ZGraphTool* activated)
{
    ForEachTool([activated](ZGraphTool* tool) {
        if (tool != activated)
            tool->HideControlPoints();
    });
}

void ZSmartToolOwner::HideAllControlPoints()
{
    ForEachTool([](ZGraphTool* tool) { tool->HideControlPoints(); });
}
