// The process-wide Bluetooth host and the choice between BlueZ and no adapter.
#include "platform/bluetooth/bluetooth_host.h"

#include <mutex>

namespace Platform {
namespace {

// Keeps the one Bluetooth host of the process in a mutex-guarded slot that never holds null: an
// empty host, with no adapters and failing calls, is there from the start and whenever null is
// installed. Start-up picks between that and BlueZ through the same setter.
class EmptyBluetoothHost : public IBluetoothHost {
public:
    std::vector<BluetoothAdapterInfo> Adapters() override { return {}; }
    std::vector<BluetoothDeviceInfo> Devices(const QString&, bool) override { return {}; }
    int Pair(const QString&, const QString&, const QString&) override { return -1; }
    std::unique_ptr<IRfcommStream> ConnectSerial(const QString&, const QString&,
                                                 int* error) override
    {
        if (error)
            *error = -1;
        return nullptr;
    }
};

struct HostSlot {
    std::mutex mutex;
    std::shared_ptr<IBluetoothHost> host = std::make_shared<EmptyBluetoothHost>();
};

HostSlot& Slot()
{
    static HostSlot slot;
    return slot;
}

} // namespace

std::shared_ptr<IBluetoothHost> BluetoothHost()
{
    std::lock_guard<std::mutex> lock(Slot().mutex);
    // The copy keeps the host alive for its caller even if another is installed meanwhile.
    return Slot().host;
}

std::shared_ptr<IBluetoothHost> SetBluetoothHost(std::shared_ptr<IBluetoothHost> host)
{
    if (!host)
        host = std::make_shared<EmptyBluetoothHost>();
    std::lock_guard<std::mutex> lock(Slot().mutex);
    // After the swap host holds the old one, so its last reference is not dropped under the lock.
    std::swap(Slot().host, host);
    return host;
}

void InstallSystemBluetoothHost()
{
    if (qEnvironmentVariableIsSet("LUMETRA_SIMULATED_DEVICES")) {
        SetBluetoothHost(nullptr);
        return;
    }
    SetBluetoothHost(CreateBlueZHost());
}

} // namespace Platform
