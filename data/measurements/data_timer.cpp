// The data timer.
#include "data/measurements/data_timer.h"

#include <QDateTime>

ZDataTimer::ZDataTimer(const QUuid& euid, ZTimeMeasurement* timeMeasurement)
    : ZMeasurementWithFace(euid), m_timeMeasurement(timeMeasurement)
{
}

ZDataTimer::~ZDataTimer() = default;

void ZDataTimer::ResetClock()
{
    m_timeOffset = 0.0;
    m_clockOrigin = QDateTime::currentMSecsSinceEpoch();
}

void ZDataTimer::RegisterReplayClient(ZData::IDataTimeSyncAndControl* client)
{
    if (client && !m_clients.contains(client))
        m_clients.append(client);
}

void ZDataTimer::UnregisterReplayClient(ZData::IDataTimeSyncAndControl* client)
{
    if (client)
        m_clients.removeAll(client);
}
