// The registered widget workspace.
#include "widgets/widget_workspace.h"

namespace {

// GUI thread only, like every widget that asks for it.
IWidgetWorkspace* g_widgetWorkspace = nullptr;

} // namespace

IWidgetWorkspace::~IWidgetWorkspace() = default;

IWidgetWorkspace* GetWidgetWorkspace()
{
    return g_widgetWorkspace;
}

void SetWidgetWorkspace(IWidgetWorkspace* workspace)
{
    g_widgetWorkspace = workspace;
}
