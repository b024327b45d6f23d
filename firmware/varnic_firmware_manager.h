// The process-wide owner of every device under a firmware check or update. The hardware layer
// reports devices as they come and go; its idle processing steps one device at a time; the user
// is asked and told only through the two events, which the main window answers.
#pragma once

#include "firmware/varnic_firmware_device.h"
#include "foundation/events.h"
#include "hardware/services/hardware_services.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// What the manager and its records reach outside themselves; empty members take the program's
// own.
struct FirmwareServices {
    // Null: the process-wide table.
    FirmwareTable* table = nullptr;
    // Null: the programmers of this build.
    IFirmwareWriters* writers = nullptr;
    // The procedures of the families that have their own; null: those of this build.
    IFamilyProcedures* procedures = nullptr;
    // The firmware folder, ending with "/"; empty: the one beside the datasheets.
    QString firmwareFolder;
    // Translation of firmware table keys; empty: the datasheets' interface strings.
    std::function<QString(const QString&)> translate;
    // Every wait of an update; empty: a real sleep.
    std::function<void(int)> sleep;
    // The folder of the datasheet files, ending with "/", and the language in use (the
    // handheld gets that language's sensor names); empty: the program's own.
    QString datasheetFolder;
    QString languageAbbreviation;
    // The Bluetooth LE protocol driver's name, device kind and firmware-version command.
    std::function<QString(VarnicBLEDriver*)> bleName;
    std::function<int(VarnicBLEDriver*)> bleKind;
    std::function<bool(VarnicBLEDriver*, int&, int&, QString&)> bleFirmwareVersion;
    // Closes a driver through the driver managers, reporting its removal to the handler.
    std::function<void(UsbDriverEventHandler*, UsbDriver*)> closeDriver;
};

class VarnicFirmwareManager : public IVarnicFirmwareManager, public IFirmwareRecordServices {
public:
    // Creates the manager on first use with the services installed then.
    static VarnicFirmwareManager* Instance();
    static bool HasInstance();
    static void DestroyInstance();
    // Services of the process-wide manager; set before its first use.
    static void SetDefaultServices(const FirmwareServices& services);

    explicit VarnicFirmwareManager(const FirmwareServices& services = FirmwareServices());
    ~VarnicFirmwareManager() override;
    VarnicFirmwareManager(const VarnicFirmwareManager&) = delete;
    VarnicFirmwareManager& operator=(const VarnicFirmwareManager&) = delete;

    ZEvent<VarnicFirmwareUpgradeRequestEventArgs&, ZNullTypelist> UpgradeRequest;
    ZEvent<VarnicFirmwareUpgradeStatusEventArgs&, ZNullTypelist> UpgradeStatus;

    // IVarnicFirmwareManager
    bool AddDevice(UsbDriver* usbDriver, VarnicBLEDriver* bleDriver) override;
    void RemoveDevice(UsbDriver* usbDriver, VarnicBLEDriver* bleDriver) override;
    IFirmwareRecord* FindByUsbDriver(UsbDriver* driver) override;
    IFirmwareRecord* FindByBleDriver(VarnicBLEDriver* driver) override;
    bool IsUpdateTarget(UsbDriver* driver) override { return IsDeviceInUpdate(driver); }
    void ProcessNext(UsbDriverEventHandler* handler) override;

    bool IsDeviceInUpdate(UsbDriver* usbDriver);
    VarnicFirmwareDevice* FindDeviceByUsbDriver(UsbDriver* driver);
    VarnicFirmwareDevice* FindDeviceByBleDriver(VarnicBLEDriver* driver);

    // The type name of a device kind.
    static QString TypeNameOf(int kind);

    void ReadRequiredVersions();
    void Reset();
    // Module steps asked for the next update that starts: the record that starts claims them
    // (and clears them here), so they never pass on to another device.
    bool ModuleFirmwareFollowUp() const override { return m_moduleFirmwareFollowUp; }
    bool ModuleSettingsFollowUp() const override { return m_moduleSettingsFollowUp; }
    void SetModuleFollowUps(bool firmware, bool settings) override;
    void SetDriverToClose(UsbDriver* driver) override { m_driverToClose = driver; }
    bool UpdatesSuspended() const override { return m_updatesSuspended; }
    bool ForceUpdate() const { return m_forceUpdate; }

    // IFirmwareRecordServices, what its records reach through it.
    FirmwareTable& Table() const override;
    IFirmwareWriters& Writers() const override;
    IFamilyProcedures& Procedures() const override;
    QString FirmwareFolder() const override;
    QString DatasheetFolder() const override;
    QString LanguageAbbreviation() const override;
    QString Translate(const QString& key) const override;
    void Sleep(int milliseconds) const override;
    QString BleName(VarnicBLEDriver* driver) const override;
    int BleKind(VarnicBLEDriver* driver) const override;
    bool BleFirmwareVersion(VarnicBLEDriver* driver, int& major, int& minor,
                            QString& text) const override;
    void RaiseUpgradeRequest(VarnicFirmwareUpgradeRequestEventArgs& request) override;
    void RaiseUpgradeStatus(VarnicFirmwareUpgradeStatusEventArgs& status) override;

    // Records in the list, in order of arrival; for tests and the interfaces' read-outs.
    QList<VarnicFirmwareDevice*> Devices() const;

private:
    VarnicFirmwareDevice* NextPending() const;
    VarnicFirmwareDevice* FindReusable(UsbDriver* usbDriver, quint32 uniqueId) const;
    bool Contains(const VarnicFirmwareDevice* device) const;
    // Takes a record out of the list and deletes it, or, while its step runs, marks it to be
    // deleted when the step returns.
    void DiscardLocked(VarnicFirmwareDevice* device);
    void DeleteDiscarded();

    FirmwareServices m_services;
    std::unique_ptr<IFirmwareWriters> m_ownWriters;
    std::unique_ptr<IFamilyProcedures> m_ownProcedures;
    mutable std::mutex m_mutex;
    QList<VarnicFirmwareDevice*> m_devices;
    UsbDriver* m_driverToClose = nullptr;
    bool m_moduleFirmwareFollowUp = false;
    bool m_moduleSettingsFollowUp = false;
    bool m_forceUpdate = false;
    bool m_busy = false;
    bool m_updatesSuspended = false;
    // The record whose step runs now, and records removed meanwhile.
    VarnicFirmwareDevice* m_running = nullptr;
    QList<VarnicFirmwareDevice*> m_discarded;
};
