// The data timer.
#include "data/measurements/data_timer.h"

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
