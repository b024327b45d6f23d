// What the data layer sees of the hardware's video objects: a video measurement (a camera
// stream) with its recorder, and a video sensor. This system has no video hardware: nothing
// implements these but test stand-ins, and the root lists no video sensors.
#pragma once

#include <QString>
#include <QUuid>

namespace Kestrom {

// Records the stream of a video measurement into a file.
class IVideoRecorder {
public:
    virtual ~IVideoRecorder() = default;
    virtual bool IsReady() const = 0;
    virtual bool CanRecordToFile() const = 0;
    virtual void SetPreview(bool on) = 0;
    virtual void SetCapture(bool on) = 0;
    // The suffix of the files it writes, with its dot.
    virtual QString GetFileSuffix() const = 0;
    virtual void SetOutputFilePath(const QString& path) = 0;
    virtual void Stop() = 0;
    // Seconds between the start of the last recording and the start of its run.
    virtual double GetSyncOffset() const = 0;
    // The first part of the names of the files it records.
    virtual QString GetName() const = 0;

protected:
    IVideoRecorder() = default;
};

class IVideoMeasurement {
public:
    virtual ~IVideoMeasurement() = default;
    virtual QString GetName() const = 0;
    virtual int GetMeasurementType() const = 0;
    virtual QUuid GetId() const = 0;
    // Null when the measurement cannot record.
    virtual IVideoRecorder* GetRecorder() const = 0;
    virtual int GetUnit() const = 0;

protected:
    IVideoMeasurement() = default;
};

class IVideoSensor {
public:
    virtual ~IVideoSensor() = default;
    virtual QUuid GetId() const = 0;

protected:
    IVideoSensor() = default;
};

} // namespace Kestrom
