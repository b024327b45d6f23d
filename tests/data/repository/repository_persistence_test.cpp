// The repository in the experiment document: the order of its elements, and loading into the
// sources the hardware offers again, with recorded runs that survive the round trip.
#include "data/measurements/data_timer.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "foundation/kept_elements.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/data/saved_experiment.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

#include <limits>

namespace {

using namespace RunTest;

// Each test here builds sources in the fixture's repository, takes a SavedExperiment of them, and
// checks either the saved element or what loading it makes. Tests that load recorded values back
// go in a fixed order: Clear, then RestoreFiles, then Offer if the hardware is meant to be
// present, then Load. Ids carry over from one side of Clear to the other, so sources are looked up
// again by id afterwards. Record supplies one run with two known points, and Values reads them
// back for comparison.
class RepositoryPersistenceTest : public RunFixture {
protected:
    // The hooks are set on the class and not on one repository, so they would outlive the test.
    // One test installs a lambda that captures its own local counter by reference; resetting to an
    // empty set keeps later saves from calling it.
    ~RepositoryPersistenceTest() override { ZDataRepository::SetSelectionManagerHooks({}); }

    // Every save within a test names the same data folder under the fixture's work directory. A
    // test that saves more than once therefore calls RestoreFiles on the snapshot it is about to
    // load, not on whichever was taken last.
    TestSupport::SavedExperiment Save() const
    {
        return TestSupport::SavedExperiment::Take(*repository, m_work + QStringLiteral("/data"));
    }
    // Recorded with a point at 0 s and at 0.5 s.
    QUuid Record(TestSupport::FakeMeasurement& measurement, qint32 number, const QString& name)
    {
        // The run is opened before the measurement starts and closed after it stops, so both
        // points fall inside it. Its id is read while the run is current and is the key by which
        // tests find the data set and the parameters later.
        control->BeginRun(1, number, name, 1, 0.0, false, std::numeric_limits<double>::max());
        const QUuid runId = repository->GetRunState().runId;
        measurement.Start(root);
        Stream(measurement, {{0.0, 1.5}, {0.5, 2.5}});
        measurement.Stop(root);
        control->EndRun();
        return runId;
    }
    // Lists the direct children in document order, so one comparison checks both presence and
    // order. A source's type number is joined to its tag, as in "DataSource 1007", because all
    // sources share the one tag.
    static QStringList ChildNames(const QDomElement& element)
    {
        QStringList names;
        for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            names << c.tagName() + (c.tagName() == QLatin1String("DataSource")
                                        ? QLatin1Char(' ') + c.attribute("DataMeasSourceType")
                                        : QString());
        return names;
    }
    // A null set gives an empty list, because the loop condition tests the pointer before the
    // count. A missing data set then shows up as a failed comparison with the expected values and
    // not as a crash.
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
    // The creation slot answers only through the token, so the new source is fetched again by the
    // token's id. The parent must already be known to the repository's caller as a sensor
    // measurement, since the derived one is linked to it.
    ZSensorMeasurement* Derive(ZSensorMeasurement* parent, const QString& name)
    {
        ZDataToken token;
        repository->CreateDerivedSensorMeasurement(token, parent, name);
        return SensorSource(token.EUID());
    }
};

// The test fills the repository with one source of each interesting sort, including two that must
// not be written, and compares the whole list of children at once. An extra, missing or misplaced
// element fails that single comparison.
TEST_F(RepositoryPersistenceTest, TheClocksComeFirstEverySavedSourceOnceAndTheRunParametersLast)
{
    int selectionSaves = 0;
    // Only the fourth of the five hooks is filled, the one called with an element while saving. It
    // counts its calls and leaves an attribute behind, so the checks below can tell that it ran
    // once and that what it wrote reached the document.
    ZDataRepository::SetSelectionManagerHooks({{},
                                               {},
                                               {},
                                               [&](QDomElement& element) {
                                                   ++selectionSaves;
                                                   element.setAttribute(QStringLiteral("Selected"),
                                                                        3);
                                               },
                                               {}});
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    ZSensorMeasurement* source = Offer(NewHardware(sensor, QStringLiteral("Pressure")));
    ZSensorMeasurement* derived = Derive(source, QStringLiteral("Pressure change"));
    AddLogged(QStringLiteral("Calculated"), true, 1007);
    // This source stays live but opts out of saving, so it must be absent from the element
    // although the repository still lists it.
    AddLogged(QStringLiteral("Unsaved"))->SetSavedWithDocument(false);
    // Deleted with undo, the source is still held for bringing back, yet it must not be written.
    // It has the same type as "Calculated", so a leak would show as a second "DataSource 1007".
    repository->DeleteDataSource(AddLogged(QStringLiteral("Deleted"), true, 1007)->GetEUID(), true);
    // Registering a run gives the run parameters something to write; the check for a
    // RunParameterGroup at the end depends on it.
    control->RegisterRun(1, 1, QStringLiteral("First"));
    // The axes made for bundles (time, date-time, index, wavelength) write nothing and are made
    // again by their bundles after an open: the master index alone is written.
    for (int kind : {1, 2, 3, 4})
        ASSERT_NE(repository->CreateIndependentMeasurement(kind, nullptr), nullptr) << kind;

    const TestSupport::SavedExperiment saved = Save();
    const QDomElement element = saved.Element();

    // The sources follow the three clocks in this order: the master index (1006), the offered
    // sensor measurement and the one derived from it (both 1000), then the calculation (1007). The
    // run parameters close the element.
    EXPECT_EQ(ChildNames(element),
              (QStringList{"SelectionManager", "MasterTimeMeasurement", "MasterDateTimeMeasurement",
                           "DataTimerMeasurement", "DataSource 1006", "DataSource 1000",
                           "DataSource 1000", "DataSource 1007", "RunParameters"}));
    EXPECT_EQ(selectionSaves, 1);
    EXPECT_EQ(element.firstChildElement().attribute(QStringLiteral("Selected")),
              QStringLiteral("3"));
    // The flags are gathered in the same order as the sources above: index, sensor, derived,
    // calculation. Only the third is TRUE, which is how the document tells a derived measurement
    // from its parent of the same type 1000.
    QStringList virtualFlags;
    for (QDomElement c = element.firstChildElement(QStringLiteral("DataSource")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("DataSource")))
        virtualFlags << c.attribute(QStringLiteral("MeasurementIsVirtual"));
    EXPECT_EQ(virtualFlags, (QStringList{"FALSE", "FALSE", "TRUE", "FALSE"}));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("MasterTimeMeasurement"))
                  .attribute(QStringLiteral("EUID")),
              repository->GetMasterTime()->GetEUID().toString());
    EXPECT_FALSE(element.lastChildElement(QStringLiteral("RunParameters"))
                     .firstChildElement(QStringLiteral("RunParameterGroup"))
                     .isNull());
    Q_UNUSED(derived);
}

// The clocks are made afresh under new ids and then read the document's: a column that names
// a clock is found by the id its document gave, and the new id no longer answers.
TEST_F(RepositoryPersistenceTest, TheClocksAreFoundByTheIdsTheirDocumentGave)
{
    // Both ids are copied before Clear, since afterwards the repository holds new clocks and the
    // old ids can be had only from the document.
    const QUuid time = repository->GetMasterTime()->GetEUID();
    const QUuid dateTime = repository->GetMasterDateTime()->GetEUID();
    const TestSupport::SavedExperiment saved = Save();

    repository->Clear();
    // Clear gives the master time a new id. The two assertions that follow make sure of this and
    // that the new id can be looked up, for otherwise the last check of the test would prove
    // nothing.
    const QUuid fresh = repository->GetMasterTime()->GetEUID();
    ASSERT_NE(fresh, time);
    ASSERT_NE(repository->FindDataSource(fresh), nullptr);
    saved.RestoreFiles();
    repository->Load(saved.Element());

    // Finding the clock by the old id tests the lookup, and comparing GetEUID tests the clock
    // itself. The two must change together: a clock that took the saved id while the lookup kept
    // the new one would pass only half of this.
    ASSERT_NE(repository->FindDataSource(time), nullptr);
    EXPECT_EQ(repository->FindDataSource(time)->GetEUID(), time);
    ASSERT_NE(repository->FindDataSource(dateTime), nullptr);
    EXPECT_EQ(repository->FindDataSource(dateTime)->GetEUID(), dateTime);
    EXPECT_EQ(repository->FindDataSource(fresh), nullptr);
}

// This is the full round trip with the hardware present: a sensor source, a measurement derived
// from it, a recorded run and a constant are saved, cleared and loaded into a source that was
// offered beforehand.
TEST_F(RepositoryPersistenceTest, ARecordedRunComesBackIntoTheSourcesTheHardwareOffersAgain)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Pressure"));
    ZSensorMeasurement* source = Offer(hardware);
    // The name is made to differ from the hardware's "Pressure". A source offered anew would not
    // have it, so finding "Tank pressure" after the load shows that the document's settings were
    // read into the live source.
    source->SetLongName(QStringLiteral("Tank pressure"));
    ZSensorMeasurement* derived = Derive(source, QStringLiteral("Pressure change"));
    const QUuid derivedId = derived->GetEUID();
    const QUuid runId = Record(hardware, 1, QStringLiteral("Filling"));
    ZDataToken constant;
    repository->CreateExperimentalConstant(constant, QStringLiteral("Volume"), ZDataValue(2.0), 0);
    // The start time is read now because Clear comes before the load; the value is needed
    // afterwards for the comparison.
    const QDateTime started = Parameter(runId, RunParameterIds::RecordingStart).toDateTime();
    const TestSupport::SavedExperiment saved = Save();

    repository->Clear();
    ASSERT_EQ(SensorSource(hardware.uuid), nullptr);
    saved.RestoreFiles();
    // Opening a document: the hardware offers its measurements before the data are read.
    ZSensorMeasurement* offered = Offer(hardware);
    // The recorder is attached after the offer, so the parent's own announcement is not counted.
    // The parent is loaded into the existing source and raises nothing more, which leaves two
    // announcements.
    RepositoryTest::SourceAddedRecorder added(repository->SourceAddedEvent);
    repository->Load(saved.Element());

    EXPECT_EQ(SensorSource(hardware.uuid), offered) << "loaded into the live source";
    EXPECT_EQ(offered->GetLongName(), QStringLiteral("Tank pressure"));
    EXPECT_EQ(Values(offered->GetDataSet(runId)), (QList<double>{1.5, 2.5}));
    EXPECT_EQ(Parameter(runId, RunParameterIds::Name).toString(), QStringLiteral("Filling"));
    // Saved to the second.
    EXPECT_EQ(Parameter(runId, RunParameterIds::RecordingStart).toDateTime().toSecsSinceEpoch(),
              started.toSecsSinceEpoch());
    ZSensorMeasurement* reloaded = SensorSource(derivedId);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->GetHardwareMeasurement(), &hardware) << "bound to its parent's hardware";
    EXPECT_NE(repository->FindDataSource(constant.EUID()), nullptr);
    // One announcement for each source made: the derived measurement and the constant.
    EXPECT_EQ(added.Count(), 2);
}

// A document of many sources keeps them apart as their text, and the repository reads each as it
// loads it: the sources, their runs and their values come back as from the whole tree.
TEST_F(RepositoryPersistenceTest, SourcesKeptApartAsTheirTextLoadAsTheWholeTreeLoadsThem)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Pressure"));
    ZSensorMeasurement* source = Offer(hardware);
    const QUuid derivedId = Derive(source, QStringLiteral("Pressure change"))->GetEUID();
    const QUuid runId = Record(hardware, 1, QStringLiteral("Filling"));
    AddLogged(QStringLiteral("Calculated"), true, 1007);
    ZDataToken constant;
    repository->CreateExperimentalConstant(constant, QStringLiteral("Volume"), ZDataValue(2.0), 0);
    const TestSupport::SavedExperiment saved = Save();
    // The kept-apart reading starts from text, so the saved tree is written out once here. Both
    // passes below thus read the same content, one from the tree and one from this text.
    const QByteArray text = saved.Element().ownerDocument().toByteArray(1);
    // The five are the master index, the sensor measurement, the derived one, the calculation and
    // the constant. The number is asserted because the kept-apart pass must set aside exactly as
    // many.
    const int sources = saved.Element().elementsByTagName(QStringLiteral("DataSource")).size();
    ASSERT_EQ(sources, 5);

    QStringList reloaded;
    // Each pass starts from the same state, with the repository cleared, the files restored and
    // the hardware offered, so that the way of reading is the only difference between them.
    for (const bool keptApart : {false, true}) {
        SCOPED_TRACE(keptApart ? "kept apart" : "whole tree");
        repository->Clear();
        saved.RestoreFiles();
        Offer(hardware);
        KeepingRead read;
        if (keptApart) {
            read = ReadKeepingApart(
                text, {{{QStringLiteral("DataRepository")}, QStringLiteral("DataSource"), false}},
                64);
            ASSERT_EQ(read.status, KeepingRead::Read);
            ASSERT_EQ(read.kept.size(), sources);
            // The count of kept pieces shows that none was lost, and this shows that none was left
            // in the tree as well. A source present in both places could otherwise be read twice.
            EXPECT_TRUE(read.dom.documentElement().firstChildElement("DataSource").isNull());
            repository->Load(read.dom.documentElement(), read.kept);
        } else {
            repository->Load(saved.Element());
        }
        EXPECT_EQ(Values(SensorSource(hardware.uuid)->GetDataSet(runId)), (QList<double>{1.5, 2.5}));
        ASSERT_NE(SensorSource(derivedId), nullptr);
        EXPECT_EQ(SensorSource(derivedId)->GetHardwareMeasurement(), &hardware);
        EXPECT_NE(repository->FindDataSource(constant.EUID()), nullptr);
        // Saving after each load turns the whole repository into text. The first entry comes from
        // the whole tree and the second from the kept pieces, and the comparison after the loop
        // catches differences that the single checks above do not look at.
        reloaded << Save().Element().ownerDocument().toString(1);
    }
    EXPECT_EQ(reloaded[1], reloaded[0]);
}

TEST_F(RepositoryPersistenceTest, WhatNoHardwareOffersIsSkippedWithItsLogLine)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Oxygen"));
    ZSensorMeasurement* source = Offer(hardware);
    Derive(source, QStringLiteral("Oxygen rate"));
    const TestSupport::SavedExperiment saved = Save();
    QDomElement element = saved.Element();
    // An older document's time measurement in a "DataSource" of its own.
    QDomElement time = element.ownerDocument().createElement(QStringLiteral("DataSource"));
    // The added element has type 1002 and an id that no live source has, and it stands among the
    // other sources, before the run parameters. It must be passed over and not become a second
    // time axis.
    time.setAttribute(QStringLiteral("DataMeasSourceType"), 1002);
    time.setAttribute(QStringLiteral("EUID"), QUuid::createUuid().toString());
    element.insertBefore(time, element.lastChildElement(QStringLiteral("RunParameters")));
    repository->Clear();
    // Taken after Clear, this is the list of types the repository has with nothing loaded. The
    // test ends by asking for the same list, so neither the sensor, the derived measurement nor
    // the added time element may have left a source.
    const QList<qint32> before = SourceTypes();

    TestSupport::LogCapture captured;
    // Nothing was offered after Clear and no run was ever recorded, so the sensor has neither
    // hardware nor data to be kept for. The derived measurement then fails in turn because its
    // parent is missing, which gives the second log line.
    repository->Load(element);

    EXPECT_TRUE(captured.Has(QStringLiteral(
        "Unable to find opened Repository sensor measurement Oxygen in the KESTROM!")))
        << captured.Texts().join('\n').toStdString();
    EXPECT_TRUE(captured.Has(QStringLiteral(
        "Unable to find real measurement in Repository sensor measurements list: Oxygen rate")));
    EXPECT_EQ(SourceTypes(), before);
}

TEST_F(RepositoryPersistenceTest, AMeasurementKeptWithoutItsDeviceLoadsBackWithItsRuns)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Turbidity"));
    Offer(hardware);
    const QUuid runId = Record(hardware, 3, QStringLiteral("Sample"));
    // The source outlives its hardware here because it holds a recorded run; the assertion below
    // makes sure of it before saving.
    Remove(hardware, false);
    ASSERT_NE(SensorSource(hardware.uuid), nullptr);
    const TestSupport::SavedExperiment saved = Save();

    repository->Clear();
    saved.RestoreFiles();
    // No Offer comes before this load, as in the test of skipped sources. The difference is the
    // recorded run: the source is made from the document alone and has no hardware.
    repository->Load(saved.Element());

    ZSensorMeasurement* kept = SensorSource(hardware.uuid);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetHardwareMeasurement(), nullptr);
    EXPECT_EQ(kept->GetLongName(), QStringLiteral("Turbidity"));
    EXPECT_EQ(Values(kept->GetDataSet(runId)), (QList<double>{1.5, 2.5}));
    EXPECT_EQ(Parameter(runId, RunParameterIds::Name).toString(), QStringLiteral("Sample"));

    // The device comes back with the same measurement: bound to the loaded source.
    Offer(hardware);
    // The same pointer must come back, so the returning device is joined to the loaded source and
    // no second source is made beside the one that holds the runs.
    EXPECT_EQ(SensorSource(hardware.uuid), kept);
    EXPECT_EQ(kept->GetHardwareMeasurement(), &hardware);
}

// A derived measurement is read before it is bound to its parent's hardware, and binding one
// clears its channel name: the name it was saved with must survive, or it would differ from its
// parent's and every measurement of the kind would show the channel in its names.
TEST_F(RepositoryPersistenceTest, AReloadedDerivedMeasurementKeepsTheChannelNameItWasSavedWith)
{
    // Channel name, whether the names carry it, and the long and short names that views show.
    const auto namingOf = [this](const QUuid& id) {
        const ZSensorMeasurement* source = SensorSource(id);
        // An unknown id gives an empty list, which equals none of the four-part lists it is
        // compared with, so a missing source fails the comparison without being dereferenced.
        if (!source)
            return QStringList();
        return QStringList{source->GetQualifierText(),
                           source->GetQualifierFlag() ? QStringLiteral("shown")
                                                      : QStringLiteral("hidden"),
                           source->GetDisplayLongName(), source->GetDisplayShortName()};
    };
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Intensity"));
    hardware.shortName = QStringLiteral("I");
    ZSensorMeasurement* parent = Offer(hardware);
    ZSensorMeasurement* derived = Derive(parent, QStringLiteral("Unknown Intensity"));
    derived->SetShortName(QStringLiteral("I"));
    const QUuid derivedId = derived->GetEUID();
    // The device is labelled once its measurements are made, as a spectrometer is.
    hardware.channelLabel = QStringLiteral("S");
    // Setting the label on the fake changes nothing in the repository by itself; the event raised
    // on the root is what carries it to the sources that exist already, the parent and the derived
    // one.
    Kestrom::SensorEventArgs labelled(&sensor);
    root.SensorLocationChanged.Raise(root, labelled);
    const QStringList parentSaved = namingOf(hardware.uuid);
    const QStringList derivedSaved = namingOf(derivedId);
    // The name is "S" but hidden, since parent and derived carry the same one and there is nothing
    // to tell apart. If the derived one lost it on loading, the two would differ and the flag
    // would turn to "shown".
    ASSERT_EQ(derivedSaved, (QStringList{"S", "hidden", "Unknown Intensity", "I"}))
        << "one channel name within the kind";
    const TestSupport::SavedExperiment saved = Save();

    repository->Clear();
    saved.RestoreFiles();
    Offer(hardware);
    repository->Load(saved.Element());

    ASSERT_NE(SensorSource(derivedId), nullptr);
    EXPECT_EQ(SensorSource(derivedId)->GetHardwareMeasurement(), &hardware);
    EXPECT_EQ(namingOf(derivedId), derivedSaved);
    EXPECT_EQ(namingOf(hardware.uuid), parentSaved);
}

TEST_F(RepositoryPersistenceTest, ADerivedMeasurementsRunsKeepItsParentWithoutTheDevice)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Oxygen"));
    ZSensorMeasurement* parent = Offer(hardware);
    const QUuid derivedId = Derive(parent, QStringLiteral("Oxygen rate"))->GetEUID();
    const QUuid runId = Record(hardware, 2, QStringLiteral("Morning"));
    // The fake streamed only its own points, yet the derived measurement has a data set for the
    // run too. The rest of the test relies on this.
    ASSERT_NE(SensorSource(derivedId)->GetDataSet(runId), nullptr);
    const TestSupport::SavedExperiment saved = Save();

    // The runs are the derived measurement's alone: the parent's element holds no data set.
    const auto sourceElement = [](const QDomElement& root, const QUuid& id) {
        // The attribute is parsed to an id before comparing, so the way the document writes it
        // does not matter. With no match a null element is returned, which the assertions below
        // catch.
        for (QDomElement c = root.firstChildElement(QStringLiteral("DataSource")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("DataSource"))) {
            if (QUuid(c.attribute(QStringLiteral("EUID"))) == id)
                return c;
        }
        return QDomElement();
    };
    // Elements of a QDomDocument are handles to shared nodes. Removing the data sets and moving
    // elements through these variables changes the saved document itself, which is then loaded
    // through root.
    QDomElement root = saved.Element();
    QDomElement parentElement = sourceElement(root, hardware.uuid);
    QDomElement derivedElement = sourceElement(root, derivedId);
    ASSERT_FALSE(parentElement.isNull());
    ASSERT_FALSE(derivedElement.isNull());
    while (!parentElement.firstChildElement(QStringLiteral("DataSet")).isNull())
        parentElement.removeChild(parentElement.firstChildElement(QStringLiteral("DataSet")));

    for (const bool derivedFirst : {false, true}) {
        SCOPED_TRACE(derivedFirst ? "derived measurement first" : "parent first");
        // Inserting an element that is already in the tree moves it. The first pass reads the
        // saved order with the parent first; the second meets the derived measurement before its
        // parent has been read, and must come to the same result.
        if (derivedFirst)
            root.insertBefore(derivedElement, parentElement);
        repository->Clear();
        saved.RestoreFiles();
        // Reopened without the device: nothing offers the parent.
        TestSupport::LogCapture captured;
        repository->Load(root);

        ZSensorMeasurement* derived = SensorSource(derivedId);
        ASSERT_NE(derived, nullptr) << captured.Texts().join('\n').toStdString();
        EXPECT_EQ(Values(derived->GetDataSet(runId)), (QList<double>{1.5, 2.5}));
        ZSensorMeasurement* kept = SensorSource(hardware.uuid);
        ASSERT_NE(kept, nullptr) << "the parent stays while its derived measurement holds runs";
        EXPECT_EQ(derived->GetRealSensorMeasurementId(), kept->GetEUID());
        EXPECT_EQ(kept->GetHardwareMeasurement(), nullptr);
        // The parent is without hardware and without data of its own, so loading could have
        // reported it as not found. Keeping it for the derived measurement's sake must happen
        // without that message.
        EXPECT_FALSE(captured.HasFragment(QStringLiteral("Unable to find")));

        // Saved again and reopened, still without the device: the runs are there once more.
        const TestSupport::SavedExperiment again = Save();
        // The second document was written by a repository that had itself been loaded without the
        // device, so this shows that the parent is also saved in a form that can be kept again.
        repository->Clear();
        again.RestoreFiles();
        repository->Load(again.Element());
        ASSERT_NE(SensorSource(derivedId), nullptr);
        EXPECT_EQ(Values(SensorSource(derivedId)->GetDataSet(runId)), (QList<double>{1.5, 2.5}));
        EXPECT_NE(SensorSource(hardware.uuid), nullptr);
    }
}

TEST_F(RepositoryPersistenceTest, ASourceWhoseIdIsLiveAlreadyIsDestroyedNotLoadedTwice)
{
    bool loadedGone = false;
    int made = 0;
    // The maker captures the test's locals by reference and hands each new measurement a flag to
    // set when it is destroyed. That is how the test sees a copy which the repository never
    // exposes.
    ZDataMakers::RegisterSourceClass<RepositoryTest::TypedMeasurement>(
        1011, [&](const ZSourceRecipe& recipe) {
            auto measurement = std::make_unique<RepositoryTest::TypedMeasurement>(recipe, 1011);
            measurement->destroyed = &loadedGone;
            ++made;
            return measurement;
        });
    // The live source is made by the fixture and not by the registered maker, so the count of made
    // sources covers the load alone.
    LoggedMeasurement* live = AddLogged(QStringLiteral("Configured"), true, 1011);
    const TestSupport::SavedExperiment saved = Save();
    const int count = repository->GetSources().size();
    RepositoryTest::SourceAddedRecorder added(repository->SourceAddedEvent);

    // There is no Clear before this load, so the id in the document is still live. The copy is
    // made once, refused and destroyed, the list keeps its length, and a search by the id still
    // gives the live source.
    repository->Load(saved.Element());

    EXPECT_EQ(made, 1);
    EXPECT_TRUE(loadedGone) << "the refused copy is not leaked";
    EXPECT_EQ(repository->GetSources().size(), count);
    EXPECT_EQ(added.Count(), 0);
    EXPECT_EQ(repository->FindDataSource(live->GetEUID()), live->GetDataSourceInterface());
}

TEST_F(RepositoryPersistenceTest, AnUnnamedConstantTakesItsDefinitionsName)
{
    // The definition alone is followed by a Clear, after which the repository has a source of type
    // 100 for it; that source is what the save below writes.
    repository->DefinePredefinedConstant(4, QStringLiteral("Speed of light"), QStringLiteral("c"),
                                         ZDataValue(299792458.0), -1, 0);
    repository->Clear();
    const TestSupport::SavedExperiment saved = Save();
    QDomElement element = saved.Element();
    for (QDomElement c = element.firstChildElement(QStringLiteral("DataSource")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("DataSource"))) {
        // Only the long name of the constant is emptied, in the saved tree itself. The symbol
        // stays as written, so it must still read "c" after the load.
        if (c.attribute(QStringLiteral("DataMeasSourceType")) == QLatin1String("100"))
            c.setAttribute(QStringLiteral("LongName"), QString());
    }
    repository->Clear();

    repository->Load(element);

    // Counting matters as much as the name. The definition is still known to the repository, so a
    // loaded constant that was not matched with it would leave two sources of type 100.
    int constants = 0;
    for (ZDataSource* source : repository->GetSources()) {
        if (source->GetSourceType() != 100)
            continue;
        ++constants;
        EXPECT_EQ(source->GetLongName(), QStringLiteral("Speed of light"));
        EXPECT_EQ(source->GetSymbolName(), QStringLiteral("c"));
    }
    EXPECT_EQ(constants, 1) << "the loaded one, no second made for its definition";
}

} // namespace
