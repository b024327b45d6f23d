// Value files by their path, mapped shared through the platform's file mappings, each holding a
// descriptor of the platform's pool only while it is used.
#include "data/repository/mapped_file.h"

#include "platform/file_mapping.h"
#include "platform/pooled_file.h"

#include <QFile>
#include <QFileDevice>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The file by its path; its mappings through a descriptor, so that a growth can extend the
// mapping in place instead of mapping the whole file again (which would fault every page in once
// more on the next read). The descriptor is the pool's: a file left alone gives it up, and is
// opened again, by its path and only as the same file, when it must grow or be written.
class ZSystemMappedFile final : public IMappedFile {
public:
    ~ZSystemMappedFile() override
    {
        for (const Platform::FileMapping& mapping : m_mappings)
            Platform::UnmapFile(mapping);
    }

    void SetFileName(const QString& path) override { m_file.SetPath(path); }
    QString FileName() const override { return m_file.Path(); }
    bool Exists() const override
    {
        return !m_file.Path().isEmpty() && QFile::exists(m_file.Path());
    }
    bool Open() override
    {
        if (m_file.Open())
            return Succeeded();
        return Failed(QFileDevice::OpenError);
    }
    bool IsOpen() const override { return m_file.IsOpen(); }
    void Close() override { m_file.Close(); }
    void LetGoOfDescriptor() override { m_file.LetGoOfDescriptor(); }
    bool Remove() override
    {
        if (m_file.Remove())
            return Succeeded();
        return Failed(QFileDevice::RemoveError);
    }
    qint64 Size() const override { return std::max<qint64>(m_file.Size(), 0); }
    bool Resize(qint64 bytes) override
    {
        // A file that cannot be opened again is told apart from one that refuses the size.
        const Platform::PooledDescriptor descriptor = m_file.Use();
        if (!descriptor)
            return Failed(QFileDevice::OpenError);
        if (m_file.Resize(bytes))
            return Succeeded();
        return Failed(QFileDevice::ResizeError);
    }
    uchar* Map(qint64 bytes) override
    {
        if (bytes <= 0 || !m_file.IsOpen())
            return nullptr;
        const Platform::PooledDescriptor descriptor = m_file.Use();
        if (!descriptor) {
            Failed(QFileDevice::OpenError);
            return nullptr;
        }
        // A mapping past the end of the file would fault on use instead of failing here.
        if (bytes > m_file.Size())
            return nullptr;
        const Platform::FileMapping mapping = Platform::MapFileShared(descriptor.Get(), bytes);
        if (!mapping.address) {
            NoteMapFailure();
            return nullptr;
        }
        Succeeded();
        m_mappings.push_back(mapping);
        return mapping.address;
    }
    bool Unmap(uchar* address) override
    {
        const auto found = Find(address);
        if (found == m_mappings.end())
            return false;
        const bool unmapped = Platform::UnmapFile(*found);
        m_mappings.erase(found);
        return unmapped;
    }
    uchar* GrowMapping(uchar* address, qint64 oldBytes, qint64 newBytes) override
    {
        const auto found = Find(address);
        if (found == m_mappings.end() || found->bytes != oldBytes || !m_file.IsOpen())
            return nullptr;
        const Platform::PooledDescriptor descriptor = m_file.Use();
        if (!descriptor || !Platform::GrowFileMapping(descriptor.Get(), *found, newBytes))
            return nullptr; // the caller maps anew, which reports its own failure
        Succeeded();
        return found->address;
    }
    bool WriteAt(qint64 offset, const uchar* data, qint64 bytes) override
    {
        if (!m_file.IsOpen())
            return false;
        const Platform::PooledDescriptor descriptor = m_file.Use();
        return descriptor && Platform::WriteFileAt(descriptor.Get(), offset, data, bytes);
    }
    int Error() const override { return m_error; }
    QString ErrorString() const override { return m_errorText; }

private:
    std::vector<Platform::FileMapping>::iterator Find(uchar* address)
    {
        return std::find_if(
            m_mappings.begin(), m_mappings.end(),
            [address](const Platform::FileMapping& m) { return m.address == address; });
    }
    bool Succeeded()
    {
        m_error = 0;
        m_errorText.clear();
        return true;
    }
    // The file error a failure is reported as, as QFile reports its own; a file the system has
    // no descriptor for is out of a resource, whatever the operation.
    bool Failed(QFileDevice::FileError error)
    {
        const int code = m_file.Error();
        m_error = int(code == EMFILE || code == ENFILE ? QFileDevice::ResourceError : error);
        m_errorText = m_file.ErrorString();
        return false;
    }
    // The file error a refused mapping is reported as.
    void NoteMapFailure()
    {
        const int code = errno;
        m_errorText = QString::fromLocal8Bit(std::strerror(code));
        if (code == ENOMEM || code == ENFILE)
            m_error = int(QFileDevice::ResourceError);
        else if (code == EACCES || code == EBADF)
            m_error = int(QFileDevice::PermissionsError);
        else
            m_error = int(QFileDevice::UnspecifiedError);
    }

    // Size asks the pool for the descriptor, which the pool may have to open again.
    mutable Platform::PooledFile m_file;
    std::vector<Platform::FileMapping> m_mappings;
    int m_error = 0;
    QString m_errorText;
};

QMutex& FactoryMutex()
{
    static QMutex mutex;
    return mutex;
}

MappedFileFactory& Factory()
{
    static MappedFileFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<IMappedFile> CreateMappedFile()
{
    MappedFileFactory factory;
    {
        QMutexLocker lock(&FactoryMutex());
        factory = Factory();
    }
    if (factory)
        return factory();
    return CreateSystemMappedFile();
}

std::unique_ptr<IMappedFile> CreateSystemMappedFile()
{
    return std::make_unique<ZSystemMappedFile>();
}

void SetMappedFileFactory(MappedFileFactory factory)
{
    QMutexLocker lock(&FactoryMutex());
    Factory() = std::move(factory);
}
