// The classic Bluetooth scanner.
#include "transports/bluetooth/win_bt_scanner.h"

#include "platform/allocation_failure.h"
#include "transports/bluetooth/bt_socket.h"

#include <algorithm>

namespace {

constexpr int InquiryMultiplier = 5;
constexpr int PassPauseMs = 200;

std::mutex g_scannerMutex;
WinBTScanner* g_scanner = nullptr;

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

IBTScanner* WinBTScanner::Instance()
{
    return Get();
}

WinBTScanner* WinBTScanner::Get()
{
    std::lock_guard<std::mutex> lock(g_scannerMutex);
    if (!g_scanner)
        g_scanner = new WinBTScanner;
    return g_scanner;
}

void WinBTScanner::Destroy()
{
    WinBTScanner* scanner = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_scannerMutex);
        std::swap(scanner, g_scanner);
    }
    delete scanner;
}

WinBTScanner::WinBTScanner() = default;

WinBTScanner::~WinBTScanner()
{
    m_stop = true;
    wait();
}

bool WinBTScanner::IsMakersName(const QString& name)
{
    if (name.size() <= 9)
        return false;
    const QString tail = name.right(6);
    return IsDigit(tail[1]) && IsDigit(tail[5]) && !IsDigit(tail[0]);
}

void WinBTScanner::Pass(int inquiryMultiplier)
{
    const std::shared_ptr<Platform::IBluetoothHost> host = Platform::BluetoothHost();
    const std::vector<Platform::BluetoothAdapterInfo> adapters = host->Adapters();
    if (adapters.empty())
        return;
    // Every adapter's devices count: the list is gathered from all of them before it replaces
    // the old one, so a second adapter does not hide what the first one knows.
    std::vector<BTDeviceRecord> gathered;
    for (const Platform::BluetoothAdapterInfo& adapter : adapters) {
        for (const Platform::BluetoothDeviceInfo& device :
             host->Devices(adapter.id, inquiryMultiplier != 0)) {
            if (IsMakersName(device.name))
                gathered.push_back({1, device.name, device, adapter.id});
        }
    }
    std::lock_guard<std::mutex> lock(m_listLock);
    m_records = std::move(gathered);
}

void WinBTScanner::run()
{
    Platform::RunReportingAllocationFailure("the search for Bluetooth devices", [this] {
        Pass(0);
        while (!m_stop) {
            Pass(InquiryMultiplier);
            QThread::msleep(PassPauseMs);
        }
    });
}

bool WinBTScanner::StartScan()
{
    m_stop = true;
    wait();
    m_stop = false;
    start(QThread::InheritPriority);
    return true;
}

bool WinBTScanner::StopScan()
{
    m_stop = true;
    return true;
}

WinBTScanner::DeviceListView WinBTScanner::DeviceList()
{
    if (!isRunning())
        Pass(0);
    return DeviceListView(m_listLock, m_records);
}

bool WinBTScanner::Lists(const QString& name)
{
    const DeviceListView view = DeviceList();
    return std::any_of(view.Records().begin(), view.Records().end(),
                       [&](const BTDeviceRecord& record) { return record.name == name; });
}

void WinBTScanner::GetPairedDevices(std::vector<BTPairedDevice>& devices)
{
    if (!isRunning())
        Pass(0);
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        for (const BTDeviceRecord& record : m_records) {
            if (record.info.paired)
                devices.push_back({record.name, 0, true, record.info.connected});
        }
    }
    std::sort(devices.begin(), devices.end(), [](const BTPairedDevice& a, const BTPairedDevice& b) {
        if (a.paired != b.paired)
            return a.paired;
        return a.name < b.name;
    });
}

ISerialPort* WinBTScanner::CreatePort()
{
    return new BTSocket;
}
