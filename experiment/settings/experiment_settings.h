// A settings set: how the next collection is done (recording and tool mode, the common rate and
// each sensor's rate, start and stop conditions) and how stored runs are played back. It follows
// the sensors the control tells it of, pushes rates to the hardware, and keeps the records of
// sensors that left for their return.
#pragma once

#include "experiment/conditions/start_stop_condition.h"
#include "experiment/conditions/trigger_host.h"
#include "experiment/settings/managed_settings.h"
#include "experiment/settings/sensor_settings_interface.h"

#include <QList>
#include <QMap>
#include <QUuid>

#include <vector>

namespace Kestrom {
class IKestrom;
class SensorEventArgs;
} // namespace Kestrom

namespace ExperimentControls {

class ISettingsHost;
class ZSensorSettings;

// Why the common rate's range is worked out again.
namespace RateRangeReason {
constexpr int SensorAdded = 0;
constexpr int SensorRemoved = 1;
constexpr int ActiveSensorReleased = 2;
constexpr int SensorConnected = 3;
constexpr int SensorDisconnected = 4;
} // namespace RateRangeReason

class ZExperimentSettings final : public IManagedSettings,
                                  public Conditions::ITriggerSettings,
                                  public ZEventHandlerHost {
public:
    // A set of the control under the id: it follows the control's runs and the hardware's rate
    // changes.
    ZExperimentSettings(ISettingsHost& host, quint32 id);
    // The default set (id 0), also the control's working copy: it follows deleted and restored
    // runs only, and offers no common rates.
    explicit ZExperimentSettings(ISettingsHost& host);
    ~ZExperimentSettings() override;
    ZExperimentSettings(const ZExperimentSettings&) = delete;
    ZExperimentSettings& operator=(const ZExperimentSettings&) = delete;

    // The children of an "ExperimentSettings" element.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    quint32 GetId() const override { return m_id; }
    int GetTag() const override { return m_tag; }
    void SetTag(int tag) override { m_tag = tag; }
    bool GetReservedFlag() const override { return m_reservedFlag; }
    bool IsActive() const override;
    int GetToolMode() const override { return m_toolMode; }
    void SetToolMode(int mode) override;
    SamplingRate GetFastestCommonSamplingRate() const override;
    SamplingRate GetSlowestCommonSamplingRate() const override;
    SamplingRate GetCommonSamplingRate() const override { return m_commonRate; }
    // Raises CommonSamplingRateChanged even for the same rate; the sensors are not told.
    void SetCommonSamplingRate(const SamplingRate& rate) override;
    bool CanUseCommonSamplingRate() const override;
    QUuid GetTargetSensor() const override { return m_targetSensor; }
    // Only a known, connected sensor, or none.
    void SetTargetSensor(const QUuid& sensor) override;
    std::vector<SamplingRate> GetCommonSamplingRateList() const override { return m_commonRates; }
    bool UsesCommonSamplingRate() const override { return m_activeSensor.isNull(); }
    void SetUseCommonSamplingRate(bool use) override;
    void SelectNextCommonSamplingRate() override;
    void SelectPreviousCommonSamplingRate() override;
    bool CanEditSamplingRates() const override;
    bool CanSelectNextCommonSamplingRate() const override;
    bool CanSelectPreviousCommonSamplingRate() const override;
    SensorSettingsCollection& GetSensorSettingsCollection() override { return m_sensorSettings; }
    ISensorSettings* GetActiveSensorSettings() const override;
    void SetActiveSensor(const QUuid& sensor, bool applyRate) override;
    void SetActiveSensorSettings(ISensorSettings* record, bool applyRate) override;
    bool IsValid() const override { return true; }
    int GetRecordingMode() const override { return m_recordingMode; }
    void SetRecordingMode(int mode) override;
    bool GetAuxiliaryFlag() const override { return m_auxiliaryFlag; }
    void SetAuxiliaryFlag(bool flag) override;
    Conditions::ZStartStopCondition* GetStartCondition() override { return &m_startCondition; }
    Conditions::ZStartStopCondition* GetStopCondition() override { return &m_stopCondition; }
    ZNumberedObjectID GetPlaybackRun() const override { return m_playbackRun; }
    void SetPlaybackRun(const ZNumberedObjectID& run) override;
    QMap<quint32, double> GetPlaybackPositions() const override { return m_positions; }
    void SetPlaybackPosition(quint32 run, double seconds) override;
    double GetPlaybackPosition(quint32 run) const override;
    void RemovePlaybackPosition(quint32 run) override;
    void SetPlaybackSpeed(int exponent) override;
    int GetPlaybackSpeed() const override { return m_playbackSpeed; }
    void BeginPlaybackOfRun() override;
    bool GetPlaybackRepeat() const override { return m_playbackRepeat; }
    void SetPlaybackRepeat(bool repeat) override;

    void CopyFrom(IManagedSettings& source) override;
    void UnsubscribeAllSensorSettings() override;
    void OnHardwareChanged1(Kestrom::ISensor* sensor) override;
    void OnHardwareChanged2(Kestrom::ISensor* sensor) override;
    void OnHardwareChanged3(Kestrom::ISensor* sensor) override;
    void OnSensorConnectionChanged(Kestrom::ISensor* sensor, bool connected) override;
    void OnSensorAdded(Kestrom::ISensor* sensor) override;
    void OnSensorRemoved(Kestrom::ISensor* sensor) override;
    void OnSensorRestored(Kestrom::ISensor* sensor) override;
    void OnSensorIgnored(Kestrom::IInterface* interface) override;
    void OnInterfaceRemoved(Kestrom::IInterface* interface) override;
    void OnHardwareChanged4(Kestrom::IInterfaceChannel* channel) override;
    void OnHardwareChanged5(Kestrom::IInterfaceChannel* channel) override;
    void OnHardwareChanged6(Kestrom::IInterfaceChannel* channel) override;
    QString Describe() const override;
    void OnActivated() override;
    void OnDeactivated() override;

    // Copy of the control's ladder of standard rates.
    std::vector<SamplingRate> GetStandardSamplingRates() const;
    // Gives the sensors that have a record the rate, through the hardware while rates may be
    // applied now; the rate becomes what the last sensor took. Nothing while rates may not be
    // edited, and nothing when called again from the events it raises.
    void ApplySamplingRate(const std::vector<Kestrom::ISensor*>& sensors,
                           SamplingRate& rate) override;
    void ApplySamplingRateToSensor(Kestrom::ISensor* sensor, const SamplingRate& rate);
    bool CanApplySamplingRatesNow() const;
    Kestrom::ISensor* GetActiveSensor() const override;
    QUuid GetActiveSensorUuid() const { return m_activeSensor; }
    const SensorSettingsCollection& GetParkedSensorSettings() const { return m_parked; }
    QList<int> GetPlayedRunHistory() const { return m_history; }

    // The conditions attached to the set (triggers) announce their changes as the set's.
    void AttachCondition(Conditions::ICondition& condition);
    void DetachCondition(Conditions::ICondition& condition);

    // The rules of the common rate.
    void RebuildCommonSamplingRateList();
    // The rate all records share; false with fewer than two records or differing rates.
    bool ComputeCommonSamplingRate(SamplingRate& rate) const;
    void UpdateCommonRateRange(int reason, Kestrom::ISensor* sensor);
    // Holds the rate within the limits of the turned-on sensors; true when it changed it.
    static bool ClampRateToSensors(const std::vector<Kestrom::ISensor*>& sensors,
                                   SamplingRate& rate);
    // The name the document writes; "***Bad value***" for a mode without one.
    static QString RecordingModeName(int mode);
    // The common rate of a new set: 20 Hz.
    static SamplingRate DefaultCommonRate();

    // The slowest default rate of the hardware's sensors; 20 Hz without sensors.
    static SamplingRate SlowestSensorDefaultRate(Kestrom::IKestrom& hardware);

private:
    void Construct();
    Kestrom::IKestrom& Hardware() const;
    void RaiseSettingsEvent(SettingsEvent& event);
    void RaiseSensorSettingsChanged() { RaiseSettingsEvent(SensorSettingsChanged); }
    ZSensorSettings* Record(const QUuid& sensor) const;
    // The set's subscriptions to a record's first and third events, and, for loaded records,
    // its second.
    void FollowRecord(ISensorSettings* record, bool withQuery);
    void LeaveRecord(ISensorSettings* record);
    void RebuildAllAvailableRates();
    // Makes a record for a loaded "SensorSettings" element; null for a sensor not kept.
    ISensorSettings* MakeLoadedRecord(const QUuid& sensor);
    void ChooseActiveSensorAfterChange(bool removed);
    void TellTriggerStateFastMonitor(int mode);
    double ReplayPosition() const;
    void MoveReplayTo(double seconds);
    void StartControlPlayback();
    // Only one set id matters to both: is this set the one in use while collecting or playing?
    bool ActiveSetIsInUse() const;
    int FastestPeriodMode() const;

    void OnSensorSettingsChanged(ISensorSettings& record,
                                 const ZExperimentSensorSettingsEventArgs& args);
    void OnSensorChangeQuery(IExperimentControl& control,
                             Conditions::ZSensorSamplingRateEventArgs& args);
    void OnSensorSamplingRateChanged(IExperimentControl& control,
                                     Conditions::ZSensorSamplingRateEventArgs& args);
    void OnSensorRateLimitsChanged(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorRateChanged(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnConditionChanged(Conditions::ICondition& condition,
                            Conditions::ZConditionEventArgs& args);
    void OnCurrentRunChanged(IExperimentControl& control, ZRunEventArgs& args);
    void OnRunDeleted(IExperimentControl& control, ZRunEventArgs& args);
    void OnRunReleased(IExperimentControl& control, ZRunEventArgs& args);
    void OnRunRestored(IExperimentControl& control, ZRunEventArgs& args);

    ISettingsHost& m_host;
    bool m_followsHardware;
    QList<int> m_history;
    QMap<quint32, double> m_positions;
    bool m_positionUpdatesSuspended = false;
    int m_playbackSpeed = 0;
    bool m_playbackRepeat = false;
    SensorSettingsCollection m_sensorSettings;
    SensorSettingsCollection m_parked;
    QUuid m_activeSensor;
    quint32 m_id;
    int m_tag = 0;
    int m_recordingMode;
    bool m_auxiliaryFlag = false;
    int m_rateDepth = 0;
    bool m_reservedFlag = false;
    SamplingRate m_commonRate;
    bool m_useCommonRate = false;
    std::vector<SamplingRate> m_commonRates;
    Conditions::ZStartStopCondition m_startCondition;
    Conditions::ZStartStopCondition m_stopCondition;
    QUuid m_targetSensor;
    ZNumberedObjectID m_playbackRun;
    int m_toolMode;
};

} // namespace ExperimentControls
