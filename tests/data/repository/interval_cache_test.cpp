// The interval cache: values computed from start and interval, grid searches, the live
// extension, head and tail cuts, attributes through the exception list, the saved form and the
// conversion into a numeric cache.
#include "data/repository/interval_cache.h"

#include "data/repository/data_cache.h"
#include "foundation/text_value.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using StorageTest::kNone;
using StorageTest::kProvisional;
using StorageTest::kExcluded;
using StorageTest::kSelected;

// Builds the cache that most tests start from. The first append sets the start; the numbers of the
// later ones, 1000 apart, lie far off any grid used here, so a cache that stored what it was given
// would fail at once. The check is an EXPECT because ASSERT macros return without a value and
// cannot stand in a function that returns one.
ZIntervalCache Grid(double interval, double start, quint32 count)
{
    ZIntervalCache cache(interval);
    for (quint32 i = 0; i < count; ++i)
        EXPECT_EQ(cache.AppendValue(ZDataValue(start + 1000.0 * i)), ZData::NoError);
    return cache;
}

constexpr auto CachedNumbers = &StorageTest::ValuesOneByOne;

// Returns the whole header word, attribute flags and kind together. Callers therefore compare with
// a flag or'ed with KindReal, and a plain value must equal KindReal with no other bit set.
quint32 HeaderAt(const IDataStorage& storage, quint32 index)
{
    ZDataValue v;
    EXPECT_EQ(storage.GetValue(index, v), ZData::NoError);
    return v.header;
}

} // namespace

// Grid(0.1, 0.0, 5) appended 3000 for index 3, yet the value read is start plus 3 times 0.1. That
// product is not exactly 0.3 in binary, hence the comparison with EXPECT_DOUBLE_EQ, which allows a
// few units in the last place.
TEST(IntervalCache, ValuesFollowStartAndIntervalWhateverWasAppended)
{
    ZIntervalCache cache = Grid(0.1, 0.0, 5);
    EXPECT_EQ(cache.GetCount(), 5u);
    ZDataValue v;
    ASSERT_EQ(cache.GetValue(3, v), ZData::NoError);
    EXPECT_DOUBLE_EQ(v.ToDouble(), 0.3);
    EXPECT_EQ(v.header, ZDataValue::KindReal);
    // v still holds 0.3 from the read before, so the empty result shows that a refused read clears
    // its output.
    EXPECT_EQ(cache.GetValue(5, v), ZData::InvalidIndex);
    EXPECT_TRUE(v.IsEmpty());

    // The count goes in as the number wanted and comes back as the number delivered: 10 from index
    // 2 of 5 values gives 3, the indexes 2, 3 and 4.
    quint32 n = 10;
    QVector<ZDataValue> values;
    ASSERT_EQ(cache.GetValues(2, n, values), ZData::NoError);
    EXPECT_EQ(n, 3u);
    ASSERT_EQ(values.size(), 3);
    EXPECT_DOUBLE_EQ(values[2].ToDouble(), 0.4);
    EXPECT_EQ(cache.GetValues(5, n, values), ZData::InvalidIndex);
    EXPECT_TRUE(cache.IsMonotonic());
    EXPECT_EQ(cache.GetInterval(), 0.1);
    EXPECT_EQ(cache.GetSignificantDigits(), 1);
}

// Runs each number through five searches on the grid 0.0 to 0.4. FindIndex takes a direction (true
// for the grid value at or after x, false for at or before) and a last flag that limits the answer
// to values the cache really holds.
TEST(IntervalCache, GridSearches)
{
    const ZIntervalCache cache = Grid(0.1, 0.0, 5);
    struct Case {
        double x;
        quint32 find;
        quint32 unchecked;
        quint32 after;
        quint32 before;
    };
    // 0.35 lies between indexes 3 and 4, so the exact searches fail while after and before give 4
    // and 3. 0.6 is on the grid but past the five values held: FindValue refuses it, while the
    // unchecked search answers 6. A number below the start has no index in any search, not even as
    // the next value after it.
    const Case cases[] = {
        {0.3, 3, 3, 3, 3},     {0.35, kNone, kNone, 4, 3},         {0.0, 0, 0, 0, 0},
        {0.6, kNone, 6, 6, 6}, {-0.5, kNone, kNone, kNone, kNone},
    };
    for (const Case& c : cases) {
        const ZDataValue x(c.x);
        EXPECT_EQ(cache.FindValue(x), c.find) << c.x;
        EXPECT_EQ(cache.FindValueUnchecked(x), c.unchecked) << c.x;
        EXPECT_EQ(cache.FindIndex(x, true, false), c.after) << c.x;
        EXPECT_EQ(cache.FindIndex(x, false, false), c.before) << c.x;
        // With the limit on, an index of 5 or more turns into kNone: 0.6 gave 6 above and gives
        // nothing here. The missing index kNone must come out as kNone too.
        EXPECT_EQ(cache.FindIndex(x, true, true), c.after < 5 ? c.after : kNone) << c.x;
    }
}

TEST(IntervalCache, FindExactAnswersWhereAGridValueIsOrWouldGo)
{
    const ZIntervalCache cache = Grid(0.1, 0.0, 5);
    struct Case {
        double x;
        quint32 index;
        bool exists;
    };
    // A number beyond either end gets the place where it would be added: -0.1 gives 0, and 0.7
    // gives 5, the count, not 7, its position on the endless grid.
    const Case cases[] = {{0.2, 2, true}, {-0.1, 0, false}, {0.7, 5, false}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that forgets to write the flag
        // fails.
        bool exists = !c.exists;
        EXPECT_EQ(cache.FindExact(ZDataValue(c.x), exists), c.index) << c.x;
        EXPECT_EQ(exists, c.exists) << c.x;
    }
    bool exists = true;
    // 0.25 falls between two grid values, so there is no index at which it could stand. This
    // differs from a number off the end, which gets an index and a false flag.
    EXPECT_EQ(cache.FindExact(ZDataValue(0.25), exists), kNone);
    EXPECT_TRUE(exists); // left as it was
    ZIntervalCache empty(0.1);
    EXPECT_EQ(empty.FindExact(ZDataValue(0.2), exists), 0u);
    EXPECT_FALSE(exists);
}

TEST(IntervalCache, ExtendingFollowsTheLatestValue)
{
    // With no start yet, the grid is laid from 0: 1.0 / 0.25 is 4, so the last index is 4 and the
    // count 5. All five values are new and therefore provisional.
    ZIntervalCache cache(0.25);
    ASSERT_EQ(cache.SetLastValue(ZDataValue(1.0), true), ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 5u);
    EXPECT_EQ(cache.GetStart().ToDouble(), 0.0);
    EXPECT_EQ(cache.GetCommittedCount(), 0u);
    EXPECT_EQ(HeaderAt(cache, 4), kProvisional | ZDataValue::KindReal);

    quint32 first = 0;
    quint32 last = 0;
    // The two outputs give the first and last index of the run that was committed, both inclusive.
    cache.CommitPending(first, last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 4u);
    EXPECT_EQ(cache.GetCommittedCount(), 5u);

    // 1.6 / 0.25 is 6.4, which rounds to index 6 and so to 7 values. Indexes 5 and 6 are
    // provisional, while the five committed before stay so.
    ASSERT_EQ(cache.SetLastValue(ZDataValue(1.6), true), ZData::NoError); // rounds to 1.5
    EXPECT_EQ(cache.GetCount(), 7u);
    EXPECT_EQ(cache.GetCommittedCount(), 5u);
    // An earlier number shortens the cache: 0.5 is index 2, leaving 3 values. The committed count
    // falls from 5 to 3 with it, since it can't exceed the values left.
    ASSERT_EQ(cache.SetLastValue(ZDataValue(0.5), false), ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 3u);
    EXPECT_EQ(cache.GetCommittedCount(), 3u); // the provisional values beyond the end are gone

    // The start is 2.0, and a last value before the start would need a negative index. The call is
    // refused and the count left alone.
    ZIntervalCache late = Grid(0.5, 2.0, 1);
    EXPECT_EQ(late.SetLastValue(ZDataValue(1.0), true), ZData::InvalidValue);
    EXPECT_EQ(late.GetCount(), 1u);
    ZIntervalCache unset; // no interval before loading
    EXPECT_EQ(unset.SetLastValue(ZDataValue(1.0), false), ZData::InvalidValue);
}

TEST(IntervalCache, DiscardingThePreviewPointCutsTheTail)
{
    ZIntervalCache cache = Grid(1.0, 0.0, 3);
    // Adds index 3 as a provisional value behind three committed ones; this is the tail that the
    // discard takes away.
    ASSERT_EQ(cache.SetLastValue(ZDataValue(3.0), true), ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 4u);
    quint32 first = 0;
    quint32 last = 0;
    EXPECT_EQ(cache.DiscardPending(first, last), ZData::NoError);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 3u);
    EXPECT_EQ(cache.GetCount(), 3u);
    // Nothing provisional is left, so a second discard is told apart from a successful one by its
    // result.
    EXPECT_EQ(cache.DiscardPending(first, last), ZData::InvalidIndex);

    // Only the flag of this write counts, as the number 0.0 is not stored. It makes index 1
    // provisional with the committed index 2 behind it, and cutting there would leave a hole that
    // start and interval cannot express.
    cache.SetValue(1, ZDataValue(kProvisional, 0.0));
    EXPECT_EQ(cache.DiscardPending(first, last), ZData::InvalidOperation); // an inner run
    EXPECT_EQ(cache.GetCount(), 3u);
}

// The remaining values must still be one evenly spaced run. A head cut moves the start, a tail cut
// lowers the count, and an inner cut is refused with the values unchanged.
TEST(IntervalCache, OnlyAHeadOrATailCanBeDeleted)
{
    struct Case {
        quint32 first;
        quint32 last;
        quint32 result;
        std::vector<double> left;
    };
    // A last index beyond the end is cut back, so 3..9 removes indexes 3 and 4. A first index
    // beyond the end or a reversed range is an error, which differs from the result for an inner
    // range.
    const Case cases[] = {
        {0, 1, ZData::NoError, {2.0, 3.0, 4.0}},
        {1, 2, ZData::InvalidOperation, {0.0, 1.0, 2.0, 3.0, 4.0}},
        {3, 9, ZData::NoError, {0.0, 1.0, 2.0}},
        {0, 9, ZData::NoError, {}},
        {2, 1, ZData::InvalidIndex, {0.0, 1.0, 2.0, 3.0, 4.0}},
        {5, 6, ZData::InvalidIndex, {0.0, 1.0, 2.0, 3.0, 4.0}},
    };
    for (const Case& c : cases) {
        ZIntervalCache cache = Grid(1.0, 0.0, 5);
        EXPECT_EQ(cache.DeleteRange(c.first, c.last), c.result) << c.first << ".." << c.last;
        EXPECT_EQ(CachedNumbers(cache), c.left) << c.first << ".." << c.last;
    }
    // Deleting everything also drops the start, so no old position is left behind in an empty
    // cache.
    ZIntervalCache cache = Grid(1.0, 0.0, 5);
    ASSERT_EQ(cache.DeleteRange(0, 9), ZData::NoError);
    EXPECT_TRUE(cache.GetStart().IsEmpty());
}

// Unlike DeleteRange, DeleteAt accepts an inner index. Attributes are kept by index and move down
// with the deletion, while the numbers are recomputed from the grid.
TEST(IntervalCache, DeletingOneValueKeepsTheAttributesInPlace)
{
    ZIntervalCache cache = Grid(1.0, 0.0, 5);
    cache.SetValue(1, ZDataValue(kSelected, 0.0));
    cache.SetValue(3, ZDataValue(kExcluded, 0.0));
    // Cutting the head moves the start to 1.0, and the flags move from indexes 1 and 3 to 0 and 2,
    // so they stay with the numbers 1.0 and 3.0.
    ASSERT_EQ(cache.DeleteAt(0), ZData::NoError);
    EXPECT_EQ(CachedNumbers(cache), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(HeaderAt(cache, 0), kSelected | ZDataValue::KindReal);
    // The numbers lose 4.0 rather than 2.0, but the exception list does lose index 1. The excluded
    // flag goes from index 2 to 1 and now stands on 2.0, where it stood on 3.0 before.
    ASSERT_EQ(cache.DeleteAt(1), ZData::NoError); // an inner value: the grid loses its end
    EXPECT_EQ(CachedNumbers(cache), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(HeaderAt(cache, 1), kExcluded | ZDataValue::KindReal);
    EXPECT_EQ(cache.DeleteAt(3), ZData::InvalidIndex);
}

TEST(IntervalCache, AttributesOfWrittenValuesGoToTheExceptionList)
{
    // Only the first number, 5.0, has an effect here. The 123.0 and the zeros are dropped and just
    // their flags are kept, so the values read 5, 6, 7, 8.
    ZIntervalCache cache(1.0);
    cache.AppendValue(ZDataValue(5.0));
    cache.AppendValue(ZDataValue(kExcluded, 123.0));
    cache.AppendValues({ZDataValue(0.0), ZDataValue(kSelected, 0.0)});
    EXPECT_EQ(CachedNumbers(cache), (std::vector<double>{5.0, 6.0, 7.0, 8.0}));
    EXPECT_EQ(HeaderAt(cache, 1), kExcluded | ZDataValue::KindReal);
    EXPECT_EQ(HeaderAt(cache, 3), kSelected | ZDataValue::KindReal);
    EXPECT_TRUE(cache.HasExcluded());

    // An insert at index 0 takes the new number as the start, so the whole grid shifts to 10.0.
    // The flags behind it move up by one: the excluded one goes from index 1 to 2.
    ASSERT_EQ(cache.InsertValue(0, ZDataValue(10.0)), ZData::NoError);
    EXPECT_EQ(CachedNumbers(cache), (std::vector<double>{10.0, 11.0, 12.0, 13.0, 14.0}));
    EXPECT_EQ(HeaderAt(cache, 2), kExcluded | ZDataValue::KindReal);
    // The cache holds 5 values, so writing at index 7 extends it to 8; indexes 5 and 6 come from
    // the grid without any write.
    ASSERT_EQ(cache.InsertValue(7, ZDataValue(kSelected, 0.0)), ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 8u);
    EXPECT_EQ(HeaderAt(cache, 7), kSelected | ZDataValue::KindReal);

    // Covers indexes 6 to 8, one past the old end, so the count becomes 9. Index 7 was selected,
    // and the plain value written over it must clear that flag.
    ASSERT_EQ(cache.SetValues(6, {ZDataValue(kExcluded, 0.0), ZDataValue(0.0), ZDataValue(0.0)}),
              ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 9u);
    EXPECT_EQ(HeaderAt(cache, 6), kExcluded | ZDataValue::KindReal);
    EXPECT_EQ(HeaderAt(cache, 7), ZDataValue::KindReal);
}

// A change record holds a kind (1 for excluded, 2 for included) and the first and last index of a
// run whose state really changed.
TEST(IntervalCache, ExclusionReportsTheRunsThatChanged)
{
    ZIntervalCache cache = Grid(1.0, 0.0, 6);
    QVector<ZExclusionRecoveryRecord> changes;
    ASSERT_EQ(cache.ExcludeRange(2, 2, changes), ZData::NoError);
    // The range is cut to the 6 values held. Indexes 2 and 3 are already excluded, so they split
    // the report into 0..1 and 4..5. The records are appended after the one from the first call,
    // which is why the list is cleared before the next step.
    ASSERT_EQ(cache.ExcludeRange(0, 100, changes), ZData::NoError);
    EXPECT_EQ(changes, (QVector<ZExclusionRecoveryRecord>{{1, 2, 3}, {1, 0, 1}, {1, 4, 5}}));
    changes.clear();
    ASSERT_EQ(cache.IncludeRange(3, 2, changes), ZData::NoError);
    EXPECT_EQ(changes, (QVector<ZExclusionRecoveryRecord>{{2, 3, 4}}));
    // Both a first index equal to the count and a length of zero are answered with InvalidIndex.
    EXPECT_EQ(cache.ExcludeRange(6, 1, changes), ZData::InvalidIndex);
    EXPECT_EQ(cache.IncludeRange(0, 0, changes), ZData::InvalidIndex);
    // ExcludeRange and IncludeRange take a first index and a length, but these two queries take a
    // first and a last index. With 0, 1, 2 and 5 excluded, the pair 3, 4 means just those two;
    // read as a length it would reach index 5 and give true.
    EXPECT_TRUE(cache.AnyExcluded(0, 2));
    EXPECT_FALSE(cache.AnyExcluded(3, 4));
    EXPECT_TRUE(cache.AnyIncluded(2, 3));
    EXPECT_FALSE(cache.AnyIncluded(0, 2));
}

TEST(IntervalCache, AppendDoublesTakesTheFirstNumberAndTheAttributeWord)
{
    ZIntervalCache cache(0.5);
    const double numbers[] = {2.0, 99.0, 99.0};
    // The first number becomes the start and both 99.0 are ignored, giving 2.0, 2.5, 3.0. The
    // attribute word applies to the whole block, so nothing counts as committed.
    ASSERT_EQ(cache.AppendDoubles(numbers, numbers + 3, 3, 1, kProvisional | 0x1), ZData::NoError);
    EXPECT_EQ(CachedNumbers(cache), (std::vector<double>{2.0, 2.5, 3.0}));
    EXPECT_EQ(cache.GetCommittedCount(), 0u);
    EXPECT_EQ(HeaderAt(cache, 2), kProvisional | ZDataValue::KindReal);
    ZIntervalCache empty(0.5);
    // Begin and end are the same pointer, so there is no number to take a start from, although two
    // values are asked for.
    EXPECT_EQ(empty.AppendDoubles(numbers, numbers, 2, 1, 0), ZData::InvalidValue);
}

// Setting the offset of a filled cache replaces its start and so moves every value by the same
// amount.
TEST(IntervalCache, TheOffsetIsTheStart)
{
    ZIntervalCache cache(1.0);
    cache.SetOffset(10.0);
    EXPECT_EQ(cache.GetOffset(), 0.0); // nothing to move while empty
    cache.AppendValue(ZDataValue(1.0));
    cache.AppendValue(ZDataValue(1.0));
    cache.SetOffset(10.0);
    EXPECT_EQ(cache.GetOffset(), 10.0);
    EXPECT_EQ(CachedNumbers(cache), (std::vector<double>{10.0, 11.0}));
    // Writing index 0 replaces the start together with its kind. With an imaginary start there is
    // no real offset to report, so it reads as 0, and the values after it come out as NaN.
    ZDataValue imaginary(3.0);
    imaginary.header = ZDataValue::KindImaginary;
    cache.SetValue(0, imaginary);
    EXPECT_EQ(cache.GetOffset(), 0.0);
    EXPECT_TRUE(std::isnan(CachedNumbers(cache)[1]));
}

TEST(IntervalCache, SavedFormReadsBack)
{
    ZIntervalCache cache = Grid(0.25, 1.5, 4);
    cache.SetTolerance(1e-6);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("IndependentStorageElement"));
    document.appendChild(element);
    cache.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("CacheDataCount")), QStringLiteral("4"));
    EXPECT_EQ(element.attribute(QStringLiteral("IntervalCacheStartValue")), QStringLiteral("1.5"));
    EXPECT_EQ(element.attribute(QStringLiteral("IntervalCacheInterval")), QStringLiteral("0.25"));
    EXPECT_EQ(element.attribute(QStringLiteral("CacheNumSigDigits")), QStringLiteral("2"));
    EXPECT_EQ(element.attribute(QStringLiteral("CacheEpsilon")), QStringLiteral("1e-06"));
    // With no attribute to keep, the list element is left out altogether rather than written
    // empty.
    EXPECT_TRUE(element.firstChildElement(QStringLiteral("AttributeExceptionList")).isNull());

    QVector<ZExclusionRecoveryRecord> changes;
    cache.ExcludeRange(1, 2, changes);
    QDomElement withList = document.createElement(QStringLiteral("IndependentStorageElement"));
    cache.Save(withList);
    const QDomElement list = withList.firstChildElement(QStringLiteral("AttributeExceptionList"));
    ASSERT_FALSE(list.isNull());
    // One record is written per flagged index, not per run: excluding 1..2 gives two.
    EXPECT_EQ(list.elementsByTagName(QStringLiteral("AttributeExceptionRecord")).count(), 2);

    // The cache is built without an interval, so the interval checked below can only come from the
    // saved element.
    ZIntervalCache loaded;
    loaded.Load(withList);
    EXPECT_EQ(CachedNumbers(loaded), CachedNumbers(cache));
    EXPECT_EQ(loaded.GetTolerance(), 1e-6);
    EXPECT_EQ(loaded.GetInterval(), 0.25);
    EXPECT_EQ(loaded.GetSignificantDigits(), 2);
    EXPECT_EQ(HeaderAt(loaded, 2), kExcluded | ZDataValue::KindReal);
    EXPECT_EQ(HeaderAt(loaded, 3), ZDataValue::KindReal);

    // This element was saved before the exclusion, so it has no exception list. Without a saved
    // tolerance, loading falls back to 1e-9.
    element.removeAttribute(QStringLiteral("CacheEpsilon"));
    ZIntervalCache withoutTolerance;
    withoutTolerance.Load(element);
    EXPECT_EQ(withoutTolerance.GetTolerance(), 1e-9);
    EXPECT_FALSE(withoutTolerance.HasExcluded());
}

TEST(IntervalCache, ASavedCountBeyondWhatAValueFileHoldsIsRefused)
{
    // 178956970 is the largest count accepted, and one more is refused. The two larger counts also
    // fit an unsigned 32-bit number, so it takes the limit to stop them, not a failed conversion
    // of the text.
    const struct {
        const char* count;
        quint32 loaded;
    } cases[] = {{"178956970", 178956970u}, {"178956971", 0}, {"3000000000", 0}, {"4294967294", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("IndependentStorageElement"));
        element.setAttribute(QStringLiteral("CacheDataCount"), QString::fromLatin1(c.count));
        element.setAttribute(QStringLiteral("IntervalCacheInterval"), QStringLiteral("0.5"));
        element.setAttribute(QStringLiteral("IntervalCacheStartValue"), QStringLiteral("0"));
        TestSupport::LogCapture log;
        ZIntervalCache cache;
        cache.Load(element);
        EXPECT_EQ(cache.GetCount(), c.loaded);
        // A refusal leaves an empty cache and exactly one log line; an accepted count logs
        // nothing.
        EXPECT_EQ(log.Texts().size(), c.loaded == 0 ? 1 : 0);
    }
}

// A start or a step that is no finite number, or one whose last value lies past the largest
// number, gives values that are no numbers (said in the log), never infinities; repeated and
// falling values are kept as saved.
TEST(IntervalCache, AGridOfNumbersThatAreNotFiniteHoldsNoValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The grid is judged as a whole by its last value. From 1e308 in steps of -1e308, index 3
    // would be -2e308, past the range of a double, so even index 0 holds no value. In steps of
    // -5e307 it ends at -5e307 and all four values stand.
    const struct {
        const char* start;
        const char* interval;
        std::vector<double> values; // NaN for no value
        const char* logged;
    } cases[] = {
        {"inf", "1", {nan, nan, nan, nan}, "Refused IntervalCacheStartValue=\"inf\""},
        {"-inf", "1", {nan, nan, nan, nan}, "Refused IntervalCacheStartValue=\"-inf\""},
        {"nan", "1", {nan, nan, nan, nan}, "Refused IntervalCacheStartValue=\"nan\""},
        {"0", "inf", {nan, nan, nan, nan}, "Refused IntervalCacheInterval=\"inf\""},
        {"0", "nan", {nan, nan, nan, nan}, "Refused IntervalCacheInterval=\"nan\""},
        {"1e308", "-1e308", {nan, nan, nan, nan}, "run past the largest number"},
        {"-1e308", "1e308", {nan, nan, nan, nan}, "run past the largest number"},
        {"1e308", "-5e307", {1e308, 5e307, 0, -5e307}, nullptr},
        {"2", "0", {2, 2, 2, 2}, nullptr},
        {"2", "-1", {2, 1, 0, -1}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " in steps of " + c.interval);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("IndependentStorageElement"));
        element.setAttribute(QStringLiteral("CacheDataCount"), QStringLiteral("4"));
        element.setAttribute(QStringLiteral("IntervalCacheStartValue"), QLatin1String(c.start));
        element.setAttribute(QStringLiteral("IntervalCacheInterval"), QLatin1String(c.interval));
        TestSupport::LogCapture log;
        ZIntervalCache cache;
        cache.Load(element);
        // The count is kept even when no value is valid, so the reads below succeed and return
        // values that are not valid.
        ASSERT_EQ(cache.GetCount(), 4u);
        for (quint32 i = 0; i < 4; ++i) {
            ZDataValue value;
            ASSERT_EQ(cache.GetValue(i, value), ZData::NoError);
            if (std::isnan(c.values[i])) {
                EXPECT_FALSE(value.IsValid()) << i << ": " << value.ToDouble();
            } else {
                EXPECT_TRUE(value.IsValid()) << i;
                // The tolerance scales with the expected number, as the cases run from 1 to 1e308.
                // Where 0 is expected it is 0 too, so the value has to be exact.
                EXPECT_NEAR(value.ToDouble(), c.values[i], 1e-12 * std::abs(c.values[i])) << i;
            }
        }
        if (c.logged)
            EXPECT_TRUE(log.HasFragment(QLatin1String(c.logged)));
        else
            EXPECT_TRUE(log.Texts().isEmpty());
        // Nothing is found among values that are no numbers, and a search ends.
        EXPECT_EQ(cache.FindValue(ZDataValue(std::numeric_limits<double>::infinity())), kNone);
    }
}

TEST(IntervalCache, BlockReadsHandOutBoundedBlocks)
{
    ZIntervalCache cache(0.5);
    ASSERT_EQ(cache.AppendValue(ZDataValue(0.0)), ZData::NoError);
    // More values than a signed 32-bit number can count. They are computed when read, so the test
    // can set this count without writing them.
    cache.SetCount(3000000000u);
    QVector<ZDataValue> values;
    quint32 n = 3000000000u;
    // A single read stops at kBlockReadLimit however much is asked for and left, and n tells the
    // caller how far it got. Reading a longer range therefore takes a loop that goes by the n
    // returned.
    ASSERT_EQ(cache.GetValues(0, n, values), ZData::NoError);
    EXPECT_EQ(n, kBlockReadLimit);
    ASSERT_EQ(values.size(), int(kBlockReadLimit));
    EXPECT_EQ(values.back().ToDouble(), 0.5 * (kBlockReadLimit - 1));
    n = 3000000000u;
    // First index plus wanted count is 5999999990, which would wrap in 32 bits. The answer must be
    // the 10 values left, ending at index 2999999999.
    ASSERT_EQ(cache.GetValues(2999999990u, n, values), ZData::NoError);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(values.back().ToDouble(), 0.5 * 2999999999.0);
}

TEST(IntervalCache, CloneAndResetKeepWhatTheySay)
{
    ZIntervalCache cache = Grid(0.5, 1.0, 3);
    cache.SetValue(2, ZDataValue(kSelected, 0.0));
    // The copy is read through the IDataStorage interface, which shows that numbers, flags and
    // tolerance come through without knowing the concrete type.
    std::unique_ptr<IDataStorage> copy = cache.Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetStorageType(), 1);
    EXPECT_EQ(CachedNumbers(*copy), CachedNumbers(cache));
    EXPECT_EQ(HeaderAt(*copy, 2), kSelected | ZDataValue::KindReal);
    EXPECT_EQ(copy->GetTolerance(), 1e-9);

    // Reset takes the new interval and drops both count and start. The next append sets a start
    // again, so two appends of 1.0 give 1.0 and 3.0.
    cache.Reset(2.0);
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(cache.GetInterval(), 2.0);
    EXPECT_EQ(cache.GetSignificantDigits(), 1);
    EXPECT_TRUE(cache.GetStart().IsEmpty());
    cache.AppendValue(ZDataValue(1.0));
    cache.AppendValue(ZDataValue(1.0));
    EXPECT_EQ(CachedNumbers(cache), (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(HeaderAt(cache, 1), ZDataValue::KindReal);
}

TEST(IntervalCache, ValuesShowAsTextsButTextsCannotBeWritten)
{
    // Needed before any text is made, since the expected texts are written with a decimal point.
    StorageTest::UseEnglishNumbers();
    ZIntervalCache cache = Grid(0.5, 1.0, 3);
    cache.SetValue(1, ZDataValue(kSelected, 0.0));
    ZTextValue text;
    ASSERT_EQ(cache.GetText(1, text), ZData::NoError);
    EXPECT_EQ(text.text, QStringLiteral("1.50000000"));
    // The text takes over the attribute flag of its value, but its kind is text instead of real.
    EXPECT_EQ(text.header, kSelected | ZDataValue::KindText);
    quint32 n = 5;
    QVector<ZTextValue> texts;
    ASSERT_EQ(cache.GetTexts(1, n, texts), ZData::NoError);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(texts[1].text, QStringLiteral("2.00000000"));
    EXPECT_EQ(cache.GetText(3, text), ZData::InvalidIndex);

    // The text 1 names a number the grid does hold, at index 0. The writes are refused and the
    // searches find nothing all the same, because this cache has no texts of its own.
    const ZTextValue one(QStringLiteral("1"));
    EXPECT_EQ(cache.AppendText(one), ZData::InvalidOperation);
    EXPECT_EQ(cache.AppendTexts({one}), ZData::InvalidOperation);
    EXPECT_EQ(cache.InsertText(0, one), ZData::InvalidOperation);
    EXPECT_EQ(cache.InsertTexts(0, {one}), ZData::InvalidOperation);
    EXPECT_EQ(cache.SetText(0, one), ZData::InvalidOperation);
    EXPECT_EQ(cache.FindText(one), kNone);
    EXPECT_EQ(cache.FindTextUnchecked(one), kNone);
    EXPECT_EQ(cache.GetCount(), 3u);
}

TEST(IntervalCache, OperationsOfOtherKindsAreRefused)
{
    ZIntervalCache cache = Grid(1.0, 0.0, 2);
    ZDataValue out;
    // A block of values cannot be inserted, although InsertValue accepts a single one.
    EXPECT_EQ(cache.InsertValues(0, {ZDataValue(1.0)}), ZData::InvalidOperation);
    EXPECT_EQ(cache.Evaluate(ZDataValue(1.0), out), ZData::InvalidOperation);
    EXPECT_EQ(cache.GetCount(), 2u);
    EXPECT_TRUE(cache.IsComputed() && cache.IsEvenlySpaced() && cache.SupportsOffset());
    EXPECT_FALSE(cache.IsTextStorage());
}

// Only the tests that convert into a ZDataCache use this fixture; the others run as plain tests.
class IntervalToDataCacheTest : public StorageTest::WorkingFolderTest {};

TEST_F(IntervalToDataCacheTest, ConversionKeepsValuesAndTheirAttributes)
{
    ZIntervalCache cache = Grid(0.5, 1.0, 5);
    QVector<ZExclusionRecoveryRecord> changes;
    // Sets up one value of each sort: index 2 excluded, and 3.5 as a provisional sixth value,
    // since (3.5 - 1.0) / 0.5 is index 5. The converted cache must then show 5 committed values
    // out of 6.
    cache.ExcludeRange(2, 1, changes);
    cache.SetLastValue(ZDataValue(3.5), true);
    cache.SetTolerance(1e-4);

    std::unique_ptr<ZDataCache> converted = cache.ToDataCache();
    ASSERT_TRUE(converted);
    EXPECT_EQ(CachedNumbers(*converted), CachedNumbers(cache));
    EXPECT_EQ(converted->GetCount(), 6u);
    EXPECT_EQ(converted->GetCommittedCount(), 5u);
    EXPECT_EQ(converted->GetTolerance(), 1e-4);
    for (quint32 i = 0; i < 6; ++i) {
        const quint32 expected = i == 2 ? kExcluded : i == 5 ? kProvisional : 0;
        EXPECT_EQ(HeaderAt(*converted, i), expected | ZDataValue::KindReal) << i;
    }
    // The result is a working cache that takes further values, not a fixed copy.
    EXPECT_EQ(converted->AppendValue(ZDataValue(4.0)), ZData::NoError);

    // An empty cache converts to an empty one and not to null, which keeps null free to mean
    // failure, as in the next test.
    ZIntervalCache empty(1.0);
    std::unique_ptr<ZDataCache> none = empty.ToDataCache();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetCount(), 0u);
}

// When the numbers cannot be written out, the caller gets a null pointer and no partly filled
// cache, so the result has to be checked before use.
TEST_F(IntervalToDataCacheTest, AConversionThatGetsNoRoomGivesNothing)
{
    StorageTest::ScopedFileCap cap(1 << 20);
    ZIntervalCache cache(1.0);
    cache.AppendValue(ZDataValue(0.0));
    // Sets a count far above the cap of 1048576 without storing anything, so the shortage shows up
    // in the conversion and not here.
    cache.SetCount(100000000);
    EXPECT_EQ(cache.ToDataCache(), nullptr);
}
