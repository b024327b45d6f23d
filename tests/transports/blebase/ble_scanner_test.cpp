// The scanner base: finding and claiming devices, purging stale ones, sleep and resume, and
// the process-wide search order.
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "transports/blebase/ble_device.h"
#include "transports/blebase/ble_scanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

class CountingDevice : public IBLEDevice {
public:
    explicit CountingDevice(const QString& deviceName, int* deleted = nullptr) : m_deleted(deleted)
    {
        name = deviceName;
    }
    ~CountingDevice() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    bool IsConnected() override { return connected; }

private:
    int* m_deleted;
};

class TestScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>& list) override
    {
        std::lock_guard<std::mutex> lock(Mutex());
        PurgeStale();
        for (IBLEDevice* device : Devices()) {
            DeviceDescription description;
            description.name = device->name;
            list.append(description);
        }
    }
    using ZBLEScanner::AddDevice;
    // Another thread holds the device list now.
    bool ListHeld()
    {
        std::unique_lock<std::mutex> lock(Mutex(), std::try_to_lock);
        return !lock.owns_lock();
    }
    int starts = 0;
    int stops = 0;
    bool StartScan() override
    {
        ++starts;
        return ZBLEScanner::StartScan();
    }
    bool StopScan() override
    {
        ++stops;
        return ZBLEScanner::StopScan();
    }
};

TEST(BleScannerTest, FindDeviceClaimsOnlyTheFirstOfEqualNames)
{
    TestScanner scanner;
    auto* first = new CountingDevice(QStringLiteral("Sensor 012-345"));
    auto* second = new CountingDevice(QStringLiteral("Sensor 012-345"));
    scanner.AddDevice(first);
    scanner.AddDevice(second);
    EXPECT_EQ(scanner.FindDevice(QStringLiteral("Sensor 012-345")), first);
    EXPECT_TRUE(first->claimed);
    EXPECT_FALSE(second->claimed);
    EXPECT_EQ(scanner.FindDevice(QStringLiteral("sensor 012-345")), nullptr);
}

TEST(BleScannerTest, PurgeKeepsClaimedAndRefreshesConnectedDevices)
{
    TestSupport::FakeClock clock(1000);
    TestScanner scanner;
    int deleted = 0;
    auto* stale = new CountingDevice(QStringLiteral("stale"), &deleted);
    auto* held = new CountingDevice(QStringLiteral("held"), &deleted);
    auto* linked = new CountingDevice(QStringLiteral("linked"), &deleted);
    auto* fresh = new CountingDevice(QStringLiteral("fresh"), &deleted);
    for (IBLEDevice* device : {static_cast<IBLEDevice*>(stale), static_cast<IBLEDevice*>(held),
                               static_cast<IBLEDevice*>(linked), static_cast<IBLEDevice*>(fresh)})
        scanner.AddDevice(device);
    held->claimed = true;
    linked->connected = true;
    clock.Set(100000);
    fresh->lastSeenMs = 99000;

    QList<DeviceDescription> list;
    scanner.UpdateDeviceList(list);
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].name, QStringLiteral("held"));
    EXPECT_EQ(linked->lastSeenMs.load(), 100000u);
    EXPECT_EQ(held->lastSeenMs.load(), 1000u);
}

// A device the scanner let go of moments ago (it went stale before its next report) is still
// on the list the user chose from: it is waited for until the scan lists it again. A name never
// listed, or let go of long ago, is not waited for: with a bound of an hour, a wait would hang.
TEST(BleScannerTest, ADeviceLetGoOfMomentsAgoIsWaitedForUntilTheScanListsItAgain)
{
    constexpr int kHourMs = 3600000;
    TestSupport::FakeClock clock(100000);
    TestScanner scanner;
    QList<DeviceDescription> list;
    scanner.AddDevice(new CountingDevice(QStringLiteral("old")));
    clock.Advance(2001);
    scanner.UpdateDeviceList(list);
    clock.Advance(std::int64_t(ZBLEScanner::LetGoMemoryMs) + 1);
    scanner.AddDevice(new CountingDevice(QStringLiteral("offered")));
    clock.Advance(2001);
    scanner.UpdateDeviceList(list);
    ASSERT_EQ(scanner.DeviceCount(), 0);

    EXPECT_EQ(scanner.FindOfferedDevice(QStringLiteral("never"), kHourMs), nullptr);
    EXPECT_EQ(scanner.FindOfferedDevice(QStringLiteral("old"), kHourMs), nullptr);

    // The scan lists it again only once the search has missed it and is under way.
    auto* again = new CountingDevice(QStringLiteral("offered"));
    std::thread report;
    clock.CallOnNextRead([&] { report = std::thread([&] { scanner.AddDevice(again); }); });
    const BleDeviceRef device = scanner.FindOfferedDevice(QStringLiteral("offered"), kHourMs);
    ASSERT_TRUE(report.joinable()) << "the search never looked at the time";
    report.join();
    EXPECT_EQ(device, again);
    EXPECT_TRUE(again->claimed);
    // Listed, it is found at once like FindDevice finds it.
    EXPECT_EQ(scanner.FindOfferedDevice(QStringLiteral("offered"), kHourMs), again);
}

TEST(BleScannerTest, SleepAndResumeRestartOnlyAScanThatRan)
{
    TestScanner scanner;
    scanner.Resume();
    EXPECT_EQ(scanner.starts, 0);
    scanner.Sleep();
    EXPECT_FALSE(scanner.IsSleeping());
    EXPECT_EQ(scanner.stops, 0);

    scanner.StartScan();
    scanner.Sleep();
    EXPECT_TRUE(scanner.IsSleeping());
    EXPECT_FALSE(scanner.IsScanning());
    scanner.Resume();
    EXPECT_FALSE(scanner.IsSleeping());
    EXPECT_TRUE(scanner.IsScanning());
    EXPECT_EQ(scanner.starts, 2);
}

TEST(BleScannerTest, StartScanRefreshesDevicesAndRemoveDeletes)
{
    TestSupport::FakeClock clock(10);
    TestScanner scanner;
    int deleted = 0;
    auto* a = new CountingDevice(QStringLiteral("a"), &deleted);
    auto* b = new CountingDevice(QStringLiteral("b"), &deleted);
    scanner.AddDevice(a);
    scanner.AddDevice(b);
    a->AddRssi(-40, 0);
    a->AddRssi(-50, 0);
    clock.Set(500);
    scanner.StartScan();
    EXPECT_EQ(a->lastSeenMs.load(), 500u);
    EXPECT_EQ(a->GetRssiStats().count, 1);

    scanner.RemoveDevices(a);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(scanner.DeviceCount(), 1);
    scanner.RemoveDevices(nullptr);
    EXPECT_EQ(deleted, 2);
    scanner.RemoveDevices(nullptr);
    EXPECT_EQ(scanner.DeviceCount(), 0);
}

TEST(BleScannerTest, DetachEventHandlersLeavesUnconnectedDevices)
{
    TestScanner scanner;
    IBLEDeviceEvents receiver;
    auto* linked = new CountingDevice(QStringLiteral("linked"));
    auto* idle = new CountingDevice(QStringLiteral("idle"));
    linked->connected = true;
    linked->SetEventHandler(&receiver);
    idle->SetEventHandler(&receiver);
    scanner.AddDevice(linked);
    scanner.AddDevice(idle);
    scanner.DetachEventHandlers();
    EXPECT_EQ(linked->EventHandler(), nullptr);
    EXPECT_EQ(idle->EventHandler(), &receiver);
}

// A holder's share keeps a device the scanner lets go of, until the holder drops it; and
// exactly one of the two deletes it, whichever comes last.
TEST(BleScannerTest, ADeviceLetGoWhileHeldGoesWithItsLastShare)
{
    TestScanner scanner;
    int deleted = 0;
    scanner.AddDevice(new CountingDevice(QStringLiteral("held"), &deleted));
    scanner.AddDevice(new CountingDevice(QStringLiteral("other"), &deleted));
    BleDeviceRef held = scanner.FindDevice(QStringLiteral("held"));
    ASSERT_TRUE(held);
    BleDeviceRef copy = held;
    scanner.RemoveDevices(nullptr);
    EXPECT_EQ(deleted, 1) << "the unheld device goes at once";
    EXPECT_EQ(held->name, QStringLiteral("held"));
    held.reset();
    EXPECT_EQ(deleted, 1);
    copy.reset();
    EXPECT_EQ(deleted, 2);
}

// A device delivering to its receiver on another thread, whose receiver looks the scanner up
// (as the standard Bluetooth LE back-end does) before its delivery ends.
class DeliveringDevice : public CountingDevice {
public:
    using CountingDevice::CountingDevice;
    void Deliver() { DeliverToReceiver([](IBLEDeviceEvents& receiver) { receiver.OnConnected(); }); }
};

// Looks the scanner up once the detaching thread has taken the list, or after a while when it
// never holds it across its wait.
class LookingUpReceiver : public IBLEDeviceEvents {
public:
    explicit LookingUpReceiver(TestScanner& scanner) : m_scanner(scanner) {}
    void OnConnected() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            delivering = true;
            changed.notify_all();
        }
        TestSupport::WaitFor([this] { return detaching && m_scanner.ListHeld(); }, 500);
        found = bool(m_scanner.FindDevice(QStringLiteral("linked")));
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool delivering = false;
    std::atomic<bool> detaching{false};
    std::atomic<bool> found{false};

private:
    TestScanner& m_scanner;
};

TEST(BleScannerTest, DetachingWaitsForDeliveriesWithoutHoldingTheList)
{
    TestScanner scanner;
    LookingUpReceiver receiver(scanner);
    auto* linked = new DeliveringDevice(QStringLiteral("linked"));
    linked->connected = true;
    linked->SetEventHandler(&receiver);
    scanner.AddDevice(linked);
    std::thread transport([&] { linked->Deliver(); });
    {
        std::unique_lock<std::mutex> lock(receiver.mutex);
        receiver.changed.wait(lock, [&] { return receiver.delivering; });
    }
    std::promise<void> detached;
    std::future<void> done = detached.get_future();
    std::thread gui([&] {
        receiver.detaching = true;
        scanner.DetachEventHandlers();
        detached.set_value();
    });
    // Holding the list while waiting for the delivery would never end.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    transport.join();
    gui.join();
    EXPECT_TRUE(receiver.found);
    EXPECT_EQ(linked->EventHandler(), nullptr);
}

TEST(BleScannerListTest, SearchOrderFollowsRankNotRegistration)
{
    TestScanner dongle;
    TestScanner bridge;
    BleScannerList::Add(&dongle, BleScannerList::DongleRank);
    BleScannerList::Add(&bridge, BleScannerList::BridgeRank);
    {
        const std::vector<BleScannerRef> order = BleScannerList::InSearchOrder();
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(order[0].get(), &bridge);
        EXPECT_EQ(order[1].get(), &dongle);
    }
    BleScannerList::Remove(&bridge);
    BleScannerList::Remove(&dongle);
    EXPECT_TRUE(BleScannerList::InSearchOrder().empty());
}

// A driver's thread may still search a scanner whose owner is destroying it: the owner's removal
// from the list waits until the share the driver took is dropped, and hands out no new one.
TEST(BleScannerListTest, AScannerLeavesTheListOnlyOnceItsSharesAreDropped)
{
    auto scanner = std::make_unique<TestScanner>();
    scanner->AddDevice(new CountingDevice(QStringLiteral("Sensor 012-345")));
    BleScannerList::Add(scanner.get(), BleScannerList::BridgeRank);
    std::vector<BleScannerRef> held = BleScannerList::InSearchOrder();
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(held[0].get(), scanner.get());
    BleScannerRef copy = held[0];

    TestSupport::LogCapture log;
    std::atomic<bool> removed{false};
    std::thread owner([&] {
        BleScannerList::Remove(scanner.get());
        removed = true;
        scanner.reset();
    });
    if (!TestSupport::WaitFor([&] { return log.HasFragment("waits for 2 share(s)"); })) {
        owner.join();
        FAIL() << "the scanner left the list while shares of it were held";
    }
    EXPECT_TRUE(BleScannerList::InSearchOrder().empty());
    EXPECT_FALSE(removed);
    EXPECT_TRUE(held[0]->FindDevice(QStringLiteral("Sensor 012-345")));
    held.clear();
    EXPECT_FALSE(removed) << "a copy of the share is a share";
    EXPECT_TRUE(copy->FindDevice(QStringLiteral("Sensor 012-345")));
    copy.reset();
    owner.join();
    EXPECT_TRUE(removed);
}

} // namespace
