// Vendor requests over faux USB with their retries, and the manager that opens, sets aside
// and hands back the tunnelled drivers.
#include "transports/ble/ble_usb_driver.h"

#include <QDebug>
#include <algorithm>

namespace {

void ReportTunnelRemoved(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    if (handler)
        handler->OnDriverRemoved(driver);
}

void ReportTunnelAdded(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    if (handler)
        handler->OnDriverAdded(driver);
}

} // namespace

BleUsbDriver::BleUsbDriver() = default;

BleUsbDriver::~BleUsbDriver()
{
    if (m_protocol)
        m_protocol->Disconnect();
    DestroyProtocol();
}

void BleUsbDriver::DestroyProtocol()
{
    if (!m_protocol)
        return;
    // The protocol driver tells its receiver of its end; this driver is no longer listening.
    m_protocol->SetEventHandler(nullptr);
    m_protocol.reset();
}

bool BleUsbDriver::Connect(const QString& name)
{
    if (!m_protocol)
        m_protocol = std::make_unique<VarnicBLEDriver>();
    if (!m_protocol->Connect(name)) {
        DestroyProtocol();
        return false;
    }
    m_productId = TunnelledProductId;
    m_protocol->SetEventHandler(this);
    return true;
}

bool BleUsbDriver::IsConnected()
{
    return m_protocol && m_protocol->IsConnected();
}

void BleUsbDriver::ReclaimDevice()
{
    if (m_protocol)
        m_protocol->ReclaimDevice();
}

QString BleUsbDriver::DeviceName() const
{
    return m_protocol ? m_protocol->Name() : QString();
}

bool BleUsbDriver::VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer,
                                   int length, int* actual)
{
    if (actual)
        *actual = 0;
    if (!m_protocol)
        return false;
    std::lock_guard<std::mutex> lock(m_requestMutex);
    int status = -1;
    int received = 0;
    for (int pass = 0; pass < RequestPasses; ++pass) {
        status = m_protocol->FauxUsbRequestIn(request, value, index,
                                              static_cast<std::uint8_t*>(buffer), length, received);
        if (status >= 0)
            break;
        qDebug("VendorRequestIn: BLE protocol failure (0x%02x %04x %04x), pass=%d", request, value,
               index, pass);
        // The link is gone for practical purposes: the next enumeration reports the driver lost.
        if (pass == RequestPasses - 1)
            m_protocol->Disconnect();
    }
    if (actual)
        *actual = received;
    return status == 0;
}

bool BleUsbDriver::VendorRequestOut(quint8 request, quint16 value, quint16 index,
                                    const void* buffer, int length)
{
    if (!m_protocol)
        return false;
    std::lock_guard<std::mutex> lock(m_requestMutex);
    int status = -1;
    for (int pass = 0; pass < RequestPasses; ++pass) {
        status = m_protocol->FauxUsbRequestOut(request, value, index,
                                               static_cast<const std::uint8_t*>(buffer), length);
        if (status >= 0)
            break;
        qDebug("VendorRequestOut: BLE protocol failure (0x%02x %04x %04x), pass=%d", request, value,
               index, pass);
        if (pass == RequestPasses - 1)
            m_protocol->Disconnect();
    }
    return status == 0;
}

bool IsBleUsbDriver(UsbDriver* driver)
{
    return dynamic_cast<BleUsbDriver*>(driver) != nullptr;
}

bool IsConnectedOverBle(UsbDriver* usb)
{
    if (!usb)
        return false;
    VarnicBLEDriver probe;
    probe.SetUsbBridge(usb);
    VarnicBLEDriver::ConnectionInfoRecord info;
    probe.GetConnectionInfo(info);
    info = VarnicBLEDriver::ConnectionInfoRecord();
    const bool connected = probe.GetConnectionInfo(info) && info.connected;
    probe.SetUsbBridge(nullptr);
    return connected;
}

// --- Manager -----------------------------------------------------------------------------------

BleUsbDriverMgr::BleUsbDriverMgr() = default;

BleUsbDriverMgr::~BleUsbDriverMgr() = default;

bool BleUsbDriverMgr::Enumerate(UsbDriverEventHandler* handler)
{
    for (auto it = m_open.begin(); it != m_open.end();) {
        if ((*it)->IsConnected()) {
            ++it;
            continue;
        }
        std::unique_ptr<BleUsbDriver> lost = std::move(*it);
        it = m_open.erase(it);
        ReportTunnelRemoved(handler, lost.get());
    }
    Drivers returning = std::move(m_setAside);
    m_setAside.clear();
    for (auto& driver : returning) {
        driver->ReclaimDevice();
        ReportTunnelAdded(handler, driver.get());
        m_open.push_back(std::move(driver));
    }
    return false;
}

BleUsbDriverMgr::Drivers BleUsbDriverMgr::TakeOpen(UsbDriverEventHandler* handler,
                                                   UsbDriver* driver)
{
    Drivers taken;
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (driver && it->get() != driver) {
            ++it;
            continue;
        }
        taken.push_back(std::move(*it));
        it = m_open.erase(it);
        ReportTunnelRemoved(handler, taken.back().get());
    }
    return taken;
}

bool BleUsbDriverMgr::CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    for (auto& closed : TakeOpen(handler, driver))
        m_setAside.push_back(std::move(closed));
    return true;
}

bool BleUsbDriverMgr::ReleaseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    TakeOpen(handler, driver);
    return true;
}

bool BleUsbDriverMgr::ListDrivers(std::vector<UsbDriver*>& out, int productId)
{
    for (const auto& driver : m_open) {
        if (productId == -1 || driver->ProductId() == productId)
            out.push_back(driver.get());
    }
    return true;
}

UsbDriver* BleUsbDriverMgr::OpenByName(UsbDriverEventHandler* handler, const QString& name)
{
    auto named = [&name](const std::unique_ptr<BleUsbDriver>& driver) {
        return driver->DeviceName() == name;
    };
    const auto open = std::find_if(m_open.begin(), m_open.end(), named);
    if (open != m_open.end() && (*open)->IsConnected())
        return open->get();

    const auto stashed = std::find_if(m_setAside.begin(), m_setAside.end(), named);
    if (stashed != m_setAside.end()) {
        qDebug("Found stashed driver: %s", qPrintable(name));
        std::unique_ptr<BleUsbDriver> driver = std::move(*stashed);
        m_setAside.erase(stashed);
        UsbDriver* returned = driver.get();
        ReportTunnelAdded(handler, returned);
        m_open.push_back(std::move(driver));
        return returned;
    }

    if (open != m_open.end()) {
        // An open driver that lost its link connects again in place; it is already reported.
        BleUsbDriver* existing = open->get();
        if (!existing->Connect(name))
            CloseDrivers(handler, existing);
        return nullptr;
    }

    auto driver = std::make_unique<BleUsbDriver>();
    if (!driver->Connect(name))
        return nullptr;
    UsbDriver* added = driver.get();
    ReportTunnelAdded(handler, added);
    m_open.push_back(std::move(driver));
    return added;
}
