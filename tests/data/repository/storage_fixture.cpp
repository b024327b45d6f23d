#include "tests/data/repository/storage_fixture.h"

#include "foundation/data_value.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "resources/resources.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QtEndian>

#include <cstring>

namespace StorageTest {

namespace {

class CappedMappedFile final : public IMappedFile {
public:
    explicit CappedMappedFile(std::shared_ptr<FileCap> cap)
        : m_file(CreateSystemMappedFile()), m_cap(std::move(cap))
    {
    }

    void SetFileName(const QString& path) override { m_file->SetFileName(path); }
    QString FileName() const override { return m_file->FileName(); }
    bool Exists() const override { return m_file->Exists(); }
    bool Open() override
    {
        m_refusedOpen = m_cap->refuseOpens;
        for (const QString& ending : qAsConst(m_cap->refusedFiles))
            m_refusedOpen = m_refusedOpen || m_file->FileName().endsWith(ending);
        return !m_refusedOpen && m_file->Open();
    }
    bool IsOpen() const override { return m_file->IsOpen(); }
    void Close() override { m_file->Close(); }
    void LetGoOfDescriptor() override { m_file->LetGoOfDescriptor(); }
    bool Remove() override { return m_file->Remove(); }
    qint64 Size() const override { return m_file->Size(); }
    bool Resize(qint64 bytes) override
    {
        m_cap->resizes.push_back(bytes);
        m_refused = bytes > m_cap->limit;
        return !m_refused && m_file->Resize(bytes);
    }
    uchar* Map(qint64 bytes) override { return m_file->Map(bytes); }
    bool Unmap(uchar* address) override { return m_file->Unmap(address); }
    int Error() const override
    {
        if (m_refusedOpen)
            return int(QFileDevice::OpenError);
        return m_refused ? int(QFileDevice::ResizeError) : m_file->Error();
    }
    QString ErrorString() const override { return m_file->ErrorString(); }

private:
    std::unique_ptr<IMappedFile> m_file;
    std::shared_ptr<FileCap> m_cap;
    bool m_refused = false;
    bool m_refusedOpen = false;
};

} // namespace

std::vector<double> ValuesOneByOne(const IDataStorage& storage)
{
    std::vector<double> numbers;
    for (quint32 i = 0; i < storage.GetCount(); ++i) {
        ZDataValue v;
        EXPECT_EQ(storage.GetValue(i, v), ZData::NoError);
        numbers.push_back(v.ToDouble());
    }
    return numbers;
}

void UseEnglishNumbers()
{
    InitLumetraResources();
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), false);
    ASSERT_TRUE(ZResourceManager::LoadStringTable(QStringLiteral("Lumetra")));
    ZNumberFormatter::LoadSymbolsFromStringTable();
    ASSERT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
}

QByteArray ValueRecord(quint32 header, double x)
{
    QByteArray bytes(12, '\0');
    qToLittleEndian(header, bytes.data());
    quint64 bits;
    std::memcpy(&bits, &x, sizeof bits);
    qToLittleEndian(bits, bytes.data() + 4);
    return bytes;
}

QByteArray ValueRecords(const std::vector<double>& numbers)
{
    QByteArray bytes;
    for (double n : numbers)
        bytes += ValueRecord(1, n);
    return bytes;
}

ScopedFileCap::ScopedFileCap(qint64 limit) : m_cap(std::make_shared<FileCap>())
{
    m_cap->limit = limit;
    std::shared_ptr<FileCap> cap = m_cap;
    SetMappedFileFactory([cap] { return std::make_unique<CappedMappedFile>(cap); });
}

ScopedFileCap::~ScopedFileCap()
{
    SetMappedFileFactory({});
}

} // namespace StorageTest
