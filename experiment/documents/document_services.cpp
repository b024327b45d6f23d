// The process-wide workspace and naming of the document code, and the default resets.
#include "experiment/documents/document_services.h"

#include "foundation/namespace_factory.h"
#include "hardware/kestrom/i_kestrom.h"

namespace {

IDocumentWorkspace* g_workspace = nullptr;

ZDocumentNaming& Naming()
{
    static ZDocumentNaming naming;
    return naming;
}

} // namespace

void SetDocumentWorkspace(IDocumentWorkspace* workspace)
{
    g_workspace = workspace;
}

IDocumentWorkspace* GetDocumentWorkspace()
{
    return g_workspace;
}

ZDocumentResetHooks ZDocumentResetHooks::Defaults()
{
    ZDocumentResetHooks hooks;
    hooks.resetNamespaces = [] {
        if (Namespaces::ZNamespaceFactory::IsInstalled())
            Namespaces::ZNamespaceFactory::Instance().Reset();
    };
    hooks.resetHardware = [] {
        if (Kestrom::IKestrom* root = Kestrom::GetHardwareRoot())
            root->ResetHardware();
    };
    hooks.setDetectionSuspended = [](bool suspended) {
        if (Kestrom::IKestrom* root = Kestrom::GetHardwareRoot())
            root->SetDetectionSuspended(suspended, false);
    };
    return hooks;
}

void SetDocumentNaming(const ZDocumentNaming& naming)
{
    Naming() = naming;
}

const ZDocumentNaming& GetDocumentNaming()
{
    return Naming();
}

QString CopyName(const QString& name)
{
    return Naming().copyPattern.arg(name, Naming().copyWord);
}
