// Shared file mappings: growth in place within the held address space and by moving beyond it,
// both keeping every byte; writes at an offset seen through the mapping; refusals that leave a
// mapping as it was; address space held in proportion to the files, within a shared budget, and
// less of it, down to none, where the system refuses to hold more.
#include "platform/file_mapping.h"
#include "tests/support/temp_folder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// The file's bytes read through the file, not the mapping.
QByteArray FileMappingTestRead(const QString& path, qint64 offset, int bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(bytes);
}

// The process's address space, from the system's own account of it.
qint64 FileMappingTestAddressSpace()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// A system that holds no more than this many bytes at once, as one under an address-space
// limit refuses; each refusal counted.
std::atomic<qint64> g_largestHold{0};
std::atomic<int> g_refusedHolds{0};

uchar* LimitedHolder(qint64 bytes)
{
    if (bytes > g_largestHold.load()) {
        ++g_refusedHolds;
        return nullptr;
    }
    return Platform::HoldAddressSpace(bytes);
}

class FileMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file.setFileName(folder.FilePath(QStringLiteral("values.tmp")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    }
    void TearDown() override
    {
        Platform::SetAddressSpaceHolder(nullptr);
        Platform::SetFileMappingRoomBudget(-1);
    }

    TestSupport::TempFolder folder;
    QFile file;
};

} // namespace

TEST_F(FileMappingTest, GrowthKeepsEveryByteInPlaceAndMovesOnlyPastTheHeldSpace)
{
    // Not a whole number of pages, as value files of 12-byte records seldom are.
    const qint64 first = 5000;
    ASSERT_TRUE(file.resize(first));
    Platform::FileMapping mapping = Platform::MapFileShared(int(file.handle()), first);
    ASSERT_NE(mapping.address, nullptr);
    EXPECT_EQ(mapping.bytes, first);
    EXPECT_GE(mapping.reserved, first);
    for (qint64 i = 0; i < first; ++i)
        mapping.address[i] = uchar(i * 7);

    // Within the held space: the same address, the next pages behind the first.
    const qint64 second = 3 * 4096 + 12;
    ASSERT_TRUE(file.resize(second));
    uchar* const before = mapping.address;
    ASSERT_TRUE(Platform::GrowFileMapping(int(file.handle()), mapping, second));
    EXPECT_EQ(mapping.address, before);
    EXPECT_EQ(mapping.bytes, second);
    mapping.address[second - 1] = 0xA5;
    mapping.address[first] = 0x5A;

    // Past the held space (a sparse file, so nothing is written to the disk): the mapping moves
    // and its bytes come along.
    const qint64 third = mapping.reserved + 4096 + 12;
    ASSERT_TRUE(file.resize(third));
    ASSERT_TRUE(Platform::GrowFileMapping(int(file.handle()), mapping, third));
    EXPECT_EQ(mapping.bytes, third);
    EXPECT_GE(mapping.reserved, third);
    for (qint64 i = 0; i < first; ++i)
        ASSERT_EQ(mapping.address[i], uchar(i * 7)) << i;
    EXPECT_EQ(mapping.address[first], 0x5A);
    EXPECT_EQ(mapping.address[second - 1], 0xA5);
    mapping.address[third - 1] = 0x3C;

    // What the mapping holds is the file's.
    EXPECT_EQ(FileMappingTestRead(file.fileName(), third - 1, 1), QByteArray(1, char(0x3C)));
    EXPECT_EQ(FileMappingTestRead(file.fileName(), second - 1, 1), QByteArray(1, char(0xA5)));
    EXPECT_TRUE(Platform::UnmapFile(mapping));
}

TEST_F(FileMappingTest, WritesAtAnOffsetAreSeenThroughTheMapping)
{
    const qint64 size = 64 * 1024 + 36;
    ASSERT_TRUE(file.resize(size));
    const Platform::FileMapping mapping = Platform::MapFileShared(int(file.handle()), size);
    ASSERT_NE(mapping.address, nullptr);
    mapping.address[0] = 1;

    QByteArray block(40000, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i % 251);
    const qint64 offset = 4093; // across page boundaries
    ASSERT_TRUE(Platform::WriteFileAt(int(file.handle()), offset, block.constData(), block.size()));
    EXPECT_EQ(std::memcmp(mapping.address + offset, block.constData(), size_t(block.size())), 0);
    EXPECT_EQ(mapping.address[0], 1) << "bytes before the write stay";
    EXPECT_EQ(FileMappingTestRead(file.fileName(), offset, block.size()), block);
    EXPECT_EQ(file.size(), size) << "a write inside the file does not extend it";
    EXPECT_TRUE(Platform::UnmapFile(mapping));
}

TEST_F(FileMappingTest, RefusedRequestsLeaveTheMappingAsItWas)
{
    EXPECT_EQ(Platform::MapFileShared(-1, 4096).address, nullptr);
    EXPECT_EQ(Platform::MapFileShared(int(file.handle()), 0).address, nullptr);
    EXPECT_FALSE(Platform::WriteFileAt(-1, 0, "x", 1));

    ASSERT_TRUE(file.resize(8192));
    Platform::FileMapping mapping = Platform::MapFileShared(int(file.handle()), 8192);
    ASSERT_NE(mapping.address, nullptr);
    mapping.address[8191] = 9;
    const Platform::FileMapping held = mapping;
    // Shrinking is not growing, and a growth needs a descriptor.
    EXPECT_FALSE(Platform::GrowFileMapping(int(file.handle()), mapping, 4096));
    EXPECT_FALSE(Platform::GrowFileMapping(-1, mapping, 16384));
    EXPECT_EQ(mapping.address, held.address);
    EXPECT_EQ(mapping.bytes, held.bytes);
    EXPECT_EQ(mapping.reserved, held.reserved);
    EXPECT_EQ(mapping.address[8191], 9);
    EXPECT_TRUE(Platform::UnmapFile(mapping));
    EXPECT_FALSE(Platform::UnmapFile(Platform::FileMapping()));
}

TEST_F(FileMappingTest, SmallFilesHoldLittleMoreAddressSpaceThanTheirPages)
{
    // A document of many small value files: each mapping's room is in proportion to its file,
    // so hundreds of them fit in a process limited to a few gigabytes.
    const qint64 size = 12000; // a thousand 12-byte records
    ASSERT_TRUE(file.resize(size));
    const qint64 before = FileMappingTestAddressSpace();
    ASSERT_GT(before, 0);
    std::vector<Platform::FileMapping> mappings;
    for (int i = 0; i < 200; ++i) {
        mappings.push_back(Platform::MapFileShared(int(file.handle()), size));
        ASSERT_NE(mappings.back().address, nullptr);
        EXPECT_LE(mappings.back().reserved, 2 * 12288) << "room for twice the pages at most";
    }
    const qint64 grown = FileMappingTestAddressSpace() - before;
    for (const Platform::FileMapping& mapping : mappings)
        EXPECT_TRUE(Platform::UnmapFile(mapping));
    EXPECT_LT(grown, qint64(32) << 20) << "200 mappings of 12 kB held " << grown << " bytes";
}

TEST_F(FileMappingTest, RoomComesFromABudgetThatUnmappingGivesBack)
{
    const qint64 page = 4096;
    ASSERT_TRUE(file.resize(8 * page));
    const Platform::FileMappingFigures before = Platform::GetFileMappingFigures();
    ASSERT_EQ(before.mappings, 0) << "no other mapping of the process takes room of the budget";
    // Room for one mapping and a half; the third gets none and still maps.
    Platform::SetFileMappingRoomBudget(12 * page);
    std::vector<Platform::FileMapping> mappings;
    for (int i = 0; i < 3; ++i) {
        mappings.push_back(Platform::MapFileShared(int(file.handle()), 8 * page));
        ASSERT_NE(mappings.back().address, nullptr);
    }
    EXPECT_EQ(mappings[0].reserved, 16 * page);
    EXPECT_EQ(mappings[1].reserved, 12 * page);
    EXPECT_EQ(mappings[2].reserved, 8 * page);
    const Platform::FileMappingFigures held = Platform::GetFileMappingFigures();
    EXPECT_EQ(held.mappings - before.mappings, 3);
    EXPECT_EQ(held.mappedBytes - before.mappedBytes, 24 * page);
    EXPECT_EQ(held.heldBytes - before.heldBytes, 36 * page);

    // Growing into the room uses it up; growing past it moves the mapping, which takes room
    // again as the budget allows.
    ASSERT_TRUE(file.resize(14 * page));
    ASSERT_TRUE(Platform::GrowFileMapping(int(file.handle()), mappings[0], 14 * page));
    EXPECT_EQ(mappings[0].reserved, 16 * page) << "grown in place";
    EXPECT_TRUE(Platform::UnmapFile(mappings[1]));
    mappings.erase(mappings.begin() + 1);
    // The room let go of is there for the next mapping.
    mappings.push_back(Platform::MapFileShared(int(file.handle()), 8 * page));
    ASSERT_NE(mappings.back().address, nullptr);
    EXPECT_EQ(mappings.back().reserved, 16 * page);
    for (const Platform::FileMapping& mapping : mappings)
        EXPECT_TRUE(Platform::UnmapFile(mapping));
    const Platform::FileMappingFigures after = Platform::GetFileMappingFigures();
    EXPECT_EQ(after.mappings, before.mappings);
    EXPECT_EQ(after.mappedBytes, before.mappedBytes);
    EXPECT_EQ(after.heldBytes, before.heldBytes);
}

TEST_F(FileMappingTest, WhereTheSystemRefusesToHoldRoomAMappingTakesLessAndMovesToGrow)
{
    const qint64 page = 4096;
    const struct {
        const char* what;
        qint64 largestHold;
        qint64 reserved; // of a 5-page file, whose room would be 5 pages
    } cases[] = {
        {"all the room", 1 << 30, 10 * page},
        {"room for two of the five pages", 7 * page, 7 * page},
        {"no room", 5 * page + 100, 5 * page},
        {"nothing held: a plain mapping", 0, 5 * page},
    };
    Platform::SetAddressSpaceHolder(LimitedHolder);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        g_largestHold = row.largestHold;
        g_refusedHolds = 0;
        const qint64 first = 5 * page - 20;
        ASSERT_TRUE(file.resize(first));
        const Platform::FileMappingFigures before = Platform::GetFileMappingFigures();
        Platform::FileMapping mapping = Platform::MapFileShared(int(file.handle()), first);
        ASSERT_NE(mapping.address, nullptr);
        EXPECT_EQ(mapping.reserved, row.reserved);
        EXPECT_EQ(g_refusedHolds > 0, row.largestHold < 10 * page);
        for (qint64 i = 0; i < first; ++i)
            mapping.address[i] = uchar(i * 13);

        // Growth far past any room it got: each step moves the mapping when it must, and every
        // byte comes along.
        for (qint64 bytes = first + 2 * page; bytes < 64 * page; bytes = bytes * 3 / 2) {
            ASSERT_TRUE(file.resize(bytes));
            const qint64 old = mapping.bytes;
            ASSERT_TRUE(Platform::GrowFileMapping(int(file.handle()), mapping, bytes));
            EXPECT_EQ(mapping.bytes, bytes);
            EXPECT_GE(mapping.reserved, bytes);
            mapping.address[bytes - 1] = uchar(bytes);
            ASSERT_EQ(mapping.address[old - 1], uchar(old == first ? (old - 1) * 13 : old));
        }
        for (qint64 i = 0; i < first; ++i)
            ASSERT_EQ(mapping.address[i], uchar(i * 13)) << i;
        EXPECT_EQ(FileMappingTestRead(file.fileName(), mapping.bytes - 1, 1),
                  QByteArray(1, char(uchar(mapping.bytes))));
        EXPECT_TRUE(Platform::UnmapFile(mapping));
        const Platform::FileMappingFigures after = Platform::GetFileMappingFigures();
        EXPECT_EQ(after.heldBytes, before.heldBytes);
        EXPECT_EQ(after.mappings, before.mappings);
        ASSERT_TRUE(file.resize(0));
    }
}
