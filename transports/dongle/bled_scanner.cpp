// The BLED112 dongle's scanner: command exchange, the receive, event and active-scan threads,
// advertisement classification and advertising.
#include "transports/dongle/bled_scanner.h"

#include "platform/allocation_failure.h"
#include "platform/clock.h"
#include "transports/dongle/bgapi.h"
#include "transports/dongle/bled_device.h"
#include "transports/dongle/dongle_logging.h"
#include "transports/serial/system_serial_port.h"

#include <QDebug>
#include <algorithm>
#include <chrono>

namespace {

// Scan interval and window count in units of 0.625 ms: 75 is 46.875 ms and 50 is 31.25 ms, so the
// radio listens for two thirds of each interval. The window must not grow larger than the
// interval.
constexpr quint16 ScanInterval = 75;
constexpr quint16 ScanWindow = 50;
constexpr quint8 GenericDiscovery = 1;
constexpr int ActiveScanSeconds = 5;
// StartScan polls every 100 ms up to this limit, so the receive thread gets about 20 checks in
// which to open the port.
constexpr int PortOpenWaitMs = 2000;
// Short enough that a command written while the line is idle goes out promptly.
constexpr int ReadTimeoutMs = 20;
// Link reasons after which the device stays listed: the host ended the link, or it never came.
constexpr int LocalHostEnded = 0x0216;
constexpr int NeverEstablished = 0x023E;

// Guards the pointer below, so two threads asking at once cannot each create a scanner.
std::mutex g_instanceMutex;
BLEDScanner* g_instance = nullptr;

std::uint64_t ScanClockMs()
{
    return std::uint64_t(Platform::TickCountMs());
}

void DropShort(const Bgapi::Packet& packet)
{
    qDebug("Dropped BGAPI packet %d:%d: %d bytes are too few for its fields", packet.messageClass,
           packet.id, int(packet.payload.size()));
}

// An id missing here is logged and its result is never looked at. The attribute accesses must
// therefore stay listed, or a refused read or write would no longer reach its device.
bool IsKnownResponse(quint8 messageClass, quint8 id)
{
    switch (messageClass) {
    case Bgapi::GapClass:
        return id == Bgapi::Id::SetMode || id == Bgapi::Id::Discover ||
               id == Bgapi::Id::ConnectDirect || id == Bgapi::Id::EndProcedure ||
               id == Bgapi::Id::SetScanParameters || id == Bgapi::Id::SetAdvParameters ||
               id == Bgapi::Id::SetAdvData;
    case Bgapi::ConnectionClass:
        return id == Bgapi::Id::Disconnect;
    case Bgapi::AttclientClass:
        return id == Bgapi::Id::ReadByGroupType || id == Bgapi::Id::FindInformation ||
               id == Bgapi::Id::ReadByHandle || id == Bgapi::Id::AttributeWrite ||
               id == Bgapi::Id::WriteCommand;
    default:
        return false;
    }
}

// A copy of its own for the event thread: the receive thread reuses its packet buffer.
QByteArray Detached(const QByteArray& packet)
{
    return QByteArray(packet.constData(), packet.size());
}

// Reads by handle and acknowledged writes are the commands whose refusal is passed on to a device.
// WriteCommand is left out, so a result code in its response goes no further.
bool IsAttributeAccess(const Bgapi::Packet& packet)
{
    return packet.messageClass == Bgapi::AttclientClass &&
           (packet.id == Bgapi::Id::ReadByHandle || packet.id == Bgapi::Id::AttributeWrite);
}

} // namespace

BLEDScanner* BLEDScanner::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new BLEDScanner;
    return g_instance;
}

// The pointer is swapped out under the lock but deleted after it is released, because the
// destructor joins threads and may take a while. A later Instance() call builds a fresh scanner.
void BLEDScanner::DeleteInstance()
{
    BLEDScanner* scanner = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        std::swap(scanner, g_instance);
    }
    delete scanner;
}

BLEDScanner::BLEDScanner()
{
    BleScannerList::Add(this, BleScannerList::DongleRank);
}

// The order matters. The scanner leaves the shared list first, then the devices are retired, then
// the port is closed so that further commands return at once, and the threads are joined last.
// Each mutex is released before the joins: the event thread takes the device list mutex while it
// handles a packet, and joining it with that mutex held could deadlock.
BLEDScanner::~BLEDScanner()
{
    BleScannerList::Remove(this);
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<IBLEDevice*>& devices = Devices();
        while (!devices.empty()) {
            IBLEDevice::Retire(devices.back());
            devices.pop_back();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        if (m_port)
            m_port->ClosePort();
    }
    StopThreads();
    EndActiveScan();
}

// Cuts an active scan short and waits for its thread. Zeroing the seconds under the tick mutex
// makes the wait condition true, and the notify wakes the thread at once instead of at the next
// one-second tick. The control mutex is held across the join so that StartActiveScan cannot
// replace the thread object meanwhile.
void BLEDScanner::EndActiveScan()
{
    std::lock_guard<std::mutex> control(m_activeScanControl);
    {
        std::lock_guard<std::mutex> lock(m_activeScanMutex);
        m_activeScanSeconds = 0;
        m_activeScanTick.notify_all();
    }
    if (m_activeScanThread.joinable())
        m_activeScanThread.join();
}

// Joins whatever is left of an earlier run before clearing m_stop; cleared sooner, it could let an
// old thread carry on. This is also how the scanner recovers after a port failure, which ends both
// threads but leaves them joinable.
void BLEDScanner::StartThreads()
{
    StopThreads();
    m_stop = false;
    // Set before the thread exists, so a StartScan that follows immediately does not start a
    // second pair. EventThread clears it on a normal exit; the lambda clears it when running out
    // of memory cut that exit short.
    m_eventThreadRunning = true;
    m_eventThread = std::thread([this] {
        if (!Platform::RunReportingAllocationFailure("the Bluetooth LE dongle's events",
                                                     [this] { EventThread(); }))
            m_eventThreadRunning = false;
    });
    m_recvThread = std::thread([this] {
        Platform::RunReportingAllocationFailure("the Bluetooth LE dongle's readings",
                                                [this] { RecvThread(); });
    });
}

// m_stop has to be set before the wake-up, since the event thread rechecks it on waking. The
// receive thread needs no wake-up: it looks at m_stop between reads, which are given a timeout of
// 20 ms.
void BLEDScanner::StopThreads()
{
    m_stop = true;
    WakeEventThread();
    if (m_eventThread.joinable())
        m_eventThread.join();
    if (m_recvThread.joinable())
        m_recvThread.join();
}

void BLEDScanner::WakeEventThread()
{
    // Taking the mutex closes a gap: without it the notify could fall between the event thread's
    // check of m_stop and its going to sleep, and the thread would sleep on.
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_eventQueued.notify_all();
}

bool BLEDScanner::IsPortOpen()
{
    std::lock_guard<std::mutex> lock(m_portMutex);
    return m_port && m_port->IsOpen();
}

void BLEDScanner::Trace(const char* direction, const QByteArray& packet)
{
    // Packets below header size are skipped because the class and id are read from bytes 2 and 3.
    if (!lcDongleBgapi().isDebugEnabled() || packet.size() < Bgapi::HeaderSize)
        return;
    const bool event = (quint8(packet[0]) & Bgapi::EventType) != 0;
    const bool sent = qstrcmp(direction, "Sent") == 0;
    const char* kind = sent ? "COMMAND" : event ? "EVENT" : "RESPONSE";
    const char* name = Bgapi::TraceName(event, quint8(packet[2]), quint8(packet[3]));
    qCDebug(lcDongleBgapi, " ");
    qCDebug(lcDongleBgapi, "************************************************");
    qCDebug(lcDongleBgapi, "%s %d bytes of %s pkt", direction,
            int(packet.size()) - Bgapi::HeaderSize, kind);
    qCDebug(lcDongleBgapi).noquote() << packet.toHex(' ');
    qCDebug(lcDongleBgapi, "name=%s", name ? name : "Unknown cmd/event");
}

// Sends one command and blocks until the receive thread reports a response. True means the wait
// ended, not that the dongle accepted the command: a boot event or a port failure ends it too. Do
// not rely on it from the receive thread, which is the one that ends the wait. False means a
// closed port or no answer within ResponseWaitMs.
bool BLEDScanner::BgLibOutput(const QByteArray& packet)
{
    ISerialPort* port = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        if (!m_port || !m_port->IsOpen())
            return false;
        // The raw pointer stays usable after the lock is released because the port object is
        // created once and afterwards closed and reopened, not replaced.
        port = m_port.get();
    }
    // Held until the answer arrives, so one command is outstanding at a time. Responses are not
    // matched to commands by id; this lock is what pairs them.
    std::lock_guard<std::mutex> command(m_commandMutex);
    Trace("Sent", packet);
    {
        std::lock_guard<std::mutex> lock(m_responseMutex);
        // Must be set before the write. Set afterwards, it could overwrite the flag of an answer
        // that had already arrived, and the wait would run to its timeout.
        m_awaitingResponse = true;
    }
    port->WriteData(packet.constData(), packet.size());
    std::unique_lock<std::mutex> lock(m_responseMutex);
    if (!m_responseArrived.wait_for(lock, std::chrono::milliseconds(ResponseWaitMs),
                                    [this] { return !m_awaitingResponse; })) {
        qDebug("BLEDScanner::BgLibOutput: Timed out waiting for response");
        return false;
    }
    return true;
}

// Reads the fixed header, takes the payload length from it, then reads that many bytes; a length
// of zero succeeds without touching the port. False covers both a requested stop and a read error,
// and the caller tells them apart by m_stop.
bool BLEDScanner::ReadNextPacket(QByteArray& packet)
{
    ISerialPort* port = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        port = m_port.get();
    }
    auto readExactly = [&](char* into, int count) {
        int got = 0;
        while (got < count) {
            if (m_stop)
                return false;
            // A read may deliver part of the request or nothing before its timeout, so the loop
            // adds up what came. With 10 bytes wanted and 6 received, the next read asks for 4 at
            // offset 6.
            int actual = 0;
            if (!port->ReadData(into + got, count - got, &actual, ReadTimeoutMs))
                return false;
            got += actual;
        }
        return true;
    };
    packet.resize(Bgapi::HeaderSize);
    if (!readExactly(packet.data(), Bgapi::HeaderSize))
        return false;
    const int length = Bgapi::PayloadLength(reinterpret_cast<const quint8*>(packet.constData()));
    packet.resize(Bgapi::HeaderSize + length);
    return readExactly(packet.data() + Bgapi::HeaderSize, length);
}

// Opens the port, then turns the byte stream into packets until told to stop. Events go to the
// queue, while responses release the waiting command. If opening or setup fails the thread just
// ends, and StartScan learns of it by finding no open port.
void BLEDScanner::RecvThread()
{
    ISerialPort* port = nullptr;
    QString portName;
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        if (!m_port)
            m_port = std::make_unique<SerialPort>();
        port = m_port.get();
        portName = m_portName;
    }
    if (!port->OpenPort(portName)) {
        qDebug("BLEDScanner::run: Could not open serial port %s", qPrintable(portName));
        return;
    }
    if (!port->SetParams(115200, 0, 8, 1)) {
        qDebug("BLEDScanner::run: Could not set baud rate");
        port->ClosePort();
        return;
    }
    QByteArray packet;
    while (!m_stop) {
        if (!ReadNextPacket(packet)) {
            if (!m_stop)
                OnPortFailure();
            return;
        }
        Trace("Recvd", packet);
        const bool event = (quint8(packet[0]) & Bgapi::EventType) != 0;
        const quint8 messageClass = quint8(packet[2]);
        const quint8 id = quint8(packet[3]);
        if (event) {
            // A restarted dongle will not answer the command that was pending, so its boot event
            // ends the wait in place of a response.
            if (messageClass == Bgapi::SystemClass && id == Bgapi::Id::SystemBoot) {
                std::lock_guard<std::mutex> lock(m_responseMutex);
                m_awaitingResponse = false;
                m_responseArrived.notify_all();
            }
            // In arrival order, completion included: a completion handled ahead of the results
            // it closes would end a discovery before the services it found were recorded.
            std::lock_guard<std::mutex> lock(m_eventMutex);
            m_events.push_back(Detached(packet));
            m_eventQueued.notify_all();
            continue;
        }
        Bgapi::Packet response;
        Bgapi::Split(packet, response);
        // The device is told on the event thread: this thread must never wait for the device
        // list, which the event thread may hold while it sends a command of its own.
        if (HandleResponse(response)) {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            m_events.push_back(Detached(packet));
            m_eventQueued.notify_all();
        }
        // Reached for every response, including unknown, short and refused ones, so a response
        // that HandleResponse cannot use still frees the sender instead of leaving it to time out.
        std::lock_guard<std::mutex> lock(m_responseMutex);
        m_awaitingResponse = false;
        m_responseArrived.notify_all();
    }
}

// True asks the caller to pass the packet on to a device, which happens for a read or write with a
// nonzero result. A read accepted with result 0 returns false: its value comes later as an
// AttributeValue event.
bool BLEDScanner::HandleResponse(const Bgapi::Packet& packet)
{
    if (!IsKnownResponse(packet.messageClass, packet.id)) {
        qDebug("Warning: Message not found:%d:%d", packet.messageClass, packet.id);
        return false;
    }
    if (!IsAttributeAccess(packet))
        return false;
    Bgapi::AttclientResult result;
    if (!Bgapi::Decode(packet.payload, result)) {
        DropShort(packet);
        return false;
    }
    return result.result != 0;
}

// Handles one raw packet directly on the calling thread, with the same choice of what to pass on
// as the receive thread makes. It neither uses the queue nor releases a waiting command.
void BLEDScanner::ProcessPacket(const QByteArray& bytes)
{
    Bgapi::Packet packet;
    if (!Bgapi::Split(bytes, packet))
        return;
    if (packet.event || HandleResponse(packet))
        HandleQueued(packet);
}

// Runs on the receive thread when a read fails without a stop request. It ends the scan, stops the
// event thread, and tells each device's receiver that the link is gone with reason -1 before
// emptying the list.
void BLEDScanner::OnPortFailure()
{
    qDebug("BLEDScanner::ReadNextPacket: read data failed");
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        m_port->ClosePort();
    }
    m_stop = true;
    // The base version is called on purpose: this class's own StopScan would also join the
    // active-scan thread and send a command to a port that is already closed.
    ZBLEScanner::StopScan();
    WakeEventThread();
    {
        // The waiting command is released before the device list is locked. The event thread may
        // hold that list while it waits for a response, and this thread, the one that delivers
        // responses, would otherwise be stuck behind it until the timeout.
        std::lock_guard<std::mutex> lock(m_responseMutex);
        m_awaitingResponse = false;
        m_responseArrived.notify_all();
    }
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<IBLEDevice*>& devices = Devices();
    for (IBLEDevice* device : devices) {
        auto* dongleDevice = static_cast<BLEDDevice*>(device);
        dongleDevice->MarkDisconnected();
        dongleDevice->Disconnect();
        dongleDevice->DeliverToReceiver(
            [](IBLEDeviceEvents& receiver) { receiver.OnDisconnected(-1); });
        // A driver that still holds the device keeps it, unconnected, until it lets go.
        IBLEDevice::Retire(dongleDevice);
    }
    devices.clear();
}

// Takes packets one at a time and handles each with the queue unlocked, so the receive thread can
// keep adding while a handler is busy or sending a command. A stop wins over queued packets: they
// are discarded, so none is replayed after a restart.
void BLEDScanner::EventThread()
{
    while (true) {
        QByteArray bytes;
        {
            std::unique_lock<std::mutex> lock(m_eventMutex);
            m_eventQueued.wait(lock, [this] { return m_stop || !m_events.empty(); });
            if (m_stop)
                break;
            bytes = m_events.front();
            m_events.pop_front();
        }
        Bgapi::Packet packet;
        if (bytes.size() > 3 && Bgapi::Split(bytes, packet))
            HandleQueued(packet);
    }
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_events.clear();
    m_eventThreadRunning = false;
}

// The caller must hold the device list mutex, and keep it for as long as it uses the returned
// pointer, since another thread may retire the device once it is free. Null when no listed device
// has this connection number.
BLEDDevice* BLEDScanner::DeviceByConnection(int connection)
{
    for (IBLEDevice* device : Devices()) {
        auto* dongleDevice = static_cast<BLEDDevice*>(device);
        if (dongleDevice->Connection() == connection)
            return dongleDevice;
    }
    return nullptr;
}

void BLEDScanner::HandleQueued(const Bgapi::Packet& packet)
{
    if (packet.event)
        HandleEvent(packet);
    else
        HandleAttributeRefused(packet);
}

void BLEDScanner::HandleAttributeRefused(const Bgapi::Packet& packet)
{
    Bgapi::AttclientResult result;
    // The result needs no check: a response gets this far only after HandleResponse decoded the
    // same payload successfully.
    Bgapi::Decode(packet.payload, result);
    std::lock_guard<std::mutex> lock(Mutex());
    if (BLEDDevice* device = DeviceByConnection(result.connection))
        device->OnAttributeRefused(result.result);
}

void BLEDScanner::HandleEvent(const Bgapi::Packet& packet)
{
    using namespace Bgapi;
    const quint8 messageClass = packet.messageClass;
    const quint8 id = packet.id;
    // Shared path for events that carry a connection number. The empty object passed in selects
    // which Decode overload runs, and the handler is called with the list locked so the device
    // cannot be removed during the call. Events for a connection no device has are dropped
    // silently.
    auto routed = [&](auto decoded, auto handler) {
        if (!Decode(packet.payload, decoded)) {
            DropShort(packet);
            return;
        }
        std::lock_guard<std::mutex> lock(Mutex());
        if (BLEDDevice* device = DeviceByConnection(decoded.connection))
            (device->*handler)(decoded);
    };
    if (messageClass == SystemClass && id == Id::SystemBoot)
        return;
    if (messageClass == GapClass && id == Id::ScanResponse)
        return HandleScanResponse(packet.payload);
    if (messageClass == ConnectionClass && id == Id::Disconnected)
        return HandleDisconnected(packet.payload);
    if (messageClass == ConnectionClass && id == Id::ConnectionStatus) {
        ConnectionStatus status;
        if (!Decode(packet.payload, status))
            return DropShort(packet);
        // Matched by address rather than connection number: a device starts with connection -1 and
        // cannot be found by number until it has one.
        std::lock_guard<std::mutex> lock(Mutex());
        for (IBLEDevice* device : Devices()) {
            auto* dongleDevice = static_cast<BLEDDevice*>(device);
            if (dongleDevice->Address() == status.address) {
                dongleDevice->OnConnectionStatus(status);
                break;
            }
        }
        return;
    }
    if (messageClass == AttclientClass) {
        switch (id) {
        case Id::ProcedureCompleted:
            return routed(ProcedureCompleted(), &BLEDDevice::OnProcedureCompleted);
        case Id::GroupFound:
            return routed(GroupFound(), &BLEDDevice::OnGroupFound);
        case Id::FindInformationFound:
            return routed(InformationFound(), &BLEDDevice::OnInformationFound);
        case Id::AttributeValue:
            return routed(AttributeValue(), &BLEDDevice::OnAttributeValue);
        default:
            break;
        }
    }
    qDebug("Warning: Event not found:%d:%d", messageClass, id);
}

// Marks the device unconnected before telling its receiver, so a receiver that asks sees the new
// state. A link ended by the host is reported as 0, other reasons unchanged. For example, 0x0208
// arrives as 520 and the device is dropped from the list, while 0x023E arrives as 574 and the
// device stays.
void BLEDScanner::HandleDisconnected(const QByteArray& payload)
{
    Bgapi::Disconnected disconnected;
    if (!Bgapi::Decode(payload, disconnected)) {
        Bgapi::Packet packet{true, Bgapi::ConnectionClass, Bgapi::Id::Disconnected, payload};
        return DropShort(packet);
    }
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<IBLEDevice*>& devices = Devices();
    // Counts down with an unsigned index: the test comes before the decrement, so two devices give
    // 1, then 0, then stop without wrapping into the body.
    for (std::size_t index = devices.size(); index-- > 0;) {
        auto* device = static_cast<BLEDDevice*>(devices[index]);
        if (device->Connection() != disconnected.connection)
            continue;
        device->MarkDisconnected();
        const int reason = disconnected.reason;
        device->DeliverToReceiver([&](IBLEDeviceEvents& receiver) {
            receiver.OnDisconnected(reason == LocalHostEnded ? 0 : reason);
        });
        // The receiver was told first, while the device was still listed. It is erased before
        // being retired so that the list never holds a retired pointer.
        if (reason != LocalHostEnded && reason != NeverEstablished) {
            devices.erase(devices.begin() + std::ptrdiff_t(index));
            IBLEDevice::Retire(device);
        }
        return;
    }
}

// What one scan response's advertising data says about its sender.
struct BLEDScanner::ScannedAdvert {
    AdvertisedName classified;
    bool named = false;
    bool hasTxPower = false;
    int txPower = 0;
    // Heart-rate maker data came before the walk ended, whether or not the sender is listed.
    bool heartRate = false;
};

// False when the sender is not one to list: a name of no known kind, or another maker's data.
bool BLEDScanner::ClassifyAdvert(const QByteArray& data, ScannedAdvert& out)
{
    // Structures are taken in the order sent, and the first unacceptable one ends the walk. An
    // unknown name placed ahead of heart-rate data therefore hides that data, while in the other
    // order heartRate is already set when false is returned.
    for (const Bgapi::AdStructure& structure : Bgapi::AdStructures(data)) {
        switch (structure.type) {
        case Bgapi::CompleteLocalName:
            if (!ClassifyAdvertisedName(QString::fromUtf8(structure.body), out.classified))
                return false;
            out.named = true;
            break;
        case Bgapi::TxPowerLevel:
            if (!structure.body.isEmpty()) {
                out.hasTxPower = true;
                out.txPower = qint8(structure.body[0]);
            }
            break;
        case Bgapi::ManufacturerSpecific:
            if (Bgapi::CompanyId(structure.body) != Bgapi::HeartRateCompanyId)
                return false;
            out.heartRate = true;
            // Replaces whatever a name structure earlier in the packet gave, so these senders are
            // listed under this one name, which UpdateHeartRateScan looks for.
            out.named = ClassifyAdvertisedName(QStringLiteral("Polar"), out.classified);
            break;
        default:
            break;
        }
    }
    return true;
}

void BLEDScanner::HandleScanResponse(const QByteArray& payload)
{
    Bgapi::ScanResponse response;
    if (!Bgapi::Decode(payload, response)) {
        Bgapi::Packet packet{true, Bgapi::GapClass, Bgapi::Id::ScanResponse, payload};
        return DropShort(packet);
    }
    const Bgapi::Address& a = response.address;
    // The address is held lowest byte first, so it is printed from index 5 down to 0 to read in
    // the usual order.
    qCDebug(lcDongleBgapi, "Scan Response: rssi=%d, type=%d, bdaddr=%02x:%02x:%02x:%02x:%02x:%02x",
            response.rssi, response.packetType, a[5], a[4], a[3], a[2], a[1], a[0]);

    ScannedAdvert advert;
    const bool known = ClassifyAdvert(response.data, advert);
    // Remembered before the sender is rejected, and kept until the next StartScan, so later
    // packets from other senders also reach the heart-rate check.
    if (advert.heartRate)
        m_heartRateSeen = true;
    if (!known)
        return;
    if (m_heartRateSeen)
        UpdateHeartRateScan();
    UpdateScannedDevice(response, advert);
}

// Keeps the active scan in step with the device list: it is cut short when no "Polar" device is
// listed and started when one is and no scan runs. The list lock is released before anything is
// started, as StartActiveScan may have to join the previous thread.
void BLEDScanner::UpdateHeartRateScan()
{
    bool polarListed = false;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        for (IBLEDevice* device : Devices())
            polarListed = polarListed || device->name == QLatin1String("Polar");
    }
    if (m_activeScanRunning && !polarListed) {
        std::lock_guard<std::mutex> tick(m_activeScanMutex);
        m_activeScanSeconds = 0;
        m_activeScanTick.notify_all();
    } else if (!m_activeScanRunning && polarListed) {
        m_activeScanSeconds = ActiveScanSeconds;
        StartActiveScan();
    }
}

void BLEDScanner::UpdateScannedDevice(const Bgapi::ScanResponse& response,
                                      const ScannedAdvert& advert)
{
    const AdvertisedName& classified = advert.classified;
    std::lock_guard<std::mutex> lock(Mutex());
    for (IBLEDevice* device : Devices()) {
        auto* dongleDevice = static_cast<BLEDDevice*>(device);
        if (dongleDevice->Address() != response.address)
            continue;
        // Any packet from a listed sender counts as a sign of life, even one without a name, and
        // the name fields change only when this packet carried one.
        dongleDevice->lastSeenMs = ScanClockMs();
        if (advert.named) {
            dongleDevice->name = classified.displayName;
            dongleDevice->subKind = classified.subKind;
            dongleDevice->loggedData = classified.loggedData;
            dongleDevice->flagBit1 = classified.flagBit1;
        }
        // Without a transmit power the sample is skipped for a listed device, so its average is
        // built from packets that state one. A newly listed device instead gets a first sample
        // with 0 as the power.
        if (advert.hasTxPower)
            dongleDevice->AddRssi(response.rssi, advert.txPower);
        return;
    }
    // A device is not created until a packet names it; until then its packets leave no trace in
    // the list.
    if (!advert.named || classified.displayName.isEmpty())
        return;
    auto* device = new BLEDDevice(*this, response.address, response.addressType);
    device->name = classified.displayName;
    device->kind = classified.kind;
    device->subKind = classified.subKind;
    device->loggedData = classified.loggedData;
    device->flagBit1 = classified.flagBit1;
    device->lastSeenMs = ScanClockMs();
    device->staleTimeoutMs = DeviceStaleMs;
    device->AddRssi(response.rssi, advert.hasTxPower ? advert.txPower : 0);
    AddDeviceLocked(device);
}

void BLEDScanner::StartActiveScan()
{
    std::lock_guard<std::mutex> control(m_activeScanControl);
    // The previous thread has finished its work but is still joinable, and assigning over a
    // joinable std::thread would terminate the program.
    if (m_activeScanThread.joinable())
        m_activeScanThread.join();
    // Set here rather than in the new thread, so the next scan response does not start another one
    // before it gets going.
    m_activeScanRunning = true;
    m_activeScanThread = std::thread([this] {
        if (!Platform::RunReportingAllocationFailure("the search for Bluetooth LE devices",
                                                     [this] { ActiveScanThread(); }))
            m_activeScanRunning = false;
    });
}

// Switches the running discovery to active scanning for a few seconds, then back. Discovery is
// ended before each change of parameters and begun again after it. It has a thread of its own
// because the wait would otherwise hold up event handling.
void BLEDScanner::ActiveScanThread()
{
    if (IsScanning()) {
        qDebug("Start active scan");
        BgLibOutput(Bgapi::GapEndProcedure());
        BgLibOutput(Bgapi::GapSetScanParameters(ScanInterval, ScanWindow, 1));
        BgLibOutput(Bgapi::GapDiscover(GenericDiscovery));
        std::unique_lock<std::mutex> lock(m_activeScanMutex);
        while (m_activeScanSeconds > 0 && !m_stop) {
            // A timeout with the condition still false takes off one second, so a count of 5 lasts
            // about five seconds. A notify that finds the count at zero ends the loop without
            // waiting for the tick.
            if (!m_activeScanTick.wait_for(lock, std::chrono::seconds(1),
                                           [this] { return m_activeScanSeconds <= 0 || m_stop; }))
                --m_activeScanSeconds;
        }
        // The commands below can each block for ResponseWaitMs, and the mutex must be free
        // meanwhile for those that want to zero the count.
        lock.unlock();
        qDebug("Stop active scan");
        BgLibOutput(Bgapi::GapEndProcedure());
        BgLibOutput(Bgapi::GapSetScanParameters(ScanInterval, ScanWindow, 0));
        // StopScan ends the scan state before it waits for this thread, so this check keeps
        // discovery from being restarted behind its back.
        if (IsScanning())
            BgLibOutput(Bgapi::GapDiscover(GenericDiscovery));
    }
    m_activeScanRunning = false;
}

// Looks up the port again on each call, starts the threads if they are not running, and waits for
// the receive thread to open the port before sending commands. Calling it during a scan is
// harmless and returns true, provided the dongle is still found.
bool BLEDScanner::StartScan()
{
    const QString portName = SerialPort::FindDonglePort();
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        m_portName = portName;
    }
    qDebug().noquote() << "Dongle serial port name: " + portName;
    if (portName.isEmpty()) {
        qCDebug(lcDongleBgapi, "Dongle serial port was not found");
        return false;
    }
    if (!m_eventThreadRunning)
        StartThreads();
    if (IsScanning())
        return true;
    ZBLEScanner::StartScan();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(PortOpenWaitMs);
    while (!IsPortOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!IsPortOpen()) {
        qDebug("BLEDScanner::StartScan: Failed to open BLED device");
        // Ends the event thread as well, which clears its running flag on the way out, so the next
        // StartScan starts both threads afresh.
        m_stop = true;
        ZBLEScanner::StopScan();
        WakeEventThread();
        return false;
    }
    m_heartRateSeen = false;
    BgLibOutput(Bgapi::GapSetScanParameters(ScanInterval, ScanWindow, 0));
    BgLibOutput(Bgapi::GapDiscover(GenericDiscovery));
    return true;
}

// The order is needed: the scan state goes first so the active-scan thread will not resume
// discovery, then that thread is joined, and the last command ends whatever discovery it left. The
// port and the threads stay up for connected devices and a quick restart.
bool BLEDScanner::StopScan()
{
    if (!IsScanning())
        return true;
    ZBLEScanner::StopScan();
    EndActiveScan();
    BgLibOutput(Bgapi::GapEndProcedure());
    return true;
}

// Advertises the name followed by a digit that steps from 0 to 9, then switches advertising off.
// It blocks the caller for at least ten times AdvertiseStepMs.
bool BLEDScanner::Advertise(const QString& name)
{
    QByteArray data;
    const QByteArray text = name.toUtf8();
    // The length byte counts the type byte, the name and the trailing digit, but not itself: "AB"
    // gives 4, then the type, 'A', 'B' and '0'.
    data.append(char(text.size() + 2));
    data.append(char(Bgapi::CompleteLocalName));
    data.append(text);
    data.append('0');
    BgLibOutput(Bgapi::GapSetAdvData(0, data));
    BgLibOutput(Bgapi::GapSetAdvParameters(50, 50, 7));
    BgLibOutput(Bgapi::GapSetMode(4, 0));
    for (int i = 0; i < 10; ++i) {
        data[data.size() - 1] = char('0' + i);
        BgLibOutput(Bgapi::GapSetAdvData(0, data));
        std::this_thread::sleep_for(std::chrono::milliseconds(AdvertiseStepMs));
    }
    BgLibOutput(Bgapi::GapSetMode(0, 0));
    return true;
}

// Appends a snapshot of the devices to the caller's list without clearing it. Stale devices are
// purged first under the same lock, so none of them appears, and the descriptions are copies that
// remain valid after the lock is gone.
void BLEDScanner::UpdateDeviceList(QList<DeviceDescription>& list)
{
    {
        std::lock_guard<std::mutex> lock(Mutex());
        PurgeStale();
        const std::vector<IBLEDevice*>& devices = Devices();
        for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
            auto* device = static_cast<BLEDDevice*>(*it);
            DeviceDescription description;
            description.name = device->name;
            description.kind = device->kind;
            description.subKind = device->subKind;
            description.averageRssi = device->AverageRssi();
            description.estimatedDistance = device->EstimatedDistance();
            description.connected = device->IsConnected();
            description.hasReceiver = device->EventHandler() != nullptr;
            description.loggedData = device->loggedData;
            for (const BLEDDevice::Service& service : device->Services())
                description.services.append(
                    {service.id, int(service.startHandle), int(service.endHandle)});
            for (const BLEDDevice::Characteristic& characteristic : device->Characteristics())
                description.characteristics.append({characteristic.id, int(characteristic.handle)});
            list.append(description);
        }
    }
    // Sorts the whole list, including entries that were there before the call. The order of
    // devices with equal names is not fixed, as std::sort is not stable.
    std::sort(list.begin(), list.end(), [](const DeviceDescription& a, const DeviceDescription& b) {
        return a.name < b.name;
    });
}
