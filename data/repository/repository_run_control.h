// How experiment control and the pages drive recording: runs begin, trigger, continue and end
// through the repository alone, which tells every taking-part source and only then announces
// the data sets that changed. Also playback of a recorded run, deletion and restoring of runs
// and snapshots, and the targets of manual sampling.
#pragma once

#include "data/repository/sampling_target.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QVector>
#include <QtGlobal>

class ZDataValue;

namespace Kestrom {
class ISensor;
}

namespace ZData {

class IDataReplayControl;
class IDataTimer;

class IRepositoryRunControl {
public:
    // Recording modes of a run (the recording state); 0 is no run.
    static constexpr qint32 kNotRecording = 0;
    static constexpr qint32 kContinuous = 1;
    static constexpr qint32 kManual = 2;
    static constexpr qint32 kFastMonitor = 3;
    static constexpr qint32 kPreStart = 4;
    // The data-group kind of every recorded run.
    static constexpr qint32 kRunKind = 1;

    virtual ~IRepositoryRunControl() = default;

    // Deletion and restoring of runs. Kind is ignored; a number the run parameters do not know
    // does nothing. With keep the run's data sets and parameters wait for UndeleteRun.
    virtual void DeleteRunByNumber(qint32 kind, qint32 runNumber, bool keep, qint32 flags) = 0;
    virtual void UndeleteRun(const QUuid& runId) = 0;
    virtual void DeleteRunForGood(const QUuid& runId, qint32 flags) = 0;
    // Whether a live sensor or video-analysis measurement (or a video source) has a data set of
    // that kind and number; HasRunData asks for at least one value in it.
    virtual bool HasRunDataSet(qint32 kind, qint32 number) const = 0;
    virtual bool HasRunData(qint32 kind, qint32 number) const = 0;
    virtual void DeleteRun(const QUuid& runId, bool keep, qint32 flags) = 0;
    virtual void ReinstateRun(const QUuid& runId, qint32 unused1, qint32 unused2) = 0;
    // Snapshot kinds only (8, 9, 11, 12); other kinds do nothing.
    virtual void DeleteSnapshot(qint32 kind, const QUuid& dataSetId, bool keep) = 0;
    virtual void UndeleteSnapshot(qint32 kind, const QUuid& dataSetId) = 0;
    virtual void DeleteSnapshotForGood(qint32 kind, const QUuid& dataSetId) = 0;

    // Recording. Begin operations are refused while a run is current; TriggerRun only from
    // PreStart. A stop time of the largest double means none.
    virtual void BeginRun(qint32 kind, qint32 runNumber, const QString& name, qint32 recordingState,
                          double startTime, bool useStartOffset, double stopTime) = 0;
    virtual void ContinueRun(qint32 runNumber) = 0;
    virtual void TriggerRun(double triggerTime, double preDataLength) = 0;
    // A data access result code: 2 without an index, 12 without such a live measurement, else
    // the measurement's answer (10 outside Manual recording, 1 without a current data set).
    virtual quint32 KeepManualValue(const SamplingTarget& target, const ZDataValue& value) = 0;
    virtual void EndRun() = 0;
    // Runs of data downloaded from the given sensors; NoStream sets start empty and unbound.
    virtual void BeginRunForSensors(const QList<Kestrom::ISensor*>& sensors, qint32 runNumber,
                                    const QString& name) = 0;
    virtual void EndRunForSensors() = 0;
    // A run whose time comes from a synchronisation source instead of the data timer's clock.
    virtual void BeginSynchronizedRun(qint32 kind, qint32 runNumber, const QString& name,
                                      qint32 recordingState) = 0;
    virtual void EndSynchronizedRun() = 0;
    virtual void BeginRunForSensorsNoStream(const QList<Kestrom::ISensor*>& sensors,
                                            qint32 runNumber, const QString& name) = 0;
    virtual void EndRunForSensorsNoStream() = 0;
    // Files a run's parameters without recording; only while no run is current.
    virtual void RegisterRun(qint32 kind, qint32 runNumber, const QString& name) = 0;

    // Manual sampling targets; ManualSamplingTargetsChangedEvent announces a real change.
    virtual void SetManualSamplingTarget(const SamplingTarget& target) = 0;
    virtual void SetManualSamplingTargets(const QVector<SamplingTarget>& targets) = 0;
    // The first target, or the default record when there is none.
    virtual SamplingTarget GetManualSamplingTarget() const = 0;
    virtual QVector<SamplingTarget> GetManualSamplingTargets() const = 0;
    // The current run set of every sensor measurement waits for its next sample.
    virtual void MarkAwaitingSample() = 0;
    virtual void SetStopTime(double stopTime) = 0;
    // After sensors took new sampling periods while a run is current: the run records the
    // periods that the sensors of its sensor data sources now sample at.
    virtual void RefreshSensorDataSources() = 0;

    // Playback of a recorded run against the data timer's replay clock.
    virtual IDataReplayControl* GetReplayControl() const = 0;
    virtual void BeginPlayback(qint32 kind, qint32 runNumber) = 0;
    virtual void EndPlayback() = 0;
    virtual IDataTimer* GetDataTimer() const = 0;

protected:
    IRepositoryRunControl() = default;
};

} // namespace ZData
