// Value files through QFile, mapped shared through the platform's file mappings.
#include "data/repository/mapped_file.h"

#include "platform/file_mapping.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The file through QFile; its mappings through the descriptor, so that a growth can extend the
// mapping in place instead of mapping the whole file again (which would fault every page in once
// more on the next read).
class ZQtMappedFile final : public IMappedFile {
public:
    ~ZQtMappedFile() override
    {
        for (const Platform::FileMapping& mapping : m_mappings)
            Platform::UnmapFile(mapping);
    }

    void SetFileName(const QString& path) override { m_file.setFileName(path); }
    QString FileName() const override { return m_file.fileName(); }
    bool Exists() const override { return m_file.exists(); }
    bool Open() override
    {
        m_mapError = 0;
        return m_file.open(QIODevice::ReadWrite);
    }
    bool IsOpen() const override { return m_file.isOpen(); }
    void Close() override { m_file.close(); }
    bool Remove() override { return m_file.remove(); }
    qint64 Size() const override { return m_file.size(); }
    bool Resize(qint64 bytes) override
    {
        m_mapError = 0;
        const bool resized = m_file.resize(bytes);
        // QFile keeps the size it last read, which a resize does not update.
        m_file.size();
        return resized;
    }
    uchar* Map(qint64 bytes) override
    {
        // A mapping past the end of the file would fault on use instead of failing here.
        if (bytes <= 0 || !m_file.isOpen() || bytes > m_file.size())
            return nullptr;
        const Platform::FileMapping mapping = Platform::MapFileShared(m_file.handle(), bytes);
        if (!mapping.address) {
            NoteMapFailure();
            return nullptr;
        }
        m_mapError = 0;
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
        if (found == m_mappings.end() || found->bytes != oldBytes)
            return nullptr;
        if (!m_file.isOpen() || !Platform::GrowFileMapping(m_file.handle(), *found, newBytes))
            return nullptr; // the caller maps anew, which reports its own failure
        m_mapError = 0;
        return found->address;
    }
    bool WriteAt(qint64 offset, const uchar* data, qint64 bytes) override
    {
        return m_file.isOpen() && Platform::WriteFileAt(m_file.handle(), offset, data, bytes);
    }
    int Error() const override
    {
        return m_mapError != 0 ? m_mapError : static_cast<int>(m_file.error());
    }
    QString ErrorString() const override
    {
        return m_mapError != 0 ? m_mapErrorText : m_file.errorString();
    }

private:
    std::vector<Platform::FileMapping>::iterator Find(uchar* address)
    {
        return std::find_if(
            m_mappings.begin(), m_mappings.end(),
            [address](const Platform::FileMapping& m) { return m.address == address; });
    }
    // The file error a refused mapping is reported as, as QFile reports its own.
    void NoteMapFailure()
    {
        const int code = errno;
        m_mapErrorText = QString::fromLocal8Bit(std::strerror(code));
        if (code == ENOMEM || code == ENFILE)
            m_mapError = int(QFileDevice::ResourceError);
        else if (code == EACCES || code == EBADF)
            m_mapError = int(QFileDevice::PermissionsError);
        else
            m_mapError = int(QFileDevice::UnspecifiedError);
    }

    QFile m_file;
    std::vector<Platform::FileMapping> m_mappings;
    int m_mapError = 0;
    QString m_mapErrorText;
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
    return std::make_unique<ZQtMappedFile>();
}

void SetMappedFileFactory(MappedFileFactory factory)
{
    QMutexLocker lock(&FactoryMutex());
    Factory() = std::move(factory);
}
