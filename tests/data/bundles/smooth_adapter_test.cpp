// The smoothing adapter: Savitzky-Golay weights over its window, rows read in order read each
// upstream row once, changes widened to the rows they reach, edits read back, and its window
// settings and saved form.
#include "tests/data/bundles/adapter_fixture.h"

#include "data/bundles/smooth_adapter.h"
#include "tests/support/reader_threads.h"
#include "tests/support/data/test_values.h"

#include <QDomDocument>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

namespace {

using AdapterTest::AdapterFixture;
using AdapterTest::ChangeRecorder;
using AdapterTest::CountingAdapter;
using AdapterTest::ValuesOf;
using TestSupport::RawValue;
using TestSupport::ValueBits;

std::vector<double> WavyValues(int count)
{
    std::vector<double> ys;
    for (int i = 0; i < count; ++i)
        ys.push_back(std::sin(0.3 * i) * 10.0 + (i % 3));
    return ys;
}

class SmoothAdapterTest : public AdapterFixture {
protected:
    void Link(ZDataAdapter& upstream) { smooth.SetUpstreamAdapter(&upstream); }

    std::vector<double> ReadOneByOne()
    {
        std::vector<double> out;
        for (quint32 i = 0; i < smooth.GetCount(); ++i) {
            ZDataValue v;
            EXPECT_EQ(smooth.GetValue(i, v), ZData::NoError);
            out.push_back(v.ToDouble());
        }
        return out;
    }
    std::vector<double> ReadBlock(quint32 first, quint32 count)
    {
        QVector<ZDataValue> values;
        EXPECT_EQ(smooth.GetValues(first, count, values), ZData::NoError);
        return ValuesOf(values);
    }

    ZSmoothAdapter smooth{ZSmoothAdapter::kTokenRank};
};

// Seven points of quartic weights: (5, -30, 75, 131, 75, -30, 5) / 231 around each inner row.
TEST_F(SmoothAdapterTest, SevenPointsSmoothWhileFiveReproduceTheData)
{
    std::vector<double> ys(21, 0.0);
    ys[10] = 231.0;
    MakeSource(ys);
    Link(*source);
    // The quartic weights of five points fit five points exactly.
    const std::vector<double> unchanged = ReadOneByOne();
    ASSERT_EQ(unchanged.size(), ys.size());
    for (std::size_t i = 0; i < ys.size(); ++i)
        EXPECT_NEAR(unchanged[i], ys[i], 1e-9) << i;

    smooth.SetWindow(7);
    const std::vector<double> smoothed = ReadOneByOne();
    const std::vector<double> expected{5, -30, 75, 131, 75, -30, 5};
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(smoothed[std::size_t(7 + k)], expected[std::size_t(k)], 1e-9) << 7 + k;
    EXPECT_NEAR(smoothed[3], 0.0, 1e-9);

    // Blocks and single reads agree, the ends included.
    MakeSource(WavyValues(40));
    Link(*source);
    const std::vector<double> single = ReadOneByOne();
    EXPECT_EQ(ReadBlock(0, 40), single);
    const std::vector<double> middle = ReadBlock(17, 9);
    EXPECT_EQ(middle, std::vector<double>(single.begin() + 17, single.begin() + 26));
    ZDataValue last;
    ASSERT_EQ(smooth.GetLastValue(last), ZData::NoError);
    EXPECT_EQ(last.ToDouble(), single.back());
    quint32 row = 0;
    ZDataValue found;
    ASSERT_EQ(smooth.GetValueAtIndependent(ZDataValue(20.0), row, found), ZData::NoError);
    EXPECT_EQ(found.ToDouble(), single[20]);
    // Texts and the other reads see the raw values.
    ASSERT_EQ(smooth.GetLastValidValue(last), ZData::ValueNotFound);
}

TEST_F(SmoothAdapterTest, FewRowsPassUnsmoothedAndNoRowsHaveNoLastValue)
{
    MakeSource({});
    Link(*source);
    ZDataValue v;
    EXPECT_EQ(smooth.GetLastValue(v), ZData::UndefinedResult);

    MakeSource({4.0, -8.0});
    Link(*source);
    smooth.SetWindow(7);
    EXPECT_EQ(ReadOneByOne(), (std::vector<double>{4.0, -8.0}));
    EXPECT_EQ(ReadBlock(0, 2), (std::vector<double>{4.0, -8.0}));

    ZSmoothAdapter unlinked(49);
    EXPECT_EQ(unlinked.GetValue(0, v), ZData::NoDataConnection);
    EXPECT_EQ(unlinked.MapValue(ZDataValue(1.0), v, false), ZData::NoDataConnection);
}

// Ascending reads cost one upstream row per row once the window is full.
TEST_F(SmoothAdapterTest, RowsReadInOrderReadEachUpstreamRowOnce)
{
    MakeSource(WavyValues(1000));
    CountingAdapter counter(20);
    counter.SetUpstreamAdapter(source.get());
    Link(counter);
    smooth.SetWindow(7);
    ReadOneByOne();
    EXPECT_EQ(counter.rowsAsked.load(), 1000u);

    // A block reads its own rows once, and the rows of the windows at its two ends.
    counter.rowsAsked = 0;
    ReadBlock(500, 200);
    EXPECT_LE(counter.rowsAsked.load(), 200u + 2 * 7u);
    smooth.SetWindow(25);
    counter.rowsAsked = 0;
    ReadBlock(0, 1000);
    EXPECT_EQ(counter.rowsAsked.load(), 1000u);
    smooth.SetUpstreamAdapter(nullptr);
}

// A row edited upstream is read back as edited, also inside the window read last.
TEST_F(SmoothAdapterTest, AnEditInsideTheLastWindowIsReadBack)
{
    MakeSource(WavyValues(20));
    Link(*source);
    smooth.SetWindow(7);
    ZDataValue before;
    ASSERT_EQ(smooth.GetValue(5, before), ZData::NoError);
    ASSERT_EQ(Edit().SetValue(6, ZDataValue(6.0), ZDataValue(500.0)), ZData::NoError);
    ZDataValue after;
    ASSERT_EQ(smooth.GetValue(5, after), ZData::NoError);

    ZSmoothAdapter fresh(49, 7);
    fresh.SetUpstreamAdapter(source.get());
    ZDataValue expected;
    ASSERT_EQ(fresh.GetValue(5, expected), ZData::NoError);
    EXPECT_EQ(after.ToDouble(), expected.ToDouble());
    EXPECT_GT(after.ToDouble(), before.ToDouble() + 100.0);

    // An append after the window keeps it: the next rows still cost one row each.
    CountingAdapter counter(20);
    counter.SetUpstreamAdapter(source.get());
    Link(counter);
    ASSERT_EQ(smooth.GetValue(10, after), ZData::NoError);
    counter.rowsAsked = 0;
    ASSERT_EQ(Edit().AppendValue(ZDataValue(20.0), ZDataValue(1.0)), ZData::NoError);
    ASSERT_EQ(smooth.GetValue(11, after), ZData::NoError);
    EXPECT_EQ(counter.rowsAsked.load(), 1u);
    smooth.SetUpstreamAdapter(nullptr);
}

TEST_F(SmoothAdapterTest, ChangesReachEveryRowWhoseWindowHoldsThem)
{
    MakeSource(WavyValues(10));
    Link(*source);
    smooth.SetParameter1(QVariant(6));
    ASSERT_EQ(smooth.GetHalfWidth(), 3u);
    ChangeRecorder changes(smooth.DataChanged);
    ASSERT_EQ(Edit().SetValue(1, ZDataValue(1.0), ZDataValue(3.0)), ZData::NoError);
    ZData::ZDataChangedEventArgs tail(8, 9, ZData::Modified);
    tail.collecting = true;
    source->DataChanged.Raise(source.get(), tail);

    ASSERT_EQ(changes.Count(), 2);
    EXPECT_EQ(changes.Raises()[0].args.first, 0);
    EXPECT_EQ(changes.Raises()[0].args.last, 4);
    EXPECT_EQ(changes.Raises()[1].args.first, 5);
    EXPECT_EQ(changes.Raises()[1].args.last, 9);
    EXPECT_TRUE(changes.Raises()[1].args.collecting);
    EXPECT_EQ(changes.Last().sender, &smooth);
}

TEST_F(SmoothAdapterTest, TheWindowIsOddAndBounded)
{
    struct Case {
        QVariant parameter;
        quint32 window, half;
    };
    const Case cases[] = {
        {QVariant(6), 7, 3},
        {QVariant(1), 7, 3},
        {QVariant(9.0), 9, 4},
        {QVariant(1000000), 9, 4},
        {QVariant(-3), 9, 4},
        {QVariant(QStringLiteral("x")), 9, 4},
        {QVariant(999999), 999999, 499999},
    };
    for (const Case& c : cases) {
        smooth.SetParameter1(c.parameter);
        EXPECT_EQ(smooth.GetWindow(), c.window) << c.parameter.toString().toStdString();
        EXPECT_EQ(smooth.GetHalfWidth(), c.half);
    }

    // A saved window above the limit is refused on loading too.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Adapter"));
    ZSmoothAdapter(49, 11).Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("Count")), QStringLiteral("11"));
    ZSmoothAdapter loaded(0);
    loaded.Load(element);
    EXPECT_EQ(loaded.GetWindow(), 11u);
    EXPECT_EQ(loaded.GetRank(), 49u);
    element.setAttribute(QStringLiteral("Count"), QStringLiteral("4000000000"));
    loaded.Load(element);
    EXPECT_EQ(loaded.GetWindow(), 11u);

    ZAdapterToken token;
    loaded.GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1010);
    EXPECT_EQ(token.rank, 49);
    EXPECT_EQ(token.firstParameter.toUInt(), 11u);
    EXPECT_FALSE(token.secondParameter.isValid());
    EXPECT_EQ(loaded.Clone(), nullptr);
    EXPECT_FALSE(loaded.PreservesUniformSpacing());
}

// Serves a scripted series of any values; it may claim more rows than it serves, as a set that
// shrinks between the count and the read does.
class ScriptedSeries : public CountingAdapter {
public:
    ScriptedSeries() : CountingAdapter(20) {}

    quint32 GetCount() const override { return claimed > 0 ? claimed : quint32(series.size()); }
    quint32 GetValue(quint32 index, ZDataValue& value) const override
    {
        if (index >= series.size())
            return ZData::InvalidIndex;
        value = series[index];
        return ZData::NoError;
    }
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        ++blockReads;
        rowsAsked += count;
        values.clear();
        if (first >= series.size()) {
            count = 0;
            return ZData::InvalidIndex;
        }
        count = qMin(count, quint32(series.size()) - first);
        for (quint32 k = 0; k < count; ++k)
            values.append(series[first + k]);
        return ZData::NoError;
    }

    std::vector<ZDataValue> series;
    quint32 claimed = 0;
};

std::vector<ZDataValue> AwkwardValues(int count)
{
    std::vector<ZDataValue> values;
    for (double y : WavyValues(count))
        values.emplace_back(y);
    const auto plant = [&](int row, const ZDataValue& v) {
        if (row < count)
            values[std::size_t(row)] = v;
    };
    plant(2, ZDataValue(std::numeric_limits<double>::quiet_NaN()));
    plant(40, ZDataValue());
    plant(41, ZDataValue(ZDataValue::ExcludedFlag, 5.0));
    plant(42, ZDataValue(ZDataValue::SelectedFlag | ZDataValue::ExcludedFlag, -5.0));
    plant(97, RawValue(ZDataValue::KindImaginary, 1.0));
    plant(250, RawValue(0x10000000u | ZDataValue::KindReal, 3.0));
    plant(251, ZDataValue(std::numeric_limits<double>::infinity()));
    plant(count - 1, ZDataValue());
    return values;
}

// Each row read on its own from a fresh adapter, with its result code.
std::vector<std::pair<quint32, ZDataValue>> RowByRow(ZDataAdapter& upstream, quint32 window,
                                                     quint32 rows)
{
    ZSmoothAdapter fresh(49, window);
    fresh.SetUpstreamAdapter(&upstream);
    std::vector<std::pair<quint32, ZDataValue>> out;
    for (quint32 row = 0; row < rows; ++row) {
        ZDataValue v;
        const quint32 code = fresh.GetValue(row, v);
        out.emplace_back(code, v);
    }
    fresh.SetUpstreamAdapter(nullptr);
    return out;
}

struct BlockPlan {
    const char* name;
    std::vector<std::pair<quint32, quint32>> reads; // (first, count), in order on one adapter
};

// Reads the plan's blocks on one fresh adapter and checks every row read, bit for bit, against
// the row read on its own.
void ExpectBlocksMatchRows(ZDataAdapter& upstream, quint32 window, const BlockPlan& plan)
{
    const quint32 rows = upstream.GetCount();
    const auto expected = RowByRow(upstream, window, rows);
    ZSmoothAdapter smooth(49, window);
    smooth.SetUpstreamAdapter(&upstream);
    for (const auto& read : plan.reads) {
        quint32 count = read.second;
        QVector<ZDataValue> values;
        const quint32 code = smooth.GetValues(read.first, count, values);
        if (read.first >= rows) {
            EXPECT_NE(code, ZData::NoError) << plan.name;
            continue;
        }
        ASSERT_EQ(code, ZData::NoError) << plan.name << " at " << read.first;
        ASSERT_EQ(count, qMin(read.second, rows - read.first)) << plan.name;
        ASSERT_EQ(quint32(values.size()), count) << plan.name;
        for (quint32 k = 0; k < count; ++k) {
            const quint32 row = read.first + k;
            ASSERT_EQ(expected[row].first, ZData::NoError) << plan.name << " row " << row;
            ASSERT_EQ(ValueBits(values[int(k)]), ValueBits(expected[row].second))
                << plan.name << " window " << window << " row " << row;
        }
    }
    smooth.SetUpstreamAdapter(nullptr);
}

std::vector<std::pair<quint32, quint32>> Ascending(quint32 rows, quint32 block)
{
    std::vector<std::pair<quint32, quint32>> reads;
    for (quint32 first = 0; first < rows; first += block)
        reads.emplace_back(first, block);
    return reads;
}

// Block reads smooth whole runs of rows at once; every row must come out as the row read alone
// does, whatever the values and wherever the blocks start and end.
TEST_F(SmoothAdapterTest, BlocksGiveTheRowByRowValuesBitForBit)
{
    ScriptedSeries upstream;
    upstream.series = AwkwardValues(700);
    const BlockPlan plans[] = {
        {"whole series", {{0, 700}}},
        {"blocks ending mid-window", Ascending(700, 10)},
        {"single rows", Ascending(60, 1)},
        {"chunk-sized blocks", Ascending(700, 257)},
        {"offsets and overlaps", {{3, 50}, {50, 200}, {0, 5}, {690, 20}, {250, 1}, {251, 300}}},
        {"descending", {{600, 100}, {500, 100}, {400, 100}, {0, 400}}},
        {"past the end", {{650, 1000}, {700, 5}}},
    };
    for (quint32 window : {7u, 25u}) {
        for (const BlockPlan& plan : plans)
            ExpectBlocksMatchRows(upstream, window, plan);
    }
    // Series no longer than a window, and shorter than it (the kernel then shrinks).
    for (int rows : {25, 24, 9, 3}) {
        ScriptedSeries shortSeries;
        shortSeries.series = AwkwardValues(rows);
        ExpectBlocksMatchRows(shortSeries, 25, {"short whole", {{0, quint32(rows)}}});
        ExpectBlocksMatchRows(shortSeries, 25, {"short rows", Ascending(quint32(rows), 2)});
    }
}

// A data set of two segments, with excluded rows, NaN and an emptied value, read in blocks.
TEST_F(SmoothAdapterTest, BlocksAcrossASegmentBoundaryGiveTheRowByRowValues)
{
    std::vector<double> xs;
    std::vector<double> ys = WavyValues(130);
    for (int i = 0; i < 130; ++i)
        xs.push_back(double(i));
    ys[60] = std::numeric_limits<double>::quiet_NaN();
    MakeSource(std::vector<double>(xs.begin(), xs.begin() + 70),
               std::vector<double>(ys.begin(), ys.begin() + 70));
    AddSegment(*set, std::vector<double>(xs.begin() + 70, xs.end()),
               std::vector<double>(ys.begin() + 70, ys.end()));
    ASSERT_EQ(source->GetCount(), 130u);
    QUuid transaction;
    ASSERT_EQ(Edit().ExcludeRange(transaction, 66, 73), ZData::NoError);
    ASSERT_EQ(Edit().ClearValue(100), ZData::NoError);
    const BlockPlan plans[] = {
        {"whole", {{0, 130}}},
        {"ending at the boundary", {{0, 70}, {70, 60}}},
        {"ending just before it", Ascending(130, 69)},
        {"small blocks", Ascending(130, 4)},
    };
    for (quint32 window : {7u, 25u}) {
        for (const BlockPlan& plan : plans)
            ExpectBlocksMatchRows(*source, window, plan);
    }
}

// The window held from one block serves the next: a row changed upstream without a change
// notice is still read from it while the window holds the row.
TEST_F(SmoothAdapterTest, TheWindowHeldFromTheLastBlockServesTheNext)
{
    ScriptedSeries before;
    before.series = AwkwardValues(300);
    ScriptedSeries after;
    after.series = before.series;
    after.series[98] = ZDataValue(1000.0);
    const auto held = RowByRow(before, 7, 300);
    const auto changed = RowByRow(after, 7, 300);

    ScriptedSeries upstream;
    upstream.series = before.series;
    ZSmoothAdapter smooth(49, 7);
    smooth.SetUpstreamAdapter(&upstream);
    quint32 count = 100;
    QVector<ZDataValue> values;
    ASSERT_EQ(smooth.GetValues(0, count, values), ZData::NoError);
    upstream.series[98] = ZDataValue(1000.0);
    upstream.rowsAsked = 0;
    count = 100;
    ASSERT_EQ(smooth.GetValues(100, count, values), ZData::NoError);
    // The block, plus the three rows past its end that the last windows reach.
    EXPECT_EQ(upstream.rowsAsked.load(), 100u + 3u);
    // Rows 100 and 101 still see row 98 as it was; from row 102 on the window has moved past it.
    for (quint32 row = 100; row < 200; ++row) {
        const ZDataValue& expected = row <= 101 ? held[row].second : changed[row].second;
        ASSERT_EQ(ValueBits(values[int(row - 100)]), ValueBits(expected)) << row;
    }
    EXPECT_NE(ValueBits(held[101].second), ValueBits(changed[101].second));
    smooth.SetUpstreamAdapter(nullptr);
}

// An upstream that serves fewer rows than it counts: windows it cannot fill keep their raw
// values, the rows before them are smoothed, and the block reports the failed fill.
TEST_F(SmoothAdapterTest, RowsWhoseWindowsCannotBeFilledKeepTheirRawValues)
{
    ScriptedSeries upstream;
    upstream.series = AwkwardValues(300);
    upstream.series.back() = ZDataValue(3.0);
    const auto expected = RowByRow(upstream, 7, 300);
    upstream.claimed = 310;
    ZSmoothAdapter smooth(49, 7);
    smooth.SetUpstreamAdapter(&upstream);
    quint32 count = 300;
    QVector<ZDataValue> values;
    EXPECT_NE(smooth.GetValues(0, count, values), ZData::NoError);
    ASSERT_EQ(values.size(), 300);
    // With 310 rows counted, rows up to 296 have whole windows inside the served rows.
    for (quint32 row = 0; row < 300; ++row) {
        const ZDataValue& want = row <= 296 ? expected[row].second : upstream.series[row];
        ASSERT_EQ(ValueBits(values[int(row)]), ValueBits(want)) << row;
    }
    smooth.SetUpstreamAdapter(nullptr);
}

} // namespace

// Workers read smoothed blocks and rows while the GUI thread edits and appends: the window is
// only touched under the adapter's lock, and the reads settle on the edited data.
class AdapterStressTest : public AdapterFixture {};

TEST_F(AdapterStressTest, SmoothedReadsOnWorkersWhileTheDataChange)
{
    MakeSource(WavyValues(300));
    ZSmoothAdapter smooth(49, 7);
    smooth.SetUpstreamAdapter(source.get());
    {
        TestSupport::ReaderThreads readers;
        readers.Start(2, [&](int reader) {
            if (reader == 0) {
                quint32 count = 300;
                QVector<ZDataValue> values;
                smooth.GetValues(0, count, values);
            } else {
                ZDataValue v;
                for (quint32 i = 0; i < 300; i += 7)
                    smooth.GetValue(i, v);
            }
        });
        for (int k = 0; k < 200; ++k) {
            const quint32 row = quint32((k * 37) % 300);
            ASSERT_EQ(Edit().SetValue(row, ZDataValue(double(row)), ZDataValue(double(k))),
                      ZData::NoError);
            if (k % 20 == 0)
                smooth.SetWindow(k % 40 == 0 ? 9 : 7);
        }
        ASSERT_EQ(Edit().AppendValue(ZDataValue(300.0), ZDataValue(1.0)), ZData::NoError);
    }
    ZSmoothAdapter fresh(49, smooth.GetWindow());
    fresh.SetUpstreamAdapter(source.get());
    quint32 count = 301;
    QVector<ZDataValue> expected;
    ASSERT_EQ(fresh.GetValues(0, count, expected), ZData::NoError);
    fresh.SetUpstreamAdapter(nullptr);
    smooth.SetUpstreamAdapter(source.get());
    QVector<ZDataValue> values;
    count = 301;
    ASSERT_EQ(smooth.GetValues(0, count, values), ZData::NoError);
    EXPECT_EQ(ValuesOf(values), ValuesOf(expected));
}
