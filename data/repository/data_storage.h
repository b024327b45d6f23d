// The one interface behind every column of values of a data segment, whether the values live
// in a value file, follow a rule or come from elsewhere.
#pragma once

#include "data/repository/data_results.h"
#include "data/repository/exclusion_record.h"
#include "foundation/savable.h"

#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <memory>

class ZDataValue;
class ZTextValue;

// The most values one block read hands out, so that no read asks for more memory than this many
// values take however many the caller wants or a storage claims to hold; a caller that wants
// more reads on from where the count it got back ends.
constexpr quint32 kBlockReadLimit = 1u << 20;

// The number of values a block read of `wanted` values from first hands out when `held` values
// exist (first < held): cut to the values held and to the block limit.
inline quint32 BlockReadCount(quint32 first, quint32 wanted, quint32 held)
{
    return quint32(std::min<quint64>({quint64(wanted), quint64(held) - first, kBlockReadLimit}));
}

// Saved as "StorageType" by segments.
enum StorageType : int {
    kDataStorage = 0,
    kIntervalStorage = 1,
    kModelRangeStorage = 2,
    kIndexStorage = 4,
    kEvaluationStorage = 5,
    kReferenceStorage = 6,
    kTextStorage = 7,
};

// Indexes and counts are 32-bit; index answers are ZData::NoIndex for none; code answers are the
// data result codes. Storages hold no lock: the owning data set serialises every call, and calls
// that change nothing may run on several reading threads at once.
class IDataStorage : public ISavable {
public:
    ~IDataStorage() override = default;

    virtual int GetStorageType() const = 0;
    virtual bool IsComputed() const = 0;
    virtual bool IsTextStorage() const = 0;
    virtual bool IsEvenlySpaced() const = 0;
    virtual double GetInterval() const = 0;
    virtual bool IsMonotonic() const = 0;
    virtual void CommitPending(quint32& first, quint32& last) = 0;
    virtual quint32 DiscardPending(quint32& first, quint32& last) = 0;
    virtual double GetTolerance() const = 0;
    virtual void SetTolerance(double tolerance) = 0;
    // Null only when a file-backed copy could not get room for the values.
    virtual std::unique_ptr<IDataStorage> Clone() const = 0;
    virtual void Clear() = 0;
    virtual void SetCount(quint32 count) = 0;
    virtual quint32 GetCount() const = 0;
    virtual quint32 GetCommittedCount() const = 0;
    virtual quint32 GetText(quint32 index, ZTextValue& text) const = 0;
    virtual quint32 GetValue(quint32 index, ZDataValue& value) const = 0;
    // Block reads: count in is the number wanted, out the number read (BlockReadCount).
    virtual quint32 GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const = 0;
    virtual quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const = 0;
    // The stored 12-byte records (header word, then the number without the offset) of the values
    // from first on, where the storage keeps them: records points at the first, count is cut to
    // the values held. InvalidIndex past the end; InvalidOperation for storages without records.
    virtual quint32 GetRecords(quint32 first, quint32& count, const uchar*& records) const = 0;
    virtual quint32 FindText(const ZTextValue& text) const = 0;
    virtual quint32 FindValue(const ZDataValue& value) const = 0;
    virtual quint32 FindTextUnchecked(const ZTextValue& text) const = 0;
    virtual quint32 FindValueUnchecked(const ZDataValue& value) const = 0;
    // In rising values: the index of value, else the next one up (after) or down; with bounded,
    // an answer at or past the count is none.
    virtual quint32 FindIndex(const ZDataValue& value, bool after, bool bounded) const = 0;
    // In rising values: the index of an equal value, or where it would be inserted.
    virtual quint32 FindExact(const ZDataValue& value, bool& exists) const = 0;
    virtual quint32 AppendText(const ZTextValue& text) = 0;
    virtual quint32 AppendValue(const ZDataValue& value) = 0;
    virtual quint32 AppendTexts(const QVector<ZTextValue>& texts) = 0;
    virtual quint32 AppendValues(const QVector<ZDataValue>& values) = 0;
    // Appends begin[0], begin[step], ... while before end, as real values with the attribute
    // bits of the attribute word; count is the number the caller expects.
    virtual quint32 AppendDoubles(const double* begin, const double* end, quint32 count, int step,
                                  quint32 attributes) = 0;
    virtual quint32 InsertText(quint32 index, const ZTextValue& text) = 0;
    virtual quint32 InsertValue(quint32 index, const ZDataValue& value) = 0;
    virtual quint32 InsertTexts(quint32 index, const QVector<ZTextValue>& texts) = 0;
    virtual quint32 InsertValues(quint32 index, const QVector<ZDataValue>& values) = 0;
    // Grows or shrinks so that the last value is the given one (computed storages only).
    virtual quint32 SetLastValue(const ZDataValue& value, bool provisional) = 0;
    virtual quint32 SetText(quint32 index, const ZTextValue& text) = 0;
    virtual quint32 SetValue(quint32 index, const ZDataValue& value) = 0;
    virtual quint32 SetValues(quint32 index, const QVector<ZDataValue>& values) = 0;
    // An offset added to every value read.
    virtual void SetOffset(double offset) = 0;
    virtual bool SupportsOffset() const = 0;
    virtual double GetOffset() const = 0;
    virtual quint32 DeleteAt(quint32 index) = 0;
    // Inclusive.
    virtual quint32 DeleteRange(quint32 first, quint32 last) = 0;
    virtual quint32 Evaluate(const ZDataValue& input, ZDataValue& output) const = 0;
    // Sets / clears the excluded bit on count values from first and appends the changed runs.
    virtual quint32 ExcludeRange(quint32 first, quint32 count,
                                 QVector<ZExclusionRecoveryRecord>& changes) = 0;
    virtual quint32 IncludeRange(quint32 first, quint32 count,
                                 QVector<ZExclusionRecoveryRecord>& changes) = 0;
    virtual bool HasExcluded() const = 0;
    virtual bool AnyExcluded(quint32 first, quint32 last) const = 0;
    virtual bool AnyIncluded(quint32 first, quint32 last) const = 0;
};
