// Replacing a device's receiver while a transport thread is inside a call on it: the replacement
// waits for that call, except for the receiver's own call on the replacing thread.
#include "transports/blebase/ble_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr std::uint32_t kSampleId = 0x4A000003;
constexpr std::uint8_t kByte = 0x5A;
// Only a broken replacement that deadlocks ever reaches it.
constexpr auto kHangGuard = std::chrono::seconds(60);

class Latch {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [&] { return m_open; });
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Holds the transport's thread inside OnData until released.
class BlockingReceiver : public IBLEDeviceEvents {
public:
    explicit BlockingReceiver(Latch* replacementReturned = nullptr)
        : m_replacementReturned(replacementReturned)
    {
    }
    void OnData(std::uint32_t, const std::uint8_t*, int) override
    {
        entered.Open();
        release.Wait();
        if (m_replacementReturned && m_replacementReturned->IsOpen())
            replacementReturnedInside = true;
        finished = true;
    }

    Latch entered;
    Latch release;
    std::atomic<bool> replacementReturnedInside{false};
    std::atomic<bool> finished{false};

private:
    Latch* m_replacementReturned;
};

bool DeliverSample(IBLEDevice& device)
{
    return device.DeliverToReceiver(
        [](IBLEDeviceEvents& receiver) { receiver.OnData(kSampleId, &kByte, 1); });
}

void AwaitReceiver(IBLEDevice& device, IBLEDeviceEvents* receiver)
{
    while (device.EventHandler() != receiver)
        std::this_thread::yield();
}

TEST(BleDeviceDeliveryTest, DetachWaitsForTheDeliveryUnderWay)
{
    IBLEDevice device;
    Latch detachReturned;
    BlockingReceiver receiver(&detachReturned);
    device.SetEventHandler(&receiver);
    std::thread transport([&] { DeliverSample(device); });
    receiver.entered.Wait();

    std::atomic<bool> finishedBeforeReturn{false};
    std::thread owner([&] {
        device.SetEventHandler(nullptr);
        finishedBeforeReturn = receiver.finished.load();
        detachReturned.Open();
    });
    AwaitReceiver(device, nullptr);
    // Deliveries begun after the detach reach no one and do not hold it up.
    EXPECT_FALSE(DeliverSample(device));
    receiver.release.Open();
    owner.join();
    transport.join();

    EXPECT_TRUE(finishedBeforeReturn);
    EXPECT_FALSE(receiver.replacementReturnedInside);
}

TEST(BleDeviceDeliveryTest, ReplacementWaitsForTheOldReceiverOnly)
{
    IBLEDevice device;
    Latch replaced;
    BlockingReceiver first(&replaced);
    BlockingReceiver second;
    device.SetEventHandler(&first);
    std::thread firstTransport([&] { DeliverSample(device); });
    first.entered.Wait();

    std::thread owner([&] {
        device.SetEventHandler(&second);
        replaced.Open();
    });
    AwaitReceiver(device, &second);
    std::thread secondTransport([&] { DeliverSample(device); });
    second.entered.Wait();
    first.release.Open();
    // The call on the new receiver is still under way: only the old one's is waited for.
    replaced.Wait();
    EXPECT_TRUE(first.finished);
    EXPECT_FALSE(first.replacementReturnedInside);
    EXPECT_FALSE(second.finished);
    second.release.Open();
    owner.join();
    firstTransport.join();
    secondTransport.join();
}

// Changes the device's receiver from inside its own call.
class SelfReplacingReceiver : public IBLEDeviceEvents {
public:
    SelfReplacingReceiver(IBLEDevice& device, IBLEDeviceEvents* replacement)
        : m_device(device), m_replacement(replacement)
    {
    }
    void OnData(std::uint32_t, const std::uint8_t*, int) override
    {
        m_device.SetEventHandler(m_replacement);
        replacedInside = true;
    }

    bool replacedInside = false;

private:
    IBLEDevice& m_device;
    IBLEDeviceEvents* m_replacement;
};

struct CountingReceiver : IBLEDeviceEvents {
    void OnData(std::uint32_t, const std::uint8_t*, int) override { ++calls; }
    int calls = 0;
};

TEST(BleDeviceDeliveryTest, ReceiverReplacingItselfInsideItsCallReturnsAtOnce)
{
    const bool toAnotherReceiver[] = {false, true};
    for (const bool replaceWithAnother : toAnotherReceiver) {
        SCOPED_TRACE(replaceWithAnother ? "replaced by another receiver" : "detached");
        // Left to leak if the call deadlocks, so the stuck thread touches nothing freed.
        auto device = std::make_shared<IBLEDevice>();
        auto next = std::make_shared<CountingReceiver>();
        auto receiver = std::make_shared<SelfReplacingReceiver>(
            *device, replaceWithAnother ? next.get() : nullptr);
        device->SetEventHandler(receiver.get());

        std::promise<bool> delivered;
        std::future<bool> done = delivered.get_future();
        std::thread transport(
            [device, next, receiver, &delivered] { delivered.set_value(DeliverSample(*device)); });
        if (done.wait_for(kHangGuard) != std::future_status::ready) {
            transport.detach();
            FAIL() << "the receiver's own detach waited for its own call";
        }
        transport.join();
        EXPECT_TRUE(done.get());
        EXPECT_TRUE(receiver->replacedInside);
        EXPECT_EQ(device->EventHandler(), replaceWithAnother ? next.get() : nullptr);
        EXPECT_EQ(DeliverSample(*device), replaceWithAnother);
        EXPECT_EQ(next->calls, replaceWithAnother ? 1 : 0);
    }
}

} // namespace
