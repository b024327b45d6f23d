// The simulated USB host: device models behind the same handle contract as the real bus,
// with time-outs, cancellation and unplugging behaving as on real hardware.
#include "platform/usb/simulated_usb.h"

#include "platform/ble/simulated_ble_peripheral.h"
#include "platform/onboard_sources.h"
#include "platform/serial/serial_pipe.h"

#include <QDebug>
#include <QHash>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace Platform {

using Clock = std::chrono::steady_clock;

struct SimulatedUsbHost::Slot {
    UsbDeviceInfo info;
    std::shared_ptr<SimulatedUsbDevice> device;
    std::mutex mutex;
    std::condition_variable changed;
    bool present = true;
    int opens = 0;
    // Bumped by each cancellation of a pipe; a transfer that sees it change was cancelled.
    std::map<quint8, quint64> cancellations;
};

struct SimulatedUsbDevice::WakeTarget {
    std::mutex mutex;
    std::weak_ptr<SimulatedUsbHost::Slot> slot;
};

struct SimulatedUsbDevice::Hold {
    std::mutex mutex;
    std::condition_variable waiting;
    int endpoint = -1;
    int waiters = 0;
};

SimulatedUsbDevice::SimulatedUsbDevice()
    : m_wake(std::make_unique<WakeTarget>()), m_hold(std::make_unique<Hold>())
{
}

SimulatedUsbDevice::~SimulatedUsbDevice() = default;

void SimulatedUsbDevice::Wake()
{
    std::shared_ptr<SimulatedUsbHost::Slot> slot;
    {
        std::lock_guard<std::mutex> lock(m_wake->mutex);
        slot = m_wake->slot.lock();
    }
    if (!slot)
        return;
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->changed.notify_all();
}

void SimulatedUsbDevice::HoldPipe(quint8 endpoint)
{
    std::lock_guard<std::mutex> lock(m_hold->mutex);
    m_hold->endpoint = endpoint;
}

void SimulatedUsbDevice::ReleasePipes()
{
    {
        std::lock_guard<std::mutex> lock(m_hold->mutex);
        m_hold->endpoint = -1;
    }
    Wake();
}

bool SimulatedUsbDevice::WaitForHeldTransfer(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_hold->mutex);
    return m_hold->waiting.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return m_hold->waiters > 0; });
}

bool SimulatedUsbDevice::WaitWhileHeld(quint8 endpoint, SimulatedUsbCall& call)
{
    const auto held = [this, endpoint] {
        std::lock_guard<std::mutex> lock(m_hold->mutex);
        return m_hold->endpoint == endpoint;
    };
    if (!held())
        return true;
    {
        std::lock_guard<std::mutex> lock(m_hold->mutex);
        ++m_hold->waiters;
        m_hold->waiting.notify_all();
    }
    const bool answered = call.WaitUntil([&held] { return !held(); });
    std::lock_guard<std::mutex> lock(m_hold->mutex);
    --m_hold->waiters;
    return answered;
}

struct SimulatedUsbHost::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Slot>> plugged;
    int nextId = 1;
};

namespace {

using Slot = SimulatedUsbHost::Slot;

class Call : public SimulatedUsbCall {
public:
    Call(Slot& slot, std::unique_lock<std::mutex>& lock, quint8 pipe, unsigned timeoutMs)
        : m_slot(slot), m_lock(lock), m_pipe(pipe), m_generation(slot.cancellations[pipe]),
          m_timeoutMs(timeoutMs), m_deadline(Clock::now() + std::chrono::milliseconds(timeoutMs))
    {
    }

    unsigned TimeoutMs() const override { return m_timeoutMs; }

    bool Interrupted() const
    {
        return !m_slot.present || m_slot.cancellations[m_pipe] != m_generation;
    }

    bool WaitUntil(const std::function<bool()>& ready, int limitMs) override
    {
        bool bounded = m_timeoutMs != UsbWaitForever;
        Clock::time_point until = m_deadline;
        if (limitMs >= 0) {
            const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(limitMs);
            until = bounded ? std::min(until, limit) : limit;
            bounded = true;
        }
        for (;;) {
            if (Interrupted())
                return false;
            if (ready())
                return true;
            if (!bounded) {
                m_slot.changed.wait(m_lock);
            } else if (m_slot.changed.wait_until(m_lock, until) == std::cv_status::timeout) {
                return !Interrupted() && ready();
            }
        }
    }

    bool Delay(int milliseconds) override
    {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (Interrupted())
                return false;
            const Clock::time_point now = Clock::now();
            if (now >= until)
                return true;
            if (m_timeoutMs != UsbWaitForever && now >= m_deadline)
                return false;
            const Clock::time_point wake =
                m_timeoutMs != UsbWaitForever ? std::min(until, m_deadline) : until;
            m_slot.changed.wait_until(m_lock, wake);
        }
    }

private:
    Slot& m_slot;
    std::unique_lock<std::mutex>& m_lock;
    quint8 m_pipe;
    quint64 m_generation;
    unsigned m_timeoutMs;
    Clock::time_point m_deadline;
};

class SimulatedHandle : public IUsbDeviceHandle {
public:
    explicit SimulatedHandle(std::shared_ptr<Slot> slot) : m_slot(std::move(slot)) {}

    bool ControlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                         void* data, int length, int* actual, unsigned timeoutMs) override
    {
        if (length < 0 || (length > 0 && !data))
            return false;
        int done = 0;
        const bool ok = Run(0, timeoutMs, [&](Call& call) {
            return m_slot->device->ControlTransfer(requestType, request, value, index, data, length,
                                                   &done, call);
        });
        if (ok && actual)
            *actual = done;
        return ok;
    }

    bool BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                      unsigned timeoutMs) override
    {
        if (length < 0 || (length > 0 && !data))
            return false;
        int done = 0;
        const bool ok = Run(endpoint, timeoutMs, [&](Call& call) {
            return m_slot->device->WaitWhileHeld(endpoint, call) &&
                   m_slot->device->BulkTransfer(endpoint, data, length, &done, call);
        });
        if (ok && actual)
            *actual = done;
        return ok;
    }

    bool ClearHalt(quint8 endpoint) override
    {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        return m_slot->present && m_slot->device->ClearHalt(endpoint);
    }

    bool CancelTransfers(quint8 endpoint) override
    {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        if (!m_slot->present)
            return false;
        ++m_slot->cancellations[endpoint];
        m_slot->changed.notify_all();
        return true;
    }

    int CurrentFrameNumber() override
    {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        return m_slot->present ? m_slot->device->CurrentFrameNumber() : 0;
    }

private:
    template <typename Transfer>
    bool Run(quint8 pipe, unsigned timeoutMs, Transfer transfer)
    {
        std::unique_lock<std::mutex> lock(m_slot->mutex);
        if (!m_slot->present)
            return false;
        Call call(*m_slot, lock, pipe, timeoutMs);
        const bool ok = transfer(call) && !call.Interrupted();
        m_slot->changed.notify_all();
        return ok;
    }

    std::shared_ptr<Slot> m_slot;
};

struct Registry {
    std::mutex mutex;
    QHash<QString, SimulatedUsbModelFactory> factories;
};

Registry& Models()
{
    static Registry registry;
    return registry;
}

} // namespace

const char* const SimulatedDevicesVariable = "LUMETRA_SIMULATED_DEVICES";

SimulatedUsbHost::SimulatedUsbHost() : m_state(std::make_unique<State>()) {}

SimulatedUsbHost::~SimulatedUsbHost()
{
    // Handles that outlive the host see their devices unplugged rather than dangling.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const std::shared_ptr<Slot>& slot : m_state->plugged) {
        std::lock_guard<std::mutex> slotLock(slot->mutex);
        slot->present = false;
        slot->changed.notify_all();
    }
}

QString SimulatedUsbHost::Plug(std::shared_ptr<SimulatedUsbDevice> device)
{
    auto slot = std::make_shared<Slot>();
    slot->info.vendorId = device->VendorId();
    slot->info.productId = device->ProductId();
    slot->info.speed = device->Speed();
    {
        std::lock_guard<std::mutex> lock(device->m_wake->mutex);
        device->m_wake->slot = slot;
    }
    slot->device = std::move(device);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    slot->info.id = QStringLiteral("sim-%1").arg(m_state->nextId++);
    m_state->plugged.push_back(slot);
    return slot->info.id;
}

void SimulatedUsbHost::Unplug(const QString& id)
{
    std::shared_ptr<Slot> slot = Find(id);
    if (!slot)
        return;
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->present = false;
    slot->changed.notify_all();
}

int SimulatedUsbHost::OpenCount(const QString& id) const
{
    std::shared_ptr<Slot> slot = Find(id);
    if (!slot)
        return 0;
    std::lock_guard<std::mutex> lock(slot->mutex);
    return slot->opens;
}

std::vector<UsbDeviceInfo> SimulatedUsbHost::Devices()
{
    ReplugRestartedDevices();
    std::vector<UsbDeviceInfo> devices;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const std::shared_ptr<Slot>& slot : m_state->plugged) {
        std::lock_guard<std::mutex> slotLock(slot->mutex);
        if (slot->present)
            devices.push_back(slot->info);
    }
    return devices;
}

void SimulatedUsbHost::ReplugRestartedDevices()
{
    std::vector<std::shared_ptr<SimulatedUsbDevice>> restarted;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        for (const std::shared_ptr<Slot>& slot : m_state->plugged) {
            std::lock_guard<std::mutex> slotLock(slot->mutex);
            if (!slot->present || !slot->device->m_reconnect.exchange(false))
                continue;
            slot->present = false;
            slot->changed.notify_all();
            restarted.push_back(slot->device);
        }
    }
    for (std::shared_ptr<SimulatedUsbDevice>& device : restarted)
        Plug(std::move(device));
}

std::unique_ptr<IUsbDeviceHandle> SimulatedUsbHost::Open(const QString& id)
{
    std::shared_ptr<Slot> slot = Find(id);
    if (!slot)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        if (!slot->present)
            return nullptr;
        ++slot->opens;
    }
    return std::make_unique<SimulatedHandle>(slot);
}

std::shared_ptr<SimulatedUsbHost::Slot> SimulatedUsbHost::Find(const QString& id) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const std::shared_ptr<Slot>& slot : m_state->plugged) {
        if (slot->info.id == id)
            return slot;
    }
    return nullptr;
}

void RegisterSimulatedUsbModel(const QString& name, SimulatedUsbModelFactory factory)
{
    Registry& registry = Models();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.factories.insert(name, std::move(factory));
}

std::shared_ptr<SimulatedUsbHost> CreateSimulatedUsbHost(const QStringList& modelNames)
{
    auto host = std::make_shared<SimulatedUsbHost>();
    for (const QString& name : modelNames) {
        SimulatedUsbModelFactory factory;
        {
            Registry& registry = Models();
            std::lock_guard<std::mutex> lock(registry.mutex);
            factory = registry.factories.value(name);
        }
        std::shared_ptr<SimulatedUsbDevice> device = factory ? factory() : nullptr;
        if (!device) {
            // The Bluetooth LE and serial models are presented by their own hosts instead, and
            // the on-board sensors by their sources.
            if (!IsSimulatedBleModel(name) && !IsSimulatedSerialModel(name) &&
                !IsSimulatedOnBoardModel(name))
                qWarning().noquote() << "Unknown simulated USB device model:" << name;
            continue;
        }
        host->Plug(std::move(device));
    }
    return host;
}

std::shared_ptr<SimulatedUsbHost> CreateSimulatedUsbHostFromEnvironment()
{
    const QString value = qEnvironmentVariable(SimulatedDevicesVariable).trimmed();
    if (value.isEmpty())
        return nullptr;
    QStringList names;
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return CreateSimulatedUsbHost(names);
}

} // namespace Platform
