// The bundle input's editing checks and their log lines, its reference storage with the write
// cache, the read window, the read mode, the frozen state and the error-bar options.
#include "tests/data/bundles/chain_fixture.h"
#include "tests/support/log_capture.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/data_set_adapter.h"
#include "data/repository/data_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>

namespace {

using ChainTest::RecordingOwner;
using ChainTest::TestAdapter;

class TimeMeasurement : public MeasurementTest::PlainMeasurement {
public:
    qint32 GetSourceType() const override { return 1002; }
};

class InputCacheTest : public ChainTest::ChainFixture {
protected:
    InputCacheTest()
    {
        std::vector<double> ys;
        for (int i = 0; i < 300; ++i)
            ys.push_back(2.0 * i);
        set = AddFilledSet(ys);
        input.SetSource(&measurement, set->GetDataSetID(), false);
    }

    RecordingOwner owner;
    ZDataSet* set = nullptr;
    ZDataInput input{&owner};
};

TEST_F(InputCacheTest, EditsAreCheckedBeforeTheyReachTheDataSet)
{
    TimeMeasurement time;
    ZDataSet* times = AddSet(time, 2, 1);
    ZDataInput timeInput(nullptr);
    timeInput.SetSource(&time, times->GetDataSetID(), false);
    ZDataInput unbound(nullptr);
    const ZDataValue x(0.0);
    const ZDataValue y(1.0);
    QUuid transaction;

    EXPECT_EQ(input.SetValue(ZData::NoIndex, x, y), ZData::InvalidIndex);
    EXPECT_EQ(unbound.SetValue(ZData::NoIndex, x, y), ZData::InvalidIndex);
    EXPECT_EQ(input.ClearValues(5, 4), ZData::InvalidIndex);
    EXPECT_EQ(unbound.SetValue(0, x, y), ZData::NoDataConnection);
    EXPECT_EQ(unbound.RecoverDeletion(transaction), ZData::NoDataConnection);
    EXPECT_EQ(timeInput.SetValue(0, x, y), ZData::InvalidOperation);
    EXPECT_EQ(timeInput.DeleteRange(transaction, 0, 0, true), ZData::InvalidOperation);
    // Reverting a transaction checks only the connection.
    EXPECT_EQ(timeInput.RecoverExclusion(transaction), ZData::TransactionIDNotFound);

    // The data set's own refusals are logged once each and returned.
    TestSupport::LogCapture log;
    set->SetReadOnly(true);
    EXPECT_EQ(input.SetValue(7, x, y), ZData::DataIsReadOnly);
    EXPECT_TRUE(log.Has(QStringLiteral("ZDataInput::SetDataAtIndex: Error adding/modifying data, "
                                       "error(3) = DataIsReadOnly, index = 7")));
    EXPECT_EQ(input.ClearValues(5, 9), ZData::DataIsReadOnly);
    EXPECT_TRUE(log.Has(QStringLiteral("ZDataInput::ClearDataRangeAtIndex: Error clearing data "
                                       "range, error(3) = DataIsReadOnly, begin index = 5, end "
                                       "index = 9")));
    EXPECT_EQ(log.Texts().size(), 2);
    set->SetReadOnly(false);

    ASSERT_EQ(input.SetValue(1, ZDataValue(1.0), ZDataValue(-5.0)), ZData::NoError);
    ZDataValue v;
    set->GetValue(1, v);
    EXPECT_EQ(v.ToDouble(), -5.0);
    ASSERT_EQ(input.ExludeData(transaction, 2, 3), ZData::NoError);
    EXPECT_TRUE(input.HasExcludedPoints());
    EXPECT_TRUE(input.RangeHasExcludedPoints(0, 2));
    EXPECT_FALSE(input.RangeHasExcludedPoints(4, 9));
    EXPECT_TRUE(input.RangeHasIncludedPoints(0, 2));
    ASSERT_EQ(input.RecoverExclusion(transaction), ZData::NoError);
    EXPECT_FALSE(input.HasExcludedPoints());
    EXPECT_FALSE(unbound.HasExcludedPoints());
}

TEST_F(InputCacheTest, ReferencesAreWrittenInBatches)
{
    input.EnsureReferenceStorage(false);
    ASSERT_TRUE(input.HasActiveStorage());
    EXPECT_EQ(repository.estimatedPeriods.size(), 1);
    for (int i = 0; i < 25000; ++i)
        input.AppendReference(ZDataValue(0.0), i % 300);
    EXPECT_EQ(input.MappedCount(), 20000u);
    EXPECT_EQ(input.GetWriteCacheCount(), 5000);
    input.FlushReference();
    EXPECT_EQ(input.MappedCount(), 25000u);
    EXPECT_EQ(input.GetWriteCacheCount(), 0);

    // Reads go through the storage and resolve the references through the chain.
    EXPECT_EQ(input.GetCount(), 25000u);
    ZDataValue v;
    ASSERT_EQ(input.GetValue(301, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 2.0);
    QVector<ZDataValue> values;
    quint32 count = 3;
    ASSERT_EQ(input.GetValues(601, count, values), ZData::NoError);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0].ToDouble(), 2.0);
    EXPECT_EQ(values[2].ToDouble(), 6.0);
    quint32 index = 0;
    EXPECT_EQ(input.GetValueAtIndependent(ZDataValue(2.0), index, v), ZData::InvalidOperation);

    input.DropReferenceStorage();
    EXPECT_FALSE(input.HasActiveStorage());
    EXPECT_EQ(input.GetCount(), 300u);
}

TEST_F(InputCacheTest, TruncationKeepsThroughTheIndexGiven)
{
    struct Case {
        qint32 keepThrough;
        quint32 stored;
        int cached;
        quint32 expected;
    };
    const Case cases[] = {
        {-1, 10, 0, 0},
        {9, 10, 0, 10},
        {-2, 10, 0, 10},
        {3, 10, 0, 4},
        // References still in the write cache count after the stored ones.
        {-1, 10, 5, 0},
        {11, 10, 5, 12},
        {14, 10, 5, 15},
        {3, 10, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep through " << c.keepThrough << " of " << c.stored
                                        << " + " << c.cached);
        input.EnsureReferenceStorage(false);
        for (quint32 i = 0; i < c.stored; ++i)
            input.AppendReference(ZDataValue(0.0), qint32(i));
        input.FlushReference();
        for (int i = 0; i < c.cached; ++i)
            input.AppendReference(ZDataValue(0.0), qint32(c.stored) + i);
        input.SetInterpolationIndex(7);
        ASSERT_EQ(input.TruncateReference(c.keepThrough), ZData::NoError);
        input.FlushReference();
        EXPECT_EQ(input.MappedCount(), c.expected);
        EXPECT_EQ(input.GetInterpolationIndex(), -1);
        if (c.expected > 0 && c.expected < c.stored + quint32(c.cached)) {
            EXPECT_EQ(input.GetLastIndex(), qint32(c.expected) - 1);
        }
    }
}

TEST_F(InputCacheTest, IndicesMapBothWaysThroughTheReferences)
{
    EXPECT_EQ(input.MapIndex(4, true), 4u);
    EXPECT_EQ(input.ReverseMapIndex(4), 4u);
    input.EnsureReferenceStorage(false);
    EXPECT_EQ(input.ReverseMapIndex(4), ZData::NoIndex);
    input.AppendReference(ZDataValue(0.0), 5);
    input.AppendReference(ZDataValue(0x100, 1.5), 6);
    input.AppendReference(ZDataValue(0.0), 7);
    input.FlushReference();

    EXPECT_EQ(input.MapIndex(1, true), 7u);
    EXPECT_EQ(input.MapIndex(1, false), 5u);
    EXPECT_EQ(input.ReverseMapIndex(7), 2u);
    EXPECT_EQ(input.ReverseMapIndex(6), ZData::NoIndex);
    ZDataValue v;
    ASSERT_EQ(input.GetValue(1, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 1.5);
    ASSERT_EQ(input.GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 14.0);

    // In burst mode references go to the second storage until the two are swapped.
    input.EnsureReferenceStorage(true);
    EXPECT_TRUE(input.IsBurst());
    EXPECT_EQ(input.GetCount(), 3u);
    input.AppendReference(ZDataValue(0.0), 9);
    input.FlushReference();
    EXPECT_EQ(input.MappedCount(), 1u);
    input.SwapReferenceStorage();
    EXPECT_EQ(input.GetCount(), 1u);
    input.DropSecondaryReferenceStorage();
    EXPECT_FALSE(input.IsBurst());
    EXPECT_EQ(input.MappedCount(), 1u);
}

// In burst mode the burst being written fills the second storage; positions are mapped through
// the storage that is read, so what the bundle shows keeps its mapping while the next burst
// comes in.
TEST_F(InputCacheTest, BurstPositionsMapThroughTheStorageThatIsRead)
{
    input.EnsureReferenceStorage(true);
    for (const qint32 upstream : {5, 6, 7})
        input.AppendReference(ZDataValue(0.0), upstream);
    input.FlushReference();
    input.SwapReferenceStorage();
    ASSERT_EQ(input.GetCount(), 3u);
    input.AppendReference(ZDataValue(0.0), 2);
    input.FlushReference();

    EXPECT_EQ(input.MapIndex(0, true), 5u);
    EXPECT_EQ(input.MapIndex(1, false), 6u);
    EXPECT_EQ(input.MapIndex(2, true), 7u);
    EXPECT_EQ(input.ReverseMapIndex(7), 2u);
    EXPECT_EQ(input.ReverseMapIndex(2), ZData::NoIndex);
}

TEST_F(InputCacheTest, TheReadWindowStartsAHundredPointsBefore)
{
    ASSERT_TRUE(input.IsReadWindowMode());
    ZDataValue v;
    ASSERT_EQ(input.GetValueWindowed(50, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 100.0);
    EXPECT_EQ(input.GetReadWindowBase(), 50);
    // Served from the window: no reload.
    ASSERT_EQ(input.GetValueWindowed(250, v), ZData::NoError);
    EXPECT_EQ(input.GetReadWindowBase(), 50);
    ASSERT_EQ(input.GetIndependentValue(20, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 20.0);
    EXPECT_EQ(input.GetReadWindowBase(), 20);

    input.ClearReadCache();
    ASSERT_EQ(input.GetValueWindowed(150, v), ZData::NoError);
    EXPECT_EQ(input.GetReadWindowBase(), 50);
    EXPECT_EQ(input.GetValueWindowed(300, v), ZData::InvalidIndex);

    quint32 index = 0;
    ASSERT_EQ(input.FindByIndependent(ZDataValue(120.0), index, v), ZData::NoError);
    EXPECT_EQ(index, 120u);
    EXPECT_EQ(v.ToDouble(), 240.0);
    EXPECT_EQ(input.FindByIndependent(ZDataValue(120.5), index, v), ZData::ValueNotFound);
    EXPECT_EQ(input.FindByIndependent(ZDataValue(1000.0), index, v), ZData::ValueNotFound);
    EXPECT_EQ(input.FindByIndependent(ZDataValue(-5.0), index, v), ZData::ValueNotFound);
    ASSERT_EQ(input.FindByIndependent(ZDataValue(0.0), index, v), ZData::NoError);
    EXPECT_EQ(index, 0u);

    ASSERT_EQ(input.GetLastIndependent(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 299.0);
    // An append drops only the cached last value; any other change the whole window.
    Append(*set, {300.0}, {600.0});
    EXPECT_NE(input.GetReadWindowBase(), -1);
    ASSERT_EQ(input.GetLastIndependent(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 300.0);
    ASSERT_EQ(input.GetFirstIndependent(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 0.0);
    ASSERT_EQ(set->SetValue(3, ZDataValue(3.0), ZDataValue(7.0)), ZData::NoError);
    EXPECT_EQ(input.GetReadWindowBase(), -1);
    ASSERT_EQ(input.GetValueWindowed(3, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 7.0);
}

// One windowed read's answer, bit for bit.
struct WindowedRead {
    quint32 code = 0;
    quint32 header = 0;
    quint64 bits = 0;
    bool operator==(const WindowedRead& o) const
    {
        return code == o.code && header == o.header && bits == o.bits;
    }
};

void PrintTo(const WindowedRead& r, std::ostream* os)
{
    double number;
    std::memcpy(&number, &r.bits, sizeof number);
    *os << "{code " << r.code << ", header " << r.header << ", " << number << "}";
}

WindowedRead ReadWindowed(const ZDataInput& input, bool independent, quint32 index)
{
    ZDataValue v(ZDataValue::SelectedFlag, -1.0);
    WindowedRead r;
    r.code = independent ? input.GetIndependentValue(index, v) : input.GetValueWindowed(index, v);
    r.header = v.header;
    const double number = v.number;
    std::memcpy(&r.bits, &number, sizeof number);
    return r;
}

// Reads first .. end - 1 in rising order, each continuing the run, and the same reads made from
// the top down, each one a read of its own under the input's lock; both in index order.
std::vector<WindowedRead> WindowedInOrder(const ZDataInput& input, bool independent,
                                          quint32 first, quint32 end)
{
    std::vector<WindowedRead> reads;
    for (quint32 i = first; i < end; ++i)
        reads.push_back(ReadWindowed(input, independent, i));
    return reads;
}

std::vector<WindowedRead> WindowedTopDown(const ZDataInput& input, bool independent,
                                          quint32 first, quint32 end)
{
    std::vector<WindowedRead> reads(end - first);
    for (quint32 i = end; i-- > first;)
        reads[i - first] = ReadWindowed(input, independent, i);
    return reads;
}

TEST_F(InputCacheTest, InOrderWindowedReadsAnswerWhatSingleReadsAnswer)
{
    // Past one window of the input, with awkward values, excluded points and a transforming
    // adapter in the chain; then after edits that clear the window.
    std::vector<double> ys;
    const quint32 n = quint32(ZDataInput::kReadWindowSize) + 2500;
    for (quint32 i = 0; i < n; ++i)
        ys.push_back(i % 17 == 3 ? std::numeric_limits<double>::quiet_NaN() : 0.5 * i);
    ys[9999] = -0.0;
    ZDataSet* big = AddFilledSet(ys);
    QUuid id;
    ASSERT_EQ(big->ExcludeRange(id, 9990, 10010), ZData::NoError);
    ZDataInput windowed(nullptr);
    windowed.SetSource(&measurement, big->GetDataSetID(), false);
    windowed.AddUpstreamAdapter(new TestAdapter(300, ZDataAdapter::OffsetAdapterType, 0.25));
    ASSERT_TRUE(windowed.IsReadWindowMode());

    const auto compare = [&](quint32 first, quint32 end) {
        for (bool independent : {false, true}) {
            SCOPED_TRACE(independent);
            const std::vector<WindowedRead> expected =
                WindowedTopDown(windowed, independent, first, end);
            EXPECT_EQ(WindowedInOrder(windowed, independent, first, end), expected);
            // Again, with the copies of the first pass still held.
            EXPECT_EQ(WindowedInOrder(windowed, independent, first, end), expected);
        }
    };
    compare(0, n + 2);
    compare(9800, 10300);

    ASSERT_EQ(WindowedInOrder(windowed, false, 0, 200).size(), 200u);
    ASSERT_EQ(big->SetValue(150, ZDataValue(150.0), ZDataValue(-7.0)), ZData::NoError);
    ZDataValue v;
    ASSERT_EQ(windowed.GetValueWindowed(150, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), -6.75);
    compare(100, 400);

    ASSERT_EQ(WindowedInOrder(windowed, false, 0, 200).size(), 200u);
    windowed.ClearReadCache();
    ASSERT_EQ(big->DeleteAt(10), ZData::NoError);
    compare(0, 300);
}

TEST_F(InputCacheTest, ModesAndTheFrozenState)
{
    auto* adapter = dynamic_cast<ZDataSetAdapter*>(input.GetChainEnd(true));
    ASSERT_NE(adapter, nullptr);
    ZDataValue v;
    input.GetValueWindowed(10, v);
    input.SetReadMode(2);
    EXPECT_EQ(adapter->GetAccessMode(), 2);
    EXPECT_EQ(input.GetReadWindowBase(), -1);

    input.AttachStatistics(nullptr);
    ASSERT_NE(input.GetStatistics(), nullptr);
    input.SetFrozen(true);
    EXPECT_TRUE(input.IsFrozen());
    EXPECT_FALSE(input.IsConnected());
    EXPECT_EQ(input.GetDataSet(), static_cast<ZData::IDataInfo*>(set));
    EXPECT_EQ(input.GetStatistics(), nullptr);
    EXPECT_EQ(input.GetSamplePeriod(), 0.0);
    EXPECT_FALSE(input.IsUniformlySpaced());
    input.AttachStatistics(nullptr);
    EXPECT_EQ(input.GetStatistics(), nullptr);

    input.SetFrozen(false);
    EXPECT_TRUE(input.IsConnected());
    EXPECT_EQ(input.GetDataSet(), static_cast<ZData::IDataInfo*>(set));
    EXPECT_EQ(input.GetCount(), 300u);
}

TEST_F(InputCacheTest, ErrorValuesByMode)
{
    input.SetErrorMode(1);
    EXPECT_EQ(owner.errorReports, 1);
    EXPECT_EQ(owner.errorOptions.ErrorMode, 1);
    ASSERT_EQ(set->SetValue(0, ZDataValue(0.0), ZDataValue(-40.0)), ZData::NoError);
    input.SetErrorValue(0, 5.0);
    EXPECT_EQ(owner.errorReports, 2);
    EXPECT_TRUE(owner.errorOptions.ValueChanged);
    EXPECT_EQ(owner.errorOptions.Value, 5.0);
    input.SetErrorValue(0, 5.0);
    EXPECT_EQ(owner.errorReports, 2);
    EXPECT_FALSE(input.UsesGlobalDefaultAccuracy());

    EXPECT_DOUBLE_EQ(input.GetErrorAt(0, 0), 2.0);
    EXPECT_DOUBLE_EQ(input.GetErrorAt(0, 1), 0.0);
    EXPECT_DOUBLE_EQ(input.GetErrorAt(0, 5), 0.0);

    input.SetErrorMode(2);
    input.SetErrorValue(1, -0.25);
    EXPECT_DOUBLE_EQ(input.GetErrorValue(1), -0.25);
    EXPECT_DOUBLE_EQ(input.GetErrorAt(7, 1), 0.25);

    input.SetErrorMode(0);
    measurement.SetDefaultAccuracy(0.5);
    EXPECT_DOUBLE_EQ(input.GetErrorValue(0), 0.5);
    EXPECT_DOUBLE_EQ(input.GetErrorValue(1), 0.5);

    input.SetErrorBarsShown(true);
    EXPECT_TRUE(owner.errorOptions.ErrorBarsShown);
    EXPECT_FALSE(owner.errorOptions.ValueChanged);
}

// Error columns read through copies of the input's adapters: one copy of each, however often
// the options are reset and the columns rebound.
TEST_F(InputCacheTest, ErrorColumnsCarryOneCopyOfEachAdapter)
{
    MeasurementTest::PlainMeasurement errors;
    repository.sources.insert(errors.GetEUID(), &errors);
    ZDataSet* upper = AddSet(errors, 2, 1);
    ZDataSet* lower = AddSet(errors, 2, 2);
    Append(*upper, {0.0, 1.0}, {3.0, 4.0});
    Append(*lower, {0.0, 1.0}, {1.0, 2.0});
    measurement.SetMaxAccuracySource(ZDataToken(errors.GetEUID(), upper->GetDataSetID(), 1011, -1));
    measurement.SetMinAccuracySource(ZDataToken(errors.GetEUID(), lower->GetDataSetID(), 1011, -1));
    measurement.SetAccuracyType(3);
    input.AddUpstreamAdapter(new TestAdapter(300, ZDataAdapter::OffsetAdapterType, 100.0));

    for (int reset = 0; reset < 2; ++reset) {
        input.ResetErrorOptions();
        ZDataToken token;
        input.GetErrorToken(token, 0);
        input.SetErrorToken(token, 0);
        input.GetErrorToken(token, 1);
        input.SetErrorToken(token, 1);
    }
    ASSERT_EQ(input.GetErrorMode(), 3);
    EXPECT_EQ(ChainTypes(*input.GetErrorInput(0)), (std::vector<qint32>{1004, 1007, 1000}));
    EXPECT_EQ(ChainTypes(*input.GetErrorInput(1)), (std::vector<qint32>{1004, 1007, 1000}));
    EXPECT_DOUBLE_EQ(input.GetErrorAt(1, 0), 104.0);
    EXPECT_DOUBLE_EQ(input.GetErrorAt(1, 1), 102.0);

    input.ResetErrorOptions();
    EXPECT_DOUBLE_EQ(input.GetErrorAt(0, 0), 103.0);

    // An adapter added to the input later reaches each error column once; removing one type
    // takes it out of both.
    input.AddUpstreamAdapter(new TestAdapter(45, ZDataAdapter::ConditionTesterAdapterType, 1000.0));
    EXPECT_EQ(ChainTypes(*input.GetErrorInput(0)), (std::vector<qint32>{1004, 1007, 1008, 1000}));
    EXPECT_DOUBLE_EQ(input.GetErrorAt(0, 1), 1101.0);
    input.RemoveAdapterFromErrorInputs(1007);
    EXPECT_EQ(ChainTypes(*input.GetErrorInput(1)), (std::vector<qint32>{1004, 1008, 1000}));

    // A column token without a data set asks the owner which set to read.
    owner.chosenDataSet = lower->GetDataSetID();
    input.SetErrorToken(ZDataToken(errors.GetEUID(), QUuid(), 1011, -1), 0);
    EXPECT_EQ(input.GetErrorInput(0)->GetDataSet(), static_cast<ZData::IDataInfo*>(lower));
    input.SetSource(nullptr, QUuid(), false);
    repository.sources.remove(errors.GetEUID());
}

} // namespace
