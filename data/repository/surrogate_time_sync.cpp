// The surrogate time source of synchronized runs.
#include "data/repository/surrogate_time_sync.h"

#include "data/repository/repository_interface.h"

SurrogateTimeSync::SurrogateTimeSync(ZData::IRepository& repository) : m_repository(repository)
{
    m_repository.RegisterReplayClient(this);
}

SurrogateTimeSync::~SurrogateTimeSync()
{
    m_repository.UnregisterReplayClient(this);
}

qint64 SurrogateTimeSync::GetTimeRatio(int& numerator, int& denominator) const
{
    numerator = 0;
    denominator = 0;
    return 0;
}

void SurrogateTimeSync::RaiseTimeUpdated(const ZDataValue& time)
{
    if (TimeUpdated.Count() == 0)
        return;
    ZData::ZDataReplayTimeUpdatedEventArgs args(time);
    TimeUpdated.Raise(this, args);
}
