// The source adapter over one data set of a measurement, with the three ways of reading the set
// that a bundle's read mode chooses between: the set's normal reads (stopping at the replay
// position), only its current segment, or all of it whatever the replay position.
#pragma once

#include "data/bundles/data_adapter.h"

#include <atomic>
#include <map>
#include <memory>

class ZDataSet;

// Reads of one data set. The set is the one its adapter holds at the moment of the read, so a
// destroyed set reads as none: 8, counts 0, no object, index searches NoIndex.
class ZDataSetReadAccess {
public:
    enum Mode : qint32 { Normal = 0, CompletedBuffer = 1, FullReplay = 2 };

    explicit ZDataSetReadAccess(ZDataSet* const* set) : m_set(set) {}
    virtual ~ZDataSetReadAccess();
    ZDataSetReadAccess(const ZDataSetReadAccess&) = delete;
    ZDataSetReadAccess& operator=(const ZDataSetReadAccess&) = delete;

    virtual ZData::IDataInfo* GetObject() const;
    virtual quint32 GetCount() const;
    virtual quint32 GetCommittedCount() const;
    virtual void GetCounts(quint32& count, quint32& committed) const;
    virtual quint32 GetValueText(quint32 index, ZTextValue& text) const;
    virtual quint32 GetValue(quint32 index, ZDataValue& value) const;
    virtual quint32 GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const;
    virtual quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const;
    virtual quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index, ZTextValue& text) const;
    virtual quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const;
    virtual quint32 GetLastValueText(ZTextValue& text) const;
    virtual quint32 GetLastValue(ZDataValue& value) const;
    virtual quint32 GetLastValidValueText(ZTextValue& text) const;
    virtual quint32 GetLastValidValue(ZDataValue& value) const;
    virtual quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const;
    virtual quint32 GetIndependentValue(quint32 index, ZDataValue& value) const;
    virtual quint32 GetIndependentValues(quint32 first, quint32& count,
                                         QVector<ZDataValue>& values) const;
    virtual quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const;
    virtual quint32 FindIndexOfValue(const ZDataValue& x) const;
    virtual quint32 GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const;
    virtual qint32 GetAccessMode() const { return Normal; }

protected:
    ZDataSet* Set() const { return *m_set; }

private:
    ZDataSet* const* m_set;
};

// Only the set's current segment (the one being collected, or the last), indexed from the start
// of the whole set and counted to that segment's end.
class ZCompletedBufferAccess : public ZDataSetReadAccess {
public:
    using ZDataSetReadAccess::ZDataSetReadAccess;

    quint32 GetCount() const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;
    qint32 GetAccessMode() const override { return CompletedBuffer; }
};

// All of the set, whatever its replay position.
class ZFullReplayDataAccess : public ZDataSetReadAccess {
public:
    using ZDataSetReadAccess::ZDataSetReadAccess;

    quint32 GetCount() const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const override;
    quint32 FindIndexOfValue(const ZDataValue& x) const override;
    qint32 GetAccessMode() const override { return FullReplay; }
};

// Follows the set's own change, collection and deletion events; every edit goes straight to the
// set, whatever the read mode.
class ZDataSetAdapter : public ZDataAdapter {
public:
    // A null set reads as none.
    explicit ZDataSetAdapter(ZDataSet* set);
    ~ZDataSetAdapter() override;

    ZDataSet* GetDataSet() const { return m_set; }
    // Modes 0, 1 and 2 choose a strategy (made on first use and kept); any other mode leaves
    // none, so that every read answers as without a set until a valid mode is set.
    void SetReadAccessMode(qint32 mode);
    // The current strategy's mode; -1 without one.
    qint32 GetAccessMode() const;

    qint32 GetAdapterType() const override { return DataSetAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }
    // Only the downstream lets go; the adapter keeps its set.
    void RemoveFromChain() override { ReleaseDownstream(); }

    ZData::IDataInfo* GetObject() const override;
    quint32 GetCount() const override;
    quint32 GetCommittedCount() const override;
    void GetCounts(quint32& count, quint32& committed) const override;
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetLastValidValueText(ZTextValue& text) const override;
    quint32 GetLastValidValue(ZDataValue& value) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const override;
    quint32 FindIndexOfValue(const ZDataValue& x) const override;
    quint32 GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const override;

    quint32 SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValueByIndependent(const ZDataValue& x, const ZDataValue& y) override;
    quint32 AppendValueText(const ZDataValue& x, const ZTextValue& text) override;
    quint32 AppendValue(const ZDataValue& x, const ZDataValue& y) override;
    quint32 AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys) override;
    quint32 InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                         const QVector<ZDataValue>& ys) override;
    quint32 SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                        const QVector<ZDataValue>& ys) override;
    quint32 SetDependentValuesAt(quint32 index, const QVector<ZDataValue>& ys) override;
    quint32 ClearValue(quint32 index) override;
    quint32 ClearValues(quint32 first, quint32 last) override;
    quint32 DeleteAll() override;
    quint32 DeleteAt(quint32 index) override;
    quint32 DeleteRange(QUuid& transactionId, quint32 first, quint32 last,
                        bool recoverable) override;
    quint32 RecoverDeletion(const QUuid& transactionId) override;
    quint32 ExcludeRange(QUuid& transactionId, quint32 first, quint32 last) override;
    quint32 IncludeRange(QUuid& transactionId, quint32 first, quint32 last) override;
    quint32 RecoverExclusion(const QUuid& transactionId) override;

private:
    void OnSetDataChanged(ZDataSet* set, ZData::ZDataChangedEventArgs& args);
    void OnSetCollectionStarted(ZDataSet* set);
    void OnSetCollectionStopped(ZDataSet* set);
    void OnSetDeleted(ZDataSet* set, ZData::ZDataSetDeletedEventArgs& args);
    void FollowSet(bool follow);
    // The set's edit face; null without a set.
    ZData::IDataEdit* Edit() const;

    ZDataSet* m_set;
    // Swapped by the GUI thread while calculation workers read through the adapter; the
    // strategies themselves live as long as the adapter.
    std::atomic<ZDataSetReadAccess*> m_current{nullptr};
    ZDataSetReadAccess* Current() const { return m_current.load(std::memory_order_acquire); }
    std::map<qint32, std::unique_ptr<ZDataSetReadAccess>> m_strategies;
};
