// Named device objects driven by I/O control codes: the seam in front of the instrument
// maker's own USB kernel driver. Linux has no such driver, so the system finds none.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

namespace Platform {

// One open handle on a device object. Each call is synchronous.
class IDeviceObject {
public:
    virtual ~IDeviceObject() = default;

    // Sends a control code with its input bytes and an output buffer of outputLength bytes;
    // returned (when given) receives how many output bytes the driver produced. Some codes read
    // the output buffer instead of filling it (data sent to the device).
    virtual bool IoControl(quint32 code, const void* input, int inputLength, void* output,
                           int outputLength, int* returned) = 0;
};

class IDeviceObjects {
public:
    virtual ~IDeviceObjects() = default;

    // Opens the device object of that name; null when there is none.
    virtual std::unique_ptr<IDeviceObject> Open(const QString& name) = 0;
};

// The process-wide namespace of device objects; on Linux an empty one unless replaced.
std::shared_ptr<IDeviceObjects> DeviceObjects();

// Installs a namespace (null restores the empty one) and returns the one it replaces.
std::shared_ptr<IDeviceObjects> SetDeviceObjects(std::shared_ptr<IDeviceObjects> objects);

} // namespace Platform
