// The value-transforming adapters: the unit converter (numeric reads and texts in the shown
// unit, searches and writes back in the source's), the offset, and the selection adapter that
// marks points from its column's selection set.
#include "tests/data/bundles/adapter_fixture.h"
#include "tests/data/bundles/chain_fixture.h"

#include "data/bundles/offset_adapter.h"
#include "data/bundles/selection_adapter.h"
#include "data/bundles/unit_converter_adapter.h"
#include "foundation/number_formatter.h"
#include "foundation/text_value.h"
#include "tests/support/data/test_units.h"

#include <QDomDocument>

#include <cmath>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace {

using AdapterTest::AdapterFixture;
using AdapterTest::ValuesOf;

// Milliseconds stored, seconds shown.
class UnitConverterTest : public AdapterFixture {
protected:
    UnitConverterTest()
    {
        StorageTest::UseEnglishNumbers();
        TestUnits::Install();
        // The first list holds the independents, the second the values. FindIndex matches the
        // independents: a search for 2.0 becomes 2000, which is the independent of row 2, while no
        // stored value is 2000.
        MakeSource({0.0, 1000.0, 2000.0, 3000.0}, {1500.0, 2500.0, 250.0, 40.0});
        converter.GetUnitConversion()->SetToUnit(TestUnits::Seconds);
        converter.GetUnitConversion()->SetFromUnit(TestUnits::Milliseconds);
        // The converter keeps reading through this pointer. source belongs to the base fixture, so
        // it outlives the converter, a member of the derived one.
        converter.SetUpstreamAdapter(source.get());
    }

    ZUnitConverterAdapter converter;
};

TEST_F(UnitConverterTest, NumericReadsAreShownInTheConverterUnit)
{
    ASSERT_TRUE(converter.GetUnitConversion()->IsActive());
    ZDataValue v;
    ASSERT_EQ(converter.GetValue(0, v), ZData::NoError);
    EXPECT_DOUBLE_EQ(v.ToDouble(), 1.5);
    quint32 count = 4;
    QVector<ZDataValue> values;
    ASSERT_EQ(converter.GetValues(0, count, values), ZData::NoError);
    // Each stored number is divided by 1000, so 40 ms reads as 0.04 s.
    EXPECT_EQ(ValuesOf(values), (std::vector<double>{1.5, 2.5, 0.25, 0.04}));
    ASSERT_EQ(converter.GetLastValue(v), ZData::NoError);
    EXPECT_DOUBLE_EQ(v.ToDouble(), 0.04);
    quint32 row = 0;
    // The independent argument is passed in the source's own terms: 2000 finds row 2, and only the
    // value found there, 250, is converted to 0.25.
    ASSERT_EQ(converter.GetValueAtIndependent(ZDataValue(2000.0), row, v), ZData::NoError);
    EXPECT_EQ(row, 2u);
    EXPECT_DOUBLE_EQ(v.ToDouble(), 0.25);

    // A search argument in seconds is looked for in milliseconds.
    EXPECT_EQ(converter.FindIndex(ZDataValue(2.0), false, false), 2u);
    // The independent values are not the converter's business.
    ASSERT_EQ(converter.GetIndependentValue(3, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 3000.0);

    // Without an upstream the transformation still applies.
    ZUnitConverterAdapter loose;
    *loose.GetUnitConversion() = *converter.GetUnitConversion();
    ZDataValue transformed(500.0);
    loose.TransformValue(transformed);
    EXPECT_DOUBLE_EQ(transformed.ToDouble(), 0.5);
    // Reads and searches need an upstream and report its absence, each in its own way: an error
    // code for the read, NoIndex for the search.
    EXPECT_EQ(loose.GetValue(0, v), ZData::NoDataConnection);
    EXPECT_EQ(loose.FindIndex(ZDataValue(1.0), false, false), ZData::NoIndex);
}

TEST_F(UnitConverterTest, WrittenValuesReachTheSetInItsOwnUnit)
{
    // Writes convert the opposite way to reads: 7 s is stored as 7000 ms, and the two appended
    // values 0.5 and 0.125 as 500 and 125.
    ASSERT_EQ(converter.SetValue(1, ZDataValue(1000.0), ZDataValue(7.0)), ZData::NoError);
    ASSERT_EQ(converter.AppendValue(ZDataValue(4000.0), ZDataValue(0.5)), ZData::NoError);
    ASSERT_EQ(converter.AppendValues({ZDataValue(5000.0)}, {ZDataValue(0.125)}), ZData::NoError);
    EXPECT_EQ(DataSetFixture::Ys(*set),
              (DataSetTest::Numbers{1500.0, 7000.0, 250.0, 40.0, 500.0, 125.0}));

    ZUnitConverterAdapter unlinked;
    // With no upstream there is nowhere to write, and the caller learns it from the code returned.
    EXPECT_EQ(unlinked.SetValue(0, ZDataValue(0.0), ZDataValue(1.0)), ZData::NoDataConnection);
}

TEST_F(UnitConverterTest, WrittenTextsAreFormattedFromTheConvertedNumber)
{
    struct Case {
        // from is the stored unit and to the shown one. ConvertBackText goes from shown to stored,
        // so 1.5 typed in seconds becomes 1500.0 in milliseconds, with the one decimal that was
        // typed.
        int from, to;
        // Decides whether a typed text is converted at all: the row with 2 comes back as typed
        // although its units differ.
        qint32 valueType;
        const char* written;
        // 2 typed in milliseconds needs three decimals as seconds, hence 0.002. A text that is no
        // number, such as abc, passes through unchanged.
        const char* stored;
    };
    // Decimals: as many as were typed, or as the converted number needs when that is more.
    const Case cases[] = {
        {TestUnits::Milliseconds, TestUnits::Seconds, 0, "1.5", "1500.0"},
        {TestUnits::Seconds, TestUnits::Milliseconds, 1, "2", "0.002"},
        {TestUnits::Kelvin, TestUnits::Celsius, 3, "2", "275.15"},
        {TestUnits::Seconds, TestUnits::Seconds, 0, "1.50", "1.50"},
        {TestUnits::Milliseconds, TestUnits::Seconds, 2, "1.5", "1.5"},
        {TestUnits::Milliseconds, TestUnits::Seconds, 0, "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Fresh for each case and without an upstream, which converting a text back does not need.
        ZUnitConverterAdapter adapter;
        adapter.GetUnitConversion()->SetFromUnit(c.from);
        adapter.GetUnitConversion()->SetToUnit(c.to);
        adapter.SetValueType(c.valueType);
        ZTextValue written(QString::fromLatin1(c.written));
        // Set beforehand to show that a conversion replaces the text and leaves the header flags
        // alone.
        written.header |= ZDataValue::SelectedFlag;
        const ZTextValue stored = adapter.ConvertBackText(written);
        EXPECT_EQ(stored.text, QString::fromLatin1(c.stored));
        EXPECT_EQ(stored.header, written.header);
    }
}

// A number typed is the number kept, however small or however many its digits: without a
// conversion the text goes down as typed, and a converted one is written so that it reads back.
TEST_F(UnitConverterTest, WrittenTextsKeepTheirNumberWhateverItsSize)
{
    struct Case {
        int from, to;
        const char* written;
        // The number expected in the stored unit: 1e-120 typed in seconds is 1e-117 in
        // milliseconds, which a text with a few fixed decimals would turn into 0.
        double kept;
    };
    const Case cases[] = {
        {TestUnits::Seconds, TestUnits::Seconds, "1e-120", 1e-120},
        {TestUnits::Seconds, TestUnits::Seconds, "-3.5E-20", -3.5e-20},
        {TestUnits::Seconds, TestUnits::Seconds, "2e-7", 2e-7},
        {TestUnits::Milliseconds, TestUnits::Seconds, "1e-120", 1e-117},
        {TestUnits::Milliseconds, TestUnits::Seconds, "1.234567e-10", 1.234567e-7},
        {TestUnits::Seconds, TestUnits::Milliseconds, "1.234567e-10", 1.234567e-13},
        {TestUnits::Seconds, TestUnits::Milliseconds, "5e300", 5e297},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        ZUnitConverterAdapter adapter;
        adapter.GetUnitConversion()->SetFromUnit(c.from);
        adapter.GetUnitConversion()->SetToUnit(c.to);
        adapter.SetValueType(0);
        const ZTextValue stored = adapter.ConvertBackText(ZTextValue(QString::fromLatin1(c.written)));
        // Starts as true, so the check below also fails if the parser does not report on the text.
        bool invalid = true;
        const double read = ZNumberFormatter::ParseNumber(stored.text, &invalid);
        EXPECT_FALSE(invalid) << stored.text.toStdString();
        // The tolerance scales with the number. A fixed one such as 1e-13 would accept 0 in place
        // of 1e-117.
        EXPECT_NEAR(read, c.kept, 1e-13 * std::abs(c.kept)) << stored.text.toStdString();
    }
}

// Text reads of a numeric column follow the numeric reads: a table never mixes the two units.
TEST_F(UnitConverterTest, TextReadsAreShownInTheConverterUnitToo)
{
    // Read directly from the source and kept, to be compared at the end with what the converter
    // shows for a text column.
    ZTextValue raw;
    ASSERT_EQ(source->GetValueText(0, raw), ZData::NoError);
    ZTextValue shown;
    ASSERT_EQ(converter.GetValueText(0, shown), ZData::NoError);
    // Compared as a number, so the test does not depend on how many decimals the text shows.
    EXPECT_DOUBLE_EQ(ZDataValue(shown).ToDouble(), 1.5) << raw.text.toStdString();
    quint32 count = 4;
    QVector<ZTextValue> texts;
    ASSERT_EQ(converter.GetValueTexts(0, count, texts), ZData::NoError);
    ASSERT_EQ(texts.size(), 4);
    EXPECT_DOUBLE_EQ(ZDataValue(texts[3]).ToDouble(), 0.04);
    ASSERT_EQ(converter.GetLastValueText(shown), ZData::NoError);
    EXPECT_DOUBLE_EQ(ZDataValue(shown).ToDouble(), 0.04);

    // A text column is shown as stored.
    converter.SetValueType(ZUnitConverterAdapter::kTextValueType);
    ASSERT_EQ(converter.GetValueText(0, shown), ZData::NoError);
    EXPECT_EQ(shown.text, raw.text);
}

TEST_F(UnitConverterTest, TheSavedFormAndTheCopyKeepBothUnits)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Adapter"));
    converter.Save(element);
    // The base unit is the one converted from, the converter unit the one converted to. If they
    // changed places, the 2500 below would load as seconds and convert to 2500000 instead of 2.5.
    EXPECT_EQ(element.attribute(QStringLiteral("ConverterBaseUnit")).toInt(),
              TestUnits::Milliseconds);
    EXPECT_EQ(element.attribute(QStringLiteral("ConverterConverterUnit")).toInt(),
              TestUnits::Seconds);
    ZUnitConverterAdapter loaded;
    loaded.Load(element);
    // The element is loaded into a default adapter, which must have the converter's rank
    // afterwards.
    EXPECT_EQ(loaded.GetRank(), 50u);
    ZDataValue v(2500.0);
    loaded.GetUnitConversion()->Convert(v);
    EXPECT_DOUBLE_EQ(v.ToDouble(), 2.5);

    // Clone returns a plain pointer that the caller has to delete; the unique_ptr takes that over.
    std::unique_ptr<ZDataAdapter> copy(converter.Clone());
    EXPECT_EQ(copy->GetAdapterType(), ZDataAdapter::UnitConverterAdapterType);
    EXPECT_EQ(copy->GetUnitConversion()->GetFromUnit(), TestUnits::Milliseconds);
    EXPECT_EQ(copy->GetUnitConversion()->GetToUnit(), TestUnits::Seconds);
    // The token carries the stored unit first and the shown unit second. The third parameter stays
    // an invalid QVariant, as the converter has nothing more to tell.
    ZAdapterToken token;
    converter.GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1003);
    EXPECT_EQ(token.rank, 50);
    EXPECT_EQ(token.firstParameter.toInt(), TestUnits::Milliseconds);
    EXPECT_EQ(token.secondParameter.toInt(), TestUnits::Seconds);
    EXPECT_FALSE(token.thirdParameter.isValid());
}

// The input reaches the conversion of the converter in its chain.
class ConverterInInputTest : public ChainTest::ChainFixture {};

TEST_F(ConverterInInputTest, TheInputShowsTheConverterUnit)
{
    TestUnits::Install();
    ZDataSet* set = AddFilledSet({1500.0, 2500.0});
    ZDataInput input(nullptr);
    input.SetSource(&measurement, set->GetDataSetID(), false);
    // Allocated on the heap and not deleted by the test, which leaves it to the input once it is
    // added to the chain.
    auto* converter = new ZUnitConverterAdapter;
    converter->GetUnitConversion()->SetToUnit(TestUnits::Seconds);
    converter->GetUnitConversion()->SetFromUnit(TestUnits::Milliseconds);
    input.AddUpstreamAdapter(converter);

    EXPECT_EQ(input.GetUnit(), TestUnits::Seconds);
    // Goes against the direction of a read: 2 in the shown unit is 2000 in the source's.
    EXPECT_DOUBLE_EQ(input.FromInputUnit(ZDataValue(2.0)).ToDouble(), 2000.0);
    ZDataValue v;
    ASSERT_EQ(input.GetValue(1, v), ZData::NoError);
    EXPECT_DOUBLE_EQ(v.ToDouble(), 2.5);
}

// Offset -----------------------------------------------------------------------------------------

class OffsetTest : public AdapterFixture {
protected:
    OffsetTest()
    {
        StorageTest::UseEnglishNumbers();
        // Each value is its independent plus 3. FindIndex matches the independents, so a search
        // for 7 becomes 5 and finds row 5, not row 2, where the value 5 lies.
        MakeSource({0, 1, 2, 3, 4, 5, 6, 7}, {3, 4, 5, 6, 7, 8, 9, 10});
        offset.SetUpstreamAdapter(source.get());
    }

    ZAdapterOffset offset{ZDataAdapter::OffsetAdapterType, 2.0};
};

TEST_F(OffsetTest, NumericReadsAreShiftedAndSearchesShiftedBack)
{
    ZDataValue v;
    ASSERT_EQ(offset.GetValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 5.0);
    quint32 count = 3;
    QVector<ZDataValue> values;
    ASSERT_EQ(offset.GetValues(5, count, values), ZData::NoError);
    // Rows 5 to 7 hold 8, 9 and 10, each raised by the offset of 2.
    EXPECT_EQ(ValuesOf(values), (std::vector<double>{10, 11, 12}));
    ASSERT_EQ(offset.GetLastValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 12.0);
    quint32 row = 0;
    // The independent 1 is not shifted: it finds row 1, whose value 4 reads as 6.
    ASSERT_EQ(offset.GetValueAtIndependent(ZDataValue(1.0), row, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 6.0);
    // 7 is looked for as 5 upstream.
    EXPECT_EQ(offset.FindIndex(ZDataValue(7.0), false, false), 5u);

    // An empty value stays empty.
    ASSERT_EQ(Edit().SetValue(2, ZDataValue(2.0), ZDataValue()), ZData::NoError);
    // The offset must not be added to an empty value, or a gap in the column would show as 2.
    ASSERT_EQ(offset.GetValue(2, v), ZData::NoError);
    EXPECT_TRUE(v.IsEmpty());

    // Writes pass as written.
    ASSERT_EQ(offset.SetValue(3, ZDataValue(3.0), ZDataValue(100.0)), ZData::NoError);
    // Read from the source itself: 100 is stored, not 98. Unlike the unit converter, the offset
    // does not undo itself on writing, so this row reads as 102 through the adapter.
    ASSERT_EQ(source->GetValue(3, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 100.0);

    // Shifting a value needs no upstream, while a search without one finds nothing.
    ZAdapterOffset loose(ZDataAdapter::OffsetAdapterType, 2.0);
    ZDataValue transformed(1.0);
    loose.TransformValue(transformed);
    EXPECT_EQ(transformed.ToDouble(), 3.0);
    EXPECT_EQ(loose.FindIndexOfValue(ZDataValue(1.0)), ZData::NoIndex);
}

// The last valid value (the newest live point) is the upstream's, not its last value.
TEST_F(OffsetTest, TheLastValidValueIsTheUpstreamsLastValidOne)
{
    ZDataValue v;
    // The source holds eight ordinary values, yet none of them counts here; the last one, 10, must
    // not stand in for a live point.
    EXPECT_EQ(offset.GetLastValidValue(v), ZData::ValueNotFound) << "no live point yet";
    ZTextValue text;
    EXPECT_EQ(offset.GetLastValidValueText(text), ZData::ValueNotFound);
    EXPECT_TRUE(text.IsEmpty());

    // The preview flag is what makes this point a live one. Its 20 then reads as 22, both as
    // number and as text.
    ASSERT_EQ(Edit().AppendValue(ZDataValue(8.0), ZDataValue(ZDataValue::PreviewFlag, 20.0)),
              ZData::NoError);
    ASSERT_EQ(offset.GetLastValidValue(v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 22.0);
    ASSERT_EQ(offset.GetLastValidValueText(text), ZData::NoError);
    EXPECT_DOUBLE_EQ(ZDataValue(text).ToDouble(), 22.0);
}

TEST_F(OffsetTest, ACopyKeepsItsTypeWhileTheTokenNames1007)
{
    ZAdapterOffset second(ZDataAdapter::SecondOffsetAdapterType, 4.5);
    std::unique_ptr<ZDataAdapter> copy(second.Clone());
    // The copy keeps the type 1012 that it was made with, while its token says 1007. The token's
    // type therefore does not identify this adapter.
    EXPECT_EQ(copy->GetAdapterType(), 1012);
    EXPECT_EQ(copy->GetRank(), 300u);
    ZAdapterToken token;
    copy->GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1007);
    EXPECT_EQ(token.firstParameter.toDouble(), 4.5);
    EXPECT_FALSE(token.secondParameter.isValid());

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Adapter"));
    second.Save(element);
    ZAdapterOffset loaded;
    loaded.Load(element);
    EXPECT_EQ(loaded.GetOffset(), 4.5);
    // The first parameter is the offset itself, the same number the token carries in that place.
    loaded.SetParameter1(QVariant(-1.25));
    EXPECT_EQ(loaded.GetOffset(), -1.25);
}

// Selection --------------------------------------------------------------------------------------

// A selection set that selects chosen rows; it can hold a marking read at a gate.
class FakeSelectionSet : public ISelectionPointSet {
public:
    bool IsPointSelected(quint32 index, const ZDataValue&) const override
    {
        // Noted so that a test can check which row the adapter asked about. The list is mutable
        // because the query is const.
        asked.push_back(index);
        return rows.count(index) > 0;
    }
    void MarkSelectedPoints(quint32 first, QVector<ZDataValue>& values) const override
    {
        // Waits before any value is touched, so a reader stopped here is still in the middle of
        // its adapter call.
        if (gate)
            gate->Pass();
        for (int k = 0; k < values.size(); ++k) {
            // first is the row of values[0]: with first = 2, the entry k = 1 is row 3. The flag is
            // cleared as well as set, so a mark that came from upstream does not survive.
            if (rows.count(first + quint32(k)))
                values[k].header |= ZDataValue::SelectedFlag;
            else
                values[k].header &= ~ZDataValue::SelectedFlag;
        }
    }

    std::set<quint32> rows;
    mutable std::vector<quint32> asked;
    TestSupport::ThreadGate* gate = nullptr;
};

class FakeLookup : public ISelectionSetLookup {
public:
    // The installed lookup is shared by the whole process, so keep one of these alive at a time:
    // the end of either would uninstall the other.
    FakeLookup() { ISelectionSetLookup::Install(this); }
    ~FakeLookup() override { ISelectionSetLookup::Install(nullptr); }
    ISelectionPointSet* FindSelectionSet(const ZSelectionLocation& location) const override
    {
        // Matches on the scope alone. The cast is needed because the lookup is const while its
        // callers receive a set they may change.
        return present && location.scopeId == scope ? const_cast<FakeSelectionSet*>(&set) : nullptr;
    }

    QUuid scope = QUuid::createUuid();
    FakeSelectionSet set;
    bool present = true;
};

class SelectionAdapterTest : public AdapterFixture {
protected:
    SelectionAdapterTest()
    {
        // Row 3 arrives marked selected.
        MakeSource({0, 1, 2, 3}, {10, 11, 12, 13});
        // EXPECT is used because a constructor cannot contain ASSERT, which returns from the
        // function on failure.
        EXPECT_EQ(Edit().SetValue(3, ZDataValue(3.0), ZDataValue(ZDataValue::SelectedFlag, 13.0)),
                  ZData::NoError);
        // Differs from the marks in the source on purpose: rows 1 and 2 arrive unmarked and row 3
        // marked, so the tests can tell the set's word from the upstream's.
        lookup.set.rows = {1, 2};
        location.scopeId = lookup.scope;
    }

    static bool Selected(const ZDataValue& v) { return (v.header & ZDataValue::SelectedFlag) != 0; }

    FakeLookup lookup;
    ZSelectionLocation location;
};

TEST_F(SelectionAdapterTest, ValuesAreMarkedAsTheSetSaysAndClearedWithoutASet)
{
    ZSelectionAdapter adapter(location);
    adapter.SetUpstreamAdapter(source.get());
    quint32 count = 4;
    QVector<ZDataValue> values;
    ASSERT_EQ(adapter.GetValues(0, count, values), ZData::NoError);
    // Row 3 arrives marked but is not in the set, so its mark has to be gone.
    EXPECT_EQ((std::vector<bool>{Selected(values[0]), Selected(values[1]), Selected(values[2]),
                                 Selected(values[3])}),
              (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(values[1].ToDouble(), 11.0);

    ZDataValue v;
    ASSERT_EQ(adapter.GetValue(2, v), ZData::NoError);
    EXPECT_TRUE(Selected(v));
    quint32 row = 0;
    ASSERT_EQ(adapter.GetValueAtIndependent(ZDataValue(1.0), row, v), ZData::NoError);
    EXPECT_TRUE(Selected(v));
    // The last value is asked for at the last row.
    lookup.set.asked.clear();
    ASSERT_EQ(adapter.GetLastValue(v), ZData::NoError);
    EXPECT_FALSE(Selected(v));
    // The braces make a list with the single element 3. The adapter has to work out the last row
    // itself, as GetLastValue hands out no row.
    EXPECT_EQ(lookup.set.asked, std::vector<quint32>{3});

    // The set removed: nothing is selected any more, not even what arrives marked.
    lookup.present = false;
    // All rows are chosen while the lookup finds no set, so any mark seen below would come from a
    // set that should be out of use.
    lookup.set.rows = {0, 1, 2, 3};
    ASSERT_EQ(adapter.GetValues(0, count, values), ZData::NoError);
    for (const ZDataValue& value : values)
        EXPECT_FALSE(Selected(value));
    ASSERT_EQ(adapter.GetValue(3, v), ZData::NoError);
    EXPECT_FALSE(Selected(v));
    // Other reads carry what the upstream gives.
    ZTextValue text;
    // The same row keeps its arriving mark in a text read, although the numeric read above has
    // just cleared it.
    ASSERT_EQ(adapter.GetValueText(3, text), ZData::NoError);
    EXPECT_NE(text.header & ZDataValue::SelectedFlag, 0u);

    ZAdapterToken token;
    adapter.GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, 1002);
    EXPECT_EQ(token.rank, 10);
    EXPECT_FALSE(token.firstParameter.isValid());
    // This adapter cannot be copied, so code that clones adapters has to expect null.
    EXPECT_EQ(adapter.Clone(), nullptr);
}

// A read that cannot get the adapter within its wait answers 11 and leaves its value alone.
TEST_F(SelectionAdapterTest, AReadHeldUpByAnotherAnswersUndefined)
{
    // The second argument is the wait for the adapter; with 0 a held-up read gives up at once and
    // the test does not stall.
    ZSelectionAdapter adapter(location, 0);
    adapter.SetUpstreamAdapter(source.get());
    TestSupport::ThreadGate gate;
    // Set before the worker starts, so the worker is sure to see it.
    lookup.set.gate = &gate;
    quint32 workerCode = 99;
    std::thread worker([&] {
        quint32 count = 4;
        QVector<ZDataValue> values;
        workerCode = adapter.GetValues(0, count, values);
    });
    // The worker must be stopped inside the marking before the next read, otherwise that read
    // could reach the adapter first and succeed.
    while (!gate.Waiting())
        std::this_thread::yield();

    // No row holds -1, so finding it afterwards proves that the failed read did not write.
    ZDataValue v(-1.0);
    EXPECT_EQ(adapter.GetValue(1, v), ZData::UndefinedResult);
    EXPECT_EQ(v.ToDouble(), -1.0);
    // Has to come before the join: the worker cannot finish while the gate is closed.
    gate.Open();
    worker.join();
    EXPECT_EQ(workerCode, ZData::NoError);
    // The same read succeeds once the worker is out, so the earlier answer was a passing state of
    // the adapter.
    EXPECT_EQ(adapter.GetValue(1, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 11.0);
}

} // namespace
