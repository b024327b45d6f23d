// The device record: binding drivers, reading the firmware versions of each device family,
// boot-loader state, the unique id that recognises a restarted device, and progress.
#include "firmware/varnic_firmware_device.h"

#include "backends/pelmor_device.h"
#include "firmware/family_procedures.h"
#include "firmware/firmware_table.h"
#include "firmware/image/firmware_image.h"
#include "platform/clock.h"
#include "transports/usb_driver.h"

#include <QDebug>
#include <QStringList>
#include <QtEndian>

#include <atomic>

namespace {

constexpr int kRecordTunnelledTransport = 2;
constexpr int kRecordUsbBridgeId = 31;

std::atomic<quint32> g_uniqueIdCounter{0};

bool IsWirelessKind(int kind)
{
    return kind >= 1024 && kind <= 1279;
}

// The unique id, read or written through one of the device's memory requests.
bool RecordReadId(PelmorDevice& device, quint32 address, quint32& value,
                  bool (PelmorDevice::*read)(quint32, void*, int, int*))
{
    quint8 bytes[4] = {};
    int got = 0;
    if (!(device.*read)(address, bytes, 4, &got) || got != 4)
        return false;
    value = qFromLittleEndian<quint32>(bytes);
    return true;
}

bool RecordWriteId(PelmorDevice& device, quint32 address, quint32 value,
                   bool (PelmorDevice::*write)(quint32, const void*, int))
{
    quint8 bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    return (device.*write)(address, bytes, 4);
}

// Where a product keeps its unique id.
enum class IdPlace { None, Memory, Storage, ConfigEeprom, ServiceCommand };

struct IdLocation {
    IdPlace write = IdPlace::None;
    IdPlace read = IdPlace::None;
    quint32 address = 0;
    quint32 readAddress = 0;
};

// The place by product, hardware revision, status major version and mode letter.
IdLocation RecordIdLocation(int product, int revision, int major, char mode)
{
    IdLocation at;
    auto memory = [&at](quint32 address) {
        at.write = at.read = IdPlace::Memory;
        at.address = at.readAddress = address;
    };
    switch (product) {
    case 2:
    case 256:
        if (mode == 'F' || mode == 'B')
            memory(0x40001F00);
        break;
    case 3:
        at.write = at.read = IdPlace::Storage;
        at.address = at.readAddress = 0xFFFC;
        break;
    case 5:
        at.write = at.read = IdPlace::ConfigEeprom;
        at.address = at.readAddress = 0x3FFF0;
        break;
    case 6:
        memory(0x20FF8000);
        break;
    case 32:
        if (revision == 2) {
            memory(0x20005FF0);
            break;
        }
        [[fallthrough]];
    case 13:
    case 15:
    case 16:
    case 33:
        at.write = IdPlace::ServiceCommand;
        at.read = IdPlace::Memory;
        at.readAddress = 0x40008010;
        break;
    case 10:
    case 11:
        memory(0x7FD00000);
        break;
    case 9:
        if (major == 1) {
            memory(0x7FD00000);
        } else if (major == 2) {
            at.write = IdPlace::ServiceCommand;
            at.read = IdPlace::Memory;
            at.readAddress = 0x40008010;
        }
        break;
    default:
        if (IsWirelessKind(product) || product == 0xFFFF)
            memory(0x100001FC);
        break;
    }
    return at;
}

// Products whose id place depends on the status.
bool RecordIdNeedsStatus(int product)
{
    return product == 2 || product == 256 || product == 9;
}

const char* const kRecordMonths[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                     "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

} // namespace

VarnicFirmwareDevice::VarnicFirmwareDevice(IFirmwareRecordServices* services) : m_services(services)
{
}

VarnicFirmwareDevice::~VarnicFirmwareDevice() = default;

void VarnicFirmwareDevice::SetUsbDriver(UsbDriver* driver)
{
    m_usbDriver = driver;
    if (driver)
        m_kind = driver->ProductId();
}

void VarnicFirmwareDevice::SetBleDriver(VarnicBLEDriver* driver)
{
    m_bleDriver = driver;
    if (driver) {
        m_deviceName = m_services->BleName(driver);
        m_kind = m_services->BleKind(driver);
    }
}

void VarnicFirmwareDevice::SetEntryDeviceVersion(int index, int major, int minor)
{
    if (index < 0 || index >= m_versions.size())
        return;
    m_versions[index].deviceVersion = {major, minor, 0, 0};
}

void VarnicFirmwareDevice::SetProgressRange(int start, int end)
{
    m_progressStart = start;
    m_progressEnd = end;
}

QString VarnicFirmwareDevice::ExtractBuildDate(const QString& text)
{
    for (const char* month : kRecordMonths) {
        const int at = text.indexOf(QLatin1String(month));
        if (at >= 0)
            return text.mid(at);
    }
    return QString();
}

bool VarnicFirmwareDevice::ReadUsbStatus(PelmorDevice& device, quint8& major, quint8& minor,
                                         QByteArray& text)
{
    if (!device.ReadStatus(major, minor, &text))
        return false;
    m_modeLetter = text.isEmpty() ? 0 : text[0];
    return true;
}

bool VarnicFirmwareDevice::ReadUsbStatus(PelmorDevice& device, quint8& major)
{
    quint8 minor = 0;
    QByteArray text;
    return ReadUsbStatus(device, major, minor, text);
}

bool VarnicFirmwareDevice::ReadBoundStatus(quint8& major)
{
    PelmorDevice device;
    device.SetDriver(m_usbDriver);
    return ReadUsbStatus(device, major);
}

void VarnicFirmwareDevice::AddEntry(FirmwareVersionEntry entry, int firmwareId)
{
    entry.firmwareId = firmwareId;
    m_versions.append(entry);
}

FirmwareVersionEntry* VarnicFirmwareDevice::EntryWithId(int firmwareId)
{
    for (FirmwareVersionEntry& entry : m_versions) {
        if (entry.firmwareId == firmwareId)
            return &entry;
    }
    return nullptr;
}

bool VarnicFirmwareDevice::ReadVersions()
{
    m_versions.clear();
    if (!m_usbDriver && !m_bleDriver)
        return false;
    PelmorDevice device;
    device.SetDriver(m_usbDriver);
    const int vendor = m_usbDriver ? m_usbDriver->VendorId() : 0;
    const int product = m_usbDriver ? m_usbDriver->ProductId() : 0;
    const bool makerDevice = m_usbDriver && vendor == MakerVendorId && product != 257;
    m_versionsProduct = product;

    FirmwareVersionEntry working;
    quint8 major = 0;
    if (makerDevice && !ReadWorkingVersion(device, working, major))
        return false;
    const char mode = m_modeLetter;

    if (m_bleDriver && !AddWirelessEntries(working, mode))
        return false;

    if (m_usbDriver && vendor == BareControllerVendorId) {
        AddEntry(FirmwareVersionEntry(), 4);
        AddEntry(FirmwareVersionEntry(), 6);
    }

    if (makerDevice)
        AddInterfaceEntries(device, product, working, major, mode);

    m_tunnelled = m_usbDriver && m_usbDriver->TransportKind() == kRecordTunnelledTransport;
    FillFromTable();
    return true;
}

bool VarnicFirmwareDevice::ReadWorkingVersion(PelmorDevice& device, FirmwareVersionEntry& working,
                                              quint8& major)
{
    quint8 minor = 0;
    QByteArray text;
    if (!ReadUsbStatus(device, major, minor, text))
        return false;
    working.deviceVersion = {major, minor, 0, 0};
    working.versionText = ExtractBuildDate(QString::fromLatin1(text));
    working.hardwareRevision = device.ReadHardwareRevision();
    return true;
}

bool VarnicFirmwareDevice::AddWirelessEntries(const FirmwareVersionEntry& working, char mode)
{
    int bleMajor = 0;
    int bleMinor = 0;
    QString bleText;
    const bool answered =
        m_services->BleFirmwareVersion(m_bleDriver, bleMajor, bleMinor, bleText) ||
        m_services->BleFirmwareVersion(m_bleDriver, bleMajor, bleMinor, bleText);
    if (!answered && !m_usbDriver)
        return false;
    FirmwareVersionEntry sensor;
    if (answered) {
        sensor.deviceVersion = {bleMajor, bleMinor, 0, 0};
        sensor.versionText = bleText;
    }
    AddEntry(sensor, m_services->BleKind(m_bleDriver));
    if (m_usbDriver) {
        AddEntry(working, kRecordUsbBridgeId);
        m_bootMode = mode == 'B';
    }
    return true;
}

void VarnicFirmwareDevice::AddInterfaceEntries(PelmorDevice& device, int product,
                                               const FirmwareVersionEntry& working, quint8 major,
                                               char mode)
{
    const bool boot = mode == 'B';
    switch (product) {
    case 0xFFFF:
        AddEntry(working, kRecordUsbBridgeId);
        m_bootMode = boot;
        break;
    case 2:
        AddTavrelEntries(device, working, major, boot);
        break;
    case 3: {
        AddEntry(working, 4);
        FirmwareVersionEntry logic = working;
        const FirmwareTableEntry* row = m_services->Table().Find(6);
        logic.deviceVersion = TableVersion(row ? row->requiredVersion : 0);
        logic.versionText.clear();
        AddEntry(logic, 6);
        break;
    }
    case 5:
        AddEntry(working, 7);
        break;
    case 6:
        AddHandheldEntries(device, working, mode);
        break;
    case 9:
        AddEntry(working,
                 CompareVersionText(working.deviceVersion, QStringLiteral("2.0")) < 0 ? 11 : 25);
        m_bootMode = boot;
        break;
    case 10:
        AddEntry(working, 18);
        m_bootMode = boot;
        break;
    case 11:
        AddEntry(working, 20);
        m_bootMode = boot;
        break;
    case 12:
        AddEntry(working, 22);
        break;
    case 13:
        AddEntry(working, 10);
        m_bootMode = boot;
        break;
    case 14:
        AddEntry(working, 28);
        break;
    case 15:
        AddEntry(working, 34);
        m_bootMode = boot;
        break;
    case 16:
        AddEntry(working, 37);
        m_bootMode = boot;
        break;
    case 32:
        AddSpectrometerEntries(device, working, boot);
        break;
    case 33:
        AddEntry(working, 27);
        m_bootMode = boot;
        break;
    case 256:
        AddEntry(working, major < 2 ? 0 : 9);
        m_bootMode = major >= 2 && boot;
        break;
    default:
        break;
    }
}

void VarnicFirmwareDevice::AddTavrelEntries(PelmorDevice& device,
                                            const FirmwareVersionEntry& working, quint8 major,
                                            bool boot)
{
    AddEntry(working, major < 2 ? 1 : 8);
    m_bootMode = major >= 2 && boot;
    if (CompareVersionText(working.deviceVersion, QStringLiteral("1.9")) > 0 &&
        CompareVersionText(working.deviceVersion, QStringLiteral("2.0")) < 0) {
        quint16 cpld = 0;
        device.ReadCpldVersion(0, cpld);
        FirmwareVersionEntry logic = working;
        logic.deviceVersion = {1, cpld, 0, 0};
        logic.versionText.clear();
        AddEntry(logic, 3);
    }
}

void VarnicFirmwareDevice::AddHandheldEntries(PelmorDevice& device,
                                              const FirmwareVersionEntry& working, char mode)
{
    quint32 components[3] = {0, 0, 0};
    if (mode == 'G' && !device.ReadVersions(components))
        components[0] = components[1] = components[2] = 0;
    m_bootMode = mode == 'B';
    m_extendedBootMode = mode == 'X';
    for (int i = 0; i < 3; ++i) {
        FirmwareVersionEntry part = working;
        part.deviceVersion = {int(components[i] >> 16), int(components[i] & 0xFFFF), 0, 0};
        if (i > 0)
            part.versionText.clear();
        AddEntry(part, 14 + i);
    }
    FirmwareVersionEntry sheets = working;
    sheets.versionText.clear();
    sheets.deviceVersion = {0, 0, 0, 0};
    if (!m_bootMode && !m_extendedBootMode) {
        // Read access to an existing file of the handheld.
        const quint16 handle = device.OpenFile(
            QStringLiteral("\\\\__flash\\datasheets\\datasheet.lang"), 0x80000000u, 1, 3);
        if (handle != 0) {
            device.CloseFile(handle);
            sheets.deviceVersion = {1, 0, 0, 0};
        }
    }
    AddEntry(sheets, 17);
}

void VarnicFirmwareDevice::AddSpectrometerEntries(PelmorDevice& device,
                                                  const FirmwareVersionEntry& working, bool boot)
{
    AddEntry(working, working.hardwareRevision == 2 ? 29 : 26);
    m_bootMode = boot;
    if (working.hardwareRevision != 2)
        return;
    FirmwareVersionEntry bridge = working;
    quint8 bridgeMajor = 0;
    quint8 bridgeMinor = 0;
    QByteArray bridgeText;
    if (device.ReadStatusOf(1, bridgeMajor, bridgeMinor, &bridgeText)) {
        bridge.deviceVersion = {bridgeMajor, bridgeMinor, 0, 0};
        bridge.versionText = ExtractBuildDate(QString::fromLatin1(bridgeText));
    } else {
        bridge.deviceVersion = {0, 0, 0, 0};
        bridge.versionText.clear();
    }
    bridge.hardwareRevision = 1;
    AddEntry(bridge, 30);
}

void VarnicFirmwareDevice::FillFromTable()
{
    for (FirmwareVersionEntry& entry : m_versions) {
        const FirmwareTableEntry* row = m_services->Table().Find(entry.firmwareId);
        if (!row)
            continue;
        entry.imageFile = row->imageFile;
        entry.displayName = m_services->Translate(row->displayKey);
        entry.requiredVersion = TableVersion(row->requiredVersion);
        entry.acceptFromVersion = TableVersion(row->acceptFromVersion);
    }
}

bool VarnicFirmwareDevice::ReadBootState()
{
    if (!m_usbDriver)
        return false;
    const int vendor = m_usbDriver->VendorId();
    const int product = m_usbDriver->ProductId();
    if (vendor == BareControllerVendorId) {
        m_bootMode = true;
        return true;
    }
    if (vendor != MakerVendorId || product == 257)
        return true;
    quint8 major = 0;
    if (!ReadBoundStatus(major))
        return false;
    const bool boot = m_modeLetter == 'B';
    switch (product) {
    case 2:
    case 256:
        m_bootMode = major >= 2 && boot;
        break;
    case 3:
        m_bootMode = false;
        break;
    case 6:
        m_bootMode = boot;
        m_extendedBootMode = m_modeLetter == 'X';
        break;
    case 9:
    case 10:
    case 11:
    case 13:
    case 15:
    case 16:
    case 32:
    case 33:
    case 0xFFFF:
        m_bootMode = boot;
        break;
    default:
        if (IsWirelessKind(product))
            m_bootMode = boot;
        break;
    }
    return true;
}

bool VarnicFirmwareDevice::WriteUniqueId()
{
    const quint32 counter = g_uniqueIdCounter.fetch_add(1) & 0xFF;
    m_uniqueId = quint32(quint64(Platform::TickCountMs()) * 256 + counter);
    if (!m_usbDriver)
        return false;
    PelmorDevice device;
    device.SetDriver(m_usbDriver);
    return WriteUniqueIdTo(device, m_usbDriver->ProductId(), m_uniqueId);
}

bool VarnicFirmwareDevice::WriteUniqueIdTo(PelmorDevice& device, int product, quint32 id)
{
    int major = 0;
    if (RecordIdNeedsStatus(product)) {
        quint8 statusMajor = 0;
        if (!ReadUsbStatus(device, statusMajor))
            return false;
        major = statusMajor;
    }
    const int revision = m_versions.isEmpty() ? 0 : m_versions.first().hardwareRevision;
    const IdLocation at = RecordIdLocation(product, revision, major, m_modeLetter);
    switch (at.write) {
    case IdPlace::Memory:
        return RecordWriteId(device, at.address, id, &PelmorDevice::WriteMemory);
    case IdPlace::ConfigEeprom:
        return RecordWriteId(device, at.address, id, &PelmorDevice::WriteConfigEeprom);
    case IdPlace::Storage: {
        // A device that already holds an id keeps it across updates.
        quint32 held = 0;
        if (!RecordReadId(device, at.address, held, &PelmorDevice::ReadStorage4) || held == 0)
            return false;
        if (held != 0xFFFFFFFFu) {
            m_uniqueId = held;
            return true;
        }
        return RecordWriteId(device, at.address, id, &PelmorDevice::WriteStorage5);
    }
    case IdPlace::ServiceCommand: {
        quint8 block[16] = {};
        qToLittleEndian<quint32>(id, block);
        return device.WriteUniqueIdBlock(block, sizeof block);
    }
    case IdPlace::None:
        break;
    }
    return false;
}

quint32 VarnicFirmwareDevice::ReadUniqueId(UsbDriver* driver)
{
    if (!driver)
        return 0;
    PelmorDevice device;
    device.SetDriver(driver);
    const int product = driver->ProductId();
    int major = 0;
    char mode = 0;
    if (RecordIdNeedsStatus(product)) {
        quint8 statusMajor = 0;
        quint8 minor = 0;
        QByteArray text;
        if (!device.ReadStatus(statusMajor, minor, &text))
            return 0;
        major = statusMajor;
        mode = text.isEmpty() ? 0 : text[0];
    }
    const int revision = product == 32 ? device.ReadHardwareRevision() : 0;
    const IdLocation at = RecordIdLocation(product, revision, major, mode);
    quint32 id = 0;
    bool ok = false;
    switch (at.read) {
    case IdPlace::Memory:
        ok = RecordReadId(device, at.readAddress, id, &PelmorDevice::ReadMemory);
        break;
    case IdPlace::Storage:
        ok = RecordReadId(device, at.readAddress, id, &PelmorDevice::ReadStorage4);
        break;
    case IdPlace::ConfigEeprom:
        ok = RecordReadId(device, at.readAddress, id, &PelmorDevice::ReadConfigEeprom);
        break;
    case IdPlace::ServiceCommand:
    case IdPlace::None:
        break;
    }
    return ok ? id : 0;
}

VarnicFirmwareUpgradeStatusEventArgs VarnicFirmwareDevice::NewStatus() const
{
    VarnicFirmwareUpgradeStatusEventArgs status;
    status.deviceName = m_deviceName;
    status.kind = m_kind;
    status.firmwareName = m_firmwareName;
    status.firmwareId = m_firmwareId;
    return status;
}

void VarnicFirmwareDevice::RaiseStatus(int percent, bool cancellable)
{
    VarnicFirmwareUpgradeStatusEventArgs status = NewStatus();
    status.percent = percent;
    status.cancellable = cancellable;
    status.cancelAfterWrite = !cancellable && m_cancelAfterWrite;
    m_services->RaiseUpgradeStatus(status);
    if (status.cancel)
        m_cancelRequested = true;
}

void VarnicFirmwareDevice::PollCancel()
{
    if (m_inCancelPoint)
        RaiseStatus(-1, true);
}

void VarnicFirmwareDevice::RaiseProgress(int percent)
{
    m_progress = percent * (m_progressEnd - m_progressStart) / 100 + m_progressStart;
    // A step reports progress as it writes: only one that looks for a cancel may be given one.
    RaiseStatus(m_progress, m_inCancelPoint);
}

bool VarnicFirmwareDevice::CancelHonoured() const
{
    if (m_state == Awaited || m_state == New || m_inCancelPoint)
        return true;
    if (m_state != Resumed || m_versions.isEmpty())
        return false;
    const int kind = m_usbDriver ? m_usbDriver->ProductId() : m_kind;
    return ProcedureOf(kind, m_versions.first().hardwareRevision) == Procedure::OwnFamily &&
           m_services->Procedures().HonoursCancel(*this, kind);
}

void VarnicFirmwareDevice::Finish(bool failed)
{
    if (m_state == New || m_state == Awaited || m_state == Resumed)
        m_state = failed ? Failed : Done;
    // The window closes on the firmware it was writing, not on a bare heading.
    VarnicFirmwareUpgradeStatusEventArgs status = NewStatus();
    status.percent = 100;
    status.done = true;
    status.failed = failed;
    status.cancelled = failed && m_endingCancelled;
    if (failed && !status.cancelled)
        status.reason = m_failureReason;
    if (status.cancelled) {
        status.written = m_written;
        status.partlyWritten = m_partlyWritten;
    }
    m_failureReason.clear();
    m_endingCancelled = false;
    m_written.clear();
    m_partlyWritten.clear();
    m_images.clear();
    m_services->RaiseUpgradeStatus(status);
}

void VarnicFirmwareDevice::NoteWritten()
{
    if (!m_firmwareName.isEmpty() && !m_written.contains(m_firmwareName))
        m_written.append(m_firmwareName);
}

void VarnicFirmwareDevice::FinishCancelled(bool partly)
{
    qDebug().noquote() << "Firmware update of" << m_typeName << "cancelled";
    if (partly) {
        qDebug().noquote() << "Left partly written:" << m_firmwareName;
        m_partlyWritten = m_firmwareName;
    }
    m_endingCancelled = true;
    Finish(true);
}

void VarnicFirmwareDevice::SetCurrentFirmware(int firmwareId)
{
    m_firmwareId = firmwareId;
    m_firmwareName.clear();
    if (const FirmwareTableEntry* row = m_services->Table().Find(firmwareId))
        m_firmwareName = m_services->Translate(row->displayKey);
}

QString VarnicFirmwareDevice::GetVersionText() const
{
    QStringList lines;
    for (const FirmwareVersionEntry& entry : m_versions) {
        const QString major = QString::number(entry.deviceVersion[0]);
        const QString minor = QString::number(entry.deviceVersion[1]);
        if (!entry.versionText.isEmpty())
            lines.append(m_services->Translate(QStringLiteral("FWVersionFormat"))
                             .arg(entry.displayName, major, minor, entry.versionText));
        else
            lines.append(m_services->Translate(QStringLiteral("FWVersionFormatNoDate"))
                             .arg(entry.displayName, major, minor));
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (m_bootMode)
        text += QLatin1Char('\n') + m_services->Translate(QStringLiteral("BootMode"));
    return text;
}

bool VarnicFirmwareDevice::EntryNeedsUpdate(const FirmwareVersionEntry& entry) const
{
    if (CompareVersions(entry.requiredVersion, entry.deviceVersion) <= 0)
        return false;
    const bool accepts = entry.acceptFromVersion != FirmwareVersion4{} &&
                         CompareVersions(entry.deviceVersion, entry.acceptFromVersion) >= 0;
    return !accepts;
}
