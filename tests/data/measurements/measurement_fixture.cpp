// The measurement tests' scaffolding.
#include "tests/data/measurements/measurement_fixture.h"

#include "data/repository/storage_factory.h"

namespace MeasurementTest {

ZDataSet* MeasurementFixture::AddSet(ZDataMeasurement& measurement, qint32 kind, qint32 runNumber,
                                     const QUuid& id)
{
    auto set = std::make_unique<ZDataSet>(
        id, runNumber, kind, false, ZDataSet::kTimeIndependent,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &measurement);
    ZDataSet* added = set.get();
    measurement.AddDataSet(std::move(set));
    return added;
}

SensorFixture::SensorFixture()
{
    sensor.id = 1500;
    hardware.sensor = &sensor;
    hardware.name = QStringLiteral("Temperature");
    hardware.shortName = QStringLiteral("Temp");
    hardware.symbol = QStringLiteral("T");
    hardware.measurementId = 0;
    hardware.measType = 34;
    hardware.unitType = 512;
    hardware.defaultUnit = 512;
    hardware.samplePeriod = 0.5;
    hardware.typicalMin = -5.0;
    hardware.typicalMax = 45.0;
    hardware.accuracy = 0.25;
    hardware.precision = 3;
    hardware.outputFormatMode = 2;
    measurement = std::make_unique<ZSensorMeasurement>(hardware.uuid);
}

void SensorFixture::Attach()
{
    if (!measurement->GetHardwareMeasurement())
        measurement->AttachHardwareMeasurement(&hardware);
}

ZDataSet* SensorFixture::Begin(qint32 mode, double stopTime, qint32 kind, bool live)
{
    Attach();
    measurement->DeferDataSetEvents();
    measurement->BeginRun(runId, kind, runNumber, mode, 0.0, false, stopTime, live);
    measurement->DeliverDeferredEvents();
    return measurement->GetCurrentDataSet();
}

} // namespace MeasurementTest
