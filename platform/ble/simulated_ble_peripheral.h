// A simulated Bluetooth LE peripheral: what it advertises (name, address, manufacturer data),
// its services and characteristics by UUID, writes and reads from the host, notifications
// delivered in order from the peripheral's own thread, and loss of the link. Device models
// derive from it; the host half of the seam connects to it as it would to a radio's device.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>

namespace Platform {

// What the host side of a connection hears, on the peripheral's delivery thread.
class IBlePeripheralLink {
public:
    virtual void OnNotification(const QUuid& characteristic, const QByteArray& value) = 0;
    virtual void OnLinkLost(int reason) = 0;

protected:
    ~IBlePeripheralLink() = default;
};

struct BleCharacteristicModel {
    enum Property { Read = 1, Write = 2, Notify = 4 };
    QUuid uuid;
    int properties = 0;
};

struct BleServiceModel {
    QUuid uuid;
    QList<BleCharacteristicModel> characteristics;
};

class SimulatedBlePeripheral {
public:
    // The reason reported when the peripheral drops the link by itself (a supervision time-out).
    static constexpr int LinkTimeoutReason = 0x08;

    SimulatedBlePeripheral();
    virtual ~SimulatedBlePeripheral();
    SimulatedBlePeripheral(const SimulatedBlePeripheral&) = delete;
    SimulatedBlePeripheral& operator=(const SimulatedBlePeripheral&) = delete;

    virtual QString Name() const = 0;
    virtual QString Address() const = 0;
    virtual QByteArray ManufacturerData() const { return QByteArray(); }
    virtual QList<BleServiceModel> Services() const = 0;

    // --- The host's operations, on the host's threads. ---
    // Attaches the link; false while another link is attached.
    bool Connect(IBlePeripheralLink* link);
    // Detaches the link; no notification reaches it once this returns (unless called from the
    // delivery thread itself, where the current delivery is the last).
    void Disconnect();
    bool IsConnected() const;
    // False when the characteristic is unknown or the model refuses.
    bool Write(const QUuid& characteristic, const QByteArray& value);
    bool Read(const QUuid& characteristic, QByteArray& value);
    bool SetNotify(const QUuid& characteristic, bool on);
    bool IsNotifying(const QUuid& characteristic) const;

    // Waits until every notification queued so far has been delivered or dropped.
    bool WaitIdle(int timeoutMs = 10000);

protected:
    // Called with no lock held, on the thread of the host's call.
    virtual bool OnWrite(const QUuid& characteristic, const QByteArray& value) = 0;
    virtual bool OnRead(const QUuid& characteristic, QByteArray& value);
    virtual void OnLinkUp() {}
    virtual void OnLinkDown() {}

    // Queues a notification; it is dropped when notifications of the characteristic are off now,
    // or no link is attached when its turn comes. Returns its serial number (from 1).
    std::uint64_t Notify(const QUuid& characteristic, const QByteArray& value);
    // The serial number of the notification being delivered, when called on the delivery thread
    // (a host that answers a notification at once calls the model from inside its delivery);
    // 0 on any other thread.
    std::uint64_t DeliveringSerial() const;
    // Drops the link after the notifications queued so far; the host hears OnLinkLost.
    void LoseLink(int reason = LinkTimeoutReason);
    bool HasCharacteristic(const QUuid& characteristic) const;
    // Ends the delivery thread; a model calls it first in its destructor, so that no
    // delivery reaches a half-destroyed model. Notifications queued later are dropped.
    void StopDelivery();

private:
    struct State;
    void Run();
    std::unique_ptr<State> m_state;
};

// Creates a peripheral of a named model.
using SimulatedBleModelFactory = std::function<std::shared_ptr<SimulatedBlePeripheral>()>;

// Makes a model available under a name for LUMETRA_SIMULATED_DEVICES (a later registration of
// the name replaces it).
void RegisterSimulatedBleModel(const QString& name, SimulatedBleModelFactory factory);
// True when a model of that name is registered.
bool IsSimulatedBleModel(const QString& name);
// One peripheral of each named model that is registered, in order; other names are skipped
// (they may name USB models).
QList<std::shared_ptr<SimulatedBlePeripheral>>
CreateSimulatedBlePeripherals(const QStringList& modelNames);

} // namespace Platform
