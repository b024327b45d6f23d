// The scanner and device over the bridge client. Device events arrive on the client's thread
// and reach the devices under the scanner's mutex, so a device is never deleted while its
// receiver is being called.
#include "transports/bridgeclient/ble_socket_scanner.h"

#include "platform/clock.h"
#include "platform/process/bridge_process.h"
#include "transports/blebase/win_ble_message.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_instanceMutex;
BLESocketScanner* g_instance = nullptr;
QString g_serverPath;

std::uint64_t NowMs()
{
    return std::uint64_t(Platform::TickCountMs());
}
} // namespace

BLESocketDevice::BLESocketDevice()
{
    staleTimeoutMs = BLESocketScanner::DeviceStaleMs;
}

BLESocketDevice::~BLESocketDevice()
{
    WinBLEClient* client = m_client.load();
    if (connected.exchange(false) && client)
        client->SendAndWait(WinBLEMessage::EncodeDisconnect(name), true, DisconnectWaitMs);
}

bool BLESocketDevice::Connect(int timeoutMs)
{
    (void)timeoutMs;
    if (connected) {
        lastSeenMs = NowMs();
        return true;
    }
    WinBLEClient* client = m_client.load();
    if (!client)
        return false;
    connected = client->SendAndWait(WinBLEMessage::EncodeConnect(name), true, ConnectWaitMs);
    return connected;
}

bool BLESocketDevice::Disconnect()
{
    connected = false;
    if (WinBLEClient* client = m_client.load())
        client->SendAndWait(WinBLEMessage::EncodeDisconnect(name), true, DisconnectWaitMs);
    return true;
}

bool BLESocketDevice::SetNotify(std::uint32_t characteristicId, bool on)
{
    WinBLEClient* client = m_client.load();
    if (!client)
        return false;
    return client->SendAndWait(
        WinBLEMessage::EncodeSetNotify(name, std::int32_t(characteristicId), on), true,
        NotifyWaitMs);
}

bool BLESocketDevice::SendData(std::uint32_t characteristicId, const std::uint8_t* data,
                               int length, bool flag)
{
    (void)flag;
    WinBLEClient* client = m_client.load();
    if (!connected || !client)
        return false;
    const int size = data ? qMax(0, length) : 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), size);
    return client->SendAndWait(
        WinBLEMessage::EncodeWrite(name, std::int32_t(characteristicId), bytes, size, false),
        false, 0);
}

bool BLESocketDevice::RecvDataReq(std::uint32_t, int)
{
    return false;
}

bool BLESocketDevice::OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length)
{
    DeliverToReceiver(
        [&](IBLEDeviceEvents& handler) { handler.OnData(characteristicId, data, length); });
    return true;
}

void BLESocketDevice::OnDeviceLost(int code, int detail)
{
    DeliverToReceiver([&](IBLEDeviceEvents& handler) { handler.OnDeviceLost(code, detail); });
}

void BLESocketDevice::OnError(int code, int detail)
{
    DeliverToReceiver([&](IBLEDeviceEvents& handler) { handler.OnError(code, detail); });
}

void BLESocketDevice::OnDisconnected(int reason)
{
    connected = false;
    DeliverToReceiver([&](IBLEDeviceEvents& handler) { handler.OnDisconnected(reason); });
}

BLESocketScanner* BLESocketScanner::Instance()
{
    // Read before the instance lock is taken: the same lock guards the path.
    const QString path = ServerPath();
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new BLESocketScanner(path);
    return g_instance;
}

void BLESocketScanner::DeleteInstance()
{
    BLESocketScanner* scanner = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        std::swap(scanner, g_instance);
    }
    delete scanner;
}

QString BLESocketScanner::ServerPath()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_serverPath.isEmpty())
        return g_serverPath;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(ServerName));
}

void BLESocketScanner::SetServerPath(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_serverPath = path;
}

BLESocketScanner::BLESocketScanner(const QString& serverPath)
    : m_serverPath(serverPath), m_process(std::make_unique<Platform::BridgeProcess>())
{
    qDebug("Win BLE server location %s", qPrintable(serverPath));
    StartBridge();
    BleScannerList::Add(this, BleScannerList::BridgeRank);
}

void BLESocketScanner::StartBridge()
{
    // Copies left by a program that is gone are ended; one that still serves another copy of
    // this program keeps the fixed ports, so this copy goes without Bluetooth LE and says so
    // instead of ending the other's bridge.
    const Platform::BridgeCopies copies = Platform::EndStaleBridgeCopies(m_serverPath);
    const bool wasHeld = m_heldElsewhere.exchange(!copies.inUse.isEmpty());
    if (m_heldElsewhere) {
        if (!wasHeld)
            qDebug("Bluetooth LE is in use by another copy of the program (bridge process %lld): "
                   "it stays off in this one",
                   copies.inUse.first());
        return;
    }
    int error = 0;
    if (!m_process->Start(m_serverPath, error))
        qDebug("Failed to start the server process %d", error);
    // A new client's thread delivers nothing before it is made, so the list may be held.
    std::lock_guard<std::mutex> lock(Mutex());
    m_client =
        std::make_unique<WinBLEClient>(m_process->Pid(), static_cast<IWinBLEClientEvents*>(this));
}

void BLESocketScanner::RestartBridge()
{
    std::unique_ptr<WinBLEClient> gone;
    {
        // The devices went with the bridge that listed them, their links too; the new bridge
        // reports those in range anew.
        std::lock_guard<std::mutex> lock(Mutex());
        gone = std::move(m_client);
        for (std::size_t index = Devices().size(); index-- > 0;) {
            auto* device = static_cast<BLESocketDevice*>(Devices()[index]);
            device->SetClient(nullptr);
            device->connected = false;
            LetGoLocked(index);
        }
    }
    // Its thread may be delivering an event that waits for the list: not under the lock.
    gone.reset();
    m_process->End();
    StartBridge();
    if (!m_client || !m_process->IsRunning())
        return;
    qDebug("Started the Bluetooth LE bridge again (process %lld)", m_process->Pid());
    // The scan that asked for it is sent as soon as the bridge can take it.
    m_client->WaitUntilConnected(WinBLEClient::ConnectRetryMs);
}

BleBridgeState BLESocketScanner::State() const
{
    if (m_heldElsewhere)
        return BleBridgeState::HeldByAnotherCopy;
    if (m_process && !m_process->IsRunning())
        return BleBridgeState::NotRunning;
    if (!m_client || m_client->IsConnectionLost())
        return BleBridgeState::NotRunning;
    return BleBridgeState::Serving;
}

BLESocketScanner::BLESocketScanner(qint64 bridgePid)
    : m_client(std::make_unique<WinBLEClient>(bridgePid, static_cast<IWinBLEClientEvents*>(this)))
{
    BleScannerList::Add(this, BleScannerList::BridgeRank);
}

BLESocketScanner::~BLESocketScanner()
{
    BleScannerList::Remove(this);
    // The bridge may hold a link that this side already thinks closed, so every listed device
    // is disconnected. A bridge that has gone answers nothing: the client then fails at once.
    for (;;) {
        BleDeviceRef device;
        {
            std::lock_guard<std::mutex> lock(Mutex());
            if (Devices().empty())
                break;
            device = BleDeviceRef(Devices().back());
        }
        device->Disconnect();
        // A holder may keep the device past the client: it is left without one.
        static_cast<BLESocketDevice*>(device.get())->SetClient(nullptr);
        std::lock_guard<std::mutex> lock(Mutex());
        auto& devices = Devices();
        devices.erase(std::remove(devices.begin(), devices.end(), device.get()), devices.end());
        IBLEDevice::Retire(device.get());
    }
    std::unique_ptr<WinBLEClient> client;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        client = std::move(m_client);
    }
    client.reset();
    if (m_process)
        m_process->End();
}

qint64 BLESocketScanner::ServerPid() const
{
    return m_process && m_process->IsRunning() ? m_process->Pid() : 0;
}

bool BLESocketScanner::StartScan()
{
    if (!m_serverPath.isEmpty() && State() != BleBridgeState::Serving)
        RestartBridge();
    {
        std::lock_guard<std::mutex> lock(Mutex());
        auto& devices = Devices();
        for (std::size_t index = devices.size(); index-- > 0;) {
            if (devices[index]->connected)
                continue;
            // An interface that still holds a device it was disconnected from keeps it until
            // it lets go. The bridge reports the devices in range again on its next tick.
            LetGoLocked(index);
        }
    }
    if (m_client)
        m_client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, ScanWaitMs);
    return true;
}

bool BLESocketScanner::StopScan()
{
    if (m_client)
        m_client->SendAndWait(WinBLEMessage::EncodeStopScan(), true, ScanWaitMs);
    return true;
}

void BLESocketScanner::UpdateDeviceList(QList<DeviceDescription>& list)
{
    // A bridge that has ended, or that another copy of the program holds, serves none of the
    // devices it listed: none could be connected through it, so none is offered until a scan
    // starts it again and it reports them anew.
    if (State() != BleBridgeState::Serving)
        return;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        PurgeStale();
        for (IBLEDevice* device : Devices()) {
            DeviceDescription record;
            record.name = device->name;
            record.kind = device->kind;
            record.subKind = device->subKind;
            record.averageRssi = device->AverageRssi();
            record.estimatedDistance = 0.0;
            record.connected = device->connected;
            record.hasReceiver = device->EventHandler() != nullptr;
            record.loggedData = device->loggedData;
            list.append(record);
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const DeviceDescription& a, const DeviceDescription& b) {
                         return a.name < b.name;
                     });
}

BLESocketDevice* BLESocketScanner::DeviceNamed(const QString& name)
{
    for (IBLEDevice* device : Devices()) {
        if (device->name == name)
            return static_cast<BLESocketDevice*>(device);
    }
    return nullptr;
}

void BLESocketScanner::OnDeviceFound(const DeviceDescription& record)
{
    std::lock_guard<std::mutex> lock(Mutex());
    if (DeviceNamed(record.name))
        return;
    auto* device = new BLESocketDevice;
    device->name = record.name;
    device->kind = record.kind;
    device->subKind = record.subKind;
    device->loggedData = record.loggedData;
    device->lastSeenMs = NowMs();
    device->AddRssi(record.averageRssi, 0);
    device->SetClient(m_client.get());
    AddDeviceLocked(device);
}

void BLESocketScanner::OnDisconnected(const QString& name, std::int32_t reason)
{
    std::lock_guard<std::mutex> lock(Mutex());
    if (BLESocketDevice* device = DeviceNamed(name))
        device->OnDisconnected(reason);
}

void BLESocketScanner::OnData(const QString& name, std::int32_t characteristicId,
                              const QByteArray& data, std::int32_t length)
{
    // The length field can claim more than the bytes that came: hand on at most those.
    const int size = qBound(0, length, data.size());
    std::lock_guard<std::mutex> lock(Mutex());
    if (BLESocketDevice* device = DeviceNamed(name))
        device->OnData(std::uint32_t(characteristicId),
                       reinterpret_cast<const std::uint8_t*>(data.constData()), size);
}

void BLESocketScanner::OnError(const QString& name, std::int32_t code, std::int32_t detail)
{
    std::lock_guard<std::mutex> lock(Mutex());
    if (BLESocketDevice* device = DeviceNamed(name))
        device->OnError(code, detail);
}

void BLESocketScanner::OnDeviceLost(const QString& name, std::int32_t status)
{
    std::lock_guard<std::mutex> lock(Mutex());
    if (BLESocketDevice* device = DeviceNamed(name))
        device->OnDeviceLost(status, 0);
}
