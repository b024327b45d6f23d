// The repository's one data timer: while a run is recorded, the clock of the run (its software
// timer, or the new data of the fastest connected sensor); while a recorded run is replayed, the
// replay clock that advances at 2^n times the wall clock, stops or loops at the end, can be
// moved, stepped and rewound, and that players play along with or lead.
#pragma once

#include "data/measurements/clock_timer_base.h"
#include "data/measurements/measurement_face.h"
#include "data/repository/replay_control.h"
#include "foundation/data_source_types.h"

#include <QList>

#include <limits>

class ZTimeMeasurement;

namespace Kestrom {
class IDataStreamProvider;
class ZNewDataEventArgs;
} // namespace Kestrom

class ZDataTimer : public ZMeasurementWithFace<ZData::IDataTimer, ZClockTimerBase>,
                   public ZData::IDataReplayControl {
public:
    static constexpr double kDefaultPeriod = 0.1;
    static constexpr double kRunPeriod = 0.05;
    static constexpr qint32 kMinimumSpeedExponent = -4;
    static constexpr qint32 kDefaultMaximumSpeedExponent = 4;
    static constexpr qint32 kLargestMaximumSpeedExponent = 20;

    // The time measurement is not owned; the repository removes the timer before it.
    ZDataTimer(const QUuid& euid, ZTimeMeasurement* timeMeasurement);
    ~ZDataTimer() override;

    ZTimeMeasurement* GetTimeMeasurement() const { return m_timeMeasurement; }

    // The run's time offset: the start value becomes minus the offset.
    void SetTimeOffset(double offset);
    void ResetTimeOffset() { SetTimeOffset(0.0); }
    double GetTimeOffset() const override { return m_timeOffset; }
    double GetCurrentValue() const override;
    // Not the experiment's replay mode (that is the experiment control's IsReplayActive): true
    // lets the clock run on; false holds it one period before the run's stop time.
    void SetReplayActive(bool active);
    // True: a tick reaches the run's stop time; false: it is held one period before it. Not
    // replay mode, which is IsReplayMode (the experiment control's IsReplayActive).
    bool IsReplayActive() const { return m_replayActive; }
    // Offset 0 and the clock restarted at now.
    void ResetClock();
    // Set once every source with an end limit has reached it; a new run clears it. Nothing of
    // the run is kept beyond its stop time then, so a clock held one period short of it moves
    // on to it: conditions on the time see the stop time.
    void SetCollectionEndReached(bool reached);
    bool IsCollectionEndReached() const { return m_collectionEndReached; }
    // Milliseconds of Platform::TickCountMs at the last ResetClock; 0 before.
    qint64 GetClockOrigin() const { return m_clockOrigin; }

    // Each client is kept once; null is ignored. The leading client is chosen again after each.
    void RegisterReplayClient(ZData::IDataTimeSyncAndControl* client);
    void UnregisterReplayClient(ZData::IDataTimeSyncAndControl* client);
    const QList<ZData::IDataTimeSyncAndControl*>& GetReplayClients() const { return m_clients; }
    // Seconds of StepForward and StepBackward.
    double GetStep() const { return m_step; }
    qint32 GetMaximumSpeedExponent() const { return m_maximumSpeedExponent; }

    // ZData::IDataReplayControl
    void Play() override;
    void Pause() override;
    bool IsReplayMode() const override { return m_replayMode; }
    bool IsPlaying() const override { return m_playing; }
    void SetPosition(double seconds) override;
    double GetPosition() const override { return GetReplayTime(); }
    double GetReplayTime() const override;
    double GetLastTickTime() const override { return ZClockTimerBase::GetLastTickTime(); }
    void StepForward() override;
    void StepBackward() override;
    void Rewind() override;
    void GoToEnd() override;
    void GetRange(double& start, double& end) const override;
    ZData::IDataTimeSyncAndControl* GetLeadingClient() const override { return m_leader; }
    // Held to -4 .. the maximum exponent of the run.
    void SetSpeedExponent(qint32 exponent) override;
    qint32 GetSpeedExponent() const override { return m_speedExponent; }
    void GetSpeedExponentRange(qint32& minimum, qint32& maximum) const override;
    void SetRepeat(bool repeat) override { m_loop = repeat; }
    bool GetRepeat() const override { return m_loop; }
    void SetMuted(bool muted) override;
    bool IsMuted() const override { return m_muted; }
    void SetVolume(double volume) override;
    double GetVolume() const override { return m_volume; }
    bool ForwardToLeadingClient(qint32 a, qint32 b, qint32 c) override;

    // Sources and measurements
    qint32 GetSourceType() const override { return DataSourceType::DataTimer; }
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }
    qint32 GetValueKind() const override { return 1; }

    // Recording: the run's clock.
    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool flag, double stopTime, bool live) override;
    void BeginRunWithoutStream(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                               qint32 recordingMode) override;
    void ContinueRun(const QUuid& runId, qint32 recordingMode) override;
    // A waiting run's trigger at startTime (the run's time so far) is the run's new time zero.
    void EndPreStart(double startTime, double preTriggerTime, qint32 recordingMode,
                     double stopTime) override;
    void EndRun(double stopTime) override;
    // Replaying: entering and leaving replay mode for a run; the timer is the clock others
    // follow, so replay positions do not move it.
    void StartReplay(const QUuid& runId, ZData::IDataReplayControl* control) override;
    void StopReplay() override;
    void ReplayTo(double) override {}

    bool SetPeriod(double seconds) override;
    void GetStartValue(ZDataValue& value) const override;
    bool LimitValue(ZDataValue& value) override;
    void OnValueAdvanced(const ZDataValue& value) override;

    // "PeriodIsDouble", "Period" and the source's attributes; the timer's set is not saved.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    void ChooseLeadingClient();
    void SubscribeLeader(bool subscribe);
    void OnLeaderTimeUpdated(ZData::IDataTimeSyncAndControl* client,
                             ZData::ZDataReplayTimeUpdatedEventArgs& args);
    void OnLeaderStopped(ZData::IDataTimeSyncAndControl* client,
                         ZData::ZDataReplayTimeUpdatedEventArgs& args);
    void OnLeaderOffsetChanged(ZData::IDataTimeSyncAndControl* client,
                               ZData::ZDataReplayTimeOffsetChangedEventArgs& args);
    void FindRange();
    // Steps of FindRange: the range the run's times (or else the leader) cover, NaN when
    // unknown; the shortest period among the run's rates, fallback when it has none; the range
    // applied to the clock and its set.
    void RecordedRange(double& begin, double& end);
    double ShortestRatePeriod(double fallback) const;
    void ApplyRange(double begin, double end, double step, double leaderDuration);
    void StartClients();
    void RaiseTimeUpdated(double time);
    void FollowFastestSensor();
    void DropSensor();
    void OnSensorData(Kestrom::IDataStreamProvider& provider, Kestrom::ZNewDataEventArgs& args);
    void MoveTo(double time);
    double CurrentValue() const;

    ZTimeMeasurement* m_timeMeasurement;
    // The new-data event of the followed sensor; see DropSensor.
    ZEvent<Kestrom::IDataStreamProvider&, Kestrom::ZNewDataEventArgs&>* m_sensorData = nullptr;
    double m_timeOffset = 0.0;
    // The time of a waiting run's trigger, in the times of the sensor the clock follows.
    double m_triggerTime = 0.0;
    // Set while the followed sensor's samples move the clock.
    bool m_movingToSample = false;
    qint64 m_clockOrigin = 0;
    bool m_collectionEndReached = false;
    QUuid m_runId;
    qint32 m_runKind = 0;
    double m_stopTime = std::numeric_limits<double>::max();
    bool m_replayActive = true;
    QList<ZData::IDataTimeSyncAndControl*> m_clients;
    ZData::IDataTimeSyncAndControl* m_leader = nullptr;
    double m_storedBegin;
    double m_storedEnd;
    double m_begin;
    double m_end;
    double m_pending;
    double m_step = kDefaultPeriod;
    bool m_replayMode = false;
    bool m_ready = false;
    bool m_playing = false;
    bool m_muted = false;
    double m_volume = 50.0;
    double m_leaderOffset = 0.0;
    bool m_clientsStarted = false;
    bool m_notifying = false;
    qint32 m_speedExponent = 0;
    qint32 m_maximumSpeedExponent = kDefaultMaximumSpeedExponent;
    bool m_loop = false;
};
