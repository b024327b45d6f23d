// The host over Qt Bluetooth (BlueZ on Linux). Qt's Bluetooth objects need an event loop, and
// the bridge's worker blocks inside its requests, so they live on a thread of their own; each
// call posts its work there and waits for the outcome, never longer than CallLimitMs. Work a
// call gave up on never runs later, and the controller's handlers reach a link's events only
// while the link exists.
#include "platform/ble/ble_host.h"
#include "platform/ble/posted_call.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace Platform {
namespace {

// A result that the host thread sets once and a caller waits for with a time limit.
template <typename T>
class Outcome {
public:
    void Set(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_done)
            return;
        m_value = std::move(value);
        m_done = true;
        m_changed.notify_all();
    }
    // The value, or `fallback` when none came in time.
    T Wait(T fallback)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(IBleHost::CallLimitMs),
                                [this] { return m_done; }))
            return fallback;
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    T m_value{};
};

// Runs `work` on the host thread and waits for it (within the limit).
void RunOn(QObject* context, std::function<void()> work)
{
    RunPosted(context, std::move(work), IBleHost::CallLimitMs);
}

// A link's events as the host thread's handlers reach them: emptied when the link goes, so a
// handler that runs after that (a controller signal the link never waited for) reaches nothing.
class LinkEventsGuard {
public:
    explicit LinkEventsGuard(IBleLinkEvents* events) : m_events(events) {}
    template <typename Call>
    void Deliver(Call call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_events)
            call(*m_events);
    }
    // Waits for a handler that is delivering.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events = nullptr;
    }

private:
    std::mutex m_mutex;
    IBleLinkEvents* m_events;
};

BleAdvertisement AdvertisementOf(const QBluetoothDeviceInfo& info)
{
    BleAdvertisement advertisement;
    advertisement.address = info.address().toUInt64();
    advertisement.localName = info.name();
    advertisement.rssi = info.rssi();
    for (quint16 id : info.manufacturerIds())
        advertisement.manufacturerData.append({id, info.manufacturerData(id)});
    return advertisement;
}

class QtBleLink : public IBleLink {
public:
    QtBleLink(QObject* context, QLowEnergyController* controller,
              std::shared_ptr<LinkEventsGuard> events)
        : m_context(context), m_controller(controller), m_events(std::move(events))
    {
    }
    ~QtBleLink() override
    {
        m_events->Clear();
        // The teardown holds nothing of this link, so it may run whenever the host thread gets
        // to it; the host's own end waits for it.
        QLowEnergyController* controller = m_controller;
        std::map<QUuid, QLowEnergyService*> services = m_services;
        QMetaObject::invokeMethod(m_context, [controller, services] {
            if (!controller)
                return;
            QObject::disconnect(controller, nullptr, nullptr, nullptr);
            for (const auto& service : services) {
                QObject::disconnect(service.second, nullptr, nullptr, nullptr);
                delete service.second;
            }
            controller->disconnectFromDevice();
            delete controller;
        }, Qt::QueuedConnection);
    }

    bool IsConnected() override
    {
        auto state = std::make_shared<Outcome<bool>>();
        RunOn(m_context, [this, state] {
            state->Set(m_controller && m_controller->state() != QLowEnergyController::UnconnectedState);
        });
        return state->Wait(false);
    }

    bool Services(QList<QUuid>& services) override
    {
        auto found = std::make_shared<Outcome<QList<QUuid>>>();
        auto ok = std::make_shared<Outcome<bool>>();
        RunOn(m_context, [this, found, ok] {
            QObject::connect(m_controller, &QLowEnergyController::discoveryFinished, m_controller,
                             [this, found, ok] {
                                 QList<QUuid> list;
                                 for (const QBluetoothUuid& uuid : m_controller->services())
                                     list.append(uuid);
                                 found->Set(list);
                                 ok->Set(true);
                             });
            QObject::connect(m_controller,
                             QOverload<QLowEnergyController::Error>::of(&QLowEnergyController::error),
                             m_controller, [ok] { ok->Set(false); });
            m_controller->discoverServices();
        });
        if (!ok->Wait(false))
            return false;
        services = found->Wait({});
        return true;
    }

    bool Characteristics(const QUuid& serviceUuid, QList<QUuid>& characteristics) override
    {
        auto ok = std::make_shared<Outcome<bool>>();
        auto found = std::make_shared<Outcome<QList<QUuid>>>();
        RunOn(m_context, [this, serviceUuid, ok, found] {
            QLowEnergyService* service = m_controller->createServiceObject(QBluetoothUuid(serviceUuid));
            if (!service) {
                ok->Set(false);
                return;
            }
            m_services[serviceUuid] = service;
            const std::shared_ptr<LinkEventsGuard> events = m_events;
            QObject::connect(service, &QLowEnergyService::characteristicChanged, service,
                             [events](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                                 events->Deliver([&](IBleLinkEvents& receiver) {
                                     receiver.OnValueChanged(c.uuid(), value);
                                 });
                             });
            QObject::connect(service, &QLowEnergyService::stateChanged, service,
                             [service, ok, found](QLowEnergyService::ServiceState state) {
                                 if (state != QLowEnergyService::ServiceDiscovered)
                                     return;
                                 QList<QUuid> list;
                                 for (const QLowEnergyCharacteristic& c : service->characteristics())
                                     list.append(c.uuid());
                                 found->Set(list);
                                 ok->Set(true);
                             });
            QObject::connect(service,
                             QOverload<QLowEnergyService::ServiceError>::of(&QLowEnergyService::error),
                             service, [ok] { ok->Set(false); });
            service->discoverDetails();
        });
        if (!ok->Wait(false))
            return false;
        characteristics = found->Wait({});
        return true;
    }

    bool SetNotify(const QUuid& characteristic, bool on) override
    {
        auto ok = std::make_shared<Outcome<bool>>();
        RunOn(m_context, [this, characteristic, on, ok] {
            for (auto& entry : m_services) {
                const QLowEnergyCharacteristic c = entry.second->characteristic(QBluetoothUuid(characteristic));
                if (!c.isValid())
                    continue;
                const QLowEnergyDescriptor cccd = c.descriptor(
                    QBluetoothUuid::ClientCharacteristicConfiguration);
                if (!cccd.isValid())
                    break;
                entry.second->writeDescriptor(cccd, on ? QByteArray::fromHex("0100")
                                                       : QByteArray::fromHex("0000"));
                ok->Set(true);
                return;
            }
            ok->Set(false);
        });
        return ok->Wait(false);
    }

    BleWriteStatus WriteWithoutResponse(const QUuid& characteristic, const QByteArray& value) override
    {
        auto status = std::make_shared<Outcome<int>>();
        RunOn(m_context, [this, characteristic, value, status] {
            if (!m_controller || m_controller->state() == QLowEnergyController::UnconnectedState) {
                status->Set(int(BleWriteStatus::Unreachable));
                return;
            }
            for (auto& entry : m_services) {
                const QLowEnergyCharacteristic c = entry.second->characteristic(QBluetoothUuid(characteristic));
                if (!c.isValid())
                    continue;
                entry.second->writeCharacteristic(c, value, QLowEnergyService::WriteWithoutResponse);
                status->Set(int(BleWriteStatus::Success));
                return;
            }
            status->Set(int(BleWriteStatus::Failed));
        });
        return BleWriteStatus(status->Wait(int(BleWriteStatus::Unreachable)));
    }

private:
    QObject* m_context;
    QLowEnergyController* m_controller;
    std::shared_ptr<LinkEventsGuard> m_events;
    std::map<QUuid, QLowEnergyService*> m_services;
};

class QtBleHost : public IBleHost {
public:
    QtBleHost()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~QtBleHost() override
    {
        RunOn(&m_context, [this] {
            delete m_agent;
            m_agent = nullptr;
        });
        m_thread.quit();
        m_thread.wait();
    }

    bool HasAdapter() override { return !QBluetoothLocalDevice::allDevices().isEmpty(); }

    bool StartScan(std::function<void(const BleAdvertisement&)> receiver) override
    {
        if (!HasAdapter())
            return false;
        auto started = std::make_shared<Outcome<bool>>();
        RunOn(&m_context, [this, receiver, started] {
            m_receiver = receiver;
            if (!m_agent) {
                m_agent = new QBluetoothDeviceDiscoveryAgent;
                m_agent->setLowEnergyDiscoveryTimeout(0);
                const auto deliver = [this](const QBluetoothDeviceInfo& info) {
                    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
                        return;
                    m_known[info.address().toUInt64()] = info;
                    if (m_receiver)
                        m_receiver(AdvertisementOf(info));
                };
                QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered,
                                 m_agent, deliver);
                QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, m_agent,
                                 [deliver](const QBluetoothDeviceInfo& info,
                                           QBluetoothDeviceInfo::Fields) { deliver(info); });
            }
            m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
            started->Set(m_agent->error() == QBluetoothDeviceDiscoveryAgent::NoError);
        });
        return started->Wait(false);
    }

    void StopScan() override
    {
        RunOn(&m_context, [this] {
            m_receiver = nullptr;
            if (m_agent)
                m_agent->stop();
        });
    }

    bool QueryDevice(quint64 address, QString& systemName, bool& connected) override
    {
        auto found = std::make_shared<Outcome<QString>>();
        auto ok = std::make_shared<Outcome<bool>>();
        RunOn(&m_context, [this, address, found, ok] {
            const auto it = m_known.find(address);
            if (it == m_known.end()) {
                ok->Set(false);
                return;
            }
            found->Set(it->second.name());
            ok->Set(true);
        });
        if (!ok->Wait(false))
            return false;
        systemName = found->Wait(QString());
        // BlueZ keeps links per program; another program's link does not hide the device here.
        connected = false;
        return true;
    }

    std::unique_ptr<IBleLink> Connect(quint64 address, IBleLinkEvents* events) override
    {
        if (!events || !HasAdapter())
            return nullptr;
        auto connected = std::make_shared<Outcome<bool>>();
        auto guard = std::make_shared<LinkEventsGuard>(events);
        QLowEnergyController* controller = nullptr;
        // The work writes the controller into this frame: a call given up on never runs it.
        RunOn(&m_context, [this, address, guard, connected, &controller] {
            const auto it = m_known.find(address);
            const QBluetoothDeviceInfo info =
                it != m_known.end() ? it->second
                                    : QBluetoothDeviceInfo(QBluetoothAddress(address), QString(), 0);
            controller = QLowEnergyController::createCentral(info);
            QObject::connect(controller, &QLowEnergyController::connected, controller,
                             [connected] { connected->Set(true); });
            QObject::connect(controller,
                             QOverload<QLowEnergyController::Error>::of(&QLowEnergyController::error),
                             controller, [connected] { connected->Set(false); });
            QObject::connect(controller, &QLowEnergyController::disconnected, controller,
                             [connected, guard] {
                                 connected->Set(false);
                                 guard->Deliver([](IBleLinkEvents& receiver) {
                                     receiver.OnLinkLost();
                                 });
                             });
            controller->connectToDevice();
        });
        if (!controller)
            return nullptr;
        auto link = std::make_unique<QtBleLink>(&m_context, controller, guard);
        if (!connected->Wait(false))
            return nullptr;
        return link;
    }

private:
    QThread m_thread;
    QObject m_context;
    QBluetoothDeviceDiscoveryAgent* m_agent = nullptr;
    std::function<void(const BleAdvertisement&)> m_receiver;
    std::map<quint64, QBluetoothDeviceInfo> m_known;
};

} // namespace

std::shared_ptr<IBleHost> CreateQtBleHost()
{
    return std::make_shared<QtBleHost>();
}

} // namespace Platform
