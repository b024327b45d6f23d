// The attribute words of the few computed values that carry any (excluded, provisional,
// selected ...), kept by index for storages that have no per-value header of their own.
#pragma once

#include "data/repository/exclusion_record.h"
#include "foundation/data_value.h"
#include "foundation/savable.h"

#include <QVector>
#include <QtGlobal>

#include <vector>

struct AttributeExceptionRecord {
    quint32 index = 0;
    // Bits 8-31 of a value's header; the kind byte is never stored from a value.
    quint32 attributes = 0;
};

class ZAttributeExceptionList : public ISavable {
public:
    static constexpr quint32 None = 0xFFFFFFFFu;
    static constexpr quint32 ExcludedBit = ZDataValue::ExcludedFlag;
    // A value not yet final: the same header bit the tables show as a preview.
    static constexpr quint32 ProvisionalBit = ZDataValue::PreviewFlag;
    static constexpr quint32 AttributeMask = 0xFFFFFF00u;

    ZAttributeExceptionList() = default;
    ~ZAttributeExceptionList() override = default;
    ZAttributeExceptionList(const ZAttributeExceptionList&) = default;
    ZAttributeExceptionList& operator=(const ZAttributeExceptionList&) = default;

    // One "AttributeExceptionRecord" child per record, appended to element.
    void Save(QDomElement& element) const override;
    // Replaces the records by those of element's record children.
    void Load(const QDomElement& element) override;

    bool IsEmpty() const { return m_records.empty(); }
    quint32 FirstIndex() const { return m_firstIndex; }
    quint32 LastIndex() const { return m_lastIndex; }
    qint32 ProvisionalCount() const { return m_provisionalCount; }
    const std::vector<AttributeExceptionRecord>& Records() const { return m_records; }
    // The word recorded for index, 0 when it has none.
    quint32 AttributesAt(quint32 index) const;

    void Clear();

    // ORs the recorded bits into the value at index / into values[k] for index + k.
    void ApplyTo(quint32 index, ZDataValue& value) const;
    void ApplyTo(quint32 index, QVector<ZDataValue>& values) const;

    // Records bits 8-31 of the value's header at index; a header without them drops the record.
    void SetFromValue(quint32 index, const ZDataValue& value);
    void SetFromValues(quint32 index, const QVector<ZDataValue>& values);
    // Gives every index of first..last exactly the word; 0 drops their records.
    void SetRange(quint32 first, quint32 last, quint32 word);

    // Set / clear the excluded bit on first..last and append the runs that changed.
    void ExcludeRange(quint32 first, quint32 last, QVector<ZExclusionRecoveryRecord>& changes);
    void IncludeRange(quint32 first, quint32 last, QVector<ZExclusionRecoveryRecord>& changes);
    bool AnyExcluded(quint32 first, quint32 last) const;
    bool AnyIncluded(quint32 first, quint32 last) const;

    // Clears the provisional bit of the first run of provisional records and reports that run
    // (None, None when there is no provisional record).
    void TakeProvisionalRun(quint32& first, quint32& last);

    // Drops the records of first..last; later records move down by the range's length.
    void RemoveRange(quint32 first, quint32 last);
    // Adds delta to every record index at or above index.
    void ShiftFrom(quint32 index, qint32 delta);
    // Drops records whose word is 0.
    void Compact();

private:
    using RecordVector = std::vector<AttributeExceptionRecord>;

    RecordVector::iterator LowerBound(quint32 index);
    RecordVector::const_iterator LowerBound(quint32 index) const;
    void UpdateBounds();
    void Recount();

    RecordVector m_records;
    quint32 m_firstIndex = None;
    quint32 m_lastIndex = None;
    qint32 m_provisionalCount = 0;
};
