// The scripted Bluetooth LE peripheral and its delivery thread.
#include "tests/support/ble/scripted_ble_device.h"

#include "tests/support/scripted_usb.h"

#include <chrono>
#include <gtest/gtest.h>

namespace TestSupport {

// Plays a Bluetooth LE device whose expected writes and answers are set up beforehand. SendData
// compares a write with the front of the expectation queue and, on a match, passes the replies to
// Inject, which queues them. The thread started here executes Run, which takes queued items one by
// one and hands them to the receiver. One mutex guards the script, the recorded writes and the
// delivery queue, and one condition variable wakes both Run and WaitDelivered.
ScriptedBleDevice::ScriptedBleDevice(const QString& deviceName, int deviceKind)
{
    name = deviceName;
    kind = deviceKind;
    m_thread = std::thread([this] { Run(); });
}

ScriptedBleDevice::~ScriptedBleDevice()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that Run cannot miss it between testing its wait condition and
        // going to sleep, which would leave the join below waiting forever.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ScriptedBleDevice::ExpectWrite(std::uint32_t characteristicId, const QByteArray& bytes,
                                    const QList<Notification>& replies)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // All characteristics share this one queue, so writes must arrive in the order they were set
    // up, even across different ids.
    m_expected.push_back({characteristicId, bytes, replies});
}

void ScriptedBleDevice::AllowWrites(std::uint32_t characteristicId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_allowed.insert(characteristicId);
}

void ScriptedBleDevice::RefuseWrites(std::uint32_t characteristicId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusedWrites.insert(characteristicId);
}

void ScriptedBleDevice::RefuseNotify(std::uint32_t characteristicId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusedNotify.insert(characteristicId);
}

void ScriptedBleDevice::Inject(std::uint32_t characteristicId, const QByteArray& bytes)
{
    Delivery delivery;
    delivery.notification = {characteristicId, bytes};
    Enqueue(delivery);
}

void ScriptedBleDevice::InjectDisconnect(int reason)
{
    Delivery delivery;
    delivery.disconnect = true;
    delivery.reason = reason;
    Enqueue(delivery);
}

void ScriptedBleDevice::Enqueue(const Delivery& delivery)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(delivery);
        ++m_enqueued;
    }
    m_changed.notify_all();
}

bool ScriptedBleDevice::WaitDelivered(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The target is fixed on entry, so items queued during the wait do not prolong it. With 5
    // queued and 3 delivered, it returns once m_delivered reaches 5.
    const std::uint64_t target = m_enqueued;
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_delivered >= target; });
}

void ScriptedBleDevice::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        // Tests the queue and not m_stopping, so items still waiting at shutdown are delivered
        // before the thread ends.
        if (m_queue.empty())
            return;
        const Delivery delivery = m_queue.front();
        m_queue.pop_front();
        // The receiver runs without the lock because it may answer by calling SendData or Inject,
        // which take the same non-recursive mutex.
        lock.unlock();
        DeliverToReceiver([&](IBLEDeviceEvents& handler) {
            if (delivery.disconnect) {
                connected = false;
                handler.OnDisconnected(delivery.reason);
            } else {
                const QByteArray& bytes = delivery.notification.bytes;
                handler.OnData(delivery.notification.characteristicId,
                               reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               bytes.size());
            }
        });
        lock.lock();
        // Counted only after DeliverToReceiver has returned, so WaitDelivered does not report an
        // item that is still being handed over.
        ++m_delivered;
        m_changed.notify_all();
    }
}

QList<QByteArray> ScriptedBleDevice::Writes(std::uint32_t characteristicId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes.value(characteristicId);
}

QList<std::uint32_t> ScriptedBleDevice::NotifyRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notifyRequests;
}

int ScriptedBleDevice::Remaining() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_expected.size());
}

void ScriptedBleDevice::VerifyAllConsumed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Expectation& left : m_expected)
        ADD_FAILURE() << "Expected write not made on 0x" << std::hex << left.characteristicId
                      << ": " << Hex(left.bytes).toStdString();
    m_expected.clear();
}

bool ScriptedBleDevice::Connect(int)
{
    ++m_connectCount;
    if (!m_connectSucceeds)
        return false;
    connected = true;
    return true;
}

bool ScriptedBleDevice::Disconnect()
{
    IBLEDevice::Disconnect();
    // The event is queued, not awaited: this call can return before the receiver hears of the
    // disconnect.
    InjectDisconnect(0);
    return true;
}

bool ScriptedBleDevice::SetNotify(std::uint32_t characteristicId, bool)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notifyRequests.append(characteristicId);
    return !m_refusedNotify.contains(characteristicId);
}

void ScriptedBleDevice::RefuseNextWrites(std::uint32_t characteristicId, int count, int skip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later call for the same characteristic replaces both numbers, including whatever was left
    // of the earlier ones.
    m_refusals[characteristicId] = {skip, count};
}

bool ScriptedBleDevice::SendData(std::uint32_t characteristicId, const std::uint8_t* data,
                                 int length, bool)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), length);
    QList<Notification> replies;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_refusedWrites.contains(characteristicId))
            return false;
        if (m_refusals.contains(characteristicId)) {
            Refusal& refusal = m_refusals[characteristicId];
            // With skip 1 and count 2, the first write goes on to the checks below, the next two
            // fail, and the fourth goes on again.
            if (refusal.skip > 0) {
                --refusal.skip;
            } else if (refusal.count > 0) {
                --refusal.count;
                return false;
            }
        }
        // Recorded before matching, so Writes also lists unexpected and mismatched writes, but not
        // refused ones.
        m_writes[characteristicId].append(bytes);
        if (m_allowed.contains(characteristicId))
            return true;
        if (m_expected.empty()) {
            ADD_FAILURE() << "Unexpected write on 0x" << std::hex << characteristicId << ": "
                          << Hex(bytes).toStdString();
            // Reports success although the test has failed, so the driver carries on as after a
            // normal write.
            return true;
        }
        const Expectation next = m_expected.front();
        // Removed even when the write turns out not to match, so the next write is compared with
        // the following expectation. The replies of a mismatched one are never sent.
        m_expected.pop_front();
        if (next.characteristicId != characteristicId || next.bytes != bytes) {
            ADD_FAILURE() << "Write on 0x" << std::hex << characteristicId << " where 0x"
                          << next.characteristicId
                          << " was expected: " << HexDiff(next.bytes, bytes).toStdString();
            return true;
        }
        replies = next.replies;
    }
    // Sent after the lock is released, since Inject takes the mutex again through Enqueue.
    for (const Notification& reply : replies)
        Inject(reply.characteristicId, reply.bytes);
    return true;
}

bool ScriptedBleDevice::RecvDataReq(std::uint32_t characteristicId, int size)
{
    ADD_FAILURE() << "Unexpected read request on 0x" << std::hex << characteristicId << " of "
                  << std::dec << size << " bytes";
    return false;
}

} // namespace TestSupport
