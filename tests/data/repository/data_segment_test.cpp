// Data segments: reads by data-set index, edits that keep both columns in step and undo the
// first storage when the second refuses, exclusion records, borrowing, and the saved form.
#include "data/repository/data_segment.h"

#include "data/repository/computed_storages.h"
#include "data/repository/data_cache.h"
#include "data/repository/string_cache.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using DataSetTest::NumberStorage;
using DataSetTest::RefusingStorage;
using DataSetTest::TextStorage;
using DataSetTest::Values;

class DataSegmentTest : public StorageTest::WorkingFolderTest {
protected:
    // 5 points (x = 0..4, y = 10 x) placed at data-set index 10.
    std::unique_ptr<ZDataSegment> Placed(std::unique_ptr<IDataStorage> independent = nullptr)
    {
        // A null argument selects the stored column 0 to 4. Any column passed instead is owned by
        // the segment from here on and needs five points to match the dependent one.
        if (!independent)
            independent = NumberStorage({0, 1, 2, 3, 4});
        auto segment = std::make_unique<ZDataSegment>(NumberStorage({0, 10, 20, 30, 40}),
                                                      std::move(independent), nullptr);
        // Storage positions 0 to 4 are now addressed as data-set indexes 10 to 14: index 12 means
        // position 2, with x = 2 and y = 20.
        segment->SetBeginIndex(10);
        return segment;
    }

    // Reads the storage directly by position, so it works wherever the segment is placed. Empty
    // values come out as -1, a number the tests here never store as a dependent value.
    static std::vector<double> Dependent(const ZDataSegment& segment)
    {
        std::vector<double> out;
        for (quint32 i = 0; i < segment.GetCount(); ++i) {
            ZDataValue v;
            segment.GetDependentStorage()->GetValue(i, v);
            out.push_back(v.IsEmpty() ? -1.0 : v.ToDouble());
        }
        return out;
    }
};

TEST_F(DataSegmentTest, ReadsByDataSetIndexWithinItsOwnRange)
{
    auto segment = Placed();
    struct Case {
        quint32 index;
        quint32 code;
        double value;
    };
    // 9 and 15 are the nearest indexes outside the range 10 to 14. NoIndex must be refused in the
    // same way and not wrap round into the range.
    const Case cases[] = {{9, ZData::InvalidIndex, 0},  {10, ZData::NoError, 0},
                          {12, ZData::NoError, 20},     {14, ZData::NoError, 40},
                          {15, ZData::InvalidIndex, 0}, {ZData::NoIndex, ZData::InvalidIndex, 0}};
    for (const Case& c : cases) {
        ZDataValue y, x;
        EXPECT_EQ(segment->GetValueAt(c.index, y), c.code) << c.index;
        EXPECT_EQ(segment->GetIndependentValueAt(c.index, x), c.code) << c.index;
        if (c.code == ZData::NoError) {
            EXPECT_EQ(y.ToDouble(), c.value);
            EXPECT_EQ(x.ToDouble(), c.value / 10);
        } else {
            EXPECT_TRUE(y.IsEmpty());
        }
    }
    // The end index is inclusive: 10 + 5 - 1 = 14.
    EXPECT_EQ(segment->GetEndIndex(), 14);
    // A begin index of -1 means the segment has no place in the data set. Index 10, readable a
    // moment ago, is then refused for reads and inserts, although the storages still hold their
    // points.
    segment->SetBeginIndex(-1);
    ZDataValue y;
    EXPECT_EQ(segment->GetValueAt(10, y), ZData::InvalidIndex);
    EXPECT_EQ(segment->InsertValue(10, ZDataValue(1.0), ZDataValue(1.0)), ZData::InvalidIndex);
    EXPECT_EQ(segment->GetEndIndex(), -1);
}

TEST_F(DataSegmentTest, InsertPastTheEndPadsAndIsUndoneWhenTheIndependentSideRefuses)
{
    auto refusing = std::make_unique<RefusingStorage>(NumberStorage({0, 1, 2, 3, 4}));
    // Kept because the segment takes ownership in the next line. The raw pointer can be used as
    // long as the segment lives.
    RefusingStorage* independent = refusing.get();
    auto segment = Placed(std::move(refusing));

    // Index 18 is position 8, while the columns end at position 4. Positions 5 to 7 are padded
    // with empty values in both columns, which makes nine points.
    ASSERT_EQ(segment->InsertValue(18, ZDataValue(8.0), ZDataValue(80.0)), ZData::NoError);
    EXPECT_EQ(Dependent(*segment), (std::vector<double>{0, 10, 20, 30, 40, -1, -1, -1, 80}));
    EXPECT_EQ(independent->GetCount(), 9u);

    independent->Refuse(RefusingStorage::Insert, ZData::StorageBufferOverflow);
    // Index 22 is position 12, so the dependent column would need padding at 9 to 11 before the
    // new value. When the other column refuses, the padding has to go as well, back to nine
    // points.
    EXPECT_EQ(segment->InsertValue(22, ZDataValue(12.0), ZDataValue(120.0)),
              ZData::StorageBufferOverflow);
    EXPECT_EQ(segment->GetCount(), 9u);
    // An insert inside the range moves the later values up by one, so undoing it means closing the
    // gap again and not just cutting the end.
    EXPECT_EQ(segment->InsertValue(11, ZDataValue(1.5), ZDataValue(15.0)),
              ZData::StorageBufferOverflow);
    EXPECT_EQ(Dependent(*segment), (std::vector<double>{0, 10, 20, 30, 40, -1, -1, -1, 80}));
}

TEST_F(DataSegmentTest, AFailedSecondStorageLeavesTheFirstAsItWas)
{
    struct Case {
        const char* name;
        RefusingStorage::Operation refused;
        std::function<quint32(ZDataSegment&)> edit;
    };
    const std::vector<Case> cases = {
        {"DeleteRange", RefusingStorage::Delete,
         [](ZDataSegment& s) { return s.DeleteRange(11, 13); }},
        {"DeleteAt", RefusingStorage::Delete, [](ZDataSegment& s) { return s.DeleteAt(12); }},
        {"SetValue", RefusingStorage::Set,
         [](ZDataSegment& s) { return s.SetValue(12, ZDataValue(2.0), ZDataValue(99.0)); }},
        {"SetValues growing", RefusingStorage::Set,
         [](ZDataSegment& s) {
             // Starts at position 3, so 97 and 98 replace 30 and 40 while 99 adds a sixth point.
             // Undoing this needs both the old values and the old length.
             return s.SetValues(13, Values({3, 4, 5}), Values({97, 98, 99}));
         }},
        {"AppendValue", RefusingStorage::Append,
         [](ZDataSegment& s) { return s.AppendValue(ZDataValue(5.0), ZDataValue(50.0)); }},
        {"AppendValues", RefusingStorage::Append,
         [](ZDataSegment& s) {
             return s.AppendValues(Values({5, 6}), Values({50, 60}));
         }},
        {"InsertValues", RefusingStorage::Insert,
         [](ZDataSegment& s) {
             return s.InsertValues(11, Values({5, 6}), Values({50, 60}));
         }},
    };
    for (const Case& c : cases) {
        // Each edit gets a new segment, so one that is not fully undone cannot disturb the next
        // case.
        auto refusing = std::make_unique<RefusingStorage>(NumberStorage({0, 1, 2, 3, 4}));
        refusing->Refuse(c.refused, ZData::FileSystemError);
        auto segment = Placed(std::move(refusing));
        // The segment must pass on the code of the refusing storage unchanged, instead of a
        // general one of its own.
        EXPECT_EQ(c.edit(*segment), ZData::FileSystemError) << c.name;
        // The dependent column is the one changed first, so it shows whether the undo worked.
        EXPECT_EQ(Dependent(*segment), (std::vector<double>{0, 10, 20, 30, 40})) << c.name;
    }
}

TEST_F(DataSegmentTest, ARefusedReplacementPutsTheTextColumnBack)
{
    const QStringList held = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    struct Case {
        const char* name;
        std::function<quint32(ZDataSegment&)> edit;
    };
    const std::vector<Case> cases = {
        {"SetText",
         [](ZDataSegment& s) {
             // Replaces "b" with "z" before the independent column refuses, so the old text must
             // come back.
             return s.SetText(1, ZDataValue(9.0), ZTextValue(QStringLiteral("z")));
         }},
        {"SetValues over the end",
         [](ZDataSegment& s) {
             // Three numbers from position 1 reach position 3, one past the end of three points.
             // The undo has to restore "b" and "c" as texts and drop the added point.
             return s.SetValues(1, Values({7, 8, 9}), Values({70, 80, 90}));
         }},
    };
    for (const Case& c : cases) {
        auto refusing = std::make_unique<RefusingStorage>(NumberStorage({0, 1, 2}));
        refusing->Refuse(RefusingStorage::Set, ZData::FileSystemError);
        ZDataSegment segment(TextStorage(held), std::move(refusing), nullptr);
        segment.SetBeginIndex(0);
        EXPECT_EQ(c.edit(segment), ZData::FileSystemError) << c.name;
        QStringList texts;
        // Runs to the segment's current count, so a point left over from the failed edit would
        // make the list longer than the expected one.
        for (quint32 i = 0; i < segment.GetCount(); ++i) {
            ZTextValue text;
            segment.GetTextAt(i, text);
            texts << text.text;
        }
        EXPECT_EQ(texts, held) << c.name;
        EXPECT_EQ(segment.GetIndependentStorage()->GetCount(), 3u) << c.name;
    }
}

TEST_F(DataSegmentTest, DependentOnlyWritesNeverLeaveTheColumnsOutOfStep)
{
    auto segment = Placed();
    // Positions 3 and 4 both exist, so the values can be replaced without touching the independent
    // column.
    EXPECT_EQ(segment->SetDependentValues(13, Values({33, 44})), ZData::NoError);
    EXPECT_EQ(Dependent(*segment), (std::vector<double>{0, 10, 20, 33, 44}));
    // Past the end a stored independent column has nothing to follow with.
    EXPECT_EQ(segment->SetDependentValues(14, Values({1, 2})), ZData::InvalidOperation);
    EXPECT_EQ(segment->GetCount(), 5u);
    EXPECT_EQ(segment->GetIndependentStorage()->GetCount(), 5u);

    // A grid computes its points, so it can supply the x for a sixth point, and the write refused
    // above succeeds here.
    auto gridded = Placed(DataSetTest::GridStorage(0, 1, 5));
    EXPECT_EQ(gridded->SetDependentValues(14, Values({1, 2})), ZData::NoError);
    EXPECT_EQ(gridded->GetCount(), 6u);
    EXPECT_EQ(gridded->GetIndependentStorage()->GetCount(), 6u);
}

TEST_F(DataSegmentTest, EditsAColumnIgnoresAreUndoneAndRefused)
{
    // A model range keeps its points whatever it is told; the column beside it must not run
    // ahead of it, fall behind it, or pair its points with other ones.
    struct Case {
        const char* name;
        std::function<quint32(ZDataSegment&)> edit;
    };
    const std::vector<Case> cases = {
        {"AppendValue",
         [](ZDataSegment& s) { return s.AppendValue(ZDataValue(5.0), ZDataValue(50.0)); }},
        {"AppendValues",
         [](ZDataSegment& s) {
             return s.AppendValues(Values({5, 6}), Values({50, 60}));
         }},
        {"InsertValue inside",
         [](ZDataSegment& s) { return s.InsertValue(11, ZDataValue(0.5), ZDataValue(5.0)); }},
        {"InsertValue past the end",
         [](ZDataSegment& s) { return s.InsertValue(17, ZDataValue(7.0), ZDataValue(70.0)); }},
        {"InsertValues",
         [](ZDataSegment& s) {
             return s.InsertValues(11, Values({5, 6}), Values({50, 60}));
         }},
        {"SetValues growing",
         [](ZDataSegment& s) {
             // Two values are replaced and one is added. The old 30 and 40 have to return although
             // the model range fails to follow just in its length.
             return s.SetValues(13, Values({3, 4, 5}), Values({97, 98, 99}));
         }},
        {"SetDependentValues growing",
         [](ZDataSegment& s) {
             return s.SetDependentValues(14, Values({98, 99}));
         }},
        {"DeleteAt", [](ZDataSegment& s) { return s.DeleteAt(12); }},
        {"DeleteRange", [](ZDataSegment& s) { return s.DeleteRange(11, 12); }},
    };
    for (const Case& c : cases) {
        // Four steps from 0 to 4 give five points, so the columns match before the edit.
        auto segment = Placed(ZModelRangeCache::BySteps(0, 4, 4));
        EXPECT_EQ(c.edit(*segment), ZData::InvalidOperation) << c.name;
        EXPECT_EQ(Dependent(*segment), (std::vector<double>{0, 10, 20, 30, 40})) << c.name;
        EXPECT_EQ(segment->GetIndependentStorage()->GetCount(), 5u) << c.name;
    }

    // The model range on the dependent side: the independent column keeps its points.
    const auto independent = [](const ZDataSegment& s) {
        std::vector<double> out;
        // Counts by the independent storage itself, because the segment's own count could hide
        // extra or missing points in this column.
        for (quint32 i = 0; i < s.GetIndependentStorage()->GetCount(); ++i) {
            ZDataValue v;
            s.GetIndependentStorage()->GetValue(i, v);
            out.push_back(v.IsEmpty() ? -1.0 : v.ToDouble());
        }
        return out;
    };
    const std::vector<Case> flipped = {
        {"AppendValue",
         [](ZDataSegment& s) { return s.AppendValue(ZDataValue(5.0), ZDataValue(50.0)); }},
        {"InsertValue inside",
         [](ZDataSegment& s) { return s.InsertValue(1, ZDataValue(0.5), ZDataValue(5.0)); }},
        {"DeleteAt", [](ZDataSegment& s) { return s.DeleteAt(2); }},
        {"DeleteRange", [](ZDataSegment& s) { return s.DeleteRange(1, 2); }},
    };
    for (const Case& c : flipped) {
        // Four steps from 0 to 40 give the values 0, 10, 20, 30 and 40. With the begin index at 0,
        // data-set indexes and storage positions are the same in these cases.
        ZDataSegment segment(ZModelRangeCache::BySteps(0, 40, 4), NumberStorage({0, 1, 2, 3, 4}),
                             nullptr);
        segment.SetBeginIndex(0);
        EXPECT_EQ(c.edit(segment), ZData::InvalidOperation) << c.name;
        EXPECT_EQ(segment.GetCount(), 5u) << c.name;
        EXPECT_EQ(independent(segment), (std::vector<double>{0, 1, 2, 3, 4})) << c.name;
    }
}

TEST_F(DataSegmentTest, ClearingBesideAModelRangeKeepsTheColumnsInStep)
{
    auto index = std::make_unique<ZIndexCache>();
    index->SetCount(3);
    ZDataSegment segment(ZModelRangeCache::BySteps(0, 2, 2), std::move(index), nullptr);
    segment.SetBeginIndex(0);
    // The model range cannot be emptied, so clearing just the index column would leave 0 points
    // beside 3. The segment has to bring both back to the same count.
    segment.Clear();
    // The range keeps its points, and the index column follows them.
    EXPECT_EQ(segment.GetCount(), 3u);
    EXPECT_EQ(segment.GetIndependentStorage()->GetCount(), 3u);
}

TEST_F(DataSegmentTest, ALiveEndAColumnIgnoresLeavesNoMarksBehind)
{
    ZDataSegment segment(DataSetTest::GridStorage(0, 1, 3), ZModelRangeCache::BySteps(0, 2, 2),
                         nullptr);
    segment.SetBeginIndex(0);
    // The grid could take another point but the model range cannot, so the edit is refused after
    // it may already have reached the first column.
    EXPECT_EQ(segment.SetLastValue(ZDataValue(1000.0), true), ZData::InvalidOperation);
    EXPECT_EQ(segment.GetCount(), 3u);
    // A committed count below the total would mean that a provisional mark was left behind.
    EXPECT_EQ(segment.GetCommittedCount(), 3u);
    // Nothing provisional is left to commit, and a later growth brings no mark back.
    qint32 first = 0;
    qint32 last = 0;
    segment.CommitPending(first, last);
    EXPECT_EQ(first, -1);
    // Grows the dependent storage directly, past the segment. A mark remembered at position 3
    // would take effect again here and hold the committed count below 6.
    segment.GetDependentStorage()->SetCount(6);
    EXPECT_EQ(segment.GetCommittedCount(), 6u);
}

TEST_F(DataSegmentTest, ExclusionRecordsCarryDataSetIndexes)
{
    auto segment = Placed();
    QVector<ZExclusionRecoveryRecord> records;
    // The second argument is a number of points, not an end index: 2 points from 11 cover 11 and
    // 12.
    ASSERT_EQ(segment->ExcludeRange(11, 2, records), ZData::NoError);
    ASSERT_EQ(records.size(), 1);
    // The last two fields are the first and last affected data-set index, both inclusive. The
    // first field is 1 for an exclusion and 2 for the inclusion below.
    EXPECT_EQ(records[0], (ZExclusionRecoveryRecord{1, 11, 12}));
    // The queried range may start before the segment or, as in the next line, run past its end;
    // just the part that overlaps counts.
    EXPECT_TRUE(segment->AnyExcluded(0, 11));
    EXPECT_FALSE(segment->AnyExcluded(13, 100));
    // One included point is enough: 12 is excluded, but 13 is not.
    EXPECT_TRUE(segment->AnyIncluded(12, 13));
    records.clear();
    // The call covers all five points, yet its record names 11 and 12 alone, the points whose
    // state really changed.
    ASSERT_EQ(segment->IncludeRange(10, 5, records), ZData::NoError);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0], (ZExclusionRecoveryRecord{2, 11, 12}));
    EXPECT_FALSE(segment->HasExcluded());
}

TEST_F(DataSegmentTest, PendingValuesAreReportedByDataSetIndex)
{
    auto segment = std::make_unique<ZDataSegment>(NumberStorage(), NumberStorage(), nullptr);
    segment->SetBeginIndex(20);
    const double pairs[] = {0.0, 1.0, 0.1, 2.0, 0.2, 3.0};
    // The six numbers form three pairs of two. The preview flag adds them as provisional, so the
    // count grows to 3 while the committed count stays at 0.
    ASSERT_EQ(segment->AppendPairs(pairs, pairs + 6, 3, 2, ZDataValue::PreviewFlag),
              ZData::NoError);
    EXPECT_EQ(segment->GetCount(), 3u);
    EXPECT_EQ(segment->GetCommittedCount(), 0u);
    qint32 first = 0, last = 0;
    // Positions 0 to 2 are reported as 20 to 22, because the segment begins at index 20.
    segment->CommitPending(first, last);
    EXPECT_EQ(first, 20);
    EXPECT_EQ(last, 22);
    EXPECT_EQ(segment->GetCommittedCount(), 3u);
    // Nothing is left to commit, so the earlier 20 and 22 must be overwritten with -1 and not
    // simply left standing.
    segment->CommitPending(first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
}

// Notes each segment that reports a loss of its borrowed storages, so the test can check who was
// reported and how many times.
class ReleaseRecorder : public ZDataSegmentOwner {
public:
    void SegmentReleased(ZDataSegment* segment) override { released.push_back(segment); }
    std::vector<ZDataSegment*> released;
};

TEST_F(DataSegmentTest, ABorrowerLosesItsStoragesWithItsSource)
{
    // Declared before the segments that refer to it. Locals are destroyed in reverse order, so it
    // outlives them.
    ReleaseRecorder owner;
    auto source = Placed();
    ZDataSegment borrower(nullptr, nullptr, &owner);
    borrower.SetBeginIndex(0);
    // Borrowing shares the storages but not the placement: the borrower reads position 2 at index
    // 2, although the source begins at index 10.
    borrower.BorrowStorages(*source);
    ZDataValue v;
    EXPECT_EQ(borrower.GetValueAt(2, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 20.0);

    // Destroying the source must set the borrower's storage pointers to null, since it would
    // otherwise keep pointers to storages that no longer exist.
    source.reset();
    EXPECT_EQ(borrower.GetDependentStorage(), nullptr);
    EXPECT_EQ(borrower.GetIndependentStorage(), nullptr);
    ASSERT_EQ(owner.released.size(), 1u);
    // The owner is told about the borrower, which still exists, and not about the source being
    // destroyed.
    EXPECT_EQ(owner.released[0], &borrower);

    // Keeping copies makes the borrower independent of its source.
    auto second = Placed();
    ZDataSegment keeper(nullptr, nullptr, &owner);
    keeper.SetBeginIndex(0);
    keeper.BorrowStorages(*second);
    // Passing true keeps copies of the columns, and it has to happen while the source is still
    // alive.
    keeper.ReleaseBorrowed(true);
    second.reset();
    // Still the one release from the first half: a segment that holds its own copies has nothing
    // to lose when the source goes.
    EXPECT_EQ(owner.released.size(), 1u);
    EXPECT_EQ(keeper.GetValueAt(4, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 40.0);
}

TEST_F(DataSegmentTest, SavedFormRoundTripsAndReadsTheOlderTextForm)
{
    auto segment = Placed();
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSegmentElement"));
    document.appendChild(element);
    segment->Save(element);
    EXPECT_EQ(element.firstChildElement(QStringLiteral("DependentStorageElement"))
                  .attribute(QStringLiteral("StorageType")),
              QStringLiteral("0"));
    ZDataSegment loaded(nullptr, nullptr, nullptr);
    // The loaded segment is placed by the test itself, so index 3 is its fourth point with y = 30
    // and x = 3, although the saved segment began at index 10.
    loaded.SetBeginIndex(0);
    loaded.Load(element);
    ZDataValue v;
    ASSERT_EQ(loaded.GetValueAt(3, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 30.0);
    ASSERT_EQ(loaded.GetIndependentValueAt(3, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 3.0);

    // Older documents marked text columns as type 0 with "DataCacheStorageType" -1.
    auto texts = TextStorage({QStringLiteral("a"), QStringLiteral("b")});
    QDomDocument older;
    QDomElement segmentElement = older.createElement(QStringLiteral("DataSegmentElement"));
    older.appendChild(segmentElement);
    for (const char* name : {"DependentStorageElement", "IndependentStorageElement"}) {
        QDomElement child = older.createElement(QLatin1String(name));
        texts->Save(child);
        // Has to follow Save, because setAttribute replaces an attribute of the same name and a
        // later Save could write its own type again.
        child.setAttribute(QStringLiteral("StorageType"), 0);
        child.setAttribute(QStringLiteral("DataCacheStorageType"), -1);
        segmentElement.appendChild(child);
    }
    ZDataSegment fromOlder(nullptr, nullptr, nullptr);
    fromOlder.SetBeginIndex(0);
    fromOlder.Load(segmentElement);
    ASSERT_NE(fromOlder.GetDependentStorage(), nullptr);
    ASSERT_NE(fromOlder.GetIndependentStorage(), nullptr);
    // The type attribute says 0 for both columns, so the additional -1 is what must lead the
    // loader to a text storage.
    EXPECT_EQ(fromOlder.GetDependentStorage()->GetStorageType(), kTextStorage);
    EXPECT_EQ(fromOlder.GetIndependentStorage()->GetStorageType(), kTextStorage);
    ZTextValue text;
    ASSERT_EQ(fromOlder.GetTextAt(1, text), ZData::NoError);
    EXPECT_EQ(text.text, QStringLiteral("b"));
}

TEST_F(DataSegmentTest, ALoadedColumnBesideAShorterModelRangeIsCutToIt)
{
    // Load has to recreate the model range from its saved type, so the computed storage types are
    // registered first.
    RegisterComputedStorageTypes();
    // As a damaged document pairs them: five points beside a grid of three.
    auto segment = Placed(ZModelRangeCache::BySteps(0, 2, 2));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSegmentElement"));
    document.appendChild(element);
    segment->Save(element);
    // Created after the save, so the message found below comes from the loading that follows.
    TestSupport::LogCapture log;
    ZDataSegment loaded(nullptr, nullptr, nullptr);
    loaded.SetBeginIndex(0);
    loaded.Load(element);
    // The range keeps its points, so the longer column gives way: 30 and 40 are dropped and 0, 10
    // and 20 remain.
    EXPECT_EQ(loaded.GetCount(), 3u);
    EXPECT_EQ(Dependent(loaded), (std::vector<double>{0, 10, 20}));
    EXPECT_TRUE(log.Has(QStringLiteral("ZDataSegment::Load: The dependent storage holds 5 values "
                                       "and the independent storage 3; both now hold 3")));
}

TEST_F(DataSegmentTest, AnUnknownStorageTypeLeavesTheStorageAbsent)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSegmentElement"));
    QDomElement child = document.createElement(QStringLiteral("DependentStorageElement"));
    child.setAttribute(QStringLiteral("StorageType"), 9);
    element.appendChild(child);
    // Starts with both columns present, which shows that the unknown type removes the storage held
    // before instead of leaving old values under the new document.
    auto segment = Placed();
    TestSupport::LogCapture log;
    segment->Load(element);
    EXPECT_EQ(segment->GetDependentStorage(), nullptr);
    EXPECT_NE(segment->GetIndependentStorage(), nullptr); // no element: kept
    // Without a dependent storage there is no count to work from, so the end index is -1. This
    // call also writes the log line checked next, so the two belong together in this order.
    EXPECT_EQ(segment->GetEndIndex(), -1);
    EXPECT_TRUE(log.Has(QStringLiteral("ZDataSegment::GetEndIndex: No Dependent Cache Found")));
}

} // namespace
