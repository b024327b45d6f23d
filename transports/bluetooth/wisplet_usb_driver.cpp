// The wireless link driver and its manager.
#include "transports/bluetooth/wisplet_usb_driver.h"

#include "transports/bluetooth/win_bt_scanner.h"
#include "transports/serial/serial_port.h"
#include "transports/usb_driver_mgr_list.h"

#include <QDebug>
#include <QThread>
#include <algorithm>

namespace {

constexpr int ReadChunk = WispletProtocol::MaxData;
constexpr int IdleSleepMs = 10;
constexpr quint8 ProductIdRequest = 0xF2;
constexpr quint8 ClearDataRequest = 0x82;

// Shared by every link: frames carry the counter's low 16 bits and alternate the toggle.
std::atomic<int> g_transaction{0};
std::atomic<quint8> g_toggle{0};
std::atomic<quint16> g_dataRequests{0};

std::atomic<WispletUsbDriverMgr*> g_current{nullptr};

} // namespace

WispletUsbDriver::WispletUsbDriver() : m_thread(std::make_unique<WispletRecvThread>(*this)) {}

WispletUsbDriver::~WispletUsbDriver()
{
    m_stop = true;
    ClosePort();
    {
        std::lock_guard<std::mutex> lock(m_portLock);
        m_portPointer = nullptr;
        m_port.reset();
    }
    m_thread->Wait();
}

void WispletUsbDriver::SetTransactionCounter(int value)
{
    g_transaction = value;
}

QString WispletUsbDriver::DeviceName() const
{
    ISerialPort* port = m_portPointer.load();
    return port ? port->PortName() : QString();
}

bool WispletUsbDriver::IsPortOpen() const
{
    ISerialPort* port = m_portPointer.load();
    return port && port->IsOpen();
}

void WispletUsbDriver::ClosePort()
{
    // A read blocked on the receive thread ends with a failure.
    if (ISerialPort* port = m_portPointer.load())
        port->ClosePort();
}

bool WispletUsbDriver::Connect(const QString& name)
{
    ISerialPort* port = m_portPointer.load();
    if (!port) {
        std::lock_guard<std::mutex> lock(m_portLock);
        m_port.reset(WinBTScanner::Instance()->CreatePort());
        port = m_port.get();
        m_portPointer = port;
    }
    port->ClosePort();
    port->OpenPort(name);
    if (!port->IsOpen())
        return false;
    m_productId = RequestProductId();
    if (m_productId == -1) {
        unsigned char answer[64];
        int actual = 0;
        if (VendorRequestIn(ProductIdRequest, 0, 0, answer, int(sizeof answer), &actual) &&
            actual >= 1)
            m_productId = DataRequestProduct;
    }
    if (m_productId < 0)
        port->ClosePort();
    return port->IsOpen();
}

bool WispletUsbDriver::SendFrame(bool deviceToHost, quint8 request, quint16 value, quint16 index,
                                 int length, const void* data)
{
    if (length < 0 || length > WispletProtocol::MaxData ||
        request == WispletProtocol::ForbiddenRequest || !IsPortOpen())
        return false;
    const int transaction = ++g_transaction;
    const quint8 toggle = g_toggle.fetch_xor(0x10);
    const QByteArray attached =
        deviceToHost || !data ? QByteArray() : QByteArray(static_cast<const char*>(data), length);
    const QByteArray frame =
        WispletProtocol::BuildRequestFrame(deviceToHost, request, value, index, quint16(length),
                                           attached, quint16(transaction), toggle);
    bool written = false;
    {
        std::lock_guard<std::mutex> writeLock(m_writeLock);
        ISerialPort* port = m_portPointer.load();
        written = port && port->WriteData(frame.constData(), frame.size());
    }
    if (!written) {
        qDebug("Serial Write failed: Closing serial port.");
        ClosePort();
    }
    return written;
}

bool WispletUsbDriver::Request(bool deviceToHost, quint8 request, quint16 value, quint16 index,
                               void* buffer, int length, int* actual, const char* timeoutText)
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (actual)
        *actual = 0;
    m_link.BeginRequest(request, deviceToHost ? buffer : nullptr, deviceToHost ? length : 0);
    if (!SendFrame(deviceToHost, request, value, index, length, buffer)) {
        m_link.CancelRequest();
        return false;
    }
    int copied = 0;
    if (!m_link.WaitAnswer(AnswerWaitMs, &copied)) {
        qDebug("%s", timeoutText);
        ClosePort();
        return false;
    }
    if (actual)
        *actual = copied;
    return true;
}

bool WispletUsbDriver::VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer,
                                       int length, int* actual)
{
    return Request(true, request, value, index, buffer, length, actual,
                   "VendorRequestIn timed out: Closing serial port.");
}

bool WispletUsbDriver::VendorRequestOut(quint8 request, quint16 value, quint16 index,
                                        const void* buffer, int length)
{
    if (request == ClearDataRequest)
        m_link.ClearData();
    return Request(false, request, value, index, const_cast<void*>(buffer), length, nullptr,
                   "VendorRequestOut timed out: Closing serial port.");
}

bool WispletUsbDriver::BulkRead(quint8 endpoint, void* buffer, int length, int* actual)
{
    Q_UNUSED(endpoint);
    const quint16 counter = ++g_dataRequests;
    if (m_productId == DataRequestProduct)
        return VendorRequestIn(WispletProtocol::StreamedData, counter, 0, buffer, length, actual);
    const int taken = m_link.TakeData(buffer, length);
    if (actual)
        *actual = taken;
    return IsPortOpen() || taken > 0;
}

void WispletUsbDriver::ReceiveLoop()
{
    std::vector<char> buffer(ReadChunk);
    while (!m_stop) {
        int count = 0;
        bool failed = false;
        {
            std::lock_guard<std::mutex> lock(m_portLock);
            if (m_port && m_port->IsOpen())
                failed = !m_port->ReadData(buffer.data(), ReadChunk, &count, 0);
        }
        if (failed) {
            qDebug("Serial Read failed: Closing serial port.");
            ClosePort();
            m_stop = true;
            return;
        }
        if (count <= 0) {
            QThread::msleep(IdleSleepMs);
            continue;
        }
        if (!m_link.Feed(buffer.data(), count))
            ClosePort();
    }
}

// ---- the manager ----

WispletUsbDriverMgr* WispletUsbDriverMgr::Current()
{
    return g_current.load();
}

WispletUsbDriverMgr::WispletUsbDriverMgr()
    : m_factory([] { return std::make_unique<WispletUsbDriver>(); })
{
    g_current = this;
}

WispletUsbDriverMgr::~WispletUsbDriverMgr()
{
    WispletUsbDriverMgr* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

void WispletUsbDriverMgr::SetDriverFactory(DriverFactory factory)
{
    m_factory = std::move(factory);
}

bool WispletUsbDriverMgr::Enumerate(UsbDriverEventHandler* handler)
{
    for (auto it = m_open.begin(); it != m_open.end();) {
        if ((*it)->IsPortOpen()) {
            ++it;
            continue;
        }
        std::unique_ptr<WispletUsbDriver> gone = std::move(*it);
        it = m_open.erase(it);
        if (handler)
            handler->OnDriverRemoved(gone.get());
    }
    for (std::unique_ptr<WispletUsbDriver>& driver : m_setAside) {
        if (handler)
            handler->OnDriverAdded(driver.get());
        m_open.push_back(std::move(driver));
    }
    m_setAside.clear();
    return false;
}

bool WispletUsbDriverMgr::Close(UsbDriverEventHandler* handler, UsbDriver* driver, bool keep)
{
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (driver && it->get() != driver) {
            ++it;
            continue;
        }
        std::unique_ptr<WispletUsbDriver> closed = std::move(*it);
        it = m_open.erase(it);
        if (handler)
            handler->OnDriverRemoved(closed.get());
        if (keep)
            m_setAside.push_back(std::move(closed));
        if (driver)
            break;
    }
    return true;
}

bool WispletUsbDriverMgr::CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    return Close(handler, driver, true);
}

bool WispletUsbDriverMgr::ReleaseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    return Close(handler, driver, false);
}

bool WispletUsbDriverMgr::ListDrivers(std::vector<UsbDriver*>& out, int productId)
{
    for (const std::unique_ptr<WispletUsbDriver>& driver : m_open) {
        if (productId == -1 || driver->ProductId() == productId)
            out.push_back(driver.get());
    }
    return true;
}

bool WispletUsbDriverMgr::IsNameOpen(const QString& name) const
{
    return std::any_of(m_open.begin(), m_open.end(),
                       [&](const auto& driver) { return driver->DeviceName() == name; });
}

UsbDriver* WispletUsbDriverMgr::OpenByName(UsbDriverEventHandler* handler, const QString& name)
{
    WispletUsbDriver* known = nullptr;
    for (const std::unique_ptr<WispletUsbDriver>& driver : m_open) {
        if (driver->DeviceName() == name) {
            known = driver.get();
            break;
        }
    }
    if (known && known->IsPortOpen())
        return known;
    if (!known) {
        for (auto it = m_setAside.begin(); it != m_setAside.end(); ++it) {
            if ((*it)->DeviceName() != name)
                continue;
            qDebug("Found stashed driver: %s", qPrintable(name));
            std::unique_ptr<WispletUsbDriver> stashed = std::move(*it);
            m_setAside.erase(it);
            WispletUsbDriver* driver = stashed.get();
            if (handler)
                handler->OnDriverAdded(driver);
            m_open.push_back(std::move(stashed));
            return driver;
        }
        // The managers are asked in turn for any device name; one the classic Bluetooth
        // scanner has never seen belongs to another transport, and trying it would log a
        // failure for a connection that then succeeds elsewhere.
        if (!WinBTScanner::Get()->Lists(name))
            return nullptr;
        std::unique_ptr<WispletUsbDriver> created = m_factory();
        if (!created || !created->Connect(name))
            return nullptr;
        WispletUsbDriver* driver = created.get();
        if (handler)
            handler->OnDriverAdded(driver);
        m_open.push_back(std::move(created));
        return driver;
    }
    if (!known->Connect(name))
        CloseDrivers(handler, known);
    return nullptr;
}

void RegisterWispletUsbDriverMgr()
{
    UsbDriverMgrList::RegisterWispletUsbDriverMgr(
        [] { return std::make_unique<WispletUsbDriverMgr>(); });
}
