// Point reads of a data set through the reading thread's windows: in-order reads answer exactly
// what the same reads out of order answer (those never use a window), every edit is seen by the
// next read, and a set made where another one was reads as itself.
#include "data/repository/data_set.h"

#include "foundation/text_value.h"
#include "tests/data/repository/data_set_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace {

using namespace DataSetTest;

// One read's answer, bit for bit.
struct PointRead {
    quint32 code = 0;
    quint32 header = 0;
    quint64 bits = 0;
    bool operator==(const PointRead& o) const
    {
        // Comparing bits rather than doubles lets NaN match the same NaN and tells -0.0 from 0.0,
        // which == on doubles would get the wrong way round for these tests.
        return code == o.code && header == o.header && bits == o.bits;
    }
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// PointRead; without it a mismatch would print as raw bytes. The number is rounded for printing,
// so two reads that differ only in their last bits can look alike in a failure message.
void PrintTo(const PointRead& r, std::ostream* os)
{
    double number;
    std::memcpy(&number, &r.bits, sizeof number);
    *os << "{code " << r.code << ", header " << r.header << ", " << number << "}";
}

enum class Column { Value, ValueFull, Independent, IndependentFull };
constexpr Column kColumns[] = {Column::Value, Column::ValueFull, Column::Independent,
                               Column::IndependentFull};

// Failed reads are recorded too: whatever the getter left in the value is compared along with its
// code. Each read starts from the same marked value, so a leftover cannot depend on the read
// before.
PointRead ReadPoint(const ZDataSet& set, Column column, quint32 index)
{
    ZDataValue v(ZDataValue::SelectedFlag, -1.0); // a read must overwrite whatever was here
    PointRead r;
    switch (column) {
    case Column::Value: r.code = set.GetValue(index, v); break;
    case Column::ValueFull: r.code = set.GetValueFull(index, v); break;
    case Column::Independent: r.code = set.GetIndependentValue(index, v); break;
    case Column::IndependentFull: r.code = set.GetIndependentValueFull(index, v); break;
    }
    r.header = v.header;
    const double number = v.number;
    std::memcpy(&r.bits, &number, sizeof number);
    return r;
}

// Reads of indexes 0 .. end - 1 in rising order, and the same reads made from the top down,
// which never continue a run and so go the per-point way; each list in index order.
std::vector<PointRead> InOrder(const ZDataSet& set, Column column, quint32 end)
{
    std::vector<PointRead> reads;
    for (quint32 i = 0; i < end; ++i)
        reads.push_back(ReadPoint(set, column, i));
    return reads;
}

std::vector<PointRead> TopDown(const ZDataSet& set, Column column, quint32 end)
{
    std::vector<PointRead> reads(end);
    // The test runs before the decrement, so the body sees end - 1 down to 0, and an end of 0
    // skips the loop. A condition such as i >= 0 would never fail for an unsigned index.
    for (quint32 i = end; i-- > 0;)
        reads[i] = ReadPoint(set, column, i);
    return reads;
}

// Each number is worked out from its index, not added up step by step, so rounding does not build
// up: Ramp(7, 1.0, 45.0) gives 45 to 51. A count of 0 gives an empty list.
std::vector<double> Ramp(int n, double scale, double start = 0.0)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(start + scale * i);
    return v;
}

class DataSetPointReadsTest : public DataSetFixture {};

TEST_F(DataSetPointReadsTest, InOrderReadsAnswerWhatReadsOutOfOrderAnswer)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ZDataSet>()> make;
    };
    // Each case holds a way to make its set, so a set is built only when its turn comes and a
    // failure while building it is reported under the case's name.
    const Case cases[] = {
        {"empty", [&] { return MakeSet({}, {}); }},
        {"one point", [&] { return MakeSet({1.5}, {-2.5}); }},
        {"awkward numbers",
         [&] {
             std::vector<double> ys = Ramp(100, 0.5);
             ys[3] = nan;
             // Equal to 0.0 for ==, so only the comparison of bits notices a lost sign.
             ys[4] = -0.0;
             ys[5] = inf;
             ys[6] = -inf;
             ys[31] = nan; // where the first window ends
             ys[32] = std::numeric_limits<double>::denorm_min();
             return MakeSet(Ramp(100, 1.0), ys);
         }},
        {"excluded points",
         [&] {
             auto set = MakeSet(Ramp(120, 1.0), Ramp(120, 3.0));
             QUuid id;
             // This range runs across the window end at 31, while the next one begins and ends at
             // a single index. EXPECT is used because an ASSERT cannot return from a lambda that
             // gives back a value.
             EXPECT_EQ(set->ExcludeRange(id, 20, 40), ZData::NoError);
             EXPECT_EQ(set->ExcludeRange(id, 95, 95), ZData::NoError);
             return set;
         }},
        {"segments ending inside windows, one of them empty",
         [&] {
             // The segments start at 0, 45, 52 and 52 again, the third being empty, and hold 352
             // points in all. A run in order must pass from index 51 to 52 over the empty one.
             auto set = MakeSet(Ramp(45, 1.0), Ramp(45, 2.0));
             AddSegment(*set, Ramp(7, 1.0, 45.0), Ramp(7, -1.0));
             AddSegment(*set, {}, {});
             AddSegment(*set, Ramp(300, 1.0, 52.0), Ramp(300, 0.25));
             return set;
         }},
        {"texts",
         [&] {
             // Forty numbers stand beside only five texts, so from index 5 on the independent
             // column has points where the dependent one has none.
             return std::make_unique<ZDataSet>(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false,
                                               0, NumberStorage(Ramp(40, 1.0)),
                                               TextStorage({"1.5", "word", "", "-3", "4e2"}),
                                               nullptr);
         }},
        {"evenly spaced independent column",
         [&] {
             // The independent numbers are worked out as 10 + 0.1 * i. As 0.1 has no exact binary
             // form, adding the step up along a run would differ from this in the last bits, and
             // the comparison would show it.
             return std::make_unique<ZDataSet>(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false,
                                               0, GridStorage(10.0, 0.1, 200),
                                               NumberStorage(Ramp(200, 7.0)), nullptr);
         }},
        {"dependent offset",
         [&] {
             auto set = MakeSet(Ramp(80, 1.0), Ramp(80, 1.0));
             set->SetDependentOffset(0.125, false);
             set->SetIndependentOffset(-4.0, false);
             return set;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = c.make();
        // Three indexes past the end are read as well, so the codes of failing reads are compared
        // too; an empty set is read at 0, 1 and 2.
        const quint32 end = set->GetFullCount() + 3;
        for (Column column : kColumns) {
            SCOPED_TRACE(int(column));
            // The out-of-order reads serve as the reference. The test asks that both ways agree,
            // not that a given number comes back.
            const std::vector<PointRead> expected = TopDown(*set, column, end);
            // Twice: the second pass starts again at 0 with the windows of the first one kept.
            EXPECT_EQ(InOrder(*set, column, end), expected);
            EXPECT_EQ(InOrder(*set, column, end), expected);
        }
    }
}

TEST_F(DataSetPointReadsTest, ReplayLimitedReadsStopWhereTheReplayIs)
{
    auto set = MakeSet(Ramp(200, 1.0), Ramp(200, 2.0));
    ManualReplayClock clock;
    set->StartReplay(&clock);
    // The times jump back, creep on by one, pass the last point at 199 and fall before the first
    // at 0. The set is kept throughout, so a window filled at one time is still around when the
    // clock stands at the next.
    for (double time : {150.0, 60.0, 61.0, 250.0, -5.0}) {
        SCOPED_TRACE(time);
        clock.MoveTo(time);
        for (Column column : kColumns) {
            SCOPED_TRACE(int(column));
            EXPECT_EQ(InOrder(*set, column, 205), TopDown(*set, column, 205));
        }
    }
    // The clock was declared after the set and so is destroyed first; the replay that was given
    // its address has to end before that.
    set->StopReplay();
}

TEST_F(DataSetPointReadsTest, AnEditIsSeenByTheNextRead)
{
    struct Case {
        const char* name;
        std::function<void(ZDataSet&)> edit;
    };
    // Most edits fall near index 44, where the runs pause. Deleting at 20 moves every later point
    // down by one, so index 44 must then answer with what 45 held, while the insert at 40 moves
    // points up.
    const Case cases[] = {
        {"set", [](ZDataSet& s) { s.SetValue(50, ZDataValue(50.0), ZDataValue(-1.0)); }},
        {"delete", [](ZDataSet& s) { s.DeleteAt(20); }},
        {"insert", [](ZDataSet& s) { s.InsertValue(40, ZDataValue(39.5), ZDataValue(9.0)); }},
        {"append", [](ZDataSet& s) { s.AppendValue(ZDataValue(500.0), ZDataValue(8.0)); }},
        {"clear", [](ZDataSet& s) { s.ClearValues(30, 60); }},
        {"exclude",
         [](ZDataSet& s) {
             QUuid id;
             s.ExcludeRange(id, 45, 47);
         }},
        {"offset", [](ZDataSet& s) { s.SetDependentOffset(2.0, false); }},
        {"delete all", [](ZDataSet& s) { s.DeleteAll(); }},
        {"new segment", [&](ZDataSet& s) { AddSegment(s, {400.0, 401.0}, {4.0, 5.0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = MakeSet(Ramp(100, 1.0), Ramp(100, 3.0));
        // Reads up to the middle of a window, then the edit, then the rest in order.
        for (Column column : kColumns)
            InOrder(*set, column, 45);
        c.edit(*set);
        // Counted after the edit, since the edit may change it: 99 + 2 after the delete, 101 + 2
        // after the insert, 0 + 2 after deleting everything.
        const quint32 end = set->GetFullCount() + 2;
        for (Column column : kColumns) {
            SCOPED_TRACE(int(column));
            // The run goes on first: reads out of order would start the column's window anew.
            std::vector<PointRead> reads;
            // Index 44 was the last one read before the edit, so it is read again before the run
            // moves on.
            for (quint32 i = 44; i < end; ++i)
                reads.push_back(ReadPoint(*set, column, i));
            const std::vector<PointRead> expected = TopDown(*set, column, end);
            // The bound keeps the iterator inside the list. After "delete all" end is 2, so the
            // tail starts at 2 and is empty, just as the loop from 44 reads nothing; the full pass
            // below then checks indexes 0 and 1.
            const std::vector<PointRead> tail(expected.begin() + std::min<quint32>(44, end),
                                              expected.end());
            EXPECT_EQ(reads, tail);
            EXPECT_EQ(InOrder(*set, column, end), expected);
        }
    }
}

TEST_F(DataSetPointReadsTest, ASetMadeWhereAnotherWasReadsAsItself)
{
    // Raw storage with the set's size and alignment lets two sets live one after the other at one
    // address, which separate heap allocations would not guarantee.
    alignas(ZDataSet) unsigned char place[sizeof(ZDataSet)];
    const auto make = [&](double scale) {
        return new (place) ZDataSet(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false,
                                    ZDataSet::kTimeIndependent, NumberStorage(Ramp(90, 1.0)),
                                    NumberStorage(Ramp(90, scale)), nullptr);
    };
    ZDataSet* first = make(2.0);
    InOrder(*first, Column::Value, 60);
    // Placement new has no matching delete, so the destructor is called by hand, and it must run
    // before the next set is built in the same bytes.
    first->~ZDataSet();
    ZDataSet* second = make(5.0);
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    // Inside the window the first set's run left.
    ZDataValue v;
    // The second set's first read is the last index read from the first set. Its own number is 5 *
    // 59 = 295; a window still holding the first set's points would give 2 * 59 = 118.
    ASSERT_EQ(second->GetValue(59, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 5.0 * 59);
    const std::vector<PointRead> reads = InOrder(*second, Column::Value, 90);
    EXPECT_EQ(reads, TopDown(*second, Column::Value, 90));
    second->~ZDataSet();
}

} // namespace
