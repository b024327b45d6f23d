// The repository object: start-up and shut-down, what a clear leaves, which subscribers a clear
// drops, its display texts, and storage failures reported from writing threads.
#include "tests/data/repository/repository_fixture.h"

#include "data/measurements/data_timer.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/parameter_manager.h"
#include "tests/support/data/test_units.h"
#include "tests/support/wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace RepositoryTest;

namespace {

using ErrorRecorder =
    TestSupport::EventRecorder<ZData::IRepository&, ZData::RepositoryErrorEventArgs&>;

} // namespace

// Adds nothing to the fixture; the separate name gives these tests their own suite, and they share
// the fixture's repository pointer.
class DataRepositoryTest : public RepositoryFixture {};

TEST_F(DataRepositoryTest, StartsWithTheBuiltInSourcesAndServesTheDataLayer)
{
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(ZDataRepository::GetInstance(), repository);
    EXPECT_EQ(GetRepositoryServices(), repository);
    EXPECT_EQ(ZDataRepository::ParameterControl(), ZDataParameterManager::Instance());
    EXPECT_NE(ZDataRepository::ParameterControl(), nullptr);
    // The comparison covers order as well as content. Type 1002 stands twice, at positions 2 and
    // 3, where the clear test below finds the time axis and the date-time axis.
    EXPECT_EQ(SourceTypes(), (QList<qint32>{1012, 1006, 1002, 1002, 1004}));

    // Start-up has to be repeatable: a second call keeps the same object, and the list stays at
    // five sources instead of growing to ten.
    ZDataRepository::Initialize();
    EXPECT_EQ(ZDataRepository::Instance(), repository);
    EXPECT_EQ(SourceTypes().size(), 5) << "a second start-up adds nothing";
}

TEST_F(DataRepositoryTest, InstanceIsNullAfterShutdown)
{
    ZDataRepository::Shutdown();
    EXPECT_EQ(ZDataRepository::Instance(), nullptr);
    EXPECT_EQ(ZDataParameterManager::Instance(), nullptr);
    EXPECT_EQ(GetRepositoryServices(), nullptr);
    // Starts the repository again and renews the fixture's pointer, which would otherwise still
    // hold the address from before the shutdown.
    ZDataRepository::Initialize();
    repository = ZDataRepository::Instance();
    ASSERT_NE(repository, nullptr);
}

TEST_F(DataRepositoryTest, ClearLeavesTheBuiltInsThenOneConstantPerDefinition)
{
    // The 3 and the 12 come back below as the constant type and the generic type.
    repository->DefinePredefinedConstant(3, QStringLiteral("Gravity"), QStringLiteral("g"),
                                         ZDataValue(9.81), TestUnits::Seconds, 12);
    // This definition names its unit by text and passes no unit code. The constant made from it
    // reports unit 0x8000, the given text as unit name and generic type 1000.
    repository->DefinePredefinedConstantWithCustomUnit(
        1, QStringLiteral("Avogadro"), QString(), ZDataValue(6.022e23), QStringLiteral("1/mol"));
    // The measurement and the user's own constant are there to be removed. Neither may appear
    // among the sources after the clear.
    AddMeasurement(1007, QStringLiteral("Speed"));
    ZDataToken user;
    repository->CreateExperimentalConstant(user, QStringLiteral("Mine"), ZDataValue(1.0), 1);
    // Moves the preference away from -1, so that finding -1 after the clear shows a real reset.
    repository->SetUnitPreference(1);
    // Copied by value before the clear, because the time axis it belongs to is replaced by a new
    // one.
    const QUuid oldTime = repository->GetMasterTime()->GetEUID();

    repository->Clear();

    EXPECT_EQ(repository->GetUnitPreference(), -1);
    const QList<ZDataSource*> sources = repository->GetSources();
    // Five built-in sources plus one constant for each of the two definitions make 7. The test
    // stops on another size, since the checks below index up to position 6.
    ASSERT_EQ(sources.size(), 7);
    // This source and the next are compared with fixed ids and so keep their identity across a
    // clear, in contrast to the time axis, whose id must change.
    EXPECT_EQ(sources[0]->GetEUID(),
              QUuid(QStringLiteral("{e84ffdb8-b59b-4345-a43f-f3e60defb16a}")));
    EXPECT_EQ(sources[0], repository->GetMasterWavelength());
    EXPECT_TRUE(repository->GetMasterWavelength()->IsMaster());
    EXPECT_FALSE(sources[0]->IsSavedWithDocument());
    EXPECT_EQ(sources[1]->GetEUID(),
              QUuid(QStringLiteral("{da3ad186-f6ed-4e83-bd4e-51e095f10e7a}")));
    EXPECT_TRUE(repository->GetMasterIndex()->IsMaster());
    EXPECT_EQ(sources[2], repository->GetMasterTime());
    EXPECT_FALSE(repository->GetMasterTime()->IsDateTime());
    EXPECT_NE(sources[2]->GetEUID(), oldTime) << "the time axes are new";
    EXPECT_EQ(sources[3], repository->GetMasterDateTime());
    EXPECT_TRUE(repository->GetMasterDateTime()->IsDateTime());
    EXPECT_EQ(sources[4], repository->GetDataTimer());
    // The timer has to be tied to the new time axis; one still holding the axis from before the
    // clear would fail here.
    EXPECT_EQ(repository->GetDataTimer()->GetTimeMeasurement(), repository->GetMasterTime());
    // Each of the five built-in sources must have exactly one use after the clear. A count left
    // over from earlier use, or a missing one, shows up with its position.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sources[i]->GetUseCount(), 1) << i;

    // static_cast makes no run-time check, so this relies on the constants following the built-in
    // sources in the order they were defined. The source type is compared right afterwards.
    const auto& gravity = static_cast<const ZExperimentalConstant&>(*sources[5]);
    EXPECT_EQ(gravity.GetSourceType(), 100);
    EXPECT_FALSE(gravity.IsUserDefined());
    EXPECT_EQ(gravity.GetConstantType(), 3);
    EXPECT_EQ(gravity.GetLongName(), QStringLiteral("Gravity"));
    EXPECT_EQ(gravity.GetSymbolName(), QStringLiteral("g"));
    EXPECT_EQ(gravity.GetGenericType(), 12);
    EXPECT_EQ(gravity.GetBaseUnit(), TestUnits::Seconds);
    ZDataValue value;
    gravity.GetValue(value);
    // Exact comparison works because the same literal went in; it holds as long as the value is
    // returned without any conversion.
    EXPECT_EQ(value.ToDouble(), 9.81);
    const auto& avogadro = static_cast<const ZExperimentalConstant&>(*sources[6]);
    EXPECT_EQ(avogadro.GetConstantType(), 1);
    EXPECT_EQ(avogadro.GetUnit(), 0x8000);
    EXPECT_EQ(avogadro.GetUnitName(), QStringLiteral("1/mol"));
    EXPECT_EQ(avogadro.GetGenericType(), 1000);
}

TEST_F(DataRepositoryTest, ClearDropsSourceListSubscribersButKeepsTheOthers)
{
    // Two different counts are used in this test: Count() on an event tells how many subscribers
    // it has, while Count() on a recorder tells how many times it was called.
    SourceAddedRecorder added(repository->SourceAddedEvent);
    SourceDeletedRecorder deleted(repository->SourceDeletedEvent);
    SourceUndeletedRecorder undeleted(repository->SourceUndeletedEvent);
    TestSupport::EventRecorder<ZData::IRepository&, ZData::DataCollectionEventArgs&> first(
        repository->DataCollectionEvent);
    TestSupport::EventRecorder<ZData::IRepository&, ZData::DataCollectionEventArgs&> second(
        repository->SecondDataCollectionEvent);
    TestSupport::EventRecorder<ZData::IRepository&, ZData::ZDataSourceReplacedEventArgs&> replaced(
        repository->SourceReplacedEvent);
    ErrorRecorder errors(repository->RepositoryErrorEvent);

    repository->Clear();
    EXPECT_EQ(repository->SourceAddedEvent.Count(), 0u);
    EXPECT_EQ(repository->SourceDeletedEvent.Count(), 0u);
    EXPECT_EQ(repository->SourceUndeletedEvent.Count(), 0u);
    EXPECT_EQ(repository->DataCollectionEvent.Count(), 0u);
    EXPECT_EQ(repository->SecondDataCollectionEvent.Count(), 0u);
    // The recorder created above is the one subscriber counted here, and it must outlast the clear
    // so that storage errors can still be reported.
    EXPECT_EQ(repository->RepositoryErrorEvent.Count(), 1u);

    TypedMeasurement* old = AddMeasurement(1007, QStringLiteral("Old"));
    TypedMeasurement* fresh = AddMeasurement(1007);
    EXPECT_EQ(added.Count(), 0) << "a dropped subscriber hears nothing";
    // Goes on to show that the replacement event kept its subscriber, by delivery instead of by
    // counting. The third argument returns as the flag of the event's arguments.
    repository->ReplaceDataSource(old->GetEUID(), fresh->GetEUID(), true);
    // Must hold before Last() is used, which needs a recorded call.
    ASSERT_EQ(replaced.Count(), 1);
    EXPECT_EQ(replaced.Last().args.oldId, old->GetEUID());
    EXPECT_EQ(replaced.Last().args.newId, fresh->GetEUID());
    EXPECT_TRUE(replaced.Last().args.flag);
}

TEST_F(DataRepositoryTest, StorageFailuresOfAWritingThreadAreReportedOnceOnTheGuiThread)
{
    ErrorRecorder errors(repository->RepositoryErrorEvent);
    // Filled in by the handler, so the thread that delivers the report can be compared after the
    // wait.
    QThread* raisedOn = nullptr;
    errors.OnRaise([&](ZData::IRepository&, ZData::RepositoryErrorEventArgs&) {
        raisedOn = QThread::currentThread();
    });
    TypedMeasurement* measurement = AddMeasurement(1007);
    ASSERT_NE(measurement, nullptr);

    // What a data set does when its storage cannot grow: tell its owner, from the writer.
    std::thread writer([measurement] {
        // Two requests in a row stand for a writer that fails repeatedly; together they may
        // produce just one report.
        measurement->RequestDeferredDelivery();
        measurement->RequestDeferredDelivery();
    });
    // After the join both requests are complete, and this thread has not processed events in
    // between. A report already counted on the next line would therefore have been raised inside
    // the writer's call.
    writer.join();
    EXPECT_EQ(errors.Count(), 0) << "never inside the failing write";
    // The report arrives later, through event processing, so the test waits for it. Stopping on a
    // timeout also keeps Last() from being used without a recorded call.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return errors.Count() > 0; }));
    // The application object's thread is the GUI thread; the writer thread made the requests but
    // must not be the one that runs the handlers.
    EXPECT_EQ(raisedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(errors.Last().args.errorCode, 1);

    // A third request, now from the test's own thread. The two rounds of event processing give a
    // further report the chance to arrive, and the count must still be 1.
    measurement->RequestDeferredDelivery();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.Count(), 1) << "one report per run";
}

TEST_F(DataRepositoryTest, DisplayTextsStartAtTheirKeys)
{
    EXPECT_EQ(repository->GetDisplayText(ZDataRepository::ClockText), QStringLiteral("!Clock"));
    EXPECT_EQ(repository->GetDisplayText(ZDataRepository::IndexText), QStringLiteral("!Index!"));
    // The spare text is the exception among those checked: it starts empty and not as a key
    // between exclamation marks.
    EXPECT_EQ(repository->GetDisplayText(ZDataRepository::SpareText), QString());
    EXPECT_EQ(repository->GetDisplayText(ZDataRepository::PredictionSetText),
              QStringLiteral("!Prediction Set #%1!"));
    // The setter on the repository writes through to the static default texts, so code that has no
    // repository pointer sees the change too.
    repository->SetCalibrationRunText(QStringLiteral("Calibration %1"));
    EXPECT_EQ(ZDataDefaultTexts::CalibrationRunName(), QStringLiteral("Calibration %1"))
        << "the data sets read it";
    repository->SetRunDataSetText(QStringLiteral("Run %1"));
    EXPECT_EQ(ZDataDefaultTexts::Text(ZDataDefaultTexts::RunDataSet), QStringLiteral("Run %1"));
    // Put back by hand, while the calibration text stays changed. The restart below is therefore
    // what has to reset the calibration text.
    repository->SetRunDataSetText(QStringLiteral("!Run %1!"));

    ZDataRepository::Shutdown();
    ZDataRepository::Initialize();
    repository = ZDataRepository::Instance();
    EXPECT_EQ(ZDataDefaultTexts::CalibrationRunName(), QStringLiteral("!CalibrationRun!"));
}

// Uses no fixture, because the hooks have to be in place before the repository starts or the
// create call would be missed.
TEST(DataRepositoryHooks, TheSelectionManagerIsCreatedClearedAndDestroyedWithTheRepository)
{
    // The hooks capture this list by reference, so they must be removed before it goes out of
    // scope.
    QStringList calls;
    // The last two hooks are left empty, so start-up, clear and shut-down have to manage without
    // them.
    ZDataRepository::SetSelectionManagerHooks({[&] { calls << QStringLiteral("create"); },
                                               [&] { calls << QStringLiteral("clear"); },
                                               [&] { calls << QStringLiteral("destroy"); },
                                               {},
                                               {}});
    TestUnits::Install();
    ZDataRepository::Initialize();
    ZDataRepository::Instance()->Clear();
    ZDataRepository::Shutdown();
    // Replaces the hooks with empty ones, so that no later start-up calls a lambda whose captured
    // list is gone.
    ZDataRepository::SetSelectionManagerHooks({});
    // The list comparison checks order and number: start-up must not also report a clear, and
    // shut-down must not report a second one.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("create"), QStringLiteral("clear"),
                                  QStringLiteral("destroy")}));
}
