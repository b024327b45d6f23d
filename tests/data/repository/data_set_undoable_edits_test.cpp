// Data set transactions: recoverable deletions and their undo (also an undo that fails),
// exclusion records and their undo, value offsets, and records carried over a recalculation.
#include "data/repository/computed_storages.h"
#include "data/repository/data_set.h"

#include "foundation/text_value.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace DataSetTest;

// Exercises transactions of a data set: each test builds a small set from hand-written columns,
// changes it, then undoes the change by the id that came back. Two things are checked in most
// tests, the values left in the set and the records left in its transaction list. Recorders on
// DataChanged add a third, the index ranges announced and their order. RefusingStorage stands in
// for a column where a failure or an odd storage type is needed. The last tests move the records
// out into a holder and put them back on recalculated values.
class DataSetTransactionTest : public DataSetFixture {};

// Undo works from the newest record backwards, because the index kept in a record fits the set as
// it was just after that deletion. Deleting index 1 leaves 10 12 13 14, and deleting 2 to 3 then
// leaves 10 12. Putting 13 and 14 back at 2 has to come first, then 11 at 1.
TEST_F(DataSetTransactionTest, ARecoverableDeletionComesBackOnceByItsId)
{
    auto set = MakeSet({0, 1, 2, 3, 4}, {10, 11, 12, 13, 14});
    ChangeRecorder changes(Read(*set).DataChanged);
    QUuid first;
    ASSERT_EQ(set->DeleteRange(first, 1, 1, true), ZData::NoError);
    EXPECT_FALSE(first.isNull());
    QUuid second;
    ASSERT_EQ(set->DeleteRange(second, 2, 3, true), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{10, 12}));
    EXPECT_TRUE(set->HasDeletionTransaction());
    EXPECT_TRUE(set->GetDataHasBeenDeleted());

    EXPECT_EQ(set->RecoverDeletion(first), ZData::TransactionIDNotFound); // not the newest
    ASSERT_EQ(set->RecoverDeletion(second), ZData::NoError);
    EXPECT_EQ(set->RecoverDeletion(second), ZData::TransactionIDNotFound);
    EXPECT_EQ(Ys(*set), (Numbers{10, 12, 13, 14}));
    ASSERT_EQ(set->RecoverDeletion(first), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{10, 11, 12, 13, 14}));
    EXPECT_EQ(Xs(*set), (Numbers{0, 1, 2, 3, 4}));
    // The refused undo calls raise nothing, so the four entries are the two deletions and their
    // undos in mirrored order.
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{1, 1, ZData::Deleted},
                                                   {2, 3, ZData::Deleted},
                                                   {2, 3, ZData::Inserted},
                                                   {1, 1, ZData::Inserted}}));
    EXPECT_FALSE(set->HasTransactions());
    // This flag stays set after every deletion is undone, so it tells that something was once
    // deleted, not that something is missing now.
    EXPECT_TRUE(set->GetDataHasBeenDeleted());
}

// The deleted block has to hold the stored numbers, without the offset. If it held 0.201, the
// offset would be added a second time on reading and give 0.202.
TEST_F(DataSetTransactionTest, DeletedValuesComeBackAsStoredWhateverTheOffset)
{
    auto set = MakeSet({0, 1, 2}, {0.1, 0.2, 0.3});
    ASSERT_EQ(set->SetDependentOffset(1e-3, true), ZData::NoError);
    QUuid id;
    ASSERT_EQ(set->DeleteRange(id, 0, 1, true), ZData::NoError);
    ASSERT_EQ(set->RecoverDeletion(id), ZData::NoError);
    ZDataValue v;
    ASSERT_EQ(set->GetValue(1, v), ZData::NoError);
    // The comparison is exact on purpose: adding the offset to the block and subtracting it again
    // could change the last bits.
    EXPECT_EQ(v.ToDouble(), 0.2 + 1e-3);
}

// An undo writes two columns, so a failure in the second must leave both as they were before the
// call, or x and y would differ in length. The record must survive too, as it holds the sole copy
// of the deleted points.
TEST_F(DataSetTransactionTest, AFailedUndoKeepsTheDeletedBlock)
{
    auto refusing = std::make_unique<RefusingStorage>(NumberStorage({10, 11, 12, 13}));
    // The set takes ownership of the storage on the move below, so this plain pointer is kept to
    // switch the refusal on and off later. It is valid while the set holds that storage.
    RefusingStorage* dependent = refusing.get();
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage({0, 1, 2, 3}),
                 std::move(refusing), &m_owner);
    QUuid id;
    ASSERT_EQ(set.DeleteRange(id, 1, 2, true), ZData::NoError);
    // Connected after the deletion, so the count of 0 below speaks for the failed undo alone.
    ChangeRecorder changes(Read(set).DataChanged);

    dependent->Refuse(RefusingStorage::Insert, ZData::FileSystemError);
    TestSupport::LogCapture log;
    EXPECT_EQ(set.RecoverDeletion(id), ZData::FileSystemError);
    EXPECT_TRUE(log.Has(QStringLiteral(
        "ZDataSet: Error recovering deleted data block, error = FileSystemError(9)")));
    // The independent values restored first were taken back; the block waits for another try.
    EXPECT_EQ(Ys(set), (Numbers{10, 13}));
    EXPECT_EQ(Xs(set), (Numbers{0, 3}));
    EXPECT_EQ(changes.Count(), 0);
    ASSERT_TRUE(set.HasDeletionTransaction());
    EXPECT_EQ(set.GetLastTransaction()->id, id);

    // With the refusal lifted the same id works, and the single event shows that the failed try
    // announced nothing.
    dependent->Refuse(RefusingStorage::None, ZData::NoError);
    ASSERT_EQ(set.RecoverDeletion(id), ZData::NoError);
    EXPECT_EQ(Ys(set), (Numbers{10, 11, 12, 13}));
    EXPECT_EQ(Xs(set), (Numbers{0, 1, 2, 3}));
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{1, 2, ZData::Inserted}}));
}

// A block can go back into the last segment only. The deletion leaves 11 12 in the first segment,
// and adding 15 16 makes that an earlier one, so the undo gives InvalidIndex and the record stays
// in place.
TEST_F(DataSetTransactionTest, AnUndoIntoAnEarlierSegmentIsRefusedAndKept)
{
    auto set = MakeSet({0, 1, 2}, {10, 11, 12});
    QUuid id;
    ASSERT_EQ(set->DeleteRange(id, 0, 0, true), ZData::NoError);
    AddSegment(*set, {5, 6}, {15, 16});
    EXPECT_EQ(set->RecoverDeletion(id), ZData::InvalidIndex);
    EXPECT_TRUE(set->HasDeletionTransaction());
    EXPECT_EQ(Ys(*set), (Numbers{11, 12, 15, 16}));
}

// A grid holds a start, a step and a count, so it cannot express a gap. Removing 1.0 and 1.5 from
// 0 to 2.5 leaves 0, 0.5, 2.0, 2.5, which needs a column of plain values. The undo must bring back
// the grid itself, not just equal numbers in a plain column.
TEST_F(DataSetTransactionTest, AGridDeletedInsideIsKeptWholeAndReturned)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(0, 0.5, 6),
                 NumberStorage({1, 2, 3, 4, 5, 6}), nullptr);
    QUuid id;
    ASSERT_EQ(set.DeleteRange(id, 2, 3, true), ZData::NoError);
    EXPECT_EQ(set.GetSegment(0)->GetIndependentStorage()->GetStorageType(), kDataStorage);
    EXPECT_EQ(Xs(set), (Numbers{0, 0.5, 2.0, 2.5}));
    ASSERT_EQ(set.RecoverDeletion(id), ZData::NoError);
    EXPECT_EQ(set.GetSegment(0)->GetIndependentStorage()->GetStorageType(), kIntervalStorage);
    EXPECT_EQ(Xs(set), (Numbers{0, 0.5, 1.0, 1.5, 2.0, 2.5}));
    EXPECT_EQ(Ys(set), (Numbers{1, 2, 3, 4, 5, 6}));
}

// An index column yields the position as its value, so there are no numbers to keep for it, just a
// count. After the deletion the count is 2, and the undo has to end at 4.
TEST_F(DataSetTransactionTest, AnIndexColumnComesBackToItsOwnCount)
{
    auto index = std::make_unique<ZIndexCache>();
    index->SetCount(4);
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage({0, 1, 2, 3}),
                 std::move(index), nullptr);
    QUuid id;
    ASSERT_EQ(set.DeleteRange(id, 1, 2, true), ZData::NoError);
    EXPECT_EQ(set.GetCount(), 2u);
    ASSERT_EQ(set.RecoverDeletion(id), ZData::NoError);
    EXPECT_EQ(Ys(set), (Numbers{0, 1, 2, 3}));
    EXPECT_EQ(Xs(set), (Numbers{0, 1, 2, 3}));
    // The storage is asked directly, since a wrong count in one column need not show in the values
    // read through the set.
    EXPECT_EQ(set.GetSegment(0)->GetDependentStorage()->GetCount(), 4u);
}

// The grid starts with 5 points over 4 values and one empty value. Deleting index 1 leaves 1 3 4,
// and the undo gives 4 values.
TEST_F(DataSetTransactionTest, AGridComesBackInStepWithTheValuesThatDid)
{
    // The deletion also drops the trailing empty value, which its undo does not bring back.
    auto values = NumberStorage({1, 2, 3, 4});
    values->AppendValue(ZDataValue());
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(0, 1, 5),
                 std::move(values), nullptr);
    QUuid id;
    ASSERT_EQ(set.DeleteRange(id, 1, 1, true), ZData::NoError);
    EXPECT_EQ(Ys(set), (Numbers{1, 3, 4}));
    ASSERT_EQ(set.RecoverDeletion(id), ZData::NoError);
    EXPECT_EQ(Ys(set), (Numbers{1, 2, 3, 4}));
    EXPECT_EQ(Xs(set), (Numbers{0, 1, 2, 3}));
    // Returning the grid with its old count of 5 would leave an x without a y, so it is cut to the
    // 4 values that came back.
    EXPECT_EQ(set.GetSegment(0)->GetIndependentStorage()->GetCount(), 4u);
}

// Text goes through the same deletion and undo as numbers. The set is built with data type 2 here,
// where the numeric sets use 1, and is read with GetValueText.
TEST_F(DataSetTransactionTest, TextBlocksComeBackToo)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 2, NumberStorage({0, 1, 2}),
                 TextStorage({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                 nullptr);
    QUuid id;
    ASSERT_EQ(set.DeleteRange(id, 0, 1, true), ZData::NoError);
    ASSERT_EQ(set.RecoverDeletion(id), ZData::NoError);
    ZTextValue t;
    ASSERT_EQ(set.GetValueText(1, t), ZData::NoError);
    EXPECT_EQ(t.text, QStringLiteral("b"));
}

// A deletion that crosses a segment border succeeds but cannot be undone, even though a
// recoverable one was asked for. The caller sees this from the id, which keeps the value it was
// passed in with, so a NoError result alone does not promise an undo.
TEST_F(DataSetTransactionTest, ADeletionOverTwoSegmentsRecordsNothing)
{
    auto set = MakeSet({0, 1, 2}, {10, 11, 12});
    AddSegment(*set, {3, 4}, {13, 14});
    ChangeRecorder changes(Read(*set).DataChanged);
    const QUuid passed = QUuid::createUuid();
    QUuid id = passed;
    ASSERT_EQ(set->DeleteRange(id, 1, 3, true), ZData::NoError);
    EXPECT_EQ(id, passed);
    EXPECT_FALSE(set->HasTransactions());
    EXPECT_EQ(Ys(*set), (Numbers{10, 14}));
    // Each segment keeps one point, 10 and 14, so the second segment now begins at 1 instead of 3.
    EXPECT_EQ(Begins(*set), (std::vector<qint32>{0, 1}));
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{1, 3, ZData::Deleted}}));

    // The set has two points left. Reversed bounds, a range past the end and NoIndex as the end
    // are all refused; NoIndex does not mean "up to the last point" here.
    EXPECT_EQ(set->DeleteRange(id, 2, 1, true), ZData::InvalidIndex);
    EXPECT_EQ(set->DeleteRange(id, 5, 6, true), ZData::InvalidIndex);
    EXPECT_EQ(set->DeleteRange(id, 0, ZData::NoIndex, true), ZData::InvalidIndex);
}

// When a column cannot be copied into the record, the deletion must stop before it removes
// anything. Otherwise the points would be gone with no way back.
TEST_F(DataSetTransactionTest, AColumnThatCannotBeKeptStopsTheDeletion)
{
    auto refusing = std::make_unique<RefusingStorage>(NumberStorage({0, 1, 2}));
    // The wrapped values are ordinary numbers; it is the reported type that makes the set refuse
    // to keep them.
    refusing->ReportType(kReferenceStorage);
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, std::move(refusing),
                 NumberStorage({10, 11, 12}), nullptr);
    ChangeRecorder changes(Read(set).DataChanged);
    TestSupport::LogCapture log;
    QUuid id;
    EXPECT_EQ(set.DeleteRange(id, 0, 1, true), ZData::InvalidOperation);
    EXPECT_TRUE(log.Has(
        QStringLiteral("ZDataSet: Error deleting data block, error = InvalidOperation(10).")));
    EXPECT_EQ(Ys(set), (Numbers{10, 11, 12}));
    EXPECT_FALSE(set.HasTransactions());
    EXPECT_EQ(changes.Count(), 0);
}

// An exclusion record lists the runs of points whose state really changed, not the range that was
// asked for. That is why undoing an IncludeRange over 0 to 4 excludes 1 and 2 again and leaves 0,
// 3 and 4 included.
TEST_F(DataSetTransactionTest, ExclusionIsRecordedAndUndone)
{
    auto set = MakeSet({0, 1, 2, 3, 4}, {10, 11, 12, 13, 14});
    ChangeRecorder changes(Read(*set).DataChanged);
    QUuid first;
    ASSERT_EQ(set->ExcludeRange(first, 1, 2), ZData::NoError);
    EXPECT_TRUE(set->HasExcludedPoints());
    EXPECT_TRUE(set->AnyExcluded(0, 1));
    EXPECT_FALSE(set->AnyExcluded(3, 4));
    ZDataValue v;
    set->GetValue(2, v);
    EXPECT_TRUE(v.header & ZDataValue::ExcludedFlag);

    // Over points that are all excluded: a record without runs, whose undo changes nothing.
    QUuid again;
    ASSERT_EQ(set->ExcludeRange(again, 1, 2), ZData::NoError);
    ASSERT_NE(set->GetLastTransaction(), nullptr);
    EXPECT_TRUE(set->GetLastTransaction()->exclusion->isEmpty());
    // The result is the same as for an unknown id, yet the empty record does not block older ones:
    // the first exclusion can still be undone further down.
    EXPECT_EQ(set->RecoverExclusion(again), ZData::TransactionIDNotFound);
    EXPECT_TRUE(set->AnyExcluded(1, 2));

    QUuid included;
    ASSERT_EQ(set->IncludeRange(included, 0, 4), ZData::NoError);
    EXPECT_FALSE(set->HasExcludedPoints());
    ASSERT_EQ(set->RecoverExclusion(included), ZData::NoError);
    EXPECT_TRUE(set->AnyExcluded(1, 2));
    EXPECT_FALSE(set->AnyExcluded(0, 0));
    ASSERT_EQ(set->RecoverExclusion(first), ZData::NoError);
    EXPECT_FALSE(set->HasExcludedPoints());
    EXPECT_EQ(set->RecoverExclusion(first), ZData::TransactionIDNotFound);
    // In order: the exclusion, the repeated exclusion, the inclusion, its undo and the undo of the
    // first exclusion. The repeated exclusion is announced although it changed nothing, while the
    // undo of its empty record is not.
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{1, 2, ZData::Attribute_Exclusion},
                                                   {1, 2, ZData::Attribute_Exclusion},
                                                   {0, 4, ZData::Attribute_Exclusion},
                                                   {1, 2, ZData::Attribute_Exclusion},
                                                   {1, 2, ZData::Attribute_Exclusion}}));
}

// An offset is absolute, not added to the one before: setting 0.5 twice gives 10.5, not 11, and
// the second call leaves neither a record nor an event.
TEST_F(DataSetTransactionTest, OffsetsApplyToEverySegmentAndAreRecordedOnce)
{
    auto set = MakeSet({0, 1}, {10, 11}, &m_owner);
    AddSegment(*set, {2}, {12});
    ChangeRecorder changes(Read(*set).DataChanged);
    ASSERT_EQ(set->SetDependentOffset(0.5, false), ZData::NoError);
    ASSERT_EQ(set->SetDependentOffset(0.5, false), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{10.5, 11.5, 12.5}));
    EXPECT_EQ(set->GetTransactionCount(), 1);
    EXPECT_TRUE(set->HasOffsetTransaction());
    ASSERT_EQ(changes.Count(), 1);
    // One event spans both segments, from index 0 to 2.
    EXPECT_EQ(Ranges(changes)[0], (Range{0, 2, ZData::Modified}));
    EXPECT_TRUE(changes.Last().args.dependentOnly);
    EXPECT_FALSE(changes.Last().args.finishingRun);

    // Passing true applies the offset without recording it, so the transaction count stays at 1.
    ASSERT_EQ(set->SetIndependentOffset(-1.0, true), ZData::NoError);
    EXPECT_EQ(Xs(*set), (Numbers{-1, 0, 1}));
    EXPECT_FALSE(changes.Last().args.dependentOnly);
    EXPECT_EQ(set->GetTransactionCount(), 1);

    ZDataSet texts(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 2, NumberStorage({0}),
                   TextStorage({QStringLiteral("a")}), nullptr);
    EXPECT_EQ(texts.SetDependentOffset(1.0, false), ZData::InvalidOperation);
}

// A recalculation replaces all values, so the records are taken out first and applied to the new
// values afterwards, in their old order. The order matters: the exclusion at index 2 means the
// value 4 only once 1 and 2 are deleted.
TEST_F(DataSetTransactionTest, RecordsAreCarriedOverARecalculation)
{
    auto set = MakeSet({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
    QUuid id;
    ASSERT_EQ(set->DeleteRange(id, 1, 2, true), ZData::NoError); // 0 3 4 5
    ASSERT_EQ(set->ExcludeRange(id, 2, 2), ZData::NoError);      // 4 excluded
    ASSERT_EQ(set->SetDependentOffset(0.25, false), ZData::NoError);

    ZDataSetTransactionHolder holder;
    // The records move into the holder, leaving the set with none, so clearing and refilling it
    // cannot disturb them.
    ASSERT_TRUE(set->TakeTransactions(holder));
    EXPECT_FALSE(set->HasTransactions());
    ASSERT_EQ(holder.transactions.size(), 3u);
    // Deleted 2 at 1 needs index 1 + 2; the exclusion ends at 2, below that.
    EXPECT_EQ(holder.RequiredCount(), 4);

    // The recalculated values, then the records again.
    ASSERT_EQ(set->SetDependentOffset(0.0, true), ZData::NoError);
    set->DeleteAll();
    ASSERT_EQ(set->AppendValues(Values({0, 1, 2, 3, 4, 5}), Values({0, 10, 20, 30, 40, 50})),
              ZData::NoError);
    // The new values 0 10 20 30 40 50 lose indexes 1 and 2, then 40 at index 2 is excluded, then
    // 0.25 is added. The old offset was reset above without a record, which is why the count comes
    // out at 3 again.
    ASSERT_TRUE(set->ReapplyTransactions(holder));
    EXPECT_TRUE(holder.transactions.empty());
    EXPECT_EQ(set->GetTransactionCount(), 3);
    EXPECT_EQ(Ys(*set), (Numbers{0.25, 30.25, 40.25, 50.25}));
    EXPECT_TRUE(set->AnyExcluded(2, 2));
    EXPECT_FALSE(set->AnyExcluded(0, 1));
}

// The furthest record decides, not the sum. A deletion needs its index plus its count plus one, so
// {5, 1} gives 7 and {2, 3} gives 6, and both together still give 7. In the last case the deletion
// alone would need 3, and the exclusion reaching 12 raises that to 14.
TEST_F(DataSetTransactionTest, TheRequiredCountFollowsTheRecords)
{
    struct Case {
        const char* name;
        std::vector<std::pair<quint32, quint32>> deletions; // index, count
        std::vector<ZExclusionRecoveryRecord> exclusions;
        qint32 required;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, 0},
        {"one deletion", {{5, 1}}, {}, 7},
        {"two deletions", {{5, 1}, {2, 3}}, {}, 7},
        {"exclusion past them", {{1, 1}}, {{1, 10, 12}}, 14},
    };
    for (const Case& c : cases) {
        ZDataSetTransactionHolder holder;
        for (const auto& d : c.deletions) {
            auto t = std::make_unique<ZDataSetTransaction>();
            t->deletion = std::make_unique<ZDeletionTransaction>();
            t->deletion->restoreIndex = d.first;
            t->deletion->restoreCount = d.second;
            holder.transactions.push_back(std::move(t));
        }
        if (!c.exclusions.empty()) {
            auto t = std::make_unique<ZDataSetTransaction>();
            // The type is set here because the deletion records above rely on the default one.
            t->type = ZDataSetTransaction::Exclusion;
            t->exclusion = std::make_unique<QVector<ZExclusionRecoveryRecord>>(
                QVector<ZExclusionRecoveryRecord>(c.exclusions.begin(), c.exclusions.end()));
            holder.transactions.push_back(std::move(t));
        }
        EXPECT_EQ(holder.RequiredCount(), c.required) << c.name;
    }
}

} // namespace
