// The frame adapter: the frame found around a trigger, reads in frame rows with and without the
// shift, a frame set before its rows arrive, changes clipped to the frame and the frame's end.
#include "tests/data/bundles/adapter_fixture.h"
#include "tests/data/bundles/chain_fixture.h"

#include "data/bundles/frame_adapter.h"
#include "foundation/text_value.h"

#include <gtest/gtest.h>

namespace {

using AdapterTest::AdapterFixture;
using AdapterTest::ChangeRecorder;
using AdapterTest::NoticeRecorder;
using AdapterTest::ValuesOf;

// A row range copied out of a change notice. Its equality operator lets EXPECT_EQ compare whole
// vectors, so a missing, extra or reordered notice shows up as one mismatch.
struct FrameRange {
    qint32 first, last;
    bool operator==(const FrameRange& o) const { return first == o.first && last == o.last; }
};

// Keeps the notices in the order they were raised, so an expected list checks their number and
// sequence as well as their rows.
std::vector<FrameRange> FrameRanges(const ChangeRecorder& recorder)
{
    std::vector<FrameRange> ranges;
    for (const auto& raise : recorder.Raises())
        ranges.push_back({raise.args.first, raise.args.last});
    return ranges;
}

class FrameAdapterTest : public AdapterFixture {
protected:
    // x = 0 .. 20 with values equal to x.
    void MakeRamp()
    {
        std::vector<double> xs;
        for (int i = 0; i <= 20; ++i)
            xs.push_back(i);
        MakeSource(xs, xs);
    }
    // Independent values computed from 0 in steps of 1, of which rows 0 .. 9 exist.
    void MakeComputed()
    {
        std::vector<double> ys;
        for (int i = 0; i < 10; ++i)
            ys.push_back(100.0 + i);
        // The set has to be in place before the adapter below, which is built from its raw
        // pointer. The number storage holds 100 .. 109, so a value always tells its row: y = 100 +
        // x.
        set = std::make_unique<ZDataSet>(
            QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, ZDataSet::kTimeIndependent,
            DataSetTest::GridStorage(0, 1, 10), DataSetTest::NumberStorage(ys), nullptr);
        source = std::make_unique<ZDataSetAdapter>(set.get());
    }
    void Append(double x)
    {
        // A failed ASSERT_EQ leaves only this helper, not the test that called it. The appended
        // value keeps to y = 100 + x, the rule of MakeComputed.
        ASSERT_EQ(Edit().AppendValue(ZDataValue(x), ZDataValue(100.0 + x)), ZData::NoError);
    }
};

TEST_F(FrameAdapterTest, TheFrameLiesAroundTheTrigger)
{
    MakeRamp();
    ZFrameAdapter frame(false, false);
    frame.SetUpstreamAdapter(source.get());
    ZDataValue v;
    // With no trigger, the two kinds of read fail differently: a read by row reports InvalidIndex,
    // a search by independent value reports InvalidValue.
    EXPECT_EQ(frame.GetCount(), 0u) << "no frame before a trigger";
    EXPECT_EQ(frame.GetValue(0, v), ZData::InvalidIndex);
    quint32 row = 0;
    EXPECT_EQ(frame.GetValueAtIndependent(ZDataValue(10.0), row, v), ZData::InvalidValue);

    // Attached before both setters, so the count of 1 covers the window and the trigger together:
    // the pair announces one start, not two.
    NoticeRecorder started(frame.CollectionStarted);
    frame.SetWindow(2.0, 3.0);
    frame.SetTriggerValue(10.0);
    EXPECT_EQ(started.Count(), 1);
    quint32 first = 0;
    quint32 last = 0;
    // The range comes back in upstream rows and includes both ends: 10 - 2 = 8 and 10 + 3 = 13,
    // which makes 13 - 8 + 1 = 6 rows. On the ramp, row number and x are the same.
    frame.GetFrameRange(first, last);
    EXPECT_EQ(first, 8u);
    EXPECT_EQ(last, 13u);
    EXPECT_EQ(frame.GetCount(), 6u);
    ASSERT_EQ(frame.GetValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 8.0);
    EXPECT_EQ(frame.GetValue(6, v), ZData::InvalidIndex);
    // Asks for far more rows than are left. From frame row 4 only upstream rows 12 and 13 remain,
    // so the read succeeds with two values instead of failing.
    quint32 count = 100;
    QVector<ZDataValue> values;
    ASSERT_EQ(frame.GetValues(4, count, values), ZData::NoError);
    EXPECT_EQ(ValuesOf(values), (std::vector<double>{12, 13}));
    ASSERT_EQ(frame.GetIndependentValue(5, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 13.0);
    ASSERT_EQ(frame.GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 13.0);

    // Searches outside the frame fail; texts are not framed.
    EXPECT_EQ(frame.GetValueAtIndependent(ZDataValue(7.9), row, v), ZData::InvalidValue);
    // The row found is a frame row: x = 9 is upstream row 9, and 9 - 8 = 1. FindIndex at the end
    // of this test returns 9 for the same x, because it is not translated.
    ASSERT_EQ(frame.GetValueAtIndependent(ZDataValue(9.0), row, v), ZData::NoError);
    EXPECT_EQ(row, 1u);
    ZTextValue text;
    EXPECT_EQ(frame.GetValueText(0, text), ZData::InvalidOperation);
    EXPECT_EQ(frame.GetLastValueText(text), ZData::InvalidOperation);
    EXPECT_EQ(frame.GetValueTextAtIndependent(ZDataValue(9.0), row, text), ZData::InvalidOperation);
    // Other reads stay in upstream rows.
    EXPECT_EQ(frame.FindIndex(ZDataValue(9.0), false, false), 9u);
}

TEST_F(FrameAdapterTest, WithTheShiftValuesCountFromTheTrigger)
{
    MakeRamp();
    ZFrameAdapter frame(true, true);
    frame.SetUpstreamAdapter(source.get());
    frame.SetWindow(2.0, 3.0);
    frame.SetTriggerValue(10.0);
    quint32 count = 6;
    QVector<ZDataValue> values;
    ASSERT_EQ(frame.GetValues(0, count, values), ZData::NoError);
    // The shift subtracts the trigger's value, here 10, from each dependent value: row 0 gives 8 -
    // 10 = -2, and frame row 2, the trigger itself, gives 0.
    EXPECT_EQ(ValuesOf(values), (std::vector<double>{-2, -1, 0, 1, 2, 3}));
    ZDataValue v;
    ASSERT_EQ(frame.GetValue(5, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 3.0);
    ASSERT_EQ(frame.GetIndependentValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 8.0) << "independent values are not shifted";
    EXPECT_TRUE(frame.GetHoldFlag());
}

// A frame set before its rows are collected fills as they arrive and ends with its last row.
TEST_F(FrameAdapterTest, AFrameAheadOfTheDataFillsAsRowsArrive)
{
    MakeComputed();
    ZFrameAdapter frame(false, false);
    frame.SetUpstreamAdapter(source.get());
    ChangeRecorder changes(frame.DataChanged);
    NoticeRecorder stopped(frame.CollectionStopped);
    // Rows 0 .. 9 exist, so a window that starts at the trigger x = 10 begins exactly one row past
    // the data.
    frame.SetWindow(0.0, 3.0);
    frame.SetTriggerValue(10.0);
    quint32 first = 0;
    quint32 last = 0;
    // The range is already known because the independent values are computed: 10 + 0 and 10 + 3.
    // GetCount reports only rows that have arrived, hence 0 beside a range of four rows.
    frame.GetFrameRange(first, last);
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 13u);
    EXPECT_EQ(frame.GetCount(), 0u);

    Append(10.0);
    Append(11.0);
    Append(12.0);
    EXPECT_EQ(frame.GetCount(), 3u);
    EXPECT_TRUE(frame.IsFrameOpen());
    EXPECT_EQ(stopped.Count(), 0);
    Append(13.0);
    // Each append raises its own notice, moved into frame rows: upstream row 10 becomes 0 and row
    // 13 becomes 3. Row 13 is the frame's last row, so its arrival also closes the frame and
    // raises the stop once.
    EXPECT_EQ(FrameRanges(changes), (std::vector<FrameRange>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    EXPECT_FALSE(frame.IsFrameOpen());
    EXPECT_EQ(stopped.Count(), 1);
    ZDataValue v;
    ASSERT_EQ(frame.GetValue(3, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 113.0);

    // A closed frame no longer follows its upstream.
    Append(14.0);
    EXPECT_EQ(changes.Count(), 4);
    EXPECT_EQ(frame.GetCount(), 4u);
}

TEST_F(FrameAdapterTest, ChangesAreClippedToTheFrameAndItsEndClosesIt)
{
    MakeRamp();
    ZFrameAdapter frame(false, false);
    frame.SetUpstreamAdapter(source.get());
    frame.SetWindow(2.0, 3.0);
    frame.SetTriggerValue(10.0);
    // Attached only after the window and trigger are set, so nothing raised during that setup is
    // counted.
    ChangeRecorder changes(frame.DataChanged);
    NoticeRecorder stopped(frame.CollectionStopped);

    // Rows 2 .. 3 lie wholly before the frame's first row 8, so no notice passes and the frame
    // stays open. The notice is raised by hand; the data themselves do not change.
    ZData::ZDataChangedEventArgs before(2, 3, ZData::Modified);
    source->DataChanged.Raise(source.get(), before);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_TRUE(frame.IsFrameOpen());

    // Rows 12 .. 15 are cut to 12 .. 13, which are frame rows 4 .. 5. The kind and the replay mark
    // must survive the clipping. As the change reaches row 13, the frame's end, it also closes the
    // frame.
    ZData::ZDataChangedEventArgs across(12, 15, ZData::Modified);
    across.replay = true;
    source->DataChanged.Raise(source.get(), across);
    EXPECT_EQ(FrameRanges(changes), (std::vector<FrameRange>{{4, 5}}));
    EXPECT_EQ(changes.Last().args.kind, ZData::Modified);
    EXPECT_TRUE(changes.Last().args.replay);
    EXPECT_FALSE(frame.IsFrameOpen());
    EXPECT_EQ(stopped.Count(), 1);

    // A new trigger over data that hold the whole frame opens it; setting the window announces
    // the complete frame, which closes it again.
    frame.SetTriggerValue(5.0);
    EXPECT_TRUE(frame.IsFrameOpen());
    changes.Clear();
    // The window 1 + 1 around x = 5 covers upstream rows 4 .. 6, announced as frame rows 0 .. 2 in
    // one notice. The stop recorder was not cleared, so its count goes from 1 to 2.
    frame.SetWindow(1.0, 1.0);
    EXPECT_EQ(FrameRanges(changes), (std::vector<FrameRange>{{0, 2}}));
    EXPECT_TRUE(changes.Last().args.collecting);
    EXPECT_FALSE(frame.IsFrameOpen());
    EXPECT_EQ(stopped.Count(), 2);
}

// The input reports the frame of the frame adapter in its chain.
class FrameInInputTest : public ChainTest::ChainFixture {};

TEST_F(FrameInInputTest, TheInputReportsTheFrame)
{
    std::vector<double> ys;
    for (int i = 0; i <= 20; ++i)
        ys.push_back(i);
    ZDataSet* set = AddFilledSet(ys);
    ZDataInput input(nullptr);
    input.SetSource(&measurement, set->GetDataSetID(), false);
    auto* frame = new ZFrameAdapter(false, false);
    input.AddUpstreamAdapter(frame);
    qint32 first = 0;
    qint32 count = 0;
    // Unlike ZFrameAdapter::GetFrameRange, the second result here is a row count, not the last
    // row. A first row of -1 means there is no frame.
    input.GetFrameRange(first, count);
    EXPECT_EQ(first, -1) << "no frame before a trigger";
    frame->SetWindow(2.0, 3.0);
    frame->SetTriggerValue(10.0);
    input.GetFrameRange(first, count);
    EXPECT_EQ(first, 8);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(input.GetCount(), 6u);

    bool deleted = false;
    struct Listener : ZEventHandlerHost {
        // A local struct cannot use the test's local variables, so it reaches the flag through a
        // pointer.
        bool* flag = nullptr;
        void OnDeleted(ZFrameAdapter*) { *flag = true; }
    } listener;
    listener.flag = &deleted;
    frame->FrameAdapterDeleted.AddDelegate(&listener, &Listener::OnDeleted);
    // The frame leaves the chain before it is deleted, and after that the input counts all 21 rows
    // of the set again. The delete itself is what notifies the listener.
    frame->RemoveFromChain();
    delete frame;
    EXPECT_TRUE(deleted);
    EXPECT_EQ(input.GetCount(), 21u);
}

} // namespace
