// The list of USB driver managers and the registration of the tunnelled ones.
#include "transports/usb_driver_mgr_list.h"

#include "transports/varnic_usb_driver.h"
#include "transports/win_usb_driver.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct TunnelledFactories {
    QMutex mutex;
    UsbDriverMgrList::ManagerFactory wisplet;
    UsbDriverMgrList::ManagerFactory ble;
};

TunnelledFactories& Factories()
{
    static TunnelledFactories factories;
    return factories;
}

} // namespace

UsbDriverMgrList& UsbDriverMgrList::Instance()
{
    static UsbDriverMgrList list;
    return list;
}

void UsbDriverMgrList::RegisterWispletUsbDriverMgr(ManagerFactory factory)
{
    QMutexLocker lock(&Factories().mutex);
    Factories().wisplet = std::move(factory);
}

void UsbDriverMgrList::RegisterBleUsbDriverMgr(ManagerFactory factory)
{
    QMutexLocker lock(&Factories().mutex);
    Factories().ble = std::move(factory);
}

UsbDriverMgrList::UsbDriverMgrList() = default;

UsbDriverMgrList::~UsbDriverMgrList()
{
    // Later managers were created last; take them down first.
    while (!m_managers.empty())
        m_managers.pop_back();
}

bool UsbDriverMgrList::Init(bool wirelessOnly)
{
    while (!m_managers.empty())
        m_managers.pop_back();

    if (!wirelessOnly) {
        m_managers.push_back(std::make_unique<WinUsbDriverMgr>());
        m_managers.push_back(std::make_unique<VarnicUsbDriverMgr>());
    }
    ManagerFactory wisplet;
    ManagerFactory ble;
    {
        QMutexLocker lock(&Factories().mutex);
        wisplet = Factories().wisplet;
        ble = Factories().ble;
    }
    for (const ManagerFactory& factory : {wisplet, ble}) {
        if (!factory)
            continue;
        if (std::unique_ptr<UsbDriverMgr> manager = factory())
            m_managers.push_back(std::move(manager));
    }
    return true;
}

bool UsbDriverMgrList::Enumerate(UsbDriverEventHandler* handler)
{
    for (const std::unique_ptr<UsbDriverMgr>& manager : m_managers)
        manager->Enumerate(handler);
    return true;
}

bool UsbDriverMgrList::CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    for (const std::unique_ptr<UsbDriverMgr>& manager : m_managers)
        manager->CloseDrivers(handler, driver);
    return true;
}

bool UsbDriverMgrList::ReleaseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    for (const std::unique_ptr<UsbDriverMgr>& manager : m_managers)
        manager->ReleaseDrivers(handler, driver);
    return true;
}

bool UsbDriverMgrList::ListDrivers(std::vector<UsbDriver*>& out, int productId)
{
    out.clear();
    for (const std::unique_ptr<UsbDriverMgr>& manager : m_managers)
        manager->ListDrivers(out, productId);
    return true;
}

UsbDriver* UsbDriverMgrList::OpenByName(UsbDriverEventHandler* handler, const QString& name)
{
    for (const std::unique_ptr<UsbDriverMgr>& manager : m_managers) {
        if (UsbDriver* driver = manager->OpenByName(handler, name))
            return driver;
    }
    return nullptr;
}
