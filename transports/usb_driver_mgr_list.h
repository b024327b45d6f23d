// The process-wide, ordered list of USB driver managers that every device search and every
// arrival goes through: direct USB (generic driver, maker's kernel driver), then the two
// tunnelled transports (wireless serial link, Bluetooth LE).
#pragma once

#include "transports/usb_driver.h"

#include <functional>
#include <memory>
#include <vector>

class UsbDriverMgrList {
public:
    using ManagerFactory = std::function<std::unique_ptr<UsbDriverMgr>()>;

    // The program's list, empty until Init.
    static UsbDriverMgrList& Instance();

    // The tunnelled managers live in libraries above this one, which register how to create
    // them at start-up; an empty factory takes a registration back. Init creates only what is
    // registered.
    static void RegisterWispletUsbDriverMgr(ManagerFactory factory);
    static void RegisterBleUsbDriverMgr(ManagerFactory factory);

    // Tests make lists of their own; the program uses Instance().
    UsbDriverMgrList();
    ~UsbDriverMgrList();
    UsbDriverMgrList(const UsbDriverMgrList&) = delete;
    UsbDriverMgrList& operator=(const UsbDriverMgrList&) = delete;

    // Destroys the managers held (their drivers go unreported) and creates them anew: the
    // direct-USB managers unless wirelessOnly, then the wireless-link and Bluetooth LE ones.
    bool Init(bool wirelessOnly);

    // Each forwards to every manager in order; all answer true.
    bool Enumerate(UsbDriverEventHandler* handler);
    bool CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver);
    bool ReleaseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver);
    // Empties out first.
    bool ListDrivers(std::vector<UsbDriver*>& out, int productId);
    // The first manager that knows the name gives the driver; null when none does.
    UsbDriver* OpenByName(UsbDriverEventHandler* handler, const QString& name);

private:
    std::vector<std::unique_ptr<UsbDriverMgr>> m_managers;
};
