// What the root asks of a Bluetooth LE interface back-end about the synchronisation of the
// device's clock with the computer's.
#pragma once

#include <QDateTime>

class IBleTimeSyncInterface {
public:
    virtual ~IBleTimeSyncInterface() = default;
    // When the interface last asked its device to synchronise; a freshly connected interface
    // reports a time long past, so that it is synchronised soon.
    virtual QDateTime LastTimeSyncRequest() const = 0;
    // Set by a request, cleared when the interface next starts sampling.
    virtual bool IsTimeSyncRequested() const = 0;
    // Asks the device to synchronise; false without a device.
    virtual bool StartTimeSync() = 0;
};
