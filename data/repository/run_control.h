// The repository's run control: it keeps the current run's state in the repository and drives
// every source through a run change, holding back their data-set events until all of them
// agree, then announcing the change.
#pragma once

#include "data/repository/repository_run_control.h"
#include "foundation/events.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

class SurrogateTimeSync;
class ZDataMeasurement;
class ZDataRepository;
class ZDataSource;
class ZDataTimer;

namespace ZData {
class IVideoRunSource;
class ZDataReplayTimeUpdatedEventArgs;
} // namespace ZData

class ZRepositoryRunControl final : public ZData::IRepositoryRunControl, public ZEventHandlerHost {
public:
    // Modes in which the current run was begun.
    enum Mode : qint32 {
        NoMode = 0,
        PlainRun = 1,
        SynchronizedRun = 2,
        SensorRun = 3,
        Playback = 4,
    };

    explicit ZRepositoryRunControl(ZDataRepository& repository);
    ~ZRepositoryRunControl() override;
    ZRepositoryRunControl(const ZRepositoryRunControl&) = delete;
    ZRepositoryRunControl& operator=(const ZRepositoryRunControl&) = delete;

    // The id that, as a sampling target's source, stands for every measurement.
    static const QUuid& AllSourcesId();

    // Ends the current run the way it was begun; nothing without one.
    void EndCurrentRun();
    // Writes a run's number, name, mode and the sample periods of the sensors.
    void RegisterRunParameters(const QList<Kestrom::ISensor*>& sensors, const QUuid& runId,
                               qint32 runNumber, const QString& name, qint32 mode);
    // Delivers the held data-set events: masters first, then the run measurements in order.
    void FlushDeferredEvents();
    // Raised by whoever knows the time of a synchronized run's data; nothing outside one.
    void RaiseReplayTimeUpdated(const ZDataValue& time);
    // Null outside a synchronized run.
    SurrogateTimeSync* GetTimeSync() const { return m_timeSync.get(); }
    // Ends the time source that a synchronized run without a recording state leaves behind.
    void DropTimeSync();

    // ZData::IRepositoryRunControl ---------------------------------------------------------------
    void DeleteRunByNumber(qint32 kind, qint32 runNumber, bool keep, qint32 flags) override;
    void UndeleteRun(const QUuid& runId) override;
    void DeleteRunForGood(const QUuid& runId, qint32 flags) override;
    bool HasRunDataSet(qint32 kind, qint32 number) const override;
    bool HasRunData(qint32 kind, qint32 number) const override;
    void DeleteRun(const QUuid& runId, bool keep, qint32 flags) override;
    void ReinstateRun(const QUuid& runId, qint32, qint32) override { UndeleteRun(runId); }
    void DeleteSnapshot(qint32 kind, const QUuid& dataSetId, bool keep) override;
    void UndeleteSnapshot(qint32 kind, const QUuid& dataSetId) override;
    void DeleteSnapshotForGood(qint32 kind, const QUuid& dataSetId) override
    {
        DeleteSnapshot(kind, dataSetId, false);
    }
    void BeginRun(qint32 kind, qint32 runNumber, const QString& name, qint32 recordingState,
                  double startTime, bool useStartOffset, double stopTime) override;
    void ContinueRun(qint32 runNumber) override;
    void TriggerRun(double triggerTime, double preDataLength) override;
    quint32 KeepManualValue(const ZData::SamplingTarget& target, const ZDataValue& value) override;
    void EndRun() override;
    void BeginRunForSensors(const QList<Kestrom::ISensor*>& sensors, qint32 runNumber,
                            const QString& name) override
    {
        BeginSensorRun(sensors, runNumber, name, true);
    }
    void EndRunForSensors() override { EndRun(); }
    void BeginSynchronizedRun(qint32 kind, qint32 runNumber, const QString& name,
                              qint32 recordingState) override;
    void EndSynchronizedRun() override;
    void BeginRunForSensorsNoStream(const QList<Kestrom::ISensor*>& sensors, qint32 runNumber,
                                    const QString& name) override
    {
        BeginSensorRun(sensors, runNumber, name, false);
    }
    void EndRunForSensorsNoStream() override { EndRun(); }
    void RegisterRun(qint32 kind, qint32 runNumber, const QString& name) override;
    void SetManualSamplingTarget(const ZData::SamplingTarget& target) override;
    void SetManualSamplingTargets(const QVector<ZData::SamplingTarget>& targets) override;
    ZData::SamplingTarget GetManualSamplingTarget() const override;
    QVector<ZData::SamplingTarget> GetManualSamplingTargets() const override;
    void MarkAwaitingSample() override;
    void SetStopTime(double stopTime) override;
    void RefreshSensorDataSources() override;
    ZData::IDataReplayControl* GetReplayControl() const override;
    void BeginPlayback(qint32 kind, qint32 runNumber) override;
    void EndPlayback() override;
    ZData::IDataTimer* GetDataTimer() const override;

private:
    // What a begin operation makes current.
    struct RunOpening {
        qint32 kind;
        qint32 number;
        QString name;
        qint32 state;
        double start;
        bool useOffset;
        double stop;
        Mode mode;
        QList<Kestrom::ISensor*> sensors;
    };

    // Refused (a null id) while a run is current; otherwise the run's parameters are filed (for
    // recorded runs) and it becomes current. The run's id.
    QUuid OpenRun(const RunOpening& opening);
    // Recording Start and Start Time of a recorded run are now.
    void StampStart(const QUuid& runId, qint32 kind) const;
    // Recording Start and Start Time of a run of the given sensors are when the first one's
    // interface began logging, when it reports that.
    void StampLogStart(const QUuid& runId, const QList<Kestrom::ISensor*>& sensors) const;
    // The masters, then every other live source that takes part in list order, then the data
    // timer; each measurement defers its data-set events before it is told.
    void TellTakingPart(const std::function<void(ZDataMeasurement&)>& tell,
                        const std::function<void(ZData::IVideoRunSource&)>& tellVideo,
                        const std::function<void(ZDataTimer&)>& tellTimer);
    // The recording state goes to none; false when no run was current.
    bool LeaveRecording();
    // Delivers and announces an end that happened, stamps the Stop Time and forgets the run.
    void CloseRun(bool announce);
    QList<Kestrom::ISensor*> AllSensors() const;
    void BeginSensorRun(const QList<Kestrom::ISensor*>& sensors, qint32 runNumber,
                        const QString& name, bool live);
    // The number's run id for a recorded run whose number is known, else a new id.
    QUuid RunIdFor(qint32 kind, qint32 runNumber) const;
    // Stamps the run's parameter with the current date-time.
    void StampNow(const QUuid& runId, const QUuid& parameterId) const;
    void OnReplayTimeUpdated(ZData::IDataReplayControl* control,
                             ZData::ZDataReplayTimeUpdatedEventArgs& args);

    // The live run measurements other than the masters, in list order; with takingPart only
    // those that record during runs.
    QList<ZDataMeasurement*> RunMeasurements(bool takingPart) const;
    // The live video sources; with takingPart only those that record during runs.
    QList<ZData::IVideoRunSource*> VideoSources(bool takingPart) const;
    // Every live run measurement in list order, masters and data timer included.
    QList<ZDataMeasurement*> LiveRunMeasurements(bool takingPart) const;
    QList<ZDataMeasurement*> Masters() const;
    bool HasRunOf(qint32 kind, qint32 number, bool withValues) const;
    void RaiseCollectionEvent(bool ended, qint32 state, qint32 previous, double startTime,
                              bool useStartOffset, const QUuid& runId, qint32 continued);
    static void Defer(ZDataMeasurement* measurement);

    ZDataRepository& m_repository;
    std::unique_ptr<SurrogateTimeSync> m_timeSync;
};
