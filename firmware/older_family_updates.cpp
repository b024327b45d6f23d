// The older families' procedures. Every image a pass needs is read and sized before the pass's
// first write, so a missing or oversized file fails the update with the device untouched.
#include "firmware/older_family_updates.h"

#include "backends/dalen_device.h"
#include "backends/pelmor_device.h"
#include "backends/pelmor_protocol.h"
#include "firmware/cjam.h"
#include "firmware/firmware_table.h"
#include "firmware/image/firmware_image.h"
#include "firmware/pelmor_programmer.h"
#include "firmware/progress_relay.h"
#include "firmware/varnic_firmware_device.h"
#include "platform/regular_file.h"
#include "platform/stapl/stapl_player.h"
#include "transports/usb_driver.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kOlderBareControllerProduct = 0x2131;
constexpr int kOlderTrovixLeaveMode = 101;
constexpr int kOlderTrovixReturnMode = 84;
constexpr int kOlderJamScans = 820;

// The handheld's service commands.
constexpr int kOlderKvtRestart = 256;
constexpr int kOlderKvtPowerManagerVersion = 257;
constexpr int kOlderKvtPowerManagerRun = 263;
constexpr int kOlderKvtPowerManagerBoot = 264;

const QString kOlderKvtSheetFolder = QStringLiteral("\\\\__flash\\datasheets");
constexpr int kOlderKvtMaxEntries = 1000;
constexpr int kOlderKvtPiece = 1024;

// A name the handheld does not take from the datasheet folder: the numbered sensor files that
// its own firmware carries.
bool OlderSkipsSheet(const QString& name)
{
    const auto numbered = [&](const QString& prefix) {
        return name.size() >= prefix.size() + 1 &&
               name.startsWith(prefix, Qt::CaseInsensitive) &&
               name.at(prefix.size()).isDigit();
    };
    return numbered(QStringLiteral("sensor")) || numbered(QStringLiteral("QJSensor"));
}

// Whether the older datalogger's main firmware of this entry runs on the newer logic (1.20 on),
// the only one that takes a CPLD file.
bool OlderTrovixNeedsNewLogic(const FirmwareVersionEntry& main)
{
    return main.requiredVersion[0] > 1 || main.requiredVersion[1] >= 20;
}

} // namespace

bool OlderFamilyProcedures::UpdateFamily(VarnicFirmwareDevice& device, int kind)
{
    return OlderFamilyUpdates(device).Run(kind);
}

bool OlderFamilyProcedures::CheckFamilyImages(VarnicFirmwareDevice& device, int kind)
{
    return OlderFamilyUpdates(device).CheckImages(kind);
}

bool OlderFamilyProcedures::HonoursCancel(const VarnicFirmwareDevice& device, int kind) const
{
    // The handheld's boot-loader pass looks for a cancel between its steps.
    return kind == 6 && (device.BootMode() || device.ExtendedBootMode());
}

OlderFamilyUpdates::OlderFamilyUpdates(VarnicFirmwareDevice& record) : m_record(record) {}

bool OlderFamilyUpdates::Run(int kind)
{
    switch (kind) {
    case 2:
        return UpdateTavrel();
    case 3:
    case kOlderBareControllerProduct:
        return UpdateTrovix();
    case 5:
        return UpdateGemmat();
    case 6:
        return UpdateKvt();
    case 12:
    case 14:
        return UpdateDalen();
    default:
        qDebug().noquote() << QStringLiteral("No update procedure for device kind %1").arg(kind);
        m_record.Finish(true);
        return true;
    }
}

QByteArray OlderFamilyUpdates::KvtRestartToBootLoader()
{
    return QByteArray("\x01\x00\x00\x00", 4);
}

QByteArray OlderFamilyUpdates::KvtRestartToFirmware()
{
    return QByteArray(4, '\0');
}

bool OlderFamilyUpdates::Needs(int index) const
{
    const QList<FirmwareVersionEntry> versions = m_record.Versions();
    if (index < 0 || index >= versions.size())
        return false;
    return m_record.ForceUpdate() ||
           CompareVersions(versions[index].requiredVersion, versions[index].deviceVersion) > 0;
}

QString OlderFamilyUpdates::Path(const char* name) const
{
    return m_record.Services().FirmwareFolder() + QLatin1String(name);
}

bool OlderFamilyUpdates::Fail(const char* message)
{
    qDebug().noquote() << message;
    if (m_record.FailureReason().isEmpty())
        m_record.SetFailureReason(QString::fromLatin1(message));
    m_record.Finish(true);
    return true;
}

bool OlderFamilyUpdates::Refuse(const char* message) const
{
    qDebug().noquote() << message;
    if (m_record.FailureReason().isEmpty())
        m_record.SetFailureReason(QString::fromLatin1(message));
    return false;
}

bool OlderFamilyUpdates::Finished()
{
    m_record.Finish(true);
    return true;
}

void OlderFamilyUpdates::BeginStep(int progressFrom, int progressTo, int firmware)
{
    m_record.SetProgressRange(progressFrom, progressTo);
    m_record.SetCurrentFirmware(firmware);
    m_record.RaiseProgress(0);
}

bool OlderFamilyUpdates::BeginKvtStep(int progressFrom, int progressTo, int firmware)
{
    // The step's first status is the last that takes a cancel before its write: one given to
    // it ends the update before the step writes anything.
    BeginStep(progressFrom, progressTo, firmware);
    return FinishIfCancelled();
}

bool OlderFamilyUpdates::FinishIfCancelled()
{
    if (!m_record.CancelRequested())
        return false;
    m_record.FinishCancelled();
    // Not left in the boot loader run from its RAM: back into its application.
    RestartKvt(KvtRestartToFirmware());
    return true;
}

void OlderFamilyUpdates::Sleep(int milliseconds)
{
    m_record.Services().Sleep(milliseconds);
}

bool OlderFamilyUpdates::ReadImage(const char* name, quint32 base, quint32 size,
                                   FirmwareImage& image) const
{
    if (image.ReadImage(Path(name), base, size, 0xFF) && !image.Data().isEmpty())
        return true;
    const QString folder = m_record.Services().FirmwareFolder();
    const QString what = image.Error() == FirmwareImage::NoError
                             ? QStringLiteral("it holds no image for this device")
                             : image.ErrorText();
    m_record.SetFailureReason(QStringLiteral("The firmware file \"%1\" in the folder \"%2\" cannot "
                                             "be used: %3.")
                                  .arg(QLatin1String(name), folder, what));
    return false;
}

struct OlderFamilyUpdates::KvtImages {
    bool powerManager = false;
    bool fpga = false;
    bool main = false;
    FirmwareImage bootLoader;
    FirmwareImage power;
    FirmwareImage fpgaImage;
    FirmwareImage mainImage;
};

bool OlderFamilyUpdates::ReadKvtImages(KvtImages& images, bool bootLoader)
{
    const int entries = m_record.Versions().size();
    const bool forced = m_record.ForceUpdate();
    images.powerManager = (entries > 2 && Needs(2)) || forced;
    images.fpga = (entries > 1 && Needs(1)) || forced;
    images.main = Needs(0) || forced;
    if (bootLoader && !ReadImage("kvtbootx.srec", 0x20000000, 0x20000, images.bootLoader))
        return Refuse("Failed to find KVT extended bootloader firmware.");
    if (images.powerManager && !ReadImage("kvtMsp430.srec", 0x8000, 0x6000, images.power))
        return Refuse("Failed to read MSP430 PwrMgr firmware file.");
    if (images.fpga && !images.fpgaImage.ReadBinary(Path("kvtFpga.rbf"))) {
        m_record.SetFailureReason(QStringLiteral("The firmware file \"kvtFpga.rbf\" cannot be "
                                                 "used: %1.")
                                      .arg(images.fpgaImage.ErrorText()));
        return Refuse("Failed to read FPGA Configuration file.");
    }
    if (images.fpga &&
        (images.fpgaImage.Data().isEmpty() || images.fpgaImage.Data().size() > 0x7FFFF))
        return Refuse("Failed to write the KVT FPGA config to flash.");
    if (images.main && !ReadImage("kvt.srec", 0x10000000, 0x800000, images.mainImage))
        return Refuse("Failed to read the KVT main firmware.");
    if (images.main && images.mainImage.Data().size() > 0x7FFFFF)
        return Refuse("Failed to write the KVT main firmware to flash.");
    return true;
}

bool OlderFamilyUpdates::CheckJam(const char* name) const
{
    CJam jam;
    if (jam.CheckFile(Path(name), {QStringLiteral("PROGRAM"), QStringLiteral("VERIFY")}) == 0)
        return true;
    m_record.SetFailureReason(QStringLiteral("The programming file \"%1\" in the folder \"%2\" "
                                             "cannot be used: %3.")
                                  .arg(QLatin1String(name), m_record.Services().FirmwareFolder(),
                                       jam.LastError()));
    return false;
}

bool OlderFamilyUpdates::ReadTavrelImages(FirmwareImage& loader, FirmwareImage& firmware)
{
    const QList<FirmwareVersionEntry> versions = m_record.Versions();
    const bool cpld = (versions.size() >= 2 && Needs(1)) || m_record.ForceUpdate();
    const bool main = Needs(0);
    if (cpld && !ReadImage("mfgprog.hex", 0, 0x30000, loader))
        return Refuse("Failed to find mfgprog firmware.");
    // The logic's file is played only once the loader runs in the controller's RAM: a damaged
    // one is found before that.
    if (cpld && !CheckJam("usb.jam"))
        return Refuse("Failed to program CPLD.");
    if (main && !ReadImage("Tavrel.hex", 0, 0x30000, firmware))
        return Refuse("Failed to find new Tavrel firmware.");
    // Both run from the controller's 8 KB of RAM: a larger one would fail only after the
    // logic was reprogrammed.
    for (const FirmwareImage* image : {&loader, &firmware}) {
        if (image->Data().size() > 8192) {
            m_record.SetFailureReason(
                QStringLiteral("A Tavrel firmware file is larger than the interface's 8 KB."));
            return Refuse("Failed to write Tavrel firmware to device.");
        }
    }
    return true;
}

bool OlderFamilyUpdates::TrovixCpldMayRun() const
{
    // Whether the logic needs writing is known only from the EEPROM, once the datalogger runs
    // as its bare controller; before that, whether it can: the main firmware needs the newer
    // logic and a version of it is required.
    const QList<FirmwareVersionEntry> versions = m_record.Versions();
    if (m_record.ForceUpdate())
        return true;
    if (versions.size() < 2)
        return false;
    return OlderTrovixNeedsNewLogic(versions.first()) &&
           versions[1].requiredVersion != FirmwareVersion4{};
}

bool OlderFamilyUpdates::ReadTrovixImages(FirmwareImage& boot, FirmwareImage& firmware)
{
    if (!ReadImage("TrovixBoot.hex", 0, 0x30000, boot))
        return Refuse("Failed to find Trovix boot programming firmware.");
    if (TrovixCpldMayRun() && !CheckJam("Hobrin.jam"))
        return Refuse("Failed to program Trovix CPLD.");
    if (Needs(0) && !ReadImage("Trovix.hex", 0, 0x30000, firmware))
        return Refuse("Failed to find Trovix firmware.");
    return true;
}

bool OlderFamilyUpdates::ReadDalenImage(FirmwareImage& image)
{
    const QList<FirmwareVersionEntry> versions = m_record.Versions();
    const QString file = versions.isEmpty() ? QString() : versions.first().imageFile;
    if (file.isEmpty() ||
        !ReadImage(file.toLatin1().constData(), 0, 0x200000, image))
        return Refuse("Failed to get Enmor/Dalen firmware.");
    return true;
}

bool OlderFamilyUpdates::CheckImages(int kind)
{
    bool ok = true;
    switch (kind) {
    case 2: {
        const QList<FirmwareVersionEntry> versions = m_record.Versions();
        if (versions.isEmpty()) {
            ok = false;
            break;
        }
        if (CompareVersions(versions[0].deviceVersion, {2, 0, 0, 0}) >= 0 || m_record.BootMode()) {
            FirmwareImage image;
            ok = ReadImage(versions[0].imageFile.toLatin1().constData(), 0x3000, 0x20000, image);
            break;
        }
        FirmwareImage loader;
        FirmwareImage firmware;
        ok = ReadTavrelImages(loader, firmware);
        break;
    }
    case 3:
    case kOlderBareControllerProduct: {
        FirmwareImage boot;
        FirmwareImage firmware;
        ok = ReadTrovixImages(boot, firmware);
        break;
    }
    case 5: {
        FirmwareImage image;
        ok = ReadImage("Gemmat.s19", 0, 0x30000, image);
        break;
    }
    case 6: {
        // Back from its restart the handheld runs its boot loader, which loads the extended one.
        KvtImages images;
        ok = ReadKvtImages(images, !m_record.ExtendedBootMode());
        break;
    }
    case 12:
    case 14: {
        FirmwareImage image;
        ok = ReadDalenImage(image);
        break;
    }
    default:
        break;
    }
    return ok;
}

bool OlderFamilyUpdates::Write(const FirmwareImage& image,
                               const std::function<bool(PelmorProgrammer&)>& writer,
                               DalenDevice* universal)
{
    PelmorDevice device;
    PelmorProgrammer programmer;
    if (universal) {
        programmer.SetDalenDevice(universal);
    } else {
        device.SetDriver(m_record.GetUsbDriver());
        programmer.SetDevice(&device);
    }
    programmer.SetImage(image);
    programmer.SetSleep([this](int ms) { Sleep(ms); });
    ProgressRelay relay([this](int percent) { m_record.RaiseProgress(percent); });
    programmer.Progress.AddDelegate(&relay, &ProgressRelay::OnProgress);
    // A write runs to its end once begun: its statuses take no cancel, even inside a step that
    // looks for one between its writes. There a cancel given while it ran is taken once it is
    // done, before anything more is written.
    bool written = false;
    {
        VarnicFirmwareDevice::CancelPoint writing(m_record, false);
        written = writer(programmer);
    }
    m_record.PollCancel();
    return written;
}

OlderFamilyUpdates::Played OlderFamilyUpdates::PlayJam(const char* name, const char* action)
{
    PelmorDevice device;
    device.SetDriver(m_record.GetUsbDriver());
    CJam jam;
    jam.SetDeviceRecord(&m_record);
    jam.SetDevice(&device);
    jam.SetExpectedScans(kOlderJamScans);
    jam.SetSleep([this](int ms) { Sleep(ms); });
    const QByteArray path = Path(name).toLocal8Bit();
    const char* const argv[] = {"exe", action, path.constData()};
    Played played;
    {
        // The player looks for the user's cancel as it goes.
        VarnicFirmwareDevice::CancelPoint cancelPoint(m_record);
        played.code = jam.Main(3, argv);
    }
    played.error = jam.LastError();
    played.portFailed = !jam.IsOk();
    played.touched = jam.PortOperations() > 0;
    if (played.code == Stapl::Cancelled)
        played.end = Played::Cancelled;
    else
        played.end = played.code == 0 && !played.portFailed ? Played::Ok : Played::Failed;
    return played;
}

QString OlderFamilyUpdates::PlayFailure(const char* name, const char* action, const char* message,
                                        const Played& played)
{
    // Why it failed: the interface, the player, or the file's own verdict.
    QString why;
    if (played.portFailed) {
        why = QStringLiteral("The interface did not carry out a JTAG request: it refused it or "
                             "its connection was lost.");
    } else if (Stapl::IsPlayerError(played.code)) {
        why = QStringLiteral("The programming file \"%1\" could not be played to its end: %2.")
                  .arg(QLatin1String(name), played.error);
    } else {
        const QString meaning = Stapl::ExitCodeMeaning(played.code);
        why = QStringLiteral("The programming file \"%1\" ended with exit code %2%3.")
                  .arg(QLatin1String(name))
                  .arg(played.code)
                  .arg(meaning.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(meaning));
    }
    // What the logic was left with: PROGRAM erases and writes it; VERIFY runs once it is written.
    QString left;
    if (std::strcmp(action, "-aPROGRAM") != 0)
        left = played.portFailed || Stapl::IsPlayerError(played.code)
                   ? QStringLiteral("The CPLD was programmed, but its verify did not finish: run "
                                    "the update again.")
                   : QStringLiteral("The CPLD was programmed, but does not read back as the file "
                                    "holds: run the update again.");
    else if (played.touched)
        left = QStringLiteral("The CPLD may now be erased or partly programmed: run the update "
                              "again.");
    else
        left = QStringLiteral("The CPLD was left as it was.");
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(message), why, left);
}

bool OlderFamilyUpdates::PlayOrFail(const char* name, const char* action, const char* message)
{
    const Played played = PlayJam(name, action);
    switch (played.end) {
    case Played::Ok:
        return true;
    case Played::Cancelled:
        qDebug().noquote() << message;
        // Stopped in its PROGRAM action the logic is left partly programmed; in VERIFY it was
        // programmed in full before.
        m_record.FinishCancelled(std::strcmp(action, "-aPROGRAM") == 0 && played.touched);
        return false;
    case Played::Failed:
        break;
    }
    const QString reason = PlayFailure(name, action, message, played);
    qDebug().noquote() << reason;
    m_record.SetFailureReason(reason);
    Fail(message);
    return false;
}

// ---- single-port interface ----

bool OlderFamilyUpdates::UpdateTavrel()
{
    const QList<FirmwareVersionEntry> versions = m_record.Versions();
    if (versions.isEmpty())
        return Fail("Failed to find new Tavrel firmware.");
    if (CompareVersions(versions[0].deviceVersion, {2, 0, 0, 0}) >= 0 || m_record.BootMode())
        return m_record.UpdateViaBootLoader();

    const bool cpld = (versions.size() >= 2 && Needs(1)) || m_record.ForceUpdate();
    const bool main = Needs(0);
    FirmwareImage loader;
    FirmwareImage firmware;
    if (!ReadTavrelImages(loader, firmware))
        return Finished();

    if (cpld) {
        m_record.SetCurrentFirmware(3);
        m_record.RaiseProgress(0);
        if (!Write(loader, [](PelmorProgrammer& p) { return p.LoadUsbRam(); }))
            return Fail("Failed to write mfgprog firmware to device.");
        PelmorDevice device;
        device.SetDriver(m_record.GetUsbDriver());
        quint8 major = 0;
        quint8 minor = 0;
        QByteArray text;
        if (!device.ReadStatus(major, minor, &text, 1) || !text.startsWith('M'))
            return Fail("Failed to run Tavrel boot firmware.");
        m_record.SetProgressRange(0, 50);
        if (!PlayOrFail("usb.jam", "-aPROGRAM", "Failed to program CPLD."))
            return true;
        m_record.NoteWritten();
        m_record.SetProgressRange(50, 100);
        if (!PlayOrFail("usb.jam", "-aVERIFY", "Failed to verify CPLD."))
            return true;
    }
    if (!main) {
        m_record.Finish(false);
        return true;
    }
    // After the CPLD the progress window would still name it while the firmware is written:
    // it is told the firmware's name, the bar left where the CPLD's verify ended.
    if (cpld) {
        m_record.SetCurrentFirmware(versions[0].firmwareId);
        m_record.RaiseProgress(100);
    }
    if (!Write(firmware, [](PelmorProgrammer& p) { return p.LoadUsbRam(); }))
        return Fail("Failed to write Tavrel firmware to device.");
    m_record.Finish(false);
    return true;
}

// ---- older datalogger ----

bool OlderFamilyUpdates::UpdateTrovix()
{
    m_record.RaiseProgress(0);
    UsbDriver* usb = m_record.GetUsbDriver();
    PelmorDevice device;
    device.SetDriver(usb);
    const bool bare = usb && usb->ProductId() == kOlderBareControllerProduct;
    // Every failure from here on, as its bare controller, sends it back into its firmware.
    const auto failBack = [&](const char* message) {
        Fail(message);
        device.ServiceRestart(kOlderTrovixReturnMode);
        return true;
    };
    FirmwareImage boot;
    FirmwareImage firmware;
    // Read before it leaves its firmware, so that a missing or damaged file leaves it running.
    if (!ReadTrovixImages(boot, firmware)) {
        Finished();
        if (bare)
            device.ServiceRestart(kOlderTrovixReturnMode);
        return true;
    }
    if (!bare) {
        // It comes back as its bare USB controller, which the manager matches to this record.
        if (!device.ServiceRestart(kOlderTrovixLeaveMode))
            return Fail("Failed to restart the Trovix for its update.");
        return false;
    }
    const bool main = Needs(0);
    if (!Write(boot, [](PelmorProgrammer& p) { return p.LoadUsbRam(); }))
        return failBack("Failed to write Trovix boot programming firmware to device.");

    QList<FirmwareVersionEntry> versions = m_record.Versions();
    if (versions.size() >= 2) {
        // The CPLD's version is kept in the last byte of the configuration EEPROM.
        quint8 stored = 0;
        int got = 0;
        if (device.ReadEepromBytes(0x3FFF, &stored, 1, &got) && got == 1 && stored >= 0xA5 &&
            stored <= 0xAA)
            m_record.SetEntryDeviceVersion(1, 1, 167 - stored);
        versions = m_record.Versions();
    }
    const bool cpld =
        (OlderTrovixNeedsNewLogic(versions.first()) && versions.size() >= 2 &&
         CompareVersions(versions[1].requiredVersion, versions[1].deviceVersion) > 0) ||
        m_record.ForceUpdate();
    if (cpld) {
        BeginStep(0, 40, 6);
        const bool programmed =
            PlayOrFail("Hobrin.jam", "-aPROGRAM", "Failed to program Trovix CPLD.");
        if (programmed)
            m_record.NoteWritten();
        m_record.SetProgressRange(40, 80);
        if (!programmed ||
            !PlayOrFail("Hobrin.jam", "-aVERIFY", "Failed to verify Trovix CPLD.")) {
            device.ServiceRestart(kOlderTrovixReturnMode);
            return true;
        }
    }
    if (main) {
        BeginStep(cpld ? 80 : 0, 100, 4);
        if (!Write(firmware, [](PelmorProgrammer& p) { return p.WriteProgramStorage(); }))
            return failBack("Failed to write Trovix firmware to device.");
    }
    m_record.Finish(false);
    device.ServiceRestart(kOlderTrovixReturnMode);
    return true;
}

// ---- powered multi-port interface ----

bool OlderFamilyUpdates::UpdateGemmat()
{
    FirmwareImage image;
    if (!ReadImage("Gemmat.s19", 0, 0x30000, image))
        return Fail("Failed to get Gemmat firmware.");
    BeginStep(0, 50, 7);
    if (!Write(image, [](PelmorProgrammer& p) { return p.WriteConfigEepromImage(); }))
        return Fail("Failed to write Gemmat firmware to config EEPROM.");
    // The interface copies the image into place on its own meanwhile.
    m_record.SetProgressRange(50, 100);
    for (int round = 0; round < 25; ++round) {
        m_record.RaiseProgress(4 * round);
        Sleep(500);
    }
    m_record.Finish(false);
    return true;
}

// ---- universal interfaces ----

bool OlderFamilyUpdates::UpdateDalen()
{
    const QList<FirmwareVersionEntry> versions = m_record.Versions();
    if (versions.isEmpty())
        return Fail("Failed to get Enmor/Dalen firmware.");
    const FirmwareVersionEntry& entry = versions.first();
    m_record.SetCurrentFirmware(entry.firmwareId);
    m_record.RaiseProgress(0);
    FirmwareImage image;
    if (!ReadDalenImage(image))
        return Finished();

    // The device object is closed when this scope ends, whatever the outcome.
    DalenDevice dalen;
    dalen.SetDriver(m_record.GetUsbDriver());
    const bool written =
        Write(image, [](PelmorProgrammer& p) { return p.WriteFirmwareToDalen(); }, &dalen);
    dalen.SetDriver(nullptr);
    if (!written)
        return Fail("Failed to write Enmor/Dalen firmware to config EEPROM.");
    m_record.RaiseProgress(100);
    Sleep(1000);
    m_record.Finish(false);
    return true;
}

// ---- handheld ----

bool OlderFamilyUpdates::RestartKvt(const QByteArray& target)
{
    PelmorDevice device;
    device.SetDriver(m_record.GetUsbDriver());
    return device.SendHandheldCommand(kOlderKvtRestart, 0, target.constData(), target.size());
}

bool OlderFamilyUpdates::UpdateKvt()
{
    if (m_record.BootMode() || m_record.ExtendedBootMode())
        return KvtBootLoaderPass();

    PelmorDevice device;
    device.SetDriver(m_record.GetUsbDriver());
    if (m_record.UniqueId() != 0) {
        // Back from its restart with the new firmware: the datasheets come last.
        BeginStep(90, 100, 17);
        const bool sheets =
            (m_record.Versions().size() > 3 && Needs(3)) || m_record.ForceUpdate();
        if (sheets && !WriteKvtDatasheets(device))
            return Fail("Failed to write datasheets to the KVT.");
        m_record.Finish(false);
        RestartKvt(KvtRestartToFirmware());
        return true;
    }
    // Every image of the boot-loader pass is read before the handheld leaves its firmware; and
    // a handheld that would not come back with its id (or not restart) is not waited for.
    KvtImages images;
    if (!ReadKvtImages(images, true))
        return Finished();
    BeginStep(0, 100, 0);
    if (!m_record.WriteUniqueId())
        return Fail("Failed to write unique ID to the KVT");
    if (!RestartKvt(KvtRestartToBootLoader()))
        return Fail("Failed to restart the KVT into its boot loader.");
    return false;
}

bool OlderFamilyUpdates::KvtBootLoaderPass()
{
    // The pass looks for the user's cancel between its steps.
    VarnicFirmwareDevice::CancelPoint cancelPoint(m_record);
    const int entries = m_record.Versions().size();
    // Every image of this pass, read and sized before the first byte goes to the handheld.
    KvtImages images;
    if (!ReadKvtImages(images, m_record.BootMode()))
        return Finished();
    const bool powerManager = images.powerManager;
    const bool fpga = images.fpga;
    const bool main = images.main;
    const FirmwareImage& bootLoader = images.bootLoader;
    const FirmwareImage& powerImage = images.power;
    const FirmwareImage& fpgaImage = images.fpgaImage;
    const FirmwareImage& mainImage = images.mainImage;

    if (m_record.BootMode() &&
        !Write(bootLoader, [](PelmorProgrammer& p) { return p.RunFromRam(); }))
        return Fail("Failed to write KVT extended bootloader firmware to device.");
    Sleep(1000);
    if (FinishIfCancelled())
        return true;
    PelmorDevice device;
    device.SetDriver(m_record.GetUsbDriver());
    quint8 major = 0;
    quint8 minor = 0;
    QByteArray text;
    if (!device.ReadStatus(major, minor, &text, 1) || !text.startsWith('X'))
        return Fail("Failed to get extended boot loader firmware version.");

    if (powerManager) {
        if (BeginKvtStep(0, 5, 16))
            return true;
        device.SendHandheldCommand(kOlderKvtPowerManagerBoot, 0, nullptr, 0);
        Sleep(1000);
        quint8 reply[3] = {};
        int got = 0;
        if (!device.SendHandheldCommand(kOlderKvtPowerManagerVersion, 1, nullptr, 0) ||
            !device.ReadHandheldReply(reply, 3, &got) || got != 3)
            return Fail("Failed to get the MSP430 version.");
        if (reply[2] != 'B')
            return Fail("KVT is not in MSP430 boot mode.");
        if (!Write(powerImage, [](PelmorProgrammer& p) { return p.WritePowerManagerViaRam(); }))
            return Fail("Failed to write the KVT MSP430 firmware.");
        m_record.NoteWritten();
        device.SendHandheldCommand(kOlderKvtPowerManagerRun, 0, nullptr, 0);
        Sleep(1000);
        device.SendHandheldCommand(kOlderKvtPowerManagerVersion, 1, nullptr, 0);
    }

    if (FinishIfCancelled())
        return true;
    if (fpga) {
        if (BeginKvtStep(5, 20, 15))
            return true;
        if (!Write(fpgaImage, [](PelmorProgrammer& p) { return p.WriteFpgaConfigViaRam(); }))
            return Fail("Failed to write the KVT FPGA config to flash.");
        m_record.NoteWritten();
    }

    if (FinishIfCancelled())
        return true;
    if (main) {
        if (BeginKvtStep(20, 90, 14))
            return true;
        if (!Write(mainImage,
                   [](PelmorProgrammer& p) { return p.WriteMainFirmwareViaRam(false); }))
            return Fail("Failed to write the KVT main firmware to flash.");
        m_record.NoteWritten();
        // The datasheets are written after the restart.
        if (entries > 3)
            m_record.SetEntryDeviceVersion(3, 0, 0);
    }

    if (m_record.UniqueId() == 0 && !m_record.WriteUniqueId())
        qDebug().noquote() << "Failed to write unique ID to the KVT";
    if (FinishIfCancelled())
        return true;
    m_record.Finish(false);
    RestartKvt(KvtRestartToFirmware());
    return false;
}

bool OlderFamilyUpdates::WriteKvtDatasheets(PelmorDevice& device)
{
    const IFirmwareRecordServices& services = m_record.Services();
    const QString folder = services.DatasheetFolder();
    QStringList names = QDir(folder).entryList({QStringLiteral("*.sds")}, QDir::Files,
                                               QDir::Name);
    const QString language = services.LanguageAbbreviation();
    if (language.size() == 3 && language.compare(QLatin1String("enu"), Qt::CaseInsensitive) != 0)
        names.append(QStringLiteral("QJSensors_") + language + QStringLiteral(".swr"));
    names.append(QStringLiteral("QJSensors_enu.swr"));
    names.append(QStringLiteral("datasheet.lang"));

    struct SheetFile {
        QString name;
        QByteArray bytes;
    };
    std::vector<SheetFile> files;
    qint64 total = 0;
    for (const QString& name : qAsConst(names)) {
        if (OlderSkipsSheet(name))
            continue;
        // A pipe or a device among them would be read without end: it is not opened. Nor is a
        // file past the bounds, read only to be held with the others.
        QByteArray bytes;
        const qint64 room = std::max<qint64>(0, std::min(LargestSheet, LargestSheets - total));
        const Platform::RegularFile read =
            Platform::ReadRegularFile(QDir(folder).filePath(name), room, bytes);
        if (read != Platform::RegularFile::Opened) {
            qDebug().noquote() << QStringLiteral("Could not open file %1").arg(name);
            if (read == Platform::RegularFile::TooLarge)
                qDebug().noquote()
                    << QStringLiteral("%1 is larger than the %2 bytes left for datasheets")
                           .arg(name)
                           .arg(room);
            continue;
        }
        if (bytes.isEmpty()) {
            qDebug().noquote() << QStringLiteral("Could not read file %1").arg(name);
            continue;
        }
        total += bytes.size();
        files.push_back({name, bytes});
    }

    const QString prefix = kOlderKvtSheetFolder + QLatin1Char('\\');
    const quint16 directory = device.OpenFile(kOlderKvtSheetFolder, 0, 0, 0);
    if (directory != 0) {
        std::vector<quint8> record(PelmorWire::FileRecordSize);
        for (int i = 0; i < kOlderKvtMaxEntries; ++i) {
            const quint16 entry = device.NextDirectoryEntry(directory);
            if (entry == 0)
                break;
            int got = 0;
            if (!device.ReadFileInfo(entry, record.data(), int(record.size()), &got))
                break;
            const QString name = PelmorWire::DecodeRecordName(record.data(), got);
            // The handheld keeps few handles: each entry's is given back.
            device.CloseFile(entry);
            if (!device.DeleteFile(prefix + name))
                qDebug().noquote()
                    << QStringLiteral("Unable to delete existing sensor file on KVT: %1").arg(name);
        }
        device.CloseFile(directory);
    }

    bool allWritten = true;
    qint64 done = 0;
    int reported = 0;
    for (const SheetFile& sheet : files) {
        const quint16 handle = device.OpenFile(prefix + sheet.name, 100, 100, 1);
        if (handle == 0) {
            qDebug().noquote() << QStringLiteral("Could not open file %1 on the KVT").arg(sheet.name);
            allWritten = false;
            done += sheet.bytes.size();
            continue;
        }
        for (int offset = 0; offset < sheet.bytes.size(); offset += kOlderKvtPiece) {
            const int piece = std::min(kOlderKvtPiece, sheet.bytes.size() - offset);
            if (!device.WriteFile(handle, sheet.bytes.constData() + offset, piece)) {
                qDebug().noquote()
                    << QStringLiteral("Could not write file %1 data to KVT").arg(sheet.name);
                allWritten = false;
            }
            done += piece;
            const int percent = int(done * 100 / total);
            if (percent > reported + 5) {
                m_record.RaiseProgress(percent);
                reported = percent;
            }
        }
        device.CloseFile(handle);
    }
    return allWritten;
}
