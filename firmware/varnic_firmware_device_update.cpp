// The update dispatcher and the procedures of the devices that restart into a boot loader and
// are written in two or three passes. Each pass starts from the top and picks its step from the
// record's flags. Every image the update writes is read and checked before the update is offered
// and kept for the later passes, so a missing or damaged file never sends a device into its boot
// loader; before anything is erased or written the device still answers as the record holds. A
// write that fails after that leaves the device in its boot loader, where it is offered again
// (as a mandatory update) when it is plugged in.
#include "firmware/family_procedures.h"
#include "firmware/firmware_table.h"
#include "firmware/firmware_writers.h"
#include "firmware/image/firmware_image.h"
#include "firmware/varnic_firmware_device.h"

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

QString UpdateQuoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A module step reaches the module through the record's interface; its progress is the
// record's and its waits are the update's.
IFirmwareWriters::ModuleRequest UpdateModuleRequest(VarnicFirmwareDevice& record)
{
    IFirmwareWriters::ModuleRequest request;
    request.usbDriver = record.GetUsbDriver();
    request.progress = [&record](int percent) { record.RaiseProgress(percent); };
    const IFirmwareRecordServices* services = &record.Services();
    request.sleep = [services](int milliseconds) { services->Sleep(milliseconds); };
    return request;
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
    const int kind = m_usbDriver ? m_usbDriver->ProductId() : m_services->BleKind(m_bleDriver);
    const FirmwareVersionEntry& first = m_versions.first();
    const int revision = first.hardwareRevision;
    if (!m_forceUpdate && (m_services->UpdatesSuspended() || m_state == Declined || !needed))
        return true;
    // An update whose images cannot be used is not offered, and the device is left as it is.
    // (A tunnelled driver cannot carry an update at all: that one is declined below.)
    const bool direct = !m_usbDriver || m_usbDriver->TransportKind() == kUpdateDirectTransport;
    if (m_state == New && direct && !PrepareImages(kind, revision)) {
        Finish(true);
        return true;
    }

    // The progress window names the firmware from its first status on, also while the device
    // is away restarting; each step names the image it writes as it comes to it.
    if (m_state == New)
        SetCurrentFirmware(first.firmwareId);

    // The older datalogger's 1.x firmware is updated without asking unless its logic needs it.
    const bool quiet =
        kind == 2 && first.deviceVersion[0] == 1 && !m_forceUpdate &&
        (m_versions.size() == 1 ||
         CompareVersions(m_versions[1].requiredVersion, m_versions[1].deviceVersion) <= 0);
    if (m_state != New || quiet) {
        RaiseStatus(m_progress, CancelHonoured());
    } else {
        VarnicFirmwareUpgradeRequestEventArgs request;
        request.entries = m_versions;
        request.tunnelled = m_tunnelled;
        request.kind = kind;
        request.mandatory = m_forceUpdate || m_bootMode;
        if (m_bleDriver)
            request.name = m_services->BleName(m_bleDriver);
        m_services->RaiseUpgradeRequest(request);
        ClaimFollowUps();
        if (!request.accepted || !direct) {
            m_state = Declined;
            return true;
        }
        m_cancelRequested = false;
        RaiseStatus(0, CancelHonoured());
    }
    if (m_state == New)
        ClaimFollowUps();
    return RunProcedure(kind, revision);
}

void VarnicFirmwareDevice::ClaimFollowUps()
{
    if (m_services->ModuleFirmwareFollowUp() || m_services->ModuleSettingsFollowUp()) {
        m_moduleFirmwareFollowUp = m_services->ModuleFirmwareFollowUp();
        m_moduleSettingsFollowUp = m_services->ModuleSettingsFollowUp();
    }
    m_services->SetModuleFollowUps(false, false);
}

void VarnicFirmwareDevice::FailWith(const QString& logLine, const QString& reason)
{
    qDebug().noquote() << logLine;
    m_failureReason = reason;
    Finish(true);
}

bool VarnicFirmwareDevice::HoldImage(const FirmwareVersionEntry& entry, quint32 base,
                                     quint32 size, quint8 fill)
{
    if (m_images.count(entry.imageFile))
        return true;
    const QString folder = m_services->FirmwareFolder();
    auto image = std::make_unique<FirmwareImage>();
    if (entry.imageFile.isEmpty() || !image->ReadImage(folder + entry.imageFile, base, size, fill)) {
        if (image->Error() == FirmwareImage::FileMissing || entry.imageFile.isEmpty()) {
            qDebug() << "Failed to find firmware " << entry.imageFile << "in" << folder;
            m_failureReason = QStringLiteral("The firmware file %1 was not found in the folder %2.")
                                  .arg(UpdateQuoted(entry.imageFile), UpdateQuoted(folder));
        } else {
            qDebug() << "Firmware image damaged " << entry.imageFile << "in" << folder
                     << image->ErrorText();
            m_failureReason = QStringLiteral("The firmware file %1 in the folder %2 is damaged: %3.")
                                  .arg(UpdateQuoted(entry.imageFile), UpdateQuoted(folder),
                                       image->ErrorText());
        }
        return false;
    }
    if (image->Data().isEmpty()) {
        qDebug() << "Firmware image holds nothing for this device " << entry.imageFile << "in"
                 << folder;
        m_failureReason =
            QStringLiteral("The firmware file %1 in the folder %2 holds no image for this device.")
                .arg(UpdateQuoted(entry.imageFile), UpdateQuoted(folder));
        return false;
    }
    m_images[entry.imageFile] = std::move(image);
    return true;
}

const FirmwareImage* VarnicFirmwareDevice::EntryImage(const FirmwareVersionEntry& entry,
                                                      quint32 base, quint32 size, quint8 fill)
{
    if (!HoldImage(entry, base, size, fill)) {
        Finish(true);
        return nullptr;
    }
    return m_images[entry.imageFile].get();
}

VarnicFirmwareDevice::Procedure VarnicFirmwareDevice::ProcedureOf(int kind, int revision) const
{
    switch (kind) {
    case 2:
    case 3:
    case 0x2131:
    case 5:
    case 6:
    case 12:
    case 14:
        return Procedure::OwnFamily;
    case 9: {
        // The TindraLink's procedure follows the firmware it reports.
        const int id = m_versions.isEmpty() ? 0 : m_versions.first().firmwareId;
        if (id == 11)
            return Procedure::BootLoader;
        if (id == 25)
            return Procedure::FlashRows;
        return Procedure::UnknownTindraLink;
    }
    case 10:
    case 11:
    case 256:
        return Procedure::BootLoader;
    case 13:
    case 15:
    case 16:
    case 33:
        return Procedure::FlashRows;
    case 32:
        return revision == 2 ? Procedure::Spectrometer2 : Procedure::FlashRows;
    default:
        return UpdateIsWireless(kind) && m_bleDriver ? Procedure::WirelessSensor
                                                     : Procedure::None;
    }
}

bool VarnicFirmwareDevice::PrepareImages(int kind, int revision)
{
    const FirmwareVersionEntry& first = m_versions.first();
    switch (ProcedureOf(kind, revision)) {
    case Procedure::OwnFamily:
        return m_services->Procedures().CheckFamilyImages(*this, kind);
    case Procedure::BootLoader:
        return HoldImage(first, 0x3000, 0x20000, 0xFF);
    case Procedure::FlashRows:
        return HoldImage(first, 0x6000, 0x20000, 0xFF);
    case Procedure::Spectrometer2:
        if (m_versions.size() < 2) {
            qDebug() << "Failed to define BleBridge firmware " << first.imageFile;
            m_failureReason = QStringLiteral("No Bluetooth bridge firmware is defined for %1.")
                                  .arg(UpdateQuoted(first.imageFile));
            return false;
        }
        return HoldImage(first, 0x6000, 0x20000, 0xFF) &&
               HoldImage(m_versions[1], 0, 0xB0000, 0xFF);
    case Procedure::WirelessSensor:
        return HoldWirelessImages();
    case Procedure::UnknownTindraLink:
    case Procedure::None:
        break;
    }
    return true;
}

bool VarnicFirmwareDevice::HoldWirelessImages()
{
    const FirmwareVersionEntry& first = m_versions.first();
    if (!m_usbDriver)
        return HoldImage(first, 0, 0x20000, 0xFF);
    if (m_versions.size() < 2) {
        qDebug().noquote() << "No USBBridge firmware specified for this device";
        m_failureReason = QStringLiteral("No USB bridge firmware is defined for this device.");
        return false;
    }
    if (!HoldImage(m_versions[1], 0x2000, 0x6000, 0xFF))
        return false;
    if (CompareVersions(first.requiredVersion, first.deviceVersion) > 0 || m_forceUpdate)
        return HoldImage(first, 0, 0x20000, 0xFF);
    return true;
}

bool VarnicFirmwareDevice::RunProcedure(int kind, int revision)
{
    switch (ProcedureOf(kind, revision)) {
    case Procedure::OwnFamily:
        return m_services->Procedures().UpdateFamily(*this, kind);
    case Procedure::BootLoader:
        return UpdateViaBootLoader();
    case Procedure::FlashRows:
        return UpdateFlashRows();
    case Procedure::Spectrometer2:
        return UpdateSpectrometer2();
    case Procedure::WirelessSensor:
        return UpdateWirelessSensor();
    case Procedure::UnknownTindraLink:
        FailWith(QStringLiteral("Failed due to invalid TindraLink type"),
                 QStringLiteral("The TindraLink reports firmware that cannot be updated."));
        return true;
    case Procedure::None:
        break;
    }
    return true;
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
    request.sleep = [this](int milliseconds) { m_services->Sleep(milliseconds); };
    if (m_services->Writers().WriteImage(request)) {
        NoteWritten();
        return true;
    }
    if (m_usbDriver && expectBoot)
        LogStaysInBootLoader();
    return false;
}

void VarnicFirmwareDevice::FailWrite(const FirmwareVersionEntry& entry, const char* separator)
{
    qDebug() << "Failed to write firmware " << entry.imageFile << separator;
    m_failureReason = QStringLiteral("Writing %1 to the %2 failed.")
                          .arg(UpdateQuoted(entry.imageFile), m_typeName);
    Finish(true);
}

bool VarnicFirmwareDevice::StoreUniqueIdOrFail()
{
    if (WriteUniqueId())
        return true;
    qDebug() << "Failed to write unique ID to " << m_typeName;
    m_failureReason = QStringLiteral("The %1 did not take the mark that finds it again after "
                                     "its restart.")
                          .arg(m_typeName);
    Finish(true);
    return false;
}

bool VarnicFirmwareDevice::RestartOrFail(int mode)
{
    PelmorDevice device;
    device.SetDriver(m_usbDriver);
    if (device.RestartInMode(mode))
        return true;
    // Nothing would bring it back to finish the update: waiting for it would never end.
    FailWith(QStringLiteral("Failed to restart %1 in mode %2").arg(m_typeName).arg(mode),
             QStringLiteral("The %1 did not restart for its update.").arg(m_typeName));
    return false;
}

bool VarnicFirmwareDevice::UpdateViaBootLoader()
{
    const FirmwareVersionEntry entry = m_versions.first();
    SetCurrentFirmware(entry.firmwareId);
    if (m_bootMode) {
        const FirmwareImage* image = EntryImage(entry, 0x3000, 0x20000, 0xFF);
        if (!image)
            return true;
        if (WriteImage(int(IFirmwareWriters::Write::InterfaceFlash), *image, true))
            Finish(false);
        else
            FailWrite(entry, "to device");
        return true;
    }
    if (!StoreUniqueIdOrFail())
        return true;
    return !RestartOrFail(0);
}

bool VarnicFirmwareDevice::UpdateFlashRows()
{
    const FirmwareVersionEntry entry = m_versions.first();
    SetCurrentFirmware(entry.firmwareId);
    if (!StoreUniqueIdOrFail())
        return true;
    if (m_bootMode) {
        const FirmwareImage* image = EntryImage(entry, 0x6000, 0x20000, 0xFF);
        if (!image)
            return true;
        if (!WriteImage(int(IFirmwareWriters::Write::FlashRows), *image, true)) {
            FailWrite(entry, "to device");
            return true;
        }
        if (m_moduleFirmwareFollowUp || m_moduleSettingsFollowUp) {
            m_pendingFollowUp = true;
            return false;
        }
        Finish(false);
        return true;
    }
    if (m_pendingFollowUp) {
        if (m_moduleFirmwareFollowUp) {
            SetCurrentFirmware(kUpdateModuleFirmwareId);
            const bool ok = UpdateModuleFirmware(QStringLiteral("TindraLinkAirBluetooth.dfu"));
            if (!ok)
                m_failureReason = QStringLiteral("The Bluetooth module of the %1 was not updated.")
                                      .arg(m_typeName);
            Finish(!ok);
        } else if (m_moduleSettingsFollowUp) {
            const bool ok = WriteModuleSettings(QStringLiteral("TindraLink Air %05d"));
            if (!ok)
                m_failureReason =
                    QStringLiteral("The Bluetooth module settings of the %1 were not written.")
                        .arg(m_typeName);
            Finish(!ok);
        }
        return true;
    }
    return !RestartOrFail(0);
}

bool VarnicFirmwareDevice::UpdateModuleFirmware(const QString& file)
{
    qDebug().noquote() << "Updating Bluetooth module firmware...\r\n";
    return m_services->Writers().UpdateModuleFirmware(UpdateModuleRequest(*this),
                                                     m_services->FirmwareFolder() + file);
}

bool VarnicFirmwareDevice::WriteModuleSettings(const QString& nameFormat)
{
    qDebug().noquote() << "Updating Bluetooth module settings...\r\n";
    return m_services->Writers().WriteModuleSettings(UpdateModuleRequest(*this), nameFormat);
}

bool VarnicFirmwareDevice::UpdateSpectrometer2()
{
    const FirmwareVersionEntry entry = m_versions.first();
    SetCurrentFirmware(entry.firmwareId);
    if (!StoreUniqueIdOrFail())
        return true;
    // Its bridge module follows its main flash; the step belongs to this update alone.
    m_moduleFirmwareFollowUp = true;
    m_moduleSettingsFollowUp = false;
    if (m_bootMode) {
        const FirmwareImage* image = EntryImage(entry, 0x6000, 0x20000, 0xFF);
        if (!image)
            return true;
        if (!WriteImage(int(IFirmwareWriters::Write::MarkedFlash), *image, true,
                        entry.hardwareRevision)) {
            FailWrite(entry, "to device");
            return true;
        }
        if (m_moduleFirmwareFollowUp) {
            m_pendingFollowUp = true;
            return false;
        }
        Finish(false);
        return true;
    }
    if (m_pendingFollowUp) {
        if (m_versions.size() < 2) {
            qDebug() << "Failed to define BleBridge firmware " << entry.imageFile;
            m_failureReason = QStringLiteral("No Bluetooth bridge firmware is defined for %1.")
                                  .arg(UpdateQuoted(entry.imageFile));
            Finish(true);
            return true;
        }
        const FirmwareVersionEntry bridge = m_versions[1];
        SetCurrentFirmware(bridge.firmwareId);
        const FirmwareImage* image = EntryImage(bridge, 0, 0xB0000, 0xFF);
        if (!image)
            return true;
        if (WriteImage(int(IFirmwareWriters::Write::Cc26xxModule), *image, false)) {
            Finish(false);
        } else {
            qDebug() << "Failed to write BleBridge firmware " << bridge.imageFile << "to device";
            m_failureReason = QStringLiteral("Writing %1 to the Bluetooth bridge failed.")
                                  .arg(UpdateQuoted(bridge.imageFile));
            Finish(true);
        }
        return true;
    }
    return !RestartOrFail(0);
}

bool VarnicFirmwareDevice::UpdateWirelessSensor()
{
    const FirmwareVersionEntry sensor = m_versions.first();
    if (!m_usbDriver) {
        SetCurrentFirmware(sensor.firmwareId);
        const FirmwareImage* image = EntryImage(sensor, 0, 0x20000, 0xFF);
        if (!image)
            return true;
        if (WriteImage(int(IFirmwareWriters::Write::BleModule), *image, false))
            Finish(false);
        else
            FailWrite(sensor, " to device");
        return true;
    }

    if (!m_bootMode && !m_bridgeStepDone) {
        if (!StoreUniqueIdOrFail())
            return true;
        return !RestartOrFail(0);
    }
    if (m_bootMode && !m_bridgeStepDone) {
        if (!StoreUniqueIdOrFail())
            return true;
        if (m_versions.size() < 2) {
            FailWith(QStringLiteral("No USBBridge firmware specified for this device"),
                     QStringLiteral("No USB bridge firmware is defined for this device."));
            return true;
        }
        SetProgressRange(0, 10);
        const FirmwareVersionEntry bridge = m_versions[1];
        SetCurrentFirmware(bridge.firmwareId);
        const FirmwareImage* image = EntryImage(bridge, 0x2000, 0x6000, 0xFF);
        if (!image)
            return true;
        if (!WriteImage(int(IFirmwareWriters::Write::UsbBridge), *image, true)) {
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
            const FirmwareImage* image = EntryImage(sensor, 0, 0x20000, 0xFF);
            if (!image)
                return true;
            if (!WriteImage(int(IFirmwareWriters::Write::Cc26xxModule), *image, false, 0,
                            m_kind == 1029)) {
                FailWrite(sensor, " to device");
                return true;
            }
            m_services->SetDriverToClose(m_usbDriver);
        }
        m_bridgeStepDone = false;
        Finish(false);
        return true;
    }
    FailWith(QStringLiteral("Unexpected event while updating UsbBridge firmware"),
             QStringLiteral("The device came back in its boot loader after its USB bridge was "
                            "written."));
    return true;
}
