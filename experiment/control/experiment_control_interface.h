// The experiment control as pages, the document and the settings sets see it: the experiment
// state (idle, waiting for a start condition, recording, playback, monitoring), the settings
// sets, the runs, sampling rates, and the events that announce every change.
#pragma once

#include "experiment/common/experiment_control_events.h"
#include "foundation/major_subsystem.h"
#include "foundation/savable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVector>

#include <vector>

class ZPhysicalQuantity;

namespace Conditions {
class ICondition;
class ZSensorSamplingRateEventArgs;
} // namespace Conditions

namespace Kestrom {
class ISensor;
}

namespace ExperimentControls {

class IExperimentSettings;

class IExperimentControl : public ISavable, public IMajorSubsystem {
public:
    template <typename A>
    using ControlEvent = ZEvent<IExperimentControl&, A&>;

    ~IExperimentControl() override = default;

    virtual ZPhysicalQuantity GetCurrentTime() const = 0;

    // Settings sets. The sets belong to the control; callers never delete them.
    virtual IExperimentSettings* CreateSettings(quint32 id, bool copyFromActive) = 0;
    virtual void DeleteSettings(quint32 id, bool keep) = 0;
    virtual void DeleteAllSettings(bool keep) = 0;
    virtual void RestoreSettings(quint32 id) = 0;
    virtual void ReservedSettingsOperation() = 0;
    virtual IExperimentSettings* GetSettingsOrDefault(quint32 id) = 0;
    virtual IExperimentSettings* GetActiveSettings() = 0;
    virtual IExperimentSettings* GetSettingsInUse() = 0;
    virtual void SetActiveSettings(quint32 id) = 0;
    // Null when no set has the id.
    virtual IExperimentSettings* GetSettings(quint32 id) const = 0;
    virtual QList<int> GetSpareList() const = 0;

    // Runs of the namespace "Run"; the none id {0, "None"} stands for no run.
    virtual QList<int> GetRunNumbers() const = 0;
    virtual QMap<int, ZNumberedObjectID> GetRunMap() const = 0;
    virtual ZNumberedObjectID GetCurrentRun() const = 0;
    virtual void SetCurrentRun(const ZNumberedObjectID& run) = 0;
    virtual int CreateRun() = 0;
    virtual QString GetRunNameByNumber(int number) const = 0;
    virtual QString GetRunName(const ZNumberedObjectID& run) const = 0;
    virtual QUuid GetRunParameterSetId(const ZNumberedObjectID& run) const = 0;
    virtual void DeleteRunByParameterSetId(const QUuid& parameterSetId, bool keep, int value) = 0;
    virtual void DeleteRun(const ZNumberedObjectID& run, bool keep, int value) = 0;
    virtual void DeleteAllRuns(bool keep, int value) = 0;
    virtual void DeleteLastRun(bool keep, int value) = 0;
    virtual void RestoreRun(int number, const QUuid& parameterSetId) = 0;
    virtual void Refresh() = 0;

    virtual bool IsIdle() const = 0;
    virtual int GetState() const = 0;
    virtual bool IsCollecting() const = 0;
    virtual bool StartRecording(ZNumberedObjectID& run) = 0;
    virtual bool ContinueRecording(const ZNumberedObjectID& run) = 0;
    virtual bool StartPlayback() = 0;
    virtual void StopPlayback() = 0;
    // The playback controls; the replay runs at 2^exponent times real time.
    virtual void PausePlayback() = 0;
    virtual void ResumePlayback() = 0;
    // Whether the replay clock is in replay mode. Not the data timer's flag of the same name,
    // which only says whether its clock runs on past a run's stop time.
    virtual bool IsReplayActive() const = 0;
    virtual bool IsPlaybackRunning() const = 0;
    virtual void SetPlaybackSpeed(int exponent) = 0;
    virtual int GetPlaybackSpeed() const = 0;
    virtual void GetPlaybackSpeedRange(int& lowest, int& highest) const = 0;
    virtual void ReservedPlaybackOperation1() = 0;
    virtual void ReservedPlaybackOperation2() = 0;
    virtual bool CanIncreaseSpeed() const = 0;
    virtual bool CanDecreaseSpeed() const = 0;
    virtual void SeekPlayback(double seconds) = 0;
    virtual double GetPlaybackPosition() const = 0;
    // NaN for a bound that is not known.
    virtual void GetPlaybackRange(double& start, double& end) const = 0;
    // 0 to the start, 1 or 2 a step back, 3 or 4 a step forward, 5 to the end.
    virtual void PlaybackCommand(int command) = 0;
    virtual void SetPlaybackVolume(double volume) = 0;
    virtual void SetPlaybackMuted(bool muted) = 0;
    virtual bool IsPlaybackMuted() const = 0;
    virtual bool IsAtPlaybackStart() const = 0;
    virtual bool IsAtPlaybackEnd() const = 0;
    virtual bool StartMonitoring() = 0;
    virtual void StopCollection() = 0;
    virtual void SetOptionFlagC(bool on) = 0;
    virtual bool GetOptionFlagC() const = 0;
    virtual bool HasReadySensors() const = 0;
    virtual bool CanStartRecording() const = 0;
    virtual bool CanStartPlayback() const = 0;
    virtual bool CanStartMonitoring() const = 0;
    virtual int GetHardwareError() const = 0;

    // Harvesting logged data into a new run; with import the run is made without the hardware.
    virtual bool StartHarvestingData(const QList<Kestrom::ISensor*>& items, ZNumberedObjectID& run,
                                     bool import) = 0;
    // A hardware error code.
    virtual int StartHarvesting() = 0;

    // Trigger managers of the active settings set. No command of the application makes one.
    virtual void CreateTriggerManager(Conditions::ICondition*& trigger, int kind) = 0;
    // Ok, or InvalidParameterValue for anything but a live manager.
    virtual int RemoveTriggerManager(Conditions::ICondition* trigger, bool keepForRestore) = 0;
    // Ok, or TriggerDoesNotExist for anything but a held manager.
    virtual int RestoreTriggerManager(Conditions::ICondition* trigger) = 0;

    // Manual sampling targets.
    virtual void KeepManualTargets() = 0;
    virtual void SetActiveManualTarget(const ZData::SamplingTarget& target) = 0;
    virtual void SetActiveManualTargets(const QVector<ZData::SamplingTarget>& targets) = 0;
    virtual QVector<ZData::SamplingTarget> GetActiveManualTargets() const = 0;

    // Sampling rates, as periods in seconds unless a rate says otherwise.
    virtual std::vector<SamplingRate> GetAvailableSamplingRates(Kestrom::ISensor* sensor) const = 0;
    virtual SamplingRate GetMeasurementSamplingRate(const QUuid& dataSourceId) const = 0;
    virtual SamplingRate GetFastestSensorPeriod() const = 0;
    virtual int SetAllSensorsSamplingRate(const SamplingRate& rate, bool apply) = 0;
    virtual int SetMeasurementSamplingRate(const QUuid& dataSourceId, const SamplingRate& rate,
                                           bool apply) = 0;
    virtual int GetLimitingSamplingRate(SamplingRate& rate) const = 0;

    virtual void SetOptionFlagA(bool on) = 0;
    virtual bool GetOptionFlagA() const = 0;
    virtual void SetKeepEmptyRuns(bool keep) = 0;
    virtual bool GetKeepEmptyRuns() const = 0;

    virtual bool HasSensors() const = 0;
    virtual bool HasInterfaceSensors() const = 0;
    virtual bool IsAnyInterfaceBusy() const = 0;
    virtual bool HasDisconnectedSensors() const = 0;

    ControlEvent<ZExperimentControlErrorEventArgs> ErrorOccurred;
    ControlEvent<ZEventArgs> Resetting;
    ControlEvent<ZExperimentControlEventArgs> InterfaceActivityChanged;
    ControlEvent<ZEventArgs> Loading;
    ControlEvent<ZEventArgs> Loaded;
    ControlEvent<ZExperimentControlEventArgs> StateChanging;
    ControlEvent<ZExperimentControlEventArgs> StateChanged;
    ControlEvent<ZExperimentControlEventArgs> StateNotice;
    ControlEvent<ZExperimentControlEventArgs> ActiveSettingsChanging;
    ControlEvent<ZExperimentControlEventArgs> ActiveSettingsChanged;
    ControlEvent<ZVideoSensorEventArgs> VideoSensorAdded;
    ControlEvent<ZVideoSensorEventArgs> VideoSensorRemoved;
    ControlEvent<ZVideoSensorEventArgs> VideoSensorRestored;
    ControlEvent<ZVideoSensorConnectionEventArgs> VideoSensorConnected;
    ControlEvent<ZVideoSensorConnectionEventArgs> VideoSensorDisconnected;
    ControlEvent<ZActiveManualTargetsEventArgs> ActiveManualTargetsChanged;
    ControlEvent<PlaybackEventArgs> PlaybackChanged;
    ControlEvent<ZEventArgs> SamplingRatesApplied;
    ControlEvent<ZRunEventArgs> RunStarted;
    ControlEvent<ZRunEventArgs> RunContinued;
    ControlEvent<ZRunEventArgs> RunDeleted;
    ControlEvent<ZRunEventArgs> RunReleased;
    ControlEvent<ZRunEventArgs> RunRestored;
    ControlEvent<ZRunEventArgs> RunNotice;
    ControlEvent<ZRunEventArgs> RunNameChanged;
    ControlEvent<ZRunEventArgs> CurrentRunChanged;
    ControlEvent<Conditions::ZSensorSamplingRateEventArgs> SensorSamplingRateChanging;
    ControlEvent<Conditions::ZSensorSamplingRateEventArgs> SensorSamplingRateChanged;
    ControlEvent<ZSamplingRateEventArgs> SamplingRateChanging;
    ControlEvent<ZSamplingRateEventArgs> SamplingRateChanged;
    ControlEvent<ZCommonSamplingRateRangeEventArgs> CommonSamplingRateRangeChanged;

protected:
    IExperimentControl() = default;
    IExperimentControl(const IExperimentControl&) = delete;
    IExperimentControl& operator=(const IExperimentControl&) = delete;
};

// The process-wide control (ZExperimentControl::Instance).
IExperimentControl& GetExperimentControl();

} // namespace ExperimentControls
