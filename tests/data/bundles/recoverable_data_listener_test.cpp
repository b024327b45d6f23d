// The listener that waits for the undo of an input's loss, with an owner that records its calls.
#include "data/bundles/recoverable_data_listener.h"

#include "data/repository/data_set.h"
#include "tests/data/bundles/chain_fixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

class RecordingListenerOwner : public IRecoverableDataListenerOwner {
public:
    void OnDataSetUndeleted(ZRecoverableDataListener&, ZData::ZDataSetUndeletedEventArgs&) override
    {
        calls << QStringLiteral("set undeleted");
    }
    void OnDataSetDeletedFinally(ZRecoverableDataListener&,
                                 ZData::ZDataSetDeletedEventArgs&) override
    {
        calls << QStringLiteral("set gone");
    }
    void OnDataSourceUndeleted(ZRecoverableDataListener&,
                               ZData::ZDataSourceUndeletedEventArgs&) override
    {
        calls << QStringLiteral("source undeleted");
    }
    void OnDataSourceDeletedFinally(ZRecoverableDataListener&,
                                    ZData::ZDataSourceDeletedEventArgs&) override
    {
        calls << QStringLiteral("source gone");
    }
    void OnDataSourceTypeChanged(ZRecoverableDataListener&,
                                 ZData::ZDataSourceTypeChangingArgs&) override
    {
        calls << QStringLiteral("type changed");
    }
    void OnSourceUnitChanged(ZRecoverableDataListener&, ZData::ZUnitChangedEventArgs&) override
    {
        calls << QStringLiteral("unit changed");
    }
    void RemoveListener(ZRecoverableDataListener&) override { calls << QStringLiteral("remove"); }

    QStringList calls;
};

std::unique_ptr<QDomDocument> SavedState()
{
    auto document = std::make_unique<QDomDocument>();
    QDomElement element = document->createElement(QStringLiteral("BundleInputSaveState"));
    element.setAttribute(QStringLiteral("BundleIndex"), 0);
    document->appendChild(element);
    return document;
}

void RaiseUnitChange(ZDataSource& source, qint32 flag)
{
    ZData::ZUnitChangedEventArgs args;
    args.oldUnit = 512;
    args.newUnit = 513;
    args.conversionFlag = flag;
    source.RaiseBaseUnitChanged(args);
}

void RaiseDeletion(ZDataSource& source, bool undoable)
{
    ZData::ZDataSourceDeletedEventArgs args;
    args.undoable = undoable;
    source.RaiseDataSourceDeleted(args);
}

} // namespace

class RecoverableListenerTest : public ChainTest::ChainFixture {
protected:
    RecordingListenerOwner owner;
};

TEST_F(RecoverableListenerTest, AWatchedSetIsAwaitedByItsIdOnly)
{
    ZDataSet* set = AddFilledSet({1, 2}, 1);
    ZDataSet* other = AddFilledSet({3}, 1);
    ZRecoverableDataListener listener(&owner, 0);
    listener.WatchDataSet(&measurement, set->GetDataSetID(), SavedState());
    EXPECT_EQ(listener.GetSavedState().attribute(QStringLiteral("BundleIndex")),
              QStringLiteral("0"));
    ZDataToken token;
    listener.GetToken(token, -1);
    EXPECT_EQ(token.EUID(), measurement.GetEUID());
    EXPECT_EQ(token.DataSetID(), set->GetDataSetID());

    const QUuid otherId = other->GetDataSetID();
    measurement.DeleteDataSet(otherId, true);
    measurement.UndeleteDataSet(otherId);
    measurement.DeleteDataSet(otherId, false);
    EXPECT_TRUE(owner.calls.isEmpty()) << "another set of the measurement";

    const QUuid id = set->GetDataSetID();
    measurement.DeleteDataSet(id, true);
    measurement.UndeleteDataSet(id);
    measurement.DeleteDataSet(id, false);
    EXPECT_EQ(owner.calls, (QStringList{"set undeleted", "set gone"}));
}

TEST_F(RecoverableListenerTest, OnlyTheNewestUnitListenerHearsTheUndoAndAFinalDeletionEndsAll)
{
    ZRecoverableDataListener older(&owner, 0);
    ZRecoverableDataListener newer(&owner, 0);
    older.WatchUnit(&measurement, 512);
    newer.WatchUnit(&measurement, 513);
    older.Suspend();

    RaiseUnitChange(measurement, 0);
    EXPECT_TRUE(owner.calls.isEmpty()) << "unflagged changes are not undos";
    RaiseUnitChange(measurement, 1);
    EXPECT_EQ(owner.calls, (QStringList{"unit changed"}));

    owner.calls.clear();
    older.Resume();
    RaiseDeletion(measurement, true);
    EXPECT_TRUE(owner.calls.isEmpty());
    RaiseDeletion(measurement, false);
    EXPECT_EQ(owner.calls, (QStringList{"remove", "remove"}));
}

// Watching nothing after watching a source lets go of that source: the listener then never
// touches a source it no longer follows.
TEST_F(RecoverableListenerTest, WatchingNothingLetsGoOfTheSourceWatchedBefore)
{
    auto source = std::make_unique<TestSupport::PlainMeasurement>();
    ZRecoverableDataListener listener(&owner, 0);
    listener.WatchDataSource(source.get(), QUuid(), SavedState());
    listener.WatchTypeChange(nullptr, SavedState());

    EXPECT_EQ(listener.GetKind(), ZRecoverableDataListener::SourceTypeChange);
    EXPECT_EQ(listener.GetSource(), nullptr);
    EXPECT_TRUE(listener.GetSavedState().isNull());
    RaiseDeletion(*source, false);
    source.reset();
    EXPECT_TRUE(owner.calls.isEmpty());
}
