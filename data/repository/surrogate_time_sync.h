// The stand-in for an outside time source while a synchronized run is recorded: it joins the
// data timer's players for its lifetime, and whoever knows the time of the data reports it
// through the repository, which raises it here for the data timer to follow.
#pragma once

#include "data/repository/replay_control.h"

namespace ZData {
class IRepository;
}

class SurrogateTimeSync : public ZData::IDataTimeSyncAndControl {
public:
    // The millisecond step that a synchronized run's time comes in.
    static constexpr double kTimeStep = 0.001;

    // Registers itself with the repository as a replay client.
    explicit SurrogateTimeSync(ZData::IRepository& repository);
    // Unregisters itself.
    ~SurrogateTimeSync() override;
    SurrogateTimeSync(const SurrogateTimeSync&) = delete;
    SurrogateTimeSync& operator=(const SurrogateTimeSync&) = delete;

    double GetTimeStep() const override { return kTimeStep; }
    qint64 GetTimeRatio(int& numerator, int& denominator) const override;
    double GetSyncTime(double&) const override { return 0.0; }
    double GetCurrentTime(double&) const override { return 0.0; }
    double GetEndTime() const override { return 0.0; }

    // Raises TimeUpdated with a copy of the time when it has subscribers.
    void RaiseTimeUpdated(const ZDataValue& time);

private:
    ZData::IRepository& m_repository;
};
