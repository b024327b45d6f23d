// The data-set adapter: which of the set's events it follows, its three read strategies and the
// modes that choose them, and a set destroyed under it.
#include "tests/data/repository/data_set_fixture.h"

#include "data/bundles/data_set_adapter.h"
#include "data/repository/data_set.h"
#include "tests/data/measurements/measurement_fixture.h"

#include <gtest/gtest.h>

namespace {

using DataSetTest::DataSetFixture;
using DataSetTest::ManualReplayClock;
using AdapterChanges = TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataChangedEventArgs&>;
using AdapterNotices = TestSupport::EventRecorder<ZData::IDataRead*>;

// Index and time are equal while the values are 100 higher, so a result shows at once whether it
// is an index or time, or a value. The set is held by a unique_ptr so that a test can destroy it
// under a live adapter.
class DataSetAdapterTest : public DataSetFixture {
protected:
    // Times 0 .. 9, values 100 .. 109.
    std::unique_ptr<ZDataSet> set =
        MakeSet({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109});
};

// The set raises its own change event and then IDataRead's with the same record; the adapter
// follows only the first, so a block reaches the chain once.
TEST_F(DataSetAdapterTest, FollowsTheSetsOwnEventsOnce)
{
    ZDataSetAdapter adapter(set.get());
    AdapterChanges changes(adapter.DataChanged);
    AdapterNotices started(adapter.CollectionStarted);
    AdapterNotices stopped(adapter.CollectionStopped);

    QVector<ZDataValue> xs{ZDataValue(10.0), ZDataValue(11.0)};
    QVector<ZDataValue> ys{ZDataValue(110.0), ZDataValue(111.0)};
    ASSERT_EQ(static_cast<ZData::IDataEdit&>(*set).AppendValues(xs, ys), ZData::NoError);
    ASSERT_EQ(changes.Count(), 1);
    // The sender must be the adapter, not the set, since listeners on the chain deal with its
    // links.
    EXPECT_EQ(changes.Last().sender, &adapter);
    // Ten points exist already, so the two appended ones are reported as 10..11.
    EXPECT_EQ(changes.Last().args.first, 10);
    EXPECT_EQ(changes.Last().args.last, 11);

    // Deleting everything is announced on the set's second change event.
    changes.Clear();
    ASSERT_EQ(static_cast<ZData::IDataEdit&>(*set).DeleteAll(), ZData::NoError);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.Last().args.kind, ZData::Deleted);
    // The set had grown to twelve points by then, so the deleted range ends at index 11.
    EXPECT_EQ(changes.Last().args.last, 11);

    set->StartCollecting();
    set->StopCollecting();
    EXPECT_EQ(started.Count(), 1);
    EXPECT_EQ(stopped.Count(), 1);
    EXPECT_EQ(started.Last().value, &adapter);
}

TEST_F(DataSetAdapterTest, CompletedBufferModeReadsOnlyTheCurrentSegment)
{
    std::vector<double> xs;
    std::vector<double> ys;
    for (int i = 0; i < 100; ++i) {
        xs.push_back(100.0 + i);
        ys.push_back(2.0 * i);
    }
    auto twoRuns = MakeSet(xs, ys);
    // The second run keeps the same y values but moves x to 200..299. It takes up indexes 100 to
    // 199 and is the current segment.
    for (double& x : xs)
        x += 100.0;
    AddSegment(*twoRuns, xs, ys);
    ZDataSetAdapter adapter(twoRuns.get());
    EXPECT_EQ(adapter.GetCount(), 200u);

    adapter.SetReadAccessMode(ZDataSetReadAccess::CompletedBuffer);
    EXPECT_EQ(adapter.GetAccessMode(), 1);
    // The count still covers both runs although the first cannot be read in this mode: indexes
    // stay those of the whole set and do not restart at the segment.
    EXPECT_EQ(adapter.GetCount(), 200u);
    ZDataValue v;
    ASSERT_EQ(adapter.GetValue(150, v), ZData::NoError);
    // Index 150 is point 50 of the second run, so its value is 2 * 50 = 100. Index 50 lies in the
    // first run and is refused.
    EXPECT_EQ(v.ToDouble(), 100.0);
    EXPECT_EQ(adapter.GetValue(50, v), ZData::InvalidIndex);
    ASSERT_EQ(adapter.GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 198.0);
    ASSERT_EQ(adapter.GetIndependentValue(100, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 200.0);
}

TEST_F(DataSetAdapterTest, FullReplayModeReadsPastTheReplayPosition)
{
    ManualReplayClock clock;
    set->StartReplay(&clock);
    clock.MoveTo(4.2);
    ZDataSetAdapter adapter(set.get());
    ZDataValue v;
    // At position 4.2 the times 0, 1, 2, 3 and 4 have been reached, which makes five readable
    // points; index 7 is still ahead.
    EXPECT_EQ(adapter.GetCount(), 5u);
    EXPECT_EQ(adapter.GetValue(7, v), ZData::InvalidIndex);

    adapter.SetReadAccessMode(ZDataSetReadAccess::FullReplay);
    EXPECT_EQ(adapter.GetCount(), 10u);
    ASSERT_EQ(adapter.GetValue(7, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 107.0);
    ASSERT_EQ(adapter.GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 109.0);
    EXPECT_EQ(adapter.FindIndexOfValue(ZDataValue(8.0)), 8u);
    // 6.5 lies between indexes 6 and 7, and with these flags the search settles on the upper
    // neighbour.
    EXPECT_EQ(adapter.FindIndex(ZDataValue(6.5), true, false), 7u);
    quint32 index = 0;
    ASSERT_EQ(adapter.GetValueAtIndependent(ZDataValue(9.0), index, v), ZData::NoError);
    EXPECT_EQ(index, 9u);

    // The mode can be switched back at any moment, and the limit applies again at once: time 8
    // lies beyond 4.2 and is no longer found.
    adapter.SetReadAccessMode(ZDataSetReadAccess::Normal);
    EXPECT_EQ(adapter.GetCount(), 5u);
    EXPECT_EQ(adapter.FindIndexOfValue(ZDataValue(8.0)), ZData::NoIndex);
    // The clock is a local of this test while the set belongs to the fixture and outlives it, so
    // the replay has to end before the clock is destroyed.
    set->StopReplay();
}

TEST_F(DataSetAdapterTest, AnUnknownModeReadsNothingUntilAValidOne)
{
    ZDataSetAdapter adapter(set.get());
    adapter.SetReadAccessMode(5);
    // The unknown number is not stored: the mode reads back as -1, and all reads below answer as
    // if there were no set.
    EXPECT_EQ(adapter.GetAccessMode(), -1);
    ZDataValue v;
    EXPECT_EQ(adapter.GetCount(), 0u);
    EXPECT_EQ(adapter.GetValue(0, v), ZData::NoDataConnection);
    EXPECT_EQ(adapter.GetObject(), nullptr);
    EXPECT_EQ(adapter.FindIndex(ZDataValue(1.0), false, false), ZData::NoIndex);
    // Edits reach the set whatever the read mode.
    EXPECT_EQ(adapter.SetValue(0, ZDataValue(0.0), ZDataValue(1.0)), ZData::NoError);

    adapter.SetReadAccessMode(ZDataSetReadAccess::Normal);
    ASSERT_EQ(adapter.GetValue(0, v), ZData::NoError);
    // The 1.0 is the edit made while reading was off; the point held 100 before.
    EXPECT_EQ(v.ToDouble(), 1.0);
    EXPECT_EQ(adapter.GetObject(), static_cast<ZData::IDataInfo*>(set.get()));
}

TEST_F(DataSetAdapterTest, ADestroyedSetReadsAsNone)
{
    ZDataSetAdapter adapter(set.get());
    adapter.SetReadAccessMode(ZDataSetReadAccess::FullReplay);
    // The adapter does not own the set, so it has to notice the destruction and forget its
    // pointer. Every call below would otherwise reach freed memory.
    set.reset();

    EXPECT_EQ(adapter.GetDataSet(), nullptr);
    ZDataValue v;
    EXPECT_EQ(adapter.GetCount(), 0u);
    EXPECT_EQ(adapter.GetValue(0, v), ZData::NoDataConnection);
    // Choosing another mode must not bring the old set back into use.
    adapter.SetReadAccessMode(ZDataSetReadAccess::Normal);
    EXPECT_EQ(adapter.GetValue(0, v), ZData::NoDataConnection);
    EXPECT_EQ(adapter.FindIndexOfValue(ZDataValue(1.0)), ZData::NoIndex);
    // With the set gone edits fail too, unlike under an unknown mode, where the set was still
    // there to take them.
    EXPECT_EQ(adapter.SetValue(0, ZDataValue(0.0), ZDataValue(1.0)), ZData::NoDataConnection);

    ZDataSetAdapter none(nullptr);
    EXPECT_EQ(none.GetValue(0, v), ZData::NoDataConnection);
    EXPECT_EQ(none.GetAccessMode(), 0);

    ZAdapterToken token;
    none.GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1000);
    EXPECT_EQ(token.rank, 0);
    EXPECT_TRUE(none.IsRemovable());
    EXPECT_EQ(none.Clone(), nullptr);
}

class MeasurementAdapterTest : public MeasurementTest::MeasurementFixture {};

TEST_F(MeasurementAdapterTest, AMeasurementMakesAnAdapterOnlyForItsOwnSets)
{
    MeasurementTest::PlainMeasurement measurement;
    ZDataSet* set = AddSet(measurement, 2, 1);
    ZData::IDataMeasurement& face = measurement;

    // The caller owns the new adapter. Declared after the measurement, it is destroyed first,
    // while the set it follows still exists.
    std::unique_ptr<ZDataAdapter> adapter(face.CreateDataSetAdapter(set->GetDataSetID()));
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->GetAdapterType(), 1000);
    EXPECT_EQ(adapter->GetObject(), static_cast<ZData::IDataInfo*>(set));
    EXPECT_EQ(face.CreateDataSetAdapter(QUuid::createUuid()), nullptr);
    // A null id is treated like an unknown one: the result is a null pointer, not an adapter
    // without a set.
    EXPECT_EQ(face.CreateDataSetAdapter(QUuid()), nullptr);
}

} // namespace
