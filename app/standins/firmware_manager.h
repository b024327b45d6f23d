// Stand-in for the firmware manager until the firmware update exists: the process-wide object
// with the two events through which it asks whether a device may be updated and reports an
// update's progress. It checks no device, so it raises neither.
#pragma once

#include "foundation/events.h"

#include <QList>
#include <QString>

// One firmware component of a device: its installed and its available version.
struct VarnicFirmwareEntry {
    QString name;
    int installedMajor = 0;
    int installedMinor = 0;
    int availableMajor = 0;
    int availableMinor = 0;
};

class VarnicFirmwareUpgradeRequestEventArgs : public ZEventArgs {
public:
    QList<VarnicFirmwareEntry> entries;
    bool tunnelled = false;
    QString name;
    // The device's USB product id or Bluetooth LE device kind; 32 the spectrometer.
    int kind = 0;
    // Set by a handler when the user agrees to the update.
    bool accepted = false;
    // Every entry is offered, newer or not.
    bool mandatory = false;
};

class VarnicFirmwareUpgradeStatusEventArgs : public ZEventArgs {
public:
    QString deviceName;
    int kind = 0;
    // 0 to 100; negative when there is no value to show.
    int percent = 0;
    bool done = false;
    bool failed = false;
    // Set by a handler when the user cancelled.
    bool cancel = false;
    QString firmwareName;
    int firmwareId = 0;
};

class VarnicFirmwareManager {
public:
    static VarnicFirmwareManager* Instance();
    static bool HasInstance();
    static void DestroyInstance();

    ZEvent<VarnicFirmwareUpgradeRequestEventArgs&, ZNullTypelist> UpgradeRequest;
    ZEvent<VarnicFirmwareUpgradeStatusEventArgs&, ZNullTypelist> UpgradeStatus;

private:
    VarnicFirmwareManager() = default;
};
