// The write cache at the head of a bundle input's adapter chain: a value file whose entries are
// either values of their own or references (the 0x200 bit) to values of an upstream reader,
// resolved when read.
#pragma once

#include "data/repository/number_storage_defaults.h"
#include "data/repository/storage_cache_base.h"

namespace ZData {
class IDataRead;
}

class ZReferenceCache
    : public ZUneditableValues<ZNumberStorageDefaults<ZStorageCacheBase>, ZData::InvalidOperation> {
public:
    static constexpr quint32 kReferenceBit = 0x200;
    // Block size of the committed count's reads.
    static constexpr quint32 kCommittedReadBlock = 100000;

    explicit ZReferenceCache(const ZData::IDataRead* upstream);
    ~ZReferenceCache() override;

    // The storage is rebuilt by its owner, never saved.
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}

    const ZData::IDataRead* GetUpstream() const { return m_upstream; }
    // The owner's chain changed below it.
    void SetUpstream(const ZData::IDataRead* upstream) { m_upstream = upstream; }

    int GetStorageType() const override { return kReferenceStorage; }
    bool IsComputed() const override { return false; }
    bool IsEvenlySpaced() const override { return false; }
    double GetInterval() const override { return 0.0; }
    bool IsMonotonic() const override { return false; }
    // A reference storage is not copied.
    std::unique_ptr<IDataStorage> Clone() const override { return nullptr; }
    void SetCount(quint32) override {}
    // While the upstream set receives live data: the values before the first provisional one.
    quint32 GetCommittedCount() const override;
    quint32 GetText(quint32, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetTexts(quint32, quint32& count, QVector<ZTextValue>& texts) const override;
    // Resolves the block's references with one upstream read.
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 FindValue(const ZDataValue&) const override { return ZData::NoIndex; }
    quint32 FindValueUnchecked(const ZDataValue&) const override { return ZData::NoIndex; }
    quint32 FindIndex(const ZDataValue&, bool, bool) const override { return ZData::NoIndex; }
    // References are written as they are.
    quint32 AppendValue(const ZDataValue& value) override;
    quint32 AppendValues(const QVector<ZDataValue>& values) override;
    // A block of entries at once; into pages never written before it goes through the file, so
    // a storage filled for the first time does not fault its new pages in one at a time.
    quint32 AppendValues(const ZDataValue* values, quint32 count);
    quint32 DeleteRange(quint32 first, quint32 last) override;

    bool HasFixedRecordSize() const override { return true; }
    std::unique_ptr<ZStorageCacheBase> CreateEmpty() const override;
    void TrimTrailingEmpty() override {}

    // Lookups over the stored references, answering upstream indexes or positions; NoIndex for
    // none. From position onward (forward) or back from it; backward from past the end starts
    // at the last value.
    quint32 FindReferenceNear(quint32 position, bool forward) const;
    // The position of the last reference to upstream index, searching from the end.
    quint32 FindPositionOfReference(quint32 upstreamIndex) const;
    quint32 LastReference() const;
    // Also NoIndex when the value found is empty.
    quint32 ReferenceAtOrBefore(quint32 position) const;
    // A new empty reference storage bound to the same upstream reader.
    std::unique_ptr<ZReferenceCache> NewEmpty() const;

private:
    ZDataValue StoredAt(quint32 index) const;
    // The position of the last reference at or before position (cut to the last value); -1
    // when there is none.
    qint64 ReferencePositionAtOrBefore(quint32 position) const;
    static bool IsReference(const ZDataValue& value);
    // The upstream index a reference names; NoIndex when its number names none.
    static quint32 UpstreamIndexOf(const ZDataValue& reference);

    const ZData::IDataRead* m_upstream;
    // Bytes of the file written at some time since it was made: its pages are in place.
    quint64 m_writtenBytes = 0;
};
