// The installed hardware collaborators and their defaults.
#include "hardware/services/hardware_services.h"

#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "transports/usb_driver_mgr_list.h"

namespace {

ZHardwareServices& Installed()
{
    static ZHardwareServices services;
    return services;
}

} // namespace

const ZHardwareServices& HardwareServices()
{
    return Installed();
}

void SetHardwareServices(const ZHardwareServices& services)
{
    Installed() = services;
}

UsbDriverMgrList& HardwareUsbManagers()
{
    UsbDriverMgrList* list = Installed().usbManagers;
    return list ? *list : UsbDriverMgrList::Instance();
}

ZDatasheetCatalog& HardwareCatalog()
{
    ZDatasheetCatalog* catalog = Installed().catalog;
    return catalog ? *catalog : ZDatasheetCatalog::Instance();
}

ZDatasheetStrings& HardwareStrings()
{
    ZDatasheetStrings* strings = Installed().strings;
    return strings ? *strings : ZDatasheetStrings::Instance();
}

IVarnicFirmwareManager* HardwareFirmwareManager()
{
    const auto& provider = Installed().firmwareManager;
    return provider ? provider() : nullptr;
}

ZHardwareServicesScope::ZHardwareServicesScope(const ZHardwareServices& services)
    : m_previous(Installed())
{
    Installed() = services;
}

ZHardwareServicesScope::~ZHardwareServicesScope()
{
    Installed() = m_previous;
}
