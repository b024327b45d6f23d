// The smoothing adapter: Savitzky-Golay weights over its window, rows read in order read each
// upstream row once, changes widened to the rows they reach, edits read back, and its window
// settings and saved form.
#include "tests/data/bundles/adapter_fixture.h"

#include "data/bundles/smooth_adapter.h"
#include "tests/support/reader_threads.h"

#include <QDomDocument>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using AdapterTest::AdapterFixture;
using AdapterTest::ChangeRecorder;
using AdapterTest::CountingAdapter;
using AdapterTest::ValuesOf;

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
