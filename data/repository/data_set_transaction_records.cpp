// Saved form of kept block copies, and the size a recalculated set needs for its records.
#include "data/repository/data_set_transaction_records.h"

#include "data/repository/storage_factory.h"

#include <QDomElement>

#include <algorithm>

namespace {
// Writes a kept copy of one side of a deleted block to XML and reads it back, choosing by storage
// type between the values themselves and a bare point count. The holder owns the records during a
// recalculation and works out from them, in list order, how many points the new data must have.
const QString kTransactionStorageType = QStringLiteral("StorageType");
const QString kCacheDataCount = QStringLiteral("CacheDataCount");
} // namespace

void ZStoredStorage::Save(QDomElement& element) const
{
    element.setAttribute(kTransactionStorageType, storageType);
    if ((storageType == kDataStorage || storageType == kIntervalStorage) && storage)
        storage->Save(element);
    else if (storageType == kIndexStorage)
        element.setAttribute(kCacheDataCount, QString::number(cacheDataCount));
}

// Everything is reset first, so a missing, unreadable or unhandled type leaves a copy that keeps
// nothing.
void ZStoredStorage::Load(const QDomElement& element)
{
    storage.reset();
    cacheDataCount = 0;
    bool ok = false;
    const int type = element.attribute(kTransactionStorageType, QStringLiteral("-1")).trimmed().toInt(&ok);
    storageType = kNothingKept;
    if (!ok)
        return;
    if (type == kDataStorage || type == kIntervalStorage) {
        storage = ZStorageFactory::CreateStorageForType(type);
        storage->Load(element);
        storageType = type;
    } else if (type == kIndexStorage) {
        const qlonglong n = element.attribute(kCacheDataCount, QStringLiteral("0")).toLongLong();
        // Brings the number into the range of the field: -5 becomes 0.
        cacheDataCount = quint32(std::clamp<qlonglong>(n, 0, 0xFFFFFFFEll));
        storageType = type;
    }
}

ZDataSetTransactionHolder::~ZDataSetTransactionHolder()
{
    // Popped one by one because std::vector promises no order for destroying its elements.
    while (!transactions.empty())
        transactions.pop_back();
}

qint32 ZDataSetTransactionHolder::RequiredCount()
{
    if (requiredCount != 0)
        return requiredCount;
    qint64 sum = 0;
    qint64 candidate = -1;
    for (const auto& t : transactions) {
        if (t->type == ZDataSetTransaction::Deletion && t->deletion) {
            sum += t->deletion->restoreCount;
            candidate = qint64(t->deletion->restoreIndex) + sum;
        } else if (t->type == ZDataSetTransaction::Exclusion && t->exclusion) {
            // Indexes in a later record count without the points deleted earlier, so sum adds
            // those back. After a deletion of 10 points at 50, an exclusion ending at 99 gives
            // candidate 109 and a count of 110.
            for (const ZExclusionRecoveryRecord& r : *t->exclusion) {
                if (qint64(r.recoveryEndIndex) > candidate)
                    candidate = qint64(r.recoveryEndIndex) + sum;
            }
        }
    }
    requiredCount = qint32(std::min<qint64>(candidate + 1, 0x7FFFFFFF));
    return requiredCount;
}
