// Value files through QFile, which maps them with the system's shared file mappings.
#include "data/repository/mapped_file.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {

class ZQtMappedFile final : public IMappedFile {
public:
    void SetFileName(const QString& path) override { m_file.setFileName(path); }
    QString FileName() const override { return m_file.fileName(); }
    bool Exists() const override { return m_file.exists(); }
    bool Open() override { return m_file.open(QIODevice::ReadWrite); }
    bool IsOpen() const override { return m_file.isOpen(); }
    void Close() override { m_file.close(); }
    bool Remove() override { return m_file.remove(); }
    qint64 Size() const override { return m_file.size(); }
    bool Resize(qint64 bytes) override
    {
        const bool resized = m_file.resize(bytes);
        // Qt checks a mapping against the size it last read, which a resize does not update.
        m_file.size();
        return resized;
    }
    uchar* Map(qint64 bytes) override { return bytes > 0 ? m_file.map(0, bytes) : nullptr; }
    bool Unmap(uchar* address) override { return m_file.unmap(address); }
    int Error() const override { return static_cast<int>(m_file.error()); }
    QString ErrorString() const override { return m_file.errorString(); }

private:
    QFile m_file;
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
