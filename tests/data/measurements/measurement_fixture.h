// Shared by the measurement tests: a working folder, the run parameters and repository services
// in memory, a plain measurement of the base, a sensor measurement bound to a hardware stand-in,
// and recorders of the data-set events.
#pragma once

#include "data/measurements/measurement_face.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_set.h"
#include "tests/support/data/fake_repository.h"
#include "tests/support/data/plain_measurement.h"
#include "tests/support/data/run_parameter_store.h"
#include "tests/support/event_recorder.h"
#include "tests/support/kestrom/fake_hardware.h"
#include "tests/support/working_folder.h"

#include <memory>

namespace MeasurementTest {

using TestSupport::PlainMeasurement;

using AddedRecorder =
    TestSupport::EventRecorder<ZData::IDataMeasurement*, ZData::ZDataSetAddedEventArgs&>;
using DeletedRecorder =
    TestSupport::EventRecorder<ZData::IDataMeasurement*, ZData::ZDataSetDeletedEventArgs&>;
using UndeletedRecorder =
    TestSupport::EventRecorder<ZData::IDataMeasurement*, ZData::ZDataSetUndeletedEventArgs&>;

class MeasurementFixture : public TestSupport::WorkingFolderTest {
protected:
    // A set of numbers over numeric times, owned by the measurement.
    ZDataSet* AddSet(ZDataMeasurement& measurement, qint32 kind, qint32 runNumber,
                     const QUuid& id = QUuid::createUuid());

    TestSupport::MemoryRunParameters parameters;
    TestSupport::FakeRepository repository;
};

// A sensor measurement over a ready sensor and measurement with a stream.
class SensorFixture : public MeasurementFixture {
protected:
    SensorFixture();

    // Binds the measurement unless it is bound.
    void Attach();
    // BeginRun as the repository sends it: deferred, then delivered.
    ZDataSet* Begin(qint32 mode, double stopTime = 0.0, qint32 kind = 1, bool live = true);

    TestSupport::FakeKestrom root;
    TestSupport::FakeSensor sensor;
    TestSupport::FakeMeasurement hardware;
    std::unique_ptr<ZSensorMeasurement> measurement;
    QUuid runId = QUuid::createUuid();
    qint32 runNumber = 1;
};

} // namespace MeasurementTest
