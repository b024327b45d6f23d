// The road of a typed-in column and a clock/timer column that follow runs, through the real
// repository with a fake sensor stream and a fake clock: two recorded runs, saved and loaded
// into the repository again after it was cleared.
#include "data/measurements/clock_timer_measurement.h"
#include "data/measurements/data_timer.h"
#include "data/measurements/measurement_classes.h"
#include "data/measurements/user_entered_measurement.h"

#include "data/repository/data_set.h"
#include "foundation/text_value.h"
#include "foundation/timer.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/data/saved_experiment.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace {

class UserColumnsRoadTest : public RunTest::RunFixture {
protected:
    // The fixture's stand-ins for these types give way to the real classes; the fixture takes
    // the makers away again after the repository has gone.
    UserColumnsRoadTest() { RegisterMeasurementClasses(); }

    ZUserEnteredDataMeasurement* Typed(const QUuid& id) const
    {
        return dynamic_cast<ZUserEnteredDataMeasurement*>(repository->FindDataSource(id));
    }
    ZClockTimerMeasurement* Clock(const QUuid& id) const
    {
        return dynamic_cast<ZClockTimerMeasurement*>(repository->FindDataSource(id));
    }
    static QStringList Entries(const ZDataSet* set)
    {
        QStringList entries;
        for (quint32 i = 0; set && i < set->GetCount(); ++i) {
            ZTextValue text;
            set->GetValueText(i, text);
            entries << text.text;
        }
        return entries;
    }
    static QList<double> Values(const ZDataSet* set)
    {
        QList<double> values;
        for (quint32 i = 0; set && i < set->GetCount(); ++i) {
            ZDataValue value;
            set->GetValue(i, value);
            values << value.ToDouble();
        }
        return values;
    }

    // One run: the sensor streams, the clock ticks `seconds` times a second apart and the user
    // types the entries into the run's row.
    QUuid Record(TestSupport::FakeMeasurement& sensor, qint32 number, const QStringList& typed,
                 int seconds)
    {
        control->BeginRun(1, number, QStringLiteral("Run %1").arg(number), 1, 0.0, false,
                          std::numeric_limits<double>::max());
        const QUuid runId = repository->GetRunState().runId;
        sensor.Start(root);
        ZClockTimerMeasurement* clock = Clock(clockToken.EUID());
        for (int s = 0; s < seconds; ++s) {
            Stream(sensor, {{double(s), 20.0 + s}});
            time.Advance(1000);
            if (clock)
                clock->GetTimer().OnTick();
        }
        sensor.Stop(root);
        if (!typed.isEmpty()) {
            ZUserEnteredDataMeasurement* column = Typed(typedToken.EUID());
            ZData::IDataEdit* edit = column->GetDataSetEdit(runId);
            EXPECT_NE(edit, nullptr);
            for (int k = 0; edit && k < typed.size(); ++k)
                edit->AppendValueText(ZDataValue(double(k)), ZTextValue(typed[k]));
        }
        control->EndRun();
        return runId;
    }

    // The replay clock plays on under the fake clock for ms, its timer ticking every 50 ms.
    void Replay(ZDataTimer& timer, qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 50) {
            time.Advance(50);
            if (timer.GetTimer().IsActive())
                timer.GetTimer().OnTick();
        }
    }
    // The repository saved, cleared and loaded again from what it saved, with its value files.
    void SaveAndReopen(TestSupport::FakeMeasurement& hardware)
    {
        const TestSupport::SavedExperiment saved =
            TestSupport::SavedExperiment::Take(*repository, m_work + QStringLiteral("/data"));
        repository->Clear();
        saved.RestoreFiles();
        Offer(hardware);
        repository->Load(saved.Element());
    }

    TestSupport::FakeClock time;
    ZDataToken typedToken;
    ZDataToken clockToken;
};

TEST_F(UserColumnsRoadTest, TwoRecordedRunsComeBackWholeAfterSaveAndLoad)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Temperature"));
    ASSERT_NE(Offer(hardware), nullptr);
    // Declared automatic (3), row-indexed (2), following runs.
    repository->CreateUserEnteredDataMeasurement(typedToken, QStringLiteral("Notes"), 3, 1);
    repository->CreateClockTimerMeasurement(clockToken, 1, 0);
    ASSERT_NE(Typed(typedToken.EUID()), nullptr);
    ASSERT_NE(Clock(clockToken.EUID()), nullptr);
    ASSERT_TRUE(Typed(typedToken.EUID())->GetDataSetCreationFollowsRuns());
    Clock(clockToken.EUID())->SetPeriod(1.0);

    const QUuid first = Record(hardware, 1, {QStringLiteral("1.5"), QStringLiteral("2.25")}, 3);
    const QUuid second = Record(hardware, 2, {QStringLiteral("4"), QStringLiteral("cloudy")}, 2);
    ZUserEnteredDataMeasurement* typed = Typed(typedToken.EUID());
    ZClockTimerMeasurement* clock = Clock(clockToken.EUID());
    EXPECT_EQ(Entries(typed->GetDataSet(first)), (QStringList{"1.5", "2.25"}));
    // A new run's row starts as a copy of the run before it.
    const QStringList secondEntries{"1.5", "2.25", "4", "cloudy"};
    EXPECT_EQ(Entries(typed->GetDataSet(second)), secondEntries);
    EXPECT_EQ(typed->GetDataType(), 2) << "a text in run 2 makes the column text";
    EXPECT_EQ(Values(clock->GetDataSet(first)), (QList<double>{0, 1, 2, 3}));
    EXPECT_EQ(Values(clock->GetDataSet(second)), (QList<double>{0, 1, 2}));
    EXPECT_FALSE(clock->GetTimer().IsActive()) << "the run's end stops the clock";

    const TestSupport::SavedExperiment saved =
        TestSupport::SavedExperiment::Take(*repository, m_work + QStringLiteral("/data"));
    repository->Clear();
    ASSERT_EQ(Typed(typedToken.EUID()), nullptr);
    saved.RestoreFiles();
    Offer(hardware);
    repository->Load(saved.Element());

    typed = Typed(typedToken.EUID());
    clock = Clock(clockToken.EUID());
    ASSERT_NE(typed, nullptr);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(typed->GetLongName(), QStringLiteral("Notes"));
    EXPECT_TRUE(typed->GetDataSetCreationFollowsRuns());
    EXPECT_EQ(Entries(typed->GetDataSet(first)), (QStringList{"1.5", "2.25"}));
    EXPECT_EQ(Entries(typed->GetDataSet(second)), secondEntries);
    EXPECT_EQ(typed->GetDataType(), 2);
    EXPECT_TRUE(clock->GetTracksRuns());
    EXPECT_EQ(clock->GetPeriod(), 1.0);
    EXPECT_EQ(Values(clock->GetDataSet(first)), (QList<double>{0, 1, 2, 3}));
    EXPECT_EQ(Values(clock->GetDataSet(second)), (QList<double>{0, 1, 2}));

    // Run 1 replayed under the fake clock: every time-based set reads up to the replay time,
    // and the replay stops at the end of the run.
    ZDataTimer* timer = repository->GetDataTimer();
    control->BeginPlayback(1, 1);
    ASSERT_TRUE(timer->IsReplayMode());
    ZDataSet* sensorSet = SensorSource(hardware.uuid)->GetDataSet(first);
    ZDataSet* clockSet = clock->GetDataSet(first);
    ASSERT_NE(sensorSet, nullptr);
    ASSERT_NE(clockSet, nullptr);
    timer->Play();
    Replay(*timer, 1000);
    EXPECT_LT(sensorSet->GetCount(), 3u);
    EXPECT_GT(sensorSet->GetCount(), 0u);
    EXPECT_LT(clockSet->GetCount(), 4u);
    Replay(*timer, 10000);
    EXPECT_FALSE(timer->IsPlaying());
    double begin = 0.0;
    double end = 0.0;
    timer->GetRange(begin, end);
    EXPECT_EQ(timer->GetReplayTime(), end);
    EXPECT_EQ(sensorSet->GetCount(), 3u);
    control->EndPlayback();
    EXPECT_FALSE(timer->IsReplayMode());
}

// A column that starts following runs gives every recorded run without a set a copy of the run
// set before it; a run that has a set keeps it, and it is the one the next runs copy.
TEST_F(UserColumnsRoadTest, AColumnThatStartsFollowingRunsCopiesTheSetBeforeEachRun)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Temperature"));
    ASSERT_NE(Offer(hardware), nullptr);
    repository->CreateUserEnteredDataMeasurement(typedToken, QStringLiteral("Notes"), 3, 0);
    ZUserEnteredDataMeasurement* typed = Typed(typedToken.EUID());
    ASSERT_NE(typed, nullptr);
    ASSERT_FALSE(typed->GetDataSetCreationFollowsRuns());
    QUuid own;
    typed->CreateNextDataSet(own, QStringLiteral("Set %1"));
    ASSERT_NE(typed->GetDataSet(own), nullptr);
    typed->GetDataSet(own)->AppendValueText(ZDataValue(0.0), ZTextValue(QStringLiteral("a")));
    QList<QUuid> runs;
    for (qint32 number = 1; number <= 4; ++number)
        runs << Record(hardware, number, {}, 1);
    ASSERT_EQ(typed->GetDataSet(runs[0]), nullptr) << "runs pass by a column that does not follow";
    // Runs 1 and 3 got sets of their own before the column follows runs.
    QList<ZDataSet*> kept;
    for (const auto& [number, entry] : {std::pair{1, "b"}, std::pair{3, "c"}}) {
        QUuid id = runs[number - 1];
        kept << typed->CreateUserDataSet(1, number, QString(), QUuid(), id);
        ASSERT_NE(kept.back(), nullptr);
        kept.back()->AppendValueText(ZDataValue(0.0), ZTextValue(QString::fromLatin1(entry)));
    }

    typed->SetDataSetsTrackRuns(true);
    EXPECT_TRUE(typed->GetDataSetCreationFollowsRuns());
    const char* const entries[] = {"b", "b", "c", "c"};
    for (qint32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k + 1);
        const ZDataSet* set = typed->GetDataSet(runs[k]);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDataGroupKind(), 1);
        EXPECT_EQ(set->GetDataGroupNumber(), k + 1);
        EXPECT_EQ(Entries(set), QStringList{QString::fromLatin1(entries[k])});
    }
    EXPECT_EQ(typed->GetDataSet(runs[0]), kept[0]) << "a run's own set stays as it was";
    EXPECT_EQ(typed->GetDataSet(runs[2]), kept[1]);
    EXPECT_EQ(Entries(typed->GetDataSet(own)), QStringList{QStringLiteral("a")});
}

TEST_F(UserColumnsRoadTest, ReplayingARunLeavesItsClockColumnWholeThroughSaveAndLoad)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Temperature"));
    ASSERT_NE(Offer(hardware), nullptr);
    repository->CreateUserEnteredDataMeasurement(typedToken, QStringLiteral("Notes"), 3, 1);
    repository->CreateClockTimerMeasurement(clockToken, 1, 0);
    Clock(clockToken.EUID())->SetPeriod(1.0);
    const QUuid run = Record(hardware, 1, {}, 10);
    ZClockTimerMeasurement* clock = Clock(clockToken.EUID());
    const QList<double> recorded = Values(clock->GetDataSet(run));
    ASSERT_EQ(recorded.size(), 11);

    // Played for 3 s and paused, then left.
    ZDataTimer* timer = repository->GetDataTimer();
    control->BeginPlayback(1, 1);
    timer->Play();
    Replay(*timer, 3000);
    timer->Pause();
    const quint32 shown = clock->GetDataSet(run)->GetCount();
    EXPECT_GT(shown, 2u);
    EXPECT_LT(shown, 6u) << "the replay shows the run up to where it stands";
    control->EndPlayback();
    EXPECT_EQ(Values(clock->GetDataSet(run)), recorded);
    // Entered again at a position kept from an earlier playback, then left.
    control->BeginPlayback(1, 1);
    timer->SetPosition(5.0);
    control->EndPlayback();
    EXPECT_EQ(Values(clock->GetDataSet(run)), recorded);

    SaveAndReopen(hardware);
    clock = Clock(clockToken.EUID());
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(Values(clock->GetDataSet(run)), recorded);
}

} // namespace
