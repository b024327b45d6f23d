// The per-index attribute words of computed storages: exclusion and inclusion merges with the
// runs they report, provisional runs, index shifts and the saved form.
#include "data/repository/attribute_exception_list.h"

#include "foundation/data_value.h"
#include "tests/data/repository/storage_fixture.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

constexpr quint32 kNoBits = ZAttributeExceptionList::None;
constexpr quint32 kExcludedBit = ZAttributeExceptionList::ExcludedBit;
constexpr quint32 kProvisionalBit = ZAttributeExceptionList::ProvisionalBit;
constexpr quint32 kSelectedBit = 0x10000;

using ExceptionRecords = std::vector<std::pair<quint32, quint32>>; // index, word

ExceptionRecords ExceptionRecordsOf(const ZAttributeExceptionList& list)
{
    ExceptionRecords records;
    for (const AttributeExceptionRecord& r : list.Records())
        records.emplace_back(r.index, r.attributes);
    return records;
}

ZAttributeExceptionList ListWith(std::initializer_list<std::pair<quint32, quint32>> records)
{
    ZAttributeExceptionList list;
    for (const auto& r : records)
        list.SetRange(r.first, r.first, r.second);
    return list;
}

ZAttributeExceptionList Excluded(std::initializer_list<quint32> indexes)
{
    ZAttributeExceptionList list;
    for (quint32 i : indexes)
        list.SetRange(i, i, kExcludedBit);
    return list;
}

using Changes = QVector<ZExclusionRecoveryRecord>;

ZExclusionRecoveryRecord Change(qint32 action, quint32 first, quint32 last)
{
    return ZExclusionRecoveryRecord{action, first, last};
}

} // namespace

TEST(AttributeExceptionList, EmptyListChangesNothing)
{
    ZAttributeExceptionList list;
    ZDataValue value(0x1, 2.0);
    list.ApplyTo(4, value);
    EXPECT_EQ(value.header, ZDataValue::KindReal);
    QVector<ZDataValue> values(3, ZDataValue(1.0));
    list.ApplyTo(0, values);
    for (const ZDataValue& v : values)
        EXPECT_EQ(v.header, ZDataValue::KindReal);
    EXPECT_FALSE(list.AnyExcluded(0, 10));
    EXPECT_TRUE(list.AnyIncluded(0, 10));
    quint32 first = 0;
    quint32 last = 0;
    list.TakeProvisionalRun(first, last);
    EXPECT_EQ(first, kNoBits);
    EXPECT_EQ(last, kNoBits);
    EXPECT_EQ(list.FirstIndex(), kNoBits);
    EXPECT_EQ(list.LastIndex(), kNoBits);
    EXPECT_EQ(list.ProvisionalCount(), 0);
}

TEST(AttributeExceptionList, ExcludeReportsOnlyRunsThatChanged)
{
    struct Case {
        std::initializer_list<quint32> before;
        quint32 first;
        quint32 last;
        std::vector<ZExclusionRecoveryRecord> changes;
    };
    const Case cases[] = {
        {{5}, 3, 7, {Change(1, 3, 4), Change(1, 6, 7)}},
        {{}, 2, 4, {Change(1, 2, 4)}},
        {{3, 4, 5}, 3, 5, {}},
        {{2, 6}, 2, 6, {Change(1, 3, 5)}},
        {{}, 5, 5, {Change(1, 5, 5)}},
    };
    for (const Case& c : cases) {
        ZAttributeExceptionList list = Excluded(c.before);
        Changes changes;
        list.ExcludeRange(c.first, c.last, changes);
        EXPECT_EQ(std::vector<ZExclusionRecoveryRecord>(changes.begin(), changes.end()), c.changes)
            << c.first << ".." << c.last;
        EXPECT_TRUE(list.AnyExcluded(c.first, c.last));
        EXPECT_FALSE(list.AnyIncluded(c.first, c.last));
        EXPECT_EQ(list.FirstIndex(),
                  std::min(c.first, c.before.size() ? *c.before.begin() : kNoBits));
    }
}

TEST(AttributeExceptionList, ExcludeKeepsOtherBitsAndAppendsToTheCallersRecords)
{
    ZAttributeExceptionList list = ListWith({{4, kSelectedBit | kProvisionalBit}});
    Changes changes{Change(2, 90, 91)};
    list.ExcludeRange(3, 5, changes);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0], Change(2, 90, 91));
    EXPECT_EQ(changes[1], Change(1, 3, 5));
    EXPECT_EQ(ExceptionRecordsOf(list),
              (ExceptionRecords{{3, kExcludedBit}, {4, kSelectedBit | kProvisionalBit | kExcludedBit}, {5, kExcludedBit}}));
    EXPECT_EQ(list.ProvisionalCount(), 1);
}

TEST(AttributeExceptionList, ExcludeIgnoresRangesWithoutEnd)
{
    ZAttributeExceptionList list;
    Changes changes;
    list.ExcludeRange(3, kNoBits, changes);
    list.ExcludeRange(7, 6, changes);
    list.ExcludeRange(kNoBits, kNoBits, changes);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(list.IsEmpty());
}

TEST(AttributeExceptionList, IncludeReportsRunsAndDropsEmptyRecords)
{
    ZAttributeExceptionList list = Excluded({3, 4, 6});
    list.SetRange(9, 9, kExcludedBit | kSelectedBit);
    Changes changes;
    list.IncludeRange(3, 6, changes);
    EXPECT_EQ(changes, (Changes{Change(2, 3, 4), Change(2, 6, 6)}));
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{9, kExcludedBit | kSelectedBit}}));
    EXPECT_EQ(list.FirstIndex(), 9u);
    EXPECT_EQ(list.LastIndex(), 9u);

    changes.clear();
    list.IncludeRange(0, 20, changes);
    EXPECT_EQ(changes, (Changes{Change(2, 9, 9)}));
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{9, kSelectedBit}}));
}

TEST(AttributeExceptionList, IncludeSplitsRunsAtRecordsThatWereNotExcluded)
{
    ZAttributeExceptionList list = ListWith({{1, kExcludedBit}, {2, kSelectedBit}, {3, kExcludedBit}});
    Changes changes;
    list.IncludeRange(0, 5, changes);
    EXPECT_EQ(changes, (Changes{Change(2, 1, 1), Change(2, 3, 3)}));
    changes.clear();
    list.IncludeRange(0, kNoBits, changes);
    list.IncludeRange(5, 4, changes);
    EXPECT_TRUE(changes.isEmpty());
}

TEST(AttributeExceptionList, AnyIncludedLooksForAnIndexWithoutExclusion)
{
    struct Case {
        quint32 from;
        quint32 to;
        bool included;
    };
    const Case cases[] = {{4, 7, true}, {3, 6, true}, {3, 7, false}};
    for (const Case& c : cases) {
        ZAttributeExceptionList list;
        list.SetRange(c.from, c.to, kExcludedBit);
        EXPECT_EQ(list.AnyIncluded(3, 7), c.included) << c.from << ".." << c.to;
    }
    ZAttributeExceptionList list = Excluded({3});
    EXPECT_FALSE(list.AnyIncluded(3, kNoBits));
    EXPECT_FALSE(list.AnyIncluded(4, 3));
    EXPECT_FALSE(list.AnyExcluded(4, 9));
    EXPECT_FALSE(list.AnyExcluded(0, 2));
    EXPECT_FALSE(list.AnyExcluded(3, kNoBits));
    EXPECT_TRUE(list.AnyExcluded(0, 3));
}

TEST(AttributeExceptionList, SetFromValueStoresOnlyTheBitsAboveTheKind)
{
    ZAttributeExceptionList list;
    ZDataValue value(kSelectedBit, 1.0);
    value.header |= 0x7F; // kind byte noise never reaches the list
    list.SetFromValue(4, value);
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{4, kSelectedBit}}));

    ZDataValue plain(3.0);
    list.SetFromValue(4, plain);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.FirstIndex(), kNoBits);

    list.SetRange(2, 2, 0xFFFFFFFFu); // a word from elsewhere may hold low bits
    ZDataValue applied(5.0);
    list.ApplyTo(2, applied);
    EXPECT_EQ(applied.header, 0xFFFFFF00u | ZDataValue::KindReal);
}

TEST(AttributeExceptionList, SetRangeGivesEveryIndexExactlyTheWord)
{
    ZAttributeExceptionList list;
    list.SetRange(5, 5, kSelectedBit);
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{5, kSelectedBit}}));

    list.SetRange(10, 13, kProvisionalBit);
    EXPECT_EQ(list.Records().size(), 5u);
    EXPECT_EQ(list.ProvisionalCount(), 4);

    list.SetRange(4, 11, kExcludedBit);
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{4, kExcludedBit},
                                        {5, kExcludedBit},
                                        {6, kExcludedBit},
                                        {7, kExcludedBit},
                                        {8, kExcludedBit},
                                        {9, kExcludedBit},
                                        {10, kExcludedBit},
                                        {11, kExcludedBit},
                                        {12, kProvisionalBit},
                                        {13, kProvisionalBit}}));
    EXPECT_EQ(list.ProvisionalCount(), 2);

    list.SetRange(0, 12, 0);
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{13, kProvisionalBit}}));
    EXPECT_EQ(list.ProvisionalCount(), 1);
    list.SetRange(9, 8, kSelectedBit);
    EXPECT_EQ(list.Records().size(), 1u);
}

TEST(AttributeExceptionList, ProvisionalCountFollowsEveryWord)
{
    ZAttributeExceptionList list;
    list.SetFromValue(3, ZDataValue(kProvisionalBit, 1.0));
    list.SetFromValue(4, ZDataValue(kProvisionalBit | kSelectedBit, 1.0));
    EXPECT_EQ(list.ProvisionalCount(), 2);
    list.SetFromValue(3, ZDataValue(kSelectedBit, 1.0));
    EXPECT_EQ(list.ProvisionalCount(), 1);
    list.SetFromValue(4, ZDataValue(1.0));
    EXPECT_EQ(list.ProvisionalCount(), 0);
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{3, kSelectedBit}}));
}

TEST(AttributeExceptionList, TakeProvisionalRunCommitsTheFirstRunOnly)
{
    ZAttributeExceptionList list = ListWith({{2, kSelectedBit},
                                             {5, kProvisionalBit},
                                             {6, kProvisionalBit | kExcludedBit},
                                             {7, kSelectedBit},
                                             {9, kProvisionalBit}});
    quint32 first = 0;
    quint32 last = 0;
    list.TakeProvisionalRun(first, last);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 6u);
    EXPECT_EQ(ExceptionRecordsOf(list),
              (ExceptionRecords{{2, kSelectedBit}, {6, kExcludedBit}, {7, kSelectedBit}, {9, kProvisionalBit}}));
    EXPECT_EQ(list.ProvisionalCount(), 1);

    list.TakeProvisionalRun(first, last);
    EXPECT_EQ(first, 9u);
    EXPECT_EQ(last, 9u);
    EXPECT_EQ(list.ProvisionalCount(), 0);
    EXPECT_EQ(list.LastIndex(), 7u);
}

TEST(AttributeExceptionList, RemovingAndShiftingMoveLaterRecords)
{
    ZAttributeExceptionList list = ListWith({{1, kSelectedBit}, {3, kProvisionalBit}, {9, kExcludedBit}});
    list.RemoveRange(2, 4);
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{1, kSelectedBit}, {6, kExcludedBit}}));
    EXPECT_EQ(list.ProvisionalCount(), 0);
    EXPECT_EQ(list.LastIndex(), 6u);

    list.ShiftFrom(2, 1);
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{1, kSelectedBit}, {7, kExcludedBit}}));
    list.ShiftFrom(0, 1);
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{2, kSelectedBit}, {8, kExcludedBit}}));
    EXPECT_EQ(list.FirstIndex(), 2u);

    list.RemoveRange(9, 12); // past the last record
    EXPECT_EQ(list.Records().size(), 2u);
}

TEST(AttributeExceptionList, ApplyToVectorOrsBitsIntoTheCoveredElements)
{
    ZAttributeExceptionList list = ListWith({{1, kSelectedBit}, {4, kExcludedBit}, {8, kProvisionalBit}});
    QVector<ZDataValue> values(4, ZDataValue(1.0)); // indexes 3..6
    list.ApplyTo(3, values);
    EXPECT_EQ(values[0].header, ZDataValue::KindReal);
    EXPECT_EQ(values[1].header, kExcludedBit | ZDataValue::KindReal);
    EXPECT_EQ(values[2].header, ZDataValue::KindReal);
    EXPECT_EQ(values[3].header, ZDataValue::KindReal);
}

TEST(AttributeExceptionList, SavedRecordsReadBackTheSame)
{
    ZAttributeExceptionList list =
        ListWith({{7, kProvisionalBit}, {2, kExcludedBit | kSelectedBit}, {4000000000u, kSelectedBit}});
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("AttributeExceptionList"));
    document.appendChild(element);
    list.Save(element);
    const QDomNodeList children = element.childNodes();
    const std::pair<const char*, const char*> expected[] = {
        {"2", "196608"}, {"7", "1024"}, {"4000000000", "65536"}};
    ASSERT_EQ(children.count(), 3);
    for (int i = 0; i < 3; ++i) {
        const QDomElement child = children.at(i).toElement();
        EXPECT_EQ(child.tagName(), QStringLiteral("AttributeExceptionRecord"));
        EXPECT_EQ(child.attributes().count(), 2);
        EXPECT_EQ(child.attribute(QStringLiteral("AttributeExceptionIndex")),
                  QString::fromLatin1(expected[i].first));
        EXPECT_EQ(child.attribute(QStringLiteral("AttributeExceptionAttributes")),
                  QString::fromLatin1(expected[i].second));
    }

    ZAttributeExceptionList loaded = ListWith({{1, kSelectedBit}});
    loaded.Load(element);
    EXPECT_EQ(ExceptionRecordsOf(loaded), ExceptionRecordsOf(list));
    EXPECT_EQ(loaded.FirstIndex(), 2u);
    EXPECT_EQ(loaded.LastIndex(), 4000000000u);
    EXPECT_EQ(loaded.ProvisionalCount(), 1);

    QDomDocument empty;
    QDomElement none = empty.createElement(QStringLiteral("AttributeExceptionList"));
    ZAttributeExceptionList().Save(none);
    EXPECT_FALSE(none.hasChildNodes());
}

TEST(AttributeExceptionList, LoadSortsAndReadsUnreadableNumbersAsZero)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(
        QStringLiteral("<L><Other/>"
                       "<AttributeExceptionRecord AttributeExceptionIndex=\"9\" "
                       "AttributeExceptionAttributes=\"1024\"/>"
                       "<AttributeExceptionRecord AttributeExceptionIndex=\"3\" "
                       "AttributeExceptionAttributes=\"x\"/>"
                       "<AttributeExceptionRecord AttributeExceptionAttributes=\"65536\"/>"
                       "<AttributeExceptionRecord AttributeExceptionIndex=\"9\" "
                       "AttributeExceptionAttributes=\"131072\"/>"
                       "</L>")));
    ZAttributeExceptionList list;
    list.Load(document.documentElement());
    // The document's zero word is kept as it stands; a repeated index keeps its first record.
    EXPECT_EQ(ExceptionRecordsOf(list), (ExceptionRecords{{0, kSelectedBit}, {3, 0}, {9, kProvisionalBit}}));
    EXPECT_EQ(list.FirstIndex(), 0u);
    EXPECT_EQ(list.LastIndex(), 9u);
    EXPECT_EQ(list.ProvisionalCount(), 1);
}
