// How much room a new run's storages reserve, and the end of a run whose sources all reached
// their end limits.
#include "data/repository/data_repository.h"

#include "data/measurements/data_measurement.h"
#include "data/measurements/data_timer.h"
#include "foundation/data_source_types.h"
#include "hardware/root/varnic_hardware.h"

#include <cmath>

namespace {

constexpr quint32 kManualSamplingRoom = 10;
constexpr quint32 kFrameRoom = 1500;
constexpr quint32 kMostRoom = 1000000;

} // namespace

quint32 ZDataRepository::EstimateInitialCapacity(double period, bool frameMode) const
{
    if (m_run.recordingState == ZData::IRepositoryRunControl::kManual)
        return kManualSamplingRoom;
    if (frameMode)
        return kFrameRoom;
    if (period >= 0.02)
        return quint32(std::trunc(120.0 / period));
    if (period >= 0.004)
        return quint32(std::trunc(60.0 / period));
    if (period >= 0.0005)
        return quint32(std::trunc(30.0 / period));
    // Below 0.5 ms the quotient may be infinite or out of range: it is compared before it is
    // converted. A negative period asks for the most.
    if (std::isnan(period) || period == 0.0)
        return 0;
    if (period < 0.0)
        return kMostRoom;
    const double values = std::trunc(15.0 / period);
    return values < double(kMostRoom) ? quint32(values) : kMostRoom;
}

quint32 ZDataRepository::EstimateInitialCapacity(double period) const
{
    auto* root = dynamic_cast<VarnicHardware*>(GetHardwareRoot());
    return EstimateInitialCapacity(period, root && root->TriggerState().IsFrameMode());
}

void ZDataRepository::AdvanceRunClock(double time)
{
    if (m_dataTimer && m_run.recordingState != ZData::IRepositoryRunControl::kNotRecording)
        m_dataTimer->AdvanceClock(time);
}

void ZDataRepository::CheckStopLimits(ZData::IDataSource*)
{
    if (!m_dataTimer || m_dataTimer->IsCollectionEndReached())
        return;
    for (const auto& source : m_sources) {
        if (source->IsDeleted() || source.get() == m_dataTimer ||
            !IsDataSetMeasurementType(source->GetSourceType()))
            continue;
        if (source->HasEndLimit() && !source->IsEndLimitReached())
            return;
    }
    m_dataTimer->SetCollectionEndReached(true);
}
