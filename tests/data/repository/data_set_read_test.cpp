// Data sets: structure and identity, reads by index and across segments, searches, the replay
// limit and its announcements, the segment list operations and the owner's part.
#include "data/repository/data_set.h"

#include "data/repository/data_default_texts.h"
#include "foundation/data_symbol.h"
#include "foundation/text_value.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/event_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace DataSetTest;
using OwnChangeRecorder = TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&>;

using StorageTest::kNone;

// Adds nothing to the shared fixture; the name groups the tests that read a set without a replay
// clock.
class DataSetReadTest : public DataSetFixture {};

// A set built from a lone null pointer has no segment at all, not one empty segment. The refusal
// codes differ by question: a position gives InvalidIndex, while asking for the last valid value
// gives ValueNotFound.
TEST_F(DataSetReadTest, ASetMadeForLoadingHoldsNothing)
{
    ZDataSet set(nullptr);
    ZDataValue v;
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_EQ(set.GetSegmentCount(), 0);
    EXPECT_EQ(set.GetValue(0, v), ZData::InvalidIndex);
    EXPECT_EQ(set.GetLastValidValue(v), ZData::ValueNotFound);
    EXPECT_EQ(set.GetLastValue(v), ZData::InvalidIndex);
    EXPECT_EQ(set.FindIndex(ZDataValue(1.0), true, false), kNone);
    EXPECT_EQ(set.GetDataGroupKind(), ZDataSet::kNoGroup);
    EXPECT_TRUE(set.IsReadOnly());
    EXPECT_TRUE(set.GetDataSetID().isNull());
    EXPECT_EQ(set.GetValueKindSign(), 0);
}

TEST_F(DataSetReadTest, IndexReadsStopAtTheCount)
{
    auto set = MakeSet({0, 1, 2}, {5, 6, 7});
    auto empty = MakeSet({}, {});
    struct Case {
        ZDataSet* set;
        quint32 index;
        quint32 code;
    };
    // Index 2 is the last of three points and 3 is one past it. kNone, which the searches return
    // for a miss, must be refused as an index too, so that an unchecked search result cannot read
    // a point.
    const Case cases[] = {{set.get(), 2, ZData::NoError},
                          {set.get(), 3, ZData::InvalidIndex},
                          {set.get(), kNone, ZData::InvalidIndex},
                          {empty.get(), 0, ZData::InvalidIndex}};
    for (const Case& c : cases) {
        ZDataValue y, x;
        ZTextValue t;
        EXPECT_EQ(c.set->GetValue(c.index, y), c.code) << c.index;
        EXPECT_EQ(c.set->GetIndependentValue(c.index, x), c.code) << c.index;
        EXPECT_EQ(c.set->GetValueText(c.index, t), c.code) << c.index;
        // The three results are created anew for each case, so finding them empty proves that a
        // refused read leaves nothing behind in them.
        if (c.code != ZData::NoError) {
            EXPECT_TRUE(y.IsEmpty() && x.IsEmpty() && t.IsEmpty());
        }
    }
    ZDataValue last;
    ASSERT_EQ(set->GetLastValue(last), ZData::NoError);
    EXPECT_EQ(last.ToDouble(), 7.0);
    EXPECT_EQ(empty->GetLastValue(last), ZData::InvalidIndex);
}

TEST_F(DataSetReadTest, RangeReadsAreCutAtTheEnd)
{
    auto set = MakeSet({0, 1, 2, 3}, {10, 11, 12, 13});
    // The stale 99 is there on purpose: a size of 2 after the read shows that the vector is
    // replaced and not appended to.
    QVector<ZDataValue> values{ZDataValue(99.0)};
    // The count goes in as a wish and comes out as the number delivered. Ten points from index 2
    // of a set of four leave 4 - 2 = 2.
    quint32 count = 10;
    ASSERT_EQ(set->GetValues(2, count, values), ZData::NoError);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[1].ToDouble(), 13.0);

    // Asking for no points at a valid index succeeds and still clears the two values left by the
    // read before.
    count = 0;
    EXPECT_EQ(set->GetValues(1, count, values), ZData::NoError);
    EXPECT_TRUE(values.isEmpty());
    // A start equal to the point count is refused and not cut to an empty answer, and the count is
    // set to 0 so that a caller looping over it does nothing.
    count = 1;
    EXPECT_EQ(set->GetValues(4, count, values), ZData::InvalidIndex);
    EXPECT_EQ(count, 0u);
}

TEST_F(DataSetReadTest, ReadsHandOutBoundedBlocksAndCopiesTakeAsManyAsTheyNeed)
{
    // One and a half blocks, so the first read is cut by the block limit and the second by the end
    // of the set.
    const quint32 n = kBlockReadLimit + kBlockReadLimit / 2;
    auto dependent = NumberStorage();
    QVector<ZDataValue> ys(static_cast<int>(n));
    for (quint32 i = 0; i < n; ++i)
        ys[int(i)] = ZDataValue(double(i));
    ASSERT_EQ(dependent->AppendValues(ys), ZData::NoError);
    auto independent = std::make_unique<RefusingStorage>(GridStorage(0, 1, n));
    // Taken before the storage is moved into the set. Moving the unique_ptr leaves the object
    // where it is, so the reference stays good for as long as the set keeps that storage.
    RefusingStorage& refusing = *independent;
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, std::move(independent),
                 std::move(dependent), nullptr);

    QVector<ZDataValue> values;
    // kNone serves here as an oversized request: the set answers with one block, and the caller
    // learns from the count where the next read has to start.
    quint32 count = kNone;
    ASSERT_EQ(set.GetValues(0, count, values), ZData::NoError);
    EXPECT_EQ(count, kBlockReadLimit);
    ASSERT_EQ(values.size(), int(kBlockReadLimit));
    // Must be set again, because the first read lowered it to the size of a block.
    count = kNone;
    ASSERT_EQ(set.GetValues(kBlockReadLimit, count, values), ZData::NoError);
    EXPECT_EQ(count, n - kBlockReadLimit);
    EXPECT_EQ(values.back().ToDouble(), double(n - 1));

    std::unique_ptr<IDataStorage> x, y;
    // The read limit does not bind a copy: one call delivers all n points in new storages, which
    // the two unique_ptrs then own.
    ASSERT_EQ(set.CopySegmentRange(0, n, x, y, false), ZData::NoError);
    ASSERT_EQ(y->GetCount(), n);
    ZDataValue v;
    ASSERT_EQ(y->GetValue(n - 1, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), double(n - 1));

    // A deletion the independent column refuses puts every deleted value back.
    refusing.Refuse(RefusingStorage::Delete, ZData::FileSystemError);
    QUuid id;
    // Both ends belong to the range, so this deletes n - 1 points. That is meant to be more than
    // one block, which makes the restore reach past the read limit; index n - 2, checked below, is
    // the last point put back.
    EXPECT_EQ(set.DeleteRange(id, 0, n - 2, false), ZData::FileSystemError);
    ASSERT_EQ(set.GetCount(), n);
    ASSERT_EQ(set.GetValue(n - 2, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), double(n - 2));
}

TEST_F(DataSetReadTest, ReadsAcrossThreeSegmentsReturnEveryPointOnce)
{
    auto set = MakeSet({0, 1, 2}, {0, 10, 20});
    AddSegment(*set, {3, 4}, {30, 40});
    AddSegment(*set, {5, 6, 7}, {50, 60, 70});
    // Each begin is the sum of the sizes before it: 0, then 3, then 3 + 2 = 5.
    EXPECT_EQ(Begins(*set), (std::vector<qint32>{0, 3, 5}));

    QVector<ZDataValue> values;
    // Five points from index 2 touch all three segments: 20 from the first, 30 and 40 from the
    // second, 50 and 60 from the third.
    quint32 count = 5;
    ASSERT_EQ(set->GetValues(2, count, values), ZData::NoError);
    EXPECT_EQ(count, 5u);
    std::vector<double> got;
    for (const ZDataValue& v : values)
        got.push_back(v.ToDouble());
    EXPECT_EQ(got, (std::vector<double>{20, 30, 40, 50, 60}));

    // The second segment is read from its own first index.
    count = 3;
    // Starting at index 1, the first segment gives 1 and 2, and the read then goes on with 3, the
    // first point of the second segment.
    ASSERT_EQ(set->GetIndependentValues(1, count, values), ZData::NoError);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(values[0].ToDouble(), 1.0);
    EXPECT_EQ(values[1].ToDouble(), 2.0);
    EXPECT_EQ(values[2].ToDouble(), 3.0);

    QVector<ZTextValue> texts;
    count = 3;
    ASSERT_EQ(set->GetValueTexts(4, count, texts), ZData::NoError);
    ASSERT_EQ(texts.size(), 3);
    // Compared by its beginning, because without a formatter chosen by the test the number of
    // decimals is not what is being checked. Indexes 4, 5 and 6 hold 40, 50 and 60.
    EXPECT_TRUE(texts[2].text.startsWith(QStringLiteral("60"))) << texts[2].text.toStdString();
}

TEST_F(DataSetReadTest, TextSetsReadTextsAndRefuseIndependentRanges)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 2, NumberStorage({1, 2}),
                 TextStorage({QStringLiteral("red"), QStringLiteral("blue")}), &m_owner);
    ZTextValue text;
    ASSERT_EQ(set.GetValueText(1, text), ZData::NoError);
    EXPECT_EQ(text.text, QStringLiteral("blue"));
    ASSERT_EQ(set.GetLastValueText(text), ZData::NoError);
    EXPECT_EQ(text.text, QStringLiteral("blue"));
    // The sign tells the kinds apart: -1 for texts here, 0 for the set without segments in the
    // first test.
    EXPECT_EQ(set.GetValueKindSign(), -1);
    QVector<ZDataValue> values;
    quint32 count = 2;
    // Index 0 and a count of 2 would fit the two points, so the refusal is not about the range,
    // although its code is InvalidIndex.
    EXPECT_EQ(set.GetIndependentValues(0, count, values), ZData::InvalidIndex);
    ZDataValue mapped;
    EXPECT_EQ(set.MapValue(ZDataValue(1.0), mapped, false), ZData::InvalidOperation);
}

TEST_F(DataSetReadTest, NumbersAreFormattedWithTheOwnersFormatter)
{
    // The expected texts contain a decimal point, so the number format is fixed first and does not
    // depend on the machine.
    StorageTest::UseEnglishNumbers();
    m_owner.formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    // Two fixed decimals cut 3.14159 to 3.14 and pad 2.5 to 2.50, so the two texts show both
    // effects.
    m_owner.formatter.SetFixedDecimals(2);
    auto set = MakeSet({0, 1}, {3.14159, 2.5}, &m_owner);
    ZTextValue text;
    ASSERT_EQ(set->GetValueText(0, text), ZData::NoError);
    EXPECT_EQ(text.text, QStringLiteral("3.14"));
    quint32 index = 0;
    ASSERT_EQ(set->GetValueTextAtIndependent(ZDataValue(1.0), index, text), ZData::NoError);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(text.text, QStringLiteral("2.50"));
}

TEST_F(DataSetReadTest, SearchesByIndependentValue)
{
    auto set = MakeSet({0.0, 0.5, 1.0, 1.5}, {1, 2, 3, 4});
    AddSegment(*set, {2.0, 2.5}, {5, 6});
    quint32 index = 0;
    ZDataValue value;
    // The index returned counts through the whole set: 2.5 is the second point of a segment that
    // begins at 4, hence 5.
    ASSERT_EQ(set->GetValueAtIndependent(ZDataValue(2.5), index, value), ZData::NoError);
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(value.ToDouble(), 6.0);
    // This search takes exact matches and does not round 0.7 to a neighbour. A miss also wipes
    // both results, which still held 5 and 6.0 from the search before.
    EXPECT_EQ(set->GetValueAtIndependent(ZDataValue(0.7), index, value), ZData::ValueNotFound);
    EXPECT_EQ(index, kNone);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(set->FindIndexOfValue(ZDataValue(2.0)), 4u);
    EXPECT_EQ(set->FindIndexOfValue(ZDataValue(9.0)), kNone);

    struct Case {
        double x;
        bool roundUp;
        bool bounded;
        quint32 index;
    };
    // 0.7 lies between 0.5 at index 1 and 1.0 at index 2, so the rounding direction decides.
    // Rounding never turns back at the ends: nothing lies above 9.0, and nothing below -1.0.
    const Case cases[] = {{0.7, true, false, 2},
                          {0.7, false, false, 1},
                          {1.0, true, true, 2},
                          {9.0, true, true, kNone},
                          {-1.0, false, false, kNone}};
    for (const Case& c : cases)
        EXPECT_EQ(set->FindIndex(ZDataValue(c.x), c.roundUp, c.bounded), c.index) << c.x;
}

TEST_F(DataSetReadTest, FindIndexOfTimeOnStoredAndEvenlySpacedTimes)
{
    auto stored = MakeSet({0.0, 0.5, 1.0, 1.5, 2.0}, {1, 2, 3, 4, 5});
    struct Case {
        double x;
        quint32 index;
    };
    // A time between two points gives the earlier one here: 1.2 lies after 1.0 at index 2. Times
    // past the end give the last point, times before the start give none. 1.9999999999 must count
    // as 2.0 and give 4, not 3, so tiny rounding errors in a time do no harm.
    const Case storedCases[] = {{1.0, 2},      {1.2, 2}, {0.2, 0},
                                {-0.5, kNone}, {7.0, 4}, {1.9999999999, 4}};
    for (const Case& c : storedCases)
        EXPECT_EQ(stored->FindIndexOfTime(c.x), c.index) << c.x;

    ZDataSet grid(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(10, 0.5, 6),
                  NumberStorage({1, 2, 3, 4, 5, 6}), nullptr);
    // On a grid the index is computed as (x - 10) / 0.5 and rounded to the nearest point: 11.2
    // gives 2.4 and so 2, while 11.25 gives 2.5 and so 3. A time before the start is still
    // refused.
    const Case gridCases[] = {{10.0, 0}, {11.2, 2}, {11.25, 3}, {9.0, kNone}};
    for (const Case& c : gridCases)
        EXPECT_EQ(grid.FindIndexOfTime(c.x), c.index) << c.x;

    // The stored x is exactly 0, yet it is not found: with 2 instead of 1 as the fifth argument,
    // the set does not treat its independent column as times.
    ZDataSet notTimes(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 2, NumberStorage({0}),
                      NumberStorage({1}), nullptr);
    EXPECT_EQ(notTimes.FindIndexOfTime(0.0), kNone);
}

TEST_F(DataSetReadTest, TheLastValidValueIsTheLiveOne)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage(),
                 NumberStorage(), nullptr);
    // The second value carries the preview flag. It counts as a point but not as a committed one,
    // which is why the counts below are 2 and 1.
    ASSERT_EQ(set.AppendValues(Values({0, 1}),
                               {ZDataValue(1.0), ZDataValue(ZDataValue::PreviewFlag, 2.0)}),
              ZData::NoError);
    ZDataValue v;
    ASSERT_EQ(set.GetLastValidValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 2.0);
    EXPECT_EQ(set.GetCommittedCount(), 1u);
    quint32 count = 0, committed = 0;
    set.GetCounts(count, committed);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(committed, 1u);

    // A set that holds a point but no preview value answers ValueNotFound, so this call cannot
    // replace GetLastValue.
    auto kept = MakeSet({0}, {1});
    EXPECT_EQ(kept->GetLastValidValue(v), ZData::ValueNotFound);
}

class DataSetReplayTest : public DataSetFixture {
protected:
    // Ten points at times 0 .. 9, values 100 .. 109.
    void SetUp() override
    {
        m_set = MakeSet({0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                        {100, 101, 102, 103, 104, 105, 106, 107, 108, 109});
        // The set keeps its full ten points visible until the clock first moves; the first event
        // in each test below starts from that state.
        m_set->StartReplay(&m_clock);
    }

    // Declared before the set because members are destroyed in reverse order: the set goes first
    // and never outlives the clock it was given by pointer.
    ManualReplayClock m_clock;
    std::unique_ptr<ZDataSet> m_set;
};

TEST_F(DataSetReplayTest, FivePointsOfTenAreVisible)
{
    ChangeRecorder changes(Read(*m_set).DataChanged);
    // Times 0 to 4 are not later than 4.2, so five points stay. The hidden ones are announced as
    // deleted from 5 to 9, although the set still holds them.
    m_clock.MoveTo(4.2);
    ASSERT_EQ(Ranges(changes), (std::vector<Range>{{5, 9, ZData::Deleted}}));
    // This flag lets a subscriber tell points hidden by the replay from points really deleted.
    EXPECT_TRUE(changes.Last().args.replay);
    EXPECT_FALSE(changes.Last().args.collecting);

    EXPECT_TRUE(m_set->IsReplayLimited());
    EXPECT_TRUE(m_set->IsUpdating());
    EXPECT_EQ(m_set->GetCount(), 5u);
    EXPECT_EQ(m_set->GetCommittedCount(), 5u);
    EXPECT_EQ(m_set->GetFullCount(), 10u);
    ZDataValue v;
    EXPECT_EQ(m_set->GetValue(5, v), ZData::InvalidIndex);
    // The calls ending in Full ignore the limit, so index 5 is refused above and read here.
    ASSERT_EQ(m_set->GetValueFull(5, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 105.0);
    ASSERT_EQ(m_set->GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 104.0);

    QVector<ZDataValue> values;
    quint32 count = 10;
    ASSERT_EQ(m_set->GetValues(0, count, values), ZData::NoError);
    EXPECT_EQ(count, 5u);
    count = 10;
    // The cut is made at the visible end: from index 3 of five visible points two remain, not
    // seven.
    ASSERT_EQ(m_set->GetIndependentValues(3, count, values), ZData::NoError);
    EXPECT_EQ(count, 2u);
    count = 10;
    ASSERT_EQ(m_set->GetValuesFull(0, count, values), ZData::NoError);
    EXPECT_EQ(count, 10u);

    // Rounding 6.5 up would land on point 7, which is hidden, so there is no answer. Rounding down
    // gives the last visible point, 4, and not the hidden 6.
    EXPECT_EQ(m_set->FindIndex(ZDataValue(6.5), true, false), kNone);
    EXPECT_EQ(m_set->FindIndex(ZDataValue(6.5), false, false), 4u);
    EXPECT_EQ(m_set->FindIndex(ZDataValue(2.5), true, false), 3u);
    quint32 index;
    EXPECT_EQ(m_set->GetValueAtIndependent(ZDataValue(7.0), index, v), ZData::ValueNotFound);
    ASSERT_EQ(m_set->GetValueAtIndependentFull(ZDataValue(7.0), index, v), ZData::NoError);
    EXPECT_EQ(index, 7u);
}

TEST_F(DataSetReplayTest, EachMoveOfTheLimitIsAnnouncedOnce)
{
    ChangeRecorder changes(Read(*m_set).DataChanged);
    // The set has two events of the same name, one reached through its reading interface and one
    // of its own. Both are recorded to show that they fire equally often.
    OwnChangeRecorder own(m_set->DataChanged);
    m_clock.MoveTo(-1.0); // before the first point: nothing left
    m_clock.MoveTo(-0.5); // still nothing: no change
    m_clock.MoveTo(12.0); // after the last point: everything back
    m_clock.MoveTo(6.0);  // back to 7 points
    m_clock.MoveTo(6.5);  // same point: no change
    m_clock.MoveTo(8.0);  // forward to 9
    // Six moves give four events. A range runs from the smaller visible count to the larger one
    // less 1: going from 7 to 9 visible points announces 7 to 8.
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{0, 9, ZData::Deleted},
                                                   {0, 9, ZData::Appended},
                                                   {7, 9, ZData::Deleted},
                                                   {7, 8, ZData::Appended}}));
    EXPECT_EQ(own.Count(), changes.Count());
    EXPECT_EQ(m_set->GetCount(), 9u);

    // Ending the replay brings back the one point still hidden, 9, and announces it like a move of
    // the limit.
    m_set->StopReplay();
    EXPECT_FALSE(m_set->IsReplayLimited());
    EXPECT_FALSE(m_set->IsUpdating());
    EXPECT_EQ(m_set->GetCount(), 10u);
    ASSERT_EQ(changes.Count(), 5);
    EXPECT_EQ(Ranges(changes).back(), (Range{9, 9, ZData::Appended}));
    EXPECT_TRUE(changes.Last().args.replay);
    // The set no longer listens to the clock, so this move must not add a sixth event.
    m_clock.MoveTo(1.0);
    EXPECT_EQ(changes.Count(), 5);
}

TEST_F(DataSetReplayTest, EditsFollowTheClockAndOnlyTimeSetsReplay)
{
    // A point exactly at the clock's time is visible: 0 to 4 makes five points.
    m_clock.MoveTo(4.0);
    ASSERT_EQ(m_set->GetCount(), 5u);
    // An inserted point before the limit moves it one on.
    ASSERT_EQ(m_set->InsertValue(2, ZDataValue(1.5), ZDataValue(1.5)), ZData::NoError);
    // The clock stands still, yet the count grows to six: 0, 1, 1.5, 2, 3 and 4. Without the
    // shift, the point at time 4 would vanish from view.
    EXPECT_EQ(m_set->GetCount(), 6u);
    // Setting the time directly does not go through MoveTo, so the set has to be told to look
    // again. Eight whole times up to 7 plus the inserted 1.5 make nine.
    m_clock.time = 7.0;
    m_set->RefreshReplayLimit();
    EXPECT_EQ(m_set->GetCount(), 9u);

    ZDataSet other(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 2, NumberStorage({0}),
                   NumberStorage({1}), nullptr);
    other.StartReplay(&m_clock);
    EXPECT_FALSE(other.IsReplayLimited());
}

TEST_F(DataSetReadTest, ReplacingTheLastSegmentAnnouncesTheDifference)
{
    auto set = MakeSet({0, 1}, {1, 2});
    AddSegment(*set, {}, {});
    ChangeRecorder changes(Read(*set).DataChanged);
    // The dependent storage comes first here, the reverse of the constructor's order: 7, 8, 9 are
    // the values and 2, 3, 4 their places. The replaced segment was empty, so the three points
    // count as appended.
    set->ReplaceLastSegment(NumberStorage({7, 8, 9}), NumberStorage({2, 3, 4}));
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{2, 4, ZData::Appended}}));
    EXPECT_EQ(set->GetCurrentSegment(), set->GetSegment(1));

    // Three points become one, and a single Modified event covers the longer, old extent 2 to 4. A
    // subscriber must therefore read the count again and not assume that the whole range still
    // exists.
    set->ReplaceLastSegment(NumberStorage({1}), NumberStorage({5}));
    EXPECT_EQ(Ranges(changes).back(), (Range{2, 4, ZData::Modified}));
    set->ReplaceLastSegment(NumberStorage(), NumberStorage());
    EXPECT_EQ(Ranges(changes).back(), (Range{2, 2, ZData::Deleted}));
    EXPECT_EQ(Ys(*set), (Numbers{1, 2}));
    // A missing storage makes the call do nothing: no event follows the three before it.
    set->ReplaceLastSegment(nullptr, NumberStorage());
    EXPECT_EQ(changes.Count(), 3);
}

TEST_F(DataSetReadTest, PointsAfterAnEmptySegmentKeepTheirIndexes)
{
    auto set = MakeSet({0, 1, 2, 3}, {0, 1, 2, 3});
    AddSegment(*set, {}, {});
    AddSegment(*set, {4, 5, 6}, {4, 5, 6});
    // An edit renumbers the list while the empty segment is still in it.
    ASSERT_EQ(set->SetValueAt(1, ZDataValue(1.0), ZDataValue(11.0)), ZData::NoError);
    // The empty segment shares its begin, 4, with the one after it. Looking up index 4 by begin
    // must reach the third segment, or its points would be lost to reads.
    EXPECT_EQ(Begins(*set), (std::vector<qint32>{0, 4, 4}));
    EXPECT_EQ(Ys(*set), (Numbers{0, 11, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Xs(*set), (Numbers{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(DataSetReadTest, NewSegmentsFollowTheListAndTheOwnersPeriod)
{
    m_owner.samplePeriod = 0.25;
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(0, 0.5, 3),
                 TextStorage({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                 &m_owner);
    // The storage kinds come from the given segment, but the interval comes from the owner: 0.25,
    // not the 0.5 of the model. The new segment begins after the three existing points and belongs
    // to the caller; the list still has one segment at the end.
    std::unique_ptr<ZDataSegment> like = set.CreateSegmentLike(*set.GetSegment(0));
    EXPECT_EQ(like->GetBeginIndex(), 3);
    EXPECT_EQ(like->GetCount(), 0u);
    EXPECT_EQ(like->GetDependentStorage()->GetStorageType(), kTextStorage);
    EXPECT_EQ(like->GetIndependentStorage()->GetStorageType(), kIntervalStorage);
    EXPECT_EQ(like->GetIndependentStorage()->GetInterval(), 0.25);
    EXPECT_EQ(set.GetPendingSegmentCount(), 3u);
    EXPECT_EQ(set.GetSegmentCount(), 1);
}

TEST_F(DataSetReadTest, TrailingEmptySegmentsGoAndDeleteAllKeepsTheLastSegment)
{
    auto set = MakeSet({0, 1}, {1, 2});
    AddSegment(*set, {2}, {3});
    AddSegment(*set, {}, {});
    AddSegment(*set, {}, {});
    set->RemoveEmptyTrailingSegments();
    EXPECT_EQ(set->GetSegmentCount(), 2);
    // Both pointers had to leave the removed segments, otherwise they would point at destroyed
    // objects.
    EXPECT_EQ(set->GetCurrentSegment(), set->GetSegment(1));
    EXPECT_EQ(set->GetPendingSegment(), set->GetSegment(1));

    ChangeRecorder changes(Read(*set).DataChanged);
    TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&> allDeleted(
        set->AllDataDeleted);
    // Kept for comparing addresses: DeleteAll must empty this very segment and keep it, not put a
    // new one in its place.
    ZDataSegment* last = set->GetSegment(1);
    EXPECT_EQ(set->DeleteAll(), ZData::NoError);
    EXPECT_EQ(set->GetSegmentCount(), 1);
    EXPECT_EQ(set->GetSegment(0), last);
    EXPECT_EQ(set->GetCount(), 0u);
    // Deleting everything is told through its own event, with the full range 0 to 2, and the
    // ordinary change event stays silent. A subscriber that must notice it needs both events.
    ASSERT_EQ(allDeleted.Count(), 1);
    EXPECT_EQ(allDeleted.Last().args.first, 0);
    EXPECT_EQ(allDeleted.Last().args.last, 2);
    EXPECT_EQ(allDeleted.Last().args.kind, ZData::Deleted);
    EXPECT_EQ(changes.Count(), 0);
    // With nothing left to delete, a second call announces nothing.
    set->DeleteAll();
    EXPECT_EQ(allDeleted.Count(), 1);
}

TEST_F(DataSetReadTest, CopiesAnotherSetsSegmentsAndAnnouncesThem)
{
    auto source = MakeSet({0, 1}, {10, 11});
    AddSegment(*source, {2}, {12});
    source->SetName(QStringLiteral("source"));
    source->SetDataSymbol(ZDataSymbol(3));
    auto copy = MakeSet({5}, {50});
    TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&> allDeleted(
        copy->AllDataDeleted);
    OwnChangeRecorder own(copy->DataChanged);
    const QUuid id = QUuid::createUuid();
    copy->CopyFrom(*source, id, true, true, true);
    EXPECT_EQ(copy->GetDataSetID(), id);
    EXPECT_EQ(copy->GetName(), QStringLiteral("source"));
    EXPECT_EQ(copy->GetDataSymbol()->Shape(), 3);
    EXPECT_EQ(copy->GetSegmentCount(), 2);
    EXPECT_EQ(Ys(*copy), (Numbers{10, 11, 12}));
    EXPECT_EQ(Begins(*copy), (std::vector<qint32>{0, 2}));
    // The old point leaves through AllDataDeleted, and the new points arrive as one Appended
    // change from 0 to 2, not as one for each copied segment.
    EXPECT_EQ(allDeleted.Count(), 1);
    ASSERT_EQ(own.Count(), 1);
    EXPECT_EQ(own.Last().args.first, 0);
    EXPECT_EQ(own.Last().args.last, 2);
    EXPECT_EQ(own.Last().args.kind, ZData::Appended);
    // A copy owns its values: changing it leaves the source alone.
    ASSERT_EQ(copy->SetValueAt(0, ZDataValue(0.0), ZDataValue(-1.0)), ZData::NoError);
    EXPECT_EQ(Ys(*source), (Numbers{10, 11, 12}));
}

TEST_F(DataSetReadTest, RunSetsTakeNameAndTimesFromTheRunParameters)
{
    const QUuid run = QUuid::createUuid();
    // The parameters are filled in before the set is built, so that name, start time and mode are
    // there when it asks for them.
    m_parameters.runs[run][RunParameterIds::Name] = QStringLiteral("Run 4");
    m_parameters.runs[run][RunParameterIds::StartTime] = 1600000000.5;
    m_parameters.runs[run][RunParameterIds::Mode] = 2;
    ZDataSet set(run, 4, ZDataSet::kRunGroup, true, 1, NumberStorage(), NumberStorage(), nullptr);
    EXPECT_TRUE(set.IsRun());
    EXPECT_EQ(set.GetName(), QStringLiteral("Run 4"));
    // The parameter holds seconds with a fraction and the time is compared in milliseconds:
    // 1600000000.5 becomes 1600000000500. No stop time was stored, so that one is invalid, not
    // zero.
    EXPECT_EQ(set.GetStartTime().toMSecsSinceEpoch(), 1600000000500);
    EXPECT_FALSE(set.GetStopTime().isValid());
    EXPECT_EQ(set.GetSamplingMode(), 2);
    EXPECT_FALSE(set.IsTimeBased());

    TestSupport::EventRecorder<ZData::IDataInfo*, ZData::ZDataSetNameChangedEventArgs&> names(
        set.DataSetNameChanged);
    set.SetName(QStringLiteral("Warm-up"));
    EXPECT_EQ(set.GetName(), QStringLiteral("Warm-up"));
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Last().args.newName, QStringLiteral("Warm-up"));
    // When the parameters refuse the write, the name stays as it was and no event is raised, so
    // subscribers never hear of a name that did not take.
    m_parameters.changeable = false;
    set.SetName(QStringLiteral("Refused"));
    EXPECT_EQ(set.GetName(), QStringLiteral("Warm-up"));
    EXPECT_EQ(names.Count(), 1);

    // Another run's name change is not this set's.
    const QUuid other = QUuid::createUuid();
    m_parameters.runs[other][RunParameterIds::Name] = QStringLiteral("x");
    m_parameters.WriteParameterValue(other, RunParameterIds::Name, QStringLiteral("y"), true);
    EXPECT_EQ(names.Count(), 1);
}

TEST_F(DataSetReadTest, OtherSetsKeepTheirOwnName)
{
    auto set = MakeSet({}, {});
    TestSupport::EventRecorder<ZData::IDataInfo*, ZData::ZDataSetNameChangedEventArgs&> names(
        set->DataSetNameChanged);
    set->SetName(QStringLiteral("Blank"));
    // Setting the same name again must stay silent; the count below remains 1.
    set->SetName(QStringLiteral("Blank"));
    EXPECT_EQ(set->GetName(), QStringLiteral("Blank"));
    EXPECT_EQ(names.Count(), 1);
    EXPECT_EQ(set->GetSamplingMode(), 0);
    EXPECT_TRUE(set->IsTimeBased());

    // The text is shared by the whole process. Its %1 is filled with the set's number, the second
    // constructor argument, giving "Calibration 3".
    ZDataDefaultTexts::SetCalibrationRunName(QStringLiteral("Calibration %1"));
    ZDataSet calibration(QUuid::createUuid(), 3, ZDataSet::kCalibrationRunGroup, true, 1,
                         NumberStorage(), NumberStorage(), nullptr);
    EXPECT_EQ(calibration.GetName(), QStringLiteral("Calibration 3"));
    // Put back so that later tests in the same process do not see the changed text. The check
    // above does not stop the test when it fails, so this line is still reached.
    ZDataDefaultTexts::SetCalibrationRunName(QStringLiteral("!CalibrationRun!"));
}

TEST_F(DataSetReadTest, TheOwnerGivesTokenColourAndForwardedAnswers)
{
    m_owner.usePreferredColor = true;
    m_owner.preferredColor = qRgb(1, 2, 3);
    m_owner.ownerFlag = 5;
    m_owner.setParameter = 0.25;
    m_owner.hardwareFlag = true;
    auto set = MakeSet({}, {}, &m_owner);
    // The set's identity exists only once the set is made, so the owner learns it here, before the
    // parameter is asked for.
    m_owner.parameterSet = set->GetDataSetID();
    const ZDataToken token = set->GetDataToken();
    EXPECT_EQ(token.EUID(), m_owner.token.EUID());
    EXPECT_EQ(token.DataSetID(), set->GetDataSetID());
    EXPECT_EQ(token.SourceType(), 1000);
    EXPECT_TRUE(set->MatchesToken(token));
    // The set's identity alone is not enough for a match: this token has the right one but a
    // different EUID.
    EXPECT_FALSE(set->MatchesToken(ZDataToken(QUuid::createUuid(), set->GetDataSetID(), 0, -1)));
    // The owner's preferred colour applies while the set has no symbol of its own; the symbol's
    // colour replaces it at the end of the test.
    EXPECT_EQ(set->GetColor(), qRgb(1, 2, 3));
    EXPECT_TRUE(set->QueryOwnerFlag(5));
    EXPECT_EQ(set->GetSetParameter(0), 0.25);
    EXPECT_TRUE(set->GetHardwareFlag());
    set->SetCollecting(true);
    // Collecting by itself is not manual collecting: the answer turns true once the owner says so.
    EXPECT_FALSE(set->IsCollectingManually(0));
    m_owner.manual = true;
    EXPECT_TRUE(set->IsCollectingManually(0));

    TestSupport::EventRecorder<ZData::IDataInfo*, ZData::ZDataSymbolChangedEventArgs&> symbols(
        set->DataSymbolChanged);
    ZDataSymbol symbol(2);
    symbol.SetColor(qRgb(9, 9, 9));
    set->SetDataSymbol(symbol);
    // An equal symbol is no change, so two calls raise one event.
    set->SetDataSymbol(symbol);
    EXPECT_EQ(symbols.Count(), 1);
    EXPECT_EQ(set->GetColor(), qRgb(9, 9, 9));
}

TEST_F(DataSetReadTest, WithoutAnOwnerNothingIsForwardedOrTold)
{
    auto set = MakeSet({0}, {1});
    ChangeRecorder changes(Read(*set).DataChanged);
    // Subscribers are still told without an owner; what falls away are the owner's answers, which
    // become false, 0.0, a null pointer and a null EUID.
    ASSERT_EQ(set->AppendValue(ZDataValue(1.0), ZDataValue(2.0)), ZData::NoError);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_FALSE(changes.Last().args.finishingRun);
    EXPECT_FALSE(set->QueryOwnerFlag(0));
    EXPECT_EQ(set->GetSetParameter(0), 0.0);
    EXPECT_EQ(set->GetDataMeasurement(), nullptr);
    EXPECT_TRUE(set->GetDataToken().EUID().isNull());
    set->SetEndLimit(1.5);
    EXPECT_EQ(set->SetLastValue(ZDataValue(4.0), false, true), ZData::InvalidOperation);
}

TEST_F(DataSetReadTest, DestructionIsAnnounced)
{
    auto set = MakeSet({0}, {1});
    // Identity and address are noted before the set goes. Afterwards the address is compared but
    // must not be dereferenced.
    const QUuid id = set->GetDataSetID();
    TestSupport::EventRecorder<ZDataSet*, ZData::ZDataSetDeletedEventArgs&> deleted(
        set->DataSetDeleted);
    ZDataSet* address = set.get();
    set.reset();
    ASSERT_EQ(deleted.Count(), 1);
    EXPECT_EQ(deleted.Last().args.dataSetId, id);
    EXPECT_EQ(deleted.Last().args.dataSet, address);
    EXPECT_FALSE(deleted.Last().args.keep);
}

TEST_F(DataSetReadTest, DescribesItsColumns)
{
    ZDataSet grid(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(0, 0.5, 3),
                  NumberStorage({1, 2, 3}), nullptr);
    // The dependent storage comes first, unlike in the constructor. The first grid ends at 1.0 and
    // this one starts at 2: the gap does not matter, because uniform means the same step of 0.5 in
    // both segments.
    grid.AppendSegment(NumberStorage({4, 5}), GridStorage(2, 0.5, 2));
    EXPECT_TRUE(grid.HasUniformIndependentInterval());
    EXPECT_EQ(grid.GetUniformIndependentInterval(), 0.5);
    EXPECT_FALSE(grid.HasUniformDependentInterval());
    EXPECT_TRUE(grid.IsDependentIncreasing());
    // One segment with a different step is enough to lose the uniform interval, and the value is
    // then reported as 0.0.
    grid.AppendSegment(NumberStorage({5.5}), GridStorage(3, 0.25, 1));
    EXPECT_FALSE(grid.HasUniformIndependentInterval());
    EXPECT_EQ(grid.GetUniformIndependentInterval(), 0.0);
    grid.AppendSegment(NumberStorage({5.0}), NumberStorage({9}));
    EXPECT_FALSE(grid.IsDependentIncreasing()); // 5 does not exceed the 5.5 before it

    auto stored = MakeSet({0, 1}, {3, 1});
    EXPECT_FALSE(stored->IsDependentIncreasing());
    EXPECT_TRUE(stored->IndependentSupportsOffset());
    EXPECT_TRUE(stored->DependentSupportsOffset());
    EXPECT_EQ(stored->GetDependentOffset(), 0.0);
    EXPECT_TRUE(stored->HasData());
}

TEST_F(DataSetReadTest, ThePendingSegmentIsReadByIndex)
{
    auto set = MakeSet({0, 1}, {10, 11});
    AddSegment(*set, {2, 3, 4}, {12, 13, 14});
    // Not the segment's own three points but its end in the set's numbering: begin 2 plus 3.
    EXPECT_EQ(set->GetCurrentSegmentCount(), 5u);
    ZDataValue v;
    ASSERT_EQ(set->GetCurrentSegmentLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 14.0);
    // These calls take indexes of the whole set and refuse those outside the segment: 1 is valid
    // in the set but lies before the begin at 2.
    EXPECT_EQ(set->GetCurrentSegmentValue(1, v), ZData::InvalidIndex); // another segment's
    ASSERT_EQ(set->GetCurrentSegmentIndependentValue(3, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 3.0);
    quint32 index;
    ASSERT_EQ(set->GetCurrentSegmentValueAtIndependent(ZDataValue(4.0), index, v), ZData::NoError);
    // Also numbered through the whole set: 4.0 is the segment's third point, so the answer is 4
    // and not 2.
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(set->GetCurrentSegmentValueAtIndependent(ZDataValue(9.0), index, v),
              ZData::ValueNotFound);
    EXPECT_EQ(index, kNone);
    QVector<ZDataValue> values;
    quint32 count = 9;
    ASSERT_EQ(set->GetCurrentSegmentValues(3, count, values), ZData::NoError);
    EXPECT_EQ(count, 2u);

    ZDataSet loading(nullptr);
    EXPECT_EQ(loading.GetCurrentSegmentCount(), 0u);
    // Without any segment there is no storage to ask, which has its own code. The read by index
    // further down reports InvalidIndex instead, so callers must be ready for both.
    EXPECT_EQ(loading.GetCurrentSegmentLastValue(v), ZData::UnitializedStorage);
    EXPECT_EQ(loading.GetCurrentSegmentValueAtIndependent(ZDataValue(1.0), index, v),
              ZData::UnitializedStorage);
    EXPECT_EQ(loading.GetCurrentSegmentValue(0, v), ZData::InvalidIndex);
}

} // namespace
