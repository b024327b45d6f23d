// The Bluetooth LE scanner interface, its base that owns the list of discovered devices, and
// the process-wide list of scanners that drivers search by device name.
#pragma once

#include "transports/blebase/ble_device.h"

#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>


struct DeviceDescription {
    struct Service {
        std::uint32_t id = 0;
        int startHandle = 0;
        int endHandle = 0;
    };
    struct Characteristic {
        std::uint32_t id = 0;
        int handle = 0;
    };

    QString name;
    std::int32_t kind = 0;
    std::int32_t subKind = 0;
    std::int32_t averageRssi = 0;
    double estimatedDistance = 0.0;
    bool connected = false;
    bool hasReceiver = false;
    bool loggedData = false;
    QList<Service> services;
    QList<Characteristic> characteristics;
};

class IBLEScanner {
public:
    virtual ~IBLEScanner() = default;
    virtual bool StartScan() = 0;
    virtual bool StopScan() = 0;
    virtual bool IsScanning() = 0;
    virtual bool Advertise(const QString& name) = 0;
    virtual void UpdateDeviceList(QList<DeviceDescription>& list) = 0;
    // Claims the device it returns and gives the caller a share of it: the device outlives the
    // scanner's letting go of it for as long as the caller keeps the share.
    virtual BleDeviceRef FindDevice(const QString& name) = 0;
    // FindDevice, or, for a device the scanner let go of only moments ago (a scan started
    // afresh, or the device went stale before its next report), the one the scan reports again
    // within waitMs. A list shown to the user still offers such a device. Null at once for a
    // name the scanner has not let go of lately.
    virtual BleDeviceRef FindOfferedDevice(const QString& name, int waitMs)
    {
        (void)waitMs;
        return FindDevice(name);
    }
    virtual void DetachEventHandlers() = 0;
    virtual void Sleep() = 0;
    virtual void Resume() = 0;
    // Null removes every device.
    virtual void RemoveDevices(IBLEDevice* device) = 0;
};

class ZBLEScanner : public IBLEScanner {
public:
    ZBLEScanner();
    ~ZBLEScanner() override;
    ZBLEScanner(const ZBLEScanner&) = delete;
    ZBLEScanner& operator=(const ZBLEScanner&) = delete;

    bool StartScan() override;
    bool StopScan() override;
    bool IsScanning() override { return m_scanning; }
    // How long a device let go of is waited for by FindOfferedDevice.
    static constexpr std::uint64_t LetGoMemoryMs = 10000;

    BleDeviceRef FindDevice(const QString& name) override;
    BleDeviceRef FindOfferedDevice(const QString& name, int waitMs) override;
    void DetachEventHandlers() override;
    void Sleep() override;
    void Resume() override;
    void RemoveDevices(IBLEDevice* device) override;

    bool IsSleeping() const { return m_sleeping; }
    int DeviceCount() const;
    // Whether a device of this name is listed; neither claims it nor takes a share.
    bool Lists(const QString& name) const;

protected:
    // Takes ownership; the scanner's threads add what they discover.
    void AddDevice(IBLEDevice* device);
    // The same for a caller that holds Mutex().
    void AddDeviceLocked(IBLEDevice* device);
    // Drops the device at that place of the list, remembering its name for FindOfferedDevice;
    // the caller holds Mutex().
    void LetGoLocked(std::size_t index);
    // Lets go of the devices that went stale and nobody holds; the caller holds Mutex().
    void PurgeStale();
    std::mutex& Mutex() const { return m_mutex; }
    // Read or changed only under Mutex().
    std::vector<IBLEDevice*>& Devices() { return m_devices; }

private:
    void DeleteAllLocked();
    BleDeviceRef ClaimLocked(const QString& name);
    bool LetGoLatelyLocked(const QString& name);
    void ForgetOldLetGoLocked(std::uint64_t now);

    struct LetGo {
        QString name;
        std::uint64_t atMs;
    };

    mutable std::mutex m_mutex;
    // Signalled whenever a device is added to the list.
    std::condition_variable m_listed;
    std::vector<IBLEDevice*> m_devices;
    std::vector<LetGo> m_letGo;
    std::atomic<bool> m_scanning{false};
    std::atomic<bool> m_sleeping{false};
};

class BleScannerRef;

// The scanners a driver searches for a device by name, in the order of their rank (the bridge
// program's scanner before the dongle's). The scanners' owners add and remove them.
namespace BleScannerList {
constexpr int BridgeRank = 0;
constexpr int DongleRank = 1;

struct Entry;

// How long a device that a scanner let go of only moments ago is waited for.
constexpr int OfferedWaitMs = 5000;

void Add(IBLEScanner* scanner, int rank);
// Takes the scanner off the list and returns once no share of it handed out by InSearchOrder is
// held any more, so that its owner may then destroy it. A thread that holds a share of the
// scanner must not remove it.
void Remove(IBLEScanner* scanner);
std::vector<BleScannerRef> InSearchOrder();
// The device of that name from the first scanner, in search order, that lists it, claimed. When
// none does, a scanner that let go of it moments ago (its scan started afresh, or it went stale
// before the next report) is given OfferedWaitMs to report it again: the list the user chose
// it from still showed it. Null when no scanner has it.
BleDeviceRef FindDevice(const QString& name);
} // namespace BleScannerList

// A share of a listed scanner: while one is held, the scanner's removal from the list (which its
// owner makes before destroying it) waits, so the holder may call the scanner until it lets go.
class BleScannerRef {
public:
    BleScannerRef() = default;
    BleScannerRef(const BleScannerRef& other);
    BleScannerRef(BleScannerRef&& other) noexcept
        : m_entry(std::exchange(other.m_entry, nullptr)),
          m_scanner(std::exchange(other.m_scanner, nullptr))
    {
    }
    BleScannerRef& operator=(BleScannerRef other) noexcept
    {
        std::swap(m_entry, other.m_entry);
        std::swap(m_scanner, other.m_scanner);
        return *this;
    }
    ~BleScannerRef() { reset(); }

    void reset();
    IBLEScanner* get() const { return m_scanner; }
    IBLEScanner* operator->() const { return m_scanner; }
    IBLEScanner& operator*() const { return *m_scanner; }
    explicit operator bool() const { return m_scanner != nullptr; }
    bool operator==(const IBLEScanner* scanner) const { return m_scanner == scanner; }
    bool operator!=(const IBLEScanner* scanner) const { return m_scanner != scanner; }

private:
    friend std::vector<BleScannerRef> BleScannerList::InSearchOrder();
    // The caller holds the list's lock.
    explicit BleScannerRef(BleScannerList::Entry* entry);

    BleScannerList::Entry* m_entry = nullptr;
    IBLEScanner* m_scanner = nullptr;
};
