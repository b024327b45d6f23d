// The scanner base: the owned device list and its purge, sleep and resume, and the
// process-wide search list of scanners.
#include "transports/blebase/ble_scanner.h"

#include "platform/clock.h"
#include "transports/blebase/ble_device.h"

#include <QDebug>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <utility>

ZBLEScanner::ZBLEScanner() = default;

ZBLEScanner::~ZBLEScanner()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DeleteAllLocked();
}

void ZBLEScanner::DeleteAllLocked()
{
    while (!m_devices.empty()) {
        IBLEDevice::Retire(m_devices.back());
        m_devices.pop_back();
    }
}

bool ZBLEScanner::StartScan()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto now = std::uint64_t(Platform::TickCountMs());
        for (IBLEDevice* device : m_devices) {
            device->lastSeenMs = now;
            device->ResetRssi();
        }
    }
    m_scanning = true;
    return true;
}

bool ZBLEScanner::StopScan()
{
    m_scanning = false;
    // Waits for a scanner thread that is still changing the list.
    std::lock_guard<std::mutex> lock(m_mutex);
    return true;
}

BleDeviceRef ZBLEScanner::FindDevice(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ClaimLocked(name);
}

BleDeviceRef ZBLEScanner::ClaimLocked(const QString& name)
{
    for (IBLEDevice* device : m_devices) {
        if (device->name == name) {
            device->claimed = true;
            return BleDeviceRef(device);
        }
    }
    return BleDeviceRef();
}

BleDeviceRef ZBLEScanner::FindOfferedDevice(const QString& name, int waitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (BleDeviceRef listed = ClaimLocked(name))
        return listed;
    if (!LetGoLatelyLocked(name))
        return BleDeviceRef();
    const auto listed = [&] {
        return std::any_of(m_devices.begin(), m_devices.end(),
                           [&](const IBLEDevice* device) { return device->name == name; });
    };
    m_listed.wait_for(lock, std::chrono::milliseconds(std::max(0, waitMs)), listed);
    return ClaimLocked(name);
}

void ZBLEScanner::ForgetOldLetGoLocked(std::uint64_t now)
{
    m_letGo.erase(std::remove_if(m_letGo.begin(), m_letGo.end(),
                                 [now](const LetGo& letGo) {
                                     return now - letGo.atMs > LetGoMemoryMs;
                                 }),
                  m_letGo.end());
}

bool ZBLEScanner::LetGoLatelyLocked(const QString& name)
{
    ForgetOldLetGoLocked(std::uint64_t(Platform::TickCountMs()));
    return std::any_of(m_letGo.begin(), m_letGo.end(),
                       [&](const LetGo& letGo) { return letGo.name == name; });
}

void ZBLEScanner::LetGoLocked(std::size_t index)
{
    if (index >= m_devices.size())
        return;
    IBLEDevice* device = m_devices[index];
    const auto now = std::uint64_t(Platform::TickCountMs());
    ForgetOldLetGoLocked(now);
    const auto known = std::find_if(m_letGo.begin(), m_letGo.end(),
                                    [&](const LetGo& letGo) { return letGo.name == device->name; });
    if (known != m_letGo.end())
        known->atMs = now;
    else
        m_letGo.push_back({device->name, now});
    m_devices.erase(m_devices.begin() + std::ptrdiff_t(index));
    IBLEDevice::Retire(device);
}

void ZBLEScanner::DetachEventHandlers()
{
    // Detaching waits for deliveries under way, and a receiver may call back into the scanner
    // during one: the list lock is held only to take shares of the devices.
    std::vector<BleDeviceRef> connected;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (IBLEDevice* device : m_devices) {
            if (device->IsConnected())
                connected.emplace_back(device);
        }
    }
    for (const BleDeviceRef& device : connected)
        device->SetEventHandler(nullptr);
}

void ZBLEScanner::Sleep()
{
    qDebug() << "VarnicBLE ZBLEScanner::Sleep";
    if (m_scanning) {
        m_sleeping = true;
        StopScan();
    }
}

void ZBLEScanner::Resume()
{
    qDebug() << "VarnicBLE ZBLEScanner::Resume";
    if (m_sleeping) {
        m_sleeping = false;
        StartScan();
    }
}

void ZBLEScanner::RemoveDevices(IBLEDevice* device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!device) {
        DeleteAllLocked();
        return;
    }
    for (auto it = m_devices.rbegin(); it != m_devices.rend(); ++it) {
        if (*it == device) {
            IBLEDevice::Retire(*it);
            m_devices.erase(std::next(it).base());
            return;
        }
    }
}

bool ZBLEScanner::Lists(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const IBLEDevice* device) { return device->name == name; });
}

int ZBLEScanner::DeviceCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_devices.size());
}

void ZBLEScanner::AddDevice(IBLEDevice* device)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    AddDeviceLocked(device);
}

void ZBLEScanner::AddDeviceLocked(IBLEDevice* device)
{
    if (!device)
        return;
    m_devices.push_back(device);
    m_listed.notify_all();
}

void ZBLEScanner::PurgeStale()
{
    for (std::size_t index = m_devices.size(); index-- > 0;) {
        IBLEDevice* device = m_devices[index];
        const auto now = std::uint64_t(Platform::TickCountMs());
        if (device->IsStale(now) && !device->claimed) {
            LetGoLocked(index);
        } else if (device->connected) {
            device->lastSeenMs = now;
        }
    }
}

namespace BleScannerList {

struct Entry {
    int rank = 0;
    IBLEScanner* scanner = nullptr;
    // Shares handed out and not yet dropped; guarded by the registry's mutex.
    int shares = 0;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable sharesDropped;
    std::vector<std::unique_ptr<Entry>> scanners;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void Add(IBLEScanner* scanner, int rank)
{
    if (!scanner)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& list = registry.scanners;
    const auto at = std::upper_bound(list.begin(), list.end(), rank,
                                     [](int r, const auto& entry) { return r < entry->rank; });
    auto entry = std::make_unique<Entry>();
    entry->rank = rank;
    entry->scanner = scanner;
    list.insert(at, std::move(entry));
}

void Remove(IBLEScanner* scanner)
{
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    auto& list = registry.scanners;
    const auto leaving = std::stable_partition(
        list.begin(), list.end(), [scanner](const auto& entry) { return entry->scanner != scanner; });
    std::vector<std::unique_ptr<Entry>> removed;
    std::move(leaving, list.end(), std::back_inserter(removed));
    list.erase(leaving, list.end());
    for (const auto& entry : removed) {
        if (entry->shares > 0)
            qDebug("BleScannerList: a scanner leaving the list waits for %d share(s) of it",
                   entry->shares);
        registry.sharesDropped.wait(lock, [&entry] { return entry->shares == 0; });
    }
}

std::vector<BleScannerRef> InSearchOrder()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<BleScannerRef> result;
    result.reserve(registry.scanners.size());
    for (const auto& entry : registry.scanners)
        result.push_back(BleScannerRef(entry.get()));
    return result;
}

BleDeviceRef FindDevice(const QString& name)
{
    const std::vector<BleScannerRef> scanners = InSearchOrder();
    for (const BleScannerRef& scanner : scanners) {
        if (BleDeviceRef device = scanner->FindDevice(name))
            return device;
    }
    for (const BleScannerRef& scanner : scanners) {
        if (BleDeviceRef device = scanner->FindOfferedDevice(name, OfferedWaitMs))
            return device;
    }
    return BleDeviceRef();
}

} // namespace BleScannerList

BleScannerRef::BleScannerRef(BleScannerList::Entry* entry)
    : m_entry(entry), m_scanner(entry ? entry->scanner : nullptr)
{
    if (m_entry)
        ++m_entry->shares;
}

BleScannerRef::BleScannerRef(const BleScannerRef& other)
    : m_entry(other.m_entry), m_scanner(other.m_scanner)
{
    if (!m_entry)
        return;
    // The entry stays while the other share is held, so it can be reached here.
    std::lock_guard<std::mutex> lock(BleScannerList::TheRegistry().mutex);
    ++m_entry->shares;
}

void BleScannerRef::reset()
{
    BleScannerList::Entry* entry = std::exchange(m_entry, nullptr);
    m_scanner = nullptr;
    if (!entry)
        return;
    BleScannerList::Registry& registry = BleScannerList::TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (--entry->shares == 0)
        registry.sharesDropped.notify_all();
}
