// The undoable edits of a data set as records: a deleted block with copies of its values, the
// runs whose exclusion mark an edit changed, and a value offset; and the holder that carries a
// set's records over a recalculation.
#pragma once

#include "data/repository/data_storage.h"
#include "data/repository/exclusion_record.h"
#include "foundation/savable.h"

#include <QUuid>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <vector>

// A copy of one side of a deleted block. Type -1 keeps nothing; 0 (numbers), 1 (an evenly
// spaced column) and 7 (texts) keep a storage; 4 (index values) keeps the count they had.
class ZStoredStorage : public ISavable {
public:
    static constexpr qint32 kNothingKept = -1;

    // "StorageType"; the values for types 0 and 1, "CacheDataCount" for type 4.
    void Save(QDomElement& element) const override;
    // Types other than 0, 1 and 4 come back as type -1.
    void Load(const QDomElement& element) override;

    qint32 storageType = kNothingKept;
    std::unique_ptr<IDataStorage> storage;
    quint32 cacheDataCount = 0;
};

struct ZDeletionTransaction {
    quint32 restoreIndex = 0;
    quint32 restoreCount = 0;
    ZStoredStorage independentCopy;
    ZStoredStorage dependentCopy;
};

struct ZOffsetTransaction {
    bool dependent = false;
    double offset = 0.0;
};

// One recorded edit; exactly the payload of its type is set.
class ZDataSetTransaction {
public:
    enum Type : qint32 { Deletion = 0, Exclusion = 1, Offset = 2 };

    qint32 type = Deletion;
    QUuid id;
    std::unique_ptr<ZDeletionTransaction> deletion;
    std::unique_ptr<QVector<ZExclusionRecoveryRecord>> exclusion;
    std::unique_ptr<ZOffsetTransaction> offset;
};

using ZDataSetTransactionList = std::vector<std::unique_ptr<ZDataSetTransaction>>;

class ZDataSetTransactionHolder {
public:
    ZDataSetTransactionHolder() = default;
    // Destroys the records from the last to the first.
    ~ZDataSetTransactionHolder();
    ZDataSetTransactionHolder(const ZDataSetTransactionHolder&) = delete;
    ZDataSetTransactionHolder& operator=(const ZDataSetTransactionHolder&) = delete;

    // The number of values a recalculated set must hold before the records can be applied again;
    // worked out once and kept.
    qint32 RequiredCount();

    qint32 requiredCount = 0; // 0: not yet worked out
    ZDataSetTransactionList transactions;
};
