// The data timer.
#include "data/measurements/data_timer.h"

#include "data/repository/data_set.h"
#include "data/repository/data_storage.h"

#include <QDateTime>

#include <cmath>
#include <limits>

ZDataTimer::ZDataTimer(const QUuid& euid, ZTimeMeasurement* timeMeasurement)
    : ZMeasurementWithFace(euid), m_timeMeasurement(timeMeasurement),
      m_rangeStart(std::numeric_limits<double>::quiet_NaN()),
      m_rangeEnd(std::numeric_limits<double>::quiet_NaN())
{
}

ZDataTimer::~ZDataTimer() = default;

void ZDataTimer::ResetClock()
{
    m_timeOffset = 0.0;
    m_clockOrigin = QDateTime::currentMSecsSinceEpoch();
}

// The run's clock -------------------------------------------------------------------------------

void ZDataTimer::BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                          qint32 recordingMode, double startTime, bool useStartOffset,
                          double stopTime, bool live)
{
    ZMeasurementWithFace::BeginRun(runId, groupKind, runNumber, recordingMode, startTime,
                                   useStartOffset, stopTime, live);
    m_clockRuns = false;
    if (!live || groupKind != DataGroup::Run || GetDataSet(m_clockSetId))
        return;
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> values;
    CreateStorages(ZDataSet::kTimeIndependent, independent, values, kDefaultPeriod, false);
    m_clockSetId = CreateDataSetWithStorages(groupKind, runNumber, QUuid(), GetLongName(),
                                             ZDataSet::kTimeIndependent, false,
                                             std::move(independent), std::move(values), 0.0);
}

void ZDataTimer::EndPreStart(double startTime, double preTriggerTime, qint32 recordingMode,
                             double stopTime)
{
    ZMeasurementWithFace::EndPreStart(startTime, preTriggerTime, recordingMode, stopTime);
    // The samples' times start again from the trigger.
    m_clockRuns = false;
    if (ZDataSet* clock = GetClockDataSet())
        clock->DeleteAll();
}

void ZDataTimer::EndRun(double stopTime)
{
    const QUuid clock = m_clockSetId;
    m_clockSetId = QUuid();
    m_clockRuns = false;
    if (GetDataSet(clock))
        DeleteDataSet(clock, false);
    ZMeasurementWithFace::EndRun(stopTime);
}

ZDataSet* ZDataTimer::GetClockDataSet() const
{
    return m_clockSetId.isNull() ? nullptr : GetDataSet(m_clockSetId);
}

void ZDataTimer::AdvanceClock(double time)
{
    ZDataSet* clock = GetClockDataSet();
    if (!clock || !std::isfinite(time) || (m_clockRuns && time <= m_clockTime))
        return;
    m_clockRuns = true;
    m_clockTime = time;
    clock->AppendValue(ZDataValue(time), ZDataValue(time), true);
}

void ZDataTimer::SetRange(double start, double end)
{
    m_rangeStart = start;
    m_rangeEnd = end;
}

void ZDataTimer::GetRange(double& start, double& end) const
{
    start = m_rangeStart;
    end = m_rangeEnd;
}

void ZDataTimer::SetPosition(double seconds)
{
    // A NaN bound does not limit; infinity is no time of any run.
    if (!std::isfinite(seconds) || seconds < m_rangeStart || seconds > m_rangeEnd)
        return;
    m_replayTime = seconds;
    ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(seconds)};
    TimeUpdated.Raise(this, args);
}

void ZDataTimer::RegisterReplayClient(ZData::IDataTimeSyncAndControl* client)
{
    if (client && !m_clients.contains(client)) {
        m_clients.append(client);
        ChooseLeadingClient();
    }
}

void ZDataTimer::UnregisterReplayClient(ZData::IDataTimeSyncAndControl* client)
{
    if (client && m_clients.removeAll(client) > 0)
        ChooseLeadingClient();
}

void ZDataTimer::ChooseLeadingClient()
{
    ZData::IDataTimeSyncAndControl* synced = nullptr;
    ZData::IDataTimeSyncAndControl* finest = nullptr;
    double step = 0.0;
    for (ZData::IDataTimeSyncAndControl* client : m_clients) {
        double reference = 0.0;
        const double sync = client->GetSyncTime(reference);
        if (!synced && (std::isnan(sync) || sync != 0.0))
            synced = client;
        const double clientStep = client->GetTimeStep();
        if (clientStep > 0.0 && (!finest || clientStep < step)) {
            finest = client;
            step = clientStep;
        }
    }
    ZData::IDataTimeSyncAndControl* leader = synced ? synced : finest;
    if (m_leadingClient != leader) {
        if (m_leadingClient)
            m_leadingClient->TimeUpdated.RemoveDelegate(this, &ZDataTimer::OnLeaderTimeUpdated);
        m_leadingClient = leader;
        if (m_leadingClient)
            m_leadingClient->TimeUpdated.AddDelegate(this, &ZDataTimer::OnLeaderTimeUpdated);
    }
    m_step = finest ? step : kDefaultPeriod;
}

void ZDataTimer::OnLeaderTimeUpdated(ZData::IDataTimeSyncAndControl*,
                                     ZData::ZDataReplayTimeUpdatedEventArgs& args)
{
    if (!args.time.IsEmpty())
        m_replayTime = args.time.ToDouble();
    ZData::ZDataReplayTimeUpdatedEventArgs forwarded(args.time);
    TimeUpdated.Raise(this, forwarded);
}
