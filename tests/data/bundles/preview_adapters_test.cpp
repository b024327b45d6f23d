// The preview adapters: fixed value and fixed text rows after the upstream's, the fixed-length
// view with its offset, the sliding window over uncommitted points, their announcements,
// copies and tokens.
#include "tests/data/bundles/adapter_fixture.h"

#include "data/bundles/preview_adapters.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using AdapterTest::AdapterFixture;
using AdapterTest::ChangeRecorder;
using AdapterTest::ValuesOf;

constexpr quint32 kEveryRow = std::numeric_limits<quint32>::max();

bool IsPreviewValue(const ZDataValue& v)
{
    return (v.header & ZDataValue::PreviewFlag) != 0;
}

class PreviewTest : public AdapterFixture {
protected:
    // count points x = 0, 1, ... with values 10 x; the last `uncommitted` are previews.
    void MakePoints(int count, int uncommitted = 0)
    {
        MakeSource({});
        QVector<ZDataValue> xs;
        QVector<ZDataValue> ys;
        for (int i = 0; i < count; ++i) {
            xs.append(ZDataValue(double(i)));
            const std::uint32_t flags = i >= count - uncommitted ? ZDataValue::PreviewFlag : 0;
            ys.append(ZDataValue(flags, 10.0 * i));
        }
        ASSERT_EQ(Edit().AppendValues(xs, ys), ZData::NoError);
    }
};

TEST_F(PreviewTest, AFixedValueFollowsTheHeadRows)
{
    MakePoints(0);
    ZPreviewDataFixedValueAdapter single(0, 1, ZDataValue(3.5));
    single.SetUpstreamAdapter(source.get());
    EXPECT_EQ(single.GetCount(), 1u);
    ZDataValue v;
    ASSERT_EQ(single.GetValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 3.5);
    EXPECT_TRUE(IsPreviewValue(v));
    EXPECT_EQ(single.GetValue(1, v), ZData::InvalidIndex);
    ASSERT_EQ(single.GetLastValidValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 3.5);
    EXPECT_EQ(ZPreviewDataFixedValueAdapter(0, 1, ZDataValue()).GetCount(), 0u)
        << "no value, no rows";

    // Two upstream rows, of which the second is a preview itself, then three copies.
    MakePoints(5, 4);
    ZPreviewDataFixedValueAdapter adapter(2, 3, ZDataValue(-1.0));
    adapter.SetUpstreamAdapter(source.get());
    quint32 count = 10;
    QVector<ZDataValue> values;
    ASSERT_EQ(adapter.GetValues(1, count, values), ZData::NoError);
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(values.size(), 4);
    EXPECT_TRUE(values[0].IsEmpty()) << "an upstream preview in the head rows is not shown";
    EXPECT_EQ(ValuesOf(values).back(), -1.0);
    EXPECT_TRUE(IsPreviewValue(values[3]));
    count = 1;
    EXPECT_EQ(adapter.GetValues(5, count, values), ZData::InvalidIndex);
    count = 2;
    ASSERT_EQ(adapter.GetValues(0, count, values), ZData::NoError);
    EXPECT_EQ(ValuesOf(values), (std::vector<double>{0.0, 0.0}));
    EXPECT_FALSE(values[0].IsEmpty());
    ASSERT_EQ(adapter.GetValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 0.0);
    quint32 row = 0;
    EXPECT_EQ(adapter.GetValueAtIndependent(ZDataValue(0.0), row, v), ZData::InvalidOperation);
    EXPECT_EQ(adapter.GetIndependentValue(0, v), ZData::InvalidOperation);
    // Other reads are the upstream's.
    ASSERT_EQ(adapter.GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 40.0);
}

TEST_F(PreviewTest, FixedValueChangesAreAnnouncedOnce)
{
    MakePoints(0);
    ZPreviewDataFixedValueAdapter adapter;
    adapter.SetUpstreamAdapter(source.get());
    adapter.SetParameter2(QVariant(1u));
    ChangeRecorder changes(adapter.DataChanged);
    adapter.SetFixedValue(ZDataValue(2.0));
    adapter.SetFixedValue(ZDataValue(2.0));
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.Last().args.first, 0);
    EXPECT_EQ(changes.Last().args.last, 0);
    EXPECT_EQ(changes.Last().args.kind, ZData::Modified);
    // Emptied: the row that goes is announced.
    adapter.SetParameter3(QVariant());
    EXPECT_EQ(adapter.GetCount(), 0u);
    EXPECT_EQ(changes.Count(), 2);

    // The head at the largest count less one, set quietly, lets every single read through.
    MakePoints(3);
    ZPreviewDataFixedValueAdapter preview(0, 25, ZDataValue(7.0));
    preview.SetUpstreamAdapter(source.get());
    ChangeRecorder quiet(preview.DataChanged);
    preview.SetHead(kEveryRow - 1, true);
    ZDataValue v;
    ASSERT_EQ(preview.GetValue(2, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 20.0);
    preview.SetHead(0, true);
    EXPECT_EQ(quiet.Count(), 0);
    ASSERT_EQ(preview.GetValue(2, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 7.0);
    // Unless quiet, every row whose source changes is announced.
    preview.SetHead(2, false);
    ASSERT_EQ(quiet.Count(), 1);
    EXPECT_EQ(quiet.Last().args.first, 0);
    EXPECT_EQ(quiet.Last().args.last, 26);
}

TEST_F(PreviewTest, AFixedTextFollowsTheHeadTexts)
{
    MakePoints(3);
    ZPreviewDataFixedStringValueAdapter adapter(1, 2, ZTextValue(QStringLiteral("wait")));
    adapter.SetUpstreamAdapter(source.get());
    EXPECT_EQ(adapter.GetCount(), 3u);
    quint32 count = 5;
    QVector<ZTextValue> texts;
    ASSERT_EQ(adapter.GetValueTexts(0, count, texts), ZData::NoError);
    ASSERT_EQ(count, 3u);
    EXPECT_FALSE(texts[0].text.isEmpty());
    EXPECT_EQ(texts[2].text, QStringLiteral("wait"));
    EXPECT_NE(texts[2].header & ZDataValue::PreviewFlag, 0u);
    ZTextValue text;
    ASSERT_EQ(adapter.GetValueText(2, text), ZData::NoError);
    EXPECT_EQ(text.text, QStringLiteral("wait"));
    EXPECT_EQ(adapter.GetValueText(3, text), ZData::InvalidIndex);
    // Numbers pass upstream.
    ZDataValue v;
    ASSERT_EQ(adapter.GetValue(2, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 20.0);

    ZAdapterToken token;
    adapter.GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1016);
    EXPECT_EQ(token.rank, 4);
    EXPECT_EQ(token.firstParameter.toUInt(), 1u);
    EXPECT_EQ(token.secondParameter.toUInt(), 2u);
    EXPECT_EQ(token.thirdParameter.toString(), QStringLiteral("wait"));
    std::unique_ptr<ZDataAdapter> copy(adapter.Clone());
    copy->SetUpstreamAdapter(source.get());
    ASSERT_EQ(copy->GetValueText(1, text), ZData::NoError);
    EXPECT_EQ(text.text, QStringLiteral("wait"));
    copy->SetUpstreamAdapter(nullptr);
    EXPECT_EQ(adapter.DebugText(), QStringLiteral("PreviewFixedStringValue\nValue=wait,size=3"));
}

TEST_F(PreviewTest, AFixedLengthShowsTheFirstRowsShifted)
{
    MakePoints(4);
    ZPreviewFixedLengthAdapter adapter(10, -2.0);
    adapter.SetUpstreamAdapter(source.get());
    EXPECT_EQ(adapter.GetCount(), 4u);
    ZDataValue v;
    EXPECT_EQ(adapter.GetValue(5, v), ZData::InvalidIndex);
    ASSERT_EQ(adapter.GetValue(1, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 8.0);
    ASSERT_EQ(adapter.GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 28.0);

    ZPreviewFixedLengthAdapter two(2, 1.0);
    two.SetUpstreamAdapter(source.get());
    EXPECT_EQ(two.GetCount(), 2u);
    quint32 count = 10;
    QVector<ZDataValue> values;
    ASSERT_EQ(two.GetValues(1, count, values), ZData::NoError);
    EXPECT_EQ(ValuesOf(values), std::vector<double>{11.0});
    EXPECT_EQ(two.GetValues(2, count, values), ZData::InvalidIndex);
    ASSERT_EQ(two.GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 11.0);
    quint32 row = 0;
    EXPECT_EQ(two.GetValueAtIndependent(ZDataValue(3.0), row, v), ZData::InvalidIndex);
    EXPECT_TRUE(v.IsEmpty());
    ChangeRecorder changes(two.DataChanged);
    ASSERT_EQ(Edit().AppendValue(ZDataValue(4.0), ZDataValue(40.0)), ZData::NoError);
    EXPECT_EQ(changes.Count(), 0) << "rows beyond the length are not shown";
    ASSERT_EQ(Edit().SetValue(0, ZDataValue(0.0), ZDataValue(1.0)), ZData::NoError);
    EXPECT_EQ(changes.Count(), 1);

    // Every bit set: the whole upstream.
    ZPreviewFixedLengthAdapter whole(kEveryRow, 0.0);
    whole.SetUpstreamAdapter(source.get());
    EXPECT_EQ(whole.GetCount(), 5u);
}

// An empty upstream has no last row: its own answer, not a success with nothing in it.
TEST_F(PreviewTest, AFixedLengthOverNoRowsHasNoLastValue)
{
    MakePoints(0);
    ZPreviewFixedLengthAdapter adapter(10, -2.0);
    adapter.SetUpstreamAdapter(source.get());
    ZDataValue v(5.0);
    const quint32 code = adapter.GetLastValue(v);
    EXPECT_NE(code, ZData::NoError);
    EXPECT_TRUE(v.IsEmpty());
    ZDataValue upstream(5.0);
    EXPECT_EQ(code, source->GetLastValue(upstream));
}

TEST_F(PreviewTest, TheSlidingWindowFollowsTheNewestPreviewPoints)
{
    MakePoints(100, 100);
    ZPreviewDataSlidingWindowAdapter adapter(0, 25);
    adapter.SetUpstreamAdapter(source.get());
    EXPECT_EQ(adapter.GetCount(), 25u);
    EXPECT_EQ(adapter.GetSkip(), 75u);
    ZDataValue v;
    ASSERT_EQ(adapter.GetValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 750.0);
    quint32 count = 30;
    QVector<ZDataValue> values;
    ASSERT_EQ(adapter.GetValues(0, count, values), ZData::NoError);
    ASSERT_EQ(count, 25u);
    EXPECT_EQ(values.front().ToDouble(), 750.0);
    EXPECT_EQ(values.back().ToDouble(), 990.0);
    ASSERT_EQ(adapter.GetIndependentValues(0, count, values), ZData::NoError);
    EXPECT_EQ(values.front().ToDouble(), 75.0);
    count = 1;
    EXPECT_EQ(adapter.GetValues(25, count, values), ZData::InvalidIndex);
    quint32 row = 0;
    EXPECT_EQ(adapter.GetValueAtIndependent(ZDataValue(10.0), row, v), ZData::ValueNotFound);
    EXPECT_EQ(row, ZData::NoIndex);
    ASSERT_EQ(adapter.GetValueAtIndependent(ZDataValue(80.0), row, v), ZData::NoError);
    EXPECT_EQ(row, 5u);
    EXPECT_EQ(adapter.DebugText(), QStringLiteral("PreviewSlidingWindow\nOffset=75,size=25"));

    // A new point moves the window and changes every row of it.
    ChangeRecorder changes(adapter.DataChanged);
    ASSERT_EQ(Edit().AppendValue(ZDataValue(100.0), ZDataValue(ZDataValue::PreviewFlag, 1000.0)),
              ZData::NoError);
    EXPECT_EQ(adapter.GetSkip(), 76u);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.Last().args.kind, ZData::Modified);
    EXPECT_EQ(changes.Last().args.first, 0);
    EXPECT_EQ(changes.Last().args.last, 24);
    ASSERT_EQ(adapter.GetValue(24, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 1000.0);

    ZAdapterToken token;
    adapter.GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1015);
    EXPECT_EQ(token.rank, 3);
    EXPECT_EQ(token.secondParameter.toUInt(), 25u);
    EXPECT_FALSE(token.thirdParameter.isValid());
}

TEST_F(PreviewTest, CopiesKeepEverySetting)
{
    MakePoints(5, 5);
    ZPreviewDataFixedValueAdapter value(1, 2, ZDataValue(4.0));
    std::unique_ptr<ZDataAdapter> copy(value.Clone());
    EXPECT_EQ(copy->GetRank(), 1u);
    EXPECT_EQ(copy->GetCount(), 3u);
    ZDataValue v;
    ASSERT_EQ(copy->GetValue(2, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 4.0);
    ZAdapterToken token;
    copy->GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1013);
    EXPECT_EQ(token.thirdParameter.toDouble(), 4.0);
    EXPECT_EQ(value.DebugText(), QStringLiteral("PreviewFixedValue\nValue=4,size=3"));

    ZPreviewFixedLengthAdapter length(10, -2.5);
    std::unique_ptr<ZDataAdapter> lengthCopy(length.Clone());
    lengthCopy->GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1014);
    EXPECT_EQ(token.rank, 2);
    EXPECT_EQ(token.firstParameter.toUInt(), 10u);
    EXPECT_EQ(token.secondParameter.toDouble(), -2.5);
    EXPECT_EQ(length.DebugText(), QStringLiteral("PreviewFixedLength\nOffset=-2.5,size=10"));

    ZPreviewDataSlidingWindowAdapter window(0, 3);
    window.SetUpstreamAdapter(source.get());
    std::unique_ptr<ZDataAdapter> windowCopy(window.Clone());
    EXPECT_EQ(windowCopy->GetParameterCount(), 2);
    windowCopy->SetUpstreamAdapter(source.get());
    EXPECT_EQ(windowCopy->GetCount(), 3u);
    windowCopy->SetUpstreamAdapter(nullptr);
}

} // namespace
