// Run control: the order in which a run change reaches the sources and is announced, the run
// parameters written at each step, playback, deletion and restoring, manual sampling and the
// time source of synchronized runs.
#include "data/measurements/data_timer.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_control.h"
#include "data/repository/storage_factory.h"
#include "data/repository/surrogate_time_sync.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QVariantMap>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace RunTest;

constexpr double kNoStop = std::numeric_limits<double>::max();

using CollectionRecorder =
    TestSupport::EventRecorder<ZData::IRepository&, ZData::DataCollectionEventArgs&>;
using TargetsRecorder =
    TestSupport::EventRecorder<ZData::IRepository&,
                               const ZData::ManualSamplingTargetsChangedEventArgs&>;

QString Describe(const ZData::DataCollectionEventArgs& args)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(args.recordingState)
        .arg(args.previousRecordingState)
        .arg(args.startTime)
        .arg(args.useStartOffset)
        .arg(args.runId.toString())
        .arg(args.continued);
}

ZData::SamplingTarget Target(const QUuid& source, qint32 index)
{
    ZData::SamplingTarget target;
    target.token = ZDataToken(source, QUuid(), 1000, -1);
    target.index = index;
    return target;
}

class RunControlTest : public RunFixture {
protected:
    // Logs "<tag> added" for every data set the measurement announces.
    void LogAdded(ZData::IDataMeasurement* measurement, const QString& tag)
    {
        added.emplace_back(std::make_unique<AddedLog>(measurement->DataSetAdded));
        added.back()->OnRaise(
            [this, tag](ZData::IDataMeasurement*, ZData::ZDataSetAddedEventArgs&) {
                log << tag + QStringLiteral(" added");
            });
    }
    QUuid RunId(qint32 number) const { return ZDataParameterManager::Instance()->GetRunId(number); }
    ZDataRepository::RunState State() const { return repository->GetRunState(); }

    using AddedLog =
        TestSupport::EventRecorder<ZData::IDataMeasurement*, ZData::ZDataSetAddedEventArgs&>;
    std::vector<std::unique_ptr<AddedLog>> added;
};

// Beginning --------------------------------------------------------------------------------------

TEST_F(RunControlTest, BeginRunTellsEverySourceBeforeAnyDataSetIsAnnouncedMastersFirst)
{
    TestSupport::FakeSensor& on = NewSensor(1500);
    TestSupport::FakeSensor& gate = NewSensor(1501);
    on.period = 0.25;
    gate.photogateTimer = true;
    LoggedMeasurement* a = AddLogged(QStringLiteral("A"));
    AddLogged(QStringLiteral("B"), false)->makesRunSets = false;
    LoggedMeasurement* c = AddLogged(QStringLiteral("C"));
    AddVideo(QStringLiteral("V"));
    AddVideo(QStringLiteral("W"), false);
    // A set that reaches the master time while the run begins shows when its events go out: the
    // master learns of A's run set then.
    a->onBeginRun = [this, a] {
        a->SetIndependentVariableType(1);
        repository->GetMasterTime()->AddAssociation(a->GetDataToken());
    };
    LogAdded(repository->GetMasterTime(), QStringLiteral("master"));
    LogAdded(a, QStringLiteral("A"));
    LogAdded(c, QStringLiteral("C"));
    CollectionRecorder collection(repository->DataCollectionEvent);
    collection.OnRaise([this](ZData::IRepository&, ZData::DataCollectionEventArgs& args) {
        log << QStringLiteral("collection %1").arg(args.recordingState);
    });

    control->BeginRun(1, 3, QStringLiteral("Third"), 1, 2.5, true, 10.0);

    EXPECT_EQ(log,
              (QStringList{"A defer", "A begin 1 3 1 2.5 10 1", "C defer", "C begin 1 3 1 2.5 10 1",
                           "V begin 1 3 1", "master added", "A deliver", "A added", "B deliver",
                           "C deliver", "C added", "collection 1"}));
    const QUuid runId = State().runId;
    ASSERT_FALSE(runId.isNull());
    EXPECT_EQ(RunId(3), runId);
    ASSERT_EQ(collection.Count(), 1);
    EXPECT_EQ(Describe(collection.Last().args),
              QStringLiteral("1 0 2.5 1 %1 0").arg(runId.toString()));
    EXPECT_EQ(State().mode, ZRepositoryRunControl::PlainRun);
    EXPECT_EQ(State().stopTime, 10.0);
    EXPECT_EQ(repository->GetDataTimer()->GetTimeOffset(), -2.5);
    EXPECT_FALSE(repository->GetDataTimer()->IsReplayActive()) << "a finite stop holds the clock";

    EXPECT_EQ(Parameter(runId, RunParameterIds::Number).toUInt(), 3u);
    EXPECT_EQ(Parameter(runId, RunParameterIds::Name).toString(), QStringLiteral("Third"));
    EXPECT_EQ(Parameter(runId, RunParameterIds::Mode).toInt(), 1);
    const QVariantMap rates = Parameter(runId, RunParameterIds::Rates).toMap();
    EXPECT_EQ(rates, (QVariantMap{{on.uuid.toString(), 0.25}})) << "photogate timers left out";
    EXPECT_TRUE(Parameter(runId, RunParameterIds::RecordingStart).toDateTime().isValid());
    EXPECT_TRUE(Parameter(runId, RunParameterIds::StartTime).toDateTime().isValid());
}

TEST_F(RunControlTest, ABeginWhileARunIsCurrentChangesNothing)
{
    AddLogged(QStringLiteral("A"));
    control->BeginRun(1, 1, QString(), 1, 0.0, false, kNoStop);
    const ZDataRepository::RunState before = State();
    log.clear();
    CollectionRecorder collection(repository->DataCollectionEvent);

    control->BeginRun(1, 2, QString(), 2, 0.0, false, kNoStop);
    control->BeginSynchronizedRun(1, 2, QString(), 2);
    control->BeginRunForSensors({}, 2, QString());
    control->RegisterRun(1, 2, QString());

    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(collection.Count(), 0);
    EXPECT_EQ(State().runId, before.runId);
    EXPECT_EQ(State().recordingState, 1);
    EXPECT_FALSE(ZDataParameterManager::Instance()->HasRunNumber(2));
}

TEST_F(RunControlTest, OnlyContinuousRecordingPassesItsStopTimeOn)
{
    struct Case {
        qint32 state;
        double stop;
        QString told;
        bool replayActive;
    };
    for (const Case& c : {Case{2, 4.0, "max", true}, Case{1, 4.0, "4", false},
                          Case{4, 4.0, "max", true}, Case{1, kNoStop, "max", true}}) {
        SCOPED_TRACE(c.state);
        repository->Clear();
        log.clear();
        AddLogged(QStringLiteral("A"));
        repository->GetDataTimer()->SetReplayActive(true);

        control->BeginRun(1, 1, QString(), c.state, 0.0, false, c.stop);

        EXPECT_EQ(log.value(1), QStringLiteral("A begin 1 1 %1 0 %2 1").arg(c.state).arg(c.told));
        EXPECT_EQ(State().stopTime, c.stop) << "the stored stop is the given one";
        EXPECT_EQ(repository->GetDataTimer()->IsReplayActive(), c.replayActive);
        EXPECT_EQ(repository->GetDataTimer()->GetTimeOffset(), 0.0);
        control->EndRun();
    }
}

TEST_F(RunControlTest, OtherKindsWriteNoParametersAndTakeANewIdEvenForAKnownNumber)
{
    control->RegisterRun(1, 5, QStringLiteral("Known"));
    const QUuid known = RunId(5);
    ASSERT_FALSE(known.isNull());
    const int runs = ZDataParameterManager::Instance()->GetRunCount();

    control->BeginRun(8, 5, QStringLiteral("Snapshot"), 1, 0.0, false, kNoStop);

    EXPECT_NE(State().runId, known);
    EXPECT_FALSE(State().runId.isNull());
    EXPECT_EQ(ZDataParameterManager::Instance()->GetRunCount(), runs);
    EXPECT_EQ(Parameter(known, RunParameterIds::Name).toString(), QStringLiteral("Known"));
    EXPECT_FALSE(Parameter(known, RunParameterIds::RecordingStart).toDateTime().isValid());
    control->EndRun();
    EXPECT_FALSE(Parameter(known, RunParameterIds::StopTime).toDateTime().isValid());
}

TEST_F(RunControlTest, ARunRegisteredUnderAKnownNumberKeepsItsIdAndAnotherIdReplacesIt)
{
    control->RegisterRun(1, 2, QStringLiteral("First"));
    const QUuid first = RunId(2);
    EXPECT_EQ(Parameter(first, RunParameterIds::Mode).toInt(), 0);
    control->BeginRun(1, 2, QStringLiteral("Ignored"), 2, 0.0, false, kNoStop);
    EXPECT_EQ(State().runId, first);
    EXPECT_EQ(Parameter(first, RunParameterIds::Name).toString(), QStringLiteral("First"));
    EXPECT_EQ(Parameter(first, RunParameterIds::Mode).toInt(), 2);
    control->EndRun();

    // Another id filed under the same number takes the number's place.
    auto& run = static_cast<ZRepositoryRunControl&>(*control);
    const QUuid second = QUuid::createUuid();
    run.RegisterRunParameters({}, second, 2, QStringLiteral("Second"), 1);
    EXPECT_EQ(RunId(2), second);
    EXPECT_FALSE(ZDataParameterManager::Instance()->HasRun(first));
}

TEST_F(RunControlTest, EveryBeginReportsStorageFailuresOfItsRunAgain)
{
    using ErrorRecorder =
        TestSupport::EventRecorder<ZData::IRepository&, ZData::RepositoryErrorEventArgs&>;
    ErrorRecorder errors(repository->RepositoryErrorEvent);
    repository->NotifyStorageError();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return errors.Count() == 1; }));
    repository->NotifyStorageError();
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.Count(), 1);

    control->BeginRun(1, 1, QString(), 1, 0.0, false, kNoStop);
    repository->NotifyStorageError();
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return errors.Count() == 2; }));
}

// Trigger, continue, end -------------------------------------------------------------------------

TEST_F(RunControlTest, TriggerTurnsOnlyAPreStartRunIntoRecording)
{
    AddLogged(QStringLiteral("A"));
    AddLogged(QStringLiteral("B"), false);
    AddVideo(QStringLiteral("V"));
    CollectionRecorder collection(repository->DataCollectionEvent);
    control->BeginRun(1, 1, QString(), 1, 0.0, false, kNoStop);
    log.clear();
    control->TriggerRun(3.0, 1.0);
    EXPECT_TRUE(log.isEmpty()) << "not from Continuous";
    control->EndRun();

    control->BeginRun(1, 2, QString(), 4, 1.5, true, 6.0);
    const QUuid runId = State().runId;
    collection.Clear();
    log.clear();
    control->TriggerRun(3.0, std::nan(""));

    EXPECT_EQ(log, (QStringList{"A defer", "A trigger 3 nan 1 6", "V trigger 3 1 1", "A deliver",
                                "B deliver"}));
    ASSERT_EQ(collection.Count(), 1);
    EXPECT_EQ(Describe(collection.Last().args),
              QStringLiteral("1 4 0 0 %1 0").arg(runId.toString()));
    EXPECT_EQ(State().recordingState, 1);
    EXPECT_EQ(State().previousRecordingState, 4);
    EXPECT_EQ(State().startTime, 0.0);
    EXPECT_FALSE(State().useStartOffset);
    EXPECT_FALSE(repository->GetDataTimer()->IsReplayActive());
    EXPECT_TRUE(Parameter(runId, RunParameterIds::StartTime).toDateTime().isValid());

    log.clear();
    control->TriggerRun(4.0, 0.0);
    EXPECT_TRUE(log.isEmpty()) << "a second trigger finds the run recording already";
}

TEST_F(RunControlTest, EndRunClosesTheRunOnceAndStampsItsStopTimeOnce)
{
    AddLogged(QStringLiteral("A"));
    AddLogged(QStringLiteral("B"), false);
    AddVideo(QStringLiteral("V"), false);
    CollectionRecorder ended(repository->SecondDataCollectionEvent);
    TargetsRecorder targets(repository->ManualSamplingTargetsChangedEvent);
    control->BeginRun(1, 1, QString(), 2, 0.0, false, 7.0);
    const QUuid runId = State().runId;
    control->SetManualSamplingTarget(Target(QUuid::createUuid(), 0));
    ASSERT_EQ(targets.Count(), 1);
    TestSupport::EventRecorder<IRunParameterStore*, ZData::ZDataParameterValueChangedEventArgs&>
        written(ZDataParameterManager::Instance()->ValueChanged);
    log.clear();

    control->EndRun();

    EXPECT_EQ(log, (QStringList{"A defer", "A end 7", "B defer", "B end 7", "V end", "A deliver",
                                "B deliver"}));
    ASSERT_EQ(ended.Count(), 1);
    EXPECT_EQ(Describe(ended.Last().args), QStringLiteral("0 2 0 0 %1 0").arg(runId.toString()));
    EXPECT_TRUE(control->GetManualSamplingTargets().isEmpty());
    EXPECT_EQ(targets.Count(), 1) << "the targets are emptied without an event";
    EXPECT_EQ(State().stopTime, kNoStop);
    EXPECT_TRUE(State().runId.isNull());
    ASSERT_EQ(written.Count(), 1);
    EXPECT_EQ(written.Last().args.parameterId, RunParameterIds::StopTime);
    EXPECT_EQ(written.Last().args.runId, runId);

    log.clear();
    control->EndRun();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(ended.Count(), 1);
    EXPECT_EQ(written.Count(), 1) << "a second end writes nothing";
}

TEST_F(RunControlTest, ContinueRunTakesTheModeTheRunWasBegunWith)
{
    LoggedMeasurement* a = AddLogged(QStringLiteral("A"));
    LoggedMeasurement* gone = AddLogged(QStringLiteral("Gone"), false);
    control->BeginRun(1, 4, QString(), 2, 0.0, false, kNoStop);
    const QUuid runId = State().runId;
    control->EndRun();
    repository->DeleteDataSource(gone->GetEUID(), true);
    CollectionRecorder collection(repository->DataCollectionEvent);
    log.clear();

    control->ContinueRun(4);

    EXPECT_EQ(log, (QStringList{"A continue 2", "Gone continue 2"})) << "deleted ones too";
    EXPECT_EQ(a->GetCurrentDataSet(), a->GetDataSet(runId));
    ASSERT_EQ(collection.Count(), 1);
    EXPECT_EQ(Describe(collection.Last().args),
              QStringLiteral("2 0 0 0 %1 1").arg(runId.toString()));
    EXPECT_EQ(State().recordingState, 2);
    EXPECT_EQ(State().runKind, 1);
    EXPECT_EQ(State().stopTime, kNoStop);
}

TEST_F(RunControlTest, TheDataTimerLearnsOnceThatEverySourceReachedItsEndLimit)
{
    LoggedMeasurement* a = AddLogged(QStringLiteral("A"));
    LoggedMeasurement* b = AddLogged(QStringLiteral("B"));
    LoggedMeasurement* unlimited = AddLogged(QStringLiteral("C"));
    Q_UNUSED(unlimited);
    ZDataTimer* timer = repository->GetDataTimer();
    control->BeginRun(1, 1, QString(), 1, 0.0, false, 2.0);
    for (LoggedMeasurement* limited : {a, b})
        limited->SetEndLimitFlag(true);

    a->OnEndLimitReached();
    EXPECT_FALSE(timer->IsCollectionEndReached()) << "B has not reached its limit";
    b->OnEndLimitReached();
    EXPECT_TRUE(timer->IsCollectionEndReached());

    // A stop time given during the run is the one the sources end at.
    control->SetStopTime(1.5);
    log.clear();
    control->EndRun();
    EXPECT_EQ(log.value(1), QStringLiteral("A end 1.5"));
    control->BeginRun(1, 2, QString(), 1, 0.0, false, kNoStop);
    EXPECT_FALSE(timer->IsCollectionEndReached()) << "a new run starts over";
}

// The run's clock is the data timer's one data set, which conditions on the time watch: it moves
// with the followed sensor's samples up to the run's stop time, a waiting run's clock counts the
// wait and starts again at the trigger, and no run adds a set to the timer.
class RunClockTest : public RunControlTest {
protected:
    void SetUp() override
    {
        RunControlTest::SetUp();
        TestSupport::FakeSensor& sensor = NewSensor(1500);
        hardware = &NewHardware(sensor, QStringLiteral("Force"));
        source = Offer(*hardware);
        ASSERT_NE(source, nullptr);
        timer = repository->GetDataTimer();
        clock = timer->GetCurrentDataSet();
        ASSERT_NE(clock, nullptr);
    }
    double Now() const
    {
        ZDataValue value;
        timer->GetLastValue(value);
        return value.IsEmpty() ? std::nan("") : value.ToDouble();
    }
    int TimerSets() const
    {
        QList<ZData::IDataInfo*> sets;
        timer->GetDataSets(sets, ZData::IDataMeasurement::kOrdinarySets);
        return sets.size();
    }

    TestSupport::FakeMeasurement* hardware = nullptr;
    ZSensorMeasurement* source = nullptr;
    ZDataTimer* timer = nullptr;
    ZDataSet* clock = nullptr;
};

TEST_F(RunClockTest, TheSamplesMoveTheClockUpToTheStopTimeInTheSetConditionsWatch)
{
    EXPECT_EQ(timer->GetLatestRunDataSetId(), clock->GetDataSetID());
    control->BeginRun(1, 1, QString(), 1, 0.0, false, 1.0);
    EXPECT_EQ(timer->GetCurrentDataSet(), clock) << "the timer keeps its one set";
    TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&> changes(
        clock->DataChanged);
    hardware->Start(root);
    Stream(*hardware, {{0.0, 5.0}, {0.5, 6.0}});
    EXPECT_EQ(Now(), 0.5);
    EXPECT_GT(changes.Count(), 0);
    // The sample at the stop time is the run's data having reached it: the clock shows it.
    Stream(*hardware, {{1.0, 7.0}, {1.5, 8.0}});
    EXPECT_EQ(Now(), 1.0);
    EXPECT_EQ(source->GetCurrentDataSet()->GetCount(), 3u) << "the source keeps 0, 0.5 and 1 s";

    control->EndRun();
    EXPECT_EQ(TimerSets(), 1) << "nothing of the run is kept by the timer";
    EXPECT_EQ(timer->GetCurrentDataSet(), clock);
}

TEST_F(RunClockTest, ATickHeldShortOfTheStopTimeReachesItOnceEverySourceReachedItsEnd)
{
    control->BeginRun(1, 1, QString(), 1, 0.0, false, 1.0);
    timer->Tick(timer->GetReferenceTime() + 10000);
    EXPECT_NEAR(Now(), 1.0 - timer->GetPeriod(), 1e-9) << "a tick may run ahead of the data";
    source->OnEndLimitReached();
    ASSERT_TRUE(timer->IsCollectionEndReached());
    EXPECT_EQ(Now(), 1.0);
    control->EndRun();
}

TEST_F(RunClockTest, AWaitingRunsClockCountsTheWaitAndStartsAgainAtTheTrigger)
{
    // As for a start condition at 0.5 s: the run's start time comes with it.
    control->BeginRun(1, 1, QString(), 4, 0.5, true, kNoStop);
    EXPECT_EQ(timer->GetTimeOffset(), -0.5);
    hardware->Start(root);
    Stream(*hardware, {{0.0, 1.0}, {0.2, 1.0}});
    EXPECT_NEAR(Now(), 0.2, 1e-9) << "the wait counts from 0";
    Stream(*hardware, {{0.5, 1.0}});
    EXPECT_NEAR(Now(), 0.5, 1e-9);

    control->TriggerRun(0.5, 0.0);
    EXPECT_EQ(clock->GetCount(), 1u);
    EXPECT_EQ(Now(), 0.0) << "the trigger is the run's new time zero";
    Stream(*hardware, {{0.7, 1.0}});
    EXPECT_NEAR(Now(), 0.2, 1e-9);
    control->EndRun();
    EXPECT_EQ(TimerSets(), 1);
}

TEST_F(RunClockTest, AWaitingRunsTickingClockCountsOnFromZeroAfterTheTrigger)
{
    control->BeginRun(1, 1, QString(), 4, 0.0, false, kNoStop);
    timer->Tick(timer->GetReferenceTime() + 2000);
    EXPECT_GT(Now(), 1.0) << "the wait counts";
    control->TriggerRun(Now(), 0.0);
    EXPECT_EQ(Now(), 0.0);
    EXPECT_EQ(timer->GetLastTickTime(), 0.0);
    timer->Tick(timer->GetReferenceTime() + 1000);
    EXPECT_NEAR(Now(), 1.0, 1e-9) << "the time since the trigger";
    control->EndRun();
}

// Playback ---------------------------------------------------------------------------------------

TEST_F(RunControlTest, PlaybackBindsTheRecordedRunOnceAndEndsOnlyByEndPlayback)
{
    LoggedMeasurement* a = AddLogged(QStringLiteral("A"));
    LoggedMeasurement* b = AddLogged(QStringLiteral("B"));
    AddVideo(QStringLiteral("V"));
    control->BeginRun(1, 1, QString(), 1, 0.0, false, kNoStop);
    const QUuid runId = State().runId;
    control->EndRun();
    repository->DeleteDataSource(b->GetEUID(), true);
    ZDataTimer* timer = repository->GetDataTimer();
    log.clear();

    control->BeginPlayback(1, 1);
    control->BeginPlayback(1, 1);

    auto& run = static_cast<ZRepositoryRunControl&>(*control);
    EXPECT_EQ(run.SubscriptionCount(&timer->TimeUpdated), 1u) << "subscribed once";
    EXPECT_EQ(log, (QStringList{"A replay 1", "V replay"}));
    EXPECT_TRUE(a->IsReplaying());
    EXPECT_EQ(State().mode, ZRepositoryRunControl::Playback);
    EXPECT_EQ(State().runId, runId);
    EXPECT_FALSE(repository->IsSwitchingPlayback());
    EXPECT_EQ(repository->GetRecordingState(), 0) << "playback is no recording";

    log.clear();
    ZData::ZDataReplayTimeUpdatedEventArgs moved(ZDataValue(1.25));
    timer->TimeUpdated.Raise(timer, moved);
    EXPECT_EQ(log, QStringList{"A replay-to 1.25"}) << "live measurements only";

    log.clear();
    control->EndPlayback();
    EXPECT_EQ(log, (QStringList{"A stop-replay", "V stop-replay"}));
    EXPECT_EQ(run.SubscriptionCount(&timer->TimeUpdated), 0u);
    EXPECT_EQ(State().mode, 0);
    EXPECT_TRUE(State().runId.isNull());
    EXPECT_FALSE(a->IsReplaying());
}

TEST_F(RunControlTest, PlaybackOfAnUnknownRunStaysInPlaybackUntilEnded)
{
    AddLogged(QStringLiteral("A"));
    control->BeginPlayback(1, 9);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(State().mode, ZRepositoryRunControl::Playback);
    EXPECT_TRUE(repository->IsSwitchingPlayback());
    EXPECT_EQ(static_cast<ZRepositoryRunControl&>(*control).SubscriptionCount(
                  &repository->GetDataTimer()->TimeUpdated),
              1u);

    // Clearing ends it the way it was begun.
    repository->Clear();
    EXPECT_EQ(State().mode, 0);
    EXPECT_FALSE(repository->IsSwitchingPlayback());
}

// Deleting and restoring -------------------------------------------------------------------------

TEST_F(RunControlTest, ADeletedRunComesBackWithItsDataSetsAndParametersOnlyWhenKept)
{
    LoggedMeasurement* a = AddLogged(QStringLiteral("A"));
    LoggedMeasurement* b = AddLogged(QStringLiteral("B"));
    LoggedVideo* video = AddVideo(QStringLiteral("V"), false);
    Q_UNUSED(video);
    MeasurementTest::DeletedRecorder deleted(a->DataSetDeleted);
    MeasurementTest::UndeletedRecorder undeleted(a->DataSetUndeleted);
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        control->BeginRun(1, 1, QStringLiteral("One"), 1, 0.0, false, kNoStop);
        const QUuid runId = State().runId;
        control->EndRun();
        deleted.Clear();
        undeleted.Clear();
        log.clear();

        control->DeleteRunByNumber(0, 1, keep, 0);

        EXPECT_EQ(log,
                  (QStringList{"A defer", QStringLiteral("A delete %1 0").arg(keep), "B defer",
                               QStringLiteral("B delete %1 0").arg(keep),
                               QStringLiteral("V delete %1").arg(keep), "A deliver", "B deliver"}));
        EXPECT_EQ(a->GetDataSet(runId), nullptr);
        EXPECT_EQ(b->GetDataSet(runId), nullptr);
        EXPECT_EQ(deleted.Count(), 1);
        EXPECT_FALSE(ZDataParameterManager::Instance()->HasRunNumber(1));
        EXPECT_EQ(repository->GetDataTimer()->GetTimeOffset(), 0.0);
        EXPECT_NE(repository->GetDataTimer()->GetClockOrigin(), 0) << "the clock starts again";

        control->UndeleteRun(runId);

        EXPECT_EQ(a->GetDataSet(runId) != nullptr, keep);
        EXPECT_EQ(b->GetDataSet(runId) != nullptr, keep);
        EXPECT_EQ(undeleted.Count(), keep ? 1 : 0);
        EXPECT_EQ(ZDataParameterManager::Instance()->HasRunNumber(1), keep);
        if (keep)
            control->DeleteRunForGood(runId, 0);
    }
    log.clear();
    control->DeleteRunByNumber(0, 7, true, 0);
    EXPECT_TRUE(log.isEmpty()) << "an unknown number does nothing";
}

TEST_F(RunControlTest, RunDeletionPassesItsCallersFlagsToTheMeasurementsSnapshotDeletionNone)
{
    AddLogged(QStringLiteral("A"));
    AddLogged(QStringLiteral("Out"), false);
    const auto deletions = [this] { return log.filter(QStringLiteral(" delete ")); };
    using Delete = std::function<void(const QUuid&, qint32)>;
    const struct {
        const char* entry;
        Delete remove;
        bool keep;
    } entries[] = {
        {"DeleteRun",
         [this](const QUuid& id, qint32 flags) { control->DeleteRun(id, true, flags); }, true},
        {"DeleteRunByNumber",
         [this](const QUuid&, qint32 flags) { control->DeleteRunByNumber(0, 1, false, flags); },
         false},
        {"DeleteRunForGood",
         [this](const QUuid& id, qint32 flags) { control->DeleteRunForGood(id, flags); }, false},
    };
    for (const auto& entry : entries) {
        for (const qint32 flags : {0, 1, 2, 7}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(entry.entry).arg(flags).toStdString());
            control->BeginRun(1, 1, QStringLiteral("One"), 1, 0.0, false, kNoStop);
            const QUuid runId = State().runId;
            control->EndRun();
            log.clear();

            entry.remove(runId, flags);

            EXPECT_EQ(deletions(),
                      QStringList{QStringLiteral("A delete %1 %2").arg(entry.keep).arg(flags)})
                << "a source that takes no part keeps its sets";
            if (entry.keep)
                control->DeleteRunForGood(runId, 0);
        }
    }

    LoggedMeasurement* a = AddLogged(QStringLiteral("S"));
    const QUuid snapshot = a->CreateDataSetWithStorages(
        8, 1, QUuid(), QStringLiteral("FFT"), 1, false,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), 0.0);
    log.clear();
    control->DeleteSnapshot(8, snapshot, true);
    EXPECT_EQ(deletions(), QStringList{"S delete 1 0"});
}

TEST_F(RunControlTest, SnapshotsAreDeletedByTheirKindOnly)
{
    LoggedMeasurement* a = AddLogged(QStringLiteral("A"));
    const QUuid snapshot = a->CreateDataSetWithStorages(
        8, 1, QUuid(), QStringLiteral("FFT"), 1, false,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), 0.0);
    ASSERT_FALSE(snapshot.isNull());

    for (const qint32 kind : {1, 9})
        control->DeleteSnapshot(kind, snapshot, true);
    EXPECT_NE(a->GetDataSet(snapshot), nullptr) << "another kind leaves it";

    control->DeleteSnapshot(8, snapshot, true);
    EXPECT_EQ(a->GetDataSet(snapshot), nullptr);
    EXPECT_NE(a->FindKeptDataSet(snapshot), nullptr);
    control->UndeleteSnapshot(1, snapshot);
    EXPECT_EQ(a->GetDataSet(snapshot), nullptr);
    control->UndeleteSnapshot(8, snapshot);
    EXPECT_NE(a->GetDataSet(snapshot), nullptr);

    control->DeleteSnapshotForGood(8, snapshot);
    control->UndeleteSnapshot(8, snapshot);
    EXPECT_EQ(a->GetDataSet(snapshot), nullptr);
}

// Manual sampling --------------------------------------------------------------------------------

TEST_F(RunControlTest, KeepManualValueAnswersForTheTargetItNames)
{
    LoggedMeasurement* a = AddLogged(QStringLiteral("A"));
    AddLogged(QStringLiteral("B"), false);
    LoggedVideo* video = AddVideo(QStringLiteral("V"));
    LoggedMeasurement* gone = AddLogged(QStringLiteral("Gone"));
    repository->DeleteDataSource(gone->GetEUID(), true);
    a->keepAnswer = 7;
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    ZSensorMeasurement* sensorSource = Offer(NewHardware(sensor, QStringLiteral("Temperature")));
    ASSERT_NE(sensorSource, nullptr);
    control->BeginRun(1, 1, QString(), 1, 0.0, false, kNoStop);
    log.clear();

    struct Case {
        QUuid source;
        qint32 index;
        quint32 answer;
    };
    for (const Case& c : {Case{a->GetEUID(), -1, 2}, Case{QUuid::createUuid(), 0, 12},
                          Case{video->GetEUID(), 0, 12}, Case{gone->GetEUID(), 0, 12},
                          Case{a->GetEUID(), 3, 7}, Case{sensorSource->GetEUID(), 0, 10}}) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(control->KeepManualValue(Target(c.source, c.index), ZDataValue(1.5)), c.answer);
    }
    EXPECT_EQ(log, QStringList{"A keep 3 1.5"});

    log.clear();
    EXPECT_EQ(
        control->KeepManualValue(Target(ZRepositoryRunControl::AllSourcesId(), 2), ZDataValue(4.0)),
        0u);
    EXPECT_EQ(log, (QStringList{"A keep 2 4", "B keep 2 4"})) << "every live run measurement";
}

TEST_F(RunControlTest, AManualRunWithoutADataSetAnswersUninitialised)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Pressure"));
    ZSensorMeasurement* source = Offer(hardware);
    ASSERT_NE(source, nullptr);
    control->BeginRun(1, 1, QString(), 2, 0.0, false, kNoStop);
    const ZData::SamplingTarget target = Target(source->GetEUID(), 0);
    EXPECT_NE(control->KeepManualValue(target, ZDataValue(0.0)), 10u) << "Manual with a set";
    control->EndRun();

    // Kept without its device, it has no stream to make a set of.
    Remove(hardware, false);
    ASSERT_EQ(SensorSource(hardware.uuid), source);
    control->BeginSynchronizedRun(1, 2, QString(), 2);
    EXPECT_EQ(control->KeepManualValue(target, ZDataValue(0.0)), 1u);
    control->EndSynchronizedRun();
}

TEST_F(RunControlTest, TargetsChangeOnlyWhenTheyDiffer)
{
    TargetsRecorder changed(repository->ManualSamplingTargetsChangedEvent);
    const ZData::SamplingTarget none = control->GetManualSamplingTarget();
    EXPECT_TRUE(none.token.EUID().isNull());
    EXPECT_TRUE(none.token.DataSetID().isNull());
    EXPECT_EQ(none.token.SourceType(), 0);
    EXPECT_EQ(none.token.UnitType(), -1);
    EXPECT_EQ(none.index, -1);

    const QUuid id = QUuid::createUuid();
    control->SetManualSamplingTargets({Target(id, 1), Target(id, 2)});
    ASSERT_EQ(changed.Count(), 1);
    EXPECT_TRUE(changed.Last().args.oldTargets.isEmpty());
    EXPECT_EQ(changed.Last().args.newTargets.size(), 2);

    // Equal records: the same source and index, whatever else the token says.
    ZData::SamplingTarget sameSource = Target(id, 1);
    sameSource.token.SetDataSetID(QUuid::createUuid());
    control->SetManualSamplingTargets({sameSource, Target(id, 2)});
    const QVector<ZData::SamplingTarget> current = control->GetManualSamplingTargets();
    control->SetManualSamplingTargets(current);
    EXPECT_EQ(changed.Count(), 1);

    control->SetManualSamplingTarget(Target(id, 3));
    ASSERT_EQ(changed.Count(), 2);
    EXPECT_EQ(changed.Last().args.oldTargets.size(), 2);
    EXPECT_EQ(control->GetManualSamplingTarget().index, 3);
}

TEST_F(RunControlTest, AnAwaitedSampleIsMarkedOnTheCurrentSetUntilItsNextBlock)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Force"));
    ZSensorMeasurement* source = Offer(hardware);
    AddLogged(QStringLiteral("A"));
    LoggedMeasurement* gone = AddLogged(QStringLiteral("Gone"));
    repository->DeleteDataSource(gone->GetEUID(), true);
    control->BeginRun(1, 1, QString(), 1, 0.0, false, kNoStop);
    ZDataSet* set = source->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);
    log.clear();

    control->MarkAwaitingSample();

    EXPECT_TRUE(set->IsAwaitingSample());
    EXPECT_EQ(log, (QStringList{"A awaiting 1", "Gone awaiting 1"}));
    hardware.Start(root);
    Stream(hardware, {{0.0, 1.0}});
    EXPECT_FALSE(set->IsAwaitingSample());
    EXPECT_EQ(set->GetCount(), 1u);
}

TEST_F(RunControlTest, RefreshedSensorSourcesRecordTheirSensorsNewPeriodsInTheCurrentRun)
{
    TestSupport::FakeSensor& force = NewSensor(1500);
    force.period = 0.5;
    ZSensorMeasurement* source = Offer(NewHardware(force, QStringLiteral("Force")));
    TestSupport::FakeSensor& other = NewSensor(1501);
    other.period = 2.0;
    // Nothing is current: nothing to refresh, and nothing fails.
    control->RefreshSensorDataSources();

    control->BeginRun(1, 1, QString(), 3, 0.0, false, kNoStop);
    const QUuid run = State().runId;
    ASSERT_EQ(source->GetRunSamplePeriod(run), 0.5);
    force.period = 0.1;
    other.period = 4.0;

    control->RefreshSensorDataSources();

    EXPECT_EQ(source->GetRunSamplePeriod(run), 0.1);
    const QVariantMap rates = Parameter(run, RunParameterIds::Rates).toMap();
    EXPECT_EQ(rates.value(force.GetUuid().toString()).toDouble(), 0.1);
    // A sensor without a data source keeps the period the run began with.
    EXPECT_EQ(rates.value(other.GetUuid().toString()).toDouble(), 2.0);

    // An ended run keeps what it was sampled at.
    control->EndRun();
    force.period = 0.2;
    control->RefreshSensorDataSources();
    EXPECT_EQ(source->GetRunSamplePeriod(run), 0.1);
}

TEST_F(RunControlTest, RunDataIsFoundOnSensorsAndVideosByKindAndNumber)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Light"));
    Offer(hardware);
    AddLogged(QStringLiteral("A"));
    LoggedVideo* video = AddVideo(QStringLiteral("V"), false);
    control->BeginRun(1, 2, QString(), 1, 0.0, false, kNoStop);

    EXPECT_TRUE(control->HasRunDataSet(1, 2));
    EXPECT_FALSE(control->HasRunData(1, 2)) << "no value yet";
    EXPECT_FALSE(control->HasRunDataSet(1, 3));
    hardware.Start(root);
    Stream(hardware, {{0.0, 2.0}});
    EXPECT_TRUE(control->HasRunData(1, 2));
    control->EndRun();

    // A run only the video holds counts with or without values.
    video->runs.append({1, 9});
    EXPECT_TRUE(control->HasRunDataSet(1, 9));
    EXPECT_TRUE(control->HasRunData(1, 9));
}

TEST_F(RunControlTest, SensorRunsTellOnlyTheMeasurementsOfTheGivenSensors)
{
    TestSupport::FakeSensor& first = NewSensor(1500);
    TestSupport::FakeSensor& second = NewSensor(1501);
    ZSensorMeasurement* one = Offer(NewHardware(first, QStringLiteral("One")));
    ZSensorMeasurement* two = Offer(NewHardware(second, QStringLiteral("Two")));
    AddLogged(QStringLiteral("A"));
    CollectionRecorder collection(repository->DataCollectionEvent);

    control->BeginRunForSensors({&first}, 6, QStringLiteral("Logged"));

    const QUuid runId = State().runId;
    EXPECT_EQ(State().mode, ZRepositoryRunControl::SensorRun);
    ASSERT_NE(one->GetDataSet(runId), nullptr);
    EXPECT_EQ(two->GetDataSet(runId), nullptr);
    EXPECT_EQ(log, QStringList{"A deliver"}) << "other measurements are not told";
    EXPECT_EQ(Parameter(runId, RunParameterIds::Rates).toMap().keys(),
              QStringList{first.uuid.toString()});
    ASSERT_EQ(collection.Count(), 1);
    EXPECT_EQ(collection.Last().args.recordingState, 1);
    control->EndRunForSensors();
    EXPECT_EQ(repository->GetRecordingState(), 0);

    control->BeginRunForSensorsNoStream({&second}, 7, QString());
    ZDataSet* unbound = two->GetDataSet(State().runId);
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->GetStreamProvider(), nullptr);
    control->EndRunForSensorsNoStream();
}

// Synchronized runs and their time source --------------------------------------------------------

TEST_F(RunControlTest, ASensorRunBeginsWhenTheFirstSensorsInterfaceBeganLogging)
{
    const QDateTime loggingBegan(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    TestSupport::FakeSensor& logger = NewSensor(1500);
    TestSupport::FakeSensor& other = NewSensor(1501);
    logger.logStartMs = loggingBegan.toMSecsSinceEpoch();
    other.logStartMs = loggingBegan.addSecs(600).toMSecsSinceEpoch();
    Offer(NewHardware(logger, QStringLiteral("One")));
    Offer(NewHardware(other, QStringLiteral("Two")));
    CollectionRecorder collection(repository->DataCollectionEvent);
    collection.OnRaise([this](ZData::IRepository&, ZData::DataCollectionEventArgs& args) {
        EXPECT_EQ(Parameter(args.runId, RunParameterIds::StartTime).toDateTime().isValid(),
                  args.runId == RunId(6))
            << "written before the run is announced";
    });

    for (const bool live : {true, false}) {
        SCOPED_TRACE(live);
        if (live)
            control->BeginRunForSensors({&logger, &other}, 6, QStringLiteral("Logged"));
        else
            control->BeginRunForSensorsNoStream({&logger, &other}, 6, QStringLiteral("Logged"));
        const QUuid runId = State().runId;
        ASSERT_EQ(runId, RunId(6));
        EXPECT_EQ(Parameter(runId, RunParameterIds::RecordingStart).toDateTime(), loggingBegan);
        EXPECT_EQ(Parameter(runId, RunParameterIds::StartTime).toDateTime(), loggingBegan);
        control->EndRunForSensors();
    }

    // A first sensor whose interface logged nothing leaves the start unwritten.
    other.logStartMs = 0;
    control->BeginRunForSensors({&other, &logger}, 7, QStringLiteral("Received"));
    const QUuid received = State().runId;
    EXPECT_FALSE(Parameter(received, RunParameterIds::RecordingStart).toDateTime().isValid());
    EXPECT_FALSE(Parameter(received, RunParameterIds::StartTime).toDateTime().isValid());
    control->EndRunForSensors();
    EXPECT_EQ(collection.Count(), 3);
}

TEST_F(RunControlTest, EndRunSkipsDeletedSourcesThatContinueRunStillTells)
{
    AddLogged(QStringLiteral("A"));
    LoggedMeasurement* gone = AddLogged(QStringLiteral("Gone"));
    control->BeginRun(1, 2, QString(), 1, 0.0, false, kNoStop);
    repository->DeleteDataSource(gone->GetEUID(), true);
    log.clear();

    control->EndRun();
    EXPECT_EQ(log.filter(QStringLiteral(" end ")), QStringList{"A end max"});

    log.clear();
    control->ContinueRun(2);
    EXPECT_EQ(log, (QStringList{"A continue 1", "Gone continue 1"}));
    control->EndRun();
}

TEST_F(RunControlTest, ASynchronizedRunTakesItsTimeFromItsSurrogateTimeSource)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    ZSensorMeasurement* source = Offer(NewHardware(sensor, QStringLiteral("Speed")));
    AddLogged(QStringLiteral("A"));
    AddLogged(QStringLiteral("B"), false);
    AddVideo(QStringLiteral("V"));
    ZDataTimer* timer = repository->GetDataTimer();
    TestSupport::EventRecorder<ZData::IDataReplayControl*, ZData::ZDataReplayTimeUpdatedEventArgs&>
        ticks(timer->TimeUpdated);
    repository->RaiseReplayTimeUpdated(ZDataValue(1.0));
    EXPECT_EQ(ticks.Count(), 0) << "no synchronized run, no time";
    EXPECT_EQ(timer->GetReplayTime(), 0.0);

    control->BeginSynchronizedRun(1, 1, QString(), 1);

    auto& run = static_cast<ZRepositoryRunControl&>(*control);
    SurrogateTimeSync* surrogate = run.GetTimeSync();
    ASSERT_NE(surrogate, nullptr);
    EXPECT_EQ(timer->GetReplayClients(), QList<ZData::IDataTimeSyncAndControl*>{surrogate});
    EXPECT_EQ(timer->GetLeadingClient(), surrogate);
    EXPECT_EQ(timer->GetStep(), 0.001);
    EXPECT_EQ(log, (QStringList{"A defer", "A begin-unbound 1 1 1", "A deliver", "B deliver"}))
        << "video sources are not told";
    ZDataSet* set = source->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetStreamProvider(), nullptr);
    EXPECT_EQ(State().mode, ZRepositoryRunControl::SynchronizedRun);

    repository->RaiseReplayTimeUpdated(ZDataValue(2.5));
    ASSERT_EQ(ticks.Count(), 1);
    EXPECT_EQ(ticks.Last().args.time.ToDouble(), 2.5);
    EXPECT_EQ(timer->GetReplayTime(), 2.5);

    log.clear();
    CollectionRecorder ended(repository->SecondDataCollectionEvent);
    control->EndSynchronizedRun();
    EXPECT_EQ(run.GetTimeSync(), nullptr);
    EXPECT_TRUE(timer->GetReplayClients().isEmpty());
    EXPECT_EQ(timer->GetStep(), ZDataTimer::kDefaultPeriod);
    EXPECT_EQ(source->GetCurrentDataSet(), nullptr) << "sensor measurements end without a stop";
    EXPECT_EQ(log, (QStringList{"A deliver", "B deliver"})) << "only sensor measurements end";
    EXPECT_EQ(ended.Count(), 1);
    repository->RaiseReplayTimeUpdated(ZDataValue(3.0));
    EXPECT_EQ(ticks.Count(), 1);
}

TEST_F(RunControlTest, ASecondSynchronizedRunReplacesTheTimeSourceOfTheFirst)
{
    // A synchronized run of state 0 leaves the way open for the next begin.
    control->BeginSynchronizedRun(1, 1, QString(), 0);
    auto& run = static_cast<ZRepositoryRunControl&>(*control);
    SurrogateTimeSync* first = run.GetTimeSync();
    ASSERT_NE(first, nullptr);
    ZDataTimer* timer = repository->GetDataTimer();
    TestSupport::EventRecorder<ZData::IDataReplayControl*, ZData::ZDataReplayTimeUpdatedEventArgs&>
        ticks(timer->TimeUpdated);

    control->BeginSynchronizedRun(1, 2, QString(), 1);

    SurrogateTimeSync* second = run.GetTimeSync();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(timer->GetReplayClients(), QList<ZData::IDataTimeSyncAndControl*>{second});
    repository->RaiseReplayTimeUpdated(ZDataValue(0.5));
    EXPECT_EQ(ticks.Count(), 1) << "one source leads the clock";
    control->EndSynchronizedRun();

    // One that never recorded does not outlive the experiment.
    control->BeginSynchronizedRun(1, 3, QString(), 0);
    ASSERT_NE(run.GetTimeSync(), nullptr);
    repository->Clear();
    EXPECT_EQ(run.GetTimeSync(), nullptr);
}

} // namespace
