// The contracts of a sensor, a measurement and its data stream, an output and a custom timer:
// the operations the root and the interfaces rely on, in the order of their tables.
#pragma once

#include "foundation/events.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/kestrom/kestrom_types.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace Kestrom {

class ISensor {
public:
    virtual void SetName(const QString& name) = 0;
    virtual QString GetName() const = 0;
    virtual int GetId() const = 0;
    virtual QUuid GetUuid() const = 0;
    virtual QList<double> GetSensorValues() const = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsSuspended() const = 0;
    virtual bool IsUserTurnedOn() const = 0;
    virtual bool IsActive() const = 0;
    virtual bool IsDigitalAdapter() const = 0;
    virtual bool IsPhotogateTimer() const = 0;
    virtual bool IsPlainSensor() const = 0;
    virtual int GetNumInputs() const = 0;
    virtual void SetUserTurnedOn(bool on) = 0;
    virtual ~ISensor() = default;

protected:
    ISensor() = default;
    ISensor(const ISensor&) = delete;
    ISensor& operator=(const ISensor&) = delete;
};

class IMeasurement {
public:
    virtual void SetDataSuppressed(bool suppressed) = 0;
    virtual bool IsDataEnabled() const = 0;
    virtual bool IsInternal() const = 0;
    virtual bool UsesPreferredColor() const = 0;
    virtual quint32 GetPreferredColor() const = 0;
    virtual ~IMeasurement() = default;

protected:
    IMeasurement() = default;
    IMeasurement(const IMeasurement&) = delete;
    IMeasurement& operator=(const IMeasurement&) = delete;
};

// A measurement's data stream: the hardware root tells its subscribers when the data of a
// triggered frame begins and ends.
class IDataStreamProvider {
public:
    ZEvent<IKestrom&, MeasurementEventArgs&> streamStarted;
    ZEvent<IKestrom&, MeasurementEventArgs&> streamStopped;

protected:
    IDataStreamProvider() = default;
    ~IDataStreamProvider() = default;
    IDataStreamProvider(const IDataStreamProvider&) = delete;
    IDataStreamProvider& operator=(const IDataStreamProvider&) = delete;
};

class IOutput {
public:
    virtual ~IOutput() = default;
    virtual QUuid GetUuid() const = 0;
    virtual int GetKind() const = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString& name) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool on) = 0;
    virtual int GetMode() const = 0;
    virtual double GetAmplitude() const = 0;
    virtual void SetAmplitude(double amplitude) = 0;

protected:
    IOutput() = default;
    IOutput(const IOutput&) = delete;
    IOutput& operator=(const IOutput&) = delete;
};

// A timer measurement whose events refer to channels; told when a channel's content moves.
class ICustomTimer {
public:
    virtual ~ICustomTimer() = default;
    virtual void SetTestChannel(int oldChannelId, IInterfaceChannel* newChannel) = 0;
};

// The trigger (frame) mode of sampling.
class IFrameMode {
public:
    virtual bool SetCondition(int condition) = 0;
    virtual bool Configure(int condition, IMeasurement* source, bool singleShot, double level,
                           double preTriggerTime, double stopTime, const QList<ISensor*>& sensors,
                           double period) = 0;
    virtual bool SetTrigger(int condition, IMeasurement* source, bool singleShot, double level,
                            double preTriggerTime, double stopTime) = 0;
    virtual bool SetSource(IMeasurement* source) = 0;
    virtual bool SetSingleShot(bool singleShot) = 0;
    virtual bool SetLevel(double level) = 0;
    virtual bool SetPreTriggerTime(double seconds) = 0;
    virtual bool SetStopTime(double seconds) = 0;
    virtual bool SetTimes(double preTriggerTime, double stopTime) = 0;
    virtual bool SetSensorPeriods(const QList<ISensor*>& sensors, double period) = 0;
    virtual bool GetOutputFlag() const = 0;
    virtual void SetOutputFlag(bool flag) = 0;
    virtual bool IsDetectionOff() const = 0;

protected:
    IFrameMode() = default;
    ~IFrameMode() = default;
};

} // namespace Kestrom
