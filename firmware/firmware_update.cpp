// The update dispatcher and the procedures of the devices that restart into a boot loader and
// are written in two or three passes. Each pass starts from the top and picks its step from the
// record's flags. Before anything is erased or written the image has been read whole and the
// device still answers as the record holds; a write that fails after that leaves the device in
// its boot loader, where it is offered again (as a mandatory update) when it is plugged in.
#include "firmware/firmware_table.h"
#include "firmware/firmware_writers.h"
#include "firmware/image/firmware_image.h"
#include "firmware/varnic_firmware_device.h"
#include "firmware/varnic_firmware_manager.h"

#include "backends/pelmor_device.h"
#include "transports/usb_driver.h"

#include <QDebug>

namespace {

constexpr int kUpdateDirectTransport = 1;
constexpr int kUpdateModuleFirmwareId = 24;

bool UpdateIsWireless(int kind)
{
    return kind >= 1024 && kind <= 1279;
}

void LogStaysInBootLoader()
{
    qDebug().noquote()
        << "The device stays in its boot loader and will be offered the update again";
}

} // namespace

bool VarnicFirmwareDevice::Update()
{
    if ((!m_usbDriver && !m_bleDriver) || m_versions.isEmpty())
        return true;
    bool needed = m_forceUpdate;
    for (const FirmwareVersionEntry& entry : qAsConst(m_versions)) {
        if (EntryNeedsUpdate(entry) || m_bootMode)
            needed = true;
    }
    const int kind = m_usbDriver ? m_usbDriver->ProductId() : m_manager->BleKind(m_bleDriver);
    const FirmwareVersionEntry& first = m_versions.first();
    const int revision = first.hardwareRevision;
    if (!m_forceUpdate && (m_manager->UpdatesSuspended() || m_state == Declined || !needed))
        return true;

    // The older datalogger's 1.x firmware is updated without asking unless its logic needs it.
    const bool quiet =
        kind == 2 && first.deviceVersion[0] == 1 && !m_forceUpdate &&
        (m_versions.size() == 1 ||
         CompareVersions(m_versions[1].requiredVersion, m_versions[1].deviceVersion) <= 0);
    if (m_state != New || quiet) {
        RaiseStatus(m_progress);
    } else {
        VarnicFirmwareUpgradeRequestEventArgs request;
        request.entries = m_versions;
        request.tunnelled = m_tunnelled;
        request.kind = kind;
        request.mandatory = m_forceUpdate || m_bootMode;
        if (m_bleDriver)
            request.name = m_manager->BleName(m_bleDriver);
        m_manager->UpgradeRequest.Raise(request);
        // A tunnelled driver cannot carry the update.
        const bool direct = !m_usbDriver || m_usbDriver->TransportKind() == kUpdateDirectTransport;
        if (!request.accepted || !direct) {
            m_state = Declined;
            return true;
        }
        m_cancelRequested = false;
        RaiseStatus(0);
    }
    return RunProcedure(kind, revision);
}

bool VarnicFirmwareDevice::RunProcedure(int kind, int revision)
{
    switch (kind) {
    case 2:
    case 3:
    case 0x2131:
    case 5:
    case 6:
    case 12:
    case 14:
        return m_manager->Writers().UpdateFamily(*this, kind);
    case 9:
        return UpdateTindraLink();
    case 10:
    case 11:
    case 256:
        return UpdateViaBootLoader();
    case 13:
    case 15:
    case 16:
    case 33:
        return UpdateFlashRows();
    case 32:
        return revision == 2 ? UpdateSpectrometer2() : UpdateFlashRows();
    default:
        if (UpdateIsWireless(kind) && m_bleDriver)
            return UpdateWirelessSensor();
        return true;
    }
}

bool VarnicFirmwareDevice::ReadEntryImage(const FirmwareVersionEntry& entry, FirmwareImage& image,
                                          quint32 base, quint32 size, quint8 fill)
{
    const QString path = m_manager->FirmwareFolder() + entry.imageFile;
    if (!entry.imageFile.isEmpty() && image.ReadImage(path, base, size, fill) &&
        !image.Data().isEmpty())
        return true;
    qDebug() << "Failed to find firmware " << entry.imageFile;
    Finish(true);
    return false;
}

bool VarnicFirmwareDevice::DeviceStillMatches(bool expectBoot)
{
    if (!m_usbDriver)
        return m_bleDriver != nullptr;
    if (m_usbDriver->ProductId() != m_versionsProduct)
        return false;
    if (m_usbDriver->VendorId() != MakerVendorId)
        return true;
    quint8 major = 0;
    if (!ReadBoundStatus(major) || (expectBoot && m_modeLetter != 'B'))
        return false;
    const int revision = m_versions.isEmpty() ? 1 : m_versions.first().hardwareRevision;
    PelmorDevice device;
    device.SetDriver(m_usbDriver);
    return revision == 0 || device.ReadHardwareRevision() == revision;
}

bool VarnicFirmwareDevice::WriteImage(int kind, const FirmwareImage& image, bool expectBoot,
                                      int restartMode, bool forceBoot)
{
    if (!DeviceStillMatches(expectBoot)) {
        qDebug().noquote() << "The device no longer answers as" << m_typeName
                           << "in the expected mode; nothing was written";
        return false;
    }
    IFirmwareWriters::WriteRequest request;
    request.kind = IFirmwareWriters::Write(kind);
    request.usbDriver = m_usbDriver;
    request.bleDriver = m_bleDriver;
    request.image = &image;
    request.restartMode = restartMode;
    request.forceBoot = forceBoot;
    request.progress = [this](int percent) { RaiseProgress(percent); };
    request.sleep = [this](int milliseconds) { m_manager->Sleep(milliseconds); };
    if (m_manager->Writers().WriteImage(request))
        return true;
    if (m_usbDriver && expectBoot)
        LogStaysInBootLoader();
    return false;
}

void VarnicFirmwareDevice::FailWrite(const FirmwareVersionEntry& entry, const char* separator)
{
    qDebug() << "Failed to write firmware " << entry.imageFile << separator;
    Finish(true);
}

bool VarnicFirmwareDevice::StoreUniqueIdOrFail()
{
    if (WriteUniqueId())
        return true;
    qDebug() << "Failed to write unique ID to " << m_typeName;
    Finish(true);
    return false;
}

bool VarnicFirmwareDevice::RestartInMode(int mode)
{
    PelmorDevice device;
    device.SetDriver(m_usbDriver);
    return device.RestartInMode(mode);
}

bool VarnicFirmwareDevice::UpdateViaBootLoader()
{
    const FirmwareVersionEntry entry = m_versions.first();
    SetCurrentFirmware(entry.firmwareId);
    if (m_bootMode) {
        FirmwareImage image;
        if (!ReadEntryImage(entry, image, 0x3000, 0x20000, 0xFF))
            return true;
        if (WriteImage(int(IFirmwareWriters::Write::InterfaceFlash), image, true))
            Finish(false);
        else
            FailWrite(entry, "to device");
        return true;
    }
    if (!StoreUniqueIdOrFail())
        return true;
    RestartInMode(0);
    return false;
}

bool VarnicFirmwareDevice::UpdateFlashRows()
{
    const FirmwareVersionEntry entry = m_versions.first();
    SetCurrentFirmware(entry.firmwareId);
    if (!StoreUniqueIdOrFail())
        return true;
    if (m_bootMode) {
        FirmwareImage image;
        if (!ReadEntryImage(entry, image, 0x6000, 0x20000, 0xFF))
            return true;
        if (!WriteImage(int(IFirmwareWriters::Write::FlashRows), image, true)) {
            FailWrite(entry, "to device");
            return true;
        }
        if (m_manager->ModuleFirmwareFollowUp() || m_manager->ModuleSettingsFollowUp()) {
            m_pendingFollowUp = true;
            return false;
        }
        Finish(false);
        return true;
    }
    if (m_pendingFollowUp) {
        if (m_manager->ModuleFirmwareFollowUp()) {
            SetCurrentFirmware(kUpdateModuleFirmwareId);
            Finish(!UpdateModuleFirmware(QStringLiteral("TindraLinkAirBluetooth.dfu")));
        } else if (m_manager->ModuleSettingsFollowUp()) {
            Finish(!WriteModuleSettings(QStringLiteral("TindraLink Air %05d")));
        }
        return true;
    }
    RestartInMode(0);
    return false;
}

bool VarnicFirmwareDevice::UpdateModuleFirmware(const QString& file)
{
    qDebug().noquote() << "Updating Bluetooth module firmware...\r\n";
    return m_manager->Writers().UpdateModuleFirmware(*this, m_manager->FirmwareFolder() + file);
}

bool VarnicFirmwareDevice::WriteModuleSettings(const QString& nameFormat)
{
    qDebug().noquote() << "Updating Bluetooth module settings...\r\n";
    return m_manager->Writers().WriteModuleSettings(*this, nameFormat);
}

bool VarnicFirmwareDevice::UpdateSpectrometer2()
{
    const FirmwareVersionEntry entry = m_versions.first();
    SetCurrentFirmware(entry.firmwareId);
    if (!StoreUniqueIdOrFail())
        return true;
    m_manager->SetModuleFollowUps(true, false);
    if (m_bootMode) {
        FirmwareImage image;
        if (!ReadEntryImage(entry, image, 0x6000, 0x20000, 0xFF))
            return true;
        if (!WriteImage(int(IFirmwareWriters::Write::MarkedFlash), image, true,
                        entry.hardwareRevision)) {
            FailWrite(entry, "to device");
            return true;
        }
        if (m_manager->ModuleFirmwareFollowUp()) {
            m_pendingFollowUp = true;
            return false;
        }
        Finish(false);
        return true;
    }
    if (m_pendingFollowUp) {
        if (m_versions.size() < 2) {
            qDebug() << "Failed to define BleBridge firmware " << entry.imageFile;
            Finish(true);
            return true;
        }
        const FirmwareVersionEntry bridge = m_versions[1];
        SetCurrentFirmware(bridge.firmwareId);
        FirmwareImage image;
        if (!image.ReadImage(m_manager->FirmwareFolder() + bridge.imageFile, 0, 0xB0000, 0xFF) ||
            image.Data().isEmpty()) {
            qDebug() << "Failed to find BleBridge firmware " << bridge.imageFile;
            Finish(true);
            return true;
        }
        if (WriteImage(int(IFirmwareWriters::Write::Cc26xxModule), image, false)) {
            Finish(false);
        } else {
            qDebug() << "Failed to write BleBridge firmware " << bridge.imageFile << "to device";
            Finish(true);
        }
        return true;
    }
    RestartInMode(0);
    return false;
}

bool VarnicFirmwareDevice::UpdateTindraLink()
{
    const int id = m_versions.isEmpty() ? 0 : m_versions.first().firmwareId;
    if (id == 11)
        return UpdateViaBootLoader();
    if (id == 25)
        return UpdateFlashRows();
    qDebug().noquote() << "Failed due to invalid TindraLink type";
    Finish(true);
    return true;
}

bool VarnicFirmwareDevice::UpdateWirelessSensor()
{
    const FirmwareVersionEntry sensor = m_versions.first();
    if (!m_usbDriver) {
        SetCurrentFirmware(sensor.firmwareId);
        FirmwareImage image;
        if (!ReadEntryImage(sensor, image, 0, 0x20000, 0xFF))
            return true;
        if (WriteImage(int(IFirmwareWriters::Write::BleModule), image, false))
            Finish(false);
        else
            FailWrite(sensor, " to device");
        return true;
    }

    if (!m_bootMode && !m_bridgeStepDone) {
        if (!StoreUniqueIdOrFail())
            return true;
        RestartInMode(0);
        return false;
    }
    if (m_bootMode && !m_bridgeStepDone) {
        if (!StoreUniqueIdOrFail())
            return true;
        if (m_versions.size() < 2) {
            qDebug().noquote() << "No USBBridge firmware specified for this device";
            Finish(true);
            return true;
        }
        SetProgressRange(0, 10);
        const FirmwareVersionEntry bridge = m_versions[1];
        SetCurrentFirmware(bridge.firmwareId);
        FirmwareImage image;
        if (!ReadEntryImage(bridge, image, 0x2000, 0x6000, 0xFF))
            return true;
        if (!WriteImage(int(IFirmwareWriters::Write::UsbBridge), image, true)) {
            FailWrite(bridge, "to device");
            return true;
        }
        m_bridgeStepDone = true;
        return false;
    }
    if (!m_bootMode && m_bridgeStepDone) {
        if (CompareVersions(sensor.requiredVersion, sensor.deviceVersion) > 0 || m_forceUpdate) {
            SetProgressRange(10, 100);
            SetCurrentFirmware(sensor.firmwareId);
            FirmwareImage image;
            if (!ReadEntryImage(sensor, image, 0, 0x20000, 0xFF))
                return true;
            if (!WriteImage(int(IFirmwareWriters::Write::Cc26xxModule), image, false, 0,
                            m_kind == 1029)) {
                FailWrite(sensor, " to device");
                return true;
            }
            m_manager->SetDriverToClose(m_usbDriver);
        }
        m_bridgeStepDone = false;
        Finish(false);
        return true;
    }
    qDebug().noquote() << "Unexpected event while updating UsbBridge firmware";
    Finish(true);
    return true;
}
