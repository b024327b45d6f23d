// Only regular files are opened: a folder, a pipe and a link to an endless device are refused
// before they are opened (a pipe's open would wait for a writer), a file over the caller's bound
// is refused, and a regular file is read whole.
#include "platform/regular_file.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace RegularFileTests {

using Platform::RegularFile;

TEST(RegularFile, OnlyARegularFileWithinTheBoundIsRead)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.Write(QStringLiteral("image.bin"), QByteArray("0123456789")));
    ASSERT_TRUE(QDir(folder.Path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(folder.FilePath(QStringLiteral("image.bin")),
                            folder.FilePath(QStringLiteral("link.bin"))));
    const QString pipe = TestSupport::MakePipe(folder, QStringLiteral("pipe.bin"));
    const QString endless = TestSupport::MakeEndlessLink(folder, QStringLiteral("zero.bin"));
    ASSERT_FALSE(pipe.isEmpty());
    ASSERT_FALSE(endless.isEmpty());
    const struct {
        const char* name;
        QString path;
        qint64 maxBytes;
        RegularFile expected;
        QByteArray bytes;
    } cases[] = {
        {"a regular file", folder.FilePath(QStringLiteral("image.bin")), 10, RegularFile::Opened,
         "0123456789"},
        {"without a bound", folder.FilePath(QStringLiteral("image.bin")), -1, RegularFile::Opened,
         "0123456789"},
        {"a link to a regular file", folder.FilePath(QStringLiteral("link.bin")), 10,
         RegularFile::Opened, "0123456789"},
        {"one byte over the bound", folder.FilePath(QStringLiteral("image.bin")), 9,
         RegularFile::TooLarge, ""},
        {"a missing file", folder.FilePath(QStringLiteral("none.bin")), 10, RegularFile::Missing,
         ""},
        {"a folder", folder.FilePath(QStringLiteral("sub")), 10, RegularFile::NotRegular, ""},
        {"a pipe", pipe, 10, RegularFile::NotRegular, ""},
        {"a link to /dev/zero", endless, -1, RegularFile::NotRegular, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes("left over");
        EXPECT_EQ(Platform::ReadRegularFile(c.path, c.maxBytes, bytes), c.expected);
        EXPECT_EQ(bytes, c.bytes);
        QFile file(c.path);
        EXPECT_EQ(Platform::OpenRegularFile(file, c.maxBytes), c.expected);
        EXPECT_EQ(file.isOpen(), c.expected == RegularFile::Opened);
        EXPECT_EQ(Platform::IsRegularFile(c.path),
                  c.expected == RegularFile::Opened || c.expected == RegularFile::TooLarge);
    }
}

} // namespace RegularFileTests
