// The firmware manager's record of one connected device: the drivers that reach it, its
// firmware components and their versions, where its update stands and how progress is reported.
// The update procedures run as operations of the record.
#pragma once

#include "firmware/firmware_record_services.h"
#include "foundation/events.h"
#include "hardware/services/hardware_services.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>
#include <memory>

class FirmwareImage;
class PelmorDevice;
class UsbDriver;
class VarnicBLEDriver;

class VarnicFirmwareDevice : public ZEventHandlerHost, public IFirmwareRecord {
public:
    enum State {
        Idle = 0,
        New = 1,
        Awaited = 2,
        Resumed = 3,
        Done = 4,
        Failed = 5,
        Declined = 6,
    };

    // The services are those of the manager that owns the record.
    explicit VarnicFirmwareDevice(IFirmwareRecordServices* services);
    ~VarnicFirmwareDevice() override;

    // The maker's USB vendor id and the bare USB controller's.
    static constexpr int MakerVendorId = 0x0945;
    static constexpr int BareControllerVendorId = 0x0547;

    void SetUsbDriver(UsbDriver* driver);
    void SetBleDriver(VarnicBLEDriver* driver) override;
    UsbDriver* GetUsbDriver() const { return m_usbDriver; }
    VarnicBLEDriver* GetBleDriver() const { return m_bleDriver; }

    bool ReadVersions();
    bool ReadBootState();
    bool WriteUniqueId();
    // The unique id the device holds; 0 when it cannot be read.
    static quint32 ReadUniqueId(UsbDriver* driver);

    // Overall progress of a step's percent; asks for a cancel through the status reply.
    void RaiseProgress(int percent);
    // Ends the update; a failed one carries the reason last given. The status names the
    // firmware the update was at.
    void Finish(bool failed);
    // The current firmware has been written to the device in full: an update a cancel ends
    // later says so.
    void NoteWritten();
    // What this update has written so far, by firmware name.
    QStringList Written() const { return m_written; }
    // Ends the update as failed because the user cancelled it; `partly`: the cancel stopped
    // the current firmware's writing part-way.
    void FinishCancelled(bool partly = false);
    // A status naming the device and the firmware the update is at; the caller fills in the
    // rest.
    VarnicFirmwareUpgradeStatusEventArgs NewStatus() const;
    // Whether a cancel given now still ends the update: while the device is away, before the
    // first pass has touched it, and while a step that looks for it runs.
    bool CancelHonoured() const;
    // While one lives, the step under way looks for the user's cancel, and the record's
    // statuses say so. One that is not honoured covers a write inside such a step that runs to
    // its end once begun: its statuses say that a cancel is not taken.
    // A write inside a step that looks for a cancel says so: a cancel given while it runs is
    // taken once it is done (PollCancel).
    class CancelPoint {
    public:
        explicit CancelPoint(VarnicFirmwareDevice& record, bool honoured = true)
            : m_record(record), m_before(record.m_inCancelPoint),
              m_afterBefore(record.m_cancelAfterWrite)
        {
            record.m_cancelAfterWrite = !honoured && m_before;
            record.m_inCancelPoint = honoured;
        }
        ~CancelPoint()
        {
            m_record.m_inCancelPoint = m_before;
            m_record.m_cancelAfterWrite = m_afterBefore;
        }
        CancelPoint(const CancelPoint&) = delete;
        CancelPoint& operator=(const CancelPoint&) = delete;

    private:
        VarnicFirmwareDevice& m_record;
        bool m_before;
        bool m_afterBefore;
    };
    // Inside a step that looks for a cancel: a status without progress that takes one, so that
    // a cancel given while a write ran reaches the record before anything more is written.
    void PollCancel();
    // Why the update fails, in words for the user; the next failed Finish carries it.
    void SetFailureReason(const QString& reason) { m_failureReason = reason; }
    QString FailureReason() const { return m_failureReason; }
    void SetCurrentFirmware(int firmwareId);
    QString GetVersionText() const override;

    // One pass of the update: true when the device needs no further step, false when it is
    // restarting and expected back.
    bool Update();

    // The part of a status text from its first month abbreviation on; empty without one.
    static QString ExtractBuildDate(const QString& text);

    // IFirmwareRecord
    QList<FirmwareVersionEntry> Versions() const override { return m_versions; }
    bool IsTunnelled() const override { return m_tunnelled; }
    int State() const override { return m_state; }
    void SetState(int state) override { m_state = state; }

    QString IdentifierText() const { return m_identifier; }
    void SetIdentifierText(const QString& text) { m_identifier = text; }
    QString TypeName() const { return m_typeName; }
    void SetTypeName(const QString& name) { m_typeName = name; }
    QString DeviceName() const { return m_deviceName; }
    int Kind() const { return m_kind; }
    quint32 UniqueId() const { return m_uniqueId; }
    bool BootMode() const { return m_bootMode; }
    bool ExtendedBootMode() const { return m_extendedBootMode; }
    bool ForceUpdate() const { return m_forceUpdate; }
    void SetForceUpdate(bool force) { m_forceUpdate = force; }
    bool CancelRequested() const { return m_cancelRequested; }
    bool PendingFollowUp() const { return m_pendingFollowUp; }
    // The Bluetooth module steps this device's update takes after its flash step.
    bool ModuleFirmwareFollowUp() const { return m_moduleFirmwareFollowUp; }
    bool ModuleSettingsFollowUp() const { return m_moduleSettingsFollowUp; }
    bool BridgeStepDone() const { return m_bridgeStepDone; }
    QString FirmwareName() const { return m_firmwareName; }
    int FirmwareId() const { return m_firmwareId; }
    int Progress() const { return m_progress; }
    void SetProgressRange(int start, int end);
    // The device version of the entry at the index (the procedures correct what the device
    // reported, or mark a part to be written after a restart).
    void SetEntryDeviceVersion(int index, int major, int minor);
    // The procedure of the interfaces with a flash boot loader, also taken by newer Tavrels.
    bool UpdateViaBootLoader();
    IFirmwareRecordServices& Services() const { return *m_services; }

private:
    // Reads the interface status and keeps its mode letter.
    bool ReadUsbStatus(PelmorDevice& device, quint8& major, quint8& minor, QByteArray& text);
    bool ReadUsbStatus(PelmorDevice& device, quint8& major);
    // The same over the bound USB driver.
    bool ReadBoundStatus(quint8& major);
    void AddEntry(FirmwareVersionEntry entry, int firmwareId);
    // The steps of ReadVersions: the interface's own status (the version, build date and
    // hardware revision its entries start from), the entries of a wireless sensor's protocol
    // driver and its USB bridge, and the entries of each interface product.
    bool ReadWorkingVersion(PelmorDevice& device, FirmwareVersionEntry& working, quint8& major);
    bool AddWirelessEntries(const FirmwareVersionEntry& working, char mode);
    void AddInterfaceEntries(PelmorDevice& device, int product,
                             const FirmwareVersionEntry& working, quint8 major, char mode);
    void AddTavrelEntries(PelmorDevice& device, const FirmwareVersionEntry& working,
                          quint8 major, bool boot);
    void AddHandheldEntries(PelmorDevice& device, const FirmwareVersionEntry& working,
                            char mode);
    void AddSpectrometerEntries(PelmorDevice& device, const FirmwareVersionEntry& working,
                                bool boot);
    void FillFromTable();
    FirmwareVersionEntry* EntryWithId(int firmwareId);
    bool WriteUniqueIdTo(PelmorDevice& device, int product, quint32 id);
    void RaiseStatus(int percent, bool cancellable);
    bool EntryNeedsUpdate(const FirmwareVersionEntry& entry) const;

    // The procedure a device goes through, by its kind (and the revision-2 spectrometer's and
    // the TindraLink's by what they report); one table for checking its images and running it.
    enum class Procedure {
        None,
        // The family's own procedure (IFamilyProcedures).
        OwnFamily,
        BootLoader,
        FlashRows,
        Spectrometer2,
        WirelessSensor,
        // A TindraLink whose firmware is neither kind: it cannot be updated.
        UnknownTindraLink,
    };
    Procedure ProcedureOf(int kind, int revision) const;

    // The procedures of the families that restart into a boot loader.
    bool RunProcedure(int kind, int revision);
    bool UpdateFlashRows();
    bool UpdateSpectrometer2();
    bool UpdateWirelessSensor();
    bool UpdateModuleFirmware(const QString& file);
    bool WriteModuleSettings(const QString& nameFormat);
    // Reads every image the update will write and checks it, before the device is touched;
    // false (with the reason kept and logged) when one is missing, damaged or holds nothing for
    // this device.
    bool PrepareImages(int kind, int revision);
    // The wireless sensor's images: its own, and its USB bridge's when it is reached over USB.
    bool HoldWirelessImages();
    // Reads an entry's image into a window once and keeps it for the later passes; false with
    // the reason kept and logged when it cannot be used.
    bool HoldImage(const FirmwareVersionEntry& entry, quint32 base, quint32 size, quint8 fill);
    // The kept image of an entry (read now when it is not kept yet); null, with the device
    // failed, when it cannot be used.
    const FirmwareImage* EntryImage(const FirmwareVersionEntry& entry, quint32 base,
                                    quint32 size, quint8 fill);
    // The follow-up steps asked for this update start with it and are the manager's no more.
    void ClaimFollowUps();
    // Logs the reason, keeps it for the user and ends the update as failed.
    void FailWith(const QString& logLine, const QString& reason);
    // Hands an image to the writers with progress bound to this record, after checking that the
    // device still is what the record holds.
    bool WriteImage(int kind, const FirmwareImage& image, bool expectBoot, int restartMode = 0,
                    bool forceBoot = false);
    bool DeviceStillMatches(bool expectBoot);
    // Asks the device to restart in the mode; when it cannot, fails the update (true: the
    // device restarts and is expected back).
    bool RestartOrFail(int mode);
    // Stores a new unique id; when it cannot, logs that and fails the device.
    bool StoreUniqueIdOrFail();
    void FailWrite(const FirmwareVersionEntry& entry, const char* separator);

    QString m_identifier;
    IFirmwareRecordServices* m_services;
    UsbDriver* m_usbDriver = nullptr;
    VarnicBLEDriver* m_bleDriver = nullptr;
    int m_state = Idle;
    bool m_cancelRequested = false;
    bool m_inCancelPoint = false;
    // Inside a write of a step that looks for a cancel once the write is done.
    bool m_cancelAfterWrite = false;
    // The Finish under way ends a cancelled update; the firmware it had written, and the one it
    // stopped part-way.
    bool m_endingCancelled = false;
    QStringList m_written;
    QString m_partlyWritten;
    bool m_bootMode = false;
    bool m_extendedBootMode = false;
    bool m_forceUpdate = false;
    bool m_pendingFollowUp = false;
    bool m_moduleFirmwareFollowUp = false;
    bool m_moduleSettingsFollowUp = false;
    bool m_bridgeStepDone = false;
    quint32 m_uniqueId = 0;
    QString m_typeName;
    QString m_deviceName;
    int m_kind = 0;
    // The USB product the versions were read from.
    int m_versionsProduct = 0;
    QList<FirmwareVersionEntry> m_versions;
    bool m_tunnelled = false;
    QString m_firmwareName;
    int m_firmwareId = 0;
    int m_progressStart = 0;
    int m_progressEnd = 100;
    int m_progress = 0;
    // The mode letter of the last status read.
    char m_modeLetter = 0;
    QString m_failureReason;
    // Images read on the first pass, by file name, written on the later ones.
    std::map<QString, std::unique_ptr<FirmwareImage>> m_images;
};
