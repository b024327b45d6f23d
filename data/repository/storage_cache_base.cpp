// Value files: naming, growth with back-off, mapping, saving and re-opening, removal.
#include "data/repository/storage_cache_base.h"

#include "data/repository/mapped_file.h"
#include "data/repository/storage_attributes.h"
#include "foundation/data_value.h"
#include "foundation/document_files.h"
#include "foundation/settings.h"

#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

const QString kFileNameAttribute = QStringLiteral("FileName");
const QString kCountAttribute = QStringLiteral("DataCacheDataSize");
const QString kEpsilonAttribute = QStringLiteral("CacheEpsilon");

constexpr double kConstructedEpsilon = 2.220446049250313e-16; // 2^-52
constexpr double kLoadedEpsilon = 1e-9;
// Back-off stops once an increase is smaller than this.
constexpr qint64 kSmallestIncrease = 1000;

// Process-wide, never reset, so no two files of one process share a name even when an object
// address is reused.
std::atomic<quint32> g_fileCounter{1};

// A file, folder or link (even one that leads nowhere) of that name is there.
bool IsTaken(const QString& path)
{
    const QFileInfo file(path);
    return file.exists() || file.isSymLink();
}

void Log(const QString& text)
{
    qDebug().noquote() << text;
}

std::atomic<int> g_documentLoads{0};

} // namespace

ZStorageCacheBase::DocumentLoad::DocumentLoad()
{
    g_documentLoads.fetch_add(1);
}

ZStorageCacheBase::DocumentLoad::~DocumentLoad()
{
    g_documentLoads.fetch_sub(1);
}

ZStorageCacheBase::ZStorageCacheBase()
    : m_recordSize(0), m_epsilon(kConstructedEpsilon), m_keepTrailingEmpty(false),
      m_file(CreateMappedFile())
{
}

ZStorageCacheBase::ZStorageCacheBase(bool keepTrailingEmpty, quint32 recordSize)
    : m_recordSize(recordSize), m_epsilon(kConstructedEpsilon),
      m_keepTrailingEmpty(keepTrailingEmpty), m_file(CreateMappedFile())
{
}

ZStorageCacheBase::~ZStorageCacheBase()
{
    const bool lastUser = UnshareFile();
    if ((m_ownsFile || m_deleteOnDestroy) && DeleteCacheFilesOnClose() && lastUser) {
        m_count = 0;
        ReleaseMapping();
        if (!m_file->FileName().isEmpty())
            m_file->Remove();
    } else {
        ReleaseMapping();
        m_file->Close();
    }
}

void ZStorageCacheBase::ShareFile(const QString& path)
{
    const QString key = QDir::cleanPath(path);
    if (key == m_sharedPath)
        return;
    UnshareFile();
    if (key.isEmpty())
        return;
    DocumentFiles::Share(key, DocumentFileKind::Values);
    m_sharedPath = key;
}

bool ZStorageCacheBase::ShareUnusedFile(const QString& path)
{
    const QString key = QDir::cleanPath(path);
    UnshareFile();
    // Any part's file counts, not only another storage's: a calibration rewrites its file
    // whole at every save.
    if (!DocumentFiles::TakeUnused(key, DocumentFileKind::Values))
        return false;
    m_sharedPath = key;
    return true;
}

bool ZStorageCacheBase::UnshareFile()
{
    const bool fromDocument = std::exchange(m_fileFromDocument, false);
    if (m_sharedPath.isEmpty())
        return true;
    const QString key = std::exchange(m_sharedPath, QString());
    if (!DocumentFiles::Release(key)) {
        Log(QStringLiteral("ZStorageCacheBase: The value file stays for the other part that "
                           "uses it, path=%1")
                .arg(key));
        return false;
    }
    // The file a document brought may be the one that a storage loaded later from the same
    // document reads.
    return !(fromDocument && g_documentLoads.load() > 0);
}

void ZStorageCacheBase::ReleaseMapping()
{
    if (m_start)
        m_file->Unmap(m_start);
    m_start = m_end = m_write = nullptr;
    m_capacity = -1;
}

QString ZStorageCacheBase::MakeFilePath()
{
    if (m_fileName.isEmpty()) {
        const quint32 address = quint32(reinterpret_cast<quintptr>(this) & 0xFFFFFFFFu);
        // A document may have brought a file of a generated name from an earlier session, and
        // another part may have named one it has not written yet: such a name is passed over,
        // or growing this storage would write over that file.
        do {
            const quint32 counter = g_fileCounter.fetch_add(1, std::memory_order_relaxed);
            m_generatedName =
                QStringLiteral("Z_%1_%2.tmp").arg(address, 8, 16, QLatin1Char('0')).arg(counter);
            m_fileName = GetExperimentFilePath(kExperimentData, m_generatedName);
        } while (IsTaken(GetAbsoluteFilePath(m_fileName)) ||
                 DocumentFiles::IsTaken(GetAbsoluteFilePath(m_fileName)));
    }
    m_absolutePath = GetAbsoluteFilePath(m_fileName);
    return m_absolutePath;
}

quint64 ZStorageCacheBase::ByteOffsetOf(quint64 index) const
{
    return HasFixedRecordSize() ? index * m_recordSize : 0;
}

quint64 ZStorageCacheBase::IndexAtByteOffset(quint64 bytes) const
{
    if (!HasFixedRecordSize() || m_recordSize == 0)
        return ZData::NoIndex;
    return bytes / m_recordSize;
}

quint32 ZStorageCacheBase::CountFromBytes() const
{
    if (!m_start || m_recordSize == 0)
        return 0;
    return quint32(quint64(m_write - m_start) / m_recordSize);
}

qint64 ZStorageCacheBase::CapacityForBytes(quint64 bytes) const
{
    if (!HasFixedRecordSize() || m_recordSize == 0)
        return -1;
    return qint64(IndexAtByteOffset(bytes)) - 1;
}

bool ZStorageCacheBase::Reserve(quint32 n)
{
    const quint32 records = std::clamp(n, kMinimumReservation, kMaximumReservation);
    const qint64 bytes = qint64(records) * m_recordSize;
    return IncreaseStorageBytes(bytes, bytes);
}

bool ZStorageCacheBase::Grow(quint64 n)
{
    if (!HasFixedRecordSize())
        return false;
    // Twice the bytes that are needed, so appends one at a time remap about log2(n) times; a
    // fresh storage starts at the smallest reservation. The minimum is what record n needs.
    const qint64 minimum = qint64(ByteOffsetOf(n + 1));
    const qint64 requested =
        std::max<qint64>(2 * qint64(ByteOffsetOf(n)), qint64(ByteOffsetOf(kMinimumReservation)));
    return IncreaseStorageBytes(std::max(requested, minimum), minimum);
}

bool ZStorageCacheBase::EnsureCapacity(quint64 n)
{
    if (m_capacity >= 0 && quint64(m_capacity) >= n)
        return true;
    return Grow(n) && m_capacity >= 0 && quint64(m_capacity) >= n;
}

quint32 ZStorageCacheBase::RoomFor(quint64 total)
{
    if (total > kMaximumCount)
        return ZData::StorageBufferOverflow;
    if (total == 0)
        return ZData::NoError;
    return EnsureCapacity(total - 1) ? ZData::NoError : ZData::FileSystemError;
}

bool ZStorageCacheBase::IncreaseStorageBytes(qint64 requested, qint64 minimum)
{
    if (m_failed)
        return false;
    const qint64 oldSize = m_start ? m_end - m_start : 0;
    const qint64 used = m_start ? m_write - m_start : 0;
    if (requested <= 0) {
        Log(QStringLiteral("ZDataCache WARNING in increase storage bytes: requested new size was "
                           "ZERO."));
        return true;
    }
    if (requested <= oldSize) {
        Log(QStringLiteral("ZDataCache WARNING in increase storage bytes: requested new size is "
                           "less than or equal to existing size: new=%1, existing=%2")
                .arg(requested)
                .arg(oldSize));
        return true;
    }

    QString message;
    qint64 tried = requested;
    if (!m_start) {
        if (m_file->IsOpen())
            m_file->Close();
        m_file->SetFileName(MakeFilePath());
        if (!m_file->Open()) {
            message =
                QStringLiteral(
                    "ZStorageCacheBase::IncreaseStorageBytes: Failed to open temp file, path=%1")
                    .arg(m_file->FileName());
            m_fileError = m_file->Error();
            LogGrowthFailure(message, requested, tried, minimum);
            return false;
        }
        ShareFile(m_absolutePath);
    }
    // The file grows under the mapping held so far, which is let go only once the larger one
    // exists: values stay readable and in place whatever the system refuses.
    for (;;) {
        if (m_file->Resize(tried)) {
            // In place where the file can, so that the pages already mapped stay mapped.
            uchar* mapped = m_start ? m_file->GrowMapping(m_start, oldSize, tried) : nullptr;
            if (mapped) {
                m_start = mapped;
                m_end = mapped + tried;
                m_write = mapped + used;
                m_capacity = CapacityForBytes(quint64(tried));
                return true;
            }
            if ((mapped = m_file->Map(tried))) {
                if (m_start && !m_file->Unmap(m_start))
                    Log(QStringLiteral(
                        "ZStorageCacheBase::IncreaseStorageBytes: Failed to unmap file."));
                m_start = mapped;
                m_end = mapped + tried;
                m_write = mapped + used;
                m_capacity = CapacityForBytes(quint64(tried));
                return true;
            }
        }
        tried -= (tried - oldSize) / 2;
        if (tried - oldSize < kSmallestIncrease || tried < minimum)
            break;
    }

    m_fileError = m_file->Error();
    m_failed = true;
    if (m_start) {
        // A resize that succeeded before its mapping failed gives its bytes back.
        m_file->Resize(oldSize);
        message = QStringLiteral(
                      "ZStorageCacheBase::IncreaseStorageBytes: Failed to resize file, size=%1")
                      .arg(oldSize);
    } else {
        message = QStringLiteral("ZStorageCacheBase::IncreaseStorageBytes: Failed to map file");
        Clear();
        Close(true);
    }
    LogGrowthFailure(message, requested, tried, minimum);
    return false;
}

void ZStorageCacheBase::LogGrowthFailure(const QString& message, qint64 requested, qint64 tried,
                                         qint64 minimum) const
{
    Log(QStringLiteral("ZDataCache::IncreaseStorageBytes: Memory mapped file error occured, msg = "
                       "%1, error = %2, requested size = %3, final retry size = %4, must have "
                       "size = %5")
            .arg(message)
            .arg(m_fileError)
            .arg(requested)
            .arg(tried)
            .arg(minimum));
}

quint32 ZStorageCacheBase::GetRecords(quint32 first, quint32& count, const uchar*& records) const
{
    records = nullptr;
    if (!HasFixedRecordSize()) {
        count = 0;
        return ZData::InvalidOperation;
    }
    if (first >= m_count || !m_start) {
        count = 0;
        return ZData::InvalidIndex;
    }
    count = std::min(count, m_count - first);
    records = m_start + ByteOffsetOf(first);
    return ZData::NoError;
}

void ZStorageCacheBase::WriteUnusedBytes(uchar* at, const void* data, size_t bytes)
{
    // Below this a copy into the mapping costs less than the call.
    constexpr size_t kSmallestFileWrite = 64 * 1024;
    if (bytes >= kSmallestFileWrite && at >= m_write && at + bytes <= m_end &&
        m_file->WriteAt(qint64(at - m_start), static_cast<const uchar*>(data), qint64(bytes)))
        return;
    std::memcpy(at, data, bytes);
}

void ZStorageCacheBase::Clear()
{
    // Values cleared from a held file were never shown: the file stays as it is, and the
    // storage writes its values into a file of its own.
    if (m_holding)
        LetGoOfFile();
    m_write = m_start;
    m_count = 0;
    m_failed = false;
}

void ZStorageCacheBase::Close(bool remove)
{
    ReleaseMapping();
    m_file->Close();
    if (remove && UnshareFile() && !m_file->FileName().isEmpty())
        m_file->Remove();
    m_count = 0;
    m_failed = false;
    m_holding = false;
    m_heldCount = 0;
}

void ZStorageCacheBase::HoldFile()
{
    if (m_holding)
        return;
    const quint32 count = m_count;
    Close(false);
    m_holding = true;
    m_heldCount = count;
    m_failed = true;
}

void ZStorageCacheBase::LetGoOfFile()
{
    UnshareFile();
    ReleaseMapping();
    m_file->Close();
    m_file->SetFileName(QString());
    m_fileName.clear();
    m_loadedFileName.clear();
    m_absolutePath.clear();
    m_generatedName.clear();
    m_holding = false;
    m_heldCount = 0;
}

bool ZStorageCacheBase::IsZeroRecord(quint64 index) const
{
    const uchar* record = m_start + ByteOffsetOf(index);
    return std::all_of(record, record + m_recordSize, [](uchar byte) { return byte == 0; });
}

uchar* ZStorageCacheBase::MapCopyOf(const QString& source, qint64& size)
{
    QFile original(source);
    size = original.size();
    m_fileName.clear();
    const QString copy = MakeFilePath();
    m_file->SetFileName(copy);
    uchar* mapped = nullptr;
    if (size > 0 && original.open(QIODevice::ReadOnly) && m_file->Open() &&
        m_file->Resize(size) && (mapped = m_file->Map(size))) {
        if (original.read(reinterpret_cast<char*>(mapped), size) == size) {
            ShareFile(copy);
            Log(QStringLiteral("ZStorageCacheBase::Load: The value file is another part's; this "
                               "storage reads a copy of its own, path=%1, copy=%2")
                    .arg(source, copy));
            return mapped;
        }
        m_file->Unmap(mapped);
        mapped = nullptr;
    }
    Log(QStringLiteral("ZStorageCacheBase::Load: The value file is another part's and could "
                       "not be copied; it is held as it was loaded, path=%1, error=%2")
            .arg(source, original.error() != QFileDevice::NoError ? original.errorString()
                                                                  : m_file->ErrorString()));
    if (m_file->IsOpen() || m_file->Exists())
        m_file->Remove();
    m_generatedName.clear();
    return nullptr;
}

std::unique_ptr<ZStorageCacheBase> ZStorageCacheBase::CloneRecords() const
{
    std::unique_ptr<ZStorageCacheBase> copy = CreateEmpty();
    copy->Reserve(quint32(std::min<double>(m_count * 1.1 + 0.5, kMaximumCount)));
    if (m_count > 0) {
        // The reservation is capped; a larger storage needs its copy grown to the full size.
        if (copy->RoomFor(m_count) != ZData::NoError)
            return nullptr;
        std::memcpy(copy->m_start, m_start, size_t(m_write - m_start));
    }
    copy->m_count = m_count;
    copy->m_write = copy->DataEnd();
    return copy;
}

void ZStorageCacheBase::Save(QDomElement& element) const
{
    element.setAttribute(kFileNameAttribute, m_fileName);
    element.setAttribute(kCountAttribute, QString::number(m_holding ? m_heldCount : m_count));
    element.setAttribute(kEpsilonAttribute, StorageDoubleText(m_epsilon));
}

void ZStorageCacheBase::Load(const QDomElement& element)
{
    const QString name = element.attribute(kFileNameAttribute);
    quint32 count = ReadStorageCount(element, kCountAttribute, kMaximumCount, 0);
    m_epsilon = ReadStorageDouble(element, kEpsilonAttribute, kLoadedEpsilon);
    if (m_recordSize == 0)
        m_recordSize = ZDataValue::RecordSize;

    // Whatever the storage held before gives way to the file the element names.
    LetGoOfFile();
    m_count = 0;
    m_failed = false;
    m_loadOutcome = LoadOutcome::NoFile;

    const QString checked = CheckedDataFolderFileName(name);
    if (!name.isEmpty() && checked.isEmpty()) {
        Log(QStringLiteral("ZStorageCacheBase::Load: Refused a value file outside the data "
                           "folder, name=%1")
                .arg(name));
        return;
    }
    if (checked.isEmpty())
        return;
    m_fileName = checked;
    const QString path = MakeFilePath();
    m_file->SetFileName(path);

    // Nothing to read: the storage starts empty and makes a file of its own when it grows, so
    // that no later save names a file that is not there. The file itself is left alone.
    if (!m_file->Exists() || m_file->Size() <= 0) {
        Log(QStringLiteral("ZStorageCacheBase::Load: The value file is missing or empty; the "
                           "storage starts empty instead of with %1 values, path=%2")
                .arg(count)
                .arg(path));
        LetGoOfFile();
        return;
    }

    m_loadedFileName = checked;
    qint64 size = 0;
    uchar* mapped = nullptr;
    if (ShareUnusedFile(path)) {
        m_fileFromDocument = true;
        const bool opened = m_file->Open();
        size = opened ? m_file->Size() : 0;
        mapped = opened && size > 0 ? m_file->Map(size) : nullptr;
        if (!mapped) {
            Log(QStringLiteral("ZDataCache::IncreaseStorageBytes: Memory mapped file error "
                               "occurred, QT error = %1")
                    .arg(m_file->Error()));
            m_file->Close();
        }
    } else {
        // Another part holds this file (a document that names it twice, or names another
        // part's file, such as a calibration): every change of either would rewrite bytes the
        // other keeps, so this storage reads a copy of its own.
        mapped = MapCopyOf(path, size);
    }
    if (!mapped) {
        // The file may hold recorded values that a later attempt maps: it is held, never
        // removed, and goes into the next save as it was loaded.
        m_fileName = checked;
        m_absolutePath = path;
        m_file->SetFileName(path);
        ShareFile(path);
        m_fileFromDocument = true;
        m_holding = true;
        m_heldCount = count;
        m_failed = true;
        m_loadOutcome = LoadOutcome::Unmapped;
        return;
    }
    // A document may bring more value files than the process may hold descriptors; a loaded
    // file opens again when it must grow.
    m_file->LetGoOfDescriptor();
    m_start = mapped;
    m_end = mapped + size;
    m_capacity = CapacityForBytes(quint64(size));
    m_loadOutcome = LoadOutcome::Opened;
    if (HasFixedRecordSize()) {
        const quint64 records = IndexAtByteOffset(quint64(size));
        if (count > records) {
            // The count does not fit the file: its records end at the last one written, the
            // zeroed reserve beyond holds none.
            quint64 held = records;
            while (held > 0 && IsZeroRecord(held - 1))
                --held;
            Log(QStringLiteral("ZStorageCacheBase::Load: The value file holds %1 records, not "
                               "%2, path=%3")
                    .arg(held)
                    .arg(count)
                    .arg(path));
            count = quint32(held);
            m_loadOutcome = LoadOutcome::Cut;
        }
    }
    m_count = count;
    m_write = DataEnd();
}
