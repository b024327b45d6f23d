// The data association: attaching, which sets it follows and when a new set replaces the tracked
// one, which data changes pass, the collection events and the idle state, sources without data
// sets of their own, and a source that goes without a word.
#include "data/measurements/data_association.h"

#include "data/measurements/index_measurement.h"
#include "tests/data/measurements/axis_fixture.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace AxisTest;

namespace {

// Writes down every notice as "<what> <data-set id or sender>".
class RecordingContainer : public ZDataAssociationContainer {
public:
    void OnAssociatedDataSetAdded(ZDataAssociation&, ZData::IDataMeasurement*,
                                  ZData::ZDataSetAddedEventArgs& args) override
    {
        calls << QStringLiteral("added %1").arg(args.runNumber);
    }
    void OnTrackedDataSetReplaced(ZDataAssociation&, ZData::IDataMeasurement*,
                                  ZData::ZDataSetAddedEventArgs& args) override
    {
        calls << QStringLiteral("replaced %1").arg(args.runNumber);
    }
    void OnAssociatedDataSetDeleted(ZDataAssociation&, ZData::IDataMeasurement*,
                                    ZData::ZDataSetDeletedEventArgs&) override
    {
        calls << QStringLiteral("deleted");
    }
    void OnAssociatedSourceDeleted(ZDataAssociation&, ZData::IDataSource*,
                                   ZData::ZDataSourceDeletedEventArgs&) override
    {
        calls << QStringLiteral("source deleted");
    }
    void OnSourceUnitChanged(ZDataAssociation&, ZData::IDataSource*,
                             ZData::ZUnitChangedEventArgs&) override
    {
        calls << QStringLiteral("unit");
    }
    void OnAssociatedDataChanged(ZDataAssociation&, ZDataSet* set,
                                 ZData::ZDataChangedEventArgs& args) override
    {
        calls << QStringLiteral("changed %1 %2..%3")
                     .arg(set->GetDataGroupNumber())
                     .arg(args.first)
                     .arg(args.last);
    }
    void OnAssociatedDataSetChanged(ZDataAssociation&, ZDataSet* set,
                                    ZData::ZDataChangedEventArgs&) override
    {
        calls << QStringLiteral("all gone %1").arg(set->GetDataGroupNumber());
    }
    void OnAssociatedCollectionStarted(ZDataAssociation&, ZDataSet* set) override
    {
        calls << QStringLiteral("started %1").arg(set->GetDataGroupNumber());
    }
    void OnAssociatedCollectionStopped(ZDataAssociation&, ZDataSet* set) override
    {
        calls << QStringLiteral("stopped %1").arg(set->GetDataGroupNumber());
    }

    QStringList calls;
};

void RaiseChange(ZDataSet& set, bool live)
{
    ZData::ZDataChangedEventArgs args(0, 1, ZData::Appended);
    args.collecting = live;
    set.DataChanged.Raise(&set, args);
}

} // namespace

class DataAssociationTest : public AxisFixture {};

TEST_F(DataAssociationTest, AttachingTwiceKeepsTheFirstSource)
{
    PlainMeasurement& first = AddSource();
    PlainMeasurement& second = AddSource();
    RecordingContainer owner;
    ZDataAssociation association(&owner);
    association.Attach(&first);
    association.Attach(&second);
    EXPECT_EQ(association.GetSource(), &first);
    EXPECT_EQ(association.GetSourceId(), first.GetEUID());
    EXPECT_EQ(association.GetMeasurement(), &first);

    AddExplicitSet(second, QUuid::createUuid(), 1, {1, 2});
    EXPECT_TRUE(owner.calls.isEmpty()) << owner.calls.join(", ").toStdString();
    AddExplicitSet(first, QUuid::createUuid(), 2, {1, 2});
    EXPECT_EQ(owner.calls, QStringList{QStringLiteral("added 2")});
}

TEST_F(DataAssociationTest, ANewSetReplacesTheTrackedOneOnlyForTheTrackedRun)
{
    PlainMeasurement& source = AddSource();
    ZDataSet* tracked = AddExplicitSet(source, QUuid::createUuid(), 4, {1, 2});
    RecordingContainer owner;
    ZDataAssociation association(&owner);
    association.Attach(&source);
    association.SetTrackedDataSet(tracked->GetDataSetID());

    AddExplicitSet(source, QUuid::createUuid(), 5, {1});
    EXPECT_TRUE(owner.calls.isEmpty()) << "run 0 never replaces";
    EXPECT_EQ(association.GetTrackedDataSetId(), tracked->GetDataSetID());

    association.SetTrackedRun(5);
    AddExplicitSet(source, QUuid::createUuid(), 3, {1});
    EXPECT_TRUE(owner.calls.isEmpty()) << "another run is ignored";
    ZDataSet* replacement = AddExplicitSet(source, QUuid::createUuid(), 5, {1});
    EXPECT_EQ(owner.calls, QStringList{QStringLiteral("replaced 5")});
    EXPECT_EQ(association.GetTrackedDataSetId(), replacement->GetDataSetID());
    EXPECT_EQ(association.GetTrackedDataSet(), replacement);

    owner.calls.clear();
    RaiseChange(*replacement, false);
    RaiseChange(*tracked, false);
    EXPECT_EQ(owner.calls,
              (QStringList{QStringLiteral("changed 5 0..1"), QStringLiteral("changed 4 0..1")}))
        << "the set tracked before keeps its subscriptions";
}

TEST_F(DataAssociationTest, ALiveChangePassesOnlyWhenEveryChangeIsForwarded)
{
    PlainMeasurement& source = AddSource();
    ZDataSet* set = AddExplicitSet(source, QUuid::createUuid(), 1, {1, 2});
    const struct {
        bool forwardAll;
        bool live;
        bool passes;
    } cases[] = {
        {false, false, true}, {false, true, false}, {true, false, true}, {true, true, true}};
    for (const auto& c : cases) {
        RecordingContainer owner;
        ZDataAssociation association(&owner);
        association.SetForwardAllChanges(c.forwardAll);
        association.Attach(&source);
        RaiseChange(*set, c.live);
        EXPECT_EQ(owner.calls.size(), c.passes ? 1 : 0)
            << "forward all " << c.forwardAll << ", live " << c.live;
    }
}

TEST_F(DataAssociationTest, TheFollowedSetsCollectionAndClearingReachTheOwner)
{
    PlainMeasurement& source = AddSource();
    ZDataSet* followed = AddExplicitSet(source, QUuid::createUuid(), 1, {1, 2});
    ZDataSet* other = AddExplicitSet(source, QUuid::createUuid(), 2, {1, 2});
    RecordingContainer owner;
    ZDataAssociation association(&owner);
    association.Attach(&source);
    association.SetTrackedDataSet(followed->GetDataSetID());
    EXPECT_TRUE(association.IsIdle());

    other->DeleteAll();
    followed->DeleteAll();
    followed->StartCollecting();
    EXPECT_FALSE(association.IsIdle());
    other->StartCollecting();
    followed->StopCollecting();
    EXPECT_TRUE(association.IsIdle());
    other->StopCollecting();
    EXPECT_EQ(owner.calls, (QStringList{QStringLiteral("all gone 1"), QStringLiteral("started 1"),
                                        QStringLiteral("stopped 1")}));

    // The same tracked set again changes nothing; the null id follows every set.
    association.SetTrackedDataSet(followed->GetDataSetID());
    EXPECT_EQ(association.SubscriptionCount(&followed->DataChanged), 1u);
    EXPECT_EQ(association.SubscriptionCount(&other->DataChanged), 0u);
    association.SetTrackedDataSet(QUuid());
    EXPECT_EQ(association.SubscriptionCount(&other->DataChanged), 1u);
    EXPECT_EQ(association.GetDataSetIds(ZData::IDataMeasurement::kAllSets).size(), 2);

    owner.calls.clear();
    source.DeleteDataSet(other->GetDataSetID(), false);
    EXPECT_EQ(owner.calls, QStringList{QStringLiteral("deleted")});
}

TEST_F(DataAssociationTest, AnIndexAxisHasNoSetsButTellsItsOwnEvents)
{
    auto index = std::make_unique<ZIndexMeasurement>(QUuid::createUuid());
    RecordingContainer owner;
    ZDataAssociation association(&owner);
    association.Attach(index.get());
    EXPECT_EQ(association.GetSource(), index.get());
    EXPECT_EQ(association.GetMeasurement(), nullptr);
    EXPECT_TRUE(association.GetDataSetIds(ZData::IDataMeasurement::kAllSets).isEmpty());
    EXPECT_EQ(association.FindDataSet(ZIndexMeasurement::kIndexDataSetId), nullptr);

    ZData::ZUnitChangedEventArgs unit;
    index->RaiseBaseUnitChanged(unit);
    index.reset();
    EXPECT_EQ(owner.calls, (QStringList{QStringLiteral("unit"), QStringLiteral("source deleted")}));
}

TEST_F(DataAssociationTest, ASourceThatGoesWithoutAWordIsLetGo)
{
    RecordingContainer owner;
    ZDataAssociation association(&owner);
    {
        PlainMeasurement source;
        source.SetIndependentVariableType(6);
        AddExplicitSet(source, QUuid::createUuid(), 1, {1, 2});
        association.Attach(&source);
        ASSERT_EQ(association.GetSource(), &source);
    }
    // The source raised nothing as it went; the association must not reach for it.
    EXPECT_EQ(association.GetSource(), nullptr);
    EXPECT_EQ(association.GetMeasurement(), nullptr);
    EXPECT_EQ(association.FindDataSet(QUuid::createUuid()), nullptr);
    association.SetTrackedDataSet(QUuid::createUuid());
    association.Detach();
    EXPECT_TRUE(association.GetSourceId().isNull());
}
