// Raw block transfer: Base64 text of 12-byte value records out of a data set and back in, with
// blocks whose text is shorter than they claim refused before anything changes.
#include "data/repository/data_set.h"

#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/event_recorder.h"

#include <QByteArray>
#include <QDomDocument>
#include <functional>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace DataSetTest;

using StorageTest::kProvisional;

// Base64 is plain ASCII, so each byte becomes one character and the texts can be compared as
// strings.
QString Latin1(const char* raw)
{
    return QString::fromLatin1(raw);
}

// Frees the array that GetRawBlock hands over through its last argument, also when an ASSERT
// leaves the test early. Use a new one for each call, since a second result would overwrite the
// first pointer, and do not copy it, since both copies would delete the same text.
struct OwnedText {
    char* text = nullptr;
    ~OwnedText() { delete[] text; }
};

class DataSetRawBlockTest : public DataSetFixture {};

TEST_F(DataSetRawBlockTest, BlocksOutAreBase64OfTheRecords)
{
    auto set = MakeSet({0.5, 1.5, 2.5}, {10, 11, 12});
    OwnedText dependentOnly, both;
    ASSERT_EQ(set->GetRawBlock(1, 2, 0, false, dependentOnly.text), ZData::NoError);
    ASSERT_NE(dependentOnly.text, nullptr);
    // Two records of 12 bytes make 24 bytes, and Base64 turns every 3 bytes into 4 characters: 32.
    // As 12 divides by 3, whole records never need padding.
    EXPECT_EQ(std::strlen(dependentOnly.text), 32u);
    EXPECT_EQ(QByteArray::fromBase64(dependentOnly.text), ValueRecords({11, 12}));

    ASSERT_EQ(set->GetRawBlock(1, 2, 0, true, both.text), ZData::NoError);
    EXPECT_EQ(std::strlen(both.text), 64u);
    // The independent records come first and the dependent ones after them, each side encoded by
    // itself. With no padding between them, the two texts also decode as one.
    EXPECT_EQ(Latin1(both.text), QString::fromLatin1(ValueRecords({1.5, 2.5}).toBase64() +
                                                     ValueRecords({11, 12}).toBase64()));
}

TEST_F(DataSetRawBlockTest, TrailingProvisionalRecordsFollowTheRequestedOnes)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage(),
                 NumberStorage(), nullptr);
    // Two kept values are followed by three provisional ones, so the set ends in a provisional
    // stretch at indexes 2 to 4.
    ASSERT_EQ(set.AppendValues(Values({0, 1, 2, 3, 4}),
                               {ZDataValue(1.0), ZDataValue(2.0), ZDataValue(kProvisional, 3.0),
                                ZDataValue(kProvisional, 4.0), ZDataValue(kProvisional, 5.0)}),
              ZData::NoError);
    OwnedText block;
    // Asks for records 0 and 1 plus one trailing provisional record. The extra one is taken from
    // the end of the set, so 5.0 follows and not 3.0, the next in line.
    ASSERT_EQ(set.GetRawBlock(0, 2, 1, false, block.text), ZData::NoError);
    EXPECT_EQ(QByteArray::fromBase64(block.text),
              ValueRecord(1, 1.0) + ValueRecord(1, 2.0) + ValueRecord(kProvisional | 1, 5.0));
}

TEST_F(DataSetRawBlockTest, BlocksOutThatCannotBeGiven)
{
    auto set = MakeSet({0, 1, 2}, {10, 11, 12});
    AddSegment(*set, {3, 4}, {13, 14});
    ZDataSet texts(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 2, NumberStorage({0}),
                   TextStorage({QStringLiteral("a")}), nullptr);
    struct Case {
        ZDataSet* set;
        quint32 first, count, code;
    };
    // The set holds 3 + 2 points. A count of 0 succeeds but hands out no text, index 5 is the
    // first past the end, and records 2 and 3 lie in different segments. A text column has no
    // number records to give.
    const Case cases[] = {{set.get(), 0, 0, ZData::NoError},
                          {set.get(), 5, 1, ZData::InvalidIndex},
                          {set.get(), 2, 2, ZData::InvalidOperation},
                          {&texts, 0, 1, ZData::InvalidIndex}};
    for (const Case& c : cases) {
        OwnedText block;
        EXPECT_EQ(c.set->GetRawBlock(c.first, c.count, 0, true, block.text), c.code) << c.first;
        EXPECT_EQ(block.text, nullptr);
    }
    // A count past the points held gives the points held.
    OwnedText tail;
    // Starting at 3, only records 3 and 4 remain, so the count of 100 is cut to 2.
    ASSERT_EQ(set->GetRawBlock(3, 100, 0, false, tail.text), ZData::NoError);
    EXPECT_EQ(QByteArray::fromBase64(tail.text), ValueRecords({13, 14}));
}

TEST_F(DataSetRawBlockTest, BlocksOutCarryOnlyTheRecordsBothColumnsHold)
{
    // As a damaged document can pair them: one independent record beside five dependent ones.
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage({0.5}),
                 NumberStorage({10, 11, 12, 13, 14}), nullptr);
    OwnedText both;
    ASSERT_EQ(set.GetRawBlock(0, 5, 0, true, both.text), ZData::NoError);
    // One record for each side, 16 characters apiece. The shorter column sets the count for both,
    // so the two halves stay equally long and a reader can split the text in the middle.
    ASSERT_EQ(std::strlen(both.text), 32u);
    EXPECT_EQ(QByteArray::fromBase64(both.text), ValueRecords({0.5, 10}));
    OwnedText past;
    // Index 2 exists among the dependent records but lies past the single independent one, so with
    // both sides asked for there is nothing to give.
    EXPECT_EQ(set.GetRawBlock(2, 1, 0, true, past.text), ZData::InvalidIndex);
    EXPECT_EQ(past.text, nullptr);
    // Without the independent side every dependent record can go.
    OwnedText dependentOnly;
    ASSERT_EQ(set.GetRawBlock(0, 5, 0, false, dependentOnly.text), ZData::NoError);
    EXPECT_EQ(QByteArray::fromBase64(dependentOnly.text), ValueRecords({10, 11, 12, 13, 14}));
}

TEST_F(DataSetRawBlockTest, BlocksInReplaceAppendAndPad)
{
    auto set = MakeSet({0, 1, 2}, {10, 11, 12});
    // Set up before the first block so that it records the change raised by each of the four
    // blocks checked below.
    ChangeRecorder changes(Read(*set).DataChanged);
    const QByteArray replace = ValueRecords({1.25}).toBase64() + ValueRecords({21}).toBase64();
    ASSERT_EQ(set->SetRawBlock(1, 1, true, replace.constData()), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{10, 21, 12}));
    EXPECT_EQ(Xs(*set), (Numbers{0, 1.25, 2}));

    const QByteArray append = ValueRecords({3, 4}).toBase64() + ValueRecords({13, 14}).toBase64();
    ASSERT_EQ(set->SetRawBlock(3, 2, true, append.constData()), ZData::NoError);
    const QByteArray padded = ValueRecords({7}).toBase64() + ValueRecords({17}).toBase64();
    // The set holds 5 points, so writing at 7 leaves a gap: indexes 5 and 6 are filled with empty
    // records in both columns. The change raised names only 7, not the filled gap.
    ASSERT_EQ(set->SetRawBlock(7, 1, true, padded.constData()), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{10, 21, 12, 13, 14, std::nullopt, std::nullopt, 17}));
    EXPECT_EQ(Xs(*set), (Numbers{0, 1.25, 2, 3, 4, std::nullopt, std::nullopt, 7}));
    // Overlapping the end: both columns grow.
    const QByteArray across = ValueRecords({7.5, 8}).toBase64() + ValueRecords({-1, 18}).toBase64();
    // Index 7 is overwritten and 8 is new. A block that starts on a held point is reported as
    // Modified over its whole range, even though it also adds a point.
    ASSERT_EQ(set->SetRawBlock(7, 2, true, across.constData()), ZData::NoError);
    EXPECT_EQ(set->GetCount(), 9u);

    // Fatal on a mismatch, because the loop below indexes the recorded changes. It also has to
    // come before the fifth block, which is not among the expected ones.
    ASSERT_EQ(changes.Count(), 4);
    const std::vector<std::tuple<int, int, int>> expected = {{1, 1, ZData::Modified},
                                                             {3, 4, ZData::Appended},
                                                             {7, 7, ZData::Appended},
                                                             {7, 8, ZData::Modified}};
    for (int k = 0; k < 4; ++k) {
        const auto& r = changes.Raises()[size_t(k)].args;
        EXPECT_EQ(std::make_tuple(r.first, r.last, r.kind), expected[size_t(k)]) << k;
        EXPECT_TRUE(r.collecting);
    }
    // A provisional record counts as a value, not as a kept one.
    const QByteArray live =
        ValueRecord(1, 9).toBase64() + ValueRecord(kProvisional | 1, 19).toBase64();
    // Only the dependent record carries the provisional bit. The count goes from 9 to 10 while the
    // committed count stays at 9, the two empty records from the gap included.
    ASSERT_EQ(set->SetRawBlock(9, 1, true, live.constData()), ZData::NoError);
    EXPECT_EQ(set->GetCount(), 10u);
    EXPECT_EQ(set->GetCommittedCount(), 9u);
}

TEST_F(DataSetRawBlockTest, ABlockRoundTripsBetweenSets)
{
    ZDataSet source(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage(),
                    NumberStorage(), nullptr);
    ASSERT_EQ(source.AppendValues(Values({0, 1, 2}), {ZDataValue(5.0), ZDataValue(6.0),
                                                      ZDataValue(kProvisional, 7.0)}),
              ZData::NoError);
    OwnedText block;
    // The provisional record lies inside the three requested ones, so no trailing records are
    // asked for. The text holds three records a side, 48 + 48 characters.
    ASSERT_EQ(source.GetRawBlock(0, 3, 0, true, block.text), ZData::NoError);
    auto target = MakeSet({}, {});
    ASSERT_EQ(target->SetRawBlock(0, 3, true, block.text), ZData::NoError);
    EXPECT_EQ(Ys(*target), (Numbers{5, 6, 7}));
    // Two of three: the provisional bit travels in the record's header, and the target counts by
    // it.
    EXPECT_EQ(target->GetCommittedCount(), 2u);
}

TEST_F(DataSetRawBlockTest, WithoutIndependentRecordsOnlyAGridCanFollow)
{
    ZDataSet grid(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(0, 0.5, 2),
                  NumberStorage({1, 2}), nullptr);
    const QByteArray more = ValueRecords({3, 4}).toBase64();
    // Index 1 is overwritten and index 2 is new. The grid can work out the missing independent
    // number itself, 0 + 0.5 * 2 = 1.0.
    ASSERT_EQ(grid.SetRawBlock(1, 2, false, more.constData()), ZData::NoError);
    EXPECT_EQ(Ys(grid), (Numbers{1, 3, 4}));
    EXPECT_EQ(Xs(grid), (Numbers{0, 0.5, 1.0}));

    auto stored = MakeSet({0, 1}, {1, 2});
    // The same block would need an independent number for index 2, and a stored column has none to
    // offer, so it is refused whole and index 1 keeps its value too.
    EXPECT_EQ(stored->SetRawBlock(1, 2, false, more.constData()), ZData::StorageBufferError);
    EXPECT_EQ(Ys(*stored), (Numbers{1, 2}));
    // Indexes 0 and 1 already have independent numbers, so dependent records alone are enough
    // here.
    ASSERT_EQ(stored->SetRawBlock(0, 2, false, more.constData()), ZData::NoError);
    EXPECT_EQ(Ys(*stored), (Numbers{3, 4}));
}

TEST_F(DataSetRawBlockTest, BlocksInThatSpanSegmentsAreRefused)
{
    auto set = MakeSet({0, 1}, {10, 11});
    AddSegment(*set, {2, 3}, {12, 13});
    const QByteArray block = ValueRecords({1, 2}).toBase64() + ValueRecords({21, 22}).toBase64();
    // Record 1 ends the first segment and record 2 begins the second. The text is complete for two
    // records a side, so the segment boundary is the only ground for refusing it.
    EXPECT_EQ(set->SetRawBlock(1, 2, true, block.constData()), ZData::InvalidOperation);
    EXPECT_EQ(Ys(*set), (Numbers{10, 11, 12, 13}));
}

TEST_F(DataSetRawBlockTest, BlocksShorterThanTheyClaimChangeNothing)
{
    const QByteArray good = ValueRecords({5, 6}).toBase64() + ValueRecords({15, 16}).toBase64();
    QByteArray padded = good;
    // The length stays at 64 characters, so a check of length alone would let this through; the
    // padding sign in the middle of the independent half is what makes the data fall short.
    padded[20] = '=';
    struct Case {
        const char* name;
        quint32 first;
        quint32 count;
        bool independent;
        QByteArray text;
        // Tells a null pointer from an empty text: constData() of an empty QByteArray still points
        // at a terminating zero, so null has to be passed explicitly.
        bool null;
    };
    // A block needs 16 characters per record and side. The full text has 64, enough for two
    // records on both sides; "appended and short" claims four and would need 128, and the gap case
    // needs 48 but has 32. The huge count would need about 34 billion characters a side, more than
    // 32 bits can hold.
    const std::vector<Case> cases = {
        {"no text", 1, 2, true, {}, true},
        {"empty text", 1, 2, true, QByteArray(""), false},
        {"one character short", 1, 2, true, good.left(good.size() - 1), false},
        {"dependent side missing", 1, 2, true, good.left(32), false},
        {"padding inside", 1, 2, true, padded, false},
        {"count far past the text", 1, 0x7FFFFFFF, true, good, false},
        {"appended and short", 3, 4, true, good, false},
        {"padded gap and short", 9, 3, false, ValueRecords({1, 2}).toBase64(), false},
    };
    for (const Case& c : cases) {
        auto set = MakeSet({0, 1, 2}, {10, 11, 12}, &m_owner);
        EXPECT_EQ(set->SetRawBlock(c.first, c.count, c.independent,
                                   c.null ? nullptr : c.text.constData()),
                  ZData::StorageBufferError)
            << c.name;
        // Both columns are compared in full, so a refusal that came after padding the gap or
        // writing one side would be noticed.
        EXPECT_EQ(Ys(*set), (Numbers{10, 11, 12})) << c.name;
        EXPECT_EQ(Xs(*set), (Numbers{0, 1, 2})) << c.name;
    }
}

TEST_F(DataSetRawBlockTest, ADocumentsProvisionalRecordStaysApartThroughEditsAndBlocksOut)
{
    // The two file names match the files written for each case below, and both storages state two
    // records, which is what each file holds.
    const QString xml = QStringLiteral(
        "<DataSet DataGroup=\"4095\" DataSetIndVarType=\"1\" DataSetReadOnly=\"FALSE\">"
        "<DataSegmentElement>"
        "<DependentStorageElement StorageType=\"0\" FileName=\"data/y.tmp\" "
        "DataCacheDataSize=\"2\"/>"
        "<IndependentStorageElement StorageType=\"0\" FileName=\"data/x.tmp\" "
        "DataCacheDataSize=\"2\"/>"
        "</DataSegmentElement></DataSet>");
    struct Case {
        const char* name;
        std::function<quint32(ZDataSet&)> edit;
        QByteArray recordsOut;
    };
    // Both edits leave the number 0 in the first record, but its header differs: overwriting marks
    // it as a value with 1, clearing leaves 0. The second record must come through untouched.
    const Case cases[] = {
        {"overwritten",
         [](ZDataSet& s) { return s.SetValueAt(0, ZDataValue(0.0), ZDataValue(0.0)); },
         ValueRecord(1, 0) + ValueRecord(1, 6)},
        {"cleared", [](ZDataSet& s) { return s.ClearValues(0, 0); },
         ValueRecord(0, 0) + ValueRecord(1, 6)},
    };
    for (const Case& c : cases) {
        // A saved set whose first dependent record still carries the provisional bit; the set
        // owns the files it loads and removes them when it goes.
        ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/y.tmp"),
                                 ValueRecord(kProvisional | 1, 5) + ValueRecord(1, 6)));
        ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/x.tmp"), ValueRecords({0.5, 1.5})));
        QDomDocument document;
        ASSERT_TRUE(document.setContent(xml));
        ZDataSet set(nullptr);
        set.Load(document.documentElement());
        ASSERT_EQ(set.GetCount(), 2u) << c.name;
        // The provisional record is the first one, not the last, so this count says how many
        // records are kept and not where the provisional ones begin.
        EXPECT_EQ(set.GetCommittedCount(), 1u) << c.name;
        ASSERT_EQ(c.edit(set), ZData::NoError) << c.name;
        // Once the record holds a kept value, nothing is left to count as provisional.
        ASSERT_EQ(set.GetCount(), 2u) << c.name;
        ASSERT_EQ(set.GetCommittedCount(), 2u) << c.name;
        OwnedText block;
        // Four trailing provisional records are asked for on purpose. After the edit none are
        // left, so exactly the two requested records may come out; a provisional count left over
        // from loading would add another one at the end.
        ASSERT_EQ(set.GetRawBlock(0, 2, 4, false, block.text), ZData::NoError) << c.name;
        EXPECT_EQ(QByteArray::fromBase64(block.text), c.recordsOut) << c.name;
    }
}

} // namespace
