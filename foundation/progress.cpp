// The workspace registration and the progress forwarders.
#include "foundation/progress.h"

#include <atomic>

namespace {

// Set on the GUI thread, read by whichever thread reports progress.
std::atomic<IWorkspace*> g_workspace{nullptr};

} // namespace

IWorkspace* GetWorkspace()
{
    return g_workspace.load();
}

void SetWorkspace(IWorkspace* workspace)
{
    g_workspace.store(workspace);
}

void WorkspaceProgressBegin(ProgressCounter& counter)
{
    if (IWorkspace* workspace = GetWorkspace())
        workspace->BeginProgress(&counter);
}

void WorkspaceProgressStep(ProgressCounter& counter)
{
    if (IWorkspace* workspace = GetWorkspace()) {
        ++counter.done;
        workspace->StepProgress(&counter);
    }
}

void WorkspaceProgressEnd(ProgressCounter& counter)
{
    if (IWorkspace* workspace = GetWorkspace())
        workspace->EndProgress(&counter);
}
