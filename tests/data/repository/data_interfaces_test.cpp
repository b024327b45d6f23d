// The data faces: their change record's defaults and events delivered through the faces, on a
// small reader over three fixed points.
#include "data/repository/data_interfaces.h"

#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace {

// std::is_base_of asks about the inheritance relation alone and is also true for a private base,
// so this line does not promise that a source pointer converts to ISavable.
static_assert(std::is_base_of<ISavable, ZData::IDataSource>::value,
              "sources save themselves into documents");
// A class stays abstract while it has at least one pure virtual method left. Giving every method
// of one of these faces a body would stop the build here.
static_assert(std::is_abstract<ZData::IDataSource>::value &&
                  std::is_abstract<ZData::IDataInfo>::value &&
                  std::is_abstract<ZData::IDataRead>::value &&
                  std::is_abstract<ZData::IDataEdit>::value,
              "faces only");

// Values 10, 20, 30 at independent values 0, 1, 2.
class ThreePoints : public ZData::IDataRead {
public:
    ZData::IDataInfo* GetObject() const override { return nullptr; }
    quint32 GetCount() const override { return 3; }
    quint32 GetCommittedCount() const override { return 3; }
    void GetCounts(quint32& count, quint32& committed) const override { count = committed = 3; }
    // Takes its result from GetValue, so a bad index returns the same InvalidIndex and the text is
    // assigned from an already cleared value.
    quint32 GetValueText(quint32 index, ZTextValue& text) const override
    {
        ZDataValue value;
        const quint32 code = GetValue(index, value);
        text = value;
        return code;
    }
    quint32 GetValue(quint32 index, ZDataValue& value) const override
    {
        // Cleared before the range check, so a failed read cannot leave the caller's earlier value
        // in place. The last test depends on this: it passes in 5.0 and expects an empty value
        // back.
        value.Clear();
        if (index >= 3)
            return ZData::InvalidIndex;
        // Index 0 gives 10 and index 2 gives 30, the number the listener test expects.
        value = ZDataValue(10.0 * (index + 1));
        return ZData::NoError;
    }
    quint32 GetValueTexts(quint32, quint32&, QVector<ZTextValue>&) const override
    {
        return ZData::InvalidOperation;
    }
    quint32 GetValues(quint32, quint32&, QVector<ZDataValue>&) const override
    {
        return ZData::InvalidOperation;
    }
    quint32 GetValueTextAtIndependent(ZDataValue, quint32&, ZTextValue&) const override
    {
        return ZData::InvalidOperation;
    }
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override
    {
        // The index is written before the outcome is known, so a miss hands back NoIndex, while
        // the value is left untouched. For x = 1 the index is 1 and the value 20.
        index = FindIndexOfValue(x);
        if (index == ZData::NoIndex)
            return ZData::ValueNotFound;
        return GetValue(index, value);
    }
    quint32 GetLastValueText(ZTextValue& text) const override { return GetValueText(2, text); }
    quint32 GetLastValue(ZDataValue& value) const override { return GetValue(2, value); }
    quint32 GetLastValidValueText(ZTextValue& text) const override { return GetValueText(2, text); }
    quint32 GetLastValidValue(ZDataValue& value) const override { return GetValue(2, value); }
    quint32 MapValue(const ZDataValue&, ZDataValue& out, bool) const override
    {
        out.Clear();
        return ZData::InvalidOperation;
    }
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override
    {
        value.Clear();
        if (index >= 3)
            return ZData::InvalidIndex;
        value = ZDataValue(double(index));
        return ZData::NoError;
    }
    quint32 GetIndependentValues(quint32, quint32&, QVector<ZDataValue>&) const override
    {
        return ZData::InvalidOperation;
    }
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool) const override
    {
        // The direction decides points between two positions: 1.5 becomes 2 when rounding up and 1
        // when rounding down, while 2.5 rounded up becomes 3 and falls outside.
        const double at = roundUp ? std::ceil(x.ToDouble()) : std::floor(x.ToDouble());
        // The range is tested before the cast because converting a negative or too large double to
        // an unsigned integer is undefined. A NaN fails both comparisons and also ends as NoIndex.
        return at >= 0 && at < 3 ? quint32(at) : ZData::NoIndex;
    }
    quint32 FindIndexOfValue(const ZDataValue& x) const override
    {
        const double at = x.ToDouble();
        // The comparison with floor admits whole numbers alone: 1.0 is index 1, but 1.5 is
        // NoIndex, unlike in FindIndex, which rounds.
        return at >= 0 && at < 3 && at == std::floor(at) ? quint32(at) : ZData::NoIndex;
    }
    void TransformValue(ZDataValue&) const override {}
    quint32 GetIndependentTime(quint32, ZDataValue& value, bool) const override
    {
        value.Clear();
        return ZData::InvalidOperation;
    }
};

class Listener : public ZEventHandlerHost {
public:
    void OnDataChanged(ZData::IDataRead* sender, ZData::ZDataChangedEventArgs& args)
    {
        senders.push_back(sender);
        ZDataValue last;
        // Reading back during the event shows that the announced points can already be reached
        // through the sender. A change without a range has last = -1, which turns into the largest
        // quint32 and would give InvalidIndex here.
        readBack = sender->GetValue(quint32(args.last), last);
        lastValue = last.ToDouble();
        // Stores a copy, so the test can inspect the arguments after Raise has returned.
        changes.push_back(args);
    }
    void OnReset(ZData::IDataRead* sender) { resets.push_back(sender); }

    std::vector<ZData::IDataRead*> senders;
    std::vector<ZData::ZDataChangedEventArgs> changes;
    std::vector<ZData::IDataRead*> resets;
    // Starts as a failure code, so a later NoError can come just from a handler that ran and read
    // successfully.
    quint32 readBack = ZData::InvalidOperation;
    double lastValue = 0.0;
};

} // namespace

TEST(DataInterfaces, AChangeWithoutARangeCarriesMinusOne)
{
    const ZData::ZDataChangedEventArgs args;
    EXPECT_EQ(args.first, -1);
    EXPECT_EQ(args.last, -1);
    EXPECT_EQ(args.kind, ZData::Undefined);
    EXPECT_FALSE(args.collecting || args.finishingRun || args.dependentOnly || args.replay);
}

TEST(DataInterfaces, SubscribersReadTheAnnouncedRangeThroughTheSender)
{
    ThreePoints reader;
    Listener listener;
    reader.DataChanged.AddDelegate(&listener, &Listener::OnDataChanged);
    reader.Reset.AddDelegate(&listener, &Listener::OnReset);

    // The last announced index is 2, so the handler reads 10 * (2 + 1) = 30.
    ZData::ZDataChangedEventArgs args(1, 2, ZData::Appended);
    args.collecting = true;
    reader.DataChanged.Raise(&reader, args);
    reader.Reset.Raise(&reader);

    // Stops the test on a wrong count, because front() on an empty vector is undefined.
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.senders.front(), &reader);
    EXPECT_EQ(listener.changes.front().first, 1);
    EXPECT_EQ(listener.changes.front().kind, ZData::Appended);
    EXPECT_TRUE(listener.changes.front().collecting);
    EXPECT_EQ(listener.readBack, ZData::NoError);
    EXPECT_EQ(listener.lastValue, 30.0);
    EXPECT_EQ(listener.resets, std::vector<ZData::IDataRead*>{&reader});

    // Starts non-empty, so that IsEmpty below proves the failed read cleared it.
    ZDataValue value(5.0);
    quint32 index = 0;
    EXPECT_EQ(reader.GetValue(3, value), ZData::InvalidIndex);
    EXPECT_TRUE(value.IsEmpty());
    // 1.5 lies between two points and differs from its floor, so the exact search must fail
    // instead of picking a neighbour.
    EXPECT_EQ(reader.GetValueAtIndependent(ZDataValue(1.5), index, value), ZData::ValueNotFound);
    EXPECT_EQ(index, ZData::NoIndex);
}
