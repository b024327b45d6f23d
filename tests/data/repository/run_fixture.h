// Shared by the run-control, hardware-binding and persistence tests: the repository following a
// stand-in hardware root, measurements and a video source that write every run operation they
// are told into one log, and hardware measurements the root offers.
#pragma once

#include "data/measurements/sensor_measurement.h"
#include "data/repository/repository_run_control.h"
#include "data/repository/video_links.h"
#include "tests/data/repository/repository_fixture.h"
#include "tests/support/kestrom/fake_hardware.h"

#include <QStringList>
#include <QVariant>

#include <deque>

namespace RunTest {

// A measurement of the base whose run operations are logged as "<tag> <operation> <arguments>".
class LoggedMeasurement : public RepositoryTest::TypedMeasurement {
public:
    LoggedMeasurement(QStringList& log, const QString& tag, qint32 type, bool takesPart);

    bool QueryCollectOptionA() const override { return takesPart; }
    void DeferDataSetEvents() override;
    void DeliverDeferredEvents() override;
    // Also makes the run's data set, as a recording measurement does.
    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool flag, double stopTime, bool live) override;
    void BeginRunWithoutStream(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                               qint32 recordingMode) override;
    void ContinueRun(const QUuid& runId, qint32 recordingMode) override;
    void EndPreStart(double startTime, double preTriggerTime, qint32 recordingMode,
                     double stopTime) override;
    void EndRun(double stopTime) override;
    void AbortRun() override;
    quint32 KeepPoint(quint32 index, const ZDataValue& x) override;
    using TypedMeasurement::DeleteDataSet;
    void DeleteDataSet(const QUuid& id, bool keep, qint32 reason) override;
    void StartReplay(const QUuid& runId, ZData::IDataReplayControl* control) override;
    void StopReplay() override;
    void ReplayTo(double time) override;
    void SetAwaitingSample(qint32 awaiting) override;

    QStringList& log;
    QString tag;
    bool takesPart;
    bool makesRunSets = true;
    quint32 keepAnswer = 0;
    // Called at the end of BeginRun, while the measurement is deferring.
    std::function<void()> onBeginRun;
};

// A video source that logs what it is told.
class LoggedVideo : public RepositoryTest::TestVideoSource, public ZData::IVideoRunSource {
public:
    LoggedVideo(QStringList& log, const QString& tag, bool takesPart);

    bool TakesPartInRun() const override { return takesPart; }
    void BeginRun(const QUuid& runId, qint32 kind, qint32 number, qint32 state) override;
    void TriggerRun(double triggerTime, bool keepPreData, qint32 state) override;
    void EndRun() override;
    void DeleteRun(const QUuid& runId, bool keep) override;
    void UndeleteRun(const QUuid& runId) override;
    bool HasRun(qint32 kind, qint32 number) const override;
    void BeginReplay(const QUuid& runId) override;
    void EndReplay() override;

    QStringList& log;
    QString tag;
    bool takesPart;
    QList<QPair<qint32, qint32>> runs;
};

class RunFixture : public RepositoryTest::RepositoryFixture {
protected:
    RunFixture();
    ~RunFixture() override;

    LoggedMeasurement* AddLogged(const QString& tag, bool takesPart = true, qint32 type = 1011);
    LoggedVideo* AddVideo(const QString& tag, bool takesPart = true);
    // A hardware measurement of a connected sensor, offered by the root; the sensor measurement
    // the repository made for it.
    TestSupport::FakeMeasurement& NewHardware(TestSupport::FakeSensor& sensor, const QString& name,
                                              int measType = 34);
    ZSensorMeasurement* Offer(TestSupport::FakeMeasurement& hardware, bool comesBack = false);
    void Remove(TestSupport::FakeMeasurement& hardware, bool mayComeBack);
    TestSupport::FakeSensor& NewSensor(int id, const QString& label = QString());
    // Appends the points to the measurement's current set as its stream does.
    static void Stream(TestSupport::FakeMeasurement& hardware,
                       const std::vector<Kestrom::DataPoint>& points);
    QVariant Parameter(const QUuid& runId, const QUuid& parameterId) const;
    ZSensorMeasurement* SensorSource(const QUuid& id) const;

    ZData::IRepositoryRunControl* control = nullptr;
    QStringList log;
    TestSupport::FakeKestrom root;
    std::deque<TestSupport::FakeSensor> sensors;
    std::deque<TestSupport::FakeMeasurement> hardware;
};

} // namespace RunTest
