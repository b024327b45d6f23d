// The simulated host: advertises every peripheral that has no link on a thread of its own and
// opens links to the models as a radio would.
#include "platform/ble/ble_host.h"

#include "platform/allocation_failure.h"
#include "platform/ble/simulated_ble_peripheral.h"

#include <QSet>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Platform {

// Runs simulated peripherals behind the host interface. A thread owned by the host goes round the
// peripherals that have no link and hands an advertisement for each to the receiver StartScan
// stored, while Connect finds a peripheral by its numeric address and wraps it in a link that
// passes calls down and notifications and link loss up. One mutex guards the flags, sets and
// receiver; the other, delivery, is held while a receiver runs. Code that holds both takes
// delivery first, and receivers run with the state mutex free, so they can open a link.
quint64 BleAddressFromText(const QString& text)
{
    QString hex = text;
    hex.remove(QLatin1Char(':'));
    bool ok = false;
    const quint64 value = hex.toULongLong(&ok, 16);
    // Twelve characters must remain once the colons are gone: "00:11:22:33:44:55" gives
    // 0x001122334455, while "11:22" parses but is too short and gives 0.
    return ok && hex.size() == 12 ? value : 0;
}

namespace {

class SimulatedLink : public IBleLink, private IBlePeripheralLink {
public:
    SimulatedLink(std::shared_ptr<SimulatedBlePeripheral> peripheral, IBleLinkEvents* events,
                  QSet<QUuid> failingServices)
        : m_peripheral(std::move(peripheral)), m_events(events),
          m_failingServices(std::move(failingServices))
    {
    }
    ~SimulatedLink() override
    {
        // Disconnect drops whichever link the peripheral holds, so a link whose Attach was refused
        // must not call it, or it would cut the one that got there first.
        if (m_attached)
            m_peripheral->Disconnect();
    }
    bool Attach()
    {
        m_attached = m_peripheral->Connect(this);
        return m_attached;
    }

    // m_lost belongs to this link alone: after a loss another link may attach to the same
    // peripheral, whose IsConnected is then true again, but this one stays dead.
    bool IsConnected() override { return !m_lost && m_peripheral->IsConnected(); }
    bool Services(QList<QUuid>& services) override
    {
        services.clear();
        if (m_lost)
            return false;
        for (const BleServiceModel& service : m_peripheral->Services())
            services.append(service.uuid);
        return true;
    }
    bool Characteristics(const QUuid& service, QList<QUuid>& characteristics) override
    {
        characteristics.clear();
        if (m_lost || m_failingServices.contains(service))
            return false;
        for (const BleServiceModel& model : m_peripheral->Services()) {
            if (model.uuid != service)
                continue;
            for (const BleCharacteristicModel& characteristic : model.characteristics)
                characteristics.append(characteristic.uuid);
            return true;
        }
        return false;
    }
    bool SetNotify(const QUuid& characteristic, bool on) override
    {
        return !m_lost && m_peripheral->SetNotify(characteristic, on);
    }
    BleWriteStatus WriteWithoutResponse(const QUuid& characteristic,
                                        const QByteArray& value) override
    {
        // Write answers false both without a link and for a refused value, so the link is tested
        // first to tell Unreachable from Failed.
        if (m_lost || !m_peripheral->IsConnected())
            return BleWriteStatus::Unreachable;
        return m_peripheral->Write(characteristic, value) ? BleWriteStatus::Success
                                                          : BleWriteStatus::Failed;
    }

private:
    void OnNotification(const QUuid& characteristic, const QByteArray& value) override
    {
        m_events->OnValueChanged(characteristic, value);
    }
    void OnLinkLost(int) override
    {
        // Set before the event goes out, so a handler that asks IsConnected already gets false.
        m_lost = true;
        m_events->OnLinkLost();
    }

    std::shared_ptr<SimulatedBlePeripheral> m_peripheral;
    // Not owned; it has to outlive the link, which calls it from the peripheral's delivery thread.
    IBleLinkEvents* m_events;
    QSet<QUuid> m_failingServices;
    bool m_attached = false;
    std::atomic<bool> m_lost{false};
};

BleAdvertisement AdvertisementOf(const SimulatedBlePeripheral& peripheral)
{
    BleAdvertisement advertisement;
    advertisement.address = BleAddressFromText(peripheral.Address());
    advertisement.localName = peripheral.Name();
    advertisement.rssi = SimulatedBleHost::AdvertisedRssi;
    const QByteArray data = peripheral.ManufacturerData();
    // The first two bytes are the company id, low byte first: 34 12 01 gives id 0x1234 and data
    // 01. Shorter data adds no entry.
    if (data.size() >= 2) {
        BleManufacturerEntry entry;
        entry.companyId = qFromLittleEndian<quint16>(data.constData());
        entry.data = data.mid(2);
        advertisement.manufacturerData.append(entry);
    }
    return advertisement;
}

} // namespace

struct SimulatedBleHost::State {
    QList<std::shared_ptr<SimulatedBlePeripheral>> peripherals;
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void(const BleAdvertisement&)> receiver;
    // Held while a receiver runs, so StopScan can wait it out.
    std::mutex delivery;
    bool scanning = false;
    bool advertising = true;
    bool stopping = false;
    QSet<quint64> systemConnected;
    QSet<QUuid> failingServices;
    std::thread advertiser;

    std::shared_ptr<SimulatedBlePeripheral> Find(quint64 address)
    {
        for (const auto& peripheral : peripherals) {
            if (BleAddressFromText(peripheral->Address()) == address)
                return peripheral;
        }
        return nullptr;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (scanning && advertising) {
                QList<BleAdvertisement> round;
                for (const auto& peripheral : peripherals) {
                    if (!peripheral->IsConnected())
                        round.append(AdvertisementOf(*peripheral));
                }
                lock.unlock();
                {
                    std::lock_guard<std::mutex> deliver(delivery);
                    std::function<void(const BleAdvertisement&)> current;
                    {
                        // StopScan may have run since the round was collected, so scanning is read
                        // again under delivery; without this a receiver could be called after
                        // StopScan had returned.
                        std::lock_guard<std::mutex> again(mutex);
                        if (scanning)
                            current = receiver;
                    }
                    for (const BleAdvertisement& advertisement : round) {
                        if (current)
                            current(advertisement);
                    }
                }
                lock.lock();
            }
            // Paces the rounds, and StartScan or the destructor can cut it short. It needs no
            // predicate, since the loop reads the flags again after any wake-up.
            changed.wait_for(lock, std::chrono::milliseconds(AdvertisingIntervalMs));
        }
    }
};

SimulatedBleHost::SimulatedBleHost(QList<std::shared_ptr<SimulatedBlePeripheral>> peripherals)
    : m_state(std::make_shared<State>())
{
    m_state->peripherals = std::move(peripherals);
    // The peripherals are in place before the thread starts, and the raw state pointer holds
    // because the destructor joins the thread.
    m_state->advertiser = std::thread([state = m_state.get()] {
        RunReportingAllocationFailure("a simulated device", [state] { state->Run(); });
    });
}

SimulatedBleHost::~SimulatedBleHost()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    m_state->advertiser.join();
}

bool SimulatedBleHost::StartScan(std::function<void(const BleAdvertisement&)> receiver)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->receiver = std::move(receiver);
        m_state->scanning = true;
    }
    m_state->changed.notify_all();
    return true;
}

// The state mutex is released before delivery is taken; holding both here would deadlock with Run,
// which takes them the other way round. A receiver must not call this, as its own thread already
// holds delivery.
void SimulatedBleHost::StopScan()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->scanning = false;
        m_state->receiver = nullptr;
    }
    // An advertisement being delivered finishes before this returns.
    std::lock_guard<std::mutex> deliver(m_state->delivery);
}

// connected tells what SetSystemConnected recorded, not whether a link from Connect is open.
bool SimulatedBleHost::QueryDevice(quint64 address, QString& systemName, bool& connected)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto peripheral = m_state->Find(address);
    if (!peripheral)
        return false;
    systemName = peripheral->Name();
    connected = m_state->systemConnected.contains(address);
    return true;
}

std::unique_ptr<IBleLink> SimulatedBleHost::Connect(quint64 address, IBleLinkEvents* events)
{
    std::shared_ptr<SimulatedBlePeripheral> peripheral;
    QSet<QUuid> failing;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        peripheral = m_state->Find(address);
        failing = m_state->failingServices;
    }
    if (!peripheral || !events)
        return nullptr;
    // The lock is released by now because attaching runs the model's OnLinkUp. The failing
    // services are copied, so later FailCharacteristicsOf calls affect only links opened
    // afterwards.
    auto link = std::make_unique<SimulatedLink>(peripheral, events, failing);
    if (!link->Attach())
        return nullptr;
    return link;
}

// Delivers on the caller's thread, under the same mutex as the rounds, so the receiver never runs
// twice at once. It ignores the advertising flag, but without a scan the advertisement is dropped.
void SimulatedBleHost::Inject(const BleAdvertisement& advertisement)
{
    std::lock_guard<std::mutex> deliver(m_state->delivery);
    std::function<void(const BleAdvertisement&)> current;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->scanning)
            current = m_state->receiver;
    }
    if (current)
        current(advertisement);
}

void SimulatedBleHost::SetSystemConnected(quint64 address, bool connected)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (connected)
        m_state->systemConnected.insert(address);
    else
        m_state->systemConnected.remove(address);
}

void SimulatedBleHost::FailCharacteristicsOf(const QUuid& service)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->failingServices.insert(service);
}

void SimulatedBleHost::SetAdvertising(bool on)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->advertising = on;
}

std::shared_ptr<IBleHost> CreateSystemBleHost()
{
    // Being set is enough: if no name matches a registered model, the host simply has no
    // peripherals.
    if (!qEnvironmentVariableIsSet("LUMETRA_SIMULATED_DEVICES"))
        return CreateQtBleHost();
    QStringList names;
    for (const QString& part : qEnvironmentVariable("LUMETRA_SIMULATED_DEVICES")
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts))
        names.append(part.trimmed());
    return std::make_shared<SimulatedBleHost>(CreateSimulatedBlePeripherals(names));
}

} // namespace Platform
