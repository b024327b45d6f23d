// The process-wide firmware manager's life time.
#include "app/standins/firmware_manager.h"

namespace {

VarnicFirmwareManager* g_firmwareManager = nullptr;

} // namespace

VarnicFirmwareManager* VarnicFirmwareManager::Instance()
{
    if (!g_firmwareManager)
        g_firmwareManager = new VarnicFirmwareManager;
    return g_firmwareManager;
}

bool VarnicFirmwareManager::HasInstance()
{
    return g_firmwareManager != nullptr;
}

void VarnicFirmwareManager::DestroyInstance()
{
    delete g_firmwareManager;
    g_firmwareManager = nullptr;
}
