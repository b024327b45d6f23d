// The repository's one data timer: the clock of recorded runs, built over the master time
// measurement, and the replay clock that recorded runs are played back against, with the
// players that play along.
#pragma once

#include "data/measurements/measurement_face.h"
#include "data/repository/replay_control.h"
#include "foundation/data_source_types.h"

#include <QList>

class ZTimeMeasurement;

class ZDataTimer : public ZMeasurementWithFace<ZData::IDataTimer>,
                   public ZData::IDataReplayControl {
public:
    // The time measurement is not owned; the repository removes the timer before it.
    ZDataTimer(const QUuid& euid, ZTimeMeasurement* timeMeasurement);
    ~ZDataTimer() override;

    ZTimeMeasurement* GetTimeMeasurement() const { return m_timeMeasurement; }

    // The run's time offset, minus its start time while a run is recorded.
    void SetTimeOffset(double offset) { m_timeOffset = offset; }
    void ResetTimeOffset() { m_timeOffset = 0.0; }
    double GetTimeOffset() const override { return m_timeOffset; }
    // Replay switched off holds the clock one period before the run's stop time.
    void SetReplayActive(bool active) { m_replayActive = active; }
    bool IsReplayActive() const { return m_replayActive; }
    // Offset 0, and the current wall-clock time as the clock's origin.
    void ResetClock();
    // Set once every source with an end limit has reached it; a new run clears it.
    void SetCollectionEndReached(bool reached) { m_collectionEndReached = reached; }
    bool IsCollectionEndReached() const { return m_collectionEndReached; }
    // Milliseconds since 1970 at the last ResetClock; 0 before.
    qint64 GetClockOrigin() const { return m_clockOrigin; }

    // The clock of a run being recorded: a data set of the run's times, which conditions on the
    // time watch like any other source. It takes each time later than the last it holds, from
    // the samples of the run as they arrive; the start of a waiting run starts it again at the
    // run's new time zero, and the run's end deletes it: it is never kept or saved.
    void AdvanceClock(double time);
    ZDataSet* GetClockDataSet() const;
    // The run set of the timer is its clock.
    QUuid GetLatestRunDataSetId() const override { return m_clockSetId; }
    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool useStartOffset, double stopTime, bool live) override;
    void EndPreStart(double startTime, double preTriggerTime, qint32 recordingMode,
                     double stopTime) override;
    void EndRun(double stopTime) override;

    // Each client is kept once; null is ignored. After each change the clock follows a new
    // leading client: one that reports a sync time first, else the one of the finest step.
    void RegisterReplayClient(ZData::IDataTimeSyncAndControl* client);
    void UnregisterReplayClient(ZData::IDataTimeSyncAndControl* client);
    const QList<ZData::IDataTimeSyncAndControl*>& GetReplayClients() const { return m_clients; }
    ZData::IDataTimeSyncAndControl* GetLeadingClient() const { return m_leadingClient; }
    // Seconds: the smallest positive step of the clients, the default period without one.
    double GetStep() const { return m_step; }

    // ZData::IDataReplayControl
    double GetReplayTime() const override { return m_replayTime; }
    // Nothing plays yet: replays move only when their time is set.
    void Pause() override {}
    // Raises TimeUpdated with the new time.
    void SetPosition(double seconds) override;
    double GetPosition() const override { return m_replayTime; }
    void GetRange(double& start, double& end) const override;
    void SetRepeat(bool repeat) override { m_repeat = repeat; }
    bool GetRepeat() const { return m_repeat; }
    // The time range of the run being replayed; NaN bounds leave that side open.
    void SetRange(double start, double end);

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

    static constexpr double kDefaultPeriod = 0.1;

private:
    void ChooseLeadingClient();
    void OnLeaderTimeUpdated(ZData::IDataTimeSyncAndControl* client,
                             ZData::ZDataReplayTimeUpdatedEventArgs& args);

    ZTimeMeasurement* m_timeMeasurement;
    double m_timeOffset = 0.0;
    bool m_replayActive = true;
    bool m_collectionEndReached = false;
    qint64 m_clockOrigin = 0;
    double m_replayTime = 0.0;
    double m_rangeStart;
    double m_rangeEnd;
    bool m_repeat = false;
    QList<ZData::IDataTimeSyncAndControl*> m_clients;
    ZData::IDataTimeSyncAndControl* m_leadingClient = nullptr;
    double m_step = kDefaultPeriod;
    QUuid m_clockSetId;
    bool m_clockRuns = false;
    double m_clockTime = 0.0;
};
