// The source adapters of inputs bound to the index or the frequency measurement: such a
// measurement computes its values itself and presents them through its own read face, which the
// adapter passes on. Both report the data-set adapter's type, so that an input bound to them
// counts as bound to data; neither lets an edit through.
#pragma once

#include "data/bundles/data_adapter.h"

// What the two share: the measurement's read face (not owned), the type and token, the chain
// link, and the refused edits.
class ZComputedSourceAdapter : public ZDataAdapter {
public:
    ~ZComputedSourceAdapter() override;

    const ZData::IDataRead* GetMeasurement() const { return m_measurement; }

    qint32 GetAdapterType() const override { return DataSetAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }
    void RemoveFromChain() override { ReleaseDownstream(); }

    ZData::IDataInfo* GetObject() const override;
    quint32 GetCount() const override;
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;

    // Writes of single points answer 10 (invalid operation); every other edit answers as
    // without a connection, 8, except exclusion (below).
    quint32 SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 AppendValueText(const ZDataValue& x, const ZTextValue& text) override;
    quint32 AppendValue(const ZDataValue& x, const ZDataValue& y) override;
    quint32 InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 ClearValue(quint32 index) override;
    quint32 DeleteAt(quint32 index) override;
    quint32 ExcludeRange(QUuid& transactionId, quint32 first, quint32 last) override;
    quint32 IncludeRange(QUuid& transactionId, quint32 first, quint32 last) override;
    quint32 RecoverExclusion(const QUuid& transactionId) override;

protected:
    // exclusionAnswer: what exclusion, inclusion and their reversal answer.
    ZComputedSourceAdapter(const ZData::IDataRead* measurement, quint32 exclusionAnswer);

    const ZData::IDataRead* m_measurement;

private:
    quint32 m_exclusionAnswer;
};

// The index measurement's point numbers; also their committed count, block reads and search.
class ZIndexDataSetAdapter : public ZComputedSourceAdapter {
public:
    explicit ZIndexDataSetAdapter(const ZData::IDataRead* measurement);

    quint32 GetCommittedCount() const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const override;
};

// The frequency measurement's frequencies, point by point.
class ZFrequencyDataSetAdapter : public ZComputedSourceAdapter {
public:
    explicit ZFrequencyDataSetAdapter(const ZData::IDataRead* measurement);
};
