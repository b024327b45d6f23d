// The numeric value cache: one 12-byte record per value (header word, then the double, both
// little-endian) in a memory-mapped value file, with an offset applied on read, provisional
// values and a cached order state so that rising data is searched by bisection.
#pragma once

#include "data/repository/storage_cache_base.h"

#include <atomic>

class ZDataValue;

class ZDataCache : public ZStorageCacheBase {
public:
    enum OrderState : int { Undetermined = 0, Unordered = 1, Ascending = 2, Descending = 3 };

    // For loading.
    ZDataCache();
    explicit ZDataCache(bool keepTrailingEmpty);
    ~ZDataCache() override;

    // The base attributes and "DataOffsetValue".
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    int GetStorageType() const override { return kDataStorage; }
    bool IsComputed() const override { return false; }
    bool IsTextStorage() const override { return false; }
    bool IsEvenlySpaced() const override { return false; }
    double GetInterval() const override { return 0.0; }
    // Whether every value exceeds the one before by more than the tolerance (offset not applied).
    bool IsMonotonic() const override;
    // Clears the provisional bit of every value; reports the lowest and highest index that had it.
    void CommitPending(quint32& first, quint32& last) override;
    // Removes the first run of provisional values; reports it. Answers 0.
    quint32 DiscardPending(quint32& first, quint32& last) override;
    std::unique_ptr<IDataStorage> Clone() const override;
    void Clear() override;
    void SetCount(quint32) override {}
    quint32 GetCommittedCount() const override { return m_committed; }
    quint32 GetText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 FindText(const ZTextValue&) const override { return ZData::NoIndex; }
    quint32 FindValue(const ZDataValue& value) const override;
    quint32 FindTextUnchecked(const ZTextValue& text) const override { return FindText(text); }
    quint32 FindValueUnchecked(const ZDataValue& value) const override { return FindValue(value); }
    quint32 FindIndex(const ZDataValue& value, bool after, bool bounded) const override;
    quint32 FindExact(const ZDataValue& value, bool& exists) const override;
    quint32 AppendText(const ZTextValue& text) override;
    quint32 AppendValue(const ZDataValue& value) override;
    quint32 AppendTexts(const QVector<ZTextValue>&) override { return ZData::InvalidOperation; }
    quint32 AppendValues(const QVector<ZDataValue>& values) override;
    quint32 AppendDoubles(const double* begin, const double* end, quint32 count, int step,
                          quint32 attributes) override;
    quint32 InsertText(quint32 index, const ZTextValue& text) override;
    quint32 InsertValue(quint32 index, const ZDataValue& value) override;
    quint32 InsertTexts(quint32, const QVector<ZTextValue>&) override
    {
        return ZData::InvalidOperation;
    }
    quint32 InsertValues(quint32 index, const QVector<ZDataValue>& values) override;
    quint32 SetLastValue(const ZDataValue&, bool) override { return ZData::InvalidOperation; }
    quint32 SetText(quint32 index, const ZTextValue& text) override;
    quint32 SetValue(quint32 index, const ZDataValue& value) override;
    quint32 SetValues(quint32 index, const QVector<ZDataValue>& values) override;
    void SetOffset(double offset) override { m_offset = offset; }
    bool SupportsOffset() const override { return true; }
    double GetOffset() const override { return m_offset; }
    quint32 DeleteAt(quint32 index) override;
    quint32 DeleteRange(quint32 first, quint32 last) override;
    quint32 Evaluate(const ZDataValue&, ZDataValue&) const override
    {
        return ZData::InvalidOperation;
    }
    quint32 ExcludeRange(quint32 first, quint32 count,
                         QVector<ZExclusionRecoveryRecord>& changes) override;
    quint32 IncludeRange(quint32 first, quint32 count,
                         QVector<ZExclusionRecoveryRecord>& changes) override;
    bool HasExcluded() const override;
    bool AnyExcluded(quint32 first, quint32 last) const override;
    bool AnyIncluded(quint32 first, quint32 last) const override;

    bool HasFixedRecordSize() const override { return true; }
    void Close(bool remove) override;
    std::unique_ptr<ZStorageCacheBase> CreateEmpty() const override;
    void TrimTrailingEmpty() override;

    // For writers that put records into the mapping themselves: take the first `count` records
    // as the values (the write position stays) ...
    void RecountUpTo(quint32 count);
    // ... or count the records written from `from` up to `to` and move the write position there.
    void AccountRawRecords(const uchar* from, const uchar* to);

    // The order of the values as last determined (Undetermined after changes that may break it).
    int GetOrderState() const { return m_order.load(std::memory_order_relaxed); }

private:
    // Empties the records whose numbers are no finite numbers; how many it emptied.
    quint32 ClearNumbersNotFinite();
    ZDataValue RecordAt(quint32 index) const;
    void WriteRecord(uchar* at, const ZDataValue& value);
    // Keeps the order state exact for a value about to be appended.
    void NoteAppend(const ZDataValue& value);
    int DetectOrder() const;
    // Index of a value equal to target within the tolerance, else the insertion index.
    quint32 Bisect(const ZDataValue& target, bool& found) const;
    quint32 AppendRecord(const ZDataValue& value);
    // Appends n values as n AppendRecord calls would, written as one block (room ensured).
    void AppendRecords(const ZDataValue* values, quint32 n);
    // Writes over a held record, keeping the committed count; answers the record it replaced.
    ZDataValue OverwriteRecord(quint32 index, const ZDataValue& value);
    quint32 SetExcludedBit(quint32 first, quint32 count, bool excluded,
                           QVector<ZExclusionRecoveryRecord>& changes);
    bool AnyWithExcludedBit(quint32 first, quint32 last, bool excluded) const;

    double m_offset = 0.0;
    // Atomic because the searches that determine it run under a data set's shared read lock.
    mutable std::atomic<int> m_order{Undetermined};
    bool m_trimming = false;
    quint32 m_committed = 0;
    // False only when no record can carry the provisional bit, so committing is free.
    bool m_mayHoldProvisional = false;
};
