// The firmware manager: device arrival and removal, the choice of the next device to step, and
// the step itself. The device list is read and changed only under the mutex, which is never
// held while an event is raised; records removed while a step runs are deleted after it.
#include "firmware/varnic_firmware_manager.h"

#include "datasheets/datasheet_strings.h"
#include "firmware/firmware_table.h"
#include "firmware/firmware_writers.h"
#include "firmware/older_family_updates.h"
#include "firmware/programmer_writers.h"
#include "firmware/update_steps.h"
#include "foundation/locale_settings.h"
#include "platform/key_state.h"
#include "transports/ble/varnic_ble_driver.h"
#include "transports/usb_driver.h"
#include "transports/usb_driver_mgr_list.h"

#include <QStringList>

namespace {

// Owned by this file: the first Instance call creates the manager and DestroyInstance deletes it.
VarnicFirmwareManager* g_firmwareManager = nullptr;

// Being a local static, the services are built on first use, so they are ready even if another
// file's static initialiser asks for them.
FirmwareServices& ManagerDefaultServices()
{
    static FirmwareServices services;
    return services;
}

// AddDevice turns away a USB driver reporting this transport kind unless a BLE driver comes with
// it.
constexpr int kManagerTunnelledTransport = 2;

} // namespace

VarnicFirmwareManager* VarnicFirmwareManager::Instance()
{
    // The defaults are copied into the manager here, so SetDefaultServices must be called earlier
    // to affect this instance.
    if (!g_firmwareManager)
        g_firmwareManager = new VarnicFirmwareManager(ManagerDefaultServices());
    return g_firmwareManager;
}

// Lets a caller ask without creating the manager, which Instance would do.
bool VarnicFirmwareManager::HasInstance()
{
    return g_firmwareManager != nullptr;
}

void VarnicFirmwareManager::DestroyInstance()
{
    delete g_firmwareManager;
    // Cleared so that a later Instance call builds a new manager instead of returning the deleted
    // one.
    g_firmwareManager = nullptr;
}

void VarnicFirmwareManager::SetDefaultServices(const FirmwareServices& services)
{
    ManagerDefaultServices() = services;
}

VarnicFirmwareManager::VarnicFirmwareManager(const FirmwareServices& services)
    : m_services(services)
{
    // Only this manager's copy of the services is filled in. The shared defaults keep their null,
    // so they never point at an object that dies with this manager.
    if (!m_services.writers) {
        m_ownWriters = std::make_unique<ProgrammerFirmwareWriters>();
        m_services.writers = m_ownWriters.get();
    }
    if (!m_services.procedures) {
        m_ownProcedures = std::make_unique<OlderFamilyProcedures>();
        m_services.procedures = m_ownProcedures.get();
    }
    // Needs m_services in place, because both the table and the firmware folder are looked up
    // through it.
    ReadRequiredVersions();
    Reset();
}

VarnicFirmwareManager::~VarnicFirmwareManager()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A record sits in one of the two lists at a time, since discarding moves it from m_devices to
    // m_discarded, so nothing is deleted twice.
    qDeleteAll(m_devices);
    m_devices.clear();
    qDeleteAll(m_discarded);
    m_discarded.clear();
}

void VarnicFirmwareManager::ReadRequiredVersions()
{
    Table().ReadRequiredVersions(FirmwareFolder());
}

// Clears only the pending close and the busy mark; the device records stay as they are.
void VarnicFirmwareManager::Reset()
{
    m_driverToClose = nullptr;
    m_busy = false;
}

void VarnicFirmwareManager::SetModuleFollowUps(bool firmware, bool settings)
{
    m_moduleFirmwareFollowUp = firmware;
    m_moduleSettingsFollowUp = settings;
}

FirmwareTable& VarnicFirmwareManager::Table() const
{
    return m_services.table ? *m_services.table : FirmwareTable::Instance();
}

IFirmwareWriters& VarnicFirmwareManager::Writers() const
{
    return *m_services.writers;
}

IFamilyProcedures& VarnicFirmwareManager::Procedures() const
{
    return *m_services.procedures;
}

QString VarnicFirmwareManager::FirmwareFolder() const
{
    // An empty folder counts as not supplied and falls back to the shared datasheet settings. The
    // datasheet folder and the language follow the same rule.
    if (!m_services.firmwareFolder.isEmpty())
        return m_services.firmwareFolder;
    return ZDatasheetStrings::Instance().FirmwareFolder();
}

QString VarnicFirmwareManager::DatasheetFolder() const
{
    if (!m_services.datasheetFolder.isEmpty())
        return m_services.datasheetFolder;
    return ZDatasheetStrings::Instance().DatasheetFolder();
}

QString VarnicFirmwareManager::LanguageAbbreviation() const
{
    if (!m_services.languageAbbreviation.isEmpty())
        return m_services.languageAbbreviation;
    return ZLocaleSettings::Instance().GetLanguageAbbreviation();
}

QString VarnicFirmwareManager::Translate(const QString& key) const
{
    if (m_services.translate)
        return m_services.translate(key);
    return ZDatasheetStrings::Instance().InterfaceStringForTag(key);
}

void VarnicFirmwareManager::Sleep(int milliseconds) const
{
    UpdateSteps::Sleep(m_services.sleep, milliseconds);
}

void VarnicFirmwareManager::RaiseUpgradeRequest(VarnicFirmwareUpgradeRequestEventArgs& request)
{
    UpgradeRequest.Raise(request);
}

void VarnicFirmwareManager::RaiseUpgradeStatus(VarnicFirmwareUpgradeStatusEventArgs& status)
{
    UpgradeStatus.Raise(status);
}

QString VarnicFirmwareManager::BleName(VarnicBLEDriver* driver) const
{
    // Null is answered here, so neither the replacement function nor the driver call below has to
    // deal with it.
    if (!driver)
        return QString();
    return m_services.bleName ? m_services.bleName(driver) : driver->Name();
}

int VarnicFirmwareManager::BleKind(VarnicBLEDriver* driver) const
{
    if (!driver)
        return 0;
    return m_services.bleKind ? m_services.bleKind(driver) : driver->DeviceKind();
}

// For a null driver the result is false and major, minor and text keep whatever the caller had in
// them.
bool VarnicFirmwareManager::BleFirmwareVersion(VarnicBLEDriver* driver, int& major, int& minor,
                                               QString& text) const
{
    if (!driver)
        return false;
    if (m_services.bleFirmwareVersion)
        return m_services.bleFirmwareVersion(driver, major, minor, text);
    return driver->GetFirmwareVersion(major, minor, text);
}

// Serves both USB product ids and BLE device kinds, which share one number range here. An unlisted
// kind still gets a readable name: 300 gives "Interface 0x012c".
QString VarnicFirmwareManager::TypeNameOf(int kind)
{
    static const struct {
        int kind;
        const char* name;
    } names[] = {
        {2, "Tavrel"},
        {3, "Trovix"},
        {5, "Gemmat"},
        {6, "Trovix KVT"},
        {8, "Tindra Mivo"},
        {9, "TindraLink"},
        {10, "Function Generator"},
        {11, "Wisplet2"},
        {12, "Dalen"},
        {13, "TindraLink Air"},
        {14, "Enmor"},
        {32, "Spectrometer"},
        {33, "Polarimeter"},
        {256, "Usb To Serial"},
        {257, "Brevo"},
        {1024, "Wisplet3"},
        {1025, "Wireless Temperature"},
        {1026, "Wireless pH"},
        {1027, "Wireless Pressure"},
        {1028, "Wireless Force"},
        {1029, "Rolvex"},
    };
    for (const auto& entry : names) {
        if (entry.kind == kind)
            return QLatin1String(entry.name);
    }
    return QString::asprintf("Interface 0x%04x", kind);
}

// False means the arrival was refused; true means it was handled, even if no record was kept. The
// mutex is held throughout, device reads included, and is not recursive, so nothing called from
// here may use a method that locks it.
bool VarnicFirmwareManager::AddDevice(UsbDriver* usbDriver, VarnicBLEDriver* bleDriver)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!usbDriver && !bleDriver)
        return false;
    // The check above guarantees that usbDriver is set when bleDriver is null.
    if (!bleDriver && usbDriver->TransportKind() == kManagerTunnelledTransport)
        return false;

    // The keys are sampled afresh at each accepted arrival: Ctrl together with F6 or U. Only a new
    // record receives the result; a reused one keeps the setting it had.
    m_forceUpdate = Platform::IsKeyHeld(Qt::Key_Control) &&
                    (Platform::IsKeyHeld(Qt::Key_F6) || Platform::IsKeyHeld(Qt::Key_U));
    const quint32 uniqueId = usbDriver ? VarnicFirmwareDevice::ReadUniqueId(usbDriver) : 0;

    // A device returning in the middle of an update gets its old record back, so the update
    // carries on from what that record knows. Resumed makes ProcessNext call Update on it again.
    if (VarnicFirmwareDevice* reused = FindReusable(usbDriver, uniqueId)) {
        // Both drivers are replaced, null included, so no pointer from the earlier connection
        // survives.
        reused->SetUsbDriver(usbDriver);
        reused->SetBleDriver(bleDriver);
        reused->ReadBootState();
        reused->SetState(VarnicFirmwareDevice::Resumed);
        if (bleDriver)
            reused->SetIdentifierText(BleName(bleDriver));
        else if (usbDriver)
            reused->SetIdentifierText(usbDriver->DeviceName());
        return true;
    }

    auto device = std::make_unique<VarnicFirmwareDevice>(this);
    device->SetUsbDriver(usbDriver);
    device->SetBleDriver(bleDriver);
    device->SetForceUpdate(m_forceUpdate);
    // The record is dropped here by its unique_ptr, yet the arrival still counts as handled.
    if (!device->ReadVersions())
        return true;
    // Without an UpgradeRequest handler nobody could answer the request, so the record keeps the
    // state its constructor gave it.
    if (UpgradeRequest.Count() > 0)
        device->SetState(VarnicFirmwareDevice::New);
    if (bleDriver)
        device->SetIdentifierText(BleName(bleDriver));
    // With both drivers present, the USB product id decides the name.
    device->SetTypeName(TypeNameOf(usbDriver ? usbDriver->ProductId() : BleKind(bleDriver)));
    // Ownership passes to the list, whose raw pointers are deleted by DiscardLocked,
    // DeleteDiscarded or the destructor.
    m_devices.append(device.release());
    return true;
}

// The caller must already hold the mutex. The first record in list order that meets either rule
// wins. An arrival over BLE alone has no USB driver and an id of 0, so it matches neither and
// always gets a new record.
VarnicFirmwareDevice* VarnicFirmwareManager::FindReusable(UsbDriver* usbDriver,
                                                          quint32 uniqueId) const
{
    for (VarnicFirmwareDevice* device : m_devices) {
        // The older datalogger comes back as its bare USB controller, whatever its state.
        const QList<FirmwareVersionEntry>& versions = device->Versions();
        if (usbDriver && usbDriver->ProductId() == 0x2131 && !versions.isEmpty() &&
            versions.first().firmwareId == 4)
            return device;
        // Zero means no id is known. Without this test, two unrelated devices lacking an id would
        // compare equal and one would take over the other's update.
        if (device->State() == VarnicFirmwareDevice::Awaited && device->UniqueId() != 0 &&
            device->UniqueId() == uniqueId)
            return device;
    }
    return nullptr;
}

void VarnicFirmwareManager::RemoveDevice(UsbDriver* usbDriver, VarnicBLEDriver* bleDriver)
{
    if (!usbDriver && !bleDriver)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (VarnicFirmwareDevice* device : m_devices) {
        const bool bound = (usbDriver && device->GetUsbDriver() == usbDriver) ||
                           (bleDriver && device->GetBleDriver() == bleDriver);
        if (!bound)
            continue;
        // Both drivers are dropped even if only one matched. An Awaited or Resumed record then
        // stays listed without a driver, because its device is expected back and AddDevice must be
        // able to find it.
        device->SetUsbDriver(nullptr);
        device->SetBleDriver(nullptr);
        const int state = device->State();
        if (state != VarnicFirmwareDevice::Awaited && state != VarnicFirmwareDevice::Resumed) {
            DiscardLocked(device);
            // Leaving at once matters: DiscardLocked has changed the list this loop walks, and the
            // record may be gone.
            return;
        }
    }
}

// The caller holds the mutex. While a step runs, ProcessNext may still be using this record
// through a plain pointer, so deletion is put off until the step ends.
void VarnicFirmwareManager::DiscardLocked(VarnicFirmwareDevice* device)
{
    m_devices.removeOne(device);
    if (m_busy)
        m_discarded.append(device);
    else
        delete device;
}

void VarnicFirmwareManager::DeleteDiscarded()
{
    QList<VarnicFirmwareDevice*> discarded;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap empties the shared list under the lock and lets the destructors run outside it.
        discarded.swap(m_discarded);
    }
    qDeleteAll(discarded);
}

// Compares the pointer without following it, so it may be asked about a record that has already
// been removed.
bool VarnicFirmwareManager::Contains(const VarnicFirmwareDevice* device) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.contains(const_cast<VarnicFirmwareDevice*>(device));
}

// Two passes: a record with an update under way or waiting beats an Idle one wherever it stands,
// so Idle followed by Awaited returns the Awaited one. Within the first pass list order decides. A
// Done record is never returned.
VarnicFirmwareDevice* VarnicFirmwareManager::NextPending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (VarnicFirmwareDevice* device : m_devices) {
        const int state = device->State();
        if (state == VarnicFirmwareDevice::New || state == VarnicFirmwareDevice::Resumed ||
            state == VarnicFirmwareDevice::Awaited)
            return device;
    }
    for (VarnicFirmwareDevice* device : m_devices) {
        if (device->State() == VarnicFirmwareDevice::Idle)
            return device;
    }
    return nullptr;
}

// Carries one device one step further. A typical update runs New, Update returns false, Awaited;
// RemoveDevice keeps the record, AddDevice matches its unique id and sets Resumed; the next call
// runs Update again, and true leads to Done.
void VarnicFirmwareManager::ProcessNext(UsbDriverEventHandler* handler)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An event handler or a device call may lead back here during a step; such a call does
        // nothing. The same flag makes DiscardLocked postpone deletions.
        if (m_busy)
            return;
        m_busy = true;
    }

    VarnicFirmwareDevice* device = NextPending();
    // A New record goes straight to Update without this status event.
    if (device && device->State() != VarnicFirmwareDevice::New) {
        VarnicFirmwareUpgradeStatusEventArgs status = device->NewStatus();
        status.percent = -1;
        // Only an update whose device is still away can be given up here. One that is back on
        // the bus (in its boot loader, or between its steps) is taken to its end, unless its
        // procedure looks for the cancel itself: forgotten there, it would stay in its boot
        // loader until it was plugged in again. The window is told which, so that it can say so.
        status.cancellable = device->CancelHonoured();
        UpgradeStatus.Raise(status);
        // The state is read again because it may have changed while the handlers ran. A cancel in
        // another state is not acted on here.
        if (status.cancel && device->State() == VarnicFirmwareDevice::Awaited) {
            VarnicFirmwareUpgradeStatusEventArgs ended = device->NewStatus();
            ended.done = true;
            ended.failed = true;
            ended.cancelled = true;
            // A pass before the restart may have written a part already.
            ended.written = device->Written();
            UpgradeStatus.Raise(ended);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A handler may have removed it already; then it waits in the discarded list.
                if (m_devices.removeOne(device))
                    m_discarded.append(device);
            }
            // Skips the update below. The record itself lives on in the discarded list until the
            // end of this call.
            device = nullptr;
        }
    }

    // A handler may have removed the device during the event. Its memory is still valid, but its
    // drivers are gone, so it must not be updated.
    if (device && Contains(device)) {
        const int state = device->State();
        if (state == VarnicFirmwareDevice::New || state == VarnicFirmwareDevice::Resumed) {
            if (!device->Update())
                device->SetState(VarnicFirmwareDevice::Awaited);
            else if (device->State() == VarnicFirmwareDevice::New ||
                     device->State() == VarnicFirmwareDevice::Resumed)
                device->SetState(VarnicFirmwareDevice::Done);
        }
    }

    // Taken and cleared in one locked step, so a request is carried out once. The closing runs
    // unlocked but still marked busy, so records removed because of it are kept until
    // DeleteDiscarded.
    UsbDriver* toClose = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        toClose = m_driverToClose;
        m_driverToClose = nullptr;
    }
    if (toClose) {
        if (m_services.closeDriver)
            m_services.closeDriver(handler, toClose);
        else
            UsbDriverMgrList::Instance().CloseDrivers(handler, toClose);
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
    }
    // Comes last, when nothing in this call uses a record any more.
    DeleteDiscarded();
}

// True for a device whose record awaits its return, or for one found in boot mode. The second test
// uses a temporary record that never enters the list.
bool VarnicFirmwareManager::IsDeviceInUpdate(UsbDriver* usbDriver)
{
    const quint32 uniqueId = usbDriver ? VarnicFirmwareDevice::ReadUniqueId(usbDriver) : 0;
    if (uniqueId != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // qAsConst keeps the loop from detaching the list, which would copy it while a caller
        // still holds a result of Devices.
        for (VarnicFirmwareDevice* device : qAsConst(m_devices)) {
            if (device->State() == VarnicFirmwareDevice::Awaited &&
                device->UniqueId() == uniqueId)
                return true;
        }
    }
    VarnicFirmwareDevice probe(this);
    probe.SetUsbDriver(usbDriver);
    probe.ReadBootState();
    return probe.BootMode();
}

VarnicFirmwareDevice* VarnicFirmwareManager::FindDeviceByUsbDriver(UsbDriver* driver)
{
    // Records whose device is away hold a null driver, so a search for null would wrongly find one
    // of them.
    if (!driver)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (VarnicFirmwareDevice* device : qAsConst(m_devices)) {
        if (device->GetUsbDriver() == driver)
            return device;
    }
    return nullptr;
}

VarnicFirmwareDevice* VarnicFirmwareManager::FindDeviceByBleDriver(VarnicBLEDriver* driver)
{
    if (!driver)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (VarnicFirmwareDevice* device : qAsConst(m_devices)) {
        if (device->GetBleDriver() == driver)
            return device;
    }
    return nullptr;
}

IFirmwareRecord* VarnicFirmwareManager::FindByUsbDriver(UsbDriver* driver)
{
    return FindDeviceByUsbDriver(driver);
}

IFirmwareRecord* VarnicFirmwareManager::FindByBleDriver(VarnicBLEDriver* driver)
{
    return FindDeviceByBleDriver(driver);
}

// The list is a copy, but its pointers are the manager's own records: callers must not delete
// them, and they stay valid only until the record is discarded.
QList<VarnicFirmwareDevice*> VarnicFirmwareManager::Devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}
