// What every start/stop condition and trigger offers: its settings (active, threshold, offset,
// behaviour, data lengths), its bindings to data bundles, and the events that announce a change
// and a firing. The experiment control arms and disarms the start and stop conditions of the
// settings it records with.
#pragma once

#include "foundation/events.h"
#include "foundation/physical_quantity.h"

#include <QList>
#include <QUuid>

namespace ZData {
class IDataBundle;
}

namespace ExperimentControls {
class IExperimentControl;
class IExperimentSettings;
} // namespace ExperimentControls

namespace Conditions {

// The behaviours a condition tests for, saved by name.
namespace ConditionBehavior {
constexpr int None = 0;
constexpr int Immediate = 1;
constexpr int PositiveEdge = 2;
constexpr int NegativeEdge = 3;
constexpr int IsAbove = 4;
constexpr int IsBelow = 5;
constexpr int Equals = 6;
} // namespace ConditionBehavior

// How much data before and after the moment the condition fires is kept.
struct ConditionDataLengths {
    ZDuration preDataLength;
    ZDuration postDataLength;
};

class ZConditionChangingEventArgs : public ZEventArgs {};
class ZConditionEventArgs : public ZEventArgs {};

// The value at which the condition fired (the sample's time).
class ZConditionTriggeredEventArgs : public ZEventArgs {
public:
    ZConditionTriggeredEventArgs() = default;
    explicit ZConditionTriggeredEventArgs(const ZDataValue& triggerValue) : value(triggerValue) {}
    ZDataValue value;
};

// A sensor's sampling rate is about to change or changed, as the settings sets announce it.
class ZSensorSamplingRateEventArgs : public ZEventArgs {
public:
    QUuid sensor;
    SamplingRate firstRate;
    SamplingRate secondRate;
    ExperimentControls::IExperimentSettings* settings = nullptr;
    bool refused = false;
    bool allowedNow = false;
};

class ZTriggerFrameModeEventArgs : public ZEventArgs {
public:
    explicit ZTriggerFrameModeEventArgs(int mode = 0) : burstMode(mode) {}
    int burstMode;
};

class ZTriggerBehaviorEventArgs : public ZEventArgs {
public:
    explicit ZTriggerBehaviorEventArgs(int value = 0) : behavior(value) {}
    int behavior;
};

class ZTriggerBuffersEventArgs : public ZEventArgs {
public:
    ZTriggerBuffersEventArgs() = default;
    ZTriggerBuffersEventArgs(const ZDuration& pre, const ZDuration& post)
        : preDataLength(pre), postDataLength(post)
    {
    }
    ZDuration preDataLength;
    ZDuration postDataLength;
};

class ICondition : public ISavable {
public:
    using ControlSender = ExperimentControls::IExperimentControl&;

    ~ICondition() override = default;

    virtual bool IsValid() const = 0;
    virtual int Pause() = 0;
    virtual int Resume() = 0;
    virtual bool GetActive() const = 0;
    virtual int SetActive(bool active) = 0;
    virtual int SetOneShot(bool oneShot) = 0;
    virtual bool GetOneShot() const = 0;
    virtual int SetBurstMode(int mode) = 0;
    virtual int GetBurstMode() const = 0;
    virtual ZPhysicalQuantity GetThreshold() const = 0;
    virtual int SetThreshold(const ZPhysicalQuantity& threshold) = 0;
    virtual ZPhysicalQuantity GetOffset() const = 0;
    virtual int SetOffset(const ZPhysicalQuantity& offset) = 0;
    virtual int GetBehavior() const = 0;
    virtual int SetBehavior(int behavior) = 0;
    virtual QUuid GetDataSource() const = 0;
    virtual int SetDataSource(const QUuid& source) = 0;
    virtual int AddBundle(ZData::IDataBundle* bundle) = 0;
    virtual int RemoveBundle(ZData::IDataBundle* bundle) = 0;
    virtual int SetBundle(ZData::IDataBundle* bundle, int inputIndex) = 0;
    virtual QList<ZData::IDataBundle*> GetBundles() const = 0;
    virtual int GetBundle(ZData::IDataBundle*& bundle, int& inputIndex) const = 0;
    virtual int SetSamplingRate(const SamplingRate& rate) = 0;
    virtual SamplingRate GetSamplingRate() const = 0;
    virtual bool Test(const ZDataValue& value) = 0;
    virtual bool GetKeepPreData() const = 0;
    virtual int SetKeepPreData(bool keep) = 0;
    virtual int SetDataLengths(const ConditionDataLengths& lengths) = 0;
    virtual ConditionDataLengths GetDataLengths() const = 0;
    virtual void OnTriggered(double value) = 0;
    virtual QString GetDescription() const = 0;

    // Start and stop conditions watch their data source only while armed; other conditions
    // ignore both requests.
    virtual void Arm() {}
    virtual void Disarm() {}

    ZEvent<ICondition&, ZConditionChangingEventArgs&> ConditionChanging;
    ZEvent<ICondition&, ZConditionEventArgs&> ConditionChanged;
    ZEvent<ICondition&, ZConditionTriggeredEventArgs&> ConditionTriggered;
    ZEvent<ControlSender, ZSensorSamplingRateEventArgs&> SensorSamplingRateChanging;
    ZEvent<ControlSender, ZSensorSamplingRateEventArgs&> SensorSamplingRateChanged;
    ZEvent<ControlSender, ZTriggerFrameModeEventArgs&> TriggerFrameModeChanged;
    ZEvent<ControlSender, ZTriggerBehaviorEventArgs&> TriggerBehaviorChanged;
    ZEvent<ControlSender, ZTriggerBuffersEventArgs&> TriggerBuffersChanged;

protected:
    ICondition() = default;
};

} // namespace Conditions
