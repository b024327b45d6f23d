// The repository's run transports over its sensor measurements, and its video-analysis
// measurements.
#include "data/measurements/measurement_data_transport.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/video_source_face.h"
#include "foundation/data_source_types.h"

namespace {

// The sensor measurement's set of run runNumber, through which each window is captured.
template <class Start>
ZData::IMultiMeasurementDataTransport*
CollectRunTransport(const std::vector<std::unique_ptr<ZDataSource>>& sources, quint32 runNumber,
                    bool noLimit, bool takingPartOnly, Start&& start, qint32 requestedCount)
{
    auto transport = std::make_unique<ZMultiMeasurementDataTransport>(noLimit);
    for (const auto& source : sources) {
        if (source->IsDeleted() || source->GetSourceType() != DataSourceType::SensorMeasurement)
            continue;
        if (takingPartOnly && !source->QueryCollectOptionA())
            continue;
        auto* measurement = static_cast<ZSensorMeasurement*>(source.get());
        ZDataSet* set = measurement->FindDataSet(ZDataSet::kRunGroup, qint32(runNumber));
        if (set)
            transport->Add(*measurement, *set, start(*measurement), requestedCount);
    }
    return transport.release();
}

} // namespace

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
    return CollectRunTransport(
        m_sources, runNumber, noLimit, true,
        [&starts](const ZDataSource& source) { return starts.value(source.GetEUID(), 0); }, 0);
}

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

void ZDataRepository::CreateVideoAnalysisMeasurement(ZDataToken& token, const QString& name,
                                                     qint32 genericType, const QString& objectName,
                                                     qint32 indVarType,
                                                     Kestrom::IVideoSensor* sensor,
                                                     ZData::IVideoDataSource* source)
{
    token = ZDataToken();
    ZSourceRecipe recipe{QUuid(), {}, {genericType, indVarType}};
    recipe.videoSensor = sensor;
    recipe.videoSource = source;
    std::unique_ptr<ZDataSource> made =
        MakeSource(DataSourceType::VideoAnalysisMeasurement, recipe);
    if (!made)
        return;
    made->SetQualifierText(objectName);
    if (m_run.mode == 4)
        JoinPlayback(*made);
    token = AddNamedMeasurement(std::move(made), name);
}
