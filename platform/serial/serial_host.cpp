// The process-wide serial host and the choice between real and no ports.
#include "platform/serial/serial_host.h"

#include "platform/serial/serial_pipe.h"

#include <mutex>

namespace Platform {
namespace {

// Keeps the process's current serial host in one slot guarded by a mutex. SerialHost hands out a
// shared pointer, so a caller's host outlives a later SetSerialHost; InstallSystemSerialHost fills
// the slot with simulated or real ports. An empty host stands in for null, so callers need no null
// check.
class EmptySerialHost : public ISerialHost {
public:
    std::vector<SerialPortInfo> Ports() override { return {}; }
    std::unique_ptr<ISerialLine> Open(const QString&) override { return nullptr; }
};

struct HostSlot {
    std::mutex mutex;
    std::shared_ptr<ISerialHost> host = std::make_shared<EmptySerialHost>();
};

// Built on first use, so the slot is ready even for code that runs before main.
HostSlot& Slot()
{
    static HostSlot slot;
    return slot;
}

} // namespace

std::shared_ptr<ISerialHost> SerialHost()
{
    std::lock_guard<std::mutex> lock(Slot().mutex);
    return Slot().host;
}

std::shared_ptr<ISerialHost> SetSerialHost(std::shared_ptr<ISerialHost> host)
{
    if (!host)
        host = std::make_shared<EmptySerialHost>();
    std::lock_guard<std::mutex> lock(Slot().mutex);
    std::swap(Slot().host, host);
    return host;
}

void InstallSystemSerialHost()
{
    // Being set is enough, whatever the value, to keep the real ports out.
    if (qEnvironmentVariableIsSet("LUMETRA_SIMULATED_DEVICES")) {
        SetSerialHost(CreateSimulatedSerialHost(
            qEnvironmentVariable("LUMETRA_SIMULATED_DEVICES").split(QLatin1Char(','))));
        return;
    }
    SetSerialHost(CreateQtSerialHost());
}

} // namespace Platform
