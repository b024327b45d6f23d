// Files written whole or not at all: a write that fails, whether the system refuses the file or
// the writer gives up, leaves the file that was there as it was and says why.
#include "foundation/whole_file.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

TEST(WholeFileTest, AFailedWriteLeavesTheFileThereAndSaysWhy)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.Write(QStringLiteral("kept.txt"), "before"));
    ASSERT_TRUE(folder.Write(QStringLiteral("plain"), "a file, not a folder"));
    const auto writes = [](const QByteArray& bytes) {
        return [bytes](QIODevice& file, QString&) { return file.write(bytes) == bytes.size(); };
    };
    const auto refuses = [](QIODevice& file, QString& why) {
        file.write("half");
        why = QStringLiteral("the writer gave up");
        return false;
    };
    const struct {
        const char* file;
        std::function<bool(QIODevice&, QString&)> write;
        bool written;
        QByteArray after;
        QString error;
    } cases[] = {
        {"kept.txt", writes("after"), true, "after", QString()},
        {"kept.txt", refuses, false, "before", QStringLiteral("the writer gave up")},
        {"plain/inside.txt", writes("x"), false, QByteArray(),
         QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        {"new.txt", writes("fresh"), true, "fresh", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (qstrcmp(c.file, "kept.txt") == 0) {
            ASSERT_TRUE(folder.Write(QStringLiteral("kept.txt"), "before"));
        }
        QString error;
        EXPECT_EQ(WriteWholeFile(folder.FilePath(QString::fromLatin1(c.file)), QIODevice::NotOpen,
                                 c.write, error),
                  c.written);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(folder.Read(QString::fromLatin1(c.file)), c.after);
    }
    // No temporary file is left beside the one that stayed.
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files).size(), 3);
}

// A writer that hands the file many small pieces, as a page or a table is written, fills the
// file's buffer before the disk: the disk's refusal comes when the buffer goes out, and is as
// much a failure as one that came at the first write.
TEST(WholeFileTest, ARefusalOfSmallWritesIsAFailureToo)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.Write(QStringLiteral("kept.txt"), "before"));
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = WriteWholeFile(
        folder.FilePath(QStringLiteral("kept.txt")), QIODevice::NotOpen,
        [](QIODevice& file, QString&) {
            for (int line = 0; line < 100; ++line) {
                if (file.write("a line of the table\n") < 0)
                    return false;
            }
            return true;
        },
        error);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(folder.Read(QStringLiteral("kept.txt")), QByteArray("before"));
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.txt")});
}

} // namespace
