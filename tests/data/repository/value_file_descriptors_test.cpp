// Value files hold a descriptor only while they are grown or written: thousands of them are
// made, grown, saved, loaded and grown again under a low limit on open files, with no more than
// a few descriptors held; and a loaded file that can no longer be opened again by its name
// (deleted, another file or a folder in its place, not writable) ends a growth as a file-system
// error with every value kept and nothing at its name changed.
#include "data/repository/data_cache.h"
#include "data/repository/storage_factory.h"
#include "data/repository/string_cache.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"
#include "platform/pooled_file.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The process's open descriptors, as the system counts them.
int OpenDescriptors()
{
    // Less the one that lists the folder.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size()) -
           1;
}

// Lowers the soft limit on open files while it lives.
class ScopedOpenFileLimit {
public:
    explicit ScopedOpenFileLimit(rlim_t soft)
    {
        m_saved = ::getrlimit(RLIMIT_NOFILE, &m_before) == 0;
        rlimit lowered = m_before;
        lowered.rlim_cur = soft;
        m_set = m_saved && soft <= m_before.rlim_max && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedOpenFileLimit()
    {
        if (m_saved)
            ::setrlimit(RLIMIT_NOFILE, &m_before);
    }
    ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
    ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;

    bool IsSet() const { return m_set; }

private:
    rlimit m_before{};
    bool m_saved = false;
    bool m_set = false;
};

ZStorageCacheBase& Base(const std::unique_ptr<IDataStorage>& storage)
{
    return dynamic_cast<ZStorageCacheBase&>(*storage);
}

QString TextAt(const IDataStorage& storage, quint32 index)
{
    ZTextValue text;
    EXPECT_EQ(storage.GetText(index, text), ZData::NoError);
    return text.text;
}

double NumberAt(const IDataStorage& storage, quint32 index)
{
    ZDataValue value;
    EXPECT_EQ(storage.GetValue(index, value), ZData::NoError);
    return value.ToDouble();
}

// Appends values [first, first + n) of the storage's series: numbers first + k / 4, or texts
// naming them.
quint32 AppendSeries(IDataStorage& storage, int file, int first, int n)
{
    if (storage.IsTextStorage()) {
        QVector<ZTextValue> texts;
        for (int k = first; k < first + n; ++k)
            texts.append(ZTextValue(QStringLiteral("file %1 value %2").arg(file).arg(k)));
        return storage.AppendTexts(texts);
    }
    QVector<ZDataValue> numbers;
    for (int k = first; k < first + n; ++k)
        numbers.append(ZDataValue(file + k / 4.0));
    return storage.AppendValues(numbers);
}

// The first, a middle and the last of `count` values are the storage's series.
void ExpectSeries(const IDataStorage& storage, int file, int count)
{
    ASSERT_EQ(storage.GetCount(), quint32(count)) << "file " << file;
    for (const int k : {0, count / 2, count - 1}) {
        if (storage.IsTextStorage())
            EXPECT_EQ(TextAt(storage, quint32(k)),
                      QStringLiteral("file %1 value %2").arg(file).arg(k));
        else
            EXPECT_EQ(NumberAt(storage, quint32(k)), file + k / 4.0) << "file " << file;
    }
}

class ValueFileDescriptorsTest : public StorageTest::WorkingFolderTest {};

} // namespace

TEST_F(ValueFileDescriptorsTest, ThousandsOfValueFilesGrowSaveAndLoadUnderALowLimitOnOpenFiles)
{
    constexpr int kFiles = 3000;
    ScopedOpenFileLimit limit(512);
    ASSERT_TRUE(limit.IsSet());
    const int before = OpenDescriptors();

    // Every tenth a text file, whose growth rewrites it whole.
    std::vector<std::unique_ptr<IDataStorage>> storages;
    for (int i = 0; i < kFiles; ++i) {
        storages.push_back(ZStorageFactory::CreateValueCache(
            i % 10 == 9 ? ZStorageFactory::kTexts : ZStorageFactory::kNumbers, 1000, 1e-9, false,
            false));
        ASSERT_NE(Base(storages.back()).MappedStart(), nullptr) << "file " << i;
    }
    // Recorded in turn, each past its reservation.
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(AppendSeries(*storages[i], i, 0, 1100), ZData::NoError) << "file " << i;
    for (int i = 0; i < kFiles; ++i)
        ExpectSeries(*storages[i], i, 1100);
    EXPECT_LE(OpenDescriptors() - before, Platform::PooledDescriptorLimit());

    QDomDocument document;
    std::vector<QDomElement> elements;
    for (const auto& storage : storages) {
        elements.push_back(document.createElement(QStringLiteral("Storage")));
        storage->Save(elements.back());
        Base(storage).SetOwnsFile(false); // the document keeps the files
    }
    storages.clear();
    ASSERT_EQ(QDir(DataPath(QString())).entryList(QDir::Files).size(), kFiles);

    // Loaded files hold no descriptor until they grow.
    for (int i = 0; i < kFiles; ++i) {
        if (i % 10 == 9)
            storages.push_back(std::make_unique<ZStringCache>());
        else
            storages.push_back(std::make_unique<ZDataCache>());
        storages.back()->Load(elements[std::size_t(i)]);
        ASSERT_EQ(Base(storages.back()).GetLoadOutcome(), ZStorageCacheBase::LoadOutcome::Opened);
    }
    EXPECT_LE(OpenDescriptors() - before, 0);
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(AppendSeries(*storages[i], i, 1100, 1200), ZData::NoError) << "file " << i;
    for (int i = 0; i < kFiles; ++i)
        ExpectSeries(*storages[i], i, 2300);
    EXPECT_LE(OpenDescriptors() - before, Platform::PooledDescriptorLimit());

    // Each storage removes its file by its name.
    storages.clear();
    EXPECT_EQ(QDir(DataPath(QString())).entryList(QDir::Files).size(), 0);
    EXPECT_LE(OpenDescriptors() - before, 0);
}

TEST_F(ValueFileDescriptorsTest, AFileThatCannotBeOpenedAgainEndsAGrowthAsAFileSystemError)
{
    // What is done to the loaded file's name, and what must be there afterwards, untouched.
    struct Case {
        const char* what;
        std::function<void(const QString&)> spoil;
        std::function<void(const QString&, const QByteArray&)> check;
        bool writeForbidden;
    };
    const QByteArray other("another file's bytes");
    const Case cases[] = {
        {"deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
         [](const QString& path, const QByteArray&) {
             EXPECT_FALSE(QFileInfo::exists(path)); // never made again
         },
         false},
        {"another file in its place",
         [&other](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_EQ(file.write(other), other.size());
         },
         [&other](const QString& path, const QByteArray&) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             EXPECT_EQ(file.readAll(), other);
         },
         false},
        {"a folder in its place",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         },
         [](const QString& path, const QByteArray&) { EXPECT_TRUE(QFileInfo(path).isDir()); },
         false},
        {"not writable",
         [](const QString& path) { ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner)); },
         [](const QString& path, const QByteArray& bytes) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             EXPECT_EQ(file.readAll(), bytes);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Storage"));
        {
            ZDataCache made(false);
            ASSERT_TRUE(made.Reserve(1000));
            for (int k = 0; k < 1000; ++k)
                ASSERT_EQ(made.AppendValue(ZDataValue(k * 0.5)), ZData::NoError);
            made.Save(element);
            made.SetOwnsFile(false);
        }
        ZDataCache loaded;
        loaded.Load(element);
        ASSERT_EQ(loaded.GetLoadOutcome(), ZStorageCacheBase::LoadOutcome::Opened);
        const QString path = loaded.GetAbsolutePath();
        QFile original(path);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        original.close();
        ASSERT_EQ(bytes.size(), 12000);
        c.spoil(path);

        TestSupport::LogCapture log;
        {
            // Root may write whatever a file's permissions say; a file-system identity of
            // nobody's, for this thread alone, may not.
            const bool asNobody = c.writeForbidden && ::geteuid() == 0;
            if (asNobody)
                ::setfsuid(65534);
            EXPECT_EQ(loaded.AppendValue(ZDataValue(-1.0)), ZData::FileSystemError);
            if (asNobody)
                ::setfsuid(0);
        }
        EXPECT_TRUE(loaded.IsFailed());
        EXPECT_TRUE(log.HasFragment(QStringLiteral("error = 5, requested size = 24000")))
            << log.Texts().join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(loaded.GetCount(), 1000u);
        EXPECT_EQ(NumberAt(loaded, 0), 0.0);
        EXPECT_EQ(NumberAt(loaded, 999), 499.5);
        c.check(path, bytes);

        // The loaded storage lets go of the name without touching what is there now.
        loaded.SetOwnsFile(false);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        if (QFileInfo(path).isDir())
            QDir().rmdir(path);
        else
            QFile::remove(path);
    }
}
