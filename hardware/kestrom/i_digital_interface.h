// The program-wide view of timing: the digital sensors and digital ports of every interface,
// the timing probes among them, and the user's custom timers.
#pragma once

#include "hardware/kestrom/kestrom_types.h"

#include <QList>
#include <QString>

namespace Kestrom {

class IDigitalInterface {
public:
    // Every digital counter and photogate timer, without the hidden timer sensor.
    virtual QList<ISensor*> GetDigitalSensors() = 0;
    virtual QList<ICustomTimer*> GetCustomTimers() = 0;
    // A new custom timer; null when the timer sensor cannot be made.
    virtual ICustomTimer* AddCustomTimer(const QString& name) = 0;
    virtual bool RemoveCustomTimer(ICustomTimer* timer, bool keep) = 0;
    virtual bool RestoreCustomTimer(ICustomTimer* timer) = 0;
    virtual bool IsSupported() = 0;
    // The digital channels of every listed interface, in interface and channel order.
    virtual QList<IInterfaceChannel*> GetDigitalChannels() = 0;
    virtual bool HasTimingDevice() = 0;
    virtual int CountTimingProbes() = 0;
    virtual int CountTimingProbesOf(IInterface* interface, bool includeAdapters) = 0;
    virtual ~IDigitalInterface() = default;
};

} // namespace Kestrom
