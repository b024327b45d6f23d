// The base of storages that keep their values in a value file: a memory-mapped file in the
// "data" folder of the experiment's working folder, with its name, growth and removal.
#pragma once

#include "data/repository/data_storage.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

class IMappedFile;

class ZStorageCacheBase : public IDataStorage {
public:
    // While one lives, a storage lets go of a value file it was loaded from without removing it:
    // a damaged document may name one file in two places, and the place that is not kept may be
    // dropped before the one that is kept has read it. The repository holds one while it loads.
    class DocumentLoad {
    public:
        DocumentLoad();
        ~DocumentLoad();
        DocumentLoad(const DocumentLoad&) = delete;
        DocumentLoad& operator=(const DocumentLoad&) = delete;
    };

    // Bounds of Reserve, in records.
    static constexpr quint32 kMinimumReservation = 1000;
    static constexpr quint32 kMaximumReservation = 50000000;
    // The largest count: index answers keep all 32 bits set for "none".
    static constexpr quint32 kMaximumCount = 0xFFFFFFFEu;

    ~ZStorageCacheBase() override;
    ZStorageCacheBase(const ZStorageCacheBase&) = delete;
    ZStorageCacheBase& operator=(const ZStorageCacheBase&) = delete;

    // "FileName", "DataCacheDataSize" and "CacheEpsilon".
    void Save(QDomElement& element) const override;
    // Re-opens the saved file; GetLoadOutcome tells what came of it. A name outside the working
    // folder's data folder is refused: the file is neither opened nor deleted and the storage
    // stays empty. A missing or empty file leaves an empty storage that makes a file of its own
    // when it grows. A file that cannot be mapped is held (IsHoldingFile). A saved count larger
    // than the file's records is cut to the records written before its zeroed reserve.
    void Load(const QDomElement& element) override;

    enum class LoadOutcome {
        Opened,   // the file is mapped with the saved count
        Cut,      // mapped, the saved count cut to the records the file holds
        NoFile,   // no readable name, or the file is missing or empty: the storage starts empty
        Unmapped, // the file is there but could not be mapped: it is held
    };
    LoadOutcome GetLoadOutcome() const { return m_loadOutcome; }
    // A held file may carry recorded values that a later attempt maps: the storage reads as
    // empty and refuses to grow (the failed state), so nothing is written over the file, and
    // saving names the file with the count it was loaded with. Clearing lets go of the file
    // without removing it; the storage then makes a file of its own.
    bool IsHoldingFile() const { return m_holding; }
    // Unmaps the file and holds it as if it could not be mapped, for the other column of a
    // segment whose file is held: the two columns stay alike and both go into the next save.
    void HoldFile();

    double GetTolerance() const override { return m_epsilon; }
    void SetTolerance(double tolerance) override { m_epsilon = tolerance; }
    quint32 GetCount() const override { return m_count; }
    // Only storages of fixed-size records have records to hand out.
    quint32 GetRecords(quint32 first, quint32& count, const uchar*& records) const override;
    // Keeps the file and its size.
    void Clear() override;

    // Sizes the file for n records, n clamped to the reservation bounds.
    bool Reserve(quint32 n);
    void SetOwnsFile(bool owns) { m_ownsFile = owns; }
    void SetDeleteOnDestroy(bool remove) { m_deleteOnDestroy = remove; }
    bool GetDeleteOnDestroy() const { return m_deleteOnDestroy; }
    virtual bool HasFixedRecordSize() const = 0;
    quint64 ByteOffsetOf(quint64 index) const;
    // Records that fit in the bytes; ZData::NoIndex without a fixed record size.
    quint64 IndexAtByteOffset(quint64 bytes) const;
    uchar* DataEnd() const { return m_start ? m_start + ByteOffsetOf(m_count) : nullptr; }
    quint32 CountFromBytes() const;
    // Records the bytes can take while leaving room for one more; -1 without a fixed size.
    qint64 CapacityForBytes(quint64 bytes) const;
    // Grows the file geometrically so that it has room for record n.
    bool Grow(quint64 n);
    // Sizes the file to the requested bytes, backing off towards minimum when the system refuses;
    // false (and the failed state) when even that could not be had. The mapping held so far stays
    // until a larger one exists, so a refused growth loses and moves nothing.
    bool IncreaseStorageBytes(qint64 requested, qint64 minimum);
    // Unmaps and closes the file, removing it when asked; the storage is then empty.
    virtual void Close(bool remove);
    // True when the mapping has room for record n (n + 1 records).
    bool EnsureCapacity(quint64 n);
    virtual std::unique_ptr<ZStorageCacheBase> CreateEmpty() const = 0;
    virtual void TrimTrailingEmpty() = 0;

    // For writers that fill the mapping directly: the mapped bytes, the end of the used part
    // and how many records the mapping can take.
    uchar* MappedStart() const { return m_start; }
    uchar* MappedEnd() const { return m_end; }
    uchar* WritePosition() const { return m_write; }
    qint64 GetCapacity() const { return m_capacity; }

    bool IsFailed() const { return m_failed; }
    bool KeepsTrailingEmpty() const { return m_keepTrailingEmpty; }
    // The file's path relative to the working folder, as saved.
    QString GetFileName() const { return m_fileName; }
    // The name the loaded element gave the file, cleaned; it differs from GetFileName when the
    // storage reads a copy of its own because another part holds that file. Empty unless
    // the storage was loaded from a file that is there.
    QString GetLoadedFileName() const { return m_loadedFileName; }
    QString GetAbsolutePath() const { return m_absolutePath; }

protected:
    // Loading constructor: record size 0 until Load.
    ZStorageCacheBase();
    ZStorageCacheBase(bool keepTrailingEmpty, quint32 recordSize);

    // The file path, made on first use from the object's address and a process-wide counter.
    QString MakeFilePath();
    // Copies the used bytes and the count into a new empty storage of this class; null when it
    // could not get room.
    std::unique_ptr<ZStorageCacheBase> CloneRecords() const;
    // 0 when the mapping has room for `total` records, 13 past the largest count, else 9.
    quint32 RoomFor(quint64 total);
    // Copies bytes into the room past the used part. Large blocks go through the file, so the
    // pages they fill are not faulted in one at a time; they read back through the mapping.
    void WriteUnusedBytes(uchar* at, const void* data, size_t bytes);

    uchar* m_start = nullptr;
    uchar* m_end = nullptr;
    uchar* m_write = nullptr;
    qint64 m_capacity = -1;
    quint32 m_count = 0;
    quint32 m_recordSize = 0;
    double m_epsilon;
    bool m_ownsFile = true;
    bool m_deleteOnDestroy = false;
    bool m_failed = false;
    bool m_keepTrailingEmpty = false;
    bool m_holding = false;
    quint32 m_heldCount = 0;
    QString m_generatedName;
    QString m_absolutePath;
    QString m_fileName;
    std::unique_ptr<IMappedFile> m_file;
    int m_fileError = 0;
    LoadOutcome m_loadOutcome = LoadOutcome::Opened;

private:
    // The path under which the storage counts among its file's users; empty while it uses none.
    QString m_sharedPath;
    // The held file is the one a document named.
    bool m_fileFromDocument = false;
    QString m_loadedFileName;

    void ReleaseMapping();
    // Value files are shared out by path: a storage that has one open or held counts among its
    // users, and only the last user to let go may remove it.
    void ShareFile(const QString& path);
    // Counts the storage among the file's users unless any part uses it already; false
    // then, and the storage uses no file.
    bool ShareUnusedFile(const QString& path);
    // Stops using the file; true when the storage may remove it.
    bool UnshareFile();
    // Copies the file into a new file of the storage's own and maps the copy whole; null (the
    // copy removed, no name kept) when it could not be had.
    uchar* MapCopyOf(const QString& source, qint64& size);
    // Forgets the value file without touching it: no name, no mapping, nothing held.
    void LetGoOfFile();
    // The record at index is all zero bytes, as the reserve of a file is.
    bool IsZeroRecord(quint64 index) const;
    void LogGrowthFailure(const QString& message, qint64 requested, qint64 tried,
                          qint64 minimum) const;
};
