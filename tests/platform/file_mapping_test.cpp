// Shared file mappings: growth in place within the held address space and by moving beyond it,
// both keeping every byte; writes at an offset seen through the mapping; refusals that leave a
// mapping as it was.
#include "platform/file_mapping.h"
#include "tests/support/temp_folder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The file's bytes read through the file, not the mapping.
QByteArray FileMappingTestRead(const QString& path, qint64 offset, int bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(bytes);
}

class FileMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file.setFileName(folder.FilePath(QStringLiteral("values.tmp")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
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
