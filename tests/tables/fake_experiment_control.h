// An experiment control for the data grid tests, as the data grid uses it: a state, the
// active settings' recording mode, the manual-entry targets and their events, and a record of
// the manual samples kept. Everything else answers nothing.
#pragma once

#include "experiment/control/experiment_control_interface.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/physical_quantity.h"

#include <QDomElement>
#include <QVector>

namespace TableTest {

// Lets a test play the part of the experiment towards a data grid: it holds a state, a recording
// mode and a list of manual targets, and raises the matching events on request. A test calls
// MoveTo, RaisePlayback or ChangeTargets, and the manual-target setters the grid may call end in
// ChangeTargets too, so both sides announce a change in the same way. The settings object is a
// member of the control and supplies the recording mode that goes into each state event. The
// remaining overrides do nothing or return empty values, so code under test has to cope with null,
// zero and false.
class FakeGridSettings final : public ExperimentControls::IExperimentSettings {
public:
    // MoveTo copies this into its event, so a test sets the mode before the move. Changing it,
    // directly or through SetRecordingMode, raises nothing.
    int recordingMode = 1;

    int GetRecordingMode() const override { return recordingMode; }
    void SetRecordingMode(int mode) override { recordingMode = mode; }
    // Hands out a reference to a member, which stays valid only as long as this settings object,
    // and so the control that holds it, exists.
    ExperimentControls::SensorSettingsCollection& GetSensorSettingsCollection() override
    {
        return m_sensors;
    }
    // Nothing is written and Load reads nothing, so a save followed by a load does not carry the
    // recording mode over.
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}
    quint32 GetId() const override { return {}; }
    int GetTag() const override { return {}; }
    void SetTag(int) override {}
    bool GetReservedFlag() const override { return {}; }
    // False even though the control returns this object as its active settings. Code that checks
    // this flag or IsValid before using the settings takes its negative branch.
    bool IsActive() const override { return {}; }
    int GetToolMode() const override { return {}; }
    void SetToolMode(int) override {}
    SamplingRate GetFastestCommonSamplingRate() const override { return {}; }
    SamplingRate GetSlowestCommonSamplingRate() const override { return {}; }
    SamplingRate GetCommonSamplingRate() const override { return {}; }
    void SetCommonSamplingRate(const SamplingRate&) override {}
    bool CanUseCommonSamplingRate() const override { return {}; }
    QUuid GetTargetSensor() const override { return {}; }
    void SetTargetSensor(const QUuid&) override {}
    std::vector<SamplingRate> GetCommonSamplingRateList() const override { return {}; }
    bool UsesCommonSamplingRate() const override { return {}; }
    void SetUseCommonSamplingRate(bool) override {}
    void SelectNextCommonSamplingRate() override {}
    void SelectPreviousCommonSamplingRate() override {}
    bool CanEditSamplingRates() const override { return {}; }
    bool CanSelectNextCommonSamplingRate() const override { return {}; }
    bool CanSelectPreviousCommonSamplingRate() const override { return {}; }
    // The empty braces give a null pointer here, as they do for the start and stop conditions
    // below.
    ExperimentControls::ISensorSettings* GetActiveSensorSettings() const override { return {}; }
    void SetActiveSensor(const QUuid&, bool) override {}
    void SetActiveSensorSettings(ExperimentControls::ISensorSettings*, bool) override {}
    bool IsValid() const override { return {}; }
    bool GetAuxiliaryFlag() const override { return {}; }
    void SetAuxiliaryFlag(bool) override {}
    Conditions::ICondition* GetStartCondition() override { return {}; }
    Conditions::ICondition* GetStopCondition() override { return {}; }
    ZNumberedObjectID GetPlaybackRun() const override { return {}; }
    void SetPlaybackRun(const ZNumberedObjectID&) override {}
    QMap<quint32, double> GetPlaybackPositions() const override { return {}; }
    void SetPlaybackPosition(quint32, double) override {}
    double GetPlaybackPosition(quint32) const override { return {}; }
    void RemovePlaybackPosition(quint32) override {}
    void SetPlaybackSpeed(int) override {}
    // Setters without a field behind them are not remembered: after SetPlaybackSpeed(3) this still
    // returns 0.
    int GetPlaybackSpeed() const override { return {}; }
    void BeginPlaybackOfRun() override {}
    bool GetPlaybackRepeat() const override { return {}; }
    void SetPlaybackRepeat(bool) override {}

private:
    ExperimentControls::SensorSettingsCollection m_sensors;
};

// Public fields hold what a test sets up or inspects. Writing them directly is silent, while
// MoveTo and ChangeTargets change them and raise the event as well.
class FakeGridExperimentControl final : public ExperimentControls::IExperimentControl {
public:
    int state = 0;
    FakeGridSettings settings;
    QVector<ZData::SamplingTarget> targets;
    // Every read of the target list.
    mutable int targetReads = 0;
    // Counts calls of KeepManualTargets, including those made while the target list is empty.
    int keptSamples = 0;

    // Moves to the state and raises StateChanged as the real control does after a move.
    void MoveTo(int next)
    {
        // The arguments are built before the state is overwritten because they need the old value.
        // A move from 0 to 2 carries 0 and 2, and a handler that calls GetState during the event
        // already gets 2.
        ExperimentControls::ZExperimentControlEventArgs args({}, state, next,
                                                             settings.recordingMode, false);
        state = next;
        StateChanged.Raise(*this, args);
    }
    // Only the event is raised. The state stays as it is, and IsPlaybackRunning goes on answering
    // false whatever kind is passed.
    void RaisePlayback(int kind)
    {
        ExperimentControls::PlaybackEventArgs args;
        args.kind = kind;
        PlaybackChanged.Raise(*this, args);
    }
    // The targets become the new list, announced with the old one.
    void ChangeTargets(const QVector<ZData::SamplingTarget>& next)
    {
        ExperimentControls::ZActiveManualTargetsEventArgs args;
        // The old list is copied before it is replaced, since handlers receive both. No comparison
        // is made, so setting an equal list again still raises the event.
        args.previousTargets = targets;
        args.newTargets = next;
        targets = next;
        ActiveManualTargetsChanged.Raise(*this, args);
    }

    int GetState() const override { return state; }
    // Never null, unlike GetSettingsInUse and GetSettings below. The object belongs to the control
    // and must not be deleted by the caller.
    ExperimentControls::IExperimentSettings* GetActiveSettings() override { return &settings; }
    // A kept sample moves every target on by one row.
    void KeepManualTargets() override
    {
        // Counted before the event goes out, so a handler of the target change already sees the
        // new number.
        ++keptSamples;
        // The rows are moved on in a copy, because ChangeTargets still needs the old list for its
        // event. Targets at rows 4 and 7 become 5 and 8, with 4 and 7 reported as the previous
        // ones.
        QVector<ZData::SamplingTarget> next = targets;
        for (ZData::SamplingTarget& target : next)
            ++target.index;
        ChangeTargets(next);
    }
    void SetActiveManualTarget(const ZData::SamplingTarget& target) override
    {
        // Does nothing when the given target is already the only one, so choosing it again raises
        // no event. If it is one of two targets, the list shrinks to it and the change is
        // announced.
        if (targets.size() != 1 || targets.front() != target)
            ChangeTargets({target});
    }
    void SetActiveManualTargets(const QVector<ZData::SamplingTarget>& next) override
    {
        ChangeTargets(next);
    }
    QVector<ZData::SamplingTarget> GetActiveManualTargets() const override
    {
        // The counter is mutable because this getter is const. ChangeTargets and KeepManualTargets
        // use the field directly, so only reads through the interface are counted.
        ++targetReads;
        return targets;
    }
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}
    // Starting, stopping and resetting leave the state alone; a test changes it with MoveTo.
    void Start() override {}
    void Reset() override {}
    void Stop() override {}
    ZPhysicalQuantity GetCurrentTime() const override { return {}; }
    ExperimentControls::IExperimentSettings* CreateSettings(quint32, bool) override { return {}; }
    void DeleteSettings(quint32, bool) override {}
    void DeleteAllSettings(bool) override {}
    void RestoreSettings(quint32) override {}
    void ReservedSettingsOperation() override {}
    // Returns null despite the default its name promises.
    ExperimentControls::IExperimentSettings* GetSettingsOrDefault(quint32) override { return {}; }
    ExperimentControls::IExperimentSettings* GetSettingsInUse() override { return {}; }
    void SetActiveSettings(quint32) override {}
    ExperimentControls::IExperimentSettings* GetSettings(quint32) const override { return {}; }
    QList<int> GetSpareList() const override { return {}; }
    QList<int> GetRunNumbers() const override { return {}; }
    QMap<int, ZNumberedObjectID> GetRunMap() const override { return {}; }
    ZNumberedObjectID GetCurrentRun() const override { return {}; }
    void SetCurrentRun(const ZNumberedObjectID&) override {}
    // Returns 0 and stores no run, so GetRunNumbers and GetRunMap stay empty afterwards.
    int CreateRun() override { return {}; }
    QString GetRunNameByNumber(int) const override { return {}; }
    QString GetRunName(const ZNumberedObjectID&) const override { return {}; }
    QUuid GetRunParameterSetId(const ZNumberedObjectID&) const override { return {}; }
    void DeleteRunByParameterSetId(const QUuid&, bool, int) override {}
    void DeleteRun(const ZNumberedObjectID&, bool, int) override {}
    void DeleteAllRuns(bool, int) override {}
    void DeleteLastRun(bool, int) override {}
    void RestoreRun(int, const QUuid&) override {}
    void Refresh() override {}
    // Both this and IsCollecting are false in every state, so code that needs the state has to
    // read GetState.
    bool IsIdle() const override { return {}; }
    bool IsCollecting() const override { return {}; }
    // Reports failure and leaves the run passed by reference untouched.
    bool StartRecording(ZNumberedObjectID&) override { return {}; }
    bool ContinueRecording(const ZNumberedObjectID&) override { return {}; }
    bool StartPlayback() override { return {}; }
    void StopPlayback() override {}
    void PausePlayback() override {}
    void ResumePlayback() override {}
    bool IsReplayActive() const override { return {}; }
    bool IsPlaybackRunning() const override { return {}; }
    void SetPlaybackSpeed(int) override {}
    int GetPlaybackSpeed() const override { return {}; }
    // Neither reference is written, so the caller sees whatever it put there before the call. The
    // same holds for GetPlaybackRange.
    void GetPlaybackSpeedRange(int&, int&) const override {}
    void ReservedPlaybackOperation1() override {}
    void ReservedPlaybackOperation2() override {}
    bool CanIncreaseSpeed() const override { return {}; }
    bool CanDecreaseSpeed() const override { return {}; }
    void SeekPlayback(double) override {}
    double GetPlaybackPosition() const override { return {}; }
    void GetPlaybackRange(double&, double&) const override {}
    void PlaybackCommand(int) override {}
    void SetPlaybackVolume(double) override {}
    void SetPlaybackMuted(bool) override {}
    bool IsPlaybackMuted() const override { return {}; }
    bool IsAtPlaybackStart() const override { return {}; }
    bool IsAtPlaybackEnd() const override { return {}; }
    bool StartMonitoring() override { return {}; }
    void StopCollection() override {}
    void SetOptionFlagC(bool) override {}
    bool GetOptionFlagC() const override { return {}; }
    bool HasReadySensors() const override { return {}; }
    bool CanStartRecording() const override { return {}; }
    bool CanStartPlayback() const override { return {}; }
    bool CanStartMonitoring() const override { return {}; }
    int GetHardwareError() const override { return {}; }
    bool StartHarvestingData(const QList<Kestrom::ISensor*>&, ZNumberedObjectID&, bool) override { return {}; }
    int StartHarvesting() override { return {}; }
    void CreateTriggerManager(Conditions::ICondition*&, int) override {}
    int RemoveTriggerManager(Conditions::ICondition*, bool) override { return {}; }
    int RestoreTriggerManager(Conditions::ICondition*) override { return {}; }
    std::vector<SamplingRate> GetAvailableSamplingRates(Kestrom::ISensor*) const override { return {}; }
    SamplingRate GetMeasurementSamplingRate(const QUuid&) const override { return {}; }
    SamplingRate GetFastestSensorPeriod() const override { return {}; }
    int SetAllSensorsSamplingRate(const SamplingRate&, bool) override { return {}; }
    int SetMeasurementSamplingRate(const QUuid&, const SamplingRate&, bool) override { return {}; }
    // Returns 0 without writing the sampling rate, so the result must not be taken as a sign that
    // the argument was filled.
    int GetLimitingSamplingRate(SamplingRate&) const override { return {}; }
    void SetOptionFlagA(bool) override {}
    bool GetOptionFlagA() const override { return {}; }
    void SetKeepEmptyRuns(bool) override {}
    // Stays false even after SetKeepEmptyRuns(true), because the setter stores nothing.
    bool GetKeepEmptyRuns() const override { return {}; }
    bool HasSensors() const override { return {}; }
    bool HasInterfaceSensors() const override { return {}; }
    bool IsAnyInterfaceBusy() const override { return {}; }
    bool HasDisconnectedSensors() const override { return {}; }
};

} // namespace TableTest
