// Pooled files: the pool holds no more descriptors than its bound however many files are open,
// never closes one in use, and a file opens again by its path as itself, also while threads
// use their files at once.
#include "platform/pooled_file.h"
#include "tests/support/temp_folder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Platform::PooledDescriptor;
using Platform::PooledFile;

QByteArray PooledFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PooledFileWrite(PooledFile& file, qint64 offset, const QByteArray& bytes)
{
    const PooledDescriptor descriptor = file.Use();
    return descriptor && ::pwrite(descriptor.Get(), bytes.constData(), size_t(bytes.size()),
                                  off_t(offset)) == bytes.size();
}

class PooledFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &m_before), 0);
        // The pool then keeps 8.
        rlimit lowered = m_before;
        lowered.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        ASSERT_EQ(Platform::PooledDescriptorLimit(), 8);
    }
    void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &m_before); }

    std::vector<std::unique_ptr<PooledFile>> OpenFiles(int count, const QString& prefix)
    {
        std::vector<std::unique_ptr<PooledFile>> files;
        for (int i = 0; i < count; ++i) {
            files.push_back(std::make_unique<PooledFile>());
            files.back()->SetPath(m_folder.FilePath(prefix + QString::number(i)));
            EXPECT_TRUE(files.back()->Open()) << i;
        }
        return files;
    }

    TestSupport::TempFolder m_folder;
    rlimit m_before{};
};

} // namespace

TEST_F(PooledFileTest, ManyFilesShareABoundedPoolAndADescriptorInUseStaysOpen)
{
    PooledFile kept;
    kept.SetPath(m_folder.FilePath(QStringLiteral("kept")));
    ASSERT_TRUE(kept.Open());
    const PooledDescriptor inUse = kept.Use();
    ASSERT_TRUE(inUse);

    // Four times the process's whole limit, each written through its own descriptor.
    std::vector<std::unique_ptr<PooledFile>> files = OpenFiles(256, QStringLiteral("f"));
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_TRUE(PooledFileWrite(*files[i], 0, QByteArray::number(qulonglong(i)))) << i;
    EXPECT_LE(Platform::PooledDescriptorsOpen(), Platform::PooledDescriptorLimit());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(PooledFileBytes(files[i]->Path()), QByteArray::number(qulonglong(i)));

    // The descriptor in use is still the kept file's.
    struct stat held {
    }, named{};
    ASSERT_EQ(::fstat(inUse.Get(), &held), 0);
    ASSERT_EQ(::stat(QFile::encodeName(kept.Path()).constData(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    EXPECT_TRUE(kept.HoldsDescriptor());

    files.clear();
    EXPECT_LE(Platform::PooledDescriptorsOpen(), 1);
}

TEST_F(PooledFileTest, AFileOpensAgainByItsPathOnlyAsItself)
{
    PooledFile file;
    const QString path = m_folder.FilePath(QStringLiteral("values"));
    file.SetPath(path);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Resize(8));
    file.LetGoOfDescriptor();
    EXPECT_FALSE(file.HoldsDescriptor());
    ASSERT_TRUE(PooledFileWrite(file, 0, "12345678"));
    EXPECT_EQ(file.Size(), 8);
    file.LetGoOfDescriptor();

    // Another file at the path is never used in its place, nor is a missing one made anew.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
    EXPECT_FALSE(file.Use());
    EXPECT_EQ(file.Error(), ENOENT);
    ASSERT_TRUE(QFile::copy(path + QStringLiteral(".moved"), path));
    EXPECT_FALSE(file.Resize(100));
    EXPECT_EQ(file.Error(), ESTALE);
    EXPECT_FALSE(file.ErrorString().isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), 8);

    // Back at its path, it is itself again.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".moved"), path));
    EXPECT_TRUE(file.Resize(16));
    EXPECT_EQ(file.Error(), 0);
    EXPECT_EQ(QFileInfo(path).size(), 16);

    file.Close();
    EXPECT_FALSE(file.Use());
    EXPECT_TRUE(file.Remove());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(PooledFileTest, ThreadsWritingTheirOwnFilesThroughOneSmallPoolEachKeepTheirBytes)
{
    constexpr int kThreads = 4;
    constexpr int kFilesEach = 40;
    constexpr int kRounds = 25;
    std::vector<std::vector<std::unique_ptr<PooledFile>>> files;
    for (int t = 0; t < kThreads; ++t)
        files.push_back(OpenFiles(kFilesEach, QStringLiteral("t%1_").arg(t)));

    // Each round writes one byte at the round's offset of every file of the thread: a
    // descriptor closed while in use, or handed to another file, puts a byte in the wrong file.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (int i = 0; i < kFilesEach; ++i)
                    if (!PooledFileWrite(*files[t][i], round, QByteArray(1, char('A' + t))))
                        ++failures[t];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
        for (int i = 0; i < kFilesEach; ++i)
            EXPECT_EQ(PooledFileBytes(files[t][i]->Path()), QByteArray(kRounds, char('A' + t)))
                << t << " " << i;
    }
    EXPECT_LE(Platform::PooledDescriptorsOpen(), Platform::PooledDescriptorLimit());
}
