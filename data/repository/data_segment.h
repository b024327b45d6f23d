// One run of points of a data set: a dependent and an independent storage kept in step, placed
// in the set by the data-set index of its first point. Every read and edit of points goes
// through the segment that holds the index; when the second storage refuses a change the
// segment puts the first one back as it was.
#pragma once

#include "data/repository/data_storage.h"
#include "foundation/events.h"
#include "foundation/savable.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>

class ZDataSegment;
class ZDataValue;
class ZTextValue;

// The data set, told when a segment lost the storages it borrowed.
class ZDataSegmentOwner {
public:
    virtual void SegmentReleased(ZDataSegment* segment) = 0;

protected:
    ZDataSegmentOwner() = default;
    ~ZDataSegmentOwner() = default;
};

// Indexes are data-set indexes; the segment hands storages positions (index - begin index).
// Results are data result codes: InvalidIndex for an index the segment does not hold,
// UnitializedStorage when a storage is missing, otherwise what the storages answered. The segment
// holds no lock: its data set serialises every call.
class ZDataSegment : public ISavable, public ZEventHandlerHost {
public:
    // Raised with the segment from its destructor.
    ZEvent<ZDataSegment&, ZNullTypelist> Released;

    ZDataSegment(std::unique_ptr<IDataStorage> dependent, std::unique_ptr<IDataStorage> independent,
                 ZDataSegmentOwner* owner);
    ~ZDataSegment() override;
    ZDataSegment(const ZDataSegment&) = delete;
    ZDataSegment& operator=(const ZDataSegment&) = delete;

    // A "DependentStorageElement" then an "IndependentStorageElement" child, each with
    // "StorageType" and the storage's own attributes.
    void Save(QDomElement& element) const override;
    // Replaces each storage that the element describes; a storage element that is missing keeps
    // the storage held so far, one of an unknown type leaves the storage absent.
    void Load(const QDomElement& element) override;
    // A value file of the segment could not be mapped when it was loaded: both columns hold
    // their files unmapped, read as empty and are saved as they were loaded.
    bool IsHoldingFiles() const;

    IDataStorage* GetDependentStorage() const { return m_dependent; }
    IDataStorage* GetIndependentStorage() const { return m_independent; }
    // Destroy the storage held so far (an owned one) and take the new one.
    void SetDependentStorage(std::unique_ptr<IDataStorage> storage);
    void SetIndependentStorage(std::unique_ptr<IDataStorage> storage);
    // Take the new storage and hand back the one held so far (null when it was borrowed).
    std::unique_ptr<IDataStorage> ExchangeDependentStorage(std::unique_ptr<IDataStorage> storage);
    std::unique_ptr<IDataStorage> ExchangeIndependentStorage(std::unique_ptr<IDataStorage> storage);

    qint32 GetBeginIndex() const { return m_beginIndex; }
    void SetBeginIndex(qint32 index) { m_beginIndex = index; }
    // begin + dependent count - 1; -1 when unplaced, empty or without a dependent storage.
    qint32 GetEndIndex() const;
    // The dependent storage's count (0 without one).
    quint32 GetCount() const;
    quint32 GetCommittedCount() const;
    bool Holds(qint64 index) const;
    quint64 GetCollectionNumber() const { return m_collectionNumber; }
    void SetCollectionNumber(quint64 number) { m_collectionNumber = number; }
    ZDataSegmentOwner* GetOwner() const { return m_owner; }
    void SetOwner(ZDataSegmentOwner* owner) { m_owner = owner; }
    bool IsTextSegment() const;

    void Clear();
    void SetIndependentOffset(double offset);
    void SetDependentOffset(double offset);
    // Both storages commit or discard; the data-set indexes reported are the dependent
    // storage's, -1 for none.
    void CommitPending(qint32& first, qint32& last);
    void DiscardPending(qint32& first, qint32& last);

    quint32 GetValueAt(quint32 index, ZDataValue& value) const;
    quint32 GetTextAt(quint32 index, ZTextValue& text) const;
    quint32 GetValuesAt(quint32 index, quint32& count, QVector<ZDataValue>& values) const;
    quint32 GetTextsAt(quint32 index, quint32& count, QVector<ZTextValue>& texts) const;
    quint32 GetIndependentValueAt(quint32 index, ZDataValue& value) const;
    quint32 GetIndependentValuesAt(quint32 index, quint32& count,
                                   QVector<ZDataValue>& values) const;
    // Up to count values of one column from index on, each read as GetValueAt or
    // GetIndependentValueAt reads it, stopping before the first one that does not read without
    // error; the number read. None from a column computed on reading or from borrowed storages,
    // whose values may change without the data set knowing.
    quint32 CopyStoredValuesAt(quint32 index, quint32 count, bool independent,
                               ZDataValue* out) const;

    quint32 AppendValue(const ZDataValue& x, const ZDataValue& y);
    quint32 AppendText(const ZDataValue& x, const ZTextValue& text);
    quint32 AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys);
    // The independent side receives one empty value per text.
    quint32 AppendTexts(const QVector<ZTextValue>& texts);
    // (x, y) pairs of doubles: x at pairs[0], y at pairs[1], the next pair stride doubles on.
    quint32 AppendPairs(const double* pairs, const double* end, quint32 count, int stride,
                        quint32 attributes);
    quint32 SetLastValue(const ZDataValue& x, bool provisional);
    // An index past the end pads both storages with empty values.
    quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y);
    quint32 InsertText(quint32 index, const ZDataValue& x, const ZTextValue& text);
    quint32 InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                         const QVector<ZDataValue>& ys);
    quint32 SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y);
    quint32 SetText(quint32 index, const ZDataValue& x, const ZTextValue& text);
    // May grow the segment.
    quint32 SetValues(quint32 index, const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys);
    // Within the points held, or past them when the independent storage follows the count by
    // itself; otherwise InvalidOperation and nothing changes, so both columns stay in step.
    quint32 SetDependentValues(quint32 index, const QVector<ZDataValue>& ys);
    quint32 DeleteAt(quint32 index);
    // Inclusive; both ends must be held.
    quint32 DeleteRange(quint32 first, quint32 last);

    // Mark the dependent values; the records appended carry data-set indexes.
    quint32 ExcludeRange(quint32 first, quint32 count, QVector<ZExclusionRecoveryRecord>& records);
    quint32 IncludeRange(quint32 first, quint32 count, QVector<ZExclusionRecoveryRecord>& records);
    bool HasExcluded() const;
    bool AnyExcluded(quint32 first, quint32 last) const;
    bool AnyIncluded(quint32 first, quint32 last) const;

    // Brings the independent column to the dependent one's count: a computed column takes the
    // count, a stored one drops the values past it or gains empty ones. Stored columns drop
    // trailing empty values by themselves, so after an edit either may have shortened alone; edits
    // call this, and so must writers that reach the storages directly.
    void MatchIndependentCount();

    // Uses the source's storages without owning them until the source goes or this segment lets
    // go; a source that goes takes the storages along and this segment asks its owner to drop it.
    void BorrowStorages(ZDataSegment& source);
    void ReleaseBorrowed(bool keepCopies);
    ZDataSegment* GetSource() const { return m_source; }

private:
    void SourceReleased(ZDataSegment& source);
    // The position of a held index, or -1.
    qint64 PositionOf(quint32 index) const;
    // For edits that may reach past the end: begin placed and index at or after it.
    bool MayEditAt(quint32 index) const;
    bool HasStorages() const { return m_dependent && m_independent; }
    // An evaluated column keeps no values: it has one for every independent value, computed
    // from that value on read.
    bool IsEvaluated() const;
    quint32 DependentCount() const;
    quint32 EvaluateAt(qint64 position, ZDataValue& value) const;
    // Up to count values from position on; count becomes the number read. Values the
    // expression does not define are read as empty values.
    template <typename Value, typename Convert>
    quint32 EvaluateRange(qint64 position, quint32& count, QVector<Value>& out,
                          Convert convert) const;
    // Removes dependent values past the count the segment had before a failed edit.
    void TrimDependentTo(quint32 count);
    // How many more points the independent column holds than the dependent one. Edits keep it
    // (it is 0 but where a damaged document paired a model range with fewer points): a column
    // that ignores edits (a model range keeps its points whatever it is told) would let the
    // other one run ahead or fall behind, so such an edit is undone and refused with
    // InvalidOperation.
    qint64 Gap() const;
    // Brings a column back to the length it had before an edit that added points at its end
    // (a computed column also after one that took points away).
    static void RestoreLength(IDataStorage& storage, quint32 length);
    // Edits that touch both columns run on the dependent one first; when either fails, the
    // dependent column is put back as it was, so the two never differ in length or content.
    template <typename DependentEdit, typename IndependentEdit>
    quint32 AppendToBoth(DependentEdit&& dependent, IndependentEdit&& independent);
    template <typename DependentEdit, typename IndependentEdit>
    quint32 InsertIntoBoth(quint32 position, quint32 count, DependentEdit&& dependent,
                           IndependentEdit&& independent);
    // The dependent points of a span, kept to write back over it, or insert again, after a
    // refused edit.
    struct KeptPoints {
        QVector<ZDataValue> values;
        QVector<ZTextValue> texts;
    };
    KeptPoints KeepDependent(quint32 position, quint32 count) const;
    void PutBackDependent(quint32 position, const KeptPoints& kept);
    void InsertBackDependent(quint32 position, const KeptPoints& kept);
    // After a load: columns of different lengths, which only a damaged document has, are cut to
    // the points both hold (a computed independent column follows the dependent one).
    void MatchLoadedColumns();
    // After a load: when one column holds a file it could not map, the other holds its file too.
    void HoldColumnsTogether();
    // Replacements may grow the dependent column past its end: what grew goes, and what was
    // overwritten comes back.
    template <typename DependentEdit, typename IndependentEdit>
    quint32 ReplaceInBoth(quint32 position, quint32 count, DependentEdit&& dependent,
                          IndependentEdit&& independent);
    using MarkEdit = quint32 (IDataStorage::*)(quint32, quint32,
                                               QVector<ZExclusionRecoveryRecord>&);
    // Exclusion or inclusion on the dependent column, records moved to data-set indexes.
    quint32 MarkRange(quint32 first, quint32 count, QVector<ZExclusionRecoveryRecord>& records,
                      MarkEdit mark);
    void LoadStorage(const QDomElement& element, const QString& name, bool dependent);

    IDataStorage* m_dependent = nullptr;
    IDataStorage* m_independent = nullptr;
    std::unique_ptr<IDataStorage> m_ownedDependent;
    std::unique_ptr<IDataStorage> m_ownedIndependent;
    ZDataSegment* m_source = nullptr;
    qint32 m_beginIndex = -1;
    ZDataSegmentOwner* m_owner = nullptr;
    quint64 m_collectionNumber = 0;
};
