// The process-wide experiment control. Every change of the experiment state goes through
// ChangeState and its table of transition handlers; the control opens, ends and deletes runs
// through the repository's run control, starts and stops the hardware's sampling, follows the
// hardware's events, and guards changes of sensor sampling rates.
#pragma once

#include "data/repository/repository_run_control.h"
#include "experiment/control/experiment_control_interface.h"
#include "experiment/settings/settings_host.h"
#include "foundation/events.h"
#include "foundation/numbered_object_id.h"
#include "foundation/physical_quantity.h"
#include "foundation/state_transition_table.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class IRunParameterStore;
struct KeptElement;

namespace Conditions {
class ICondition;
class ZConditionTriggeredEventArgs;
} // namespace Conditions

namespace Kestrom {
class ChannelEventArgs;
class DownloadLoggedDataQueryArgs;
class ErrorEventArgs;
class IInterface;
class IKestrom;
class InterfaceEventArgs;
class InterfaceRemovedEventArgs;
class SensorEventArgs;
class VideoSensorConnectionEventArgs;
class VideoSensorEventArgs;
class VideoSensorRemovedEventArgs;
} // namespace Kestrom

namespace Platform {
class ISystemAwake;
}

namespace Triggers {
class ITriggerManager;
class ZTriggerManagerRegistry;
} // namespace Triggers

namespace ZData {
class IDataParameterControl;
class IDataReplayControl;
class IRepository;
class ZDataParameterValueChangedEventArgs;
class ZDataReplayTimeUpdatedEventArgs;
class ZDataReplayVolumeChangedEventArgs;
} // namespace ZData

namespace ExperimentControls {

class IManagedSettings;
class ISettingsHooks;
class ZExperimentSettingsEventArgs;

// What the control works with. Hardware, repository, run control and run parameters are
// required; without settings hooks the process-wide settings factory makes the sets, without a
// keeper the process-wide one keeps the computer awake, without a registry the process-wide one is
// used.
struct ZExperimentControlLinks {
    Kestrom::IKestrom* hardware = nullptr;
    ZData::IRepository* repository = nullptr;
    ZData::IRepositoryRunControl* runControl = nullptr;
    ZData::IDataParameterControl* parameters = nullptr;
    ISettingsHooks* settings = nullptr;
    Platform::ISystemAwake* awake = nullptr;
    Triggers::ZTriggerManagerRegistry* triggers = nullptr;
};

class ZExperimentControl final : public IExperimentControl,
                                 public ISettingsHost,
                                 public ZEventHandlerHost {
public:
    // RunNamespace and RunId come with ISettingsHost: the settings sets name runs too.

    // The scratch run that monitoring samples into.
    static constexpr int MonitorRunNumber = -4;
    // The data-group kind of every run the control opens: the repository's kind of recorded runs.
    static constexpr int RunKind = ZData::IRepositoryRunControl::kRunKind;

    explicit ZExperimentControl(const ZExperimentControlLinks& links);
    ~ZExperimentControl() override;
    ZExperimentControl(const ZExperimentControl&) = delete;
    ZExperimentControl& operator=(const ZExperimentControl&) = delete;

    // The links the process-wide control is created with on first use; the start-up sets them.
    static void SetInstanceLinks(const ZExperimentControlLinks& links);
    static ZExperimentControl& Instance();
    static bool HasInstance();
    // Deletes the process-wide control at program exit.
    static void DestroyInstance();

    // ISavable: the "Runs" element and every settings set.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    // Loads the element of a document whose settings sets were kept apart as their text: `sets`
    // are the children of its "ExperimentSettingsCollection", in the order of the document. The
    // active set and the sets in `named` are built as Load builds every set. Each other set stays
    // the description it was read from until something asks for it by its id, and is saved as
    // it was read: a set nobody names costs its text, not its sensor records and subscriptions.
    void LoadKeepingDescriptions(const QDomElement& element, const QVector<KeptElement>& sets,
                                 const QSet<quint32>& named);
    // Whether the set of that id is still the description it was read from.
    bool IsSettingsDescribed(quint32 id) const { return m_described.count(id) != 0; }

    // IMajorSubsystem: Stop is the shut-down at program exit.
    void Start() override;
    void Reset() override;
    void Stop() override;

    ZPhysicalQuantity GetCurrentTime() const override;

    IExperimentSettings* CreateSettings(quint32 id, bool copyFromActive) override;
    void DeleteSettings(quint32 id, bool keep) override;
    void DeleteAllSettings(bool keep) override;
    void RestoreSettings(quint32 id) override;
    void ReservedSettingsOperation() override {}
    IExperimentSettings* GetSettingsOrDefault(quint32 id) override;
    IExperimentSettings* GetActiveSettings() override;
    IExperimentSettings* GetSettingsInUse() override;
    void SetActiveSettings(quint32 id) override;
    IExperimentSettings* GetSettings(quint32 id) const override;
    QList<int> GetSpareList() const override { return {}; }

    QList<int> GetRunNumbers() const override;
    QList<int> GetRunNumbersForLoading() const override;
    QMap<int, ZNumberedObjectID> GetRunMap() const override;
    ZNumberedObjectID GetCurrentRun() const override { return m_currentRun; }
    void SetCurrentRun(const ZNumberedObjectID& run) override;
    int CreateRun() override;
    QString GetRunNameByNumber(int number) const override;
    QString GetRunName(const ZNumberedObjectID& run) const override;
    QUuid GetRunParameterSetId(const ZNumberedObjectID& run) const override;
    void DeleteRunByParameterSetId(const QUuid& parameterSetId, bool keep, int value) override;
    void DeleteRun(const ZNumberedObjectID& run, bool keep, int value) override;
    void DeleteAllRuns(bool keep, int value) override;
    void DeleteLastRun(bool keep, int value) override;
    void RestoreRun(int number, const QUuid& parameterSetId) override;
    void Refresh() override {}

    bool IsIdle() const override { return m_state == ExperimentState::Idle; }
    int GetState() const override { return m_state; }
    bool IsCollecting() const override { return IsCollectingState(m_state); }
    bool StartRecording(ZNumberedObjectID& run) override;
    bool ContinueRecording(const ZNumberedObjectID& run) override;
    bool StartPlayback() override;
    void StopPlayback() override;
    void PausePlayback() override;
    void ResumePlayback() override;
    // Replay mode of the replay clock, not the data timer's stop-time flag.
    bool IsReplayActive() const override;
    bool IsPlaybackRunning() const override;
    void SetPlaybackSpeed(int exponent) override;
    int GetPlaybackSpeed() const override;
    void GetPlaybackSpeedRange(int& lowest, int& highest) const override;
    void ReservedPlaybackOperation1() override;
    void ReservedPlaybackOperation2() override;
    bool CanIncreaseSpeed() const override;
    bool CanDecreaseSpeed() const override;
    void SeekPlayback(double seconds) override;
    double GetPlaybackPosition() const override;
    void GetPlaybackRange(double& start, double& end) const override;
    void PlaybackCommand(int command) override;
    void SetPlaybackVolume(double volume) override;
    void SetPlaybackMuted(bool muted) override;
    bool IsPlaybackMuted() const override;
    bool IsAtPlaybackStart() const override;
    bool IsAtPlaybackEnd() const override;
    bool StartMonitoring() override;
    void StopCollection() override;
    void SetOptionFlagC(bool on) override { m_optionFlagC = on; }
    bool GetOptionFlagC() const override { return m_optionFlagC; }
    bool HasReadySensors() const override;
    bool CanStartRecording() const override;
    bool CanStartPlayback() const override;
    bool CanStartMonitoring() const override;
    int GetHardwareError() const override { return m_hardwareError; }

    bool StartHarvestingData(const QList<Kestrom::ISensor*>& items, ZNumberedObjectID& run,
                             bool import) override;
    int StartHarvesting() override;

    void CreateTriggerManager(Conditions::ICondition*& trigger, int kind) override;
    int RemoveTriggerManager(Conditions::ICondition* trigger, bool keepForRestore) override;
    int RestoreTriggerManager(Conditions::ICondition* trigger) override;

    void KeepManualTargets() override;
    void SetActiveManualTarget(const ZData::SamplingTarget& target) override;
    void SetActiveManualTargets(const QVector<ZData::SamplingTarget>& targets) override;
    QVector<ZData::SamplingTarget> GetActiveManualTargets() const override
    {
        return m_activeManualTargets;
    }

    std::vector<SamplingRate> GetAvailableSamplingRates(Kestrom::ISensor* sensor) const override;
    SamplingRate GetMeasurementSamplingRate(const QUuid& dataSourceId) const override;
    SamplingRate GetFastestSensorPeriod() const override;
    int SetAllSensorsSamplingRate(const SamplingRate& rate, bool apply) override;
    int SetMeasurementSamplingRate(const QUuid& dataSourceId, const SamplingRate& rate,
                                   bool apply) override;
    int GetLimitingSamplingRate(SamplingRate& rate) const override;

    void SetOptionFlagA(bool on) override { m_optionFlagA = on; }
    bool GetOptionFlagA() const override { return m_optionFlagA; }
    void SetKeepEmptyRuns(bool keep) override { m_keepEmptyRuns = keep; }
    bool GetKeepEmptyRuns() const override { return m_keepEmptyRuns; }

    bool HasSensors() const override;
    bool HasInterfaceSensors() const override;
    bool IsAnyInterfaceBusy() const override;
    bool HasDisconnectedSensors() const override;

    // What the settings sets, their sensor records and the triggers work with.
    Kestrom::IKestrom& GetHardware() const override { return m_hardware; }
    ZData::IRepository& GetRepository() const override { return m_repository; }
    ZData::IRepositoryRunControl& GetRunControl() const override { return m_runControl; }
    // The ladder of standard rates, slowest first; empty until the control has started.
    const std::vector<SamplingRate>& GetStandardRates() const override;

    // The active set; the default set while none is active; null when the active id has no set.
    IExperimentSettings* FindActiveSettings();
    QList<Triggers::ITriggerManager*> GetTriggerManagers(int settingsId) const override;
    Triggers::ZTriggerManagerRegistry& GetTriggerRegistry() const override { return m_triggers; }
    quint32 GetActiveSettingsId() const override { return m_activeSettingsId; }
    bool IsPlayingBack() const { return m_state == ExperimentState::Playback; }
    std::vector<int> GetReachableStates() const;
    std::vector<int> GetAllStates() const;
    bool CanChangeState(int to) const;
    bool ChangeState(int to);
    bool HasUsableSensors(bool regularOnly, bool skipSecondary, bool skipDigitalChannels) const;
    // Ends whatever the control is doing in its current state; the state itself is not changed.
    void StopActivity();
    // Gives every regularly sampled sensor its period: mode 1 or 2 recording, 3 monitoring.
    int ApplySamplingRates(int mode);
    int StartHardwareSampling();
    QString DescribeSettings() const;
    int StepCommonRateFaster(SamplingRate& rate);
    int StepCommonRateSlower(SamplingRate& rate);

    // The one guarded way to change a sensor's rate; listeners of SamplingRateChanging may veto.
    int SetSensorSamplingRate(Kestrom::ISensor* sensor, const SamplingRate& rate, bool apply,
                              void* context);
    int ApplySensorPeriod(Kestrom::ISensor* sensor, SamplingRate& rate) override;

    // Conditions::ITriggerHost
    IExperimentControl& GetControlSender() override { return *this; }
    RunEvents GetRunEvents() override;
    bool IsActiveSettings(int settingsId) override;
    bool IsSettingsInUse(int settingsId) override;
    bool ActiveSettingsRecordContinuously() override;
    Conditions::ITriggerSettings* GetActiveTriggerSettings() override;
    void ChooseActiveSensor(int settingsId, const QUuid& sensor) override;
    SettingsRateEvents GetSettingsRateEvents(quint32 settingsId) override;

    // ISettingsHost
    void AnnounceCommonRateRange(ZCommonSamplingRateRangeEventArgs& args) override;

private:
    using Handler = int (ZExperimentControl::*)(std::int32_t& state);
    using Transitions = ZStateTransitionTable<Handler>;

    // The runs hidden because a sensor went away: run number → run-parameter id.
    using HiddenRuns = QMap<int, QUuid>;
    struct SensorRecord {
        QUuid sensor;
        HiddenRuns runs;
    };
    using SettingsMap = std::map<quint32, std::unique_ptr<IManagedSettings>>;
    using RateStep = bool (*)(const std::vector<SamplingRate>& list, SamplingRate& rate);

    static const Transitions& TransitionTable();
    static bool IsCollectingState(int state);

    // Transition handlers.
    int StayIdle(std::int32_t& state);
    int StartConditionReached(std::int32_t& state);
    int EndActivity(std::int32_t& state);
    int EnterRecording(std::int32_t& state);
    int EnterPlayback(std::int32_t& state);
    int EnterMonitoring(std::int32_t& state);
    // Recording from pending harvest items: the logged data are copied into the run at once.
    int EnterHarvest(bool newRun);

    // What ends the activity of a state. A start that failed ends its run and keeps nothing of
    // it: the caller deletes a new run itself.
    void StopActivityLeaving(int leaving, bool failedStart);
    void AbandonStart(int leaving, const ZNumberedObjectID& run, bool newRun);
    // Copies the active set into the working set; false when no set is stored under the active
    // id.
    bool RefreshWorkingSettings();
    ZNumberedObjectID NewRunId();
    // The next run number, past the numbers of runs the document holds but does not list.
    ZNumberedObjectID CreateRunNumber();
    void KeepSystemAwake(int mode);
    void RaiseStateEvent(ControlEvent<ZExperimentControlEventArgs>& event, int from, int to,
                         bool byCondition);
    void RaisePlainNotice(ControlEvent<ZExperimentControlEventArgs>& event);
    void RaiseRunEvent(ControlEvent<ZRunEventArgs>& event, int runNumber);
    QUuid TimeSourceId() const;
    bool ActiveAuxiliaryFlag() const;

    void OnStartConditionTriggered(Conditions::ICondition& condition,
                                   Conditions::ZConditionTriggeredEventArgs& args);
    void OnStopConditionTriggered(Conditions::ICondition& condition,
                                  Conditions::ZConditionTriggeredEventArgs& args);
    void ReleaseConditionHooks();

    // Playback.
    ZData::IDataReplayControl* Replay() const;
    // The active stored set's playback run; the none run without one.
    ZNumberedObjectID PlayableRun() const;
    void FollowReplay(bool follow);
    void RaisePlaybackChanged(int kind, double position);
    void OnReplayStarted(ZData::IDataReplayControl* replay);
    void OnReplayStopped(ZData::IDataReplayControl* replay);
    void OnReplayTimeUpdated(ZData::IDataReplayControl* replay,
                             ZData::ZDataReplayTimeUpdatedEventArgs& args);
    void OnReplaySpeedChanged(ZData::IDataReplayControl* replay);
    void OnReplayVolumeChanged(ZData::IDataReplayControl* replay,
                               ZData::ZDataReplayVolumeChangedEventArgs& args);

    int StepCommonRate(SamplingRate& rate, RateStep step);

    // Settings sets. StoredSettings builds a set kept as its description.
    IManagedSettings* StoredSettings(quint32 id) const;
    IManagedSettings& DefaultSettings() const;
    IManagedSettings& StoredOrDefault(quint32 id) const;
    // What FindActiveSettings answers.
    IManagedSettings* ActiveOrDefault() const;
    void FollowSettings(IManagedSettings& settings, bool withSensorSettings);
    void UnfollowSettings(IManagedSettings& settings);
    // Deletes every set, the parked ones and the descriptions too.
    void DropAllSettings();
    // The first steps of a load: Loading raised, every set dropped, the "Runs" element read.
    void BeginLoad(const QDomElement& element);
    // The active id a loaded collection names, or the smallest id when it names none.
    void TakeLoadedActiveId(const QDomElement& collection);
    bool HasSettings(quint32 id) const;
    // The largest id of a stored or described set, 0 without any.
    quint32 LargestSettingsId() const;
    // Every stored and described id, ascending.
    std::vector<quint32> AllSettingsIds() const;
    // Builds the set kept as the description, as the load would have built it; null when no set
    // is described under the id.
    IManagedSettings* BuildDescribed(quint32 id);
    void OnSettingsChanged(IExperimentSettings& settings, ZExperimentSettingsEventArgs& args);
    // The sets hardware changes are forwarded to: every stored set but the one under id 0, in
    // ascending id order.
    template <typename Call>
    void ForEachSettings(Call call);

    // Runs.
    QList<int> ReleasedRunNumbers() const;
    static void ReleaseRunNumber(const ZNumberedObjectID& run, bool keep);
    void HideRunsWithoutSources(HiddenRuns* saved);
    void RestoreRunsWithSources(const HiddenRuns* saved);

    // Hardware and run-parameter events: subscribes every handler, or unsubscribes them.
    void FollowHardware(bool follow);
    void OnHardwareError(Kestrom::IKestrom& root, Kestrom::ErrorEventArgs& args);
    void OnSensorAdded(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorRemoved(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorReattached(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorConnected(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorDisconnected(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorActivated(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorDeactivated(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnInterfaceAdded(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);
    void OnInterfaceRemoved(Kestrom::IKestrom& root, Kestrom::InterfaceRemovedEventArgs& args);
    void OnInterfaceConnecting(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);
    void OnInterfaceConnectingEnded(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);
    void OnSamplingStopped(Kestrom::IKestrom& root, ZEventArgs& args);
    void OnVideoSensorAdded(Kestrom::IKestrom& root, Kestrom::VideoSensorEventArgs& args);
    void OnVideoSensorRemoved(Kestrom::IKestrom& root, Kestrom::VideoSensorRemovedEventArgs& args);
    void OnVideoSensorRestored(Kestrom::IKestrom& root, Kestrom::VideoSensorEventArgs& args);
    void OnVideoSensorConnected(Kestrom::IKestrom& root,
                                Kestrom::VideoSensorConnectionEventArgs& args);
    void OnVideoSensorDisconnected(Kestrom::IKestrom& root,
                                   Kestrom::VideoSensorConnectionEventArgs& args);
    void OnVideoSensorActivated(Kestrom::IKestrom& root, Kestrom::VideoSensorEventArgs& args);
    void OnVideoSensorDeactivated(Kestrom::IKestrom& root, Kestrom::VideoSensorEventArgs& args);
    void OnChannelAdded(Kestrom::IKestrom& root, Kestrom::ChannelEventArgs& args);
    void OnChannelRemoved(Kestrom::IKestrom& root, Kestrom::ChannelEventArgs& args);
    void OnDownloadLoggedDataQuery(Kestrom::IKestrom& root,
                                   Kestrom::DownloadLoggedDataQueryArgs& args);
    void OnRunParameterChanged(IRunParameterStore* store,
                               ZData::ZDataParameterValueChangedEventArgs& args);
    void ForgetSensor(const QUuid& sensor);
    void BringSensorBack(const QUuid& sensor);

    Kestrom::IKestrom& m_hardware;
    ZData::IRepository& m_repository;
    ZData::IRepositoryRunControl& m_runControl;
    ZData::IDataParameterControl& m_parameters;
    ISettingsHooks& m_hooks;
    Platform::ISystemAwake& m_awake;
    Triggers::ZTriggerManagerRegistry& m_triggers;

    std::map<QUuid, SensorRecord> m_sensorRecords;
    QMap<Kestrom::IInterface*, bool> m_interfaceBusy;
    QUuid m_limitingSensor;
    SamplingRate m_limitingRate;
    SettingsMap m_settings;
    SettingsMap m_parkedSettings;
    // Sets of a loaded document kept as the text they were read from.
    struct DescribedSettings;
    std::map<quint32, std::unique_ptr<DescribedSettings>> m_described;
    // While a described set is built: the run numbers the control knew when it was read.
    const QList<int>* m_runNumbersWhenRead = nullptr;
    quint32 m_activeSettingsId = 0;
    quint32 m_previousActiveSettingsId = 0;
    bool m_started = false;
    bool m_optionFlagA = true;
    bool m_keepEmptyRuns = false;
    std::int32_t m_state = ExperimentState::Idle;
    bool m_optionFlagC = false;
    bool m_changedByCondition = false;
    QList<Kestrom::ISensor*> m_harvestItems;
    QVector<ZData::SamplingTarget> m_activeManualTargets;
    ZNumberedObjectID m_currentRun;
    int m_hardwareError = 0;
    quint32 m_settingsIdInUse = 0;
    std::unique_ptr<IManagedSettings> m_working;
    int m_recordingTarget = 0;
    QString m_monitorRunName;
    // Depth of StopActivity: a run deleted while the activity ends must not start another stop.
    int m_stopDepth = 0;
    // The last position the replay clock told.
    double m_playbackPosition = 0.0;
};

// In the header: the control's hardware and run files both use it, each compiled on its own.
template <typename Call>
void ZExperimentControl::ForEachSettings(Call call)
{
    // A set may be deleted by what it is told; each is looked up again.
    std::vector<quint32> ids;
    for (const auto& entry : m_settings) {
        if (entry.first != 0)
            ids.push_back(entry.first);
    }
    for (quint32 id : ids) {
        if (IManagedSettings* settings = StoredSettings(id))
            call(*settings);
    }
}

} // namespace ExperimentControls
