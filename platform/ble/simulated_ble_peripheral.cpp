// The simulated peripheral's link, notification thread and the registry of models.
#include "platform/ble/simulated_ble_peripheral.h"

#include "platform/allocation_failure.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Platform {

// Gives a device model one link and one delivery thread. Notify and LoseLink number and queue
// entries under the mutex; Run takes them in order, checks again whether each is still wanted, and
// calls the link with the mutex free, so a callback may write, change notifications or disconnect.
// Entries that are dropped count as done too, so WaitIdle does not hang on them, and the
// delivering flag lets Disconnect wait for a running callback. The registry below maps model names
// to the factories that build peripherals.
struct SimulatedBlePeripheral::State {
    struct Delivery {
        bool linkLoss = false;
        int reason = 0;
        QUuid characteristic;
        QByteArray value;
        std::uint64_t serial = 0;
    };

    std::mutex mutex;
    std::condition_variable changed;
    IBlePeripheralLink* link = nullptr;
    QSet<QUuid> notifying;
    std::deque<Delivery> queue;
    std::uint64_t queued = 0;
    std::uint64_t done = 0;
    bool delivering = false;
    std::uint64_t current = 0;
    bool stopping = false;
    std::thread::id deliveryThread;
    std::thread thread;
};

SimulatedBlePeripheral::SimulatedBlePeripheral() : m_state(std::make_unique<State>())
{
    // Starts before the derived model is built, which works because Run touches no virtual method
    // until an entry is queued and a link is attached.
    m_state->thread = std::thread(
        [this] { RunReportingAllocationFailure("a simulated device", [this] { Run(); }); });
}

SimulatedBlePeripheral::~SimulatedBlePeripheral()
{
    StopDelivery();
}

void SimulatedBlePeripheral::StopDelivery()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    // A model's destructor and then the base destructor can both come here; the second call finds
    // nothing to join.
    if (m_state->thread.joinable())
        m_state->thread.join();
}

bool SimulatedBlePeripheral::Connect(IBlePeripheralLink* link)
{
    if (!link)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->link)
            return false;
        m_state->link = link;
        // Each link starts with notifications off, so the host has to turn them on again after
        // reconnecting.
        m_state->notifying.clear();
    }
    OnLinkUp();
    return true;
}

void SimulatedBlePeripheral::Disconnect()
{
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (!m_state->link)
            return;
        m_state->link = nullptr;
        m_state->notifying.clear();
        // Clearing link keeps Run from starting another callback on it, and the wait lets a
        // running one finish before the caller frees the link. On the delivery thread the wait
        // would never end, since that thread is the one delivering.
        if (std::this_thread::get_id() != m_state->deliveryThread)
            m_state->changed.wait(lock, [&] { return !m_state->delivering; });
    }
    OnLinkDown();
}

bool SimulatedBlePeripheral::IsConnected() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->link != nullptr;
}

bool SimulatedBlePeripheral::HasCharacteristic(const QUuid& characteristic) const
{
    for (const BleServiceModel& service : Services()) {
        for (const BleCharacteristicModel& model : service.characteristics) {
            if (model.uuid == characteristic)
                return true;
        }
    }
    return false;
}

bool SimulatedBlePeripheral::Write(const QUuid& characteristic, const QByteArray& value)
{
    if (!IsConnected() || !HasCharacteristic(characteristic))
        return false;
    return OnWrite(characteristic, value);
}

bool SimulatedBlePeripheral::Read(const QUuid& characteristic, QByteArray& value)
{
    if (!IsConnected() || !HasCharacteristic(characteristic))
        return false;
    return OnRead(characteristic, value);
}

bool SimulatedBlePeripheral::OnRead(const QUuid&, QByteArray&)
{
    return false;
}

bool SimulatedBlePeripheral::SetNotify(const QUuid& characteristic, bool on)
{
    if (!HasCharacteristic(characteristic))
        return false;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->link)
        return false;
    if (on)
        m_state->notifying.insert(characteristic);
    else
        m_state->notifying.remove(characteristic);
    return true;
}

bool SimulatedBlePeripheral::IsNotifying(const QUuid& characteristic) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->notifying.contains(characteristic);
}

std::uint64_t SimulatedBlePeripheral::Notify(const QUuid& characteristic, const QByteArray& value)
{
    std::uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Dropped notifications use up a number as well: with notifications off the first gets 1
        // and done becomes 1, and the next, sent after they are turned on, gets 2.
        serial = ++m_state->queued;
        // Without a link, or with notifications off, the peripheral cannot send.
        if (!m_state->link || !m_state->notifying.contains(characteristic)) {
            ++m_state->done;
            return serial;
        }
        m_state->queue.push_back({false, 0, characteristic, value, serial});
    }
    m_state->changed.notify_all();
    return serial;
}

std::uint64_t SimulatedBlePeripheral::DeliveringSerial() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (std::this_thread::get_id() != m_state->deliveryThread || !m_state->delivering)
        return 0;
    return m_state->current;
}

// Goes through the queue, so notifications queued earlier are handled first; if no link is
// attached when its turn comes, nobody is told.
void SimulatedBlePeripheral::LoseLink(int reason)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const std::uint64_t serial = ++m_state->queued;
        m_state->queue.push_back({true, reason, QUuid(), QByteArray(), serial});
    }
    m_state->changed.notify_all();
}

bool SimulatedBlePeripheral::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // Fixed on entry, so entries queued later do not lengthen the wait. Do not wait from inside a
    // delivery: it would hold up the very entry it waits for.
    const std::uint64_t target = m_state->queued;
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->done >= target; });
}

void SimulatedBlePeripheral::Run()
{
    State& state = *m_state;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.deliveryThread = std::this_thread::get_id();
    for (;;) {
        state.changed.wait(lock, [&] { return state.stopping || !state.queue.empty(); });
        // Stopping wins over the queue: what is left is discarded and counted as done so that
        // WaitIdle callers wake.
        if (state.stopping) {
            state.queue.clear();
            state.done = state.queued;
            state.changed.notify_all();
            return;
        }
        const State::Delivery delivery = state.queue.front();
        state.queue.pop_front();
        IBlePeripheralLink* link = state.link;
        // Looked up now as well as when queued, as the host may have disconnected or turned
        // notifications off in between.
        const bool wanted =
            link && (delivery.linkLoss || state.notifying.contains(delivery.characteristic));
        bool lost = false;
        if (wanted) {
            state.delivering = true;
            state.current = delivery.serial;
            if (delivery.linkLoss) {
                // Cleared before the callback, so IsConnected is already false when the host hears
                // of the loss.
                state.link = nullptr;
                state.notifying.clear();
                lost = true;
            }
            lock.unlock();
            if (delivery.linkLoss)
                link->OnLinkLost(delivery.reason);
            else
                link->OnNotification(delivery.characteristic, delivery.value);
            if (lost)
                OnLinkDown();
            lock.lock();
            // Only after the callbacks, OnLinkDown included, have returned; the notify below then
            // wakes a waiting Disconnect.
            state.delivering = false;
        }
        ++state.done;
        state.changed.notify_all();
    }
}

namespace {

QMutex& RegistryMutex()
{
    // Built on first use, so models can register during static initialization.
    static QMutex mutex;
    return mutex;
}

QMap<QString, SimulatedBleModelFactory>& Registry()
{
    static QMap<QString, SimulatedBleModelFactory> registry;
    return registry;
}

} // namespace

void RegisterSimulatedBleModel(const QString& name, SimulatedBleModelFactory factory)
{
    QMutexLocker lock(&RegistryMutex());
    // The name is stored as given while lookups trim theirs, so register it without surrounding
    // spaces.
    Registry().insert(name, std::move(factory));
}

bool IsSimulatedBleModel(const QString& name)
{
    QMutexLocker lock(&RegistryMutex());
    return Registry().contains(name.trimmed());
}

QList<std::shared_ptr<SimulatedBlePeripheral>>
CreateSimulatedBlePeripherals(const QStringList& modelNames)
{
    QList<std::shared_ptr<SimulatedBlePeripheral>> peripherals;
    for (const QString& name : modelNames) {
        SimulatedBleModelFactory factory;
        {
            QMutexLocker lock(&RegistryMutex());
            // An unknown name yields an empty factory and is skipped. The lock covers only the
            // lookup, so a factory is free to use the registry itself.
            factory = Registry().value(name.trimmed());
        }
        if (factory) {
            if (auto peripheral = factory())
                peripherals.append(peripheral);
        }
    }
    return peripherals;
}

} // namespace Platform
