// What a firmware device record reaches outside itself: the firmware table and folders, the
// translation of table keys, the writers and family procedures its update goes through, every
// wait, the facts of Bluetooth LE protocol drivers, the module steps asked for the next update,
// and the two events through which the user is asked and told. The firmware manager provides
// them to its records; the record and the procedures that run on it see only this.
#pragma once

#include "foundation/events.h"
#include "hardware/kestrom/kestrom_types.h"

#include <QList>
#include <QString>
#include <QStringList>

class FirmwareTable;
class IFamilyProcedures;
class IFirmwareWriters;
class UsbDriver;
class VarnicBLEDriver;

using FirmwareVersionEntry = Kestrom::FirmwareVersionEntry;

class VarnicFirmwareUpgradeRequestEventArgs : public ZEventArgs {
public:
    QList<FirmwareVersionEntry> entries;
    bool tunnelled = false;
    // Advertised name when the device has a Bluetooth LE protocol driver.
    QString name;
    // The device's USB product id or Bluetooth LE device kind; 32 the spectrometer.
    int kind = 0;
    // Set by a handler when the user agrees to the update.
    bool accepted = false;
    // Forced, or the device runs its boot loader: every entry is offered.
    bool mandatory = false;
};

class VarnicFirmwareUpgradeStatusEventArgs : public ZEventArgs {
public:
    QString deviceName;
    int kind = 0;
    // 0 to 100; -1 when there is no value to show.
    int percent = 0;
    bool done = false;
    bool failed = false;
    // Why a failed update failed, in words for the user; empty when nothing more is known.
    QString reason;
    // Set by a handler when the user cancelled.
    bool cancel = false;
    QString firmwareName;
    int firmwareId = 0;
    // A cancel is still honoured: it ends the update before anything more is written (the
    // device is away, or the step under way looks for it). Without it a cancel is ignored and
    // the update runs to its end.
    bool cancellable = false;
    // With cancellable clear: the write under way runs to its end, but the update looks for a
    // cancel again once it is done, before anything more is written. A cancel given now is kept
    // for then.
    bool cancelAfterWrite = false;
    // With failed: the update ended because the user cancelled it.
    bool cancelled = false;
    // With cancelled: the firmware the update had written in full before the cancel ended it,
    // and the one the cancel stopped part-way (the device may not work until it is written
    // again); both empty when nothing had been written.
    QStringList written;
    QString partlyWritten;
};

class IFirmwareRecordServices {
public:
    virtual ~IFirmwareRecordServices() = default;

    virtual FirmwareTable& Table() const = 0;
    // The text of a firmware table key (or a version format) in the program's language.
    virtual QString Translate(const QString& key) const = 0;
    virtual IFirmwareWriters& Writers() const = 0;
    virtual IFamilyProcedures& Procedures() const = 0;
    // The firmware folder and the datasheet folder, each ending with "/", and the language in
    // use.
    virtual QString FirmwareFolder() const = 0;
    virtual QString DatasheetFolder() const = 0;
    virtual QString LanguageAbbreviation() const = 0;
    // Every wait of an update.
    virtual void Sleep(int milliseconds) const = 0;

    // A Bluetooth LE protocol driver's advertised name, device kind and firmware version.
    virtual QString BleName(VarnicBLEDriver* driver) const = 0;
    virtual int BleKind(VarnicBLEDriver* driver) const = 0;
    virtual bool BleFirmwareVersion(VarnicBLEDriver* driver, int& major, int& minor,
                                    QString& text) const = 0;

    // Asks whether the device may be updated; tells where its update stands.
    virtual void RaiseUpgradeRequest(VarnicFirmwareUpgradeRequestEventArgs& request) = 0;
    virtual void RaiseUpgradeStatus(VarnicFirmwareUpgradeStatusEventArgs& status) = 0;

    // No update is started unless it is forced.
    virtual bool UpdatesSuspended() const = 0;
    // Module steps asked for the next update that starts: the record that starts claims them.
    virtual bool ModuleFirmwareFollowUp() const = 0;
    virtual bool ModuleSettingsFollowUp() const = 0;
    virtual void SetModuleFollowUps(bool firmware, bool settings) = 0;
    // A driver that the manager closes through the driver managers after the step.
    virtual void SetDriverToClose(UsbDriver* driver) = 0;
};
