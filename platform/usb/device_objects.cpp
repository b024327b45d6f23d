// The process-wide device-object namespace; empty on Linux, replaceable by tests.
#include "platform/usb/device_objects.h"

#include <mutex>

namespace Platform {
namespace {

class NoDeviceObjects : public IDeviceObjects {
public:
    std::unique_ptr<IDeviceObject> Open(const QString&) override { return nullptr; }
};

std::mutex g_mutex;

std::shared_ptr<IDeviceObjects>& Installed()
{
    static std::shared_ptr<IDeviceObjects> objects = std::make_shared<NoDeviceObjects>();
    return objects;
}

} // namespace

std::shared_ptr<IDeviceObjects> DeviceObjects()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Installed();
}

std::shared_ptr<IDeviceObjects> SetDeviceObjects(std::shared_ptr<IDeviceObjects> objects)
{
    if (!objects)
        objects = std::make_shared<NoDeviceObjects>();
    std::lock_guard<std::mutex> lock(g_mutex);
    Installed().swap(objects);
    return objects;
}

} // namespace Platform
