// The base of every data adapter: one link of the chain through which a bundle input reads its
// data. Reads and edits travel upstream (towards the data source), change events downstream
// (towards the input); the rank keeps the chain in order.
#pragma once

#include "data/repository/data_interfaces.h"
#include "foundation/adapter_change_request.h"
#include "foundation/events.h"
#include "foundation/savable.h"

#include <QVariant>
#include <QtGlobal>

class ZUnitConversion;

// The description of one adapter, and the request to add, remove or change one.
using ZAdapterToken = AdapterChangeRequest;

class ZDataAdapter : public ZData::IDataRead,
                     public ZData::IDataEdit,
                     public ISavable,
                     public ZEventHandlerHost {
public:
    // Type ids, as GetAdapterType answers them.
    enum AdapterTypeId : qint32 {
        DataSetAdapterType = 1000,
        ConstantAdapterType = 1001,
        SelectionAdapterType = 1002,
        UnitConverterAdapterType = 1003,
        InputAdapterType = 1004,
        QuickCalcAdapterType = 1006,
        OffsetAdapterType = 1007,
        ConditionTesterAdapterType = 1008,
        SoftTriggerAdapterType = 1009,
        SmoothAdapterType = 1010,
        FrameAdapterType = 1011,
        SecondOffsetAdapterType = 1012,
        FixedValuePreviewAdapterType = 1013,
        FixedLengthPreviewAdapterType = 1014,
        SlidingWindowPreviewAdapterType = 1015,
        FixedStringPreviewAdapterType = 1016,
        TimeOffsetAdapterType = 1017,
    };

    static constexpr quint32 kSourceRank = 0;
    static constexpr quint32 kInputRank = 2147483647;

    explicit ZDataAdapter(quint32 rank);
    // Joins the two neighbours to each other, so that no adapter keeps pointing at this one.
    ~ZDataAdapter() override;
    ZDataAdapter(const ZDataAdapter&) = delete;
    ZDataAdapter& operator=(const ZDataAdapter&) = delete;

    // The data set behind the chain began, or stopped, collecting a run segment.
    ZEvent<ZData::IDataRead*, ZNullTypelist> CollectionStarted;
    ZEvent<ZData::IDataRead*, ZNullTypelist> CollectionStopped;

    // Reads: forwarded upstream; without an upstream 8 (NoDataConnection), counts 0, index
    // searches NoIndex and no object.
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
    // Upstream transformations first, then this adapter's own.
    void TransformValue(ZDataValue& value) const override;
    quint32 GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const override;

    // Edits: forwarded to the upstream's edit interface; 8 without one.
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

    // A new unlinked adapter of the same class, rank and parameters; null when it cannot be
    // copied (the source adapters, the input).
    virtual ZDataAdapter* Clone() const { return nullptr; }
    virtual qint32 GetAdapterType() const = 0;
    virtual void GetAdapterToken(ZAdapterToken& token) const = 0;
    // The chain owns the adapter: whoever takes it out of its chain deletes it.
    virtual bool IsRemovable() const = 0;
    virtual qint32 GetParameterCount() const = 0;
    virtual bool PreservesUniformSpacing() const = 0;
    virtual void SetParameter1(QVariant) {}
    virtual void SetParameter2(QVariant) {}
    virtual void SetParameter3(QVariant) {}
    // Inserts the adapter upstream where its rank belongs. One whose rank is not below this
    // one's is logged and left unlinked; its owner keeps it.
    virtual void AddUpstreamAdapter(ZDataAdapter* adapter);
    virtual void AddDownstreamAdapter(ZDataAdapter* adapter);
    // Joins the neighbours to each other and leaves this adapter unlinked.
    virtual void RemoveFromChain();
    virtual void OnUpstreamDataChanged(ZData::IDataRead* sender,
                                       ZData::ZDataChangedEventArgs& args);
    virtual void OnUpstreamCollectionStarted(ZData::IDataRead* sender);
    virtual void OnUpstreamCollectionStopped(ZData::IDataRead* sender);
    virtual void OnUpstreamDataStats(ZData::IDataRead* sender, ZData::ZDataStatsEventArgs& args);
    // Links this adapter below the given one (null unlinks it) and follows its events.
    virtual void SetUpstreamAdapter(ZDataAdapter* adapter);
    virtual void DisconnectUpstream();
    // The unit conversion of a converting adapter; null for every other kind.
    virtual ZUnitConversion* GetUnitConversion() { return nullptr; }
    // The window of a framing adapter, first and last index; false for every other kind and
    // while no window is set.
    virtual bool GetFrameWindow(qint32& first, qint32& last) const;

    // Only while the adapter is unlinked.
    void SetRank(quint32 rank);
    quint32 GetRank() const { return m_rank; }
    ZDataAdapter* GetUpstream() const { return m_upstream; }
    ZDataAdapter* GetDownstream() const { return m_downstream; }
    // From this adapter on, the first of that type walking upstream (or downstream); null.
    ZDataAdapter* FindAdapterOfType(qint32 type, bool upstream) const;
    // The last adapter reached walking that way; this one when it has no neighbour there.
    ZDataAdapter* GetChainEnd(bool upstream) const;

    // "DataAdapterRank".
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

protected:
    // A change of the chain's links: the readers of the chain on other threads are held off
    // from the scope's start until its end, through the adapter at the chain's downstream end.
    class ChainChange {
    public:
        explicit ChainChange(ZDataAdapter& adapter) : m_end(adapter.GetChainEnd(false))
        {
            m_end->HoldChainReaders(true);
        }
        ~ChainChange() { m_end->HoldChainReaders(false); }
        ChainChange(const ChainChange&) = delete;
        ChainChange& operator=(const ChainChange&) = delete;

    private:
        ZDataAdapter* m_end;
    };
    // Asked of the adapter at a chain's downstream end; nothing unless it is a bundle's input.
    virtual void HoldChainReaders(bool hold) { (void)hold; }

    // The description of an adapter without parameters: action 0, the type id, the rank, 0.0 as
    // first and second parameter and no third.
    void FillPlainToken(ZAdapterToken& token) const;
    // The description with the adapter's own parameters: action 0, the given type id, the rank;
    // a parameter the adapter lacks stays an invalid variant.
    void FillToken(ZAdapterToken& token, qint32 type, const QVariant& first = QVariant(),
                   const QVariant& second = QVariant(), const QVariant& third = QVariant()) const;
    // For the source adapters, which have no upstream: the downstream lets go of this one.
    void ReleaseDownstream();
    // Subscribes the host's handler to the event, or removes it.
    template <typename Event, typename Host, typename Handler>
    static void Link(Event& event, Host* host, Handler handler, bool follow)
    {
        if (follow)
            event.AddDelegate(host, handler);
        else
            event.RemoveDelegate(host, handler);
    }

    ZDataAdapter* m_upstream = nullptr;
    ZDataAdapter* m_downstream = nullptr;

private:
    // Subscribes this adapter's four handlers to the upstream's events, or removes them.
    void Follow(ZDataAdapter& upstream, bool follow);

    quint32 m_rank;
};
