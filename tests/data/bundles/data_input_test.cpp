// The bundle input: binding to a measurement's data set (pending ids, rebinding that keeps the
// transforming adapters, owned axes told of the change), reads and their formatting, the events
// it reports and re-raises, deletions under it, its queries and its statistics hooks.
#include "tests/data/bundles/chain_fixture.h"
#include "tests/support/event_recorder.h"

#include "data/repository/data_set.h"
#include "foundation/text_value.h"
#include "tests/support/data/test_units.h"

#include <gtest/gtest.h>

namespace {

using ChainTest::RecordingAxis;
using ChainTest::RecordingOwner;
using ChainTest::TestAdapter;
using ChangeRecorder = TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataChangedEventArgs&>;
using NoticeRecorder = TestSupport::EventRecorder<ZData::IDataRead*>;

// The two sets differ in length and values (10 to 12 against 20 and 21), so a count or a single
// read tells which one an input is bound to. Each test binds a local input to one of them; what
// the input reports ends up in owner.calls, and what it tells the owned axis in axis.calls. The
// inputs are locals of the tests and so are gone before the owner and axis they point to.
class DataInputTest : public ChainTest::ChainFixture {
protected:
    // The owner gets the axis by address. Both are members of the fixture, and the constructor
    // body runs after both have been built.
    DataInputTest() { owner.owned.append(&axis); }

    RecordingOwner owner;
    RecordingAxis axis;
    ZDataSet* first = AddFilledSet({10.0, 11.0, 12.0});
    ZDataSet* second = AddFilledSet({20.0, 21.0});
};

// Binding has two outcomes here: an id that the measurement does not know is kept as pending while
// the source stays set, and a known id connects the input and clears the pending one.
TEST_F(DataInputTest, AnUnknownDataSetLeavesAPendingId)
{
    ZDataInput input(&owner);
    const QUuid unknown = QUuid::createUuid();
    input.SetSource(&measurement, unknown, false);

    EXPECT_EQ(input.GetSource(), &measurement);
    EXPECT_FALSE(input.IsConnected());
    EXPECT_EQ(input.GetCount(), 0u);
    EXPECT_EQ(input.GetPendingDataSetId(), unknown);
    ZDataValue v;
    // The missing set is reported as a missing connection, not as a bad index, so a caller can
    // tell "not bound yet" from "out of range".
    EXPECT_EQ(input.GetValue(0, v), ZData::NoDataConnection);

    // The source is the same as before and just the id differs, so an input that returned early on
    // an unchanged source would stay unconnected here.
    input.SetSource(&measurement, first->GetDataSetID(), false);
    EXPECT_TRUE(input.IsConnected());
    EXPECT_TRUE(input.GetPendingDataSetId().isNull());
    EXPECT_EQ(input.GetCount(), 3u);
    // The cast selects the set's IDataInfo base, because the input hands the set out through that
    // interface.
    EXPECT_EQ(input.GetObject(), static_cast<ZData::IDataInfo*>(first));
    ZDataToken token;
    input.GetDataToken(token);
    EXPECT_EQ(token.EUID(), measurement.GetEUID());
    EXPECT_EQ(token.DataSetID(), first->GetDataSetID());
    EXPECT_EQ(token.SourceType(), 1011);
}

TEST_F(DataInputTest, RebindingWithinAMeasurementKeepsTheTransformingAdapters)
{
    ZDataInput input(&owner);
    input.SetSource(&measurement, first->GetDataSetID(), false);
    // The first binding reaches the axis as an addition. The list is cleared afterwards so that
    // the later comparison holds nothing but the rebinding.
    ASSERT_EQ(axis.calls, QStringList{QStringLiteral("add ") + first->GetDataSetID().toString()});
    axis.calls.clear();
    auto* offset = new TestAdapter(300, ZDataAdapter::OffsetAdapterType, 100.0);
    auto* converter = new TestAdapter(50, ZDataAdapter::UnitConverterAdapterType);
    input.AddUpstreamAdapter(offset);
    input.AddUpstreamAdapter(converter);

    input.SetSource(&measurement, second->GetDataSetID(), false);
    // The entry 1000 is the type of the data-set adapter at the far end. The offset stays next to
    // the input and the converter, though added later, sits behind it; rebinding keeps both and
    // their order.
    EXPECT_EQ(ChainTypes(input), (std::vector<qint32>{1004, 1007, 1003, 1000}));
    EXPECT_EQ(input.GetUpstream(), offset);
    ZDataValue v;
    ASSERT_EQ(input.GetValue(1, v), ZData::NoError);
    // Index 1 of the second set holds 21.0 and the kept offset adds 100.0, which gives 121.0. The
    // converter has been given no units and leaves the value as it is.
    EXPECT_EQ(v.ToDouble(), 121.0);
    // The owned axis hears that the token's data set changed, not a removal and an addition.
    EXPECT_EQ(axis.calls, QStringList{QStringLiteral("track %1 -> %2")
                                          .arg(first->GetDataSetID().toString(),
                                               second->GetDataSetID().toString())});

    // Another source without kept adapters drops them.
    MeasurementTest::PlainMeasurement other;
    ZDataSet* foreign = AddSet(other, 2, 1);
    axis.calls.clear();
    input.SetSource(&other, foreign->GetDataSetID(), false);
    EXPECT_EQ(ChainTypes(input), (std::vector<qint32>{1004, 1000}));
    // With a different source the axis hears two calls, and the order counts: the old set is
    // removed before the new one is added.
    EXPECT_EQ(axis.calls,
              (QStringList{QStringLiteral("remove ") + second->GetDataSetID().toString(),
                           QStringLiteral("add ") + foreign->GetDataSetID().toString()}));
    // The use moves with the binding: the old measurement drops to 0 as the new one rises to 1. A
    // use left behind would keep the first measurement counted as in use.
    EXPECT_EQ(measurement.GetUseCount(), 0);
    EXPECT_EQ(other.GetUseCount(), 1);
    // The other measurement is declared after the input and is therefore destroyed before it.
    // Unbinding here gives up the use while that measurement still exists.
    input.SetSource(nullptr, QUuid(), false);
    EXPECT_EQ(other.GetUseCount(), 0);
}

// A change in the set takes two routes, both checked here: the owner is called, and the input
// raises its own events, on which the recorders listen.
TEST_F(DataInputTest, EventsReachTheOwnerAndAreReRaised)
{
    ZDataInput input(&owner);
    input.SetSource(&measurement, first->GetDataSetID(), false);
    auto* offset = new TestAdapter(300);
    input.AddUpstreamAdapter(offset);
    ChangeRecorder changes(input.DataChanged);
    NoticeRecorder started(input.CollectionStarted);
    NoticeRecorder stopped(input.CollectionStopped);
    owner.calls.clear();

    // The set already has three points at indexes 0 to 2, so the two new ones arrive as the range
    // 3..4 in the owner's record.
    Append(*first, {3.0, 4.0}, {13.0, 14.0});
    ASSERT_EQ(changes.Count(), 1);
    // The change carries the adapter it came through; the collection events carry the input.
    EXPECT_EQ(changes.Last().sender, offset);
    first->StartCollecting();
    EXPECT_FALSE(input.IsCollectionStopped());
    first->StopCollecting();
    EXPECT_TRUE(input.IsCollectionStopped());
    ASSERT_EQ(started.Count(), 1);
    EXPECT_EQ(started.Last().value, &input);
    EXPECT_EQ(stopped.Last().value, &input);
    EXPECT_EQ(owner.calls, (QStringList{QStringLiteral("DataChanged 3..4 kind 1"),
                                        QStringLiteral("CollectionStarted"),
                                        QStringLiteral("CollectionStopped")}));

    // A deletion of another set of the measurement is not the input's business.
    owner.calls.clear();
    // The input is bound to the first set, while the measurement announces deletions of any of its
    // sets. The input has to compare ids before it passes one on.
    measurement.DeleteDataSet(second->GetDataSetID(), false);
    EXPECT_TRUE(owner.calls.isEmpty());
}

// An owner that does not rebind an input whose set or source goes for good: the input lets go
// of it, so that nothing reads freed memory afterwards.
TEST_F(DataInputTest, DeletionsForGoodLeaveNothingBehind)
{
    ZDataInput input(&owner);
    input.SetSource(&measurement, first->GetDataSetID(), false);
    // The second argument says whether the deletion can be undone. Here it can, so the owner hears
    // "kept" and the input holds on to the set.
    measurement.DeleteDataSet(first->GetDataSetID(), true);
    EXPECT_EQ(owner.calls.last(), QStringLiteral("DataSetDeleted kept"));
    EXPECT_TRUE(input.IsConnected());

    // The set is brought back first, so that the same set can then be deleted for good and the two
    // outcomes compared on one binding.
    measurement.UndeleteDataSet(first->GetDataSetID());
    measurement.DeleteDataSet(first->GetDataSetID(), false);
    EXPECT_EQ(owner.calls.last(), QStringLiteral("DataSetDeleted gone"));
    EXPECT_FALSE(input.IsConnected());
    EXPECT_EQ(input.GetDataSet(), nullptr);
    ZDataToken token;
    input.GetDataToken(token);
    // The token must lose the id as well; otherwise it would still name a set that no longer
    // exists.
    EXPECT_TRUE(token.DataSetID().isNull());

    // The measurement lives on the heap so that it can be destroyed while the input bound to it is
    // still there.
    auto doomed = std::make_unique<MeasurementTest::PlainMeasurement>();
    ZDataSet* set = AddSet(*doomed, 2, 1);
    ZDataInput orphan(&owner);
    orphan.SetSource(doomed.get(), set->GetDataSetID(), false);
    ZData::ZDataSourceDeletedEventArgs deleted;
    deleted.source = doomed.get();
    deleted.undoable = false;
    // The event is raised by hand before the measurement is destroyed, because the input must let
    // go while the source still exists. The checks after the reset then read from an input that no
    // longer refers to it.
    doomed->DataSourceDeleted.Raise(doomed.get(), deleted);
    doomed.reset();
    EXPECT_EQ(orphan.GetSource(), nullptr);
    orphan.GetDataToken(token);
    EXPECT_TRUE(token.EUID().isNull());
    EXPECT_EQ(orphan.GetCount(), 0u);

    // Without an owner the input cleans up after a deleted set by itself.
    ZDataInput alone(nullptr);
    // The second set is still usable here, since the deletions above concerned the first set and a
    // separate measurement.
    alone.SetSource(&measurement, second->GetDataSetID(), false);
    measurement.DeleteDataSet(second->GetDataSetID(), false);
    EXPECT_FALSE(alone.IsConnected());
}

// Texts are compared with the formatter's own output: the decimal symbol belongs to the language.
TEST_F(DataInputTest, TextReadsUseTheInputsFormatter)
{
    ZDataInput input(&owner);
    input.SetSource(&measurement, first->GetDataSetID(), false);
    ZNumberFormatter fixed;
    fixed.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    fixed.SetFixedDecimals(3);
    // Formatting marks a formatter clean, which its comparison counts: the texts come from a copy.
    ZNumberFormatter expected = fixed;
    ZNumberFormatter other = fixed;
    other.SetFixedDecimals(1);
    // This guards the test itself: if one and three decimals gave the same text for 11.0, the
    // comparisons below would pass with any formatter.
    ASSERT_NE(expected.FormatValue(11.0), other.FormatValue(11.0));
    owner.calls.clear();
    input.SetNumberFormatter(fixed, false);
    EXPECT_EQ(owner.calls, QStringList{QStringLiteral("NumberFormatterChanged")});
    // Setting an equal formatter a second time is silent, so the owner's list stays at one entry
    // and no needless refresh is triggered.
    input.SetNumberFormatter(fixed, false);
    EXPECT_EQ(owner.calls.size(), 1);

    ZTextValue text;
    ASSERT_EQ(input.GetValueText(1, text), ZData::NoError);
    EXPECT_EQ(text.text, expected.FormatValue(11.0));
    ASSERT_EQ(input.GetLastValueText(text), ZData::NoError);
    EXPECT_EQ(text.text, expected.FormatValue(12.0));
    QVector<ZTextValue> texts;
    quint32 count = 2;
    ASSERT_EQ(input.GetValueTexts(0, count, texts), ZData::NoError);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0].text, expected.FormatValue(10.0));
    // An empty value reads as an empty text.
    ASSERT_EQ(first->ClearValue(0), ZData::NoError);
    ASSERT_EQ(input.GetValueText(0, text), ZData::NoError);
    EXPECT_TRUE(text.IsEmpty());

    ZDataInput unbound(nullptr);
    // An unbound input gives an error, unlike the cleared point above, which is read successfully
    // and yields an empty text.
    EXPECT_EQ(unbound.GetValueText(0, text), ZData::NoDataConnection);
}

TEST_F(DataInputTest, QueriesFollowTheChainAndTheSource)
{
    ZDataInput input(&owner);
    ZDataValue low;
    ZDataValue high;
    EXPECT_EQ(input.GetDisplayRange(low, high), ZData::NoDataConnection);
    EXPECT_EQ(input.GetUnit(), -1);

    measurement.SetDefaultMinimumDisplayValue(-2.0);
    measurement.SetDefaultMaximumDisplayValue(8.0);
    input.SetSource(&measurement, first->GetDataSetID(), false);
    input.AddUpstreamAdapter(new TestAdapter(300, ZDataAdapter::OffsetAdapterType, 1.0));
    ASSERT_EQ(input.GetDisplayRange(low, high), ZData::NoError);
    // The measurement's default range -2..8 passes through the offset of 1.0 and comes out as
    // -1..9, in the same terms as the values read through the chain.
    EXPECT_EQ(low.ToDouble(), -1.0);
    EXPECT_EQ(high.ToDouble(), 9.0);
    // Without a unit converter in the chain the input's unit is that of the measurement; once one
    // is added below, its target unit takes over.
    EXPECT_EQ(input.GetUnit(), measurement.GetUnit());
    EXPECT_FALSE(input.HasSelectionAdapter());
    EXPECT_FALSE(input.HasQuickCalcAdapter());
    EXPECT_FALSE(input.HasFrameAdapter());
    // The start values differ from the expected -1 and 0, so a call that left its arguments
    // untouched would fail.
    qint32 frameFirst = 0;
    qint32 frameCount = 9;
    input.GetFrameRange(frameFirst, frameCount);
    EXPECT_EQ(frameFirst, -1);
    EXPECT_EQ(frameCount, 0);

    // The input reaches its unit converter's conversion through the adapter.
    TestUnits::Install();
    auto* converter = new TestAdapter(50, ZDataAdapter::UnitConverterAdapterType);
    converter->conversion.SetFromUnit(TestUnits::Celsius);
    converter->conversion.SetToUnit(TestUnits::Fahrenheit);
    input.AddUpstreamAdapter(converter);
    input.AddUpstreamAdapter(new TestAdapter(10, ZDataAdapter::SelectionAdapterType));
    input.AddUpstreamAdapter(new TestAdapter(75, ZDataAdapter::QuickCalcAdapterType));
    EXPECT_EQ(input.GetUnit(), TestUnits::Fahrenheit);
    // The addresses are compared: the input hands out the adapter's own conversion object, not a
    // copy.
    EXPECT_EQ(input.GetChainUnitConversion(), &converter->conversion);
    const ZDataValue converted = input.ToInputUnit(ZDataValue(100.0));
    // 100 degrees Celsius are 100 * 9 / 5 + 32 = 212 degrees Fahrenheit. The offset of 1.0 is
    // still in the chain but plays no part, because this call applies the unit conversion alone.
    EXPECT_NEAR(converted.ToDouble(), 212.0, 1e-9);
    EXPECT_NEAR(input.FromInputUnit(converted).ToDouble(), 100.0, 1e-9);
    EXPECT_TRUE(input.HasSelectionAdapter());
    EXPECT_TRUE(input.HasQuickCalcAdapter());

    EXPECT_FALSE(input.IsTimeMeasurementSource());
    EXPECT_FALSE(input.IsIndexMeasurementSource());
    EXPECT_TRUE(input.MatchesToken(measurement.GetDataToken()));
    EXPECT_FALSE(input.MatchesToken(ZDataToken()));
    // An unbound input matches the empty token, whereas the bound one above does not.
    EXPECT_TRUE(ZDataInput(nullptr).MatchesToken(ZDataToken()));
}

TEST_F(DataInputTest, StatisticsHooksReportToTheOwner)
{
    ZDataInput input(&owner);
    input.SetInputIndex(1);
    input.SetSource(&measurement, first->GetDataSetID(), false);
    // The name is set after the binding and still shows up in the recalculation below, so it is
    // not one remembered from SetSource.
    measurement.SetLongName(QStringLiteral("Pressure"));

    input.RaiseStats();
    EXPECT_EQ(statistics.calls,
              (QStringList{QStringLiteral("input 1"), QStringLiteral("recalculate 1 Pressure")}));
    EXPECT_EQ(statistics.input, &input);

    // The statistics raise the input's own event; the input fills in its data set and tells the
    // owner, and a complete result without user selections lets the worker rest.
    statistics.calls.clear();
    ZData::ZDataStatsEventArgs args;
    // The arguments start out blank, so the index and the set id that the owner receives must have
    // been added by the input on the way.
    input.DataStats.Raise(&input, args);
    EXPECT_EQ(owner.calls.last(), QStringLiteral("StatsChanged"));
    EXPECT_EQ(owner.stats.inputIndex, 1);
    EXPECT_EQ(owner.stats.dataSetId, first->GetDataSetID());
    EXPECT_TRUE(owner.stats.complete);
    EXPECT_EQ(statistics.calls, QStringList{QStringLiteral("suspend")});

    // While the bundle still has changes, the result is not complete.
    owner.upToDate = false;
    statistics.calls.clear();
    input.DataStats.Raise(&input, args);
    EXPECT_TRUE(owner.stats.streaming);
    EXPECT_FALSE(owner.stats.complete);
    // No suspend call may follow an incomplete result, or the worker would rest while changes are
    // still outstanding.
    EXPECT_TRUE(statistics.calls.isEmpty());

    ZDataValue low;
    ZDataValue high;
    // The flag starts as the opposite of the expected answer; after the detaching below it has to
    // turn back to true.
    bool incomplete = true;
    ASSERT_EQ(input.GetStatsRange(low, high, incomplete), ZData::NoError);
    // The range 1..9 lies outside the bound set's values 10 to 12, which shows that it comes from
    // the statistics object and not from the data.
    EXPECT_EQ(low.ToDouble(), 1.0);
    EXPECT_EQ(high.ToDouble(), 9.0);
    EXPECT_FALSE(incomplete);

    input.DetachStatistics();
    EXPECT_EQ(input.GetStatistics(), nullptr);
    EXPECT_EQ(input.GetStatsRange(low, high, incomplete), ZData::ValueNotFound);
    EXPECT_TRUE(incomplete);
}

TEST_F(DataInputTest, TheInputReleasesItsUseWhenDestroyed)
{
    {
        // The inner block destroys the input while it is still bound and has an adapter. No
        // SetSource(nullptr) comes first, so the destructor alone must bring the use count from 1
        // to 0.
        ZDataInput input(&owner);
        input.SetSource(&measurement, first->GetDataSetID(), false);
        EXPECT_EQ(measurement.GetUseCount(), 1);
        input.AddUpstreamAdapter(new TestAdapter(300));
    }
    EXPECT_EQ(measurement.GetUseCount(), 0);
    // Media sources are refused.
    ChainTest::ComputedAxis video(200, 1);
    ZDataInput input(&owner);
    input.SetSource(&video, QUuid(), false);
    // A refused source leaves the input as it was, with no source at all, rather than half bound.
    EXPECT_EQ(input.GetSource(), nullptr);
}

} // namespace
