// A scripted Bluetooth LE peripheral for driver tests: writes must match what the test
// expects (anything else fails the test with the bytes in hex), each expected write can be
// answered with notifications, and notifications and link loss are delivered from the device's
// own thread, as a real transport delivers them.
#pragma once

#include "transports/blebase/ble_device.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace TestSupport {

class ScriptedBleDevice : public IBLEDevice {
public:
    struct Notification {
        std::uint32_t characteristicId;
        QByteArray bytes;
    };

    explicit ScriptedBleDevice(const QString& deviceName = QStringLiteral("Sensor 012-345"),
                               int deviceKind = 1025);
    ~ScriptedBleDevice() override;

    // The next write on that characteristic must carry exactly these bytes; the replies are
    // then delivered in order.
    void ExpectWrite(std::uint32_t characteristicId, const QByteArray& bytes,
                     const QList<Notification>& replies = {});
    // Writes on the characteristic are only recorded (acknowledgements, for example).
    void AllowWrites(std::uint32_t characteristicId);
    void RefuseWrites(std::uint32_t characteristicId);
    // After `skip` more writes on the characteristic, the next `count` fail (unmatched and
    // unrecorded).
    void RefuseNextWrites(std::uint32_t characteristicId, int count, int skip = 0);
    void RefuseNotify(std::uint32_t characteristicId);
    void SetConnectResult(bool succeeds) { m_connectSucceeds = succeeds; }

    void Inject(std::uint32_t characteristicId, const QByteArray& bytes);
    void InjectDisconnect(int reason);
    // Waits until everything injected or answered so far has been delivered.
    bool WaitDelivered(int timeoutMs = 10000);

    QList<QByteArray> Writes(std::uint32_t characteristicId) const;
    // Characteristics whose notifications were switched on, in order (refusals included).
    QList<std::uint32_t> NotifyRequests() const;
    int ConnectCount() const { return m_connectCount; }
    int Remaining() const;
    // Fails the test for each expectation left, and forgets them.
    void VerifyAllConsumed();

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override { return connected; }
    bool SetNotify(std::uint32_t characteristicId, bool on) override;
    bool SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                  bool flag) override;
    bool RecvDataReq(std::uint32_t characteristicId, int size) override;

private:
    struct Expectation {
        std::uint32_t characteristicId;
        QByteArray bytes;
        QList<Notification> replies;
    };
    struct Delivery {
        bool disconnect = false;
        int reason = 0;
        Notification notification;
    };

    void Enqueue(const Delivery& delivery);
    void Run();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Expectation> m_expected;
    QSet<std::uint32_t> m_allowed;
    QSet<std::uint32_t> m_refusedWrites;
    struct Refusal {
        int skip = 0;
        int count = 0;
    };
    QMap<std::uint32_t, Refusal> m_refusals;
    QSet<std::uint32_t> m_refusedNotify;
    QMap<std::uint32_t, QList<QByteArray>> m_writes;
    QList<std::uint32_t> m_notifyRequests;
    std::deque<Delivery> m_queue;
    std::uint64_t m_enqueued = 0;
    std::uint64_t m_delivered = 0;
    bool m_stopping = false;
    std::atomic<bool> m_connectSucceeds{true};
    std::atomic<int> m_connectCount{0};
    std::thread m_thread;
};

} // namespace TestSupport
