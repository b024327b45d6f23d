// The independent measurement (through the wavelength axis): which sources it accepts, the own
// sets that appear for snapshots and begun runs, suspension, the accuracy it takes from its
// sources, run control while loading, the changes of its sources, a work buffer that could not
// be written back, and the wavelength axis's own answers.
#include "data/measurements/wavelength_measurement.h"

#include "data/measurements/time_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/data/measurements/axis_fixture.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

using namespace AxisTest;

// Drives an axis from the outside: source sets are added through the fixture, the source is
// associated by its token, and the axis's own set is then read under the same id as the source's
// set. The order of those calls matters. Sets a source already has are merged on association,
// while a run set added afterwards waits for BeginRun. Once an own set exists, changes to the
// source sets reach it without a further call, unless the axis is suspended.
class IndependentMeasurementTest : public AxisFixture {
protected:
    // Shared by the source sets and the axis's own set, since the id is what joins them. gtest
    // builds the fixture anew for each test, so runs of different tests cannot meet.
    QUuid runId = QUuid::createUuid();
};

TEST_F(IndependentMeasurementTest, OnlySourcesOfTheRightKindAreAssociated)
{
    ZTimeMeasurement masterTime(QUuid::createUuid(), ZTimeMeasurement::kTime);
    ZTimeMeasurement masterDateTime(QUuid::createUuid(), ZTimeMeasurement::kDateTime);
    // The third argument makes masterTime the master of this axis, which is why the table expects
    // it to accept that token and to refuse masterDateTime.
    ZTimeMeasurement bound(QUuid::createUuid(), ZTimeMeasurement::kTime, &masterTime, nullptr);
    ZWavelengthMeasurement wavelength(QUuid::createUuid());
    // The axes are registered because some cases pass an axis's own token as the source. Without
    // this, a refusal could come merely from the source not being in the repository, which the
    // last case covers by itself.
    for (ZDataSource* axis :
         std::initializer_list<ZDataSource*>{&masterTime, &masterDateTime, &bound, &wavelength})
        Register(*axis->GetDataSourceInterface());
    PlainMeasurement& spectra = AddSource(6, 1000);
    PlainMeasurement& times = AddSource(1, 1007);
    PlainMeasurement& typed = AddSource(6, 1001);
    ZDataSet* spectrum = AddExplicitSet(spectra, QUuid::createUuid(), 1, {400});
    // A set of times kept by the sensor of wavelengths.
    const QUuid timeSet = QUuid::createUuid();
    // The set differs from its source in its kind of x, so the case using it shows that a token
    // naming a set is judged by that set: the sensor alone is accepted, this set of it is not.
    spectra.AddDataSet(std::make_unique<ZDataSet>(
        timeSet, 2, 1, false, 1,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &spectra));

    const struct {
        const char* what;
        ZIndependentMeasurement* axis;
        ZDataToken token;
        bool accepted;
    } cases[] = {
        {"a sensor of wavelengths", &wavelength, spectra.GetDataToken(), true},
        {"one of its spectra", &wavelength, spectrum->GetDataToken(), true},
        {"one of its sets of times", &wavelength, ZDataToken(spectra.GetEUID(), timeSet, 1000, -1),
         false},
        {"a calculation of times", &bound, times.GetDataToken(), true},
        {"user-entered data is never followed", &wavelength, typed.GetDataToken(), false},
        {"times of the wrong kind of x", &wavelength, times.GetDataToken(), false},
        {"a time axis by a master", &masterTime, masterDateTime.GetDataToken(), false},
        {"itself", &bound, bound.GetDataToken(), false},
        {"the other time variant", &bound, masterDateTime.GetDataToken(), false},
        {"its master", &bound, masterTime.GetDataToken(), true},
        {"a source not in the repository", &wavelength,
         ZDataToken(QUuid::createUuid(), QUuid(), 1000, -1), false},
    };
    for (const auto& c : cases) {
        // The axes are shared between cases, so only the difference counts. The wavelength axis
        // goes from 0 to 1 with the sensor and from 1 to 2 with its spectrum, so a single set is
        // an association of its own even beside its whole source.
        const int before = c.axis->CountAssociations();
        c.axis->AddAssociation(c.token);
        EXPECT_EQ(c.axis->CountAssociations() - before, c.accepted ? 1 : 0) << c.what;
    }
}

TEST_F(IndependentMeasurementTest, SnapshotsArriveWholeWhileRunsWaitForTheirBegin)
{
    ZWavelengthMeasurement axis(QUuid::createUuid());
    PlainMeasurement& source = AddSource(6);
    axis.AddAssociation(source.GetDataToken());
    AddExplicitSet(source, runId, 1, {400, 500});
    EXPECT_EQ(axis.CountDataSets(13), 0) << "a run is made when it begins";

    // Sets of these group kinds are copied as soon as the source has them, with their kind kept,
    // although no run was begun on the axis.
    for (qint32 kind : {8, 9, 11}) {
        const ZDataSet* snapshot = AddExplicitSet(source, QUuid::createUuid(), 2, {1, 2, 3}, kind);
        const ZDataSet* own = axis.GetDataSet(snapshot->GetDataSetID());
        ASSERT_NE(own, nullptr) << kind;
        EXPECT_EQ(own->GetDataGroupKind(), kind);
        EXPECT_EQ(Xs(*own), (std::vector<double>{1, 2, 3}));
    }

    // The id must be that of the source's set: the new own set picks up the 400 and 500 stored
    // before the run began.
    axis.BeginRun(runId, 1, 1, ZDataMeasurement::kModeContinuous, 0.0, false, 1e300, true);
    ZDataSet* run = axis.GetDataSet(runId);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(Xs(*run), (std::vector<double>{400, 500}));
    EXPECT_EQ(axis.GetCurrentDataSet(), run);
    EXPECT_TRUE(run->IsCollecting());
    // Ending the run only stops the collecting and clears the current set. The own set itself
    // stays, so the pointer is still good for the check that follows.
    axis.EndRun(1e300);
    EXPECT_FALSE(run->IsCollecting());
    EXPECT_EQ(axis.GetCurrentDataSet(), nullptr);
}

TEST_F(IndependentMeasurementTest, ASuspendedAxisKeepsNoSetsAndResumingRebuildsThem)
{
    ZWavelengthMeasurement axis(QUuid::createUuid());
    PlainMeasurement& source = AddSource(6);
    ZDataSet* run = AddExplicitSet(source, runId, 1, {400, 500});
    const QUuid snapshot = AddExplicitSet(source, QUuid::createUuid(), 1, {7}, 8)->GetDataSetID();
    axis.AddAssociation(source.GetDataToken());
    // Both sets existed before the association, so both are built by it, the run included, with no
    // BeginRun.
    ASSERT_EQ(axis.CountDataSets(13), 2);

    axis.SetSuspended(true);
    EXPECT_TRUE(axis.IsSuspended());
    EXPECT_EQ(axis.CountDataSets(13), 0);
    // The value reaches only the source here. It shows up after resuming because the own sets are
    // then built from what the sources hold at that moment, not from remembered changes.
    Append(*run, {600});
    EXPECT_EQ(axis.CountDataSets(13), 0) << "changes are ignored";

    axis.SetSuspended(false);
    ASSERT_EQ(axis.CountDataSets(13), 2);
    // Looked up again by id, as suspending dropped the earlier own sets and pointers to them must
    // not be kept across it.
    EXPECT_EQ(Xs(*axis.GetDataSet(runId)), (std::vector<double>{400, 500, 600}));
    EXPECT_EQ(Xs(*axis.GetDataSet(snapshot)), std::vector<double>{7});
}

TEST_F(IndependentMeasurementTest, AnExplicitAccuracyIsNotRaisedBySources)
{
    PlainMeasurement& coarse = AddSource(6);
    coarse.SetDefaultAccuracy(0.5);
    for (bool explicitly : {false, true}) {
        ZWavelengthMeasurement axis(QUuid::createUuid());
        if (explicitly)
            axis.SetDefaultAccuracy(1e-3);
        // True here means that an accuracy was set on the axis itself; a fresh axis, or one that
        // was reset, answers false.
        EXPECT_EQ(axis.IsUsingGlobalDefaultAccuracy(), explicitly);
        axis.AddAssociation(coarse.GetDataToken());
        EXPECT_EQ(axis.GetDefaultAccuracy(), explicitly ? 1e-3 : 0.5) << explicitly;
        // With its only source gone, an axis without an explicit accuracy falls back from 0.5 to
        // 0, while an explicit 1e-3 is untouched.
        axis.RemoveAssociation(coarse.GetDataToken());
        EXPECT_EQ(axis.GetDefaultAccuracy(), explicitly ? 1e-3 : 0.0) << explicitly;
        // Associated again so that the reset has a source to take an accuracy from. Both passes
        // must then end at 0.5, the explicit one giving up its 1e-3.
        axis.AddAssociation(coarse.GetDataToken());
        axis.ResetAccuracyAndRange();
        EXPECT_FALSE(axis.IsUsingGlobalDefaultAccuracy());
        EXPECT_EQ(axis.GetDefaultAccuracy(), 0.5) << "the sources' largest after a reset";
    }
}

TEST_F(IndependentMeasurementTest, RunChangesWhileLoadingWaitForItsEnd)
{
    ZWavelengthMeasurement axis(QUuid::createUuid());
    PlainMeasurement& source = AddSource(6);
    axis.AddAssociation(source.GetDataToken());
    AddExplicitSet(source, runId, 1, {400, 500});
    TestSupport::EventRecorder<ZData::IDataMeasurement*, ZData::ZDataSetUndeletedEventArgs&>
        undeleted(axis.DataSetUndeleted);

    axis.BeginLoading();
    axis.BeginRun(runId, 1, 1, ZDataMeasurement::kModeContinuous, 0.0, false, 1e300, true);
    // The repeated begin is deliberate: both calls wait for EndLoading, and the result must be the
    // same single run with its two values.
    axis.BeginRun(runId, 1, 1, ZDataMeasurement::kModeContinuous, 0.0, false, 1e300, true);
    EXPECT_EQ(axis.GetDataSet(runId), nullptr);
    axis.EndLoading();
    ZDataSet* run = axis.GetDataSet(runId);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(axis.GetCurrentDataSet(), run);
    EXPECT_EQ(Xs(*run), (std::vector<double>{400, 500}));

    // A run deleted for undo and brought back while loading is announced once.
    axis.DeleteDataSet(runId, true);
    ASSERT_EQ(axis.GetDataSet(runId), nullptr);
    axis.BeginLoading();
    axis.UndeleteDataSet(runId);
    axis.EndLoading();
    ASSERT_NE(axis.GetDataSet(runId), nullptr);
    EXPECT_EQ(Xs(*axis.GetDataSet(runId)), (std::vector<double>{400, 500}));
    // The recorder listens from before the first loading, so the count also shows that the delayed
    // begin raised no such event.
    EXPECT_EQ(undeleted.Count(), 1);
}

TEST_F(IndependentMeasurementTest, ChangesOfTheSourcesReachTheMergedSet)
{
    ZWavelengthMeasurement axis(QUuid::createUuid());
    PlainMeasurement& first = AddSource(6);
    PlainMeasurement& second = AddSource(6);
    ZDataSet* a = AddExplicitSet(first, runId, 1, {1, 2, 3, 4, 5});
    ZDataSet* b = AddExplicitSet(second, runId, 1, {2.5});
    axis.AddAssociation(first.GetDataToken());
    axis.AddAssociation(second.GetDataToken());
    ZDataSet* own = axis.GetDataSet(runId);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(Xs(*own), (std::vector<double>{1, 2, 2.5, 3, 4, 5}));

    QUuid transaction;
    // The positions are those of the source's set, both ends included: 3 and 4 are its values 4
    // and 5, which stand at 4 and 5 in the merged set because 2.5 lies before them.
    ASSERT_EQ(a->DeleteRange(transaction, 3, 4, false), ZData::NoError);
    EXPECT_EQ(Xs(*own), (std::vector<double>{1, 2, 2.5, 3})) << "the merge resumes before them";

    Append(*b, {6});
    EXPECT_EQ(Xs(*own), (std::vector<double>{1, 2, 2.5, 3, 6}));

    // All of a source's data goes: its x values go with it.
    a->DeleteAll();
    EXPECT_EQ(Xs(*own), (std::vector<double>{2.5, 6}));

    // The first source still has its set for this run, but an empty one. Deleting the second's set
    // therefore leaves nothing to merge, and the own set goes too, so the pointer to it ends here.
    second.DeleteDataSet(runId, false);
    EXPECT_EQ(axis.GetDataSet(runId), nullptr);
}

TEST_F(IndependentMeasurementTest, AWorkBufferThatCouldNotBeWrittenBackIsRefilledByTheNextChange)
{
    PlainMeasurement& source = AddSource(6);
    ZDataSet* set = AddExplicitSet(source, runId, 1, {});
    std::vector<double> xs;
    for (int i = 0; i < 2000; ++i)
        xs.push_back(400.0 + i * 0.25);

    // Storages made from here on cannot grow past the room a fresh one reserves.
    StorageTest::ScopedFileCap cap(16000);
    // Made after the cap, unlike the source's set, so that the axis's storage is the one that runs
    // out of room. The association comes before the values, which lets the failure happen during
    // the append.
    ZWavelengthMeasurement axis(QUuid::createUuid());
    axis.AddAssociation(source.GetDataToken());
    ASSERT_NE(axis.GetDataSet(runId), nullptr);
    TestSupport::LogCapture log;
    Append(*set, xs);
    EXPECT_TRUE(axis.NeedsRefill());
    EXPECT_TRUE(log.HasFragment(QStringLiteral(
        "DataSetCache::Flush: Error writing back the cached data, error = FileSystemError(9)")))
        << log.Texts().join('\n').toStdString();

    cap.SetLimit(qint64(1) << 30);
    // A single further value is enough to bring back all 2001: the 2000 from 400 to 899.75 and
    // this one, which keeps the x values rising.
    Append(*set, {900.0});
    xs.push_back(900.0);
    EXPECT_FALSE(axis.NeedsRefill());
    EXPECT_TRUE(Xs(*axis.GetDataSet(runId)) == xs) << "no x value is lost";
}

TEST_F(IndependentMeasurementTest, TheWavelengthAxis)
{
    ZWavelengthMeasurement master(QUuid::createUuid());
    EXPECT_EQ(master.GetSourceType(), 1012);
    EXPECT_EQ(master.GetIndependentVariableType(), 6);
    EXPECT_EQ(master.GetIndependentKind(), 4);
    EXPECT_EQ(master.GetUnit(), 1288);
    EXPECT_EQ(master.GetBaseUnit(), 1288);
    EXPECT_EQ(master.GetGenericType(), 91);
    EXPECT_EQ(master.GetDataGroupKind(), 1);
    EXPECT_EQ(master.GetNumberFormatter().GetFixedDecimals(), 3);
    EXPECT_EQ(master.GetNumberFormatter().GetOutputFormatMode(), 1);
    EXPECT_EQ(master.GetMinimumInterval(), 1e-8);
    EXPECT_EQ(master.GetCurrentAccuracy(), 0.0);
    ZDataValue low;
    ZDataValue high;
    // Without any source there is no range to report, so the call answers with a result code
    // rather than with two made-up bounds.
    EXPECT_EQ(master.GetValueRange(low, high), ZData::UndefinedResult);
    EXPECT_TRUE(master.IsMaster());

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    master.Save(element);
    EXPECT_TRUE(element.attributes().isEmpty());
    EXPECT_FALSE(element.hasChildNodes());

    // Declared after its master, so it is destroyed first and never outlives the object it points
    // to.
    auto bound = std::make_unique<ZWavelengthMeasurement>(QUuid::createUuid(), &master);
    EXPECT_FALSE(bound->IsMaster());
    master.SetLongName(QStringLiteral("Lambda"));
    EXPECT_EQ(bound->GetLongName(), QStringLiteral("Lambda"));
    // Names pass both ways: the bound axis reads its long name from the master, and a short name
    // set on it lands there.
    bound->SetShortName(QStringLiteral("l"));
    EXPECT_EQ(master.GetShortName(), QStringLiteral("l")) << "set on the master";
}
