// The numeric value cache: its value file byte for byte, offsets, provisional values, order and
// searches, edits, saving and re-opening (also of damaged or hostile documents), growth that
// the system refuses, the records it hands out and the flags the factory gives it.
#include "data/repository/data_cache.h"

#include "data/repository/interval_cache.h"
#include "data/repository/storage_factory.h"
#include "data/repository/string_cache.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"
#include "platform/file_mapping.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

using StorageTest::ScopedFileCap;
using StorageTest::ValueRecord;

using StorageTest::kExcluded;
using StorageTest::kNone;
using StorageTest::kProvisional;
using StorageTest::kSelected;

// The flag constructor adds the real kind itself, so Provisional(-2.0) carries the header 0x401:
// the provisional bit 0x400 together with the kind bit 1. The tests that compare stored bytes rely
// on that.
ZDataValue Provisional(double x)
{
    return ZDataValue(kProvisional, x);
}

// nullopt stands for an empty value.
using Numbers = std::vector<std::optional<double>>;

// Appends through AppendValue, so the order state and both counts move as in ordinary recording. A
// failing ASSERT_EQ returns only from this helper, which it may do because the helper returns
// void; the calling test runs on with fewer values than it asked for.
void Fill(ZDataCache& cache, const Numbers& numbers)
{
    for (const auto& n : numbers)
        ASSERT_EQ(cache.AppendValue(n ? ZDataValue(*n) : ZDataValue()), ZData::NoError);
}

// Reads value by value through GetValue, so the numbers include the storage's offset. Flags are
// dropped: a provisional or excluded value looks like any other here, and tests that care about
// them check the counts or the header as well.
Numbers ReadCache(const ZDataCache& cache)
{
    Numbers numbers;
    for (quint32 i = 0; i < cache.GetCount(); ++i) {
        ZDataValue v;
        // EXPECT_EQ rather than ASSERT_EQ, because a fatal assertion needs a function that returns
        // void.
        EXPECT_EQ(cache.GetValue(i, v), ZData::NoError);
        numbers.push_back(v.IsEmpty() ? std::nullopt : std::optional<double>(v.ToDouble()));
    }
    return numbers;
}

// The caller supplies the document, so the returned element still has a living owner after this
// call and can be given to Load later, even when the storage that wrote it is gone.
QDomElement Saved(const IDataStorage& storage, QDomDocument& document)
{
    QDomElement element = document.createElement(QStringLiteral("DependentStorageElement"));
    document.appendChild(element);
    storage.Save(element);
    return element;
}

// XML that does not parse records a failure and gives back a null element, since a helper that
// returns a value cannot stop the test itself.
QDomElement Element(QDomDocument& document, const QString& xml)
{
    EXPECT_TRUE(document.setContent(xml));
    return document.documentElement();
}

// Adds nothing to the fixture; it gives these tests a suite name of their own, while the working
// folder, the path helpers and m_temp come from the base.
class DataCacheTest : public StorageTest::WorkingFolderTest {};

} // namespace

// A storage has no file, and so no name, until it first needs room. Both ways of needing it are
// tried: an explicit Reserve and a first append without one. Each ends in a file of 12000 bytes,
// which is 1000 records of 12 bytes.
TEST_F(DataCacheTest, FirstGrowthCreatesANumberedFileInTheDataFolder)
{
    ZDataCache first(false);
    ZDataCache second(false);
    EXPECT_TRUE(first.GetFileName().isEmpty());
    ASSERT_TRUE(first.Reserve(10));
    ASSERT_EQ(second.AppendValue(ZDataValue(1.0)), ZData::NoError);

    const QRegularExpression pattern(QStringLiteral("^data/Z_([0-9a-f]{8})_([0-9]+)\\.tmp$"));
    const auto a = pattern.match(first.GetFileName());
    const auto b = pattern.match(second.GetFileName());
    ASSERT_TRUE(a.hasMatch()) << first.GetFileName().toStdString();
    ASSERT_TRUE(b.hasMatch()) << second.GetFileName().toStdString();
    // The hexadecimal part of the name is the low 32 bits of the storage object's address, padded
    // to eight digits; the decimal part is a counter that the storages share, hence the step of
    // one between the two names.
    EXPECT_EQ(a.captured(1).toUInt(nullptr, 16),
              quint32(reinterpret_cast<quintptr>(&first) & 0xFFFFFFFFu));
    EXPECT_EQ(b.captured(2).toUInt(), a.captured(2).toUInt() + 1);

    // Canonical paths are compared so that a link on the way to the temporary folder makes no
    // difference. They are empty for a file that does not exist, so it is the size checks below
    // that prove the files are there.
    EXPECT_EQ(QFileInfo(first.GetAbsolutePath()).canonicalFilePath(),
              QFileInfo(AbsolutePath(first.GetFileName())).canonicalFilePath());
    EXPECT_EQ(QFileInfo(AbsolutePath(first.GetFileName())).size(), 12000);
    EXPECT_EQ(QFileInfo(AbsolutePath(second.GetFileName())).size(), 12000);
}

// If the first storage was given counter 7, the files 8, 9 and 10 and a link numbered 11 are
// already taken when the second storage asks for a name, so it must arrive at 12 and leave the
// other four as they were.
TEST_F(DataCacheTest, AGeneratedNamePassesOverFilesAlreadyInTheDataFolder)
{
    ZDataCache first(false);
    ASSERT_TRUE(first.Reserve(10));
    const QRegularExpression pattern(QStringLiteral("^data/Z_[0-9a-f]{8}_([0-9]+)\\.tmp$"));
    const auto match = pattern.match(first.GetFileName());
    ASSERT_TRUE(match.hasMatch()) << first.GetFileName().toStdString();
    const quint32 counter = match.captured(1).toUInt();

    // Files a document brought, under the names the next storage would be given.
    ZDataCache second(false);
    // The address is part of the name, so the names to occupy can only be worked out once the
    // second storage exists. It has made no file yet, because that waits for the first append.
    const quint32 address = quint32(reinterpret_cast<quintptr>(&second) & 0xFFFFFFFFu);
    QStringList brought;
    for (quint32 next = counter + 1; next <= counter + 3; ++next) {
        brought << QStringLiteral("data/Z_%1_%2.tmp")
                       .arg(address, 8, 16, QLatin1Char('0'))
                       .arg(next);
        QFile file(AbsolutePath(brought.back()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("recorded values");
    }
    // This link points at nothing, so a check that follows links would report the name as free.
    // Creating a file under that name would then make data/nowhere through the link, which the
    // last expectation rules out.
    ASSERT_TRUE(QFile::link(AbsolutePath(QStringLiteral("data/nowhere")),
                            AbsolutePath(QStringLiteral("data/Z_%1_%2.tmp")
                                             .arg(address, 8, 16, QLatin1Char('0'))
                                             .arg(counter + 4))));

    ASSERT_EQ(second.AppendValue(ZDataValue(1.0)), ZData::NoError);
    EXPECT_FALSE(brought.contains(second.GetFileName())) << second.GetFileName().toStdString();
    EXPECT_EQ(pattern.match(second.GetFileName()).captured(1).toUInt(), counter + 5);
    for (const QString& name : brought) {
        QFile file(AbsolutePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("recorded values")) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(AbsolutePath(QStringLiteral("data/nowhere"))));
}

// A request for 10 records is raised to 1000, and one for 60 million is lowered to 50 million,
// which is 600000000 bytes. GetCapacity answers the highest index that fits rather than a number
// of records, hence 999 and 49999999.
TEST_F(DataCacheTest, ReservationsAreClampedToTheirBounds)
{
    ZDataCache small(false);
    ASSERT_TRUE(small.Reserve(10));
    EXPECT_EQ(small.GetCapacity(), 999);
    ZDataCache large(false);
    ASSERT_TRUE(large.Reserve(60000000));
    EXPECT_EQ(QFileInfo(AbsolutePath(large.GetFileName())).size(), 600000000);
    EXPECT_EQ(large.GetCapacity(), 49999999);
}

// The figures count for the whole process, so each row compares them with a reading taken just
// before. The bounds come from file sizes rounded up to pages of 4096 bytes: 12000 becomes 12288,
// 8000 becomes 8192 and 600000000 becomes 600002560. Small files may hold twice that, the large
// one 256 MiB on top.
TEST_F(DataCacheTest, ValueFilesHoldAddressSpaceInProportionToWhatTheyHold)
{
    // A document of a thousand small value files holds little more than their pages, not a
    // share of the address space each whatever it holds: it must open in a process limited to
    // a few gigabytes. A large reservation holds room up to a bound.
    const struct {
        const char* what;
        int kind;
        quint32 reserve;
        int storages;
        qint64 fileBytes;
        qint64 mostHeld; // per storage
    } cases[] = {
        {"numbers", ZStorageFactory::kNumbers, 10, 600, 12000, 2 * 12288},
        {"texts", ZStorageFactory::kTexts, 1000, 400, 8000, 2 * 8192},
        {"a large reservation", ZStorageFactory::kNumbers, 60000000, 1, 600000000,
         600002560 + (qint64(256) << 20)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const Platform::FileMappingFigures before = Platform::GetFileMappingFigures();
        // The storages are kept alive together, because a storage that went at once would give its
        // mapping back and the sums would never build up. For the numbers row that is 600 mappings
        // of 12000 bytes, which may hold at most 600 times 24576 bytes.
        std::vector<std::unique_ptr<IDataStorage>> storages;
        for (int i = 0; i < row.storages; ++i)
            storages.push_back(
                ZStorageFactory::CreateValueCache(row.kind, row.reserve, 1e-9, false, true));
        const Platform::FileMappingFigures held = Platform::GetFileMappingFigures();
        EXPECT_EQ(held.mappings - before.mappings, row.storages);
        EXPECT_EQ(held.mappedBytes - before.mappedBytes, row.storages * row.fileBytes);
        EXPECT_LE(held.heldBytes - before.heldBytes, row.storages * row.mostHeld);
        // Destroying the storages must give back the room held beyond the files as well as the
        // mapped pages; otherwise the address space would run out over many documents opened in
        // turn.
        storages.clear();
        EXPECT_EQ(Platform::GetFileMappingFigures().heldBytes, before.heldBytes);
    }
}

// A record is a 4-byte header followed by the 8-byte number, so three values fill 36 bytes. The
// headers show the flags beside the kind: 0x20001 is excluded and real, 0x401 provisional and
// real, and an empty value is stored as header 0 with the number 0.
TEST_F(DataCacheTest, TheFileHoldsHeaderAndNumberOfEachValueAndNothingElse)
{
    ZDataCache cache(true);
    ASSERT_EQ(cache.AppendValue(ZDataValue(kExcluded, 1.5)), ZData::NoError);
    ASSERT_EQ(cache.AppendValue(Provisional(-2.0)), ZData::NoError);
    ASSERT_EQ(cache.AppendValue(ZDataValue()), ZData::NoError);
    const QByteArray expected =
        ValueRecord(0x20001, 1.5) + ValueRecord(0x401, -2.0) + ValueRecord(0, 0.0);
    // The file is longer than its values because room is reserved ahead, so only the first 36
    // bytes are compared. WritePosition stands just after the last record, which makes its
    // distance from MappedStart the length of the data.
    EXPECT_EQ(ReadFile(cache.GetFileName()).left(36), expected);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(cache.MappedStart()),
                         int(cache.WritePosition() - cache.MappedStart())),
              expected);
}

// Stored 1 and 2 read as 6 and 7 under an offset of 5, and searches take their target in the
// shifted numbers: 7 is found at index 1, while the stored 2 is not found. The file keeps the
// plain numbers and the saved element carries the offset, so applying it to the records too would
// shift the values twice after a reload.
TEST_F(DataCacheTest, TheOffsetAppliesOnReadNotInTheFile)
{
    ZDataCache cache(false);
    Fill(cache, {1.0, 2.0});
    cache.SetOffset(5.0);
    ZDataValue v;
    ASSERT_EQ(cache.GetValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 6.0);
    // The count is passed in as the number wanted and comes back as the number read: 5 are asked
    // for and 2 exist.
    quint32 n = 5;
    QVector<ZDataValue> values;
    ASSERT_EQ(cache.GetValues(0, n, values), ZData::NoError);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[1].ToDouble(), 7.0);
    EXPECT_EQ(cache.FindValue(ZDataValue(7.0)), 1u);
    EXPECT_EQ(cache.FindValue(ZDataValue(2.0)), kNone);
    EXPECT_EQ(cache.FindIndex(ZDataValue(6.5), true, true), 1u);

    QDomDocument document;
    const QDomElement element = Saved(cache, document);
    EXPECT_EQ(element.attribute(QStringLiteral("DataOffsetValue")), QStringLiteral("5"));
    EXPECT_EQ(ReadFile(cache.GetFileName()).left(12), ValueRecord(1, 1.0));
}

// A refused read also empties what the caller passed in, so an old value cannot be mistaken for a
// result. That is why the value starts as 3.0 and the vector with four entries. A read that starts
// inside but runs past the end succeeds with what there is: 10 wanted from index 1 of 3 gives 2.
TEST_F(DataCacheTest, ReadsOutsideTheValuesAnswerInvalidIndex)
{
    ZDataCache cache(false);
    ZDataValue v(3.0);
    EXPECT_EQ(cache.GetValue(0, v), ZData::InvalidIndex);
    EXPECT_TRUE(v.IsEmpty());
    Fill(cache, {1.0, 2.0, 3.0});
    EXPECT_EQ(cache.GetValue(2, v), ZData::NoError);
    EXPECT_EQ(cache.GetValue(3, v), ZData::InvalidIndex);
    quint32 n = 10;
    QVector<ZDataValue> values(4);
    EXPECT_EQ(cache.GetValues(3, n, values), ZData::InvalidIndex);
    EXPECT_TRUE(values.isEmpty());
    // Set again because the count is an output as well, and the refused read may have changed it.
    n = 10;
    EXPECT_EQ(cache.GetValues(1, n, values), ZData::NoError);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(values.size(), 2);
}

// A provisional value counts in GetCount at once but in GetCommittedCount only after
// CommitPending, which clears its bit and reports the first and last index concerned. With nothing
// left to commit both indices come back as kNone, so callers must check for that before using them
// as a range.
TEST_F(DataCacheTest, ProvisionalValuesCountOnlyOnceCommitted)
{
    ZDataCache cache(false);
    Fill(cache, {1.0, 2.0});
    ASSERT_EQ(cache.AppendValue(Provisional(3.0)), ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 3u);
    EXPECT_EQ(cache.GetCommittedCount(), 2u);

    quint32 first = 0;
    quint32 last = 0;
    cache.CommitPending(first, last);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(cache.GetCommittedCount(), 3u);
    // The third record starts at byte 24. Its header is now 1 instead of 0x401, so the commit
    // changes the stored record and not merely a counter.
    EXPECT_EQ(ReadFile(cache.GetFileName()).mid(24, 12), ValueRecord(1, 3.0));

    cache.CommitPending(first, last);
    EXPECT_EQ(first, kNone);
    EXPECT_EQ(last, kNone);
}

// Each call removes one run of neighbouring provisional values, the first it finds, and reports
// the indices the run had before it went. From 1, 2p, 3p, 4, 5p the first call drops indices 1 to
// 2, the second drops the 5 that has moved down to index 2, and the third finds nothing and still
// answers NoError.
TEST_F(DataCacheTest, DiscardingRemovesTheFirstProvisionalRun)
{
    ZDataCache cache(false);
    Fill(cache, {1.0});
    cache.AppendValue(Provisional(2.0));
    cache.AppendValue(Provisional(3.0));
    Fill(cache, {4.0});
    cache.AppendValue(Provisional(5.0));
    EXPECT_EQ(cache.GetCommittedCount(), 2u);

    quint32 first = 0;
    quint32 last = 0;
    EXPECT_EQ(cache.DiscardPending(first, last), ZData::NoError);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 4.0, 5.0}));
    // Only provisional values went, so the committed count stays at 2 although the storage has
    // become shorter.
    EXPECT_EQ(cache.GetCommittedCount(), 2u);

    EXPECT_EQ(cache.DiscardPending(first, last), ZData::NoError);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(cache.DiscardPending(first, last), ZData::NoError);
    EXPECT_EQ(first, kNone);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 4.0}));
}

// FindIndex needs strictly rising values without gaps and answers kNone otherwise. Its first flag
// chooses the side: the first index at or after the target, or the last one at or before it. For
// 2.5 in 1, 2, 3 these are 2 and 1; for 2.0, which is present, both are 1.
TEST_F(DataCacheTest, SearchesBisectRisingValuesOnly)
{
    struct Case {
        Numbers values;
        double target;
        quint32 after;
        quint32 before;
    };
    const Case cases[] = {
        {{1.0, 3.0, 3.0}, 2.5, kNone, kNone}, // equal neighbours: unordered
        {{3.0, 2.0, 1.0}, 2.5, kNone, kNone}, // falling
        {{1.0, std::nullopt, 3.0}, 2.0, kNone, kNone},
        {{1.0, 2.0, 3.0}, 2.5, 2, 1},
        {{1.0, 2.0, 3.0}, 2.0, 1, 1},
        {{1.0, 2.0, 3.0}, 0.5, 0, kNone},
        {{1.0, 2.0, 3.0}, 3.5, 3, 2},
        {{5.0}, 7.0, 1, 0},
        {{}, 1.0, kNone, kNone},
    };
    for (const Case& c : cases) {
        ZDataCache cache(true);
        Fill(cache, c.values);
        EXPECT_EQ(cache.FindIndex(ZDataValue(c.target), true, false), c.after) << c.target;
        EXPECT_EQ(cache.FindIndex(ZDataValue(c.target), false, false), c.before) << c.target;
        // Without the second flag a target beyond the last value gives the count, one past the
        // end: 3.5 in 1, 2, 3 gives 3. With the flag set that becomes kNone, so the answer can be
        // used as an index.
        const quint32 bounded = c.after >= cache.GetCount() ? kNone : c.after;
        EXPECT_EQ(cache.FindIndex(ZDataValue(c.target), true, true), bounded) << c.target;
    }
}

// For rising values the answer is a usable position either way: 2.0 is at index 1, and 2.5 would
// go in at index 2, before the 3. An empty storage answers 0, the place of a first value.
TEST_F(DataCacheTest, FindExactAnswersWhereAValueIsOrWouldGo)
{
    ZDataCache rising(false);
    Fill(rising, {1.0, 2.0, 3.0});
    bool exists = false;
    EXPECT_EQ(rising.FindExact(ZDataValue(2.0), exists), 1u);
    EXPECT_TRUE(exists);
    EXPECT_EQ(rising.FindExact(ZDataValue(2.5), exists), 2u);
    EXPECT_FALSE(exists);

    ZDataCache empty(false);
    exists = true;
    EXPECT_EQ(empty.FindExact(ZDataValue(2.0), exists), 0u);
    EXPECT_FALSE(exists);

    ZDataCache unordered(false);
    Fill(unordered, {1.0, 3.0, 3.0});
    // Set to true beforehand to show that an unordered storage does not write the flag at all. A
    // caller must therefore look at the returned index before the flag, which may still hold what
    // an earlier call left in it.
    exists = true;
    EXPECT_EQ(unordered.FindExact(ZDataValue(3.0), exists), kNone);
    EXPECT_TRUE(exists); // left as it was
}

// The two short cases are the ones to remember: an empty storage is not monotonic, while a single
// value is. Falling values do not count either, so this answers whether the values rise, not
// whether they have some order.
TEST_F(DataCacheTest, MonotonicMeansEveryValueRisesByMoreThanTheTolerance)
{
    struct Case {
        Numbers values;
        bool rising;
    };
    const Case cases[] = {
        {{}, false},
        {{5.0}, true},
        {{1.0, 2.0, 3.0}, true},
        {{1.0, 3.0, 3.0}, false},
        {{3.0, 2.0, 1.0}, false},
        {{1.0, 1.0 + 1e-17, 2.0}, false},
    };
    for (const Case& c : cases) {
        ZDataCache cache(true);
        Fill(cache, c.values);
        EXPECT_EQ(cache.IsMonotonic(), c.rising) << c.values.size();
    }
}

// Appending updates the order state from the newest value instead of scanning again. After each
// append a clone, which starts undetermined, works out the order from the records alone, and the
// two must agree; this covers a turn, equal neighbours, an empty value at the start and in the
// middle, and NaN.
TEST_F(DataCacheTest, OrderKeptOnAppendMatchesAFreshDetection)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Numbers> sequences = {
        {1.0, 2.0, 3.0, 4.0}, {4.0, 3.0, 2.0, 1.0},     {1.0, 2.0, 2.0, 3.0},
        {2.0, 1.0, 3.0},      {1.0, std::nullopt, 3.0}, {std::nullopt, 1.0, 2.0},
        {1.0, nan, 2.0},      {1.0, 2.0, 1.5, 3.0},
    };
    for (const Numbers& sequence : sequences) {
        ZDataCache cache(true);
        for (const auto& n : sequence) {
            ASSERT_EQ(cache.AppendValue(n ? ZDataValue(*n) : ZDataValue()), ZData::NoError);
            std::unique_ptr<IDataStorage> copy = cache.Clone();
            ASSERT_TRUE(copy);
            auto* fresh = static_cast<ZDataCache*>(copy.get());
            EXPECT_EQ(fresh->GetOrderState(), ZDataCache::Undetermined);
            // The answer is thrown away and the target does not matter; the search is called
            // because it determines the order first.
            fresh->FindIndex(ZDataValue(0.0), true, false); // determines the order
            EXPECT_EQ(cache.GetOrderState(), fresh->GetOrderState())
                << "after " << cache.GetCount() << " values of a sequence of " << sequence.size();
        }
    }
}

// The third value keeps the number 2.0 but becomes imaginary through its header. Searching for
// that very value finds nothing, since NaN equals nothing, and its presence leaves the storage
// unordered, so even 1.5, which lies between the first two values, has no index.
TEST_F(DataCacheTest, ImaginaryValuesReadAsNaNInSearches)
{
    ZDataCache cache(false);
    Fill(cache, {1.0, 2.0});
    ZDataValue imaginary(2.0);
    imaginary.header = ZDataValue::KindImaginary;
    cache.AppendValue(imaginary);
    EXPECT_EQ(cache.FindValue(imaginary), kNone);
    EXPECT_EQ(cache.FindIndex(ZDataValue(1.5), true, false), kNone);
}

// Inserting at 5 into three values fills indices 3 and 4 with empty values and puts the new one at
// 5. The padding counts as committed, so both counts become 6. The provisional value inserted
// afterwards raises only the total to 7.
TEST_F(DataCacheTest, InsertingPastTheEndPadsWithEmptyValues)
{
    ZDataCache cache(false);
    Fill(cache, {1.0, 2.0, 3.0});
    ASSERT_EQ(cache.InsertValue(5, ZDataValue(6.0)), ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 2.0, 3.0, std::nullopt, std::nullopt, 6.0}));
    EXPECT_EQ(cache.GetCount(), 6u);
    EXPECT_EQ(cache.GetCommittedCount(), 6u);

    ASSERT_EQ(cache.InsertValue(1, Provisional(1.5)), ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 1.5, 2.0, 3.0, std::nullopt, std::nullopt, 6.0}));
    EXPECT_EQ(cache.GetCommittedCount(), 6u);
}

// A block inserted inside moves the later values up; one placed past the end pads the gap first.
// Index 6 in four values leaves 4 and 5 empty, so 8 values are held, 7 of them committed because
// the last is provisional. An empty block succeeds and changes nothing.
TEST_F(DataCacheTest, InsertingVectorsMovesOrPads)
{
    ZDataCache cache(false);
    Fill(cache, {1.0, 4.0});
    ASSERT_EQ(cache.InsertValues(1, {ZDataValue(2.0), ZDataValue(3.0)}), ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 2.0, 3.0, 4.0}));
    ASSERT_EQ(cache.InsertValues(6, {ZDataValue(7.0), Provisional(8.0)}), ZData::NoError);
    EXPECT_EQ(ReadCache(cache),
              (Numbers{1.0, 2.0, 3.0, 4.0, std::nullopt, std::nullopt, 7.0, 8.0}));
    EXPECT_EQ(cache.GetCommittedCount(), 7u);
    EXPECT_EQ(cache.InsertValues(0, {}), ZData::NoError);
    EXPECT_EQ(cache.GetCount(), 8u);
}

// Emptying the 4 at index 3 exposes the empty value before it, and both go, which leaves 2 values.
// With the constructor's flag set, all 4 stay. The committed count has to follow the trimming, as
// empty values count as committed too.
TEST_F(DataCacheTest, EmptyingTheLastValueTrimsTrailingEmptiesUnlessKept)
{
    for (bool keep : {false, true}) {
        ZDataCache cache(keep);
        Fill(cache, {1.0, 2.0, std::nullopt, 4.0});
        ASSERT_EQ(cache.SetValue(3, ZDataValue()), ZData::NoError);
        EXPECT_EQ(cache.GetCount(), keep ? 4u : 2u);
        EXPECT_EQ(cache.GetCommittedCount(), cache.GetCount());
    }
    ZDataCache cache(false);
    Fill(cache, {1.0, 2.0});
    // The index just past the end is refused: SetValue only replaces, unlike SetValues and
    // InsertValue, which may extend the storage.
    EXPECT_EQ(cache.SetValue(2, ZDataValue(3.0)), ZData::InvalidIndex);
}

// The new header replaces the old one whole, so the committed count follows the difference between
// them: provisional over committed lowers it from 2 to 1, and a selected value without the
// provisional bit brings it back to 2.
TEST_F(DataCacheTest, SetValueTracksTheProvisionalBit)
{
    ZDataCache cache(false);
    Fill(cache, {1.0, 2.0});
    cache.SetValue(0, Provisional(1.0));
    EXPECT_EQ(cache.GetCommittedCount(), 1u);
    cache.SetValue(0, ZDataValue(kSelected, 1.0));
    EXPECT_EQ(cache.GetCommittedCount(), 2u);
}

// The three calls build on one another. Three values from index 2 of 3 overwrite one and append
// two; index 7 of 5 pads 5 and 6 with empty values; and the last block ends in an empty value,
// which is trimmed away, while the empty value at index 5 stays because 6.0 follows it.
TEST_F(DataCacheTest, SetValuesOverwritesThenExtends)
{
    ZDataCache cache(false);
    Fill(cache, {1.0, 2.0, 3.0});
    ASSERT_EQ(cache.SetValues(2, {ZDataValue(7.0), ZDataValue(8.0), ZDataValue(9.0)}),
              ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 2.0, 7.0, 8.0, 9.0}));
    ASSERT_EQ(cache.SetValues(7, {ZDataValue(5.0)}), ZData::NoError);
    EXPECT_EQ(ReadCache(cache),
              (Numbers{1.0, 2.0, 7.0, 8.0, 9.0, std::nullopt, std::nullopt, 5.0}));
    EXPECT_EQ(cache.GetCommittedCount(), 8u);
    ASSERT_EQ(cache.SetValues(6, {ZDataValue(6.0), ZDataValue()}), ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 2.0, 7.0, 8.0, 9.0, std::nullopt, 6.0}));
}

// Both ends are inclusive and the last one is cut to the values there are, so 2 to 100 removes
// indices 2 to 4. A first index past the last, or at or beyond the count, is refused and changes
// nothing.
TEST_F(DataCacheTest, DeletingRanges)
{
    struct Case {
        quint32 first;
        quint32 last;
        quint32 result;
        Numbers left;
    };
    const Case cases[] = {
        {2, 100, ZData::NoError, {1.0, 2.0}},
        {0, 0, ZData::NoError, {2.0, 3.0, 4.0, 5.0}},
        {1, 3, ZData::NoError, {1.0, 5.0}},
        {3, 1, ZData::InvalidIndex, {1.0, 2.0, 3.0, 4.0, 5.0}},
        {5, 6, ZData::InvalidIndex, {1.0, 2.0, 3.0, 4.0, 5.0}},
    };
    for (const Case& c : cases) {
        ZDataCache cache(false);
        Fill(cache, {1.0, 2.0, 3.0, 4.0, 5.0});
        EXPECT_EQ(cache.DeleteRange(c.first, c.last), c.result);
        EXPECT_EQ(ReadCache(cache), c.left);
        EXPECT_EQ(cache.GetCommittedCount(), cache.GetCount());
    }
    ZDataCache cache(false);
    // Appending an empty value does not trim it, even in a storage that drops trailing ones, so
    // the provisional 4.0 lands at index 3. Trimming happens when an edit leaves an empty value at
    // the end, as the deletion below does.
    Fill(cache, {1.0, 2.0, std::nullopt});
    cache.AppendValue(Provisional(4.0));
    EXPECT_EQ(cache.DeleteAt(3), ZData::NoError); // leaves an empty last value, which goes too
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 2.0}));
    EXPECT_EQ(cache.GetCommittedCount(), 2u);
    EXPECT_EQ(cache.DeleteAt(2), ZData::InvalidIndex);
}

// ExcludeRange and IncludeRange take a first index and a number of values, and report inclusive
// runs of those that really changed. Excluding 3 from index 1 gives the run 1 to 3; excluding 100
// from index 0 then gives 0 to 0 and 4 to 5, since 1 to 3 already were; including 2 from index 2
// gives 2 to 3.
TEST_F(DataCacheTest, ExclusionReportsTheRunsThatChanged)
{
    ZDataCache cache(false);
    Fill(cache, {0.0, 1.0, 2.0, 3.0, 4.0, 5.0});
    QVector<ZExclusionRecoveryRecord> changes;
    ASSERT_EQ(cache.ExcludeRange(1, 3, changes), ZData::NoError);
    EXPECT_EQ(changes, (QVector<ZExclusionRecoveryRecord>{{1, 1, 3}}));
    changes.clear();
    ASSERT_EQ(cache.ExcludeRange(0, 100, changes), ZData::NoError);
    EXPECT_EQ(changes, (QVector<ZExclusionRecoveryRecord>{{1, 0, 0}, {1, 4, 5}}));
    changes.clear();
    ASSERT_EQ(cache.IncludeRange(2, 2, changes), ZData::NoError);
    EXPECT_EQ(changes, (QVector<ZExclusionRecoveryRecord>{{2, 2, 3}}));
    EXPECT_EQ(cache.IncludeRange(6, 1, changes), ZData::InvalidIndex);

    // The two range questions take a first and a last index instead of a count. Indices 0, 1, 4
    // and 5 are excluded at this point, so 2 to 3 holds no excluded value. A reversed range
    // answers false, and so does a last index of kNone, although index 0 is excluded.
    EXPECT_TRUE(cache.HasExcluded());
    EXPECT_TRUE(cache.AnyIncluded(0, 100));
    EXPECT_FALSE(cache.AnyIncluded(4, 5));
    EXPECT_FALSE(cache.AnyExcluded(2, 3));
    EXPECT_FALSE(cache.AnyExcluded(3, 2));
    EXPECT_FALSE(cache.AnyExcluded(0, kNone));
    ZDataValue v;
    cache.GetValue(4, v);
    EXPECT_EQ(v.header, kExcluded | ZDataValue::KindReal);
}

// The arguments after the two pointers are how many values to take, the step between them and the
// attribute bits. Three values at a step of 2 pick 1, 3 and 5. Kind bits among the attributes,
// here 0x3, are dropped, so the values remain real.
TEST_F(DataCacheTest, AppendDoublesTakesEveryStepWithTheAttributeBits)
{
    ZDataCache cache(false);
    const double numbers[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    ASSERT_EQ(cache.AppendDoubles(numbers, numbers + 5, 3, 2, kSelected | kProvisional | 0x3),
              ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 3.0, 5.0}));
    ZDataValue v;
    cache.GetValue(2, v);
    EXPECT_EQ(v.header, kSelected | kProvisional | ZDataValue::KindReal);
    // The three values carry the provisional bit and none is committed. The two appended next
    // without it are, which gives 2 of 5.
    EXPECT_EQ(cache.GetCommittedCount(), 0u);
    ASSERT_EQ(cache.AppendDoubles(numbers, numbers + 2, 2, 1, 0), ZData::NoError);
    EXPECT_EQ(cache.GetCommittedCount(), 2u);
    // A step of 0 would read the first number over and over; it is refused before anything is
    // appended, so the count stays at 5.
    EXPECT_EQ(cache.AppendDoubles(numbers, numbers + 5, 5, 0, 0), ZData::InvalidValue);
    EXPECT_EQ(cache.GetCount(), 5u);
}

// Blocks of texts are refused here although single texts are accepted and read as numbers by
// AppendText, InsertText and SetText. A refused call must leave the storage empty, which the count
// checks.
TEST_F(DataCacheTest, OperationsOfOtherKindsAreRefused)
{
    ZDataCache cache(false);
    ZDataValue out;
    EXPECT_EQ(cache.SetLastValue(ZDataValue(1.0), false), ZData::InvalidOperation);
    EXPECT_EQ(cache.Evaluate(ZDataValue(1.0), out), ZData::InvalidOperation);
    EXPECT_EQ(cache.AppendTexts({ZTextValue(QStringLiteral("1"))}), ZData::InvalidOperation);
    EXPECT_EQ(cache.InsertTexts(0, {ZTextValue(QStringLiteral("1"))}), ZData::InvalidOperation);
    EXPECT_EQ(cache.FindText(ZTextValue(QStringLiteral("1"))), kNone);
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(cache.GetStorageType(), 0);
    EXPECT_TRUE(cache.SupportsOffset());
    EXPECT_FALSE(cache.IsComputed() || cache.IsTextStorage() || cache.IsEvenlySpaced());
    EXPECT_EQ(cache.GetInterval(), 0.0);
}

// GetRecords gives a pointer to the stored bytes, flags included, and cuts the count to what there
// is: 5 wanted from index 1 of 3 gives 2. Callers have to add the offset themselves. On an index
// past the end the pointer is set to null, so an earlier one is not used by mistake.
TEST_F(DataCacheTest, RecordsAreHandedOutOnlyByStoragesThatKeepThem)
{
    ZDataCache cache(false);
    cache.SetOffset(100.0);
    Fill(cache, {1.0, 2.0, 3.0});
    const uchar* records = nullptr;
    quint32 n = 5;
    ASSERT_EQ(cache.GetRecords(1, n, records), ZData::NoError);
    EXPECT_EQ(n, 2u);
    // As stored: the offset is a matter of reading.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(records), 24),
              ValueRecord(1, 2.0) + ValueRecord(1, 3.0));
    n = 1;
    EXPECT_EQ(cache.GetRecords(3, n, records), ZData::InvalidIndex);
    EXPECT_EQ(records, nullptr);

    ZStringCache texts(false);
    ASSERT_EQ(texts.AppendText(ZTextValue(QStringLiteral("1"))), ZData::NoError);
    ZIntervalCache grid(1.0);
    ASSERT_EQ(grid.AppendValue(ZDataValue(0.0)), ZData::NoError);
    // Texts and evenly spaced values are not kept as such records, so both storages refuse and set
    // the count to 0. Both are asked through the common interface, as a caller that does not know
    // the kind would ask.
    for (const IDataStorage* storage :
         {static_cast<const IDataStorage*>(&texts), static_cast<const IDataStorage*>(&grid)}) {
        n = 1;
        EXPECT_EQ(storage->GetRecords(0, n, records), ZData::InvalidOperation);
        EXPECT_EQ(n, 0u);
    }
}

// Runs both kinds with both flags off and then on, and compares the made storage with the one
// modelled on it. A flag lost on the way would otherwise show only much later, as trimmed values
// or as a file left behind.
TEST_F(DataCacheTest, TheFactoryPassesEveryFlagOnAndCopiesThemToStoragesLikeIt)
{
    for (const int kind : {ZStorageFactory::kNumbers, ZStorageFactory::kTexts}) {
        for (const bool flags : {false, true}) {
            SCOPED_TRACE(kind * 10 + int(flags));
            const auto made = ZStorageFactory::CreateValueCache(kind, 10, 1e-6, flags, flags);
            const auto like = ZStorageFactory::CreateStorageLike(*made);
            for (const IDataStorage* storage : {made.get(), like.get()}) {
                const auto* cache = dynamic_cast<const ZStorageCacheBase*>(storage);
                ASSERT_NE(cache, nullptr);
                EXPECT_EQ(cache->KeepsTrailingEmpty(), flags);
                EXPECT_EQ(cache->GetDeleteOnDestroy(), flags);
                EXPECT_EQ(cache->GetTolerance(), 1e-6);
            }
            // A kept empty value at the end stays.
            ASSERT_EQ(made->AppendValue(ZDataValue(1.0)), ZData::NoError);
            ASSERT_EQ(made->AppendValue(ZDataValue(2.0)), ZData::NoError);
            // Of the values 1 and 2 the last is emptied: it is trimmed, leaving 1, unless the
            // storage was made to keep trailing empty values, which leaves 2.
            ASSERT_EQ(made->SetValue(1, ZDataValue()), ZData::NoError);
            EXPECT_EQ(made->GetCount(), flags ? 2u : 1u);
        }
    }
}

// A clone takes the records byte for byte, with the provisional bit, and the setting that keeps
// trailing empty values. It does not take the offset or the tolerance: those start at 0 and 2 to
// the power of -52, so the clone reads 1, 2, 3 where the original reads 11, 12, 13.
TEST_F(DataCacheTest, ACloneHasItsOwnFileWithTheSameRecords)
{
    ZDataCache cache(true);
    Fill(cache, {1.0, 2.0});
    cache.AppendValue(Provisional(3.0));
    cache.SetOffset(10.0);
    cache.SetTolerance(0.5);
    std::unique_ptr<IDataStorage> copy = cache.Clone();
    ASSERT_TRUE(copy);
    auto* clone = static_cast<ZDataCache*>(copy.get());
    EXPECT_NE(clone->GetFileName(), cache.GetFileName());
    EXPECT_EQ(clone->GetCount(), 3u);
    EXPECT_EQ(clone->GetCommittedCount(), 2u);
    EXPECT_EQ(clone->GetOffset(), 0.0);
    EXPECT_EQ(clone->GetTolerance(), std::ldexp(1.0, -52));
    EXPECT_TRUE(clone->KeepsTrailingEmpty());
    EXPECT_EQ(ReadCache(*clone), (Numbers{1.0, 2.0, 3.0}));
    EXPECT_EQ(ReadFile(clone->GetFileName()).left(36), ReadFile(cache.GetFileName()).left(36));
}

// A writer may copy records straight to WritePosition, provided it reserved the room first. Until
// AccountRawRecords is told the range written, the storage does not count them; the call then
// counts the records, tells the provisional ones apart and moves the write position, so the next
// append goes in after them.
TEST_F(DataCacheTest, DirectWritersAccountForTheirRecords)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Reserve(1000));
    QByteArray block = ValueRecord(1, 1.0) + ValueRecord(0x401, 2.0) + ValueRecord(1, 3.0);
    std::memcpy(cache.WritePosition(), block.constData(), size_t(block.size()));
    cache.AccountRawRecords(cache.WritePosition(), cache.WritePosition() + block.size());
    EXPECT_EQ(cache.GetCount(), 3u);
    EXPECT_EQ(cache.GetCommittedCount(), 2u);
    EXPECT_EQ(cache.WritePosition(), cache.MappedStart() + 36);
    EXPECT_EQ(cache.AppendValue(ZDataValue(4.0)), ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 2.0, 3.0, 4.0}));

    // Cuts the storage back to its first two records and counts the committed ones again. The
    // second is the provisional 2.0, so 1 remains.
    cache.RecountUpTo(2);
    EXPECT_EQ(cache.GetCount(), 2u);
    EXPECT_EQ(cache.GetCommittedCount(), 1u);
}

// The element is written while the storage lives and read after it is gone, which works only
// because the storage gives up its file before the scope ends. The reloaded storage owns the file
// again and removes it when destroyed, even though it only opened it.
TEST_F(DataCacheTest, SavedStorageReopensItsFile)
{
    QDomDocument document;
    QDomElement element;
    {
        ZDataCache cache(false);
        Fill(cache, {1.0, 2.0, 4.0});
        cache.SetOffset(0.25);
        cache.SetTolerance(1e-6);
        element = Saved(cache, document);
        cache.SetOwnsFile(false); // the document keeps the file
    }
    EXPECT_TRUE(
        element.attribute(QStringLiteral("FileName")).startsWith(QStringLiteral("data/Z_")));
    EXPECT_EQ(element.attribute(QStringLiteral("DataCacheDataSize")), QStringLiteral("3"));
    EXPECT_EQ(element.attribute(QStringLiteral("CacheEpsilon")), QStringLiteral("1e-06"));
    const QString name = element.attribute(QStringLiteral("FileName"));
    ASSERT_TRUE(Exists(name));

    {
        ZDataCache loaded;
        loaded.Load(element);
        EXPECT_EQ(loaded.GetFileName(), name);
        EXPECT_EQ(loaded.GetTolerance(), 1e-6);
        // The offset comes from the element and the records from the file, so stored 1, 2 and 4
        // read as 1.25, 2.25 and 4.25. These sums are exact in binary, which allows a plain
        // comparison.
        EXPECT_EQ(loaded.GetOffset(), 0.25);
        EXPECT_EQ(loaded.GetCommittedCount(), 3u);
        EXPECT_EQ(ReadCache(loaded), (Numbers{1.25, 2.25, 4.25}));
        EXPECT_EQ(loaded.AppendValue(ZDataValue(5.0)), ZData::NoError);
        EXPECT_EQ(loaded.GetCount(), 4u);
    }
    EXPECT_FALSE(Exists(name)); // a storage owns the file it re-opened
}

// The name is saved with a backslash and must come out with a forward slash, since the storage
// compares and saves it in that form. The element has no tolerance, and the default of a load,
// 1e-9, is not the one a clone starts with.
TEST_F(DataCacheTest, LoadReadsBackslashesAndDefaultsTheTolerance)
{
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/Z_0000abcd_7.tmp"),
                             ValueRecord(1, 1.0) + ValueRecord(0x401, 2.0)));
    QDomDocument document;
    const QDomElement element =
        Element(document, QStringLiteral("<S FileName=\"data\\Z_0000abcd_7.tmp\" "
                                         "DataCacheDataSize=\"2\"/>"));
    ZDataCache cache;
    cache.Load(element);
    EXPECT_EQ(cache.GetFileName(), QStringLiteral("data/Z_0000abcd_7.tmp"));
    EXPECT_EQ(cache.GetTolerance(), 1e-9);
    EXPECT_EQ(ReadCache(cache), (Numbers{1.0, 2.0}));
    // A provisional bit in a saved file counts apart like any other until committed.
    EXPECT_EQ(cache.GetCommittedCount(), 1u);
    quint32 first = 0;
    quint32 last = 0;
    cache.CommitPending(first, last);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 1u);
}

// The saved count is checked against the file. If the file can hold it, it stands, trailing empty
// values included. If not, the storage takes the whole records there are and drops the zeroed ones
// at the end: three records and 997 zeroed ones against a count of 1000000 give 3. A written empty
// value with a flag is not all zeros, so it stays and gives 4.
TEST_F(DataCacheTest, ACountLargerThanTheFileIsCutToTheRecordsItHolds)
{
    const QByteArray three = ValueRecord(1, 1.0) + ValueRecord(1, 2.0) + ValueRecord(1, 3.0);
    const QByteArray reserve(12 * 997, '\0');
    struct Case {
        const char* what;
        QByteArray file;
        quint32 count;
        Numbers loaded;
        bool cut;
    };
    const Case cases[] = {
        {"a torn last record", three + "\x01\x02", 1000000, {1.0, 2.0, 3.0}, true},
        // The zeroed reserve of a file is no data: no phantom empty points.
        {"records and their zeroed reserve", three + reserve, 1000000, {1.0, 2.0, 3.0}, true},
        {"a written empty value before the reserve", three + ValueRecord(0x20000, 0.0) + reserve,
         5000, {1.0, 2.0, 3.0, std::nullopt}, true},
        // A count the file can take is trusted: trailing empty values may be the user's.
        {"a count within the file", three + reserve, 5, {1.0, 2.0, 3.0, std::nullopt, std::nullopt},
         false},
        {"zeros only", reserve, 2000, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/short.tmp"), c.file));
        QDomDocument document;
        const QDomElement element = Element(
            document, QStringLiteral("<S FileName=\"data/short.tmp\" DataCacheDataSize=\"%1\"/>")
                          .arg(c.count));
        TestSupport::LogCapture log;
        ZDataCache cache;
        cache.Load(element);
        EXPECT_EQ(ReadCache(cache), c.loaded);
        EXPECT_EQ(cache.GetCommittedCount(), quint32(c.loaded.size()));
        EXPECT_EQ(cache.GetLoadOutcome(), c.cut ? ZStorageCacheBase::LoadOutcome::Cut
                                                 : ZStorageCacheBase::LoadOutcome::Opened);
        const QString line = QStringLiteral("holds %1 records, not %2")
                                 .arg(c.loaded.size())
                                 .arg(c.count);
        EXPECT_EQ(log.HasFragment(line), c.cut);
        // Lines are counted over the whole log because HasFragment cannot tell one report from
        // several.
        int lines = 0;
        for (const QString& text : log.Texts())
            lines += text.contains(QStringLiteral("records, not")) ? 1 : 0;
        EXPECT_EQ(lines, c.cut ? 1 : 0) << "reported once";

        QDomDocument again;
        EXPECT_EQ(Saved(cache, again).attribute(QStringLiteral("DataCacheDataSize")),
                  QString::number(c.loaded.size()))
            << "no phantom points saved back";
        // After a cut the next value must follow the last record that was kept, not the place the
        // saved count pointed to. For the file of zeros only, it becomes the first value.
        EXPECT_EQ(cache.AppendValue(ZDataValue(4.0)), ZData::NoError);
        EXPECT_EQ(ReadCache(cache).back(), std::optional<double>(4.0));
        cache.SetOwnsFile(false);
    }
}

// A value file may hold numbers no measurement gives (a damaged or hand-made document): each is
// read as no value and said once in the log; every other value, the count and the committed
// count stay, and the next save writes the emptied records.
TEST_F(DataCacheTest, NumbersThatAreNotFiniteLoadAsNoValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QByteArray empty = ValueRecord(0, 0.0);
    struct Case {
        const char* what;
        QByteArray file;
        const char* offset; // the saved offset; none when null
        Numbers loaded;
        QByteArray stored; // the file once loaded; the same when empty
        int cleared;
    };
    // Finiteness is judged after the offset. With 1e308 as offset, a stored 1e308 would read as
    // 2e308, beyond the largest double, and is cleared; a stored -1e308 reads as 0, and 1 reads as
    // 1e308. A cleared record becomes an empty one without flags, while an empty value that holds
    // NaN keeps its bytes.
    const Case cases[] = {
        {"infinities of both signs and NaN",
         ValueRecord(1, 1.0) + ValueRecord(1, inf) + ValueRecord(kSelected | 1, -inf) +
             ValueRecord(1, nan) + ValueRecord(1, 2.0),
         nullptr,
         {1.0, std::nullopt, std::nullopt, std::nullopt, 2.0},
         ValueRecord(1, 1.0) + empty + empty + empty + ValueRecord(1, 2.0),
         3},
        {"an imaginary infinity and a provisional one",
         ValueRecord(ZDataValue::KindImaginary, inf) + ValueRecord(kProvisional | 1, inf) +
             ValueRecord(1, 3.0),
         nullptr,
         {std::nullopt, std::nullopt, 3.0},
         empty + empty + ValueRecord(1, 3.0),
         2},
        {"the largest numbers and an empty value holding NaN stay",
         ValueRecord(1, 1e308) + ValueRecord(1, -1e308) + ValueRecord(0, nan),
         nullptr,
         {1e308, -1e308, std::nullopt},
         QByteArray(),
         0},
        {"numbers the offset takes past the largest",
         ValueRecord(1, 1e308) + ValueRecord(1, -1e308) + ValueRecord(1, 1.0),
         "1e308",
         {std::nullopt, 0.0, 1e308},
         empty + ValueRecord(1, -1e308) + ValueRecord(1, 1.0),
         1},
        {"an offset that is no finite number is no offset",
         ValueRecord(1, 1.0) + ValueRecord(1, 2.0),
         "inf",
         {1.0, 2.0},
         QByteArray(),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/odd.tmp"), c.file));
        QDomDocument document;
        QDomElement element = Element(
            document, QStringLiteral("<S FileName=\"data/odd.tmp\" DataCacheDataSize=\"%1\"/>")
                          .arg(c.loaded.size()));
        if (c.offset)
            element.setAttribute(QStringLiteral("DataOffsetValue"), QLatin1String(c.offset));
        TestSupport::LogCapture log;
        ZDataCache cache;
        cache.Load(element);
        EXPECT_EQ(ReadCache(cache), c.loaded);
        // Clearing a record removes its provisional bit too, so the provisional infinity counts as
        // a committed empty value and both counts agree.
        EXPECT_EQ(cache.GetCommittedCount(), quint32(c.loaded.size())) << "none is provisional";
        // The file is read again straight after the load and before any save, so the clearing
        // shows in the stored records and not only in what the storage answers.
        EXPECT_EQ(m_temp.Read(QStringLiteral("work/data/odd.tmp")),
                  c.stored.isEmpty() ? c.file : c.stored);
        EXPECT_EQ(log.HasFragment(QStringLiteral("ZDataCache::Load: %1 of %2 values are no finite "
                                                 "numbers and are read as no values")
                                      .arg(c.cleared)
                                      .arg(c.loaded.size())),
                  c.cleared > 0);
        // The refused offset is treated as 0, so the values read as stored. If infinity were taken
        // as the offset, it would make each sum infinite and clear the whole file.
        EXPECT_EQ(log.HasFragment(QStringLiteral("Refused DataOffsetValue=\"inf\"")),
                  c.offset && QLatin1String(c.offset) == QLatin1String("inf"));
        // Searches and the order see no number that is not one.
        EXPECT_EQ(cache.FindValue(ZDataValue(inf)), kNone);
        cache.SetOwnsFile(false);
    }
}

// Three ways to have no data: a name without a file, a file of no bytes and no name at all. Each
// gives an empty storage that can record. The saved count of 4 serves only the log line, which
// appears when a file was named and not when the name was empty.
TEST_F(DataCacheTest, AMissingOrEmptyFileLoadsAsAFreshEmptyStorage)
{
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/empty.tmp"), QByteArray()));
    const QString names[] = {QStringLiteral("data/missing.tmp"), QStringLiteral("data/empty.tmp"),
                             QString()};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        TestSupport::LogCapture log;
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("S"));
        element.setAttribute(QStringLiteral("FileName"), name);
        element.setAttribute(QStringLiteral("DataCacheDataSize"), QStringLiteral("4"));
        ZDataCache cache;
        cache.Load(element);
        EXPECT_EQ(cache.GetCount(), 0u);
        EXPECT_EQ(cache.MappedStart(), nullptr);
        EXPECT_EQ(cache.GetLoadOutcome(), ZStorageCacheBase::LoadOutcome::NoFile);
        // The name is let go here, in contrast to a file that exists but cannot be mapped: there
        // is nothing in it to keep, so the storage is free to make a new file on its next append.
        EXPECT_FALSE(cache.IsHoldingFile());
        // The name goes with the file: a save names no file that is not there.
        EXPECT_TRUE(cache.GetFileName().isEmpty());
        QDomDocument saved;
        EXPECT_TRUE(Saved(cache, saved).attribute(QStringLiteral("FileName")).isEmpty());
        int lines = 0;
        for (const QString& text : log.Texts())
            lines += text.contains(QStringLiteral("ZStorageCacheBase::Load: The value file is "
                                                  "missing or empty; the storage starts empty "
                                                  "instead of with 4 values, path="))
                         ? 1
                         : 0;
        EXPECT_EQ(lines, name.isEmpty() ? 0 : 1);
        EXPECT_FALSE(Exists(QStringLiteral("data/missing.tmp"))) << "nothing is created";
        EXPECT_TRUE(Exists(QStringLiteral("data/empty.tmp"))) << "nor removed";

        // Values recorded afterwards go into a file of the storage's own, which a save names.
        EXPECT_EQ(cache.AppendValue(ZDataValue(1.0)), ZData::NoError);
        EXPECT_TRUE(cache.GetFileName().startsWith(QStringLiteral("data/Z_")));
        EXPECT_TRUE(Exists(cache.GetFileName()));
        QDomDocument later;
        EXPECT_EQ(Saved(cache, later).attribute(QStringLiteral("FileName")), cache.GetFileName());
    }
}

// When a file is there but cannot be opened, the storage keeps its name and saved count without
// showing any values. Saving writes both back, so the document does not lose its data because of a
// passing failure, and a later load reads all three values.
TEST_F(DataCacheTest, AFileThatCannotBeMappedIsHeldAndSavedBackUnchanged)
{
    const QByteArray records = ValueRecord(1, 1.0) + ValueRecord(1, 2.0) + ValueRecord(1, 3.0) +
                               QByteArray(12 * 997, '\0');
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/kept.tmp"), records));
    QDomDocument document;
    const QDomElement element = Element(
        document, QStringLiteral("<S FileName=\"data/kept.tmp\" DataCacheDataSize=\"3\"/>"));
    QDomDocument saved;
    QDomElement resaved;
    {
        // The size limit is set high enough not to matter here, so that the refused opening is the
        // only thing that fails.
        ScopedFileCap cap(1 << 30);
        cap.RefuseOpens(true);
        TestSupport::LogCapture log;
        ZDataCache cache;
        cache.Load(element);
        EXPECT_EQ(cache.GetLoadOutcome(), ZStorageCacheBase::LoadOutcome::Unmapped);
        EXPECT_TRUE(cache.IsHoldingFile());
        EXPECT_EQ(cache.GetCount(), 0u);
        EXPECT_TRUE(log.HasFragment(QStringLiteral(
            "ZDataCache::IncreaseStorageBytes: Memory mapped file error occurred, QT error = ")));
        EXPECT_EQ(m_temp.Read(QStringLiteral("work/data/kept.tmp")), records) << "not removed";

        // Nothing is written over the held file, even once it could be opened.
        cap.RefuseOpens(false);
        // Fails even though files can be opened again: a storage that starts at its first record
        // would overwrite the values it never got to read.
        EXPECT_EQ(cache.AppendValue(ZDataValue(9.0)), ZData::FileSystemError);
        EXPECT_EQ(m_temp.Read(QStringLiteral("work/data/kept.tmp")), records);

        resaved = Saved(cache, saved);
        EXPECT_EQ(resaved.attribute(QStringLiteral("FileName")), QStringLiteral("data/kept.tmp"));
        EXPECT_EQ(resaved.attribute(QStringLiteral("DataCacheDataSize")), QStringLiteral("3"));
        cache.SetOwnsFile(false); // the document keeps the file
    }

    // The next open that can map the file has every value back.
    ZDataCache reopened;
    reopened.Load(resaved);
    EXPECT_EQ(ReadCache(reopened), (Numbers{1.0, 2.0, 3.0}));
    reopened.SetOwnsFile(false);

    // Clearing a held storage lets go of the file without touching it.
    ScopedFileCap cap(1 << 30);
    cap.RefuseOpens(true);
    ZDataCache cleared;
    cleared.Load(element);
    cap.RefuseOpens(false);
    cleared.Clear();
    EXPECT_FALSE(cleared.IsHoldingFile());
    EXPECT_TRUE(cleared.GetFileName().isEmpty());
    EXPECT_EQ(cleared.AppendValue(ZDataValue(5.0)), ZData::NoError);
    EXPECT_NE(cleared.GetFileName(), QStringLiteral("data/kept.tmp"));
    EXPECT_EQ(m_temp.Read(QStringLiteral("work/data/kept.tmp")), records);
}

// A file name in a document may name only a file directly in the data folder. A real file stands
// at the places these names lead to, so a name that got through would load the value 42 or lose
// its file. The list covers steps upwards, an absolute path, backslashes, a subfolder, the folder
// itself and a link that leads out.
TEST_F(DataCacheTest, NamesOutsideTheDataFolderAreNeverOpenedOrDeleted)
{
    const QByteArray contents = ValueRecord(1, 42.0);
    ASSERT_TRUE(m_temp.Write(QStringLiteral("victim.tmp"), contents));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/victim.tmp"), contents));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/images/victim.tmp"), contents));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/sub/victim.tmp"), contents));
    // The link lies in the data folder under an ordinary name, so looking at the name alone would
    // accept it; the check has to see where it leads.
    ASSERT_TRUE(QFile::link(m_temp.FilePath(QStringLiteral("victim.tmp")),
                            DataPath(QStringLiteral("link.tmp"))));
    const QString names[] = {
        QStringLiteral("../victim.tmp"),
        m_temp.FilePath(QStringLiteral("victim.tmp")),
        QStringLiteral("data/../victim.tmp"),
        QStringLiteral("data\\..\\..\\victim.tmp"),
        QStringLiteral("images/victim.tmp"),
        QStringLiteral("data/sub/victim.tmp"),
        QStringLiteral("data/.."),
        QStringLiteral("victim.tmp"),
        QStringLiteral("data/link.tmp"),
    };
    for (const QString& name : names) {
        TestSupport::LogCapture log;
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("S"));
        element.setAttribute(QStringLiteral("FileName"), name);
        element.setAttribute(QStringLiteral("DataCacheDataSize"), QStringLiteral("1"));
        {
            ZDataCache cache;
            cache.Load(element);
            EXPECT_EQ(cache.GetCount(), 0u) << name.toStdString();
            EXPECT_TRUE(cache.GetFileName().isEmpty());
            EXPECT_TRUE(log.HasFragment(QStringLiteral("Refused a value file outside the data "
                                                       "folder, name=")));
            // Growing afterwards makes a file of its own.
            ASSERT_EQ(cache.AppendValue(ZDataValue(1.0)), ZData::NoError);
            EXPECT_TRUE(cache.GetFileName().startsWith(QStringLiteral("data/Z_")));
            // Has the storage remove the file it made. The files outside are compared after this
            // scope, so the removal at destruction is covered as well as the load.
            cache.SetDeleteOnDestroy(true);
        }
        EXPECT_EQ(m_temp.Read(QStringLiteral("victim.tmp")), contents) << name.toStdString();
        EXPECT_EQ(m_temp.Read(QStringLiteral("work/victim.tmp")), contents);
        EXPECT_EQ(m_temp.Read(QStringLiteral("work/images/victim.tmp")), contents);
        EXPECT_EQ(m_temp.Read(QStringLiteral("work/data/sub/victim.tmp")), contents);
        EXPECT_TRUE(QFileInfo(DataPath(QStringLiteral("link.tmp"))).isSymLink());
    }
}

// Either setting is enough for removal: owning the file, or being told to delete on destruction
// even when the file is not owned. The file stays only when both are off, which is why tests that
// hand a file to a document switch ownership off.
TEST_F(DataCacheTest, DestroyingAStorageRemovesItsFileUnlessItDoesNotOwnIt)
{
    struct Case {
        bool owns;
        bool deleteOnDestroy;
        bool removed;
    };
    const Case cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
    for (const Case& c : cases) {
        QString name;
        {
            ZDataCache cache(false);
            cache.AppendValue(ZDataValue(1.0));
            cache.SetOwnsFile(c.owns);
            cache.SetDeleteOnDestroy(c.deleteOnDestroy);
            // The name is taken while the storage still exists, as it is needed to look for the
            // file afterwards.
            name = cache.GetFileName();
            ASSERT_TRUE(Exists(name));
        }
        EXPECT_EQ(Exists(name), !c.removed);
    }
}

// A damaged document may give two storages one value file. Both read it, whether they keep
// numbers or texts; the second reads a copy of its own, so that neither storage's writes reach
// the values of the other, and each file goes with its storage, however the first lets go.
TEST_F(DataCacheTest, AValueFileThatTwoStoragesLoadIsCopiedForTheSecondOfThem)
{
    using Maker = std::unique_ptr<ZStorageCacheBase> (*)();
    // Makers instead of objects, because each round needs fresh storages of the same kind. The
    // lambdas capture nothing and so convert to one function pointer type, and both return the
    // common base that Load, Close and SetOwnsFile are called through.
    const Maker makers[] = {
        [] { return std::unique_ptr<ZStorageCacheBase>(std::make_unique<ZDataCache>(false)); },
        [] { return std::unique_ptr<ZStorageCacheBase>(std::make_unique<ZStringCache>(false)); },
    };
    for (const Maker make : makers) {
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(closed ? "the first is closed with removal" : "the first is destroyed");
            QDomDocument document;
            QDomElement element;
            {
                std::unique_ptr<ZStorageCacheBase> written = make();
                for (double x : {1.5, 2.5, 4.0})
                    ASSERT_EQ(written->AppendValue(ZDataValue(x)), ZData::NoError);
                element = Saved(*written, document);
                written->SetOwnsFile(false); // the document keeps the file
            }
            const QString name = element.attribute(QStringLiteral("FileName"));
            ASSERT_TRUE(Exists(name));

            std::unique_ptr<ZStorageCacheBase> first = make();
            std::unique_ptr<ZStorageCacheBase> second = make();
            // The order decides the roles: the first to load takes the file itself, and the second
            // finds it in use and makes a copy under another name. The second still remembers the
            // name it was loaded from, which GetLoadedFileName answers.
            first->Load(element);
            second->Load(element);
            EXPECT_EQ(first->GetFileName(), name);
            const QString copy = second->GetFileName();
            EXPECT_NE(copy, name);
            EXPECT_EQ(second->GetLoadedFileName(), name);
            ASSERT_TRUE(Exists(copy));

            // A longer text or another number over the first value, and one more at the end.
            ASSERT_EQ(first->SetValue(0, ZDataValue(1234.5678)), ZData::NoError);
            ASSERT_EQ(first->AppendValue(ZDataValue(9.0)), ZData::NoError);
            EXPECT_EQ(StorageTest::ValuesOneByOne(*second), (std::vector<double>{1.5, 2.5, 4.0}));
            ASSERT_EQ(second->SetValue(1, ZDataValue(8.0)), ZData::NoError);
            EXPECT_EQ(StorageTest::ValuesOneByOne(*first),
                      (std::vector<double>{1234.5678, 2.5, 4.0, 9.0}));

            // Both ways of letting go must remove the first storage's file: closing with removal
            // while the object lives on, and destruction. The second storage has to keep reading
            // its copy after either.
            if (closed)
                first->Close(true);
            else
                first.reset();
            EXPECT_FALSE(Exists(name)) << "the first storage owned the file it loaded";
            EXPECT_EQ(StorageTest::ValuesOneByOne(*second), (std::vector<double>{1.5, 8.0, 4.0}));
            QDomDocument again;
            // The second storage saves the name of its copy. If it saved the name it was loaded
            // from, the document would point to a file that has just gone.
            const QDomElement saved = Saved(*second, again);
            EXPECT_EQ(saved.attribute(QStringLiteral("FileName")), copy);
            EXPECT_EQ(saved.attribute(QStringLiteral("DataCacheDataSize")), QStringLiteral("3"));

            second.reset();
            EXPECT_FALSE(Exists(copy)) << "the copy goes with the storage that made it";
            first.reset();
        }
    }
}

// Without room for the copy the second storage holds the file as it was loaded: it shows no
// values and writes nothing, its save names the file with the count it was loaded with, and no
// half-made copy is left behind.
TEST_F(DataCacheTest, ASecondStorageThatCannotCopyTheFileHoldsIt)
{
    QDomDocument document;
    QDomElement element;
    {
        ZDataCache written(false);
        Fill(written, {1.5, 2.5, 4.0});
        element = Saved(written, document);
        written.SetOwnsFile(false);
    }
    const QString name = element.attribute(QStringLiteral("FileName"));
    // Taken after the file was written and before either load, so that comparing the listing later
    // shows a leftover copy under whatever name it might have.
    const QStringList before = QDir(DataPath(QString())).entryList(QDir::Files);
    // The limit concerns files that have to grow. The first storage maps the finished file as it
    // is and reads it in full, while the copy for the second needs more than 100 bytes and is
    // refused.
    StorageTest::ScopedFileCap cap(100);
    ZDataCache first;
    ZDataCache second;
    first.Load(element);
    second.Load(element);
    EXPECT_EQ(ReadCache(first), (Numbers{1.5, 2.5, 4.0}));
    EXPECT_EQ(second.GetLoadOutcome(), ZStorageCacheBase::LoadOutcome::Unmapped);
    EXPECT_TRUE(second.IsHoldingFile());
    EXPECT_EQ(second.GetCount(), 0u);
    EXPECT_EQ(second.AppendValue(ZDataValue(7.0)), ZData::FileSystemError);
    EXPECT_EQ(QDir(DataPath(QString())).entryList(QDir::Files), before);
    QDomDocument again;
    const QDomElement saved = Saved(second, again);
    EXPECT_EQ(saved.attribute(QStringLiteral("FileName")), name);
    EXPECT_EQ(saved.attribute(QStringLiteral("DataCacheDataSize")), QStringLiteral("3"));
}

// While a document loads, a storage made from it may be dropped before another one that names
// the same file has read it: the file it was loaded from stays. A file a storage made itself
// goes as ever, and so does a loaded file once the load is over.
TEST_F(DataCacheTest, WhileADocumentLoadsADroppedStorageLeavesTheFileItWasLoadedFrom)
{
    QDomDocument document;
    QDomElement element;
    {
        ZDataCache written(false);
        Fill(written, {1.0, 2.0});
        element = Saved(written, document);
        written.SetOwnsFile(false);
    }
    const QString name = element.attribute(QStringLiteral("FileName"));
    QString made;
    {
        // Lasts as long as this object does. Within its scope a destroyed storage leaves the file
        // it loaded but still removes one it made itself, since no element can name that one yet.
        const ZStorageCacheBase::DocumentLoad loading;
        {
            ZDataCache dropped;
            dropped.Load(element);
            ZDataCache own(false);
            Fill(own, {3.0});
            made = own.GetFileName();
        }
        EXPECT_TRUE(Exists(name));
        EXPECT_FALSE(Exists(made));
        ZDataCache kept;
        kept.Load(element);
        EXPECT_EQ(ReadCache(kept), (Numbers{1.0, 2.0}));
        // Gives up the file so that it is still there for the last block, which checks that
        // removal works as usual once the load is over.
        kept.SetOwnsFile(false);
    }
    {
        ZDataCache loaded;
        loaded.Load(element);
    }
    EXPECT_FALSE(Exists(name));
}

// The limit lets the file hold exactly 1000 records, so the value at index 1000 is the first that
// needs more room. The failure stays with the storage until Clear, but what is already stored can
// still be read and replaced in place.
TEST_F(DataCacheTest, RefusedGrowthKeepsTheValuesAndFailsUntilCleared)
{
    ScopedFileCap cap(12000);
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Reserve(1000));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(cache.AppendValue(ZDataValue(double(i))), ZData::NoError);

    TestSupport::LogCapture log;
    EXPECT_EQ(cache.AppendValue(ZDataValue(1000.0)), ZData::FileSystemError);
    EXPECT_TRUE(cache.IsFailed());
    EXPECT_EQ(cache.GetCount(), 1000u);
    // The first 12000 is the reservation. The append needs 12012 bytes but asks for 24000, then
    // halves the surplus over 12000 after each refusal: 18000, 15000, 13500. The next step, 12750,
    // is the final retry size in the log and is not among the resizes. The closing 12000 is the
    // size the file keeps.
    EXPECT_EQ(cap.Resizes(), (std::vector<qint64>{12000, 24000, 18000, 15000, 13500, 12000}));
    EXPECT_TRUE(log.Has(QStringLiteral(
        "ZDataCache::IncreaseStorageBytes: Memory mapped file error occured, msg = "
        "ZStorageCacheBase::IncreaseStorageBytes: Failed to resize file, size=12000, error = 12, "
        "requested size = 24000, final retry size = 12750, must have size = 12012")));
    ZDataValue v;
    ASSERT_EQ(cache.GetValue(999, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 999.0);
    EXPECT_EQ(QFileInfo(AbsolutePath(cache.GetFileName())).size(), 12000);

    // Every later request for room fails at once.
    EXPECT_EQ(cache.AppendValues({ZDataValue(1.0)}), ZData::FileSystemError);
    EXPECT_EQ(cache.InsertValue(0, ZDataValue(1.0)), ZData::FileSystemError);
    EXPECT_EQ(cache.SetValues(999, {ZDataValue(1.0), ZDataValue(2.0)}), ZData::FileSystemError);
    const double more[] = {1.0};
    EXPECT_EQ(cache.AppendDoubles(more, more + 1, 1, 1, 0), ZData::FileSystemError);
    // Still the six resizes from before: a failed storage turns these requests down without asking
    // the system again.
    EXPECT_EQ(cap.Resizes().size(), 6u);
    EXPECT_EQ(cache.GetCount(), 1000u);
    EXPECT_EQ(cache.SetValue(999, ZDataValue(-1.0)), ZData::NoError); // needs no room

    // Clearing drops the values together with the failure, and the next append starts with a new
    // reservation, which fits within the limit of 12000 bytes.
    cache.Clear();
    EXPECT_FALSE(cache.IsFailed());
    EXPECT_EQ(cache.AppendValue(ZDataValue(7.0)), ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{7.0}));
}

TEST_F(DataCacheTest, AGrowthThatFailsOnReopeningKeepsTheMappingAndEveryValue)
{
    ScopedFileCap cap(12000);
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Reserve(1000));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(cache.AppendValue(ZDataValue(double(i))), ZData::NoError);

    // Besides the limit on size, opening the file again now fails too, so a storage that gave up
    // its mapping before it had a new one would lose access to its values. The mapping must
    // therefore still be there after the refusal.
    cap.RefuseOpens(true);
    EXPECT_EQ(cache.AppendValue(ZDataValue(1000.0)), ZData::FileSystemError);
    ASSERT_NE(cache.MappedStart(), nullptr);
    EXPECT_TRUE(cache.IsFailed());
    EXPECT_EQ(cache.GetCount(), 1000u);

    // Once the system would allow the growth again, the failed storage still refuses to write
    // rather than start again from its first record.
    cap.RefuseOpens(false);
    cap.SetLimit(1 << 20);
    EXPECT_EQ(cache.AppendValue(ZDataValue(-1.0)), ZData::FileSystemError);
    EXPECT_EQ(cache.GetCount(), 1000u);
    ASSERT_NE(cache.MappedStart(), nullptr);
    ZDataValue v;
    ASSERT_EQ(cache.GetValue(0, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 0.0);
    ASSERT_EQ(cache.GetValue(999, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 999.0);
}

// With 16000 bytes allowed, 24000 and 18000 are refused and 15000 is granted. That is 1250
// records, so the highest index is 1249 and the 1001st value fits. A growth that succeeds on a
// smaller size is no failure.
TEST_F(DataCacheTest, GrowthBacksOffTowardsTheSizeThatIsNeeded)
{
    ScopedFileCap cap(16000);
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Reserve(1000));
    for (int i = 0; i <= 1000; ++i)
        ASSERT_EQ(cache.AppendValue(ZDataValue(double(i))), ZData::NoError);
    EXPECT_EQ(cap.Resizes(), (std::vector<qint64>{12000, 24000, 18000, 15000}));
    EXPECT_FALSE(cache.IsFailed());
    EXPECT_EQ(cache.GetCapacity(), 1249);
    EXPECT_EQ(cache.GetCount(), 1001u);
    ZDataValue v;
    ASSERT_EQ(cache.GetValue(1000, v), ZData::NoError);
    EXPECT_EQ(v.ToDouble(), 1000.0);
}

// Index 200000000 starts at byte 2400000000, past the largest signed 32-bit number, and the first
// size asked for is twice that, 4800000000, past the largest unsigned one. The limit of 1 MiB
// refuses the resize, so no file of that size is made.
TEST_F(DataCacheTest, FileSizesAreComputedIn64Bits)
{
    ScopedFileCap cap(1 << 20);
    ZDataCache cache(false);
    EXPECT_EQ(cache.ByteOffsetOf(200000000), 2400000000ull);
    EXPECT_FALSE(cache.EnsureCapacity(200000000));
    ASSERT_FALSE(cap.Resizes().empty());
    EXPECT_EQ(cap.Resizes().front(), 4800000000ll);
}

// A request that needs no growth answers true, since the room is there, and only logs a warning.
// The mapping must stay where it is, because pointers into it, such as those from MappedStart,
// would otherwise be left dangling for nothing.
TEST_F(DataCacheTest, GrowingToNoMoreThanTheMappingChangesNothing)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Reserve(1000));
    const uchar* mapping = cache.MappedStart();
    TestSupport::LogCapture log;
    EXPECT_TRUE(cache.IncreaseStorageBytes(12000, 12000));
    EXPECT_TRUE(cache.IncreaseStorageBytes(0, 0));
    EXPECT_EQ(cache.MappedStart(), mapping);
    EXPECT_EQ(cache.GetCapacity(), 999);
    EXPECT_EQ(log.Texts(),
              (QStringList{QStringLiteral("ZDataCache WARNING in increase storage bytes: requested "
                                          "new size is less than or equal to existing size: "
                                          "new=12000, existing=12000"),
                           QStringLiteral("ZDataCache WARNING in increase storage bytes: requested "
                                          "new size was ZERO.")}));
}

// A text is turned into a number when stored: its flags stay, its kind becomes real, and one that
// is no number, such as "abc", becomes an empty value. Going back, the number is formatted with
// the offset added, so the stored 2.5 shows as 2.75000000.
TEST_F(DataCacheTest, TextsAreReadAsNumbersAndNumbersShownAsTexts)
{
    // Both directions depend on the number format in use; with a decimal comma the texts below
    // would be read and shown differently.
    StorageTest::UseEnglishNumbers();
    ZDataCache cache(true);
    ZTextValue selected(QStringLiteral("2.5"));
    selected.header |= kSelected;
    ASSERT_EQ(cache.AppendText(selected), ZData::NoError);
    ASSERT_EQ(cache.AppendText(ZTextValue(QStringLiteral("abc"))), ZData::NoError);
    ASSERT_EQ(cache.InsertText(0, ZTextValue(QStringLiteral("-1"))), ZData::NoError);
    EXPECT_EQ(ReadCache(cache), (Numbers{-1.0, 2.5, std::nullopt}));
    ZDataValue v;
    cache.GetValue(1, v);
    EXPECT_EQ(v.header, kSelected | ZDataValue::KindReal);
    ASSERT_EQ(cache.SetText(2, ZTextValue(QStringLiteral("4"))), ZData::NoError);

    cache.SetOffset(0.25);
    ZTextValue text;
    ASSERT_EQ(cache.GetText(1, text), ZData::NoError);
    EXPECT_EQ(text.text, QStringLiteral("2.75000000"));
    EXPECT_EQ(text.header, kSelected | ZDataValue::KindText);
    // Index 3 is one past the end. The text still holds 2.75000000 from the read before, and the
    // refused read must empty it.
    EXPECT_EQ(cache.GetText(3, text), ZData::InvalidIndex);
    EXPECT_TRUE(text.IsEmpty());
    quint32 n = 9;
    QVector<ZTextValue> texts;
    ASSERT_EQ(cache.GetTexts(1, n, texts), ZData::NoError);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1].text, QStringLiteral("4.25000000"));
}
