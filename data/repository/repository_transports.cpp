// The repository's run transports over its sensor measurements.
#include "data/measurements/measurement_data_transport.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"

namespace {

// The sensor measurement's set of run runNumber, through which each window is captured.
template <class Start>
ZData::IMultiMeasurementDataTransport*
CollectRunTransport(const ZSourceList& sources, quint32 runNumber, bool noLimit,
                    bool takingPartOnly, Start&& start, qint32 requestedCount)
{
    // Held by a unique_ptr while it is filled, so an exception from start or Add does not leak it.
    // The release at the end hands ownership to the caller.
    auto transport = std::make_unique<ZMultiMeasurementDataTransport>(noLimit);
    for (const auto& source : sources) {
        // This test also makes the static_cast to ZSensorMeasurement below valid.
        if (source->IsDeleted() || source->GetSourceType() != DataSourceType::SensorMeasurement)
            continue;
        if (takingPartOnly && !source->QueryCollectOptionA())
            continue;
        auto* measurement = static_cast<ZSensorMeasurement*>(source.get());
        // A measurement without a set for this run adds nothing, so the result can be an empty
        // transport but not a null pointer.
        ZDataSet* set = measurement->FindDataSet(ZDataSet::kRunGroup, qint32(runNumber));
        if (set)
            transport->Add(*measurement, *set, start(*measurement), requestedCount);
    }
    return transport.release();
}

} // namespace

// Sensor measurements are included whether or not they take part in collection, and each window
// starts at 0.
ZData::IMultiMeasurementDataTransport*
ZDataRepository::CreateRunDataTransport(quint32 runNumber, bool noLimit,
                                        qint32 requestedCount) const
{
    return CollectRunTransport(
        m_sources, runNumber, noLimit, false, [](const ZDataSource&) { return 0; }, requestedCount);
}

ZData::IMultiMeasurementDataTransport*
ZDataRepository::CreateRunDataTransportFor(quint32 runNumber, bool noLimit,
                                           const QMap<QUuid, qint32>& starts) const
{
    // A source missing from starts begins at 0: with one entry of 40 for source A, A starts at 40
    // and another source at 0. Capturing starts by reference is sound because the lambda is used
    // up before this call returns.
    return CollectRunTransport(
        m_sources, runNumber, noLimit, true,
        [&starts](const ZDataSource& source) { return starts.value(source.GetEUID(), 0); }, 0);
}

// The caller receives ownership of the new transport.
ZData::IMultiMeasurementDataTransport* ZDataRepository::CreateEmptyDataTransport() const
{
    return new ZMultiMeasurementDataTransport(false);
}

bool ZDataRepository::ApplyDataTransport(ZData::IMultiMeasurementDataTransport* transport) const
{
    if (auto* multi = dynamic_cast<ZMultiMeasurementDataTransport*>(transport))
        multi->ApplyAll();
    return false;
}
