// Evenly spaced values without a file: value i is start + i × interval, with the attribute
// bits of individual values kept in an exception list. Above all the time column of a run
// sampled at a fixed period.
#pragma once

#include "data/repository/attribute_exception_list.h"
#include "data/repository/data_storage.h"
#include "foundation/data_value.h"

#include <memory>

class ZDataCache;

class ZIntervalCache : public IDataStorage {
public:
    // For loading: interval, significant digits and tolerance 0 until Load.
    ZIntervalCache();
    explicit ZIntervalCache(double interval);
    ~ZIntervalCache() override;

    // The most values a saved cache may claim: as many as a value file of 32-bit byte sizes
    // holds, the most that a column stored beside this one can have.
    static constexpr quint32 kLargestLoadedCount = 0x80000000u / ZDataValue::RecordSize;

    // "CacheDataCount", "IntervalCacheStartValue", "IntervalCacheInterval", "CacheNumSigDigits",
    // "CacheEpsilon", and an "AttributeExceptionList" child when values carry attributes.
    void Save(QDomElement& element) const override;
    // A saved count above kLargestLoadedCount is refused: the cache is left empty and the load
    // says so in one log line.
    void Load(const QDomElement& element) override;

    int GetStorageType() const override { return kIntervalStorage; }
    bool IsComputed() const override { return true; }
    bool IsTextStorage() const override { return false; }
    bool IsEvenlySpaced() const override { return true; }
    double GetInterval() const override { return m_interval; }
    bool IsMonotonic() const override { return true; }
    // Commits the first run of provisional values and reports it.
    void CommitPending(quint32& first, quint32& last) override;
    // Removes the first run of provisional values; only a head or a tail run can go.
    quint32 DiscardPending(quint32& first, quint32& last) override;
    double GetTolerance() const override { return m_epsilon; }
    void SetTolerance(double tolerance) override { m_epsilon = tolerance; }
    std::unique_ptr<IDataStorage> Clone() const override;
    void Clear() override;
    // Marks of values past the new count go with them.
    void SetCount(quint32 count) override;
    quint32 GetCount() const override { return m_count; }
    quint32 GetCommittedCount() const override;
    quint32 GetText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    // Computed values have no records.
    quint32 GetRecords(quint32, quint32& count, const uchar*& records) const override
    {
        count = 0;
        records = nullptr;
        return ZData::InvalidOperation;
    }
    quint32 FindText(const ZTextValue&) const override { return ZData::NoIndex; }
    quint32 FindValue(const ZDataValue& value) const override;
    quint32 FindTextUnchecked(const ZTextValue&) const override { return ZData::NoIndex; }
    // The grid index of the value, not limited to the count.
    quint32 FindValueUnchecked(const ZDataValue& value) const override;
    quint32 FindIndex(const ZDataValue& value, bool after, bool bounded) const override;
    quint32 FindExact(const ZDataValue& value, bool& exists) const override;
    quint32 AppendText(const ZTextValue&) override { return ZData::InvalidOperation; }
    quint32 AppendValue(const ZDataValue& value) override;
    quint32 AppendTexts(const QVector<ZTextValue>&) override { return ZData::InvalidOperation; }
    quint32 AppendValues(const QVector<ZDataValue>& values) override;
    // Only the first number matters (it starts an empty cache); count values are added.
    quint32 AppendDoubles(const double* begin, const double* end, quint32 count, int step,
                          quint32 attributes) override;
    quint32 InsertText(quint32, const ZTextValue&) override { return ZData::InvalidOperation; }
    quint32 InsertValue(quint32 index, const ZDataValue& value) override;
    quint32 InsertTexts(quint32, const QVector<ZTextValue>&) override
    {
        return ZData::InvalidOperation;
    }
    quint32 InsertValues(quint32, const QVector<ZDataValue>&) override
    {
        return ZData::InvalidOperation;
    }
    // The live path: follows the latest time stamp, one call per sample.
    quint32 SetLastValue(const ZDataValue& value, bool provisional) override;
    quint32 SetText(quint32, const ZTextValue&) override { return ZData::InvalidOperation; }
    quint32 SetValue(quint32 index, const ZDataValue& value) override;
    quint32 SetValues(quint32 index, const QVector<ZDataValue>& values) override;
    // Moves the start to the offset (nothing while empty).
    void SetOffset(double offset) override;
    bool SupportsOffset() const override { return true; }
    // The start's number when the start is a valid value, else 0.
    double GetOffset() const override;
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

    // Empties the cache and replaces the interval.
    void Reset(double interval);
    // A numeric cache with the same values and attributes; null when its file could not be
    // made large enough.
    std::unique_ptr<ZDataCache> ToDataCache() const;

    const ZDataValue& GetStart() const { return m_start; }
    int GetSignificantDigits() const { return m_significantDigits; }
    const ZAttributeExceptionList& GetExceptions() const { return m_exceptions; }

private:
    bool HasExceptions() const
    {
        return m_exceptions.FirstIndex() != ZAttributeExceptionList::None;
    }
    double StartNumber() const;
    double NumberAt(quint32 index) const { return double(index) * m_interval + StartNumber(); }
    ZDataValue ValueAt(quint32 index) const;
    quint32 IndexOf(const ZDataValue& value) const;
    bool IsOnGrid(const ZDataValue& value) const;

    ZDataValue m_start;
    double m_interval = 0.0;
    quint32 m_count = 0;
    int m_significantDigits = 0;
    double m_epsilon = 0.0;
    ZAttributeExceptionList m_exceptions;
};
