// The run tests' scaffolding.
#include "tests/data/repository/run_fixture.h"

#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/storage_factory.h"

namespace RunTest {

namespace {

ZSourceRecipe NewRecipe()
{
    ZSourceRecipe recipe;
    recipe.id = QUuid::createUuid();
    return recipe;
}

QString Number(double x)
{
    return x == std::numeric_limits<double>::max() ? QStringLiteral("max") : QString::number(x);
}

} // namespace

LoggedMeasurement::LoggedMeasurement(QStringList& log, const QString& tag, qint32 type,
                                     bool takesPart)
    : TypedMeasurement(NewRecipe(), type), log(log), tag(tag), takesPart(takesPart)
{
    SetDataGroup(1);
}

void LoggedMeasurement::DeferDataSetEvents()
{
    log << tag + QStringLiteral(" defer");
    TypedMeasurement::DeferDataSetEvents();
}

void LoggedMeasurement::DeliverDeferredEvents()
{
    log << tag + QStringLiteral(" deliver");
    TypedMeasurement::DeliverDeferredEvents();
}

void LoggedMeasurement::BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                                 qint32 recordingMode, double startTime, bool flag, double stopTime,
                                 bool live)
{
    log << QStringLiteral("%1 begin %2 %3 %4 %5 %6 %7")
               .arg(tag)
               .arg(groupKind)
               .arg(runNumber)
               .arg(recordingMode)
               .arg(startTime)
               .arg(Number(stopTime))
               .arg(live);
    TypedMeasurement::BeginRun(runId, groupKind, runNumber, recordingMode, startTime, flag,
                               stopTime, live);
    // Unnamed: a run set's name is its run's Name parameter.
    if (makesRunSets)
        AddDataSet(std::make_unique<ZDataSet>(
            runId, runNumber, groupKind, false, ZDataSet::kTimeIndependent,
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), this));
    if (onBeginRun)
        onBeginRun();
}

void LoggedMeasurement::BeginRunWithoutStream(const QUuid& runId, qint32 groupKind,
                                              qint32 runNumber, qint32 recordingMode)
{
    log << QStringLiteral("%1 begin-unbound %2 %3 %4")
               .arg(tag)
               .arg(groupKind)
               .arg(runNumber)
               .arg(recordingMode);
    TypedMeasurement::BeginRunWithoutStream(runId, groupKind, runNumber, recordingMode);
}

void LoggedMeasurement::ContinueRun(const QUuid& runId, qint32 recordingMode)
{
    log << QStringLiteral("%1 continue %2").arg(tag).arg(recordingMode);
    TypedMeasurement::ContinueRun(runId, recordingMode);
}

void LoggedMeasurement::EndPreStart(double startTime, double preTriggerTime, qint32 recordingMode,
                                    double stopTime)
{
    log << QStringLiteral("%1 trigger %2 %3 %4 %5")
               .arg(tag)
               .arg(startTime)
               .arg(preTriggerTime)
               .arg(recordingMode)
               .arg(Number(stopTime));
    TypedMeasurement::EndPreStart(startTime, preTriggerTime, recordingMode, stopTime);
}

void LoggedMeasurement::EndRun(double stopTime)
{
    log << QStringLiteral("%1 end %2").arg(tag, Number(stopTime));
    TypedMeasurement::EndRun(stopTime);
}

void LoggedMeasurement::AbortRun()
{
    log << tag + QStringLiteral(" abort");
    TypedMeasurement::EndRun(std::numeric_limits<double>::max());
}

quint32 LoggedMeasurement::KeepPoint(quint32 index, const ZDataValue& x)
{
    log << QStringLiteral("%1 keep %2 %3").arg(tag).arg(index).arg(x.ToDouble());
    return keepAnswer;
}

void LoggedMeasurement::DeleteDataSet(const QUuid& id, bool keep, qint32 reason)
{
    log << QStringLiteral("%1 delete %2 %3").arg(tag).arg(keep).arg(reason);
    TypedMeasurement::DeleteDataSet(id, keep, reason);
}

void LoggedMeasurement::StartReplay(const QUuid& runId, ZData::IDataReplayControl* control)
{
    log << QStringLiteral("%1 replay %2").arg(tag).arg(control != nullptr);
    TypedMeasurement::StartReplay(runId, control);
}

void LoggedMeasurement::StopReplay()
{
    log << tag + QStringLiteral(" stop-replay");
    TypedMeasurement::StopReplay();
}

void LoggedMeasurement::ReplayTo(double time)
{
    log << QStringLiteral("%1 replay-to %2").arg(tag).arg(time);
}

void LoggedMeasurement::SetAwaitingSample(qint32 awaiting)
{
    log << QStringLiteral("%1 awaiting %2").arg(tag).arg(awaiting);
}

LoggedVideo::LoggedVideo(QStringList& log, const QString& tag, bool takesPart)
    : TestVideoSource(QUuid::createUuid()), log(log), tag(tag), takesPart(takesPart)
{
}

void LoggedVideo::BeginRun(const QUuid&, qint32 kind, qint32 number, qint32 state)
{
    log << QStringLiteral("%1 begin %2 %3 %4").arg(tag).arg(kind).arg(number).arg(state);
    runs.append({kind, number});
}

void LoggedVideo::TriggerRun(double triggerTime, bool keepPreData, qint32 state)
{
    log << QStringLiteral("%1 trigger %2 %3 %4")
               .arg(tag)
               .arg(triggerTime)
               .arg(keepPreData)
               .arg(state);
}

void LoggedVideo::EndRun()
{
    log << tag + QStringLiteral(" end");
}

void LoggedVideo::DeleteRun(const QUuid&, bool keep)
{
    log << QStringLiteral("%1 delete %2").arg(tag).arg(keep);
}

void LoggedVideo::UndeleteRun(const QUuid&)
{
    log << tag + QStringLiteral(" undelete");
}

bool LoggedVideo::HasRun(qint32 kind, qint32 number) const
{
    return runs.contains({kind, number});
}

void LoggedVideo::BeginReplay(const QUuid&)
{
    log << tag + QStringLiteral(" replay");
}

void LoggedVideo::EndReplay()
{
    log << tag + QStringLiteral(" stop-replay");
}

RunFixture::RunFixture()
{
    repository->BindHardwareRoot(&root);
    control = ZDataRepository::RunControl();
}

RunFixture::~RunFixture()
{
    // The sources hold the stand-in hardware: they go first.
    ZDataRepository::Shutdown();
}

LoggedMeasurement* RunFixture::AddLogged(const QString& tag, bool takesPart, qint32 type)
{
    auto* measurement = new LoggedMeasurement(log, tag, type, takesPart);
    measurement->SetLongName(tag);
    return repository->AddDataSource(measurement) ? measurement : nullptr;
}

LoggedVideo* RunFixture::AddVideo(const QString& tag, bool takesPart)
{
    auto* video = new LoggedVideo(log, tag, takesPart);
    return repository->AddDataSource(video) ? video : nullptr;
}

TestSupport::FakeSensor& RunFixture::NewSensor(int id, const QString& label)
{
    sensors.emplace_back();
    TestSupport::FakeSensor& sensor = sensors.back();
    sensor.id = id;
    sensor.name = QStringLiteral("Sensor %1").arg(id);
    sensor.channelLabel = label;
    sensor.userTurnedOn = true;
    root.sensors.append(&sensor);
    return sensor;
}

TestSupport::FakeMeasurement& RunFixture::NewHardware(TestSupport::FakeSensor& sensor,
                                                      const QString& name, int measType)
{
    hardware.emplace_back();
    TestSupport::FakeMeasurement& measurement = hardware.back();
    measurement.sensor = &sensor;
    measurement.name = name;
    measurement.shortName = name.left(4);
    measurement.symbol = name.left(1);
    measurement.measType = measType;
    measurement.unitType = 512;
    measurement.defaultUnit = 512;
    measurement.samplePeriod = 0.5;
    sensor.measurements.append(&measurement);
    return measurement;
}

ZSensorMeasurement* RunFixture::Offer(TestSupport::FakeMeasurement& measurement, bool comesBack)
{
    Kestrom::MeasurementAddedEventArgs args(&measurement, comesBack);
    root.MeasurementAdded.Raise(root, args);
    return SensorSource(measurement.uuid);
}

void RunFixture::Remove(TestSupport::FakeMeasurement& measurement, bool mayComeBack)
{
    Kestrom::MeasurementRemovedEventArgs args(&measurement, mayComeBack);
    root.MeasurementRemoved.Raise(root, args);
}

void RunFixture::Stream(TestSupport::FakeMeasurement& measurement,
                        const std::vector<Kestrom::DataPoint>& points)
{
    measurement.Stream(points);
}

QVariant RunFixture::Parameter(const QUuid& runId, const QUuid& parameterId) const
{
    QVariant value;
    ZDataParameterManager::Instance()->GetParameterValue(value, runId, parameterId);
    return value;
}

ZSensorMeasurement* RunFixture::SensorSource(const QUuid& id) const
{
    for (ZDataSource* source : repository->GetSources()) {
        if (source->GetEUID() == id && source->GetSourceType() == 1000)
            return static_cast<ZSensorMeasurement*>(source);
    }
    return nullptr;
}

} // namespace RunTest
