// The run parameter manager: its built-in parameters, writes by run number and identifier, the
// value-changed event with the run's number, reset, display names, the saved element, and data
// sets that follow their run's name through it.
#include "data/repository/parameter_manager.h"

#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/support/event_recorder.h"
#include "tests/support/working_folder.h"

#include <QDateTime>
#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using ValueChangedRecorder =
    TestSupport::EventRecorder<IRunParameterStore*, ZData::ZDataParameterValueChangedEventArgs&>;

// One expected row of the saved definitions. The name is a plain literal that the test compares
// through QLatin1String, and the attributes are the unsigned number read back from the saved XML
// attribute.
struct BuiltInRow {
    QUuid id;
    const char* name;
    quint32 attributes;
};

} // namespace

// The manager is a single instance reached through static calls, so the fixture creates it before
// each test body and destroys it after. GoogleTest builds a new fixture object for each test, so
// runs, registered parameters and display names do not carry over from one test to the next.
class ParameterManagerTest : public TestSupport::WorkingFolderTest {
protected:
    ParameterManagerTest()
    {
        ZDataParameterManager::Create();
        manager = ZDataParameterManager::Instance();
    }
    ~ParameterManagerTest() override { ZDataParameterManager::Destroy(); }

    // A live run with that number, written as the run control writes it.
    QUuid AddNumberedRun(quint32 number)
    {
        // The run has to be added before its number is written, because the write finds the run by
        // this identifier. From then on the calls that take a run number can reach it.
        const QUuid run = QUuid::createUuid();
        manager->AddRun(run);
        manager->SetParameterValue(run, RunParameterIds::Number, number, true);
        return run;
    }

    ZDataParameterManager* manager = nullptr;
};

TEST_F(ParameterManagerTest, DefinesTheSevenBuiltInParametersAndInstallsItselfAsTheStore)
{
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetRunParameterStore(), manager);
    ZDataParameterManager::Create();
    EXPECT_EQ(ZDataParameterManager::Instance(), manager) << "a second create changes nothing";

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("RunParameters"));
    // Save adds a RunParameterGroup child to the element it is handed; the caller makes and names
    // the outer element.
    manager->Save(element);
    const QDomElement group = element.firstChildElement(QStringLiteral("RunParameterGroup"));
    ASSERT_FALSE(group.isNull());
    // Saved in identifier order; defined in this order with these attributes.
    const BuiltInRow expected[] = {
        {RunParameterIds::RecordingStart, "!Recording Start!", 256},
        {RunParameterIds::Number, "!Number!", 0},
        {RunParameterIds::StartTime, "!Start Time!", 256},
        {RunParameterIds::Name, "!Name!", 0},
        {RunParameterIds::Mode, "!Mode!", 256},
        {RunParameterIds::StopTime, "!Stop Time!", 256},
        {RunParameterIds::Rates, "!Rates!", 256},
    };
    // Rows and sibling elements advance together, so a missing, extra or swapped definition shows
    // up at the row where it happens. The null check is an ASSERT because later attribute reads on
    // a null element would only repeat the failure.
    QDomElement definition = group.firstChildElement();
    for (const BuiltInRow& row : expected) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(definition.isNull());
        EXPECT_EQ(QUuid(definition.attribute(QStringLiteral("RunParameterID"))), row.id);
        EXPECT_EQ(definition.attribute(QStringLiteral("RunParameterName")),
                  QLatin1String(row.name));
        EXPECT_EQ(definition.attribute(QStringLiteral("RunParameterAttributes")).toUInt(),
                  row.attributes);
        // No display text has been set yet, so the display name is still the built-in name,
        // exclamation marks included.
        EXPECT_EQ(manager->GetParameterDisplayName(row.id), QLatin1String(row.name));
        definition = definition.nextSiblingElement();
    }
    // After seven rows there must be no eighth sibling; without this check an additional
    // definition at the end would go unnoticed.
    EXPECT_TRUE(definition.isNull());

    // Destroy also takes the manager out as the run parameter store, so nobody reaches a dead
    // object through GetRunParameterStore.
    ZDataParameterManager::Destroy();
    EXPECT_EQ(ZDataParameterManager::Instance(), nullptr);
    EXPECT_EQ(GetRunParameterStore(), nullptr);
    // The fixture's destructor calls Destroy again, so an instance is put back for it. The member
    // is refreshed too, because it still pointed at the destroyed manager.
    ZDataParameterManager::Create();
    manager = ZDataParameterManager::Instance();
}

TEST_F(ParameterManagerTest, ProtectedValuesChangeOnlyThroughForcedWrites)
{
    const QUuid run = AddNumberedRun(5);
    // The recorder is attached after the run has its number, so that first write is not counted
    // and the count starts at 0.
    ValueChangedRecorder changes(manager->ValueChanged);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);

    // Run 5 exists, so the 4 is about the parameter: a protected one written without force and an
    // undefined one both give it, whether the run is named by number or by identifier. A refused
    // write raises no event.
    EXPECT_EQ(manager->SetValueByRunNumber(5, RunParameterIds::StartTime, start), 4u);
    EXPECT_EQ(manager->SetParameterValue(run, RunParameterIds::StartTime, start, false), 4u);
    EXPECT_EQ(manager->SetValueByRunNumber(5, QUuid::createUuid(), 1), 4u) << "undefined";
    EXPECT_EQ(changes.Count(), 0);

    ASSERT_EQ(manager->SetParameterValue(run, RunParameterIds::StartTime, start, true), 0u);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.Last().sender, manager);
    EXPECT_EQ(changes.Last().args.runNumber, 5u) << "filled in from the run";
    EXPECT_EQ(changes.Last().args.newValue.toDateTime(), start);
    // Writing the same value again still answers 0, so the result alone does not tell a caller
    // whether anything changed; only the event does.
    EXPECT_EQ(manager->SetParameterValue(run, RunParameterIds::StartTime, start, true), 0u);
    EXPECT_EQ(changes.Count(), 1) << "an equal value raises nothing";

    QVariant value;
    EXPECT_EQ(manager->GetValueByRunNumber(value, 5, RunParameterIds::StartTime), 0u);
    EXPECT_EQ(value.toDateTime(), start);
    // No run has number 6. Reading and writing both answer 5 for that, even for Name, which is
    // open to plain writes.
    EXPECT_EQ(manager->GetValueByRunNumber(value, 6, RunParameterIds::StartTime), 5u);
    EXPECT_EQ(manager->SetValueByRunNumber(6, RunParameterIds::Name, QStringLiteral("x")), 5u);
    // An undefined parameter gives 6 when read but 4 when written, so the two directions need
    // separate handling.
    EXPECT_EQ(manager->GetParameterValue(value, run, QUuid::createUuid()), 6u);
    EXPECT_EQ(manager->SetValueByRunNumber(5, RunParameterIds::Name, QStringLiteral("x")), 0u);
    EXPECT_TRUE(manager->CanChangeParameters(run));
    EXPECT_FALSE(manager->CanChangeParameters(QUuid::createUuid()));
}

TEST_F(ParameterManagerTest, RenumberingAnnouncesTheNewNumber)
{
    const QUuid run = AddNumberedRun(2);
    ValueChangedRecorder changes(manager->ValueChanged);
    // The run is looked up by its old number, 2, and the event is raised with the number already
    // in force: runNumber is 8 while oldValue still holds 2. A listener that keys its data by
    // number has to use oldValue to find the old entry.
    ASSERT_EQ(manager->SetValueByRunNumber(2, RunParameterIds::Number, 8u), 0u);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.Last().args.runNumber, 8u);
    EXPECT_EQ(changes.Last().args.oldValue, QVariant(2u));
    EXPECT_EQ(manager->GetRunId(8), run);
    // The old number stops resolving at once and gives a null identifier; in the other direction
    // an unknown run answers 0.
    EXPECT_TRUE(manager->GetRunId(2).isNull());
    EXPECT_EQ(manager->GetRunNumber(run), 8u);
    EXPECT_EQ(manager->GetRunNumber(QUuid::createUuid()), 0u);
}

TEST_F(ParameterManagerTest, RunNumbersListAscendingAndResetForgetsEverything)
{
    // The runs are added as 3, 1, 2, so the ascending list checked below cannot simply be the
    // order of adding.
    for (const quint32 number : {3u, 1u, 2u})
        AddNumberedRun(number);
    EXPECT_EQ(manager->GetRunNumbers(), (std::vector<quint32>{1, 2, 3}));
    EXPECT_EQ(manager->GetRunCount(), 3);
    EXPECT_TRUE(manager->HasRunNumber(2));
    EXPECT_FALSE(manager->HasRunNumber(4));

    const QUuid registered = QUuid::createUuid();
    TestSupport::EventRecorder<ZData::IDataParameterControl*, ZData::ZDataGroupParameterEventArgs&>
        added(manager->ParameterAdded);
    ASSERT_EQ(manager->AddParameter(registered, QStringLiteral("SpecRunType"), 1), 0u);
    ASSERT_EQ(added.Count(), 1);
    EXPECT_EQ(added.Last().args.parameterId, registered);
    EXPECT_EQ(added.Last().args.groupId, 1);
    // The identifier is already defined, so the second registration is turned down with 3.
    EXPECT_EQ(manager->AddParameter(registered, QStringLiteral("SpecRunType"), 1), 3u);
    EXPECT_EQ(manager->SetValueByRunNumber(1, registered, 2), 0u);
    EXPECT_EQ(manager->FindRunNumbers({{registered, 2}}), QList<quint32>{1});
    // A run must match every pair. Run 1 holds 2 for the first parameter, but no run has a value
    // for the second, so the result is empty.
    EXPECT_TRUE(manager->FindRunNumbers({{registered, 2}, {QUuid::createUuid(), 2}}).isEmpty());

    manager->SetParameterDisplayName(RunParameterIds::Name, QStringLiteral("Name"));
    // Display texts are kept for the built-in parameters only: this call is ignored, and the
    // lookup gives an empty text instead of SpecRunType.
    manager->SetParameterDisplayName(registered, QStringLiteral("ignored"));
    EXPECT_TRUE(manager->GetParameterDisplayName(registered).isEmpty());
    // The earlier registration is dropped from the record, so what follows was raised by Reset
    // alone.
    added.Clear();
    // Reset defines the built-ins anew and raises ParameterAdded for each, and the recorder
    // connected before it still receives them. This order of definition differs from the
    // identifier order in which Save writes them.
    manager->Reset();
    // The new table defines the built-ins in this order.
    std::vector<QUuid> defined;
    for (const auto& raise : added.Raises())
        defined.push_back(raise.args.parameterId);
    EXPECT_EQ(defined, (std::vector<QUuid>{RunParameterIds::Number, RunParameterIds::Name,
                                           RunParameterIds::RecordingStart,
                                           RunParameterIds::StartTime, RunParameterIds::StopTime,
                                           RunParameterIds::Rates, RunParameterIds::Mode}));
    EXPECT_EQ(manager->GetRunCount(), 0);
    EXPECT_TRUE(manager->GetRunNumbers().empty());
    EXPECT_EQ(manager->AddParameter(registered, QStringLiteral("SpecRunType"), 1), 0u)
        << "registered parameters go with the table";
    // Display texts are not part of the table, so they outlive Reset.
    EXPECT_EQ(manager->GetParameterDisplayName(RunParameterIds::Name), QStringLiteral("Name"));
    // The new table takes the display texts in force.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("RunParameters"));
    manager->Save(element);
    bool renamed = false;
    // The first child of the element is the group, and its definitions are searched for the new
    // text, since the place of Name among them does not matter here.
    for (QDomElement definition = element.firstChildElement().firstChildElement(
             QStringLiteral("RunParameterDefinition"));
         !definition.isNull(); definition = definition.nextSiblingElement())
        renamed |=
            definition.attribute(QStringLiteral("RunParameterName")) == QLatin1String("Name");
    EXPECT_TRUE(renamed);
}

TEST_F(ParameterManagerTest, SavedRunsLoadBackAndAMissingGroupChangesNothing)
{
    const QUuid run = AddNumberedRun(4);
    manager->SetParameterValue(run, RunParameterIds::Name, QStringLiteral("Dark"), true);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("RunParameters"));
    manager->Save(element);

    // The manager is emptied first, so whatever is found after the load must come from the saved
    // element, including the run's own identifier.
    manager->Reset();
    QDomElement bare = document.createElement(QStringLiteral("RunParameters"));
    manager->Load(bare);
    EXPECT_EQ(manager->GetRunCount(), 0);
    manager->Load(element);
    EXPECT_EQ(manager->GetRunId(4), run);
    QVariant name;
    EXPECT_EQ(manager->GetValueByRunNumber(name, 4, RunParameterIds::Name), 0u);
    EXPECT_EQ(name.toString(), QStringLiteral("Dark"));
}

TEST_F(ParameterManagerTest, RunDataSetsFollowTheirRunsNameAndTimes)
{
    const QUuid run = AddNumberedRun(1);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    // Name, start time and mode are written before the set is built, so the set has to fetch them
    // from the store: its constructor receives only the run's identifier and number.
    manager->SetParameterValue(run, RunParameterIds::Name, QStringLiteral("Run 1"), true);
    manager->SetParameterValue(run, RunParameterIds::StartTime, start, true);
    manager->SetParameterValue(run, RunParameterIds::Mode, 2, true);
    ZDataSet set(run, 1, ZDataSet::kRunGroup, false, ZDataSet::kTimeIndependent,
                 ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
                 ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), nullptr);
    EXPECT_EQ(set.GetName(), QStringLiteral("Run 1"));
    EXPECT_EQ(set.GetStartTime(), start);
    EXPECT_EQ(set.GetSamplingMode(), 2);

    TestSupport::EventRecorder<ZData::IDataInfo*, ZData::ZDataSetNameChangedEventArgs&> names(
        set.DataSetNameChanged);
    // Renaming the set writes the run's Name parameter. The set announces the change once, not
    // once for its own call and again for the manager's event.
    set.SetName(QStringLiteral("Blank"));
    QVariant name;
    manager->GetParameterValue(name, run, RunParameterIds::Name);
    EXPECT_EQ(name.toString(), QStringLiteral("Blank"));
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Last().args.newName, QStringLiteral("Blank"));
    // Another run's name is not this set's.
    const QUuid other = AddNumberedRun(2);
    // This write changes a Name value too, but for another run, so the set must compare the run
    // and not just the parameter.
    manager->SetParameterValue(other, RunParameterIds::Name, QStringLiteral("Other"), true);
    EXPECT_EQ(names.Count(), 1);
}
