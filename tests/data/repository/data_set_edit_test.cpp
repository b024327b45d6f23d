// Data set edits: appends with the time offset, inserts that pad, replacements, block writes
// over segments, clearing in chunks, read-only refusals, storage failures reported to the
// owner, generated sets with the end limit, copies of a segment's part and the start trim.
#include "data/repository/computed_storages.h"
#include "data/repository/data_set.h"

#include "data/repository/data_measurement_face.h"
#include "foundation/text_value.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/data/stub_measurement_face.h"
#include "tests/support/event_recorder.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace DataSetTest;

// Most tests record what `DataChanged` raises next to the values read back, so an edit that stores
// the right numbers but announces the wrong rows still fails. `Range` holds the first and last
// row, both inclusive, and the kind of change.
class DataSetEditTest : public DataSetFixture {
protected:
    // A time set over evenly spaced time columns, as generated measurements make them.
    std::unique_ptr<ZDataSet> TimeSet(quint32 points, IDataSetContainer* owner)
    {
        // The fourth argument makes the set read-only. Both columns get the same grid, so y equals
        // x in each row: three points give 0, 0.5 and 1.0 in both. Tests can therefore check
        // either column after the run grows or shrinks.
        return std::make_unique<ZDataSet>(QUuid::createUuid(), 1, ZDataSet::kNoGroup, true, 1,
                                          GridStorage(0, 0.5, points), GridStorage(0, 0.5, points),
                                          owner);
    }
};

TEST_F(DataSetEditTest, AppendsShiftByTheTimeOffsetAndInsertsDoNot)
{
    // With offset -2.5 the appended 10, 11 and 12 are stored as 7.5, 8.5 and 9.5, while the
    // inserted 10.0 keeps its value in row 1. The x values thus end up out of order, and the set
    // accepts that.
    auto set = MakeSet({}, {}, &m_owner);
    set->SetTimeOffset(-2.5);
    m_owner.finishing = true;
    ChangeRecorder changes(Read(*set).DataChanged);
    ASSERT_EQ(set->AppendValue(ZDataValue(10.0), ZDataValue(1.0)), ZData::NoError);
    ASSERT_EQ(set->AppendValues(Values({11, 12}), Values({2, 3})), ZData::NoError);
    ASSERT_EQ(set->InsertValue(1, ZDataValue(10.0), ZDataValue(1.5)), ZData::NoError);
    EXPECT_EQ(Xs(*set), (Numbers{7.5, 10.0, 8.5, 9.5}));
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{
                  {0, 0, ZData::Appended}, {1, 2, ZData::Appended}, {1, 1, ZData::Inserted}}));
    // The flag mirrors `m_owner.finishing`, set above before the first edit; the announcement
    // takes it from the owner and not from the edit's arguments.
    EXPECT_TRUE(changes.Last().args.finishingRun);
    EXPECT_FALSE(changes.Last().args.collecting);
    ZDataValue t;
    // Reading a time takes the offset back out: the stored 7.5 minus -2.5 gives the 10.0 that was
    // appended.
    ASSERT_EQ(set->GetIndependentTime(0, t, false), ZData::NoError);
    EXPECT_EQ(t.ToDouble(), 10.0);

    // Text appends shift x just as number appends do, 13.0 to 10.5, and the text "4" reads back as
    // the number 4 because the dependent column holds numbers.
    ASSERT_EQ(set->AppendValueText(ZDataValue(13.0), ZTextValue(QStringLiteral("4"))),
              ZData::NoError);
    EXPECT_EQ(Xs(*set).back(), 10.5);
    EXPECT_EQ(Ys(*set).back(), 4.0);
}

TEST_F(DataSetEditTest, InsertsPastTheEndPadAndAreAppends)
{
    auto set = MakeSet({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4});
    ChangeRecorder changes(Read(*set).DataChanged);
    // The set has five rows, so inserting at 7 first fills rows 5 and 6 with empty points. Only
    // row 7 is announced; a listener has to take the padding from the jump in the index.
    ASSERT_EQ(set->InsertValue(7, ZDataValue(7.0), ZDataValue(70.0)), ZData::NoError);
    ASSERT_EQ(set->InsertValue(2, ZDataValue(1.5), ZDataValue(15.0)), ZData::NoError);
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{{7, 7, ZData::Appended}, {2, 2, ZData::Inserted}}));
    EXPECT_EQ(Ys(*set), (Numbers{0, 1, 15, 2, 3, 4, std::nullopt, std::nullopt, 70}));

    // A block insert inside the set is announced as `Modified`, unlike the single insert above,
    // which says `Inserted`. Past the end it pads and reports `Appended` like the single one:
    // index 20 leaves 21 rows.
    ASSERT_EQ(set->InsertValues(1, Values({0.5, 0.6}), Values({5, 6})), ZData::NoError);
    EXPECT_EQ(Ranges(changes).back(), (Range{1, 2, ZData::Modified}));
    ASSERT_EQ(set->InsertValues(20, Values({20}), Values({200})), ZData::NoError);
    EXPECT_EQ(Ranges(changes).back(), (Range{20, 20, ZData::Appended}));
    EXPECT_EQ(set->GetCount(), 21u);
}

TEST_F(DataSetEditTest, SetValueReplacesOrInsertsAndAnnouncesOnlyChanges)
{
    auto set = MakeSet({0, 1, 2}, {10, 11, 12});
    ChangeRecorder changes(Read(*set).DataChanged);
    // The second call writes the values already stored and must succeed without an announcement.
    // The third goes to index 3 of a three-row set, one past the end, and so becomes an append.
    ASSERT_EQ(set->SetValue(1, ZDataValue(1.0), ZDataValue(21.0)), ZData::NoError);
    ASSERT_EQ(set->SetValue(1, ZDataValue(1.0), ZDataValue(21.0)), ZData::NoError);
    ASSERT_EQ(set->SetValue(3, ZDataValue(3.0), ZDataValue(13.0)), ZData::NoError);
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{{1, 1, ZData::Modified}, {3, 3, ZData::Appended}}));
    // `SetValueAt` never pads here: index 9 in a set of four rows is refused, and the rows checked
    // below show that nothing was added.
    EXPECT_EQ(set->SetValueAt(9, ZDataValue(9.0), ZDataValue(9.0)), ZData::InvalidIndex);

    // The row is found by its x. 2.0 exists, so its y changes from 12 to 22; 2.5 matches no row,
    // so a new point goes between 2 and 3, which keeps the x values ascending.
    ASSERT_EQ(set->SetValueByIndependent(ZDataValue(2.0), ZDataValue(22.0)), ZData::NoError);
    ASSERT_EQ(set->SetValueByIndependent(ZDataValue(2.5), ZDataValue(25.0)), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{10, 21, 22, 25, 13}));
    EXPECT_EQ(Xs(*set), (Numbers{0, 1, 2, 2.5, 3}));
}

TEST_F(DataSetEditTest, ReadOnlySetsRefuseTheEditsThatCheck)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, true, 1, NumberStorage({0, 1}),
                 NumberStorage({5, 6}), &m_owner);
    // The calls go through the editing interface, the way outside callers reach a set. The refusal
    // has to hold there, whatever further arguments the class's own overloads take.
    ZData::IDataEdit& edit = set;
    const ZDataValue x(2.0), y(3.0);
    const ZTextValue text(QStringLiteral("t"));
    // Each edit carries its name so that a failure in the loop tells which one got through. An
    // edit added to the interface that checks for read-only sets needs its own row here, since
    // nothing else would notice it.
    const std::vector<std::pair<const char*, std::function<quint32()>>> edits = {
        {"SetValueText", [&] { return edit.SetValueText(0, x, text); }},
        {"SetValue", [&] { return edit.SetValue(0, x, y); }},
        {"SetValueByIndependent", [&] { return edit.SetValueByIndependent(x, y); }},
        {"AppendValueText", [&] { return edit.AppendValueText(x, text); }},
        {"AppendValue", [&] { return edit.AppendValue(x, y); }},
        {"AppendValues", [&] { return edit.AppendValues({x}, {y}); }},
        {"InsertValueText", [&] { return edit.InsertValueText(0, x, text); }},
        {"InsertValue", [&] { return edit.InsertValue(0, x, y); }},
        {"InsertValues", [&] { return edit.InsertValues(0, {x}, {y}); }},
        {"SetValueTextAt", [&] { return edit.SetValueTextAt(0, x, text); }},
        {"SetValueAt", [&] { return edit.SetValueAt(0, x, y); }},
        {"SetValuesAt", [&] { return edit.SetValuesAt(0, {x}, {y}); }},
        {"SetDependentValuesAt", [&] { return edit.SetDependentValuesAt(0, {y}); }},
        {"ClearValue", [&] { return edit.ClearValue(0); }},
        {"ClearValues", [&] { return edit.ClearValues(0, 1); }},
        {"DeleteAt", [&] { return edit.DeleteAt(0); }},
    };
    ChangeRecorder changes(Read(set).DataChanged);
    for (const auto& e : edits)
        EXPECT_EQ(e.second(), ZData::DataIsReadOnly) << e.first;
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(Ys(set), (Numbers{5, 6}));

    // Measurements write their own read-only sets.
    EXPECT_EQ(set.AppendValue(x, y, true), ZData::NoError);
    QUuid id;
    EXPECT_EQ(edit.DeleteRange(id, 0, 0, false), ZData::NoError);
    EXPECT_EQ(Ys(set), (Numbers{6, 3}));
}

TEST_F(DataSetEditTest, StorageThatCannotGrowIsReportedToTheOwnerOnce)
{
    auto refusing = std::make_unique<RefusingStorage>(NumberStorage({1, 2}));
    // The set takes ownership of the storage below, so this plain pointer is the only way left to
    // change which operation it refuses. It must not be used after the set is gone.
    RefusingStorage* dependent = refusing.get();
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage({0, 1}),
                 std::move(refusing), &m_owner);
    ChangeRecorder changes(Read(set).DataChanged);
    struct Case {
        quint32 code;
        int requests;
    };
    // `requests` is how many deferred requests the owner should get for one failed edit. A file
    // error or a full buffer asks the owner to act once; an invalid operation is only returned to
    // the caller.
    const Case cases[] = {{ZData::FileSystemError, 1},
                          {ZData::StorageBufferOverflow, 1},
                          {ZData::InvalidOperation, 0}};
    for (const Case& c : cases) {
        // The counter starts from zero before the append and again before the insert, so each edit
        // is shown to report once by itself and not just once for the pair.
        m_owner.deferredRequests = 0;
        dependent->Refuse(RefusingStorage::Append, c.code);
        EXPECT_EQ(set.AppendValue(ZDataValue(2.0), ZDataValue(3.0)), c.code);
        EXPECT_EQ(m_owner.deferredRequests, c.requests) << c.code;
        dependent->Refuse(RefusingStorage::Insert, c.code);
        m_owner.deferredRequests = 0;
        EXPECT_EQ(set.InsertValue(0, ZDataValue(-1.0), ZDataValue(3.0)), c.code);
        EXPECT_EQ(m_owner.deferredRequests, c.requests) << c.code;
    }
    // Only the dependent column refuses, yet x must still read 0, 1 as well. If an x written
    // before the refusal stayed behind, the two columns would differ in length and later points
    // would be paired wrongly.
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(Ys(set), (Numbers{1, 2}));
    EXPECT_EQ(Xs(set), (Numbers{0, 1}));
}

TEST_F(DataSetEditTest, BlockWritesFollowTheSegmentsAndMayTruncate)
{
    auto set = MakeSet({0, 1, 2}, {0, 1, 2});
    AddSegment(*set, {3, 4, 5}, {3, 4, 5});
    ChangeRecorder changes(Read(*set).DataChanged);
    // The write starts in the last row of the first segment and runs on into the second: row 2
    // takes 20, rows 3 and 4 take 30 and 40. The segments must still begin at 0 and 3.
    ASSERT_EQ(set->SetValuesAt(2, Values({2, 3, 4}), Values({20, 30, 40})), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{0, 1, 20, 30, 40, 5}));
    EXPECT_EQ(Begins(*set), (std::vector<qint32>{0, 3}));
    ASSERT_EQ(set->SetDependentValuesAt(0, Values({-1, -2})), ZData::NoError);
    EXPECT_TRUE(changes.Last().args.dependentOnly);
    // This call writes row 1 and drops everything after it, so six rows become two. It is
    // announced as one `Modified` range from 1 to 5, which reaches to the old end, and not as a
    // separate deletion.
    ASSERT_EQ(set->SetValuesAt(1, Values({1}), Values({11}), true, false), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{-1, 11}));
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{
                  {2, 4, ZData::Modified}, {0, 1, ZData::Modified}, {1, 5, ZData::Modified}}));
    // One y without an x is refused even with truncation asked for; the values checked below show
    // that the set was left as it was.
    EXPECT_EQ(set->SetValuesAt(0, {}, Values({1}), true, false), ZData::InvalidOperation);
    // Index 4 is past the end of the two remaining rows, so rows 2 and 3 are filled with empty
    // points and only the written rows 4 and 5 are announced.
    ASSERT_EQ(set->SetValuesAt(4, Values({4, 5}), Values({4, 5})), ZData::NoError);
    EXPECT_EQ(Ranges(changes).back(), (Range{4, 5, ZData::Appended}));
    EXPECT_EQ(Ys(*set), (Numbers{-1, 11, std::nullopt, std::nullopt, 4, 5}));
}

TEST_F(DataSetEditTest, TruncatingHundredsOfMillionsOfComputedPointsCopiesNone)
{
    // Index columns stand for any count without a file; the points a truncation deletes are
    // not copied aside for its undo (a copy of them would not even fit a vector).
    auto independent = std::make_unique<ZIndexCache>();
    independent->SetCount(200000000);
    auto dependent = std::make_unique<ZIndexCache>();
    dependent->SetCount(200000000);
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 0, std::move(independent),
                 std::move(dependent), nullptr);
    // Both columns have to shrink from 200000000 to 2 here, and the independent storage is counted
    // separately because the set's own count alone would not show a column left long.
    ASSERT_EQ(set.SetValuesAt(0, Values({0, 1}), Values({0, 1}), true, false), ZData::NoError);
    EXPECT_EQ(set.GetCount(), 2u);
    EXPECT_EQ(set.GetSegment(0)->GetIndependentStorage()->GetCount(), 2u);
}

TEST_F(DataSetEditTest, ClearingEmptiesPointsAndTrailingEmptyPointsGo)
{
    auto set = MakeSet({0, 1, 2, 3}, {10, 11, 12, 13});
    ChangeRecorder changes(Read(*set).DataChanged);
    // Clearing an inner row keeps the row and empties its y. Clearing the last row, 3, removes it,
    // and the trimming stops at row 2, which still holds 12; the empty row 1 before it stays.
    ASSERT_EQ(set->ClearValue(1), ZData::NoError);
    ASSERT_EQ(set->ClearValue(1), ZData::NoError); // already empty: nothing to announce
    ASSERT_EQ(set->ClearValue(3), ZData::NoError);
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{{1, 1, ZData::Modified}, {3, 3, ZData::Deleted}}));
    EXPECT_EQ(Ys(*set), (Numbers{10, std::nullopt, 12}));
    // Three rows are left. The refused ranges are one that ends before it starts, one that starts
    // past the end, and one whose end is `NoIndex`, which is not taken to mean "up to the last
    // row".
    EXPECT_EQ(set->ClearValues(2, 1), ZData::InvalidIndex);
    EXPECT_EQ(set->ClearValues(5, 9), ZData::InvalidIndex);
    EXPECT_EQ(set->ClearValues(0, ZData::NoIndex), ZData::InvalidIndex);
    ASSERT_EQ(set->ClearValues(0, 0), ZData::NoError);
    EXPECT_EQ(Ranges(changes).back(), (Range{0, 0, ZData::Modified}));
    EXPECT_FALSE(changes.Last().args.finishingRun);
}

TEST_F(DataSetEditTest, EveryEditKeepsBothColumnsOfASegmentInStep)
{
    // Storages drop an empty last value by themselves; the other column of the point must go
    // with it, or every later point pairs its y with an old x.
    const ZDataValue empty;
    const auto text = [](const char* t) { return ZTextValue(QString::fromLatin1(t)); };
    const struct Case {
        const char* name;
        bool texts;
        std::function<quint32(ZDataSet&)> edit;
        // The expected length of both columns. Only an empty y removes a trailing row; a row with
        // an empty x and a filled y stays, which is why the second case still expects 3.
        quint32 points; // after the edit
    } cases[] = {
        {"an emptied last y", false,
         [&](ZDataSet& set) { return set.SetValueAt(2, ZDataValue(2.0), empty); }, 2},
        {"an emptied last x", false,
         [&](ZDataSet& set) { return set.SetValueAt(2, empty, ZDataValue(30.0)); }, 3},
        {"an emptied last text", true,
         [&](ZDataSet& set) { return set.SetValueTextAt(2, ZDataValue(2.0), ZTextValue()); }, 2},
        {"an emptied inner y, then the last row deleted", false,
         [&](ZDataSet& set) {
             // Emptying the inner row removes nothing yet. Once row 2 is deleted, the empty row 1
             // becomes the last one and has to go too, so 1 point is left and not 2. An error from
             // the first step is passed on, so it cannot be hidden by the second.
             const quint32 code = set.SetValueAt(1, ZDataValue(1.0), empty);
             return code ? code : set.DeleteAt(2);
         },
         1},
        {"the same on a text column", true,
         [&](ZDataSet& set) {
             const quint32 code = set.SetValueTextAt(1, ZDataValue(1.0), ZTextValue());
             return code ? code : set.DeleteAt(2);
         },
         1},
        {"a block whose last y is empty", false,
         [&](ZDataSet& set) {
             // The x records and the y records are encoded separately and then joined, x first.
             // The second y record is the empty one, so row 2 disappears from both columns and 2
             // points remain.
             const QByteArray block = ValueRecords({1, 2}).toBase64() +
                                      (ValueRecord(1, 20) + ValueRecord(0, 0)).toBase64();
             return set.SetRawBlock(1, 2, true, block.constData());
         },
         2},
        {"block values whose last y is empty", false,
         [&](ZDataSet& set) {
             return set.SetValuesAt(1, Values({1, 2}), {ZDataValue(20.0), empty});
         },
         2},
        {"a deleted range", false,
         [&](ZDataSet& set) {
             // Row 0 is emptied first, so deleting rows 1 and 2 leaves nothing but an empty row,
             // which goes as well: the segment ends with no points at all.
             const quint32 code = set.SetValueAt(0, ZDataValue(0.0), empty);
             QUuid id;
             return code ? code : set.DeleteRange(id, 1, 2, false);
         },
         0},
    };
    // A lambda per case, so that a failed assertion ends only its own case.
    const auto check = [&](const Case& c) {
        std::unique_ptr<ZDataSet> set;
        if (c.texts) {
            set = std::make_unique<ZDataSet>(
                QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage({0, 1, 2}),
                TextStorage({QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")}),
                nullptr);
        } else {
            set = MakeSet({0, 1, 2}, {10, 20, 30});
        }
        ASSERT_EQ(c.edit(*set), ZData::NoError);
        const ZDataSegment& segment = *set->GetSegment(0);
        EXPECT_EQ(segment.GetDependentStorage()->GetCount(), c.points);
        EXPECT_EQ(segment.GetIndependentStorage()->GetCount(), c.points);

        // The next append exposes a column left too long. Had the first case kept its old x of 2,
        // the new y of 50 would sit in row 2 beside that 2 instead of beside 5.
        const quint32 code = c.texts ? set->AppendValueText(ZDataValue(5.0), text("50"))
                                     : set->AppendValue(ZDataValue(5.0), ZDataValue(50.0));
        ASSERT_EQ(code, ZData::NoError);
        ASSERT_EQ(set->GetCount(), c.points + 1);
        EXPECT_EQ(segment.GetIndependentStorage()->GetCount(), c.points + 1);
        ZDataValue x, y;
        ASSERT_EQ(set->GetIndependentValue(c.points, x), ZData::NoError);
        ASSERT_EQ(set->GetValue(c.points, y), ZData::NoError);
        EXPECT_EQ(x.ToDouble(), 5.0);
        EXPECT_EQ(y.ToDouble(), 50.0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

TEST_F(DataSetEditTest, ClearingALongPartWorksThroughEveryChunk)
{
    const int n = 250000;
    std::vector<double> xs(n), ys(n);
    // y is one more than the row number, so the first and last rows, the two that must survive,
    // hold 1 and 250000.
    for (int i = 0; i < n; ++i) {
        xs[size_t(i)] = i;
        ys[size_t(i)] = i + 1;
    }
    auto set = MakeSet(xs, ys);
    ChangeRecorder changes(Read(*set).DataChanged);
    // The end is inclusive, so rows 1 to 249998 are emptied. The last row keeps its value, so the
    // emptied rows are not trailing ones and the count must not change.
    ASSERT_EQ(set->ClearValues(1, n - 2), ZData::NoError);
    ASSERT_EQ(set->GetCount(), quint32(n));
    QVector<ZDataValue> values;
    // `count` goes in as the number of rows wanted and comes back as the number delivered, hence
    // the second check before the values are indexed.
    quint32 count = n;
    ASSERT_EQ(set->GetValues(0, count, values), ZData::NoError);
    ASSERT_EQ(count, quint32(n));
    EXPECT_EQ(values[0].ToDouble(), 1.0);
    EXPECT_EQ(values[n - 1].ToDouble(), double(n));
    int set_ = 0;
    for (int i = 1; i < n - 1; ++i)
        set_ += values[i].IsEmpty() ? 0 : 1;
    EXPECT_EQ(set_, 0);
    // However many chunks the clearing takes, listeners get a single announcement for the whole
    // range.
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{1, n - 2, ZData::Modified}}));
}

TEST_F(DataSetEditTest, DeletingInsideAGridMakesItExplicit)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(0, 0.5, 5),
                 NumberStorage({1, 2, 3, 4, 5}), nullptr);
    ChangeRecorder changes(Read(set).DataChanged);
    // Removing 1.0 leaves a step from 0.5 to 1.5 that a start and an interval cannot describe, so
    // the column has to switch to stored values before the row goes.
    ASSERT_EQ(set.DeleteAt(2), ZData::NoError);
    EXPECT_EQ(set.GetSegment(0)->GetIndependentStorage()->GetStorageType(), kDataStorage);
    EXPECT_EQ(Xs(set), (Numbers{0, 0.5, 1.5, 2.0}));
    EXPECT_EQ(Ys(set), (Numbers{1, 2, 4, 5}));
    ASSERT_EQ(set.DeleteAt(3), ZData::NoError);
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{{2, 2, ZData::Deleted}, {3, 3, ZData::Deleted}}));
    EXPECT_EQ(set.DeleteAt(3), ZData::InvalidIndex);
}

TEST_F(DataSetEditTest, SetLastValueGrowsAndShrinksWithinTheEndLimit)
{
    auto set = TimeSet(3, &m_owner); // 0, 0.5, 1.0
    ChangeRecorder changes(Read(*set).DataChanged);
    // With a step of 0.5, reaching 2.0 adds 1.5 and 2.0 as rows 3 and 4. Going back to 1.5 deletes
    // row 4, and asking for 1.5 again announces nothing.
    ASSERT_EQ(set->SetLastValue(ZDataValue(2.0), false, true), ZData::NoError);
    ASSERT_EQ(set->SetLastValue(ZDataValue(1.5), false, true), ZData::NoError);
    ASSERT_EQ(set->SetLastValue(ZDataValue(1.5), false, true), ZData::NoError);
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{{3, 4, ZData::Appended}, {4, 4, ZData::Deleted}}));
    // The set is read-only, and the last argument is what lets the calls above through; with
    // `false` the same call is refused.
    EXPECT_EQ(set->SetLastValue(ZDataValue(1.0), false, false), ZData::DataIsReadOnly);

    set->SetEndLimit(3.0);
    // 5.0 is beyond the limit, so the run stops at 3.0: rows 4 to 6 hold 2.0, 2.5 and 3.0. The
    // owner hears of the limit once, and asking for 6.0 at the limit does not tell it again.
    ASSERT_EQ(set->SetLastValue(ZDataValue(5.0), false, true), ZData::NoError);
    EXPECT_EQ(Ranges(changes).back(), (Range{4, 6, ZData::Appended}));
    EXPECT_EQ(Ys(*set).back(), 3.0);
    EXPECT_EQ(m_owner.endLimitCalls, 1);
    ASSERT_EQ(set->SetLastValue(ZDataValue(6.0), false, true), ZData::NoError);
    EXPECT_EQ(m_owner.endLimitCalls, 1);

    auto empty = TimeSet(0, &m_owner);
    ChangeRecorder none(Read(*empty).DataChanged);
    // An empty set has no last value to move. The refusal is neither announced nor passed to the
    // owner as a storage problem.
    EXPECT_EQ(empty->SetLastValue(ZDataValue(1.0), false, true), ZData::InvalidIndex);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(m_owner.deferredRequests, 0);
}

TEST_F(DataSetEditTest, AppendPointMakesTheSetOneRun)
{
    auto set = TimeSet(0, &m_owner);
    ChangeRecorder changes(Read(*set).DataChanged);
    // A run whose start lies after its end is refused. The next call fills 1.0 to 2.0 with the
    // grid's step of 0.5, which gives three points.
    EXPECT_EQ(set->AppendPoint(ZDataValue(5.0), ZDataValue(3.0), false, true),
              ZData::InvalidOperation);
    ASSERT_EQ(set->AppendPoint(ZDataValue(1.0), ZDataValue(2.0), false, true), ZData::NoError);
    EXPECT_EQ(Xs(*set), (Numbers{1.0, 1.5, 2.0}));
    // The new run replaces the old one and is not added to it: three points become 0 and 0.5. The
    // announced range covers only the two new rows, although the set got shorter.
    ASSERT_EQ(set->AppendPoint(ZDataValue(0.0), ZDataValue(0.5), false, true), ZData::NoError);
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{{0, 2, ZData::Appended}, {0, 1, ZData::Modified}}));
    EXPECT_EQ(Ys(*set), (Numbers{0.0, 0.5}));
}

TEST_F(DataSetEditTest, TheEndLimitCutsATimeSetButKeepsThePointAtIt)
{
    auto set = MakeSet({0.0, 0.5, 1.0, 1.5, 2.0}, {1, 2, 3, 4, 5}, &m_owner);
    ChangeRecorder changes(Read(*set).DataChanged);
    // The point exactly at 1.0 stays and rows 3 and 4 go. Cutting at the limit leaves no deletion
    // transaction open. A limit between points, 0.7, keeps those up to 0.5.
    set->SetEndLimit(1.0);
    EXPECT_EQ(Ys(*set), (Numbers{1, 2, 3}));
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{3, 4, ZData::Deleted}}));
    EXPECT_FALSE(set->HasDeletionTransaction());
    set->SetEndLimit(0.7);
    EXPECT_EQ(Ys(*set), (Numbers{1, 2}));
}

TEST_F(DataSetEditTest, CopiesOfPartOfTheCurrentSegment)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(0, 0.5, 5),
                 NumberStorage({1, 2, 3, 4, 5}), nullptr);
    std::unique_ptr<IDataStorage> x, y;
    // Rows 1 to 3 are copied, x from 0.5 and y as 2, 3, 4. An unbroken part of a grid is still
    // evenly spaced, so the copied x column stays an interval storage, unlike after a deletion
    // inside it.
    ASSERT_EQ(set.CopySegmentRange(1, 3, x, y, false), ZData::NoError);
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->GetStorageType(), kIntervalStorage);
    EXPECT_EQ(x->GetCount(), 3u);
    EXPECT_EQ(y->GetCount(), 3u);
    ZDataValue v;
    x->GetValue(0, v);
    EXPECT_EQ(v.ToDouble(), 0.5);
    y->GetValue(2, v);
    EXPECT_EQ(v.ToDouble(), 4.0);
    EXPECT_EQ(set.CopySegmentRange(5, 1, x, y, false), ZData::InvalidIndex);
}

// A measurement face that only answers its generic type.
class TimeFace : public TestSupport::StubMeasurementFace {
public:
    qint32 GetGenericType() const override { return 1; }
};

TEST_F(DataSetEditTest, TheStartTrimWaitsForTheDataThenCutsAndShifts)
{
    TimeFace face;
    m_owner.measurement = &face;
    auto set = MakeSet({}, {}, &m_owner);
    set->SetPreviewAppendMode(true);
    ChangeRecorder changes(Read(*set).DataChanged);
    // The start is kept to ten decimals, so the comparisons below use 1.2345678901. `endLimit`
    // begins at -1 to show that the call really writes the 0.0 of a trim without a limit.
    set->ArmPendingTrim(1.23456789012345, 0.5);
    double start = 0, preTime = 0, endLimit = -1;
    ASSERT_TRUE(set->GetPendingTrim(start, preTime, endLimit));
    EXPECT_EQ(start, 1.2345678901);
    EXPECT_EQ(preTime, 0.5);
    EXPECT_EQ(endLimit, 0.0);
    // An empty set: the timer keeps waiting, and says so once per pass.
    EXPECT_TRUE(set->IsUpdateTimerActive());
    ASSERT_EQ(Ranges(changes), (std::vector<Range>{{-1, -1, ZData::Attribute_Preview}}));
    set->SetEndLimit(0.5); // while the trim waits, only the trim's limit changes
    ASSERT_TRUE(set->GetPendingTrim(start, preTime, endLimit));
    EXPECT_EQ(endLimit, 0.5);

    ASSERT_EQ(
        set->AppendValues(
            Values({0.2, 0.5, 0.8, 1.0, 1.5, 2.0}),
            {ZDataValue(ZDataValue::PreviewFlag, 0.2), ZDataValue(ZDataValue::PreviewFlag, 0.5),
             ZDataValue(ZDataValue::PreviewFlag, 0.8), ZDataValue(ZDataValue::PreviewFlag, 1.0),
             ZDataValue(ZDataValue::PreviewFlag, 1.5), ZDataValue(ZDataValue::PreviewFlag, 2.0)}),
        ZData::NoError);
    // Emptying the recorder before the wait drops the waiting passes and the append, so what it
    // holds afterwards comes from the trim alone.
    changes.Clear();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !set->HasPendingTrim(); }));
    EXPECT_FALSE(set->IsUpdateTimerActive());
    EXPECT_FALSE(set->IsPreviewAppendMode());
    // The points from t = 0.7345678901 on stay, shifted to the start, and are kept; the time
    // face's values shift too. The trim's end limit then cuts the shifted time 0.765.
    const Numbers xs = Xs(*set);
    const Numbers ys = Ys(*set);
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_NEAR(*xs[0], 0.8 - 1.2345678901, 1e-12);
    EXPECT_NEAR(*xs[2], 1.5 - 1.2345678901, 1e-12);
    EXPECT_NEAR(*ys[2], 1.5 - 1.2345678901, 1e-12);
    EXPECT_EQ(set->GetCommittedCount(), 3u);
    EXPECT_EQ(set->GetTimeOffset(), -1.2345678901);
    // Two steps show up: the four points kept, 0.8 to 2.0, are announced as modified, and then row
    // 3 is deleted by the end limit of 0.5. The trim also hands that limit on to the set, as the
    // last check confirms.
    EXPECT_EQ(Ranges(changes),
              (std::vector<Range>{{0, 3, ZData::Modified}, {3, 3, ZData::Deleted}}));
    EXPECT_TRUE(changes.Raises()[0].args.collecting);
    EXPECT_TRUE(changes.Raises()[0].args.finishingRun);
    EXPECT_EQ(set->GetEndLimit(), 0.5);
}

} // namespace
