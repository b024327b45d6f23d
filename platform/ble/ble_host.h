// The host half of the Bluetooth LE seam, as the bridge program uses it: advertisements, the
// system's view of a device, and links to a device's services and characteristics with
// notifications and writes without response. Implementations: Qt Bluetooth on BlueZ, and a
// simulated host that presents SimulatedBlePeripheral models. Every call returns within
// CallLimitMs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>

namespace Platform {

class SimulatedBlePeripheral;

struct BleManufacturerEntry {
    quint16 companyId = 0;
    QByteArray data;
};

struct BleAdvertisement {
    quint64 address = 0;
    QString localName;
    qint16 rssi = 0;
    // In the order the advertisement carries them.
    QList<BleManufacturerEntry> manufacturerData;
};

enum class BleWriteStatus { Success, Unreachable, Failed };

// What a link reports, on a host thread. Nothing is reported once the link is destroyed.
class IBleLinkEvents {
public:
    virtual void OnValueChanged(const QUuid& characteristic, const QByteArray& value) = 0;
    virtual void OnLinkLost() = 0;

protected:
    ~IBleLinkEvents() = default;
};

class IBleLink {
public:
    virtual ~IBleLink() = default;
    virtual bool IsConnected() = 0;
    // False when the services (or one service's characteristics) cannot be read.
    virtual bool Services(QList<QUuid>& services) = 0;
    virtual bool Characteristics(const QUuid& service, QList<QUuid>& characteristics) = 0;
    virtual bool SetNotify(const QUuid& characteristic, bool on) = 0;
    virtual BleWriteStatus WriteWithoutResponse(const QUuid& characteristic,
                                                const QByteArray& value) = 0;
};

class IBleHost {
public:
    static constexpr int CallLimitMs = 30000;

    virtual ~IBleHost() = default;
    virtual bool HasAdapter() = 0;
    // Advertisements reach the receiver on a host thread until StopScan returns. Starting
    // again replaces the receiver.
    virtual bool StartScan(std::function<void(const BleAdvertisement&)> receiver) = 0;
    virtual void StopScan() = 0;
    // The system's own name of the device and whether the system holds a connection to it;
    // false when the device cannot be had.
    virtual bool QueryDevice(quint64 address, QString& systemName, bool& connected) = 0;
    // A link to the device, reporting to events; null when it cannot be made.
    virtual std::unique_ptr<IBleLink> Connect(quint64 address, IBleLinkEvents* events) = 0;
};

// "4A:5C:00:00:01:25" as a 48-bit number; 0 when it is not an address.
quint64 BleAddressFromText(const QString& text);

class SimulatedBleHost : public IBleHost {
public:
    static constexpr int AdvertisingIntervalMs = 200;
    static constexpr qint16 AdvertisedRssi = -55;

    explicit SimulatedBleHost(QList<std::shared_ptr<SimulatedBlePeripheral>> peripherals);
    ~SimulatedBleHost() override;

    bool HasAdapter() override { return true; }
    bool StartScan(std::function<void(const BleAdvertisement&)> receiver) override;
    void StopScan() override;
    bool QueryDevice(quint64 address, QString& systemName, bool& connected) override;
    std::unique_ptr<IBleLink> Connect(quint64 address, IBleLinkEvents* events) override;

    // --- For tests. ---
    // Hands one advertisement to the receiver at once, on the calling thread, while scanning.
    void Inject(const BleAdvertisement& advertisement);
    // The system reports the device connected (to some other program).
    void SetSystemConnected(quint64 address, bool connected);
    // Reading this service's characteristics fails.
    void FailCharacteristicsOf(const QUuid& service);
    // Stops the periodic advertisements (tests inject their own).
    void SetAdvertising(bool on);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The host of the bridge program: while LUMETRA_SIMULATED_DEVICES is set, a simulated host
// with the Bluetooth LE models it names (names of USB models are skipped), else Qt Bluetooth.
std::shared_ptr<IBleHost> CreateSystemBleHost();
std::shared_ptr<IBleHost> CreateQtBleHost();

} // namespace Platform
