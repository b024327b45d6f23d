// The abstract Bluetooth LE peripheral that every Bluetooth LE path (dongle, USB bridge, bridge
// program) implements, the receiver of its events, and the pure helpers the scanners share:
// advertised-name classification, characteristic ids from UUIDs and the RSSI history.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

class QUuid;

struct RssiStats {
    std::int32_t count = 0;
    std::int32_t average = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

// The last five signal readings of a device. Every operation takes the ring's mutex.
class RssiHistory {
public:
    // A reading of this value means "no RSSI" and is never stored.
    static constexpr int NoRssi = 127;
    static constexpr int Capacity = 5;
    static constexpr int EmptyAverage = -64;

    RssiHistory();

    void Add(int rssi, int txPower);
    // Keeps only the newest reading.
    void Reset();
    int Count() const;
    int AverageRssi() const;
    double EstimatedDistance() const;
    RssiStats Stats() const;

private:
    struct Entry {
        std::int32_t rssi = 0;
        std::int32_t txPower = 0;
    };
    void AddLocked(int rssi, int txPower);

    mutable std::mutex m_mutex;
    std::array<Entry, Capacity> m_entries{};
    std::atomic<int> m_count{0};
    int m_writeIndex = 0;
};

// What a peripheral reports to the one object that drives it; called on the transport's thread.
class IBLEDeviceEvents {
public:
    virtual ~IBLEDeviceEvents() = default;
    virtual void OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length)
    {
        (void)characteristicId;
        (void)data;
        (void)length;
    }
    // Kept for the slot order of the interface; nothing raises it.
    virtual void OnUnusedHook() {}
    virtual void OnDeviceLost(int code, int detail)
    {
        (void)code;
        (void)detail;
    }
    virtual void OnError(int code, int detail)
    {
        (void)code;
        (void)detail;
    }
    virtual void OnConnected() {}
    virtual void OnDisconnected(int reason) { (void)reason; }
};

class IBLEDevice {
public:
    // Staleness of a device that is not connected, unless its scanner sets another.
    static constexpr std::uint64_t DefaultStaleTimeoutMs = 2000;

    IBLEDevice();
    virtual ~IBLEDevice();
    IBLEDevice(const IBLEDevice&) = delete;
    IBLEDevice& operator=(const IBLEDevice&) = delete;

    virtual bool Connect(int timeoutMs);
    virtual bool Disconnect();
    virtual bool IsConnected();
    virtual bool IsStale(std::uint64_t nowMs);
    virtual bool SetNotify(std::uint32_t characteristicId, bool on);
    virtual std::int32_t AverageRssi();
    virtual double EstimatedDistance();
    virtual void AddRssi(int rssi, int txPower);
    virtual RssiStats GetRssiStats();
    virtual void ResetRssi();
    virtual bool SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                          bool flag);
    virtual bool RecvDataReq(std::uint32_t characteristicId, int size);
    virtual bool OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length);
    virtual void OnDeviceLost(int code, int detail);
    virtual void OnError(int code, int detail);

    // Null detaches the receiver. Returns only once no call on another thread is still inside the
    // receiver it replaced, so the caller may destroy that receiver at once; a receiver that
    // detaches from inside one of its own callbacks does not wait for that callback.
    void SetEventHandler(IBLEDeviceEvents* handler);
    IBLEDeviceEvents* EventHandler() const { return m_eventHandler.load(); }

    // A scanner lets go of a device it no longer lists through here instead of deleting it: the
    // device is deleted at once, or by whoever drops the last share of it (BleDeviceRef).
    static void Retire(IBLEDevice* device);

    // Every call on the receiver goes through here, so that SetEventHandler can wait for it:
    // `call(receiver)` runs when a receiver is set. False when none is.
    template <typename Call>
    bool DeliverToReceiver(Call&& call)
    {
        const DeliveryScope scope(*this);
        if (!scope.receiver)
            return false;
        std::forward<Call>(call)(*scope.receiver);
        return true;
    }

    // What the scanner learnt from the advertisements; written by the scanner's threads.
    QString name;
    QString secondName;
    std::int32_t kind = 0;
    std::int32_t subKind = 0;
    RssiHistory rssiHistory;
    std::atomic<std::uint64_t> lastSeenMs{0};
    std::atomic<std::uint64_t> staleTimeoutMs{DefaultStaleTimeoutMs};
    std::atomic<bool> discovered{false};
    std::atomic<bool> connected{false};
    // A driver holds the device: the scanner must not purge it.
    std::atomic<bool> claimed{false};
    std::atomic<bool> loggedData{false};
    std::atomic<bool> flagBit1{false};

private:
    friend class BleDeviceRef;
    // Shares held in the low bits; the top bit once the scanner has let go.
    static constexpr std::uint32_t RetiredBit = 0x80000000u;
    std::atomic<std::uint32_t> m_shares{0};

    // One call on the receiver in flight; the innermost scopes of a thread form a chain, so a
    // receiver replaced from inside a delivery knows which calls are its own thread's.
    struct DeliveryScope {
        explicit DeliveryScope(IBLEDevice& owner);
        ~DeliveryScope();
        DeliveryScope(const DeliveryScope&) = delete;
        DeliveryScope& operator=(const DeliveryScope&) = delete;

        IBLEDevice& device;
        IBLEDeviceEvents* receiver = nullptr;
        std::uint64_t generation = 0;
        const DeliveryScope* outer = nullptr;
    };
    static thread_local const DeliveryScope* s_innermostDelivery;

    std::atomic<IBLEDeviceEvents*> m_eventHandler{nullptr};
    // Deliveries are counted under m_deliveryMutex: those begun since the receiver last changed
    // (m_generation), and those begun before, which a change of receiver waits out.
    std::mutex m_deliveryMutex;
    std::condition_variable m_deliveriesEnded;
    std::uint64_t m_generation = 0;
    int m_currentDeliveries = 0;
    int m_earlierDeliveries = 0;
    int m_waitingSetters = 0;
};

// A share of a device: while one is held the device is not deleted, even when its scanner lets
// go of it (it is then no longer listed, and its transport answers nothing more). Holders that
// keep a device beyond one call (drivers, back-ends) hold one.
class BleDeviceRef {
public:
    BleDeviceRef() = default;
    // Takes a share of a device the caller knows to be alive: one listed by a scanner whose
    // lock is held, or one the caller already holds a share of.
    explicit BleDeviceRef(IBLEDevice* device) : m_device(device)
    {
        if (m_device)
            m_device->m_shares.fetch_add(1);
    }
    BleDeviceRef(const BleDeviceRef& other) : BleDeviceRef(other.m_device) {}
    BleDeviceRef(BleDeviceRef&& other) noexcept : m_device(std::exchange(other.m_device, nullptr))
    {
    }
    BleDeviceRef& operator=(BleDeviceRef other) noexcept
    {
        std::swap(m_device, other.m_device);
        return *this;
    }
    ~BleDeviceRef() { reset(); }

    void reset();
    IBLEDevice* get() const { return m_device; }
    IBLEDevice* operator->() const { return m_device; }
    IBLEDevice& operator*() const { return *m_device; }
    explicit operator bool() const { return m_device != nullptr; }
    bool operator==(const IBLEDevice* device) const { return m_device == device; }
    bool operator!=(const IBLEDevice* device) const { return m_device != device; }

private:
    IBLEDevice* m_device = nullptr;
};

// The value of a character of the advertised name's kind and flags fields: '0'-'9' 0-9,
// letters of either case 10-35, '*' 62, '#' 63, anything else -1.
int DecodeNameDigit(std::uint16_t character);

struct AdvertisedName {
    QString displayName;
    int kind = 0;
    int subKind = 0;
    bool loggedData = false;
    bool flagBit1 = false;
};

// The maker's sensors advertise "Name 123-456>KF" (K the kind digit, F optional flags); a few
// other devices are known by a word in their name. False for any other name.
bool ClassifyAdvertisedName(const QString& advertised, AdvertisedName& out);

// The 32-bit id under which the program addresses a characteristic, from the UUID's bytes in
// canonical (text) order; 16-bit UUIDs are 2 bytes long.
std::uint32_t CharacteristicId(const std::uint8_t* uuidBytes, int length);
std::uint32_t CharacteristicId(const QUuid& uuid);
