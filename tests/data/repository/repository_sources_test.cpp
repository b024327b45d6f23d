// The repository's sources and bundles: the creation slots and their makers, adding (and
// refusing) sources, which sources may be deleted, undoable deletion with derived sources and
// runs, replacement, names and the qualification of sensor measurement names.
#include "tests/data/repository/repository_fixture.h"

#include "data/measurements/data_timer.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "foundation/data_source_types.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <functional>

using namespace RepositoryTest;

namespace {

// These tests drive the repository through the life of its sources and bundles and watch the
// result through lookups, event recorders and flags set on destruction. A source is made by a
// creation slot or by hand and becomes live when it is added; deletion with undo parks it where
// FindDeletedDataSource finds it, and deletion without undo destroys it. AddDataSource takes the
// source over even when it refuses it. The helper here returns a sensor measurement that is not
// yet live, so its names and label can be set before the caller adds it.
ZSensorMeasurement* NewSensorMeasurement(const QString& name, const QString& label,
                                         const QString& symbol = QStringLiteral("T"))
{
    auto* measurement = new ZSensorMeasurement(QUuid::createUuid());
    measurement->SetLongName(name);
    measurement->SetSymbolName(symbol);
    measurement->SetQualifierText(label);
    return measurement;
}

} // namespace

class RepositorySourcesTest : public RepositoryFixture {};

TEST_F(RepositorySourcesTest, OnlyUserMadeSourcesMayBeDeleted)
{
    // Defining the constant and then clearing gives the repository a source of type 100, which the
    // "predefined constant" case below looks up.
    repository->DefinePredefinedConstant(1, QStringLiteral("Gravity"), QString(), ZDataValue(9.8),
                                         -1, 0);
    repository->Clear();
    // Finds the sources the repository makes for itself, such as the axes and the data timer, by
    // their type number, since no token or pointer to them is at hand. It gives the first match.
    const auto sourceOfType = [&](qint32 type) {
        for (ZDataSource* source : repository->GetSources()) {
            if (source->GetSourceType() == type)
                return source->GetEUID();
        }
        return QUuid();
    };
    // Makes and adds a measurement of the given type and passes on only its id, which is all the
    // table needs.
    const auto made = [&](qint32 type) { return AddMeasurement(type)->GetEUID(); };
    const auto constant = [&](qint32 kind) {
        ZDataToken token;
        repository->CreateExperimentalConstant(token, QStringLiteral("c"), ZDataValue(1.0), kind);
        return token.EUID();
    };
    // Each row holds a function and not an id, so its source is made in the loop just before it is
    // deleted and the rows do not affect one another while the table is built.
    const struct {
        const char* what;
        std::function<QUuid()> make;
        bool deletable;
    } cases[] = {
        {"sensor measurement",
         [&] {
             ZSensorMeasurement* sensor = NewSensorMeasurement(QStringLiteral("x"), QString());
             repository->AddDataSource(sensor);
             return sensor->GetEUID();
         },
         false},
        {"time axis", [&] { return sourceOfType(1002); }, false},
        {"data timer", [&] { return sourceOfType(1004); }, false},
        {"index axis", [&] { return sourceOfType(1006); }, false},
        {"wavelength axis", [&] { return sourceOfType(1012); }, false},
        {"clock timer", [&] { return made(1003); }, false},
        {"predefined constant", [&] { return sourceOfType(100); }, false},
        {"unknown id", [] { return QUuid::createUuid(); }, false},
        {"user constant", [&] { return constant(1); }, true},
        {"immediate calculation",
         [&] {
             // Creating an immediate calculation does not make it live, so it is added here by
             // hand, and so is the video source below. The other makers in the table add their
             // source themselves.
             ZData::IImmediateCalculation* calculation =
                 repository->CreateImmediateCalculation(QStringLiteral("i"));
             repository->AddDataSource(calculation);
             return calculation->GetEUID();
         },
         true},
        {"video source",
         [&] {
             ZData::IDataSource* video = repository->CreateVideoDataSource(QStringLiteral("v"));
             repository->AddDataSource(video);
             return video->GetEUID();
         },
         true},
        {"user-entered data", [&] { return made(1001); }, true},
        {"model range", [&] { return made(1005); }, true},
        {"calculation", [&] { return made(1007); }, true},
        {"video analysis", [&] { return made(1009); }, true},
        {"snapshot", [&] { return made(1010); }, true},
        {"configurable", [&] { return made(1011); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid id = c.make();
        // The id that belongs to no source is not live to begin with, so "still live" cannot
        // simply be the opposite of deletable. For the unknown id the expectation is false &&
        // true, for the time axis true && true, and for a user constant true && false.
        const bool wasLive = repository->FindDataSource(id) != nullptr;
        EXPECT_EQ(repository->DeleteDataSource(id, true), c.deletable);
        EXPECT_EQ(repository->FindDataSource(id) != nullptr, wasLive && !c.deletable);
        // A refused deletion must leave no trace among the deleted sources, and an accepted one
        // must have parked the source there, because undo was asked for.
        EXPECT_EQ(repository->FindDeletedDataSource(id) != nullptr, c.deletable);
    }
}

TEST_F(RepositorySourcesTest, UndoableDeletionTakesDerivedSourcesAlongAndUndeleteBringsRunsBack)
{
    TypedMeasurement* parent = AddMeasurement(1007, QStringLiteral("Parent"));
    TypedMeasurement* child = AddMeasurement(1007, QStringLiteral("Child"));
    // The link of kind 2 is what makes the child go with its parent. Without it, deleting the
    // parent would leave the child live and raise only one event.
    parent->AddRelationship(2, 1007, child->GetEUID());
    const QUuid run = QUuid::createUuid();
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    parameters->AddRun(run);
    // The run has both its parameters and a data set, and the set belongs to the child. Bringing
    // the run back therefore depends on the source that was only taken along.
    AddRunSet(*child, run, 1);

    SourceDeletedRecorder deleted(repository->SourceDeletedEvent);
    SourceUndeletedRecorder undeleted(repository->SourceUndeletedEvent);
    // This recorder listens to the parent alone, the two before it to the whole repository. One
    // deletion thus counts twice there, for parent and child, and once here.
    TestSupport::EventRecorder<ZData::IDataSource*, ZData::ZDataSourceDeletedEventArgs&> told(
        parent->DataSourceDeleted);

    ASSERT_TRUE(repository->DeleteDataSource(parent->GetEUID(), true));
    // The source that was asked for is announced first and the one taken along second; undeletion
    // below keeps the same order.
    ASSERT_EQ(deleted.Count(), 2);
    EXPECT_EQ(deleted.Raises()[0].args.source, parent);
    EXPECT_EQ(deleted.Raises()[1].args.source, child);
    EXPECT_TRUE(deleted.Raises()[0].args.undoable && deleted.Raises()[1].args.undoable);
    ASSERT_EQ(told.Count(), 1);
    EXPECT_TRUE(told.Last().args.undoable);
    EXPECT_EQ(repository->FindDataSource(child->GetEUID()), nullptr);
    EXPECT_NE(repository->FindDeletedDataSource(child->GetEUID()), nullptr);
    // Deleting the run's data parks its parameters.
    parameters->RemoveRun(run, true);

    // The parameters were taken away separately after the deletion. Undeleting the parent has to
    // restore the child, find the run in the child's data and bring the parameters back too.
    ASSERT_TRUE(repository->UndeleteDataSource(parent->GetEUID()));
    ASSERT_EQ(undeleted.Count(), 2);
    EXPECT_EQ(undeleted.Raises()[0].args.source, parent);
    EXPECT_EQ(undeleted.Raises()[1].args.source, child);
    EXPECT_EQ(repository->FindDataSource(child->GetEUID()), child);
    EXPECT_TRUE(parameters->HasRun(run));
    EXPECT_FALSE(repository->UndeleteDataSource(parent->GetEUID())) << "live already";

    // A deleted source deleted again without undo goes for good, with what it took along.
    const QUuid parentId = parent->GetEUID();
    bool childDestroyed = false;
    child->destroyed = &childDestroyed;
    // The first call parks both sources again. The events it raises are cleared, so that the count
    // of two below belongs to the final deletion alone, which announces both a second time with
    // undoable false.
    repository->DeleteDataSource(parentId, true);
    deleted.Clear();
    ASSERT_TRUE(repository->DeleteDataSource(parentId, false));
    ASSERT_EQ(deleted.Count(), 2);
    EXPECT_FALSE(deleted.Raises()[0].args.undoable);
    EXPECT_FALSE(deleted.Raises()[1].args.undoable);
    EXPECT_TRUE(childDestroyed);
    EXPECT_EQ(repository->FindDeletedDataSource(parentId), nullptr);
    // Parent and child are the only sources this test added, and both are gone; five others remain
    // that were there without it. Deleting the id once more finds nothing and answers false.
    EXPECT_EQ(SourceTypes().size(), 5);
    EXPECT_FALSE(repository->DeleteDataSource(parentId, false));
}

TEST_F(RepositorySourcesTest, ASourceWhoseIdIsLiveIsRefusedAndDestroyed)
{
    TypedMeasurement* first = AddMeasurement(1007);
    SourceAddedRecorder added(repository->SourceAddedEvent);
    const int before = SourceTypes().size();

    // The recipe fixes the id of the new source, which is how a twin of a live source can be made
    // at all.
    ZSourceRecipe recipe;
    recipe.id = first->GetEUID();
    auto* twin = new TypedMeasurement(recipe, 1007);
    bool twinDestroyed = false;
    twin->destroyed = &twinDestroyed;
    // A refused source is destroyed inside the call, so the caller must neither delete the pointer
    // nor use it afterwards. The flag is a local of the test for that reason: it can still be read
    // when the twin is gone.
    EXPECT_FALSE(repository->AddDataSource(twin));
    EXPECT_TRUE(twinDestroyed);

    // Here the id is new and the type is the obstacle: 4242 belongs to no registered class. The
    // refusal takes the same course, with the source destroyed.
    auto* stranger = new TypedMeasurement(ZSourceRecipe{QUuid::createUuid(), {}, {}}, 4242);
    bool strangerDestroyed = false;
    stranger->destroyed = &strangerDestroyed;
    EXPECT_FALSE(repository->AddDataSource(stranger)) << "no class is known for the type";
    EXPECT_TRUE(strangerDestroyed);

    ZDataToken token;
    // A creation slot has no return value to refuse with. It reports the clash through the token,
    // whose id stays null.
    repository->CreateUserEnteredDataMeasurementWithId(token, QStringLiteral("Twin"), 1, 2,
                                                       first->GetEUID());
    EXPECT_TRUE(token.EUID().isNull());
    EXPECT_EQ(added.Count(), 0);
    EXPECT_EQ(SourceTypes().size(), before);
}

// Two live sources may come to share an id: one deleted for undo, another added under its id,
// then the first brought back. A search by id finds the first of them in the list, and the
// other once that one goes again, however the repository keeps track of them.
TEST_F(RepositorySourcesTest, ASharedIdFindsTheFirstLiveSourceOfTheList)
{
    // Three sources take part: "First" and its later twin share an id, while "Other" stands beside
    // them to show that lookups of unrelated ids are not disturbed.
    TypedMeasurement* first = AddMeasurement(1007, QStringLiteral("First"));
    const QUuid id = first->GetEUID();
    TypedMeasurement* other = AddMeasurement(1007, QStringLiteral("Other"));
    ASSERT_TRUE(repository->DeleteDataSource(id, true));
    EXPECT_EQ(repository->FindDataSource(id), nullptr);

    auto* twin = new TypedMeasurement(ZSourceRecipe{id, {}, {}}, 1007);
    // The twin is accepted because only live sources bar an id, and the first one is parked at
    // this point.
    ASSERT_TRUE(repository->AddDataSource(twin));
    EXPECT_EQ(repository->FindDataSource(id), twin);

    ASSERT_TRUE(repository->UndeleteDataSource(id));
    // Both are live now and the first is found again, so undeletion has put it ahead of the twin
    // and not at the end of the list. A third source with the id is refused, since the id is live.
    EXPECT_EQ(repository->FindDataSource(id), first);
    EXPECT_FALSE(repository->AddDataSource(new TypedMeasurement(ZSourceRecipe{id, {}, {}}, 1007)));

    // Deletion goes by id too, so it takes the source that a search would find: first the
    // original, which uncovers the twin, and with the second call the twin.
    ASSERT_TRUE(repository->DeleteDataSource(id, true));
    EXPECT_EQ(repository->FindDataSource(id), twin);
    ASSERT_TRUE(repository->DeleteDataSource(id, true));
    EXPECT_EQ(repository->FindDataSource(id), nullptr);
    // Two parked sources share the id now. The test asks only that one of them comes back, not
    // which.
    ASSERT_TRUE(repository->UndeleteDataSource(id));
    EXPECT_NE(repository->FindDataSource(id), nullptr);
    // The others are found as ever.
    EXPECT_EQ(repository->FindDataSource(other->GetEUID()), other);
    repository->RemoveDataSourceDeferred(other);
    EXPECT_EQ(repository->FindDataSource(other->GetEUID()), nullptr);
}

// Sources removed for good, from the front, the back, the middle and scattered, enough of them
// that the list closes its gaps more than once: what remains keeps its order, is found by id,
// can itself be removed, and a source added afterwards comes last.
TEST_F(RepositorySourcesTest, SourcesRemovedInAnyOrderLeaveTheRestInTheirOrder)
{
    QList<ZDataSource*> expected;
    for (int i = 0; i < 60; ++i)
        expected.append(AddMeasurement(1007, QStringLiteral("Column %1").arg(i)));
    // The repository's list also holds its own axes and timers. Filtering by the expected ones
    // keeps the list's order, so comparing the result with the expected list checks membership and
    // order together.
    const auto ours = [&] {
        QList<ZDataSource*> listed;
        for (ZDataSource* source : repository->GetSources()) {
            if (expected.contains(source))
                listed.append(source);
        }
        return listed;
    };
    // The id is copied first because the source may be destroyed by the removal, and it is needed
    // for the lookup afterwards. A failed ASSERT leaves only this lambda, not the whole test.
    const auto remove = [&](ZDataSource* source, bool deferred) {
        const QUuid id = source->GetEUID();
        expected.removeOne(source);
        if (deferred)
            repository->RemoveDataSourceDeferred(source);
        else
            ASSERT_TRUE(repository->DeleteDataSource(id, false));
        EXPECT_EQ(repository->FindDataSource(id), nullptr);
    };
    // Each step picks from what the steps before it have left, so the choice is a function called
    // when its turn comes. From 60 sources, 59, 58, 38, 19 and finally 3 remain.
    const struct {
        const char* which;
        std::function<QList<ZDataSource*>()> pick;
        bool deferred;
    } steps[] = {
        {"the first", [&] { return QList<ZDataSource*>{expected.first()}; }, false},
        {"the last", [&] { return QList<ZDataSource*>{expected.last()}; }, false},
        {"every third, from the back",
         [&] {
             QList<ZDataSource*> picked;
             // With 58 sources left the indices run 57, 54 and so on down to 0, which picks 20 and
             // leaves 38. The removals are scattered over the whole length of the list.
             for (int i = expected.size() - 1; i >= 0; i -= 3)
                 picked.append(expected.at(i));
             return picked;
         },
         false},
        {"the middle half, deferred",
         [&] { return expected.mid(expected.size() / 4, expected.size() / 2); }, true},
        {"all but a few, alternately from both ends",
         [&] {
             QList<ZDataSource*> picked;
             // With 19 left, front and back run from 0 and 18 until 9 is no longer below 9. That
             // makes eight rounds and sixteen picks, the indices 11 to 18 and 1 to 8, and leaves
             // the sources at 0, 9 and 10.
             for (int front = 0, back = expected.size() - 1; front + 1 < back - 1; ++front, --back)
                 picked << expected.at(back) << expected.at(front + 1);
             return picked;
         },
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.which);
        // The picked list is made once, before the first removal, so the loop is not disturbed
        // when remove takes entries out of the expected list.
        for (ZDataSource* source : step.pick())
            remove(source, step.deferred);
        EXPECT_EQ(ours(), expected);
        // After every step each remaining source is looked up by id. This would show a lookup that
        // still pointed at old places after the list had closed its gaps.
        for (ZDataSource* source : expected)
            EXPECT_EQ(repository->FindDataSource(source->GetEUID()),
                      source->GetDataSourceInterface());
    }
    // At least two must remain, so that there is something to remove after the addition and still
    // an order to compare.
    ASSERT_GE(expected.size(), 2);
    expected.append(AddMeasurement(1007, QStringLiteral("Added after")));
    EXPECT_EQ(ours(), expected);
    remove(expected.first(), false);
    EXPECT_EQ(ours(), expected);
}

TEST_F(RepositorySourcesTest, CreationSlotsHandTheirValuesToTheMakers)
{
    SourceAddedRecorder added(repository->SourceAddedEvent);
    ZDataToken token;
    repository->CreateUserEnteredDataMeasurementOfKind(token, QStringLiteral("Table"), 4, 5, 6);
    // The cast holds because the fixture's makers build TypedMeasurement, which keeps the recipe
    // it was made from. The recipe shows what the slot passed on.
    auto* entered = static_cast<TypedMeasurement*>(repository->FindMeasurement(token.EUID()));
    ASSERT_NE(entered, nullptr);
    // The first three numbers are the arguments in their order; the slot itself adds the final 1.
    EXPECT_EQ(entered->recipe.values, (QVector<qint32>{4, 5, 6, 1}));
    EXPECT_EQ(entered->GetLongName(), QStringLiteral("Table"));
    EXPECT_EQ(token, entered->GetDataToken());
    ASSERT_EQ(added.Count(), 1);
    EXPECT_EQ(added.Last().args.source, entered);
    const ZIndexMeasurement* index = repository->GetMasterIndex();
    ASSERT_EQ(index->CountAssociations(), 1);
    EXPECT_EQ(index->GetAssociation(0)->GetSourceId(), token.EUID())
        << "the axes learn every added measurement";

    repository->CreateConfigurableMeasurement(token, QStringLiteral("Lines"),
                                              {0, 4094, 1, 1, 1, 1, 0, 0, 0, 1});
    auto* configurable = static_cast<TypedMeasurement*>(repository->FindMeasurement(token.EUID()));
    ASSERT_NE(configurable, nullptr);
    // All ten values must arrive unchanged and in order; they differ enough, with 4094 second and
    // a single 1 at the end, for a shift to show.
    EXPECT_EQ(configurable->recipe.values, (QVector<qint32>{0, 4094, 1, 1, 1, 1, 0, 0, 0, 1}));

    const QUuid origin = QUuid::createUuid();
    repository->CreateSnapshotMeasurement(token, 7, QStringLiteral("Snap"), origin, 9);
    auto* snapshot = static_cast<TypedMeasurement*>(repository->FindMeasurement(token.EUID()));
    ASSERT_NE(snapshot, nullptr);
    // The snapshot's two numbers stand on either side of the name and origin in the call. They
    // arrive together as {7, 9}, and the origin goes to the recipe's related id.
    EXPECT_EQ(snapshot->recipe.relatedId, origin);
    EXPECT_EQ(snapshot->recipe.values, (QVector<qint32>{7, 9}));

    // Sources that wait for AddDataSource are not announced before.
    added.Clear();
    ZData::IDataMeasurement* model =
        repository->CreateModelRangeMeasurement(QStringLiteral("Model"), 1.0, 2.0, 10);
    ASSERT_NE(model, nullptr);
    // The bounds travel as numbers of their own and only the count goes into the list of values.
    // Until AddDataSource is called the model has an id that no search finds.
    EXPECT_EQ(static_cast<TypedMeasurement*>(model)->recipe.begin, 1.0);
    EXPECT_EQ(static_cast<TypedMeasurement*>(model)->recipe.values, QVector<qint32>{10});
    EXPECT_EQ(repository->FindDataSource(model->GetEUID()), nullptr);
    EXPECT_EQ(added.Count(), 0);
    EXPECT_TRUE(repository->AddDataSource(model));
    EXPECT_EQ(added.Count(), 1);

    // Without a maker the slots answer null or the empty token.
    ZDataMakers::UnregisterSource(1007);
    ZDataMakers::UnregisterSource(1001);
    EXPECT_EQ(repository->CreateCalculationMeasurement(QStringLiteral("c")), nullptr);
    // The token still holds the snapshot's id from above, so finding it equal to an empty one
    // shows that a slot without a maker clears it. A caller is not left with the id of an earlier
    // source.
    repository->CreateUserEnteredDataMeasurement(token, QStringLiteral("u"), 1, 2);
    EXPECT_EQ(token, ZDataToken());
}

TEST_F(RepositorySourcesTest, ClockTimersAreNumberedInCreationOrder)
{
    // The text is a pattern whose %1 takes the timer's number.
    repository->SetUserClockTimeText(QStringLiteral("Clock %1"));
    ZDataToken first;
    ZDataToken second;
    repository->CreateClockTimerMeasurement(first, 1, 2);
    repository->CreateClockTimerMeasurement(second, 1, 2);
    const QString firstName = repository->FindDataSource(first.EUID())->GetLongName();
    const QString secondName = repository->FindDataSource(second.EUID())->GetLongName();
    ASSERT_TRUE(firstName.startsWith(QStringLiteral("Clock ")));
    // The pattern puts six characters before the number, so mid(6) of "Clock 3" is "3". The
    // starting number is not assumed; text that is no number would convert to 0 and fail the next
    // check.
    const int number = firstName.mid(6).toInt();
    EXPECT_GE(number, 1);
    EXPECT_EQ(secondName, QStringLiteral("Clock %1").arg(number + 1));
}

TEST_F(RepositorySourcesTest, DerivedSensorMeasurementsAreLinkedToTheirParent)
{
    ZDataToken token;
    // Without a parent nothing is made, and the token stays empty.
    repository->CreateDerivedSensorMeasurement(token, nullptr, QStringLiteral("x"));
    EXPECT_EQ(token, ZDataToken());

    ZSensorMeasurement* parent = NewSensorMeasurement(QStringLiteral("Force"), QString());
    ASSERT_TRUE(repository->AddDataSource(parent));
    // The switch adds one use to each sensor measurement. Repeating it must not add another, or
    // switching off once would leave the count above zero.
    repository->SetAllSensorMeasurementsInUse(true);
    EXPECT_EQ(parent->GetUseCount(), 1);
    repository->SetAllSensorMeasurementsInUse(true);
    EXPECT_EQ(parent->GetUseCount(), 1) << "only a change counts";
    repository->CreateDerivedSensorMeasurement(token, parent, QStringLiteral("Force 2"));
    ZData::ISensorMeasurement* derived = repository->FindSensorMeasurement(token.EUID());
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->GetLongName(), QStringLiteral("Force 2"));
    EXPECT_EQ(static_cast<ZSensorMeasurement*>(derived)->GetRealSensorMeasurementId(),
              parent->GetEUID());
    // The parent was switched to in use before the derived measurement existed. The repository has
    // to remember the setting and apply it to the newcomer, so that switching off later brings
    // both counts to 0.
    EXPECT_EQ(derived->GetUseCount(), 1) << "made in use while all are";
    // The link runs from the parent to the derived one under kind 2, the kind by which a deletion
    // takes sources along.
    EXPECT_EQ(parent->GetRelatedSources(2, false), QList<QUuid>{token.EUID()});
    repository->SetAllSensorMeasurementsInUse(false);
    EXPECT_EQ(parent->GetUseCount(), 0);
    EXPECT_EQ(derived->GetUseCount(), 0);
}

TEST_F(RepositorySourcesTest, SensorMeasurementsOfOneKindShowTheirLabelsWhileTheyDiffer)
{
    // A label is needed only to tell sources apart. Alone, the left sensor hides it; a second
    // sensor with the same name and another label makes both show theirs, including the one that
    // was there first.
    ZSensorMeasurement* left =
        NewSensorMeasurement(QStringLiteral("Temperature"), QStringLiteral("Left"));
    ASSERT_TRUE(repository->AddDataSource(left));
    EXPECT_FALSE(left->GetQualifierFlag());
    ZSensorMeasurement* right =
        NewSensorMeasurement(QStringLiteral("Temperature"), QStringLiteral("Right"));
    ASSERT_TRUE(repository->AddDataSource(right));
    EXPECT_TRUE(left->GetQualifierFlag());
    EXPECT_TRUE(right->GetQualifierFlag());
    EXPECT_TRUE(left->GetQualifierOption()) << "one symbol, two labels";
    EXPECT_TRUE(right->GetQualifierOption());

    // Taking the right sensor out of the live list must reach the left one as well: its flag and
    // option are worked out again and fall back.
    ASSERT_TRUE(repository->MarkDeleted(right->GetEUID(), false));
    EXPECT_FALSE(left->GetQualifierFlag());
    EXPECT_FALSE(left->GetQualifierOption());

    // Another source of the same name makes the label show; it goes when that source does.
    TypedMeasurement* calculation = AddMeasurement(1007, QStringLiteral("Temperature"));
    EXPECT_TRUE(left->GetQualifierFlag());
    ASSERT_TRUE(repository->DeleteDataSource(calculation->GetEUID(), true));
    EXPECT_FALSE(left->GetQualifierFlag());
    ASSERT_TRUE(repository->UndeleteDataSource(calculation->GetEUID()));
    EXPECT_TRUE(left->GetQualifierFlag());
    // After the renaming no other live source is called "Temperature", so the label goes although
    // the number of sources has not changed.
    calculation->SetLongName(QStringLiteral("Speed"));
    EXPECT_FALSE(left->GetQualifierFlag());
}

TEST_F(RepositorySourcesTest, NamesAreFoundByKind)
{
    TypedMeasurement* speed = AddMeasurement(1007, QStringLiteral("Speed"));
    // The three names differ from one another, so each search can succeed only by the name it asks
    // for. Kind 1 matches the short name, 2 the long name and 3 the symbol.
    speed->SetShortName(QStringLiteral("Spd"));
    speed->SetSymbolName(QStringLiteral("v"));
    ZDataToken mass;
    repository->CreateExperimentalConstant(mass, QStringLiteral("Mass"), ZDataValue(2.0), 1);

    EXPECT_EQ(repository->FindDataSourceByName(QStringLiteral("Speed"), 2), speed);
    EXPECT_EQ(repository->FindDataSourceByName(QStringLiteral("Spd"), 1), speed);
    EXPECT_EQ(repository->FindDataSourceByName(QStringLiteral("v"), 3), speed);
    // "Spd" exists, but as a short name, so a search among the long names must not find it.
    EXPECT_EQ(repository->FindDataSourceByName(QStringLiteral("Spd"), 2), nullptr);

    // An empty name counts as unused, however many sources lack one, and the same holds for
    // IsNameUsedByOther below.
    EXPECT_FALSE(repository->IsNameUsed(QString(), 2));
    EXPECT_TRUE(repository->IsNameUsed(QStringLiteral("Speed"), 2));
    // The constant's name counts under kind 1 but not under 3 or 0, so the answer depends on the
    // kind asked for as well as on the text.
    EXPECT_TRUE(repository->IsNameUsed(QStringLiteral("Mass"), 1));
    EXPECT_FALSE(repository->IsNameUsed(QStringLiteral("Mass"), 3)) << "constants left out";
    EXPECT_FALSE(repository->IsNameUsed(QStringLiteral("Mass"), 0));

    // A sensor measurement showing its label asks with the label joined to the name.
    ZSensorMeasurement* left = NewSensorMeasurement(QStringLiteral("Speed"), QStringLiteral("L"));
    ASSERT_TRUE(repository->AddDataSource(left));
    ASSERT_TRUE(left->GetQualifierFlag()) << "a calculation has its name";
    EXPECT_TRUE(repository->IsNameUsedByOther(QStringLiteral("Speed"), 2, left->GetEUID()));
    EXPECT_FALSE(repository->IsNameUsedByOther(QString(), 2, speed->GetEUID()));
    // The calculation goes for good here, so that the name "Speed" plays no part in the checks
    // that follow.
    repository->DeleteDataSource(speed->GetEUID(), false);
    ZSensorMeasurement* other = NewSensorMeasurement(QStringLiteral("Other"), QString());
    ASSERT_TRUE(repository->AddDataSource(other));
    // Another source's match counts only when the asking source is a sensor measurement.
    const QUuid calculation = AddMeasurement(1007, QStringLiteral("Calc"))->GetEUID();
    // These two calls ask in opposite directions. The calculation asking about the sensor's
    // "Other" gets false, and the sensor asking about the calculation's "Calc" gets true.
    EXPECT_FALSE(repository->IsNameUsedByOther(QStringLiteral("Other"), 2, calculation));
    EXPECT_TRUE(repository->IsNameUsedByOther(QStringLiteral("Calc"), 2, other->GetEUID()));
}

TEST_F(RepositorySourcesTest, ReplacementCarriesNamesAndUnitsAndTellsTheBundles)
{
    ZData::IDataBundle* bundle = repository->CreateDataBundle1D(nullptr);
    ASSERT_NE(bundle, nullptr);
    // The detail behind a bundle is the fixture's TestBundle, which writes down each replacement
    // it is told of.
    auto* detail = static_cast<TestBundle*>(repository->FindDataBundleDetail(bundle));
    ASSERT_NE(detail, nullptr);
    // Every setting here is given a distinct value before the replacement, so that finding it on
    // the new source means it was carried over.
    TypedMeasurement* old = AddMeasurement(1007, QStringLiteral("Old"));
    old->SetShortName(QStringLiteral("o"));
    old->SetSymbolName(QStringLiteral("x"));
    old->SetNamingConvention(1);
    old->SetShowUnits(false);
    old->SetDefaultAccuracy(0.5);
    TypedMeasurement* fresh = AddMeasurement(1007, QStringLiteral("New"));

    repository->ReplaceDataSource(old->GetEUID(), fresh->GetEUID(), false);
    EXPECT_EQ(fresh->GetLongName(), QStringLiteral("Old"));
    EXPECT_EQ(fresh->GetShortName(), QStringLiteral("o"));
    EXPECT_EQ(fresh->GetSymbolName(), QStringLiteral("x"));
    EXPECT_EQ(fresh->GetNamingConvention(), 1);
    EXPECT_FALSE(fresh->GetShowUnits());
    EXPECT_EQ(fresh->GetDefaultAccuracy(), 0.5);
    // The two sources point at each other after the replacement, and the old one stays usable: the
    // test still reads its id and its link.
    EXPECT_EQ(fresh->GetReplacesEUID(), old->GetEUID());
    EXPECT_EQ(old->GetReplacedByEUID(), fresh->GetEUID());
    ASSERT_EQ(detail->replacements.size(), 1);
    EXPECT_EQ(detail->replacements.front().oldId, old->GetEUID());
    EXPECT_EQ(detail->replacements.front().newId, fresh->GetEUID());

    // The new id belongs to no live source, so the call must do nothing at all; the bundle's list
    // keeps its single entry.
    repository->ReplaceDataSource(old->GetEUID(), QUuid::createUuid(), false);
    EXPECT_EQ(detail->replacements.size(), 1) << "both must be live";
}

TEST_F(RepositorySourcesTest, BundlesAreOwnedUntilDeletedAndGoOnTheNextTurn)
{
    EXPECT_EQ(repository->CreateDataBundleFFT(nullptr), nullptr) << "no maker";
    // The fixture's address serves only as a recognisable owner pointer. The test compares it with
    // what the bundle was given and calls nothing through it.
    auto* owner = reinterpret_cast<ZData::IDataBundleOwner*>(this);
    ZData::IDataBundle* kept = repository->CreateDataBundle2D(owner);
    ZData::IDataBundle* doomed = repository->CreateDataBundle1D(nullptr);
    ASSERT_TRUE(kept && doomed);
    EXPECT_EQ(static_cast<TestBundle*>(repository->FindDataBundleDetail(kept))->owner, owner);

    // The detail has to be fetched before the deletion, because the repository no longer finds it
    // afterwards. The object itself lives on until a later turn, so its closing flag can still be
    // read.
    auto* doomedDetail = static_cast<TestBundle*>(repository->FindDataBundleDetail(doomed));
    repository->DeleteDataBundle(doomed);
    EXPECT_TRUE(doomedDetail->closing);
    EXPECT_EQ(repository->FindDataBundleDetail(doomed), nullptr);
    EXPECT_EQ(destroyedBundles, 0) << "deleted on a later turn";
    // Waiting lets the event loop run, which is when the bundle that was set aside is destroyed.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return destroyedBundles == 1; }));

    // Clear closes the remaining bundle but keeps it, so its detail can still be found; Shutdown
    // is what destroys it and brings the count to two.
    repository->Clear();
    EXPECT_TRUE(static_cast<TestBundle*>(repository->FindDataBundleDetail(kept))->closing);
    ZDataRepository::Shutdown();
    EXPECT_EQ(destroyedBundles, 2);
    // The later teardown and other tests need a running repository, and the fixture's pointer must
    // name the new one and not the one that was shut down.
    ZDataRepository::Initialize();
    repository = ZDataRepository::Instance();
}

TEST_F(RepositorySourcesTest, QueriesOverSourcesRunsAndReplayClients)
{
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    ASSERT_TRUE(repository->AddDataSource(sensor));
    const QUuid run = QUuid::createUuid();
    AddRunSet(*sensor, run, 3);
    // Run 8 belongs to a calculation, so it must not appear among the sensor run numbers collected
    // below.
    AddRunSet(*AddMeasurement(1007), QUuid::createUuid(), 8);
    EXPECT_TRUE(repository->HasSensorRunData(run));
    EXPECT_FALSE(repository->HasSensorRunData(QUuid::createUuid()));
    // The list already holds 3, the number of the sensor's run. Still being {3} afterwards shows
    // both rules at once: 3 is not added twice and 8 is left out.
    QVector<qint32> numbers{3};
    repository->CollectSensorRunNumbers(numbers);
    EXPECT_EQ(numbers, QVector<qint32>{3}) << "sensor runs only, no duplicates";

    // This token names the sensor's data for one run, unlike the source's own token used further
    // down. The offset is set through it and read back from the data set it stands for.
    const ZDataToken token = repository->GetDataToken(sensor->GetEUID(), run);
    EXPECT_EQ(repository->SetDependentOffset(sensor->GetEUID(), token, 1.5), 0u);
    EXPECT_EQ(repository->GetDataSetOfToken(token)->GetDependentOffset(), 1.5);
    // An answer of 12 comes back for the source's own token and, in the next call, for an id that
    // belongs to no source. The offset that was set above answered 0.
    EXPECT_EQ(repository->SetIndependentOffset(sensor->GetEUID(), sensor->GetDataToken(), 1.0),
              12u);
    EXPECT_EQ(repository->SetIndependentOffset(QUuid::createUuid(), token, 1.0), 12u);

    const QUuid userRun = QUuid::createUuid();
    // With an empty name the run gets one made from its number, "!Run 5!", and the number leads
    // back to the run's id.
    repository->RegisterRunForDataSet(userRun, 5, QString());
    QVariant name;
    ZDataParameterManager::Instance()->GetValueByRunNumber(name, 5, RunParameterIds::Name);
    EXPECT_EQ(name.toString(), QStringLiteral("!Run 5!"));
    EXPECT_EQ(ZDataParameterManager::Instance()->GetRunId(5), userRun);

    sensor->SetLongName(QStringLiteral("Pressure"));
    sensor->SetNamingConvention(2);
    EXPECT_EQ(repository->GetSourceDisplayName(sensor), QStringLiteral("Pressure"));
    EXPECT_EQ(repository->CountVisibleSources(1000), 1);
    // Hiding the sensor takes it out of the count of its type although it stays live in the list.
    sensor->SetVisible(false);
    EXPECT_EQ(repository->CountVisibleSources(1000), 0);

    // The player exists only as an address to register, so its times are all zero.
    struct Player : ZData::IDataTimeSyncAndControl {
        double GetTimeStep() const override { return 0.0; }
        qint64 GetTimeRatio(int&, int&) const override { return 0; }
        double GetSyncTime(double&) const override { return 0.0; }
        double GetCurrentTime(double&) const override { return 0.0; }
        double GetEndTime() const override { return 0.0; }
    } player;
    // Registering the same client twice and then a null pointer must leave one entry, so a single
    // call is enough to unregister it.
    repository->RegisterReplayClient(&player);
    repository->RegisterReplayClient(&player);
    repository->RegisterReplayClient(nullptr);
    EXPECT_EQ(repository->GetDataTimer()->GetReplayClients(),
              QList<ZData::IDataTimeSyncAndControl*>{&player});
    repository->UnregisterReplayClient(&player);
    EXPECT_TRUE(repository->GetDataTimer()->GetReplayClients().isEmpty());
    // Replay is switched off first, so that finding it active afterwards can only be the work of
    // ResumeReplayWhenReady. No client is registered at this point.
    repository->GetDataTimer()->SetReplayActive(false);
    repository->ResumeReplayWhenReady();
    EXPECT_TRUE(repository->GetDataTimer()->IsReplayActive());

    // A source taken out for later deletion is gone from the list at once.
    TypedMeasurement* doomed = AddMeasurement(1007);
    bool destroyed = false;
    doomed->destroyed = &destroyed;
    // The id is copied while the source is still there. Right after the call the search fails but
    // the object is not yet destroyed; that happens on a later turn, which the wait at the end
    // allows for.
    const QUuid doomedId = doomed->GetEUID();
    repository->RemoveDataSourceDeferred(doomed);
    EXPECT_EQ(repository->FindDataSource(doomedId), nullptr);
    EXPECT_FALSE(destroyed);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return destroyed; }));
}
