// The source adapters of computed axes (index and frequency) and of single-value sources: what
// they pass to the measurement or source, what they refuse, and the constant's one point.
#include "tests/data/bundles/chain_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/reader_threads.h"

#include "data/bundles/constant_data_adapter.h"
#include "data/bundles/index_source_adapters.h"
#include "data/measurements/single_value_sources.h"
#include "foundation/text_value.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using ChainTest::ComputedAxis;
using ChangeRecorder = TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataChangedEventArgs&>;

// Two axes of 11 points each and one input that starts unbound. The input is declared last, so it
// is destroyed first and never outlives the axes it may still be bound to.
class ComputedAxisInput : public ChainTest::ChainFixture {
protected:
    ComputedAxis index{1006, 11};
    ComputedAxis frequency{1008, 11};
    ZDataInput input{nullptr};
};

TEST_F(ComputedAxisInput, AnIndexInputReadsTheMeasurementAndRefusesEdits)
{
    input.SetSource(&index, index.id, false);
    ASSERT_TRUE(input.IsConnected());
    EXPECT_TRUE(input.GetPendingDataSetId().isNull());

    EXPECT_EQ(input.GetCount(), 11u);
    ZDataValue v;
    ASSERT_EQ(input.GetValue(4, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 4.0);
    EXPECT_EQ(input.GetIndependentValue(4, v), ZData::NoDataConnection);
    // Values on this axis equal their row numbers, so searching for 7.0 must answer row 7. The
    // frequency axis below reads the same way but offers no search.
    EXPECT_EQ(input.FindIndex(ZDataValue(7.0), false, false), 7u);
    QVector<ZDataValue> values;
    // The count is passed as a variable because the call can write back how many rows it served;
    // here rows 2 to 4 all exist.
    quint32 count = 3;
    ASSERT_EQ(input.GetValues(2, count, values), ZData::NoError);
    EXPECT_EQ(values.size(), 3);

    // The input's own checks stop the edit before the adapter: the index measurement is read-only.
    EXPECT_EQ(input.SetValue(0, ZDataValue(0.0), ZDataValue(1.0)), ZData::InvalidOperation);
    // Behind the input, the adapter itself refuses.
    ZDataAdapter* adapter = input.GetChainEnd(true);
    EXPECT_EQ(adapter->SetValue(0, ZDataValue(0.0), ZDataValue(1.0)), ZData::InvalidOperation);
    // The refusals differ in code: a single write and an exclusion give InvalidOperation, a block
    // write gives NoDataConnection. Callers that test for one code would miss the other.
    EXPECT_EQ(adapter->SetValuesAt(0, {}, {}), ZData::NoDataConnection);
    QUuid transaction;
    EXPECT_EQ(adapter->ExcludeRange(transaction, 0, 1), ZData::InvalidOperation);
}

TEST_F(ComputedAxisInput, AFrequencyInputReadsLessAndExcludesNothing)
{
    input.SetSource(&frequency, frequency.id, false);
    ASSERT_TRUE(input.IsConnected());
    ZDataAdapter* adapter = input.GetChainEnd(true);

    EXPECT_EQ(input.GetCount(), 11u);
    ZDataValue v;
    ASSERT_EQ(input.GetValue(3, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 3.0);
    // Row 3 was just read without trouble, yet a search finds nothing and the block read below
    // fails: on this axis only some of the reads are served.
    EXPECT_EQ(input.FindIndex(ZDataValue(7.0), false, false), ZData::NoIndex);
    EXPECT_EQ(adapter->GetCommittedCount(), 0u);
    QVector<ZDataValue> values;
    quint32 count = 3;
    EXPECT_EQ(input.GetValues(0, count, values), ZData::NoDataConnection);
    QUuid transaction;
    EXPECT_EQ(adapter->ExcludeRange(transaction, 0, 1), ZData::NoDataConnection);
    EXPECT_EQ(adapter->AppendValue(ZDataValue(0.0), ZDataValue(1.0)), ZData::InvalidOperation);

    // Another id of the axis binds nothing.
    input.SetSource(&index, QUuid::createUuid(), false);
    // The axis object alone is not enough, its own id has to match. The failed call also leaves
    // the input without its earlier frequency binding.
    EXPECT_FALSE(input.IsConnected());
}

TEST_F(ComputedAxisInput, TheIndexStatisticsCountThePointNumbers)
{
    input.SetSource(&index, index.id, false);
    // Set before the statistics are asked for, since they carry the input's index back to the
    // caller.
    input.SetInputIndex(2);
    ZDataStatsValues stats;
    input.GetStats(stats);

    EXPECT_TRUE(stats.complete);
    EXPECT_EQ(stats.percent, 100);
    EXPECT_EQ(stats.inputIndex, 2);
    EXPECT_EQ(stats.dataSetId, index.id);
    // Eleven points are numbered 0 to 10, so the smallest is 0, the largest 10 and the middle 55 /
    // 11 = 5, with 11 as the count.
    EXPECT_DOUBLE_EQ(stats.values[0].ToDouble(), 0.0);
    EXPECT_DOUBLE_EQ(stats.values[1].ToDouble(), 10.0);
    EXPECT_DOUBLE_EQ(stats.values[2].ToDouble(), 5.0);
    EXPECT_DOUBLE_EQ(stats.values[4].ToDouble(), 11.0);
    EXPECT_TRUE(stats.values[4].IsValid());
    // Complete statistics can still leave slots without a valid value, so each slot needs its own
    // check.
    EXPECT_FALSE(stats.values[8].IsValid());
}

class ConstantAdapterTest : public ChainTest::ChainFixture {
protected:
    // The member initializer below has already built the constant when this body runs.
    ConstantAdapterTest() { constant->SetValue(ZDataValue(1.5)); }

    // Held by pointer so that a test can destroy the source while its adapter lives on. The flag
    // true makes it editable; the write test builds one with false for contrast.
    std::unique_ptr<ZExperimentalConstant> constant =
        std::make_unique<ZExperimentalConstant>(QUuid::createUuid(), true);
};

TEST_F(ConstantAdapterTest, PresentsTheValueAsOnePointAtZero)
{
    std::unique_ptr<ZConstantDataAdapter> adapter(constant->CreateAdapter());
    EXPECT_EQ(adapter->GetCount(), 1u);
    EXPECT_EQ(adapter->GetCommittedCount(), 0u);
    EXPECT_EQ(adapter->GetObject(), nullptr);
    ZDataValue v;
    EXPECT_EQ(adapter->GetValue(1, v), ZData::InvalidIndex);
    ASSERT_EQ(adapter->GetValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 1.5);
    ZTextValue text;
    ASSERT_EQ(adapter->GetValueText(0, text), ZData::NoError);
    ZTextValue expected;
    // The expected text comes from the same number formatting instead of a literal, because the
    // decimal symbol depends on the language.
    expected.FromNumber(ZDataValue(1.5));
    EXPECT_EQ(text.text, expected.text);
    EXPECT_EQ(adapter->GetValueText(3, text), ZData::InvalidIndex);
    // The text still held the value from the successful read, so this shows that a failed read
    // empties it.
    EXPECT_TRUE(text.IsEmpty());

    // Starts at 9 so that the 0 checked below must have been written by the call.
    quint32 index = 9;
    ASSERT_EQ(adapter->GetValueAtIndependent(ZDataValue(1e-12), index, v), ZData::NoError);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(adapter->GetValueAtIndependent(ZDataValue(0.5), index, v), ZData::InvalidIndex);
    EXPECT_EQ(adapter->MapValue(ZDataValue(1.0), v, false), ZData::InvalidOperation);
    ASSERT_EQ(adapter->GetIndependentValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 0.0);
    QVector<ZDataValue> values;
    quint32 count = 5;
    ASSERT_EQ(adapter->GetValues(0, count, values), ZData::NoError);
    EXPECT_EQ(count, 1u);
    // The count was trimmed from 5 to 1 by the read before, so it is the start row 1, past the
    // only point, that is refused.
    EXPECT_EQ(adapter->GetValues(1, count, values), ZData::InvalidIndex);
}

// The searches answer the one point's index or none, never a code that reads as an index.
TEST_F(ConstantAdapterTest, SearchesAnswerTheOnePointOrNone)
{
    std::unique_ptr<ZConstantDataAdapter> adapter(constant->CreateAdapter());
    EXPECT_EQ(adapter->FindIndex(ZDataValue(1e-12), false, false), 0u);
    EXPECT_EQ(adapter->FindIndex(ZDataValue(0.0), true, true), 0u);
    EXPECT_EQ(adapter->FindIndex(ZDataValue(0.5), false, false), ZData::NoIndex);
    // The constant holds 1.5 here, yet an argument next to zero finds the point.
    EXPECT_EQ(adapter->FindIndexOfValue(ZDataValue(-1e-10)), 0u);
    EXPECT_EQ(adapter->FindIndexOfValue(ZDataValue(10.0)), ZData::NoIndex);
}

// The texts carry no decimal symbol, which belongs to the language in force.
TEST_F(ConstantAdapterTest, WritesReachAnEditableSourceOnly)
{
    std::unique_ptr<ZConstantDataAdapter> adapter(constant->CreateAdapter());
    // Attached before the first write, so that the refused text can be shown to raise no event.
    ChangeRecorder changes(adapter->DataChanged);

    EXPECT_EQ(adapter->SetValueText(0, ZDataValue(0.0), ZTextValue(QStringLiteral("abc"))),
              ZData::InvalidValue);
    ZDataValue v;
    constant->GetValue(v);
    EXPECT_EQ(v.ToDouble(), 1.5);
    EXPECT_EQ(changes.Count(), 0);

    ASSERT_EQ(adapter->SetValueText(0, ZDataValue(0.0), ZTextValue(QStringLiteral("25"))),
              ZData::NoError);
    constant->GetValue(v);
    EXPECT_EQ(v.ToDouble(), 25.0);
    ASSERT_EQ(changes.Count(), 1);
    // The event names the adapter as its sender, not the constant, and its range 0 to 0 covers the
    // single point.
    EXPECT_EQ(changes.Last().sender, adapter.get());
    EXPECT_EQ(changes.Last().args.first, 0);
    EXPECT_EQ(changes.Last().args.last, 0);
    EXPECT_EQ(changes.Last().args.kind, 3);

    EXPECT_EQ(adapter->SetValue(1, ZDataValue(0.0), ZDataValue(4.0)), ZData::DataIsReadOnly);
    EXPECT_EQ(adapter->AppendValue(ZDataValue(0.0), ZDataValue(4.0)), ZData::InvalidOperation);
    EXPECT_EQ(adapter->DeleteAll(), ZData::NoDataConnection);

    ZExperimentalConstant builtIn(QUuid::createUuid(), false);
    std::unique_ptr<ZConstantDataAdapter> fixed(builtIn.CreateAdapter());
    EXPECT_EQ(fixed->SetValue(0, ZDataValue(0.0), ZDataValue(4.0)), ZData::InvalidIndex);
}

TEST_F(ConstantAdapterTest, ADeletedSourceIsNoLongerRead)
{
    std::unique_ptr<ZConstantDataAdapter> adapter(constant->CreateAdapter());
    constant.reset();
    EXPECT_EQ(adapter->GetSource(), nullptr);
    ZDataValue v;
    EXPECT_EQ(adapter->GetLastValue(v), ZData::NoDataConnection);
    // The count stays 1 after the source is gone, so a count above zero does not promise a
    // readable value.
    EXPECT_EQ(adapter->GetCount(), 1u);
    EXPECT_EQ(adapter->SetValue(0, ZDataValue(0.0), ZDataValue(1.0)), ZData::NoDataConnection);
}

// A worker reads the value through the adapter while the GUI thread changes it: every read is
// one of the values set, never a mixture of two.
TEST_F(ConstantAdapterTest, WorkersReadWholeValuesWhileTheValueChanges)
{
    std::unique_ptr<ZConstantDataAdapter> adapter(constant->CreateAdapter());
    // Replaces the fixture's 1.5 before the worker starts; otherwise an early read of it would be
    // counted as torn.
    constant->SetValue(ZDataValue(-1.0));
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    TestSupport::ReaderThreads worker;
    worker.Start(1, [&](int) {
        ZDataValue v;
        adapter->GetValue(0, v);
        const double x = v.ToDouble();
        // The two numbers differ in both halves of their bits, so a value mixed from the two
        // halves would equal neither.
        if (x != -1.0 && x != 1e300)
            ++torn;
        ++reads;
    });
    QDeadlineTimer deadline(20000);
    // Runs for at least 20000 writes and until 1000 reads are done, but no longer than 20 seconds,
    // so a stalled worker cannot hang the test. That is why only one read is required afterwards.
    for (int i = 0; (i < 20000 || reads.load() < 1000) && !deadline.hasExpired(); ++i)
        constant->SetValue(ZDataValue(i % 2 ? 1e300 : -1.0));
    worker.Stop();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(ConstantAdapterTest, AnInputBindsTheConstantThroughItsAdapter)
{
    ZDataInput input(nullptr);
    input.SetSource(constant.get(), QUuid(), false);
    EXPECT_EQ(input.GetChainEnd(true)->GetAdapterType(), 1001);
    // The input reports no connection although its chain ends in the constant's adapter and the
    // range below is readable, so this answer does not tell whether a constant is bound.
    EXPECT_FALSE(input.IsConnected());
    EXPECT_EQ(constant->GetUseCount(), 1);
    QUuid kindSource;
    EXPECT_EQ(input.GetIndependentKind(kindSource), 2);
    ZDataValue low;
    ZDataValue high;
    ASSERT_EQ(input.GetDataRange(low, high), ZData::NoError);
    EXPECT_EQ(low.ToDouble(), 1.5);
    EXPECT_EQ(high.ToDouble(), 1.5);

    input.SetSource(nullptr, QUuid(), false);
    // With no source the chain ends at the input itself, not at null, and the constant's use count
    // drops back to 0.
    EXPECT_EQ(input.GetChainEnd(true), &input);
    EXPECT_EQ(constant->GetUseCount(), 0);
}

} // namespace
