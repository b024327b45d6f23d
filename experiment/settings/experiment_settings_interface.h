// A settings set as the rest of the program sees it: how the next collection is done (recording
// and tool mode, common and per-sensor rates, start and stop conditions) and which run is played
// back from where. The experiment control owns the sets; listeners follow their events.
#pragma once

#include "foundation/events.h"
#include "foundation/numbered_object_id.h"
#include "foundation/physical_quantity.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <vector>

namespace Conditions {
class ICondition;
class ZSensorSamplingRateEventArgs;
} // namespace Conditions

namespace ExperimentControls {

class IExperimentControl;
class ISensorSettings;
class SensorSettingsCollection;
class ZExperimentSensorSettingsEventArgs;
class ZRunEventArgs;

// How samples are taken; the names are those the document writes.
namespace RecordingMode {
constexpr int None = 0;
constexpr int Continuous = 1;
constexpr int Manual = 2;
constexpr int FastMonitor = 3;
constexpr int PreStart = 4;
} // namespace RecordingMode

// What the pages offer the user to do.
namespace ToolMode {
constexpr int Undefined = -1;
constexpr int Record = 0;
constexpr int Playback = 1;
constexpr int Calibrate = 2;
constexpr int DataLogging = 3;
} // namespace ToolMode

// The id of the set that changed.
class ZExperimentSettingsEventArgs : public ZEventArgs {
public:
    explicit ZExperimentSettingsEventArgs(int settingsId = 0) : id(settingsId) {}
    int id;
};

class IExperimentSettings : public ISavable {
public:
    using SettingsEvent = ZEvent<IExperimentSettings&, ZExperimentSettingsEventArgs&>;
    using RateEvent = ZEvent<IExperimentControl&, Conditions::ZSensorSamplingRateEventArgs&>;
    using SensorSettingsEvent = ZEvent<ISensorSettings&, ZExperimentSensorSettingsEventArgs&>;

    ~IExperimentSettings() override = default;

    virtual quint32 GetId() const = 0;
    virtual int GetTag() const = 0;
    virtual void SetTag(int tag) = 0;
    virtual bool GetReservedFlag() const = 0;
    virtual bool IsActive() const = 0;
    virtual int GetToolMode() const = 0;
    virtual void SetToolMode(int mode) = 0;
    virtual SamplingRate GetFastestCommonSamplingRate() const = 0;
    virtual SamplingRate GetSlowestCommonSamplingRate() const = 0;
    virtual SamplingRate GetCommonSamplingRate() const = 0;
    virtual void SetCommonSamplingRate(const SamplingRate& rate) = 0;
    virtual bool CanUseCommonSamplingRate() const = 0;
    virtual QUuid GetTargetSensor() const = 0;
    virtual void SetTargetSensor(const QUuid& sensor) = 0;
    virtual std::vector<SamplingRate> GetCommonSamplingRateList() const = 0;
    virtual bool UsesCommonSamplingRate() const = 0;
    virtual void SetUseCommonSamplingRate(bool use) = 0;
    virtual void SelectNextCommonSamplingRate() = 0;
    virtual void SelectPreviousCommonSamplingRate() = 0;
    virtual bool CanEditSamplingRates() const = 0;
    virtual bool CanSelectNextCommonSamplingRate() const = 0;
    virtual bool CanSelectPreviousCommonSamplingRate() const = 0;
    virtual SensorSettingsCollection& GetSensorSettingsCollection() = 0;
    virtual ISensorSettings* GetActiveSensorSettings() const = 0;
    virtual void SetActiveSensor(const QUuid& sensor, bool applyRate) = 0;
    virtual void SetActiveSensorSettings(ISensorSettings* record, bool applyRate) = 0;
    virtual bool IsValid() const = 0;
    virtual int GetRecordingMode() const = 0;
    virtual void SetRecordingMode(int mode) = 0;
    virtual bool GetAuxiliaryFlag() const = 0;
    virtual void SetAuxiliaryFlag(bool flag) = 0;
    // The set's own conditions, not copies.
    virtual Conditions::ICondition* GetStartCondition() = 0;
    virtual Conditions::ICondition* GetStopCondition() = 0;
    virtual ZNumberedObjectID GetPlaybackRun() const = 0;
    virtual void SetPlaybackRun(const ZNumberedObjectID& run) = 0;
    virtual QMap<quint32, double> GetPlaybackPositions() const = 0;
    virtual void SetPlaybackPosition(quint32 run, double seconds) = 0;
    // +infinity (from the start of the run) for a run without a stored position.
    virtual double GetPlaybackPosition(quint32 run) const = 0;
    virtual void RemovePlaybackPosition(quint32 run) = 0;
    virtual void SetPlaybackSpeed(int exponent) = 0;
    virtual int GetPlaybackSpeed() const = 0;
    virtual void BeginPlaybackOfRun() = 0;
    virtual bool GetPlaybackRepeat() const = 0;
    virtual void SetPlaybackRepeat(bool repeat) = 0;

    SettingsEvent ConditionsChanged;
    SettingsEvent CommonSamplingRateChanged;
    SettingsEvent SettingsChanged;
    SettingsEvent RecordingModeChanged;
    SettingsEvent AuxiliaryFlagChanged;
    SettingsEvent SensorSettingsChanged;
    SettingsEvent ActiveSensorChanged;
    SettingsEvent ToolModeChanged;
    RateEvent SensorSamplingRateChanging;
    RateEvent SensorSamplingRateChanged;
    ZEvent<IExperimentSettings&, ZRunEventArgs&> PlaybackRunChanged;
    SettingsEvent PlaybackSpeedChanged;
    SettingsEvent PlaybackRepeatChanged;
    SensorSettingsEvent SensorSettingsAdded;
    SensorSettingsEvent SensorSettingsRemoved;

protected:
    IExperimentSettings() = default;
};

} // namespace ExperimentControls
