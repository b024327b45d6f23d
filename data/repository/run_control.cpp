// Run control: beginning, triggering, continuing and ending runs, playback of recorded runs,
// deletion and restoring of runs and snapshots, manual sampling targets and the run parameters
// written at each of these moments.
#include "data/repository/run_control.h"

#include "data/measurements/data_measurement.h"
#include "data/measurements/data_timer.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/surrogate_time_sync.h"
#include "data/repository/video_links.h"
#include "foundation/data_source_types.h"
#include "foundation/uid_manager.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDateTime>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

// The largest double rather than an infinity or a negative number, so an ordinary "smaller than"
// comparison tells a real stop time from none.
constexpr double kNoStopTime = std::numeric_limits<double>::max();

bool IsSnapshotKind(qint32 kind)
{
    return IsSnapshotLikeGroup(kind);
}

// A stop time the data timer holds its clock at.
bool IsFiniteStop(double stop)
{
    // For example 0.0 and 12.5 pass, while -1.0 and kNoStopTime do not. NaN fails as well, since
    // its comparisons are false.
    return stop >= 0.0 && stop < kNoStopTime;
}

ZDataParameterManager* Parameters()
{
    return ZDataParameterManager::Instance();
}

} // namespace

// The repository is held by reference and must outlive this object. The state of the run is kept
// in its m_run and the sources in its m_sources; the methods here read and change those directly.
ZRepositoryRunControl::ZRepositoryRunControl(ZDataRepository& repository) : m_repository(repository)
{
}

// Defined here, where SurrogateTimeSync is a complete type, because destroying m_timeSync has to
// delete one.
ZRepositoryRunControl::~ZRepositoryRunControl() = default;

const QUuid& ZRepositoryRunControl::AllSourcesId()
{
    // Created on first use and then constant for the process. KeepManualValue compares a target's
    // source id with it to address the measurements together instead of one of them.
    static const QUuid id = ZExperimentUIDManager::Instance().CreateUid();
    return id;
}

// Source sets ------------------------------------------------------------------------------------

QList<ZDataMeasurement*> ZRepositoryRunControl::Masters() const
{
    QList<ZDataMeasurement*> masters;
    // The casts give both pointers one common type, which the braced list needs. The time master
    // comes first, and that order carries over to whoever walks the result.
    for (ZDataMeasurement* master :
         {static_cast<ZDataMeasurement*>(m_repository.m_masterTime),
          static_cast<ZDataMeasurement*>(m_repository.m_masterDateTime)}) {
        if (master && !master->IsDeleted())
            masters.append(master);
    }
    return masters;
}

QList<ZDataMeasurement*> ZRepositoryRunControl::RunMeasurements(bool takingPart) const
{
    QList<ZDataMeasurement*> measurements;
    for (const auto& source : m_repository.m_sources) {
        ZDataSource* entry = source.get();
        // The masters and the data timer are left out because the caller begins them itself with
        // different calls; listing them here would begin them twice.
        if (entry == m_repository.m_masterTime || entry == m_repository.m_masterDateTime ||
            entry == m_repository.m_dataTimer)
            continue;
        if (entry->IsDeleted())
            continue;
        ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(entry);
        if (!measurement || (takingPart && !measurement->QueryCollectOptionA()))
            continue;
        measurements.append(measurement);
    }
    return measurements;
}

QList<ZData::IVideoRunSource*> ZRepositoryRunControl::VideoSources(bool takingPart) const
{
    QList<ZData::IVideoRunSource*> videos;
    for (const auto& source : m_repository.m_sources) {
        if (source->IsDeleted() || source->GetSourceType() != DataSourceType::VideoData)
            continue;
        // The run interface is not part of ZDataSource, so it is reached by a dynamic_cast, and a
        // video source that does not implement it is passed over.
        auto* video = dynamic_cast<ZData::IVideoRunSource*>(source.get());
        if (video && (!takingPart || video->TakesPartInRun()))
            videos.append(video);
    }
    return videos;
}

QList<ZDataMeasurement*> ZRepositoryRunControl::LiveRunMeasurements(bool takingPart) const
{
    // Unlike RunMeasurements, this does not leave out the masters or the data timer, so deleting,
    // restoring and flushing reach them too.
    QList<ZDataMeasurement*> measurements;
    for (const auto& source : m_repository.m_sources) {
        if (source->IsDeleted())
            continue;
        ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source.get());
        if (measurement && (!takingPart || measurement->QueryCollectOptionA()))
            measurements.append(measurement);
    }
    return measurements;
}

// Opens the bracket that FlushDeferredEvents closes. Call it before changing a measurement's data
// sets; otherwise subscribers could hear of the change while other measurements are still in the
// old state.
void ZRepositoryRunControl::Defer(ZDataMeasurement* measurement)
{
    measurement->DeferDataSetEvents();
}

void ZRepositoryRunControl::FlushDeferredEvents()
{
    // A subscriber may delete sources while it hears of a deleted set (a solution's calculations
    // go with it): each measurement is looked up again before its events are delivered.
    const auto stillHeld = [this](ZDataMeasurement* measurement) {
        // The pointer is compared but not dereferenced, since the object it pointed to may already
        // be gone.
        for (const auto& source : m_repository.m_sources) {
            if (ZDataRepository::AsDataMeasurement(source.get()) == measurement)
                return true;
        }
        return false;
    };
    // The masters deliver first. Both lists are copies made beforehand, so a subscriber that
    // changes m_sources does not disturb these loops.
    const QList<ZDataMeasurement*> masters = Masters();
    for (ZDataMeasurement* master : masters) {
        if (stillHeld(master))
            master->DeliverDeferredEvents();
    }
    for (ZDataMeasurement* measurement : LiveRunMeasurements(false)) {
        // The masters are in this list too and have had their turn, so they are skipped here.
        if (!masters.contains(measurement) && stillHeld(measurement))
            measurement->DeliverDeferredEvents();
    }
}

// Run parameters ---------------------------------------------------------------------------------

QUuid ZRepositoryRunControl::RunIdFor(qint32 kind, qint32 runNumber) const
{
    // A run number that is already registered gives back its id, so recording under it again goes
    // to the same run. Other kinds, such as snapshots, get a new id on each call.
    ZDataParameterManager* parameters = Parameters();
    if (kind == kRunKind && parameters && parameters->HasRunNumber(quint32(runNumber)))
        return parameters->GetRunId(quint32(runNumber));
    return ZExperimentUIDManager::Instance().CreateUid();
}

void ZRepositoryRunControl::StampNow(const QUuid& runId, const QUuid& parameterId) const
{
    if (ZDataParameterManager* parameters = Parameters())
        parameters->SetParameterValue(runId, parameterId, QDateTime::currentDateTime(), true);
}

void ZRepositoryRunControl::RegisterRunParameters(const QList<Kestrom::ISensor*>& sensors,
                                                  const QUuid& runId, qint32 runNumber,
                                                  const QString& name, qint32 mode)
{
    ZDataParameterManager* parameters = Parameters();
    if (!parameters)
        return;
    const quint32 number = quint32(runNumber);
    bool known = false;
    // One number belongs to one run. If another id holds it, that run is removed and not kept, and
    // the new id takes over the number.
    if (parameters->HasRunNumber(number)) {
        const QUuid existing = parameters->GetRunId(number);
        if (existing == runId)
            known = true;
        else
            parameters->RemoveRun(existing, false);
    }
    // A run that is already known keeps its number and name entries; the mode and the sample
    // periods below are written in both cases.
    if (!known) {
        parameters->AddRun(runId);
        parameters->SetParameterValue(runId, RunParameterIds::Number, number, true);
        parameters->SetParameterValue(runId, RunParameterIds::Name, name, true);
    }
    parameters->SetParameterValue(runId, RunParameterIds::Mode, mode, true);
    // The periods are keyed by the sensor's id as text. The whole map replaces the stored one, so
    // an empty sensor list stores an empty map.
    QVariantMap rates;
    for (const Kestrom::ISensor* sensor : sensors) {
        // Photogate timers keep no sample period of their own.
        if (sensor && !sensor->IsPhotogateTimer())
            rates.insert(sensor->GetUuid().toString(), sensor->GetPeriod(true));
    }
    parameters->SetParameterValue(runId, RunParameterIds::Rates, rates, true);
}

void ZRepositoryRunControl::RegisterRun(qint32, qint32 runNumber, const QString& name)
{
    // Run parameters are left alone during recording, because the open run is using them.
    if (m_repository.m_run.recordingState != kNotRecording)
        return;
    ZDataParameterManager* parameters = Parameters();
    const QUuid runId = parameters && parameters->HasRunNumber(quint32(runNumber))
                            ? parameters->GetRunId(quint32(runNumber))
                            : ZExperimentUIDManager::Instance().CreateUid();
    // The id was looked up by the same number, so an existing run is recognised as known and not
    // removed. No sensors are passed, which leaves its map of periods empty, and its mode becomes
    // 0.
    RegisterRunParameters({}, runId, runNumber, name, 0);
}

void ZRepositoryRunControl::RaiseCollectionEvent(bool ended, qint32 state, qint32 previous,
                                                 double startTime, bool useStartOffset,
                                                 const QUuid& runId, qint32 continued)
{
    // Beginnings and endings go to two separate events, and ended picks between them.
    auto& event = ended ? m_repository.SecondDataCollectionEvent : m_repository.DataCollectionEvent;
    // Without subscribers there is no need to build the arguments.
    if (event.Count() == 0)
        return;
    ZData::DataCollectionEventArgs args;
    args.recordingState = state;
    args.previousRecordingState = previous;
    args.startTime = startTime;
    args.useStartOffset = useStartOffset;
    args.runId = runId;
    args.continued = continued;
    event.Raise(m_repository, args);
}

// Beginning and ending runs ----------------------------------------------------------------------

QList<Kestrom::ISensor*> ZRepositoryRunControl::AllSensors() const
{
    // Without a hardware root the list is empty, and a run can still be opened without sensors.
    Kestrom::IKestrom* root = m_repository.GetHardwareRoot();
    return root ? root->GetAllSensors() : QList<Kestrom::ISensor*>();
}

// The common first step of the beginning methods: it finds the run's id, registers its parameters
// and fills m_run. A null id means a run is already being recorded and nothing was changed, so
// callers must stop there.
QUuid ZRepositoryRunControl::OpenRun(const RunOpening& opening)
{
    ZDataRepository::RunState& run = m_repository.m_run;
    if (run.recordingState != kNotRecording)
        return QUuid();
    // A storage error of the new run is reported again.
    m_repository.m_storageErrorReported = false;
    const QUuid runId = RunIdFor(opening.kind, opening.number);
    // Other kinds receive an id but no entry in the run parameters.
    if (opening.kind == kRunKind)
        RegisterRunParameters(opening.sensors, runId, opening.number, opening.name, opening.state);
    run.previousRecordingState = run.recordingState;
    run.recordingState = opening.state;
    run.runId = runId;
    run.startTime = opening.start;
    run.runKind = opening.kind;
    run.useStartOffset = opening.useOffset;
    // Stored exactly as asked for, even when the measurements are not told of it yet. TriggerRun
    // and EndRun read it later.
    run.stopTime = opening.stop;
    run.mode = opening.mode;
    return runId;
}

void ZRepositoryRunControl::StampStart(const QUuid& runId, qint32 kind) const
{
    if (runId.isNull() || kind != kRunKind)
        return;
    // Both moments start out equal. If the run waits for a trigger, TriggerRun later rewrites
    // StartTime and leaves RecordingStart, so the two then show how long it waited.
    StampNow(runId, RunParameterIds::RecordingStart);
    StampNow(runId, RunParameterIds::StartTime);
}

void ZRepositoryRunControl::StampLogStart(const QUuid& runId,
                                          const QList<Kestrom::ISensor*>& sensors) const
{
    // Data a device logged on its own began when the logging did, not when it is received.
    const Kestrom::ISensor* first = sensors.isEmpty() ? nullptr : sensors.first();
    // The first sensor speaks for the whole list. Its time is in milliseconds since the epoch; 0
    // or less means no logged start, and nothing is written.
    const qint64 loggedMs = first ? first->GetLogStartTime() : 0;
    ZDataParameterManager* parameters = Parameters();
    if (runId.isNull() || loggedMs <= 0 || !parameters)
        return;
    const QDateTime began = QDateTime::fromMSecsSinceEpoch(loggedMs);
    parameters->SetParameterValue(runId, RunParameterIds::RecordingStart, began, true);
    parameters->SetParameterValue(runId, RunParameterIds::StartTime, began, true);
}

// Calls back in a fixed order: the masters, then the other sources that take part in their list
// order, then the data timer. Measurements and timer are deferred before being told, so the caller
// must end with FlushDeferredEvents or their events stay held back.
void ZRepositoryRunControl::TellTakingPart(
    const std::function<void(ZDataMeasurement&)>& tell,
    const std::function<void(ZData::IVideoRunSource&)>& tellVideo,
    const std::function<void(ZDataTimer&)>& tellTimer)
{
    // The masters are told without asking whether they take part in collection.
    for (ZDataMeasurement* master : Masters()) {
        Defer(master);
        tell(*master);
    }
    for (const auto& source : m_repository.m_sources) {
        ZDataSource* entry = source.get();
        // These three have their own places before and after this loop; without the test they
        // would be told twice.
        if (entry->IsDeleted() || entry == m_repository.m_masterTime ||
            entry == m_repository.m_masterDateTime || entry == m_repository.m_dataTimer)
            continue;
        if (ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(entry)) {
            if (!measurement->QueryCollectOptionA())
                continue;
            Defer(measurement);
            tell(*measurement);
        } else if (entry->GetSourceType() == DataSourceType::VideoData) {
            auto* video = dynamic_cast<ZData::IVideoRunSource*>(entry);
            if (video && video->TakesPartInRun())
                tellVideo(*video);
        }
    }
    // The timer comes last, so the measurements have been told by the time its clock is set up.
    if (ZDataTimer* timer = m_repository.m_dataTimer) {
        Defer(timer);
        tellTimer(*timer);
    }
}

bool ZRepositoryRunControl::LeaveRecording()
{
    ZDataRepository::RunState& run = m_repository.m_run;
    // The result tells the caller whether a run was really ended here, so that a second ending is
    // not announced.
    if (run.recordingState == kNotRecording)
        return false;
    // The run's id, kind, mode and stop time are left in place on purpose: EndRun still needs the
    // stop time, and CloseRun needs the id and kind.
    run.previousRecordingState = run.recordingState;
    run.recordingState = kNotRecording;
    run.startTime = 0.0;
    run.useStartOffset = false;
    run.manualSamplingTargets.clear();
    return true;
}

void ZRepositoryRunControl::CloseRun(bool announce)
{
    ZDataRepository::RunState& run = m_repository.m_run;
    if (announce) {
        // Held-back data set events go out before the ending is announced, so a subscriber to the
        // ending finds the sets already reported.
        FlushDeferredEvents();
        RaiseCollectionEvent(true, kNotRecording, run.previousRecordingState, 0.0, false, run.runId,
                             0);
    }
    // Also after a run that ended already: its last id still names it.
    if (!run.runId.isNull() && run.runKind == kRunKind)
        StampNow(run.runId, RunParameterIds::StopTime);
    // Cleared last, because the event and the stop stamp above both need it. Closing again after
    // this writes no further stamp.
    run.runId = QUuid();
}

// Opens the run, tells the participants, writes the start stamps, releases the held events and
// then announces the run. Keep that order: subscribers then find the run's sets and start times in
// place.
void ZRepositoryRunControl::BeginRun(qint32 kind, qint32 runNumber, const QString& name,
                                     qint32 recordingState, double startTime, bool useStartOffset,
                                     double stopTime)
{
    const QUuid runId = OpenRun({kind, runNumber, name, recordingState, startTime, useStartOffset,
                                 stopTime, PlainRun, AllSensors()});
    if (runId.isNull())
        return;
    // Only continuous recording ends by itself at its stop time.
    const double stop = recordingState == kContinuous ? stopTime : kNoStopTime;
    // A run that waits for a trigger gets no stop time yet. With a stop of 10.0, a pre-start run
    // tells its measurements kNoStopTime here, and TriggerRun passes them the stored 10.0.
    TellTakingPart(
        [&](ZDataMeasurement& measurement) {
            measurement.BeginRun(runId, kind, runNumber, recordingState, startTime, useStartOffset,
                                 stop, true);
        },
        [&](ZData::IVideoRunSource& video) {
            video.BeginRun(runId, kind, runNumber, recordingState);
        },
        [&](ZDataTimer& timer) {
            // The end mark and the offset left by an earlier run are put right before the timer
            // begins the new one.
            timer.SetCollectionEndReached(false);
            // The offset is the negated start: a start time of 5.0 gives -5.0. Without the flag,
            // an offset from an earlier run is removed.
            if (useStartOffset)
                timer.SetTimeOffset(-startTime);
            else
                timer.ResetTimeOffset();
            timer.BeginRun(runId, kind, runNumber, recordingState, startTime, useStartOffset, stop,
                           true);
            if (IsFiniteStop(stop))
                timer.SetReplayActive(false);
        });
    StampStart(runId, kind);
    FlushDeferredEvents();
    RaiseCollectionEvent(false, recordingState, m_repository.m_run.previousRecordingState,
                         startTime, useStartOffset, runId, 0);
}

void ZRepositoryRunControl::TriggerRun(double triggerTime, double preDataLength)
{
    ZDataRepository::RunState& run = m_repository.m_run;
    // A trigger counts just for a run in pre-start; in another state the call is ignored.
    if (run.recordingState != kPreStart)
        return;
    run.previousRecordingState = kPreStart;
    run.recordingState = kContinuous;
    // NaN counts as a pre-data length.
    const bool keepPreData = preDataLength != 0.0;
    // The stop time asked for at the opening, which BeginRun held back while the run was waiting.
    const double stop = run.stopTime;
    TellTakingPart(
        [&](ZDataMeasurement& measurement) {
            measurement.EndPreStart(triggerTime, preDataLength, kContinuous, stop);
        },
        [&](ZData::IVideoRunSource& video) {
            video.TriggerRun(triggerTime, keepPreData, kContinuous);
        },
        [&](ZDataTimer& timer) {
            timer.EndPreStart(triggerTime, preDataLength, kContinuous, stop);
            if (IsFiniteStop(stop))
                timer.SetReplayActive(false);
        });
    // Replaces the StartTime written at the opening with the moment of the trigger; RecordingStart
    // stays as it was.
    if (run.runKind == kRunKind)
        StampNow(run.runId, RunParameterIds::StartTime);
    FlushDeferredEvents();
    // The start time and its offset belonged to the waiting phase, so the state is reset and the
    // event reports 0.0.
    run.startTime = 0.0;
    run.useStartOffset = false;
    RaiseCollectionEvent(false, kContinuous, kPreStart, 0.0, false, run.runId, 0);
}

void ZRepositoryRunControl::ContinueRun(qint32 runNumber)
{
    ZDataRepository::RunState& run = m_repository.m_run;
    ZDataParameterManager* parameters = Parameters();
    const QUuid runId = parameters ? parameters->GetRunId(quint32(runNumber)) : QUuid();
    QVariant stored;
    // The recording mode is not a parameter of this method; it is read back from what
    // RegisterRunParameters stored for the run.
    if (parameters)
        parameters->GetParameterValue(stored, runId, RunParameterIds::Mode);
    const qint32 mode = stored.toInt();
    run.previousRecordingState = run.recordingState;
    run.recordingState = mode;
    run.runId = runId;
    run.runKind = kRunKind;
    run.startTime = 0.0;
    run.useStartOffset = false;
    // A continued run has no stop time, whatever the run was first opened with.
    run.stopTime = kNoStopTime;
    for (const auto& source : m_repository.m_sources) {
        if (ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source.get()))
            measurement->ContinueRun(runId, mode);
    }
    // The last argument, 1, lets a subscriber tell a continued run from a newly begun one, which
    // passes 0.
    RaiseCollectionEvent(false, mode, run.previousRecordingState, 0.0, false, runId, 1);
}

void ZRepositoryRunControl::EndRun()
{
    ZDataRepository::RunState& run = m_repository.m_run;
    const bool ended = LeaveRecording();
    if (ended) {
        // LeaveRecording does not touch the stop time, so it can still be handed to the
        // measurements here. It is reset after the loop.
        const double stop = run.stopTime;
        for (const auto& source : m_repository.m_sources) {
            if (source->IsDeleted())
                continue;
            // Measurements are told to end without being asked whether they take part, so one
            // whose setting changed during the run is ended as well.
            if (ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source.get())) {
                Defer(measurement);
                measurement->EndRun(stop);
            } else if (source->GetSourceType() == DataSourceType::VideoData) {
                if (auto* video = dynamic_cast<ZData::IVideoRunSource*>(source.get()))
                    video->EndRun();
            }
        }
        run.stopTime = kNoStopTime;
    }
    // Called even if nothing was recording. Then no event is raised, but an id still held is
    // stamped and cleared.
    CloseRun(ended);
}

// Begins a run for the given sensors: the masters and the measurements bound to those sensors are
// told, while the data timer and the video sources are not.
void ZRepositoryRunControl::BeginSensorRun(const QList<Kestrom::ISensor*>& sensors,
                                           qint32 runNumber, const QString& name, bool live)
{
    const QUuid runId = OpenRun(
        {kRunKind, runNumber, name, kContinuous, 0.0, false, kNoStopTime, SensorRun, sensors});
    if (runId.isNull())
        return;
    for (ZDataMeasurement* master : Masters()) {
        Defer(master);
        master->BeginRun(runId, kRunKind, runNumber, kContinuous, 0.0, false, 0.0, false);
    }
    for (const Kestrom::ISensor* sensor : sensors) {
        if (!sensor)
            continue;
        for (const auto& source : m_repository.m_sources) {
            if (source->IsDeleted() || source->GetSourceType() != DataSourceType::SensorMeasurement)
                continue;
            auto* measurement = static_cast<ZSensorMeasurement*>(source.get());
            const Kestrom::ISensor* bound = measurement->GetSensor();
            // Sensors are matched by id and not by address, so two objects for the same sensor
            // agree. The search goes on after a match, because several measurements may be bound
            // to one sensor.
            if (!bound || bound->GetUuid() != sensor->GetUuid())
                continue;
            Defer(measurement);
            // Data that arrives live is streamed into the set; otherwise the run is begun without
            // a stream.
            if (live)
                measurement->BeginRun(runId, kRunKind, runNumber, kContinuous, 0.0, false, 0.0,
                                      false);
            else
                measurement->BeginRunWithoutStream(runId, kRunKind, runNumber, kContinuous);
        }
    }
    // Written before the events go out, so a subscriber that reads the run parameters already sees
    // the logged start.
    StampLogStart(runId, sensors);
    FlushDeferredEvents();
    RaiseCollectionEvent(false, kContinuous, m_repository.m_run.previousRecordingState, 0.0, false,
                         runId, 0);
}

void ZRepositoryRunControl::BeginSynchronizedRun(qint32 kind, qint32 runNumber, const QString& name,
                                                 qint32 recordingState)
{
    const QUuid runId = OpenRun({kind, runNumber, name, recordingState, 0.0, false, kNoStopTime,
                                 SynchronizedRun, AllSensors()});
    // A refused run must leave the existing time source in place, so this test comes before it is
    // replaced.
    if (runId.isNull())
        return;
    // The old source leaves the data timer before the new one joins it.
    m_timeSync.reset();
    m_timeSync = std::make_unique<SurrogateTimeSync>(m_repository);
    for (ZDataMeasurement* master : Masters()) {
        Defer(master);
        // The masters begin normally, while the measurements and the timer below begin without a
        // stream of their own.
        master->BeginRun(runId, kind, runNumber, recordingState, 0.0, false, kNoStopTime, true);
    }
    for (ZDataMeasurement* measurement : RunMeasurements(true)) {
        Defer(measurement);
        measurement->BeginRunWithoutStream(runId, kind, runNumber, recordingState);
    }
    StampStart(runId, kind);
    if (ZDataTimer* timer = m_repository.m_dataTimer) {
        Defer(timer);
        // As in BeginRun, the end mark and the offset of an earlier run are removed before the
        // timer begins this one.
        timer->SetCollectionEndReached(false);
        timer->ResetTimeOffset();
        timer->BeginRunWithoutStream(runId, kind, runNumber, recordingState);
    }
    FlushDeferredEvents();
    RaiseCollectionEvent(false, recordingState, m_repository.m_run.previousRecordingState, 0.0,
                         false, runId, 0);
}

void ZRepositoryRunControl::EndSynchronizedRun()
{
    const bool ended = LeaveRecording();
    // The time source and the measurements are touched just when a run was really ended. CloseRun
    // follows in either case, to stamp and clear an id that is still held.
    if (ended) {
        m_repository.m_run.stopTime = kNoStopTime;
        m_timeSync.reset();
        for (const auto& source : m_repository.m_sources) {
            if (source->IsDeleted() || source->GetSourceType() != DataSourceType::SensorMeasurement)
                continue;
            auto* measurement = static_cast<ZSensorMeasurement*>(source.get());
            Defer(measurement);
            // The sensor measurements are aborted instead of ended, and unlike EndRun this passes
            // them no stop time.
            measurement->AbortRun();
        }
    }
    CloseRun(ended);
}

void ZRepositoryRunControl::EndCurrentRun()
{
    // The mode was set by OpenRun or BeginPlayback and decides which ending matches the beginning.
    // A mode outside these cases does nothing.
    switch (m_repository.m_run.mode) {
    case PlainRun:
    case SensorRun:
        EndRun();
        break;
    case SynchronizedRun:
        EndSynchronizedRun();
        break;
    case Playback:
        EndPlayback();
        break;
    default:
        break;
    }
}

void ZRepositoryRunControl::DropTimeSync()
{
    m_timeSync.reset();
}

void ZRepositoryRunControl::SetStopTime(double stopTime)
{
    // Changes the stored value alone. TriggerRun and EndRun read it later; a timer that is already
    // running is not told here.
    m_repository.m_run.stopTime = stopTime;
}

// Playback ----------------------------------------------------------------------------------------

ZData::IDataReplayControl* ZRepositoryRunControl::GetReplayControl() const
{
    // The same object that GetDataTimer returns, seen through its replay interface. It is null
    // while the repository has no data timer.
    return m_repository.m_dataTimer;
}

ZData::IDataTimer* ZRepositoryRunControl::GetDataTimer() const
{
    return m_repository.m_dataTimer;
}

void ZRepositoryRunControl::BeginPlayback(qint32, qint32 runNumber)
{
    ZDataRepository::RunState& run = m_repository.m_run;
    // A second call during playback would add the time delegate again, and each clock step would
    // then be replayed twice.
    if (run.mode == Playback)
        return;
    run.switchingPlayback = true;
    run.mode = Playback;
    // From here on the data timer drives the playback: its time updates go to OnReplayTimeUpdated,
    // which moves the measurements. EndPlayback removes the delegate again.
    if (ZDataTimer* timer = m_repository.m_dataTimer)
        timer->TimeUpdated.AddDelegate(this, &ZRepositoryRunControl::OnReplayTimeUpdated);
    ZDataParameterManager* parameters = Parameters();
    const QUuid runId = parameters ? parameters->GetRunId(quint32(runNumber)) : QUuid();
    if (runId.isNull())
        return;
    run.runId = runId;
    for (const auto& source : m_repository.m_sources) {
        if (source->IsDeleted())
            continue;
        // Measurements are given the data timer to follow, whereas video sources receive just the
        // run id.
        if (ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source.get()))
            measurement->StartReplay(runId, m_repository.m_dataTimer);
        else if (source->GetSourceType() == DataSourceType::VideoData)
            if (auto* video = dynamic_cast<ZData::IVideoRunSource*>(source.get()))
                video->BeginReplay(runId);
    }
    run.switchingPlayback = false;
}

void ZRepositoryRunControl::EndPlayback()
{
    ZDataRepository::RunState& run = m_repository.m_run;
    run.switchingPlayback = true;
    if (ZDataTimer* timer = m_repository.m_dataTimer) {
        // The clock is paused and the delegate removed before the measurements stop replaying, so
        // no further step reaches them from here during the change.
        timer->Pause();
        timer->TimeUpdated.RemoveDelegate(this, &ZRepositoryRunControl::OnReplayTimeUpdated);
    }
    // With the mode cleared, BeginPlayback accepts a new call.
    run.mode = NoMode;
    for (const auto& source : m_repository.m_sources) {
        if (source->IsDeleted())
            continue;
        if (ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source.get()))
            measurement->StopReplay();
        else if (source->GetSourceType() == DataSourceType::VideoData)
            if (auto* video = dynamic_cast<ZData::IVideoRunSource*>(source.get()))
                video->EndReplay();
    }
    run.runId = QUuid();
    run.switchingPlayback = false;
}

void ZRepositoryRunControl::OnReplayTimeUpdated(ZData::IDataReplayControl*,
                                                ZData::ZDataReplayTimeUpdatedEventArgs& args)
{
    // An empty time counts as 0.0, which takes the measurements to the beginning of the run.
    const double time = args.time.IsEmpty() ? 0.0 : args.time.ToDouble();
    for (const auto& source : m_repository.m_sources) {
        if (source->IsDeleted())
            continue;
        if (ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source.get()))
            measurement->ReplayTo(time);
    }
}

void ZRepositoryRunControl::RaiseReplayTimeUpdated(const ZDataValue& time)
{
    // A time source exists from BeginSynchronizedRun until it is dropped; without one the update
    // is ignored.
    if (m_timeSync)
        m_timeSync->RaiseTimeUpdated(time);
}

// Deleting and restoring runs and snapshots
// ---------------------------------------------------------

void ZRepositoryRunControl::DeleteRunByNumber(qint32, qint32 runNumber, bool keep, qint32 flags)
{
    ZDataParameterManager* parameters = Parameters();
    const QUuid runId = parameters ? parameters->GetRunId(quint32(runNumber)) : QUuid();
    // An unknown number gives a null id, and the call then does nothing.
    if (!runId.isNull())
        DeleteRun(runId, keep, flags);
}

void ZRepositoryRunControl::DeleteRunForGood(const QUuid& runId, qint32 flags)
{
    // With keep false, the manager, the measurements and the videos are told not to hold the run
    // for restoring.
    DeleteRun(runId, false, flags);
}

// Removes the run from the parameters, then from the measurements that take part, then from the
// video sources. The same keep goes to each of them, so that UndeleteRun can ask the same places
// for it. The held events are released last, when the run is gone everywhere.
void ZRepositoryRunControl::DeleteRun(const QUuid& runId, bool keep, qint32 flags)
{
    if (ZDataParameterManager* parameters = Parameters())
        parameters->RemoveRun(runId, keep);
    for (ZDataMeasurement* measurement : LiveRunMeasurements(true)) {
        Defer(measurement);
        measurement->DeleteDataSet(runId, keep, flags);
    }
    for (ZData::IVideoRunSource* video : VideoSources(false))
        video->DeleteRun(runId, keep);
    // The clock is reset while nothing is being recorded; during a recording it belongs to the
    // open run and must go on.
    if (m_repository.m_run.recordingState == kNotRecording && m_repository.m_dataTimer)
        m_repository.m_dataTimer->ResetClock();
    FlushDeferredEvents();
}

// Restores in the order DeleteRun removes, with the parameters first, so that the run is
// registered again before its sets are reported.
void ZRepositoryRunControl::UndeleteRun(const QUuid& runId)
{
    if (ZDataParameterManager* parameters = Parameters())
        parameters->RestoreRun(runId);
    for (ZDataMeasurement* measurement : LiveRunMeasurements(true)) {
        Defer(measurement);
        measurement->UndeleteDataSet(runId);
    }
    for (ZData::IVideoRunSource* video : VideoSources(false))
        video->UndeleteRun(runId);
    FlushDeferredEvents();
}

void ZRepositoryRunControl::DeleteSnapshot(qint32 kind, const QUuid& dataSetId, bool keep)
{
    if (!IsSnapshotKind(kind))
        return;
    for (ZDataMeasurement* measurement : LiveRunMeasurements(false)) {
        // Snapshots are found by id in the live measurements, whether or not these take part in
        // collection. The kind must agree too, so an id that belongs to a run is not deleted
        // through this method.
        const ZDataSet* set = measurement->GetDataSet(dataSetId);
        if (!set || set->GetDataGroupKind() != kind)
            continue;
        Defer(measurement);
        measurement->DeleteDataSet(dataSetId, keep, 0);
    }
    FlushDeferredEvents();
}

void ZRepositoryRunControl::UndeleteSnapshot(qint32 kind, const QUuid& dataSetId)
{
    if (!IsSnapshotKind(kind))
        return;
    for (ZDataMeasurement* measurement : LiveRunMeasurements(false)) {
        // A deleted snapshot is looked for among the sets a measurement has kept; one deleted with
        // keep false is not there to restore.
        if (!measurement->FindKeptDataSet(dataSetId))
            continue;
        Defer(measurement);
        measurement->UndeleteDataSet(dataSetId);
    }
    FlushDeferredEvents();
}

bool ZRepositoryRunControl::HasRunDataSet(qint32 kind, qint32 number) const
{
    // A set that exists but is still empty counts here, whereas HasRunData also asks for at least
    // one value.
    return HasRunOf(kind, number, false);
}

bool ZRepositoryRunControl::HasRunData(qint32 kind, qint32 number) const
{
    return HasRunOf(kind, number, true);
}

bool ZRepositoryRunControl::HasRunOf(qint32 kind, qint32 number, bool withValues) const
{
    for (const auto& source : m_repository.m_sources) {
        if (source->IsDeleted())
            continue;
        const qint32 type = source->GetSourceType();
        // Sensor and video-analysis measurements decide whether a run exists. The masters are not
        // asked, so a run present in a master alone does not count.
        if (type == DataSourceType::SensorMeasurement ||
            type == DataSourceType::VideoAnalysisMeasurement) {
            const ZDataSet* set =
                static_cast<ZDataMeasurement*>(source.get())->FindDataSet(kind, number);
            if (set && (!withValues || set->GetCount() > 0))
                return true;
        } else if (type == DataSourceType::VideoData) {
            auto* video = dynamic_cast<ZData::IVideoRunSource*>(source.get());
            // Video sources have no value count to ask for, so both questions get the same answer
            // from them.
            if (video && video->HasRun(kind, number))
                return true;
        }
    }
    return false;
}

// Manual sampling
// ----------------------------------------------------------------------------------

quint32 ZRepositoryRunControl::KeepManualValue(const ZData::SamplingTarget& target,
                                               const ZDataValue& value)
{
    // Tested before the conversion below, where -1 would become the index 4294967295.
    if (target.index == -1)
        return ZData::InvalidIndex;
    const quint32 index = quint32(target.index);
    if (target.token.EUID() == AllSourcesId()) {
        // The value goes to each live measurement. Their individual results are not collected, so
        // the answer is NoError even if one of them refuses it.
        for (ZDataMeasurement* measurement : LiveRunMeasurements(false))
            measurement->KeepPoint(index, value);
        return ZData::NoError;
    }
    for (const auto& source : m_repository.m_sources) {
        if (source->GetEUID() != target.token.EUID())
            continue;
        // The type test also makes the static_cast below valid. The source with the matching id
        // settles the result, and the search does not go on after it.
        if (source->IsDeleted() || !IsDataSetMeasurementType(source->GetSourceType()))
            return ZData::InvalidValue;
        return static_cast<ZDataMeasurement*>(source.get())->KeepPoint(index, value);
    }
    return ZData::InvalidValue;
}

void ZRepositoryRunControl::SetManualSamplingTarget(const ZData::SamplingTarget& target)
{
    SetManualSamplingTargets({target});
}

void ZRepositoryRunControl::SetManualSamplingTargets(const QVector<ZData::SamplingTarget>& targets)
{
    QVector<ZData::SamplingTarget>& current = m_repository.m_run.manualSamplingTargets;
    // Setting the same targets again raises no event. The address test answers at once when the
    // stored list itself is passed in.
    if (&targets == &current || targets == current)
        return;
    ZData::ManualSamplingTargetsChangedEventArgs args;
    // The old list is copied before it is overwritten, and the new one is stored before the event,
    // so a subscriber that asks for the targets gets the new ones.
    args.oldTargets = current;
    args.newTargets = targets;
    current = targets;
    if (m_repository.ManualSamplingTargetsChangedEvent.Count() > 0)
        m_repository.ManualSamplingTargetsChangedEvent.Raise(m_repository, args);
}

ZData::SamplingTarget ZRepositoryRunControl::GetManualSamplingTarget() const
{
    const QVector<ZData::SamplingTarget>& targets = m_repository.m_run.manualSamplingTargets;
    // With no target set, a default one is returned, so a caller cannot tell that case from the
    // result's type.
    return targets.isEmpty() ? ZData::SamplingTarget() : targets.first();
}

QVector<ZData::SamplingTarget> ZRepositoryRunControl::GetManualSamplingTargets() const
{
    return m_repository.m_run.manualSamplingTargets;
}

void ZRepositoryRunControl::RefreshSensorDataSources()
{
    const ZDataRepository::RunState& run = m_repository.m_run;
    ZDataParameterManager* parameters = Parameters();
    // The periods are refreshed just while a run of the run kind is open; the periods of finished
    // runs stay as recorded.
    if (run.recordingState == kNotRecording || run.runId.isNull() || run.runKind != kRunKind ||
        !parameters)
        return;
    // The run's sample periods are what its sets answer as their period; the periods the
    // sensors took last replace those they had when the run began.
    QVariant stored;
    parameters->GetParameterValue(stored, run.runId, RunParameterIds::Rates);
    // Starting from the stored map keeps the entries of sensors that no longer have a measurement.
    // If nothing was stored, the map is empty.
    QVariantMap rates = stored.toMap();
    for (ZDataMeasurement* measurement : LiveRunMeasurements(false)) {
        const qint32 type = measurement->GetSourceType();
        if (type == DataSourceType::IndexMeasurement ||
            type == DataSourceType::FrequencyMeasurement)
            continue;
        auto* sensorSource = dynamic_cast<ZSensorMeasurement*>(measurement);
        const Kestrom::ISensor* sensor = sensorSource ? sensorSource->GetSensor() : nullptr;
        // Photogate timers are left out for the same reason as in RegisterRunParameters, and the
        // key has the same form, so the new period replaces the old one.
        if (sensor && !sensor->IsPhotogateTimer())
            rates.insert(sensor->GetUuid().toString(), sensor->GetPeriod(true));
    }
    parameters->SetParameterValue(run.runId, RunParameterIds::Rates, rates, true);
}

void ZRepositoryRunControl::MarkAwaitingSample()
{
    for (const auto& source : m_repository.m_sources) {
        // Sources that are not data measurements give a null pointer here and are passed over.
        if (ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source.get()))
            measurement->SetAwaitingSample(1);
    }
}
